// The party's small controls: the action buttons (the action on the selected member, leaving
// the party, opening the party search), the icon button that sends an invitation, and the
// difficulty selector with its two buttons.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Pt/PtInt.h"
#include "PyCli/PyCli.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"

namespace {

// Holds the window procedures of the party's small buttons, which either report a click to their
// parent or send the request themselves. The action button owns a heap record, kept in its frame
// parameter from creation to destruction; the others keep their few bits in the frame parameter or
// the user data. Pictures belong to the window class: they are loaded with the class's first
// message, shared by its frames and closed with its last. State such as leadership, readiness or
// difficulty is asked for when it is needed, and notices merely trigger a refresh or a new
// drawing.
const char kSrc[] = "PtButtons";

enum : u32 {
    NOTICE_SEARCH_CLOSED = 0x100001A4,
    NOTICE_SEARCH_OPENED = 0x100001A6,
    NOTICE_OPEN_SEARCH = 0x100001A7,
    NOTICE_HERO_IN = 0x10000038,
    NOTICE_HERO_OUT = 0x1000003B,
    // These two codes are what the parent receives: a click, and a change of visibility carrying
    // the new state.
    CODE_CLICK = 9,
    CODE_VISIBILITY = 10,
    // Passed to ChCliHeroSend24 in the place of a hero, for sending them all away.
    HERO_KICK_ALL = 38,
};

// The size is in bytes and includes the terminator. Without a tip procedure in the shell the frame
// gets no tip.
void SetTip(HFrame frame, u32 text) {
    const GmShellCalls& shell = GmShell();
    if (!shell.tipText) return;
    const wchar* coded = TextFromId(text);
    FrSetTip(frame, 0, shell.tipText, coded, (StrLenW(coded) + 1) * sizeof(wchar));
}

// The state of one action button. The selection is a copy handed in by message 81, pressed marks a
// mouse press that began on the button, and tip is the text last set.
struct Action {
    HFrame frame;
    u32 kind;
    u32 pressed;
    PartySelection pending;
    u32 tip;
};

// Party 0 is the own party.
u32 OwnMembers() { return PyCliPartyGetPlayerCount(0) + PyCliPartyGetHeroCount(0) + PyCliPartyGetHenchmanCount(0); }

// The parent is told only of a real change, so repeated refreshes cause no repeated layout work
// there. The value must be 0 or 1 to compare with the shown state.
void ShowTracked(Action* o, u32 shown) {
    if (FrIsShown(o->frame) == shown) return;
    FrShow(o->frame, shown);
    FrNotifyParent(o->frame, CODE_VISIBILITY, (void*)(uintptr_t)shown, nullptr);
}

void Refresh(Action* o) {
    if (o->kind == PT_ACTION_CONTEXT) {
        ShowTracked(o, PyCliIsBusy() ? 0 : 1);
        if (!FrIsValid(o->frame)) return;
        const PtContextState s = PtContextActionState(o->pending);
        FrEnable(o->frame, s.enabled);
        // The tip is replaced only when its text changes. The record starts with 100298, which
        // PtContextActionState never returns, so the first refresh does set one.
        if (s.tip != o->tip) {
            o->tip = s.tip;
            SetTip(o->frame, s.tip);
        }
    } else if (o->kind == PT_ACTION_LEAVE) {
        // Heroes and henchmen count as members: a player alone with one hero already makes two and
        // sees the button.
        ShowTracked(o, OwnMembers() >= 2 && !PyCliIsBusy() ? 1 : 0);
    }
}

// Carries out the button's request. It tests no rights itself; Click comes here only for an
// enabled button, and Refresh sets that state.
void Execute(Action* o) {
    switch (o->kind) {
    case PT_ACTION_CONTEXT: {
        const PartySelection s = o->pending;
        if (!s.selected) return;
        switch (s.category) {
        case PT_SELECT_HENCHMAN: PyCliKickHenchman(s.id); break;
        case PT_SELECT_HERO: {
            // Only an own hero that the character client holds is sent away (the action is
            // enabled for nothing else).
            u32 owner = 0, agent = 0;
            PtSplitKey(s.id, &owner, &agent);
            // The key names the hero by its agent, while the request needs the hero itself, hence
            // the lookup.
            const ChCliActiveHero* hero = owner == ChCliGetOwnPlayerNumber() ? ChCliHeroFindByAgent(agent) : nullptr;
            if (hero) ChCliHeroSend24(hero->hero);
            else LogPrintf(2, "PtButtons: hero %u of player %u is no hero of the player's to send away", agent, owner);
            break;
        }
        case PT_SELECT_OUTGOING: PyCliCancelPartyInvite(s.id); break;
        case PT_SELECT_PLAYER: PyCliKickPlayer(s.id); break;
        default: break;
        }
        // The selection is used up, so a second click does not send the request again; the refresh
        // then disables the button.
        o->pending = PartySelection{};
        Refresh(o);
        break;
    }
    case PT_ACTION_LEAVE:
        PyCliLeaveParty();
        // The heroes are sent away by a request of their own, after the one for leaving the party.
        ChCliHeroSend24(HERO_KICK_ALL);
        break;
    case PT_ACTION_SEARCH: FrPostNotice(NOTICE_OPEN_SEARCH, nullptr, nullptr); break;
    default: break;
    }
}

// The parent hears of the click before the action runs, so a selection it sends in answer is the
// one Execute works on.
void Click(Action* o) {
    if (!FrIsEnabled(o->frame)) return;
    FrNotifyParent(o->frame, CODE_CLICK, nullptr, nullptr);
    if (FrIsValid(o->frame)) Execute(o);
}

}  // namespace

