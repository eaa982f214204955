// The small frames of the view: the performance text, the character action button's list,
// the selection backing's colour, the letterbox bars, the map name banner's timeline and the
// animation monitor that only hides when closed.
#include <map>

#include "Gm/GmRearrangeCheck.h"
#include "Gm/Notice/NoticeFixture.h"
#include "MsCli/MsCliInt.h"
#include "Support/TestLog.h"
#include "Ui/UiTestText.h"

using namespace noticetest;

namespace {

const u32 kGuard = 40, kWren = 41, kFinch = 43, kTownsfolk = 44, kPeddler = 45;

bool Contains(const wchar* coded, const char16_t* literal) {
    return coded && std::u16string(coded).find(literal) != std::u16string::npos;
}

}  // namespace

TEST(GmPerfText, TheServersLoadFollowsSrvCpuAsAPercentage) {
    struct Case {
        float load;
        const char16_t* shown;
    } cases[] = {{0.125f, u"12.50%"}, {0, u"0.00%"}, {1.0f, u"100.00%"}, {0.33333f, u"33.33%"}};
    for (const Case& c : cases) {
        const wchar* text = GmPerfText(60, 16, 0, c.load);
        EXPECT_TRUE(Contains(text, u" SrvCpu")) << c.load;
        EXPECT_TRUE(Contains(text, c.shown)) << c.load;
    }
}

TEST(GmCinematicBars, TheLetterboxKeepsTheWidePictureWithinItsLimits) {
    struct Case {
        float w, h, bar;
    } cases[] = {{1280, 1024, 166.05f}, {1920, 1080, 67.5f}, {800, 1200, 300}, {1000, 1000, 229.73f}};
    for (const Case& c : cases) EXPECT_NEAR(c.bar, GmCinematicBarHeight(c.w, c.h), 0.01f) << c.w << " x " << c.h;
}

namespace {

class NoticeFrames : public NoticeView {
protected:
    // A character of the NPC record in a team (the agents' four-character team code).
    void TeamCharacter(u32 agent, u32 allegiance, u32 team) {
        g_allegiance[agent] = allegiance;
        agtest::Create c;
        c.id = agent;
        c.type = kNpc;
        c.slot = AG_SLOT_CHARACTER;
        c.flags = 0;
        c.x = 1300;
        c.y = 1000;
        c.team = team;
        AgentMessage(0x21, c.Fields());
        Sync();
    }
    // The view without its map's banner, and the animation monitor its first row opened (the
    // own character's); 0 when none opened.
    HFrame OpenMonitor() {
        Open(0);
        In([this] {
            if (HFrame banner = FrGetChild(view_, 0)) FrDestroy(banner);
        });
        GmAnimRowDesc row{kOwn, Literal(u"Own"), Literal(u"Walk"), Literal(u"Step")};
        Post(0x10000015, &row);
        return Child(0);
    }
};

// The action button's parent: the choices it reports.
std::vector<u32> g_chosen;
u32 ParentProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_NOTIFY) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code == 9) g_chosen.push_back((u32)(uintptr_t)n->in);
    }
    return FrDefProc(r, in, out);
}

}  // namespace

