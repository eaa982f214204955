// What the skill windows say about a skill: its type line by the type tables and the concise
// preference, its description scaled by rank, times in quarters, whether the current map
// allows it, the rank of the own character and of others, and the use of a bar slot on the
// fitting target as the loopback game server receives it.
#include "Av/AvAgent.h"
#include "ChCli/ChCliInt.h"
#include "Gm/Skill/GmSkFixture.h"
#include "MsCli/MsCliInt.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skhelperstest {
namespace {

enum : u32 { SK = 400, CONCISE = 50 };

class GmSkTexts : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        StartLocal();
    }
    u32 TypeId(u32 plain = 0) {
        u32 id = 0;
        In([&] { id = GmSkGetTypeTextId(SK, plain); });
        return id;
    }
    std::string Text(const std::function<const CodedString*()>& make) {
        std::string s;
        In([&] { s = Describe(make()); });
        return s;
    }
};

TEST_F(GmSkTexts, TypeLinesFollowTheTablesAndTheConcisePreference) {
    const struct {
        u32 type, flags, attack, combo, title, profession, concise, plain, want;
    } cases[] = {
        {4, 0, 0, 0, 48, 0, 0, 0, 948},
        {4, 0x4, 0, 0, 48, 0, 0, 0, 949},
        {4, 0x8, 0, 0, 48, 0, 0, 0, 948},  // 0x8 only counts while concise texts are on
        {4, 0x8, 0, 0, 48, 0, 1, 0, 64890},
        {4, 0xC, 0, 0, 48, 0, 1, 0, 71977},
        {4, 0x2, 0, 0, 48, 0, 1, 0, 64891},
        {4, 0x8, 0, 0, 48, 0, 1, 1, 948},  // the plain line drops every qualifier
        {4, 0x4, 0, 0, 48, 0, 1, 1, 948},
        {5, 0x6, 0, 0, 48, 0, 1, 0, 64886},
        {6, 0x2, 0, 0, 48, 0, 1, 0, 950},  // 0x2 means nothing to type 6
        {6, 0x800004, 0, 0, 48, 0, 0, 0, 92312},
        {7, 0x8, 0, 0, 48, 0, 1, 0, 82819},
        {1, 0, 0, 0, 48, 0, 1, 0, 34036},
        {17, 0x4, 0, 0, 48, 0, 1, 0, 1},
        {18, 0, 0, 0, 48, 0, 0, 0, 1},
        {29, 0, 0, 0, 48, 0, 0, 0, 51773},
        {14, 0, 185, 0, 48, 0, 0, 0, 919},
        {14, 0, 185, 1, 48, 0, 0, 0, 919},
        {14, 0, 185, 2, 48, 0, 0, 0, 919},
        {14, 0x4, 185, 3, 48, 0, 0, 0, 920},
        {14, 0, 8, 1, 48, 0, 0, 0, 927},
        {14, 0, 8, 2, 48, 0, 0, 0, 929},
        {14, 0x4, 8, 3, 48, 0, 0, 0, 926},
        {14, 0x8, 2, 0, 48, 0, 1, 0, 64883},
        {14, 0x2, 64, 0, 48, 0, 1, 0, 71975},
        {14, 0, 255, 0, 48, 0, 0, 0, 911},
        {22, 0, 0, 0, 40, 2, 0, 0, 73526},
        {22, 0x4, 0, 0, 48, 2, 0, 0, 933},
        {22, 0, 0, 0, 48, 8, 0, 0, 934},
    };
    for (const auto& c : cases) {
        Skill(SK, [&](ConstSkillRec& r) {
            r.type = (u8)c.type, r.flags = c.flags, r.attackFlags = c.attack, r.comboState = (u8)c.combo;
            r.title = (u8)c.title, r.profession = (u8)c.profession;
        });
        Pref(CONCISE, c.concise);
        EXPECT_EQ(c.want, TypeId(c.plain)) << "type " << c.type << " flags " << c.flags << " attack " << c.attack
                                           << " combo " << c.combo << " concise " << c.concise;
    }
}

