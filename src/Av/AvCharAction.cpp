// The actions and effects of character avatars: what a character does is queued on its
// avatar as an action, what happens to it as an effect that may wait for the action it belongs
// to. The stored record changes at once; the avatar's presented copy changes when the effect
// is shown.
#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Av/AvCharAnim.h"
#include "Av/AvInt.h"
#include "Av/AvSound.h"
#include "Av/AvGhost.h"
#include "Av/Cps.h"
#include "Av/CpsInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"

#include <math.h>
#include <string.h>

#include <algorithm>

using IAgentView::ActionChar;
using IAgentView::EffectChar;

namespace {

const char kAvCharActionSrc[] = "AvChar";
const u32 kDeferredCall = 16;
const u32 kMaxFlushPasses = 100;
// Where a character's projectiles leave its model: the launch point, else the right hand.
const u32 kLaunchPoint = 0xAFF10225;
const u32 kLaunchPointOther = 0x5F19EA9B;

// Every action of every avatar in creation order, deferred calls among them.
std::deque<ActionChar*> g_all;
// The last action that effects attach to: its agent (0 the placeholder) and type, while set.
u32 g_ctxAgent, g_ctxType, g_ctxSet;
u32 g_nextHit;

void Post(u32 code, u32* words) { FrPostNotice(code, words, nullptr); }

bool OpensContext(u32 type) {
    switch (type) {
    case 0: case 1: case 11: case 12: case 17: case 18: case 22: return true;
    default: return false;
    }
}

bool ClearsContext(u32 type) {
    switch (type) {
    case 3: case 5: case 6: case 7: case 8: case 9: case 13: case 15: case 21: case 25: case 27: return true;
    default: return false;
    }
}

template <class T>
void Erase(T& list, const typename T::value_type& v) {
    auto it = std::find(list.begin(), list.end(), v);
    if (it != list.end()) list.erase(it);
}

void RunDeferredCalls() {
    while (!g_all.empty() && g_all.front()->type == kDeferredCall) {
        ActionChar* a = g_all.front();
        g_all.pop_front();
        void (*call)() = a->call;
        delete a;
        if (call) call();
    }
}

// The action leaves every list and is freed; its effects are shown at the next frame.
void Release(AvChar* av, ActionChar* a) {
    for (EffectChar* e : a->effects) e->owner = nullptr;
    a->effects.clear();
    Erase(av->actions, a);
    Erase(av->started, a);
    Erase(g_all, a);
    for (AvCharEvent* e : av->events) Erase(e->actions, a);
    delete a;
    RunDeferredCalls();
}

AvChar* Target(u32 agent) { return agent ? AvGetCharacter(agent) : AvCharGetPlaceholder(); }

// The presented status follows a status effect.
void PresentStatus(AvChar* av, u32 status) {
    u32 old = av->shown.status, changed = old ^ status;
    if (!changed) return;
    if ((changed & AV_CHAR_STATUS_EFFECT3) && av->model) {
        if (status & AV_CHAR_STATUS_EFFECT3)
            ModelAddEffect(av->model, 3);
        else
            ModelRemoveEffect(av->model, 3);
    }
    av->shown.status = status;
    if (changed & AV_CHAR_STATUS_DEAD) {
        if (status & AV_CHAR_STATUS_DEAD) {
            for (AvCharBar& b : av->shown.bars) b.current = b.currentRate = 0;
            if (av->allegiance != 1) AvSelectOnAvatarRemoved(av->agent, 1);
            for (size_t i = av->links.size(); i-- > 0;)
                if (i < av->links.size() && av->links[i]->kind != 1)
                    AvCharRemoveLink(av, av->links[i]->kind, av->links[i]->key);
            AvCharHitFlash(av, 0);
            if ((av->typeCode >> 28) != 3) AvCharSetWeapons(av, 0, 0);
            av->actionFlags &= ~0x400u;
            av->charFlags |= AV_CHAR_DYING;
            AvItemRevealCharacterDrops(av->agent);
            AvCharStopWaterGhost(av);
        } else {
            if (AvCharBarShown(&av->shown.bars[1]) > 0) AvCharLog(av, "Health non-zero on resurrect");
            av->charFlags &= ~(AV_CHAR_DEAD | AV_CHAR_DYING);
            // A non-player takes up again the weapons the character client says it holds; a
            // player on a map that marks players gets its marker back (no longer dead, so that
            // the link is taken).
            if ((av->typeCode >> 28) != 3) {
                const AvCharServices* c = AvCharGetServices();
                AvCharSetWeapons(av, c->agentGetEquipped ? c->agentGetEquipped(av->agent, 0) : 0,
                                 c->agentGetEquipped ? c->agentGetEquipped(av->agent, 1) : 0);
            } else if (AvMapGetMapType() == 3 || AvMapGetMapType() == 19) {
                AvCharAddLink(av, 2, 0, 14930, 0, 1);
            }
            av->actionFlags &= ~0x10u;
            AvAgentSetGroundAligned(av, 0);
            AvCharOverheadBarSetColour(av->overhead, AvCharIdentityColour(av, 0));
            if (av->shadow) AvShadowFadeOut(av->shadow, 0);
            AvCharPlayTableAction(av, 34);
            AvManagerRefreshFilterFlags(av);
            if (av->charFlags & AV_CHAR_PLAYER_AVATAR) {
                u32 w[1] = {av->agent};
                Post(0x1000008B, w);
            }
            // The name tag drops the name of the dead.
            if (AvAgentIsTagShown(av->flags)) AvAgentTagUpdate(av, av->flags, 1);
            AvSelectRefresh(av->agent);
        }
        // The death took the overlays off with the other links: without a costume the weapon
        // overlay the status asks for goes back on too.
        AvCharApplyCostume(av);
        AvCharApplyWeaponOverlay(av);
    }
    // The status poses are shown by their actions.
    if ((changed & AV_CHAR_STATUS_POSE) && (status & AV_CHAR_STATUS_POSE))
        AvCharPlayTableAction(av, 14);
    else if (changed & AV_CHAR_STATUS_POSE)
        AvCharEndPose(av);
    if (changed & 0x2000) AvCharPlayTableAction(av, (status & 0x2000) ? 10 : 11);
    if (changed & 0x4000) AvCharPlayTableAction(av, (status & 0x4000) ? 8 : 9);
    if (changed & AV_CHAR_STATUS_COSTUME)
        AvCharApplyCostume(av);
    else if (changed & AV_CHAR_STATUS_WEAPON_OVERLAY)
        AvCharApplyWeaponOverlay(av);
    if (changed & AV_CHAR_STATUS_EXTRA_MODEL) AvCharSetExtraModel(av, status & AV_CHAR_STATUS_EXTRA_MODEL);
    u32 reported = changed & AV_CHAR_STATUS_REPORTED;
    if (!reported) return;
    u32 w[3] = {av->agent, status & AV_CHAR_STATUS_REPORTED, reported};
    Post(0x10000009, w);
}

void SetBarMax(AvCharBar* bar, u32 max, u32 dead) {
    if (dead)
        bar->max = max;
    else
        AvCharBarSetMax(bar, max);
    if (AvMapGetInstanceType() == 0) bar->current = 1.0f;
}

// Shows one effect on its avatar: the presented copy takes the change.
void Present(AvChar* av, EffectChar* e) {
    IAgentView::CCharData& s = av->shown;
    u32 dead = (av->charFlags & AV_CHAR_DEAD) != 0;
    switch (e->type) {
    case 2:
        // Flags bit 1: a damage the record did not take is not presented either.
        if (!(e->e & 2)) AvCharPresentDamage(av, e->a, AvCharBitsFloat(e->b), AvCharBitsFloat(e->c), e->d, 0);
        AvCharHitFlash(av, 1);
        AvCharEnterAlert(av);
        if (e->owner)
            if (AvChar* actor = e->owner->agent ? AvGetCharacter(e->owner->agent) : nullptr) AvCharEnterAlert(actor);
        AvCharDamageSounds(av, e);
        break;
    case 3: {
        av->activity = (u8)e->a;
        u32 w[2] = {av->agent, e->a};
        Post(0x1000000A, w);
        break;
    }
    case 6: {
        s.level = (u8)e->a;
        u32 w[2] = {av->agent, (u8)e->a};
        Post(0x10000014, w);
        break;
    }
    case 8:
        av->allegiance = (u8)e->a;
        AvSelectRefresh(av->agent);
        AvCharOverheadBarSetColour(av->overhead, AvCharIdentityColour(av, 0));
        break;
    case 11:
        // Health (bar 1) takes its change with the damage presentation.
        if (e->b == 0 && !(e->f & 1) && !dead) AvCharBarApplyDelta(&s.bars[0], AvCharBitsFloat(e->d));
        break;
    case 12:
        if (e->a < 2) {
            s.bars[e->a].cap = AvCharBitsFloat(e->b);
            s.bars[e->a].capRate = AvCharBitsFloat(e->c);
        }
        break;
    case 14:
        if (e->a < 2) SetBarMax(&s.bars[e->a], e->b, dead);
        break;
    case 15:
        if (e->a < 2) s.bars[e->a].currentRate = AvCharBitsFloat(e->b);
        break;
    case 16: AvCharBarApplyDelta(&s.bars[0], AvCharBitsFloat(e->b)); break;
    case 17:
    case 18: PresentStatus(av, e->a); break;
    case 19: AvCharKnockdown(av, AvCharBitsFloat(e->a)); break;
    default: break;  // the effects that only show models, numbers and sounds
    }
    AvCharShowEffect(av, e);
}

void FreeEffect(AvChar* av, EffectChar* e) {
    if (e->owner) Erase(e->owner->effects, e);
    Erase(av->effects, e);
    delete e;
}

ActionChar* NewAction(AvChar* av, u32 type, const AvCharArgs& args) {
    auto* a = new ActionChar;
    a->type = type;
    a->agent = av->agent;
    a->time = (float)AvTriggerClock();
    a->a = args.a, a->b = args.b, a->c = args.c, a->d = args.d, a->e = args.e, a->f = args.f;
    av->actions.push_back(a);
    g_all.push_back(a);
    return a;
}

EffectChar* NewEffect(AvChar* av, u32 type, const AvCharArgs& args) {
    auto* e = new EffectChar;
    e->type = type;
    e->agent = av->agent;
    e->a = args.a, e->b = args.b, e->c = args.c, e->d = args.d, e->e = args.e, e->f = args.f;
    av->effects.push_back(e);
    AvChar* actor = !g_ctxSet ? nullptr : g_ctxAgent ? AvGetCharacter(g_ctxAgent) : AvCharGetPlaceholder();
    if (actor && !(actor->charFlags & AV_CHAR_DEAD))
        for (ActionChar* a : actor->actions)
            if (a->type == g_ctxType) {
                e->owner = a;
                a->effects.push_back(e);
                break;
            }
    return e;
}

// The stored record's change of an effect that has no avatar to wait on; 0 for the types
// that are only shown.
bool StoreWithoutAvatar(u32 agent, u32 type, const AvCharArgs& x) {
    IAgentView::CCharData* d = nullptr;
    switch (type) {
    case 2: case 6: case 11: case 12: case 14: case 15: case 16: case 17: case 18: break;
    default: return false;
    }
    if (!agent) {
        LogPrintf(2, "Character effect %u for agent 0 dropped", type);
        return true;
    }
    if (type == 6) {
        AvCharDataSetLevel(agent, x.a);
        return true;
    }
    if (type == 17) {
        AvCharDataSetStatus(agent, x.a);
        return true;
    }
    if (type == 18) {
        AvCharDataUpdateStatus(agent, x.a);
        return true;
    }
    d = AvCharDataGetOrCreate(agent);
    if (!d) return true;
    switch (type) {
    case 2:
        if (!(x.e & 2)) AvCharBarApplyDelta(&d->bars[1], AvCharBitsFloat(x.b));
        break;
    case 11:
        if (x.b < 2 && !(x.f & 1)) AvCharBarApplyDelta(&d->bars[x.b], AvCharBitsFloat(x.c));
        break;
    case 12:
        if (x.a < 2) d->bars[x.a].cap = AvCharBitsFloat(x.b), d->bars[x.a].capRate = AvCharBitsFloat(x.c);
        break;
    case 14:
        if (x.a < 2) d->bars[x.a].max = x.b;
        break;
    case 15:
        if (x.a < 2) d->bars[x.a].currentRate = AvCharBitsFloat(x.b);
        break;
    case 16: AvCharBarApplyDelta(&d->bars[0], AvCharBitsFloat(x.b)); break;
    default: break;
    }
    return true;
}

// A follow-up waits on the avatar's pending event of the type (one now when none is pending),
// moved from the queue to the started actions.
void Join(AvChar* av, ActionChar* a, u32 eventType) {
    AvCharEvent* e = AvCharFindEvent(av, eventType);
    if (!e) e = AvCharScheduleEvent(av, 0, eventType, 0, 0);
    AvCharEnterAlert(av);
    Erase(av->actions, a);
    av->started.push_back(a);
    e->actions.push_back(a);
    av->actionFlags |= 0x400;
}

// An attack: the attack action by the alternate switch, the action's c and flag 0x20, played
// over the attack duration with its hit at the blow.
void Attack(AvChar* av, ActionChar* a) {
    u32 alternate = a->d;
    u32 action = alternate ? 42 : a->c ? 43 : (av->actionFlags & 0x20) ? 44 : 41;
    float x = av->attackSpeed * av->attackTime * (alternate ? 1.25f : 1.0f);
    u32 id = 0xFFFFFFFF, index = 0;
    AvCharAnim* table = av->model ? AvCharAnimAcquire(av->model, 1) : nullptr;
    i32 found = AvCharAnimLookup(table, av->stance, action, &id, &index) ? (i32)index : -1;
    if (table) AvCharAnimRelease(table);
    // Costume variant 2 gives some weapons their own streak (and the two-handed one its own hit
    // class); bows and their like keep the hit class of the attack for their arrows' streak.
    const u32 variant2 = ((av->shown.status >> 24) & 0x7F) == 2;
    u32 streak = 1, hitValue = 2;
    if (variant2) {
        switch (av->mainType) {
        case 36: streak = 10, hitValue = 10; break;
        case 27: streak = 10; break;
        case 35: streak = 9; break;
        case 15: streak = 11; break;
        default: break;
        }
    }
    AvCharPlayAttack(av, action, id, found, x, alternate, streak);
    av->hitClass = (u8)a->b;
    if (av->mainType == 5 || av->mainType == 28) av->hitClass = (u8)hitValue;
    if (AvChar* target = a->a ? AvGetCharacter(a->a) : nullptr) AvCharEnterAlert(target);
}

// Attack stop: the pending timeline without actions ends; an attack shown gives way.
void AttackStop(AvChar* av) {
    AvCharRemoveLink(av, 0, 0);
    av->nextActivation = AV_CHAR_NATURAL;
    if (av->actionFlags & 0x100) AvCharCancelFirstEvent(av, 4);
    for (u32 type : {2u, 18u, 8u, 6u, 7u}) AvCharCancelFirstEvent(av, type);
    u32 c = av->currentAction;
    if (c == 35 || (c >= 41 && c <= 44)) AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
    av->skillId = 0;
    av->hitClass = 0;
}

// A projectile's hit waits for the arrival (event 14) of the projectile with its key: it
// leaves the queue and no longer holds back the calls that wait for earlier actions.
void JoinArrival(AvChar* av, ActionChar* a) {
    AvCharEvent* e = AvCharFindArrival(av, a->a);
    if (!e) e = AvCharScheduleEvent(av, 0, 14, a->a, 0);
    Erase(av->actions, a);
    Erase(g_all, a);
    av->started.push_back(a);
    e->actions.push_back(a);
    RunDeferredCalls();
}

// A blow followed by death or a knockdown is a killing one: the victim does not flinch.
void MarkKilling(AvChar* av, EffectChar* upTo) {
    for (size_t i = 0; i < av->effects.size(); i++) {
        EffectChar* d = av->effects[i];
        if (d->type == 2)
            for (size_t j = i + 1; j < av->effects.size(); j++) {
                const EffectChar* f = av->effects[j];
                if ((f->type == 18 && (f->a & AV_CHAR_STATUS_DEAD)) || f->type == 19) {
                    d->flags |= 0x10000;
                    break;
                }
            }
        if (d == upTo) break;
    }
}

// Shows the effects bound to an action: each on its character, together with the effects
// queued ahead of it there and the unbound ones after it.
void PresentBound(ActionChar* a) {
    std::vector<EffectChar*> bound = a->effects;
    for (EffectChar* e : bound) {
        if (e->owner != a) continue;
        AvChar* av = Target(e->agent);
        if (!av || std::find(av->effects.begin(), av->effects.end(), e) == av->effects.end()) continue;
        MarkKilling(av, e);
        for (bool last = false; !last && !av->effects.empty();) {
            EffectChar* f = av->effects.front();
            last = f == e;
            Present(av, f);
            FreeEffect(av, f);
        }
        AvCharPresentEffects(av);
    }
}

// A queued action is shown: follow-ups wait for the blow of the attack they belong to.
void Dispatch(AvChar* av, ActionChar* a) {
    switch (a->type) {
    case 0: case 17: Join(av, a, 8); return;
    case 11: case 22: Join(av, a, 6); return;
    case 1: case 18: Join(av, a, 7); return;
    case 12: JoinArrival(av, a); return;
    case 2: AttackStop(av); break;
    case 3: Attack(av, a); break;
    default: break;
    }
    if (a->type > 27) {
        LogPrintf(2, "Character action %u unknown", a->type);
    } else if (AvCharShowAction(av, a)) {
    } else if (a->type == 9) {
        AvCharEquip(av, a->a, a->b);
    } else if (a->type == 27) {
        AvCharUnequip(av, a->a);
    } else if (a->type == 13) {
        AvCharPickUp(av);
    }
    Release(av, a);
}

bool FollowUp(u32 type) {
    switch (type) {
    case 0: case 1: case 11: case 17: case 18: case 22: return true;
    default: return false;
    }
}

// Dispatches the head of the queue until it is empty; while the avatar is busy only
// follow-ups at the head still join their moments.
void DispatchStep(AvChar* av) {
    u32 dispatched = 0;
    while (!av->actions.empty()) {
        if ((av->actionFlags & 0x400) && !FollowUp(av->actions.front()->type)) return;
        if (++dispatched > 500) {
            EdAssertFail("", kAvCharActionSrc, ED_LINE(1));
            return;
        }
        Dispatch(av, av->actions.front());
    }
}

}  // namespace

