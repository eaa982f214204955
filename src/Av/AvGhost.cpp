// Ghosts: models that stand in the world on their own, play one sequence, may follow an
// agent's avatar, face another or stretch between two as a beam, and die after a duration.
// Records are recycled: a destroyed ghost waits in the released list until the next draw, so
// nothing that the current frame still refers to is reused.
#include "Av/AvGhost.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "Av/AvInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Const/ConstColor.h"
#include "Engine/Map/Map.h"
#include "Gr/GrTexture.h"

namespace {

const char kAvGhostSrc[] = "AvGhost";
const u32 kPlayNoBlend = 2;
// Contains the bit of kPlayNoBlend: 6 is 2 plus 4.
const u32 kPlayOnce = 6;

// A record goes from active to released in AvGhostDestroy, to free in the next AvGhostDraw, and
// back to active in Take.
enum : u32 { kFree = 0, kActive = 1, kReleased = 2 };

// The list of all records owns them; the other lists borrow the pointers. A record's place in it
// is its index, which triggers carry, so entries must not be moved or removed while ghosts are in
// use.
struct Ghosts {
    std::vector<AvGhost*> all;  // every record ever made, by index
    std::vector<AvGhost*> active, released, free;
    struct Owned {
        u32 agent;
        AvGhost* ghost;
    };
    // Holds attached ghosts that have the per-owner flag, for the lookup by agent.
    std::vector<Owned> owners;
    i32 triggerOffset = -1;
};
Ghosts g_ghosts;

i32 TriggerLinkOffset() {
    if (g_ghosts.triggerOffset < 0) {
        CTrigger probe;
        g_ghosts.triggerOffset = (i32)((u8*)&probe.avatarLink - (u8*)&probe);
    }
    return g_ghosts.triggerOffset;
}

// Keeps the order of the rest and does nothing when the ghost is not in the list.
void RemoveFrom(std::vector<AvGhost*>* list, AvGhost* g) {
    for (size_t i = 0; i < list->size(); i++)
        if ((*list)[i] == g) {
            list->erase(list->begin() + (long)i);
            return;
        }
}

// Finding no entry is normal: AvGhostExpire may have dropped it before AvGhostDestroy asks again.
void DropOwner(AvGhost* g) {
    auto& o = g_ghosts.owners;
    for (size_t i = 0; i < o.size(); i++)
        if (o[i].ghost == g) {
            o.erase(o.begin() + (long)i);
            return;
        }
}

// The avatar's centre: its position raised by half its collision height (up is -z).
Vec3 Centre(const AvAgent* av) { return {av->position.x, av->position.y, av->position.z - av->bounds[1][1] * 0.5f}; }

// Declared ahead because Schedule hands it to the trigger and it calls Schedule in turn.
void Callback(CTrigger* t);

CTrigger* Schedule(AvGhost* g, u32 kind, float delay) {
    // The trigger carries the ghost's index, not its address, so Callback can check the record
    // before using it.
    CTrigger* t = AvTriggerAddCallback(kind, Callback, delay, g->index, 0);
    g->triggers.LinkLast(t);
    return t;
}

// Frees the queued-sequence records hanging on a trigger.
void FreeRecords(CTrigger* t, HModel playOn) {
    while (t->dependents.HasNodes()) {
        ListLink* link = (ListLink*)t->dependents.First();
        t->dependents.Unlink((ListLink*)link);
        // The cast from link to record holds only while the link is the first thing in the record.
        AvGhostSequenceRecord* r = (AvGhostSequenceRecord*)link;
        if (r->type != AV_GHOST_RECORD_SEQUENCE) {
            EdAssertFail("", kAvGhostSrc, ED_LINE(80));
            continue;
        }
        // With a model the queued sequences are played in list order; with null they are just
        // freed, as on destruction.
        if (playOn) ModelPlaySequence(playOn, r->sequence, 0);
        delete r;
    }
}

void Callback(CTrigger* t) {
    // An index past the end, or a record that is no longer active, means the ghost has gone, and
    // the trigger is ignored.
    if (t->value1 >= g_ghosts.all.size()) return;
    AvGhost* g = g_ghosts.all[t->value1];
    if (g->list != kActive) return;
    switch (t->kind) {
    case AV_GHOST_TRIGGER_DESTROY:
        // Taken off first, because AvGhostDestroy cancels whatever is still linked and this
        // trigger is the one now running.
        g->triggers.Unlink(t);
        AvGhostDestroy(g);
        break;
    case AV_GHOST_TRIGGER_END: {
        if (g->onDestroy) g->onDestroy(g);
        // The callback may have destroyed the ghost: then its trigger is gone with it.
        if (g->list != kActive) return;
        g->triggers.Unlink(t);
        // Particles may outlive the animation. With 1.5 seconds of emitter life left the ghost
        // stays that long with its geosets hidden; with 0 it goes at once.
        float r = ModelGetEmitterLife(g->model, true);
        if (r <= 0) {
            AvGhostDestroy(g);
        } else {
            Schedule(g, AV_GHOST_TRIGGER_DESTROY, r);
            g->flags |= AV_GHOST_DYING;
        }
        break;
    }
    case AV_GHOST_TRIGGER_SEQUENCES:
        FreeRecords(t, g->model);
        g->triggers.Unlink(t);
        break;
    default: EdAssertFail("", kAvGhostSrc, ED_LINE(118)); break;
    }
}

// Takes over the model handle it is given, which AvGhostDestroy later closes. Callers that want to
// keep theirs must pass a duplicate.
AvGhost* Take(HModel model, u32 sequence, float duration, const Vec3* position, u32 flags) {
    if ((flags & AV_GHOST_CENTRE) && (flags & AV_GHOST_PER_OWNER)) {
        EdAssertFail("", kAvGhostSrc, ED_LINE(124));
        // The two flags exclude each other, since a per-owner ghost has its height set from the
        // water. The centre flag gives way.
        flags &= ~AV_GHOST_CENTRE;
    }
    AvGhost* g;
    if (g_ghosts.free.empty()) {
        g = new AvGhost;
        // Done once per record; a recycled one keeps its offset and its index.
        g->triggers.SetLinkOffset(TriggerLinkOffset());
        g->index = (u32)g_ghosts.all.size();
        g_ghosts.all.push_back(g);
    } else {
        g = g_ghosts.free.front();
        g_ghosts.free.erase(g_ghosts.free.begin());
    }
    // A recycled record still holds its last user's values, so they are all set anew. Its trigger
    // list was emptied on destruction.
    g->flags = flags;
    g->model = model;
    g->position = *position;
    g->owner = 0;
    g->attachKey = 0;
    g->onDestroy = nullptr;
    g->facing = {1, 0};
    g->target = 0;
    g->list = kActive;
    g_ghosts.active.push_back(g);

    u32 count = 0, first = 0;
    ModelFindSequence(model, sequence, &count, &first);
    // A model without the sequence plays its index 0 instead.
    u32 index = count ? first : 0;
    u32 play = kPlayNoBlend;
    // Duration 0 means one run of the sequence: at a length of 2 seconds the ghost ends after 2. A
    // duration of 5 ends it after 5, whatever the length. An infinite one gets no end trigger, so
    // the ghost stays until something else ends it.
    if (duration == 0) {
        duration = AvSeqLength(model, index);
        play = kPlayOnce;
    }
    ModelPlaySequenceIndex(model, index, play);
    if (!isinf(duration)) Schedule(g, AV_GHOST_TRIGGER_END, duration);
    return g;
}

// The attach point of an avatar's model for a key: 1 when found.
u32 AttachPoint(const AvAgent* av, u32 key, Vec3* out) {
    // Fails for key 0 and for an avatar without a model or not drawn; callers then fall back to
    // the avatar's centre or position.
    if (!key || !av->model || !(av->flags & AV_FLAG_DRAWN)) return 0;
    return AvUtilGetLinkPosition(av->model, key, out);
}

// Places the beam's ends on its owner and target; 0 when the target cannot hold one.
u32 Beam(AvGhost* g, AvAgent* owner) {
    // On 0 Follow puts the ghost at its owner as if it were no beam.
    AvAgent* target = AvManagerFindAvatar(g->target);
    if (!target || !(target->flags & AV_FLAG_DRAWN)) return 0;
    if (!(owner->flags & AV_FLAG_DRAWN)) {
        EdAssertFail("", kAvGhostSrc, ED_LINE(170));
        return 0;
    }
    Vec3 a, b;
    if (!AttachPoint(owner, g->attachKey, &a)) a = Centre(owner);
    if (!AttachPoint(target, g->attachKey, &b)) b = Centre(target);
    u32 ra[4], rb[4];
    const float fa[4] = {a.x, a.y, a.z, 0}, fb[4] = {b.x, b.y, b.z, 0};
    // The parameters are passed as raw words, so the floats are copied bit for bit and not
    // converted.
    memcpy(ra, fa, sizeof ra);
    memcpy(rb, fb, sizeof rb);
    ModelSetMaterialParam(g->model, 1, ra);
    ModelSetMaterialParam(g->model, 2, rb);
    // The ends lie in the material parameters; the model itself just stands at the owner.
    g->position = owner->position;
    return 1;
}

void Follow(AvGhost* g) {
    AvAgent* owner = AvManagerFindAvatar(g->owner);
    // When the owner's avatar is gone the ghost stays where it last was.
    if (!owner) return;
    g->flags |= AV_GHOST_MOVED;
    // Without an attach key neither the beam nor the attach point is tried, and the fallback
    // placement below applies.
    bool drawn = g->attachKey && (owner->flags & AV_FLAG_DRAWN);
    bool placed = false;
    if (drawn && (g->flags & AV_GHOST_BEAM)) {
        placed = Beam(g, owner) != 0;
    } else if (drawn) {
        Vec3 p;
        if (AttachPoint(owner, g->attachKey, &p)) {
            g->position = p;
            placed = true;
        }
    }
    if (!placed) g->position = (g->flags & AV_GHOST_CENTRE) ? Centre(owner) : owner->position;
    // Replaces whatever height was chosen above with a point 0.5 over the water; up is -z, hence
    // the minus.
    if (g->flags & AV_GHOST_PER_OWNER) g->position.z = MapGetWaterHeight() - 0.5f;
}

void Face(AvGhost* g) {
    // A target that no longer has an avatar counts as none, and a following ghost then takes its
    // owner's facing.
    AvAgent* target = (g->flags & AV_GHOST_FACE_TARGET) ? AvManagerFindAvatar(g->target) : nullptr;
    if (target) {
        float dx = target->position.x - g->position.x, dy = target->position.y - g->position.y;
        float len = dx * dx + dy * dy;
        if (len > 0) {
            // The variable holds the squared length and is replaced by its inverse root. For an
            // offset of (3, 4), 25 becomes about 0.2 and the facing about (0.6, 0.8).
            MathFastInvSqrt(&len);
            g->facing = {dx * len, dy * len};
        } else {
            // Ghost and target at the same spot give no direction; AvGhostDraw turns this zero
            // into (1, 0).
            g->facing = {0, 0};
        }
        g->flags |= AV_GHOST_MOVED;
        return;
    }
    if (!(g->flags & AV_GHOST_FOLLOW)) return;
    if (AvAgent* owner = AvManagerFindAvatar(g->owner)) {
        g->facing = owner->facing;
        g->flags |= AV_GHOST_MOVED;
    }
}

}  // namespace

