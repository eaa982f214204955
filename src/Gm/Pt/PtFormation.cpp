// The formation panel of the party window in an outpost: the own party's roster with the
// invitation by name or by the selected target, the requests of other parties to join, the
// party's buttons, the difficulty selector, and the button that takes the party out of the
// outpost (into the mission, or into the queue of a queue outpost).
#include <new>

#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "PtFormation";

// The C_ values are child ids: they go into FrCreate, find the child again in Child(), and come
// back as childId in FR_MSG_NOTIFY, so each has to stay distinct. The FLAG_ values are bits of
// Formation::flags, and the NOTICE_ values are codes handed to FrRegisterNotice.
enum : u32 {
    C_ENTER = 0,
    C_CONTEXT = 1,
    C_LEAVE = 2,
    C_DIVIDER = 6,
    C_MODE = 7,
    C_INVITE = 8,
    C_SEARCH = 4,
    C_JOIN = 9,
    C_BOX_MESSAGE = 10,
    C_BOX_ENTER = 11,
    FLAG_BLOCKED = 1,
    FLAG_WAITING = 2,
    NOTICE_HARD_MODE_CHOICE = 0x10000035,
    NOTICE_TARGET = 0x10000020,
    NOTICE_GUIDE = 0x100001A2,
    NOTICE_TOURNAMENT = 0x100001A1,
    START_MENU_SEARCH = 14,
    MAP_LAST = 876,
    INVITE_GAP_MS = 1000,
    // Sizes the name buffers and is also the limit given to CtlEditGetText, so the two stay in
    // step.
    NAME_CHARS = 20,
};

// State of one panel, allocated on FR_MSG_CREATE, kept in the frame's param and freed on
// FR_MSG_DESTROY.
struct Formation {
    HFrame frame;
    // Tournament whose battle is to be entered at the next lobby notice; 0 means none is waiting.
    u32 pending;
    // Either bit disables the enter button. FLAG_WAITING is set when a request goes out and
    // cleared by the error, busy, registration list and join result notices. FLAG_BLOCKED is set
    // around the registration list and by message 73, and cleared only by message 73 with a null
    // argument.
    u32 flags;
};

HFrame Child(const Formation* o, u32 id) { return FrGetChild(o->frame, id); }

// The order of the tests decides: bit 0x100000 wins over everything, then the queue test splits
// the rest. A map of type 9 that is no queue outpost gives 36701 even with bit 0x40000 set, while
// a queue outpost of type 15 gives 61768.
u32 EnterLabel() {
    const u32 flags = MsCliGetMapFlags(), type = MsCliGetMapType();
    if (flags & 0x100000) return 1214;
    if (!PtIsQueueOutpost()) return type == 9 ? 36701 : (flags & 0x40000) ? 31436 : 31437;
    return type == 15 ? 61768 : 61767;
}

// Brings the enter button in line with leadership, the busy state and the flags. Code that changes
// o->flags calls this afterwards, because nothing else here carries the flags over to the button.
void RefreshEnter(Formation* o) {
    HFrame b = Child(o, C_ENTER);
    if (!b) return;
    const u32 shown = PyCliIsLeader() && !PyCliIsBusy() ? 1 : 0;
    // Layout is redone only when visibility really flips, so repeated notices cost no relayout.
    if (FrIsShown(b) != shown) {
        FrShow(b, shown);
        FrUpdateLayout(o->frame);
        FrInvalidateLayout(o->frame);
    }
    FrEnable(b, (o->flags & (FLAG_BLOCKED | FLAG_WAITING)) == 0);
    if (shown) CtlBtnSetText(b, TextFromId(EnterLabel()));
}

