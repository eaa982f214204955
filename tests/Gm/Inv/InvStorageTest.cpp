// Account storage: the panes an account may use and their tabs, the gold buttons; and the
// small windows: the auxiliary bag, the equipment-set options and the upgrade dialog.
#include <gtest/gtest.h>

#include <functional>

#include "Gm/GmRearrangeCheck.h"
#include "Gm/Inv/InvFixture.h"

namespace invtest {
namespace {

TEST(InvStoragePanes, CampaignsPurchasesAndTheBonusPane) {
    struct Row {
        u32 mask, purchased, bonus, usable;
    };
    const Row rows[] = {
        {0, 0, 0, 1}, {1, 0, 0, 1},   {0x6, 0, 0, 3},  {0xFE, 0, 0, 4},
        {0, 3, 0, 4}, {0, 20, 1, 11}, {0x6, 9, 1, 13}, {0x1E, 12, 1, 14},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.usable, InvStorageUsablePanes(r.mask, r.purchased, r.bonus)) << r.mask << " " << r.purchased;
}

TEST(InvStoragePanes, TabIconsAndTips) {
    u32 cell = 99, tip = 0;
    ASSERT_TRUE(InvAccountTabLook(0, 0, 1, &cell, &tip));
    EXPECT_EQ(0u, cell);
    EXPECT_EQ(47760u, tip);
    ASSERT_TRUE(InvAccountTabLook(4, 0, 1, &cell, &tip));
    EXPECT_EQ(8u, cell);
    ASSERT_TRUE(InvAccountTabLook(2, 1, 3, &cell, &tip)) << "the bonus pane is the last usable one";
    EXPECT_EQ(16u, cell);
    EXPECT_EQ(100279u, tip);
    ASSERT_TRUE(InvAccountTabLook(3, 1, 3, &cell, &tip)) << "the panes after it take the row before theirs";
    EXPECT_EQ(2u, cell);
    EXPECT_FALSE(InvAccountTabLook(13, 0, 1, &cell, &tip)) << "thirteen rows: tab 13 without the bonus";
    ASSERT_TRUE(InvAccountTabLook(13, 1, 3, &cell, &tip));
    EXPECT_EQ(12u, cell);
    ASSERT_TRUE(InvAccountTabLook(14, 0, 1, &cell, &tip));
    EXPECT_EQ(17u, cell);
    EXPECT_EQ(18435u, tip);
}

class InvStorage : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        StartBags();
        ServerSend(0x142, {kOwn, 4, 7, 6107, 20, 0});
        ServerSend(0x142, {kOwn, 4, 8, 6108, 20, 0});
        Sync();
        ASSERT_EQ(2u, OnGame([] { return ItCliGetStorageBagCount(); }));
    }
    // Gold added to what the character carries and what the storage holds.
    void Gold(u32 carried, u32 stored) {
        ServerSend(0x143, {kOwn, carried});
        ServerSend(0x144, {kOwn, stored});
        Sync();
    }
    HFrame Storage(u32 bonus = 0) {
        record_ = StorageOpenRecord{0, 0, bonus};
        HFrame parent = Make(0, 800, ListenerProc, nullptr);
        HFrame w = 0;
        In([&] {
            w = FrCreate(parent, 0x20, 36, InvAccountProc, (uintptr_t)&record_, nullptr);
            FrSetRectAnchored(w, FrPoint{0, 0}, FrSize{400, 500});
        });
        return w;
    }
    u32 TabEnabled(HFrame pages, u32 id) {
        u32 on = 0;
        In([&] { FrSendMsg(pages, 76, (void*)(uintptr_t)id, &on); });
        return on;
    }
    StorageOpenRecord record_{};
};

TEST_F(InvStorage, FourteenTabsOfWhichTheUsableAreEnabled) {
    HFrame w = Storage();
    HFrame pages = Child(w, 0);
    ASSERT_NE(0u, pages);
    for (u32 id = 0; id < 14; id++) {
        HFrame content = 0;
        In([&] { FrSendMsg(pages, 74, (void*)(uintptr_t)id, &content); });
        EXPECT_NE(0u, content) << "page " << id;
        EXPECT_EQ(id == 0 ? 1u : 0u, TabEnabled(pages, id)) << "one usable pane: page " << id;
    }
    In([&] { FrDestroy(w); });
    HFrame bonus = Storage(1);
    EXPECT_EQ(1u, TabEnabled(Child(bonus, 0), 1)) << "the bonus pane";
    EXPECT_EQ(0u, TabEnabled(Child(bonus, 0), 2));
}

