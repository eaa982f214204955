// The effect monitor: one icon per skill whose buffs lie on the agent, kept in sort groups
// behind the special icons (counter, morale, value) and the upkeeps; icons pop when they gain
// content, sweep and blink towards the end of a timed effect, and the grid grows from the
// corner nearest the screen's edge. The special icons show the morale as a signed percentage,
// the value as a number and the mission counter's bar in the colour of the mission's state.
#include <math.h>

#include <algorithm>

#include "ChCli/ChCliMsg.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Pr/Pr.h"
#include "Support/TestLog.h"
#include "Ui/Ui.h"

using namespace gmtest;

namespace {

enum : u32 {
    SK = 500,
    CASTER = 70,
    COUNTER = 1912,
    SELECT = 0x100000B0,
};

// What an icon's image child was told: the remaining-time bars (77) {remaining, total}.
std::vector<std::pair<float, float>> g_sweeps;

u32 ImageSpy(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 77 && in) g_sweeps.push_back({((const float*)in)[0], ((const float*)in)[1]});
    return FrDefProc(r, in, out);
}

// The colours the counter's bar was given (81).
std::vector<std::vector<u8>> g_barColours;

u32 BarSpy(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 81 && in) g_barColours.push_back(std::vector<u8>((const u8*)in, (const u8*)in + 4));
    return FrDefProc(r, in, out);
}

class GmEffectMonitor : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        g_sweeps.clear();
        g_barColours.clear();
        Start(1);
        In([] {
            gmtest::RegisterDisplayWindows();
            FrSetScreenSize(1024, 768);
        });
        Character(CASTER, kNpc, 3);
    }
    void TearDown() override {
        if (ctx_ && monitor_) In([this] { FrDestroy(monitor_); });
        for (u32 s : skills_) In([s] { ConstSkillTestSet(s, nullptr); });
        GmAgents::TearDown();
    }
    void Type(u32 skill, u32 type) {
        ConstSkillRec r = {};
        r.id = skill;
        r.type = (u8)type;
        r.nameId = 7000;
        In([&] { ConstSkillTestSet(skill, &r); });
        skills_.push_back(skill);
    }
    // A monitor of the own character at (x, y) from the screen's lower left.
    HFrame Monitor(u32 style, float x = 100, float y = 100, float w = 300, float h = 52) {
        In([&] {
            monitor_ = FrCreate(0, style, 75, GmEffectProc, 0, nullptr);
            FrSetRectAnchored(monitor_, FrPoint{x, y}, FrSize{w, h});
            FrSendMsg(monitor_, 70, (void*)(uintptr_t)kOwn, nullptr);
            FrLayoutPass();
        });
        return monitor_;
    }
    void Buff(u32 skill, u32 strength, u32 buffId, u32 caster = CASTER) {
        In([&] { ChCliMsgOnBuffTargetAdd(kOwn, caster, skill, strength, buffId); });
    }
    void Timed(u32 skill, u32 buffId, float seconds) {
        In([&] { ChCliMsgOnBuffTargetAddTimed(kOwn, skill, 1, buffId, Bits(seconds)); });
    }
    std::vector<u32> Icons() {
        std::vector<u32> ids;
        In([&] {
            for (HFrame c = FrGetRelative(monitor_, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(monitor_, FR_REL_NEXT_CREATED, c))
                ids.push_back(FrGetChildId(c));
        });
        return ids;
    }
    // The icon of a child id (on the game's thread), and the same from the test's.
    HFrame Icon(u32 id) { return FrGetChild(monitor_, id); }
    HFrame IconIn(u32 id) {
        HFrame f = 0;
        In([&] { f = Icon(id); });
        return f;
    }
    // The frame's seconds pass: the ticks reach the icons and their pop animations.
    void Tick(float seconds, u32 steps = 1) {
        for (u32 i = 0; i < steps; i++)
            In([&] {
                const float dt = seconds / steps;
                const float tick[2] = {dt, dt};
                FrNoticeBroadcast(FR_NOTICE_TICK, (void*)tick, nullptr);
            });
    }
    float ImageOpacity(u32 id) {
        float o = -1;
        In([&] { o = FrGetOpacity(FrGetChild(Icon(id), 0)); });
        return o;
    }
    std::u16string Text(HFrame frame) {
        Array<wchar> text;
        text.InitGrow128();
        In([&] { CtlTextGetSourceText(frame, &text); });
        std::u16string s = text.count ? std::u16string(text.data) : u"";
        text.FreeStorage();
        return s;
    }
    u32 Cell(HFrame image) {
        u32 cell = 99;
        In([&] { CtlImageListGet(image, nullptr, &cell); });
        return cell;
    }
    HFrame monitor_ = 0;
    std::vector<u32> skills_;
};