u32 AvCharFloatBits(float f) {
    u32 w;
    memcpy(&w, &f, 4);
    return w;
}

float AvCharBitsFloat(u32 w) {
    float f;
    memcpy(&f, &w, 4);
    return f;
}

void AvCharSetNextHitFlag() { g_nextHit = 1; }

void AvCharQueueAction(u32 agent, u32 type, const AvCharArgs& args) {
    // The placeholder holds the hits of gadgets' shots until they land.
    AvChar* av = agent ? AvGetCharacter(agent) : type == 12 ? AvCharGetPlaceholder() : nullptr;
    if (!av) return;
    AvCharArgs x = args;
    if (type == 3 || type == 21) {
        x.d = g_nextHit;
        g_nextHit = 0;
    }
    NewAction(av, type, x);
    if (OpensContext(type)) {
        g_ctxAgent = agent;
        g_ctxType = type;
        g_ctxSet = 1;
    } else if (ClearsContext(type)) {
        g_ctxSet = 0;
    }
}

void AvCharQueueEffect(u32 agent, u32 type, const AvCharArgs& args) {
    AvChar* av = type == 10 ? AvCharGetPlaceholder() : Target(agent);
    if (!agent && type != 10) av = nullptr;
    if (!av) {
        StoreWithoutAvatar(agent, type, args);
        return;
    }
    AvCharArgs x = args;
    IAgentView::CCharData* d = av->data;
    switch (type) {
    case 2:
        if (AvCharBitsFloat(x.b) > 0) {
            LogPrintf(2, "Character damage %f positive: dropped", (double)AvCharBitsFloat(x.b));
            return;
        }
        if (d && !(x.e & 2)) x.c = AvCharFloatBits(AvCharBarApplyDelta(&d->bars[1], AvCharBitsFloat(x.b)));
        break;
    case 3:
        for (EffectChar* e : av->effects)
            if (e->type == 3) {
                Present(av, e);
                FreeEffect(av, e);
                break;
            }
        if (!x.a) {
            av->activity = 0;
            u32 w[2] = {agent, 0};
            Post(0x1000000A, w);
            return;
        }
        break;
    case 6:
        if (d) d->level = (u8)x.a;
        break;
    case 11:
        if (x.b > 1) return;
        if (d && !(x.f & 1)) x.d = AvCharFloatBits(AvCharBarApplyDelta(&d->bars[x.b], AvCharBitsFloat(x.c)));
        break;
    case 12:
        if (x.a > 1) return;
        if (d) d->bars[x.a].cap = AvCharBitsFloat(x.b), d->bars[x.a].capRate = AvCharBitsFloat(x.c);
        break;
    case 14:
        if (x.a > 1) return;
        if (d) SetBarMax(&d->bars[x.a], x.b, (d->status & AV_CHAR_STATUS_DEAD) != 0);
        break;
    case 15:
        if (x.a > 1) return;
        if (d) d->bars[x.a].currentRate = AvCharBitsFloat(x.b);
        break;
    case 16:
        if (d) AvCharBarApplyDelta(&d->bars[0], AvCharBitsFloat(x.b));
        break;
    case 17:
        if (d) {
            d->status = x.a;
            if (x.a & AV_CHAR_STATUS_DEAD)
                for (AvCharBar& b : d->bars) b.current = b.currentRate = 0;
        }
        if (x.a & AV_CHAR_STATUS_DEAD) {
            av->charFlags |= AV_CHAR_DEAD;
        } else {
            av->charFlags &= ~AV_CHAR_DEAD;
        }
        AvAgentSetGroundAligned(av, (x.a & AV_CHAR_STATUS_DEAD) != 0);
        break;
    case 18:
        if (d) {
            if ((x.a & AV_CHAR_STATUS_DEAD) && !(d->status & AV_CHAR_STATUS_DEAD))
                for (AvCharBar& b : d->bars) b.current = b.currentRate = 0;
            d->status = x.a;
        }
        break;
    default: break;
    }
    NewEffect(av, type, x);
}

