// The plain and the live tooltip.
#include "Ui/UiTip.h"

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Each tip is a frame with one text child, whose layout gives the tip its size. The plain tip
// fills the child once at creation; the live tip has its factory make a provider, shows that
// provider's text and registers the notices it names. Later messages go to the provider, which
// decides whether the text is read again. The TipObject in the frame's parameter word owns the
// provider, and both are freed on destroy.
const char kUiTipSrc[] = "UiTip";

struct TipObject {
    HFrame frame;
    UiTipProvider* provider;
};

HFrame MakeText(HFrame tip, const wchar* text) {
    HFrame child = FrCreate(tip, 640, 0, CtlTextMlProc, 0, nullptr);
    FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
    CtlTextMlSetText(child, text);
    return child;
}

void Measure(const FrMsgRecord* record, void* in) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    // Style 4096 wins when 8192 is set too. The chosen width is then cut to what is available:
    // with 300 on offer, a tip with neither style is laid out at 300 instead of 400.
    float width = FrTestStyle(record->frame, 4096) ? 200.0f : FrTestStyle(record->frame, 8192) ? 600.0f : 400.0f;
    if (width > m->w) width = m->w;
    FrSize size{0, 0};
    if (HFrame child = FrGetChild(record->frame, 0)) FrGetLayoutSize(&size, child, FrSize{width, m->h});
    if (m->wanted) *m->wanted = size;
}

TipObject* NewObject(const FrMsgRecord* record) {
    TipObject* o = new (MemAlloc(sizeof(TipObject), 0, kUiTipSrc, ED_LINE(38))) TipObject{record->frame, nullptr};
    *record->param = (uintptr_t)o;
    return o;
}

void FreeObject(const FrMsgRecord* record) {
    TipObject* o = (TipObject*)*record->param;
    if (!o) return;
    // Only live tips have a provider; a plain tip leaves it null.
    if (o->provider) delete o->provider;
    MemFree(o);
    *record->param = 0;
}

}  // namespace

u32 UiTipTextProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: UiCtlTipClassBase((FrClassInfo*)in); break;
    case FR_MSG_CREATE: {
        const wchar* text = in ? *(const wchar* const*)in : nullptr;
        if (!text) EdAssertFail("text", kUiTipSrc, ED_LINE(59));
        NewObject(record);
        MakeText(record->frame, text);
        break;
    }
    case FR_MSG_DESTROY: FreeObject(record); break;
    case FR_MSG_MEASURE: Measure(record, in); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiTipProviderProc(const FrMsgRecord* record, void* in, void* out) {
    TipObject* o = record->param ? (TipObject*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: UiCtlTipClassBase((FrClassInfo*)in); break;
    case FR_MSG_CREATE: {
        const UiTipProviderData* data = in ? *(const UiTipProviderData* const*)in : nullptr;
        if (!data || !data->factory) EdAssertFail("factory", kUiTipSrc, ED_LINE(78));
        o = NewObject(record);
        o->provider = data->factory(data);
        MakeText(record->frame, o->provider->GetText());
        Array<u32> codes;
        o->provider->GetNotices(&codes);
        for (u32 i = 0; i < codes.count; i++) FrRegisterNotice(record->frame, codes.data[i]);
        break;
    }
    case FR_MSG_DESTROY: FreeObject(record); break;
    case FR_MSG_MEASURE: Measure(record, in); return 0;
    default:
        // Creation, destruction, measuring and the class messages never reach the provider.
        // Whatever it answers, FrDefProc still gets the message afterwards.
        if (o && o->provider && record->message != FR_MSG_CLASS_FIRST && record->message != FR_MSG_CLASS_END &&
            o->provider->OnMessage(record, in, out)) {
            if (HFrame child = FrGetChild(record->frame, 0)) CtlTextMlSetText(child, o->provider->GetText());
        }
        break;
    }
    return FrDefProc(record, in, out);
}
