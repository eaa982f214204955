#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Support/TestAssert.h"

// Slots no module owns, free for these tests.
enum : u32 { SLOT_A = 4, SLOT_B = 13, SLOT_C = 20 };

namespace {
std::vector<std::pair<u32, uintptr_t>> g_destroyed;
int g_createdA;

void* CreateA() {
    ++g_createdA;
    return (void*)(uintptr_t)(0xA000 + g_createdA);
}
// Records what the lower slot held in the context being created.
void* CreateB() { return (void*)((uintptr_t)PropGet(SLOT_A) + 1); }
void DestroyA(void* p) { g_destroyed.push_back({SLOT_A, (uintptr_t)p}); }
void DestroyB(void* p) { g_destroyed.push_back({SLOT_B, (uintptr_t)p}); }
void DestroyC(void* p) { g_destroyed.push_back({SLOT_C, (uintptr_t)p}); }

struct PropTest : testing::Test {
    void SetUp() override {
        g_destroyed.clear();
        g_createdA = 0;
        PropSetThreadContext(nullptr);
    }
    void TearDown() override {
        for (u32 s : {SLOT_A, SLOT_B, SLOT_C}) {
            PropSetCreator(s, nullptr);
            PropSetDestroyer(s, nullptr);
        }
        PropSetThreadContext(nullptr);
    }
};
}  // namespace

TEST_F(PropTest, CreatorsRunInSlotOrderInsideTheNewContext) {
    PropSetCreator(SLOT_B, CreateB);
    PropSetCreator(SLOT_A, CreateA);
    PropSet(SLOT_A, (void*)0x5000);  // the process context's own value

    PropContext* ctx = PropContextCreate(PROP_CREATE_INTERACTIVE);
    EXPECT_EQ((uintptr_t)0xA001, (uintptr_t)ctx->slots[SLOT_A]);
    // The slot B creator saw the new context's slot A, not the caller's.
    EXPECT_EQ((uintptr_t)0xA002, (uintptr_t)ctx->slots[SLOT_B]);
    EXPECT_EQ(0u, ctx->nonInteractive);
    EXPECT_EQ(nullptr, PropGetThreadContext());
    EXPECT_EQ((void*)0x5000, PropGet(SLOT_A));

    PropContextDestroy(ctx);
    PropSet(SLOT_A, nullptr);
}

TEST_F(PropTest, NoCreatorsFlagLeavesSlotsEmptyButDestroyersStillRun) {
    PropSetCreator(SLOT_A, CreateA);
    PropSetDestroyer(SLOT_A, DestroyA);
    PropSetDestroyer(SLOT_B, DestroyB);
    PropSetDestroyer(SLOT_C, DestroyC);

    PropContext* ctx = PropContextCreate(PROP_CREATE_NO_CREATORS);
    for (u32 i = 0; i < PROP_SLOT_COUNT; ++i) EXPECT_EQ(nullptr, ctx->slots[i]) << i;
    EXPECT_EQ(0, g_createdA);
    EXPECT_EQ(1u, ctx->nonInteractive);

    // Slots filled later are destroyed from the highest slot down; empty ones are skipped.
    PropSetThreadContext(ctx);
    PropSet(SLOT_A, (void*)0x11);
    PropSet(SLOT_C, (void*)0x33);
    PropSetThreadContext(nullptr);
    PropContextDestroy(ctx);

    ASSERT_EQ(2u, g_destroyed.size());
    EXPECT_EQ(SLOT_C, g_destroyed[0].first);
    EXPECT_EQ(0x33u, g_destroyed[0].second);
    EXPECT_EQ(SLOT_A, g_destroyed[1].first);
    EXPECT_EQ(0x11u, g_destroyed[1].second);
}

