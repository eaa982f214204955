// The battle guide ("PartyBattle"): in the outposts where parties queue for battles, the
// battles the party can enter, each described; the leader enters the selected one (with a
// typed name where the battle asks for one, after a confirmation for a tournament battle),
// leaves the queue, or opens the details of the tournament a battle belongs to.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Gm/Gm.h"
#include "Gm/Pt/PtInt.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

// Shows the battle entries of the party client as selectable rows and derives the buttons and the
// name field from the selected one. A row keeps just its battle's index and looks the entry up
// again, so no entry pointer outlives a message. Fill rebuilds the rows and Refresh then adapts
// the controls; the entries notice runs them in that order, as the selection may vanish with the
// rows. Entering destroys the window directly, while an ordinary close also leaves the queue. The
// typed name and the selected kind go to the game context when their child frames report their
// destruction.
enum : u32 {
    B_ENTER = 0,
    B_LEAVE = 1,
    B_DETAILS = 2,
    C_CONFIRM = 3,
    C_NAME = 4,
    C_LIST = 5,
    C_LABEL = 6,
    NO_TYPE = 11,
    NOTICE_TOURNAMENT_DETAILS = 0x10000186,
    // Row children.
    R_ICON = 0,
    R_SELECTION = 1,
    R_TEXT = 2,
    R_TITLE = 3,
};

// The mode by where the guide is opened: A in an outpost of map type 4, B of type 15.
bool ModeB() { return MsCliGetInstanceType() == 0 && MsCliGetMapType() == 15; }

// A linear walk from cursor 0. The result is null once the battle has left the entries, which can
// happen while its row still stands, so callers test it.
const PyCliBattleEntry* Battle(u32 index) {
    u32 cursor = 0;
    while (const PyCliBattleEntry* e = PyCliNextBattleEntry(&cursor))
        if (e->index == index) return e;
    return nullptr;
}

// For these types the entry's key is a tournament, to be looked up with MsCliTournGet.
bool NeedsTournament(u32 type) { return type == 6 || type == 7; }

// Kinds 2 to 31 have consecutive texts, so kind 5 gives 81895; beyond 31 the fallback 100298 is
// taken.
u32 KindNameId(u32 kind) {
    if (kind == 0) return 59135;
    if (kind == 1) return 75506;
    return kind <= 31 ? 81890 + kind : 100298;
}

// ---- a row ----

HFrameImageList g_icons;

// What a row displays; cell is the picture's index in g_icons.
struct RowTexts {
    const CodedString* title;
    const CodedString* text;
    u32 cell;
};

// Starts from the plain texts of the type and replaces them by formatted ones where the entry or
// its tournament supplies values.
RowTexts TextsOf(const PyCliBattleEntry* e) {
    const bool b = ModeB();
    // One line per type 0 to 10: title and text for mode A, then title and text for mode B.
    const u32 ids[11][4] = {
        {59785, 59786, 59787, 59788},     {100298, 100298, 59892, 59893}, {59807, 59808, 59811, 59812},
        {59805, 59806, 59809, 59810},     {59791, 59792, 59874, 59875},   {59789, 59790, 59872, 59873},
        {59795, 59796, 59801, 59802},     {59797, 59798, 59803, 59804},   {100298, 100298, 100298, 100298},
        {100298, 100298, 100298, 100298}, {63135, 63136, 63137, 63138},
    };
    // Pictures by type: 0 has cell 1, 6 and 10 share cell 2, 7 has cell 3, the others cell 0.
    static const u32 kCells[11] = {1, 0, 0, 0, 0, 0, 2, 3, 0, 0, 2};
    const u32 type = e->type <= 10 ? e->type : 8;
    // Type 4 thus reads 59791 and 59792 in mode A, but 59874 and 59875 in mode B.
    const u32 title = ids[type][b ? 2 : 0], text = ids[type][b ? 3 : 1];
    RowTexts t{TextFromId(title), TextFromId(text), kCells[type]};
    const MsCliTournRec* tour = NeedsTournament(type) ? MsCliTournGet(e->key) : nullptr;
    switch (type) {
    case 2:
        // The values follow the text id as pairs of a code and a value, and a 0 ends them; leaving
        // out the 0 would let the formatter read past the arguments.
        t.title = TextFormat(title, 7u, e->name, 0u);
        t.text = TextFormat(text, 7u, e->name, 0u);
        break;
    case 4:
        t.title = TextFormat(title, 7u, e->name, 0u);
        t.text = TextFormat(text, 7u, e->name, 1u, e->value, 0u);
        break;
    case 6:
        // With an unknown tournament the unformatted texts set above stay.
        if (!tour) break;
        t.title = TextFormat(title, 10u, TextFromId(tour->nameTextId), 0u);
        t.text = TextFormat(text, 1u, tour->countB, 10u, TextFromId(KindNameId(tour->kind)), 2u, tour->countA, 0u);
        break;
    case 7:
        if (tour) t.title = TextFormat(title, 10u, TextFromId(tour->nameTextId), 0u);
        break;
    default: break;
    }
    return t;
}

