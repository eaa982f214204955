// Shader token streams (vertex shaders 1.1 and 2.0, pixel shaders 1.1-1.4 and 2.0) checked
// and translated to GLSL for the compatibility profile. The streams come from the program
// and from downloaded material data, so every token is checked before it is used.
#pragma once
#include "Base/Rtl/Types.h"

#include <string>
#include <vector>

enum : u32 { HOST_GFX_SHADER_MAX_TOKENS = 65536, HOST_GFX_NO_USAGE = 0xFFFFFFFF };

struct HostGfxShaderInfo {
    bool pixel = false;
    u32 major = 0, minor = 0;
    u32 tokenCount = 0;            // version to end token, both included
    u32 inputUsage[16];            // vertex shaders: usage << 8 | usage index of v0-v15 (or none)
    bool inputUsed[16] = {};
    u32 samplerCube = 0;           // pixel shaders: bit n when sampler n is a cube sampler
    u32 samplersUsed = 0;
    std::string glsl;
};

// Checks and translates a stream of at most `count` tokens (the stream ends at its end
// token). False, with a reason, for anything this translator does not accept.
bool HostGfxTranslateShader(const u32 *tokens, u32 count, HostGfxShaderInfo *out, std::string *error);

// Direct3D 8 vertex shaders come without DCL instructions: their inputs are described by a
// separate declaration of stream and register tokens.
enum : u32 {
    HOST_GFX_DECL8_MAX_TOKENS = 256,
    HOST_GFX_DECL8_END = 0xFFFFFFFF,
};
struct HostGfxDecl8Element {
    u32 reg;     // input register v0-v15
    u32 type;    // 0 FLOAT1, 1 FLOAT2, 2 FLOAT3, 3 FLOAT4, 4 D3DCOLOR, 5 UBYTE4, 6 SHORT2, 7 SHORT4
    u32 offset;  // bytes into the vertex
};
// Reads a declaration: stream 0 only, register tokens (with their offsets), skips, constant
// blocks (their constants in *constants as {register, 4 floats}), the end token. False, with
// a reason, for anything else.
bool HostGfxParseDeclaration8(const u32 *tokens, u32 maxTokens, std::vector<HostGfxDecl8Element> *elements,
                              u32 *stride, std::vector<float> *constants, std::string *error);
// Tokens of a stream from its version to its end token, both included; 0 when no end token
// comes within maxTokens.
u32 HostGfxShaderLength(const u32 *tokens, u32 maxTokens);
// The usage (and usage index) that a Direct3D 8 input register stands for.
void HostGfxUsageOfRegister8(u32 reg, u32 *usage, u32 *usageIndex);
// A copy of a vs 1.1 stream with one DCL per declared register after its version token.
bool HostGfxAddDeclarations(const u32 *tokens, u32 count, const std::vector<HostGfxDecl8Element> &elements,
                            std::vector<u32> *out, std::string *error);

// The fixed-function texture stages as a fragment shader, to pair with a translated vertex
// shader (drawing then needs no fixed-function fragment stage, and the two link into one
// program whose unused vertex outputs fall away). One stage of the cascade, up to the first
// disabled one: its operations and arguments as the device's stage states give them, whether
// its texture is a cube, whether its coordinates are divided by their last one.
struct HostGfxStageDesc {
    u32 colourOp, colourArg[3];  // arguments 1, 2 and 0
    u32 alphaOp, alphaArg[3];
    bool cube, projected;
};
// A bump-environment stage (its colour op BUMPENVMAP or BUMPENVMAPLUMINANCE) passes the
// colour before it on and offsets the next stage's lookup by its sample's first two channels
// through its matrix, uniform vec4 "hgBump<n>" = (00, 01, 10, 11); the luminance op also
// scales the next stage's colour by its third channel x scale + offset, clamped to 0..1,
// uniform vec2 "hgBumpL<n>".
// How the fog reaches a stage shader: none; as a translated vertex shader gives it (the fog
// coordinate is 1 - factor); or from the fixed vertex stage's eye depth, by the GL fog state's
// linear, exponential or squared exponential law.
enum HostGfxStageFog : u32 {
    HOST_GFX_STAGE_FOG_NONE,
    HOST_GFX_STAGE_FOG_SHADER,
    HOST_GFX_STAGE_FOG_LINEAR,
    HOST_GFX_STAGE_FOG_EXP,
    HOST_GFX_STAGE_FOG_EXP2,
};
// The shader's texture of stage n is sampler "s<n>"; the texture factor is uniform vec4
// "hgFactor". With `shine` the secondary colour is added; with fog the colour goes to
// "hgFogColor" (the GL fog colour for the fixed vertex stage's fog) by the fog factor.
std::string HostGfxStageFragmentGlsl(const HostGfxStageDesc *stages, u32 count, bool shine, HostGfxStageFog fog);
