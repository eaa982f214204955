// The zone map: five levels of square cells around the camera, each a window of cells kept as
// a ring, whose cells hold their instances in pools by count; the draw lists from the
// visibility tables.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/Zn.h"
#include "Gr/GrModel.h"

namespace {

const char kZnMapFile[] = "ZnMap";
const u32 kView[ZN_LEVELS] = {1920, 4416, 7296, 12288, 15360};
const u32 kMargin[ZN_LEVELS] = {4, 1, 1, 1, 1};

// Level 0 alone takes a larger step above detail 1: detail 2 gives 7680 units there, not 3840.
u32 ViewDistance(u32 level, u32 detail) { return level == 0 && detail > 1 ? detail * 3840 : detail * kView[level]; }

// Finds a cell's ring word by taking each coordinate modulo the width; the added width and second
// modulo bring negative ones into range, so with width 8 cell -3 lands in column 5. Cells a whole
// width apart share a word, so a word speaks only for the one inside the window.
u32* Word(ZnMap* m, u32 level, i32 x, i32 y) {
    ZnLevel& l = m->levels[level];
    i32 w = (i32)l.width;
    i32 c = ((x % w) + w) % w, r = ((y % w) + w) % w;
    return &l.words[(u32)(c + r * w)];
}

bool In(const i32 w[4], i32 x, i32 y) { return x >= w[0] && x < w[2] && y >= w[1] && y < w[3]; }

// Puts a cell's block on the free list of its count and empties its word, which packs the count in
// bits 29 to 31, the slots in 24 to 28 and the block in 0 to 23. An empty cell returns at once, so
// a second release does nothing.
void ReleaseCell(ZnMap* m, u32 level, i32 x, i32 y) {
    u32* word = Word(m, level, x, y);
    u32 count = *word >> 29;
    if (!count) return;
    if (count > 5) EdAssertFail("count <= 5", kZnMapFile, __LINE__);
    u32 block = *word & 0xFFFFFF;
    std::vector<ZnInstance>& b = m->pools[count - 1][block];
    // At level 0 the model field holds a cluster texture index, not a handle, so there is nothing
    // to close.
    if (level > 0)
        for (ZnInstance& i : b)
            if (i.model) HandleClose((Handle)i.model);
    m->freeBlocks[count - 1].push_back(block);
    *word = 0;
}

void Fill(ZnMap* m, u32 level, const i32 w[4], const i32* skip) {
    for (i32 y = w[1]; y < w[3]; y++)
        for (i32 x = w[0]; x < w[2]; x++)
            if (!skip || !In(skip, x, y)) ZnPopulateCell(m->owner, level, x, y);
}

void Clusters(ZnMap* m, const i32 old[4], const i32 w[4]) {
    if (!m->graphics) return;
    // Blocks that leave are closed; blocks with entering cells are (re)built.
    auto block = [](const i32 r[4], i32 out[4]) {
        // Rounds the window outwards to blocks of 4 by 4 cells: cells -2 to 5 become blocks -1 to
        // 2, upper bounds exclusive.
        out[0] = r[0] >> 2, out[1] = r[1] >> 2, out[2] = (r[2] + 3) >> 2, out[3] = (r[3] + 3) >> 2;
    };
    i32 ob[4], nb[4];
    block(old, ob);
    block(w, nb);
    if (old[0] < old[2])
        for (i32 y = ob[1]; y < ob[3]; y++)
            for (i32 x = ob[0]; x < ob[2]; x++)
                if (!In(nb, x, y)) ZnMapClusterRelease(m, x, y);
    for (i32 y = nb[1]; y < nb[3]; y++)
        for (i32 x = nb[0]; x < nb[2]; x++) {
            // A block is rebuilt only if one of its 16 cells is new to the window; losing cells
            // alone does not cause it.
            bool entering = false;
            for (i32 cy = y * 4; cy < y * 4 + 4 && !entering; cy++)
                for (i32 cx = x * 4; cx < x * 4 + 4 && !entering; cx++)
                    entering = In(w, cx, cy) && !In(old, cx, cy);
            if (entering) ZnMapClusterBuild(m->owner, x, y);
        }
}

}  // namespace

