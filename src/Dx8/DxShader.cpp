// Direct3D 8 vertex shader keys, declarations, the constant mirror, stage records and passes,
// shader entries and constant uploads.
#include "Dx8/DxShader.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Dx8/DxDev.h"
#include "Dx9/Dx9Shader.h"
#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrStage.h"

namespace {

// Turns material passes into compact word arrays and keeps the Direct3D 8 device's states, shaders
// and constants in step with them. A pass's records are translated once, applied, tried on the
// device and stored under the material's id, so that later draws only replay the stored state
// blocks. Vertex shaders are cached by the words of their key and pixel programs by their id, both
// made on first use. The state mirror and the two bound handles decide which device calls can be
// skipped, so a change made behind their back would leave later calls wrongly dropped.
// DxShaderRebuild brings device and mirror to the same defaults and has to run before passes are
// applied to a new device.
const char kShaderFile[] = "DxShader.cpp";

// Declarator tokens of stream 0.
u32 Stream(u32 n) { return 1u << 29 | n; }
// The token kind sits in the top three bits, the data type from bit 16 and the vertex register in
// the low bits: Reg(3, T_FLOAT3) is 0x40020003.
u32 Reg(u32 reg, u32 type) { return 2u << 29 | type << 16 | reg; }
enum : u32 { T_FLOAT2 = 1, T_FLOAT3 = 2, T_D3DCOLOR = 4, T_UBYTE4 = 5, DECL_END = 0xFFFFFFFF };

}  // namespace

// Words that cannot affect the shader are forced to one value, so that inputs differing only there
// share an entry. Without a normal the light counts and the dual light word become 0; without
// lighting the haze word is 2 whatever the haze flags say. The whole key is hashed and compared as
// raw bytes, so each word has to be set the same way for equal inputs.
DxShaderKey DxShaderKeyBuild(const DxShaderKeyInput& in) {
    DxShaderKey k;
    memset(&k, 0, sizeof k);
    bool normal = in.format & 0x10;
    k.words[DXSHAD_KEY_DUAL_LIGHT] = normal ? in.materialFlags & 0x800 : 0;
    k.words[DXSHAD_KEY_FORMAT] = in.format;
    k.words[DXSHAD_KEY_HAZE] = !in.lighting || !in.hazeEnabled ? 2 : in.heightHaze ? 1 : 0;
    k.words[DXSHAD_KEY_DIR_LIGHTS] = in.lighting && normal ? in.dirLights : 0;
    k.words[DXSHAD_KEY_POINT_LIGHTS] = in.lighting && normal ? in.pointLights : 0;
    k.words[DXSHAD_KEY_DEPTH_IS_W] = in.materialFlags >> 15 & 1;
    // The last record is the pass end, not a texture stage: 3 records give 2 stages. Slots past
    // the stages, or a call without the pass arrays, get the plain values: coordinate set s for
    // slot s and no transform.
    u32 stages = in.recordCount ? in.recordCount - 1 : 0;
    if (stages > 7) EdAssertFail("", kShaderFile, __LINE__);
    for (u32 s = 0; s < 7; s++) {
        bool fromPass = s < stages && in.texIndex && in.texTransform;
        k.words[DXSHAD_KEY_TEX_INDEX + s] = fromPass ? in.texIndex[s] : s;
        k.words[DXSHAD_KEY_TEX_TRANSFORM + s] = fromPass ? in.texTransform[s] : 0;
    }
    k.words[DXSHAD_KEY_VERTEX_PROGRAM] = in.programId;
    return k;
}

u32 DxShaderKeyHash(const DxShaderKey& key) { return HashBase::HashBytes(key.words, sizeof key.words); }

// Token order follows the vertex layout in memory, because the runtime derives offsets within the
// stream from the order and size of the elements. Format 0x112 gives the stream token, position in
// register 0, normal in register 3, one coordinate pair in register 7 and the end token. Only
// position codes 2 and 6 are accepted; 6 adds the blend indices.
void DxShaderDeclaration(u32 format, u32 caps, std::vector<u32>* tokens) {
    u32 position = format & 0xE;
    if (position != 2 && position != 6) EdAssertFail("", kShaderFile, __LINE__);
    tokens->clear();
    tokens->push_back(Stream(0));
    tokens->push_back(Reg(0, T_FLOAT3));
    if (position == 6) tokens->push_back(Reg(2, (caps & 0x1000000) ? T_UBYTE4 : T_D3DCOLOR));
    if (format & 0x10) tokens->push_back(Reg(3, T_FLOAT3));
    if (format & 0x40) tokens->push_back(Reg(5, T_D3DCOLOR));
    u32 sets = format >> 8 & 0xF;
    for (u32 i = 0; i < sets; i++) tokens->push_back(Reg(7 + i, T_FLOAT2));
    tokens->push_back(DECL_END);
}

// Clears the table and writes the five fixed rows to registers 70 to 74. DxShaderRebuild calls it,
// so values written earlier for other registers are lost and must be set again.
void DxShaderResetConstants(float (*mirror)[4], u32 caps) {
    memset(mirror, 0, sizeof(float) * 4 * DXSHADER_CONSTANTS);
    const float fixed[5][4] = {
        {1, 1, 1, 1}, {0, 0.5f, 1, 2}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}, {768, 768, 768, 768}};
    memcpy(mirror[70], fixed, sizeof fixed);
    // The scale has to match the type the declaration gives register 2 under the same capability
    // bit. Index 2 arrives as 2 from UBYTE4, and 2 * 3 = 6; from D3DCOLOR it arrives as 2/255, and
    // times 768 that is about 6.02.
    if (caps & 0x1000000)
        for (float& v : mirror[74]) v = 3;
}

