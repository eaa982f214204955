// The avatars' incidental sounds: footsteps by ground and profession, armour rustle, hits by
// damage kind and body category with a meter that adds crowd sounds to heavy fighting, the
// whoosh of a passing missile and the sounds the models list for their events. Every sound is
// a positioned one-shot of the sound engine; the player's avatar's sounds play in the
// interface class. A character's spoken sound stays at its position while it plays.
#include "Av/AvSound.h"

#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Snd/Snd.h"

namespace {

const char kAvSoundSrc[] = "AvSound";

// Model event keys by event index (0: impact).
const u32 kEventKeys[6] = {0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};

// Footstep keys by ground 1..12, profession 1..10 and foot 0..1, as the models list their
// step sounds: the right foot's key lies 138 above the left's, the professions fan out about
// the first's key in steps of 529 (+1, -1, +2, -2 ... steps), and each ground lies 12167 above
// the one before, so no two steps share a key.
struct FootstepKeys {
    u32 keys[240];
    FootstepKeys() : keys() {
        static const i32 professionSteps[10] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5};
        for (u32 ground = 0; ground < 12; ground++)
            for (u32 profession = 0; profession < 10; profession++)
                for (u32 foot = 0; foot < 2; foot++)
                    keys[ground * 20 + profession * 2 + foot] =
                        0xD5197425u + 12167u * ground + (u32)(529 * professionSteps[profession]) + 138u * foot;
    }
};
const FootstepKeys g_footsteps;
const u32 (&g_footstepKeys)[240] = g_footsteps.keys;

// Two model hit keys per kind bit.
const u32 kHitKeys[10][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
const u32 kHitKeyLast = 0x371374D6;

// Hit sounds by category 1..7 and kind bit 0..9.
const u32 kHitTable[7][10] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
// Category defaults 0..15 (0: none).
const u32 kDefaults[16] = {0, 0, 0, 0, 0, 0, 0, 0, 111858, 107746, 111859, 107738, 111861, 107742, 111860, 230194};
// Crowd sounds by category (0: none).
const u32 kCrowd[8] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};

const u32 kWhooshFile = 301114;
const u32 kScriptedFile = 276806;

// The hit meter: four buckets of a quarter window each.
struct Meter {
    double width = 1.5;
    double start = 0;
    u32 counts[4] = {};
    u32 oldest = 0;
    u32 total = 0;
} g_meter;

Array<const wchar*> g_scratch;
u32 g_ready;

u32 Flags(u32 base, u32 player) { return base | (player ? SND_INTERFACE : 0u); }

void PlayName(const wchar* name, u32 flags, const Vec3* at, float range) {
    const float p[3] = {at->x, at->y, at->z};
    SndPlay3d(name, flags, p, range);
}

void PlayId(u32 id, u32 flags, const Vec3* at, float range) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(id, name);
    PlayName(name, flags, at, range);
}

// Plays a sound whose script reads variables; the handle lives only to set them.
HSound PlayKept(const wchar* name, u32 player, const Vec3* at, float range) {
    const float p[3] = {at->x, at->y, at->z};
    return SndPlay3d(name, Flags(0x1, player), p, range);
}

void Release(HSound sound) {
    if (!sound) return;
    SndDetach(sound);
    HandleClose(sound);
}

// A random one of the sounds the model lists under the key, null when none (the name lives
// while the model does).
const wchar* PickModelSound(HModel model, u32 key) {
    if (g_scratch.count) EdAssertFail("", kAvSoundSrc, ED_LINE(41));
    if (!model || !key) return nullptr;
    ModelGetEventSounds(model, key, &g_scratch);
    const wchar* name = nullptr;
    if (g_scratch.count == 1)
        name = g_scratch.data[0];
    else if (g_scratch.count > 1)
        name = g_scratch.data[RandomU32() % g_scratch.count];
    g_scratch.count = 0;
    return name;
}

// One of the set bits of the mask, every one equally likely.
u32 PickBit(u32 mask) {
    if (!mask) EdAssertFail("mask", kAvSoundSrc, ED_LINE(62));
    u32 n = 0;
    for (u32 m = mask; m; m &= m - 1) n++;
    if (n >= 2)
        for (u32 drop = RandomU32() % n; drop; drop--) mask &= mask - 1;
    return mask & (0u - mask);
}

