// The mission selection's choice: the random entries resolve to listed maps and modes, a
// single mode is chosen either way, and records with unlisted maps or no entry open nothing.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Fr/FrTestUtil.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkill.h"
#include "Ui/Ui.h"

namespace {

// SelectMissionCheckOpen accepts 120, 300 and 876 but refuses 877, the number used further down
// for an unlisted map.
const u32 kMaps[3] = {120, 300, 876};
// The first number of each entry is the mode a choice reports, 4 or 9; passing a count of 1 leaves
// only mode 4.
const SelectMissionMode kModes[2] = {{4, 100, 101}, {9, 102, 103}};

TEST(SelectMission, TheRandomEntriesDrawListedMapsAndModes) {
    // A fixed seed makes the 200 draws below repeat from run to run.
    RandomSeed(1234, 5678);
    const SelectMissionOpen open{kMaps, 3, kModes, 2};
    std::set<u32> maps, modes;
    for (int i = 0; i < 200; i++) {
        u32 map = 0, mode = 0;
        // Map 0 and mode index 0 are the two random requests.
        SelectMissionResolve(&open, 0, 0, &map, &mode);
        maps.insert(map), modes.insert(mode);
    }
    // Comparing whole sets checks both directions: each listed value was drawn at least once, and
    // nothing else came out, such as the 0 that map starts with.
    EXPECT_EQ((std::set<u32>{120, 300, 876}), maps) << "never 0";
    EXPECT_EQ((std::set<u32>{4, 9}), modes);
    u32 map = 0, mode = 0;
    // A map is asked for by its number, but a mode by its position counted from one, since 0 means
    // random: index 2 gives kModes[1], mode 9.
    SelectMissionResolve(&open, 300, 2, &map, &mode);
    EXPECT_EQ(300u, map);
    EXPECT_EQ(9u, mode);
}

TEST(SelectMission, OneModeIsChosenEitherWay) {
    const SelectMissionOpen open{kMaps, 3, kModes, 1};
    for (u32 index : {0u, 1u}) {
        u32 map = 0, mode = 0;
        SelectMissionResolve(&open, 120, index, &map, &mode);
        EXPECT_EQ(4u, mode) << index;
    }
}

TEST(SelectMission, RecordsWithUnlistedMapsOrNoEntryOpenNothing) {
    const u32 bad[2] = {120, 877};
    const u32 zero[1] = {0};
    const SelectMissionOpen good{kMaps, 3, kModes, 2};
    EXPECT_EQ(1u, SelectMissionCheckOpen(&good));
    // Each case spoils one part of the good record: an unlisted second map, a map of 0, no maps,
    // no modes, and a null map list with a count of 3.
    const SelectMissionOpen cases[] = {
        {bad, 2, kModes, 2},   {zero, 1, kModes, 2},    {kMaps, 0, kModes, 2},
        {kMaps, 3, kModes, 0}, {nullptr, 3, kModes, 2},
    };
    for (const SelectMissionOpen& c : cases) EXPECT_EQ(0u, SelectMissionCheckOpen(&c));
    EXPECT_EQ(0u, SelectMissionCheckOpen(nullptr));
}

// ---- the window ----

std::vector<std::pair<u32, u32>> g_choices;
// Stands in for the window's owner and keeps what it is told. Notifications are answered with 1
// whether or not they are recorded; everything else, including one without a record, takes the
// default path.
u32 ParentProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The payload is two words, map then mode; a code 6 without a payload adds no choice.
        if (n->code == 6 && n->in) g_choices.push_back({((const u32*)n->in)[0], ((const u32*)n->in)[1]});
        return 1;
    }
    return FrDefProc(r, in, out);
}

class SelectMissionWindow : public gmtest::GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        Start(0);
        // The text ids differ by map: 120 gets 5120 and 6120, 300 gets 5300 and 6300.
        for (u32 map : {120u, 300u}) {
            ConstMissionRec rec{};
            rec.nameId = 5000 + map;
            rec.descId = 6000 + map;
            ConstMissionTestSet(map, &rec);
        }
        In([this] {
            gmtest::RegisterDisplayWindows();
            parent_ = FrCreate(0, 0, 91, ParentProc, 0, nullptr);
        });
        // The list is global, so choices left by an earlier test would upset the counts.
        g_choices.clear();
    }
    void TearDown() override {
        // The parent goes while the mission records and the base fixture are still in place, the
        // reverse of SetUp.
        In([this] { FrDestroy(parent_); });
        for (u32 map : {120u, 300u}) ConstMissionTestSet(map, nullptr);
        GmAgents::TearDown();
    }
    HFrame Open(const u32* maps, u32 count, u32 modes) {
        // The window receives the address of this local, which is valid only until Open returns.
        const SelectMissionOpen open{maps, count, kModes, modes};
        HFrame w = 0;
        In([&] {
            w = FrCreate(parent_, 0x20, 60, SelectMissionProc, (uintptr_t)&open, u"SelectMission");
            FrSetRectAnchored(w, FrPoint{0, 0}, FrSize{400, 600});
            FrLayoutPass();
        });
        return w;
    }
    // The entries sit in the content frame of the view that is child 2, and are looked up by map
    // number, with 0 for the random entry.
    HFrame Entries(HFrame w) {
        return OnGame([&] { return CtlViewGetContent(FrGetChild(w, 2)); });
    }
    HFrame parent_ = 0;
};

const u32 kTwoMaps[2] = {120, 300};

