// The performance overlay: its layout numbers and scale labels, toggles and graph selection,
// and a graph drawn over the frame through the core's debug and performance-graph calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9PerfHud.h"
#include "Dx9/Dx9TestUtil.h"
#include "Exe/OsInput.h"
#include "Gr/GrDebug.h"
#include "Gr/GrPerf.h"

namespace {

TEST(Dx9PerfHudLayoutTest, GraphRectangleAndScaleLabels) {
    f32 r[4];
    Dx9PerfHudGraphRect(1024, 768, r);
    EXPECT_EQ(r[0], 4.0f);
    EXPECT_EQ(r[2], 836.0f);
    EXPECT_EQ(r[3], 154.0f);
    EXPECT_EQ(r[1], 614.0f);
    char text[32];
    std::vector<std::string> got;
    for (u32 i = 1; i <= 10; i++) {
        Dx9PerfHudScaleLabel(0, 100, i, text, sizeof text);
        got.push_back(text);
    }
    EXPECT_EQ(got.front(), "10");
    EXPECT_EQ(got.back(), "100");
    Dx9PerfHudScaleLabel(0, 1, 1, text, sizeof text);
    EXPECT_EQ(std::string(text), "0.10");
    Dx9PerfHudScaleLabel(0, 1, 10, text, sizeof text);
    EXPECT_EQ(std::string(text), "1.00");
}

class Dx9PerfHudTest : public Dx9Fixture {
protected:
    static constexpr u32 BW = 320, BH = 240;
    std::vector<Handle> handles;
    void SetUp() override {
        Dx9Fixture::SetUp();
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, BW);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, BH);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        GrDeviceSetDefault(dev);
    }
    void TearDown() override {
        for (Handle h : handles) HandleClose(h);
        Dx9Fixture::TearDown();
    }
    HGrPerfGraph Graph(u32 colour, u32 labels) {
        const wchar title[] = {'F', 'P', 'S', 0}, name[] = {'f', 'p', 's', 0}, l0[] = {'a', 0}, l1[] = {'b', 0};
        const wchar* names[1] = {name};
        const wchar* labelNames[2] = {l0, l1};
        const f32 range[2] = {0, 100};
        HGrPerfGraph g = GrPerfGraphCreate(title, 1, names, &colour, range, labels, labelNames);
        handles.push_back(g);
        return g;
    }
    std::vector<u32> CaptureFull() {
        std::vector<u32> px(BW * BH, 0);
        const u32 size[2] = {BW, BH};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        return px;
    }
};

TEST_F(Dx9PerfHudTest, GraphIsDrawnOverTheFrameWithItsSamples) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    GrDebugCreate(1);  // show the overlay
    HGrPerfGraph g = Graph(0xFFFF0000, 2);
    const f32 half[1] = {50};
    GrPerfGraphAddSample(g, half);  // makes the graph; its histories come with its first layout
    GrDeviceEndFrame(dev);
    // The core has a graph of its own: Tab to ours (one series).
    const f32* points;
    for (u32 i = 0; i < 4 && DxHudHistory(Back()->overlay, DxHudShown(Back()->overlay), 1, &points) != 0; i++)
        DxHudTab(Back()->overlay, false);
    u32 id = DxHudShown(Back()->overlay);
    ASSERT_NE(id, 0u);
    GrDeviceEndFrame(dev);
    ASSERT_EQ(DxHudHistory(Back()->overlay, id, 0, &points), (BW - 192) / 2);
    for (u32 i = 0; i < 10; i++) GrPerfGraphAddSample(g, half);
    u32 black = 0xFF000000;
    GrDeviceClear(dev, 3, &black);
    std::vector<u32> px = CaptureFull();
    f32 r[4];
    Dx9PerfHudGraphRect(BW, BH, r);
    // Values at half the range lie half-way between top and bottom.
    u32 y = (u32)((r[1] + r[3]) / 2);
    u32 red = 0;
    for (u32 x = (u32)r[0] + 2; x < (u32)r[0] + 18; x++)
        for (u32 dy = y - 1; dy <= y + 1; dy++)
            if ((px[dy * BW + x] & 0xFFFFFF) == 0xFF0000) red++;
    EXPECT_GT(red, 10u);
    // The frame's left edge is white.
    u32 white = 0;
    for (u32 yy = (u32)r[3] + 2; yy < (u32)r[1] - 2; yy++)
        for (u32 x = 3; x <= 5; x++)
            if ((px[yy * BW + x] & 0xFFFFFF) == 0xFFFFFF) white++;
    EXPECT_GT(white, (u32)(r[1] - r[3]) / 2);
    // The legend's text: the series name in the series colour inside the legend box.
    u32 text = 0;
    for (u32 yy = (u32)r[3] + 1; yy < (u32)r[3] + 16; yy++)
        for (u32 x = BW - 120; x < BW - 6; x++)
            if ((px[yy * BW + x] & 0xFF0000) > 0x400000 && (px[yy * BW + x] & 0xFF00) < 0x4000) text++;
    EXPECT_GT(text, 5u);
}

