// Gadget avatars: the models of the placed world objects the gadget client drives (chests,
// launchers, ...). A gadget idles, opens at its activation (whose moment lets the items it
// drops ride in), closes again, launches projectiles at the moment of its launch animation,
// takes a team's colours and can be disabled.
#include <math.h>
#include <string.h>

#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/Cps.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Gr/GrTexture.h"

namespace {

// The three sequence ids are turned into an index per model by Play. A model may lack any of them,
// so activation, closing and launching below have a fallback for a missing index.
const u32 kIdleSequence = 921722417;      // 0x36F05E31
const u32 kActivateSequence = 904310313;  // 0x35E6AE29, also the key of the activation moment
const u32 kLaunchSequence = 1858019780;   // 0x6EBF21C4
const u32 kLaunchPoint = 0x884E;
// These two bits go into the avatar's own flags, beside AV_FLAG_DRAWN, and not into kindFlags,
// which come with the gadget's kind.
const u32 kFlagActive = 0x8000;
const u32 kFlagDisabled = 0x20000;
// Trigger kinds that OnTrigger branches on. When the gadget is removed, the hit and launch kinds
// are still fired and the others are cancelled.
const u32 kTrigActivated = 0;
const u32 kTrigHit = 14;
const u32 kTrigLaunch = 15;

// A projectile queued for the launch moment: the landing point and flight.
struct Shot {
    u32 c;
    // Flight time, used twice at launch: as the projectile's travel time and as the delay of the
    // hit trigger, so both end together.
    float seconds;
    u32 effectRow;
    float x, y;
    u32 plane;
};

// Where a trigger's avatar link sits in it.
i32 TriggerLinkOffset() {
    // Measured once, on the first call, from a real trigger object. The list needs the offset to
    // get from a trigger to its avatar link.
    static const i32 offset = [] {
        CTrigger probe;
        return (i32)((u8*)&probe.avatarLink - (u8*)&probe);
    }();
    return offset;
}

// The avatar of one gadget. Its timed moments are triggers in one list, while shots and hits name
// the trigger they wait for by address. That address serves as a key to compare and is not
// followed.
struct AvGadget : AvAgent {
    u32 gadgetId;
    // Stays 0 when the kind is unknown, and Matches then refuses the gadget.
    u32 kindFlags = 0;
    // The gadget's triggers, linked through their avatar links (a freed trigger leaves).
    List<CTrigger> triggers;
    std::vector<std::pair<const CTrigger*, Shot>> shots;
    // The keys of the hits that wait for a landing (kind 14), by trigger.
    std::vector<std::pair<const CTrigger*, u32>> hits;
    AvGadgetState state = {};

    AvGadget(u32 agentId, u32 id) : AvAgent(agentId, AV_KIND_GADGET), gadgetId(id) {
        // The offset has to be set before Schedule links the first trigger.
        triggers.SetLinkOffset(TriggerLinkOffset());
        state.agent = agentId;
        state.kind = id;
    }
    // The loop relies on AvTriggerCancel taking the trigger off this list; otherwise First would
    // keep returning the same one.
    ~AvGadget() override {
        while (triggers.HasNodes()) AvTriggerCancel(triggers.First());
    }
    void GetMarkStyle(u32 targeted, u32 out[2]) override {
        out[0] = targeted ? 0xFF00FF00 : 0x6000FF00;
        out[1] = 1;
    }
    void GetTagInfo(AvTagInfo* title, AvTagInfo* subtitle) override {
        const AvServices* s = AvGetServices();
        const wchar* name = s->getGadgetName ? s->getGadgetName(agent) : nullptr;
        *title = {(uintptr_t)name, 0, 0xFFFFFF00, 0xC0FFFF00, 0};
        if (subtitle) *subtitle = {};
    }
    u32 Draw(u32 culled, float seconds, Array<HGrModel>* drawn) override {
        // A culled, fully transparent or modelless gadget returns before ModelUpdate, so its model
        // gets none of these seconds here and the drawn flag is not set.
        if (culled || !opacity || !model) return 0;
        // The model layer lends its graphics models; the draw list keeps references of its own.
        static Array<HGrModel> s_lent;
        // Setting the count back to zero forgets the lent handles without closing them, and lets
        // all gadgets reuse one buffer.
        s_lent.count = 0;
        ModelUpdate(model, &s_lent, seconds, 0);
        for (u32 i = 0; i < s_lent.count; i++) drawn->Add(HandleDuplicate(s_lent.data[i]));
        s_lent.count = 0;
        flags |= AV_FLAG_DRAWN;
        return 1;
    }
    u32 Matches(u32 filter, float* priority) override {
        *priority = 0;
        // Needs the gadget bit in the filter and at least one of the kind bits 0x2 and 0x4: kind
        // flags 0x4 pass, 0x8 do not.
        return (filter & AV_KIND_GADGET) && (kindFlags & 0x6) && !(flags & kFlagDisabled) ? 1 : 0;
    }
    void OnRemove() override {
        // The launch and hit moments still happen; the activation's does not.
        while (triggers.HasNodes()) {
            CTrigger* t = triggers.First();
            // Unlinking first lets the loop advance. A launch that reaches OnTrigger links a new
            // hit trigger to this same list, and a later pass then fires that one too.
            triggers.Unlink(t);
            if (t->kind == kTrigHit || t->kind == kTrigLaunch)
                AvTriggerFireNow(t);
            else
                AvTriggerCancel(t);
        }
        // What is left is keyed by triggers that are gone. Clearing it keeps an old address from
        // matching a later trigger.
        shots.clear();
        hits.clear();
    }
    void OnTrigger(CTrigger* t) override;

