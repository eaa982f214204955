// The terrain object and its section: an empty terrain for a map without terrain data, the
// grids and their cursors, the chunk table, and the section's bloat and import against
// sections written in the test from the format.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/TrnCodec.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace trndatatest {
namespace {

using MapFile::Bytes;

const wchar kNoNames[1] = {0};

// Owns an imported or created terrain and destroys it at the end of the scope, null allowed. Do
// not copy one: both copies would destroy the same terrain.
struct Terrain {
    TrnTerrain* t;
    explicit Terrain(TrnTerrain* p) : t(p) {}
    ~Terrain() {
        if (t) TrnDestroy(t);
    }
    TrnTerrain* operator->() const { return t; }
};

// The check on the ranges runs for failed imports too, so an error path of TrnImport must also
// leave one progress range behind. The caller owns the terrain returned, or gets null.
TrnTerrain* Import(const Bytes& data, const float rect[4], u32 flags = 0, const wchar* names = kNoNames) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TrnTerrain* t = TrnImport(rect, flags, (u32)data.size(), data.data(), names, &progress);
    EXPECT_EQ(1u, progress.ranges.count);
    return t;
}

bool Bloat(const Bytes& data, const float rect[4], Array<u8>* out) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return TrnBloat(rect, (u32)data.size(), data.data(), &progress, out);
}

// A grid hangs from its left edge and its highest y, 96 units a cell. For 64 x 32 cells this gives
// -1000 to 5144 in x and 1928 to 5000 in y.
void RectFor(u32 cellsX, u32 cellsY, float rect[4]) {
    rect[0] = -1000;
    rect[3] = 5000;
    rect[2] = rect[0] + 96.0f * (float)cellsX;
    rect[1] = rect[3] - 96.0f * (float)cellsY;
}

