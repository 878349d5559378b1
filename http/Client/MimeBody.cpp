/*
 * Makes a multipart/form-data body out of parts in memory and on disk, in pieces of at most 512000
 * bytes. Set copies the texts and fixes the lengths, CalcMimeBodyLen gives the size to announce,
 * and GetNextMimeData is then called until it returns kLastPiece; Rewind prepares the next
 * sending. The cursor, the begun flag and the count of bytes taken keep the place between calls.
 * CalcMimeBodyLen has to add up exactly what GetNextMimeData makes, so the two must be changed
 * together.
 */
#include "http/Client/MimeBody.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "http/HttpText.h"
#include "runtime/Base.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxPieceLen = 512000;

std::string MakeBoundary()
{
    ZRT_UUID_T uuid;
    if (ZRT_UuidCreate(&uuid) != 0) {
        // Without a UUID every byte is 1, and the boundary is the fixed text
        // 01010101-0101-0101-0101-010101010101.
        std::memset(&uuid, 1, sizeof(uuid));
    }
    const uint8_t* pTail = uuid.byData4;
    return Format("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", uuid.dwData1, uuid.wData2, uuid.wData3, pTail[0],
                  pTail[1], pTail[2], pTail[3], pTail[4], pTail[5], pTail[6], pTail[7]);
}

std::string_view GetFileNameFromPath(std::string_view path)
{
    // Without a separator the search gives npos, and adding 1 wraps it to 0, so the whole path is
    // the name.
    return path.substr(path.find_last_of("\\/") + 1);
}

// -1 with error 35, also for a file of 2 GiB or more.
int GetMimeFileLength(const COwnedFile& file)
{
    ZRT_FINFO_T info = {};
    if (!file || ZRT_FileStat(file.Get(), &info) != 0 || info.u64Size > INT_MAX) {
        return FailHandle(kErrFileOpen);
    }
    return static_cast<int>(info.u64Size);
}

COwnedFile OpenForReading(const std::string& path)
{
    return COwnedFile(ZRT_OpenFile(path.c_str(), ZRT_FILE_READ));
}

}  // namespace

BOOL CMimeBody::Set(NET_PELLAM_MIME_UNIT* pUnits, size_t count)
{
    Clear();
    // Clears the parts on every way out but the last, so a failure halfway through leaves no
    // partial list behind.
    CScopeExit undo([this] { Clear(); });
    try {
        m_boundary = MakeBoundary();
        if (!TakeParts(pUnits, count)) {
            return FALSE;
        }
    } catch (const std::bad_alloc&) {
        return Fail(
            kErrResource,
            "[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_MIME_BODY, New m_pMimeUnitListFailed, byNumOfMultiPart[%d]",
            m_owner.GetIndex(), static_cast<int>(count));
    }

    // The sum has 64 bits, so that several large parts cannot wrap round and slip under the limit.
    const uint64_t total = CalcMimeBodyLen();
    if (total > INT_MAX) {
        return Fail(kErrFileOpen, "[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_MIME_BODY, Body too long",
                    m_owner.GetIndex());
    }
    // No piece is longer than this, so GetNextMimeData fills the buffer without growing it, and a
    // lack of memory for it shows here, before anything is sent.
    const size_t pieceLen = std::min<size_t>(total, kMaxPieceLen);
    try {
        m_piece.reserve(pieceLen);
    } catch (const std::bad_alloc&) {
        return Fail(
            kErrResource,
            "[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_MIME_BODY new m_pReqBody Failed, m_dwReqBodyBufLen[%d]",
            m_owner.GetIndex(), static_cast<int>(pieceLen));
    }
    undo.Dismiss();
    return TRUE;
}

BOOL CMimeBody::TakeParts(NET_PELLAM_MIME_UNIT* pUnits, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        NET_PELLAM_MIME_UNIT& unit = pUnits[i];
        const std::string path(FieldText(unit.szFilePath));
        Part part = {std::string(FieldText(unit.szContentType)),
                     std::string(FieldText(unit.szName)),
                     path,
                     std::string(GetFileNameFromPath(path)),
                     unit.dwContentLen,
                     unit.pContent,
                     unit.byFromFile == 1};
        // These three texts go into the part's head, where a line break would end a header early.
        // The path is not sent, so only its file name is checked.
        if (HasControlBytes(part.contentType + part.name + part.fileName)) {
            return Fail(kErrParameter,
                        "[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_MIME_BODY, Control character, i[%d]",
                        m_owner.GetIndex(), static_cast<int>(i));
        }
        if (part.bFromFile) {
            const int iLength = GetMimeFileLength(OpenForReading(path));
            if (iLength < 0) {
                LogError("[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_MIME_BODY GetMimeFileLength Failed, i[%d]",
                         m_owner.GetIndex(), static_cast<int>(i));
                return FALSE;
            }
            unit.dwContentLen = part.dwLength = iLength;
        }
        m_parts.push_back(std::move(part));
    }
    return TRUE;
}

