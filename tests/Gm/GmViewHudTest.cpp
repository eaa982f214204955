// The game view's heads-up display: which children a player and an observer get, their
// remembered placements, the display hidden after an entry without a loading screen, the
// world map's opening and closing, and the order of the view's update steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fr/FrInt.h"
#include "Gm/GmTarget.h"
#include "Gm/GmViewFixture.h"
#include "GuCli/GuCliInt.h"
#include "ItCli/ItCliInt.h"
#include "Net/Gc/Gc.h"

namespace {

using namespace gmtest;

// Makes a real game view over logging children and checks what it creates, places, hides and tells
// them. The ids listed here get WinProc before a view exists, so a test that wants a child missing
// or special changes its registration before making the view. A test then sets the instance and
// preferences, makes the view and drives it with posted notices, key taps and advanced timers.
// Results are read from the frames, from the view's flags and from global logs that outlive a
// view, so they are cleared between phases.
const u32 kHudIds[] = {1,  7,  11, 12, 13,  14,  15,  75,  76,  77,  79,  84,  85,  86,  88, 92,
                       93, 94, 95, 96, 101, 102, 103, 104, 108, 109, 110, 111, 112, 113, 133};

void PostNotice(u32 code, const void* in, void* out) { FrPostNotice(code, (void*)in, out); }
const PrServices kServices = {PostNotice, nullptr, nullptr, nullptr, nullptr};

class GmViewHud : public ViewFixture {
protected:
    void SetUp() override {
        // The base makes the game context and places map 1 as a town, so a test that makes its
        // view without a Place of its own gets a playing character in an outpost.
        ViewFixture::SetUp();
        In([] {
            for (u32 id : kHudIds) GmViewSetChildProc(id, WinProc);
            PrSetServices(&kServices);  // a changed window preference is announced
        });
    }
    void TearDown() override {
        // These registrations live outside the view, so destroying it would not remove them and a
        // later test would find them. They go before the base's tear-down, which destroys the
        // context as well as the view.
        In([] {
            for (u32 id : kHudIds) GmViewSetChildProc(id, nullptr);
            PrSetServices(nullptr);
        });
        ViewFixture::TearDown();
    }
    // Differs from MakeView in the creation parameter alone: 0 stands for an entry after a loading
    // screen, 1 for an entry without one.
    void MakeViewWith(uintptr_t param) {
        In([&] { view_ = FrCreate(0, 0x80, 6, GmViewProc, param, nullptr); });
        ASSERT_NE(0u, view_);
    }
    bool Has(u32 id) {
        bool has = false;
        In([&] { has = FrGetChild(view_, id) != 0; });
        return has;
    }
    // False for a child that does not exist as well as for a hidden one, so a test that must tell
    // the two apart asks Has too.
    bool Shown(u32 id) {
        bool shown = false;
        In([&] {
            HFrame f = FrGetChild(view_, id);
            shown = f && FrIsShown(f);
        });
        return shown;
    }
    // The answer is a set of reasons, one bit for each, and 0 when nothing hides the child. The
    // tests here meet 2 for a cinematic, 4 for the open world map and 8 for a remembered record
    // that is off. They often mask one bit, because a child may be hidden for another reason at
    // the same time.
    u32 Hide(u32 id) {
        u32 v = 0;
        In([&] { v = GmViewGetChildHide(id); });
        return v;
    }
    // Call it before the view is made: the view picks its children and their preference slots by
    // the observing flag.
    void Observe() { Place(1, MSCLI_INSTANCE_BATTLE, 0, MSCLI_INSTANCE_FLAG_OBSERVING); }
};

TEST_F(GmViewHud, APlayerAndAnObserverGetTheirOwnChildren) {
    struct Case {
        bool observer;
        u32 group;
        std::vector<u32> present, absent;
    };
    // The second case differs from the first in the map's group alone: with group 5 the weapon
    // bar, 113, is gone while 12 and 101 stay.
    const Case cases[] = {
        {false,
         0,
         {11, 12, 13,  14,  15,  75,  77,  79,  84,  85,  92,  93,  94,
          95, 96, 101, 102, 103, 104, 108, 109, 110, 111, 112, 113, 1},
         {86, 88, 7}},
        {false, 5, {12, 101}, {113}},
        {true,
         0,
         {12, 14, 15, 77, 85, 86, 88, 94, 96, 102, 110, 111, 1},
         {11, 13, 75, 79, 84, 92, 93, 95, 101, 103, 104, 108, 109, 112, 113}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.observer) + " group " + std::to_string(c.group));
        if (c.observer) Observe();
        else Place(1, MSCLI_INSTANCE_TOWN, c.group);
        // The log is keyed by child id and not by view, so without this the second player's view
        // would add to the first one's requests and the exact comparisons below would fail.
        g_got.clear();
        MakeView();
        for (u32 id : c.present) EXPECT_TRUE(Has(id)) << id;
        for (u32 id : c.absent) EXPECT_FALSE(Has(id)) << id;
        if (!c.observer) {
            // The player's monitors are told the player's agent; the trade button waits.
            EXPECT_EQ(std::vector<u32>{70}, g_got[75]);
            EXPECT_EQ(std::vector<u32>{71}, g_got[101]);
            EXPECT_FALSE(Shown(112));
            EXPECT_TRUE(Shown(111));
        }
        // Each round makes its view under the same root with the same child id, so the old one
        // goes first. Zeroing the handle keeps the tear-down from looking at a destroyed frame.
        In([this] { FrDestroy(view_); });
        view_ = 0;
    }
}

