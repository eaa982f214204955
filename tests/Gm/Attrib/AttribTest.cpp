// The attributes window: its rules (experience bar, rank colours, when the row buttons show and
// work, the titles' progress), the window's remembered page and experience bar, the attribute
// list's rows and the raise and lower requests the game server receives, the titles' order,
// check boxes and tips, and the factions' rows.
#include <functional>
#include <map>
#include <string>

#include "ChCli/ChCliInt.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Attrib/AttribInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmRearrangeCheck.h"
#include "Gm/GmTestShell.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "MsCli/MsCliInt.h"
#include "Support/TestLog.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/GmTip.h"
#include "Ui/UiTestText.h"
#include "Ui/UiTip.h"

using namespace gmtest;

namespace {

TEST(AttribRules, TheBarsAndButtonsFollowTheirRules) {
    u32 value = 0, maximum = 0;
    AttribXpBar(1500, 1400, 2000, &value, &maximum);
    EXPECT_EQ(100u, value);
    EXPECT_EQ(600u, maximum);
    AttribXpBar(182600, 182600, 0xFFFFFFFF, &value, &maximum);
    EXPECT_EQ(1u, value) << "at the top: 1 of 1";
    EXPECT_EQ(1u, maximum);

    EXPECT_EQ(0xFFE65046u, AttribRankColour(3, 5)) << "below the base rank";
    EXPECT_EQ(0xFF4BB3F6u, AttribRankColour(7, 5)) << "above";
    EXPECT_EQ(0xFFF0F0F0u, AttribRankColour(5, 5));
    EXPECT_EQ(0xFFE65046u, AttribRankColour(-2, 0));
    EXPECT_EQ(0u, AttribRankShown(-2)) << "a negative rank shows 0";

    EXPECT_FALSE(AttribIncShown(ChCliAttribute{1, 12, 12, 20, 0xFFFFFFFF}));
    EXPECT_TRUE(AttribIncShown(ChCliAttribute{1, 11, 11, 16, 20}));
    EXPECT_FALSE(AttribDecShown(ChCliAttribute{1, 0, 2, 0, 1}));
    EXPECT_TRUE(AttribDecShown(ChCliAttribute{1, 1, 1, 1, 2}));

    // {instance type, alternative entry, lowering enabled}
    const u32 lower[][3] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 1}, {2, 0, 0}};
    for (const auto& c : lower) EXPECT_EQ(c[2] != 0, AttribDecEnabled(c[0], c[1] != 0)) << c[0] << " " << c[1];
    // {points, cost, map flags, instance type, raising enabled}
    const u32 raise[][5] = {{5, 5, 0, 1, 1},       {4, 5, 0, 0, 0},       {5, 5, 0x40000, 1, 0},
                            {5, 5, 0x40000, 0, 1}, {9, 5, 0x40001, 2, 0}, {9, 5, 0x1, 1, 1}};
    for (const auto& c : raise)
        EXPECT_EQ(c[4] != 0, AttribIncEnabled(c[0], c[1], c[2], c[3])) << c[0] << " " << c[2] << " " << c[3];
}

TEST(AttribRules, TitleProgressRunsByTenthsAtTheTopOrBetweenRanks) {
    u32 w[8] = {};
    u32 value = 0, maximum = 0;
    // {flags, points, rank start, next points, value, maximum}
    const u32 cases[][6] = {
        {1, 1500, 0, 2000, 1000, 1000}, {1, 420, 0, 0xFFFFFFFF, 420, 1000}, {0, 420, 100, 0xFFFFFFFF, 1, 1},
        {0, 420, 100, 600, 320, 500},   {2, 100, 100, 600, 0, 500},
    };
    for (const auto& c : cases) {
        w[TITLE_FLAGS] = c[0];
        w[TITLE_POINTS] = c[1];
        w[TITLE_RANK_START] = c[2];
        w[TITLE_NEXT_POINTS] = c[3];
        AttribTitleProgress(w, &value, &maximum);
        EXPECT_EQ(c[4], value) << c[0] << " " << c[1];
        EXPECT_EQ(c[5], maximum) << c[0] << " " << c[1];
    }
}

