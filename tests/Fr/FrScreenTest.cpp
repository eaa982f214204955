// The frame framework on a real Direct3D 9 device (the back end over the host's OpenGL): its
// draw cycle run and the drawn picture read back and checked pixel by pixel.
#include <math.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "Dx9/Dx9TestUtil.h"
#include "Evt/EvtQueue.h"
#include "Evt/EvtRecord.h"
#include "Evt/EvtTestUtil.h"
#include "Fr/FrTestUtil.h"
#include "Gr/FntGlyph.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTestUtil.h"
#include "Gr/GrTrans.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

using namespace frtest;

namespace {

constexpr u32 kW = 1024, kH = 768;

// A glyph of the built-in font as an ink mask (coverage of at least half), cut to its ink.
struct Ink {
    u32 w = 0, h = 0;
    std::vector<u8> on;  // h rows of w
    bool operator==(const Ink&) const = default;
};

Ink CutToInk(const std::vector<u8>& on, u32 pitch, u32 rows) {
    u32 x0 = pitch, y0 = rows, x1 = 0, y1 = 0;
    for (u32 y = 0; y < rows; y++)
        for (u32 x = 0; x < pitch; x++)
            if (on[y * pitch + x]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
    Ink ink;
    if (x1 <= x0) return ink;
    ink.w = x1 - x0, ink.h = y1 - y0;
    for (u32 y = y0; y < y1; y++)
        for (u32 x = x0; x < x1; x++) ink.on.push_back(on[y * pitch + x]);
    return ink;
}

Ink BuiltinGlyph(u32 code) {
    u32 offset = 0;
    FntGlyph g{};
    for (u32 c = FNT_BUILTIN_FIRST; c <= code; c++) {
        g = FntGlyph{};
        u32 n = FntGlyphParse(g_fntBuiltinFont, FNT_BUILTIN_BYTES, offset, 0, &g);
        if (!n) return Ink{};
        if (c < code) offset += n;
    }
    u32 top, width, height;
    FntGlyphHeader(&g, g_fntBuiltinFont, FNT_BUILTIN_BYTES, &top, &width, &height);
    const u32 rows = 21;
    std::vector<u8> cover(width * rows, 0);
    FntGlyphBlit(&g, g_fntBuiltinFont, FNT_BUILTIN_BYTES, cover.data(), width, 0, width, 0, rows);
    for (u8& v : cover) v = v >= 128;
    return CutToInk(cover, width, rows);
}

// The colour each frame's procedure fills its client with (layer 4), by frame: a colour
// material whose texture is modulated by the model's colour, as the framework's own are.
std::map<HFrame, u32> g_fill;
std::function<void(HFrame, const FrDrawRecord*)> g_paint;
std::vector<u32> g_shot;
HGrDevice g_dev = nullptr;
u32 g_screenPlayback = 0;
EvtClientSize g_client{1024, 768};

u32 FillProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_DRAW) {
        const FrDrawRecord* rec = (const FrDrawRecord*)in;
        auto it = g_fill.find(r->frame);
        if (it != g_fill.end() && (rec->layers & (1u << 4))) {
            HGrMaterial m = FrColourMaterial(it->second, 7, 0x12, 0x3E0, 0);
            const float rect[4] = {0, 0, rec->width, rec->height};
            const float a[2] = {0, 0}, b[2] = {1, 1};
            HGrModel q = FrModelQuad(rect, m, a, b);
            FrAddModels(r->frame, 1, &q, 4);
            HandleClose(q);
            HandleClose(m);
        }
        if (g_paint) g_paint(r->frame, rec);
        return 0;
    }
    return FrDefProc(r, in, out);
}

u32 g_clear = 0;

// Clears the screen once the cycle's settings are sent (where the game's world would draw) and
// reads the back buffer back once the frame's models are drawn, before it is presented.
u32 ShotProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_NOTICE_DRAW_STEP) GrDeviceClear(g_dev, 3, &g_clear);
    if (r->message == FR_NOTICE_DRAWN) {
        g_shot.assign((size_t)g_client.width * g_client.height, 0x12345678);
        const u32 size[2] = {g_client.width, g_client.height};
        GrDeviceCaptureScreen(g_dev, IMG_FORMAT_ARGB_8888, size, g_shot.data());
    }
    return FrDefProc(r, in, out);
}

class FrScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        g_fill.clear();
        g_paint = nullptr;
        g_shot.clear();
        dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(nullptr, dev_);
        g_dev = dev_;
        GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kW);
        GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kH);
        ASSERT_EQ(1u, GrDeviceApplySettings(dev_));
        GrDeviceSetDefault(dev_);
        // Everything but the event engine is the framework's own: the real device draws.
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        old_ = calls;
        calls.attach = [](HGrDevice) {};
        calls.clientSize = []() { return g_client; };
        calls.subscribe = [](u32, EvtHandler, i32) {};
        calls.unsubscribe = [](u32, EvtHandler) {};
        calls.isPlayback = []() { return g_screenPlayback; };
        FrSetCycleCalls(calls);
        Start();
    }
    void Start() {
        FrStartup(dev_);
        FrShowCursor(0);
        HFrame shot = FrCreate(0, 0, 0, ShotProc, 0, nullptr);
        FrRegisterNotice(shot, FR_NOTICE_DRAWN);
        FrRegisterNotice(shot, FR_NOTICE_DRAW_STEP);
    }
    void TearDown() override {
        g_paint = nullptr;
        FrShutdown();
        FrFormsReset();
        FrFontTableReset();
        FrSetCycleCalls(old_);
        if (dev_) HandleClose(dev_);
        g_dev = nullptr;
        g_screenPlayback = 0;
        g_client = EvtClientSize{kW, kH};
        GrTransShutdown();
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
    }
    // One frame of the cycle over a cleared screen; the picture it drew.
    const std::vector<u32>& Frame(u32 clear, u32 ms = 16) {
        EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&tick, &ms);
        g_clear = clear;
        g_shot.clear();
        EvtDrawRecord record{};
        EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
        FrOnDraw(&draw, nullptr);
        size_t pixels = (size_t)g_client.width * g_client.height;
        EXPECT_EQ(pixels, g_shot.size()) << "no picture was captured";
        if (g_shot.size() != pixels) g_shot.assign(pixels, 0);
        return g_shot;
    }
    HFrame Place(HFrame parent, float x, float y, float w, float h, u32 colour, u32 style = 0, FrProc proc = FillProc) {
        HFrame f = FrCreate(parent, style, 0, proc, 0, nullptr);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        if (colour) g_fill[f] = colour;
        return f;
    }

