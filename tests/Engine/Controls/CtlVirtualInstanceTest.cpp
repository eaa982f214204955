// The controller template of virtual operations: dispatch to its operations, hooks, destroy order.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Shared by the window class and the lower procedure, so one list shows their relative order. It
// outlives a test, hence the clearing before each checked step.
std::vector<std::string> g_slotEvents;

// A window class that overrides a few slots and hooks request 70.
class Window : public CtlVirtualInstance {
public:
    ~Window() override { g_slotEvents.push_back("destructor"); }
    void OnCreate(void*) override { g_slotEvents.push_back("create"); }
    void OnDestroy() override { g_slotEvents.push_back("destroy"); }
    void OnQueryInsets(void* out) override {
        // All four insets get the same value, so the one that Lower changes stands out.
        float* insets = (float*)out;
        insets[0] = insets[1] = insets[2] = insets[3] = 7;
    }
    // Not an override: the template finds it through its class argument and calls OnHook only for
    // the messages accepted here.
    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        g_slotEvents.push_back("hook");
        // The hook's result becomes the result of the send, so the sender gets its own parameter
        // back.
        return (i64)(uintptr_t)in;
    }
};

class Bare : public CtlVirtualInstance {};

// Lower procedure: overwrites the insets, logs what reaches it.
u32 Lower(const FrMsgRecord* r, void* in, void* out) {
    // Runs after the window's slot on the same buffer, so its write wins for the second inset.
    if (r->message == FR_MSG_INSETS) {
        ((float*)out)[1] = 1;
        g_slotEvents.push_back("lower insets");
    }
    if (r->message == FR_MSG_DESTROY) g_slotEvents.push_back("lower destroy");
    return frtest::Logged("L", r, in, out);
}

class CtlVirtualInstanceTest : public CtlFixture {};

TEST_F(CtlVirtualInstanceTest, SlotsRunThenLowerProceduresStillSeeTheMessage) {
    g_slotEvents.clear();
    HFrame f = FrCreate(0, 0, 0, Lower, 0, nullptr);
    // Pushing the procedure already creates the object, before any message is sent by the test.
    FrPushProc(f, CtlVirtualInstanceProc<Window>, 0);
    EXPECT_EQ(std::vector<std::string>{"create"}, g_slotEvents);
    float insets[4] = {0, 0, 0, 0};
    Send(f, FR_MSG_INSETS, nullptr, insets);
    EXPECT_EQ(7, insets[0]);
    EXPECT_EQ(1, insets[1]);  // the lower procedure overwrote one value
    g_slotEvents.clear();
    EXPECT_EQ(5u, FrSendMsg(f, 70, (void*)5, nullptr));
    EXPECT_EQ(std::vector<std::string>{"hook"}, g_slotEvents);
    // Lower logs every message it receives, so a count of 0 proves that a hooked message ends at
    // the hook.
    EXPECT_EQ(0u, frtest::CountOf(70, f));  // the hook stopped it
    g_slotEvents.clear();
    FrDestroy(f);
    // The lower entry's own message 11 comes from the framework, after the template's.
    EXPECT_EQ((std::vector<std::string>{"destroy", "destructor", "lower destroy"}), g_slotEvents);
}

TEST_F(CtlVirtualInstanceTest, ClassWithoutOverridesPassesEverythingOn) {
    HFrame f = FrCreate(0, 0, 0, frtest::ProcA, 0, nullptr);
    FrPushProc(f, CtlVirtualInstanceProc<Bare>, 0);
    // Forgets the calls made during creation, so only the two messages below are compared.
    frtest::g_calls.clear();
    FrSendMsg(f, 77, nullptr, nullptr);
    Send(f, FR_MSG_SHOWN, (void*)1);
    EXPECT_EQ((std::vector<u32>{77, 50}), frtest::Messages("A", f));
}

TEST_F(CtlVirtualInstanceTest, SecondCreateAndMissingObjectAssert) {
    // The record's word holds the object pointer. Any nonzero value means an object exists, so a
    // second create asserts before the 1 could be used as an address.
    uintptr_t word = 1;
    FrMsgRecord rec{1, FR_MSG_CREATE, &word, 0, 0, 0};
    EXPECT_ED_ASSERT(CtlVirtualInstanceProc<Bare>(&rec, nullptr, nullptr), "UiCtlInstance", 90);
    // With no object stored, destroy has nothing to delete and asserts.
    word = 0;
    rec.message = FR_MSG_DESTROY;
    EXPECT_ED_ASSERT(CtlVirtualInstanceProc<Bare>(&rec, nullptr, nullptr), "UiCtlInstance", 111);
    // Without a word to read, FromMsg cannot look up an object at all and asserts too.
    rec.param = nullptr;
    EXPECT_ED_ASSERT(CtlVirtualInstance::FromMsg(&rec), "UiCtlInstance", 109);
}

}  // namespace
