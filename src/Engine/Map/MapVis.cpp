// Map visibility: the height grid of the window around the camera (from a cache of chunk
// summaries), the horizon rays cast over it from the eye, the view frustum's spans, and the
// bit tables at five resolutions.
#include "Engine/Map/MapVis.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Services/MsChunk.h"
#include "Gr/GrCull.h"
#include "Host/Os/OsEndian.h"

namespace {

const char kMapVisFile[] = "MapVis";

// The window is 25 chunks of 16 entries, 400 a side, and an entry covers 2 x 2 terrain cells, 192
// units. The cache is one chunk wider than the window, so no two chunks of a window share a slot.
enum : u32 {
    kN = MAP_VIS_ENTRIES,
    kStride = 416,  // entries a grid row, the last 16 padding
    kCache = 26,
    kChunkEntries = 16,
    kWords0 = 13,  // words a level-0 row
    kWindowChunks = 25,
};

// A finite marker for entries off the terrain, kept apart from the -infinity of the grid's rim,
// which ends a ray differently.
const float kOutside = -3.4028235e38f;
// Word offsets of the levels: 400 rows of 13 words make 5200, 200 of 7 make 1400, 100 of 4 make
// 400, 50 of 2 make 100, and 25 of 1 end the table at 7125.
const u32 kLevelOffset[MAP_VIS_LEVELS] = {0, 5200, 6600, 7000, 7100};
const u32 kTableWords = 7125;

// Heights are z values that shrink upwards: top is the smallest z, raised further by the margin,
// and bottom the largest, the lowest ground.
struct Entry {
    float top, bottom;
};

// cx and cy tell which chunk the slot holds, because chunks 26 apart share one.
struct Slot {
    Entry e[kChunkEntries][kChunkEntries];
    float smallest;
    bool valid;
    i32 cx, cy;
};

// raw holds what the rays saw all round and tables the same cut to the view, so a turn of the
// camera needs no new rays. In both, index 0 is the terrain's bits and index 1 the water's. The
// all-ones origin and entry match no camera position.
struct State {
    Entry grid[kN][kStride];
    Slot cache[kCache][kCache];
    u32 tables[2][kTableWords];
    u32 raw[2][kN * kWords0];
    u8 pairs[65536];
    u32 origin[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    u32 entry[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    float castEyeZ = 0, castThreshold = 0;
    bool gridDue = true, castDue = true;
    float margin = 240;
    bool useData = true;
    float highest = 0;
    float threshold = 0;
};

// Built at first use and never freed, so table pointers stay valid. pairs halves a row of bits:
// bit k is set when bit 2k or 2k + 1 of the index is, so 6 (binary 0110) gives 3.
State* S() {
    static State* s = [] {
        auto* st = new (MemAlloc(sizeof(State), MEM_FLAG_ZERO, kMapVisFile, __LINE__)) State();
        for (u32 v = 0; v < 65536; v++) {
            u32 out = 0;
            for (u32 k = 0; k < 8; k++)
                if (v >> (2 * k) & 3) out |= 1u << k;
            st->pairs[v] = (u8)out;
        }
        return st;
    }();
    return s;
}

void SetBit(u32* row, u32 c) { row[c / 32] |= 1u << (c % 32); }

// The VisData tops of a chunk, merged in (the smaller z wins); false when there is no record.
void MergeData(const MapVisData* d, i32 cx, i32 cy, Slot& slot) {
    if (!d || cx < 0 || cy < 0 || (u32)cx >= d->chunksX || (u32)cy >= d->chunksY) return;
    const u8* block = d->block.data;
    // One 32-bit offset per chunk, row by row, counted from the start of the block; all ones means
    // no record.
    u32 offset = OsLoadLe32(block + 4 * ((u32)cy * d->chunksX + (u32)cx));
    if (offset == 0xFFFFFFFFu) return;
    const u8* p = block + offset;
    const u8* end = block + d->block.count;
    float base = MsLoadF32(p), scale = MsLoadF32(p + 4);
    p += 8;
    u32 n = 0;
    i32 previous = -1;
    auto put = [&](u32 value) {
        // A zero leaves the entry as the terrain gave it but still takes up a place.
        if (value) {
            float top = (float)value * scale + base;
            Entry& e = slot.e[n / kChunkEntries][n % kChunkEntries];
            if (top < e.top) e.top = top;
        }
        n++;
    };
    while (n < 256 && p < end) {
        u32 b = *p++;
        put(b);
        // Two equal bytes in a row are followed by a repeat count: 5 5 3 stands for five entries
        // of 5. The previous byte is then forgotten, so a further 5 starts afresh.
        if ((i32)b == previous && p < end) {
            u32 repeat = *p++;
            for (u32 k = 0; k < repeat && n < 256; k++) put(b);
            previous = -1;
        } else {
            previous = (i32)b;
        }
    }
}

void BuildSlot(State* s, const TrnTerrain* t, const MapVisData* data, i32 cx, i32 cy, Slot& slot) {
    slot.valid = true;
    slot.cx = cx;
    slot.cy = cy;
    slot.smallest = INFINITY;
    // 33 heights a side are the chunk's 32 cells plus the far edge; the last entry of a row reads
    // heights 30 to 32.
    const u32 rect[4] = {32 * (u32)cx, 32 * (u32)cy, 32 * (u32)cx + 33, 32 * (u32)cy + 33};
    TrnHeightCursor c;
    TrnIterHeights(&c, t, rect);
    float z[33][33];
    // Ground that lies below z 0 counts as lying at 0.
    for (u32 j = 0; j < 33; j++)
        for (u32 i = 0; i < 33; i++, c.Next()) z[j][i] = c.Value() > 0 ? 0 : c.Value();
    for (u32 ej = 0; ej < kChunkEntries; ej++)
        for (u32 ei = 0; ei < kChunkEntries; ei++) {
            float lo = INFINITY, hi = -INFINITY;
            for (u32 j = 0; j < 3; j++)
                for (u32 i = 0; i < 3; i++) {
                    float v = z[2 * ej + j][2 * ei + i];
                    if (v < lo) lo = v;
                    if (v > hi) hi = v;
                }
            slot.e[ej][ei] = {lo - s->margin, hi};
        }
    if (s->useData) MergeData(data, cx, cy, slot);
    // Taken after the merge, which may have raised some tops.
    for (auto& row : slot.e)
        for (Entry& e : row)
            if (e.top < slot.smallest) slot.smallest = e.top;
}

void BuildGrid(State* s, const TrnTerrain* t, const MapVisData* data) {
    s->highest = INFINITY;
    for (u32 wy = 0; wy < kWindowChunks; wy++)
        for (u32 wx = 0; wx < kWindowChunks; wx++) {
            i32 cx = (i32)(s->origin[0] / 32 + wx), cy = (i32)(s->origin[1] / 32 + wy);
            bool inside = t && (u32)cx < t->chunksX && (u32)cy < t->chunksY;
            for (u32 ej = 0; ej < kChunkEntries; ej++)
                for (u32 ei = 0; ei < kChunkEntries; ei++) s->grid[16 * wy + ej][16 * wx + ei] = {kOutside, kOutside};
            if (!inside) continue;
            Slot& slot = s->cache[(u32)cx % kCache][(u32)cy % kCache];
            if (!slot.valid || slot.cx != cx || slot.cy != cy) BuildSlot(s, t, data, cx, cy, slot);
            for (u32 ej = 0; ej < kChunkEntries; ej++)
                memcpy(&s->grid[16 * wy + ej][16 * wx], slot.e[ej], sizeof slot.e[ej]);
            if (slot.smallest < s->highest) s->highest = slot.smallest;
        }
    // The rim stops the rays: one that arrives marks the entry visible, then its h drops to
    // -infinity, which is under the ceiling, and it ends.
    for (u32 i = 0; i < kN; i++) {
        s->grid[0][i] = s->grid[kN - 1][i] = {-INFINITY, -INFINITY};
        s->grid[i][0] = s->grid[i][kN - 1] = {-INFINITY, -INFINITY};
    }
}

// One ray from entry (x0, y0) to (x1, y1): returns the step of its first occluder.
u32 CastRay(State* s, i32 x0, i32 y0, i32 x1, i32 y1, float originH, float ceiling) {
    auto clamp = [](i32 v) { return v < 0 ? 0 : v > (i32)kN - 1 ? (i32)kN - 1 : v; };
    x0 = clamp(x0), y0 = clamp(y0), x1 = clamp(x1), y1 = clamp(y1);
    SetBit(&s->raw[0][(u32)y0 * kWords0], (u32)x0);
    i32 dx = x1 - x0, dy = y1 - y0;
    i32 n = abs(dx) > abs(dy) ? abs(dx) : abs(dy);
    u32 first = 0xFFFFFFFFu;
    if (!n) return first;
    bool xMajor = abs(dx) >= abs(dy);
    // h is the z of the lowest line of sight still open at the current step. It starts at
    // infinity, so the first entry, if on the map, sets the slope.
    float h = originH, slope = INFINITY;
    bool water = false;
    i32 minorPrev = xMajor ? y0 : x0;
    for (i32 k = 1; k <= n; k++) {
        i32 major = (xMajor ? x0 : y0) + (xMajor ? (dx > 0 ? k : -k) : (dy > 0 ? k : -k));
        i32 span = xMajor ? dy : dx, start = xMajor ? y0 : x0;
        // Worked out from the start each time, so rounding errors do not add up along the ray.
        i32 minor = start + (i32)lrintf((float)span * (float)k / (float)n);
        h += slope;
        i32 visits[2][2];
        u32 count = 0;
        // On a diagonal step the entry beside the path is visited too, so a ray cannot slip
        // between two entries that touch only at a corner.
        if (minor != minorPrev) {
            visits[count][0] = xMajor ? major : minorPrev;
            visits[count][1] = xMajor ? minorPrev : major;
            count++;
        }
        visits[count][0] = xMajor ? major : minor;
        visits[count][1] = xMajor ? minor : major;
        count++;
        minorPrev = minor;
        for (u32 v = 0; v < count; v++) {
            const Entry& e = s->grid[visits[v][1]][visits[v][0]];
            u32* row0 = &s->raw[0][(u32)visits[v][1] * kWords0];
            u32* row1 = &s->raw[1][(u32)visits[v][1] * kWords0];
            if (e.top == kOutside) {
                // Off the map: a descending sight line still sees the water there.
                if (slope > 0) SetBit(row1, (u32)visits[v][0]);
                return first;
            }
            // The entry lies wholly below the line and is hidden. From originH -500, a ridge with
            // bottom -300 at step 3 gives slope 66.7; at step 4 h is -233, which hides a top of
            // -200 but not one of -340.
            if (h <= e.top) {
                if ((u32)k < first) first = (u32)k;
            } else {
                // The line is lifted only to the entry's lowest ground, so an entry blocks no more
                // than it surely covers.
                if (h > e.bottom) {
                    h = e.bottom;
                    slope = (e.bottom - originH) / (float)k;
                }
                // From here the line of sight reaches down to the water plane, and the mark stays
                // for the rest of the ray.
                if (h >= s->threshold) water = true;
                SetBit(row0, (u32)visits[v][0]);
                if (water) SetBit(row1, (u32)visits[v][0]);
            }
            // At or under the ceiling the line is above each top in the grid and no longer
            // descends, so nothing further out can be seen.
            if (!(h > ceiling)) return first;
        }
    }
    return first;
}

void Cast(State* s, float eyeZ) {
    memset(s->raw, 0, sizeof s->raw);
    // Rays start 50 units above the eye, so the result still covers an eye that climbs by up to
    // 50; MapVisUpdate recasts only beyond that.
    float originH = eyeZ - 50;
    float ceiling = originH < s->highest - 1 ? originH : s->highest - 1;
    i32 cx = (i32)s->entry[0], cy = (i32)s->entry[1];
    // The border once round: down the right edge from the camera's row, left along the
    // bottom, up the left edge, right along the top, down the right edge to the camera's row.
    bool previousShort = false;
    auto border = [&](i32 x, i32 y) {
        // a and b depend on the quadrant and shift both ends by one entry, giving two rays that
        // pass on either side of the camera's entry. CastRay clamps ends that fall off the grid.
        i32 a = (x > cx || (x == cx && y < cy)) ? 1 : 0;
        i32 b = (y < cy || (y == cy && x < cx)) ? 1 : 0;
        u32 d = CastRay(s, cx + 1 - b, cy + 1 - a, x + b, y + a, originH, ceiling);
        // The second ray is cast only where this border entry or the one before met something
        // hidden within 10 steps. This relies on the border being walked in order, so that
        // neighbours follow each other.
        bool isShort = d < 10;
        if (isShort || previousShort) CastRay(s, cx + b, cy + a, x + 1 - b, y + 1 - a, originH, ceiling);
        previousShort = isShort;
    };
    const i32 last = (i32)kN - 1;
    for (i32 y = cy; y <= last; y++) border(last, y);
    for (i32 x = last - 1; x >= 0; x--) border(x, last);
    for (i32 y = last - 1; y >= 0; y--) border(0, y);
    for (i32 x = 1; x <= last; x++) border(x, 0);
    for (i32 y = 1; y < cy; y++) border(last, y);
}

bool s_frustum = true;

// Gives each row the columns from first up to, but not including, end that the view covers; an
// empty row has both equal.
void Spans(State* s, const float rect[4], u32 first[kN], u32 end[kN]) {
    for (u32 r = 0; r < kN; r++) first[r] = 0, end[r] = kN;
    if (!s_frustum) return;
    float x0 = rect[0] + 96.0f * (float)s->origin[0], y0 = rect[3] - 96.0f * (float)s->origin[1];
    i32 c0 = (i32)floorf(x0 / 192.0f), r0 = (i32)floorf(y0 / 192.0f);
    if (abs(c0) > 1000000 || abs(r0) > 1000000) return;
    static GrCullRange ranges[kN];
    const f32 cell[2] = {192, 192};
    const i32 rows[2] = {r0 - (i32)kN, r0};
    i32 box[4];
    GrCullGridCells(cell, rows, ranges, box);
    for (u32 i = 0; i < kN; i++) {
        const GrCullRange& g = ranges[kN - 1 - i];  // our row i is world row r0 - 1 - i
        // Turns world columns into window columns and clips them: with c0 = 10, a range of 8 to 30
        // becomes 0 to 20.
        i32 a = g.first - c0, b = g.end - c0;
        a = a < 0 ? 0 : a > (i32)kN ? (i32)kN : a;
        b = b < 0 ? 0 : b > (i32)kN ? (i32)kN : b;
        first[i] = (u32)a;
        end[i] = (u32)(b > a ? b : a);
    }
}

void BuildTables(State* s, const float rect[4]) {
    u32 first[kN], end[kN];
    Spans(s, rect, first, end);
    for (u32 kind = 0; kind < 2; kind++) {
        u32* t = s->tables[kind];
        memset(t, 0, sizeof s->tables[kind]);
        for (u32 r = 0; r < kN; r++)
            for (u32 w = 0; w < kWords0; w++) {
                u32 mask = 0;
                for (u32 b = 0; b < 32; b++) {
                    u32 c = 32 * w + b;
                    if (c >= first[r] && c < end[r]) mask |= 1u << b;
                }
                t[r * kWords0 + w] = s->raw[kind][r * kWords0 + w] & mask;
            }
        // Each level is made from the one before, so the order matters. A bit is set when one of
        // the four below it is: level 0 row 4, column 70 sets level 1 row 2, column 35.
        for (u32 l = 1; l < MAP_VIS_LEVELS; l++) {
            u32 n = kN >> l, words = (n + 31) / 32, prevWords = ((kN >> (l - 1)) + 31) / 32;
            const u32* prev = t + kLevelOffset[l - 1];
            u32* cur = t + kLevelOffset[l];
            for (u32 r = 0; r < n; r++)
                for (u32 w = 0; w < words; w++) {
                    u32 out = 0;
                    for (u32 half = 0; half < 2; half++) {
                        u32 pw = 2 * w + half;
                        // An odd word count leaves the last word half filled: of level 0's 13
                        // words, the seventh word of level 1 has only word 12 to read.
                        if (pw >= prevWords) continue;
                        u32 v = prev[2 * r * prevWords + pw] | prev[(2 * r + 1) * prevWords + pw];
                        u32 bits = s->pairs[v & 0xFFFF] | (u32)s->pairs[v >> 16] << 8;
                        out |= bits << (16 * half);
                    }
                    cur[r * words + w] = out;
                }
        }
    }
}

}  // namespace

// Off, rows keep their full width; it takes effect when the tables are next built.
void MapVisUseFrustumForTests(bool on) { s_frustum = on; }

// Does as little as the camera's move allows: the grid when the window shifts, the rays when the
// entry, height or threshold calls for it, the tables on each call. The result is true when grid
// or rays were redone; rect counts only without terrain.
bool MapVisUpdate(const TrnTerrain* terrain, const MapVisData* data, const float rect[4], float eyeX, float eyeY,
                  float eyeZ, float threshold, bool* water) {
    State* s = S();
    bool rebuilt = false;
    u32 cellsX = terrain ? terrain->cellsX : 0, cellsY = terrain ? terrain->cellsY : 0;
    const float* r = terrain ? terrain->rect : rect;
    float x = eyeX < r[0] ? r[0] : eyeX > r[2] ? r[2] : eyeX;
    float y = eyeY < r[1] ? r[1] : eyeY > r[3] ? r[3] : eyeY;
    // A NaN passes the clamps above, since comparisons with it are false, and must not reach the
    // conversion to an integer.
    if (!(x == x)) x = r[0];
    if (!(y == y)) y = r[3];
    u32 cell[2] = {(u32)((x - r[0]) / 96.0f), (u32)((r[3] - y) / 96.0f)};
    if (cellsX && cell[0] >= cellsX) cell[0] = cellsX - 1;
    if (cellsY && cell[1] >= cellsY) cell[1] = cellsY - 1;
    u32 origin[2], entry[2];
    for (u32 i = 0; i < 2; i++) {
        // The window starts 12 chunks before the camera's and so moves only in whole chunks. Cell
        // 1000 is in chunk 31, giving origin 19 * 32 = 608 and entry (1000 - 608) / 2 = 196.
        i32 o = ((i32)(cell[i] / 32) - 12) * 32;
        origin[i] = o < 0 ? 0 : (u32)o;
        u32 e = (cell[i] - origin[i]) / 2;
        // Held off the rim, whose entries would end the rays at once.
        entry[i] = e < 1 ? 1 : e > 398 ? 398 : e;
    }
    if (origin[0] != s->origin[0] || origin[1] != s->origin[1] || s->gridDue) {
        s->origin[0] = origin[0];
        s->origin[1] = origin[1];
        BuildGrid(s, terrain, data);
        s->gridDue = false;
        s->castDue = true;
        rebuilt = true;
    }
    if (!(eyeZ == eyeZ)) eyeZ = 0;
    // An eye that sinks needs no new rays: what was seen from higher up is kept.
    if (entry[0] != s->entry[0] || entry[1] != s->entry[1] || eyeZ < s->castEyeZ - 50 ||
        threshold != s->castThreshold || s->castDue) {
        s->entry[0] = entry[0];
        s->entry[1] = entry[1];
        s->castEyeZ = eyeZ;
        s->castThreshold = threshold;
        s->threshold = threshold;
        Cast(s, eyeZ);
        s->castDue = false;
        rebuilt = true;
    }
    // Done on each call because the view may have turned without the camera moving.
    BuildTables(s, r);
    bool any = false;
    for (u32 w = 0; w < kN * kWords0 && !any; w++) any = s->tables[1][w] != 0;
    *water = any;
    return rebuilt;
}

// Slots are known by chunk position alone, so this must be called when the terrain or its heights
// change. It also puts the margin back to 240; a later import sets its own.
void MapVisResetCache() {
    State* s = S();
    for (auto& row : s->cache)
        for (Slot& slot : row) slot.valid = false;
    s->margin = 240;
    s->gridDue = true;
    s->castDue = true;
}

// Lasts until the next MapVisUpdate, which builds the tables anew from the rays.
void MapVisMarkAllVisible() {
    State* s = S();
    memset(s->tables, 0xFF, sizeof s->tables);
}

// The pointer stays good, but its words change with each update. end, when given, receives the
// address just past the level's last word.
const u32* MapVisGetTable(u32 kind, u32 level, const u32** end) {
    if (kind > 1 || level >= MAP_VIS_LEVELS) EdAssertFail("kind <= 1 && level < 5", kMapVisFile, __LINE__);
    State* s = S();
    const u32* t = s->tables[kind] + kLevelOffset[level];
    if (end)
        *end = level + 1 < MAP_VIS_LEVELS ? s->tables[kind] + kLevelOffset[level + 1] : s->tables[kind] + kTableWords;
    return t;
}

MapVisData* MapVisDataImport(const float rect[4], u32 bytes, const u8* data) {
    if (!data || bytes < 16 || OsLoadLe32(data) != MAP_VIS_SIGNATURE || OsLoadLe32(data + 4) != 0) return nullptr;
    float margin = MsLoadF32(data + 8);
    u32 n = OsLoadLe32(data + 12);
    // Written so that a NaN margin fails too.
    if (n > bytes - 16 || !(margin >= 0 && margin < 1e6f)) return nullptr;
    float w = ceilf((rect[2] - rect[0]) / 3072.0f), h = ceilf((rect[3] - rect[1]) / 3072.0f);
    // The cap also turns down NaN and keeps the chunk counts and the table size small enough for
    // the arithmetic below.
    if (!(w >= 0 && w <= 4096 && h >= 0 && h <= 4096)) return nullptr;
    u32 chunksX = (u32)w, chunksY = (u32)h;
    u64 table = 4ull * chunksX * chunksY;
    if (table > n) return nullptr;
    const u8* block = data + 16;
    // Every record must lie in the block and describe exactly 256 entries.
    for (u32 i = 0; i < chunksX * chunksY; i++) {
        u32 offset = OsLoadLe32(block + 4 * i);
        if (offset == 0xFFFFFFFFu) continue;
        // A record may not start inside the offset table and needs 8 bytes for its base and scale.
        if (offset < table || (u64)offset + 8 > n) return nullptr;
        const u8* p = block + offset + 8;
        const u8* end = block + n;
        u32 count = 0;
        i32 previous = -1;
        while (count < 256) {
            if (p >= end) return nullptr;
            u32 b = *p++;
            count++;
            if ((i32)b == previous) {
                if (p >= end) return nullptr;
                count += *p++;
                previous = -1;
            } else {
                previous = (i32)b;
            }
        }
        // A repeat count can overshoot: at 254 entries, a repeat of 5 makes 259 and the file is
        // refused.
        if (count != 256) return nullptr;
    }
    auto* d = new (MemAlloc(sizeof(MapVisData), MEM_FLAG_ZERO, kMapVisFile, __LINE__)) MapVisData();
    d->chunksX = chunksX;
    d->chunksY = chunksY;
    d->margin = margin;
    d->block.GrowCount(n, false);
    if (n) memcpy(d->block.data, block, n);
    // Cached tops were built with the old margin and without this data, so they must be built
    // again; the new grid brings new rays with it.
    State* s = S();
    s->margin = margin;
    s->gridDue = true;
    for (auto& row : s->cache)
        for (Slot& slot : row) slot.valid = false;
    return d;
}

// Cached slots hold merged values, not pointers into the data, so they keep its tops until they
// are reset.
void MapVisDataDestroy(MapVisData* data) {
    if (!data) return;
    data->~MapVisData();
    MemFree(data);
}

// Slots were filled under the old setting and cannot be reused.
void MapVisToggleData() {
    State* s = S();
    s->useData = !s->useData;
    MapVisResetCache();
}

bool MapVisDataInUse() { return S()->useData; }

// Both indices must be below 400; they are not checked. The rim reads as -infinity, not as its
// terrain.
void MapVisGetEntry(u32 column, u32 row, float out[2]) {
    const State* s = S();
    out[0] = s->grid[row][column].top;
    out[1] = s->grid[row][column].bottom;
}

// Counted in terrain cells, not entries; a multiple of 32 once an update has run.
void MapVisGetOrigin(u32 out[2]) {
    out[0] = S()->origin[0];
    out[1] = S()->origin[1];
}

void MapVisGetCameraEntry(u32 out[2]) {
    out[0] = S()->entry[0];
    out[1] = S()->entry[1];
}

// The smallest top in the window as a z, or infinity when no chunk of the terrain lies in it.
float MapVisGetHighest() { return S()->highest; }
