#pragma once

#include "quarn/types.h"

namespace Ostrel {

class CXmlBasePrivate;

// Reads an XML text by moving a cursor over its elements. A move that fails leaves the cursor where it was, except for
// OutOfElem. Not thread-safe. One that is made while the core runs must go before the core stops.
class QUARN_API CXmlBase {
public:
    CXmlBase();
    CXmlBase(const CXmlBase&) = delete;
    CXmlBase& operator=(const CXmlBase&) = delete;
    virtual ~CXmlBase();

    // Replaces the document and puts the cursor on its first element. Null for an empty or malformed text.
    const char* Parse(const char* pText);

    // Searches the current element and the siblings after it, never those before: look children up in document order.
    // Without a cursor the search starts at the document's first element.
    bool FindElem(const char* pName);

    bool IntoElem();
    bool NextSibling();

    // From the root this fails and leaves no cursor.
    bool OutOfElem();

    // The current element's text, valid until the next Parse: "" when it has none, null without a cursor.
    const char* GetData() const;

private:
    bool HasCursor() const;

    CXmlBasePrivate* m_pPrivate = nullptr;
};

}  // namespace Ostrel