TEST_F(NoticeFrames, TheActionButtonHighlightsOnlyAfterAFourUnitDrag) {
    Open(0);
    g_chosen.clear();
    HFrame parent = 0, button = 0, none = 0;
    In([&] {
        parent = FrCreate(view_, 0, 500, ParentProc, 0, nullptr);
        FrSetRectAnchored(parent, FrPoint{300, 300}, FrSize{200, 200});
        GmCharActionDesc nothing{0, u"Own"}, some{0x5, u"Own"};
        none = FrCreate(parent, 0, 1, GmCharActionButtonProc, (uintptr_t)&nothing, nullptr);
        button = FrCreate(parent, 0, 0, GmCharActionButtonProc, (uintptr_t)&some, nullptr);
        FrSetRectAnchored(button, FrPoint{20, 150}, FrSize{100, 20});
        FrSetRectAnchored(none, FrPoint{20, 100}, FrSize{100, 20});
        FrMouseMsg down{0, 0, 5, 5, 1, 1, 0};
        FrMsgSend(FrResolve(none), FR_MSG_MOUSE_DOWN, &down, nullptr);
        EXPECT_EQ(0u, FrGetChild(none, 0)) << "a mask of 0 opens nothing";
    });
    // The list of choices 0 and 2 opens above the button.
    FrPoint centre{};
    HFrame list = 0;
    In([&] {
        FrMouseMsg down{0, 0, 5, 5, 1, 1, 0};
        FrMsgSend(FrResolve(button), FR_MSG_MOUSE_DOWN, &down, nullptr);
        list = FrGetChild(button, 0);
        ASSERT_NE(0u, list);
        FrLayoutPass();
        HFrame item = FrGetChild(list, 0);
        ASSERT_NE(0u, item);
        EXPECT_NE(0u, FrGetChild(list, 2));
        EXPECT_EQ(0u, FrGetChild(list, 1));
        FrPoint pos;
        FrSize size;
        FrGetGeometry(item, &pos, &size, nullptr, nullptr);
        ASSERT_GT(size.w, 8);
        FrMapPoint(&centre, list, FrPoint{pos.x + size.w / 2, pos.y + size.h / 2}, button);
        // A press while the list is open closes it; the next opens it again, here 4 units
        // left of the first entry's centre.
        FrMsgSend(FrResolve(button), FR_MSG_MOUSE_DOWN, &down, nullptr);
        EXPECT_EQ(0u, FrGetChild(button, 0));
        down.x = centre.x - 4;
        down.y = centre.y;
        FrMsgSend(FrResolve(button), FR_MSG_MOUSE_DOWN, &down, nullptr);
        list = FrGetChild(button, 0);
        FrLayoutPass();
    });
    ASSERT_NE(0u, list);
    auto lit = [&](u32 index) {
        u32 colour = 0;
        In([&] { FrSendMsg(FrGetChild(FrGetChild(list, index), 0), 71, nullptr, &colour); });
        return colour == 0xFFFFEAB8u;
    };
    auto move = [&](float dx) {
        In([&] {
            FrMouseMsg m{0, 0, centre.x - 4 + dx, centre.y, 1, 1, 0};
            FrMsgSend(FrResolve(button), FR_MSG_MOUSE_MOVE, &m, nullptr);
        });
    };
    move(3);
    EXPECT_FALSE(lit(0)) << "3 units";
    move(4);
    EXPECT_TRUE(lit(0)) << "4 units";
    EXPECT_FALSE(lit(2));
    In([&] {
        FrMouseMsg up{0, 0, centre.x, centre.y, 1, 0, 0};
        FrMsgSend(FrResolve(button), FR_MSG_MOUSE_UP, &up, nullptr);
    });
    EXPECT_EQ((std::vector<u32>{0}), g_chosen);
}

TEST_F(NoticeFrames, TheSelectionBackingTintsOnlyHostileCharactersOutsideTowns) {
    Open(1);
    Character(kGuard, kNpc, 3);
    Character(kWren, 0x30000007, 1);
    // The non-combatants' teams ("cnon" and "nnon"): never a foe, whatever the allegiance.
    TeamCharacter(kTownsfolk, 6, 0x6E6F6E63);
    TeamCharacter(kPeddler, 3, 0x6E6F6E6E);
    struct Case {
        u32 instance, mapFlags, agent;
        bool tinted;
    } cases[] = {
        {0, 0, kGuard, false},      {1, 0x20000, kGuard, true},
        {1, 0x20000, kWren, false}, {1, 0, kWren, true},
        {1, 0, 999, false},         {1, 0, kTownsfolk, false},
        {1, 0, kPeddler, false},    {1, 0x20000, kPeddler, false},
        {0, 0, kTownsfolk, false},
    };
    for (const Case& c : cases) {
        Map(kMap, 2, c.mapFlags);
        In([&] { MsCliGetCtx()->instanceType = c.instance; });
        const u32 tint = OnGame([&] { return GmAgentSelectionTint(c.agent); });
        EXPECT_EQ(c.tinted ? 0x80u : 0u, tint >> 24) << c.instance << " " << std::hex << c.mapFlags << " " << c.agent;
    }
}