u32 ZnWindowRadius(u32 level, u32 detail) { return kMargin[level] + ViewDistance(level, detail) / (ZN_CELL << level); }

// One cell less than ZnWindowRadius, in map units. In an unclipped window from x - r to x + r, a
// point anywhere in cell x is at least r - 1 cells from the edges, so a fade ending at this
// distance ends inside the window.
float ZnLevelReach(u32 level, u32 detail) {
    u32 cell = ZN_CELL << level;
    return (float)((ViewDistance(level, detail) / cell + kMargin[level] - 1) * cell);
}

void ZnMapInit(ZnMap* m, const float rect[4], u32 flags, u32 graphics) {
    memcpy(m->rect, rect, sizeof m->rect);
    m->flags = flags;
    m->detail = ZnGetDetailFactor();
    m->graphics = graphics;
    for (u32 l = 0; l < ZN_LEVELS; l++) {
        ZnLevel& v = m->levels[l];
        float cell = (float)(ZN_CELL << l);
        for (int i = 0; i < 4; i++) v.mapCells[i] = (i32)roundf(rect[i] / cell);
        v.radius = ZnWindowRadius(l, m->detail);
        v.width = 2 * v.radius;
        v.words.assign(v.width * v.width, 0);
        memset(v.window, 0, sizeof v.window);
    }
    // A window whose width is a multiple of 4 can touch one block more than width / 4: 8 cells
    // starting at cell 3 lie in blocks 0, 1 and 2.
    m->clusters.assign((m->levels[0].width / 4 + 1) * (m->levels[0].width / 4 + 1), ZnCluster{});
    m->camera = Vec3{rect[0] - (rect[2] - rect[0]), rect[3] + (rect[3] - rect[1]), 0};
    m->target = Vec3{0, 0, 0};
    m->rebuild = 1;
}

void ZnMapDestroy(ZnMap* m) {
    // Cells go first, because ReleaseCell reaches the model handles through the pools, which are
    // cleared at the end.
    for (u32 l = 0; l < ZN_LEVELS; l++) {
        const i32* w = m->levels[l].window;
        for (i32 y = w[1]; y < w[3]; y++)
            for (i32 x = w[0]; x < w[2]; x++) ReleaseCell(m, l, x, y);
    }
    for (ZnCluster& c : m->clusters) HandleCloseSafe(c.model);
    m->clusters.clear();
    HandleCloseSafe(m->atlas);
    HandleCloseSafe(m->quad);
    for (HGrGeoset& g : m->entryGeosets) HandleCloseSafe(g);
    m->entryGeosets.clear();
    m->atlas = nullptr;
    m->quad = nullptr;
    for (auto& p : m->pools) p.clear();
    for (auto& f : m->freeBlocks) f.clear();
}

// Leaving cells are released before entering ones are populated, since both can fall on the same
// ring word and ZnMapSetCell overwrites a word without freeing its block. Cells in both windows
// keep their instances. ZnPopulateCell checks spacing against coarser levels, so their windows
// have to be set before those of finer levels.
void ZnMapSetWindow(ZnMap* m, u32 level, const i32 w0[4]) {
    ZnLevel& l = m->levels[level];
    i32 w[4];
    memcpy(w, w0, sizeof w);
    if (w[0] >= w[2] || w[1] >= w[3]) memset(w, 0, sizeof w);
    i32 old[4];
    memcpy(old, l.window, sizeof old);
    bool overlap = old[0] < w[2] && w[0] < old[2] && old[1] < w[3] && w[1] < old[3];
    for (i32 y = old[1]; y < old[3]; y++)
        for (i32 x = old[0]; x < old[2]; x++)
            if (!overlap || !In(w, x, y)) ReleaseCell(m, level, x, y);
    memcpy(l.window, w, sizeof w);
    l.originCell[0] = w[0];
    l.originCell[1] = w[1];
    if (m->owner) Fill(m, level, w, overlap ? old : nullptr);
    static const i32 kNone[4] = {0, 0, 0, 0};
    if (level == 0 && m->owner) Clusters(m, overlap ? old : kNone, w);
    m->rebuild = 1;
}

