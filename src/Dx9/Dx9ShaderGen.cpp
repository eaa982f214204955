// The vertex shader generator (vs_1_1 tokens).
#include "Dx9/Dx9ShaderGen.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"

namespace {

// Builds a vs_1_1 token stream in one forward pass. Dx9ShaderGenerate sets up a Gen and runs
// declarations, position, lit colours, texture coordinates and haze in that order, so later steps
// can reuse vectors that earlier ones left in temporaries. Get computes such a vector on first
// request and caches its register, while Const hands out constant registers and records the
// binding pairs. Immediate floats are first written as register numbers from 512 up; Finish turns
// them into real registers once the engine constants are placed, and puts their definitions at the
// front.
const char kGenFile[] = "Dx9ShaderGen.cpp";

// These values go unchanged into the type field of a parameter token, so they have to stay equal
// to Direct3D's own register type codes.
enum : u32 { T_TEMP = 0, T_INPUT = 1, T_CONST = 2, T_ADDR = 3, T_RASTOUT = 4, T_ATTROUT = 5, T_TEXCRDOUT = 6 };
enum : u32 {
    I_MOV = 1, I_ADD = 2, I_MAD = 4, I_MUL = 5, I_RCP = 6, I_RSQ = 7, I_DP3 = 8, I_DP4 = 9, I_MIN = 10,
    I_MAX = 11, I_SLT = 12, I_M4x4 = 20, I_M4x3 = 21, I_M3x3 = 23, I_DCL = 31,
};
// A swizzle holds two bits per destination component, x lowest. 0x27 is 00 10 01 11 in binary, so
// x reads w, y and z read themselves, and w reads x.
enum : u32 { XYZW = 0xE4, XXXX = 0x00, YYYY = 0x55, ZZZZ = 0xAA, WWWW = 0xFF, WYZX = 0x27 };
enum : u32 { MX = 1, MY = 2, MZ = 4, MW = 8, MXY = 3, MXYZ = 7, MZW = 12, MALL = 15 };

// A register operand. A default one has valid false, which Src refuses and which Get, LitColours
// and TexCoords use to mean that no register is held.
struct Reg {
    u32 type = T_TEMP, index = 0;
    bool relative = false;
    bool valid = false;
};

Reg GenR(u32 type, u32 index, bool relative = false) { return Reg{type, index, relative, true}; }

// Derived values.
enum Derived : u32 {
    // Each name indexes Gen::derived. D_CLIP is filled in by Position and has no case in Get, so
    // asking Get for it before that asserts.
    D_WORLD_POS, D_WORLD_NORMAL, D_VIEW_POS, D_VIEW_NORMAL, D_TANGENT_NORMAL, D_WORLD_EYE, D_VIEW_EYE,
    D_TANGENT_EYE, D_WORLD_HALF, D_TANGENT_HALF, D_VIEW_HALF, D_OBJECT_LIGHT, D_TANGENT_LIGHT, D_WORLD_LIGHT,
    D_NDOTV, D_CLIP, D_COUNT
};

struct Gen {
    // First register of each engine constant, or ~0 while the shader has not used it.
    u32 constants[GR_CONST_ENGINE_COUNT];
    // Distinct immediate values in order of first use; four of them share one constant register
    // after Finish.
    std::vector<float> literals;
    u32 registersUsed = 0;
    std::vector<u32>* bindings;
    u32 boneCount;
    std::vector<u32>* tokens;
    bool skinned;
    // One bit per temporary register, set while the register is in use.
    u32 temps = 0;
    u32 format, lightKey;
    // Cached results of Get. Their temporaries are not freed, because a later step may read them
    // again.
    Reg derived[D_COUNT];
    // Tangent, binormal and normal operands: input registers, or temporaries when the vertex
    // format stores them packed.
    Reg T, B, N;

