// The header text and the stat control.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

struct Stat {
    TextArray name;
    u32 value;
};

void ShowStat(HFrame frame, Stat* s) {
    wchar number[16];
    StrPrintfW(number, 16, u"%u", s->value);
    const CodedString* name = s->name.count ? s->name.data : TextFromId(TEXT_ID_NONE);
    CtlTextSetText(frame, TextConcat(name, TextFormat(8, 7u, number, 0u)));
}

}  // namespace

u32 UiCtlHeaderTextProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlTextProc; break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 0x4) {
            const u32 size[2] = {512, 32}, origin[2] = {0, 0};
            CtlDraw().addTexture(record->frame, d->frame, UiCtlArtName(164469), size, origin, size, 7, 0, 2, nullptr);
        }
        break;
    }
    case FR_MSG_CREATE: {
        u32 white = 0xFFFFFFFF;
        FrSendMsg(record->frame, 74, &white, nullptr);
        CtlSendMsg75Param(record->frame, 16);
        FrSetTextStyle(record->frame, 8);
        break;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = 12, o[1] = 8, o[2] = 12, o[3] = 8;
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlStatProc(const FrMsgRecord* record, void* in, void* out) {
    Stat* s = record->param ? (Stat*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlTextProc; break;
    case FR_MSG_CREATE:
        s = new (MemAlloc(sizeof(Stat), 0, "UiCtlStat", ED_LINE(44))) Stat();
        *record->param = (uintptr_t)s;
        break;
    case FR_MSG_DESTROY:
        if (s) {
            s->~Stat();
            MemFree(s);
        }
        *record->param = 0;
        break;
    case 70:
        s->name.Truncate(0);
        if (in) TextAppendString(&s->name, (const CodedString*)in);
        ShowStat(record->frame, s);
        return 0;
    case 72:
        s->value = (u32)(uintptr_t)in;
        ShowStat(record->frame, s);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
