// Interlocked operations on 32-bit words; they take no lock.
#pragma once
#include <atomic>

#include "Host/Os/OsTypes.h"

// Adds value to the word; returns the previous value.
u32 OsAtomicAdd(std::atomic<u32>* address, u32 value);
// Stores value in the word; returns the previous value.
u32 OsAtomicExchange(std::atomic<u32>* address, u32 value);
