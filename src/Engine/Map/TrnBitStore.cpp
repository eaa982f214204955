// The MSB-first bit reader of the terrain codecs: a 32-bit window and a 32-bit reserve,
// refilled four bytes at a time while four remain.
#include "Base/Rtl/EdError.h"
#include "Engine/Map/TrnCodec.h"

namespace {

const char kTrnBitStoreFile[] = "TrnBitStore";

u32 LoadBe(const u8* p, u32 n) {
    u32 v = 0;
    for (u32 i = 0; i < n; i++) v |= (u32)p[i] << (24 - 8 * i);
    return v;
}

}  // namespace

void TrnBitOpen(TrnBitReader* r, const u8* start, const u8* end) {
    r->start = start;
    r->end = end;
    r->next = start;
    u32 left = (u32)(end - start);
    u32 n = left < 4 ? left : 4;
    r->window = LoadBe(r->next, n);
    r->valid = 8 * n;
    r->next += n;
    left -= n;
    n = left < 4 ? left : 4;
    r->reserve = LoadBe(r->next, n);
    r->reserveCount = 8 * n;
    r->next += n;
}

u32 TrnBitPeek(const TrnBitReader* r, u32 n) {
    if (n == 0 || n >= 32) EdAssertFail("n > 0 && n < 32", kTrnBitStoreFile, __LINE__);
    return r->window >> (32 - n);
}

void TrnBitSkip(TrnBitReader* r, u32 n) {
    if (n == 0) return;
    if (n >= 32) EdAssertFail("n < 32", kTrnBitStoreFile, __LINE__);
    r->window = r->window << n | r->reserve >> (32 - n);
    r->valid -= n < r->valid ? n : r->valid;
    if (r->reserveCount >= n) {
        r->reserve <<= n;
        r->reserveCount -= n;
        r->valid += n;
        return;
    }
    // The low (n - reserveCount) bits of the window are still empty.
    u32 gap = n - r->reserveCount;
    u32 left = (u32)(r->end - r->next);
    if (left == 0) {
        r->valid += r->reserveCount;
        r->reserve = 0;
        r->reserveCount = 0;
        return;
    }
    u32 bytes = left < 4 ? left : 4;
    u32 fetched = LoadBe(r->next, bytes);
    r->next += bytes;
    r->window |= fetched >> (32 - gap);
    if (8 * bytes >= gap) {
        r->reserve = gap < 32 ? fetched << gap : 0;
        r->reserveCount = 8 * bytes - gap;
        r->valid += n;
    } else {
        // The last bytes do not even fill the gap: only they are real.
        r->valid += r->reserveCount + 8 * bytes;
        r->reserve = 0;
        r->reserveCount = 0;
    }
}

u32 TrnBitRead(TrnBitReader* r, u32 n) {
    u32 v = TrnBitPeek(r, n);
    TrnBitSkip(r, n);
    return v;
}

void TrnBitAlign(TrnBitReader* r) {
    if (r->valid) TrnBitSkip(r, (r->valid + r->reserveCount) % 8);
}

u32 TrnBitBytesUsed(const TrnBitReader* r) {
    u64 fetched = 8ull * (u64)(r->next - r->start);
    u64 unread = (u64)r->valid + r->reserveCount;
    u64 used = fetched > unread ? fetched - unread : 0;
    return (u32)((used + 7) / 8);
}
