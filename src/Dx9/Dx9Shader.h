// Shader stages of a Direct3D 9 device: one stage object per material stage block, turning
// the material into passes of state blocks and vertex shader keys; the caches that set each
// render, sampler and texture-stage state only when it changes; the binding of a pass's
// vertex shader with its constant registers.
#pragma once
#include <vector>

#include "Dx9/Dx9Dev.h"
#include "Dx9/Dx9ShaderCache.h"

struct GrPartConstant;

enum : u32 { DX9_STATE_STAGES = 7, DX9_VS_SHADOW = 53, DX9_PS_SHADOW = 8, DX9_MAX_PASSES = 8, DX9_MAX_RECORDS = 7 };

// What applying a pass tells draw execution.
struct Dx9PassOutputs {
    const std::vector<u32>* psBindings;  // {constant id, register} pairs, null when none
    u32 stageCount;
    const u32* texSlots;
    u32 coordCount;
    const u32* sources;
    const u32* selectors;
    u32 flags;
    u32 downloaded;  // the pass comes from downloaded data (its indices are not trusted)
};

class Dx9Stage {
public:
    virtual ~Dx9Stage() = default;
    virtual u32 ApplyPass(u32 pass, Dx9PassOutputs* out) = 0;
    virtual u32 PassCount() = 0;
    virtual void GetPassKey(u32 pass, u32* program, u32* colourFlags, u32* coordCount, const u32** sources) = 0;
    u32 Usable() { return PassCount() != 0; }
    Dx9Device* device = nullptr;
    u32 id = 0;
};

struct Dx9Shaders {
    u32 rsMask[2];
    u32 rs[64];
    u32 sampMask[DX9_STATE_STAGES];
    u32 samp[DX9_STATE_STAGES][32];
    u32 tssMask[DX9_STATE_STAGES];
    u32 tss[DX9_STATE_STAGES][32];
    IDirect3DPixelShader9* ps;
    IDirect3DVertexShader9* vs;
    u32 format;
    f32 vsShadow[DX9_VS_SHADOW][4];
    f32 psShadow[DX9_PS_SHADOW][4];
    std::vector<Dx9Stage*> stages;  // by stage block id
    Dx9ShaderCache* cache;
};

Dx9Shaders* Dx9ShaderState(Dx9Device* dev);
void Dx9ShaderStateReset(Dx9Device* dev);
void Dx9ShaderStateDestroy(Dx9Device* dev);
Dx9Stage* Dx9GetStage(Dx9Device* dev, u32 stageBlockId);
u32 Dx9ApplyStagePass(Dx9Device* dev, u32 stageBlockId, u32 pass, Dx9PassOutputs* out, u32* final);
// False when the pass's downloaded vertex program was refused: the draw is skipped.
bool Dx9BindVertexShader(Dx9Device* dev, u32 stageBlockId, u32 materialFlags, u32 vertexFormat, u32 pass,
                         u32 pointLights, u32 dirLights, const GrPartConstant* constants, u32 constantCount,
                         u32 registers[54]);
void Dx9SetSimpleState(Dx9Device* dev);
// PrepareShader: 0 when the stage is usable, else 7.
u32 Dx9PrepareShader(Dx9Device* dev, u32 stageBlockId);
void Dx9ReleaseStage(Dx9Device* dev, u32 stageBlockId);

void Dx9SetRenderState(Dx9Device* dev, u32 state, u32 value);
void Dx9ApplyRenderStates(Dx9Device* dev, u32 length, const u32* block);
void Dx9ApplySamplerStates(Dx9Device* dev, u32 sampler, u32 length, const u32* block);
void Dx9ApplyTextureStageStates(Dx9Device* dev, u32 stage, u32 length, const u32* block);
// Writes vertex-shader constant registers, skipping those whose shadow already holds them.
void Dx9SetVsConstants(Dx9Device* dev, u32 first, const f32* data, u32 count);
void Dx9SetPsConstants(Dx9Device* dev, u32 first, const f32* data, u32 count);

// The translated stage's pieces, for tests: the coordinate source of a stage record, and
// the pass data of a pass's records (false when the pass cannot be drawn this way).
u32 Dx9TexSource(const u32 record[9]);
bool Dx9BuildPassData(Dx9Device* dev, u32 pass, u32 blockFlags, const u32 (*records)[9], u32 n, std::vector<u32>* data);
