#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/RuntimeMutex.h"
#include "src/Base/Transmit/Secure/SecurePeerMsg.h"
#include "src/Base/Transmit/Secure/SecureWire.h"
#include "src/Base/Utils/CoreArray.h"
#include "src/Base/Utils/MemberBase.h"
#include "src/Depend/Encrypt/QelCryptInterface.h"

namespace Ostrel {

class CRWGuard;

struct SECURE_SESSION_PARAM {
    KRUDP_SOCK_ADDR struAddr;
    BYTE bWithoutKRUDP;
    fnServRecvDataCB fnDataCB;
    void* pUserData;
    int iKRUDPHandle;  // the peer's reliable session, or the endpoint
    int iKRUDPListenHandle;
};

// The server's side of one secure peer: it answers the key exchange, and turns commands into plain data and back.
// InputData, SendData and SetInfo are called under the slot's read lock, from any thread.
class CSecureServerLinkSession : public CMemberBase {
public:
    // pParams is a SECURE_SESSION_PARAM.
    BOOL Start(void* pParams) override;

    // Closes the peer's reliable session.
    BOOL Stop() override;

    // A message holds whole commands, and reaches the host in one callback or, if one of them is refused, not at all.
    ENUM_PROCDATA_STATUS InputData(const SECURE_PEER_MSG& msg);

    // The bytes sent, head and padding included; or -1.
    int SendData(const SECURE_SEND_DATA* pSecureSendData);

    // An ENUM_SETINFO_ value.
    int SetInfo(DWORD dwCommand, const BYTE* pBuf, DWORD iBufLen);

private:
    BOOL AllocateBuffers();
    void CleanupResource();

    // Under m_csInputLock.
    BOOL ProcSuiteCommuHello(const SECURE_PEER_MSG& msg);
    int ParseSuiteCommuHello(std::string_view message, BYTE& byPackageType);
    int TakeLinkKey(std::string_view message, WORD wHeadLen);
    std::optional<std::string> TakeKeyPair();
    ENUM_PROCDATA_STATUS InputCommands(const SECURE_PEER_MSG& msg);
    BOOL ProcCommandData(std::string_view block, SECURE_RECV_DATA& record);
    bool CheckLengths(const SECURE_CMD_HEAD& head, DWORD dwInBufLen) const;
    void DataCallBack(SECURE_RECV_DATA& record);

    // Under m_csLock.
    BOOL ParseCommandHead(SECURE_CMD_HEAD& head);
    BOOL DecryptData(const BYTE* pIn, DWORD dwInDataLen, BYTE* pOut, DWORD dwOutBufLen);
    BOOL EncryptData(BYTE* pData, DWORD dwDataLen);
    std::string PackageCommand(const SECURE_SEND_DATA& send);
    void PackageDeviceToken(SECURE_CMD_HEAD& head);

    int SendNakedData(const SECURE_SEND_DATA& send);
    int SendCommand(std::string_view message, const SECURE_SEND_DATA& send);
    int SendToKRUDP(std::string_view message, const KRUDP_SOCK_ADDR* pstSockAddr, DWORD dwTimeOut);
    bool IsOwnLink(const CRWGuard& link) const;

    const char* Ip() const { return m_struParam.struAddr.szIP; }
    WORD Port() const { return m_struParam.struAddr.wPort; }

    // Fixed from Start to Stop.
    SECURE_SESSION_PARAM m_struParam{};
    int m_iKRUDPHandle = SDK_INVALID_ID;

    std::atomic<bool> m_bHostHasSent{false};

    // A datagram from the address of a reliable peer comes on another thread than that peer's reliable data. Held
    // during the host's callback, and taken before m_csLock.
    CRuntimeMutex m_csInputLock;
    CoreArrayPtr m_sDecryptDataBuf;
    CoreArrayPtr m_pPriKey;  // of the pair that the last hello was offered
    DWORD m_dwPriKeyLen = 0;
    DWORD m_dwSuiteFlag = 0;

    CRuntimeMutex m_csLock;  // guards the rest; held neither during a callback nor during a send
    QelCryptPtr m_pEncrypt;
    CoreArrayPtr m_sLinkKey;
    bool m_bEncrypt = false;
    SecureToken m_byDeviceToken{};
    bool m_bTokenSet = false;  // outgoing heads carry the token, even one of zeros
};

}  // namespace Ostrel
