// The world art's parts that follow progress and the moving view: the frontier between the
// sides, the explored-area masks (checked against an independent DXT3 decoder) and the tile
// cache's streaming, fading and eviction.
#include <gtest/gtest.h>

#include <sstream>

#include "Base/Rtl/File.h"
#include "Gm/WorldMap/MapFixture.h"
#include "Gr/GrModel.h"
#include "Support/TestPython.h"

namespace {

using namespace maptest;

TEST(GmMapFrontier, InfluenceFallsOffHyperbolicallyThenLinearly) {
    GmMapFrontier* f = GmMapFrontierNew();
    GmMapFrontierSetFalloff(f, 20, 500, 1000, 0);  // k 0.05
    const float cases[][2] = {{0, 1}, {100, 0.166667f}, {500, 0.0384615f}, {750, 0.0192308f}, {999.9f, 0}, {1000, 0}, {4000, 0}};
    for (const auto& c : cases) EXPECT_NEAR(c[1], GmMapFrontierInfluence(f, c[0]), 1e-4) << "r " << c[0];
    EXPECT_ED_ASSERT_IN(GmMapFrontierSetFalloff(f, 20, 600, 600, 0), "GmMapFrontier");
    GmMapFrontierFree(f);
}

class GmMapFrontierFixture : public MapFixture {
protected:
    GmMapFrontier* f_ = nullptr;
    void SetUp() override {
        MapFixture::SetUp();
        In([this] {
            f_ = GmMapFrontierNew();
            GmMapFrontierSetSideMaterial(f_, 0, nullptr, 2);
            GmMapFrontierSetSideMaterial(f_, 1, nullptr, 2);
            GmMapFrontierSetFalloff(f_, 20, 500, 1000, 0);
            GmMapFrontierSetCellSize(f_, 25);
            GmMapFrontierSetAlphaRange(f_, 0.17f, 0.18f);
        });
    }
    void TearDown() override {
        In([this] { GmMapFrontierFree(f_); });
        MapFixture::TearDown();
    }
};

TEST_F(GmMapFrontierFixture, TwoSidesMeetHalfwayAndOneSideAloneDrawsNothing) {
    In([this] {
        GmMapFrontierSetSource(f_, 1, 0, Vec2{0, 0});
        EXPECT_EQ(nullptr, GmMapFrontierSideModel(f_, 0)) << "side 0 alone: the other influence is 0, no ribbon";
        EXPECT_EQ(0u, GmMapFrontierLastVertices().count);
        // Where only side 0 reaches, the field has no NaN and the normal is well defined;
        // right on a source its gradient is 0.
        const GmMapFrontierSample at = GmMapFrontierSampleAt(f_, 1, Vec2{0, 0});
        EXPECT_EQ(0, at.gradient.x);
        EXPECT_EQ(0, at.gradient.y);
        GmMapFrontierSetSource(f_, 2, 1, Vec2{160, 0});
        HGrModel m = GmMapFrontierSideModel(f_, 0);
        ASSERT_NE(nullptr, m);
        const Array<GmMapVertexC>& v = GmMapFrontierLastVertices();
        ASSERT_GT(v.count, 8u);
        // The contour stands halfway (x 80) near the line between them, the outer edge of the
        // ribbon 32 units from it towards side 0's own ground.
        float nearest = 1e9f;
        u32 opaque = 0;
        for (u32 i = 0; i < v.count; i += 2) {
            EXPECT_FALSE(std::isnan(v.data[i].x) || std::isnan(v.data[i + 1].x));
            const GmMapVertexC& inner = v.data[i + 1];
            if (fabsf(inner.y) < 40) {
                nearest = std::min(nearest, fabsf(inner.x - 80));
                EXPECT_NEAR(-32, v.data[i].x - inner.x, 1.5f);
                // The other side's influence there is 0.2, above the fade's upper end.
                opaque += (inner.colour >> 24) == 255;
            }
            EXPECT_EQ(1.0f, v.data[i].v);
            EXPECT_EQ(0.0f, inner.v);
        }
        EXPECT_LT(nearest, 2.0f);
        EXPECT_GE(opaque, 2u);
    });
}

TEST_F(GmMapFrontierFixture, ChangesBelowTheirToleranceDoNotRebuild) {
    In([this] {
        GmMapFrontierSetSource(f_, 1, 0, Vec2{0, 0});
        GmMapFrontierSetSource(f_, 2, 1, Vec2{800, 0});
        GmMapFrontierSideModel(f_, 0);
        const u32 built = GmMapFrontierBuildCount();
        GmMapFrontierSetSource(f_, 2, 1, Vec2{800.0005f, -0.0005f});
        GmMapFrontierSetFalloff(f_, 20, 500.005f, 1000.005f, 0.00005f);
        GmMapFrontierSetCellSize(f_, 25.005f);
        GmMapFrontierSetAlphaRange(f_, 0.175f, 0.185f);
        GmMapFrontierSideModel(f_, 0);
        EXPECT_EQ(built, GmMapFrontierBuildCount());
        GmMapFrontierSetSource(f_, 2, 1, Vec2{801, 0});
        GmMapFrontierSideModel(f_, 0);
        EXPECT_EQ(built + 1, GmMapFrontierBuildCount());
        GmMapFrontierRemoveSource(f_, 2);
        EXPECT_EQ(nullptr, GmMapFrontierSideModel(f_, 0));
        EXPECT_EQ(built + 2, GmMapFrontierBuildCount());
        EXPECT_ED_ASSERT_IN(GmMapFrontierSetSideMaterial(f_, 2, nullptr, 1), "GmMapFrontier");
    });
}

TEST_F(GmMapFrontierFixture, OnlyWorldTwoHasAFrontierAndItsSourcesFollowTheSides) {
    const u32 world2[3] = {60, 61, 62};
    Put(60, 2, 1, 0, 1000, 1000);
    Row(60).values[11] = 0;
    Commit(60);
    Put(61, 2, 1, 0, 1160, 1000);
    Row(61).values[11] = 1;
    Commit(61);
    Put(62, 2, 1, 0);  // no coordinates: left out
    In([&] {
        ConstMissionTestSetChapterList(2, 3, world2);
        ConstMissionTestSetChapterList(0, 3, world2);
        GmMapFrontierView other, two;
        GmMapFrontierCreate(&other, 0);
        Array<HGrModel> models;
        GmMapFrontierGetModels(&other, &models);
        EXPECT_EQ(0u, models.count);
        GmMapFrontierCreate(&two, 2);
        GmMapFrontierGetModels(&two, &models);
        EXPECT_EQ(2u, models.count);
        for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);
        models.Truncate(0);
        EXPECT_ED_ASSERT_IN(GmMapFrontierGetModels(&two, &(models.Add(nullptr), models)), "GmMapFrontier");
        models.Truncate(0);
        // Map 61 loses its side: the frontier goes with the next request.
        rows_[61].values[11] = 4;
        ConstMissionTestSet(61, &rows_[61]);
        const u32 built = GmMapFrontierBuildCount();
        GmMapFrontierRefresh(&two);
        GmMapFrontierGetModels(&two, &models);
        EXPECT_EQ(0u, models.count);
        EXPECT_EQ(built + 2, GmMapFrontierBuildCount());
        GmMapFrontierDestroy(&other);
        GmMapFrontierDestroy(&two);
    });
}

