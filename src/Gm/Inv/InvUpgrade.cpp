// The upgrade dialog ("InvUpgrade"): what the item will be once the component is applied;
// accepting sends the confirmation, cancelling or closing the cancellation, each once.
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Builds a dialog of fixed size from the open record: a sentence naming component and target, the
// image, name and description of the preview item, and two buttons. Create makes the children
// once, and Arrange finds them by id and fits each into the area the earlier ones left. Both
// answers go through the answered flag, which is set before the request is sent, so accepting
// rules out a later cancellation.
enum : u32 { CHILD_CANCEL = 0, CHILD_APPLY = 1, CHILD_TEXT = 2, CHILD_PREVIEW = 3, CHILD_IMAGE = 4, CHILD_NAME = 5 };

struct Upgrade {
    HFrame frame;
    u32 answered;  // the confirmation went: closing sends no cancellation
};

// Text 3 stands in for an item that is 0 or has no details yet, so the labels get a text either
// way.
const CodedString* Name(u32 item, u32 flags) {
    return item && ItCliItemIsComplete(item) ? ItCliItemGetName(item, flags, 0) : TextFromId(3);
}

void Create(Upgrade* u, const UpgradeOpenRecord* rec) {
    HFrame f = u->frame;
    for (u32 id : {(u32)CHILD_CANCEL, (u32)CHILD_APPLY})
        if (HFrame b = FrCreate(f, 0x20300, id, InvButtonProc(), 0, nullptr))
            CtlBtnSetText(b, TextFromId(id == CHILD_CANCEL ? 24 : 39909));
    // Without a record the fields are 0: the dialog still opens, with the fallback names and no
    // description.
    const UpgradeOpenRecord r = rec ? *rec : UpgradeOpenRecord{};
    // The names fill the format's two parameters, component first and target second, and the 0
    // ends the list.
    if (HFrame t = FrCreate(f, 0x300, CHILD_TEXT, CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(t, TextFormat(52391, (u32)TEXT_PARAM_CODED1, Name(r.component, 1), (u32)TEXT_PARAM_CODED1 + 1,
                                       Name(r.target, 65), 0u));
    if (HFrame t = FrCreate(f, 0x300, CHILD_PREVIEW, CtlTextMlProc, 0, nullptr))
        if (r.preview && ItCliItemIsComplete(r.preview))
            if (const CodedString* text = ItCliItemGetDescription(r.preview, 69, 0); text && *text)
                CtlTextMlSetText(t, text);
    const GmItemImageParam image = {0, 0, r.preview, 0};
    FrCreate(f, 0, CHILD_IMAGE, GmCtlItemImageProc, (uintptr_t)&image, nullptr);
    if (HFrame t = FrCreate(f, 0x300, CHILD_NAME, CtlTextMlProc, 0, nullptr)) {
        FrSetTextStyle(t, 7);
        CtlTextMlSetText(t, Name(r.preview, 65));
    }
}

void Arrange(HFrame f, float w, float h) {
    if (!w || !h) return;
    FrRect area{0, 0, w, h};
    // The gaps follow the font: a line height of 16 gives insets of 8.
    const float half = FrGetTextLineHeight(f) / 2;
    auto place = [&](u32 id, u32 flags, float cw = 0, float ch = 0) {
        FrPlaceSize s{};
        // The mode bits say which sides are given: 0x1 for the width, 0x8 for the height. A 0
        // leaves its bit out, and only the image passes a size.
        if (cw) s.mode |= 0x1, s.w = cw;
        if (ch) s.mode |= 0x8, s.h = ch;
        if (HFrame c = FrGetChild(f, id)) FrLayoutPlace(c, flags, &area, &s);
    };
    place(CHILD_TEXT, 276);
    FrRectInset(0x10, &area, half);
    place(CHILD_CANCEL, 137);
    FrRectInset(0x08, &area, half);
    place(CHILD_APPLY, 265);
    // The buttons were placed with insets at the side, so the full width is given back to the
    // remaining children; the height stays as the text and buttons left it.
    area.x0 = 0, area.x1 = w;
    for (u32 side : {0x10u, 0x01u, 0x04u}) FrRectInset(side, &area, half);
    place(CHILD_IMAGE, 148, 52, 64);
    FrRectInset(0x04, &area, half);
    place(CHILD_NAME, 276);
    FrRectInset(0x10, &area, half);
    place(CHILD_PREVIEW, 20);
}

}  // namespace

u32 InvUpgradeProc(const FrMsgRecord* r, void* in, void* out) {
    Upgrade* u = (Upgrade*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        u = (Upgrade*)MemAlloc(sizeof(Upgrade), MEM_FLAG_ZERO, "InvUpgrade", ED_LINE(80));
        u->frame = r->frame;
        *r->param = (uintptr_t)u;
        // in points at the create parameter, which is itself the record's address, hence the two
        // steps.
        Create(u, in ? *(const UpgradeOpenRecord* const*)in : nullptr);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (u) {
            MemFree(u);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_CLOSE_QUERY:
        // After Apply the flag is already set, so closing then sends nothing.
        if (u && !u->answered) {
            u->answered = 1;
            ItCliDialogCloseRequest();
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; u && n && n->frame != r->frame && n->code == 6) {
            if (n->childId == CHILD_APPLY && !u->answered) {
                u->answered = 1;
                ItCliDialogAccept();
                // Destroying the frame frees u through FR_MSG_DESTROY, so nothing may read it
                // after this call.
                FrDestroy(r->frame);
            } else if (n->childId == CHILD_CANCEL) {
                // Cancel sends no request here; it asks for the close, and the close query sends
                // the cancellation.
                FrDestroyRequest(r->frame);
            }
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{360, 200};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