AvGhost* AvGhostCreate(const wchar* modelName, u32 sequence, float duration, const Vec3* position, u32 flags) {
    if (!(flags & AV_GHOST_NO_PRELOAD) && !ModelPreload(modelName)) return nullptr;
    const float at[3] = {position->x, position->y, position->z};
    HModel model = ModelCreate(modelName, at, (flags & AV_GHOST_MODEL_FLAGS_10) ? 10 : 2, nullptr);
    if (!model) {
        LogPrintf(2, "AvGhost: a ghost's model could not be made");
        return nullptr;
    }
    ModelSetCategory(model, 2);
    // The new handle passes to the ghost, so it is not closed here.
    return Take(model, sequence, duration, position, flags);
}

AvGhost* AvGhostCreateFromModel(HModel model, u32 sequence, float duration, const Vec3* position, u32 flags) {
    // The ghost gets a reference of its own, and the caller still has to close the one passed in.
    return Take(HandleDuplicate(model), sequence, duration, position, flags);
}

AvGhost* AvGhostCreateAtAgent(HModel model, u32 sequence, float duration, u32 agent, u32 flags) {
    Vec3 p = {0, 0, 0};
    // Without an avatar for the agent the ghost is made at the world's origin.
    if (AvAgent* av = AvManagerFindAvatar(agent)) p = (flags & AV_GHOST_CENTRE) ? Centre(av) : av->position;
    const float at[3] = {p.x, p.y, p.z};
    ModelMoveTo(model, at);
    return AvGhostCreateFromModel(model, sequence, duration, &p, flags);
}