// ---- stage records ----

namespace {

// Marks an absent texture, transform or program in record words and keys. Zero cannot serve, as 0
// is a valid id or slot.
const u32 kShaderNone = 0xFFFFFFFF;

u32 Bits(u32 v) { return (u32)__builtin_popcount(v); }

// The block's values, highest state first, into a block of the other order.
void ReorderBlock(u32 words, const u32* block, std::vector<u32>* out) {
    // The mask words are copied unchanged and only the values change places: mask 0x6 with values
    // {b, a}, for states 2 and 1, becomes mask 0x6 with {a, b}.
    out->assign(block, block + words);
    const u32* v = block + words;
    // Room for two mask words, the larger of the two block sizes in use here: one word for a
    // texture stage, two for render states.
    u32 values[64];
    for (u32 w = 0; w < words; w++)
        for (i32 b = 31; b >= 0; b--)
            if (block[w] >> b & 1) values[32 * w + (u32)b] = *v++;
    for (u32 w = 0; w < words; w++)
        for (u32 b = 0; b < 32; b++)
            if (block[w] >> b & 1) out->push_back(values[32 * w + b]);
}

}  // namespace

// Gives Direct3D 8 values for the addressing and filter states, which are texture stage states in
// this version of the API, and leaves the rest to the shared Direct3D 9 table. A negative result
// means the number has no default; DxShaderRebuild skips such numbers.
i64 DxTssDefault(u32 stage, u32 state) {
    switch (state) {
    case DXTSS_ADDRESSU:
    case DXTSS_ADDRESSV:
    case DXTSS_MAGFILTER:
    case DXTSS_MINFILTER:
    case DXTSS_MAXANISOTROPY: return 1;
    case DXTSS_MIPFILTER:
    case DXTSS_MIPMAPLODBIAS: return 0;
    default: return Dx9TssDefault(stage, state);
    }
}

// Only the depth bias is answered here. As with the stage defaults, a negative result marks a
// number that is not a usable state: DxSetRenderState asserts on it.
i64 DxRsDefault(u32 unit, u32 state) { return state == DXRS_ZBIAS ? 0 : Dx9RsDefault(unit, state); }

// Appends one pass to data: four header words, five arrays of n words (coordinate index, transform
// flags, record words 4, 3 and 6), n stage blocks and one render state block. With n = 2 the
// arrays take 10 words and the blocks begin at word 14 of the pass. DxPassView reads the same
// layout, so the two must change together. When the pass is refused, data is left at its former
// length.
bool DxTranslatePass(const DxPassEnv& env, u32 pass, u32 blockFlags, const u32 (*rec)[9], u32 n,
                     std::vector<u32>* data) {
    if (n < 2 || n > DXSHADER_MAX_RECORDS) EdAssertFail("", kShaderFile, __LINE__);
    const u32* end = rec[n - 1];
    u32 kind = end[1];
    if (kind >= 24) return false;  // material data names no such pass kind
    // Both arrays also cover the pass end record, which keeps them n long like the three arrays
    // copied from the records. An untextured record keeps its own number as index and no
    // transform.
    u32 index[DXSHADER_MAX_RECORDS], transform[DXSHADER_MAX_RECORDS];
    u32 flags = 0;
    for (u32 r = 0; r < n; r++) {
        const u32* w = rec[r];
        index[r] = r;
        transform[r] = 0;
        if (w[4] == kShaderNone) continue;
        i32 set = (i32)w[5];
        flags |= DXPASS_TEXTURED;
        // Negative sets select coordinates that Direct3D generates in camera space: 0x20000 is the
        // position, 0x10000 the normal and 0x30000 the reflection vector.
        if (set == -1) index[r] = 0x20000;
        else if (set == -2) index[r] = 0x10000;
        else if (set == -3) index[r] = 0x30000;
        else if (set < 0 || set > 7) return false;  // no such coordinate source
        else index[r] = (u32)set;
        if (w[3] & 0x1000) {
            // Projected coordinates come only from a generated, 3D-transformed source.
            if (!(w[3] & 0x1000000) || set >= 0) return false;
            // 0x103 is the projected flag 0x100 together with a count of 3 coordinates, so the
            // first two are divided by the third. The plain transform below uses a count of 2 with
            // no division.
            transform[r] = 0x103;
        } else if (w[6] != kShaderNone) {
            transform[r] = 2;
        }
    }
    size_t start = data->size();
    data->push_back(kind);
    data->push_back(end[7]);
    data->push_back(end[8]);
    data->push_back(flags);
    data->insert(data->end(), index, index + n);
    data->insert(data->end(), transform, transform + n);
    for (u32 r = 0; r < n; r++) data->push_back(rec[r][4]);
    for (u32 r = 0; r < n; r++) data->push_back(rec[r][3]);
    for (u32 r = 0; r < n; r++) data->push_back(rec[r][6]);
    // Lives outside the loop because a stage's operations can set it and the pass's blend states
    // need it after the last stage.
    bool alphaRef192 = false;
    for (u32 s = 0; s + 1 < n; s++) {
        const u32* w = rec[s];
        u32 f = w[3];
        Dx9StateList tss;
        // Operations that cannot be expressed refuse the pass. What was pushed so far is cut off,
        // so the caller can try again with fewer records at the same start.
        if (!Dx9StageOps(w, s, env.compat, &tss, &alphaRef192)) {
            data->resize(start);
            return false;
        }
        if (w[4] != kShaderNone) {
            tss.push_back({DXTSS_TEXCOORDINDEX, index[s]});
            tss.push_back({DXTSS_TEXTURETRANSFORMFLAGS, transform[s]});
            if (f & 0x80) tss.push_back({DXTSS_ADDRESSU, 3});
            if (f & 0x100) tss.push_back({DXTSS_ADDRESSV, 3});
        }
        tss.push_back({DXTSS_MAGFILTER, 2});
        // Bump stages stay with linear filtering even where the material asks for anisotropy.
        // Operation 23 is also what DxBuildPass looks for when it binds a V8U8 texture for
        // validation.
        bool bump = w[1] == 23 || w[2] == 23;
        if ((f & 0x2000) && env.maxAnisotropy && !bump) {
            tss.push_back({DXTSS_MINFILTER, 3});
            tss.push_back({DXTSS_MAXANISOTROPY, env.maxAnisotropy});
        } else {
            tss.push_back({DXTSS_MINFILTER, 2});
        }
        Dx9StageMipStates(f, env.shaderOption, DXTSS_MIPFILTER, DXTSS_MIPMAPLODBIAS, &tss);
        Dx9PushStateBlock(data, tss, DxTssDefault, s, 1, true);
    }
    data->push_back(0);  // the pass end: its stage back to its defaults
    Dx9StateList rs;
    Dx9PassBlendStates(kind, alphaRef192, blockFlags & 0x2, true, &rs);
    Dx9PassCullStencil(blockFlags, &rs);
    // Fill mode 2 is wireframe. The bias equals the pass number, so the lines of a later pass win
    // over surfaces at the same depth drawn by an earlier one; pass 0 gets no bias.
    if (end[3] & 0x400000) {
        rs.push_back({DXRS_FILLMODE, 2});
        rs.push_back({DXRS_ZBIAS, pass});
    }
    Dx9PushStateBlock(data, rs, DxRsDefault, 0, 2, true);
    return true;
}

