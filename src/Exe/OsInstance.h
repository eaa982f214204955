// The single-instance check.
#pragma once
#include "Base/Rtl/Types.h"

// 0 when this is the only running instance of that name (the process keeps the instance
// lock until it ends). When another instance holds the name: 1 as soon as its window (a
// class beginning with "Quillfen", titled with the name) is found, which is brought to the
// front; 0 when the other instance lets go of the name first (a copy that was shutting
// down). Waits for either in steps of 250 ms, for up to 60 s; after that, or when the lock
// cannot be made at all, timedOut is set and 1 answered.
u32 OsSingleInstanceCheck(const char* instanceName, u32* timedOut);
