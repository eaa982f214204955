// Headless windows: per-thread queues, timers, destruction, pictures and BMP files, the
// built-in font, and dialogs driven by user actions.
#include "Host/Window/HostWindow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Host/Window/HostDialog.h"
#include "Host/Window/HostFont.h"
#include "Host/Window/HostSystem.h"
#include "Support/TestEnv.h"
#include "Support/TestProcess.h"

namespace {

std::vector<HostMessage> s_seen;

intptr_t RecordProc(HostWindow* w, u32 message, uintptr_t wParam, intptr_t lParam) {
    s_seen.push_back({w, message, wParam, lParam});
    return HostWindowDefProc(w, message, wParam, lParam);
}

HostWindow* MakeWindow(const char* cls = "TestClass") {
    return HostWindowCreate(cls, "t", WS_VISIBLE, 0, 10, 20, 30, 40, RecordProc, 77);
}

TEST(HostWindow, CreationPaintAndDestructionMessages) {
    s_seen.clear();
    HostWindow* w = MakeWindow();
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].message, (u32)WM_CREATE);
    EXPECT_EQ(s_seen[0].lParam, 77);
    EXPECT_EQ(HostWindowFind("TestClass"), w);

    HostMessage m;
    ASSERT_TRUE(HostWindowGetMessage(&m, 0));  // a new window needs a paint
    EXPECT_EQ(m.message, (u32)WM_PAINT);
    EXPECT_FALSE(HostWindowGetMessage(&m, 0));

    HostWindowPost(w, WM_USER, 1, 2);
    HostWindowPost(w, WM_USER + 1, 3, 4);
    EXPECT_TRUE(HostWindowDestroy(w));
    EXPECT_EQ(s_seen.back().message, (u32)WM_DESTROY);
    EXPECT_FALSE(HostWindowIsWindow(w));
    EXPECT_EQ(HostWindowFind("TestClass"), nullptr);
    EXPECT_FALSE(HostWindowGetMessage(&m, 0));  // its queued messages went with it
    EXPECT_FALSE(HostWindowGetMessage(&m, 1));  // no window left: no waiting
    EXPECT_FALSE(HostWindowDestroy(w));
}

// Without a display a window learns its client size from a size message when it is first
// shown and when its size changes while shown; a move, a hidden window and a second show
// bring none.
TEST(HostWindow, ShownWindowsLearnTheirSize) {
    HostWindow* w = HostWindowCreate("SizeClass", "t", 0, 0, 10, 20, 300, 200, RecordProc, 0);
    HostMessage m;
    auto sizes = [&] {
        std::vector<intptr_t> got;
        while (HostWindowGetMessage(&m, 0))
            if (m.message == WM_SIZE) got.push_back(m.lParam);
        return got;
    };
    auto packed = [](int width, int height) { return (intptr_t)(height << 16 | width); };
    HostRect r = {10, 20, 410, 320};
    HostWindowSetRect(w, &r);  // hidden: nothing yet
    EXPECT_EQ(std::vector<intptr_t>{}, sizes());
    HostWindowShow(w, 1);
    EXPECT_EQ(std::vector<intptr_t>{packed(400, 300)}, sizes());
    HostWindowShow(w, 1);
    r = {50, 60, 450, 360};  // moved, same size
    HostWindowSetRect(w, &r);
    EXPECT_EQ(std::vector<intptr_t>{}, sizes());
    r = {50, 60, 1074, 828};
    HostWindowSetRect(w, &r);
    EXPECT_EQ(std::vector<intptr_t>{packed(1024, 768)}, sizes());
    HostWindowShow(w, 0);
    r = {0, 0, 640, 480};
    HostWindowSetRect(w, &r);
    EXPECT_EQ(std::vector<intptr_t>{}, sizes());
    HostWindowShow(w, 1);
    EXPECT_EQ(std::vector<intptr_t>{packed(640, 480)}, sizes());
    HostWindowDestroy(w);
}

