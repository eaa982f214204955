// Direct3D 8 vertex shaders for the fixed-function work and the stage passes: the key a
// draw's shader is found by, the vertex declaration it is created with, the device's constant
// mirror, the stage records whose passes hold texture-stage and render-state blocks (checked
// against the masks of the states a material may set), the vertex and pixel shader entries,
// and the constant uploads.
#pragma once
#include <unordered_map>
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

// ---- stage records: passes of texture-stage and render-state blocks ----

// Direct3D 8 texture-stage and render states that the blocks name.
enum : u32 {
    DXTSS_COLOROP = 1,
    DXTSS_ALPHAOP = 4,
    DXTSS_TEXCOORDINDEX = 11,
    DXTSS_ADDRESSU = 13,
    DXTSS_ADDRESSV = 14,
    DXTSS_MAGFILTER = 16,
    DXTSS_MINFILTER = 17,
    DXTSS_MIPFILTER = 18,
    DXTSS_MIPMAPLODBIAS = 19,
    DXTSS_MAXANISOTROPY = 21,
    DXTSS_TEXTURETRANSFORMFLAGS = 24,
    DXRS_FILLMODE = 8,
    DXRS_ZBIAS = 47,
    DXRS_FOGCOLOR = 34,
    DXSHADER_STAGES = 7,
    DXSHADER_MAX_PASSES = 8,
    DXSHADER_MAX_RECORDS = 7,
};

// Defaults of the states a block may set (-1: none).
i64 DxTssDefault(u32 stage, u32 state);
i64 DxRsDefault(u32 unit, u32 state);

// What translating a pass needs of the device.
struct DxPassEnv {
    u32 compat = 0;          // adapter compatibility flags
    u32 maxAnisotropy = 0;   // 0 without anisotropic filtering, else 16, 8 or 4
    bool shaderOption = false;
};

// Pass data of a pass with n records: [0] pass kind, [1] pixel program, [2] vertex program,
// [3] pass flags, then n coordinate index words, n texture-transform words, n texture slots,
// n stage flags, n transform slots, then the n texture-stage blocks and the render-state
// block (values highest state first).
struct DxPassView {
    const u32* p;
    u32 n;
    u32 Kind() const { return p[0]; }
    u32 PixelProgram() const { return p[1]; }
    u32 VertexProgram() const { return p[2]; }
    u32 Flags() const { return p[3]; }
    const u32* TexIndex() const { return p + 4; }
    const u32* TexTransform() const { return p + 4 + n; }
    const u32* TexSlots() const { return p + 4 + 2 * n; }
    const u32* StageFlags() const { return p + 4 + 3 * n; }
    const u32* TransformSlots() const { return p + 4 + 4 * n; }
    const u32* Blocks() const { return p + 4 + 5 * n; }
};
enum : u32 { DXPASS_TEXTURED = 0x800 };

// Appends the pass data of a pass's n records (n - 1 stages and the pass end; record words
// as the material's stage builder writes them). False when a stage cannot be drawn.
bool DxTranslatePass(const DxPassEnv& env, u32 pass, u32 blockFlags, const u32 (*records)[9], u32 n,
                     std::vector<u32>* data);

// The device's mirror of the states the blocks set: a set bit means the state holds the
// stored value, a clear one its default.
struct DxStateMirror {
    u32 rsMask[2];
    u32 rs[64];
    u32 tssMask[DXSHADER_STAGES];
    u32 tss[DXSHADER_STAGES][32];
};
struct DxStateSink {
    virtual ~DxStateSink() = default;
    virtual void SetTss(u32 stage, u32 state, u32 value) = 0;
    virtual void SetRs(u32 state, u32 value) = 0;
};

// Applies the n texture-stage blocks at `blocks` to stages 0..n-1 and then the render-state
// block, setting only what changes. 0 (logged) when a mask names a forbidden state, 0 when
// the blocks run past `end`. Render states of `keptRs` (two masks, or null) that the block
// does not name are left as they are: the caller sets them itself.
u32 DxApplyBlocksTo(DxStateMirror* mirror, DxStateSink* sink, u32 n, const u32* blocks, const u32* end, bool shaderMode,
                    const u32* keptRs = nullptr);