void MeterTick(double now) {
    Meter& m = g_meter;
    double e = now - m.start;
    u32 k = 0;
    if (e >= 8 * m.width || e < 0) {
        m = Meter{m.width, now, {}, 0, 0};
    } else {
        k = (u32)(e / m.width);
        while (k >= 4) {
            m.start += m.width;
            m.total -= m.counts[m.oldest];
            m.counts[m.oldest] = 0;
            m.oldest = (m.oldest + 1) & 3;
            k--;
        }
    }
    m.counts[(m.oldest + k) & 3]++;
    m.total++;
}

}  // namespace

void AvSoundInit() {
    g_meter = Meter{};
    g_meter.width = 6.0 / 4;
    g_meter.start = AvTriggerClock();
    g_ready = 1;
}

void AvSoundShutdown() {
    g_scratch.FreeStorage();
    g_ready = 0;
}

void AvSoundPlayFootstep(HModel model, u32 foot, u32 profession, u32 ground, const Vec3* at, u32 player) {
    if (!ground) EdAssertFail("ground", kAvSoundSrc, ED_LINE(100));
    if (!profession) profession = 2;
    u32 i = foot + 2 * profession + 20 * ground - 22;
    if (i >= 240) return;
    if (const wchar* name = PickModelSound(model, g_footstepKeys[i])) PlayName(name, Flags(0x41, player), at, 0);
}

void AvSoundPlayRustle(u32 materials, const Vec3* at, u32 player) {
    i32 quality = SndGetQualityLevel();
    if (quality < 1 || (!player && quality < 2)) return;
    u32 id = (materials & 0x20) ? 230139 : (materials & 0x2) ? 230040 : (materials & 0x200) ? 230106
           : (materials & 0x40) ? 230073 : 0;
    if (id) PlayId(id, Flags(0x41, player), at, 0);
}

void AvSoundPlayHit(HModel model, u32 category, u32 kinds, const Vec3* at, float range, u32 critical,
                    u32 killing, u32 player) {
    if (category > 15) {
        LogPrintf(2, "Hit sound category %u out of range", category);
        return;
    }
    if (!kinds) {
        LogPrintf(2, "Hit sound without a damage kind (category %u)", category);
        return;
    }
    MeterTick(AvTriggerClock());
    if (g_meter.total >= 16 && category < 8 && kCrowd[category] && RandomU32() % 6 == 0)
        PlayId(kCrowd[category], 0x41, at, range);
    u32 bit = PickBit(kinds & 0x3FF ? kinds & 0x3FF : kinds);
    u32 b = MathLowBit(bit);
    const wchar* name = nullptr;
    u32 id = 0;
    if (category == 0) {
        if (b < 10) name = PickModelSound(model, kHitKeys[b][0]);
        if (!name && b < 10) name = PickModelSound(model, kHitKeys[b][1]);
        if (!name) name = PickModelSound(model, kHitKeyLast);
        if (!name && b < 10) id = kHitTable[2][b];
    } else if (category <= 7 && b < 10) {
        id = kHitTable[category - 1][b];
    }
    if (!name && !id) id = kDefaults[category];
    if (!name && !id) return;
    wchar idName[FILE_ID_NAME_CHARS];
    if (!name) {
        FileMakeIdName(id, idName);
        name = idName;
    }
    HSound s = PlayKept(name, player, at, range);
    if (critical) SndSetScriptValue(s, 0xD2064289, 1);
    if (killing) SndSetScriptValue(s, 0xD204D98E, 1);
    Release(s);
}

void AvSoundPlayWhoosh(const Vec3* from, const Vec3* to, float seconds, u32 player) {
    const Vec3 at = {from->x + 0.9f * (to->x - from->x), from->y + 0.9f * (to->y - from->y),
                     from->z + 0.9f * (to->z - from->z)};
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kWhooshFile, name);
    HSound s = PlayKept(name, player, &at, 0);
    float ms = (seconds - 0.22f) * 1000.0f;
    SndSetScriptValue(s, 0xF604410C, ms > 100 ? (u32)ms : 100u);
    Release(s);
}

void AvSoundPlayModelEvent(HModel model, u32 event, const Vec3* at, u32 player) {
    if (!model || event >= 6) return;
    if (const wchar* name = PickModelSound(model, kEventKeys[event])) PlayName(name, Flags(0x41, player), at, 0);
}

