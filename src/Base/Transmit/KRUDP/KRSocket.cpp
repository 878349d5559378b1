#include "src/Base/Transmit/KRUDP/KRSocket.h"

#include <utility>

#include "runtime/Thread.h"
#include "src/Base/Transmit/Datagram.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

constexpr int kDefaultBuffSize = 32768;
constexpr DWORD kWouldBlockPause = 5;

}  // namespace

int CKRSocket::CreateSocket(int iAf)
{
    m_Socket = ZRT_CreateSocket(iAf, ZRT_SOCK_DGRAM, ZRT_IPPROTO_UDP);
    if (m_Socket == ZRT_INVALID_SOCKET) {
        LogError("[0x%X]CKRSocket::CreateSocket, ZRT_CreateSocket Failed, syserror[%d]", LogPtr(this),
                 ZRT_GetSystemLastError());
        return -1;
    }
    ZRT_SetUdpConnReset(m_Socket, FALSE);
    return 0;
}

int CKRSocket::CloseSocket()
{
    const ZRT_SOCKET socket = std::exchange(m_Socket, ZRT_INVALID_SOCKET);
    if (std::exchange(m_bBorrowed, false) || socket == ZRT_INVALID_SOCKET) {
        return -1;
    }
    const int iRet = ZRT_CloseSocket(socket);
    if (iRet != 0) {
        LogError("[0x%X]CKRSocket::CloseSocket, ZRT_CloseSocket failed, m_Socket[%d], syserror[%d]", LogPtr(this),
                 socket, ZRT_GetSystemLastError());
    }
    return iRet;
}

int CKRSocket::ShutDown(int iHow)
{
    const int iRet = ZRT_ShutDown(m_Socket, iHow);
    if (iRet != 0) {
        LogDebug("[0x%X]CKRSocket::ShutDown, ZRT_ShutDown Failed, m_Socket[%d], syserror[%d]", LogPtr(this), m_Socket,
                 ZRT_GetSystemLastError());
    }
    return iRet;
}

int CKRSocket::Bind(const ZRT_ADDR_T& addr)
{
    if (ZRT_Bind(m_Socket, &addr) != 0) {
        LogError("[0x%X]CKRSocket::Bind, ZRT_Bind Failed, m_Socket[%d], syserror[%d]", LogPtr(this), m_Socket,
                 ZRT_GetSystemLastError());
        return -1;
    }
    m_wPort = ZRT_GetAddrPort(&addr);
    return 0;
}

int CKRSocket::GetBuffSize(int* piSndBuffSize, int* piRcvBuffSize)
{
    const int iRet = ZRT_GetBuffSize(m_Socket, piSndBuffSize, piRcvBuffSize);
    if (iRet != 0) {
        LogError("[0x%X]CKRSocket::GetBuffSize, ZRT_GetBuffSize Failed, m_Socket[%d], syserror[%d]", LogPtr(this),
                 m_Socket, ZRT_GetSystemLastError());
    }
    return iRet;
}

BOOL CKRSocket::SetBuffSize(int iSndBuffSize, int iRcvBuffSize)
{
    if (iSndBuffSize == 0 && iRcvBuffSize == 0) {
        return TRUE;
    }
    const int iSnd = iSndBuffSize != 0 ? iSndBuffSize : kDefaultBuffSize;
    const int iRcv = iRcvBuffSize != 0 ? iRcvBuffSize : kDefaultBuffSize;
    if (ZRT_SetBuffSize(m_Socket, iSnd, iRcv) != 0) {
        LogError(
            "[0x%X]CKRSocket::SetBuffSize, ZRT_SetBuffSize Failed, m_Socket[%d], syserror[%d], iSndBuffSize[%d], iRcvBuffSize[%d]",
            LogPtr(this), m_Socket, ZRT_GetSystemLastError(), iSnd, iRcv);
        return FALSE;
    }
    return TRUE;
}

int CKRSocket::SetNoBlock(BOOL bOn)
{
    const int iRet = ZRT_SetNonBlock(m_Socket, bOn);
    if (iRet != 0) {
        LogError("[0x%X]CKRSocket::SetNoBlock, ZRT_SetNonBlock Failed, m_Socket[%d], syserror[%d]", LogPtr(this),
                 m_Socket, ZRT_GetSystemLastError());
    }
    return iRet;
}