// Decides whether the context action is allowed and which tip explains it. While the party client
// is busy, or with nothing selected, it is disabled. Otherwise a hero needs only to be the
// player's own, a player can be removed by the leader but not the leader by himself, and the
// remaining categories need the leader.
PtContextState PtContextActionState(const PartySelection& p) {
    const bool leader = PyCliIsLeader();
    const u32 own = ChCliGetOwnPlayerNumber();
    PtContextState s{0, 1209};
    if (!PyCliIsBusy() && p.selected) {
        if (p.category == PT_SELECT_HERO) {
            // An own hero the character client does not hold (yet, or no more) cannot be
            // named in the request.
            u32 owner = 0, agent = 0;
            PtSplitKey(p.id, &owner, &agent);
            // Leadership plays no part here: a member may send his own hero away.
            s.enabled = owner == own && ChCliHeroFindByAgent(agent) != nullptr;
        } else if (p.category == PT_SELECT_PLAYER) {
            s.enabled = leader && p.id != own;
        } else {
            s.enabled = leader;
        }
    }
    // An allowed action has tip 1211 for an outgoing request and 1209 otherwise. A refused one has
    // 51805 for a hero, 1209 for a leader with a player selected and 51806 for the rest; without a
    // selection the initial 1209 stays.
    if (s.enabled) s.tip = p.category == PT_SELECT_OUTGOING ? 1211 : 1209;
    else if (p.selected)
        s.tip = p.category == PT_SELECT_HERO ? 51805 : (p.category == PT_SELECT_PLAYER && leader) ? 1209 : 51806;
    return s;
}

