// Direct3D 8 shader token streams (vs 1.1 and ps 1.1, no declarations or definitions: the
// literals live in constant registers that the device reset fills).
#include "Dx8/DxShadAsm.h"

#include <string.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Gr/GrMatConst.h"

namespace {

// Builds Direct3D 8 shader tokens, either generated whole from a vertex shader key or copied from
// a program whose constant operands move to assigned registers. Each entry point resets the writer
// with AsmBegin; the emitting functions then append to its token list, take temporaries from its
// bit mask and get constant registers from DxShadAssign. Derived values are shared through the
// writer, so the order of emission decides what later steps can reuse. The result comes with pairs
// of constant id and register, sorted by register, and for vertex shaders with the transform
// groups used.
const char kAsmFile[] = "DxShadAsm.cpp";

// Register types and opcodes of the token format.
enum : u32 { T_TEMP = 0, T_INPUT = 1, T_CONST = 2, T_ADDR = 3, T_RASTOUT = 4, T_ATTROUT = 5, T_TEXCRDOUT = 6 };
enum : u32 {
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
    OP_SLT = 12
};
enum : u32 { OP_DEF = 81, OP_COMMENT = 0xFFFE, OP_END = 0xFFFF };
// Two bits for each component, x lowest: 0xE4 reads 3, 2, 1, 0 from the top, which leaves the
// register's components in place.
const u32 kXYZW = 0xE4, kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA, kWWWW = 0xFF;

// The named engine constants, sorted by name (the lookup is a binary search).
struct Named {
    const char* name;
    u32 id;
};
// The order is that of strcmp: grViewProjT3 comes before grViewT0 because P sorts before T. An
// entry out of place can make the search miss a name, which would then get a material id instead.
const Named kNamed[] = {
    {"grCamera", 69},
    {"grConstColor", 70},
    {"grFogColor", 66},
    {"grFogParams", 67},
    {"grHalf", 72},
    {"grLightAmbient", 17},
    {"grLightDir0", 18},
    {"grLightDirDiffuse0", 26},
    {"grOne", 73},
    {"grTexTrans0T0", 50},
    {"grTexTrans0T1", 51},
    {"grTexTrans0T2", 52},
    {"grTexTrans0T3", 53},
    {"grTexTrans1T0", 54},
    {"grTexTrans1T1", 55},
    {"grTexTrans1T2", 56},
    {"grTexTrans1T3", 57},
    {"grTexTrans2T0", 58},
    {"grTexTrans2T1", 59},
    {"grTexTrans2T2", 60},
    {"grTexTrans2T3", 61},
    {"grTexTrans3T0", 62},
    {"grTexTrans3T1", 63},
    {"grTexTrans3T2", 64},
    {"grTexTrans3T3", 65},
    {"grViewProjT0", 13},
    {"grViewProjT1", 14},
    {"grViewProjT2", 15},
    {"grViewProjT3", 16},
    {"grViewT0", 7},
    {"grViewT1", 8},
    {"grViewT2", 9},
    {"grWorldT0", 4},
    {"grWorldT1", 5},
    {"grWorldT2", 6},
    {"grWorldViewProjT0", 0},
    {"grWorldViewProjT1", 1},
    {"grWorldViewProjT2", 2},
    {"grWorldViewProjT3", 3},
    {"grWorldViewT0", 10},
    {"grWorldViewT1", 11},
    {"grWorldViewT2", 12},
    {"grZhot", 71},
};

// Fixed engine ids.
enum : u32 {
    C_WVP = 0,
    C_WORLD = 4,
    C_VIEW = 7,
    C_WORLD_VIEW = 10,
    C_VIEW_PROJ = 13,
    C_AMBIENT = 17,
    // The spacing leaves room for eight lights of each kind: directions take 18 to 25, their
    // colours 26 to 33, point positions 34 to 41 and point colours 42 to 49. A ninth light would
    // run into the next range.
    C_DIR = 18,
    C_DIR_DIFFUSE = 26,
    C_PT_POS = 34,
    C_PT_COLOUR = 42,
    C_TEX_TRANS = 50,
    C_FOG_PARAMS = 67,
    C_HEIGHT_HAZE = 68,
    C_ZHOT = 71,
    C_INDEX_SCALE = 74
};

// The type is split: its low three bits go to bit 28 and up, the next two to bit 11 and up.
// Src(T_CONST, 71) thus becomes 0xA0E40047, with the swizzle 0xE4 in bits 16 to 23.
u32 Param(u32 type, u32 index) { return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | index; }
u32 Dst(u32 type, u32 index, u32 mask = 0xF) { return Param(type, index) | mask << 16; }
u32 Src(u32 type, u32 index, u32 swizzle = kXYZW, bool negate = false) {
    return Param(type, index) | swizzle << 16 | (negate ? 1u << 24 : 0u);
}
u32 TypeOf(u32 param) { return (param >> 28 & 7) | (param >> 8 & 0x18); }

// Op appends the opcode and then its operands; vs 1.1 opcodes carry no length. The operands are
// evaluated before Op runs, so a constant register is assigned by C before the instruction that
// reads it is written. C itself adds no tokens, only a pair when the constant is new.
struct Emit {
    DxShadWriter* w;
    void Op(u32 op, std::initializer_list<u32> params) {
        w->tokens.push_back(op);
        w->tokens.insert(w->tokens.end(), params.begin(), params.end());
    }
    u32 C(u32 id, u32 swizzle = kXYZW, bool negate = false) {
        return Src(T_CONST, DxShadAssign(w, id, 75), swizzle, negate);
    }
};

// The list is flat, id then register: 70, 6, 72, 0 becomes 72, 0, 70, 6. DxShadAssign gives a
// register to one id only, so the order does not depend on which constant was used first.
void SortPairs(std::vector<u32>* pairs) {
    std::vector<std::pair<u32, u32>> p;
    for (size_t i = 0; i + 1 < pairs->size(); i += 2) p.push_back({(*pairs)[i + 1], (*pairs)[i]});
    std::stable_sort(p.begin(), p.end(), [](auto& a, auto& b) { return a.first < b.first; });
    pairs->clear();
    for (auto& [reg, id] : p) {
        pairs->push_back(id);
        pairs->push_back(reg);
    }
}

// Zero cannot mean empty here: 0 is a valid id in the table and a valid register in the operands,
// hence ~0 and -1.
void ClearTable(DxShadWriter* w) {
    for (u32& t : w->table) t = ~0u;
    for (i32& o : w->operands) o = -1;
}

u32 TexSets(u32 format) { return format >> 8 & 0xF; }

// Skinned formats: the palette index into a0.x.
void PaletteIndex(DxShadWriter* w) {
    Emit e{w};
    u32 t = DxShadTemp(w);
    u32 scale = e.C(C_INDEX_SCALE, kXXXX);
    e.Op(OP_MUL, {Dst(T_TEMP, t, 0x1), Src(T_INPUT, 2, (w->caps & 0x1000000) ? kXXXX : kZZZZ), scale});
    // The address register keeps the index from here on, so the temporary can be freed at once.
    // This must come before any instruction that reads the palette relative to a0.x.
    e.Op(OP_MOV, {Dst(T_ADDR, 0, 0x1), Src(T_TEMP, t, kXXXX)});
    DxShadFree(w, t);
}

// Rows of the world transform: the palette (relative to a0.x) when skinned, else c4-c6.
u32 WorldRow(DxShadWriter* w, u32 row) {
    // Bit 13 marks the operand as relative to a0.x, so the same row number reaches that row of
    // whichever matrix the vertex selects.
    if (w->skinned) return Src(T_CONST, DXSHAD_PALETTE_REGISTER + row) | 1u << 13;
    return Src(T_CONST, DxShadAssign(w, C_WORLD + row, 75));
}

// World position (x, y, z, 1 from v0) and world normal (from v3) into a register.
void WorldPosition(DxShadWriter* w, u32 dst) {
    Emit e{w};
    for (u32 r = 0; r < 3; r++)
        e.Op(OP_DP4, {(dst & ~0x000F0000u) | (1u << (16 + r)), Src(T_INPUT, 0), WorldRow(w, r)});
    e.Op(OP_MOV, {(dst & ~0x000F0000u) | 0x80000u, e.C(C_ZHOT, kZZZZ)});
}
// The vertex normal: v3, or (0, 0, 1) for a format without one, whose declaration has no v3
// (a stream reading an undeclared input is refused by the runtime).
u32 NormalInput(DxShadWriter* w) {
    if (w->normal) return Src(T_INPUT, 3);
    Emit e{w};
    return e.C(C_ZHOT, 0x20);  // c71.xxzx
}
void WorldNormal(DxShadWriter* w, u32 dst) {
    Emit e{w};
    for (u32 r = 0; r < 3; r++)
        e.Op(OP_DP3, {(dst & ~0x000F0000u) | (1u << (16 + r)), NormalInput(w), WorldRow(w, r)});
}

// Derived values, each made once in a temporary that stays in use.
enum : u32 { V_DIR_ACC, V_POINT_ACC, V_VIEW_NORMAL, V_VIEW_POS, V_VIEW_EYE, V_WORLD_NORMAL, V_WORLD_POS };

u32 Mask(u32 param, u32 mask) { return (param & ~0x000F0000u) | mask << 16; }

// Returns the temporary that holds the value, emitting its instructions on the first request only.
// A value may ask for another one, which takes its own temporary and is emitted first. The
// register is not freed here, as later code reads it through the derived table; whoever resets the
// temporaries must therefore also set the table back to -1.
u32 Derived(DxShadWriter* w, u32 which) {
    if (w->derived[which] >= 0) return (u32)w->derived[which];
    Emit e{w};
    u32 r = DxShadTemp(w), dst = Dst(T_TEMP, r);
    switch (which) {
    case V_WORLD_POS: WorldPosition(w, dst); break;
    case V_WORLD_NORMAL: WorldNormal(w, dst); break;
    case V_VIEW_POS:
        // Unskinned from v0 and the world-view rows; skinned from the world position and the view rows.
        for (u32 k = 0; k < 3; k++) {
            u32 from = w->skinned ? Src(T_TEMP, Derived(w, V_WORLD_POS)) : Src(T_INPUT, 0);
            e.Op(OP_DP4, {Mask(dst, 1u << k), from, e.C((w->skinned ? C_VIEW : C_WORLD_VIEW) + k)});
        }
        e.Op(OP_MOV, {Mask(dst, 0x8), e.C(C_ZHOT, kZZZZ)});
        break;
    case V_VIEW_NORMAL:
        for (u32 k = 0; k < 3; k++) {
            u32 from = w->skinned ? Src(T_TEMP, Derived(w, V_WORLD_NORMAL)) : NormalInput(w);
            e.Op(OP_DP3, {Mask(dst, 1u << k), from, e.C((w->skinned ? C_VIEW : C_WORLD_VIEW) + k)});
        }
        // The w component is scratch for the length: a normal (0, 3, 4) gives 25, then 0.2, and is
        // scaled to (0, 0.6, 0.8).
        e.Op(OP_DP3, {Mask(dst, 0x8), Src(T_TEMP, r), Src(T_TEMP, r)});
        e.Op(OP_RSQ, {Mask(dst, 0x8), Src(T_TEMP, r, kWWWW)});
        e.Op(OP_MUL, {Mask(dst, 0x7), Src(T_TEMP, r), Src(T_TEMP, r, kWWWW)});
        break;
    case V_VIEW_EYE: {
        u32 p = Derived(w, V_VIEW_POS);
        e.Op(OP_DP3, {Mask(dst, 0x8), Src(T_TEMP, p), Src(T_TEMP, p)});
        e.Op(OP_RSQ, {Mask(dst, 0x8), Src(T_TEMP, r, kWWWW)});
        // The negated source makes the vector point from the vertex to the eye: a view position
        // (0, 0, 5) gives 25, 0.2 and then (0, 0, -1).
        e.Op(OP_MUL, {Mask(dst, 0x7), Src(T_TEMP, p, kXYZW, true), Src(T_TEMP, r, kWWWW)});
        break;
    }
    default: break;  // the accumulators are written by the light code
    }
    w->derived[which] = (i32)r;
    return r;
}

// Haze into an operand's x (oFog for generated streams), by haze mode: 0 distance, 1 distance
// and height, 2 none (1 for an operand other than oFog), 3 range.
void Haze(DxShadWriter* w, u32 mode, u32 operand, bool isFog) {
    Emit e{w};
    u32 out = Mask(operand, 0x1);
    if (mode == 2) {
        if (!isFog) e.Op(OP_MOV, {out, e.C(C_ZHOT, kZZZZ)});
        return;
    }
    if (mode == 3) {
        u32 p = Derived(w, V_VIEW_POS), t = DxShadTemp(w);
        e.Op(OP_DP3, {Dst(T_TEMP, t, 0x8), Src(T_TEMP, p), Src(T_TEMP, p)});
        e.Op(OP_RSQ, {Dst(T_TEMP, t, 0x8), Src(T_TEMP, t, kWWWW)});
        e.Op(OP_RCP, {Dst(T_TEMP, t, 0x8), Src(T_TEMP, t, kWWWW)});
        // RSQ and RCP together turn the squared distance into the distance, as vs 1.1 has no
        // square root. The result is w - distance * z of the fog parameters: with w 1.5 and z
        // 0.01, a distance of 100 gives 0.5.
        e.Op(OP_MAD, {out, Src(T_TEMP, t, kWWWW, true), e.C(C_FOG_PARAMS, kZZZZ), e.C(C_FOG_PARAMS, kWWWW)});
        DxShadFree(w, t);
        return;
    }
    if (mode > 3) EdAssertFail("", kAsmFile, __LINE__);
    // Made before the depth is chosen, so that the code below finds it and the height term can
    // read it.
    if (mode == 1) Derived(w, V_WORLD_POS);
    // The view depth: the view position's z, else from the world position, else from v0.
    u32 z, zt = 0;
    bool own = false;
    if (w->derived[V_VIEW_POS] >= 0) {
        z = Src(T_TEMP, (u32)w->derived[V_VIEW_POS], kZZZZ, true);
    } else {
        zt = DxShadTemp(w);
        own = true;
        if (w->derived[V_WORLD_POS] >= 0)
            e.Op(OP_DP4, {Dst(T_TEMP, zt, 0x4), Src(T_TEMP, (u32)w->derived[V_WORLD_POS]), e.C(C_VIEW + 2)});
        else e.Op(OP_DP4, {Dst(T_TEMP, zt, 0x4), Src(T_INPUT, 0), e.C(C_WORLD_VIEW + 2)});
        z = Src(T_TEMP, zt, kZZZZ, true);
    }
    if (mode == 0) {
        e.Op(OP_MAD, {out, z, e.C(C_FOG_PARAMS, kZZZZ), e.C(C_FOG_PARAMS, kWWWW)});
    } else {
        u32 t = DxShadTemp(w), wp = (u32)w->derived[V_WORLD_POS];
        e.Op(OP_MAD, {Dst(T_TEMP, t, 0x1), z, e.C(C_FOG_PARAMS, kZZZZ), e.C(C_FOG_PARAMS, kWWWW)});
        e.Op(OP_MAD,
             {Dst(T_TEMP, t, 0x2), Src(T_TEMP, wp, kZZZZ, true), e.C(C_HEIGHT_HAZE, kZZZZ), e.C(C_HEIGHT_HAZE, kWWWW)});
        // The 1 goes through a temporary because a vs 1.1 instruction can read only one constant
        // register, and the next MAD already reads the height haze constant.
        e.Op(OP_MOV, {Dst(T_TEMP, t, 0x8), e.C(C_ZHOT, kZZZZ)});
        e.Op(OP_MAD, {Dst(T_TEMP, t, 0x4), z, e.C(C_HEIGHT_HAZE, kYYYY), Src(T_TEMP, t, kWWWW)});
        // The thicker of distance and height haze wins, but no lower than a floor that falls with
        // depth. With distance term 0.9, height term 0.3 and floor 0.5, the minimum is 0.3 and the
        // output 0.5.
        e.Op(OP_MIN, {Dst(T_TEMP, t, 0x1), Src(T_TEMP, t, kXXXX), Src(T_TEMP, t, kYYYY)});
        e.Op(OP_MAX, {out, Src(T_TEMP, t, kXXXX), Src(T_TEMP, t, kZZZZ)});
        DxShadFree(w, t);
    }
    if (own) DxShadFree(w, zt);
}

// Texture coordinates of stages 0-6.
void TexCoords(DxShadWriter* w, const u32* key) {
    Emit e{w};
    u32 format = key[DXSHAD_KEY_FORMAT], sets = TexSets(format);
    if (sets > 7) EdAssertFail("", kAsmFile, __LINE__);
    i32 lastWritten = -1;
    for (u32 s = 0; s < 7; s++) {
        u32 i = key[DXSHAD_KEY_TEX_INDEX + s], x = key[DXSHAD_KEY_TEX_TRANSFORM + s];
        if (s >= sets && i == s) continue;  // the key's filler entry
        if ((i >> 16) > 3) EdAssertFail("", kAsmFile, __LINE__);
        // The high half of the index picks the source: 0 a vertex set, 1 the view normal, 2 the
        // view position, 3 the reflection. The last three have three components whatever count the
        // transform gives.
        bool three = (x & 0xF) == 3 || (i >> 16);
        u32 v = Src(T_INPUT, 7 + (i & 0xFFFF)), reflection = ~0u;
        if ((i >> 16) == 1) v = Src(T_TEMP, Derived(w, V_VIEW_NORMAL));
        if ((i >> 16) == 2) v = Src(T_TEMP, Derived(w, V_VIEW_POS));
        if ((i >> 16) == 3) {
            // The view eye vector e reflected about the view normal n: 2 (n . -e) n - (-e), made from -e.
            u32 ev = Derived(w, V_VIEW_EYE), n = Derived(w, V_VIEW_NORMAL);
            reflection = DxShadTemp(w);
            e.Op(OP_DP3, {Dst(T_TEMP, reflection), Src(T_TEMP, ev, kXYZW, true), Src(T_TEMP, n)});
            e.Op(OP_ADD, {Dst(T_TEMP, reflection), Src(T_TEMP, reflection), Src(T_TEMP, reflection)});
            // The dot product used -e, so the negation here restores its sign. For e (0.6, 0,
            // -0.8) and n (0, 0, -1) the doubled dot is -1.6, and the result is (0, 0, -1.6) +
            // (-0.6, 0, 0.8) = (-0.6, 0, -0.8).
            e.Op(OP_MAD, {Dst(T_TEMP, reflection, 0x7), Src(T_TEMP, reflection, kXYZW, true), Src(T_TEMP, n),
                          Src(T_TEMP, ev, kXYZW, true)});
            v = Src(T_TEMP, reflection);
        }
        u32 out = v;
        u32 t = 0, d = 0;
        if (x) {
            t = DxShadTemp(w);
            d = DxShadTemp(w);
            e.Op(OP_MOV, {Dst(T_TEMP, t, three ? 0x7 : 0x3), v});
            e.Op(OP_MOV, {Dst(T_TEMP, t, three ? 0x8 : 0xC), e.C(C_ZHOT, kZZZZ)});
            e.Op(OP_DP4, {Dst(T_TEMP, d, 0x1), Src(T_TEMP, t), e.C(C_TEX_TRANS + 4 * s)});
            e.Op(OP_DP4, {Dst(T_TEMP, d, 0x2), Src(T_TEMP, t), e.C(C_TEX_TRANS + 4 * s + 1)});
            // The third row goes to both z and w, so that a stage with flag 0x100, which outputs
            // all four components, has its divisor in w.
            if (three) e.Op(OP_DP4, {Dst(T_TEMP, d, 0xC), Src(T_TEMP, t), e.C(C_TEX_TRANS + 4 * s + 2)});
            out = Src(T_TEMP, d);
        }
        // Fills the stages skipped since the last write, so the outputs run without a gap. With
        // one vertex set and a reflection in stage 3, oT0 is written, oT1 and oT2 get 1, then oT3
        // follows. Skipped stages after the last written one get nothing.
        for (i32 k = lastWritten + 1; k < (i32)s; k++)
            e.Op(OP_MOV, {Dst(T_TEXCRDOUT, (u32)k, 0x3), e.C(C_ZHOT, kZZZZ)});
        e.Op(OP_MOV, {Dst(T_TEXCRDOUT, s, three && (x & 0x100) ? 0xF : 0x3), out});
        lastWritten = (i32)s;
        if (x) {
            DxShadFree(w, d);
            DxShadFree(w, t);
        }
        if (reflection != ~0u) DxShadFree(w, reflection);
    }
}

// Must run before anything is emitted. The writer keeps the pointer to the pair list, so that list
// must outlive the assembly. The skinned and normal flags are not touched here; the vertex entry
// points set them afterwards.
void AsmBegin(DxShadWriter* w, std::vector<u32>* pairs) {
    w->tokens.clear();
    w->tokens.reserve(512);
    w->pairs = pairs;
    pairs->clear();
    w->groups = 0;
    w->temps = 0;
    ClearTable(w);
    for (i32& d : w->derived) d = -1;
}

// Copies a program, moving each constant operand to the register of its name's id.
void Assemble(DxShadWriter* w, const u32* program, u32 count, const char* const* names, u32 nameCount, u32 modulus,
              bool vertex, const u32* key, bool texCoords) {
    std::vector<i32> slot(nameCount, -1);
    for (u32 i = 1; i < count; i++) {
        u32 tok = program[i];
        if (tok == OP_END) break;
        // Comments are tested first and copied whole, since their payload is free data that could
        // look like a constant operand. Bits 16 to 30 give the payload length.
        if ((tok & 0xFFFF) == OP_COMMENT) {
            u32 n = tok >> 16 & 0x7FFF;
            for (u32 k = 0; k <= n && i + k < count; k++) w->tokens.push_back(program[i + k]);
            i += n;
            continue;
        }
        if (tok >= 0xF000 && tok <= 0xF0FF) {
            if (!vertex || tok > 0xF003 || i + 1 >= count) EdAssertFail("", kAsmFile, __LINE__);
            // Tokens 0xF000 to 0xF003 are markers, replaced by generated code for haze, texture
            // coordinates, world position or world normal. The word after the marker is the mask
            // of temporaries the program holds at that point, which keeps generated code off them.
            // Values derived at an earlier marker are forgotten, because the program may have
            // overwritten their registers since.
            w->temps = program[++i];
            for (i32& d : w->derived) d = -1;
            if (tok == 0xF000 || tok == 0xF002 || tok == 0xF003) {
                if (++i >= count) EdAssertFail("", kAsmFile, __LINE__);
            }
            u32 operand = program[i];
            if (tok == 0xF000) Haze(w, key[DXSHAD_KEY_HAZE], operand, false);
            if (tok == 0xF001 && texCoords) TexCoords(w, key);
            if (tok == 0xF002) WorldPosition(w, operand);
            if (tok == 0xF003) WorldNormal(w, operand & ~0x000F0000u);
            continue;
        }
        if ((tok & 0x80000000u) && TypeOf(tok) == T_CONST) {
            u32 reg = tok & 0x1FFF;
            if (reg >= nameCount) EdAssertFail("", kAsmFile, __LINE__);
            // A constant gets its register on first use and keeps it for the whole program, so
            // constants that are named but not used take up none.
            if (slot[reg] < 0) {
                u32 id = DxShadConstantId(names[reg]);
                slot[reg] = (i32)DxShadAssign(w, id, modulus);
            }
            // Only the low 13 bits are replaced; swizzle, negation, write mask and the relative
            // bit stay as the program had them.
            w->tokens.push_back((tok & ~0x1FFFu) | (u32)slot[reg]);
            continue;
        }
        w->tokens.push_back(tok);
        if ((tok & 0xFFFF) == OP_DEF && !(tok & 0x80000000u)) {
            // dst, then four literal words copied as they are
            for (u32 k = 1; k <= 5 && i + 1 < count; k++) w->tokens.push_back(program[++i]);
        }
    }
    w->tokens.push_back(OP_END);
    SortPairs(w->pairs);
}

}  // namespace

