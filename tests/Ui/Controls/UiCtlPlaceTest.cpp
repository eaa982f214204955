// The placement handle: the parts it answers to the hit test, nudging with the arrow keys,
// dragging its edges over windows that accept or refuse a new size, following the window's
// preference when it changes elsewhere, and its notices.
#include <map>

#include "Fr/FrInt.h"
#include "Pr/Pr.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

const u32 kTargetId = 7;
const u32 kPref = 5;

std::map<u32, u32> g_stored;      // window preference id -> change notices
std::map<HFrame, FrSize> g_fixed;  // targets that answer the measure message with a fixed size
bool g_applyPrefs;                // the host lays its windows out from their preferences

void PostNotice(u32 code, const void* in, void* out) { FrPostNotice(code, (void*)in, out); }
const PrServices kServices = {PostNotice, nullptr, nullptr, nullptr, nullptr};

// The windows' owner: counts the stored placements and, when asked, moves its window as the
// preference says.
u32 HostProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == PR_NOTICE_WINDOW && in) {
        const PrNoticeRecord* n = (const PrNoticeRecord*)in;
        g_stored[n->id]++;
        HFrame target = FrGetChild(r->frame, kTargetId);
        if (g_applyPrefs && n->id == kPref && target) {
            PrFramePlacement p;
            PrWindowToFrame((const PrWindowRecord*)n->value, &p);
            FrPlacement fp{p.flags, p.offsets[0], p.offsets[1], p.offsets[2], p.offsets[3]};
            FrSetPlacement(target, &fp);
        }
    }
    return FrDefProc(r, in, out);
}

u32 TargetProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MEASURE) {
        auto it = g_fixed.find(r->frame);
        if (it != g_fixed.end()) {
            *((FrSize**)((float*)in + 2))[0] = it->second;
            return 0;
        }
    }
    return FrDefProc(r, in, out);
}

class UiCtlPlaceTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        g_stored.clear();
        g_fixed.clear();
        g_applyPrefs = false;
        PrSetServices(&kServices);
        FrGetScreenExtent(&ext_);
        host_ = FrCreate(0, 0, 0, HostProc, 0, nullptr);
        FrSetRectAnchored(host_, FrPoint{0, 0}, FrSize{ext_.w, ext_.h});
        FrRegisterNotice(host_, PR_NOTICE_WINDOW);
    }
    void TearDown() override {
        PrSetServices(nullptr);
        UiCtlFixture::TearDown();
    }
    // A window at (x, y) from the lower left of its host, of size w by h.
    HFrame Window(float x, float y, float w, float h, u32 id = kTargetId) {
        HFrame t = FrCreate(host_, 0, id, TargetProc, 0, nullptr);
        FrSetRectAnchored(t, FrPoint{x, y}, FrSize{w, h});
        FrLayoutPass();
        return t;
    }
    HFrame Handle(u32 targetId = kTargetId, u32 pref = kPref) {
        const u32 param[2] = {targetId, pref};
        HFrame h = FrCreate(host_, 0, 40, UiCtlPlaceProc, (uintptr_t)param, nullptr);
        FrLayoutPass();
        return h;
    }
    static FrRect Rect(HFrame f) {
        FrLayoutPass();
        return Placed(f);
    }
    static void ExpectRect(const FrRect& want, const FrRect& got, const char* what) {
        EXPECT_NEAR(want.x0, got.x0, 0.01f) << what;
        EXPECT_NEAR(want.y0, got.y0, 0.01f) << what;
        EXPECT_NEAR(want.x1, got.x1, 0.01f) << what;
        EXPECT_NEAR(want.y1, got.y1, 0.01f) << what;
    }
    void MouseAt(u32 kind, u32 button, float x, float y, u32 held, u32 doublePress = 0) {
        FrMouseEvent e{button, doublePress, x / ext_.w, y / ext_.h, held, 0};
        EvtDispatchInfo info{EVT_ORIGIN_LIVE, kind, sizeof e, nullptr, nullptr};
        frtest::FrMouseDispatch(&info, &e);
    }
    // Presses at (x0, y0), moves to (x1, y1), lets the frames be laid out, and releases.
    void Drag(float x0, float y0, float x1, float y1) {
        MouseAt(EVT_MOUSE_MOVE, 5, x0, y0, 0);
        MouseAt(EVT_BUTTON_DOWN, 0, x0, y0, 1);
        MouseAt(EVT_MOUSE_MOVE, 5, x1, y1, 1);
        FrLayoutPass();
        MouseAt(EVT_BUTTON_UP, 0, x1, y1, 0);
        FrLayoutPass();
    }
    static void Key(HFrame h, u32 key) {
        CtlKeyMsg k{key, 0, 0};
        Send(h, FR_MSG_KEY_DOWN, &k);
    }
    static void Tick() {
        float rec[2] = {0.016f, 0.016f};
        FrNoticeBroadcast(FR_NOTICE_TICK, rec, nullptr);
    }
    // The stored preference laid out in the host.
    FrRect StoredRect() {
        PrWindowRecord record;
        PrGetWindow(kPref, &record);
        PrFramePlacement p;
        PrWindowToFrame(&record, &p);
        HFrame probe = FrCreate(host_, FR_STYLE_HIDDEN, 99, FrDefProc, 0, nullptr);
        FrPlacement fp{p.flags, p.offsets[0], p.offsets[1], p.offsets[2], p.offsets[3]};
        FrSetPlacement(probe, &fp);
        FrRect r = Rect(probe);
        FrDestroy(probe);
        return r;
    }
    FrSize ext_{};
    HFrame host_ = 0;
};

