// Character animation: the action a character avatar shows played as one of its model's
// sequences, the choice of stand and movement actions, the timed events that go with sequences
// (sequence end, the blow of an attack), and the alert state.
#include <math.h>

#include <algorithm>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Av/AvCharAnim.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/AvSound.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"
#include "Mdl/MdlInt.h"

using IAgentView::ActionChar;

namespace {

// Turns an avatar's state into actions, actions into sequences, and sequences into timed events
// that choose the next action. AvCharPlayAction swaps the action flags and AvCharPlaySequence only
// records the sequence; the next AvCharAnimateStep starts it on the model and schedules its end.
// Each AvCharEvent on av->events is paired with a trigger, and when that fires AvCharOnEvent takes
// the event off the list and lets Run act on it. Actions carried by an event must be presented,
// moved on or released before it is deleted. Row priorities keep movement from interrupting
// stronger actions.
const char kAvCharAnimateSrc[] = "AvCharAnim";
// As a duration it means natural speed, and as an event time it means the sequence has no such
// event; both are tested with isfinite.
const float kInf = AV_CHAR_NATURAL;
// Event types index kEvents, and AvCharScheduleEvent refuses any type from 22 up.
const u32 kEventTypes = 22;
const float kAlertSeconds = 4.0f;
const u32 kHeldProjectile = 8502;  // the arrow on the string until the shot

// {model event (0 none), flags held while pending, fired at a flush}
const u32 kEvents[kEventTypes][3] = {
    {1, 0, 0},     {0, 0, 1}, {19, 0, 1}, {0, 0x40, 1}, {0, 0x100, 1}, {0, 0x200, 1}, {1, 0, 1}, {21, 0, 1},
    {0, 0, 1},     {0, 0, 0}, {0, 0x80, 0}, {0, 0, 0},  {0, 0, 0},     {0, 0, 1},     {0, 0, 1}, {1, 0, 1},
    {1, 0, 1},     {0, 0, 0}, {18, 0, 1}, {0, 0, 1},    {0, 0, 0},     {0, 0, 1},
};

// Movement actions by mode and direction sector.
const u8 kMove[5][8] = {
    {29, 29, 29, 20, 18, 19, 29, 29}, {30, 30, 26, 20, 18, 19, 25, 30}, {24, 28, 26, 20, 18, 19, 25, 27},
    {21, 23, 26, 20, 18, 19, 25, 22}, {17, 17, 17, 20, 18, 19, 17, 17},
};

// An action outside the table ranks 0, so it never holds another one back.
u32 Priority(u32 action) {
    const AvCharAnimRow* row = AvCharAnimGetRow(action);
    return row ? row->priority : 0;
}

// The avatar's table follows its model.
AvCharAnim* Table(AvChar* av) {
    if (av->animModel == av->model) return av->animTable;
    // Releasing first costs nothing when the new model has the same file: the old table is then
    // idle in the cache and Acquire picks it up again.
    if (av->animTable) AvCharAnimRelease(av->animTable);
    av->animTable = av->model ? AvCharAnimAcquire(av->model, 1) : nullptr;
    av->animModel = av->model;
    return av->animTable;
}

// The time of the first model event with the key in a sequence, +infinity without one.
float EventTime(AvChar* av, i32 index, u32 key) {
    // The time is in the sequence's own seconds, so callers must allow for the playing speed.
    if (!av->model || index < 0) return kInf;
    u32 count = 0;
    const MdlSequenceMarker* m = ModelGetSequenceData(av->model, (u32)index, &count);
    for (u32 i = 0; m && i < count; i++)
        if (m[i].key == key) return m[i].seconds;
    return kInf;
}

float Length(AvChar* av, i32 index) {
    // An action without a sequence counts as one second long, so its sequence end still comes and
    // the avatar moves on.
    if (!av->model || index < 0) return 1.0f;
    u32 info[3] = {};
    ModelGetSequenceInfo(av->model, (u32)index, info);
    return AvCharBitsFloat(info[1]);
}

bool TypeFlags(AvChar* av, u32 bit) {
    const AvCharServices* s = AvCharGetServices();
    u32 words[8] = {};
    return s->getCharTypeWords && s->getCharTypeWords(av->typeCode, words) && (words[4] & bit);
}

// The avatar layer's end empties the trigger queue before the last avatars go: their events'
// triggers are then gone already.
bool TriggersLive() { return AvTriggerCount() != 0; }

void CancelTrigger(CTrigger* t) {
    if (TriggersLive()) AvTriggerCancel(t);
}

// Takes the event off the list only; deleting it and cancelling its trigger stay with the caller.
void Unlist(AvChar* av, AvCharEvent* e) {
    auto it = std::find(av->events.begin(), av->events.end(), e);
    if (it != av->events.end()) av->events.erase(it);
}

bool Pending(AvChar* av, u32 type) {
    for (AvCharEvent* e : av->events)
        if (e->type == type) return true;
    return false;
}

void ClearHeld(AvChar* av, u32 type) {
    // The flag stays while another event of the type is pending, so the event that is going must
    // be unlisted before this call.
    if (!Pending(av, type)) av->actionFlags &= ~kEvents[type][1];
}

// Cancels one event without actions; 1 when one went.
u32 CancelOne(AvChar* av, u32 type) {
    // Events with actions are passed over because dropping them would lose the actions. The return
    // right after the delete matters too: the loop's iterator is no longer valid once Unlist has
    // erased.
    for (AvCharEvent* e : av->events)
        if (e->type == type && e->actions.empty()) {
            Unlist(av, e);
            CancelTrigger(e->trigger);
            delete e;
            return 1;
        }
    return 0;
}

// The action a sequence end moves on to.
void SequenceEnd(AvChar* av, u32 a) {
    u32 alert = av->charFlags & AV_CHAR_ALERT;
    switch (a) {
    case 0: case 1: case 2: AvCharPlayTableAction(av, a); return;
    case 3:
        // An alert avatar goes to action 3 for remainders 5 to 7, three times in eight, and
        // otherwise to 7, whose own end leads back to 3.
        AvCharPlayTableAction(av, alert ? (RandomU32() % 8 > 4 ? 3 : 7) : AvCharChooseStandAction(av));
        return;
    // Actions 4 to 7 each return to the action four below: 6 goes back to 2.
    case 4: case 5: case 6: case 7: AvCharPlayTableAction(av, a - 4); return;
    case 12: case 59: case 58: AvCharPlayTableAction(av, AvCharChooseStandAction(av)); return;
    // These rows have no family to look up, so the repeat reuses the sequence already recorded on
    // the avatar.
    case 13: case 60: AvCharPlayAction(av, a, av->seqId, av->seqIndex, kInf); return;
    case 57: AvCharPlayTableAction(av, 57); return;
    case 56: {
        u32 id, index;
        if (Priority(av->currentAction) <= 512 && AvCharAnimLookup(Table(av), av->stance, 57, &id, &index))
            AvCharPlayAction(av, 57, id, (i32)index, kInf);
        return;
    }
    // No sequence follows this action. The loop ends only because releasing an action is expected
    // to take it off av->started.
    case 62: {
        while (!av->started.empty()) AvCharReleaseAction(av, av->started.front());
        if (av->shadow) AvShadowFadeOut(av->shadow, 5.0f);
        if (av->charFlags & AV_CHAR_PLAYER_AVATAR) {
            u32 w[1] = {av->agent};
            FrPostNotice(0x1000008A, w, nullptr);
        }
        return;
    }
    default: break;
    }
    if ((a >= 17 && a <= 20) || (a >= 24 && a <= 30)) {
        // Repeats the recorded sequence at its present speed by setting the flags directly,
        // without going through AvCharPlayAction and its flag changes.
        av->charFlags |= AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_NEW;
    } else if (a >= 35 && a <= 40) {
        AvCharPlayTableAction(av, av->currentAction);
    } else if (a >= 41 && a <= 52) {
        // Alert comes first so that the stand chosen next already sees the alert flag.
        AvCharEnterAlert(av);
        AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
    } else if ((a >= 8 && a <= 11) || (a >= 14 && a <= 16) || a == 33 || a == 34 || a == 55) {
        AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
    }
}

// Moves an event's actions onto the pending event of a type (one at delay 0 when none).
void MoveActions(AvChar* av, AvCharEvent* from, u32 type) {
    // With no event of the type pending, one due at once takes the actions, so they are still
    // presented.
    AvCharEvent* to = AvCharFindEvent(av, type);
    if (!to) to = AvCharScheduleEvent(av, 0, type, 0, 0);
    to->actions.insert(to->actions.end(), from->actions.begin(), from->actions.end());
    // Whoever ran the old event releases what is left on it, so actions that have moved must not
    // stay there as well.
    from->actions.clear();
}

// A fidget of the stand shown: a extra stand for characters that have them.
void Fidget(AvChar* av) {
    // Only stands 0, 1 and 2 fidget, through 4, 5 and 6, whose ends lead back to the same stand.
    switch (av->currentAction) {
    case 0: AvCharPlayTableAction(av, 4); return;
    case 1: AvCharPlayTableAction(av, 5); return;
    case 2: break;
    default: return;
    }
    i32 extra = TypeFlags(av, 0x200) ? AvCharAnimRandomExtraStand(Table(av)) : -1;
    u32 count = 0, first = 0;
    // count stays 0 without an extra stand or a model, and the plain fidget 6 is then played.
    if (extra != -1 && av->model) ModelFindSequence(av->model, (u32)extra, &count, &first);
    if (count)
        AvCharPlayAction(av, 12, (u32)extra, (i32)(first + RandomU32() % count), kInf);
    else
        AvCharPlayTableAction(av, 6);
}

// The weapon streak of an attack for the seconds until the blow: it trails the character's own
// model when it fights without a weapon item, else the item the base composite shows in its
// main hand; it needs a drawn, visible avatar.
void WeaponStreak(AvChar* av, u32 streak, float seconds) {
    if (!streak || streak > 11 || !av->opacity || !(av->flags & AV_FLAG_DRAWN)) return;
    // Written as a negated range so that a NaN is refused as well.
    if (!(seconds > 0 && seconds < 60)) return;
    if (av->mainType == AV_CHAR_NO_ITEM_TYPE) {
        if (av->model) AvStreakCreate(streak, av->model, seconds, 1);
        return;
    }
    HModel weapon = av->baseComposite ? CpsGetSlotModel(av->baseComposite, 0) : nullptr;
    if (weapon) AvStreakCreate(streak, weapon, seconds, 1);
    // The slot model's handle is closed here once the streak has been made from it.
    HandleCloseSafe(weapon);
}

// The event is already off the list, and arg1 and arg2 are its trigger's values, whose meaning
// depends on the type. A case that deals with e->actions must clear the list, because the caller
// releases whatever remains.
void Run(AvChar* av, AvCharEvent* e, u32 arg1, u32 arg2) {
    switch (e->type) {
    case 1: AvCharLeaveAlert(av, 1); break;
    case 3: SequenceEnd(av, arg1); break;
    case 4:
    case 5: {
        // Index 0xFFFF: the model had no sequence for it.
        const u32 index = arg2 & 0xFFFF;
        // Unpacks what AvCharPlayAttack packed: 0x2E03000C is action 46, streak 3, index 12.
        AvCharPlayAction(av, arg2 >> 24, arg1, index == 0xFFFF ? -1 : (i32)index, kInf);
        if (e->type == 4)
            if (AvCharEvent* blow = AvCharFindEvent(av, 6))
                WeaponStreak(av, (arg2 >> 16) & 0x7F, blow->trigger->due - (float)AvTriggerClock());
        break;
    }
    case 6:
        // The link removed for a type 0 action is the slot that event 2 fills with the held
        // projectile, so the arrow leaves the string at the blow.
        av->actionFlags &= ~0x400u;
        for (ActionChar* a : e->actions) {
            if (a->type == 0) AvCharRemoveLink(av, 0, 0);
            if (a->type == 11) AvCharLaunchProjectile(av, a);
            if (a->type == 17 || a->type == 22) {
                u32 w[2] = {av->agent, av->skillId};
                FrPostNotice(0x10000024, w, nullptr);
            }
            AvCharPresentAndRelease(av, a);
        }
        e->actions.clear();
        break;
    case 16:
        // The pick-up's moment: the items this character carries leave the ground.
        AvDropCarriedItems(av->agent);
        for (ActionChar* a : e->actions) AvCharReleaseAction(av, a);
        e->actions.clear();
        break;
    case 7:
        // arg1 is 0 unless event 8 found a victim and wrote its agent into this event's trigger.
        if (arg1) AvCharPresentHit(av, arg1, 0x10000, 0);
        av->actionFlags &= ~0x400u;
        for (ActionChar* a : e->actions) AvCharPresentAndRelease(av, a);
        e->actions.clear();
        break;
    case 2: AvCharAddLink(av, 0, 0, kHeldProjectile, 0, 1); break;
    case 13: AvCharHitFlash(av, 0); break;
    case 14:
        for (ActionChar* a : e->actions) AvCharPresentAndRelease(av, a);
        e->actions.clear();
        break;
    case 8:
        // The hit shows a moment before the blow; the second hit will show it again.
        if (av->flags & AV_FLAG_DRAWN)
            if (AvChar* victim = AvCharPresentFirstHit(av, e->actions))
                if (AvCharEvent* second = AvCharFindEvent(av, 7)) second->trigger->value1 = victim->agent;
        // The hit flash came early, but the actions themselves wait for the blow, which is event
        // 6.
        MoveActions(av, e, 6);
        break;
    case 10: AvCharPlayFootstep(av, arg1); break;
    case 18: AvCharPlaySwing(av); break;
    case 9:
        // During a cinematic the fidget is not armed again either, so it stays off until
        // AvCharArmFidget is next called.
        if (AvIsCinematic()) break;
        Fidget(av);
        AvCharArmFidget(av);
        break;
    case 19:
        // Set up by AvCharKnockdown. If a stronger action has taken over, or flag 0x10 has gone,
        // nothing is played; otherwise arg1 holds the bits of the seconds that action 58 may take.
        if ((av->actionFlags & 0x10) && Priority(av->currentAction) <= 513) {
            u32 id, index;
            if (AvCharAnimLookup(Table(av), av->stance, 58, &id, &index))
                AvCharPlayAction(av, 58, id, (i32)index, AvCharBitsFloat(arg1));
            else
                AvCharPlayTableAction(av, AvCharChooseStandAction(av));
        }
        break;
    default: break;
    }
}

}  // namespace

