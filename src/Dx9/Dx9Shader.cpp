// Shader stages and the state caches of a Direct3D 9 device.
#include "Dx9/Dx9Shader.h"

#include <string.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Dx9/Dx9Buffer.h"
#include "Dx9/Dx9Chunk.h"
#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrStage.h"

namespace {

const char kShaderFile[] = "Dx9Shader.cpp";
// The shared "none" value: no vertex program, no texture slot, no coordinate source, no transform,
// no vertex format known and, in the register table of Dx9BindVertexShader, no register.
const u32 kShaderNone = 0xFFFFFFFF;

// The do/while form makes the macro a single statement, so it can stand as the body of an unbraced
// if, as the loops of Dx9ShaderStateReset use it. The expression is evaluated once.
#define SHADER_CHECK(expr)                                            \
    do {                                                       \
        HRESULT hr_ = (expr);                                  \
        if (FAILED(hr_)) Dx9CheckResult(hr_, kShaderFile, __LINE__); \
    } while (0)

// Defaults: -1 where a state has none.
i64 RsDefault(u32 s) {
    switch (s) {
    case D3DRS_FILLMODE: return 3;
    case D3DRS_ALPHATESTENABLE: return 0;
    case D3DRS_SRCBLEND: return 2;
    case D3DRS_DESTBLEND: return 1;
    case D3DRS_CULLMODE: return 3;
    case D3DRS_ALPHAREF: return 0;
    case D3DRS_ALPHAFUNC: return 8;
    case D3DRS_ALPHABLENDENABLE: return 0;
    case D3DRS_FOGCOLOR: return 0;
    case D3DRS_STENCILPASS: return 1;
    case D3DRS_STENCILFUNC: return 8;
    default: return -1;
    }
}
i64 SampDefault(u32, u32 s) {
    switch (s) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MAXANISOTROPY: return 1;
    case D3DSAMP_MIPFILTER:
    case D3DSAMP_MIPMAPLODBIAS: return 0;
    default: return -1;
    }
}
// Stage 0 starts as texture times current colour (modulate, 4) and the later stages start disabled
// (1). An empty block applied to a later stage therefore ends the cascade there, which the pass
// end of a translated pass relies on.
i64 TssDefault(u32 stage, u32 s) {
    switch (s) {
    case D3DTSS_COLOROP: return stage ? 1 : 4;
    case D3DTSS_COLORARG1: return 2;
    case D3DTSS_COLORARG2: return 1;
    case D3DTSS_ALPHAOP: return stage ? 1 : 2;
    case D3DTSS_ALPHAARG1: return 2;
    case D3DTSS_ALPHAARG2: return 1;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11: return 0;
    case D3DTSS_TEXCOORDINDEX: return stage;
    case D3DTSS_TEXTURETRANSFORMFLAGS: return 0;
    default: return -1;
    }
}

// Turns a default into a plain state value. A negative result means the state has no default,
// which is an error in the block or the caller, so the state number is logged before the assert.
u32 Default(i64 (*fn)(u32, u32), u32 unit, u32 s) {
    i64 v = fn(unit, s);
    if (v < 0) {
        LogPrintf(2, "index %u", s);
        EdAssertFail("", kShaderFile, __LINE__);
    }
    return (u32)v;
}

u32 Popcount(u32 v) { return (u32)__builtin_popcount(v); }

u32 ShaderF2U(f32 f) {
    u32 u;
    memcpy(&u, &f, 4);
    return u;
}

}  // namespace

i64 Dx9RsDefault(u32, u32 s) { return RsDefault(s); }
i64 Dx9TssDefault(u32 stage, u32 s) { return TssDefault(stage, s); }

// Moves one unit from its current states to those of a block with as few device calls as possible.
// A block is `words` mask words followed by one value for each set bit, lowest state first. A set
// bit in `masks` means the device holds values[state]; a clear bit means it holds the default, and
// values[state] is then stale. `kept` may be null; the states it names are not reset when the
// block lacks them, so the caller can set them itself afterwards.
void Dx9ApplyStateBlock(u32 words, u32* masks, u32* values, const u32* block, u32 length, i64 (*defaults)(u32, u32),
                        u32 unit, const std::function<void(u32, u32)>& set, const u32* kept) {
    u32 bits = 0;
    for (u32 w = 0; w < words; w++) bits += Popcount(block[w]);
    // The length must match the masks exactly, since the value pointer below advances by set bits
    // alone: two mask words with three bits set need a length of 5.
    if (length != words + bits) EdAssertFail("", kShaderFile, __LINE__);
    const u32* v = block + words;
    for (u32 w = 0; w < words; w++) {
        // States set by an earlier block that this one does not name go back to their defaults.
        // With state 19 and state 27 set before and a block naming only 27, state 19 is reset,
        // unless `kept` has its bit.
        u32 dropped = masks[w] & ~block[w] & ~(kept ? kept[w] : 0u);
        for (u32 b = 0; b < 32; b++)
            if (dropped >> b & 1) set(32 * w + b, Default(defaults, unit, 32 * w + b));
    }
    for (u32 w = 0; w < words; w++)
        for (u32 b = 0; b < 32; b++) {
            if (!(block[w] >> b & 1)) continue;
            // The value is consumed even when the device call is skipped; otherwise the later
            // values would shift onto the wrong states.
            u32 s = 32 * w + b, value = *v++;
            if (!((masks[w] >> b & 1) && values[s] == value)) set(s, value);
            values[s] = value;
        }
    // The kept bits survive only where they were already set, so a kept state that was at its
    // default is still recorded as being at its default.
    for (u32 w = 0; w < words; w++) masks[w] = block[w] | (masks[w] & (kept ? kept[w] : 0u));
}

