// Fonts by language row and size level, the interface scale, text styles and text slots.
#include "Fr/FrTestUtil.h"
#include "Gr/GrFont.h"
#include "Support/TestText.h"

using namespace frtest;

namespace {

// Row 0's descriptors by level and font id; rows 1 and 6 register ids 0-7 with both words equal.
const u32 kRow0[3][8][2] = {
    {{14, 12}, {13, 12}, {13, 12}, {16, 14}, {18, 16}, {18, 16}, {25, 24}, {53, 52}},
    {{16, 14}, {15, 14}, {15, 14}, {18, 16}, {20, 18}, {20, 18}, {28, 28}, {60, 60}},
    {{18, 16}, {17, 16}, {17, 16}, {20, 18}, {22, 21}, {22, 21}, {33, 33}, {64, 70}},
};

// Runs each test on empty font and style tables. Both tables, the language and the level outlive a
// test, so SetUp resets the tables and TearDown resets all of them, then sets the screen size
// again under the restored settings.
class FrFontTest : public FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        FrFontTableReset();
        FrTextStylesReset();
    }
    void TearDown() override {
        FrFixture::TearDown();
        FrFontSetLanguage(0);
        FrFontSetLevel(0);
        FrFontTableReset();
        FrTextStylesReset();
        FrSetScreenSize(1024, 768);
    }
    // Fills rows 0 and 1 with three levels of eight fonts each and leaves the other rows empty for
    // the fallback cases. Only font 2 carries flag 1.
    void RegisterTable() {
        static const wchar kSource[] = {'f', 'o', 'n', 't', 0};
        const wchar* sources[2] = {kSource, nullptr};
        const u32 ranges[2][2] = {{0x21, 0x7F}, {0xA1, 0xFF}};
        for (u32 level = 0; level < 3; level++)
            for (u32 id = 0; id < 8; id++) {
                FrFontRegister(0, level, id, id == 2 ? 1 : 0, kRow0[level][id], 2, sources, ranges);
                // Gives row 1 heights that reveal which entry was used: level 0, id 7 is 12 + 0 +
                // 7 = 19, and level 2, id 0 is 12 + 4 + 0 = 16.
                const u32 same[2] = {12 + level * 2 + id, 12 + level * 2 + id};
                FrFontRegister(1, level, id, id == 2 ? 1 : 0, same, 2, sources, ranges);
            }
        FrSetScreenSize(1024, 768);
    }
    // Line height (frame units) and flags of a font id under the current settings.
    std::pair<float, u32> Get(u32 id) {
        HGrFont font = nullptr;
        float h = 0;
        // Starts at a value no registration uses, so flags that were never written show up in the
        // comparison.
        u32 flags = 99;
        FrFontGet(id, &font, &h, &flags);
        EXPECT_NE(nullptr, font);
        HandleCloseSafe(font);
        return {h, flags};
    }
};

TEST_F(FrFontTest, WithoutATableTheBuiltInGlyphsServeEveryIdAtFourteen) {
    FrSetScreenSize(1024, 768);
    EXPECT_EQ(14.0f, Get(0).first);
    EXPECT_EQ(14.0f, Get(5).first);
    EXPECT_EQ(1.0f, FrFontScale());
    EXPECT_EQ(14.0f, FrGetFontLineHeight(0));
}

TEST_F(FrFontTest, LanguageAndLevelFallBackToRegisteredRows) {
    RegisterTable();
    // The expected height is the second word of the descriptor: level 1, id 3 of row 0 is {18,
    // 16}, so 16, and level 2, id 7 is {64, 70}, so 70.
    struct Case {
        u32 language;
        i32 level;
        u32 id;
        float height;
        u32 flags;
    } cases[] = {
        {0, 0, 0, 12, 0}, {0, 1, 3, 16, 0}, {0, 2, 7, 70, 0},
        {3, 0, 4, 16, 0},   // row 3 is empty: row 0
        {0, 5, 6, 33, 0},   // level 5 on rows with levels 0-2: level 2
        {1, 0, 2, 14, 1},   // row 1's font 2 carries rendering flag 1
        {1, 0, 12, 19, 0},  // id 12 beyond ids 0-7: font 7's height, flags 0
    };
    for (const Case& c : cases) {
        FrFontSetLanguage(c.language);
        FrFontSetLevel(c.level);
        auto [h, flags] = Get(c.id);
        EXPECT_EQ(c.height, h) << "language " << c.language << " level " << c.level << " id " << c.id;
        EXPECT_EQ(c.flags, flags) << "language " << c.language << " level " << c.level << " id " << c.id;
    }
}

