// The minimap under the compass: the 128 x 128 texel window of DXT1 blocks that follows the
// centre in 32-unit steps, filled from the map's picture, the world map's tiles or the fallback;
// its texels checked with Pillow's DXT1 decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "Const/Const.h"
#include "Gm/Compass/CompassFixture.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Support/TestLog.h"
#include "Support/TestPython.h"

using namespace cptest;

namespace {

std::vector<u8> Le32(std::vector<u8> out, u32 v) {
    for (int i = 0; i < 4; i++) out.push_back((u8)(v >> (8 * i)));
    return out;
}

// A DDS file of one level: DXT1 blocks, or 32-bit ARGB texels.
std::vector<u8> Dds(u32 w, u32 h, bool dxt1, const std::vector<u8>& data) {
    std::vector<u8> o;
    const u32 head[] = {0x20534444, 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000, h, w, (u32)data.size(), 0, 1};
    for (u32 v : head) o = Le32(o, v);
    for (int i = 0; i < 11; i++) o = Le32(o, 0);
    if (dxt1) {
        const u32 pf[] = {32, 0x4, 0x31545844, 0, 0, 0, 0, 0};
        for (u32 v : pf) o = Le32(o, v);
    } else {
        const u32 pf[] = {32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        for (u32 v : pf) o = Le32(o, v);
    }
    const u32 caps[] = {0x1000, 0, 0, 0, 0};
    for (u32 v : caps) o = Le32(o, v);
    o.insert(o.end(), data.begin(), data.end());
    return o;
}

// Blocks of one RGB 565 colour, w x h texels.
std::vector<u8> Solid(u32 w, u32 h, u16 c565) {
    std::vector<u8> b;
    for (u32 i = 0; i < (w / 4) * (h / 4); i++) {
        const u8 block[8] = {(u8)c565, (u8)(c565 >> 8), (u8)c565, (u8)(c565 >> 8), 0, 0, 0, 0};
        b.insert(b.end(), block, block + 8);
    }
    return b;
}

// Pillow's reading of the window's texels at the given window points, "r,g,b,a" each.
std::vector<std::string> Decode(const u8* blocks, const std::vector<std::pair<u32, u32>>& points) {
    const std::string path = dmtest::ScratchPath("minimap.dds");
    const std::vector<u8> file = Dds(128, 128, true, std::vector<u8>(blocks, blocks + 128 * 128 / 2));
    dmtest::WriteBytes(path, file.data(), file.size());
    std::string args;
    for (auto& p : points) args += std::to_string(p.first) + "," + std::to_string(p.second) + " ";
    bool ok = false;
    const std::string out = dmtest::RunPython(
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGBA')\n"
        "for p in sys.argv[2].split():\n"
        "    x, y = (int(v) for v in p.split(','))\n"
        "    print('%d,%d,%d,%d' % im.getpixel((x, y)))\n",
        {path, args}, &ok);
    EXPECT_TRUE(ok) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const wchar* TileName(u32, u32 x, u32 y) {
    static wchar name[FILE_ID_NAME_CHARS + 1];
    FileMakeIdName(0x7C20 + x + 16 * y, name);
    return name;
}

class CompassMinimap : public CompassView {
protected:
    void TearDown() override {
        CompassSetTileNamesForTests(nullptr);
        CompassView::TearDown();
    }
    void MapRow(u32 picture, const u32 area[4]) {
        ConstMissionRec r{};
        r.values[3] = 2;
        for (u32 i = 0; i < 4; i++) r.values[18 + i] = r.values[22 + i] = area[i];
        r.values[26] = picture;
        In([&] { ConstMissionTestSet(kMap, &r); });
    }
    CompassMap* Map() { return Parts().minimap; }
    void Centre(float x, float y) {
        CompassMap* m = Map();
        In([&] {
            const float c[2] = {x, y}, north[2] = {0, 1};
            m->Update(c, north);
        });
    }
    std::vector<u32> Window() {
        const u32* w = Map()->Window();
        return {w[0], w[1], w[2], w[3]};
    }
};

TEST_F(CompassMinimap, TheWindowMovesIn32UnitStepsAndFillsOnlyTheNewStrips) {
    Open();
    // The flat map spans 4096 units; at (1000, 1000) the map point is (10.4, 32.25).
    Centre(1000, 1000);
    const u32 generation = Map()->Generation();
    EXPECT_EQ((std::vector<u32>{(u32)-64, (u32)-32, 64, 96}), Window());
    Centre(1400, 1100);  // less than the steps allow: the same texture
    EXPECT_EQ(generation, Map()->Generation());
    Centre(1700, 1000);  // the east edge crosses: one strip on the right
    EXPECT_EQ(generation + 1, Map()->Generation());
    EXPECT_EQ(1u, Map()->Strips());
    EXPECT_EQ((std::vector<u32>{(u32)-32, (u32)-32, 96, 96}), Window());
    Centre(1700, 2700);  // north: the top rows and nothing else
    EXPECT_EQ(1u, Map()->Strips());
    Centre(600, 1000);  // back south-west: the bottom rows and the left columns
    EXPECT_EQ(2u, Map()->Strips());
    EXPECT_EQ((std::vector<u32>{(u32)-64, (u32)-32, 64, 96}), Window());
}

TEST_F(CompassMinimap, ThePictureRepeatsAndTheMapsSurroundingsShowTheFallback) {
    Open();
    // A 16 x 16 picture of ARGB texels: red, converted to DXT1 once when it is loaded.
    In([] {
        std::vector<u8> texels;
        for (u32 i = 0; i < 16 * 16; i++) texels = Le32(texels, 0xFFFF0000u);
        PutStream(0x7C10, 0, Dds(16, 16, false, texels));
    });
    const u32 area[4] = {0, 0, 0, 0};
    MapRow(0x7C10, area);
    TestLogCapture log;
    In([&] { FrDestroy(compass_); });
    In([&] {
        compass_ = FrCreate(0, 0, 13, CompassProc, 0, u"Compass");
        FrSetRectAnchored(compass_, FrPoint{kLeft, kBottom}, FrSize{256, 281.6f});
        FrLayoutPass();
        FrContentUpdate(0);
    });
    Centre(1000, 1000);
    EXPECT_EQ(1u, log.Count("Converting world minimap texture to DXT1."));
    // Window texels of map points (5, 5) and (21, 37) (the picture repeated), (-10, 5) west of
    // the map and (50, 5) beyond its east edge (43 units, to whole blocks 44).
    const std::vector<std::string> texels = Decode(Map()->Blocks(), {{5, 5}, {21, 37}, {118, 5}, {50, 5}});
    ASSERT_EQ(4u, texels.size());
    EXPECT_EQ("255,0,0,255", texels[0]);
    EXPECT_EQ("255,0,0,255", texels[1]);
    // The fallback without its picture: eight 0xFF bytes, transparent black.
    EXPECT_EQ("0,0,0,0", texels[2]);
    EXPECT_EQ("0,0,0,0", texels[3]);
    // Moving on reads the picture no more.
    log.Clear();
    Centre(3000, 3000);
    EXPECT_EQ(0u, log.Count("Converting"));
}

TEST_F(CompassMinimap, WorldMapTilesAreCachedFourAtATime) {
    Open();
    // The map lies at (1000, 500) of the world map: the window spans tiles 1-2 across and 0-1
    // down. Tile (1, 1) is the wrong size and shows the fallback.
    const u32 area[4] = {1000, 500, 1043, 543};
    MapRow(0, area);
    In([] {
        const u16 colours[4][2] = {{0xF800, 0x07E0}, {0x001F, 0xFFFF}, {0xF81F, 0x07FF}, {0xFFE0, 0x8410}};
        for (u32 x = 0; x < 4; x++)
            for (u32 y = 0; y < 2; y++) {
                const u32 side = x == 1 && y == 1 ? 256 : 512;
                PutStream(0x7C20 + x + 16 * y, 0, Dds(side, side, true, Solid(side, side, colours[x][y])));
            }
        CompassSetTileNamesForTests(TileName);
    });
    In([&] { FrDestroy(compass_); });
    TestLogCapture log;
    In([&] {
        compass_ = FrCreate(0, 0, 13, CompassProc, 0, u"Compass");
        FrSetRectAnchored(compass_, FrPoint{kLeft, kBottom}, FrSize{256, 281.6f});
        FrLayoutPass();
        FrContentUpdate(0);
    });
    Centre(1000, 1000);  // map point (10.4, 32.25): world map point (1010, 532)
    EXPECT_EQ(1u, log.Count("not 512 x 512"));
    auto tiles = [&] {
        std::vector<std::pair<i32, i32>> t;
        for (u32 i = 0; i < 4; i++) t.push_back({Map()->Tiles()[i].x, Map()->Tiles()[i].y});
        return t;
    };
    EXPECT_EQ((std::vector<std::pair<i32, i32>>{{1, 0}, {2, 0}, {1, 1}, {2, 1}}), tiles());
    // World map points (1010, 500) in tile (1, 0): window texel (10, 0); (1030, 500) in tile
    // (2, 0): (30, 0); (1010, 530) in tile (1, 1): (10, 30). Only the map's own units read
    // tiles; what lies around it is the fallback.
    std::vector<std::string> texels = Decode(Map()->Blocks(), {{10, 0}, {30, 0}, {10, 30}});
    ASSERT_EQ(3u, texels.size());
    EXPECT_EQ("0,0,255,255", texels[0]);
    EXPECT_EQ("255,0,255,255", texels[1]);
    EXPECT_EQ("0,0,0,0", texels[2]);
    // The map moved on the world map (to 1500, 500: tiles 2-3 across); the window goes away and
    // comes back. The two new tiles take the entries loaded earliest: (1, 0), then (2, 0).
    const u32 moved[4] = {1500, 500, 1543, 543};
    MapRow(0, moved);
    Centre(1000 + 20000, 1000);
    Centre(1000, 1000);
    EXPECT_EQ((std::vector<std::pair<i32, i32>>{{3, 0}, {3, 1}, {1, 1}, {2, 1}}), tiles());
    // Map point (40, 0): world map point (1540, 500) in tile (3, 0).
    texels = Decode(Map()->Blocks(), {{40, 0}});
    ASSERT_EQ(1u, texels.size());
    EXPECT_EQ("255,255,0,255", texels[0]);
}

}  // namespace
