// Shader token streams to GLSL. The vertex shader writes the compatibility profile's
// built-in outputs (colours, texture coordinates, fog coordinate), so that it pairs with a
// translated pixel shader or with the fixed-function texture stages alike; clip space gets
// the same flip, depth range and half-pixel move as fixed-function drawing (uniform hgFix).
#include "Host/Gfx/HostGfxShader.h"

#include "Host/Gfx/HostGfx.h"

#include <stdio.h>
#include <string.h>

#include <map>

namespace {

// The numbers are those of the token format, where the type is split: bits 28 to 30 hold its low
// three bits, bits 11 and 12 the next two. R_SAMPLER, 10, is 2 in the upper field plus 8 from bit
// 11. CheckRegister refuses types it has no case for.
enum RegType : u32 {
    R_TEMP = 0,
    R_INPUT = 1,
    R_CONST = 2,
    R_ADDR = 3,  // vertex: address register; pixel: texture register
    R_RASTOUT = 4,
    R_ATTROUT = 5,
    R_TEXCRDOUT = 6,
    R_CONSTINT = 7,
    R_COLOROUT = 8,
    R_DEPTHOUT = 9,
    R_SAMPLER = 10,
};

// Opcodes as they stand in the low 16 bits of an instruction token. A new one also needs an
// operand count in SourceCount and a case in Arithmetic, or a branch of its own such as DEF, DCL
// and the texture instructions have.
enum Op : u32 {
    OP_NOP = 0, OP_MOV = 1, OP_ADD = 2, OP_SUB = 3, OP_MAD = 4, OP_MUL = 5, OP_RCP = 6, OP_RSQ = 7,
    OP_DP3 = 8, OP_DP4 = 9, OP_MIN = 10, OP_MAX = 11, OP_SLT = 12, OP_SGE = 13, OP_EXP = 14,
    OP_LOG = 15, OP_LIT = 16, OP_DST = 17, OP_LRP = 18, OP_FRC = 19, OP_M4x4 = 20, OP_M4x3 = 21,
    OP_M3x4 = 22, OP_M3x3 = 23, OP_M3x2 = 24, OP_DCL = 31, OP_POW = 32, OP_CRS = 33, OP_SGN = 34,
    OP_ABS = 35, OP_NRM = 36, OP_SINCOS = 37, OP_MOVA = 46, OP_TEXCOORD = 64, OP_TEXKILL = 65,
    OP_TEX = 66, OP_EXPP = 78, OP_LOGP = 79, OP_CND = 80, OP_DEF = 81, OP_CMP = 88, OP_DP2ADD = 90,
    OP_PHASE = 0xFFFD, OP_COMMENT = 0xFFFE, OP_END = 0xFFFF,
};

// One decoded operand. ReadParam gives neutral values to the fields its token lacks: swizzle 0xE4
// for a destination, mask 0xF for a source.
struct Param {
    u32 type, index;
    u32 mask;     // destination
    u32 swizzle;  // source, 8 bits
    u32 mod;      // source modifier or destination result modifier
    i32 shift;    // destination shift (pixel shaders 1.x)
    bool relative;
};

// Run walks the tokens once and collects the GLSL of the instructions in body; VertexGlsl or
// PixelGlsl then writes the declarations around it. That order is needed because the inputs,
// samplers and constant copy to declare are known only after the whole stream was read.
// HostGfxTranslateShader fills the first five fields by position, so their order must not change.
struct Translator {
    const u32 *t;
    u32 n, pos = 0;
    HostGfxShaderInfo *info;
    std::string *err;
    std::string body;
    std::map<u32, std::string> defs;  // constant register -> literal
    bool relativeConst = false;
    bool pixel = false;
    u32 major = 0, minor = 0;
    u32 maxTemp = 0;
    bool writesFog = false;

    bool Fail(const char *why) {
        if (err) *err = why;
        return false;
    }

    // One number that can be compared: 1.4 is 0x104 and 2.0 is 0x200.
    u32 Version() const { return major << 8 | minor; }

    // Reads one operand at pos and moves past it. The index is the low 11 bits. Bits 16 to 27
    // differ by role: mask, result modifier and shift in a destination, swizzle and modifier in a
    // source.
    bool ReadParam(Param *p, bool dest) {
        if (pos >= n) return Fail("stream ends inside an instruction");
        u32 tok = t[pos++];
        if (!(tok & 0x80000000u)) return Fail("parameter token without its marker bit");
        p->index = tok & 0x7FF;
        p->type = (tok >> 28 & 7) | (tok >> 8 & 0x18);
        p->relative = (tok >> 13 & 1) != 0;
        p->shift = 0;
        if (dest) {
            p->mask = tok >> 16 & 0xF;
            p->mod = tok >> 20 & 0xF;
            u32 s = tok >> 24 & 0xF;
            // A signed number of four bits: 1 stays 1, which doubles the result, and 15 becomes
            // -1, which halves it.
            p->shift = s & 8 ? (i32)s - 16 : (i32)s;
            p->swizzle = 0xE4;
        } else {
            p->swizzle = tok >> 16 & 0xFF;
            p->mod = tok >> 24 & 0xF;
            p->mask = 0xF;
        }
        // From 2.0 on the address register has a token of its own. It must be consumed here, or it
        // would be taken for the next operand. In 1.1 the bit alone asks for relative addressing.
        if (p->relative && Version() >= 0x200) {
            if (pos >= n) return Fail("stream ends inside a relative address");
            u32 rel = t[pos++];
            if (!(rel & 0x80000000u) || ((rel >> 28 & 7) | (rel >> 8 & 0x18)) != R_ADDR) return Fail("bad relative address");
        }
        return CheckRegister(*p, dest);
    }

    // A limit of 0 means that this kind of shader has no such register, as no index lies below it.
    // The check also marks vertex inputs as used, so that one which is read without a declaration
    // still gets its variable in VertexGlsl.
    bool CheckRegister(const Param &p, bool dest) {
        u32 limit = 0;
        switch (p.type) {
        case R_TEMP: limit = 32; break;
        case R_INPUT: limit = pixel ? 2 : 16; break;
        case R_CONST: limit = pixel ? 32 : 256; break;
        case R_ADDR: limit = pixel ? 8 : 1; break;
        case R_RASTOUT: limit = pixel ? 0 : 3; break;
        case R_ATTROUT: limit = pixel ? 0 : 2; break;
        case R_TEXCRDOUT: limit = pixel ? 0 : 8; break;
        case R_COLOROUT: limit = pixel ? 1 : 0; break;
        case R_DEPTHOUT: limit = pixel ? 1 : 0; break;
        case R_SAMPLER: limit = pixel ? 16 : 0; break;
        default: return Fail("register type not accepted");
        }
        if (p.index >= limit) return Fail("register number out of range");
        if (p.relative && (pixel || p.type != R_CONST)) return Fail("relative addressing not accepted here");
        if (dest && (p.type == R_CONST || p.type == R_SAMPLER || (p.type == R_INPUT && !pixel)))
            return Fail("register cannot be written");
        if (!dest && !pixel && (p.type == R_RASTOUT || p.type == R_ATTROUT || p.type == R_TEXCRDOUT))
            return Fail("output register read");
        if (p.type == R_TEMP && p.index + 1 > maxTemp) maxTemp = p.index + 1;
        if (p.type == R_INPUT && !pixel) info->inputUsed[p.index] = true;
        return true;
    }

