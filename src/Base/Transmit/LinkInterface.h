#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/LinkTypes.h"

// The flat calls on client links. The creator owns a link. One thread may receive while others send or close, but
// nobody may be using a link that is being destroyed.
namespace Ostrel {

class CLinkBase;

// Returns a link that is connected, or has adopted the record's socket; null with the last error otherwise.
CLinkBase* Link_CreateLinkEx(const LINK_CREATE_COND* pCond, BOOL bUseMemPool, const char* pLocalIP);
void Link_DestoryLink(CLinkBase* pLink);

// Ends the receives and sends under way. The link still has to be destroyed.
void Link_CloseLinkSocket(CLinkBase* pLink);

// A time-out is TRUE, with last error 10 and the bytes received so far. A close by the peer fails with 73, any other
// failure with 9. A time-out of 0 is the link's own.
BOOL Link_RecvData(CLinkBase* pLink, BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout,
                   BOOL bReturnOnData);

// Returns the bytes sent, or -1. Anything below iLen leaves last error 8. The buffer is free again on return.
int Link_SendDataByLink(CLinkBase* pLink, const BYTE* pBuf, int iLen, DWORD dwTimeout);

// The same for buffers that follow one another, as if they were joined (CLinkBase::SendGathered).
int Link_SendGatheredByLink(CLinkBase* pLink, const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout);

BOOL Link_GetLinkParam(CLinkBase* pLink, DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen);
DWORD Link_GetMaxLinkSize();

// Makes a TLS or SOCKS5 link when the record asks for one, and a TCP link for most other types.
CLinkBase* Interim_CreateLinkByIPEx(const char* szIP, WORD wPort, const LINK_COND* pLinkCond, DWORD dwCommand);
void Interim_DestroyLink(CLinkBase* pLink);

// The same for the upper layers. These fail with 3 while the core is not running.
CLinkBase* CoreBase_CreateLinkEx(const LINK_CREATE_COND* pCond, BOOL bUseMemPool, const char* pLocalIP);
void CoreBase_CloseLink(CLinkBase* pLink);
void CoreBase_DestroyLink(CLinkBase* pLink);
int CoreBase_SendDataByLink(CLinkBase* pLink, const BYTE* pBuf, int iLen, DWORD dwTimeout);
BOOL CoreBase_RecvDataByLink(CLinkBase* pLink, BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, BOOL bReturnOnData);
BOOL CoreBase_RecvDataByLinkWithTimeout(CLinkBase* pLink, BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen,
                                        const LINK_RECV_PARAM* pParam);

}  // namespace Ostrel
