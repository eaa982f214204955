// Interlocked 32-bit add and exchange.
#include "Host/Os/OsAtomic.h"

u32 OsAtomicAdd(volatile u32* address, u32 value) {
    return __atomic_fetch_add(address, value, __ATOMIC_SEQ_CST);
}

u32 OsAtomicExchange(volatile u32* address, u32 value) {
    return __atomic_exchange_n(address, value, __ATOMIC_SEQ_CST);
}
