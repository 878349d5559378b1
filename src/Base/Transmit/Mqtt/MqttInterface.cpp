/*
 * Resolves handles to listens and device sessions and forwards the calls to them. CreateListen and
 * SetAcceptWait take their table from a Get call once the core is initialised; the others use a
 * Peek call and fail, or do nothing, when it gives null. Send, SetBuffSize and most SetInfo
 * commands go through WithSession, which holds the slot's lock while the session works.
 */
#include "src/Base/Transmit/Mqtt/MqttInterface.h"

#include <cstring>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/Mqtt/MqttListenMgr.h"
#include "src/Base/Transmit/Mqtt/MqttListenSession.h"
#include "src/Base/Transmit/Mqtt/MqttServerMgr.h"
#include "src/Base/Transmit/Mqtt/MqttServerSession.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {
namespace {

// The log lines of a call that does not reach its session, each with the handle as its one argument.
struct LookupTexts {
    // These are used as format strings, so each must keep exactly one %d.
    const char* pNoManager;
    const char* pNoLock;
    const char* pNoSession;
};

constexpr LookupTexts kSendTexts = {
    "Interim_MqttServerSend, GetMqttServerMgr Failed, iMQTTHandle[%d]",
    "Interim_MqttServerSend, LockMember Failed, iMQTTHandle[%d]",
    "Interim_MqttServerSend, GetMember Failed, iMQTTHandle[%d]",
};
constexpr LookupTexts kSetBuffSizeTexts = {
    "Interim_MqttServerSetBuffSize, GetMqttServerMgr Failed, iMQTTHandle[%d]",
    "Interim_MqttServerSetBuffSize, LockMember Failed, iMQTTHandle[%d]",
    "Interim_MqttServerSetBuffSize, GetMember Failed, iMQTTHandle[%d]",
};
constexpr LookupTexts kSetInfoTexts = {
    "Interim_MqttServerSetInfo, GetMqttServerMgr Failed, iMQTTHandle[%d]",
    "Interim_MqttServerSetInfo, LockMember Failed, iMQTTHandle[%d]",
    "Interim_MqttServerSetInfo, GetMember Failed, iMQTTHandle[%d]",
};

// Runs the action under the slot's write lock and returns whether there was a session. Unlike CMemberGuard it leaves
// the last error alone when the slot is empty.
template <typename Action>
bool WithSession(int iMQTTHandle, const LookupTexts& texts, Action action)
{
    CMqttServerMgr* const pManager = GetCoreGlobalCtrl()->PeekMqttServerMgr();
    if (!pManager) {
        return Fail(kErrResource, texts.pNoManager, iMQTTHandle);
    }
    // When this fails the lock is not held, so the function returns before the unlock guard
    // exists.
    if (!pManager->LockMember(iMQTTHandle)) {
        LogError(texts.pNoLock, iMQTTHandle);
        return false;
    }
    // Unlocks on both returns below and also if the action throws.
    const CScopeExit unlock([&] { pManager->UnlockMember(iMQTTHandle); });
    // The cast is right only while this table holds nothing but CMqttServerSession objects.
    auto* const pSession = static_cast<CMqttServerSession*>(pManager->GetMember(iMQTTHandle));
    if (!pSession) {
        LogError(texts.pNoSession, iMQTTHandle);
        return false;
    }
    action(*pSession);
    return true;
}

// The wait belongs to the whole session table and not to one session. CMqttListenSession::BackOff
// reads it at the next connection and uses it while the table is not crowded.
int SetAcceptWait(const void* pBuf)
{
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    CMqttServerMgr* const pManager = core.IsInit() ? core.GetMqttServerMgr() : nullptr;
    if (!pManager) {
        return FailHandle(kErrResource, "Interim_MqttServerSetInfo, GetMqttServerMgr Failed");
    }
    DWORD dwWait = 0;
    // Copying the bytes means that pBuf need not be aligned for a DWORD.
    std::memcpy(&dwWait, pBuf, sizeof(dwWait));
    pManager->SetWaitTime(dwWait);
    return MQTT_SET_DONE;
}

}  // namespace

int Interim_MqttServerCreateListen(const MQTT_LISTEN_PARAM* lpParam)
{
    if (!lpParam) {
        return FailHandle(kErrParameter, "Interim_MqttServerCreateListen, lpParam == NULL");
    }
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    CMqttListenMgr* const pManager = core.IsInit() ? core.GetMqttListenMgr() : nullptr;
    if (!pManager) {
        return FailHandle(kErrResource, "Interim_MqttServerCreateListen, GetMqttListenMgr Failed");
    }
    const int iHandle = pManager->Create(*lpParam);
    // This path sets no error code of its own, and the last error is cleared only on success.
    if (iHandle < 0) {
        LogError("Interim_MqttServerCreateListen, Create Failed");
        return SDK_INVALID_ID;
    }
    CoreBase_SetLastError(kErrNone);
    return iHandle;
}

BOOL Interim_MqttServerDestroyListen(int iMQTTListenHandle)
{
    CMqttListenMgr* const pManager = GetCoreGlobalCtrl()->PeekMqttListenMgr();
    if (!pManager) {
        return Fail(kErrResource, "Interim_MqttServerDestroyListen, GetMqttListenMgr Failed, iMQTTListenHandle[%d]",
                    iMQTTListenHandle);
    }
    if (!pManager->Destroy(iMQTTListenHandle)) {
        LogError("Interim_MqttServerDestroyListen, Destroy Failed, iMQTTListenHandle[%d]", iMQTTListenHandle);
        return FALSE;
    }
    LogTagged(kLogTagMqtt, "Interim_MqttServerDestroyListen, SUCC, iMQTTListenHandle[%d]", iMQTTListenHandle);
    CoreBase_SetLastError(kErrNone);
    return TRUE;
}

