// Shader stages of a Direct3D 9 device: one stage object per material stage block, turning
// the material into passes of state blocks and vertex shader keys; the caches that set each
// render, sampler and texture-stage state only when it changes; the binding of a pass's
// vertex shader with its constant registers.
#pragma once
#include <functional>
#include <utility>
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
    // Passes from downloaded data (a precompiled chunk): their vertex shader keys may hold
    // any coordinate source words.
    bool downloaded = false;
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
// Applies a render-state block (Dx9ApplyStateBlock), leaving the states of `kept` that it
// does not name as they are.
void Dx9ApplyRenderStates(Dx9Device* dev, u32 length, const u32* block, const u32* kept = nullptr);
void Dx9ApplySamplerStates(Dx9Device* dev, u32 sampler, u32 length, const u32* block);
void Dx9ApplyTextureStageStates(Dx9Device* dev, u32 stage, u32 length, const u32* block);
// Writes vertex-shader constant registers, skipping those whose shadow already holds them.
void Dx9SetVsConstants(Dx9Device* dev, u32 first, const f32* data, u32 count);
void Dx9SetPsConstants(Dx9Device* dev, u32 first, const f32* data, u32 count);

// The translated stage's pieces, for tests: the coordinate source of a stage record, and
// the pass data of a pass's records (false when the pass cannot be drawn this way).
u32 Dx9TexSource(const u32 record[9]);
bool Dx9BuildPassData(Dx9Device* dev, u32 pass, u32 blockFlags, const u32 (*records)[9], u32 n, std::vector<u32>* data);

// ---- pieces of the translated stages that the Direct3D 8 back end shares ----
using Dx9StateList = std::vector<std::pair<u32, u32>>;  // {state, value}
// Defaults of the render states and texture-stage states (-1: the state has none).
i64 Dx9RsDefault(u32 unit, u32 state);
i64 Dx9TssDefault(u32 stage, u32 state);
// Applies a block over `words` masks of 32 states (values lowest bit first): overridden
// states absent from the block go back to their defaults, the block's states are set unless
// they already hold the value; the masks become the block's. States of `kept` (masks like the
// block's, or null) that the block does not name are left as they are: the caller sets them
// itself.
void Dx9ApplyStateBlock(u32 words, u32* masks, u32* values, const u32* block, u32 length, i64 (*defaults)(u32, u32),
                        u32 unit, const std::function<void(u32, u32)>& set, const u32* kept = nullptr);
// Appends a block of the states that differ from their defaults: the masks, then the values
// lowest bit first, or highest first.
void Dx9PushStateBlock(std::vector<u32>* out, const Dx9StateList& states, i64 (*defaults)(u32, u32), u32 unit,
                       u32 words, bool highFirst);
// The colour and alpha ops and arguments (texture-stage states 1-6) of stage s from its
// record; false when the stage cannot be drawn on this pipeline.
bool Dx9StageOps(const u32 record[9], u32 stage, u32 compat, Dx9StateList* tss, bool* alphaRef192);
// The mip filter and level-of-detail bias of a stage's flags (linear: mip filtering is on).
void Dx9StageMipStates(u32 stageFlags, bool linear, u32 mipState, u32 biasState, Dx9StateList* out);
// Blending and alpha test of a pass kind (alphaTestOn: the block asks for an alpha test;
// direct3d8: kind 12 tests only then, and with LESSEQUAL).
void Dx9PassBlendStates(u32 kind, bool alphaRef192, bool alphaTestOn, bool direct3d8, Dx9StateList* rs);
void Dx9PassCullStencil(u32 blockFlags, Dx9StateList* rs);
// The fog colour of a pass kind (kinds 0-23) given the haze colour.
u32 Dx9KindFogColour(u32 kind, u32 haze);
