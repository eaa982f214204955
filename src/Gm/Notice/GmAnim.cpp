// The animation monitor (developer): per agent, the animation sequence and animation it
// plays, one row per agent, shown while it has rows; closing it only hides it.
#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Notice/Notice.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmAnim.cpp";

enum : u32 {
    N_ROW = 0x10000015,
    N_ROW_GONE = 0x10000016,
    CHILD_SEPARATOR = 4,
    CHILD_LIST = 5,
};

// Left edges as fractions of the width, used by the headings and by the rows alike so that the
// columns line up.
const float kColumnX[4] = {0, 0.1f, 0.45f, 0.625f};

// Passes the text as the string parameter of text 8, so that plain literals can go where formatted
// text is used.
const wchar* Literal(const char16_t* text) { return TextFormat(8, (u32)TEXT_PARAM_STR1, (const wchar*)text, 0u); }

// The list is the content of the scrolling view and not a direct child of the monitor. Returns 0
// when the view is absent, which the callers test for.
HFrame RowList(HFrame monitor) {
    HFrame view = FrGetChild(monitor, CHILD_LIST);
    return view ? CtlViewGetContent(view) : 0;
}

void MonitorInit(HFrame frame) {
    FrSetTitle(frame, Literal(u"Animation Monitor"));
    static const char16_t* const kHeads[4] = {u"Agent", u"Name", u"Sequence", u"Animation"};
    const u32 colour = 0xFFFFFF80;  // bytes {255, 255, 128, 255}, blue first
    // The headings take the child ids 0 to 3, equal to their column, which is how MonitorArrange
    // finds them again; the separator and the list follow as 4 and 5.
    for (u32 i = 0; i < 4; i++)
        if (HFrame h = FrCreate(frame, 0x80300, i, CtlTextProc, (uintptr_t)Literal(kHeads[i]), nullptr)) {
            FrSendMsg(h, 74, (void*)&colour, nullptr);
            FrSendMsg(h, 75, (void*)(uintptr_t)8, nullptr);
        }
    FrCreate(frame, 0x300, CHILD_SEPARATOR, FrDefProc, 0, nullptr);
    if (HFrame view = FrCreate(frame, 0x20300, CHILD_LIST, CtlViewProc, 0, nullptr)) {
        const CtlViewChildDesc content{0, CtlFrameListProc, 0};
        CtlViewSetContent(view, &content);
        FrSetMouseFlags(view, 0, ~0u);
    }
    GmViewPushDialogProc(frame, 25);
    FrRegisterNotice(frame, N_ROW);
    FrRegisterNotice(frame, N_ROW_GONE);
    // Starts hidden, as there are no rows yet; the first N_ROW shows it.
    FrShow(frame, 0);
}

void MonitorArrange(HFrame frame, const float* size) {
    const float w = size[0], h = size[1], l = FrGetTextLineHeight(frame);
    for (u32 i = 0; i < 4; i++)
        if (HFrame c = FrGetChild(frame, i)) FrSetRectAnchored(c, FrPoint{kColumnX[i] * w, h - l}, FrSize{0.2f * w, l});
    FrRect rest{0, 0, w, h};
    // Takes off the one line of height that the headings use; the separator and the list are
    // placed in what remains.
    FrRectInset(0x10, &rest, l);
    if (HFrame sep = FrGetChild(frame, CHILD_SEPARATOR)) {
        FrPlaceSize s{};
        FrLayoutPlace(sep, 304, &rest, &s);
    }
    if (HFrame list = FrGetChild(frame, CHILD_LIST)) {
        FrPlaceSize s{};
        FrLayoutPlace(list, 96, &rest, &s);
    }
}

// Allocated on the row's FR_MSG_CREATE, held in its frame's parameter slot and freed on
// FR_MSG_DESTROY.
struct Row {
    float tallest = 0;
};

// Fills the four cells from the description. With create set it makes them first, under their
// column numbers as child ids, and later calls look them up by those ids.
void RowTexts(HFrame row, const GmAnimRowDesc* d, bool create) {
    const wchar* texts[4] = {TextFormat(4, (u32)TEXT_PARAM_NUM1, (u32)d->agent, 0u), d->name, d->sequence,
                             d->animation};
    const u32 white = 0xFFFFFFFF;
    for (u32 i = 0; i < 4; i++) {
        HFrame c = FrGetChild(row, i);
        if (create) {
            c = FrCreate(row, 0, i, i == 1 ? CtlTextMlProc : CtlTextProc, 0, nullptr);
            if (!c) continue;
            // Column 1 is a CtlTextMlProc, which is sent its colour as message 77, where the plain
            // text cells get 74.
            FrSendMsg(c, i == 1 ? 77 : 74, (void*)&white, nullptr);
            if (i == 1) FrSendMsg(c, 79, (void*)(uintptr_t)8, nullptr);
            FrSendMsg(c, 75, (void*)(uintptr_t)8, nullptr);
        }
        // A null text leaves the cell as it was, so an update may carry only the columns that
        // changed.
        if (c && texts[i]) FrSendMsg(c, 76, (void*)texts[i], nullptr);
    }
}