TEST_F(GmEffectMonitor, IconsKeepTheirSortGroups) {
    // Skill types in their display order, then one of another type and one beyond the table.
    const u32 types[] = {8, 4, 22, 5, 10, 3, 19, 12, 6, 7, 40};
    const u32 n = sizeof types / sizeof types[0];
    for (u32 i = 0; i < n; i++) Type(SK + i, types[i]);
    Type(COUNTER, 5);
    Monitor(0x1000);
    TestLogCapture log;
    // Arriving from the last group to the first, with the special icons in between.
    for (u32 i = n; i-- > 0;) Buff(SK + i, 1, 100 + i);
    In([] {
        ChCliMsgOnAgentValuePair(kOwn, 3);
        ChCliMsgOnMorale(kOwn, 90);
    });
    Buff(COUNTER, 1, 99);
    std::vector<u32> want = {1, 3, 2};
    for (u32 i = 0; i < n; i++) want.push_back(4 + SK + i);
    EXPECT_EQ(want, Icons());
    EXPECT_TRUE(log.Contains("Skill type 40 could not be assigned to a sort group. (Skill: 510)"));
    // The upkeep monitor lists the buffs the agent keeps on others.
    In([this] { FrDestroy(monitor_); });
    In([] { ChCliMsgOnBuffSourceAdd(CASTER, kOwn, SK, 0, 7); });
    Monitor(0x3000);
    EXPECT_EQ((std::vector<u32>{0x1000004 + 7}), Icons());
}

TEST_F(GmEffectMonitor, BuffsOfOneSkillShareAnIconShowingTheStrongest) {
    Type(SK, 5);
    Monitor(0x1000);
    Buff(SK, 112, 11, CASTER);
    Buff(SK, 10, 12, kOwn);
    EXPECT_EQ((std::vector<u32>{4 + SK}), Icons()) << "one icon";
    u32 level = 0;
    In([&] { FrSendMsg(Icon(4 + SK), GM_EFFECT_REQUEST_LEVEL, nullptr, &level); });
    EXPECT_EQ(12u, level) << "112 shows as level 12";
    // A click selects the strongest buff's caster.
    Watch(SELECT, 2);
    In([this] {
        FrMouseMsg m{0, 0, 0, 0, 1, 1, 0};
        FrMsgSend(FrGetFrameRecord(Icon(4 + SK)), FR_MSG_MOUSE_DOWN, &m, nullptr);
    });
    ASSERT_NE(nullptr, Last(SELECT));
    EXPECT_EQ(6u, Last(SELECT)->Word(0));
    EXPECT_EQ((u32)CASTER, Last(SELECT)->Word(1));
    // The icon goes with its last buff.
    In([] {
        ChCliMsgOnBuffTargetRemove(kOwn, 11);
        ChCliMsgOnBuffTargetRemove(kOwn, 12);
    });
    EXPECT_TRUE(Icons().empty());
}

TEST_F(GmEffectMonitor, TimedEffectsBlinkFasterTowardsTheirEnd) {
    const struct { float seconds, blinkAt; } cases[] = {{30, 26}, {5, 3}, {1, 0}};
    for (const auto& c : cases) {
        Type(SK, 5);
        Monitor(0x1000);
        Timed(SK, 21, c.seconds);
        Tick(1.0f, 10);  // the pop ends
        In([] { ChCliMsgOnBuffTargetRemove(kOwn, 21); });
        In([this] { FrDestroy(monitor_); });
        Monitor(0x1000);
        Timed(SK, 21, c.seconds);
        const float before = c.blinkAt - 0.05f;
        if (before > 0) {
            Tick(before, (u32)ceilf(before / 0.05f));
            EXPECT_EQ(1.0f, ImageOpacity(4 + SK)) << c.seconds << " s: steady before " << c.blinkAt;
        }
        Tick(0.1f);
        EXPECT_EQ(0.25f, ImageOpacity(4 + SK)) << c.seconds << " s: blinks from " << c.blinkAt;
        // The next toggle comes at most a third of a second later (one toggle a tick).
        Tick(0.34f);
        EXPECT_EQ(1.0f, ImageOpacity(4 + SK)) << c.seconds << " s";
        // At the end the picture stays faint.
        Tick(c.seconds, 100);
        EXPECT_EQ(0.25f, ImageOpacity(4 + SK)) << c.seconds << " s: over";
        In([this] {
            ChCliMsgOnBuffTargetRemove(kOwn, 21);
            FrDestroy(monitor_);
        });
        monitor_ = 0;
    }
}

