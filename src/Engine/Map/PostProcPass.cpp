// The post-processing passes as material data: one technique of one pass, with the screen
// quad's vertex program and the pass's pixel program (shader model 2 token streams), its
// samplers clamped and filtered, depth and haze off.
#include "Engine/Map/PostProcPass.h"

#include <string.h>

#include "Base/Rtl/EdError.h"

namespace {

const char kFile[] = "PostProcPass";

enum : u32 {
    R_TEMP = 0,
    R_INPUT = 1,
    R_CONST = 2,
    R_TEXTURE = 3,
    R_RASTOUT = 4,
    R_TEXCRDOUT = 6,
    R_COLOROUT = 8,
    R_SAMPLER = 10,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_DP3 = 8,
    OP_LRP = 18,
    OP_DCL = 31,
    OP_TEX = 66,
    OP_DEF = 81,
    OP_END = 0xFFFF,
    SATURATE = 1u << 20,
    NEGATE = 1u << 24,
};

constexpr u32 Swz(u32 x, u32 y, u32 z, u32 w) { return x | y << 2 | z << 4 | w << 6; }
const u32 XYZW = Swz(0, 1, 2, 3), XXXX = Swz(0, 0, 0, 0), YYYY = Swz(1, 1, 1, 1), ZZZZ = Swz(2, 2, 2, 2),
          WWWW = Swz(3, 3, 3, 3);

constexpr u32 Reg(u32 type, u32 reg) { return 0x80000000u | (type & 7) << 28 | (type >> 3 & 3) << 11 | reg; }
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
    void End() { t.push_back(OP_END); }
};

// The screen quad: a vertex (u, v, 0) to the screen position (2u - 1, 1 - 2v), with (u, v)
// as texture coordinates 0.
std::vector<u32> VertexProgram() {
    Asm a(0xFFFE0101);
    a.Op(OP_DCL, {0x80000000u, D(R_INPUT, 0)});
    a.Def(0, 2, -2, 0, 0);
    a.Def(1, -1, 1, 0, 1);
    a.Op(OP_MAD, {D(R_RASTOUT, 0), S(R_INPUT, 0), c(0), c(1)});
    a.Op(OP_MOV, {D(R_TEXCRDOUT, 0), S(R_INPUT, 0)});
    a.End();
    return a.t;
}

// Registers of the pixel programs: c0.. the named constants, c10.. the defined ones.
enum : u32 { K_LUM = 10, K_HALF = 11, K_ONE = 12, K_TAPS = 13, K_WEIGHTS = 14, K_CORNERS = 15 };

void PixelHead(Asm* a, u32 samplers) {
    a->Op(OP_DCL, {0x80000000u, D(R_TEXTURE, 0, 0x3)});
    for (u32 i = 0; i < samplers; i++) a->Op(OP_DCL, {0x90000000u, D(R_SAMPLER, i)});
    a->Def(K_LUM, 0.2125f, 0.7154f, 0.0721f, 0);
    a->Def(K_HALF, 0.5f, 0.125f, 0.25f, 0);
    a->Def(K_ONE, 1, 1, 1, 1);
}
void Tex(Asm* a, u32 to, u32 coords, u32 sampler) { a->Op(OP_TEX, {R(to), r(coords), S(R_SAMPLER, sampler)}); }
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
        default: EdAssertFail("a composite", kFile, __LINE__);
    }
}