namespace {

// ---- translated stages ----

struct OpEntry {
    u32 top, swap, complement;
};
// Indexed by words 1 and 2 of a stage record. Entries 5 and 19 share operation 18 and entries 21
// and 22 share 16; within each pair only the argument order differs.
const OpEntry kOps[24] = {{2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {7, 0, 0},  {1, 0, 0}, {18, 0, 0}, {11, 0, 0}, {13, 0, 0},
                          {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {15, 0, 0}, {1, 0, 0}, {4, 0, 0},  {5, 0, 0},  {4, 0, 1},
                          {3, 0, 0}, {1, 0, 0}, {1, 0, 0}, {18, 1, 0}, {1, 0, 0}, {16, 0, 0}, {16, 1, 0}, {22, 0, 0}};

struct KindEntry {
    u32 src, dst, alphaTest, fog;  // fog: 0 haze, else the colour | 1 << 31 marker
};
// Markers for the fog column, not all of them colours: Dx9KindFogColour turns kHaze into the
// current haze colour, kBlack into 0 and kShaderWhite into 0xFFFFFFFF, and returns kShaderGrey as
// it stands.
const u32 kHaze = 1, kBlack = 0x80000000, kShaderWhite = 0x80FFFFFF, kShaderGrey = 0xFF7F7F7F;
// Indexed by the pass kind, which is word 1 of the pass-end record. `src` and `dst` are Direct3D
// blend factors; the zeros of kind 0 are not valid factors and are never sent, as
// Dx9PassBlendStates sets no blending for that kind.
const KindEntry kKinds[24] = {
    {0, 0, 0, kHaze},  {2, 1, 1, kHaze},  {2, 1, 1, kHaze},  {2, 2, 0, kBlack}, {5, 2, 1, kBlack}, {2, 5, 1, kBlack},
    {2, 4, 0, kBlack}, {5, 6, 1, kHaze},  {6, 5, 1, kHaze},  {3, 4, 0, kBlack}, {4, 3, 0, kShaderWhite}, {2, 6, 0, kBlack},
    {6, 2, 1, kBlack}, {9, 1, 0, kShaderWhite}, {9, 3, 0, kShaderGrey},  {1, 4, 0, kBlack}, {1, 2, 0, kHaze},  {2, 1, 1, kHaze},
    {2, 1, 1, kHaze},  {5, 2, 1, kBlack}, {2, 5, 1, kBlack}, {5, 6, 1, kHaze},  {6, 5, 1, kHaze},  {1, 1, 0, kHaze},
};

}  // namespace

// ---- pieces of the translated stages shared with the Direct3D 8 back end ----

u32 Dx9KindFogColour(u32 kind, u32 haze) {
    u32 f = kKinds[kind].fog;
    if (f == kHaze) return haze;
    if (f == kShaderGrey) return f;
    return f == kShaderWhite ? 0xFFFFFFFF : 0;
}

// Writes a state list in the block form that Dx9ApplyStateBlock reads. States equal to their
// default are left out, because applying the block restores them anyway: colour operation 4 on
// stage 0 takes no space, while on stage 1 it does. Every state number must be below 32 * words.
void Dx9PushStateBlock(std::vector<u32>* out, const Dx9StateList& states, i64 (*defaults)(u32, u32), u32 unit,
                       u32 words, bool highFirst) {
    u32 masks[2] = {0, 0};
    u32 values[64];
    for (auto& st : states) {
        if (defaults(unit, st.first) == (i64)st.second) continue;
        masks[st.first / 32] |= 1u << (st.first % 32);
        values[st.first] = st.second;
    }
    for (u32 w = 0; w < words; w++) out->push_back(masks[w]);
    for (u32 w = 0; w < words; w++)
        for (u32 i = 0; i < 32; i++) {
            // With highFirst the values of each mask word run from the highest state down: for
            // bits 1 and 5 the value of 5 comes first. Dx9ApplyStateBlock expects the other order,
            // so blocks meant for it are built with highFirst false.
            u32 b = highFirst ? 31 - i : i;
            if (masks[w] >> b & 1) out->push_back(values[32 * w + b]);
        }
}

// Translates one stage record into texture stage states: word 0 holds the argument bits, words 1
// and 2 the colour and alpha operations, word 3 the flags. False means the fixed-function pipeline
// cannot express the record; the list may then be half filled, so the caller has to drop it.
// alphaRef192 is only ever raised here, so one flag can gather the result over all stages of a
// pass.
bool Dx9StageOps(const u32 w[9], u32 s, u32 compat, Dx9StateList* tss, bool* alphaRef192) {
    u32 c = w[0], f = w[3];
    if (w[1] >= 24 || (w[2] != GR_STAGE_OP_OFF && w[2] >= 24)) return false;
    // Operation 23 is the bump-environment map, which a device with this compat bit does not get.
    if ((w[1] == 23 || w[2] == 23) && (compat & 0x400)) return false;
    const OpEntry& op = kOps[w[1]];
    if (op.top == 1) return false;
    // The argument values are those of Direct3D: 2 texture, 0 diffuse, 3 texture factor, 1 the
    // result of the stage before. The tests run in that order, so texture wins when several bits
    // are set.
    u32 a1 = (c & 0x1) ? 2u : (c & 0x10) ? 0u : (c & 0x4) ? 3u : 1u;
    if (s == 0 && a1 == 1) return false;  // nothing before the first stage
    // The record's own complement bit and that of the operation cancel out. Operation 15 with bit
    // 0x40 clear inverts the first argument (0x10); with the bit set it uses the argument as it
    // is.
    if ((op.complement != 0) != ((c & 0x40) != 0)) a1 |= 0x10;
    u32 a2 = (c & 0x400) ? 0u : (c & 0x100) ? 3u : 1u;
    if (c & 0x1000) a2 |= 0x10;
    tss->push_back({D3DTSS_COLOROP, op.top});
    tss->push_back({D3DTSS_COLORARG1, op.swap ? a2 : a1});
    tss->push_back({D3DTSS_COLORARG2, op.swap ? a1 : a2});
    if (w[2] == GR_STAGE_OP_OFF) {
        // No alpha operation: 3 selects the second argument, which defaults to the previous
        // result, so alpha passes through this stage unchanged. The 0x40000 flag is not looked at
        // in this case.
        tss->push_back({D3DTSS_ALPHAOP, 3});
        return true;
    }
    const OpEntry& aop = kOps[w[2]];
    if (aop.top == 1) return false;
    u32 b1 = (c & 0x2) ? 2u : (c & 0x20) ? 0u : (c & 0x8) ? 3u : 1u;
    if (s == 0 && b1 == 1) return false;
    if ((aop.complement != 0) != ((c & 0x80) != 0)) b1 |= 0x10;
    u32 b2 = (c & 0x800) ? 0u : (c & 0x200) ? 3u : 1u;
    if (c & 0x2000) b2 |= 0x10;
    tss->push_back({D3DTSS_ALPHAOP, aop.top});
    tss->push_back({D3DTSS_ALPHAARG1, aop.swap ? b2 : b1});
    tss->push_back({D3DTSS_ALPHAARG2, aop.swap ? b1 : b2});
    if (f & 0x40000) *alphaRef192 = true;
    return true;
}

// Appends blending and alpha test for a pass kind. Kind 0 is not blended and gets an alpha test
// only when alphaTestOn asks for it. The states are appended even where they equal a default;
// Dx9PushStateBlock removes those later.
void Dx9PassBlendStates(u32 kind, bool alphaRef192, bool alphaTestOn, bool direct3d8, Dx9StateList* rs) {
    const KindEntry& k = kKinds[kind];
    if (kind != 0) {
        rs->push_back({D3DRS_ALPHABLENDENABLE, 1});
        rs->push_back({D3DRS_SRCBLEND, k.src});
        rs->push_back({D3DRS_DESTBLEND, k.dst});
    } else if (!alphaTestOn) {
        return;
    }
    // Direct3D 8 passes of kind 12 test alpha only when the block asks for it.
    bool test = (k.alphaTest && !(direct3d8 && kind == 12)) || alphaTestOn;
    if (!test) return;
    // r is the threshold before the direction of the test is chosen. Kind 5 adds its source at
    // full strength whatever the alpha is, so its threshold of 0 rejects nothing.
    u32 r = kind == 5 ? 0 : alphaRef192 ? 192 : (kind == 1 || kind == 2) ? 128 : 1;
    rs->push_back({D3DRS_ALPHATESTENABLE, 1});
    // The inverted kinds keep low alpha instead of high. Kind 2 has r = 128 and passes alpha <=
    // 127, where kind 1 passes alpha >= 128. Kind 8 has r = 1 and passes alpha <= 254: at 255 its
    // source factor is zero and the pixel would not change.
    if (kind == 2 || kind == 8 || (direct3d8 && kind == 12)) {
        rs->push_back({D3DRS_ALPHAREF, 255 - r});
        rs->push_back({D3DRS_ALPHAFUNC, 4});
    } else {
        rs->push_back({D3DRS_ALPHAREF, r});
        rs->push_back({D3DRS_ALPHAFUNC, 7});
    }
}

// Chooses the mip filter (2 linear, 1 point) and the level bias of a stage. Flag 0x10000 is tested
// last and forces point even when linear was asked for globally. Flag 0x8000 (half a level
// sharper) wins over 0x4000 (half a level blurrier); with neither, no bias is pushed and the block
// restores 0. The state numbers are parameters because the two back ends keep these states in
// different places.
void Dx9StageMipStates(u32 f, bool linear, u32 mipState, u32 biasState, Dx9StateList* out) {
    u32 mip = (linear || (f & 0x20000)) ? 2u : 1u;
    if (f & 0x10000) mip = 1;
    out->push_back({mipState, mip});
    if (f & 0x8000) out->push_back({biasState, ShaderF2U(-0.5f)});
    else if (f & 0x4000) out->push_back({biasState, ShaderF2U(0.5f)});
}

// Cull mode 3 (counter-clockwise) is the default and so vanishes from the finished block. One
// stencil state at most is changed: saturating increment, saturating decrement, a less-than
// comparison, or replace. The stencil test itself is not switched on here.
void Dx9PassCullStencil(u32 blockFlags, Dx9StateList* rs) {
    rs->push_back({D3DRS_CULLMODE, (blockFlags & 0x4) ? 3u : (blockFlags & 0x8) ? 2u : 1u});
    if (blockFlags & 0x800000) rs->push_back({D3DRS_STENCILPASS, 4});
    else if (blockFlags & 0x1000000) rs->push_back({D3DRS_STENCILPASS, 5});
    else if (blockFlags & 0x2000000) rs->push_back({D3DRS_STENCILFUNC, 2});
    else rs->push_back({D3DRS_STENCILPASS, 3});
}

namespace {

u32 FogColour(Dx9Device* dev, u32 kind) { return Dx9KindFogColour(kind, dev->hazeColour); }

void PushBlock(std::vector<u32>* out, const Dx9StateList& states, i64 (*defaults)(u32, u32), u32 unit, u32 words) {
    Dx9PushStateBlock(out, states, defaults, unit, words, false);
}


// A material's stage expressed in fixed-function texture stages. BuildPass is called for passes 0,
// 1, 2 and so on until it returns false, and appends each pass to one shared array; after that the
// passes are only read.
class TranslatedStage : public Dx9Stage {
public:
    u32 passCount = 0;
    // Records of each pass including its pass end, so a pass with a count of 3 uses two texture
    // stages and two coordinate sets.
    u32 recordCounts[DX9_MAX_PASSES] = {};
    u32 passStart[DX9_MAX_PASSES] = {};
    // Each pass is laid out as kind, flags and colour flag; then n coordinate sources, n texture
    // slots and n transform selectors; then a texture-stage block and a sampler block for each of
    // the n records; then one render-state block. Passes are found by offset, not by pointer,
    // because appending can move the array.
    std::vector<u32> data;

    u32 PassCount() override { return passCount; }
    const u32* Pass(u32 pass) { return data.data() + passStart[pass]; }
    void GetPassKey(u32 pass, u32* program, u32* colourFlags, u32* coordCount, const u32** sources) override {
        const u32* p = Pass(pass);
        u32 n = recordCounts[pass];
        *program = kShaderNone;
        *colourFlags = p[2];
        *coordCount = n - 1;
        *sources = p + 3;
    }
    // Walks the pass data in the order Dx9BuildPassData wrote it; the two must be changed
    // together. The pointers put in `out` refer to this stage's own data and are valid only while
    // the stage lives.
    u32 ApplyPass(u32 pass, Dx9PassOutputs* out) override {
        if (pass >= passCount) return 0;
        const u32* p = Pass(pass);
        u32 n = recordCounts[pass];
        const u32* at = p + 3 + 3 * n;
        // The pass end is included: its two empty blocks put the stage after the last used one
        // back to defaults, which disables it and so cuts off what an earlier, longer pass left in
        // the stages behind it.
        for (u32 s = 0; s < n; s++) {
            u32 len = 1 + Popcount(at[0]);
            Dx9ApplyTextureStageStates(device, s, len, at);
            at += len;
            len = 1 + Popcount(at[0]);
            Dx9ApplySamplerStates(device, s, len, at);
            at += len;
        }
        // While haze is on the fog colour follows the pass kind: the block leaves it alone
        // and it is set after the block only when it changes.
        const u32 fog[2] = {0, device->hazeOn ? 1u << (D3DRS_FOGCOLOR - 32) : 0u};
        Dx9ApplyRenderStates(device, 2 + Popcount(at[0]) + Popcount(at[1]), at, fog);
        if (device->hazeOn) Dx9SetRenderState(device, D3DRS_FOGCOLOR, FogColour(device, p[0]));
        Dx9Shaders* sh = Dx9ShaderState(device);
        // A bound pixel shader would override the texture stage states just set, so it has to be
        // unbound for a fixed-function pass.
        if (sh->ps) {
            SHADER_CHECK(device->device->SetPixelShader(nullptr));
            sh->ps = nullptr;
        }
        out->psBindings = nullptr;
        out->stageCount = n;
        out->texSlots = p + 3 + n;
        out->coordCount = n - 1;
        out->sources = p + 3;
        out->selectors = p + 3 + 2 * n;
        out->flags = p[1];
        out->downloaded = 0;
        return 1;
    }
    bool BuildPass(u32 i);
};

// Builds pass i with as many records as the device can take, retrying with one fewer each time the
// translation fails. True means there is another pass to build. False means either that this was
// the last pass, and passCount is now set, or that the pass could not be built, and passCount
// stays 0 so that ApplyPass draws nothing.
bool TranslatedStage::BuildPass(u32 i) {
    if (i >= DX9_MAX_PASSES || passStart[i]) EdAssertFail("", kShaderFile, __LINE__);
    u32 usable = std::min(device->adapter.textureStages, (u32)DX9_MAX_RECORDS);
    // One more record than there are texture stages, because the pass end takes a record but no
    // stage: a device with two stages starts at three records, if DX9_MAX_RECORDS allows it.
    u32 recordCount = std::min(usable + 1, (u32)DX9_MAX_RECORDS);
    if (data.empty()) data.push_back(0);  // pass data never starts at 0 (0 = not built)
    for (;;) {
        // Two records, one stage and the pass end, are the least a pass can consist of.
        if (recordCount < 2) return false;
        u32 counts[DX9_MAX_PASSES];
        // The counts settled for the earlier passes go along with the try for this one. The call
        // works on a copy, so a failed try leaves recordCounts untouched.
        memcpy(counts, recordCounts, sizeof counts);
        counts[i] = recordCount;
        GrStageRecord recs[DX9_MAX_RECORDS + 1];
        u32 blockFlags = 0, last = 0;
        if (!GrMatGetPassRecords(id, i, counts, recs, &blockFlags, &last)) return false;
        u32 n = counts[i];
        if (n < 2 || n > recordCount) return false;
        u32 words[DX9_MAX_RECORDS][9];
        for (u32 r = 0; r < n; r++) memcpy(words[r], recs[r].w, sizeof words[r]);
        std::vector<u32> pass;
        bool ok = Dx9BuildPassData(device, i, blockFlags, words, n, &pass);
        if (ok && n - 1 <= usable) {
            recordCounts[i] = n;
            passStart[i] = (u32)data.size();
            data.insert(data.end(), pass.begin(), pass.end());
            if (last) {
                passCount = i + 1;
                data.shrink_to_fit();
                return false;
            }
            return true;
        }
        recordCount--;
    }
}

// ---- chunk stages: precompiled programs from the material's 'DX9S' chunk ----

const u32 kDx9sTag = 0x53395844;  // "DX9S"

// A material stage that runs precompiled programs. Load fills `passes`; when it finds nothing
// usable the list stays empty and Dx9GetStage replaces the stage with a translated one. The stage
// holds one reference to the shader cache for each program it added and gives them back in
// ReleasePasses.
class ChunkStage : public Dx9Stage {
public:
    struct PassState {
        Dx9ChunkPass pass;
        u32 cull;
        // Handles in the shader cache. The pixel program is required; `vertex` may be kShaderNone,
        // in which case the vertex shader is generated from the pass's coordinate sources.
        u32 pixel, vertex;
        u32 colourFlags;
        // samplerBlocks starts with a table: entry 1 + j is the offset, within the same vector, of
        // the state block of sampler j.
        std::vector<u32> texIndices, transforms, samplerBlocks;
    };
    // The chunk as read from the material data, on a word boundary of its own: chunks follow
    // each other in the data at any size, so one may start anywhere.
    std::vector<u32> words;
    Dx9Chunk chunk{};
    i32 technique = -1;
    std::vector<PassState> passes;

    ~ChunkStage() override { ReleasePasses(); }
    void ReleasePasses() {
        Dx9Shaders* sh = Dx9ShaderState(device);
        for (PassState& p : passes) {
            // Without a cache there is nothing to hand the programs back to, so only the list is
            // cleared.
            if (!sh->cache) break;
            Dx9ShaderCacheReleaseProgram(sh->cache, p.pixel);
            if (p.vertex != kShaderNone) Dx9ShaderCacheReleaseProgram(sh->cache, p.vertex);
        }
        passes.clear();
    }
    // Every state of the pass's blocks has a default; the render-state block's length is
    // trimmed to its masks (the chunk may carry more words).
    static bool StatesKnown(PassState& p) {
        if (p.pass.renderStateWords) {
            const u32* b = p.pass.renderStates;
            for (u32 w = 0; w < 2; w++)
                for (u32 bit = 0; bit < 32; bit++)
                    if ((b[w] >> bit & 1) && RsDefault(32 * w + bit) < 0) return false;
            // Dx9ApplyStateBlock asserts that the length is exactly the masks plus their values,
            // so surplus words have to be cut off before the first use.
            p.pass.renderStateWords = 2 + Popcount(b[0]) + Popcount(b[1]);
        }
        // Samplers past DX9_STATE_STAGES are not checked here because ApplyPass leaves them out as
        // well.
        u32 stages = std::min(p.pass.samplerCount, (u32)DX9_STATE_STAGES);
        for (u32 j = 0; j < stages; j++) {
            u32 mask = p.samplerBlocks[p.samplerBlocks[1 + j]];
            for (u32 bit = 0; bit < 32; bit++)
                if ((mask >> bit & 1) && SampDefault(j, bit) < 0) return false;
        }
        return true;
    }
    u32 PassCount() override { return (u32)passes.size(); }
    void GetPassKey(u32 pass, u32* program, u32* colourFlags, u32* coordCount, const u32** sources) override {
        if (pass >= passes.size() || technique < 0) EdAssertFail("", kShaderFile, __LINE__);
        const PassState& p = passes[pass];
        *program = p.vertex;
        *colourFlags = p.colourFlags;
        *coordCount = p.pass.coordCount;
        *sources = p.pass.coordSources;
    }
    u32 ApplyPass(u32 pass, Dx9PassOutputs* out) override {
        if (pass >= passes.size()) return 0;
        const PassState& p = passes[pass];
        // The pass sets the cull mode after its block, and while haze is on the fog colour:
        // the block leaves those two alone, so each is set only when it changes.
        const u32 own[2] = {1u << D3DRS_CULLMODE, device->hazeOn ? 1u << (D3DRS_FOGCOLOR - 32) : 0u};
        if (p.pass.renderStateWords) {
            Dx9ApplyRenderStates(device, p.pass.renderStateWords, p.pass.renderStates, own);
        } else {
            // A pass without a render-state block still applies an empty one; otherwise blending
            // and other states of the previous pass would carry over.
            const u32 none[2] = {0, 0};
            Dx9ApplyRenderStates(device, 2, none, own);
        }
        Dx9SetRenderState(device, D3DRS_CULLMODE, p.cull);
        u32 stages = std::min(p.pass.samplerCount, (u32)DX9_STATE_STAGES);
        for (u32 j = 0; j < stages; j++) {
            // Bit 0x100 of a coordinate source asks for projection, the same bit that Dx9TexSource
            // sets. Value 256 makes the device divide by the last coordinate; stages without it
            // get an empty block, which clears a projection left by an earlier pass.
            bool projected =
                j < p.pass.coordCount && p.pass.coordSources[j] != kShaderNone && (p.pass.coordSources[j] & 0x100);
            const u32 block[2] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS, 256};
            const u32 empty[1] = {0};
            Dx9ApplyTextureStageStates(device, j, projected ? 2 : 1, projected ? block : empty);
        }
        for (u32 j = 0; j < stages; j++) {
            const u32* b = p.samplerBlocks.data() + p.samplerBlocks[1 + j];
            Dx9ApplySamplerStates(device, j, 1 + Popcount(b[0]), b);
        }
        Dx9Shaders* sh = Dx9ShaderState(device);
        const std::vector<u32>* bindings = nullptr;
        IDirect3DPixelShader9* ps = Dx9ShaderCacheGetPixelShader(sh->cache, &bindings, p.pixel);
        if (ps != sh->ps) {
            SHADER_CHECK(device->device->SetPixelShader(ps));
            sh->ps = ps;
        }
        if (device->hazeOn) {
            // The pass flags are tested in order: black, grey, white, else the haze colour. With
            // haze off the fog colour was not in `own`, so the block has already put it back to
            // its default.
            u32 f = p.pass.passFlags;
            u32 fog = (f & 0x80)    ? 0xFF000000u
                      : (f & 0x100) ? 0xFF7F7F7Fu
                      : (f & 0x200) ? 0xFFFFFFFFu
                                    : device->hazeColour;
            Dx9SetRenderState(device, D3DRS_FOGCOLOR, fog);
        }
        out->psBindings = bindings;
        out->stageCount = stages;
        out->texSlots = p.texIndices.data();
        out->coordCount = p.pass.coordCount;
        out->sources = p.pass.coordSources;
        out->selectors = p.transforms.data();
        out->flags = p.pass.passFlags;
        out->downloaded = 1;
        return 1;
    }
    void Load();
};

// Reads the material's chunk, picks the technique that suits the device and registers the programs
// of its passes. Each early return leaves `passes` empty, which is how a failure is reported.
void ChunkStage::Load() {
    u32 blockFlags = 0, transformCount = 0;
    const u32* transformList = nullptr;
    const u8* data = (const u8*)GrMatGetStageChunk(id, kDx9sTag, &blockFlags, &transformCount, &transformList);
    if (!data) return;
    u32 size;
    // The chunk begins with a four-byte tag and a four-byte payload size. The size is copied out
    // bytewise because the data may not be aligned.
    memcpy(&size, data + 4, 4);
    // The limit keeps the sums with 8 and 3 below from wrapping around in 32 bits.
    if (size > 0x7FFFFFF0u) {
        LogPrintf(2, "Invalid shader data for %u.", id);
        return;
    }
    // Rounded up to whole words: a payload of 5 bytes makes 13 bytes with its header and takes 4
    // words.
    words.resize((size + 8 + 3) / 4);
    memcpy(words.data(), data, size + 8);
    if (!Dx9ChunkCheck(words.data(), size + 8, &chunk)) {
        LogPrintf(2, "Invalid shader data for %u.", id);
        words.clear();
        return;
    }
    technique = Dx9ChunkChooseTechnique(chunk, device->adapter.pixelShaderVersion, device->adapter.vertexShaderVersion,
                                        device->shaderLevel, id);
    if (technique < 0) return;
    Dx9Shaders* sh = Dx9ShaderState(device);
    u32 quality = 0, aniso = 0;
    GrDevGetSettingById(device->coreId, GR_SETTING_PROGRAM_QUALITY, &quality);
    GrDevGetSettingById(device->coreId, 19, &aniso);
    u32 level = Dx9ChunkAnisotropy(quality, aniso);
    u32 programs = Dx9ChunkProgramCount(chunk);
    for (u32 i = 0; i < Dx9ChunkTechniquePassCount(chunk, (u32)technique); i++) {
        PassState p;
        p.pass = Dx9ChunkGetPass(chunk, (u32)technique, i);
        p.cull = Dx9ChunkCullMode(blockFlags, p.pass.passFlags);
        for (u32 j = 0; j < p.pass.samplerCount; j++)
            p.texIndices.push_back(Dx9ChunkGetSampler(chunk, p.pass.samplerIndices[j]).textureIndex);
        for (u32 j = 0; j < p.pass.coordCount; j++) {
            // The low byte of a selector indexes the material's transform list and bit 0x100 is
            // carried over: selector 0x102 with the list 7, 8, 9 gives 0x109. An index past the
            // list means no transform. Dx9BuildPassData produces selectors of the same form.
            u32 sel = p.pass.transformSelectors[j];
            u32 index = sel & 0xFF;
            p.transforms.push_back(sel == kShaderNone || index >= transformCount ? kShaderNone
                                                                           : transformList[index] + (sel & 0x100));
        }
        if (p.pass.pixelProgram >= programs) EdAssertFail("", kShaderFile, __LINE__);
        p.pixel = Dx9ShaderCacheAddProgram(sh->cache, Dx9ChunkGetProgram(chunk, p.pass.pixelProgram).record);
        // An index outside the program table is allowed here and stands for "no vertex program";
        // for the pixel program above it is an error.
        p.vertex = p.pass.vertexProgram < programs
                       ? Dx9ShaderCacheAddProgram(sh->cache, Dx9ChunkGetProgram(chunk, p.pass.vertexProgram).record)
                       : kShaderNone;
        p.colourFlags = p.pass.colourFlags | ((blockFlags & 0x1000) ? 0x10 : 0);
        Dx9ChunkSamplerBlocks(chunk, p.pass, level, &p.samplerBlocks);
        // The pass joins the list before its states are checked, so that ReleasePasses also
        // returns the programs this pass has just added.
        passes.push_back(std::move(p));
        if (!StatesKnown(passes.back())) {
            // Downloaded blocks may only name states this device keeps defaults for.
            LogPrintf(2, "Invalid shader data for %u.", id);
            ReleasePasses();
            break;
        }
    }
    // GetPassKey asserts on a negative technique, so a stage without passes cannot be asked for a
    // shader key.
    if (passes.empty()) technique = -1;
}

// Does nothing for an id that has no stage. The slot is cleared before the delete, so the table
// does not point at a stage under destruction.
void DestroyStage(Dx9Device* dev, u32 id) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    if (id >= s->stages.size() || !s->stages[id]) return;
    Dx9Stage* stage = s->stages[id];
    if (stage->id != id) EdAssertFail("", kShaderFile, __LINE__);
    s->stages[id] = nullptr;
    delete stage;
}

u32 RegisterConstant(const char* name, u32 registers) { return GrMatConstRegister(name, registers); }

}  // namespace