void AvCharPlayAction(AvChar* av, u32 action, u32 id, i32 index, float duration) {
    const AvCharAnimRow* row = AvCharAnimGetRow(action);
    if (!row) {
        EdAssertFail("", kAvCharAnimateSrc, ED_LINE(1));
        return;
    }
    const AvCharAnimRow* old = AvCharAnimGetRow(av->currentAction);
    // The old action's held flags go before the new ones are added, so a flag that both rows hold
    // is never lost.
    u32 f = av->actionFlags & ~(old ? old->held : 0u);
    if (!row->keepsFlag20) f &= ~0x20u;
    f |= row->held | (row->setsFlag20 ? 0x20u : 0u);
    // Compares the flags before and after, so this must stay ahead of the assignment below. Going
    // from 12 to 13, or repeating 13, keeps 0x2 and sends no second note.
    if (av->playerNumber && ((av->actionFlags ^ f) & 0x2)) {
        if (f & 0x2)
            AvMusicNoteEvent(av->agent, id);
        else
            AvMusicForgetAvatar(av->agent);
    }
    av->actionFlags = f;
    av->currentAction = action;
    AvCharPlaySequence(av, id, index, duration);
}

// Nothing reaches the model here; the flags tell AvCharAnimateStep what to do.
void AvCharPlaySequence(AvChar* av, u32 id, i32 index, float duration) {
    av->charFlags |= AV_CHAR_SEQ_NEW;
    // Flag 0x4 is set for actions whose play flags lack 4. Playing the same index again under it
    // lets the sequence run on without starting over.
    if (index != av->seqIndex || !(av->actionFlags & 0x4)) av->charFlags |= AV_CHAR_SEQ_RESTART;
    float length = Length(av, index), speed = 1.0f;
    // A 2 s sequence asked to last 0.5 s gets speed 4. A duration of zero or less gives infinity,
    // which the limit below turns into natural speed.
    if (index >= 0 && isfinite(duration)) speed = duration > 0 ? length / duration : kInf;
    if (speed > 50) {
        AvCharLog(av, "Animation scale limit exceeded");
        speed = 1.0f;
    }
    av->seqLength = length;
    av->seqSpeed = speed;
    av->seqId = id;
    av->seqIndex = index;
}