void CMimeBody::Clear()
{
    Rewind();
    m_parts.clear();
    m_boundary.clear();
}

std::string CMimeBody::ContentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

std::string CMimeBody::PartHead(const Part& part) const
{
    std::string head =
        Format("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\nContent-Type: %s\r\n",
               m_boundary.c_str(), part.name.c_str(), part.fileName.c_str(), part.contentType.c_str());
    if (!m_bWithoutContentLength) {
        head += Format("Content-Length: %u\r\n", part.dwLength);
    }
    return head.append(UTILS_CRLF);
}

std::string CMimeBody::ClosingDelimiter() const
{
    return "--" + m_boundary + "--\r\n";
}

// Uses the current choice about part lengths, so a result from before OmitPartLengths no longer
// fits. The closing delimiter counts 42 bytes with a boundary of 36.
uint64_t CMimeBody::CalcMimeBodyLen() const
{
    uint64_t total = ClosingDelimiter().size();
    for (const Part& part : m_parts) {
        total += PartHead(part).size() + part.dwLength + UTILS_CRLF.size();
    }
    return total;
}

void CMimeBody::Rewind()
{
    m_cursor = 0;
    m_bBegun = false;
    m_file.Reset();
}

CMimeBody::Result CMimeBody::GetNextMimeData()
{
    m_piece.clear();
    // The cursor stays here, so further calls give the closing delimiter again until Rewind.
    if (m_cursor == m_parts.size()) {
        m_piece += ClosingDelimiter();
        return kLastPiece;
    }
    const Part& part = m_parts[m_cursor];
    if (!m_bBegun && !BeginPart(part)) {
        return kFailed;
    }
    // Two bytes are kept free for the CR LF that ends a part. With a head of 200 bytes and 1000000
    // bytes of content, the first piece takes 511798 bytes of content and the second the other
    // 488202 and the CR LF. An empty part is done in one piece.
    const size_t room = kMaxPieceLen - m_piece.size() - UTILS_CRLF.size();
    if (!AppendContent(part, static_cast<DWORD>(std::min<size_t>(room, part.dwLength - m_dwTaken)))) {
        return kFailed;
    }
    if (m_dwTaken == part.dwLength) {
        m_piece += UTILS_CRLF;
        m_file.Reset();
        m_bBegun = false;
        ++m_cursor;
    }
    return kPiece;
}

BOOL CMimeBody::BeginPart(const Part& part)
{
    // Files are opened one at a time, when their turn comes. A part in memory needs a pointer even
    // if its length is 0.
    if (part.bFromFile) {
        m_file = OpenForReading(part.path);
        if (!m_file) {
            return Fail(kErrFileOpen, "[%d]CHttpClientSession::GetNextMimeData, ZRT_OpenFile Failed, syserror[%d]",
                        m_owner.GetIndex(), ZRT_GetSystemLastError());
        }
        // The body's length was worked out from the size found by Set, so a file that has grown or
        // shrunk since would no longer match it. The -1 of a failed query differs from every
        // stored file length and ends here too.
        if (const int iLength = GetMimeFileLength(m_file); iLength != static_cast<int>(part.dwLength)) {
            return Fail(kErrFileOpen, "[%d]CHttpClientSession::GetNextMimeData, File size[%d] != dwContentLen[%d]",
                        m_owner.GetIndex(), iLength, part.dwLength);
        }
    } else if (!part.pContent) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::GetNextMimeData, NULL == pMimeUintInfo->pContent",
                    m_owner.GetIndex());
    }
    m_piece += PartHead(part);
    m_bBegun = true;
    m_dwTaken = 0;
    return TRUE;
}

BOOL CMimeBody::AppendContent(const Part& part, DWORD dwCount)
{
    if (!part.bFromFile) {
        m_piece += AsBytes(part.pContent + m_dwTaken, dwCount);
    } else if (dwCount > 0) {
        const size_t held = m_piece.size();
        m_piece.resize(held + dwCount);
        uint32_t dwRead = 0;
        // A short read is a failure as well, since the part would miss bytes that its length has
        // promised. The piece then holds unusable bytes and the place is in mid-part, so a new
        // sending has to begin with Rewind.
        if (ZRT_ReadFile(m_file.Get(), &m_piece[held], dwCount, &dwRead) != 0 || dwRead != dwCount) {
            return Fail(kErrFileOpen, "[%d]CHttpClientSession::GetNextMimeData, ZRT_ReadFile Failed, syserror[%d]",
                        m_owner.GetIndex(), ZRT_GetSystemLastError());
        }
    }
    m_dwTaken += dwCount;
    return TRUE;
}

}  // namespace Pellam
