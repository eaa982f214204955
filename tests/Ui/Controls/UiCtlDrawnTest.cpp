// The game's window on the Direct3D 9 back end: a decorated window of the game's controls and
// a plain window of the generic ones, side by side with the same layout, drawn and read back.
// The game's art is one colour per file, so each pixel tells whose art it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Evt/EvtTestUtil.h"
#include "Fr/FrInt.h"
#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"
#include "Pr/Pr.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Ui/Controls/UiCtl.h"

namespace {

constexpr u32 W = 1024, H = 768;
constexpr u32 kClear = 0xFF102030;

std::vector<u32> g_px;

// The texts the controls ask to have decoded, delivered before the next frame as the text
// tables would deliver them (the window's texts are literal).
struct Pending {
    HFrame frame;
    std::u16string text;
    u32 slot;
};
std::vector<Pending> g_pending;
void Deliver() {
    std::vector<Pending> now;
    now.swap(g_pending);
    for (const Pending& p : now)
        if (FrIsValid(p.frame)) {
            FrTextArrived a{p.slot, p.text.c_str()};
            FrMsgSend(FrResolve(p.frame), 54, &a, nullptr);
        }
}

void CaptureAndEnd(HGrDevice device) {
    g_px.assign(W * H, 0);
    const u32 size[2] = {W, H};
    GrDeviceCaptureScreen(device, IMG_FORMAT_ARGB_8888, size, g_px.data());
    GrDeviceEndFrame(device);
}

// Writes a w x h 24-bit BMP of one colour (0xRRGGBB) into the default archive as file `id`.
void PutBmp(u32 id, u32 w, u32 h, u32 rgb) {
    u32 row = (w * 3 + 3) & ~3u, size = 54 + row * h;
    std::string b(size, '\0');
    auto put = [&](u32 at, u32 v, u32 n) {
        for (u32 k = 0; k < n; k++) b[at + k] = (char)(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4), put(26, 1, 2), put(28, 24, 2);
    put(34, row * h, 4);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) put(54 + y * row + x * 3, rgb, 3);
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    FileWrite(f, b.data(), size);
    HandleClose(f);
}

// The colours of the art the window's controls draw.
enum : u32 {
    DECORATION = 0x6080A0,
    BUTTON = 0x20A040,
    DROP_LIST = 0xA02060,
    TRACK = 0x808020,
    THUMB = 0x2080C0,
    BAR_FRAME = 0x4040C0,
    EDIT = 0x30C0C0,
    PAGE_BODY = 0x905030,
    SEPARATOR = 0xE0C000,
};

void PutArt() {
    PutBmp(134710, 128, 128, DECORATION);
    PutBmp(134733, 64, 16, 0xC02020);  // close box
    PutBmp(134705, 32, 32, BUTTON);
    PutBmp(134699, 128, 32, 0xE0E0E0);  // marks
    PutBmp(134700, 32, 32, 0xFFFFFF);   // hover glow
    PutBmp(134713, 128, 32, DROP_LIST);
    for (u32 id : {134723u, 134724u}) PutBmp(id, 64, 16, 0x404040);  // arrows
    for (u32 id : {134725u, 134726u}) PutBmp(id, 16, 16, TRACK);
    for (u32 id : {134727u, 134728u}) PutBmp(id, 16, 16, THUMB);
    for (u32 id = 205419; id <= 205422; id++) PutBmp(id, 256, 16, 0xC04020);  // fills
    PutBmp(205424, 32, 32, BAR_FRAME);
    PutBmp(134717, 32, 16, EDIT);
    PutBmp(134716, 32, 16, 0x10E0E0);    // the focused edit box
    PutBmp(8959, 128, 128, 0x808080);    // input-language indicator
    PutBmp(134720, 32, 32, PAGE_BODY);
    for (u32 id : {134721u, 134722u}) PutBmp(id, 32, 32, 0x50A0A0);  // tabs
    PutBmp(143760, 32, 4, SEPARATOR);
    for (u32 id : {205423u, 205425u}) PutBmp(id, 32, 32, 0xFFFFFF);  // pulses
}

bool Near(u32 a, u32 rgb, u32 tolerance = 3) {
    for (u32 s = 0; s < 24; s += 8) {
        i32 d = (i32)(a >> s & 255) - (i32)(rgb >> s & 255);
        if (d < -(i32)tolerance || d > (i32)tolerance) return false;
    }
    return true;
}

class UiCtlDrawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
        // The archive becomes the default before the thread takes a property context.
        const std::string path = std::string(TestDataRoot()) + "/UiCtlDrawn.dat";
        unlink(path.c_str());
        u32 error = 0;
        archive_ = FileArchiveOpen(TestClientPath(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, archive_);
        FileArchiveSetDefault(archive_);
        PutArt();
        EvtTestReset();
        ctx_ = EvtContextCreate(EVT_FLAG_BOUND, nullptr, 0, nullptr, nullptr, nullptr);
        PropSetThreadContext(ctx_->prop);
        TimeEngineSet(1000, 0x01D9000000000000ull);  // the context's clock, as its first run step sets it
        PrLoad();
        dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(dev_, nullptr);
        GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
        GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
        ASSERT_EQ(GrDeviceApplySettings(dev_), 1u);
        GrDeviceSetDefault(dev_);
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        old_ = calls;
        calls.attach = [](HGrDevice) {};
        calls.clientSize = []() { return EvtClientSize{W, H}; };
        calls.subscribe = [](u32, EvtHandler, i32) {};
        calls.unsubscribe = [](u32, EvtHandler) {};
        calls.isPlayback = []() { return 0u; };
        calls.endFrame = CaptureAndEnd;
        calls.setCursor = [](HGrDevice, HGrTexture, const i32*) {};
        calls.applySettings = [](HGrDevice d) {
            GrDeviceApplySettings(d);
            GrDeviceClear(d, 3, &kClear);
        };
        FrSetCycleCalls(calls);
        FrStartup(dev_);
        started_ = true;
        CtlDrawCalls draw = CtlDraw();
        savedDraw_ = draw;
        draw.setText = [](HFrame f, const wchar* t, u32 slot) { g_pending.push_back({f, t ? t : u"", slot}); };
        CtlSetDrawCalls(draw);
    }
    void TearDown() override {
        if (started_) {
            CtlSetDrawCalls(savedDraw_);
            g_pending.clear();
            FrReleaseTextures();
            FrShutdown();
            FrSetCycleCalls(old_);
        }
        if (dev_) HandleClose(dev_);
        dev_ = nullptr;
        GrTransShutdown();
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
        if (ctx_) {
            PropSetThreadContext(nullptr);
            EvtContextFinish(ctx_);
            EvtTestReset();
        }
        if (archive_) HandleClose(archive_);
        g_px.clear();
    }
    void Frame(u32 ms = 16) {
        Deliver();
        EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&tick, &ms);
        EvtDrawRecord record{};
        EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
        FrOnDraw(&draw, nullptr);
    }
    // The pixel at (x, y) in frame units from the screen's lower left.
    static u32 At(float x, float y) {
        const i32 col = (i32)std::lround(x), row = (i32)H - 1 - (i32)std::lround(y);
        return g_px[(size_t)row * W + (size_t)col];
    }
    EvtContext* ctx_ = nullptr;
    HArchive archive_ = nullptr;
    HGrDevice dev_ = nullptr;
    bool started_ = false;
    FrCycleCalls old_{};
    CtlDrawCalls savedDraw_{};
};