    // The names must match the variables that VertexGlsl and PixelGlsl declare. The vertex name
    // a0f never reaches the output: Src replaces it, and Emit handles the address register before
    // it asks for a name.
    std::string Reg(const Param &p) {
        char b[64];
        switch (p.type) {
        case R_TEMP: snprintf(b, sizeof b, "r[%u]", p.index); break;
        case R_INPUT:
            if (pixel) snprintf(b, sizeof b, "%s", p.index ? "gl_SecondaryColor" : "gl_Color");
            else snprintf(b, sizeof b, "v%u", p.index);
            break;
        case R_CONST:
            // A relative read can reach any constant, so it goes to cr, a local copy that
            // VertexGlsl writes only when relativeConst is set. The clamp keeps the index within
            // its 256 entries whatever a0 holds.
            if (p.relative) {
                relativeConst = true;
                snprintf(b, sizeof b, "cr[clamp(a0.x + %u, 0, 255)]", p.index);
            } else if (defs.count(p.index)) {
                // A constant defined earlier in the stream is written as its literal, so what the
                // uniform of that number holds does not matter.
                return defs[p.index];
            } else {
                snprintf(b, sizeof b, "%s[%u]", pixel ? "pc" : "c", p.index);
            }
            break;
        case R_ADDR: snprintf(b, sizeof b, pixel ? "t[%u]" : "a0f", p.index); break;
        case R_RASTOUT: snprintf(b, sizeof b, "%s", p.index == 0 ? "o_pos" : p.index == 1 ? "o_fog" : "o_pts"); break;
        case R_ATTROUT: snprintf(b, sizeof b, "o_d[%u]", p.index); break;
        case R_TEXCRDOUT: snprintf(b, sizeof b, "o_t[%u]", p.index); break;
        case R_COLOROUT: snprintf(b, sizeof b, "o_c0"); break;
        case R_DEPTHOUT: snprintf(b, sizeof b, "o_depth"); break;
        default: snprintf(b, sizeof b, "vec4(0.0)"); break;
        }
        return b;
    }

    // Each result is a single term or stands in brackets, so Arithmetic can join operands with
    // operators without minding precedence. The swizzle comes first and the modifier works on its
    // result.
    std::string Src(const Param &p) {
        std::string r = Reg(p);
        if (p.type == R_ADDR && !pixel) r = "vec4(a0)";
        // Two bits per component, lowest first: 0xE4 is xyzw and needs no text, 0x1B gives .wzyx.
        if (p.swizzle != 0xE4) {
            static const char c[4] = {'x', 'y', 'z', 'w'};
            r = "(" + r + ")." + c[p.swizzle & 3] + c[p.swizzle >> 2 & 3] + c[p.swizzle >> 4 & 3] + c[p.swizzle >> 6 & 3];
        }
        switch (p.mod) {
        case 1: return "(-" + r + ")";
        case 2: return "(" + r + " - 0.5)";
        case 3: return "(0.5 - " + r + ")";
        case 4: return "(2.0 * " + r + " - 1.0)";
        case 5: return "(1.0 - 2.0 * " + r + ")";
        case 6: return "(1.0 - " + r + ")";
        case 7: return "(2.0 * " + r + ")";
        case 8: return "(-2.0 * " + r + ")";
        case 9: return "(" + r + " / " + r + ".z)";
        case 10: return "(" + r + " / " + r + ".w)";
        case 11: return "abs(" + r + ")";
        case 12: return "(-abs(" + r + "))";
        default: return r;
        }
    }

    bool roundAddress = false;  // mova rounds; mov into a0 (vertex shaders 1.1) truncates

    // Takes a vec4 expression and applies shift, clamp and mask in that order. Value X with shift
    // 1, the clamp bit and mask 0x3 on temporary 0 gives r[0].xy = clamp(((X) * 2.0), 0.0,
    // 1.0).xy.
    void Emit(const Param &d, const std::string &value) {
        static const char *masks[16] = {"", ".x", ".y", ".xy", ".z", ".xz", ".yz", ".xyz",
                                        ".w", ".xw", ".yw", ".xyw", ".zw", ".xzw", ".yzw", ""};
        std::string v = "(" + value + ")";
        if (d.shift > 0) v = "(" + v + " * " + std::to_string(1 << d.shift) + ".0)";
        else if (d.shift < 0) v = "(" + v + " / " + std::to_string(1 << -d.shift) + ".0)";
        if (d.mod & 1) v = "clamp(" + v + ", 0.0, 1.0)";
        // The address register is an integer vector, so the value is converted, and the mask is
        // not used. The floor goes down for negative values too: -1.2 becomes -2 with mov and -1
        // with mova.
        if (d.type == R_ADDR && !pixel) {
            body += roundAddress ? "  a0 = ivec4(floor(" + v + " + 0.5));\n" : "  a0 = ivec4(floor(" + v + "));\n";
            return;
        }
        // An empty mask counts as a full one. The same mask text on both sides keeps each
        // component in its place: 0x5 writes .xz from .xz.
        u32 m = d.mask ? d.mask : 0xF;
        std::string reg = Reg(d);
        // The fog output is a single float in VertexGlsl, so it takes x and no mask.
        if (d.type == R_RASTOUT && d.index == 1) {
            writesFog = true;
            body += "  " + reg + " = " + v + ".x;\n";
            return;
        }
        // VertexGlsl declares no variable for the point size, so the write is dropped here, after
        // its operands were read and checked.
        if (d.type == R_RASTOUT && d.index == 2) return;
        body += "  " + reg + masks[m] + " = " + v + masks[m] + ";\n";
    }