    // ---- registers ----
    Reg Temp() {
        // Takes the lowest free index, so a register given back by Free is reused by the next
        // request.
        for (u32 i = 0; i < 32; i++)
            if (!(temps >> i & 1)) {
                temps |= 1u << i;
                return GenR(T_TEMP, i);
            }
        EdAssertFail("", kGenFile, __LINE__);
    }
    void Free(const Reg& r) {
        // Input and constant registers pass through harmlessly, so callers need not check where an
        // operand lives. Freeing a temporary twice asserts.
        if (r.type != T_TEMP) return;
        if (!(temps >> r.index & 1)) EdAssertFail("", kGenFile, __LINE__);
        temps &= ~(1u << r.index);
    }
    // The first call for an id fixes its register and count; later calls return the same register
    // without looking at count. Every use of an id therefore has to ask for the same number of
    // registers.
    Reg Const(u32 id, u32 count) {
        if (constants[id] != ~0u) return GenR(T_CONST, constants[id]);
        u32 first;
        if (id == GR_CONST_BONES) {
            // Bones sit at the fixed register 53 and do not advance registersUsed.
            first = 53;
        } else {
            first = registersUsed;
            // The other engine constants pack upward from register 0 and must end at 52, so they
            // cannot run into the bones. With 51 used, a three-register matrix would need 51 to 53
            // and asserts.
            if (first + count > 53) EdAssertFail("", kGenFile, __LINE__);
            registersUsed += count;
        }
        constants[id] = first;
        bindings->push_back(id);
        // The binding pair: the id, then the first register in the low half and the count in the
        // high half. A world matrix at register 4 gives 4 | 3 << 16.
        bindings->push_back(first | count << 16);
        return GenR(T_CONST, first);
    }
    // Values are compared by their bits, so 0.0 and -0.0 become separate literals. The returned
    // index, 512 plus the position in the list, is no real register until Finish rewrites it.
    Reg Literal(float v) {
        u32 i = 0;
        while (i < literals.size() && memcmp(&literals[i], &v, 4) != 0) i++;
        if (i == literals.size()) literals.push_back(v);
        return GenR(T_CONST, 512 + i);
    }
    // Keeps the relative flag, so row 2 of a bone matrix is still addressed through a0.
    Reg Row(const Reg& base, u32 i) { return GenR(base.type, base.index + i, base.relative); }

    // ---- tokens ----
    void Dst(const Reg& r, u32 mask) {
        // The five-bit register type is split in the token: its low three bits go to bits 28 to 30
        // and its high two to bits 11 and 12. The write mask starts at bit 16.
        tokens->push_back(0x80000000u | (r.type & 7) << 28 | (r.type & 0x18) << 8 | r.index | mask << 16);
    }
    void Src(const Reg& r, u32 swizzle = XYZW, bool negate = false) {
        if (!r.valid) EdAssertFail("", kGenFile, __LINE__);
        // Same layout as a destination, with the swizzle at bit 16, negation in bit 24 and
        // relative addressing in bit 13. In vs_1_1 the relative form adds a0.x implicitly, so no
        // extra token follows.
        tokens->push_back(0x80000000u | (r.type & 7) << 28 | (r.type & 0x18) << 8 | r.index | swizzle << 16 |
                          (negate ? 1u << 24 : 0u) | (r.relative ? 1u << 13 : 0u));
    }
    struct S {
        Reg r;
        u32 swizzle;
        bool neg;
    };
    void Ins(u32 op, const Reg& d, u32 mask, std::initializer_list<S> srcs) {
        // Shader model 1 instruction tokens carry no length field, so the bare opcode is enough.
        tokens->push_back(op);
        Dst(d, mask);
        for (const S& s : srcs) Src(s.r, s.swizzle, s.neg);
    }
    static S P(const Reg& r, u32 swizzle = XYZW) { return S{r, swizzle, false}; }
    static S Neg(const Reg& r, u32 swizzle = XYZW) { return S{r, swizzle, true}; }

    // Uses w as scratch and leaves the reciprocal length there. For (0, 3, 4) the dot product is
    // 25, its reciprocal root 0.2, and xyz becomes (0, 0.6, 0.8). A caller that needs w must set
    // it afterwards.
    void Normalise(const Reg& r) {
        Ins(I_DP3, r, MW, {P(r), P(r)});
        Ins(I_RSQ, r, MW, {P(r, WWWW)});
        Ins(I_MUL, r, MXYZ, {P(r), P(r, WWWW)});
    }
    // For a skinned vertex the matrix is the bone picked by a0.x, which Dx9ShaderGenerate loads
    // before anything can read it. Otherwise it is the world matrix.
    Reg RotationBase() { return skinned ? GenR(T_CONST, Const(GR_CONST_BONES, 3 * boneCount).index, true) : Const(GR_CONST_WORLD, 3); }
    // A world-space direction back into object space.
    Reg InvRot(const Reg& x, bool negate) {
        // Adds up x times row 0, y times row 1 and z times row 2, which multiplies by the
        // transposed matrix. That equals the inverse for a pure rotation; scale in the matrix is
        // not undone. The w result is a by-product of the translation column and means nothing.
        // The caller frees the returned temporary.
        Reg m = RotationBase(), d = Temp();
        Ins(I_MUL, d, MALL, {S{x, XXXX, negate}, P(Row(m, 0))});
        Ins(I_MAD, d, MALL, {S{x, YYYY, negate}, P(Row(m, 1)), P(d)});
        Ins(I_MAD, d, MALL, {S{x, ZZZZ, negate}, P(Row(m, 2)), P(d)});
        return d;
    }
    void Tangent3(const Reg& r, const Reg& o, bool negate) {
        // r and o must be different registers: x of r is written here while the next two dot
        // products still read all of o.
        Ins(I_DP3, r, MX, {P(T), S{o, XYZW, negate}});
        Ins(I_DP3, r, MY, {P(B), S{o, XYZW, negate}});
        Ins(I_DP3, r, MZ, {P(N), S{o, XYZW, negate}});
        Normalise(r);
    }