// ---- state caches ----

Dx9Shaders* Dx9ShaderState(Dx9Device* dev) {
    // The record is made on first use and zero-filled: all masks clear and all constant shadows
    // zero. The caches are true only after Dx9ShaderStateReset has written the same values to the
    // device.
    if (!dev->shaders) dev->shaders = new Dx9Shaders{};
    return dev->shaders;
}

// Sets one render state through the same cache the blocks use, so the two can be mixed. The state
// needs an entry in RsDefault. Setting the cull mode to 1 sets its mask bit; setting it back to 3,
// its default, clears the bit again.
void Dx9SetRenderState(Dx9Device* dev, u32 state, u32 value) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    u32 def = Default(Dx9RsDefault, 0, state);
    u32 bit = 1u << (state % 32);
    u32& mask = s->rsMask[state / 32];
    // rs[state] may be left over from an earlier block, so it counts only while the mask bit is
    // set.
    u32 current = (mask & bit) ? s->rs[state] : def;
    if (current == value) return;
    SHADER_CHECK(dev->device->SetRenderState((D3DRENDERSTATETYPE)state, value));
    if (value == def) {
        mask &= ~bit;
    } else {
        mask |= bit;
        s->rs[state] = value;
    }
}

void Dx9ApplyRenderStates(Dx9Device* dev, u32 length, const u32* block, const u32* kept) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    Dx9ApplyStateBlock(
        2, s->rsMask, s->rs, block, length, Dx9RsDefault, 0,
        [&](u32 state, u32 value) { SHADER_CHECK(dev->device->SetRenderState((D3DRENDERSTATETYPE)state, value)); },
        kept);
}

