// The render queue.
#pragma once
#include "Gr/Gr.h"

// Every model queued for the device loses one queued count and the list is emptied (the
// device's end of scene and its destruction).
void GrModelReleaseDeviceQueue(u32 deviceId);
