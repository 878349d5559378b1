#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "http/Server/HttpServerSession.h"
#include "src/Base/Utils/CoreArray.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseTimer.h"
#include "tests/http/HttpFixture.h"

namespace Testing {

// A server session that may switch to HTTP/2, as none of a listener's does. It answers each request with its body, or
// else its target.
class AutomaticSession : public ::testing::Test {
protected:
    ~AutomaticSession() override
    {
        m_session->SetLinkForceClose();
        m_session.reset();
        Ostrel::CoreBase_DestroyTimerProxy(m_proxy);
    }

    // Serves the next connection to `listening`.
    [[nodiscard]] bool Accept(bool bTls)
    {
        const std::string certificate = CertificateFile("server"), key = KeyFile("server");
        Pellam::HTTP_CONNECTION_PARAM param;
        param.socket = static_cast<ZRT_SOCKET>(listening.Accept().Release());
        param.iTimerProxy = m_proxy;
        param.dwRecvTimeOut = 0x7FFFFFFF;
        param.fnCB = OnMessage;
        param.pUserData = this;
        param.bHttps = bTls;
        param.struTls.pUserCertificateFile = certificate.c_str();
        param.struTls.pUserPrivateKeyFile = key.c_str();
        m_session->SetIndex(0);
        return m_session->Start(&param);
    }

    const Socket listening = Socket::Listen();
    Mailbox<DWORD> ends;

private:
    using Session = Pellam::CHttpServerSession;

    static BOOL OnMessage(int, NET_PELLAM_HTTP_SERVER_MSG* pMsg, void* pUserData)
    {
        auto& self = *static_cast<AutomaticSession*>(pUserData);
        if (pMsg->dwStatus != ENUM_HTTP_MSG_REQUEST) {
            self.ends.Push(pMsg->dwStatus);
            return TRUE;
        }
        Session& session = *self.m_serving;
        NET_PELLAM_HTTP_GENERAL_REQ info = {};
        if (pMsg->dwStreamID != 0) {
            ExpectRefusedWithoutStream(session);
        }
        EXPECT_TRUE(
            session.GetHttpParam(pMsg->dwStreamID, {ENUM_HTTP_SERVER_GENERAL_REQ, nullptr, 0, &info, sizeof(info)}));
        const std::string body = pMsg->pData ? std::string(pMsg->pData, pMsg->pData + pMsg->dwDataLen) : info.szURL;
        if (pMsg->pData) {
            HandOver(session, pMsg->dwStreamID, body);
        } else {
            session.SetHttpParam(pMsg->dwStreamID,
                                 {ENUM_HTTP_SERVER_CONTENT, nullptr, 0, body.data(), static_cast<DWORD>(body.size())});
        }
        EXPECT_EQ(session.ShortLinkExchange(pMsg->dwStreamID), static_cast<int>(body.size()));
        return TRUE;
    }

    // A body handed over becomes the session's, on either protocol.
    static void HandOver(Session& session, DWORD dwStreamID, const std::string& body)
    {
        Ostrel::CoreArrayPtr pBody = Ostrel::NewCoreArray(static_cast<DWORD>(body.size()));
        body.copy(reinterpret_cast<char*>(pBody.get()), body.size());
        const BOOL bTaken = session.SetHttpParam(
            dwStreamID, {ENUM_HTTP_SERVER_CONTENT_HANDOVER, nullptr, 0, pBody.get(), static_cast<DWORD>(body.size())});
        EXPECT_TRUE(bTaken);
        if (bTaken) {
            pBody.release();
        }
    }

    // Without its stream id an HTTP/2 request can be neither read nor answered.
    static void ExpectRefusedWithoutStream(Session& session)
    {
        NET_PELLAM_HTTP_GENERAL_REQ info = {};
        const char body[] = "lost";
        EXPECT_FALSE(session.GetHttpParam(0, {ENUM_HTTP_SERVER_GENERAL_REQ, nullptr, 0, &info, sizeof(info)}));
        EXPECT_EQ(Ostrel::CoreBase_GetLastError(), 12u);
        EXPECT_FALSE(session.SetHttpParam(0, {ENUM_HTTP_SERVER_CONTENT, nullptr, 0, body, sizeof(body)}));
        EXPECT_EQ(Ostrel::CoreBase_GetLastError(), 12u);
        EXPECT_EQ(session.ShortLinkExchange(0), 0);
        EXPECT_EQ(Ostrel::CoreBase_GetLastError(), 12u);
    }

    const RunningHttp m_library;
    const Ostrel::TIMER_PROXY_PARAM m_timer = {1, 10, nullptr, 1, 0, {}};
    const int m_proxy = Ostrel::CoreBase_CreateTimerProxy(&m_timer);
    std::unique_ptr<Session> m_session = std::make_unique<Session>(Session::Protocol::Automatic);
    Session* const m_serving = m_session.get();
};

}  // namespace Testing
