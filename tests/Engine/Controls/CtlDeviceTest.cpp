// A window of every kind of control on the Direct3D 9 back end: input goes in through the
// framework's event handlers, the frame is drawn on the device and read back, and the picture
// is checked against the controls' rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace {

constexpr u32 W = 1024, H = 768;
constexpr u32 kClear = 0xFF102030;

std::vector<u32> g_px;
HGrDevice g_dev = nullptr;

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

class CtlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
        g_dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(g_dev, nullptr);
        GrDeviceSetSetting(g_dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
        GrDeviceSetSetting(g_dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
        ASSERT_EQ(GrDeviceApplySettings(g_dev), 1u);
        GrDeviceSetDefault(g_dev);
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        old_ = calls;
        calls.attach = [](HGrDevice) {};
        calls.clientSize = []() { return EvtClientSize{W, H}; };
        calls.subscribe = [](u32, EvtHandler, i32) {};
        calls.unsubscribe = [](u32, EvtHandler) {};
        calls.isPlayback = []() { return 0u; };
        calls.endFrame = CaptureAndEnd;
        calls.setCursor = [](HGrDevice, HGrTexture, const i32*) {};  // no hardware cursor here
        // Each frame starts on a known colour, cleared once the settings are applied.
        calls.applySettings = [](HGrDevice d) {
            GrDeviceApplySettings(d);
            GrDeviceClear(d, 3, &kClear);
        };
        FrSetCycleCalls(calls);
        FrStartup(g_dev);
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
            FrShutdown();
            FrSetCycleCalls(old_);
        }
        if (g_dev) HandleClose(g_dev);
        g_dev = nullptr;
        GrTransShutdown();
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
        g_px.clear();
    }
    // Ticks the clock and draws one frame; the picture lands in g_px.
    void Frame(u32 ms = 16) {
        Deliver();
        EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&tick, &ms);
        EvtDrawRecord record{};
        EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
        FrOnDraw(&draw, nullptr);
    }
    bool started_ = false;
    FrCycleCalls old_{};
    CtlDrawCalls savedDraw_{};
};

// ---- recorded input: event records as the event engine hands them to the framework ----

struct Recorded {
    u32 kind;
    FrMouseEvent mouse;
    char16_t ch;
    u32 key;
};
Recorded Move(float x, float y, u32 held = 0) { return {EVT_MOUSE_MOVE, {5, 0, x / W, y / H, held, 0}, 0, 0}; }
Recorded Down(float x, float y) { return {EVT_BUTTON_DOWN, {0, 0, x / W, y / H, 1, 0}, 0, 0}; }
Recorded Up(float x, float y) { return {EVT_BUTTON_UP, {0, 0, x / W, y / H, 0, 0}, 0, 0}; }
// A typed letter: its key goes down, the character follows, the key comes up.
std::vector<Recorded> Type(const char16_t* text) {
    std::vector<Recorded> out;
    for (const char16_t* p = text; *p; p++) {
        u32 key = (u32)(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
        out.push_back({EVT_KEY_DOWN, {}, 0, key});
        out.push_back({EVT_CHAR, {}, *p, 0});
        out.push_back({EVT_KEY_UP, {}, 0, key});
    }
    return out;
}

void Play(const std::vector<Recorded>& events) {
    for (const Recorded& e : events) {
        if (e.kind == EVT_CHAR) {
            u8 rec[12] = {};
            rec[0] = (u8)(e.ch & 0xFF);
            rec[1] = (u8)(e.ch >> 8);
            EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_CHAR, 12, nullptr, nullptr};
            FrOnChar(&info, rec);
            continue;
        }
        if (e.kind == EVT_KEY_DOWN || e.kind == EVT_KEY_UP) {
            const u32 rec[3] = {e.key, 0, 0};
            EvtDispatchInfo info{EVT_ORIGIN_LIVE, e.kind, 12, nullptr, nullptr};
            if (e.kind == EVT_KEY_DOWN) FrOnKeyDown(&info, rec);
            else FrOnKeyUp(&info, rec);
            continue;
        }
        EvtDispatchInfo info{EVT_ORIGIN_LIVE, e.kind, sizeof(FrMouseEvent), nullptr, nullptr};
        if (e.kind == EVT_MOUSE_MOVE) FrOnMouseMove(&info, &e.mouse);
        else if (e.kind == EVT_BUTTON_DOWN) FrOnMouseDown(&info, &e.mouse);
        else FrOnMouseUp(&info, &e.mouse);
    }
}

