#include "http/Http2/H2BuffStorage.h"

#include <new>

#include "src/Base/Utils/Logging.h"

using namespace Ostrel;

namespace Pellam {

BOOL CH2BuffStorage::GetHeadBuff(std::string_view bytes)
{
    try {
        m_head.append(bytes);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource,
                    "[0x%X]CH2BuffStorage::GetHeadBuff, New pNewBuff Failed, dwTempLen[%d], dwHeadLen[%d]",
                    LogPtr(this), static_cast<int>(m_head.size() + bytes.size()), static_cast<int>(m_head.size()));
    }
}

BOOL CH2BuffStorage::GetBodyBuff(std::string_view bytes)
{
    try {
        m_body.append(bytes);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource,
                    "[0x%X]CH2BuffStorage::GetBodyBuff, New pNewBuff Failed, dwTempLen[%d], dwHeadLen[%d]",
                    LogPtr(this), static_cast<int>(m_body.size() + bytes.size()), static_cast<int>(m_body.size()));
    }
}

}  // namespace Pellam
