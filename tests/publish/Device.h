#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/Socket.h"

namespace Testing {

inline std::string Words(const std::vector<uint32_t>& words)
{
    std::string bytes;
    for (const uint32_t word : words) {
        bytes += BigEndian(word, 4);
    }
    return bytes;
}

// A scripted display device.
class Device : public Socket {
public:
    static constexpr uint32_t kSchedule = 1;
    static constexpr uint32_t kProgram = 2;

    explicit Device(uint16_t port) : Socket(Connect(port)) {}

    static std::string Head(uint32_t command) { return Words({0, 0, 0, command, 0, 0, 0, 0}); }
    static std::string PackageRequest(uint32_t type)
    {
        return Head(0xaf259) + Words({type, 0x01020304, 5}) + std::string(32, 'n') + Words({6, 7, 7, 7, 7});
    }
    static std::string ScreenShotRequest(uint32_t length) { return Head(0xaf25c) + Words({77, length, 0, 0, 0, 0}); }

    void Status(uint32_t status) const { Send(Words({8, status})); }
    void Resume(uint32_t offset) const { Send(Words({offset, 1, 0, 0, 0, 0, 0, 0})); }
    void UpgradeStatus(uint32_t status) const { Send(Words({12, 0, status})); }

    // Acknowledges a message and returns it.
    std::string Step(size_t length) const
    {
        std::string message = Receive(length);
        Status(1);
        return message;
    }

    // Takes the blocks of a material whose header has been answered.
    void ReceiveBlocks(size_t length, const std::function<void(const std::string&)>& onBlock) const
    {
        while (length > 0) {
            const std::string block = Receive(ReadBigEndian(Step(4), 0, 4));
            length -= block.size();
            onBlock(block);
            if (length > 0) {
                Status(1);
            }
        }
    }

    std::string ReceiveMaterial(size_t length) const
    {
        std::string bytes;
        ReceiveBlocks(length, [&](const std::string& block) { bytes += block; });
        return bytes;
    }
};

}  // namespace Testing
