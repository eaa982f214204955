// The pet commander: button 0 locks the pet onto the player's enemy target and, pressed
// again, releases it to its behaviour; buttons 1 and 2 set a behaviour and clear the target;
// a stored target keeps button 0 selected; a pet that is not known closes the window.
#include "ChCli/ChCliMsg.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Ui/Ui.h"

using namespace gmtest;

namespace {

enum : u32 { PET = 80, ENEMY = 40 };

class GmPetCommander : public GmAgents {
protected:
    void Open() {
        Start(1);
        Character(PET, kNpc, 1);
        Character(ENEMY, kNpc, 3);
        In([this] {
            gmtest::RegisterDisplayWindows();
            ChCliMsgOnPetAdd(PET, kOwn, u"Wolf", 0, 0, 2);
            window_ = FrCreate(0, 0x20, 48, GmPetCommanderProc, PET, nullptr);
        });
        ASSERT_NE(0u, window_);
        Orders();
    }
    void TearDown() override {
        if (ctx_ && window_)
            In([this] {
                if (FrIsValid(window_)) FrDestroy(window_);
            });
        GmAgents::TearDown();
    }
    HFrame Button(u32 i) {
        HFrame f = 0;
        In([&] { f = FrGetChild(window_, i); });
        return f;
    }
    u32 Cell(u32 i) {
        const HFrame b = Button(i);
        u32 cell = 99;
        In([&] { FrSendMsg(b, GM_HUD_QUERY_STATE, nullptr, &cell); });
        return cell;
    }
    // {code, the two fields} of each request sent by a press.
    std::vector<std::pair<u32, std::string>> Press(u32 i) {
        const HFrame b = Button(i);
        In([&] {
            FrMouseMsg m{};
            FrMsgSend(FrResolve(b), FR_MSG_MOUSE_DOWN, &m, nullptr);
        });
        return Orders();
    }
    static std::pair<u32, std::string> Req(u32 code, u32 a, u32 b) { return {code, Le32(a) + Le32(b)}; }
    HFrame window_ = 0;
};

TEST_F(GmPetCommander, ButtonZeroLocksThePetOnTheEnemyAndReleasesIt) {
    Open();
    EXPECT_EQ(5u, Cell(2)) << "the pet's behaviour 2 is selected";
    In([] {
        AvSelectSetTarget(ENEMY);
        FrPostNotice(0x10000020, nullptr, nullptr);
    });
    EXPECT_EQ((std::vector<std::pair<u32, std::string>>{Req(0x18, PET, ENEMY), Req(0x17, PET, 0)}), Press(0));
    // The server locks the pet on the enemy: button 0 shows selected, behaviours are kept.
    In([] {
        ChCliMsgOnHeroTarget(PET, ENEMY);
        ChCliMsgOnHeroBehaviour(PET, 0);
    });
    EXPECT_EQ(1u, Cell(0));
    EXPECT_EQ(4u, Cell(2));
    EXPECT_EQ((std::vector<std::pair<u32, std::string>>{Req(0x18, PET, 0), Req(0x17, PET, 2)}), Press(0))
        << "again on the same target: back to the stored behaviour";
}

TEST_F(GmPetCommander, TheOtherButtonsSetTheirBehaviourAndClearTheTarget) {
    Open();
    EXPECT_EQ((std::vector<std::pair<u32, std::string>>{Req(0x18, PET, 0), Req(0x17, PET, 1)}), Press(1));
    EXPECT_EQ((std::vector<std::pair<u32, std::string>>{Req(0x18, PET, 0), Req(0x17, PET, 2)}), Press(2));
    // The pet is removed: its commander goes.
    In([] { ChCliMsgOnPetRemove(PET); });
    u32 valid = 1;
    In([&] { valid = FrIsValid(window_); });
    EXPECT_EQ(0u, valid);
}

TEST_F(GmPetCommander, AnUnknownPetClosesTheWindow) {
    Start(1);
    u32 valid = 0;
    In([&] {
        HFrame w = FrCreate(0, 0x20, 48, GmPetCommanderProc, 99, nullptr);
        FrTimerMsg t{9, 0};
        FrMsgSend(FrResolve(w), FR_MSG_TIMER, &t, nullptr);
        valid = FrIsValid(w);
    });
    EXPECT_EQ(0u, valid);
}

}  // namespace