// The selector exists only while ChCliGetOwnValue1() is nonzero: it is created or destroyed here
// on demand, and an existing one is kept and told to refresh with message 70.
void RefreshMode(Formation* o) {
    HFrame panel = Child(o, C_MODE);
    if (!ChCliGetOwnValue1()) {
        if (panel) {
            FrDestroy(panel);
            FrInvalidateLayout(o->frame);
        }
        return;
    }
    if (!panel) {
        panel = FrCreate(o->frame, 768, C_MODE, PtModePanel, 0, nullptr);
        FrInvalidateLayout(o->frame);
    }
    if (!panel) return;
    // Members who do not lead, and a leader whose party is busy, still see the selector but cannot
    // operate it.
    FrEnable(panel, PyCliIsLeader() && !PyCliIsBusy());
    FrSendMsg(panel, 70, nullptr, nullptr);
}

// Opens a message box as a child of the panel. A box still open under the same id is destroyed
// first, so each id has at most one. The answer arrives later in PtFormation as a notification
// from that id, where code 11 leads on to Enter().
void Box(Formation* o, u32 id, const wchar* text) {
    if (HFrame old = Child(o, id)) FrDestroy(old);
    HFrame box = FrCreate(o->frame, 0x94000, id, PtProc(&GmShellCalls::messageBox), (uintptr_t)text, u"DlgMsg");
    if (!box) return;
    FrPushProc(box, PtProc(&GmShellCalls::dialog), 0);
    FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
    FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
}

// Enters the battle of a tournament: the battle entry that belongs to it.
void EnterTournament(u32 tournament) {
    u32 cursor = 0;
    // Unnumbered
    while (const PyCliBattleEntry* e = PyCliNextBattleEntry(&cursor))
        if (e->key == tournament && (e->type == 6 || e->type == 7)) {
            PyCliJoinBattle(e->index, u"");
            return;
        }
    LogPrintf(2, "PtFormation: no battle of tournament %u", tournament);
}

// Works as a toggle along one of three routes: a queue outpost opens or closes the lobby, a map
// with bit 0x100000 withdraws or asks for the registration list, and other maps register or
// withdraw. Only that last route uses value, which is 0 from the message box and 1 from
// EnterAsked() and its box.
void Enter(Formation* o, u32 value) {
    const u32 mapFlags = MsCliGetMapFlags();
    if (PtIsQueueOutpost()) {
        o->flags |= FLAG_WAITING;
        if (PyCliGetFlags() & PYCLI_FLAG_LOBBY_OPEN) PyCliCloseLobby();
        else PyCliOpenLobby();
    } else if (mapFlags & 0x100000) {
        if (PyCliIsRegistered()) {
            o->flags |= FLAG_WAITING;
            PyCliWithdrawRegistration();
        } else {
            // Blocked rather than waiting: the button has to stay disabled after the list has
            // arrived, until message 73 comes with null.
            o->flags |= FLAG_BLOCKED;
            PyCliRequestRegistrationList();
        }
    } else {
        o->flags |= FLAG_WAITING;
        if (PyCliIsRegistered()) PyCliWithdrawRegistration();
        else PyCliRegister((u8)value);
    }
    if (FrIsValid(o->frame)) RefreshEnter(o);
}

// Puts a question before Enter() when bit 0x100 is set, bit 0x80000 is clear and the party is
// below the minimum. With a minimum of 4, a party of 3 gets the box and a party of 4 enters at
// once.
void EnterAsked(Formation* o) {
    const u32 size = PtGetPartySize(0), flags = MsCliGetMapFlags();
    if (!(flags & 0x100) || (flags & 0x80000) || size >= PtGetMinPartySize()) {
        Enter(o, 1);
        return;
    }
    const ConstMissionRec* map = PtMapRecord();
    const CodedString* name = TextFromId(map ? map->nameId : 100298);
    // The arguments after the text id are pairs of a key and its value, closed by 0: 10 is the map
    // name, 1 the maximum size, 2 the present size.
    Box(o, C_BOX_ENTER, TextFormat(1223, 10u, name, 1u, PtGetMaxPartySize(), 2u, size, 0u));
}