void AvCharPlayTableAction(AvChar* av, u32 action) {
    u32 id = 0xFFFFFFFF, index = 0;
    // A failed look-up still makes the action current, with index -1, so its flags and priority
    // apply and it ends after the default second.
    i32 found = AvCharAnimLookup(Table(av), av->stance, action, &id, &index) ? (i32)index : -1;
    AvCharPlayAction(av, action, id, found, kInf);
}

u32 AvCharChooseStandAction(AvChar* av) {
    // The order is the rule: death beats the status poses, and those beat alert. The type flag
    // gives calm characters an alert stand one time in four.
    if (av->charFlags & AV_CHAR_DEAD) return 61;
    if (av->shown.status & 0x4000) return 0;
    if (av->shown.status & 0x2000) return 1;
    if ((av->charFlags & AV_CHAR_ALERT) || (TypeFlags(av, 0x8000) && (RandomU32() & 3) == 3))
        return RandomU32() % 8 < 5 ? 7 : 3;
    return 2;
}

u32 AvCharChooseMoveAction(AvChar* av) {
    float vx = av->velocity.x, vy = av->velocity.y;
    // Handled apart because a zero velocity has no direction and would divide by zero below.
    if (vx == 0 && vy == 0) {
        if (av->flags & AV_FLAG_TURN_POS) return 31;
        if (av->flags & AV_FLAG_TURN_NEG) return 32;
        return AV_CHAR_NO_ACTION;
    }
    float speed2 = vx * vx + vy * vy, len = sqrtf(speed2);
    float ux = vx / len, uy = vy / len;
    float dot = ux * av->facing.x + uy * av->facing.y;
    // dot and cross are the cosine and sine of the angle from facing to movement, provided facing
    // has unit length. The limits are cos 22.5 and cos 67.5 degrees, giving eight sectors of 45
    // degrees; a positive cross gives 5 to 7, a negative one 1 to 3.
    float cross = uy * av->facing.x - av->facing.y * ux;
    u32 sector;
    if (dot > 0.92388f)
        sector = 0;
    else if (dot < -0.92388f)
        sector = 4;
    else if (cross >= 0)
        sector = dot > 0.382683f ? 7 : dot > -0.382683f ? 6 : 5;
    else
        sector = dot > 0.382683f ? 1 : dot > -0.382683f ? 2 : 3;
    // The limits are squared speeds, 315 * 315 and 150 * 150, which saves using the root. Facing
    // (1, 0) and moving (0, 200), not alert and without status 0x8, gives sector 6 and mode 2,
    // which is action 25.
    u32 mode;
    if (av->shown.status & 0x8)
        mode = 0;
    else if (av->playerNumber && speed2 >= 99225)
        mode = 1;
    else if (speed2 >= 22500)
        mode = (av->charFlags & AV_CHAR_ALERT) ? 3 : 2;
    else
        mode = 4;
    return kMove[mode][sector];
}

