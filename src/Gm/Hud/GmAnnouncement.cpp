// The announcement window: one text of the server in a scrolling marked-up view.
#include "Base/Rtl/EdError.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmSocialInt.h"

namespace {

// Without the window's form the window opens at this size, its text scrolling inside.
const float kWindowSize[2] = {360, 160};

}  // namespace

u32 AnnouncementProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; return FrDefProc(record, in, out);
    case FR_MSG_CREATE: {
        const wchar* text = in ? *(const wchar* const*)in : nullptr;
        ED_ASSERT(text, "GmAnnouncement", ED_LINE(40));
        HFrame view = FrCreate(record->frame, 0x20080, 0, GmSocialViewProc(), 0, nullptr);
        if (!view) break;
        const CtlViewChildDesc desc{0, CtlTextMlProc, 0};
        CtlViewSetContent(view, &desc);
        if (HFrame content = CtlViewGetContent(view))
            CtlTextMlSetText(content, (const wchar*)GmSocialLiteral(text ? text : u"").c_str());
        break;
    }
    case FR_MSG_ARRANGE:
        if (HFrame view = FrGetChild(record->frame, 0)) {
            const float* size = (const float*)in;
            FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{size[0], size[1]});
        }
        return 0;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{kWindowSize[0], kWindowSize[1]};
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
