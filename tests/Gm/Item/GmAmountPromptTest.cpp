// The game view's own amount prompts are the item windows' split dialogs: gold dropped on the
// world asks how much (child 105), a stack dropped asks how many (106), and a split move asks
// how many before the item client moves that part (107, request 0x7B). The drops end in the
// view's item calls, recorded here.
#include "Base/Rtl/Time.h"
#include "Gm/Gm.h"
#include "Gm/Item/ItemFixture.h"
#include "Gm/Notice/Notice.h"

using namespace ittest;

namespace {

struct Dropped {
    u32 item, amount;
    bool operator==(const Dropped& o) const { return item == o.item && amount == o.amount; }
};
std::vector<Dropped> g_dropped;

constexpr u32 kStack = 70, kSingle = 71;

class GmAmountPrompt : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        g_dropped.clear();
        GmNoticeInstall();
        // The interface's meter, which draws the bars of the view's target status.
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.meterBar = UiShellCalls()->meterBar; });
        const GmAmountPromptCalls prompts = {GmItemSplitCreate, GmGoldSplitCreate};
        GmNoticeSetAmountPrompts(&prompts);
        GmItemCalls calls{};  // moves stay with the item client
        calls.dropItem = [](u32 item) { g_dropped.push_back({item, 0}); };
        calls.dropItemAmount = [](u32 item, u32 n) { g_dropped.push_back({item, n}); };
        calls.dropGold = [](u32 n) { g_dropped.push_back({0, n}); };
        GmNoticeSetItemCalls(&calls);
    }
    void TearDown() override {
        if (view_) In([this] { FrDestroy(view_); });
        GmNoticeSetItemCalls(nullptr);
        GmNoticeSetAmountPrompts(nullptr);
        ItemFixture::TearDown();
    }
    // An explorable area with the inventory, 500 gold, a stack of 5 and one item, and the view.
    void Open() {
        Start(1);
        ServerSend(0x147, {kOwn, 0});
        ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 0, kBag0, 4, 0});
        ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 1, kBag1, 4, 0});
        ServerSend(0x143, {kOwn, 500});
        MakeItem(kStack, 11, 5, kBag0, 0);
        MakeItem(kSingle, 11, 1, kBag0, 1);
        In([this] {
            FrSetScreenSize(1000, 800);
            view_ = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
            FrSetRectAnchored(view_, FrPoint{0, 0}, FrSize{1000, 800});
            GmViewSetTradeActivityTime(TimeGetMs() - 60000);
        });
        ASSERT_NE(0u, view_);
        seen_ = GameGot().size();
    }
    void DropOnWorld(u32 kind, u32 item) {
        const u32 payload[3] = {item, 0, 0};
        In([&] {
            i32 answer = 0;
            FrDragMsg q{0, 0, kind, payload, (uintptr_t)&answer, 0, 0};
            FrMsgSend(FrResolve(view_), 40, &q, nullptr);
            FrDragMsg d{0, 0, kind, payload, (uintptr_t)&answer, 0, 0};
            FrMsgSend(FrResolve(view_), 38, &d, nullptr);
        });
    }
    HFrame Prompt(u32 child) { return Child(view_, child); }
    // A prompt's children by id, and the source text of its prompt line.
    std::vector<u32> Ids(HFrame f) {
        std::vector<u32> out;
        In([&] {
            for (HFrame c = FrGetRelative(f, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(f, FR_REL_NEXT_CREATED, c))
                out.push_back(FrGetChildId(c));
        });
        return out;
    }
    std::string PromptText(HFrame f) {
        std::string out;
        In([&] {
            Array<wchar> text;
            CtlTextGetSourceText(FrGetChild(f, 0), &text);
            text.Add(0);
            out = Describe(text.data);
            text.FreeStorage();
        });
        return out;
    }
    HFrame view_ = 0;
};

}  // namespace

TEST_F(GmAmountPrompt, GoldDroppedOnTheWorldAsksHowMuch) {
    Open();
    DropOnWorld(3, 0);
    HFrame prompt = Prompt(105);
    ASSERT_NE(0u, prompt);
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4}), Ids(prompt)) << "prompt, gold edit, max, ok, cancel";
    EXPECT_EQ("809", PromptText(prompt));
    EXPECT_FALSE(Enabled(Child(prompt, 3))) << "nothing typed yet";
    EXPECT_TRUE(g_dropped.empty());
    In([&] { FrSendMsg(Child(prompt, 1), 73, (void*)(uintptr_t)120, nullptr); });
    ASSERT_TRUE(Enabled(Child(prompt, 3)));
    Press(Child(prompt, 3));
    EXPECT_EQ((std::vector<Dropped>{{0, 120}}), g_dropped);
    EXPECT_EQ(0u, Prompt(105)) << "the prompt closes with its answer";
    // A second drag replaces an open prompt; cancelling drops nothing.
    DropOnWorld(3, 0);
    HFrame first = Prompt(105);
    DropOnWorld(3, 0);
    EXPECT_FALSE(Valid(first));
    Press(Child(Prompt(105), 4));
    EXPECT_EQ(0u, Prompt(105));
    EXPECT_EQ(1u, g_dropped.size());
}

TEST_F(GmAmountPrompt, AStackDroppedAsksHowManyAndOneItemDoesNot) {
    Open();
    DropOnWorld(5, kStack);
    HFrame prompt = Prompt(106);
    ASSERT_NE(0u, prompt);
    EXPECT_TRUE(g_dropped.empty());
    EXPECT_EQ("807", PromptText(prompt));
    Type(Child(prompt, 1), u"3");
    Press(Child(prompt, 3));
    EXPECT_EQ((std::vector<Dropped>{{kStack, 3}}), g_dropped);
    EXPECT_EQ(0u, Prompt(106));
    // One item is dropped at once, long after any trade.
    DropOnWorld(5, kSingle);
    EXPECT_EQ(0u, Prompt(106));
    EXPECT_EQ((std::vector<Dropped>{{kStack, 3}, {kSingle, 0}}), g_dropped);
}

TEST_F(GmAmountPrompt, ASplitMoveSendsThePartToTheChosenSlot) {
    Open();
    const u32 move[4] = {kStack, 1, 2, 1};
    In([&] { FrPostNotice(0x1000019D, (void*)move, nullptr); });
    HFrame prompt = Prompt(107);
    ASSERT_NE(0u, prompt);
    EXPECT_TRUE(Requests({0x78, 0x7B}).empty()) << "nothing moves before the answer";
    EXPECT_EQ("32945", PromptText(prompt));
    Type(Child(prompt, 1), u"2");
    Press(Child(prompt, 3));
    EXPECT_EQ((std::vector<Request>{{0x7B, {kStack, 2, kBag1, 2}}}), Requests({0x78, 0x7B}));
    EXPECT_EQ(0u, Prompt(107));
    // The whole stack typed moves it whole; one item with the amount flag moves without asking.
    In([&] { FrPostNotice(0x1000019D, (void*)move, nullptr); });
    Type(Child(Prompt(107), 1), u"5");
    Press(Child(Prompt(107), 3));
    const u32 single[4] = {kSingle, 1, 3, 1};
    In([&] { FrPostNotice(0x1000019D, (void*)single, nullptr); });
    EXPECT_EQ(0u, Prompt(107));
    EXPECT_EQ((std::vector<Request>{{0x78, {kStack, kBag1, 2}}, {0x78, {kSingle, kBag1, 3}}}), Requests({0x78, 0x7B}));
}