void AvCharPositionEffect(const float xy[2], u32 plane, u32 a, u32 type, u32 count, u32 e) {
    AvCharArgs x;
    x.a = a;
    x.b = type;
    x.c = plane;
    x.d = AvCharFloatBits(xy[0]);
    x.e = AvCharFloatBits(xy[1]);
    x.f = (count < 255 ? count : 255) | e << 8;
    AvCharQueueEffect(0, 10, x);
}

void AvCallAfterCharActions(void (*call)()) {
    if (g_all.empty()) {
        call();
        return;
    }
    auto* a = new ActionChar;
    a->type = kDeferredCall;
    a->time = (float)AvTriggerClock();
    a->call = call;
    g_all.push_back(a);
}

void AvCharPresentEffects(AvChar* av) {
    while (!av->effects.empty() && !av->effects.front()->owner) {
        EffectChar* e = av->effects.front();
        Present(av, e);
        FreeEffect(av, e);
    }
    if (!av->effects.empty() || !av->data) return;
    for (u32 i = 0; i < 2; i++) {
        const AvCharBar& b = av->data->bars[i];
        av->shown.bars[i].current = b.current < b.cap ? b.current : b.cap;
    }
}

void AvCharProcessActions(AvChar* av) {
    if (av->charFlags & AV_CHAR_DYING) {
        av->actionFlags &= ~0x400u;
        av->charFlags &= ~AV_CHAR_DYING;
        if (av->charFlags & AV_CHAR_ALERT) AvCharLeaveAlert(av, 0);
        av->charFlags |= AV_CHAR_DEAD;
        AvManagerRefreshFilterFlags(av);
        AvCharFlush(av);
        AvAgentSetGroundAligned(av, 1);
        AvCharPlayTableAction(av, 62);  // the fall; its last frame stays
        AvAgentTagUpdate(av, av->flags, 0);
        AvSelectRefresh(av->agent);
        return;
    }
    if (av->actions.empty()) return;
    const double now = AvTriggerClock();
    if (av->actionFlags & 0x400) {
        if (now - av->actions.front()->time <= 6.0) return;
        LogPrintf(2, "ActionChar queue congestion");
        av->actionFlags &= ~0x400u;
    }
    if (now - av->actions.front()->time < 2.0) {
        DispatchStep(av);
        return;
    }
    // Far behind: every pending moment happens now, until the queue holds only fresh actions.
    for (u32 pass = 0; pass < kMaxFlushPasses && !av->actions.empty() && now - av->actions.front()->time >= 0.05;
         pass++) {
        const size_t before = av->actions.size() + av->events.size();
        std::vector<CTrigger*> due;
        for (AvCharEvent* e : av->events) due.push_back(e->trigger);
        for (CTrigger* t : due)
            for (AvCharEvent* e : av->events)
                if (e->trigger == t) {
                    AvTriggerFireNow(t);
                    break;
                }
        DispatchStep(av);
        if (due.empty() && av->actions.size() + av->events.size() >= before) break;
    }
}