// Builds on the shell's button and adds the action record, so messages not consumed here still go
// on to the base.
u32 PtActionButton(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CLASS_QUERY) {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = PtProc(&GmShellCalls::button);
        *info->style |= 0x20000;
        *info->baseParam = 0;
        return FrDefProc(r, in, out);
    }
    if (!r->frame) return FrDefProc(r, in, out);
    // Null before FR_MSG_CREATE has stored the record and again after FR_MSG_DESTROY, which is why
    // the cases test it.
    Action* o = (Action*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 kind = in ? (u32) * (const uintptr_t*)in : 0;
        o = new (MemAlloc(sizeof(Action), 0, kSrc, ED_LINE(140))) Action{r->frame, kind, 0, {}, 100298};
        *r->param = (uintptr_t)o;
        break;
    }
    // The label waits for this message because the base button handles its own creation only after
    // FR_MSG_CREATE has passed through here.
    case FR_MSG_CREATED:
        if (o) {
            CtlBtnSetText(r->frame, TextFromId(o->kind == PT_ACTION_LEAVE    ? 1212
                                               : o->kind == PT_ACTION_SEARCH ? 57810
                                                                             : 1209));
            if (o->kind == PT_ACTION_LEAVE) SetTip(r->frame, 39942);
            if (o->kind == PT_ACTION_SEARCH) SetTip(r->frame, 52266);
            // Registered for every kind; the handlers below sort out which kinds react.
            for (u32 code : {(u32)NOTICE_SEARCH_CLOSED, (u32)NOTICE_SEARCH_OPENED, (u32)PYCLI_NOTICE_LEADER,
                             (u32)PYCLI_NOTICE_BUSY})
                FrRegisterNotice(r->frame, code);
            // Only the leave button depends on the number of members, so it alone listens to the
            // party notices.
            if (o->kind == PT_ACTION_LEAVE) PtRegisterPartyNotices(r->frame);
            if (o->kind == PT_ACTION_CONTEXT) {
                FrRegisterNotice(r->frame, NOTICE_HERO_IN);
                FrRegisterNotice(r->frame, NOTICE_HERO_OUT);
            }
            Refresh(o);
        }
        break;
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    // The roster's new selection: copied, then checked for whether the action applies to it.
    case 81:
        if (o && in) {
            o->pending = *(const PartySelection*)in;
            Refresh(o);
        }
        return 0;
    // A click made by the program; it passes the same enabled test as one by mouse.
    case 82:
        if (o) Click(o);
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (o && m && m->button == 0) o->pressed = 1;
        break;
    }
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // A release counts only if the press began on this button, and it clicks only if the
        // pointer is still over it.
        if (o && m && m->button == 0 && o->pressed) {
            o->pressed = 0;
            if (m->over) {
                Click(o);
                // Returns without calling the base, as the action may have ended the window.
                return 0;
            }
        }
        break;
    }
    case NOTICE_SEARCH_CLOSED:
    // Search windows opening or closing change no state here; the button is just drawn again.
    case NOTICE_SEARCH_OPENED: FrClearModels(r->frame); return 0;
    case PYCLI_NOTICE_LEADER:
    case NOTICE_HERO_IN:
    case NOTICE_HERO_OUT:
        if (o && o->kind == PT_ACTION_CONTEXT) Refresh(o);
        return 0;
    case PYCLI_NOTICE_BUSY:
        if (o) Refresh(o);
        return 0;
    default:
        if (o && PtIsPartyNotice(r->message)) {
            if (o->kind == PT_ACTION_LEAVE) Refresh(o);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}

// ---- the icon button and the difficulty selector ----

namespace {

using ListRecipe = PtListRecipe;
const ListRecipe kIconFaces = {301079, 2, 7, 18, 21, {22, 22}, {256, 64}};
const ListRecipe kModeFaces = {293027, 2, 7, 18, 6, {22, 22}, {128, 64}};
const ListRecipe kGlow = {152636, 21, 14, 0x100000, 1, {32, 32}, {32, 32}};

// Gives a list of its own on each call, which the caller must close.
HFrameImageList Load(const ListRecipe& r) { return PtLoadImageList(r); }

// The pictures of one button class. Open and Close must alternate, and the assertions stop a
// second Open or a Close without one, either of which would upset the ownership of the handles.
struct ClassLists {
    HFrameImageList faces = nullptr, glow = nullptr;
    void Open(const ListRecipe& f) {
        if (faces) EdAssertFail("the lists are not loaded yet", kSrc, ED_LINE(250));
        faces = Load(f);
        glow = Load(kGlow);
    }
    void Close() {
        if (!faces) EdAssertFail("the lists are loaded", kSrc, ED_LINE(255));
        HandleCloseSafe(faces);
        HandleCloseSafe(glow);
        faces = glow = nullptr;
    }
};
ClassLists g_icon, g_mode;

// The face is added only when layer bit 0 is asked for. The glow goes on a layer of its own, for
// an enabled button under the mouse.
void Face(HFrame f, const FrDrawRecord* d, const ClassLists& l, u32 cell, u32 glowLayer) {
    if ((d->layers & 1) && l.faces) CtlDraw().addImageListQuad(f, d->frame, l.faces, cell, 0, nullptr);
    if (FrIsMouseOver(f) && FrIsEnabled(f) && l.glow)
        CtlDraw().addImageListQuad(f, d->frame, l.glow, 0, glowLayer, nullptr);
}

}  // namespace