TEST(HostWindow, CloseCommandDestroysThroughTheDefaultProcedure) {
    HostWindow* w = MakeWindow();
    HostMessage m;
    while (HostWindowGetMessage(&m, 0)) HostWindowDispatch(&m);
    s_seen.clear();
    HostWindowPost(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(HostWindowGetMessage(&m, 0));
    HostWindowDispatch(&m);
    ASSERT_EQ(s_seen.size(), 3u);
    EXPECT_EQ(s_seen[1].message, (u32)WM_CLOSE);
    EXPECT_EQ(s_seen[2].message, (u32)WM_DESTROY);
    EXPECT_FALSE(HostWindowIsWindow(w));
    EXPECT_FALSE(HostWindowPost(w, WM_USER, 0, 0));
}

TEST(HostWindow, AltChordsBecomeSystemCommands) {
    HostWindow* w = MakeWindow();
    HostMessage m;
    while (HostWindowGetMessage(&m, 0)) HostWindowDispatch(&m);
    // Alt+Enter: the key-menu command with the character; system keys themselves, nothing (the
    // window manager closes on Alt+F4).
    const struct {
        u32 message;
        uintptr_t wParam;
        intptr_t lParam;
        u32 command;  // 0: none
        intptr_t commandParam;
    } cases[] = {
        {WM_SYSCHAR, 13, 0x201C0001, SC_KEYMENU, 13},
        {WM_SYSCHAR, 'x', 0x202D0001, SC_KEYMENU, 'x'},
        {WM_SYSKEYDOWN, 0x79, 0x00440001, 0, 0},
        {WM_SYSKEYDOWN, 0x73, 0x203E0001, 0, 0},
    };
    for (const auto& c : cases) {
        s_seen.clear();
        HostWindowSend(w, c.message, c.wParam, c.lParam);
        ASSERT_EQ(s_seen.size(), c.command ? 2u : 1u) << c.message;
        if (c.command) {
            EXPECT_EQ(s_seen[1].message, (u32)WM_SYSCOMMAND);
            EXPECT_EQ(s_seen[1].wParam, c.command);
            EXPECT_EQ(s_seen[1].lParam, c.commandParam);
        }
    }
    HostWindowDestroy(w);
}

TEST(HostWindow, EachThreadReadsOnlyItsOwnWindows) {
    HostWindow* mine = MakeWindow();
    HostMessage m;
    while (HostWindowGetMessage(&m, 0)) {
    }
    std::atomic<HostWindow*> theirs{nullptr};
    std::atomic<bool> posted{false}, done{false};
    std::atomic<u32> got{0};
    std::thread other([&] {
        HostWindow* w = MakeWindow("Other");
        HostMessage om;
        while (HostWindowGetMessage(&om, 0)) {
        }
        theirs = w;
        while (!posted) usleep(1000);
        // Waits for its own message; the one for the first thread's window stays.
        if (HostWindowGetMessage(&om, 1) && om.window == w) got = (u32)om.wParam;
        HostWindowDestroy(w);
        done = true;
    });
    while (!theirs) usleep(1000);
    HostWindowPost(mine, WM_USER, 1, 0);
    HostWindowPost(theirs, WM_USER, 2, 0);
    posted = true;
    other.join();
    EXPECT_EQ(got, 2u);
    ASSERT_TRUE(HostWindowGetMessage(&m, 0));
    EXPECT_EQ(m.window, mine);
    EXPECT_EQ(m.wParam, 1u);
    HostWindowDestroy(mine);
}

TEST(HostWindow, TimersRepeatUntilKilledAndWakeAWaitingThread) {
    HostWindow* w = MakeWindow();
    HostMessage m;
    while (HostWindowGetMessage(&m, 0)) {
    }
    EXPECT_TRUE(HostWindowSetTimer(w, 5, 60000));
    EXPECT_FALSE(HostWindowGetMessage(&m, 0));  // not due yet
    EXPECT_TRUE(HostWindowSetTimer(w, 5, 15));   // the same id: the period is replaced
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(HostWindowGetMessage(&m, 1));
        EXPECT_EQ(m.message, (u32)WM_TIMER);
        EXPECT_EQ(m.wParam, 5u);
    }
    EXPECT_TRUE(HostWindowKillTimer(w, 5));
    EXPECT_FALSE(HostWindowKillTimer(w, 5));
    // A timer of three periods: the killed one, were it still running, would come first.
    EXPECT_TRUE(HostWindowSetTimer(w, 6, 45));
    ASSERT_TRUE(HostWindowGetMessage(&m, 1));
    EXPECT_EQ(m.message, (u32)WM_TIMER);
    EXPECT_EQ(m.wParam, 6u);
    EXPECT_TRUE(HostWindowKillTimer(w, 6));
    EXPECT_FALSE(HostWindowGetMessage(&m, 0));
    HostWindowDestroy(w);
}

