#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/Clock.h"
#include "runtime/Strings.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/MemoryMgr/MemoryMgr.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

// The most bytes that one buffer of a call carries. What the system sends does not show where the buffers of one call
// meet, and each buffer is one copy for it to start: small pieces make a large reply cost far more to copy.
constexpr int kSendPieceSize = 64 * 1024;
constexpr int kNoTimeLimit = -1;

// The two digits of every byte value, so that a byte costs one look-up.
using HexPairs = std::array<std::array<char, 2>, 256>;

constexpr HexPairs MakeHexPairs(std::string_view digits)
{
    HexPairs pairs = {};
    for (size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = {digits[i >> 4], digits[i & 0x0F]};
    }
    return pairs;
}

constexpr HexPairs kUpperHexPairs = MakeHexPairs("0123456789ABCDEF");
constexpr HexPairs kLowerHexPairs = MakeHexPairs("0123456789abcdef");

// Digests are written in hex on every request, so where the processor has vector instructions, whole blocks of 16
// bytes are written at once: each nibble becomes '0' + n, plus the gap to the letters when it is above 9, and the
// digits of the high and the low nibbles are then interleaved. Returns the count of bytes written.
#if defined(__SSE2__)
size_t WriteHexBlocks(const BYTE* pBytes, size_t count, BOOL bUpperCase, char* pOut)
{
    constexpr size_t kBlock = sizeof(__m128i);
    const __m128i nibbleMask = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zeroDigit = _mm_set1_epi8('0');
    const __m128i letterGap = _mm_set1_epi8(static_cast<char>((bUpperCase ? 'A' : 'a') - '0' - 10));
    const auto digits = [&](__m128i nibbles) {
        const __m128i gaps = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterGap);
        return _mm_add_epi8(_mm_add_epi8(nibbles, zeroDigit), gaps);
    };
    size_t done = 0;
    for (; count - done >= kBlock; done += kBlock, pOut += 2 * kBlock) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBytes + done));
        const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(bytes, 4), nibbleMask));
        const __m128i low = digits(_mm_and_si128(bytes, nibbleMask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + kBlock), _mm_unpackhi_epi8(high, low));
    }
    return done;
}
#else
size_t WriteHexBlocks(const BYTE* /*pBytes*/, size_t /*count*/, BOOL /*bUpperCase*/, char* /*pOut*/)
{
    return 0;
}
#endif

bool CoreRuns()
{
    return GetCoreGlobalCtrl()->IsInit();
}

CMemoryMgr* RunningMemoryMgr()
{
    return CoreRuns() ? GetMemoryMgr() : nullptr;
}

BOOL ConvertToUtf8(std::string_view text, std::string& utf8)
{
    const auto dwSize = static_cast<DWORD>(text.size());
    try {
        switch (ZRT_AnsiToUtf8Ex(text, utf8)) {
        case ZRT_CONVERT_RESULT::Ok:
            return TRUE;
        case ZRT_CONVERT_RESULT::NoMemory:
            return Fail(kErrBufferTooSmall, "CoreBase_A2UTF8, New pBuffw Failed, iNum[%d]", dwSize + 1);
        case ZRT_CONVERT_RESULT::ToWideFailed:
            return Fail(kErrParameter, "CoreBase_A2UTF8, MultiByteToWideChar Failed");
        case ZRT_CONVERT_RESULT::MeasureFailed:
            return Fail(kErrParameter, "CoreBase_A2UTF8, WideCharToMultiByte Failed");
        default:
            return Fail(kErrParameter, "CoreBase_A2UTF8, WideCharToMultiByte2 Failed");
        }
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource, "CoreBase_A2UTF8, NewArray pInEnlarge Failed, dwInSize[%d]", dwSize);
    }
}

// Where a gathered send stands: the buffer that it is in and the bytes of that buffer that are sent.
struct SendPosition {
    DWORD dwBuf = 0;
    DWORD dwDone = 0;
};

// Moves past the bytes sent and over the buffers that are done.
void Advance(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, SendPosition& at, DWORD dwSent)
{
    for (; at.dwBuf < dwCount; ++at.dwBuf, at.dwDone = 0) {
        const DWORD dwStep = std::min(pBufs[at.dwBuf].dwLength - at.dwDone, dwSent);
        at.dwDone += dwStep;
        dwSent -= dwStep;
        if (at.dwDone < pBufs[at.dwBuf].dwLength) {
            return;
        }
    }
}

// Cuts what is left into the pieces for one call of the system.
uint32_t CutPieces(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, SendPosition at, ZRT_SEND_BUF_T* pPieces)
{
    uint32_t dwPieces = 0;
    while (dwPieces < ZRT_SEND_BUFS_MAX && at.dwBuf < dwCount) {
        const ZRT_SEND_BUF_T& buf = pBufs[at.dwBuf];
        const DWORD dwLen = std::min<DWORD>(buf.dwLength - at.dwDone, kSendPieceSize);
        pPieces[dwPieces++] = {static_cast<const BYTE*>(buf.pBuffer) + at.dwDone, dwLen};
        Advance(pBufs, dwCount, at, dwLen);
    }
    return dwPieces;
}

