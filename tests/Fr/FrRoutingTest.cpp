// Input routing: the drawing order the hit test walks, mouse presses, moves, the wheel, drags,
// and keyboard focus, hot keys and modal frames.
#include <cstring>
#include <map>

#include "Evt/EvtTestUtil.h"
#include "Fr/FrTestUtil.h"

using namespace frtest;

namespace {

class FrRoutingTest : public FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        FrSetScreenSize(1000, 1000);  // extent 1000 x 1000 (the scale is cut 10% below 1280 x 1024)
        FrGetScreenExtent(&ext_);
    }
    // A frame at (x, y) of size (w, h) in screen units.
    HFrame Box(float x, float y, float w, float h, u32 style = 0, HFrame parent = 0, FrProc proc = ProcA) {
        HFrame f = FrCreate(parent, style, 0, proc, 0, nullptr);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        FrLayoutPass();
        return f;
    }
    void Mouse(u32 kind, u32 button, float x, float y, u32 held, u32 mods = 0) {
        FrMouseEvent e{button, 0, x / ext_.w, y / ext_.h, held, mods};
        EvtDispatchInfo info{EVT_ORIGIN_LIVE, kind, sizeof e, nullptr, nullptr};
        FrMouseDispatch(&info, &e);
    }
    // Messages 34-45 a frame received, with the over flag of the mouse records.
    std::vector<std::pair<u32, u32>> MouseLog(HFrame f) { return mouse_[f]; }
    void WatchMouse() {
        g_hook = [this](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            if (r->message == FR_MSG_MOUSE_DOWN || r->message == FR_MSG_MOUSE_MOVE || r->message == FR_MSG_MOUSE_UP ||
                r->message == FR_MSG_WHEEL)
                mouse_[r->frame].push_back({r->message, ((FrMouseMsg*)in)->over});
            if (r->message == 38 || r->message == 40) {
                drops_.push_back({r->frame, r->message});
                if (acceptDrops_) *(i32*)((FrDragMsg*)in)->accepted = 1;
            }
            if (r->message == 36) drops_.push_back({r->frame, 36 + 1000 * (u32)((FrDragMsg*)in)->accepted});
            return -1;
        };
    }
    FrSize ext_{};
    std::map<HFrame, std::vector<std::pair<u32, u32>>> mouse_;
    std::vector<std::pair<HFrame, u32>> drops_;
    bool acceptDrops_ = false;
};

std::vector<HFrame> DrawOrder() {
    std::vector<HFrame> out;
    for (FrameRecord* r : FrCacheGetDrawList()) out.push_back(r->handle);
    return out;
}

TEST_F(FrRoutingTest, DrawingOrder) {
    HFrame a = Make(), a1 = Make(a), b = Make();
    // A frame's child draws before the frame's later siblings.
    EXPECT_EQ((std::vector<HFrame>{root_, a, a1, b}), DrawOrder());
    HFrame popup = Make(a, ProcA, FR_STYLE_POPUP);
    HFrame overlay = Make(0, ProcA, FR_STYLE_OVERLAY);
    FrSetZOrder(b, 5);
    HFrame c = Make(b);
    // z 0, 0, 5: b starts one above the deepest depth of the earlier siblings' subtrees (a1: 2).
    EXPECT_EQ(3u, FrCacheGetDepth(FrResolve(b)));
    std::vector<HFrame> order = DrawOrder();
    EXPECT_EQ((std::vector<HFrame>{root_, a, a1, b, c, popup, overlay}), order);
    FrShow(a, 0);
    EXPECT_EQ((std::vector<HFrame>{root_, b, c, overlay}), DrawOrder());
}

TEST_F(FrRoutingTest, PressMoveOffReleaseElsewhere) {
    WatchMouse();
    HFrame f = Box(100, 100, 100, 100);
    HFrame other = Box(400, 100, 100, 100);
    g_calls.clear();
    Mouse(EVT_MOUSE_MOVE, 5, 150, 150, 0);
    Mouse(EVT_BUTTON_DOWN, 0, 150, 150, 1);
    Mouse(EVT_MOUSE_MOVE, 5, 450, 150, 1);
    Mouse(EVT_BUTTON_UP, 0, 450, 150, 0);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{42, 1}, {34, 1}, {42, 0}, {44, 0}}), MouseLog(f));
    EXPECT_TRUE(MouseLog(other).empty());
    EXPECT_EQ(1u, CountOf(FR_MSG_NOTIFY_SELF, f));  // the press raised code 5
}

