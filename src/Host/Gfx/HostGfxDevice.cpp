// The device: swap chain, targets, states, scenes, clears, presents, read-back and loss.
#include "Host/Gfx/HostGfxInt.h"
#include "Host/Gfx/HostGfxShader.h"

// Has to come before the OpenGL headers, which declare the framebuffer and buffer functions used
// below only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <math.h>
#include <string.h>

#include <algorithm>

IDirect3DSurface9 *HostGfxNewSurface(HostGfxDeviceImpl *dev, int kind, u32 width, u32 height, D3DFORMAT format,
                                     D3DPOOL pool, u32 usage);

namespace {

void Identity(D3DMATRIX &m) {
    memset(&m, 0, sizeof m);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1;
}

// OpenGL storage of a surface that can be drawn into or read.
void MakeGlSurface(IDirect3DSurface9 *s) {
    // Without OpenGL the names stay 0. The device still tracks its state then, and BindTargets
    // reports that nothing can be drawn.
    if (!HostGfxGlReady()) return;
    if (s->kind == IDirect3DSurface9::DepthStencil) {
        // Storage is made once per surface. The early return lets callers ask for it whenever they
        // need it.
        if (s->glDepth) return;
        glGenRenderbuffers(1, &s->glDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, s->glDepth);
        // D16 gets plain 16-bit depth, and other formats get packed depth with stencil.
        // BindTargets picks its attachment point by the same test, so the two must change
        // together.
        glRenderbufferStorage(GL_RENDERBUFFER, s->desc.Format == D3DFMT_D16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8,
                              (GLsizei)s->desc.Width, (GLsizei)s->desc.Height);
        return;
    }
    if (s->kind == IDirect3DSurface9::BackBuffer || s->kind == IDirect3DSurface9::RenderTarget) {
        if (s->glColor) return;
        glGenRenderbuffers(1, &s->glColor);
        glBindRenderbuffer(GL_RENDERBUFFER, s->glColor);
        // Colour is kept as 8-bit RGBA whatever the surface's format. ReadBack converts to the
        // real format when the bytes are wanted.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, (GLsizei)s->desc.Width, (GLsizei)s->desc.Height);
    }
}

// Makes the unused fourth byte of each pixel of 32-bit colour without alpha opaque: `n` bytes,
// a whole number of pixels. Whole frames pass through here (the tests read every frame they
// draw), and the caller has checked the bounds: the loop goes without the address
// sanitizer's check of every byte and the fuzzer's count of every turn, which made it most of a
// frame's read.
#if defined(__clang__)
__attribute__((no_sanitize("address", "coverage")))
#else
__attribute__((no_sanitize("address")))
#endif
void MakeOpaque(u8 *bytes, size_t n) {
    // The fourth byte of a BGRA pixel is its alpha, hence the start at 3: for n = 8 the bytes 3
    // and 7 are set.
    for (size_t i = 3; i < n; i += 4) bytes[i] = 0xFF;
}

// Attaches to whichever framebuffer is bound to the target, so the caller binds first. The
// surface's storage or texture name must already exist.
void AttachColour(GLenum target, IDirect3DSurface9 *s) {
    if (s->kind == IDirect3DSurface9::TextureLevel) {
        // The six cube face targets are consecutive values in OpenGL, so adding the face number
        // selects the face.
        GLenum texTarget =
            s->texture->faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->face : GL_TEXTURE_2D;
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, texTarget, s->texture->glName, (GLint)s->level);
    } else {
        glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->glColor);
    }
}

}  // namespace

// Gives a surface a framebuffer of its own for reading, blitting and presenting, apart from the
// device's fbo that draws use. It is made on first use and then kept with the surface. The result
// is 0 without OpenGL, which callers test for.
u32 HostGfxSurfaceFbo(IDirect3DSurface9 *s) {
    if (!HostGfxGlReady()) return 0;
    if (s->kind == IDirect3DSurface9::TextureLevel) {
        // The texture needs a name and storage before one of its levels can be attached. Its
        // device pointer is null once the device has been destroyed, and then the upload is
        // skipped.
        if (s->texture->dev) s->texture->dev->Upload(s->texture);
    } else {
        MakeGlSurface(s);
    }
    if (!s->glFbo) {
        glGenFramebuffers(1, &s->glFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, s->glFbo);
        AttachColour(GL_FRAMEBUFFER, s);
        // Making the framebuffer left it bound in place of the device's, so the tracked binding no
        // longer holds.
        HostGfxGlStateLost(HOST_GFX_LOST_FRAMEBUFFER);
    }
    return s->glFbo;
}

HostGfxDeviceImpl::HostGfxDeviceImpl() {
    lights.resize(8);
    // Four floats per register: 256 vertex and 32 pixel registers, the limits that the
    // SetShaderConstantF calls check against.
    vsConst.assign(256 * 4, 0.0f);
    psConst.assign(32 * 4, 0.0f);
    for (u32 i = 0; i < 256; i++) {
        // Identity ramp: multiplying by 257 spreads 0 to 255 over the full 16 bits, as 255 * 257 =
        // 65535.
        gamma.red[i] = gamma.green[i] = gamma.blue[i] = (u16)(i * 257);
    }
}

// The device's own references go first. Resources the caller still holds outlive the device, so
// their back pointer is cleared before the object disappears. The OpenGL objects are deleted last,
// and only when there is a context.
HostGfxDeviceImpl::~HostGfxDeviceImpl() {
    DropSwapChain();
    for (IDirect3DResource9 *r : resources) r->dev = nullptr;
    if (HostGfxGlReady()) {
        // The context outlives the device: leave it as a fresh device expects it.
        glUseProgram(0);
        for (u32 r = 0; r < 16; r++) glDisableVertexAttribArray(r);
        for (auto &p : programs)
            if (p.second.name) glDeleteProgram(p.second.name);
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (whiteTexture) glDeleteTextures(1, &whiteTexture);
        if (streamVbo) glDeleteBuffers(1, &streamVbo);
    }
    // The cached picture of the context belonged to this device, so it is thrown away as a whole
    // and the next device starts by setting its state anew.
    HostGfxGlStateLost();
}

IDirect3DDevice9::~IDirect3DDevice9() { delete impl; }