// Walks n stage blocks and then the render state block, bringing mirror and sink to the state they
// describe. Returns 0 when a block runs past end or names a forbidden state; stages handled before
// that point have already been applied. The sink keeps device calls out of the walk.
u32 DxApplyBlocksTo(DxStateMirror* m, DxStateSink* sink, u32 n, const u32* at, const u32* end, bool shaderMode,
                    const u32* keptRs) {
    if (n > DXSHADER_MAX_RECORDS) EdAssertFail("", kShaderFile, __LINE__);
    std::vector<u32> block;
    for (u32 s = 0; s < n; s++) {
        // The mask word itself must lie inside the data before its bits can be counted. Mask 0x3E
        // has five bits set, so that block needs 6 words.
        if (at >= end || at + 1 + Bits(at[0]) > end) return 0;
        u32 mask = at[0];
        if (mask & DXSHADER_TSS_FORBIDDEN) {
            LogPrintf(2, "Invalid bits 0x%08x in TSS mask 0x%08x", mask & DXSHADER_TSS_FORBIDDEN, mask);
            return 0;
        }
        ReorderBlock(1, at, &block);
        at += 1 + Bits(mask);
        // The mask is rebuilt along with the values, since the number of set bits must match the
        // values that follow. The filtered copy goes to the mirror; the stored pass data keeps its
        // full block for use without a shader.
        if (shaderMode) {
            // Shaders write the coordinates of stage s to output s: the block's index goes,
            // and of the transform flags only the projection stays.
            std::vector<u32> kept{0};
            // Word 0 of the block is its mask, so values start at 1. The counter has to advance
            // for dropped states too, or later values would be paired with the wrong state.
            u32 bit = 1;
            for (u32 st = 0; st < 32; st++) {
                if (!(mask >> st & 1)) continue;
                u32 v = block[bit++];
                if (st == DXTSS_TEXCOORDINDEX) continue;
                // The test also strips the value: 0x103 is kept as 0x100, while 2 becomes 0 and
                // the state is dropped, which leaves it at its default.
                if (st == DXTSS_TEXTURETRANSFORMFLAGS && !(v &= 0x100)) continue;
                kept[0] |= 1u << st;
                kept.push_back(v);
            }
            block.swap(kept);
        }
        Dx9ApplyStateBlock(1, &m->tssMask[s], m->tss[s], block.data(), (u32)block.size(), DxTssDefault, s,
                           [&](u32 st, u32 v) { sink->SetTss(s, st, v); });
    }
    if (shaderMode)
        for (u32 s = n; s < DXSHADER_STAGES; s++) {
            // Stages beyond this pass may still hold coordinate settings from an earlier pass
            // drawn without a shader. They are put right here because the blocks above reach only
            // the first n stages.
            u32& mask = m->tssMask[s];
            if (mask >> DXTSS_TEXCOORDINDEX & 1) {
                sink->SetTss(s, DXTSS_TEXCOORDINDEX, s);
                mask &= ~(1u << DXTSS_TEXCOORDINDEX);
            }
            u32& ttf = m->tss[s][DXTSS_TEXTURETRANSFORMFLAGS];
            // A leftover 0x103 becomes 0x100 and stays marked in the mask; a leftover 2 becomes 0,
            // the default, so its mask bit is cleared. A clear bit must mean that the device holds
            // the default.
            if ((mask >> DXTSS_TEXTURETRANSFORMFLAGS & 1) && (ttf & ~0x100u)) {
                ttf &= 0x100;
                sink->SetTss(s, DXTSS_TEXTURETRANSFORMFLAGS, ttf);
                if (!ttf) mask &= ~(1u << DXTSS_TEXTURETRANSFORMFLAGS);
            }
        }
    // The two mask words are checked first, as the second test reads them to count the values that
    // must follow.
    if (end - at < 2 || end - at < 2 + (ptrdiff_t)(Bits(at[0]) + Bits(at[1]))) return 0;
    const u32 forbidden[2] = {DXSHADER_RS0_FORBIDDEN, DXSHADER_RS1_FORBIDDEN};
    for (u32 w = 0; w < 2; w++)
        if (at[w] & forbidden[w]) {
            LogPrintf(2, w ? "Invalid bits 0x%08x in RS1 mask 0x%08x" : "Invalid bits 0x%08x in RS0 mask 0x%08x",
                      at[w] & forbidden[w], at[w]);
            return 0;
        }
    ReorderBlock(2, at, &block);
    Dx9ApplyStateBlock(
        2, m->rsMask, m->rs, block.data(), (u32)block.size(), DxRsDefault, 0,
        [&](u32 st, u32 v) { sink->SetRs(st, v); }, keptRs);
    return 1;
}

