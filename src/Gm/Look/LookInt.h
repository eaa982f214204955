// What the looks windows' files share among themselves.
#pragma once
#include "Gm/Look/Look.h"

// The shell's calls, with the generic button where the shell gave none.
const LookShellCalls& LookShell();
// Plays an interface sound by archive file id (nothing without the shell's call).
void LookPlaySound(u32 fileId);
// A plain tooltip of one coded text (none without the shell's tooltip procedure).
void LookSetTextTip(HFrame frame, const wchar* coded);
// Whether using the item up must be confirmed first.
bool LookIsDeferred(u32 item);