u32 AvCharChooseStandOrMove(AvChar* av) {
    // Tested before movement so that a dead avatar which still has a velocity does not walk.
    if (av->charFlags & AV_CHAR_DEAD) return 61;
    u32 a = AvCharChooseMoveAction(av);
    return a == AV_CHAR_NO_ACTION ? AvCharChooseStandAction(av) : a;
}

AvCharEvent* AvCharScheduleEvent(AvChar* av, float delay, u32 type, u32 arg1, u32 arg2) {
    if (type >= kEventTypes) {
        EdAssertFail("", kAvCharAnimateSrc, ED_LINE(2));
        return nullptr;
    }
    // The flag is held from scheduling until ClearHeld finds no event of the type left.
    av->actionFlags |= kEvents[type][1];
    auto* e = new AvCharEvent;
    e->type = type;
    e->trigger = AvTriggerAddForAgent(type, av->agent, delay, arg1, arg2);
    // The list owns the event. The returned pointer is good only until the event fires or is
    // cancelled.
    av->events.push_back(e);
    return e;
}

AvCharEvent* AvCharScheduleAtModelEvent(AvChar* av, u32 type) {
    // Reads the recorded sequence and speed, so play the action first. An event at 0.6 s under
    // speed 2 comes after 0.3 s; a sequence without it gives a delay of 0.
    float t = type < kEventTypes && kEvents[type][0] ? EventTime(av, av->seqIndex, kEvents[type][0]) : kInf;
    if (!isfinite(t)) t = 0;
    return AvCharScheduleEvent(av, t / (av->seqSpeed > 0 ? av->seqSpeed : 1.0f), type, 0, 0);
}