TEST_F(GmViewHud, AChildWhoseWindowIsNotBuiltIsLeftOut) {
    In([] { GmViewSetChildProc(12, nullptr); });
    MakeView();
    EXPECT_FALSE(Has(12));
    EXPECT_TRUE(Has(111));
}

TEST_F(GmViewHud, RememberedPlacementsOfTheDisplay) {
    // Record bits 1-5 become the placement bits 1, 2, 0x10, 8 and 4; the values come in the
    // order first, fourth, third, second.
    const u32 bits[][2] = {{0x2, 0x1}, {0x4, 0x2}, {0x8, 0x10}, {0x10, 0x8}, {0x20, 0x4}, {0x3F, 0x1F}};
    In([] {
        // Bit 0 of a record means shown and is not part of the placement. With 10, 20, 30, 40 the
        // chat gets x1 = 10, y1 = 40, x2 = 30 and y2 = 20, and the flags 0x3 leave placement flag
        // 0x1.
        PrWindowRecord r{0x1 | 0x2, 10, 20, 30, 40};
        PrSetWindow(4, &r);  // the chat while playing: shown
        PrWindowRecord off{0x2, 1, 2, 3, 4};
        PrSetWindow(7, &off);  // the compass: its record is off
        PrSetWindow(3, &off);  // the bundle is always shown
    });
    MakeView();
    In([this] {
        FrPlacement p;
        FrGetPlacement(FrGetChild(view_, 12), &p);
        EXPECT_EQ(0x1u, p.flags);
        EXPECT_EQ(10, p.x1);
        EXPECT_EQ(40, p.y1);
        EXPECT_EQ(30, p.x2);
        EXPECT_EQ(20, p.y2);
    });
    EXPECT_EQ(0u, Hide(12));
    EXPECT_EQ(8u, Hide(13));
    EXPECT_FALSE(Shown(13));
    EXPECT_EQ(0u, Hide(11));
    // A changed preference re-places its child at once.
    for (const auto& b : bits) {
        // Or-ing in 1 keeps the chat shown while the placement bits vary. The last row, 0x3F, sets
        // all five at once: 0x1 + 0x2 + 0x10 + 0x8 + 0x4 = 0x1F. The view is not remade, so the
        // new flags can reach the child only through the announced change.
        In([&] {
            PrWindowRecord r{b[0] | 1, 5, 6, 7, 8};
            PrSetWindow(4, &r);
        });
        In([&] {
            FrPlacement p;
            FrGetPlacement(FrGetChild(view_, 12), &p);
            EXPECT_EQ(b[1], p.flags) << b[0];
        });
    }
    In([] { PrSetWindowFlag(7, 1); });
    EXPECT_EQ(0u, Hide(13));
    EXPECT_TRUE(Shown(13));
}