// ---- the device's shader state ----

namespace {

DxShaderDev& Sh(DxDevice* dev) { return dev->shader; }

// Forwards state changes to the real device. It only borrows the device pointer, so it should live
// no longer than the call that uses it.
struct DeviceSink : DxStateSink {
    IDirect3DDevice8* d;
    explicit DeviceSink(IDirect3DDevice8* device) : d(device) {}
    void SetTss(u32 stage, u32 state, u32 value) override { DX_CHECK(d->SetTextureStageState(stage, state, value)); }
    void SetRs(u32 state, u32 value) override { DX_CHECK(d->SetRenderState(state, value)); }
};

// Puts a record back to not built. Swapping with an empty vector gives the memory back, which
// clear() would not do, and the zero starts make the next use translate its passes again.
void EmptyRecord(DxStageRecord* r) {
    r->passCount = 0;
    memset(r->recordCounts, 0, sizeof r->recordCounts);
    memset(r->dataStart, 0, sizeof r->dataStart);
    std::vector<u32>().swap(r->data);
}

DxPassEnv EnvOf(DxDevice* dev) {
    DxPassEnv env;
    env.compat = dev->adapter.compat;
    u32 caps = dev->adapter.caps;
    // Bit 0x2 enables anisotropy and the higher of the other two bits wins: caps 0xE gives 16, 0x6
    // gives 8, 0x2 alone gives 4. A result of 0 makes DxTranslatePass use linear filtering.
    env.maxAnisotropy = !(caps & 0x2) ? 0 : (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : 4;
    env.shaderOption = dev->shaderOption != 0;
    return env;
}

// Removes an entry from the places that point to it before deleting it. The bound handle is
// forgotten too: the runtime may hand the same number to a new shader, and DxSetVertexShader would
// then skip the call that binds it. Without a device there is nothing to delete, and the handle is
// just dropped.
void DestroyEntry(DxDevice* dev, DxShaderEntry* e) {
    DxShaderDev& s = Sh(dev);
    if (e->handle && dev->device) {
        if (s.vertexShader == e->handle) s.vertexShader = 0;
        dev->device->DeleteVertexShader(e->handle);
    }
    if (s.last == e) s.last = nullptr;
    auto drop = [e](std::unordered_multimap<u32, DxShaderEntry*>& table) {
        for (auto it = table.begin(); it != table.end();)
            it = it->second == e ? table.erase(it) : std::next(it);
    };
    drop(s.entries);
    drop(s.programs);
    delete e;
}

// Different ids can share a hash, so users of the programs table must still compare the id in the
// entry's key.
u32 ProgramHash(u32 programId) { return HashBase::HashBytes(&programId, sizeof programId); }

// Writes the stream of a key into the writer.
void WriteStream(DxDevice* dev, DxShadWriter* w, const u32* key, bool texCoords, std::vector<u32>* pairs,
                 u32* groups) {
    *w = DxShadWriter();
    // Set after the writer is reset, which would clear it. The reset matters because
    // DxBindVertexShader uses one writer for several attempts.
    w->caps = dev->adapter.caps;
    u32 program = key[DXSHAD_KEY_VERTEX_PROGRAM];
    if (program == kShaderNone) {
        DxShadGenerate(w, key, texCoords, pairs, groups);
        return;
    }
    u32 size = 0, nameCount = 0;
    const void* data = nullptr;
    const char* const* names = nullptr;
    GrMatProgramGetDataAlt(program, &size, &data, &nameCount, &names);
    DxShadAssembleVertex(w, key, texCoords, (const u32*)data, size / 4, names, nameCount, pairs, groups);
}

// A material constant (id 96 + k): the part's own value, else the device's, else zero.
const f32* MaterialValue(DxDevice* dev, u32 k, const GrPartConstant* c, u32 count) {
    static const f32 zero[4] = {0, 0, 0, 0};
    // Finds the first key not below k, which requires the part's constants to be sorted by
    // ascending key. With keys {1, 4, 7} and k = 4 it ends at lo = 1; with k = 5 it ends at 2,
    // whose key 7 does not match, and the device's value is tried next.
    u32 lo = 0, hi = count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (c[mid].key < k) lo = mid + 1;
        else hi = mid;
    }
    if (lo < count && c[lo].key == k) return (const f32*)c[lo].value;
    u32 deviceCount = 0;
    const GrVec4* values = nullptr;
    GrDevGetConstants(dev->coreId, &deviceCount, &values);
    if (k < deviceCount) return &values[k].x;
    return zero;
}

const f32* ConstantValue(DxDevice* dev, u32 id, const GrPartConstant* c, u32 count) {
    // Engine ids index the constant table directly, while id 98 means material constant 98 - 96 =
    // 2.
    if (id < DXSHAD_MATERIAL_BASE) return Sh(dev).constants[id];
    return MaterialValue(dev, id - DXSHAD_MATERIAL_BASE, c, count);
}

// The pixel shader of a pass's program (made on first use) -> false when the pass cannot
// have it.
bool BindPixelProgram(DxDevice* dev, u32 program) {
    DxShaderDev& s = Sh(dev);
    u32 handle = 0;
    if (program != kShaderNone) {
        if (!(dev->adapter.caps & 0x8000)) return false;
        if (s.pixelPrograms.size() <= program) s.pixelPrograms.resize((size_t)program + 1);
        // The reference is taken after the table has grown, because growing it may move the
        // elements.
        DxPixelProgram& p = s.pixelPrograms[program];
        if (!p.handle) {
            u32 size = 0, nameCount = 0;
            const void* data = nullptr;
            const char* const* names = nullptr;
            GrMatProgramGetData(program, &size, &data, &nameCount, &names);
            std::vector<u32> tokens;
            // A failed creation or a released program leaves its old pairs behind. They are
            // cleared so that the new assembly does not add to them.
            p.pairs.clear();
            DxShadAssemblePixel((const u32*)data, size / 4, names, nameCount, &p.pairs, &tokens);
            if (FAILED(dev->device->CreatePixelShader(tokens.data(), &p.handle))) {
                p.handle = 0;
                return false;
            }
            GrIdMark(dev->coreId, 9, program);
        }
        handle = p.handle;
    }
    // Handle 0 returns the device to fixed texture stages, so a pass without a program also has to
    // come through here to unbind the previous one.
    if (handle != s.pixelShader) {
        DX_CHECK(dev->device->SetPixelShader(handle));
        s.pixelShader = handle;
    }
    return true;
}

}  // namespace

