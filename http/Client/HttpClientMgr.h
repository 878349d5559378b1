#pragma once

#include "src/Base/Utils/MemberMgrBase.h"

namespace Pellam {

// The handle table of CHttpClientSession.
class CHttpClientMgr : public Ostrel::CMemberMgrBase {
public:
    static constexpr DWORD kCapacity = 6000;

    CHttpClientMgr() : CMemberMgrBase(kCapacity) {}

    Ostrel::CMemberBase* NewMemoryObject(void* pParam) override;
};

}  // namespace Pellam
