#include "src/Module/ProtocolProc/CloudErrors.h"

#include "src/Base/Utils/Text.h"

namespace NETQuarn {
namespace {

constexpr DWORD kStatusNotFound = 404;

struct CloudError {
    int iCode;
    DWORD dwStatus;
    const char* pMessage;
};

constexpr CloudError kErrors[] = {
    {-50001, 400, "Parsing data failed"},
    {-50002, 500, "Applying for storage resources from the cloud storage failed"},
    {kCloudBadParameter, 400, "Incorrect parameters. Invalid length or value"},
    {kCloudInternalError, 500, "Internal server exceptions or corresponding module(s) offline"},
    {-50007, 500, "Maximum number of requests reached"},
    {-58001, 403, "No permission for reading or writing the resources"},
    {-58002, 403, "Access denied. Digest verification failed"},
    {-58003, 401, "Incorrect account information. The user does not exist"},
    {kCloudBadToken, 400, "Incorrect token for picture storage"},
    {-58006, 403, "The difference between request timestamp and the server timestamp exceeded 30 minutes"},
    {-58007, 500, "Token expired. Please apply for the optimal node again"},
    {kCloudBadLength, 400, "The actual data length does not match with the value of Content-Length"},
    {-58009, 500, "Searching for pictures timed out"},
    {-58100, 500, "Insufficient capacity of the storage server"},
    {kCloudNoSuchPool, 401, "The storage resource pool does not exist"},
};

const CloudError* FindError(int iCode)
{
    for (const CloudError& error : kErrors) {
        if (error.iCode == iCode) {
            return &error;
        }
    }
    return nullptr;
}

}  // namespace

bool IsCloudErrorCode(int iCode)
{
    return FindError(iCode) != nullptr;
}

BOOL ReplyCloudError(CStorageRequest& request, int iCode)
{
    const CloudError* pError = FindError(iCode);
    if (!pError) {
        return request.Reply(kStatusNotFound, R"({"ErrorCode":"", "Message": "Not Found"})");
    }
    return request.Reply(pError->dwStatus,
                         Ostrel::Format(R"({"ErrorCode": "%d", "Message": "%s"})", iCode, pError->pMessage));
}

}  // namespace NETQuarn
