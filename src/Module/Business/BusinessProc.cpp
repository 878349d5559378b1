#include "src/Module/Business/BusinessProc.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <utility>

#include "runtime/OwnedFile.h"
#include "src/Base/SSGlobalCtrl/Generators.h"
#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/SSGlobalCtrl/StorageErrors.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/Business/FormUrl.h"
#include "src/Module/Business/StorageBase.h"
#include "src/Module/DBAction/DeviceDataBase.h"
#include "src/Module/ProtocolProc/Targets.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr std::string_view kCloudUriPrefix = "/pic?";
constexpr std::string_view kKmsUriPrefix = "/kms/services/rest/dataInfoService/downloadFile?id=";
constexpr size_t kMaxNameLen = 256;

template <typename Predicate>
std::string Replaced(std::string_view text, Predicate unwanted)
{
    std::string result(text);
    std::replace_if(result.begin(), result.end(), unwanted, 'A');
    return result;
}

// A URI with one of these would be decoded into another on its way back.
bool IsEscape(char c)
{
    return c == '%' || c == '+';
}

std::string SanitizeToken(std::string_view text)
{
    return Replaced(text, IsEscape);
}

std::string SanitizeName(std::string_view text)
{
    std::string name(text);
    CleanName(name.data(), name.size());
    return name;
}

// A download ends the file id at the first of these.
std::string SanitizeSerialId(std::string_view text)
{
    return Replaced(SanitizeName(text), [](char c) { return c == '?' || c == '&' || c == '='; });
}

