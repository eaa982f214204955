// The game's slider.
#include "Engine/Controls/Ctl.h"
#include "Ui/DlgDev.h"

u32 UiSliderProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) *((FrClassInfo*)in)->base = CtlSliderProc;
    return FrDefProc(record, in, out);
}
