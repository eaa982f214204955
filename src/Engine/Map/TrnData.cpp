// The Terrain section of a map file: the bloat that expands the delivered (stripped) form,
// decoding the heights, unpacking the small tables and computing the vertex light, and the
// import that builds the terrain from the bloated form. Both read downloaded bytes: every
// size, count and index is checked, and bad data fails the step.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/TrnCodec.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"
#include "Host/Os/OsEndian.h"

namespace {

const char kTrnDataFile[] = "TrnData";

// The stripped header packs its fields into 9 bytes, while the bloated one holds two sizes, two
// floats, a 16-bit colour and two more floats: 26 bytes. A shine payload is one byte and four
// floats. A mask has one bit for each of a chunk's 32 x 32 cells.
enum : u32 {
    kSignature = 0x87821134u,
    kVersion = 17,
    kStrippedHeader = 9,
    kBloatedHeader = 26,
    kShine = 17,
    kMaskBytes = 128,
};

// A quarter turn; up to here the sine and the cosine used for the light direction are both not
// negative.
const float kMaxElevation = 1.5707964f;

enum : u32 {
    kTagHeader = 0,
    kTagHeights = 1,
    kTagSurfaces = 2,
    // This tag occurs twice in a section: first for the grid of cell variants, and optionally
    // after the shadows for the shine values. Only the order of the steps tells them apart.
    kTagVariants = 3,
    kTagPriorities = 4,
    kTagFlags = 5,
    kTagShadows = 7,
    // Found in the bloated form only: BloatIntensities computes the values from the heights
    // instead of reading them.
    kTagIntensities = 9,
    kTagEnd = 255
};

// Entry i of either table is the progress share of step i, so a step that is added or moved must
// take its weight along.
const float kImportWeights[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.12f, 0.12f, 0.04f, 0.12f};
const float kBloatWeights[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.04f, 0.04f};

struct Cursor {
    const u8* at;
    const u8* end;
    u32 Left() const { return (u32)(end - at); }
};

// The cells of both sides as a 64-bit product: refused when 0, above 0x1000000, not whole
// chunks or wider than the largest map.
bool SizeUsable(u64 cellsX, u64 cellsY) {
    // In 32 bits, 65536 x 65536 cells would wrap to 0. Once the total has passed this limit, the
    // later 32-bit products of cells, and four times them, are exact.
    u64 total = cellsX * cellsY, side = (u64)MAP_MAX_CHUNKS * TRN_CELLS;
    return total && total <= TRN_MAX_TOTAL && cellsX % 32 == 0 && cellsY % 32 == 0 && cellsX <= side && cellsY <= side;
}

// The map rectangle must be exactly the terrain's cells, or the queries would reach past the
// grids.
bool RectMatches(const float rect[4], u32 cellsX, u32 cellsY) {
    // The comparison is exact, so a rectangle that is off by a fraction, or holds a NaN, does not
    // match.
    return rect[2] - rect[0] == (float)(TRN_CELL * cellsX) && rect[3] - rect[1] == (float)(TRN_CELL * cellsY);
}

// ---- import ----

struct Import {
    const float* rect;
    u32 flags;
    // Null until StepHeader has allocated it. The later steps use it unchecked, so they must run
    // after the header; TrnImport destroys it when a step fails.
    TrnTerrain* terrain;
    Cursor c;
    u32 cells;
};

bool ReadTag(Import& im, u32 tag, u32* length) {
    // On success the cursor stands at the payload, and the caller has to step over its length
    // itself.
    return MsChunkRead(MS_LEVEL_BLOATED, &im.c.at, im.c.end, tag, length);
}

// A payload of exactly the bytes the grid needs.
bool ReadExact(Import& im, u32 tag, u64 bytes, const u8** payload) {
    u32 length = 0;
    // The exact match lets the callers copy the whole grid without checking bounds again.
    if (!ReadTag(im, tag, &length) || length != bytes) return false;
    *payload = im.c.at;
    im.c.at += length;
    return true;
}

template <class T>
void CopyTiles(TrnTileGrid<T>* grid, const u8* p, u32 chunksX, u32 chunksY) {
    // The payload runs chunk by chunk, each as 32 rows of 32 values, and not in rows across the
    // map. The heights of chunk (1, 0) therefore start at byte 4096.
    for (u32 ty = 0; ty < chunksY; ty++)
        for (u32 tx = 0; tx < chunksX; tx++) {
            T* tile = grid->Tile(tx, ty);
            if constexpr (sizeof(T) == 4) {
                for (u32 i = 0; i < 1024; i++) tile[i] = MsLoadF32(p + 4 * i);
                p += 4096;
            } else {
                memcpy(tile, p, 1024);
                p += 1024;
            }
        }
}

bool StepSignature(Import& im) {
    if (im.c.Left() < 8 || OsLoadLe32(im.c.at) != kSignature || OsLoadLe32(im.c.at + 4) != kVersion) return false;
    im.c.at += 8;
    return true;
}

bool StepHeader(Import& im) {
    u32 length = 0;
    // A longer header is accepted. The fields are read from its start, and the cursor later skips
    // the full length.
    if (!ReadTag(im, kTagHeader, &length) || length < kBloatedHeader) return false;
    const u8* p = im.c.at;
    u32 cellsX = OsLoadLe32(p), cellsY = OsLoadLe32(p + 4);
    float range = MsLoadF32(p + 8), elevation = MsLoadF32(p + 12);
    u32 shadow = OsLoadLe16(p + 16);
    float ambient = MsLoadF32(p + 18), diffuse = MsLoadF32(p + 22);
    // The negated comparisons also refuse NaN, for which a plain range < 0 would be false.
    if (!SizeUsable(cellsX, cellsY) || !(range >= 0) || !(elevation >= 0) || elevation > kMaxElevation) return false;
    if (!(ambient < 1e6f) || !(diffuse < 1e6f)) return false;  // NaN or out of all reason
    if (!RectMatches(im.rect, cellsX, cellsY)) {
        LogPrintf(2, "Terrain: the map rectangle does not hold %u x %u cells.", cellsX, cellsY);
        return false;
    }
    im.c.at += length;
    im.cells = cellsX * cellsY;
    TrnTerrain* t = TrnAllocate(im.rect, im.flags, cellsX, cellsY);
    // Stored before the setters run, so that a failure in a later step still finds the terrain to
    // destroy.
    im.terrain = t;
    TrnUpdateSetViewDistance(&t->update, range);
    TrnSetAmbient(t, ambient < 0.01f ? 0.01f : ambient);
    TrnSetElevation(t, elevation);
    TrnSetShadowColor(t, shadow);
    TrnSetDiffuse(t, diffuse < 0.01f ? 0.01f : diffuse);
    return true;
}

bool StepHeights(Import& im) {
    TrnTerrain* t = im.terrain;
    const u8* p;
    if (!ReadExact(im, kTagHeights, 4ull * im.cells, &p)) return false;
    // All heights are checked before the first is copied, since one NaN or infinity would spread
    // into the height ranges, the normals and the box errors.
    for (u64 i = 0; i < im.cells; i++)
        if (!isfinite(MsLoadF32(p + 4 * i))) return false;
    CopyTiles(&t->heights, p, t->chunksX, t->chunksY);
    // Readers such as TrnSampleNormal ask for sample cellsX, one past the last height in the
    // payload. CopyTiles leaves that border unset, so it has to be filled before the grid is used.
    TrnTileGridReplicateEdges(&t->heights);
    TrnRecomputeHeightRanges(t);
    return true;
}

bool StepSurfaces(Import& im) {
    const u8* p;
    if (!ReadExact(im, kTagSurfaces, im.cells, &p)) return false;
    CopyTiles(&im.terrain->surfaces, p, im.terrain->chunksX, im.terrain->chunksY);
    TrnTileGridReplicateEdges(&im.terrain->surfaces);
    return true;
}

bool ReadTable(Import& im, u32 tag, const u8** values, u32* n) {
    u32 length = 0;
    // The first byte is the number of values. The length is tested before that byte is read, and a
    // payload longer than the count needs is skipped whole.
    if (!ReadTag(im, tag, &length) || length < 1 || 1u + im.c.at[0] > length) return false;
    *n = im.c.at[0];
    *values = im.c.at + 1;
    im.c.at += length;
    return true;
}

bool StepPriorities(Import& im) {
    const u8* v;
    u32 n;
    if (!ReadTable(im, kTagPriorities, &v, &n)) return false;
    Array<u8>& a = im.terrain->surfacePriorities;
    // Add appends, so entries that are already in the table have to go first.
    a.count = 0;
    for (u32 i = 0; i < n; i++) a.Add(v[i]);
    return true;
}

bool StepFlags(Import& im) {
    const u8* v;
    u32 n;
    if (!ReadTable(im, kTagFlags, &v, &n)) return false;
    Array<u32>& a = im.terrain->surfaceFlags;
    a.count = 0;
    for (u32 i = 0; i < n; i++) a.Add(v[i] & 0x7Fu);
    // Every surface index must name a type of both tables.
    u32 types = n < im.terrain->surfacePriorities.count ? n : im.terrain->surfacePriorities.count;
    // This needs the surfaces and the priorities to be loaded already, which fixes the step order.
    // With 5 priorities and 4 flags, types is 4 and a surface index of 4 is refused.
    const TrnByteGrid& g = im.terrain->surfaces;
    // The last tile row and column are left out, because they hold the replicated border and not
    // values from the payload.
    for (u32 ty = 0; ty + 1 < g.tilesY; ty++)
        for (u32 tx = 0; tx + 1 < g.tilesX; tx++) {
            const u8* tile = g.Tile(tx, ty);
            for (u32 i = 0; i < 1024; i++)
                if (tile[i] >= types) {
                    LogPrintf(2, "Terrain: surface index %u of %u types.", tile[i], types);
                    return false;
                }
        }
    return true;
}

bool StepVariants(Import& im) {
    TrnTerrain* t = im.terrain;
    const u8* p;
    if (!ReadExact(im, kTagVariants, im.cells / 4, &p)) return false;
    // Two bits per cell make 8 bytes for a chunk's row of 32 cells. The payload is ordered by
    // chunk but the target by map row, so row 2 of chunk (1, 0) goes to 2 * stride + 8.
    u32 stride = t->cellsX / 4;
    for (u32 ty = 0; ty < t->chunksY; ty++)
        for (u32 tx = 0; tx < t->chunksX; tx++)
            for (u32 r = 0; r < 32; r++, p += 8) memcpy(t->variants.bytes.data + (32 * ty + r) * stride + 8 * tx, p, 8);
    return true;
}

bool StepIntensities(Import& im) {
    const u8* p;
    if (!ReadExact(im, kTagIntensities, im.cells, &p)) return false;
    CopyTiles(&im.terrain->intensities, p, im.terrain->chunksX, im.terrain->chunksY);
    TrnTileGridReplicateEdges(&im.terrain->intensities);
    return true;
}

// Entries {u32 size, size bytes, 128 bytes of cell mask} per chunk, each checked against the
// payload; out receives the compressed data (may be null to check only).
bool ReadShadowList(const u8* p, const u8* end, u32 chunks, TrnTerrain* t) {
    for (u32 i = 0; i < chunks; i++) {
        if (end - p < 4) return false;
        u32 size = OsLoadLe32(p);
        p += 4;
        // The sum is taken in 64 bits, since a size near 2^32 would wrap when the mask bytes are
        // added and pass the test.
        if ((u64)(end - p) < (u64)size + kMaskBytes) return false;
        if (t) {
            // The entry records the size and the offset at which the chunk's data will start, so
            // it has to be made before the array grows.
            t->shadows.entries.data[i] = {size, t->shadows.data.count};
            u32 at = t->shadows.data.count;
            t->shadows.data.GrowCount(at + size, false);
            if (size) memcpy(t->shadows.data.data + at, p, size);
            memcpy(t->shadows.masks.data + kMaskBytes * i, p + size, kMaskBytes);
        }
        p += size + kMaskBytes;
    }
    return true;
}

bool StepShadows(Import& im) {
    u32 length = 0;
    if (!ReadTag(im, kTagShadows, &length)) return false;
    TrnTerrain* t = im.terrain;
    u32 chunks = t->chunksX * t->chunksY;
    // The first pass only checks. The second then reads the same bytes and cannot fail, which is
    // why its result is ignored and no half-filled list is left behind.
    if (!ReadShadowList(im.c.at, im.c.at + length, chunks, nullptr)) return false;
    t->shadows.data.count = 0;
    ReadShadowList(im.c.at, im.c.at + length, chunks, t);
    im.c.at += length;
    return true;
}

bool StepShine(Import& im) {
    const u8* saved = im.c.at;
    u32 tag = 0, length = 0;
    // The shine is optional. When the next chunk has another tag or cannot be read, the cursor
    // goes back so that StepEnd sees that chunk.
    if (!MsChunkReadNext(MS_LEVEL_BLOATED, &im.c.at, im.c.end, &tag, &length) || tag != kTagVariants) {
        im.c.at = saved;
        return true;
    }
    // From here on the shine is known to be present, so a short payload is an error and not a
    // missing option.
    if (length < kShine) return false;
    const u8* p = im.c.at;
    // The four floats start at byte 1; the byte before them is not used.
    float v[4] = {MsLoadF32(p + 1), MsLoadF32(p + 5), MsLoadF32(p + 9), MsLoadF32(p + 13)};
    for (float f : v)
        if (!isfinite(f)) return false;
    // The payload names no texture. TrnImport supplies it from the name list when flags has 0x08.
    TrnSetSpecular(im.terrain, nullptr, v[0], v[1], v[2], v[3]);
    im.c.at += length;
    return true;
}

bool StepEnd(Import& im) {
    u32 length = 0;
    // The end chunk must be empty.
    if (!ReadTag(im, kTagEnd, &length) || length) return false;
    im.c.at += length;
    return true;
}

// ---- bloat ----

struct Bloat {
    const float* rect;
    Cursor c;
    Array<u8>* out;
    u32 cellsX, cellsY;
    float elevation;
    // An offset and not a pointer, because the array may move when later steps append to it.
    u32 heightsAt;  // the decoded heights in out
};

void Append(Array<u8>* out, const void* p, u32 n) {
    // The old count is where the new bytes go. Growing may move the array, so p must not point
    // into out.
    u32 at = out->count;
    out->GrowCount(at + n, false);
    if (n) memcpy(out->data + at, p, n);
}

// No length is asked for here: each step has to check the bytes that are left and find the end of
// its own data.
bool ReadStripped(Bloat& b, u32 tag) { return MsChunkRead(MS_LEVEL_STRIPPED, &b.c.at, b.c.end, tag, nullptr); }

bool BloatSignature(Bloat& b) {
    if (b.c.Left() < 8 || OsLoadLe32(b.c.at) != kSignature || OsLoadLe32(b.c.at + 4) != kVersion) return false;
    Append(b.out, b.c.at, 8);
    b.c.at += 8;
    return true;
}

bool BloatHeader(Bloat& b) {
    if (!ReadStripped(b, kTagHeader) || b.c.Left() < kStrippedHeader) return false;
    const u8* p = b.c.at;
    u32 word = OsLoadLe32(p);
    // The word holds the view range in bits 0 to 5, a field that must be 2 in bits 6 and 7, the
    // cell size in bits 8 to 15, and the chunk counts less one, y in bits 16 to 23 and x in bits
    // 24 to 31.
    if (((word >> 6) & 3) != 2 || ((word >> 8) & 0xFF) != TRN_CELL) return false;
    // The stored count is one less than the real one, so 3 means 4 chunks, or 128 cells, and a
    // side of 0 cannot be written.
    b.cellsX = ((word >> 24) + 1) * 32;
    b.cellsY = (((word >> 16) & 0xFF) + 1) * 32;
    // Sizes the import refuses, or a rectangle of another size, are refused here already.
    if (!SizeUsable(b.cellsX, b.cellsY)) return false;
    if (!RectMatches(b.rect, b.cellsX, b.cellsY)) {
        LogPrintf(2, "Terrain: the map rectangle does not hold %u x %u cells.", b.cellsX, b.cellsY);
        return false;
    }
    // The range comes in steps of 3072 units: a stored 5 gives 15360.
    float range = (float)(word & 0x3F) * 3072.0f;
    b.elevation = (float)p[4] * 282.74335f * 0.000021872265f;
    u32 shadow = OsLoadLe16(p + 5);
    // The factor is 2 / 255, so a byte covers 0 to 2.
    float ambient = (float)p[7] * 0.007843138f, diffuse = (float)p[8] * 0.007843138f;
    b.c.at += kStrippedHeader;
    // The fields below are stored at the offsets from which StepHeader reads them, so the two must
    // change together.
    MsChunkBegin(MS_LEVEL_BLOATED, kTagHeader, kBloatedHeader, nullptr, b.out);
    u8 h[kBloatedHeader];
    OsStoreLe32(h, b.cellsX);
    OsStoreLe32(h + 4, b.cellsY);
    MsStoreF32(h + 8, range);
    MsStoreF32(h + 12, b.elevation);
    OsStoreLe16(h + 16, shadow);
    MsStoreF32(h + 18, ambient);
    MsStoreF32(h + 22, diffuse);
    Append(b.out, h, sizeof h);
    return true;
}

bool BloatHeights(Bloat& b) {
    if (!ReadStripped(b, kTagHeights)) return false;
    MsChunkBegin(MS_LEVEL_BLOATED, kTagHeights, 4 * b.cellsX * b.cellsY, nullptr, b.out);
    // Taken after the chunk header is written and before decoding, so it is the offset of the
    // first height. BloatIntensities depends on it.
    b.heightsAt = b.out->count;
    const u32 cells[2] = {b.cellsX, b.cellsY};
    return TrnHeightDecode(cells, &b.c.at, b.c.end, b.out);
}

bool BloatCopy(Bloat& b, u32 tag, u32 bytes) {
    if (!ReadStripped(b, tag) || b.c.Left() < bytes) return false;
    MsChunkBegin(MS_LEVEL_BLOATED, tag, bytes, nullptr, b.out);
    Append(b.out, b.c.at, bytes);
    b.c.at += bytes;
    return true;
}

bool BloatTable(Bloat& b, u32 tag) {
    if (!ReadStripped(b, tag) || !b.c.Left()) return false;
    TrnBitReader r;
    TrnBitOpen(&r, b.c.at, b.c.end);
    // An empty table would bloat into data the import refuses: the bloat fails instead.
    u32 n = TrnBitRead(&r, 8);
    if (!n) return false;
    // Three bits give a width of 1 to 7 once 0 is refused, so each value is at most 127. The count
    // is at most 255 and fits the array.
    u32 w = TrnBitRead(&r, 3);
    // The count and the width take 11 bits, and 7 more round up to whole bytes. Five values of 3
    // bits are 26 bits, and (15 + 18) / 8 gives 4 bytes.
    if (!w || b.c.Left() < (w * n + 18) / 8) return false;
    u8 values[256];
    for (u32 i = 0; i < n; i++) values[i] = (u8)TrnBitRead(&r, w);
    // The next chunk starts on a whole byte, so the unused bits of the last byte are dropped
    // before the bytes are counted.
    TrnBitAlign(&r);
    b.c.at += TrnBitBytesUsed(&r);
    MsChunkBegin(MS_LEVEL_BLOATED, tag, 1 + n, nullptr, b.out);
    u8 count = (u8)n;
    Append(b.out, &count, 1);
    Append(b.out, values, n);
    return true;
}

bool BloatIntensities(Bloat& b) {
    u32 cx = b.cellsX / 32, cy = b.cellsY / 32;
    MsChunkBegin(MS_LEVEL_BLOATED, kTagIntensities, b.cellsX * b.cellsY, nullptr, b.out);
    u32 at = b.out->count;
    // All the room is made at once. Nothing in the loops below grows the array, so the tile
    // pointers taken there stay valid.
    b.out->GrowCount(at + b.cellsX * b.cellsY, false);
    auto h = [&](u32 x, u32 y) {
        // Finds a map sample in the chunk-ordered heights. With 4 chunks across, sample (33, 2) is
        // in tile 1 at 2 * 32 + 1, which is height 1089.
        u32 tile = (y / 32) * cx + x / 32;
        return MsLoadF32(b.out->data + b.heightsAt + 4ull * (1024ull * tile + (y % 32) * 32 + x % 32));
    };
    const float light[4] = {cosf(b.elevation), 0, sinf(b.elevation), 0};
    for (u32 ty = 0; ty < cy; ty++)
        for (u32 tx = 0; tx < cx; tx++) {
            u8* tile = b.out->data + at + 1024ull * (ty * cx + tx);
            for (u32 r = 0; r < 32; r++)
                for (u32 c = 0; c < 32; c++) {
                    u32 x = 32 * tx + c, y = 32 * ty + r;
                    float centre = h(x, y);
                    // The order is up, left, centre, right, down, as TrnVertexLight expects. A
                    // missing neighbour at the map's border takes the centre's height, so the
                    // ground counts as level in that direction.
                    const float n[5] = {y > 0 ? h(x, y - 1) : centre, x > 0 ? h(x - 1, y) : centre, centre,
                                        x + 1 < b.cellsX ? h(x + 1, y) : centre,
                                        y + 1 < b.cellsY ? h(x, y + 1) : centre};
                    tile[32 * r + c] = TrnVertexLight(n, light);
                }
        }
    return true;
}

bool BloatShadows(Bloat& b) {
    if (!ReadStripped(b, kTagShadows)) return false;
    u32 chunks = (b.cellsX / 32) * (b.cellsY / 32);
    const u8* start = b.c.at;
    // This check covers each size in the list, which is what lets the walk below follow the sizes
    // without testing them.
    if (!ReadShadowList(start, b.c.end, chunks, nullptr)) return false;
    // Walk again to find where the list ends.
    const u8* p = start;
    for (u32 i = 0; i < chunks; i++) p += 4 + OsLoadLe32(p) + kMaskBytes;
    u32 lengthAt = 0;
    // The length is written as 0 with its position kept in lengthAt, through which MsChunkEnd
    // completes it after the data.
    MsChunkBegin(MS_LEVEL_BLOATED, kTagShadows, 0, &lengthAt, b.out);
    Append(b.out, start, (u32)(p - start));
    MsChunkEnd(MS_LEVEL_BLOATED, lengthAt, b.out);
    b.c.at = p;
    return true;
}

bool BloatShine(Bloat& b) {
    // The shine is optional, so the tag is only looked at here. When it is another one, the cursor
    // stays in place for BloatEnd.
    if (!b.c.Left() || b.c.at[0] != kTagVariants) return true;
    b.c.at++;
    if (b.c.Left() < kShine) return false;
    MsChunkBegin(MS_LEVEL_BLOATED, kTagVariants, kShine, nullptr, b.out);
    Append(b.out, b.c.at, kShine);
    b.c.at += kShine;
    return true;
}

bool BloatEnd(Bloat& b) {
    if (!ReadStripped(b, kTagEnd)) return false;
    MsChunkBegin(MS_LEVEL_BLOATED, kTagEnd, 0, nullptr, b.out);
    return true;
}

}  // namespace