// The target display (the view's child 111) shows the selected agent's status, its name over
// its health bar, and a backing in a foe's colour: it follows the selection to another agent, to
// none, and away with an agent that leaves the world. Its status takes clicks only within its
// own place, while it shows.
TEST_F(NoticeFrames, TheTargetDisplayFollowsTheSelection) {
    Open(1);
    ServerSend(0x59, {9, kFinch, Appearance(1, 0, 0, 0), 2, 0, 0, u"Finch"});
    Character(kWren, 0x30000007, 1);
    Character(kFinch, 0x30000009, 1);
    Character(kGuard, kNpc, 3);
    TeamCharacter(kTownsfolk, 6, 0x6E6F6E63);
    In([] {
        for (const auto& [agent, health] : {std::pair{kWren, 0.5f}, {kFinch, 0.25f}, {kGuard, 1.0f}}) {
            AvSetCharBarMax(agent, 1, 400);
            AvApiUpdate(0.001f);
            AvSetCharBarValue(agent, 1, health);
        }
        AvApiUpdate(0.001f);
    });
    const HFrame target = Child(111);
    ASSERT_NE(0u, target);
    struct Shown {
        bool status, tint, close;
        std::string name;
        u32 health, colour;
        FrRect place, within;
    };
    auto shown = [&] {
        Shown s{};
        In([&] {
            FrLayoutPass();
            const HFrame status = FrGetChild(target, 0), tint = FrGetChild(target, 1), close = FrGetChild(target, 2);
            s.status = FrIsShown(status), s.tint = FrIsShown(tint), s.close = FrIsShown(close);
            // The status's name label (child 2) with its name (0), and its health bar (3).
            if (HFrame name = FrGetChild(FrGetChild(status, 2), 0)) {
                Array<wchar> text;
                text.InitGrow128();
                CtlTextMlGetSourceText(name, &text);
                if (text.count) s.name = uitest::Describe(text.data);
                text.FreeStorage();
            }
            if (HFrame bar = FrGetChild(status, 3)) FrSendMsg(bar, 70, nullptr, &s.health);
            s.colour = (u32)FrGetUserData(tint);
            FrPoint p;
            FrSize size;
            FrGetGeometry(status, &p, &size, nullptr, nullptr);
            FrMapPoint(&p, target, p, view_);
            s.place = FrRect{p.x, p.y, p.x + size.w, p.y + size.h};
            FrGetGeometry(target, &p, &size, nullptr, nullptr);
            s.within = FrRect{p.x, p.y, p.x + size.w, p.y + size.h};
        });
        return s;
    };
    EXPECT_FALSE(shown().status) << "nothing selected";
    const struct {
        u32 agent;
        const char* name;
        u32 health;
        bool tinted;
    } steps[] = {{kWren, "Wren", 1024, true},
                 {kFinch, "Finch", 512, true},
                 {kGuard, nullptr, 2048, true},
                 {kTownsfolk, nullptr, 0, false}};
    for (const auto& step : steps) {
        In([&] { AvSelectSetTarget(step.agent); });
        const Shown s = shown();
        EXPECT_TRUE(s.status && s.tint && s.close) << step.agent;
        if (step.name) EXPECT_NE(std::string::npos, s.name.find(step.name)) << step.agent << ": " << s.name;
        if (step.health) EXPECT_EQ(step.health, s.health) << step.agent;
        EXPECT_EQ(step.tinted ? 0x80u : 0u, s.colour >> 24) << step.agent;
        EXPECT_GT(s.place.x1 - s.place.x0, 0) << step.agent;
        EXPECT_TRUE(s.place.x0 >= s.within.x0 && s.place.x1 <= s.within.x1 && s.place.y0 >= s.within.y0 &&
                    s.place.y1 <= s.within.y1)
            << "the status stands within the target display";
    }
    In([] { AvSelectSetTarget(0); });
    Shown s = shown();
    EXPECT_FALSE(s.status || s.tint || s.close) << "the selection cleared";
    In([] { AvSelectSetTarget(kFinch); });
    EXPECT_NE(std::string::npos, shown().name.find("Finch"));
    AgentMessage(0x22, {kFinch});
    Sync();
    s = shown();
    EXPECT_FALSE(s.status || s.tint || s.close) << "the selected agent left";
    EXPECT_EQ(std::string::npos, s.name.find("Finch")) << "the status follows no agent: " << s.name;
}