void AvCharCancelEvents(AvChar* av, u32 type) {
    // Events that carry actions survive this, and their held flag then stays set.
    while (CancelOne(av, type)) {
    }
    ClearHeld(av, type);
}

void AvCharCancelFirstEvent(AvChar* av, u32 type) {
    CancelOne(av, type);
    ClearHeld(av, type);
}

AvCharEvent* AvCharFindArrival(AvChar* av, u32 key) {
    for (AvCharEvent* e : av->events)
        if (e->type == 14 && e->trigger && e->trigger->value1 == key) return e;
    return nullptr;
}

// Returns the one scheduled first, which need not be the one due first.
AvCharEvent* AvCharFindEvent(AvChar* av, u32 type) {
    for (AvCharEvent* e : av->events)
        if (e->type == type) return e;
    return nullptr;
}

u32 AvCharOnEvent(AvChar* av, CTrigger* t) {
    AvCharEvent* e = nullptr;
    for (AvCharEvent* x : av->events)
        if (x->trigger == t) e = x;
    if (!e) return 0;
    // The event must be off the list before Run: the fidget case re-arms itself by cancelling
    // pending type 9 events, and would otherwise delete the very event being run.
    Unlist(av, e);
    ClearHeld(av, e->type);
    Run(av, e, t->value1, t->value2);
    // Actions an event could not hand on are released with it.
    for (ActionChar* a : e->actions) AvCharReleaseAction(av, a);
    delete e;
    return 1;
}

void AvCharPickUp(AvChar* av) {
    // The event is scheduled even when a stronger action keeps playing, and is then timed by that
    // action's sequence.
    if (Priority(av->currentAction) < 80) AvCharPlayTableAction(av, 33);
    AvCharScheduleAtModelEvent(av, 16);
}

void AvCharEnterAlert(AvChar* av) {
    if (av->charFlags & AV_CHAR_ALERT) {
        // Without this the earlier event would end the state too soon: alert at 0 s and again at 3
        // s has to last until 7 s, not 4 s.
        AvCharCancelFirstEvent(av, 1);
    } else {
        if (av->charFlags & AV_CHAR_PARTY) AvManagerAlertCount(1);
        if (av->currentAction == 2 || av->currentAction == 6) AvCharPlayTableAction(av, 3);
        av->charFlags |= AV_CHAR_ALERT;
    }
    AvCharScheduleEvent(av, kAlertSeconds, 1, 0, 0);
}