TEST_F(UiCtlPlaceTest, HitPartsAroundCornersEdgesAndBody) {
    HFrame h = Handle();
    struct Case {
        float x, y;
        u32 part;
    } cases[] = {
        {-3, 103, 4},   {203, 103, 5}, {203, -3, 6}, {-3, -3, 7},  {100, 103, 8},  {203, 50, 9},
        {100, -3, 10},  {-3, 50, 11},  {3, 97, 4},   {100, 50, 12}, {20, 80, 12},   {-5, 50, 0},
        {100, 105, 0},  {205, 50, 0},  {100, -5, 0}, {-5, -5, 0},   {50, 104.5f, 0},
    };
    for (const Case& c : cases) {
        u32 result = 0;
        struct {
            float x, y, w, h;
            u32* result;
        } m{c.x, c.y, 200, 100, &result};
        Send(h, FR_MSG_HIT_FRAME, &m);
        EXPECT_EQ(c.part, result) << c.x << "," << c.y;
    }
}

TEST_F(UiCtlPlaceTest, LiesOverItsWindowAndFindsItLater) {
    HFrame t = Window(100, 200, 200, 100);
    HFrame h = Handle();
    ExpectRect(Placed(t), Rect(h), "over its window");
    // A handle whose window is not there yet keeps trying on every tick.
    const u32 param[2] = {9, 6};
    HFrame late = FrCreate(host_, 0, 41, UiCtlPlaceProc, (uintptr_t)param, nullptr);
    Tick();
    HFrame w9 = Window(500, 300, 120, 80, 9);
    Tick();
    ExpectRect(Placed(w9), Rect(late), "found on the tick");
    // Once placed it no longer listens to ticks; a tick delivered anyway is a broken invariant.
    Tick();
    float rec[2] = {0.016f, 0.016f};
    EXPECT_ED_ASSERT_IN(Send(late, FR_NOTICE_TICK, rec), "UiCtlPlace");
}

