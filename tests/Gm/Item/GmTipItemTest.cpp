// The item tooltips as the framework shows them: the name and description children, the
// group line, the owner's level only on request, and the refresh on a change of their item.
#include "Fr/FrInt.h"
#include "Gm/Item/ItemFixture.h"

using namespace ittest;

namespace {

class GmTipItem : public ItemFixture {
protected:
    // Shows the tooltip the way the framework does for the frame under the pointer.
    HFrame Show(FrProc proc, std::vector<u32> data, u32 style = 0) {
        owner_ = Make(0, 3, CtlDefProc, nullptr);
        HFrame tip = 0;
        In([&] {
            FrSetTip(owner_, style, proc, data.data(), (u32)(data.size() * 4));
            FrTipSetOwner(FrResolve(owner_));
            tip = FrGetChild(0, 0xFFFFFFFFu);
        });
        return tip;
    }
    void TearDown() override {
        if (ctx_) In([] { FrTipSetOwner(nullptr); });
        ItemFixture::TearDown();
    }
    std::string Text(HFrame tip, u32 child) {
        std::string out;
        In([&] {
            HFrame c = FrGetChild(tip, child);
            if (!c) return;
            Array<wchar> text;
            CtlTextMlGetSourceText(c, &text);
            if (text.count) out = Describe(text.data);
        });
        return out;
    }
    std::string Coded(const CodedString* s) { return s ? Describe(s) : std::string(); }
    HFrame owner_ = 0;
};

TEST_F(GmTipItem, GroupLineCountsWholeGroups) {
    StartWithInventory();
    MakeItem(50, 11, 7);
    HFrame tip = Show(GmTipItemGroupProc, {50, 5, 0xFF});
    ASSERT_NE(0u, tip);
    std::string name;
    In([&] { name = Describe(ItCliItemGetName(50, 0xFF, 0)); });
    EXPECT_EQ("1060{10:" + name + ",1:1,2:5}", Text(tip, 2));
    SetQuantity(50, 3);
    In([&] { name = Describe(ItCliItemGetName(50, 0xFF, 0)); });
    EXPECT_EQ("1061{10:" + name + ",1:5}", Text(tip, 2)) << "refreshed by the item's change";
}

TEST_F(GmTipItem, NameAndDescriptionOfTheItem) {
    StartWithInventory();
    MakeItem(51, 11, 4);
    MakeItem(52, 11, 2, kBag0, 1);
    HFrame tip = Show(GmTipItemPairProc, {51, 52, 0xFF});
    ASSERT_NE(0u, tip);
    std::string first, second, firstDesc;
    In([&] {
        const CodedString *n = nullptr, *d = nullptr;
        ItCliItemGetNameAndDesc(51, 0xFF, 0, 0, &n, &d);
        first = Describe(n);
        firstDesc = d && *d ? Describe(d) : Describe(TextFromId(1));
        ItCliItemGetNameAndDesc(52, 0xFF, 0, 0, &n, &d);
        second = Describe(n);
    });
    EXPECT_EQ(first, Text(tip, 1));
    EXPECT_EQ(firstDesc, Text(tip, 0));
    EXPECT_EQ(second, Text(tip, 3));
    EXPECT_EQ(7u, OnGame([&] { return FrGetTextStyle(FrGetChild(tip, 1)); })) << "the title's text style";

    // A quantity tooltip names the given quantity.
    HFrame q = Show(GmTipItemQuantityProc, {51, 3, 0xFF});
    std::string three;
    In([&] {
        const CodedString *n = nullptr, *d = nullptr;
        ItCliItemGetNameAndDesc(51, 0xFF, 3, 0, &n, &d);
        three = Describe(n);
    });
    EXPECT_EQ(three, Text(q, 1));
}

TEST_F(GmTipItem, TypeTooltipAndMissingDescription) {
    StartWithInventory();
    HFrame tip = Show(GmTipItemTypeProc, {11});
    ASSERT_NE(0u, tip);
    const ConstItemTypeRec* t = OnGame([] { return ConstItemGetType(11); });
    EXPECT_EQ(Coded(OnGame([&] { return TextFromId(t->nameId); })), Text(tip, 1));
    EXPECT_EQ((t->values[0] & 1) ? "2458" : "2457", Text(tip, 0));
    // An item the client does not know shows the "no text" description.
    HFrame unknown = Show(GmTipItemProc, {9999, 0xFF});
    EXPECT_EQ("1", Text(unknown, 0));
}

// An item the server has announced but not yet described (its texts come in a later message):
// its tooltips show the "no text" lines meanwhile, and its texts once they have come.
TEST_F(GmTipItem, AnItemNotYetDescribedShowsItsTextsOnceTheyCame) {
    StartWithInventory();
    ServerSend(0x162, {53, 0x1000, 11, 0, 0, 0, 0, 0, 0});
    ASSERT_FALSE(OnGame([] { return ItCliItemIsComplete(53); }));
    HFrame tip = Show(GmTipItemProc, {53, 0xFF});
    ASSERT_NE(0u, tip);
    EXPECT_EQ("1", Text(tip, 1));
    EXPECT_EQ("1", Text(tip, 0));
    HFrame group = Show(GmTipItemGroupProc, {53, 5, 0xFF});
    ASSERT_NE(0u, group);
    EXPECT_EQ("1", Text(group, 1));
    EXPECT_EQ("", Text(group, 2)) << "no group line without the quantity";
    std::u16string text;
    In([&] {
        const CodedString* s = TextFromId(40053);
        text.assign(s, s + StrLenW(s));
    });
    ServerSend(0x164, {53, 0, 7, text.c_str(), 0});
    group = Show(GmTipItemGroupProc, {53, 5, 0xFF});
    std::string name;
    In([&] { name = Describe(ItCliItemGetName(53, 0xFF, 0)); });
    EXPECT_EQ(name, Text(group, 1));
    EXPECT_EQ("1060{10:" + name + ",1:1,2:5}", Text(group, 2));
}

}  // namespace