TEST_F(Dx9PerfHudTest, TogglesAndGraphSelection) {
    GrDebugCreate(1);
    HGrPerfGraph a = Graph(0xFF00FF00, 2), b = Graph(0xFF0000FF, 0);
    const f32 v[1] = {1};
    GrPerfGraphAddSample(a, v);
    GrPerfGraphAddSample(b, v);
    GrDeviceEndFrame(dev);
    u32 first = DxHudShown(Back()->overlay);
    ASSERT_NE(first, 0u);
    u32 before = DxHudToggles(Back()->overlay, first);
    DxHudToggleKey(Back()->overlay, '3');
    DxHudToggleKey(Back()->overlay, 'a');
    DxHudToggleKey(Back()->overlay, 'z');  // beyond the word: nothing
    EXPECT_EQ(DxHudToggles(Back()->overlay, first) ^ before, (1u << 3) | (1u << 10));
    DxHudTab(Back()->overlay, false);
    u32 second = DxHudShown(Back()->overlay);
    EXPECT_NE(second, first);
    DxHudTab(Back()->overlay, true);
    EXPECT_EQ(DxHudShown(Back()->overlay), first);
    // Releasing the shown graph shows another; closing ours lets go of them.
    DxHudReleaseGraph(Back()->overlay, first);
    u32 shown = DxHudShown(Back()->overlay);
    EXPECT_NE(shown, first);
    EXPECT_NE(shown, 0u);
    for (Handle h : handles) HandleClose(h);
    handles.clear();
    GrDeviceFlush(dev);
    GrDeviceEndFrame(dev);  // draws what is left
}

// Keys typed into the device window: Tab steps forwards through the graphs, and backwards
// while Shift is held; Alt with a digit flips a toggle.
TEST_F(Dx9PerfHudTest, ShiftTabInTheWindowStepsBackwards) {
    GrDebugCreate(1);
    const f32 v[1] = {1};
    for (u32 colour : {0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u}) GrPerfGraphAddSample(Graph(colour, 2), v);
    GrDeviceEndFrame(dev);
    HostWindow* window = Back()->window;
    ASSERT_NE(window, nullptr);
    OsInputReset();
    auto type = [&](std::initializer_list<std::pair<u32, u32>> keys) {  // (message, virtual key)
        for (auto k : keys) {
            u32 scan = k.second == 0x10 ? 0x2A : k.second == 0x09 ? 0x0F : 0x04;
            u32 up = k.first == WM_KEYUP || k.first == WM_SYSKEYUP ? 0xC0000000u : 0;
            HostWindowPost(window, k.first, k.second, (intptr_t)(up | scan << 16 | 1));
        }
        OsInputPumpState state = {0, 0};
        while (OsInputPumpOne(&state) && !state.quit) {
        }
    };
    const std::pair<u32, u32> shiftDown = {WM_KEYDOWN, 0x10}, shiftUp = {WM_KEYUP, 0x10}, tabDown = {WM_KEYDOWN, 0x09},
                              tabUp = {WM_KEYUP, 0x09};
    u32 first = DxHudShown(Back()->overlay);
    ASSERT_NE(first, 0u);
    type({tabDown, tabUp});
    u32 second = DxHudShown(Back()->overlay);
    EXPECT_NE(second, first);
    type({shiftDown, tabDown, tabUp});
    EXPECT_EQ(DxHudShown(Back()->overlay), first);
    type({tabDown, tabUp});  // Shift still held: further back, past the first graph
    u32 before = DxHudShown(Back()->overlay);
    EXPECT_NE(before, first);
    EXPECT_NE(before, second);  // four graphs at least: the core's own and ours
    type({shiftUp, tabDown, tabUp});
    EXPECT_EQ(DxHudShown(Back()->overlay), first);
    // Alt+3 as the window receives it.
    u32 toggles = DxHudToggles(Back()->overlay, first);
    HostWindowPost(window, WM_SYSCHAR, '3', 0x20040001);
    type({});
    EXPECT_EQ(DxHudToggles(Back()->overlay, first) ^ toggles, 1u << 3);
    OsInputReset();
}

}  // namespace
