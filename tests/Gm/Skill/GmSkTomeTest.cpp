// The skill tome's list: the tome's profession, elite exactly with the tome flag, only
// campaigns the account has, known skills dimmed with tag 903 and never learnable.
#include <vector>

#include "AcctCli/AcctCliInt.h"
#include "ChCli/ChCliInt.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "MsCli/MsCliInt.h"
#include "Ui/Ui.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace sktometest {
namespace {

// Ids 400 to 404 all fall in word 12 of a 32-bit-per-word bit set (400 / 32 = 12), at bits 16 to
// 20.
enum : u32 { SK = 400 };

// The fixture's five skills differ from SK in one respect each, so a wrong entry in a list points
// to the filter that let it through: SK + 1 has flag 0x4, SK + 2 another profession, SK + 3 a
// campaign outside the account's mask, and SK + 4 campaign 0 and the character's unlock bit.
class GmSkTome : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
        Skill(SK, [](ConstSkillRec& r) { r.profession = 3, r.campaign = 1; });
        Skill(SK + 1, [](ConstSkillRec& r) { r.profession = 3, r.campaign = 1, r.flags = 0x4; });
        Skill(SK + 2, [](ConstSkillRec& r) { r.profession = 4, r.campaign = 1; });
        Skill(SK + 3, [](ConstSkillRec& r) { r.profession = 3, r.campaign = 5; });
        Skill(SK + 4, [](ConstSkillRec& r) { r.profession = 3, r.campaign = 0; });
        In([] {
            MsCliCtx* m = MsCliGetCtx();
            m->masks[MSCLI_MASK_ACCOUNT] = 0x3;  // campaigns 0 and 1
            m->masks[MSCLI_MASK_EXTRA] = 0;
            // The array must reach word 12 before the loop below writes to it by index, so it
            // grows to at least 13 words.
            Array<u32>& bits = AcctCliGetCtx()->skillBits;
            while (bits.count <= (SK + 4) / 32) bits.Add(0);
            for (u32 s = SK; s <= SK + 4; s++) bits.data[s / 32] |= 1u << (s % 32);
            ChCliContext* c = ChCliGetCtx();
            // Only SK + 4 counts as known: all 13 words are cleared, then bit 20 of word 12 is
            // set.
            c->unlockedSkills.assign((SK + 4) / 32 + 1, 0);
            c->unlockedSkills[(SK + 4) / 32] |= 1u << ((SK + 4) % 32);
        });
    }
    // Both bit sets live in contexts outside the fixture, and SetUp only ORs bits into the
    // account's set, so they are emptied before the base fixture shuts down.
    void TearDown() override {
        In([] {
            AcctCliGetCtx()->skillBits.count = 0;
            ChCliGetCtx()->unlockedSkills.clear();
        });
        SkFixture::TearDown();
    }
    // Flattens the entries to {skill, flags} pairs, which compare and print directly; flag 0 asks
    // for the ordinary skills and 1 for the elite ones.
    std::vector<std::pair<u32, u32>> List(u32 profession, u32 flag) {
        std::vector<GmCtlSkListEntryData> out;
        In([&] { GmSkTomeSkills(profession, flag, &out); });
        std::vector<std::pair<u32, u32>> v;
        for (auto e : out) v.push_back({e.skill, e.flags});
        return v;
    }
};

TEST_F(GmSkTome, ListsTheTomesSkillsOfOwnedCampaignsWithKnownOnesTagged) {
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{SK, 0}, {SK + 4, 3}}), List(3, 0))
        << "no elite, no other profession, no campaign the account lacks";
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{SK + 1, 0}}), List(3, 1)) << "an elite tome lists only elites";
    In([] {
        EXPECT_EQ(1u, GmSkTomeCanLearn({SK, 0}));
        EXPECT_EQ(0u, GmSkTomeCanLearn({SK + 4, 3}));
        EXPECT_EQ(0u, GmSkTomeCanLearn({0, 0}));
    });
}

// ---- the window ----

TEST_F(GmSkTome, TheWindowUsesTheTomeForAnUnknownSkillAndClosesWhenTheTomeGoes) {
    In([] { gmtest::RegisterDisplayWindows(); });
    Weapon(0);  // item 20, the tome
    auto open = [&] {
        // The record holds the tome's item id, its profession and the elite flag.
        const u32 record[3] = {20, 3, 0};
        HFrame w = 0;
        In([&] { w = FrCreate(0, 0x20, 63, GmSkTomeProc, (uintptr_t)record, u"SkillTome"); });
        return w;
    };
    auto enabled = [&](HFrame w) { return OnGame([&] { return FrIsEnabled(FrGetChild(w, 0)); }); };
    auto alive = [&](HFrame w) { return OnGame([&] { return FrIsValid(w) != 0; }); };
    HFrame w = open();
    u32 copies = 0;
    In([&] { FrSendMsg(FrGetChild(w, 2), 75, (void*)(uintptr_t)(SK + 4), &copies); });
    EXPECT_EQ(1u, copies) << "the known skill is listed, dimmed";
    EXPECT_EQ(1u, enabled(w)) << "the first skill is unknown";
    In([&] { FrSendMsg(FrGetChild(w, 2), 76, (void*)(uintptr_t)(SK + 4), nullptr); });
    EXPECT_EQ(0u, enabled(w)) << "a known skill cannot be learned";
    // Choosing SK again is needed before the button's notice, since the known skill chosen last
    // left the button disabled.
    In([&] { FrSendMsg(FrGetChild(w, 2), 76, (void*)(uintptr_t)SK, nullptr); });
    Orders();
    In([&] { FrMsgNotify(FrGetFrameRecord(FrGetChild(w, 0)), 6, nullptr, nullptr); });
    EXPECT_FALSE(alive(w));
    Sync();
    bool used = false;
    // The comparison skips the message's first two bytes; the rest must be exactly the item id and
    // then the skill id.
    for (const auto& m : GameGot()) used = used || (m.id == 0x73 && m.bytes.substr(2) == Le32(20) + Le32(SK));
    EXPECT_TRUE(used) << "the item request 0x73 {tome, skill}";
    // {notice, words, closes}: the secondary profession moving away, the tome leaving.
    struct Case {
        u32 notice, words[3], closes;
    };
    // Profession 3 is the tome's: the pair 3, 1 still contains it and 1, 2 does not. Item 21 is
    // not the tome, so its leaving must change nothing.
    const Case cases[] = {{0x1000004E, {kOwn, 3, 1}, 0},
                          {0x1000004E, {kOwn, 1, 2}, 1},
                          {0x100000EE, {kOwn, 21, 0}, 0},
                          {0x100000EE, {kOwn, 20, 0}, 1}};
    for (const Case& c : cases) {
        // Each case gets a fresh window because a closing case destroys its own; a window that
        // survives is destroyed at the end of the pass.
        HFrame t = open();
        In([&] { FrPostNotice(c.notice, (void*)c.words, nullptr); });
        EXPECT_EQ(c.closes != 0, !alive(t)) << std::hex << c.notice << " " << c.words[1];
        if (alive(t)) In([&] { FrDestroy(t); });
    }
}

}  // namespace
}  // namespace sktometest