void AvCharReleaseAction(AvChar* av, ActionChar* a) { Release(av, a); }

AvChar* AvCharPresentFirstHit(AvChar* av, const std::vector<ActionChar*>& actions) {
    for (ActionChar* a : actions)
        for (EffectChar* e : a->effects) {
            if (e->type != 2) continue;
            AvChar* victim = Target(e->agent);
            if (!victim) return nullptr;
            MarkKilling(victim, e);
            AvCharPresentHit(av, victim->agent, e->e | (e->flags & 0x10000), 0);
            e->flags |= 0x20000;
            return victim;
        }
    return nullptr;
}

void AvCharPresentAndRelease(AvChar* av, ActionChar* a) {
    PresentBound(a);
    Release(av, a);
}

// Each frame: the placeholder's own effects (world-position effects) show at once; the hits of
// gadgets' shots stay queued until their gadget sees the shot land.
void AvCharFlushPlaceholder() {
    AvChar* av = AvCharGetPlaceholder();
    if (!av) return;
    AvCharProcessPendingAttachments(av);
    for (size_t i = 0; i < av->effects.size();) {
        EffectChar* e = av->effects[i];
        if (e->owner) {
            i++;
            continue;
        }
        Present(av, e);
        FreeEffect(av, e);
    }
    for (size_t i = 0; i < av->actions.size();) {
        ActionChar* a = av->actions[i];
        if (a->type == 12) {
            i++;
            continue;
        }
        Release(av, a);
    }
}

