// What the maps draw, by the pixels of the Direct3D 9 back end over the runtime stand-in: the
// world map's base picture under its view, the local map's position arrow in the middle of the
// window, and a map's own picture, which only DXT1 gives.
#include <gtest/gtest.h>

#include <set>

#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/WorldMap/MapFixture.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Img/Img.h"
#include "Img/ImgTestDds.h"
#include "Support/TestLog.h"

namespace {

using namespace maptest;

constexpr u32 kSize = 128;

class GmMapDraw : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        if (!StartDevice(kSize, kSize)) GTEST_SKIP() << "no OpenGL";
        In([] { FrSetScreenSize(kSize, kSize); });
    }
    // Draws the frame's own content (its render message) into a cleared picture.
    std::vector<u32> Draw(HFrame frame, u32 clear = 0xFF102030) {
        std::vector<u32> px(kSize * kSize, 0);
        In([&] {
            GrDeviceClear(dev_, 3, &clear);
            FrCacheDrawMsg m{0, {0, 0, 1, 1}};
            FrMsgSend(FrResolve(frame), FR_MSG_CACHE_DRAW, &m, nullptr);
            const u32 size[2] = {kSize, kSize};
            GrDeviceCaptureScreen(dev_, IMG_FORMAT_ARGB_8888, size, px.data());
            GrDeviceEndFrame(dev_);
        });
        return px;
    }
    static u32 At(const std::vector<u32>& px, u32 x, u32 y) { return px[(size_t)y * kSize + x] & 0xFFFFFF; }
};

TEST_F(GmMapDraw, TheWorldMapShowsTheBasePictureOfItsWorld) {
    // World 1: one art tile (512 map units), one base picture cell named by file 800000 (red),
    // a small world of 512 x 512 map units.
    World(1, {0, 1, 1, 1, 1, 512, 0, 0, 0, 0, 512, 512});
    static wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(800000, name);
    static const wchar* names[1] = {name};
    static const wchar* none[1] = {nullptr};
    In([] {
        ConstWorldTestSetGridNames(1, 1, names, 1);
        ConstWorldTestSetGridNames(0, 1, none, 1);
    });
    PutFile(800000, CpsTestDds(8, 8, [](u32, u32) { return 0xFFE02010u; }));
    Put(9, 1, 1, 0x10000, 256, 256);
    Instance(9, MSCLI_INSTANCE_TOWN);
    HFrame map = 0;
    In([&] {
        map = FrCreate(root_, 160, 133, GmMapWorldProc, 1, nullptr);
        FrLayoutPass();
        float t[2] = {0.016f, 0.016f};
        FrMsgSend(FrResolve(map), FR_NOTICE_TICK, t, nullptr);
    });
    std::vector<u32> px = Draw(map);
    for (int i = 0; i < 20 && At(px, 64, 64) == 0x102030; i++) {
        Pump();
        px = Draw(map);
    }
    // The picture covers the art (map units 0-512) around the view's middle; the frame is
    // wider than that, so its edges show the world beyond the art, shaded. Inside, away from
    // the shade's band along the art's edge, it is red.
    float v[4];
    In([&] {
        const GmMapView* view = GmMapWorldTestProbe(map).view;
        for (int i = 0; i < 4; i++) v[i] = view->visible[i];
    });
    auto mapX = [&](u32 px) { return v[0] + (v[2] - v[0]) * ((float)px + 0.5f) / kSize; };
    auto red = [](u32 c) { return (c >> 16) > 0xC0 && (c & 0xFF) < 0x40; };
    u32 inside = 0;
    for (u32 y = 0; y < kSize; y += 4)
        for (u32 x = 0; x < kSize; x += 4) {
            const float mx = mapX(x), my = v[1] + (v[3] - v[1]) * ((float)y + 0.5f) / kSize;
            if (mx > 100 && mx < 412 && my > 100 && my < 412) {
                EXPECT_TRUE(red(At(px, x, y))) << x << ", " << y << ": " << std::hex << At(px, x, y);
                inside++;
            } else if (mx < -20 || mx > 532) {
                EXPECT_FALSE(red(At(px, x, y))) << x << ", " << y;
            }
        }
    EXPECT_GT(inside, 50u);
    In([&] { FrDestroy(map); });
}

