// The header text.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

// A text control on top of CtlTextProc that adds a background strip when drawn, sets its colour
// and text style on creation, and fills in its own insets; FrDefProc sees the messages handled
// here too.
u32 UiCtlHeaderTextProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlTextProc; break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 0x4) {
            const u32 size[2] = {512, 32}, origin[2] = {0, 0};
            // The size is passed as the extent too, so the whole 512 by 32 image is used.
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