// ---- masks ----

std::vector<u8> Dxt3Dds(u32 w, u32 h, const std::vector<u8>& blocks) {
    std::vector<u8> o;
    auto u32_ = [&](u32 v) {
        for (int k = 0; k < 4; k++) o.push_back((u8)(v >> (8 * k)));
    };
    u32_(0x20534444);
    u32_(124), u32_(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000), u32_(h), u32_(w), u32_(w * h), u32_(0), u32_(0);
    for (int i = 0; i < 11; i++) u32_(0);
    u32_(32), u32_(0x4), u32_(0x33545844), u32_(0), u32_(0), u32_(0), u32_(0), u32_(0);
    u32_(0x1000), u32_(0), u32_(0), u32_(0), u32_(0);
    o.insert(o.end(), blocks.begin(), blocks.end());
    return o;
}

// The alpha of every texel of a DXT3 picture, by Pillow: row by row.
std::vector<int> PillowAlpha(u32 w, u32 h, const std::vector<u8>& blocks, bool* ok) {
    const std::string path = dmtest::ScratchPath("mask.dds");
    std::vector<u8> dds = Dxt3Dds(w, h, blocks);
    dmtest::WriteBytes(path, dds.data(), dds.size());
    const std::string out = dmtest::RunPython(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
        "print(' '.join(str(p[3]) for p in im.getdata()))\n",
        {path}, ok);
    std::vector<int> alpha;
    std::istringstream in(out);
    int a;
    while (in >> a) alpha.push_back(a);
    return alpha;
}

