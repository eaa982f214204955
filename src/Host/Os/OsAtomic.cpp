// Interlocked 32-bit add and exchange.
#include "Host/Os/OsAtomic.h"

u32 OsAtomicAdd(std::atomic<u32>* address, u32 value) { return address->fetch_add(value); }

u32 OsAtomicExchange(std::atomic<u32>* address, u32 value) { return address->exchange(value); }