DxShadWriter::DxShadWriter() {
    ClearTable(this);
    for (i32& d : derived) d = -1;
}

// Engine names give their fixed id, for example 18 for grLightDir0. Other names, including unknown
// ones that start with gr, get an id from DXSHAD_MATERIAL_BASE upwards, so that the two kinds stay
// apart in DxShadAssign.
u32 DxShadConstantId(const char* name) {
    if (name && strncmp(name, "gr", 2) == 0) {
        const Named* end = kNamed + sizeof kNamed / sizeof kNamed[0];
        const Named* at =
            std::lower_bound(kNamed, end, name, [](const Named& a, const char* n) { return strcmp(a.name, n) < 0; });
        if (at != end && strcmp(at->name, name) == 0) return at->id;
    }
    return DXSHAD_MATERIAL_BASE + GrMatConstRegister(name ? name : "", 1);
}

// The ranges follow the engine ids of the transform rows and must move with them. An id without a
// group adds no bit.
u32 DxShadGroupOf(u32 id) {
    if (id <= 3) return DXSHAD_GROUP_WORLD_VIEW_PROJ;
    if (id <= 6) return DXSHAD_GROUP_WORLD;
    if (id <= 9) return DXSHAD_GROUP_VIEW;
    if (id <= 12) return DXSHAD_GROUP_WORLD_VIEW;
    if (id <= 16) return DXSHAD_GROUP_VIEW_PROJ;
    if (id == 69) return DXSHAD_GROUP_CAMERA;
    return 0;
}

