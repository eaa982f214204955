// Zone population: one zone-map cell at a time, which zones reach it, which groups live at its
// level, where the candidates fall, whether the ground allows them, and each instance's file,
// orientation and scale. The random stream is reseeded from the cell, the level and the zone,
// so a cell populated again gets the same instances.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/TrnQuery.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/Zn.h"
#include "Gr/GrDev.h"

namespace {

const char kZnPopulateFile[] = "ZnPopulate";

// Folds only A to Z; other letters have to match exactly.
bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char16_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}
// Lower corners of five squares, each 0.4 of a cell wide, as fractions of the cell. Slot 0 reaches
// 0.2 into the cell above and slot 1 as far into the cell to the right. The squares overlap
// neither each other nor those of neighbouring cells, so discs that fit their squares need no test
// against their own level.
const float kSlots[5][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};

// Value noise: the first row as given, the rest a fixed table of [0, 1).
float Noise(u32 row, u32 column) {
    static float table[16][16];
    static bool made = false;
    if (!made) {
        const float first[4] = {0.0607f, 0.5044f, 0.0287f, 0.6449f};
        u32 x = 0x2545F491u;
        for (u32 j = 0; j < 16; j++)
            for (u32 i = 0; i < 16; i++) {
                // The state starts non-zero and this step never turns it into zero. Its top 24
                // bits divided by 2^24 fit a float exactly and stay below 1.
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                table[j][i] = (x >> 8) / 16777216.0f;
            }
        for (int i = 0; i < 4; i++) table[0][i] = first[i];
        made = true;
    }
    return table[row & 15][column & 15];
}

// Interpolates linearly between the four table entries around the scaled point. Going through i64
// lets a negative lattice index wrap: -1 ends up as column 15.
float N(float px, float py, float f) {
    float u = px * f, w = py * f;
    float i = floorf(u), j = floorf(w);
    u32 ii = (u32)(i64)i, jj = (u32)(i64)j;
    float a = Noise(jj, ii) + (Noise(jj, ii + 1) - Noise(jj, ii)) * (u - i);
    float b = Noise(jj + 1, ii) + (Noise(jj + 1, ii + 1) - Noise(jj + 1, ii)) * (u - i);
    return a + (b - a) * (w - j);
}

// The result scales the group's density, and the caller leaves a slot bare when it exceeds 1;
// pattern 2 is therefore bare where the noise is above 0.5, pattern 3 where it is above 0.4. Only
// pattern 0 takes a number from the stream.
float Pattern(u32 p, RandomStream* r, float px, float py) {
    switch (p) {
        case 0: return r->NextFloat();
        case 1: return N(px, py, 0.5f) + N(px, py, 0.125f);
        case 2: return 2 * N(px, py, 0.5f);
        case 3: return 2.5f * N(px, py, 0.5f);
        case 4: return 1.0f;
        default: EdAssertFail("pattern <= 4", kZnPopulateFile, __LINE__);
    }
    return 2;
}

Vec3 Unit(Vec3 v) {
    float l = sqrtf(v.Dot(v));
    return l > 0 ? v.MulScalar(1 / l) : Vec3{0, 0, 0};
}

// Up is -z here. Flag 8 turns forward along the horizontal part of the normal and keeps up
// vertical; on flat ground it has no effect and the other flags still count. Flag 4 uses the full
// normal, while flag 0x20 alone blends 35% of it with 65% vertical.
void Orient(u32 flags, float a, Vec3 n, Vec3* forward, Vec3* up) {
    *up = Vec3{0, 0, -1};
    *forward = a == 0 ? Vec3{0, 1, 0} : Vec3{cosf(a), sinf(a), 0};
    if ((flags & 8) && (n.x != 0 || n.y != 0)) {
        *forward = Unit(Vec3{n.x, n.y, 0});
        return;
    }
    if (!(flags & 0x24)) return;
    if (!(flags & 4)) n = Unit(Vec3{0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f});
    Vec3 B = Unit(n.Cross(Vec3{cosf(a), sinf(a), 0}));
    Vec3 D = Unit(n.Cross(B));
    // A heading parallel to the normal gives no basis, so the upright defaults set above remain.
    if (B.Dot(B) == 0 || D.Dot(D) == 0) return;
    *forward = Vec3{D.y, B.y, n.y};
    *up = Vec3{D.z, B.z, n.z};
}

