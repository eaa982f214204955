// Character avatars: the bar arithmetic, the record kept per character whether or not its
// avatar exists, creation and removal with their notices, weapons and stances, the costume
// overlays, and effects that change the record at once and the avatar when they are shown.
#include <math.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Av/AvCharAnim.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/AvLogTexts.h"
#include "Av/CpsPlayerFixture.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Text/Text.h"
#include "Text/TextFileWriter.h"

namespace {

struct Notice {
    u32 code;
    std::vector<u32> words;
};
std::vector<Notice> g_notices;
const std::map<u32, u32> kNoticeWords = {{0x10000007, 1}, {0x10000008, 1}, {0x10000009, 3},
                                         {0x1000000A, 2}, {0x10000014, 2}, {0x1000001D, 3}, {0x100000F3, 2},
                                         {0x10000024, 2}, {0x10000026, 2}, {0x10000027, 4}, {0x10000072, 3},
                                         {0x1000000B, 2}, {0x1000001F, 2}, {0x1000008B, 1}, {0x1000001B, 1}};

u32 Listen(const FrMsgRecord* r, void* in, void*) {
    if (r->message == 0x1000000D && in) {
        // A floating text: {agent, kind, text, colour, style, fast}, the text left out.
        const uintptr_t* w = (const uintptr_t*)in;
        g_notices.push_back({r->message, {(u32)w[0], (u32)w[1], (u32)w[3], (u32)w[4], (u32)w[5]}});
        return 0;
    }
    if (r->message == 0x1000000F && in) {
        // A floating number: ten pointer-wide words, the caption's address as whether there is one.
        const uintptr_t* w = (const uintptr_t*)in;
        std::vector<u32> words(w, w + 10);
        words[2] = w[2] != 0;
        g_notices.push_back({r->message, words});
        return 0;
    }
    auto it = kNoticeWords.find(r->message);
    if (it != kNoticeWords.end() && in) {
        const u32* w = (const u32*)in;
        g_notices.push_back({r->message, std::vector<u32>(w, w + it->second)});
    }
    return 0;
}

std::vector<std::vector<u32>> Heard(u32 code) {
    std::vector<std::vector<u32>> out;
    for (const Notice& n : g_notices)
        if (n.code == code) out.push_back(n.words);
    g_notices.clear();
    return out;
}

// What the character client would answer.
std::map<u32, std::vector<u32>> g_types;  // type code -> eight words
std::map<u32, u32> g_itemTypes;           // item -> type byte
std::map<u32, u32> g_allegiance;
u32 g_instance = 0;
u32 g_ownPlayer = 0;
u32 g_ownAgent = 0;  // the agent of the player's own character
u32 g_observing = 0;
std::set<u32> g_remembered;  // the characters the party client holds in the player's party

u32 TypeWords(u32 code, u32 out[8]) {
    auto it = g_types.find(code);
    if (it == g_types.end()) return 0;
    for (u32 i = 0; i < 8; i++) out[i] = it->second[i];
    return 1;
}

u32 ItemType(u32 item, u32* type) {
    auto it = g_itemTypes.find(item);
    if (it == g_itemTypes.end()) return 0;
    *type = it->second;
    return 1;
}
u32 Allegiance(u32 agent) { return g_allegiance.count(agent) ? g_allegiance[agent] : 7; }
u32 Instance() { return g_instance; }
u32 OwnPlayer() { return g_ownPlayer; }
u32 OwnAgent() { return g_ownAgent; }
u32 Observing() { return g_observing; }
u32 HasModifier(u32 item) { return item == 606 ? 1 : 0; }
u32 ModifierValue(u32) { return 4; }

u32 W(float f) { return AvCharFloatBits(f); }

class AvChars : public agtest::Fixture, public CpsPlayerWorld {
protected:
    HFrame listener = 0;

    void SetUp() override {
        agtest::Fixture::SetUp();
        // The models the avatars build read the engine clock of this thread's context.
        TimeEngineSet(1000, TimeSeconds2001ToFileTime(0));
        // Every part of the map counts as seen, as the map's visibility pass would report it.
        MapVisMarkAllVisible();
        SetUpWorld();
        FrRootCreate();
        listener = FrCreate(FrGetRoot()->handle, 0, 0, Listen, 0, nullptr);
        for (const auto& kv : kNoticeWords) FrRegisterNotice(listener, kv.first);
        FrRegisterNotice(listener, 0x1000000D);
        FrRegisterNotice(listener, 0x1000000F);
        g_notices.clear();
        g_types.clear();
        g_itemTypes.clear();
        g_allegiance.clear();
        g_instance = 0;
        g_ownPlayer = 0;
        g_ownAgent = 0;
        g_observing = 0;
        AvServices s = {};
        s.getInstanceType = Instance;
        s.agentGetAllegiance = Allegiance;
        s.getOwnPlayerAgent = OwnAgent;
        s.isObserving = Observing;
        AvSetServices(&s);
        AvCharServices c = {};
        c.getCharTypeWords = TypeWords;
        c.getItemType = ItemType;
        c.getOwnPlayerNumber = OwnPlayer;
        c.itemHasModifier = HasModifier;
        c.itemGetModifierValue = ModifierValue;
        c.agentGetName = CharName;
        AvCharSetServices(&c);
        AvApiInit();
    }
    void TearDown() override {
        AvApiShutdown();
        AvSetServices(nullptr);
        AvCharSetServices(nullptr);
        TearDownWorld();
        AfterWorld();
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrReleasePendingHandles();
        FrTableReset();
        g_notices.clear();
        agtest::Fixture::TearDown();
    }
    virtual void AfterWorld() {}
    void Agent(u32 id, u32 type) {
        agtest::Create c;
        c.id = id;
        c.type = type;
        c.x = 1000;
        c.y = 1000;
        SendCreate(c);
    }
};

}  // namespace

TEST(AvCharBarMath, GainsLossesAndNewMaximums) {
    struct Case {
        const char* what;
        float current, cap;
        u32 oldMax, newMax;
        float delta;
        float wantCurrent, wantApplied;
    };
    const Case cases[] = {
        {"a larger maximum adds the difference", 0.5f, 1.0f, 100, 150, 0, 100.0f / 150.0f, 0},
        {"a smaller maximum takes it away", 0.5f, 1.0f, 100, 50, 0, 0, 0},
        {"a loss stops at zero", 0.2f, 1.0f, 0, 0, -0.3f, 0, -0.2f},
        {"a loss starts from the cap", 0.8f, 0.5f, 0, 0, -0.1f, 0.4f, -0.1f},
        {"a gain stops at one", 0.9f, 1.0f, 0, 0, 0.5f, 1.0f, 0.1f},
        {"a shrinking maximum never leaves a negative fraction", 0.2f, 1.0f, 100, 50, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AvCharBar b;
        b.current = c.current;
        b.cap = c.cap;
        if (c.oldMax) {
            b.max = c.oldMax;
            AvCharBarSetMax(&b, c.newMax);
            EXPECT_EQ(c.newMax, b.max) << c.what;
        }
        float applied = c.delta != 0 ? AvCharBarApplyDelta(&b, c.delta) : 0;
        EXPECT_NEAR(c.wantCurrent, b.current, 1e-5f) << c.what;
        EXPECT_NEAR(c.wantApplied, applied, 1e-5f) << c.what;
    }
    // The rate scales with the maximum; a maximum of 0 resets the bar.
    AvCharBar b;
    b.max = 100;
    b.currentRate = 0.3f;
    AvCharBarSetMax(&b, 200);
    EXPECT_NEAR(0.15f, b.currentRate, 1e-6f);
    AvCharBarSetMax(&b, 0);
    EXPECT_EQ(0u, b.max);
    EXPECT_EQ(1.0f, b.current);
    EXPECT_EQ(0.0f, b.currentRate);
    // Advancing: a non-negative value stops at 0, a negative one may stay where it is.
    b.current = 0.1f;
    b.currentRate = -1.0f;
    AvCharBarAdvance(&b, 1.0f);
    EXPECT_EQ(0.0f, b.current);
    b.current = -0.5f;
    AvCharBarAdvance(&b, 1.0f);
    EXPECT_EQ(-0.5f, b.current);
}

TEST_F(AvChars, RecordsAnswerWithoutAnAvatarAndLevelsReachTheAvatarAtCreation) {
    EXPECT_EQ(255u, AvGetLevel(40));
    EXPECT_EQ(0u, AvGetStatusFlags(40));
    EXPECT_EQ(7u, AvGetAllegiance(40));
    EXPECT_EQ(0u, AvHasCharacter(40));
    AvCharBarInfo bar;
    AvGetCharBar(40, 1, &bar);
    EXPECT_EQ(1.0f, bar.fraction);
    u32 p = 9, s = 9;
    AvGetProfessions(40, &p, &s);
    EXPECT_EQ(0u, p);
    EXPECT_EQ(0u, s);

    // Reported before the avatar exists: kept, told, and shown by the avatar when it comes.
    AvSetCharLevel(40, 12);
    EXPECT_EQ((std::vector<std::vector<u32>>{{40, 12}}), Heard(0x10000014));
    AvSetCharProfessions(40, 3, 4);
    EXPECT_EQ((std::vector<std::vector<u32>>{{40, 3, 4}}), Heard(0x1000001D));
    EXPECT_EQ(1u, AvHasCharacter(40));
    g_types[0x20000005] = {0, 0, 0, 0, 0, 0, 0, 20};
    g_allegiance[40] = 3;
    Agent(40, 0x20000005);
    AvCreateNpc(40, 0x20000005);
    EXPECT_EQ((std::vector<std::vector<u32>>{{40}}), Heard(0x10000007));
    AvChar* av = AvGetCharacter(40);
    ASSERT_NE(nullptr, av);
    EXPECT_EQ((u32)AV_KIND_CHARACTER, AvGetKind(40));
    EXPECT_EQ(0x20000005u, av->typeCode);
    EXPECT_EQ(3u, AvGetAllegiance(40));
    EXPECT_EQ(0u, AvGetPlayerNumber(40));
    EXPECT_EQ(12u, AvGetLevel(40));
    AvGetProfessions(40, &p, &s);
    EXPECT_EQ(3u, p);
    EXPECT_EQ(4u, s);

    // An unknown level takes the type record's.
    Agent(41, 0x20000005);
    AvCreateNpc(41, 0x20000005);
    EXPECT_EQ(20u, AvGetLevel(41));

    // An agent announced again gets a new avatar in place of the old one.
    // (The new one may take the old one's freed memory, so it is told apart by its record.)
    TestLogCapture log;
    AvCreatePlayer(41, 0x30000009, 9);
    EXPECT_TRUE(log.Has(2, "Agentview type 219 replaced by character"));
    ASSERT_NE(nullptr, AvGetCharacter(41));
    EXPECT_EQ(0x30000009u, AvGetCharacter(41)->typeCode);
    EXPECT_EQ(9u, AvGetPlayerNumber(41));
}

TEST_F(AvChars, RemovalResetsTheRecordOfCharactersOutsideTheParty) {
    g_types[0x20000001] = {0, 0, 0, 0, 0, 0, 0, 5};
    g_types[0x20000002] = {0, 0, 0, 0, 0x10, 0, 0, 5};  // a henchman
    g_types[0x30000007] = {0, 0, 0, Appearance(1, 0, 0, 0), 0, 1, 0, 5};
    Agent(50, 0x20000001);
    Agent(51, 0x20000002);
    Agent(52, 0x30000007);
    AvCreateNpc(50, 0x20000001);
    AvCreateNpc(51, 0x20000002);
    AvCreatePlayer(52, 0x30000007, 7);
    EXPECT_EQ(7u, AvGetPlayerNumber(52));
    // A player's figure is the composite of its appearance word; a non-player's a model.
    ASSERT_NE(nullptr, AvGetCharacter(52));
    EXPECT_NE(nullptr, AvGetCharacter(52)->baseComposite);
    EXPECT_NE(nullptr, AvGetCharacter(52)->model);
    CpsCompositeDesc desc;
    ASSERT_EQ(1u, CpsGetCompositeData(AvGetCharacter(52)->baseComposite, &desc));
    EXPECT_EQ(Appearance(1, 0, 0, 0), desc.appearance);
    EXPECT_NE(nullptr, AvGetCharacter(50)->model);
    EXPECT_EQ(1u, AvIsCharPlayer(52));
    for (u32 a : {50u, 51u, 52u}) AvSetCharLevel(a, 9);
    g_notices.clear();
    for (u32 a : {50u, 51u, 52u, 53u}) AvDestroyCharacter(a);
    EXPECT_EQ((std::vector<std::vector<u32>>{{50}, {51}, {52}, {53}}), Heard(0x10000008));
    EXPECT_EQ(0u, AvGetKind(50));
    EXPECT_EQ(255u, AvGetLevel(50));
    EXPECT_EQ(9u, AvGetLevel(51));  // party members keep their record
    EXPECT_EQ(9u, AvGetLevel(52));
}

// The server names the appearance; when the loaded content completes no figure for any race,
// sex or profession (here: composite data that lists no parts), the player's avatar is made without one
// and the game goes on. The parts of a figure override land nowhere, not on the default
// composite, and a morph can still be put on and taken off.
u32 Override(u32 agent) { return agent == 71 ? CpsPlayerWorld::Appearance(1, 0, 0, 0) : 0; }
u32 OverridePart(u32, u32 part) { return part == 0 ? (u32)kItemTorso : 0u; }

TEST_F(AvChars, APlayerWithoutCompleteCompositeAssetsGetsNoFigureAndTheGameGoesOn) {
    g_types[0x30000007] = {0, 0, 0, Appearance(1, 0, 0, 0), 0, 1, 0, 5};
    g_types[0x20000001] = {0, 0, 0, 0, 0, 0, 0, 5};
    HModel model = nullptr;
    HComposite standing = CpsCreatePlayer(0, 0, Appearance(1, 0, 0, 0), kOrigin, &model, nullptr);
    ASSERT_NE(nullptr, standing);
    CpsSetDefaultComposite(standing);
    AvCharServices c = {};
    c.getCharTypeWords = TypeWords;
    c.agentGetModelOverride = Override;
    c.agentGetModelPart = OverridePart;
    AvCharSetServices(&c);
    CpsDataClear();

    TestLogCapture log;
    Agent(70, 0x30000007);
    Agent(71, 0x30000007);
    AvCreatePlayer(70, 0x30000007, 7);
    AvCreatePlayer(71, 0x30000007, 8);
    EXPECT_EQ(2u, log.Count("Composite: no complete composite assets for appearance"));
    for (u32 agent : {70u, 71u}) {
        ASSERT_NE(nullptr, AvGetCharacter(agent)) << agent;
        EXPECT_EQ(nullptr, AvGetCharacter(agent)->baseComposite) << agent;
        EXPECT_EQ(nullptr, AvGetCharacter(agent)->model) << agent;
        EXPECT_EQ(7u + (agent - 70), AvGetPlayerNumber(agent));
    }
    CpsCompositeDesc desc;
    ASSERT_EQ(1u, CpsGetCompositeData(nullptr, &desc));
    EXPECT_EQ(0u, desc.count) << "the override's parts went onto the default composite";

    AvSetCharMorph(70, 0x20000001);
    EXPECT_NE(nullptr, AvGetCharacter(70)->model);
    AvClearCharMorph(70);
    EXPECT_EQ(nullptr, AvGetCharacter(70)->model);
    for (u32 agent : {70u, 71u}) AvDestroyCharacter(agent);
    CpsSetDefaultComposite(nullptr);
    HandleClose(model);
    HandleClose(standing);
}

TEST_F(AvChars, WeaponsSetStanceAndSoundClass) {
    Agent(60, 0x20000001);
    AvCreateNpc(60, 0x20000001);
    AvChar* av = AvGetCharacter(60);
    ASSERT_NE(nullptr, av);
    struct Case {
        u32 mainType, offType;
        u32 mainItem;
        u32 stance, sound;
    };
    const Case cases[] = {
        {2, 46, 600, 2, 2},  {5, 46, 600, 4, 1},  {6, 46, 600, 6, 0},  {6, 46, 606, 3, 0},
        {15, 46, 600, 3, 3}, {22, 46, 600, 7, 12}, {26, 46, 600, 8, 12}, {27, 46, 600, 2, 7},
        {28, 46, 600, 5, 0}, {42, 46, 600, 5, 0}, {32, 46, 600, 9, 4},  {35, 46, 600, 10, 5},
        {36, 46, 600, 11, 6}, {9, 46, 600, 0, 0}, {2, 24, 600, 1, 2},   {36, 24, 600, 11, 6},
        {22, 24, 600, 7, 12},
    };
    for (const Case& c : cases) {
        g_itemTypes[c.mainItem] = c.mainType;
        g_itemTypes[700] = c.offType;
        AvCharSetWeapons(av, c.mainItem, 700);
        EXPECT_EQ(c.stance, av->stance) << c.mainType << "/" << c.offType;
        EXPECT_EQ(c.sound, av->weaponSoundClass) << c.mainType << "/" << c.offType;
        EXPECT_EQ(c.mainType, av->mainType);
    }
    AvCharSetWeapons(av, 0, 0);
    EXPECT_EQ(0u, av->stance);
    EXPECT_EQ(46u, av->mainType);
    EXPECT_EQ(46u, av->offType);

    // A standing character plays its stand action again in the new stance; one doing something
    // else keeps its action.
    struct Replay {
        u32 action;
        bool replayed;
    } replays[] = {{2, true}, {3, true}, {11, false}};
    u32 item = 601;
    for (const Replay& r : replays) {
        g_itemTypes[item] = r.action == 11 ? 5u : 2u;
        AvCharSetWeapons(av, 0, 0);
        av->currentAction = r.action;
        av->charFlags &= ~AV_CHAR_SEQ_NEW;
        AvCharSetWeapons(av, item++, 0);
        EXPECT_NE(0u, av->stance);
        EXPECT_EQ(r.replayed, (av->charFlags & AV_CHAR_SEQ_NEW) != 0) << r.action;
        if (r.replayed) EXPECT_EQ(AvCharChooseStandOrMove(av), av->currentAction) << r.action;
        else EXPECT_EQ(r.action, av->currentAction);
    }
    AvCharSetWeapons(av, 0, 0);

    // An item the item client never reported is refused, logged with the character's name.
    LoadLogTexts();
    TestLogCapture log;
    AvCharEquip(av, 0, 999);
    EXPECT_TRUE(LoggedAfterTicks(log, "Ayla: (AgentId=60) equipped unreported item #999"));
    EXPECT_EQ(0u, av->mainItem);
}

TEST_F(AvChars, CostumesReplaceWeaponsByOverlays) {
    Agent(61, 0x20000001);
    AvCreateNpc(61, 0x20000001);
    AvChar* av = AvGetCharacter(61);
    ASSERT_NE(nullptr, av);
    g_itemTypes[600] = 5;  // a bow
    g_itemTypes[601] = 24;
    AvCharSetWeapons(av, 600, 601);
    ASSERT_EQ(1u, av->stance);
    auto kinds = [av] {
        std::vector<std::pair<u32, u32>> out;
        for (auto* l : av->links) out.push_back({l->kind, l->fileId});
        return out;
    };
    struct Case {
        u32 status;
        std::vector<std::pair<u32, u32>> links;
        u32 stance;
    };
    const Case cases[] = {
        {1u << 16, {{9, 369360}}, 11},
        {2u << 16, {{9, 369359}, {10, 369356}}, 1},
        {4u << 16, {{9, 14392}, {8, 158394}}, 9},
        {(4u << 16) | (1u << 24), {{9, 14392}, {8, 175885}}, 9},
        {5u << 16, {{9, 14392}}, 2},
        // Kind 3 only for swords and axes: the overlays go and the stance stays.
        {3u << 16, {}, 2},
    };
    for (const Case& c : cases) {
        av->shown.status = c.status;
        AvCharApplyCostume(av);
        EXPECT_EQ(c.links, kinds()) << std::hex << c.status;
        EXPECT_EQ(c.stance, av->stance) << std::hex << c.status;
    }
    // Without a costume the weapons return and the weapon overlay takes the bow.
    av->shown.status = AV_CHAR_STATUS_WEAPON_OVERLAY;
    AvCharApplyCostume(av);
    EXPECT_TRUE(kinds().empty());
    EXPECT_EQ(1u, av->stance);
    AvCharApplyWeaponOverlay(av);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{8, 153624}}), kinds());
}