// What the controls were last given to show: the coded text of each frame's first slot.
std::map<HFrame, std::string> g_shown;
void RecordText(HFrame frame, const wchar* coded, u32 slot) {
    if (slot == 0) g_shown[frame] = uitest::Describe(coded);
    DecodeTextAtOnce(frame, coded, slot);
}

class AttribWindow : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        // Attribute 1 of profession 2; 2 its primary-only one.
        const ConstAttribRec recs[2] = {{2, 1, 0, 0, 0}, {2, 2, 0, 0, 1}};
        for (const ConstAttribRec& r : recs) ConstAttribTestSet(r.attribute, &r);
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
            c.button = UiCtlBtnProc;
            c.view = UiCtlViewProc;
            c.progressBar = UiCtlProgressBarProc;
            c.separator = UiCtlSeparatorProc;
            c.stat = UiCtlStatProc;
            c.pages = UiCtlPageProc;
            c.tipClassBase = UiCtlTipClassBase;
            c.tipText = UiTipTextProc;
            c.attribTip = GmTipCharAttribProc;
            c.charStat = GmCharStatProc;
        });
        AttribInstall(true);
        AttribSetRememberedPage(1);
        CtlDrawCalls c = CtlDraw();
        c.setText = RecordText;
        saved_ = CtlSetDrawCalls(c);
        g_shown.clear();
        Start(0);
        In([] { FrSetScreenSize(1000, 800); });
        // The own character's attributes: 30 free points, the professions' attributes 1 and 2.
        ServerSend(0x38, {kOwn, 30, 0});
        ServerSend(0xB8, {kOwn, 2, 3, 0});
        Sync();
    }
    void TearDown() override {
        In([this] {
            for (HFrame f : {window_, list_})
                if (f && FrIsValid(f)) FrDestroy(f);
        });
        AttribInstall(false);
        GmShellInstall(nullptr);
        AttribSetRememberedPage(1);
        CtlSetDrawCalls(saved_);
        for (u32 a = 1; a <= 2; a++) ConstAttribTestSet(a, nullptr);
        GmAgents::TearDown();
    }
    void Open() {
        In([this] {
            window_ = FrCreate(0, 0x20, 26, AttribFrameProc, 0, nullptr);
            FrSetRectAnchored(window_, FrPoint{100, 100}, FrSize{360, 500});
            FrLayoutPass();
        });
    }
    void Close() {
        In([this] { FrDestroy(window_); });
        window_ = 0;
    }
    // The attribute list alone, showing the own character's attributes.
    void OpenList() {
        In([this] {
            list_ = FrCreate(0, 0x20, 27, AttribListProc, 0, nullptr);
            FrSendMsg(list_, 70, (void*)(uintptr_t)kOwn, nullptr);
            FrSetRectAnchored(list_, FrPoint{0, 0}, FrSize{300, 200});
            FrLayoutPass();
        });
    }
    HFrame Pages() {
        return OnGame([&] { return FrGetChild(window_, 2); });
    }
    i32 Page() {
        i32 page = -1;
        In([&] { FrSendMsg(FrGetChild(window_, 2), 73, nullptr, &page); });
        return page;
    }
    HFrame PageFrame(u32 id) {
        HFrame page = 0;
        In([&] { FrSendMsg(FrGetChild(window_, 2), 74, (void*)(uintptr_t)id, &page); });
        return page;
    }
    // The rows of a page's list (its child 0 a view) in order.
    std::vector<u32> Rows(HFrame page, bool shownOnly = true) {
        std::vector<u32> out;
        In([&] {
            HFrame list = CtlViewGetContent(FrGetChild(page, 0));
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                if (!shownOnly || FrIsShown(f)) out.push_back(FrGetChildId(f));
        });
        return out;
    }
    HFrame Row(HFrame page, u32 id) {
        return OnGame([&] { return CtlFrameListGetItem(CtlViewGetContent(FrGetChild(page, 0)), id); });
    }
    std::string Shown(HFrame f) {
        std::string s;
        In([&] { s = g_shown.count(f) ? g_shown[f] : ""; });
        return s;
    }
    std::pair<u32, u32> Bar(HFrame bar) {
        u32 value = 0, maximum = 0;
        In([&] {
            FrSendMsg(bar, 70, nullptr, &value);
            FrSendMsg(bar, 71, nullptr, &maximum);
        });
        return {value, maximum};
    }
    std::string Text(HFrame f) {
        std::string out;
        In([&] {
            Array<wchar> t;
            t.Construct();
            CtlTextGetSourceText(f, &t);
            out = t.count ? uitest::Describe(t.data) : "";
            t.FreeStorage();
        });
        return out;
    }
    u32 Colour(HFrame f) {
        u32 c = 0;
        In([&] { FrSendMsg(f, 71, nullptr, &c); });
        return c;
    }
    HFrame Child(HFrame f, u32 id) {
        return OnGame([&] { return FrGetChild(f, id); });
    }
    void Stats(std::initializer_list<u32> values) {
        Values v;
        for (u32 x : values) v.push_back(x);
        while (v.size() < 15) v.push_back(0u);
        ServerSend(0xEA, v);
        Sync();
    }
    // Title n: {flags, points, rank, rank start, next rank, next points, 0, lowest shown}, texts.
    void Title(u32 n, std::initializer_list<u32> words, const char16_t* text1 = u"", const char16_t* text2 = u"") {
        Values v{n};
        for (u32 w : words) v.push_back(w);
        v.push_back(text1);
        v.push_back(text2);
        ServerSend(0xF7, v);
        Sync();
    }
    void RankEntry(u32 n, u32 value, const char16_t* name) {
        ServerSend(0xF4, {n, value, 0, name});
        Sync();
    }
    HFrame window_ = 0, list_ = 0;
    CtlDrawCalls saved_{};
};

