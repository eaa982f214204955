// The validation error dialog: a login succeeded for an account whose e-mail address is not
// validated yet. It names the address and offers, as links in its texts, to change it, to
// send the validation mail again or to go on, and a cancel button.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiError.h"
#include "Ui/UiLogin.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiReconnect.h"

namespace {

// Lets the user deal with an address that is not validated, and tells the login frame the outcome
// as code 6 to 9. The dialog keeps no record of its own: what it is doing shows in which child
// frames exist and whether it is enabled. Resend disables it, opens a wait popup and sends the
// request; OnResent takes the posted answer and then notifies the parent, enables the dialog or
// opens an error box. Measuring and arranging use the same heights and gaps, so a change to one
// must be made in the other.
const char kUiLoginValidationSrc[] = "UiLoginValidation";

enum : u32 {
    ID_ADDRESS = 0,
    RESULT_RESEND = 17,
    // The number GcCancelRequest is given to stop a resend.
    REQUEST_RESEND = 3,
};

HFrame Child(HFrame d, u32 id) { return FrGetChild(d, id); }

// Packs the bytes in memory order r, g, b, a. On a little-endian machine 184, 234, 255, 255 reads
// as 0xFFFFEAB8.
u32 Colour(u8 r, u8 g, u8 b, u8 a) {
    const u8 bytes[4] = {r, g, b, a};
    u32 c;
    memcpy(&c, bytes, 4);
    return c;
}

// Also runs as the retry from the error box, so an existing wait popup is kept and not created
// twice.
void Resend(HFrame d) {
    FrEnable(d, 0);
    if (!Child(d, UI_VALIDATION_WAIT)) FrCreate(d, FR_STYLE_POPUP, UI_VALIDATION_WAIT, DlgNetCancelProc, 0, nullptr);
    // Registered before the request goes out, so that its answer cannot be missed.
    FrRegisterNotice(d, FR_NOTICE_POSTED);
    GcSendValidationRequest();
}

void OnResent(HFrame d, const UiPostedRecord* p) {
    // The registration lasts for one request; the next Resend makes it again.
    FrUnregisterNotice(d, FR_NOTICE_POSTED);
    if (HFrame wait = Child(d, UI_VALIDATION_WAIT)) FrDestroy(wait);
    // Remains when the answer is too short to hold a code, so the user sees an error and not a
    // success.
    u32 code = 0xFFFFFFFFu;
    if (p->data && p->bytes >= 4) memcpy(&code, p->data, 4);
    else LogPrintf(1, "Validation mail result of %u bytes", p->bytes);
    if (code == 0) {
        // The login frame destroys this dialog on code 9, so d must not be used after this call.
        FrNotifyParent(d, 9, nullptr, nullptr);
    } else if (code == 1) {
        // Code 1 ends the attempt without a message and makes the links usable again.
        FrEnable(d, 1);
    } else {
        UiErrorReply reply{};
        reply.result = code;
        if (HFrame old = Child(d, UI_VALIDATION_ERROR)) FrDestroy(old);
        // The dialog stays disabled under the error box until the box is answered: 7 sends again,
        // 6 enables the dialog.
        UiErrorShow(d, UI_VALIDATION_ERROR, RESULT_RESEND, &reply);
    }
}

void OnNotify(HFrame d, const FrNotifyRecord* n) {
    switch (n->childId) {
    // The three texts answer when their link is activated.
    case UI_VALIDATION_CHANGE:
        if (n->code == 7) FrNotifyParent(d, 6, nullptr, nullptr);
        break;
    case UI_VALIDATION_RESEND:
        if (n->code == 7) Resend(d);
        break;
    case UI_VALIDATION_CONTINUE:
        if (n->code == 7) FrNotifyParent(d, 8, nullptr, nullptr);
        break;
    case UI_VALIDATION_CANCEL:
        if (n->code == 6) FrNotifyParent(d, 7, nullptr, nullptr);
        break;
    case UI_VALIDATION_ERROR:
        if (n->code == 7) Resend(d);
        else if (n->code == 6) FrEnable(d, 1);
        break;
    case UI_VALIDATION_WAIT:
        if (n->code == 7) {
            // One cancel is enough, so the popup is disabled. It is removed only when the posted
            // result reaches OnResent.
            if (HFrame wait = Child(d, UI_VALIDATION_WAIT)) FrEnable(wait, 0);
            GcCancelRequest(REQUEST_RESEND);
        }
        break;
    default: break;
    }
}

void Create(HFrame d, const UiLoginSuccess* s) {
    // The login frame opens this dialog for these two states only, and the result must stay valid
    // while the address text is formatted.
    if (!s || !s->result || (s->validationState != 2 && s->validationState != 3))
        EdAssertFail("validation state 2 or 3", kUiLoginValidationSrc, ED_LINE(90));
    FrCreate(d, 0x20300, ID_ADDRESS, CtlTextProc, (uintptr_t)TextFormat(334, 7u, s->result->accountName, 0u), nullptr);
    const u32 texts[3] = {335, 336, 337};
    const u32 normal = Colour(240, 240, 240, 255), link = Colour(184, 234, 255, 255), hover = Colour(223, 245, 255, 255);
    for (u32 i = 0; i < 3; i++) {
        // The three texts take consecutive child ids from UI_VALIDATION_CHANGE on, and the measure
        // and arrange loops rely on that.
        HFrame text = FrCreate(d, 0x300, UI_VALIDATION_CHANGE + i, CtlTextMlProc, (uintptr_t)TextFromId(texts[i]), nullptr);
        FrSendMsg(text, 77, (void*)&normal, nullptr);
        FrSendMsg(text, 74, (void*)&link, nullptr);
        FrSendMsg(text, 76, (void*)&hover, nullptr);
    }
    FrCreate(d, 0x222300, UI_VALIDATION_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(24), nullptr);
}

// The height a child wants at the given width, so wrapped texts count all their lines. A missing
// child gives 0.
float Height(HFrame child, float width) {
    FrSize size{0, 0};
    if (child) FrGetLayoutSize(&size, child, FrSize{width, 0});
    return size.h;
}

}  // namespace