    Reg Get(Derived d) {
        Reg& slot = derived[d];
        // A cached vector costs no further instructions. Cases below may call Get themselves, and
        // those results are cached in their own slots.
        if (slot.valid) return slot;
        Reg r;
        switch (d) {
        case D_WORLD_POS:
            r = Temp();
            Ins(I_M4x3, r, MXYZ, {P(GenR(T_INPUT, 0)), P(skinned ? RotationBase() : Const(GR_CONST_WORLD, 3))});
            // The 4x3 product writes xyz only, and the later 4x4 and DP4 products need w to be 1
            // for the translation to count.
            Ins(I_MOV, r, MW, {P(Literal(1.0f))});
            break;
        case D_WORLD_NORMAL:
            r = Temp();
            Ins(I_M3x3, r, MXYZ, {P(N), P(skinned ? RotationBase() : Const(GR_CONST_WORLD, 3))});
            Normalise(r);
            break;
        case D_VIEW_POS:
            if (skinned) {
                // The bone matrix already leads to world space, so a skinned position goes on
                // through the view matrix instead of the combined world-view one.
                Reg w = Get(D_WORLD_POS);
                r = Temp();
                Ins(I_M4x3, r, MXYZ, {P(w), P(Const(GR_CONST_VIEW, 3))});
            } else {
                r = Temp();
                Ins(I_M4x3, r, MXYZ, {P(GenR(T_INPUT, 0)), P(Const(GR_CONST_WORLD_VIEW, 3))});
            }
            Ins(I_MOV, r, MW, {P(Literal(1.0f))});
            break;
        case D_VIEW_NORMAL:
            if (skinned) {
                Reg w = Get(D_WORLD_NORMAL);
                r = Temp();
                Ins(I_M3x3, r, MXYZ, {P(w), P(Const(GR_CONST_VIEW, 3))});
            } else {
                r = Temp();
                Ins(I_M3x3, r, MXYZ, {P(N), P(Const(GR_CONST_WORLD_VIEW, 3))});
            }
            Normalise(r);
            break;
        case D_TANGENT_NORMAL:
            r = Temp();
            // In tangent space the normal is the z axis, so (0, 0, 1, 1) is written without
            // reading the vertex.
            Ins(I_MOV, r, MXY, {P(Literal(0.0f))});
            Ins(I_MOV, r, MZW, {P(Literal(1.0f))});
            break;
        case D_WORLD_EYE: {
            Reg w = Get(D_WORLD_POS);
            r = Temp();
            Ins(I_ADD, r, MXYZ, {P(Const(GR_CONST_CAMERA_POSITION, 1)), Neg(w)});
            Normalise(r);
            break;
        }
        case D_VIEW_EYE: {
            Reg v = Get(D_VIEW_POS);
            r = Temp();
            // The camera is the origin of view space, so the direction to it is the negated
            // position. The length is built in r, because the w of v must stay 1 for other
            // readers.
            Ins(I_DP3, r, MW, {P(v), P(v)});
            Ins(I_RSQ, r, MW, {P(r, WWWW)});
            Ins(I_MUL, r, MXYZ, {Neg(v), P(r, WWWW)});
            break;
        }
        case D_TANGENT_EYE: {
            Reg e = Get(D_WORLD_EYE);
            Reg o = InvRot(e, false);
            r = Temp();
            Tangent3(r, o, true);
            Free(o);
            break;
        }
        case D_WORLD_HALF: {
            Reg e = Get(D_WORLD_EYE);
            r = Temp();
            // The light constant points along the light's travel, so subtracting it adds the
            // direction towards the light.
            Ins(I_ADD, r, MXYZ, {P(e), Neg(Const(GR_CONST_LIGHT_DIR_DIR0, 1))});
            Normalise(r);
            break;
        }
        case D_TANGENT_HALF: {
            Reg h = Get(D_WORLD_HALF);
            Reg o = InvRot(h, false);
            r = Temp();
            Tangent3(r, o, false);
            Free(o);
            break;
        }
        case D_VIEW_HALF: {
            // The world half vector through the view rows, as the view normal is made.
            Reg h = Get(D_WORLD_HALF);
            r = Temp();
            Ins(I_M3x3, r, MXYZ, {P(h), P(Const(GR_CONST_VIEW, 3))});
            break;
        }
        case D_OBJECT_LIGHT: {
            // The light is copied to a temporary first because InvRot multiplies it by matrix
            // rows, and a vs_1_1 instruction can read just one constant register.
            Reg t = Temp();
            Ins(I_MOV, t, MALL, {P(Const(GR_CONST_LIGHT_DIR_DIR0, 1))});
            r = InvRot(t, true);
            Free(t);
            break;
        }
        case D_TANGENT_LIGHT: {
            r = Temp();
            Ins(I_MOV, r, MALL, {P(Const(GR_CONST_LIGHT_DIR_DIR0, 1))});
            Reg o = InvRot(r, true);
            Tangent3(r, o, false);
            Free(o);
            break;
        }
        case D_WORLD_LIGHT:
            r = Temp();
            Ins(I_MOV, r, MALL, {P(Const(GR_CONST_LIGHT_DIR_DIR0, 1))});
            Ins(I_MOV, r, MALL, {Neg(r)});
            break;
        case D_NDOTV: {
            Reg e = Get(D_WORLD_EYE), n = Get(D_WORLD_NORMAL);
            r = Temp();
            // Only x is written, so readers must take this value with the XXXX swizzle.
            Ins(I_DP3, r, MX, {P(e), P(n)});
            break;
        }
        default: EdAssertFail("", kGenFile, __LINE__);
        }
        slot = r;
        return r;
    }

