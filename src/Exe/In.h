// Installation settings: the installation's own registry key and the administrator check.
#pragma once
#include "Base/Rtl/Types.h"

// "Territory" of the own key (current user first), -1 when absent.
i32 InGetTerritory();
// 1 when the user has administrator rights (the super-user).
u32 InIsAdmin();
// 1 when administrator; otherwise 0.
u32 InRequireAdmin();
