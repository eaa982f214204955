// The tournament list page: every tournament in listing-time order with the entered ones
// marked, the selected one's details above the list, and the buttons to view its parties or
// close; and the detail panel that the party view shows too.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Atn/AtnInt.h"
#include "Gm/Skill/GmSkill.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

// These are child ids of three different parents: the page, the list in it and a row. They may
// repeat, since a lookup starts from its own parent.
enum : u32 {
    PAGE_CLOSE = 0,
    PAGE_VIEW = 1,
    PAGE_CAPTION = 2,
    PAGE_LIST = 3,
    LIST_VIEW = 0,
    LIST_DETAIL = 1,
    ROW_SELECT = 0,
    ROW_NAME = 1,
    ROW_MARK = 2,
    // The detail panel hides the description line when the record carries this id.
    NO_TEXT = 100298,
};

HFrame Child(HFrame f, u32 id) { return FrGetChild(f, id); }

// Each page object keeps its frame and one word.
struct Obj {
    HFrame frame;
    // The meaning depends on the owner: the selected tournament for the page and the list, the
    // row's own id for an entry, and the shown tournament for the detail panel.
    u32 value;
};

// The word is set in FR_MSG_CREATE and cleared in FR_MSG_DESTROY, so handlers for other messages
// test the result before using it.
Obj* Get(const FrMsgRecord* r) { return (Obj*)*r->param; }

