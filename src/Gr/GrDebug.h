// Debug drawing: the object a device holds in debug modes 2 to 5. While a device holds one
// the render queue lights every part; in modes 2 and 3 every clear also paints the colour
// target dark blue.
#pragma once
#include "Gr/GrInt.h"

struct GrDebugObject : HandleObject {
    u32 clearOverride = 0;  // 1 in modes 2 and 3
};

// The object for a mode (one reference), null for modes 0, 1 and above 5. Every call also
// shows (mode 1) or hides the back end's performance overlay on the default device.
GrDebugObject* GrDebugCreate(u32 mode);
// The clear hook: with the override the colour target is cleared too, to 0x00000080.
void GrDebugClear(GrDebugObject* debug, u32* flags, u32* colour);