// Shows or hides the join requests together with their divider. The early return means that the
// parent hears code 7 only on a real change.
void ShowJoin(Formation* o, u32 show) {
    HFrame join = Child(o, C_JOIN), divider = Child(o, C_DIVIDER);
    if (!join || FrIsShown(join) == show) return;
    FrShow(join, show);
    if (divider) FrShow(divider, show);
    FrUpdateLayout(o->frame);
    // The parent gets the combined height in both directions, hiding as well as showing: a list of
    // 60 over a divider of 4 reports 64. It points to a local, so it can be read only during the
    // call.
    float h = PtMeasure(join, 0, 0).h + PtMeasure(divider, 0, 0).h;
    FrNotifyParent(o->frame, 7, &h, nullptr);
}

// Which children exist is settled by the map here, except for the mode selector and the boxes,
// which come and go later. That is why the other functions treat a missing child as normal.
void Create(Formation* o) {
    HFrame f = o->frame;
    if (PtMapHasEnterButton())
        if (HFrame b = FrCreate(f, 0x20300, C_ENTER, PtProc(&GmShellCalls::button), 0, nullptr))
            FrSetProcFlags(b, PtProc(&GmShellCalls::button), 3, 0);
    if (GmStartMenuIsItemEnabled(START_MENU_SEARCH))
        FrCreate(f, 768, C_SEARCH, PtActionButton, PT_ACTION_SEARCH, nullptr);
    if (PtMapAllowsFormation()) {
        if (HFrame invite = FrCreate(f, 768, C_INVITE, PtInvitePanel, 0, nullptr))
            FrPushProc(invite, PtProc(&GmShellCalls::border), 0);
        FrCreate(f, 768, C_CONTEXT, PtActionButton, PT_ACTION_CONTEXT, nullptr);
        FrCreate(f, 768, C_LEAVE, PtActionButton, PT_ACTION_LEAVE, nullptr);
        if (HFrame join = FrCreate(f, 768, C_JOIN, PtJoin, 0, nullptr)) {
            FrPushProc(join, PtProc(&GmShellCalls::border), 0);
            // Stays hidden until the list itself notifies with code 6 and a non-null argument,
            // which leads to ShowJoin().
            FrShow(join, 0);
        }
        if (HFrame d = FrCreate(f, 0x2300, C_DIVIDER, PtProc(&GmShellCalls::separator), 0, nullptr)) FrShow(d, 0);
        RefreshMode(o);
        for (u32 code : {(u32)NOTICE_HARD_MODE_CHOICE, (u32)PYCLI_NOTICE_HARD_MODE, (u32)PYCLI_NOTICE_LEADER})
            FrRegisterNotice(f, code);
        PtRegisterPartyNotices(f);
    }
    // These notices matter to the enter button, so they are registered only if it was created.
    // Four of them clear FLAG_WAITING; without them the button would stay disabled after a
    // request.
    if (Child(o, C_ENTER)) {
        for (u32 code : {(u32)PYCLI_NOTICE_LOBBY, (u32)PYCLI_NOTICE_ERROR, (u32)PYCLI_NOTICE_BUSY,
                         (u32)PYCLI_NOTICE_REGISTRATION_LIST, (u32)PYCLI_NOTICE_JOIN_RESULT, (u32)NOTICE_TOURNAMENT})
            FrRegisterNotice(f, code);
    }
    // Gives the button its first label and visibility, since Create() sets neither.
    RefreshEnter(o);
    if (HFrame search = Child(o, C_SEARCH)) FrShow(search, PyCliIsBusy() ? 0 : 1);
}