    // Linking the trigger here is what lets Pending find it and OnRemove settle it. Callers use
    // the returned pointer as the key for their shots and hits.
    CTrigger* Schedule(u32 triggerKind, float delay) {
        CTrigger* t = AvTriggerAddForAgent(triggerKind, agent, delay, 0, 0);
        triggers.LinkLast(t);
        return t;
    }
    CTrigger* Pending(u32 triggerKind) {
        // Goes in the order of scheduling, not of due time, and passes over triggers that have
        // already fired.
        for (CTrigger* t = triggers.HasNodes() ? triggers.First() : nullptr; t; t = triggers.Next(t))
            if (t->kind == triggerKind && !t->fired) return t;
        return nullptr;
    }
    // Plays a sequence by id; the index played, or -1 when the model has none of the id.
    u32 Play(u32 id, u32 playFlags) {
        if (!model) return 0xFFFFFFFF;
        u32 index = AvSeqFindIndex(model, id, 0);
        if (index != 0xFFFFFFFF) ModelPlaySequenceIndex(model, index, playFlags);
        return index;
    }
    void Launch(const Shot& s);
};

AvGadget* Find(u32 agent) { return (AvGadget*)AvManagerFindGadget(agent); }

// The gadget kind's model file, flags and scale (percent): 1, or 0 when none is known.
u32 Kind(u32 id, u32 out[3]) {
    const AvServices* s = AvGetServices();
    return s->getGadgetKind && s->getGadgetKind(id, out);
}

void AvGadget::Launch(const Shot& s) {
    // A row without a file shows no projectile, but the hit trigger below is still scheduled and
    // the landing takes place.
    const u32 file = AvCharEffectFile(s.effectRow);
    Vec3 from;
    AvAgentGetAttachPoint(this, kLaunchPoint, &from);
    MapPoint p = {s.x, s.y, s.plane, nullptr};
    // The shot carries only x, y and a plane, so the landing height is looked up on the map at
    // launch.
    const Vec3 to = {s.x, s.y, MapGetAltitude(&p, 5.0f)};
    if (file) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(file, name);
        AvProjLaunch(name, &from, &to, s.seconds, 0);
    }
    // Actions queued during the flight find this trigger through Pending and wait for the landing.
    Schedule(kTrigHit, s.seconds > 0 ? s.seconds : 0);
}

void AvGadget::OnTrigger(CTrigger* t) {
    if (t->kind == kTrigActivated && t->value1 == kActivateSequence) {
        AvItemRevealDropped(agent);
    } else if (t->kind == kTrigLaunch) {
        // Every shot queued for this moment flies.
        for (size_t i = 0; i < shots.size();)
            if (shots[i].first == t) {
                // The shot is copied out before the erase destroys its slot. The index then stays
                // put, because the next shot slides into its place: with A and C waiting for this
                // trigger and B for another, A, B, C becomes B, C, then B alone.
                Shot s = shots[i].second;
                shots.erase(shots.begin() + (long)i);
                Launch(s);
            } else {
                i++;
            }
    } else if (t->kind == kTrigHit) {
        // Every hit that waited for this landing shows.
        for (size_t i = 0; i < hits.size();)
            if (hits[i].first == t) {
                // The key leaves the list before the action is shown, so a call back into this
                // gadget would not find it again.
                u32 key = hits[i].second;
                hits.erase(hits.begin() + (long)i);
                AvCharPresentPlaceholderAction(key);
            } else {
                i++;
            }
    }
}

}  // namespace