TEST_F(GmSkTexts, ATypeWithoutAWordingLogsAndShowsTheUnknownText) {
    const struct {
        u32 type, attack, combo, profession;
        const char* line;
    } cases[] = {
        {30, 0, 0, 0, "There is no string to describe skill 400's type."},
        {0, 0, 0, 0, "There is no string to describe skill 400's type."},
        {14, 8, 0, 0, "There is no string to describe an attack skill with attackCompat flags of 0x0008. (skill 400)"},
        {14, 1, 2, 0,
         "There is no string to describe an attack skill that provides combo state 2 and has attackCompat flags of "
         "0x0001. (skill 400)"},
        {14, 185, 4, 0,
         "There is no string to describe an attack skill that provides combo state 4 and has attackCompat flags of "
         "0x00b9. (skill 400)"},
        {22, 0, 0, 3,
         "There is no string to describe a global skill that is associated with profession 3 and title 48. (skill "
         "400)"},
    };
    for (const auto& c : cases) {
        Skill(SK, [&](ConstSkillRec& r) {
            r.type = (u8)c.type, r.attackFlags = c.attack, r.comboState = (u8)c.combo, r.profession = (u8)c.profession;
        });
        TestLogCapture log;
        EXPECT_EQ(3u, TypeId()) << c.line;
        EXPECT_TRUE(log.Has(2, c.line)) << c.line;
    }
    // The skill table never pairs a single-text type with a qualifier: a broken invariant.
    Skill(SK, [](ConstSkillRec& r) { r.type = 1, r.flags = 0x4; });
    In([] { EXPECT_ED_ASSERT_IN(GmSkGetTypeTextId(SK, 0), "GmSkHelpers"); });
}

TEST_F(GmSkTexts, ATypeOfMapGroupFiveHasNoLine) {
    Map(3, 1, 0, 5);
    Skill(SK, [](ConstSkillRec& r) { r.type = 29; });
    In([] { MsCliGetCtx()->mapId = 3; });
    EXPECT_EQ(1u, TypeId());
}

TEST_F(GmSkTexts, DescriptionsScaleTheirValuesWithRankAndColourWhatGrows) {
    Skill(SK, [](ConstSkillRec& r) {
        r.type = 4, r.attribute = 5, r.descId = 5000, r.descConciseId = 5001;
        r.valueA[0] = 10, r.valueA[1] = 30;  // grows: green
        r.valueB[0] = 7, r.valueB[1] = 7;    // fixed
        r.valueC[0] = 3, r.valueC[1] = 9;
    });
    const std::string green = "8{7:'<c=#8fff8f>'}+", end = "+8{7:'</c>'}";
    const u32 attribute = ConstAttribGetNameId(5);
    const std::string source = "878{10:" + std::to_string(attribute) + "}";
    EXPECT_EQ("876{10:948,11:5000{10:" + green + "4{1:26}" + end + ",11:4{1:7},12:" + green + "4{1:8}" + end +
                  "},12:" + source + "}",
              Text([] { return GmSkBuildDescription(SK, 12, 12, 0); }));
    // The range of a skill without a title runs over ranks 0-12, in the concise form when the
    // preference asks for it.
    Pref(CONCISE, 1);
    EXPECT_EQ("876{10:948,11:5001{10:" + green + "859{1:10,2:26}" + end + ",11:4{1:7},12:" + green + "859{1:3,2:8}" +
                  end + "},12:" + source + "}",
              Text([] { return GmSkGetDescriptionRange(SK); }));
    // No attribute and no title: no rank source; a type without a line drops the type.
    Skill(SK, [](ConstSkillRec& r) { r.type = 17, r.attribute = 51, r.descId = 5000; });
    Pref(CONCISE, 0);
    EXPECT_EQ("877{10:5000{10:4{1:0},11:4{1:0},12:4{1:0}},11:1}", Text([] { return GmSkGetDescriptionAtRank(SK, 9); }));
    // A title-linked skill names its title and describes ranks 0-15.
    Skill(SK, [](ConstSkillRec& r) { r.type = 8, r.title = 3, r.descId = 5000, r.valueA[1] = 15; });
    EXPECT_EQ("876{10:940,11:5000{10:" + green + "859{1:0,2:15}" + end +
                  ",11:4{1:0},12:4{1:0}},12:97702{10:" + std::to_string(ConstTitleGet(3)->textId) + "}}",
              Text([] { return GmSkGetDescriptionRange(SK); }));
}

TEST_F(GmSkTexts, QuartersAreWholeUnitsAndAFraction) {
    const struct {
        float value;
        const wchar* want;
    } cases[] = {
        {0, nullptr}, {0.1f, u"\u00BC"}, {0.5f, u"\u00BD"}, {0.75f, u"\u00BE"}, {2.6f, u"\u00BD"}, {3.0f, nullptr},
    };
    for (const auto& c : cases) {
        std::u16string got, want;
        In([&] {
            got = Str(GmSkFormatQuarters(c.value));
            const u32 whole = (u32)(c.value + 0.125f);
            const CodedString* number = whole ? TextFormat(4, 1u, whole, 0u) : nullptr;
            const CodedString* rest = c.want ? TextFormat(8, 7u, c.want, 0u) : nullptr;
            want = Str(number && rest ? TextConcat(number, rest) : number ? number : rest ? rest : TextFromId(1));
        });
        EXPECT_EQ(want, got) << c.value;
    }
    In([] { EXPECT_ED_ASSERT_IN(GmSkFormatQuarters(-1), "GmSkHelpers"); });
}

