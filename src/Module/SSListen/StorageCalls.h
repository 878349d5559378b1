#pragma once

#include <string>
#include <string_view>

#include "quarn/qss.h"
#include "src/Base/Utils/CoreArray.h"

// What passes between the file business and the host's storage callbacks.
namespace NETQuarn {

// The stored path of an object that the host keeps, and finds again, by itself.
constexpr std::string_view kNoStoredPath = "None";

struct SaveCall {
    // Texts ended by a NUL, which the caller keeps for the call. Each is a copy of its own, since the callbacks take
    // them as char*.
    char* pName = nullptr;
    char* pUri = nullptr;
    std::string_view data;

    // The host's answers. A stored path comes only from the simple save callback, and an index only where the host
    // uses one.
    std::string storedPath = std::string(kNoStoredPath);
    bool bUseRetIndex = false;
    std::string retIndex;
};

// A whole object in memory.
struct FileContent {
    Ostrel::CoreArrayPtr pData;
    DWORD dwLen = 0;
};

}  // namespace NETQuarn
