#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "http/Server/HttpServerInterface.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "tests/support/Environment.h"
#include "tests/support/Socket.h"
#include "tests/support/Wait.h"

namespace Testing {

// Keeps the HTTP library running, with this machine's OpenSSL and with timers as short as a test asks for.
class RunningHttp {
public:
    explicit RunningHttp(bool bAsyncIO = true)
    {
        Ostrel::GetCoreGlobalCtrl()->Settings().bAsyncIO = bAsyncIO;
        Ostrel::GetCoreGlobalCtrl()->Settings().bShortTimerAllowed = true;
        NET_PELLAM_SetSDKInitCfg(ENUM_NET_PELLAM_INIT_CFG_LIBEAY_PATH, CryptoLibrary().c_str());
        NET_PELLAM_SetSDKInitCfg(ENUM_NET_PELLAM_INIT_CFG_SSLEAY_PATH, SslLibrary().c_str());
        Ostrel::CoreBase_SetDllPath(Ostrel::BASE_DLL_ZLIB, ZlibLibrary().c_str());
        EXPECT_TRUE(NET_PELLAM_Init());
    }
    RunningHttp(const RunningHttp&) = delete;
    RunningHttp& operator=(const RunningHttp&) = delete;
    ~RunningHttp() { NET_PELLAM_Fini(); }
};

// What a listener's callback was given, and the calls on its connection.
struct HttpMessage {
    int handle = -1;
    DWORD status = 0;
    std::string data;

    bool IsRequest() const { return status == ENUM_HTTP_MSG_REQUEST || status == ENUM_HTTP_MSG_MIME_REQUEST; }
    bool IsEnd() const { return status >= ENUM_HTTP_MSG_FIRST_END; }

    BOOL Get(DWORD type, void* value, size_t size, const std::string& name = {}) const
    {
        return NET_HTTPSERVER_GetParamV2(handle, 0, type, name.data(), static_cast<DWORD>(name.size()), value,
                                         static_cast<DWORD>(size));
    }
    std::string Text(DWORD type, const std::string& name = {}) const
    {
        char value[1024] = {};
        Get(type, value, sizeof(value), name);
        return value;
    }
    std::string Header(const std::string& name) const { return Text(ENUM_HTTP_SERVER_ANY_REQ, name); }
    std::string Target() const
    {
        NET_PELLAM_HTTP_GENERAL_REQ request = {};
        Get(ENUM_HTTP_SERVER_GENERAL_REQ, &request, sizeof(request));
        return request.szURL;
    }

    BOOL Set(DWORD type, std::string_view value, const std::string& name = {}) const
    {
        return NET_HTTPSERVER_SetParamV2(handle, 0, type, name.data(), static_cast<DWORD>(name.size()), value.data(),
                                         static_cast<DWORD>(value.size()));
    }
    BOOL SetNumber(DWORD type, DWORD value) const
    {
        return NET_HTTPSERVER_SetParamV2(handle, 0, type, nullptr, 0, &value, sizeof(value));
    }
    int Reply(std::string_view body, BOOL bClose = FALSE) const
    {
        Set(ENUM_HTTP_SERVER_CONTENT, body);
        return NET_HTTPSERVER_ReplyV2(handle, 0, bClose);
    }
};

// A loopback listener that ticks every 10 ms and never times out, unless `param` is changed before Start. Its messages
// go to the handler, if there is one, and then to Next.
class HttpListener {
public:
    using Handler = std::function<void(const HttpMessage&)>;

    explicit HttpListener(Handler handler = {}) : m_handler(std::move(handler))
    {
        std::string_view(kLoopback).copy(param.struListen.szIP, sizeof(param.struListen.szIP));
        param.struListen.wPort = FreePort();
        param.struListen.dwRecvTimeOut = 0x7FFFFFFF;
        param.struListen.fnCB = OnMessage;
        param.struListen.pUserData = this;
        param.dwTimerInterval = 10;
    }
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;
    ~HttpListener() { Destroy(); }

    void UseTls(bool bVerifyClients = false)
    {
        param.byHttps = 1;
        param.byVerifyMode = bVerifyClients;
        param.pUserCertificateFile = m_certificate.c_str();
        param.pUserPrivateKeyFile = m_key.c_str();
        param.pCACertificateFile = m_ca.c_str();
    }

    [[nodiscard]] bool Start() { return (m_handle = NET_HTTPSERVER_CreateListenEx(&param)) >= 0; }
    void Destroy()
    {
        if (m_handle >= 0) {
            EXPECT_TRUE(NET_HTTPSERVER_DestroyListen(m_handle));
            m_handle = -1;
        }
    }

    uint16_t Port() const { return param.struListen.wPort; }
    Socket Connect() const { return Socket::Connect(Port()); }
    std::string Url(const std::string& target) const
    {
        return (param.byHttps ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(Port()) + target;
    }

    // The handle is -1 when none came.
    HttpMessage Next(Duration limit = kPatience) { return m_messages.Pop(limit).value_or(HttpMessage{-1, ~0u, {}}); }

    NET_PELLAM_HTTP_LISTEN_PARAM_EX param = {};

private:
    static BOOL OnMessage(int iHandle, NET_PELLAM_HTTP_SERVER_MSG* pMsg, void* pUserData)
    {
        auto& self = *static_cast<HttpListener*>(pUserData);
        // These listeners speak HTTP/1.1 alone.
        EXPECT_EQ(pMsg->dwSize, sizeof(*pMsg));
        EXPECT_EQ(pMsg->dwStreamID, 0u);
        EXPECT_EQ(pMsg->pData == nullptr, pMsg->dwDataLen == 0);
        const HttpMessage message = {iHandle, pMsg->dwStatus, {pMsg->pData, pMsg->pData + pMsg->dwDataLen}};
        if (self.m_handler) {
            self.m_handler(message);
        }
        self.m_messages.Push(message);
        return TRUE;
    }

    const std::string m_certificate = CertificateFile("server");
    const std::string m_key = KeyFile("server");
    const std::string m_ca = CertificateFile("ca");
    const Handler m_handler;
    Mailbox<HttpMessage> m_messages;
    int m_handle = -1;
};

// A handler that answers each request with its body, or else its target, and closes what has ended.
inline void EchoAndClose(const HttpMessage& message)
{
    if (message.IsRequest()) {
        message.Reply(message.data.empty() ? message.Target() : message.data);
    } else if (message.IsEnd()) {
        NET_HTTPSERVER_Close(message.handle, TRUE);
    }
}

inline std::string Post(const std::string& target, const std::string& body, const std::string& headers = {})
{
    return "POST " + target + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace Testing