void AvCharLeaveAlert(AvChar* av, u32 fromEvent) {
    // Only a party member that really was alert is taken off the count, so that the count
    // cannot drift whichever road (event, death, removal) ends the state first.
    if ((av->charFlags & (AV_CHAR_ALERT | AV_CHAR_PARTY)) == (AV_CHAR_ALERT | AV_CHAR_PARTY)) AvManagerAlertCount(-1);
    av->charFlags &= ~AV_CHAR_ALERT;
    // When the event itself ends the state it is already off the list, so there is nothing of its
    // own to cancel.
    if (!fromEvent) AvCharCancelFirstEvent(av, 1);
    if (av->currentAction == 3 || av->currentAction == 7) AvCharPlayTableAction(av, 2);
}

void AvCharPlayAttack(AvChar* av, u32 action, u32 id, i32 index, float x, u32 alternate, u32 streak) {
    float h = EventTime(av, index, 1);
    // A sequence without a blow event counts as striking almost at once; the small value also
    // keeps hit / h finite.
    if (!isfinite(h)) h = 0.001f;
    float f = alternate ? 0.4f : 0.5f;
    // For x = 2 the blow falls at 1.0 s, the early hit at 0.95 and the swing at 0.9; with
    // alternate set these are 0.8, 0.75 and 0.7.
    float t0 = f * x - 0.1f, t1 = t0 + 0.05f, hit = t0 + 0.1f;
    // A bow takes its arrow onto the string at the sequence's release moment.
    float r = av->mainType == 5 ? EventTime(av, index, 19) : kInf;
    float s = EventTime(av, index, 21);
    if (!isfinite(s) && alternate) s = 0.3f * x + hit;
    // The blow is due no later than the sequence's own (give or take 0.05 s), so it starts now and
    // is stretched or squeezed to match: h = 1.25 and hit = 1.0 give k = 0.8, and 2 s of sequence
    // play in 1.6.
    if (hit <= h + 0.05f) {
        float k = hit / h;
        AvCharPlayAction(av, action, id, index, k * Length(av, index));
        s *= k;
        r *= k;
        WeaponStreak(av, streak, hit);
    } else {
        // There is time to spare, so action 35 fills the wait and the attack starts later at
        // natural speed: h = 0.4 and hit = 1.0 give a delay of 0.6 s.
        float d = hit - h;
        s += d;
        r += d;
        AvCharPlayTableAction(av, 35);
        // Action in bits 24 up, the morph bit in 23, streak in 16 to 22, index in the low 16. An
        // index of -1 becomes 0xFFFF, which Run turns back into -1.
        u32 packed = action << 24 | (av->morphModel ? 1u : 0u) << 23 | (streak & 0x7F) << 16 | (u32)(index & 0xFFFF);
        AvCharScheduleEvent(av, d, 4, id, packed);
    }
    // Delays are clamped because a short x makes the earlier times negative.
    AvCharScheduleEvent(av, t0 > 0 ? t0 : 0, 18, 0, 0);
    AvCharScheduleEvent(av, t1 > 0 ? t1 : 0, 8, 0, 0);
    AvCharScheduleEvent(av, hit > 0 ? hit : 0, 6, 0, 0);
    if (isfinite(r)) AvCharScheduleEvent(av, r > 0 ? r : 0, 2, 0, 0);
    if (isfinite(s)) {
        // The second hit gets its own swing 0.05 s ahead of it.
        AvCharScheduleEvent(av, s - 0.05f > 0 ? s - 0.05f : 0, 18, 0, 0);
        AvCharScheduleEvent(av, s, 7, 0, 0);
    }
}

void AvCharUpdateAnimation(AvChar* av) {
    if (!av->agent) return;
    u32 a = AvCharChooseMoveAction(av);
    // Flag 0x8 is held by actions 17 to 32, so having it with no movement left means a movement or
    // turn has just ended.
    if (a == AV_CHAR_NO_ACTION && (av->actionFlags & 0x8)) {
        // The character has just stopped: its walk gives way to the stand. A player may have
        // joined or left the party meanwhile, which the stand and the alert count follow.
        if (av->playerNumber) AvCharRefreshParty(av);
        AvCharPlayTableAction(av, AvCharChooseStandAction(av));
        return;
    }
    if (a == AV_CHAR_NO_ACTION && av->currentAction == AV_CHAR_NO_ACTION) a = AvCharChooseStandAction(av);
    if (a == AV_CHAR_NO_ACTION || a == av->currentAction) return;
    // Equal priority passes, so one movement (64) can replace another, while an attack (288) plays
    // to its end.
    if (av->currentAction != AV_CHAR_NO_ACTION && Priority(a) < Priority(av->currentAction)) return;
    AvCharPlayTableAction(av, a);
}

