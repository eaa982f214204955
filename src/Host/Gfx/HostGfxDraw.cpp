// Draw calls: flexible-vertex-format streams on the compatibility profile's fixed function.
// Targets are stored top row first, so clip space is flipped in y (which also flips the
// winding that culling sees) and moved half a pixel to put pixel centres on integers.
#include "Host/Gfx/HostGfxInt.h"
#include "Host/Gfx/HostGfxShader.h"

// Carries out Direct3D 9 draw calls on OpenGL. The two public entry points check their arguments
// and hand over to Draw, which binds the targets, applies the changed states, picks a program,
// sets the vertex inputs and issues the GL call. Setters mark groups dirty; a dirty group is then
// compared by key with what was last sent, so repeated draws cost few GL calls. That record is
// only as good as the context, so code that disturbs GL state must raise a loss through
// HostGfxGlStateLost. GL_GLEXT_PROTOTYPES has to be defined before glext.h is read, or the newer
// entry points stay undeclared.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

namespace {

// One counter per kind of loss. A device compares these with its own copies, so a loss raised once
// is noticed by each device in its own time.
std::atomic<u32> gStateEpoch[HOST_GFX_LOSSES];
// The device that last checked its state. Another device using the context leaves its own state
// behind, so a change here counts as a loss.
const HostGfxDeviceImpl *gLastDevice = nullptr;

// The render states each group of context state is set from.
const u32 kMergeStates[] = {
    D3DRS_COLORWRITEENABLE,    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,    D3DRS_DESTBLEND,        D3DRS_BLENDOP,
    D3DRS_ALPHATESTENABLE,     D3DRS_ALPHAFUNC,        D3DRS_ALPHAREF,    D3DRS_ZENABLE,          D3DRS_ZFUNC,
    D3DRS_ZWRITEENABLE,        D3DRS_STENCILENABLE,    D3DRS_STENCILFUNC, D3DRS_STENCILREF,       D3DRS_STENCILMASK,
    D3DRS_STENCILFAIL,         D3DRS_STENCILZFAIL,     D3DRS_STENCILPASS, D3DRS_STENCILWRITEMASK, D3DRS_DEPTHBIAS,
    D3DRS_SLOPESCALEDEPTHBIAS, D3DRS_CULLMODE,         D3DRS_FILLMODE,    D3DRS_SHADEMODE,        D3DRS_POINTSIZE};
// These lists serve twice: RenderStateGroups marks the group dirty from them and the group's key
// is built from them. A state newly read by an Apply method must be added to its list, or changes
// to it go unnoticed.
const u32 kLightStates[] = {D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_LOCALVIEWER, D3DRS_SPECULARENABLE,
                            D3DRS_CLIPPLANEENABLE};
// D3DRS_SPECULARENABLE is also among the light states, because both ApplyLights and ApplyFog read
// it; setting it marks both groups.
const u32 kFogStates[] = {D3DRS_NORMALIZENORMALS, D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE,
                          D3DRS_FOGENABLE,        D3DRS_FOGSTART,     D3DRS_FOGEND,
                          D3DRS_FOGDENSITY,       D3DRS_FOGCOLOR,     D3DRS_SPECULARENABLE};
// Render states that BindFixedInputs reads to decide whether vertex colours feed the material.
// They matter without a vertex shader only.
const u32 kInputStates[] = {D3DRS_LIGHTING, D3DRS_COLORVERTEX, D3DRS_DIFFUSEMATERIALSOURCE,
                            D3DRS_AMBIENTMATERIALSOURCE};

// Float render states are stored as raw bits in a u32. Copying the bytes reads them back without
// breaking the aliasing rules a pointer cast would.
float F(u32 bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Both APIs list the eight comparisons in the same order, Direct3D from 1, so an offset is enough:
// D3DCMP_LESSEQUAL is 4 and gives GL_NEVER + 3, which is GL_LEQUAL. A value outside the range
// passes every test.
GLenum Compare(u32 c) { return c >= D3DCMP_NEVER && c <= D3DCMP_ALWAYS ? GL_NEVER + (c - 1) : GL_ALWAYS; }

GLenum Blend(u32 b) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// The names cross over: GL_INCR and GL_DECR clamp at the ends, which is what the SAT operations
// mean, while plain INCR and DECR wrap round. An unknown value keeps the stencil as it is.
GLenum StencilOp(u32 op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum Address(u32 a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// Unpacks a colour held as 0xAARRGGBB into the red, green, blue, alpha order GL takes. 0xFF804020
// becomes about 0.502, 0.251, 0.125 and 1.
void Colour4(u32 c, float out[4]) {
    out[0] = (c >> 16 & 255) / 255.0f;
    out[1] = (c >> 8 & 255) / 255.0f;
    out[2] = (c & 255) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
}

// Row by column product, a applied first under the row-vector convention. The result is built in a
// local so that out may be the same matrix as a or b.
void Mul(const D3DMATRIX &a, const D3DMATRIX &b, D3DMATRIX &out) {
    D3DMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float s = 0;
            for (int k = 0; k < 4; k++) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    out = r;
}

// A stage argument as a combiner source and operand.
void Source(u32 arg, bool alpha, u32 stage, GLenum &src, GLenum &operand) {
    // Nothing precedes stage 0, so its current value is the interpolated vertex colour; later
    // stages take the result of the one before. The temporary register has no combiner counterpart
    // and reads as the current value.
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE: src = GL_TEXTURE; break;
    case D3DTA_TFACTOR: src = GL_CONSTANT; break;
    case D3DTA_CURRENT:
    case D3DTA_TEMP: src = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS; break;
    default: src = GL_PRIMARY_COLOR; break;
    }
    // The alpha half of a combiner accepts alpha operands only, so alpha forces one whatever the
    // argument's flags say.
    bool useAlpha = alpha || (arg & D3DTA_ALPHAREPLICATE);
    bool complement = arg & D3DTA_COMPLEMENT;
    operand = useAlpha ? (complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA)
                       : (complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR);
}

// One half (colour or alpha) of a texture stage as a combiner.
void Combine(u32 stage, bool alpha, u32 op, u32 arg1, u32 arg2, u32 arg0) {
    GLenum modeName = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    GLenum scaleName = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
    GLenum srcName[3] = {GLenum(alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB), GLenum(alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB),
                         GLenum(alpha ? GL_SRC2_ALPHA : GL_SRC2_RGB)};
    GLenum opName[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB),
                        GLenum(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
                        GLenum(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
    // The third source is used by GL_INTERPOLATE alone, as the weight: source0 * w + source1 * (1
    // - w). The cases below replace the diffuse default where the weight comes from elsewhere.
    u32 args[3] = {arg1, arg2, D3DTA_DIFFUSE};
    GLenum mode = GL_MODULATE;
    // Sent on each call even when it stays 1, since the scale of an earlier 2X or 4X operation
    // would otherwise remain in the texture unit.
    float scale = 1;
    // The blend operations weigh by a single alpha even in the colour half, so source 2 gets an
    // alpha operand there. LERP clears this for the colour half, where each channel has its own
    // weight.
    bool thirdAlpha = true;
    switch (op) {
    case D3DTOP_SELECTARG1: mode = GL_REPLACE; break;
    case D3DTOP_SELECTARG2:
        mode = GL_REPLACE;
        // GL_REPLACE reads source 0 alone, so the second argument is moved into that place.
        args[0] = arg2;
        break;
    case D3DTOP_MODULATE2X: scale = 2; break;
    case D3DTOP_MODULATE4X: scale = 4; break;
    case D3DTOP_ADD: mode = GL_ADD; break;
    case D3DTOP_ADDSIGNED: mode = GL_ADD_SIGNED; break;
    case D3DTOP_ADDSIGNED2X:
        mode = GL_ADD_SIGNED;
        scale = 2;
        break;
    case D3DTOP_SUBTRACT: mode = GL_SUBTRACT; break;
    case D3DTOP_ADDSMOOTH: mode = GL_ADD; break;
    case D3DTOP_BLENDDIFFUSEALPHA:
        mode = GL_INTERPOLATE;
        args[2] = D3DTA_DIFFUSE;
        break;
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM:
        mode = GL_INTERPOLATE;
        args[2] = D3DTA_TEXTURE;
        break;
    case D3DTOP_BLENDFACTORALPHA:
        mode = GL_INTERPOLATE;
        args[2] = D3DTA_TFACTOR;
        break;
    case D3DTOP_BLENDCURRENTALPHA:
        mode = GL_INTERPOLATE;
        args[2] = D3DTA_CURRENT;
        break;
    case D3DTOP_DOTPRODUCT3: mode = alpha ? GL_MODULATE : GL_DOT3_RGBA; break;
    case D3DTOP_LERP:
        mode = GL_INTERPOLATE;
        args[2] = arg0;
        thirdAlpha = alpha;
        break;
    // The combiners cannot perturb coordinates, so a bump stage passes the current value through
    // here. The real effect comes from the generated stage shader when Draw can use it.
    case D3DTOP_BUMPENVMAP:
    case D3DTOP_BUMPENVMAPLUMINANCE:
        mode = GL_REPLACE;
        args[0] = D3DTA_CURRENT;
        break;
    default: break;  // MODULATE, MULTIPLYADD and PREMODULATE modulate
    }
    glTexEnvi(GL_TEXTURE_ENV, modeName, (GLint)mode);
    glTexEnvf(GL_TEXTURE_ENV, scaleName, scale);
    for (int i = 0; i < 3; i++) {
        GLenum src, operand;
        Source(args[i], alpha || (i == 2 && thirdAlpha), stage, src, operand);
        glTexEnvi(GL_TEXTURE_ENV, srcName[i], (GLint)src);
        glTexEnvi(GL_TEXTURE_ENV, opName[i], (GLint)operand);
    }
}

// Offsets of the parts of an FVF vertex.
struct FvfLayout {
    u32 position = 0, positionSize = 0;
    // Byte offsets within the vertex, with -1 where the part is absent. Zero cannot mark absence,
    // since it is a possible offset.
    i32 normal = -1, diffuse = -1, shine = -1;
    i32 tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    u32 texSize[8] = {};
    u32 stride = 0;
    bool rhw = false;
};

// Walks the parts in the fixed order the FVF format gives them, adding up offsets. XYZ with a
// normal, diffuse and one two-float coordinate set gives normal 12, diffuse 24, tex[0] 28 and a
// stride of 36. An fvf of 0 yields an empty layout with stride 0.
FvfLayout Layout(u32 fvf) {
    FvfLayout l;
    u32 pos = fvf & D3DFVF_POSITION_MASK, off = 0;
    if (pos == D3DFVF_XYZRHW) {
        l.rhw = true;
        off = 16;
    } else if (pos == D3DFVF_XYZ) {
        off = 12;
    } else if (pos >= D3DFVF_XYZB1) {
        // The XYZBn codes are two apart, so D3DFVF_XYZB2 gives (8 - 6) / 2 + 1 = 2 betas, and the
        // position part takes 12 + 8 = 20 bytes.
        off = 12 + 4 * ((pos - D3DFVF_XYZB1) / 2 + 1);
    }
    l.positionSize = pos ? 3 : 0;
    if (fvf & D3DFVF_NORMAL) {
        l.normal = (i32)off;
        off += 12;
    }
    // The point size is stepped over so that later offsets come out right; no offset is kept for
    // it, as nothing here reads it from the vertex.
    if (fvf & D3DFVF_PSIZE) off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = (i32)off;
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.shine = (i32)off;
        off += 4;
    }
    // The count field can hold more than eight, while tex and texSize have eight entries, so the
    // count is capped.
    u32 sets = std::min<u32>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (u32 i = 0; i < sets; i++) {
        l.tex[i] = (i32)off;
        l.texSize[i] = HostGfxTexCoordSize(fvf, i);
        off += 4 * l.texSize[i];
    }
    l.stride = off;
    return l;
}

// The layout of the FVF code drawn last on this thread (draws mostly repeat it).
const FvfLayout &LayoutOf(u32 fvf) {
    // Held per thread, so no lock is needed. The returned reference stays good until this thread
    // asks for another code, which overwrites the same object; Draw asks once and keeps to that.
    thread_local u32 of = ~0u;
    thread_local FvfLayout layout;
    if (of != fvf) {
        layout = Layout(fvf);
        of = fvf;
    }
    return layout;
}

// With a buffer bound, GL's pointer arguments are byte offsets into that buffer. This makes such
// an offset.
const void *At(u32 offset) { return (const void *)(uintptr_t)offset; }

// The declaration an FVF code stands for, for drawing with a vertex shader.
std::vector<D3DVERTEXELEMENT9> FvfElements(u32 fvf) {
    // Offsets come from Layout, so this declaration and fixed-function drawing agree on where each
    // part lies. Draw keeps the result until the FVF code changes, since the vector is costly to
    // build per draw.
    std::vector<D3DVERTEXELEMENT9> e;
    FvfLayout l = Layout(fvf);
    e.push_back({0, 0, (u8)(l.rhw ? D3DDECLTYPE_FLOAT4 : D3DDECLTYPE_FLOAT3), 0, D3DDECLUSAGE_POSITION, 0});
    u32 pos = fvf & D3DFVF_POSITION_MASK;
    if (pos >= D3DFVF_XYZB1) {
        u32 betas = (pos - D3DFVF_XYZB1) / 2 + 1;
        if (fvf & 0x8000) {  // the last beta is a colour of blend indices
            // With the last beta holding indices, one beta fewer is a weight. For three betas the
            // weights are FLOAT1 + 1, that is FLOAT2, at offset 12, and the indices sit at 12 + 4
            // * 2 = 20. A single beta leaves no weights at all.
            if (betas > 1) e.push_back({0, 12, (u8)(D3DDECLTYPE_FLOAT1 + betas - 2), 0, D3DDECLUSAGE_BLENDWEIGHT, 0});
            e.push_back({0, (u16)(12 + 4 * (betas - 1)), D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_BLENDINDICES, 0});
        } else if (fvf & D3DFVF_LASTBETA_UBYTE4) {
            if (betas > 1) e.push_back({0, 12, (u8)(D3DDECLTYPE_FLOAT1 + betas - 2), 0, D3DDECLUSAGE_BLENDWEIGHT, 0});
            e.push_back({0, (u16)(12 + 4 * (betas - 1)), D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0});
        } else {
            e.push_back({0, 12, (u8)(D3DDECLTYPE_FLOAT1 + betas - 1), 0, D3DDECLUSAGE_BLENDWEIGHT, 0});
        }
    }
    if (l.normal >= 0) e.push_back({0, (u16)l.normal, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0});
    if (l.diffuse >= 0) e.push_back({0, (u16)l.diffuse, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0});
    // The second colour shares the COLOR usage with diffuse and is told apart by usage index 1,
    // which a shader input has to declare to receive it.
    if (l.shine >= 0) e.push_back({0, (u16)l.shine, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1});
    for (u32 i = 0; i < 8; i++)
        if (l.tex[i] >= 0)
            e.push_back({0, (u16)l.tex[i], (u8)(D3DDECLTYPE_FLOAT1 + l.texSize[i] - 1), 0, D3DDECLUSAGE_TEXCOORD, (u8)i});
    return e;
}

// Sizes for Draw's check that the stride covers the elements. The default serves the four-byte
// types, such as D3DCOLOR, UBYTE4 and SHORT2. A wider type must get its own case when added, or
// the bounds check would pass too short a vertex.
u32 ElementBytes(u8 type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_SHORT4: return 8;
    default: return 4;
    }
}

// Returns 0 on failure, after writing GL's log and the source to stderr, and has then already
// deleted the shader object. On success the caller owns the name and must delete it.
u32 CompileShader(GLenum kind, const std::string &source) {
    u32 s = glCreateShader(kind);
    const char *text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        fprintf(stderr, "HostGfx: shader translation did not compile: %s\n%s\n", log, text);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Location and size of a uniform array, and whether its elements sit at consecutive locations.
void ArrayUniform(u32 program, const char *name, i32 &at, bool &run, u32 &size) {
    // GL gives -1 for a name that is not an active uniform, which includes an array the shader
    // declares but does not use. Then size stays 0 and UploadConstants does nothing.
    at = glGetUniformLocation(program, name);
    run = false;
    size = 0;
    if (at < 0) return;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    char found[64];
    // Drivers may list an array as "c[0]" or as plain "c", so both spellings are accepted below.
    std::string want = std::string(name) + "[0]";
    for (GLint i = 0; i < count; i++) {
        GLint n = 0;
        GLenum type = 0;
        glGetActiveUniform(program, (GLuint)i, sizeof found, nullptr, &n, &type, found);
        if (want == found || std::string(name) == found) size = (u32)n;
    }
    if (size == 0) return;
    char last[32];
    snprintf(last, sizeof last, "%s[%u]", name, size - 1);
    // The array runs on when its last element's location is the first plus size - 1: at 5 with
    // size 10, element 9 must be at 14. UploadConstants sends partial ranges on that condition
    // only, as it works out locations by addition.
    run = glGetUniformLocation(program, last) == at + (i32)size - 1;
}

// Uploads the registers of a constant array written since the program last took them.
void UploadConstants(i32 at, bool run, u32 size, const HostGfxDeviceImpl::ConstLog& log, u32 count,
                     const std::vector<float>& values, u64& taken, u64 now) {
    // Each program carries the stamp it was last brought up to, so a program left unused for a
    // while catches up here on its next draw.
    if (at < 0 || taken == now) return;
    const u32 kLog = HostGfxDeviceImpl::ConstLog::kSize;
    // Starts as an empty range, lo above hi, which the first write found replaces. The result is
    // one span over the writes found: registers 4 to 7 and register 20 give lo 4 and hi 21, with
    // the gap sent as well.
    u32 lo = count, hi = 0, kept = std::min(log.total, kLog), j = 0;
    for (; j < kept; j++) {
        // The log is a ring, and this walks it from the newest entry back. Stamps rise with each
        // write, so the first one already taken ends the search.
        const HostGfxDeviceImpl::ConstWrite& w = log.writes[(log.total - 1 - j) % kLog];
        if (w.stamp <= taken) break;
        lo = std::min(lo, w.start);
        hi = std::max(hi, w.start + w.count);
    }
    // Reached when the whole ring is newer than this program's stamp. Entries overwritten since
    // are unknown, so every register is sent.
    if (j == kLog) {
        // Writes older than the log holds may not have been taken.
        lo = 0;
        hi = count;
    }
    taken = now;
    if (lo >= hi) return;
    // Without consecutive locations no element's place can be computed, so the upload starts at
    // element 0. GL ignores values beyond the end of the array.
    if (!run) {
        glUniform4fv(at, (GLsizei)count, values.data());
        return;
    }
    // The program's array can be shorter than the register file. A start past its end would be a
    // location that may belong to another uniform, hence the test after the clamp.
    hi = std::min(hi, size);
    if (lo < hi) glUniform4fv(at + (i32)lo, (GLsizei)(hi - lo), &values[(size_t)lo * 4]);
}

}  // namespace

// Code that changes GL state behind the devices' backs calls this with the part it disturbed. It
// counts and touches no device, so each one reacts at its next CheckStateValid.
void HostGfxGlStateLost(HostGfxGlLoss what) { gStateEpoch[what].fetch_add(1); }
u32 HostGfxGlStateEpoch(HostGfxGlLoss what) { return gStateEpoch[what].load(); }

// Forgets as much of the remembered GL state as the losses since the last finished draw call for.
// The epochs are not taken over here but in NoteStateCurrent, so until a draw completes, a further
// check forgets the same things again.
void HostGfxDeviceImpl::CheckStateValid() {
    if (gLastDevice != this) {
        gLastDevice = this;
        HostGfxGlStateLost();
    }
    if (stateEpoch[HOST_GFX_LOST_ALL] != HostGfxGlStateEpoch(HOST_GFX_LOST_ALL)) {
        stateValid = false;
        dirty = kAllGroups;
        fboBound = false;
        // No GL object has the name ~0u, so the next comparison with any real name, or with 0,
        // differs and binds afresh.
        programBound = arrayBound = elementBound = ~0u;
        // Claiming that all sixteen arrays are on makes the next input setup disable those it does
        // not use.
        attribsEnabled = 0xFFFF;  // as far as this device knows
        return;
    }
    if (stateEpoch[HOST_GFX_LOST_FRAMEBUFFER] != HostGfxGlStateEpoch(HOST_GFX_LOST_FRAMEBUFFER)) fboBound = false;
    if (stateEpoch[HOST_GFX_LOST_TEXTURES] != HostGfxGlStateEpoch(HOST_GFX_LOST_TEXTURES))
        for (u32 s = 0; s < 8; s++) Forget(kGroupStage0 + s);
    if (stateEpoch[HOST_GFX_LOST_BUFFERS] != HostGfxGlStateEpoch(HOST_GFX_LOST_BUFFERS)) {
        // Attribute and client array pointers belong to the buffer bound when they were set, so
        // the inputs have to be set again along with the bindings.
        arrayBound = elementBound = ~0u;
        Forget(kGroupInputs);
    }
}

// After a draw: what the device knows of the context holds up to the losses so far (those
// the draw itself caused included, as it set their state again).
void HostGfxDeviceImpl::NoteStateCurrent() {
    // Runs at the end of Draw, once the groups have been applied. Calling it earlier would mark
    // losses as dealt with while parts of the state were still unset.
    for (u32 k = 0; k < HOST_GFX_LOSSES; k++) stateEpoch[k] = HostGfxGlStateEpoch((HostGfxGlLoss)k);
    stateValid = true;
}

// Tells a setter which groups a render state makes dirty. The table is built once from the lists
// above, and a state may belong to several groups: D3DRS_LIGHTING marks lights and inputs. An
// index out of range gives no group.
u32 HostGfxDeviceImpl::RenderStateGroups(u32 state) {
    static const std::vector<u32> table = [] {
        std::vector<u32> t(D3DRS_COUNT, 0);
        for (u32 r : kMergeStates) t[r] |= Group(kGroupMerge);
        for (u32 r : kLightStates) t[r] |= Group(kGroupLights);
        for (u32 r : kFogStates) t[r] |= Group(kGroupFog);
        for (u32 r : kInputStates) t[r] |= Group(kGroupInputs);
        // The texture factor is the constant colour of every stage's combiner, so it touches all
        // stage groups.
        t[D3DRS_TEXTUREFACTOR] |= kStageGroups;
        return t;
    }();
    return state < D3DRS_COUNT ? table[state] : 0;
}

// Records one write for UploadConstants. The stamp is advanced before it is stored, so the newest
// entry equals constStamp and a program stamped with the earlier value sees it as new. An empty
// write leaves the stamp alone and causes no uploads.
void HostGfxDeviceImpl::StampConstants(ConstLog& log, u32 start, u32 count) {
    if (count == 0) return;
    constStamp++;
    log.writes[log.total % ConstLog::kSize] = {start, count, constStamp};
    log.total++;
}

// Compares the key with the one the group was last set from, and stores it when it differs. Since
// the new key is remembered at once, a caller that gets true must go on to set the state. While
// stateValid is false the answer is true whatever the key.
bool HostGfxDeviceImpl::StateChanged(u32 group, const HostGfxStateKey &k) {
    std::vector<u8> &last = stateKeys[group];
    if (stateValid && last.size() == k.n && memcmp(last.data(), k.bytes, k.n) == 0) return false;
    last.assign(k.bytes, k.bytes + k.n);
    return true;
}

// The stage cascade's configuration, up to its first disabled stage, as a key and as the
// description the fragment shader is made from.
void HostGfxDeviceImpl::PickStageShader() {
    // Draw clears this mark when a stage, texture, fog or shine state changes, or when the kind of
    // vertex stage does. Draw also sets stageShaderFor before calling, because the fog choice
    // below reads it.
    stageShaderKnown = true;
    HostGfxStageDesc stages[8];
    u32 count = 0;
    std::vector<u32> key;
    for (; count < 8; count++) {
        const u32 *t = tss[count];
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        HostGfxStageDesc &d = stages[count];
        bool alphaOff = t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE;
        d.colourOp = t[D3DTSS_COLOROP];
        d.colourArg[0] = t[D3DTSS_COLORARG1];
        d.colourArg[1] = t[D3DTSS_COLORARG2];
        d.colourArg[2] = t[D3DTSS_COLORARG0];
        // A disabled alpha operation passes the current alpha on unchanged, written as SELECTARG1
        // of CURRENT. ApplyStages does the same for the combiners, so both routes give the same
        // alpha.
        d.alphaOp = alphaOff ? D3DTOP_SELECTARG1 : t[D3DTSS_ALPHAOP];
        d.alphaArg[0] = alphaOff ? D3DTA_CURRENT : t[D3DTSS_ALPHAARG1];
        d.alphaArg[1] = t[D3DTSS_ALPHAARG2];
        d.alphaArg[2] = t[D3DTSS_ALPHAARG0];
        // Cube and projected change the sampling code, so they are part of the key too: a cube
        // texture without projection adds 2, a projected flat one 1. A stage without a texture
        // counts as flat.
        d.cube = textures[count] && textures[count]->faces == 6;
        d.projected = (t[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0;
        key.insert(key.end(), {d.colourOp, d.colourArg[0], d.colourArg[1], d.colourArg[2], d.alphaOp, d.alphaArg[0],
                               d.alphaArg[1], d.alphaArg[2], (u32)d.cube << 1 | (u32)d.projected});
    }
    // Tells Draw that fixed-function stages need the generated shader, since combiners cannot
    // express these two operations.
    stageShaderBumps = false;
    for (u32 s = 0; s < count; s++)
        if (stages[s].colourOp == D3DTOP_BUMPENVMAP || stages[s].colourOp == D3DTOP_BUMPENVMAPLUMINANCE)
            stageShaderBumps = true;
    // Drawn with a vertex shader, fog follows the fog state alone; with the fixed vertex stage
    // it follows the law the fog state sets up for it (none for screen positions).
    bool shine = rs[D3DRS_SPECULARENABLE] != 0, fog = rs[D3DRS_FOGENABLE] != 0;
    HostGfxStageFog law = HOST_GFX_STAGE_FOG_NONE;
    if (vs) {
        if (fog) law = HOST_GFX_STAGE_FOG_SHADER;
    } else {
        // The table mode wins over the vertex mode when both are set. ApplyFog and UseProgram
        // choose in the same way and must stay in step with this.
        u32 mode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
        if (fog && mode != D3DFOG_NONE && stageShaderFor != 2)
            law = mode == D3DFOG_EXP    ? HOST_GFX_STAGE_FOG_EXP
                  : mode == D3DFOG_EXP2 ? HOST_GFX_STAGE_FOG_EXP2
                                        : HOST_GFX_STAGE_FOG_LINEAR;
    }
    // One last value per key: shine in bit 8, the fog law below it. Nine values per stage plus
    // this one make the key's length differ with the number of stages.
    key.push_back((u32)shine << 8 | (u32)law);
    // A key not met before is inserted with id 0. Ids are positions in stageShaders plus one,
    // which leaves 0 free to mean that no shader exists yet.
    u32 &id = stageShaderIds[key];
    if (!id) {
        stageShaders.push_back(HostGfxStageFragmentGlsl(stages, count, shine, law));
        id = (u32)stageShaders.size();
    }
    stageShader = id;
}

// Finds, or builds once, the program for the current pair of shaders, makes it current and brings
// its uniforms up to date. Returns null when it did not compile or link. The stage shader id is
// ignored while a pixel shader is set, and a half left out is run by the fixed function.
HostGfxDeviceImpl::Program *HostGfxDeviceImpl::UseProgram(u32 stageShaderId) {
    // A generated stage shader is told from a pixel shader by the top bit.
    auto key = std::make_pair(vs ? vs->serial : 0u, ps ? ps->serial : stageShaderId ? 0x80000000u | stageShaderId : 0u);
    // Draws often repeat the pair, so the last lookup is remembered. The pointer is kept between
    // draws, so entries of programs must not move in memory.
    if (key != lastProgramKey) {
        lastProgram = &programs[key];
        lastProgramKey = key;
    }
    Program& p = *lastProgram;
    // A failure is remembered in the entry, so a shader that does not build is compiled and
    // reported once and not on each draw.
    if (!p.name && !p.failed) {
        const std::string *fragment = ps ? &ps->info->glsl : stageShaderId ? &stageShaders[stageShaderId - 1] : nullptr;
        u32 shaders[2] = {vs ? CompileShader(GL_VERTEX_SHADER, vs->info->glsl) : 0u,
                          fragment ? CompileShader(GL_FRAGMENT_SHADER, *fragment) : 0u};
        // A half that was not asked for also has the name 0, so failure is judged only for those
        // that were.
        p.failed = (vs && !shaders[0]) || (fragment && !shaders[1]);
        if (!p.failed) {
            p.name = glCreateProgram();
            for (u32 s : shaders)
                if (s) glAttachShader(p.name, s);
            glLinkProgram(p.name);
            GLint ok = 0;
            glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
            if (!ok) {
                char log[1024];
                glGetProgramInfoLog(p.name, sizeof log, nullptr, log);
                fprintf(stderr, "HostGfx: shader programs did not link: %s\n", log);
                glDeleteProgram(p.name);
                p.name = 0;
                p.failed = true;
            } else {
                ArrayUniform(p.name, "c", p.c, p.cRun, p.cSize);
                p.fix = glGetUniformLocation(p.name, "hgFix");
                ArrayUniform(p.name, "pc", p.pc, p.pcRun, p.pcSize);
                p.fogColor = glGetUniformLocation(p.name, "hgFogColor");
                p.fogOn = glGetUniformLocation(p.name, "hgFogOn");
                p.factor = glGetUniformLocation(p.name, "hgFactor");
                for (u32 i = 0; i < 8; i++) {
                    char name[16];
                    snprintf(name, sizeof name, "hgBump%u", i);
                    p.bump[i] = glGetUniformLocation(p.name, name);
                    snprintf(name, sizeof name, "hgBumpL%u", i);
                    p.bumpLuminance[i] = glGetUniformLocation(p.name, name);
                }
                for (u32 i = 0; i < 16; i++) {
                    char name[8];
                    snprintf(name, sizeof name, "s%u", i);
                    p.samplers[i] = glGetUniformLocation(p.name, name);
                }
                // glUniform calls act on the program in use, so it must be current before the
                // samplers can be set.
                glUseProgram(p.name);
                programBound = p.name;
                // Sampler sN reads texture unit N, the unit BindTexture uses for stage N. The
                // program keeps this, so it is set just once after linking.
                for (u32 i = 0; i < 16; i++)
                    if (p.samplers[i] >= 0) glUniform1i(p.samplers[i], (GLint)i);
            }
        }
        // A linked program no longer needs its shader objects. Those still attached are merely
        // flagged and go away with the program.
        for (u32 s : shaders)
            if (s) glDeleteShader(s);
    }
    if (p.failed) return nullptr;
    if (programBound != p.name) {
        glUseProgram(p.name);
        programBound = p.name;
    }
    // The vertex and pixel logs share one stamp counter, but each array remembers its own. A pixel
    // write therefore also makes the vertex array look through its log, where nothing newer turns
    // up and nothing is sent.
    UploadConstants(p.c, p.cRun, p.cSize, vsLog, 256, vsConst, p.cAt, constStamp);
    UploadConstants(p.pc, p.pcRun, p.pcSize, psLog, 32, psConst, p.pcAt, constStamp);
    // The program's own uniforms keep their values: set them when what they come from changed.
    if (p.fix >= 0 && (p.fixSent[0] != viewport.Width || p.fixSent[1] != viewport.Height)) {
        // Half a pixel in clip units. A viewport 640 wide spans 2 units, so a pixel is 2 / 640 and
        // half of it 1 / 640.
        glUniform4f(p.fix, 1.0f / (float)viewport.Width, 1.0f / (float)viewport.Height, 0, 0);
        p.fixSent[0] = viewport.Width;
        p.fixSent[1] = viewport.Height;
    }
    if (p.fogOn >= 0 || p.fogColor >= 0) {
        u32 mode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
        // With a vertex shader the enable state is enough, as the shader supplies the factor
        // itself; the fixed vertex stage also needs a fog mode.
        u32 on = rs[D3DRS_FOGENABLE] && (vs || mode != D3DFOG_NONE) ? 1 : 0;
        // fogKnown covers the first use, when fogSent holds nothing that was really sent.
        if (!p.fogKnown || p.fogSent[0] != on || p.fogSent[1] != rs[D3DRS_FOGCOLOR]) {
            float colour[4];
            Colour4(rs[D3DRS_FOGCOLOR], colour);
            if (p.fogOn >= 0) glUniform1f(p.fogOn, (float)on);
            if (p.fogColor >= 0) glUniform4fv(p.fogColor, 1, colour);
            p.fogSent[0] = on;
            p.fogSent[1] = rs[D3DRS_FOGCOLOR];
            p.fogKnown = true;
        }
    }
    // The bump-environment terms are stage states: sent on every draw of a program that has them.
    for (u32 i = 0; i < 8; i++) {
        if (p.bump[i] >= 0)
            glUniform4f(p.bump[i], F(tss[i][D3DTSS_BUMPENVMAT00]), F(tss[i][D3DTSS_BUMPENVMAT01]),
                        F(tss[i][D3DTSS_BUMPENVMAT10]), F(tss[i][D3DTSS_BUMPENVMAT11]));
        if (p.bumpLuminance[i] >= 0)
            glUniform2f(p.bumpLuminance[i], F(tss[i][D3DTSS_BUMPENVLSCALE]), F(tss[i][D3DTSS_BUMPENVLOFFSET]));
    }
    if (p.factor >= 0 && (!p.factorKnown || p.factorSent != rs[D3DRS_TEXTUREFACTOR])) {
        float factor[4];
        Colour4(rs[D3DRS_TEXTUREFACTOR], factor);
        glUniform4fv(p.factor, 1, factor);
        p.factorSent = rs[D3DRS_TEXTUREFACTOR];
        p.factorKnown = true;
    }
    return &p;
}

// Vertex inputs of a vertex shader: each declared element goes to the input register
// declared with its usage.
void HostGfxDeviceImpl::BindShaderInputs(const std::vector<D3DVERTEXELEMENT9> &elements, u32 base, u32 stride) {
    // Collects the registers set in this call, so that those left over from the previous setup can
    // be switched off at the end.
    u32 enabled = 0;
    for (const D3DVERTEXELEMENT9 &e : elements) {
        // Usage and index packed in the form inputUsage is compared in: texture coordinate 2 is
        // the TEXCOORD usage shifted up by eight bits, plus 2. An element that matches no used
        // input is skipped.
        u32 usage = (u32)e.Usage << 8 | e.UsageIndex;
        for (u32 r = 0; r < 16; r++) {
            if (!vs->info->inputUsed[r] || vs->info->inputUsage[r] != usage) continue;
            enabled |= 1u << r;
            glEnableVertexAttribArray(r);
            const void *at = At(base + e.Offset);
            switch (e.Type) {
            // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA puts the channels in
            // order and normalising maps 255 to 1.
            case D3DDECLTYPE_D3DCOLOR: glVertexAttribPointer(r, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, (GLsizei)stride, at); break;
            // Not normalised, since a shader uses these bytes as whole numbers, such as blend
            // indices: 3 arrives as 3.0.
            case D3DDECLTYPE_UBYTE4: glVertexAttribPointer(r, 4, GL_UNSIGNED_BYTE, GL_FALSE, (GLsizei)stride, at); break;
            case D3DDECLTYPE_UBYTE4N: glVertexAttribPointer(r, 4, GL_UNSIGNED_BYTE, GL_TRUE, (GLsizei)stride, at); break;
            case D3DDECLTYPE_SHORT2: glVertexAttribPointer(r, 2, GL_SHORT, GL_FALSE, (GLsizei)stride, at); break;
            case D3DDECLTYPE_SHORT4: glVertexAttribPointer(r, 4, GL_SHORT, GL_FALSE, (GLsizei)stride, at); break;
            // The float types are numbered in order of size, so FLOAT3 gives FLOAT3 - FLOAT1 + 1 =
            // 3 components.
            default: glVertexAttribPointer(r, (GLint)(e.Type - D3DDECLTYPE_FLOAT1 + 1), GL_FLOAT, GL_FALSE, (GLsizei)stride, at);
            }
        }
    }
    // Registers on before but not set now are disabled, or GL would go on reading through their
    // old pointers. With 0111 on before and 0011 now, register 2 is the one switched off.
    for (u32 r = 0; r < 16; r++)
        if ((attribsEnabled & ~enabled) >> r & 1) glDisableVertexAttribArray(r);
    attribsEnabled = enabled;
}

void HostGfxDeviceImpl::BindTexture(u32 stage, IDirect3DBaseTexture9 *t) {
    glActiveTexture(GL_TEXTURE0 + stage);
    // Both targets go off first, because the fixed function lets an enabled cube map win over a 2D
    // texture on the same unit.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    if (!t) {
        // A stage without a texture samples opaque white, so modulating with it leaves the other
        // argument unchanged. The single texel is made on first need and shared by all stages.
        if (!whiteTexture) {
            u32 white = 0xFFFFFFFF;
            glGenTextures(1, &whiteTexture);
            glBindTexture(GL_TEXTURE_2D, whiteTexture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glBindTexture(GL_TEXTURE_2D, whiteTexture);
        glEnable(GL_TEXTURE_2D);
        return;
    }
    if (TextureStale(t)) Upload(t);
    GLenum glTarget = t->faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glBindTexture(glTarget, t->glName);
    glEnable(glTarget);
    // Sampling parameters belong to the GL texture: set only those that differ from what it has.
    const u32 *s = samp[stage];
    bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR, linearMag = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
    // Mipmap filters are chosen only when there is more than one level. Filters from LINEAR
    // upwards, which includes anisotropic, are treated as linear.
    if (t->levels > 1 && s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (t->levels > 1 && s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
        min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    // The positions in this array are fixed: 0 to 5 match names below, and 3, 6 and 7 have their
    // own calls in the loop. Position 6 is the most detailed level allowed: with lod 1, a maximum
    // of 9 and four levels it is max(1, min(9, 3)) = 3.
    const u32 want[8] = {Address(s[D3DSAMP_ADDRESSU]),
                         Address(s[D3DSAMP_ADDRESSV]),
                         Address(s[D3DSAMP_ADDRESSW]),
                         s[D3DSAMP_BORDERCOLOR],
                         min,
                         linearMag ? GLenum(GL_LINEAR) : GLenum(GL_NEAREST),
                         std::max(t->lod, std::min(s[D3DSAMP_MAXMIPLEVEL], t->levels - 1)),
                         s[D3DSAMP_MIPMAPLODBIAS]};
    static const GLenum names[6] = {GL_TEXTURE_WRAP_S,     GL_TEXTURE_WRAP_T,     GL_TEXTURE_WRAP_R,
                                    GL_TEXTURE_BORDER_COLOR, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER};
    for (u32 i = 0; i < 8; i++) {
        // Values are compared as raw bits, the float bias included, which is enough to see a
        // change.
        if (t->glParamsSet && t->glParams[i] == want[i]) continue;
        if (i == 3) {
            float border[4];
            Colour4(want[i], border);
            glTexParameterfv(glTarget, GL_TEXTURE_BORDER_COLOR, border);
        } else if (i == 6) {
            glTexParameteri(glTarget, GL_TEXTURE_BASE_LEVEL, (GLint)want[i]);
        } else if (i == 7) {
            glTexParameterf(glTarget, GL_TEXTURE_LOD_BIAS, F(want[i]));
        } else {
            glTexParameteri(glTarget, names[i], (GLint)want[i]);
        }
    }
    // Device and stage are noted with the values, so ApplyStages can tell when another stage or
    // device has set its own parameters on this texture.
    memcpy(t->glParams, want, sizeof want);
    t->glParamsSet = true;
    t->glParamsBy = this;
    t->glParamsStage = stage;
}

bool HostGfxDeviceImpl::TextureStale(const IDirect3DBaseTexture9 *t) const {
    // Stale means never uploaded, or some part marked as written. The search looks for the byte
    // value 1, so code that marks a part must store exactly that.
    return !t->glName || (!t->dirty.empty() && memchr(t->dirty.data(), 1, t->dirty.size()));
}

// State is set in groups, each only when its inputs differ from those it was last set from.
// A group's inputs are looked at only when the device's calls have set some of them since.
void HostGfxDeviceImpl::ApplyFixedStates(bool pretransformed) {
    // Screen positions change the matrices, lights, fog and texture transforms together, so a
    // switch either way has all groups looked at again.
    if (pretransformed != lastPretransformed) {
        dirty = kAllGroups;
        lastPretransformed = pretransformed;
    }
    const D3DVIEWPORT9 &v = viewport;
    HostGfxStateKey k;
    // One key object serves the groups in turn, and each later group starts it over with k.n = 0.
    // Forgetting that would add one group's bytes to the next one's key.
    if (dirty & Group(kGroupView)) {
        k.Add(v);
        k.Add(pretransformed);
        k.Add(proj);
    }
    if ((dirty & Group(kGroupView)) && StateChanged(kGroupView, k)) {
        glViewport((GLint)v.X, (GLint)v.Y, (GLsizei)v.Width, (GLsizei)v.Height);
        glDepthRange(v.MinZ, v.MaxZ);
        // Transforms: projection with the flip, z from [0, 1] to [-1, 1] and the half-pixel move.
        glMatrixMode(GL_PROJECTION);
        if (pretransformed) {
            glLoadIdentity();
        } else {
            // Column-major and applied after the projection: x gains w / Width, y becomes -y + w /
            // Height and z becomes 2z - w. Direct3D's row-vector matrices have the same memory
            // layout as GL's column-vector ones, so they load without being transposed.
            const float fix[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, 0, 1.0f / (float)v.Width, 1.0f / (float)v.Height, -1, 1};
            glLoadMatrixf(fix);
            glMultMatrixf(&proj.m[0][0]);
        }
        glMatrixMode(GL_MODELVIEW);
    }

    if (dirty & Group(kGroupMerge)) {
        k.n = 0;
        k.AddRs(rs, kMergeStates);
        // Depth and stencil tests depend on the surface bound and on its format, so both are in
        // the key beside the render states.
        k.Add(depth != nullptr);
        k.Add(depth ? depth->desc.Format : D3DFMT_UNKNOWN);
        if (StateChanged(kGroupMerge, k)) ApplyMergeStates();
    }

    bool lightsSet = false;
    if (dirty & Group(kGroupLights)) {
        k.n = 0;
        k.Add(pretransformed);
        k.Add(vs != nullptr);
        k.Add(view);
        k.AddRs(rs, kLightStates);
        // Material and lights enter the key only while lighting is on, and a disabled slot adds
        // just its flag, so changes to unused lights cause no GL calls.
        if (rs[D3DRS_LIGHTING]) {
            k.Add(material);
            for (const HostGfxLightSlot& slot : lights) {
                k.Add(slot.enabled);
                if (slot.enabled) k.Add(slot.light);
            }
        }
        if (rs[D3DRS_CLIPPLANEENABLE]) k.Add(clipPlanes);
        lightsSet = StateChanged(kGroupLights, k);
        if (lightsSet) ApplyLights(pretransformed);
    }

    bool modelView = false;
    if (dirty & Group(kGroupModelView)) {
        k.n = 0;
        k.Add(pretransformed);
        k.Add(world);
        k.Add(view);
        modelView = StateChanged(kGroupModelView, k);
    }
    // ApplyLights leaves the view or identity matrix loaded, so the modelview matrix has to be
    // loaded again even when its own key did not change.
    if (modelView || lightsSet) {
        if (pretransformed) {
            glLoadIdentity();
        } else {
            D3DMATRIX worldView;
            // World first, then view, multiplied here because GL keeps a single modelview matrix.
            Mul(world, view, worldView);
            glLoadMatrixf(&worldView.m[0][0]);
        }
    }

    if (dirty & Group(kGroupFog)) {
        k.n = 0;
        k.Add(pretransformed);
        k.Add(vs != nullptr);
        k.AddRs(rs, kFogStates);
        if (StateChanged(kGroupFog, k)) ApplyFog(pretransformed);
    }
    // Stage bits are cleared one by one in ApplyStages and the input bit in Draw, so both are left
    // standing here.
    dirty &=
        ~(Group(kGroupView) | Group(kGroupMerge) | Group(kGroupLights) | Group(kGroupModelView) | Group(kGroupFog));

    ApplyStages(pretransformed);
}

void HostGfxDeviceImpl::ApplyMergeStates() {
    // Output merger.
    u32 cw = rs[D3DRS_COLORWRITEENABLE];
    // Bits 0 to 3 allow red, green, blue and alpha: a value of 7 writes the colour and keeps the
    // alpha already in the target.
    glColorMask(cw & 1, cw >> 1 & 1, cw >> 2 & 1, cw >> 3 & 1);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        glBlendFunc(Blend(rs[D3DRS_SRCBLEND]), Blend(rs[D3DRS_DESTBLEND]));
        u32 op = rs[D3DRS_BLENDOP];
        glBlendEquation(op == D3DBLENDOP_SUBTRACT      ? GL_FUNC_SUBTRACT
                        : op == D3DBLENDOP_REVSUBTRACT ? GL_FUNC_REVERSE_SUBTRACT
                        : op == D3DBLENDOP_MIN         ? GL_MIN
                        : op == D3DBLENDOP_MAX         ? GL_MAX
                                                       : GL_FUNC_ADD);
    } else {
        glDisable(GL_BLEND);
    }
    if (rs[D3DRS_ALPHATESTENABLE]) {
        glEnable(GL_ALPHA_TEST);
        // Just the low byte of the reference counts, scaled to GL's 0 to 1: 128 becomes about
        // 0.502.
        glAlphaFunc(Compare(rs[D3DRS_ALPHAFUNC]), (rs[D3DRS_ALPHAREF] & 255) / 255.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (rs[D3DRS_ZENABLE] && depth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(Compare(rs[D3DRS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // Writes are masked off without a depth surface, even when the state asks for them.
    glDepthMask(rs[D3DRS_ZWRITEENABLE] && depth ? 1 : 0);
    // Of the depth formats, D24S8 is the one treated as having stencil bits; with another the test
    // stays off.
    if (rs[D3DRS_STENCILENABLE] && depth && depth->desc.Format == D3DFMT_D24S8) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(Compare(rs[D3DRS_STENCILFUNC]), (GLint)rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK]);
        glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                    StencilOp(rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    float bias = F(rs[D3DRS_DEPTHBIAS]), slope = F(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0 || slope != 0) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Direct3D gives the bias as a fraction of the depth range, GL in smallest depth steps.
        // Scaling by 2^24 - 1 converts for 24 bits: 0.0001 becomes about 1678 steps.
        glPolygonOffset(slope, bias * 16777215.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    // Rasteriser. With y flipped, triangles counter-clockwise on screen are clockwise here.
    u32 cull = rs[D3DRS_CULLMODE];
    if (cull == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        // The two flips cancel out in the names: culling counter-clockwise triangles drops GL's
        // back faces, and culling clockwise ones drops its front faces.
        glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    u32 fill = rs[D3DRS_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    glPointSize(std::max(F(rs[D3DRS_POINTSIZE]), 1.0f));
}

// Lights and clip planes are given in world space: they are set under the view matrix (the
// caller loads the modelview matrix after).
void HostGfxDeviceImpl::ApplyLights(bool pretransformed) {
    // GL transforms light positions, spot directions and clip planes by the modelview matrix of
    // the moment they are given, so this load has to come before them.
    if (pretransformed) glLoadIdentity();
    else glLoadMatrixf(&view.m[0][0]);
    // A vertex shader makes its own colours: the lighting state does not apply (nor does it
    // add the secondary colour; the shine state alone does).
    bool lit = rs[D3DRS_LIGHTING] && !pretransformed && !vs;
    if (lit) {
        glEnable(GL_LIGHTING);
        float ambient[4];
        Colour4(rs[D3DRS_AMBIENT], ambient);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, rs[D3DRS_LOCALVIEWER] ? 1 : 0);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        u32 used = 0;
        // Enabled slots are packed into GL's eight lights in slot order, so a light's GL number
        // need not be its slot number. Enabled lights beyond the eighth are left out.
        for (const HostGfxLightSlot &slot : lights) {
            if (!slot.enabled || used == 8) continue;
            GLenum n = GL_LIGHT0 + used++;
            const D3DLIGHT9 &l = slot.light;
            glEnable(n);
            glLightfv(n, GL_DIFFUSE, &l.Diffuse.r);
            glLightfv(n, GL_AMBIENT, &l.Ambient.r);
            float shine[4] = {0, 0, 0, 0};
            if (rs[D3DRS_SPECULARENABLE]) memcpy(shine, &l.Shine.r, sizeof shine);
            glLightfv(n, GL_SPECULAR, shine);
            if (l.Type == D3DLIGHT_DIRECTIONAL) {
                // Direct3D stores the direction the light travels in, GL wants the direction
                // towards the light, hence the signs. The fourth value 0 marks it as directional.
                float dir[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0};
                glLightfv(n, GL_POSITION, dir);
                // A GL light keeps its parameters, so attenuation and cutoff from a point or spot
                // light that used this number before are reset.
                glLightf(n, GL_CONSTANT_ATTENUATION, 1);
                glLightf(n, GL_LINEAR_ATTENUATION, 0);
                glLightf(n, GL_QUADRATIC_ATTENUATION, 0);
                glLightf(n, GL_SPOT_CUTOFF, 180);
            } else {
                float pos[4] = {l.Position.x, l.Position.y, l.Position.z, 1};
                glLightfv(n, GL_POSITION, pos);
                glLightf(n, GL_CONSTANT_ATTENUATION, l.Attenuation0);
                glLightf(n, GL_LINEAR_ATTENUATION, l.Attenuation1);
                glLightf(n, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
                if (l.Type == D3DLIGHT_SPOT) {
                    glLightfv(n, GL_SPOT_DIRECTION, &l.Direction.x);
                    // Phi is the full cone in radians and GL takes half of it in degrees: 1.0472
                    // gives 30. The cap is needed because GL accepts 0 to 90, or 180 for no cone.
                    glLightf(n, GL_SPOT_CUTOFF, std::min(l.Phi * 0.5f * 57.29578f, 90.0f));
                    glLightf(n, GL_SPOT_EXPONENT, std::min(l.Falloff, 128.0f));
                } else {
                    glLightf(n, GL_SPOT_CUTOFF, 180);
                }
            }
        }
        // Numbers not used this time may still be on from a setup with more lights.
        for (u32 i = used; i < 8; i++) glDisable(GL_LIGHT0 + i);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &material.Diffuse.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &material.Ambient.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &material.Emissive.r);
        float shine[4] = {0, 0, 0, 0};
        if (rs[D3DRS_SPECULARENABLE]) memcpy(shine, &material.Shine.r, sizeof shine);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, shine);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(material.Power, 128.0f));
    } else {
        glDisable(GL_LIGHTING);
    }
    // Screen positions have no world space to clip in, so the planes are all off for them.
    u32 planes = pretransformed ? 0 : rs[D3DRS_CLIPPLANEENABLE];
    for (u32 i = 0; i < 6; i++) {
        if (planes >> i & 1) {
            double eq[4] = {clipPlanes[i][0], clipPlanes[i][1], clipPlanes[i][2], clipPlanes[i][3]};
            glClipPlane(GL_CLIP_PLANE0 + i, eq);
            glEnable(GL_CLIP_PLANE0 + i);
        } else {
            glDisable(GL_CLIP_PLANE0 + i);
        }
    }
}

void HostGfxDeviceImpl::ApplyFog(bool pretransformed) {
    if (rs[D3DRS_NORMALIZENORMALS]) glEnable(GL_NORMALIZE);
    else glDisable(GL_NORMALIZE);

    // Fog on eye depth.
    u32 fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
    // Fixed-function fog, measured from the fragment's depth. A pretransformed vertex has no eye
    // depth, so it gets none here.
    if (rs[D3DRS_FOGENABLE] && fogMode != D3DFOG_NONE && !pretransformed) {
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, fogMode == D3DFOG_EXP ? GL_EXP : fogMode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
        glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
        glFogf(GL_FOG_START, F(rs[D3DRS_FOGSTART]));
        glFogf(GL_FOG_END, F(rs[D3DRS_FOGEND]));
        glFogf(GL_FOG_DENSITY, F(rs[D3DRS_FOGDENSITY]));
        float colour[4];
        Colour4(rs[D3DRS_FOGCOLOR], colour);
        glFogfv(GL_FOG_COLOR, colour);
        glHint(GL_FOG_HINT, GL_NICEST);
    } else {
        glDisable(GL_FOG);
    }
    if (rs[D3DRS_SPECULARENABLE]) glEnable(GL_COLOR_SUM);
    else glDisable(GL_COLOR_SUM);
    // Comes after the fixed-function fog on purpose, as it overrides the mode and the source
    // chosen there.
    if (vs && rs[D3DRS_FOGENABLE]) {
        // The shader's fog factor arrives as the fog coordinate 1 - factor.
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
        // Linear fog from 0 to 1 computes 1 - coordinate, which restores the factor: 0.25 arrives
        // as 0.75 and comes out as 0.25.
        glFogf(GL_FOG_START, 0);
        glFogf(GL_FOG_END, 1);
        float colour[4];
        Colour4(rs[D3DRS_FOGCOLOR], colour);
        glFogfv(GL_FOG_COLOR, colour);
    }
}

void HostGfxDeviceImpl::ApplyStages(bool pretransformed) {
    bool on = true, set = false;
    HostGfxStateKey k;
    // A pixel shader samples the texture of every stage, whatever the stages' operations say:
    // the cascade ends at a disabled stage only for the fixed function.
    bool shaded = ps != nullptr;
    // Setting or removing a pixel shader changes which stages count as on, even when no stage
    // state has changed.
    if (shaded != stagesShaded) {
        dirty |= kStageGroups;
        stagesShaded = shaded;
    }
    for (u32 s = 0; s < 8; s++) {
        const u32 *t = tss[s];
        // Once off, the later stages stay off too, as the cascade ends at the first disabled
        // stage.
        if (on && !shaded && t[D3DTSS_COLOROP] == D3DTOP_DISABLE) on = false;
        if (!on && !(dirty & kStageGroups)) break;  // the stages after the cascade's end are as they were
        IDirect3DBaseTexture9 *bound = on ? textures[s] : nullptr;
        // A texture on two stages takes the sampling parameters of the stage set last: set this
        // stage again when another stage has set them since (or its bytes or level of detail
        // changed).
        bool retake = bound && (TextureStale(bound) || !bound->glParamsSet || bound->glParamsBy != this ||
                                bound->glParamsStage != s);
        // A clean stage may still need work, as another stage or device can have changed the
        // parameters of the texture it shares.
        if (!(dirty & Group(kGroupStage0 + s)) && !retake) continue;
        dirty &= ~Group(kGroupStage0 + s);
        k.n = 0;
        // A stage past the end has just these two values in its key, so changes to its unused
        // states do not set it again.
        k.Add(on);
        k.Add(pretransformed);
        if (on) {
            k.Add(tss[s]);
            k.Add(samp[s]);
            k.Add(tex[s]);
            k.Add(rs[D3DRS_TEXTUREFACTOR]);
            k.Add(bound);
            k.Add(bound ? bound->lod : 0u);
        }
        if (!StateChanged(kGroupStage0 + s, k) && !retake) continue;
        // Remembers that the matrix mode was moved to the texture matrix, so it can be put back at
        // the end.
        set = true;
        glActiveTexture(GL_TEXTURE0 + s);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        if (!on) {
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_CUBE_MAP);
            continue;
        }
        BindTexture(s, textures[s]);
        float factor[4];
        Colour4(rs[D3DRS_TEXTUREFACTOR], factor);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
        Combine(s, false, t[D3DTSS_COLOROP], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2], t[D3DTSS_COLORARG0]);
        u32 alphaOp = t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTOP_SELECTARG1 : t[D3DTSS_ALPHAOP];
        u32 alphaArg = t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTA_CURRENT : t[D3DTSS_ALPHAARG1];
        Combine(s, true, alphaOp, alphaArg, t[D3DTSS_ALPHAARG2], t[D3DTSS_ALPHAARG0]);
        u32 flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
        if ((flags & 0xFF) != D3DTTFF_DISABLE && !pretransformed) {
            // Two coordinates enter the runtime's matrix as (u, v, 1, 0), here as (u, v, 0, 1):
            // swap the matrix's last two rows.
            D3DMATRIX m = tex[s];
            // Applies to coordinates read from the vertex, not to generated ones. A scroll of 0.5
            // kept in m[2][0] moves to m[3][0], where GL's fourth coordinate of 1 adds it to u.
            if ((flags & 0xFF) == D3DTTFF_COUNT2 && (t[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000) == 0)
                for (int j = 0; j < 4; j++) std::swap(m.m[2][j], m.m[3][j]);
            glLoadMatrixf(&m.m[0][0]);
        }
        u32 gen = t[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000;
        if (gen && !pretransformed) {
            GLint mode = gen == D3DTSS_TCI_CAMERASPACENORMAL     ? GL_NORMAL_MAP
                         : gen == D3DTSS_TCI_CAMERASPACEPOSITION ? GL_EYE_LINEAR
                                                                 : GL_REFLECTION_MAP;
            if (mode == GL_EYE_LINEAR) {
                // Eye planes are fixed at the identity modelview so that coordinates are eye x, y, z.
                glMatrixMode(GL_MODELVIEW);
                // The push and pop keep the modelview matrix that ApplyFixedStates loaded just
                // before. The matrix mode left behind does no harm, since a later stage selects
                // the texture matrix again.
                glPushMatrix();
                glLoadIdentity();
                const float px[4] = {1, 0, 0, 0}, py[4] = {0, 1, 0, 0}, pz[4] = {0, 0, 1, 0};
                glTexGenfv(GL_S, GL_EYE_PLANE, px);
                glTexGenfv(GL_T, GL_EYE_PLANE, py);
                glTexGenfv(GL_R, GL_EYE_PLANE, pz);
                glPopMatrix();
            }
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
            glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
            glEnable(GL_TEXTURE_GEN_R);
        }
    }
    // The rest of the code loads the modelview matrix without selecting it first, so the mode must
    // be back there on return.
    if (set) glMatrixMode(GL_MODELVIEW);
}

namespace {

// Vertex inputs of fixed-function drawing: the FVF parts as client arrays of the buffer.
void BindFixedInputs(const u32 (&rs)[D3DRS_COUNT], const u32 (&tss)[8][D3DTSS_COUNT], const FvfLayout &l, u32 base,
                     u32 stride) {
    // Sets the legacy client arrays for one FVF layout. The vertex buffer must be bound already,
    // as the pointers are offsets into it. Draw calls this without a vertex shader, when the
    // inputs' key has changed.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(l.rhw ? 4 : 3, GL_FLOAT, (GLsizei)stride, At(base + l.position));
    if (l.normal >= 0) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, (GLsizei)stride, At(base + (u32)l.normal));
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        // With its array off, GL takes the current value, so a fixed one is set for each missing
        // part: a zero normal here, white for the colour and black for the secondary colour.
        glNormal3f(0, 0, 0);
    }
    bool lit = rs[D3DRS_LIGHTING] && !l.rhw;
    if (l.diffuse >= 0) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)stride, At(base + (u32)l.diffuse));
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(1, 1, 1, 1);
    }
    if (lit && rs[D3DRS_COLORVERTEX] && l.diffuse >= 0 && rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1) {
        // The choice of what to track comes before the enable, because enabling copies the current
        // colour into the tracked material at once.
        glColorMaterial(GL_FRONT_AND_BACK,
                        rs[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1 ? GL_AMBIENT_AND_DIFFUSE : GL_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glDisable(GL_COLOR_MATERIAL);
    }
    if (l.shine >= 0) {
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)stride, At(base + (u32)l.shine));
    } else {
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        glSecondaryColor3f(0, 0, 0);
    }
    for (u32 s = 0; s < 8; s++) {
        glClientActiveTexture(GL_TEXTURE0 + s);
        // The low bits pick the coordinate set, so several stages can read the same one. The high
        // bits select generated coordinates, which ApplyStages handles.
        u32 set = tss[s][D3DTSS_TEXCOORDINDEX] & 7;
        if (l.tex[set] >= 0) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer((GLint)l.texSize[set], GL_FLOAT, (GLsizei)stride, At(base + (u32)l.tex[set]));
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    glClientActiveTexture(GL_TEXTURE0);
}

}  // namespace

// Common path of both draw calls. idx is null for a plain draw, a pointer into the index buffer's
// own bytes, or other client memory. firstVertex and vertexCount state the range of vertices read,
// already including baseVertex; for an indexed draw they serve the checks and the copy of screen
// positions, not the GL call.
HRESULT HostGfxDeviceImpl::Draw(D3DPRIMITIVETYPE type, u32 firstVertex, u32 vertexCount, const void *idx,
                                u32 indexSize, u32 indexCount, i32 baseVertex) {
    if (!inScene || !stream) return D3DERR_INVALIDCALL;
    static const std::vector<D3DVERTEXELEMENT9> none;
    const std::vector<D3DVERTEXELEMENT9>* declared = &none;
    if (decl) {
        if (!vs) return D3DERR_INVALIDCALL;  // declarations beyond FVF codes need a vertex shader
        declared = &decl->elements;
    } else if (fvf) {
        if (vs) {
            // The declaration is rebuilt only when the FVF code differs from the one it was last
            // made for.
            if (fvfElementsOf != fvf) {
                fvfElements = FvfElements(fvf);
                fvfElementsOf = fvf;
            }
            declared = &fvfElements;
        }
    } else {
        return D3DERR_INVALIDCALL;
    }
    const std::vector<D3DVERTEXELEMENT9>& elements = *declared;
    // A declaration has no FVF layout, so code 0 gives an empty one: no parts, stride 0 and rhw
    // false.
    const FvfLayout &l = LayoutOf(decl ? 0 : fvf);
    u32 need = l.stride;
    if (vs) {
        // For a shader the vertex must reach the furthest byte its stream 0 elements read: a
        // FLOAT3 at 0 and a D3DCOLOR at 12 need 16 bytes.
        need = 0;
        for (const D3DVERTEXELEMENT9 &e : elements)
            if (e.Stream == 0) need = std::max(need, (u32)e.Offset + ElementBytes(e.Type));
    }
    // A stream stride of 0 is taken as tightly packed vertices.
    u32 stride = streamStride ? streamStride : need;
    if (stride < need) return D3DERR_INVALIDCALL;
    // Every vertex read must lie inside the buffer.
    u64 end = (u64)streamOffset + ((u64)firstVertex + vertexCount) * stride;
    // The sums are 64-bit, so large arguments cannot wrap round and pass. Vertices 2 to 4 at a
    // stride of 20 end at byte 100, which a buffer of 100 bytes just holds.
    if (vertexCount == 0 || end > stream->bytes.size() || (u64)streamOffset + (u64)firstVertex * stride + need > end)
        return D3DERR_INVALIDCALL;
    // The arguments were good, so a lost device or targets that cannot be bound drop the draw and
    // still report success.
    if (lost || !BindTargets()) return D3D_OK;
    bool rhw = l.rhw && !vs;
    // The stage shader follows the stage states, their textures and the shine state.
    if (dirty & (kStageGroups | Group(kGroupFog))) stageShaderKnown = false;
    // 0 for a vertex shader, 1 for the fixed transform, 2 for screen positions. The generated
    // shader's fog depends on it, so a change has the shader picked again.
    u32 vertexStage = vs ? 0u : rhw ? 2u : 1u;
    if (vertexStage != stageShaderFor) stageShaderKnown = false;
    if (!ps && !stageShaderKnown) {
        stageShaderFor = vertexStage;
        PickStageShader();
    }
    // Clears the dirty bits of the stage and fog groups, so the test that drops the known stage
    // shader has to come before it.
    ApplyFixedStates(rhw);
    // The fixed function has no bump-environment stage: such stages draw with the stage
    // shader over the fixed vertex stage.
    Program *bumped = !vs && !ps && stageShaderBumps && stageShader ? UseProgram(stageShader) : nullptr;
    if (vs || ps) {
        // Where the stage shader does not build, the stages draw on the fixed function.
        Program *p = vs && !ps && stageShader ? UseProgram(stageShader) : nullptr;
        // With a vertex shader alone, a failed stage shader leads to a second try in which the
        // fixed function does the stages. With a pixel shader set this is the first and only try.
        if (!p && !UseProgram(0)) return D3D_OK;  // the translation did not compile: nothing drawn
    } else if (!bumped && programBound != 0) {
        // Fixed-function drawing needs no program in use. ~0u also counts as different here, so
        // this happens after a loss as well.
        glUseProgram(0);
        programBound = 0;
    }

    u32 base = streamOffset;
    if (rhw) {
        // Screen positions become clip coordinates (perspective kept through w = 1 / rhw).
        std::vector<u8> copy(stream->bytes.begin() + streamOffset + (size_t)firstVertex * stride,
                             stream->bytes.begin() + (size_t)end);
        const D3DVIEWPORT9 &v = viewport;
        for (u32 i = 0; i < vertexCount; i++) {
            // The buffer keeps its screen positions and the changes go into a copy, because the
            // result depends on the viewport of this draw.
            float p[4];
            memcpy(p, &copy[(size_t)i * stride], 16);
            // An rhw of 0 would divide by zero, so it is read as w = 1.
            float w = p[3] != 0 ? 1.0f / p[3] : 1.0f;
            // Maps the viewport to -1 to 1: at X 0 and Width 640, 319.5 gives (319.5 + 0.5) * 2 /
            // 640 - 1 = 0. Multiplying by w undoes the division GL makes later. The y below needs
            // no flip, as screen y already runs with the rows.
            float x = ((p[0] + 0.5f - (float)v.X) * 2.0f / (float)v.Width - 1.0f) * w;
            float y = ((p[1] + 0.5f - (float)v.Y) * 2.0f / (float)v.Height - 1.0f) * w;
            float z = (p[2] * 2.0f - 1.0f) * w;
            float q[4] = {x, y, z, w};
            memcpy(&copy[(size_t)i * stride], q, 16);
        }
        if (!streamVbo) glGenBuffers(1, &streamVbo);
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
        arrayBound = streamVbo;
        // The whole store is given anew, so the driver need not wait for earlier draws that still
        // read the old contents.
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)copy.size(), copy.data(), GL_STREAM_DRAW);
        base = 0;
        // The copy starts at firstVertex, so indices must reach correspondingly lower. With
        // baseVertex 100 and firstVertex 110, index 10 reads vertex 10 + 100 - 110 = 0 of the
        // copy.
        baseVertex -= (i32)firstVertex;
        if (!idx) firstVertex = 0;
    } else {
        SyncBuffer(GL_ARRAY_BUFFER, stream);
    }
    // Vertex inputs: the arrays point into the buffer bound, at the stream's offset.
    bool inputsSet = false;
    // A new buffer name counts as a change even when no setter ran, for the pointers refer to the
    // buffer bound when they were set.
    if ((dirty & Group(kGroupInputs)) || arrayBound != inputsArray) {
        HostGfxStateKey k;
        k.Add(arrayBound);
        k.Add(base);
        k.Add(stride);
        k.Add(vs ? vs->serial : 0u);
        if (vs) {
            for (const D3DVERTEXELEMENT9& e : elements) k.Add(e);
        } else {
            k.Add(fvf);
            k.AddRs(rs, kInputStates);
            // Only the coordinate set matters to the arrays, so the generation bits are left out
            // of the key.
            for (u32 s = 0; s < 8; s++) k.Add(tss[s][D3DTSS_TEXCOORDINDEX] & 7);
        }
        inputsSet = StateChanged(kGroupInputs, k);
        dirty &= ~Group(kGroupInputs);
        inputsArray = arrayBound;
    }
    if (inputsSet && vs) {
        // The two kinds of input are switched off in turn: the client arrays before a shader's
        // inputs are set, the generic arrays before the fixed ones. Arrays left on would still be
        // read through old pointers.
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        for (u32 s = 0; s < 8; s++) {
            glClientActiveTexture(GL_TEXTURE0 + s);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glClientActiveTexture(GL_TEXTURE0);
        BindShaderInputs(elements, base, stride);
    } else if (inputsSet) {
        for (u32 r = 0; r < 16; r++)
            if (attribsEnabled >> r & 1) glDisableVertexAttribArray(r);
        attribsEnabled = 0;
        BindFixedInputs(rs, tss, l, base, stride);
    }

    static const GLenum modes[] = {0, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
    // Types count from 1, so entry 0 is a filler. The callers refuse types VertexCountOf does not
    // know, which keeps this index within the table.
    GLenum mode = modes[type];
    if (idx) {
        // Indices from the index buffer are drawn from its GL copy.
        const u8 *at = (const u8 *)idx;
        // A pointer inside the index buffer's bytes becomes an offset into the GL copy, brought up
        // to date first. For other memory the element buffer must be unbound, or GL would take the
        // pointer for an offset.
        if (indices && !indices->bytes.empty() && at >= indices->bytes.data() &&
            at < indices->bytes.data() + indices->bytes.size()) {
            SyncBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            idx = At((u32)(at - indices->bytes.data()));
        } else if (elementBound != 0) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            elementBound = 0;
        }
        glDrawElementsBaseVertex(mode, (GLsizei)indexCount, indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, idx,
                                 baseVertex);
    } else {
        glDrawArrays(mode, (GLint)firstVertex, (GLsizei)vertexCount);
    }
    MarkTargetDrawn();
    NoteStateCurrent();
    return D3D_OK;
}

// Keeps a buffer's GL copy current: whole when its size changed, else the bytes written.
void HostGfxDeviceImpl::SyncBuffer(u32 glTarget, HostGfxBuffer *b) {
    if (!b->glName) glGenBuffers(1, &b->glName);
    // A reference into the device's own record of bindings, so the update below keeps it true for
    // later draws.
    u32 &bound = glTarget == GL_ARRAY_BUFFER ? arrayBound : elementBound;
    if (bound != b->glName) {
        glBindBuffer(glTarget, b->glName);
        bound = b->glName;
    }
    // A new size needs new storage, which also uploads everything, so the dirty range matters only
    // when the size is unchanged. That range is half open: dirtyFrom 16 and dirtyTo 48 send 32
    // bytes.
    if (b->glBytes != b->bytes.size()) {
        glBufferData(glTarget, (GLsizeiptr)b->bytes.size(), b->bytes.data(), GL_DYNAMIC_DRAW);
        b->glBytes = (u32)b->bytes.size();
    } else if (b->dirty && b->dirtyFrom < b->dirtyTo) {
        glBufferSubData(glTarget, (GLintptr)b->dirtyFrom, (GLsizeiptr)(b->dirtyTo - b->dirtyFrom),
                        b->bytes.data() + b->dirtyFrom);
    }
    b->dirty = false;
}

namespace {

// Vertices, or indices, that a number of primitives takes: 10 triangles need 30 as a list and 12
// as a strip or fan. An unknown type gives 0, which the callers refuse.
u32 VertexCountOf(D3DPRIMITIVETYPE type, u32 primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

}  // namespace

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, u32 start, u32 count) {
    HostGfxLogf("DrawPrimitive(%u, %u, %u)", type, start, count);
    if (HRESULT hr = HostGfxInjected("DrawPrimitive")) return hr;
    u32 n = VertexCountOf(type, count);
    // The cap on count also covers the multiplication in VertexCountOf: up to 0xFFFFF primitives
    // times 3 fits in 32 bits, and a larger count is refused even if n wrapped.
    if (n == 0 || count > 0xFFFFF) return D3DERR_INVALIDCALL;
    return impl->Draw(type, start, n, nullptr, 0, 0, 0);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, i32 baseVertex, u32 minIndex, u32 vertices,
                                               u32 startIndex, u32 count) {
    HostGfxLogf("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", type, baseVertex, minIndex, vertices, startIndex, count);
    if (HRESULT hr = HostGfxInjected("DrawIndexedPrimitive")) return hr;
    u32 n = VertexCountOf(type, count);
    if (n == 0 || count > 0xFFFFF || !impl->indices || vertices == 0) return D3DERR_INVALIDCALL;
    IDirect3DIndexBuffer9 *ib = impl->indices;
    u32 size = ib->format == D3DFMT_INDEX16 ? 2 : 4;
    // Checked in 64 bits before any index is read, since the loop below goes through the raw
    // bytes.
    if (((u64)startIndex + n) * size > ib->bytes.size()) return D3DERR_INVALIDCALL;
    // Every index must name a vertex inside the declared range (a range already read from
    // the same bytes is known to).
    const u8 *p = ib->bytes.data() + (size_t)startIndex * size;
    // Sixteen remembered ranges, picked by a small hash. Start 0, 6 indices, minimum 0 and 4
    // vertices give 42 ^ 116 = 94, and so slot 14. Two ranges in the same slot only replace one
    // another, because the full values are compared.
    IDirect3DIndexBuffer9::CheckedRange& known = ib->checked[(startIndex ^ n * 7 ^ minIndex * 13 ^ vertices * 29) & 15];
    // A remembered result holds for one version of the bytes, so whatever writes to the index
    // buffer has to change version.
    if (known.version != ib->version || known.start != startIndex || known.count != n || known.minIndex != minIndex ||
        known.vertices != vertices) {
        for (u32 i = 0; i < n; i++) {
            u32 v = size == 2
                        ? (u32)p[2 * i] | (u32)p[2 * i + 1] << 8
                        : (u32)p[4 * i] | (u32)p[4 * i + 1] << 8 | (u32)p[4 * i + 2] << 16 | (u32)p[4 * i + 3] << 24;
            // Draw checks just the declared vertex range against the vertex buffer. An index
            // outside it would get past that check and read beyond the buffer.
            if (v < minIndex || v >= minIndex + vertices) return D3DERR_INVALIDCALL;
        }
        // Stored after the whole range has passed, so a refused range is examined again next time.
        known = {startIndex, n, minIndex, vertices, ib->version};
    }
    // baseVertex may be negative, and the sum becomes unsigned below, where a negative one would
    // turn into a huge vertex number.
    if ((i64)minIndex + baseVertex < 0) return D3DERR_INVALIDCALL;
    return impl->Draw(type, (u32)((i64)minIndex + baseVertex), vertices, p, size, n, baseVertex);
}