TEST_F(GmViewHud, AnObserverTakesItsPlacementsFromItsOwnSlots) {
    Observe();
    In([] {
        // The two records share their flags but no coordinate, so x1 = 50 and y1 = 80 can only
        // have come from slot 5.
        PrWindowRecord player{0x3, 10, 20, 30, 40}, observer{0x3, 50, 60, 70, 80};
        PrSetWindow(4, &player);
        PrSetWindow(5, &observer);
    });
    MakeView();
    In([this] {
        FrPlacement p;
        FrGetPlacement(FrGetChild(view_, 12), &p);
        EXPECT_EQ(50, p.x1);
        EXPECT_EQ(80, p.y1);
    });
    // Slot 4 is the player's: nothing moves.
    In([] {
        PrWindowRecord r{0x3, 1, 2, 3, 4};
        PrSetWindow(4, &r);
    });
    In([this] {
        FrPlacement p;
        FrGetPlacement(FrGetChild(view_, 12), &p);
        EXPECT_EQ(50, p.x1);
    });
}

TEST_F(GmViewHud, AnEntryWithoutALoadingScreenHidesTheDisplayUntilTheCinematicEnds) {
    MakeViewWith(1);
    u32 flags = 0;
    // Two separate flag words are joined into one value: 0x20 from the view's flags and 0x40000
    // from the target's, hence 0x40020 while the display is hidden and 0 afterwards.
    In([&] { flags = (GmViewGetFlags() & 0x20) | (GmViewGetTargetFlags() & 0x40000); });
    EXPECT_EQ(0x40020u, flags);
    // The hide reasons are kept by child id, whether or not a window exists for it, so the whole
    // range can be checked. It starts at 10; id 9 stays free of the reason.
    for (u32 id = 10; id <= 133; id++) EXPECT_EQ(2u, Hide(id) & 2u) << id;
    EXPECT_EQ(0u, Hide(9));
    EXPECT_FALSE(Shown(12));
    EXPECT_FALSE(Shown(111));
    EXPECT_TRUE(Has(1));
    In([] { FrPostNotice(0x10000079, nullptr, nullptr); });
    In([&] { flags = (GmViewGetFlags() & 0x20) | (GmViewGetTargetFlags() & 0x40000); });
    EXPECT_EQ(0u, flags);
    for (u32 id = 10; id <= 133; id++) EXPECT_EQ(0u, Hide(id) & 2u) << id;
    EXPECT_TRUE(Shown(12));
    EXPECT_TRUE(Shown(111));
    EXPECT_FALSE(Shown(112)) << "the trade button keeps its own reason";
}

// The match's introduction is considered once per view, when the display first shows: at
// once after a loading screen, else when the opening cinematic ends; a later cinematic's end
// starts it no more.
TEST_F(GmViewHud, TheMatchsIntroductionStartsOnceAtTheDisplaysFirstShowing) {
    // Static, because the callback is a lambda without captures. It is reset before use since its
    // value would survive a repeated run of the test.
    static u32 starts;
    starts = 0;
    In([] { GmViewSetMatchStart([](HFrame) { starts++; }); });
    for (uintptr_t param : {0, 1}) {
        SCOPED_TRACE(param);
        starts = 0;
        MakeViewWith(param);
        // With parameter 0 the count is 1 already and both notices leave it there. With parameter
        // 1 it is 0 until the first notice, and the second adds nothing.
        EXPECT_EQ(param ? 0u : 1u, starts) << "at the view's creation";
        In([] { FrPostNotice(0x10000079, nullptr, nullptr); });
        In([] { FrPostNotice(0x10000079, nullptr, nullptr); });
        EXPECT_EQ(1u, starts);
        In([&] { FrDestroy(view_); });
    }
    In([] { GmViewSetMatchStart(nullptr); });
}