    // ---- build steps ----
    void Declarations() {
        auto dcl = [&](u32 usage, u32 reg) {
            tokens->push_back(I_DCL);
            tokens->push_back(0x80000000u | usage);
            Dst(GenR(T_INPUT, reg), MALL);
        };
        // Register numbers are fixed by role: 0 position, 1 bone index, 2 normal, 3 tangent, 4
        // binormal, 5 colour and 7 up the texture sets. The other steps read inputs by these
        // numbers.
        dcl(0, 0);
        if (skinned) dcl(2, 1);
        // Bit 0x40000 appears in this mask and the next two because the packed form unpacks
        // normal, tangent and binormal together.
        if (format & 0x40010) dcl(3, 2);
        if (format & 0x50000) dcl(6, 3);
        if (format & 0x60000) dcl(7, 4);
        if (format & 0x40) dcl(10, 5);
        u32 sets = format >> 8 & 0xF;
        for (u32 i = 0; i < sets; i++) {
            tokens->push_back(I_DCL);
            // The set number goes into the usage index at bit 16. A format with 2 in bits 8 to 11
            // declares sets 0 and 1 in input registers 7 and 8.
            tokens->push_back(0x80000000u | 5 | i << 16);
            Dst(GenR(T_INPUT, 7 + i), MALL);
        }
    }

    void Position(bool keepClip) {
        // Output registers cannot be read back in vs_1_1, so when a texture source needs depth the
        // clip position is made in a temporary and then copied out.
        Reg dest = keepClip ? Temp() : GenR(T_RASTOUT, 0);
        if (skinned) Ins(I_M4x4, dest, MALL, {P(Get(D_WORLD_POS)), P(Const(GR_CONST_VIEW_PROJ, 4))});
        else Ins(I_M4x4, dest, MALL, {P(GenR(T_INPUT, 0)), P(Const(GR_CONST_WORLD_VIEW_PROJ, 4))});
        if (keepClip) {
            derived[D_CLIP] = dest;
            Ins(I_MOV, GenR(T_RASTOUT, 0), MALL, {P(dest)});
        }
    }

