#pragma once

#include "src/Module/Client/SSClientSigned.h"

namespace NETQuarn {

constexpr char kCentralAccessKeyKey[] = "Central-Access-Key";

// Writes video to central storage, under a fixed serial ID and with fixed times.
class CSSClientCentStorage : public CSSClientSigned {
public:
    CSSClientCentStorage();

    // Both add the header that names the dialect, which then stays for the uploads too.
    BOOL DoDownload(const char* pUrl, char** ppContent, DWORD* pLength) override;
    BOOL DoDelete(const char* pUrl) override;

private:
    BOOL FindNode(Node& node) const override;
    std::optional<int> ReadGatewayPort(const cJSON* pBestNode) const override;
    Fields MakeFields(const std::string& poolId, const std::string& token, uint64_t size) const override;

    // Each asks on a connection of its own.
    BOOL AskForPool(std::string& poolId) const;
    BOOL AskForNode(Node& node) const;

    BOOL SetStorageType() { return m_channel.SetHeader("Storage-Type", "central storage"); }
};

}  // namespace NETQuarn