void AvGhostDestroy(AvGhost* g) {
    // Accepts null and ghosts already destroyed, so a second call before the record is reused does
    // nothing.
    if (!g || g->list != kActive) return;
    HandleCloseSafe(g->model);
    g->model = 0;
    while (g->triggers.HasNodes()) {
        CTrigger* t = g->triggers.First();
        // The queued records hang on the trigger and are freed before it is cancelled.
        g->triggers.Unlink(t);
        FreeRecords(t, nullptr);
        AvTriggerCancel(t);
    }
    if (g->flags & AV_GHOST_PER_OWNER) DropOwner(g);
    RemoveFrom(&g_ghosts.active, g);
    g->list = kReleased;
    g_ghosts.released.push_back(g);
}

void AvGhostExpire(AvGhost* g, float delay) {
    // The agent's entry goes at once, so AvGhostFindByAgent stops returning a ghost that is on its
    // way out while it is still drawn.
    if (g->flags & AV_GHOST_PER_OWNER) DropOwner(g);
    Schedule(g, AV_GHOST_TRIGGER_END, delay);
}

void AvGhostAttach(AvGhost* g, u32 agent) {
    g->owner = agent;
    // The key comes from the ghost's own model and says which point of the owner's model it sits
    // on.
    g->attachKey = g->model ? ModelGetAttachKey(g->model) : 0;
    g->flags |= AV_GHOST_MOVED | AV_GHOST_FOLLOW;
    if (g->flags & AV_GHOST_PER_OWNER) g_ghosts.owners.push_back({agent, g});
}