void AvCreateGadget(u32 agent, u32 gadgetId) {
    // An agent holds one avatar at most; a second request is logged and dropped.
    if (AvManagerFindAvatar(agent)) {
        LogPrintf(2, "Agentview: agent %u already has an avatar; gadget %u not made", agent, gadgetId);
        return;
    }
    AvGadget* av = new AvGadget(agent, gadgetId);
    u32 kind[3] = {};
    if (Kind(gadgetId, kind)) {
        av->kindFlags = kind[1];
        if (kind[0]) {
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(kind[0], name);
            const f32 pos[3] = {av->position.x, av->position.y, av->position.z};
            if (HModel m = ModelCreate(name, pos, 2, nullptr)) {
                AvAgentSetModel(av, m);
                // This closes the handle made here. The avatar keeps the model, and the code goes
                // on with av->model.
                HandleClose(m);
                ModelSetCategory(av->model, 3);
                // The scale is in percent, so 150 becomes 1.5. Both 100 and 0 leave the model at
                // its own size.
                if (kind[2] != 100 && kind[2]) AvAgentSetScale(av, (float)kind[2] / 100.0f, 1);
                ModelPlaySequence(av->model, kIdleSequence, 7);
            }
        }
    }
    // The gadget is added even without a known kind or a model. The functions below therefore test
    // the model before using it, and state is still kept.
    AvManagerAdd(av);
}

void AvDestroyGadget(u32 agent) {
    if (AvGadget* av = Find(agent)) AvManagerRemove(av);
}

void AvGadgetActivate(u32 agent, u32 flags) {
    AvGadget* av = Find(agent);
    if (!av) return;
    av->state.flags = flags;
    // Bit 0x8 removes play flag 4 and bit 0x2 removes play flags 3: flags 0 give 7, 0x2 gives 4,
    // 0x8 gives 3 and 0xA gives 0.
    u32 play = ((flags & 0x8) ? 0u : 4u) | ((flags & 0x2) ? 0u : 3u);
    u32 index = av->Play(kActivateSequence, play);
    float at = index != 0xFFFFFFFF ? AvSeqEventTime(av->model, index, 1) : 0;
    // With no sequence or no event in it the moment comes at once, so the dropped items are still
    // revealed.
    if (!isfinite(at)) at = 0;
    CTrigger* t = av->Schedule(kTrigActivated, at);
    // OnTrigger reveals the items only if it finds this value in the trigger.
    t->value1 = kActivateSequence;
    av->flags |= kFlagActive;
}

void AvGadgetDeactivate(u32 agent, u32 flags) {
    AvGadget* av = Find(agent);
    if (!av) return;
    av->state.flags = flags;
    // As in activation, except that bit 0x4 takes the place of 0x2 here: flags 0x4 give 4 and 0x2
    // gives 7.
    u32 play = ((flags & 0x8) ? 0u : 4u) | ((flags & 0x4) ? 0u : 3u);
    // Play also returns -1 without a model, hence the second test. The fallback is the first
    // sequence found under id 0, and if there is none the model keeps what it is playing.
    if (av->Play(kIdleSequence, play) == 0xFFFFFFFF && av->model) {
        u32 count = 0, first = 0;
        ModelFindSequence(av->model, 0, &count, &first);
        if (count) ModelPlaySequenceIndex(av->model, first, play);
    }
    av->flags &= ~kFlagActive;
}

void AvGadgetLaunch(u32 agent) {
    AvGadget* av = Find(agent);
    if (!av) return;
    av->state.launches++;
    u32 index = av->Play(kLaunchSequence, 4);
    if (index == 0xFFFFFFFF) {
        LogPrintf(2, "Gadget lacks launch animation");
        if (av->model) ModelPlaySequenceIndex(av->model, 0, 4);
        index = 0;
    }
    // Infinity stands for no known moment and is turned into 0 below, so a modelless gadget still
    // gets its launch trigger.
    float at = av->model ? AvSeqEventTime(av->model, index, 1) : INFINITY;
    if (!isfinite(at)) {
        LogPrintf(2, "Gadget launch animation lacks execute trigger");
        at = 0;
    }
    av->Schedule(kTrigLaunch, at);
}