    // Reads a register token and four raw floats. Nothing goes into body: the literal appears
    // wherever Reg later meets this constant.
    bool Def() {
        if (pos >= n) return Fail("stream ends inside a definition");
        u32 tok = t[pos++];
        u32 type = (tok >> 28 & 7) | (tok >> 8 & 0x18), index = tok & 0x7FF;
        if (!(tok & 0x80000000u) || type != R_CONST || index >= (pixel ? 32u : 256u)) return Fail("bad definition");
        Param d{R_CONST, index, 0xF, 0xE4, 0, 0, false};
        if (pos + 4 > n) return Fail("stream ends inside a definition");
        float f[4];
        // The tokens hold the bit patterns of the floats, so they are copied and not converted.
        memcpy(f, &t[pos], 16);
        pos += 4;
        char b[160];
        // Nine significant digits are enough to get the same float back. A whole number prints
        // without a point, which the vec4 constructor accepts, and with at most nine digits it
        // fits a GLSL int.
        snprintf(b, sizeof b, "vec4(%.9g, %.9g, %.9g, %.9g)", f[0], f[1], f[2], f[3]);
        // Infinity and NaN print as inf and nan. The text around the numbers has neither an n nor
        // an i, so one of these letters means a value that GLSL could not read.
        for (char *q = b; *q; q++)
            if (*q == 'n' || *q == 'i') return Fail("definition is not a finite number");
        defs[d.index] = b;
        return true;
    }

    // Two tokens follow the opcode: the usage or sampler kind, then the register. Nothing goes
    // into body. Each accepted path leaves pos just behind the register token, as the length check
    // in Instruction expects.
    bool Dcl() {
        if (pos >= n) return Fail("stream ends inside a declaration");
        u32 usage = t[pos++];
        u32 save = pos;
        if (pos >= n) return Fail("stream ends inside a declaration");
        u32 tok = t[pos];
        u32 type = (tok >> 28 & 7) | (tok >> 8 & 0x18);
        if (type == R_SAMPLER) {
            pos = save + 1;
            u32 index = tok & 0x7FF;
            if (!pixel || index >= 16) return Fail("bad sampler declaration");
            // Kind 2 is a plain texture and 3 a cube map. Only the cube bit is kept, so a sampler
            // without it becomes a sampler2D in PixelGlsl.
            u32 kind = usage >> 27 & 0xF;
            if (kind != 2 && kind != 3) return Fail("sampler kind not accepted");
            if (kind == 3) info->samplerCube |= 1u << index;
            return true;
        }
        // Pixel inputs and texture coordinates need no declaration of their own here.
        if (pixel) {
            pos = save + 1;
            return (type == R_INPUT && (tok & 0x7FF) < 2) || (type == R_ADDR && (tok & 0x7FF) < 8) ? true : Fail("bad declaration");
        }
        if (type != R_INPUT) return Fail("vertex declaration of a register that is no input");
        pos = save + 1;
        u32 index = tok & 0x7FF;
        if (index >= 16) return Fail("input register out of range");
        // Usage in the upper byte, its index in the lower: usage 5 with index 1 becomes 0x501.
        info->inputUsage[index] = (usage & 0x1F) << 8 | (usage >> 16 & 0xF);
        info->inputUsed[index] = true;
        return true;
    }

    // Gives ~0u for an instruction that is refused. The count must follow the token format even
    // where an operand has no effect: sincos in 2.0 brings two further sources, which are read and
    // checked although the GLSL uses only the first.
    static u32 SourceCount(u32 op, bool pixel, u32 version) {
        switch (op) {
        case OP_NOP: return 0;
        case OP_MOV: case OP_RCP: case OP_RSQ: case OP_EXP: case OP_LOG: case OP_LIT: case OP_FRC:
        case OP_ABS: case OP_NRM: case OP_MOVA: case OP_EXPP: case OP_LOGP: case OP_SGN: return 1;
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DP3: case OP_DP4: case OP_MIN: case OP_MAX:
        case OP_SLT: case OP_SGE: case OP_DST: case OP_M4x4: case OP_M4x3: case OP_M3x4: case OP_M3x3:
        case OP_M3x2: case OP_POW: case OP_CRS: return 2;
        case OP_MAD: case OP_LRP: case OP_CND: case OP_CMP: case OP_DP2ADD: return 3;
        case OP_SINCOS: return version >= 0x300 ? 1 : 3;
        default: return ~0u;
        }
    }

    // In 2.0 the token states how many operand tokens follow, and that must equal what was
    // consumed: mov r0, c1 has 2, while mov r0, c[a0.x] has 3 because of the address token. In 1.x
    // there is no such check, and left-over operands show up in Run as parameter tokens out of
    // place.
    bool Instruction(u32 tok) {
        u32 op = tok & 0xFFFF;
        u32 start = pos;
        u32 length = tok >> 24 & 0xF;
        bool hasLength = Version() >= 0x200;
        if (tok & 0x10000000) return Fail("predication not accepted");
        bool ok;
        if (op == OP_DEF) ok = Def();
        else if (op == OP_DCL) ok = Dcl();
        else if (op == OP_PHASE) ok = pixel && Version() == 0x104 ? true : Fail("phase outside pixel shaders 1.4");
        else ok = Arithmetic(op, tok);
        if (!ok) return false;
        if (hasLength && pos - start != length) return Fail("instruction length does not match its operands");
        return true;
    }