int CKRSocket::SetReuseAddr(BOOL bYesNo)
{
    return ZRT_SetReuseAddr(m_Socket, bYesNo);
}

void CKRSocket::Borrow(const CKRSocket& owner)
{
    m_Socket = owner.m_Socket;
    m_bBorrowed = true;
    m_wPort = owner.GetLocalPort();
}

void CKRSocket::SetRemoteSock(const CPeerAddress& remote)
{
    m_remote = remote;
    LogDebug("[0x%X]CKRSocket::SetRemoteSock, Addr[%s:%d], m_wRemotePort[%d]", LogPtr(this), remote.Ip(), remote.Port(),
             remote.Port());
}

int CKRSocket::SocketPoll(DWORD dwTimeOut)
{
    const int iSelectLen = ZRT_WaitReadable(m_Socket, dwTimeOut);
    if (iSelectLen < 0) {
        LogError("[0x%X]CKRSocket::SocketPoll, ZRT_Select iSelectLen[%d], m_Socket[%d], syserror[%d]", LogPtr(this),
                 iSelectLen, m_Socket, ZRT_GetSystemLastError());
    }
    return iSelectLen;
}

int CKRSocket::RecvData(void* pBuf, int iBufCount, ZRT_ADDR_T* pFrom, DWORD dwTimeOut)
{
    if (const int iReady = SocketPoll(dwTimeOut); iReady < 1) {
        return iReady;
    }
    const int iSize = ZRT_RecvFrom(m_Socket, pBuf, iBufCount, pFrom);
    if (iSize > 0) {
        return iSize;
    }
    const DWORD dwError = ZRT_GetSystemLastError();
    if (iSize == 0) {
        LogError("[0x%X]CKRSocket::RecvData, ZRT_RecvFrom iSize[%d] = 0, m_Socket[%d], syserror[%d]", LogPtr(this),
                 iSize, m_Socket, dwError);
        return 0;
    }
    // An oversize datagram is no failure of the socket: the pause after one would let any sender stall every session.
    const bool bHarmless = dwError == ZRT_EWOULDBLOCK || dwError == ZRT_ECONNRESET || dwError == ZRT_EMSGSIZE;
    if (!bHarmless) {
        LogError(
            "[0x%X]CKRSocket::RecvData, ZRT_RecvFrom iSize[%d], m_Socket[%d], syserror[%d], LocalPort[%d], RemotePort[%d]",
            LogPtr(this), iSize, m_Socket, dwError, GetLocalPort(), m_remote.Port());
    }
    LogError("[0x%X]CKRSocket::RecvData, ZRT_RecvFrom iSize[%d] < 0, m_Socket[%d], syserror[%d]", LogPtr(this), iSize,
             m_Socket, dwError);
    if (dwError == ZRT_EWOULDBLOCK) {
        ZRT_Sleep(kWouldBlockPause);
    }
    return bHarmless ? 0 : iSize;
}

int CKRSocket::SendDataTo(const void* pbyData, int iDataLength, const CPeerAddress& to)
{
    if (!pbyData || iDataLength < 0) {
        LogError("[0x%X]CKRSocket::SendData, Invalid Param, pbyData[0x%X], iDataLength[%d]", LogPtr(this),
                 LogPtr(pbyData), iDataLength);
        return -1;
    }
    const int iSize = SendDatagram(m_Socket, pbyData, iDataLength, to.Addr());
    if (iSize != iDataLength) {
        Fail(
            kErrSend,
            "[0x%X]CKRSocket::SendData, ZRT_SendTo Failed, iSize[%d] != iDataLength[%d], m_Socket[%d], syserror[%d], Addr[%s:%d]",
            LogPtr(this), iSize, iDataLength, m_Socket, ZRT_GetSystemLastError(), to.Ip(), to.Port());
    }
    return iSize;
}

bool CKRSocket::SendData(std::string_view datagram)
{
    const int iLength = static_cast<int>(datagram.size());
    return SendDataTo(datagram.data(), iLength, m_remote) == iLength;
}

}  // namespace Ostrel
