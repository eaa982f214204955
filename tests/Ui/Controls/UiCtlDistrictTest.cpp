// The district picker: its list of districts, choosing with and without the game view's
// confirmation and travel, waiting for counts, and the chooser's groups and languages.
#include "Fr/FrInt.h"
#include "Net/Gc/GcInternal.h"
#include "Support/TestAssert.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

// What the fake district calls answer. The default map 877 differs from the map 100 used for the
// pickers, so by default the player stands elsewhere; a test changes fields to move the player or
// to let counts arrive.
struct Place {
    u32 map = 877, language = 18;
    i32 district = -1;
    u32 state = 0;  // the counts' cache state
    u32 count = 3;
    std::vector<std::pair<u32, u32>> requests;
};
Place g_place;

// Builds a list entry's value: region in the top 8 bits, then language, 4 bits of kind and 12 bits
// of district. Pack(3, 2, 0, 5) is 0x02003005, and region -2 is stored as 0xFE. Kind 3 is a
// numbered district, 0 an entry without a number, 2 the "more" entry. A district of 4096 or above
// would run into the kind.
u32 Pack(u32 kind, i32 region, u32 language, i32 district) {
    return ((u32)(region & 0xFF) << 24) | (language << 16) | (kind << 12) | (u32)district;
}

class UiCtlDistrictTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        g_place = Place{};
        // The territories live in a global shared with other tests, so they are kept here and put
        // back in TearDown.
        savedAccount_ = g_gc.accountTerritory, savedTerritory_ = g_gc.territory;
        g_gc.accountTerritory = g_gc.territory = 2;
        UiCtlDistrictCalls calls{};
        calls.countsState = [](u32, u32) { return g_place.state; };
        // Just language 0 has districts, 3 by default; other languages count 0. The choice of
        // language 3 further down depends on this.
        calls.countsGet = [](u32, u32, u32 language) { return language == 0 ? g_place.count : 0u; };
        calls.countsRequest = [](u32 map, u32 region) { g_place.requests.push_back({map, region}); };
        // The UI language. It is why the lists for region 2 hold an extra entry for language 3.
        calls.languageGet = [](u32) { return 3u; };
        calls.mapId = [] { return g_place.map; };
        calls.districtLanguage = [] { return g_place.language; };
        calls.districtNumber = [] { return g_place.district; };
        UiCtlSetDistrictCalls(&calls);
        travels_.clear();
        // Watches two paths: travel notices that reach watcher_, and code 6 notifications that
        // reach parent_. A picker uses one or the other depending on style 0x2000.
        frtest::g_hook = [this](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            if (r->message == UI_CTL_NOTICE_TRAVEL && r->frame == watcher_) {
                const u32* t = (const u32*)in;
                travels_.push_back({t[0], t[1], t[2], t[3]});
            }
            if (r->message == FR_MSG_NOTIFY && r->frame == parent_) {
                const FrNotifyRecord* n = (const FrNotifyRecord*)in;
                // The target is copied out here, so the tests can read it after the notification
                // is over. A code 6 without a payload is passed by.
                if (n->code == 6 && n->in) reported_.push_back(*(const UiCtlDistrictTarget*)n->in);
            }
            return -1;
        };
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        watcher_ = FrCreate(0, 0, 0, frtest::ProcQ, 0, nullptr);
        FrRegisterNotice(watcher_, UI_CTL_NOTICE_TRAVEL);
    }
    void TearDown() override {
        // The hook holds this fixture's pointer, so it must be gone before the fixture is.
        frtest::g_hook = nullptr;
        UiCtlSetDistrictCalls(nullptr);
        g_gc.accountTerritory = savedAccount_, g_gc.territory = savedTerritory_;
        UiCtlFixture::TearDown();
    }
    // Message 70 gives the picker its place: map, region, language, district. The list is filled
    // from this and from g_place, so a test sets g_place first.
    HFrame Picker(u32 style, UiCtlDistrictTarget here) {
        HFrame p = FrCreate(parent_, style, 1, UiCtlDistrictProc, 0, nullptr);
        FrSendMsg(p, 70, &here, nullptr);
        return p;
    }
    // The picker's list is child 0. In the chooser, child 3 is the language list and child 4 the
    // group list.
    static HFrame ListOf(HFrame f, u32 id = 0) { return FrGetChild(f, id); }
    static std::vector<u32> Values(HFrame list) {
        u32 n = 0;
        FrSendMsg(list, 74, &n, nullptr);
        std::vector<u32> out;
        for (u32 i = 0; i < n; i++) out.push_back(CtlDropListGetItemValue(list, i));
        return out;
    }
    static i32 Selected(HFrame list) {
        i32 i = -1;
        FrSendMsg(list, 76, &i, nullptr);
        return i;
    }
    // As the list does when the player picks: the entry selected, then the picker told.
    static void Pick(HFrame picker, u32 index) {
        // The index travels in the pointer argument itself, not behind it. The value must be in
        // the list: Pick does not check for the -1 that IndexOf returns when it finds nothing.
        FrSendMsg(ListOf(picker), 81, (void*)(uintptr_t)index, nullptr);
        FrNotifyRecord n{ListOf(picker), 0, 6, (void*)(uintptr_t)index, nullptr};
        Send(picker, FR_MSG_NOTIFY, &n);
    }
    static i32 IndexOf(HFrame list, u32 value) {
        auto v = Values(list);
        auto it = std::find(v.begin(), v.end(), value);
        return it == v.end() ? -1 : (i32)(it - v.begin());
    }
    i32 savedAccount_ = 0, savedTerritory_ = 0;
    HFrame parent_ = 0, watcher_ = 0;
    std::vector<std::vector<u32>> travels_;
    std::vector<UiCtlDistrictTarget> reported_;
};

