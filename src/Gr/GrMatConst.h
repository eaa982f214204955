// Shader constants by name: each name gets a small id once, with the number of
// four-component registers it occupies. Process-wide, for the whole run.
#pragma once
#include "Base/Rtl/Types.h"

// The id of the name, registering it with that register count on first use. A known name
// registered with another count keeps the smaller one (logged).
u32 GrMatConstRegister(const char* name, u32 registers);
// GrMatConstRegister(name, 1).
u32 GrMatConstGet(const char* name);
// The name of an id, or "" when no constant has it.
const char* GrMatConstGetName(u32 id);