TEST_F(GmSkTexts, TheMapDecidesWhichSkillsMayBeUsed) {
    Map(10, 0, 0x40000);  // barred for 0x80000 and 0x2000000
    Map(11, 1, 0);        // a battle map whose limit is not 20: no 0x4 skills
    Map(12, 0, 0);
    ConstMissionRec limited = {};
    limited.values[3] = 1, limited.values[13] = 20;
    ConstMissionTestSet(13, &limited);
    maps_.push_back(13);
    const struct {
        u32 map, flags, campaign, altEntry, want;
    } cases[] =
        {
            {10, 0x80000, 0, 0, 0}, {10, 0x2000000, 0, 0, 0}, {10, 0x4, 0, 0, 1},
            {11, 0x4, 0, 0, 0},     {13, 0x4, 0, 0, 1},       {721, 0, 5, 0, 1},
            {725, 0, 5, 0, 1},      {12, 0, 0, 0, 1},         {12, 0, 1, 0, 1},  // campaign 1 is in the account's mask
            {12, 0, 2, 0, 0},       {12, 0, 2, 1, 1},  // entered the alternative way: the PvP mask
        };
    In([] {
        MsCliCtx* m = MsCliGetCtx();
        m->masks[MSCLI_MASK_ACCOUNT] = 0x3;
        m->masks[MSCLI_MASK_EXTRA] = 0;
        m->masks[MSCLI_MASK_PVP] = 0x5;
    });
    for (const auto& c : cases) {
        Skill(SK, [&](ConstSkillRec& r) { r.flags = c.flags, r.campaign = c.campaign; });
        u32 got = 2;
        In([&] {
            MsCliGetCtx()->mapId = c.map;
            if (c.altEntry) MsCliGetCtx()->travelFlags |= MSCLI_TRAVEL_ALT_ENTRY;
            else MsCliGetCtx()->travelFlags &= ~(u32)MSCLI_TRAVEL_ALT_ENTRY;
            got = GmSkIsAllowedOnMap(SK);
        });
        EXPECT_EQ(c.want, got) << "map " << c.map << " flags " << c.flags << " campaign " << c.campaign;
    }
    u32 none = 0;
    In([&] { none = GmSkIsAllowedOnMap(0); });
    EXPECT_EQ(1u, none);
}

TEST_F(GmSkTexts, OnASealedDeckMapWithoutASeedTheCampaignDecides) {
    Skill(SK, [](ConstSkillRec& r) { r.campaign = 2; });
    u32 got = 2;
    In([&] {
        MsCliCtx* m = MsCliGetCtx();
        m->masks[MSCLI_MASK_ACCOUNT] = 0x3;
        m->masks[MSCLI_MASK_EXTRA] = 0;
        m->mapId = 796;
        PrSetNumber(34, 0);
        got = GmSkIsAllowedOnMap(SK);
    });
    EXPECT_EQ(0u, got);
}

// ---- ranks and the bar, with the own character ----

class GmSkOwn : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(1);
    }
    u32 Rank(u32 agent) {
        u32 r = 99;
        In([&] { r = GmSkGetAttributeRank(SK, agent); });
        return r;
    }
    // Title n (word 1 set, its track, its maximum) and the track's points and flags.
    void Title(u32 n, u32 track, u32 maximum, u32 points, u32 flags, u32 set = 1) {
        In([&] {
            const u32 words[8] = {0, set, track, 0, 0, 0, maximum, 0};
            ChCliMsgOnRecord65(n, words, u"\x0101", u"\x0102");  // coded texts, as the server's
            const u32 rank[2] = {points, flags};
            ChCliMsgOnNamedEntry(track, rank, u"\x0103");
        });
    }
};