// ---- the picture ----

// A rectangle in pixels: columns [x0, x1), rows [y0, y1) counted from the top.
struct Px {
    i32 x0, y0, x1, y1;
};
// The frame's rectangle on the screen (one unit is one pixel on this screen).
Px PixelsOf(HFrame f) {
    FrRect r;
    FrGetFrameRect(&r, f);
    return Px{(i32)std::lround(r.x0), (i32)(H - std::lround(r.y1)), (i32)std::lround(r.x1),
              (i32)(H - std::lround(r.y0))};
}
Px Inset(Px p, i32 by) { return Px{p.x0 + by, p.y0 + by, p.x1 - by, p.y1 - by}; }
u32 At(i32 x, i32 y) { return g_px[(size_t)y * W + (size_t)x]; }
bool Near(u32 a, u32 b, u32 tolerance = 2) {
    for (u32 s = 0; s < 24; s += 8) {
        i32 d = (i32)(a >> s & 255) - (i32)(b >> s & 255);
        if (d < -(i32)tolerance || d > (i32)tolerance) return false;
    }
    return true;
}
// How many pixels of the area are (or are not) near the colour.
u32 CountNear(Px p, u32 colour, u32 tolerance = 2) {
    u32 n = 0;
    for (i32 y = p.y0; y < p.y1; y++)
        for (i32 x = p.x0; x < p.x1; x++) n += Near(At(x, y), colour, tolerance);
    return n;
}
u32 Area(Px p) { return (u32)((p.x1 - p.x0) * (p.y1 - p.y0)); }
// Pixels brighter than anything the faces paint: the white of the glyphs.
u32 CountBright(Px p) {
    u32 n = 0;
    for (i32 y = p.y0; y < p.y1; y++)
        for (i32 x = p.x0; x < p.x1; x++) {
            u32 c = At(x, y);
            n += (c >> 16 & 255) > 0xD0 && (c >> 8 & 255) > 0xD0 && (c & 255) > 0xD0;
        }
    return n;
}

// The bounding box of the bright pixels (glyphs) in an area.
Px Bounds(Px p) {
    Px b{p.x1, p.y1, p.x0, p.y0};
    for (i32 y = p.y0; y < p.y1; y++)
        for (i32 x = p.x0; x < p.x1; x++)
            if (CountBright(Px{x, y, x + 1, y + 1}))
                b = Px{std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
    return b;
}

// The window's notifications: (control id, code).
std::vector<std::pair<u32, u32>> g_notes;
u32 WindowProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        g_notes.push_back({FrGetChildId(n->frame), n->code});
        return 0;
    }
    return FrDefProc(r, in, out);
}
bool Notified(u32 id, u32 code) {
    for (auto& n : g_notes)
        if (n.first == id && n.second == code) return true;
    return false;
}

enum : u32 {
    ID_BUTTON = 1,
    ID_CHECK,
    ID_TEXT,
    ID_EDIT,
    ID_SCROLL,
    ID_PROGRESS,
    ID_SLIDER,
    ID_PAGES,
    ID_LIST,
    ID_LONG_LIST,
    ID_PERCENT,
    ID_LINES
};

