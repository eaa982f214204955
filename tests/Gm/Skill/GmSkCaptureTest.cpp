// The skill capture dialog's rules: known offered skills dimmed and tagged, the note for no
// skill and for all known, skills beyond the table left out, and capture refused without a
// selection, for a known skill and for a campaign the account lacks.
#include <vector>

#include "ChCli/ChCliInt.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "MsCli/MsCliInt.h"
#include "Ui/Ui.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skcapturetest {
namespace {

// Checks the capture rules twice, first through the two plain functions that fill the list and
// allow a capture, then through the dialog built on GmSkCaptureProc. SetUp fixes one shared state
// that the tests vary: SK is unlocked, SK + 1 belongs to a campaign outside the account's mask,
// and further skills are added where needed. The dialog tests open it from an offer, drive its
// child frames by message and compare the orders sent to the server. Orders() hands over what has
// gathered and empties it, so it is called once before an action to make the later count exact.
enum : u32 { SK = 400 };

std::string g_tip;  // the text of the last tip shown

class GmSkCaptureRules : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
        Skill(SK, [](ConstSkillRec& r) { r.campaign = 1; });
        Skill(SK + 1, [](ConstSkillRec& r) { r.campaign = 5; });
        In([] {
            MsCliCtx* m = MsCliGetCtx();
            // Bit n stands for campaign n: 0x3 covers campaign 1 of SK, while campaign 5 of SK + 1
            // would need bit 0x20.
            m->masks[MSCLI_MASK_ACCOUNT] = 0x3;  // campaigns 0 and 1
            m->masks[MSCLI_MASK_EXTRA] = 0;
            ChCliContext* c = ChCliGetCtx();
            // One bit per skill, 32 to a word: 400 / 32 is word 12, so 13 words are needed, and
            // 400 % 32 is bit 16. SK + 1 and SK + 2 would be bits 17 and 18, which stay clear and
            // so count as unknown.
            c->unlockedSkills.assign(SK / 32 + 1, 0);
            c->unlockedSkills[SK / 32] |= 1u << (SK % 32);
        });
    }
    // The unlocks are emptied while the game context is still up; the base call then restores the
    // skill records.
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
        // The vector still held SK from the first call. Had the second call appended, index 1
        // would be SK with flags 3, so 0 here also shows that the list is refilled.
        EXPECT_EQ(0u, out[1].flags);
        EXPECT_EQ(867u, GmSkCaptureEntries(0, nullptr, &out));
    });
}

TEST_F(GmSkCaptureRules, CaptureNeedsAnUnknownSelectionOfAnOwnedCampaign) {
    In([] {
        // Starts at 9, which is no expected answer, so the 0 below proves that the call writes it
        // even when it refuses for another reason.
        u32 missing = 9;
        EXPECT_EQ(0u, GmSkCaptureCanCapture({0, 0}, &missing)) << "no selection";
        EXPECT_EQ(0u, missing);
        EXPECT_EQ(0u, GmSkCaptureCanCapture({SK, 3}, &missing)) << "known";
        EXPECT_EQ(0u, GmSkCaptureCanCapture({SK + 1, 0}, &missing));
        EXPECT_EQ(1u, missing) << "the campaign is missing: the tip names it";
    });
    // Only the campaign changes, from 5 to 1, which lies within mask 0x3; the same entry must now
    // be allowed.
    Skill(SK + 1, [](ConstSkillRec& r) { r.campaign = 1; });
    In([] {
        u32 missing = 9;
        EXPECT_EQ(1u, GmSkCaptureCanCapture({SK + 1, 0}, &missing));
    });
}

// ---- the dialog ----

TEST_F(GmSkCaptureRules, TheDialogCapturesAnUnknownSkillAndDeclinesOtherwise) {
    In([] { gmtest::RegisterDisplayWindows(); });
    Skill(SK + 2, [](ConstSkillRec& r) { r.campaign = 1; });
    const u32 agents[1] = {kOwn}, skills[3] = {SK, SK + 1, SK + 2};
    auto open = [&](u32 count) {
        // The offer lives only until this lambda returns, so the dialog cannot rely on its address
        // afterwards. The agent and skill arrays are declared outside and last for the whole test.
        GmSkCaptureOffer offer{1, agents, count, skills};
        HFrame d = 0;
        In([&] { d = FrCreate(0, 0x20, 61, GmSkCaptureProc, (uintptr_t)&offer, u"DlgSkillCapture"); });
        return d;
    };
    auto enabled = [&](HFrame d) { return OnGame([&] { return FrIsEnabled(FrGetChild(d, 0)); }); };
    auto select = [&](HFrame d, u32 skill) {
        In([&] { FrSendMsg(FrGetChild(d, 3), 76, (void*)(uintptr_t)skill, nullptr); });
    };
    auto press = [&](HFrame d, u32 child) {
        // Notification 6 on a child acts as its click: child 0 captures, child 1 declines.
        In([&] { FrMsgNotify(FrGetFrameRecord(FrGetChild(d, child)), 6, nullptr, nullptr); });
    };
    // Tips are read as they are shown.
    GmShellCalls saved{};
    In([&] {
        saved = GmShell();
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) {
            c.tipText = [](const FrMsgRecord* r, void* in, void*) -> u32 {
                // Only the creation message with a text is recorded. The lambda captures nothing,
                // so the result leaves through g_tip.
                if (r->message == FR_MSG_CREATE && in && *(const wchar* const*)in)
                    g_tip = Describe(*(const wchar* const*)in);
                return 0;
            };
        });
    });
    // Skill() starts from a zeroed record, so campaign 5 has to be given again along with the
    // name.
    Skill(SK + 1, [](ConstSkillRec& r) { r.campaign = 5, r.nameId = 7001; });
    Orders();
    HFrame d = open(3);
    EXPECT_EQ(0u, enabled(d)) << "the first skill, selected at once, is known";
    select(d, SK + 1);
    EXPECT_EQ(0u, enabled(d)) << "a campaign the account lacks";
    // Emptied first, so that a tip shown earlier cannot satisfy the comparison.
    g_tip.clear();
    In([&] {
        FrTipSetOwner(FrResolve(FrGetChild(d, 0)));
        FrTipSetOwner(nullptr);
    });
    // Each argument follows its code, 10 for the skill and 11 for the chapter, and 0 ends the
    // list.
    EXPECT_EQ(Describe(TextFormat(71304, 10u, TextFromId(7001), 11u, TextFromId(ConstChapterGetNameId(5)), 0u)), g_tip)
        << "the tip names skill and chapter";
    // Puts the shell back before the test goes on. The checks since the hook was installed are
    // EXPECTs, which carry on after a failure; an ASSERT among them would return early and leave
    // the hook in place.
    In([&] { GmShellInstall(&saved); });
    select(d, SK + 2);
    EXPECT_EQ(1u, enabled(d));
    EXPECT_EQ(0u, OnGame([&] { return FrHasTip(FrGetChild(d, 0)); }));
    press(d, 0);
    EXPECT_FALSE(OnGame([&] { return FrIsValid(d) != 0; }));
    auto sent = Orders();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x61u, sent[0].first);
    EXPECT_EQ(Le32(SK + 2), sent[0].second);
    // Decline, and a close of the window frame, each answer 0x60 once; notice 0x10000053 closes
    // without an answer.
    press(open(3), 1);
    In([&] { FrDestroyRequest(open(1)); });
    sent = Orders();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0x60u, sent[0].first);
    EXPECT_EQ(0x60u, sent[1].first);
    HFrame e = open(1);
    In([] { FrPostNotice(0x10000053, nullptr, nullptr); });
    EXPECT_FALSE(OnGame([&] { return FrIsValid(e) != 0; }));
    EXPECT_TRUE(Orders().empty());
}

