// The tournament party view: one round of one tournament with its details, a status line, the
// round and sort choosers and the party list; and the party list with its categories of
// parties, one by one or in pairs of opponents.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Atn/AtnInt.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// Shows one round of a tournament as nested frame procedures: the view, its party list, the list's
// categories and their rows. The parent drives the view by numbered messages: the tournament
// first, then the round, then a refresh that makes the list fetch its parties and build itself
// anew. Each party travels down as a RowRecord, from the list through a category to a new row,
// which turns it into texts. Clicks go the other way, as notification codes to the parent, and the
// round changes only when a message comes back. Each level keeps its state in its frame's
// parameter word.
const char kSrc[] = "AtnViewParties";

// The V_ ids name children of the view and the L_ ids children of the party list, so their equal
// numbers do not clash. STATE_NONE differs from 0, 1 and 2, the states this code tests for by
// number.
enum : u32 {
    V_DETAIL = 0,
    V_BACK = 1,
    V_CLOSE = 2,
    V_STATUS = 3,
    V_ROUNDS = 4,
    V_SORT = 5,
    V_PARTIES = 6,
    STATE_NONE = 4,
    PREF_SORT = 0,
    L_VIEW = 0,
    L_EMPTY = 1,
};

// Belongs to the view's frame, from FR_MSG_CREATE to FR_MSG_DESTROY. Rounds count from 1 and a
// round of 0 means none chosen yet; state and roundCount are the values the choosers were last
// filled for, which DataChanged compares with the record.
struct View {
    HFrame frame;
    u32 roundCount = 0;
    u32 round = 0;
    u32 state = STATE_NONE;
    u32 tournament = 0;
};

// The state is the one found by the last Rebuild, and Add hands it on to categories and rows. Only
// sort 0 pairs opponents, so the starting 2 lists parties singly until a mode arrives.
struct PartyList {
    HFrame frame;
    u32 round = 0;
    u32 state = STATE_NONE;
    u32 sort = 2;
    u32 tournament = 0;
};

HFrame Child(HFrame f, u32 id) { return FrGetChild(f, id); }

// When the tournament's record is gone, the parent gets the same code that a click on Back sends
// (6), or on Close (7) if Back is not on show. A caller must stop on false, since there is no
// record to read.
bool Exists(View* v) {
    if (MsCliTournGet(v->tournament)) return true;
    HFrame back = Child(v->frame, V_BACK);
    FrNotifyParent(v->frame, back && FrIsShown(back) ? 6 : 7, nullptr, nullptr);
    return false;
}

// Refills the round chooser, whose item i - 1 stands for round i. State 0 gives all rounds one
// wording; otherwise the round equal to the entry value gets its own. An empty chooser is hidden.
void FillRounds(View* v) {
    HFrame rounds = Child(v->frame, V_ROUNDS);
    if (!rounds) return;
    FrSendMsg(rounds, 72, nullptr, nullptr);
    FrShow(rounds, v->roundCount != 0);
    const u32 own = MsCliTournGetEntryValue(v->tournament);
    for (u32 i = 1; i <= v->roundCount; i++) {
        const u32 id = v->state == 0 ? 63454 : i == own ? 63060 : 63059;
        CtlDropListAddItem(rounds, TextFormat(id, 1u, i, 0u), 0);
    }
    // Selects the current round by its zero-based index: round 3 of 5 selects item 2. Round 0 is
    // tested first, as 0 - 1 would wrap, and a round past the count selects nothing.
    if (v->round && v->round - 1 < v->roundCount) FrSendMsg(rounds, 81, (void*)(uintptr_t)(v->round - 1), nullptr);
}

// The sort chooser shows only for a nonzero state with at least one round. The layout must run
// again because the status text takes whatever width the choosers leave.
void SortVisibility(View* v) {
    if (HFrame sort = Child(v->frame, V_SORT)) FrShow(sort, v->state != 0 && v->roundCount != 0);
    FrInvalidateLayout(v->frame);
}

