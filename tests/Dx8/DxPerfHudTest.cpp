// The performance overlay on a Direct3D 8 device: the layout read from its back buffer, the
// graph, text and toggles drawn over the frame, and the keys of its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Dx8/DxDevTestUtil.h"
#include "Dx8/DxPerfHud.h"
#include "Exe/OsInput.h"
#include "Gr/GrDebug.h"
#include "Gr/GrPerf.h"

namespace {

class DxPerfHudTest : public DxFixture {
protected:
    u32 bw = 320, bh = 240;
    std::vector<Handle> graphs;

    void TearDown() override {
        for (Handle h : graphs) HandleClose(h);
        OsInputReset();
        DxFixture::TearDown();
    }
    // A device with a bw x bh back buffer, the default device, the overlay switched on.
    void OpenShown() {
        dev = GrDeviceCreate(GR_BACKEND_DX8, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        const u32 size[2][2] = {{GR_SETTING_WIDTH, bw}, {GR_SETTING_HEIGHT, bh}};
        for (const u32* s : size) GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, s[0], s[1]);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        GrDeviceSetDefault(dev);
        GrDebugCreate(1);
    }
    Dx9PerfHud* Hud() { return Back()->overlay; }
    // A graph of one series "fps" in `colour` over 0..100 with the toggles "a", "b"
    // (`labels` of them) -> its id.
    u32 Graph(u32 colour, u32 labels) {
        const wchar* names[1] = {u"fps"};
        const wchar* labelNames[2] = {u"a", u"b"};
        const f32 range[2] = {0, 100};
        HGrPerfGraph g = GrPerfGraphCreate(u"FPS", 1, names, &colour, range, labels, labelNames);
        graphs.push_back(g);
        return ((CIGrPerfGraph*)HandleGetObject(g, GR_KEY_PERF_GRAPH))->id;
    }
    void Sample(u32 graph, f32 value) {
        for (Handle h : graphs)
            if (((CIGrPerfGraph*)HandleGetObject(h, GR_KEY_PERF_GRAPH))->id == graph) GrPerfGraphAddSample(h, &value);
    }
    // Shows a graph by Tab as the user would (the core has a graph of its own).
    void ShowGraph(u32 graph) {
        for (u32 i = 0; i < 8 && DxHudShown(Hud()) != graph; i++) DxHudTab(Hud(), false);
        ASSERT_EQ(DxHudShown(Hud()), graph);
    }
    std::vector<u32> Frame() {
        u32 black = 0xFF000000;
        GrDeviceClear(dev, 3, &black);
        std::vector<u32> px(bw * bh, 0);
        const u32 size[2] = {bw, bh};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        return px;
    }
    // Pixels of [x0, x1) x [y0, y1) with their colour (RGB) accepted by `test`.
    template <class Test>
    u32 Count(const std::vector<u32>& px, u32 x0, u32 y0, u32 x1, u32 y1, Test test) {
        u32 n = 0;
        for (u32 y = y0; y < y1; y++)
            for (u32 x = x0; x < x1; x++) n += test(px[y * bw + x] & 0xFFFFFF) ? 1 : 0;
        return n;
    }
    // The brightest red channel of a region.
    u32 Peak(const std::vector<u32>& px, u32 x0, u32 y0, u32 x1, u32 y1) {
        u32 peak = 0;
        for (u32 y = y0; y < y1; y++)
            for (u32 x = x0; x < x1; x++) peak = std::max(peak, px[y * bw + x] >> 16 & 0xFF);
        return peak;
    }
    // Messages into the device window, each pumped through the input layer:
    // {message, virtual key or character}.
    void Type(std::initializer_list<std::pair<u32, u32>> messages) {
        for (auto m : messages) {
            bool up = m.first == WM_KEYUP;
            u32 scan = m.second == 0x10 ? 0x2A : m.second == '\t' ? 0x0F : 0x04;
            intptr_t l =
                (intptr_t)((up ? 0xC0000000u : 0) | scan << 16 | (m.first == WM_SYSCHAR ? 0x20000000u : 0) | 1);
            HostWindowPost(Back()->window, m.first, m.second, l);
            OsInputPumpState state = {0, 0};
            while (OsInputPumpOne(&state) && !state.quit) {
            }
        }
    }
};

bool White(u32 c) { return c == 0xFFFFFF; }

// The layout comes from the Direct3D 8 back buffer: with 1024 x 768 the graph spans x 4..836
// and y 154..614, and each history has 416 points, two pixels apart; samples sweep from the
// left, clamped to the range.
TEST_F(DxPerfHudTest, HistoriesFollowTheBackBuffer) {
    bw = 1024;
    bh = 768;
    OpenShown();
    u32 id = Graph(0xFFFF0000, 0);
    Sample(id, 50);  // makes the graph; its histories come with its first layout
    GrDeviceEndFrame(dev);
    ShowGraph(id);
    GrDeviceEndFrame(dev);
    const f32* p;
    ASSERT_EQ(DxHudHistory(Hud(), id, 0, &p), 416u);
    const u32 stride = 5;  // x, y, z, rhw, colour
    EXPECT_EQ(p[0], 4.0f);
    EXPECT_EQ(p[415 * stride], 834.0f);
    EXPECT_EQ(p[1], 614.0f);
    const f32 samples[] = {100, 50, 0, 150, -5};
    const f32 expect[] = {154, 384, 614, 154, 614};
    for (f32 s : samples) {
        Sample(id, s);
        GrDeviceFlush(dev);  // a record reads the graph's latest sample when it runs
    }
    for (u32 k = 0; k < 5; k++) EXPECT_EQ(p[k * stride + 1], expect[k]) << k;
    EXPECT_EQ(p[5 * stride + 1], 614.0f);
}

// One graph drawn over a black frame: its white frame, the samples in the series colour,
// the legend text in that colour, the title, scale labels and toggle labels in white, the
// check boxes with their marks; Alt+0 takes the first mark away and greys its label. The
// overlay draws through Direct3D 8's vertex format codes.
TEST_F(DxPerfHudTest, GraphTextAndTogglesDrawnOverTheFrame) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    OpenShown();
    u32 id = Graph(0xFFFF0000, 2);
    Sample(id, 50);
    GrDeviceEndFrame(dev);
    ShowGraph(id);
    GrDeviceEndFrame(dev);
    for (u32 i = 0; i < 10; i++) Sample(id, 50);
    HostGfxLogClear();
    HostGfxLogEnable(true);
    std::vector<u32> px = Frame();
    HostGfxLogEnable(false);
    EXPECT_FALSE(Lines("SetVertexShader(0x44)").empty());
    EXPECT_FALSE(Lines("SetVertexShader(0x144)").empty());