void AvSoundPlayFixed(i32 index, const Vec3* at, u32 player) {
    if (index > 0 || index < -15) EdAssertFail("index <= 0", kAvSoundSrc, ED_LINE(160));
    if (u32 id = kDefaults[index + 15]) PlayId(id, Flags(0x41, player), at, 0);
}

void AvSoundPlayAt(const wchar* name, const Vec3* at, u32 player) { PlayName(name, Flags(0x41, player), at, 0); }

void AvSoundPlayScripted(u32 a, u32 bits, u32 c, const Vec3* at, u32 player) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kScriptedFile, name);
    HSound s = PlayKept(name, player, at, 0);
    SndSetScriptValue(s, 0x590BA63D, a);
    SndSetScriptValue(s, 0x590BC47E, c);
    SndSetScriptValue(s, 0x590BC668, MathHighBit(bits));
    Release(s);
}

u32 AvSoundHitMeterTotal() { return g_meter.total; }

u32 AvSoundWeaponCategory(u32 weaponType) {
    switch (weaponType) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7: return 10;
    case 8: return 14;
    case 11: return 11;
    case 13: return 10;
    default: return 3;
    }
}

namespace {

const u32 kSoundKeepOwnFlag = 0x40;
const u32 kSoundPlayerFlag = 0x2000;
const u32 kSoundVoiceFlag = 0x10000;  // the spoken sound also moves the character's mouth
const u32 kVoiceSequence = 0x339EC012;  // the talk sequence

// The voice's frame: an ended voice is let go; a playing one sets the talk phase.
void UpdateVoice(AvChar* av) {
    if (!av->voice) return;
    if (!SndIsActive(av->voice)) {
        AvCharStopVoice(av);
        return;
    }
    float played = SndGetPlayTime(av->voice);
    AvCharSetOverlaySequence(av, kVoiceSequence, played < 1.0f ? played : 1.0f);
}

void At(const AvChar* av, float out[3]) {
    out[0] = av->position.x;
    out[1] = av->position.y;
    out[2] = av->position.z;
}

}  // namespace

Handle AvCharPlaySound(AvChar* av, const wchar* name, u32 flags) {
    if (!name) return 0;
    if (av->speechSound && SndIsActive(av->speechSound)) return av->speechSound;
    HandleCloseSafe(av->speechSound);
    av->speechSound = 0;
    flags &= ~kSoundKeepOwnFlag;
    if (av->playerNumber) flags |= kSoundPlayerFlag;
    float at[3];
    At(av, at);
    av->speechSound = SndPlay3d(name, flags, at, 0.0f);
    if ((flags & kSoundVoiceFlag) && av->speechSound) AvCharSetVoice(av, av->speechSound);
    return av->speechSound;
}

Handle AvPlayCharSound(u32 agent, const wchar* name, u32 flags) {
    AvChar* av = AvGetCharacter(agent);
    return av ? AvCharPlaySound(av, name, flags) : 0;
}

void AvCharSetVoice(AvChar* av, Handle sound) {
    AvCharStopVoice(av);  // a character speaks with one voice at a time
    if (!sound) return;
    av->voice = HandleDuplicate(sound);
    // The talk sequence stands still: the sound's progress sets its place.
    AvCharPlayOverlaySequence(av, kVoiceSequence, 0);
}

void AvCharStopVoice(AvChar* av) {
    if (!av->voice) return;
    if (SndIsActive(av->voice)) SndStop(av->voice, 0);
    HandleClose(av->voice);
    av->voice = 0;
    AvCharStopOverlaySequence(av, kVoiceSequence);
}

void AvCharUpdateSounds(AvChar* av) {
    UpdateVoice(av);
    if (!av->speechSound) return;
    float at[3];
    At(av, at);
    if (SndIsActive(av->speechSound) && SndSetPosition(av->speechSound, at)) return;
    HandleCloseSafe(av->speechSound);
    av->speechSound = 0;
}

void AvCharReleaseSounds(AvChar* av) {
    HandleCloseSafe(av->voice);
    av->voice = 0;
    HandleCloseSafe(av->speechSound);
    av->speechSound = 0;
}