TEST_F(SelectMissionWindow, TheRandomEntryAcceptsAListedMapAndOneModeEitherWay) {
    In([] { RandomSeed(77, 99); });
    // Even rounds take the random mode entry and odd rounds the mode's own, three times each.
    for (u32 round = 0; round < 6; round++) {
        HFrame w = Open(kTwoMaps, 2, 1);
        HFrame list = Entries(w);
        ASSERT_NE(0u, OnGame([&] { return CtlFrameListGetItem(list, 0); })) << "the random entry first";
        In([&] { FrSendMsg(list, 88, (void*)(uintptr_t)0, nullptr); });
        // The single mode, through the random entry (index 0) or its own (index 1).
        In([&] { FrSendMsg(FrGetChild(FrGetChild(w, 3), 0), 81, (void*)(uintptr_t)(round % 2), nullptr); });
        In([&] { FrMsgNotify(FrGetFrameRecord(FrGetChild(w, 0)), 6, nullptr, nullptr); });
        // Accepting closes the window, which is why each round opens a new one.
        EXPECT_FALSE(OnGame([&] { return FrIsValid(w) != 0; }));
    }
    ASSERT_EQ(6u, g_choices.size());
    for (auto [map, mode] : g_choices) {
        EXPECT_TRUE(map == 120 || map == 300) << map;
        EXPECT_EQ(4u, mode);
    }
}

TEST_F(SelectMissionWindow, EachEntryShowsItsMapsIconOnThePanel) {
    HFrame w = Open(kTwoMaps, 2, 2);
    HFrame list = Entries(w);
    EXPECT_EQ(1u, OnGame([&] {
                  const FrameRecord* r = FrResolve(list);
                  u32 panel = 0;
                  // Adding up the matches instead of stopping at the first also catches a panel
                  // attached twice.
                  for (const FrProcEntry& e : r->entries) panel += e.proc == GmShell().panel;
                  return panel;
              }))
        << "the list lies on the panel background";
    // {entry, map the icon shows}: the random entry's icon is map 0's.
    for (u32 map : {0u, 120u, 300u}) {
        // 999 is none of the expected maps, so an icon that never answers fails even for the
        // random entry, whose answer is 0.
        u32 shown = 999;
        FrRect icon{}, name{}, text{};
        HFrame entry = OnGame([&] { return CtlFrameListGetItem(list, map); });
        ASSERT_NE(0u, entry) << map;
        In([&] {
            HFrame i = FrGetChild(entry, 3);
            ASSERT_NE(0u, i);
            FrSendMsg(i, 70, nullptr, &shown);
            FrGetFrameRect(&icon, i);
            FrGetFrameRect(&name, FrGetChild(entry, 1));
            FrGetFrameRect(&text, FrGetChild(entry, 2));
        });
        EXPECT_EQ(map, shown);
        EXPECT_LE(icon.x1, name.x0) << "the texts beside the icon";
        EXPECT_LE(icon.x1, text.x0);
    }
}

// The pointer over any part of an entry (its highlight, name, text or icon) is over the entry,
// which lights; a double press there accepts the entry's map.
TEST_F(SelectMissionWindow, AnEntryTakesThePointerOverEveryPartOfIt) {
    In([&] {
        // The parent is made as large as the screen, so the 400 by 600 window at its origin lies
        // wholly within both.
        FrSetScreenSize(1000, 800);
        FrSetRectAnchored(parent_, FrPoint{0, 0}, FrSize{1000, 800});
    });
    HFrame w = Open(kTwoMaps, 2, 2);
    HFrame entry = OnGame([&] { return CtlFrameListGetItem(Entries(w), 300); });
    ASSERT_NE(0u, entry);
    for (u32 part : {0u, 1u, 2u, 3u}) {
        HFrame child = OnGame([&] { return FrGetChild(entry, part); }), hovered = 0;
        ASSERT_NE(0u, child) << part;
        In([&] {
            frtest::FrMouseAtCentre(child, EVT_MOUSE_MOVE, 5, 0);
            hovered = FrGetHoverFrame();
        });
        // The hovered frame has to be the entry itself, not the child under the pointer.
        EXPECT_EQ(entry, hovered) << part;
    }
    In([&] {
        HFrame name = FrGetChild(entry, 1);
        frtest::FrMouseAtCentre(name, EVT_BUTTON_DOWN, 0, 1, 1);
        // The press may already have accepted the map and closed the window, taking this frame
        // with it, so the release is sent only if the frame still exists.
        if (FrIsValid(name)) frtest::FrMouseAtCentre(name, EVT_BUTTON_UP, 0, 0);
    });
    ASSERT_EQ(1u, g_choices.size());
    EXPECT_EQ(300u, g_choices[0].first);
}

TEST_F(SelectMissionWindow, ADoublePressAcceptsAndABadRecordOpensNothing) {
    HFrame w = Open(kTwoMaps, 2, 2);
    HFrame entry = OnGame([&] { return CtlFrameListGetItem(Entries(w), 300); });
    FrMouseMsg press{0, 1, 0, 0, 1, 1, 0};
    // This press goes straight to the entry's own frame, without the pointer position deciding the
    // target.
    In([&] { FrMsgSend(FrGetFrameRecord(entry), FR_MSG_MOUSE_DOWN, &press, nullptr); });
    ASSERT_EQ(1u, g_choices.size());
    EXPECT_EQ(300u, g_choices[0].first);
    const u32 bad[2] = {120, 877};
    HFrame b = Open(bad, 2, 2);
    // A refused record still yields a frame, but it stays hidden and has no child 0.
    EXPECT_EQ(0u, OnGame([&] { return FrIsShown(b); }));
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(b, 0); })) << "nothing in it";
}

}  // namespace