u32 AvCharActionsStalled() {
    const double now = AvTriggerClock();
    return !g_all.empty() && now > 30.0 && now - g_all.front()->time > 5.0 ? 1 : 0;
}

void AvCharPresentPlaceholderAction(u32 key) {
    AvChar* av = AvCharGetPlaceholder();
    if (!av) return;
    for (ActionChar* a : av->actions)
        if (a->type == 12 && a->a == key) {
            AvCharPresentAndRelease(av, a);
            return;
        }
}

void AvCharLaunchProjectile(AvChar* av, ActionChar* a) {
    const u32 key = a->a, row = a->c, plane = a->f;
    const float seconds = AvCharBitsFloat(a->b), x = AvCharBitsFloat(a->d), y = AvCharBitsFloat(a->e);
    AvCharRemoveLink(av, 0, 0);
    if (!(seconds >= 0 && seconds < 3600) || !isfinite(x) || !isfinite(y) || row >= CONST_EFFECT_ROWS) {
        LogPrintf(2, "Character %u: projectile of effect %u over %f s to (%f, %f) dropped", av->agent, row,
                  (double)seconds, (double)x, (double)y);
        return;
    }
    // The arrival shows the hits that wait for it, whether or not anything flies.
    AvCharScheduleEvent(av, seconds, 14, key, 0);
    u32 file = 0;
    if (av->mainType == 36 && row == 143) {
        const CpsServices* cps = CpsGetServices();
        CpsItemData item = {};
        if (cps && cps->getItemData && av->mainItem && cps->getItemData(av->mainItem, &item)) file = item.fileId;
    } else {
        file = AvCharEffectFile(row);
    }
    Vec3 from = av->position;
    if (av->model) {
        AvCharAnim* table = AvCharAnimAcquire(av->model, 1);
        const u32 point = AvCharAnimHasAttachPoint(table, kLaunchPoint) ? kLaunchPoint : kLaunchPointOther;
        if (table) AvCharAnimRelease(table);
        Vec3 link;
        if (AvUtilGetLinkPosition(av->model, point, &link)) from = link;
    }
    const MapPoint here = {from.x, from.y, av->plane, nullptr};
    const float ground = MapGetAltitude(&here, 5.0f);
    if (from.z > ground) from.z = ground - 1.0f;  // up is -z
    const MapPoint there = {x, y, plane, nullptr};
    const GrVec3 start = {from.x, from.y, from.z}, target = {x, y, MapGetAltitude(&there, 5.0f) - 24.0f};
    if (file) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(file, name);
        AvProj* p = AvProjLaunch(name, &start, &target, seconds, 0);
        if (p && av->hitClass <= 11) AvProjSetStreak(p, av->hitClass);
    }
    if (av->stance == 4 && seconds > 0.25f) {
        const Vec3 to = {target.x, target.y, target.z};
        AvSoundPlayWhoosh(&from, &to, seconds, (av->charFlags & AV_CHAR_PLAYER_AVATAR) ? 1 : 0);
    }
}