// Sends a render state only when it differs from what the device holds. A clear mask bit means the
// default, and the stored value is then stale and must not be read. Setting a state back to its
// default therefore clears the bit instead of storing the value.
void DxSetRenderState(DxDevice* dev, u32 state, u32 value) {
    DxStateMirror& m = Sh(dev).mirror;
    i64 def = DxRsDefault(0, state);
    if (def < 0) EdAssertFail("", kShaderFile, __LINE__);
    u32 bit = 1u << (state % 32);
    u32& mask = m.rsMask[state / 32];
    u32 current = (mask & bit) ? m.rs[state] : (u32)def;
    if (current == value) return;
    DX_CHECK(dev->device->SetRenderState(state, value));
    if (value == (u32)def) mask &= ~bit;
    else {
        mask |= bit;
        m.rs[state] = value;
    }
}

// Grows the table on demand, so an id not seen before yields an empty record. Pointers from
// earlier calls should not be kept across a call with a larger id.
DxStageRecord* DxStageRecordOf(DxDevice* dev, u32 id) {
    DxShaderDev& s = Sh(dev);
    if (s.stages.size() <= id) s.stages.resize((size_t)id + 1);
    return &s.stages[id];
}

// Applies a stored pass in a fixed order: state blocks, fog colour, pixel program. Shader mode
// needs the vertex shader capability bit. A result of 0 can come after some of the states were
// set, so the caller must treat the pass as not drawable.
u32 DxApplyStateBlocks(DxDevice* dev, const DxPassView& pass, u32 n, const u32* blocks, const u32* end,
                       bool shaderMode) {
    if (shaderMode && !(dev->adapter.caps & 0x800000)) return 0;
    DeviceSink sink(dev->device);
    // While haze is on the fog colour follows the pass kind: the block leaves it alone and it
    // is set after the block only when it changes.
    const u32 fog[2] = {0, dev->hazeOn ? 1u << (DXRS_FOGCOLOR - 32) : 0u};
    if (!DxApplyBlocksTo(&Sh(dev).mirror, &sink, n, blocks, end, shaderMode, fog)) return 0;
    if (dev->hazeOn) DxSetRenderState(dev, DXRS_FOGCOLOR, Dx9KindFogColour(pass.Kind(), dev->hazeColour));
    return BindPixelProgram(dev, pass.PixelProgram()) ? 1 : 0;
}

