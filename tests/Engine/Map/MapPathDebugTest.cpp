// The map's developer displays of navigation: the walkable-area image and its texture on the
// terrain, the path maps' wall display in the draw, and the props' debug modes.
#include <gtest/gtest.h>

#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapPathDebug.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Services/MsProgress.h"

namespace mappathdebugtest {
namespace {

// Checks the map's navigation displays at two levels. The image tests feed small grids of blocked
// flags straight to the image builder and read the 16-bit texels back, with no map involved. The
// display tests create a current map, replace its path data with a small room built in memory,
// then call the toggles and look at the state these leave on the map, its terrain, its path data
// and its props.
struct Image {
    u32 size[2] = {0, 0};
    std::vector<u16> pixels;
    u16 At(u32 x, u32 y) const { return pixels[y * size[0] + x]; }
};

Image Build(const std::vector<u8>& grid, u32 w, u32 h) {
    Image image;
    const u32 gridSize[2] = {w, h};
    Array<u16> pixels;
    MapBuildPathOverlayImage(grid.data(), gridSize, image.size, &pixels);
    // The pixels are copied out because the array that receives them ends with this function.
    image.pixels.assign(pixels.data, pixels.data + pixels.count);
    return image;
}

TEST(MapPathOverlay, TextureSidesArePowersOfTwoWithTheWidthAtLeastTheHeight) {
    struct Case {
        // 300 x 100 rounds up to 512 x 128. 4 x 16 has its width raised to the height, and 2 x 1
        // shows the smallest side, 4.
        u32 w, h, tw, th;
    } cases[] = {{300, 100, 512, 128}, {8, 4, 8, 4}, {4, 16, 16, 16}, {2, 1, 4, 4}, {33, 64, 64, 64}};
    for (const Case& c : cases) {
        Image image = Build(std::vector<u8>((size_t)c.w * c.h, 0), c.w, c.h);
        EXPECT_EQ(c.tw, image.size[0]) << c.w << "x" << c.h;
        EXPECT_EQ(c.th, image.size[1]) << c.w << "x" << c.h;
        // Stops the test on a wrong count, since the read of the last texel below has no bounds
        // check.
        ASSERT_EQ(c.tw * c.th, image.pixels.size());
        EXPECT_EQ(0x7800, image.At(c.tw - 1, c.th - 1)) << "all walkable";
    }
}

TEST(MapPathOverlay, WalkableCellsAreRedAndTheResamplingBlends) {
    // Same sizes: every texel is its cell, walkable red 15 (0x7800), blocked black.
    const std::vector<u8> grid = {0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    Image same = Build(grid, 4, 4);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(grid[i] ? 0 : 0x7800, same.pixels[i]) << i;
    // A 2 x 1 grid (walkable, blocked) stretched to 4 x 4: the outer columns keep their cells'
    // values, the inner ones blend a quarter and three quarters.
    Image wide = Build({0, 1}, 2, 1);
    for (u32 y = 0; y < 4; y++) {
        EXPECT_EQ(15u << 11, wide.At(0, y));
        // Texel 1 has its centre at 1.5 * 2 / 4 - 0.5 = 0.25 between the two cells, so it gets 15
        // * 0.75 = 11.25, rounded to 11.
        EXPECT_EQ(11u << 11, wide.At(1, y)) << "three quarters of 15";
        // 15 * 0.25 = 3.75 rounds up to 4, so the blend rounds to the nearest step and does not
        // truncate.
        EXPECT_EQ(4u << 11, wide.At(2, y)) << "a quarter of 15";
        EXPECT_EQ(0u, wide.At(3, y));
    }
}

class MapDebugDisplays : public MapTest::Fixture {
protected:
    MapInstance* map = nullptr;
    void SetUp() override {
        MapTest::Fixture::SetUp();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float extent[2] = {6144, 6144};
        map = MapDataCreate(MAP_TYPE_CLIENT, extent, &progress);
        // The toggles take no map argument, so the map under test has to be the current one.
        MapSetCurrent(map);
    }
};

TEST_F(MapDebugDisplays, TheWalkableAreaGoesOnTheTerrainAndOffAgain) {
    ASSERT_NE(nullptr, map->terrain);
    ASSERT_NE(nullptr, map->path);
    // A map of one room of 10 x 10 cells in the middle.
    PathFile::Section s;
    // Ten cells of 96 span 960 units, from -480 to 480, which centres the room on the origin.
    s.maps = {PathFile::GridMap(std::vector<std::string>(10, ".........."), -480, 480, 96)};
    MapFile::Bytes bytes = s.Write();
    // The path data the map was created with is destroyed before its pointer is overwritten.
    PathDestroy(map->path);
    map->path = PathImport(map->params.guid, (u32)bytes.size(), bytes.data());
    ASSERT_NE(nullptr, map->path);
    MapTogglePathOverlay();
    EXPECT_EQ(1u, map->pathOverlay);
    EXPECT_NE(nullptr, map->terrain->tex.overlay);
    EXPECT_EQ(1u, map->terrain->tex.displayMode);
    MapTogglePathOverlay();
    EXPECT_EQ(0u, map->pathOverlay);
    EXPECT_EQ(0u, map->terrain->tex.displayMode);
    // Shown again, it is built again.
    HGrTexture first = map->terrain->tex.overlay;
    MapTogglePathOverlay();
    EXPECT_EQ(1u, map->terrain->tex.displayMode);
    EXPECT_NE(first, map->terrain->tex.overlay);
}

TEST_F(MapDebugDisplays, ThePathWallsToggleIntoTheDrawAndThePropsCycle) {
    PathFile::Section s;
    // One open cell ringed by blocked ones, so there are walls to show.
    s.maps = {PathFile::GridMap({"###", "#.#", "###"}, 0, 300, 100)};
    MapFile::Bytes bytes = s.Write();
    PathDestroy(map->path);
    map->path = PathImport(map->params.guid, (u32)bytes.size(), bytes.data());
    ASSERT_NE(nullptr, map->path);
    MapDrawPathDebug();
    ASSERT_TRUE(PathHasDebugModel(map->path));
    Array<HGrModel> list;
    const MapSectionHooks* hooks = MapGetSectionHooks();
    ASSERT_NE(nullptr, hooks->pathDebugDraw);
    // Calling the hook directly tests its output alone, without a camera or a whole map draw.
    hooks->pathDebugDraw(map, &list);
    EXPECT_EQ(1u, list.count);
    MapDrawPathDebug();
    EXPECT_FALSE(PathHasDebugModel(map->path));

    ASSERT_NE(nullptr, map->props);
    EXPECT_EQ((u32)PROPS_DEBUG_NORMAL, map->props->debugMode);
    MapCyclePropDebugMode();
    EXPECT_EQ(0u, map->props->debugMode);
    // The first call went from normal to 0, so these six complete a round of seven.
    for (u32 i = 0; i < 6; i++) MapCyclePropDebugMode();
    EXPECT_EQ((u32)PROPS_DEBUG_NORMAL, map->props->debugMode) << "six steps back to normal";
}

}  // namespace

}  // namespace mappathdebugtest