void AvCharFlush(AvChar* av) {
    AvCharFlushEvents(av);
    for (u32 pass = 0; !av->actions.empty() || !av->started.empty() || !av->effects.empty(); pass++) {
        if (pass > kMaxFlushPasses) {
            EdAssertFail("", kAvCharActionSrc, ED_LINE(2));
            return;
        }
        while (!av->effects.empty()) {
            EffectChar* e = av->effects.front();
            Present(av, e);
            FreeEffect(av, e);
        }
        while (!av->actions.empty()) Dispatch(av, av->actions.front());
        while (!av->started.empty()) Release(av, av->started.front());
    }
}

void AvCharFreeQueues(AvChar* av) {
    while (!av->effects.empty()) FreeEffect(av, av->effects.front());
    while (!av->actions.empty()) Release(av, av->actions.front());
    while (!av->started.empty()) Release(av, av->started.front());
    if (g_ctxAgent == av->agent) g_ctxSet = 0;
}

// The deferred calls that never ran are dropped; every other action belongs to an avatar that
// frees it.
void AvCharActionsShutdown() {
    for (size_t i = g_all.size(); i-- > 0;)
        if (g_all[i]->type == kDeferredCall) {
            delete g_all[i];
            g_all.erase(g_all.begin() + (long)i);
        }
    g_ctxAgent = g_ctxType = g_ctxSet = 0;
    g_nextHit = 0;
}