TEST_F(FrRoutingTest, BlockingFramesAndTheWheel) {
    WatchMouse();
    HFrame below = Box(0, 0, 500, 500);
    HFrame blocker = Box(600, 600, 100, 100, 0x10);
    Mouse(EVT_BUTTON_DOWN, 0, 50, 50, 1);
    Mouse(EVT_BUTTON_UP, 0, 50, 50, 0);
    EXPECT_TRUE(MouseLog(below).empty());  // below a frame with style 0x10, even where it is not
    EXPECT_TRUE(MouseLog(blocker).empty());
    FrDestroy(blocker);
    HFrame top = Box(0, 0, 500, 500);
    FrSetMouseFlags(below, 0x20, 0);
    Mouse(EVT_WHEEL, 120, 50, 50, 0);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{45, 1}}), MouseLog(below));
    EXPECT_TRUE(MouseLog(top).empty());
}

TEST_F(FrRoutingTest, DragsDropOnReleaseOrNextPress) {
    WatchMouse();
    acceptDrops_ = true;
    HFrame source = Box(0, 0, 100, 100);
    HFrame target = Box(300, 0, 100, 100);
    FrSetMouseFlags(target, 0x8, 0);
    struct Case {
        u32 flags;
        std::vector<std::pair<HFrame, u32>> afterRelease;
    };
    // Plain: dropped on release (40 then 38 to the target, 36 with accepted 1 to the source).
    Mouse(EVT_MOUSE_MOVE, 5, 50, 50, 0);
    Mouse(EVT_BUTTON_DOWN, 0, 50, 50, 1);
    FrDragBegin(source, 0, 0, 7, "abc", 4);
    drops_.clear();
    Mouse(EVT_MOUSE_MOVE, 5, 350, 50, 1);
    EXPECT_TRUE(FrGetState(target) & FR_STATE_DROP_TARGET);
    drops_.clear();
    Mouse(EVT_BUTTON_UP, 0, 350, 50, 0);
    EXPECT_EQ((std::vector<std::pair<HFrame, u32>>{{target, 40}, {target, 38}, {source, 1036}}), drops_);
    EXPECT_FALSE(FrGetState(target) & FR_STATE_DROP_TARGET);

    // Sticky: survives the release and drops on the next press.
    drops_.clear();
    FrDragBegin(source, 0, 1, 7, nullptr, 0);
    Mouse(EVT_MOUSE_MOVE, 5, 350, 50, 0);
    drops_.clear();
    Mouse(EVT_BUTTON_UP, 0, 350, 50, 0);
    EXPECT_TRUE(drops_.empty());
    Mouse(EVT_BUTTON_DOWN, 0, 350, 50, 1);
    EXPECT_EQ((std::vector<std::pair<HFrame, u32>>{{target, 40}, {target, 38}, {source, 1036}}), drops_);
    Mouse(EVT_BUTTON_UP, 0, 350, 50, 0);

    // Escape cancels with accepted 0.
    FrDragBegin(source, 0, 0, 7, nullptr, 0);
    drops_.clear();
    FrKeyDown(9, 0, 0);
    EXPECT_EQ((std::vector<std::pair<HFrame, u32>>{{source, 36}}), drops_);
}

