// The avatars' sounds through the sound engine on its mute device: which sounds start, where,
// in which category and class, and the values their scripts receive; the hit meter and its
// crowd sounds; sounds the models list for footsteps, hits and impacts.
#include <math.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Av/AvSound.h"
#include "Av/AvSoundFixture.h"
#include "Av/CpsInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Snd/SndInternal.h"
#include "Snd/SndTestUtil.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

TEST_F(AvSounds, OneShotsStartByTableWithTheirFlagsAndPlaces) {
    const Vec3 at = {10, 20, -30};
    struct Row {
        const char* what;
        void (*play)(const Vec3*);
        i32 quality;
        u32 id;  // 0: nothing starts
        u32 flags;
        float range;
    };
    const Row rows[] = {
        {"rustle, leather first", [](const Vec3* p) { AvSoundPlayRustle(0x262, p, 0); }, 2, 230139, 0x41, 0},
        {"rustle, 0x2 before 0x200", [](const Vec3* p) { AvSoundPlayRustle(0x202, p, 0); }, 2, 230040, 0x41, 0},
        {"rustle, 0x200 before 0x40", [](const Vec3* p) { AvSoundPlayRustle(0x240, p, 0); }, 2, 230106, 0x41, 0},
        {"rustle, no material bit", [](const Vec3* p) { AvSoundPlayRustle(0x81, p, 1); }, 4, 0, 0, 0},
        {"rustle at quality 1, player", [](const Vec3* p) { AvSoundPlayRustle(0x40, p, 1); }, 1, 230073, 0x2041, 0},
        {"rustle at quality 1, other", [](const Vec3* p) { AvSoundPlayRustle(0x40, p, 0); }, 1, 0, 0, 0},
        {"rustle at quality 0, player", [](const Vec3* p) { AvSoundPlayRustle(0x40, p, 1); }, 0, 0, 0, 0},
        {"hit, table", [](const Vec3* p) { AvSoundPlayHit(0, 4, 0x8, p, 2000, 0, 0, 0); }, 2, 175271, 0x1, 2000},
        {"hit, last column", [](const Vec3* p) { AvSoundPlayHit(0, 6, 0x200, p, 0, 0, 0, 1); }, 2, 205701, 0x2001, 0},
        {"hit, category default", [](const Vec3* p) { AvSoundPlayHit(0, 9, 0x1, p, 0, 0, 0, 0); }, 2, 107746, 0x1, 0},
        {"hit, category 0 falls back on row 3", [](const Vec3* p) { AvSoundPlayHit(0, 0, 0x4, p, 0, 0, 0, 0); }, 2, 78981, 0x1, 0},
        {"hit, category without sounds", [](const Vec3* p) { AvSoundPlayHit(0, 5, 0x400, p, 0, 0, 0, 0); }, 2, 0, 0, 0},
        {"hit, no damage kind", [](const Vec3* p) { AvSoundPlayHit(0, 4, 0, p, 0, 0, 0, 0); }, 2, 0, 0, 0},
        {"hit, category out of range", [](const Vec3* p) { AvSoundPlayHit(0, 16, 1, p, 0, 0, 0, 0); }, 2, 0, 0, 0},
        {"fixed 0", [](const Vec3* p) { AvSoundPlayFixed(0, p, 0); }, 2, 230194, 0x41, 0},
        {"fixed -7", [](const Vec3* p) { AvSoundPlayFixed(-7, p, 1); }, 2, 111858, 0x2041, 0},
        {"fixed -8: none", [](const Vec3* p) { AvSoundPlayFixed(-8, p, 1); }, 2, 0, 0, 0},
        {"scripted", [](const Vec3* p) { AvSoundPlayScripted(1, 2, 3, p, 0); }, 2, 276806, 0x1, 0},
        {"model event without a model", [](const Vec3* p) { AvSoundPlayModelEvent(0, 0, p, 0); }, 2, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SndSetQualityLevel(r.quality);
        r.play(&at);
        std::vector<Started> s = Take();
        if (!r.id) {
            EXPECT_EQ(0u, s.size());
            continue;
        }
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(r.id, s[0].id);
        EXPECT_EQ(r.flags, s[0].flags);
        EXPECT_EQ(r.range, s[0].range);
        EXPECT_EQ(at.x, s[0].at.x);
        EXPECT_EQ(at.y, s[0].at.y);
        EXPECT_EQ(at.z, s[0].at.z);
    }
    EXPECT_ED_ASSERT_IN(AvSoundPlayFixed(1, &at, 0), "AvSound");
}

TEST_F(AvSounds, WhooshPlaysNearTheTargetWithTheFlightTimeForItsScript) {
    const Vec3 from = {0, 0, -100}, to = {1000, -500, -100};
    Prime([&] { AvSoundPlayWhoosh(&from, &to, 1.0f, 0); });
    const struct {
        float seconds;
        u32 ms;
    } rows[] = {{0.25f, 100}, {0.3f, 100}, {0.5f, 280}, {1.5f, 1280}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.seconds);
        AvSoundPlayWhoosh(&from, &to, r.seconds, 1);
        std::vector<Started> s = Take();
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(301114u, s[0].id);
        EXPECT_EQ(0x2001u, s[0].flags);
        EXPECT_FLOAT_EQ(900, s[0].at.x);
        EXPECT_FLOAT_EQ(-450, s[0].at.y);
        RunScripts();
        EXPECT_EQ(r.ms, SndGetVariable(0xF604410C));
    }
}

TEST_F(AvSounds, HitAndScriptedSoundsHandTheirValuesToTheirScripts) {
    const Vec3 at = {1, 2, 3};
    Prime([&] { AvSoundPlayHit(0, 4, 0x8, &at, 0, 0, 0, 0); });
    AvSoundPlayHit(0, 4, 0x8, &at, 0, 1, 0, 0);
    RunScripts();
    EXPECT_EQ(1u, SndGetVariable(0xD2064289)) << "critical";
    EXPECT_EQ(0u, SndGetVariable(0xD204D98E)) << "not killing: not set";
    AvSoundPlayHit(0, 4, 0x8, &at, 0, 0, 1, 0);
    RunScripts();
    EXPECT_EQ(0u, SndGetVariable(0xD2064289));
    EXPECT_EQ(1u, SndGetVariable(0xD204D98E)) << "killing";

    Prime([&] { AvSoundPlayScripted(0, 0, 0, &at, 0); });
    AvSoundPlayScripted(7, 0x50, 9, &at, 0);
    RunScripts();
    EXPECT_EQ(7u, SndGetVariable(0x590BA63D));
    EXPECT_EQ(9u, SndGetVariable(0x590BC47E));
    EXPECT_EQ(6u, SndGetVariable(0x590BC668)) << "the highest bit of 0x50";
}