struct Look {
    FrProc button, dropList, scroll, progress, edit, pages;
};

// One window of a look at x0: a button, a drop list, a scroll bar, a progress bar, an edit
// box and tabbed pages.
struct Window {
    HFrame frame, button, dropList, scroll, progress, edit, pages;
};

Window Make(float x0, const Look& look, bool decorated) {
    Window w{};
    w.frame = FrCreate(0, 0, decorated ? 2 : 1, FrDefProc, 0, nullptr);
    if (decorated) FrPushProc(w.frame, UiCtlDlgProc, 0);
    FrSetRectAnchored(w.frame, FrPoint{x0, 150}, FrSize{480, 460});
    auto place = [&](FrProc proc, u32 id, float x, float y, float cw, float ch, u32 style = 0) {
        HFrame f = FrCreate(w.frame, style, id, proc, 0, nullptr);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{cw, ch});
        return f;
    };
    w.button = place(look.button, 1, 40, 360, 160, 40, 0x20000);  // a push button with its face
    w.dropList = place(look.dropList, 2, 40, 280, 200, 32);
    w.scroll = place(look.scroll, 3, 400, 40, 20, 380);
    const u32 range[2] = {0, 99};
    FrSendMsg(w.scroll, 79, (void*)range, nullptr);
    CtlSendMsg77Param(w.scroll, 10);
    w.progress = place(look.progress, 4, 40, 160, 256, 20);
    CtlSendMsg74Param(w.progress, 100);
    CtlSendMsg72Param(w.progress, 50);
    w.edit = place(look.edit, 5, 40, 220, 200, 30);
    w.pages = place(look.pages, 6, 40, 20, 300, 120);
    CtlPageAddPage(w.pages, u"One", 0, 1, FrDefProc, 0);
    return w;
}

