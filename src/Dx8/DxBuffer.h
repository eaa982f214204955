// Vertex and index buffers of a Direct3D 8 device: allocations carved out of shared buffers,
// the geoset caches and the per-frame geometry.
#pragma once
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx8.h"

struct DxDevice;

// The device's buffer group.
struct DxBufDev {
    u32 unused;
};

// Before a reset, before a render-target texture is made, and at DestroyDevice: every
// buffer released.
void DxBufDestroyAll(DxDevice* dev);
void DxBufEndFrame(DxDevice* dev);
// ReleaseResource kinds 4 and 5.
void DxBufReleaseGeoset(DxDevice* dev, u32 id);
void DxBufReleaseVertexData(DxDevice* dev, u32 id);
