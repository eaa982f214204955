// The progress cell fills over a skill's activation and tells its parent when the bar runs
// full, the statistic cells show each statistic's value and picture, and the skill tooltip
// lists the statistics a skill has, describes it at the fitting rank, ends a hero slot's tip
// with the slot's key and rewrites itself when the concise preference or the rank changes.
#include "ChCli/ChCliMsg.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Text/ConstKey.h"
#include "Ui/Ui.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skcellstest {
namespace {

// The one skill record the tests below use; each test that needs particular fields writes them
// with Skill(SK, ...) before it makes the frames that read them.
enum : u32 { SK = 440 };

// Kept outside the fixture because ParentProc is a plain function with no way to reach it; SetUp
// clears the list, so codes from one test are not counted in the next.
std::vector<std::pair<u32, u32>> g_notified;  // child id, code

// Records the sender's child id with its code, then lets FrDefProc handle the message as usual.
// Codes pile up in order of arrival, so a test can count repeats.
u32 ParentProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        g_notified.push_back({n->childId, n->code});
    }
    return FrDefProc(r, in, out);
}

class GmSkCells : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        g_notified.clear();
        StartLocal();
        In([this] {
            gmtest::RegisterDisplayWindows();
            parent_ = FrCreate(0, 0, 1, ParentProc, 0, nullptr);
            FrSetRectAnchored(parent_, FrPoint{0, 0}, FrSize{400, 300});
        });
    }
    void TearDown() override {
        if (ctx_ && parent_) In([this] { FrDestroy(parent_); });
        SkFixture::TearDown();
    }
    // Broadcast rather than sent to the cell, so time passes for the bar the way it does for every
    // frame that listens for ticks.
    void Tick(float seconds) {
        In([&] {
            const float tick[2] = {seconds, seconds};
            FrNoticeBroadcast(FR_NOTICE_TICK, (void*)tick, nullptr);
        });
    }
    // Reads the value (request 70) and the maximum (request 71) from the bar, which is the cell's
    // child 4. The pair starts at 99, 99, so a missing bar or an unanswered request cannot pass
    // for a bar at 0; the ASSERT leaves only the lambda, and the 99s are then returned.
    std::pair<u32, u32> Bar(HFrame cell) {
        std::pair<u32, u32> vm{99, 99};
        In([&] {
            HFrame bar = FrGetChild(cell, 4);
            ASSERT_NE(0u, bar);
            FrSendMsg(bar, 70, nullptr, &vm.first);
            FrSendMsg(bar, 71, nullptr, &vm.second);
        });
        return vm;
    }
    HFrame parent_ = 0;
};

TEST_F(GmSkCells, AnActivationFillsTheBarAndItsEndReachesTheParent) {
    Skill(SK, [](ConstSkillRec& r) { r.nameId = 7001; });
    HFrame cell = 0;
    In([&] {
        cell = FrCreate(parent_, 0, 5, GmCtlSkProgressProc, 0, nullptr);
        FrSetRectAnchored(cell, FrPoint{0, 0}, FrSize{200, 40});
        FrSendMsg(cell, 74, (void*)SK, nullptr);
        const float seconds = 2.5f;
        FrSendMsg(cell, 75, (void*)&seconds, nullptr);
    });
    In([&] {
        HFrame icon = FrGetChild(cell, 0);
        ASSERT_NE(0u, icon);
        EXPECT_NE(0u, FrHasTip(icon)) << "the icon tells of its skill";
        u32 skill = 0;
        FrSendMsg(cell, 73, nullptr, &skill);
        EXPECT_EQ((u32)SK, skill);
    });
    // The maximum is the duration in milliseconds: 2.5 s gives 2500, and the value starts at 0.
    EXPECT_EQ((std::pair<u32, u32>{0, 2500}), Bar(cell));
    Tick(1.0f);
    EXPECT_NEAR(1000.0, Bar(cell).first, 2.0) << "1000 a second";
    Tick(1.0f);
    Tick(1.0f);
    // Three ticks add up to 3000, past the maximum, so the value must stop at exactly 2500.
    EXPECT_EQ(2500u, Bar(cell).first);
    // The pair is the id the cell was created with, 5, and the code 6. The count must be exactly
    // 1, so a bar that reported again on a later tick would fail.
    EXPECT_EQ(1u, std::count(g_notified.begin(), g_notified.end(), std::pair<u32, u32>{5, 6}))
        << "the bar ran full: code 6 to the cell's parent";

    // Finished glows; interrupted glows twice and stops the bar.
    In([&] { FrSendMsg(cell, 70, nullptr, nullptr); });
    In([&] { EXPECT_NE(0u, FrGetChild(cell, 1)); });
    In([&] {
        const float seconds = 4.0f;
        FrSendMsg(cell, 75, (void*)&seconds, nullptr);
        // The interruption follows the new 4 s activation with no tick between, so the value is
        // still 0 when the bar stops, and the second that passes afterwards must add nothing.
        FrSendMsg(cell, 72, nullptr, nullptr);
        EXPECT_NE(0u, FrGetChild(cell, 2));
        EXPECT_NE(0u, FrGetChild(cell, 3));
    });
    Tick(1.0f);
    EXPECT_EQ(0u, Bar(cell).first) << "an interrupted bar stands still";
    // Request 71 replaces the timed range with a bar of 1 out of 1, so the maximum of 4000 is gone
    // as well.
    In([&] { FrSendMsg(cell, 71, nullptr, nullptr); });
    EXPECT_EQ((std::pair<u32, u32>{1, 1}), Bar(cell)) << "finished and filled";
}