    void LitColours() {
        bool toD0 = lightKey >> 8 & 1, toD1 = lightKey >> 9 & 1;
        if (!toD0 && !toD1) return;
        if (lightKey >> 10 & 1) Get(D_NDOTV);
        Reg d0 = GenR(T_ATTROUT, 0), d1 = GenR(T_ATTROUT, 1);
        // A vertex colour replaces lighting altogether and is copied to the requested outputs.
        if (format & 0x40) {
            if (toD0) Ins(I_MOV, d0, MALL, {P(GenR(T_INPUT, 5))});
            if (toD1) Ins(I_MOV, d1, MALL, {P(GenR(T_INPUT, 5))});
            return;
        }
        // Without a normal there is nothing to light, so the outputs are plain white.
        if (!(format & 0x40010)) {
            if (toD0) Ins(I_MOV, d0, MALL, {P(Literal(1.0f))});
            if (toD1) Ins(I_MOV, d1, MALL, {P(Literal(1.0f))});
            return;
        }
        Reg A, Bacc;
        if (toD0) A = Temp();
        if (toD1) Bacc = Temp();
        if (toD0 && toD1) {
            // With both outputs, A collects directional light 0 alone and starts at black, while
            // Bacc collects ambient and the remaining lights. With one output, its accumulator
            // starts from ambient.
            Ins(I_MOV, A, MALL, {P(Literal(0.0f))});
            Ins(I_MOV, Bacc, MALL, {P(Const(GR_CONST_LIGHT_AMBIENT, 1))});
        } else {
            Ins(I_MOV, toD0 ? A : Bacc, MALL, {P(Const(GR_CONST_LIGHT_AMBIENT, 1))});
        }
        u32 dirs = lightKey & 7, points = lightKey >> 3 & 7;
        // When only the second output is wanted, directional light 0 is left out of the sum.
        for (u32 i = toD0 ? 0 : 1; i < dirs; i++) {
            Reg n = Get(D_WORLD_NORMAL), t = Temp();
            Ins(I_DP3, t, MX, {P(n), Neg(Const(GR_CONST_LIGHT_DIR_DIR0 + i, 1))});
            if (lightKey >> 11 & 1) {
                // Wraps the light around the surface: a cosine of -1 gives 0, 0 gives 0.25 and 1
                // gives 1. Both operands are the same literal, so one constant register is read.
                Ins(I_MAD, t, MX, {P(t, XXXX), P(Literal(0.5f)), P(Literal(0.5f))});
                Ins(I_MUL, t, MX, {P(t, XXXX), P(t, XXXX)});
            }
            // Bit 10 scales by the view cosine in place of the clamp at zero.
            if (lightKey >> 10 & 1) Ins(I_MUL, t, MX, {P(t, XXXX), P(Get(D_NDOTV), XXXX)});
            else Ins(I_MAX, t, MX, {P(t, XXXX), P(Literal(0.0f))});
            Reg acc = toD1 && i >= 1 ? Bacc : A;
            if (!acc.valid) EdAssertFail("", kGenFile, __LINE__);
            Ins(I_MAD, acc, MALL, {P(t, XXXX), P(Const(GR_CONST_LIGHT_DIR_DIFFUSE0 + i, 1)), P(acc)});
            Free(t);
        }
        for (u32 i = 0; i < points; i++) {
            Reg w = Get(D_WORLD_POS), n = Get(D_WORLD_NORMAL);
            Reg pos = Const(GR_CONST_LIGHT_PT_POS0 + i, 1), diffuse = Const(GR_CONST_LIGHT_PT_DIFFUSE0 + i, 1);
            Reg L = Temp(), t = Temp(), s = Temp();
            Ins(I_ADD, L, MALL, {P(pos), Neg(w)});
            // L.w goes through three meanings: squared distance, then reciprocal distance for
            // normalising and falloff, then the distance itself for the range test.
            Ins(I_DP3, L, MW, {P(L), P(L)});
            Ins(I_RSQ, L, MW, {P(L, WWWW)});
            Ins(I_MUL, L, MXYZ, {P(L), P(L, WWWW)});
            Ins(I_DP3, t, MALL, {P(n), P(L)});
            if (lightKey >> 10 & 1) Ins(I_MUL, t, MALL, {P(t), P(Get(D_NDOTV), XXXX)});
            else Ins(I_MAX, t, MALL, {P(t), P(Literal(0.0f))});
            // Together with the multiply by pos.w below, this gives a falloff of pos.w / distance.
            // With pos.w 2 and distance 4 the light is scaled by 0.5.
            Ins(I_MUL, t, MALL, {P(t), P(L, WWWW)});
            Ins(I_RCP, L, MW, {P(L, WWWW)});
            Ins(I_MUL, t, MALL, {P(t), P(pos, WWWW)});
            // diffuse.w is the range. The comparison is strict, so a vertex at exactly that
            // distance gets no light.
            Ins(I_SLT, s, MX, {P(L, WWWW), P(diffuse, WWWW)});
            Ins(I_MUL, t, MALL, {P(t), P(s, XXXX)});
            Reg acc = toD1 ? Bacc : A;
            Ins(I_MAD, acc, MALL, {P(t), P(diffuse), P(acc)});
            Free(s);
            Free(t);
            Free(L);
        }
        bool half = lightKey >> 12 & 1;
        if (!toD1) {
            if (half) Ins(I_MUL, d0, MXYZ, {P(A), P(Literal(0.5f))});
            else Ins(I_MOV, d0, MXYZ, {P(A)});
            // Alpha is set on its own because the w of an accumulator holds summed light terms,
            // not opacity.
            Ins(I_MOV, d0, MW, {P(Literal(1.0f))});
        } else {
            if (toD0) {
                if (dirs + points == 1) {
                    if (half) Ins(I_MUL, d0, MALL, {P(A), P(Literal(0.5f))});
                    else Ins(I_MOV, d0, MALL, {P(A)});
                } else {
                    Reg t = Temp();
                    // Colour outputs are clamped to 0..1, so a negative sum in Bacc would be lost.
                    // Its negative part is moved to the first output: A 0.6 with Bacc -0.2 gives
                    // 0.4, while Bacc 0.3 leaves 0.6.
                    Ins(I_MIN, t, MALL, {P(Bacc), P(Literal(0.0f))});
                    if (half) {
                        Ins(I_ADD, t, MALL, {P(A), P(t)});
                        Ins(I_MUL, d0, MALL, {P(t), P(Literal(0.5f))});
                    } else {
                        Ins(I_ADD, d0, MALL, {P(A), P(t)});
                    }
                    Free(t);
                }
            }
            if (half) Ins(I_MUL, d1, MXYZ, {P(Bacc), P(Literal(0.5f))});
            else Ins(I_MOV, d1, MXYZ, {P(Bacc)});
            Ins(I_MOV, d1, MW, {P(Literal(1.0f))});
        }
        if (A.valid) Free(A);
        if (Bacc.valid) Free(Bacc);
    }

