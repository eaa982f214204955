// Core actions: the entries an agent offers by what it is to the player, and the orders the
// loopback game server receives when one is performed.
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmCoreAction.h"
#include "Support/TestAssert.h"

using namespace gmtest;

namespace {

class GmCoreActions : public GmAgents {
protected:
    std::vector<u32> List(u32 agent) {
        std::vector<u32> out;
        In([&] {
            Array<u32> a;
            a.Construct();
            a.Add(99);  // emptied first
            GmCoreActionList(agent, &a);
            EXPECT_GE(a.capacity, 31u);
            out.assign(a.data, a.data + a.count);
        });
        return out;
    }
    u32 Default(u32 agent) {
        return OnGame([agent] { return GmCoreActionDefault(agent); });
    }
    void Do(u32 index, u32 agent, u32 forced = 0) {
        In([=] { GmCoreActionDo(index, agent, forced); });
    }
};

const u32 kWren = 0x30000007;

}  // namespace

TEST_F(GmCoreActions, EntriesFollowWhatTheAgentIsToThePlayer) {
    Start(0);  // a town
    Character(40, kNpc, 3);   // hostile
    Character(41, kWren, 1);  // another player on the own side
    Character(42, kNpc, 1);   // an NPC of the own side that talks
    Character(43, kNpc, 6);   // a non-combatant
    Character(44, kNpc, 7);   // no allegiance
    struct Row {
        u32 agent;
        u32 weapon;  // 2: none
        u32 instance;
        std::vector<u32> list;
        u32 first;
    };
    const Row rows[] = {
        {40, 2, 0, {25, 3}, 1},
        {40, 1, 0, {24, 25, 3}, 0},
        {40, 0, 0, {25, 3}, 1},  // equipped, but not out
        {41, 1, 0, {25, 28, 3}, 1},  // a player: approached and invited
        {42, 1, 0, {26, 25, 3}, 2},  // talked to in towns
        {42, 1, 1, {25, 3}, 1},      // nobody talks outside towns
        {43, 1, 1, {26, 25, 3}, 2},
        {44, 1, 1, {25, 3}, 6},
        {kOwn, 1, 1, {3}, 6},
    };
    u32 weapon = 2;
    for (const Row& r : rows) {
        if (r.weapon != weapon) Weapon(weapon = r.weapon);
        In([&] { MsCliGetCtx()->instanceType = r.instance; });
        EXPECT_EQ(r.list, List(r.agent)) << r.agent << " weapon " << r.weapon << " instance " << r.instance;
        EXPECT_EQ(r.first, Default(r.agent)) << r.agent;
    }

    // A dead character can only be walked to (and invited, when a player).
    SetDead(41, 1);
    EXPECT_EQ((std::vector<u32>{25, 28, 3}), List(41));
    EXPECT_EQ(1u, Default(41));
    // While the own character is dead, or the player observes, nothing is offered.
    SetDead(kOwn, 1);
    EXPECT_EQ((std::vector<u32>{3}), List(40));
    EXPECT_EQ((std::vector<u32>{3}), List(42));
    SetDead(kOwn, 0);
    In([] { MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING; });
    EXPECT_EQ(std::vector<u32>{}, List(40));
    In([] { MsCliGetCtx()->instanceFlags &= ~MSCLI_INSTANCE_FLAG_OBSERVING; });
    EXPECT_EQ(std::vector<u32>{}, List(99)) << "no such agent";
}