// One mask word is enough, as the sampler states kept here are all numbered below 32. Nothing is
// kept: a state the block does not name returns to its default.
void Dx9ApplySamplerStates(Dx9Device* dev, u32 sampler, u32 length, const u32* block) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    if (sampler >= DX9_STATE_STAGES) EdAssertFail("", kShaderFile, __LINE__);
    Dx9ApplyStateBlock(
        1, &s->sampMask[sampler], s->samp[sampler], block, length, SampDefault, sampler,
        [&](u32 state, u32 value) { SHADER_CHECK(dev->device->SetSamplerState(sampler, (D3DSAMPLERSTATETYPE)state, value)); });
}

void Dx9ApplyTextureStageStates(Dx9Device* dev, u32 stage, u32 length, const u32* block) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    if (stage >= DX9_STATE_STAGES) EdAssertFail("", kShaderFile, __LINE__);
    Dx9ApplyStateBlock(1, &s->tssMask[stage], s->tss[stage], block, length, TssDefault, stage, [&](u32 state, u32 value) {
        SHADER_CHECK(dev->device->SetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)state, value));
    });
}

namespace {
// Writes constant registers; those below `shadowed` are skipped when their shadow holds them.
// Registers from `limit` on do not exist on the device: downloaded programs may name them,
// and they are left out.
template <class Set>
void SetConstants(f32 (*shadow)[4], u32 shadowed, u32 limit, u32 first, const f32* data, u32 count, Set set) {
    // Registers that changed are handed on in runs, one call for each run.
    u32 runStart = 0, runCount = 0;
    for (u32 i = 0; i < count; i++) {
        u32 r = first + i;
        // Register numbers rise with i, so the rest lies beyond the limit too; the run gathered so
        // far is still sent after the loop.
        if (r >= limit) break;
        const f32* v = data + 4 * i;
        if (r < shadowed) {
            // A bytewise comparison: 0.0 and -0.0 count as different, and a NaN with the same bits
            // counts as unchanged.
            if (memcmp(shadow[r], v, 16) == 0) {
                if (runCount) set(first + runStart, data + 4 * runStart, runCount);
                runCount = 0;
                continue;
            }
            memcpy(shadow[r], v, 16);
        }
        if (!runCount) runStart = i;
        runCount++;
    }
    if (runCount) set(first + runStart, data + 4 * runStart, runCount);
}
}  // namespace

