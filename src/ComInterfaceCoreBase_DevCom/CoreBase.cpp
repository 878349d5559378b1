#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "runtime/Clock.h"
#include "runtime/Strings.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/MemoryMgr/MemoryMgr.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

constexpr int kSendPieceSize = 1460;
constexpr int kNoTimeLimit = -1;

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

// Reading the clock can cost as much as sending a piece, so it is read only when the socket is full.
int SendInPieces(ZRT_SOCKET iSockFd, const BYTE* pBuf, int iBufLen, int iTimeout)
{
    const DWORD dwStart = ZRT_GetTimeTick();
    const auto timeLeft = [&] {
        const int64_t left = int64_t{iTimeout} - (ZRT_GetTimeTick() - dwStart);
        return iTimeout == kNoTimeLimit ? ZRT_INFINITE : static_cast<DWORD>(std::max<int64_t>(left, 0));
    };
    if (iTimeout < 1 && iTimeout != kNoTimeLimit) {
        return 0;
    }
    int iSent = 0;
    while (iSent < iBufLen) {
        const int iPieceEnd = iSent + std::min(iBufLen - iSent, kSendPieceSize);
        iSent += ZRT_Sendn(iSockFd, pBuf + iSent, iPieceEnd - iSent, 0);
        if (iSent < iPieceEnd && ZRT_GetSystemLastError() == ZRT_ETIMEDOUT) {
            iSent += ZRT_Sendn(iSockFd, pBuf + iSent, iPieceEnd - iSent, timeLeft());
        }
        if (iSent < iPieceEnd) {
            break;
        }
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
    const char* pDigits = bUpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (const char c : AsBytes(pBytes, iCount)) {
        *pOut++ = pDigits[static_cast<BYTE>(c) >> 4];
        *pOut++ = pDigits[c & 0x0F];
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
    if (iSockFd == ZRT_INVALID_SOCKET || !pBuf || iBufLen < 1) {
        LogInfo("CoreBase_SplittingSendWithTimeout, Invalid Param, iSockFd[%d], pBuf[0x%X], iBufLen[%d]", iSockFd,
                LogPtr(pBuf), iBufLen);
        return -1;
    }

    // Without the cork every piece would travel as a segment of its own.
    const bool bCork = iBufLen > kSendPieceSize;
    if (bCork) {
        ZRT_SetCork(iSockFd, TRUE);
    }
    const int iSent = SendInPieces(iSockFd, static_cast<const BYTE*>(pBuf), iBufLen, iTimeout);
    if (bCork) {
        ZRT_SetCork(iSockFd, FALSE);
    }
    return iSent;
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