TEST_F(InvStorage, GoldMovesWithinWhatCanMove) {
    Gold(99999, 5);
    HFrame w = Storage();
    EXPECT_TRUE(Enabled(Child(w, 2)));
    EXPECT_TRUE(Enabled(Child(w, 3)));
    Notify(Child(w, 3), 6);  // withdraw: exactly one gold fits, without asking
    EXPECT_EQ(0u, Child(w, 5));
    EXPECT_EQ((std::vector<Request>{{0x82, {100000, 4}}}), Requests({0x82}));
    // Depositing more than one asks the amount; the answer moves it.
    Notify(Child(w, 2), 6);
    HFrame amount = Child(w, 4);
    ASSERT_NE(0u, amount);
    In([&] { FrNotifyParent(amount, 6, (void*)(uintptr_t)10, nullptr); });
    EXPECT_EQ((std::vector<Request>{{0x82, {99989, 15}}}), Requests({0x82}));
    // An amount beyond what can move is refused.
    TestLogCapture log;
    In([&] {
        if (HFrame open = FrGetChild(w, 4)) FrDestroy(open);
        FrCreate(w, 0x1000, 4, FrDefProc, 0, nullptr);
        FrNotifyParent(FrGetChild(w, 4), 6, (void*)(uintptr_t)2000000, nullptr);
    });
    EXPECT_TRUE(Requests({0x82}).empty());
    EXPECT_TRUE(log.Contains("more than can move"));
    // Nothing carried: no deposit.
    ServerSend(0x152, {kOwn, 99999});
    Sync();
    EXPECT_FALSE(Enabled(Child(w, 2)));
    EXPECT_EQ(0, Drag(w, 40, 3, 0)) << "a gold drag with nothing to deposit";
}

TEST_F(InvStorage, AuxiliaryBagAcceptsAllAndClosesAfterTheLastItem) {
    ServerSend(0x142, {kOwn, 3, 6, 6106, 4, 0});
    Item(300, 11);
    Place(300, 6106, 0);
    Item(301, 11);
    Place(301, 6106, 2);
    Sync();
    HFrame aux = Make(0x20, 37, InvAuxProc, nullptr);
    EXPECT_EQ(300u, Look(Child(aux, 1)).item);
    EXPECT_EQ(0x800u, Look(Child(aux, 1)).options);
    Notify(Child(aux, 0), 6);
    EXPECT_EQ((std::vector<Request>{{0x79, {6106}}}), Requests({0x79}));
    ServerSend(0x150, {kOwn, 300});
    Sync();
    EXPECT_TRUE(Valid(aux));
    EXPECT_EQ(0u, Look(Child(aux, 1)).item);
    ServerSend(0x150, {kOwn, 301});
    Sync();
    EXPECT_FALSE(Valid(aux)) << "the last item left";
}

TEST_F(InvStorage, AllBagsViewListsBagsZeroToThreeInEitherMode) {
    AddBag4();
    In([] { PrSetFlag(87, 0); });
    HFrame w = Make(0x20, 37, InvAggregateProc, nullptr);
    HFrame list = 0;
    In([&] { list = CtlViewGetContent(FrGetChild(w, 0)); });
    ASSERT_NE(0u, list);
    EXPECT_NE(0u, Child(list, 0));
    EXPECT_NE(0u, Child(list, 1));
    EXPECT_EQ(0u, Child(list, 2)) << "no bag 2";
    EXPECT_EQ(0u, Child(list, 4)) << "bag 4 is never shown here";
    EXPECT_TRUE(OnGame([&] { return FrTestStyle(FrGetChild(list, 0), 0x7000) == 0x2000; }));
    In([] {
        PrSetFlag(87, 1);  // the view is rebuilt at once in the stacked mode
        u32 change[3] = {87, 0, 1};
        FrPostNotice(0x1000013E, change, nullptr);
    });
    EXPECT_TRUE(OnGame([&] { return FrTestStyle(FrGetChild(list, 0), 0x7000) == 0x7000; }));
    ServerSend(0x151, {kOwn, kBag1});
    Sync();
    EXPECT_EQ(0u, Child(list, 1)) << "a removed bag goes";
    In([] { PrSetFlag(87, 0); });
}