void RowSelect(HFrame row, u32 on) {
    if (HFrame s = FrGetChild(row, R_SELECTION)) FrSendMsg(s, 71, (void*)(uintptr_t)on, nullptr);
}

// ---- the window ----

HFrame Child(HFrame f, u32 id) { return FrGetChild(f, id); }
// The rows live in the view's content frame, not in the view itself, so the list messages (70, 84,
// 87, 88) must be sent here.
HFrame Items(HFrame f) { return CtlViewGetContent(Child(f, C_LIST)); }

// Message 87 fills in whether a row is selected and its child id, which Fill made equal to the
// battle's index. The result 0 means no selection; it also comes back when the content is missing,
// since rec starts zeroed.
u32 Selected(HFrame f) {
    HFrame items = Items(f);
    u32 rec[2] = {0, 0};
    if (items) FrSendMsg(items, 87, nullptr, rec);
    return rec[0] ? rec[1] : 0;
}

// The order function of the list: nonzero when a's sort code is not below b's. A type 0 row
// against a type 6 row compares 2 with 0 and gives 1. A row whose battle is gone is ranked as type
// 0.
u32 After(HFrame a, HFrame b) {
    const PyCliBattleEntry *ea = Battle((u32)FrGetUserData(a)), *eb = Battle((u32)FrGetUserData(b));
    return PtBattleSortCode(ea ? ea->type : 0) >= PtBattleSortCode(eb ? eb->type : 0);
}

// Rebuilds the rows from the current entries and carries the selection over by battle index.
void Fill(HFrame f) {
    HFrame items = Items(f);
    if (!items) return;
    // Must be read before the list is emptied by message 70, which takes the selection with the
    // rows.
    const u32 keep = Selected(f);
    FrSendMsg(items, 70, nullptr, nullptr);
    u32 cursor = 0;
    while (const PyCliBattleEntry* e = PyCliNextBattleEntry(&cursor)) {
        // Types 8 and 9 get no row.
        if (e->type == 8 || e->type == 9) continue;
        // A tournament battle takes its title from the tournament record, so it is left out until
        // a later Fill finds the record.
        if (NeedsTournament(e->type) && !MsCliTournGet(e->key)) {
            LogPrintf(2, "PartyBattle: battle %u names tournament %u, which is not known", e->index, e->key);
            continue;
        }
        // The index is passed twice: as the child id, by which Selected and the reselection find
        // the row, and as the creation parameter PtBattleEntry reads.
        CtlFrameListAddItem(items, 0, e->index, PtBattleEntry, e->index);
    }
    // If the battle selected before has dropped out, nothing is selected and Refresh turns the
    // enter button off.
    if (keep && FrGetChild(items, keep)) FrSendMsg(items, 88, (void*)(uintptr_t)keep, nullptr);
}

// Null both when nothing is selected and when the selected battle is no longer among the entries.
const PyCliBattleEntry* SelectedBattle(HFrame f) {
    const u32 index = Selected(f);
    return index ? Battle(index) : nullptr;
}

// Two characters are room enough for the first one and the terminator, and only the first is
// tested.
bool EditHasText(HFrame f) {
    wchar text[2] = {};
    if (HFrame edit = Child(f, C_NAME)) CtlEditGetText(edit, 2, text);
    return text[0] != 0;
}