u32 UiValidationDlgProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame d = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: Create(d, in ? *(const UiLoginSuccess* const*)in : nullptr); break;
    case FR_MSG_NOTIFY: OnNotify(d, (const FrNotifyRecord*)in); break;
    case FR_NOTICE_POSTED: {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        if (p && p->code == RESULT_RESEND) OnResent(d, p);
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float line = FrGetTextLineHeight(d);
        // Each of the four texts is followed by a gap of one line, then comes the button. With a
        // line of 16, texts of 32, 16, 16 and 16 and a button of 24, the total is 168.
        float h = Height(Child(d, ID_ADDRESS), m->w) + line;
        for (u32 id = UI_VALIDATION_CHANGE; id <= UI_VALIDATION_CONTINUE; id++) h += Height(Child(d, id), m->w) + line;
        h += Height(Child(d, UI_VALIDATION_CANCEL), m->w);
        if (m->wanted) *m->wanted = FrSize{m->w, h};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        const float w = size[0], line = FrGetTextLineHeight(d);
        // Starts at the top edge and works down, as y grows upwards. With the sizes above, the
        // texts land at 136, 104, 72 and 40, leaving y at 24 for the button.
        float y = size[1];
        for (u32 id = ID_ADDRESS; id <= UI_VALIDATION_CONTINUE; id++) {
            HFrame c = Child(d, id);
            // Ids without a child are passed over and take up no room.
            if (!c) continue;
            const float h = Height(c, w);
            y -= h;
            FrSetRectAnchored(c, FrPoint{0, y}, FrSize{w, h});
            y -= line;
        }
        if (HFrame cancel = Child(d, UI_VALIDATION_CANCEL)) {
            FrSize want{0, 0};
            FrGetLayoutSize(&want, cancel, FrSize{w, 0});
            // The button keeps the size it wants and sits at the right edge.
            FrSetRectAnchored(cancel, FrPoint{w - want.w, y - want.h}, want);
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