TEST_F(AvSounds, KindBitsAreEquallyLikely) {
    const Vec3 at = {0, 0, 0};
    // Category 4, kinds 0x1, 0x8 and 0x100.
    u32 counts[3] = {};
    RandomSeed(7, 11);
    for (int i = 0; i < 600; i++) {
        AvTriggerAdvance(20.0f);  // the meter restarts: no crowd sounds
        AvSoundPlayHit(0, 4, 0x109, &at, 0, 0, 0, 0);
        for (u32 id : TakeIds()) {
            counts[0] += id == 175238;
            counts[1] += id == 175271;
            counts[2] += id == 175311;
        }
        SndStopAll(0);
        SndUpdate();
        seen.clear();
        Take();
    }
    for (u32 c : counts) {
        EXPECT_GT(c, 140u);
        EXPECT_LT(c, 260u);
    }
    EXPECT_EQ(600u, counts[0] + counts[1] + counts[2]);
}

TEST_F(AvSounds, TheHitMeterCountsAFewSecondsAndHeavyFightingAddsCrowds) {
    const Vec3 at = {0, 0, 0};
    auto hit = [&] { AvSoundPlayHit(0, 3, 0x4, &at, 0, 0, 0, 0); };
    // Ten hits, then later ones: within four buckets they add up, past them the oldest drops.
    for (int i = 0; i < 10; i++) hit();
    EXPECT_EQ(10u, AvSoundHitMeterTotal());
    AvTriggerAdvance(4.6f);  // bucket 3
    hit();
    EXPECT_EQ(11u, AvSoundHitMeterTotal());
    AvTriggerAdvance(1.5f);  // bucket 4: the first bucket drops
    hit();
    EXPECT_EQ(2u, AvSoundHitMeterTotal());
    AvTriggerAdvance(12.5f);  // a long pause: the meter restarts
    hit();
    EXPECT_EQ(1u, AvSoundHitMeterTotal());
    Take();

    // Fifteen hits never bring a crowd; from the sixteenth one in six does.
    u32 crowds = 0;
    for (int i = 1; i < 15; i++) hit();
    for (u32 id : TakeIds()) crowds += id == 78953;
    EXPECT_EQ(0u, crowds);
    for (int i = 0; i < 600; i++) {
        hit();
        for (u32 id : TakeIds()) crowds += id == 78953;
        SndStopAll(0);
        SndUpdate();
        seen.clear();
        Take();
    }
    EXPECT_GT(crowds, 60u);
    EXPECT_LT(crowds, 150u);
}

TEST_F(AvSounds, ModelSoundsForFootstepsHitsAndImpacts) {
    MakeSoundModel({{0xD5197636, kStepSound},   // ground 1, profession 2, foot 0
                    {0xD51976C0, kStepSound2},  // foot 1
                    {0x3002959E, kHitSound},    // kind bit 2, second key 0x314AC299
                    {0x300F0AA8, kImpactSound}});
    const Vec3 at = {5, 6, 7};
    struct Row {
        const char* what;
        void (*play)(HModel, const Vec3*);
        u32 id;
        u32 flags;
    };
    const Row rows[] = {
        {"footstep without a profession: profession 2", [](HModel m, const Vec3* p) { AvSoundPlayFootstep(m, 0, 0, 1, p, 0); }, kStepSound, 0x41},
        {"the other foot", [](HModel m, const Vec3* p) { AvSoundPlayFootstep(m, 1, 2, 1, p, 1); }, kStepSound2, 0x2041},
        {"a profession the model has no step for", [](HModel m, const Vec3* p) { AvSoundPlayFootstep(m, 0, 1, 1, p, 0); }, 0, 0},
        {"ground 13", [](HModel m, const Vec3* p) { AvSoundPlayFootstep(m, 0, 2, 13, p, 0); }, 0, 0},
        {"hit on category 0: the model's sound", [](HModel m, const Vec3* p) { AvSoundPlayHit(m, 0, 0x4, p, 0, 0, 0, 0); }, kHitSound, 0x1},
        {"hit on category 0, other kind: row 3", [](HModel m, const Vec3* p) { AvSoundPlayHit(m, 0, 0x8, p, 0, 0, 0, 0); }, 78986, 0x1},
        {"impact event", [](HModel m, const Vec3* p) { AvSoundPlayModelEvent(m, 0, p, 0); }, kImpactSound, 0x41},
        {"event without sounds", [](HModel m, const Vec3* p) { AvSoundPlayModelEvent(m, 3, p, 0); }, 0, 0},
    };
    PutStream(78986, 0, EchoScript());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.play(model, &at);
        std::vector<Started> s = Take();
        if (!r.id) {
            EXPECT_EQ(0u, s.size());
            continue;
        }
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(r.id, s[0].id);
        EXPECT_EQ(r.flags, s[0].flags);
        EXPECT_EQ(at.z, s[0].at.z);
    }
    EXPECT_ED_ASSERT_IN(AvSoundPlayFootstep(model, 0, 2, 0, &at, 0), "AvSound");
}

// Every ground, profession and foot steps on a sound of its own: a model that lists one sound
// under each step key of the content (the six keys the content names first, then grounds 12167
// apart, professions fanned about the first's key 529 apart and the right foot 138 above the
// left) sounds each step with its own sound, and nothing for a ground past 12.
TEST_F(AvSounds, EveryGroundProfessionAndFootStepsOnItsOwnSound) {
    const u32 named[6] = {0xD5197425, 0xD51974AF, 0xD5197636, 0xD51976C0, 0xD5197214, 0xD519729E};
    const i32 fan[10] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5};
    auto key = [&](u32 ground, u32 profession, u32 foot) {
        return 0xD5197425u + 12167u * (ground - 1) + (u32)(529 * fan[profession - 1]) + 138u * foot;
    };
    for (u32 i = 0; i < 6; i++) ASSERT_EQ(named[i], key(1, 1 + i / 2, i % 2)) << i;
    const u32 kFirstSound = 0x7600;
    std::vector<std::array<u32, 2>> listed;
    const std::vector<u8> echo = EchoScript();
    for (u32 ground = 1; ground <= 12; ground++)
        for (u32 profession = 1; profession <= 10; profession++)
            for (u32 foot = 0; foot < 2; foot++) {
                const u32 soundFile = kFirstSound + (u32)listed.size();
                PutStream(soundFile, 0, echo);
                listed.push_back({key(ground, profession, foot), soundFile});
            }
    MakeSoundModel(listed);
    const Vec3 at = {1, 2, 3};
    std::vector<u32> heard;
    for (u32 ground = 1; ground <= 13; ground++)
        for (u32 profession = 1; profession <= 10; profession++)
            for (u32 foot = 0; foot < 2; foot++) {
                AvSoundPlayFootstep(model, foot, profession, ground, &at, 0);
                std::vector<Started> s = Take();
                if (ground == 13) {
                    EXPECT_EQ(0u, s.size()) << "ground 13";
                    continue;
                }
                ASSERT_EQ(1u, s.size()) << "ground " << ground << ", profession " << profession << ", foot " << foot;
                heard.push_back(s[0].id);
            }
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(240, std::unique(heard.begin(), heard.end()) - heard.begin());
}

}  // namespace