    // Reads the destination and then the sources in token order, builds one vec4 expression and
    // hands it to Emit. With a single assignment per instruction a register can be source and
    // destination at once, as GLSL evaluates the right side first.
    bool Arithmetic(u32 op, u32 tok) {
        // These leave before any operand is read, because their operand list depends on the shader
        // version.
        if (op == OP_TEX || op == OP_TEXCOORD || op == OP_TEXKILL) return Texture(op, tok);
        u32 ns = SourceCount(op, pixel, Version());
        if (ns == ~0u) return Fail("instruction not accepted");
        if (op == OP_NOP) return true;
        if (pixel && (op == OP_M4x4 || op == OP_M4x3 || op == OP_M3x4 || op == OP_M3x3 || op == OP_M3x2) &&
            Version() < 0x200)
            return Fail("matrix instruction in pixel shader 1.x");
        Param d, s[3];
        if (!ReadParam(&d, true)) return false;
        for (u32 i = 0; i < ns; i++)
            if (!ReadParam(&s[i], false)) return false;
        std::string a = ns > 0 ? Src(s[0]) : "", b = ns > 1 ? Src(s[1]) : "", c = ns > 2 ? Src(s[2]) : "";
        std::string v;
        switch (op) {
        // Set for both, so that an earlier mova does not make a later mov round.
        case OP_MOV: case OP_MOVA: v = a; roundAddress = op == OP_MOVA; break;
        case OP_ADD: v = a + " + " + b; break;
        case OP_SUB: v = a + " - " + b; break;
        case OP_MAD: v = a + " * " + b + " + " + c; break;
        case OP_MUL: v = a + " * " + b; break;
        // The scalar instructions take w after the swizzle. A source written as r1.x has x in all
        // four places, so its w is the x that was asked for.
        case OP_RCP: v = "vec4(hg_rcp((" + a + ").w))"; break;
        case OP_RSQ: v = "vec4(hg_rcp(sqrt(abs((" + a + ").w))))"; break;
        case OP_DP3: v = "vec4(dot((" + a + ").xyz, (" + b + ").xyz))"; break;
        case OP_DP4: v = "vec4(dot(" + a + ", " + b + "))"; break;
        case OP_MIN: v = "min(" + a + ", " + b + ")"; break;
        case OP_MAX: v = "max(" + a + ", " + b + ")"; break;
        // Making a vec4 of a bool vector turns true into 1.0 and false into 0.0.
        case OP_SLT: v = "vec4(lessThan(" + a + ", " + b + "))"; break;
        case OP_SGE: v = "vec4(greaterThanEqual(" + a + ", " + b + "))"; break;
        case OP_EXP: case OP_EXPP: v = "vec4(exp2((" + a + ").w))"; break;
        case OP_LOG: case OP_LOGP: v = "vec4(hg_log((" + a + ").w))"; break;
        case OP_LIT: v = "hg_lit(" + a + ")"; break;
        case OP_DST: v = "vec4(1.0, (" + a + ").y * (" + b + ").y, (" + a + ").z, (" + b + ").w)"; break;
        // mix(x, y, t) is x * (1 - t) + y * t, hence the turned order: a = 1 gives b and a = 0
        // gives c.
        case OP_LRP: v = "mix(" + c + ", " + b + ", " + a + ")"; break;
        case OP_FRC: v = "fract(" + a + ")"; break;
        // GLSL leaves pow undefined for a negative base, so the abs is needed.
        case OP_POW: v = "vec4(pow(abs((" + a + ").w), (" + b + ").w))"; break;
        case OP_CRS: v = "vec4(cross((" + a + ").xyz, (" + b + ").xyz), 0.0)"; break;
        case OP_SGN: v = "sign(" + a + ")"; break;
        case OP_ABS: v = "abs(" + a + ")"; break;
        case OP_NRM: v = "vec4(hg_nrm((" + a + ").xyz), 0.0)"; break;
        case OP_SINCOS: v = "vec4(cos((" + a + ").w), sin((" + a + ").w), 0.0, 0.0)"; break;
        // The comparison gives 0.0 or 1.0 per component, so mix acts as a choice: -0.5 in a picks
        // c, 0.0 picks b.
        case OP_CMP: v = "mix(" + c + ", " + b + ", vec4(greaterThanEqual(" + a + ", vec4(0.0))))"; break;
        case OP_CND:
            // Before 1.4 one test on w decides for all components; 1.4 tests each on its own.
            // Exactly 0.5 picks c in both.
            if (Version() < 0x104) v = "((" + a + ").w > 0.5 ? " + b + " : " + c + ")";
            else v = "mix(" + c + ", " + b + ", vec4(greaterThan(" + a + ", vec4(0.5))))";
            break;
        case OP_DP2ADD: v = "vec4(dot((" + a + ").xy, (" + b + ").xy) + (" + c + ").x)"; break;
        // The second source names the first of several registers in a row, one per matrix row:
        // m4x3 with c4 takes the dot products with c4, c5 and c6.
        case OP_M4x4: case OP_M4x3: case OP_M3x4: case OP_M3x3: case OP_M3x2: {
            if (s[1].type != R_CONST && s[1].type != R_TEMP) return Fail("matrix operand not accepted");
            u32 rows = op == OP_M4x4 || op == OP_M3x4 ? 4 : op == OP_M3x2 ? 2 : 3;
            bool three = op == OP_M3x4 || op == OP_M3x3 || op == OP_M3x2;
            // ReadParam checked the first register only. With m4x4, c252 is the last that fits;
            // c253 gives 253 + 4 = 257 and is refused.
            if (s[1].index + rows > (s[1].type == R_CONST ? (pixel ? 32u : 256u) : 32u)) return Fail("matrix past the registers");
            v = "vec4(";
            for (u32 i = 0; i < 4; i++) {
                if (i) v += ", ";
                if (i >= rows) {
                    v += "0.0";
                    continue;
                }
                // Each row goes through Src, so a row set by a definition becomes its literal, and
                // the operand's swizzle and modifier apply to every row.
                Param row = s[1];
                row.index += i;
                std::string r = Src(row);
                v += three ? "dot((" + a + ").xyz, (" + r + ").xyz)" : "dot(" + a + ", " + r + ")";
            }
            v += ")";
            // A full mask is narrowed to the rows computed, so that the 0.0 fillers do not
            // overwrite the other components, such as w after m4x3.
            if (d.mask == 0xF) d.mask = rows == 4 ? 0xF : rows == 3 ? 0x7 : 0x3;
            break;
        }
        default: return Fail("instruction not accepted");
        }
        Emit(d, v);
        return true;
    }

