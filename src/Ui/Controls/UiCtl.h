// The game's own controls as the interface shell reaches them: the least of them until the
// game's looks are built. Each procedure stands on its generic control (button, text, edit
// box) and passes everything on; the window decoration and the tooltip decoration pass
// messages through unchanged.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// The game's push button, check box and radio button (base: the plain button).
u32 UiCtlBtnProc(const FrMsgRecord* record, void* in, void* out);
// The decoration of windows and dialogs, pushed with the dialog flags.
u32 UiCtlDlgProc(const FrMsgRecord* record, void* in, void* out);
// The decoration of tooltips and small panels.
u32 UiCtlTipProc(const FrMsgRecord* record, void* in, void* out);
// A class-query helper: makes the tooltip decoration the class's base procedure.
void UiCtlTipClassBase(FrClassInfo* info);
// A header text (base: the text control) in text style 8.
u32 UiCtlHeaderTextProc(const FrMsgRecord* record, void* in, void* out);
// The game's edit box (base: the edit box).
u32 UiCtlEditProc(const FrMsgRecord* record, void* in, void* out);
// The stat control: request 70 its name text (coded), request 72 its value; it shows the
// name followed by the value.
u32 UiCtlStatProc(const FrMsgRecord* record, void* in, void* out);
// The options window (tabs 0-4).
u32 DlgOptionsProc(const FrMsgRecord* record, void* in, void* out);
