/*
 * Reads a reply body on a thread of its own and passes it to the callback, as plain bytes or as
 * one record for each part of a multipart reply. Run picks the framing from the head, delivers the
 * bytes that came with it, and then reads from the link. It does not look for the body's end: it
 * goes on until an error, a stop or a run of silent time-outs.
 */
#include "http/Client/ReplyStream.h"

#include <new>

#include "http/Client/ReplyReading.h"
#include "http/HttpText.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr uint32_t kStackSize = 0x40000;
constexpr int kMaxEmptyWindows = 7;
constexpr size_t kMaxBoundaryLen = 71;
constexpr size_t kReadLen = 16384;

}  // namespace

CReplyStream::~CReplyStream()
{
    // The flag comes first, so that the read broken off by closing the link is not reported. The
    // join comes last, because the thread uses this object's members until it ends.
    m_bStop = true;
    CoreBase_CloseLink(m_source.pLink);
    m_hRecvThread.Join();
}

bool CReplyStream::Start()
{
    return m_hRecvThread.Start([this] { RecvMimeThread(); }, kStackSize);
}

void CReplyStream::RecvMimeThread()
{
    DWORD dwStatus = kErrNone;
    // An exception that left the thread's function would end the process, so a lack of memory
    // becomes a status for the callback.
    try {
        dwStatus = Run();
    } catch (const std::bad_alloc&) {
        dwStatus = kErrResource;
    }
    if (dwStatus != kErrNone) {
        CallBack(nullptr, 0, dwStatus);
    }
    CoreBase_CloseLink(m_source.pLink);
}

DWORD CReplyStream::Run()
{
    if (const DWORD dwStatus = ChooseFraming()) {
        return dwStatus;
    }
    std::string bytes = std::move(m_source.bodyStart);
    // Only time-outs in a row count, as data sets the number back to 0. With a time-out of 5000
    // ms, the stream ends after 35 seconds of silence; the seventh time-out is then the last
    // callback.
    for (int emptyWindows = 0; !m_bStop && emptyWindows < kMaxEmptyWindows;) {
        if (bytes.empty() && !AppendFromLink(m_source.pLink, bytes, kReadLen, m_source.dwRecvTimeOut)) {
            return CoreBase_GetLastError();
        }
        if (bytes.empty()) {
            CallBack(nullptr, 0, kErrRecvTimeout);
            ++emptyWindows;
            continue;
        }
        if (const DWORD dwStatus = Deliver(bytes)) {
            return dwStatus;
        }
        bytes.clear();
        emptyWindows = 0;
    }
    return kErrNone;
}

DWORD CReplyStream::ChooseFraming()
{
    const std::string_view type = FindHttpHeader(m_source.head, "Content-Type").value_or("");
    if (!StartsWith(ToLower(type), "multipart/")) {
        return kErrNone;
    }
    const std::string_view boundary = GetContentBetweenBoundary(type, "boundary=", "").value_or("");
    if (boundary.empty() || boundary.size() > kMaxBoundaryLen) {
        LogError("[%d]CHttpClientSession::RecvMimeThread, No boundary", m_source.iHandle);
        return kErrBadData;
    }
    m_parts.emplace(m_source.iHandle, boundary);
    return kErrNone;
}

DWORD CReplyStream::Deliver(std::string& bytes)
{
    if (!m_parts) {
        CallBack(bytes.data(), bytes.size(), kErrNone);
        return kErrNone;
    }
    m_parts->Append(bytes);
    NET_PELLAM_MIME_INFO info;
    CMimeStreamParser::Result result;
    // One read can complete several parts, so all of them are handed out before the next read.
    while ((result = m_parts->Next(info)) == CMimeStreamParser::Result::Part) {
        CallBack(&info, sizeof(info), kErrNone);
    }
    return result == CMimeStreamParser::Result::Failed ? CoreBase_GetLastError() : kErrNone;
}

// The read that a stop cuts short is not the stream's failure.
void CReplyStream::CallBack(void* pData, size_t size, DWORD dwStatus) const
{
    if (!m_bStop) {
        m_source.fnCB(pData, static_cast<DWORD>(size), dwStatus, m_source.pUserData);
    }
}

}  // namespace Pellam