TrnTerrain* TrnImport(const float rect[4], u32 flags, u32 bytes, const u8* data, const wchar* names,
                      MsProgress* progress) {
    if (!bytes || !data || !names || !progress)
        EdAssertFail("bytes && data && names && progress", kTrnDataFile, __LINE__);
    Import im = {rect, flags, nullptr, {data, data + bytes}, 0};
    // The order is part of the format and of the logic: the header allocates the terrain, the
    // flags step checks the surfaces against both tables, and the grid of variants comes before
    // the shine with the same tag.
    bool (*const steps[11])(Import&) = {StepSignature,  StepHeader,   StepHeights,  StepSurfaces,
                                        StepPriorities, StepFlags,    StepVariants, StepIntensities,
                                        StepShadows,    StepShine, StepEnd};
    bool ok = true;
    for (u32 i = 0; i < 11 && ok; i++) {
        MsProgressPush(progress, kImportWeights[i]);
        ok = steps[i](im);
        MsProgressPop(progress);
    }
    // The texture names: with flag 0x08 the first one is the shine texture.
    if (ok) {
        // The names lie one after another, each with its terminating zero, and an empty name ends
        // the list.
        const wchar* n = names;
        TrnTerrain* t = im.terrain;
        if ((flags & 0x08) && *n) {
            TrnSetSpecular(t, n, t->tex.normalScale, t->tex.shineHeight, t->tex.shineScale,
                           t->tex.shineStrength);
            n += StrLenW(n) + 1;
        }
        // The entries point into names and are not copies, so names has to stay valid through the
        // TrnSetTextures call.
        const wchar* list[TRN_MAX_TEXTURES];
        u32 count = 0;
        for (; *n; n += StrLenW(n) + 1) {
            // Tested before the store, so a list of exactly TRN_MAX_TEXTURES names still passes
            // and one more fails the import.
            if (count == TRN_MAX_TEXTURES) {
                LogPrintf(2, "Terrain: more than %u textures.", TRN_MAX_TEXTURES);
                ok = false;
                break;
            }
            list[count++] = n;
        }
        if (ok) TrnSetTextures(t, count, list);
    }
    if (!ok) {
        // The terrain is null when the signature or the header failed. After any later failure it
        // is destroyed here, so the caller gets null and has nothing to free.
        if (im.terrain) TrnDestroy(im.terrain);
        LogPrintf(2, "Terrain: Failed to import data.");
        return nullptr;
    }
    return im.terrain;
}

