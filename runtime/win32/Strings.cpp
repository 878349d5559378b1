#include "runtime/Strings.h"

#include <climits>
#include <new>

#include "runtime/win32/System.h"

ZRT_CONVERT_RESULT ZRT_AnsiToUtf8Ex(std::string_view text, std::string& utf8)
try {
    if (text.empty()) {
        utf8.clear();
        return ZRT_CONVERT_RESULT::Ok;
    }
    if (text.size() > INT_MAX) {
        return ZRT_CONVERT_RESULT::ToWideFailed;
    }
    // No code page makes more UTF-16 units than it was given bytes.
    const int iLength = static_cast<int>(text.size());
    std::wstring wide(text.size(), L'\0');
    const int iWide = MultiByteToWideChar(CP_ACP, 0, text.data(), iLength, wide.data(), iLength);
    if (iWide <= 0) {
        return ZRT_CONVERT_RESULT::ToWideFailed;
    }
    const int iBytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), iWide, nullptr, 0, nullptr, nullptr);
    if (iBytes <= 0) {
        return ZRT_CONVERT_RESULT::MeasureFailed;
    }
    utf8.resize(iBytes);
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), iWide, utf8.data(), iBytes, nullptr, nullptr) != iBytes) {
        return ZRT_CONVERT_RESULT::ToUtf8Failed;
    }
    return ZRT_CONVERT_RESULT::Ok;
} catch (const std::bad_alloc&) {
    return ZRT_CONVERT_RESULT::NoMemory;
}