TEST_F(FrRoutingTest, HotKeysAndFocus) {
    HFrame focus = Box(0, 0, 100, 100, 0, 0, ProcA);
    HFrame window = Box(200, 0, 100, 100, 0, 0, ProcB);
    FrSetFocus(focus);
    FrAddHotKey(window, 32, 0);  // F1
    FrAddHotKey(window, 65, 0);  // A
    // High priority, so that a match wins over the focus frame.
    FrAddHotKey(window, 2, 0x1);         // Shift alone: its own bit is implied
    FrAddHotKey(window, 66, 0x8 | 0x1);  // Control+B
    FrAddHotKey(window, 67, 0x4 | 0x1);  // C with any modifiers
    struct Case {
        u32 key, mods;
        const char* receiver;
    };
    const Case cases[] = {
        {32, 0, "B"}, {65, 0, "A"}, {2, 4, "B"}, {66, 2, "B"}, {66, 0, "A"}, {66, 6, "A"}, {67, 3, "B"},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        FrKeyDown(c.key, 0, c.mods);
        FrKeyUp(c.key, 0, c.mods);
        ASSERT_EQ(2u, g_calls.size()) << c.key;
        EXPECT_EQ(c.receiver, g_calls[0].proc) << c.key << " mods " << c.mods;
        EXPECT_EQ((std::vector<u32>{FR_MSG_KEY_DOWN, FR_MSG_KEY_UP}),
                  (std::vector<u32>{g_calls[0].message, g_calls[1].message}));
    }
    // With flag 0x1 the A hot key beats the focus frame.
    FrAddHotKey(window, 65, 0x1);
    g_calls.clear();
    FrKeyDown(65, 0, 0);
    EXPECT_EQ("B", g_calls.at(0).proc);
    // The release goes to the frame that got the press, though focus moved.
    FrSetFocus(window);
    FrRemoveAllHotKeys(window);
    g_calls.clear();
    FrSetFocus(focus);
    FrKeyDown(70, 0, 0);
    FrSetFocus(window);
    g_calls.clear();
    FrKeyUp(70, 0, 0);
    EXPECT_EQ((std::vector<Call>{{"A", focus, FR_MSG_KEY_UP, 0}}), g_calls);
    u32 index = 117, key = 0;
    EXPECT_EQ(0u, FrKeyMapFind(0, &index, &key));
}

TEST_F(FrRoutingTest, ModalFrameConfinesKeysAndGivesFocusBack) {
    HFrame focus = Box(0, 0, 100, 100, 0, 0, ProcA);
    HFrame outside = Box(200, 0, 100, 100, 0, 0, ProcB);
    FrSetFocus(focus);
    FrAddHotKey(outside, 32, 0);
    HFrame modal = Box(0, 200, 100, 100, 0x10, 0, ProcP);
    EXPECT_EQ(0u, FrGetFocus());
    g_calls.clear();
    FrKeyDown(32, 0, 0);
    EXPECT_TRUE(Messages("B").empty());
    FrDestroy(modal);
    EXPECT_EQ(focus, FrGetFocus());
    EXPECT_TRUE(FrHasFocus(focus));
}

TEST_F(FrRoutingTest, CompositionStringsMustFitTheEvent) {
    HFrame focus = Make();
    FrSetFocus(focus);
    std::vector<const wchar*> firsts;
    g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == 29) {
            auto* m = (FrImeCompositionMsg*)in;
            firsts.push_back(m->first);
            EXPECT_EQ(2u, m->firstChars);
            EXPECT_EQ(nullptr, m->second);
        }
        return -1;
    };
    u8 data[40] = {};
    u32 w6 = 4;  // two characters
    memcpy(data + 24, &w6, 4);
    memcpy(data + 36, u"hi", 4);
    EvtDispatchInfo fits{EVT_ORIGIN_LIVE, EVT_IME_COMPOSITION, 40, nullptr, nullptr};
    FrOnImeComposition(&fits, data);
    ASSERT_EQ(1u, firsts.size());
    EXPECT_EQ(0, memcmp(firsts[0], u"hi", 4));
    w6 = 400;  // beyond the event
    memcpy(data + 24, &w6, 4);
    FrOnImeComposition(&fits, data);
    EXPECT_EQ(1u, firsts.size());
}