// Releases the bindings as well as the surfaces, and nulls each pointer, so a repeated call is
// harmless. Both Reset and the destructor come through here. Target and back buffer may be the
// same surface, but each pointer holds its own reference, so both are released.
void HostGfxDeviceImpl::DropSwapChain() {
    for (u32 i = 0; i < 8; i++)
        if (textures[i]) {
            textures[i]->Release();
            textures[i] = nullptr;
        }
    if (stream) stream->Release();
    if (indices) indices->Release();
    if (decl) decl->Release();
    if (vs) vs->Release();
    if (ps) ps->Release();
    stream = nullptr;
    indices = nullptr;
    decl = nullptr;
    vs = nullptr;
    ps = nullptr;
    if (target) target->Release();
    if (depth) depth->Release();
    if (backBuffer) backBuffer->Release();
    if (autoDepth) autoDepth->Release();
    target = depth = backBuffer = autoDepth = nullptr;
}

// Expects the old chain to be dropped already, since the pointers are overwritten without a
// release, and params to be filled in. The size and format check comes before anything is created,
// so a refusal leaves nothing to undo.
HRESULT HostGfxDeviceImpl::MakeSwapChain() {
    const D3DPRESENT_PARAMETERS &p = params;
    if (HostGfxBytesPerPixel(p.BackBufferFormat) == 0 || p.BackBufferWidth > 8192 || p.BackBufferHeight > 8192)
        return D3DERR_INVALIDCALL;
    backBuffer = HostGfxNewSurface(this, IDirect3DSurface9::BackBuffer, p.BackBufferWidth, p.BackBufferHeight,
                                   p.BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    backBuffer->desc.MultiSampleType = p.MultiSampleType;
    backBuffer->desc.MultiSampleQuality = p.MultiSampleQuality;
    // The chain's surfaces belong to the device and are taken out of the set, or DefaultPoolCount
    // would count them as resources the caller forgot to release and refuse each Reset.
    resources.erase(backBuffer);
    MakeGlSurface(backBuffer);
    if (p.EnableAutoDepthStencil) {
        autoDepth = HostGfxNewSurface(this, IDirect3DSurface9::DepthStencil, p.BackBufferWidth, p.BackBufferHeight,
                                      p.AutoDepthStencilFormat, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
        resources.erase(autoDepth);
        MakeGlSurface(autoDepth);
    }
    HostGfxGlStateLost();
    target = backBuffer;
    // The back buffer now has two references, its own and the one held as the current target.
    // SetRenderTarget releases only the second, so the back buffer survives a change of target.
    target->AddRef();
    depth = autoDepth;
    if (depth) depth->AddRef();
    fboDirty = true;
    // Runs last because the depth-test default and the viewport are taken from the new parameters.
    ResetStates();
    return D3D_OK;
}

// Restores the defaults for render, stage and sampler states, transforms, material, lights, clip
// planes and viewport. Bound objects, shader constants and the gamma ramp are not touched; the
// bindings are dropped by DropSwapChain.
void HostGfxDeviceImpl::ResetStates() {
    memset(rs, 0, sizeof rs);
    // Depth testing starts on only when the device made its own depth surface.
    rs[D3DRS_ZENABLE] = params.EnableAutoDepthStencil ? 1 : 0;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = 0x3F800000;  // 1.0f
    rs[D3DRS_FOGDENSITY] = 0x3F800000;
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = 0x3F800000;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    for (u32 s = 0; s < 8; s++) {
        memset(tss[s], 0, sizeof tss[s]);
        // Only stage 0 starts active. Stage 1 is disabled and so ends the cascade, whatever the
        // later stages hold.
        tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the coordinate set of its own number.
        tss[s][D3DTSS_TEXCOORDINDEX] = s;
        memset(samp[s], 0, sizeof samp[s]);
        samp[s][D3DSAMP_ADDRESSU] = samp[s][D3DSAMP_ADDRESSV] = samp[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        samp[s][D3DSAMP_MAGFILTER] = samp[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        samp[s][D3DSAMP_MAXANISOTROPY] = 1;
        Identity(tex[s]);
    }
    Identity(view);
    Identity(proj);
    Identity(world);
    material = D3DMATERIAL9{};
    for (HostGfxLightSlot &l : lights) l = HostGfxLightSlot{};
    memset(clipPlanes, 0, sizeof clipPlanes);
    viewport = D3DVIEWPORT9{0, 0, params.BackBufferWidth, params.BackBufferHeight, 0, 1};
    fvf = 0;
    // Marks all groups as changed and the OpenGL state as unknown, so nothing applied before the
    // reset is taken to be still in force.
    dirty = kAllGroups;
    stateValid = false;
}

// Counts what keeps a Reset from going ahead: textures and buffers of the default pool, the other
// objects still in the set, and references the caller holds on the swap chain's surfaces. Managed
// and system-memory textures and buffers add nothing.
u32 HostGfxDeviceImpl::DefaultPoolCount() const {
    u32 n = 0;
    for (IDirect3DResource9 *r : resources) {
        if (auto *t = dynamic_cast<IDirect3DBaseTexture9 *>(r)) n += t->pool == D3DPOOL_DEFAULT;
        else if (auto *b = dynamic_cast<HostGfxBuffer *>(r)) n += b->pool == D3DPOOL_DEFAULT;
        else n++;
    }
    // The swap chain's own surfaces count when the caller still holds them.
    u32 held = 0;
    // Takes off the device's own reference, and a second one while the surface is also the current
    // target. With three references on a bound back buffer, 3 - 1 - 1 = 1 is the caller's.
    if (backBuffer) held += backBuffer->Refs() - 1 - (target == backBuffer);
    if (autoDepth) held += autoDepth->Refs() - 1 - (depth == autoDepth);
    return n + held;
}

// The size is 0 without a target, so SetViewport then refuses any viewport that isn't empty, and
// empty ones are refused anyway.
u32 HostGfxDeviceImpl::TargetWidth() const { return target ? target->desc.Width : 0; }
u32 HostGfxDeviceImpl::TargetHeight() const { return target ? target->desc.Height : 0; }

// Records that OpenGL holds newer pixels than the bytes in memory. For a texture level the mark
// goes on the texture, because the surface object may be gone by the time the bytes are asked for.
void HostGfxDeviceImpl::MarkTargetDrawn() {
    if (!target) return;
    if (target->kind == IDirect3DSurface9::TextureLevel) target->texture->gpuNewer = true;
    else target->gpuNewer = true;
}

// Makes the device's framebuffer current with the right attachments and tells whether it can be
// drawn into. Storage is made first, as an attachment needs it. Clear gives up quietly when the
// answer is false.
bool HostGfxDeviceImpl::BindTargets() {
    if (!HostGfxGlReady() || !target) return false;
    if (target->kind == IDirect3DSurface9::TextureLevel) {
        if (TextureStale(target->texture)) Upload(target->texture);
    } else if (!target->glColor) {
        MakeGlSurface(target);
    }
    if (depth && !depth->glDepth) MakeGlSurface(depth);
    CheckStateValid();
    if (!fbo) glGenFramebuffers(1, &fbo);
    // With the framebuffer still bound and its attachments unchanged, the last completeness answer
    // still holds, which spares a driver query for each draw.
    if (fboBound && !fboDirty) return fboComplete;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    fboBound = true;
    if (fboDirty) {
        AttachColour(GL_FRAMEBUFFER, target);
        // Both depth and stencil are detached before the new surface goes on. Otherwise a change
        // from D24S8 to D16, or to no depth surface, would leave the old stencil attached.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (depth)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                      depth->desc.Format == D3DFMT_D16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                                      GL_RENDERBUFFER, depth->glDepth);
        fboDirty = false;
    }
    // Checked after a bind or a change of attachments; the result is kept for the early return
    // above.
    fboComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    return fboComplete;
}

// Reads a drawn surface back into its bytes (rows top first, in the surface's format).
void HostGfxDeviceImpl::ReadBack(IDirect3DSurface9 *s) {
    u32 w = s->desc.Width, h = s->desc.Height;
    D3DFORMAT format = s->desc.Format;
    std::vector<u8> &out = s->Bytes();
    u32 bpp = HostGfxBytesPerPixel(format), pitch = s->Pitch();
    u32 read = HostGfxSurfaceFbo(s);
    // 32-bit colour rows without padding are read straight into the surface's bytes, which
    // are in OpenGL's BGRA order already.
    bool direct = read && (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) && pitch == w * 4 &&
                  out.size() >= (size_t)w * h * 4;
    // Stays empty on the direct path. Otherwise it starts as zeros, so without OpenGL the loop
    // below converts zeros instead of reading memory that was never filled.
    std::vector<u8> rgba(direct ? 0 : (size_t)w * h * 4);
    if (read) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
        // Rows are packed without padding, which matches the w * 4 row length assumed both by the
        // direct path and by the conversion loop.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_BGRA, GL_UNSIGNED_BYTE, direct ? out.data() : rgba.data());
        // Binding GL_FRAMEBUFFER replaces both the read and the draw binding, so later draws don't
        // land in the surface just read.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        HostGfxGlStateLost(HOST_GFX_LOST_FRAMEBUFFER);
    }
    // Whole frames pass through here (every screenshot): the loops go by plain pointers.
    if (direct) {
        // The stored colour has a real alpha channel even when the format has none, so whatever
        // was drawn into it is overwritten with 0xFF.
        if (format == D3DFMT_X8R8G8B8) MakeOpaque(out.data(), (size_t)w * h * 4);
        s->gpuNewer = false;
        return;
    }
    const u8 *from = rgba.data();
    u8 *to = out.data();
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
            const u8 *p = from + ((size_t)y * w + x) * 4;
            // Builds a 0xAARRGGBB value from the BGRA bytes: 10 20 30 FF in hexadecimal becomes
            // 0xFF302010. HostGfxWritePixel then packs it into the surface's format.
            u32 c = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
            HostGfxWritePixel(s->desc.Format, to + (size_t)y * pitch + x * bpp, c);
        }
    s->gpuNewer = false;
}

// Textures -------------------------------------------------------------------------------

void HostGfxDeviceImpl::Upload(IDirect3DBaseTexture9 *t) {
    // Sends the levels marked dirty and skips the rest, so a repeated call costs little more than
    // a bind. Each level is replaced whole.
    if (!HostGfxGlReady()) return;
    GLenum glTarget = t->faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    bool fresh = !t->glName;
    if (fresh) {
        glGenTextures(1, &t->glName);
        glBindTexture(glTarget, t->glName);
        // OpenGL treats a texture as incomplete when levels up to its maximum are missing. Setting
        // the maximum to the last real level, 0 for a single one, avoids that.
        glTexParameteri(glTarget, GL_TEXTURE_MAX_LEVEL, (GLint)t->levels - 1);
    } else {
        glBindTexture(glTarget, t->glName);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool rt = t->usage & D3DUSAGE_RENDERTARGET;
    std::vector<u8> rgba;
    for (u32 f = 0; f < t->faces; f++)
        for (u32 l = 0; l < t->levels; l++) {
            // Levels are stored face by face: with 3 levels, level 1 of face 2 is at 2 * 3 + 1 =
            // 7.
            u32 i = f * t->levels + l;
            if (!t->dirty[i]) continue;
            t->dirty[i] = false;
            GLenum glFace = t->faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
            // Each level halves the size but stops at 1: level 5 of a 64 by 16 texture is 2 by 1,
            // not 2 by 0.
            u32 w = std::max(t->width >> l, 1u), h = std::max(t->height >> l, 1u);
            const std::vector<u8> &src = t->bits[i];
            if (HostGfxIsBlock(t->format)) {
                // Block formats go to OpenGL still compressed. DXT2 shares its block layout with
                // DXT3, and formats other than DXT1 to DXT3 are sent as DXT5.
                GLenum internal = t->format == D3DFMT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                  : t->format == D3DFMT_DXT2 || t->format == D3DFMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                                                         : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
                glCompressedTexImage2D(glFace, (GLint)l, internal, (GLsizei)w, (GLsizei)h, 0, (GLsizei)src.size(),
                                       src.data());
                continue;
            }
            if (t->format == D3DFMT_V8U8) {
                // Signed: sampled as -1 .. 1, the missing channels as 1.
                glTexImage2D(glFace, (GLint)l, GL_RG8_SNORM, (GLsizei)w, (GLsizei)h, 0, GL_RG, GL_BYTE, src.data());
                glTexParameteri(glTarget, GL_TEXTURE_SWIZZLE_B, GL_ONE);
                glTexParameteri(glTarget, GL_TEXTURE_SWIZZLE_A, GL_ONE);
                continue;
            }
            // A new render target gets storage without contents, since its pixels come from
            // drawing. If a level is marked dirty later, it takes the ordinary path below and its
            // bytes are sent.
            if (rt && fresh) {
                glTexImage2D(glFace, (GLint)l, GL_RGBA8, (GLsizei)w, (GLsizei)h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
                continue;
            }
            rgba.resize((size_t)w * h * 4);
            u32 bpp = HostGfxBytesPerPixel(t->format), pitch = HostGfxPitch(t->format, w);
            for (u32 y = 0; y < h; y++)
                for (u32 x = 0; x < w; x++) {
                    // Other formats are widened to 32-bit colour one pixel at a time. On a
                    // little-endian machine the copied value lies in memory as B, G, R, A, the
                    // order the upload names.
                    u32 c = HostGfxReadPixel(t->format, &src[(size_t)y * pitch + x * bpp]);
                    memcpy(&rgba[((size_t)y * w + x) * 4], &c, 4);
                }
            glTexImage2D(glFace, (GLint)l, GL_RGBA8, (GLsizei)w, (GLsizei)h, 0, GL_BGRA, GL_UNSIGNED_BYTE, rgba.data());
        }
    // The texture's lod becomes the base level, so levels more detailed than it are not sampled
    // although they were uploaded.
    glTexParameteri(glTarget, GL_TEXTURE_BASE_LEVEL, (GLint)t->lod);
    t->glParamsSet = false;
    HostGfxGlStateLost(HOST_GFX_LOST_TEXTURES);  // the texture is bound on whichever unit was active
}

// Before a render-target texture's bytes are used by the caller.
void HostGfxDeviceImpl::FlushTexture(IDirect3DBaseTexture9 *t) {
    // Does nothing unless drawing has changed the texture since its bytes were last read.
    if (!t->gpuNewer) return;
    IDirect3DSurface9 s;
    s.kind = IDirect3DSurface9::TextureLevel;
    s.texture = t;
    // Only the top level is read back, through a temporary surface that stands for it.
    s.level = 0;
    s.desc = D3DSURFACE_DESC{t->format, D3DRTYPE_SURFACE, t->usage, t->pool, D3DMULTISAMPLE_NONE, 0, t->width, t->height};
    t->AddRef();
    ReadBack(&s);
    // ReadBack clears the mark on the temporary surface only, so the texture's own mark is cleared
    // here. Otherwise each later access would read the pixels back again.
    t->gpuNewer = false;
}

// Device calls ---------------------------------------------------------------------------

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
    HostGfxLogf("TestCooperativeLevel");
    if (HRESULT hr = HostGfxInjected("TestCooperativeLevel")) return hr;
    // A lost device can be reset straight away, so the answer is "not reset" and never "still
    // lost". Present is the call that reports the loss itself.
    return impl->lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// Checks everything it can before touching the old swap chain, then drops it, builds the new one
// and returns all states to their defaults. Apart from a null argument, each failure leaves the
// device lost, and the caller has to try Reset again.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS *p) {
    HostGfxLogf("Reset(%ux%u, fmt %u, depth %u)", p ? p->BackBufferWidth : 0, p ? p->BackBufferHeight : 0,
                p ? (u32)p->BackBufferFormat : 0u, p ? (u32)p->AutoDepthStencilFormat : 0u);
    if (!p) return D3DERR_INVALIDCALL;
    if (HRESULT hr = HostGfxInjected("Reset")) {
        impl->lost = true;
        return hr;
    }
    // Every default-pool resource must have been released first.
    if (impl->DefaultPoolCount() != 0) {
        impl->lost = true;
        return D3DERR_INVALIDCALL;
    }
    IDirect3D9 rt;
    // An unknown format is taken as X8R8G8B8. The depth format has to be checked against the
    // format that will really be used, so the substitution is made here as well as in the stored
    // parameters.
    const D3DFORMAT backBuffer = p->BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : p->BackBufferFormat;
    if (p->EnableAutoDepthStencil &&
        rt.CheckDepthStencilMatch(impl->adapter, D3DDEVTYPE_HAL, backBuffer, backBuffer, p->AutoDepthStencilFormat) !=
            D3D_OK) {
        impl->lost = true;
        return D3DERR_NOTAVAILABLE;
    }
    // From here on the old chain and the bindings are gone, even if making the new chain fails.
    impl->DropSwapChain();
    impl->params = *p;
    if (impl->params.BackBufferFormat == D3DFMT_UNKNOWN) impl->params.BackBufferFormat = D3DFMT_X8R8G8B8;
    // A zero size is raised to 1, as a surface needs at least one pixel. The adjusted values are
    // copied back to the caller once the reset has succeeded.
    if (impl->params.BackBufferWidth == 0) impl->params.BackBufferWidth = 1;
    if (impl->params.BackBufferHeight == 0) impl->params.BackBufferHeight = 1;
    if (HRESULT hr = impl->MakeSwapChain(); FAILED(hr)) {
        impl->lost = true;
        return hr;
    }
    *p = impl->params;
    impl->lost = false;
    // A scene left open before the reset is forgotten, so the next BeginScene is accepted.
    impl->inScene = false;
    return D3D_OK;
}

// Sets the same flag as an injected Present failure. It stays set until a Reset succeeds.
void HostGfxInjectDeviceLost(IDirect3DDevice9 *device) { device->impl->lost = true; }

HRESULT IDirect3DDevice9::BeginScene() {
    HostGfxLogf("BeginScene");
    if (HRESULT hr = HostGfxInjected("BeginScene")) return hr;
    // Scenes do not nest: a second BeginScene without an EndScene is refused, and EndScene
    // likewise needs an open scene.
    if (impl->inScene) return D3DERR_INVALIDCALL;
    impl->inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
    HostGfxLogf("EndScene");
    if (HRESULT hr = HostGfxInjected("EndScene")) return hr;
    if (!impl->inScene) return D3DERR_INVALIDCALL;
    impl->inScene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT *src, const RECT *dst, void *window, const void *dirty) {
    HostGfxLogf("Present");
    if (HRESULT hr = HostGfxInjected("Present")) {
        // An injected loss lasts beyond this call: later presents report it as well, until Reset.
        // Other injected errors are returned once and leave the device as it was.
        if (hr == D3DERR_DEVICELOST) impl->lost = true;
        return hr;
    }
    if (impl->lost) return D3DERR_DEVICELOST;
    // Counted whether or not OpenGL is there, but not for presents that failed above.
    impl->presents++;
    // Only a frame shown in a window binds other framebuffers; without one the context is
    // left as the frame left it.
    if (HostGfxGlReady() && impl->backBuffer && HostGfxGlShowsFrames())
        HostGfxGlPresent(HostGfxSurfaceFbo(impl->backBuffer), impl->backBuffer->desc.Width,
                         impl->backBuffer->desc.Height);
    return D3D_OK;
}

// Fills the chosen buffers inside the given rectangles, cut to the viewport. The flags are checked
// against the depth surface before anything is cleared, so a refused call changes no pixels.
HRESULT IDirect3DDevice9::Clear(u32 count, const D3DRECT *rects, u32 flags, u32 colour, float z, u32 stencil) {
    HostGfxLogf("Clear(%u, 0x%x, 0x%08x, %g, %u)", count, flags, colour, z, stencil);
    if (HRESULT hr = HostGfxInjected("Clear")) return hr;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !impl->depth) return D3DERR_INVALIDCALL;
    // Of the depth formats, only D24S8 is accepted for a stencil clear.
    if ((flags & D3DCLEAR_STENCIL) && impl->depth && impl->depth->desc.Format != D3DFMT_D24S8)
        return D3DERR_INVALIDCALL;
    // On a lost device, or when nothing can be drawn, the call still reports success; the loss
    // shows up in Present and TestCooperativeLevel.
    if (impl->lost || !impl->BindTargets()) return D3D_OK;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        // OpenGL's clear obeys the write masks, whereas a Direct3D clear ignores the render states
        // that set them. Each mask is therefore opened for the buffers being cleared.
        glColorMask(1, 1, 1, 1);
        // The colour is 0xAARRGGBB: 0x80FF0000 gives red 1, green and blue 0, and alpha 128 / 255,
        // about 0.5.
        glClearColor((colour >> 16 & 255) / 255.0f, (colour >> 8 & 255) / 255.0f, (colour & 255) / 255.0f,
                     (colour >> 24) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(1);
        glClearDepth(z);
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFF);
        glClearStencil((GLint)stencil);
    }
    const D3DVIEWPORT9 &v = impl->viewport;
    glEnable(GL_SCISSOR_TEST);
    // Cuts a rectangle to the viewport and skips it if nothing is left. With a viewport at (100,
    // 100) of 200 by 200, the rectangle 0, 0 to 150, 150 becomes a scissor at (100, 100) of 50 by
    // 50. Rows are not flipped, in keeping with ReadBack, which takes row 0 as the top.
    auto clearRect = [&](i32 x1, i32 y1, i32 x2, i32 y2) {
        x1 = std::max(x1, (i32)v.X);
        y1 = std::max(y1, (i32)v.Y);
        x2 = std::min(x2, (i32)(v.X + v.Width));
        y2 = std::min(y2, (i32)(v.Y + v.Height));
        if (x1 >= x2 || y1 >= y2) return;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(mask);
    };
    // Without rectangles the whole target is asked for, which the cut still reduces to the
    // viewport.
    if (count == 0 || !rects) clearRect(0, 0, (i32)impl->TargetWidth(), (i32)impl->TargetHeight());
    else
        for (u32 i = 0; i < count; i++) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    glDisable(GL_SCISSOR_TEST);
    impl->Forget(HostGfxDeviceImpl::kGroupMerge);  // the masks were set for the clear
    impl->MarkTargetDrawn();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9 *v) {
    if (!v) return D3DERR_INVALIDCALL;
    HostGfxLogf("SetViewport(%u, %u, %u, %u, %g, %g)", v->X, v->Y, v->Width, v->Height, v->MinZ, v->MaxZ);
    if (HRESULT hr = HostGfxInjected("SetViewport")) return hr;
    // The viewport has to lie inside the current target: on one 640 wide, X 600 with Width 41 is
    // refused and the old viewport stays. A new target must therefore be set before its viewport.
    if (v->Width == 0 || v->Height == 0 || v->X + v->Width > impl->TargetWidth() ||
        v->Y + v->Height > impl->TargetHeight())
        return D3DERR_INVALIDCALL;
    impl->viewport = *v;
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupView));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9 *v) {
    if (!v) return D3DERR_INVALIDCALL;
    *v = impl->viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, u32 value) {
    HostGfxLogf("SetRenderState(%u, 0x%x)", state, value);
    if (HRESULT hr = HostGfxInjected("SetRenderState")) return hr;
    if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    // Compared before the store, so setting the value already held marks nothing and causes no
    // work at the next draw.
    if (impl->rs[state] != value) impl->Dirty(HostGfxDeviceImpl::RenderStateGroups(state));
    impl->rs[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, u32 *value) {
    if (state >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = impl->rs[state];
    return D3D_OK;
}

// Keeps the value and marks this stage and those after it: a change to stage 2 marks 2 to 7, as
// stage 2 may now end or extend the cascade. The shift binds tighter than the mask, so the groups
// below this stage are cut away.
HRESULT IDirect3DDevice9::SetTextureStageState(u32 stage, D3DTEXTURESTAGESTATETYPE type, u32 value) {
    HostGfxLogf("SetTextureStageState(%u, %u, 0x%x)", stage, type, value);
    if (HRESULT hr = HostGfxInjected("SetTextureStageState")) return hr;
    if (stage >= 8 || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    // A disabled stage ends the cascade for the stages after it; coordinate sets feed the inputs.
    if (impl->tss[stage][type] != value)
        impl->Dirty((HostGfxDeviceImpl::kStageGroups & ~0u << (HostGfxDeviceImpl::kGroupStage0 + stage)) |
                    HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupInputs));
    impl->tss[stage][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(u32 sampler, D3DSAMPLERSTATETYPE type, u32 value) {
    HostGfxLogf("SetSamplerState(%u, %u, 0x%x)", sampler, type, value);
    if (HRESULT hr = HostGfxInjected("SetSamplerState")) return hr;
    // Unlike a stage state, a sampler setting affects its own stage alone, so just that stage's
    // group is marked.
    if (sampler >= 8 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    if (impl->samp[sampler][type] != value)
        impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupStage0 + sampler));
    impl->samp[sampler][type] = value;
    return D3D_OK;
}

// Stores the matrix and marks the groups that depend on it. There is one world matrix and one
// matrix for each of the eight texture stages; other states are refused.
HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *m) {
    HostGfxLogf("SetTransform(%u)", state);
    if (HRESULT hr = HostGfxInjected("SetTransform")) return hr;
    if (!m) return D3DERR_INVALIDCALL;
    using D = HostGfxDeviceImpl;
    if (state == D3DTS_VIEW) {
        impl->view = *m;
        // Lights are given in world space, so a new view matrix affects them as well as the
        // model-view matrix. A new world matrix does not.
        impl->Dirty(D::Group(D::kGroupLights) | D::Group(D::kGroupModelView));
    } else if (state == D3DTS_PROJECTION) {
        impl->proj = *m;
        impl->Dirty(D::Group(D::kGroupView));
    } else if (state == D3DTS_WORLD) {
        impl->world = *m;
        impl->Dirty(D::Group(D::kGroupModelView));
    } else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8) {
        impl->tex[state - D3DTS_TEXTURE0] = *m;
        impl->Dirty(D::Group(D::kGroupStage0 + (state - D3DTS_TEXTURE0)));
    } else {
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *m) {
    if (!m) return D3DERR_INVALIDCALL;
    if (state == D3DTS_VIEW) *m = impl->view;
    else if (state == D3DTS_PROJECTION) *m = impl->proj;
    else if (state == D3DTS_WORLD) *m = impl->world;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8) *m = impl->tex[state - D3DTS_TEXTURE0];
    else return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9 *m) {
    HostGfxLogf("SetMaterial");
    if (HRESULT hr = HostGfxInjected("SetMaterial")) return hr;
    if (!m) return D3DERR_INVALIDCALL;
    impl->material = *m;
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupLights));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(u32 index, const D3DLIGHT9 *l) {
    HostGfxLogf("SetLight(%u)", index);
    if (HRESULT hr = HostGfxInjected("SetLight")) return hr;
    // The index limit bounds how far one call can grow the list. Setting a light does not switch
    // it on; that takes LightEnable.
    if (!l || l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL || index >= 1024) return D3DERR_INVALIDCALL;
    // Grows just far enough, so index 100 gives 101 slots. The slots in between stay unset and
    // disabled.
    if (index >= impl->lights.size()) impl->lights.resize(index + 1);
    impl->lights[index].light = *l;
    impl->lights[index].set = true;
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupLights));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(u32 index, i32 enable) {
    HostGfxLogf("LightEnable(%u, %d)", index, enable);
    if (HRESULT hr = HostGfxInjected("LightEnable")) return hr;
    if (index >= 1024) return D3DERR_INVALIDCALL;
    if (index >= impl->lights.size()) impl->lights.resize(index + 1);
    HostGfxLightSlot &slot = impl->lights[index];
    // The default is also filled in when the call disables the light, and the slot then counts as
    // set. A later SetLight replaces the values but keeps the enabled flag.
    if (!slot.set) {
        // An unset light enabled is the runtime's default white directional light.
        slot.light = D3DLIGHT9{};
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
    }
    slot.enabled = enable != 0;
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupLights));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetClipPlane(u32 index, const float *plane) {
    HostGfxLogf("SetClipPlane(%u)", index);
    if (HRESULT hr = HostGfxInjected("SetClipPlane")) return hr;
    if (!plane || index >= 6) return D3DERR_INVALIDCALL;
    memcpy(impl->clipPlanes[index], plane, sizeof impl->clipPlanes[index]);
    // Clip planes share the lights' group, so changing either has both applied again.
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupLights));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(u32 stage, IDirect3DBaseTexture9 *t) {
    HostGfxLogf("SetTexture(%u, %s)", stage, t ? "texture" : "null");
    if (HRESULT hr = HostGfxInjected("SetTexture")) return hr;
    if (stage >= 8) return D3DERR_INVALIDCALL;
    // A system-memory texture can't be drawn with; its contents have to be copied to a texture in
    // another pool first.
    if (t && t->pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // Referencing the new texture before releasing the old keeps it alive when the same one is set
    // again.
    if (t) t->AddRef();
    if (impl->textures[stage]) impl->textures[stage]->Release();
    impl->textures[stage] = t;
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupStage0 + stage));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(u32 stream, IDirect3DVertexBuffer9 *b, u32 offset, u32 stride) {
    HostGfxLogf("SetStreamSource(%u, %s, %u, %u)", stream, b ? "buffer" : "null", offset, stride);
    if (HRESULT hr = HostGfxInjected("SetStreamSource")) return hr;
    // Only stream 0 exists here, so vertex data has to be interleaved in a single buffer.
    if (stream != 0) return D3DERR_INVALIDCALL;
    if (b) b->AddRef();
    if (impl->stream) impl->stream->Release();
    impl->stream = b;
    impl->streamOffset = offset;
    impl->streamStride = stride;
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupInputs));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9 *b) {
    HostGfxLogf("SetIndices(%s)", b ? "buffer" : "null");
    if (HRESULT hr = HostGfxInjected("SetIndices")) return hr;
    if (b) b->AddRef();
    if (impl->indices) impl->indices->Release();
    impl->indices = b;
    // Index buffer, stream and stride count as vertex inputs, and each such call marks that group
    // even if nothing changed.
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupInputs));
    return D3D_OK;
}

