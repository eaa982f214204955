// The skill capture dialog's rules: known offered skills dimmed and tagged, the note for no
// skill and for all known, skills beyond the table left out, and capture refused without a
// selection, for a known skill and for a campaign the account lacks.
#include <vector>

#include "ChCli/ChCliInt.h"
#include "Gm/Skill/GmSkFixture.h"
#include "MsCli/MsCliInt.h"

using namespace sktest;

namespace {

enum : u32 { SK = 400 };

class GmSkCaptureRules : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
        Skill(SK, [](ConstSkillRec& r) { r.campaign = 1; });
        Skill(SK + 1, [](ConstSkillRec& r) { r.campaign = 5; });
        In([] {
            MsCliCtx* m = MsCliGetCtx();
            m->masks[MSCLI_MASK_ACCOUNT] = 0x3;  // campaigns 0 and 1
            m->masks[MSCLI_MASK_EXTRA] = 0;
            ChCliContext* c = ChCliGetCtx();
            c->unlockedSkills.assign(SK / 32 + 1, 0);
            c->unlockedSkills[SK / 32] |= 1u << (SK % 32);
        });
    }
    void TearDown() override {
        In([] { ChCliGetCtx()->unlockedSkills.clear(); });
        SkFixture::TearDown();
    }
};

TEST_F(GmSkCaptureRules, TheNoteAndTheEntriesFollowWhatIsKnown) {
    In([] {
        std::vector<GmCtlSkListEntryData> out;
        const u32 known[2] = {SK, 3500};
        EXPECT_EQ(866u, GmSkCaptureEntries(2, known, &out)) << "every offered skill known";
        ASSERT_EQ(1u, out.size()) << "the skill beyond the table is left out";
        EXPECT_EQ(3u, out[0].flags);
        const u32 mixed[2] = {SK, SK + 1};
        EXPECT_EQ(865u, GmSkCaptureEntries(2, mixed, &out));
        EXPECT_EQ(0u, out[1].flags);
        EXPECT_EQ(867u, GmSkCaptureEntries(0, nullptr, &out));
    });
}

TEST_F(GmSkCaptureRules, CaptureNeedsAnUnknownSelectionOfAnOwnedCampaign) {
    In([] {
        u32 missing = 9;
        EXPECT_EQ(0u, GmSkCaptureCanCapture({0, 0}, &missing)) << "no selection";
        EXPECT_EQ(0u, missing);
        EXPECT_EQ(0u, GmSkCaptureCanCapture({SK, 3}, &missing)) << "known";
        EXPECT_EQ(0u, GmSkCaptureCanCapture({SK + 1, 0}, &missing));
        EXPECT_EQ(1u, missing) << "the campaign is missing: the tip names it";
    });
    Skill(SK + 1, [](ConstSkillRec& r) { r.campaign = 1; });
    In([] {
        u32 missing = 9;
        EXPECT_EQ(1u, GmSkCaptureCanCapture({SK + 1, 0}, &missing));
    });
}

}  // namespace