TEST_F(CtlDeviceTest, WindowOfEveryControlDrawsWhatItsInputLeft) {
    g_notes.clear();
    HFrame window = FrCreate(0, 0, 100, WindowProc, 0, nullptr);
    FrSetRectAnchored(window, FrPoint{0, 0}, FrSize{(float)W, (float)H});
    auto place = [&](u32 id, FrProc proc, float x, float y, float w, float h, u32 style = 0, uintptr_t param = 0) {
        HFrame f = FrCreate(window, style, id, proc, param, nullptr);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        return f;
    };
    HFrame button = place(ID_BUTTON, CtlBtnProc, 40, 680, 160, 40);
    CtlBtnSetRawText(button, u"Press");
    HFrame check = place(ID_CHECK, CtlBtnProc, 240, 680, 160, 40, 0x8000);
    CtlBtnSetRawText(check, u"Check");
    HFrame text = place(ID_TEXT, CtlTextProc, 440, 680, 300, 40);
    CtlTextSetRawText(text, u"Hello device");
    HFrame edit = place(ID_EDIT, CtlEditProc, 40, 600, 300, 40);
    HFrame scroll = place(ID_SCROLL, CtlScrollProc, 960, 300, 20, 400);
    u32 range[2] = {0, 99};
    FrSendMsg(scroll, 79, range, nullptr);
    CtlSendMsg77Param(scroll, 10);
    HFrame progress = place(ID_PROGRESS, CtlProgressProc, 40, 520, 400, 30);
    CtlSendMsg74Param(progress, 100);
    CtlSendMsg72Param(progress, 37);
    HFrame lines = place(ID_LINES, CtlEditProc, 480, 605, 300, 60, 0x80000);  // multi-line
    CtlEditSetText(lines, u"l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9");
    HFrame percent = place(ID_PERCENT, CtlProgressProc, 480, 570, 400, 30, 0x2000);  // with its caption
    CtlSendMsg74Param(percent, 100);
    CtlSendMsg72Param(percent, 37);
    static const i32 kSliderRange[2] = {0, 10};
    HFrame slider = place(ID_SLIDER, CtlSliderProc, 40, 440, 408, 30, 0, (uintptr_t)kSliderRange);
    HFrame pages = place(ID_PAGES, CtlPageProc, 40, 100, 400, 260);
    CtlPageAddPage(pages, u"First", 0, 1, FrDefProc, 0);
    CtlPageAddPage(pages, u"Second", 0, 2, FrDefProc, 0);
    static const float kHalf[1] = {0.5f};
    static const CtlListColumns kColumns{2, kHalf, nullptr};
    HFrame list = place(ID_LIST, CtlListProc, 480, 100, 400, 300, 0, (uintptr_t)&kColumns);
    const char16_t* rows[3][2] = {{u"Alpha", u"one"}, {u"Beta", u"two"}, {u"Gamma", u"three"}};
    for (auto& row : rows) {
        CtlListFieldDesc f[2] = {};
        for (u32 c = 0; c < 2; c++) f[c].flags = 0x20, f[c].text = row[c];
        FrSendMsg(list, 70, f, nullptr);
    }
    // A list with more rows than it shows: its scroll bar runs down its right edge.
    HFrame longList = place(ID_LONG_LIST, CtlListProc, 480, 430, 400, 120, 0, (uintptr_t)&kColumns);
    for (u32 i = 0; i < 20; i++) {
        CtlListFieldDesc f[2] = {};
        for (u32 c = 0; c < 2; c++) f[c].flags = 0x20, f[c].text = c ? u"value" : u"Name";
        FrSendMsg(longList, 70, f, nullptr);
    }
    Frame();
    Frame();
    const Px buttonPx = PixelsOf(button), checkPx = PixelsOf(check), textPx = PixelsOf(text), editPx = PixelsOf(edit);
    const Px scrollPx = PixelsOf(scroll), progressPx = PixelsOf(progress), sliderPx = PixelsOf(slider);
    const Px pagesPx = PixelsOf(pages), listPx = PixelsOf(list), longPx = PixelsOf(longList);
    const Px percentPx = PixelsOf(percent), linesPx = PixelsOf(lines);
    const u32 checkFaceBefore = CountNear(Inset(checkPx, 2), 0xFF404040);
    const u32 editBrightBefore = CountBright(editPx);

    // The button lights up under the pointer and while held, each state on the next frame.
    const Px buttonFace = Inset(buttonPx, 1);
    Play({Move(120, 700)});
    Frame();
    EXPECT_GT(CountNear(buttonFace, 0xFF808080), Area(buttonFace) * 9 / 10) << "under the pointer";
    Play({Down(120, 700)});
    Frame();
    EXPECT_GT(CountNear(buttonFace, 0xFF8080FF), Area(buttonFace) * 9 / 10) << "held";
    EXPECT_FALSE(Notified(ID_BUTTON, 6)) << "not before the release";
    Play({Up(120, 700)});
    Play({Move(320, 700), Down(320, 700), Up(320, 700)});  // the check box
    Play({Move(190, 620), Down(190, 620), Up(190, 620)});  // focus to the edit box
    Play(Type(u"abc"));
    Play({Move(44, 455), Down(44, 455), Move(244, 455, 1), Up(244, 455)});  // the slider's knob, dragged
    Play({Move(520, 379), Down(520, 379), Up(520, 379)});                   // the list's second row
    Play({Move(1000, 20)});                                                 // away from everything
    Frame();
    Frame();

    // Nothing is drawn outside the controls.
    const std::vector<Px> all = {buttonPx, checkPx, textPx, editPx, scrollPx,  progressPx,
                                 sliderPx, pagesPx, listPx, longPx, percentPx, linesPx};
    u32 stray = 0;
    for (i32 y = 0; y < (i32)H; y++)
        for (i32 x = 0; x < (i32)W; x++) {
            bool inside = false;
            for (const Px& p : all) inside = inside || (x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1);
            if (!inside) stray += At(x, y) != kClear;
        }
    EXPECT_EQ(0u, stray);

    // The button: clicked once, its face back to the resting colour with the label on it.
    EXPECT_TRUE(Notified(ID_BUTTON, 6));
    EXPECT_GT(CountNear(buttonFace, 0xFF404040), Area(buttonFace) * 9 / 10);
    EXPECT_GT(CountNear(buttonFace, 0xFFDCDCDC), 20u) << "the label's glyphs";
    EXPECT_EQ(Area(buttonPx) - Area(buttonFace), CountNear(buttonPx, kClear)) << "a one-unit border is left";

    // The check box: its face turned from the resting colour to the checked one.
    const Px checkFace = Inset(checkPx, 1);
    EXPECT_GT(checkFaceBefore, Area(checkFace) * 8 / 10);
    EXPECT_EQ(1u, CtlSendMsg72Get(check));
    EXPECT_TRUE(Notified(ID_CHECK, 7));
    EXPECT_GT(CountNear(checkFace, 0xFF8080FF), Area(checkFace) * 9 / 10);
    EXPECT_EQ(0u, CountNear(checkFace, 0xFF404040));
    EXPECT_GT(CountNear(checkFace, 0xFFDCDCDC), 20u);

    // The text: white glyphs on nothing.
    EXPECT_GT(CountBright(textPx), 50u);

    // The edit box: focused face and the typed characters.
    wchar typed[16];
    CtlEditGetText(edit, 16, typed);
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(typed));
    EXPECT_EQ(edit, FrGetFocus());
    const Px editFace = Inset(editPx, 1);
    EXPECT_GT(CountNear(editFace, 0xFF555555), Area(editFace) * 8 / 10);
    EXPECT_EQ(0u, editBrightBefore);
    EXPECT_GT(CountBright(editFace), 30u);

    // The scroll bar at position 0: an arrow square at each end, the thumb (a tenth of the
    // track) just under the upper arrow, the track below it.
    const i32 bar = scrollPx.x1 - scrollPx.x0, track = scrollPx.y1 - scrollPx.y0 - 2 * bar, thumb = track / 10;
    EXPECT_EQ((u32)(bar * bar), CountNear(Px{scrollPx.x0, scrollPx.y0, scrollPx.x1, scrollPx.y0 + bar}, 0xFF606060));
    EXPECT_EQ((u32)(bar * bar), CountNear(Px{scrollPx.x0, scrollPx.y1 - bar, scrollPx.x1, scrollPx.y1}, 0xFF606060));
    const Px thumbPx{scrollPx.x0, scrollPx.y0 + bar, scrollPx.x1, scrollPx.y0 + bar + thumb};
    EXPECT_EQ(Area(thumbPx), CountNear(thumbPx, 0xFF808080));
    const Px trackPx{scrollPx.x0, thumbPx.y1, scrollPx.x1, scrollPx.y1 - bar};
    EXPECT_EQ(Area(trackPx), CountNear(trackPx, 0xFFC8C8C8));

    // The progress bar at 37 of 100: the fill covers 37 % of the width, the rest is empty.
    const i32 fill = (progressPx.x1 - progressPx.x0) * 37 / 100;
    const Px filled{progressPx.x0, progressPx.y0, progressPx.x0 + fill, progressPx.y1};
    const Px empty{progressPx.x0 + fill, progressPx.y0, progressPx.x1, progressPx.y1};
    EXPECT_EQ(Area(filled), CountNear(filled, 0xFF808080));
    EXPECT_EQ(Area(empty), CountNear(empty, kClear));
    // With the percentage style the caption "37%" sits in the middle of the bar.
    const Px caption = Bounds(percentPx);
    EXPECT_GT(CountBright(percentPx), 20u);
    EXPECT_NEAR((percentPx.x0 + percentPx.x1) / 2.0, (caption.x0 + caption.x1) / 2.0, 3);
    EXPECT_NEAR((percentPx.y0 + percentPx.y1) / 2.0, (caption.y0 + caption.y1) / 2.0, 3);
    EXPECT_GT(CountNear(Px{percentPx.x0, percentPx.y0, percentPx.x0 + fill, percentPx.y1}, 0xFF808080), 0u);

    // The slider, its knob dragged half the track: value 5 of 10, the 8 x 16 knob centred
    // half-way along, the 4-unit track through the middle.
    EXPECT_EQ(5u, CtlSendMsg72Get(slider));
    const i32 mid = (sliderPx.y0 + sliderPx.y1) / 2, knobX = sliderPx.x0 + (sliderPx.x1 - sliderPx.x0 - 8) / 2;
    const Px knob{knobX, mid - 8, knobX + 8, mid + 8};
    EXPECT_EQ(Area(knob), CountNear(knob, 0xFF808080));
    EXPECT_EQ(Area(knob), CountNear(sliderPx, 0xFF808080));
    const Px trackLeft{sliderPx.x0, mid - 2, knobX, mid + 2};
    EXPECT_EQ(Area(trackLeft), CountNear(trackLeft, 0xFFC8C8C8));

    // The page set: the first tab selected, each tab with its label.
    const Px firstTab = PixelsOf(FrGetChild(pages, ~1u)), secondTab = PixelsOf(FrGetChild(pages, ~2u));
    EXPECT_GT(CountNear(Inset(firstTab, 1), 0xFF8080FF), Area(Inset(firstTab, 1)) * 7 / 10);
    EXPECT_GT(CountNear(Inset(secondTab, 1), 0xFF404040), Area(Inset(secondTab, 1)) * 7 / 10);
    EXPECT_GT(CountNear(firstTab, 0xFFDCDCDC), 20u);
    EXPECT_GT(CountNear(secondTab, 0xFFDCDCDC), 20u);
    // A click on the second tab selects its page; the faces swap on the next frame.
    const float tabX = (secondTab.x0 + secondTab.x1) / 2.0f, tabY = (float)H - (secondTab.y0 + secondTab.y1) / 2.0f;
    Play({Move(tabX, tabY), Down(tabX, tabY), Up(tabX, tabY), Move(1000, 20)});
    Frame();
    Frame();
    EXPECT_EQ(2u, CtlSendMsg73Get(pages));
    EXPECT_TRUE(FrIsShown(FrGetChild(pages, 2)));
    EXPECT_FALSE(FrIsShown(FrGetChild(pages, 1)));
    EXPECT_GT(CountNear(Inset(secondTab, 1), 0xFF8080FF), Area(Inset(secondTab, 1)) * 7 / 10);
    EXPECT_GT(CountNear(Inset(firstTab, 1), 0xFF404040), Area(Inset(firstTab, 1)) * 7 / 10);

    // The list: text in both columns of the upper rows, nothing further down.
    const i32 half = (listPx.x0 + listPx.x1) / 2, upper = listPx.y0 + 100;
    EXPECT_GT(CountBright(Px{listPx.x0, listPx.y0, half, upper}), 50u);
    EXPECT_GT(CountBright(Px{half, listPx.y0, listPx.x1, upper}), 50u);
    EXPECT_EQ(0u, CountBright(Px{listPx.x0, upper, listPx.x1, listPx.y1}));

    // The list's second row selected: a band one row high behind it, across the content.
    EXPECT_TRUE(Notified(ID_LIST, 17));
    i32 selected = -1;
    FrSendMsg(list, 80, nullptr, &selected);
    EXPECT_EQ(1, selected);
    i32 bandTop = -1, bandBottom = -1;
    for (i32 y = listPx.y0; y < listPx.y1; y++)
        if (Near(At(listPx.x0 + 5, y), 0xFF808080)) {
            if (bandTop < 0) bandTop = y;
            bandBottom = y + 1;
        }
    EXPECT_GT(bandTop, listPx.y0 + 10) << "under the first row";
    EXPECT_GE(bandBottom - bandTop, 12);
    EXPECT_LE(bandBottom - bandTop, 20);
    EXPECT_GT(CountBright(Px{listPx.x0, bandTop, listPx.x1, bandBottom}), 20u) << "the row's text over it";
    EXPECT_GT(CountNear(Px{listPx.x0, bandTop, listPx.x1, bandBottom}, 0xFF808080),
              (u32)((listPx.x1 - listPx.x0) * (bandBottom - bandTop)) * 8 / 10);

    // The long list: a 12-unit bar along the right edge, its arrows at both ends and the
    // thumb under the upper one; the texts stay clear of it.
    const Px barPx{longPx.x1 - 12, longPx.y0, longPx.x1, longPx.y1};
    EXPECT_EQ(144u, CountNear(Px{barPx.x0, barPx.y0, barPx.x1, barPx.y0 + 12}, 0xFF606060));
    EXPECT_EQ(144u, CountNear(Px{barPx.x0, barPx.y1 - 12, barPx.x1, barPx.y1}, 0xFF606060));
    EXPECT_GT(CountNear(Px{barPx.x0, barPx.y0 + 12, barPx.x1, barPx.y0 + 20}, 0xFF808080), 0u);
    EXPECT_EQ(0u, CountBright(barPx));
    EXPECT_GT(CountBright(Px{longPx.x0, longPx.y0, (longPx.x0 + longPx.x1) / 2, longPx.y1}), 100u);
    // Labels: centred on the button, vertically centred after the check box's inset.
    const Px buttonLabel = Bounds(buttonPx), checkLabel = Bounds(checkPx);
    EXPECT_NEAR((buttonPx.x0 + buttonPx.x1) / 2.0, (buttonLabel.x0 + buttonLabel.x1) / 2.0, 2);
    EXPECT_NEAR((buttonPx.y0 + buttonPx.y1) / 2.0, (buttonLabel.y0 + buttonLabel.y1) / 2.0, 2);
    EXPECT_NEAR((checkPx.y0 + checkPx.y1) / 2.0, (checkLabel.y0 + checkLabel.y1) / 2.0, 2);
    EXPECT_LT(checkLabel.x0, checkPx.x0 + 10);
    // The multi-line edit: its bar along the right edge of its client area (inset by 4),
    // arrows at both ends; the lines to the left of it.
    const Px linesBar{linesPx.x1 - 4 - 12, linesPx.y0 + 4, linesPx.x1 - 4, linesPx.y1 - 4};
    EXPECT_EQ(144u, CountNear(Px{linesBar.x0, linesBar.y0, linesBar.x1, linesBar.y0 + 12}, 0xFF606060));
    EXPECT_EQ(144u, CountNear(Px{linesBar.x0, linesBar.y1 - 12, linesBar.x1, linesBar.y1}, 0xFF606060));
    EXPECT_EQ(0u, CountBright(linesBar));
    EXPECT_GT(CountBright(Px{linesPx.x0, linesPx.y0, linesBar.x0, linesPx.y1}), 20u);
    FrDestroy(window);
}

