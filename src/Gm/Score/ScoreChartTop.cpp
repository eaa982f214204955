// The score chart window "ScoreChart": the history graph of the match's scores, a chooser of
// what it plots (kept for the run) and a scroll bar that follows new samples while the view
// is at the end.
#include "Base/Rtl/EdError.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Score/ScoreInt.h"
#include "Text/Text.h"

namespace {

// Relays between three child windows. Choosing a plot stores the mode and sends it to the graph;
// moving the scroll bar sends its new position to the graph; the graph in turn reports how much
// content lies beyond its view, which sets the bar's range. This window keeps no position of its
// own and reads it from the bar when needed. The children are created first and then looked up by
// id.
const char kSrc[] = "ScoreChartTop";

enum : u32 {
    CHILD_HISTORY = 0,
    CHILD_LIST = 1,
    CHILD_SCROLL = 2,
};
// Captions pair by index with kScorePlotModes, so both arrays must keep the same order.
const u32 kModeTexts[3] = {53736, 53227, 53228};

u32 Position(HFrame scroll) {
    u32 p = 0;
    FrSendMsg(scroll, 73, nullptr, &p);
    return p;
}

void SetPosition(HFrame scroll, u32 p) { FrSendMsg(scroll, 78, (void*)(uintptr_t)p, nullptr); }

void ScrollGraph(HFrame frame, u32 p) {
    if (HFrame graph = FrGetChild(frame, CHILD_HISTORY)) FrSendMsg(graph, 72, (void*)(uintptr_t)p, nullptr);
}

void Create(HFrame frame) {
    const GmShellCalls& shell = GmShell();
    HFrame list = FrCreate(frame, 0, CHILD_LIST, GmShellOr(shell.dropList, CtlDropListProc), 0, u"ScoreDroplist");
    const u32 mode = ScorePlotMode();
    FrCreate(frame, 0, CHILD_HISTORY, ScoreHistoryProc, mode, u"History");
    HFrame scroll = FrCreate(frame, 0x2000, CHILD_SCROLL, GmShellOr(shell.scroll, CtlScrollProc), 0, u"Scrollbar");
    if (list) {
        for (u32 i = 0; i < 3; i++) CtlDropListAddItem(list, TextFromId(kModeTexts[i]), kScorePlotModes[i]);
        // The list is told a row, not a mode: mode 2 stands first in kScorePlotModes, so it
        // selects row 0.
        for (u32 i = 0; i < 3; i++)
            if (kScorePlotModes[i] == mode) FrSendMsg(list, 81, (void*)(uintptr_t)i, nullptr);
    }
    if (scroll) {
        const u32 range[2] = {0, 0};
        FrSendMsg(scroll, 79, (void*)range, nullptr);
        SetPosition(scroll, 0);
    }
    // Without the form files' layout the window places its children itself.
    if (!FrApplyLayout(frame, u"ScoreChart")) FrSetUserData(frame, 1);
}

// The drop list across the top, the scroll bar along the bottom, the graph between them.
void Arrange(HFrame frame, float w, float h) {
    // y runs upwards here. With h 320, a list 20 high and a bar 16 high, the list takes 300 to
    // 320, the bar 0 to 16 and the graph 16 to 296. A missing or hidden child measures 0 and takes
    // no height from the graph.
    HFrame list = FrGetChild(frame, CHILD_LIST), scroll = FrGetChild(frame, CHILD_SCROLL);
    const float lh = ScoreMeasure(list, w, h).h, sh = ScoreMeasure(scroll, w, h).h;
    FrRect top{0, h - lh > 0 ? h - lh : 0, w, h};
    if (list) FrLayoutPlace(list, 0x60, &top, nullptr);
    FrRect bottom{0, 0, w, sh < h ? sh : h};
    if (scroll) FrLayoutPlace(scroll, 0x60, &bottom, nullptr);
    FrRect middle{0, bottom.y1, w, top.y0 > bottom.y1 ? top.y0 - 4 : bottom.y1};
    if (HFrame graph = FrGetChild(frame, CHILD_HISTORY)) FrLayoutPlace(graph, 0x60, &middle, nullptr);
}

// The old end is read before the new range is set, because it decides whether the view follows. At
// position 100 with range end 132, a report of 102 gives wanted 134; 100 + 32 reaches 132, so the
// view moves on. A view at 60 stays put.
void Range(HFrame frame, u32 beyond) {
    HFrame scroll = FrGetChild(frame, CHILD_SCROLL);
    if (!scroll) return;
    const u32 wanted = beyond + 32;
    const u32 at = Position(scroll);
    u32 range[2] = {0, 0};
    FrSendMsg(scroll, 74, nullptr, range);
    if (wanted == range[1]) return;
    const u32 was = range[1];
    range[0] = 0, range[1] = wanted;
    FrSendMsg(scroll, 79, range, nullptr);
    // A view at (or within 32 of) the end follows the new samples.
    if ((u64)at + 32 >= was && wanted > at + 32) {
        SetPosition(scroll, wanted + 32);
        // The graph gets the position the bar reports, not the one requested.
        ScrollGraph(frame, Position(scroll));
    }
}

void Notify(HFrame frame, const FrNotifyRecord* n) {
    switch (n->childId) {
    case CHILD_LIST:
        if (n->code == 6) {
            HFrame list = FrGetChild(frame, CHILD_LIST);
            const u32 mode = CtlDropListGetItemValue(list, (u32)(uintptr_t)n->in);
            ED_ASSERT(mode <= 2, kSrc, ED_LINE(120));
            if (mode > 2) return;
            ScoreSetPlotMode(mode);
            if (HFrame graph = FrGetChild(frame, CHILD_HISTORY)) FrSendMsg(graph, 71, (void*)(uintptr_t)mode, nullptr);
        }
        break;
    case CHILD_SCROLL: {
        HFrame scroll = FrGetChild(frame, CHILD_SCROLL);
        // Codes 6 to 9 step from the current position, while code 10 carries the new position
        // itself.
        if (n->code >= 6 && n->code <= 9) SetPosition(scroll, ScoreChartStep(Position(scroll), n->code));
        else if (n->code == 10) SetPosition(scroll, (u32)(uintptr_t)n->in);
        ScrollGraph(frame, Position(scroll));
        break;
    }
    case CHILD_HISTORY:
        if (n->code == 6) Range(frame, (u32)(uintptr_t)n->in);
        break;
    default: break;
    }
}

}  // namespace

u32 ScoreChartProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    switch (record->message) {
    case FR_MSG_CREATE: {
        HFrame* self = new HFrame(record->frame);
        *record->param = (uintptr_t)self;
        Create(record->frame);
        break;
    }
    case FR_MSG_DESTROY:
        delete (HFrame*)*record->param;
        *record->param = 0;
        break;
    case FR_MSG_NOTIFY: Notify(record->frame, (const FrNotifyRecord*)in); return 0;
    case FR_MSG_ARRANGE:
        // The flag is set in Create only when the layout could not be applied; otherwise the
        // default procedure handles the arranging.
        if (FrGetUserData(record->frame)) {
            Arrange(record->frame, ((const float*)in)[0], ((const float*)in)[1]);
            return 0;
        }
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w < 540 ? m->w : 540, m->h < 320 ? m->h : 320};
        return 0;
    }
    case 70:
        if (HFrame graph = FrGetChild(record->frame, CHILD_HISTORY)) FrSendMsg(graph, 70, in, nullptr);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

void ScoreInstall(bool on) {
    GmWindowSetProc(41, on ? ScoreChartProc : nullptr);
    GmViewSetChildProc(100, on ? ScoreSummaryProc : nullptr);
}
