// What the character's progress messages change: skill charges collected on the bar, an
// unlocked skill turned into another, the attributes the account's campaigns open, and the
// hero pool's copy of the player's looks.
#include "ChCli/ChCliTestHarness.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "ItCli/ItCli.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

class ChCliProgress : public CharFixture {
protected:
    void TearDown() override {
        for (u32 s : skills_) ConstSkillTestSet(s, nullptr);
        for (u32 a : attribs_) ConstAttribTestSet(a, nullptr);
        CharFixture::TearDown();
    }
    void Skill(u32 id, u16 chargeMax) {
        ConstSkillRec r = {};
        r.id = id;
        r.chargeMax = chargeMax;
        ConstSkillTestSet(id, &r);
        skills_.push_back(id);
    }
    void Attrib(u32 attribute, u32 profession, u32 primaryOnly = 0) {
        ConstAttribRec r = {profession, attribute, 0, 0, primaryOnly};
        ConstAttribTestSet(attribute, &r);
        attribs_.push_back(attribute);
    }
    std::vector<u32> Bar(u32 agent) {
        std::vector<u32> out;
        In([&] {
            for (u32 s = 0; s < 8; s++) {
                u32 skill, copy;
                ChCliSkillGetSlot(agent, s, &skill, &copy);
                out.push_back(skill);
                out.push_back(copy);
                out.push_back(ChCliSkillGetShownCharge(agent, s));
            }
        });
        out.resize(4 * 3);
        return out;
    }
    std::vector<u32> Attributes(u32 agent) {
        std::vector<u32> out;
        In([&] {
            u32 index = 0;
            while (const ChCliAttribute* a = ChCliAttribNextOwn(agent, &index)) out.push_back(a->attribute);
        });
        return out;
    }
    std::vector<u32> skills_, attribs_;
};

}  // namespace

TEST_F(ChCliProgress, ChargesGrowOnReadySlotsUpToTheSkillsMaximum) {
    StartOwnCharacter(7);
    Watch(0x10000058, 1);
    Watch(0x10000059, 1);
    Skill(301, 10);
    Skill(302, 0);  // takes no charge
    Skill(303, 10);
    Char(0xDB, {60, V::Bytes(Words({301, 302, 303, 301})), V::Bytes(Words({0, 0, 0, 1})), 1});
    Char(0xE6, {60, 303, 0, 30});  // recharging: collects nothing
    Char(0xD0, {60, 4});
    EXPECT_EQ((std::vector<u32>{301, 0, 4, 302, 0, 0, 303, 0, 0, 301, 1, 4}), Bar(60));
    ASSERT_NE(nullptr, Last(0x10000058));
    EXPECT_EQ(60u, Last(0x10000058)->Word(0));
    Char(0xD0, {60, 8});
    EXPECT_EQ((std::vector<u32>{301, 0, 10, 302, 0, 0, 303, 0, 0, 301, 1, 10}), Bar(60));
    // Full slots: nothing changes and nothing is posted.
    size_t posted = Seen(0x10000058).size();
    Char(0xD0, {60, 8});
    Char(0xD0, {61, 8});  // an agent without a bar
    EXPECT_EQ(posted, Seen(0x10000058).size());
}

TEST_F(ChCliProgress, AReplacedSkillCopyGivesWayOnTheOwnBar) {
    StartOwnCharacter(7);
    Watch(0x10000051, 3);
    Watch(0x10000060, 2);
    Watch(0x10000054);
    Char(0xDD, {301, 2});
    Char(0xDB, {60, V::Bytes(Words({301, 302, 301})), V::Bytes(Words({0, 0, 1})), 1});
    Char(0xD7, {305, 301, 0});
    EXPECT_EQ((std::vector<u32>{305, 0, 0, 302, 0, 0, 301, 0, 0, 0, 0, 0}), Bar(60));
    EXPECT_EQ((std::vector<u32>{305, 0, 0xFFFFFFFF}), Last(0x10000051)->words);
    EXPECT_EQ((std::vector<u32>{301, 0}), Last(0x10000060)->words);
    EXPECT_NE(nullptr, Last(0x10000054));
    In([] {
        EXPECT_EQ(1u, ChCliSkillGetUnlockCount(305));
        EXPECT_EQ(1u, ChCliSkillGetUnlockCount(301));
    });
    // What contradicts the unlock state is logged and changes nothing.
    TestLogCapture log;
    size_t removed = Seen(0x10000060).size();
    Char(0xD7, {305, 305, 0});  // a skill replaced by itself
    Char(0xD7, {306, 301, 1});  // 301 is unlocked once now
    Char(0xDD, {307, 3});
    Char(0xD7, {307, 302, 0});  // the new skill already has a count
    EXPECT_EQ(removed, Seen(0x10000060).size());
    EXPECT_EQ(3u, log.Count("dropped"));
    In([] {
        EXPECT_EQ(1u, ChCliSkillGetUnlockCount(301));
        EXPECT_EQ(0u, ChCliSkillGetUnlockCount(306));
    });
    // The last copy replaced clears the old skill.
    Char(0xD7, {308, 301, 0});
    In([] { EXPECT_EQ(0u, ChCliSkillGetUnlockCount(301)); });
    EXPECT_EQ((std::vector<u32>{305, 0, 0, 302, 0, 0, 308, 0, 0, 0, 0, 0}), Bar(60));
}

