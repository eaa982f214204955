// The player's selection among the avatars: target, secondary target and highlight, their
// marks, the automatic choice of the secondary, and the target remembered across hiding and
// across the re-creation of a character avatar.
#include <math.h>

#include "Av/AvAgent.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Math.h"
#include "Fr/Fr.h"
#include "Gr/GrTexture.h"

namespace {

// Holds the ids of the selected avatars and sends changes of target and secondary through
// AvSelectSetTargets, which checks them, moves the marks, stores the pair and posts a notice. The
// periodic update runs the automatic choice, which hands its secondary to the same call. While
// AvHidingEnabled() returns 0 that call changes neither id, so suspending has to come before that.
// A target character that is removed stays remembered until it is selected again on creation or
// another target is set. Init loads the ring textures that the marks need.
const char kAvSelectSrc[] = "AvSelect";
const u32 kEnemy = 3;

struct Select {
    u32 target = 0, secondary = 0, highlight = 0;
    u32 remembered = 0;
    u32 autoScored = 0, autoNearest = 0;
    float changeTimer = 0;
    u32 frame = 0;
    u32 suspendedTarget = 0, suspendedHighlight = 0;
    HGrTexture ringA = nullptr, ringB = nullptr;
    AvGhost* groundMarker = nullptr;
};
Select g_sel;

const u32 kRingFileA = 9091;
const u32 kRingFileB = 9089;
const u32 kGroundMarkerFile = 9097;
const u32 kRingTextureFlags = 32;

HGrTexture LoadRing(u32 fileId) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    return GrTextureLoad(name, kRingTextureFlags);
}

void GroundMarkerGone(AvGhost* ghost) {
    if (ghost != g_sel.groundMarker) EdAssertFail("", kAvSelectSrc, ED_LINE(3));
    // Dropping the pointer here keeps the next placement from destroying a ghost that is already
    // gone.
    g_sel.groundMarker = nullptr;
}

AvAgent* Need(u32 agent) {
    AvAgent* av = AvManagerFindAvatar(agent);
    if (!av) EdAssertFail("", kAvSelectSrc, ED_LINE(1));
    return av;
}

u32 Allegiance(u32 agent) {
    const AvServices* s = AvGetServices();
    return s->agentGetAllegiance ? s->agentGetAllegiance(agent) : 7;
}

// The agent that carries the secondary mark for a target and a secondary.
u32 SecondaryMarkAgent(u32 target, u32 secondary) {
    // With no target the secondary is the effective target and already wears the target mark, so
    // it gets no second one. Target 0 and secondary 12 give 0 here; target 5 and secondary 12 give
    // 12, unless 5 is an enemy character.
    if (!target || target == secondary) return 0;
    if (AvManagerFindCharacter(target) && Allegiance(target) == kEnemy) return 0;
    return secondary;
}

u32 Effective(u32 target, u32 secondary) { return target ? target : secondary; }

// Returns the best scored avatar within 1250 of the focus, or 0. Closer than 168 an avatar scores
// in any direction; further out only when facing exceeds 0.5, which is within 60 degrees for a
// view vector of length 1. At 84, nearV is 0.5: out of view the score is (0.15 + 0.5) * 0.8333,
// about 0.54, and straight ahead about 0.95.
u32 AutoScored() {
    Array<u32> list;
    AvManagerCollect(0x1F808, &list);
    Vec3 focus;
    AvManagerGetFocus(&focus);
    Vec2 view;
    AvGetViewDir2D(&view);
    float k = 1 + 0.5f * g_sel.changeTimer;
    u32 best = 0;
    float bestScore = 0;
    for (u32 i = 0; i < list.count; i++) {
        AvAgent* av = Need(list.data[i]);
        if (!av) continue;
        float dx = av->position.x - focus.x, dy = av->position.y - focus.y;
        float d2 = dx * dx + dy * dy;
        if (d2 > 1562500.0f) continue;
        float d = d2;
        MathFastSqrt(&d);
        float nearV = (168 - d) / 168;
        if (nearV < 0) nearV = 0;
        float facing = d > 0 ? (dx / d) * view.x + (dy / d) * view.y : 0;
        float far = (12499.997f - d) * 0.00008000002f;
        if (far < 0) far = 0;
        float c = 0;
        if (facing > 0.5f) {
            float b = (facing - 0.5f) * 2;
            c = b * b * b;
        }
        float score = ((1 - (1 - nearV) * (1 - nearV)) * 0.2f + nearV + c * (far - nearV)) * 0.8333333f;
        // Favours the current secondary just after a change, so that two close scores don't
        // alternate. With changeTimer at 0.2, k is 1.1: a secondary at 0.70 loses only to a score
        // above 0.77, whichever of the two comes first in the list. Once the timer is 0, k is 1
        // and the plain scores decide.
        float compare = bestScore;
        if (av->agent == g_sel.secondary)
            compare = bestScore / k;
        else if (best && best == g_sel.secondary)
            compare = bestScore * k;
        if (score > compare) {
            best = av->agent;
            bestScore = score;
        }
    }
    list.FreeStorage();
    return best;
}

