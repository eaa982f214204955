// The agent commander: the floating window through which the player commands one hero, with
// the hero's number, professions and name in its title, three behaviour buttons, a target
// button, the doll, the skill bar, effects and the health and energy bars.
#include <string.h>

#include <new>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Agent/Ag.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Shows one agent at a time and passes it on to the child controls, which then follow it by
// themselves. The window and each button keep a small record in their frame's param slot,
// allocated on creation and freed on destruction. Button presses only send requests through the
// character client; what is drawn is read back from the hero's record and refreshed when notices
// arrive. SetAgent is the one place where the agent changes for the whole window.
const char kSrc[] = "GmAgentCommander";

// Child ids 0 to 2 are missing here because the behaviour buttons use them, their id being their
// behaviour number as well.
enum : u32 {
    C_DOLL = 3,
    C_EFFECTS = 4,
    C_SKILL_BAR = 5,
    C_ENERGY = 6,
    C_HEALTH = 7,
    C_TARGET = 8,
    C_UPKEEP = 9,
    N_NAME_A = 0x10000014,
    N_NAME_B = 0x1000001D,
    N_NAME_C = 0x1000001E,
    N_CLOSING = 0x10000180,
    N_SHOWS = 0x10000181,
    N_SHOWN = 0x10000182,
    N_RETITLE = 0x10000183,
    N_AVATAR = 0x10000007,
    N_SELECTION = 0x10000020,
    N_HOLDS = 0x10000031,
    N_DROPS = 0x10000032,
    N_HERO_TARGET = 0x1000003F,
    N_HERO_OUT = 0x1000003B,
    N_HERO_BEHAVIOUR = 0x1000003A,
    KIND_CHARACTER = 219,
    TEXT_HERO_TITLE = 50497,
    TEXT_AGENT_TITLE = 44155,
    TEXT_NO_NAME = 704,
    TIP_HOLDS = 57912,
    TIP_TOWN = 56288,
    TIP_CLEAR = 56286,
    TIP_LOCK = 56285,
    TIP_NONE = 56287,
};

// State of the whole window; agent stays 0 until message 70 brings one.
struct Window {
    HFrame frame;
    u32 agent;
};
// Shared by the target button and the behaviour buttons; the target button leaves behaviour at 0
// and does not use it.
struct Button {
    HFrame frame;
    u32 agent;
    u32 behaviour;
};

template <class T>
T* Of(const FrMsgRecord* r) {
    // Null before creation and after Free, which is why the handlers test the object before using
    // it.
    return r->param ? (T*)*r->param : nullptr;
}

template <class T>
T* Make(const FrMsgRecord* r, T value, u32 line) {
    // A filled slot means the frame was created twice; replacing the object would lose the first
    // one.
    if (Of<T>(r)) EdAssertFail("!obj", kSrc, line);
    T* o = new (MemAlloc(sizeof(T), 0, kSrc, line)) T(value);
    *r->param = (uintptr_t)o;
    return o;
}

// Gives the memory back without running a destructor, so T has to stay a plain struct owning
// nothing. Clearing the slot makes later calls of Of return null.
template <class T>
void Free(const FrMsgRecord* r) {
    if (T* o = Of<T>(r)) {
        MemFree(o);
        *r->param = 0;
    }
}

// An agent's name as a coded text: a name that is not one (a plain name of the server's)
// is shown as it stands.
const wchar* NameOf(u32 agent) {
    const wchar* name = ChCliAgentGetName(agent);
    if (!name || !name[0]) return TextFromId(TEXT_NO_NAME);
    return TextIsValidCoded(name) ? name : TextFormat(8, TEXT_PARAM_STR1, name, 0u);
}

// For notices whose data points at the agent number; missing data reads as 0, which matches no
// agent.
u32 FirstWord(const void* in) { return in ? *(const u32*)in : 0; }