// A constant prefers register id % modulus and takes the lowest free one if that is in use. In a
// pixel shader (modulus 8) id 70 goes to register 6, or to register 0 if 6 is taken and 0 is free.
// Engine ids are remembered, so asking again returns the same register without a second pair.
// Material ids are not, so the caller must keep their register itself, as Assemble does. A full
// table asserts.
u32 DxShadAssign(DxShadWriter* w, u32 id, u32 modulus) {
    if (id < DXSHAD_MATERIAL_BASE) {
        w->groups |= DxShadGroupOf(id);
        if (w->operands[id] >= 0) return (u32)w->operands[id];
    }
    u32 reg = id % modulus;
    if (w->table[reg] != ~0u) {
        reg = ~0u;
        for (u32 r = 0; r < modulus; r++)
            if (w->table[r] == ~0u) {
                reg = r;
                break;
            }
        if (reg == ~0u) EdAssertFail("", kAsmFile, __LINE__);
    }
    w->table[reg] = id;
    if (id < DXSHAD_MATERIAL_BASE) w->operands[id] = (i32)reg;
    w->pairs->push_back(id);
    w->pairs->push_back(reg);
    return reg;
}

// Takes the lowest clear bit: with temporaries 0, 1 and 3 in use it returns 2.
u32 DxShadTemp(DxShadWriter* w) {
    for (u32 i = 0; i < 32; i++)
        if (!(w->temps >> i & 1)) {
            w->temps |= 1u << i;
            return i;
        }
    EdAssertFail("", kAsmFile, __LINE__);
}