// Recomputes label, enabled state and visibility from the selected battle alone, so it may be
// called at any time after a change. Without a selection the type is 11, which no case matches,
// and the button stays disabled.
void Refresh(HFrame f) {
    const PyCliBattleEntry* e = SelectedBattle(f);
    const u32 type = e ? e->type : NO_TYPE;
    HFrame enter = Child(f, B_ENTER);
    if (enter) {
        u32 label = 59780, on = 0;
        switch (type) {
        case 0:
        case 1:
        case 2:
        case 4: label = 59871, on = 1; break;
        // A battle of type 3 is entered under a name, so the button follows the field; each change
        // of the text comes back here through notify code 6.
        case 3: label = 63140, on = EditHasText(f); break;
        case 5: label = 63140, on = 1; break;
        case 6: label = 59783, on = 1; break;
        case 7: {
            const MsCliTournRec* t = MsCliTournGet(e->key);
            // Type 7 can be entered only while its tournament is known and not of kind 1.
            label = 59784, on = t && t->kind != 1;
            break;
        }
        // Gets a label, but on stays 0.
        case 10: label = 59783; break;
        default: break;
        }
        CtlBtnSetText(enter, TextFromId(label));
        FrEnable(enter, on);
    }
    // NO_TYPE is 11, just past this range, so the details button is hidden when nothing is
    // selected.
    if (HFrame details = Child(f, B_DETAILS)) FrShow(details, type >= 6 && type <= 10);
    const u32 named = type == 3;
    if (HFrame label = Child(f, C_LABEL)) {
        CtlTextSetText(label, TextFromId(named ? (ModeB() ? 59814 : 59813) : 3));
        FrShow(label, named);
    }
    if (HFrame edit = Child(f, C_NAME)) FrShow(edit, named);
    // Arrange leaves out hidden controls, so what was shown or hidden above changes the places of
    // the others.
    FrInvalidateLayout(f);
}

// Each mode has its own remembered name; the result is null without a game context.
Array<u16>* Remembered() {
    if (!GmContextExists()) return nullptr;
    return ModeB() ? &GmContextGet()->guideTextB : &GmContextGet()->guideTextA;
}

// The common end of both ways in, with and without confirmation. The window is gone afterwards, so
// callers must not use f again.
void Enter(HFrame f, u32 index, const wchar* text) {
    PyCliJoinBattle(index, text);
    // Destroyed at once, not asked to close: the close would leave the queue just entered.
    if (FrIsValid(f)) FrDestroy(f);
}

void OnEnter(HFrame f) {
    const PyCliBattleEntry* e = SelectedBattle(f);
    // The enabled state is tested again here because it holds the entry conditions of Refresh,
    // such as the name for type 3.
    if (!e || !FrIsEnabled(Child(f, B_ENTER))) return;
    if (e->type == 7) {
        const MsCliTournRec* t = MsCliTournGet(e->key);
        // The box has a fixed child id, so an earlier one is removed first.
        if (HFrame old = Child(f, C_CONFIRM)) FrDestroy(old);
        const CodedString* text = TextFormat(ModeB() ? 63143 : 63142, 10u, TextFromId(t ? t->nameTextId : 100298), 0u);
        HFrame box = FrCreate(f, 0x94000, C_CONFIRM, PtProc(&GmShellCalls::messageBox), (uintptr_t)text, u"DlgMsg");
        if (!box) return;
        FrPushProc(box, PtProc(&GmShellCalls::dialog), 0);
        FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
        FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
        // The box remembers the tournament, not the battle's index; OnConfirmed and the entries
        // notice search by it.
        FrSetUserData(box, e->key);
        return;
    }
    // Stays empty for types other than 3, which are joined without a name.
    wchar text[PYCLI_BATTLE_NAME_CHARS] = {};
    if (e->type == 3)
        if (HFrame edit = Child(f, C_NAME)) CtlEditGetText(edit, PYCLI_BATTLE_NAME_CHARS, text);
    Enter(f, e->index, text);
}

// Finds the battle anew, since the entries may have changed while the question was open. The first
// type 6 or 7 entry with the tournament's key is entered, and the walk ends there.
void OnConfirmed(HFrame f, HFrame box) {
    const u32 tournament = (u32)FrGetUserData(box);
    u32 cursor = 0;
    while (const PyCliBattleEntry* e = PyCliNextBattleEntry(&cursor))
        if (e->key == tournament && NeedsTournament(e->type)) return Enter(f, e->index, u"");
    LogPrintf(2, "PartyBattle: no battle of tournament %u to enter", tournament);
}