TEST_F(UiCtlDistrictTest, ListOffersTheKnownDistrictsAndTheOneThePlayerIsIn) {
    const u32 more = Pack(2, 7, 18, 0);
    // In state 0 the count is not used, so the list offers district 1 and the player's own 5. In
    // states 1 and 2 the count of 3 gives 1 to 3, and 5 is added because it lies beyond them.
    const struct {
        u32 state;
        std::vector<i32> numbered;
    } cases[] = {{0, {1, 5}}, {1, {1, 2, 3, 5}}, {2, {1, 2, 3, 5}}};
    for (auto& c : cases) {
        g_place.state = c.state;
        HFrame p = Picker(0, {100, 2, 0, 5});
        std::vector<u32> want = {Pack(0, 2, 0, 0)};
        for (i32 d : c.numbered) want.push_back(Pack(3, 2, 0, d));
        // The UI's language among region 2's others, then the international districts.
        want.insert(want.end(), {Pack(0, 2, 3, 0), Pack(0, -2, 0, 0), more});
        EXPECT_EQ(want, Values(ListOf(p))) << c.state;
        EXPECT_EQ(IndexOf(ListOf(p), Pack(3, 2, 0, 5)), Selected(ListOf(p)));
        FrDestroy(p);
    }
    // A player whose territory opens only its own region sees no more entries.
    g_gc.accountTerritory = 5;
    g_place.state = 0;
    HFrame p = Picker(0, {100, 5, 0, 0});
    EXPECT_EQ((std::vector<u32>{Pack(0, 5, 0, 0), Pack(3, 5, 0, 1)}), Values(ListOf(p)));
    EXPECT_EQ(0, Selected(ListOf(p)));
}

// The place comes from the server and the extra entry from the account's territory: a region
// the picker has no name for leaves its entries out, and a place without an entry (a district
// below 1 too) leaves the list without a choice, instead of ending the program.
TEST_F(UiCtlDistrictTest, ARegionThePickerCannotNameLeavesItsEntriesOut) {
    // Regions 9 and -7 come in through the place, 12 and -5 through the account's territory, and
    // the last row has a known region with district -3.
    const struct {
        i32 territory, region, district;
    } cases[] = {{0, 9, 1}, {0, -7, 1}, {12, -2, 1}, {-5, -2, 1}, {0, 2, -3}};
    for (const auto& c : cases) {
        g_gc.accountTerritory = c.territory;
        g_place.state = 0;
        HFrame p = Picker(0, {100, c.region, 0, c.district});
        for (u32 v : Values(ListOf(p))) {
            // The cast to i8 brings the sign back: 0xFE reads as -2, not 254.
            const i32 region = (i32)(i8)(v >> 24);
            // This entry carries region 7, which the range check below would reject.
            if (((v >> 12) & 0xF) == 2) continue;  // "more"
            EXPECT_TRUE((region >= 0 && region <= 6) || region == -2)
                << c.territory << "/" << c.region << ": entry of region " << region;
        }
        FrDestroy(p);
    }
}

