// The skill monitor: the skills the current target uses. Every agent seen using a skill gets a
// panel of its own (kept while the agent stays), so that switching targets shows that agent's
// recent skills at once; only the current target's panel is visible. An activation fills a
// bar over its time and glows as it ends; a skill used without activation shows full at once,
// offset by half a cell. Entries fade away five seconds after their time ran out.
#include <string.h>

#include <new>

#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Gm/GmCoreAction.h"
#include "Gm/Skill/GmSkill.h"

namespace {

const char kSrc[] = "GmSkMonitor";

// Ids inside a panel tell the kind of entry by range alone: 0x1000000 to 0x1FFFFFE are instant
// skills, 0x2000000 to 0x2FFFFFE activations. A panel's own id is its agent plus PANEL_BASE, so
// agent 5 has panel 0x1000005; that may equal an instant entry's id because the two have different
// parents.
enum : u32 {
    AGENT_LAST = 0xFFFFFE,
    PANEL_BASE = 0x1000000,
    INSTANT_FIRST = 0x1000000,
    INSTANT_LAST = 0x1FFFFFE,
    ACTIVATION_FIRST = 0x2000000,
    ACTIVATION_LAST = 0x2FFFFFE,
    NOTICE_GONE = 0x10000008,
    NOTICE_TARGETS = 0x10000020,
    NOTICE_FINISHED = 0x10000024,
    NOTICE_INSTANT = 0x10000025,
    NOTICE_INTERRUPTED = 0x10000026,
    NOTICE_STARTED = 0x10000027,
    CODE_PRESSED = 7,
};

const float kLinger = 5.0f, kFadeIn = 0.1f, kFadeOut = 1.0f, kSwitch = 0.1f;

// target is 0 when there is no target or one past AGENT_LAST. The memory comes from MemAlloc and
// goes back through MemFree with no destructor run, so a new member must not need one; the same
// holds for Panel.
struct Monitor {
    HFrame frame;
    u32 target;
    i32 nextZ;
};

// activation is the id of the entry now filling, or the id the next activation takes when no such
// child exists; instant is the id for the next instant skill.
struct Panel {
    HFrame frame;
    u32 agent;
    u32 activation;
    u32 instant;
    i32 nextZ;
};

template <class T>
T* Of(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

u32 Word(const void* in, u32 i) { return in ? ((const u32*)in)[i] : 0; }

// An agent from the server that names no agent the monitor can keep a panel for.
bool Unusable(u32 agent) {
    if (agent && agent <= AGENT_LAST) return false;
    LogPrintf(2, "GmSkMonitor: agent %u cannot be shown", agent);
    return true;
}

// Wraps within the range: after 0x2FFFFFE an activation id starts again at 0x2000000 and never
// runs out of its kind.
u32 Next(u32 id, u32 first, u32 last) { return id >= last ? first : id + 1; }

bool InRange(u32 id, u32 first, u32 last) { return id >= first && id <= last; }

// ---- the agent's panel ----

void AddEntry(Panel* o, u32 id, u32 skill, float seconds) {
    // The entry's child id doubles as the id of its timer on the panel, which is how OnTimer finds
    // the child again.
    HFrame child = FrCreate(o->frame, 256, id, GmCtlSkProgressProc, 0, nullptr);
    if (!child) return;
    FrSendMsg(child, 74, (void*)(uintptr_t)skill, nullptr);
    // A time of zero or less takes the path of an instant skill, even for a started activation.
    if (seconds > 0) FrSendMsg(child, 75, &seconds, nullptr);
    else FrSendMsg(child, 71, nullptr, nullptr);
    FrFade(child, FR_FADE_FROM_START, 0, 1, kFadeIn);
    // The time starts with the entry: a two second activation gets its timer at 7 seconds and is
    // gone at 8, after the fade. An instant entry's timer comes at 5.
    FrSetTimer(o->frame, id, (seconds > 0 ? seconds : 0) + kLinger);
    FrSetZOrder(child, o->nextZ++);
    FrInvalidateLayout(o->frame);
}

// Sends the outcome to the running entry and moves the id on, so a repeated end notice finds no
// child and does nothing. The ended entry stays until its own timer comes.
void EndActivation(Panel* o, u32 request) {
    HFrame child = FrGetChild(o->frame, o->activation);
    if (!child) return;
    FrSendMsg(child, request, nullptr, nullptr);
    o->activation = Next(o->activation, ACTIVATION_FIRST, ACTIVATION_LAST);
}

void OnSkill(Panel* o, u32 code, const void* in) {
    const u32 skill = Word(in, 1);
    if (!skill || skill > GM_SKILL_MAX) {
        LogPrintf(2, "GmSkMonitor: agent %u used unknown skill %u; not shown", o->agent, skill);
        return;
    }
    switch (code) {
    case NOTICE_STARTED: {
        float seconds;
        // Word 2 of this notice holds the bits of a float, so they are copied rather than
        // converted as a number.
        memcpy(&seconds, (const u32*)in + 2, sizeof seconds);
        // No end notice came for the previous activation and its entry is still there; the new one
        // needs a fresh id beside it.
        if (FrGetChild(o->frame, o->activation)) o->activation = Next(o->activation, ACTIVATION_FIRST, ACTIVATION_LAST);
        AddEntry(o, o->activation, skill, seconds);
        break;
    }
    case NOTICE_INSTANT: {
        const u32 id = o->instant;
        o->instant = Next(o->instant, INSTANT_FIRST, INSTANT_LAST);
        AddEntry(o, id, skill, 0);
        break;
    }
    case NOTICE_FINISHED: EndActivation(o, 70); break;
    case NOTICE_INTERRUPTED: EndActivation(o, 72); break;
    default: return;
    }
    // Reached for a finished or interrupted skill as well as for a new one.
    if (AvSelectGetEffectiveTarget() == o->agent) HelpGuideRecentSkill(skill);
}

// Entries of both kinds get the panel's full size; instant ones are shifted by half the shorter
// side. In a panel of 60 by 40 the shift is 20 and -20.
void ArrangePanel(Panel* o, float w, float h) {
    const float c = w < h ? w : h;
    for (HFrame child = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); child;
         child = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, child)) {
        const u32 id = FrGetChildId(child);
        if (InRange(id, ACTIVATION_FIRST, ACTIVATION_LAST)) FrSetRectAnchored(child, FrPoint{0, 0}, FrSize{w, h});
        else if (InRange(id, INSTANT_FIRST, INSTANT_LAST))
            FrSetRectAnchored(child, FrPoint{c / 2, -c / 2}, FrSize{w, h});
        else EdAssertFail("IsActivationId(childId) || IsInstantId(childId)", kSrc, ED_LINE(140));
    }
}