// The bar's captions as the cell sets them (request 76): null clears the caption.
std::vector<bool> g_captions;  // true: a caption, false: none

// Names CtlProgressProc as its base class in answer to the class query, so it still behaves as a
// progress bar and Bar-like requests keep working while it notes each request 76.
u32 CaptionRecordingBarProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CLASS_QUERY && in) *((FrClassInfo*)in)->base = CtlProgressProc;
    if (r->frame && r->message == 76) g_captions.push_back(in != nullptr);
    return FrDefProc(r, in, out);
}

// The bar's caption is the skill's name; a skill whose record names no text (0, which is
// some other string, or the tables' no-text id) leaves the bar without a caption.
TEST_F(GmSkCells, TheBarNamesItsSkillOnlyWhenTheSkillHasAName) {
    const struct {
        u32 nameId;
        bool caption;
    } cases[] = {{7001, true}, {0, false}, {TEXT_ID_NONE, false}};
    In([] {
        // Only the progressBar entry of the current shell is swapped. This has to come before the
        // cells are created, since a cell makes its bar from the shell.
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.progressBar = CaptionRecordingBarProc; });
    });
    for (const auto& c : cases) {
        Skill(SK, [&](ConstSkillRec& r) { r.nameId = c.nameId; });
        g_captions.clear();
        In([&] {
            // Each case gets a new cell, so no caption of the previous skill name can linger in
            // the bar.
            HFrame cell = FrCreate(parent_, 0, 7, GmCtlSkProgressProc, 0, nullptr);
            ASSERT_NE(0u, cell);
            FrSendMsg(cell, 74, (void*)SK, nullptr);
            FrDestroy(cell);
        });
        // Guards back() against an empty list, and also demands that the cell sends request 76 for
        // a nameless skill, with null, instead of staying silent.
        ASSERT_FALSE(g_captions.empty()) << c.nameId;
        EXPECT_EQ(c.caption, g_captions.back()) << "name id " << c.nameId;
    }
    // Puts the usual display windows back, so the recording bar does not outlast this test.
    In([] { gmtest::RegisterDisplayWindows(); });
}

TEST_F(GmSkCells, WithoutAnIconTheRequestsStillDriveTheBar) {
    HFrame cell = 0;
    In([&] {
        // Style 0x1000 makes the cell without its icon. The finish and interrupt requests then
        // have nothing to glow over, so children 0 to 3 must all be absent, while the bar still
        // takes its range of 1000 from 1 s.
        cell = FrCreate(parent_, 0x1000, 6, GmCtlSkProgressProc, 0, nullptr);
        const float seconds = 1.0f;
        FrSendMsg(cell, 75, (void*)&seconds, nullptr);
        FrSendMsg(cell, 70, nullptr, nullptr);
        FrSendMsg(cell, 72, nullptr, nullptr);
        for (u32 id : {0u, 1u, 2u, 3u}) EXPECT_EQ(0u, FrGetChild(cell, id)) << id;
    });
    EXPECT_EQ((std::pair<u32, u32>{0, 1000}), Bar(cell));
}