TEST_F(FrFontTest, ScaleFollowsTheLevelAndShrinksBelowZero) {
    RegisterTable();
    // From level 0 up, the scale is font 0's height over its level 0 height: 14 / 12, then 16 /
    // 12. Below zero each level takes off a tenth, so -1 gives 0.9 and -9 gives 0.1.
    const std::pair<i32, float> cases[] = {{0, 1.0f}, {1, 14.0f / 12}, {2, 16.0f / 12}, {-1, 0.9f}, {-9, 0.1f}};
    for (auto [level, scale] : cases) {
        FrFontSetLevel(level);
        EXPECT_NEAR(scale, FrFontScale(), 1e-6) << "level " << level;
    }
    // Level -1 uses level 0's fonts.
    FrFontSetLevel(-1);
    FrSetScreenSize(1024, 768);
    // Heights are in frame units: the 12 pixel font at scale 0.9 takes 12 / 0.9, about 13.33
    // units.
    EXPECT_FLOAT_EQ(12.0f / 0.9f, Get(0).first);
    // Ten steps below zero would make the scale 0, which asserts.
    FrFontSetLevel(-10);
    EXPECT_ED_ASSERT_IN(FrFontScale(), "FrFont");
}

TEST_F(FrFontTest, ASettingChangeRebuildsButEarlierHandlesStayUsable) {
    RegisterTable();
    HGrFont before = nullptr;
    FrFontGet(3, &before, nullptr, nullptr);
    FrFontSetLevel(1);
    HGrFont after = nullptr;
    FrFontGet(3, &after, nullptr, nullptr);
    GrFontMetrics a, b;
    // The metrics of the first handle are read after the level change on purpose: font 3 must
    // still report level 0's 14, while the new handle reports level 1's 16. Each handle from
    // FrFontGet is closed by its caller.
    GrFontGetMetrics(&a, before);
    GrFontGetMetrics(&b, after);
    EXPECT_EQ(14u, a.lineHeight);
    EXPECT_EQ(16u, b.lineHeight);
    HandleClose(before);
    HandleClose(after);
}

TEST_F(FrFontTest, RegistrationErrorsAreFatal) {
    const u32 zero[2] = {12, 0}, ok[2] = {12, 12};
    const wchar* sources[1] = {nullptr};
    const u32 ranges[1][2] = {{0x21, 0x7F}};
    // A zero in either height word is not tested separately; here the second word is zero and the
    // registration asserts.
    EXPECT_ED_ASSERT_IN(FrFontRegister(0, 0, 0, 0, zero, 0, nullptr, nullptr), "FrFont");
    EXPECT_ED_ASSERT_IN(FrFontRegister(0, 0, 0, 0, ok, 1, nullptr, ranges), "FrFont");
    // A null entry inside the source list is accepted, unlike a null list with a count of 1.
    // Registering the same row, level and id again then asserts.
    FrFontRegister(0, 0, 0, 0, ok, 1, sources, ranges);
    EXPECT_ED_ASSERT_IN(FrFontRegister(0, 0, 0, 0, ok, 1, sources, ranges), "FrFont");
}

// ---- text styles ----

void Register(u32 index, u32 font, u32 flags, u32 argb, const wchar* name) {
    // Splits the colour from its lowest byte up: 0xFF102030 becomes 30 20 10 FF, so blue comes
    // first and alpha last.
    const u8 colour[4] = {(u8)argb, (u8)(argb >> 8), (u8)(argb >> 16), (u8)(argb >> 24)};
    FrTextStyleRegister(index, font, flags, colour, name);
}

