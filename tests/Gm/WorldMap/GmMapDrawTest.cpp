// What the maps draw, by the pixels of the Direct3D 9 back end over the runtime stand-in: the
// world map's base picture under its view, and the local map's position arrow in the middle
// of the window.
#include <gtest/gtest.h>

#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/WorldMap/MapFixture.h"
#include "Gr/GrDev.h"
#include "Img/Img.h"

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

TEST_F(GmMapDraw, TheLocalMapDrawsThePositionArrowInItsMiddle) {
    World(0, {0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 8192, 9216});
    Put(5, 0, 1, 0x10000, 1100, 1050);
    Rects(5, {0, 0, 0, 0}, {1000, 1000, 1200, 1100});
    Instance(5, MSCLI_INSTANCE_BATTLE);
    WorldRect(-9600, -4800, 9600, 4800);
    PutFile(23867, CpsTestDds(32, 32, [](u32, u32) { return 0xFFFFFFFFu; }));
    HFrame window = 0;
    In([&] {
        GmContextCreate();
        GmContextGet()->mapZoom = 1;
        window = FrCreate(root_, 0, 41, GmMapWindowProc, 0, nullptr);
        FrSetRectAnchored(window, FrPoint{0, 0}, FrSize{kSize, kSize});
        FrLayoutPass();
        GmMapWindowOf(window)->projection->player = Vec2{1100, 1050};
        GmMapWindowOf(window)->projection->SetCentre(Vec2{1100, 1050}, 1);
        float dt = 0.016f;
        FrMsgSend(FrResolve(window), FR_NOTICE_DRAW_STEP, &dt, nullptr);
    });
    const std::vector<u32> px = Draw(window, 0xFF000000);
    // The arrow, 32 pixels wide, stands on the middle; the corners stay clear.
    EXPECT_GT(At(px, 64, 60) & 0xFF, 0x80u) << std::hex << At(px, 64, 60);
    EXPECT_EQ(0u, At(px, 4, 4));
    EXPECT_EQ(0u, At(px, 100, 20));
    In([&] {
        FrDestroy(window);
        GmContextDestroy();
    });
}

}  // namespace