class GmMapMasks : public MapFixture {
protected:
    // World row 1: 2 x 2 art tiles, one mask texture of 128 texels (an explored grid of 32 x 32
    // cells).
    void SetUp() override {
        MapFixture::SetUp();
        World(1, {0, 2, 2, 0, 0, 512, 1, 1, 0, 0, 1024, 1024});
        static const wchar* const kNone[1] = {nullptr};
        In([] { ConstWorldTestSetGridNames(2, 1, kNone, 1); });
    }
};

TEST_F(GmMapMasks, ALoneCellAndAFullNeighbourhoodAsPillowReadsThem) {
    Explore(32, 32, {{5, 5}, {19, 19}, {20, 19}, {21, 19}, {19, 20}, {20, 20}, {21, 20}, {19, 21}, {20, 21}, {21, 21}});
    std::vector<GmMapView::MaskWrite> log;
    In([&] {
        GmMapView v;
        v.Construct(1, 0);
        EXPECT_EQ(128u, v.maskSize);
        v.maskLog = &log;
        v.UpdateMasks(0, 0, 128, 128);
        v.Destruct();
    });
    ASSERT_EQ(1u, log.size());
    ASSERT_EQ(128u, log[0].size[0]);
    bool ok = false;
    const std::vector<int> alpha = PillowAlpha(128, 128, log[0].bytes, &ok);
    if (!ok) GTEST_SKIP() << "python3 with Pillow";
    ASSERT_EQ(128u * 128u, alpha.size());
    auto at = [&](u32 x, u32 y) { return alpha[y * 128 + x]; };
    // The lone cell: a quarter on every corner, 15 x 0.25 = 3 (51 in eight bits) on all 16 texels.
    for (u32 y = 20; y < 24; y++)
        for (u32 x = 20; x < 24; x++) EXPECT_EQ(3 * 17, at(x, y)) << x << ", " << y;
    // The middle of the full neighbourhood: 15 everywhere; its neighbours ramp from it.
    for (u32 y = 80; y < 84; y++)
        for (u32 x = 80; x < 84; x++) EXPECT_EQ(255, at(x, y)) << x << ", " << y;
    EXPECT_EQ(0, at(0, 0));
    EXPECT_EQ(0, at(60, 60));
    // The cell right of the lone one sees it in its left column only: it ramps 3, 2, 1, 0
    // across.
    EXPECT_EQ(3 * 17, at(24, 21));
    EXPECT_EQ(0, at(27, 21));
}

TEST_F(GmMapMasks, RegionsGrowToPowersOfTwoAndStayInsideTheTexture) {
    Explore(32, 32, {{2, 0}});
    std::vector<GmMapView::MaskWrite> log;
    In([&] {
        GmMapView v;
        v.Construct(1, 0);
        v.maskLog = &log;
        v.UpdateMasks(9, 10, 19, 12);     // 10 texels across from 8 (aligned down): 16
        v.UpdateMasks(118, 0, 128, 4);    // from 116, 16 wide: moved back to end at 128
        v.UpdateMasks(200, 200, 300, 300);  // outside every texture
        v.Destruct();
    });
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(8u, log[0].offset[0]);
    EXPECT_EQ(8u, log[0].offset[1]);
    EXPECT_EQ(16u, log[0].size[0]);
    EXPECT_EQ(4u, log[0].size[1]);
    // The explored cell (2, 0) seen from the written blocks: the block of cell (2, 2) is
    // empty, the one of cell (3, 2) too; only blocks touching row 1 would see it.
    for (u8 b : log[0].bytes) EXPECT_EQ(0, b);
    EXPECT_EQ(112u, log[1].offset[0]);
    EXPECT_EQ(16u, log[1].size[0]);
}