// The map row's name text (the tables hold no row of this build's maps).
void NameMap(u32 map, u32 nameId) {
    ConstMissionRec r = *ConstMissionGet(map);
    r.nameId = nameId;
    ConstMissionTestSet(map, &r);
}

TEST_F(NoticeFrames, TheMapBannerFadesInLineByLineAndOutAfterSixSeconds) {
    Start(0);
    NameMap(kMap, 7100);
    OpenView();
    HFrame banner = Child(0);
    ASSERT_NE(0u, banner) << "a town shows its name";
    HFrame one = OnGame([&] { return FrGetChild(banner, 0); }), two = OnGame([&] { return FrGetChild(banner, 1); });
    auto at = [&](float timers, float content) {
        In([=] {
            FrTimersAdvance(timers);
            FrContentUpdate(content);
        });
    };
    at(2.9f, 0.1f);
    EXPECT_FLOAT_EQ(0, Opacity(one)) << "nothing for 3 s";
    at(0.1f, 0);
    at(0, 1.0f);
    EXPECT_NEAR(0.5f, Opacity(one), 0.01f) << "line 1 fades in over 2 s";
    EXPECT_FLOAT_EQ(0, Opacity(two));
    at(1.0f, 0);  // 1 s after line 1: line 2 begins
    at(0, 1.0f);
    EXPECT_NEAR(0.5f, Opacity(two), 0.01f);
    EXPECT_FLOAT_EQ(1.0f, Opacity(banner));
    at(4.9f, 0);  // 5.9 s after line 1
    EXPECT_FLOAT_EQ(1.0f, Opacity(banner));
    at(0.1f, 0);
    at(0, 1.0f);
    EXPECT_NEAR(0.5f, Opacity(banner), 0.01f) << "the banner fades out over 2 s";
    at(0, 1.0f);
    In([] { FrContentUpdate(0); });
    EXPECT_FALSE(Alive(banner));
}

TEST_F(NoticeFrames, MapSixHundredFortySixNeverShowsABanner) {
    Start(0);
    Map(646, 2);
    NameMap(646, 7100);
    In([] { MsCliGetCtx()->mapId = 646; });
    OpenView();
    EXPECT_EQ(0u, Child(0));
}

// A map whose row names no text has no name to show: no banner, rather than string 0 (some
// other text) or the no-text id over the world.
TEST_F(NoticeFrames, AMapWithoutANameShowsNoBanner) {
    Start(0);
    for (u32 nameId : {0u, (u32)TEXT_ID_NONE}) {
        NameMap(kMap, nameId);
        OpenView();
        EXPECT_EQ(0u, Child(0)) << "name id " << nameId;
        In([this] { FrDestroy(view_); });
        view_ = 0;
    }
    NameMap(kMap, 7100);
    OpenView();
    EXPECT_NE(0u, Child(0)) << "named, the same map shows its banner";
}

TEST_F(NoticeFrames, TheAnimationMonitorOnlyHidesWhenClosed) {
    const HFrame monitor = OpenMonitor();
    ASSERT_NE(0u, monitor);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(monitor) != 0; }));
    In([&] {
        u32 answer = 0;
        FrMsgSend(FrResolve(monitor), FR_MSG_CLOSE_QUERY, nullptr, &answer);
        EXPECT_EQ(1u, answer);
    });
    EXPECT_TRUE(Alive(monitor));
    EXPECT_FALSE(OnGame([&] { return FrIsShown(monitor) != 0; }));
    GmAnimRowDesc other{kGuard, Literal(u"Guard"), Literal(u"Idle"), Literal(u"Stand")};
    Post(0x10000015, &other);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(monitor) != 0; }));
    // Removing an agent without a row changes nothing; removing the last row hides it.
    const u32 unknown = 999, own = kOwn, guard = kGuard;
    Post(0x10000016, &unknown);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(monitor) != 0; }));
    Post(0x10000016, &own);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(monitor) != 0; }));
    Post(0x10000016, &guard);
    EXPECT_FALSE(OnGame([&] { return FrIsShown(monitor) != 0; }));
}

