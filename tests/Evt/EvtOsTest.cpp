// The window input bridge: input records to events, held keys and buttons, mouse capture,
// normalised positions, focus loss and the state the frames query.
#include <math.h>
#include <string.h>

#include "Evt/EvtTestUtil.h"
#include "Host/Window/HostWindow.h"

using namespace evttest;

namespace {

class EvtOs : public EvtFixture {
protected:
    void SetUp() override {
        EvtFixture::SetUp();
        ctx = EvtContextCreate(EVT_FLAG_BOUND, nullptr, 0, nullptr, nullptr, nullptr);
        Enter(ctx);
        for (u32 kind : {0u, 3u, 5u, 25u, 26u, 28u, 29u, 30u, 31u, 32u, 33u, 34u, 37u}) EvtSubscribe(kind, Record, 0);
        Size(800, 600);
        g_seen.clear();
    }
    void TearDown() override {
        Leave();
        EvtContextFinish(ctx);
        EvtFixture::TearDown();
    }
    // Translates one record and raises what it produced.
    void In(u32 kind, i32 x = 0, i32 y = 0, u32 a = 0, u32 b = 0) {
        OsInputRecord r = {kind, x, y, a, b, 0};
        EvtOsTranslate(&r, &ctx->live);
        EvtDrainLiveQueue(ctx);
    }
    void Size(u32 w, u32 h) { In(26, (i32)w, (i32)h); }
    EvtContext* ctx = nullptr;
};

}  // namespace

TEST_F(EvtOs, KeysCarryTheModifierMask) {
    In(13, 0, 0, 2, 0);        // Shift
    In(13, 0, 0, 65, 0);       // A
    In(13, 0, 0, 65, 0x4000);  // A repeated
    In(0, 0, 0, 'A', 0);
    In(14, 0, 0, 65, 0);
    ASSERT_EQ((std::vector<u32>{25, 25, 25, 3, 26}), SeenKinds());
    EXPECT_EQ(4u, Word(g_seen[0], 2));
    EXPECT_EQ(65u, Word(g_seen[1], 0));
    EXPECT_EQ(4u, Word(g_seen[1], 2));
    EXPECT_EQ(0x4000u, Word(g_seen[2], 1));
    EXPECT_EQ((u32)'A', Word(g_seen[3], 0));  // u16 character, u16 0
    EXPECT_EQ(4u, Word(g_seen[3], 2));
    EXPECT_EQ(1u, EvtIsKeyDown(2));
    EXPECT_EQ(0u, EvtIsKeyDown(65));
    EXPECT_ED_ASSERT_IN(EvtIsKeyDown(117), "EvtOs");
}

TEST_F(EvtOs, PrintScreenAndKeysNeverPressed) {
    In(14, 0, 0, 16, 0);  // Print Screen comes only as a release
    In(14, 0, 0, 70, 0);  // never pressed: nothing
    ASSERT_EQ((std::vector<u32>{25, 26}), SeenKinds());
    EXPECT_EQ(16u, Word(g_seen[0], 0));
    EXPECT_EQ(0u, Word(g_seen[0], 1));
    EXPECT_EQ(16u, Word(g_seen[1], 0));
}

TEST_F(EvtOs, DeactivationReleasesHeldKeys) {
    In(13, 0, 0, 2, 0);
    In(13, 0, 0, 65, 0);
    g_seen.clear();
    In(24, 0, 0, 1, 0);  // activation: nothing
    In(24, 0, 0, 0, 0);
    ASSERT_EQ((std::vector<u32>{26, 26}), SeenKinds());
    EXPECT_EQ(2u, Word(g_seen[0], 0));
    EXPECT_EQ(65u, Word(g_seen[1], 0));
    EXPECT_EQ(0u, Word(g_seen[1], 2));
    EXPECT_EQ(0u, EvtIsKeyDown(2));
    EXPECT_EQ(0u, EvtIsKeyDown(65));
    // Pressing A again is a fresh key down.
    g_seen.clear();
    In(13, 0, 0, 65, 0);
    EXPECT_EQ(0u, Word(g_seen[0], 2));
}