TEST_F(GmEffectMonitor, AShorterRenewalChangesNothingAndTheLastOfItsGroupDoesNotPop) {
    Type(SK, 5);
    Type(SK + 1, 5);
    Monitor(0x1000);
    Timed(SK, 31, 20);
    Timed(SK + 1, 32, 20);
    In([this] { FrPushProc(FrGetChild(Icon(4 + SK + 1), 0), ImageSpy, 0); });
    Tick(1.0f, 10);
    In([this] { EXPECT_EQ(0u, FrGetChild(Icon(4 + SK + 1), 1)) << "the pop is over"; });
    In([] { ChCliMsgOnBuffTargetExtendTimed(kOwn, 1, 32, Bits(5.0f)); });
    EXPECT_TRUE(g_sweeps.empty()) << "19 s to run: 5 s changes nothing";
    In([this] { EXPECT_EQ(0u, FrGetChild(Icon(4 + SK + 1), 1)) << "last of its group: no pop"; });
    In([] { ChCliMsgOnBuffTargetExtendTimed(kOwn, 1, 32, Bits(40.0f)); });
    ASSERT_EQ(1u, g_sweeps.size());
    EXPECT_EQ(40.0f, g_sweeps[0].first);
    EXPECT_EQ(40.0f, g_sweeps[0].second) << "the sweep grows";
    EXPECT_EQ((std::vector<u32>{4 + SK, 4 + SK + 1}), Icons());
    // The first of the group renewed goes behind the other and pops.
    In([] { ChCliMsgOnBuffTargetExtendTimed(kOwn, 1, 31, Bits(40.0f)); });
    EXPECT_EQ((std::vector<u32>{4 + SK + 1, 4 + SK}), Icons());
    In([this] { EXPECT_NE(0u, FrGetChild(Icon(4 + SK), 1)) << "moved: it pops"; });
}

TEST_F(GmEffectMonitor, TheGridGrowsFromTheCornerNearestTheEdge) {
    for (u32 i = 0; i < 3; i++) Type(SK + i, 5);
    const struct {
        float x, y;
        float firstX, firstY, step;
        const char* where;
    } cases[] = {
        {100, 100, 0, 0, 52, "lower left: from the bottom left"},
        {700, 100, 248, 0, -52, "right half: from the right"},
        {100, 600, 0, 52, 52, "upper half: the top row"},
    };
    for (const auto& c : cases) {
        Monitor(0x1000, c.x, c.y, 300, 104);
        for (u32 i = 0; i < 3; i++) Buff(SK + i, 1, 40 + i);
        In([&] {
            FrLayoutPass();
            for (u32 i = 0; i < 3; i++) {
                FrPoint at;
                FrSize size;
                FrGetGeometry(Icon(4 + SK + i), &at, &size, nullptr, nullptr);
                EXPECT_EQ(52.0f, size.w) << c.where;
                EXPECT_EQ(c.firstX + i * c.step, at.x) << c.where << " icon " << i;
                EXPECT_EQ(c.firstY, at.y) << c.where << " icon " << i;
            }
        });
        In([this] {
            for (u32 i = 0; i < 3; i++) ChCliMsgOnBuffTargetRemove(kOwn, 40 + i);
            FrDestroy(monitor_);
        });
        monitor_ = 0;
    }
}

TEST_F(GmEffectMonitor, TheMoraleShowsAsASignedPercentage) {
    Monitor(0x1000);
    const struct {
        u32 morale;
        const char16_t* text;
        u32 cell;
    } cases[] = {{90, u"-10%", 1},
                 {110, u"+10%", 0},
                 // The server's word read as a signed morale at either end: shown whole.
                 {0x80000000u, u"-2147483748%", 1},
                 {0x7FFFFFFFu, u"+2147483547%", 0}};
    for (const auto& c : cases) {
        In([&] { ChCliMsgOnMorale(kOwn, c.morale); });
        const HFrame icon = IconIn(3);
        ASSERT_NE(0u, icon) << c.morale;
        HFrame text = 0, image = 0;
        In([&] { text = FrGetChild(icon, 2), image = FrGetChild(icon, 1); });
        EXPECT_EQ(std::u16string(c.text), Text(text)) << c.morale;
        EXPECT_EQ(c.cell, Cell(image)) << c.morale;
    }
    In([] { ChCliMsgOnMorale(kOwn, 100); });
    EXPECT_EQ(0u, IconIn(3)) << "100: no morale icon";
    // The value comes and goes the same way.
    In([] { ChCliMsgOnAgentValuePair(kOwn, 7); });
    ASSERT_NE(0u, IconIn(2));
    In([] { ChCliMsgOnAgentValuePair(kOwn, 0); });
    EXPECT_EQ(0u, IconIn(2));
}