// The children come first, then the rows, then the remembered name and kind. Refresh runs last
// because the enter button depends on both the selection and the text.
void Create(HFrame f) {
    if (HFrame b = FrCreate(f, 0x20100, B_ENTER, PtProc(&GmShellCalls::button), 0, nullptr))
        CtlBtnSetText(b, TextFromId(59780));
    if (HFrame b = FrCreate(f, 0x20100, B_LEAVE, PtProc(&GmShellCalls::button), 0, nullptr))
        CtlBtnSetText(b, TextFromId(24));
    if (HFrame b = FrCreate(f, 0x20100, B_DETAILS, PtProc(&GmShellCalls::button), 0, nullptr))
        CtlBtnSetText(b, TextFromId(63141));
    if (HFrame edit = FrCreate(f, 0x2C100, C_NAME, PtProc(&GmShellCalls::edit), 0, nullptr))
        FrSendMsg(edit, 74, (void*)(uintptr_t)((ModeB() ? 20 : 32) + 1), nullptr);
    if (HFrame view = FrCreate(f, 0x20000, C_LIST, PtProc(&GmShellCalls::view), 0, nullptr)) {
        FrPushProc(view, PtProc(&GmShellCalls::border), 0);
        const CtlViewChildDesc content{0, CtlFrameListSelectProc, 0};
        CtlViewSetContent(view, &content);
        // The order function is set before Fill adds the first row.
        if (HFrame items = Items(f)) FrSendMsg(items, 84, (void*)(CtlFrameListCompareFn)After, nullptr);
    }
    FrCreate(f, 0x100, C_LABEL, CtlTextProc, 0, nullptr);
    Fill(f);
    if (Array<u16>* text = Remembered())
        if (text->count && text->data[0])
            if (HFrame edit = Child(f, C_NAME)) CtlEditSetText(edit, (const wchar*)text->data);
    if (GmContextExists() && GmContextGet()->guideKind != NO_TYPE) {
        HFrame items = Items(f);
        // Walks the rows in creation order and selects the first whose battle has the remembered
        // type; the exact battle is not remembered.
        for (HFrame c = items ? FrGetRelative(items, FR_REL_FIRST_CREATED, 0) : 0; c;
             c = FrGetRelative(items, FR_REL_NEXT_CREATED, c)) {
            const PyCliBattleEntry* e = Battle(FrGetChildId(c));
            if (e && e->type == GmContextGet()->guideKind) {
                FrSendMsg(items, 88, (void*)(uintptr_t)FrGetChildId(c), nullptr);
                break;
            }
        }
    }
    FrSetTitle(f, TextFromId(ModeB() ? 61771 : 61770));
    Refresh(f);
    FrRegisterNotice(f, PYCLI_NOTICE_BATTLE_ENTRIES);
}

// What the guide remembers, kept as its parts go: the name typed in this mode, and the kind of
// battle selected (11 none).
void RememberText(HFrame edit) {
    // Null without a game context, in which case the name is dropped.
    Array<u16>* text = Remembered();
    if (!text) return;
    wchar typed[PYCLI_BATTLE_NAME_CHARS] = {};
    CtlEditGetText(edit, PYCLI_BATTLE_NAME_CHARS, typed);
    text->Truncate(0);
    // The bound includes the terminator, as Create hands the data back as a plain string: a name
    // of two characters stores three elements.
    for (u32 i = 0; i <= StrLenW(typed); i++) text->Add((u16)typed[i]);
}

// Works from the view frame in the destruction notice and repeats the query of Selected on its
// content.
void RememberKind(HFrame view) {
    if (!GmContextExists()) return;
    HFrame items = CtlViewGetContent(view);
    u32 rec[2] = {0, 0};
    if (items) FrSendMsg(items, 87, nullptr, rec);
    const PyCliBattleEntry* e = rec[0] ? Battle(rec[1]) : nullptr;
    GmContextGet()->guideKind = e ? e->type : NO_TYPE;
}