TEST_F(GmViewHud, TheWorldMapFadesInOpensAndCloses) {
    Bind(40, 140);
    MakeView();
    // The map frame's user data holds its phase: 0 while it fades in, 1 while it fades out, 2 when
    // open. The 99 marks a missing frame, which would otherwise look like phase 0.
    auto state = [this] {
        uintptr_t s = 99;
        In([&] {
            HFrame m = FrGetChild(view_, 133);
            if (m) s = FrGetUserData(m);
        });
        return s;
    };
    auto open = [this] {
        u32 v = 0;
        In([&] { v = GmWorldMapIsOpen(view_); });
        return v;
    };
    Tap(40);
    EXPECT_EQ(0u, state()) << "opening";
    EXPECT_EQ(0u, open());
    EXPECT_EQ(std::vector<u32>{70}, g_got[133]);
    // The fade runs on the framework's timers, so the map counts as open, and the display is
    // hidden, only after time has been advanced.
    In([] { FrTimersAdvance(0.35f); });
    EXPECT_EQ(2u, state());
    EXPECT_EQ(1u, open());
    u32 flags = 0;
    In([&] { flags = GmViewGetFlags(); });
    EXPECT_EQ(0x80000u, flags & 0x80000u);
    for (u32 id = 11; id <= 131; id++) EXPECT_EQ(4u, Hide(id) & 4u) << id;
    EXPECT_EQ(0u, Hide(133));
    EXPECT_FALSE(Shown(12));
    // The key closes it: the display comes back and the map fades out.
    Tap(40);
    EXPECT_EQ(1u, state());
    EXPECT_EQ(0u, open());
    In([&] { flags = GmViewGetFlags(); });
    EXPECT_EQ(0u, flags & 0x80000u);
    EXPECT_EQ(0u, Hide(12));
    EXPECT_TRUE(Shown(12));
    // Pressed again while it fades out, it is taken back; its own close request ends it.
    Tap(40);
    EXPECT_EQ(0u, state());
    // The map child asks its parent to close it with notification 6. This happens during the
    // second fade-in, whose timer is still pending, so advancing time afterwards shows that it no
    // longer takes the map to phase 2.
    In([this] { FrNotifyParent(FrGetChild(view_, 133), 6, nullptr, nullptr); });
    EXPECT_EQ(1u, state());
    In([] { FrTimersAdvance(0.35f); });
    EXPECT_EQ(0u, open()) << "the stopped timer does not open a closing map";
}

TEST_F(GmViewHud, WithoutTheWorldMapWindowTheKeyOpensNothing) {
    In([] { GmViewSetChildProc(133, nullptr); });
    Bind(40, 140);
    MakeView();
    Tap(40);
    EXPECT_FALSE(Has(133));
    // Time is advanced as well, so that a fade timer started by the key could not create the map
    // later.
    In([] { FrTimersAdvance(0.35f); });
    EXPECT_FALSE(Has(133));
}

// The trace hook takes a plain function, which cannot capture, so the steps are collected in a
// global.
std::vector<std::string> g_steps;
void Record(const char* step) { g_steps.push_back(step); }

TEST_F(GmViewHud, TheUpdateRunsItsStepsInOrderAndAnswersTheDrawCheck) {
    MakeView();
    g_steps.clear();
    EvtDrawRecord check{0, 7, 16};
    In([&] {
        // Set after the view is made, so that its creation leaves no steps, and removed before the
        // comparison. The expected list covers the update and the tick broadcast together.
        GmViewSetTrace(Record);
        struct {
            float smoothed, raw;
            EvtDrawRecord* record;
        } update{0.016f, 0.016f, &check};
        FrNoticeBroadcast(FR_NOTICE_UPDATE, &update, nullptr);
        float tick[2] = {0.016f, 0.016f};
        FrNoticeBroadcast(FR_NOTICE_TICK, tick, nullptr);
        GmViewSetTrace(nullptr);
    });
    const std::vector<std::string> want = {"download", "text", "session", "camera", "walk"};
    EXPECT_EQ(want, g_steps);
    EXPECT_EQ(0u, check.check1);
}

}  // namespace

