// The frame queue: one queued frame shows at a time across containers, by container priority
// and then by queueing order; what each frame is told; and the placement container's
// alignment of its children by where it stands on the screen.
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

std::vector<u32> g_showing;  // the in word of every queue notice
std::vector<std::pair<HFrame, u32>> g_requests;
u32 g_hideAnswer = 1;

u32 PopupProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message >= 70 && r->message <= 72) {
        g_requests.push_back({r->frame, r->message});
        if (r->message == 71 && out) *(u32*)out = g_hideAnswer;
        return 1;
    }
    if (r->message == FR_MSG_MEASURE) {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m->wanted) *m->wanted = FrSize{100, 50};
        return 0;
    }
    return FrDefProc(r, in, out);
}

class UiFrameQueueTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_watched = {UI_NOTICE_QUEUE_SHOWING};
        g_showing.clear();
        g_requests.clear();
        g_hideAnswer = 1;
        ASSERT_EQ(1u, StartUi());
        g_onNotice = [](u32 code, void* in, void*) {
            if (code == UI_NOTICE_QUEUE_SHOWING) g_showing.push_back(*(const u32*)in);
        };
    }
    void TearDown() override {
        In([&] {
            for (HFrame q : queues_)
                if (FrIsValid(q)) FrDestroy(q);
        });
        UiFixture::TearDown();
    }
    std::vector<HFrame> queues_;

    HFrame Queue(i32 priority, u32 style = 0) {
        HFrame q = 0;
        In([&] {
            q = FrCreate(Root(), style, 40 + (u32)queues_.size(), UiFrameQueueProc, (uintptr_t)&priority, nullptr);
            FrSetRectAnchored(q, FrPoint{0, 0}, FrSize{400, 300});
        });
        queues_.push_back(q);
        return q;
    }
    HFrame Add(HFrame q, u32 id) {
        HFrame child = 0;
        In([&] {
            UiPlacementChildDesc d{0, id, PopupProc, 0};
            FrSendMsg(q, 75, &d, &child);
        });
        return child;
    }
    void Tell(HFrame child, u32 code, u32* out = nullptr) {
        In([&] { FrNotifyParent(child, code, nullptr, out); });
    }
    HFrame Current() {
        HFrame f = 0;
        In([&] { f = UiFrameQueueCurrent(); });
        return f;
    }
    bool Shown(HFrame f) {
        u32 s = 0;
        In([&] { s = FrIsValid(f) && FrIsShown(f); });
        return s != 0;
    }
};

TEST_F(UiFrameQueueTest, FramesOfOneContainerShowOneAfterAnother) {
    HFrame q = Queue(0);
    HFrame a = Add(q, 1);
    HFrame b = Add(q, 2);
    EXPECT_EQ(a, Current());
    EXPECT_TRUE(Shown(a));
    EXPECT_FALSE(Shown(b));
    // The shown frame heard that it was shown, then that another waits behind it.
    ASSERT_EQ(2u, g_requests.size());
    EXPECT_EQ(std::make_pair(a, 70u), g_requests[0]);
    EXPECT_EQ(std::make_pair(a, 72u), g_requests[1]);

    Tell(a, 6);  // dismissed: hidden, and the next one comes up
    EXPECT_FALSE(Shown(a));
    EXPECT_TRUE(Shown(b));
    EXPECT_EQ(b, Current());
    EXPECT_EQ((std::vector<u32>{1, 0, 1}), g_showing);

    // Put aside without hiding: b stays visible but leaves the queue; nothing is current.
    Tell(b, 7);
    EXPECT_TRUE(Shown(b));
    EXPECT_EQ(0u, Current());
    // Queued again, it is current once more.
    Tell(b, 9);
    EXPECT_EQ(b, Current());
    // Destroying the current frame brings up nothing when nothing waits.
    In([&] { FrDestroy(b); });
    EXPECT_EQ(0u, Current());
    EXPECT_EQ(0u, g_showing.back());
}

// A frame put aside without hiding (an item that fades out) keeps its container's place, where
// the container's next frame comes up: the next one is current at once but comes into view when
// the one before has gone (destroyed at its fade's end, or hidden), whether it waited behind it
// or came later; a frame of another container, which stands elsewhere, does not wait.
TEST_F(UiFrameQueueTest, AContainersNextFrameWaitsOutOfViewWhileTheLastOneFadesOut) {
    HFrame q = Queue(0), other = Queue(0);
    HFrame a = Add(q, 1), b = Add(q, 2), o = Add(other, 1);
    Tell(a, 7);
    EXPECT_EQ(b, Current());
    EXPECT_TRUE(Shown(a));
    EXPECT_FALSE(Shown(b)) << "not over the one fading out";
    In([&] { FrDestroy(a); });
    EXPECT_TRUE(Shown(b)) << "in view once the first has gone";
    Tell(b, 7);
    EXPECT_EQ(o, Current());
    EXPECT_TRUE(Shown(o)) << "another container's frame stands elsewhere";
    EXPECT_TRUE(Shown(b));
    Tell(o, 6);
    EXPECT_EQ(0u, Current());
    HFrame c = Add(q, 3);
    EXPECT_EQ(c, Current());
    EXPECT_FALSE(Shown(c)) << "queued after the last one left, while it still fades";
    Tell(b, 8);
    EXPECT_TRUE(Shown(c)) << "in view once the last one is hidden";
}