TEST_F(GmSkOwn, TitleRanksArePointsOverTheMaximumTimesThirtyCappedAtFifteen) {
    Skill(SK, [](ConstSkillRec& r) { r.title = 3; });
    const struct {
        u32 maximum, points, flags, set, want;
    } cases[] = {
        {30, 10, 0, 1, 10},   {30, 29, 0, 1, 15}, {300, 155, 0, 1, 15},
        {300, 149, 0, 1, 14}, {0, 10, 0, 1, 0},  // a maximum of 0: rank 0
        {30, 10, 0, 0, 0},                       // a title the table does not hold
    };
    for (const auto& c : cases) {
        Title(3, 2, c.maximum, c.points, c.flags, c.set);
        EXPECT_EQ(c.want, Rank(60)) << c.maximum << " " << c.points;
    }
    // A track counted in tenths is no rank: 0 and a line in the log.
    Title(3, 2, 30, 10, 1);
    TestLogCapture log;
    EXPECT_EQ(0u, Rank(60));
    EXPECT_TRUE(log.Contains("counts in tenths"));
    // Heroes have no title progress.
    Title(3, 2, 30, 10, 0);
    In([] { ChCliMsgOnHeroActivate(5, 61, 0, 0); });
    EXPECT_EQ(0u, Rank(61));
}

TEST_F(GmSkOwn, AttributeRanksAreTheAgentsValueAndNeverBelowZero) {
    Skill(SK, [](ConstSkillRec& r) { r.attribute = 4; });
    In([] {
        ChCliMsgOnAttributeCreate(60, 0, 0);
        const u32 ids[2] = {4, 6}, ranks[2] = {9, 3}, values[2] = {12, (u32)-2};
        ChCliMsgOnAttributeValues(60, 2, ids, ranks, values);
    });
    EXPECT_EQ(12u, Rank(60));
    Skill(SK, [](ConstSkillRec& r) { r.attribute = 6; });
    EXPECT_EQ(0u, Rank(60));
    Skill(SK, [](ConstSkillRec& r) { r.attribute = 51; });
    EXPECT_EQ(0u, Rank(60));
    In([] { EXPECT_ED_ASSERT_IN(GmSkGetAttributeRank(SK, 0), "GmSkHelpers"); });
}

// The bar slot's skill goes out on the fitting target: none for a skill that needs none, the
// selected target when it fits, the player itself, the secondary target (which then becomes
// the selected one), else the selected target as it is.
TEST_F(GmSkOwn, ABarSlotIsUsedOnTheFittingTarget) {
    Character(70, kNpc, 3);                                              // another character, alive
    Skill(401, [](ConstSkillRec& r) { r.type = 5; });                    // no target
    Skill(402, [](ConstSkillRec& r) { r.type = 5, r.targetKind = 2; });  // anyone but the player
    Skill(403, [](ConstSkillRec& r) { r.type = 5, r.targetKind = 1; });  // anyone alive
    Bar({401, 402, 403, 0, 4000});
    std::vector<u32> results;
    u32 selectedAfter = 0;
    In([&] {
        MsCliCtx* m = MsCliGetCtx();
        m->mapId = 722;
        AvSelectSetTargets(70, 0);
        results.push_back(GmSkUseBarSlot(60, 0));  // target-less: 0 whatever is selected
        results.push_back(GmSkUseBarSlot(60, 1));  // the selected character fits
        AvSelectSetTargets(0, 0);
        results.push_back(GmSkUseBarSlot(60, 2));  // nothing selected: the player fits kind 1
        AvSelectSetTargets(0, 70);
        results.push_back(GmSkUseBarSlot(60, 1));  // the secondary target fits kind 2
        selectedAfter = AvSelectGetTarget();
        AvSelectSetTargets(0, 0);
        results.push_back(GmSkUseBarSlot(60, 1));  // nothing fits: the selected target, 0
        results.push_back(GmSkUseBarSlot(60, 3));  // an empty slot sends nothing
        results.push_back(GmSkUseBarSlot(60, 4));  // a skill the game does not have: nothing
        EXPECT_ED_ASSERT_IN(GmSkUseBarSlot(70, 0), "GmSkHelpers");
        EXPECT_ED_ASSERT_IN(GmSkUseBarSlot(60, 8), "GmSkHelpers");
    });
    EXPECT_EQ((std::vector<u32>{1, 1, 1, 1, 1, 0, 0}), results);
    EXPECT_EQ(70u, selectedAfter);
    Sync();
    std::vector<std::pair<u32, std::string>> uses;
    for (auto& m : Sent())
        if (m.first == 0x4C) uses.push_back(m);
    const std::vector<std::pair<u32, std::string>> want = {
        {0x4C, Le32(401) + Le32(0) + Le32(0) + std::string(1, '\0')},
        {0x4C, Le32(402) + Le32(0) + Le32(70) + std::string(1, '\0')},
        {0x4C, Le32(403) + Le32(0) + Le32(60) + std::string(1, '\0')},
        {0x4C, Le32(402) + Le32(0) + Le32(70) + std::string(1, '\0')},
        {0x4C, Le32(402) + Le32(0) + Le32(0) + std::string(1, '\0')},
    };
    EXPECT_EQ(want, uses);
}

}  // namespace
}  // namespace skhelperstest