void OnTimer(Panel* o, u32 id) {
    if (!InRange(id, ACTIVATION_FIRST, ACTIVATION_LAST) && !InRange(id, INSTANT_FIRST, INSTANT_LAST))
        EdAssertFail("timer names a child", kSrc, ED_LINE(146));
    HFrame child = FrGetChild(o->frame, id);
    if (!child) EdAssertFail("child", kSrc, ED_LINE(148));
    // The fade destroys the child at its end, so the panel keeps no list of entries to tidy.
    FrFade(child, FR_FADE_DESTROY, 1, 0, kFadeOut);
}

// A press on an entry sends its skill and the panel's agent, provided command 148 is held; other
// presses do nothing here.
void OnPressed(Panel* o, const FrNotifyRecord* n) {
    if (n->code != CODE_PRESSED || Word(n->in, 0) != 0) return;
    if (!InRange(n->childId, ACTIVATION_FIRST, ACTIVATION_LAST) && !InRange(n->childId, INSTANT_FIRST, INSTANT_LAST))
        return;
    if (!GmIsCommand148Held()) return;
    u32 skill = 0;
    FrSendMsg(n->frame, 73, nullptr, &skill);
    ChCliSend2A(o->agent, skill);
}

// ---- the monitor ----

HFrame PanelOf(const Monitor* o, u32 agent) { return agent ? FrGetChild(o->frame, agent + PANEL_BASE) : 0; }

// Makes an agent's panel at its first seen skill. Later notices return early, as the panel has
// registered for them itself.
void OnUse(Monitor* o, u32 code, void* in) {
    const u32 agent = Word(in, 0);
    if (Unusable(agent) || PanelOf(o, agent)) return;
    HFrame panel = FrCreate(o->frame, 128, agent + PANEL_BASE, GmSkMonitorAgentProc, agent, nullptr);
    if (!panel) return;
    // The new panel registered too late for this notice: it is handed on.
    FrSendMsg(panel, code, in, nullptr);
    // A panel of another agent is made fully transparent but goes on collecting entries, ready for
    // OnTargets to fade it in.
    if (agent != o->target) FrSetOpacity(panel, 0);
    else FrSetZOrder(panel, o->nextZ++);
    FrInvalidateLayout(o->frame);
}