public:
    // The pixel at screen units (x, y), y counted up from the bottom as the frames count it.
    static u32 At(const std::vector<u32>& px, float x, float y) {
        u32 col = (u32)x, row = kH - 1 - (u32)y;
        return px[row * kW + col] | 0xFF000000u;
    }
    static bool Near(u32 a, u32 b, u32 tolerance = 3) {
        for (u32 s = 0; s < 24; s += 8) {
            i32 d = (i32)(a >> s & 255) - (i32)(b >> s & 255);
            if (d < -(i32)tolerance || d > (i32)tolerance) return false;
        }
        return true;
    }
    // Source over destination with the source's alpha a (0..1), opaque result.
    static u32 Over(u32 src, float a, u32 dst) {
        u32 out = 0xFF000000u;
        for (u32 s = 0; s < 24; s += 8)
            out |= (u32)lrintf((float)(src >> s & 255) * a + (float)(dst >> s & 255) * (1 - a)) << s;
        return out;
    }
    HGrDevice dev_ = nullptr;
    FrCycleCalls old_{};
};

struct Probe {
    float x, y;
    u32 want;
};

// Checks the pixels at the points; a failure names the test line that asked.
#define EXPECT_PIXELS(px, ...) ExpectPixels(px, __VA_ARGS__, __LINE__)
void ExpectPixels(const std::vector<u32>& px, std::initializer_list<Probe> probes, int line) {
    for (const Probe& p : probes) {
        u32 got = FrScreenTest::At(px, p.x, p.y);
        EXPECT_TRUE(FrScreenTest::Near(got, p.want))
            << "line " << line << " at " << p.x << "," << p.y << ": " << std::hex << got << " want " << p.want;
    }
}

#define EXPECT_PIXEL(px, x, y, want)      \
    EXPECT_TRUE(Near(At(px, x, y), want)) \
        << "at " << (x) << "," << (y) << ": " << std::hex << At(px, x, y) << " want " << (want)

TEST_F(FrScreenTest, FramesDrawInTreeOrderWithPopupsOnTop) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF203040, red = 0xFFE02020, green = 0xFF20C020, blue = 0xFF2020E0, yellow = 0xFFE0E020;
    HFrame a = Place(0, 100, 100, 300, 200, red);
    Place(0, 250, 150, 300, 200, green);  // B: a later sibling of A, over it
    Place(a, 100, 20, 100, 100, blue);    // A1: A's child, under B with A
    Place(0, 330, 220, 100, 100, yellow, FR_STYLE_POPUP);
    const std::vector<u32>& px = Frame(clear);
    EXPECT_PIXELS(px, {
                          {50, 50, clear},
                          {120, 120, red},
                          {220, 130, blue},    // A and A1
                          {280, 200, green},   // A, A1 and B
                          {360, 180, green},   // A and B
                          {500, 320, green},   // B alone
                          {340, 240, yellow},  // B and the popup
                          {420, 310, yellow},  // B and the popup
                          {600, 600, clear},
                      });
    // The edges land on whole pixels: A's left column is red, the one before it is not.
    EXPECT_PIXELS(px, {
                          {100, 120, red},
                          {99, 120, clear},
                          {120, 100, red},
                          {120, 99, clear},
                          {399, 120, red},
                          {400, 120, clear},
                      });
}

// Two windows of one parent whose children overlap: the later window draws whole over the
// earlier one, its children's children included, and the earlier one's children never show
// through it; raised by its z value, the earlier window draws whole over the later one.
TEST_F(FrScreenTest, AWindowAndAllItsChildrenDrawAboveTheWindowBeneathIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF203040, red = 0xFFE02020, blue = 0xFF2020E0, yellow = 0xFFE0E020, green = 0xFF20C020,
              white = 0xFFF0F0F0, grey = 0xFF808080;
    HFrame host = Place(0, 0, 0, 1024, 768, 0);
    // The first window: a red frame, a blue panel in it and a yellow mark in the panel.
    HFrame first = Place(host, 100, 100, 400, 300, red);
    HFrame panel = Place(first, 200, 50, 150, 200, blue);
    Place(panel, 50, 50, 120, 80, yellow);
    // The second window over the first one's right part: a green frame with a white pane
    // holding a grey button, which lies over the first window's mark.
    HFrame second = Place(host, 400, 150, 400, 300, green);
    HFrame pane = Place(second, 10, 10, 200, 200, white);
    Place(pane, 20, 20, 60, 60, grey);
    auto probe = [&](bool firstOnTop) {
        const std::vector<u32>& px = Frame(clear);
        EXPECT_PIXELS(px, {
                              {150, 150, red},     // the first window alone
                              {320, 200, blue},    // its panel, left of the second window
                              {370, 220, yellow},  // its mark, left of the second window
                              {700, 420, green},   // the second window alone
                          });
        if (firstOnTop) {
            EXPECT_PIXELS(px, {
                                  {420, 170, blue},    // the panel over the second window's pane
                                  {450, 220, yellow},  // the mark over the pane's button
                                  {420, 300, blue},
                                  {480, 380, red},  // the first window over the second
                              });
        } else {
            EXPECT_PIXELS(px, {
                                  {420, 170, white},  // the pane over the first window's panel
                                  {450, 220, grey},   // the button over the panel's mark
                                  {420, 300, white},
                                  {480, 380, green},  // the second window over the first
                              });
        }
    };
    probe(false);
    FrSetZOrder(first, 1);
    probe(true);
}

TEST_F(FrScreenTest, OpacityMultipliesDownTheTreeAndBlendsOverWhatIsBelow) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF80A0C0, black = 0xFF000000, red = 0xFFE02020, blue = 0xFF2020E0;
    // A stock solid frame (its background layer is opaque black) under a blue frame at half
    // opacity whose red child is at half again.
    Place(0, 500, 400, 400, 100, 0, 0, FrSolidProc);
    HFrame o = Place(0, 600, 400, 200, 100, blue);
    HFrame c = Place(o, 100, 0, 100, 100, red);
    FrSetOpacity(o, 0.5f);
    FrSetOpacity(c, 0.5f);
    const float half = 128 / 255.0f, quarter = 64 / 255.0f;  // the alphas the models get
    std::vector<u32> px = Frame(clear);
    u32 dimmed = Over(blue, half, black);
    EXPECT_PIXELS(px, {
                          {550, 450, black},
                          {650, 450, dimmed},
                          {750, 450, Over(red, quarter, dimmed)},
                          {950, 450, clear},
                      });
    // The parent made opaque again: the child's own half remains.
    FrSetOpacity(o, 1.0f);
    px = Frame(clear);
    EXPECT_PIXEL(px, 650, 450, blue);
    EXPECT_PIXEL(px, 750, 450, Over(red, half, blue));
    // Fully transparent: nothing of either is seen.
    FrSetOpacity(o, 0.0f);
    px = Frame(clear);
    EXPECT_PIXEL(px, 650, 450, black);
    EXPECT_PIXEL(px, 750, 450, black);
}

