// The music that follows the battle around the camera: the strength of the player's party
// against the threat of the characters nearby switches the sound engine's music into and out
// of its combat mode. Also the fixed music cues and the short-lived music events of nearby
// avatars.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvSound.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Const/Const.h"
#include "Snd/Snd.h"

namespace {

// Compares the levels of nearby characters with those of the party about once a second, and turns
// that ratio, the alert count and the time since combat was last noted into a combat flag. The
// update uses the flag to move the sound engine between music modes 0 and 2. In modes 1 and 3 it
// leaves the music state alone, and only then are avatar events recorded and aged. A sound
// handler, registered at init and removed at shutdown, can also end combat.
const char kAvMusicSrc[] = "AvMusic";
const u32 kHandlerKey = 0x4F262824;
const u32 kCues = CONST_MUSIC_CUES;
const u32 kEventCategories = 7;
const u32 kEventsPerCategory = 4;
const u32 kEventRecords = kEventCategories * kEventsPerCategory;  // 28
const float kEventLife = 12.0f;

struct MusicEvent {
    u32 agent;
    u32 category;
    u32 order;  // the age within the records: lower is older
    float expiry;
    u32 used;
};

struct State {
    u32 combat = 0;
    // Starts at the 30 second limit, so combat can't begin until AvMusicNoteCombat sets it to 0.
    float combatTimer = 30;
    float rateTimer = 0;
    float ratio = 0;
    float eventTimer = 0;
    u32 order = 0;
    MusicEvent events[kEventRecords] = {};
} g;

Array<u32> g_collected;

AvChar* CharOf(u32 agent) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) EdAssertFail("", kAvMusicSrc, ED_LINE(31));
    return av;
}

u32 PartyStrength() {
    g_collected.count = 0;
    AvManagerCollect(0x1F981, &g_collected);
    u32 strength = 0;
    for (u32 i = 0; i < g_collected.count; i++) {
        AvChar* av = CharOf(g_collected.data[i]);
        if (av->charFlags & AV_CHAR_PARTY) strength += av->shown.level;
    }
    // At least 1, because AvMusicUpdate divides by it.
    return strength ? strength : 1;
}

// Adds the full level up to 1200 away and a third of it, rounded down, below 2400. AV_CHAR_GLOW
// multiplies the level by four and sets boss, which the caller must have cleared. Level 20 adds 20
// at 1000 and 6 at 1800, or 80 and 26 with the flag.
u32 NearbyThreat(u32* boss) {
    g_collected.count = 0;
    AvManagerCollect(0x1F808, &g_collected);
    u32 threat = 0;
    for (u32 i = 0; i < g_collected.count; i++) {
        AvChar* av = CharOf(g_collected.data[i]);
        float d = AvDistanceToEye(&av->position);
        if (d >= 2400) continue;
        u32 v = av->shown.level;
        if (av->charFlags & AV_CHAR_GLOW) {
            v *= 4;
            *boss = 1;
        }
        threat += d <= 1200 ? v : v / 3;
    }
    return threat;
}

void RemoveEventsOf(u32 agent) {
    for (MusicEvent& e : g.events)
        if (e.used && e.agent == agent) e.used = 0;
}

void OnSoundUpdate(uintptr_t) {
    if (g.combat && SndGetMusicMode() == 2 && g.ratio <= 0.2f) {
        g.combat = 0;
        SndSetMusicState(0, 0);
    }
}

}  // namespace

void AvMusicInit() {
    g = State{};
    SndRegisterHandler(OnSoundUpdate, kHandlerKey, 0);
}

void AvMusicShutdown() {
    SndUnregisterHandler(kHandlerKey);
    g_collected.FreeStorage();
    for (MusicEvent& e : g.events) e.used = 0;
}