TEST(HostWindow, BmpFileHoldsThePictureBottomUpWithPaddedRows) {
    // 3 x 2 pixels: rows of 9 bytes are padded to 12 in the file.
    const u8 pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    std::string path = std::string(TestDataRoot()) + "/small.bmp";
    ASSERT_TRUE(HostBmpWrite(path.c_str(), pixels, 3, 2));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    u8 file[128];
    size_t n = fread(file, 1, sizeof file, f);
    fclose(f);
    ASSERT_EQ(n, 54u + 24u);
    auto u32At = [&](int o) { return (u32)(file[o] | file[o + 1] << 8 | file[o + 2] << 16 | (u32)file[o + 3] << 24); };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32At(2), 78u);   // file size
    EXPECT_EQ(u32At(10), 54u);  // pixel data offset
    EXPECT_EQ(u32At(18), 3u);
    EXPECT_EQ(u32At(22), 2u);
    EXPECT_EQ(file[28], 24);
    const u8 rows[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    EXPECT_EQ(memcmp(file + 54, rows, sizeof rows), 0);
    EXPECT_FALSE(HostBmpWrite(path.c_str(), pixels, 0, 2));
}

TEST(HostWindow, PresentedPictureIsKeptPerWindow) {
    HostWindow* w = MakeWindow();
    u32 pw = 9, ph = 9;
    EXPECT_EQ(HostWindowGetPicture(w, &pw, &ph), nullptr);
    EXPECT_EQ(pw, 0u);
    std::vector<u8> picture(30 * 40 * 3, 0x5A);
    HostWindowPresent(w, picture.data(), 30, 40);
    picture.assign(picture.size(), 0);  // the window holds its own copy
    std::vector<u8> copy(30 * 40 * 3);
    ASSERT_TRUE(HostWindowCopyPicture(w, copy.data(), (u32)copy.size(), &pw, &ph));
    EXPECT_EQ(pw, 30u);
    EXPECT_EQ(ph, 40u);
    EXPECT_EQ(copy, std::vector<u8>(30 * 40 * 3, 0x5A));
    EXPECT_FALSE(HostWindowCopyPicture(w, copy.data(), 10, &pw, &ph));
    HostWindowDestroy(w);
}

TEST(HostWindow, MessageBoxesAreRecordedAndAnswered) {
    HostMessageBoxReset();
    EXPECT_EQ(HostMessageBox(nullptr, "first", "Cap", 0), 1u);
    for (int i = 0; i < 20; i++) HostMessageBox(nullptr, ("box " + std::to_string(i)).c_str(), "Cap", 0);
    EXPECT_EQ(HostMessageBoxCount(), 21u);
    char text[64], caption[64];
    EXPECT_FALSE(HostMessageBoxGet(0, text, sizeof text, caption, sizeof caption));  // no longer kept
    ASSERT_TRUE(HostMessageBoxGet(20, text, sizeof text, caption, sizeof caption));
    EXPECT_STREQ(text, "box 19");
    EXPECT_STREQ(caption, "Cap");
    HostMessageBoxReset();
}