u32 AutoNearest() {
    Array<u32> list;
    AvManagerCollect(0x301FE80, &list);
    Vec3 focus;
    AvManagerGetFocus(&focus);
    u32 best = 0;
    float bestD = 40000.0f;
    u32 found = 0;
    for (u32 i = 0; i < list.count; i++) {
        AvAgent* av = Need(list.data[i]);
        if (!av) continue;
        Vec3 d = av->position.Sub(focus);
        float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // The limit is 200 in three dimensions, squared. The found flag lets an avatar at exactly
        // 200 win, which the strict comparison alone would refuse; on a tie the earlier one stays.
        if (d2 <= 40000.0f && (!found || d2 < bestD)) {
            best = av->agent;
            bestD = d2;
            found = 1;
        }
    }
    list.FreeStorage();
    return best;
}

// The nearest avatar is only a fallback for when scoring is off or finds nobody. With both choices
// off the candidate is 0, so a secondary set by hand is cleared on the next run.
void AutoChoose() {
    u32 candidate = 0;
    if (AvHidingEnabled()) {
        if (g_sel.autoScored) candidate = AutoScored();
        if (!candidate && g_sel.autoNearest) candidate = AutoNearest();
    }
    if (candidate == g_sel.secondary) return;
    g_sel.changeTimer = 0.2f;
    AvSelectSetTargets(g_sel.target, candidate);
}

}  // namespace

void AvSelectInit() {
    // Closed first, since resetting g_sel would lose the old handles if init runs again.
    HandleCloseSafe(g_sel.ringA);
    HandleCloseSafe(g_sel.ringB);
    g_sel = Select();
    g_sel.ringB = LoadRing(kRingFileB);
    g_sel.ringA = LoadRing(kRingFileA);
}

void AvSelectShutdown() {
    HandleCloseSafe(g_sel.ringA);
    HandleCloseSafe(g_sel.ringB);
    g_sel = Select();
}

// Kind 0 is one spinning ring, kind 1 two copies of the other ring that vary in size and differ in
// phase, kind 2 that same ring without motion. The overlay isn't kept here, so the caller has to
// hold the handle.
HMapOverlay AvSelectCreateMark(u32 kind, float radius) {
    if (kind > 2) {
        EdAssertFail("", kAvSelectSrc, ED_LINE(4));
        return 0;
    }
    HGrTexture ring = kind == 0 ? g_sel.ringA : g_sel.ringB;
    if (!ring) {
        EdAssertFail("", kAvSelectSrc, ED_LINE(5));
        return 0;
    }
    const HGrTexture textures[2] = {ring, ring};
    if (kind == 0) {
        const u32 flags[1] = {18};
        HMapOverlay o = MapOverlayCreate(1, textures, radius, flags);
        const MapOverlayValue values[1] = {{0, MAP_OVERLAY_SPIN, 0.7853982f}};
        if (o) MapOverlaySetPartValues(o, 1, values);
        return o;
    }
    if (kind == 1) {
        const u32 flags[2] = {6, 6};
        HMapOverlay o = MapOverlayCreate(2, textures, radius, flags);
        const MapOverlayValue values[5] = {{0, MAP_OVERLAY_SIZE_DEPTH, 0.25f},
                                           {0, MAP_OVERLAY_SIZE_FREQUENCY, 0.33333334f},
                                           {1, MAP_OVERLAY_SIZE_DEPTH, 0.25f},
                                           {1, MAP_OVERLAY_SIZE_FREQUENCY, 0.33333334f},
                                           {1, MAP_OVERLAY_SIZE_PHASE, 1.5f}};
        if (o) MapOverlaySetPartValues(o, 5, values);
        return o;
    }
    const u32 flags[1] = {2};
    return MapOverlayCreate(1, textures, radius, flags);
}

