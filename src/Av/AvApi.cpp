// The avatar layer's front: start and end, the per-frame update and draw, hiding and
// cinematic mode, and the queries other modules ask about avatars.
#include <math.h>
#include <string.h>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvCharAnim.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/AvSound.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Ag.h"
#include "Fr/Fr.h"

namespace {

const char kAvApiSrc[] = "AvApi";
u32 g_running;
// The shadow level in force before a cinematic, kept from AvEnterCinematic until AvLeaveCinematic
// puts it back.
u32 g_cinematicShadow;
AvServices g_services;

// A landing missile sounds its model's impact.
void PlayImpact(HModel model, u32 event, const GrVec3* at) { AvSoundPlayModelEvent(model, event, at, 0); }

}  // namespace

// Copies the table, so later changes to the caller's struct have no effect; null installs a
// default one. Its users test a service's pointer before calling it.
void AvSetServices(const AvServices* services) { g_services = services ? *services : AvServices(); }
const AvServices* AvGetServices() { return &g_services; }

// g_running is set last, because character creation is refused while it is 0: no character can be
// made before every part below is up.
void AvApiInit() {
    if (g_running) EdAssertFail("", kAvApiSrc, ED_LINE(14));
    AvSeqInstallAliases();
    AvManagerInit();
    AvMapInit();
    AvDecalInit();
    AvFootprintInit();
    AvShadowInit();
    AvCharInit();
    AvSelectInit();
    AvSoundInit();
    AvMusicInit();
    AvProjSetImpactSound(PlayImpact);
    AvTriggerClockReset();
    g_running = 1;
}

// The agents go first, while the manager, triggers, shadows and character data that an avatar's
// destructor reaches still exist. Character animation tables are freed last, since destroying
// avatars (the character module's placeholder among them) hands tables back until then.
void AvApiShutdown() {
    AgRemoveAllAgents(true);
    AvUtilShutdown();
    AvGhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    AvTriggerShutdown();
    AvSelectShutdown();
    AvFlagShutdown();
    AvCharShutdown();
    AvMannequinShutdown();
    AvTargetReset(0);
    AvShadowShutdown();
    AvFootprintShutdown();
    AvDecalShutdown();
    AvMapShutdown();
    AvItemsRelease();
    AvManagerShutdown();
    AvCharAnimShutdown();  // the animation tables the last avatars left idle
    g_running = 0;
}
u32 AvApiIsRunning() { return g_running; }

// A zero step changes nothing here, so a paused frame runs neither triggers nor avatar updates.
void AvApiUpdate(float seconds) {
    if (seconds == 0) return;
    // The agent layer counts whole milliseconds, so a step of 0.0167 s advances it by 17 while the
    // calls below get the exact float.
    AgAdvanceTime((i32)lroundf(seconds * 1000));
    AvDecalUpdate(seconds);
    AvMusicUpdate(seconds);
    AvTriggerAdvance(seconds);
    AvCharDataAdvanceAll(seconds);
    AvCharFlushPlaceholder();
    AvManagerUpdate(seconds);
    AvSelectUpdate(seconds);
    AvShadowCompleteSwaps();
}

// Fills one list in three runs: ghosts, avatars, then projectiles, streaks and footprints. With an
// empty list, 2 ghost models and 5 avatar models, first is 2, count is 5 and the last run starts
// at index 7.
void AvApiDraw(Array<Handle>* models, u32* first, float seconds, u32* count) {
    CpsUpdate();
    AvShadowAssignAround(AvGetPlayerAgent());
    AvGhostDraw(models, seconds);
    u32 before = models->count;
    *first = before;
    AvManagerDraw(models, seconds);
    // The count is the avatars' models alone, so that the caller can treat them apart.
    *count = models->count - before;
    // Projectiles, streaks and footprints lend their models; the list holds references of its
    // own to them too, so that the caller closes every entry alike.
    u32 lent = models->count;
    AvProjUpdateAll(models, seconds);
    AvStreakUpdateAll(models, seconds);
    AvFootprintCollectCells(models);
    // Starts at the lent entries only. Duplicating from 0 would give the earlier entries a second
    // reference that nobody closes.
    for (u32 i = lent; i < models->count; i++) models->data[i] = HandleDuplicate(models->data[i]);
}

void AvPrefsSetShadowLevel(void* reserved, u32 level) {
    if (reserved) EdAssertFail("", "AvPrefs", ED_LINE(31));
    AvShadowSetLevel(level);
}

u32 AvPrefsGetShadowLevel(void* reserved) {
    if (reserved) EdAssertFail("", "AvPrefs", ED_LINE(36));
    return AvShadowGetLevel();
}

// Pairs with AvLeaveCinematic. The current level is read before it is lowered to 1, and there is
// room for one saved level, so the two calls must alternate.
void AvEnterCinematic() {
    AvManagerSetFlags(AV_MGR_CINEMATIC);
    AvHideAll();
    g_cinematicShadow = AvShadowGetLevel();
    AvShadowSetLevel(1);
}

void AvLeaveCinematic() {
    AvManagerClearFlags(AV_MGR_CINEMATIC);
    AvShowAll();
    AvShadowSetLevel(g_cinematicShadow);
}

