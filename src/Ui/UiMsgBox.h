// The common message box: a short message with an OK button, made a child of the caller,
// opening the web links its text carries and telling the parent when it is confirmed; and
// two sibling boxes with other button sets for the error screens.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// Creates a box (style 0xA0, plus 0x1000 plain and 0x2000 with a check box) showing the
// coded text; a parent of 0 makes a top-level box. It notifies the parent 6 when confirmed.
HFrame UiMsgBoxCreate(HFrame parent, u32 childId, const CodedString* text, u32 plain, u32 checkBox);
u32 UiMsgBoxProc(const FrMsgRecord* record, void* in, void* out);
// The re-authentication prompt: notifies 7 when the player logged in again, 6 when cancelled.
u32 UiMsgBoxProcYesNo(const FrMsgRecord* record, void* in, void* out);
// OK (notifies 7) and cancel (notifies 6).
u32 UiMsgBoxProcOkCancel(const FrMsgRecord* record, void* in, void* out);
