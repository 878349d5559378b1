#pragma once

#include <optional>
#include <string_view>

#include "quarn/qss.h"
#include "src/Module/SSListen/StorageCalls.h"

namespace NETQuarn {

class CSSListenBase;

// The host's storage, as one listener's callbacks give access to it. Every call fails once the listener is gone.
class CStorageBase {
public:
    explicit CStorageBase(int iListenHandle) : m_iListenHandle(iListenHandle) {}

    BOOL DoSaveFile(SaveCall& call, NET_QUARN_SS_STORAGE_INFO& info) const;
    std::optional<FileContent> DoReadFile(std::string_view name, std::string_view uri,
                                          NET_QUARN_SS_STORAGE_INFO& info) const;
    BOOL DoDeleteFile(std::string_view uri, NET_QUARN_SS_STORAGE_INFO& info) const;

private:
    const CSSListenBase* GetListen(const char* pLogMissing) const;

    const int m_iListenHandle;
};

}  // namespace NETQuarn