TEST_F(CtlDeviceTest, DropListOpensBelowWithItsEntries) {
    HFrame drop = FrCreate(0, 0, 1, CtlDropListProc, 0, nullptr);
    FrSetRectAnchored(drop, FrPoint{100, 500}, FrSize{200, 24});
    for (const char16_t* entry : {u"Red", u"Green", u"Blue"}) CtlDropListAddItem(drop, entry, 0);
    Frame();
    const Px dropPx = PixelsOf(drop);
    const i32 side = dropPx.y1 - dropPx.y0;
    const Px square{dropPx.x1 - side, dropPx.y0, dropPx.x1, dropPx.y1};
    EXPECT_EQ((u32)(side * side), CountNear(square, 0xFF404040)) << "closed";
    EXPECT_EQ((u32)((dropPx.x1 - dropPx.x0 - side) * side),
              CountNear(Px{dropPx.x0, dropPx.y0, square.x0, dropPx.y1}, 0xFF202020));

    Play({Move(200, 512), Down(200, 512), Up(200, 512), Move(1000, 20)});
    Frame();
    Frame();
    HFrame open = FrGetChild(drop, 0);
    ASSERT_TRUE(open);
    const Px openPx = PixelsOf(open);
    EXPECT_EQ((u32)(side * side), CountNear(square, 0xFF8080FF)) << "open";
    EXPECT_LE(dropPx.y1, openPx.y0 + 1) << "below";
    EXPECT_LT(openPx.y1 - openPx.y0, 3 * 20) << "as tall as its three entries";
    // Three entries of text, one under the other: runs of glyph rows apart by more than the
    // gaps inside a glyph.
    u32 runs = 0;
    i32 last = -100;
    for (i32 y = openPx.y0; y < openPx.y1; y++)
        if (CountBright(Px{openPx.x0, y, openPx.x1, y + 1})) {
            runs += y - last > 3;
            last = y;
        }
    EXPECT_EQ(3u, runs) << openPx.x0 << "," << openPx.y0 << "-" << openPx.x1 << "," << openPx.y1;
    FrDestroy(drop);
}