// The all-bags view makes its bags anew when the stacking preference changes or a bag goes while
// it is open: each bag stands where the view's list arranges it at once.
TEST_F(InvStorage, TheAllBagsViewsBagsMadeAnewStandInPlace) {
    AddBag4();
    In([] { PrSetFlag(87, 0); });
    HFrame w = Make(0x20, 37, InvAggregateProc, nullptr);
    HFrame list = 0;
    In([&] {
        list = CtlViewGetContent(FrGetChild(w, 0));
        FrSetRectAnchored(w, FrPoint{10, 10}, FrSize{500, 400});
        FrLayoutPass();
    });
    ASSERT_NE(0u, list);
    const struct {
        const char* what;
        std::function<void()> road;
    } cases[] = {
        {"the stacking preference",
         [&] {
             In([] {
                 PrSetFlag(87, 1);
                 u32 change[3] = {87, 0, 1};
                 FrPostNotice(0x1000013E, change, nullptr);
             });
         }},
        {"a bag removed",
         [&] {
             ServerSend(0x151, {kOwn, kBag1});
             Sync();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.road();
        In([&] { EXPECT_NE(0u, gmtest::ExpectChildrenStayWhenRearranged({list})); });
    }
    In([] { PrSetFlag(87, 0); });
}

TEST_F(InvStorage, EquipmentSetOptionsFollowTheirPreferences) {
    In([] {
        for (u32 p = 13; p <= 16; p++) PrSetFlag(p, p == 14);
    });
    HFrame w = Make(0x20, 39, InvEquipSetProc, nullptr);
    u32 checked[4] = {};
    In([&] {
        for (u32 n = 1; n <= 4; n++) checked[n - 1] = CtlSendMsg72Get(FrGetChild(w, n)) ? 1 : 0;
    });
    EXPECT_EQ(0u, checked[0]);
    EXPECT_EQ(1u, checked[1]);
    Notify(Child(w, 3), 7);
    Notify(Child(w, 2), 8);
    Notify(Child(w, 0), 7);  // the text: nothing
    EXPECT_EQ(1u, OnGame([] { return PrGetFlag(15); }));
    EXPECT_EQ(0u, OnGame([] { return PrGetFlag(14); }));
    EXPECT_EQ(0u, OnGame([] { return PrGetFlag(13); }));
}

TEST_F(InvStorage, UpgradeSendsOneAnswer) {
    Item(310, 2);
    Item(311, 8);
    Item(312, 2);
    const UpgradeOpenRecord record = {310, 0, 312, 311};
    HFrame dialog = Make(0x30, 40, InvUpgradeProc, &record);
    Notify(Child(dialog, 1), 6);
    EXPECT_FALSE(Valid(dialog));
    EXPECT_EQ((std::vector<Request>{{0x88, {}}}), Requests({0x87, 0x88})) << "applied: no cancellation";
    HFrame again = Make(0x30, 40, InvUpgradeProc, &record);
    In([&] { FrDestroyRequest(again); });
    EXPECT_EQ((std::vector<Request>{{0x87, {}}}), Requests({0x87, 0x88})) << "closing cancels once";
}

TEST(InvSalvageChance, TitlesLowerItAndKitKindSixHasNone) {
    EXPECT_EQ(26u, InvSalvageChance(2, 5, 3));
    EXPECT_EQ(50u, InvSalvageChance(2, 0, 0));
    EXPECT_EQ(0u, InvSalvageChance(6, 0, 0));
    EXPECT_EQ(0u, InvSalvageChance(2, 20, 20)) << "never below 0";
}

TEST_F(InvStorage, SalvageChoicesMaterialsAndCancel) {
    Item(320, 11, 1, 0x10000);             // the target
    Item(321, 29, 1, 0, {Mod(0x25E, 2)});  // the kit
    Item(322, 11);                         // an offered item
    Place(320, kBag0, 0);
    Place(321, kBag0, 1);
    Sync();
    // No offer: only the materials (if any), confirming asks for the materials at once.
    const SalvageOpenRecord none = {320, {0, 0, 0}, 320, 321};
    HFrame dialog = Make(0x30, 41, InvSalvageProc, &none);
    Notify(Child(dialog, 2), 6);
    EXPECT_EQ((std::vector<Request>{{0x80, {}}}), Requests({0x80, 0x81, 0x7E}));
    EXPECT_FALSE(Valid(dialog));
    // An offer is chosen first; confirming sends the choice.
    const SalvageOpenRecord offer = {320, {322, 0, 0}, 320, 321};
    dialog = Make(0x30, 41, InvSalvageProc, &offer);
    Notify(Child(dialog, 2), 6);
    EXPECT_EQ((std::vector<Request>{{0x81, {0}}}), Requests({0x80, 0x81, 0x7E}));
    // Closing cancels; the kit leaving the inventory ends the dialog.
    dialog = Make(0x30, 41, InvSalvageProc, &offer);
    In([&] { FrDestroyRequest(dialog); });
    EXPECT_EQ((std::vector<Request>{{0x7E, {}}}), Requests({0x80, 0x81, 0x7E}));
    EXPECT_FALSE(Valid(dialog));
    dialog = Make(0x30, 41, InvSalvageProc, &offer);
    ServerSend(0x150, {kOwn, 321});
    Sync();
    EXPECT_FALSE(Valid(dialog));
}

// The player picks an entry with a press: the materials entry pressed, confirming asks about
// losing the offered items instead of choosing the first offer.
TEST_F(InvStorage, SalvageEntriesArePickedByAPress) {
    Item(340, 11, 1, 0x10000, {}, 5);  // the target, of a kind: the materials entry is there
    Item(341, 29, 1, 0, {Mod(0x25E, 2)});
    Item(342, 11);
    Place(340, kBag0, 0);
    Place(341, kBag0, 1);
    Sync();
    const SalvageOpenRecord offer = {340, {342, 0, 0}, 340, 341};
    HFrame dialog = Make(0x30, 41, InvSalvageProc, &offer);
    HFrame materials = Child(Child(dialog, 5), 3);
    ASSERT_NE(0u, materials);
    In([&] {
        const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
        FrMsgSend(FrResolve(materials), FR_MSG_MOUSE_DOWN, (void*)&press, nullptr);
    });
    Notify(Child(dialog, 2), 6);
    EXPECT_EQ((std::vector<Request>{}), Requests({0x80, 0x81, 0x7E}));
    ASSERT_TRUE(Valid(dialog));
    EXPECT_NE(0u, Child(dialog, 0)) << "the question about the offered items";
    In([&] { FrDestroy(dialog); });
    Sync();
    EXPECT_FALSE(Valid(dialog));
}

// An offered item's entry names the item and gives its description under the name; an offered
// stack of materials (data flag 0x80000) reads as the materials, without a description.
TEST_F(InvStorage, SalvageEntriesNameAndDescribeTheOfferedItems) {
    Item(330, 11, 1, 0x10000);               // the target
    Item(331, 29, 1, 0, {Mod(0x25E, 2)});    // the kit
    Item(332, 2, 1, 0, {0x22Bu << 20 | 7});  // an offered weapon with a line of description
    Item(333, 11, 3, 0x80000);               // offered materials
    Place(330, kBag0, 0);
    Place(331, kBag0, 1);
    Sync();
    const SalvageOpenRecord offer = {330, {332, 333, 0}, 330, 331};
    HFrame dialog = Make(0x30, 41, InvSalvageProc, &offer);
    HFrame list = Child(dialog, 5);
    auto text = [&](HFrame f) {
        std::string out;
        In([&] {
            Array<wchar> t;
            t.Construct();
            CtlTextMlGetSourceText(f, &t);
            out = t.count ? Describe(t.data) : "";
            t.FreeStorage();
        });
        return out;
    };
    std::string name, description;
    In([&] {
        const CodedString *n = nullptr, *d = nullptr;
        ItCliItemGetTexts(332, 1, 0, &n, &d);
        name = Describe(n);
        description = d ? Describe(d) : "";
    });
    ASSERT_FALSE(description.empty());
    HFrame weapon = Child(list, 0);
    EXPECT_EQ(name, text(Child(weapon, 2)));
    ASSERT_NE(0u, Child(weapon, 1)) << "the description line";
    EXPECT_EQ(description, text(Child(weapon, 1)));
    HFrame materials = Child(list, 1);
    EXPECT_EQ("44176", text(Child(materials, 2)));
    EXPECT_EQ(0u, Child(materials, 1));
}

}  // namespace
}  // namespace invtest