void Tip(HFrame frame, const wchar* text) {
    if (!text) {
        FrClearTip(frame);
        return;
    }
    const GmShellCalls& shell = GmShell();
    // The size is in bytes and includes the terminator: a text of five characters counts six
    // wchars.
    FrSetTip(frame, 0, shell.tipText, text, (u32)((StrLenW(text) + 1) * sizeof(wchar)));
}

// Expects a valid agent and asserts otherwise, so callers test validity first. Only characters
// with allegiance 2 or 3 qualify.
bool Attackable(u32 agent) {
    if (!AvIsAgentValid(agent)) {
        EdAssertFail("AvIsAgentValid(agent)", kSrc, ED_LINE(103));
        return false;
    }
    const u32 allegiance = AvGetAllegiance(agent);
    return AvGetKind(agent) == KIND_CHARACTER && (allegiance == 2 || allegiance == 3);
}

// An agent that is gone or is no character still gets a usable text, so the tip formats never
// receive a null name.
const wchar* TargetName(u32 agent) {
    if (AvIsAgentValid(agent) && AvGetKind(agent) == KIND_CHARACTER) return NameOf(agent);
    return TextFromId(TEXT_NO_NAME);
}

// ---- the title ----

const CodedString* TitleOf(Window* o) {
    // Without an agent there is no title, and Retitle then leaves the frame's title as it was.
    if (!o->agent) return nullptr;
    const CodedString* professions = GmAgentProfessionText(o->agent, 1);
    // Both title formats expect a coded parameter for the professions, so an empty coded text
    // stands in when there is none.
    if (!professions) professions = TextFormat(8, TEXT_PARAM_STR1, u"", 0u);
    const wchar* name = NameOf(o->agent);
    const ChCliActiveHero* hero = ChCliHeroFindByAgent(o->agent);
    // A hero the party does not list (yet) has no number: it is titled as any other agent.
    if (const GmHeroCmdEntry* entry = hero ? GmHeroCmdFind(hero->hero) : nullptr) {
        // The ordinal counts from 0 and the title from 1, so the entry with ordinal 0 is shown as
        // number 1.
        return TextFormat(TEXT_HERO_TITLE, TEXT_PARAM_NUM1, (u32)(entry->ordinal + 1), TEXT_PARAM_CODED1, professions,
                          TEXT_PARAM_CODED1 + 1, name, 0u);
    }
    return TextFormat(TEXT_AGENT_TITLE, TEXT_PARAM_CODED1, professions, TEXT_PARAM_CODED1 + 1, name, 0u);
}

void Retitle(Window* o) {
    if (const CodedString* title = TitleOf(o)) FrSetTitle(o->frame, title);
}

// ---- the target button ----

u32 TargetEnabled(u32 agent) {
    // Outside instance type 1 the button is off, even for a hero that holds something or has a
    // target.
    if (MsCliGetInstanceType() != 1) return 0;
    const ChCliActiveHero* hero = ChCliHeroFindByAgent(agent);
    if (!hero) return 0;
    // Either one gives a press something to undo: dropping the item or clearing the target. Only
    // without both does the current selection matter, and then it must be attackable.
    if (ChCliAgentGetHeldItem(agent) || hero->target) return 1;
    const u32 effective = AvSelectGetEffectiveTarget();
    return effective && AgIsAgentValid(effective) && Attackable(effective) ? 1 : 0;
}

// Picks the tip in nearly the order a press acts: held item, then the hero's target, then the
// current selection. Instance type 0 is tested before the targets, since the button is disabled
// there.
void TargetTip(Button* o) {
    // With no agent or no hero record there is nothing to describe, and the test also covers the
    // use of hero->target below.
    if (!o->agent || !ChCliHeroFindByAgent(o->agent)) {
        Tip(o->frame, nullptr);
        return;
    }
    const ChCliActiveHero* hero = ChCliHeroFindByAgent(o->agent);
    const wchar* name = NameOf(o->agent);
    const u32 held = ChCliAgentGetHeldItem(o->agent);
    const u32 effective = AvSelectGetEffectiveTarget();
    const CodedString* tip;
    // The held item's name only once its description has come; till then the tip goes on as
    // for empty hands.
    if (held && ItCliItemIsComplete(held))
        tip = TextFormat(TIP_HOLDS, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, ItCliItemGetName(held, 0, 0), 0u);
    else if (MsCliGetInstanceType() == 0) tip = TextFormat(TIP_TOWN, TEXT_PARAM_CODED1, name, 0u);
    else if (hero->target)
        tip = TextFormat(TIP_CLEAR, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, TargetName(hero->target), 0u);
    else if (effective && AvIsAgentValid(effective) && Attackable(effective))
        tip = TextFormat(TIP_LOCK, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, TargetName(effective), 0u);
    else tip = TextFormat(TIP_NONE, TEXT_PARAM_CODED1, name, 0u);
    Tip(o->frame, tip);
}

