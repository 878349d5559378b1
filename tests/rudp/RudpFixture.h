#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "runtime/Clock.h"
#include "tests/core/CoreFixture.h"
#include "tests/rudp/RudpObject.h"
#include "tests/support/Bytes.h"

namespace Testing {

// What a callback was given. Comparison leaves the peer's address out.
struct Event {
    enum Kind { kNothing = -1, kFirst, kData, kStop, kPlain };

    Kind kind = kNothing;
    int handle = -1;
    std::string bytes = {};
    std::string address = {};
    uint16_t port = 0;

    bool operator==(const Event& other) const
    {
        return kind == other.kind && handle == other.handle && bytes == other.bytes;
    }
    friend std::ostream& operator<<(std::ostream& out, const Event& event)
    {
        return out << "kind " << event.kind << ", handle " << event.handle << ", " << event.bytes.size() << " bytes "
                   << ToHex(event.bytes.substr(0, 32));
    }
};

// Collects the events of one receiving object, and steers that object's clock.
class Recorder {
public:
    static int Callback(void* user, Ostrel::KRUDP_RECV_DATA* data)
    {
        const bool plain = data->enumDataType == Ostrel::ENUM_KRUDP_DATA_PLAIN;
        static_cast<Recorder*>(user)->Record({plain ? Event::kPlain : static_cast<Event::Kind>(data->dwMsgType),
                                              data->iKRUDPHandle,
                                              {data->pData, data->pData + data->dwDataLen},
                                              data->szIP,
                                              data->wPort});
        return 1;
    }

    void Record(const Event& event)
    {
        if (event.kind == Event::kPlain && event.bytes == kPing) {
            m_pings.Push(true);
            return;
        }
        if (hook) {
            hook(event);
        }
        m_events.Push(event);
    }

    Event Next() { return m_events.Pop().value_or(Event{}); }
    size_t Waiting() const { return m_events.Size(); }

    // Returns when the receive thread behind the port has dealt with everything sent to it so far, and with the
    // keep-alive check that is due: that runs between two datagrams.
    void Settle(uint16_t port)
    {
        for (int i = 0; i < 2; ++i) {
            m_socket.SendTo(kPing, port);
            ASSERT_TRUE(m_pings.Pop());
        }
    }

    // Silence is measured from the first check after a peer's last packet.
    void Elapse(uint16_t port, uint32_t seconds)
    {
        Settle(port);
        ZRT_AdvanceTimeTick(seconds * 1000);
        Settle(port);
    }

    // Runs inside the callback. Set it before the traffic starts.
    std::function<void(const Event&)> hook;

private:
    static constexpr char kPing[] = "\xFFping";

    Socket m_socket = Socket::Udp();
    Mailbox<Event> m_events;
    Mailbox<bool> m_pings;
};

class RudpFixture : public CoreFixture {
protected:
    static DWORD ObjectCount() { return Ostrel::GetKRUDPLinkMgr()->GetCurrNum(); }
};

}  // namespace Testing