namespace {

u32 g_instance = 1;
u32 Instance() { return g_instance; }
// Type 0x20000001 is level 10, 0x20000002 level 20.
u32 TypeWords(u32 code, u32 out[8]) {
    for (u32 i = 0; i < 8; i++) out[i] = 0;
    out[7] = code == 0x20000001 ? 10 : 20;
    return 1;
}

// Characters around the camera at (1000, 1000): a party member and enemies.
class AvCharSounds : public AvSounds {
protected:
    void SetUp() override {
        AvSounds::SetUp();
        AvApiShutdown();
        g_instance = 1;
        AvServices s = {};
        s.getInstanceType = Instance;
        AvSetServices(&s);
        AvCharServices c = {};
        c.getCharTypeWords = TypeWords;
        c.isAgentRemembered = [](u32 agent) -> u32 { return agent == 40; };  // the party's member
        AvCharSetServices(&c);
        AvApiInit();
        const Vec3 eye = {1000, 1000, -500}, target = {1100, 1000, -500};
        AvSetCamera(&eye, &target);
        SndSetMusicState(0, 0);
    }
    void TearDown() override {
        AvSounds::TearDown();
        AvSetServices(nullptr);
        AvCharSetServices(nullptr);
    }
    AvChar* Spawn(u32 agent, u32 type, float x, float y) {
        agtest::Create c;
        c.id = agent;
        c.type = type;
        c.x = x;
        c.y = y;
        SendCreate(c);
        AvCreateNpc(agent, type);
        AvChar* av = AvGetCharacter(agent);
        if (av) av->position = {x, y, -500};
        return av;
    }
    // Seconds of frames of a tenth of a second.
    void Run(float seconds) {
        for (int i = 0; i < (int)lroundf(seconds * 10); i++) AvMusicUpdate(0.1f);
    }
};

}  // namespace

TEST_F(AvCharSounds, CombatMusicFollowsTheThreatAndTheAlertParty) {
    AvChar* friendly = Spawn(40, 0x20000001, 5000, 5000);  // far from the camera: no threat
    ASSERT_NE(nullptr, friendly);
    ASSERT_EQ(AV_CHAR_PARTY, friendly->charFlags & AV_CHAR_PARTY);
    friendly->allegiance = 1;
    AvChar* enemy = Spawn(41, 0x20000002, 1500, 1000);  // 500 from the eye
    if (enemy) enemy->allegiance = 3;  // an enemy to the player
    ASSERT_NE(nullptr, enemy);

    // No alert party member: no combat however strong the threat.
    AvMusicNoteCombat();
    Run(2);
    EXPECT_FLOAT_EQ(2.0f, AvMusicThreatRatio());
    EXPECT_EQ(0u, AvMusicInCombat());
    EXPECT_EQ(0u, SndGetMusicMode());

    // The party member turns alert: combat, and the music engine's combat mode.
    AvCharEnterAlert(friendly);
    ASSERT_EQ(1u, AvManagerAlertCount(0));
    AvMusicNoteCombat();
    Run(0.1f);
    EXPECT_EQ(1u, AvMusicInCombat());
    EXPECT_EQ(2u, SndGetMusicMode());
    EXPECT_EQ(1u, SndGetVariable(0x8F249BB0));

    // The enemy goes beyond 1200: a third of its level counts; beyond 2400 nothing. Five
    // seconds after the last combat note with the ratio at most 0.1 the fight is over.
    enemy->position = {1000, 2500, -500};
    Run(1.05f);
    EXPECT_NEAR(6.0f / 10.0f, AvMusicThreatRatio(), 1e-6);
    AvMusicNoteCombat();
    enemy->position = {1000, 3500, -500};
    Run(4.0f);
    EXPECT_FLOAT_EQ(0.0f, AvMusicThreatRatio());
    EXPECT_EQ(1u, AvMusicInCombat()) << "four seconds after the note";
    Run(1.1f);
    EXPECT_EQ(0u, AvMusicInCombat());
    EXPECT_EQ(0u, SndGetMusicMode());
    EXPECT_EQ(0u, SndGetVariable(0x8F249BB0));

    // A glowing boss counts four times and is told to the music when the fight ends while it
    // stands near: the party's alert ended and the last note is 30 seconds old.
    enemy->position = {1500, 1000, -500};
    enemy->charFlags |= AV_CHAR_GLOW;
    AvMusicNoteCombat();
    Run(1.0f);
    EXPECT_FLOAT_EQ(8.0f, AvMusicThreatRatio());
    EXPECT_EQ(1u, AvMusicInCombat());
    AvCharLeaveAlert(friendly, 0);
    ASSERT_EQ(0u, AvManagerAlertCount(0));
    SndSetVariable(0xCCBDD8BD, 7);
    for (int i = 0; i < 28; i++) AvMusicUpdate(1.0f);  // frames of a second: each one evaluates
    EXPECT_EQ(1u, AvMusicInCombat());
    EXPECT_EQ(7u, SndGetVariable(0xCCBDD8BD)) << "set only on the way out";
    // The frame that evaluates and leaves: the boss flag and the high ratio go to the music.
    AvMusicUpdate(1.0f);
    EXPECT_EQ(0u, AvMusicInCombat());
    EXPECT_EQ(1u, SndGetVariable(0xCCBDD8BD));
    EXPECT_EQ(1u, SndGetVariable(0x44F40CE5));

    // In a town the ratio is 0: combat never starts there.
    g_instance = 0;
    AvMapInit();
    AvCharEnterAlert(friendly);
    AvMusicNoteCombat();
    Run(3);
    EXPECT_FLOAT_EQ(0.0f, AvMusicThreatRatio());
    EXPECT_EQ(0u, AvMusicInCombat());
    AvCharLeaveAlert(friendly, 0);
}

TEST_F(AvCharSounds, TheSoundEngineEndsCombatWhenTheThreatIsLow) {
    AvChar* friendly = Spawn(40, 0x20000001, 5000, 5000);
    ASSERT_NE(nullptr, friendly);
    friendly->allegiance = 1;
    AvChar* enemy = Spawn(41, 0x20000002, 1500, 1000);
    if (enemy) enemy->allegiance = 3;  // an enemy to the player
    AvCharEnterAlert(friendly);
    AvMusicNoteCombat();
    Run(1);
    ASSERT_EQ(1u, AvMusicInCombat());
    SndFireHandler(0x4F262824);
    EXPECT_EQ(1u, AvMusicInCombat()) << "ratio 2";
    enemy->position = {1000, 3500, -500};
    Run(1);
    EXPECT_EQ(1u, AvMusicInCombat()) << "the note is a second old";
    SndFireHandler(0x4F262824);
    EXPECT_EQ(0u, AvMusicInCombat());
    EXPECT_EQ(0u, SndGetMusicMode());
    AvCharLeaveAlert(friendly, 0);
}

