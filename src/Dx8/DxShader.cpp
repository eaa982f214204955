// Direct3D 8 vertex shader keys, declarations and the constant mirror.
#include "Dx8/DxShader.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"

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

// ---- device hooks ----

void DxShaderReleaseObjects(DxDevice*) {}
void DxShaderRebuild(DxDevice*) {}
void DxShaderDestroy(DxDevice*) {}
u32 DxPrepareShader(DxDevice*, u32) { return 0; }
void DxShaderReleaseResource(DxDevice*, u32, u32) {}
