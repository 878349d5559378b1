#pragma once

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/storage/StorageHost.h"
#include "tests/support/Bytes.h"

// A scripted device. It builds its requests by hand and signs them with OpenSSL itself.
namespace Testing {

struct Request {
    std::string method;
    std::string target;  // escaped on sending
    std::map<std::string, std::string> headers = {};
    std::string body = {};

    Request With(const std::string& name, const std::string& value) const
    {
        Request changed = *this;
        changed.headers[name] = value;
        return changed;
    }
    Request Without(const std::string& name) const
    {
        Request changed = *this;
        changed.headers.erase(name);
        return changed;
    }
    Request As(const std::string& otherMethod) const { return {otherMethod, target, headers, body}; }

    std::string Wire() const
    {
        std::string wire = method + " ";
        for (const char c : target) {
            wire += c <= ' ' || c == '%' || c == '+' ? "%" + ToHex({&c, 1}) : std::string(1, c);
        }
        wire += " HTTP/1.1\r\nHost: storage\r\n";
        for (const auto& [name, value] : headers) {
            wire += name + ": " + value + "\r\n";
        }
        return wire + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

struct Reply {
    int status = 0;  // 0 when there was none
    std::string body = {};
    std::string head = {};

    bool operator==(const Reply& other) const { return status == other.status && body == other.body; }
    friend void PrintTo(const Reply& reply, std::ostream* out)
    {
        *out << reply.status << " " << reply.body.substr(0, 400);
    }

    // The value of a JSON member, without its quotes and with its escapes.
    std::string operator[](const std::string& name) const
    {
        const size_t key = body.find('"' + name + "\":");
        if (key == std::string::npos) {
            return {};
        }
        const size_t start = body.find_first_not_of(" \t\"", key + name.size() + 3);
        size_t end = start;
        while (end < body.size() && !std::strchr(body[start - 1] == '"' ? "\"" : ",}\r\n", body[end])) {
            end += body[end] == '\\' ? 2 : 1;
        }
        return body.substr(start, end - start);
    }
};

inline const Reply kUnauthorized = {500, "authorization fail"};
inline const Reply kDeleted = {200, "delete file success!"};
inline const Reply kNoSuchPicture = {500, "picture inexisted"};

struct Part {
    std::string name;
    std::string data;
    std::string fileName = {};
};
using Parts = std::vector<Part>;

inline Parts Without(const std::string& name, Parts parts)
{
    parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const Part& part) { return part.name == name; }),
                parts.end());
    return parts;
}

// Of two parts of one name, the last counts.
inline Parts With(const Part& part, Parts parts)
{
    parts.push_back(part);
    return parts;
}

inline Request Get(const std::string& target)
{
    return {"GET", target};
}

inline const std::string kBoundary = "frontier";

inline Request Form(const std::string& target, const Parts& parts, const std::string& boundary = kBoundary)
{
    std::string body;
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + '"';
        body += part.fileName.empty() ? "" : "; filename=\"" + part.fileName + '"';
        body += "\r\n\r\n" + part.data + "\r\n";
    }
    return {"POST",
            target,
            {{"Content-Type", "multipart/form-data; boundary=" + boundary}},
            body + "--" + boundary + "--\r\n"};
}

inline Request Tomcat(const Parts& parts, const std::string& boundary = kBoundary)
{
    return Form("/service/upload_pic.php", parts, boundary);
}

inline Request Pxb(const std::string& fileName, const std::string& data)
{
    return {"POST", "/sdk.post", {}, "filename=" + fileName + "&code=7\r\n" + data};
}

inline Request KmsLogin(const std::string& user = kKmsUser, const std::string& password = kKmsPassword)
{
    return Get("/kms/services/rest/operationService/getTokenInfo?username=" + user + "&password=" + password);
}

inline Request KmsUpload(const std::string& token, const Parts& parts, const std::string& boundary = kBoundary)
{
    return Form("/kms/services/rest/uploadService/httpFileUpload?token=" + token, parts, boundary);
}

inline Parts CloudParts(const std::string& token, const std::string& fileName, const std::string& data)
{
    return {{"SerialID", "unused"},     {"PoolID", "1"},  {"TimeStamp", "1798000000000"},
            {"PictureType", "1"},       {"Token", token}, {"PictureLength", std::to_string(data.size())},
            {"Picture", data, fileName}};
}

inline Parts CentralParts(const std::string& token, const std::string& data)
{
    return {{"serialID", "cam7"},
            {"poolID", "1"},
            {"token", token},
            {"dataLength", std::to_string(data.size())},
            {"data", data, "clip.mp4"}};
}

