#pragma once

#include <string>
#include <string_view>

#include "quarn/qss.h"
#include "src/Base/Utils/CoreArray.h"

// What passes between the file business and the host's storage callbacks. The texts are copies of their own because the
// callbacks take them as char*.
namespace NETQuarn {

// The stored path of an object that the host keeps, and finds again, by itself.
constexpr std::string_view kNoStoredPath = "None";

struct SaveCall {
    std::string name;
    std::string uri;
    std::string_view data;

    // The host's answers.
    std::string storedPath;
    bool bUseRetIndex = false;
    std::string retIndex;
};

// A whole object in memory.
struct FileContent {
    Ostrel::CoreArrayPtr pData;
    DWORD dwLen = 0;
};

}  // namespace NETQuarn
