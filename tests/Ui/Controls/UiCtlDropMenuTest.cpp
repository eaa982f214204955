// The drop menu: opening on the opener's switch, the guard against the closing click opening
// it again, choosing, refilling, and its entries' copies of the caller's records and colours.
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

// Drives a drop menu made of an opener (child 0) and a list (child 1) that exists only while it is
// open. SetUp hooks the parent's messages: notice code 6 is counted and calls fill_, which adds
// the entries from inside that notice, and code 7 records the value of the chosen entry. Each test
// therefore sets fill_ before the click that opens the list, then presses entries or the opener
// and checks the counters and whether the list is still there.
class UiCtlDropMenuTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        opens_ = 0;
        chosen_.clear();
        frtest::g_hook = [this](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            if (r->message != FR_MSG_NOTIFY) return -1;
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            // Until FrCreate returns, menu_ is still 0, so notices the menu sends while it is
            // being created are not counted.
            if (n->frame != menu_) return -1;
            if (n->code == 6) {
                opens_++;
                if (fill_) fill_();
            }
            if (n->code == 7) chosen_.push_back((u32)(uintptr_t)n->in);
            return -1;
        };
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        initial_ = 0;
        // The pair gives the opener's proc and that proc's own parameter. The array dies with
        // SetUp, but initial_ is a member, so its address stays good for as long as the fixture
        // lives.
        const uintptr_t init[2] = {(uintptr_t)UiCtlToggleProc, (uintptr_t)&initial_};
        menu_ = FrCreate(parent_, 0, 1, UiCtlDropMenuProc, (uintptr_t)init, nullptr);
        opener_ = FrGetChild(menu_, 0);
    }
    void TearDown() override {
        // The hook is global and captures this, so it goes first: the base teardown must not send
        // messages into a test that is ending.
        frtest::g_hook = nullptr;
        UiCtlFixture::TearDown();
    }
    void Click(HFrame f) { Mouse(f, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1); }
    HFrame List() const { return FrGetChild(menu_, 1); }
    // Works only while the list is open. The entries become children 0, 1 and 2 of the list in
    // this order, so child 1 carries the value 22.
    void AddThree() {
        for (u32 v : {11u, 22u, 33u}) {
            CtlDropMenuEntryRecord rec{v, nullptr, nullptr, 0, u"entry"};
            FrSendMsg(menu_, 70, &rec, nullptr);
        }
    }
    HFrame parent_ = 0, menu_ = 0, opener_ = 0;
    u32 initial_ = 0;
    u32 opens_ = 0;
    std::vector<u32> chosen_;
    std::function<void()> fill_;
};

TEST_F(UiCtlDropMenuTest, TheClickThatClosesTheListDoesNotOpenItAgain) {
    fill_ = [this] { AddThree(); };
    HFrame opened = 0;
    // Message 73 hands back the opener's frame through the out pointer.
    FrSendMsg(menu_, 73, nullptr, &opened);
    EXPECT_EQ(opener_, opened);
    Click(opener_);
    ASSERT_TRUE(List());
    EXPECT_EQ(1u, opens_);
    EXPECT_TRUE(FrGetChild(List(), 2));
    // A press elsewhere ends the list first; the same press then lands on the opener.
    FrDestroy(List());
    EXPECT_FALSE(List());
    Click(opener_);
    EXPECT_FALSE(List());
    EXPECT_EQ(1u, opens_);
    // After the next update the opener opens the list again.
    Send(menu_, FR_NOTICE_UPDATE);
    Click(opener_);
    EXPECT_TRUE(List());
    EXPECT_EQ(2u, opens_);
    // Switched off by its own click: the list closes.
    Click(opener_);
    EXPECT_FALSE(List());
}