TEST_F(FrRoutingTest, CursorShowCounterAndImages) {
    FrShowCursor(0);
    FrShowCursor(0);
    FrShowCursor(1);
    EXPECT_EQ(-1, FrCursorShowCounter());
    FrShowCursor(1);
    HFrame f = Make();
    FrSetCursorImage(f, u"Hand", FrPoint{1, 1});
    FrSetCursorImage(f, u"HAND", FrPoint{2, 2});
    EXPECT_EQ(1u, FrCursorImageCount());
    HFrame attached = FrCursorAttachFrame(0, ProcA, 0, FrSize{10, 10}, FrPoint{0, 0});
    EXPECT_EQ(0xFFFFFFFEu, FrGetChildId(attached));
    EXPECT_ED_ASSERT_IN(FrCursorAttachFrame(0, ProcA, 0, FrSize{10, 10}, FrPoint{0, 0}), "FrCursor");
    EXPECT_EQ(1u, FrCursorDetachFrame());
    EXPECT_EQ(0u, FrCursorDetachFrame());
    FrSelectStdCursor(3);
    EXPECT_EQ(1u, FrCursorCurrentIsStd(3));
}

}  // namespace

namespace {

// A window whose hit test reports its parts: caption along the top 10 units, the close box
// in its top-right 10 x 10, the left edge in its leftmost 5 units.
u32 WindowProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_HIT_FRAME) {
        const float* p = (const float*)in;  // x, y, w, h, then the result pointer
        u32* result = *(u32**)(p + 4);
        if (*result == 1) {
            if (p[1] >= p[3] - 10 && p[0] >= p[2] - 10) *result = 2;
            else if (p[1] >= p[3] - 10) *result = 12;
            else if (p[0] < 5) *result = 11;
        }
    }
    return Logged("W", r, in, out);
}

class FrNonclientTest : public FrRoutingTest {
protected:
    HFrame Window() {
        HFrame w = Box(100, 100, 200, 100, 0, 0, WindowProc);
        g_calls.clear();
        return w;
    }
    FrRect Rect(HFrame f) {
        FrLayoutPass();
        FrRect r;
        FrGetFrameRect(&r, f);
        return r;
    }
    void Drag(float x0, float y0, float x1, float y1, float x2 = -1, float y2 = -1) {
        Mouse(EVT_MOUSE_MOVE, 5, x0, y0, 0);
        Mouse(EVT_BUTTON_DOWN, 0, x0, y0, 1);
        Mouse(EVT_MOUSE_MOVE, 5, x1, y1, 1);
        if (x2 >= 0) Mouse(EVT_MOUSE_MOVE, 5, x2, y2, 1);
        float ux = x2 >= 0 ? x2 : x1, uy = x2 >= 0 ? y2 : y1;
        Mouse(EVT_BUTTON_UP, 0, ux, uy, 0);
    }
};

TEST_F(FrNonclientTest, CaptionMovesPastTheThreshold) {
    HFrame w = Window();
    Drag(150, 195, 152, 197);  // under 4 units
    EXPECT_FLOAT_EQ(100, Rect(w).x0);
    EXPECT_EQ(0u, CountOf(56) + CountOf(57));
    Drag(150, 195, 180, 175);
    FrRect r = Rect(w);
    EXPECT_NEAR(130, r.x0, 0.01f);
    EXPECT_NEAR(80, r.y0, 0.01f);
    EXPECT_NEAR(200, r.x1 - r.x0, 0.01f);
    EXPECT_EQ(1u, CountOf(56));
    EXPECT_EQ(1u, CountOf(57));
    EXPECT_FALSE(FrGetState(w) & FR_STATE_NC_MOVE);
}

TEST_F(FrNonclientTest, LeftEdgeStopsAtTheWidthFloor) {
    HFrame w = Window();
    Drag(102, 150, 500, 150);
    FrRect r = Rect(w);
    EXPECT_NEAR(10, r.x1 - r.x0, 0.01f);
    EXPECT_NEAR(300, r.x1, 0.01f);  // the right edge never moved
    EXPECT_EQ(1u, CountOf(58));
    EXPECT_EQ(1u, CountOf(59));
    // A maximum below the minimum wins in the size the drag asks for (placing the frame
    // raises it to the minimum again).
    FrIntSize min{150, 0}, max{120, 0};
    FrSetMinSize(w, &min);
    FrSetExtraExtent(w, &max);
    Drag(r.x0 + 2, 150, r.x0 - 300, 150);
    FrPlacement p;
    FrGetPlacement(w, &p);
    EXPECT_NEAR(120, p.x2 - p.x1, 0.01f);
}