// A second agent's row made while the animation monitor is shown stands where the monitor's list
// arranges it at once, not over the first row.
TEST_F(NoticeFrames, TheAnimationMonitorsNewRowStandsInItsPlace) {
    const HFrame monitor = OpenMonitor();
    ASSERT_NE(0u, monitor);
    In([] { FrLayoutPass(); });
    GmAnimRowDesc other{kGuard, Literal(u"Guard"), Literal(u"Idle"), Literal(u"Stand")};
    Post(0x10000015, &other);
    In([&] {
        const HFrame rows = CtlViewGetContent(FrGetChild(monitor, 5));
        EXPECT_EQ(2u, gmtest::ExpectChildrenStayWhenRearranged({rows}));
    });
}

// A cinematic started over one whose end never came: one skip button and one caption, and
// the end removes them.
TEST_F(NoticeFrames, ACinematicStartedOverAnotherKeepsOneSetOfControls) {
    Open(0);
    HFrame effects = Child(1);
    ASSERT_NE(0u, effects);
    auto count = [&](u32 id) {
        return OnGame([&] {
            u32 n = 0;
            for (HFrame f = FrGetRelative(effects, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(effects, FR_REL_NEXT_CREATED, f))
                if (FrGetChildId(f) == id) n++;
            return n;
        });
    };
    PostValue(0x10000075, 1);
    PostValue(0x10000075, 0);
    EXPECT_EQ(1u, count(0));
    EXPECT_EQ(1u, count(5));
    PostValue(0x10000079, 0);
    EXPECT_EQ(0u, count(0));
    EXPECT_EQ(0u, count(5));
}

// The view hides the avatars once for a cinematic, however many starts come before its end,
// and shows them again at the end or when it goes while the cinematic runs (the world left
// then): the next world's avatars are never left hidden.
TEST_F(NoticeFrames, TheAvatarsACinematicHidShowAgainAtItsEndOrTheViewsEnd) {
    const struct {
        const char* what;
        u32 starts;
        bool ended;
    } cases[] = {{"one start, its end", 1, true},
                 {"two starts, one end", 2, true},
                 {"a start, the view gone", 1, false},
                 {"two starts, the view gone", 2, false}};
    Open(0);
    const u32 before = OnGame([] { return AvGetHideLevel(); });
    for (const auto& c : cases) {
        if (!view_) OpenView();
        for (u32 k = 0; k < c.starts; k++) PostValue(0x10000075, 0);
        EXPECT_EQ(before + 1, OnGame([] { return AvGetHideLevel(); })) << c.what;
        if (c.ended) {
            PostValue(0x10000079, 0);
        } else {
            In([this] { FrDestroy(view_); });
            view_ = 0;
        }
        EXPECT_EQ(before, OnGame([] { return AvGetHideLevel(); })) << c.what;
    }
}

namespace {

// A banner line's text and its text style.
struct BannerLine {
    std::u16string text;
    u32 style = 0;
};

class NoticeBanners : public NoticeView {
protected:
    // The entry banner of a fresh view (child 0) and its second line (the banner's child 1).
    // In a guild hall, or on a map a guild holds, the view waits for the guild client's word
    // before it shows the banner: here the guild state the server clears (0x11C).
    BannerLine SecondLine() {
        if (view_) In([this] { FrDestroy(view_); });
        view_ = 0;
        OpenView();
        ServerSend(0x11C, {});
        Sync();
        BannerLine line;
        In([&] {
            HFrame banner = FrGetChild(view_, 0);
            HFrame two = banner ? FrGetChild(banner, 1) : 0;
            if (!two) return;
            Array<wchar> text;
            text.Construct();
            CtlTextGetSourceText(two, &text);
            if (text.count) line.text = std::u16string((const char16_t*)text.data);
            line.style = FrGetTextStyle(two);
            text.FreeStorage();
        });
        return line;
    }
    // The map's row: its type (the category without the shell's own), name and held flag.
    void Row(u32 type, u32 held) {
        Map(kMap, type);
        ConstMissionRec r = *ConstMissionGet(kMap);
        r.nameId = 7100;
        r.values[10] = held;
        ConstMissionTestSet(kMap, &r);
    }
};

}  // namespace

// A guild hall (category 4) names the guild whose hall it is, as the guild client learns it
// from the server (the record marked by its flag byte); a map a guild holds names the holder
// beside the kind of place.
TEST_F(NoticeBanners, TheBannerNamesTheHallsGuildAndAMapsHolder) {
    Start(0);
    TestLogCapture log;
    Row(4, 0);
    const BannerLine unknown = SecondLine();
    EXPECT_EQ(u"", unknown.text) << "no guild described yet: no second line";
    EXPECT_TRUE(log.Contains("is not known, its banner names none"));
    // The short record of guild 9, with flag-byte bit 1: the hall's guild.
    ServerSend(0x123, {9, gctest::V::Bytes(std::string(16, '\x09')), u"Oak Wardens", u"OAK", 30, 1, 2, 3, 4, 5, 6, 7, 1,
                       10, 2});
    Sync();
    const BannerLine hall = SecondLine();
    EXPECT_EQ(Coded(510, 7u, u"Oak Wardens", 8u, u"OAK"), hall.text);
    EXPECT_EQ(8u, hall.style);
    // A town (category 0, text 819) that a guild holds: its entry in the location list.
    Row(0, 1);
    ServerSend(0x11D, {kMap, 1, 0, 2, u"Holders", u"HOLD", 1, 2, 3, 4, 5, 6, 7});
    ServerSend(0x11E, {99, 4});
    Sync();
    const BannerLine held = SecondLine();
    const std::u16string kind = Coded(819), holder = Coded(510, 7u, u"Holders", 8u, u"HOLD");
    EXPECT_EQ(Coded(33061, 10u, kind.c_str(), 11u, holder.c_str()), held.text);
    EXPECT_EQ(8u, held.style);
    // Not held by the row's word: the plain kind of place.
    Row(0, 0);
    EXPECT_EQ(kind, SecondLine().text);
    EXPECT_EQ(9u, SecondLine().style);
}

// Where the instance allows travel to a point (state flag 2), B with the second modifier and
// Shift switches the letterbox bars on and off; the key follows the instance's flags, when the
// mission client announces new ones and from the effects' creation on.
TEST_F(NoticeFrames, TheLetterboxKeyFollowsTheInstancesFlags) {
    auto bars = [&] {
        return OnGame([&] {
            HFrame effects = FrGetChild(view_, 1);
            return effects && FrGetChild(effects, 1) != 0 && FrGetChild(effects, 2) != 0;
        });
    };
    auto press = [&](u32 modifiers) {
        In([=] {
            FrKeyDown(66, 0, modifiers);
            FrKeyUp(66, 0, modifiers);
        });
    };
    auto flag = [&](bool on) {
        In([=] {
            if (on) MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_PRIVILEGED;
            else MsCliGetCtx()->instanceFlags &= ~(u32)MSCLI_INSTANCE_FLAG_PRIVILEGED;
            FrPostNotice(0x10000089, nullptr, nullptr);
        });
    };
    Open(0);
    ASSERT_NE(0u, Child(1));
    press(6);
    EXPECT_FALSE(bars()) << "without the flag";
    flag(true);
    press(6);
    EXPECT_TRUE(bars());
    press(4);
    EXPECT_TRUE(bars()) << "Shift alone changes nothing";
    press(6);
    EXPECT_FALSE(bars());
    flag(false);
    press(6);
    EXPECT_FALSE(bars()) << "the flag gone";
    // Effects made while the flag holds take the key at once.
    In([this] {
        MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_PRIVILEGED;
        FrDestroy(view_);
    });
    view_ = 0;
    OpenView();
    press(6);
    EXPECT_TRUE(bars());
}