TEST_F(AvCharSounds, MusicEventsAreKeptPerCategoryAndAvatarAndExpire) {
    for (u32 i = 0; i < 6; i++) ASSERT_NE(nullptr, Spawn(50 + i, 0x20000002, 1100 + 10.0f * i, 1000));
    ASSERT_NE(nullptr, Spawn(60, 0x20000002, 3000, 1000));  // 2000 from the eye
    AvMusicNoteEvent(50, 0x363540B9);
    EXPECT_EQ(0u, AvMusicEventCount()) << "only in music modes 1 and 3";
    SndSetMusicState(1, 0);
    AvMusicNoteEvent(50, 0x363540B9);
    AvMusicNoteEvent(50, 0x303BDCAA);  // one event per avatar
    AvMusicNoteEvent(60, 0x363540B9);  // too far
    AvMusicNoteEvent(51, 0x12345678);  // no such category
    EXPECT_EQ(1u, AvMusicEventCount());
    for (u32 i = 1; i < 6; i++) AvMusicNoteEvent(50 + i, i & 1 ? 0x31939CBB : 0x43394F1D);  // one category
    EXPECT_EQ(5u, AvMusicEventCount()) << "four of category 2, one of category 1";
    AvMusicForgetAvatar(50);
    EXPECT_EQ(4u, AvMusicEventCount());
    Run(11.5f);
    EXPECT_EQ(4u, AvMusicEventCount());
    Run(1.0f);
    EXPECT_EQ(0u, AvMusicEventCount()) << "expired after 12 s";
    SndSetMusicState(0, 0);
}

TEST_F(AvSounds, ALandingMissileSoundsItsModelsImpact) {
    MakeSoundModel({{0x300F0AA8, kImpactSound}});
    const std::u16string name = IdName(kModel);
    const GrVec3 from = {1000, 1000, 0}, to = {1400, 1000, 0};
    AvProj* p = AvProjLaunch(name.c_str(), &from, &to, 0.5f, 0);
    ASSERT_NE(nullptr, p);
    Array<HGrModel> draw;
    AvProjUpdateAll(&draw, 0.3f);
    EXPECT_EQ(0u, Take().size()) << "still flying";
    AvProjUpdateAll(&draw, 0.3f);
    std::vector<Started> s = Take();
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(kImpactSound, s[0].id);
    EXPECT_EQ(0x41u, s[0].flags);
    EXPECT_FLOAT_EQ(1400, s[0].at.x);
    EXPECT_FLOAT_EQ(1000, s[0].at.y);
}

TEST_F(AvCharSounds, DamageShownOnAVictimSoundsTheAttackersWeaponOnARandomBodyPart) {
    AvChar* attacker = Spawn(40, 0x20000001, 1100, 1000);
    AvChar* victim = Spawn(41, 0x20000002, 1200, 1000);
    ASSERT_NE(nullptr, attacker);
    ASSERT_NE(nullptr, victim);
    attacker->weaponSoundClass = 4;
    Take();
    const u32 parts[] = {175260, 175271, 175272, 175283, 175294};  // kind bits 0x4 .. 0x40
    u32 heard = 0, silent = 0;
    RandomSeed(3, 5);
    for (int i = 0; i < 80; i++) {
        AvCharArgs x;
        x.a = 40;
        x.b = x.c = AvCharFloatBits(-0.001f);
        x.e = i == 79 ? 0x40000 : 0;  // the last one is silent
        AvCharQueueEffect(41, 2, x);
        AvApiUpdate(0.05f);
        std::vector<Started> s = Take();
        if (i == 79) {
            silent = (u32)s.size();
            break;
        }
        ASSERT_EQ(1u, s.size());
        EXPECT_NE(std::end(parts), std::find(std::begin(parts), std::end(parts), s[0].id)) << s[0].id;
        EXPECT_EQ(0x1u, s[0].flags);
        EXPECT_FLOAT_EQ(victim->position.x, s[0].at.x);
        heard |= 1u << (std::find(std::begin(parts), std::end(parts), s[0].id) - std::begin(parts));
        SndStopAll(0);
        SndUpdate();
        seen.clear();
        Take();
    }
    EXPECT_EQ(0x1Fu, heard) << "every body part in 79 hits";
    EXPECT_EQ(0u, silent);
}

// The hit that waits for a shot (action 12) sounds the weapon class of the item the shot
// names, not its launcher's: a gadget's shot and a character's alike. A type-32 item is class
// 4 (its row by body part), a type-22 item with modifier value 3 class 9 (one sound), an item
// the item client does not know class 0 (row 3, the victim's model listing no hits).
TEST_F(AvCharSounds, AShotsHitSoundsTheWeaponClassOfTheItemItNames) {
    for (u32 id : {78986u, 175220u, 111856u, 79008u}) PutStream(id, 0, EchoScript());
    AvCharServices c = *AvCharGetServices();
    c.getItemType = [](u32 item, u32* type) -> u32 {
        if (item != 501 && item != 502) return 0;
        *type = item == 501 ? 32 : 22;
        return 1;
    };
    c.itemGetModifierValue = [](u32 item) -> u32 { return item == 502 ? 3 : 0; };
    AvCharSetServices(&c);
    AvChar* archer = Spawn(40, 0x20000001, 1100, 1000);
    ASSERT_NE(nullptr, Spawn(41, 0x20000002, 1200, 1000));
    ASSERT_NE(nullptr, archer);
    archer->weaponSoundClass = 4;
    agtest::Create g;
    g.id = 60;
    g.x = 1150;
    g.y = 1000;
    SendCreate(g);
    AvCreateGadget(60, 99);
    ASSERT_NE(nullptr, AvManagerFindGadget(60));
    AvApiUpdate(0.01f);
    Take();

    const std::vector<u32> class4 = {175260, 175271, 175272, 175283, 175294}, class9 = {107746},
                           class0 = {78981, 78986, 175220, 111856, 79008};
    const struct {
        const char* what;
        u32 launcher;  // 0: the gadget
        u32 item;
        const std::vector<u32>* heard;
    } cases[] = {
        {"a gadget's shot of a type-32 item", 0, 501, &class4},
        {"a gadget's shot of a type-22 item", 0, 502, &class9},
        {"a gadget's shot of an unknown item", 0, 777, &class0},
        {"a class-4 archer's shot of a type-22 item", 40, 502, &class9},
    };
    RandomSeed(3, 5);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (int i = 0; i < 6; i++) {
            AvCharArgs hit, damage;
            hit.a = 9;
            hit.b = k.item;
            if (k.launcher)
                AvCharQueueAction(k.launcher, 12, hit);
            else
                AvGadgetQueueAction(60, 9, k.item);
            damage.a = k.launcher ? k.launcher : 60;
            damage.b = damage.c = AvCharFloatBits(-0.001f);
            AvCharQueueEffect(41, 2, damage);
            AvApiUpdate(0.05f);
            AvApiUpdate(0.05f);
            std::vector<Started> s = Take();
            ASSERT_EQ(1u, s.size());
            EXPECT_NE(k.heard->end(), std::find(k.heard->begin(), k.heard->end(), s[0].id)) << s[0].id;
            SndStopAll(0);
            SndUpdate();
            seen.clear();
            Take();
        }
    }
}

