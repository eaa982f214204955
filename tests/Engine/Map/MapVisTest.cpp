// Map visibility: what a ridge hides, when the rays are cast again, how the levels reduce, and
// the VisData section's object tops.
#include <gtest/gtest.h>

#include <vector>

#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/TrnTerrain.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"

namespace {

struct Valley {
    TrnTerrain* t;
    float rect[4] = {-3072, -3072, 3072, 3072};
    // 64 x 64 cells of flat ground at z = 0 with a ridge 2000 high over cells 30 and 31 and a
    // far slope rising from cell 50 on.
    Valley() {
        t = TrnCreate(rect, 0);
        for (u32 y = 0; y <= 64; y++)
            for (u32 x = 0; x <= 64; x++) {
                float z = x >= 30 && x <= 32 ? -2000.0f : x >= 50 ? -400.0f * (float)(x - 50) : 0.0f;
                t->heights.Set(x, y, z);
            }
        MapVisUseFrustumForTests(false);
        MapVisResetCache();
    }
    ~Valley() {
        TrnDestroy(t);
        MapVisUseFrustumForTests(true);
        MapVisResetCache();
    }
    bool Update(float z, const MapVisData* data = nullptr) {
        bool water = false;
        // The camera at cell (10, 32): entry (5, 16) of the window that starts at the map's edge.
        return MapVisUpdate(t, data, rect, -3072 + 96 * 10 + 48, 0 - 48, z, 0, &water);
    }
};

bool Bit(u32 kind, u32 level, u32 column, u32 row) {
    const u32* table = MapVisGetTable(kind, level, nullptr);
    u32 words = ((400u >> level) + 31) / 32;
    return (table[row * words + column / 32] >> (column % 32)) & 1;
}

TEST(MapVisibility, ARidgeHidesTheGroundBehindIt) {
    Valley v;
    EXPECT_TRUE(v.Update(-100));
    u32 origin[2];
    MapVisGetOrigin(origin);
    EXPECT_EQ(0u, origin[0]) << "held at the map's edge";
    // Along the camera's row: the valley floor before the ridge and the ridge are seen, the
    // floor behind it is not, the far slope rises into view again.
    for (u32 c = 6; c <= 14; c++) EXPECT_TRUE(Bit(0, 0, c, 16)) << c;
    EXPECT_TRUE(Bit(0, 0, 15, 16)) << "the ridge";
    for (u32 c = 18; c <= 23; c++) EXPECT_FALSE(Bit(0, 0, c, 16)) << c;
    EXPECT_TRUE(Bit(0, 0, 31, 16)) << "the far slope, above the sight line";
    EXPECT_FALSE(Bit(0, 0, 40, 16)) << "off the map";
    // Every level-4 bit is the OR of the 16 x 16 level-0 bits below it.
    for (u32 r4 = 0; r4 < 25; r4++)
        for (u32 c4 = 0; c4 < 25; c4++) {
            bool any = false;
            for (u32 r = 16 * r4; r < 16 * r4 + 16; r++)
                for (u32 c = 16 * c4; c < 16 * c4 + 16; c++) any |= Bit(0, 0, c, r);
            ASSERT_EQ(any, Bit(0, 4, c4, r4)) << c4 << "," << r4;
        }
}

TEST(MapVisibility, TheEyeMustRiseMoreThan50ToCastAgain) {
    Valley v;
    EXPECT_TRUE(v.Update(-100));
    EXPECT_FALSE(v.Update(-140)) << "40 higher";
    EXPECT_TRUE(v.Update(-200)) << "60 higher than the last cast";
    EXPECT_FALSE(v.Update(-100)) << "sinking never casts";
    EXPECT_FALSE(v.Update(500));
    // Rising high above the ridge, the ground behind it comes into view.
    EXPECT_FALSE(Bit(0, 0, 20, 16));
    EXPECT_TRUE(v.Update(-20000));
    EXPECT_TRUE(Bit(0, 0, 20, 16));
}

MapFile::Bytes VisData(const std::vector<u8>& record, u32 second = 0, float base = -1000, float scale = -10) {
    // 2 x 2 chunks: chunk 0 has the record, the others none.
    MapFile::Out block;
    block.U32(16).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).F32(base).F32(scale);
    for (u8 b : record) block.U8(b);
    MapFile::Out o;
    o.U32(MAP_VIS_SIGNATURE).U32(second).F32(120).U32((u32)block.b.size()).Raw(block.b);
    return o.b;
}

