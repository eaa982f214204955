#include "Gr/GrRange.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"

#define GRRANGE "GrRange"

namespace {

u32 s_seed = 1;

// The key pair around age s: the weight of key i + 1, or the nearest key outside.
template <class Mix>
void Interpolate(f32 s, u32 count, const f32* times, Mix mix) {
    if (s <= times[0]) return mix(0, 0, 0.0f);
    if (s >= times[count - 1]) return mix(count - 1, count - 1, 0.0f);
    u32 i = 0;
    while (i + 2 < count && s >= times[i + 1]) i++;
    f32 d = times[i + 1] - times[i];
    mix(i, i + 1, d > 0 ? (s - times[i]) / d : 0.0f);
}

}  // namespace

u32 GrRand() {
    s_seed = s_seed * 214013 + 2531011;
    return (s_seed >> 16) & 0x7FFF;
}

void GrRandSeed(u32 seed) { s_seed = seed; }

GrRange GrRangeMake(const f32 range[2]) {
    if (!(range[0] <= range[1])) EdAssertFail("", GRRANGE, __LINE__);
    return {range[0], range[1] - range[0]};
}

f32 GrRangeDraw(const GrRange& r) { return r.span != 0 ? r.min + (f32)GrRand() * r.span / 32767 : r.min; }

GrVec3 GrRangeRandomVector(const GrRange& r) {
    if (r.min == 0) {
        // A ball whose squared radius is no number above 0 (a radius so small that its square
        // underflows, or none at all) takes no candidate: its centre stands for it.
        f32 r2 = r.span * r.span;
        if (!(r2 > 0 && r2 < INFINITY)) return {0, 0, 0};
        for (;;) {
            GrVec3 v = {(f32)GrRand() * 2 * r.span / 32767 - r.span, (f32)GrRand() * 2 * r.span / 32767 - r.span,
                        (f32)GrRand() * 2 * r.span / 32767 - r.span};
            if (v.x * v.x + v.y * v.y + v.z * v.z < r.span * r.span) return v;
        }
    }
    for (;;) {
        GrVec3 v = {2 * (f32)GrRand() / 32767 - 1, 2 * (f32)GrRand() / 32767 - 1, 2 * (f32)GrRand() / 32767 - 1};
        f32 l = v.x * v.x + v.y * v.y + v.z * v.z;
        if (l == 0 || l > 1) continue;
        MathFastSqrt(&l);
        f32 length = GrRangeDraw(r) / l;
        return {v.x * length, v.y * length, v.z * length};
    }
}

GrVec3 GrRangeRandomVectorAbove(const GrRange& r, const GrVec3& n) {
    GrVec3 v = GrRangeRandomVector(r);
    if (v.x * n.x + v.y * n.y + v.z * n.z < 0) v = {-v.x, -v.y, -v.z};
    return v;
}

void GrColorTableBuild(Array<u32>* out, f32* rate, u32 count, const f32* times, const u32* colours, u32 maxEntries,
                       f32 longestLife) {
    if (!count || !times || !colours) EdAssertFail("", GRRANGE, __LINE__);
    out->count = 0;
    if (count == 1) {
        out->Add(colours[0]);
        *rate = 0;
        return;
    }
    f32 entries = longestLife * 60;
    u32 n = entries >= (f32)(maxEntries - 1) ? maxEntries : (u32)entries + 1;
    *rate = n > 1 ? (f32)(n - 1) / longestLife : 0;
    f32 s = 0, step = *rate > 0 ? 1 / *rate : 0;
    for (u32 j = 0; j < n; j++, s += step) {
        u32 c = 0;
        Interpolate(s, count, times, [&](u32 a, u32 b, f32 w) {
            for (u32 k = 0; k < 32; k += 8) {
                f32 x = (1 - w) * (f32)((colours[a] >> k) & 0xFF) + w * (f32)((colours[b] >> k) & 0xFF);
                c |= ((u32)x & 0xFF) << k;
            }
        });
        out->Add(c);
    }
}

void GrValueTableBuild(Array<f32>* out, u32 entries, f32 rate, u32 count, const f32* times, const f32* values) {
    if (!count || !times || !values) EdAssertFail("", GRRANGE, __LINE__);
    out->count = 0;
    f32 s = 0, step = rate > 0 ? 1 / rate : 0;
    for (u32 j = 0; j < entries; j++, s += step)
        Interpolate(s, count, times, [&](u32 a, u32 b, f32 w) { out->Add((1 - w) * values[a] + w * values[b]); });
}

u8* GrEffectPutVertex(u8* out, const GrVec3& p, u32 colour, f32 u, f32 v) {
    const f32 uv[2] = {u, v};
    memcpy(out, &p, 12);
    memcpy(out + 12, &colour, 4);
    memcpy(out + 16, uv, 8);
    return out + 24;
}