TEST_F(FrScreenTest, TextInTheBuiltInFontDrawsItsGlyphs) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const float x0 = 100, y0 = 600, w = 300, h = 40;
    HFrame t = Place(0, x0, y0, w, h, 0);
    g_paint = [t](HFrame frame, const FrDrawRecord* rec) {
        if (frame != t || !(rec->layers & (1u << 6))) return;
        const float rect[4] = {0, 0, rec->width, rec->height};
        FrAddText(frame, u"H%", 2, rect, 0, -1, 0, 0xFFFFFFFFu, nullptr, nullptr, 6);
    };
    // The two glyphs' ink as drawn: only inside the frame, split at the first empty column.
    auto draw = [&](Ink* first, Ink* second) {
        const std::vector<u32>& px = Frame(0xFF000000);
        std::vector<u8> box((u32)(w * h));
        u32 outside = 0;
        for (u32 row = 0; row < kH; row++)
            for (u32 col = 0; col < kW; col++) {
                if ((px[row * kW + col] >> 8 & 255) < 128) continue;
                float x = (float)col, y = (float)(kH - 1 - row);
                if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h) outside++;
                else box[(u32)(y0 + h - 1 - y) * (u32)w + (u32)(x - x0)] = 1;
            }
        EXPECT_EQ(0u, outside);
        auto inked = [&](u32 x) {
            for (u32 y = 0; y < (u32)h; y++)
                if (box[y * (u32)w + x]) return true;
            return false;
        };
        u32 x = 0;
        while (x < (u32)w && !inked(x)) x++;
        while (x < (u32)w && inked(x)) x++;
        std::vector<u8> a(box), b(box);
        for (u32 y = 0; y < (u32)h; y++)
            for (u32 c = 0; c < (u32)w; c++) (c < x ? b : a)[y * (u32)w + c] = 0;
        *first = CutToInk(a, (u32)w, (u32)h);
        *second = CutToInk(b, (u32)w, (u32)h);
    };
    Ink wantH = BuiltinGlyph('H'), wantPercent = BuiltinGlyph('%');
    ASSERT_EQ(10u, wantH.w);
    ASSERT_EQ(14u, wantH.h);
    // Without a font table the built-in glyphs serve on a 14-pixel line: two thirds of their
    // 21-pixel design (so close that the two glyphs touch).
    Ink gotH, gotPercent;
    draw(&gotH, &gotPercent);
    EXPECT_NEAR(14 * 2 / 3.0, gotH.h, 1.0);
    EXPECT_NEAR((10 + 10) * 2 / 3.0, gotH.w, 3.0);
    // Registered at their own line height they are drawn pixel for pixel.
    const u32 desc[2] = {0, 21};
    FrFontRegister(0, 0, 0, 0, desc, 0, nullptr, nullptr);
    FrFontFlush();
    FrClearModels(t);
    draw(&gotH, &gotPercent);
    EXPECT_TRUE(wantH == gotH) << "H drawn " << gotH.w << "x" << gotH.h;
    EXPECT_TRUE(wantPercent == gotPercent) << "% drawn " << gotPercent.w << "x" << gotPercent.h;
}

// A button of the form: red until a press and release over it turn it green (dark red while
// held); the mouse messages it received, with their "over" word.
std::vector<std::pair<u32, u32>> g_clicks;
u32 ButtonProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MOUSE_DOWN || r->message == FR_MSG_MOUSE_UP) {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        g_clicks.push_back({r->message, m->over});
        g_fill[r->frame] = r->message == FR_MSG_MOUSE_DOWN ? 0xFF800000u : m->over ? 0xFF20C020u : 0xFFE02020u;
        FrClearModels(r->frame);
        return 0;
    }
    return FillProc(r, in, out);
}

TEST_F(FrScreenTest, FormWindowTakesRecordedClicksAndRedraws) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    g_clicks.clear();
    const u32 clear = 0xFF000000, grey = 0xFF808080, red = 0xFFE02020, green = 0xFF20C020;
    // The window's form: two buttons placed from its top-left corner.
    std::string formPath = std::string(TestDataRoot()) + "/screenform.txt";
    TestWriteFile(formPath, Utf16File(u"[Confirm]\nDefSize=300,200\nOk=20,30,100,40,LT\nCancel=160,30,100,40,LT\n"));
    FrLoadForms(TestClientPath(formPath).c_str());
    HFrame win = Place(0, 100, 100, 300, 200, grey);
    HFrame ok = FrCreate(win, 0, 1, ButtonProc, 0, u"Ok");
    HFrame cancel = FrCreate(win, 0, 2, ButtonProc, 0, u"Cancel");
    for (HFrame b : {ok, cancel}) {
        g_fill[b] = red;
        FrPlacement p;
        FrGetPlacement(b, &p);
        p.flags |= 0x1;
        FrSetPlacement(b, &p);
    }
    ASSERT_NE(0u, FrApplyLayout(win, u"Confirm"));
    // Ok spans 120..220 across and 230..270 up the screen, Cancel 260..360.
    std::vector<u32> px = Frame(clear);
    EXPECT_PIXELS(px, {
                          {110, 110, grey},
                          {170, 250, red},
                          {310, 250, red},
                          {240, 250, grey},
                          {170, 280, grey},
                      });

    // A recording of a click on Ok and the frame after it, written as an event file.
    EvtGameRecord record;
    EvtGameRecordInit(&record);
    auto mouse = [&](u32 kind, u32 button, u32 held) {
        FrMouseEvent e{button, 0, 170.0f / kW, 250.0f / kH, held, 0};
        EvtGameRecordAppend(&record, kind, sizeof e, &e, 1);
    };
    mouse(EVT_MOUSE_MOVE, 5, 0);
    const u32 ms = 16, drawWord = 0;
    auto frame = [&] {
        EvtGameRecordAppend(&record, EVT_TICK, 4, &ms, 1);
        EvtGameRecordAppend(&record, EVT_DRAW, 4, &drawWord, 1);
    };
    mouse(EVT_BUTTON_DOWN, 0, 1);
    frame();
    mouse(EVT_BUTTON_UP, 0, 0);
    frame();
    std::string eventPath = std::string(TestDataRoot()) + "/click.rtve";
    EvtGameRecordWriteFile(&record, (const wchar*)TestClientPath(eventPath).c_str());
    EvtGameRecordFree(&record);
    TestWaitFilesClosed();

    // Played back: each event to the framework's handler of its kind.
    std::string file = TestReadFile(eventPath);
    const u8* cur = (const u8*)file.data();
    const u8* end = cur + file.size();
    u32 build = 0;
    ASSERT_EQ(1u, EvtGameRecordCheckHeader(&cur, end, &build));
    u32 kind, size, live, events = 0;
    std::vector<std::vector<u32>> shots;
    g_clear = clear;
    while (const void* data = EvtGameRecordParse(&cur, end, &kind, &size, &live)) {
        events++;
        EvtDrawRecord out{};
        EvtDispatchInfo info{EVT_ORIGIN_REPLAYED, kind, size, nullptr, kind == EVT_DRAW ? &out : nullptr};
        if (FrMouseDispatch(&info, data)) continue;
        switch (kind) {
        case EVT_TICK: FrOnTick(&info, data); break;
        case EVT_DRAW:
            g_shot.clear();
            FrOnDraw(&info, data);
            shots.push_back(g_shot);
            break;
        default: ADD_FAILURE() << "unexpected kind " << kind;
        }
    }
    EXPECT_EQ(end, cur);
    EXPECT_EQ(7u, events);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{FR_MSG_MOUSE_DOWN, 1}, {FR_MSG_MOUSE_UP, 1}}), g_clicks);
    ASSERT_EQ(2u, shots.size());
    ASSERT_EQ(kW * kH, shots[0].size()) << "the replayed draw drew no picture";
    ASSERT_EQ(kW * kH, shots[1].size()) << "the replayed draw drew no picture";
    // Held down, then released over it.
    EXPECT_PIXEL(shots[0], 170, 250, 0xFF800000u);
    EXPECT_PIXEL(shots[0], 310, 250, red);
    px = shots[1];
    EXPECT_PIXELS(px, {
                          {170, 250, green},
                          {121, 231, green},
                          {219, 269, green},
                          {310, 250, red},
                          {240, 250, grey},
                          {50, 50, clear},
                      });
}