TEST_F(GmMapMasks, AGridNarrowerThanTheMasksIsNeverReadPastItsBits) {
    Explore(32, 16, {{31, 15}});
    std::vector<GmMapView::MaskWrite> log;
    In([&] {
        GmMapView v;
        v.Construct(1, 0);
        v.maskLog = &log;
        v.UpdateMasks(0, 0, 128, 128);
        v.Destruct();
        // A point beyond the grid counts as unexplored; the empty grid as explored.
        EXPECT_EQ(0u, GmMapIsExplored(Vec2{31 * 32 + 5, 40 * 32}));
        EXPECT_EQ(1u, GmMapIsExplored(Vec2{31 * 32 + 5, 15 * 32 + 5}));
        EXPECT_EQ(0u, GmMapIsExplored(Vec2{NAN, 5}));
    });
    ASSERT_EQ(1u, log.size());
    // Cell (31, 15)'s own block is lit, cell (31, 16)'s (its neighbour below the grid's last
    // row) too, cell (31, 17)'s not.
    auto block = [&](u32 cx, u32 cy) { return log[0].bytes[(cy * 32 + cx) * 16]; };
    EXPECT_NE(0, block(31, 15));
    EXPECT_NE(0, block(31, 16));
    EXPECT_EQ(0, block(31, 17));
}

// ---- the tile cache ----

class GmMapTiles : public MapFixture {
protected:
    // World row 0: 4 x 4 art tiles named by files 700000 + x + 4 y; the files of the tiles in
    // columns 0-3 of rows 0 and 1 exist.
    void SetUp() override {
        MapFixture::SetUp();
        World(0, {0, 4, 4, 0, 0, 512, 0, 0, 0, 0, 2048, 2048});
        for (u32 i = 0; i < 16; i++) FileMakeIdName(700000 + i, names_[i]);
        for (u32 i = 0; i < 16; i++) pointers_[i] = names_[i];
        In([this] { ConstWorldTestSetGridNames(0, 0, pointers_, 16); });
        const std::vector<u8> art = CpsTestDds(8, 8, [](u32, u32) { return 0xFF00FF00u; });
        for (u32 y = 0; y < 2; y++)
            for (u32 x = 0; x < 4; x++) PutFile(700000 + x + 4 * y, art);
    }
    static u32 Models(GmMapTileCache& c) {
        u32 n = 0;
        for (GmMapTile* t = c.tiles.First(); t; t = c.tiles.Next(t)) n += t->model != nullptr;
        return n;
    }
    wchar names_[16][FILE_ID_NAME_CHARS];
    const wchar* pointers_[16];
};

TEST_F(GmMapTiles, TheFirstSpanAtOnceThenOnePerFrameFadingInAndGoneAfterTenSeconds) {
    if (!StartDevice()) GTEST_SKIP() << "no OpenGL";
    GmMapView v;
    // Waits until the pending tiles' files are read, as frames would.
    auto ready = [&] {
        return PumpUntil([&] {
            bool all = true;
            In([&] {
                for (GmMapTile* t : v.cache.pending) all &= FileIsDataReady(t->file) != 0;
            });
            return all;
        });
    };
    In([&] {
        v.Construct(0, 1);
        const float first[4] = {0, 0, 600, 600};
        v.SetDetailRect(first);  // tiles 0-2 x 0-2: six have art
        ASSERT_EQ(2u, v.cache.enabled) << "the device took the art material";
        EXPECT_EQ(6u, Models(v.cache));
        EXPECT_EQ(0u, v.cache.pending.size());
        Array<HGrModel> list;
        v.cache.Draw(0, 0, &list, 0.8f);
        ASSERT_EQ(1u, list.count);
        const float second[4] = {1024, 0, 1624, 600};  // tiles 2-4 x 0-2
        v.SetDetailRect(second);
        EXPECT_EQ(2u, v.cache.pending.size()) << "(3, 0) and (3, 1) wait; (2, 0) and (2, 1) were loaded";
    });
    ASSERT_TRUE(ready());
    In([&] {
        v.Update(0.1f);
        EXPECT_EQ(7u, Models(v.cache)) << "one per frame";
        ASSERT_EQ(1u, v.cache.fading.size());
        EXPECT_NEAR(0.15f, v.cache.fading[0]->fade, 1e-5) << "0.1 s into its 0.25 s fade-in";
        Array<HGrModel> drawn;
        GmMapTile* fresh = v.cache.fading[0];
        v.cache.Draw(fresh->key.words[0], fresh->key.words[1], &drawn, 1.0f);
        ASSERT_EQ(1u, drawn.count);
        EXPECT_NEAR(102, (int)(IGrModelFromHandle(drawn.data[0])->parts.data[0].colour >> 24), 1) << "alpha 0.4";
        v.Update(0.1f);
        EXPECT_EQ(8u, Models(v.cache));
        EXPECT_EQ(2u, v.cache.fading.size());
        v.Update(0.1f);
        EXPECT_EQ(1u, v.cache.fading.size()) << "the first is in after 0.25 s";
        v.Update(0.1f);
        EXPECT_EQ(0u, v.cache.fading.size());
        // Tiles out of the span go 10 s after their last request; a new request brings them
        // back, one per frame with a fade-in.
        for (int i = 0; i < 95; i++) v.Update(0.1f);  // 9.9 s after the first request
        EXPECT_NE(nullptr, v.cache.Find(0, 0));
        v.Update(0.2f);
        EXPECT_EQ(nullptr, v.cache.Find(0, 0));
        EXPECT_NE(nullptr, v.cache.Find(3, 1));
        const float first[4] = {0, 0, 600, 600};
        v.SetDetailRect(first);
        EXPECT_EQ(nullptr, v.cache.Find(0, 0)->model) << "not at once after the first span";
    });
    ASSERT_TRUE(ready());
    In([&] {
        v.Update(0.016f);
        EXPECT_EQ(1u, v.cache.fading.size());
        v.Destruct();
    });
}

