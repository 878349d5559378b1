/*
 * Exports a few OpenSSL 1.0.2 start-up functions with C linkage; they share one static state, zero
 * at load, which GetOldSeriesState hands out for reading back.
 */
#include "OldSeries.h"

static OldSeriesState state;

extern "C" {

OldSeriesState* GetOldSeriesState()
{
    return &state;
}

const char* SSLeay_version(int /*kind*/)
{
    return "OpenSSL 1.0.2u  20 Dec 2019";
}

int SSL_library_init()
{
    ++state.starts;
    return 1;
}

int CRYPTO_num_locks()
{
    return kOldSeriesLocks;
}

void CRYPTO_set_locking_callback(decltype(state.locking) callback)
{
    state.locking = callback;
}

void CRYPTO_set_id_callback(decltype(state.threadId) callback)
{
    state.threadId = callback;
}

}  // extern "C"