TEST_F(CtlDeviceTest, MarkedUpTextDrawsEachRunInItsColour) {
    HFrame text = FrCreate(0, 0, 1, CtlTextMlProc, 0, nullptr);
    FrSetRectAnchored(text, FrPoint{100, 500}, FrSize{400, 40});
    CtlTextMlSetText(text, u"<c=@Quest>Go</c> home");
    Frame();
    Frame();
    const Px area = PixelsOf(text);
    // Green glyphs for the coloured run, white ones after it.
    Px green{area.x1, area.y1, area.x0, area.y0};
    u32 greens = 0;
    for (i32 y = area.y0; y < area.y1; y++)
        for (i32 x = area.x0; x < area.x1; x++) {
            u32 c = At(x, y);
            if ((c >> 8 & 255) > 0xC0 && (c >> 16 & 255) < 0x40 && (c & 255) < 0x40) {
                greens++;
                green = Px{std::min(green.x0, x), std::min(green.y0, y), std::max(green.x1, x + 1),
                           std::max(green.y1, y + 1)};
            }
        }
    EXPECT_GT(greens, 15u);
    const Px white = Bounds(area);
    EXPECT_GT(CountBright(area), 30u);
    EXPECT_LT(green.x1, white.x0) << "the coloured run comes first";
    FrDestroy(text);
}

