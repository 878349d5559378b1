#pragma once

#include "src/Module/Client/SSClientBase.h"

namespace NETQuarn {

// Posts a buffer, or up to ten files, as one form. The dialect gives no URL, so the host's buffer stays as it is.
class CSSClientTomcat : public CSSClientBase {
public:
    CSSClientTomcat();

    // Adds a file to those that every later upload sends.
    BOOL SetFilePath(const char* pPath) override;

    BOOL DoUpload(char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen) override;
    BOOL DoUploadFile(char* pUrl, DWORD dwUrlLen) override;

private:
    BOOL Post(FormParts parts, const char* pLogRefused);

    DWORD m_dwFileCount = 0;
};

}  // namespace NETQuarn