// Records are shared by name through gc->models. One is added even if the file does not open, so a
// failed open is not tried again for that name.
ZnModel* ModelRecord(ZnGroundCover* gc, const std::u16string& name) {
    for (ZnModel* m : gc->models)
        if (SameName(m->name, name)) return m;
    ZnModel* m = new ZnModel;
    m->name = name;
    HFile f = ModelOpenCollisionData((const wchar*)name.c_str(), nullptr);
    if (f) {
        u32 geometry = 0;
        Array<ModelRecord16> extents;
        extents.Construct();
        ModelReadObstacles(f, nullptr, &geometry, nullptr, &extents);
        m->noFade = geometry & 0x40 ? 1 : 0;
        for (u32 i = 0; i < extents.count; i++) {
            const u32* w = extents.data[i].words;
            float a, b;
            memcpy(&a, &w[1], 4);
            memcpy(&b, &w[2], 4);
            // The height of a kind 1 extent wins over that of kind 0 in whichever order they come,
            // as long as it is not zero.
            if (w[0] == 1) {
                m->width = a;
                m->height = b;
            } else if (w[0] == 0) {
                if (m->height == 0) m->height = b;
                m->distance = ZnVisibleDistance(a, b);
            }
        }
        extents.SetAlloc(0, 0);
        HandleClose(f);
    }
    gc->models.push_back(m);
    return m;
}

// Strictly closer than the sum counts: with clearance 30 and b 20, 49 units apart is too close and
// 50 is not.
bool Close(const ZnInstance& in, const Vec2& c, float b) {
    float r = in.group->clearance + b;
    float dx = c.x - in.position.x, dy = c.y - in.position.y;
    return r * r > dx * dx + dy * dy;
}

// Tests a disc against the instances of each coarser level. The shifts round down, so cell 13 of
// level 0 lies in cell 3 of level 2. A coarser cell outside its window reads as empty and blocks
// nothing.
bool Spacing(ZnGroundCover* gc, u32 level, i32 x, i32 y, const Vec2& c, float b) {
    ZnMap* m = &gc->map;
    for (u32 M = level + 1; M < ZN_LEVELS; M++) {
        i32 px = x >> (M - level), py = y >> (M - level);
        ZnInstance* in;
        u32 slots;
        u32 n = ZnMapGetCell(m, M, px, py, &in, &slots);
        for (u32 i = 0; i < n; i++)
            if (Close(in[i], c, b)) return false;
        // The cell one level finer than M tells by its lowest bits which quarter of the parent the
        // disc is in. In the lower right quarter slot 0 of the cell below can reach in, in the
        // lower left one slot 1 of the cell to the left.
        i32 lx = x >> (M - level - 1), ly = y >> (M - level - 1);
        const ZnLevel& L = m->levels[M];
        if ((lx & 1) && !(ly & 1) && py - 1 >= L.mapCells[1]) {
            u32 k = ZnMapGetCell(m, M, px, py - 1, &in, &slots);
            if (k && (slots & 1) && Close(in[0], c, b)) return false;
        } else if (!(lx & 1) && !(ly & 1) && px - 1 >= L.mapCells[0]) {
            u32 k = ZnMapGetCell(m, M, px - 1, py, &in, &slots);
            if (k && (slots & 2) && Close(in[(slots & 1) ? 1 : 0], c, b)) return false;
        }
    }
    return true;
}

}  // namespace



// Returns 2 to reject the spot, 1 to accept it as shadowed and 0 to accept it otherwise. A point
// outside rect is rejected before normal is written.
u32 ZnPlaceTest(ZnZones* z, const float rect[4], const Vec2& p, float B, float h, u32 flags, Vec3* normal) {
    if (!(p.x >= rect[0] && p.x < rect[2] && p.y >= rect[1] && p.y < rect[3])) return 2;
    *normal = Vec3{0, 0, -1};
    const TrnTerrain* t = z->terrain;
    if (!t) return 0;
    // The footprint extends one extra 96-unit step to the right and down, and rows count from the
    // upper y bound. With rect[0] = 0, p.x = 200 and B = 30, x runs from 170 to 326, which gives
    // columns 1 to 4.
    float left = fmaxf(p.x - B, rect[0]), right = fminf(p.x + B + 96, rect[2]);
    float bottom = fmaxf(p.y - B - 96, rect[1]), top = fminf(p.y + B, rect[3]);
    i32 c0 = (i32)floorf((left - rect[0]) / 96), c1 = (i32)ceilf((right - rect[0]) / 96);
    i32 r0 = (i32)floorf((rect[3] - top) / 96), r1 = (i32)ceilf((rect[3] - bottom) / 96);
    if (c0 > c1 || r0 > r1) EdAssertFail("footprint range", kZnPopulateFile, __LINE__);
    u32 vr[4];
    TrnGetVertexRect(vr, t);
    c1 = std::min(c1, (i32)vr[2] - 1);
    r1 = std::min(r1, (i32)vr[3] - 1);
    if (c0 > c1 || r0 > r1) return 0;
    u32 typeCount = 0;
    const u32* types = TrnGetSurfaceTypes(t, &typeCount);
    for (i32 r = r0; r <= r1; r++)
        for (i32 c = c0; c <= c1; c++) {
            u32 type = TrnGetSurfaceTypeAt(t, (u32)c, (u32)r);
            u32 tf = type < typeCount ? types[type] : 0;
            // Surface flag 2 bars a file unless it has 0x200, and a file with 0x400 needs surface
            // flag 0x40 at each point of the footprint.
            if (((tf & 2) && !(flags & 0x200)) || ((flags & 0x400) && !(tf & 0x40))) return 2;
            if (flags & 1) continue;
            const u32 one[4] = {(u32)c, (u32)r, (u32)c + 1, (u32)r + 1};
            TrnHeightCursor cur;
            TrnIterHeights(&cur, t, one);
            float z0 = cur.Value();
            // Smaller z is higher. By default the ground must be at least 16 above h; with 0xC0 it
            // must be at or below h, and with 0x100 at least 120 below.
            bool ok = flags & 0x100 ? z0 >= h + 120 : (flags & 0xC0) ? z0 >= h : z0 <= h - 16;
            if (!ok) return 2;
        }
    const float at[2] = {p.x, p.y};
    TrnQueryNormalPoint(t, at, normal);
    Vec3 n = *normal;
    float hz = n.x * n.x + n.y * n.y;
    // The constants are 1.73 and 0.577 squared: flag 0x10 rejects slopes steeper than about 30
    // degrees, and flag 8 without it rejects those gentler than about 60.
    if (flags & 0x10) {
        if (n.z * n.z < hz * 2.9929001f) return 2;
    } else if (flags & 8) {
        if (hz * 0.332929f < n.z * n.z) return 2;
    }
    return B <= 76.8f && TrnIsPointShadowed(t, at) ? 1 : 0;
}