// Places from the bottom up: the button row, the name line if shown, and the list in the remaining
// height. The buttons run from the right edge to the left.
void Arrange(HFrame f, float w, float h) {
    float row = 0, right = w;
    // The height takes in all three buttons, hidden ones too, so the list does not jump when the
    // details button comes and goes.
    for (u32 id : {(u32)B_LEAVE, (u32)B_ENTER, (u32)B_DETAILS}) row = fmaxf(row, PtMeasure(Child(f, id), 0, 0).h);
    for (u32 id : {(u32)B_LEAVE, (u32)B_ENTER, (u32)B_DETAILS}) {
        HFrame b = Child(f, id);
        if (!b || !FrIsShown(b)) continue;
        // No button is narrower than 100. In a width of 400, three small buttons take 300 to 400,
        // 200 to 300 and 100 to 200.
        const float bw = fmaxf(100, PtMeasure(b, 0, 0).w);
        PtPlace(b, right - bw, 0, right, row);
        right -= bw;
    }
    float bottom = row + 3;
    HFrame edit = Child(f, C_NAME), label = Child(f, C_LABEL);
    if (edit && FrIsShown(edit)) {
        // The label is measured first; the field gets what is left after a gap of 5.
        const FrSize ls = PtMeasure(label, 0, 0), es = PtMeasure(edit, w - ls.w - 5, 0);
        const float line = fmaxf(ls.h, es.h);
        PtPlace(label, 0, bottom, ls.w, bottom + line);
        PtPlace(edit, ls.w + 5, bottom, w, bottom + line);
        bottom += line + 3;
    }
    PtPlace(Child(f, C_LIST), 0, bottom, w, h);
}

}  // namespace

// Ranks the types for After: in ascending order 6, 7, 0, 1, 3, 2, 5, 4. Types from 8 up are logged
// and get 0, the rank of type 6.
u32 PtBattleSortCode(u32 type) {
    static const u32 kCodes[8] = {2, 3, 5, 4, 7, 6, 0, 1};
    if (type < 8) return kCodes[type];
    LogPrintf(2, "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!", type);
    return 0;
}

