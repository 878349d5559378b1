#include "http/Http2/HTTP2DataFormat.h"

#include "http/Http2/Hpack.h"
#include "http/HttpStatus.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr DWORD kProtocolHttp2 = 1;

// The first of two static entries with one name is the one that literals are coded with.
std::optional<std::string> GetPseudoField(DWORD dwIndex, DWORD dwOtherIndex, std::string_view block)
{
    auto value = GetH2ValueByIndex(dwIndex, block);
    return value ? value : GetH2ValueByIndex(dwOtherIndex, block);
}

BOOL GetPath(std::string_view block, char (&szUrl)[MAX_UTILS_HTTP_URL])
{
    const auto path = GetPseudoField(kH2IndexPathRoot, kH2IndexPathIndexHtml, block);
    return path && path->size() < sizeof(szUrl) && CopyText(szUrl, *path);
}

BYTE GetMethod(std::string_view block)
{
    const std::string name = GetPseudoField(kH2IndexMethodGet, kH2IndexMethodPost, block).value_or("");
    for (BYTE byMethod = 0; byMethod < std::size(kHttpMethodNames); ++byMethod) {
        if (EqualsNoCase(name, kHttpMethodNames[byMethod])) {
            return byMethod;
        }
    }
    return ENUM_HTTP_METHOD_GET;
}

DWORD BadDataUnlessOutOfMemory()
{
    return CoreBase_GetLastError() == kErrResource ? kErrResource : kErrBadData;
}

}  // namespace

BOOL CHTTP2DataFormat::WriteData(std::string_view bytes, DWORD dwStatus)
{
    if (dwStatus != kErrNone) {
        LogError("[0x%X]CHTTP2DataFormat::WriteData, dwStatus[%d] != NET_VELK_NOERROR", LogPtr(this), dwStatus);
        return FALSE;
    }
    if (m_preface != UTILS_HTTP_VERTWO_SM && !ReadPreface(bytes)) {
        return FALSE;
    }
    return WriteDataPrivate(bytes);
}

BOOL CHTTP2DataFormat::ReadPreface(std::string_view& bytes)
{
    const std::string_view taken = bytes.substr(0, UTILS_HTTP_VERTWO_SM.size() - m_preface.size());
    m_preface.append(taken);
    bytes.remove_prefix(taken.size());
    if (m_preface == UTILS_HTTP_VERTWO_SM) {
        m_fnCB({kPrefaceArrived}, m_pUser);
        return TRUE;
    }
    return bytes.empty() || Fail(kErrBadData, "[0x%X]CHTTP2DataFormat::WriteData, Invalid dwSMLen[%d]", LogPtr(this),
                                 static_cast<int>(m_preface.size()));
}

BOOL CHTTP2DataFormat::WriteDataPrivate(std::string_view bytes)
{
    CH2FrameReader::Result result;
    while ((result = m_reader.Read(bytes)) == CH2FrameReader::Result::Frame) {
        if (!ParseH2Head(m_reader.Frame())) {
            return FALSE;
        }
        if (!ParseH2Body(m_reader.Frame())) {
            LogError(
                "[0x%X]CHTTP2DataFormat::WriteDataPrivate, ParseH2Body Failed, m_dwBodyLen[%d], m_dwRecvBodyLen[%d]",
                LogPtr(this), m_reader.AnnouncedLen(), m_reader.AnnouncedLen());
            return FALSE;
        }
    }
    if (result == CH2FrameReader::Result::TooLong) {
        return Fail(kErrBadData, "[0x%X]CHTTP2DataFormat::ParseH2Head, Invalid m_dwBodyLen[%d]", LogPtr(this),
                    m_reader.AnnouncedLen());
    }
    return TRUE;
}

// Opens the stream that the frame begins, if it does.
BOOL CHTTP2DataFormat::ParseH2Head(const H2_FRAME& frame)
{
    if (frame.byType != UTILS_HTTP_FRAME_TYPE_HEADERS || frame.dwStreamID <= m_dwLastStreamID) {
        return TRUE;
    }
    m_dwLastStreamID = frame.dwStreamID;
    if (!m_received.SetCanWrite(frame.dwStreamID, kMaxBodyLen) || !m_replies.SetCanWrite(frame.dwStreamID)) {
        return Fail(kErrBadData,
                    "[0x%X]CHTTP2DataFormat::ParseH2Head, SetCanWrite Failed, m_dwBodyLen[%d], m_dwLastStreamID[%d]",
                    LogPtr(this), m_reader.AnnouncedLen(), frame.dwStreamID);
    }
    return TRUE;
}