TEST_F(AvCharSounds, AFootstepEventSoundsTheStepOfTheGroundAndFoot) {
    MakeSoundModel({{0xD5197636, kStepSound}, {0xD51976C0, kStepSound2}});  // ground 1, profession 2
    AvChar* av = Spawn(40, 0x20000001, 1100, 1000);
    ASSERT_NE(nullptr, av);
    HModel own = av->model;
    av->model = model;  // the test's model lists the steps
    Take();
    // The flat ground has no surface kind: ground 1; no profession counts as profession 2.
    AvCharScheduleEvent(av, 0.01f, 10, 1, 0);
    AvApiUpdate(0.05f);
    std::vector<Started> s = Take();
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(kStepSound2, s[0].id);
    EXPECT_EQ(0x41u, s[0].flags);
    EXPECT_FLOAT_EQ(1100, s[0].at.x);
    av->charFlags |= AV_CHAR_PLAYER_AVATAR;
    AvCharScheduleEvent(av, 0.01f, 10, 0, 0);
    AvApiUpdate(0.05f);
    s = Take();
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(kStepSound, s[0].id);
    EXPECT_EQ(0x2041u, s[0].flags);
    av->charFlags &= ~AV_CHAR_PLAYER_AVATAR;
    av->model = own;
}

// An attack's swing (event 18) sounds the weapon's swing (the model's event sound 5) at the
// swinging character once it has been drawn: without a main-hand item the character's own
// model swings; with one, the item the base composite shows in its main hand. A character not
// yet drawn, or whose main-hand item has no model, swings silently.
TEST_F(AvCharSounds, ASwingSoundsTheWeaponsSwing) {
    const u32 kSwingKey = 0x3282286F, kSword = 0x7420, kBody = 0x7421, kSwordSwing = 0x7505;
    MakeSoundModel({{kSwingKey, kStepSound}});
    TestAnim swordAnim;
    swordAnim.namedSounds.push_back({kSwingKey, 0});
    const std::vector<u8> sword = MakeModel(TestGeom(), swordAnim, {IdName(kSwordSwing)});
    PutStream(kSword, MDL_STREAM_BLOATED, sword);
    PutStream(kSword, 0, sword);  // linked models come from downloaded files
    PutStream(kBody, MDL_STREAM_BLOATED, MakeModel(TestGeom(), TestAnim()));
    PutStream(kSwordSwing, 0, EchoScript());
    const CpsServices savedServices = *CpsGetServices();
    CpsServices services = savedServices;
    services.getItemData = [](u32 item, CpsItemData* out) -> u32 {
        if (item != 1) return 0;
        *out = CpsItemData{0x7420, 32, 0, 0, 0, 0};
        return 1;
    };
    CpsSetServices(&services);
    const f32 origin[3] = {0, 0, 0};
    HComposite armed = CpsCreateComposite(kBody, 0, origin, nullptr, nullptr);
    CpsSetSlotItem(armed, 0, 1, 0);
    CpsUpdate();
    CpsSetServices(&savedServices);
    HComposite bare = CpsCreateComposite(kBody, 0, origin, nullptr, nullptr);
    CpsUpdate();

    AvChar* av = Spawn(40, 0x20000001, 1100, 1000);
    ASSERT_NE(nullptr, av);
    const HModel ownModel = av->model;
    const Handle ownComposite = av->baseComposite;
    const u32 ownFlags = av->flags, ownType = av->mainType;
    av->model = model;  // the character's own model lists a swing
    struct Case {
        const char* what;
        bool drawn;
        u32 mainType;
        HComposite composite;
        u32 heard;
    } cases[] = {
        {"no main-hand item: the model swings", true, AV_CHAR_NO_ITEM_TYPE, 0, kStepSound},
        {"a sword in the main hand", true, 2, armed, kSwordSwing},
        {"a main-hand item without a model", true, 2, bare, 0},
        {"not drawn yet", false, AV_CHAR_NO_ITEM_TYPE, 0, 0},
    };
    Take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        av->flags = c.drawn ? (ownFlags | AV_FLAG_DRAWN) : (ownFlags & ~(u32)AV_FLAG_DRAWN);
        av->mainType = (u8)c.mainType;
        av->baseComposite = c.composite;
        AvCharScheduleEvent(av, 0.01f, 18, 0, 0);
        AvApiUpdate(0.05f);
        std::vector<Started> s = Take();
        if (!c.heard) {
            EXPECT_EQ(0u, s.size());
            continue;
        }
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(c.heard, s[0].id);
        EXPECT_EQ(0x41u, s[0].flags);
        EXPECT_FLOAT_EQ(1100, s[0].at.x);
    }
    av->model = ownModel;
    av->baseComposite = ownComposite;
    av->flags = ownFlags;
    av->mainType = (u8)ownType;
    HandleClose(armed);
    HandleClose(bare);
}

