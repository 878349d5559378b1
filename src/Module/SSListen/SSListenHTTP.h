#pragma once

#include <atomic>

#include "http/Server/HttpServerTypes.h"
#include "runtime/Base.h"
#include "src/Base/Utils/Batch.h"
#include "src/Base/Utils/SpreadCounter.h"
#include "src/Module/SSListen/SSListenBase.h"

namespace NETQuarn {

class CSSListenMgr;

// A storage listener on a listener of the HTTP library. Each request is answered on the thread that received it.
class CSSListenHTTP : public CSSListenBase {
public:
    explicit CSSListenHTTP(CSSListenMgr& manager) : m_manager(manager) {}

    // Takes a NET_QUARN_SS_LISTEN_PARAM.
    BOOL Start(void* pParam) override;

    // Waits for the requests in progress; later ones get no answer.
    BOOL Stop() override;

private:
    int CreateHttpListen();

    static BOOL HttpServerDataCB(int iHandle, NET_PELLAM_HTTP_SERVER_MSG* pMsg, void* pUserData);
    void Serve(int iHandle, const NET_PELLAM_HTTP_SERVER_MSG& message);
    void CloseLater(int iHandle, DWORD dwStatus);
    static void CloseLinkWork(void* pThis);
    void LogCount(const char* pFormat) const ZRT_PRINTF_FORMAT(2, 0);

    CSSListenMgr& m_manager;
    int m_iHttpListenHandle = SDK_INVALID_ID;
    ZRT_HANDLE m_hClosePool = nullptr;
    Ostrel::CBatch<int> m_closing;  // the connections that the close pool is to close

    // A callback counts itself before it reads the flag, and Stop sets the flag before it reads the count.
    std::atomic<bool> m_bStop{false};
    Ostrel::CSpreadCounter m_callbacks;
};

}  // namespace NETQuarn
