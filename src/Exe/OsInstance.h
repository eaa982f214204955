// The single-instance check.
#pragma once
#include "Base/Rtl/Types.h"

// 0 when this is the only running instance of that name (the process keeps the instance
// lock until it ends); 1 when another instance runs, found at once. timedOut is set, and 1
// answered, when the lock cannot be made at all.
u32 OsSingleInstanceCheck(const char* instanceName, u32* timedOut);