void OnNotice(Formation* o, u32 code, void* in) {
    switch (code) {
    case NOTICE_HARD_MODE_CHOICE:
    case PYCLI_NOTICE_HARD_MODE: RefreshMode(o); break;
    case PYCLI_NOTICE_LOBBY: {
        const u32 pending = o->pending;
        // Cleared before use, so one tournament notice leads to one attempt and a later lobby
        // notice does not repeat it.
        o->pending = 0;
        if (pending) {
            EnterTournament(pending);
        } else if (PtWord(in, 0) == 1) {
            u32 one = 1;
            // The number travels in the pointer itself, not as the address of one.
            FrPostNotice(NOTICE_GUIDE, (void*)(uintptr_t)one, nullptr);
        }
        break;
    }
    case PYCLI_NOTICE_ERROR:
        o->flags &= ~(u32)FLAG_WAITING;
        RefreshEnter(o);
        break;
    case PYCLI_NOTICE_LEADER:
        RefreshEnter(o);
        RefreshMode(o);
        break;
    case PYCLI_NOTICE_BUSY:
        o->flags &= ~(u32)FLAG_WAITING;
        RefreshEnter(o);
        if (HFrame search = Child(o, C_SEARCH)) FrShow(search, PyCliIsBusy() ? 0 : 1);
        FrInvalidateLayout(o->frame);
        break;
    case PYCLI_NOTICE_REGISTRATION_LIST:
        // The list has arrived, so waiting ends but the block stays on while the parent, which
        // receives the list as code 6, deals with it.
        o->flags |= FLAG_BLOCKED;
        o->flags &= ~(u32)FLAG_WAITING;
        RefreshEnter(o);
        FrNotifyParent(o->frame, 6, in, nullptr);
        break;
    case PYCLI_NOTICE_JOIN_RESULT: {
        o->flags &= ~(u32)FLAG_WAITING;
        RefreshEnter(o);
        const PyCliJoinNotice* n = (const PyCliJoinNotice*)in;
        // Only the leader sees the message; kind 8 and an empty text open no box. Confirming the
        // box calls Enter() with 0.
        if (n && PyCliIsLeader() && n->kind != 8 && n->text && n->text[0]) Box(o, C_BOX_MESSAGE, n->text);
        break;
    }
    case NOTICE_TOURNAMENT:
        // With the lobby open the battle can be looked up at once. Otherwise the tournament is
        // kept in pending, the enter button gets message 70, and the lobby notice completes the
        // entry.
        if (PyCliGetFlags() & PYCLI_FLAG_LOBBY_OPEN) {
            EnterTournament(PtWord(in, 0));
            FrPostNotice(NOTICE_GUIDE, nullptr, nullptr);
        } else {
            o->pending = PtWord(in, 0);
            if (HFrame b = Child(o, C_ENTER)) FrSendMsg(b, 70, nullptr, nullptr);
        }
        break;
    default: break;
    }
}

// The stack, from the top: the party's buttons, then the invitation and roster; the
// difficulty selector and the join requests at the bottom.
void Arrange(Formation* o, float w, float h) {
    // Half a text line serves as the gap between the blocks.
    const float g = FrGetTextLineHeight(o->frame) * 0.5f;
    // Heights count upward from 0 at the lower edge. bottom rises and top falls as children are
    // placed, and the invite panel takes what is left between them. With a gap of 8, a selector 30
    // high fills 8 to 38, and a join list 50 high then fills 46 to 96.
    float bottom = 0, top = h;
    if (HFrame mode = Child(o, C_MODE)) {
        const FrSize s = PtMeasure(mode, w, 0);
        bottom += g;
        PtPlace(mode, 0, bottom, s.w, bottom + s.h);
        bottom += s.h;
    }
    HFrame join = Child(o, C_JOIN);
    if (join && FrIsShown(join)) {
        bottom += g;
        const float jh = PtMeasure(join, w, 0).h;
        PtPlace(join, 0, bottom, w, bottom + jh);
        bottom += jh + g;
        HFrame d = Child(o, C_DIVIDER);
        const float dh = PtMeasure(d, w, 0).h;
        PtPlace(d, 0, bottom, w, bottom + dh);
        bottom += dh;
    }
    // Placed downward from the upper edge, so the order of this list is the order on screen, with
    // search uppermost. Hidden buttons are skipped and take no room.
    for (u32 id : {(u32)C_SEARCH, (u32)C_ENTER, (u32)C_LEAVE, (u32)C_CONTEXT}) {
        HFrame b = Child(o, id);
        if (!b || !FrIsShown(b)) continue;
        const float bh = PtMeasure(b, w, 0).h;
        PtPlace(b, 0, top - bh, w, top);
        top -= bh;
    }
    PtPlace(Child(o, C_INVITE), 0, bottom, w, top);
}

