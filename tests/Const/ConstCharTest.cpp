// Character constants: appearance counts, splits and joins, texts, countries, rotations.
#include <gtest/gtest.h>

#include <string>

#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Support/TestAssert.h"

namespace {

// Rows are indexed by source, then sex, then profession minus one, because professions count from
// 1 while array columns count from 0. So field0[1][1][5], which is 8, is the count for field 0,
// source 1, profession 6, sex 1. A zero means that source offers the profession nothing:
// professions 7 to 10 have no entries in source 0.
TEST(ConstChar, AppearanceCounts) {
    const u32 field0[3][2][10] = {{{9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
                                  {{7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
                                  {{8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 9, 9}}};
    const u32 field2[3][2][10] = {{{9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
                                  {{9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
                                  {{9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}}};
    const u32 hair0[6] = {8, 7, 5, 11, 8, 10};
    for (u32 s = 0; s < 3; ++s) {
        for (u32 sex = 0; sex < 2; ++sex) {
            for (u32 p = 1; p <= 10; ++p) {
                EXPECT_EQ(field0[s][sex][p - 1], ConstCharGetAppearanceCount(0, s, p, sex));
                EXPECT_EQ(field2[s][sex][p - 1], ConstCharGetAppearanceCount(2, s, p, sex));
                // Fields 3 to 6 are accepted and answer 0 for every combination, unlike field 8
                // below, which asserts.
                for (u32 f : {3u, 4u, 5u, 6u}) EXPECT_EQ(0u, ConstCharGetAppearanceCount(f, s, p, sex));
            }
        }
    }
    for (u32 p = 1; p <= 6; ++p) EXPECT_EQ(hair0[p - 1], ConstCharGetAppearanceCount(1, 0, p, 0));
    // Each of these calls has one argument just outside its range and the others valid, so an
    // assertion can only come from the check on that argument.
    EXPECT_ED_ASSERT_IN(ConstCharGetAppearanceCount(8, 0, 1, 0), "ConstChar");
    EXPECT_ED_ASSERT_IN(ConstCharGetAppearanceCount(0, 3, 1, 0), "ConstChar");
    EXPECT_ED_ASSERT_IN(ConstCharGetAppearanceCount(0, 0, 0, 0), "ConstChar");
    EXPECT_ED_ASSERT_IN(ConstCharGetAppearanceCount(0, 0, 11, 0), "ConstChar");
    EXPECT_ED_ASSERT_IN(ConstCharGetAppearanceCount(0, 0, 1, 2), "ConstChar");
}

// Every stored value below a profession's total splits into a source whose list holds the
// local index, and joins back to itself.
TEST(ConstChar, SplitsJoinBack) {
    for (u32 p = 1; p <= 10; ++p) {
        for (u32 i = 0; i < ConstCharGetHairColorTotal(p); ++i) {
            // Both outputs start at 99, so a split that leaves the source unwritten fails the
            // range check instead of passing on a leftover value.
            u32 local = 99, source = 99;
            ConstCharSplitHairColor(i, p, &local, &source);
            // This has to stop the test rather than just record a failure: the source goes into
            // ConstCharGetAppearanceCount next, which asserts on 3.
            ASSERT_LT(source, 3u) << p << " " << i;
            EXPECT_LT(local, ConstCharGetAppearanceCount(1, source, p, 0)) << p << " " << i;
            EXPECT_EQ(i, ConstCharJoinHairColor(local, source, p)) << p << " " << i;
        }
        for (u32 i = 0; i < ConstCharGetSkinColorTotal(p); ++i) {
            u32 local = 99, source = 99;
            ConstCharSplitSkinColor(i, p, &local, &source);
            ASSERT_LT(source, 3u) << p << " " << i;
            EXPECT_LT(local, ConstCharGetAppearanceCount(7, source, p, 0)) << p << " " << i;
            EXPECT_EQ(i, ConstCharJoinSkinColor(local, source, p)) << p << " " << i;
        }
        for (u32 sex = 0; sex < 2; ++sex) {
            for (u32 i = 0; i < ConstCharGetField2Total(p, sex); ++i) {
                u32 local = 99, source = 99;
                ConstCharSplitField2(i, p, sex, &local, &source);
                ASSERT_LT(source, 3u) << p << " " << sex << " " << i;
                EXPECT_LT(local, ConstCharGetAppearanceCount(2, source, p, sex)) << p << " " << sex << " " << i;
                EXPECT_EQ(i, ConstCharJoinField2(local, source, p, sex)) << p << " " << sex << " " << i;
            }
        }
    }
}

// Options of a later set that repeat a base option join onto the base option.
TEST(ConstChar, JoinsOfRepeatedOptions) {
    // Labels give profession, source and local, but the calls take local, source, profession. Not
    // every row lands on a base option: profession 2 has seven base hair colours, 0 to 6, so the 9
    // of the first row lies past them. Two sources can also meet in one index, as local 6 of
    // source 1 and local 3 of source 2 both give 4 for profession 3, sex 1. Joining is therefore
    // not reversible for every pair.
    struct {
        const char* what;
        u32 got, want;
    } cases[] = {
        {"hair p2 s1 l6", ConstCharJoinHairColor(6, 1, 2), 9},
        {"hair p1 s1 l2", ConstCharJoinHairColor(2, 1, 1), 0},
        {"hair p4 s1 l8", ConstCharJoinHairColor(8, 1, 4), 11},
        {"hair p7 s1 l3", ConstCharJoinHairColor(3, 1, 7), 3},
        {"skin p1 s1 l5", ConstCharJoinSkinColor(5, 1, 1), 0},
        {"skin p5 s2 l7", ConstCharJoinSkinColor(7, 2, 5), 6},
        {"face p1 s2 l1", ConstCharJoinField2(1, 2, 1, 0), 0},
        {"face p3 s1 l6 sex 1", ConstCharJoinField2(6, 1, 3, 1), 4},
        {"face p3 s2 l3 sex 1", ConstCharJoinField2(3, 2, 3, 1), 4},
        {"face p3 s1 l0 sex 0", ConstCharJoinField2(0, 1, 3, 0), 0},
    };
    for (auto& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
    EXPECT_ED_ASSERT_IN(ConstCharJoinHairColor(5, 1, 3), "ConstChar");  // profession 3 has locals 0-4
}

TEST(ConstChar, SplitEdges) {
    u32 local = 99, source = 99;
    ConstCharSplitHairColor(40, 2, &local, &source);  // read as 0
    EXPECT_EQ(0u, local);
    EXPECT_EQ(0u, source);
    // The inverse of the first row in JoinsOfRepeatedOptions, where local 6 of source 1 joins to
    // 9.
    ConstCharSplitHairColor(9, 2, &local, &source);
    EXPECT_EQ(6u, local);
    EXPECT_EQ(1u, source);
    ConstCharSplitSkinColor(13, 1, &local, &source);
    EXPECT_EQ(6u, local);
    EXPECT_EQ(1u, source);
    // Beyond the lists: the index stays, the source is left alone.
    source = 77;
    // Sources are below 3, so a surviving 77 proves the source was not written. The local is
    // written even here, and the indexes 30, 25 and 30 alternate so that each call has to change
    // it to pass.
    ConstCharSplitHairColor(30, 1, &local, &source);
    EXPECT_EQ(30u, local);
    EXPECT_EQ(77u, source);
    ConstCharSplitSkinColor(25, 6, &local, &source);
    EXPECT_EQ(25u, local);
    EXPECT_EQ(77u, source);
    ConstCharSplitField2(30, 3, 1, &local, &source);
    EXPECT_EQ(30u, local);
    EXPECT_EQ(77u, source);
}

TEST(ConstChar, ProfessionsAndTags) {
    // The ids can't be computed from the profession number: 2040 + 9 would be 2049, the
    // abbreviation of profession 0. Profession 0 is valid for these lookups, though the appearance
    // counts assert on it.
    const u32 names[11] = {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
    const u32 abbrevs[11] = {2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 31553, 31554};
    const u32 texts[11] = {2058, 2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
    // These numbers are not the source indexes of the appearance functions: professions 9 and 10
    // have campaign 3 here, but their counts are under source 2.
    const u32 campaigns[11] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
    for (u32 p = 0; p <= 10; ++p) {
        EXPECT_EQ(names[p], ConstCharProfessionNameId(p));
        EXPECT_EQ(abbrevs[p], ConstCharProfessionAbbrevId(p));
        EXPECT_EQ(texts[p], ConstCharProfessionTextD(p));
        EXPECT_EQ(campaigns[p], ConstCharProfessionCampaign(p));
    }
    EXPECT_ED_ASSERT_IN(ConstCharProfessionNameId(11), "ConstChar");
    EXPECT_EQ(names[10], ConstCharProfessionNameIdOrNone(10));
    // Where ConstCharProfessionNameId asserts, this variant falls back to the name of profession
    // 0.
    for (u32 p : {11u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(names[0], ConstCharProfessionNameIdOrNone(p)) << p;
    EXPECT_EQ(24968u + 16, ConstCharGetTypeNameId(8));
    EXPECT_EQ(95122u, ConstCharFactionNameId(3));
    EXPECT_EQ(33635u, ConstCharRewardKindText(2));
    // The codes are the team words as the server sends them, whose bytes spell "cnon" and
    // "nnon" in memory; the minions' team and the codes' reversed spellings are none of them.
    const struct {
        // The lowest byte comes first in memory, so 0x6E6F6E63 is stored as 63 6E 6F 6E, "cnon".
        u32 team;
        bool none;
    } tags[] = {{0x6E6F6E63, true},  {0x6E6F6E6E, true},  {0x616E696D, false},
                {0x636E6F6E, false}, {0x6E6E6F6E, false}, {0, false}};
    for (const auto& t : tags) EXPECT_EQ(t.none, ConstCharIsNoneTag(t.team)) << std::hex << t.team;
    EXPECT_EQ(28u, ConstCharKindToModelSlot(0));
    EXPECT_EQ(35u, ConstCharKindToModelSlot(7));
    EXPECT_ED_ASSERT_IN(ConstCharKindToModelSlot(8), "ConstChar");
}

// Picks change every 10080 units, the minutes in a week, counted from the epoch: offset 10079
// still gives the first entry and 10080 gives the second.
TEST(ConstChar, WeeklyRotations) {
    const u32 epoch = 222660;
    EXPECT_EQ(12u, ConstWeeklyPickAAt(epoch));
    EXPECT_EQ(28u, ConstWeeklyPickBAt(epoch));
    EXPECT_EQ(12u, ConstWeeklyPickAAt(epoch + 10079));
    EXPECT_EQ(130u, ConstWeeklyPickAAt(epoch + 10080));
    EXPECT_EQ(9u, ConstWeeklyPickBAt(epoch + 10080));
    // List A has nine entries and wraps here, with 128 as its last; list B wraps after six.
    EXPECT_EQ(12u, ConstWeeklyPickAAt(epoch + 9 * 10080));
    EXPECT_EQ(128u, ConstWeeklyPickAAt(epoch + 8 * 10080));
    EXPECT_EQ(28u, ConstWeeklyPickBAt(epoch + 6 * 10080));
    EXPECT_EQ(30u, ConstWeeklyPickBAt(epoch + 5 * 10080));
    // Today's values come from the clock and are entries of the rotations.
    u32 a = ConstWeeklyPickA(), b = ConstWeeklyPickB();
    bool inA = false, inB = false;
    // The current week is unknown, so the whole rotation is searched. A bound shorter than the
    // list would fail only in the weeks whose entry it left out.
    for (u32 w = 0; w < 9; ++w) inA = inA || a == ConstWeeklyPickAAt(epoch + w * 10080);
    for (u32 w = 0; w < 6; ++w) inB = inB || b == ConstWeeklyPickBAt(epoch + w * 10080);
    EXPECT_TRUE(inA);
    EXPECT_TRUE(inB);
}

TEST(ConstChar, Countries) {
    EXPECT_EQ(std::u16string(u"AF"), std::u16string((const char16_t*)ConstCountryGetCode(0)));
    EXPECT_EQ(std::u16string(u"AU"), std::u16string((const char16_t*)ConstCountryGetCode(5)));
    EXPECT_EQ(std::u16string(u"ZW"), std::u16string((const char16_t*)ConstCountryGetCode(195)));
    // The pointer itself is compared, since building a string from null is undefined. Valid
    // indexes run from 0 to 195, and past them both lookups return a "none" value instead of
    // asserting.
    EXPECT_EQ(nullptr, ConstCountryGetCode(196));
    EXPECT_EQ(203u, ConstCountryGetNameId(0));
    EXPECT_EQ(203u + 195, ConstCountryGetNameId(195));
    EXPECT_EQ((u32)CONST_TEXT_NONE, ConstCountryGetNameId(196));
}

}  // namespace