TEST_F(AttribWindow, OpensOnFactionsThenOnThePageLastClosed) {
    Open();
    EXPECT_EQ(1, Page()) << "the first opening shows the factions";
    In([this] { FrSendMsg(FrGetChild(window_, 2), 77, (void*)(uintptr_t)2, nullptr); });
    Close();
    EXPECT_EQ(2u, AttribRememberedPage());
    Open();
    EXPECT_EQ(2, Page());
}

TEST_F(AttribWindow, TheFigureIsThePlayersCharacterInTheTopLeftCorner) {
    Open();
    HFrame doll = Child(window_, 1);
    ASSERT_NE(0u, doll);
    u32 bound[2] = {};
    GmDollLook look{};
    FrRect rect{}, window{};
    In([&] {
        FrSendMsg(doll, GM_ITEM_QUERY_STATE, nullptr, bound);
        FrSendMsg(FrGetChild(doll, 1), GM_ITEM_QUERY_STATE, nullptr, &look);
        FrGetFrameRect(&rect, doll);
        FrGetFrameRect(&window, window_);
    });
    EXPECT_EQ(kOwn, bound[0]);
    EXPECT_EQ(1u, look.hasModel) << "the player's figure is built";
    EXPECT_EQ(0u, look.preset) << "camera preset 0";
    EXPECT_EQ(14u, look.viewMode) << "the free view";
    EXPECT_FLOAT_EQ(52, rect.x1 - rect.x0);
    EXPECT_FLOAT_EQ(52, rect.y1 - rect.y0);
    EXPECT_FLOAT_EQ(window.x0, rect.x0);
    EXPECT_FLOAT_EQ(window.y1, rect.y1) << "at the top";
    // The name and professions stand beside it, clear of it.
    FrRect name{};
    In([&] { FrGetFrameRect(&name, FrGetChild(window_, 3)); });
    EXPECT_GE(name.x0, rect.x1 + 10);
}

TEST_F(AttribWindow, TheExperienceBarRunsFromTheLevelsStartWithItsTip) {
    u32 start = 0, next = 0;
    In([&] { ChCliLevelFromExperience(2500, &start, &next); });
    ASSERT_NE(0xFFFFFFFFu, next);
    Stats({2500, 0, 0, 0, 0, 0, 0, 0, 0, 5});
    Open();
    HFrame bar = Child(Child(window_, 0), 0);
    EXPECT_EQ(std::make_pair(2500 - start, next - start), Bar(bar));
    EXPECT_EQ("776{1:2500}", Shown(bar));
    EXPECT_EQ("774{1:" + std::to_string(next - 2500) + "}", uitest::Describe(OnGame([] {
                  return AttribTipText(AttribTipData{ATTRIB_TIP_XP, 0});
              })));
}