TEST_F(AvChars, EffectsChangeTheRecordAtOnceAndTheAvatarWhenShown) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* victim = AvGetCharacter(71);
    ASSERT_NE(nullptr, victim);
    AvSetCharBarMax(71, 1, 200);
    AvApiUpdate(0.01f);

    // Damage with no action before it is shown at the next frame.
    AvCharArgs damage;
    damage.a = 70;
    damage.b = W(-0.25f);
    AvCharQueueEffect(71, 2, damage);
    AvCharBarInfo bar;
    AvCharDataGetBar(71, 1, &bar);
    EXPECT_NEAR(0.75f, bar.fraction, 1e-6f);
    AvGetCharBar(71, 1, &bar);
    EXPECT_NEAR(1.0f, bar.fraction, 1e-6f);
    EXPECT_EQ(200u, bar.max);
    AvApiUpdate(0.01f);
    AvGetCharBar(71, 1, &bar);
    EXPECT_NEAR(0.75f, bar.fraction, 1e-6f);

    // Damage after an attack's follow-up is bound to that action and shown once it is
    // released at the blow (the next frame when no attack sequence times it); an action that
    // closes the context leaves later damage unbound.
    AvCharQueueAction(70, 0, AvCharArgs());
    AvCharQueueEffect(71, 2, damage);
    ASSERT_EQ(1u, victim->effects.size());
    ASSERT_NE(nullptr, victim->effects.front()->owner);
    EXPECT_EQ(0u, victim->effects.front()->owner->type);
    AvCharQueueAction(70, 3, AvCharArgs());
    AvCharQueueEffect(71, 2, damage);
    ASSERT_EQ(2u, victim->effects.size());
    EXPECT_EQ(nullptr, victim->effects.back()->owner);
    AvApiUpdate(0.01f);
    EXPECT_EQ(2u, victim->effects.size());  // the unbound damage waits behind the bound one
    AvGetCharBar(71, 1, &bar);
    EXPECT_NEAR(0.75f, bar.fraction, 1e-6f);
    AvApiUpdate(0.01f);
    EXPECT_TRUE(victim->effects.empty());
    AvGetCharBar(71, 1, &bar);
    EXPECT_NEAR(0.25f, bar.fraction, 1e-6f);

    // A status with the dead bit: kept at once, told when the avatar shows it.
    g_notices.clear();
    AvSetCharStatus(71, 0x10);
    EXPECT_TRUE(Heard(0x10000009).empty());
    EXPECT_EQ(0x10u, AvCharDataGetStatus(71));
    AvCharDataGetBar(71, 1, &bar);
    EXPECT_EQ(0.0f, bar.fraction);
    EXPECT_EQ(0x8u, victim->charFlags & AV_CHAR_DEAD);
    AvApiUpdate(0.01f);
    EXPECT_EQ((std::vector<std::vector<u32>>{{71, 0x10, 0x10}}), Heard(0x10000009));
    EXPECT_EQ(0x10u, AvGetStatusFlags(71));
    victim->shown.bars[1].current = 0.5f;  // whatever the bar holds
    AvGetCharBar(71, 1, &bar);
    EXPECT_EQ(0.0f, bar.fraction);
    EXPECT_EQ(0.0f, bar.currentRate);
    EXPECT_EQ(1.0f, bar.cap);

    // Without an avatar the record changes and the notice goes out at once.
    AvSetCharStatus(72, 0x8010);
    EXPECT_EQ((std::vector<std::vector<u32>>{{72, 0x8010, 0x80008892}}), Heard(0x10000009));
    AvUpdateCharStatus(72, 0x8010);
    EXPECT_TRUE(Heard(0x10000009).empty());
    AvUpdateCharStatus(72, 0x10);
    EXPECT_EQ((std::vector<std::vector<u32>>{{72, 0x10, 0x8000}}), Heard(0x10000009));

    // An activity of 0 clears at once; another waits for the frame.
    AvCharArgs activity;
    activity.a = 4;
    AvCharQueueEffect(70, 3, activity);
    EXPECT_EQ(0u, AvGetCharActivity(70));
    AvApiUpdate(0.01f);
    EXPECT_EQ(4u, AvGetCharActivity(70));
    AvCharQueueEffect(70, 3, AvCharArgs());
    EXPECT_EQ(0u, AvGetCharActivity(70));
    EXPECT_EQ((std::vector<std::vector<u32>>{{70, 4}, {70, 0}}), Heard(0x1000000A));
}

TEST_F(AvChars, DeferredCallsRunAfterEveryEarlierAction) {
    Agent(80, 0x20000001);
    AvCreateNpc(80, 0x20000001);
    static u32 s_calls;
    s_calls = 0;
    AvCallAfterCharActions([] { s_calls++; });
    EXPECT_EQ(1u, s_calls);  // nothing waited
    AvCharQueueAction(80, 2, AvCharArgs());
    AvCallAfterCharActions([] { s_calls++; });
    EXPECT_EQ(1u, s_calls);
    AvApiUpdate(0.01f);
    EXPECT_EQ(2u, s_calls);
}

TEST_F(AvChars, DamageOfAnAttackIsShownAtItsBlow) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* attacker = AvGetCharacter(70);
    AvChar* victim = AvGetCharacter(71);
    ASSERT_TRUE(attacker && victim);
    AvSetCharAnimSpeed(70, 1.0f, 1.0f);  // a 1 s attack: its blow after 0.5 s
    AvApiUpdate(0.01f);
    EXPECT_EQ(2u, attacker->currentAction);  // standing

    AvCharArgs damage;
    damage.a = 70;
    damage.b = W(-0.5f);
    AvCharQueueAction(70, 3, AvCharArgs());
    AvCharQueueAction(70, 0, AvCharArgs());
    AvCharQueueEffect(71, 2, damage);
    AvCharBarInfo bar;
    float elapsed = 0;
    while (elapsed < 0.45f) {
        AvApiUpdate(0.05f);
        elapsed += 0.05f;
        AvGetCharBar(71, 1, &bar);
        ASSERT_NEAR(1.0f, bar.fraction, 1e-6f) << "shown before the blow, at " << elapsed;
    }
    // Without an attack sequence in the model the wind-up (35) runs until the attack starts.
    EXPECT_EQ(35u, attacker->currentAction);
    EXPECT_EQ(AV_CHAR_ALERT, attacker->charFlags & AV_CHAR_ALERT);
    AvApiUpdate(0.1f);
    EXPECT_EQ(41u, attacker->currentAction);
    AvGetCharBar(71, 1, &bar);
    EXPECT_NEAR(0.5f, bar.fraction, 1e-6f);
    EXPECT_TRUE(victim->effects.empty());
    EXPECT_TRUE(attacker->started.empty());
    EXPECT_EQ(0u, attacker->actionFlags & 0x400);  // no longer busy

    // The alert state ends 4 s after the follow-up; the attack's sequence end gives way to the
    // alert stand and then the normal stand.
    for (int i = 0; i < 50; i++) AvApiUpdate(0.1f);
    EXPECT_EQ(0u, attacker->charFlags & AV_CHAR_ALERT);
}

