// The automated tournament window "AutoTourn" (row 9 of the game view's window table): the
// tournaments the mission client knows, in a list with the selected one's details, and one
// round's parties of a chosen tournament, kept fresh while they are shown.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the window with the game view's window table (done at the shell's start;
// `on` false removes it).
void AtnInstall(bool on);

// The window: request 70 (in: pointer to a u32 tournament id) shows that tournament's parties
// alone; it posts notice 0x10000187 with 1 while it exists and 0 when it goes, and answers
// notice 0x10000185 (is a tournament window open) with 1.
u32 AutoTournProc(const FrMsgRecord* record, void* in, void* out);
