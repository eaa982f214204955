// Glyph processing.
#pragma once
#include "Base/Rtl/Types.h"

// Ages the glyph colour tables once per frame (0), or frees them all (1).
void FntColorTablesAge(u32 freeAll);
