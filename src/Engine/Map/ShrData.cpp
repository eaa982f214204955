// The shore chunk's reader. The chunk is downloaded: every count and name index is checked
// against the data before it is used.
#include <math.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Shr.h"
#include "Engine/Services/MsChunk.h"
#include "Host/Os/OsEndian.h"

// Reads the chunk front to back into a new shore: a 12-byte header, then for each chain 20 bytes
// of fields, its points and a texture index, and last the end marker. Sizes are checked before the
// bytes are read, and a failure after the shore is created leads to one exit that destroys it.
// Bounds are derived from the points here; models are left to ShrUpdate.
MapShore* ShrImport(const float rect[4], u32 bytes, const u8* data, const wchar* names) {
    if (bytes && !data) return nullptr;
    std::vector<const wchar*> list;
    // The names lie one after another, each ended by a zero, and an empty name ends the list.
    for (const wchar* n = names; n && *n; n += StrLenW(n) + 1) list.push_back(n);
    const u8* at = data;
    const u8* end = data + bytes;
    // Counting in 64 bits keeps n * 8 + 4 from wrapping for a huge n.
    auto fits = [&](u64 n) { return (u64)(end - at) >= n; };
    if (!fits(12) || OsLoadLe32(at) != SHR_MAGIC || OsLoadLe32(at + 4) != SHR_VERSION) return nullptr;
    u32 count = OsLoadLe32(at + 8);
    at += 12;
    MapShore* shore = ShrCreate(rect);
    bool ok = true;
    for (u32 i = 0; i < count && ok; i++) {
        ok = fits(20);
        if (!ok) break;
        ShrChain c = {};
        u32 flags = OsLoadLe32(at);
        c.closed = flags & 1;
        c.height = MsLoadF32(at + 4);
        c.opacity = MsLoadF32(at + 8);
        c.frequency = MsLoadF32(at + 12);
        u32 n = OsLoadLe32(at + 16);
        at += 20;
        // A chain of no points, points past the data or a name past the list is refused.
        ok = c.opacity >= 0 && c.opacity <= 1 && n >= 1 && fits((u64)n * 8 + 4) && isfinite(c.height) &&
             isfinite(c.frequency);
        // A NaN opacity fails both comparisons and is refused too.
        if (!ok) break;
        // Inverted infinite bounds let the first point set all four sides.
        c.bounds[0] = c.bounds[1] = INFINITY;
        c.bounds[2] = c.bounds[3] = -INFINITY;
        for (u32 k = 0; k < n; k++) {
            Vec2 p = {MsLoadF32(at + 8 * k), MsLoadF32(at + 8 * k + 4)};
            if (!isfinite(p.x) || !isfinite(p.y)) ok = false;
            c.points.push_back(p);
            c.bounds[0] = fminf(c.bounds[0], p.x);
            c.bounds[1] = fminf(c.bounds[1], p.y);
            c.bounds[2] = fmaxf(c.bounds[2], p.x);
            c.bounds[3] = fmaxf(c.bounds[3], p.y);
        }
        // This cannot overflow, since the points were found to fit in the data.
        at += 8 * n;
        u32 texture = OsLoadLe32(at);
        at += 4;
        if (texture >= list.size()) {
            LogPrintf(2, "Shore chain %u names texture %u of %u", i, texture, (u32)list.size());
            ok = false;
        }
        if (!ok) break;
        c.texture = std::u16string((const char16_t*)list[texture]);
        shore->chains.push_back(std::move(c));
    }
    u32 length = 0;
    if (!ok || !MsChunkRead(MS_LEVEL_BLOATED, &at, end, 255, &length)) {
        ShrDestroy(shore);
        return nullptr;
    }
    return shore;
}