// A footstep rustles the gear of body parts 3 and 2: for a player the item classes its
// composite wears in those slots, for any other character the flags of its model. The first
// material present chooses the sound: cloth (0x20) before mail (0x2) before hide (0x200).
TEST_F(AvCharSounds, AFootstepRustlesThePlayersWornGearOrTheModel) {
    const u32 kBody = 0x7421, kCloth = 0x7422, kMail = 0x7423, kHide = 0x7424;
    auto put = [](u32 id, u32 fileFlags) {
        TestGeom g;
        g.fileFlags = fileFlags;
        const std::vector<u8> bytes = MakeModel(g, TestAnim());
        PutStream(id, MDL_STREAM_BLOATED, bytes);
        PutStream(id, 0, bytes);  // linked models come from downloaded files
    };
    put(kBody, 0);
    put(kCloth, 1u << 4);   // cloth: 0x20
    put(kMail, 1u << 11);   // mail: 0x2
    put(kHide, 1u << 14);   // hide: 0x200
    const std::u16string hideName = IdName(kHide);
    MdlTestAwaitPreload(hideName.c_str());
    const f32 origin[3] = {0, 0, 0};
    HModel hide = ModelCreate(hideName.c_str(), origin, 0, nullptr);
    ASSERT_NE(nullptr, hide);
    const CpsServices savedServices = *CpsGetServices();
    CpsServices services = savedServices;
    // Item 3 is cloth worn at the body's point 2, item 2 mail worn at point 3.
    services.getItemData = [](u32 item, CpsItemData* out) -> u32 {
        if (item == 3) *out = CpsItemData{0x7422, 16, 0, 0, 0, 0};
        else if (item == 2) *out = CpsItemData{0x7423, 24, 0, 0, 0, 0};
        else return 0;
        return 1;
    };
    CpsSetServices(&services);
    HComposite both = CpsCreateComposite(kBody, 0, origin, nullptr, nullptr);
    CpsSetSlotItem(both, 3, 3, 0);
    CpsSetSlotItem(both, 2, 2, 0);
    HComposite mailOnly = CpsCreateComposite(kBody, 0, origin, nullptr, nullptr);
    CpsSetSlotItem(mailOnly, 2, 2, 0);
    HComposite bare = CpsCreateComposite(kBody, 0, origin, nullptr, nullptr);
    CpsUpdate();
    CpsSetServices(&savedServices);

    AvChar* av = Spawn(40, 0x20000001, 1100, 1000);
    ASSERT_NE(nullptr, av);
    const HModel ownModel = av->model;
    const Handle ownComposite = av->baseComposite;
    av->model = hide;  // the body model is hide, whoever wears it
    struct Case {
        const char* what;
        u32 player;
        HComposite composite;
        u32 heard;  // the rustle's file, 0 for none
    } cases[] = {
        {"a non-player rustles its model's hide", 0, both, 230106},
        {"a player rustles the cloth of slot 3 first", 7, both, 230139},
        {"a player with mail in slot 2 only", 7, mailOnly, 230040},
        {"a player wearing nothing there rustles nothing", 7, bare, 0},
    };
    Take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        av->playerNumber = c.player;
        av->baseComposite = c.composite;
        AvCharScheduleEvent(av, 0.01f, 10, 0, 0);
        AvApiUpdate(0.05f);
        std::vector<u32> ids = TakeIds();
        if (!c.heard) {
            EXPECT_TRUE(ids.empty());
            continue;
        }
        ASSERT_EQ(1u, ids.size());
        EXPECT_EQ(c.heard, ids[0]);
    }
    av->playerNumber = 0;
    av->model = ownModel;
    av->baseComposite = ownComposite;
    HandleClose(hide);
    HandleClose(both);
    HandleClose(mailOnly);
    HandleClose(bare);
}

// A bow's shot leaves at the blow of the attack with the whoosh of its flight, and the hit
// that waits for it shows its damage when it lands, a flight time later.
TEST_F(AvCharSounds, ACharactersShotWhooshesAtTheBlowAndItsHitLandsWithIt) {
    AvChar* archer = Spawn(40, 0x20000001, 1100, 1000);
    ASSERT_NE(nullptr, Spawn(41, 0x20000002, 1500, 1000));
    ASSERT_NE(nullptr, archer);
    const Vec3 a = {0, 0, 0}, b = {100, 0, 0};
    Prime([&] { AvSoundPlayWhoosh(&a, &b, 1.0f, 0); });
    AvSetCharAnimSpeed(40, 1.0f, 1.0f);  // a 1 s attack: its blow after 0.5 s
    archer->stance = 4;
    AvApiUpdate(0.01f);
    Take();

    AvCharArgs attack, shot, hit, damage;
    attack.a = 41;
    shot.a = 9;  // the key that the hit names
    shot.b = AvCharFloatBits(1.0f);
    shot.c = 1;
    shot.d = AvCharFloatBits(1500);
    shot.e = AvCharFloatBits(1000);
    hit.a = 9;
    damage.a = 40;
    damage.b = AvCharFloatBits(-0.5f);
    AvCharQueueAction(40, 3, attack);
    AvCharQueueAction(40, 11, shot);
    AvCharQueueAction(40, 12, hit);
    AvCharQueueEffect(41, 2, damage);

    float whooshAt = -1, damageAt = -1;
    for (int i = 1; i <= 50 && damageAt < 0; i++) {
        AvApiUpdate(0.05f);
        for (const Started& s : Take())
            if (s.id == 301114) {
                EXPECT_LT(whooshAt, 0.0f) << "one whoosh";
                whooshAt = 0.05f * (float)i;
                EXPECT_EQ(0x1u, s.flags);
                EXPECT_FLOAT_EQ(1100 + 0.9f * 400, s.at.x);
                EXPECT_FLOAT_EQ(1000, s.at.y);
            }
        if (whooshAt == 0.05f * (float)i) {
            RunScripts();
            EXPECT_EQ(780u, SndGetVariable(0xF604410C)) << "the flight time less 0.22 s, in ms";
        }
        AvCharBarInfo bar;
        AvGetCharBar(41, 1, &bar);
        if (bar.fraction < 1.0f && damageAt < 0) {
            damageAt = 0.05f * (float)i;
            EXPECT_NEAR(0.5f, bar.fraction, 1e-6f);
        }
    }
    EXPECT_NEAR(0.5f, whooshAt, 0.06f);
    EXPECT_NEAR(1.0f, damageAt - whooshAt, 0.06f) << "the flight time after the blow";
    EXPECT_TRUE(archer->actions.empty());
    EXPECT_TRUE(archer->started.empty());

    // In another stance than the bow's the shot flies without a whoosh.
    archer->stance = 1;
    AvCharQueueAction(40, 3, attack);
    AvCharQueueAction(40, 11, shot);
    for (int i = 0; i < 20; i++) AvApiUpdate(0.05f);
    for (const Started& s : Take()) EXPECT_NE(301114u, s.id);

    // A shot of an effect past the table or with no flight time is logged and dropped.
    TestLogCapture log;
    archer->stance = 4;
    for (u32 bad : {0u, 1u}) {
        AvCharArgs wrong = shot;
        if (bad)
            wrong.b = AvCharFloatBits(-1.0f);
        else
            wrong.c = 5000;
        AvCharQueueAction(40, 3, attack);
        AvCharQueueAction(40, 11, wrong);
        for (int i = 0; i < 20; i++) AvApiUpdate(0.05f);
    }
    EXPECT_EQ(2u, log.Count("dropped"));
    for (const Started& s : Take()) EXPECT_NE(301114u, s.id);
}

// Area music: a cue sets the music engine's mode and track from the cue table; a cue past the
// table changes nothing.
TEST_F(AvSounds, MusicCuesSetTheMusicModeAndTrack) {
    const struct {
        u32 cue, mode, track;
    } rows[] = {{0, 4, 0x3060A72D}, {9, 4, 0x9CF5CEBB}, {21, 4, 0x5443E1CD}, {22, 0, 0x3000074B}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.cue);
        SndSetMusicState(7, 7);
        AvMusicPlayCue(r.cue);
        EXPECT_EQ(r.mode, SndGetMusicMode());
        EXPECT_EQ(r.track, SndGetVariable(SND_VAR_MUSIC_TRACK));
    }
    SndSetMusicState(7, 7);
    AvPlayAreaMusic(23);
    EXPECT_EQ(7u, SndGetMusicMode());
    EXPECT_EQ(7u, SndGetVariable(SND_VAR_MUSIC_TRACK));
    SndSetMusicState(0, 0);
}