// The frame parameter is the pressed flag, 0 or 1. The class messages are handled before the frame
// test because they concern the shared pictures, not one button.
u32 PtIconButton(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST: g_icon.Open(kIconFaces); return FrDefProc(r, in, out);
    case FR_MSG_CLASS_END: g_icon.Close(); return FrDefProc(r, in, out);
    default: break;
    }
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE:
        *r->param = 0;
        SetTip(r->frame, 68602);
        break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // Disabled takes precedence over pressed: cells 8, 7 and 6 in that order of tests.
        const u32 cell = !FrIsEnabled(r->frame) ? 8 : *r->param ? 7 : 6;
        if (d) Face(r->frame, d, g_icon, cell, 5);
        return 0;
    }
    case FR_MSG_MOUSE_DOWN:
        if (FrIsEnabled(r->frame)) {
            *r->param = 1;
            // The drawn models are kept until cleared, so each change of state that alters the
            // cell has to clear them.
            FrClearModels(r->frame);
        }
        return 0;
    case FR_MSG_MOUSE_UP:
        // A release without an accepted press is ignored, so a button that was disabled when
        // pressed reports nothing.
        if (*r->param) {
            *r->param = 0;
            FrClearModels(r->frame);
            FrNotifyParent(r->frame, CODE_CLICK, nullptr, nullptr);
        }
        return 0;
    case FR_MSG_MOUSE_OVER: FrClearModels(r->frame); break;
    case FR_MSG_ENABLED: FrClearModels(r->frame); break;
    case 82:
        if (FrIsEnabled(r->frame)) FrNotifyParent(r->frame, CODE_CLICK, nullptr, nullptr);
        return 0;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{22, 22};
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// One of the two difficulty buttons. Its frame parameter is the mode it stands for, 1 for hard
// mode and 0 for normal.
u32 PtModeButton(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST: g_mode.Open(kModeFaces); return FrDefProc(r, in, out);
    case FR_MSG_CLASS_END: g_mode.Close(); return FrDefProc(r, in, out);
    default: break;
    }
    if (!r->frame) return FrDefProc(r, in, out);
    // Read before the switch, so during FR_MSG_CREATE it is not yet the button's mode; that case
    // goes back to the parameter.
    const u32 mode = (u32)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        *r->param = in ? *(const uintptr_t*)in : 0;
        SetTip(r->frame, *r->param ? 61769 : 64897);
        // Only the busy notice is needed: a change of mode arrives through PtModePanel, which
        // clears the models of both buttons.
        FrRegisterNotice(r->frame, PYCLI_NOTICE_BUSY);
        break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // Cell 1 marks the mode in force, 2 one the player cannot choose now, 0 one he can. The
        // hard mode button adds 3: seen by a leader in normal mode it shows cell 3, by another
        // member cell 5.
        u32 cell = (u32)PyCliIsHardMode() == mode ? 1 : (!PyCliIsLeader() || PyCliIsBusy()) ? 2 : 0;
        if (mode == 1) cell += 3;
        if (d) Face(r->frame, d, g_mode, cell, 5);
        return 0;
    }
    case PYCLI_NOTICE_BUSY:
    case FR_MSG_MOUSE_OVER: FrClearModels(r->frame); return 0;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button == 0) PyCliSetHardMode((u8)mode);
        return 0;
    }
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{24, 24};
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Two mode buttons and a line of text naming the current difficulty, placed side by side.
u32 PtModePanel(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    auto refresh = [&] {
        if (HFrame t = FrGetChild(r->frame, 2)) CtlTextSetText(t, TextFromId(PyCliIsHardMode() ? 61769 : 64897));
        for (u32 id : {0u, 1u})
            if (HFrame b = FrGetChild(r->frame, id)) FrClearModels(b);
        // The two names differ in length, so the panel has to be measured and arranged again.
        FrUpdateLayout(r->frame);
    };
    switch (r->message) {
    case FR_MSG_CREATE:
        // Child ids and modes run opposite: child 0 is the hard mode button, child 1 the normal
        // one.
        FrCreate(r->frame, 0, 0, PtModeButton, 1, nullptr);
        FrCreate(r->frame, 0, 1, PtModeButton, 0, nullptr);
        FrCreate(r->frame, 0x100, 2, CtlTextProc, 0, nullptr);
        FrRegisterNotice(r->frame, PYCLI_NOTICE_HARD_MODE);
        refresh();
        break;
    case 70:
    case PYCLI_NOTICE_HARD_MODE: refresh(); return 0;
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        if (!in) return 0;
        const bool arrange = r->message == FR_MSG_ARRANGE;
        const float h = arrange ? ((const float*)in)[1] : 0;
        // Measuring and arranging share the loop, so both use the same widths. Each child is
        // followed by a gap of 2, the last one too: widths 24, 24 and 50 give 104.
        float x = 0, tallest = 0;
        for (u32 id : {0u, 1u, 2u}) {
            HFrame c = FrGetChild(r->frame, id);
            const FrSize s = PtMeasure(c, 0, 0);
            // Centred in the height: a child of 24 in a panel of 30 lies from 3 to 27.
            if (arrange) PtPlace(c, x, (h - s.h) / 2, x + s.w, (h + s.h) / 2);
            x += s.w + 2;
            if (s.h > tallest) tallest = s.h;
        }
        if (!arrange) *((const CtlMeasureMsg*)in)->wanted = FrSize{x, tallest};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the ready icon: the face of the ready menu and of its two entries ----

namespace {

const ListRecipe kReadyFaces = {293022, 19, 7, 18, 3, {24, 24}, {64, 64}};
HFrameImageList g_readyFaces, g_readyIcons, g_readyGlow;

bool OwnReady() {
    // The player's row may be known by its agent before the server has told the player's
    // number, and the server may name the player's party before listing the player in it.
    const u32 party = PyCliGetParty(), own = ChCliGetOwnPlayerNumber();
    // Being listed in the party is tested before the mark is read, so the mark is not asked of a
    // player the party does not hold yet.
    return party && PyCliPartyFindPlayer(party, own, nullptr) && PyCliPartyIsPlayerMarked(party, own);
}

// Adds the picture for one background part of the toggle: parts 1 and 2 are the face, 3 the glow,
// 4 and 5 the symbol. Other parts are left without a picture.
void ReadyPart(HFrame f, const FrBackgroundRecord* b) {
    const bool enabled = FrIsEnabled(f) != 0;
    HFrameImageList list = nullptr;
    u32 cell = 0;
    switch (b->part) {
    case 1: list = g_readyFaces, cell = enabled ? 2 : 0; break;
    case 2: list = g_readyFaces, cell = enabled ? 1 : 0; break;
    case 3: list = g_readyGlow, cell = 0; break;
    case 4:
    case 5:
        list = g_readyIcons;
        // The values 1 and 2 fix the symbol, as for the menu's entries. With any other value the
        // player's state at the time of painting decides, so the models must be cleared when it
        // changes.
        cell = b->value == 1 ? 19 : b->value == 2 ? 20 : OwnReady() ? 19 : 20;
        break;
    default: return;
    }
    if (list) CtlDraw().addImageListQuad(f, b->rect, list, cell, b->layer, b->model);
}

}  // namespace

// Builds on the shell's toggle. The parameter tells the menu's entries (1 and 2) from the menu
// itself, and only the latter follows the player's state in its tip.
u32 PtReadyIcon(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = PtProc(&GmShellCalls::toggle);
        *info->baseParam = 0;
        return FrDefProc(r, in, out);
    }
    case FR_MSG_CLASS_FIRST:
        g_readyFaces = Load(kReadyFaces);
        // The same pictures as the icon button's, under a separate handle, so neither class
        // depends on the other being loaded.
        g_readyIcons = Load(kIconFaces);
        g_readyGlow = Load(kGlow);
        return FrDefProc(r, in, out);
    case FR_MSG_CLASS_END:
        for (HFrameImageList* l : {&g_readyFaces, &g_readyIcons, &g_readyGlow}) {
            HandleCloseSafe(*l);
            *l = nullptr;
        }
        return FrDefProc(r, in, out);
    default: break;
    }
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATED: {
        const u32 kind = (u32)*r->param;
        // An entry's face shows its kind (1 ready, 2 not); the menu's own face the player's state.
        if (kind == 1 || kind == 2) FrSendMsg(r->frame, 71, (void*)(uintptr_t)kind, nullptr);
        else SetTip(r->frame, OwnReady() ? 65933 : 68603);
        FrRegisterNotice(r->frame, PYCLI_NOTICE_PLAYER_MARK);
        break;
    }
    case FR_MSG_CREATE: *r->param = in ? *(const uintptr_t*)in : 0; break;
    case FR_MSG_PAINT:
        if (in) ReadyPart(r->frame, (const FrBackgroundRecord*)in);
        return 0;
    case PYCLI_NOTICE_PLAYER_MARK: {
        const PyCliEntryNotice* n = (const PyCliEntryNotice*)in;
        const PyCliPlayerEntry* e = n ? (const PyCliPlayerEntry*)n->entry : nullptr;
        // The mark of another player changes nothing on this icon.
        if (e && e->player == ChCliGetOwnPlayerNumber()) {
            FrClearModels(r->frame);
            const u32 kind = (u32)*r->param;
            // The entries have no tip that depends on the state, so only the menu's is set again.
            if (kind != 1 && kind != 2) SetTip(r->frame, OwnReady() ? 65933 : 68603);
        }
        return 0;
    }
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{23, 23};
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the commander button of heroes and pets: a check box drawn from its own art ----

namespace {

const ListRecipe kCommanderFaces = {229442, 17, 7, 18, 2, {20, 20}, {64, 32}};
const ListRecipe kCommanderGlow = {134700, 21, 14, 0x100000, 1, {32, 32}, {32, 32}};
HFrameImageList g_commanderFaces, g_commanderGlow;

}  // namespace

// The base is the control library's button, which keeps the checked state; this procedure replaces
// its face, check mark and label.
u32 PtAgentCommanderBtn(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlBtnProc;
        *info->style |= 0x8000;
        *info->baseParam = 0;
        return FrDefProc(r, in, out);
    }
    case FR_MSG_CLASS_FIRST:
    case FR_MSG_CLASS_END:
        // One call serves both class messages, since the helper is given the message and tells
        // loading from closing by it.
        PtClassImageList(r->message, &g_commanderFaces, kCommanderFaces);
        PtClassImageList(r->message, &g_commanderGlow, kCommanderGlow);
        return FrDefProc(r, in, out);
    default: break;
    }
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_DRAW: {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (d && (d->layers & 1) && g_commanderFaces) {
            u32 checked = 0;
            // The checked state belongs to the base button and is asked for at each drawing; the
            // variable starts at 0 in case nothing answers.
            FrSendMsg(f, 72, nullptr, &checked);
            const float rect[4] = {0, 0, d->width, d->height};
            CtlDraw().addImageListQuad(f, rect, g_commanderFaces, checked ? 1 : 0, 0, nullptr);
            if (FrIsMouseOver(f) && g_commanderGlow)
                CtlDraw().addImageListQuad(f, rect, g_commanderGlow, 0, 2, nullptr);
        }
        break;  // the button draws its label
    }
    case FR_MSG_PAINT: return 0;  // no check mark: the face shows the state
    // The label is drawn here and the message is not passed on, so the base does not draw it a
    // second time.
    case 79: {
        const FrTextRecord* t = (const FrTextRecord*)in;
        if (!t || (t->control & 1)) return 0;
        // Disabled is tested first, so a grey button does not turn yellow under the mouse.
        const u32 colour = !FrIsEnabled(f) ? 0xFFA0A0A0 : FrIsMouseOver(f) ? 0xFFFFFF00 : 0xFFFFFFFF;
        // The text is moved by one unit in height without changing its box size.
        const float rect[4] = {t->rect[0], t->rect[1] + 1, t->rect[2], t->rect[3] + 1};
        // A length of all ones stands for a terminated text whose length has to be counted.
        const u32 length = t->length == 0xFFFFFFFFu ? StrLenW(t->text) : t->length;
        CtlDraw().addText(f, t->text, length, rect, t->layoutFlags, -1, t->renderFlags, colour, t->out, t->models, 6);
        return 0;
    }
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{20, 20};
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the assist button of player entries: takes the player's called target as one's own ----

