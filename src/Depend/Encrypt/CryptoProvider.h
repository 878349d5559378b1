#pragma once

#include "quarn/types.h"

namespace Ostrel {

// Part of the exported classes; the library itself creates none.
class QUARN_API CCryptoProvider {
public:
    virtual ~CCryptoProvider();
};

}  // namespace Ostrel
