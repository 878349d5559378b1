/*
 * Sequentially consistent atomic operations on plain 32-bit values; the counters wrap around, so
 * decrementing 0 gives 0xFFFFFFFF.
 */
#include "runtime/Thread.h"

void ZRT_AtomicInc(uint32_t* pValue)
{
    __atomic_add_fetch(pValue, 1, __ATOMIC_SEQ_CST);
}

void ZRT_AtomicDec(uint32_t* pValue)
{
    __atomic_sub_fetch(pValue, 1, __ATOMIC_SEQ_CST);
}

uint32_t ZRT_AtomicExchange(uint32_t* pValue, int32_t iNew)
{
    return __atomic_exchange_n(pValue, static_cast<uint32_t>(iNew), __ATOMIC_SEQ_CST);
}