template <typename Function>
Function* OpenSsl(const char* name)
{
    return reinterpret_cast<Function*>(LibraryFunction(CryptoLibrary(), name));
}

inline std::string Base64(const unsigned char* bytes, unsigned size)
{
    char text[64];
    return {text, static_cast<size_t>(OpenSsl<int(char*, const void*, int)>("EVP_EncodeBlock")(text, bytes, size))};
}

inline std::string ContentMd5(const std::string& body)
{
    unsigned char digest[16];
    OpenSsl<void*(const void*, size_t, void*)>("MD5")(body.data(), body.size(), digest);
    return Base64(digest, sizeof digest);
}

struct Signer {
    std::string scheme;
    const char* digest;
    std::string accessKey = kAccessKey;
    std::string secretKey = kSecretKey;

    Request operator()(Request request) const
    {
        request.headers.emplace("Date", "Sat, 5 Dec 2026 9:3:7 GMT");
        auto headers = request.headers;
        const std::string type = headers["Content-Type"].substr(0, headers["Content-Type"].find(';'));
        std::string text = request.method + "\n" + headers["Content-MD5"] + "\n" + type + "\n" + headers["Date"] + "\n";
        text = (text + request.target).substr(0, 255);

        unsigned char mac[32];
        unsigned size = 0;
        OpenSsl<void*(const void*, const void*, int, const void*, size_t, void*, unsigned*)>("HMAC")(
            OpenSsl<const void*()>(digest)(), secretKey.data(), static_cast<int>(secretKey.size()), text.data(),
            text.size(), mac, &size);
        return request.With("Authorization", scheme + " " + accessKey + ":" + Base64(mac, size));
    }
};

inline const Signer kCloud = {"qelcstor", "EVP_sha1"};
inline const Signer kCentral = {"storage", "EVP_sha256"};

inline Request CloudWrite(const Parts& parts)
{
    return Form("/QelCStor/Picture/Write", parts);
}

inline Request CentralWrite(const Parts& parts)
{
    return Form("/TAVIX/Storage/video/write", parts);
}

inline Request CentralGet(const std::string& target)
{
    return Get(target).With("Storage-Type", "central storage");
}

// Binary, with what trips a careless parser: NULs, line ends and dashes, also at its end.
inline std::string Picture(size_t size = 5000, uint32_t seed = 1)
{
    return std::string("\0\r\n\r\n--\0", 8) + RandomBytes(size, seed) + std::string("\0--\r\n", 5);
}

// One keep-alive connection, made at the first request.
class Device {
public:
    explicit Device(uint16_t port) : m_port(port) {}

    Reply Send(const Request& request) { return SendRaw(request.Wire()); }

    Reply SendRaw(const std::string& wire)
    {
        if (!m_socket) {
            m_socket = Socket::Connect(m_port);
        }
        return m_socket.Send(wire) ? Receive() : Reply{};
    }

    // The next reply on the connection.
    Reply Receive()
    {
        constexpr std::string_view kLength = "\r\nContent-Length: ";
        Reply reply;
        reply.head = m_socket.ReceiveThrough("\r\n\r\n");
        if (const size_t length = reply.head.find(kLength); length != std::string::npos) {
            reply.status = std::stoi(reply.head.substr(9));
            reply.body = m_socket.Receive(std::stoul(reply.head.substr(length + kLength.size())));
        }
        return reply;
    }

    std::string KmsToken() { return Send(KmsLogin())["token"]; }
    std::string CloudToken() { return Send(kCloud(Get("/QelCStor/BestNode?PoolID=1")))["Token"]; }
    std::string CentralToken() { return Send(kCentral(Get("/TAVIX/Storage/bestNode?poolID=1")))["token"]; }

    // Each gives the object's URI.
    std::string StoreKms(const std::string& data) { return Send(KmsUpload(KmsToken(), {{"f", data, "a.jpg"}}))["url"]; }
    std::string StoreCloud(const std::string& data, const std::string& fileName = "a.jpg")
    {
        return Send(kCloud(CloudWrite(CloudParts(CloudToken(), fileName, data))))["PictureUrl"];
    }
    std::string StoreCentral(const std::string& data)
    {
        return Send(kCentral(CentralWrite(CentralParts(CentralToken(), data))))["url"];
    }

private:
    const uint16_t m_port;
    Socket m_socket;
};

// A running service, a host that is yet to be started, and a device that talks to it.
class StorageFixture : public ::testing::Test {
protected:
    explicit StorageFixture(Callback kind = Callback::kExtended) : host(kind) {}

    RunningService service;
    StorageHost host;
    Device device{host.Port()};
};

}  // namespace Testing
