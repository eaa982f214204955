// Frame handles, creation and destruction sequences, procedure stacks and vetoes.
#include "Fr/FrTestUtil.h"

using namespace frtest;

namespace {

class FrFrameTest : public FrFixture {};

TEST_F(FrFrameTest, RootIsHandleOneAndDeadHandlesWaitForTheTick) {
    // Handle 0 means no frame, so numbering starts at 1 with the root.
    EXPECT_EQ(1u, root_);
    EXPECT_EQ(0u, FrIsValid(0));
    HFrame a = Make(), b = Make(), c = Make();
    EXPECT_EQ(2u, a);
    EXPECT_EQ(4u, c);
    // b goes before a, and this order decides which handle is handed out first after the release
    // below.
    FrDestroy(b);
    FrDestroy(a);
    EXPECT_EQ(0u, FrIsValid(a));
    EXPECT_EQ(0u, FrIsValid(b));
    // Not reused within the tick.
    HFrame d = Make();
    // 2 and 3 are free by now but still held back, so a new number is taken. A stale handle
    // therefore cannot name a new frame within the same tick.
    EXPECT_EQ(5u, d);
    // Stands in for the end of the tick: from here on the handles of destroyed frames may be used
    // again.
    FrReleasePendingHandles();
    // Last released first.
    EXPECT_EQ(a, Make());
    EXPECT_EQ(b, Make());
    // Unlike FrIsValid, which answers 0, a query on a frame's state asserts on handle 0 and on a
    // number that was not handed out.
    EXPECT_ED_ASSERT_IN(FrIsEnabled(0), "FrFrame");
    EXPECT_ED_ASSERT_IN(FrIsEnabled(a + 100), "FrFrame");
    FrDestroy(b + 100);  // an invalid handle is ignored
    FrDestroyChildren(b + 100);
}

// P names B as its base, B names A.
u32 ChainP(const FrMsgRecord* r, void* in, void* out) {
    // A class names its base by writing through the pointers in the query record. With the
    // creation parameter 3, B receives 4 and the flags 0x5.
    if (r->message == FR_MSG_CLASS_QUERY) {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = ProcB;
        *info->baseFlags = 0x5;
        *info->baseParam = info->param + 1;
    }
    // The query is still passed to ProcP so that it is recorded under the name "P" and seen by the
    // hook.
    return ProcP(r, in, out);
}

TEST_F(FrFrameTest, ClassChainOrderAndParameters) {
    std::vector<std::pair<std::string, uintptr_t>> created;
    std::vector<u32> flagsSeen;
    HFrame sentDuringA = 0;
    // The hook runs inside the test procedures. A result of -1 lets the procedure carry on as
    // usual; another value becomes its answer.
    g_hook = [&](const char* name, const FrMsgRecord* r, void* in, void*) -> i64 {
        // B answers with A and ten times its own parameter: 4 becomes 40. A names no base, which
        // ends the chain.
        if (r->message == FR_MSG_CLASS_QUERY && std::string(name) == "B") {
            FrClassInfo* info = (FrClassInfo*)in;
            *info->base = ProcA;
            *info->baseParam = info->param * 10;
        }
        if (r->message == FR_MSG_CREATE) {
            // At creation the in pointer leads to the parameter meant for this one procedure, not
            // to the one given to FrCreate.
            created.push_back({name, *(uintptr_t*)in});
            flagsSeen.push_back(r->flags);
            // The message is sent from within A's creation, when B and P are not active yet. It
            // must reach A and neither of them, hence "A77" right after "A9" in the expected
            // order.
            if (std::string(name) == "A") {
                // While A handles message 9, the frame's top active procedure is A.
                FrameRecord* rec = FrResolve(r->frame);
                sentDuringA = r->frame;
                FrMsgSend(rec, 77, nullptr, nullptr);
            }
        }
        return -1;
    };
    HFrame f = FrCreate(0, 0, 0, ChainP, 3, nullptr);
    // Class queries: P, B, A; creation A, B, P; first use before each query.
    std::vector<std::string> order;
    // First-use messages are left out of this list and counted separately below.
    for (const Call& c : g_calls)
        if (c.message == FR_MSG_CLASS_QUERY || c.message == FR_MSG_CREATE || c.message == 77)
            order.push_back(c.proc + std::to_string(c.message));
    // The bases are found from the top down, but creation runs from the bottom up, so a procedure
    // can rely on its base being ready.
    EXPECT_EQ((std::vector<std::string>{"P4", "B4", "A4", "A9", "A77", "B9", "P9"}), order);
    EXPECT_EQ(3u, CountOf(FR_MSG_CLASS_FIRST));  // P, B and A, once each
    ASSERT_EQ(3u, created.size());
    EXPECT_EQ((std::pair<std::string, uintptr_t>{"A", 40}), created[0]);
    EXPECT_EQ((std::pair<std::string, uintptr_t>{"B", 4}), created[1]);
    EXPECT_EQ((std::pair<std::string, uintptr_t>{"P", 3}), created[2]);
    EXPECT_EQ(FR_ACTIVE, flagsSeen[0]);
    // The 0x5 that ChainP wrote as base flags has arrived on B's entry, next to the active flag.
    EXPECT_EQ(FR_ACTIVE | 0x5u, flagsSeen[1]);
    EXPECT_EQ(sentDuringA, f);
    EXPECT_TRUE(FrGetState(f) & FR_STATE_ALIVE);
    EXPECT_EQ(FR_MSG_CREATED, Messages("P", f).back());

    // Leaves the calls of the destruction alone in the list.
    g_calls.clear();
    FrDestroy(f);
    std::vector<std::string> destroy;
    for (const Call& c : g_calls)
        if (c.message == FR_MSG_DESTROY) destroy.push_back(c.proc);
    // The reverse of creation: a procedure is told to go while its bases are still there.
    EXPECT_EQ((std::vector<std::string>{"P", "B", "A"}), destroy);
}

TEST_F(FrFrameTest, CloseVetoes) {
    HFrame parent = Make(0, ProcP);
    // Who answers, whether the close is refused, and which codes reach the parent.
    struct Case {
        const char* who;
        u32 message;
        u32 refused;
        std::vector<u32> parentCodes;
    };
    // A refusal by the parent stops the sequence after the close code, so the destroyed code is
    // missing there; a refusal by the frame itself comes earlier still, and the parent hears
    // nothing.
    const Case cases[] = {
        {"A", FR_MSG_CLOSE_QUERY, 1, {}},
        {"P", FR_MSG_NOTIFY, 1, {FR_NOTIFY_CLOSE}},
        // An own answer only keeps the parent out; it is no veto.
        {"A", FR_MSG_NOTIFY_SELF, 0, {FR_NOTIFY_DESTROYED}},
        {"nobody", 0, 0, {FR_NOTIFY_CLOSE, FR_NOTIFY_DESTROYED}},
    };
    for (const Case& c : cases) {
        HFrame child = Make(parent, ProcA, 0, 12);
        std::vector<u32> codes;
        g_hook = [&](const char* name, const FrMsgRecord* r, void* in, void* out) -> i64 {
            // Collected before the filter below, so a code is noted whether or not this case
            // answers it.
            if (r->message == FR_MSG_NOTIFY) codes.push_back(((FrNotifyRecord*)in)->code);
            if (std::string(name) != c.who || r->message != c.message) return -1;
            // The parent answers through the out pointer inside the notify record, not through the
            // message's own out. The ids show that the record names the child and not the
            // receiver.
            if (c.message == FR_MSG_NOTIFY) {
                FrNotifyRecord* n = (FrNotifyRecord*)in;
                EXPECT_EQ(child, n->frame);
                EXPECT_EQ(12u, n->childId);
                *(u32*)n->out = 1;
                return 0;
            }
            // Only the close code is answered. Were the destroyed code answered too, the parent
            // would not receive it and the expected list would be empty.
            if (c.message == FR_MSG_NOTIFY_SELF && ((FrNotifyRecord*)in)->code != FR_NOTIFY_CLOSE) return -1;
            *(u32*)out = 1;
            return 1;
        };
        // The request returns 1 when the frame is gone and 0 when the close was refused.
        EXPECT_EQ(1 - c.refused, FrDestroyRequest(child)) << c.who << c.message;
        EXPECT_EQ(c.refused, FrIsValid(child)) << c.who << c.message;
        EXPECT_EQ(c.parentCodes, codes) << c.who << c.message;
        // The hook holds references to this round's child and codes, so it must be gone before
        // they are.
        g_hook = nullptr;
        // Needed for the refused cases, where the child still lives; for the others the handle is
        // invalid and the call is ignored.
        FrDestroy(child);
    }
}

TEST_F(FrFrameTest, FrameThatDestroysItselfDuringCloseQuery) {
    HFrame parent = Make(0, ProcP);
    HFrame f = Make(parent);
    g_calls.clear();
    g_hook = [&](const char* name, const FrMsgRecord* r, void*, void*) -> i64 {
        // The frame disappears in the middle of the request that is asking it, so the code after
        // the query must check the handle again before going on.
        if (std::string(name) == "A" && r->message == FR_MSG_CLOSE_QUERY) FrDestroy(r->frame);
        return -1;
    };
    // Still reported as closed, since the frame is gone, whoever destroyed it.
    EXPECT_EQ(1u, FrDestroyRequest(f));
    EXPECT_EQ(0u, FrIsValid(f));
    // The parent heard only of the destruction, never of a close request.
    ASSERT_EQ(1u, CountOf(FR_MSG_NOTIFY, parent));
    EXPECT_EQ(1u, CountOf(FR_MSG_NOTIFY_SELF, f));
}

TEST_F(FrFrameTest, ChildNotificationStoppedBySelfAnswer) {
    HFrame parent = Make(0, ProcP);
    HFrame child = Make(parent, ProcA, 0, 9);
    g_calls.clear();
    // Nobody answers, so the notification travels on to the parent and the result stays 0.
    EXPECT_EQ(0u, FrNotifyParent(child, 6, nullptr, nullptr));
    EXPECT_EQ((std::vector<u32>{FR_MSG_NOTIFY}), Messages("P", parent));
    g_calls.clear();
    // The value in out counts, not the return value: the hook returns 0, yet 77 stops the
    // notification and comes back to the caller.
    g_hook = [&](const char*, const FrMsgRecord* r, void*, void* out) -> i64 {
        if (r->message == FR_MSG_NOTIFY_SELF) {
            *(u32*)out = 77;
            return 0;
        }
        return -1;
    };
    EXPECT_EQ(77u, FrNotifyParent(child, 6, nullptr, nullptr));
    EXPECT_TRUE(Messages("P", parent).empty());
    // Code 5 is refused here while 6 is accepted above.
    EXPECT_ED_ASSERT_IN(FrNotifyParent(child, 5, nullptr, nullptr), "FrFrame");
}

TEST_F(FrFrameTest, EnableAndShowSendOnlyOnChange) {
    HFrame f = Make(0, ProcA, FR_STYLE_HIDDEN | FR_STYLE_DISABLED);
    EXPECT_EQ(0u, FrIsEnabled(f));
    EXPECT_EQ(0u, FrIsShown(f));
    EXPECT_EQ(0u, FrIsVisible(f));
    g_calls.clear();
    // The frame is already disabled, so this sends nothing. The 5 enables it and sends one
    // message; the 1 after it is no change, so a non-zero value counts simply as on.
    FrEnable(f, 0);
    FrEnable(f, 5);
    FrEnable(f, 1);
    FrShow(f, 1);
    FrShow(f, 1);
    EXPECT_EQ((std::vector<u32>{FR_MSG_ENABLED, FR_MSG_SHOWN}), Messages("A", f));
    EXPECT_EQ(1u, FrIsVisible(f));
    HFrame child = Make(f);
    // Hiding the parent makes the child invisible but leaves the child's own shown state as it
    // was.
    FrShow(f, 0);
    EXPECT_EQ(0u, FrIsVisible(child));
    EXPECT_EQ(1u, FrIsShown(child));
    FrEnable(f, 0);
    EXPECT_EQ(0u, FrIsEnabledInTree(child));
    HFrame popup = Make(f, ProcA, FR_STYLE_POPUP);
    HFrame inPopup = Make(popup);
    EXPECT_EQ(1u, FrIsEnabledInTree(inPopup));  // the walk stops at the popup
}

TEST_F(FrFrameTest, ProcedureStack) {
    HFrame f = Make();
    g_calls.clear();
    g_hook = [&](const char* name, const FrMsgRecord* r, void*, void*) -> i64 {
        // Q answers 2 and the procedure below it 1, so the result of message 70 tells which one is
        // on top.
        if (r->message == 70) return std::string(name) == "Q" ? 2 : 1;
        if (r->message == FR_MSG_CREATE && std::string(name) == "Q") return 33;
        return -1;
    };
    // Q lands at index 1, above the frame's own procedure at 0. Its creation answer of 33 does not
    // show in the result.
    u32 index = FrPushProc(f, ProcQ, 0x10);
    EXPECT_EQ(1u, index);
    EXPECT_EQ((std::vector<u32>{FR_MSG_CLASS_FIRST, FR_MSG_CREATE}), Messages("Q"));
    EXPECT_EQ(2u, FrSendMsg(f, 70, nullptr, nullptr));
    EXPECT_EQ(1u, FrHasProc(f, ProcQ));
    // The first mask is set and the second cleared: 0x10 from the push goes, 0x2 comes, and the
    // active flag stays.
    FrSetProcFlags(f, ProcQ, 0x2, 0x10);
    EXPECT_EQ(FR_ACTIVE | 0x2u, FrResolve(f)->entries[1].flags);
    // The active flag belongs to the framework; a caller may not set it.
    EXPECT_ED_ASSERT_IN(FrSetProcFlags(f, ProcQ, FR_ACTIVE, 0), "FrFrame");
    EXPECT_ED_ASSERT_IN(FrPopProc(f, 0), "FrFrame");
    // 70 is accepted above and 69 is not, and the destroy message cannot be sent by hand even
    // through FrMsgSend.
    EXPECT_ED_ASSERT_IN(FrSendMsg(f, 69, nullptr, nullptr), "FrFrame");
    EXPECT_ED_ASSERT_IN(FrMsgSend(FrResolve(f), FR_MSG_DESTROY, nullptr, nullptr), "FrFrame");
    // Replacing Q with null sends it the destroy message and leaves an empty entry, which the pop
    // then removes.
    EXPECT_EQ(0u, FrSetProc(f, 1, nullptr, 0));
    EXPECT_EQ(FR_MSG_DESTROY, Messages("Q").back());
    FrPopProc(f, 1);
    EXPECT_EQ(0u, FrHasProc(f, ProcQ));
    EXPECT_EQ(1u, FrSendMsg(f, 70, nullptr, nullptr));
    // A param word left set forbids replacing the entry.
    FrResolve(f)->entries[0].param = 1;
    EXPECT_ED_ASSERT_IN(FrSetProc(f, 0, ProcQ, 0), "FrFrame");
    // Cleared again so that the next assertion comes from the index 3, which lies beyond the one
    // entry left.
    FrResolve(f)->entries[0].param = 0;
    EXPECT_ED_ASSERT_IN(FrSetProc(f, 3, ProcQ, 0), "FrFrame");
}

TEST_F(FrFrameTest, DefProcPassesDownAndBottomAnswersZero) {
    // A frame whose stack is empty answers 0.
    EXPECT_EQ(0u, FrMsgSend(FrGetRoot(), 70, nullptr, nullptr));
    HFrame f = Make(0, ProcA);
    FrPushProc(f, ProcB, 0);
    g_calls.clear();
    g_hook = [&](const char* name, const FrMsgRecord* r, void*, void*) -> i64 {
        if (r->message == 70 && std::string(name) == "A") return 0;  // the lowest stops it
        return -1;
    };
    EXPECT_EQ(0u, FrSendMsg(f, 70, nullptr, nullptr));
    // The last field is the position in the stack: B at 1 is asked first, and its default handling
    // hands the message to A at 0.
    EXPECT_EQ((std::vector<Call>{{"B", f, 70, 1}, {"A", f, 70, 0}}), g_calls);
    g_hook = nullptr;
    // A record made by hand for position 0: nothing lies below it, so the default procedure has no
    // one to pass the message to.
    FrMsgRecord rec{f, 70, nullptr, 0, 0, 0};
    EXPECT_EQ(0u, FrDefProc(&rec, nullptr, nullptr));
}

TEST_F(FrFrameTest, LastFrameGoneEndsEveryClassOnce) {
    HFrame a = Make(0, ProcA);
    Make(a, ProcB);
    FrPushProc(a, ProcQ, 0);
    g_calls.clear();
    // Parent 0 stands for the root, so destroying the root takes both frames along. The three
    // class ends are those of A, B and Q; the root has no procedure of its own.
    FrFrameDestroy(FrGetRoot());
    EXPECT_EQ(3u, CountOf(FR_MSG_CLASS_END));
    EXPECT_EQ(0u, FrLiveFrameCount());
}

// Records the frames that receive message 11 and the destroyed notifications their children send.
std::vector<HFrame> g_destroyed, g_toldOfChild;
// Used instead of the recording test procedures to keep just these two lists; everything still
// goes on to the default procedure.
u32 Recorded(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_DESTROY) g_destroyed.push_back(r->frame);
    if (r->message == FR_MSG_NOTIFY && ((const FrNotifyRecord*)in)->code == FR_NOTIFY_DESTROYED)
        g_toldOfChild.push_back(r->frame);
    return FrDefProc(r, in, out);
}