int Interim_MqttServerGetListenHandle(int iMQTTListenHandle)
{
    CMqttListenMgr* const pManager = GetCoreGlobalCtrl()->PeekMqttListenMgr();
    if (!pManager) {
        return FailHandle(kErrResource,
                          "Interim_MqttServerGetListenHandle, GetMqttListenMgr Failed, iMQTTListenHandle[%d]",
                          iMQTTListenHandle);
    }
    const CMemberGuard<CMqttListenSession> listen(*pManager, iMQTTListenHandle);
    // Without such a listen the result is SDK_INVALID_ID. The guard holds the member while its
    // handle is read.
    return listen ? listen->GetListenHandle() : SDK_INVALID_ID;
}

void Interim_MqttServerStopAccepting(int iMQTTListenHandle)
{
    // A missing table or listen is passed over without a log line, as there is nothing to stop.
    if (CMqttListenMgr* const pManager = GetCoreGlobalCtrl()->PeekMqttListenMgr()) {
        if (const CMemberGuard<CMqttListenSession> listen(*pManager, iMQTTListenHandle); listen) {
            listen->StopAccepting();
        }
    }
}

BOOL Interim_MqttServerClose(int iMQTTHandle)
{
    CMqttServerMgr* const pManager = GetCoreGlobalCtrl()->PeekMqttServerMgr();
    if (!pManager) {
        return Fail(kErrResource, "Interim_MqttServerClose, GetMqttServerMgr Failed, iMQTTHandle[%d]", iMQTTHandle);
    }
    if (!pManager->Destroy(iMQTTHandle)) {
        // Logged at debug level only, unlike a failed DestroyListen.
        LogDebug("Interim_MqttServerClose, Destroy Failed, iMQTTHandle[%d]", iMQTTHandle);
        return FALSE;
    }
    LogInfo("Interim_MqttServerClose, Destroy SUCC, iMQTTHandle[%d]", iMQTTHandle);
    CoreBase_SetLastError(kErrNone);
    return TRUE;
}

void Interim_MqttServerCloseByListen(int iListenLinkHandle)
{
    if (CMqttServerMgr* const pManager = GetCoreGlobalCtrl()->PeekMqttServerMgr()) {
        pManager->DestroyByListen(iListenLinkHandle);
    } else {
        Fail(kErrResource, "Interim_MqttServerCloseByListen, GetMqttServerMgr Failed");
    }
}

int Interim_MqttServerSend(int iMQTTHandle, BYTE byMsgType, const BYTE* pBuf, DWORD dwLen, BYTE byNaked)
{
    // Starts as a failure, so a session that was not reached and a Send that failed end in the
    // same branch. A result of 0 counts as success.
    int iSent = -1;
    WithSession(iMQTTHandle, kSendTexts,
                [&](CMqttServerSession& session) { iSent = session.Send(byMsgType, pBuf, dwLen, byNaked); });
    if (iSent < 0) {
        LogError("Interim_MqttServerSend, Failed, iMQTTHandle[%d], byMsgType[%d]", iMQTTHandle, byMsgType);
        return -1;
    }
    CoreBase_SetLastError(kErrNone);
    return iSent;
}

BOOL Interim_MqttServerSetBuffSize(int iMQTTHandle, DWORD dwSndMult, DWORD dwRcvMult)
{
    // Stays FALSE when WithSession does not reach the session, so its return value need not be
    // looked at.
    BOOL bDone = FALSE;
    WithSession(iMQTTHandle, kSetBuffSizeTexts,
                [&](CMqttServerSession& session) { bDone = session.SetBuffSize(dwSndMult, dwRcvMult); });
    if (!bDone) {
        LogError("Interim_MqttServerSetBuffSize, Failed, iMQTTHandle[%d]", iMQTTHandle);
        return FALSE;
    }
    CoreBase_SetLastError(kErrNone);
    return TRUE;
}

int Interim_MqttServerSetInfo(int iMQTTHandle, DWORD dwCommand, const void* pBuf, DWORD dwLen)
{
    // Handled before any lookup, so iMQTTHandle plays no part in this command. With a null pBuf
    // the command goes on to the session like the others.
    if (dwCommand == MQTT_SET_ACCEPT_WAIT && pBuf) {
        return SetAcceptWait(pBuf);
    }
    // The lookup can change the last error, for instance through Fail when there is no table. The
    // value is saved so that a call that reaches no session returns MQTT_SET_FAILED and leaves the
    // caller's last error as it was.
    const DWORD dwError = CoreBase_GetLastError();
    int iResult = MQTT_SET_FAILED;
    const auto setInfo = [&](CMqttServerSession& session) { iResult = session.SetInfo(dwCommand, pBuf, dwLen); };
    // Once the session has been reached, whatever last error its SetInfo leaves is kept, even if
    // the result is a failure.
    if (!WithSession(iMQTTHandle, kSetInfoTexts, setInfo)) {
        CoreBase_SetLastError(dwError);
    }
    return iResult;
}

}  // namespace Ostrel