TEST_F(CtlDeviceTest, MessageBoxIconIsItsCellOfTheSharedImageList) {
    // Three 56 x 56 cells of their own colours; a box with style 0x40000 shows cell 1.
    const u32 cellSize[2] = {56, 56};
    HFrameImageList icons = FrImageListCreate(IMG_FORMAT_ARGB_8888, 1, 0, cellSize, 4);
    const u32 colours[3] = {0xFFE02020, 0xFF20E020, 0xFF2020E0};
    for (u32 i = 0; i < 3; i++) {
        u32 cell = FrImageListAllocCell(icons);
        ASSERT_EQ(i, cell);
        std::vector<u32> pixels(64 * 64, colours[i]);
        HGrTexture source = FrPixelTexture(pixels.data(), 64, 64, 0);
        const u32 at[2] = {0, 0};
        FrImageListSetCell(icons, cell, source, at, 0, 0);
        HandleClose(source);
    }
    static EvtHandler shutdown = nullptr;
    DlgMsgSetSubscribeForTests([](u32 kind, EvtHandler handler, i32) {
        if (kind == EVT_SHUTDOWN) shutdown = handler;
    });
    DlgMsgSetIconImageList(icons);
    HandleClose(icons);  // the box keeps its own reference
    ASSERT_TRUE(shutdown);

    HFrame box = FrCreate(0, 0x40000, 7, DlgMsgProc, (uintptr_t)u"Message", nullptr);
    FrSetRectAnchored(box, FrPoint{100, 100}, FrSize{500, 300});
    Frame();
    Frame();
    HFrame icon = FrGetChild(box, 0);
    ASSERT_TRUE(icon);
    const Px iconPx = PixelsOf(icon);
    EXPECT_EQ(56, iconPx.x1 - iconPx.x0);
    EXPECT_EQ(56, iconPx.y1 - iconPx.y0);
    const Px inner = Inset(iconPx, 2);
    EXPECT_EQ(Area(inner), CountNear(inner, colours[1], 8)) << "cell 1 fills the icon";
    const Px screen{0, 0, (i32)W, (i32)H};
    EXPECT_EQ(0u, CountNear(screen, colours[0], 8));
    EXPECT_EQ(0u, CountNear(screen, colours[2], 8));
    FrDestroy(box);
    EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_SHUTDOWN, 0, nullptr, nullptr};
    shutdown(&info, nullptr);  // the stored list is closed with the event engine's shut-down
    DlgMsgSetSubscribeForTests(nullptr);
}

}  // namespace