TEST_F(GmSkCells, StatisticsShowTheirValueAndPicture) {
    // The fields hold six different values, so a kind that reads the wrong one shows up: recharge
    // 20 returns as 4{1:20} for kind 6, stat 4's 6 inside 858{...} for kind 4. Others are
    // converted first; neither 101 nor 11 appears as such in the expected texts.
    Skill(SK, [](ConstSkillRec& r) {
        r.adrenalineCost = 101, r.energyCostIndex = 11, r.stat4Value = 6, r.quarterTime = 0.75f;
        r.rechargeTime = 20, r.stat9Value = 3;
    });
    const struct {
        u32 kind;
        std::string value;
        u32 cell, title;
    } cases[] = {
        {0, "3", 8, 3},
        {1, "4{1:5}", 4, 905},
        {2, "858{10:4{1:5}}", 5, 906},
        {3, "4{1:15}", 1, 907},
        {4, "858{10:4{1:6}}", 7, 73188},
        {6, "4{1:20}", 3, 908},
        {7, "5{1:1}", 0, 909},
        {8, "3", 6, 3},
        {9, "4{1:3}", 10, 3},
    };
    for (const auto& c : cases) {
        std::string value;
        In([&] { value = Describe(GmCtlSkStatValueText(SK, c.kind)); });
        EXPECT_EQ(c.value, value) << "kind " << c.kind;
        EXPECT_EQ(c.cell, GmCtlSkStatCell(c.kind)) << "kind " << c.kind;
        EXPECT_EQ(c.title, GmCtlSkStatTitle(c.kind)) << "kind " << c.kind;
    }
    // The cell: the picture of its kind, the value, and a tooltip naming the statistic.
    In([&] {
        GmCtlSkStatParam p{SK, 6};
        HFrame stat = FrCreate(parent_, 0, 7, GmCtlSkStatProc, (uintptr_t)&p, nullptr);
        ASSERT_NE(0u, stat);
        HFrameImageList list = nullptr;
        u32 cell = 99;
        CtlImageListGet(FrGetChild(stat, 0), &list, &cell);
        EXPECT_EQ(3u, cell);
        // CtlImageListGet hands out a list handle that the caller must close.
        HandleCloseSafe(list);
        Array<wchar> text;
        text.InitGrow128();
        CtlTextGetSourceText(FrGetChild(stat, 1), &text);
        EXPECT_EQ("4{1:20}", Describe(text.data));
        text.FreeStorage();
        EXPECT_NE(0u, FrHasTip(stat));
    });
}

TEST_F(GmSkCells, TheTooltipListsTheStatisticsASkillHasInTheirOrder) {
    const struct {
        u32 adrenaline, energy, stat4, stat9, flags, recharge;
        float quarter;
        u32 stat7;
        std::vector<u32> want;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, {}},
        {5, 3, 2, 4, 1, 10, 1.0f, 0x20000, {6, 5, 1, 3, 9, 4, 7}},
        {0, 0, 0, 4, 0, 0x7FFFFFFF, 0, 0x10000, {}},  // stat 9 wants flag 0x1; recharge 0x7FFFFFFF is none
        {0, 18, 0, 0, 0, 0, 0.25f, 0, {5, 3}},        // cost index 18 is -1, not 0
    };
    for (const auto& c : cases) {
        // All eight fields are written in every round, zeros included, so no case depends on what
        // the one before left in the shared record.
        Skill(SK, [&](ConstSkillRec& r) {
            r.adrenalineCost = (u16)c.adrenaline, r.energyCostIndex = (u8)c.energy, r.stat4Value = (u8)c.stat4;
            r.stat9Value = (u8)c.stat9, r.flags = c.flags, r.rechargeTime = c.recharge, r.quarterTime = c.quarter;
            r.stat7Word = c.stat7;
        });
        // GmTipSkillStats is given no size, so the array must hold the longest list; the second
        // case, with every field set, fills all seven places.
        u32 kinds[7];
        const u32 n = GmTipSkillStats(SK, kinds);
        // Comparing whole vectors checks the count and the order together; the order is the
        // tooltip's own and not ascending by kind.
        EXPECT_EQ(c.want, std::vector<u32>(kinds, kinds + n));
    }
}

