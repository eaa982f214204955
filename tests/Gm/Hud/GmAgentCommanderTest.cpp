// The agent commander over a hero of the player: its title by the hero's number, the shown
// agent announced once, behaviour presses sent even when already chosen, and the target
// button's road from the player's enemy target to clearing it, or dropping a held item.
#include "ChCli/ChCliMsg.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/Hud/GmHud.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

enum : u32 { HERO = 3, HERO_AGENT = 70, ENEMY = 40, SHOWN = 0x10000182, CLOSING = 0x10000180 };

// The commander's notices carry the agent as their value: {code, agent} in order.
std::vector<std::pair<u32, u32>> g_posted;

class GmAgentCommander : public GmAgents {
protected:
    void Open(u32 instance) {
        Start(instance);
        Character(HERO_AGENT, kNpc, 1);
        Character(ENEMY, kNpc, 3);
        In([this] {
            UiRegisterGameWindows();
            const u32 models[5] = {}, colours[5] = {};
            ChCliMsgOnHeroDataAdd(HERO, 1, 0, 0, 0, 0, 0, 0, 0, models, colours, u"Hero");
            ChCliMsgOnHeroActivate(HERO, HERO_AGENT, 0, 0);
            GmHeroCmdFindOrAdd(HERO)->ordinal = 0;
            window_ = FrCreate(0, 0x20, 18, GmAgentCommanderProc, 0, nullptr);
        });
        ASSERT_NE(0u, window_);
        Orders();
        g_posted.clear();
        Watch(SHOWN);
        Watch(CLOSING);
        g_noticeHook = [](u32 code, void* in) {
            if (code == SHOWN || code == CLOSING) g_posted.push_back({code, (u32)(uintptr_t)in});
        };
    }
    void TearDown() override {
        g_noticeHook = nullptr;
        if (ctx_ && window_) In([this] { FrDestroy(window_); });
        GmAgents::TearDown();
    }
    HFrame Part(u32 id) {
        HFrame f = 0;
        In([&] { f = FrGetChild(window_, id); });
        return f;
    }
    u32 Cell(u32 id) {
        u32 cell = 99;
        const HFrame part = Part(id);
        In([&] { FrSendMsg(part, GM_HUD_QUERY_STATE, nullptr, &cell); });
        return cell;
    }
    void Press(u32 id) {
        const HFrame part = Part(id);
        In([&] {
            FrMouseMsg m{};
            FrMsgSend(FrResolve(part), FR_MSG_MOUSE_DOWN, &m, nullptr);
        });
    }
    void Show(u32 agent) {
        In([&] { FrSendMsg(window_, 70, (void*)(uintptr_t)agent, nullptr); });
    }
    std::string Title() {
        std::string t;
        In([&] {
            const wchar* w = nullptr;
            FrSendMsg(window_, GM_HUD_QUERY_STATE, nullptr, &w);
            t = w && w[0] ? uitest::Describe(w) : "";
        });
        return t;
    }
    HFrame window_ = 0;
};

TEST_F(GmAgentCommander, TheTitleNumbersTheHeroAndTheSameAgentAgainPostsNothing) {
    Open(1);
    EXPECT_EQ("", Title()) << "no agent, no title";
    EXPECT_EQ(2u, Cell(8)) << "no agent, the target button is disabled";
    Show(HERO_AGENT);
    Show(HERO_AGENT);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{SHOWN, HERO_AGENT}}), g_posted);
    EXPECT_EQ(0u, Title().find("50497{1:1,")) << Title();
    // The hero's number changes: the commander retitles.
    In([] { GmHeroCmdFind(HERO)->ordinal = 2; });
    In([] { FrPostNotice(0x10000183, (void*)(uintptr_t)HERO_AGENT, nullptr); });
    EXPECT_EQ(0u, Title().find("50497{1:3,")) << Title();
    // Any other agent is titled without a number.
    Show(ENEMY);
    EXPECT_EQ(0u, Title().find("44155{")) << Title();
    g_posted.clear();
    In([this] {
        u32 refuse = 0;
        FrMsgSend(FrResolve(window_), FR_MSG_CLOSE_QUERY, nullptr, &refuse);
    });
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{CLOSING, ENEMY}}), g_posted);
}

TEST_F(GmAgentCommander, ABehaviourPressIsSentEvenWhenItIsChosen) {
    Open(1);
    Show(HERO_AGENT);
    EXPECT_EQ(1u, Cell(0)) << "behaviour 0 is the hero's";
    EXPECT_EQ(2u, Cell(1));
    Press(0);
    Press(2);
    const auto got = Orders();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(0x17u, got[0].first);
    EXPECT_EQ(Le32(HERO_AGENT) + Le32(0), got[0].second);
    EXPECT_EQ(Le32(HERO_AGENT) + Le32(2), got[1].second);
    EXPECT_EQ(1u, Cell(0)) << "nothing changes before the server answers";
}

TEST_F(GmAgentCommander, TheTargetButtonLocksTheHeroOnTheEnemyThenClearsIt) {
    Open(1);
    Show(HERO_AGENT);
    EXPECT_EQ(2u, Cell(8)) << "nothing to target yet";
    In([] {
        AvSelectSetTarget(ENEMY);
        FrPostNotice(0x10000020, nullptr, nullptr);
    });
    ASSERT_EQ(0u, Cell(8));
    Press(8);
    auto got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x18u, got[0].first);
    EXPECT_EQ(Le32(HERO_AGENT) + Le32(ENEMY), got[0].second);
    In([] { ChCliMsgOnHeroTarget(HERO_AGENT, ENEMY); });
    EXPECT_EQ(1u, Cell(8));
    Press(8);
    got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(Le32(HERO_AGENT) + Le32(0), got[0].second);
}

TEST_F(GmAgentCommander, InATownTheTargetButtonIsDisabled) {
    Open(0);
    Show(HERO_AGENT);
    In([] {
        AvSelectSetTarget(ENEMY);
        FrPostNotice(0x10000020, nullptr, nullptr);
    });
    EXPECT_EQ(2u, Cell(8));
    u32 style = 0;
    In([&] { style = FrTestStyle(Part(5), 0x2000) ? 1 : 0; });
    EXPECT_EQ(1u, style) << "the skill bar may be edited in a town";
}

}  // namespace
