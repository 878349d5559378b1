#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quarn/qss.h"
#include "src/Module/Business/SaveTexts.h"
#include "src/Module/SSListen/StorageCalls.h"

namespace NETQuarn {

// Beside the NET_QUARN_SS_URI_ forms, for uploads only: "/<serial ID>_<token>?range=...".
constexpr DWORD kUriCentral = 7;

// Turns an upload into a stored object with a URI, and a URI back into the object. The host is asked first; the URI
// database serves the objects for which the host named a local file. One lives for one request.
class CBusinessProc {
public:
    // The storage type is the form of the URIs that this object makes.
    CBusinessProc(int iListenHandle, DWORD dwStorageType)
        : m_iListenHandle(iListenHandle), m_dwStorageType(dwStorageType)
    {}

    // Gives the URI for the device, once the object is stored and recorded.
    std::optional<std::string> SaveFile(std::string_view fileName, std::string_view data, BOOL bIsToken,
                                        NET_QUARN_SS_STORAGE_INFO& info) const;

    // The first urlLen characters of the request target are the object's URI; the host is given all of it. The last
    // error is 8101 when nobody knows the object.
    std::optional<FileContent> GetFile(std::string_view url, size_t urlLen, NET_QUARN_SS_STORAGE_INFO& info) const;
    BOOL RemoveFile(std::string_view url, size_t urlLen, NET_QUARN_SS_STORAGE_INFO& info) const;

    // A fresh URI, with nothing stored. The buffer needs NET_QUARN_SS_URI_LEN bytes.
    BOOL GenerateUri(char* pUrl, DWORD dwUrlBufferLen, std::string_view fileName) const;

private:
    // The URI text of the storage type, in the pieces that it is joined from.
    UriPieces PlainUriPieces(std::string_view token, std::string_view cleanName) const;
    std::string UriText(std::string_view token, std::string_view fileName) const;
    // The URI is the one given back, in form encoding or not.
    BOOL RecordFile(std::string_view storedPath, std::string_view uri, bool bEncoded, BOOL bIsToken) const;

    // The name under which the host is asked to read.
    std::string_view DecodeUri(std::string_view url) const;
    std::optional<FileContent> ReadLocalFile(const std::string& path) const;

    const int m_iListenHandle;
    const DWORD m_dwStorageType;
};

}  // namespace NETQuarn