void ZnMapRecentre(ZnMap* m, u32 level, i32 x, i32 y) {
    ZnLevel& l = m->levels[level];
    i32 r = (i32)l.radius;
    i32 w[4] = {x - r, y - r, x + r, y + r};
    // Clipping shrinks the window and does not shift it: with r = 8 and x = 3 on a map starting at
    // 0, -5 to 11 becomes 0 to 11. A centre far outside gives an inverted window, which
    // ZnMapSetWindow turns into an empty one.
    for (int i = 0; i < 2; i++) {
        if (w[i] < l.mapCells[i]) w[i] = l.mapCells[i];
        if (w[i + 2] > l.mapCells[i + 2]) w[i + 2] = l.mapCells[i + 2];
    }
    ZnMapSetWindow(m, level, w);
}

// The cell must be empty beforehand. A freed block of the same count is reused before the pool
// grows, and the block index has to fit in 24 bits: count 3, slots 5 and block 7 make the word
// 0x65000007.
void ZnMapSetCell(ZnMap* m, u32 level, i32 x, i32 y, u32 count, u32 slots, const ZnInstance* instances) {
    if (!count || count > 5) EdAssertFail("0 < count <= 5", kZnMapFile, __LINE__);
    std::vector<std::vector<ZnInstance>>& pool = m->pools[count - 1];
    u32 block;
    if (!m->freeBlocks[count - 1].empty()) {
        block = m->freeBlocks[count - 1].back();
        m->freeBlocks[count - 1].pop_back();
    } else {
        block = (u32)pool.size();
        pool.emplace_back();
    }
    pool[block].assign(instances, instances + count);
    *Word(m, level, x, y) = count << 29 | (slots & 31) << 24 | block;
}

u32 ZnMapGetCell(ZnMap* m, u32 level, i32 x, i32 y, ZnInstance** instances, u32* slots) {
    // Outside the window the ring word belongs to another cell, so this test must come before the
    // lookup. When the result is 0, instances is left unwritten.
    if (!In(m->levels[level].window, x, y)) {
        if (slots) *slots = 0;
        return 0;
    }
    u32 word = *Word(m, level, x, y);
    u32 count = word >> 29;
    if (slots) *slots = word >> 24 & 31;
    if (!count) return 0;
    if (count > 5) EdAssertFail("count <= 5", kZnMapFile, __LINE__);
    *instances = m->pools[count - 1][word & 0xFFFFFF].data();
    return count;
}

// Beyond the group's fade distance S the opacity falls linearly to 0 at the level's reach E: with
// S = 1000 and E = 2000, distance 1500 gives 0.5. If E is not above S it drops straight to 0.
// Within S, level 1 stays opaque and higher levels go through PropsStepFade. The models array must
// hold at least added entries.
void ZnMapFade(ZnMap* m, ZnInstance* in, float elapsed, u32 added, const HGrModel* models) {
    if (in->level == 0) EdAssertFail("level > 0", kZnMapFile, __LINE__);
    float dx = in->position.x - m->camera.x, dy = in->position.y - m->camera.y;
    float d = sqrtf(dx * dx + dy * dy);
    float S = in->group->fadeDistance, E = ZnLevelReach(in->level, m->detail);
    float o = in->opacity;
    if (d > S) {
        o = E > S ? (E - d) / (E - S) : 0;
        o = o < 0 ? 0 : o > 1 ? 1 : o;
    } else if (in->level == 1) {
        o = 1;
    } else {
        // Hiding the camera's target: a tall model that may fade, whose footprint the view
        // ray from the camera to the target crosses and whose drawn models that ray meets.
        const ZnModel* record = in->def ? in->def->models[in->group->first + in->file] : nullptr;
        bool hiding = false;
        if (added && m->fadeOn && record && !record->noFade && record->height > 36) {
            const MathCircle circle = {in->position.x, in->position.y, in->group->radius};
            const Vec2 from = {m->camera.x, m->camera.y};
            const Vec2 along = {m->view.x * m->viewLength, m->view.y * m->viewLength};
            float t1 = 0, t2 = 0;
            if (MathSegmentCircleHit2(circle, from, along, &t1, &t2))
                for (u32 i = 0; i < added && !hiding; i++) {
                    float limit = m->viewLength;
                    hiding = GrModelIntersectRay(models[i], &m->camera, &m->view, 0, &limit, 0) != 0;
                }
        }
        PropsStepFade(&o, &in->fade, hiding, elapsed);
    }
    // Written as a negation so that NaN fails as well.
    if (!(o >= 0 && o <= 1)) EdAssertFail("0 <= opacity <= 1", kZnMapFile, __LINE__);
    if (o != in->opacity) {
        in->opacity = o;
        if (in->model) ModelSetOpacity((HModel)in->model, (u32)nearbyintf(o * 255));
    }
}