void Dx9SetVsConstants(Dx9Device* dev, u32 first, const f32* data, u32 count) {
    // When the adapter reports no constant count, 256 registers are assumed.
    u32 limit = dev->adapter.vsConstants ? dev->adapter.vsConstants : 256;
    SetConstants(Dx9ShaderState(dev)->vsShadow, DX9_VS_SHADOW, limit, first, data, count,
                 [&](u32 r, const f32* v, u32 n) { SHADER_CHECK(dev->device->SetVertexShaderConstantF(r, v, n)); });
}

void Dx9SetPsConstants(Dx9Device* dev, u32 first, const f32* data, u32 count) {
    SetConstants(Dx9ShaderState(dev)->psShadow, DX9_PS_SHADOW, 32, first, data, count,
                 [&](u32 r, const f32* v, u32 n) { SHADER_CHECK(dev->device->SetPixelShaderConstantF(r, v, n)); });
}

// Brings the device and the caches into agreement by writing every default directly, past the
// caches. The shaders are only marked as unbound, with no call to unbind them, so the device must
// have none bound when this runs; otherwise a fixed-function pass would skip clearing the pixel
// shader.
void Dx9ShaderStateReset(Dx9Device* dev) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    memset(s->rsMask, 0, sizeof s->rsMask);
    memset(s->sampMask, 0, sizeof s->sampMask);
    memset(s->tssMask, 0, sizeof s->tssMask);
    // The shader cache outlives a reset, and with it the program handles held by existing stages.
    if (!s->cache) s->cache = Dx9ShaderCacheCreate(dev->device, RegisterConstant);
    s->ps = nullptr;
    s->vs = nullptr;
    s->format = kShaderNone;
    for (u32 r = 0; r < 64; r++)
        if (RsDefault(r) >= 0) SHADER_CHECK(dev->device->SetRenderState((D3DRENDERSTATETYPE)r, (u32)RsDefault(r)));
    for (u32 u = 0; u < 8; u++) {
        for (u32 st = 0; st < 32; st++)
            if (SampDefault(u, st) >= 0)
                SHADER_CHECK(dev->device->SetSamplerState(u, (D3DSAMPLERSTATETYPE)st, (u32)SampDefault(u, st)));
        for (u32 st = 0; st < D3DTSS_COUNT; st++)
            if (TssDefault(u, st) >= 0)
                SHADER_CHECK(dev->device->SetTextureStageState(u, (D3DTEXTURESTAGESTATETYPE)st, (u32)TssDefault(u, st)));
    }
    // The shadows are sent to the device rather than cleared, so constants set earlier stay in
    // force and SetConstants can go on skipping equal values.
    SHADER_CHECK(dev->device->SetPixelShaderConstantF(0, &s->psShadow[0][0], DX9_PS_SHADOW));
    SHADER_CHECK(dev->device->SetVertexShaderConstantF(0, &s->vsShadow[0][0], DX9_VS_SHADOW));
}

