#pragma once

#include <exception>
#include <memory>

#include "src/Base/Utils/Logging.h"

namespace Ostrel {

// Makes a class's private part in a pool, for a constructor that must not throw. Null when there is no memory, or, with
// the log line and last error 41, when the part's own constructor throws.
template <typename Part>
std::unique_ptr<Part> NewPrivatePart(int iPoolIndex, const char* pExceptionLine)
{
    try {
        return std::unique_ptr<Part>(new (iPoolIndex) Part);
    } catch (const std::exception&) {
        Fail(kErrResource, "%s", pExceptionLine);
        return nullptr;
    }
}

}  // namespace Ostrel