// Finds the largest form of a pass that the device accepts. It starts with one record per texture
// stage plus the pass end and asks again with fewer after a refusal: on a four-stage device n
// starts at 5, and if 5 records are refused the next request is for 4. Below 2 it gives up. The
// accepted pass has also been applied, so the caller need not apply it again.
bool DxBuildPass(DxDevice* dev, u32 id, DxStageRecord* r, u32 i, bool shaderMode) {
    if (i >= DXSHADER_MAX_PASSES || r->recordCounts[i] > DXSHADER_MAX_RECORDS || r->dataStart[i])
        EdAssertFail("", kShaderFile, __LINE__);
    u32 n = std::min(dev->adapter.textureStages + 1, (u32)DXSHADER_MAX_RECORDS);
    if (r->data.empty()) r->data.push_back(0);  // pass data never starts at 0 (0: not built)
    size_t start = r->data.size();
    DxPassEnv env = EnvOf(dev);
    for (;;) {
        u32 counts[DXSHADER_MAX_PASSES];
        // The counts go in as a limit and come back as the number delivered. Working on a copy
        // keeps the record unchanged until an attempt is accepted.
        memcpy(counts, r->recordCounts, sizeof counts);
        counts[i] = n;
        GrStageRecord recs[DXSHADER_MAX_RECORDS + 1];
        u32 blockFlags = 0, last = 0;
        if (!GrMatGetPassRecords(id, i, counts, recs, &blockFlags, &last)) return false;
        u32 got = counts[i];
        // Fewer than two records leave no stage to draw with.
        if (got < 2 || got > n) return false;
        u32 words[DXSHADER_MAX_RECORDS][9];
        for (u32 k = 0; k < got; k++) memcpy(words[k], recs[k].w, sizeof words[k]);
        r->data.resize(start);
        bool accepted = false;
        if (DxTranslatePass(env, i, blockFlags, words, got, &r->data)) {
            // The view points into the record's data and is good only until that vector next
            // changes size.
            DxPassView v{r->data.data() + start, got};
            const u32* end = r->data.data() + r->data.size();
            if (!DxApplyStateBlocks(dev, v, got, v.Blocks(), end, shaderMode || v.VertexProgram() != kShaderNone))
                return false;
            // A single texture stage with its pass end is taken without asking the device. Only
            // passes with more stages go through validation.
            if (got <= 2) {
                accepted = true;
            } else {
                DxTexUnbindAll(dev);
                std::vector<IDirect3DTexture8*> dummies(got, nullptr);
                bool bound = false;
                if (dev->adapter.compat & 0x800000) {
                    IDirect3DTexture8* bump = nullptr;
                    // One small V8U8 texture serves the bump stages of the pass, so that
                    // validation sees a bump format there. If it cannot be created, validation
                    // goes ahead without it.
                    for (u32 s = 0; s + 1 < got; s++) {
                        if (words[s][1] != 23 && words[s][2] != 23) continue;
                        if (!bump && FAILED(dev->device->CreateTexture(4, 4, 3, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump)))
                            bump = nullptr;
                        if (!bump) break;
                        dev->device->SetTexture(s, bump);
                        bound = true;
                    }
                    dummies[0] = bump;
                }
                u32 passes = 1;
                HRESULT hr = dev->device->ValidateDevice(&passes);
                if (bound) {
                    // The stages are emptied before the texture is released, so that the device
                    // does not hold on to it after validation.
                    for (u32 s = 0; s < got; s++) dev->device->SetTexture(s, nullptr);
                }
                if (dummies[0]) dummies[0]->Release();
                // A lost device says nothing about the pass itself, so stages are not given up
                // because of it. The build fails and can be repeated later.
                if (hr == D3DERR_DEVICELOST) return false;
                // A device may report success but need several rendering passes for the stages.
                // That counts as a refusal, because the draw would be issued once.
                accepted = SUCCEEDED(hr) && passes <= 1;
            }
        }
        if (accepted) {
            r->recordCounts[i] = got;
            r->dataStart[i] = (u32)start;
            // Only the last pass sets passCount, so a nonzero value means the record is complete
            // and its data will not grow further. Shrinking may move the data, which is why
            // callers make their views afterwards.
            if (last) {
                r->passCount = i + 1;
                r->data.shrink_to_fit();
                GrIdMark(dev->coreId, 8, id);
            }
            return true;
        }
        r->data.resize(start);
        n = got - 1;
        if (n < 2) return false;
    }
}

// Makes a pass current, building it first if needed. A failure empties the whole record, so its
// other passes are also built again on next use. The pointers in out lead into the record's data
// and hold only until that record is built further or emptied.
u32 DxApplyPass(DxDevice* dev, u32 id, u32 pass, bool shaderMode, DxPassOutputs* out) {
    DxStageRecord* r = DxStageRecordOf(dev, id);
    // A pass the record does not have: nothing to apply, and the record stays.
    if (pass >= DXSHADER_MAX_PASSES || (r->passCount && pass >= r->passCount)) return 0;
    bool ok;
    if (r->dataStart[pass]) {
        DxPassView v{r->data.data() + r->dataStart[pass], r->recordCounts[pass]};
        const u32* end = r->data.data() + r->data.size();
        ok = DxApplyStateBlocks(dev, v, v.n, v.Blocks(), end, shaderMode || v.VertexProgram() != kShaderNone) != 0;
    } else {
        ok = DxBuildPass(dev, id, r, pass, shaderMode);
    }
    if (!ok) {
        EmptyRecord(r);
        return 0;
    }
    // Made anew here, since a build just above has changed the data.
    DxPassView v{r->data.data() + r->dataStart[pass], r->recordCounts[pass]};
    out->view = v;
    out->recordCount = v.n;
    out->texSlots = v.TexSlots();
    out->stageFlags = v.StageFlags();
    out->transformSlots = v.TransformSlots();
    out->textured = v.Flags() & DXPASS_TEXTURED;
    out->vertexProgram = v.VertexProgram();
    // While the last pass is unknown passCount is 0, and the comparison is then false.
    out->final = pass + 1 == r->passCount;
    return 1;
}

u32 DxPassEndStageFlags(DxDevice* dev, u32 id, u32 pass) {
    DxStageRecord* r = DxStageRecordOf(dev, id);
    if (pass >= DXSHADER_MAX_PASSES || !r->dataStart[pass]) EdAssertFail("", kShaderFile, __LINE__);
    DxPassView v{r->data.data() + r->dataStart[pass], r->recordCounts[pass]};
    // The flags array covers the pass end as well, so its last element is record word 3 of the
    // pass end, not of a texture stage.
    return v.StageFlags()[v.n - 1];
}

// Hands out pointers into the stored pass for use in a shader key. The count must equal the stored
// one: the arrays lie one after another, and a different count would make the transform pointer
// start at the wrong word.
void DxPassKeyWords(DxDevice* dev, u32 id, u32 pass, u32 count, const u32** index, const u32** transform) {
    DxStageRecord* r = DxStageRecordOf(dev, id);
    if (pass >= DXSHADER_MAX_PASSES || !r->dataStart[pass] || r->recordCounts[pass] != count)
        EdAssertFail("", kShaderFile, __LINE__);
    DxPassView v{r->data.data() + r->dataStart[pass], count};
    *index = v.TexIndex();
    *transform = v.TexTransform();
}

