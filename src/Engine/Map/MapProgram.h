// Programmed materials of the map's own drawing (post-processing passes, the sky): shader
// model 2 token streams written instruction by instruction, and the graphics core's material
// data of one technique of one pass that carries them for the Direct3D 9 back end.
#pragma once
#include <string.h>

#include <initializer_list>
#include <vector>

#include "Base/Rtl/Types.h"

namespace MapProgram {

enum : u32 {
    R_TEMP = 0,
    R_INPUT = 1,
    R_CONST = 2,
    R_TEXTURE = 3,
    R_RASTOUT = 4,
    R_ATTROUT = 5,
    R_TEXCRDOUT = 6,
    R_COLOROUT = 8,
    R_SAMPLER = 10,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_LRP = 18,
    OP_FRC = 19,
    OP_DCL = 31,
    OP_ABS = 35,
    OP_TEX = 66,
    OP_DEF = 81,
    OP_END = 0xFFFF,
    SATURATE = 1u << 20,
    NEGATE = 1u << 24,
    VS_1_1 = 0xFFFE0101,
    PS_2_0 = 0xFFFF0200,
};

constexpr u32 Swz(u32 x, u32 y, u32 z, u32 w) { return x | y << 2 | z << 4 | w << 6; }
constexpr u32 XYZW = Swz(0, 1, 2, 3), XXXX = Swz(0, 0, 0, 0), YYYY = Swz(1, 1, 1, 1), ZZZZ = Swz(2, 2, 2, 2),
              WWWW = Swz(3, 3, 3, 3);

constexpr u32 Reg(u32 type, u32 reg) { return 0x80000000u | (type & 7) << 28 | (type >> 3 & 3) << 11 | reg; }
// A destination with its write mask, a source with its swizzle.
constexpr u32 D(u32 type, u32 reg, u32 mask = 0xF) { return Reg(type, reg) | mask << 16; }
constexpr u32 S(u32 type, u32 reg, u32 swizzle = XYZW) { return Reg(type, reg) | swizzle << 16; }
constexpr u32 R(u32 reg, u32 mask = 0xF) { return D(R_TEMP, reg, mask); }
constexpr u32 r(u32 reg, u32 swizzle = XYZW) { return S(R_TEMP, reg, swizzle); }
constexpr u32 c(u32 reg, u32 swizzle = XYZW) { return S(R_CONST, reg, swizzle); }

// A token stream under construction.
struct Asm {
    std::vector<u32> t;
    bool lengths;  // shader model 2 instructions carry their length
    explicit Asm(u32 version) : lengths((version & 0xFFFF) >= 0x200) { t.push_back(version); }
    void Op(u32 op, std::initializer_list<u32> operands) {
        t.push_back(op | (lengths ? (u32)operands.size() << 24 : 0u));
        t.insert(t.end(), operands);
    }
    void Def(u32 reg, float x, float y, float z, float w) {
        t.push_back(OP_DEF | (lengths ? 5u << 24 : 0u));
        t.push_back(D(R_CONST, reg));
        for (float f : {x, y, z, w}) {
            u32 v;
            memcpy(&v, &f, 4);
            t.push_back(v);
        }
    }
    // Pixel shader 2.0 declarations: texture coordinates 0 .. coords - 1 and 2-D samplers.
    void PixelInputs(u32 coords, u32 samplers) {
        for (u32 i = 0; i < coords; i++) Op(OP_DCL, {0x80000000u, D(R_TEXTURE, i, 0x3)});
        for (u32 i = 0; i < samplers; i++) Op(OP_DCL, {0x90000000u, D(R_SAMPLER, i)});
    }
    void Tex(u32 to, u32 coords, u32 sampler) { Op(OP_TEX, {R(to), coords, S(R_SAMPLER, sampler)}); }
    void End() { t.push_back(OP_END); }
};

// One pass: its samplers (texture i of the material on sampler i), its programs with their
// named constants (one register each, from c0), without a vertex program the device's own
// with these texture-coordinate sources and transform selectors (0xFFFFFFFF: none), and its
// render-state block (two masks, then the values in bit order).
struct Pass {
    u32 samplers = 1;
    bool clamp = true;  // sampler addresses clamped, else wrapped
    u32 wrapMask = 0;   // samplers (bit i) that wrap even when the others are clamped
    std::vector<u32> pixel;
    std::vector<const char*> pixelNames;
    std::vector<u32> vertex;
    // the vertex program's named constants and their register counts, from c0 in order
    std::vector<const char*> vertexNames;
    std::vector<u32> vertexRegisters;
    std::vector<u32> coordSources, transformSelectors;
    std::vector<u32> renderStates;
    // 0x800: the coordinates go through the model's texture transforms; on a pass after the
    // first, 0x10 depth tested less-or-equal, 0x40 no depth written, 0x80 black haze (for an
    // added pass)
    u32 passFlags = 0;
    std::vector<u32> textures;  // the material's texture of each sampler; none: sampler i takes texture i
    u32 anisotropicMask = 0;    // samplers (bit i) minified anisotropically (4 taps)
};

// The material data: a header, a one-stage network that draws the first texture where no
// technique fits, and the shader chunk with one technique ("low") of the passes in order.
std::vector<u8> MaterialData(const Pass& pass);
std::vector<u8> MaterialData(const std::vector<Pass>& passes);

}  // namespace MapProgram
