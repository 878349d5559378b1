#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/Client/HttpClientTypes.h"
#include "runtime/OwnedFile.h"
#include "src/Base/Utils/MemberBase.h"

namespace Pellam {

// A multipart/form-data request body, made piece by piece so that no file is ever loaded whole. Not thread-safe.
class CMimeBody {
public:
    enum Result { kFailed = 0, kPiece = 1, kLastPiece = 2 };

    explicit CMimeBody(const Ostrel::CMemberBase& owner) : m_owner(owner) {}

    // Replaces the parts, under a new boundary, and writes each file's size into its record. After a failure there are
    // none: 17 control bytes in a text, 35 a file cannot be read or the body would pass 2 GiB, 41.
    BOOL Set(NET_PELLAM_MIME_UNIT* pUnits, size_t count);
    void Clear();
    bool IsSet() const { return !m_parts.empty(); }

    void OmitPartLengths() { m_bWithoutContentLength = true; }

    std::string ContentType() const;
    uint64_t CalcMimeBodyLen() const;

    // Goes back to the first piece, and closes the file that was being read.
    void Rewind();

    // Errors: 17 a part in memory has no content, 35 a file cannot be read or has changed its size.
    Result GetNextMimeData();

    // What GetNextMimeData made, never empty. Valid until the next call.
    std::string_view Piece() const { return m_piece; }

private:
    struct Part {
        std::string contentType;
        std::string name;
        std::string path;
        std::string fileName;
        DWORD dwLength;
        const BYTE* pContent;
        bool bFromFile;
    };

    BOOL TakeParts(NET_PELLAM_MIME_UNIT* pUnits, size_t count);
    std::string PartHead(const Part& part) const;
    std::string ClosingDelimiter() const;
    BOOL BeginPart(const Part& part);
    BOOL AppendContent(const Part& part, DWORD dwCount);

    const Ostrel::CMemberBase& m_owner;
    std::string m_boundary;
    std::vector<Part> m_parts;
    bool m_bWithoutContentLength = false;

    size_t m_cursor = 0;  // the first part that is not yet through
    bool m_bBegun = false;
    DWORD m_dwTaken = 0;
    COwnedFile m_file;
    std::string m_piece;
};

}  // namespace Pellam