void DxSetVertexShader(DxDevice* dev, u32 handle) {
    DxShaderDev& s = Sh(dev);
    if (handle == s.vertexShader) return;
    DX_CHECK(dev->device->SetVertexShader(handle));
    s.vertexShader = handle;
}

// Looks at the entry used last, then in the table, and creates a shader only when both miss. The
// key bytes are compared after the hash matches, since different keys may share a hash.
const DxShaderEntry* DxBindVertexShader(DxDevice* dev, const DxShaderKeyInput& in, bool texCoords) {
    DxShaderDev& s = Sh(dev);
    DxShaderKey key = DxShaderKeyBuild(in);
    DxShaderEntry* e = nullptr;
    if (s.last && memcmp(&s.last->key, &key, sizeof key) == 0) {
        e = s.last;
    } else {
        u32 hash = DxShaderKeyHash(key);
        auto range = s.entries.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it)
            if (memcmp(&it->second->key, &key, sizeof key) == 0) e = it->second;
        if (!e) {
            e = new DxShaderEntry;
            e->key = key;
            e->hash = hash;
            u32 format = key.words[DXSHAD_KEY_FORMAT];
            std::vector<u32> decl;
            DxShaderDeclaration(format, dev->adapter.caps, &decl);
            // Lights are removed from this copy only. The entry keeps the key that was asked for,
            // so the next request with the full light counts finds the reduced shader without
            // repeating the failed attempts.
            DxShaderKey work = key;
            DxShadWriter w;
            HRESULT hr;
            for (;;) {
                // Point lights go first, down to none, then directional lights down to one. With 2
                // of each the attempts are 2+2, 2+1, 2+0 and 1+0 (directional + point). Constants
                // and groups are written again each time, as they belong to the stream that was
                // accepted.
                WriteStream(dev, &w, work.words, texCoords, &e->pairs, &e->groups);
                hr = dev->device->CreateVertexShader(decl.data(), w.tokens.data(), &e->handle, 0);
                if (SUCCEEDED(hr)) break;
                e->handle = 0;
                // Fewer lights until the runtime takes the shader.
                if (work.words[DXSHAD_KEY_POINT_LIGHTS]) work.words[DXSHAD_KEY_POINT_LIGHTS]--;
                else if (work.words[DXSHAD_KEY_DIR_LIGHTS] >= 2) work.words[DXSHAD_KEY_DIR_LIGHTS]--;
                else break;
            }
            if (!e->handle) {
                const u32* k = work.words;
                LogPrintf(2,
                          "Error creating shader: 0x%x fvf, %u dir lights, %u point lights, haze mode: %u, dual "
                          "light: %s, skinned: %s",
                          format, k[DXSHAD_KEY_DIR_LIGHTS], k[DXSHAD_KEY_POINT_LIGHTS], k[DXSHAD_KEY_HAZE],
                          k[DXSHAD_KEY_DUAL_LIGHT] ? "on" : "off", (format & 0xE) == 6 ? "true" : "false");
                // An entry takes at most 24 characters, with two values of eight hex digits, so
                // seven need 168 of the 197 bytes.
                char line[7 * 28 + 1];
                size_t at = 0;
                for (u32 st = 0; st < 7; st++)
                    at += (size_t)snprintf(line + at, sizeof line - at, "[0x%x 0x%x] ", k[DXSHAD_KEY_TEX_INDEX + st],
                                           k[DXSHAD_KEY_TEX_TRANSFORM + st]);
                LogPrintf(2, "%s", line);
                delete e;
                DxCheckResult(hr, kShaderFile, __LINE__);
            }
            e->tokens = std::move(w.tokens);
            // Entered only after creation succeeded, so table entries have a usable handle. The
            // second table lets DxShaderReleaseResource find the entries made from a vertex
            // program.
            s.entries.emplace(hash, e);
            u32 program = key.words[DXSHAD_KEY_VERTEX_PROGRAM];
            if (program != kShaderNone) {
                s.programs.emplace(ProgramHash(program), e);
                GrIdMark(dev->coreId, 10, program);
            }
        }
        s.last = e;
    }
    DxSetVertexShader(dev, e->handle);
    return e;
}

// Gathers neighbouring registers into one call, which works because the pairs are sorted by
// register. Registers 0, 1, 2 and 5 go out as a run of three and a run of one; twenty in a row go
// out as 15 and 5.
void DxUploadVertexConstants(DxDevice* dev, const DxShaderEntry* e, const GrPartConstant* c, u32 count) {
    const std::vector<u32>& p = e->pairs;
    f32 run[15][4];
    u32 first = 0, n = 0;
    auto flush = [&]() {
        if (n) DxDevSetVsConstants(dev, first, n, &run[0][0]);
        n = 0;
    };
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
        u32 id = p[i], reg = p[i + 1];
        if (reg >= DXSHADER_CONSTANTS) EdAssertFail("", kShaderFile, __LINE__);
        // Must come before the copy below: it sends a full buffer before a sixteenth row could be
        // written, and closes a run when the register does not follow on.
        if (n && (reg != first + n || n == 15)) flush();
        if (!n) first = reg;
        memcpy(run[n++], ConstantValue(dev, id, c, count), 16);
    }
    flush();
}

// Uses the pairs that BindPixelProgram recorded when it made the shader, so the pass has to be
// applied first. Registers go out one at a time, and one above 7 asserts, as ps 1.1 has eight
// constants.
void DxUploadPixelConstants(DxDevice* dev, u32 flags, const DxPassView& pass, const GrPartConstant* c, u32 count) {
    u32 program = pass.PixelProgram();
    DxShaderDev& s = Sh(dev);
    if (!(flags & 0x10000000) || program == kShaderNone || program >= s.pixelPrograms.size()) return;
    const std::vector<u32>& p = s.pixelPrograms[program].pairs;
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
        if (p[i + 1] > 7) EdAssertFail("", kShaderFile, __LINE__);
        DxDevSetPsConstant(dev, p[i + 1], ConstantValue(dev, p[i], c, count));
    }
}