// An offer from the server that names no defeated foe still opens: no agent line, the offered
// skills listed, and the capture and decline answers as ever.
TEST_F(GmSkCaptureRules, AnOfferWithoutAgentsOpensAllTheSame) {
    In([] { gmtest::RegisterDisplayWindows(); });
    Skill(SK + 2, [](ConstSkillRec& r) { r.campaign = 1; });
    const u32 skills[1] = {SK + 2};
    // A count of 0 with a null array: the dialog must go by the count and not read the agents.
    GmSkCaptureOffer offer{0, nullptr, 1, skills};
    HFrame d = 0;
    In([&] { d = FrCreate(0, 0x20, 61, GmSkCaptureProc, (uintptr_t)&offer, u"DlgSkillCapture"); });
    ASSERT_NE(0u, d);
    In([&] {
        EXPECT_EQ(0u, FrGetChild(FrGetChild(d, 2), 1)) << "no agent line";
        EXPECT_EQ(1u, FrIsEnabled(FrGetChild(d, 0))) << "the listed skill, selected at once, can be captured";
    });
    Orders();
    In([&] { FrMsgNotify(FrGetFrameRecord(FrGetChild(d, 0)), 6, nullptr, nullptr); });
    const auto sent = Orders();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x61u, sent[0].first);
    EXPECT_EQ(Le32(SK + 2), sent[0].second);
}

TEST_F(GmSkCaptureRules, AProfessionTheClientDoesNotKnowReadsAsNone) {
    In([] { gmtest::RegisterDisplayWindows(); });
    const u32 agents[1] = {kOwn}, skills[1] = {SK};
    // {primary, secondary, the list's label}: an unknown profession names profession 0.
    struct Case {
        // The label follows the raw secondary, not its resolved name: {3, 11} keeps the two-name
        // text 868 although 11 reads as profession 0, while {12, 0} has no secondary and takes
        // 869.
        u32 primary, secondary, text, first, second;
    } cases[] = {{12, 0, 869, 0, 0}, {3, 11, 868, 3, 0}, {255, 4, 868, 0, 4}};
    for (const Case& c : cases) {
        In([&] {
            ChCliContext* ch = ChCliGetCtx();
            ch->professions.clear();
            // Set before the dialog is created, as its label is read straight after creation.
            // Clearing first leaves this as the sole record for the own agent.
            ch->professions.push_back(ChCliProfession{kOwn, c.primary, c.secondary, 0, 0});
        });
        GmSkCaptureOffer offer{1, agents, 1, skills};
        HFrame d = 0;
        std::string shown, expected;
        In([&] {
            d = FrCreate(0, 0x20, 61, GmSkCaptureProc, (uintptr_t)&offer, u"DlgSkillCapture");
            Array<wchar> text;
            CtlTextGetSourceText(FrGetChild(FrGetChild(d, 3), 5), &text);
            // The copied text gets a terminating zero here before Describe reads it as a plain
            // string.
            text.Add(0);
            shown = Describe(text.data);
            const wchar* first = TextFromId(ConstCharProfessionNameId(c.first));
            expected = Describe(
                c.text == 868 ? TextFormat(868, 10u, first, 11u, TextFromId(ConstCharProfessionNameId(c.second)), 0u)
                              : TextFormat(869, 10u, first, 0u));
            // Destroyed in each round, so the next case builds its label from its own professions.
            FrDestroy(d);
        });
        EXPECT_EQ(expected, shown) << c.primary << " " << c.secondary;
    }
    // TearDown here clears only the unlocks, so the test removes its profession record itself.
    In([] { ChCliGetCtx()->professions.clear(); });
}

}  // namespace
}  // namespace skcapturetest