BOOL CHTTP2DataFormat::ParseH2Body(const H2_FRAME& frame)
{
    if (!frame.CarriesStreamData()) {
        ProcessRecvStream(frame);
        return TRUE;
    }
    const auto content = GetH2FrameContent(frame);
    if (!content) {
        const BYTE byPadLen = frame.HasFlag(kH2FlagPadded) && !frame.payload.empty() ? frame.payload[0] : 0;
        return Fail(kErrBadData, "[0x%X]CHTTP2DataFormat::ParseH2Body, byPadLen[%d] >= m_dwBodyLen[%d]", LogPtr(this),
                    byPadLen, m_reader.AnnouncedLen());
    }
    const bool bWasComplete = m_received.GetState(frame.dwStreamID) == CRWContainer::State::Ready;
    if (!PushToRecvContainer(frame, *content)) {
        const DWORD dwError = BadDataUnlessOutOfMemory();
        if (frame.payload.empty()) {
            return Fail(dwError,
                        "[0x%X]CHTTP2DataFormat::ParseH2Head, PushToRecvContainer Failed, type[%d], StreamID[%d]",
                        LogPtr(this), frame.byType, frame.dwStreamID);
        }
        return Fail(dwError, "[0x%X]CHTTP2DataFormat::ParseH2Body, push Failed, StreamID[%d]", LogPtr(this),
                    frame.dwStreamID);
    }
    if (frame.HasFlag(kH2FlagEndStream) && !bWasComplete) {
        ProcessRecvStream(frame);
    }
    return TRUE;
}

BOOL CHTTP2DataFormat::PushToRecvContainer(const H2_FRAME& frame, std::string_view content)
{
    std::optional<std::string> head = std::string();
    if (frame.byType == UTILS_HTTP_FRAME_TYPE_HEADERS) {
        // Without the rest of a block the table would silently part from the peer's.
        if (!frame.HasFlag(kH2FlagEndHeaders)) {
            return Fail(kErrBadData);
        }
        head = UpdateH2DynamicTable(content, m_decoderTable);
        content = {};
    }
    if (!head || !m_received.Push(frame.dwStreamID, *head, content, frame.HasFlag(kH2FlagEndStream))) {
        LogError("[0x%X]CHTTP2DataFormat::PushToRecvContainer, push Failed, dwStreamID[%d]", LogPtr(this),
                 frame.dwStreamID);
        return FALSE;
    }
    return TRUE;
}

void CHTTP2DataFormat::ProcessRecvStream(const H2_FRAME& frame)
{
    if (frame.byType == UTILS_HTTP_FRAME_TYPE_RST_STREAM) {
        ClearStream(frame.dwStreamID);
    }
    const bool bEmptyAck = !frame.CarriesStreamData() && frame.payload.empty() && frame.HasFlag(kH2FlagAck);
    // An unknown type is ignored by its receiver, and must not pass for the preface.
    if (!bEmptyAck && frame.byType != kPrefaceArrived) {
        m_fnCB(frame, m_pUser);
    }
}

BOOL CHTTP2DataFormat::GetGeneralInfo(DWORD dwStreamID, NET_PELLAM_HTTP_GENERAL_REQ* pStru) const
{
    if (dwStreamID == 0 || !pStru) {
        return Fail(kErrParameter, "[0x%X]CHTTP2DataFormat::GetGeneralInfo, Invalid Param, dwStreamID[%d], pStru[0x%X]",
                    LogPtr(this), dwStreamID, LogPtr(pStru));
    }
    const auto block = m_received.PeekHead(dwStreamID);
    if (!block) {
        return Fail(kErrParameter, "[0x%X]CHTTP2DataFormat::GetGeneralInfo, pull Failed, dwStreamID[%d]", LogPtr(this),
                    dwStreamID);
    }
    if (!GetPath(*block, pStru->szURL)) {
        LogError("[0x%X]CHTTP2DataFormat::GetGeneralInfo, GetUrl Failed, dwStreamID[%d]", LogPtr(this), dwStreamID);
    }
    pStru->byMethod = GetMethod(*block);
    return TRUE;
}

BOOL CHTTP2DataFormat::GetValueByContentName(DWORD dwStreamID, std::string_view name, char* pValue, DWORD dwInLen) const
{
    const auto block = m_received.PeekHead(dwStreamID);
    if (!block) {
        return Fail(kErrParameter,
                    "[0x%X]CHTTP2DataFormat::GetValueByContentName, pull Failed, dwStreamID[%d], dwInLen[%d]",
                    LogPtr(this), dwStreamID, dwInLen);
    }
    const auto value = GetH2ValueByName(name, *block);
    if (!value) {
        return Fail(kErrParameter,
                    "[0x%X]CHTTP2DataFormat::GetValueByContentName, GetValueByName Failed, dwStreamID[%d], dwInLen[%d]",
                    LogPtr(this), dwStreamID, dwInLen);
    }
    return value->size() < dwInLen ? CopyText(pValue, dwInLen, *value) : Fail(kErrBufferTooSmall);
}