TEST_F(FrScreenTest, PlaybackCaptureWritesTheDrawnPictureAsBitmaps) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF203040, red = 0xFFE02020;
    std::string dir = std::string(TestDataRoot()) + "/capture";
    ASSERT_TRUE(TestRemoveTree(dir));
    std::filesystem::create_directories(dir + "/Capture");
    std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // Played back in a 640 x 480 window: the interface lays out on 792 x 594 units, and the
    // device draws on its hidden 640 x 480 display, whose every pixel goes into the bitmap.
    FrShutdown();
    g_screenPlayback = 1;
    g_client = EvtClientSize{640, 480};
    Start();
    Place(0, 100, 100, 300, 200, red);
    Frame(clear);
    Frame(clear);
    FrShutdown();
    std::filesystem::current_path(cwd);
    EXPECT_EQ("<missing>", TestReadFile(dir + "/Capture/00000002.bmp"));
    // The file layer writes the bitmap in the background.
    std::string bmp;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until; usleep(1000)) {
        bmp = TestReadFile(dir + "/Capture/00000001.bmp");
        if (bmp.size() >= 54u + 640 * 480 * 3) break;
    }
    ASSERT_GE(bmp.size(), 54u + 640 * 480 * 3);
    auto word = [&](size_t at) {
        u32 v;
        memcpy(&v, bmp.data() + at, 4);
        return v;
    };
    ASSERT_EQ(640u, word(18));
    ASSERT_EQ(480u, word(22));  // rows stored bottom first
    ASSERT_EQ(24u, word(28) & 0xFFFF);
    const u8* pixels = (const u8*)bmp.data() + word(10);
    auto at = [&](float x, float y) {
        u32 col = (u32)(x * 640 / 792), row = (u32)(y * 480 / 594);
        const u8* p = pixels + (size_t)row * 640 * 3 + col * 3;
        return 0xFF000000u | (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    };
    EXPECT_TRUE(Near(at(250, 200), red)) << std::hex << at(250, 200);
    EXPECT_TRUE(Near(at(110, 110), red)) << std::hex << at(110, 110);
    EXPECT_TRUE(Near(at(390, 290), red)) << std::hex << at(390, 290);
    EXPECT_TRUE(Near(at(90, 200), clear)) << std::hex << at(90, 200);
    EXPECT_TRUE(Near(at(410, 200), clear)) << std::hex << at(410, 200);
    EXPECT_TRUE(Near(at(250, 310), clear)) << std::hex << at(250, 310);
    EXPECT_TRUE(Near(at(600, 500), clear)) << std::hex << at(600, 500);
    TestRemoveTree(dir);
}

TEST_F(FrScreenTest, AFrameDrawingItsOwnContentClipsItsChildren) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF203040, grey = 0xFF808080, red = 0xFFE02020, blue = 0xFF2020E0;
    HFrame p = Place(0, 100, 100, 200, 200, grey, FR_STYLE_OWN_DRAW);
    HFrame c = Place(p, 150, 150, 200, 200, red);  // reaches out past p's top right
    Place(c, -200, -200, 80, 80, blue);            // and c's child past p's bottom left
    // A child of a frame without the style is not clipped.
    HFrame q = Place(0, 600, 100, 100, 100, grey);
    Place(q, 50, 50, 100, 100, red);
    const std::vector<u32>& px = Frame(clear);
    EXPECT_PIXELS(px, {
                          {200, 200, grey},
                          {280, 280, red},
                          {299, 299, red},
                          {300, 280, clear},
                          {280, 300, clear},
                          {350, 350, clear},
                          {100, 100, blue},
                          {129, 129, blue},
                          {99, 120, clear},
                          {120, 99, clear},
                          {740, 240, red},
                      });
}

TEST_F(FrScreenTest, ModalPopupDimsTheScreenBehindIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF80A0C0, black = 0xFF000000, red = 0xFFE02020, blue = 0xFF2020E0;
    Place(0, 50, 50, 100, 100, red);
    // A modal frame is centred on the screen: 412..612 across, 334..434 up.
    HFrame m = Place(0, 300, 300, 200, 100, blue, FR_STYLE_POPUP | 0x10);
    // The first step's backdrop is nearly clear; one of a quarter second or more ends its
    // fade-in at a fifth of black.
    std::vector<u32> px = Frame(clear, 16);
    EXPECT_PIXEL(px, 512, 384, blue);
    px = Frame(clear, 300);
    const float dim = 51 / 255.0f;
    EXPECT_PIXELS(px, {
                          {100, 100, Over(black, dim, red)},
                          {700, 600, Over(black, dim, clear)},
                          {2, 765, Over(black, dim, clear)},
                          {1021, 2, Over(black, dim, clear)},
                          {512, 384, blue},
                          {413, 335, blue},
                          {611, 433, blue},
                          {411, 384, Over(black, dim, clear)},
                      });
    // Closed, it takes its backdrop with it.
    FrDestroy(m);
    px = Frame(clear);
    EXPECT_PIXEL(px, 100, 100, red);
    EXPECT_PIXEL(px, 512, 384, clear);
}