void AvSelectPlaceGroundMarker(const MapPoint* point) {
    if (g_sel.groundMarker) AvGhostDestroy(g_sel.groundMarker);
    // Cleared after the destroy call, so that the check in GroundMarkerGone still holds if the
    // callback runs inside it.
    g_sel.groundMarker = nullptr;
    if (!AvHidingEnabled()) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kGroundMarkerFile, name);
    Vec3 at;
    const Vec2 xy = {point->x, point->y};
    AvMapPointOnGround(&at, &xy, point->plane);
    AvGhost* g = AvGhostCreate(name, 0, 0, &at, AV_GHOST_NO_PRELOAD);
    if (!g) {
        EdAssertFail("", kAvSelectSrc, ED_LINE(6));
        return;
    }
    AvGhostSetDestroyCallback(g, GroundMarkerGone);
    g_sel.groundMarker = g;
}

u32 AvSelectHasGroundMarker() { return g_sel.groundMarker ? 1 : 0; }

u32 AvSelectGetTarget() { return g_sel.target; }
u32 AvSelectGetSecondaryTarget() { return g_sel.secondary; }
u32 AvSelectGetHighlight() { return g_sel.highlight; }
u32 AvSelectGetEffectiveTarget() { return Effective(g_sel.target, g_sel.secondary); }

u32 AvSelectSetTargets(u32 target, u32 secondary) {
    if (target && !Need(target)) return 0;
    if (secondary && !Need(secondary)) return 0;
    // Done ahead of the early returns below, so even choosing the current target again gives up
    // the remembered one.
    if (target) g_sel.remembered = 0;
    if (!AvHidingEnabled()) return 0;
    if (target == g_sel.target && secondary == g_sel.secondary) return 0;
    // The target mark follows the effective target. Going from target 5 and secondary 9 to target
    // 0 moves it from 5 to 9, and any secondary mark on 9 is taken off.
    u32 oldEff = Effective(g_sel.target, g_sel.secondary), newEff = Effective(target, secondary);
    if (oldEff != newEff) {
        if (AvAgent* av = AvManagerFindAvatar(oldEff)) AvAgentSetTargetMark(av, 0);
        if (AvAgent* av = AvManagerFindAvatar(newEff)) AvAgentSetTargetMark(av, 1);
    }
    u32 oldMark = SecondaryMarkAgent(g_sel.target, g_sel.secondary), newMark = SecondaryMarkAgent(target, secondary);
    if (oldMark != newMark) {
        if (AvAgent* av = AvManagerFindAvatar(oldMark)) AvAgentSetSecondaryMark(av, 0);
        if (AvAgent* av = AvManagerFindAvatar(newMark)) AvAgentSetSecondaryMark(av, 1);
    }
    // Three pairs of id and changed flag: the step from 5 and 9 to 0 and 9 gives 9, 1, 9, 0, 0, 1.
    // The flags need the old pair, so it is overwritten only afterwards, yet before the notice, so
    // that a receiver asking for the target gets the new one.
    u32 w[6] = {newEff, oldEff != newEff, secondary, secondary != g_sel.secondary, target, target != g_sel.target};
    g_sel.target = target;
    g_sel.secondary = secondary;
    FrPostNotice(0x10000020, w, nullptr);
    return 1;
}

void AvSelectSetTarget(u32 agent) { AvSelectSetTargets(agent, g_sel.secondary); }

void AvSelectSetHighlight(u32 agent) {
    if (agent && !Need(agent)) return;
    if (!AvHidingEnabled() || agent == g_sel.highlight) return;
    if (AvAgent* av = AvManagerFindAvatar(g_sel.highlight)) AvAgentSetHighlight(av, 0);
    if (AvAgent* av = AvManagerFindAvatar(agent)) AvAgentSetHighlight(av, 1);
    g_sel.highlight = agent;
}

void AvSelectSetAutoScored(u32 on) {
    if ((g_sel.autoScored != 0) == (on != 0)) return;
    g_sel.autoScored = on != 0;
    AutoChoose();
}

void AvSelectSetAutoNearest(u32 on) {
    if ((g_sel.autoNearest != 0) == (on != 0)) return;
    g_sel.autoNearest = on != 0;
    AutoChoose();
}

void AvSelectUpdate(float seconds) {
    g_sel.changeTimer -= seconds;
    if (g_sel.changeTimer < 0) g_sel.changeTimer = 0;
    // Lets the choice run on every second call: the first call finds 0, chooses and sets 2, the
    // next only counts down to 1, and the third reaches 0 and chooses again. The timer above still
    // runs on each call.
    if (g_sel.frame) {
        u32 was = g_sel.frame--;
        if (was != 1) return;
    }
    AutoChoose();
    g_sel.frame = 2;
}