    void TexCoords(u32 count, const u32* sources) {
        // k numbers the texture outputs and j the colour outputs; they advance separately.
        u32 k = 0, j = 0, sets = format >> 8 & 0xF;
        for (u32 i = 0; i < count; i++) {
            u32 w = sources[i];
            if (w == 0xFFFFFFFF) {
                // An unused source still fills a texture output, so the sources after it keep
                // their places.
                Ins(I_MOV, GenR(T_TEXCRDOUT, k++), MXY, {P(Literal(0.0f))});
                continue;
            }
            u32 vector = w & 0xF, space = w >> 4 & 0xF;
            bool toColour = w >> 17 & 1;
            Reg v;
            // v may name a cached vector or an input, which must be neither overwritten nor freed.
            // Each step below therefore writes a new temporary, frees the previous owned one and
            // makes the new one both owned and v.
            Reg owned;  // a temporary this word made
            u32 comps = w >> 8 & 1 ? 4 : w >> 9 & 1 ? 3 : 2;
            bool xyz = false;
            if (vector <= 7) {
                if (vector >= sets) {
                    if (toColour) Ins(I_MOV, GenR(T_ATTROUT, j++), MALL, {P(Literal(0.0f))});
                    else Ins(I_MOV, GenR(T_TEXCRDOUT, k++), MXY, {P(Literal(0.0f))});
                    continue;
                }
                v = GenR(T_INPUT, 7 + vector);
            } else if (vector == 13) {
                owned = Temp();
                Reg clip = derived[D_CLIP];
                // Depth after the perspective divide: y holds 1 / w and x becomes z / w.
                Ins(I_RCP, owned, MY, {P(clip, WWWW)});
                Ins(I_MUL, owned, MX, {P(clip, ZZZZ), P(owned, YYYY)});
                v = owned;
            } else {
                // Rows are vectors 8 to 12 and columns are object, tangent, view and world space.
                // -1 marks an unsupported pair, -2 the object normal and -3 the input position.
                static const i32 kTable[5][4] = {
                    {-1, D_TANGENT_EYE, D_VIEW_EYE, D_WORLD_EYE},
                    {-1, D_TANGENT_HALF, D_VIEW_HALF, D_WORLD_HALF},
                    {D_OBJECT_LIGHT, D_TANGENT_LIGHT, -1, D_WORLD_LIGHT},
                    {-2, D_TANGENT_NORMAL, D_VIEW_NORMAL, D_WORLD_NORMAL},
                    {-3, -3, D_VIEW_POS, D_WORLD_POS},
                };
                i32 pick = vector <= 12 && space <= 3 ? kTable[vector - 8][space] : -1;
                if (pick == -1) {
                    LogPrintf(2, "Unhandled vector / space combination %u, %u.", vector, space);
                    v = Literal(0.0f);
                } else if (pick == -2) {
                    v = N;
                } else if (pick == -3) {
                    v = GenR(T_INPUT, 0);
                } else {
                    v = Get((Derived)pick);
                    xyz = (vector == 8 && space == 1) || vector == 9 || vector == 10;
                }
            }
            if (xyz && !(w >> 8 & 1) && !(w >> 9 & 1)) comps = 3;
            if (w >> 13 & 1) {  // reflect about the normal of the space
                Reg n = space == 0 ? N : Get(space == 1 ? D_TANGENT_NORMAL : space == 2 ? D_VIEW_NORMAL : D_WORLD_NORMAL);
                Reg d = Temp();
                // Computes 2 (v.n) n - v. With n (0, 0, 1) and v (0.6, 0, 0.8), d goes from -0.8
                // to -1.6 and the result is (-0.6, 0, 0.8).
                Ins(I_DP3, d, MALL, {Neg(v), P(n)});
                Ins(I_ADD, d, MALL, {P(d), P(d)});
                Ins(I_MAD, d, MXYZ, {Neg(d), P(n), Neg(v)});
                if (owned.valid) Free(owned);
                owned = d;
                v = d;
            }
            if (w >> 10 & 1) {  // sphere step
                Reg d = Temp();
                // Maps -1..1 to 0..1 and flips y, so a y of 1 lands on 0.
                Ins(I_MAD, d, MX, {P(v, XXXX), P(Literal(0.5f)), P(Literal(0.5f))});
                Ins(I_MAD, d, MY, {Neg(v, YYYY), P(Literal(0.5f)), P(Literal(0.5f))});
                if (owned.valid) Free(owned);
                owned = d;
                v = d;
                comps = 2;
            }
            if (w & 0x18000) {
                // The matrix is chosen by source position i, not by output number, so unused and
                // colour sources do not shift it. The ids leave room for eight.
                Reg m = Const(GR_CONST_TEX_TRANS0 + i, 3), s = Temp(), d = Temp();
                if (w >> 15 & 1) {
                    Ins(I_MOV, s, MXY, {P(v)});
                    Ins(I_MOV, s, MZW, {P(Literal(1.0f))});
                    comps = 2;
                } else {
                    Ins(I_MOV, s, MXYZ, {P(v)});
                    Ins(I_MOV, s, MW, {P(Literal(1.0f))});
                }
                Ins(I_DP4, d, MX, {P(s), P(Row(m, 0))});
                Ins(I_DP4, d, MY, {P(s), P(Row(m, 1))});
                // The third row goes to both z and w, so a projected lookup has its divisor in w.
                if (comps >= 3 || (w >> 8 & 1)) Ins(I_DP4, d, MZW, {P(s), P(Row(m, 2))});
                Free(s);
                if (owned.valid) Free(owned);
                owned = d;
                v = d;
            }
            if (toColour) {
                // Scaled and offset because colour outputs hold 0..1: -1 becomes 0 and 0 becomes
                // 0.5. Bit 18 swaps x and w on the way.
                Ins(I_MAD, GenR(T_ATTROUT, j++), MALL, {P(v, w >> 18 & 1 ? WYZX : XYZW), P(Literal(0.5f)), P(Literal(0.5f))});
            } else {
                u32 mask = w >> 8 & 1 ? MALL : comps == 3 ? MXYZ : MXY;
                Ins(I_MOV, GenR(T_TEXCRDOUT, k++), mask, {P(v)});
            }
            if (owned.valid) Free(owned);
        }
    }