TEST_F(FrScreenTest, AResizedWindowIsDrawnAtItsNewScale) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF203040, red = 0xFFE02020;
    Place(0, 100, 100, 300, 200, red);
    EXPECT_PIXEL(Frame(clear), 250, 200, red);
    // 800 x 600: the interface scale drops to 0.9, so a unit is 0.9 pixel.
    GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, 800);
    GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, 600);
    g_client = EvtClientSize{800, 600};
    const u32 wh[2] = {800, 600};
    EvtDispatchInfo resize{EVT_ORIGIN_LIVE, EVT_RESIZED, 8, nullptr, nullptr};
    FrOnResize(&resize, wh);
    const std::vector<u32>& px = Frame(clear);
    ASSERT_EQ(800u * 600u, px.size());
    auto at = [&](float ux, float uy) {
        u32 col = (u32)(ux * 0.9f), row = 599 - (u32)(uy * 0.9f);
        return px[row * 800 + col] | 0xFF000000u;
    };
    const struct {
        float x, y;
        u32 want;
    } cases[] = {{250, 200, red},   {102, 102, red},   {398, 298, red},  {97, 200, clear},
                 {403, 200, clear}, {250, 303, clear}, {250, 97, clear}, {800, 600, clear}};
    for (const auto& c : cases)
        EXPECT_TRUE(Near(at(c.x, c.y), c.want)) << c.x << "," << c.y << " " << std::hex << at(c.x, c.y);
}

TEST_F(FrScreenTest, OutlinesDrawTheRectanglesEdgesSolidOrDashed) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    HFrame f = Place(0, 100, 100, 200, 100, 0);
    u32 pattern = 0xFFFFFFFFu;
    g_paint = [f, &pattern](HFrame frame, const FrDrawRecord* rec) {
        if (frame != f || !(rec->layers & (1u << 4))) return;
        const float rect[4] = {0, 0, rec->width, rec->height};
        FrAddOutline(frame, rect, 0xFFFFFFFFu, pattern, 4, nullptr);
    };
    auto lit = [](const std::vector<u32>& px, u32 x, u32 y) { return (px[(kH - 1 - y) * kW + x] & 0xFFFFFF) != 0; };
    // An edge's line lies on one of the two pixel rows (columns) the edge runs between.
    auto across = [&](const std::vector<u32>& px, u32 x, u32 y) { return lit(px, x, y) || lit(px, x, y - 1); };
    auto up = [&](const std::vector<u32>& px, u32 x, u32 y) { return lit(px, x, y) || lit(px, x - 1, y); };
    // Solid: one line of pixels along each edge and nothing else.
    std::vector<u32> px = Frame(0xFF000000);
    u32 count = 0, stray = 0;
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++) {
            if (!lit(px, x, y)) continue;
            count++;
            bool edge = (x >= 99 && x <= 300 && (y == 99 || y == 100 || y == 199 || y == 200)) ||
                        (y >= 99 && y <= 200 && (x == 99 || x == 100 || x == 299 || x == 300));
            if (!edge) stray++;
        }
    EXPECT_EQ(0u, stray);
    EXPECT_NEAR(600, (double)count, 8);
    for (u32 x = 101; x < 299; x++) {
        EXPECT_TRUE(across(px, x, 100)) << x;
        EXPECT_TRUE(across(px, x, 200)) << x;
    }
    for (u32 y = 101; y < 199; y++) {
        EXPECT_TRUE(up(px, 100, y)) << y;
        EXPECT_TRUE(up(px, 300, y)) << y;
    }
    // Dashed: the pattern's 32 bits repeat every 32 units along an edge, from its start.
    pattern = 0x0000FFFFu;
    FrClearModels(f);
    px = Frame(0xFF000000);
    for (u32 i = 0; i < 192; i++) {
        u32 phase = i % 32;
        if (phase >= 2 && phase <= 13) { EXPECT_TRUE(across(px, 100 + i, 100)) << i; }
        if (phase >= 18 && phase <= 29) { EXPECT_FALSE(across(px, 100 + i, 100)) << i; }
    }
    for (u32 i = 0; i < 96; i++) {
        u32 phase = i % 32;
        if (phase >= 2 && phase <= 13) { EXPECT_TRUE(up(px, 100, 100 + i)) << i; }
        if (phase >= 18 && phase <= 29) { EXPECT_FALSE(up(px, 100, 100 + i)) << i; }
    }
}

TEST_F(FrScreenTest, ImageListCellDrawsUprightAndWhole) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF000000, red = 0xFFE02020, green = 0xFF20C020, blue = 0xFF2020E0, white = 0xFFFFFFFF;
    // A 16 x 16 picture in quarters, image row 0 at the top: red | green over blue | white.
    std::vector<u32> picture(16 * 16);
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++) picture[y * 16 + x] = y < 8 ? (x < 8 ? red : green) : (x < 8 ? blue : white);
    HGrTexture source = FrPixelTexture(picture.data(), 16, 16, 0);
    const u32 cellSize[2] = {16, 16}, at[2] = {0, 0};
    HFrameImageList list = FrImageListCreate(IMG_FORMAT_ARGB_8888, 0, 0, cellSize, 4);
    FrImageListAllocCell(list);  // the picture goes into the second cell
    u32 cell = FrImageListAllocCell(list);
    FrImageListSetCell(list, cell, source, at, 0, 0);
    HFrame f = Place(0, 100, 100, 160, 160, 0);
    g_paint = [f, list, cell](HFrame frame, const FrDrawRecord* rec) {
        if (frame != f || !(rec->layers & (1u << 4))) return;
        const float rect[4] = {0, 0, rec->width, rec->height};
        FrAddImageListQuad(frame, rect, list, cell, 4, nullptr);
    };
    const std::vector<u32>& px = Frame(clear);
    EXPECT_PIXELS(px, {{110, 250, red},
                       {170, 250, red},
                       {190, 250, green},
                       {250, 190, green},
                       {110, 110, blue},
                       {170, 170, blue},
                       {250, 110, white},
                       {190, 170, white},
                       {99, 180, clear},
                       {261, 180, clear}});
    g_paint = nullptr;
    FrShutdown();
    HandleClose(list);
    HandleClose(source);
}

