// The name creator: the name types of the territory, the hint rows of each kind's rules,
// what a too long and a valid name show, and the three requests the parent reads.
#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

std::vector<u32> g_told;

u32 OwnerProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && ((const FrNotifyRecord*)in)->code >= 6)
        g_told.push_back(((const FrNotifyRecord*)in)->code);
    return FrDefProc(r, in, out);
}

class UiNameCreatorTest : public UiFixture {
protected:
    HFrame owner_ = 0, creator_ = 0;
    void SetUp() override {
        UiFixture::SetUp();
        g_told.clear();
        ASSERT_EQ(1u, StartUi());
    }
    void TearDown() override {
        if (ctx_)
            In([&] {
                if (owner_ && FrIsValid(owner_)) FrDestroy(owner_);
            });
        UiFixture::TearDown();
    }
    void Make(u32 kind) {
        In([&] {
            if (owner_) FrDestroy(owner_);
            owner_ = FrCreate(Root(), 0, 70, OwnerProc, 0, nullptr);
            FrSetRectAnchored(owner_, FrPoint{100, 100}, FrSize{400, 400});
            creator_ = FrCreate(owner_, 768, 0, UiNameCreatorProc, kind, nullptr);
            FrSetRectAnchored(creator_, FrPoint{0, 0}, FrSize{400, 400});
        });
        Frames(2);
    }
    void Type(const wchar* text) {
        In([&] {
            HFrame edit = FrGetChild(creator_, 1);
            CtlEditSetText(edit, text);
            FrNotifyParent(edit, 6, nullptr, nullptr);
        });
    }
    std::vector<u32> ShownRows() {
        std::vector<u32> rows;
        In([&] {
            for (u32 id = 5; id <= 10; id++)
                if (HFrame f = FrGetChild(creator_, id); f && FrIsShown(f)) rows.push_back(id - 5);
        });
        return rows;
    }
    // {passed, text id} of a hint row.
    std::pair<u32, u32> RowState(u32 row) {
        u32 v = 0;
        In([&] { FrSendMsg(FrGetChild(creator_, 5 + row), 72, nullptr, &v); });
        return {v & 1, v >> 1};
    }
    u32 Ask(u32 request) {
        u32 v = 0xDEAD;
        In([&] { FrSendMsg(creator_, request, nullptr, &v); });
        return v;
    }
    std::string Result() {
        Array<wchar> text;
        In([&] { CtlTextMlGetSourceText(FrGetChild(creator_, 4), &text); });
        return text.count ? Describe(text.data) : "";
    }
};

TEST_F(UiNameCreatorTest, CharacterNameRulesAndResults) {
    Make(UI_NAME_CHARACTER);
    u32 listShown = 1, labelShown = 1;
    In([&] {
        listShown = FrIsShown(FrGetChild(creator_, 0));
        labelShown = FrIsShown(FrGetChild(creator_, 3));
    });
    // This territory offers one name type: no list.
    EXPECT_EQ(0u, listShown);
    EXPECT_EQ(0u, labelShown);
    // The Latin rules: too long, too short, two words, the character groups.
    std::vector<u32> rows = ShownRows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 4}), rows);

    Type(u"Abcdefghij Klmnopqrstuvwxyz");
    EXPECT_EQ("1173", Result());
    EXPECT_EQ(std::make_pair(0u, 1179u), RowState(0));
    EXPECT_EQ(0u, Ask(72));
    EXPECT_EQ(std::vector<u32>{6}, g_told);

    Type(u"Good Name");
    EXPECT_EQ(1u, Ask(72));
    EXPECT_EQ(9u, Ask(71));
    EXPECT_EQ(std::make_pair(1u, 1180u), RowState(0));
    EXPECT_EQ(std::make_pair(1u, 1192u), RowState(4));
    EXPECT_EQ("1171{1:10}", Result());  // 19 - 9 characters still free
    In([&] {
        wchar name[33] = {0};
        FrSendMsg(creator_, 70, (void*)(uintptr_t)33, name);
        EXPECT_EQ(std::u16string(u"Good Name"), std::u16string(name));
    });
    // One word is not enough for a character name.
    Type(u"Single");
    EXPECT_EQ(0u, Ask(72));
    EXPECT_EQ(std::make_pair(0u, 1191u), RowState(4));
}

TEST_F(UiNameCreatorTest, GuildTagsUseTheirOwnRulesAndNoWarning) {
    Make(UI_NAME_GUILD_TAG);
    std::vector<u32> rows = ShownRows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 5}), rows);  // rule mask 115
    u32 warning = 1;
    In([&] { warning = FrIsShown(FrGetChild(creator_, 2)); });
    EXPECT_EQ(0u, warning);
    EXPECT_EQ(115u, UiNameCreatorRuleMask(UI_NAME_GUILD_TAG, 0));
    EXPECT_EQ(115u, UiNameCreatorRuleMask(UI_NAME_GUILD_TAG, 4));
    Type(u"AB");
    EXPECT_EQ(1u, Ask(72));
    EXPECT_EQ(std::make_pair(1u, 1204u), RowState(2));  // tags: text 1203 + passed
}

// An account of territory 1 has two name types for characters (4 first, then 2): the list and
// its label show, row 0 chosen; its guild tags have one type, so there the list stays hidden.
TEST_F(UiNameCreatorTest, TheTerritoryOffersItsNameTypes) {
    StopUi();
    StartLoggedIn(1);
    struct Case {
        u32 kind;
        std::vector<u32> types;
    } cases[] = {{UI_NAME_CHARACTER, {4, 2}}, {UI_NAME_GUILD_TAG, {4}}};
    for (const Case& c : cases) {
        Make(c.kind);
        In([&] {
            HFrame list = FrGetChild(creator_, 0);
            std::vector<u32> types;
            for (u32 i = 0; i < UiOptDropCount(list); i++) types.push_back(CtlDropListGetItemValue(list, i));
            EXPECT_EQ(c.types, types) << c.kind;
            bool several = c.types.size() > 1;
            EXPECT_EQ(several, FrIsShown(list) != 0) << c.kind;
            EXPECT_EQ(several, FrIsShown(FrGetChild(creator_, 3)) != 0) << c.kind;
            EXPECT_EQ(0, UiOptDropSelected(list));
        });
    }
}

TEST(UiNameCreatorRules, GroupsAndTexts) {
    struct Case {
        u32 mask, row, bits;
    } cases[] = {{1, 0, 1}, {2, 1, 2}, {4, 3, 4}, {8, 4, 8}, {64, 5, 64}, {16, 2, 48}, {32, 2, 48}, {0x77, 0, 1},
                 {0x30, 2, 48}, {0x80, 6, 0}};
    for (const Case& c : cases) {
        u32 bits = 99;
        EXPECT_EQ(c.row, UiNameCreatorRuleRow(c.mask, &bits)) << c.mask;
        EXPECT_EQ(c.bits, bits) << c.mask;
    }
    EXPECT_EQ(3u, UiNameCreatorRuleTextId(0, 0, 5, 1));  // no type yet
    EXPECT_EQ(18431u, UiNameCreatorRuleTextId(3, 0, 0, 1));
    EXPECT_EQ(1188u, UiNameCreatorRuleTextId(3, 1, 3, 1));
    EXPECT_EQ(1201u, UiNameCreatorRuleTextId(2, 0, 4, 0));
    EXPECT_EQ(1206u, UiNameCreatorRuleTextId(5, 2, 1, 1));
}

}  // namespace
