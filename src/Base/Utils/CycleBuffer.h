#pragma once

#include <memory>

#include "src/Base/Utils/ObjectBase.h"

namespace Ostrel {

// Part of the exported classes; the library itself creates none.
class QUARN_API CCycleBuffer : public CObjectBase {
public:
    ~CCycleBuffer() override;

private:
    std::unique_ptr<CObjectBasePrivate> m_pPrivate;
};

}  // namespace Ostrel