TEST(MapVisibility, VisDataRunsRaiseTheGrid) {
    Valley v;
    // 0, 0, 14: sixteen entries without objects (the chunk's first row, the grid's frame);
    // 5, 5, 3: five entries of value 5; 0, 0, 233: the other 235 entries.
    MapFile::Bytes good = VisData({0, 0, 14, 5, 5, 3, 0, 0, 233});
    MapVisData* d = MapVisDataImport(v.rect, (u32)good.size(), good.data());
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(120.0f, d->margin);
    v.Update(-100, d);
    float e[2];
    for (u32 i = 1; i < 5; i++) {
        MapVisGetEntry(i, 1, e);
        EXPECT_EQ(-1050.0f, e[0]) << i << ": 5 x -10 - 1000";
    }
    MapVisGetEntry(5, 1, e);
    EXPECT_EQ(-120.0f, e[0]) << "the terrain's top less the section's margin";
    MapVisToggleData();
    v.Update(-100, d);
    MapVisGetEntry(1, 1, e);
    EXPECT_EQ(-240.0f, e[0]) << "without the section: the default margin, no objects";
    MapVisToggleData();
    MapVisDataDestroy(d);
    // Records that do not describe 256 entries, a second word that is not 0, a short chunk.
    for (const MapFile::Bytes& bad : {VisData({0, 0, 14, 5, 5, 3, 0, 0, 232}), VisData({0, 0, 14, 5, 5, 3, 0, 0, 234}),
                                      VisData({5, 5, 3}), VisData({0, 0, 254}, 1)}) {
        EXPECT_EQ(nullptr, MapVisDataImport(v.rect, (u32)bad.size(), bad.data()));
    }
    EXPECT_EQ(nullptr, MapVisDataImport(v.rect, 10, good.data()));
}

// The debug display drawn by the Direct3D 9 back end, seen from above: the grid's quads
// around the camera in the colours of the level-0 table (the camera's entry blue, the valley
// floor before the ridge green, the floor behind it red), and the overview of the window
// over everything in the same colours.
class MapVisDebugTest : public Dx9Fixture {};

TEST_F(MapVisDebugTest, GridAndOverviewInTheColoursOfTheTable) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    Valley v;
    v.Update(-100);
    MapVisDebugUpdate(v.t, v.rect);
    const u32 kBlack = 0xFF000000, kBlue = 0x0000FF, kGreen = 0x00FF00, kRed = 0xFF0000;  // RGB
    // Entries on the camera's row 16: column 5 (the camera's), 10 (before the ridge), 20
    // (behind it); their tops lie at z = -240 (the ground less the object margin).
    auto centre = [](u32 column) { return -3072.0f + 192.0f * (float)column + 96.0f; };
    struct Look {
        const char* name;
        void (*add)(Array<HGrModel>* list);
        float eyeZ, pointZ;
        u32 colours[3];
    } looks[] = {{"grid", MapVisDebugAddModels, -4000, -240, {kBlue, kGreen, kRed}},
                 // The overview lies 100 above the highest top (the far slope, 5600 high, less
                 // the margin); column 5 falls in the camera's texel.
                 {"overview", MapVisDebugAddLists, -10000, -5940, {kBlue, kGreen, kRed}}};
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        const Vec3 eye = {-96, -96, look.eyeZ}, target = {-96, -96, 0}, up = {0, 1, 0};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.2f, 40000, (f32)W / (f32)H);
        Array<HGrModel> list;
        look.add(&list);
        ASSERT_EQ(1u, list.count);
        GrModelsSetTransformCurrent(list.count, list.data);
        GrDeviceClear(dev, 3, &kBlack);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        std::vector<u32> px = Capture();
        const u32 columns[3] = {5, 10, 20};
        for (u32 i = 0; i < 3; i++) {
            GrVec3 p = {centre(columns[i]), -96, look.pointZ};
            GrTransTransformPoints(GR_STACK_CAMERA, 0, 1, &p);
            GrVec4 clip = {p.x, p.y, p.z, 1};
            GrTransProjectVec4(1, &clip);
            float sx = (clip.x / clip.w + 1) * 0.5f * (float)W, sy = (1 - clip.y / clip.w) * 0.5f * (float)H;
            ASSERT_TRUE(sx >= 0 && sx < (float)W && sy >= 0 && sy < (float)H) << columns[i];
            // The texture is filtered: the texel's own colour leads, its neighbours' may mix in.
            u32 at = px[(u32)sy * W + (u32)sx] & 0xFFFFFF;
            for (u32 c = 0; c < 3; c++) {
                u32 want = look.colours[i] >> (16 - 8 * c) & 255, got = at >> (16 - 8 * c) & 255;
                if (want) EXPECT_GE(got, 0xA0u) << std::hex << at << " column " << std::dec << columns[i];
                else EXPECT_LE(got, 0x50u) << std::hex << at << " column " << std::dec << columns[i];
            }
        }
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
    }
    MapVisReleaseDebug();
    Array<HGrModel> grid, overview;
    MapVisDebugAddModels(&grid);
    MapVisDebugAddLists(&overview);
    EXPECT_EQ(0u, grid.count + overview.count) << "released";
}

}  // namespace