// Saves target and highlight but not the secondary. A second call before AvSelectResume would save
// the zeros left by the first.
void AvSelectSuspend() {
    g_sel.suspendedHighlight = g_sel.highlight;
    g_sel.suspendedTarget = g_sel.target;
    AvSelectSetTargets(0, 0);
    AvSelectSetHighlight(0);
}

void AvSelectResume() {
    // The avatar may have gone or become unselectable in the meantime, so each saved id is tested
    // again before use.
    if (AvSelectIsSelectable(g_sel.suspendedTarget)) AvSelectSetTargets(g_sel.suspendedTarget, 0);
    if (AvSelectIsSelectable(g_sel.suspendedHighlight)) AvSelectSetHighlight(g_sel.suspendedHighlight);
    g_sel.suspendedTarget = g_sel.suspendedHighlight = 0;
}

void AvSelectOnAvatarCreated(u32 agent) {
    if (!agent) {
        EdAssertFail("", kAvSelectSrc, ED_LINE(2));
        return;
    }
    // The manager must already find the new avatar, because both calls look it up. Selecting it
    // also clears the remembered id.
    if (agent == g_sel.remembered && AvSelectIsSelectable(agent)) AvSelectSetTargets(agent, g_sel.secondary);
}

void AvSelectOnAvatarRemoved(u32 agent, u32 isCharacter) {
    if (!agent) return;
    // Taken before the call below changes the target, as the remembering step still needs it.
    u32 wasTarget = agent == g_sel.target;
    if (wasTarget || agent == g_sel.secondary)
        AvSelectSetTargets(wasTarget ? 0 : g_sel.target, agent == g_sel.secondary ? 0 : g_sel.secondary);
    if (wasTarget && isCharacter) g_sel.remembered = agent;
    if (agent == g_sel.highlight) {
        if (AvAgent* av = AvManagerFindAvatar(agent)) AvAgentSetHighlight(av, 0);
        // Cleared directly, because AvSelectSetHighlight does nothing while AvHidingEnabled()
        // returns 0 and would leave the id of a removed avatar behind.
        g_sel.highlight = 0;
    }
}

// Takes each role off the agent and gives it back, since setting an unchanged pair or highlight
// returns early and would not apply the marks anew. Each target or secondary round trip posts two
// notices.
void AvSelectRefresh(u32 agent) {
    if (!agent) return;
    if (agent == g_sel.secondary) {
        AvSelectSetTargets(g_sel.target, 0);
        AvSelectSetTargets(g_sel.target, agent);
    }
    if (agent == g_sel.target) {
        AvSelectSetTargets(0, g_sel.secondary);
        AvSelectSetTargets(agent, g_sel.secondary);
    }
    if (agent == g_sel.highlight) {
        AvSelectSetHighlight(0);
        AvSelectSetHighlight(agent);
    }
}

u32 AvSelectIsSelectable(u32 agent) {
    if (!agent || !AvMapGetInstanceType()) return 0;
    if (!AvManagerFindAvatar(agent)) return 0;
    if (AvManagerFindCharacter(agent)) {
        const AvServices* s = AvGetServices();
        // The record flag 0x10000 rules out characters only; other avatars just have to exist, and
        // without the service the flag isn't tested.
        if (s->agentGetCharRecordFlags && (s->agentGetCharRecordFlags(agent) & 0x10000)) return 0;
    }
    return 1;
}

// A null result from the search clears the target and returns 0, while the secondary stays as it
// was.
static u32 SelectResult(AvAgent* av) {
    u32 agent = av ? av->agent : 0;
    AvSelectSetTarget(agent);
    return agent;
}
u32 AvSelectTargetNearest(u32 filter) { return SelectResult(AvTargetNearest(filter)); }
u32 AvSelectTargetNext(u32 filter) { return SelectResult(AvTargetNext(filter)); }
u32 AvSelectTargetPrevious(u32 filter) { return SelectResult(AvTargetPrevious(filter)); }
u32 AvSelectTargetRight(u32 filter) { return SelectResult(AvTargetRight(filter)); }
u32 AvSelectTargetLeft(u32 filter) { return SelectResult(AvTargetLeft(filter)); }

void AvSelectTargetReset() {
    AvTargetReset(0);
    AvSelectSetTarget(0);
    AvSelectSetHighlight(0);
}
