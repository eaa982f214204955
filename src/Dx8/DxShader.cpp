// Direct3D 8 vertex shader keys, declarations and the constant mirror.
#include "Dx8/DxShader.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Dx9/Dx9Shader.h"

namespace {

const char kFile[] = "DxShader.cpp";

// Declarator tokens of stream 0.
u32 Stream(u32 n) { return 1u << 29 | n; }
u32 Reg(u32 reg, u32 type) { return 2u << 29 | type << 16 | reg; }
enum : u32 { T_FLOAT2 = 1, T_FLOAT3 = 2, T_D3DCOLOR = 4, T_UBYTE4 = 5, DECL_END = 0xFFFFFFFF };

}  // namespace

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
    u32 stages = in.recordCount ? in.recordCount - 1 : 0;
    if (stages > 7) EdAssertFail("", kFile, __LINE__);
    for (u32 s = 0; s < 7; s++) {
        bool fromPass = s < stages && in.texIndex && in.texTransform;
        k.words[DXSHAD_KEY_TEX_INDEX + s] = fromPass ? in.texIndex[s] : s;
        k.words[DXSHAD_KEY_TEX_TRANSFORM + s] = fromPass ? in.texTransform[s] : 0;
    }
    k.words[DXSHAD_KEY_VERTEX_PROGRAM] = in.programId;
    return k;
}

u32 DxShaderKeyHash(const DxShaderKey& key) { return HashBase::HashBytes(key.words, sizeof key.words); }

void DxShaderDeclaration(u32 format, u32 caps, std::vector<u32>* tokens) {
    u32 position = format & 0xE;
    if (position != 2 && position != 6) EdAssertFail("", kFile, __LINE__);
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

void DxShaderResetConstants(float (*mirror)[4], u32 caps) {
    memset(mirror, 0, sizeof(float) * 4 * DXSHADER_CONSTANTS);
    const float fixed[5][4] = {
        {1, 1, 1, 1}, {0, 0.5f, 1, 2}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}, {768, 768, 768, 768}};
    memcpy(mirror[70], fixed, sizeof fixed);
    if (caps & 0x1000000)
        for (float& v : mirror[74]) v = 3;
}

// ---- stage records ----

namespace {

const u32 kNone = 0xFFFFFFFF;

u32 Bits(u32 v) { return (u32)__builtin_popcount(v); }

// The block's values, highest state first, into a block of the other order.
void ReorderBlock(u32 words, const u32* block, std::vector<u32>* out) {
    out->assign(block, block + words);
    const u32* v = block + words;
    u32 values[64];
    for (u32 w = 0; w < words; w++)
        for (i32 b = 31; b >= 0; b--)
            if (block[w] >> b & 1) values[32 * w + (u32)b] = *v++;
    for (u32 w = 0; w < words; w++)
        for (u32 b = 0; b < 32; b++)
            if (block[w] >> b & 1) out->push_back(values[32 * w + b]);
}

}  // namespace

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

i64 DxRsDefault(u32 unit, u32 state) { return state == DXRS_ZBIAS ? 0 : Dx9RsDefault(unit, state); }