// Items sound by their type: the drop sound where an item lands (once a drop effect it rides
// in on has ended), the pick-up sound where it lay when the player's own character takes it.
// A type without a row, and an item the item client does not know, sound like any other.
TEST_F(AvCharSounds, ItemsSoundTheirTypesLandingAndThePlayersPickUp) {
    struct Row {
        u32 item, type;   // item 0: not known to the item client
        u32 drop, pickUp;
    };
    static const Row rows[] = {
        {601, 0, 91602, 91603},  {602, 2, 91612, 91613},  {603, 4, 91617, 91618},  {604, 5, 91626, 91627},
        {605, 7, 91604, 91605},  {606, 10, 91619, 91620}, {607, 13, 91617, 91618}, {608, 15, 91612, 91613},
        {609, 16, 91612, 91613}, {610, 19, 91602, 91603}, {611, 20, 91606, 91611}, {612, 24, 91612, 91613},
        {613, 26, 91626, 91627}, {614, 27, 91617, 91618}, {615, 32, 91617, 91618}, {616, 1, 91607, 91614},
        {617, 6, 91607, 91614},  {618, 255, 91607, 91614}, {0, 0, 91607, 91614},
    };
    static std::map<u32, u32> types;
    types.clear();
    for (const Row& r : rows)
        if (r.item) types[r.item] = r.type;
    const std::vector<u8> echo = EchoScript();
    for (u32 id = 91602; id <= 91627; id++) PutStream(id, 0, echo);
    PutStream(84584, MDL_STREAM_BLOATED, MakeModel(TestGeom(), [] {
                  TestAnim a;
                  a.seqs = {{0, 0, 50000}};  // the drop effect: 0.5 s
                  return a;
              }()));
    const CpsServices savedServices = *CpsGetServices();
    CpsServices services = savedServices;
    services.getItemData = [](u32 item, CpsItemData* out) -> u32 {
        auto it = types.find(item);
        if (it == types.end()) return 0;
        *out = CpsItemData{0, (u8)it->second, 0, 0, 0, 0};
        return 1;
    };
    CpsSetServices(&services);
    AvChar* player = Spawn(40, 0x20000001, 1100, 1000);
    ASSERT_NE(nullptr, Spawn(41, 0x20000002, 1200, 1000));
    ASSERT_NE(nullptr, player);
    AvSetPlayerAgent(40);
    Take();

    // Items that show at once land with their type's sound at their place.
    for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.item);
        agtest::Create c;
        c.id = 100 + i;
        c.x = 1000 + (float)i;
        c.y = 900;
        SendCreate(c);
        AvCreateItem(c.id, r.item ? r.item : 999);
        std::vector<Started> s = Take();
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(r.drop, s[0].id);
        EXPECT_EQ(0x41u, s[0].flags);
        EXPECT_FLOAT_EQ(c.x, s[0].at.x);
        EXPECT_FLOAT_EQ(900, s[0].at.y);
    }

    // An item the character hands over rides in on the drop effect: it lands when that ends.
    agtest::Create c;
    c.id = 130;
    c.x = 1300;
    c.y = 900;
    SendCreate(c);
    AvSpawnItemFrom(130, 41);
    AvCreateItem(130, 611);
    EXPECT_EQ(0u, Take().size()) << "hidden until the character goes";
    AvDestroyCharacter(41);
    EXPECT_EQ(0u, Take().size()) << "still riding the drop effect";
    AvApiUpdate(0.3f);
    EXPECT_EQ(0u, Take().size());
    AvApiUpdate(0.3f);
    std::vector<Started> landed = Take();
    ASSERT_EQ(1u, landed.size());
    EXPECT_EQ(91606u, landed[0].id);
    EXPECT_FLOAT_EQ(1300, landed[0].at.x);

    // Only the player's own pick-up sounds; another character's is silent.
    ASSERT_NE(nullptr, Spawn(42, 0x20000002, 1200, 1000));
    AvCarryItem(101, 40);  // type 2
    AvCarryItem(110, 40);  // type 20
    AvCarryItem(100, 42);
    AvCharQueueAction(42, 13, AvCharArgs());
    for (int i = 0; i < 5; i++) AvApiUpdate(0.05f);
    EXPECT_EQ(nullptr, AvManagerFindAvatar(100));
    EXPECT_EQ(0u, Take().size());
    AvCharQueueAction(40, 13, AvCharArgs());
    for (int i = 0; i < 5; i++) AvApiUpdate(0.05f);
    EXPECT_EQ(nullptr, AvManagerFindAvatar(101));
    std::vector<Started> taken = Take();
    ASSERT_EQ(2u, taken.size());
    std::sort(taken.begin(), taken.end(), [](const Started& a, const Started& b) { return a.id < b.id; });
    EXPECT_EQ(91611u, taken[0].id);
    EXPECT_FLOAT_EQ(1010, taken[0].at.x);
    EXPECT_EQ(91613u, taken[1].id);
    EXPECT_FLOAT_EQ(1001, taken[1].at.x);
    EXPECT_EQ(0x41u, taken[1].flags);
    AvSetPlayerAgent(0);
    CpsSetServices(&savedServices);
}

namespace {

const u32 kTalk = 0x339EC012;

// A character model whose talk sequence moves one bone, as the character's model; the talk
// play's phase (0..1, -1 when it does not play).
class AvCharVoices : public AvCharSounds {
protected:
    AvChar* av = nullptr;
    HModel own = 0;
    u32 offset = 0;

    void SetUp() override {
        AvCharSounds::SetUp();
        TestAnim anim;
        anim.seqs = {{1, 0, 100000}, {kTalk, 0, 100000}};
        anim.bones.resize(2);
        anim.boneRefs = {{0, kTalk, 0, 1, 2}};
        PutStream(0x7430, MDL_STREAM_BLOATED, MakeModel(TestGeom(), anim));
        std::u16string name = IdName(0x7430);
        MdlTestAwaitPreload(name.c_str());
        const f32 at[3] = {0, 0, 0};
        model = ModelCreate(name.c_str(), at, 0, nullptr);
        ASSERT_NE(nullptr, model);
        for (u32 id : {0x7506u, 0x7507u}) PutStream(id, 0, SndTest::Mp3("av_voice", 22050, 1, 2.0, "-b 32"));
        av = Spawn(40, 0x20000001, 1100, 1000);
        ASSERT_NE(nullptr, av);
        own = av->model;
        av->model = model;
    }
    void TearDown() override {
        if (AvGetCharacter(40)) av->model = own;
        ExeTimeSetTestOffset(0);
        AvCharSounds::TearDown();
    }

