// The entropy pool. Its five words start at 0; each draw folds the caller's bytes in,
// stirs in the clocks and two process counters, hashes the pool, hands the digest out by
// XOR and XORs it back into the pool, so every draw changes the pool.
#include "Base/Crypt/GmEntropy.h"

#include <string.h>

#include <atomic>

#include "Base/Crypt/CptHash.h"
#include "Base/Rtl/EdError.h"
#include "Host/Os/OsClock.h"
#include "Host/Os/OsLock.h"

namespace {

// The socket thread and the game thread both draw from the pool: one lock keeps a draw's
// read, stir and write-back together, so two draws never see the same pool.
OsLock s_lock = OS_LOCK_STATIC_INIT;
u32 s_pool[5];
std::atomic<const GmEntropyPlatform*> s_platform{nullptr};

u32 Counter(u32 index) {
    const GmEntropyPlatform* platform = s_platform.load();
    return platform ? platform->getCounter(index) : 0;
}

inline u32 Rol1(u32 v) { return (v << 1) | (v >> 31); }

}  // namespace

void GmEntropyMix(u32 n, void* bytes) {
    if (n == 0 || !bytes) EdAssertFail("n && bytes", "GmEntropy", __LINE__);
    u8* b = (u8*)bytes;
    u32 steps = n > 20 ? n : 20;

    OsLockEnter(&s_lock);
    u8 pool[20];
    memcpy(pool, s_pool, 20);  // the pool's bytes are its words stored little-endian
    for (u32 k = 0, a = 0, i = 0; k < steps; ++k) {
        pool[a] ^= b[i];
        if (++a == 20) a = 0;
        if (++i == n) i = 0;
    }
    u32 p[5];
    memcpy(p, pool, 20);
    p[0] ^= ExeTimeGetMs();
    p[1] ^= Rol1(p[0]);
    p[2] ^= (u32)ExeTimeGetFileTime();
    p[3] ^= Rol1(p[0]);
    p[0] ^= Counter(5);
    p[1] ^= Rol1(p[0]);
    p[2] ^= Counter(4);
    p[3] ^= Rol1(p[0]);

    u32 h[5];
    CptHashBuffer(CPT_HASH_SHA1, h, p, 20);
    const u8* hb = (const u8*)h;
    for (u32 k = 0, c = 0, e = 0; k < steps; ++k) {
        b[e] ^= hb[c];
        if (++c == 20) c = 0;
        if (++e == n) e = 0;
    }
    for (int i = 0; i < 5; ++i) s_pool[i] = p[i] ^ h[i];
    OsLockLeave(&s_lock);
}

void GmEntropyMix4(void* bytes) { GmEntropyMix(4, bytes); }

void GmEntropySetPlatform(const GmEntropyPlatform* platform) { s_platform.store(platform); }
