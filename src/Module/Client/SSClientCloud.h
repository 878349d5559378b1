#pragma once

#include "src/Module/Client/SSClientSigned.h"

namespace NETQuarn {

constexpr char kCloudAccessKeyKey[] = "Access-Key";

// Writes pictures to cloud storage. An upload goes on when the pool list cannot be had.
class CSSClientCloud : public CSSClientSigned {
public:
    CSSClientCloud();

    BOOL SetSerialId(const char* pName, const char* pValue);

private:
    BOOL FindNode(Node& node) const override;
    std::optional<int> ReadGatewayPort(const cJSON* pBestNode) const override;
    Fields MakeFields(const std::string& poolId, const std::string& token, uint64_t size) const override;

    std::string m_serialId;  // empty until the host sets one
};

}  // namespace NETQuarn
