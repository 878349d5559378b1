#pragma once

#include <atomic>
#include <memory>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "src/Base/Transmit/LinkTypes.h"

namespace Ostrel {

class CLinkBase;

// Owns one client link and a buffer to receive into. An operation that needs the link and has none fails. The rules for
// threads are the link's: nobody may be using it while it is destroyed or replaced.
class QUARN_API CBaseProtocol {
public:
    static constexpr DWORD kBufferSize = 32768;

    CBaseProtocol();
    CBaseProtocol(const CBaseProtocol&) = delete;
    CBaseProtocol& operator=(const CBaseProtocol&) = delete;
    virtual ~CBaseProtocol();

    virtual BOOL IsUseAsyn() const;

    // Those without an address take it from the record.
    virtual BOOL CreateLink(const char* szIP, WORD wPort, const LINK_COND_HEAD* pCond48, DWORD dwCommand);
    virtual BOOL CreateLink(DWORD dwCommand, int iUnused, const LINK_COND_HEAD* pCond48);
    virtual BOOL CreateLinkEx(const char* szIP, WORD wPort, const LINK_COND* pLinkCond, DWORD dwCommand);
    virtual BOOL CreateLinkEx(DWORD dwCommand, int iUnused, const LINK_COND* pLinkCond);

    // Closes the socket and wipes the buffer; the link stays.
    virtual BOOL CloseLink();
    virtual BOOL DestroyLink();

    virtual CLinkBase* GetLink() const;

    // Takes the link over, to be driven asynchronously.
    virtual void SetLink(CLinkBase* pLink);

    virtual BOOL GetLinkParam(DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen);
    virtual BOOL CreateGeneralLink(const LINK_CREATE_COND* pCond, BOOL bUseAsyn);
    virtual BOOL SetLinkForceClose();
    BOOL ShutDownSending();
    virtual BOOL GetServerIP(char* szIP, WORD* pwPort, DWORD dwLen);
    virtual BOOL GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwLen);

    // Returns the buffer, valid until the next receive, close or destroy. *pdwStatus is written only when no data came:
    // 10, or the link's failure.
    virtual BYTE* RecvData(DWORD* pdwLen, DWORD* pdwStatus, DWORD dwTimeout, DWORD dwFlag);

    // The same into the caller's buffer, which it returns.
    BYTE* RecvDataInto(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwLen, DWORD* pdwStatus, DWORD dwTimeout, DWORD dwFlag);

    // CloseLink for a buffer that another thread may still be reading.
    BOOL CloseSocket();

    BOOL EnlargeBufferSize(DWORD dwSndMult, DWORD dwRcvMult);
    BOOL GetLocalIPAddrInfo(LINK_IP_ADDR_INFO* pInfo);
    BOOL HasCreateLink() const { return GetLink() != nullptr; }
    void RestSocketByNoClose();
    int SendData(const LINK_SEND_BUF* pSend, DWORD dwTimeout);
    int SendGathered(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout);

private:
    BOOL Adopt(CLinkBase* pLink);
    void WipeBuffer();

    std::atomic<CLinkBase*> m_pLink{nullptr};
    std::unique_ptr<BYTE[]> m_pBuffer;  // made by the first receive: thousands of asynchronous links never need it
    BOOL m_bUseAsyn = FALSE;
};

}  // namespace Ostrel
