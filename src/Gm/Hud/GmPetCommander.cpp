// The pet commander: the floating window through which the player commands a pet (the
// player's own or a hero's): its number and name in the title, the doll, effects, health and
// three behaviour buttons; button 0 locks the pet onto the player's enemy target or releases
// the lock.
#include <string.h>

#include <new>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/GmItem.h"
#include "Text/Text.h"

namespace {

// Builds a window and its children for one pet and keeps them in step with it through notices. The
// window object holds the pet, its behaviour and its locked target; a button holds just its index
// and asks the window for the rest through FrNotifyParent, which arrives in ChildAsks. A press
// sends the pet's orders through ChCli, and N_BEHAVIOUR and N_TARGET notices later update the
// window and clear the buttons. An unknown pet leaves the window's pet at 0, and that zero makes
// it destroy itself at its first timer.
const char kSrc[] = "GmPetCommander";

// Child ids 0 to 2 belong to the buttons, so the named children start above them. The CODE_ values
// go from a button to the window by FrNotifyParent; the N_ values are notices posted or registered
// for.
enum : u32 {
    C_DOLL = 4,
    C_EFFECTS = 5,
    C_HEALTH = 6,
    C_UPKEEP = 7,
    CODE_PET = 6,
    CODE_BEHAVIOUR = 7,
    CODE_TARGET = 8,
    CODE_SET_TARGET = 9,
    N_RENAMED = 0x100000AA,
    N_REMOVED = 0x1000004A,
    N_BEHAVIOUR = 0x1000004B,
    N_TARGET = 0x1000004C,
    N_SHOWS = 0x100001AB,
    N_NUMBER = 0x100001A3,
    N_CLOSING = 0x100001AA,
    N_SHOWN = 0x100001AD,
    N_SELECTION = 0x10000020,
    KIND_CHARACTER = 219,
    TEXT_TITLE = 63271,
    TEXT_NO_NAME = 704,
    TIMER_CLOSE = 9,
};

struct Window {
    HFrame frame;
    // Stays 0 until Create has accepted the pet.
    u32 pet;
    // The behaviour to go back to when a lock ends; N_BEHAVIOUR does not overwrite it while a
    // target is stored.
    i32 behaviour;
    // Agent id of the locked target, 0 without a lock.
    u32 target;
};
struct Button {
    HFrame frame;
    u32 index;
};

template <class T>
T* Of(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

// No destructor runs, so T must stay trivially destructible. The slot is zeroed so that Of gives
// null to a message that comes later.
template <class T>
void Free(const FrMsgRecord* r) {
    if (T* o = Of<T>(r)) {
        MemFree(o);
        *r->param = 0;
    }
}

// Makes a name fit for a coded text slot: null or empty becomes the no-name text, coded text
// passes unchanged, and plain text is wrapped by format 8.
const wchar* Named(const wchar* name) {
    if (!name || !name[0]) return TextFromId(TEXT_NO_NAME);
    return TextIsValidCoded(name) ? name : TextFormat(8, TEXT_PARAM_STR1, name, 0u);
}

const wchar* AgentName(u32 agent) {
    if (AvIsAgentValid(agent) && AvGetKind(agent) == KIND_CHARACTER) return Named(ChCliAgentGetName(agent));
    return TextFromId(TEXT_NO_NAME);
}

// Zero and stale ids are turned away before the agent's allegiance and kind are read.
bool Attackable(u32 agent) {
    if (!agent || !AvIsAgentValid(agent)) return false;
    const u32 allegiance = AvGetAllegiance(agent);
    return AvGetKind(agent) == KIND_CHARACTER && (allegiance == 2 || allegiance == 3);
}

// The answer starts as 0xFFFFFFFF, which ChildAsks leaves alone for a code it does not know, so
// silence can be told from an answer of 0. The caller gets 0 for silence either way; required only
// adds the assert.
u32 Ask(HFrame button, u32 code, uintptr_t in, bool required) {
    const u32 unanswered = 0xFFFFFFFF;
    u32 answer = unanswered;
    FrNotifyParent(button, code, (void*)in, &answer);
    if (answer == unanswered) {
        if (required) EdAssertFail("answered", kSrc, ED_LINE(93));
        return 0;
    }
    return answer;
}

// ---- the behaviour buttons ----

void ButtonTip(Button* o) {
    HFrame f = o->frame;
    if (o->index != 0) {
        const GmShellCalls& shell = GmShell();
        const wchar* text = TextFromId(o->index == 1 ? 58775 : 58776);
        // The size is in bytes and includes the terminating zero: 4 characters give 5 *
        // sizeof(wchar).
        FrSetTip(f, 0, shell.tipText, text, (u32)((StrLenW(text) + 1) * sizeof(wchar)));
        return;
    }
    const u32 pet = Ask(f, CODE_PET, 0, false);
    if (!pet) {
        FrClearTip(f);
        return;
    }
    ChCliPet info{};
    if (!ChCliPetGetInfo(pet, &info)) return;
    const wchar* name = Named(info.name);
    const u32 effective = AvSelectGetEffectiveTarget();
    const CodedString* tip;
    // The pet's own target comes before the player's selection; with neither, the tip names the
    // pet alone.
    if (info.target)
        tip = TextFormat(56286, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, AgentName(info.target), 0u);
    else if (Attackable(effective))
        tip = TextFormat(56285, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, AgentName(effective), 0u);
    else tip = TextFormat(56287, TEXT_PARAM_CODED1, name, 0u);
    const GmShellCalls& shell = GmShell();
    FrSetTip(f, 0, shell.tipText, tip, (u32)((StrLenW(tip) + 1) * sizeof(wchar)));
}

void ButtonUpdate(Button* o) {
    const u32 pet = Ask(o->frame, CODE_PET, 0, false);
    ChCliPet info{};
    const bool known = pet && ChCliPetGetInfo(pet, &info);
    // A target the pet already has keeps the button enabled with nothing attackable selected, so
    // that the lock can still be released.
    FrEnable(o->frame, known && (info.target || Attackable(AvSelectGetEffectiveTarget())) ? 1 : 0);
    ButtonTip(o);
    FrClearModels(o->frame);
}

// Button 0 toggles. With behaviour 1, no stored target and agent 40 selected, it sends target 40
// and behaviour 0. With 40 stored and still selected, it sends target 0 and the remembered
// behaviour 1. Buttons 1 and 2 send their index with target 0, which also ends a lock.
void Press(Button* o) {
    const u32 pet = Ask(o->frame, CODE_PET, 0, false);
    if (!pet) return;
    u32 behaviour = o->index, target = 0;
    if (o->index == 0) {
        const u32 effective = AvSelectGetEffectiveTarget();
        const u32 stored = Ask(o->frame, CODE_TARGET, 0, false);
        if (effective && effective != stored) target = effective;
        else behaviour = Ask(o->frame, CODE_BEHAVIOUR, 0, true);
    }
    u32 none = 0;
    FrNotifyParent(o->frame, CODE_SET_TARGET, (void*)(uintptr_t)target, &none);
    ChCliSend18(pet, target);
    ChCliSend17(pet, behaviour > 2 ? 0 : behaviour);
}

u32 ButtonProc(const FrMsgRecord* record, void* in, void* out) {
    Button* o = Of<Button>(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The creation parameter arrives by address. Without one the index becomes 3, which fails
        // the assert and is then stored as 0.
        const u32 index = in ? (u32) * (const uintptr_t*)in : 3;
        if (index > 2) EdAssertFail("index <= 2", kSrc, ED_LINE(156));
        o = new (MemAlloc(sizeof(Button), 0, kSrc, ED_LINE(157))) Button{record->frame, index > 2 ? 0 : index};
        *record->param = (uintptr_t)o;
        // Button 0 is the one whose enabling and tip depend on the selection, so it alone listens
        // for changes.
        if (o->index == 0) FrRegisterNotice(record->frame, N_SELECTION);
        break;
    }
    case FR_MSG_DESTROY: Free<Button>(record); break;
    case FR_MSG_MOUSE_DOWN:
        if (o && in && ((const FrMouseMsg*)in)->button == 0) Press(o);
        break;
    case FR_MSG_MOUSE_OVER: FrClearModels(record->frame); break;
    case 70:
        if (o) Press(o);
        return 1;
    case N_SELECTION:
        if (o) ButtonUpdate(o);
        return 0;
    // The index doubled plus the selected bit: with behaviour 1 and no target, button 1 gives 3
    // and button 2 gives 4. Asking with in = 1 turns a stored target into behaviour 0, so button 0
    // then gives 1.
    case GM_HUD_QUERY_STATE:
        // The icon cell: selected while the pet's behaviour (0 during an attack) is the button's.
        if (o && out) *(u32*)out = o->index * 2 + (Ask(record->frame, CODE_BEHAVIOUR, 1, true) == o->index ? 1 : 0);
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the window ----

void Retitle(Window* o) {
    ChCliPet info{};
    const wchar* name = ChCliPetGetInfo(o->pet, &info) ? Named(info.name) : TextFromId(TEXT_NO_NAME);
    u32 number = 0;
    // Whoever keeps the numbers answers through the out pointer; without an answer the title shows
    // 0.
    FrPostNotice(N_NUMBER, (void*)(uintptr_t)o->pet, &number);
    FrSetTitle(o->frame, TextFormat(TEXT_TITLE, TEXT_PARAM_NUM1, number, TEXT_PARAM_CODED1, name, 0u));
}

void ClearButtons(Window* o) {
    for (u32 i = 0; i < 3; i++)
        if (HFrame b = FrGetChild(o->frame, i)) FrClearModels(b);
}

// Returns false when the pet is not known.
bool Create(Window* o, u32 pet) {
    HFrame f = o->frame;
    ChCliPet info{};
    if (!pet || !ChCliPetGetInfo(pet, &info)) {
        LogPrintf(2, "%s: agent %u is not a known pet", kSrc, pet);
        return false;
    }
    for (u32 i = 0; i < 3; i++) FrCreate(f, 0x100, i, ButtonProc, i, nullptr);
    if (HFrame doll = FrCreate(f, 0x2000, C_DOLL, GmDollProc, 0, nullptr)) {
        const u32 view[3] = {0, 0, 14};
        FrSendMsg(doll, 88, (void*)view, nullptr);
    }
    FrCreate(f, 0x4100, C_EFFECTS, GmEffectProc, 0, nullptr);
    FrCreate(f, 0xA0100, C_HEALTH, GmAgentStatusProc, 0, nullptr);
    FrCreate(f, 0x6100, C_UPKEEP, GmEffectProc, 0, nullptr);
    // Set only after the pet was found, since a nonzero pet marks the window as usable.
    o->pet = pet;
    // These children were created with parameter 0, so this message is what tells them their pet.
    for (u32 child : {(u32)C_EFFECTS, (u32)C_HEALTH, (u32)C_UPKEEP})
        if (HFrame c = FrGetChild(f, child)) FrSendMsg(c, 70, (void*)(uintptr_t)pet, nullptr);
    if (HFrame doll = FrGetChild(f, C_DOLL)) {
        FrSendMsg(doll, 84, (void*)(uintptr_t)pet, nullptr);
        const u32 preset[2] = {3, 1};
        FrSendMsg(doll, 90, (void*)preset, nullptr);
    }
    Retitle(o);
    ClearButtons(o);
    o->behaviour = (i32)info.aiMode;
    // Registered on success only: a window waiting to close hears none of these.
    for (u32 code : {(u32)N_RENAMED, (u32)N_REMOVED, (u32)N_BEHAVIOUR, (u32)N_TARGET, (u32)N_SHOWS})
        FrRegisterNotice(f, code);
    FrPostNotice(N_SHOWN, (void*)(uintptr_t)pet, nullptr);
    return true;
}

// Questions from children other than the three buttons are ignored, as are those with nowhere to
// put the answer.
void ChildAsks(Window* o, const FrNotifyRecord* n) {
    if (n->childId > 2 || !n->out) return;
    u32* out = (u32*)n->out;
    switch (n->code) {
    case CODE_PET: *out = o->pet; break;
    // A nonzero in asks what to show, which is 0 while a target is stored; a zero in asks for the
    // remembered behaviour, which Press needs to end a lock.
    case CODE_BEHAVIOUR: *out = n->in && o->target ? 0 : (u32)o->behaviour; break;
    case CODE_TARGET: *out = o->target; break;
    case CODE_SET_TARGET: o->target = *out; break;
    default: break;
    }
}

// For w = 200 and h = 60 the doll is a 60 square at x = 3, the buttons are 40 squares at x = 63,
// 103 and 143, and the health bar is 137 by 14 at (63, 44). Sizes are held at 0 when the window is
// too small.
void Arrange(Window* o, float w, float h) {
    HFrame f = o->frame;
    if (HFrame d = FrGetChild(f, C_DOLL)) FrSetRectAnchored(d, FrPoint{3, 0}, FrSize{h, h});
    const float side = h - 16 - 4 > 0 ? h - 20 : 0;
    float x = 3 + h;
    for (u32 i = 0; i < 3; i++)
        if (HFrame b = FrGetChild(f, i)) {
            FrSetRectAnchored(b, FrPoint{x, 2}, FrSize{side, side});
            x += side;
        }
    if (HFrame bar = FrGetChild(f, C_HEALTH))
        FrSetRectAnchored(bar, FrPoint{3 + h, side + 4},
                          FrSize{w - 3 - h > 0 ? w - 3 - h : 0, h - side - 6 > 0 ? h - side - 6 : 0});
    float y = 0;
    // Upkeep must come first, because the effects are placed from its y. With heights 26 and 52
    // they land at -35 and -90, both outside the window's own area.
    for (u32 child : {(u32)C_UPKEEP, (u32)C_EFFECTS})
        if (HFrame e = FrGetChild(f, child)) {
            const float size = 26;
            u32 bits;
            // The message argument carries the float's bit pattern; a plain cast would turn 26.0
            // into the integer 26.
            memcpy(&bits, &size, 4);
            FrSendMsg(e, 71, (void*)(uintptr_t)bits, nullptr);
            FrSize s{0, 0};
            FrGetLayoutSize(&s, e, FrSize{w, 0});
            y = (child == C_UPKEEP ? -9 : y - 3) - s.h;
            FrSetRectAnchored(e, FrPoint{0, y}, s);
        }
}

}  // namespace

u32 GmPetCommanderProc(const FrMsgRecord* record, void* in, void* out) {
    Window* o = Of<Window>(record);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(262));
        // The object is in its slot before Create runs, so a notification from a new child already
        // finds it.
        o = new (MemAlloc(sizeof(Window), 0, kSrc, ED_LINE(263))) Window{frame, 0, -1, 0};
        *record->param = (uintptr_t)o;
        const u32 pet = in ? (u32) * (const uintptr_t*)in : 0;
        Create(o, pet);
        break;
    }
    // Create's result is not used here; a pet of 0 tells of the failure. The timer keeps the frame
    // from being destroyed inside its own creation.
    case FR_MSG_CREATED:
        // A window for an agent that is no known pet goes at its first timer.
        if (o && !o->pet) FrSetTimer(frame, TIMER_CLOSE, 0);
        break;
    case FR_MSG_TIMER:
        if (o && !o->pet && in && ((const FrTimerMsg*)in)->id == TIMER_CLOSE) {
            FrDestroy(frame);
            return 0;
        }
        break;
    // Closing is only announced, with the pet's id; the window does not destroy itself here.
    case FR_MSG_CLOSE_QUERY: FrPostNotice(N_CLOSING, (void*)(uintptr_t)(o ? o->pet : 0), nullptr); return 0;
    case FR_MSG_DESTROY: Free<Window>(record); break;
    case FR_MSG_NOTIFY:
        if (o && in) ChildAsks(o, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case 70:
        if (o && out) *(u32*)out = o->pet;
        return 1;
    case N_REMOVED:
        if (o && o->pet && (u32)(uintptr_t)in == o->pet) FrDestroy(frame);
        return 0;
    case N_BEHAVIOUR:
        if (o && in && ((const u32*)in)[0] == o->pet) {
            // During a lock the old behaviour is kept, so that releasing the lock can restore it.
            if (!o->target) o->behaviour = (i32)((const u32*)in)[1];
            ClearButtons(o);
        }
        return 0;
    case N_TARGET:
        if (o && in && ((const u32*)in)[0] == o->pet) {
            o->target = ((const u32*)in)[1];
            ClearButtons(o);
        }
        return 0;
    case N_RENAMED:
        if (o && (u32)(uintptr_t)in == o->pet) Retitle(o);
        return 0;
    case N_SHOWS:
        // Nothing is written for another pet, so several windows can answer the same notice
        // without undoing each other's 1.
        if (o && o->pet && (u32)(uintptr_t)in == o->pet && out) *(u32*)out = 1;
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