TEST_F(UiCtlDropMenuTest, ChoosingReportsTheEntrysValueAndClosesTheList) {
    fill_ = [this] { AddThree(); };
    Click(opener_);
    HFrame second = FrGetChild(List(), 1);
    ASSERT_TRUE(second);
    Mouse(second, FR_MSG_MOUSE_UP, 1, 1, 1, 1, 0);  // another button: nothing
    Mouse(second, FR_MSG_MOUSE_UP, 0, 1, 1, 0, 0);  // released outside: nothing
    EXPECT_TRUE(chosen_.empty());
    Mouse(second, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    EXPECT_EQ(std::vector<u32>{22}, chosen_);
    EXPECT_FALSE(List());
}

TEST_F(UiCtlDropMenuTest, EntriesKeepTheirOwnCopyOfTheCallersRecord) {
    // The caller's record and label live only for the request.
    fill_ = [this] {
        // Both heap blocks are freed as soon as the request returns, so an entry that kept the
        // caller's pointers would read freed memory in the steps below.
        auto* label = new char16_t[8]{u'f', u'i', u'r', u's', u't', 0};
        auto* rec = new CtlDropMenuEntryRecord{77, nullptr, nullptr, 0, label};
        FrSendMsg(menu_, 70, rec, nullptr);
        delete rec;
        delete[] label;
    };
    Click(opener_);
    HFrame entry = FrGetChild(List(), 0);
    ASSERT_TRUE(entry);
    Send(entry, FR_MSG_MOUSE_OVER, (void*)1);
    FrEnable(entry, 0);
    FrEnable(entry, 1);
    Draw(entry, 80, 20, 0x1);
    Mouse(entry, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    EXPECT_EQ(std::vector<u32>{77}, chosen_);
}

TEST_F(UiCtlDropMenuTest, RefillOnlyWhileOpenAndDisabledEntriesAreNeverHighlighted) {
    // With the list closed, a refill request sends no code 6 notice.
    FrSendMsg(menu_, 74, nullptr, nullptr);
    EXPECT_EQ(0u, opens_);
    fill_ = [this] {
        // Message 70 adds an enabled entry, 72 a separator and 71 a disabled entry, giving list
        // children 0, 1 and 2.
        CtlDropMenuEntryRecord on{1, nullptr, nullptr, 0, u"on"}, off{2, nullptr, nullptr, 0, u"off"};
        FrSendMsg(menu_, 70, &on, nullptr);
        FrSendMsg(menu_, 72, nullptr, nullptr);
        FrSendMsg(menu_, 71, &off, nullptr);
    };
    Click(opener_);
    ASSERT_TRUE(FrGetChild(List(), 2));
    EXPECT_TRUE(FrHasProc(FrGetChild(List(), 1), UiCtlSeparatorProc));
    FrSendMsg(menu_, 74, nullptr, nullptr);
    // One code 6 notice came from opening and one from the refill.
    EXPECT_EQ(2u, opens_);
    EXPECT_TRUE(FrGetChild(List(), 2));  // emptied, then filled again
    HFrame enabled = FrGetChild(List(), 0), disabled = FrGetChild(List(), 2);
    EXPECT_FALSE(FrIsEnabled(disabled));
    // The hover flag is forced on both entries, so only the enabled state can make their drawing
    // differ.
    for (HFrame e : {enabled, disabled}) FrSetStateFlags(FrResolve(e), FR_STATE_MOUSE_OVER, 0, 0);
    g_art = ArtLog{};
    Draw(enabled, 80, 20, 0x1);
    Draw(disabled, 80, 20, 0x1);
    // Two draws leave one picture: the highlight of the enabled entry.
    ASSERT_EQ(1u, g_art.art.size());
    EXPECT_EQ(enabled, g_art.art[0].frame);
    EXPECT_EQ(122679u, g_art.art[0].file);
    // Disabling the menu closes its list.
    FrEnable(menu_, 0);
    EXPECT_FALSE(List());
    EXPECT_FALSE(FrIsEnabled(opener_));
    // The list is closed by now. A null record stops at the first assert, before the list matters;
    // a real record gets past it and stops at the second.
    EXPECT_ED_ASSERT(FrSendMsg(menu_, 70, nullptr, nullptr), "UiCtlDropMenu", 200);
    CtlDropMenuEntryRecord late{3, nullptr, nullptr, 0, nullptr};
    EXPECT_ED_ASSERT(FrSendMsg(menu_, 70, &late, nullptr), "UiCtlDropMenu", 201);
}

}  // namespace