std::vector<u32> PixelProgram(u32 shading) {
    Asm a(0xFFFF0200);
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

constexpr u32 Tag(const char* t) {
    return (u32)(u8)t[0] | (u32)(u8)t[1] << 8 | (u32)(u8)t[2] << 16 | (u32)(u8)t[3] << 24;
}

void Put(std::vector<u8>* b, u32 v) {
    for (int i = 0; i < 4; i++) b->push_back((u8)(v >> (8 * i)));
}
void Chunk(std::vector<u8>* b, const char* tag, const std::vector<u8>& payload) {
    b->insert(b->end(), tag, tag + 4);
    Put(b, (u32)payload.size());
    b->insert(b->end(), payload.begin(), payload.end());
}

// The shader chunk, in words; every offset counts in bytes from its own field.
std::vector<u32> ShaderChunk(u32 shading) {
    const u32 samplers = PostProcPassSources(shading);
    std::vector<u32> w = {Tag("DX9S"), 0, samplers, 0, 2, 0, 1, 0};
    auto point = [&](u32 field, u32 target) { w[field] = (u32)((i32)target * 4 - (i32)field * 4); };
    auto grow = [&](u32 words) {
        u32 at = (u32)w.size();
        w.resize(w.size() + words, 0);
        return at;
    };
    // Samplers: texture i of the material, addresses clamped (1, 2), bilinear (5, 6), no
    // mip levels (7).
    u32 samplerTable = grow(samplers);
    point(3, samplerTable);
    for (u32 i = 0; i < samplers; i++) {
        u32 s = grow(3);
        point(samplerTable + i, s);
        w[s] = i;
        w[s + 1] = 5;
        u32 block = (u32)w.size();
        w.insert(w.end(), {1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7, 3, 3, 2, 2, 0});
        point(s + 2, block);
    }
    // Programs: 0 the pixel program, 1 the vertex program.
    u32 programTable = grow(2);
    point(5, programTable);
    auto program = [&](u32 slot, const std::vector<u32>& tokens, const std::vector<const char*>& names) {
        u32 at = grow(7);
        point(programTable + slot, at);
        u32 tokenAt = (u32)w.size();
        w.insert(w.end(), tokens.begin(), tokens.end());
        w[at + 2] = (u32)tokens.size();
        point(at + 3, tokenAt);
        w[at + 4] = (u32)names.size();
        if (names.empty()) {
            point(at + 5, tokenAt);
            point(at + 6, tokenAt);
        } else {
            u32 bindings = grow((u32)names.size());
            for (u32 i = 0; i < names.size(); i++) w[bindings + i] = i | 1u << 16;  // c<i>, one register
            point(at + 5, bindings);
            u32 table = grow((u32)names.size());
            point(at + 6, table);
            for (u32 i = 0; i < names.size(); i++) {
                size_t chars = strlen(names[i]) + 1;
                u32 text = grow((u32)(chars + 3) / 4);
                memcpy(&w[text], names[i], chars);
                point(table + i, text);
            }
        }
        w[at + 1] = (u32)(w.size() - at) * 4 - 8;
    };
    program(0, PixelProgram(shading), ConstantNames(shading));
    program(1, VertexProgram(), {});
    u32 techTable = grow(1);
    point(7, techTable);
    u32 tech = grow(7);
    point(techTable, tech);
    w[tech] = Tag("TECH");
    u32 name = grow(1);
    memcpy(&w[name], "low", 4);
    point(tech + 2, name);
    w[tech + 4] = 1;
    u32 passTable = grow(1);
    point(tech + 5, passTable);
    w[tech + 6] = 0x200 | 0x101u << 16;
    u32 pass = grow(13);
    point(passTable, pass);
    w[pass] = Tag("PASS");
    // Render states: alpha blending (27) off, or for the motion blur on with source alpha
    // (19: 5) over the frame (20: inverse source alpha, 6).
    if (shading == POSTPROC_SHADE_MOTION) {
        u32 states = (u32)w.size();
        w.insert(w.end(), {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1});
        w[pass + 2] = 5;
        point(pass + 3, states);
    } else {
        u32 states = (u32)w.size();
        w.insert(w.end(), {1u << 27, 0, 0});
        w[pass + 2] = 3;
        point(pass + 3, states);
    }
    w[pass + 4] = samplers;
    u32 list = grow(samplers);
    for (u32 i = 0; i < samplers; i++) w[list + i] = i;
    point(pass + 5, list);
    w[pass + 6] = 0;
    w[pass + 7] = 1;
    w[1] = (u32)w.size() * 4 - 8;
    return w;
}

}  // namespace

u32 PostProcPassSources(u32 shading) { return shading >= POSTPROC_SHADE_BLOOM && shading <= POSTPROC_SHADE_TINT ? 2 : 1; }

std::vector<u8> PostProcPassData(u32 shading) {
    if (shading >= POSTPROC_SHADES) EdAssertFail("shading", kFile, __LINE__);
    const u32 textures = PostProcPassSources(shading);
    std::vector<u8> a;
    Put(&a, Tag("AMAT"));
    Put(&a, 4);
    // Header: the textures needed and given, no transforms, sort order 0, no flags, no cube
    // textures, residency words.
    std::vector<u8> header = {(u8)textures, (u8)textures, 0, 0, 0, 0, 0, 0};
    for (u32 v : {1u, 1u, 1u, 1u}) Put(&header, v);
    Chunk(&a, "GRMT", header);
    // The stage network the texture-stage path would draw: the first source as it is.
    std::vector<u8> net;
    Put(&net, 1);
    for (u32 k = 0; k < 5; k++) Put(&net, 24 + 4 * k - (4 + 4 * k));
    for (u32 v : {0u, 0u, 0xFFFFFFFFu, 0x1u, 0u}) Put(&net, v);
    Chunk(&a, "GRSN", net);
    std::vector<u32> chunk = ShaderChunk(shading);
    std::vector<u8> payload((const u8*)(chunk.data() + 2), (const u8*)(chunk.data() + chunk.size()));
    Chunk(&a, "DX9S", payload);
    return a;
}