TEST_F(FrNonclientTest, CloseBoxActsOnlyWhenReleasedOnIt) {
    HFrame w = Window();
    Drag(295, 195, 150, 150);  // left it, released elsewhere
    EXPECT_EQ(0u, CountOf(FR_MSG_CLOSE_QUERY));
    Drag(295, 195, 150, 150, 296, 196);  // came back
    EXPECT_EQ(0u, FrIsValid(w));
    // Two buttons held start nothing.
    HFrame w2 = Window();
    Mouse(EVT_MOUSE_MOVE, 5, 150, 195, 0);
    Mouse(EVT_BUTTON_DOWN, 0, 150, 195, 3);
    Mouse(EVT_MOUSE_MOVE, 5, 190, 150, 3);
    EXPECT_NEAR(100, Rect(w2).x0, 0.01f);
}

}  // namespace

namespace {

// A tip that wants 100 x 20.
u32 TipProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MEASURE) {
        **(FrSize**)((float*)in + 2) = FrSize{100, 20};
        return 0;
    }
    return Logged("T", r, in, out);
}

class FrTipTest : public FrRoutingTest {
protected:
    FrRect TipRect() {
        FrLayoutPass();
        HFrame tip = FrGetChild(0, 0xFFFFFFFF);
        FrRect r{};
        if (tip) FrGetFrameRect(&r, tip);
        return r;
    }
};

TEST_F(FrTipTest, FollowsThePointerAndPlacesByFlags) {
    HFrame owner = Box(10, 10, 40, 20);
    HFrame plain = Box(300, 300, 40, 20);
    FrSetTip(owner, 0, TipProc, "tip", 4);
    EXPECT_EQ(1u, FrHasTip(owner));
    EXPECT_EQ(0u, FrGetChild(0, 0xFFFFFFFF));  // not under the pointer: nothing shown
    Mouse(EVT_MOUSE_MOVE, 5, 20, 20, 0);
    FrRect r = TipRect();
    EXPECT_NEAR(50, r.x0, 0.01f);  // the default: lower-left corner on the upper-right corner
    EXPECT_NEAR(30, r.y0, 0.01f);
    EXPECT_NEAR(100, r.x1 - r.x0, 0.01f);
    // Away from the screen's edges (a tip is kept inside the screen like every popup).
    FrSetPos(owner, FrPoint{200, 200});
    FrLayoutPass();
    const float none[2] = {0, 0};
    FrSetTipPlacement(owner, 0x1 | 0x2, 0x8 | 0x4, none);
    r = TipRect();
    EXPECT_NEAR(200, r.x1, 0.01f);  // upper-right corner on the owner's lower-left
    EXPECT_NEAR(200, r.y1, 0.01f);
    FrClearTip(owner);
    EXPECT_EQ(0u, FrGetChild(0, 0xFFFFFFFF));
    FrSetTip(owner, 0, TipProc, nullptr, 0);
    EXPECT_NEAR(200, TipRect().x1, 0.01f);  // the placement was kept
    Mouse(EVT_MOUSE_MOVE, 5, 310, 310, 0);  // onto a frame without a tip
    EXPECT_EQ(plain, FrGetHoverFrame());
    EXPECT_EQ(0u, FrGetChild(0, 0xFFFFFFFF));
    Mouse(EVT_MOUSE_MOVE, 5, 210, 210, 0);
    EXPECT_NE(0u, FrGetChild(0, 0xFFFFFFFF));
    FrDestroy(owner);
    EXPECT_EQ(0u, FrGetChild(0, 0xFFFFFFFF));
}

}  // namespace