// Compares the record with what the choosers were filled for, so that an unchanged answer does not
// refill them. A new state refills the rounds even when their count is the same, because their
// wording depends on the state.
void DataChanged(View* v) {
    if (!v->tournament) return;
    const MsCliTournRec* rec = MsCliTournGet(v->tournament);
    if (!rec) return;
    if (HFrame detail = Child(v->frame, V_DETAIL)) FrSendMsg(detail, 70, nullptr, nullptr);
    const AtnTourn t = AtnTournOf(rec);
    const u32 state = AtnDerivedState(t);
    if (state != v->state) {
        v->state = state;
        v->roundCount = t.roundCount;
        SortVisibility(v);
        FillRounds(v);
    } else if (t.roundCount != v->roundCount) {
        v->roundCount = t.roundCount;
        FillRounds(v);
    }
}

void Status(View* v, const AtnTourn& t) {
    HFrame status = Child(v->frame, V_STATUS);
    if (!status) return;
    if (t.phase == 0 || t.phase == 5) CtlTextSetText(status, TextFromId(59860));
    else if (t.phase == 1) CtlTextSetText(status, TextFromId(59858));
    else CtlTextSetText(status, TextFormat(73505, 10u, AtnProgressText(t), 0u));
}

// Works inwards from the top and bottom edges and gives the parties what remains. With h 400, a
// line of 10, details 100 high, a band of 20 and buttons 25 high: details 300 to 400, band 270 to
// 290, buttons 0 to 25, parties 35 to 265. The fmaxf and fminf limits make a frame that is too
// small yield empty areas, not inverted ones.
void ArrangeView(HFrame f, float w, float h) {
    FrRect area{0, 0, w, h};
    const float line = FrGetTextLineHeight(f);
    // Top-down in a y-up frame: the details, the choosers' band, the parties, the buttons.
    if (HFrame detail = Child(f, V_DETAIL)) {
        const float dh = fminf(AtnMeasure(detail, w, h).h, h);
        FrRect r{0, h - dh, w, h};
        FrLayoutPlace(detail, 0x60, &r, nullptr);
        area.y1 = fmaxf(0, h - dh - line);
    }
    float band = 0;
    // The band is as high as the tallest of the three, and the sort chooser is measured here
    // whether or not it is shown.
    for (u32 id : {V_SORT, V_ROUNDS, V_STATUS}) band = fmaxf(band, AtnMeasure(Child(f, id), w / 3, h).h);
    FrRect strip{area.x0, fmaxf(area.y0, area.y1 - band), area.x1, area.y1};
    float right = strip.x1;
    // Fills the strip from the right, skipping a hidden chooser so that it leaves no gap. With w
    // 600, a sort chooser 120 wide and rounds 100 wide, they take 480 to 600 and 380 to 480, and
    // the status gets 0 to 380.
    for (u32 id : {V_SORT, V_ROUNDS}) {
        HFrame c = Child(f, id);
        if (!c || !FrIsShown(c)) continue;
        const FrSize s = AtnMeasure(c, w / 3, band);
        FrRect r{fmaxf(strip.x0, right - s.w), strip.y0, right, strip.y1};
        FrLayoutPlace(c, 0x60, &r, nullptr);
        right = r.x0;
    }
    if (HFrame status = Child(f, V_STATUS)) {
        FrRect r{strip.x0, strip.y0, right, strip.y1};
        FrLayoutPlace(status, 0x60, &r, nullptr);
    }
    area.y1 = fmaxf(area.y0, strip.y0 - line / 2);
    HFrame close = Child(f, V_CLOSE), back = Child(f, V_BACK);
    const float row = fmaxf(AtnMeasure(close, 120, h).h, AtnMeasure(back, 120, h).h);
    FrRect buttons{area.x0, area.y0, area.x1, area.y0 + row};
    // The 120 repeats the width both buttons were measured at above; change them together, or the
    // row's height may not suit the buttons placed in it.
    FrPlaceSize size{0x4, 120, 0, 0, 0, 0, 0};
    if (close) FrLayoutPlace(close, 0x89, &buttons, &size);
    if (back && FrIsShown(back)) FrLayoutPlace(back, 0x09, &buttons, &size);
    area.y0 = fminf(area.y1, area.y0 + row + line);
    if (HFrame parties = Child(f, V_PARTIES)) FrLayoutPlace(parties, 0x60, &area, nullptr);
}

}  // namespace