    // The operands depend on the version: 2.0 names coordinates and sampler, 1.4 names coordinates
    // and takes the sampler from the destination's number, and 1.1 to 1.3 take both from it. Each
    // sampler is noted in samplersUsed, without which PixelGlsl would not write the hg_sample
    // function called here.
    bool Texture(u32 op, u32 tok) {
        if (!pixel) return Fail("texture instruction in a vertex shader");
        Param d;
        // The operand is encoded as a destination although it is only read. One negative component
        // among x, y and z is enough to discard the pixel.
        if (op == OP_TEXKILL) {
            if (!ReadParam(&d, true)) return false;
            std::string r = Reg(d);
            body += "  if (any(lessThan((" + r + ").xyz, vec3(0.0)))) discard;\n";
            return true;
        }
        if (!ReadParam(&d, true)) return false;
        if (Version() >= 0x200) {
            if (op != OP_TEX) return Fail("texcoord in pixel shader 2.0");
            Param coord, sampler;
            if (!ReadParam(&coord, false) || !ReadParam(&sampler, false)) return false;
            if (sampler.type != R_SAMPLER) return Fail("texld without a sampler");
            info->samplersUsed |= 1u << sampler.index;
            std::string c = Src(coord);
            // Two flag bits of the instruction token. Projection divides by w before the lookup;
            // bias passes w on as the level-of-detail bias, which is 0.0 otherwise.
            bool project = tok >> 16 & 1, bias = tok >> 17 & 1;
            std::string uv = project ? "(" + c + ").xyz / (" + c + ").w" : "(" + c + ").xyz";
            char s[64];
            snprintf(s, sizeof s, "hg_sample%u(", sampler.index);
            Emit(d, std::string(s) + uv + (bias ? ", (" + c + ").w" : ", 0.0") + ")");
            return true;
        }
        if (Version() == 0x104) {
            // texld r, t|r  /  texcrd r, t
            Param coord;
            if (!ReadParam(&coord, false)) return false;
            // The destination's number is also the sampler's: texld r2, t0 reads sampler 2 at the
            // coordinates in t0. The limit of 6 applies to texcrd as well, which only copies
            // coordinates.
            if (d.type != R_TEMP || d.index >= 6) return Fail("bad texture destination");
            if (op == OP_TEXCOORD) {
                Emit(d, Src(coord));
                return true;
            }
            info->samplersUsed |= 1u << d.index;
            char s[64];
            snprintf(s, sizeof s, "hg_sample%u(", d.index);
            Emit(d, std::string(s) + "(" + Src(coord) + ").xyz, 0.0)");
            return true;
        }
        if (d.type != R_ADDR) return Fail("bad texture destination");
        char s[96];
        // The coordinates come from gl_TexCoord because t[n] is the destination: after tex t1,
        // t[1] holds the colour that later instructions read.
        if (op == OP_TEXCOORD) {
            snprintf(s, sizeof s, "vec4(clamp(gl_TexCoord[%u].xyz, 0.0, 1.0), 1.0)", d.index);
        } else {
            info->samplersUsed |= 1u << d.index;
            snprintf(s, sizeof s, "hg_sample%u(gl_TexCoord[%u].xyz, 0.0)", d.index, d.index);
        }
        Emit(d, s);
        return true;
    }

    // Checks the version token, then takes one instruction per turn up to the end token.
    // 0xFFFE0101 is a vertex shader 1.1 and 0xFFFF0200 a pixel shader 2.0. A false return leaves
    // the reason in err, if the caller gave one.
    bool Run() {
        if (n == 0) return Fail("empty stream");
        u32 v = t[0];
        if ((v & 0xFFFF0000u) == 0xFFFF0000u) pixel = true;
        else if ((v & 0xFFFF0000u) != 0xFFFE0000u) return Fail("no version token");
        major = v >> 8 & 0xFF;
        minor = v & 0xFF;
        u32 ver = Version();
        bool ok = pixel ? (ver >= 0x101 && ver <= 0x104) || ver == 0x200 : ver == 0x101 || ver == 0x200;
        if (!ok) return Fail("shader version not accepted");
        info->pixel = pixel;
        info->major = major;
        info->minor = minor;
        pos = 1;
        while (true) {
            if (pos >= n) return Fail("no end token");
            u32 tok = t[pos++];
            u32 op = tok & 0xFFFF;
            if (tok == 0x0000FFFF) break;
            if (op == OP_COMMENT) {
                u32 words = tok >> 16 & 0x7FFF;
                // Compared with what is left and not added to pos first, so a large length can
                // neither wrap nor lead past the end.
                if (words > n - pos) return Fail("comment past the end");
                pos += words;
                continue;
            }
            if (tok & 0x80000000u) return Fail("parameter token where an instruction belongs");
            if (!Instruction(tok)) return false;
        }
        // Counts from the version token through the end token, comments included.
        info->tokenCount = pos;
        return true;
    }

    // Helpers for both kinds of shader. They avoid infinite or undefined results at zero:
    // hg_rcp(0) is 3.0e38, which still fits a float, hg_log(0) is -3.0e38, and a zero vector
    // normalises to zero.
    std::string Header() {
        std::string h = "#version 330 compatibility\n";
        h += "float hg_rcp(float x) { return x == 0.0 ? 3.0e38 : 1.0 / x; }\n";
        h += "float hg_log(float x) { return x == 0.0 ? -3.0e38 : log2(abs(x)); }\n";
        h += "vec3 hg_nrm(vec3 v) { float l = dot(v, v); return l == 0.0 ? vec3(0.0) : v * inversesqrt(l); }\n";
        h += "vec4 hg_lit(vec4 s) { float d = max(s.x, 0.0); float p = clamp(s.w, -127.9961, 127.9961);\n"
             "  return vec4(1.0, d, s.x > 0.0 && s.y > 0.0 ? pow(max(s.y, 0.0), p) : 0.0, 1.0); }\n";
        return h;
    }

    // Input register n is read from attribute location n. Temporaries and outputs get start values
    // because a shader may write only some of them: an untouched first colour is white and an
    // untouched texture coordinate is (0, 0, 0, 1).
    std::string VertexGlsl() {
        std::string g = Header();
        g += "uniform vec4 c[256];\nuniform vec4 hgFix;\n";
        for (u32 i = 0; i < 16; i++)
            if (info->inputUsed[i]) g += "layout(location = " + std::to_string(i) + ") in vec4 v" + std::to_string(i) + ";\n";
        g += "void main() {\n  vec4 r[32];\n  for (int i = 0; i < 32; i++) r[i] = vec4(0.0);\n  ivec4 a0 = ivec4(0);\n";
        g += "  vec4 o_pos = vec4(0.0, 0.0, 0.0, 1.0); float o_fog = 1.0; vec4 o_d[2]; o_d[0] = vec4(1.0); o_d[1] = vec4(0.0);\n";
        g += "  vec4 o_t[8]; for (int i = 0; i < 8; i++) o_t[i] = vec4(0.0, 0.0, 0.0, 1.0);\n";
        // A uniform cannot be written, so the defined literals are laid over a copy. Copying 256
        // registers for each vertex is left out unless the shader uses relative addressing.
        if (relativeConst) {
            g += "  vec4 cr[256] = c;\n";
            for (auto &d : defs) g += "  cr[" + std::to_string(d.first) + "] = " + d.second + ";\n";
        }
        g += body;
        // Direct3D depth runs from 0 to w, OpenGL's from -w to w: 2 * z - w takes 0 to -w and w to
        // w. The move in hgFix is multiplied by w so that it has the same size on screen after the
        // divide.
        g += "  gl_Position = vec4(o_pos.x + o_pos.w * hgFix.x, -o_pos.y + o_pos.w * hgFix.y, 2.0 * o_pos.z - o_pos.w, o_pos.w);\n";
        g += "  gl_FrontColor = clamp(o_d[0], 0.0, 1.0); gl_BackColor = gl_FrontColor;\n";
        g += "  gl_FrontSecondaryColor = clamp(o_d[1], 0.0, 1.0); gl_BackSecondaryColor = gl_FrontSecondaryColor;\n";
        for (u32 i = 0; i < 8; i++) g += "  gl_TexCoord[" + std::to_string(i) + "] = o_t[" + std::to_string(i) + "];\n";
        // Stored the other way round: a fog output of 1, no fog, becomes coordinate 0. Whoever
        // reads it must take 1 minus it again, as PixelGlsl and HOST_GFX_STAGE_FOG_SHADER do: 0.25
        // travels as 0.75 and comes back as 0.25.
        g += "  gl_FogFragCoord = 1.0 - clamp(o_fog, 0.0, 1.0);\n}\n";
        return g;
    }