void DxShadFree(DxShadWriter* w, u32 temp) {
    // Catches a second free, which could otherwise release a register that has since been given to
    // other code.
    if (temp >= 32 || !(w->temps >> temp & 1)) EdAssertFail("", kAsmFile, __LINE__);
    w->temps &= ~(1u << temp);
}

void DxShadGenerate(DxShadWriter* w, const u32* key, bool texCoords, std::vector<u32>* pairs, u32* groups) {
    AsmBegin(w, pairs);
    Emit e{w};
    u32 format = key[DXSHAD_KEY_FORMAT];
    w->skinned = (format & 0xE) == 6;
    w->normal = (format & 0x10) != 0;
    w->tokens.push_back(0xFFFE0101);
    if (w->skinned) PaletteIndex(w);
    // Position.
    bool depthIsW = key[DXSHAD_KEY_DEPTH_IS_W] != 0;
    if (!w->skinned) {
        e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0x1), Src(T_INPUT, 0), e.C(C_WVP)});
        e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0x2), Src(T_INPUT, 0), e.C(C_WVP + 1)});
        // Both z and w come from the third row, so the depth after the divide is 1. The fourth row
        // is not requested, and its constant does not appear among the pairs.
        if (depthIsW) {
            e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0xC), Src(T_INPUT, 0), e.C(C_WVP + 2)});
        } else {
            e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0x4), Src(T_INPUT, 0), e.C(C_WVP + 2)});
            e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0x8), Src(T_INPUT, 0), e.C(C_WVP + 3)});
        }
    } else {
        u32 p = Derived(w, V_WORLD_POS);
        e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0x1), Src(T_TEMP, p), e.C(C_VIEW_PROJ)});
        e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0x2), Src(T_TEMP, p), e.C(C_VIEW_PROJ + 1)});
        if (depthIsW) {
            e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0xC), Src(T_TEMP, p), e.C(C_VIEW_PROJ + 2)});
        } else {
            e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0x4), Src(T_TEMP, p), e.C(C_VIEW_PROJ + 2)});
            e.Op(OP_DP4, {Dst(T_RASTOUT, 0, 0x8), Src(T_TEMP, p), e.C(C_VIEW_PROJ + 3)});
        }
    }
    // Lights, on the world normal (not renormalised): directional into D, point into P.
    u32 dirs = key[DXSHAD_KEY_DIR_LIGHTS], points = key[DXSHAD_KEY_POINT_LIGHTS];
    if (dirs || points) {
        u32 n = Derived(w, V_WORLD_NORMAL), t = DxShadTemp(w);
        i32 acc[2] = {-1, -1};
        if (dirs) acc[0] = (i32)DxShadTemp(w);
        for (u32 i = 0; i < dirs; i++) {
            u32 d = (u32)acc[0];
            e.Op(OP_DP3, {Dst(T_TEMP, t), Src(T_TEMP, n), e.C(C_DIR + i, kXYZW, true)});
            e.Op(OP_MAX, {Dst(T_TEMP, t), Src(T_TEMP, t), e.C(C_ZHOT, kXXXX)});
            // The first light writes the accumulator and later ones add to it, so it needs no
            // clearing instruction.
            if (i == 0) e.Op(OP_MUL, {Dst(T_TEMP, d), Src(T_TEMP, t), e.C(C_DIR_DIFFUSE + i)});
            else e.Op(OP_MAD, {Dst(T_TEMP, d), Src(T_TEMP, t), e.C(C_DIR_DIFFUSE + i), Src(T_TEMP, d)});
        }
        if (points) {
            u32 wp = Derived(w, V_WORLD_POS), l = DxShadTemp(w), sel = DxShadTemp(w);
            acc[1] = (i32)DxShadTemp(w);
            u32 p = (u32)acc[1];
            for (u32 i = 0; i < points; i++) {
                // Unit direction and 1 / distance in L.
                e.Op(OP_ADD, {Dst(T_TEMP, l), e.C(C_PT_POS + i), Src(T_TEMP, wp, kXYZW, true)});
                e.Op(OP_DP3, {Dst(T_TEMP, l, 0x8), Src(T_TEMP, l), Src(T_TEMP, l)});
                e.Op(OP_RSQ, {Dst(T_TEMP, l, 0x8), Src(T_TEMP, l, kWWWW)});
                e.Op(OP_MUL, {Dst(T_TEMP, l, 0x7), Src(T_TEMP, l), Src(T_TEMP, l, kWWWW)});
                e.Op(OP_DP3, {Dst(T_TEMP, t), Src(T_TEMP, n), Src(T_TEMP, l)});
                e.Op(OP_MAX, {Dst(T_TEMP, t), Src(T_TEMP, t), e.C(C_ZHOT, kXXXX)});
                // Must come before the RCP below, which turns w from 1 / distance into the
                // distance for the range test. For a light facing the surface at distance 4, with
                // position w 2 and range 10, the factor is 1 * 0.25 * 2 = 0.5, and 4 < 10 keeps
                // it. At distance 10 the strict comparison gives 0.
                e.Op(OP_MUL, {Dst(T_TEMP, t), Src(T_TEMP, t), Src(T_TEMP, l, kWWWW)});
                e.Op(OP_RCP, {Dst(T_TEMP, l, 0x8), Src(T_TEMP, l, kWWWW)});
                e.Op(OP_MUL, {Dst(T_TEMP, t), Src(T_TEMP, t), e.C(C_PT_POS + i, kWWWW)});
                // Inside the range (colour w): 1, else 0.
                e.Op(OP_SLT, {Dst(T_TEMP, sel, 0x1), Src(T_TEMP, l, kWWWW), e.C(C_PT_COLOUR + i, kWWWW)});
                e.Op(OP_MUL, {Dst(T_TEMP, t), Src(T_TEMP, t), Src(T_TEMP, sel, kXXXX)});
                if (i == 0) e.Op(OP_MUL, {Dst(T_TEMP, p), Src(T_TEMP, t), e.C(C_PT_COLOUR + i)});
                else e.Op(OP_MAD, {Dst(T_TEMP, p), Src(T_TEMP, t), e.C(C_PT_COLOUR + i), Src(T_TEMP, p)});
            }
            DxShadFree(w, sel);
            DxShadFree(w, l);
        }
        w->derived[V_DIR_ACC] = acc[0];
        w->derived[V_POINT_ACC] = acc[1];
        // The sum goes into the directional register, so the point register still holds the point
        // light alone for the second colour output below.
        if (acc[0] >= 0 && acc[1] >= 0)
            e.Op(OP_ADD, {Dst(T_TEMP, (u32)acc[0]), Src(T_TEMP, (u32)acc[0]), Src(T_TEMP, (u32)acc[1])});
        e.Op(OP_ADD, {Dst(T_ATTROUT, 0), Src(T_TEMP, (u32)(acc[0] >= 0 ? acc[0] : acc[1])), e.C(C_AMBIENT)});
        if (key[DXSHAD_KEY_DUAL_LIGHT]) {
            if (acc[1] >= 0) e.Op(OP_ADD, {Dst(T_ATTROUT, 1), Src(T_TEMP, (u32)acc[1]), e.C(C_AMBIENT)});
            else e.Op(OP_MOV, {Dst(T_ATTROUT, 1), e.C(C_AMBIENT)});
        }
        DxShadFree(w, t);
    } else if (format & 0x40) {
        e.Op(OP_MOV, {Dst(T_ATTROUT, 0), Src(T_INPUT, 5)});
    }
    // Comes after position and lights so that the haze can take the depth from a world position
    // they have already made.
    Haze(w, key[DXSHAD_KEY_HAZE], Dst(T_RASTOUT, 1), true);
    if (texCoords) TexCoords(w, key);
    w->tokens.push_back(OP_END);
    SortPairs(pairs);
    *groups = w->groups;
}