// The intensity of a vertex as the format defines it, with exact square roots.
u8 Intensity(const MapFile::Terrain& t, u32 x, u32 y, float e) {
    // A neighbour outside the map counts as being at the height of the vertex itself, which makes
    // the ground level beyond the border.
    auto h = [&](i64 xx, i64 yy) {
        if (xx < 0 || yy < 0 || xx >= t.cellsX || yy >= t.cellsY) return (double)t.H(x, y);
        return (double)t.H((u32)xx, (u32)yy);
    };
    struct D3 {
        double x, y, z;
    };
    auto sub = [](D3 a, D3 b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto cross = [](D3 a, D3 b) { return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    auto unit = [](D3 a) {
        double l = sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        return D3{a.x / l, a.y / l, a.z / l};
    };
    D3 c = {0, 0, h(x, y)}, u = {0, -96, h(x, (i64)y - 1)}, l = {-96, 0, h((i64)x - 1, y)}, r = {96, 0, h(x + 1, y)},
       d = {0, 96, h(x, y + 1)};
    // Each of the four triangles around the vertex gives a unit normal, so a steep, larger one
    // weighs no more than the others in the sum. On level ground a is (-96, 0, 0) x (0, -96, 0),
    // which points up.
    D3 a = unit(cross(sub(l, c), sub(u, c))), b = unit(cross(sub(c, r), sub(u, r))),
       cc = unit(cross(sub(d, c), sub(l, c))), dd = unit(cross(sub(d, r), sub(c, r)));
    D3 n = unit({a.x + b.x + cc.x + dd.x, a.y + b.y + cc.y + dd.y, a.z + b.z + cc.z + dd.z});
    // The light direction is (cos e, 0, sin e), so y of the normal plays no direct part, and at e
    // = pi / 2 level ground gets 1.
    double m = n.x * cos(e) + n.z * sin(e);
    m = m < 0 ? 0 : m > 1 ? 1 : m;
    double o = 1 - m;
    // The curve brightens weak light: a cosine of 0.5 gives 1 - 0.0625 = 0.9375, stored as 239.
    return (u8)lround((1 - o * o * o * o) * 255);
}

TEST(TrnTerrainObject, CreateSizesAndDefaults) {
    // The grid is made of whole chunks of 32 cells, 3072 units, kept at the rectangle's left edge
    // and highest y. A side of 97 units rounds up to one chunk, so y runs from 117 down to -2955;
    // an empty rectangle gives 64 x 64 cells.
    struct Row {
        float rect[4];
        u32 cellsX, cellsY;
        float anchored[4];
    } rows[] = {
        {{0, 0, 0, 0}, 64, 64, {0, -6144, 6144, 0}},
        {{-3072, -3072, 3072, 3072}, 64, 64, {-3072, -3072, 3072, 3072}},
        {{10, 20, 107, 117}, 32, 32, {10, 117 - 3072, 10 + 3072, 117}},
        {{0, 0, 3072 * 3, 3072}, 96, 32, {0, 0, 9216, 3072}},
    };
    for (const Row& r : rows) {
        Terrain t(TrnCreate(r.rect, 0));
        EXPECT_EQ(r.cellsX, t->cellsX);
        EXPECT_EQ(r.cellsY, t->cellsY);
        EXPECT_EQ(std::vector<float>(r.anchored, r.anchored + 4), std::vector<float>(t->rect, t->rect + 4));
    }
    float rect[4] = {0, 0, 6144, 6144};
    Terrain t(TrnCreate(rect, 0));
    // Heights -100 but the last row and column, which read 0; intensities 255 with the
    // default lighting; one surface type.
    for (u32 y = 0; y <= 64; y++)
        for (u32 x = 0; x <= 64; x++) {
            bool edge = x == 64 || y == 64;
            ASSERT_EQ(edge ? 0.0f : -100.0f, t->heights.Get(x, y)) << x << "," << y;
            ASSERT_EQ(edge ? 0 : 255, t->intensities.Get(x, y)) << x << "," << y;
        }
    u32 count = 0;
    const u32* flags = TrnGetSurfaceTypes(t.t, &count);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, flags[0]);
    EXPECT_EQ(0u, TrnGetSurfaceTypeAt(t.t, 5, 5));
    // The per-chunk range takes in the neighbours' first row and column (33 x 33 samples).
    EXPECT_EQ(-100.0f, t->heights.ranges.data[0].zmin);
    EXPECT_EQ(-100.0f, t->heights.ranges.data[0].zmax);
    // Chunk 3 is the last of the 2 x 2 chunks, so its 33 samples a side reach the row and column
    // of zeros; chunk 0 ends among the -100s.
    EXPECT_EQ(0.0f, t->heights.ranges.data[3].zmax);
    // Every chunk shares one blank shadow of 544 bytes.
    EXPECT_EQ(544u, t->shadows.data.count);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(544u, t->shadows.entries.data[i].size);
    u8 bitmap[TRN_SHADOW_BYTES];
    memset(bitmap, 0xAA, sizeof bitmap);
    EXPECT_TRUE(TrnShadowListDecode(t.t, 1, 1, bitmap));
    for (u8 b : bitmap) ASSERT_EQ(0, b);

    float huge[4] = {0, 0, 96.0f * 4100, 96};
    EXPECT_ED_ASSERT_IN(TrnCreate(huge, 0), "TrnTerrain");
    float inverted[4] = {10, 0, 0, 10};
    EXPECT_ED_ASSERT_IN(TrnCreate(inverted, 0), "TrnTerrain");
}

TEST(TrnTerrainObject, ChunkRecordsAreRecycled) {
    float rect[4] = {0, 0, 6144, 6144};
    Terrain t(TrnCreate(rect, 0));
    TrnChunk* a = TrnChunkAcquire(t.t, 1, 0);
    EXPECT_EQ(0xA00u, a->flags);
    EXPECT_EQ(a, TrnChunkAcquire(t.t, 1, 0)) << "an acquired slot keeps its record";
    TrnChunk* b = TrnChunkAcquire(t.t, 0, 1);
    a->flags |= 0x10;
    // The order of release matters: b goes back last, so the next acquire returns b and the one
    // after it a, whatever slots they ask for.
    TrnChunkRelease(t.t, 1, 0);
    TrnChunkRelease(t.t, 0, 1);
    EXPECT_EQ(nullptr, TrnChunkGet(t.t, 1, 0));
    // The most recently released record comes back first, reset.
    EXPECT_EQ(b, TrnChunkAcquire(t.t, 1, 1));
    TrnChunk* again = TrnChunkAcquire(t.t, 0, 0);
    EXPECT_EQ(a, again);
    EXPECT_EQ(0xA00u, again->flags);
    EXPECT_EQ(-1, again->level);
    EXPECT_ED_ASSERT_IN(TrnChunkRelease(t.t, 1, 0), "TrnTerrain");
    EXPECT_ED_ASSERT_IN(TrnChunkAcquire(t.t, 2, 0), "TrnTerrain");
    TrnScratchCreate(3);
    EXPECT_ED_ASSERT_IN(TrnScratchCreate(3), "TrnTerrain");
    TrnScratchDestroy(3);
    EXPECT_ED_ASSERT_IN(TrnScratchGet(3), "TrnTerrain");
    // 1024 quads of four vertices and six indices. The last quad, 1023, starts at vertex 4092 and
    // at index 6138, and its triangles share the edge 4093 to 4094.
    u16 quads[6 * 1024];
    TrnQuadIndexFill(quads);
    EXPECT_EQ((std::vector<u16>{4092, 4093, 4094, 4094, 4093, 4095}), std::vector<u16>(quads + 6138, quads + 6144));
}

TEST(TrnTerrainObject, CursorsWalkTilesInRowOrder) {
    float rect[4] = {0, 0, 6144, 6144};
    Terrain t(TrnCreate(rect, 0));
    for (u32 y = 0; y <= 64; y++)
        for (u32 x = 0; x <= 64; x++) t->heights.Set(x, y, (float)(1000 * y + x));
    // The rectangles are first column, first row, end column and end row, the ends excluded, over
    // 65 x 65 vertices. They cover the whole grid, spans across the tile borders at 32, the extra
    // last column and row, and an empty one.
    struct Row {
        u32 rect[4];
    } rows[] = {{{0, 0, 65, 65}},  {{31, 3, 40, 6}},  {{60, 30, 65, 34}},
                {{64, 0, 65, 65}}, {{0, 64, 65, 65}}, {{5, 5, 5, 9}}};
    for (const Row& r : rows) {
        TrnHeightCursor c;
        TrnIterHeights(&c, t.t, r.rect);
        for (u32 y = r.rect[1]; y < r.rect[3]; y++)
            for (u32 x = r.rect[0]; x < r.rect[2]; x++, c.Next())
                ASSERT_EQ((float)(1000 * y + x), c.Value()) << x << "," << y;
        if (r.rect[0] == r.rect[2]) { EXPECT_EQ(0u, c.runLength); }
    }
    // Neighbour reads across tile borders, up from a row that is a multiple of 32.
    const u32 r[4] = {31, 32, 33, 33};
    TrnHeightCursor c;
    TrnIterHeights(&c, t.t, r);
    // The cursor starts at column 31, the last of its tile, and row 32, the first of one, so the
    // reads to the right and up leave the tile while left and down stay inside.
    EXPECT_EQ(31031.0f, c.ReadUp());
    EXPECT_EQ(32032.0f, c.ReadRight());
    EXPECT_EQ(32030.0f, c.ReadLeft());
    EXPECT_EQ(33031.0f, c.ReadDown());
    c.Skip(1);
    EXPECT_EQ(32032.0f, c.Value());
    const u32 bad[4] = {0, 0, 66, 10};
    EXPECT_ED_ASSERT_IN(TrnIterHeights(&c, t.t, bad), "TrnMap");
    u32 size[2];
    Array<float> copy;
    TrnCopyHeights(t.t, size, &copy);
    EXPECT_EQ(64u * 64u, copy.count);
    EXPECT_EQ(63063.0f, copy.data[64 * 64 - 1]);
}

MapFile::Terrain Sample() {
    MapFile::Terrain t;
    t.cellsX = 64;
    t.cellsY = 32;
    for (u32 y = 0; y < t.cellsY; y++)
        for (u32 x = 0; x < t.cellsX; x++) {
            t.heights.push_back(-16 * (i32)((x * 7 + y * 3) % 23) + 16 * (i32)(x == 40 ? 50 : 0));
            t.surfaces.push_back((u8)((x / 8 + y / 8) % 3));
            t.variants.push_back((u8)((x + 2 * y) % 4));
        }
    t.priorities = {2, 0, 1};
    t.flags = {0x41, 0x48, 0xFF};
    t.elevation = 254;
    t.ambient = 1;  // 0.0078: raised to 0.01 by the import
    t.diffuse = 200;
    t.shadow = 0x1234;
    t.viewRange = 1;
    // Chunk 1 has a shadowed first column of pixels and two masked cells.
    std::vector<bool> row(272, false);
    row[0] = true;
    MapFile::Bytes code;
    // Each row codes as 0, 1, 255, 17: no clear pixel, one set, 254 + 17 clear. That is 4 * 272 =
    // 1088 bytes, a size the stripped tests below count on when they cut the section.
    for (u32 r = 0; r < 272; r++) {
        MapFile::Bytes rc = TrnCoder::ShadowRow(row);
        code.insert(code.end(), rc.begin(), rc.end());
    }
    t.shadowCodes = {MapFile::ClearShadow(), code};
    MapFile::Bytes mask(128, 0);
    // 128 bytes hold one bit for each of the 32 x 32 cells; these two set the first and the last.
    mask[0] = 0x80;
    mask[127] = 0x01;
    t.masks = {MapFile::Bytes(128, 0), mask};
    t.hasShine = true;
    t.shine[0] = 2.5f, t.shine[1] = -300, t.shine[2] = 4, t.shine[3] = 0.75f;
    return t;
}

TEST(TrnSection, BloatAndImportRoundTrip) {
    MapFile::Terrain src = Sample();
    float rect[4];
    RectFor(src.cellsX, src.cellsY, rect);
    Array<u8> out;
    ASSERT_TRUE(Bloat(MapFile::TerrainStripped(src), rect, &out));
    Bytes bloated(out.data, out.data + out.count);
    // Everything but the computed intensities equals the bloated form written from the format.
    MapFile::Terrain expect = src;
    for (u8& f : expect.flags) f &= 0x7F;  // seven bits a flag in the stripped table
    for (u32 y = 0; y < src.cellsY; y++)
        for (u32 x = 0; x < src.cellsX; x++) expect.intensities.push_back(Intensity(src, x, y, 1.5707964f));
    Bytes want = MapFile::TerrainBloated(expect);
    ASSERT_EQ(want.size(), bloated.size());
    // The intensities (tag 9) may differ by one step: the client's square roots are fast ones.
    size_t at = 8 + 5 + 26 + 5 + 4 * 2048 + 5 + 2048 + 5 + 4 + 5 + 4 + 5 + 512;
    // Offset 10824 follows from the layout: 8 bytes of signature and version, then records with a
    // tag and a length in 5 bytes each. The payloads before this one are the 26-byte header, 2048
    // floats, 2048 surface bytes, two tables of 4 bytes and 512 bytes at two bits a cell. A new
    // record before the intensities moves it.
    ASSERT_EQ(9, bloated[at]);
    for (size_t i = 0; i < bloated.size(); i++) {
        // Only the payload gets the tolerance; the tag and length of the record must match
        // exactly.
        if (i > at + 4 && i < at + 5 + 2048) ASSERT_LE(abs((int)bloated[i] - (int)want[i]), 1) << i;
        else ASSERT_EQ(want[i], bloated[i]) << i;
    }
    EXPECT_EQ(1.5707964f, MsLoadF32(bloated.data() + 8 + 5 + 12)) << "elevation byte 254 is pi / 2";
    EXPECT_EQ(200 * 0.007843138f, MsLoadF32(bloated.data() + 8 + 5 + 22));

    Terrain t(Import(bloated, rect));
    ASSERT_NE(nullptr, t.t);
    EXPECT_EQ(64u, t->cellsX);
    EXPECT_EQ(32u, t->cellsY);
    EXPECT_EQ(3u, t->update.viewDistance) << "at least three chunks";
    EXPECT_FLOAT_EQ(0.01f, t->tex.ambient);
    EXPECT_FLOAT_EQ(200 * 0.007843138f, t->tex.diffuse);
    EXPECT_EQ(0x12341234u, t->tex.shadowColour);
    EXPECT_FLOAT_EQ(1.5707964f, t->tex.elevation);
    EXPECT_EQ(2.5f, t->tex.normalScale);
    EXPECT_EQ(-300.0f, t->tex.shineHeight);
    EXPECT_EQ(0.75f, t->tex.shineStrength);
    for (u32 y = 0; y <= 32; y++)
        for (u32 x = 0; x <= 64; x++) {
            u32 sx = x < 64 ? x : 63, sy = y < 32 ? y : 31;  // the edges repeat the row and column before
            ASSERT_EQ((float)src.H(sx, sy), t->heights.Get(x, y)) << x << "," << y;
            ASSERT_EQ(src.S(sx, sy), t->surfaces.Get(x, y));
            ASSERT_EQ(expect.intensities[sy * 64 + sx], t->intensities.Get(x, y)) << "as bloated";
        }
    EXPECT_EQ((std::vector<u8>{2, 0, 1}), std::vector<u8>(t->surfacePriorities.data, t->surfacePriorities.data + 3));
    EXPECT_EQ((std::vector<u32>{0x41, 0x48, 0x7F}), std::vector<u32>(t->surfaceFlags.data, t->surfaceFlags.data + 3));
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 64; x++) ASSERT_EQ((x + 2 * y) % 4, TrnCellVariant(t.t, x, y));
    u8 bitmap[TRN_SHADOW_BYTES];
    ASSERT_TRUE(TrnShadowListDecode(t.t, 1, 0, bitmap));
    EXPECT_EQ(0x80, bitmap[0]);
    EXPECT_EQ(0x80, bitmap[34 * 271]);
    EXPECT_EQ(0, bitmap[1]);
    // Chunk 0's mask takes bytes 0 to 127, so this is the first byte of chunk 1's.
    EXPECT_EQ(0x80, t->shadows.masks.data[128]);
    // A section without the shine record: the end tag stands in its place.
    src.hasShine = false;
    out.count = 0;
    ASSERT_TRUE(Bloat(MapFile::TerrainStripped(src), rect, &out));
    Terrain plain(Import(Bytes(out.data, out.data + out.count), rect));
    ASSERT_NE(nullptr, plain.t);
    EXPECT_EQ(0.0f, plain->tex.shineStrength);
}

