// The observer's windows: the game selection window "ObserveSelect" (row 26 of the game view's
// window table) that lists the running games by category, asks to watch one, or picks one by
// itself after a countdown; and the option panel "ObserveAuto" (the view's child 86 while
// observing) with the automatic camera switch.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the selection window with the window table and the option panel as the view's
// child 86 (done at the shell's start; `on` false removes them).
void ObInstall(bool on);

u32 ObserveSelectProc(const FrMsgRecord* record, void* in, void* out);
u32 ObserveOptionPanelProc(const FrMsgRecord* record, void* in, void* out);