void Dx9ShaderStateDestroy(Dx9Device* dev) {
    // Read directly rather than through Dx9ShaderState, which would create a record just to tear
    // it down.
    Dx9Shaders* s = dev->shaders;
    if (!s) return;
    // The stages go before the cache because a chunk stage returns its programs to the cache when
    // it is deleted.
    for (u32 id = 0; id < s->stages.size(); id++) DestroyStage(dev, id);
    s->stages.clear();
    if (s->cache) Dx9ShaderCacheDestroy(s->cache);
    s->cache = nullptr;
}

// ---- stages ----

u32 Dx9TexSource(const u32 w[9]) {
    if (w[4] == kShaderNone) return kShaderNone;
    u32 flags = w[3];
    i32 set = (i32)w[5];
    u32 source;
    switch (set) {
    case -1: source = 12 | 2 << 4; break;
    case -2: source = 11 | 2 << 4; break;
    case -3: source = 8 | 2 << 4 | 1 << 13; break;
    default:
        if (set < 0 || set > 7) return kShaderNone;
        source = (u32)set;
    }
    if (flags & 0x1000) source |= 1 << 8;
    if (w[6] != kShaderNone) source |= (flags & 0x1000000) ? 1 << 16 : 1 << 15;
    else if (set < 0) source |= 1 << 9;
    return source;
}