namespace {

TEST_F(GmViewHud, ACinematicTakesTheCameraAndHidesTheDisplayUntilItEnds) {
    MakeView();
    EXPECT_TRUE(Shown(12));
    // Unlike an entry without a loading screen, this cinematic begins over a display already
    // shown. The same end notice gives back both the camera request and the display.
    In([] { FrPostNotice(0x10000075, nullptr, nullptr); });
    u32 request = 0;
    In([&] { request = GmCamGetRequest(0); });
    EXPECT_EQ(1u, request);
    EXPECT_FALSE(Shown(12));
    EXPECT_EQ(2u, Hide(111) & 2u);
    In([] { FrPostNotice(0x10000079, nullptr, nullptr); });
    In([&] { request = GmCamGetRequest(0); });
    EXPECT_EQ(0u, request);
    EXPECT_TRUE(Shown(12));
}

}  // namespace

namespace {

// Without the view's form the chat keeps to the lower left, above the start menu's button and
// the weapon bar and clear of the skill bar and the effects: a window over another, or over the
// middle of the view, takes the clicks meant for what lies below it.
TEST_F(GmViewHud, WithoutTheFormTheChatKeepsClearOfTheBarsAndTheMiddle) {
    In([] { FrSetScreenSize(1024, 768); });
    MakeView();
    In([this] {
        // The rectangles come from the layout, so it must run after the screen size is set and
        // before they are read.
        FrLayoutPass();
        auto rect = [&](u32 id) {
            FrRect r{};
            // A missing child leaves an empty rectangle, which the width check below turns into a
            // failure instead of a window that seems well apart.
            if (HFrame f = FrGetChild(view_, id)) FrGetFrameRect(&r, f);
            return r;
        };
        const FrRect chat = rect(12);
        EXPECT_GT(chat.x1 - chat.x0, 200.0f);
        EXPECT_GT(chat.y1 - chat.y0, 150.0f);
        EXPECT_LT(chat.x0, 20.0f);
        for (u32 id : {110u, 113u, 101u, 104u, 75u, 103u, 109u, 108u}) {
            const FrRect r = rect(id);
            ASSERT_GT(r.x1 - r.x0, 0.0f) << id;
            // Two rectangles are apart when one ends at or before the other's start on either
            // axis. Touching edges pass: a chat ending at x = 300 is clear of a window starting at
            // 300.
            const bool apart = r.x1 <= chat.x0 || chat.x1 <= r.x0 || r.y1 <= chat.y0 || chat.y1 <= r.y0;
            EXPECT_TRUE(apart) << id << " at " << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
        }
        EXPECT_FALSE(chat.x0 <= 512 && 512 < chat.x1 && chat.y0 <= 384 && 384 < chat.y1);
    });
}

TEST_F(GmViewHud, TheLayoutKeepsTheViewsSizeUntilTheViewGoes) {
    MakeView();
    // The result starts at 1, 1, so a call that wrote nothing would not pass for the expected 800,
    // 600.
    float size[2] = {800, 600}, got[2] = {1, 1};
    In([&] {
        FrMsgSend(FrResolve(view_), FR_MSG_ARRANGE, size, nullptr);
        GmViewGetSize(got);
    });
    EXPECT_EQ(800.0f, got[0]);
    EXPECT_EQ(600.0f, got[1]);
    In([&] {
        FrDestroy(view_);
        GmViewGetSize(got);
    });
    view_ = 0;
    EXPECT_EQ(0.0f, got[0]);
    EXPECT_EQ(0.0f, got[1]);
}

}  // namespace