// Adds up the heights of the shown children, with one gap each for the enter button, the selector
// and the join list. The width is the largest of 120, the widest child and w: children up to 90
// wide give 120 for w = 100 and 200 for w = 200.
FrSize Measure(Formation* o, float w) {
    const float g = FrGetTextLineHeight(o->frame) * 0.5f;
    float h = 0, wide = 120;
    for (u32 id : {(u32)C_ENTER, (u32)C_INVITE, (u32)C_SEARCH, (u32)C_CONTEXT, (u32)C_LEAVE, (u32)C_MODE,
                   (u32)C_DIVIDER, (u32)C_JOIN}) {
        HFrame c = Child(o, id);
        if (!c || !FrIsShown(c)) continue;
        const FrSize s = PtMeasure(c, w, 0);
        h += s.h + (id == C_ENTER || id == C_MODE || id == C_JOIN ? g : 0);
        if (s.w > wide) wide = s.w;
    }
    return FrSize{wide > w ? wide : w, h};
}

// ---- the invite panel ----

struct Invite {
    HFrame frame;
    // Time of the last send; 0 is reserved for "nothing sent yet".
    u32 lastMs;
    // Own copy of the roster's last selection, so the pointer passed to the parent refers to
    // memory of this panel and not to the sender's.
    PartySelection selection;
    u32 kind;  // 0 none, 1 henchman, 2 player
    // An agent id for kind 1, a player number for kind 2, and 0 for kind 0.
    u32 value;
};

enum : u32 { I_VIEW = 0, I_BUTTON = 1, I_EDIT = 2 };

// Map type 4 skips both size limits. Elsewhere the whole party and its players are counted
// separately, and both have to be below their maximum.
bool InviteAllowed() {
    if (!PyCliIsLeader() || PyCliIsBusy()) return false;
    return MsCliGetMapType() == 4 || (PtBelowLimit(PtGetPartySize(0), PtGetMaxPartySize()) &&
                                      PtBelowLimit(PyCliPartyGetPlayerCount(0), PtGetMaxPlayers()));
}

bool HasText(HFrame edit) {
    // Zeroed first, so a missing edit field reads as empty.
    wchar text[NAME_CHARS] = {};
    if (edit) CtlEditGetText(edit, NAME_CHARS, text);
    return text[0] != 0;
}

// Shows the button and the field only while inviting is allowed. The button is enabled by typed
// text or by an invitable target, and the field's hint names that target.
void InviteRefresh(Invite* o) {
    HFrame button = FrGetChild(o->frame, I_BUTTON), edit = FrGetChild(o->frame, I_EDIT);
    const u32 allowed = InviteAllowed() ? 1 : 0;
    bool changed = false;
    for (HFrame c : {button, edit})
        if (c && FrIsShown(c) != allowed) {
            FrShow(c, allowed);
            changed = true;
        }
    if (button) FrEnable(button, allowed && (HasText(edit) || o->kind != 0));
    if (edit && allowed) {
        const wchar* hint = nullptr;
        if (o->kind == 1) hint = ChCliAgentGetName(o->value);
        else if (o->kind == 2) hint = ChCliPlayerGetName(o->value);
        // A candidate whose name is null or empty gets text 704 instead. Without a candidate the
        // hint stays null.
        if (o->kind && (!hint || !hint[0])) hint = TextFromId(704);
        FrSendMsg(edit, 76, (void*)hint, nullptr);
    }
    if (changed) FrInvalidateLayout(o->frame);
}