// Enabling comes first, and the tip is then set even on a disabled button, where it tells why
// nothing can be done.
void TargetUpdate(Button* o) {
    FrEnable(o->frame, o->agent ? TargetEnabled(o->agent) : 0);
    TargetTip(o);
    FrClearModels(o->frame);
}

// Gives the picture's number: 0 ready to set a target, 1 target set, 2 disabled or no hero, 3
// holding an item. Holding is tested before the target, as in TargetPress.
u32 TargetCell(Button* o) {
    const ChCliActiveHero* hero = ChCliHeroFindByAgent(o->agent);
    if (!FrIsEnabled(o->frame) || !hero) return 2;
    if (ChCliAgentGetHeldItem(o->agent)) return 3;
    return hero->target ? 1 : 0;
}

void TargetPress(Button* o) {
    if (ChCliAgentGetHeldItem(o->agent)) {
        // The player's own agent drops through a call of its own; any other agent's drop is
        // requested by its id.
        if (o->agent == ChCliGetPlayerAgentId()) ChCliDropHeldItem();
        else ChCliSend19(o->agent);
    } else if (const ChCliActiveHero* hero = ChCliHeroFindByAgent(o->agent)) {
        // Works as a toggle: a hero with target 17 is sent 0 to clear it, one without a target is
        // sent the current selection, say 42.
        ChCliSend18(o->agent, hero->target ? 0 : AvSelectGetEffectiveTarget());
    }
    FrClearModels(o->frame);
}