TEST_F(GmMapTiles, ARefusedMaterialTurnsTheTilesOffForGood) {
    // Without a device nothing takes the art material.
    In([&] {
        GmMapView v;
        v.Construct(0, 1);
        const float first[4] = {0, 0, 600, 600};
        v.SetDetailRect(first);
        EXPECT_EQ(0u, v.cache.enabled);
        EXPECT_EQ(0u, Models(v.cache));
        const u32 tiles = [&] {
            u32 n = 0;
            for (GmMapTile* t = v.cache.tiles.First(); t; t = v.cache.tiles.Next(t)) n++;
            return n;
        }();
        const float other[4] = {1024, 1024, 1600, 1600};
        v.SetDetailRect(other);
        u32 after = 0;
        for (GmMapTile* t = v.cache.tiles.First(); t; t = v.cache.tiles.Next(t)) after++;
        EXPECT_EQ(tiles, after) << "no new tile once disabled";
        v.Destruct();
    });
}

TEST_F(GmMapTiles, ArtThatDoesNotDecodeKeepsNoFile) {
    if (!StartDevice()) GTEST_SKIP() << "no OpenGL";
    PutFile(700000, std::vector<u8>{1, 2, 3, 4, 5});
    PutFile(700001, CpsTestDds(6, 8, [](u32, u32) { return 0xFFFFFFFFu; }));  // not a power of two
    In([&] {
        GmMapView v;
        v.Construct(0, 1);
        const float first[4] = {0, 0, 100, 100};
        v.SetDetailRect(first);  // tiles 0-1 x 0-1
        for (u32 x : {0u, 1u}) {
            GmMapTile* t = v.cache.Find(x, 0);
            ASSERT_NE(nullptr, t);
            EXPECT_EQ(nullptr, t->file);
            EXPECT_EQ(nullptr, t->model);
        }
        EXPECT_NE(nullptr, v.cache.Find(0, 1)->model);
        v.Destruct();
    });
}

}  // namespace

namespace {

using namespace maptest;

// World row 2 here: 2 x 2 art tiles with art for tile (0, 0), one mask texture.
class GmMapFade : public GmMapTiles {};

TEST_F(GmMapFade, FullyZoomedInDrawsNoMasksFullyOutNoArtTiles) {
    if (!StartDevice()) GTEST_SKIP() << "no OpenGL";
    World(0, {0, 4, 4, 0, 0, 512, 1, 1, 0, 0, 2048, 2048});
    static const wchar* kNone[1] = {nullptr};
    In([] { ConstWorldTestSetGridNames(2, 0, kNone, 1); });
    In([&] {
        GmMapView v;
        v.Construct(0, 1);
        const float r[4] = {0, 0, 600, 600};
        v.SetDetailRect(r);
        v.SetViewRect(r);
        struct Case {
            float fade;
            u32 masks, tiles;
        } cases[] = {{1, 0, 6}, {0.5f, 1, 6}, {0, 1, 0}};
        for (const Case& c : cases) {
            v.SetFade(c.fade);
            v.Draw();
            GrDeviceEndFrame(dev_);
            EXPECT_EQ(c.masks, v.drewMasks) << c.fade;
            EXPECT_EQ(c.tiles, v.drewTiles) << c.fade;
        }
        EXPECT_ED_ASSERT_IN(v.SetFade(1.5f), "GmMapView");
        EXPECT_EQ(0, v.fade) << "not stored";
        v.Destruct();
    });
}

}  // namespace
