// The damage monitor: one entry per skill that hurt the player, counting its hits, its icon
// popping in; entries fade after 4.75 seconds unless the player is dead, and a full monitor
// reuses the entry hit longest ago.
#include <math.h>

#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace gmtest;
using uitest::Describe;

namespace {

enum : u32 { SK = 600, DAMAGE = 0x1000000B };

class GmDmgMonitor : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        Start(1);
        In([] { gmtest::RegisterDisplayWindows(); });
        for (u32 i = 0; i < 4; i++) {
            ConstSkillRec r = {};
            r.id = SK + i;
            r.nameId = 7000 + i;
            In([&] { ConstSkillTestSet(SK + i, &r); });
        }
    }
    void TearDown() override {
        if (ctx_ && monitor_) In([this] { FrDestroy(monitor_); });
        for (u32 i = 0; i < 4; i++) In([i] { ConstSkillTestSet(SK + i, nullptr); });
        GmAgents::TearDown();
    }
    // A monitor as tall as `entries` entries.
    void Make(u32 entries) {
        In([&] {
            monitor_ = FrCreate(0, 0, 14, GmDmgMonitorProc, 0, nullptr);
            const float h = FrGetTextLineHeight(monitor_) / 2 + 32;
            FrSetRectAnchored(monitor_, FrPoint{100, 100}, FrSize{300, entries * h + 1});
            FrLayoutPass();
        });
    }
    void Hit(u32 skill, u32 damage = 10) {
        In([&] {
            u32 w[2] = {damage, skill};
            FrPostNotice(DAMAGE, w, nullptr);
            FrLayoutPass();
        });
    }
    void Frames(float seconds, u32 steps) {
        for (u32 i = 0; i < steps; i++)
            In([&] {
                const float dt = seconds / steps;
                FrNoticeBroadcast(FR_NOTICE_DRAW_STEP, (void*)&dt, nullptr);
                const float tick[2] = {dt, dt};
                FrNoticeBroadcast(FR_NOTICE_TICK, (void*)tick, nullptr);
                FrContentUpdate(dt);
            });
    }
    // The entries in list order: their skill (0 free) and opacity.
    std::vector<std::pair<u32, float>> Entries() {
        std::vector<std::pair<u32, float>> out;
        In([&] {
            HFrame list = FrGetChild(monitor_, 0);
            for (HFrame e = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); e;
                 e = FrGetRelative(list, FR_REL_NEXT_CREATED, e)) {
                u32 pair[2] = {0, 0};
                FrSendMsg(e, 72, nullptr, pair);
                out.push_back({pair[1], FrGetOpacity(e)});
            }
        });
        return out;
    }
    HFrame First() {
        HFrame e = 0;
        In([&] { e = FrGetRelative(FrGetChild(monitor_, 0), FR_REL_FIRST_CREATED, 0); });
        return e;
    }
    HFrame monitor_ = 0;
};

TEST_F(GmDmgMonitor, HitsOfOneSkillCountInOneEntry) {
    Make(3);
    for (u32 i = 0; i < 3; i++) Hit(SK);
    ASSERT_EQ(1u, Entries().size());
    const HFrame entry = First();
    std::string count;
    u32 pair[2] = {0, 0};
    In([&] {
        Array<wchar> text;
        text.InitGrow128();
        CtlTextGetSourceText(FrGetChild(entry, 2), &text);
        count = Describe(text.data);
        text.FreeStorage();
        FrSendMsg(entry, 72, nullptr, pair);
        EXPECT_NE(0u, FrIsShown(FrGetChild(entry, 2)));
    });
    EXPECT_EQ("55319{1:3}", count);
    EXPECT_EQ(30u, pair[0]) << "the damage adds up";
    // The skill reached the help guide's recent skills.
    u32 recent = 0;
    In([&] { HelpGuideRecentSkillGet(0, &recent); });
    EXPECT_EQ((u32)SK, recent);
}

TEST_F(GmDmgMonitor, TheIconPopsToFortyEightAndSettlesAtThirtyTwo) {
    Make(3);
    Hit(SK);
    HFrame icon = 0;
    In([&] { icon = FrGetChild(First(), 0); });
    const struct { float at, scale; } cases[] = {{0, 8}, {0.05f, 48}, {0.15f, 32}};
    float now = 0;
    for (const auto& c : cases) {
        if (c.at > now) {
            Frames(c.at - now, 1);
            now = c.at;
        }
        GmEffectFloaterState s{};
        In([&] { ASSERT_NE(0u, GmEffectFloaterGetState(icon, &s)); });
        EXPECT_NEAR(c.scale, s.scale, 0.01) << "at " << c.at;
    }
}

