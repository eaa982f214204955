// The window and tooltip decorations.
#include "Ui/Controls/UiCtl.h"

u32 UiCtlDlgProc(const FrMsgRecord* record, void* in, void* out) { return FrDefProc(record, in, out); }

u32 UiCtlTipProc(const FrMsgRecord* record, void* in, void* out) { return FrDefProc(record, in, out); }

void UiCtlTipClassBase(FrClassInfo* info) { *info->base = UiCtlTipProc; }
