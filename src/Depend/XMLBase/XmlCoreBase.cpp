#include "src/Depend/XMLBase/XmlCoreBase.h"

#include <cstring>
#include <new>

#include <tinyxml.h>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ObjectBase.h"

namespace Ostrel {

class CXmlBasePrivate : public CObjectBasePrivate {
public:
    bool MoveTo(const TiXmlElement* pElement)
    {
        if (pElement) {
            m_pCursor = pElement;
        }
        return pElement != nullptr;
    }

    TiXmlDocument m_document;
    const TiXmlElement* m_pCursor = nullptr;
};
static_assert(sizeof(CXmlBasePrivate) <= CCoreGlobalCtrlBase::kXmlChunkSize);

CXmlBase::CXmlBase()
{
    try {
        m_pPrivate = new (GetCoreGlobalCtrl()->GetXmlPoolIndex()) CXmlBasePrivate;
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "new CXmlBasePrivate exception!! m_pPrivate[0x%X]", LogPtr(m_pPrivate));
    }
}

CXmlBase::~CXmlBase()
{
    delete m_pPrivate;
}

const char* CXmlBase::Parse(const char* pText)
{
    if (!m_pPrivate) {
        return nullptr;
    }
    TiXmlDocument& document = m_pPrivate->m_document;
    m_pPrivate->m_pCursor = nullptr;
    document.Clear();
    try {
        document.Parse(pText);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // TinyXML's own result is null also for a sound document that ends with the text.
    return !document.Error() && m_pPrivate->MoveTo(document.FirstChildElement()) ? pText : nullptr;
}

bool CXmlBase::FindElem(const char* pName)
{
    if (!m_pPrivate || !pName) {
        return false;
    }
    const TiXmlElement* pCursor = m_pPrivate->m_pCursor;
    if (!pCursor) {
        return m_pPrivate->MoveTo(m_pPrivate->m_document.FirstChildElement(pName));
    }
    return std::strcmp(pCursor->Value(), pName) == 0 || m_pPrivate->MoveTo(pCursor->NextSiblingElement(pName));
}

bool CXmlBase::IntoElem()
{
    return HasCursor() && m_pPrivate->MoveTo(m_pPrivate->m_pCursor->FirstChildElement());
}

bool CXmlBase::NextSibling()
{
    return HasCursor() && m_pPrivate->MoveTo(m_pPrivate->m_pCursor->NextSiblingElement());
}

bool CXmlBase::OutOfElem()
{
    if (HasCursor()) {
        m_pPrivate->m_pCursor = m_pPrivate->m_pCursor->Parent()->ToElement();
    }
    return HasCursor();
}

const char* CXmlBase::GetData() const
{
    if (!HasCursor()) {
        return nullptr;
    }
    const char* pText = m_pPrivate->m_pCursor->GetText();
    return pText ? pText : "";
}

bool CXmlBase::HasCursor() const
{
    return m_pPrivate && m_pPrivate->m_pCursor;
}

}  // namespace Ostrel