TEST(TrnSection, HeaderSizes) {
    TestLogCapture log;
    // A rectangle that does not match: the size check passed when the mismatch is reported.
    // A side holds at most 63 chunks (2016 cells), as the largest map does.
    struct Row {
        u32 cellsX, cellsY;
        bool sizeAccepted;
    } rows[] = {{2016, 2016, true}, {2048, 32, false},     {32, 2048, false}, {4096, 4096, false}, {4128, 4096, false},
                {0, 64, false},     {65536, 65536, false}, {48, 64, false},   {64, 32, true}};
    // The section ends after its header, so each import fails. What tells the rows apart is the
    // log: the message that the rectangle does not hold the cells appears when the size check has
    // passed. The 96 x 96 rectangle fits none of the sizes.
    for (const Row& r : rows) {
        MapFile::Out o;
        o.U32(0x87821134).U32(17);
        o.Tag(2, 0, 26).U32(r.cellsX).U32(r.cellsY).F32(3072).F32(0.5f).U16(0).F32(0.5f).F32(0.5f);
        log.Clear();
        float rect[4] = {0, 0, 96, 96};
        EXPECT_EQ(nullptr, Import(o.b, rect));
        EXPECT_TRUE(log.Has(2, "Terrain: Failed to import data."));
        EXPECT_EQ(r.sizeAccepted, log.Contains("does not hold")) << r.cellsX << " x " << r.cellsY;
    }
    // The header's ranges: a negative view range, an elevation above pi / 2.
    for (float range : {-1.0f, NAN})
        for (float elevation : {0.5f, 1.5707965f, -0.1f}) {
            MapFile::Out o;
            o.U32(0x87821134).U32(17);
            o.Tag(2, 0, 26).U32(32).U32(32).F32(range).F32(elevation).U16(0).F32(0.5f).F32(0.5f);
            float rect[4] = {0, 0, 3072, 3072};
            EXPECT_EQ(nullptr, Import(o.b, rect));
        }
}

