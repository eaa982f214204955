// The mission selection's choice: the random entries resolve to listed maps and modes, a
// single mode is chosen either way, and records with unlisted maps or no entry open nothing.
#include <gtest/gtest.h>

#include <set>

#include "Base/Rtl/Random.h"
#include "Gm/Hud/GmHud.h"

namespace {

const u32 kMaps[3] = {120, 300, 876};
const SelectMissionMode kModes[2] = {{4, 100, 101}, {9, 102, 103}};

TEST(SelectMission, TheRandomEntriesDrawListedMapsAndModes) {
    RandomSeed(1234, 5678);
    const SelectMissionOpen open{kMaps, 3, kModes, 2};
    std::set<u32> maps, modes;
    for (int i = 0; i < 200; i++) {
        u32 map = 0, mode = 0;
        SelectMissionResolve(&open, 0, 0, &map, &mode);
        maps.insert(map), modes.insert(mode);
    }
    EXPECT_EQ((std::set<u32>{120, 300, 876}), maps) << "never 0";
    EXPECT_EQ((std::set<u32>{4, 9}), modes);
    u32 map = 0, mode = 0;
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
    const SelectMissionOpen cases[] = {
        {bad, 2, kModes, 2},   {zero, 1, kModes, 2},    {kMaps, 0, kModes, 2},
        {kMaps, 3, kModes, 0}, {nullptr, 3, kModes, 2},
    };
    for (const SelectMissionOpen& c : cases) EXPECT_EQ(0u, SelectMissionCheckOpen(&c));
    EXPECT_EQ(0u, SelectMissionCheckOpen(nullptr));
}

}  // namespace
