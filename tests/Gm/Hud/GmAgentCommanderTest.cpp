// The agent commander over a hero of the player: its title by the hero's number, the shown
// agent announced once, behaviour presses sent even when already chosen, and the target
// button's road from the player's enemy target to clearing it, or dropping a held item.
#include <functional>

#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

enum : u32 { HERO = 3, HERO_AGENT = 70, ENEMY = 40, SHOWN = 0x10000182, CLOSING = 0x10000180 };

// The commander's notices carry the agent as their value: {code, agent} in order.
std::vector<std::pair<u32, u32>> g_posted;
std::string g_tip;

class GmAgentCommander : public GmAgents {
protected:
    void Open(u32 instance) {
        Start(instance);
        Character(HERO_AGENT, kNpc, 1);
        Character(ENEMY, kNpc, 3);
        In([this] {
            gmtest::RegisterDisplayWindows();
            // Tips are read as they are shown.
            gmtest::InstallShell(gmtest::InterfaceShell(), [](GmShellCalls& c) {
                c.tipText = [](const FrMsgRecord* r, void* in, void*) -> u32 {
                    if (r->message == FR_MSG_CREATE && in && *(const wchar* const*)in)
                        g_tip = uitest::Describe(*(const wchar* const*)in);
                    return 0;
                };
            });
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
    // The target button's tip as the player would see it when pointing at the button.
    std::string TargetTip() {
        g_tip.clear();
        const HFrame part = Part(8);
        In([&] {
            FrTipSetOwner(FrResolve(part));
            FrTipSetOwner(nullptr);
        });
        return g_tip;
    }
    // The agent holds item 20 (or nothing), as the server's notices leave it.
    void Hold(u32 agent, u32 held) {
        ServerSend(0x162, {20, 0x1000, 2, 0, 0, 0, 0, 0, 0});
        std::u16string name;
        In([&] {
            const CodedString* text = TextFromId(40020);
            name.assign(text, text + StrLenW(text));
        });
        ServerSend(0x164, {20, 0, 1, name.c_str(), 0});
        In([&] {
            ChCliAgentObject* o = ChCliAgentFind(agent);
            ASSERT_NE(nullptr, o);
            o->weaponType = held ? 6 : 0;
            o->equipped[0] = held ? 20 : 0;
            u32 words[2] = {agent, 20};
            FrPostNotice(held ? 0x10000031 : 0x10000032, words, nullptr);
        });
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

TEST_F(GmAgentCommander, TheTargetButtonsTipFollowsItsCell) {
    Open(1);
    Show(HERO_AGENT);
    struct Step {
        const char* what;
        std::function<void()> act;
        u32 cell;
        const char* tip;  // the tip's text id and first parameter's kind
    };
    const Step steps[] = {
        {"nothing chosen", [] {}, 2, "56287{"},
        {"an enemy chosen",
         [] {
             AvSelectSetTarget(ENEMY);
             FrPostNotice(0x10000020, nullptr, nullptr);
         },
         0, "56285{"},
        {"the hero's target set", [] { ChCliMsgOnHeroTarget(HERO_AGENT, ENEMY); }, 1, "56286{"},
    };
    for (const Step& s : steps) {
        In(s.act);
        EXPECT_EQ(s.cell, Cell(8)) << s.what;
        EXPECT_EQ(0u, TargetTip().find(s.tip)) << s.what << ": " << TargetTip();
    }
    Hold(HERO_AGENT, 1);
    EXPECT_EQ(3u, Cell(8)) << "a held item goes before the target";
    EXPECT_EQ(0u, TargetTip().find("57912{")) << TargetTip();
    Hold(HERO_AGENT, 0);
    EXPECT_EQ(1u, Cell(8));
}

TEST_F(GmAgentCommander, InATownOnlyAHeldItemChangesTheTip) {
    Open(0);
    Show(HERO_AGENT);
    In([] {
        AvSelectSetTarget(ENEMY);
        FrPostNotice(0x10000020, nullptr, nullptr);
    });
    EXPECT_EQ(0u, TargetTip().find("56288{")) << TargetTip();
    Hold(HERO_AGENT, 1);
    EXPECT_EQ(2u, Cell(8)) << "the button stays disabled in a town";
    EXPECT_EQ(0u, TargetTip().find("57912{")) << TargetTip();
}

TEST_F(GmAgentCommander, APressWithAHeldItemDropsItInsteadOfTargeting) {
    Open(1);
    // The hero and, as an agent some hero record may name, the player's own character.
    In([] {
        const u32 models[5] = {}, colours[5] = {};
        ChCliMsgOnHeroDataAdd(HERO + 1, 1, 0, 0, 0, 0, 0, 0, 0, models, colours, u"Own");
        ChCliMsgOnHeroActivate(HERO + 1, kOwn, 0, 0);
        GmHeroCmdFindOrAdd(HERO + 1)->ordinal = 1;
        AvSelectSetTarget(ENEMY);
        FrPostNotice(0x10000020, nullptr, nullptr);
    });
    const struct {
        u32 agent, code;
        std::string fields;
    } cases[] = {{HERO_AGENT, 0x19, Le32(HERO_AGENT)}, {kOwn, 0x34, ""}};
    for (const auto& c : cases) {
        Show(c.agent);
        Hold(c.agent, 1);
        Orders();
        Press(8);
        const auto got = Orders();
        ASSERT_EQ(1u, got.size()) << c.agent;
        EXPECT_EQ(c.code, got[0].first) << c.agent;
        EXPECT_EQ(c.fields, got[0].second) << c.agent;
    }
}

// The server deactivates the hero (0x75) while its commander is open and an enemy chosen: the
// target button follows at once, and a press then orders nothing.
TEST_F(GmAgentCommander, TheTargetButtonFollowsTheHerosDeactivation) {
    Open(1);
    Show(HERO_AGENT);
    In([] {
        AvSelectSetTarget(ENEMY);
        FrPostNotice(0x10000020, nullptr, nullptr);
    });
    ASSERT_EQ(0u, Cell(8));
    ServerSend(0x75, {HERO_AGENT});
    EXPECT_EQ(2u, Cell(8)) << "disabled without an active hero";
    EXPECT_EQ("", TargetTip());
    Orders();
    Press(8);
    EXPECT_TRUE(Orders().empty());
}

// A hero the hero commander registry does not list (the party has not named it, or no longer
// does) is titled as any other agent when its level or name changes.
TEST_F(GmAgentCommander, AHeroWithoutACommanderSlotIsTitledWithoutANumber) {
    Open(1);
    Show(HERO_AGENT);
    EXPECT_EQ(0u, Title().find("50497{1:1,")) << Title();
    In([] { GmHeroCmdRemove(HERO); });
    for (u32 notice : {0x10000014u, 0x1000001Eu}) {
        In([&] {
            u32 words[2] = {HERO_AGENT, 21};
            FrPostNotice(notice, words, nullptr);
        });
        EXPECT_EQ(0u, Title().find("44155{")) << std::hex << notice << ": " << Title();
    }
}

}  // namespace