    // Graph 4..132 x 48..192; legend box x 196..316 from y 48; toggles box from y 84.
    f32 r[4];
    Dx9PerfHudGraphRect(bw, bh, r);
    ASSERT_EQ(r[2], 132.0f);
    ASSERT_EQ(r[3], 48.0f);
    ASSERT_EQ(r[1], 192.0f);
    EXPECT_GT(Count(px, 3, 50, 6, 190, White), 130u);  // the frame's left edge
    auto red = [](u32 c) { return (c >> 16) > 0x80 && (c & 0xFFFF) < 0x4040; };
    EXPECT_GT(Count(px, 6, 119, 22, 122, red), 10u);  // ten samples at half the range
    EXPECT_GT(Count(px, 198, 49, 300, 64, red), 5u);  // "fps" in the legend
    auto lit = [](u32 c) { return (c & 0xFF) > 0x40; };
    EXPECT_GT(Count(px, 5, 32, 130, 48, lit), 5u);                 // the title above the graph
    EXPECT_GT(Count(px, 197, 32, 300, 48, lit), 5u);               // "Legend"
    EXPECT_GT(Count(px, 197, 68, 300, 84, lit), 5u);               // "Toggles"
    EXPECT_GT(Count(px, 133, 40, 190, 56, lit), 5u);               // "100" at the top grid line
    EXPECT_GT(Count(px, 198, 86, 199, 102, White), 12u);           // the first check box's left side
    const u32 box0 = 86, box1 = 106;                               // rows of the two toggles
    EXPECT_GT(Count(px, 201, box0 + 2, 213, box0 + 14, lit), 3u);  // its mark
    EXPECT_GT(Count(px, 201, box1 + 2, 213, box1 + 14, lit), 3u);
    u32 labelBefore = Peak(px, 216, box0, 316, box0 + 16);
    EXPECT_GT(labelBefore, 0x80u);

    Type({{WM_SYSCHAR, '0'}});
    EXPECT_EQ(DxHudToggles(Hud(), id), 0xFFFFFFFEu);
    px = Frame();
    EXPECT_EQ(Count(px, 201, box0 + 2, 213, box0 + 14, lit), 0u);
    EXPECT_GT(Count(px, 201, box1 + 2, 213, box1 + 14, lit), 3u);
    u32 labelAfter = Peak(px, 216, box0, 316, box0 + 16);
    EXPECT_LT(labelAfter, labelBefore);  // light grey: 0xC0 of white's 0xFF
    EXPECT_GE(labelAfter * 2, labelBefore);
    EXPECT_EQ(Peak(px, 216, box1, 316, box1 + 16), labelBefore);

    // Hidden, nothing is drawn; shown again, the graph is back.
    GrDebugCreate(0);
    px = Frame();
    EXPECT_EQ(Count(px, 3, 50, 6, 190, White), 0u);
    GrDebugCreate(1);
    px = Frame();
    EXPECT_GT(Count(px, 3, 50, 6, 190, White), 130u);
}

