#include "Gr/GrCombiner.h"

#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMatrix.h"

#define GRCOMB "GrCombiner"

namespace {

struct Groups {
    u32 count;
    const u32* sizes;
    const u32* sources;
    u32 sourceCount;
};

Groups PartGroups(const GrModelPart& p) {
    if (p.geoset)
        return {p.geoset->groupCount, p.geoset->groupSizes.data, p.geoset->groupSources.data, p.geoset->sourceCount};
    GrDynGeometry* d = p.dynaset;
    return {d->groupCount, d->groupMatrixCounts.data, d->paletteMap.data, d->paletteSize};
}

const u32 kSizeUnit = 1u << 24;

// Visits every group of the model in group order: fn(group, size, its sources).
template <class Fn>
void ForEachGroup(u32 partCount, GrModelPart* parts, Fn fn) {
    u32 g = 0;
    for (u32 i = 0; i < partCount; i++) {
        Groups pg = PartGroups(parts[i]);
        const u32* src = pg.sources;
        for (u32 k = 0; k < pg.count; k++, g++) {
            u32 m = pg.sizes[k];
            if (m == 0 || m > 4) EdAssertFail("", GRCOMB, __LINE__);
            fn(g, m, src);
            src += m;
        }
    }
}

// Runs one section of n-source instructions from word `at`; answers the word after its
// end, or the position of the first invalid instruction with *bad set.
u32 RunSection(GrTransformData* d, u32 at, u32 n, bool* bad) {
    const i32* w = d->program.data;
    u32 length = d->program.count;
    u32 slots = d->slots.count;
    static const f32 kScale[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
    for (;;) {
        if (at >= length) {
            *bad = true;
            return at;
        }
        if (w[at] == -1) return at + 1;
        if (at + n + 1 > length) {
            *bad = true;
            return at;
        }
        for (u32 k = 0; k <= n; k++)
            if ((u32)w[at + k] >= slots) {
                *bad = true;
                return at;
            }
        GrMatrix* dst = &d->slots.data[w[at]];
        if (n == 1) {
            *dst = d->slots.data[w[at + 1]];
        } else {
            GrMatrix sum;
            memset(&sum, 0, sizeof sum);
            for (u32 k = 1; k <= n; k++) {
                const GrMatrix& s = d->slots.data[w[at + k]];
                for (u32 i = 0; i < 3; i++)
                    for (u32 j = 0; j < 4; j++) sum.m[i][j] += s.m[i][j];
                sum.flags |= s.flags;
            }
            for (u32 i = 0; i < 3; i++)
                for (u32 j = 0; j < 4; j++) sum.m[i][j] *= kScale[n];
            *dst = sum;
        }
        at += n + 1;
    }
}

void LogInvalid(const GrTransformData* d, u32 at, u32 tag) {
    u32 length = d->program.count;
    LogPrintf(2, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", at, length, tag);
    Array<char> line;
    line.growStep = 256;
    u32 from = 0, n = length;
    if (length <= 7) {
        StrAppendf(&line, "GrCombiner: All instructions: ");
    } else {
        StrAppendf(&line, "GrCombiner: Instructions: ");
        from = at;
        n = length - at < 8 ? length - at : 8;
    }
    for (u32 i = 0; i < n; i++) StrAppendf(&line, "%08x ", (u32)d->program.data[from + i]);
    LogPrintf(2, "%s", line.data);
}

}  // namespace

void GrTransformData::Free() {
    dynParts.FreeStorage();
    groupBounds.FreeStorage();
    ranges.FreeStorage();
    slots.FreeStorage();
    spheres.FreeStorage();
    program.FreeStorage();
    sourceMap.FreeStorage();
}

void GrCombinerBuild(GrTransformData* d, u32 partCount, GrModelPart* parts) {
    // 1. Sources and group ranges.
    u32 sourceCount = 0, groups = 0, weight = 0;
    d->ranges.SetAlloc(partCount + 1, partCount + 1);
    for (u32 i = 0; i < partCount; i++) {
        Groups g = PartGroups(parts[i]);
        if (g.sourceCount > sourceCount) sourceCount = g.sourceCount;
        d->ranges.data[i] = groups;
        groups += g.count;
    }
    d->ranges.data[partCount] = groups;
    if (groups == 0) EdAssertFail("", GRCOMB, __LINE__);

    // 2. Each source's home: the smallest group holding it, the higher-numbered among
    // groups of one size.
    Array<u32> best;
    best.GrowCount(sourceCount, false);
    memset(best.data, 0xFF, 4ull * sourceCount);
    d->sourceMap.SetAlloc(sourceCount, sourceCount);
    memset(d->sourceMap.data, 0xFF, 4ull * sourceCount);
    u32* map = d->sourceMap.data;
    ForEachGroup(partCount, parts, [&](u32 g, u32 m, const u32* src) {
        weight += m;
        for (u32 j = 0; j < m; j++) {
            u32 s = src[j];
            if (s >= sourceCount) EdAssertFail("", GRCOMB, __LINE__);
            u32 t = m * kSizeUnit - g;
            if (t < best.data[s]) {
                best.data[s] = t;
                map[s] = g;
            }
        }
    });

    // 3. Sources that only ever appear with others get a slot of their own beyond the
    // groups, unless they are the lowest of those sharing a home group.
    u32 next = groups, singles = 0;
    for (u32 s = sourceCount; s-- > 0;) {
        if (best.data[s] > kSizeUnit) {
            if (map[s] == 0xFFFFFFFF) {
                map[s] = next++;
            } else {
                for (u32 j = 0; j < s; j++)
                    if (map[j] == map[s]) {
                        map[s] = next++;
                        break;
                    }
            }
        } else {
            singles++;
        }
    }

    // 4-6. The slots, the checks and the program's length.
    d->slots.SetAlloc(next, next);
    memset(d->slots.data, 0, sizeof(GrMatrix) * next);
    if (groups < singles || weight < groups) EdAssertFail("", GRCOMB, __LINE__);
    u32 length = groups + weight - 2 * singles + 4;

    // 7. Emit, largest blends first.
    d->program.SetAlloc(length, 0);
    for (u32 n = 4; n >= 1; n--) {
        ForEachGroup(partCount, parts, [&](u32 g, u32 m, const u32* src) {
            if (m != n || (m == 1 && map[src[0]] == g)) return;
            d->program.Add((i32)g);
            for (u32 j = 0; j < m; j++) d->program.Add((i32)map[src[j]]);
        });
        d->program.Add(-1);
    }
    if (d->program.count != length) EdAssertFail("", GRCOMB, __LINE__);

    // 8. Bounds per group; the first sphere of each part starts from its bound.
    d->groupBounds.SetAlloc(groups, groups);
    d->spheres.SetAlloc(groups, groups);
    memset(d->spheres.data, 0, sizeof(GrBounds) * groups);
    d->dynParts.Truncate(0);
    for (u32 i = 0; i < partCount; i++) {
        u32 first = d->ranges.data[i];
        if (parts[i].geoset) {
            IGrGeosetGroupBounds(parts[i].geoset, &d->groupBounds.data[first]);
        } else {
            parts[i].dynaset->GroupBounds(&d->groupBounds.data[first]);
            d->dynParts.Add({parts[i].dynaset, first});
        }
        d->spheres.data[first] = d->groupBounds.data[first];
    }
    d->dirty = 1;
}

void GrCombinerSaveSources(const GrTransformData* d, Array<GrMatrix>* saved) {
    saved->SetAlloc(d->sourceMap.count, d->sourceMap.count);
    for (u32 s = 0; s < d->sourceMap.count; s++) saved->data[s] = *d->slots.AtConst(d->sourceMap.data[s]);
}

void GrCombinerRestoreSources(GrTransformData* d, const Array<GrMatrix>& saved) {
    u32 n = saved.count < d->sourceMap.count ? saved.count : d->sourceMap.count;
    for (u32 s = 0; s < n; s++) *d->slots.At(d->sourceMap.data[s]) = saved.data[s];
    d->dirty = 1;
}

void GrCombinerUpdate(GrTransformData* d, u32 partCount, GrModelPart* parts, u32 tag) {
    if (d->dirty) {
        d->dirty = 0;
        u32 at = 0;
        bool bad = false;
        for (u32 n = 4; n >= 1 && !bad; n--) at = RunSection(d, at, n, &bad);
        if (bad) {
            LogInvalid(d, at, tag);
            GrCombinerBuild(d, partCount, parts);
            return;
        }
    } else if (d->dynParts.count == 0) {
        EdAssertFail("", GRCOMB, __LINE__);
    }
    for (u32 i = 0; i < d->dynParts.count; i++) {
        const GrCombinerDynPart& p = d->dynParts.data[i];
        d->groupBounds.data[p.group] = p.dyn->bounds;
    }
    if (d->spheres.count == 0 || d->spheres.count != d->groupBounds.count) EdAssertFail("", GRCOMB, __LINE__);
    for (u32 g = d->groupBounds.count; g-- > 0;) {
        const GrMatrix& m = d->slots.data[g];
        const GrBounds& b = d->groupBounds.data[g];
        GrBounds& s = d->spheres.data[g];
        GrVec3 c = {b.centre[0], b.centre[1], b.centre[2]};
        if (m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE)) {
            GrMatrixTransformPoint(&c, &m, &c);
            s.radius = b.radius * GrMatrixMaxScale(&m);
        } else {
            c.x += m.m[0][3];
            c.y += m.m[1][3];
            c.z += m.m[2][3];
            s.radius = b.radius;
        }
        s.centre[0] = c.x;
        s.centre[1] = c.y;
        s.centre[2] = c.z;
    }
    for (u32 i = 0; i < partCount; i++) {
        u32 first = d->ranges.data[i], end = d->ranges.data[i + 1];
        const GrMatrix& m = d->slots.data[first];
        if (end - first == 1 && !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            GrBounds w = d->groupBounds.data[first];
            w.centre[0] += m.m[0][3];
            w.centre[1] += m.m[1][3];
            w.centre[2] += m.m[2][3];
            parts[i].worldBound = w;
        } else {
            GrBoundFromBounds(&parts[i].worldBound, end - first, &d->spheres.data[first]);
        }
    }
}
