// Lights of a Direct3D 8 device: the SetLight record.
#pragma once
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx8.h"

struct DxDevice;

// The device's light group.
struct DxLightDev {
    u32 unused;
};

// DdiOp 29 -> 0, 2 (device lost) or 4 (no device).
u32 SetLightSlot(DxDevice* dev, const DdiSetLight* record);