TEST_F(GmMapDraw, TheArtTilesShowWhereTheGroundIsExplored) {
    // World 1: 2 x 2 art tiles (1024 x 1024 map units), tile (0, 0) green, under a red base
    // picture; the explored grid's cells 4-12 (map units 128-416) both ways explored.
    World(1, {0, 2, 2, 1, 1, 512, 0, 0, 0, 0, 1024, 1024});
    static wchar base[FILE_ID_NAME_CHARS], tile[FILE_ID_NAME_CHARS];
    FileMakeIdName(800000, base);
    FileMakeIdName(800001, tile);
    static const wchar* bases[1] = {base};
    static const wchar* tiles[4] = {tile, nullptr, nullptr, nullptr};
    In([] {
        ConstWorldTestSetGridNames(1, 1, bases, 1);
        ConstWorldTestSetGridNames(0, 1, tiles, 4);
    });
    PutFile(800000, CpsTestDds(8, 8, [](u32, u32) { return 0xFFE02010u; }));
    const std::string tileArt = imgtest::SolidDxt1(512, 512, 0xFF10E020u);
    PutFile(800001, std::vector<u8>(tileArt.begin(), tileArt.end()));
    // The ramp the corner values pick from: white, transparent at its left end, opaque at its
    // right.
    const std::string ramp = imgtest::BlockDds(
        true, 64, 64, [](u32, u32) { return 0xFFFFFFFFu; }, [](u32 x, u32) { return x * 16 / 64; });
    PutFile(52024, std::vector<u8>(ramp.begin(), ramp.end()));
    std::set<std::pair<u32, u32>> explored;
    for (u32 y = 4; y <= 12; y++)
        for (u32 x = 4; x <= 12; x++) explored.insert({x, y});
    Explore(32, 32, explored);
    Put(9, 1, 1, 0x10000, 256, 256);
    Instance(9, MSCLI_INSTANCE_TOWN);
    HFrame map = 0;
    float v[4] = {0, 0, 0, 0};
    In([&] {
        map = FrCreate(root_, 160, 133, GmMapWorldProc, 1, nullptr);
        FrLayoutPass();
    });
    // The frame's pixel of a map point (rows from the top).
    auto pixel = [&](float mx, float my) {
        return std::pair<u32, u32>{(u32)((mx - v[0]) / (v[2] - v[0]) * kSize),
                                   (u32)((my - v[1]) / (v[3] - v[1]) * kSize)};
    };
    auto green = [](u32 c) { return (c >> 8 & 0xFF) > 0xD0 && (c >> 16) < 0x30; };
    auto red = [](u32 c) { return (c >> 16) > 0xD0 && (c >> 8 & 0xFF) < 0x30; };
    std::vector<u32> px;
    for (int i = 0; i < 20; i++) {
        // Ticks until the tile is in (fully faded in).
        In([&] {
            float t[2] = {0.1f, 0.1f};
            FrMsgSend(FrResolve(map), FR_NOTICE_TICK, t, nullptr);
            const GmMapView* view = GmMapWorldTestProbe(map).view;
            for (int k = 0; k < 4; k++) v[k] = view->visible[k];
        });
        Pump();
        px = Draw(map);
        const auto [x, y] = pixel(272, 272);
        if (i > 3 && green(At(px, x, y))) break;
    }
    ASSERT_LT(v[0], 128) << "the view shows the explored area";
    ASSERT_GT(v[2], 600);
    // Inside the explored area the tile, in the tile's unexplored part and beyond the tile the
    // base picture.
    for (float m : {160.0f, 272.0f, 384.0f}) {
        const auto [x, y] = pixel(m, m);
        EXPECT_TRUE(green(At(px, x, y))) << m << ": " << std::hex << At(px, x, y);
    }
    for (float m : {480.0f, 600.0f}) {
        const auto [x, y] = pixel(m, m);
        EXPECT_TRUE(red(At(px, x, y))) << m << ": " << std::hex << At(px, x, y);
    }
    const auto [ex, ey] = pixel(480, 272);
    EXPECT_TRUE(red(At(px, ex, ey))) << "east of the explored area: " << std::hex << At(px, ex, ey);
    In([&] { FrDestroy(map); });
}

