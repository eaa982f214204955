// Lights of a Direct3D 8 device: the SetLight record builds a Direct3D 8 light and keeps it
// in the device's table, which draw execution reads for its light constants.
#pragma once
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx8.h"

struct DxDevice;

enum : u32 { DX_LIGHT_SLOTS = 32 };

struct DxLightSlot {
    u32 type;         // 0 directional, 1 point
    float vector[3];  // direction or position
    float diffuse[4];  // red, green, blue, 0
    float ambient[4];
    float rangeScale;  // 32 / range end
    float rangeEnd;
};

// The device's light group.
struct DxLightDev {
    DxLightSlot lights[DX_LIGHT_SLOTS] = {};
    u32 enabled = 0;        // slots switched on in the fixed-function pipeline
    u32 constantMask = 0;   // the light mask the shader light constants were built for
    bool constantsBuilt = false;
};

// The Direct3D 8 light of a SetLight record.
void DxLightBuild(const DdiSetLight* record, D3DLIGHT8* out);
// DdiOp 29 -> 0, 2 (device lost) or 4 (no device).
u32 SetLightSlot(DxDevice* dev, const DdiSetLight* record);