// What is left, as one call of the system takes it: the buffers as they are when none is longer than a piece and there
// are few enough, as for nearly every send; else cut into pieces.
std::pair<const ZRT_SEND_BUF_T*, uint32_t> NextPieces(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, SendPosition at,
                                                      ZRT_SEND_BUF_T* pPieces)
{
    const DWORD dwLeft = dwCount - at.dwBuf;
    const auto fits = [](const ZRT_SEND_BUF_T& buf) { return buf.dwLength <= static_cast<DWORD>(kSendPieceSize); };
    if (at.dwDone == 0 && dwLeft <= ZRT_SEND_BUFS_MAX && std::all_of(pBufs + at.dwBuf, pBufs + dwCount, fits)) {
        return {pBufs + at.dwBuf, dwLeft};
    }
    return {pPieces, CutPieces(pBufs, dwCount, at, pPieces)};
}

// Waits, within what is left of the time-out, until the socket takes more. After a time-out the system error says so.
bool WaitForRoom(ZRT_SOCKET iSockFd, DWORD dwStart, int iTimeout)
{
    const int64_t i64Left = int64_t{iTimeout} - (ZRT_GetTimeTick() - dwStart);
    const DWORD dwLeft = iTimeout == kNoTimeLimit ? ZRT_INFINITE : static_cast<DWORD>(std::max<int64_t>(i64Left, 0));
    const int32_t iReady = dwLeft == 0 ? 0 : ZRT_WaitWritable(iSockFd, dwLeft);
    if (iReady == 0) {
        ZRT_SetSystemLastError(ZRT_ETIMEDOUT);
    }
    return iReady > 0;
}

// Many pieces go to the system at once, and a call that does not block takes far less than a tick; so the clock, which
// can cost as much as a call, is read only once the socket is full. The cork keeps the tail of one call from travelling
// as a short segment of its own while more is to follow.
int SendInPieces(ZRT_SOCKET iSockFd, const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, int iTimeout)
{
    if (iTimeout < 1 && iTimeout != kNoTimeLimit) {
        return 0;
    }
    std::optional<DWORD> start;
    SendPosition at;
    Advance(pBufs, dwCount, at, 0);
    int iSent = 0;
    bool bCorked = false;
    while (at.dwBuf < dwCount) {
        ZRT_SEND_BUF_T pieces[ZRT_SEND_BUFS_MAX];
        const auto [pNext, dwPieces] = NextPieces(pBufs, dwCount, at, pieces);
        const int32_t iTaken = ZRT_SendGatheredNoWait(iSockFd, pNext, dwPieces);
        if (iTaken > 0) {
            iSent += iTaken;
            Advance(pBufs, dwCount, at, static_cast<DWORD>(iTaken));
            if (!bCorked && at.dwBuf < dwCount) {
                ZRT_SetCork(iSockFd, TRUE);
                bCorked = true;
            }
            continue;
        }
        if (iTaken == 0 || ZRT_GetSystemLastError() != ZRT_EWOULDBLOCK) {
            break;
        }
        if (!start) {
            start = ZRT_GetTimeTick();
        }
        if (!WaitForRoom(iSockFd, *start, iTimeout)) {
            break;
        }
    }
    if (bCorked) {
        ZRT_SetCork(iSockFd, FALSE);
    }
    return iSent;
}

}  // namespace

BOOL CoreBase_Init()
{
    return GetCoreGlobalCtrl()->Init();
}

void CoreBase_Fini()
{
    GetCoreGlobalCtrl()->Fini();
}

DWORD CoreBase_GetLastError()
{
    return GetCoreGlobalCtrl()->GetLastError();
}

void CoreBase_SetLastError(DWORD dwError)
{
    GetCoreGlobalCtrl()->SetLastError(dwError);
}

DWORD CoreBase_GetSysLastError()
{
    return ZRT_GetSystemLastError();
}

void CoreBase_Assert()
{
    Utils_Assert();
}

void* CoreBase_NewArray(DWORD dwSize)
{
    return CMemoryMgr::NewArray(dwSize);
}

void CoreBase_DelArray(void* pMemory)
{
    CMemoryMgr::DelArray(pMemory);
}

void* CoreBase_NewBlockMemory(DWORD dwSize, DWORD dwType)
{
    CMemoryMgr* pMemoryMgr = RunningMemoryMgr();
    return pMemoryMgr ? pMemoryMgr->NewBlockMemory(dwSize, dwType) : nullptr;
}

void CoreBase_DelBlockMemory(void* pMemory)
{
    if (CMemoryMgr* pMemoryMgr = RunningMemoryMgr()) {
        pMemoryMgr->DelBlockMemory(pMemory);
    }
}

void CoreBase_AddLogTag(DWORD dwTag)
{
    GetCoreGlobalCtrl()->AddLogTag(dwTag);
}

void CoreBase_ClearLogTag()
{
    GetCoreGlobalCtrl()->ClearLogTag();
}