    void Haze() {
        // Mode 0 is haze by depth, 1 by depth and height, 2 none; 3 is refused.
        u32 mode = lightKey >> 6 & 3;
        if (mode == 3) EdAssertFail("", kGenFile, __LINE__);
        if (mode == 2) return;
        if (mode == 1) Get(D_WORLD_POS);
        Reg z, owned;
        // Only view z is needed, so a cached view position is reused, and otherwise one DP4 with
        // the z row does the work. This is why haze comes after the other steps.
        if (derived[D_VIEW_POS].valid) {
            z = derived[D_VIEW_POS];
        } else if (derived[D_WORLD_POS].valid) {
            owned = z = Temp();
            Ins(I_DP4, z, MZ, {P(derived[D_WORLD_POS]), P(Row(Const(GR_CONST_VIEW, 3), 2))});
        } else {
            owned = z = Temp();
            Ins(I_DP4, z, MZ, {P(GenR(T_INPUT, 0)), P(Row(Const(GR_CONST_WORLD_VIEW, 3), 2))});
        }
        Reg params = Const(GR_CONST_HAZE_PARAMS, 1);
        if (mode == 0) {
            // The factor falls linearly with depth. With params.z 0.01 and params.w 1.5, a depth
            // of 100 gives 0.5.
            Ins(I_MAD, GenR(T_RASTOUT, 1), MALL, {Neg(z, ZZZZ), P(params, ZZZZ), P(params, WWWW)});
        } else {
            Reg height = Const(GR_CONST_HAZE_HEIGHT, 1), t = Temp(), wp = derived[D_WORLD_POS];
            Ins(I_MAD, t, MX, {Neg(z, ZZZZ), P(params, ZZZZ), P(params, WWWW)});
            Ins(I_MAD, t, MY, {Neg(wp, ZZZZ), P(height, ZZZZ), P(height, WWWW)});
            // The 1 is put in the temporary because the next instruction already reads the height
            // constant, and vs_1_1 permits one constant register per instruction.
            Ins(I_MOV, t, MW, {P(Literal(1.0f))});
            Ins(I_MAD, t, MZ, {Neg(z, ZZZZ), P(height, YYYY), P(t, WWWW)});
            // The smaller of the depth and height factors applies, but not below 1 - depth *
            // height.y from the line above.
            Ins(I_MIN, t, MX, {P(t, XXXX), P(t, YYYY)});
            Ins(I_MAX, GenR(T_RASTOUT, 1), MALL, {P(t, XXXX), P(t, ZZZZ)});
            Free(t);
        }
        if (owned.valid) Free(owned);
    }