TEST_F(ChCliProgress, TheOwnCharactersAttributesFollowTheOpenCampaigns) {
    StartOwnCharacter(7);
    const u32 closed = 8;  // a profession of campaign 2
    ASSERT_EQ(2u, ConstCharProfessionCampaign(closed));
    ASSERT_EQ(0u, ConstCharProfessionCampaign(1));
    Attrib(1, 1);
    Attrib(2, 1, 1);  // primary-only
    Attrib(3, closed);
    Attrib(4, closed, 1);
    In([] {
        MsCliCtx* m = MsCliGetCtx();
        m->masks[MSCLI_MASK_ACCOUNT] = 0x1;
        m->masks[MSCLI_MASK_EXTRA] = 0;
        m->masks[MSCLI_MASK_PVP] = 0x5;
    });
    Char(0x38, {60, 10, 0});
    Char(0x38, {61, 10, 0});
    Char(0xB8, {60, 1, closed, 0});
    Char(0xB8, {61, 1, closed, 0});
    EXPECT_EQ((std::vector<u32>{1, 2}), Attributes(60));
    EXPECT_EQ((std::vector<u32>{1, 2, 3}), Attributes(61));  // another agent has them all
    // A PvP character reads the PvP mask, which opens campaign 2.
    Char(0xB8, {60, closed, 1, 1});
    EXPECT_EQ((std::vector<u32>{1, 3, 4}), Attributes(60));
    // Closing it again takes the unranked attributes away, but not one with a rank.
    Char(0x3C, {60, 3, 2, 2});
    Char(0xB8, {60, closed, 1, 0});
    EXPECT_EQ((std::vector<u32>{1, 3}), Attributes(60));
    // A profession the game does not have opens no campaign.
    Char(0xB8, {60, 200, 1, 0});
    EXPECT_EQ((std::vector<u32>{1, 3}), Attributes(60));
}

TEST_F(ChCliProgress, HeroAppearanceAndTheOwnHeroRequests) {
    StartOwnCharacter(7);
    In([] {
        const u32 models[5] = {1, 2, 3, 4, 5}, colours[5] = {6, 7, 8, 9, 10};
        ChCliMsgOnHeroDataAdd(5, 3, 0, 0, 0, 0, 0, 0, 1, models, colours, u"Kin");
        MsCliGetCtx()->instanceType = 0;
    });
    TestLogCapture log;
    In([] {
        ChCliHeroSetAppearance(5, 0);
        const ChCliHeroData* d = ChCliHeroLookupData(5);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(0u, d->hasAppearance);
        for (u32 i = 0; i < 5; i++) EXPECT_EQ(0u, d->models[i] | d->colours[i]);
        EXPECT_EQ(std::u16string(u"Kin"), Str(d->name));
        // Before the player's inventory has come the hero takes the own looks without armour.
        ASSERT_FALSE(ItCliHasPlayerInventory());
        ChCliHeroSetAppearance(5, 1);
        EXPECT_EQ(1u, d->hasAppearance);
        for (u32 i = 0; i < 5; i++) EXPECT_EQ(0u, d->models[i]);
        ChCliHeroSetAppearance(9, 1);
        ChCliHeroDisableOwn(5);
        EXPECT_EQ(1u, ChCliHeroIsDisabled(5));
        ChCliHeroEnableOwn(5, 2);
    });
    EXPECT_TRUE(log.Has(2, "HeroEnable (hero 9): Hero not in hero pool"));
    Sync();
    std::vector<std::pair<u32, std::string>> want = {
        {0x24, Le16(5)},
        {0x5C, Le16(5) + Le32(0)},
        {0x24, Le16(5)},
        {0x5C, Le16(5) + Le32(3)},
    };
    EXPECT_EQ(want, Sent());
}

// The listed skills of a campaign and a profession, in id order up to the last skill id.
TEST_F(ChCliProgress, SkillsOfACampaignAndAProfession) {
    StartLocal();
    struct Row {
        u32 id, listed, campaign, profession;
    };
    const Row rows[] = {{10, 1, 1, 3}, {11, 1, 1, 4}, {12, 0, 1, 3}, {13, 1, 2, 3}, {14, 2, 1, 3}, {3421, 1, 1, 3}};
    for (const Row& r : rows) {
        ConstSkillRec rec = {};
        rec.id = r.id;
        rec.listed = (u8)r.listed;
        rec.campaign = r.campaign;
        rec.profession = (u8)r.profession;
        ConstSkillTestSet(r.id, &rec);
        skills_.push_back(r.id);
    }
    In([] {
        std::vector<u32> found;
        u32 cursor = 0, skill = 0;
        while (ChCliSkillEnumMatching(1, 3, &cursor, &skill)) {
            EXPECT_EQ(skill, cursor);
            found.push_back(skill);
        }
        EXPECT_EQ((std::vector<u32>{10, 3421}), found);
        EXPECT_EQ(3422u, cursor);
        EXPECT_EQ(0u, ChCliSkillEnumMatching(1, 3, &cursor, &skill)) << "the end stays the end";
        cursor = 0;
        ASSERT_EQ(1u, ChCliSkillEnumMatching(2, 3, &cursor, &skill));
        EXPECT_EQ(13u, skill);
    });
}
