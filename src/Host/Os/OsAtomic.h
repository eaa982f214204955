// Interlocked operations on 32-bit words; they take no lock.
#pragma once
#include "Host/Os/OsTypes.h"

// Adds value to the word; returns the previous value.
u32 OsAtomicAdd(volatile u32* address, u32 value);
// Stores value in the word; returns the previous value.
u32 OsAtomicExchange(volatile u32* address, u32 value);
