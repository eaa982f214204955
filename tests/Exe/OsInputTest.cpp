// The game window's message queue: key codes from scan codes, the keys that make no record,
// characters, frames of the queue, mouse capture while buttons are held, relative mode,
// key state, key labels and the window's quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exe/OsInput.h"
#include "Host/Window/HostWindow.h"
#include "Support/TestAssert.h"

// A broken invariant reported from OsInput.
#define EXPECT_OSINPUT_ASSERT(stmt)                       \
    do {                                                  \
        EdAssertCatcher catcher_;                         \
        bool thrown_ = false;                             \
        try {                                             \
            stmt;                                         \
        } catch (const EdAssertion& a_) {                 \
            thrown_ = true;                               \
            EXPECT_EQ(std::string("OsInput"), a_.file);   \
        }                                                 \
        EXPECT_TRUE(thrown_) << #stmt;                    \
    } while (0)

namespace {

intptr_t GameWindowProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    return OsInputQueueMessage(window, message, (u32)wParam, (u32)lParam);
}

u32 KeyLParam(u32 scan, bool extended = false, bool repeat = false) {
    return 1u | (scan << 16) | (extended ? 0x01000000u : 0) | (repeat ? 0x40000000u : 0);
}

std::vector<OsInputRecord> ReadAll() {
    std::vector<OsInputRecord> out;
    OsInputRecord r;
    while (OsInputNext(&r)) out.push_back(r);
    return out;
}

class OsInput : public ::testing::Test {
protected:
    void SetUp() override { OsInputReset(); }
    void TearDown() override {
        if (window && HostWindowIsWindow(window)) HostWindowDestroy(window);
        OsInputReset();
    }
    void MakeWindow() {
        window = HostWindowCreate("GameWindow", "Game", WS_POPUP, 0, 100, 50, 640, 480, GameWindowProc, 0);
        ASSERT_NE(nullptr, window);
        OsInputReset();  // drop what creation queued
    }
    HostWindow* window = nullptr;
};

}  // namespace

