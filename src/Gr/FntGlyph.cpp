// Glyph processing (the least the device needs so far).
#include "Gr/FntGlyph.h"

void FntColorTablesAge(u32 freeAll) {}