namespace {

std::vector<u32> g_district;  // what the district picker was told
u32 DistrictProc(const FrMsgRecord* r, void* in, void* out) {
    // WinProc logs just the pointer's value, so the four words are copied out while the message is
    // being handled. The frame check skips class messages.
    if (r->frame && r->message == 70 && in) g_district.assign((const u32*)in, (const u32*)in + 4);
    return WinProc(r, in, out);
}

TEST_F(GmViewHud, AnOutpostsEntryTellsTheDistrictAndTheGuildInvitationsWaiting) {
    In([] {
        GmViewSetChildProc(76, DistrictProc);
        MsCliGetCtx()->district = 3;
        MsCliGetCtx()->districtLanguage = 2;
        // The counts expected below follow from these three: text 32923 ends with the 2 guild
        // invitations and 32922 with the 1 guest invitation. No line comes for alliances, as there
        // are none.
        const u8 guid[16] = {7};
        // Two invitations into a guild, one as a guest, none into an alliance.
        GuCliInvitationAdd(GuCliGetCtx(), guid, 2, 0, 0, 0, u"Ada", u"Ravens", u"RV");
        GuCliInvitationAdd(GuCliGetCtx(), guid, 2, 0, 0, 0, u"Bo", u"Owls", u"OW");
        GuCliInvitationAdd(GuCliGetCtx(), guid, 1, 0, 0, 0, u"Cy", u"Larks", u"LK");
    });
    Watch(COMMCLI_NOTICE_TEXT);
    g_district.clear();
    MakeView();
    i32 territory = 0;
    In([&] { territory = GcGetTerritory(); });
    // The order is map, territory, language, district. Map 1 comes from the fixture's set-up.
    EXPECT_EQ((std::vector<u32>{1, (u32)territory, 2, 3}), g_district);
    std::vector<std::pair<u32, std::u16string>> lines;
    for (const SeenNotice& n : Seen(COMMCLI_NOTICE_TEXT)) lines.push_back({n.Word(0), n.text});
    const std::vector<std::pair<u32, std::u16string>> want = {{10, Coded(32923, 1u, 2u)}, {10, Coded(32922, 1u, 1u)}};
    EXPECT_EQ(want, lines);

    // Outside an outpost neither the picker nor the lines come.
    In([this] { FrDestroy(view_); });
    // The invitations and the picker's procedure stay in place for the second view, so their
    // absence there is due to the instance type alone.
    g_seen.clear();
    Place(1, MSCLI_INSTANCE_BATTLE);
    MakeView();
    EXPECT_FALSE(Has(76));
    EXPECT_TRUE(Seen(COMMCLI_NOTICE_TEXT).empty());
    In([] {
        GuCliInvitationClear(GuCliGetCtx());
        GmViewSetChildProc(76, WinProc);
    });
}

TEST_F(GmViewHud, TheHelpGuideKeepsTheFiveMapsEnteredLast) {
    In([] { HelpGuideRecentClear(); });
    Watch(0x10000193);
    // Enters a map by making a new view on it and returns how many change notices that brought: 1
    // when the list changed, 0 when it stayed. The notices seen are cleared first, so earlier
    // entries do not count.
    auto enter = [this](u32 map, u32 type, u32 kind = 0) {
        if (view_) In([this] { FrDestroy(view_); });
        Map(map, kind);
        In([&] {
            MsCliGetCtx()->mapId = map;
            MsCliGetCtx()->instanceType = type;
        });
        g_seen.clear();
        MakeView();
        return Seen(0x10000193).size();
    };
    auto recent = [this] {
        std::vector<std::pair<u32, u32>> out;
        In([&] {
            u32 map, type;
            for (u32 i = 0; HelpGuideRecentMissionGet(i, &map, &type); i++) out.push_back({map, type});
        });
        return out;
    };
    EXPECT_EQ(1u, enter(10, 0));
    EXPECT_EQ(0u, enter(10, 0)) << "the newest already";
    EXPECT_EQ(1u, enter(10, 1)) << "another instance type is another entry";
    EXPECT_EQ(0u, enter(11, 0, 14)) << "maps of kind 14 stay out";
    // Before these four the list holds 10 with type 1, then 10 with type 0. Four more make six,
    // and the entry with type 0 falls off the end.
    for (u32 map = 12; map <= 15; map++) enter(map, 0);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{15, 0}, {14, 0}, {13, 0}, {12, 0}, {10, 1}}), recent())
        << "the oldest gave way";
    // Map 12 moves from fourth place to the front without being doubled, so the list still has
    // five entries and 10 with type 1 keeps its place.
    EXPECT_EQ(1u, enter(12, 0)) << "an older entry comes to the front";
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{12, 0}, {15, 0}, {14, 0}, {13, 0}, {10, 1}}), recent());
    In([] { HelpGuideRecentMission(877, 0); });
    EXPECT_EQ(12u, recent()[0].first) << "a map beyond the table is dropped";
    In([] { HelpGuideRecentClear(); });
}

}  // namespace

