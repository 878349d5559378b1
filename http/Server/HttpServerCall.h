#pragma once

#include <optional>

#include "http/Server/HttpParam.h"
#include "http/Server/HttpServerTypes.h"
#include "src/Base/Utils/MemberGuard.h"

namespace Pellam {

class CHttpServerSession;

// One connection, looked up and write-locked once for all the calls that a request makes on it, where the flat
// functions of HttpServerInterface.h look it up and lock it for each. Each call behaves as the flat function of its
// name does, in its result, last error and log lines, also when the connection is gone or closing.
//
// For the connection's data callback, on its thread, and gone before the callback returns. Meanwhile other threads'
// calls on the connection wait, while this thread may still call the flat functions: the slot's writer may lock it
// again.
class CHttpServerCall {
public:
    explicit CHttpServerCall(int iHandle) : m_iHandle(iHandle) {}
    CHttpServerCall(const CHttpServerCall&) = delete;
    CHttpServerCall& operator=(const CHttpServerCall&) = delete;
    ~CHttpServerCall();

    // NET_HTTPSERVER_GetParamV2, NET_HTTPSERVER_SetParamV2 and NET_HTTPSERVER_ReplyV2 without bAutoClose.
    BOOL GetParam(DWORD dwStreamID, const HTTP_REQUEST_PARAM& param);

    // The method and target of the general record (ENUM_HTTP_SERVER_GENERAL_REQ), without the rest of it.
    BOOL GetRequestLine(DWORD dwStreamID, BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]);
    BOOL SetParam(DWORD dwStreamID, const HTTP_REPLY_PARAM& param);
    int Reply(DWORD dwStreamID);

    // What those functions do with a connection that they hold locked; null when it could not be had, with the reason
    // in the last error.
    static BOOL GetParamOf(CHttpServerSession* pSession, int iHandle, DWORD dwStreamID,
                           const HTTP_REQUEST_PARAM& param);
    static BOOL SetParamOf(CHttpServerSession* pSession, int iHandle, DWORD dwStreamID, const HTTP_REPLY_PARAM& param);
    static int ReplyOf(CHttpServerSession* pSession, int iHandle, DWORD dwStreamID, BOOL bAutoClose);

private:
    static BOOL Answered(BOOL bDone, int iHandle, DWORD dwCmdType);

    // Runs the body with the connection, or with null. False when the library or its table is not there.
    template <typename Result, typename Body>
    Result WithSession(const char* pFunction, const char* pNoManager, Result failed, Body body);
    CHttpServerSession* Session();

    const int m_iHandle;
    bool m_bLookedUp = false;
    std::optional<Ostrel::CMemberGuard<CHttpServerSession>> m_session;  // empty when it could not be had
    DWORD m_dwError = 0;                                                // and why
};

}  // namespace Pellam