float AvCharAnimateStep(AvChar* av, float seconds) {
    float scaled = (av->seqSpeed != 0 ? av->seqSpeed : 1.0f) * seconds;
    // The test is phrased so that NaN fails it too.
    if (!(scaled >= 0 && scaled < 10000)) {
        LogPrintf(2, "scale=%g elapsed=%g", (double)av->seqSpeed, (double)seconds);
        EdAssertFail("", kAvCharAnimateSrc, ED_LINE(3));
        return 0;
    }
    // Both flags are cleared at the end, so a sequence is started and its events scheduled once,
    // not on each step.
    if (!(av->charFlags & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_NEW))) return scaled;
    const AvCharAnimRow* row = AvCharAnimGetRow(av->currentAction);
    u32 play = row ? row->playFlags : 0;
    if ((av->charFlags & AV_CHAR_SEQ_RESTART) && av->seqIndex >= 0 && av->model)
        ModelPlaySequenceIndex(av->model, (u32)av->seqIndex, play | (av->flags & AV_FLAG_DRAWN ? 0 : 2u));
    if (av->charFlags & AV_CHAR_SEQ_NEW) {
        if (play & 4)
            av->actionFlags &= ~0x4u;
        else
            av->actionFlags |= 0x4u;
        // Events of the sequence being replaced must go before the new ones are added, or its end
        // would cut the new action short.
        AvCharCancelEvents(av, 3);
        AvCharCancelEvents(av, 10);
        // Footsteps are heard of the own character, and in an explorable instance of the party.
        if (av->charFlags & (AvMapGetInstanceType() == 1 ? AV_CHAR_PARTY : AV_CHAR_LOCAL_PLAYER)) {
            float t0 = EventTime(av, av->seqIndex, 2), t1 = EventTime(av, av->seqIndex, 6);
            if (isfinite(t0)) AvCharScheduleEvent(av, t0, 10, 0, 0);
            if (isfinite(t1)) AvCharScheduleEvent(av, t1, 10, 1, 0);
        }
        // A 2 s sequence at speed 4 ends after 0.5 s. The action travels with the event and tells
        // SequenceEnd what to follow it with.
        AvCharScheduleEvent(av, av->seqLength / av->seqSpeed, 3, av->currentAction, 0);
    }
    av->charFlags &= ~(AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_NEW);
    return scaled;
}

void AvCharFlushEvents(AvChar* av) {
    // Running an event can schedule others, such as an alert or a blow, so the passes are limited;
    // whatever is left after 100 is cancelled without being run.
    for (u32 pass = 0; !av->events.empty() && pass < 100; pass++) {
        AvCharEvent* e = av->events.front();
        Unlist(av, e);
        ClearHeld(av, e->type);
        if (TriggersLive()) {
            // The values are read before the cancel, after which the trigger is not touched again.
            // Types with 0 in the third column of kEvents, such as fidgets and footsteps, are
            // dropped without effect.
            u32 v1 = e->trigger->value1, v2 = e->trigger->value2;
            AvTriggerCancel(e->trigger);
            if (kEvents[e->type][2]) Run(av, e, v1, v2);
        }
        for (ActionChar* a : e->actions) AvCharReleaseAction(av, a);
        delete e;
    }
    AvCharCancelAllEvents(av);
}

void AvCharCancelAllEvents(AvChar* av) {
    while (!av->events.empty()) {
        AvCharEvent* e = av->events.back();
        av->events.pop_back();
        CancelTrigger(e->trigger);
        for (ActionChar* a : e->actions) AvCharReleaseAction(av, a);
        delete e;
    }
}

void AvCharReleaseAnimTable(AvChar* av) {
    if (av->animTable) AvCharAnimRelease(av->animTable);
    av->animTable = nullptr;
    // Clearing the model as well makes Table acquire afresh if the avatar is animated again.
    av->animModel = 0;
}

void AvCharArmFidget(AvChar* av) {
    // Keeps a single fidget pending however often this is called.
    AvCharCancelEvents(av, 9);
    if (!av->agent || AvIsCinematic()) return;
    float r = RandomFloat();
    // With r from 0 to 1 this is 5 to 20 s for players, 60 to 400 s for types that have extra
    // stands, and 5 to 15 s for the rest.
    float delay = av->playerNumber ? 5 + 15 * r : TypeFlags(av, 0x200) ? 60 + 340 * r : 5 + 10 * r;
    AvCharScheduleEvent(av, delay, 9, 0, 0);
}