void AvGadgetQueueProjectile(u32 agent, const float position[2], u32 plane, float seconds, u32 effectRow, u32 c) {
    AvGadget* av = Find(agent);
    if (!av) return;
    // Written as a negated comparison so that NaN is refused along with negative times; 0 passes.
    if (effectRow >= CONST_EFFECT_ROWS || !(seconds >= 0)) {
        LogPrintf(2, "Gadget %u: projectile of effect %u over %f s dropped", agent, effectRow, (double)seconds);
        return;
    }
    // A shot joins the launch already under way. Without one it gets a trigger of its own with no
    // delay, so call AvGadgetLaunch first if the shot should wait for the animation.
    CTrigger* t = av->Pending(kTrigLaunch);
    if (!t) t = av->Schedule(kTrigLaunch, 0);
    av->shots.push_back({t, Shot{c, seconds, effectRow, position[0], position[1], plane}});
}

void AvGadgetQueueAction(u32 agent, u32 key, u32 b) {
    AvGadget* av = Find(agent);
    if (!av) return;
    // Joins the earliest scheduled landing still pending, or gets one with no delay when nothing
    // is in flight.
    CTrigger* t = av->Pending(kTrigHit);
    if (!t) t = av->Schedule(kTrigHit, 0);
    av->hits.push_back({t, key});
    AvCharArgs x;
    x.a = key;
    x.b = b;
    AvCharQueueAction(0, 12, x);
}

void AvGadgetSetTeam(u32 agent, u32 team) {
    AvGadget* av = Find(agent);
    if (!av) return;
    // The team is recorded even when there are no colours or no model to paint.
    av->state.team = team;
    if (!team) {
        LogPrintf(2, "Gadget %u: team 0 has no colours", agent);
        return;
    }
    if (!av->model) return;
    HGrTexture texture = nullptr;
    // Texture 2, the one that takes a guild's cape, is tinted if the model has it; otherwise
    // texture 1 is.
    ModelGetTextures(av->model, 2, &texture, nullptr);
    if (!texture) ModelGetTextures(av->model, 1, &texture, nullptr);
    if (!texture) return;
    const ConstTeamTint* tint = ConstColorGetTeamTint(team);
    if (tint) {
        f32 v[5];
        // The record keeps each value's float bits.
        for (u32 i = 0; i < 5; i++) memcpy(&v[i], &tint->values[i], 4);
        GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    }
    HandleClose(texture);
}

void AvGadgetSetTeamByName(u32 agent, u32 teamKey) {
    AvGadget* av = Find(agent);
    if (!av) return;
    const AvServices* s = AvGetServices();
    u32 value = 0;
    const u32* cape = nullptr;
    if (!s->teamByKey || !s->teamByKey(teamKey, &value, &cape)) {
        LogPrintf(2, "Gadget %u: no mission team of key %u", agent, teamKey);
        return;
    }
    HGrTexture texture = nullptr;
    // Without a cape, a model or a cape texture the handle stays null, and the team is shown by
    // its plain tint instead.
    if (cape && av->model) ModelGetTextures(av->model, 2, &texture, nullptr);
    if (!texture) {
        AvGadgetSetTeam(agent, value);
        return;
    }
    // A guild's team: the guild's cape is painted into the model's cape texture.
    av->state.team = value;
    CpsCapeDesc desc;
    // The service hands the cape over as plain words, which must cover at least a whole
    // CpsCapeDesc.
    memcpy(&desc, cape, sizeof desc);
    CpsBuildCapeTexture(texture, 0, value, &desc);
    HandleClose(texture);
}

void AvGadgetSetDisabled(u32 agent, u32 disabled) {
    AvGadget* av = Find(agent);
    if (!av) return;
    av->state.disabled = disabled;
    if (disabled) {
        av->flags |= kFlagDisabled;
        // Matches now refuses the gadget, so marks it already carries are taken off. Enabling it
        // again does not bring them back.
        AvAgentSetTargetMark(av, 0);
        AvAgentSetSecondaryMark(av, 0);
    } else {
        av->flags &= ~kFlagDisabled;
    }
}

u32 AvGadgetGetFlags(u32 agent) {
    AvGadget* av = Find(agent);
    // An unknown agent gives 0, the same as a gadget whose kind has no flags.
    return av ? av->kindFlags : 0;
}

const AvGadgetState* AvGadgetGetState(u32 agent) {
    AvGadget* av = Find(agent);
    // The pointer leads into the avatar itself, so it is good only while the gadget exists.
    return av ? &av->state : nullptr;
}