void DxShadAssembleVertex(DxShadWriter* w, const u32* key, bool texCoords, const u32* program, u32 count,
                          const char* const* names, u32 nameCount, std::vector<u32>* pairs, u32* groups) {
    if (count == 0 || program[0] != 0xFFFE0101) EdAssertFail("", kAsmFile, __LINE__);
    AsmBegin(w, pairs);
    w->skinned = (key[DXSHAD_KEY_FORMAT] & 0xE) == 6;
    w->normal = (key[DXSHAD_KEY_FORMAT] & 0x10) != 0;
    w->tokens.push_back(program[0]);
    // The program's own code and its markers may read the palette, so the address register has to
    // be set ahead of the copied body.
    if (w->skinned) PaletteIndex(w);
    Assemble(w, program, count, names, nameCount, 75, true, key, texCoords);
    *groups = w->groups;
}

void DxShadAssemblePixel(const u32* program, u32 count, const char* const* names, u32 nameCount,
                         std::vector<u32>* pairs, std::vector<u32>* tokens) {
    if (count == 0 || program[0] != 0xFFFF0101) EdAssertFail("", kAsmFile, __LINE__);
    DxShadWriter w;
    AsmBegin(&w, pairs);
    w.tokens.push_back(program[0]);
    // Modulus 8 matches the eight constant registers of ps 1.1. The null key is never read,
    // because a marker token asserts when the program is not a vertex shader.
    Assemble(&w, program, count, names, nameCount, 8, false, nullptr, false);
    *tokens = std::move(w.tokens);
}
