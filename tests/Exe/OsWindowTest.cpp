// The native dialog window: creation, painting through the owner, input records, timer
// ticks, the pump, text output and the window helpers.
#include "Exe/OsWindow.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Host/Window/HostWindow.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"

namespace {

struct TestOwner final : OsWindowOwner {
    std::function<void(u8*, u32)> draw;
    std::vector<OsInputRecord> records;
    int idles = 0;
    u32 lastWidth = 0;
    void OnIdle() override { idles++; }
    void OnInput(const OsInputRecord* r) override { records.push_back(*r); }
    void OnDraw(u8* pixels, u32 width) override {
        lastWidth = width;
        if (draw) draw(pixels, width);
    }
};

// Pumps without waiting until no message is left.
void PumpAll() {
    for (int i = 0; i < 100 && HostWindowPeekMessage(); i++) OsWindowPump(0);
}

struct Box {
    i32 left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

// Bounding box of the pixels that differ from the face colour.
Box Ink(const u8* p, u32 width, u32 height) {
    Box b;
    for (u32 y = 0; y < height; y++) {
        for (u32 x = 0; x < width; x++) {
            const u8* q = p + ((size_t)y * width + x) * 3;
            u32 c = q[0] | q[1] << 8 | q[2] << 16;
            if (c == OS_WINDOW_FACE_COLOUR) continue;
            b.left = std::min(b.left, (i32)x);
            b.top = std::min(b.top, (i32)y);
            b.right = std::max(b.right, (i32)x + 1);
            b.bottom = std::max(b.bottom, (i32)y + 1);
        }
    }
    return b;
}

TEST(OsWindow, CreatesACentredWindowWithARoundedClientArea) {
    EXPECT_EQ(OsWindowPump(0), 0u);  // no window yet
    TestOwner owner;
    EXPECT_EQ(OsWindowCreate(&owner, "Title", 301, 201, 1), &owner);
    HostWindow* w = OsWindowLast();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(HostWindowGetClass(w), "Quillfen_Dialog_Class");
    EXPECT_EQ(HostWindowGetStyle(w), 0x10CA0000u);
    HostRect r;
    HostWindowGetRect(w, &r);
    EXPECT_EQ(r.right - r.left, 304);
    EXPECT_EQ(r.bottom - r.top, 204);
    u32 sw, sh;
    HostScreenGetSize(&sw, &sh);
    EXPECT_EQ(r.left, ((i32)sw - 304) / 2);
    EXPECT_EQ(r.top, ((i32)sh - 204) / 2);

    // The first paint hands the owner a face-coloured bitmap of the rounded width.
    PumpAll();
    EXPECT_EQ(owner.lastWidth, 304u);
    u32 pw, ph;
    const u8* picture = HostWindowGetPicture(w, &pw, &ph);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(pw, 304u);
    EXPECT_EQ(ph, 204u);
    EXPECT_TRUE(Ink(picture, pw, ph).Empty());

    TestOwner second;
    OsWindowCreate(&second, "Other", 100, 100, 0);
    HostWindow* w2 = OsWindowLast();
    EXPECT_EQ(HostWindowGetStyle(w2), 0x10C20000u);
    OsWindowDestroy(&second);
    EXPECT_EQ(OsWindowLast(), nullptr);
    EXPECT_FALSE(HostWindowIsWindow(w2));
    EXPECT_EQ(OsWindowPump(0), 1u);
    OsWindowDestroy(&owner);
    EXPECT_FALSE(HostWindowIsWindow(w));
    EXPECT_EQ(OsWindowPump(0), 0u);
}

// The most recent dialog window is asked for from other threads (as the owner of a message
// box) while the windows' own thread makes and ends them. The two threads take turns through
// relaxed counters, which order nothing, so that each read comes right after a window was
// made, where the thread-sanitizer build sees an unguarded one at once.
TEST(OsWindow, TheLastWindowIsReadSafelyFromAnotherThread) {
    const u32 kWindows = 100;
    std::atomic<u32> made{0}, read{0};
    std::thread windows([&] {
        for (u32 i = 1; i <= kWindows; i++) {
            TestOwner owner;
            OsWindowCreate(&owner, "Busy", 40, 40, 0);
            made.store(i, std::memory_order_relaxed);
            while (read.load(std::memory_order_relaxed) != i) std::this_thread::yield();
            OsWindowDestroy(&owner);
        }
    });
    for (u32 i = 1; i <= kWindows; i++) {
        while (made.load(std::memory_order_relaxed) != i) std::this_thread::yield();
        (void)OsWindowLast();  // only the address: the window itself is the other thread's
        read.store(i, std::memory_order_relaxed);
    }
    windows.join();
    EXPECT_EQ(nullptr, OsWindowLast()) << "the last window is forgotten when it ends";
}

TEST(OsWindow, TranslatesMessagesIntoInputRecords) {
    TestOwner owner;
    OsWindowCreate(&owner, "Input", 200, 100, 1);
    HostWindow* w = OsWindowLast();
    PumpAll();
    owner.records.clear();

    struct Case {
        const char* name;
        u32 message;
        u32 wParam;
        u32 lParam;
        bool makes;
        OsInputRecord record;
    } cases[] = {
        {"left down", WM_LBUTTONDOWN, 1, (20u << 16) | 10, true, {OS_INPUT_BUTTON_DOWN, 10, 20, 0, 0, 0}},
        {"left up", WM_LBUTTONUP, 0, (21u << 16) | 11, true, {OS_INPUT_BUTTON_UP, 11, 21, 0, 0, 0}},
        {"right double", WM_RBUTTONDBLCLK, 0, (5u << 16) | 6, true, {OS_INPUT_BUTTON_DOWN, 6, 5, 2, 1, 0}},
        {"move", WM_MOUSEMOVE, 0, (7u << 16) | 8, true, {OS_INPUT_MOUSE_MOVE, 8, 7, 0, 0, 0}},
        {"return down", WM_KEYDOWN, 0x0D, 0x001C0001, true, {OS_INPUT_KEY_DOWN, 0, 0, OS_KEY_RETURN, 0, 0}},
        {"repeated tab", WM_KEYDOWN, 0x09, 0x400F0001, true, {OS_INPUT_KEY_DOWN, 0, 0, OS_KEY_TAB, 0x4000, 0}},
        {"extended left up", WM_KEYUP, 0x25, 0xC14B0001, true, {OS_INPUT_KEY_UP, 0, 0, OS_KEY_LEFT, 0x4000, 0}},
        {"letter z up", WM_KEYUP, 'Z', 0xC02C0001, true, {OS_INPUT_KEY_UP, 0, 0, 90, 0x4000, 0}},
        {"alt+return", WM_SYSKEYDOWN, 0x0D, 0x201C0001, false, {}},
        {"alt+f4", WM_SYSKEYDOWN, 0x73, 0x203E0001, false, {}},
        {"character", WM_CHAR, 'a', 1, true, {OS_INPUT_CHAR, 0, 0, 'a', 0, 0}},
        {"control character", WM_CHAR, 10, 1, false, {}},
        {"delete character", WM_CHAR, 127, 1, false, {}},
        {"activate", WM_ACTIVATE, 1, 0, true, {OS_INPUT_ACTIVATE, 0, 0, 1, 0, 0}},
        {"keyboard menu", WM_SYSCOMMAND, SC_KEYMENU, 0, false, {}},
        {"unknown message", 0x7777, 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.records.clear();
        ASSERT_TRUE(HostWindowPost(w, c.message, c.wParam, c.lParam));
        PumpAll();
        ASSERT_EQ(owner.records.size(), c.makes ? 1u : 0u);
        if (!c.makes) continue;
        const OsInputRecord& r = owner.records[0];
        EXPECT_EQ(r.kind, c.record.kind);
        EXPECT_EQ(r.x, c.record.x);
        EXPECT_EQ(r.y, c.record.y);
        EXPECT_EQ(r.a, c.record.a);
        EXPECT_EQ(r.b, c.record.b);
    }
    EXPECT_TRUE(HostWindowIsWindow(w));  // the keyboard menu was swallowed

    // The left button captures the mouse while it is down.
    HostWindowPost(w, WM_LBUTTONDOWN, 1, 0);
    PumpAll();
    EXPECT_EQ(HostWindowGetCapture(), w);
    HostWindowPost(w, WM_LBUTTONUP, 0, 0);
    PumpAll();
    EXPECT_EQ(HostWindowGetCapture(), nullptr);

    // Closing destroys the window; the record stays until the owner destroys it.
    HostWindowPost(w, WM_CLOSE, 0, 0);
    PumpAll();
    EXPECT_FALSE(HostWindowIsWindow(w));
    EXPECT_EQ(OsWindowPump(0), 0u);
    EXPECT_EQ(OsWindowClose(&owner), 0u);
    OsWindowDestroy(&owner);
}

// The dialog's keys take the same road as the game window's: the key code from the scan
// code, then the character the key types.
TEST(OsWindow, KeysTakeTheirCodeFromTheScanCodeAndTypeCharacters) {
    TestOwner owner;
    OsWindowCreate(&owner, "Keys", 64, 64, 0);
    PumpAll();
    owner.records.clear();
    HostWindowPost(OsWindowLast(), WM_KEYDOWN, 'Z', (0x15u << 16) | 1);  // German Z on the US Y key
    PumpAll();
    ASSERT_EQ(owner.records.size(), 2u);
    EXPECT_EQ(owner.records[0].kind, OS_INPUT_KEY_DOWN);
    EXPECT_EQ(owner.records[0].a, 89u);
    EXPECT_EQ(owner.records[1].kind, OS_INPUT_CHAR);
    EXPECT_EQ(owner.records[1].a, (u32)'z');
    HostWindowPost(OsWindowLast(), WM_KEYUP, 'Z', 0xC0150001u);
    PumpAll();
    OsWindowDestroy(&owner);
}

TEST(OsWindow, TimerTicksArriveAsKind27UntilStopped) {
    TestOwner owner;
    OsWindowCreate(&owner, "Timer", 64, 64, 0);
    PumpAll();
    owner.records.clear();
    HostWindow* w = OsWindowLast();
    OsWindowStartTimer(&owner, 10);
    while (owner.records.size() < 3) ASSERT_EQ(OsWindowPump(1), 1u);
    for (const OsInputRecord& r : owner.records) EXPECT_EQ(r.kind, OS_INPUT_TIMER);
    OsWindowStopTimer(&owner);
    owner.records.clear();
    PumpAll();
    // A timer of four periods: the stopped one, were it still running, would come first.
    ASSERT_TRUE(HostWindowSetTimer(w, 2, 40));
    HostMessage m;
    ASSERT_EQ(HostWindowGetMessage(&m, 1), 1u);
    EXPECT_EQ(m.message, (u32)WM_TIMER);
    EXPECT_EQ(m.wParam, 2u);
    HostWindowKillTimer(w, 2);
    EXPECT_TRUE(owner.records.empty());
    OsWindowDestroy(&owner);
}

TEST(OsWindow, PumpRunsIdleOnlyWhenNothingWaits) {
    TestOwner a, b;
    OsWindowCreate(&a, "A", 32, 32, 0);
    OsWindowCreate(&b, "B", 32, 32, 0);
    PumpAll();
    a.idles = b.idles = 0;
    EXPECT_EQ(OsWindowPump(0), 1u);
    EXPECT_EQ(a.idles, 1);
    EXPECT_EQ(b.idles, 1);

    // A waiting message is dispatched instead.
    HostWindowPost(OsWindowLast(), WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(OsWindowPump(0), 1u);
    EXPECT_EQ(a.idles, 1);
    EXPECT_EQ(b.records.size(), 1u);

    // With wait and nothing queued: idle first, then the message that comes.
    OsWindowStartTimer(&a, 10);
    EXPECT_EQ(OsWindowPump(1), 1u);
    EXPECT_EQ(a.idles, 2);
    EXPECT_EQ(a.records.size(), 1u);
    OsWindowDestroy(&a);
    OsWindowDestroy(&b);
}

struct DrawCall {
    const char* text;
    OsWindowRect rect;
    u32 flags;
};

// Draws one call into a fresh window and answers the ink's box and what `next` got.
Box DrawOne(const DrawCall& call, i32 fontHeight, std::string* rest) {
    TestOwner owner;
    OsWindowCreate(&owner, "Text", 400, 120, 0);
    u32 font = OsWindowAddFont(&owner, fontHeight, 0, 0);
    const char* next = nullptr;
    owner.draw = [&](u8*, u32) {
        OsWindowTextArgs args = {font, 0x000000, call.rect, call.flags, call.text, &next};
        OsWindowDrawText(&owner, &args);
    };
    OsWindowRepaint(&owner);
    u32 w, h;
    const u8* p = HostWindowGetPicture(OsWindowLast(), &w, &h);
    Box b = Ink(p, w, h);
    *rest = next ? next : "(null)";
    OsWindowDestroy(&owner);
    return b;
}

TEST(OsWindow, DrawTextBreaksAndAlignsOneLine) {
    TestOwner probe;
    OsWindowCreate(&probe, "Probe", 64, 64, 0);
    u32 font = OsWindowAddFont(&probe, -10, 0, 0);
    u32 advance = 0, height = OsWindowFontHeight(&probe, font);
    EXPECT_EQ(OsWindowTextWidth(&probe, font, "abcd"), 0u);  // not painting
    probe.draw = [&](u8*, u32) { advance = OsWindowTextWidth(&probe, font, "abcd") / 4; };
    OsWindowRepaint(&probe);
    OsWindowDestroy(&probe);
    ASSERT_GT(advance, 0u);
    ASSERT_EQ(height, 10u);
    const i32 a = (i32)advance;

    struct Case {
        const char* name;
        DrawCall call;
        const char* rest;
        i32 drawnChars;  // -1: do not check the width
        i32 left, top;   // -1: do not check
    } cases[] = {
        // Twelve characters fit: "alpha beta gamma" breaks after "alpha beta".
        {"wrap at the last space", {"alpha beta gamma", {0, 0, a * 12, 100}, OS_TEXT_WRAP}, "gamma", 10, 0, 0},
        {"wrap without a space", {"abcdefghijkl", {0, 0, a * 5, 100}, OS_TEXT_WRAP}, "fghijkl", 5, 0, 0},
        {"cut exactly at a space", {"abcde fgh", {0, 0, a * 5, 100}, OS_TEXT_WRAP}, "fgh", 5, 0, 0},
        {"one line up to a line end", {"one\ntwo", {0, 0, 300, 100}, 0}, "two", 3, 0, 0},
        {"spaces and one line end skipped", {"one   \n\ntwo", {0, 0, 300, 100}, 0}, "\ntwo", 3, 0, 0},
        {"narrower than one character", {"xyz", {0, 0, 2, 100}, OS_TEXT_WRAP}, "yz", -1, 0, 0},
        {"right aligned", {"ab", {10, 5, 110, 50}, OS_TEXT_RIGHT}, "", 2, 110 - 2 * a, 5},
        {"centred", {"ab", {10, 5, 110, 50}, OS_TEXT_CENTER}, "", 2, 10 + (100 - 2 * a) / 2, 5},
        {"bottom", {"ab", {10, 5, 110, 50}, OS_TEXT_BOTTOM}, "", 2, 10, 50 - 10},
        {"middle", {"ab", {10, 5, 110, 50}, OS_TEXT_VCENTER}, "", 2, 10, 5 + (45 - 10) / 2},
        {"middle of a low box stays at the top", {"ab", {10, 5, 110, 12}, OS_TEXT_VCENTER}, "", -1, 10, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rest;
        Box b = DrawOne(c.call, -10, &rest);
        EXPECT_EQ(rest, c.rest);
        ASSERT_FALSE(b.Empty());
        // Glyph ink starts in the cell's first column and ends before its blank column.
        if (c.drawnChars >= 0) {
            EXPECT_GT(b.right, b.left + (c.drawnChars - 1) * a);
            EXPECT_LE(b.right, b.left + c.drawnChars * a);
        }
        if (c.left >= 0) {
            EXPECT_GE(b.left, c.left);
            EXPECT_LT(b.left, c.left + a / 2);
        }
        if (c.top >= 0) {
            EXPECT_GE(b.top, c.top);
            EXPECT_LE(b.top, c.top + 3);
        }
    }
}

TEST(OsWindow, UnwrappedTextIsClippedToItsRectangle) {
    std::string rest;
    Box b = DrawOne({"WWWWWWWWWWWWWWWWWWWW", {20, 10, 60, 16}, 0}, -10, &rest);
    EXPECT_GE(b.left, 20);
    EXPECT_LE(b.right, 60);
    EXPECT_GE(b.top, 10);
    EXPECT_LE(b.bottom, 16);
    EXPECT_EQ(rest, "");
}

TEST(OsWindow, DrawingOutsideAPaintDoesNothing) {
    TestOwner owner;
    OsWindowCreate(&owner, "Idle", 64, 64, 0);
    u32 font = OsWindowAddFont(&owner, -12, 1, 0);
    const char* next = nullptr;
    OsWindowTextArgs args = {font, 0, {0, 0, 64, 64}, 0, "text", &next};
    OsWindowDrawText(&owner, &args);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next, "");  // callers that loop on next still end
    OsWindowDestroy(&owner);
}

TEST(OsWindow, FontHeightsAndLayoutClasses) {
    TestOwner owner;
    OsWindowCreate(&owner, "Fonts", 64, 64, 0);
    const i32 heights[] = {-11, -15, -18, 22};
    const u32 classes[] = {1, 2, 3, 3};
    u32 index[4];
    for (int i = 0; i < 4; i++) index[i] = OsWindowAddFont(&owner, heights[i], i & 1, 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(index[i], (u32)i);
        EXPECT_EQ(OsWindowFontHeight(&owner, index[i]), (u32)abs(heights[i]));
    }
    const char* old = getenv("LC_ALL");
    std::string saved = old ? old : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(OsWindowTextLayout(&owner, index[i]), classes[i]);
    setenv("LC_ALL", "C", 1);  // no known language
    EXPECT_EQ(OsWindowTextLayout(&owner, index[0]), 0u);
    if (old) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
    OsWindowDestroy(&owner);
}

TEST(OsWindow, MinimiseRestoreAndCentre) {
    EXPECT_FALSE(OsWindowMinimize(nullptr));
    TestOwner owner;
    OsWindowCreate(&owner, "Helpers", 64, 64, 0);
    HostWindow* w = OsWindowLast();
    EXPECT_TRUE(OsWindowMinimize(w));
    EXPECT_TRUE(HostWindowIsMinimized(w));
    EXPECT_TRUE(OsWindowMinimize(w));  // already minimised
    OsWindowRestore(w);
    EXPECT_FALSE(HostWindowIsMinimized(w));

    // A window larger than the screen is kept at its top-left corner.
    u32 sw, sh;
    HostScreenGetSize(&sw, &sh);
    HostRect big = {300, 300, 300 + (i32)sw + 40, 300 + 100};
    HostWindowSetRect(w, &big);
    OsWindowCenter(w);
    HostRect r;
    HostWindowGetRect(w, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, ((i32)sh - 100) / 2);
    EXPECT_EQ(r.right - r.left, (i32)sw + 40);
    OsWindowDestroy(&owner);
    EXPECT_FALSE(OsWindowMinimize(w));  // no longer a window
}

// A sample of every font for looking at: written to the data root as a BMP file.
TEST(OsWindow, TextSampleCanBeWrittenAsBmp) {
    TestOwner owner;
    OsWindowCreate(&owner, "Sample", 512, 200, 1);
    u32 fonts[] = {OsWindowAddFont(&owner, -15, 0, 0), OsWindowAddFont(&owner, -15, 1, 0),
                   OsWindowAddFont(&owner, -18, 0, 1), OsWindowAddFont(&owner, -22, 1, 0)};
    const char* lines[] = {"The quick brown fox jumps over the lazy dog.", "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
                           "Downloading: 42% of 1024 MB", "ABCDEFGHIJKLM nopqrstuvwxyz"};
    owner.draw = [&](u8*, u32) {
        i32 y = 8;
        for (int i = 0; i < 4; i++) {
            OsWindowTextArgs args = {fonts[i], 0x203080, {8, y, 504, y + 40}, 0, lines[i], nullptr};
            OsWindowDrawText(&owner, &args);
            y += (i32)OsWindowFontHeight(&owner, fonts[i]) + 8;
        }
    };
    OsWindowRepaint(&owner);
    u32 w, h;
    const u8* p = HostWindowGetPicture(OsWindowLast(), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(Ink(p, w, h).Empty());
    std::string path = std::string(TestDataRoot()) + "/text-sample.bmp";
    EXPECT_TRUE(HostBmpWrite(path.c_str(), p, w, h));
    OsWindowDestroy(&owner);
}

}  // namespace