// ---- the device's shader group and the hooks the device and the entry call ----
struct DxDevice;

struct GrPartConstant;

// A stage block's passes, built one at a time.
struct DxStageRecord {
    u32 passCount = 0;
    u32 recordCounts[DXSHADER_MAX_PASSES] = {};
    u32 dataStart[DXSHADER_MAX_PASSES] = {};  // 0: not built
    std::vector<u32> data;
};

// A vertex shader made for one key.
struct DxShaderEntry {
    DxShaderKey key;
    u32 hash = 0;
    u32 handle = 0;
    std::vector<u32> tokens;
    std::vector<u32> pairs;  // {constant id, register}, sorted by register
    u32 groups = 0;
};

struct DxPixelProgram {
    u32 handle = 0;  // 0: not made
    std::vector<u32> pairs;
};

struct DxShaderDev {
    DxStateMirror mirror{};
    float constants[DXSHADER_CONSTANTS][4] = {};  // c0-c95 as draw execution fills them
    std::vector<DxStageRecord> stages;           // by stage block id
    std::unordered_multimap<u32, DxShaderEntry*> entries;   // by key hash
    std::unordered_multimap<u32, DxShaderEntry*> programs;  // by hash of the vertex program id
    std::vector<DxPixelProgram> pixelPrograms;              // by pixel program id
    DxShaderEntry* last = nullptr;  // the draw context's last entry
    u32 vertexShader = 0;           // current handle or vertex format code
    u32 pixelShader = 0;
};

// What DxApplyPass tells draw execution.
struct DxPassOutputs {
    DxPassView view;
    u32 recordCount;
    const u32* texSlots;
    const u32* stageFlags;
    const u32* transformSlots;
    u32 textured;  // pass flags & 0x800
    u32 vertexProgram;
    u32 final;
};

// The stage record of a stage block id (the table grown to hold it).
DxStageRecord* DxStageRecordOf(DxDevice* dev, u32 stageBlockId);
// Builds pass i of a stage record (applying it) -> false when it cannot be built.
bool DxBuildPass(DxDevice* dev, u32 stageBlockId, DxStageRecord* record, u32 pass, bool shaderMode);
// 1 with the pass applied, 0 when it can be neither built nor applied (the record emptied).
u32 DxApplyPass(DxDevice* dev, u32 stageBlockId, u32 pass, bool shaderMode, DxPassOutputs* out);
// Applies a pass's blocks, its fog colour and pixel program -> 0 when refused.
u32 DxApplyStateBlocks(DxDevice* dev, const DxPassView& pass, u32 n, const u32* blocks, const u32* end,
                       bool shaderMode);
// Pass data lookups: the stage flags of the pass end, and the key words of the stages.
u32 DxPassEndStageFlags(DxDevice* dev, u32 stageBlockId, u32 pass);
void DxPassKeyWords(DxDevice* dev, u32 stageBlockId, u32 pass, u32 recordCount, const u32** index,
                    const u32** transform);
// Finds or makes the vertex shader of a key and sets it -> its entry.
const DxShaderEntry* DxBindVertexShader(DxDevice* dev, const DxShaderKeyInput& in, bool texCoords);
// Sets a vertex shader handle or vertex format code when it differs from the current one.
void DxSetVertexShader(DxDevice* dev, u32 handle);
void DxUploadVertexConstants(DxDevice* dev, const DxShaderEntry* entry, const GrPartConstant* constants, u32 count);
void DxUploadPixelConstants(DxDevice* dev, u32 flags, const DxPassView& pass, const GrPartConstant* constants,
                            u32 count);
void DxSetSimpleState(DxDevice* dev);
// A render state through the state mirror (states with a default only).
void DxSetRenderState(DxDevice* dev, u32 state, u32 value);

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
