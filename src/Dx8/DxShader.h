// Direct3D 8 vertex shaders for the fixed-function work: the key a draw's shader is found by,
// the vertex declaration it is created with, the device's constant mirror and the masks of
// the states a material's blocks may set.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"
#include "Dx8/DxShadAsm.h"

struct DxShaderKey {
    u32 words[DXSHAD_KEY_WORDS];
};

// What a draw contributes to its key.
struct DxShaderKeyInput {
    u32 materialFlags = 0;
    u32 format = 0;            // Direct3D 8 vertex format code
    bool lighting = false;     // the draw is lit
    bool hazeEnabled = false;  // the device draws haze
    bool heightHaze = false;   // height haze is active
    u32 dirLights = 0, pointLights = 0;
    u32 recordCount = 0;                // records of the pass (stages + the pass end)
    const u32* texIndex = nullptr;      // the pass's coordinate index words (recordCount - 1 used)
    const u32* texTransform = nullptr;  // the pass's texture-transform words
    u32 programId = ~0u;                // vertex program, ~0u for none
};

DxShaderKey DxShaderKeyBuild(const DxShaderKeyInput& in);
// The byte hash of the key's 84 bytes.
u32 DxShaderKeyHash(const DxShaderKey& key);

// The Direct3D 8 declarator tokens of a vertex format on stream 0 (caps 0x1000000: UBYTE4
// blend indices).
void DxShaderDeclaration(u32 format, u32 caps, std::vector<u32>* tokens);

// The device constant mirror after a reset: zeros but for the fixed literal registers.
void DxShaderResetConstants(float (*mirror)[4], u32 caps);
enum : u32 { DXSHADER_CONSTANTS = 96 };

// Bits of a state block's masks that name states a material may not set.
enum : u32 {
    DXSHADER_TSS_FORBIDDEN = 0xFED09781,
    DXSHADER_RS0_FORBIDDEN = 0xF4A77EFF,
    DXSHADER_RS1_FORBIDDEN = 0xFE7F7FFF,
};

// ---- the device's shader group and the hooks the device and the entry call ----
struct DxDevice;

struct DxShaderDev {
    u32 unused;
};

// Before a reset, before a render-target texture is made, on settings 0x24000 and at
// DestroyDevice: the Direct3D 8 vertex and pixel shader objects and their caches released.
void DxShaderReleaseObjects(DxDevice* dev);
// After each device creation or reset, and on settings 0x24000: the fixed-function vertex
// shaders made again and the constant mirror reset.
void DxShaderRebuild(DxDevice* dev);
// DestroyDevice.
void DxShaderDestroy(DxDevice* dev);
// PrepareShader: 0 when the stage is usable, else 7.
u32 DxPrepareShader(DxDevice* dev, u32 stageBlockId);
// ReleaseResource kinds 8 (stage block), 9 (pixel program) and 10 (vertex program).
void DxShaderReleaseResource(DxDevice* dev, u32 kind, u32 id);
