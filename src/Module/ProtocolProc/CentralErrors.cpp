#include "src/Module/ProtocolProc/CentralErrors.h"

#include <algorithm>
#include <iterator>

#include "src/Base/Utils/Text.h"
#include "src/Depend/Json/Json.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kMaxBodyLen = 1024;

struct CentralError {
    int iCode;
    DWORD dwStatus;
    const char* pName;
};

constexpr CentralError kErrors[] = {
    {0x20000010, 400, "ConcurrentDownLoadError"},
    {0x30000007, 400, "ReceveError"},
    {0x40000003, 400, "badAuthorization"},
    {0x40001002, 400, "interfaceOperationError"},
    {0x40001011, 400, "noFiles"},
    {0x4000103F, 400, "searchNull"},
    {0x50000003, 400, "badURLFormat"},
    {kCentralBadParameters, 400, "badParameters"},
    {0x60000019, 400, "MessageParametersLack"},
    {0x60009001, 400, "invalidRequest"},
    {0x60009002, 401, "accessDenied"},
    {0x60009003, 403, "invalidAccessKey"},
    {0x60009004, 403, "noRight"},
    {0x60009005, 503, "noFreeSpaceOfCluster"},
    {0x60009006, 400, "planAlreadyExists"},
    {0x60009007, 404, "planNonexistent"},
    {0x60009008, 503, "overAccessLimit"},
    {kCentralInternalError, 500, "internalError"},
    {0x60009010, 400, "invaildTime"},
    {kCentralInvalidToken, 403, "invalidToken"},
    {0x60009012, 400, "invalidTypeOfPool"},
    {kCentralInvalidLength, 400, "invalidLength"},
    {0x60009014, 404, "noRecordData"},
    {kCentralPoolNotExist, 404, "poolNotExist"},
    {0x60009016, 503, "noFreeSpaceOfPool"},
    {0x60009803, 500, "remoteDisconnect"},
    {0x60009804, 400, "rdAddrd"},
    {0x60009805, 503, "backupDiskExcept"},
    {0x60009806, 503, "rdLimit"},
    {0x60009807, 400, "addedRdIsWd"},
    {0x60009808, 400, "addOrdedWrong"},
    {0x60009809, 400, "wdAddWd"},
    {0x60009810, 503, "wdServiceExcept"},
    {0x60009811, 503, "rdServiceExcept"},
    {0x60009812, 400, "AddedWdIsRd"},
    {0x60009814, 400, "AddedDeviceExist"},
    {0x60009815, 400, "invalidStreamID"},
};

CentralError Describe(int iCode)
{
    if (iCode == kCentralNotFound) {
        return {0, 404, "notFound"};
    }
    for (const CentralError& error : kErrors) {
        if (error.iCode == iCode) {
            return error;
        }
    }
    return {iCode, kStatusServerError, "internalError"};
}

std::string FormatBody(const std::string& escapedUrl, const CentralError& error)
{
    return Format(
        "{\r\n\"requestURL\": \"%s\",\r\n\"statusCode\": %d,\r\n\"statusString\": \"\",\r\n\"subStatusCode\": \"\",\r\n"
        "\"errorCode\": %d,\r\n\"errorMsg\": \"%s\"\r\n}\r\n",
        escapedUrl.c_str(), error.dwStatus, error.iCode, error.pName);
}

}  // namespace

bool IsCentralErrorCode(int iCode)
{
    return std::any_of(std::begin(kErrors), std::end(kErrors),
                       [iCode](const CentralError& error) { return error.iCode == iCode; });
}

BOOL ReplyCentralError(CStorageRequest& request, int iCode)
{
    const CentralError error = Describe(iCode);
    const size_t urlRoom = kMaxBodyLen - FormatBody("", error).size();
    return request.Reply(error.dwStatus, FormatBody(EscapeJson(request.Target(), urlRoom), error));
}

}  // namespace NETQuarn