// Nobody can see an unattended program's message box: its message goes to standard error
// (and to nobody while a user or a test drives the windows).
TEST(HostWindow, UnattendedMessageBoxesReachStandardError) {
    testing::internal::CaptureStderr();
    HostMessageBox(nullptr, "seen by a test", "Cap", 0);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    HostWindowSetUnattended(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(1u, HostMessageBox(nullptr, "Administrator rights are needed.", "Duskmere", 0));
    HostMessageBox(nullptr, "no caption", nullptr, 0);
    std::string said = testing::internal::GetCapturedStderr();
    HostWindowSetUnattended(0);
    EXPECT_EQ("Duskmere: Administrator rights are needed.\nno caption\n", said);
    HostMessageBoxReset();
}

// ---- the font ----

// Custom cursors: a hotspot off the picture is refused; destroying a cursor leaves neither
// the current cursor nor a window's cursor pointing at it; a clip is kept until freed.
TEST(HostCursor, CreateSetDestroyAndClip) {
    std::vector<u32> colour(HOST_CURSOR_SIDE * HOST_CURSOR_SIDE, 0xFF102030);
    std::vector<u8> mask(HOST_CURSOR_MASK_BYTES, 0x0F);
    const i32 bad[][2] = {{-1, 0}, {0, -1}, {32, 0}, {0, 32}};
    for (const auto& h : bad) EXPECT_EQ(HostCursorCreate(colour.data(), mask.data(), h[0], h[1]), nullptr);
    HostCursor* c = HostCursorCreate(colour.data(), mask.data(), 31, 0);
    ASSERT_NE(c, nullptr);
    const u32* gotColour;
    const u8* gotMask;
    i32 hx, hy;
    HostCursorGetImage(c, &gotColour, &gotMask, &hx, &hy);
    EXPECT_EQ(0, memcmp(gotColour, colour.data(), colour.size() * 4));
    EXPECT_EQ(0, memcmp(gotMask, mask.data(), mask.size()));
    EXPECT_EQ(hx, 31);
    EXPECT_EQ(hy, 0);
    HostWindow* a = HostWindowCreate("CursorTest", "a", 0, 0, 0, 0, 10, 10, nullptr, 0);
    HostWindow* b = HostWindowCreate("CursorTest", "b", 0, 0, 0, 0, 10, 10, nullptr, 0);
    HostWindowSetCursor(a, c);
    HostWindowSetCursor(b, c);
    EXPECT_EQ(HostCursorSet(c), nullptr);
    EXPECT_EQ(HostCursorGetCurrent(), c);
    HostCursorDestroy(c);
    EXPECT_EQ(HostCursorGetCurrent(), nullptr);
    EXPECT_EQ(HostWindowGetCursor(a), nullptr);
    EXPECT_EQ(HostWindowGetCursor(b), nullptr);

    HostRect r{1, 2, 3, 4}, got{};
    EXPECT_EQ(HostCursorGetClip(&got), 0u);
    HostCursorClip(&r);
    ASSERT_EQ(HostCursorGetClip(&got), 1u);
    EXPECT_EQ(got.left, 1);
    EXPECT_EQ(got.bottom, 4);
    HostCursorClip(nullptr);
    EXPECT_EQ(HostCursorGetClip(&got), 0u);

    // A style replaces the style words only.
    HostWindowShow(a, 1);
    HostWindowSetStyle(a, WS_POPUP);
    EXPECT_EQ(HostWindowGetStyle(a), (u32)WS_POPUP);
    EXPECT_TRUE(HostWindowIsVisible(a));
    HostWindowDestroy(a);
    HostWindowDestroy(b);
}

// The quit request comes after the messages already posted, once, to the thread that asked.
TEST(HostWindow, QuitComesAfterPostedMessagesOnItsThread) {
    HostWindow* w = HostWindowCreate("QuitTest", "q", 0, 0, 0, 0, 10, 10, nullptr, 0);
    HostMessage m;
    while (HostWindowGetMessage(&m, 0)) {
    }
    HostWindowPost(w, WM_USER, 1, 2);
    HostWindowPostQuit(3);
    std::thread other([] {
        HostMessage n;
        EXPECT_EQ(HostWindowGetMessage(&n, 0), 0u);
    });
    other.join();
    ASSERT_EQ(HostWindowGetMessage(&m, 0), 1u);
    EXPECT_EQ(m.message, (u32)WM_USER);
    EXPECT_EQ(HostWindowPeekMessage(), 1u);
    ASSERT_EQ(HostWindowGetMessage(&m, 0), 1u);
    EXPECT_EQ(m.message, (u32)WM_QUIT);
    EXPECT_EQ(m.window, nullptr);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(HostWindowGetMessage(&m, 0), 0u);
    HostWindowDestroy(w);
}

// Sticky keys keep what was set; the priority class is remembered even when the system
// refuses it (raising it needs privileges).
TEST(HostSystem, StickyKeysAndPriority) {
    EXPECT_EQ(HostStickyKeysGet(), (u32)HOST_SKF_DEFAULT);
    HostStickyKeysSet(HOST_SKF_AVAILABLE);
    EXPECT_EQ(HostStickyKeysGet(), (u32)HOST_SKF_AVAILABLE);
    HostStickyKeysSet(HOST_SKF_DEFAULT);
    HostProcessSetPriority(HOST_PRIORITY_HIGH);
    EXPECT_EQ(HostProcessGetPriority(), (i32)HOST_PRIORITY_HIGH);
    HostProcessSetPriority(HOST_PRIORITY_NORMAL);
    EXPECT_EQ(HostProcessGetPriority(), (i32)HOST_PRIORITY_NORMAL);
}

// The process's priority classes are steps from the nice value the program was started with,
// as the threads' are: normal and the higher classes stay at it, never above the user's choice
// (also where the system would allow it, as root); below normal is lower. Run in a child
// started at nice 10 (or at the test's own, when that is lower still).
TEST(HostSystemChild, ProcessClassesAreStepsFromTheStartsNice) {
    if (!TestIsChild()) GTEST_SKIP();
    const int start = getpriority(PRIO_PROCESS, 0);
    ASSERT_GE(start, 10);
    const struct {
        i32 priorityClass;
        int nice;
    } cases[] = {{HOST_PRIORITY_HIGH, start},
                 {HOST_PRIORITY_ABOVE_NORMAL, start},
                 {HOST_PRIORITY_NORMAL, start},
                 {HOST_PRIORITY_BELOW_NORMAL, start + 5 < 19 ? start + 5 : 19}};
    for (const auto& c : cases) {
        HostProcessSetPriority(c.priorityClass);
        EXPECT_EQ(c.nice, getpriority(PRIO_PROCESS, 0)) << "class " << c.priorityClass;
        EXPECT_EQ(c.priorityClass, HostProcessGetPriority());
    }
}

TEST(HostSystem, ProcessClassesAreStepsFromTheStartsNice) {
    const int status = TestRunSelf({"--gtest_filter=HostSystemChild.ProcessClassesAreStepsFromTheStartsNice"},
                                   {"DM_CHILD=1", std::string("TMPDIR=") + TestDataRoot()}, "-", [] {
                                       if (getpriority(PRIO_PROCESS, 0) < 10) setpriority(PRIO_PROCESS, 0, 10);
                                   });
    EXPECT_EQ(0, status);
}

TEST(HostFont, EveryGlyphStaysInsideItsCell) {
    for (int c = 32; c < 127; c++) {
        const u8* g = HostFontGlyph((u8)c);
        ASSERT_NE(g, nullptr) << c;
        bool ink = false;
        for (int r = 0; r < 9; r++) {
            EXPECT_LT(g[r], 0x20) << "glyph " << (char)c << " row " << r;
            ink = ink || g[r];
        }
        EXPECT_EQ(ink, c != ' ') << "glyph " << (char)c;
    }
    EXPECT_EQ(HostFontGlyph(0x80), nullptr);
    EXPECT_EQ(HostFontGlyph('\t'), nullptr);
}

// Draws text on a white surface and answers the ink's bounding box {left, top, right, bottom}.
std::vector<int> DrawnBox(const HostFont& f, const char* text, HostSurface* clip = nullptr) {
    const u32 w = 200, h = 60;
    std::vector<u8> px(w * h * 3, 0xFF);
    HostSurface s = {px.data(), w, h, w * 3, 0, 0, (i32)w, (i32)h};
    if (clip) {
        s.clipLeft = clip->clipLeft;
        s.clipTop = clip->clipTop;
        s.clipRight = clip->clipRight;
        s.clipBottom = clip->clipBottom;
    }
    HostFontDrawText(&s, &f, 10, 5, 0x000000, text, (u32)strlen(text));
    std::vector<int> box = {1 << 30, 1 << 30, -1, -1};
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            if (px[(y * w + x) * 3] != 0xFF) {
                box[0] = std::min(box[0], (int)x);
                box[1] = std::min(box[1], (int)y);
                box[2] = std::max(box[2], (int)x + 1);
                box[3] = std::max(box[3], (int)y + 1);
            }
    return box;
}

TEST(HostFont, SizesStylesAndClipping) {
    struct Case {
        i32 height;
        u32 weight, underline;
        u32 pixels, advance;
    } cases[] = {
        {-10, 400, 0, 10, 6}, {-15, 400, 0, 15, 9}, {15, 700, 0, 15, 10}, {-22, 400, 1, 22, 13}, {0, 400, 0, 13, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        HostFont f = HostFontMake(c.height, c.weight, c.underline);
        EXPECT_EQ(f.height, c.pixels);
        EXPECT_EQ(HostFontAdvance(&f), c.advance);
        EXPECT_EQ(HostFontTextWidth(&f, "abc", 3), 3 * c.advance);
        // "Hg": the H starts at the cell's left, the g's descender reaches below the baseline.
        std::vector<int> b = DrawnBox(f, "Hg");
        EXPECT_EQ(b[0], 10);
        EXPECT_GT(b[1], 5);  // the blank row above the glyphs
        EXPECT_LE(b[2], 10 + 2 * (int)c.advance);
        EXPECT_LE(b[3], 5 + (int)c.pixels);
        EXPECT_GT(b[3], 5 + (int)c.pixels * 8 / 10);
        if (c.underline) {
            EXPECT_EQ(b[2], 10 + 2 * (int)c.advance);
        }
    }
    // Nothing is drawn outside the clip rectangle.
    HostFont f = HostFontMake(-15, 700, 1);
    HostSurface clip = {};
    clip.clipLeft = 15;
    clip.clipTop = 8;
    clip.clipRight = 30;
    clip.clipBottom = 14;
    std::vector<int> b = DrawnBox(f, "WWWWWW", &clip);
    EXPECT_GE(b[0], 15);
    EXPECT_GE(b[1], 8);
    EXPECT_LE(b[2], 30);
    EXPECT_LE(b[3], 14);
    // A character without a glyph is a visible box; a blank draws nothing.
    EXPECT_GE(DrawnBox(f, "\xE9")[2], 0);
    EXPECT_EQ(DrawnBox(HostFontMake(-15, 400, 0), "   ")[2], -1);
}

// The typographic punctuation of Windows-1252 (the installer's texts write "System\x92s") is
// drawn with glyphs shaped like their plain counterparts, never as the missing-glyph box.
TEST(HostFont, TypographicPunctuationLooksLikeItsPlainCounterpart) {
    const HostFont f = HostFontMake(-20, 400, 0);
    const std::vector<int> box = DrawnBox(f, "\x80");
    const struct {
        char c;
        const char* plain;
    } cases[] = {
        {'\x91', "'"}, {'\x92', "'"}, {'\x93', "\""}, {'\x94', "\""}, {'\x95', "o"}, {'\x96', "-"}, {'\x97', "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((int)(u8)c.c);
        const u8* g = HostFontGlyph((u8)c.c);
        ASSERT_NE(g, nullptr);
        for (int r = 0; r < 9; r++) EXPECT_LT(g[r], 0x20) << "row " << r;
        const char text[2] = {c.c, 0};
        std::vector<int> drawn = DrawnBox(f, text), plain = DrawnBox(f, c.plain);
        EXPECT_NE(drawn, box);
        EXPECT_GE(drawn[2], 0);  // some ink
        // The same rows as the plain character: quotes high up, dashes at the middle.
        EXPECT_GE(drawn[1], plain[1]);
        EXPECT_LE(drawn[3], plain[3]);
    }
    // Within a word the quote sits above the letters' middle, as the apostrophe does.
    EXPECT_EQ(DrawnBox(f, "System\x92s"), DrawnBox(f, "System's"));
}

// ---- dialogs ----

std::vector<u32> s_commands;
const u32 kDrainMessage = WM_USER + 1;
std::atomic<u32> s_drained{0};

intptr_t CommandProc(HostWindow* d, u32 message, uintptr_t wParam, intptr_t lParam) {
    if (message == kDrainMessage) {
        s_drained++;
        return 1;
    }
    if (message == WM_COMMAND) {
        s_commands.push_back((u32)wParam);
        if (wParam == IDCANCEL) HostDialogEnd(d, 42);
        return 1;
    }
    return 0;
}

TEST(HostDialog, UserActionsReachOnlyUsableControls) {
    const u32 child = WS_CHILD | WS_VISIBLE;
    const HostDialogItem items[] = {
        {10, HOST_CONTROL_BUTTON, 0, 0, 40, 14, child | BS_PUSHBUTTON},
        {11, HOST_CONTROL_BUTTON, 0, 20, 40, 14, child | BS_AUTOCHECKBOX},
        {12, HOST_CONTROL_EDIT, 0, 40, 100, 30, child | ES_MULTILINE | ES_WANTRETURN},
        {13, HOST_CONTROL_EDIT, 0, 80, 100, 30, child | ES_READONLY},
        {14, HOST_CONTROL_STATIC, 0, 120, 100, 10, child},
    };
    HostDialogTemplate t = {0, WS_POPUP | WS_VISIBLE | DS_CENTER, 0, 0, 200, 150, "T", 8, "MS Shell Dlg", 5, items};
    s_commands.clear();
    std::atomic<intptr_t> code{-2};
    std::thread run([&] { code = HostDialogRun(&t, nullptr, CommandProc, 0); });
    HostWindow* d = nullptr;
    // The window can be found before the dialog has taken it (its creation message): until
    // then its controls are unknown and changes to them do nothing.
    while (!(d = HostDialogFind()) || !HostDialogIsItemVisible(d, 10)) usleep(1000);
    // Waits until the dialog thread has handled every action posted so far.
    auto settle = [d] {
        u32 before = s_drained.load();
        ASSERT_TRUE(HostWindowPost(d, kDrainMessage, 0, 0));
        for (int i = 0; i < 10000 && s_drained.load() == before; i++) usleep(1000);
        ASSERT_NE(s_drained.load(), before);
    };

    HostDialogShowItem(d, 10, 0);
    HostDialogClick(d, 10);  // hidden
    settle();  // the click is judged when the dialog thread handles it
    HostDialogShowItem(d, 10, 1);
    HostDialogEnableItem(d, 10, 0);
    HostDialogClick(d, 10);  // disabled
    HostDialogClick(d, 14);  // not a button
    settle();
    EXPECT_TRUE(s_commands.empty());
    HostDialogEnableItem(d, 10, 1);
    HostDialogClick(d, 10);
    HostDialogClick(d, 11);
    settle();
    EXPECT_EQ(s_commands, (std::vector<u32>{10, 11}));
    EXPECT_TRUE(HostDialogIsItemChecked(d, 11));

    HostDialogSetItemLimit(d, 12, 5);
    HostDialogType(d, 12, "ab\rcdef");  // Return makes a line end of two characters
    HostDialogType(d, 13, "xyz");       // read-only
    settle();
    char text[32];
    HostDialogGetItemText(d, 12, text, sizeof text);
    EXPECT_STREQ(text, "ab\r\nc");
    HostDialogGetItemText(d, 13, text, sizeof text);
    EXPECT_STREQ(text, "");

    // The close command becomes WM_CLOSE and then the Cancel command.
    HostDialogClose(d);
    run.join();
    EXPECT_EQ(code, 42);
    EXPECT_EQ(s_commands.back(), (u32)IDCANCEL);
    EXPECT_FALSE(HostWindowIsWindow(d));
    EXPECT_FALSE(HostDialogShowItem(d, 10, 1));  // a dead dialog has no controls
}

// The mouse clicks a button when its button goes up over the control it went down on; a
// press on an edit field focuses it and typed characters go there.
TEST(HostDialog, MouseAndKeysReachTheControls) {
    const u32 child = WS_CHILD | WS_VISIBLE;
    const HostDialogItem items[] = {
        {10, HOST_CONTROL_BUTTON, 0, 0, 40, 14, child | BS_PUSHBUTTON},     // 0..60 x 0..22
        {11, HOST_CONTROL_BUTTON, 0, 20, 40, 14, child | BS_AUTOCHECKBOX},  // y 32..55
        {12, HOST_CONTROL_EDIT, 0, 40, 100, 30, child},                     // y 65..113
    };
    HostDialogTemplate t = {0, WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, "M", 8, "MS Shell Dlg", 3, items};
    s_commands.clear();
    std::atomic<intptr_t> code{-2};
    std::thread run([&] { code = HostDialogRun(&t, nullptr, CommandProc, 0); });
    HostWindow* d = nullptr;
    while (!(d = HostDialogFind())) usleep(1000);
    auto settle = [d] {
        u32 before = s_drained.load();
        ASSERT_TRUE(HostWindowPost(d, kDrainMessage, 0, 0));
        for (int i = 0; i < 10000 && s_drained.load() == before; i++) usleep(1000);
        ASSERT_NE(s_drained.load(), before);
    };
    auto at = [](i32 x, i32 y) { return (intptr_t)((u32)y << 16 | (u32)x); };
    auto click = [&](intptr_t down, intptr_t up) {
        HostWindowPost(d, WM_LBUTTONDOWN, 1, down);
        HostWindowPost(d, WM_LBUTTONUP, 0, up);
    };

    click(at(5, 5), at(5, 40));     // down on one button, up on another
    click(at(100, 5), at(5, 5));    // down on nothing
    click(at(5, 120), at(5, 120));  // an edit field is no button
    HostDialogEnableItem(d, 10, 0);
    click(at(5, 5), at(5, 5));  // disabled
    settle();
    EXPECT_TRUE(s_commands.empty());
    HostDialogEnableItem(d, 10, 1);
    click(at(5, 5), at(59, 21));
    click(at(5, 40), at(5, 40));
    settle();
    EXPECT_EQ(s_commands, (std::vector<u32>{10, 11}));
    EXPECT_TRUE(HostDialogIsItemChecked(d, 11));

    EXPECT_EQ(HostDialogGetFocus(d), 0u);
    HostWindowPost(d, WM_CHAR, 'x', 0);  // nothing focused
    click(at(5, 80), at(5, 80));
    for (uintptr_t ch : {(uintptr_t)'h', (uintptr_t)1, (uintptr_t)'i', (uintptr_t)0x263A})
        HostWindowPost(d, WM_CHAR, ch, 0);
    settle();
    EXPECT_EQ(HostDialogGetFocus(d), 12u);
    char text[32];
    HostDialogGetItemText(d, 12, text, sizeof text);
    EXPECT_STREQ(text, "hi");

    HostDialogEnd(d, 5);
    HostWindowPost(d, kDrainMessage, 0, 0);
    run.join();
    EXPECT_EQ(code, 5);
}

}  // namespace

namespace {

std::string ListFolder() { return std::string(TestDataRoot()) + "/Windows"; }

}  // namespace

// Top-level windows are found by class prefix and title across processes of the data root:
// this process's own as they come and go, another process's while it holds its list, and
// not the list an ended process left behind, which is removed.
TEST(HostWindow, TopLevelWindowsAreFoundAcrossProcesses) {
    unsigned long x11 = 7;
    u32 pid = 7;
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Find Me", 255, &x11, &pid));
    HostWindow* w = HostWindowCreate("Quillfen_Test_Class", "Find Me", 0, 0, 0, 0, 10, 10, nullptr, 0);
    HostWindow* child = HostWindowCreate("Quillfen_Child", "Child", WS_CHILD, 0, 0, 0, 10, 10, nullptr, 0);
    HostWindow* other = HostWindowCreate("Other_Class", "Other", 0, 0, 0, 0, 10, 10, nullptr, 0);
    EXPECT_EQ(1u, HostWindowFindAny("Quillfen", "Find Me", 255, &x11, &pid));
    EXPECT_EQ(0u, x11) << "no display";
    EXPECT_EQ((u32)getpid(), pid);
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Find", 255, nullptr, nullptr)) << "the whole title";
    EXPECT_EQ(1u, HostWindowFindAny("Quillfen", "Find", 4, nullptr, nullptr)) << "over the bytes compared";
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Child", 255, nullptr, nullptr)) << "child windows are not listed";
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Other", 255, nullptr, nullptr)) << "another class";
    HostWindowSetTitle(w, "Renamed");
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Find Me", 255, nullptr, nullptr));
    EXPECT_EQ(1u, HostWindowFindAny("Quillfen", "Renamed", 255, nullptr, nullptr));
    HostWindowDestroy(w);
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Renamed", 255, nullptr, nullptr));
    HostWindowDestroy(child);
    HostWindowDestroy(other);
    EXPECT_EQ(-1, access((ListFolder() + "/" + std::to_string(getpid())).c_str(), F_OK))
        << "a process without windows lists nothing";

    // Lists of other processes: one held by its (live) process, one left by a process that ended.
    std::string records(
        "Quillfen_Dx_Window_Class\0Game\0"
        "4242\0",
        35);
    std::string live = ListFolder() + "/999998", dead = ListFolder() + "/999999";
    for (const std::string& path : {live, dead}) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(records.data(), 1, records.size(), f);
        fclose(f);
    }
    int held = open(live.c_str(), O_RDONLY);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    EXPECT_EQ(1u, HostWindowFindAny("Quillfen", "Game", 255, &x11, &pid));
    EXPECT_EQ(4242u, x11);
    EXPECT_EQ(999998u, pid);
    close(held);
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Game", 255, nullptr, nullptr));
    EXPECT_EQ(-1, access(live.c_str(), F_OK));
    EXPECT_EQ(-1, access(dead.c_str(), F_OK));
    HostWindowBringToFront(4242);  // without a display: nothing to do, and nothing fails
}