TEST_F(GmMapDraw, TheLocalMapDrawsThePositionArrowInItsMiddle) {
    World(0, {0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 8192, 9216});
    Put(5, 0, 1, 0x10000, 1100, 1050);
    Rects(5, {0, 0, 0, 0}, {1000, 1000, 1200, 1100});
    Instance(5, MSCLI_INSTANCE_BATTLE);
    WorldRect(-9600, -4800, 9600, 4800);
    PutFile(23867, CpsTestDds(32, 32, [](u32, u32) { return 0xFFFFFFFFu; }));
    // The window over the whole screen, then over its right half only: the arrow stands in the
    // window's middle, and nothing of the map is drawn beside the window.
    const struct {
        float x, w;
        u32 middle, clear;
    } places[] = {{0, kSize, 64, 4}, {64, 64, 96, 40}};
    for (const auto& at : places) {
        HFrame window = 0;
        In([&] {
            GmContextCreate();
            GmContextGet()->mapZoom = 1;
            window = FrCreate(root_, 0, 41, GmMapWindowProc, 0, nullptr);
            // Frame units: the screen's extent across the device's pixels.
            FrSize e;
            FrGetScreenExtent(&e);
            FrSetRectAnchored(window, FrPoint{at.x * e.w / kSize, 0}, FrSize{at.w * e.w / kSize, e.h});
            FrLayoutPass();
            GmMapWindowOf(window)->projection->player = Vec2{1100, 1050};
            GmMapWindowOf(window)->projection->SetCentre(Vec2{1100, 1050}, 1);
            float dt = 0.016f;
            FrMsgSend(FrResolve(window), FR_NOTICE_DRAW_STEP, &dt, nullptr);
        });
        const std::vector<u32> px = Draw(window, 0xFF000000);
        // The arrow stands on the middle (a few pixels wide on this small screen); beside the
        // window and in its corners nothing.
        EXPECT_GT(At(px, at.middle, 64) & 0xFF, 0x80u) << at.x << ": " << std::hex << At(px, at.middle, 64);
        EXPECT_EQ(0u, At(px, at.clear, 64)) << at.x;
        EXPECT_EQ(0u, At(px, at.middle - 28, 20)) << at.x;
        In([&] {
            FrDestroy(window);
            GmContextDestroy();
        });
    }
}