    void Finish() {
        while (literals.size() % 4) literals.push_back(0.0f);
        u32 n = (u32)literals.size() / 4, first = registersUsed;
        if (first + n > 512) EdAssertFail("", kGenFile, __LINE__);
        // Placeholders become real registers with the replicate swizzle of their component.
        std::vector<u32>& t = *tokens;
        // Starts after the version token. Opcodes lack the top bit and so are passed over.
        for (size_t i = 1; i < t.size(); i++) {
            u32 tok = t[i];
            if (!(tok & 0x80000000u) || (tok >> 28 & 7) != T_CONST) continue;
            u32 index = tok & 0x7FF;
            if (index < 512) continue;
            // Destination tokens never name constants, so this is a source token.
            static const u32 kReplicate[4] = {XXXX, YYYY, ZZZZ, WWWW};
            u32 slot = index - 512;
            // Literal 5 with first 10 becomes register 11 with swizzle YYYY. The token's own
            // swizzle and negate bits are dropped, so a negative value needs a literal of its own,
            // as -1.0 has.
            t[i] = 0x80000000u | T_CONST << 28 | (first + slot / 4) | kReplicate[slot % 4] << 16;
        }
        std::vector<u32> defs;
        for (u32 j = 0; j < n; j++) {
            defs.push_back(81);  // DEF
            defs.push_back(0x80000000u | T_CONST << 28 | (first + j) | MALL << 16);
            for (u32 c = 0; c < 4; c++) {
                u32 bits;
                memcpy(&bits, &literals[4 * j + c], 4);
                defs.push_back(bits);
            }
        }
        // The definitions go in after the rewrite, since raw float bits could pass for parameter
        // tokens, and directly after the version token, since they must precede the instructions.
        t.insert(t.begin() + 1, defs.begin(), defs.end());
    }
};

}  // namespace

void Dx9ShaderGenerate(std::vector<u32>* tokens, std::vector<u32>* bindings, u32 lightKey, u32 vertexFormat,
                       u32 sourceCount, const u32* sources, u32 boneCount) {
    // The token vector is emptied here, but bindings is only appended to.
    tokens->clear();
    tokens->reserve(512);
    Gen g{};
    for (u32& c : g.constants) c = ~0u;
    g.bindings = bindings;
    g.boneCount = boneCount;
    g.tokens = tokens;
    g.skinned = (vertexFormat & 0x400E) == 6;
    g.format = vertexFormat;
    g.lightKey = lightKey;
    tokens->push_back(0xFFFE0101);
    g.Declarations();
    if (g.skinned) {
        Reg t = g.Temp();
        // Bones take three registers each, hence 3 * 256. An input of 10/255 gives 30.1, which the
        // move to a0 rounds down to 30, the first row of bone 10.
        g.Ins(I_MUL, t, MX, {Gen::P(GenR(T_INPUT, 1), ZZZZ), Gen::P(g.Literal(768.0f))});
        g.Ins(I_MOV, GenR(T_ADDR, 0), MX, {Gen::P(t, XXXX)});
        g.Free(t);
    }
    if (vertexFormat & 0x40000) {
        const u32 inputs[3] = {3, 4, 2};
        Reg* outs[3] = {&g.T, &g.B, &g.N};
        for (u32 i = 0; i < 3; i++) {
            *outs[i] = g.Temp();
            // Expands 0..1 to -1..1. The literals 2 and -1 are requested early enough to be
            // numbers 0 and 1, or 1 and 2 after the skinning scale, so they share one constant
            // register as vs_1_1 requires.
            g.Ins(I_MAD, *outs[i], MXYZ, {Gen::P(GenR(T_INPUT, inputs[i])), Gen::P(g.Literal(2.0f)), Gen::P(g.Literal(-1.0f))});
        }
    } else {
        g.T = GenR(T_INPUT, 3);
        g.B = GenR(T_INPUT, 4);
        g.N = GenR(T_INPUT, 2);
    }
    bool projected = false;
    for (u32 i = 0; i < sourceCount; i++)
        if (sources[i] != 0xFFFFFFFF && (sources[i] & 0xF) == 13) projected = true;
    g.Position(projected);
    g.LitColours();
    g.TexCoords(sourceCount, sources);
    g.Haze();
    tokens->push_back(0x0000FFFF);
    g.Finish();
}