void AvGhostSetBeamTarget(AvGhost* g, u32 agent) {
    // Beam and facing share this one target, so the later of the two calls decides it for both. A
    // beam also needs AvGhostAttach, as its first end is the owner.
    g->target = agent;
    g->flags |= AV_GHOST_BEAM | AV_GHOST_MOVED;
}

void AvGhostFaceAgent(AvGhost* g, u32 agent) {
    g->target = agent;
    g->flags |= AV_GHOST_FACE_TARGET | AV_GHOST_MOVED;
}

void AvGhostSetFacing(AvGhost* g, const Vec2* facing) {
    g->facing = *facing;
    // Dropping the target flag keeps the next draw from turning the ghost back. A ghost that
    // follows an owner still takes the owner's facing.
    g->flags = (g->flags & ~AV_GHOST_FACE_TARGET) | AV_GHOST_MOVED;
}

void AvGhostSetScale(AvGhost* g, float scale) {
    // A scale of 0 is ignored and the present size stays.
    if (scale != 0 && g->model) ModelSetScale(g->model, scale);
}

void AvGhostSetTeam(AvGhost* g, u32 team) {
    if (!g->model || !team) return;
    HGrTexture texture = nullptr;
    ModelGetTextures(g->model, 0, &texture, nullptr);
    if (!texture) return;
    const ConstTeamTint* tint = ConstColorGetTeamTint(team);
    float v[5];
    memcpy(v, tint->values, sizeof v);
    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    HandleClose(texture);
}

void AvGhostPlay(AvGhost* g, u32 sequence) {
    if (g->model) ModelPlaySequence(g->model, sequence, 0);
}

AvGhost* AvGhostFindByAgent(u32 agent) {
    for (const auto& o : g_ghosts.owners)
        if (o.agent == agent) return o.ghost;
    return nullptr;
}

void AvGhostSetDestroyCallback(AvGhost* g, AvGhostCallback callback) { g->onDestroy = callback; }

CTrigger* AvGhostAddTrigger(AvGhost* g, u32 kind, float delay) { return Schedule(g, kind, delay); }

u32 AvGhostDraw(Array<HGrModel>* list, float seconds) {
    // Ghosts released since the last draw become reusable here, before the new frame is built.
    for (AvGhost* g : g_ghosts.released) {
        g->list = kFree;
        g_ghosts.free.push_back(g);
    }
    g_ghosts.released.clear();
    u32 before = list->count;
    for (AvGhost* g : g_ghosts.active) {
        // Following comes first, because Face measures the direction from the position set there.
        if (g->flags & AV_GHOST_FOLLOW) Follow(g);
        if (g->flags & (AV_GHOST_FOLLOW | AV_GHOST_FACE_TARGET)) Face(g);
        if (g->facing.x == 0 && g->facing.y == 0) g->facing = {1, 0};
        if (g->flags & AV_GHOST_MOVED) {
            const float at[3] = {g->position.x, g->position.y, g->position.z};
            const float forward[3] = {g->facing.x, g->facing.y, 0};
            ModelSetPositionForward(g->model, at, forward);
        }
        // Marks where this model's entries begin. With 5 entries in the list and 2 added, 5 and 6
        // are duplicated and the earlier ones are not touched again.
        u32 from = list->count;
        ModelUpdate(g->model, list, seconds, g->flags & AV_GHOST_DYING ? (u32)MDL_UPDATE_HIDE_GEOSETS : 0u);
        // The model lends its graphics models; the list holds references of its own.
        for (u32 i = from; i < list->count; i++) list->data[i] = HandleDuplicate(list->data[i]);
        // Cleared once the model is placed; Follow and Face set it again on the next draw while
        // they have an avatar to go by.
        g->flags &= ~AV_GHOST_MOVED;
    }
    return list->count > before ? 1 : 0;
}

// Destroying the ghosts first closes their models and cancels their triggers. The records are then
// deleted through the owning list, and the lists that borrowed them are emptied.
void AvGhostShutdown() {
    while (!g_ghosts.active.empty()) AvGhostDestroy(g_ghosts.active.front());
    for (AvGhost* g : g_ghosts.all) delete g;
    g_ghosts.all.clear();
    g_ghosts.released.clear();
    g_ghosts.free.clear();
    g_ghosts.owners.clear();
}

void AvGhostTestCounts(u32* active, u32* released, u32* free) {
    *active = (u32)g_ghosts.active.size();
    *released = (u32)g_ghosts.released.size();
    *free = (u32)g_ghosts.free.size();
}
