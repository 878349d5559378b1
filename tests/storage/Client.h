#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tests/http/HttpBackEnd.h"
#include "tests/storage/Device.h"

// A storage client as its host uses it, and a scripted back-end for it.
namespace Testing {

constexpr DWORD kTomcatClient = NET_QUARN_SS_CLIENT_TYPE_TOMCAT;
constexpr DWORD kPxbClient = NET_QUARN_SS_CLIENT_TYPE_PXB;
constexpr DWORD kKmsClient = NET_QUARN_SS_CLIENT_TYPE_KMS;
constexpr DWORD kCloudClient = NET_QUARN_SS_CLIENT_TYPE_CLOUD;
constexpr DWORD kCentralClient = NET_QUARN_SS_CLIENT_TYPE_CENTRAL;
constexpr DWORD kClientKinds[] = {kTomcatClient, kPxbClient, kKmsClient, kCloudClient, kCentralClient};

// The last error, which has to be 0 exactly when the call succeeded.
inline DWORD ErrorOf(BOOL succeeded)
{
    const DWORD error = NET_QSS_GetLastError();
    EXPECT_EQ(succeeded, error == 0) << "error " << error;
    return error;
}

inline LONG CreateClient(DWORD kind, uint16_t port, bool https = false, const std::string& address = kLoopback)
{
    NET_QUARN_SS_CLIENT_PARAM param = {};
    param.enumType = kind;
    SetText(param.struAddress.szIP, address);
    param.struAddress.wPort = port;
    param.byHttps = https;
    return NET_QSS_CreateClient(&param);
}

// Has the credentials of StorageHost. The calls give their error.
class Client {
public:
    const LONG handle;
    std::string url;      // of the last upload
    std::string content;  // of the last download

