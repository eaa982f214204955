// The agent doll and its preview: which dropped items it takes for a hero and for the player,
// the notice that asks the view to equip, what the figure wears of two-handed weapons and
// hidden slots, and the turn of a sideways drag.
#include <cmath>

#include "ChCli/ChCliMsg.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Item/ItemFixture.h"
#include "GuCli/GuCliInt.h"
#include "ItCli/ItemName.h"

using namespace ittest;

namespace {

constexpr u32 kHero = 70, kHeroInventory = 170, kHeroEquipBag = 6100;

class GmDoll : public ItemFixture {
protected:
    // A hero whose activation names its inventory (another number than its agent); that
    // inventory comes with it unless `bagsLater`.
    void Hero(u32 agent, bool bagsLater = false) {
        CreateAgent(agent, 0x20000010, AG_SLOT_CHARACTER);
        In([=] {
            const u32 zero[5] = {};
            ChCliMsgOnHeroDataAdd(3, 10, 0, 0, 0, 0, 0, 0, 0, zero, zero, u"Hero");
            ChCliMsgOnHeroActivate(3, agent, kHeroInventory, 0);
        });
        if (!bagsLater) HeroBags();
    }
    void HeroBags() {
        ServerSend(0x147, {kHeroInventory, 1});
        ServerSend(0x142, {kHeroInventory, ITCLI_BAG_EQUIPMENT, 0, kHeroEquipBag, 9, 0});
    }
    // What the drop query answers for an item dragged over the doll, and whether the drop
    // posted the equip notice.
    i32 Query(HFrame doll, u32 value, u32 item) {
        i32 accepted = 0;
        In([&] {
            FrDragMsg m{0, 0, value, &item, (uintptr_t)&accepted, 0, 0};
            FrMsgSend(FrResolve(doll), 40, &m, nullptr);
        });
        return accepted;
    }
    void Drop(HFrame doll, u32 item) {
        i32 accepted = 0;
        In([&] {
            FrDragMsg m{0, 0, 5, &item, (uintptr_t)&accepted, 0, 0};
            FrMsgSend(FrResolve(doll), 38, &m, nullptr);
        });
    }
    GmDollLook Look(HFrame preview) {
        GmDollLook l{};
        In([&] { FrSendMsg(preview, GM_ITEM_QUERY_STATE, nullptr, &l); });
        return l;
    }
};

TEST_F(GmDoll, HeroesTakeWeaponsButNotArmour) {
    StartWithInventory();
    Hero(kHero);
    ASSERT_EQ(0u, OnGame([] { return ItemTypeGetSlot(2); })) << "type 2 is a weapon";
    ASSERT_EQ(5u, OnGame([] { return ItemTypeGetSlot(4); })) << "type 4 is armour";
    MakeItem(80, 2, 1);
    MakeItem(81, 4, 1, kBag0, 1);
    Watch(0x1000019C, 2);
    HFrame hero = Make(0, 5, GmAgentDollProc, nullptr);
    HFrame own = Make(0, 6, GmAgentDollProc, nullptr);
    In([&] {
        FrSendMsg(hero, 84, (void*)(uintptr_t)kHero, nullptr);
        FrSendMsg(own, 84, (void*)(uintptr_t)kOwn, nullptr);
    });
    EXPECT_EQ(0, Query(hero, 5, 81)) << "armour is refused for a hero";
    EXPECT_EQ(6, Query(hero, 5, 80));
    EXPECT_EQ(6, Query(own, 5, 81)) << "the player wears armour";
    Drop(hero, 81);
    EXPECT_TRUE(Seen(0x1000019C).empty());
    Drop(hero, 80);
    ASSERT_EQ(1u, Seen(0x1000019C).size());
    const std::vector<u32> posted = Seen(0x1000019C)[0].words;
    EXPECT_EQ(80u, posted.at(0));
    EXPECT_EQ(kHero, posted.at(1));
    // Equipping on the hero asks with the hero's agent.
    Requests({0x37});
    In([] { GmItemEquip(80, kHero); });
    EXPECT_EQ((std::vector<Request>{{0x37, {kHero, 80}}}), Requests({0x36, 0x37}));
    // Storage gold is taken by the player's doll while the character may carry more.
    ServerSend(0x144, {kOwn, 5000});
    EXPECT_EQ(5, Query(own, 4, 0));
    EXPECT_EQ(0, Query(hero, 4, 0));
}

// A hero whose inventory has not come takes nothing dropped on it and wears nothing; when its
// bags come, what is put in its equipment bag dresses the figure, and it takes a weapon.
TEST_F(GmDoll, AHerosFigureWearsItsInventoryOnceItComes) {
    StartWithInventory();
    Hero(kHero, true);
    MakeItem(80, 2, 1);
    MakeItem(83, 2, 1, 0);
    HFrame hero = Make(0, 5, GmAgentDollProc, nullptr);
    HFrame preview = Child(hero, 1);
    In([&] { FrSendMsg(hero, 84, (void*)(uintptr_t)kHero, nullptr); });
    EXPECT_EQ(0, Query(hero, 5, 80)) << "no inventory to equip into";
    EXPECT_EQ(0u, Look(preview).shown[0]);
    HeroBags();
    ServerSend(0x141, {kHeroInventory, 83, kHeroEquipBag, 0});
    EXPECT_EQ(83u, Look(preview).shown[0]) << "the hero's weapon, from its own inventory";
    EXPECT_EQ(6, Query(hero, 5, 80));
    // The player's equipment does not dress the hero.
    ServerSend(0x14E, {kOwn, 80, kEquipBag, 1});
    EXPECT_EQ(0u, Look(preview).shown[1]);
}

TEST_F(GmDoll, TwoHandedWeaponsEmptyTheOffHandAndDragsTurn) {
    StartWithInventory();
    MakeItem(82, 2, 1, kBag0, 0, ITEM_FLAG_TWO_HANDED);
    MakeItem(83, 2, 1, kBag0, 1);
    MakeItem(84, 4, 1, kBag0, 2);
    HFrame preview = Make(0, 7, GmDollProc, nullptr);
    const auto set = [&](u32 item, u32 slot) {
        const u32 rec[3] = {item, slot, 0};
        In([&] { FrSendMsg(preview, 76, (void*)rec, nullptr); });
    };
    set(83, 0);
    set(84, 1);
    EXPECT_EQ(84u, Look(preview).shown[1]);
    set(82, 0);
    EXPECT_EQ(82u, Look(preview).shown[0]);
    EXPECT_EQ(0u, Look(preview).shown[1]) << "a two-handed weapon empties the off-hand";
    set(84, 4);
    const u32 hide[2] = {0, 0x2};
    In([&] { FrSendMsg(preview, 81, (void*)hide, nullptr); });
    EXPECT_EQ(0u, Look(preview).shown[4]) << "visibility bit 1 hides slot 4";

    const float before = Look(preview).yaw;
    In([&] {
        FrMouseMsg down{0, 0, 10, 10, 1, 1, 0};
        FrMsgSend(FrResolve(preview), FR_MSG_MOUSE_DOWN, &down, nullptr);
        FrMouseMsg move{0, 0, 110, 10, 1, 1, 0};
        FrMsgSend(FrResolve(preview), FR_MSG_MOUSE_MOVE, &move, nullptr);
    });
    EXPECT_NEAR(-0.2f, Look(preview).yaw - before, 1e-5f) << "100 units sideways turn the figure by 0.2 rad";
}

TEST_F(GmDoll, ThePlayersFigureHidesWhatItsModeBitsHide) {
    StartWithInventory();
    In([] { ChCliMsgOnModeBits(0xFF, 0xFF); });
    HFrame own = Make(0x4000, 6, GmAgentDollProc, nullptr);
    In([&] { FrSendMsg(own, 84, (void*)(uintptr_t)kOwn, nullptr); });
    HFrame preview = Child(own, 1);
    EXPECT_EQ(0u, Look(preview).visibility);
    In([] { ChCliMsgOnModeBits(0, 0x8); });  // in a town, mode bit 3 clears
    Sync();
    EXPECT_EQ(0x2u, Look(preview).visibility) << "slot 4 hidden";
    In([] { ChCliMsgOnModeBits(0x8, 0x8); });
    Sync();
    EXPECT_EQ(0u, Look(preview).visibility);
    const u32 tabard[7] = {1, 2, 3, 4, 5, 6, 7};
    In([&] { FrSendMsg(own, 89, (void*)tabard, nullptr); });
    EXPECT_EQ(0xCu, Look(preview).visibility) << "a tabard override hides slots 7 and 8";
}

// The player's figure wears the guild's cape once the guild has one, a cape out of range none
// (with a line), and an override before either; hidden by visibility bit 0, it wears none.
TEST_F(GmDoll, ThePlayersFigureWearsTheGuildsCapeOrTheOverride) {
    StartWithInventory();
    In([] { ChCliMsgOnModeBits(0xFF, 0xFF); });  // the character shows its cape
    const auto guild = [&](u32 emblem) {
        In([&] {
            GuCliCtx* c = GuCliGetCtx();
            const u8 guid[16] = {7};
            const u32 cape[7] = {17, 34, 51, 8, 31, emblem, 0};
            GuCliGuildSetFull(c, 3, guid, u"Own Guild", u"OWN", 45, 2, cape, 1, 70, 30, 20, 10, 0);
            c->playerGuildId = 3;
            memcpy(c->playerGuid, guid, 16);
            FrPostNotice(0x100000DD, nullptr, nullptr);
        });
    };
    guild(173);
    HFrame own = Make(0x4000, 6, GmAgentDollProc, nullptr);
    In([&] { FrSendMsg(own, 84, (void*)(uintptr_t)kOwn, nullptr); });
    HFrame preview = Child(own, 1);
    ASSERT_EQ(1u, Look(preview).hasModel);
    EXPECT_EQ(1u, Look(preview).cape) << "the guild's cape";
    TestLogCapture log;
    guild(174);
    EXPECT_EQ(0u, Look(preview).cape) << "emblem 174 is past the emblems";
    EXPECT_TRUE(log.Contains("word 5 = 174"));
    const u32 tabard[7] = {1, 2, 3, 4, 5, 6, 7};
    In([&] { FrSendMsg(own, 89, (void*)tabard, nullptr); });
    EXPECT_EQ(1u, Look(preview).cape) << "the override";
    const u32 hide[2] = {0, 1};
    In([&] { FrSendMsg(preview, 81, (void*)hide, nullptr); });
    EXPECT_EQ(0u, Look(preview).cape) << "visibility bit 0 hides it";
}

// Whom the doll shows: a hero's figure built from the hero's record (framed narrowly for hero
// 16), an agent's override through the preview's own composite (an override part past the
// composite kinds left out with a line, never asserted on), and an agent without a figure
// leaves the preview as it was.
TEST_F(GmDoll, HeroesAndOverridesGetTheirOwnFigures) {
    StartWithInventory();
    const u32 word = 1u << 3;  // the preview's default figure
    const auto hero = [&](u32 id, u32 agent) {
        CreateAgent(agent, 0x20000010, AG_SLOT_CHARACTER);
        In([=] {
            const u32 zero[5] = {};
            ChCliMsgOnHeroDataAdd(id, 10, 0, 0, 0, 0, 0, 0, word, zero, zero, u"Hero");
            ChCliMsgOnHeroActivate(id, agent, 0, 0);
        });
    };
    hero(3, kHero);
    hero(16, kHero + 1);
    HFrame doll = Make(0x4000, 5, GmAgentDollProc, nullptr);
    HFrame preview = Child(doll, 1);
    In([&] { FrSendMsg(doll, 84, (void*)(uintptr_t)kHero, nullptr); });
    GmDollLook look = Look(preview);
    EXPECT_EQ(1u, look.ready) << "the hero's figure, built from its record";
    EXPECT_EQ(0u, look.narrow);
    In([&] { FrSendMsg(doll, 84, (void*)(uintptr_t)(kHero + 1), nullptr); });
    look = Look(preview);
    EXPECT_EQ(1u, look.ready);
    EXPECT_EQ(1u, look.narrow) << "hero 16 is framed narrowly";

    constexpr u32 kMasked = 72, kBare = 73;
    CreateAgent(kMasked, 0x20000010, AG_SLOT_CHARACTER);
    CreateAgent(kBare, 0x20000010, AG_SLOT_CHARACTER);
    In([&] {
        ChCliMsgOnAgentUpdate(0, kMasked, 0, word);
        ChCliMsgOnAgentUpdate(14, kMasked, 0, 5000);  // past the composite kinds
        ChCliMsgOnAgentUpdate(15, kMasked, 0, 0xFF00FF00);
    });
    TestLogCapture log;
    In([&] { FrSendMsg(doll, 84, (void*)(uintptr_t)kMasked, nullptr); });
    look = Look(preview);
    EXPECT_EQ(0u, look.ready) << "the override dresses the preview's own composite";
    EXPECT_EQ(word, look.appearance);
    EXPECT_EQ(1u, look.hasModel);
    EXPECT_TRUE(log.Contains("kind 5000 left out"));
    In([&] { FrSendMsg(doll, 84, (void*)(uintptr_t)kBare, nullptr); });
    look = Look(preview);
    EXPECT_EQ(word, look.appearance) << "an agent without a figure leaves the preview as it was";
}

u32 PanelProc(const FrMsgRecord* record, void* in, void* out) { return FrDefProc(record, in, out); }

// A pet's figure is built from its own record, the model file it names; a record naming an id
// past the archive's is left to the pet's avatar (here none: the preview stays) with a line.
// With style 0x2000 the doll lays the shell's panel background as child 0, drawn behind the
// preview (which it would hide) and deaf to the mouse; without it there is none.
TEST_F(GmDoll, PetsShowTheirRecordsFigureAndTheDollItsPanel) {
    StartWithInventory();
    In([] { gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.panel = PanelProc; }); });
    constexpr u32 kPet = 74, kStray = 75, kPetFile = 0x7401;
    In([] {
        ChCliMsgOnPetAdd(kPet, 1, u"Wolf", kPetFile, 0, 0);
        ChCliMsgOnPetAdd(kStray, 1, u"Stray", 0x80000001, 0, 0);
    });
    HFrame doll = Make(0x2000, 5, GmAgentDollProc, nullptr);
    HFrame preview = Child(doll, 1);
    In([&] { FrSendMsg(doll, 84, (void*)(uintptr_t)kPet, nullptr); });
    GmDollLook look = Look(preview);
    EXPECT_EQ(1u, look.ready);
    EXPECT_EQ(kPetFile, look.readyFile) << "the pet's own model file";
    TestLogCapture log;
    In([&] { FrSendMsg(doll, 84, (void*)(uintptr_t)kStray, nullptr); });
    EXPECT_EQ(kPetFile, Look(preview).readyFile) << "no figure for the stray: the preview stays";
    EXPECT_TRUE(log.Contains("pet 75 names the files 0x80000001"));

    HFrame panel = Child(doll, 0);
    ASSERT_TRUE(panel);
    In([&] {
        const FrameRecord* r = FrResolve(panel);
        EXPECT_EQ(0x80u, r->style & 0x80);
        EXPECT_LT(r->rel.z, FrResolve(preview)->rel.z);
        EXPECT_EQ(0u, r->mouse.options);
        EXPECT_EQ(&PanelProc, r->entries.front().proc);
    });
    HFrame plain = Make(0, 6, GmAgentDollProc, nullptr);
    EXPECT_FALSE(Child(plain, 0)) << "no panel without style 0x2000";
}

}  // namespace