// Word 4 of the notice is the new target. A target that has used no skill yet has no panel; it is
// still remembered, so that OnUse shows the panel once it is made.
void OnTargets(Monitor* o, const void* in) {
    u32 target = Word(in, 4);
    if (target > AGENT_LAST) {
        LogPrintf(2, "GmSkMonitor: target %u cannot be shown", target);
        target = 0;
    }
    if (target == o->target) return;
    // The old panel is faded without being destroyed, since its entries must be there when the
    // player returns to that agent.
    if (HFrame old = PanelOf(o, o->target)) FrFade(old, 0, 1, 0, kSwitch);
    if (HFrame now = PanelOf(o, target)) {
        FrFade(now, 0, 0, 1, kSwitch);
        FrSetZOrder(now, o->nextZ++);
    }
    o->target = target;
}

}  // namespace

u32 GmSkMonitorAgentProc(const FrMsgRecord* record, void* in, void* out) {
    Panel* o = Of<Panel>(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(200));
        const u32 agent = in ? (u32) * (const uintptr_t*)in : 0;
        if (!agent) EdAssertFail("agentId", kSrc, ED_LINE(202));
        o = new (MemAlloc(sizeof(Panel), 0, kSrc, ED_LINE(203)))
            Panel{record->frame, agent, ACTIVATION_FIRST, INSTANT_FIRST, 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        // The loop relies on the four skill notices having consecutive codes, 0x10000024 to
        // 0x10000027.
        for (u32 code = NOTICE_FINISHED; code <= NOTICE_STARTED; code++) FrRegisterNotice(record->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case NOTICE_FINISHED:
    case NOTICE_INSTANT:
    case NOTICE_INTERRUPTED:
    case NOTICE_STARTED:
        // The notices reach the panels of all agents, so each panel picks out its own by word 0.
        if (o && Word(in, 0) == o->agent) OnSkill(o, record->message, in);
        return 0;
    case FR_MSG_TIMER:
        if (o && in) OnTimer(o, ((const FrTimerMsg*)in)->id);
        return 0;
    case GM_SK_REQUEST_SET_IDS:
        // Replaces both id counters. The values must lie in their own ranges, because ArrangePanel
        // and OnTimer assert on a child id outside them.
        if (o && in) o->activation = ((const u32*)in)[0], o->instant = ((const u32*)in)[1];
        return 1;
    case FR_MSG_ARRANGE:
        if (o && in) ArrangePanel(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_NOTIFY:
        if (o && in) OnPressed(o, (const FrNotifyRecord*)in);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmSkMonitorProc(const FrMsgRecord* record, void* in, void* out) {
    Monitor* o = Of<Monitor>(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(240));
        u32 target = AvSelectGetTarget();
        if (target > AGENT_LAST) target = 0;
        o = new (MemAlloc(sizeof(Monitor), 0, kSrc, ED_LINE(243))) Monitor{record->frame, target, 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        // Finished and interrupted notices are left to the panels: they add no entry, so they
        // never call for a new panel.
        for (u32 code : {(u32)NOTICE_GONE, (u32)NOTICE_TARGETS, (u32)NOTICE_INSTANT, (u32)NOTICE_STARTED})
            FrRegisterNotice(record->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case NOTICE_INSTANT:
    case NOTICE_STARTED:
        if (o) OnUse(o, record->message, in);
        return 0;
    case NOTICE_GONE:
        // An agent past AGENT_LAST becomes 0, for which PanelOf finds nothing. Otherwise the sum
        // could wrap: 0xFF000005 plus PANEL_BASE is 5.
        if (o)
            if (HFrame panel = PanelOf(o, Word(in, 0) <= AGENT_LAST ? Word(in, 0) : 0)) FrDestroy(panel);
        return 0;
    case NOTICE_TARGETS:
        if (o) OnTargets(o, in);
        return 0;
    case FR_MSG_ARRANGE:
        if (in) {
            const float* size = (const float*)in;
            // The panels lie on top of one another, each over the whole monitor; opacity and z
            // order decide which is seen.
            for (HFrame c = FrGetRelative(record->frame, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(record->frame, FR_REL_NEXT_CREATED, c))
                FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{size[0], size[1]});
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