TEST_F(AvChars, StandAndMovementActionsFollowStatusSpeedAndDirection) {
    Agent(90, 0x20000001);
    AvCreateNpc(90, 0x20000001);
    AvChar* av = AvGetCharacter(90);
    ASSERT_NE(nullptr, av);
    av->facing = {1, 0};
    struct Case {
        float vx, vy;
        u32 status, player, alert, expected;
    };
    const float c45 = 0.7071068f;
    const Case cases[] = {
        {100, 0, 0, 0, 0, 17},  // slow forward
        {200, 0, 0, 0, 0, 24},  // running forward
        {200, 0, 0, 0, 1, 21},  // alert
        {320, 0, 0, 1, 0, 30},  // a player faster than 315
        {320, 0, 0, 0, 0, 24},  // not a player
        {200, 0, 0x8, 0, 0, 29},
        {-200, 0, 0, 0, 0, 18},                    // backwards (sector 4)
        {200 * c45, -200 * c45, 0, 0, 0, 28},      // forward to the right: sector 1
        {0, -200, 0, 0, 0, 26},                    // sideways: sector 2
        {-200 * c45, -200 * c45, 0, 0, 0, 20},     // sector 3
        {-200 * c45, 200 * c45, 0, 0, 0, 19},      // sector 5
        {0, 200, 0, 0, 0, 25},                     // sector 6
        {200 * c45, 200 * c45, 0, 0, 0, 27},       // sector 7
        {100 * c45, 100 * c45, 0, 0, 0, 17},       // slow: any sideways sector forward
        {0, 149.9f, 0, 0, 0, 17},
    };
    for (const Case& c : cases) {
        av->velocity = {c.vx, c.vy, 0};
        av->shown.status = c.status;
        av->playerNumber = c.player;
        av->charFlags = c.alert ? (av->charFlags | AV_CHAR_ALERT) : (av->charFlags & ~AV_CHAR_ALERT);
        EXPECT_EQ(c.expected, AvCharChooseMoveAction(av)) << c.vx << "," << c.vy;
    }
    av->charFlags &= ~AV_CHAR_ALERT;
    av->playerNumber = 0;
    av->velocity = {0, 0, 0};
    av->shown.status = 0;
    struct Still {
        u32 flags, status, dead, expected;
    };
    const Still still[] = {{AV_FLAG_TURN_POS, 0, 0, 31}, {AV_FLAG_TURN_NEG, 0, 0, 32}, {0, 0, 0, 2},
                           {0, 0x4000, 0, 0},            {0, 0x2000, 0, 1},           {0, 0, 1, 61}};
    for (const Still& c : still) {
        av->flags = (av->flags & ~(AV_FLAG_TURN_POS | AV_FLAG_TURN_NEG)) | c.flags;
        av->shown.status = c.status;
        av->charFlags = c.dead ? (av->charFlags | AV_CHAR_DEAD) : (av->charFlags & ~AV_CHAR_DEAD);
        EXPECT_EQ(c.expected, AvCharChooseStandOrMove(av)) << c.flags << " " << c.status << " " << c.dead;
    }
    av->flags &= ~(AV_FLAG_TURN_POS | AV_FLAG_TURN_NEG);
    av->shown.status = 0;
    av->charFlags &= ~AV_CHAR_DEAD;

    // Each frame the movement action replaces a stand of lower priority, not an attack.
    av->velocity = {200, 0, 0};
    AvCharUpdateAnimation(av);
    EXPECT_EQ(24u, av->currentAction);
    EXPECT_EQ(0x8u, av->actionFlags & 0x8);  // moving
    AvCharPlayAction(av, 41, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
    AvCharUpdateAnimation(av);
    EXPECT_EQ(41u, av->currentAction);
    EXPECT_EQ(0u, av->actionFlags & 0x8);
}

TEST_F(AvChars, SequenceEndsMoveOnToTheNextAction) {
    Agent(91, 0x20000001);
    AvCreateNpc(91, 0x20000001);
    AvChar* av = AvGetCharacter(91);
    ASSERT_NE(nullptr, av);
    AvApiUpdate(0.01f);
    struct Case {
        u32 ended, current;  // the action that started the sequence, the action shown
        u32 expected;        // 99: alert stand 3 or 7
        u32 alertAfter;
        bool walking = false;  // a movement action lasts only while the character moves
    };
    const Case cases[] = {
        {4, 4, 0, 0},   {5, 5, 1, 0},    {6, 6, 2, 0},   {7, 7, 3, 0},    {12, 12, 2, 0}, {59, 59, 2, 0},
        {33, 33, 2, 0}, {34, 34, 2, 0},  {58, 58, 2, 0}, {57, 57, 57, 0}, {37, 37, 37, 0},
        {41, 41, 99, 1},  // an attack's end leaves the character alert
        {61, 61, 61, 0},  // the last frame of the dead stays
        {17, 17, 17, 0, true},  // a movement sequence restarts
    };
    for (const Case& c : cases) {
        AvCharLeaveAlert(av, 0);
        const MapPoint goal = {3000, 1000, 0, nullptr};
        if (c.walking) AgMoveTo(91, &goal, 1, 0, 7);
        AvCharPlayAction(av, c.current, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
        AvCharScheduleEvent(av, 0, 3, c.ended, 0);
        AvApiUpdate(0.01f);
        if (c.expected == 99)
            EXPECT_TRUE(av->currentAction == 3 || av->currentAction == 7) << c.ended << ": " << av->currentAction;
        else
            EXPECT_EQ(c.expected, av->currentAction) << c.ended;
        EXPECT_EQ(c.alertAfter ? AV_CHAR_ALERT : 0u, av->charFlags & AV_CHAR_ALERT) << c.ended;
    }
    // Knockdown actions hold the down and busy flags; the next action gives them back.
    AvCharPlayAction(av, 56, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
    EXPECT_EQ(0x410u, av->actionFlags & 0x410);
    AvCharPlayAction(av, 2, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
    EXPECT_EQ(0u, av->actionFlags & 0x410);
    // Flag 0x20 from a wind-up survives into the alert stands only.
    AvCharPlayAction(av, 35, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
    AvCharPlayAction(av, 3, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
    EXPECT_EQ(0x20u, av->actionFlags & 0x20);
    AvCharPlayAction(av, 2, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
    EXPECT_EQ(0u, av->actionFlags & 0x20);
}

TEST_F(AvChars, StatusChangesPlayTheirActions) {
    Agent(92, 0x20000001);
    AvCreateNpc(92, 0x20000001);
    AvChar* av = AvGetCharacter(92);
    ASSERT_NE(nullptr, av);
    AvApiUpdate(0.01f);
    struct Case {
        u32 status, expected;
    };
    const Case cases[] = {
        {0x4000, 8}, {0, 9}, {0x2000, 10}, {0, 11}, {0x1000, 14},
        {0x10, 62},  // dying: the fall is shown once the avatar presents the death
        {0, 34},     // resurrected
    };
    for (const Case& c : cases) {
        AvSetCharStatus(92, c.status);
        AvApiUpdate(0.01f);
        AvApiUpdate(0.01f);
        EXPECT_EQ(c.expected, av->currentAction) << std::hex << c.status;
    }
}

// Death takes a non-player's weapons and the hit flash, and every attached model but the
// base's; resurrection gives back the weapons the character client reports now, the map marker
// of players on maps that mark them, the costume overlay, a fresh name tag and, for the
// player's own character, the notice that it lives again.
u32 EquippedNow(u32 agent, u32 slot) { return agent == 90 && slot == 0 ? 611 : 0; }
u32 MarkedMap() { return 5; }

TEST_F(AvChars, DeathAndResurrectionTakeAndGiveBackWeaponsMarkersAndOverlays) {
    ConstMissionRec marked = {};
    marked.values[3] = 3;  // a map type whose players carry a marker
    ConstMissionTestSet(5, &marked);
    AvServices s = *AvGetServices();
    s.getMapId = MarkedMap;
    AvSetServices(&s);
    AvMapInit();
    AvCharServices c = *AvCharGetServices();
    c.agentGetEquipped = EquippedNow;
    AvCharSetServices(&c);
    PutStream(14930, MDL_STREAM_BLOATED, MakeModel(TestGeom(), TestAnim()));
    wchar marker[FILE_ID_NAME_CHARS];
    FileMakeIdName(14930, marker);
    MdlTestAwaitPreload(marker);
    g_types[0x30000007] = {0, 0, 0, Appearance(1, 0, 0, 0), 0, 1, 0, 5};
    g_itemTypes[610] = 2;  // a sword
    g_itemTypes[611] = 5;  // a bow
    Agent(90, 0x20000001);
    Agent(91, 0x30000007);
    AvCreateNpc(90, 0x20000001);
    AvCreatePlayer(91, 0x30000007, 7);
    AvSetPlayerAgent(91);
    AvChar* npc = AvGetCharacter(90);
    AvChar* player = AvGetCharacter(91);
    ASSERT_NE(nullptr, npc);
    ASSERT_NE(nullptr, player);
    auto links = [](AvChar* av) {
        std::vector<std::pair<u32, u32>> out;
        for (auto* l : av->links)
            if (!l->removing) out.push_back({l->kind, l->fileId});
        return out;
    };
    const std::vector<std::pair<u32, u32>> markerOnly = {{2, 14930}};
    EXPECT_EQ(markerOnly, links(player)) << "marked from the start";
    AvCharSetWeapons(npc, 610, 0);
    AvApiUpdate(0.01f);
    AvAgentSetFlag(npc, AV_FLAG_TARGET, 1);  // its name tag shows
    AvCharHitFlash(npc, 1);
    ASSERT_NE(0u, npc->charFlags & AV_CHAR_HIT_FLASH);

    // Death, in a costume of kind 1 (a main-hand overlay).
    const u32 costume = 1u << 16;
    for (u32 agent : {90u, 91u}) AvSetCharStatus(agent, AV_CHAR_STATUS_DEAD | costume);
    AvApiUpdate(0.01f);
    AvApiUpdate(0.01f);
    EXPECT_EQ(0u, npc->charFlags & AV_CHAR_HIT_FLASH) << "the flash ends with the life";
    EXPECT_EQ(0u, npc->mainItem);
    EXPECT_TRUE(links(npc).empty()) << "no weapon, no overlay";
    EXPECT_EQ(AV_CHAR_DEAD, npc->charFlags & AV_CHAR_DEAD);
    EXPECT_EQ(AV_CHAR_DEAD, player->charFlags & AV_CHAR_DEAD);
    g_notices.clear();

    // Resurrection.
    for (u32 agent : {90u, 91u}) AvSetCharStatus(agent, costume);
    AvApiUpdate(0.01f);
    AvApiUpdate(0.01f);
    EXPECT_EQ(611u, npc->mainItem) << "what the character client reports now";
    EXPECT_EQ(5u, npc->mainType);
    EXPECT_EQ(11u, npc->stance) << "the costume's stance";
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{9, 369360}}), links(npc)) << "the costume overlay is back";
    std::vector<std::pair<u32, u32>> playerLinks = links(player);
    EXPECT_EQ(1, std::count(playerLinks.begin(), playerLinks.end(), std::make_pair(2u, 14930u)))
        << "the marker is back, once";
    EXPECT_EQ((std::vector<std::vector<u32>>{{91}}), Heard(0x1000008B)) << "only the player's own";
    for (u32 agent : {90u, 91u}) AvSetCharStatus(agent, AV_CHAR_STATUS_DEAD);
    AvApiUpdate(0.01f);
    g_notices.clear();
    for (u32 agent : {90u, 91u}) AvSetCharStatus(agent, 0);
    AvApiUpdate(0.01f);
    std::vector<std::vector<u32>> tags = Heard(0x1000001B);
    EXPECT_NE(tags.end(), std::find(tags.begin(), tags.end(), std::vector<u32>{90}))
        << "the shown name tag drops the name of the dead";
    AvSetPlayerAgent(0);
    AvCharSetServices(nullptr);
    ConstMissionTestSet(5, nullptr);
}

TEST_F(AvChars, StandingCharactersFidget) {
    Agent(93, 0x20000001);
    AvCreateNpc(93, 0x20000001);
    AvChar* av = AvGetCharacter(93);
    ASSERT_NE(nullptr, av);
    AvApiUpdate(0.01f);
    EXPECT_EQ(2u, av->currentAction);
    EXPECT_NE(nullptr, AvCharFindEvent(av, 9));
    float elapsed = 0.01f;
    while (av->currentAction == 2 && elapsed < 16) {
        AvApiUpdate(0.1f);
        elapsed += 0.1f;
    }
    EXPECT_EQ(6u, av->currentAction);  // the fidget of the normal stand
    EXPECT_GE(elapsed, 5.0f);
    EXPECT_LE(elapsed, 15.2f);
    EXPECT_NE(nullptr, AvCharFindEvent(av, 9));  // armed again
    // While a cinematic runs no fidget is armed.
    AvEnterCinematic();
    AvCharArmFidget(av);
    EXPECT_EQ(nullptr, AvCharFindEvent(av, 9));
    AvLeaveCinematic();
}

TEST_F(AvChars, KnockdownsHoldTheCharacterDown) {
    Agent(94, 0x20000001);
    AvCreateNpc(94, 0x20000001);
    AvChar* av = AvGetCharacter(94);
    ASSERT_NE(nullptr, av);
    AvApiUpdate(0.01f);
    TestLogCapture log;
    struct Case {
        float seconds;
        u32 before, expected;
    };
    const Case cases[] = {
        {1.0f, 2, 58},    // no fall sequence in the model: the get-up over the whole time
        {1.0f, 61, 61},   // the dead are not knocked down
        {0.0f, 2, 2},     // a bad duration is dropped
        {-1.0f, 2, 2},
    };
    for (const Case& c : cases) {
        AvCharPlayAction(av, c.before, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
        AvCharArgs k;
        k.a = W(c.seconds);
        AvCharQueueEffect(94, 19, k);
        AvApiUpdate(0.01f);
        EXPECT_EQ(c.expected, av->currentAction) << c.seconds << " " << c.before;
    }
    EXPECT_EQ(2u, log.Count("Knockdown of"));
    AvCharPlayAction(av, 58, 0xFFFFFFFF, -1, 1.0f);
    EXPECT_EQ(0x410u, av->actionFlags & 0x410);  // down and busy
}

// Items a character carries lie still, cannot be picked or destroyed, and leave at the
// moment of its pick-up; only the player's own pick-ups are told.
TEST_F(AvChars, CarriedItemsLeaveAtTheCarriersPickUp) {
    for (u32 id : {95u, 96u}) {
        Agent(id, 0x20000001);
        AvCreateNpc(id, 0x20000001);
    }
    AvSetPlayerAgent(95);
    for (u32 id : {97u, 98u, 99u}) {
        Agent(id, 0);
        AvCreateItem(id, id + 400);
    }
    AvCarryItem(97, 95);
    AvCarryItem(98, 96);
    AvCarryItem(99, 55);  // no character carries it: it goes at once
    EXPECT_EQ(nullptr, AvManagerFindAvatar(99));
    AvDestroyItem(97);
    ASSERT_NE(nullptr, AvManagerFindItem(97)) << "a carried item ignores its destruction";
    EXPECT_EQ(0u, AvMatchesFilter(97, AV_KIND_ITEM));
    AvApiUpdate(0.01f);
    g_notices.clear();
    for (u32 carrier : {95u, 96u}) AvCharQueueAction(carrier, 13, AvCharArgs());
    for (int i = 0; i < 5; i++) AvApiUpdate(0.05f);
    EXPECT_EQ(nullptr, AvManagerFindAvatar(97));
    EXPECT_EQ(nullptr, AvManagerFindAvatar(98));
    EXPECT_EQ((std::vector<std::vector<u32>>{{497, 95}}), Heard(0x100000F3));
}

// An item a character hands over stays hidden until the character goes.
TEST_F(AvChars, ItemsACharacterHandsOverShowWhenItGoes) {
    Agent(95, 0x20000001);
    AvCreateNpc(95, 0x20000001);
    Agent(97, 0);
    AvSpawnItemFrom(97, 95);
    AvCreateItem(97, 497);
    const u32 kRevealed = 0x8000;
    ASSERT_NE(nullptr, AvManagerFindItem(97));
    EXPECT_EQ(0u, AvManagerFindItem(97)->flags & kRevealed);
    AvDestroyCharacter(95);
    EXPECT_EQ(kRevealed, AvManagerFindItem(97)->flags & kRevealed);
}

TEST_F(AvChars, EmotesWaitBehindImportantActionsAndOnlyLoopsStop) {
    Agent(95, 0x20000001);
    AvCreateNpc(95, 0x20000001);
    AvChar* av = AvGetCharacter(95);
    ASSERT_NE(nullptr, av);
    AvApiUpdate(0.01f);
    EXPECT_EQ(-1, AvCharPlayEmote(av, 0x31939CBB, 1, 0));  // the model has no such sequence
    EXPECT_EQ(2u, av->currentAction);
    AvCharPlayAction(av, 61, 0xFFFFFFFF, -1, AV_CHAR_NATURAL);
    EXPECT_EQ(768, AvCharPlayEmote(av, 0x31939CBB, 1, 0));
    // Stopping acts on a looping emote only.
    AvCharStopEmote(av);
    EXPECT_EQ(61u, av->currentAction);
    AvCharPlayAction(av, 60, 0x31939CBB, -1, AV_CHAR_NATURAL);
    AvCharStopEmote(av);
    EXPECT_EQ(2u, av->currentAction);
}

namespace {

// The avatar layer's draw list rendered on the Direct3D 9 back end over the runtime stand-in.
class AvCharDraw : public AvChars {
protected:
    static constexpr u32 W = 64, H = 48;
    HGrDevice dev = nullptr;
    u32 drawnModels = 0;

    void SetUp() override {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        AvChars::SetUp();
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        GrDeviceSetDefault(dev);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
    }
    void TearDown() override {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        AvChars::TearDown();
        if (dev) HandleClose(dev);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
    }
    void AfterWorld() override { ModelTexturesShutdown(); }
    // The camera 4 units beside the point, looking at it along +y: the figure stands in the
    // plane of its facing and its up direction.
    void LookAt(const Vec3& p) {
        const Vec3 eye = {p.x, p.y - 4, p.z};
        AvSetCamera(&eye, &p);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 e = {eye.x, eye.y, eye.z}, t = {p.x, p.y, p.z}, up = {0, 0, -1};
        GrTransLookAt(GR_STACK_CAMERA, &e, &t, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.5f, 100, (f32)W / (f32)H);
    }
    // One frame of the avatar layer: its models drawn; the number of lit pixels.
    u32 Frame() {
        AvApiUpdate(0.05f);
        Array<HGrModel> list;
        u32 first = 0, count = 0;
        AvApiDraw(&list, &first, 0.05f, &count);
        drawnModels = count;
        const u32 clear = 0xFF000000;
        GrDeviceClear(dev, 3, &clear);
        if (list.count) {
            GrModelsSetTransformCurrent(list.count, list.data);
            GrDeviceRenderModels(dev, list.count, list.data, 0);
        }
        for (u32 i = 0; i < list.count; i++) HandleClose(list.data[i]);
        list.FreeStorage();
        std::vector<u32> px(W * H, 0);
        const u32 size[2] = {W, H};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        u32 lit = 0;
        for (u32 p : px)
            if ((p & 0xFFFFFF) > 0x404040) lit++;
        return lit;
    }
};

}  // namespace

TEST_F(AvCharDraw, APlayersFigureIsDrawnWhileItsAvatarLives) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    g_types[0x30000007] = {0, 0, 0, Appearance(1, 0, 0, 0), 0, 1, 0, 5};
    Agent(90, 0x30000007);
    AvCreatePlayer(90, 0x30000007, 7);
    AvChar* av = AvGetCharacter(90);
    ASSERT_NE(nullptr, av);
    AvApiUpdate(0.05f);
    LookAt(av->position);
    u32 shown = Frame();
    EXPECT_GT(shown, 200u) << "the figure's square fills the middle of the view; models " << drawnModels << " at "
                           << av->position.x << "," << av->position.y << "," << av->position.z << " opacity "
                           << (u32)av->opacity << " model " << (av->model != nullptr);
    EXPECT_LT(shown, W * H);
    AvDestroyCharacter(90);
    EXPECT_EQ(0u, Frame());
}

// The hits of a gadget's shot wait on the placeholder avatar with the damage the server sends
// with them: at the next frame when no shot flies, else when the shot lands, every hit queued
// for that landing together.
TEST_F(AvChars, HitsOfAGadgetsShotAreShownWhenTheShotLands) {
    Agent(60, 0x20000001);
    Agent(71, 0x20000001);
    Agent(72, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvCreateNpc(72, 0x20000001);
    AvCreateGadget(60, 99);  // a kind without a model: its launch moment comes at once
    ASSERT_NE(nullptr, AvManagerFindGadget(60));
    AvApiUpdate(0.01f);
    AvChar* placeholder = AvCharGetPlaceholder();
    ASSERT_NE(nullptr, placeholder);
    auto damage = [](u32 victim, float delta) {
        AvCharArgs x;
        x.a = 60;
        x.b = W(delta);
        AvCharQueueEffect(victim, 2, x);
    };
    auto shown = [](u32 agent) {
        AvCharBarInfo bar;
        AvGetCharBar(agent, 1, &bar);
        return bar.fraction;
    };

    AvGadgetQueueAction(60, 5, 0);
    damage(71, -0.25f);
    EXPECT_FLOAT_EQ(1.0f, shown(71));
    AvApiUpdate(0.01f);
    EXPECT_FLOAT_EQ(0.75f, shown(71));
    EXPECT_TRUE(placeholder->actions.empty());

    TestLogCapture log;
    AvGadgetLaunch(60);
    const float at[2] = {1100, 1000};
    AvGadgetQueueProjectile(60, at, 0, 1.0f, 1, 0);
    AvApiUpdate(0.01f);  // the launch moment: the shot is in the air for a second
    AvGadgetQueueAction(60, 7, 0);
    damage(71, -0.25f);
    AvGadgetQueueAction(60, 8, 0);
    damage(72, -0.5f);
    for (int i = 0; i < 9; i++) {
        AvApiUpdate(0.1f);
        ASSERT_FLOAT_EQ(0.75f, shown(71)) << "in flight after " << (i + 1) * 0.1f << " s";
        ASSERT_FLOAT_EQ(1.0f, shown(72));
    }
    EXPECT_EQ(2u, placeholder->actions.size());
    AvApiUpdate(0.15f);
    EXPECT_FLOAT_EQ(0.5f, shown(71));
    EXPECT_FLOAT_EQ(0.5f, shown(72));
    EXPECT_TRUE(placeholder->actions.empty()) << "both hits of the landing went";
    EXPECT_TRUE(placeholder->started.empty());

    // A hit still waiting when its gadget goes is shown then.
    AvGadgetLaunch(60);
    AvGadgetQueueProjectile(60, at, 0, 1.0f, 1, 0);
    AvApiUpdate(0.01f);
    AvGadgetQueueAction(60, 9, 0);
    damage(71, -0.25f);
    AvApiUpdate(0.1f);
    EXPECT_FLOAT_EQ(0.5f, shown(71));
    AvDestroyGadget(60);
    AvApiUpdate(0.01f);
    EXPECT_FLOAT_EQ(0.25f, shown(71));
    EXPECT_TRUE(placeholder->actions.empty());
}

// Every shot queued for one launch moment of a gadget flies: each one's landing is timed.
TEST_F(AvChars, EveryShotOfAGadgetsLaunchFlies) {
    Agent(60, 0x20000001);
    AvCreateGadget(60, 99);
    AvApiUpdate(0.01f);
    TestLogCapture log;
    const u32 before = AvTriggerCount();
    AvGadgetLaunch(60);
    const float at[2] = {1100, 1000}, other[2] = {900, 1000};
    AvGadgetQueueProjectile(60, at, 0, 1.0f, 1, 0);
    AvGadgetQueueProjectile(60, other, 0, 0.5f, 1, 0);
    EXPECT_EQ(before + 1, AvTriggerCount()) << "one launch moment";
    AvApiUpdate(0.01f);
    EXPECT_EQ(before + 2, AvTriggerCount()) << "two landings";
    AvApiUpdate(0.6f);
    EXPECT_EQ(before + 1, AvTriggerCount());
    AvApiUpdate(0.5f);
    EXPECT_EQ(before, AvTriggerCount());
}

// A character whose queue fell 2 s behind shows it at once: the attack's moments happen now,
// so its blow's damage appears in that frame. A queue stuck behind a busy character for over
// 6 s is logged and goes on.
TEST_F(AvChars, AQueueFarBehindCatchesUpAndAStuckOneGoesOn) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* attacker = AvGetCharacter(70);
    ASSERT_NE(nullptr, attacker);
    AvSetCharAnimSpeed(70, 1.0f, 1.0f);
    AvApiUpdate(0.01f);
    AvCharArgs attack, damage;
    attack.a = 71;
    damage.a = 70;
    damage.b = W(-0.25f);
    // Two attacks, each with its follow-up and damage.
    AvCharQueueAction(70, 3, attack);
    AvCharQueueAction(70, 0, AvCharArgs());
    AvCharQueueEffect(71, 2, damage);
    AvCharQueueAction(70, 3, attack);
    AvCharQueueAction(70, 17, AvCharArgs());
    AvCharQueueEffect(71, 2, damage);
    AvApiUpdate(2.5f);  // one long frame: the actions are 2.5 s old when first seen
    AvCharBarInfo bar;
    AvGetCharBar(71, 1, &bar);
    EXPECT_NEAR(0.75f, bar.fraction, 1e-6f) << "the first blow landed to let the second attack start";
    EXPECT_TRUE(attacker->actions.empty());
    for (int i = 0; i < 30; i++) AvApiUpdate(0.1f);
    AvGetCharBar(71, 1, &bar);
    EXPECT_NEAR(0.5f, bar.fraction, 1e-6f);
    EXPECT_TRUE(attacker->started.empty());
    EXPECT_EQ(0u, attacker->actionFlags & 0x400);

    TestLogCapture log;
    attacker->actionFlags |= 0x400;
    AvCharQueueAction(70, 2, AvCharArgs());
    for (int i = 0; i < 6; i++) AvApiUpdate(1.0f);
    EXPECT_EQ(1u, attacker->actions.size()) << "waits while busy";
    AvApiUpdate(0.5f);
    EXPECT_TRUE(attacker->actions.empty());
    EXPECT_EQ(1u, log.Count("ActionChar queue congestion"));
}

namespace {

// A character model whose sequences are the families of a cheer, a reaction and two emotes.
const u32 kShowModel = 0x7420;
const u32 kCheer = 0x3730E023, kReaction = 0x11110001, kPlainEmote = 0x31939CBB, kLoopEmote = 0x22220002;

HModel ShowModel() {
    TestGeom g;
    g.geosets.push_back(TestGeoset());
    TestAnim a;
    // Sequences in ascending id order, as model files keep them.
    a.seqs = {{kReaction, 0, 100000}, {kLoopEmote, 0, 100000}, {kPlainEmote, 0, 100000}, {kCheer, 0, 100000}};
    PutStream(kShowModel, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kShowModel, name);
    MdlTestAwaitPreload(name);
    const f32 at[3] = {1000, 1000, 0};
    return ModelCreate(name, at, 0, nullptr);
}

}  // namespace

// Cheers, reactions and emotes play their family's sequence once (or looping) unless a more
// important action shows; their effect models show as ghosts that follow the character, once
// their files are loaded; the end of a skill is told to the interface.
TEST_F(AvChars, CheersReactionsAndEmotesPlayTheirFamilies) {
    Agent(95, 0x20000001);
    AvCreateNpc(95, 0x20000001);
    AvChar* av = AvGetCharacter(95);
    ASSERT_NE(nullptr, av);
    HModel own = av->model;
    HModel model = ShowModel();
    ASSERT_NE(nullptr, model);
    av->model = model;
    // The effect files of a cheer, a reaction and the level-up: plain models without an
    // attach point, so they show as ghosts.
    TestGeom g;
    g.geosets.push_back(TestGeoset());
    TestAnim anim;
    anim.seqs = {{0, 0, 100000}};
    for (u32 id : {352171u, 151825u, 9190u}) PutStream(id, MDL_STREAM_BLOATED, MakeModel(g, anim));
    AvApiUpdate(0.01f);
    ASSERT_EQ(2u, av->currentAction);
    // Ghosts made (those that played out included; no draw recycles them here) and waiting.
    auto shown = [] {
        u32 active = 0, released = 0, free = 0;
        AvGhostTestCounts(&active, &released, &free);
        return active + released + AvCharPendingAttachmentCount();
    };
    auto queue = [](u32 type, u32 a, u32 b, u32 c) {
        AvCharArgs x;
        x.a = a;
        x.b = b;
        x.c = c;
        AvCharQueueAction(95, type, x);
        AvApiUpdate(0.01f);
    };
    const struct {
        const char* what;
        u32 type, a, b, c;
        u32 action, sequence, effects;
    } rows[] = {
        {"cheer", 6, 0, 1, 0, 12, kCheer, 1},
        {"reaction", 7, kReaction, 9, 0, 12, kReaction, 1},
        {"second reaction without a count", 8, kReaction, 0, 0, 12, kReaction, 0},
        {"emote once", 5, kPlainEmote, 0, 0, 12, kPlainEmote, 0},
        {"looping emote", 5, kLoopEmote, 0x18, 0, 13, kLoopEmote, 0},
        {"profession emote of another profession", 5, 0x43394F1D, 0x2, 0, 12, kPlainEmote, 0},
        {"emote the model lacks", 5, 0x33333333, 0, 0, 2, 0xFFFFFFFF, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        AvCharPlayTableAction(av, 2);
        const u32 before = shown();
        queue(r.type, r.a, r.b, r.c);
        EXPECT_EQ(r.action, av->currentAction);
        if (r.sequence != 0xFFFFFFFF) { EXPECT_EQ(r.sequence, av->seqId); }
        EXPECT_EQ(before + r.effects, shown());
        EXPECT_TRUE(av->actions.empty());
    }

    // A looping emote asked again keeps running; an emote during an attack is ignored.
    AvCharPlayTableAction(av, 2);
    queue(5, kLoopEmote, 0x18, 0);
    av->charFlags &= ~(AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_NEW);
    queue(5, kLoopEmote, 0x18, 0);
    EXPECT_EQ(13u, av->currentAction);
    EXPECT_EQ(0u, av->charFlags & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_NEW)) << "not started again";
    AvCharPlayTableAction(av, 41);
    queue(5, kPlainEmote, 0, 0);
    EXPECT_EQ(41u, av->currentAction);

    // The end of a skill gives way to the stand and tells the interface which skill ended.
    g_notices.clear();
    av->skillId = 77;
    AvCharPlayTableAction(av, 45);
    queue(19, 0, 0, 0);
    EXPECT_EQ(2u, av->currentAction);
    EXPECT_EQ(0u, av->skillId);
    EXPECT_EQ((std::vector<std::vector<u32>>{{95, 77}}), Heard(0x10000026));

    // The level-up shows its ghost; every waiting effect file arrives.
    const u32 before = shown();
    AvCharArgs level;
    level.a = 12;
    AvCharQueueEffect(95, 6, level);
    AvApiUpdate(0.01f);
    EXPECT_EQ(before + 1, shown());
    for (int i = 0; i < 5000 && AvCharPendingAttachmentCount(); i++) {
        ModelPreloadStep();
        AvApiUpdate(0.0001f);
        usleep(1000);
    }
    EXPECT_EQ(0u, AvCharPendingAttachmentCount());

    av->model = own;
    HandleClose(model);
    ModelPreloadClear();
}

namespace {

const u32 kProfessionEmote = 0x43394F1D;

// A model file of one geoset whose sequences are the families (ascending ids), each lasting the
// seconds; it is in the model cache on return.
void PutFamilies(u32 file, const std::vector<u32>& families, float seconds) {
    TestGeom g;
    g.geosets.push_back(TestGeoset());
    TestAnim anim;
    anim.seqs.clear();
    for (u32 family : families) anim.seqs.push_back({family, 0, (i32)(seconds * 100000)});
    PutStream(file, MDL_STREAM_BLOATED, MakeModel(g, anim));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    MdlTestAwaitPreload(name);
}

u32 GhostFile(const AvGhost* g) {
    wchar name[64];
    ModelGetFileName(g->model, 64, name);
    return FileNameToId(name);
}

u32 GhostsActive() {
    u32 active = 0, released = 0, free = 0;
    AvGhostTestCounts(&active, &released, &free);
    return active;
}

void DrawGhosts() {
    Array<HGrModel> list;
    AvGhostDraw(&list, 0.016f);
    for (u32 i = 0; i < list.count; i++) HandleClose(list.data[i]);
    list.FreeStorage();
}

i32 g_territory = 0;
i32 Territory() { return g_territory; }

}  // namespace

// The profession emote of professions 7 and 8 stands the profession's ground model at the
// character's feet, turned its way, while the emote shows; it goes with an emote that does not
// continue the loop, when the emote ends, and with the avatar.
TEST_F(AvChars, ProfessionEmotesStandTheirGroundModelWhileTheyShow) {
    const u32 kFigure = 0x7421;
    PutFamilies(kFigure, {kPlainEmote, kProfessionEmote}, 1.0f);
    // The variant of profession 7 ends its ground model's life after half a second.
    for (u32 file : {193187u, 193193u, 193194u}) PutFamilies(file, {kProfessionEmote}, 10.0f);
    PutFamilies(193192, {kProfessionEmote}, 0.5f);
    for (u32 p : {6u, 7u, 8u})
        for (u32 variant : {0u, 1u}) g_types[0x20000000 | p << 4 | variant] = {0, 0, 0, variant, 0, p, 0, 5};
    wchar figure[FILE_ID_NAME_CHARS];
    FileMakeIdName(kFigure, figure);
    std::map<u32, HModel> built;  // the avatars' own models while they show the figure
    auto create = [&](u32 agent, u32 profession, u32 variant) {
        agtest::Create c;
        c.id = agent;
        c.type = 0x20000000 | profession << 4 | variant;
        c.x = 1000.0f + 50.0f * (float)agent;
        c.dx = 0;
        c.dy = 1;
        SendCreate(c);
        AvCreateNpc(agent, c.type);
        AvChar* av = AvGetCharacter(agent);
        if (!av) return av;
        built[agent] = av->model;
        const f32 at[3] = {c.x, c.y, 0};
        av->model = ModelCreate(figure, at, 0, nullptr);
        AvApiUpdate(0.01f);
        return av;
    };
    auto restore = [&](AvChar* av) {
        HandleClose(av->model);
        av->model = built[av->agent];
        built.erase(av->agent);
    };
    auto emote = [](u32 agent, u32 family, u32 flags) {
        AvCharArgs x;
        x.a = family;
        x.b = flags;
        AvCharQueueAction(agent, 5, x);
        AvApiUpdate(0.01f);
    };

    // The file by profession and variant.
    const struct {
        u32 agent, profession, variant, file;
    } kinds[] = {{41, 7, 0, 193187}, {42, 7, 1, 193192}, {43, 8, 0, 193193}, {44, 8, 1, 193194}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.file);
        AvChar* av = create(k.agent, k.profession, k.variant);
        ASSERT_NE(nullptr, av);
        emote(k.agent, kProfessionEmote, 0x2);
        EXPECT_EQ(12u, av->currentAction);
        EXPECT_EQ(kProfessionEmote, av->seqId);
        EXPECT_EQ(AV_CHAR_GROUND_MODEL, av->charFlags & AV_CHAR_GROUND_MODEL);
        AvGhost* g = AvCharGetGroundModel(k.agent);
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(k.file, GhostFile(g));
        EXPECT_FLOAT_EQ(av->position.x, g->position.x);
        EXPECT_FLOAT_EQ(av->position.y, g->position.y);
        EXPECT_NEAR(0.0f, g->facing.x, 1e-5f);
        EXPECT_NEAR(1.0f, g->facing.y, 1e-5f);
    }

    // Other professions, and a morphed character, play the plain emote without one.
    AvChar* other = create(45, 6, 0);
    AvChar* morphed = create(46, 8, 0);
    ASSERT_TRUE(other && morphed);
    morphed->morphModel = HandleDuplicate(morphed->model);
    for (AvChar* av : {other, morphed}) {
        emote(av->agent, kProfessionEmote, 0x2);
        EXPECT_EQ(kPlainEmote, av->seqId) << av->agent;
        EXPECT_EQ(nullptr, AvCharGetGroundModel(av->agent)) << av->agent;
        EXPECT_EQ(0u, av->charFlags & AV_CHAR_GROUND_MODEL) << av->agent;
    }
    HandleClose(morphed->morphModel);
    morphed->morphModel = 0;

    // A continued loop keeps the ground model; an emote that is not one lets it go.
    AvChar* av = AvGetCharacter(41);
    AvGhost* g = AvCharGetGroundModel(41);
    emote(41, kProfessionEmote, 0x1A);
    EXPECT_EQ(13u, av->currentAction);
    EXPECT_EQ(g, AvCharGetGroundModel(41));
    EXPECT_EQ(1u, g->list) << "still standing";
    emote(41, kPlainEmote, 0x10);
    EXPECT_EQ(nullptr, AvCharGetGroundModel(41));
    EXPECT_NE(1u, g->list);
    EXPECT_EQ(0u, av->charFlags & AV_CHAR_GROUND_MODEL);

    // The emote's end: the stand that follows lets the ground model go.
    av = AvGetCharacter(43);
    g = AvCharGetGroundModel(43);
    AvApiUpdate(0.5f);
    EXPECT_EQ(g, AvCharGetGroundModel(43)) << "the emote still shows";
    AvCharScheduleEvent(av, 0, 3, 12, 0);
    AvApiUpdate(0.01f);
    EXPECT_EQ(2u, av->currentAction);
    EXPECT_EQ(nullptr, AvCharGetGroundModel(43));
    EXPECT_NE(1u, g->list);
    EXPECT_EQ(0u, av->charFlags & AV_CHAR_GROUND_MODEL);

    // The avatar's end.
    av = AvGetCharacter(44);
    g = AvCharGetGroundModel(44);
    restore(av);
    AvDestroyCharacter(44);
    EXPECT_EQ(nullptr, AvCharGetGroundModel(44));
    EXPECT_NE(1u, g->list);

    // A ground model whose own life ends leaves the table: once other ghosts have taken its
    // record, the end of the emote leaves them standing.
    av = AvGetCharacter(42);
    emote(42, kProfessionEmote, 0x12);  // a loop started anew
    ASSERT_NE(nullptr, AvCharGetGroundModel(42));
    EXPECT_EQ(13u, av->currentAction);
    AvApiUpdate(0.6f);
    EXPECT_EQ(nullptr, AvCharGetGroundModel(42));
    DrawGhosts();
    u32 active = 0, released = 0, free = 0;
    AvGhostTestCounts(&active, &released, &free);
    std::vector<AvGhost*> others;
    wchar file[FILE_ID_NAME_CHARS];
    FileMakeIdName(193187, file);
    for (u32 i = 0; i < free; i++) others.push_back(AvGhostCreate(file, kProfessionEmote, INFINITY, &av->position, 0));
    emote(42, kPlainEmote, 0);
    for (AvGhost* o : others) {
        ASSERT_NE(nullptr, o);
        EXPECT_EQ(1u, o->list);
        AvGhostDestroy(o);
    }
    EXPECT_EQ(0u, av->charFlags & AV_CHAR_GROUND_MODEL);

    for (u32 agent : {41u, 42u, 43u, 45u, 46u}) restore(AvGetCharacter(agent));
    ModelPreloadClear();
}

// In territories 5 and 6 an effect row shows its alternate model file when it has one; a
// position effect's ghost lives for its size in seconds.
TEST_F(AvChars, TerritoriesFiveAndSixShowTheAlternateEffectFiles) {
    const ConstRec4 withAlternate = {{5, 7001, 7002, 0}}, without = {{6, 7003, 0, 0}};
    ConstEffectTestSet(5, &withAlternate);
    ConstEffectTestSet(6, &without);
    AvServices s = {};
    s.getInstanceType = Instance;
    s.agentGetAllegiance = Allegiance;
    s.getAccountTerritory = Territory;
    AvSetServices(&s);
    const struct {
        i32 territory;
        u32 row, file;
    } cases[] = {{0, 5, 7001}, {0, 6, 7003}, {5, 5, 7002}, {5, 6, 7003},
                 {6, 5, 7002}, {6, 6, 7003}, {4, 5, 7001}, {7, 5, 7001}};
    for (const auto& c : cases) {
        g_territory = c.territory;
        EXPECT_EQ(c.file, AvCharEffectFile(c.row)) << c.territory << " " << c.row;
    }
    EXPECT_EQ(0u, AvCharEffectFile(CONST_EFFECT_ROWS));

    // Only the alternate file is in the cache: the ghost stands at once, without waiting.
    g_territory = 5;
    PutFamilies(7002, {1}, 0.5f);
    const u32 before = GhostsActive();
    const float xy[2] = {1200, 1100};
    AvCharPositionEffect(xy, 0, 0, 5, 3, 2);
    AvApiUpdate(0.01f);
    EXPECT_EQ(0u, AvCharPendingAttachmentCount());
    EXPECT_EQ(before + 1, GhostsActive());
    AvApiUpdate(2.8f);
    EXPECT_EQ(before + 1, GhostsActive()) << "three seconds, not its sequence's half";
    AvApiUpdate(0.3f);
    EXPECT_EQ(before, GhostsActive());

    g_territory = 0;
    ConstEffectTestSet(5, nullptr);
    ConstEffectTestSet(6, nullptr);
    ModelPreloadClear();
}

// An attack's streak trails the weapon that the base composite holds in the main hand (the
// character's figure has no streak points of its own, the blade has both): its ribbon goes to
// the draw list.
TEST_F(AvCharDraw, AnAttackTrailsTheWeaponTheCompositeHolds) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 kBlade = 0x7A11, kBladeItem = 1990, kStreakPoint = 0x5D820664;
    TestGeom geom;
    geom.geosets.push_back(TestGeoset());
    TestAnim blade;
    // Each streak point stands on a bone of its own that holds a link location.
    blade.bones = {TestBoneKeys(), TestBoneKeys()};
    blade.bones[0].flags = blade.bones[1].flags = 0x100;
    blade.links = {{kStreakPoint, {0, 0, -0.5f}, 0}, {kStreakPoint, {0, 0, 0.5f}, 1}};
    PutStream(kBlade, MDL_STREAM_BLOATED, MakeModel(geom, blade));
    PutStream(kBlade, 0, MakeModel(geom, blade));  // linked models come from downloaded files
    Items()[kBladeItem] = CpsItemData{kBlade, 2, 0, 0, 0, 0};
    g_itemTypes[kBladeItem] = 2;
    g_types[0x30000007] = {0, 0, 0, Appearance(1, 0, 0, 0), 0, 1, 0, 5};
    Agent(90, 0x30000007);
    AvCreatePlayer(90, 0x30000007, 7);
    AvChar* av = AvGetCharacter(90);
    ASSERT_NE(nullptr, av);
    ASSERT_NE(nullptr, av->baseComposite);
    // A 0.1 s attack: its blow comes so soon that the attack plays at once, trailing the weapon.
    AvSetCharAnimSpeed(90, 0.1f, 1.0f);
    AvCharSetItem(90, 0, kBladeItem);
    auto frame = [] {
        AvApiUpdate(0.05f);
        Array<Handle> list;
        u32 first = 0, count = 0;
        AvApiDraw(&list, &first, 0.05f, &count);
        for (u32 i = 0; i < list.count; i++) HandleClose(list.data[i]);
        list.FreeStorage();
    };
    // Whether a streak's ribbon goes to the draw list (the list borrows the ribbons).
    auto streaks = [] {
        Array<HGrModel> list;
        const bool any = AvStreakUpdateAll(&list, 0);
        list.FreeStorage();
        return any;
    };
    HModel weapon = nullptr;
    for (int i = 0; i < 50 && !weapon; i++) {
        frame();
        weapon = CpsGetSlotModel(av->baseComposite, 0);
    }
    ASSERT_NE(nullptr, weapon) << "the blade hangs on the figure";
    HandleClose(weapon);
    EXPECT_EQ(2u, av->mainType);
    ASSERT_NE(0u, av->flags & AV_FLAG_DRAWN);
    ASSERT_FALSE(streaks());

    AvCharQueueAction(90, 3, AvCharArgs());
    AvApiUpdate(0.01f);
    EXPECT_EQ(41u, av->currentAction);
    EXPECT_TRUE(streaks()) << "a streak follows the blade until the blow";
}

// Damage shown on a victim: it glows for a tenth of a second, both fighters turn alert, and
// the impact shows on the victim's side facing the attacker.
TEST_F(AvChars, DamageFlashesTheVictimAndShowsTheImpact) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* attacker = AvGetCharacter(70);
    AvChar* victim = AvGetCharacter(71);
    ASSERT_TRUE(attacker && victim);
    AvApiUpdate(0.01f);
    auto made = [] {
        u32 active = 0, released = 0, free = 0;
        AvGhostTestCounts(&active, &released, &free);
        return active + released + AvCharPendingAttachmentCount();
    };
    const u32 before = made();
    AvCharQueueAction(70, 0, AvCharArgs());
    AvCharArgs damage;
    damage.a = 70;
    damage.b = W(-0.1f);
    AvCharQueueEffect(71, 2, damage);
    AvApiUpdate(0.01f);  // the follow-up joins its moment
    EXPECT_EQ(0u, victim->charFlags & AV_CHAR_HIT_FLASH);
    AvApiUpdate(0.01f);  // the blow
    EXPECT_EQ(AV_CHAR_HIT_FLASH, victim->charFlags & AV_CHAR_HIT_FLASH);
    EXPECT_EQ(AV_CHAR_ALERT, victim->charFlags & AV_CHAR_ALERT);
    EXPECT_EQ(AV_CHAR_ALERT, attacker->charFlags & AV_CHAR_ALERT);
    EXPECT_EQ(before + 1, made()) << "the impact";
    AvApiUpdate(0.05f);
    EXPECT_EQ(AV_CHAR_HIT_FLASH, victim->charFlags & AV_CHAR_HIT_FLASH);
    AvApiUpdate(0.06f);
    EXPECT_EQ(0u, victim->charFlags & AV_CHAR_HIT_FLASH);
    ModelPreloadClear();
}

// A drawn attacker's hit shows a moment before its blow's damage, and only once.
TEST_F(AvChars, TheHitOfADrawnAttackerShowsJustBeforeTheDamage) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* attacker = AvGetCharacter(70);
    ASSERT_NE(nullptr, attacker);
    AvSetCharAnimSpeed(70, 1.0f, 1.0f);
    AvApiUpdate(0.01f);
    attacker->flags |= AV_FLAG_DRAWN;
    auto made = [] {
        u32 active = 0, released = 0, free = 0;
        AvGhostTestCounts(&active, &released, &free);
        return active + released + AvCharPendingAttachmentCount();
    };
    const u32 before = made();
    AvCharArgs attack, damage;
    attack.a = 71;
    damage.a = 70;
    damage.b = W(-0.1f);
    AvCharQueueAction(70, 3, attack);
    AvCharQueueAction(70, 0, AvCharArgs());
    AvCharQueueEffect(71, 2, damage);
    float hitAt = -1, damageAt = -1;
    for (int i = 1; i <= 100 && damageAt < 0; i++) {
        AvApiUpdate(0.01f);
        if (hitAt < 0 && made() > before) hitAt = 0.01f * (float)i;
        AvCharBarInfo bar;
        AvGetCharBar(71, 1, &bar);
        if (bar.fraction < 1.0f) damageAt = 0.01f * (float)i;
    }
    ASSERT_GT(hitAt, 0.0f);
    EXPECT_NEAR(0.05f, damageAt - hitAt, 0.015f);
    EXPECT_EQ(before + 1, made()) << "one impact";
    ModelPreloadClear();
}

