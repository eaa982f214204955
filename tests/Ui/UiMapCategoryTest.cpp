// A map's category as the maps read it: the type word of its row, with the exceptions of
// unplayed, locked maps of types 4 and 5 and of map 38.
#include <gtest/gtest.h>

#include "ChCli/ChCli.h"
#include "ChCli/ChCliMsg.h"
#include "MsCli/MsCliTestHarness.h"
#include "Ui/Ui.h"

namespace {

using namespace svctest;

class UiMapCategoryTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        StartLocal();
    }
    void TearDown() override {
        In([] { ChCliReset(); });
        SvcFixture::TearDown();
    }
    void Row(u32 map, u32 type, u32 flags, u32 unlockBit) {
        Map(map, type, flags);
        ConstMissionRec r = *ConstMissionGet(map);
        r.values[14] = unlockBit;
        ConstMissionTestSet(map, &r);
    }
    // Progress sets 0-2 for the maps, set 4 for the unlock bits.
    void Progress(std::initializer_list<u32> played, std::initializer_list<u32> unlocked) {
        std::vector<u32> p(32, 0), u(64, 0);
        for (u32 m : played) p[m / 32] |= 1u << (m % 32);
        for (u32 b : unlocked) u[b / 32] |= 1u << (b % 32);
        In([&] { ChCliMsgOnProgressBits(128, p.data(), 128, p.data(), 128, p.data(), 0, nullptr, 256, u.data()); });
    }
};

TEST_F(UiMapCategoryTest, TheTypeWordWithItsExceptions) {
    Row(100, 4, 0x100, 300);   // unplayed, its unlock bit clear: 10
    Row(101, 5, 0x100, 1440);  // bit 1440 never counts: its type
    Row(102, 4, 0, 300);       // without flag 0x100: its type
    Row(103, 5, 0x100, 301);   // unlocked: its type
    Row(104, 7, 0x100, 300);   // other types: their type
    Row(105, 4, 0x100, 300);   // played: its type
    Row(38, 2, 0, 0);
    Progress({105}, {301});
    In([] {
        const u32 want[][2] = {{100, 10}, {101, 5}, {102, 4}, {103, 5}, {104, 7}, {105, 4}, {38, 10}, {877, 0}};
        for (const auto& c : want) EXPECT_EQ(c[1], UiMapCategory(c[0])) << c[0];
    });
    Progress({38}, {});
    In([] { EXPECT_EQ(5u, UiMapCategory(38)) << "its three progress flags set"; });
}

}  // namespace
