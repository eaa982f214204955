// The controller template CtlInstance (create, destroy order, layout answers) and the request
// thunks.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

std::vector<std::string> g_events;

// ---- CtlInstance ----

class Panel : public CtlInstance {
public:
    void OnCreate(void*) { g_events.push_back("create"); }
    void OnDestroy() { g_events.push_back("destroy"); }
    // Logs before looking at tall, so a build that adds nothing still counts as a build.
    void BuildLayout(Ui::CLayout* out) override {
        g_events.push_back("build");
        if (!tall) return;
        out->BeginColumn(0);
        out->AddSpacer(10, 0x10);
        out->EndGroup();
    }
    void OnRequest(const FrMsgRecord* r, void* in, void*) {
        requests.push_back({r->message, (u32)(uintptr_t)in});
    }
    // Static because CtlInstanceProc makes the Panel itself and the tests hold no pointer to it.
    // It is read while the layout is built, so set it before FrPushProc.
    static inline bool tall = false;
    static inline std::vector<std::pair<u32, u32>> requests;
};

// Answers measuring with 33x44 and still passes the message to the logger, whose result it
// returns.
u32 Wanted(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MEASURE) *((CtlMeasureMsg*)in)->wanted = FrSize{33, 44};
    return frtest::Logged("W", r, in, out);
}

class CtlInstanceTest : public CtlFixture {};

TEST_F(CtlInstanceTest, CreateBuildsTheLayoutOnceAndDestroysInOrder) {
    g_events.clear();
    Panel::tall = false;
    HFrame f = FrCreate(0, 0, 0, frtest::ProcA, 0, nullptr);
    FrPushProc(f, CtlInstanceProc<Panel>, 0);
    EXPECT_EQ((std::vector<std::string>{"create", "build"}), g_events);
    g_events.clear();
    FrDestroy(f);
    EXPECT_EQ(std::vector<std::string>{"destroy"}, g_events);
}

// An empty layout leaves the 33 answered by Wanted below. The 10 high spacer makes the layout need
// room, and its 0x10 then replaces the lower answer in both directions.
TEST_F(CtlInstanceTest, MeasureKeepsLowerAnswerUnlessTheLayoutNeedsRoom) {
    Panel::tall = false;
    HFrame f = FrCreate(0, 0, 0, Wanted, 0, nullptr);
    FrPushProc(f, CtlInstanceProc<Panel>, 0);
    EXPECT_EQ(33, Measure(f, 100, 100).w);
    Panel::tall = true;
    HFrame g = FrCreate(0, 0, 0, Wanted, 0, nullptr);
    FrPushProc(g, CtlInstanceProc<Panel>, 0);
    FrSize s = Measure(g, 100, 100);
    EXPECT_EQ(0, s.w);
    EXPECT_EQ(10, s.h);
    // The flag outlives the test, so it is put back for the tests that follow.
    Panel::tall = false;
}

TEST_F(CtlInstanceTest, RequestsReachOnRequestAndGoOn) {
    Panel::requests.clear();
    HFrame f = FrCreate(0, 0, 0, frtest::ProcA, 0, nullptr);
    FrPushProc(f, CtlInstanceProc<Panel>, 0);
    // Drops the calls logged while the frame was set up, so that only request 75 is left to
    // compare.
    frtest::g_calls.clear();
    CtlSendMsg75Param(f, 9);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{75, 9}}), Panel::requests);
    EXPECT_EQ(std::vector<u32>{75}, frtest::Messages("A", f));
}

// DeleteFromMsg frees the block behind the record's word and zeroes the word. A second call finds
// zero and does nothing, while FromMsg asserts on a zero word.
TEST_F(CtlInstanceTest, HandWrittenHelpers) {
    uintptr_t word = (uintptr_t)MemAlloc(16, 0, "test", 1);
    FrMsgRecord rec{1, FR_MSG_DESTROY, &word, 0, 0, 0};
    CtlInstance::DeleteFromMsg(&rec);
    EXPECT_EQ(0u, word);
    CtlInstance::DeleteFromMsg(&rec);
    EXPECT_ED_ASSERT(CtlInstance::FromMsg(&rec), "CtlInstance", 44);
    FrameObject o{9, 9};
    FrameObject::Construct(&o, 5);
    EXPECT_EQ(5u, o.frame);
    EXPECT_EQ(0u, o.word);

    HFrame f = FrCreate(0, 0, 0, frtest::ProcA, 0, nullptr);
    FrCreate(f, 0, 0, Wanted, 0, nullptr);
    FrSize out{0, 0};
    // Both helpers write through this one pointer: the first stores the child's 33x44, the second
    // the offered 100x100.
    CtlMeasureMsg m{100, 100, &out};
    UiCtlMeasureFirstChild(&f, &m);
    EXPECT_EQ(33, out.w);
    UiCtlMeasureOffered(&f, &m);
    EXPECT_EQ(100, out.h);
}

// ---- thunks ----

// A control answering 74 with its entry count through in, and 72 through out.
u32 Counter(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == 74) *(u32*)in = 3;
    if (r->message == 72) *(u32*)out = 8;
    // Adding the two words shows that both halves of the pair arrive: 4 + 7 gives 11.
    if (r->message == 76) return (u32)(((uintptr_t*)in)[0] + ((uintptr_t*)in)[1]);
    return FrDefProc(r, in, out);
}

// The silent frame writes no answer, so its zeros show that the thunks begin with a zeroed result.
TEST_F(CtlInstanceTest, ThunksBuildTheirShapes) {
    HFrame counter = FrCreate(0, 0, 0, Counter, 0, nullptr);
    HFrame silent = FrCreate(0, 0, 0, frtest::ProcA, 0, nullptr);
    EXPECT_EQ(3u, CtlSendMsg74GetIn(counter));
    EXPECT_EQ(0u, CtlSendMsg74GetIn(silent));
    EXPECT_EQ(8u, CtlSendMsg72Get0(counter));
    EXPECT_EQ(0u, CtlSendMsg72Get0(silent));
    EXPECT_EQ(11u, CtlSendMsg76Pair(counter, 4, 7));
    EXPECT_ED_ASSERT_IN(FrSendMsg(counter, 69, nullptr, nullptr), "FrFrame");
}

}  // namespace