// Takes the current target as the candidate. The old one is dropped first, so selecting something
// that cannot be invited leaves kind 0.
void Candidate(Invite* o) {
    const u32 agent = AvSelectGetEffectiveTarget();
    u32 player = 0;
    o->kind = 0, o->value = 0;
    if (agent && PtIsInvitable(agent, &player)) {
        // player stays 0 unless PtIsInvitable fills it in, and that alone tells a player from a
        // henchman.
        o->kind = player ? 2 : 1;
        o->value = player ? player : agent;
    }
    InviteRefresh(o);
}

// A typed name takes precedence over the selected target; with neither, nothing is sent.
void Send(Invite* o) {
    const u32 now = TimeGetMs();
    // The unsigned difference survives the wrap of the millisecond counter: from 4294967000 to 200
    // it gives 496, still inside the gap of 1000.
    if (o->lastMs && now - o->lastMs < INVITE_GAP_MS) return;
    // A clock reading of 0 is stored as 1, because 0 would switch the gap off. The time is taken
    // before the name is read, so a press that sends nothing starts the gap too.
    o->lastMs = now ? now : 1;
    wchar name[NAME_CHARS] = {};
    if (HFrame edit = FrGetChild(o->frame, I_EDIT)) CtlEditGetText(edit, NAME_CHARS, name);
    if (name[0]) PyCliInviteByName(name);
    else if (o->kind == 1) PyCliAddHenchman(o->value);
    else if (o->kind == 2) PyCliInvitePlayer(o->value);
}

void InviteCreate(Invite* o) {
    HFrame f = o->frame;
    if (HFrame view = FrCreate(f, 0x20300, I_VIEW, PtProc(&GmShellCalls::view), 0, nullptr)) {
        const CtlViewChildDesc content{768, PtRoster, 0};
        CtlViewSetContent(view, &content);
    }
    FrCreate(f, 0x20100, I_BUTTON, PtIconButton, 2, nullptr);
    FrCreate(f, 0x92E100, I_EDIT, PtProc(&GmShellCalls::edit), 0, nullptr);
    for (u32 code : {(u32)NOTICE_TARGET, (u32)PYCLI_NOTICE_HENCHMAN_ADDED, (u32)PYCLI_NOTICE_HENCHMAN_REMOVED,
                     (u32)PYCLI_NOTICE_HERO_ADDED, (u32)PYCLI_NOTICE_HERO_REMOVED, (u32)PYCLI_NOTICE_LEADER,
                     (u32)PYCLI_NOTICE_PLAYER_ADDED, (u32)PYCLI_NOTICE_PLAYER_REMOVED, (u32)PYCLI_NOTICE_BUSY})
        FrRegisterNotice(f, code);
    // Picks up a target that was selected before the panel existed, and does the first refresh.
    Candidate(o);
}

// Whether a member notice of the own party names the current target.
bool AboutTarget(u32 code, const void* in) {
    // The first word names the party, and 0 is the own one; notices about other parties are turned
    // away here.
    if (!in || PtWord(in, 0) != 0) return false;
    const u32 target = AvSelectGetEffectiveTarget();
    if (!target) return false;
    switch (code) {
    // The notices for an addition carry a pointer to the new entry, those for a removal carry just
    // the number or agent id in word 1.
    case PYCLI_NOTICE_PLAYER_ADDED: {
        const PyCliPlayerEntry* e = (const PyCliPlayerEntry*)((const PyCliEntryNotice*)in)->entry;
        return e && AvGetPlayerNumber(target) == e->player;
    }
    case PYCLI_NOTICE_PLAYER_REMOVED: return AvGetPlayerNumber(target) == PtWord(in, 1);
    case PYCLI_NOTICE_HENCHMAN_ADDED: {
        const PyCliHenchmanEntry* e = (const PyCliHenchmanEntry*)((const PyCliEntryNotice*)in)->entry;
        return e && e->agentId == target;
    }
    case PYCLI_NOTICE_HENCHMAN_REMOVED: return PtWord(in, 1) == target;
    default: return false;
    }
}

}  // namespace

