// Vertex and index buffers of a Direct3D 8 device: the shared buffer sub-allocator and
// geometry caches, seen through this device's calls and rules (Direct3D 8 vertex format
// codes, skinning in hardware only with vertex shaders and at most seven bones).
#pragma once
#include <memory>

#include "Dx9/Dx9Buffer.h"
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx8.h"

struct DxDevice;

// The device's buffer group.
struct DxBufDev {
    std::unique_ptr<DxBufDevice> view;  // made on first use
};

// The buffer code's view of the device.
DxBufDevice* DxBufView(DxDevice* dev);
// Before a reset, before a render-target texture is made, and at DestroyDevice: every
// buffer released.
void DxBufDestroyAll(DxDevice* dev);
void DxBufEndFrame(DxDevice* dev);
// ReleaseResource kinds 4 and 5.
void DxBufReleaseGeoset(DxDevice* dev, u32 id);
void DxBufReleaseVertexData(DxDevice* dev, u32 id);
// Whether an output entry is skinned in hardware (it then needs a vertex shader).
inline bool DxBufHardwareSkinned(u32 d3dFormat, const DxBufferOutput& out) {
    return (d3dFormat & 0xE) == 0x6 && !out.softwareSkinned;
}