// A skill in use: the wind-up, then the cast timed to the activation time (or the time the
// server gave for the next skill), when its hit shows the damage that waited for it; the
// interface hears of the activation and of the hit.
TEST_F(AvChars, SkillsWindUpCastAndHitAtTheirActivationTime) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* caster = AvGetCharacter(70);
    ASSERT_NE(nullptr, caster);
    ConstSkillRec skill = {};
    skill.id = 300;
    skill.activation = 1.0f;
    skill.ownEffect = 2077;
    for (u16& row : skill.effects) row = 2077;
    ConstSkillTestSet(300, &skill);
    AvApiUpdate(0.01f);
    g_notices.clear();

    const struct {
        const char* what;
        float next;  // the time the server gave for the next skill, 0 none
        u32 target;
        float t;
        u32 windup, cast;
    } rows[] = {
        {"on itself", 0, 70, 1.0f, 36, 50},
        {"on another", 0, 71, 1.0f, 37, 51},
        {"with a time given", 2.0f, 71, 2.0f, 37, 49},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        AvCharArgs use, hit, damage;
        if (r.next > 0) {
            AvCharArgs next;
            next.a = W(r.next);
            AvCharQueueAction(70, 24, next);
        }
        use.a = r.target;
        use.b = 300;
        AvCharQueueAction(70, 25, use);
        AvCharQueueAction(70, 22, hit);
        damage.a = 70;
        damage.b = W(-0.1f);
        AvCharQueueEffect(71, 2, damage);
        AvCharBarInfo before;
        AvGetCharBar(71, 1, &before);
        AvApiUpdate(0.01f);
        EXPECT_EQ(r.windup, caster->currentAction);
        EXPECT_EQ((std::vector<std::vector<u32>>{{70, 300, W(r.t), W(r.t)}}), Heard(0x10000027));
        float elapsed = 0.01f;
        AvCharBarInfo bar = before;
        while (bar.fraction == before.fraction && elapsed < 5) {
            AvApiUpdate(0.02f);
            elapsed += 0.02f;
            AvGetCharBar(71, 1, &bar);
        }
        EXPECT_NEAR(r.t, elapsed, 0.03f) << "the hit at the activation time";
        EXPECT_EQ(r.cast, caster->currentAction);
        EXPECT_EQ((std::vector<std::vector<u32>>{{70, 300}}), Heard(0x10000024));
        for (int i = 0; i < 30; i++) AvApiUpdate(0.1f);
        g_notices.clear();
    }
    ConstSkillTestSet(300, nullptr);
}