void DxSetSimpleState(DxDevice* dev) {
    // Highest state first: ALPHAARG1, ALPHAOP, COLORARG2, COLORARG1, COLOROP.
    const u32 tss[] = {0x3E, 2, 4, 0, 2, 4};
    // Bits 27, 20 and 19 are alpha blending, destination blend and source blend, followed by the
    // empty second mask. The values run from the highest state down: blending on, destination 6
    // (inverse source alpha), source 5 (source alpha).
    const u32 rs[] = {1u << 27 | 1u << 20 | 1u << 19, 0, 1, 6, 5};
    std::vector<u32> blocks(tss, tss + 6);
    blocks.insert(blocks.end(), rs, rs + 5);
    DeviceSink sink(dev->device);
    DxApplyBlocksTo(&Sh(dev).mirror, &sink, 1, blocks.data(), blocks.data() + blocks.size(), false);
    BindPixelProgram(dev, kShaderNone);
}

// ---- device hooks ----

void DxShaderReleaseObjects(DxDevice* dev) {
    DxShaderDev& s = Sh(dev);
    // Collected first because DestroyEntry erases from the table that would otherwise be under
    // iteration. Stage records stay, as they hold only words and ids; their programs are made
    // again when a pass is next applied.
    std::vector<DxShaderEntry*> all;
    for (auto& kv : s.entries) all.push_back(kv.second);
    for (DxShaderEntry* e : all) DestroyEntry(dev, e);
    s.entries.clear();
    s.programs.clear();
    for (DxPixelProgram& p : s.pixelPrograms)
        if (p.handle && dev->device) dev->device->DeletePixelShader(p.handle);
    s.pixelPrograms.clear();
    s.last = nullptr;
    s.vertexShader = s.pixelShader = 0;
}

// A zeroed mirror claims that the device holds the default for every state, so the defaults are
// then sent unconditionally to make that true. Going through DxSetRenderState would not do, since
// it would skip them as already set. Without a device only the tables are reset.
void DxShaderRebuild(DxDevice* dev) {
    DxShaderDev& s = Sh(dev);
    memset(&s.mirror, 0, sizeof s.mirror);
    DxShaderResetConstants(s.constants, dev->adapter.caps);
    s.vertexShader = s.pixelShader = 0;
    if (!dev->device) return;
    for (u32 st = 0; st < 64; st++)
        if (DxRsDefault(0, st) >= 0) DX_CHECK(dev->device->SetRenderState(st, (u32)DxRsDefault(0, st)));
    for (u32 stage = 0; stage < 8; stage++)
        for (u32 st = 0; st < 32; st++)
            if (DxTssDefault(stage, st) >= 0)
                DX_CHECK(dev->device->SetTextureStageState(stage, st, (u32)DxTssDefault(stage, st)));
}

void DxShaderDestroy(DxDevice* dev) {
    DxShaderReleaseObjects(dev);
    Sh(dev).stages.clear();
}

// Builds the missing passes in order until one is reported as the last. Each build applies its
// states to the device, so the current pass state is changed by this call and must be set again
// before drawing.
u32 DxPrepareShader(DxDevice* dev, u32 id) {
    if (!dev->device) return DDI_ERR_NO_DEVICE;
    if (dev->lost) return DDI_ERR_DEVICE_LOST;
    DxStageRecord* r = DxStageRecordOf(dev, id);
    if (r->passCount) return DDI_OK;
    for (u32 i = 0; i < DXSHADER_MAX_PASSES && !r->passCount; i++) {
        if (r->dataStart[i]) continue;
        if (!DxBuildPass(dev, id, r, i, false)) {
            EmptyRecord(r);
            return DDI_ERR_UNSUPPORTED;
        }
    }
    return r->passCount ? DDI_OK : DDI_ERR_UNSUPPORTED;
}

// The kinds match the marks set when the objects were made: 8 for stage records, 9 for pixel
// programs, 10 for vertex programs. Ids that were never built are ignored.
void DxShaderReleaseResource(DxDevice* dev, u32 kind, u32 id) {
    DxShaderDev& s = Sh(dev);
    if (kind == 8) {
        if (id < s.stages.size()) EmptyRecord(&s.stages[id]);
    } else if (kind == 9) {
        if (id >= s.pixelPrograms.size() || !s.pixelPrograms[id].handle) return;
        if (dev->device) {
            // A bound shader is unbound before it is deleted, and the cached handle is reset so
            // that a new shader given the same number is still sent to the device.
            if (s.pixelShader == s.pixelPrograms[id].handle) {
                dev->device->SetPixelShader(0);
                s.pixelShader = 0;
            }
            dev->device->DeletePixelShader(s.pixelPrograms[id].handle);
        }
        s.pixelPrograms[id].handle = 0;
    } else if (kind == 10) {
        // Gathered before anything is destroyed, as DestroyEntry erases from this table. One
        // program can have several entries, for instance with different formats or light counts.
        std::vector<DxShaderEntry*> made;
        auto range = s.programs.equal_range(ProgramHash(id));
        for (auto it = range.first; it != range.second; ++it)
            if (it->second->key.words[DXSHAD_KEY_VERTEX_PROGRAM] == id) made.push_back(it->second);
        for (DxShaderEntry* e : made) DestroyEntry(dev, e);
    }
}