// A format code and a vertex declaration exclude each other: setting the code releases the
// declaration, and SetVertexDeclaration sets the code to 0.
HRESULT IDirect3DDevice9::SetFVF(u32 fvf) {
    HostGfxLogf("SetFVF(0x%x)", fvf);
    if (HRESULT hr = HostGfxInjected("SetFVF")) return hr;
    // A bound declaration counts as a change even when the code is equal, because the vertex
    // layout switches from one source to the other.
    if (impl->fvf != fvf || impl->decl) impl->Dirty(HostGfxDeviceImpl::kAllGroups);
    impl->fvf = fvf;
    if (impl->decl) {
        impl->decl->Release();
        impl->decl = nullptr;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                                  IDirect3DVertexDeclaration9 **out) {
    HostGfxLogf("CreateVertexDeclaration");
    if (!elements || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateVertexDeclaration")) return hr;
    auto *d = new IDirect3DVertexDeclaration9();
    // Copies elements up to the end marker, whose stream is 0xFF, and at most 64 of them. The
    // marker itself is not stored. An unsupported type releases the half-built object and leaves
    // the caller's pointer null.
    for (u32 i = 0; i < 64 && elements[i].Stream != 0xFF; i++) {
        if (elements[i].Type > D3DDECLTYPE_UBYTE4N) {
            d->Release();
            return D3DERR_INVALIDCALL;
        }
        d->elements.push_back(elements[i]);
    }
    *out = d;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9 *d) {
    HostGfxLogf("SetVertexDeclaration(%s)", d ? "decl" : "null");
    if (HRESULT hr = HostGfxInjected("SetVertexDeclaration")) return hr;
    if (d) d->AddRef();
    if (impl->decl) impl->decl->Release();
    impl->decl = d;
    impl->fvf = 0;
    // The vertex layout affects how the whole pipeline is fed, so all groups are marked, even for
    // the declaration already bound.
    impl->Dirty(HostGfxDeviceImpl::kAllGroups);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(u32 start, const float *data, u32 count) {
    HostGfxLogf("SetVertexShaderConstantF(%u, %u)", start, count);
    if (HRESULT hr = HostGfxInjected("SetVertexShaderConstantF")) return hr;
    // The last test catches a sum that wraps: start 1 with count 0xFFFFFFFF adds up to 0, which
    // would pass the limit.
    if (!data || start + count > 256 || start + count < start) return D3DERR_INVALIDCALL;
    memcpy(&impl->vsConst[start * 4], data, count * 16);
    // The changed range is noted in the vertex constants' own log and not as a dirty group, so a
    // constant update marks no other state.
    impl->StampConstants(impl->vsLog, start, count);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(u32 start, const float *data, u32 count) {
    HostGfxLogf("SetPixelShaderConstantF(%u, %u)", start, count);
    if (HRESULT hr = HostGfxInjected("SetPixelShaderConstantF")) return hr;
    if (!data || start + count > 32 || start + count < start) return D3DERR_INVALIDCALL;
    // A register is four floats, so 16 bytes are copied for each one.
    memcpy(&impl->psConst[start * 4], data, count * 16);
    impl->StampConstants(impl->psLog, start, count);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(u32 swapChain, u32 index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9 **surface) {
    HostGfxLogf("GetBackBuffer(%u, %u)", swapChain, index);
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT hr = HostGfxInjected("GetBackBuffer")) return hr;
    // There is one swap chain with one back buffer, so both indices must be 0.
    if (swapChain != 0 || index != 0 || !impl->backBuffer) return D3DERR_INVALIDCALL;
    // The caller owns this reference and has to release it before Reset, where DefaultPoolCount
    // would otherwise count it and refuse.
    impl->backBuffer->AddRef();
    impl->backBuffer->dev = impl;
    *surface = impl->backBuffer;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9 **surface) {
    HostGfxLogf("GetDepthStencilSurface");
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT hr = HostGfxInjected("GetDepthStencilSurface")) return hr;
    // Having no depth surface is an ordinary state, reported with its own code and a null result
    // instead of as an invalid call.
    if (!impl->depth) return D3DERR_NOTAVAILABLE;
    impl->depth->AddRef();
    *surface = impl->depth;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(u32 index, IDirect3DSurface9 **surface) {
    HostGfxLogf("GetRenderTarget(%u)", index);
    if (!surface || index != 0) return D3DERR_INVALIDCALL;
    impl->target->AddRef();
    *surface = impl->target;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(u32 index, IDirect3DSurface9 *s) {
    HostGfxLogf("SetRenderTarget(%u, %s)", index, s ? "surface" : "null");
    if (HRESULT hr = HostGfxInjected("SetRenderTarget")) return hr;
    if (index != 0 || !s) return D3DERR_INVALIDCALL;
    // Drawable are the back buffer, surfaces made as render targets, and levels of textures
    // created with render-target usage. Plain and depth surfaces are refused.
    bool ok = s->kind == IDirect3DSurface9::BackBuffer || s->kind == IDirect3DSurface9::RenderTarget ||
              (s->kind == IDirect3DSurface9::TextureLevel && (s->texture->usage & D3DUSAGE_RENDERTARGET));
    if (!ok) return D3DERR_INVALIDCALL;
    s->AddRef();
    impl->target->Release();
    impl->target = s;
    // The viewport goes back to the whole new target, so a caller who wants a smaller one sets it
    // afterwards. The depth surface stays as it was.
    impl->viewport = D3DVIEWPORT9{0, 0, s->desc.Width, s->desc.Height, 0, 1};
    // The attachment itself is changed by the next BindTargets; switching targets several times
    // between draws costs no OpenGL calls.
    impl->fboDirty = true;
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupView));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9 *s) {
    HostGfxLogf("SetDepthStencilSurface(%s)", s ? "surface" : "null");
    if (HRESULT hr = HostGfxInjected("SetDepthStencilSurface")) return hr;
    if (s && s->kind != IDirect3DSurface9::DepthStencil) return D3DERR_INVALIDCALL;
    if (s) s->AddRef();
    if (impl->depth) impl->depth->Release();
    // Null is allowed and means drawing without depth. Clear then refuses the depth and stencil
    // flags.
    impl->depth = s;
    impl->fboDirty = true;
    impl->Dirty(HostGfxDeviceImpl::Group(HostGfxDeviceImpl::kGroupMerge));
    return D3D_OK;
}

// Copies a drawn surface to system memory without converting or scaling, so size and format must
// be equal, and a multisampled source is refused. The read-back makes the caller wait until OpenGL
// has finished drawing.
HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9 *src, IDirect3DSurface9 *dst) {
    HostGfxLogf("GetRenderTargetData");
    if (HRESULT hr = HostGfxInjected("GetRenderTargetData")) return hr;
    // The destination: a plain surface or a texture level, in system memory.
    if (!src || !dst || (dst->kind != IDirect3DSurface9::Plain && dst->kind != IDirect3DSurface9::TextureLevel) ||
        dst->desc.Pool != D3DPOOL_SYSTEMMEM ||
        src->desc.Width != dst->desc.Width || src->desc.Height != dst->desc.Height ||
        src->desc.Format != dst->desc.Format || src->desc.MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    bool drawable = src->kind == IDirect3DSurface9::BackBuffer || src->kind == IDirect3DSurface9::RenderTarget ||
                    (src->kind == IDirect3DSurface9::TextureLevel && (src->texture->usage & D3DUSAGE_RENDERTARGET));
    if (!drawable) return D3DERR_INVALIDCALL;
    if (impl->lost) return D3DERR_DEVICELOST;
    impl->ReadBack(src);
    // The read-back fills the source's own bytes first. As size and format agree, they can then be
    // copied over as one block.
    dst->Bytes() = src->Bytes();
    return D3D_OK;
}

// Copies colour between two default-pool surfaces on the OpenGL side, scaling if the rectangles
// differ in size. The bytes in memory are not updated; the destination is marked as newer instead.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9 *src, const RECT *srcRect, IDirect3DSurface9 *dst,
                                      const RECT *dstRect, D3DTEXTUREFILTERTYPE filter) {
    HostGfxLogf("StretchRect(%u)", filter);
    if (HRESULT hr = HostGfxInjected("StretchRect")) return hr;
    if (!src || !dst || src->desc.Pool != D3DPOOL_DEFAULT || dst->desc.Pool != D3DPOOL_DEFAULT ||
        src->kind == IDirect3DSurface9::DepthStencil || dst->kind == IDirect3DSurface9::DepthStencil)
        return D3DERR_INVALIDCALL;
    if (dst->kind == IDirect3DSurface9::TextureLevel && !(dst->texture->usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    RECT s = srcRect ? *srcRect : RECT{0, 0, (i32)src->desc.Width, (i32)src->desc.Height};
    RECT d = dstRect ? *dstRect : RECT{0, 0, (i32)dst->desc.Width, (i32)dst->desc.Height};
    // Rectangles must lie inside their surface and hold at least one pixel. Mirrored ones, with
    // left beyond right, are refused as well.
    if (s.left < 0 || s.top < 0 || s.right > (i32)src->desc.Width || s.bottom > (i32)src->desc.Height ||
        d.left < 0 || d.top < 0 || d.right > (i32)dst->desc.Width || d.bottom > (i32)dst->desc.Height ||
        s.left >= s.right || s.top >= s.bottom || d.left >= d.right || d.top >= d.bottom)
        return D3DERR_INVALIDCALL;
    if (impl->lost) return D3DERR_DEVICELOST;
    u32 from = HostGfxSurfaceFbo(src), to = HostGfxSurfaceFbo(dst);
    // Without OpenGL both are 0, and the call succeeds without copying anything.
    if (from && to) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                          filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        // Read and draw bindings were split for the blit; this puts both back on the device's
        // framebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, impl->fbo);
        HostGfxGlStateLost(HOST_GFX_LOST_FRAMEBUFFER);
        if (dst->kind == IDirect3DSurface9::TextureLevel) dst->texture->gpuNewer = true;
        else dst->gpuNewer = true;
    }
    return D3D_OK;
}

void IDirect3DDevice9::SetGammaRamp(u32 swapChain, u32 flags, const D3DGAMMARAMP *ramp) {
    HostGfxLogf("SetGammaRamp(%u, %u)", swapChain, flags);
    // The ramp is copied, so the caller's memory need not stay valid. Null is ignored and keeps
    // the ramp in force.
    if (ramp) impl->gamma = *ramp;
}

void IDirect3DDevice9::GetGammaRamp(u32 swapChain, D3DGAMMARAMP *ramp) {
    HostGfxLogf("GetGammaRamp(%u)", swapChain);
    if (ramp) *ramp = impl->gamma;
}

HRESULT IDirect3DDevice9::EvictManagedResources() {
    HostGfxLogf("EvictManagedResources");
    if (HRESULT hr = HostGfxInjected("EvictManagedResources")) return hr;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDialogBoxMode(i32 enable) {
    HostGfxLogf("SetDialogBoxMode(%d)", enable);
    if (HRESULT hr = HostGfxInjected("SetDialogBoxMode")) return hr;
    // Switching dialog mode on needs a lockable back buffer in the presentation parameters.
    // Switching it off is accepted in any case.
    if (enable && !(impl->params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

namespace {

u32 NextSerial() {
    // Starts at 0 and is raised before use, so the first shader gets 1. Vertex and pixel shaders
    // share the sequence, and a number identifies one shader even if a later one is allocated at
    // the same address.
    static u32 serial;
    return ++serial;
}

// The stream runs to its end token; at most the translator's limit is looked at.
u32 StreamLength(const u32 *tokens) {
    for (u32 i = 0; i < HOST_GFX_SHADER_MAX_TOKENS; i++) {
        if (tokens[i] == 0x0000FFFF) return i + 1;
        // Steps over a comment token and its payload, whose length is in bits 16 to 30: 0x0003FFFE
        // skips three more tokens. Payload words could equal the end token and would cut the
        // stream short. The first token is the version and is not tested as a comment.
        if ((tokens[i] & 0xFFFF) == 0xFFFE && i > 0) i += tokens[i] >> 16 & 0x7FFF;
    }
    return HOST_GFX_SHADER_MAX_TOKENS;
}

// Shared body of the two create calls; the name serves the log and failure injection. The tokens
// are translated at creation, so a shader that can't be translated is refused here and not at the
// first draw.
template <class T>
HRESULT MakeShader(const char *name, const u32 *tokens, bool pixel, T **shader) {
    HostGfxLogf("%s", name);
    if (!tokens || !shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (HRESULT hr = HostGfxInjected(name)) return hr;
    auto *info = new HostGfxShaderInfo();
    std::string why;
    // A stream that translates but is of the other kind leaves no reason text, which is how the
    // log line tells the two refusals apart.
    if (!HostGfxTranslateShader(tokens, StreamLength(tokens), info, &why) || info->pixel != pixel) {
        HostGfxLogf("%s refused: %s", name, why.empty() ? "wrong kind" : why.c_str());
        delete info;
        return D3DERR_INVALIDCALL;
    }
    auto *s = new T();
    // The shader keeps a copy of the tokens, cut to the count the translator reports, so the
    // caller may free its array. The translation result passes to the shader object.
    s->tokens.assign(tokens, tokens + info->tokenCount);
    s->info = info;
    s->serial = NextSerial();
    *shader = s;
    return D3D_OK;
}

}  // namespace

HRESULT IDirect3DDevice9::CreateVertexShader(const u32 *tokens, IDirect3DVertexShader9 **shader) {
    return MakeShader("CreateVertexShader", tokens, false, shader);
}

HRESULT IDirect3DDevice9::CreatePixelShader(const u32 *tokens, IDirect3DPixelShader9 **shader) {
    return MakeShader("CreatePixelShader", tokens, true, shader);
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9 *s) {
    HostGfxLogf("SetVertexShader(%s)", s ? "shader" : "null");
    if (s) s->AddRef();
    if (impl->vs) impl->vs->Release();
    // Only the pointers are compared, so setting the shader already bound marks nothing. A real
    // change marks all groups.
    if (impl->vs != s) impl->Dirty(HostGfxDeviceImpl::kAllGroups);
    impl->vs = s;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9 *s) {
    HostGfxLogf("SetPixelShader(%s)", s ? "shader" : "null");
    if (s) s->AddRef();
    if (impl->ps) impl->ps->Release();
    impl->ps = s;
    return D3D_OK;
}