// Bar changes shown: a loss of health flashes the character and turns it alert, a gain glows;
// each shows its effect model.
TEST_F(AvChars, BarChangesFlashOrGlow) {
    Agent(71, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* av = AvGetCharacter(71);
    ASSERT_NE(nullptr, av);
    AvApiUpdate(0.01f);
    auto made = [] {
        u32 active = 0, released = 0, free = 0;
        AvGhostTestCounts(&active, &released, &free);
        return active + released + AvCharPendingAttachmentCount();
    };
    const struct {
        const char* what;
        u32 bar;
        float delta;
        u32 flash;
    } rows[] = {{"health lost", 1, -0.1f, AV_CHAR_HIT_FLASH}, {"health gained", 1, 0.1f, 0}, {"energy", 0, -0.1f, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (int i = 0; i < 60; i++) AvApiUpdate(0.1f);  // the flash and the alert are over
        ASSERT_EQ(0u, av->charFlags & (AV_CHAR_HIT_FLASH | AV_CHAR_ALERT));
        const u32 before = made();
        AvCharArgs x;
        x.b = r.bar;
        x.c = W(r.delta);
        AvCharQueueEffect(71, 11, x);
        AvApiUpdate(0.01f);
        EXPECT_EQ(r.flash, av->charFlags & AV_CHAR_HIT_FLASH);
        EXPECT_EQ(r.flash ? AV_CHAR_ALERT : 0u, av->charFlags & AV_CHAR_ALERT);
        EXPECT_EQ(before + 1, made());
    }
    ModelPreloadClear();
}

// Numbers float up from a character in their colours.
TEST_F(AvChars, NumbersFloatUpInTheirColours) {
    Agent(71, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvApiUpdate(0.01f);
    g_notices.clear();
    const struct {
        u32 type, a, b, colour;
    } rows[] = {{4, 25, 0, 0xFF00FF00}, {5, 0, 7, 0xFF0000FF}, {5, 3, 7, 0xFF7D6E96}, {5, 9, 7, 0xFFFFFFFF}};
    for (const auto& r : rows) {
        AvCharArgs x;
        x.a = r.a;
        x.b = r.b;
        AvCharQueueEffect(71, r.type, x);
        AvApiUpdate(0.01f);
        EXPECT_EQ((std::vector<std::vector<u32>>{{71, 0, r.colour, 0, 0}}), Heard(0x1000000D)) << r.type << " " << r.a;
    }
}

// A change of health floats its number for the player it concerns: the player's own
// character hit or hitting, or the avatar an observer follows. The interface hears of damage
// taken by anyone but an enemy of the player (with the skill it came from), and a hit on such
// a character that is not seen flashes the screen. Health 200: a delta of -0.25 is 50.
TEST_F(AvChars, DamageNumbersAndNoticesGoToThePlayerTheyConcern) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* victim = AvGetCharacter(71);
    ASSERT_NE(nullptr, victim);
    AvSetCharBarMax(71, 1, 200);
    AvApiUpdate(0.01f);
    using Words = std::vector<std::vector<u32>>;
    const u32 kLoss = 0xFFFF8080, kNone = 0xFFFFFFFF;
    struct Number {
        bool shown;
        i32 value;
        u32 skill;
    };
    const struct Case {
        const char* what;
        u32 own, source;  // the agent of the player's own character, the change's source
        bool observed, enemy;
        u32 effect;  // 2 damage, 11 bar change
        float delta;
        u32 extra, flags;
        u8 opacity;
        Words damage;  // {damage, skill}
        Number number;
        u32 flash;  // the screen flash's colour, kNone for none
    } cases[] = {
        {"the own character hit", 71, 70, false, false, 2, -0.25f, 0, 0, 255, {{50, 0}}, {true, -50, 0}, kNone},
        {"the own character hit by a skill", 71, 70, false, false, 2, -0.25f, 5, 0, 255, {{50, 5}}, {true, -50, 5}, kNone},
        {"the own character hits an enemy", 70, 70, false, true, 2, -0.25f, 0, 0, 255, {}, {true, -50, 0}, kNone},
        {"the own character hits a friend", 70, 70, false, false, 2, -0.25f, 0, 0, 255, {{50, 0}}, {true, -50, 0}, kNone},
        {"others fighting", 99, 70, false, false, 2, -0.25f, 0, 0, 255, {}, {false, 0, 0}, kNone},
        {"no own character, no source", 0, 0, false, false, 11, -0.25f, 0, 0, 255, {}, {false, 0, 0}, kNone},
        {"the observed avatar hit", 99, 70, true, true, 2, -0.25f, 0, 0, 255, {{50, 0}}, {true, -50, 0}, kNone},
        {"the own character's loss of health", 71, 0, false, false, 11, -0.25f, 0, 0, 255, {{50, 0}}, {true, -50, 0}, kNone},
        {"the own character healed", 71, 70, false, false, 11, 0.1f, 0, 0, 255, {}, {true, 20, 0}, kNone},
        {"a blow of no damage", 71, 70, false, false, 2, -0.001f, 0, 0, 255, {{0, 0}}, {true, 0, 0}, kNone},
        {"a gain of nothing", 71, 70, false, false, 11, 0.001f, 0, 0, 255, {}, {true, 0, 0}, kNone},
        {"the own character unseen", 71, 70, false, false, 2, -0.25f, 0, 0, 0, {{50, 0}}, {false, 0, 0}, kLoss},
        {"an unseen enemy hit", 70, 70, false, true, 2, -0.25f, 0, 0, 0, {}, {false, 0, 0}, kNone},
        {"the observed avatar unseen", 99, 70, true, false, 2, -0.25f, 0, 0, 0, {{50, 0}}, {false, 0, 0}, kNone},
        {"damage the record did not take", 71, 70, false, false, 2, -0.25f, 0, 2, 255, {}, {false, 0, 0}, kNone},
        {"a bar change not presented", 71, 70, false, false, 11, -0.25f, 0, 1, 255, {}, {false, 0, 0}, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AvSetCharBarValue(71, 1, 0.5f);
        AvApiUpdate(0.01f);
        g_ownAgent = c.own;
        g_observing = c.observed;
        victim->charFlags = c.observed ? victim->charFlags | AV_CHAR_PLAYER_AVATAR : victim->charFlags & ~AV_CHAR_PLAYER_AVATAR;
        victim->allegiance = c.enemy ? 3 : 1;
        victim->opacity = c.opacity;
        g_notices.clear();
        AvCharArgs x;
        x.a = c.source;
        if (c.effect == 2) {
            x.b = W(c.delta);
            x.d = c.extra;
            x.e = c.flags;
        } else {
            x.b = 1;
            x.c = W(c.delta);
            x.e = c.extra;
            x.f = c.flags;
        }
        AvCharQueueEffect(71, c.effect, x);
        AvApiUpdate(0.01f);
        const std::vector<Notice> heard = g_notices;
        EXPECT_EQ(c.damage, Heard(0x1000000B));
        g_notices = heard;
        const Words numbers = Heard(0x1000000F);
        ASSERT_EQ(c.number.shown ? 1u : 0u, numbers.size());
        if (c.number.shown) {
            const std::vector<u32>& n = numbers[0];
            EXPECT_EQ(71u, n[0]);
            EXPECT_EQ(0u, n[1]) << "kind";
            EXPECT_EQ(c.number.skill, n[6]);
            EXPECT_EQ(c.source, n[8]);
            EXPECT_EQ(c.number.value, (i32)n[9]);
        }
        g_notices = heard;
        const Words flash = c.flash == kNone ? Words() : Words(1, std::vector<u32>{c.flash, 1});
        EXPECT_EQ(flash, Heard(0x1000001F));
    }
    victim->opacity = 255;
    victim->charFlags &= ~AV_CHAR_PLAYER_AVATAR;

    // The second number: the value of effect 13 as it stands.
    g_notices.clear();
    AvCharArgs n13;
    n13.b = 17;
    AvCharQueueEffect(71, 13, n13);
    AvApiUpdate(0.01f);
    const Words numbers = Heard(0x1000000F);
    ASSERT_EQ(1u, numbers.size());
    EXPECT_EQ(0u, numbers[0][1]);
    EXPECT_EQ(17u, numbers[0][9]);
}

// The presented health takes a change once, as it is shown: read while a later blow still
// waits, before the presentation catches up with the record.
TEST_F(AvChars, PresentedHealthTakesEachChangeOnce) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* victim = AvGetCharacter(71);
    ASSERT_NE(nullptr, victim);
    AvSetCharBarMax(71, 1, 200);
    const struct {
        const char* what;
        u32 effect, flags;
        float shown;
    } rows[] = {{"damage", 2, 0, 0.75f},
                {"a loss of health", 11, 0, 0.75f},
                {"damage the record did not take", 2, 2, 1.0f},
                {"a bar change not presented", 11, 1, 1.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        AvSetCharBarValue(71, 1, 1.0f);
        for (int i = 0; i < 3; i++) AvApiUpdate(0.01f);
        ASSERT_TRUE(victim->effects.empty());
        ASSERT_FLOAT_EQ(1.0f, victim->shown.bars[1].current);
        AvCharArgs x, blow;
        x.a = 70;
        if (r.effect == 2) {
            x.b = W(-0.25f);
            x.e = r.flags;
        } else {
            x.b = 1;
            x.c = W(-0.25f);
            x.f = r.flags;
        }
        AvCharQueueEffect(71, r.effect, x);
        AvCharQueueAction(70, 0, AvCharArgs());
        blow.a = 70;
        blow.b = W(-0.1f);
        AvCharQueueEffect(71, 2, blow);
        AvApiUpdate(0.01f);
        ASSERT_EQ(1u, victim->effects.size()) << "the blow waits";
        EXPECT_FLOAT_EQ(r.shown, victim->shown.bars[1].current);
        for (int i = 0; i < 3; i++) AvApiUpdate(0.01f);
    }
}

// A gadget's hit whose shot would take far too long is shown after 5 s, with a log line.
TEST_F(AvChars, HitsWaitingTooLongAreShownAtOnce) {
    Agent(60, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvCreateGadget(60, 99);
    AvApiUpdate(31.0f);  // congestion counts once the avatar clock is past 30 s
    TestLogCapture log;
    AvGadgetLaunch(60);
    const float at[2] = {1100, 1000};
    AvGadgetQueueProjectile(60, at, 0, 20.0f, 1, 0);
    AvApiUpdate(0.01f);
    AvGadgetQueueAction(60, 3, 0);
    AvCharArgs damage;
    damage.a = 60;
    damage.b = W(-0.5f);
    AvCharQueueEffect(71, 2, damage);
    AvCharBarInfo bar;
    for (int i = 0; i < 50; i++) AvApiUpdate(0.1f);
    AvGetCharBar(71, 1, &bar);
    EXPECT_FLOAT_EQ(1.0f, bar.fraction);
    EXPECT_EQ(0u, log.Count("Sequence queue congestion"));
    for (int i = 0; i < 3; i++) AvApiUpdate(0.1f);
    AvGetCharBar(71, 1, &bar);
    EXPECT_FLOAT_EQ(0.5f, bar.fraction);
    EXPECT_EQ(1u, log.Count("Sequence queue congestion"));
    EXPECT_TRUE(AvCharGetPlaceholder()->actions.empty());
}

// A character removed while its attack's follow-up and damage are still queued shows them
// and goes without touching the freed actions again.
TEST_F(AvChars, ACharacterRemovedWithAFollowUpQueuedGoesCleanly) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvApiUpdate(0.01f);
    AvCharQueueAction(70, 3, AvCharArgs());
    AvCharQueueAction(70, 0, AvCharArgs());
    AvCharArgs damage;
    damage.a = 70;
    damage.b = W(-0.5f);
    AvCharQueueEffect(71, 2, damage);
    AvDestroyCharacter(70);
    EXPECT_EQ(nullptr, AvGetCharacter(70));
    AvApiUpdate(0.01f);
    AvCharBarInfo bar;
    AvGetCharBar(71, 1, &bar);
    EXPECT_FLOAT_EQ(0.5f, bar.fraction);
}

// An attack whose model has no attack sequence winds up, then holds the model at the blow
// instead of asking it for a sequence it does not have.
TEST_F(AvChars, AnAttackTheModelHasNoSequenceForHoldsTheModel) {
    Agent(70, 0x20000001);
    Agent(71, 0x20000001);
    AvCreateNpc(70, 0x20000001);
    AvCreateNpc(71, 0x20000001);
    AvChar* attacker = AvGetCharacter(70);
    ASSERT_NE(nullptr, attacker);
    HModel own = attacker->model;
    HModel model = ShowModel();  // a cheer, a reaction and emotes; no attack
    ASSERT_NE(nullptr, model);
    attacker->model = model;
    AvSetCharAnimSpeed(70, 1.0f, 1.0f);
    AvApiUpdate(0.01f);
    AvCharQueueAction(70, 3, AvCharArgs());
    AvCharQueueAction(70, 0, AvCharArgs());
    AvCharArgs damage;
    damage.a = 70;
    damage.b = W(-0.5f);
    AvCharQueueEffect(71, 2, damage);
    AvApiUpdate(0.01f);
    EXPECT_EQ(35u, attacker->currentAction) << "the wind-up";
    for (int i = 0; i < 6; i++) AvApiUpdate(0.1f);
    EXPECT_EQ(41u, attacker->currentAction);
    EXPECT_EQ(-1, attacker->seqIndex);
    AvCharBarInfo bar;
    AvGetCharBar(71, 1, &bar);
    EXPECT_FLOAT_EQ(0.5f, bar.fraction);
    attacker->model = own;
    HandleClose(model);
    ModelPreloadClear();
}

TEST_F(AvChars, TargetFiltersTakeCharactersByAllegianceLifeAndType) {
    g_types[0x20000005] = {0, 0, 0, 0, 0, 0, 0, 20};
    Agent(40, 0x20000005);
    AvCreateNpc(40, 0x20000005);
    AvChar* av = AvGetCharacter(40);
    ASSERT_NE(nullptr, av);
    struct Case {
        const char* what;
        u32 allegiance, typeFlags, charFlags, player, status, filter, want;
    };
    const Case cases[] = {
        {"a living enemy for the enemy filter", 3, 0, 0, 0, 0, 0x1F808, 1},
        {"an ally is not an enemy", 1, 0, 0, 0, 0, 0x1F808, 0},
        {"unknown allegiance never matches by kind", 7, 0, 0, 0, 0, 0xFFFFFFFF & ~0x124u, 0},
        {"a dead enemy of an ordinary type is gone", 3, 0, AV_CHAR_DEAD, 0, 0, 0x8, 0},
        {"a dead enemy of a type that stays, without refusal", 3, 0x8, AV_CHAR_DEAD, 0, 0, 0x8, 1},
        {"the living-enemy filter refuses it dead", 3, 0x8, AV_CHAR_DEAD, 0, 0, 0x1F808, 0},
        {"a dead ally is refused by its own bit only", 1, 0x8, AV_CHAR_DEAD, 0, 0, 0x1 | 0x1000, 1},
        {"status 0x4 refused while dead", 1, 0x8, AV_CHAR_DEAD, 0, 0x4, 0x1 | 0x20000, 0},
        {"a living ally refused by its living bit", 1, 0, 0, 0, 0, 0x1 | 0x40000, 0},
        {"a living ally, another allegiance's bit", 1, 0, 0, 0, 0, 0x1 | 0x80000, 1},
        {"a type whose flags hide it never matches", 3, 0x10000, 0, 7, 0, 0x1F908, 0},
        {"a player character matches the player bit", 7, 0, 0, 7, 0, 0x100, 1},
        {"a flagged type matches its bit", 7, 0x10, 0, 0, 0, 0x20, 1},
        {"a bang marker matches its bit", 7, 0, AV_CHAR_BANG, 0, 0, 0x4, 1},
        {"the player's own is refused by its bit", 1, 0, AV_CHAR_PLAYER_AVATAR, 0, 0, 0x2000001, 0},
        {"and matches without it", 1, 0, AV_CHAR_PLAYER_AVATAR, 0, 0, 0x1, 1},
    };
    const u32 playerNumber = av->playerNumber, charFlags = av->charFlags, status = av->shown.status;
    const u8 allegiance = av->allegiance;
    for (const Case& c : cases) {
        g_types[0x20000005][4] = c.typeFlags;
        av->allegiance = (u8)c.allegiance;
        av->charFlags = charFlags | c.charFlags;
        av->playerNumber = c.player;
        av->shown.status = c.status;
        EXPECT_EQ(c.want, AvMatchesFilter(40, c.filter)) << c.what;
    }
    av->playerNumber = playerNumber;
    av->charFlags = charFlags;
    av->shown.status = status;
    av->allegiance = allegiance;
}

namespace {

// A figure that stands and walks slowly forwards, in the unarmed stance; the walk puts down
// foot 0 (model event 2) after 0.2 s and foot 1 (model event 6) after 0.7 s.
const u32 kWalkModel = 0x7422;
const u32 kStandFamily = 0x33E46F23, kSlowWalkFamily = 0x365BE353;

HModel WalkModel(u32* stand, u32* walk) {
    const u32 u = AvCharAnimLetterIndex('u');
    *stand = AvSeqLetterId(kStandFamily, u);
    *walk = AvSeqLetterId(kSlowWalkFamily, u);
    TestGeom g;
    g.geosets.push_back(TestGeoset());
    TestAnim a;
    TestSeq standSeq = {*stand, 0, 100000}, walkSeq = {*walk, 100000, 200000};
    a.markers = {{20000, 2}, {70000, 6}};
    walkSeq.firstMarker = 0;
    walkSeq.endMarker = 2;
    a.seqs = *stand < *walk ? std::vector<TestSeq>{standSeq, walkSeq} : std::vector<TestSeq>{walkSeq, standSeq};
    PutStream(kWalkModel, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kWalkModel, name);
    MdlTestAwaitPreload(name);
    const f32 at[3] = {1000, 1000, 0};
    return ModelCreate(name, at, 0, nullptr);
}

}  // namespace

// A character that walks shows the walk; when it stops, the walk gives way to the stand, on
// the avatar and on its model's sequence.
TEST_F(AvChars, ACharacterThatStopsWalkingStands) {
    Agent(97, 0x20000001);
    AvCreateNpc(97, 0x20000001);
    AvChar* av = AvGetCharacter(97);
    ASSERT_NE(nullptr, av);
    u32 stand = 0, walk = 0;
    HModel own = av->model;
    HModel model = WalkModel(&stand, &walk);
    ASSERT_NE(nullptr, model);
    av->model = model;
    AvCharPlayTableAction(av, AvCharChooseStandAction(av));
    AvApiUpdate(0.1f);
    EXPECT_EQ(2u, av->currentAction);
    EXPECT_EQ(stand, av->seqId);

    const MapPoint goal = {1050, 1000, 0, nullptr};
    AgMoveTo(97, &goal, 1, 0, 7);
    for (int i = 0; i < 2; i++) AvApiUpdate(0.1f);
    EXPECT_EQ(17u, av->currentAction) << "walking slowly forwards";
    EXPECT_EQ(walk, av->seqId);
    EXPECT_EQ(0x8u, av->actionFlags & 0x8);

    // Arrived: the next frames see the agent standing.
    for (int i = 0; i < 10; i++) AvApiUpdate(0.1f);
    MapPoint at;
    AgGetPosition(&at, 97);
    ASSERT_FLOAT_EQ(1050, at.x) << "the agent arrived";
    EXPECT_EQ(2u, av->currentAction) << "the stand after the walk";
    EXPECT_EQ(stand, av->seqId);
    EXPECT_EQ(0u, av->actionFlags & 0x8);
    av->model = own;
    AvCharReleaseAnimTable(av);
    HandleClose(model);
    ModelPreloadClear();
}

// Party members in the alert state are counted for the music on every road in and out of the
// state: the alert's own end, death, removal and a change of party membership while alert.
// The count never drifts: a decrement below zero would fail an assertion, a lost one leaves it
// standing.
TEST_F(AvChars, TheAlertCountFollowsThePartyOnEveryRoad) {
    EdAssertCatcher catcher;
    g_types[0x20000001] = {0, 0, 0, 0, 0, 0, 0, 5};     // an enemy
    g_types[0x20000002] = {0, 0, 0, 0, 0x10, 0, 0, 5};  // a henchman: a party member outside explorables
    for (u32 a : {60u, 61u, 62u}) Agent(a, a == 62 ? 0x20000001 : 0x20000002);
    for (u32 a : {60u, 61u, 62u}) AvCreateNpc(a, a == 62 ? 0x20000001 : 0x20000002);
    AvChar* first = AvGetCharacter(60);
    AvChar* second = AvGetCharacter(61);
    AvChar* enemy = AvGetCharacter(62);
    ASSERT_TRUE(first && second && enemy);
    ASSERT_EQ(AV_CHAR_PARTY, first->charFlags & AV_CHAR_PARTY);
    ASSERT_EQ(0u, enemy->charFlags & AV_CHAR_PARTY);
    auto alert = [] { return AvManagerAlertCount(0); };

    // Entering twice counts once; an enemy is not counted; the alert ends by itself after 4 s.
    AvCharEnterAlert(first);
    AvCharEnterAlert(first);
    AvCharEnterAlert(enemy);
    EXPECT_EQ(1u, alert());
    for (int i = 0; i < 45; i++) AvApiUpdate(0.1f);
    EXPECT_EQ(0u, first->charFlags & AV_CHAR_ALERT);
    EXPECT_EQ(0u, alert());

    // Two members: the count stands until both have left.
    AvCharEnterAlert(first);
    AvCharEnterAlert(second);
    AvCharLeaveAlert(first, 0);
    EXPECT_EQ(1u, alert());
    AvCharLeaveAlert(second, 0);
    AvCharLeaveAlert(second, 0);  // leaving again changes nothing
    EXPECT_EQ(0u, alert());

    // Dying while alert.
    AvCharEnterAlert(first);
    AvSetCharStatus(60, 0x10);
    AvApiUpdate(0.01f);
    AvApiUpdate(0.01f);
    EXPECT_EQ(62u, first->currentAction);
    EXPECT_EQ(0u, first->charFlags & AV_CHAR_ALERT);
    EXPECT_EQ(0u, alert());

    // Leaving the party while alert, then the alert's end; joining it while alert, then removal.
    AvCharEnterAlert(second);
    g_types[0x20000002][4] = 0;
    AvCharRefreshParty(second);
    EXPECT_EQ(0u, second->charFlags & AV_CHAR_PARTY);
    EXPECT_EQ(0u, alert());
    for (int i = 0; i < 45; i++) AvApiUpdate(0.1f);
    EXPECT_EQ(0u, alert());
    AvCharEnterAlert(second);
    g_types[0x20000002][4] = 0x10;
    AvCharRefreshParty(second);
    EXPECT_EQ(1u, alert()) << "an alert character that joins the party counts";
    AvDestroyCharacter(61);
    EXPECT_EQ(0u, alert());
    AvDestroyCharacter(62);
    EXPECT_EQ(0u, alert());

    // In an explorable the party client's word decides, told through the refresh after each
    // change of the party; in a town the refresh changes nothing.
    g_instance = 1;
    AvMapInit();
    AvCharServices services = *AvCharGetServices();
    services.isAgentRemembered = [](u32 agent) -> u32 { return g_remembered.count(agent); };
    AvCharSetServices(&services);
    g_remembered = {63};
    Agent(63, 0x20000001);
    AvCreateNpc(63, 0x20000001);
    AvChar* hero = AvGetCharacter(63);
    ASSERT_NE(nullptr, hero);
    ASSERT_EQ(AV_CHAR_PARTY, hero->charFlags & AV_CHAR_PARTY);
    AvCharEnterAlert(hero);
    EXPECT_EQ(1u, alert());
    g_remembered.clear();
    AvRefreshAllCharPartyFlags();
    EXPECT_EQ(0u, hero->charFlags & AV_CHAR_PARTY);
    EXPECT_EQ(0u, alert());
    g_remembered = {63};
    AvRefreshCharPartyFlag(63);
    EXPECT_EQ(1u, alert());
    g_instance = 0;
    AvMapInit();
    g_remembered.clear();
    AvRefreshCharPartyFlag(63);
    EXPECT_EQ(AV_CHAR_PARTY, hero->charFlags & AV_CHAR_PARTY);
    AvCharLeaveAlert(hero, 0);
    EXPECT_EQ(0u, alert());
}

// The server may name the own character only after its avatar was made: once it is the
// player's avatar, its figure is the player's default composite, with its appearance, and a
// rebuilt figure takes its place there. Another character never becomes it.
TEST_F(AvChars, TheOwnCharacterNamedLaterBecomesTheDefaultComposite) {
    const u32 look = Appearance(1, 0, 0, 0) | 3u << 10, other = Appearance(1, 0, 0, 0) | 5u << 10;
    g_types[0x30000007] = {0, 0, 0, look, 0, 1, 0, 5};
    g_types[0x30000008] = {0, 0, 0, other, 0, 1, 0, 5};
    Agent(70, 0x30000007);
    Agent(71, 0x30000008);
    AvCreatePlayer(70, 0x30000007, 7);
    AvCreatePlayer(71, 0x30000008, 8);
    ASSERT_NE(nullptr, AvGetCharacter(70));
    ASSERT_NE(nullptr, AvGetCharacter(70)->baseComposite);
    CpsCompositeDesc desc{};
    EXPECT_EQ(0u, CpsGetCompositeData(nullptr, &desc)) << "no own character yet";
    g_ownPlayer = 7;
    AvSetPlayerAgent(71);  // not the own player's character
    EXPECT_EQ(0u, CpsGetCompositeData(nullptr, &desc));
    EXPECT_EQ(0u, AvGetCharacter(71)->charFlags & AV_CHAR_LOCAL_PLAYER);
    AvSetPlayerAgent(70);
    EXPECT_EQ(AV_CHAR_LOCAL_PLAYER, AvGetCharacter(70)->charFlags & AV_CHAR_LOCAL_PLAYER);
    ASSERT_EQ(1u, CpsGetCompositeData(nullptr, &desc));
    EXPECT_EQ(look, desc.appearance) << "the own hair colour, not another's";
    AvCharRefreshComposite(AvGetCharacter(70));
    HComposite rebuilt = AvGetCharacter(70)->baseComposite;
    ASSERT_NE(nullptr, rebuilt);
    CpsCompositeDesc now{}, want{};
    ASSERT_EQ(1u, CpsGetCompositeData(nullptr, &now));
    ASSERT_EQ(1u, CpsGetCompositeData(rebuilt, &want));
    EXPECT_EQ(0, memcmp(&want, &now, sizeof now)) << "the rebuilt figure is the default";
    for (u32 agent : {70u, 71u}) AvDestroyCharacter(agent);
    CpsSetDefaultComposite(nullptr);
}

// The local player's character leaves its trail on the map grid (cells of 1152 units) as it
// walks, unless the view is observing; other characters leave none.
TEST_F(AvChars, AWalkingPlayerLeavesItsTrail) {
    g_ownPlayer = 7;
    g_types[0x30000007] = {0, 0, 0, Appearance(1, 0, 0, 0), 0, 1, 0, 5};
    g_types[0x20000001] = {0, 0, 0, 0, 0, 0, 0, 5};
    Agent(70, 0x30000007);
    AvCreatePlayer(70, 0x30000007, 7);
    agtest::Create c;
    c.id = 71;
    c.type = 0x20000001;
    c.x = 1000;
    c.y = 3000;
    SendCreate(c);
    AvCreateNpc(71, 0x20000001);
    ASSERT_NE(nullptr, AvGetCharacter(70));
    ASSERT_EQ(AV_CHAR_LOCAL_PLAYER, AvGetCharacter(70)->charFlags & AV_CHAR_LOCAL_PLAYER);
    ASSERT_NE(nullptr, AvGetCharacter(71));
    u32 size[2] = {};
    const u16* grid = AvGetFootprintState(size);
    ASSERT_EQ(4u, size[0]);  // the map of (0, 0) - (4096, 4096)
    ASSERT_EQ(4u, size[1]);
    auto spots = [&](u32 row) {
        grid = AvGetFootprintState(size);
        u32 mask = 0;
        for (u32 x = 0; x < size[0]; x++)
            if (grid[x + row * size[0]]) mask |= 1u << x;
        return mask;
    };
    // The server moves the character; the frames follow its clock.
    auto walk = [&](u32 agent, float x, float y) {
        Send(0x2A, {agent, agtest::P(x, y), 0, 0});
        MapPoint at;
        for (int i = 0; i < 400; i++) {
            Tick(100);
            AvApiUpdate(0.1f);
            AgGetPosition(&at, agent);
            if (at.x == x && at.y == y) break;
        }
        AvApiUpdate(0.1f);
    };
    AvApiUpdate(0.1f);
    EXPECT_EQ(0x1u, spots(0)) << "where the player stands";
    walk(70, 2300, 1000);
    walk(71, 3500, 3000);
    EXPECT_EQ(0x3u, spots(0)) << "a spot more than 1152 units on";
    EXPECT_EQ(0u, spots(2)) << "no trail of another character";
    AvManagerSetFlags(AV_MGR_OBSERVING);
    walk(70, 3500, 1000);
    EXPECT_EQ(0x3u, spots(0)) << "none while observing";
    AvManagerClearFlags(AV_MGR_OBSERVING);
    AvApiUpdate(0.1f);
    EXPECT_EQ(0xBu, spots(0));
}

// Footsteps are timed on the walk's foot events for the own character, and in an explorable
// instance for the party's members instead.
TEST_F(AvChars, FootstepsAreTimedForTheOwnCharacterOrInExplorablesForTheParty) {
    Agent(98, 0x20000001);
    AvCreateNpc(98, 0x20000001);
    AvChar* av = AvGetCharacter(98);
    ASSERT_NE(nullptr, av);
    u32 stand = 0, walk = 0;
    HModel own = av->model;
    HModel model = WalkModel(&stand, &walk);
    ASSERT_NE(nullptr, model);
    av->model = model;
    const u32 flags = av->charFlags & ~(u32)(AV_CHAR_LOCAL_PLAYER | AV_CHAR_PARTY);
    const struct {
        const char* what;
        u32 instance, charFlags;
        bool steps;
    } cases[] = {
        {"the own character in a town", 0, AV_CHAR_LOCAL_PLAYER | AV_CHAR_PARTY, true},
        {"a party member in a town", 0, AV_CHAR_PARTY, false},
        {"the own character in an explorable", 1, AV_CHAR_LOCAL_PLAYER | AV_CHAR_PARTY, true},
        {"a party member in an explorable", 1, AV_CHAR_PARTY, true},
        {"the own character outside the party in an explorable", 1, AV_CHAR_LOCAL_PLAYER, false},
        {"a stranger in an explorable", 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_instance = c.instance;
        AvMapInit();
        av->charFlags = flags | c.charFlags;
        AvCharPlayTableAction(av, 17);
        ASSERT_EQ(walk, av->seqId);
        AvCharAnimateStep(av, 0.01f);
        EXPECT_EQ(c.steps ? 0x80u : 0u, av->actionFlags & 0x80) << "footsteps pending";
        u32 feet = 0;
        for (AvCharEvent* e : av->events)
            if (e->type == 10) feet++;
        EXPECT_EQ(c.steps ? 2u : 0u, feet);
        AvCharPlayTableAction(av, 2);
        AvCharAnimateStep(av, 0.01f);
        ASSERT_EQ(0u, av->actionFlags & 0x80) << "the stand has no feet";
    }
    av->charFlags = flags;
    av->model = own;
    AvCharReleaseAnimTable(av);
    HandleClose(model);
    ModelPreloadClear();
}

namespace {

// Character type records for the composites: type -> model file.
std::map<u32, u32> g_typeModels;
u32 TypeRecord(u32 code, u32 out[8]) {
    auto it = g_typeModels.find(code);
    if (it == g_typeModels.end()) return 0;
    for (u32 i = 0; i < 8; i++) out[i] = 0;
    out[0] = it->second;
    return 1;
}

const u32 kViewIdle = 0x8985FC38;

// Two monster models told apart by their first sequence, both with the view idle; a player
// figure of profession 1.
class AvCharClones : public AvChars {
protected:
    CpsServices saved = {};
    void SetUp() override {
        AvChars::SetUp();
        for (u32 file : {0x7440u, 0x7441u}) {
            TestAnim a;
            a.seqs = {{file, 0, 100000}, {kViewIdle, 0, 100000}};
            PutStream(file, MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(file, name);
            MdlTestAwaitPreload(name);
        }
        g_typeModels = {{0x20000001, 0x7440}, {0x20000002, 0x7441}};
        saved = *CpsGetServices();
        CpsServices s = saved;
        s.getCharTypeRecord = TypeRecord;
        CpsSetServices(&s);
        g_types[0x30000007] = {0, 0, 0, Appearance(1, 0, 0, 0), 0, 1, 0, 5};
        for (u32 id : {(u32)kItemTorso, (u32)kItemGloves, (u32)kCostumeHead}) g_itemTypes[1000 + id] = 0;
    }
    void TearDown() override {
        CpsSetServices(&saved);
        g_typeModels.clear();
        AvChars::TearDown();
        ModelPreloadClear();
    }
    // A player with items in three composite slots.
    AvChar* DressedPlayer(u32 agent) {
        Agent(agent, 0x30000007);
        AvCreatePlayer(agent, 0x30000007, 7);
        AvChar* av = AvGetCharacter(agent);
        if (!av || !av->baseComposite) return nullptr;
        AvCharSetItem(agent, 3, 1000 + kItemTorso);
        AvCharSetItem(agent, 4, 1000 + kItemGloves);
        AvCharSetItem(agent, 8, 1000 + kCostumeHead);
        CpsUpdate();
        return av;
    }
    static u32 FirstSequence(HModel model) { return ModelFromHandle(model, "test", 0)->animation->sequences[0].id; }
    static u32 Playing(HModel model) {
        const ModelSequence* s = ModelFromHandle(model, "test", 0)->primary.sequence;
        return s ? s->id : 0;
    }
};

}  // namespace

// The clone of a player is a figure of its own, from the type's appearance, wearing what the
// avatar's composite wears in its nine slots; later changes to either stay with it. A morphed
// character's clone is the morph's model, a non-player's its type's; they play the view idle.
TEST_F(AvCharClones, AClonesLookIsTheCharactersAndItsModelIsItsOwn) {
    AvChar* av = DressedPlayer(90);
    ASSERT_NE(nullptr, av);
    HModel model = nullptr;
    HComposite composite = nullptr;
    AvCloneCharModel(90, &model, &composite);
    ASSERT_NE(nullptr, model);
    ASSERT_NE(nullptr, composite);
    EXPECT_NE(av->baseComposite, composite);
    EXPECT_NE(ModelFromHandle(av->model, "test", 0), ModelFromHandle(model, "test", 0));
    for (u32 slot = 0; slot < AV_CHAR_COMPOSITE_SLOTS; slot++)
        EXPECT_EQ(CpsGetSlotItem(av->baseComposite, slot), CpsGetSlotItem(composite, slot)) << slot;
    EXPECT_EQ(1000u + kItemTorso, CpsGetSlotItem(composite, 3));
    CpsUpdate();
    EXPECT_EQ(Vertices(av->model), Vertices(model));
    EXPECT_TRUE(HasPart(model, kGeomItem)) << "the torso item is worn";
    // The clone and the avatar go their own ways.
    AvCharSetItem(90, 3, 0);
    CpsUpdate();
    EXPECT_EQ(1000u + kItemTorso, CpsGetSlotItem(composite, 3));
    EXPECT_TRUE(HasPart(model, kGeomItem));
    EXPECT_FALSE(HasPart(av->model, kGeomItem));
    HandleClose(model);
    HandleClose(composite);

    struct Case {
        const char* what;
        u32 type, morph, wantFirst;
    };
    const Case cases[] = {
        {"a non-player: its type's model", 0x20000001, 0, 0x7440},
        {"a morphed non-player: the morph's model", 0x20000001, 0x20000002, 0x7441},
        {"a morphed player: the morph's model", 0x30000007, 0x20000001, 0x7440},
    };
    u32 agent = 91;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Agent(agent, c.type);
        if (c.type >> 28 == 3)
            AvCreatePlayer(agent, c.type, 8);
        else
            AvCreateNpc(agent, c.type);
        if (c.morph) AvSetCharMorph(agent, c.morph);
        AvCloneCharModel(agent, &model, &composite);
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(c.wantFirst, FirstSequence(model));
        EXPECT_EQ(kViewIdle, Playing(model));
        EXPECT_NE(ModelFromHandle(AvGetCharacter(agent)->model, "test", 0), ModelFromHandle(model, "test", 0));
        HandleClose(model);
        HandleClose(composite);
        AvDestroyCharacter(agent++);
    }
    // No character: both outs are 0.
    model = (HModel)1;
    composite = (HComposite)1;
    AvCloneCharModel(99, &model, &composite);
    EXPECT_EQ(nullptr, model);
    EXPECT_EQ(nullptr, composite);
    AvDestroyCharacter(90);
}

// Rebuilding a character's model keeps what its composite wears in the nine slots and sets its
// stance's fidget going.
TEST_F(AvCharClones, ARebuiltFigureKeepsItsSlotItems) {
    AvChar* av = DressedPlayer(90);
    ASSERT_NE(nullptr, av);
    u32 builds = av->builds;
    AvRebuildCharModel(90);
    EXPECT_EQ(builds + 1, av->builds);
    EXPECT_EQ(1000u + kItemTorso, CpsGetSlotItem(av->baseComposite, 3));
    EXPECT_EQ(1000u + kItemGloves, CpsGetSlotItem(av->baseComposite, 4));
    EXPECT_EQ(1000u + kCostumeHead, CpsGetSlotItem(av->baseComposite, 8));
    CpsUpdate();
    EXPECT_TRUE(HasPart(av->model, kGeomItem));
    EXPECT_EQ(6u, av->currentAction);
    AvDestroyCharacter(90);
}

// A model view closes its clone when it goes: the avatar's figure is drawn on as before.
TEST_F(AvCharDraw, ClosingAClonedFigureLeavesTheAvatarDrawn) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    g_types[0x30000007] = {0, 0, 0, Appearance(1, 0, 0, 0), 0, 1, 0, 5};
    Agent(90, 0x30000007);
    AvCreatePlayer(90, 0x30000007, 7);
    AvChar* av = AvGetCharacter(90);
    ASSERT_NE(nullptr, av);
    AvApiUpdate(0.05f);
    LookAt(av->position);
    u32 shown = Frame();
    ASSERT_GT(shown, 200u);
    HModel model = nullptr;
    HComposite composite = nullptr;
    AvCloneCharModel(90, &model, &composite);
    ASSERT_NE(nullptr, model);
    HandleClose(model);
    HandleClose(composite);
    for (int i = 0; i < 3; i++) EXPECT_EQ(shown, Frame()) << i;
    AvDestroyCharacter(90);
}