TEST_F(GmMapDraw, TheLocalMapDrawsTheMapsOwnPictureOnlyFromDxt1) {
    // Map 5, a battle drawn from its own picture (word 26, flag 0x40000): 256 x 256 map units,
    // the picture 256 x 256 pixels of blue; the window looks at its middle, far from the shade
    // along its edges.
    World(0, {0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 8192, 9216});
    Put(5, 0, 1, 0x40000, 1100, 1050);
    Instance(5, MSCLI_INSTANCE_BATTLE);
    WorldRect(0, 0, 256 * 96, 256 * 96);
    const u32 blue = 0xFF2040C0;
    const std::string dxt1 = imgtest::SolidDxt1(256, 256, blue);
    const std::string dxt3 = imgtest::BlockDds(
        true, 256, 256, [&](u32, u32) { return blue; }, [](u32, u32) { return 15u; });
    const std::vector<u8> argb = CpsTestDds(256, 256, [&](u32, u32) { return blue; });
    const struct {
        const char* what;
        std::vector<u8> file;
        bool drawn;
    } cases[] = {{"DXT1", std::vector<u8>(dxt1.begin(), dxt1.end()), true},
                 {"DXT3", std::vector<u8>(dxt3.begin(), dxt3.end()), false},
                 {"ARGB 8888", argb, false},
                 {"no picture at all", std::vector<u8>{'D', 'D', 'S', ' ', 1, 2, 3}, false}};
    u32 file = 800100;
    for (const auto& c : cases) {
        Row(5).values[26] = ++file;
        Commit(5);
        PutFile(file, c.file);
        HFrame window = 0;
        bool pictured = false;
        In([&] {
            GmContextCreate();
            window = FrCreate(root_, 0, 41, GmMapWindowProc, 0, nullptr);
            FrSize e;
            FrGetScreenExtent(&e);
            FrSetRectAnchored(window, FrPoint{0, 0}, e);
            FrLayoutPass();
            for (GmMapLayer* l : GmMapWindowOf(window)->layers)
                if (auto* p = dynamic_cast<GmMapLayerMissionPicture*>(l)) pictured = p->picture != nullptr;
            float dt = 0.016f;
            FrMsgSend(FrResolve(window), FR_NOTICE_DRAW_STEP, &dt, nullptr);
        });
        EXPECT_EQ(c.drawn, pictured) << c.what;
        const std::vector<u32> px = Draw(window, 0xFF000000);
        for (const u32 at : {16u, 40u, 88u, 112u}) {
            const u32 colour = At(px, at, 128 - at);
            // The picture's blue (darker toward the shade along the map's edges), or the
            // black the window was cleared to.
            const u32 r = colour >> 16, g = colour >> 8 & 0xFF, b = colour & 0xFF;
            const bool isBlue = b > 0x20 && b > 2 * r && b > 2 * g;
            EXPECT_EQ(c.drawn, isBlue) << c.what << " at " << at << ": " << std::hex << colour;
        }
        In([&] {
            FrDestroy(window);
            GmContextDestroy();
        });
    }
}

// A window's decoration over the map window, as the game's windows carry one: insets around
// the client area and an opaque panel (a nine-slice of a picture of one colour) over the
// whole frame on content layer 1.
constexpr u32 kPanelFile = 800200, kPanelColour = 0xFF50A050;
u32 PanelProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->frame && record->message == FR_MSG_INSETS && out) {
        *(FrRect*)out = FrRect{8, 8, 8, 20};
        return 0;
    }
    if (record->frame && record->message == FR_MSG_DRAW && in && (((const FrDrawRecord*)in)->layers & 0x2)) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(kPanelFile, name);
        const u32 size[2] = {32, 32};
        FrAddNineSliceThirds(record->frame, ((const FrDrawRecord*)in)->frame, name, size, 7, 0, 1, nullptr);
    }
    return FrDefProc(record, in, out);
}