// Window procedure of the roster with its invite row. Messages that leave the switch by break go
// on to FrDefProc, so creation and destruction get the default handling as well; those handled
// fully return 0.
u32 PtInvitePanel(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Invite* o = (Invite*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        o = new (MemAlloc(sizeof(Invite), 0, kSrc, ED_LINE(380))) Invite{r->frame, 0, {}, 0, 0};
        *r->param = (uintptr_t)o;
        InviteCreate(o);
        break;
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case NOTICE_TARGET:
        if (o) Candidate(o);
        return 0;
    case PYCLI_NOTICE_PLAYER_ADDED:
    case PYCLI_NOTICE_PLAYER_REMOVED:
    case PYCLI_NOTICE_HENCHMAN_ADDED:
    case PYCLI_NOTICE_HENCHMAN_REMOVED:
        if (o) {
            // If the target itself joined or left, whether it can be invited may have changed, so
            // it is examined again. For anyone else only the size limits can have moved, and a
            // refresh is enough.
            if (AboutTarget(r->message, in)) Candidate(o);
            else InviteRefresh(o);
        }
        return 0;
    case PYCLI_NOTICE_HERO_ADDED:
    case PYCLI_NOTICE_HERO_REMOVED:
    case PYCLI_NOTICE_LEADER:
    case PYCLI_NOTICE_BUSY:
        if (o) InviteRefresh(o);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) return 0;
        if (n->childId == I_BUTTON && n->code == 9) {
            Send(o);
        } else if (n->childId == I_EDIT) {
            HFrame edit = FrGetChild(r->frame, I_EDIT);
            if (n->code == 6) {
                InviteRefresh(o);
            } else if (n->code == 8) {
                if (edit) {
                    CtlEditSetText(edit, u"");
                    FrSetUserData(edit, 0);
                }
                // Runs after the text is cleared, so the button stays enabled only if there is a
                // candidate.
                InviteRefresh(o);
            } else if (n->code == 9) {
                // The field does not call Send() itself; it passes the button message 82. Send()
                // runs only on code 9 from the button.
                if (HFrame b = FrGetChild(r->frame, I_BUTTON)) FrSendMsg(b, 82, nullptr, nullptr);
                FrSetFocus(0);
            } else if (n->code == 10 || n->code == 11) {
                FrSetFocus(0);
            }
        } else if (n->childId == I_VIEW) {
            if (n->code == 7 && n->in) {
                o->selection = *(const PartySelection*)n->in;
                FrNotifyParent(r->frame, 6, &o->selection, nullptr);
            } else if (n->code == 0x7FFFFFFF) {
                u32 changed = 0;
                // The roster answers message 71 through changed, which starts at 0, so the parent
                // is not bothered when the content is missing or unchanged.
                if (HFrame c = CtlViewGetContent(FrGetChild(r->frame, I_VIEW))) FrSendMsg(c, 71, nullptr, &changed);
                if (changed) FrNotifyParent(r->frame, 7, nullptr, nullptr);
            }
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        if (!in) return 0;
        const bool arrange = r->message == FR_MSG_ARRANGE;
        // The two messages carry different data: arranging brings width and height as two floats,
        // measuring brings a CtlMeasureMsg with the width.
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        const float h = arrange ? ((const float*)in)[1] : 0;
        HFrame button = FrGetChild(r->frame, I_BUTTON), edit = FrGetChild(r->frame, I_EDIT);
        HFrame view = FrGetChild(r->frame, I_VIEW);
        // The field is measured in the width that the button leaves over. At width 200 with a
        // button of 24 by 24 and a field 20 high, the row is 24 high, the field runs from 24 to
        // 200, and the view ends 26 below the upper edge.
        const FrSize bs = PtMeasure(button, 0, 0), es = PtMeasure(edit, w - bs.w, 0);
        const float row = bs.h > es.h ? bs.h : es.h;
        if (arrange) {
            PtPlace(button, 0, h - row, bs.w, h);
            PtPlace(edit, bs.w, h - row, w, h);
            PtPlace(view, 0, 0, w, h - row - (row > 0 ? 2 : 0));
        } else {
            const FrSize vs = PtMeasure(view, w, 0);
            *((const CtlMeasureMsg*)in)->wanted = FrSize{w, vs.h + row + 2};
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Window procedure of the whole panel. Messages 70 to 73 are its own interface to its owner,
// notifications from children are routed by child id, and codes from 0x10000000 upward are
// notices.
u32 PtFormation(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Formation* o = (Formation*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        o = new (MemAlloc(sizeof(Formation), 0, kSrc, ED_LINE(470))) Formation{r->frame, 0, 0};
        *r->param = (uintptr_t)o;
        Create(o);
        break;
    case FR_MSG_DESTROY:
        // No destructor runs, so Formation has to keep to plain members that own nothing.
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case 70:
        if (out) {
            // Answers 3 on maps without formation, 4 while join requests are shown, and 2
            // otherwise.
            HFrame join = o ? Child(o, C_JOIN) : 0;
            *(u32*)out = !PtMapAllowsFormation() ? 3 : (join && FrIsShown(join)) ? 4 : 2;
        }
        return 0;
    case 71:
        if (out) *(float*)out = o ? PtMeasure(Child(o, C_INVITE), 0, 0).h : 0;
        return 0;
    case 72: {
        const u32 map = PtWord(in, 0);
        if (!o || !in) return 0;
        // 876 is still accepted; 877 is logged and dropped before any flag changes.
        if (map > MAP_LAST) {
            LogPrintf(2, "PtFormation: map %u is no map", map);
            return 0;
        }
        o->flags |= FLAG_WAITING;
        PyCliRegisterForMap(map, PtWord(in, 1), 0);
        RefreshEnter(o);
        return 0;
    }
    case 73:
        if (o) {
            // The argument serves as a yes or no; what it points to is not read.
            if (in) o->flags |= FLAG_BLOCKED;
            else o->flags &= ~(u32)FLAG_BLOCKED;
            RefreshEnter(o);
        }
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) return 0;
        switch (n->childId) {
        case C_ENTER:
            // A press passes the party size question first, whereas the answers of the boxes below
            // go straight to Enter().
            if (n->code == 6) EnterAsked(o);
            break;
        case C_CONTEXT:
        case C_LEAVE:
            if (n->code == 10) FrNotifyParent(r->frame, 8, nullptr, nullptr);
            break;
        case C_INVITE:
            if (n->code == 6 && n->in) {
                // Keeps the context button on the member selected in the roster; the pointer
                // refers to the invite panel's own copy.
                if (HFrame b = Child(o, C_CONTEXT)) FrSendMsg(b, 81, n->in, nullptr);
            } else if (n->code == 7) {
                // A changed roster is passed up as code 8, the same code that the context and
                // leave buttons cause with their code 10.
                FrNotifyParent(r->frame, 8, nullptr, nullptr);
            }
            break;
        case C_JOIN:
            if (n->code == 6) ShowJoin(o, n->in ? 1 : 0);
            break;
        case C_BOX_MESSAGE:
            if (n->code == 11) Enter(o, 0);
            break;
        case C_BOX_ENTER:
            if (n->code == 11) Enter(o, 1);
            break;
        default: break;
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = Measure(o, m->w);
        }
        return 0;
    default:
        if (o && r->message >= 0x10000000) {
            // Codes that PtIsPartyNotice accepts end here without action, and no notice of either
            // sort goes on to FrDefProc.
            if (!PtIsPartyNotice(r->message)) OnNotice(o, r->message, in);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}