void AvCharKnockdown(AvChar* av, float seconds) {
    if (!(seconds > 0 && seconds < 3600)) {
        LogPrintf(2, "Knockdown of %g s dropped", (double)seconds);
        return;
    }
    // Actions up to 513 give way, which includes a knockdown already under way.
    if (Priority(av->currentAction) > 513) return;
    AvCharAnim* table = Table(av);
    u32 id56, index56, id58, index58;
    u32 has56 = AvCharAnimLookup(table, av->stance, 56, &id56, &index56);
    u32 has58 = AvCharAnimLookup(table, av->stance, 58, &id58, &index58);
    // Without both sequences the fall cannot be split, so action 58 alone covers the whole time.
    if (!has56 || !has58) {
        AvCharPlayAction(av, 58, has58 ? id58 : 0xFFFFFFFF, has58 ? (i32)index58 : -1, seconds);
        return;
    }
    float l56 = Length(av, (i32)index56), l58 = Length(av, (i32)index58);
    // If both do not fit they shrink by one factor: 1.5 s and 2.5 s in a knockdown of 2 s become
    // 0.75 and 1.25.
    if (l56 + l58 > seconds) {
        float k = seconds / (l56 + l58);
        l56 *= k;
        l58 *= k;
    }
    bool down = (av->actionFlags & 0x10) && (av->currentAction == 56 || av->currentAction == 57);
    // An avatar already down does not fall again; only its pending rise is replaced by a later or
    // earlier one.
    if (!down)
        AvCharPlayAction(av, 56, id56, (i32)index56, l56);
    else
        AvCharCancelFirstEvent(av, 19);
    // The rise is placed to finish just as the time runs out: 6 s with a 2.5 s rise starts it at
    // 3.5 s. Its length goes along as float bits.
    AvCharScheduleEvent(av, seconds - l58, 19, AvCharFloatBits(l58), 0);
}

i32 AvCharPlayEmote(AvChar* av, u32 family, u32 loop, u32 variant) {
    // The result is 0 when played, -1 when the model lacks the sequence, and 768 when a stronger
    // action refuses it.
    if (Priority(av->currentAction) > 768) return 768;
    u32 count = 0, first = 0;
    if (av->model) ModelFindSequence(av->model, family, &count, &first);
    if (!count) return -1;
    // variant counts from 1 and wraps: 5 among 3 sequences gives first + 1. Variant 0 draws at
    // random.
    u32 index = count == 1 ? first : variant ? first + (variant - 1) % count : first + RandomU32() % count;
    // Action 60 repeats at its sequence end until stopped, while 59 goes on to a stand.
    AvCharPlayAction(av, loop ? 60 : 59, family, (i32)index, kInf);
    return 0;
}

void AvCharStopEmote(AvChar* av) {
    // Only the repeating emote needs stopping, and a stronger action that has replaced it is left
    // alone.
    if (av->currentAction == 60) AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
}

// ---- poses ----

void AvCharStartPose(AvChar* av) {
    // The pose sequences by pose byte 1-6.
    static const u32 kPoses[6] = {0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74, 0x34EEBC0B, 0x3D020821};
    av->charFlags |= AV_CHAR_CREATED_POSED;
    const u32 pose = av->shown.pose;
    // A pose outside 1 to 6, a missing model or a missing sequence all fall through to the table's
    // own sequence for action 16.
    if (pose >= 1 && pose <= 6 && av->model) {
        const u32 index = AvSeqFindIndex(av->model, kPoses[pose - 1], 0);
        if (index != 0xFFFFFFFFu) {
            AvCharPlayAction(av, 16, kPoses[pose - 1], (i32)index, kInf);
            return;
        }
    }
    AvCharPlayTableAction(av, 16);
}

void AvCharEndPose(AvChar* av) {
    if (!(av->charFlags & AV_CHAR_CREATED_POSED)) {
        AvCharPlayTableAction(av, 16);
        return;
    }
    // The avatar never showed going into the pose it was created in, so there is nothing to
    // undo: a pose sequence still showing gives way to the stand or the movement at once, and
    // later poses end as any other.
    av->charFlags &= ~AV_CHAR_CREATED_POSED;
    if (av->currentAction == 16) AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
}

// ---- footsteps ----

u32 AvCharFootstepSurface(AvChar* av, const MapPoint* point) {
    const u32 kNoWaterSteps = 677;  // the map whose water sounds as its ground
    u32 surface;
    // Water overrides the ground under the point, except on the one map named above.
    if ((av->charFlags & AV_CHAR_IN_WATER) && MapGetId() != kNoWaterSteps)
        surface = (av->charFlags & AV_CHAR_DEEP) ? 36 : 32;
    else
        surface = MapGetSurfaceKind(point);
    if (!(av->charFlags & AV_CHAR_PLAYER_AVATAR)) return surface;
    static const u32 kSplashes[][2] = {{4, 9167}, {44, 51367}, {24, 74041}, {48, 153614}};
    // Each surface is listed once, so a step places one ghost at most.
    for (const auto& s : kSplashes) {
        if (s[0] != surface) continue;
        // Where the foot lands a moment ahead, on the ground.
        const Vec3 at = {av->position.x + 0.06f * av->velocity.x, av->position.y + 0.06f * av->velocity.y,
                         av->position.z};
        AvCharPlaceGhost(av, s[1], &at, 0, 0);
    }
    return surface;
}