void ZnPopulateCell(ZnGroundCover* gc, u32 L, i32 x, i32 y) {
    ZnZones* z = &gc->zones;
    float s = (float)(ZN_CELL << L);
    // The zones of the partition cell holding this zone-map cell.
    std::vector<ZnZone*> found;
    if (z->partitionUp) {
        // Pulled in by one unit on each side so that the query does not touch cells that only
        // share an edge.
        const float r[4] = {x * s + 1, y * s + 1, x * s + s - 1, y * s + s - 1};
        u32 range[4];
        z->partition.GetCellRange(r, range);
        z->partition.QueryCells(range);
        Array<void*> out;
        out.Construct();
        z->partition.GatherObjects(&out);
        for (u32 i = 0; i < out.count; i++) found.push_back((ZnZone*)out.data[i]);
        out.SetAlloc(0, 0);
    } else {
        found = z->zones;
    }
    struct Candidate {
        ZnZone* zone;
        const ZnGroup* group;
        u32 code;
    };
    std::vector<Candidate> candidates;
    for (ZnZone* zone : found) {
        if (!zone->def) continue;
        u32 code = ZnCoverageCode(z, zone, L, x, y);
        if (!code) continue;
        for (const ZnGroup& g : zone->def->groups)
            if (g.level == L) candidates.push_back({zone, &g, code});
    }
    if (candidates.empty()) return;
    u64 key = (u64)L << 58 | (u64)(u32)x << 29 | (u32)y;
    // With a recorder, a cell populated a second time is rebuilt but its shapes are not reported
    // again.
    bool recorded = z->recorder && std::find(z->recorded.begin(), z->recorded.end(), key) != z->recorded.end();
    ZnInstance made[5];
    u32 count = 0, slots = 0;
    for (const Candidate& c : candidates) {
        const ZnGroup& g = *c.group;
        ZnDef* def = c.zone->def;
        RandomStream& r = z->stream;
        // Reseeding for each candidate keeps its draws independent of how many numbers earlier
        // ones used. Cell (1, 2) at level 1 with zone seed 0 gives 0x1201000. Adding, removing or
        // reordering a draw below changes the placement that follows.
        r.Seed(((((u32)x << 4 ^ (u32)y) << 8 ^ L) << 12) ^ c.zone->seed);
        float B = g.radius, J = 0.4f * s - 2 * B;
        for (u32 i = 0; i < 5 && count < 5; i++) {
            if (slots & 1u << i) continue;
            // The noise input depends on the cell and zone, not the slot, so patterns 1 to 3 give
            // all five slots the same value.
            float v = Pattern(g.pattern, &r, (float)(c.zone->seed ^ (u32)x), (float)(c.zone->seed ^ (u32)y));
            if (v > 1) continue;
            if (r.NextFloat() > v * g.density) continue;
            float ox, oy;
            // Pattern 4 draws nothing and uses the far corner of the range: with s = 100 and B =
            // 5, offsets run from 5 to 35 and it takes 35.
            if (g.pattern == 4) {
                ox = oy = B + J;
            } else {
                ox = B + r.NextFloat() * J;
                oy = B + r.NextFloat() * J;
            }
            Vec2 p = {x * s + s * kSlots[i][0] + ox, y * s + s * kSlots[i][1] + oy};
            if (c.code != 3 && !ZnBspDiscInside(z, c.zone, p, B)) continue;
            if (L < 4 && !Spacing(gc, L, x, y, p, B)) continue;
            // The thresholds are cumulative: with 0.2, 0.5 and 1, a pick of 0.4 takes the second
            // file. A pick above them all ends on the last file.
            float pick = r.NextFloat();
            u32 k = 0;
            while (k + 1 < g.fileCount && pick > def->thresholds[g.first + k]) k++;
            if (!g.fileCount) continue;
            u32 file = g.first + k;
            u32 fileFlags = def->flags[file];
            Vec3 n;
            u32 test = ZnPlaceTest(z, gc->rect, p, B, c.zone->height, fileFlags, &n);
            if (test == 2) continue;
            // Filled in on first use, so only files that are really placed have their model data
            // read.
            if (L > 0 && !def->models[file]) {
                def->models[file] = ModelRecord(gc, def->names[file]);
                def->distances[file] = std::min(def->models[file]->distance, g.fadeDistance);
            }
            if (L == 0 && !def->clusterTextures[file]) {
                for (const ZnClusterTexture& t : gc->clusterTextures)
                    if (SameName(t.name, def->names[file]))
                        def->clusterTextures[file] = t.index;
            }
            ZnInstance in = {};
            in.level = (u8)L;
            if (k > 255) EdAssertFail("file <= 255", kZnPopulateFile, __LINE__);
            in.file = (u8)k;
            float zz = c.zone->height;
            if (!(fileFlags & 0x40) && z->terrain) {
                const Vec3 disc = {p.x, p.y, 0};
                float alt = 0;
                if (TrnQueryAltitude(z->terrain, &disc, &alt, nullptr)) zz = alt;
                else zz = 0;
            } else if (!(fileFlags & 0x40)) {
                zz = 0;
            }
            in.position = Vec3{p.x, p.y, zz};
            in.fade = 1.5f;
            in.opacity = 1.0f;
            in.group = &g;
            in.def = def;
            in.stamp = 0xFFFFFFFFu;
            float a = r.NextFloat() * 6.2831855f;
            if (n.x == 0 && n.y == 0 && n.z == 0 && z->terrain) {
                const float at[2] = {p.x, p.y};
                TrnQueryNormalPoint(z->terrain, at, &n);
            }
            Orient(fileFlags, a, n, &in.forward, &in.up);
            float scale = 1;
            // f is centred on 1, or stays at or below it with flag 0x800, which then only shrinks.
            // The scale is rounded to steps of 0.004: spread 0.25 and f = 1.5 give 1.125, stored
            // as 1.124.
            if (L > 0 && g.spread != 0) {
                float f = fileFlags & 0x800 ? r.NextFloat() : 2 * r.NextFloat();
                scale = roundf(((f - 1) * g.spread + 1) * 250) * 0.004f;
            }
            in.scale = scale;
            // With a recorder, no models are created and the instance's handle stays 0. Otherwise
            // the cell owns the handle until ReleaseCell closes it.
            if (L > 0 && !z->recorder && gc->map.graphics && GrDeviceHasDefault()) {
                const f32 pos[3] = {p.x, p.y, zz};
                HModel model = ModelCreate((const wchar*)def->names[file].c_str(), pos, test == 1 ? 0x40 : 0, nullptr);
                if (model) {
                    ModelSetCategory(model, 8);
                    const f32 f[3] = {in.forward.x, in.forward.y, in.forward.z}, u[3] = {in.up.x, in.up.y, in.up.z};
                    ModelSetPosition(model, pos, f, u);
                    ModelSetScale(model, scale);
                    ModelSetImpostorDistance(model, def->distances[file]);
                    ModelSetOpacity(model, 255);
                }
                in.model = (uintptr_t)model;
            } else if (L == 0) {
                in.model = def->clusterTextures[file];
            }
            if (z->recorder && !recorded && !(fileFlags & 2)) {
                float width = def->models[file] ? def->models[file]->width : 0;
                if (!(z->skipEmpty && width * scale == 0)) {
                    ZnShape sh = {(const wchar*)def->names[file].c_str(),
                                  {p.x, p.y, zz},
                                  {in.forward.x, in.forward.y, in.forward.z},
                                  {in.up.x, in.up.y, in.up.z},
                                  width * scale,
                                  scale};
                    z->recorder->Add(sh);
                }
            }
            // The slot is marked only once all tests have passed, so a slot refused here stays
            // open to later candidates, while a filled one is closed to them.
            slots |= 1u << i;
            made[count++] = in;
        }
    }
    if (z->recorder && !recorded) z->recorded.push_back(key);
    if (count) ZnMapSetCell(&gc->map, L, x, y, count, slots, made);
}