TEST_F(AttribWindow, AttributeRowsShowTheirButtonsAndSendRaisesAndLowers) {
    ServerSend(0x3C, {kOwn, 1, 12, 12});  // at the top: no raise
    ServerSend(0x3C, {kOwn, 2, 0, 2});    // base 0: no lower
    Sync();
    OpenList();
    HFrame items = OnGame([this] { return CtlViewGetContent(FrGetChild(list_, 0)); });
    // Rows are looked up afresh each time: a rebuilt list makes new ones.
    auto row = [&](u32 id) { return OnGame([&] { return CtlFrameListGetItem(items, id); }); };
    ASSERT_NE(0u, row(1));
    ASSERT_NE(0u, row(2));
    auto button = [&](u32 id, u32 which) { return Child(Child(row(id), which), 0); };
    auto shown = [&](HFrame f) { return OnGame([&] { return FrIsShown(f); }); };
    auto enabled = [&](HFrame f) { return OnGame([&] { return FrIsEnabled(f); }); };
    EXPECT_EQ(0u, shown(button(1, 1))) << "cost 0xFFFFFFFF: no raise";
    EXPECT_EQ(1u, shown(button(1, 0)));
    EXPECT_EQ("4{1:20}", Shown(button(1, 0))) << "the lower button names what it returns";
    EXPECT_EQ(0u, shown(button(2, 0))) << "base rank 0: no lower";

    // Rank 5 raised to 7 by modifiers: blue, both buttons, the raise naming its cost.
    ServerSend(0x3C, {kOwn, 1, 5, 7});
    Sync();
    auto rank1 = [&] { return Child(Child(row(1), 2), 0); };
    EXPECT_EQ("4{1:7}", Text(rank1()));
    EXPECT_EQ(0xFF4BB3F6u, Colour(rank1()));
    EXPECT_EQ(1u, enabled(button(1, 1)));
    EXPECT_EQ("4{1:6}", Shown(button(1, 1)));
    ServerSend(0x3C, {kOwn, 1, 5, 4});
    Sync();
    EXPECT_EQ(0xFFE65046u, Colour(rank1())) << "below the base rank";

    // In an explorable area lowering needs the alternative entry; raising is refused only on
    // maps with flag 0x40000.
    In([] { MsCliGetCtx()->instanceType = 1; });
    ServerSend(0x3C, {kOwn, 1, 5, 5});
    Sync();
    EXPECT_EQ(0u, enabled(button(1, 0)));
    EXPECT_EQ(1u, enabled(button(1, 1)));
    EXPECT_EQ(0xFFF0F0F0u, Colour(rank1()));
    In([] { MsCliGetCtx()->travelFlags |= MSCLI_TRAVEL_ALT_ENTRY; });
    SetMap(kMap, 2, 0x40000);
    ServerSend(0x3C, {kOwn, 1, 5, 5});
    Sync();
    EXPECT_EQ(1u, enabled(button(1, 0)));
    EXPECT_EQ(0u, enabled(button(1, 1)));
    SetMap(kMap, 2, 0);
    In([] {
        MsCliGetCtx()->instanceType = 0;
        MsCliGetCtx()->travelFlags &= ~MSCLI_TRAVEL_ALT_ENTRY;
    });
    ServerSend(0x3C, {kOwn, 1, 5, 5});
    Sync();

    // The + of an affordable attribute raises it at once and the server receives request 15;
    // the - gives the rank back with request 14.
    Orders();
    // (the handles are found before In: a nested In would leave the thread's context)
    const HFrame plus = button(1, 1), minus = button(1, 0);
    In([&] { FrSendMsg(plus, 70, nullptr, nullptr); });
    EXPECT_EQ("4{1:6}", Text(rank1()));
    In([&] { FrSendMsg(minus, 70, nullptr, nullptr); });
    const auto sent = Orders();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0x0Fu, sent[0].first);
    EXPECT_EQ(Words({kOwn, 0, 1}), sent[0].second);
    EXPECT_EQ(0x0Eu, sent[1].first);
    EXPECT_EQ(Words({kOwn, 1, 1}), sent[1].second);
    // Too few points: the + is disabled.
    ServerSend(0x39, {kOwn, 0});
    ServerSend(0x3C, {kOwn, 1, 10, 10});  // 16 points to raise, 6 left with the changes pending
    Sync();
    EXPECT_EQ(0u, enabled(button(1, 1)));
    // An attribute the list does not show appears with its first record; another agent's not.
    ServerSend(0x3C, {kOwn, 7, 1, 1});
    ServerSend(0x3C, {41, 8, 1, 1});
    Sync();
    EXPECT_NE(0u, OnGame([&] { return CtlFrameListGetItem(items, 7); }));
    EXPECT_EQ(0u, OnGame([&] { return CtlFrameListGetItem(items, 8); }));
}

