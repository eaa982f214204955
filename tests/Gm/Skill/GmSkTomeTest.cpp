// The skill tome's list: the tome's profession, elite exactly with the tome flag, only
// campaigns the account has, known skills dimmed with tag 903 and never learnable.
#include <vector>

#include "AcctCli/AcctCliInt.h"
#include "ChCli/ChCliInt.h"
#include "Gm/Skill/GmSkFixture.h"
#include "MsCli/MsCliInt.h"

using namespace sktest;

namespace {

enum : u32 { SK = 400 };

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
            Array<u32>& bits = AcctCliGetCtx()->skillBits;
            while (bits.count <= (SK + 4) / 32) bits.Add(0);
            for (u32 s = SK; s <= SK + 4; s++) bits.data[s / 32] |= 1u << (s % 32);
            ChCliContext* c = ChCliGetCtx();
            c->unlockedSkills.assign((SK + 4) / 32 + 1, 0);
            c->unlockedSkills[(SK + 4) / 32] |= 1u << ((SK + 4) % 32);
        });
    }
    void TearDown() override {
        In([] {
            AcctCliGetCtx()->skillBits.count = 0;
            ChCliGetCtx()->unlockedSkills.clear();
        });
        SkFixture::TearDown();
    }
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

}  // namespace