u32 AvIsCinematic() { return AvManagerTestFlags(AV_MGR_CINEMATIC) ? 1 : 0; }

void AvLogSaved() { LogPrintf(2, "AgentView log saved to disk"); }

// Needs both an avatar here and a valid agent in the agent layer; either one alone answers 0.
u32 AvIsAgentValid(u32 agent) { return AvManagerFindAvatar(agent) && AgIsAgentValid(agent) ? 1 : 0; }

u32 AvGetKind(u32 agent) {
    AvAgent* av = AvManagerFindAvatar(agent);
    return av ? av->kind : 0;
}

u32 AvGetPlayerAgent() { return AvManagerGetPlayerAgent(); }

void AvSetPlayerAgent(u32 agent) {
    // Read before the manager changes it, as AvCharSetPlayerAvatar needs the old agent to take the
    // player mark off its character.
    u32 old = AvManagerGetPlayerAgent();
    AvManagerSetPlayerAgent(agent);
    AvCharSetPlayerAvatar(old, agent);
    u32 w[1] = {agent};
    FrPostNotice(0x10000022, w, nullptr);
}

void AvSetObservedMarker(u32 marker) {
    AvMarker m = {};
    const AvServices* s = AvGetServices();
    // The manager takes the marker unchecked, so its existence is settled here; an unknown one
    // leaves the observed marker as it was and posts nothing.
    if (!s->getMarker || !s->getMarker(marker, &m)) {
        LogPrintf(2, "AvSetObservedMarker: no marker %u", marker);
        return;
    }
    AvManagerSetObservedMarker(marker);
    u32 w[5] = {marker, 0, 0, m.plane, m.word};
    // The coordinates travel in the notice as raw bits, not converted to integers.
    memcpy(&w[1], &m.x, 4);
    memcpy(&w[2], &m.y, 4);
    FrPostNotice(0x1000006F, w, nullptr);
}

u32 AvGetObservedMarker() { return AvManagerGetObservedMarker(); }

u32 AvMatchesFilter(u32 agent, u32 filter) {
    AvAgent* av = AvManagerFindAvatar(agent);
    // Matches writes a priority through its pointer, so it needs somewhere to put it even though
    // only the answer counts here.
    float p;
    return av && av->Matches(filter, &p) ? 1 : 0;
}

void AvCollectAgents(u32 filter, Array<u32>* out) { AvManagerCollect(filter, out); }

void AvCollectAgentsInRect(const float rect[4], u32 filter, Array<u32>* out) {
    AvManagerCollectInRect(rect, filter, out);
}

u32 AvPickAgent(u32 filter, const float point[2]) {
    AvAgent* av = AvManagerPick(filter, point);
    return av ? av->agent : 0;
}

// The avatar an asserted query needs.
static AvAgent* Required(u32 agent, i32 line) {
    AvAgent* av = agent ? AvManagerFindAvatar(agent) : nullptr;
    // The caller's line is handed on so that the report points at the query and not at this
    // helper. The result can still be null, hence the fallback value in each caller.
    if (!av) EdAssertFail("", kAvApiSrc, line);
    return av;
}

void AvGetPosition(Vec3* out, u32 agent) {
    AvAgent* av = Required(agent, ED_LINE(130));
    *out = av ? av->position : Vec3{0, 0, 0};
}

void AvGetFacing(Vec2* out, u32 agent) {
    AvAgent* av = Required(agent, ED_LINE(131));
    *out = av ? av->facing : Vec2{1, 0};
}

void AvGetVelocity(Vec3* out, u32 agent) {
    AvAgent* av = Required(agent, ED_LINE(132));
    if (av)
        AvAgentGetVelocity(av, out);
    else
        *out = {0, 0, 0};
}

float AvGetHeight(u32 agent) {
    AvAgent* av = Required(agent, ED_LINE(133));
    return av ? av->bounds[1][1] : 0;
}

// Sets the opacity the avatar is to reach, not the one it has now.
void AvSetOpacity(u32 agent, u8 opacity) {
    AvAgent* av = agent ? AvManagerFindAvatar(agent) : nullptr;
    if (!av) {
        EdAssertFail("", kAvApiSrc, ED_LINE(120));
        return;
    }
    AvAgentSetDesiredOpacity(av, opacity);
}

void AvRefreshCharPartyFlag(u32 agent) {
    // Without an instance type the party flags stay as they are; RefreshParty judges membership by
    // that type.
    if (!AvMapGetInstanceType()) return;
    if (AvChar* av = AvGetCharacter(agent)) AvCharRefreshParty(av);
}

void AvRefreshAllCharPartyFlags() {
    if (!AvMapGetInstanceType()) return;
    // Starts at 1 because 0 means no agent; slots that hold no character give null and are
    // skipped.
    for (u32 agent = 1; agent < AvManagerSlotCount(); agent++)
        if (AvChar* av = AvGetCharacter(agent)) AvCharRefreshParty(av);
}

// The least avatar layer runs no update of its own: a deferred call runs at once.
void AvCallDeferred(void (*call)()) { call(); }