u32 TargetButtonProc(const FrMsgRecord* record, void* in, void* out) {
    Button* o = Of<Button>(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        // Starts with agent 0, so the update that follows leaves the button disabled until message
        // 70 names an agent.
        o = Make<Button>(record, Button{record->frame, 0, 0}, ED_LINE(195));
        TargetUpdate(o);
        for (u32 code :
             {(u32)N_AVATAR, (u32)N_SELECTION, (u32)N_HOLDS, (u32)N_DROPS, (u32)N_HERO_TARGET, (u32)N_HERO_OUT})
            FrRegisterNotice(record->frame, code);
        break;
    case FR_MSG_DESTROY: Free<Button>(record); break;
    case FR_MSG_MOUSE_DOWN:
        if (o && in && ((const FrMouseMsg*)in)->button == 0 && FrIsEnabled(record->frame)) TargetPress(o);
        break;
    case FR_MSG_MOUSE_OVER: FrClearModels(record->frame); break;
    case 70:
        // The same agent again changes nothing; otherwise the button is enabled, described and
        // redrawn for the new one.
        if (o && (u32)(uintptr_t)in != o->agent) {
            o->agent = (u32)(uintptr_t)in;
            TargetUpdate(o);
        }
        return 1;
    case N_AVATAR:
        if (o) {
            const ChCliActiveHero* hero = ChCliHeroFindByAgent(o->agent);
            // This notice carries the agent in the pointer value itself. Only the tip shows the
            // target's name, so a match renews the tip and nothing else.
            if (hero && hero->target == (u32)(uintptr_t)in) TargetTip(o);
        }
        return 0;
    case N_SELECTION:
        // The selection decides whether a target can be set, whichever hero this button serves, so
        // there is no agent to compare.
        if (o) TargetUpdate(o);
        return 0;
    case N_HOLDS:
    case N_DROPS:
    case N_HERO_TARGET:
    case N_HERO_OUT: {
        // The holding notices carry the agent first, the hero's record (its target changed, or
        // the hero was deactivated) its agent second.
        const bool heroRecord = record->message == N_HERO_TARGET || record->message == N_HERO_OUT;
        const u32 agent = heroRecord ? (in ? ((const ChCliActiveHero*)in)->agent : 0) : FirstWord(in);
        if (o && agent && agent == o->agent) TargetUpdate(o);
        return 0;
    }
    case GM_HUD_QUERY_STATE:
        if (o && out) *(u32*)out = o->agent ? TargetCell(o) : 2;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the behaviour buttons ----

void BehaviourTip(Button* o) {
    // Indexed by behaviour, which message 71 limits to 0 through 2.
    static const u32 kTips[3] = {44156, 44157, 44158};
    Tip(o->frame, TextFromId(kTips[o->behaviour]));
}

// One procedure serves the three buttons; message 71 tells each which behaviour it stands for and
// message 70 which agent it commands.
u32 BehaviourButtonProc(const FrMsgRecord* record, void* in, void* out) {
    Button* o = Of<Button>(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        o = Make<Button>(record, Button{record->frame, 0, 0}, ED_LINE(247));
        BehaviourTip(o);
        FrRegisterNotice(record->frame, N_HERO_BEHAVIOUR);
        break;
    case FR_MSG_DESTROY: Free<Button>(record); break;
    case FR_MSG_MOUSE_DOWN:
        // The selection follows the server's answer.
        if (o && in && ((const FrMouseMsg*)in)->button == 0 && ChCliHeroFindByAgent(o->agent))
            ChCliSend17(o->agent, o->behaviour);
        break;
    case FR_MSG_MOUSE_OVER: FrClearModels(record->frame); break;
    case 70:
        // The tip depends on the behaviour alone, so a new agent only needs a redraw.
        if (o && (u32)(uintptr_t)in != o->agent) {
            o->agent = (u32)(uintptr_t)in;
            FrClearModels(record->frame);
        }
        return 1;
    case 71: {
        const u32 behaviour = (u32)(uintptr_t)in;
        // Refused before it is stored, as a larger value would read past the three tips.
        if (behaviour > 2) {
            EdAssertFail("behaviour <= 2", kSrc, ED_LINE(266));
            return 1;
        }
        if (o && behaviour != o->behaviour) {
            o->behaviour = behaviour;
            BehaviourTip(o);
            FrClearModels(record->frame);
        }
        return 1;
    }
    case N_HERO_BEHAVIOUR:
        // Each button redraws on its hero's change, because one of them loses the mark while
        // another gains it.
        if (o && in && ((const ChCliActiveHero*)in)->agent == o->agent) FrClearModels(record->frame);
        return 0;
    case GM_HUD_QUERY_STATE:
        if (o && out) {
            // Two pictures per behaviour, the odd one for the active state: behaviour 2 answers 5
            // when the hero is in that mode and 4 when not. Without a hero none is active.
            const ChCliActiveHero* hero = ChCliHeroFindByAgent(o->agent);
            *(u32*)out = o->behaviour * 2 + (hero && hero->aiMode == o->behaviour ? 1 : 0);
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the window ----

void Create(Window* o) {
    HFrame frame = o->frame;
    // The loop index is both child id and behaviour, sent right after creation because each button
    // starts out as behaviour 0.
    for (u32 i = 0; i < 3; i++)
        if (HFrame b = FrCreate(frame, 0x100, i, BehaviourButtonProc, 0, nullptr))
            FrSendMsg(b, 71, (void*)(uintptr_t)i, nullptr);
    if (HFrame doll = FrCreate(frame, 0x2000, C_DOLL, GmDollProc, 0, nullptr)) {
        const u32 view[3] = {0, 0, 14};
        FrSendMsg(doll, 88, (void*)view, nullptr);
    }
    FrCreate(frame, 0x4100, C_EFFECTS, GmEffectProc, 0, nullptr);
    // Instance type 0 gets one more style bit, 0x2000. It is chosen once here, so it is not
    // updated if the type changes while the window lives.
    FrCreate(frame, MsCliGetInstanceType() == 0 ? 0x16100 : 0x14100, C_SKILL_BAR, GmSkBarProc, 0, nullptr);
    FrCreate(frame, 0x90100, C_ENERGY, GmAgentStatusProc, 0, nullptr);
    FrCreate(frame, 0xA0100, C_HEALTH, GmAgentStatusProc, 0, nullptr);
    FrCreate(frame, 0x100, C_TARGET, TargetButtonProc, 0, nullptr);
    FrCreate(frame, 0x6100, C_UPKEEP, GmEffectProc, 0, nullptr);
}

void SetAgent(Window* o, u32 agent) {
    if (agent == o->agent) return;
    // Stored before Retitle, which builds the title from this field.
    o->agent = agent;
    Retitle(o);
    // These children take the agent by message 70. The skill bar takes it by 71 and the doll by
    // 84, so they are served separately; 71 sent to a behaviour button would set its behaviour
    // instead.
    for (u32 child : {0u, 1u, 2u, (u32)C_EFFECTS, (u32)C_ENERGY, (u32)C_HEALTH, (u32)C_TARGET, (u32)C_UPKEEP})
        if (HFrame c = FrGetChild(o->frame, child)) FrSendMsg(c, 70, (void*)(uintptr_t)agent, nullptr);
    if (HFrame bar = FrGetChild(o->frame, C_SKILL_BAR)) FrSendMsg(bar, 71, (void*)(uintptr_t)agent, nullptr);
    if (HFrame doll = FrGetChild(o->frame, C_DOLL)) {
        FrSendMsg(doll, 84, (void*)(uintptr_t)agent, nullptr);
        const u32 preset[2] = {3, 1};
        FrSendMsg(doll, 90, (void*)preset, nullptr);
    }
    // Posted last, when the children already have the new agent. It goes out for agent 0 too.
    FrPostNotice(N_SHOWN, (void*)(uintptr_t)agent, nullptr);
}

// Frame coordinates grow upward: the top band (target button, skill bar) lies at the top,
// under it the doll, the behaviour buttons 2, 1, 0 and the two bars; the effect monitors
// stack below the window.
void Arrange(Window* o, float w, float h) {
    HFrame f = o->frame;
    // The target button is a square of at most 32, smaller only when the window itself is lower.
    const float target = h < 32 ? h : 32;
    if (HFrame t = FrGetChild(f, C_TARGET)) FrSetRectAnchored(t, FrPoint{0, h - target}, FrSize{target, target});
    float band = target;
    FrSize bar{0, 0};
    if (HFrame b = FrGetChild(f, C_SKILL_BAR)) {
        // The bar is offered the width right of the target button less a gap of 2, never below 0,
        // and reports the size it takes. The taller of bar and button sets the band.
        FrGetLayoutSize(&bar, b, FrSize{w - target - 2 > 0 ? w - target - 2 : 0, h});
        FrSetRectAnchored(b, FrPoint{target + 2, h - bar.h}, bar);
        if (bar.h > band) band = bar.h;
    }
    // What remains below the band sizes everything else. With h 100 and a bar 40 high, side is 57,
    // each behaviour button 49 and each status bar 26.5 high. With w 400 the bars start at x 211
    // and are 187 wide.
    const float side = h - band - 3 > 0 ? h - band - 3 : 0;
    float x = 3;
    if (HFrame d = FrGetChild(f, C_DOLL)) FrSetRectAnchored(d, FrPoint{x, 0}, FrSize{side, side});
    x += side;
    const float square = side - 8 > 0 ? side - 8 : 0;
    // Counts down so that button 2 stands leftmost; testing before the decrement lets the unsigned
    // index stop after 0.
    for (u32 i = 3; i-- > 0;)
        if (HFrame b = FrGetChild(f, i)) {
            FrSetRectAnchored(b, FrPoint{x, 2}, FrSize{square, square});
            x += square;
        }
    x += 4;
    const float width = w - 2 - x > 0 ? w - 2 - x : 0, half = side > 4 ? (side - 4) / 2 : 0;
    // Health lies at the bottom and energy directly on top of it, each with half of the height.
    if (HFrame e = FrGetChild(f, C_HEALTH)) FrSetRectAnchored(e, FrPoint{x, 2}, FrSize{width, half});
    if (HFrame e = FrGetChild(f, C_ENERGY)) FrSetRectAnchored(e, FrPoint{x, 2 + half}, FrSize{width, half});
    float y = 0;
    const struct {
        // Upkeep has to come first, since the effects are placed from the y it leaves behind.
        u32 child;
        float size;
    } monitors[] = {{C_UPKEEP, bar.h < 26 ? bar.h : 26}, {C_EFFECTS, bar.h}};
    for (const auto& m : monitors)
        if (HFrame e = FrGetChild(f, m.child)) {
            u32 bits;
            // The size travels as the float's bits inside the pointer argument; a plain conversion
            // to an integer would cut off its fraction.
            memcpy(&bits, &m.size, 4);
            FrSendMsg(e, 71, (void*)(uintptr_t)bits, nullptr);
            FrSize s{0, 0};
            FrGetLayoutSize(&s, e, FrSize{w, 0});
            // Negative y lies below the window. An upkeep monitor 20 high goes to -29, and effects
            // 30 high then go 3 below it, to -62.
            y = (m.child == C_UPKEEP ? -9 : y - 3) - s.h;
            FrSetRectAnchored(e, FrPoint{0, y}, s);
        }
}

}  // namespace

// Connects the window to its surroundings: creation, layout, the agent to show, and the notices
// that concern its title.
u32 GmAgentCommanderProc(const FrMsgRecord* record, void* in, void* out) {
    Window* o = Of<Window>(record);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE:
        o = Make<Window>(record, Window{frame, 0}, ED_LINE(372));
        Create(o);
        // Registered after the children are built; the parent is told with code 7 once everything
        // is in place.
        for (u32 code : {(u32)N_NAME_A, (u32)N_NAME_B, (u32)N_NAME_C, (u32)N_SHOWS, (u32)N_RETITLE})
            FrRegisterNotice(frame, code);
        FrNotifyParent(frame, 7, nullptr, nullptr);
        break;
    case FR_MSG_CLOSE_QUERY:
        // Closing is only announced here, by a notice with the agent and by code 6 to the parent.
        // Nothing is freed until FR_MSG_DESTROY.
        FrPostNotice(N_CLOSING, (void*)(uintptr_t)(o ? o->agent : 0), nullptr);
        FrNotifyParent(frame, 6, nullptr, nullptr);
        return 0;
    case FR_MSG_DESTROY: Free<Window>(record); break;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case 70:
        if (o) SetAgent(o, (u32)(uintptr_t)in);
        return 1;
    case N_NAME_A:
    case N_NAME_B:
    case N_NAME_C:
        // The name notices point at the agent number, whereas N_SHOWS and N_RETITLE below carry it
        // in the pointer value.
        if (o && in && FirstWord(in) == o->agent) Retitle(o);
        return 0;
    case N_SHOWS:
        // A question to all commander windows: only the one showing this agent writes 1, the
        // others leave the answer untouched. The test on o->agent keeps an empty window from
        // answering for agent 0.
        if (o && o->agent && (u32)(uintptr_t)in == o->agent) {
            if (!out) EdAssertFail("out", kSrc, ED_LINE(396));
            else *(u32*)out = 1;
        }
        return 0;
    case N_RETITLE:
        if (o && o->agent && (u32)(uintptr_t)in == o->agent) Retitle(o);
        return 0;
    case GM_HUD_QUERY_STATE:
        // Hands out a pointer to the coded title, which is null while no agent is set.
        if (o && out) *(const CodedString**)out = TitleOf(o);
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