// A cell copied from a list whose picture file is still being read, drawn once the file
// has arrived but before any frame end read it: the draw completes the read and shows the
// copied cell.
TEST_F(FrScreenTest, ACellCopiedBeforeItsFileArrivedDrawsTheCopiedPicture) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF000000, red = 0xFFE02020, green = 0xFF20C020, blue = 0xFF2020E0;
    // Two 16 x 16 cells side by side, image row 0 at the top: red | green over blue.
    const u32 size[2] = {32, 16};
    void* block = GrImageAllocate(IMG_FORMAT_XRGB_8888, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    u32* texels = (u32*)levels[0];
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 32; x++) texels[y * 32 + x] = x < 16 ? red : (y < 8 ? green : blue);
    std::u16string name = TestClientPath(std::string(TestDataRoot()) + "/cells.bmp");
    ASSERT_EQ(1u, GrImageSave((const wchar*)name.c_str(), levels, nullptr, IMG_FORMAT_XRGB_8888, size, 1));
    GrImageFree(block);
    TestWaitFilesClosed();

    GrTestHeldReads reads;
    const u32 cellSize[2] = {16, 16};
    HFrameImageList source = FrImageListLoad(IMG_FORMAT_ARGB_8888, 0, 0, cellSize, size, (const wchar*)name.c_str(), 2);
    HFrameImageList list = FrImageListCreate(IMG_FORMAT_ARGB_8888, 0, 0, cellSize, 2);
    u32 cell = FrImageListAllocCell(list);
    EXPECT_EQ(0u, FrImageListCopyCell(list, cell, source, 1, 0));
    reads.Arrive();

    HFrame f = Place(0, 100, 100, 160, 160, 0);
    g_paint = [f, list, cell](HFrame frame, const FrDrawRecord* rec) {
        if (frame != f || !(rec->layers & (1u << 4))) return;
        const float rect[4] = {0, 0, rec->width, rec->height};
        FrAddImageListQuad(frame, rect, list, cell, 4, nullptr);
    };
    const std::vector<u32>& px = Frame(clear);
    EXPECT_PIXELS(px, {{110, 250, green},
                       {250, 190, green},
                       {110, 110, blue},
                       {250, 170, blue},
                       {99, 180, clear},
                       {261, 180, clear}});
    g_paint = nullptr;
    FrShutdown();
    HandleClose(list);
    HandleClose(source);
}

// A picture dyed through a mask as item pictures are, made while its picture and mask files
// are still being read, and drawn at once: the first frame that shows it shows it dyed, the
// colour the same picture has when made from files already read.
TEST_F(FrScreenTest, ADyedPictureWhoseFilesAreStillReadDrawsDyedOnItsFirstFrame) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF000000, grey = 0xFF808080;
    const u32 size[2] = {64, 64}, at0[2] = {0, 0};
    std::u16string names[2];
    for (u32 i = 0; i < 2; i++) {
        void* block = GrImageAllocate(IMG_FORMAT_XRGB_8888, size, 1, nullptr);
        void* levels[IMG_MAX_LEVELS];
        ImgChainLevels(block, levels);
        for (u32 t = 0; t < 64 * 64; t++) ((u32*)levels[0])[t] = i == 0 ? grey : 0xFFFFFFFFu;
        names[i] = TestClientPath(std::string(TestDataRoot()) + (i == 0 ? "/dyed-picture.bmp" : "/dyed-mask.bmp"));
        ASSERT_EQ(1u, GrImageSave((const wchar*)names[i].c_str(), levels, nullptr, IMG_FORMAT_XRGB_8888, size, 1));
        GrImageFree(block);
    }
    TestWaitFilesClosed();
    const u32 flags = GR_TEXTURE_MODIFIABLE | GR_TEXTURE_ONE_LEVEL | GR_TEXTURE_FULL_DETAIL;
    // The picture over the mask's alpha, dyed darker and bluish.
    auto dye = [&](HGrTexture p, HGrTexture m) {
        HGrTexture work = GrTextureCreateBlank(IMG_FORMAT_DXT5, size, 0, flags);
        GrTextureBlt(work, at0, p, 0);
        GrTextureAdjustColor(work, -0.3f, 1, 0.5f, 1, 1);
        GrTextureBlt(work, at0, m, IMG_BLT_KEEP_COLOR);
        HGrTexture result = GrTextureCreateBlank(IMG_FORMAT_DXT3, size, 0, flags);
        GrTextureBlt(result, at0, p, 0);
        GrTextureBlt(result, at0, work, IMG_BLT_BLEND | IMG_BLT_KEEP_ALPHA);
        HandleClose(work);
        HandleClose(m);
        HandleClose(p);
        return result;
    };
    // The picture drawn whole over a frame's client -> the colour in its middle.
    auto drawn = [&](HGrTexture picture) {
        const u32 op = 7, stage = 0x19A;
        const i32 transform = -1;
        HGrMaterial material = GrMaterialCreate(1, &picture, &op, &stage, nullptr, &transform, 0x3E2, 0);
        HFrame f = Place(0, 100, 100, 160, 160, 0);
        g_paint = [f, material](HFrame frame, const FrDrawRecord* rec) {
            if (frame != f || !(rec->layers & (1u << 4))) return;
            const float rect[4] = {0, 0, rec->width, rec->height};
            const float a[2] = {0, 0}, b[2] = {1, 1};
            HGrModel q = FrModelQuad(rect, material, a, b);
            FrAddModels(frame, 1, &q, 4);
            HandleClose(q);
        };
        const u32 colour = At(Frame(clear), 180, 180);
        g_paint = nullptr;
        FrDestroy(f);
        HandleClose(material);
        return colour;
    };
    // The same picture made from pixels at hand: every step runs at once.
    std::vector<u32> greyPixels(64 * 64, grey), maskPixels(64 * 64, 0xFFFFFFFFu);
    HGrTexture ready =
        dye(FrPixelTexture(greyPixels.data(), 64, 64, 0), FrPixelTexture(maskPixels.data(), 64, 64, 0));
    const u32 want = drawn(ready);
    HandleClose(ready);
    ASSERT_FALSE(Near(want, grey)) << std::hex << want;
    for (bool arrived : {false, true}) {
        SCOPED_TRACE(arrived ? "the reads arrived before the frame" : "the reads still held");
        GrTestHeldReads reads;
        HGrTexture late = dye(GrTextureLoad((const wchar*)names[0].c_str(), flags),
                              GrTextureLoad((const wchar*)names[1].c_str(), flags));
        if (arrived) reads.Arrive();
        const u32 got = drawn(late);
        EXPECT_TRUE(Near(got, want)) << std::hex << got << " want " << want;
        HandleClose(late);
    }
}

TEST_F(FrScreenTest, FadesBlendOverTimeAndTheCaretBlinks) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF203040, red = 0xFFE02020, white = 0xFFFFFFFF;
    // Steps of 0.3 seconds (long steps are taken whole).
    HFrame fading = Place(0, 100, 100, 100, 100, red);
    FrFade(fading, FR_FADE_FROM_START | FR_FADE_DESTROY, 0, 1, 0.6f);
    HFrame edit = Place(0, 400, 100, 100, 100, 0);
    g_paint = [edit](HFrame frame, const FrDrawRecord* rec) {
        if (frame != edit || !(rec->layers & (1u << 7))) return;
        HGrMaterial m = FrColourMaterial(0xFFFFFFFFu, 7, 0x12, 0x3E0, 0);
        const float rect[4] = {10, 10, 12, rec->height - 10}, a[2] = {0, 0}, b[2] = {1, 1};
        HGrModel caret = FrModelQuad(rect, m, a, b);
        FrAddModels(frame, 1, &caret, 7);
        HandleClose(caret);
        HandleClose(m);
    };
    FrSetFocus(edit);
    std::vector<u32> px = Frame(clear, 300);
    EXPECT_PIXELS(px, {{150, 150, Over(red, 128 / 255.0f, clear)}, {411, 150, white}});
    px = Frame(clear, 300);
    EXPECT_PIXELS(px, {{150, 150, red}, {411, 150, clear}});
    // The fade has ended: the frame is destroyed at the next step. The caret changes every
    // half second or more.
    px = Frame(clear, 300);
    EXPECT_FALSE(FrIsValid(fading));
    EXPECT_PIXELS(px, {{150, 150, clear}, {411, 150, clear}});
    px = Frame(clear, 300);
    EXPECT_PIXELS(px, {{411, 150, white}});
    // Without the focus the caret stays hidden.
    FrSetFocus(0);
    px = Frame(clear, 300);
    EXPECT_PIXELS(px, {{411, 150, clear}});
    px = Frame(clear, 300);
    EXPECT_PIXELS(px, {{411, 150, clear}});
}