namespace {

TEST_F(GmViewHud, AnOutpostOpensTheAuxiliaryInventoryPaneWhenItsBagIsThere) {
    struct Case {
        u32 type;
        bool bag, opens;
    };
    // The first case meets both conditions, and each of the others takes one away: the bag, then
    // the outpost.
    const Case cases[] = {
        {MSCLI_INSTANCE_TOWN, true, true}, {MSCLI_INSTANCE_TOWN, false, false}, {MSCLI_INSTANCE_BATTLE, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.bag ? " with the bag" : " without"));
        In([&] {
            ItCliCtx* ctx = ItCliGetCtx();
            ItCliInventory* inv = ItCliInvCreate(ctx, 60, 0);
            if (c.bag) {
                CBag* bag = ItCliBagAlloc(&ctx->bags);
                ItCliBagSet(bag, 3, 6, 101, 10, nullptr);
                ItCliInvAttachBag(inv, bag);
            }
        });
        Place(1, c.type);
        MakeView();
        EXPECT_EQ(c.opens, Window(20) != 0);
        // The inventory table is emptied after each round. Otherwise the bag of the first case
        // would still be there in the second, which expects none.
        In([this] {
            FrDestroy(view_);
            ItCliInvTableClear(ItCliGetCtx());
        });
        view_ = 0;
    }
}

}  // namespace

namespace {

// The display's children that follow the player's agent hear of it when it becomes known after
// the view was made: the bar by its request 71, the effects, upkeeps and the two status bars
// by their request 70, each with the agent as the request's value.
TEST_F(GmViewHud, ThePlayersAgentKnownLaterReachesTheChildrenThatFollowIt) {
    MakeView();
    // Making the view already sent 70 to child 75 and 71 to child 101, so the logs are emptied to
    // leave just what the notice causes.
    g_got.clear();
    g_ins.clear();
    In([] {
        // The notice carries a pointer to the agent, but the children get the agent itself in
        // place of their input pointer, which is why the logged value is compared with 77
        // directly.
        u32 agent[1] = {77};
        FrPostNotice(0x10000022, agent, nullptr);
    });
    const struct { u32 child, message; } cases[] = {{101, 71}, {75, 70}, {103, 70}, {108, 70}, {109, 70}};
    for (const auto& c : cases) {
        // An assertion rather than an expectation, because the lines below index the first entry
        // and would read past an empty log.
        ASSERT_EQ(1u, g_got[c.child].size()) << c.child;
        EXPECT_EQ(c.message, g_got[c.child][0]) << c.child;
        EXPECT_EQ(77u, g_ins[c.child][0]) << c.child;
    }
    EXPECT_TRUE(g_got[104].empty()) << "the warm-up follows no agent";
}

}  // namespace
