// The post-processing passes as material data: one technique of one pass, with the screen
// quad's vertex program and the pass's pixel program (shader model 2 token streams), its
// samplers clamped and filtered, depth and haze off.
#include "Engine/Map/PostProcPass.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Engine/Map/MapProgram.h"

namespace {

const char kPostProcPassFile[] = "PostProcPass";

using namespace MapProgram;

// The screen quad: a vertex (u, v, 0) to the screen position (2u - 1, 1 - 2v), with (u, v)
// as texture coordinates 0.
std::vector<u32> VertexProgram() {
    Asm a(VS_1_1);
    a.Op(OP_DCL, {0x80000000u, D(R_INPUT, 0)});
    a.Def(0, 2, -2, 0, 0);
    a.Def(1, -1, 1, 0, 1);
    a.Op(OP_MAD, {D(R_RASTOUT, 0), S(R_INPUT, 0), c(0), c(1)});
    a.Op(OP_MOV, {D(R_TEXCRDOUT, 0), S(R_INPUT, 0)});
    a.End();
    return a.t;
}

// The distortion grid: a vertex (x, y, 0) to the screen position (2x - 1, 1 - 2y), with its
// own texture coordinates, which stay where the vertex was before it moved.
std::vector<u32> GridVertexProgram() {
    Asm a(VS_1_1);
    a.Op(OP_DCL, {0x80000000u, D(R_INPUT, 0)});
    a.Op(OP_DCL, {0x80000005u, D(R_INPUT, 1)});  // texture coordinates 0
    a.Def(0, 2, -2, 0, 0);
    a.Def(1, -1, 1, 0, 1);
    a.Op(OP_MAD, {D(R_RASTOUT, 0), S(R_INPUT, 0), c(0), c(1)});
    a.Op(OP_MOV, {D(R_TEXCRDOUT, 0), S(R_INPUT, 1)});
    a.End();
    return a.t;
}

// Registers of the pixel programs: c0.. the named constants, c10.. the defined ones.
enum : u32 { K_LUM = 10, K_HALF = 11, K_ONE = 12, K_TAPS = 13, K_WEIGHTS = 14, K_CORNERS = 15 };

void PixelHead(Asm* a, u32 samplers) {
    a->PixelInputs(1, samplers);
    a->Def(K_LUM, 0.2125f, 0.7154f, 0.0721f, 0);
    a->Def(K_HALF, 0.5f, 0.125f, 0.25f, 0);
    a->Def(K_ONE, 1, 1, 1, 1);
}
void Tex(Asm* a, u32 to, u32 coords, u32 sampler) { a->Tex(to, r(coords), sampler); }
// r[to].xy = t0 + c[constant].xy x k[swizzle]
void Offset(Asm* a, u32 to, u32 constant, u32 k, u32 swizzle) {
    a->Op(OP_MAD, {R(to, 0x3), c(constant), c(k, swizzle), S(R_TEXTURE, 0)});
}

// The four-tap blur along x (vertical = false) or y of the source: BlurParams in c0.
void Blur(Asm* a, bool vertical) {
    a->Def(K_TAPS, -2.24766f, -0.444672f, 1.33924f, 3);
    a->Def(K_WEIGHTS, 0.147914f, 0.487427f, 0.328026f, 0.0366328f);
    Offset(a, 0, 0, K_HALF, XXXX);  // p = (u, v) + 0.5 BlurParams.xy
    a->Op(OP_MUL, {R(1, 0x1), c(0, WWWW), c(0, vertical ? YYYY : XXXX)});  // step
    const u32 axis = vertical ? 0x2 : 0x1, along = vertical ? YYYY : XXXX;
    const u32 taps[4] = {XXXX, YYYY, ZZZZ, WWWW};
    for (u32 i = 0; i < 4; i++) {
        a->Op(OP_MOV, {R(2 + i, 0x3), r(0)});
        a->Op(OP_MAD, {R(2 + i, axis), c(K_TAPS, taps[i]), r(1, XXXX), r(0, along)});
    }
    for (u32 i = 0; i < 4; i++) Tex(a, 2 + i, 2 + i, 0);
    a->Op(OP_MUL, {R(6), r(2), c(K_WEIGHTS, XXXX)});
    a->Op(OP_MAD, {R(6), r(3), c(K_WEIGHTS, YYYY), r(6)});
    a->Op(OP_MAD, {R(6), r(4), c(K_WEIGHTS, ZZZZ), r(6)});
    a->Op(OP_MAD, {D(R_COLOROUT, 0), r(5), c(K_WEIGHTS, WWWW), r(6)});
}

// Four samples of the scene around (u, v), averaged and weighted by their luminance:
// ScreenDimsInv in c0.
void Downsample(Asm* a) {
    a->Def(K_CORNERS, 1, 3, 0, 0);
    const u32 at[4] = {Swz(0, 0, 0, 0), Swz(1, 0, 0, 0), Swz(0, 1, 0, 0), Swz(1, 1, 0, 0)};
    for (u32 i = 0; i < 4; i++) Offset(a, i, 0, K_CORNERS, at[i]);
    for (u32 i = 0; i < 4; i++) Tex(a, i, i, 0);
    a->Op(OP_ADD, {R(0), r(0), r(1)});
    a->Op(OP_ADD, {R(0), r(0), r(2)});
    a->Op(OP_ADD, {R(0), r(0), r(3)});
    a->Op(OP_MUL, {R(0), r(0), c(K_HALF, ZZZZ)});
    a->Op(OP_DP3, {R(1), r(0), c(K_LUM)});
    a->Op(OP_MUL, {D(R_COLOROUT, 0), r(0), r(1)});
}

// Composites: S (the scene, r0) from sampler 0 at (u, v) + 0.5 ScreenDimsInv, B (the blur,
// r1) from sampler 1 at (u, v) + 0.125 ScreenDimsInv; r1 becomes 2 L B with L = BloomAmount
// (c1). Saturation in c2, tint colour in c3 (its w the tint factor), its complement in c4.
void Composite(Asm* a, u32 shading) {
    Offset(a, 0, 0, K_HALF, XXXX);
    Offset(a, 1, 0, K_HALF, YYYY);
    Tex(a, 0, 0, 0);
    Tex(a, 1, 1, 1);
    a->Op(OP_MUL, {R(1), r(1), c(1)});
    a->Op(OP_ADD, {R(1), r(1), r(1)});
    const u32 out = D(R_COLOROUT, 0);
    switch (shading) {
        case POSTPROC_SHADE_BLOOM: a->Op(OP_ADD, {out, r(0), r(1)}); break;
        case POSTPROC_SHADE_BLOOM_ALT:
            // 1 - (1 - S)(1 - 2 L B)
            a->Op(OP_ADD, {R(2), c(K_ONE), r(0) | NEGATE});
            a->Op(OP_ADD, {R(3), c(K_ONE), r(1) | NEGATE});
            a->Op(OP_MUL, {R(2), r(2), r(3)});
            a->Op(OP_ADD, {out, c(K_ONE), r(2) | NEGATE});
            break;
        case POSTPROC_SHADE_SATURATION:
            // k S + (1 - k) Y + 2 L B, k clamped to 0..1
            a->Op(OP_MOV, {R(4) | SATURATE, c(2)});
            a->Op(OP_DP3, {R(5), r(0), c(K_LUM)});
            a->Op(OP_LRP, {R(6), r(4), r(0), r(5)});
            a->Op(OP_ADD, {out, r(6), r(1)});
            break;
        case POSTPROC_SHADE_TINT:
            // X = k S + (1 - k) Y; M = X T; N = 1 - (1 - X)(1 - T); Q = Y^2 N + (1 - Y^2) M;
            // f1 Q + (1 - f1) X + 2 L B
            a->Op(OP_DP3, {R(5), r(0), c(K_LUM)});
            a->Op(OP_LRP, {R(6), c(2), r(0), r(5)});
            a->Op(OP_MUL, {R(7), r(6), c(3)});
            a->Op(OP_ADD, {R(8), c(K_ONE), r(6) | NEGATE});
            a->Op(OP_MUL, {R(8), r(8), c(4)});
            a->Op(OP_ADD, {R(8), c(K_ONE), r(8) | NEGATE});
            a->Op(OP_MUL, {R(5), r(5), r(5)});
            a->Op(OP_LRP, {R(9), r(5), r(8), r(7)});
            a->Op(OP_LRP, {R(9), c(3, WWWW), r(9), r(6)});
            a->Op(OP_ADD, {out, r(9), r(1)});
            break;
        default: EdAssertFail("a composite", kPostProcPassFile, __LINE__);
    }
}

std::vector<u32> PixelProgram(u32 shading) {
    Asm a(PS_2_0);
    PixelHead(&a, PostProcPassSources(shading));
    switch (shading) {
        case POSTPROC_SHADE_DOWNSAMPLE: Downsample(&a); break;
        case POSTPROC_SHADE_BLUR_A: Blur(&a, false); break;
        case POSTPROC_SHADE_BLUR_B: Blur(&a, true); break;
        case POSTPROC_SHADE_COPY:
            Offset(&a, 0, 0, K_HALF, XXXX);
            Tex(&a, 0, 0, 0);
            a.Op(OP_MOV, {D(R_COLOROUT, 0), r(0)});
            break;
        case POSTPROC_SHADE_MOTION:
            // The previous frame at (2 - f2) p + (f2 - 1) / 2, p = (u, v) + 0.5 ScreenDimsInv,
            // with alpha f1: MotionBlur = ((f2 - 1) / 2, 2 - f2, 0, f1) in c1.
            Offset(&a, 0, 0, K_HALF, XXXX);
            a.Op(OP_MAD, {R(0, 0x3), r(0), c(1, YYYY), c(1, XXXX)});
            Tex(&a, 0, 0, 0);
            a.Op(OP_MOV, {R(0, 0x8), c(1, WWWW)});
            a.Op(OP_MOV, {D(R_COLOROUT, 0), r(0)});
            break;
        case POSTPROC_SHADE_DISTORT: Composite(&a, POSTPROC_SHADE_TINT); break;
        default: Composite(&a, shading);
    }
    a.End();
    return a.t;
}

std::vector<const char*> ConstantNames(u32 shading) {
    switch (shading) {
        case POSTPROC_SHADE_BLUR_A:
        case POSTPROC_SHADE_BLUR_B: return {"BlurParams"};
        case POSTPROC_SHADE_DOWNSAMPLE:
        case POSTPROC_SHADE_COPY: return {"ScreenDimsInv"};
        case POSTPROC_SHADE_MOTION: return {"ScreenDimsInv", "MotionBlur"};
        case POSTPROC_SHADE_BLOOM:
        case POSTPROC_SHADE_BLOOM_ALT: return {"ScreenDimsInv", "BloomAmount"};
        case POSTPROC_SHADE_SATURATION: return {"ScreenDimsInv", "BloomAmount", "PostProcSaturation"};
        default:
            return {"ScreenDimsInv", "BloomAmount", "PostProcSaturation", "PostProcTintColor",
                    "PostProcTintColorComp"};
    }
}

// The pass's render states: alpha blending (27) off, or for the motion blur on with source
// alpha (19: 5) over the frame (20: inverse source alpha, 6).
std::vector<u32> States(u32 shading) {
    if (shading == POSTPROC_SHADE_MOTION) return {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
    return {1u << 27, 0, 0};
}

}  // namespace

u32 PostProcPassSources(u32 shading) {
    return (shading >= POSTPROC_SHADE_BLOOM && shading <= POSTPROC_SHADE_TINT) || shading == POSTPROC_SHADE_DISTORT ? 2
                                                                                                                : 1;
}

std::vector<u8> PostProcPassData(u32 shading) {
    if (shading >= POSTPROC_SHADES) EdAssertFail("shading", kPostProcPassFile, __LINE__);
    Pass p;
    p.samplers = PostProcPassSources(shading);
    p.pixel = PixelProgram(shading);
    p.pixelNames = ConstantNames(shading);
    p.vertex = shading == POSTPROC_SHADE_DISTORT ? GridVertexProgram() : VertexProgram();
    p.renderStates = States(shading);
    return MaterialData(p);
}