// The rows are not direct children of the list but of the scroll view's content, so a missing view
// means no rows.
HFrame Rows(HFrame list) {
    HFrame view = Child(list, LIST_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// The list keeps its rows by listing time, equal times by id.
u32 After(HFrame a, HFrame b) {
    // A row's child id is its tournament id, which is how the comparison finds the records. If
    // either record is gone, the order is left as it is.
    const MsCliTournRec* ra = MsCliTournGet(FrGetChildId(a));
    const MsCliTournRec* rb = MsCliTournGet(FrGetChildId(b));
    if (!ra || !rb) return 0;
    const AtnTourn ta = AtnTournOf(ra), tb = AtnTournOf(rb);
    // The test is strict, so a row never counts as coming after itself.
    return ta.listingTime > tb.listingTime || (ta.listingTime == tb.listingTime && ta.id > tb.id);
}

void SelectTournament(Obj* list, u32 id) {
    // A tournament that has gone since the click counts as no selection.
    if (id && !MsCliTournGet(id)) id = 0;
    list->value = id;
    if (id)
        if (HFrame detail = Child(list->frame, LIST_DETAIL)) {
            // Message 71 only stores the id and 70 builds the texts from it, so they must go in
            // this order.
            FrSendMsg(detail, 71, (void*)(uintptr_t)id, nullptr);
            FrSendMsg(detail, 70, nullptr, nullptr);
        }
    // The page hears of an empty selection too and then disables its view button. The detail panel
    // keeps its old id, but the list hides it while nothing is selected.
    FrNotifyParent(list->frame, 7, (void*)(uintptr_t)id, nullptr);
}

// The rows are brought in line with the client's table rather than rebuilt: vanished ids are
// removed, known rows are reused and new ones added. Rows that stay keep their frames and so their
// marks.
void Refill(Obj* list) {
    HFrame rows = Rows(list->frame);
    if (!rows) return;
    const u32 n = MsCliTournCount();
    if (n == 0) {
        FrSendMsg(rows, 70, nullptr, nullptr);
        return;
    }
    HFrame first = 0;
    u32 firstId = 0;
    CtlFrameListFindItem(rows, 2, 0, &first, &firstId);
    // This has to be found out before any row is added, because it decides below whether the top
    // row is picked.
    const bool wasEmpty = first == 0;
    std::vector<u32> ids;
    u32 cursor = 0;
    while (const MsCliTournRec* r = MsCliTournNext(&cursor)) ids.push_back(r->id);
    // The binary search below needs the ids sorted. The order on screen comes from After instead.
    std::sort(ids.begin(), ids.end());
    std::vector<u32> gone;
    // The walk only collects the ids, because removing a row here would break the step from it to
    // the next one.
    for (HFrame f = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(rows, FR_REL_NEXT_CREATED, f))
        if (!std::binary_search(ids.begin(), ids.end(), FrGetChildId(f))) gone.push_back(FrGetChildId(f));
    for (u32 id : gone) FrSendMsg(rows, 72, (void*)(uintptr_t)id, nullptr);
    for (u32 id : ids) {
        HFrame row = CtlFrameListGetItem(rows, id);
        if (!row) row = CtlFrameListAddItem(rows, 0, id, AtnTournamentEntryProc, 0);
        // Old rows get their record as well, so a changed name or listing time shows up.
        if (row) FrSendMsg(row, 89, (void*)MsCliTournGet(id), nullptr);
    }
    // Only a list that was empty gets its top row picked, so a later refill does not move the
    // player's selection.
    if (wasEmpty) {
        HFrame top = 0;
        u32 topId = 0;
        CtlFrameListFindItem(rows, 2, 0, &top, &topId);
        if (top) FrSendMsg(rows, 88, (void*)(uintptr_t)topId, nullptr);
    }
    // The selected tournament's phase or round counts may have changed even though the selection
    // did not.
    if (HFrame detail = Child(list->frame, LIST_DETAIL)) FrSendMsg(detail, 70, nullptr, nullptr);
}

void Markers(Obj* list) {
    HFrame rows = Rows(list->frame);
    if (!rows) return;
    // Each row is told 1 or 0, so a mark also goes away when the entry does. After a refill this
    // must run again, since new rows start without a mark.
    for (HFrame f = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(rows, FR_REL_NEXT_CREATED, f))
        FrSendMsg(f, 90, (void*)(uintptr_t)(MsCliTournGetEntryValue(FrGetChildId(f)) ? 1 : 0), nullptr);
}

// Top-down stacking in a y-up area: takes height h from the top of the area.
void TakeTop(HFrame f, FrRect* area, float h) {
    // From an area reaching from 0 to 100, a height of 30 gives the child 70 to 100 and leaves 0
    // to 70. A height beyond the area is cut to what remains.
    FrRect r{area->x0, fmaxf(area->y0, area->y1 - h), area->x1, area->y1};
    if (f) FrLayoutPlace(f, 0x60, &r, nullptr);
    area->y1 = r.y0;
}

}  // namespace

// The page owns the buttons and passes messages 70 and 71 on to its list. Upwards it reports code
// 6 to close and code 7 with the selected tournament to open.
u32 AtnListPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Obj* o = Get(r);
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        o = new Obj{r->frame, 0};
        *r->param = (uintptr_t)o;
        HFrame close = FrCreate(r->frame, 0x20100, PAGE_CLOSE, GmShellOr(shell.button, CtlBtnProc), 0, nullptr);
        HFrame view = FrCreate(r->frame, 0x20100, PAGE_VIEW, GmShellOr(shell.button, CtlBtnProc), 0, nullptr);
        HFrame caption = FrCreate(r->frame, 0x100, PAGE_CAPTION, CtlTextProc, 0, nullptr);
        FrCreate(r->frame, 0, PAGE_LIST, AtnTournamentListProc, 0, nullptr);
        if (close) CtlBtnSetText(close, TextFromId(40));
        if (view) {
            CtlBtnSetText(view, TextFromId(59774));
            // The button stays disabled until the list reports a selection other than 0.
            FrEnable(view, 0);
        }
        if (caption) CtlTextSetText(caption, TextFromId(59773));
        break;
    }
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case 70:
    case 71:
        if (HFrame list = Child(r->frame, PAGE_LIST)) FrSendMsg(list, r->message, nullptr, nullptr);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o) return 0;
        if (n->childId == PAGE_CLOSE && n->code == 6) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        else if (n->childId == PAGE_VIEW && n->code == 6)
            FrNotifyParent(r->frame, 7, (void*)(uintptr_t)o->value, nullptr);
        else if (n->childId == PAGE_LIST && n->code == 6) {
            // An activated row goes through the view button instead of notifying the parent
            // directly, so a disabled button blocks this way too.
            if (HFrame view = Child(r->frame, PAGE_VIEW))
                if (FrIsEnabled(view)) FrSendMsg(view, 70, nullptr, nullptr);
        } else if (n->childId == PAGE_LIST && n->code == 7) {
            // The id is kept because the view button's own notification does not carry it.
            o->value = (u32)(uintptr_t)n->in;
            if (HFrame view = Child(r->frame, PAGE_VIEW)) FrEnable(view, o->value != 0);
        }
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        FrRect area{0, 0, w, h};
        HFrame caption = Child(r->frame, PAGE_CAPTION);
        TakeTop(caption, &area, AtnMeasure(caption, w, h).h);
        const float line = FrGetTextLineHeight(r->frame);
        HFrame close = Child(r->frame, PAGE_CLOSE), view = Child(r->frame, PAGE_VIEW);
        // The row is as high as the taller button; a missing or hidden one counts as 0.
        const float row = fmaxf(AtnMeasure(close, 120, h).h, AtnMeasure(view, 120, h).h);
        FrRect buttons{area.x0, area.y0, area.x1, area.y0 + row};
        FrPlaceSize size{0x4, 120, 0, 0, 0, 0, 0};
        if (close) FrLayoutPlace(close, 0x89, &buttons, &size);
        if (view) FrLayoutPlace(view, 0x89, &buttons, &size);
        // The list starts one text line above the buttons: a row of 24 and a line of 16 put its
        // lower edge at 40. In a very low page the edge stops at the area's top.
        area.y0 = fminf(area.y1, area.y0 + row + line);
        if (HFrame list = Child(r->frame, PAGE_LIST)) FrLayoutPlace(list, 0x60, &area, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 AtnTournamentListProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Obj* o = Get(r);
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        o = new Obj{r->frame, 0};
        *r->param = (uintptr_t)o;
        HFrame view = FrCreate(r->frame, 0x20000, LIST_VIEW, GmShellOr(shell.view, CtlViewProc), 0, nullptr);
        if (view) {
            const CtlViewChildDesc content{0x18000, CtlFrameListSelectProc, 0};
            CtlViewSetContent(view, &content);
            // The comparison is set while the content is still empty, so it applies from the first
            // row added.
            if (HFrame rows = CtlViewGetContent(view))
                FrSendMsg(rows, 84, (void*)(CtlFrameListCompareFn)After, nullptr);
        }
        FrCreate(r->frame, 0x300, LIST_DETAIL, AtnTournamentDetailProc, 0, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case 70:
        if (o) Refill(o);
        return 0;
    case 71:
        if (o) Markers(o);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || n->childId != LIST_VIEW) return 0;
        // An entry's code 9 arrives wrapped: the view's code 6 carries the inner record, whose own
        // code tells an activation from other events.
        if (n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 9)
            FrNotifyParent(r->frame, 6, nullptr, nullptr);
        else if (n->code == 7) SelectTournament(o, 0);
        else if (n->code == 8) SelectTournament(o, (u32)(uintptr_t)n->in);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        FrRect area{0, 0, w, h};
        HFrame detail = Child(r->frame, LIST_DETAIL);
        if (detail) {
            FrSize s{0, 0};
            // The size is asked for directly because AtnMeasure gives 0 x 0 for a hidden frame. A
            // hidden panel would then always seem to fit, and its real height would be lost.
            FrGetLayoutSize(&s, detail, FrSize{w, h});
            // The details show only while they take at most half of the page.
            const bool show = h / 2 >= s.h && o && o->value;
            FrShow(detail, show);
            if (show) {
                TakeTop(detail, &area, s.h);
                // One text line is left free between the details and the rows.
                area.y1 = fmaxf(area.y0, area.y1 - FrGetTextLineHeight(r->frame));
            }
        }
        if (HFrame view = Child(r->frame, LIST_VIEW)) FrLayoutPlace(view, 0x60, &area, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 AtnTournamentEntryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Obj* o = Get(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        o = new Obj{r->frame, 0};
        *r->param = (uintptr_t)o;
        if (HFrame sel = FrCreate(r->frame, 0, ROW_SELECT, GmCtlSelectionProc, 0, nullptr)) FrSetZOrder(sel, -1);
        if (HFrame name = FrCreate(r->frame, 0x20300, ROW_NAME, CtlTextProc, 0, nullptr))
            FrSendMsg(name, 75, (void*)(uintptr_t)64, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case 70:
        // Messages 70 and 71 are the plain and the selected look. Each sets both the name's colour
        // and the selection child, so the two stay in step.
        AtnColour(Child(r->frame, ROW_NAME), 0xFFF0F0F0u);
        if (HFrame sel = Child(r->frame, ROW_SELECT)) FrSendMsg(sel, 71, (void*)(uintptr_t)0, nullptr);
        return 0;
    case 71:
        AtnColour(Child(r->frame, ROW_NAME), 0xFFFFEAB8u);
        if (HFrame sel = Child(r->frame, ROW_SELECT)) FrSendMsg(sel, 71, (void*)(uintptr_t)1, nullptr);
        return 0;
    case 89: {
        const MsCliTournRec* rec = (const MsCliTournRec*)in;
        // Only the id is kept from the record, not the pointer, so the row does not depend on the
        // record living on.
        if (!o || !rec) return 0;
        o->value = rec->id;
        const AtnTourn t = AtnTournOf(rec);
        if (HFrame name = Child(r->frame, ROW_NAME))
            CtlTextSetText(name, TextFormat(61756, 10u, TextFromId(t.name), 11u,
                                            ConstTimeFormatDate(0, TimeSeconds2001ToFileTime(t.listingTime)), 0u));
        return 0;
    }
    case 90: {
        HFrame mark = Child(r->frame, ROW_MARK);
        // The mark exists as a child only while the tournament is entered, so a repeated value
        // changes nothing and causes no new layout.
        if (in && !mark) {
            mark = FrCreate(r->frame, 0x20300, ROW_MARK, CtlTextProc, 0, nullptr);
            if (mark) {
                FrSetTextStyle(mark, 2);
                CtlTextSetText(mark, TextFromId(65453));
            }
            FrInvalidateLayout(r->frame);
        } else if (!in && mark) {
            FrDestroy(mark);
            FrInvalidateLayout(r->frame);
        }
        return 0;
    }
    case FR_MSG_MOUSE_DOWN: {
        const u32* m = (const u32*)in;
        // Bit 0 of the second word decides between code 9, which the list treats as an activation,
        // and code 7. The message still goes on to the default procedure.
        if (m && m[0] == 0 && m[4]) FrNotifyParent(r->frame, (m[1] & 1) ? 9 : 7, nullptr, nullptr);
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, 32};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        // In a row 32 high the selection spans 2 to 30, and the texts, inset by 2 more, span 4 to
        // 28. The maximum keeps a very low row from turning the rectangle over.
        FrRect area{0, 2, w, fmaxf(2, h - 2)};
        if (HFrame sel = Child(r->frame, ROW_SELECT)) FrLayoutPlace(sel, 0x60, &area, nullptr);
        area.x0 += 4, area.x1 = fmaxf(area.x0, area.x1 - 4);
        area.y0 += 2, area.y1 = fmaxf(area.y0, area.y1 - 2);
        if (HFrame mark = Child(r->frame, ROW_MARK)) {
            FrLayoutPlace(mark, 0xC8, &area, nullptr);
            area.x1 = fmaxf(area.x0, area.x1 - 2);
        }
        if (HFrame name = Child(r->frame, ROW_NAME)) FrLayoutPlace(name, 0x60, &area, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the detail panel ----

namespace {

// These ids follow the creation loop from 0 to 5, not the order on screen, which LayDetail sets.
enum : u32 {
    LINE_DESCRIPTION = 0,
    LINE_MINIMUM = 1,
    LINE_KIND = 2,
    LINE_NAME = 3,
    LINE_RULES = 4,
    LINE_PHASE = 5,
};

void SetLine(HFrame f, u32 line, const wchar* text) {
    HFrame c = Child(f, line);
    if (!c || !text) return;
    // The name is a CtlTextProc child and the other lines are CtlTextMlProc children, so the
    // setter must match the procedure chosen at creation.
    if (line == LINE_NAME) CtlTextSetText(c, text);
    else CtlTextMlSetText(c, text);
}

void ShowLine(HFrame f, u32 line, bool show) {
    HFrame c = Child(f, line);
    // Layout is invalidated only on a real change, so a regular refresh does not lay the panel out
    // again for nothing.
    if (c && (FrIsShown(c) != 0) != show) {
        FrShow(c, show);
        FrInvalidateLayout(f);
    }
}

void RefreshDetail(Obj* o) {
    // Without a tournament or its record the old texts stay.
    if (!o->value) return;
    const MsCliTournRec* rec = MsCliTournGet(o->value);
    if (!rec) return;
    const AtnTourn t = AtnTournOf(rec);
    HFrame f = o->frame;
    // A minimum of 0 means there is nothing to say, and LayDetail then gives the line no space.
    ShowLine(f, LINE_MINIMUM, t.minimum != 0);
    if (t.minimum) SetLine(f, LINE_MINIMUM, TextFormat(63452, 1u, t.minimum, 0u));
    SetLine(f, LINE_KIND, TextFormat(69946, 1u, t.count, 10u, TextFromId(AtnKindNameId(t.kindIndex)), 0u));
    ShowLine(f, LINE_DESCRIPTION, t.description != NO_TEXT);
    if (t.description != NO_TEXT) {
        if (t.kind == 0) {
            SetLine(
                f, LINE_DESCRIPTION,
                TextFormat(t.description, 10u, TextFromId(76871), 11u, TextFromId(76873), 12u, TextFromId(76875), 0u));
        } else {
            // Kinds other than 0 fill the description by the month of the schedule time. A time in
            // January uses the first row: 41160 as argument 10, the texts 39732, 10696 and 10690
            // joined as argument 11, and 10666 as argument 12.
            const u32* row = AtnMonthRow(AtnMonthOf(t.scheduleTime));
            const CodedString* middle =
                TextFormat(88057, 10u, TextFromId(row[1]), 11u, TextFromId(row[2]), 12u, TextFromId(row[3]), 0u);
            SetLine(f, LINE_DESCRIPTION,
                    TextFormat(t.description, 10u, TextFromId(row[0]), 11u, middle, 12u, TextFromId(row[4]), 0u));
        }
    }
    SetLine(f, LINE_NAME,
            TextFormat(61756, 10u, TextFromId(t.name), 11u,
                       ConstTimeFormatDate(0, TimeSeconds2001ToFileTime(t.listingTime)), 0u));
    SetLine(f, LINE_RULES, TextFormat(AtnRulesTextId(t.kind), 1u, t.rule1, 2u, t.rule2, 0u));
    // The phase text is nested as argument 10 of the line's own text.
    SetLine(f, LINE_PHASE, TextFormat(62465, 10u, AtnPhaseText(t), 0u));
}

// The lines top-down: name, description and a gap, phase, rules, minimum, kind.
float LayDetail(HFrame f, float w, float h, bool apply) {
    // Measuring and arranging share this loop, with apply telling them apart, so the reported
    // height matches the placement.
    FrRect area{0, 0, w, h};
    float used = 0;
    const float line = FrGetTextLineHeight(f);
    for (u32 id : {LINE_NAME, LINE_DESCRIPTION, LINE_PHASE, LINE_RULES, LINE_MINIMUM, LINE_KIND}) {
        HFrame c = Child(f, id);
        // A hidden line adds no height, and a hidden description drops its gap too.
        if (!c || !FrIsShown(c)) continue;
        const float ch = AtnMeasure(c, w, h).h;
        if (apply) TakeTop(c, &area, ch);
        // With a name of 20, a description of 40, a text line of 16, and phase and rules of 18
        // each, the sum is 112 when the other two are hidden.
        used += ch;
        if (id == LINE_DESCRIPTION) {
            used += line;
            area.y1 = fmaxf(area.y0, area.y1 - line);
        }
    }
    return used;
}

u32 InsetsProc(const FrMsgRecord* r, void* in, void* out) {
    // Only the insets are answered here; everything else passes on to the text control beneath.
    if (r->frame && r->message == FR_MSG_INSETS && out) {
        float* v = (float*)out;
        v[0] = 0, v[1] = 2.0f, v[2] = 0, v[3] = 2.0f;
        return 1;
    }
    return FrDefProc(r, in, out);
}

}  // namespace

u32 AtnTournamentDetailProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Obj* o = Get(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        o = new Obj{r->frame, 0};
        *r->param = (uintptr_t)o;
        for (u32 id = 0; id < 6; id++) {
            HFrame c = FrCreate(r->frame, 0x300, id, id == LINE_NAME ? CtlTextProc : CtlTextMlProc, 0, nullptr);
            if (!c) continue;
            // The inset procedure goes on top of each line's control, which adds the spacing
            // without a procedure of its own for every kind of text.
            FrPushProc(c, InsetsProc, 0);
            if (id == LINE_NAME) FrSetTextStyle(c, 8);
        }
        break;
    }
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case 70:
        if (o) RefreshDetail(o);
        return 0;
    case 71:
        // Storing the id changes no text; the sender follows with message 70.
        if (o) o->value = (u32)(uintptr_t)in;
        return 0;
    case FR_MSG_ARRANGE: LayDetail(r->frame, ((const float*)in)[0], ((const float*)in)[1], true); return 0;
    case FR_MSG_MEASURE: {
        // The panel takes the full offered width, and its height is the one the list compares with
        // half of its own.
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, LayDetail(r->frame, m->w, m->h, false)};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