TEST_F(OsInput, KeyCodesComeFromTheScanCodeInTheUsLayout) {
    struct Case {
        const char* name;
        u32 wParam, scan;
        bool extended;
        u32 code;
    };
    const Case cases[] = {
        {"German Z on the US Y key", 'Z', 0x15, false, 89},
        {"digit 1", '1', 0x02, false, 49},
        {"F1", 0x70, 0x3B, false, 32},
        {"F12", 0x7B, 0x58, false, 43},
        {"Right arrow", 0x27, 0x4D, true, 30},
        {"numeric pad 6", 0x66, 0x4D, false, 101},
        {"numeric pad Enter", 0x0D, 0x1C, true, 105},
        {"Enter", 0x0D, 0x1C, false, 20},
        {"right Alt", 0x12, 0x38, true, 114},
        {"right Shift", 0x10, 0x36, false, 2},
        {"numeric pad /", 0x6F, 0x35, true, 93},
        {"Print Screen", 0x2C, 0x37, true, 16},
        {"Scroll Lock has no code", 0x91, 0x46, false, 116},
        {"no scan code: the virtual key", 'Q', 0, false, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OsInputQueueMessage(nullptr, WM_KEYDOWN, c.wParam, KeyLParam(c.scan, c.extended, true));
        auto r = ReadAll();
        ASSERT_EQ(1u, r.size());
        EXPECT_EQ((u32)OS_INPUT_KEY_DOWN, r[0].kind);
        EXPECT_EQ(c.code, r[0].a);
        EXPECT_EQ(0x4000u, r[0].b);
    }
}

// Key-down messages taken by the pump are followed by the character they type on the
// current layout (the key state decides the case), ahead of any later message.
TEST_F(OsInput, PumpedKeyDownsTypeTheirCharacters) {
    MakeWindow();
    struct Key {
        u32 message, vk, scan;
    };
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::vector<std::pair<u32, u32>> records;  // kind, a
    };
    const u32 D = OS_INPUT_KEY_DOWN, U = OS_INPUT_KEY_UP, C = OS_INPUT_CHAR;
    const Case cases[] = {
        {"a then its release", {{WM_KEYDOWN, 'A', 0x1E}, {WM_KEYUP, 'A', 0x1E}}, {{D, 65}, {C, 'a'}, {U, 65}}},
        {"German Z on the US Y key", {{WM_KEYDOWN, 'Z', 0x15}}, {{D, 89}, {C, 'z'}}},
        {"Shift and 1", {{WM_KEYDOWN, 0x10, 0x2A}, {WM_KEYDOWN, '1', 0x02}, {WM_KEYUP, 0x10, 0x2A}},
         {{D, 2}, {D, 49}, {C, '!'}, {U, 2}}},
        {"Shift and the quote key", {{WM_KEYDOWN, 0x10, 0x2A}, {WM_KEYDOWN, 0xDE, 0x28}, {WM_KEYUP, 0x10, 0x2A}},
         {{D, 2}, {D, 3}, {C, '"'}, {U, 2}}},
        {"Caps Lock and Shift cancel out",
         {{WM_KEYDOWN, 0x14, 0x3A}, {WM_KEYUP, 0x14, 0x3A}, {WM_KEYDOWN, 'Q', 0x10}, {WM_KEYDOWN, 0x10, 0x2A},
          {WM_KEYDOWN, 'Q', 0x10}, {WM_KEYUP, 0x10, 0x2A}, {WM_KEYDOWN, 0x14, 0x3A}, {WM_KEYUP, 0x14, 0x3A}},
         {{D, 5}, {U, 5}, {D, 81}, {C, 'Q'}, {D, 2}, {D, 81}, {C, 'q'}, {U, 2}, {D, 5}, {U, 5}}},
        {"control characters make no record",
         {{WM_KEYDOWN, 0x0D, 0x1C}, {WM_KEYDOWN, 0x11, 0x1D}, {WM_KEYDOWN, 'C', 0x2E}, {WM_KEYUP, 0x11, 0x1D}},
         {{D, 20}, {D, 1}, {D, 67}, {U, 1}}},
        {"Alt chords type nothing", {{WM_SYSKEYDOWN, 'X', 0x2D}}, {{D, 88}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Key& k : c.keys) HostWindowPost(window, k.message, k.vk, KeyLParam(k.scan));
        OsInputPumpState state = {0, 0};
        while (OsInputPumpOne(&state)) {
        }
        std::vector<std::pair<u32, u32>> got;
        for (const OsInputRecord& r : ReadAll()) got.push_back({r.kind, r.a});
        EXPECT_EQ(c.records, got);
    }
}

TEST_F(OsInput, MessagesThatMakeNoRecord) {
    OsInputQueueMessage(nullptr, WM_SYSKEYDOWN, 0x0D, KeyLParam(0x1C));  // Alt+Enter
    OsInputQueueMessage(nullptr, WM_SYSKEYUP, 0x0D, KeyLParam(0x1C));
    OsInputQueueMessage(nullptr, WM_SYSKEYDOWN, 0x73, KeyLParam(0x3E));  // Alt+F4
    OsInputQueueMessage(nullptr, WM_SYSKEYUP, 0x73, KeyLParam(0x3E));
    OsInputQueueMessage(nullptr, WM_KEYDOWN, 229, KeyLParam(0x1E));      // the input method's key
    OsInputQueueMessage(nullptr, WM_CHAR, 13, 0);
    OsInputQueueMessage(nullptr, WM_CHAR, 127, 0);
    OsInputQueueMessage(nullptr, WM_CHAR, 'a', 0x40000000u);
    OsInputQueueMessage(nullptr, WM_PAINT, 0, 0);
    auto r = ReadAll();
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ((u32)OS_INPUT_KEY_UP, r[0].kind);
    EXPECT_EQ(20u, r[0].a);
    EXPECT_EQ((u32)OS_INPUT_KEY_UP, r[1].kind);
    EXPECT_EQ(35u, r[1].a);
    EXPECT_EQ((u32)OS_INPUT_CHAR, r[2].kind);
    EXPECT_EQ((u32)'a', r[2].a);
    EXPECT_EQ(0x4000u, r[2].b);
}

TEST_F(OsInput, UnreadRecordsLiveTwoFrames) {
    OsInputQueueMessage(nullptr, WM_CHAR, 'x', 0);
    OsInputEndFrame(nullptr);
    OsInputEndFrame(nullptr);
    OsInputQueueMessage(nullptr, WM_CHAR, 'y', 0);
    OsInputEndFrame(nullptr);  // 'x' is dropped here, 'y' is kept
    auto r = ReadAll();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ((u32)'y', r[0].a);
    // Records read meanwhile are simply gone; the queue empties when read to its end.
    OsInputQueueMessage(nullptr, WM_CHAR, 'z', 0);
    ASSERT_EQ(1u, ReadAll().size());
    OsInputEndFrame(nullptr);
    OsInputEndFrame(nullptr);
    EXPECT_TRUE(ReadAll().empty());
}

TEST_F(OsInput, ButtonsHoldTheCaptureUntilTheLastIsReleased) {
    MakeWindow();
    OsInputQueueMessage(window, WM_LBUTTONDOWN, 1, (20 << 16) | 10);
    OsInputQueueMessage(window, WM_RBUTTONDOWN, 2, (20 << 16) | 10);
    auto r = ReadAll();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(10, r[0].x);
    EXPECT_EQ(20, r[0].y);
    EXPECT_EQ(2u, r[1].a);
    EXPECT_EQ(window, HostWindowGetCapture());
    OsInputQueueMessage(window, WM_LBUTTONUP, 0, 0);
    ReadAll();
    EXPECT_EQ(window, HostWindowGetCapture());
    OsInputQueueMessage(window, WM_RBUTTONUP, 0, 0);
    ReadAll();
    EXPECT_EQ(nullptr, HostWindowGetCapture());
    // Losing the capture while a button is down reports it once.
    OsInputQueueMessage(window, WM_XBUTTONDBLCLK, 0x10000, 0);
    OsInputQueueMessage(window, WM_CAPTURECHANGED, 0, 0);
    OsInputQueueMessage(window, WM_CAPTURECHANGED, 0, 0);
    r = ReadAll();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(3u, r[0].a);
    EXPECT_EQ(1u, r[0].b);  // double click
    EXPECT_EQ((u32)OS_INPUT_CAPTURE_LOST, r[1].kind);
}

TEST_F(OsInput, RelativeModeReportsOffsetsFromTheCentre) {
    MakeWindow();  // client area at (100, 50) on a 1024 x 768 screen
    OsInputQueueMessage(window, WM_MOUSEMOVE, 0, (20 << 16) | 10);
    auto r = ReadAll();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(10, r[0].x);
    EXPECT_EQ(20, r[0].y);
    ASSERT_EQ(1u, OsMouseBeginRelative());
    OsInputQueueMessage(window, WM_MOUSEMOVE, 0, (20 << 16) | 10);
    r = ReadAll();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(110 - 512, r[0].x);
    EXPECT_EQ(70 - 384, r[0].y);
    OsMouseEndRelative();
    OsInputQueueMessage(window, WM_MOUSEMOVE, 0, (20 << 16) | 10);
    r = ReadAll();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(10, r[0].x);
}

TEST_F(OsInput, KeyStateQueries) {
    OsInputQueueMessage(nullptr, WM_KEYDOWN, 0x10, KeyLParam(0x2A));
    EXPECT_EQ(1u, OsKeyIsDown(2));
    EXPECT_EQ(1u, OsKeyIsDownNow(2));
    OsInputQueueMessage(nullptr, WM_KEYUP, 0x10, KeyLParam(0x2A));
    EXPECT_EQ(0u, OsKeyIsDown(2));
    EXPECT_EQ(0u, OsKeyIsToggled(5));
    OsInputQueueMessage(nullptr, WM_KEYDOWN, 0x14, KeyLParam(0x3A));
    OsInputQueueMessage(nullptr, WM_KEYDOWN, 0x14, KeyLParam(0x3A, false, true));  // held
    OsInputQueueMessage(nullptr, WM_KEYUP, 0x14, KeyLParam(0x3A));
    EXPECT_EQ(1u, OsKeyIsToggled(5));
    OsInputQueueMessage(nullptr, WM_KEYDOWN, 0x14, KeyLParam(0x3A));
    EXPECT_EQ(0u, OsKeyIsToggled(5));
    EXPECT_OSINPUT_ASSERT(OsKeyIsDown(0));
    EXPECT_OSINPUT_ASSERT(OsKeyIsToggled(2));
    EXPECT_OSINPUT_ASSERT(OsKeyIsDownNow(3));
    EXPECT_OSINPUT_ASSERT(OsInputNext(nullptr));
}

TEST_F(OsInput, KeyLabelsInTheCurrentLayout) {
    const std::pair<u32, wchar> cases[] = {
        {65, u'A'}, {90, u'Z'}, {48, u'0'}, {14, u';'}, {3, u'\''}, {21, u' '}, {94, u'*'},
        {95, 0},  // the numeric pad's 0 shares its key with Insert
        {32, 0}, {116, 0}, {200, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, OsKeyCodeToChar(c.first));
    }
}

TEST_F(OsInput, CloseDestroysTheWindowAndThePumpReportsTheQuit) {
    MakeWindow();
    HostWindowPost(window, WM_CHAR, 'k', 0);
    HostWindowPost(window, WM_CLOSE, 0, 0);
    OsInputPumpState state = {0, 0};
    while (OsInputPumpOne(&state)) {
    }
    EXPECT_EQ(1u, state.unhandled);
    EXPECT_EQ(0u, state.quit);
    auto r = ReadAll();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ((u32)'k', r[0].a);
    EXPECT_FALSE(HostWindowIsWindow(window));
    EXPECT_EQ(1u, OsInputPumpOne(&state));
    EXPECT_EQ(1u, state.quit);
    EXPECT_EQ(0u, OsInputPumpOne(&state));
}

TEST_F(OsInput, QuitMessageEndsThePump) {
    MakeWindow();
    HostWindowPost(window, OS_INPUT_QUIT_MESSAGE, 0, 0);
    OsInputPumpState state = {0, 0};
    EXPECT_EQ(1u, OsInputPumpOne(&state));
    EXPECT_EQ(1u, state.quit);
    EXPECT_EQ(0u, state.unhandled);
}
