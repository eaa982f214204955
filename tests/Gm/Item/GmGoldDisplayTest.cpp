// The gold display over the served gold (platinum shown from 1000 on, one field with its label,
// red when the player lacks the amount, following the carried gold) and the bundle button that
// follows the bundle in the character's hands and drops it.
#include "Fr/FrInt.h"
#include "Gm/Item/ItemFixture.h"

using namespace ittest;

namespace {

class GmGoldDisplay : public ItemFixture {
protected:
    void TearDown() override {
        ItemFixture::TearDown();
        FrCursorReset();  // the coins' cursor pictures, which the framework keeps until it shuts down
    }
    // The server's gold changes (amounts added, negative ones taken).
    void AddGold(i32 carried, i32 stored) {
        if (carried) ServerSend(0x143, {kOwn, (u32)carried});
        if (stored) ServerSend(0x144, {kOwn, (u32)stored});
        Sync();
    }
    HFrame Display(u32 style) { return Make(style, 1, GmGoldProc, nullptr); }
    // {amount, platinum shown, colour of the gold field}
    std::vector<u32> State(HFrame d) {
        u32 s[3] = {};
        In([&] { FrSendMsg(d, GM_ITEM_QUERY_STATE, nullptr, s); });
        return {s[0], s[1], s[2]};
    }
    std::string Text(HFrame text) {
        Array<wchar> a;
        a.InitGrow32();
        std::string out;
        In([&] {
            FrSendMsg(text, 70, nullptr, &a);
            out = a.count ? Describe(a.data) : "";
        });
        a.FreeStorage();
        return out;
    }
    void Show(HFrame d, u32 amount) {
        In([&] { FrSendMsg(d, 70, (void*)(uintptr_t)amount, nullptr); });
    }
};

TEST_F(GmGoldDisplay, PlatinumFromAThousandAndTheOneField) {
    StartWithInventory();
    HFrame d = Display(0);
    Show(d, 999);
    EXPECT_EQ((std::vector<u32>{999, 0, GM_GOLD_COLOR}), State(d)) << "999 shows only the gold part";
    EXPECT_EQ("4{1:999}", Text(Child(d, 2)));
    Show(d, 1000);
    EXPECT_EQ(1u, State(d)[1]);
    EXPECT_EQ("4{1:1}", Text(Child(d, 3)));
    EXPECT_EQ("4{1:0}", Text(Child(d, 2)));

    HFrame always = Display(GM_GOLD_PLAT_ALWAYS);
    Show(always, 20);
    EXPECT_EQ(1u, State(always)[1]) << "the platinum part below 1000 when asked";

    HFrame one = Display(GM_GOLD_ONE_FIELD);
    Show(one, 12345);
    EXPECT_EQ(0u, State(one)[1]);
    EXPECT_EQ("4{1:12345}", Text(Child(one, 2))) << "the whole amount in the gold field";
    EXPECT_EQ("31685", Text(Child(one, 4)));
    EXPECT_FALSE(OnGame([&] { return FrIsShown(Child(one, 1)) != 0; })) << "no platinum coin";
}

TEST_F(GmGoldDisplay, RedWhenThePlayerLacksTheAmount) {
    StartWithInventory();
    AddGold(500, 100);
    HFrame carried = Display(GM_GOLD_RED_CARRIED);
    HFrame all = Display(GM_GOLD_RED_ALL);
    Show(carried, 500);
    Show(all, 600);
    EXPECT_EQ(GM_GOLD_COLOR, State(carried)[2]);
    EXPECT_EQ(GM_GOLD_COLOR, State(all)[2]);
    AddGold(-1, 0);
    EXPECT_EQ(GM_GOLD_COLOR_SHORT, State(carried)[2]) << "the carried gold fell to 499";
    EXPECT_EQ(GM_GOLD_COLOR_SHORT, State(all)[2]);
    AddGold(0, 50);
    EXPECT_EQ(GM_GOLD_COLOR_SHORT, State(carried)[2]) << "the storage does not count";
    EXPECT_EQ(GM_GOLD_COLOR, State(all)[2]) << "carried and stored together suffice";
    Show(carried, 499);
    EXPECT_EQ(GM_GOLD_COLOR, State(carried)[2]);
}

TEST_F(GmGoldDisplay, SourceDisplaysFollowTheirGold) {
    StartWithInventory();
    AddGold(1200, 70000);
    HFrame carried = Display(GM_GOLD_CARRIED);
    HFrame stored = Display(GM_GOLD_STORAGE);
    EXPECT_EQ(1200u, State(carried)[0]);
    EXPECT_EQ(70000u, State(stored)[0]);
    AddGold(-900, 0);
    EXPECT_EQ(300u, State(carried)[0]);
    EXPECT_EQ(0u, State(carried)[1]);
    EXPECT_EQ(70000u, State(stored)[0]);
    // Coins of a source display can be pressed (they are enabled); others are disabled.
    EXPECT_TRUE(Enabled(Child(carried, 0)));
    EXPECT_FALSE(Enabled(Child(Display(GM_GOLD_CARRIED | GM_GOLD_NO_DRAG), 0)));
    EXPECT_FALSE(Enabled(Child(Display(0), 1)));
}

TEST_F(GmGoldDisplay, BundleButtonFollowsTheHeldBundleAndDropsIt) {
    StartWithInventory();
    MakeItem(70, 6, 1, 0);
    HFrame bundle = Make(0, 11, GmBundleProc, nullptr);
    HFrame button = Child(bundle, 0);
    auto shown = [&] {
        u32 s = 0;
        In([&] { FrSendMsg(bundle, GM_ITEM_QUERY_STATE, nullptr, &s); });
        return s;
    };
    EXPECT_EQ(0u, shown());
    EXPECT_FALSE(Enabled(button));
    ServerSend(0x6F, {kOwn, 0, 70});  // the character takes up the bundle
    Sync();
    EXPECT_EQ(1u, shown());
    EXPECT_TRUE(Enabled(button));
    Requests({0x34});
    Press(button);
    EXPECT_EQ(std::vector<Request>({{0x34, {}}}), Requests({0x34}));
    ServerSend(0x6F, {kOwn, 0, 0});
    Sync();
    EXPECT_EQ(0u, shown());
    EXPECT_FALSE(Enabled(button));
}

}  // namespace