TEST_F(UiFrameQueueTest, PriorityDecidesBetweenContainersAndOrderWithinALevel) {
    HFrame low = Queue(1), high = Queue(5), high2 = Queue(5);
    HFrame l = Add(low, 1);
    EXPECT_EQ(l, Current());
    // Queued later in higher-priority containers: they do not replace the shown frame.
    HFrame h2 = Add(high2, 1);
    HFrame h = Add(high, 1);
    EXPECT_EQ(l, Current());
    EXPECT_FALSE(Shown(h));
    // Once it leaves, the higher level comes next; within it the earlier queued wins.
    Tell(l, 6);
    EXPECT_EQ(h2, Current());
    Tell(h2, 6);
    EXPECT_EQ(h, Current());
    Tell(h, 6);
    EXPECT_EQ(0u, Current());
}

TEST_F(UiFrameQueueTest, HidingKeepsTheFrameCurrentAndTheOthersWaiting) {
    HFrame q = Queue(0);
    HFrame a = Add(q, 1), b = Add(q, 2);
    Tell(a, 8);
    EXPECT_FALSE(Shown(a));
    EXPECT_FALSE(Shown(b));
    EXPECT_EQ(a, Current());
    u32 current = 9, later = 9;
    Tell(a, 10, &current);
    Tell(a, 11, &later);
    EXPECT_EQ(1u, current);
    EXPECT_EQ(1u, later);  // b waits behind it
    Tell(b, 10, &current);
    Tell(b, 11, &later);
    EXPECT_EQ(0u, current);
    EXPECT_EQ(0u, later);
    Tell(a, 6);
    EXPECT_EQ(b, Current());
}

TEST_F(UiFrameQueueTest, RemovingAChildFollowsItsState) {
    HFrame q = Queue(0);
    HFrame a = Add(q, 1), b = Add(q, 2);
    // A hidden (waiting) child is destroyed.
    In([&] { FrSendMsg(q, 74, (void*)(uintptr_t)2, nullptr); });
    u32 valid = 1;
    In([&] { valid = FrIsValid(b); });
    EXPECT_EQ(0u, valid);
    // A shown queued child is asked whether to hide; it says no, so it stays visible.
    g_hideAnswer = 0;
    g_requests.clear();
    In([&] { FrSendMsg(q, 74, (void*)(uintptr_t)1, nullptr); });
    ASSERT_FALSE(g_requests.empty());
    EXPECT_EQ(71u, g_requests[0].second);
    EXPECT_TRUE(Shown(a));
    EXPECT_EQ(0u, Current());
    // A shown child that is not queued is left alone.
    In([&] { FrSendMsg(q, 74, (void*)(uintptr_t)1, nullptr); });
    EXPECT_TRUE(Shown(a));
}

TEST_F(UiFrameQueueTest, ContainerOfStyle4096GoesWithItsLastChild) {
    HFrame q = Queue(0, 4096);
    HFrame a = Add(q, 1), b = Add(q, 2);
    In([&] { FrDestroy(a); });
    u32 valid = 0;
    In([&] { valid = FrIsValid(q); });
    EXPECT_EQ(1u, valid);
    EXPECT_EQ(b, Current());
    In([&] { FrDestroy(b); });
    In([&] { valid = FrIsValid(q); });
    EXPECT_EQ(0u, valid);
    EXPECT_EQ(0u, Current());
    // A queue made after the last one left starts afresh.
    HFrame q2 = Queue(0);
    HFrame c = Add(q2, 1);
    EXPECT_EQ(c, Current());
}

// Where a child of a placement container lands for the container's place on the screen.
TEST_F(UiFrameQueueTest, PlacementContainerAlignsByItsPlace) {
    struct Case {
        float x, y;   // lower-left corner in the root (1024 x 768, y upward)
        float cx, cy; // the child's lower-left corner inside the container (300 x 200)
    } cases[] = {
        {0, 568, 0, 150},        // top left: left and top aligned
        {724, 0, 200, 0},        // bottom right
        {362, 284, 100, 75},     // middle: centred both ways
        {0, 284, 0, 75},         // left edge, middle height
    };
    for (const Case& c : cases) {
        HFrame container = 0, child = 0;
        In([&] {
            container = FrCreate(Root(), 0, 50, UiPlacementContainerProc, 0, nullptr);
            FrSetRectAnchored(container, FrPoint{c.x, c.y}, FrSize{300, 200});
            child = UiPlacementCreateChild(container, 0, 3, PopupProc, 0);
            EXPECT_EQ(child, UiPlacementGetChild(container, 3));
        });
        Frames(2);
        In([&] {
            FrRect cr{}, pr{};
            FrGetFrameRect(&cr, child);
            FrGetClientRect(&pr, container);
            EXPECT_NEAR(c.cx, cr.x0 - pr.x0, 0.5f) << c.x << "," << c.y;
            EXPECT_NEAR(c.cy, cr.y0 - pr.y0, 0.5f) << c.x << "," << c.y;
            EXPECT_NEAR(100, cr.x1 - cr.x0, 0.5f);
            FrDestroy(container);
        });
    }
}

}  // namespace