const float kRowWidth[4] = {0.085f, 0.335f, 0.16f, 0};

// The last column takes what 0.61 of the width leaves, and its entry in kRowWidth is not read. At
// width 400 the columns are 34, 134, 64 and 156 wide.
float RowWidth(u32 i, float w) { return i == 3 ? w - 0.61f * w : kRowWidth[i] * w; }

}  // namespace

u32 GmAnimMonitorProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->style |= 0x20;
        break;
    case FR_MSG_CLOSE_QUERY:
        // The rows are kept and still updated while hidden. The monitor comes back when a new
        // agent gets a row, or when a row goes and others remain.
        FrShow(r->frame, 0);
        if (out) *(u32*)out = 1;
        return 1;
    case FR_MSG_CREATE: MonitorInit(r->frame); break;
    case FR_MSG_ARRANGE:
        if (in) MonitorArrange(r->frame, (const float*)in);
        return 0;
    case N_ROW: {
        const GmAnimRowDesc* d = (const GmAnimRowDesc*)in;
        HFrame list = RowList(r->frame);
        if (!d || !list) return 1;
        // The agent number is the item's id in the list, so each agent has at most one row.
        HFrame item = CtlFrameListGetItem(list, (u32)d->agent);
        if (!item) {
            item = CtlFrameListAddItem(list, 0x300, (u32)d->agent, GmAnimRowProc, (uintptr_t)d);
            // The list keeps its place: it arranges again for the new row and grows with it.
            if (FrIsValid(list)) {
                FrInvalidateLayout(list);
                FrUpdateLayout(list);
            }
            // Only a new row shows the monitor; showing it on every update would at once undo the
            // user's closing it.
            FrShow(r->frame, 1);
        }
        // An existing row gets its new texts here; a row just added already has them from its
        // creation, and setting them again changes nothing.
        if (item) FrSendMsg(item, N_ROW, in, nullptr);
        return 1;
    }
    case N_ROW_GONE: {
        HFrame list = RowList(r->frame);
        if (!in || !list) return 1;
        const u32 agent = *(const u32*)in;
        // For an agent without a row nothing changes, and going on to FrShow could reopen a
        // monitor the user has closed.
        if (!CtlFrameListGetItem(list, agent)) return 1;
        FrSendMsg(list, 72, (void*)(uintptr_t)agent, nullptr);
        // Starts as 1, so the monitor is hidden if the list leaves the answer unwritten.
        u32 empty = 1;
        FrSendMsg(list, 77, nullptr, &empty);
        FrShow(r->frame, empty ? 0 : 1);
        return 1;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmAnimRowProc(const FrMsgRecord* r, void* in, void* out) {
    Row* row = r->param ? (Row*)*r->param : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The incoming pointer leads to the creation parameter, which is itself the description's
        // address given to CtlFrameListAddItem, hence the two steps.
        const GmAnimRowDesc* d = in ? (const GmAnimRowDesc*)*(const uintptr_t*)in : nullptr;
        *r->param = (uintptr_t) new Row;
        FrSetMouseFlags(r->frame, 0, ~0u);
        if (d) RowTexts(r->frame, d, true);
        return 0;
    }
    case FR_MSG_DESTROY:
        delete row;
        *r->param = 0;
        return 0;
    case N_ROW:
        if (in) RowTexts(r->frame, (const GmAnimRowDesc*)in, false);
        return 1;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        for (u32 i = 0; i < 4; i++) {
            const float width = RowWidth(i, size[0]);
            if (width < 0) EdAssertFail("width >= 0", kSrc, ED_LINE(230));
            if (HFrame c = FrGetChild(r->frame, i))
                FrSetRectAnchored(c, FrPoint{kColumnX[i] * size[0], 0}, FrSize{width, size[1]});
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Starts from the greatest height measured so far: a row that once needed 30 still reports
        // 30 when its new texts need only 15.
        float tallest = row ? row->tallest : 0;
        for (u32 i = 0; i < 4; i++)
            if (HFrame c = FrGetChild(r->frame, i)) {
                FrSize s;
                // Measures with the same RowWidth that FR_MSG_ARRANGE uses, so the height fits the
                // width the cell really gets.
                FrGetLayoutSize(&s, c, FrSize{RowWidth(i, m->w), m->h});
                tallest = std::max(tallest, s.h);
            }
        // The row never shrinks.
        if (row) row->tallest = tallest;
        *m->wanted = FrSize{m->w, tallest};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
