// Draw execution of a Direct3D 8 device: one draw batch of the command stream with its
// passes, textures, states, lights, constants and draws, through a generated vertex shader
// or the fixed-function pipeline.
#pragma once
#include <vector>

#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx8.h"

struct DxDevice;

// The device's draw group: the render states draw execution sets, cached, and the camera.
struct DxDrawDev {
    u32 value[256] = {};
    bool known[256] = {};
    bool haveSnapshot = false;
    u32 snapshot = 0;
    float view[16] = {}, projection[16] = {}, viewProj[16] = {};
    float eye[3] = {};
    u32 planesFor = ~0u;      // snapshot the hardware clip planes were last set for (shaders)
    bool shaderDrawn = false;  // a shader draw came since the fixed-function planes were set
};

// 0, 2 device lost, 3 device needs restart, 4 no device.
u32 DxExecuteDrawBatch(DxDevice* dev, const DdiDrawBatch* batch);
// After each device creation or reset: the draw state set again from its defaults.
void DxDrawStateReset(DxDevice* dev);
// DestroyDevice.
void DxDrawStateDestroy(DxDevice* dev);
// The camera set on the device is no longer known (set again on the next draw).
void DxDrawForgetCamera(DxDevice* dev);