// Translates n records, the last being the pass end, into the layout TranslatedStage reads. False
// means the records do not fit the fixed-function pipeline; `out` may then hold part of a pass and
// must be thrown away. BuildPass answers by asking for fewer records.
bool Dx9BuildPassData(Dx9Device* dev, u32 passIndex, u32 blockFlags, const u32 (*rec)[9], u32 n,
                      std::vector<u32>* out) {
    const u32* end = rec[n - 1];
    if (end[7] != kShaderNone || end[8] != kShaderNone) return false;
    u32 kind = end[1];
    if (kind >= 24) return false;
    u32 flags = 0, colour = 0;
    bool keepsDepth = false, transform = false, bump = false;
    // A record without a texture (the pass end among them, whose word 6 a mapped block sets
    // to 0x7FFFFFFF) has no coordinates and so no transform.
    auto selector = [&](u32 r) { return rec[r][4] == kShaderNone ? kShaderNone : rec[r][6]; };
    for (u32 r = 0; r < n; r++) {
        if (rec[r][4] != kShaderNone && (rec[r][3] & 0x80000)) keepsDepth = true;
        if (selector(r) != kShaderNone) {
            transform = true;
            if (rec[r][3] & 0x800000) bump = true;
        }
        // The 0x30 bits of word 0 are those Dx9StageOps turns into a diffuse argument; a pass
        // using them needs the vertex colour from its vertex shader.
        if ((rec[r][0] & 0x30) || (rec[r][3] & 0x60)) colour = 1;
    }
    // This flag is for passes after the first alone, and a single textured record with flag
    // 0x80000 is enough to suppress it.
    if (passIndex && (blockFlags & 0x44000000) && !keepsDepth) flags |= 0x10;
    if (blockFlags & 0x1800020) flags |= 0x4;
    else if (blockFlags & 0x40) flags |= 0x8;
    if (transform) flags |= 0x800;
    if (bump) flags |= 0x400;
    out->clear();
    out->push_back(kind);
    out->push_back(flags);
    out->push_back(colour);
    for (u32 r = 0; r < n; r++) {
        // A generated source must be one of the three known ones.
        if (rec[r][4] != kShaderNone && (i32)rec[r][5] < -3) return false;
        // Projection on a textured record is accepted only together with flag 0x1000000 and a
        // generated source; other projected records make the whole pass fail.
        if ((rec[r][3] & 0x1000) && (rec[r][4] != kShaderNone) && (!(rec[r][3] & 0x1000000) || (i32)rec[r][5] >= 0))
            return false;
        out->push_back(Dx9TexSource(rec[r]));
    }
    for (u32 r = 0; r < n; r++) out->push_back(rec[r][4]);
    for (u32 r = 0; r < n; r++)
        out->push_back(selector(r) == kShaderNone ? kShaderNone : rec[r][6] + ((rec[r][3] & 0x800000) ? 0x100 : 0));
    bool alphaRef192 = false;
    u32 setting12 = 0;
    GrDevGetSettingById(dev->coreId, GR_SETTING_PROGRAM_QUALITY, &setting12);
    // Stops before the pass end, whose word 1 is a pass kind and not an operation.
    for (u32 s = 0; s + 1 < n; s++) {
        const u32* w = rec[s];
        u32 f = w[3];
        Dx9StateList tss, samp;
        if (!Dx9StageOps(w, s, dev->adapter.compat, &tss, &alphaRef192)) return false;
        if (w[4] != kShaderNone) {
            if (f & 0x1000) tss.push_back({D3DTSS_TEXTURETRANSFORMFLAGS, 256});
            if (f & 0x80) samp.push_back({D3DSAMP_ADDRESSU, 3});
            if (f & 0x100) samp.push_back({D3DSAMP_ADDRESSV, 3});
        }
        samp.push_back({D3DSAMP_MAGFILTER, 2});
        // Anisotropic minification for stages that ask for it (or everywhere at the highest
        // program quality) on devices that have it, at the most taps the device offers; never
        // for a bump-environment op.
        u32 caps = dev->adapter.caps;
        bool bumpOp = w[1] == 23 || w[2] == 23;
        if (((f & 0x2000) || setting12 == 1) && (caps & 0x2) && !bumpOp) {
            samp.push_back({D3DSAMP_MINFILTER, 3});
            samp.push_back({D3DSAMP_MAXANISOTROPY, (caps & 0x8) ? 16u : (caps & 0x4) ? 8u : 4u});
        } else {
            samp.push_back({D3DSAMP_MINFILTER, 2});
        }
        Dx9StageMipStates(f, dev->shaderOption || setting12 == 1, D3DSAMP_MIPFILTER, D3DSAMP_MIPMAPLODBIAS, &samp);
        PushBlock(out, tss, TssDefault, s, 1);
        PushBlock(out, samp, SampDefault, s, 1);
    }
    // Two empty masks, one for the texture-stage block and one for the sampler block.
    out->push_back(0);  // the pass end: its stage back to defaults
    out->push_back(0);
    Dx9StateList rs;
    Dx9PassBlendStates(kind, alphaRef192, false, false, &rs);
    Dx9PassCullStencil(blockFlags, &rs);
    // Fill mode 2 is wireframe.
    if (end[3] & 0x400000) rs.push_back({D3DRS_FILLMODE, 2});
    PushBlock(out, rs, Dx9RsDefault, 0, 2);
    return true;
}

// Returns the stage of a material, building it on first use. Precompiled programs are preferred,
// and the translated form is the fallback. A translated stage that could not be built is kept as
// well, so the work is not repeated on each call; callers have to check Usable or the pass count.
Dx9Stage* Dx9GetStage(Dx9Device* dev, u32 id) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    if (s->stages.size() <= id) s->stages.resize(id + 1, nullptr);
    if (s->stages[id]) return s->stages[id];
    if (GrMatHasProgram(id)) {
        auto* c = new ChunkStage;
        // The device and id must be in place before Load, which reads both, and before any
        // deletion, since the destructor looks up the shader cache through the device.
        c->device = dev;
        c->id = id;
        c->downloaded = true;
        s->stages[id] = c;
        c->Load();
        if (c->Usable()) {
            GrIdMark(dev->coreId, 8, id);
            return c;
        }
        DestroyStage(dev, id);
        if (s->stages[id]) EdAssertFail("", kShaderFile, __LINE__);
    }
    auto* t = new TranslatedStage;
    t->device = dev;
    t->id = id;
    s->stages[id] = t;
    // BuildPass does all the work and its result ends the loop.
    for (u32 i = 0; t->BuildPass(i); i++) {
    }
    GrIdMark(dev->coreId, 8, id);
    return t;
}