    // Needs a finished Run, since samplersUsed and samplerCube decide the declarations. The
    // registers t[n] start as the texture coordinates, and a tex instruction before 1.4 then
    // replaces them with colours.
    std::string PixelGlsl() {
        std::string g = Header();
        g += "uniform vec4 pc[32];\nuniform vec4 hgFogColor;\nuniform float hgFogOn;\n";
        for (u32 i = 0; i < 16; i++) {
            if (!(info->samplersUsed >> i & 1)) continue;
            std::string unit = std::to_string(i);
            // Both variants take a vec3 and a bias, so Texture can write the same call for either
            // kind; the plain one drops the third coordinate.
            if (info->samplerCube >> i & 1)
                g += "uniform samplerCube s" + unit + ";\nvec4 hg_sample" + unit + "(vec3 c, float b) { return texture(s" + unit + ", c, b); }\n";
            else
                g += "uniform sampler2D s" + unit + ";\nvec4 hg_sample" + unit + "(vec3 c, float b) { return texture(s" + unit + ", c.xy, b); }\n";
        }
        g += "void main() {\n  vec4 r[32];\n  for (int i = 0; i < 32; i++) r[i] = vec4(0.0);\n  vec4 o_c0 = vec4(0.0); float o_depth = gl_FragCoord.z;\n";
        g += "  vec4 t[8];\n";
        for (u32 i = 0; i < 8; i++) g += "  t[" + std::to_string(i) + "] = gl_TexCoord[" + std::to_string(i) + "];\n";
        g += body;
        // Pixel shaders 1.x leave their result in temporary 0, while 2.0 has an output register
        // for it.
        std::string out = Version() < 0x200 ? "r[0]" : "o_c0";
        g += "  vec4 colour = " + out + ";\n";
        // A factor of 1 keeps the colour and 0 gives pure fog. Alpha is left alone.
        g += "  if (hgFogOn != 0.0) colour.rgb = mix(hgFogColor.rgb, colour.rgb, clamp(1.0 - gl_FogFragCoord, 0.0, 1.0));\n";
        g += "  gl_FragColor = colour;\n";
        // Writing the depth usually costs the early depth test, so it is done only when the body
        // names o_depth.
        if (body.find("o_depth") != std::string::npos) g += "  gl_FragDepth = o_depth;\n";
        g += "}\n";
        return g;
    }
};

}  // namespace

// *out is reset first, so a failed call leaves no GLSL from an earlier one, though fields filled
// before the error stay. count is only an upper bound: reading stops at the end token, and
// tokenCount tells how far that was.
bool HostGfxTranslateShader(const u32 *tokens, u32 count, HostGfxShaderInfo *out, std::string *error) {
    *out = HostGfxShaderInfo{};
    // Marks registers without a declaration. Zero would not do, as it is what usage 0 with index 0
    // packs to.
    for (u32 &u : out->inputUsage) u = HOST_GFX_NO_USAGE;
    if (!tokens) {
        if (error) *error = "no tokens";
        return false;
    }
    Translator tr{tokens, count < HOST_GFX_SHADER_MAX_TOKENS ? count : (u32)HOST_GFX_SHADER_MAX_TOKENS, 0, out, error};
    if (!tr.Run()) return false;
    out->glsl = tr.pixel ? tr.PixelGlsl() : tr.VertexGlsl();
    return true;
}

// ---- Direct3D 8 declarations ----