TEST_F(GmCoreActions, PerformingAnActionSendsItsOrder) {
    Start(1);  // an explorable instance
    Character(40, kNpc, 3);
    Character(41, kWren, 1);
    Weapon(1);
    Orders();
    Watch(0x1000019F, 1);

    // Clicking a hostile character with the weapon out attacks it.
    Do(Default(40), 40);
    auto got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x2Cu, got[0].first);
    EXPECT_EQ(Le32(40), got[0].second.substr(0, 4));
    // Attacking is for instances only: in a town it sends nothing.
    In([] { MsCliGetCtx()->instanceType = 0; });
    Do(0, 40);
    EXPECT_TRUE(Orders().empty());
    In([] { MsCliGetCtx()->instanceType = 1; });

    // Approaching a living character, talking, picking up, using: one order each.
    const struct {
        u32 index, code;
    } orders[] = {{1, 0x39}, {2, 0x3F}, {3, 0x45}, {5, 0x57}};
    for (const auto& o : orders) {
        Do(o.index, 41);
        got = Orders();
        ASSERT_EQ(1u, got.size()) << o.index;
        EXPECT_EQ(o.code, got[0].first) << o.index;
        EXPECT_EQ(Le32(41), got[0].second.substr(0, 4)) << o.index;
    }
    // Inviting posts the invitation notice with the agent.
    Do(4, 41);
    ASSERT_EQ(1u, Seen(0x1000019F).size());
    EXPECT_EQ(41u, Seen(0x1000019F)[0].Word(0));

    // Approaching a dead character walks to where it lies.
    SetDead(41, 1);
    Do(1, 41);
    got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x44u, got[0].first) << "a move to the point";

    // Broken calls are the program's own faults.
    In([] {
        EXPECT_ED_ASSERT(GmCoreActionDo(6, 40, 0), "GmCoreAction", 933);
        EXPECT_ED_ASSERT(GmCoreActionDo(0, 99, 0), "GmCoreAction", 934);
        EXPECT_ED_ASSERT(GmCoreActionDefault(99), "GmCoreAction", 997);
    });
}

TEST_F(GmCoreActions, TheDropDownListsTheSubjectsEntriesAndPerformsTheChosenOne) {
    Start(1);
    Character(40, kNpc, 3);
    Weapon(1);
    Orders();
    HFrame host = 0, list = 0;
    In([&] {
        host = FrCreate(0, 0, 0, FrDefProc, 0, nullptr);
        FrPushProc(host, GmCoreActionProc, 0);
        list = FrGetChild(host, 0);
    });
    ASSERT_NE(0u, list);
    auto opened = [&] {
        std::vector<std::pair<u32, std::u16string>> out;
        In([&] {
            FrNotifyParent(list, 6, nullptr, nullptr);
            const Array<GmCoreActionItem>* items = GmCoreActionListItems(list);
            for (u32 i = 0; i < items->count; i++) out.push_back({items->data[i].id, Str(items->data[i].text)});
        });
        return out;
    };
    auto text = [this](u32 id) {
        std::u16string s;
        In([&] { s = Str(TextFromId(id)); });
        return s;
    };
    In([&] { FrSendMsg(host, 70, (void*)(uintptr_t)40, nullptr); });
    EXPECT_EQ((std::vector<std::pair<u32, std::u16string>>{{24, text(38887)}, {25, text(38890)}, {3, text(38888)}}),
              opened());
    // Choosing the attack sends it.
    In([&] {
        u32 entry = 24;
        FrNotifyParent(list, 7, &entry, nullptr);
    });
    auto got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x2Cu, got[0].first);
    // The extra entry reports the agent.
    In([&] { GmCoreActionPerform(host, 3); });
    got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x28u, got[0].first);
    EXPECT_EQ(10, got[0].second[0]);

    // A name as the subject: no agent, so the list shows its empty text.
    In([&] { FrSendMsg(host, 71, (void*)u"Someone", nullptr); });
    EXPECT_EQ((std::vector<std::pair<u32, std::u16string>>{{31, text(38889)}}), opened());
    In([&] {
        EXPECT_ED_ASSERT(FrSendMsg(host, 70, (void*)(uintptr_t)99, nullptr), "GmCoreAction", 760);
        EXPECT_ED_ASSERT(FrSendMsg(host, 71, (void*)u"A name of twenty chs", nullptr), "GmCoreAction", 791);
        EXPECT_ED_ASSERT(GmCoreActionPerform(host, 24), "GmCoreAction", 385);
        EXPECT_ED_ASSERT(GmCoreActionPerform(host, 31), "GmCoreAction", 382);
        FrDestroy(host);
    });
}
