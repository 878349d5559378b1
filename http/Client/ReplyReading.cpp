#include "http/Client/ReplyReading.h"

#include <algorithm>
#include <charconv>

#include "http/HttpText.h"

using namespace Ostrel;

namespace Pellam {
namespace {

// A string zeroes what it grows by, so the room that one read is offered stays near what it can get.
constexpr size_t kMaxReadLen = 0x10000;

}  // namespace

BOOL AppendFromLink(CLinkBase* pLink, std::string& bytes, size_t most, DWORD dwTimeOut)
{
    const size_t held = bytes.size();
    const auto dwRoom = static_cast<DWORD>(std::min(most, kMaxReadLen));
    bytes.resize(held + dwRoom);

    const LINK_RECV_PARAM param = {TRUE, 0, dwTimeOut, {}};
    DWORD dwRead = 0;
    const BOOL bOk =
        CoreBase_RecvDataByLinkWithTimeout(pLink, reinterpret_cast<BYTE*>(&bytes[held]), dwRoom, &dwRead, &param);
    bytes.resize(held + dwRead);
    return bOk;
}

DWORD ReadStatusCode(std::string_view head)
{
    const std::string_view statusLine = head.substr(0, FindMemory(head, UTILS_CRLF));
    DWORD dwStatus = 0;
    if (const size_t space = statusLine.find(' '); space != kNotFound) {
        std::from_chars(statusLine.data() + space + 1, statusLine.data() + statusLine.size(), dwStatus);
    }
    return dwStatus;
}

}  // namespace Pellam