// The skill's picture cannot be drawn here, so the entry's icon has none: placed in view on the
// screen and drawn through its pop, it draws nothing rather than stopping the program.
TEST_F(GmDmgMonitor, AnIconWithoutItsPictureDrawsNothing) {
    In([] { FrSetScreenSize(1000, 800); });
    Make(3);
    Hit(SK);
    Frames(0.2f, 4);
    EXPECT_EQ(SK, Entries().at(0).first);
}

TEST_F(GmDmgMonitor, EntriesFadeAfterTheirTimeAndAFullMonitorReusesTheOldest) {
    Make(3);
    Hit(SK);
    Frames(1, 10);
    Hit(SK + 1);
    Frames(1, 10);
    Hit(SK + 2);
    Hit(SK + 3);
    EXPECT_EQ((std::vector<u32>{SK + 3, SK + 1, SK + 2}), [&] {
        std::vector<u32> skills;
        for (auto& e : Entries()) skills.push_back(e.first);
        return skills;
    }()) << "the entry hit longest ago took the fourth skill";
    // 4.75 s after its hit an entry fades in a quarter second and is then free.
    Frames(3.7f, 37);  // the second entry is 4.7 s old
    EXPECT_EQ(1.0f, Entries()[1].second);
    Frames(0.4f, 8);
    EXPECT_EQ((std::pair<u32, float>{0, 0.0f}), Entries()[1]);
    // While the player is dead the entries neither age out nor fade.
    SetDead(kOwn, 1);
    Frames(6, 60);
    EXPECT_EQ(1.0f, Entries()[0].second);
    EXPECT_EQ((u32)SK + 3, Entries()[0].first);
    SetDead(kOwn, 0);
    Frames(0.5f, 10);
    EXPECT_EQ(0u, Entries()[0].first);
}

// The first hit makes an entry whatever the monitor's height: before its first arrangement
// (height 0) and when it is shorter than one entry; the next skill takes that entry over.
TEST_F(GmDmgMonitor, TheFirstHitMakesAnEntryWhateverTheHeight) {
    auto hit = [&](u32 skill) {
        In([&] {
            u32 w[2] = {10, skill};
            FrPostNotice(DAMAGE, w, nullptr);
        });
    };
    for (const bool arranged : {false, true}) {
        In([&] {
            if (monitor_) FrDestroy(monitor_);
            monitor_ = FrCreate(0, 0, 14, GmDmgMonitorProc, 0, nullptr);
            if (arranged) {
                FrSetRectAnchored(monitor_, FrPoint{100, 100}, FrSize{300, 10});
                FrLayoutPass();
            }
        });
        hit(SK);
        ASSERT_EQ(1u, Entries().size()) << arranged;
        EXPECT_EQ((u32)SK, Entries()[0].first) << arranged;
        hit(SK + 1);
        ASSERT_EQ(1u, Entries().size()) << arranged;
        EXPECT_EQ((u32)SK + 1, Entries()[0].first) << arranged << ": the oldest reused";
    }
}

TEST_F(GmDmgMonitor, UnknownSkillsAreIgnored) {
    Make(3);
    Hit(0);
    Hit(5000);
    EXPECT_TRUE(Entries().empty());
}

// Each skill's entry made by a hit stands where the list arranges it, inside the monitor's width
// and clear of the other entries, as soon as it is made: the list keeps its place and size.
TEST_F(GmDmgMonitor, ANewSkillsEntryStandsInTheList) {
    Make(3);
    Hit(SK);
    Hit(SK + 1);
    In([&] {
        HFrame list = FrGetChild(monitor_, 0);
        const FrRect area = FrResolve(list)->rect.frame;
        std::vector<FrRect> shown;
        for (HFrame e = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); e; e = FrGetRelative(list, FR_REL_NEXT_CREATED, e))
            shown.push_back(FrResolve(e)->rect.frame);
        ASSERT_EQ(2u, shown.size());
        EXPECT_TRUE(shown[0].y1 <= shown[1].y0 || shown[1].y1 <= shown[0].y0) << "the entries overlap";
        FrInvalidateLayout(list);
        FrLayoutPass();
        size_t i = 0;
        for (HFrame e = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); e;
             e = FrGetRelative(list, FR_REL_NEXT_CREATED, e), i++) {
            SCOPED_TRACE(i);
            const FrRect placed = FrResolve(e)->rect.frame;
            EXPECT_GE(shown[i].x0, area.x0);
            EXPECT_LE(shown[i].x1, area.x1);
            EXPECT_EQ(placed.x0, shown[i].x0);
            EXPECT_EQ(placed.y0, shown[i].y0);
            EXPECT_EQ(placed.x1, shown[i].x1);
            EXPECT_EQ(placed.y1, shown[i].y1);
        }
    });
}

}  // namespace