// The map window as a window of the table (a popup of a frame over the whole screen) with its
// panel: the frame's own drawing comes after the panel, so the map and its arrow lie on the
// panel, and the panel shows around them.
TEST_F(GmMapDraw, TheLocalMapDrawsOverItsWindowsPanel) {
    World(0, {0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 8192, 9216});
    Put(5, 0, 1, 0x10000, 1100, 1050);
    Rects(5, {0, 0, 0, 0}, {1000, 1000, 1200, 1100});
    Instance(5, MSCLI_INSTANCE_BATTLE);
    WorldRect(-9600, -4800, 9600, 4800);
    PutFile(23867, CpsTestDds(32, 32, [](u32, u32) { return 0xFFFFFFFFu; }));
    PutFile(kPanelFile, CpsTestDds(32, 32, [](u32, u32) { return kPanelColour; }));
    HFrame view = 0, window = 0;
    FrSize e{};
    In([&] {
        GmContextCreate();
        GmContextGet()->mapZoom = 1;
        FrGetScreenExtent(&e);
        view = FrCreate(root_, 0, 6, FrDefProc, 0, nullptr);
        FrSetRectAnchored(view, FrPoint{0, 0}, e);
        // A window of the window table: a popup (style 0x20), whose clip is the screen's.
        window = FrCreate(view, 0x20, 41, GmMapWindowProc, 0, nullptr);
        FrPushProc(window, PanelProc, 0);
        FrSetRectAnchored(window, FrPoint{e.w / 4, e.h / 4}, FrSize{e.w / 2, e.h / 2});
        FrLayoutPass();
        GmMapWindowOf(window)->projection->player = Vec2{1100, 1050};
        GmMapWindowOf(window)->projection->SetCentre(Vec2{1100, 1050}, 1);
        float dt = 0.016f;
        FrMsgSend(FrResolve(window), FR_NOTICE_DRAW_STEP, &dt, nullptr);
    });
    std::vector<u32> px(kSize * kSize, 0);
    for (int frame = 0; frame < 2; frame++)
        In([&] {
            const u32 clear = 0xFF000000;
            GrDeviceClear(dev_, 3, &clear);
            FrLayoutPass();
            FrContentUpdate(0);
            FrCacheDraw(0);
            const u32 size[2] = {kSize, kSize};
            GrDeviceCaptureScreen(dev_, IMG_FORMAT_ARGB_8888, size, px.data());
            GrDeviceEndFrame(dev_);
        });
    // The client area's middle holds the arrow (white); the window's edge, outside the client
    // area, the panel.
    FrRect client{}, frame{};
    In([&] {
        FrGetClientRect(&client, window);
        FrGetFrameRect(&frame, window);
    });
    auto pixel = [&](float x, float y) { return At(px, (u32)(x / e.w * kSize), kSize - 1 - (u32)(y / e.h * kSize)); };
    const u32 middle = pixel((client.x0 + client.x1) / 2, (client.y0 + client.y1) / 2);
    EXPECT_GT(middle & 0xFF, 0x80u) << std::hex << middle;
    EXPECT_EQ(kPanelColour & 0xFFFFFF, pixel(frame.x0 + 1, (frame.y0 + frame.y1) / 2))
        << std::hex << pixel(frame.x0 + 1, (frame.y0 + frame.y1) / 2);
    In([&] {
        FrDestroy(view);
        GmContextDestroy();
    });
}

}  // namespace

// The local map as the world map's inset, with its callout point left of and below it, drawn
// three times: the see-through wedge and the map's other materials take their places in the
// draw order without the graphics core correcting (and logging) them on each rebuild.
TEST_F(GmMapDraw, TheInsetAndItsCalloutNeedNoCorrectedSortOrder) {
    Put(9, 0, 1, 0x10000, 256, 256);
    Instance(9, MSCLI_INSTANCE_TOWN);
    TestLogCapture log;
    HFrame window = 0;
    In([&] {
        GmContextCreate();
        window = FrCreate(root_, 0x1000, 41, GmMapWindowProc, 0, nullptr);
        FrSetRectAnchored(window, FrPoint{64, 64}, FrSize{48, 48});
        FrLayoutPass();
        const float point[2] = {8, 8};
        FrMsgSend(FrResolve(window), 70, (void*)point, nullptr);
        FrClearModels(window);
    });
    for (int frame = 0; frame < 3; frame++) {
        In([&] {
            FrClearModels(window);
            FrContentUpdate(0);
        });
        Draw(window);
    }
    size_t wedge = 0;
    In([&] {
        wedge = FrResolve(window)->content.layers.empty() ? 0 : FrResolve(window)->content.layers[0].size();
        FrDestroy(window);
        GmContextDestroy();
    });
    EXPECT_NE(0u, wedge) << "the callout is drawn";
    EXPECT_EQ(0u, log.Count("not valid for")) << log.Count("Sort order");
}
