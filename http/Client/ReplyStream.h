#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "http/Client/HttpClientTypes.h"
#include "http/Client/MimeStreamParser.h"
#include "runtime/JoiningThread.h"
#include "src/Base/Transmit/LinkInterface.h"

namespace Pellam {

// Hands the body of one reply to a callback, on a thread of its own that shares nothing with the client but the link.
// The stream closes that link when it ends; destroying it is the client's task, once this object is gone.
class CReplyStream {
public:
    struct Source {
        int iHandle;  // for the log
        Ostrel::CLinkBase* pLink;
        DWORD dwRecvTimeOut;
        std::string head;
        std::string bodyStart;  // what arrived with the head
        HTTP_CLIENT_DATA_CB fnCB;
        void* pUserData;
    };

    explicit CReplyStream(Source source) : m_source(std::move(source)) {}

    // Waits for a running callback; none follows.
    ~CReplyStream();

    bool Start();

private:
    void RecvMimeThread();

    // These give the status that ends the stream, or 0.
    DWORD Run();
    DWORD ChooseFraming();
    DWORD Deliver(std::string& bytes);

    void CallBack(void* pData, size_t size, DWORD dwStatus) const;

    Source m_source;
    std::optional<CMimeStreamParser> m_parts;  // absent unless the reply is multipart
    std::atomic<bool> m_bStop{false};
    CJoiningThread m_hRecvThread;
};

}  // namespace Pellam
