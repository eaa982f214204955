// The game's buttons.
#include "Engine/Controls/Ctl.h"
#include "Ui/Controls/UiCtl.h"

u32 UiCtlBtnProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) *((FrClassInfo*)in)->base = CtlBtnProc;
    return FrDefProc(record, in, out);
}