TEST_F(UiCtlDistrictTest, OutsideTheGameViewAChoiceIsReportedToTheParent) {
    g_place.state = 1;
    HFrame p = Picker(0, {100, 2, 0, 1});
    Pick(p, (u32)IndexOf(ListOf(p), Pack(3, 2, 0, 3)));
    ASSERT_EQ(1u, reported_.size());
    EXPECT_EQ(3, reported_[0].district);
    EXPECT_EQ(IndexOf(ListOf(p), Pack(3, 2, 0, 3)), Selected(ListOf(p)));
    // A district the counts know to have no copy in that language goes as any district.
    Pick(p, (u32)IndexOf(ListOf(p), Pack(0, 2, 3, 0)));
    ASSERT_EQ(2u, reported_.size());
    EXPECT_EQ(3u, reported_[1].language);
    EXPECT_EQ(0, reported_[1].district);
    EXPECT_TRUE(travels_.empty());
}

TEST_F(UiCtlDistrictTest, GameViewConfirmsThenTravelsAndWaitsForTheMapChange) {
    g_place.state = 1;
    // Same map, language and district as the picker's place, so the first pick is the district the
    // player already stands in.
    g_place.map = 100, g_place.language = 0, g_place.district = 1;
    HFrame p = Picker(0x2000, {100, 2, 0, 1});
    HFrame list = ListOf(p);
    // The district the player is in: nothing happens.
    Pick(p, (u32)IndexOf(list, Pack(3, 2, 0, 1)));
    // Child 2 is the confirmation box; without one the choice was dropped before any question.
    EXPECT_FALSE(FrGetChild(p, 2));
    EXPECT_TRUE(FrIsEnabled(list));
    Pick(p, (u32)IndexOf(list, Pack(3, 2, 0, 2)));
    HFrame box = FrGetChild(p, 2);
    ASSERT_TRUE(box);
    EXPECT_FALSE(FrIsEnabled(list));
    // Code 11 from the box is its yes. The travel notice goes out on this, not on the pick.
    FrNotifyRecord yes{box, 2, 11, nullptr, nullptr};
    Send(p, FR_MSG_NOTIFY, &yes);
    ASSERT_EQ(1u, travels_.size());
    EXPECT_EQ((std::vector<u32>{100, 2, 2, 0}), travels_[0]);  // map, region, district, language
    EXPECT_FALSE(FrIsEnabled(list));
    // Two things hold the list disabled: the open box and the travel under way. Closing the box
    // ends the first, and message 0x10000170 ends the second.
    FrDestroy(box);
    EXPECT_FALSE(FrIsEnabled(list));  // still travelling
    Send(p, 0x10000170);
    EXPECT_TRUE(FrIsEnabled(list));
    // A box closed without its yes leaves the picker usable.
    Pick(p, (u32)IndexOf(list, Pack(3, 2, 0, 3)));
    ASSERT_TRUE(FrGetChild(p, 2));
    FrDestroy(FrGetChild(p, 2));
    EXPECT_TRUE(FrIsEnabled(list));
    EXPECT_EQ(1u, travels_.size());
}

TEST_F(UiCtlDistrictTest, OpeningWithUnknownCountsAsksAndOpensWhenTheyArrive) {
    HFrame p = Picker(0, {100, 2, 0, 1});
    // Code 8 is the list saying it was opened. With the counts in state 0 the picker asks for them
    // and disables the list until they come.
    FrNotifyRecord opened{ListOf(p), 0, 8, nullptr, nullptr};
    Send(p, FR_MSG_NOTIFY, &opened);
    ASSERT_EQ(1u, g_place.requests.size());
    EXPECT_EQ(100u, g_place.requests[0].first);
    EXPECT_EQ(2u, g_place.requests[0].second);
    EXPECT_FALSE(FrIsEnabled(ListOf(p)));
    // Counts for another map must not end the wait; the notice has to name the picker's own map
    // and region.
    u32 other[2] = {101, 2};
    FrPostNotice(UI_CTL_NOTICE_DISTRICT_COUNTS, other, nullptr);
    EXPECT_FALSE(FrIsEnabled(ListOf(p)));
    // The state changes before the notice is posted, because the picker looks the counts up again
    // when the notice arrives.
    g_place.state = 1;
    u32 ours[2] = {100, 2};
    FrPostNotice(UI_CTL_NOTICE_DISTRICT_COUNTS, ours, nullptr);
    EXPECT_TRUE(FrIsEnabled(ListOf(p)));
    EXPECT_TRUE(CtlDropListIsOpen(ListOf(p)));
    // District 3 is known from the counts alone; with unknown counts the list offered just
    // district 1.
    EXPECT_NE(-1, IndexOf(ListOf(p), Pack(3, 2, 0, 3)));
}