TEST_F(FrFrameTest, DestroyingAChainNestedOneHundredThousandDeepGoesInnermostFirst) {
    // Deep enough that a destruction calling itself once per level would risk running out of
    // stack.
    const u32 depth = 100000;
    std::vector<HFrame> chain;
    for (u32 i = 0; i < depth; i++) chain.push_back(FrCreate(i ? chain.back() : 0, 0, 0, Recorded, 0, nullptr));
    u32 live = FrLiveFrameCount();
    g_destroyed.clear();
    g_toldOfChild.clear();
    FrDestroy(chain.front());
    EXPECT_EQ(live - depth, FrLiveFrameCount());
    // Every parent hears of its child before the child's own children go, and the innermost
    // frame is the first to receive message 11.
    std::vector<HFrame> parents(chain.begin(), chain.end() - 1);
    EXPECT_EQ(parents, g_toldOfChild);
    EXPECT_EQ(std::vector<HFrame>(chain.rbegin(), chain.rend()), g_destroyed);
    for (HFrame f : {chain.front(), chain[depth / 2], chain.back()}) EXPECT_EQ(0u, FrIsValid(f));
    g_destroyed.clear();
    g_toldOfChild.clear();
}

// The end of the topmost popup activates the one under it, which may destroy the first again
// (an edit box that loses the focus closes its suggestions): the frame goes once, the other
// stays.
TEST_F(FrFrameTest, APopupDestroyedAgainByThePopupItsEndActivatesGoesOnce) {
    // top is created last and so lies above under; destroying it is what activates under.
    const HFrame under = Make(0, ProcA, FR_STYLE_POPUP), top = Make(0, ProcB, FR_STYLE_POPUP);
    const u32 live = FrLiveFrameCount();
    u32 activations = 0, destroyed = 0;
    g_hook = [&](const char* name, const FrMsgRecord* r, void*, void*) -> i64 {
        // Destroys top a second time while the first call on it is still running.
        if (std::string(name) == "A" && r->message == FR_MSG_ACTIVATE && r->frame == under) {
            activations++;
            FrDestroy(top);
        }
        if (std::string(name) == "B" && r->message == FR_MSG_DESTROY) destroyed++;
        return -1;
    };
    FrDestroy(top);
    g_hook = nullptr;
    // At least one activation is required, otherwise the nested destroy did not happen and the
    // checks below would prove nothing.
    EXPECT_LE(1u, activations);
    EXPECT_EQ(1u, destroyed);
    EXPECT_EQ(0u, FrIsValid(top));
    EXPECT_NE(0u, FrIsValid(under));
    // Exactly one less: a frame taken down twice would also be subtracted twice.
    EXPECT_EQ(live - 1, FrLiveFrameCount());
    FrDestroy(under);
}

}  // namespace
