#include "src/Base/Transmit/Secure/SecureServerLinkSession.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/KRUDP/KRUDPInterface.h"
#include "src/Base/Transmit/KRUDP/KRUdp.h"
#include "src/Base/Transmit/KRUDP/RWGuard.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Utils.h"
#include "src/Depend/Encrypt/RSAKey.h"

namespace Ostrel {
namespace {

// A command gives less output than it takes input, also with its descriptor and its body rounded up to whole blocks.
constexpr DWORD kRecvBufLen = kKRUDPMaxDatagram;
static_assert(sizeof(SECURE_CMD_DESC) + kSecureBlockSize <= kSecureCommandHeadSize);

constexpr DWORD kRsaBlockSize = 128;
constexpr DWORD kSendTimeOut = 5000;
constexpr DWORD kMaxSendLen = INT_MAX - kSecureCommandHeadSize - kSecureBlockSize;

// The verdicts on a hello. The device is told none of them.
constexpr int kHelloAccepted = 1;
constexpr int kHelloErrorData = 14;
constexpr int kHelloFirstSuiteMissing = 10000;

// A session knows its device by the token alone, and that is a secret.
constexpr char kDeviceID[] = "";

const BYTE* BytesOf(std::string_view bytes)
{
    return reinterpret_cast<const BYTE*>(bytes.data());
}

bool CheckHeadLen(std::string_view bytes)
{
    return bytes.size() >= kSecureCommandHeadSize;
}

}  // namespace

BOOL CSecureServerLinkSession::Start(void* pParams)
{
    if (!pParams) {
        LogError("[%d]CSecureServerLinkSession::Start, NULL == pParams", GetIndex());
        return FALSE;
    }
    m_struParam = *static_cast<const SECURE_SESSION_PARAM*>(pParams);
    m_iKRUDPHandle = m_struParam.iKRUDPHandle;
    if (!AllocateBuffers()) {
        return FALSE;
    }
    if (!m_csInputLock.IsValid() || !m_csLock.IsValid()) {
        LogError("[%d]CSecureServerLinkSession::Start, ZRT_MutexCreate Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    m_pEncrypt.reset(Interim_CreateQELEncrypt());
    if (!m_pEncrypt) {
        LogError("[%d]CSecureServerLinkSession::Start, Interim_CreateQELEncrypt Failed, Addr[%s:%d]", GetIndex(), Ip(),
                 Port());
        return FALSE;
    }
    LogDebug("[%d]CSecureServerLinkSession::Start, m_iKRUDPHandle[%d], Addr[%s:%d]", GetIndex(), m_iKRUDPHandle, Ip(),
             Port());
    return TRUE;
}

BOOL CSecureServerLinkSession::AllocateBuffers()
{
    if (!(m_sDecryptDataBuf = NewCoreArray(kRecvBufLen))) {
        return Fail(kErrResource,
                    "[%d]CSecureServerLinkSession::Start, NewArray m_sDecryptDataBuf Failed, m_dwRecvBufLen[%d]",
                    GetIndex(), kRecvBufLen);
    }
    if (!(m_pPriKey = NewCoreArray(CRSAKey::kPriKeySize))) {
        return Fail(kErrResource, "[%d]CSecureServerLinkSession::Start, NewArray m_pPriKey Failed", GetIndex());
    }
    if (!(m_sLinkKey = NewCoreArray(kRsaBlockSize))) {
        return Fail(kErrResource, "[%d]CSecureServerLinkSession::Start, NewArray m_sLinkKey Failed", GetIndex());
    }
    std::fill_n(m_sDecryptDataBuf.get(), kRecvBufLen, 0);
    return TRUE;
}

BOOL CSecureServerLinkSession::Stop()
{
    LogDebug("[%d]CSecureServerLinkSession::Stop, m_iKRUDPHandle[%d], Addr[%s:%d]", GetIndex(), m_iKRUDPHandle, Ip(),
             Port());
    CleanupResource();
    return TRUE;
}

void CSecureServerLinkSession::CleanupResource()
{
    if (const CRWGuard link(m_iKRUDPHandle); !m_struParam.bWithoutKRUDP && IsOwnLink(link)) {
        COM_KRUDP_Close(m_iKRUDPHandle);
    }
    m_iKRUDPHandle = SDK_INVALID_ID;
}

// A session that has left its listener's table does not hear of its link's end, and the handle may go to someone else.
bool CSecureServerLinkSession::IsOwnLink(const CRWGuard& link) const
{
    const CKRUdp* pLink = link.ChildOf<CKRUdp>(m_struParam.iKRUDPListenHandle);
    return pLink && pLink->Peer().Port() == Port() && std::string_view(pLink->Peer().Ip()) == Ip();
}

ENUM_PROCDATA_STATUS CSecureServerLinkSession::InputData(const SECURE_PEER_MSG& msg)
{
    if (!msg.pData) {
        LogError(
            "[%d]CSecureServerLinkSession::ProcData, pMsgContent is NULL, ENUM_PROCDATA_PARAM_ERROR, m_iKRUDPHandle[%d]",
            GetIndex(), m_iKRUDPHandle);
        return ENUM_PROCDATA_PARAM_ERROR;
    }
    const std::lock_guard lock(m_csInputLock);
    if (StartsWith(msg.Data(), kSecureCommandMagic)) {
        return InputCommands(msg);
    }
    if (StartsWith(msg.Data(), kSecureHelloMagic)) {
        if (ProcSuiteCommuHello(msg)) {
            return ENUM_PROCDATA_SUCC;
        }
        LogError(
            "[%d]CSecureServerLinkSession::InputData, ProcSuiteCommuHello Failed, ENUM_PROCDATA_DESTROY_SESSION, m_iKRUDPHandle[%d], dwSequence[0x%X], Addr[%s:%d]",
            GetIndex(), m_iKRUDPHandle, msg.dwSequence, Ip(), Port());
        return ENUM_PROCDATA_DESTROY_SESSION;
    }

    SECURE_RECV_DATA record = msg.MakeHostRecord();
    DataCallBack(record);
    if (record.dwDestroy) {
        LogError(
            "[%d]CSecureServerLinkSession::InputData, 2 After DataCallBack, ENUM_PROCDATA_DESTROY_SESSION, m_iKRUDPHandle[%d], dwSequence[0x%X], Addr[%s:%d]",
            GetIndex(), m_iKRUDPHandle, msg.dwSequence, Ip(), Port());
        return ENUM_PROCDATA_DESTROY_SESSION;
    }
    return ENUM_PROCDATA_SUCC;
}

void CSecureServerLinkSession::DataCallBack(SECURE_RECV_DATA& record)
{
    if (!m_struParam.fnDataCB) {
        LogError("CSecureServerLinkSession::DataCallBack, m_fnDataCB == NULL!");
        Utils_Assert();
        return;
    }
    m_struParam.fnDataCB(GetIndex(), &record, m_struParam.pUserData);
}

// The key exchange

BOOL CSecureServerLinkSession::ProcSuiteCommuHello(const SECURE_PEER_MSG& msg)
{
    BYTE byPackageType = kSecureSuiteHello;
    const bool bAccepted = ParseSuiteCommuHello(msg.Data(), byPackageType) == kHelloAccepted;
    std::optional<std::string> publicKey = std::string();
    if (bAccepted && byPackageType == kSecureSuiteHello && !(publicKey = TakeKeyPair())) {
        return FALSE;
    }
    const DWORD dwStatus =
        bAccepted && byPackageType == kSecureKeyExchange ? kSecureStatusReady : kSecureStatusContinue;

    // Waiting for room holds up every peer of the listener, so only the host's own data are worth it: a stranger could
    // fill its queue with replies. Nor may the receive thread wait, which brings the acknowledgements that make room.
    const DWORD dwTimeOut = m_bHostHasSent && !msg.bWithoutKRUDP ? kSendTimeOut : 0;
    SendToKRUDP(PackSecureHelloReply(m_dwSuiteFlag, dwStatus, *publicKey), msg.bWithoutKRUDP ? &msg.struAddr : nullptr,
                dwTimeOut);
    return TRUE;
}

int CSecureServerLinkSession::ParseSuiteCommuHello(std::string_view message, BYTE& byPackageType)
{
    const std::optional<SECURE_HELLO_HEAD> head = ReadSecureHelloHead(message);
    if (!head) {
        LogError(
            "[%d]CSecureServerLinkSession::ParseSuiteCommuHello, Invalid dwDataLen[%d], m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), static_cast<int>(message.size()), m_iKRUDPHandle, Ip(), Port(), kDeviceID);
        return kHelloErrorData;
    }
    byPackageType = head->byPackageType;
    if (byPackageType == kSecureKeyExchange) {
        return TakeLinkKey(message, head->wHeadLen);
    }
    if (byPackageType != kSecureSuiteHello) {
        LogError(
            "[%d]CSecureServerLinkSession::ParseSuiteCommuHello, ERRORDATA, byPackageType[%d], m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), byPackageType, m_iKRUDPHandle, Ip(), Port(), kDeviceID);
        return kHelloErrorData;
    }

    m_dwSuiteFlag = 1;
    int iStatus = kHelloAccepted;
    for (size_t i = 0; i < std::size(head->dwSuiteFlags); ++i) {
        if (!(head->dwSuiteFlags[i] & 1)) {
            iStatus = kHelloFirstSuiteMissing + static_cast<int>(i);
        }
    }
    return iStatus;
}

// A failure leaves the earlier key, or the lack of one, in force.
int CSecureServerLinkSession::TakeLinkKey(std::string_view message, WORD wHeadLen)
{
    CByteReader in(message);
    in.Skip(wHeadLen);
    const DWORD dwKeyLen = in.U16BE();
    const std::string_view sealedKey = in.Bytes(dwKeyLen);
    if (!in.Ok() || dwKeyLen > kRsaBlockSize) {
        LogError(
            "[%d]CSecureServerLinkSession::ParseSuiteCommuHello, Invalid dwKeyLen[%d], m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), dwKeyLen, m_iKRUDPHandle, Ip(), Port(), kDeviceID);
        return kHelloErrorData;
    }
    if (!GetCoreGlobalCtrl()->GetRSAEncrypt()) {
        LogError(
            "[%d]CSecureServerLinkSession::ParseSuiteCommuHello, GetRSAEncrypt Failed, m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), m_iKRUDPHandle, Ip(), Port(), kDeviceID);
        return kHelloErrorData;
    }
    BYTE byLinkKey[kRsaBlockSize] = {};  // the device chooses how much comes out
    DWORD dwLinkKeyLen = sizeof(byLinkKey);
    if (!CRSAKey::DecryptData(m_pPriKey.get(), m_dwPriKeyLen, BytesOf(sealedKey), dwKeyLen, byLinkKey, &dwLinkKeyLen)) {
        LogError(
            "[%d]CSecureServerLinkSession::ParseSuiteCommuHello, DecryptData Failed, m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), m_iKRUDPHandle, Ip(), Port(), kDeviceID);
        return kHelloErrorData;
    }

    const std::lock_guard lock(m_csLock);
    std::copy_n(byLinkKey, kRsaBlockSize, m_sLinkKey.get());
    m_bEncrypt = true;
    return kHelloAccepted;
}

// Gives the public key and keeps the private one: the core's pair may be renewed before the device answers.
std::optional<std::string> CSecureServerLinkSession::TakeKeyPair()
{
    m_dwPriKeyLen = 0;
    const CRSAKey* pRSAKey = GetCoreGlobalCtrl()->GetRSAEncrypt();
    if (!pRSAKey) {
        LogError(
            "[%d]CSecureServerLinkSession::ProcSuiteCommuHello, GetRSAEncrypt Failed, m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), m_iKRUDPHandle, Ip(), Port(), kDeviceID);
        return std::nullopt;
    }
    BYTE byPubKey[CRSAKey::kPubKeySize];
    DWORD dwPubKeyLen = 0;
    if (!pRSAKey->GetRSAKey(byPubKey, &dwPubKeyLen, m_pPriKey.get(), &m_dwPriKeyLen)) {
        LogError(
            "[%d]CSecureServerLinkSession::ProcSuiteCommuHello, GetRSAKey Failed, m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), m_iKRUDPHandle, Ip(), Port(), kDeviceID);
        return std::nullopt;
    }
    return std::string(AsBytes(byPubKey, dwPubKeyLen));
}

// Commands from the device

ENUM_PROCDATA_STATUS CSecureServerLinkSession::InputCommands(const SECURE_PEER_MSG& msg)
{
    const CScopeExit wipeOutput([&] { std::fill_n(m_sDecryptDataBuf.get(), std::min(msg.dwDataLen, kRecvBufLen), 0); });
    SECURE_RECV_DATA record = msg.MakeHostRecord();
    if (!ProcCommandData(msg.Data(), record)) {
        LogError(
            "[%d]CSecureServerLinkSession::InputData, ProcCommandData Failed, ENUM_PROCDATA_PARAM_ERROR, m_iKRUDPHandle[%d], dwSequence[0x%X], dwContentLen[%d], Addr[%s:%d]",
            GetIndex(), m_iKRUDPHandle, msg.dwSequence, msg.dwDataLen, Ip(), Port());
        return ENUM_PROCDATA_PARAM_ERROR;
    }
    DataCallBack(record);
    if (record.dwDestroy) {
        LogError(
            "[%d]CSecureServerLinkSession::InputData, After DataCallBack, ENUM_PROCDATA_DESTROY_SESSION, m_iKRUDPHandle[%d], dwSequence[0x%X], Addr[%s:%d]",
            GetIndex(), m_iKRUDPHandle, msg.dwSequence, Ip(), Port());
        return ENUM_PROCDATA_DESTROY_SESSION;
    }
    return record.dwKeepLink == kSecureKeepLink ? ENUM_PROCDATA_KEEP_LINK : ENUM_PROCDATA_SUCC;
}

// Puts the plain data and the token into the record. Nothing is carried over to the next block, which begins with a
// head of its own: a rest that is too short for a head is dropped.
BOOL CSecureServerLinkSession::ProcCommandData(std::string_view block, SECURE_RECV_DATA& record)
{
    if (block.empty()) {
        LogError("[%d]CSecureServerLinkSession::ProcCommandData, pRecvData == NULL", GetIndex());
        return FALSE;
    }
    if (block.size() > kRecvBufLen) {
        LogError(
            "[%d]CSecureServerLinkSession::ProcCommandData, Buffer Not Enough, m_dwRecvOffset[%d], m_dwRecvBufLen[%d], Addr[%s:%d], m_iKRUDPHandle[%d], DeviceID[%s]",
            GetIndex(), 0, kRecvBufLen, Ip(), Port(), m_iKRUDPHandle, kDeviceID);
        return FALSE;
    }
    if (!CheckHeadLen(block)) {
        LogError(
            "[%d]CSecureServerLinkSession::ProcCommandData, CheckHeadLen Failed, Addr[%s:%d], m_dwRecvOffset[%d], m_iKRUDPHandle[%d], DeviceID[%s]",
            GetIndex(), Ip(), Port(), static_cast<int>(block.size()), m_iKRUDPHandle, kDeviceID);
        return FALSE;
    }

    const std::lock_guard lock(m_csLock);
    BYTE* const pOut = m_sDecryptDataBuf.get();
    DWORD dwFill = 0;
    while (std::optional<SECURE_CMD_HEAD> head = ReadSecureCommandHead(block)) {
        // The lengths come first, so that a malformed head does not fix the session's token.
        if (!CheckLengths(*head, static_cast<DWORD>(block.size()))) {
            return FALSE;
        }
        if (!ParseCommandHead(*head)) {
            LogError(
                "[%d]CSecureServerLinkSession::ProcCommandData, ParseCommandHead Failed, Addr[%s:%d], m_iKRUDPHandle[%d], DeviceID[%s]",
                GetIndex(), Ip(), Port(), m_iKRUDPHandle, kDeviceID);
            return FALSE;
        }
        if (head->WantsDescriptor()) {
            const SECURE_CMD_DESC desc = DescribeSecureCommand(*head);
            std::memcpy(pOut + dwFill, &desc, sizeof(desc));
            dwFill += sizeof(desc);
        }
        const DWORD dwDataLen = head->dwLength - head->byCmdHeadLen;
        if (!DecryptData(BytesOf(block) + head->byCmdHeadLen, dwDataLen, pOut + dwFill, kRecvBufLen - dwFill)) {
            LogError(
                "[%d]CSecureServerLinkSession::ProcCommandData, DecryptData Failed, dwDataLen[%d], Addr[%s:%d], m_iKRUDPHandle[%d], DeviceID[%s]",
                GetIndex(), dwDataLen, Ip(), Port(), m_iKRUDPHandle, kDeviceID);
            return FALSE;
        }
        dwFill += head->dwBodyLen;
        block.remove_prefix(head->dwLength);
    }
    record.pData = pOut;
    record.dwDataLen = dwFill;
    std::copy(m_byDeviceToken.begin(), m_byDeviceToken.end(), record.byDeviceToken);
    return TRUE;
}

bool CSecureServerLinkSession::CheckLengths(const SECURE_CMD_HEAD& head, DWORD dwInBufLen) const
{
    if (head.dwLength > dwInBufLen || head.byCmdHeadLen > dwInBufLen) {
        LogError(
            "[%d]CSecureServerLinkSession::ProcCommandData, Invalid Length, dwLength[%d], dwInBufLen[%d], byCmdHeadLen[%d], Addr[%s:%d], m_iKRUDPHandle[%d], DeviceID[%s]",
            GetIndex(), head.dwLength, dwInBufLen, head.byCmdHeadLen, Ip(), Port(), m_iKRUDPHandle, kDeviceID);
        return false;
    }
    if (head.byCmdHeadLen < kSecureCommandHeadSize || head.dwLength < head.byCmdHeadLen ||
        head.dwBodyLen > head.dwLength - head.byCmdHeadLen) {
        LogError(
            "[%d]CSecureServerLinkSession::ProcCommandData, Invalid Length, dwLength[%d], byCmdHeadLen[%d], Addr[%s:%d], m_iKRUDPHandle[%d], DeviceID[%s]",
            GetIndex(), head.dwLength, head.byCmdHeadLen, Ip(), Port(), m_iKRUDPHandle, kDeviceID);
        return false;
    }
    return true;
}

// Decrypts the head's token block, and checks the token or adopts it.
BOOL CSecureServerLinkSession::ParseCommandHead(SECURE_CMD_HEAD& head)
{
    if (head.dwCommand == kSecureHeartBeat) {
        LogTagged(
            kLogTagSecureLink,
            "[%d]CSecureServerLinkSession::ParseCommandHead, HeartBeat, dwSequence[0x%X], m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), head.dwSequence, m_iKRUDPHandle, Ip(), Port(), kDeviceID);
    }
    const SecureBlock received = head.byTokenBlock;
    if (!DecryptData(received.data(), kSecureBlockSize, head.byTokenBlock.data(), kSecureBlockSize)) {
        LogError(
            "[%d]CSecureServerLinkSession::ParseCommandHead, DecryptData Failed, m_iKRUDPHandle[%d], Addr[%s:%d], DeviceID[%s]",
            GetIndex(), m_iKRUDPHandle, Ip(), Port(), kDeviceID);
        return FALSE;
    }
    if (m_byDeviceToken == SecureToken{}) {
        std::copy_n(head.byTokenBlock.begin(), kSecureTokenSize, m_byDeviceToken.begin());
        m_bTokenSet = true;
        LogTagged(
            kLogTagReliableUdp,
            "[%d]CSecureServerLinkSession::ParseCommandHead, First DeviceToken, dwSequence[0x%X], m_iKRUDPHandle[%d], Addr[%s:%d]",
            GetIndex(), head.dwSequence, m_iKRUDPHandle, Ip(), Port());
    } else if (!std::equal(m_byDeviceToken.begin(), m_byDeviceToken.end(), head.byTokenBlock.begin())) {
        LogError(
            "[%d]CSecureServerLinkSession::ParseCommandHead, Invalid DeviceToken, dwSequence[0x%X], m_iKRUDPHandle[%d], Addr[%s:%d]",
            GetIndex(), head.dwSequence, m_iKRUDPHandle, Ip(), Port());
        return FALSE;
    }
    return TRUE;
}

// Before the key exchange this is a copy. The output must hold the input rounded up to whole blocks.
BOOL CSecureServerLinkSession::DecryptData(const BYTE* pIn, DWORD dwInDataLen, BYTE* pOut, DWORD dwOutBufLen)
{
    if (!m_bEncrypt) {
        std::copy_n(pIn, dwInDataLen, pOut);
        return TRUE;
    }
    const DWORD dwAppend = (kSecureBlockSize - dwInDataLen % kSecureBlockSize) % kSecureBlockSize;
    const DWORD dwBufLen = dwInDataLen + dwAppend;
    if (dwBufLen == 0) {
        LogTagged(
            kLogTagSecureLink,
            "[%d]CSecureServerLinkSession::DecryptData, dwBufLen == 0, dwInDataLen[%d], dwAppend[%d], m_iKRUDPHandle[%d]",
            GetIndex(), dwInDataLen, dwAppend, m_iKRUDPHandle);
        return TRUE;
    }
    const CoreArrayPtr pBuf = NewCoreArray(dwBufLen);
    if (!pBuf) {
        LogError("[%d]CSecureServerLinkSession::DecryptData, NewArray pBuf Failed, dwBufLen[%d], m_iKRUDPHandle[%d]",
                 GetIndex(), dwBufLen, m_iKRUDPHandle);
        return FALSE;
    }
    std::fill_n(std::copy_n(pIn, dwInDataLen, pBuf.get()), dwAppend, 0);
    const AES_ECB_PARAM param{m_pEncrypt.get(), pBuf.get(),       dwBufLen,        pOut,
                              dwOutBufLen,      m_sLinkKey.get(), kSecureBlockSize};
    if (!Interim_DecryptByAesEcb(&param)) {
        LogError(
            "[%d]CSecureServerLinkSession::DecryptData, Interim_DecryptByAesEcb Failed, iInputBufLen[%d], m_iKRUDPHandle[%d]",
            GetIndex(), dwBufLen, m_iKRUDPHandle);
        return FALSE;
    }
    return TRUE;
}

// Data for the device

int CSecureServerLinkSession::SendData(const SECURE_SEND_DATA* pSecureSendData)
{
    if (!pSecureSendData) {
        LogError("[%d]CSecureServerLinkSession::SendData, pSecureSendData == NULL, m_iKRUDPHandle[%d]", GetIndex(),
                 m_iKRUDPHandle);
        return -1;
    }
    const SECURE_SEND_DATA& send = *pSecureSendData;
    if (send.dwDataLen > (send.pData ? kMaxSendLen : 0)) {
        return FailHandle(kErrParameter);
    }
    m_bHostHasSent = true;
    std::unique_lock lock(m_csLock);
    if (!m_bEncrypt || send.bNaked) {
        lock.unlock();
        return SendNakedData(send);
    }
    try {
        const std::string message = PackageCommand(send);
        lock.unlock();
        return message.empty() ? FailHandle(kErrSend) : SendCommand(message, send);
    } catch (const std::bad_alloc&) {
        return FailHandle(kErrResource);
    }
}

// Empty when the body could not be encrypted.
std::string CSecureServerLinkSession::PackageCommand(const SECURE_SEND_DATA& send)
{
    // Whole blocks are followed by a further one.
    const DWORD dwPaddedLen = send.dwDataLen == 0 ? 0 : (send.dwDataLen / kSecureBlockSize + 1) * kSecureBlockSize;
    std::string body(AsBytes(send.pData, send.dwDataLen));
    body.resize(dwPaddedLen);
    if (!body.empty() && !EncryptData(reinterpret_cast<BYTE*>(body.data()), dwPaddedLen)) {
        return {};
    }
    SECURE_CMD_HEAD head{};
    head.dwLength = kSecureCommandHeadSize + dwPaddedLen;
    head.dwBodyLen = send.dwDataLen;
    std::copy_n(send.byFlags, sizeof(head.byFlags), head.byFlags);
    head.dwSequence = send.dwSequence;
    head.dwCommand = send.dwCommand;
    head.dwHeadWord = send.dwHeadWord;
    PackageDeviceToken(head);
    return PackSecureCommand(head, body);
}

// When the cipher fails the head goes out without a token, never with one in the clear.
void CSecureServerLinkSession::PackageDeviceToken(SECURE_CMD_HEAD& head)
{
    if (!m_bTokenSet) {
        return;
    }
    CByteWriter block;
    block.Bytes(m_byDeviceToken.data(), m_byDeviceToken.size()).U32BE(head.dwSequence);
    std::copy_n(block.Data(), kSecureBlockSize, head.byTokenBlock.begin());
    if (!EncryptData(head.byTokenBlock.data(), kSecureBlockSize)) {
        LogError("[%d]CSecureServerLinkSession::PackageDeviceToken, EncryptData Failed, m_iKRUDPHandle[%d]", GetIndex(),
                 m_iKRUDPHandle);
        head.byTokenBlock = {};
    }
}

// Whole blocks, in place.
BOOL CSecureServerLinkSession::EncryptData(BYTE* pData, DWORD dwDataLen)
{
    const AES_ECB_PARAM param{m_pEncrypt.get(), pData, dwDataLen, pData, dwDataLen, m_sLinkKey.get(), kSecureBlockSize};
    return Interim_EncryptByAesEcb(&param);
}

int CSecureServerLinkSession::SendNakedData(const SECURE_SEND_DATA& send)
{
    const int iSent = SendToKRUDP(AsBytes(send.pData, send.dwDataLen), send.pstSockAddr, kSendTimeOut);
    if (iSent >= 0) {
        return iSent;
    }
    if (!send.pstSockAddr) {
        return FailHandle(
            kErrSend,
            "[%d]CSecureServerLinkSession::SendData, SendNakeData Failed, syserror[%d], iBufLen[%d], m_iKRUDPHandle[%d]",
            GetIndex(), ZRT_GetSystemLastError(), send.dwDataLen, m_iKRUDPHandle);
    }
    const int iSysError = ZRT_GetSystemLastError();
    const CPeerAddress to(*send.pstSockAddr);
    return FailHandle(
        kErrSend,
        "[%d]CSecureServerLinkSession::SendData, SendNakeData Failed, syserror[%d], iBufLen[%d], Addr[%s:%d], m_iKRUDPHandle[%d]",
        GetIndex(), iSysError, send.dwDataLen, to.Ip(), to.Port(), m_iKRUDPHandle);
}

int CSecureServerLinkSession::SendCommand(std::string_view message, const SECURE_SEND_DATA& send)
{
    const int iBufLen = static_cast<int>(message.size());
    const int iSent = SendToKRUDP(message, send.pstSockAddr, kSendTimeOut);
    if (iSent >= 0) {
        return iSent == iBufLen ? iSent : FailHandle(kErrSend);
    }
    if (!send.pstSockAddr) {
        return FailHandle(
            kErrSend,
            "[%d]CSecureServerLinkSession::SendData, 2 SendNakeData Failed, syserror[%d], iBufLen[%d], m_iKRUDPHandle[%d], dwSequence[0x%X]",
            GetIndex(), ZRT_GetSystemLastError(), iBufLen, m_iKRUDPHandle, send.dwSequence);
    }
    const int iSysError = ZRT_GetSystemLastError();
    const CPeerAddress to(*send.pstSockAddr);
    return FailHandle(
        kErrSend,
        "[%d]CSecureServerLinkSession::SendData, 2 SendNakeData Failed, syserror[%d], iBufLen[%d], Addr[%s:%d], m_iKRUDPHandle[%d], dwSequence[0x%X]",
        GetIndex(), iSysError, iBufLen, to.Ip(), to.Port(), m_iKRUDPHandle, send.dwSequence);
}

int CSecureServerLinkSession::SendToKRUDP(std::string_view message, const KRUDP_SOCK_ADDR* pstSockAddr, DWORD dwTimeOut)
{
    const CRWGuard link(m_iKRUDPHandle);
    if (!m_struParam.bWithoutKRUDP && !IsOwnLink(link)) {
        return -1;
    }
    const KRUDP_SOCK_ADDR addr = pstSockAddr ? *pstSockAddr : KRUDP_SOCK_ADDR{};
    return COM_KRUDP_SendTo(m_iKRUDPHandle, BytesOf(message), static_cast<int>(message.size()), &addr, dwTimeOut);
}

int CSecureServerLinkSession::SetInfo(DWORD dwCommand, const BYTE* pBuf, DWORD iBufLen)
{
    if (dwCommand != SECURE_CMD_SETINFO_USE_TOKEN) {
        LogError("[%d]CSecureServerLinkSession::SetInfo, Invalid dwCommand[%d], iBufLen[%d]", GetIndex(), dwCommand,
                 iBufLen);
        return ENUM_SETINFO_INVALID_COMMAND;
    }
    if (!pBuf) {
        LogError("[%d]CSecureServerLinkSession::SetInfo, SECURE_CMD_SETINFO_USE_TOKEN, pBuf == NULL", GetIndex());
        return ENUM_SETINFO_NULL_BUFFER;
    }
    if (iBufLen != kSecureTokenSize) {
        LogError("[%d]CSecureServerLinkSession::SetInfo, SECURE_CMD_SETINFO_USE_TOKEN, Invalid iBufLen[%d]", GetIndex(),
                 iBufLen);
        return ENUM_SETINFO_INVALID_LENGTH;
    }
    const std::lock_guard lock(m_csLock);
    std::copy_n(pBuf, kSecureTokenSize, m_byDeviceToken.begin());
    m_bTokenSet = true;
    LogTagged(kLogTagSecureLink, "[%d]CSecureServerLinkSession::SetInfo, SECURE_CMD_SETINFO_USE_TOKEN", GetIndex());
    return ENUM_SETINFO_SUCC;
}

}  // namespace Ostrel
