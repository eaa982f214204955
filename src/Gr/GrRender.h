// The render queue: GrDeviceRenderModels culls, sorts and lights the parts of the models it
// is given and writes them as draw batches into the device's command stream.
#pragma once
#include "Gr/Gr.h"

// Flag bit 0 keeps the depth tables of the previous call (only growing them); bit 1 queues
// only parts of sort order 16, and without it only the others.
void GrDeviceRenderModels(HGrDevice device, u32 count, const HGrModel* models, u32 flags);
// Every model queued for the device loses one queued count and the list is emptied (the
// device's end of scene and its destruction).
void GrModelReleaseDeviceQueue(u32 deviceId);
