#pragma once

#include <string_view>

#include "src/Base/Transmit/Secure/SecureTypes.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {

// What a listener received from one peer.
struct SECURE_PEER_MSG {
    DWORD dwMsgType;    // ENUM_R_LINK_STATUS_
    int iAcceptHandle;  // the reliable session; the endpoint for a secure datagram; else -1
    KRUDP_SOCK_ADDR struAddr;
    BYTE bWithoutKRUDP;  // it came as a plain datagram
    BYTE* pData;
    DWORD dwDataLen;
    DWORD dwSequence;  // of the command that the data begin with, for the log

    std::string_view Data() const { return AsBytes(pData, dwDataLen); }

    SECURE_RECV_DATA MakeHostRecord() const
    {
        SECURE_RECV_DATA record{};
        record.pData = pData;
        record.dwDataLen = dwDataLen;
        CopyText(record.szIP, FieldText(struAddr.szIP));
        record.wPort = struAddr.wPort;
        return record;
    }
};

// What a session made of a message.
enum ENUM_PROCDATA_STATUS : int {
    ENUM_PROCDATA_SUCC = 0,
    ENUM_PROCDATA_DESTROY_SESSION = 1,
    ENUM_PROCDATA_PARAM_ERROR = 2,
    ENUM_PROCDATA_KEEP_LINK = 3,
};

}  // namespace Ostrel
