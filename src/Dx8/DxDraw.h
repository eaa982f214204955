// Draw execution of a Direct3D 8 device: one draw batch of the command stream with its
// passes, textures, states, constants and draws.
#pragma once
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx8.h"

struct DxDevice;

// The device's draw group.
struct DxDrawDev {
    u32 unused;
};

// 0, 2 device lost, 3 device needs restart, 4 no device.
u32 DxExecuteDrawBatch(DxDevice* dev, const DdiDrawBatch* batch);
// After each device creation or reset: the draw state set again from its defaults.
void DxDrawStateReset(DxDevice* dev);
// DestroyDevice.
void DxDrawStateDestroy(DxDevice* dev);
// The camera set on the device is no longer known (set again on the next draw).
void DxDrawForgetCamera(DxDevice* dev);