// Message 75 sets the tournament, 72 the round and 73 the sort mode; 71 refreshes the parties,
// details and status, 74 checks for a changed record, and 70 shows or hides Back. 71 does nothing
// until both a tournament and a round are set.
u32 AtnViewPartiesProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    View* v = (View*)*r->param;
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        v = new View{r->frame};
        *r->param = (uintptr_t)v;
        HFrame f = r->frame;
        FrCreate(f, 0x100, V_DETAIL, AtnTournamentDetailProc, 0, nullptr);
        HFrame back = FrCreate(f, 0x20100, V_BACK, GmShellOr(shell.button, CtlBtnProc), 0, nullptr);
        HFrame close = FrCreate(f, 0x20100, V_CLOSE, GmShellOr(shell.button, CtlBtnProc), 0, nullptr);
        if (back) CtlBtnSetText(back, TextFromId(27));
        if (close) CtlBtnSetText(close, TextFromId(40));
        if (HFrame status = FrCreate(f, 0x80100, V_STATUS, CtlTextProc, 0, nullptr)) FrSetTextStyle(status, 8);
        FrCreate(f, 0x100, V_ROUNDS, GmShellOr(shell.dropList, CtlDropListProc), 0, nullptr);
        // Without a menu procedure from the shell there is no V_SORT child at all, which is why
        // its other uses test the frame first.
        if (shell.dropMenu) {
            // The menu opens from a check button showing the sort mode.
            const uintptr_t opener[2] = {(uintptr_t)GmShellOr(shell.button, CtlBtnProc), 0};
            // The opener array is local, so its address is good only while this block runs.
            FrCreate(f, 0x100, V_SORT, shell.dropMenu, (uintptr_t)opener, nullptr);
        }
        FrCreate(f, 0, V_PARTIES, AtnPartyListProc, 0, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        delete v;
        *r->param = 0;
        break;
    case 70:
        if (HFrame back = Child(r->frame, V_BACK)) FrShow(back, in != nullptr);
        FrInvalidateLayout(r->frame);
        return 0;
    case 71:
        // Exists comes last because it can notify the parent: a view with no tournament or round
        // yet must not ask to be left.
        if (v && v->tournament && v->round && Exists(v)) {
            if (HFrame parties = Child(r->frame, V_PARTIES)) FrSendMsg(parties, 70, nullptr, nullptr);
            if (HFrame detail = Child(r->frame, V_DETAIL)) FrSendMsg(detail, 70, nullptr, nullptr);
            Status(v, AtnTournOf(MsCliTournGet(v->tournament)));
        }
        return 0;
    case 72: {
        const u32 round = (u32)(uintptr_t)in;
        ED_ASSERT(round != 0, kSrc, ED_LINE(310));
        if (!v || !round) return 0;
        // Kept even when the chooser has no such entry yet, since FillRounds selects it once the
        // rounds are there.
        v->round = round;
        if (HFrame rounds = Child(r->frame, V_ROUNDS)) {
            // Starts at 0, so a chooser that leaves the count alone is not told to select an entry
            // it may not have.
            u32 entries = 0;
            FrSendMsg(rounds, 74, &entries, nullptr);
            if (round - 1 < entries) FrSendMsg(rounds, 81, (void*)(uintptr_t)(round - 1), nullptr);
        }
        // The list copies both numbers while it handles the message, so a local array will do. It
        // also drops its old rows then; the new round's parties appear only with the next message
        // 71 to this view.
        const u32 pair[2] = {v->tournament, round};
        if (HFrame parties = Child(r->frame, V_PARTIES)) FrSendMsg(parties, 71, (void*)pair, nullptr);
        return 0;
    }
    case 73: {
        const u32 mode = (u32)(uintptr_t)in;
        PrSetNumber(PREF_SORT, mode);
        if (HFrame sort = Child(r->frame, V_SORT)) {
            FrSendMsg(sort, 75, (void*)(uintptr_t)mode, nullptr);
            HFrame face = 0;
            FrSendMsg(sort, 73, nullptr, &face);
            // Modes 0 and 1 each have a tip; for other modes, or with no tip procedure, the old
            // tip is cleared so that it cannot describe a mode no longer in force.
            const u32 tip = mode == 0 ? 64052 : mode == 1 ? 64054 : 0;
            if (face && tip && shell.tipText) {
                const wchar* text = TextFromId(tip);
                // The size is in bytes and includes the terminator: a text of 5 characters counts
                // as 6, or 12 bytes where wchar takes two.
                FrSetTip(face, 0, shell.tipText, text, (StrLenW(text) + 1) * (u32)sizeof(wchar));
            } else if (face) {
                FrClearTip(face);
            }
        }
        // The list only stores the mode here; the rows change their order at its next Rebuild.
        if (HFrame parties = Child(r->frame, V_PARTIES)) FrSendMsg(parties, 72, (void*)(uintptr_t)mode, nullptr);
        return 0;
    }
    case 74:
        if (v) DataChanged(v);
        return 0;
    case 75:
        if (!v) return 0;
        v->tournament = (u32)(uintptr_t)in;
        if (HFrame detail = Child(r->frame, V_DETAIL)) FrSendMsg(detail, 71, in, nullptr);
        // Takes over the state and count at once, so that a following message 74 with the same
        // record finds nothing changed.
        if (const MsCliTournRec* rec = MsCliTournGet(v->tournament)) {
            v->roundCount = AtnTournOf(rec).roundCount;
            v->state = AtnDerivedState(AtnTournOf(rec));
        }
        FillRounds(v);
        SortVisibility(v);
        return 0;
    // Turns the children's codes into the view's own: 6 for Back, 7 for Close, 8 for a round and 9
    // for a sort mode. The chooser reports an index from 0, so item 2 goes out as round 3. Neither
    // v->round nor the stored sort mode changes here; that waits for messages 72 and 73.
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!v) return 0;
        if (n->childId == V_BACK && n->code == 6) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        else if (n->childId == V_CLOSE && n->code == 6) FrNotifyParent(r->frame, 7, nullptr, nullptr);
        else if (n->childId == V_ROUNDS && n->code == 6)
            FrNotifyParent(r->frame, 8, (void*)(uintptr_t)((u32)(uintptr_t)n->in + 1), nullptr);
        else if (n->childId == V_SORT && n->code == 6) {
            HFrame sort = Child(r->frame, V_SORT);
            // The two arrays run in step, mode beside its text: the menu is given mode 1 first,
            // then mode 0. The mode also goes to AtnSortItemProc as its argument.
            const u32 values[2] = {1, 0}, texts[2] = {64053, 64051};
            for (u32 i = 0; i < 2; i++) {
                const CtlDropMenuEntryRecord entry{values[i], nullptr, AtnSortItemProc, values[i],
                                                   TextFromId(texts[i])};
                FrSendMsg(sort, 70, (void*)&entry, nullptr);
            }
        } else if (n->childId == V_SORT && n->code == 7) {
            FrNotifyParent(r->frame, 9, n->in, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE: ArrangeView(r->frame, ((const float*)in)[0], ((const float*)in)[1]); return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the party list ----

namespace {

// Lives only for the length of the send. The party pointer is borrowed, so the receiving row must
// take what it needs at once; it keeps just the slot.
struct RowRecord {
    u32 category, state, slot;
    const MsCliTournParty* party;
};

HFrame Categories(HFrame list) {
    HFrame view = Child(list, L_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// A category is made when its first party arrives, so one without parties never appears. Its
// number is also its item id, by which later parties find it.
void Add(PartyList* l, u32 c, u32 slot, const MsCliTournParty* p) {
    HFrame cats = Categories(l->frame);
    if (!cats || !p) return;
    HFrame cat = CtlFrameListGetItem(cats, c);
    if (!cat) {
        cat = CtlFrameListAddItem(cats, 0, c, AtnPartyCategoryProc, 0);
        // Message 73 must come before the first row: it gives the category its number and state,
        // and from them its title and whether it is open.
        const u32 rec[2] = {c, l->state};
        if (cat) FrSendMsg(cat, 73, (void*)rec, nullptr);
    }
    RowRecord row{c, l->state, slot, p};
    if (cat) FrSendMsg(cat, 71, &row, nullptr);
}

// Collects parties until the client returns null, then lets the row helpers choose and order those
// of category c. They answer with indexes into this vector, so it must keep its order until the
// rows are added.
void Fill(PartyList* l, u32 c, bool pairs) {
    std::vector<const MsCliTournParty*> parties;
    for (u32 i = 0;; i++) {
        const MsCliTournParty* p = MsCliTournGetParty(l->tournament, l->round, i);
        if (!p) break;
        parties.push_back(p);
    }
    const std::vector<AtnRow> rows = pairs ? AtnRowsPaired(parties, c) : AtnRowsSingle(parties, c);
    for (const AtnRow& row : rows) Add(l, c, row.slot, parties[row.party]);
}

// Builds everything anew from the client's current data. The old categories go first, because Add
// would otherwise find them by id and append the same parties again. A missing tournament record
// counts as state 0.
void Rebuild(PartyList* l) {
    HFrame cats = Categories(l->frame);
    if (cats) FrSendMsg(cats, 70, nullptr, nullptr);
    const u32 n = MsCliTournGetMatchPartyCount(l->tournament, l->round);
    const MsCliTournRec* rec = MsCliTournGet(l->tournament);
    const u32 s = rec ? AtnDerivedState(AtnTournOf(rec)) : 0;
    l->state = s;
    if (HFrame view = Child(l->frame, L_VIEW))
        if (CtlViewGetCorner(view)) CtlViewShowCorner(view, n != 0 && s != 0);
    if (n) {
        const bool pairs = l->sort == 0;
        // State 0 has one plain list without pairs. State 2 fills two categories, and there only
        // the first follows the sort mode: with sort 0, category 1 comes in pairs and category 2
        // singly. In the remaining states the single category follows the mode.
        switch (s) {
        case 0: Fill(l, 0, false); break;
        case 1: Fill(l, 1, pairs); break;
        case 2:
            Fill(l, 1, pairs);
            Fill(l, 2, false);
            break;
        default: Fill(l, 2, pairs); break;
        }
    }
    if (HFrame view = Child(l->frame, L_VIEW)) {
        FrShow(view, n != 0);
        // The new categories take their width from the list's arrangement, which a view that
        // stays shown at the same size would not run again: each poll's answer would leave
        // them without a width, and the parties would go from the screen.
        FrInvalidateLayout(view);
        if (cats) FrInvalidateLayout(cats);
    }
    // Shown exactly when the party view is hidden, as both fill the same area; the wording depends
    // on whether the state is 0.
    if (HFrame empty = Child(l->frame, L_EMPTY)) {
        FrShow(empty, n == 0);
        if (HFrame text = CtlViewGetContent(empty)) CtlTextSetText(text, TextFromId(s ? 61759 : 61758));
    }
}

}  // namespace

// Message 71 sets the tournament and round and empties the list, 72 stores the sort mode, and 70
// rebuilds. The first two fetch no parties, so a 70 must follow before their effect is seen.
u32 AtnPartyListProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    PartyList* l = (PartyList*)*r->param;
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        l = new PartyList{r->frame};
        *r->param = (uintptr_t)l;
        HFrame view = FrCreate(r->frame, 0x20000, L_VIEW, GmShellOr(shell.view, CtlViewProc), 0, nullptr);
        if (view) {
            const CtlViewChildDesc content{0, CtlFrameListProc, 0};
            CtlViewSetContent(view, &content);
            // The column header sits in the view's corner, outside the content, so emptying the
            // categories leaves it in place.
            const CtlViewChildDesc corner{0, AtnPartyListHeaderProc, 0};
            CtlViewSetCorner(view, &corner);
        }
        HFrame empty = FrCreate(r->frame, 0x20000, L_EMPTY, GmShellOr(shell.view, CtlViewProc), 0, nullptr);
        if (empty) {
            const CtlViewChildDesc content{0, CtlTextProc, 0};
            CtlViewSetContent(empty, &content);
        }
        break;
    }
    case FR_MSG_DESTROY:
        delete l;
        *r->param = 0;
        break;
    case 70:
        if (l) Rebuild(l);
        return 0;
    case 71: {
        const u32* pair = (const u32*)in;
        if (!l || !pair) return 0;
        l->tournament = pair[0];
        l->round = pair[1];
        // Clears at once, so that the former round's parties do not stand under the new round
        // until the rebuild.
        if (HFrame cats = Categories(r->frame)) FrSendMsg(cats, 70, nullptr, nullptr);
        const MsCliTournRec* rec = MsCliTournGet(l->tournament);
        if (HFrame view = Child(r->frame, L_VIEW))
            if (HFrame header = CtlViewGetCorner(view))
                FrSendMsg(header, 70, (void*)(uintptr_t)(rec ? rec->kind : 0), nullptr);
        return 0;
    }
    case 72:
        if (l) l->sort = (u32)(uintptr_t)in;
        return 0;
    case FR_MSG_ARRANGE: {
        FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
        for (u32 id : {L_VIEW, L_EMPTY})
            if (HFrame c = Child(r->frame, id)) FrLayoutPlace(c, 0x60, &area, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

namespace {

// Category 3 stands for not yet set: until message 73 arrives, a header click neither opens the
// rows nor saves a flag.
struct Category {
    HFrame frame;
    u32 category = 3;
    u32 rows = 0;
};

u32 CategoryTitle(u32 c, u32 state) { return c == 1 ? 73507 : state == 2 ? 73509 : 73508; }

// The header bar's height while shown: what it measures, at least a line of its text (the bar
// leaves its size to the form files' layout, which may name none).
float HeaderHeight(HFrame category, float w, float h) {
    HFrame header = Child(category, 0);
    if (!header || !FrIsShown(header)) return 0;
    // The extra 6 is part of the minimum, not added to a measured height: a bar that measures 0
    // with a text line of 14 gets 20, while one that measures 30 keeps 30.
    const float measured = AtnMeasure(header, w, h).h;
    const float line = FrGetTextLineHeight(header) + 6;
    return measured > line ? measured : line;
}

}  // namespace

u32 AtnPartyCategoryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Category* c = (Category*)*r->param;
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        c = new Category{r->frame};
        *r->param = (uintptr_t)c;
        // If the shell supplies no header procedure, HeaderHeight gives 0 and the rows take the
        // whole category.
        if (shell.groupHeader) FrCreate(r->frame, 0x300, 0, shell.groupHeader, 0, nullptr);
        FrCreate(r->frame, 0x4200, 1, CtlFrameListProc, 0, nullptr);
        FrSetMouseFlags(r->frame, 0, ~0u);
        break;
    }
    case FR_MSG_DESTROY:
        delete c;
        *r->param = 0;
        break;
    case 70:
    case 71: {
        HFrame rows = Child(r->frame, 1);
        if (!c || !rows || !in) return 0;
        // The record passes through untouched, and the new row reads it during this call.
        if (HFrame row = CtlFrameListAddItem(rows, 0, 0, AtnPartyEntryProc, 0)) {
            FrSendMsg(row, 70, in, nullptr);
            c->rows++;
        }
        return 0;
    }
    case 72:
        if (HFrame rows = Child(r->frame, 1)) FrSendMsg(rows, 70, nullptr, nullptr);
        return 0;
    case 73: {
        const u32* rec = (const u32*)in;
        if (!c || !rec) return 0;
        c->category = rec[0];
        HFrame header = Child(r->frame, 0), rows = Child(r->frame, 1);
        if (rec[0] == 0) {
            if (header) FrShow(header, 0);
            if (rows) FrShow(rows, 1);
        } else {
            // The stored flag means closed, so a category whose flag is clear starts open.
            // Category 1 uses flag 0 and category 2 flag 1; category 0 took the branch above, as
            // it has no flag and its rows stay shown.
            const u32 open = PrGetFlag(rec[0] - 1) == 0;
            if (header) {
                FrShow(header, 1);
                FrSendMsg(header, 73, (void*)TextFromId(CategoryTitle(rec[0], rec[1])), nullptr);
                FrSendMsg(header, 72, (void*)(uintptr_t)open, nullptr);
            }
            if (rows) FrShow(rows, open);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        // The header bar over the rows, each at its own height.
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float h = HeaderHeight(r->frame, m->w, m->h) + AtnMeasure(Child(r->frame, 1), m->w, m->h).h;
        // No width of its own: the list gives the category its width.
        *m->wanted = FrSize{0, h};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame header = Child(r->frame, 0), rows = Child(r->frame, 1);
        // Uses the same helper as FR_MSG_MEASURE, so the space asked for and the space used agree.
        // With h 200 and a header of 20, the header takes 180 to 200 and the rows 0 to 180.
        const float hh = HeaderHeight(r->frame, w, h);
        if (header && FrIsShown(header)) {
            FrRect top{0, h - hh, w, h};
            FrLayoutPlace(header, 0x60, &top, nullptr);
        }
        if (rows && FrIsShown(rows)) {
            FrRect rest{0, 0, w, fmaxf(0, h - hh)};
            FrLayoutPlace(rows, 0x60, &rest, nullptr);
        }
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The category test keeps the flag index at 0 or 1. After the rows are shown or hidden the
        // layout is updated, because the category's height changes with them.
        if (c && n->childId == 0 && n->code == 6 && (c->category == 1 || c->category == 2)) {
            const u32 open = n->in != nullptr;
            PrSetFlag(c->category - 1, !open);
            if (HFrame rows = Child(r->frame, 1)) FrShow(rows, open);
            FrUpdateLayout(r->frame);
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The parameter word holds the pair slot itself, not a pointer, so there is nothing to free on
// destroy. It starts at 5, which the insets below treat as no slot.
u32 AtnPartyEntryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE:
        *r->param = 5;  // the slot, none yet
        FrCreate(r->frame, 0xA0000, 0, CtlTextProc, 0, nullptr);
        for (u32 id = 1; id <= 4; id++) FrCreate(r->frame, 0xA4000, id, CtlTextProc, 0, nullptr);
        FrSetMouseFlags(r->frame, 0, ~0u);
        break;
    case 70: {
        const RowRecord* row = (const RowRecord*)in;
        if (!row || !row->party) return 0;
        *r->param = row->slot;
        const MsCliTournParty* p = row->party;
        // The name is built in two steps: first with the tag if there is one, then that text is
        // placed inside a second format when the party has a number or the state is not 0.
        const CodedString* name =
            p->tag[0] ? TextFormat(2654, 7u, p->name, 8u, p->tag, 0u) : TextFormat(8, 7u, p->name, 0u);
        if (AtnNumber(p)) name = TextFormat(61757, 10u, name, 1u, AtnNumber(p), 0u);
        else if (row->state) name = TextFormat(64873, 10u, name, 0u);
        HFrame f = r->frame;
        CtlTextSetText(Child(f, 0), name);
        // In state 0 the four columns are hidden, and the arrangement then leaves their width to
        // the name.
        const bool columns = row->state != 0;
        for (u32 id = 1; id <= 4; id++) FrShow(Child(f, id), columns);
        const bool b = row->category == 1;
        const u32* bytes = b ? p->bytesB : p->bytesA;
        const u32* values = b ? p->valuesB : p->valuesA;
        CtlTextSetText(Child(f, 1), p->position ? TextFormat(4, 1u, p->position, 0u) : TextFromId(63455));
        // The first figure is a sum: with bytes of 2, 1, 0 and 3 the text gets 5, 1 and 0.
        CtlTextSetText(Child(f, 2), TextFormat(59857, 1u, bytes[3] + bytes[0], 2u, bytes[1], 3u, bytes[2], 0u));
        // Held in a named string because TextFormat is given a pointer into it, which must stay
        // valid through the call.
        const std::u16string fraction = AtnFraction(values[0]);
        CtlTextSetText(Child(f, 3), TextFormat(59855, 1u, values[1], 7u, (const wchar*)fraction.c_str(), 0u));
        CtlTextSetText(Child(f, 4), TextFromId(AtnPartyStateTextId(AtnPartyState(p))));
        // In state 2 the rows of category 2 are greyer, which sets them apart from those of
        // category 1.
        const u32 colour = row->state == 2 && row->category == 2 ? 0xFFA0A0A0u : 0xFFF0F0F0u;
        for (u32 id = 0; id <= 4; id++) AtnColour(Child(f, id), colour);
        FrInvalidateLayout(f);
        return 0;
    }
    case FR_MSG_DRAW:
        if (in) AtnDrawPairBackground(r->frame, (u32)*r->param, (const CtlDrawMsg*)in);
        break;
    case FR_MSG_INSETS: {
        const u32 slot = (u32)*r->param;
        // The default runs first, since it may write the same values; the slots 0 to 3 then
        // replace two of them, and a row without a slot keeps the default.
        u32 result = FrDefProc(r, in, out);
        float* v = (float*)out;
        if (v && (slot == 0 || slot == 2)) v[0] = 11, v[3] = 4;
        else if (v && (slot == 1 || slot == 3)) v[0] = 11, v[1] = 4;
        return result;
    }
    case FR_MSG_MEASURE: {
        // Rows are 32 high; their width is the list's.
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{0, 32};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        FrRect area{4, 4, fmaxf(4, w - 4), fmaxf(4, h - 4)};
        // Indexed by child id. The position goes to the left, then 4, 2 and 3 are taken from the
        // right, 2 apart, and the name gets the rest. With w 500: position 4 to 44, child 4 at 396
        // to 496, child 2 at 314 to 394, child 3 at 232 to 312, name 46 to 230.
        const float widths[5] = {0, 40, 80, 80, 100};
        if (HFrame c = Child(r->frame, 1); c && FrIsShown(c)) {
            FrRect cell{area.x0, area.y0, fminf(area.x1, area.x0 + widths[1]), area.y1};
            FrLayoutPlace(c, 0x60, &cell, nullptr);
            area.x0 = fminf(area.x1, cell.x1 + 2);
        }
        for (u32 id : {4u, 2u, 3u}) {
            HFrame c = Child(r->frame, id);
            if (!c || !FrIsShown(c)) continue;
            FrRect cell{fmaxf(area.x0, area.x1 - widths[id]), area.y0, area.x1, area.y1};
            FrLayoutPlace(c, 0x60, &cell, nullptr);
            area.x1 = fmaxf(area.x0, cell.x0 - 2);
        }
        if (HFrame c = Child(r->frame, 0)) FrLayoutPlace(c, 0x60, &area, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