// One allocation for the whole text.
std::string Joined(std::initializer_list<std::string_view> pieces)
{
    size_t size = 0;
    for (const std::string_view piece : pieces) {
        size += piece.size();
    }
    std::string text;
    text.reserve(size);
    for (const std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

// Hosts make paths of targets too: none may step up with "../" or "..\\".
bool MayReachHost(std::string_view url)
{
    constexpr std::string_view kUp = "..";
    for (size_t at = 0; (at = url.find(kUp, at)) != std::string_view::npos; ++at) {
        const size_t next = at + kUp.size();
        if (next < url.size() && (url[next] == '/' || url[next] == '\\')) {
            return false;
        }
    }
    return true;
}

// The URI as the table has it. The HTTP library has decoded the target once; it is decoded again because clients encode
// a URI that they were given in encoded form.
std::string TableKey(std::string_view url)
{
    return FormUrlEncode(FormUrlDecode(url.substr(url.empty() ? 0 : 1)), "/");
}

}  // namespace

UriPieces CBusinessProc::PlainUriPieces(std::string_view token, std::string_view cleanName) const
{
    switch (m_dwStorageType) {
    case NET_QUARN_SS_URI_KMS:
        return {kKmsUriPrefix, token, {}};
    case NET_QUARN_SS_URI_CLOUD:
        return {kCloudUriPrefix, token, cleanName};
    default:
        return {"/", token, cleanName};
    }
}

std::string CBusinessProc::UriText(std::string_view token, std::string_view fileName) const
{
    // Only the plain form cleans the name.
    const bool bPlain = m_dwStorageType != NET_QUARN_SS_URI_KMS && m_dwStorageType != NET_QUARN_SS_URI_CLOUD;
    const std::string cleanName = bPlain ? SanitizeToken(fileName) : std::string();
    const UriPieces pieces = PlainUriPieces(token, bPlain ? std::string_view(cleanName) : fileName);
    return Joined({pieces[0], pieces[1], pieces[2]});
}

std::optional<std::string> CBusinessProc::SaveFile(std::string_view fileName, std::string_view data, BOOL bIsToken,
                                                   NET_QUARN_SS_STORAGE_INFO& info) const
{
    if (data.empty()) {
        LogError("[0x%X]CBusinessProc::SaveFile, Invalid Param, pFile[0x%X], dwFileLen[%d]", LogPtr(this),
                 LogPtr(data.data()), 0);
        return std::nullopt;
    }
    const std::optional<TokenText> token = GenerateToken();
    if (!token) {
        return std::nullopt;
    }

    std::string storedName;
    std::string centralUri;
    if (m_dwStorageType == kUriCentral) {
        auto& central = info.unionInfo.struCentral;
        storedName = SanitizeSerialId(central.pSerialID).append("_").append(View(*token));
        central.pFileName = storedName.data();
        centralUri = Format("/%s?range=%s-%s&devtype=0&fileformat=1&headlen=%u", storedName.c_str(), central.pBeginTime,
                            central.pEndTime, central.dwHeadSize);
    }

    // The URI's length is known before the name is cleaned, since cleaning keeps the name's length.
    const auto uriPieces = [&](std::string_view name) {
        return m_dwStorageType == kUriCentral ? UriPieces{centralUri} : PlainUriPieces(View(*token), name);
    };
    const bool bGivesEncoded = m_dwStorageType == NET_QUARN_SS_URI_PLAIN;
    CSaveTexts texts(View(*token), fileName, UriLength(uriPieces(fileName)), bGivesEncoded);
    texts.SetUri(uriPieces(texts.CleanFileName()));
    SaveCall call;
    call.pUri = texts.Uri();
    call.pName = texts.Name();
    call.data = data;
    if (!CStorageBase(m_iListenHandle).DoSaveFile(call, info)) {
        LogError("[0x%X]CBusinessProc::SaveFile, DoSaveFile Failed", LogPtr(this));
        return std::nullopt;
    }
    std::string uri = texts.TakeGiven();
    if (call.storedPath != kNoStoredPath && !RecordFile(call.storedPath, uri, bGivesEncoded, bIsToken)) {
        return std::nullopt;
    }
    if (call.bUseRetIndex) {
        LogDebug("[0x%X]CBusinessProc::SaveFile, szRetIndex[%s]", LogPtr(this), call.retIndex.c_str());
        return "/" + call.retIndex;
    }
    return uri;
}

BOOL CBusinessProc::RecordFile(std::string_view storedPath, std::string_view uri, bool bEncoded, BOOL bIsToken) const
{
    CDeviceDataBase* pDatabase = GetSSGlobalCtrl()->GetDeviceDataBase();
    if (!pDatabase) {
        return Fail(kErrNoDatabase, "[0x%X]CBusinessProc::SaveFile, NULL == DEVICE_DATABASE", LogPtr(this));
    }
    const std::string encodedUri = bEncoded ? std::string() : FormUrlEncode(uri.substr(1), "/");
    if (!pDatabase->InsertDataToDB(FormUrlEncode(storedPath), bEncoded ? uri : encodedUri, bIsToken)) {
        return Fail(kErrDatabaseInsert, "[0x%X]CBusinessProc::SaveFile, InsertDataToDB Failed", LogPtr(this));
    }
    return TRUE;
}

std::string_view CBusinessProc::DecodeUri(std::string_view url) const
{
    const std::string_view noName = "";
    if (url.size() > kMaxNameLen) {
        LogError(
            "[0x%X]CBusinessProc::DecodeUri, Invalid Param, pUrl[0x%X], pFilename[0x%X], pFilename[0x%X], dwUrlLen[%d]",
            LogPtr(this), LogPtr(url.data()), LogPtr(&noName), LogPtr(noName.data()), static_cast<int>(url.size()));
        return noName;
    }
    if (StartsWith(url, kCloudUriPrefix)) {
        return url.substr(std::min(url.size(), kCloudUriPrefix.size() + kTokenLen));
    }
    return url;
}

std::optional<FileContent> CBusinessProc::GetFile(std::string_view url, size_t urlLen,
                                                  NET_QUARN_SS_STORAGE_INFO& info) const
{
    const auto fail = [this](DWORD dwError, const char* pLine) {
        Fail(dwError, pLine, LogPtr(this));
        return std::nullopt;
    };
    if (urlLen == 0) {
        return fail(kErrParameter, "[0x%X]CBusinessProc::GetFile, Params error, pUrl == NULL or dwUrlLen == 0");
    }
    if (MayReachHost(url)) {
        if (auto content = CStorageBase(m_iListenHandle).DoReadFile(DecodeUri(url), url, info)) {
            return content;
        }
    }

    if (GetSSGlobalCtrl()->GetDBMode() == NET_QUARN_SS_DB_NONE) {
        return fail(kErrDownloadFailed, "[0x%X]CBusinessProc::GetFile, 1 == GetDBMode");
    }
    CDeviceDataBase* pDatabase = GetSSGlobalCtrl()->GetDeviceDataBase();
    if (!pDatabase) {
        return fail(kErrNoDatabase, "[0x%X]CBusinessProc::GetFile, NULL == DEVICE_DATABASE");
    }
    const auto row = pDatabase->checkDataFormDB(TableKey(url.substr(0, urlLen)));
    if (!row) {
        return fail(kErrDatabaseQuery, "[0x%X]CBusinessProc::GetFile, checkDataFormDB Failed");
    }
    if (row->filePath.empty()) {
        return fail(kErrNoSuchObject, "[0x%X]CBusinessProc::GetFile, Failed, File Not Existed");
    }
    return ReadLocalFile(FormUrlDecode(row->filePath));
}

std::optional<FileContent> CBusinessProc::ReadLocalFile(const std::string& path) const
{
    const COwnedFile file(ZRT_OpenFile(path.c_str(), ZRT_FILE_READ));
    if (!file) {
        LogError("[0x%X]CBusinessProc::GetFile, fopen[%s] Failed", LogPtr(this), path.c_str());
        return std::nullopt;
    }
    ZRT_FINFO_T facts = {};
    if (ZRT_FileStat(file.Get(), &facts) != 0 || facts.u64Size == 0 || facts.u64Size > INT_MAX) {
        Fail(kErrFileOpen, "[0x%X]CBusinessProc::GetFile, Invalid iFileLen[%d]", LogPtr(this),
             static_cast<int>(facts.u64Size));
        return std::nullopt;
    }

    const auto dwSize = static_cast<DWORD>(facts.u64Size);
    FileContent content = {NewCoreArray(dwSize), 0};
    if (!content.pData) {
        Fail(kErrResource, "[0x%X]CBusinessProc::GetFile, CoreBase_NewArray, pFileContent Failed, dwFileLen[%d]",
             LogPtr(this), dwSize);
        return std::nullopt;
    }
    if (ZRT_ReadFile(file.Get(), content.pData.get(), dwSize, &content.dwLen) != 0 || content.dwLen != dwSize) {
        Fail(kErrFileOpen, "[0x%X]CBusinessProc::GetFile, ZRT_ReadFile[%s] Failed", LogPtr(this), path.c_str());
        return std::nullopt;
    }
    return content;
}

BOOL CBusinessProc::RemoveFile(std::string_view url, size_t urlLen, NET_QUARN_SS_STORAGE_INFO& info) const
{
    if (MayReachHost(url) && CStorageBase(m_iListenHandle).DoDeleteFile(url, info)) {
        return TRUE;
    }

    if (GetSSGlobalCtrl()->GetDBMode() == NET_QUARN_SS_DB_NONE) {
        return Fail(kErrDeleteFailed, "[0x%X]CBusinessProc::RemoveFile, 1 == GetDBMode", LogPtr(this));
    }
    CDeviceDataBase* pDatabase = GetSSGlobalCtrl()->GetDeviceDataBase();
    if (!pDatabase) {
        return Fail(kErrNoDatabase, "[0x%X]CBusinessProc::RemoveFile, NULL == DEVICE_DATABASE", LogPtr(this));
    }
    const std::string key = TableKey(url.substr(0, urlLen));
    const auto row = pDatabase->checkDataFormDB(key);
    if (!row) {
        LogError("[0x%X]CBusinessProc::RemoveFile, checkDataFormDB Failed", LogPtr(this));
        return FALSE;
    }
    if (row->filePath.empty()) {
        return Fail(kErrNoSuchObject, "[0x%X]CBusinessProc::RemoveFile, Failed, File Not Existed", LogPtr(this));
    }

    // The row stays for as long as the file does, so that the device can try again.
    const std::string path = FormUrlDecode(row->filePath);
    if (ZRT_DeleteFile(path.c_str()) != 0 && !ZRT_IsMissingFileError(ZRT_GetSystemLastError())) {
        return Fail(kErrFileOpen, "[0x%X]CBusinessProc::RemoveFile, ZRT_DeleteFile[%s] Failed, syserror[%d]",
                    LogPtr(this), path.c_str(), ZRT_GetSystemLastError());
    }
    if (!pDatabase->DeleteDataToDB(key)) {
        return Fail(kErrDatabaseQuery, "[0x%X]CBusinessProc::RemoveFile, DeleteDataToDB Failed", LogPtr(this));
    }
    return TRUE;
}

BOOL CBusinessProc::GenerateUri(char* pUrl, DWORD dwUrlBufferLen, std::string_view fileName) const
{
    if (!pUrl || dwUrlBufferLen < NET_QUARN_SS_URI_LEN || fileName.size() > kMaxNameLen) {
        return Fail(
            kErrParameter,
            "[0x%X]CBusinessProc::GenerateUri, Invalid Param, pUrl[0x%X], dwUrlBufferLen[%d], pFilename[0x%X], dwFilenameLen[%d]",
            LogPtr(this), LogPtr(pUrl), dwUrlBufferLen, LogPtr(fileName.data()), static_cast<int>(fileName.size()));
    }
    const std::optional<TokenText> token = GenerateToken();
    return token && CopyText(pUrl, dwUrlBufferLen, UriText(View(*token), fileName));
}

}  // namespace NETQuarn