TEST_F(UiCtlPlaceTest, ArrowKeysNudgeByAPixelAndStoreEachStep) {
    HFrame t = Window(100, 200, 200, 100);
    HFrame h = Handle();
    for (int i = 0; i < 10; i++) Key(h, 29);
    FrRect want{90, 200, 290, 300};
    ExpectRect(want, Rect(t), "window after ten presses of Left");
    ExpectRect(want, Rect(h), "handle after ten presses of Left");
    EXPECT_EQ(10u, g_stored[kPref]);
    ExpectRect(want, StoredRect(), "stored");
    // Up, Right, Down and Right again; other keys are not handled.
    for (u32 key : {31u, 30u, 28u, 30u, 27u, 9u}) Key(h, key);
    want = FrRect{92, 200, 292, 300};
    ExpectRect(want, Rect(t), "window after the other arrows");
    EXPECT_EQ(14u, g_stored[kPref]);
    ExpectRect(want, StoredRect(), "stored after the other arrows");
    // Without its window a handle moves nothing.
    FrDestroy(t);
    Key(h, 29);
    EXPECT_EQ(14u, g_stored[kPref]);
}

TEST_F(UiCtlPlaceTest, DraggedEdgesKeepTheOppositeEdge) {
    struct Case {
        const char* what;
        float x0, y0, x1, y1;  // the drag, in host coordinates
        bool refuses;          // the window keeps its size
        FrRect want;
    } cases[] = {
        // The left edge (part 11) moved 50 to the left.
        {"left, resizable", 100, 250, 50, 250, false, {50, 200, 300, 300}},
        {"left, fixed size", 100, 250, 50, 250, true, {100, 200, 300, 300}},
        // The upper left corner (part 4) pulled up and left.
        {"upper left, fixed size", 100, 300, 60, 330, true, {100, 200, 300, 300}},
        {"upper left, resizable", 100, 300, 60, 330, false, {60, 200, 300, 330}},
        // The lower edge (part 10) pulled down.
        {"bottom, resizable", 200, 200, 200, 170, false, {100, 170, 300, 300}},
        {"bottom, fixed size", 200, 200, 200, 170, true, {100, 200, 300, 300}},
        // The right edge (part 9) and the body (part 12).
        {"right, resizable", 300, 250, 340, 250, false, {100, 200, 340, 300}},
        {"body", 180, 260, 230, 240, true, {150, 180, 350, 280}},
    };
    for (const Case& c : cases) {
        HFrame t = Window(100, 200, 200, 100);
        if (c.refuses) g_fixed[t] = FrSize{200, 100};
        PrResetWindow(kPref);  // so that every case stores a change
        HFrame h = Handle();
        g_stored.clear();
        Drag(c.x0, c.y0, c.x1, c.y1);
        ExpectRect(c.want, Rect(t), c.what);
        ExpectRect(c.want, Rect(h), c.what);  // the handle settles on its window when released
        EXPECT_EQ(1u, g_stored[kPref]) << c.what;
        ExpectRect(c.want, StoredRect(), c.what);
        FrDestroy(h);
        FrDestroy(t);
        g_fixed.clear();
    }
}

// A window its owner places by a form (as the game view places its display and moves the mission
// status beside the inventory) stays placed by its forms while customising shows a handle over
// it: the handle's own layout moves nothing, and the next form its owner applies still moves
// it. A drag of the handle still takes it out of its form.
TEST_F(UiCtlPlaceTest, AHandleLeavesAFormsWindowToItsFormsUntilDragged) {
    const FrIntSize design{(i32)ext_.w, (i32)ext_.h};
    const u32 left = 0x2, top = 0x8;
    const u32 first[1][8] = {{kTargetId, 100, 100, 200, 100, top | left, 0, 0}};
    const u32 second[1][8] = {{kTargetId, 400, 150, 200, 100, top | left, 0, 0}};
    HFrame t = FrCreate(host_, 0, kTargetId, TargetProc, 0, nullptr);
    FrDefineLayout(host_, u"UiCtlPlaceTest-First", &design, 1, first);
    const FrRect atFirst = Rect(t);
    HFrame h = Handle();
    ExpectRect(atFirst, Rect(h), "the handle over its window");
    FrPlacement p;
    FrGetPlacement(t, &p);
    EXPECT_EQ(0x1u, p.flags & 0x1u) << "the window is still placed by its form";
    FrDefineLayout(host_, u"UiCtlPlaceTest-Second", &design, 1, second);
    const FrRect atSecond = Rect(t);
    EXPECT_NEAR(atFirst.x0 + 300, atSecond.x0, 0.01f) << "the window follows its owner's next form";
    EXPECT_NEAR(atFirst.y0 - 50, atSecond.y0, 0.01f) << "the window follows its owner's next form";
    EXPECT_EQ(0u, g_stored[kPref]) << "nothing stored without a move";
    // The handle dragged by its body (where it was laid): the window goes where the player puts
    // it, out of its forms.
    const FrRect handle = Rect(h);
    const float cx = (handle.x0 + handle.x1) / 2, cy = (handle.y0 + handle.y1) / 2;
    Drag(cx, cy, cx + 30, cy + 20);
    const FrRect dragged{handle.x0 + 30, handle.y0 + 20, handle.x1 + 30, handle.y1 + 20};
    ExpectRect(dragged, Rect(t), "dragged");
    FrApplyLayout(host_, u"UiCtlPlaceTest-First");
    ExpectRect(dragged, Rect(t), "where the player put it, whatever form its owner applies");
    EXPECT_EQ(1u, g_stored[kPref]);
}

