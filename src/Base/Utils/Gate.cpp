#include "src/Base/Utils/Gate.h"

#include "runtime/Thread.h"

namespace Ostrel {

// Polling spares Leave a wake-up call, which could touch a gate that its owner has destroyed by then.
void CGate::CloseAndDrain()
{
    Close();
    while ((m_state & ~kClosed) != 0) {
        ZRT_Sleep(1);
    }
}

}  // namespace Ostrel