u32 Dx9ApplyStagePass(Dx9Device* dev, u32 id, u32 pass, Dx9PassOutputs* out, u32* final) {
    // A stage with no passes reports `final` as true along with a result of 0, so a loop over the
    // passes ends at once.
    Dx9Stage* stage = Dx9GetStage(dev, id);
    u32 count = stage->PassCount();
    *final = pass + 1 >= count;
    if (!count) return 0;
    return stage->ApplyPass(pass, out);
}

// Binds the vertex shader for a pass and uploads the constants it can resolve itself. The stage
// must already exist, as it does after Dx9ApplyStagePass. `regs` is filled only when the result is
// true.
bool Dx9BindVertexShader(Dx9Device* dev, u32 id, u32 materialFlags, u32 vertexFormat, u32 pass, u32 pointLights,
                         u32 dirLights, const GrPartConstant* constants, u32 constantCount, u32 regs[54]) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    if (id >= s->stages.size() || !s->stages[id]) EdAssertFail("", kShaderFile, __LINE__);
    u32 program, colourFlags, coordCount;
    const u32* sources;
    s->stages[id]->GetPassKey(pass, &program, &colourFlags, &coordCount, &sources);
    if (materialFlags & 0x800) colourFlags += 8;
    u32 haze = (!dev->hazeOn || (materialFlags & 0x100)) ? 2 : dev->heightHazeOn ? 1 : 0;
    // The key holds directional lights in bits 0-2, point lights in bits 3-5, the haze mode in
    // bits 6-7 and the colour flags above. Haze mode 2, colour flags 1, two point lights and one
    // directional light give 0x191. Light counts must stay within 7 to fit their three bits.
    u32 lightKey = ((haze | colourFlags << 2) << 6) | ((pointLights << 3) & 0x38) | (dirLights & 7);
    const std::vector<u32>* bindings = nullptr;
    IDirect3DVertexShader9* vs = Dx9ShaderCacheGetVertexShader(s->cache, &bindings, program, lightKey, vertexFormat,
                                                               coordCount, sources, dev->boneCount);
    if (!vs) {
        // Shaders generated for texture stages always exist (complexity is reduced until one
        // is made). A downloaded program the runtime refused, or a precompiled pass whose
        // coordinate sources make a shader the runtime refuses, draws nothing.
        if (program == kShaderNone && !s->stages[id]->downloaded) EdAssertFail("", kShaderFile, __LINE__);
        return false;
    }
    if (vs != s->vs) {
        SHADER_CHECK(dev->device->SetVertexShader(vs));
        s->vs = vs;
    }
    // The format is cached apart from the shader, because different shaders can share one vertex
    // format.
    if (vertexFormat != s->format) {
        SetVertexFormat(dev, vertexFormat);
        s->format = vertexFormat;
    }
    u32 deviceCount = 0;
    const GrVec4* deviceConstants = nullptr;
    GrDevGetConstants(dev->coreId, &deviceCount, &deviceConstants);
    for (u32 i = 0; i < 54; i++) regs[i] = kShaderNone;
    // The bindings are pairs of a constant id and a register word. Ids below 54 are handed back in
    // `regs` for the caller to fill; an id from 54 on is a material constant, so id 60 is looked
    // up under key 6.
    for (size_t b = 0; b + 1 < bindings->size(); b += 2) {
        u32 cid = (*bindings)[b], word = (*bindings)[b + 1];
        if (cid < 54) {
            regs[cid] = word;
            continue;
        }
        u32 k = cid - 54;
        const f32* value = nullptr;
        // The part's entries are sorted by constant.
        u32 lo = 0, hi = constantCount;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            if (constants[mid].key < k) lo = mid + 1;
            else hi = mid;
        }
        // A value given by the part wins over the device-wide one. When neither exists the
        // register keeps what it held before.
        if (lo < constantCount && constants[lo].key == k) value = (const f32*)constants[lo].value;
        else if (k < deviceCount) value = &deviceConstants[k].x;
        if (value) Dx9SetVsConstants(dev, word & 0xFFFF, value, 1);
    }
    return true;
}

// Sets up plain alpha-blended drawing of one texture times the diffuse colour. Going through the
// block functions keeps the caches right and resets other cached render states to their defaults.
// The vertex shader is left as it is.
void Dx9SetSimpleState(Dx9Device* dev) {
    Dx9Shaders* s = Dx9ShaderState(dev);
    if (s->ps) {
        SHADER_CHECK(dev->device->SetPixelShader(nullptr));
        s->ps = nullptr;
    }
    // Values follow the masks in ascending state order, whatever order the bits are written in:
    // source blend 5 (source alpha), destination blend 6 (inverse source alpha), blending on.
    const u32 rs[] = {(1u << D3DRS_SRCBLEND) | (1u << D3DRS_DESTBLEND) | (1u << D3DRS_ALPHABLENDENABLE), 0, 5, 6, 1};
    Dx9ApplyRenderStates(dev, 5, rs);
    const u32 samp[] = {(1u << D3DSAMP_MAGFILTER) | (1u << D3DSAMP_MINFILTER), 1, 1};
    Dx9ApplySamplerStates(dev, 0, 3, samp);
    // The second alpha argument is not named and so returns to its default, the current colour,
    // which on stage 0 is the diffuse one.
    const u32 tss[] = {(1u << D3DTSS_COLOROP) | (1u << D3DTSS_COLORARG1) | (1u << D3DTSS_COLORARG2) |
                           (1u << D3DTSS_ALPHAOP) | (1u << D3DTSS_ALPHAARG1),
                       4,
                       2,
                       0,
                       4,
                       2};
    Dx9ApplyTextureStageStates(dev, 0, 6, tss);
}

// Builds the stage as a side effect, so a later draw with this material does not have to.
u32 Dx9PrepareShader(Dx9Device* dev, u32 id) { return Dx9GetStage(dev, id)->Usable() ? DDI_OK : DDI_ERR_UNSUPPORTED; }

// The next Dx9GetStage for this id builds the stage afresh from the material.
void Dx9ReleaseStage(Dx9Device* dev, u32 id) {
    DestroyStage(dev, id);
    Dx9Shaders* s = Dx9ShaderState(dev);
    if (id < s->stages.size() && s->stages[id]) EdAssertFail("", kShaderFile, __LINE__);
}
