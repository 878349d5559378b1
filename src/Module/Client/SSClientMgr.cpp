/*
 * Gives hosts handles to storage clients and forwards their calls to whichever client a handle
 * names. Create passes the host's record to the table, and NewMemoryObject reads the type in it to
 * choose the class to build. The operations that take a handle run through WithClient, which finds
 * the client, holds it locked for the length of the call and logs a failure. They differ in their
 * log lines, in the client method they call and in the error they leave for a handle without a
 * client.
 */
#include "src/Module/Client/SSClientMgr.h"

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/Module/Client/SSClientCentStorage.h"
#include "src/Module/Client/SSClientCloud.h"
#include "src/Module/Client/SSClientKMS.h"
#include "src/Module/Client/SSClientPXB.h"
#include "src/Module/Client/SSClientTomcat.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

// One instance per client class, so that the constructors can stand in a table of plain function
// pointers.
template <typename Kind>
CMemberBase* NewClient()
{
    return new (kHeapPoolIndex) Kind;
}

// In the order of NET_QUARN_SS_CLIENT_TYPE, which begins at 1.
constexpr CMemberBase* (*kKinds[])() = {NewClient<CSSClientTomcat>, NewClient<CSSClientPXB>, NewClient<CSSClientKMS>,
                                        NewClient<CSSClientCloud>, NewClient<CSSClientCentStorage>};

// Log lines take the handle alone. Aggregate initialisation may leave out the last member, which
// then stays kErrNone.
struct Operation {
    const char* pLogNoClient;
    const char* pLogFailed;
    DWORD dwNoClientError = kErrNone;  // in place of the table's
};

// Returns FALSE both for a missing client and for a failed call. After a failed call it only logs,
// so the error that stands is the one the client's method set.
template <typename Call>
BOOL WithClient(CSSClientMgr& table, LONG lHandle, const Operation& operation, Call call)
{
    // The guard lives until the function returns, so the client cannot be used by a second writer,
    // or freed by a waiting Destroy, while the call runs.
    const CMemberGuard<CSSClientBase> client(table, lHandle, MemberLock::kWrite);
    if (!client) {
        LogError(operation.pLogNoClient, lHandle);
        // With kErrNone the error from the failed lookup is left standing; any other value, as for
        // DoDelete2 and DoDownload4, replaces it.
        return operation.dwNoClientError == kErrNone ? FALSE : Fail(operation.dwNoClientError);
    }
    if (!call(*client)) {
        LogError(operation.pLogFailed, lHandle);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

CMemberBase* CSSClientMgr::NewMemoryObject(void* pCond)
{
    // The cast relies on Create being the one to supply pCond, as the type is lost on the way
    // through the table.
    const auto* pClientParam = static_cast<const NET_QUARN_SS_CLIENT_PARAM*>(pCond);
    if (!pClientParam) {
        Fail(kErrParameter, "CSSClientMgr::NewMemoryObject, Invalid Param, pCond[0x%X], pClientParam[0x%X]",
             LogPtr(pCond), LogPtr(pClientParam));
        return nullptr;
    }
    const DWORD enumType = pClientParam->enumType;
    // Zero has to be refused before the subtraction below, where it would wrap to a huge index.
    // With five entries the range is 1 to 5, and type 3 picks kKinds[2], the KMS client. A new
    // type needs its entry at the matching place.
    if (enumType < 1 || enumType > std::size(kKinds)) {
        LogError("CSSClientMgr::NewMemoryObject, Invalid enumType[%d]", enumType);
        return nullptr;
    }
    CMemberBase* pClient = kKinds[enumType - 1]();
    if (!pClient) {
        Fail(kErrResource, "CSSClientMgr::NewMemoryObject, Alloc CSSListenSession Failed!, enumType[%d]", enumType);
    }
    return pClient;
}

int CSSClientMgr::Create(const NET_QUARN_SS_CLIENT_PARAM* pParam)
{
    // Not copied, because a host's record may end after byHttps. It is only read.
    void* pRecord = const_cast<NET_QUARN_SS_CLIENT_PARAM*>(pParam);
    // The same pointer serves both arguments, so the record has to stay valid until this returns.
    return AllocIndex2(pRecord, pRecord);
}

BOOL CSSClientMgr::SetParam(LONG lHandle, const char* pName, const char* pValue)
{
    constexpr Operation kSetParam = {"CSSClientMgr::SetParam, GetMember Failed, lHandle[%d]",
                                     "CSSClientMgr::SetParam, SetParam Failed, lHandle[%d]"};
    return WithClient(*this, lHandle, kSetParam, [&](CSSClientBase& client) { return client.SetParam(pName, pValue); });
}

BOOL CSSClientMgr::SetTimeout(LONG lHandle, DWORD dwSendTimeout, DWORD dwRecvTimeout)
{
    constexpr Operation kSetTimeout = {"CSSClientMgr::SetTimeout, GetMember Failed, lHandle[%d]",
                                       "CSSClientMgr::SetTimeout, SetTimeout Failed, lHandle[%d]"};
    return WithClient(*this, lHandle, kSetTimeout,
                      [&](CSSClientBase& client) { return client.SetTimeout(dwSendTimeout, dwRecvTimeout); });
}

BOOL CSSClientMgr::DoUpload5(LONG lHandle, char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen)
{
    constexpr Operation kUpload = {"CSSClientMgr::DoUpload5, GetMember Failed, lHandle[%d]",
                                   "CSSClientMgr::DoUpload5, DoUpload Failed, lHandle[%d]"};
    return WithClient(*this, lHandle, kUpload,
                      [&](CSSClientBase& client) { return client.DoUpload(pUrl, dwUrlLen, pContent, dwContentLen); });
}

BOOL CSSClientMgr::DoUpload3(LONG lHandle, char* pUrl, DWORD dwUrlLen)
{
    constexpr Operation kUploadFile = {"CSSClientMgr::DoUpload3, GetMember Failed, lHandle[%d]",
                                       "CSSClientMgr::DoUpload3, DoUploadFile Failed, lHandle[%d]"};
    return WithClient(*this, lHandle, kUploadFile,
                      [&](CSSClientBase& client) { return client.DoUploadFile(pUrl, dwUrlLen); });
}

BOOL CSSClientMgr::DoDelete2(LONG lHandle, const char* pUrl)
{
    constexpr Operation kDelete = {"CSSClientMgr::DoDelete2, GetMember Failed, lHandle[%d]",
                                   "CSSClientMgr::DoDelete2, DoDelete Failed, lHandle[%d]", kErrParameter};
    return WithClient(*this, lHandle, kDelete, [&](CSSClientBase& client) { return client.DoDelete(pUrl); });
}

BOOL CSSClientMgr::DoDownload4(LONG lHandle, const char* pUrl, char** ppContent, DWORD* pLength)
{
    constexpr Operation kDownload = {"CSSClientMgr::DoDownload4, GetMember Failed, lHandle[%d]",
                                     "CSSClientMgr::DoDownload4, DoDownload Failed, lHandle[%d]", kErrParameter};
    // When the handle names no client the lambda never runs, so ppContent and pLength are left
    // untouched.
    return WithClient(*this, lHandle, kDownload,
                      [&](CSSClientBase& client) { return client.DoDownload(pUrl, ppContent, pLength); });
}

}  // namespace NETQuarn