void AvMusicUpdate(float seconds) {
    u32 boss = 0;
    g.rateTimer += seconds;
    if (AvMapGetInstanceType() == 0) {
        // Combat under way still lasts until combatTimer reaches 5, when a ratio of 0 meets the
        // second exit test below.
        g.ratio = 0;
    } else if (g.rateTimer >= 1.0f) {
        g.rateTimer = 0;
        u32 strength = PartyStrength();
        g.ratio = (float)NearbyThreat(&boss) / (float)strength;
    }
    g.combatTimer += seconds;
    u32 alert = AvManagerAlertCount(0);
    // The gap between 0.5 to enter and 0.1 to leave stops flicker. With a strength of 60, a threat
    // of 30 can start combat, and it must fall to 6 to end it early.
    if (g.combat) {
        if ((!alert && g.combatTimer >= 30) || (g.ratio <= 0.1f && g.combatTimer >= 5)) g.combat = 0;
    } else if (alert && g.combatTimer < 30 && g.ratio >= 0.5f) {
        g.combat = 1;
    }
    u32 mode = SndGetMusicMode();
    if (g.combat && mode == 0) {
        SndSetVariable(0xCCBDD8BD, 0);
        SndSetVariable(0x44F40CE5, 0);
        SndSetMusicState(2, 0);
    } else if (!g.combat && mode == 2) {
        SndSetVariable(0xCCBDD8BD, boss);
        SndSetVariable(0x44F40CE5, g.ratio >= 1.5f ? 1 : 0);
        SndSetMusicState(0, 0);
    }
    SndSetVariable(0x8F249BB0, g.combat);
    mode = SndGetMusicMode();
    if (mode == 1 || mode == 3) {
        // This clock stands still in other modes, so the 12 seconds of an event count only time
        // spent in modes 1 and 3.
        g.eventTimer += seconds;
        for (MusicEvent& e : g.events)
            if (e.used && e.expiry <= g.eventTimer) e.used = 0;
    } else {
        u32 any = 0;
        // One event of categories 2 to 6 is enough to clear all records here; categories 0 and 1
        // on their own are kept.
        for (const MusicEvent& e : g.events) any |= e.used && e.category >= 2 && e.category <= 6;
        if (any)
            for (MusicEvent& e : g.events) e.used = 0;
    }
}

void AvMusicNoteCombat() { g.combatTimer = 0; }

void AvMusicPlayCue(u32 cue) {
    if (cue >= kCues) return;
    u32 mode = 0, track = 0;
    ConstMusicGet(cue, &mode, &track);
    SndSetMusicState(mode, track);
}

void AvPlayAreaMusic(u32 cue) { AvMusicPlayCue(cue); }

void AvMusicNoteEvent(u32 agent, u32 hash) {
    u32 mode = SndGetMusicMode();
    if (mode != 1 && mode != 3) return;
    u32 category;
    switch (hash) {
    case 0x363540B9: category = 0; break;
    case 0x303BDCAA: category = 1; break;
    case 0x31939CBB:
    case 0x43394F1D: category = 2; break;
    case 0x36B83630: category = 3; break;
    case 0x31D95054: category = 4; break;
    case 0xBD7C136B: category = 5; break;
    case 0x9D210D0E: category = 6; break;
    default: return;
    }
    AvChar* av = AvGetCharacter(agent);
    if (!av || AvDistanceToEye(&av->position) > 1800) return;
    // An avatar holds one record at most. Dropping its old one first keeps it from counting
    // towards the category limit.
    RemoveEventsOf(agent);
    MusicEvent* oldest = nullptr;
    MusicEvent* free = nullptr;
    u32 held = 0;
    for (MusicEvent& e : g.events) {
        if (!e.used) {
            if (!free) free = &e;
            continue;
        }
        if (e.category != category) continue;
        held++;
        if (!oldest || e.order < oldest->order) oldest = &e;
    }
    // A fifth event takes over the oldest record of its category: with orders 5, 8, 9 and 12 held,
    // 5 goes.
    if (held >= kEventsPerCategory) {
        oldest->used = 0;
        free = oldest;
    }
    // Seven categories of four fill the 28 records exactly, so a record is always free here.
    if (!free) return;
    *free = {agent, category, ++g.order, g.eventTimer + kEventLife, 1};
}

void AvMusicForgetAvatar(u32 agent) { RemoveEventsOf(agent); }

u32 AvMusicInCombat() { return g.combat; }
float AvMusicThreatRatio() { return g.ratio; }
u32 AvMusicEventCount() {
    u32 n = 0;
    for (const MusicEvent& e : g.events) n += e.used;
    return n;
}