// The lists point into the pools, so they hold only until cells are released; ZnMapSetWindow
// raises rebuild for that reason.
void ZnMapRebuildLists(ZnMap* m) {
    u32 origin[2];
    MapVisGetOrigin(origin);
    for (auto& l : m->lists) l.clear();
    for (auto& l : m->clusterLists) l.clear();
    for (u32 level = 1; level < ZN_LEVELS; level++) {
        const ZnLevel& l = m->levels[level];
        const u32* seen = MapVisGetTable(0, level - 1, nullptr);
        const u32* water = MapVisGetTable(1, level - 1, nullptr);
        // One bit per cell: levels 1 to 4 have 400, 200, 100 and 50 bits a row, padded to 13, 7, 4
        // and 2 words.
        u32 bits = 400u >> (level - 1), words = (bits + 31) / 32;
        for (i32 y = l.window[1]; y < l.window[3]; y++)
            for (i32 x = l.window[0]; x < l.window[2]; x++) {
                ZnInstance* in;
                u32 n = ZnMapGetCell(m, level, x, y, &in, nullptr);
                if (!n) continue;
                // Table rows count down from the map's upper y bound, so with a zero origin the
                // topmost cell row is row 0. The origin is in level 0 cells and is shifted to this
                // level. Column 37 is bit 5 of word 1.
                i64 col = (i64)(x - l.mapCells[0]) - (origin[0] >> level);
                i64 row = (i64)(l.mapCells[3] - 1 - y) - (origin[1] >> level);
                bool a = false, b = false;
                if (col >= 0 && row >= 0 && col < bits && row < bits) {
                    a = seen[row * words + (u64)col / 32] >> (col % 32) & 1;
                    b = water[row * words + (u64)col / 32] >> (col % 32) & 1;
                }
                for (u32 i = 0; i < n; i++) {
                    if (a) m->lists[0].push_back(&in[i]);
                    if (b) m->lists[1].push_back(&in[i]);
                }
            }
    }
    // A cluster covers 4 by 4 level 0 cells, which is one level 2 cell, so it is looked up in the
    // level 2 tables.
    const u32* seen = MapVisGetTable(0, 1, nullptr);
    const u32* water = MapVisGetTable(1, 1, nullptr);
    i32 top = m->levels[2].mapCells[3];
    for (ZnCluster& c : m->clusters) {
        if (!c.model) continue;
        // floorf keeps negative centres in their own cell: -10 gives -1, where truncation would
        // give 0.
        i32 bx = (i32)floorf(c.centre[0] / 384), by = (i32)floorf(c.centre[1] / 384);
        i64 col = (i64)(bx - m->levels[2].mapCells[0]) - (origin[0] >> 2);
        i64 row = (i64)(top - 1 - by) - (origin[1] >> 2);
        if (col < 0 || row < 0 || col >= 200 || row >= 200) continue;
        if (seen[row * 7 + (u64)col / 32] >> (col % 32) & 1) m->clusterLists[0].push_back(&c);
        if (water[row * 7 + (u64)col / 32] >> (col % 32) & 1) m->clusterLists[1].push_back(&c);
    }
    m->rebuild = 0;
}
