// A write that failed for lack of space on its disk (ENOSPC, EDQUOT): told once.
#pragma once
#include "Base/Rtl/Types.h"

// The first one is said in the log (level 2, so on standard error too) with the data root, and
// kept for the interface, which tells the player (ExeDiskFullTake); the program goes on, and
// what was stored stays as it was.
void ExeDiskFullNote();
// 1 once after the first ExeDiskFullNote (the interface tells the player then), 0 otherwise.
u32 ExeDiskFullTake();
// Test hook: no write has failed for lack of space.
void ExeDiskFullTestReset();