// The agent's reset drops its attribute record: the list's rows go with it, so nothing is left
// to raise or lower, and they come back with a new record.
TEST_F(AttribWindow, AResetTakesTheRowsAwayUntilARecordComesAgain) {
    ServerSend(0x3C, {kOwn, 1, 5, 5});
    Sync();
    OpenList();
    HFrame items = OnGame([this] { return CtlViewGetContent(FrGetChild(list_, 0)); });
    auto row = [&](u32 id) { return OnGame([&] { return CtlFrameListGetItem(items, id); }); };
    ASSERT_NE(0u, row(1));
    Orders();
    ServerSend(0xF9, {kOwn});
    Sync();
    EXPECT_EQ(0u, row(1));
    ServerSend(0x38, {kOwn, 30, 0});
    ServerSend(0x3C, {kOwn, 1, 5, 5});
    Sync();
    EXPECT_NE(0u, row(1));
    EXPECT_TRUE(Orders().empty());
}

// Rows made while the attribute list is shown (an attribute the server names for the first time,
// or all of them again when the character's attributes are rebuilt) stand where the list arranges
// them at once, not over one another.
TEST_F(AttribWindow, RowsMadeWhileShownStandInTheirPlaces) {
    ServerSend(0x3C, {kOwn, 1, 12, 12});
    ServerSend(0x3C, {kOwn, 2, 0, 2});
    Sync();
    OpenList();
    const struct {
        const char* what;
        std::function<void()> road;
    } cases[] = {
        {"an attribute named",
         [&] {
             ServerSend(0x3C, {kOwn, 7, 1, 1});
             Sync();
         }},
        {"the attributes rebuilt",
         [&] {
             In([] {
                 u32 agent = kOwn;
                 FrPostNotice(ATTRIB_NOTICE_REBUILT, &agent, nullptr);
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.road();
        In([&] {
            const HFrame rows = CtlViewGetContent(FrGetChild(list_, 0));
            EXPECT_EQ(3u, gmtest::ExpectChildrenStayWhenRearranged({rows}));
        });
    }
}

TEST_F(AttribWindow, TitlesKeepTheirOrderAndSendTheDisplayedTitle) {
    RankEntry(10, 0, u"\x0110");
    RankEntry(11, 3, u"\x0111");
    RankEntry(12, 5, u"\x0112");
    RankEntry(13, 7, u"\x0113");
    // Title 3 at its top; title 1 by tenths; titles 2 and 4 ranked, 4 further along.
    Title(1, {1, 600, 11, 0, 12, 1000, 0, 11}, u"\x0101");
    Title(2, {0, 150, 12, 100, 13, 300, 0, 12});
    Title(3, {0, 900, 13, 900, 0, 0xFFFFFFFF, 0, 12});
    Title(4, {0, 250, 12, 100, 13, 300, 0, 13});
    Title(5, {0, 40, 10, 0, 11, 100, 0, 11});
    Open();
    In([this] { FrSendMsg(FrGetChild(window_, 2), 77, (void*)(uintptr_t)2, nullptr); });
    HFrame page = PageFrame(2);
    // At the top first; then ranked group 0 (4 ahead of 2 by its fraction), then the tenths
    // title (group 1), then the one without a rank value (group 2).
    EXPECT_EQ((std::vector<u32>{3, 4, 2, 1, 5}), Rows(page));
    // The check box of a title below its lowest displayable rank is hidden; checking another
    // sends 0x5E with the title, unchecking 0x5F.
    HFrame check4 = Child(Row(page, 4), 0), check2 = Child(Row(page, 2), 0);
    EXPECT_EQ(0u, OnGame([&] { return FrIsShown(check4); }));
    EXPECT_EQ(1u, OnGame([&] { return FrIsShown(check2); }));
    Orders();
    In([&] { FrSendMsg(check2, 70, nullptr, nullptr); });
    In([&] { FrSendMsg(check2, 70, nullptr, nullptr); });
    auto sent = Orders();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(std::make_pair(0x5Eu, Words({2})), sent[0]);
    EXPECT_EQ(0x5Fu, sent[1].first);
    // The boxes follow the displayed title the server reports for the player.
    ServerSend(0xF5, {kOwnPlayer, 12});
    Sync();
    u32 checked = 0;
    In([&] { FrSendMsg(check2, 72, nullptr, &checked); });
    EXPECT_NE(0u, checked);
    // Progress changes re-sort: title 2 overtakes 4.
    Title(2, {0, 290, 12, 100, 13, 300, 0, 12});
    EXPECT_EQ((std::vector<u32>{3, 2, 4, 1, 5}), Rows(page));
    EXPECT_EQ(std::make_pair(190u, 200u), Bar(Child(Row(page, 2), 2)));
    // The first row has no divider above the last; the last has none.
    EXPECT_EQ(0u, Child(Row(page, 5), 1));
    EXPECT_NE(0u, Child(Row(page, 3), 1));
}

TEST_F(AttribWindow, TitleTipsNameTheNextRankOrGoWithoutAnUnknownOne) {
    RankEntry(12, 5, u"\x0112");
    RankEntry(13, 7, u"\x0113");
    Title(3, {0, 900, 13, 900, 0, 0xFFFFFFFF, 0, 12});
    Title(2, {0, 150, 12, 100, 13, 300, 0, 12}, u"", u"\x0101");
    Title(6, {0, 150, 12, 100, 40, 300, 0, 12}, u"", u"\x0101");
    EXPECT_EQ("27531{10:19,11:" + std::to_string(ConstTitleGet(3)->textId) + "}", uitest::Describe(OnGame([] {
                  return AttribTipText(AttribTipData{ATTRIB_TIP_TITLE, 3});
              })));
    EXPECT_EQ("1{10:19,11:4{1:300}}", uitest::Describe(OnGame([] {
                  return AttribTipText(AttribTipData{ATTRIB_TIP_TITLE, 2});
              })));
    // Rank entry 40 was never described: the tip leaves its name out, with a log line.
    TestLogCapture log;
    EXPECT_EQ("1{11:4{1:300}}", uitest::Describe(OnGame([] {
                  return AttribTipText(AttribTipData{ATTRIB_TIP_TITLE, 6});
              })));
    EXPECT_TRUE(log.Contains("next rank 40 has no name"));
}

// Title texts and rank names are coded strings shown inside the page's texts: a record whose
// text is none is dropped where it arrives, and the page shows the others.
TEST_F(AttribWindow, TitleRecordsWithTextsThatAreNoCodedStringsAreDropped) {
    TestLogCapture log;
    RankEntry(12, 5, u"\x0112");
    RankEntry(13, 7, u"\x0113");
    RankEntry(14, 3, u"Squire");  // plain text
    Title(2, {0, 150, 12, 100, 13, 300, 0, 12}, u"\x0101", u"\x0101");
    Title(7, {0, 150, 12, 100, 13, 300, 0, 12}, u"Points", u"\x0101");         // the bar's label
    Title(8, {0, 150, 12, 100, 13, 300, 0, 12}, u"\x0101", u"Next");           // the tip's text
    Title(9, {0, 150, 12, 100, 13, 300, 0, 12}, u"\x0101", u"\x0101\x0107x");  // cut off
    Title(10, {0, 150, 14, 100, 13, 300, 0, 12}, u"\x0101", u"\x0101");        // its rank has no name
    EXPECT_TRUE(log.Contains("message 0xF4 dropped"));
    EXPECT_TRUE(log.Contains("message 0xF7 dropped"));
    Open();
    In([this] { FrSendMsg(FrGetChild(window_, 2), 77, (void*)(uintptr_t)2, nullptr); });
    HFrame page = PageFrame(2);
    EXPECT_EQ((std::vector<u32>{2, 10}), Rows(page));
    EXPECT_EQ("30909{10:" + std::to_string(ConstTitleGet(10)->textId) + "}", Text(Child(Row(page, 10), 3)))
        << "the rank line names the title";
    EXPECT_EQ("1{10:19,11:4{1:300}}", uitest::Describe(OnGame([] {
                  return AttribTipText(AttribTipData{ATTRIB_TIP_TITLE, 10});
              })))
        << "its tip";
}

TEST_F(AttribWindow, FactionRowsShowWhereTheyMatterAndFollowTheirMaxima) {
    Open();
    HFrame page = PageFrame(1);
    EXPECT_EQ((std::vector<u32>{2}), Rows(page)) << "stats 2, 4 and 6 at 0 on a plain map: kind 2 alone";
    HFrame row2 = Row(page, 2);
    EXPECT_EQ(0u, Child(row2, 0)) << "the only row is the last: no divider";
    // A standing with faction 1 (stat 4) shows all four, kind 2 first.
    Stats({0, 10, 0, 30, 7, 0, 0, 0, 0, 0, 0, 40, 0});
    In([] {
        for (u32 stat : {4u, 1u}) FrPostNotice(CHCLI_NOTICE_STAT, (void*)(uintptr_t)stat, nullptr);
    });
    EXPECT_EQ((std::vector<u32>{2, 0, 1, 3}), Rows(page));
    EXPECT_NE(0u, Child(row2, 0));
    // Each maximum notice fills one bar.
    ServerSend(0xEE, {5000});
    ServerSend(0xED, {9000});
    Sync();
    EXPECT_EQ(std::make_pair(0u, 5000u), Bar(Child(Row(page, 3), 2)));
    EXPECT_EQ(std::make_pair(40u, 9000u), Bar(Child(row2, 2)));
    EXPECT_EQ("31262{1:40,2:9000}", Shown(Child(row2, 2)));
    EXPECT_EQ(std::make_pair(10u, 0u), Bar(Child(Row(page, 0), 2)));
    EXPECT_EQ("695{1:0}", uitest::Describe(OnGame([] { return AttribTipText(AttribTipData{ATTRIB_TIP_FACTION, 0}); })));
}

TEST_F(AttribWindow, AMapThatCountsFactionsShowsAllRows) {
    ConstMissionRec r = {};
    r.values[1] = 2;
    r.values[3] = 2;
    In([&] { ConstMissionTestSet(kMap, &r); });
    Open();
    EXPECT_EQ((std::vector<u32>{2, 0, 1, 3}), Rows(PageFrame(1)));
}

// The factions' and the titles' rows share their look: the picture (a faction's icon, a
// title's check box) a square at the left under the row's gap, the text right of it with the
// bar under the text, and the divider along the bottom of every row but the last; only the
// first row has no gap above it.
TEST_F(AttribWindow, FactionAndTitleRowsShareTheirLayout) {
    Stats({0, 10, 0, 30, 7, 0, 0, 0, 0, 0, 0, 40, 0});
    RankEntry(11, 3, u"\x0111");
    RankEntry(12, 5, u"\x0112");
    Title(2, {0, 150, 11, 100, 12, 300, 0, 11}, u"\x0101");
    Title(3, {0, 250, 11, 100, 12, 300, 0, 11}, u"\x0102");
    Open();
    In([] {
        for (u32 stat : {4u, 1u}) FrPostNotice(CHCLI_NOTICE_STAT, (void*)(uintptr_t)stat, nullptr);
    });
    const struct {
        u32 page, picture, text, bar, divider;
        float side;
    } kPages[2] = {{1, 1, 3, 2, 0, 32}, {2, 0, 3, 2, 1, 24}};
    for (const auto& k : kPages) {
        In([&] {
            FrSendMsg(FrGetChild(window_, 2), 77, (void*)(uintptr_t)k.page, nullptr);
            FrLayoutPass();
        });
        HFrame page = PageFrame(k.page);
        const std::vector<u32> rows = Rows(page);
        ASSERT_GE(rows.size(), 2u) << "page " << k.page;
        for (size_t i = 0; i < rows.size(); i++) {
            SCOPED_TRACE(testing::Message() << "page " << k.page << " row " << i);
            HFrame row = Row(page, rows[i]);
            FrRect r{}, p{}, t{}, b{}, d{};
            In([&] {
                FrGetFrameRect(&r, row);
                FrGetFrameRect(&p, FrGetChild(row, k.picture));
                FrGetFrameRect(&t, FrGetChild(row, k.text));
                FrGetFrameRect(&b, FrGetChild(row, k.bar));
            });
            const float top = r.y1 - (i == 0 ? 0 : 6);
            EXPECT_FLOAT_EQ(r.x0, p.x0);
            EXPECT_FLOAT_EQ(k.side, p.x1 - p.x0);
            EXPECT_FLOAT_EQ(k.side, p.y1 - p.y0);
            EXPECT_FLOAT_EQ(top, p.y1);
            EXPECT_FLOAT_EQ(r.x0 + k.side + 4, t.x0);
            EXPECT_FLOAT_EQ(top, t.y1);
            EXPECT_GT(t.y1, t.y0);
            EXPECT_FLOAT_EQ(t.x0, b.x0);
            EXPECT_FLOAT_EQ(t.y0, b.y1);
            EXPECT_FLOAT_EQ(r.x1, b.x1);
            HFrame divider = Child(row, k.divider);
            if (i + 1 == rows.size()) {
                EXPECT_EQ(0u, divider) << "the last row has no divider";
                EXPECT_LE(r.y0, b.y0);
                continue;
            }
            ASSERT_NE(0u, divider);
            In([&] { FrGetFrameRect(&d, divider); });
            EXPECT_FLOAT_EQ(r.y0, d.y0);
            EXPECT_FLOAT_EQ(r.x0, d.x0);
            EXPECT_FLOAT_EQ(r.x1, d.x1);
            EXPECT_GE(std::min(b.y0, p.y0) - 6, d.y1 - 0.01f) << "the gap above the divider";
        }
    }
}

TEST_F(AttribWindow, TheSummaryHeadingStandsAboveItsValueEachAsTallAsItsWords) {
    Open();
    In([this] {
        FrSendMsg(FrGetChild(window_, 2), 77, (void*)(uintptr_t)0, nullptr);
        FrLayoutPass();
    });
    HFrame page = PageFrame(0);
    HFrame values = OnGame([&] { return FrGetChild(CtlViewGetContent(page), 4); });
    ASSERT_NE(0u, values);
    FrRect heading{}, stat{}, list{};
    FrSize headingNeeds{}, statNeeds{};
    In([&] {
        FrGetFrameRect(&list, values);
        FrGetFrameRect(&heading, FrGetChild(values, 0));
        FrGetFrameRect(&stat, FrGetChild(values, 1));
        FrGetLayoutSize(&headingNeeds, FrGetChild(values, 0), FrSize{120, 1000});
        FrGetLayoutSize(&statNeeds, FrGetChild(values, 1), FrSize{120, 1000});
    });
    // The heading's larger style needs more than a line of the page's own font.
    EXPECT_GE(heading.y1 - heading.y0 + 0.5f, headingNeeds.h);
    EXPECT_GE(stat.y1 - stat.y0 + 0.5f, statNeeds.h);
    EXPECT_LE(stat.y1, heading.y0) << "the value lies under the heading, clear of it";
    EXPECT_FLOAT_EQ(list.y1, heading.y1) << "the heading on top";
    EXPECT_GE(stat.y0, list.y0 - 0.5f) << "both inside the list";
}

}  // namespace