TEST_F(PropTest, DestroyersSeeTheDestroyedContextAsCurrent) {
    static PropContext* seen;
    PropSetDestroyer(SLOT_A, [](void*) { seen = PropGetThreadContext(); });
    PropContext* ctx = PropContextCreate(0);
    ctx->slots[SLOT_A] = (void*)1;
    PropContextDestroy(ctx);
    EXPECT_EQ(ctx, seen);
}

TEST_F(PropTest, DestroyRestoresTheCallersContext) {
    PropContext* mine = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropContext* other = PropContextCreate(0);
    PropSetThreadContext(mine);
    PropContextDestroy(other);
    EXPECT_EQ(mine, PropGetThreadContext());

    // Destroying the thread's own context leaves the thread without one.
    PropContextDestroy(mine);
    EXPECT_EQ(nullptr, PropGetThreadContext());
}

TEST_F(PropTest, GetSetAndInteractiveFollowTheCurrentContext) {
    EXPECT_EQ(1u, PropIsInteractive());  // the process context is interactive

    PropContext* quiet = PropContextCreate(PROP_CREATE_NO_CREATORS);
    PropContext* loud = PropContextCreate(PROP_CREATE_INTERACTIVE | PROP_CREATE_NO_CREATORS);
    PropSetThreadContext(quiet);
    EXPECT_EQ(0u, PropIsInteractive());
    PropSet(SLOT_B, (void*)0x77);
    EXPECT_EQ((void*)0x77, quiet->slots[SLOT_B]);

    PropSetThreadContext(loud);
    EXPECT_EQ(1u, PropIsInteractive());
    EXPECT_EQ(nullptr, PropGet(SLOT_B));

    PropSetThreadContext(nullptr);
    EXPECT_EQ(nullptr, PropGet(SLOT_B));
    PropContextDestroy(quiet);
    PropContextDestroy(loud);
}

TEST_F(PropTest, EachThreadHasItsOwnCurrentContext) {
    PropContext* ctx = PropContextCreate(0);
    PropSetThreadContext(ctx);
    PropContext* seenOnOther = (PropContext*)1;
    u32 interactiveOnOther = 0;
    std::thread t([&] {
        seenOnOther = PropGetThreadContext();
        interactiveOnOther = PropIsInteractive();
    });
    t.join();
    EXPECT_EQ(nullptr, seenOnOther);
    EXPECT_EQ(1u, interactiveOnOther);
    PropSetThreadContext(nullptr);
    PropContextDestroy(ctx);
}

TEST_F(PropTest, ProcessDestroyWithAThreadContextFails) {
    PropContext* ctx = PropContextCreate(PROP_CREATE_NO_CREATORS);
    PropSetThreadContext(ctx);
    EXPECT_ED_ASSERT(PropProcessDestroy(), "Prop", 62);
    PropSetThreadContext(nullptr);
    PropContextDestroy(ctx);
}

// The process context's destruction clears the registrations it uses, so it runs in a
// child process.
TEST_F(PropTest, ProcessDestroyRunsFromTheTopSlotDownOnce) {
    EXPECT_EXIT(
        {
            PropSetDestroyer(SLOT_A, DestroyA);
            PropSetDestroyer(SLOT_B, DestroyB);
            PropSetDestroyer(SLOT_C, DestroyC);
            PropSet(SLOT_A, (void*)0x1);
            PropSet(SLOT_C, (void*)0x3);
            PropProcessDestroy();
            bool ok = g_destroyed.size() == 2 && g_destroyed[0].first == SLOT_C &&
                      g_destroyed[1].first == SLOT_A;
            PropProcessDestroy();  // the destroyers that ran are unregistered
            ok = ok && g_destroyed.size() == 2;
            // A context destroyed afterwards no longer reaches them either.
            PropContext* ctx = PropContextCreate(PROP_CREATE_NO_CREATORS);
            ctx->slots[SLOT_A] = (void*)0x9;
            ctx->slots[SLOT_B] = (void*)0x8;
            PropContextDestroy(ctx);
            ok = ok && g_destroyed.size() == 3 && g_destroyed[2].first == SLOT_B;
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