namespace {

u32 Decl8TypeBytes(u32 type) {
    static const u32 bytes[8] = {4, 8, 12, 16, 4, 4, 4, 8};
    return type < 8 ? bytes[type] : 0;
}

bool Decl8Fail(std::string *error, const char *why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// Lists each register with its type and byte offset, which is the stride so far: a type 2 element
// (12 bytes) and then a type 4 one (4 bytes) get offsets 0 and 12 and make a stride of 16. Success
// needs a stream token and then an end token. After a failure the outputs may hold the part
// already read.
bool HostGfxParseDeclaration8(const u32 *t, u32 maxTokens, std::vector<HostGfxDecl8Element> *elements, u32 *stride,
                              std::vector<float> *constants, std::string *error) {
    elements->clear();
    if (constants) constants->clear();
    *stride = 0;
    if (!t) return Decl8Fail(error, "no declaration");
    if (maxTokens > HOST_GFX_DECL8_MAX_TOKENS) maxTokens = HOST_GFX_DECL8_MAX_TOKENS;
    bool stream = false;
    u32 used = 0;
    for (u32 pos = 0; pos < maxTokens;) {
        u32 tok = t[pos++];
        if (tok == HOST_GFX_DECL8_END) return stream ? true : Decl8Fail(error, "no stream in the declaration");
        u32 kind = tok >> 29;
        switch (kind) {
        case 0:  // NOP
            if (tok) return Decl8Fail(error, "bad declaration token");
            break;
        case 1:  // STREAM
            if (tok & 0x10000000u) return Decl8Fail(error, "tessellator streams not accepted");
            if ((tok & 0xF) != 0 || stream) return Decl8Fail(error, "only stream 0 is accepted");
            stream = true;
            break;
        case 2:  // REG or SKIP
            if (!stream) return Decl8Fail(error, "register before its stream");
            // A skip counts 32-bit words: 2 adds 8 bytes to the stride without adding an element.
            if (tok & 0x10000000u) {
                *stride += 4 * (tok >> 16 & 0xF);
            } else {
                u32 type = tok >> 16 & 0xF, reg = tok & 0x1F;
                if (type > 7 || reg >= 16) return Decl8Fail(error, "bad register declaration");
                // One bit per register, which fits because reg is below 16 here.
                if (used >> reg & 1) return Decl8Fail(error, "register declared twice");
                used |= 1u << reg;
                elements->push_back({reg, type, *stride});
                *stride += Decl8TypeBytes(type);
            }
            break;
        case 4: {  // CONST: count registers of four floats follow
            u32 count = tok >> 25 & 0xF, reg = tok & 0x7F;
            // The block must fit in the tokens that are left, or the copy below would read past
            // them, and it must end by register 95.
            if ((u64)count * 4 > maxTokens - pos || reg + count > 96) return Decl8Fail(error, "bad constant block");
            // Each register becomes five floats, its number and then its four values: two
            // registers from 10 on add ten floats, the first being 10 and the sixth 11. Without a
            // constants vector nothing is stored, but pos still moves past the block.
            for (u32 i = 0; i < count && constants; i++) {
                constants->push_back((float)(reg + i));
                for (u32 k = 0; k < 4; k++) {
                    float f;
                    memcpy(&f, &t[pos + 4 * i + k], 4);
                    constants->push_back(f);
                }
            }
            pos += 4 * count;
            break;
        }
        default: return Decl8Fail(error, "declaration token not accepted");
        }
    }
    return Decl8Fail(error, "no end token in the declaration");
}

// The length includes the version token, where the count starts, and the end token. 0 means that
// no end token was found within the limit.
u32 HostGfxShaderLength(const u32 *t, u32 maxTokens) {
    if (maxTokens > HOST_GFX_SHADER_MAX_TOKENS) maxTokens = HOST_GFX_SHADER_MAX_TOKENS;
    // Only literal definitions and comments carry tokens without the parameter bit.
    for (u32 pos = 1; pos < maxTokens;) {
        u32 tok = t[pos++];
        if (tok == 0x0000FFFF) return pos;
        u32 op = tok & 0xFFFF;
        if (op == OP_COMMENT) pos += tok >> 16 & 0x7FFF;
        else if (op == OP_DEF) pos += 5;
    }
    return 0;
}

// Gives each register a usage and an index: register 6 has usage 10 with index 1, and registers 7
// to 15 have usage 5 with indices 0 to 8. The mask keeps the lookup inside the tables for any reg.
void HostGfxUsageOfRegister8(u32 reg, u32 *usage, u32 *usageIndex) {
    // The registers of the fixed vertex formats; the rest as further coordinates.
    static const u8 kUsage[16] = {0, 1, 2, 3, 4, 10, 10, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    static const u8 kIndex[16] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    *usage = kUsage[reg & 15];
    *usageIndex = kIndex[reg & 15];
}

// Puts three tokens per element, opcode, usage and register, right behind the version token, so
// that the translator's Dcl finds the usages that a Direct3D 8 shader keeps outside its stream.
// Everything up to the end token follows unchanged.
bool HostGfxAddDeclarations(const u32 *tokens, u32 count, const std::vector<HostGfxDecl8Element> &elements,
                            std::vector<u32> *out, std::string *error) {
    out->clear();
    if (!tokens || !count || tokens[0] != 0xFFFE0101) return Decl8Fail(error, "not a vertex shader 1.1");
    count = HostGfxShaderLength(tokens, count);
    if (!count) return Decl8Fail(error, "no end token");
    out->push_back(tokens[0]);
    for (const HostGfxDecl8Element &e : elements) {
        u32 usage, index;
        HostGfxUsageOfRegister8(e.reg, &usage, &index);
        out->push_back(OP_DCL);
        // The layout that Dcl takes apart: register 7 has usage 5 and index 0, which gives
        // 0x80000005 here and 0x900F0007 for the register token, and Dcl stores 0x500 for input 7.
        out->push_back(0x80000000u | usage | index << 16);
        out->push_back(0x80000000u | (u32)R_INPUT << 28 | 0xFu << 16 | e.reg);
    }
    out->insert(out->end(), tokens + 1, tokens + count);
    return true;
}

// ---- texture stages as a fragment shader ----

namespace {

// A stage argument's value: its source, then the complement and alpha-replicate modifiers.
// Stage 0 reads the diffuse colour where later stages read the stage before.
std::string StageArg(u32 arg, bool alpha, u32 stage) {
    std::string src;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE: src = "tex"; break;
    case D3DTA_TFACTOR: src = "hgFactor"; break;
    case D3DTA_CURRENT:
    case D3DTA_TEMP: src = stage == 0 ? "gl_Color" : "cur"; break;
    default: src = "gl_Color"; break;
    }
    // The alpha half works on vec4 values whose components all hold the alpha, so the same
    // operation text serves both halves. The complement is taken last: a complemented, replicated
    // texture is (vec4(1.0) - vec4(tex.a)).
    std::string v = alpha || (arg & D3DTA_ALPHAREPLICATE) ? "vec4(" + src + ".a)" : src;
    return arg & D3DTA_COMPLEMENT ? "(vec4(1.0) - " + v + ")" : v;
}

// One half (colour or alpha) of a stage, as the combiner of the fixed-function path makes it.
std::string StageHalf(u32 stage, bool alpha, u32 op, const u32 arg[3]) {
    std::string a = StageArg(arg[0], alpha, stage), b = StageArg(arg[1], alpha, stage);
    // Makes the blend factor. The BLEND operations ask for its alpha in the colour half too, while
    // LERP takes its third argument as a full colour there.
    auto third = [&](u32 which, bool thirdAlpha) { return StageArg(which, alpha || thirdAlpha, stage); };
    switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE2X: return a + " * " + b + " * 2.0";
    case D3DTOP_MODULATE4X: return a + " * " + b + " * 4.0";
    case D3DTOP_ADD:
    case D3DTOP_ADDSMOOTH: return a + " + " + b;
    case D3DTOP_ADDSIGNED: return a + " + " + b + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X: return "(" + a + " + " + b + " - vec4(0.5)) * 2.0";
    case D3DTOP_SUBTRACT: return a + " - " + b;
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + b + ", " + a + ", " + third(D3DTA_DIFFUSE, true) + ")";
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: return "mix(" + b + ", " + a + ", " + third(D3DTA_TEXTURE, true) + ")";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + b + ", " + a + ", " + third(D3DTA_TFACTOR, true) + ")";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + b + ", " + a + ", " + third(D3DTA_CURRENT, true) + ")";
    case D3DTOP_LERP: return "mix(" + b + ", " + a + ", " + third(arg[2], false) + ")";
    case D3DTOP_DOTPRODUCT3:
        if (alpha) return a + " * " + b;
        // Maps the range 0 to 1 to signed vectors: two equal colours (1, 0.5, 0.5) give 4 * 0.25 =
        // 1.
        return "vec4(4.0 * dot(" + a + ".rgb - vec3(0.5), " + b + ".rgb - vec3(0.5)))";
    case D3DTOP_BUMPENVMAP:
    // A bump stage passes on the colour it received; its texel only shifts the next stage's
    // lookup.
    case D3DTOP_BUMPENVMAPLUMINANCE: return StageArg(D3DTA_CURRENT, alpha, stage);
    default: return a + " * " + b;  // MODULATE, MULTIPLYADD and PREMODULATE modulate
    }
}

// Whether an operation on values in [0, 1] can leave that range (and its result is clamped).
bool StageOpLeavesRange(u32 op) {
    // Products and mixes of values in range stay in range, but 0.8 + 0.6 is 1.4 and 0.2 - 0.7 is
    // -0.5. An operation added to StageHalf belongs in this list too if it can do the same.
    switch (op) {
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
    case D3DTOP_ADDSMOOTH:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
    case D3DTOP_SUBTRACT:
    case D3DTOP_DOTPRODUCT3: return true;
    default: return false;
    }
}

// The brackets are needed even without a clamp: the caller appends .rgb or .a, which would
// otherwise bind to the last operand only.
std::string StageClamp(u32 op, const std::string &v) {
    return StageOpLeavesRange(op) ? "clamp(" + v + ", 0.0, 1.0)" : "(" + v + ")";
}

}  // namespace

// Builds one main() in which each stage samples its texture into tex and combines it with cur, the
// result so far; secondary colour and fog come after the last stage. With no stages the diffuse
// colour goes straight to these final steps.
std::string HostGfxStageFragmentGlsl(const HostGfxStageDesc *stages, u32 count, bool shine, HostGfxStageFog fog) {
    std::string g = "#version 330 compatibility\n";
    if (count) g += "uniform vec4 hgFactor;\n";
    if (fog == HOST_GFX_STAGE_FOG_SHADER) g += "uniform vec4 hgFogColor;\n";
    // The bound on s makes this false for any index past the last stage.
    auto bumps = [&](u32 s) {
        return s < count && (stages[s].colourOp == D3DTOP_BUMPENVMAP || stages[s].colourOp == D3DTOP_BUMPENVMAPLUMINANCE);
    };
    for (u32 s = 0; s < count; s++) {
        std::string n = std::to_string(s);
        g += std::string("uniform ") + (stages[s].cube ? "samplerCube" : "sampler2D") + " s" + n + ";\n";
        if (bumps(s)) g += "uniform vec4 hgBump" + n + ";\nuniform vec2 hgBumpL" + n + ";\n";
    }
    g += "void main() {\n  vec4 cur = gl_Color;\n  vec4 tex;\n  vec2 bumpOffset = vec2(0.0);\n  float bumpScale = 1.0;\n";
    for (u32 s = 0; s < count; s++) {
        const HostGfxStageDesc &d = stages[s];
        std::string n = std::to_string(s), tc = "gl_TexCoord[" + n + "]";
        // The stage before has left its offset in bumpOffset. This stage's lookup must be written
        // ahead of its own bump lines below, which overwrite that offset.
        bool bumped = s > 0 && bumps(s - 1);
        if (d.cube) g += "  tex = texture(s" + n + ", " + tc + ".xyz);\n";
        else if (bumped)
            // The offset moves the lookup on the texture, after a projection's divide.
            g += "  tex = texture(s" + n + ", " + (d.projected ? tc + ".xy / " + tc + ".w" : tc + ".xy") +
                 " + bumpOffset);\n";
        else if (d.projected) g += "  tex = textureProj(s" + n + ", " + tc + ");\n";
        else g += "  tex = texture(s" + n + ", " + tc + ".xy);\n";
        if (bumped && stages[s - 1].colourOp == D3DTOP_BUMPENVMAPLUMINANCE) g += "  tex.rgb *= bumpScale;\n";
        if (bumps(s)) {
            // The 2x2 matrix lies in one vec4: the offset is (r * x + g * z, r * y + g * w). A
            // texel with r = 0.5 and g = 0 and a matrix starting 0.1, 0.2 moves the next lookup by
            // (0.05, 0.1).
            g += "  bumpOffset = vec2(dot(tex.rg, hgBump" + n + ".xz), dot(tex.rg, hgBump" + n + ".yw));\n";
            g += "  bumpScale = clamp(tex.b * hgBumpL" + n + ".x + hgBumpL" + n + ".y, 0.0, 1.0);\n";
        }
        // Colour and alpha end up in one assignment to cur, so the alpha half still reads the
        // value from before this stage.
        std::string colour = StageClamp(d.colourOp, StageHalf(s, false, d.colourOp, d.colourArg));
        // A dot product fills alpha too, whatever the alpha half says.
        if (d.colourOp == D3DTOP_DOTPRODUCT3) g += "  cur = " + colour + ";\n";
        else
            g += "  cur = vec4(" + colour + ".rgb, " + StageClamp(d.alphaOp, StageHalf(s, true, d.alphaOp, d.alphaArg)) +
                 ".a);\n";
    }
    // Added after the stages and before the fog, so that fog covers the highlight as well. Alpha
    // stays as it is.
    if (shine) g += "  cur.rgb = clamp(cur.rgb + gl_SecondaryColor.rgb, 0.0, 1.0);\n";
    switch (fog) {
    case HOST_GFX_STAGE_FOG_SHADER:
        g += "  cur.rgb = mix(hgFogColor.rgb, cur.rgb, clamp(1.0 - gl_FogFragCoord, 0.0, 1.0));\n";
        break;
    case HOST_GFX_STAGE_FOG_LINEAR:
        // gl_Fog.scale is 1 / (end - start): with fog from 10 to 20, a distance of 15 gives (20 -
        // 15) * 0.1 = 0.5, half fog. As in the other cases, a factor of 1 keeps the colour.
        g += "  cur.rgb = mix(gl_Fog.color.rgb, cur.rgb, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n";
        break;
    case HOST_GFX_STAGE_FOG_EXP:
        g += "  cur.rgb = mix(gl_Fog.color.rgb, cur.rgb, clamp(exp(-gl_Fog.density * gl_FogFragCoord), 0.0, 1.0));\n";
        break;
    case HOST_GFX_STAGE_FOG_EXP2:
        g += "  cur.rgb = mix(gl_Fog.color.rgb, cur.rgb, clamp(exp(-pow(gl_Fog.density * gl_FogFragCoord, 2.0)), 0.0, "
             "1.0));\n";
        break;
    default: break;
    }
    g += "  gl_FragColor = cur;\n}\n";
    return g;
}