class GmSkTip : public GmSkCells {
protected:
    // Child 11 of the tip holds the description. Describe writes a text as its id with its
    // arguments in braces, so 5000{10:...} is text 5000 with argument 10 filled in.
    std::string Body(HFrame tip) {
        std::string s;
        In([&] {
            Array<wchar> text;
            text.InitGrow128();
            CtlTextMlGetSourceText(FrGetChild(tip, 11), &text);
            s = Describe(text.data);
            text.FreeStorage();
        });
        return s;
    }
    HFrame Tip(const GmTipSkillParam& p) {
        HFrame tip = 0;
        // The param is often a temporary that is gone once Tip returns, while the tip stays open
        // and rewrites itself later, so whatever it needs must be taken from p during creation.
        In([&] { tip = FrCreate(parent_, 0, 20 + p.mode, GmTipSkillProc, (uintptr_t)&p, nullptr); });
        return tip;
    }
};

TEST_F(GmSkTip, AHeroSlotsTipEndsWithTheSlotsKey) {
    Skill(SK, [](ConstSkillRec& r) { r.type = 17, r.attribute = 51, r.descId = 5000; });
    // Preference 50 chooses the description: 0 takes descId, 1 takes descConciseId.
    Pref(50, 0);
    const std::string description = "877{10:5000{10:4{1:0},11:4{1:0},12:4{1:0}},11:1}";
    std::string key;
    In([&] {
        u32 map[117];
        FrKeyMapGet(117, map);
        // The whole map is read, one entry changed and the map written back, so the other bindings
        // stay. The expected key name is then asked for entry 40 instead of being spelled out.
        map[40] = 208;
        FrKeyMapSet(117, map);
        key = Describe(ConstKeyGetName(40));
    });
    EXPECT_EQ(description, Body(Tip(GmTipSkillParam{SK, 0, 2, 0, 3})));
    // The param's second field picks the ending: 0 adds none, 1 adds text 54515 and 2 adds text
    // 56680, here both with the key of entry 40.
    EXPECT_EQ(description + "+7+54515{10:" + key + "}", Body(Tip(GmTipSkillParam{SK, 1, 2, 0, 3})));
    EXPECT_EQ(description + "+7+56680{10:" + key + "}", Body(Tip(GmTipSkillParam{SK, 2, 1, 0, 0})));
}

TEST_F(GmSkTip, TheConcisePreferenceAndTheAgentsRankRewriteTheTip) {
    Start(1);
    Skill(SK, [](ConstSkillRec& r) {
        r.type = 17, r.attribute = 4, r.descId = 5000, r.descConciseId = 5001;
        // With valueA running from 0 to 15 the value shown equals the rank: rank 3 gives 4{1:3},
        // rank 9 gives 4{1:9}.
        r.valueA[0] = 0, r.valueA[1] = 15;
    });
    In([] {
        // The agent's attribute entry is created before its values are sent.
        ChCliMsgOnAttributeCreate(kOwn, 0, 0);
        const u32 ids[1] = {4}, ranks[1] = {3}, values[1] = {3};
        ChCliMsgOnAttributeValues(kOwn, 1, ids, ranks, values);
    });
    Pref(50, 0);
    HFrame atRank = Tip(GmTipSkillParam{SK, 0, 0, kOwn, 0});
    HFrame range = Tip(GmTipSkillParam{SK, 0, 1, 0, 0});
    EXPECT_NE(std::string::npos, Body(atRank).find("5000{10:8{7:'<c=#8fff8f>'}+4{1:3}"));
    // Both tips are already open and are not made again, so the new text can only come from their
    // own rewriting.
    Pref(50, 1);
    EXPECT_NE(std::string::npos, Body(atRank).find("5001{")) << "every open tip takes the concise form";
    EXPECT_NE(std::string::npos, Body(range).find("5001{"));
    In([] {
        const u32 ids[1] = {4}, ranks[1] = {9}, values[1] = {9};
        ChCliMsgOnAttributeValues(kOwn, 1, ids, ranks, values);
    });
    EXPECT_NE(std::string::npos, Body(atRank).find("+4{1:9}")) << "the agent's new rank";
}

}  // namespace
}  // namespace skcellstest
