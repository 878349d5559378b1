#pragma once

#include "src/Module/Client/SSClientBase.h"

namespace NETQuarn {

// Posts one object after a line that names it. The body is put together in memory, also for a file.
class CSSClientPXB : public CSSClientBase {
public:
    CSSClientPXB();

    // A refused value leaves the line as it was.
    BOOL SetFilenameCode(const char* pName, const char* pValue);

    BOOL DoUpload(char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen) override;
    BOOL DoUploadFile(char* pUrl, DWORD dwUrlLen) override;

private:
    struct ResultLog;

    BOOL Post(std::string_view body, char* pUrl, DWORD dwUrlLen, const ResultLog& log);

    std::string m_filenameCode = "filename=undefined&code=\r\n";
};

}  // namespace NETQuarn
