#include "src/Base/Utils/CycleBuffer.h"

namespace Ostrel {

CCycleBuffer::~CCycleBuffer() = default;

}  // namespace Ostrel