// The middle of a frame, and a point a little in from its left edge, on the screen.
FrPoint Middle(HFrame f) {
    FrRect r;
    FrGetFrameRect(&r, f);
    return FrPoint{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
}
FrPoint LeftInside(HFrame f, float by) {
    FrRect r;
    FrGetFrameRect(&r, f);
    return FrPoint{r.x0 + by, (r.y0 + r.y1) / 2};
}
float LineY(HFrame f) {
    FrRect r;
    FrGetFrameRect(&r, f);
    return r.y0 + 3;
}
FrPoint LowInside(HFrame f) {
    FrRect r;
    FrGetFrameRect(&r, f);
    return FrPoint{(r.x0 + r.x1) / 2, r.y0 + (r.y1 - r.y0) / 4};
}

TEST_F(UiCtlDrawnTest, GameLooksChangeTheirControlsArtAndNothingElse) {
    const Look generic{CtlBtnProc, CtlDropListProc, CtlScrollProc, CtlProgressProc, CtlEditProc, CtlPageProc};
    const Look game{UiCtlBtnProc,         UiCtlDropListProc, UiCtlScrollProc,
                    UiCtlProgressBarProc, UiCtlEditProc,     UiCtlPageProc};
    const Window plain = Make(20, generic, false), skinned = Make(524, game, true);
    FrSendMsg(skinned.progress, 82, (void*)0, nullptr);
    // The game's separator has no generic counterpart: the plain window leaves its place empty.
    HFrame line = FrCreate(skinned.frame, 0, 7, UiCtlSeparatorProc, 0, nullptr);
    FrSetRectAnchored(line, FrPoint{40, 330}, FrSize{300, 8});
    Frame();
    Frame();
    ASSERT_EQ(W * H, g_px.size());
    struct Probe {
        const char* what;
        FrPoint plainAt, gameAt;
        u32 art;
    };
    const Probe probes[] = {
        {"window", FrPoint{30 + 20, 150 + 20}, FrPoint{30 + 524, 150 + 20}, DECORATION},
        {"button", Middle(plain.button), Middle(skinned.button), BUTTON},
        {"drop list", LeftInside(plain.dropList, 5), LeftInside(skinned.dropList, 5), DROP_LIST},
        {"scroll track", LowInside(plain.scroll), LowInside(skinned.scroll), TRACK},
        {"progress bar", Middle(plain.progress), Middle(skinned.progress), BAR_FRAME},
        {"edit box", LeftInside(plain.edit, 3), LeftInside(skinned.edit, 3), EDIT},
        {"page body", LowInside(plain.pages), LowInside(skinned.pages), PAGE_BODY},
        // The line is one pixel high, 3 above the bottom of its frame.
        {"separator", FrPoint{Middle(plain.button).x, LineY(line)}, FrPoint{Middle(line).x, LineY(line)}, SEPARATOR},
    };
    for (const Probe& p : probes) {
        EXPECT_TRUE(Near(At(p.gameAt.x, p.gameAt.y), p.art))
            << p.what << ": " << std::hex << At(p.gameAt.x, p.gameAt.y);
        EXPECT_FALSE(Near(At(p.plainAt.x, p.plainAt.y), p.art))
            << p.what << ": " << std::hex << At(p.plainAt.x, p.plainAt.y);
    }
    // The plain window draws nothing of its own: the screen's colour shows between its controls.
    EXPECT_TRUE(Near(At(30 + 20, 150 + 20), kClear & 0xFFFFFF));
    // Outside both windows the screen is untouched.
    EXPECT_TRUE(Near(At(5, 5), kClear & 0xFFFFFF));
    EXPECT_TRUE(Near(At(1020, 760), kClear & 0xFFFFFF));
}

}  // namespace