namespace {

// Input records go through the window input bridge and the event engine into the framework's
// handlers, as in the game's context; the frames' procedures ask what is held.
class FrInputQueryTest : public FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        FrSetScreenSize(1000, 1000);
        EvtTestUsePool(0);
        EvtTestReset();
        EvtTestSetClocks(evttest::FakeMs, evttest::FakeUs);
        EvtOsReset();
        OsInputReset();
        ctx_ = EvtContextCreate(EVT_FLAG_BOUND, nullptr, 0, nullptr, nullptr, nullptr);
        PropSetThreadContext(ctx_->prop);
        EvtSubscribe(EVT_KEY_DOWN, FrOnKeyDown, 0);
        EvtSubscribe(EVT_KEY_UP, FrOnKeyUp, 0);
        EvtSubscribe(EVT_BUTTON_DOWN, FrOnMouseDown, 0);
        EvtSubscribe(EVT_BUTTON_UP, FrOnMouseUp, 0);
        In(26, 1000, 1000);  // the client size
    }
    void TearDown() override {
        PropSetThreadContext(nullptr);
        EvtContextFinish(ctx_);
        EvtTestSetClocks(nullptr, nullptr);
        EvtTestReset();
        EvtTestUsePool(1);
        OsInputReset();
        FrFixture::TearDown();
    }
    void In(u32 type, i32 a = 0, i32 b = 0, u32 c = 0, u32 d = 0) {
        OsInputRecord r = {type, a, b, c, d, 0};
        EvtOsTranslate(&r, &ctx_->live);
        EvtDrainLiveQueue(ctx_);
    }
    EvtContext* ctx_ = nullptr;
};

TEST_F(FrInputQueryTest, FramesSeeTheKeysAndButtonsHeldAsTheEventsLeftThem) {
    // What the frame's procedure saw: {message, key or button, the query's answers}.
    std::vector<std::vector<u32>> seen;
    g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_MSG_KEY_DOWN || r->message == FR_MSG_KEY_UP) {
            u32 key = ((const u32*)in)[0];
            seen.push_back({r->message, key, FrIsKeyDown(key), FrIsKeyDown(2)});
        }
        if (r->message == FR_MSG_MOUSE_DOWN || r->message == FR_MSG_MOUSE_UP) {
            u32 button = ((const FrMouseMsg*)in)->button;
            seen.push_back({r->message, button, FrIsButtonDown(button), FrIsButtonDown(2)});
        }
        return -1;
    };
    HFrame f = Make();
    FrSetRectAnchored(f, FrPoint{0, 0}, FrSize{1000, 1000});
    FrSetMouseFlags(f, 0x4, 0);  // takes right-button presses too
    FrLayoutPass();
    FrSetFocus(f);
    In(13, 0, 0, 2);      // Shift down
    In(13, 0, 0, 65);     // A down
    In(14, 0, 0, 65);     // A up
    In(14, 0, 0, 2);      // Shift up
    In(16, 500, 500, 2);  // right button down over the frame
    In(16, 500, 500, 0);  // left button down
    In(19, 500, 500, 0);  // left up
    In(19, 500, 500, 2);  // right up
    const std::vector<std::vector<u32>> expect = {
        {FR_MSG_KEY_DOWN, 2, 1, 1}, {FR_MSG_KEY_DOWN, 65, 1, 1},  {FR_MSG_KEY_UP, 65, 0, 1},
        {FR_MSG_KEY_UP, 2, 0, 0},   {FR_MSG_MOUSE_DOWN, 2, 1, 1}, {FR_MSG_MOUSE_DOWN, 0, 1, 1},
        {FR_MSG_MOUSE_UP, 0, 0, 1}, {FR_MSG_MOUSE_UP, 2, 0, 0},
    };
    EXPECT_EQ(expect, seen);
    // Caps Lock's toggle comes from the platform's key state.
    EXPECT_EQ(0u, FrIsCapsLockOn(5));
    OsInputQueueMessage(nullptr, 0x0100, 0x14, 0x003A0001);
    OsInputQueueMessage(nullptr, 0x0101, 0x14, 0xC03A0001);
    EXPECT_EQ(1u, FrIsCapsLockOn(5));
    EXPECT_ED_ASSERT_IN(FrIsKeyDown(117), "EvtOs");
    EXPECT_ED_ASSERT_IN(FrIsCapsLockOn(117), "EvtOs");
    EXPECT_ED_ASSERT_IN(FrIsButtonDown(5), "EvtOs");
}

}  // namespace
