#include "src/Base/Transmit/TlsStream.h"

#include <utility>

namespace Ostrel {

namespace {

// Room for the framing of a few records; whatever exceeds it is drained afterwards.
constexpr DWORD kFramingRoom = 256;

}  // namespace

CTlsStream::CTlsStream(AnswerSender fnSendAnswers) : m_fnSendAnswers(std::move(fnSendAnswers)) {}

void CTlsStream::Reset(CSSLTransInterface* pSession)
{
    // The socket's number may belong to another connection by now, which must not get a close notification.
    Interim_DetachSSLSocket(m_pSession.get());
    m_pSession.reset(pSession);
    m_bMemoryBIO = false;
    m_bSelect = TRUE;
    m_bAnswerLost = false;
}

bool CTlsStream::UseMemoryBIO()
{
    m_bMemoryBIO = m_pSession && m_pSession->SSL_BIO_set_read_write();
    return m_bMemoryBIO;
}

int CTlsStream::Read(ZRT_SOCKET socket, BYTE* pBuf, int iLen)
{
    if (!m_pSession) {
        ZRT_SetSystemLastError(ZRT_ENOTCONN);
        return -1;
    }
    return m_bMemoryBIO ? ReadThroughMemory(socket, pBuf, iLen) : m_pSession->SSLTrans_read(pBuf, iLen, &m_bSelect);
}

int CTlsStream::ReadThroughMemory(ZRT_SOCKET socket, BYTE* pBuf, int iLen)
{
    BYTE received[4096];
    int iReceived = 0;
    int iState = m_bSelect ? 0 : 1;
    if (m_bSelect) {
        iReceived = ZRT_Recv(socket, received, sizeof(received));
        if (iReceived < 0) {
            return ZRT_GetSystemLastError() == ZRT_EWOULDBLOCK ? 0 : -1;
        }
        if (iReceived == 0) {
            ZRT_SetSystemLastError(0);
            return 0;
        }
    }
    const int iPlain = Decrypt(received, iReceived, pBuf, iLen, &iState);
    m_bSelect = iPlain < 0;
    ZRT_SetSystemLastError(iPlain < 0 ? ZRT_EWOULDBLOCK : 0);
    return iPlain < 0 ? 0 : iPlain;
}

int CTlsStream::Decrypt(const BYTE* pReceived, DWORD dwCount, BYTE* pOut, DWORD dwOutLen, int* piState)
{
    const int iPlain = m_pSession->SSLTrans_read_with_BIO(pReceived, dwCount, pOut, dwOutLen, piState);
    // A peer may wait for the answer to what it sent, such as the refusal of a renegotiation, before it sends more.
    if (!m_bAnswerLost && Interim_HasSSLOutput(m_pSession.get())) {
        m_bAnswerLost = !m_fnSendAnswers();
    }
    if (m_bAnswerLost && iPlain < 0) {
        *piState = 0;
        return 0;
    }
    return iPlain;
}

bool CTlsStream::Encrypt(const BYTE* pData, DWORD dwLen, std::string& ciphertext)
{
    ciphertext.resize(dwLen + kFramingRoom);
    const int iLen = m_pSession->SSLTrans_write_with_BIO(pData, dwLen, reinterpret_cast<BYTE*>(ciphertext.data()),
                                                         static_cast<DWORD>(ciphertext.size()));
    if (iLen < 1) {
        return false;
    }
    const bool bFull = static_cast<size_t>(iLen) == ciphertext.size();
    ciphertext.resize(iLen);
    return !bFull || Interim_DrainSSLOutput(m_pSession.get(), ciphertext);
}

}  // namespace Ostrel