// The value and the morale icons alike: each comes with its content and a tip, drops the tip
// while the player turns tips off and takes it back, and goes when its content does.
TEST_F(GmEffectMonitor, TheValueAndMoraleIconsKeepTheirTipsWithThePreference) {
    Monitor(0x1000);
    const struct {
        const char* what;
        u32 id;
        void (*show)(), (*clear)();
    } cases[] = {
        {"the value", 2, [] { ChCliMsgOnAgentValuePair(kOwn, 7); }, [] { ChCliMsgOnAgentValuePair(kOwn, 0); }},
        {"the morale", 3, [] { ChCliMsgOnMorale(kOwn, 90); }, [] { ChCliMsgOnMorale(kOwn, 100); }},
    };
    auto noTips = [this](u32 value) {
        In([value] {
            PrSetFlag(51, value);
            u32 change[2] = {51, value};
            FrPostNotice(0x1000013E, change, nullptr);
        });
    };
    auto hasTip = [this](HFrame icon) { return OnGame([icon] { return FrHasTip(icon); }); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        In(c.show);
        const HFrame icon = IconIn(c.id);
        ASSERT_NE(0u, icon);
        EXPECT_NE(0u, hasTip(icon));
        noTips(1);
        EXPECT_EQ(0u, hasTip(icon));
        noTips(0);
        EXPECT_NE(0u, hasTip(icon));
        In(c.clear);
        EXPECT_EQ(0u, IconIn(c.id));
    }
}

TEST_F(GmEffectMonitor, TheCounterShowsTheMissionsState) {
    Type(COUNTER, 5);
    Map(kMap, 2, 0x10000000);  // a counting map
    Monitor(0x1000);
    In([] { ChCliMsgOnNotice6C(4, 0); });
    Buff(COUNTER, 1, 50);
    const HFrame icon = IconIn(1);
    ASSERT_NE(0u, icon);
    HFrame image = 0, bar = 0, number = 0;
    In([&] {
        image = FrGetChild(icon, 1), bar = FrGetChild(icon, 2), number = FrGetChild(icon, 3);
        FrPushProc(bar, BarSpy, 0);
    });
    Tick(1.0f, 10);
    In([] { ChCliMsgOnNotice6C(4, 0); });
    EXPECT_EQ(1u, Cell(image)) << "second value 0: complete";
    ASSERT_FALSE(g_barColours.empty());
    EXPECT_EQ((std::vector<u8>{0, 170, 204, 255}), g_barColours.back());
    In([&] { EXPECT_EQ(0u, FrIsShown(number)) << "no number"; });
    In([] { ChCliMsgOnNotice6C(4, 3); });
    EXPECT_EQ(0u, Cell(image));
    EXPECT_EQ((std::vector<u8>{0, 0, 204, 255}), g_barColours.back());
    In([&] {
        EXPECT_NE(0u, FrIsShown(number));
        u32 value = 0, maximum = 0;
        FrSendMsg(bar, 70, nullptr, &value);
        FrSendMsg(bar, 71, nullptr, &maximum);
        EXPECT_EQ(4u, value);
        EXPECT_EQ(7u, maximum);
    });
}

// A buff of skill 0 on the agent, or an upkeep of buff id 0 it keeps on another, names nothing
// to show: both monitors leave them out.
TEST_F(GmEffectMonitor, ABuffOfNoSkillOrNoIdIsLeftOut) {
    Type(SK, 5);
    Monitor(0x1000);
    TestLogCapture log;
    Buff(0, 1, 61);
    EXPECT_TRUE(Icons().empty());
    In([this] { FrDestroy(monitor_); });
    In([] { ChCliMsgOnBuffSourceAdd(CASTER, kOwn, SK, 0, 0); });
    Monitor(0x3000);
    EXPECT_TRUE(Icons().empty());
    EXPECT_EQ(2u, log.Count("cannot be shown"));
}

TEST_F(GmEffectMonitor, BuffsBeyondTheTablesAreLeftOut) {
    Type(SK, 5);
    Monitor(0x1000);
    TestLogCapture log;
    Buff(SK, 1, 0x1000000);
    Buff(5000, 1, 60);
    EXPECT_TRUE(Icons().empty());
    EXPECT_EQ(2u, log.Count("cannot be shown"));
}

}  // namespace