namespace {

const ListRecipe kAssistFaces = {93156, 2, 7, 18, 4, {32, 16}, {64, 32}};
HFrameImageList g_assistFaces;

// The first two are bits of the button's user data; the third is the action whose key is looked up
// for the label.
enum : u32 { ASSIST_LIT = 1, ASSIST_FLIPPED = 2, ACTION_ASSIST = 159 };

// The label is the name of the key assigned to the action, with text 1 as the substitute when no
// key is found.
void AssistLabel(HFrame f) {
    u32 index = 0, key = 0;
    if (FrKeyMapFind(ACTION_ASSIST, &index, &key)) CtlBtnSetText(f, ConstKeyGetName(key));
    else CtlBtnSetText(f, TextFromId(1));
}

// Sets or clears one bit and leaves the other alone: with lit set (1), switching flipped on gives
// 3. If nothing changes the drawing is kept, so callers may repeat a state freely.
void AssistState(HFrame f, u32 bit, bool on) {
    const uintptr_t old = FrGetUserData(f), now = on ? (old | bit) : (old & ~(uintptr_t)bit);
    if (now == old) return;
    FrSetUserData(f, now);
    FrClearModels(f);
}

}  // namespace

u32 PtAssistButton(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlBtnProc;
        *info->baseParam = 0;
        return FrDefProc(r, in, out);
    }
    case FR_MSG_CLASS_FIRST:
    case FR_MSG_CLASS_END: PtClassImageList(r->message, &g_assistFaces, kAssistFaces); return FrDefProc(r, in, out);
    default: break;
    }
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The base runs first, so the button exists before its label is set; its result is kept
        // and returned at the end.
        const u32 result = FrDefProc(r, in, out);
        FrSetUserData(f, 0);
        AssistLabel(f);
        // The player can assign another key while the button stands, and the label then has to
        // follow.
        FrRegisterNotice(f, FR_NOTICE_KEY_MAP);
        return result;
    }
    case FR_NOTICE_KEY_MAP: AssistLabel(f); return 0;
    case FR_MSG_DRAW: {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (d && (d->layers & 1) && g_assistFaces) {
            const uintptr_t s = FrGetUserData(f);
            // The two bits choose among four cells: flipped adds 1 and lit adds 2, so lit and
            // flipped together give cell 3.
            const u32 cell = ((s & ASSIST_LIT) ? 2 : 0) + ((s & ASSIST_FLIPPED) ? 1 : 0);
            // Under the mouse the face grows by a tenth on each side: at 32 by 16 it reaches from
            // -3.2 to 35.2 across and from -1.6 to 17.6 in height.
            const float gx = FrIsMouseOver(f) ? d->width * 0.1f : 0, gy = FrIsMouseOver(f) ? d->height * 0.1f : 0;
            const float rect[4] = {-gx, -gy, d->width + gx, d->height + gy};
            CtlDraw().addImageListQuad(f, rect, g_assistFaces, cell, 0, nullptr);
        }
        break;
    }
    case FR_MSG_PAINT: return 0;
    case 79: {
        // The key's name, only while lit and only when it is one or two characters long.
        const FrTextRecord* t = (const FrTextRecord*)in;
        if (!t || (t->control & 1)) return 0;
        const uintptr_t s = FrGetUserData(f);
        const u32 length = t->length == 0xFFFFFFFFu ? StrLenW(t->text) : t->length;
        if (!(s & ASSIST_LIT) || length < 1 || length > 2) return 0;
        // The flipped face has its key label further right, from 12 to 32 instead of 0 to 18.
        const float rect[4] = {(s & ASSIST_FLIPPED) ? 12.0f : 0.0f, 0, (s & ASSIST_FLIPPED) ? 32.0f : 18.0f, 13};
        CtlDraw().addText(f, t->text, length, rect, t->layoutFlags, -1, t->renderFlags, 0xFFFFFFFF, t->out, t->models,
                          6);
        return 0;
    }
    // The holder's interface: 81 asks for the flipped bit, 82 sets it and 83 sets the lit one. The
    // input pointer serves as a plain yes or no and is not read through.
    case 81:
        if (out) *(u32*)out = (FrGetUserData(f) & ASSIST_FLIPPED) ? 1 : 0;
        return 0;
    case 82: AssistState(f, ASSIST_FLIPPED, in != nullptr); return 0;
    case 83: AssistState(f, ASSIST_LIT, in != nullptr); return 0;
    case FR_MSG_MOUSE_OVER:
        // The window holding the button (the button is a popup of its own) comes to the front,
        // so that nothing covers the button.
        if (in)
            if (HFrame holder = FrGetParent(f)) FrActivatePopup(holder);
        // Needed both when the mouse comes and when it goes, because the size of the face depends
        // on it.
        FrClearModels(f);
        break;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{32, 16};
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
