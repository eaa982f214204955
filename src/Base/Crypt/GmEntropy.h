// The process-wide entropy pool: 20 bytes from which the client draws its random seeds
// and nonces. Every draw mixes the caller's bytes and the clocks into the pool.
#pragma once
#include "Base/Rtl/Types.h"

// Mixes the n bytes (n at least 1) into the pool and XORs n bytes of randomness over
// them; a buffer shorter than 20 bytes receives several digest bytes in each byte, and
// its previous contents stay mixed into the result. Safe to call from any thread.
void GmEntropyMix(u32 n, void* bytes);
// GmEntropyMix over 4 bytes.
void GmEntropyMix4(void* bytes);

// What the pool needs of the platform layer, which sits above this library: its process
// counters (ExeCounterGet). The platform layer registers it at start-up
// (ExePlatformInstall); until then the counters stir in as 0.
struct GmEntropyPlatform {
    u32 (*getCounter)(u32 index);
};
void GmEntropySetPlatform(const GmEntropyPlatform* platform);