TEST_F(EvtOs, PositionsAreNormalisedFromTheBottom) {
    struct Case {
        u32 w, h;
        i32 x, y;
        float nx, ny;
    };
    const Case cases[] = {
        {800, 600, 0, 0, 0.0f, 1.0f - 1.0f / 600.0f},
        {800, 600, 400, 599, 0.5f, 0.0f},
        {800, 0, 200, 10, 0.25f, 0.0f},  // no height: y is 0
        {0, 600, 200, 299, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        Size(c.w, c.h);
        In(18, -1, -1);  // a different spot first
        g_seen.clear();
        In(18, c.x, c.y);
        ASSERT_EQ(1u, g_seen.size());
        EXPECT_FLOAT_EQ(c.nx, Float(g_seen[0], 2));
        EXPECT_FLOAT_EQ(c.ny, Float(g_seen[0], 3));
    }
    // The same pixel twice is one move.
    g_seen.clear();
    In(18, 10, 10);
    In(18, 10, 10);
    EXPECT_EQ(1u, g_seen.size());
}

TEST_F(EvtOs, CaptureWithTwoButtons) {
    In(16, 400, 300, 2, 0);  // right button down
    EvtCaptureMouse(2);
    EvtDrainLiveQueue(ctx);
    In(16, 100, 100, 0, 0);  // left button while captured
    In(18, 8, -6);           // relative movement
    In(21, 1, 1, 120);       // wheel: ignored while captured
    In(19, 100, 100, 0);     // left up
    In(19, 0, 0, 2);         // right up ends the capture
    ASSERT_EQ((std::vector<u32>{29, 5, 29, 28, 32, 5, 32}), SeenKinds());
    EXPECT_EQ(0u, Word(g_seen[1], 0));  // hidden
    EXPECT_TRUE(std::isinf(Float(g_seen[2], 2)));
    EXPECT_EQ(5u, Word(g_seen[2], 4));  // held: left and right
    EXPECT_FLOAT_EQ(8.0f / 800, Float(g_seen[3], 2));
    EXPECT_FLOAT_EQ(6.0f / 600, Float(g_seen[3], 3));
    EXPECT_EQ(4u, Word(g_seen[4], 4));
    EXPECT_EQ(1u, Word(g_seen[5], 0));  // shown again
    EXPECT_EQ(0u, Word(g_seen[6], 4));
    EXPECT_EQ(0u, EvtIsButtonDown(2));
}

TEST_F(EvtOs, LostCaptureReleasesEveryButton) {
    In(16, 10, 10, 0, 1);  // a double click
    In(16, 10, 10, 4, 0);
    EXPECT_EQ(1u, Word(g_seen[0], 1));
    EXPECT_EQ(1u, EvtIsButtonDown(4));
    g_seen.clear();
    In(20);
    ASSERT_EQ((std::vector<u32>{32, 32}), SeenKinds());
    EXPECT_EQ(0u, Word(g_seen[0], 0));
    EXPECT_EQ(4u, Word(g_seen[1], 0));
    EXPECT_EQ(0u, EvtIsButtonDown(0));
    EXPECT_EQ(0u, EvtIsButtonDown(4));
    // Releases that follow find nothing held.
    g_seen.clear();
    In(19, 10, 10, 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(EvtOs, WindowRecordsAndClientSize) {
    In(22, -20, 30);
    In(23, 0, 0, 5);
    In(17);
    Size(1024, 700);
    ASSERT_EQ((std::vector<u32>{34, 0, 30, 37}), SeenKinds());
    EXPECT_EQ((u32)-20, Word(g_seen[0], 0));
    EXPECT_EQ(1u, Word(g_seen[1], 0));
    EvtClientSize size = EvtGetClientSize();
    EXPECT_EQ(1024u, size.width);
    EXPECT_EQ(700u, size.height);
}

TEST_F(EvtOs, ImeBlocksAreCopiedAndFreed) {
    EvtSubscribe(EVT_IME_CANDIDATES_CHANGED, Record, 0);
    EvtSubscribe(EVT_IME_COMPOSITION, Record, 0);
    u32* block = (u32*)MemAlloc(32 + 6, 0, "test", __LINE__);
    for (u32 i = 0; i < 7; i++) block[i] = i;
    block[7] = 6;
    memcpy(block + 8, "abcdef", 6);
    OsInputRecord r = {4, 0, 0, 0, 0, (uintptr_t)block};
    EvtOsTranslate(&r, &ctx->live);
    u32* comp = (u32*)MemAlloc(32 + 4, 0, "test", __LINE__);
    for (u32 i = 0; i < 6; i++) comp[i] = 0;
    comp[6] = 2;
    comp[7] = 2;
    memcpy(comp + 8, "wxyz", 4);
    OsInputRecord c = {12, 0, 0, 0, 0, (uintptr_t)comp};
    EvtOsTranslate(&c, &ctx->live);
    EvtDrainLiveQueue(ctx);
    ASSERT_EQ(2u, g_seen.size());
    EXPECT_EQ(38u, g_seen[0].data.size());
    EXPECT_EQ(0, memcmp(g_seen[0].data.data() + 32, "abcdef", 6));
    EXPECT_EQ(40u, g_seen[1].data.size());
    EXPECT_EQ(4u, Word(g_seen[1], 8));
    EXPECT_EQ(0, memcmp(g_seen[1].data.data() + 36, "wxyz", 4));
}

namespace {
intptr_t PumpedWindowProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    return OsInputQueueMessage(window, message, (u32)wParam, (u32)lParam);
}
}  // namespace

// The bound context's run step pumps the window: posted window messages arrive as events
// in that step, and the window's close ends the context.
TEST_F(EvtOs, RunStepPumpsTheWindowUntilItCloses) {
    Leave();
    HostWindow* window = HostWindowCreate("GameWindow", "Game", WS_POPUP, 0, 0, 0, 400, 300, PumpedWindowProc, 0);
    ASSERT_NE(nullptr, window);
    EvtContext* game = EvtContextCreate(EVT_FLAG_BOUND, StartAndWatch, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(game);
    HostWindowPost(window, WM_SIZE, 0, (300 << 16) | 400);
    HostWindowPost(window, WM_KEYDOWN, 'A', 0x001E0001);
    Pass();  // the start comes first in the queue, then the window's records
    EXPECT_EQ((std::vector<u32>{EVT_START, EVT_RESIZED, EVT_KEY_DOWN}), SeenKinds());
    g_seen.clear();
    HostWindowPost(window, WM_LBUTTONDOWN, 1, (150 << 16) | 100);
    HostWindowPost(window, WM_CLOSE, 0, 0);
    g_ms += 10;
    Pass();
    EXPECT_EQ((std::vector<u32>{EVT_TICK, EVT_BUTTON_DOWN, EVT_DRAW}), SeenKinds());
    EXPECT_FLOAT_EQ(0.25f, Float(g_seen[1], 2));
    EXPECT_FALSE(HostWindowIsWindow(window));
    g_seen.clear();
    g_ms += 10;
    Pass();  // the quit is seen at the next pump
    EXPECT_EQ((std::vector<u32>{EVT_TICK, EVT_SHUTDOWN}), SeenKinds());
    EXPECT_EQ(1u, EvtTestUserCount());  // the fixture's own context is left
    Enter(ctx);
}
