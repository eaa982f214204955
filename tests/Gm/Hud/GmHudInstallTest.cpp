// What the display's installation gives the game view's overlays: the party marker over
// another player who leads a group alone shows the member control the display installs, the
// agent name label with that player's professions and level.
#include <gtest/gtest.h>

#include <string>

#include "Gm/At/AtFixture.h"
#include "Gm/Hud/GmHud.h"

namespace gmhudinstalltest {
namespace {

using namespace attest;

const u32 kLeaderAgent = 41, kLeaderPlayer = 7;  // the fixture's second player, "Wren"

class HudInstall : public AtView {
protected:
    void TearDown() override {
        In([] {
            AtSetPartyMemberProc(nullptr);
            GmViewSetChildProc(113, nullptr);
        });
        AtView::TearDown();
    }
    // The text a label's text child shows (its source, coded).
    std::u16string Shown(HFrame text) {
        return OnGame([&] {
            Array<wchar> shown;
            shown.Construct();
            CtlTextMlGetSourceText(text, &shown);
            std::u16string out = shown.count ? std::u16string((const char16_t*)shown.data) : std::u16string();
            shown.FreeStorage();
            return out;
        });
    }
};

}  // namespace

TEST_F(HudInstall, ALoneLeadersMarkerShowsTheNameLabelTheDisplayInstalls) {
    GmHudInstall();
    Start(0);
    Character(kLeaderAgent, 0x30000000 | kLeaderPlayer, 1);
    ServerSend(0xA7, {kLeaderAgent, 1, 2});
    ServerSend(0xA0, {36, kLeaderAgent, 20});
    OpenView();
    // The player becomes the leader of a group of his own: the view marks him.
    ServerSend(0xB2, {kLeaderPlayer, kLeaderPlayer});
    Sync();
    HFrame marker = Child(0x4000000 + kLeaderAgent);
    ASSERT_NE(0u, marker);
    HFrame member = OnGame([&] { return FrGetChild(marker, 5); });
    ASSERT_NE(0u, member) << "the marker of a player alone shows the member control";
    EXPECT_TRUE(OnGame([&] { return FrHasProc(member, GmAgentNameLabelProc) != 0; }));
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(marker, 6); })) << "no party icon for one";
    // The label of the roster's member: the professions and level, no name of its own (the
    // name plate names the player).
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(member, 0); }));
    HFrame professions = OnGame([&] { return FrGetChild(member, 1); });
    ASSERT_NE(0u, professions);
    const std::u16string expected = OnGame([] { return std::u16string(GmAgentProfessionText(kLeaderAgent, 1)); });
    EXPECT_EQ(OnGame([] {
                  return std::u16string(TextFormat(826, 10u, TextFromId(2050), 11u, TextFromId(2051), 1u, 20u, 0u));
              }),
              expected);
    EXPECT_EQ(expected, Shown(professions));
}

}  // namespace gmhudinstalltest