TEST_F(UiCtlPlaceTest, PreferenceChangedElsewhereMovesTheHandleOnTheNextTick) {
    g_applyPrefs = true;
    HFrame t = Window(100, 200, 200, 100);
    HFrame h = Handle();
    PrWindowRecord moved;
    PrGetWindow(kPref, &moved);
    FrPlacement p{0x6, 400, 100, 520, 180};
    const PrFramePlacement pp{p.flags, {p.x1, p.y1, p.x2, p.y2}};
    PrGetWindowForFrame(kPref, &pp, &moved);
    PrSetWindow(kPref, &moved);
    FrRect want{400, 100, 520, 180};
    ExpectRect(want, Rect(t), "window");
    Tick();
    ExpectRect(want, Rect(h), "handle after the tick");
}

TEST_F(UiCtlPlaceTest, DoublePressOnTheBodyRestoresTheRecordFromTheStart) {
    Window(100, 200, 200, 100);
    PrWindowRecord start;
    PrGetWindow(kPref, &start);
    HFrame h = Handle();
    for (int i = 0; i < 5; i++) Key(h, 30);
    PrSetWindowFlag(kPref, !(start.flags & PR_WINDOW_ON));
    // A double press on an edge changes nothing; on the body it restores all but the shown bit.
    u32 edge[4] = {1, 0, 11, 11};
    Send(h, 41, edge);
    PrWindowRecord now;
    PrGetWindow(kPref, &now);
    EXPECT_FALSE(PrWindowEquals(&now, &start));
    u32 body[4] = {1, 1u << 12, 12, 12};
    Send(h, 41, body);
    PrGetWindow(kPref, &now);
    EXPECT_EQ((start.flags & ~PR_WINDOW_ON) | (~start.flags & PR_WINDOW_ON), now.flags);
    EXPECT_EQ(start.x1, now.x1);
    EXPECT_EQ(start.y1, now.y1);
    EXPECT_EQ(start.x2, now.x2);
    EXPECT_EQ(start.y2, now.y2);
    // A press of a part gives the handle the keyboard.
    EXPECT_TRUE(FrHasFocus(h));
}

TEST_F(UiCtlPlaceTest, ShownWithTheCustomisePageAndEndedWithCustomising) {
    Window(100, 200, 200, 100);
    HFrame h = Handle();
    u32 off = 0, on = 1;
    FrPostNotice(UI_CTL_NOTICE_CUSTOMISE_PAGE, &off, nullptr);
    EXPECT_FALSE(FrIsShown(h));
    FrPostNotice(UI_CTL_NOTICE_CUSTOMISE_PAGE, &on, nullptr);
    EXPECT_TRUE(FrIsShown(h));
    FrPostNotice(UI_CTL_NOTICE_CUSTOMISE_END, nullptr, nullptr);
    EXPECT_TRUE(!FrIsValid(h) || FrIsDestroying(h));
}

}  // namespace