    Client(DWORD kind, uint16_t port, bool https = false, const std::string& address = kLoopback)
        : handle(CreateClient(kind, port, https, address))
    {
        const auto patience = static_cast<DWORD>(kPatience.count());
        EXPECT_EQ(ErrorOf(NET_QSS_ClientSetTimeout(handle, patience, patience)), 0u);
        const std::string prefix = kind == kCentralClient ? "Central-" : "";
        if (kind == kKmsClient) {
            Set("KMS-Username", kKmsUser);
            Set("KMS-Password", kKmsPassword);
        } else if (kind >= kCloudClient) {
            Set(prefix + "Access-Key", kAccessKey);
            Set(prefix + "Secret-Key", kSecretKey);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { NET_QSS_DestroyClient(handle); }

    DWORD Set(const std::string& name, const std::string& value) const
    {
        return ErrorOf(NET_QSS_ClientSetParam(handle, name.c_str(), value.c_str()));
    }

    DWORD Upload(const std::string& data, DWORD room = 300)
    {
        return WithUrlBuffer(room, [&](char* buffer) {
            return NET_QSS_ClientDoUploadBuffer(handle, buffer, room, data.data(), static_cast<DWORD>(data.size()));
        });
    }

    DWORD UploadFiles(DWORD room = 300)
    {
        return WithUrlBuffer(room, [&](char* buffer) { return NET_QSS_ClientDoUpload(handle, buffer, room); });
    }

    DWORD Download(const std::string& target)
    {
        char* data = nullptr;
        DWORD length = 0;
        const DWORD error = ErrorOf(NET_QSS_ClientDoDownload(handle, target.c_str(), &data, &length));
        content.assign(data, data + length);
        return error;
    }

    DWORD Delete(const std::string& target) const { return ErrorOf(NET_QSS_ClientDoDelete(handle, target.c_str())); }

private:
    // The buffer is not zeroed, so a missing terminator shows in `url`; one that was left alone gives an empty `url`.
    template <typename Call>
    DWORD WithUrlBuffer(DWORD room, Call call)
    {
        const std::string unwritten(room + 16, '#');
        std::string buffer = unwritten;
        const DWORD error = ErrorOf(call(buffer.data()));
        EXPECT_EQ(buffer.substr(room), unwritten.substr(room)) << "written past the buffer";
        url = buffer == unwritten ? "" : buffer.substr(0, std::min<size_t>(room, buffer.find('\0')));
        return error;
    }
};

enum class Step { kToken, kPoolList, kBestNode, kUpload, kDownload, kDelete };

// A server and its gateway, on two ports. They speak one dialect, check its signatures with OpenSSL, and give the same
// answers to everybody, unless a step is overridden.
class ScriptedStorage {
public:
    static constexpr char kUrl[] = "/stored?id=7";
    static constexpr char kContent[] = "the object";

    explicit ScriptedStorage(DWORD kind, const std::string& address = kLoopback)
        : m_kind(kind), m_address(address), gateway(Script(), address), server(Script(), address)
    {}

    void Override(Step step, BackEndReply reply)
    {
        const std::lock_guard lock(m_mutex);
        m_overrides.insert_or_assign(step, std::move(reply));
    }

    void Behave()
    {
        const std::lock_guard lock(m_mutex);
        m_overrides.clear();
    }

    // The port is JSON as it stands.
    static std::string Node(const std::string& address, const std::string& port,
                            const std::string& token = "node-token")
    {
        return HttpReply(
            200, R"({"gatewayIP":")" + address + R"(","gatewayPort":)" + port + R"(,"token":")" + token + "\"}");
    }

    std::string NodeAt(uint16_t port) const
    {
        const std::string quote = m_kind == kCloudClient ? "\"" : "";
        return Node(m_address, quote + std::to_string(port) + quote);
    }

private:
    HttpBackEnd::Script Script()
    {
        return [this](const BackEndRequest& request) -> BackEndReply {
            if (m_kind >= kCloudClient && !IsSigned(request)) {
                return HttpReply(500, "authorization fail");
            }
            const std::lock_guard lock(m_mutex);
            const auto scripted = m_overrides.find(StepOf(request));
            return scripted != m_overrides.end() ? scripted->second : Usual(StepOf(request));
        };
    }

    bool IsSigned(const BackEndRequest& request) const
    {
        std::string target = request.Target();
        for (size_t at = 0; (at = target.find('%', at)) != std::string::npos; ++at) {
            target.replace(at, 3, FromHex(target.substr(at + 1, 2)));
        }
        const Request bare = {request.Method(),
                              target,
                              {{"Date", request.Header("Date")}, {"Content-Type", request.Header("Content-Type")}}};
        Request expected = (m_kind == kCloudClient ? kCloud : kCentral)(bare);
        return request.Has("Date") && request.Header("Authorization") == expected.headers["Authorization"];
    }

    static Step StepOf(const BackEndRequest& request)
    {
        const auto has = [&](const char* text) { return request.Target().find(text) != std::string::npos; };
        if (request.Method() != "GET") {
            return request.Method() == "POST" ? Step::kUpload : Step::kDelete;
        }
        if (has("/PoolList") || has("/poolInfoList")) {
            return Step::kPoolList;
        }
        return has("/getTokenInfo") ? Step::kToken : has("estNode?") ? Step::kBestNode : Step::kDownload;
    }

    std::string Usual(Step step) const
    {
        const std::string member = m_kind == kCloudClient ? "PictureUrl" : "url";
        switch (step) {
        case Step::kToken:
            return HttpReply(200, R"({"ret":0,"msg":"ok","token":"kms-token"})");
        case Step::kPoolList:
            return HttpReply(200, R"({"List":[{"PoolID":"listed"},{"PoolID":"second"}]})");
        case Step::kBestNode:
            return NodeAt(gateway.Port());
        case Step::kUpload:
            return HttpReply(
                200, m_kind == kPxbClient ? kUrl : R"({"ret":0,"msg":"ok",")" + member + "\":\"" + kUrl + "\"}");
        default:
            return HttpReply(200, kContent);
        }
    }

    const DWORD m_kind;
    const std::string m_address;
    std::mutex m_mutex;  // guards m_overrides
    std::map<Step, BackEndReply> m_overrides;

public:
    // Last, so that their threads end before what the script uses.
    HttpBackEnd gateway;
    HttpBackEnd server;
};

}  // namespace Testing
