#pragma once

#include <cstddef>

#include "quarn/types.h"

namespace Ostrel {

// Exported for hosts that link against the core's classes. The library itself never makes one: each of its loaders
// keeps a table of its own.
class QUARN_API CDependLibLoader {
public:
    ~CDependLibLoader();

private:
    static constexpr size_t kBlockSize = 4176;

    BYTE m_byBlocks[2][kBlockSize] = {};
};

}  // namespace Ostrel