bool DxTranslatePass(const DxPassEnv& env, u32 pass, u32 blockFlags, const u32 (*rec)[9], u32 n,
                     std::vector<u32>* data) {
    if (n < 2 || n > DXSHADER_MAX_RECORDS) EdAssertFail("", kFile, __LINE__);
    const u32* end = rec[n - 1];
    u32 kind = end[1];
    if (kind >= 24) return false;  // material data names no such pass kind
    u32 index[DXSHADER_MAX_RECORDS], transform[DXSHADER_MAX_RECORDS];
    u32 flags = 0;
    for (u32 r = 0; r < n; r++) {
        const u32* w = rec[r];
        index[r] = r;
        transform[r] = 0;
        if (w[4] == kNone) continue;
        i32 set = (i32)w[5];
        flags |= DXPASS_TEXTURED;
        if (set == -1) index[r] = 0x20000;
        else if (set == -2) index[r] = 0x10000;
        else if (set == -3) index[r] = 0x30000;
        else if (set < 0 || set > 7) return false;  // no such coordinate source
        else index[r] = (u32)set;
        if (w[3] & 0x1000) {
            // Projected coordinates come only from a generated, 3D-transformed source.
            if (!(w[3] & 0x1000000) || set >= 0) return false;
            transform[r] = 0x103;
        } else if (w[6] != kNone) {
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
    bool alphaRef192 = false;
    for (u32 s = 0; s + 1 < n; s++) {
        const u32* w = rec[s];
        u32 f = w[3];
        Dx9StateList tss;
        if (!Dx9StageOps(w, s, env.compat, &tss, &alphaRef192)) {
            data->resize(start);
            return false;
        }
        if (w[4] != kNone) {
            tss.push_back({DXTSS_TEXCOORDINDEX, index[s]});
            tss.push_back({DXTSS_TEXTURETRANSFORMFLAGS, transform[s]});
            if (f & 0x80) tss.push_back({DXTSS_ADDRESSU, 3});
            if (f & 0x100) tss.push_back({DXTSS_ADDRESSV, 3});
        }
        tss.push_back({DXTSS_MAGFILTER, 2});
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
    if (end[3] & 0x400000) {
        rs.push_back({DXRS_FILLMODE, 2});
        rs.push_back({DXRS_ZBIAS, pass});
    }
    Dx9PushStateBlock(data, rs, DxRsDefault, 0, 2, true);
    return true;
}

u32 DxApplyBlocksTo(DxStateMirror* m, DxStateSink* sink, u32 n, const u32* at, const u32* end, bool shaderMode) {
    if (n > DXSHADER_MAX_RECORDS) EdAssertFail("", kFile, __LINE__);
    std::vector<u32> block;
    for (u32 s = 0; s < n; s++) {
        if (at >= end || at + 1 + Bits(at[0]) > end) return 0;
        u32 mask = at[0];
        if (mask & DXSHADER_TSS_FORBIDDEN) {
            LogPrintf(2, "Invalid bits 0x%08x in TSS mask 0x%08x", mask & DXSHADER_TSS_FORBIDDEN, mask);
            return 0;
        }
        ReorderBlock(1, at, &block);
        at += 1 + Bits(mask);
        if (shaderMode) {
            // Shaders write the coordinates of stage s to output s: the block's index goes,
            // and of the transform flags only the projection stays.
            std::vector<u32> kept{0};
            u32 bit = 1;
            for (u32 st = 0; st < 32; st++) {
                if (!(mask >> st & 1)) continue;
                u32 v = block[bit++];
                if (st == DXTSS_TEXCOORDINDEX) continue;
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
            u32& mask = m->tssMask[s];
            if (mask >> DXTSS_TEXCOORDINDEX & 1) {
                sink->SetTss(s, DXTSS_TEXCOORDINDEX, s);
                mask &= ~(1u << DXTSS_TEXCOORDINDEX);
            }
            u32& ttf = m->tss[s][DXTSS_TEXTURETRANSFORMFLAGS];
            if ((mask >> DXTSS_TEXTURETRANSFORMFLAGS & 1) && (ttf & ~0x100u)) {
                ttf &= 0x100;
                sink->SetTss(s, DXTSS_TEXTURETRANSFORMFLAGS, ttf);
                if (!ttf) mask &= ~(1u << DXTSS_TEXTURETRANSFORMFLAGS);
            }
        }
    if (end - at < 2 || end - at < 2 + (ptrdiff_t)(Bits(at[0]) + Bits(at[1]))) return 0;
    const u32 forbidden[2] = {DXSHADER_RS0_FORBIDDEN, DXSHADER_RS1_FORBIDDEN};
    for (u32 w = 0; w < 2; w++)
        if (at[w] & forbidden[w]) {
            LogPrintf(2, w ? "Invalid bits 0x%08x in RS1 mask 0x%08x" : "Invalid bits 0x%08x in RS0 mask 0x%08x",
                      at[w] & forbidden[w], at[w]);
            return 0;
        }
    ReorderBlock(2, at, &block);
    Dx9ApplyStateBlock(2, m->rsMask, m->rs, block.data(), (u32)block.size(), DxRsDefault, 0,
                       [&](u32 st, u32 v) { sink->SetRs(st, v); });
    return 1;
}

// ---- device hooks ----

void DxShaderReleaseObjects(DxDevice*) {}
void DxShaderRebuild(DxDevice*) {}
void DxShaderDestroy(DxDevice*) {}
u32 DxPrepareShader(DxDevice*, u32) { return 0; }
void DxShaderReleaseResource(DxDevice*, u32, u32) {}