TEST_F(UiCtlDistrictTest, ChooserOffersTheOpenGroupsAndHidesLanguagesForInternational) {
    // Territory 2 opens four groups, in list order and not by number; territory 5 opens its own
    // group 2 alone.
    const struct {
        i32 account;
        UiCtlDistrictTarget preset;
        std::vector<u32> groups;
    } cases[] = {{2, {100, 2, 0, 0}, {0, 4, 3, 5}}, {5, {100, 5, 7, 0}, {2}}};
    for (auto& c : cases) {
        g_gc.accountTerritory = g_gc.territory = c.account;
        HFrame ch = FrCreate(parent_, 0x10, 1, UiCtlDistrictChooserProc, 0, nullptr);
        FrSendMsg(ch, 70, (void*)&c.preset, nullptr);
        EXPECT_EQ(c.groups, Values(ListOf(ch, 4))) << c.account;
        FrDestroy(ch);
    }
    g_gc.accountTerritory = g_gc.territory = 2;
    HFrame ch = FrCreate(parent_, 0x10, 1, UiCtlDistrictChooserProc, 0, nullptr);
    UiCtlDistrictTarget here{100, 2, 0, 0};
    FrSendMsg(ch, 70, &here, nullptr);
    EXPECT_EQ((std::vector<u32>{0, 2, 3, 4, 5, 9, 10}), Values(ListOf(ch, 3)));
    EXPECT_TRUE(FrIsShown(ListOf(ch, 3)));
    // Group 5: the international region with its first language, the language list hidden.
    HFrame groups = ListOf(ch, 4);
    FrSendMsg(groups, 81, (void*)(intptr_t)IndexOf(groups, 5), nullptr);
    // Unlike Pick, the notification carries no index, so the chooser has to read the choice from
    // the group list. The selection must therefore be made first.
    FrNotifyRecord changed{groups, 4, 6, nullptr, nullptr};
    Send(ch, FR_MSG_NOTIFY, &changed);
    EXPECT_FALSE(FrIsShown(ListOf(ch, 3)));
    FrNotifyRecord accept{FrGetChild(ch, 0), 0, 6, nullptr, nullptr};
    reported_.clear();
    // Replaces the fixture's hook, because the chooser reports with code 70 and that hook takes
    // code 6. The message is tested before n is read: for other messages the pointer may be
    // something else or null.
    frtest::g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (r->message == FR_MSG_NOTIFY && r->frame == parent_ && n->code == 70)
            reported_.push_back(*(const UiCtlDistrictTarget*)n->in);
        return -1;
    };
    Send(ch, FR_MSG_NOTIFY, &accept);
    ASSERT_EQ(1u, reported_.size());
    EXPECT_EQ(-2, reported_[0].region);
    EXPECT_EQ(0u, reported_[0].language);
    // Accepting also closes the chooser: its frame is either gone or on its way out.
    EXPECT_FALSE(FrIsValid(ch) && !FrIsDestroying(ch));
}

TEST_F(UiCtlDistrictTest, GroupsAndRegions) {
    // Regions 1, 3 and 4 share group 3, and groups 1, 2 and 3 share one text, so neither step can
    // be reversed from its result alone.
    const struct {
        i32 region, group;
        u32 text;
    } groups[] = {{0, 0, 68161}, {1, 3, 68162}, {3, 3, 68162}, {4, 3, 68162},
                  {2, 4, 68163}, {5, 2, 68162}, {6, 1, 68162}, {-2, 5, 68164}};
    for (auto& g : groups) {
        EXPECT_EQ(g.group, UiCtlDistrictGroup(g.region)) << g.region;
        EXPECT_EQ(g.text, UiCtlDistrictGroupText(g.group)) << g.region;
    }
    // In group 3 the language picks the region: 1 gives 1, 6 gives 3, 8 gives 4, and 0 gives 7.
    // The last does not go back, as UiCtlDistrictGroup asserts on 7. In the other groups the
    // region comes out the same whatever language the row has.
    const struct {
        i32 group;
        u32 language;
        i32 region;
    } back[] = {{0, 5, 0}, {1, 0, 6}, {2, 0, 5}, {4, 3, 2}, {5, 0, -2}, {3, 1, 1}, {3, 6, 3}, {3, 8, 4}, {3, 0, 7}};
    for (auto& b : back) EXPECT_EQ(b.region, UiCtlDistrictRegion(b.group, b.language)) << b.group << " " << b.language;
    EXPECT_ED_ASSERT(UiCtlDistrictGroup(7), "UiCtlDistrict", 100);
    EXPECT_ED_ASSERT(UiCtlDistrictRegion(6, 0), "UiCtlDistrict", 120);
}

}  // namespace
