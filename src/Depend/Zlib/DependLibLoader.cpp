#include "src/Depend/Zlib/DependLibLoader.h"

#include <cstring>

namespace Ostrel {

CDependLibLoader::~CDependLibLoader()
{
    std::memset(m_byBlocks[0], 0, kBlockSize);
}

}  // namespace Ostrel