// A frame drawing content of its own: at the cache's message it renders a quad straight to
// the device in its client coordinates, reaching past its client on the left.
std::vector<FrCacheDrawMsg> g_ownDraws;
std::vector<HGrModel> g_ownModels;  // closed once the frame has ended
u32 OwnDrawProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CACHE_DRAW) {
        g_ownDraws.push_back(*(const FrCacheDrawMsg*)in);
        HGrMaterial m = FrColourMaterial(0xFF20C020u, 7, 0x12, 0x3E0, 0);
        const float rect[4] = {-50, 20, 60, 40}, a[2] = {0, 0}, b[2] = {1, 1};
        HGrModel q = FrModelQuad(rect, m, a, b);
        FrSetClipTransforms(r->frame);
        GrModelSetTransformCurrent(q);
        GrDeviceRenderModels(g_dev, 1, &q, 0);
        g_ownModels.push_back(q);
        HandleClose(m);
        return 0;
    }
    return FillProc(r, in, out);
}

TEST_F(FrScreenTest, AFrameDrawsItsOwnContentInItsClientViewport) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 clear = 0xFF000000, grey = 0xFF808080, green = 0xFF20C020;
    g_ownDraws.clear();
    // Its content goes under its client layers: here a grey bar across its top.
    HFrame f = Place(0, 256, 192, 256, 192, 0, FR_STYLE_OWN_DRAW, OwnDrawProc);
    g_paint = [f](HFrame frame, const FrDrawRecord* rec) {
        if (frame != f || !(rec->layers & (1u << 4))) return;
        HGrMaterial m = FrColourMaterial(0xFF808080u, 7, 0x12, 0x3E0, 0);
        const float rect[4] = {0, 30, rec->width, rec->height}, a[2] = {0, 0}, b[2] = {1, 1};
        HGrModel bar = FrModelQuad(rect, m, a, b);
        FrAddModels(frame, 1, &bar, 4);
        HandleClose(bar);
        HandleClose(m);
    };
    const std::vector<u32>& px = Frame(clear);
    for (HGrModel m : g_ownModels) HandleClose(m);
    g_ownModels.clear();
    ASSERT_EQ(1u, g_ownDraws.size());
    EXPECT_FLOAT_EQ(0.25f, g_ownDraws[0].viewport[0]);
    EXPECT_FLOAT_EQ(0.25f, g_ownDraws[0].viewport[1]);
    EXPECT_FLOAT_EQ(0.5f, g_ownDraws[0].viewport[2]);
    EXPECT_FLOAT_EQ(0.5f, g_ownDraws[0].viewport[3]);
    // Its own quad, cut at its client's left edge, with the bar over its upper part.
    EXPECT_PIXELS(px, {{300, 300, grey},
                       {257, 213, green},
                       {315, 220, green},
                       {317, 220, clear},
                       {250, 220, clear},
                       {300, 215, green},
                       {300, 223, grey},
                       {300, 200, clear}});
}

TEST_F(FrScreenTest, ReplayedMouseEventsWithUnusablePositionsReachNoFrame) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    g_clicks.clear();
    const u32 red = 0xFFE02020;
    HFrame b = Place(0, 0, 0, 1024, 768, red, 0, ButtonProc);
    // A frame attached to the pointer follows it.
    FrCursorAttachFrame(0, FillProc, 0, FrSize{10, 10}, FrPoint{0, 0});
    Frame(0xFF000000);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float v : {nan, inf, -inf, 1e30f, -1e30f}) {
        for (u32 kind : {EVT_MOUSE_MOVE, EVT_BUTTON_DOWN, EVT_BUTTON_UP, EVT_WHEEL, EVT_MOUSE_RELATIVE}) {
            FrMouseEvent e{kind == EVT_MOUSE_MOVE ? 5u : 0u, 0, v, 0.5f, kind == EVT_BUTTON_DOWN ? 1u : 0u, 0};
            EvtDispatchInfo info{EVT_ORIGIN_REPLAYED, kind, sizeof e, nullptr, nullptr};
            EXPECT_EQ(1u, FrMouseDispatch(&info, &e));
        }
        Frame(0xFF000000);
    }
    EXPECT_TRUE(g_clicks.empty());
    EXPECT_TRUE(FrIsValid(b));
}

// The session the event engine records and replays: its start builds the form window on
// the framework, subscribed through the engine, and its end shuts the framework down.
HFrame g_sessionOk = 0;
void EndSession(const EvtDispatchInfo*, const void*) { FrShutdown(); }
void StartSession(const EvtDispatchInfo*, const void*) {
    FrStartup(g_dev);
    FrShowCursor(0);
    HFrame shot = FrCreate(0, 0, 0, ShotProc, 0, nullptr);
    FrRegisterNotice(shot, FR_NOTICE_DRAWN);
    FrRegisterNotice(shot, FR_NOTICE_DRAW_STEP);
    HFrame win = FrCreate(0, 0, 0, FillProc, 0, nullptr);
    FrSetRectAnchored(win, FrPoint{100, 100}, FrSize{300, 200});
    g_fill[win] = 0xFF808080u;
    g_sessionOk = FrCreate(win, 0, 1, ButtonProc, 0, u"Ok");
    g_fill[g_sessionOk] = 0xFFE02020u;
    FrPlacement p;
    FrGetPlacement(g_sessionOk, &p);
    p.flags |= 0x1;
    FrSetPlacement(g_sessionOk, &p);
    FrApplyLayout(win, u"Confirm");
    EvtSubscribe(EVT_SHUTDOWN, EndSession, 0);
}