u32 PtBattleEntry(const FrMsgRecord* r, void* in, void* out) {
    // Stands before the frame test so that class messages, which may carry no frame, still reach
    // the shared icon list.
    PtClassImageList(r->message, &g_icons, PtListRecipe{283989, 19, 7, 18, 4, {64, 64}, {128, 128}});
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 index = in ? (u32) * (const uintptr_t*)in : 0;
        FrSetUserData(f, index);
        const PyCliBattleEntry* e = Battle(index);
        // A battle that vanished between Fill and the creation of the row gives a row with text 3
        // for both parts.
        const RowTexts t = e ? TextsOf(e) : RowTexts{TextFromId(3), TextFromId(3), 0};
        // A local pair handed over by address, valid only while the icon child is being created.
        const uintptr_t cell[2] = {(uintptr_t)g_icons, t.cell};
        FrCreate(f, 0x300, R_ICON, CtlImageListProc, g_icons ? (uintptr_t)cell : 0, nullptr);
        if (HFrame s = FrCreate(f, 0, R_SELECTION, GmCtlSelectionProc, 0, nullptr)) FrSetZOrder(s, -1);
        if (HFrame text = FrCreate(f, 0x300, R_TEXT, CtlTextMlProc, 0, nullptr)) CtlTextMlSetText(text, t.text);
        if (HFrame title = FrCreate(f, 0x80300, R_TITLE, CtlTextMlProc, 0, nullptr)) {
            FrSetTextStyle(title, 8);
            CtlTextMlSetText(title, t.title);
        }
        // The children take no mouse input, so a press anywhere on the row arrives at the row
        // itself.
        for (u32 id = R_ICON; id <= R_TITLE; id++)
            if (HFrame c = FrGetChild(f, id)) FrSetMouseFlags(c, 0, 0xFFFFFFFF);
        break;
    }
    case 70:
    case 71: RowSelect(f, r->message == 71); return 0;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!m || m->button != 0) return 0;
        // The press is reported first, the double press second; the validity test covers a row
        // destroyed in answer to the first.
        FrNotifyParent(f, 7, nullptr, nullptr);
        if (m->doublePress && FrIsValid(f)) FrNotifyParent(f, 8, nullptr, nullptr);
        return 0;
    }
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        if (!in) return 0;
        const bool arrange = r->message == FR_MSG_ARRANGE;
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        // Half a text line, rounded up, serves as margin and as gap in both directions.
        const float hh = ceilf(FrGetTextLineHeight(f) * 0.5f);
        HFrame icon = FrGetChild(f, R_ICON), title = FrGetChild(f, R_TITLE), text = FrGetChild(f, R_TEXT);
        const FrSize is = g_icons ? FrSize{64, 64} : FrSize{0, 0};
        const float x = hh + is.w + hh, tw = w - x - hh;
        const FrSize ts = PtMeasure(title, tw, 0), ds = PtMeasure(text, tw, 0);
        // With a half line of 8, a title of 15 and a text of 30, the texts need 53, the icon's 64
        // wins, and the row becomes 80 high.
        const float height = fmaxf(is.h, ts.h + hh + ds.h) + 2 * hh;
        if (!arrange) {
            *((const CtlMeasureMsg*)in)->wanted = FrSize{w, height};
            return 0;
        }
        const float h = ((const float*)in)[1];
        PtPlace(FrGetChild(f, R_SELECTION), 0, 0, w, h);
        // Heights count upward, so icon and title hang from h minus the margin and the text
        // follows below the title.
        PtPlace(icon, hh, h - hh - is.h, hh + is.w, h - hh);
        PtPlace(title, x, h - hh - ts.h, w - hh, h - hh);
        PtPlace(text, x, h - 2 * hh - ts.h - ds.h, w - hh, h - 2 * hh - ts.h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 PartyBattle(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CLOSE_QUERY:
        // The party may be gone while the guide is open (the server removed it): then there
        // is no queue to leave.
        if (PyCliGetParty()) PyCliCloseLobby();
        if (out) *(u32*)out = 0;
        return 0;
    case FR_MSG_CREATE: Create(f); break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        if (n->code == FR_NOTIFY_DESTROYED) {
            // This is the last moment at which the field's text and the list's selection can be
            // read, so they are saved here.
            if (n->childId == C_NAME) RememberText(n->frame);
            else if (n->childId == C_LIST) RememberKind(n->frame);
            return 0;
        }
        switch (n->childId) {
        case B_ENTER:
            if (n->code == 6) OnEnter(f);
            break;
        case B_LEAVE:
            if (n->code == 6) {
                PyCliCloseLobby();
                // Destroyed rather than closed, because the close query would ask to leave the
                // queue a second time.
                if (FrIsValid(f)) FrDestroy(f);
            }
            break;
        case B_DETAILS:
            if (n->code == 6)
                if (const PyCliBattleEntry* e = SelectedBattle(f)) {
                    u32 tournament = e->key;
                    FrPostNotice(NOTICE_TOURNAMENT_DETAILS, &tournament, nullptr);
                }
            break;
        case C_CONFIRM:
            if (n->code == 11) OnConfirmed(f, n->frame);
            break;
        case C_NAME:
            if (n->code == 9) {
                // Code 9 of the field acts like a press of the enter button, but only if that is
                // enabled, so an empty name is not sent.
                if (HFrame b = Child(f, B_ENTER))
                    if (FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
            } else if (n->code == 6) {
                Refresh(f);
            }
            break;
        case C_LIST:
            // The list's selection (8 set, 7 cleared) and a row's double press (6 carrying it).
            if (n->code == 8 || n->code == 7) Refresh(f);
            else if (n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 8)
                if (HFrame b = Child(f, B_ENTER))
                    if (FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
            break;
        default: break;
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) Arrange(f, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = FrSize{fminf(m->w, 480), fminf(m->h, 420)};
        }
        return 0;
    case PYCLI_NOTICE_BATTLE_ENTRIES: {
        Fill(f);
        if (HFrame box = Child(f, C_CONFIRM)) {
            bool listed = false;
            u32 cursor = 0;
            while (const PyCliBattleEntry* e = PyCliNextBattleEntry(&cursor))
                if (e->key == (u32)FrGetUserData(box) && NeedsTournament(e->type)) listed = true;
            // The open question is withdrawn once no listed battle belongs to its tournament.
            if (!listed) FrDestroy(box);
        }
        Refresh(f);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