TEST_F(FrFontTest, StyleTableLookupClampsAndFindsNamesWithoutCase) {
    FrTextStyle d = FrTextStyleGet(3);
    EXPECT_EQ(0u, d.fontId);
    EXPECT_EQ(0xFFFFFFFFu, d.colour);
    EXPECT_EQ(nullptr, d.name);
    static const wchar kBody[] = {'B', 'o', 'd', 'y', 0}, kLower[] = {'b', 'o', 'd', 'y', 0},
                       kHeader[] = {'H', 'e', 'a', 'd', 'e', 'r', '1', 0}, kNone[] = {'x', 0};
    // Each style's index is stored in the low byte of its colour, so a lookup shows which entry
    // answered: index 200 must give 14, the last one.
    for (u32 i = 0; i < 15; i++) Register(i, i % 8, 0x40, 0xFF000000u | i, i == 0 ? kBody : i == 7 ? kHeader : nullptr);
    EXPECT_EQ(14u, FrTextStyleGet(200).colour & 0xFF);
    EXPECT_EQ(0, FrTextStyleFind(kLower));
    EXPECT_EQ(7, FrTextStyleFind(kHeader));
    EXPECT_EQ(-1, FrTextStyleFind(kNone));
    EXPECT_ED_ASSERT_IN(FrTextStyleFind(nullptr), "FrText");
    // Growth past the end fills the gap with the default style.
    Register(20, 3, 0, 0xFF102030u, nullptr);
    for (u32 i = 15; i < 20; i++) {
        FrTextStyle s = FrTextStyleGet(i);
        EXPECT_EQ(0u, s.fontId) << i;
        EXPECT_EQ(0xFFFFFFFFu, s.colour) << i;
    }
    // Index 21 is simply the next free one; it is the alpha of 0 in the colour that asserts.
    EXPECT_ED_ASSERT_IN(Register(21, 0, 0, 0x00FFFFFFu, nullptr), "FrText");
}

TEST_F(FrFontTest, FramesInheritTheParentsStyleAndHearOfChanges) {
    HFrame a = Make();
    FrSetTextStyle(a, 4);
    HFrame b = Make(a);
    EXPECT_EQ(4u, FrGetTextStyle(b));
    g_calls.clear();
    // The child already has style 4 by inheritance, yet setting the same value still sends the
    // message once.
    FrSetTextStyle(b, 4);
    EXPECT_EQ(1u, CountOf(FR_MSG_TEXT_STYLE, b));
}

// ---- text slots ----

std::vector<std::pair<u32, std::u16string>> g_arrived;

u32 SlotProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_TEXT_ARRIVED) {
        const FrTextArrived* t = (const FrTextArrived*)in;
        // Copies the text during the message, so the checks do not depend on the pointer
        // afterwards.
        g_arrived.push_back({t->slot, TestText(t->text)});
    }
    return FrDefProc(r, in, out);
}

TEST_F(FrFontTest, DecodedTextArrivesPerSlot) {
    g_arrived.clear();
    HFrame f = Make(0, SlotProc);
    static const wchar kA[] = {0x100 + 5, 0}, kB[] = {0x100 + 6, 0};
    FrSetText(f, kA, 0);
    FrSetText(f, kB, 1);
    // Both texts have arrived by the time FrSetText returns; no tick is needed in between.
    ASSERT_EQ(2u, g_arrived.size());
    EXPECT_EQ(0u, g_arrived[0].first);
    EXPECT_EQ(1u, g_arrived[1].first);
    EXPECT_ED_ASSERT_IN(FrSetText(f, nullptr, 0), "FrText");
    // A text that is no coded string (a plain word, a broken parameter run) arrives empty.
    static const wchar kPlain[] = {'H', 'm', 0}, kBroken[] = {0x100 + 5, 0x101, 0};
    g_arrived.clear();
    FrSetText(f, kPlain, 0);
    FrSetText(f, kBroken, 1);
    // Undecodable text still produces a message for its slot, with an empty string, rather than
    // none.
    EXPECT_EQ((std::vector<std::pair<u32, std::u16string>>{{0, u""}, {1, u""}}), g_arrived);
}

}  // namespace
