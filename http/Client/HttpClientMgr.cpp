#include "http/Client/HttpClientMgr.h"

#include <new>

#include "http/Client/HttpClientSession.h"
#include "src/Base/Utils/Logging.h"

using namespace Ostrel;

namespace Pellam {

CMemberBase* CHttpClientMgr::NewMemoryObject(void*)
{
    try {
        return new CHttpClientSession;
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CHttpClientMgr::NewMemoryObject, new CHttpClientSession Exception!!");
        return nullptr;
    }
}

}  // namespace Pellam