BOOL CoreBase_A2UTF8(const char* pIn, DWORD dwInSize, char* pOut, DWORD dwOutSize, DWORD* pOutLen)
{
    const bool bHasInput = pIn && dwInSize > 0;
    if (bHasInput && !pOut) {
        return Fail(kErrParameter, "CoreBase_A2UTF8, pOut == NULL");
    }

    std::string utf8;
    if (bHasInput && pIn[0] != '\0') {
        if (!ConvertToUtf8(FieldText(pIn, dwInSize), utf8)) {
            return FALSE;
        }
        if (utf8.size() > dwOutSize) {
            return Fail(kErrBufferTooSmall, "CoreBase_A2UTF8, Invalid Length, iLen[%d] > dwOutSize[%d]",
                        static_cast<int>(utf8.size()), dwOutSize);
        }
        std::fill(pOut + utf8.copy(pOut, dwOutSize), pOut + dwOutSize, '\0');
    }
    if (pOutLen) {
        *pOutLen = static_cast<DWORD>(utf8.size());
    }
    return TRUE;
}

void CoreBase_BinToHexStr(const void* pBytes, int iCount, BOOL bUpperCase, char* pOut)
{
    if (!pBytes || !pOut || iCount <= 0) {
        return;
    }
    const HexPairs& pairs = bUpperCase ? kUpperHexPairs : kLowerHexPairs;
    const auto* pByte = static_cast<const BYTE*>(pBytes);
    const BYTE* pEnd = pByte + iCount;
    const size_t inBlocks = WriteHexBlocks(pByte, iCount, bUpperCase, pOut);
    pByte += inBlocks;
    pOut += 2 * inBlocks;
    for (; pByte != pEnd; ++pByte, pOut += 2) {
        std::memcpy(pOut, pairs[*pByte].data(), 2);
    }
    *pOut = '\0';
}

BOOL CoreBase_ReplaceBlackSlash(char* pPath, DWORD dwSize, BOOL bTrailing)
{
    return Utils_ReplaceBlackSlash(pPath, dwSize, bTrailing);
}

void CoreBase_DomainParse(const char* pName, char* pOut, DWORD dwOutSize)
{
    if (CoreRuns()) {
        g_DomainParse(pName, pOut, dwOutSize);
    }
}

int CoreBase_SplittingSendWithTimeout(ZRT_SOCKET iSockFd, const void* pBuf, int iBufLen, int iTimeout)
{
    const ZRT_SEND_BUF_T buf = {pBuf, static_cast<uint32_t>(std::max(iBufLen, 0))};
    if (iSockFd == ZRT_INVALID_SOCKET || !pBuf || iBufLen < 1) {
        LogInfo("CoreBase_SplittingSendWithTimeout, Invalid Param, iSockFd[%d], pBuf[0x%X], iBufLen[%d]", iSockFd,
                LogPtr(pBuf), iBufLen);
        return -1;
    }
    return SendInPieces(iSockFd, &buf, 1, iTimeout);
}

int CoreBase_SplittingSendGatheredWithTimeout(ZRT_SOCKET iSockFd, const ZRT_SEND_BUF_T* pBufs, DWORD dwCount,
                                              int iTimeout)
{
    const int64_t i64Len = ZRT_SendBufsLength(pBufs, dwCount);
    if (iSockFd == ZRT_INVALID_SOCKET || i64Len < 1) {
        LogInfo("CoreBase_SplittingSendGatheredWithTimeout, Invalid Param, iSockFd[%d], pBufs[0x%X], iBufLen[%d]",
                iSockFd, LogPtr(pBufs), static_cast<int>(i64Len));
        return -1;
    }
    return SendInPieces(iSockFd, pBufs, dwCount, iTimeout);
}

BOOL CoreBase_GetNagleMode(DWORD* pMode)
{
    return CoreRuns() && GetCoreGlobalCtrl()->GetNagleMode(pMode);
}

ZRT_HANDLE CoreBase_CreateThreadPool(ZRT_THREADPOOLFLEX_WORK fnWork, DWORD dwThreadNum)
{
    return CoreRuns() ? Utils_CreateThreadPool(fnWork, dwThreadNum) : nullptr;
}

BOOL CoreBase_DestroyThreadPool(ZRT_HANDLE hThreadPool)
{
    return CoreRuns() && Utils_DestoryThreadPool(hThreadPool);
}

BOOL CoreBase_PostWorkToThreadPool(ZRT_HANDLE hThreadPool, ZRT_THREADPOOLFLEX_WORK fnWork, void* pArgument)
{
    return CoreRuns() && Utils_PostWorkToThreadPool(hThreadPool, fnWork, pArgument);
}

BOOL CoreBase_SetDllPath(DWORD dwDll, const char* pPath)
{
    return GetCoreGlobalCtrl()->SetDllPath(dwDll, pPath);
}

ZRT_HANDLE CoreBase_LoadDSo(DWORD dwDll)
{
    return GetCoreGlobalCtrl()->LoadDSo(dwDll);
}

}  // namespace Ostrel
