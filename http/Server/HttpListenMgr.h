#pragma once

#include "src/Base/Utils/MemberMgrBase.h"

namespace Pellam {

// The table of listeners. AllocIndex2 takes a NET_PELLAM_HTTP_LISTEN_PARAM_EX as its start argument.
class CHttpListenMgr : public Ostrel::CMemberMgrBase {
public:
    static constexpr DWORD kCapacity = 512;

    CHttpListenMgr() : CMemberMgrBase(kCapacity) {}

    Ostrel::CMemberBase* NewMemoryObject(void* pParam) override;
};

}  // namespace Pellam