    float Phase() {
        for (const ModelDeformerPlay& d : ModelFromHandle(model, "test", 0)->deformerPlays)
            if (d.sequence->id == kTalk) return (float)d.time / 100000.0f;
        return -1.0f;
    }
    // One frame (of a tenth of a second) for the sound engine and the avatars.
    void Frame(u32 ms = 100) {
        offset += ms;
        ExeTimeSetTestOffset(offset);
        const float listener[3] = {1000, 1000, -500}, forward[3] = {0, 1, 0};
        SndSetListener(listener, forward);
        SndUpdate();
        AvApiUpdate(ms / 1000.0f);
    }
    // Runs the engine in real time until the sound is decoded and playing.
    void Decode(HSound played) {
        for (int i = 0; i < 20000 && !(SndTest::Imp(played) && SndTest::Imp(played)->sound); i++) {
            SndUpdate();
            usleep(500);
        }
        ASSERT_TRUE(SndTest::Imp(played) && SndTest::Imp(played)->sound);
    }
};

}  // namespace

// A character speaks with play flag 0x10000: the speech sound becomes its voice, the talk
// sequence starts standing at its beginning, its phase follows the part of the sound played
// frame by frame, and when the sound ends the voice is let go and the sequence stops. A plain
// speech sound is no voice.
TEST_F(AvCharVoices, TheTalkSequenceFollowsTheVoiceUntilItEnds) {
    SndStop(AvPlayCharSound(40, IdName(0x7507).c_str(), 0x1), 0);
    EXPECT_EQ(nullptr, av->voice);
    EXPECT_EQ(-1.0f, Phase());

    // The result is the avatar's handle, closed when the sound ends: the test keeps its own.
    HSound h = HandleDuplicate(AvPlayCharSound(40, IdName(0x7506).c_str(), 0x10001));
    ASSERT_NE(nullptr, av->voice);
    EXPECT_EQ(0.0f, Phase());
    Decode(h);
    float last = Phase();
    u32 moved = 0, frames = 0;
    while (SndIsActive(h) && frames++ < 40) {
        float played = SndGetPlayTime(h);
        Frame();
        float phase = Phase();
        if (!SndIsActive(h)) break;
        EXPECT_GE(phase, played) << frames;
        EXPECT_LE(phase, 1.0f);
        EXPECT_GE(phase, last);
        moved += phase > last;
        last = phase;
    }
    EXPECT_GE(moved, 15u) << "the phase moves on as the sound plays";
    EXPECT_GT(last, 0.8f);
    EXPECT_FALSE(SndIsActive(h)) << "the 2-second sound has ended";
    Frame();
    EXPECT_EQ(nullptr, av->voice);
    EXPECT_EQ(-1.0f, Phase()) << "the talk sequence stops with its sound";
    HandleClose(h);
}

// A voice long enough to stream (its file is above the size the engine decodes whole) moves
// the mouth too: its stream counts what it has played, and the talk phase follows that part
// of the whole sound, frame by frame, as far as the engine's clock has gone since the sound
// started. The engine's time runs about three times as fast as real time here, so that the
// stream's refills keep up with its play.
TEST_F(AvCharVoices, AStreamedVoiceMovesTheMouthAsItPlays) {
    std::vector<uint8_t> longVoice = SndTest::Mp3("av_voice_long", 44100, 1, 20.0, "-b 128");
    ASSERT_GT(longVoice.size(), 0x40000u) << "large enough to stream";
    PutStream(0x7508, 0, longVoice);
    const u32 before = ExeTimeGetMs();
    HSound h = HandleDuplicate(AvPlayCharSound(40, IdName(0x7508).c_str(), 0x10001));
    ASSERT_NE(nullptr, av->voice);
    Decode(h);
    const u32 playing = ExeTimeGetMs();
    ASSERT_TRUE(SndTest::Imp(h)->desc.flags & SND_STREAMED);
    const double seconds = 20.0 + 1152.0 * 2 / 44100;  // lame's frames: a little longer
    float last = Phase();
    u32 moved = 0;
    for (u32 frame = 0; frame < 40; frame++) {
        Frame(50);
        usleep(20000);
        float phase = Phase();
        EXPECT_GE(phase, last) << frame;
        moved += phase > last;
        last = phase;
    }
    EXPECT_GE(moved, 30u) << "the phase moves on as the stream plays";
    const u32 now = ExeTimeGetMs();
    EXPECT_GE(last, (now - playing) / 1000.0 / seconds - 0.03);
    EXPECT_LE(last, (now - before) / 1000.0 / seconds + 0.01);
    EXPECT_TRUE(SndIsActive(h));
    HandleClose(h);
}

// A second voice stops the first; detaching the voice stops its sound and the sequence. The
// voice is the avatar's own handle: the caller's handle stays its own.
TEST_F(AvCharVoices, ANewVoiceOrADetachStopsTheVoiceBefore) {
    const float at[3] = {1100, 1000, -500};
    HSound first = SndPlay3d(IdName(0x7506).c_str(), 1, at, 0);
    HSound second = SndPlay3d(IdName(0x7507).c_str(), 1, at, 0);
    AvAttachCharVoice(40, first);
    EXPECT_NE(first, av->voice);
    EXPECT_EQ(0.0f, Phase());
    AvAttachCharVoice(40, second);
    EXPECT_FALSE(SndIsActive(first));
    EXPECT_TRUE(SndIsActive(second));
    EXPECT_EQ(0.0f, Phase()) << "the sequence starts again for the new voice";
    AvDetachCharVoice(40);
    EXPECT_FALSE(SndIsActive(second));
    EXPECT_EQ(nullptr, av->voice);
    EXPECT_EQ(-1.0f, Phase());
    AvDetachCharVoice(40);  // no voice: nothing
    AvAttachCharVoice(41, second);  // no such character: nothing
    HandleClose(first);
    HandleClose(second);
}

// The avatar's end lets go of both of its handles to a voice it spoke: the sound, a one-shot,
// plays on with no handle left.
TEST_F(AvCharVoices, TheAvatarsEndReleasesItsVoiceAndSpeechHandles) {
    HSound h = AvPlayCharSound(40, IdName(0x7506).c_str(), 0x10001);
    Decode(h);
    CSoundImp* imp = SndTest::Imp(h);
    ASSERT_NE(nullptr, av->voice);
    av->model = own;
    AvDestroyCharacter(40);
    bool alive = false;
    for (u32 i = 0; i < SndInstanceCount(); i++) alive |= SndInstanceAt(i) == imp;
    ASSERT_TRUE(alive);
    EXPECT_EQ(nullptr, imp->handle) << "a handle of the avatar's is still open";
    EXPECT_TRUE(imp->desc.flags & SND_HANDLELESS);
}
