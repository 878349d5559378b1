// What the core controller creates on first use, and the steps of its start and release that belong to higher layers.
// No other file of the core knows those layers.
#include <memory>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Depend/Zlib/ZlibAPI.h"

namespace Ostrel {

// A loader whose library was missing stays, and every later call tries again.
CZlibAPI* CCoreGlobalCtrlBase::GetZlibAPI()
{
    CZlibAPI* pZlib = m_zlibAPI.Get("CCoreGlobalCtrlBase::GetZlibAPI, new CZlibAPI Failed", [] {
        auto pLoader = std::make_unique<CZlibAPI>();
        if (!pLoader->LoadZlib()) {
            LogError("CCoreGlobalCtrlBase::GetZlibAPI, LoadZlib Failed");
        }
        return pLoader;
    });
    if (pZlib) {
        pZlib->LoadZlibSilently();
    }
    return pZlib;
}

}  // namespace Ostrel
