#pragma once

#include "http/Server/HttpServerTypes.h"
#include "runtime/Socket.h"
#include "src/Base/Transmit/LinkTypes.h"
#include "src/Base/Utils/Gate.h"

namespace Pellam {

constexpr DWORD kDefaultTimeOut = 5000;
constexpr DWORD kDefaultTimerInterval = 5000;
constexpr DWORD kProtocolModeHttp1Only = 1;

// What a listener hands to each connection that it accepts. The pointers lead into the listener, which outlives every
// connection that is inside pListenerGate.
struct HTTP_CONNECTION_PARAM {
    ZRT_SOCKET socket = ZRT_INVALID_SOCKET;
    int iListenHandle = SDK_INVALID_ID;
    int iTimerProxy = SDK_INVALID_ID;
    Ostrel::CGate* pListenerGate = nullptr;

    HTTP_SERVER_DATA_CB fnCB = nullptr;
    void* pUserData = nullptr;

    DWORD dwProtocolMode = 0;
    DWORD dwMaxBodyLen = 0;  // 0 for the default
    DWORD dwRecvTimeOut = kDefaultTimeOut;
    DWORD dwSendTimeOut = kDefaultTimeOut;
    BYTE byTimeOutLimitCnt = 0;  // 0 to derive it from dwRecvTimeOut
    const NET_PELLAM_URL_FILTER_LIST* pURLFilterList = nullptr;

    bool bHttps = false;
    Ostrel::LINK_EXT_PARAM struTls = {};  // verify mode, files, ALPN list and version
};

}  // namespace Pellam
