#include "http/Server/HttpListenMgr.h"

#include <new>

#include "http/Server/HttpListenSession.h"
#include "src/Base/Utils/Logging.h"

using namespace Ostrel;

namespace Pellam {

CMemberBase* CHttpListenMgr::NewMemoryObject(void*)
{
    try {
        return new CHttpListenSession;
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CHttpListenMgr::NewMemoryObject, new CHttpListenSession exception!!");
        return nullptr;
    }
}

}  // namespace Pellam