bool TrnBloat(const float rect[4], u32 bytes, const u8* data, MsProgress* progress, Array<u8>* out) {
    if ((bytes && !data) || !out) EdAssertFail("(!bytes || data) && out", kTrnDataFile, __LINE__);
    Bloat b = {rect, {data, data + bytes}, out, 0, 0, 0, 0};
    bool ok = true;
    // A step runs only if those before it succeeded. After a failure out keeps what was already
    // appended, so its contents count only when the result is true.
    for (u32 i = 0; i < 11 && ok; i++) {
        MsProgressPush(progress, kBloatWeights[i]);
        switch (i) {
        case 0: ok = BloatSignature(b); break;
        case 1: ok = BloatHeader(b); break;
        case 2: ok = BloatHeights(b); break;
        case 3: ok = BloatCopy(b, kTagSurfaces, b.cellsX * b.cellsY); break;
        case 4: ok = BloatTable(b, kTagPriorities); break;
        case 5: ok = BloatTable(b, kTagFlags); break;
        case 6: ok = BloatCopy(b, kTagVariants, b.cellsX * b.cellsY / 4); break;
        case 7: ok = BloatIntensities(b); break;
        case 8: ok = BloatShadows(b); break;
        case 9: ok = BloatShine(b); break;
        default: ok = BloatEnd(b); break;
        }
        MsProgressPop(progress);
    }
    return ok;
}