TEST(TrnSection, BadSectionsFailTheirImport) {
    MapFile::Terrain src = Sample();
    src.hasShine = false;
    float rect[4];
    RectFor(src.cellsX, src.cellsY, rect);
    Bytes good = MapFile::TerrainBloated(src);
    // Changes a copy of the sample and writes it again, so that lengths and counts fit the changed
    // data and the change itself is what must be refused. The rows that edit bytes of good leave
    // its lengths alone.
    auto with = [&](auto change) {
        MapFile::Terrain t = src;
        change(t);
        return MapFile::TerrainBloated(t);
    };
    struct Row {
        const char* what;
        Bytes data;
    } rows[] = {
        {"signature",
         [&] {
             Bytes b = good;
             b[0] ^= 1;
             return b;
         }()},
        {"version",
         [&] {
             Bytes b = good;
             b[4] = 16;
             return b;
         }()},
        {"cut in the heights", Bytes(good.begin(), good.begin() + 2000)},
        {"no end tag", Bytes(good.begin(), good.end() - 5)},
        {"surface index past the types", with([](MapFile::Terrain& t) { t.surfaces[77] = 3; })},
        {"no surface types", with([](MapFile::Terrain& t) {
             // The surfaces are set to 0 so that no large index is to blame: with an empty table,
             // 0 itself has no type.
             t.priorities.clear();
             t.flags.clear();
             t.surfaces.assign(t.surfaces.size(), 0);
         })},
        {"fewer flags than priorities", with([](MapFile::Terrain& t) {
             t.flags = {1, 2};
         })},
        {"a shadow entry past its sub-chunk", with([](MapFile::Terrain& t) { t.shadowCodes[1].resize(100000, 0); })},
        {"a height that is not a number",
         [&] {
             Bytes b = good;
             MsStoreF32(b.data() + 8 + 5 + 26 + 5 + 4 * 100, NAN);
             return b;
         }()},
    };
    // The shadow entry: its size runs past the sub-chunk's length.
    Bytes& past = rows[7].data;
    // Counts back from the end: 5 bytes of end tag, the second entry, the first, and the list's
    // own 5 bytes of tag and length. An entry is 4 bytes of size, the code and a 128-byte mask.
    // The assertion catches a row moved out of place 7 or a changed layout.
    size_t list = past.size() - 5 - 5 - (4 + 544 + 128) - (4 + 100000 + 128);
    ASSERT_EQ(7, past[list]);
    // 730 bytes leave 50 for the second entry after its size field, which still says 100000.
    u32 shortLength = 4 + 544 + 128 + 4 + 50;
    past[list + 1] = (u8)shortLength, past[list + 2] = (u8)(shortLength >> 8), past[list + 3] = 0, past[list + 4] = 0;
    TestLogCapture log;
    for (const Row& r : rows) {
        log.Clear();
        EXPECT_EQ(nullptr, Import(r.data, rect)) << r.what;
        EXPECT_TRUE(log.Has(2, "Terrain: Failed to import data.")) << r.what;
    }
    // A rectangle the cells do not fill.
    float wrong[4] = {0, 0, 3072, 3072};
    EXPECT_EQ(nullptr, Import(good, wrong));
    // The unchanged section must import with its own rectangle, which ties the failures above to
    // their changes.
    Terrain ok(Import(good, rect));
    EXPECT_NE(nullptr, ok.t);
}

