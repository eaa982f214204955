// What the looks windows' files share among themselves.
#pragma once
#include "Gm/GmShell.h"
#include "Gm/Look/Look.h"

// Whether using the item up must be confirmed first.
bool LookIsDeferred(u32 item);
