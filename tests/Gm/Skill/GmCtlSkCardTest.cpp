// The skill card: no skill shows empty texts and no cells, the cells follow the skill's
// statistics, tag 903 wins over 904, and the concise preference rewrites the description at
// once; without a form the card arranges its parts itself, read top to bottom.
#include <algorithm>

#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkFixture.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skcardtest {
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
            if (markup) CtlTextMlGetSourceText(CtlViewGetContent(FrGetChild(card_, child)), &a);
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

// No form places the card's parts: the icon sits at the top left, the statistic cells at the
// top right (recharge rightmost, then activation, then the cost), the name beside the icon with
// the tag under it, and the description below them all, beside the icon, to the bottom. Read
// top to bottom and left to right the texts come as name, tag, description; without the tag the
// description moves up into its place.
TEST_F(GmSkCard, WithoutAFormTheCardArrangesItsPartsInReadingOrder) {
    Send(72, SK);
    Send(71, 2);
    const float w = 320, h = 145;
    auto rects = [&] {
        std::vector<FrRect> r(8);
        In([&] {
            FrSetRectAnchored(card_, FrPoint{0, 0}, FrSize{w, h});
            FrLayoutPass();
            for (u32 c = 0; c < 8; c++)
                if (HFrame f = FrGetChild(card_, c)) FrGetFrameRect(&r[c], f);
        });
        return r;
    };
    // The texts of the shown name (7), tag (6) and description (5) by their rectangles.
    auto reading = [&](const std::vector<FrRect>& r) {
        std::vector<u32> order;
        In([&] {
            for (u32 c : {5u, 6u, 7u})
                if (FrIsShown(FrGetChild(card_, c))) order.push_back(c);
        });
        std::sort(order.begin(), order.end(),
                  [&](u32 a, u32 b) { return r[a].y1 != r[b].y1 ? r[a].y1 > r[b].y1 : r[a].x0 < r[b].x0; });
        std::vector<std::string> texts;
        for (u32 c : order) texts.push_back(Text(c, c == 5));
        return texts;
    };
    std::vector<FrRect> r = rects();
    const FrRect icon = r[0], name = r[7], tag = r[6], desc = r[5];
    EXPECT_GT(icon.x1 - icon.x0, 20) << "the icon has a size";
    EXPECT_FLOAT_EQ(icon.x1 - icon.x0, icon.y1 - icon.y0) << "square";
    EXPECT_LT(icon.x0, 8);
    EXPECT_GT(icon.y1, h - 8) << "at the top";
    // The cells in a row at the top right: recharge (3) rightmost, activation (2), cost (1).
    EXPECT_GT(r[3].x1, w - 8);
    EXPECT_LE(r[2].x1, r[3].x0);
    EXPECT_LE(r[1].x1, r[2].x0);
    for (u32 c : {1u, 2u, 3u}) EXPECT_GT(r[c].y1, h - 8) << c;
    // Name beside the icon at the top, left of the cells; the tag under it.
    EXPECT_GE(name.x0, icon.x1);
    EXPECT_LE(name.x1, r[1].x0);
    EXPECT_GT(name.y1, h - 8);
    EXPECT_LE(tag.y1, name.y0);
    EXPECT_FLOAT_EQ(tag.x0, name.x0);
    // The description under the tag and the cells, beside the icon, to the bottom.
    EXPECT_LE(desc.y1, tag.y0);
    for (u32 c : {1u, 2u, 3u}) EXPECT_LE(desc.y1, r[c].y0) << c;
    EXPECT_GE(desc.x0, icon.x1);
    EXPECT_GT(desc.x1, w - 8);
    EXPECT_LT(desc.y0, 8);
    const std::vector<std::string> withTag = {Describe(TextFromId(7000)), Describe(TextFromId(903)), Text(5, true)};
    EXPECT_EQ(withTag, reading(r));

    Send(71, 0);
    r = rects();
    EXPECT_EQ((std::vector<std::string>{withTag[0], withTag[2]}), reading(r));
    EXPECT_GT(r[5].y1, desc.y1) << "the description takes the tag's place";
    EXPECT_LE(r[5].y1, r[7].y0);
}

}  // namespace
}  // namespace skcardtest