TEST(TrnSection, BadStrippedSectionsFailTheirBloat) {
    MapFile::Terrain src = Sample();
    float rect[4];
    RectFor(src.cellsX, src.cellsY, rect);
    Bytes good = MapFile::TerrainStripped(src);
    // Replaces the little-endian word in bytes 9 to 12. The rows below change one field each: bits
    // 6 and 7 the chunk-size code, bits 8 to 15 the cell size, bits 16 to 23 the rows, where 255
    // means 256 chunks of 32, or 8192 cells.
    auto headerWord = [&](u32 word) {
        Bytes b = good;
        b[9] = (u8)word, b[10] = (u8)(word >> 8), b[11] = (u8)(word >> 16), b[12] = (u8)(word >> 24);
        return b;
    };
    u32 word = good[9] | good[10] << 8 | good[11] << 16 | (u32)good[12] << 24;
    MapFile::Terrain noTypes = src;
    noTypes.priorities.clear();
    noTypes.surfaces.assign(noTypes.surfaces.size(), 0);
    // The two shadow rows cut from the end: 19 bytes follow the list, and its entries take 4 + 544
    // + 128 and 4 + 1088 + 128. The first cut also removes the list's tag byte; the second leaves
    // the last entry 300 bytes short.
    struct Row {
        const char* what;
        Bytes data;
        float rect[4];
    } rows[] = {
        {"chunk-size code", headerWord((word & ~0xC0u) | 1u << 6), {rect[0], rect[1], rect[2], rect[3]}},
        {"cell size", headerWord((word & ~0xFF00u) | 95u << 8), {rect[0], rect[1], rect[2], rect[3]}},
        {"short header", Bytes(good.begin(), good.begin() + 14), {rect[0], rect[1], rect[2], rect[3]}},
        {"heights run out", Bytes(good.begin(), good.begin() + 400), {rect[0], rect[1], rect[2], rect[3]}},
        {"a surface table of count 0", MapFile::TerrainStripped(noTypes), {rect[0], rect[1], rect[2], rect[3]}},
        {"a surface table of width 0", MapFile::TerrainStripped(src, 0), {rect[0], rect[1], rect[2], rect[3]}},
        {"the rectangle of another size", good, {0, 0, 3072, 3072}},
        {"8192 rows of cells", headerWord(word | 0xFF0000u), {rect[0], rect[1], rect[2], rect[3]}},
        {"no shadow list",
         Bytes(good.begin(), good.end() - 1 - 18 - (4 + 544 + 128) - (4 + 1088 + 128) - 1),
         {rect[0], rect[1], rect[2], rect[3]}},
        {"a shadow list cut short",
         Bytes(good.begin(), good.end() - 1 - 18 - 300),
         {rect[0], rect[1], rect[2], rect[3]}},
    };
    for (const Row& r : rows) {
        Array<u8> out;
        EXPECT_FALSE(Bloat(r.data, r.rect, &out)) << r.what;
    }
}

}  // namespace

}  // namespace trndatatest
