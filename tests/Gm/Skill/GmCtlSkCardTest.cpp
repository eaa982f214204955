// The skill card: no skill shows empty texts and no cells, the cells follow the skill's
// statistics, tag 903 wins over 904, and the concise preference rewrites the description at
// once.
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkFixture.h"

using namespace sktest;

namespace {

enum : u32 { SK = 400, CONCISE = 50 };

class GmSkCard : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
        Skill(SK, [](ConstSkillRec& r) {
            r.nameId = 7000, r.descId = 5000, r.descConciseId = 5001, r.adrenalineCost = 100, r.quarterTime = 2,
            r.rechargeTime = 20, r.type = 17, r.attribute = 51;
        });
        In([this] { card_ = FrCreate(0, 0, 4, GmCtlSkCardProc, 0, nullptr); });
    }
    void TearDown() override {
        In([this] { FrDestroy(card_); });
        SkFixture::TearDown();
    }
    void Send(u32 request, u32 value) {
        In([&] { FrSendMsg(card_, request, (void*)(uintptr_t)value, nullptr); });
    }
    std::string Text(u32 child, bool markup = false) {
        std::string s;
        In([&] {
            Array<wchar> a;
            if (markup) CtlTextMlGetSourceText(FrGetChild(card_, child), &a);
            else CtlTextGetSourceText(FrGetChild(card_, child), &a);
            s = a.count ? Describe(a.data) : "";
            a.FreeStorage();
        });
        return s;
    }
    std::string Cells() {
        std::string s;
        In([&] {
            for (u32 c = 1; c <= 4; c++) s += FrGetChild(card_, c) ? "1" : "0";
        });
        return s;
    }
    u32 TagShown() {
        u32 shown = 0;
        In([&] { shown = FrIsShown(FrGetChild(card_, 6)); });
        return shown;
    }
    HFrame card_ = 0;
};

TEST_F(GmSkCard, NoSkillShowsEmptyTextsAndNoCells) {
    EXPECT_EQ(Describe(TextFromId(1)), Text(7));
    EXPECT_EQ(Describe(TextFromId(1)), Text(5, true));
    EXPECT_EQ("0000", Cells());
    Send(72, SK);
    EXPECT_EQ("1110", Cells()) << "adrenaline, activation, recharge";
    EXPECT_EQ(Describe(TextFromId(7000)), Text(7));
    Send(72, 0);
    EXPECT_EQ("0000", Cells());
    EXPECT_EQ(Describe(TextFromId(1)), Text(7));
}

TEST_F(GmSkCard, Tag903WinsOver904) {
    Send(72, SK);
    EXPECT_EQ(0u, TagShown());
    Send(71, 6);
    EXPECT_EQ(1u, TagShown());
    EXPECT_EQ(Describe(TextFromId(903)), Text(6));
    Send(71, 4);
    EXPECT_EQ(Describe(TextFromId(904)), Text(6));
    Send(71, 1);
    EXPECT_EQ(0u, TagShown());
}

TEST_F(GmSkCard, TheConcisePreferenceRewritesTheDescriptionAtOnce) {
    Pref(CONCISE, 0);
    Send(72, SK);
    EXPECT_NE(std::string::npos, Text(5, true).find("5000"));
    Pref(CONCISE, 1);
    EXPECT_NE(std::string::npos, Text(5, true).find("5001"));
}

}  // namespace