// Tab and Shift+Tab in the device window step through the graphs (a single graph stays
// shown; with none nothing is), Alt with a digit or letter flips toggle bits 0-9 and 10-31,
// and releasing the shown graph shows another.
TEST_F(DxPerfHudTest, WindowKeysAndGraphSelection) {
    OpenShown();
    std::vector<u32> px = Frame();
    EXPECT_EQ(DxHudShown(Hud()), 0u);  // no graph has a sample yet: nothing drawn
    EXPECT_EQ(Count(px, 0, 0, bw, bh, [](u32 c) { return c != 0; }), 0u);
    GrDeviceEndFrame(dev);  // the core's frame-time graph
    u32 core = DxHudShown(Hud());
    ASSERT_NE(core, 0u);
    Type({{WM_CHAR, '\t'}});
    EXPECT_EQ(DxHudShown(Hud()), core);

    u32 a = Graph(0xFF00FF00, 2), b = Graph(0xFF0000FF, 2);
    Sample(a, 1);
    Sample(b, 1);
    GrDeviceFlush(dev);
    const std::pair<u32, u32> shiftDown = {WM_KEYDOWN, 0x10}, shiftUp = {WM_KEYUP, 0x10}, tab = {WM_CHAR, '\t'};
    std::vector<u32> order = {core, a, b};  // ids in the order Tab visits them
    std::sort(order.begin(), order.end());
    auto at = [&](u32 graph) { return (u32)(std::find(order.begin(), order.end(), graph) - order.begin()); };
    u32 start = at(DxHudShown(Hud()));
    Type({tab});
    EXPECT_EQ(DxHudShown(Hud()), order[(start + 1) % 3]);
    Type({shiftDown, tab, tab});
    EXPECT_EQ(DxHudShown(Hud()), order[(start + 2) % 3]);
    Type({shiftUp, tab});
    EXPECT_EQ(DxHudShown(Hud()), order[start]);
    ShowGraph(a);

    // Alt keys: bit 3, bit 10 ('a'), bit 31 ('v'); 'w'..'z' and other characters do nothing.
    u32 before = DxHudToggles(Hud(), a);
    Type({{WM_SYSCHAR, '3'}, {WM_SYSCHAR, 'a'}, {WM_SYSCHAR, 'v'}, {WM_SYSCHAR, 'z'}, {WM_SYSCHAR, '!'}});
    EXPECT_EQ(DxHudToggles(Hud(), a) ^ before, (1u << 3) | (1u << 10) | (1u << 31));
    EXPECT_EQ(DxHudToggles(Hud(), b), before);
    u32 toggles = 0;
    const wchar* title;
    u32 series, labelCount;
    const wchar* const* names;
    const u32* colours;
    const wchar* const* labels;
    f32 range[2];
    GrPerfGraphGetData(a, &title, &series, &names, &colours, range, &labelCount, &labels, &toggles);
    EXPECT_EQ(toggles, DxHudToggles(Hud(), a));  // kept in the graph for a later overlay

    // Closing the shown graph releases it on the device; the next one is shown.
    HandleClose(graphs[0]);
    graphs.erase(graphs.begin());
    GrDeviceFlush(dev);
    const f32* p;
    EXPECT_EQ(DxHudHistory(Hud(), a, 0, &p), 0u);
    EXPECT_NE(DxHudShown(Hud()), a);
    EXPECT_NE(DxHudShown(Hud()), 0u);
    // A record of a graph that no longer exists is ignored.
    const f32 value = 1;
    DdiPerfHudData data{{sizeof data, DDI_OP_PERF_HUD_DATA}, a, &value};
    EXPECT_EQ(Send(&data.h), DDI_OK);
    EXPECT_EQ(DxHudHistory(Hud(), a, 0, &p), 0u);
    GrDeviceEndFrame(dev);  // draws what is left
}

// A lost device skips the overlay; text textures that cannot be made leave their quads
// untextured (solid in the text colour) instead of failing.
TEST_F(DxPerfHudTest, LostDeviceAndMissingTextures) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    OpenShown();
    GrDeviceEndFrame(dev);
    HostGfxInjectFailure("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 3);  // legend, labels, header
    u32 id = Graph(0xFFFF0000, 1);
    Sample(id, 1);
    GrDeviceEndFrame(dev);
    ShowGraph(id);
    std::vector<u32> px = Frame();
    auto red = [](u32 c) { return (c >> 16) > 0xF0 && (c & 0xFFFF) < 0x1010; };
    EXPECT_EQ(Count(px, 199, 50, 315, 63, red), 116u * 13);  // the legend row, solid
    EXPECT_GT(Count(px, 200, 32, 316, 48, White), 100u);     // the header row "Legend"

    HostGfxLogClear();
    HostGfxLogEnable(true);
    Back()->lost = 1;
    DxPerfHudDraw(Back());
    Back()->lost = 0;
    HostGfxLogEnable(false);
    EXPECT_TRUE(Lines("BeginScene").empty());
}

}  // namespace