BOOL CHTTP2DataFormat::SetHttpParam(DWORD dwStreamID, const HTTP_REPLY_PARAM& param)
{
    if (param.dwCmdType == ENUM_HTTP_SERVER_PROTOCOL && param.Number() == kProtocolHttp2) {
        return TRUE;
    }
    if (param.dwCmdType == ENUM_HTTP_SERVER_STATUS && GetHttpStatusString(param.Number().value_or(0))) {
        return PackStatus(dwStreamID, *param.Number()) ||
               Fail(kErrParameter,
                    "[0x%X]CHTTP2DataFormat::SetHttpParam, PackStatus Failed, dwValueLen[%d], dwStreamID[%d]",
                    LogPtr(this), param.dwValueLen, dwStreamID);
    }
    if (param.dwCmdType == ENUM_HTTP_SERVER_CONTENT) {
        return PushBody(dwStreamID, param.Bytes());
    }
    if (param.dwCmdType == ENUM_HTTP_SERVER_ANY_REPLY && !param.Name().empty() && !param.Bytes().empty()) {
        return PushToSendContainer(dwStreamID, param.Name(), param.Text()) ||
               Fail(kErrParameter,
                    "[0x%X]CHTTP2DataFormat::SetHttpParam, PushToSendContainer Failed, dwValueLen[%d], dwStreamID[%d]",
                    LogPtr(this), param.dwValueLen, dwStreamID);
    }
    return Fail(kErrParameter);
}

BOOL CHTTP2DataFormat::PackStatus(DWORD dwStreamID, DWORD dwStatus)
{
    const std::lock_guard lock(m_statusLock);
    if (m_replies.GetState(dwStreamID) != CRWContainer::State::Open) {
        LogError("[0x%X]CHTTP2DataFormat::PackStatus, PushToSendContainerByLock Failed, dwStreamID[%d]", LogPtr(this),
                 dwStreamID);
        return FALSE;
    }
    m_statuses[dwStreamID] = dwStatus;
    return TRUE;
}

BOOL CHTTP2DataFormat::PushToSendContainer(DWORD dwStreamID, std::string_view name, std::string_view value)
{
    if (name.size() + value.size() > kH2MaxPayloadLen) {
        LogError("[0x%X]CHTTP2DataFormat::PushToSendContainer, EncodeHPACKLen Failed, dwStreamID[%d]", LogPtr(this),
                 dwStreamID);
        return FALSE;
    }
    if (!m_replies.Push(dwStreamID, EncodeH2Field(name, value, m_encoderTable), {}, false)) {
        LogError("[0x%X]CHTTP2DataFormat::PushToSendContainer, PushToSendContainerByLock Failed, dwStreamID[%d]",
                 LogPtr(this), dwStreamID);
        return FALSE;
    }
    return TRUE;
}

BOOL CHTTP2DataFormat::PushBody(DWORD dwStreamID, std::string_view body)
{
    if (m_replies.Push(dwStreamID, {}, body, false)) {
        return TRUE;
    }
    const int iValueLen = static_cast<int>(body.size());
    if (CoreBase_GetLastError() == kErrResource) {
        return Fail(kErrResource,
                    "[0x%X]CHTTP2DataFormat::SetHttpParam, new pBodyBuff Failed, dwValueLen[%d], syserror[%d]",
                    LogPtr(this), iValueLen, CoreBase_GetSysLastError());
    }
    return Fail(
        kErrParameter,
        "[0x%X]CHTTP2DataFormat::SetHttpParam, PushToSendContainerByLock Failed, dwValueLen[%d], dwStreamID[%d]",
        LogPtr(this), iValueLen, dwStreamID);
}

std::optional<CH2BuffStorage> CHTTP2DataFormat::PullReply(DWORD dwStreamID)
{
    const std::lock_guard lock(m_statusLock);
    m_replies.Push(dwStreamID, {}, {}, true);
    auto filled = m_replies.Pull(dwStreamID);
    if (!filled) {
        Fail(kErrWrongState);
        return std::nullopt;
    }
    const auto status = m_statuses.extract(dwStreamID);
    CH2BuffStorage reply;
    if (!reply.GetHeadBuff(EncodeH2PseudoField(":status", std::to_string(status ? status.mapped() : kHttpStatusOk))) ||
        !reply.GetHeadBuff(filled->Head())) {
        return std::nullopt;
    }
    reply.Body().swap(filled->Body());
    return reply;
}

void CHTTP2DataFormat::ClearStream(DWORD dwStreamID)
{
    const std::lock_guard lock(m_statusLock);
    m_statuses.erase(dwStreamID);
    m_received.EraseByStreamID(dwStreamID);
    m_replies.EraseByStreamID(dwStreamID);
}

}  // namespace Pellam