TEST_F(FrScreenTest, ARecordedSessionReplaysItsClickAndPicture) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    using namespace evttest;
    const u32 red = 0xFFE02020, green = 0xFF20C020;
    std::string formPath = std::string(TestDataRoot()) + "/sessionform.txt";
    TestWriteFile(formPath, Utf16File(u"[Confirm]\nDefSize=300,200\nOk=20,30,100,40,LT\n"));
    FrLoadForms(TestClientPath(formPath).c_str());
    // The framework runs inside the engine's contexts from here on.
    FrShutdown();
    const FrCycleCalls fixtureCalls = FrSetCycleCalls(FrCycleCalls{});
    FrCycleCalls calls = fixtureCalls;
    calls.subscribe = EvtSubscribe;
    calls.unsubscribe = EvtUnsubscribe;
    calls.isPlayback = EvtIsPlayback;
    FrSetCycleCalls(calls);
    // Whatever happens, the engine is left as the other tests expect it.
    struct Restore {
        FrCycleCalls calls;
        ~Restore() {
            PropSetThreadContext(nullptr);
            FrSetCycleCalls(calls);
            FrShutdown();
            EvtTestSetClocks(nullptr, nullptr);
            EvtTestReset();
            EvtTestUsePool(1);
        }
    } restore{fixtureCalls};
    EvtTestUsePool(0);
    EvtTestReset();
    EvtTestSetClocks(FakeMs, FakeUs);
    EvtOsReset();
    OsInputReset();
    g_ms = 1000;
    g_us = 1000000;
    auto pass = [] {
        g_ms += 16;
        EvtDispatchPass(g_ms, 1);
    };
    std::u16string eventFile = TestClientPath(std::string(TestDataRoot()) + "/session.rtve");
    const wchar* eventPath = (const wchar*)eventFile.c_str();

    // Recorded live: a press and release over Ok, a few frames apart.
    g_clicks.clear();
    EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND, StartSession, 0, nullptr, nullptr, eventPath);
    EvtContextSchedule(ctx);
    pass();
    pass();
    auto mouse = [&](u32 kind, u32 button, u32 held) {
        FrMouseEvent e{button, 0, 170.0f / kW, 250.0f / kH, held, 0};
        EvtQueuePutMarked(&ctx->live, kind, sizeof e, &e);
    };
    mouse(EVT_MOUSE_MOVE, 5, 0);
    pass();
    mouse(EVT_BUTTON_DOWN, 0, 1);
    pass();
    mouse(EVT_BUTTON_UP, 0, 0);
    pass();
    pass();
    std::vector<u32> live = g_shot;
    PropSetThreadContext(ctx->prop);
    EvtContextStop();
    PropSetThreadContext(nullptr);
    pass();
    EXPECT_EQ(0u, EvtTestUserCount());
    EvtTestReset();
    TestWaitFilesClosed();
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{FR_MSG_MOUSE_DOWN, 1}, {FR_MSG_MOUSE_UP, 1}}), g_clicks);
    ASSERT_EQ(kW * kH, live.size());
    EXPECT_PIXELS(live, {{170, 250, green}});

    // Replayed from the file: the same messages and the same picture.
    g_clicks.clear();
    g_shot.clear();
    ctx = EvtContextCreate(EVT_FLAG_BOUND | EVT_FLAG_PLAYBACK | EVT_FLAG_END_WHEN_EXHAUSTED, StartSession, 0, nullptr,
                           EvtPlayerCreate(eventPath), nullptr);
    ASSERT_EQ(1u, EvtContextSchedule(ctx));
    std::vector<u32> before;
    for (int i = 0; i < 100 && EvtTestUserCount(); i++) {
        if (g_clicks.empty() && !g_shot.empty()) before = g_shot;
        pass();
    }
    EXPECT_EQ(0u, EvtTestUserCount());
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{FR_MSG_MOUSE_DOWN, 1}, {FR_MSG_MOUSE_UP, 1}}), g_clicks);
    ASSERT_EQ(kW * kH, before.size());
    EXPECT_PIXELS(before, {{170, 250, red}});
    ASSERT_EQ(kW * kH, g_shot.size());
    EXPECT_EQ(live, g_shot);
}

TEST_F(FrScreenTest, NineSliceKeepsCornersAndStretchesEdgesAndCentre) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 red = 0xFFE02020, green = 0xFF20C020, blue = 0xFF2020E0, white = 0xFFFFFFFF, grey = 0xFF808080,
              yellow = 0xFFE0E020;
    // A 32 x 32 picture, image row 0 at the top: 8-texel corners red (top left), green (top
    // right), blue (bottom left) and white, grey edges and a yellow centre.
    const u32 size[2] = {32, 32};
    void* block = GrImageAllocate(IMG_FORMAT_XRGB_8888, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    u32* texels = (u32*)levels[0];
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 32; x++) {
            bool left = x < 8, right = x >= 24, top = y < 8, bottom = y >= 24;
            u32 c = yellow;
            if ((left || right) && (top || bottom)) c = top ? (left ? red : green) : (left ? blue : white);
            else if (left || right || top || bottom) c = grey;
            texels[y * 32 + x] = c;
        }
    std::u16string name = TestClientPath(std::string(TestDataRoot()) + "/slice.bmp");
    ASSERT_EQ(1u, GrImageSave((const wchar*)name.c_str(), levels, nullptr, IMG_FORMAT_XRGB_8888, size, 1));
    GrImageFree(block);
    TestWaitFilesClosed();
    HFrame f = Place(0, 100, 100, 200, 120, 0);
    g_paint = [f, &name](HFrame frame, const FrDrawRecord* rec) {
        if (frame != f || !(rec->layers & (1u << 4))) return;
        const float rect[4] = {0, 0, rec->width, rec->height}, insets[4] = {8, 8, 8, 8};
        const u32 textureSize[2] = {32, 32};
        FrAddNineSlice(frame, rect, insets, (const wchar*)name.c_str(), textureSize, 0, 0, 4, nullptr);
        // And a region of the same picture beside it: its top right corner, drawn 40 x 40.
        const float beside[4] = {rec->width + 20, 0, rec->width + 60, 40};
        const u32 origin[2] = {24, 0}, extent[2] = {8, 8};
        FrAddTexture(frame, beside, (const wchar*)name.c_str(), textureSize, origin, extent, 0, 0, 4, nullptr);
    };
    std::vector<u32> px;
    for (int i = 0; i < 20; i++) {
        px = Frame(0xFF000000);
        if (Near(At(px, 200, 160), yellow)) break;
        TestWaitFilesClosed();
    }
    EXPECT_PIXELS(px, {{103, 216, red},
                       {296, 216, green},
                       {103, 103, blue},
                       {296, 103, white},
                       {200, 103, grey},
                       {200, 216, grey},
                       {103, 160, grey},
                       {296, 160, grey},
                       {200, 160, yellow},
                       {120, 125, yellow},
                       {280, 195, yellow},
                       {321, 101, green},
                       {358, 138, green},
                       {340, 120, green},
                       {318, 120, 0xFF000000},
                       {362, 120, 0xFF000000}});
    FrShutdown();
    FrReleaseTextures();
}

}  // namespace
