// Textures, surfaces and buffers: bytes in memory, copied to OpenGL when drawn and read back
// from it when a render target is locked or copied.
#include "Host/Gfx/HostGfxInt.h"
#include "Host/Gfx/HostGfxShader.h"

// Creates Direct3D 9 resources and serves their locks from byte vectors kept in ordinary memory.
// The device's Create methods check the arguments, fill a new object and enter it in the device's
// resource set where its kind and pool call for that; destructors take it out again. A lock hands
// out a pointer straight into the bytes, and writable texture locks and buffer locks mark a level
// or range dirty at that moment, so unlocking copies nothing. A surface made for a texture level
// shares the texture's bytes and dirty flags. Destructors delete OpenGL names and report the lost
// bindings, so that devices set them again.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <string.h>

#include <algorithm>

namespace {

// The device's set holds plain pointers, so a resource must leave it before its memory goes.
// Resources with a null dev were not entered and are skipped.
void Unregister(IDirect3DResource9 *r) {
    if (r->dev) r->dev->resources.erase(r);
}

// Points the caller into a level's bytes at the rectangle's top left corner, or at the start
// without one. The pitch is that of the whole level, so the caller steps over the rest of each
// row. Nothing is written to the output when the rectangle is refused.
HRESULT LockBytes(std::vector<u8> &bytes, D3DFORMAT format, u32 width, u32 height, D3DLOCKED_RECT *locked,
                  const RECT *rect) {
    if (!locked) return D3DERR_INVALIDCALL;
    u32 pitch = HostGfxPitch(format, width);
    u32 x = 0, y = 0;
    if (rect) {
        // Right and bottom are exclusive, so they may equal the level's size; empty and inverted
        // rectangles fail. The sign of left and top is tested before they are cast to unsigned.
        if (rect->left < 0 || rect->top < 0 || rect->right > (i32)width || rect->bottom > (i32)height ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        x = (u32)rect->left;
        y = (u32)rect->top;
        if (HostGfxIsBlock(format)) {
            // Block formats can only be addressed by whole 4x4 blocks, so both corner coordinates
            // must be multiples of 4: x = 4, y = 2 gives 6 & 3 = 2 and fails. For DXT1 at (8, 4),
            // y becomes block row 1 and x becomes 8 / 4 * 8 = 16 bytes, so the pointer lies one
            // pitch plus 16 bytes in.
            if ((x | y) & 3) return D3DERR_INVALIDCALL;
            y /= 4;
            x = x / 4 * (format == D3DFMT_DXT1 ? 8 : 16);
        } else {
            x *= HostGfxBytesPerPixel(format);
        }
    }
    locked->Pitch = (i32)pitch;
    locked->pBits = bytes.data() + (size_t)y * pitch + x;
    return D3D_OK;
}

// A side stops shrinking at 1 while the other goes on: level 3 of a 16x4 texture is 2x1, since 4
// >> 3 is 0.
u32 LevelSize(u32 size, u32 level) { return std::max(size >> level, 1u); }

}  // namespace

u32 IDirect3DResource9::SetPriority(u32 p) {
    u32 old = priority;
    priority = p;
    return old;
}

// Does nothing: levels keep their dirty marks and are not uploaded early.
void IDirect3DResource9::PreLoad() {}

// Textures ------------------------------------------------------------------------------

IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
    Unregister(this);
    // The names are tested first because HostGfxGlReady makes the context on first use, which a
    // texture without OpenGL names has no need of.
    if ((glName || glFbo) && HostGfxGlReady()) {
        // A deleted texture leaves the units it was bound on; a deleted framebuffer, the binding.
        if (glName) glDeleteTextures(1, &glName);
        if (glFbo) glDeleteFramebuffers(1, &glFbo);
        HostGfxGlStateLost(HOST_GFX_LOST_TEXTURES);
        if (glFbo) HostGfxGlStateLost(HOST_GFX_LOST_FRAMEBUFFER);
    }
}

// Only managed textures take a new level of detail; in other pools the value stays and is returned
// unchanged. It is clamped to the last level, so 20 on a texture of 9 levels becomes 8.
// MakeTexture gives at least one level, so levels - 1 cannot wrap.
u32 IDirect3DBaseTexture9::SetLOD(u32 newLod) {
    HostGfxLogf("SetLOD(%u)", newLod);
    u32 old = lod;
    if (pool == D3DPOOL_MANAGED) lod = std::min(newLod, levels - 1);
    if (lod != old) glParamsSet = false;  // the GL texture's base level is set again when next bound
    return old;
}

u32 IDirect3DBaseTexture9::GetLOD() { return lod; }
u32 IDirect3DBaseTexture9::GetLevelCount() { return levels; }

HRESULT IDirect3DTexture9::GetLevelDesc(u32 level, D3DSURFACE_DESC *desc) {
    if (level >= levels || !desc) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, LevelSize(width, level),
                            LevelSize(height, level)};
    return D3D_OK;
}

// Each call makes a new surface object, so two calls for one level give two objects over the same
// bytes. The surface takes a reference on the texture, which its destructor releases; without it
// the texture could go first and Bytes() would reach into freed memory.
HRESULT IDirect3DTexture9::GetSurfaceLevel(u32 level, IDirect3DSurface9 **surface) {
    if (!surface || level >= levels) return D3DERR_INVALIDCALL;
    auto *s = new IDirect3DSurface9();
    s->kind = IDirect3DSurface9::TextureLevel;
    s->texture = this;
    AddRef();
    s->level = level;
    GetLevelDesc(level, &s->desc);
    *surface = s;
    return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(u32 level, D3DLOCKED_RECT *locked, const RECT *rect, u32 flags) {
    HostGfxLogf("LockRect(%u, 0x%x)", level, flags);
    // An injected failure comes before the argument checks, so it wins even over a call that would
    // have failed by itself. D3D_OK is zero, so the condition is true only for another result.
    if (HRESULT hr = HostGfxInjected("LockRect")) return hr;
    if (level >= levels || (usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    HRESULT hr = LockBytes(bits[level], format, LevelSize(width, level), LevelSize(height, level), locked, rect);
    // The level is marked when locked, since UnlockRect only checks the level number. A read-only
    // lock leaves the flag as it was, which spares an upload of unchanged bytes.
    if (hr == D3D_OK && !(flags & D3DLOCK_READONLY)) dirty[level] = true;
    return hr;
}

HRESULT IDirect3DTexture9::UnlockRect(u32 level) {
    HostGfxLogf("UnlockRect(%u)", level);
    return level < levels ? D3D_OK : D3DERR_INVALIDCALL;
}

// Dirt is kept per level, not per rectangle, so the rectangle is ignored and all levels are
// marked.
HRESULT IDirect3DTexture9::AddDirtyRect(const RECT *rect) {
    HostGfxLogf("AddDirtyRect");
    std::fill(dirty.begin(), dirty.end(), true);
    return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(u32 level, D3DSURFACE_DESC *desc) {
    if (level >= levels || !desc) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, LevelSize(width, level),
                            LevelSize(width, level)};
    return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES f, u32 level, D3DLOCKED_RECT *locked, const RECT *rect,
                                        u32 flags) {
    HostGfxLogf("LockRect(face %u, %u, 0x%x)", f, level, flags);
    if (HRESULT hr = HostGfxInjected("LockRect")) return hr;
    // The cast to unsigned lets one comparison refuse negative faces as well as those past the
    // sixth.
    if (level >= levels || (u32)f >= 6 || (usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // Levels of one face lie together, face after face: with 4 levels, level 1 of face 2 is entry
    // 2 * 4 + 1 = 9. MakeTexture, Bytes and UpdateTexture count the same way, so a change of
    // layout must reach all of them.
    u32 i = (u32)f * levels + level;
    HRESULT hr = LockBytes(bits[i], format, LevelSize(width, level), LevelSize(width, level), locked, rect);
    if (hr == D3D_OK && !(flags & D3DLOCK_READONLY)) dirty[i] = true;
    return hr;
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES f, u32 level) {
    HostGfxLogf("UnlockRect(face %u, %u)", f, level);
    return level < levels && (u32)f < 6 ? D3D_OK : D3DERR_INVALIDCALL;
}

// Surfaces ------------------------------------------------------------------------------

IDirect3DSurface9::~IDirect3DSurface9() {
    Unregister(this);
    // Gives back the reference taken when the surface was made for a texture level; this may
    // destroy the texture.
    if (texture) texture->Release();
    if ((glColor || glDepth || glFbo) && HostGfxGlReady()) {
        if (glColor) glDeleteRenderbuffers(1, &glColor);
        if (glDepth) glDeleteRenderbuffers(1, &glDepth);
        if (glFbo) glDeleteFramebuffers(1, &glFbo);
        HostGfxGlStateLost(HOST_GFX_LOST_FRAMEBUFFER);
    }
}

// A level surface has no storage of its own: writes through it land in the texture. The vector of
// a depth-stencil surface stays empty, which is why LockRect refuses that kind.
std::vector<u8> &IDirect3DSurface9::Bytes() {
    if (kind == TextureLevel) return texture->bits[face * texture->levels + level];
    return own;
}

u32 IDirect3DSurface9::Pitch() const { return HostGfxPitch(desc.Format, desc.Width); }

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC *out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT *locked, const RECT *rect, u32 flags) {
    HostGfxLogf("Surface.LockRect(0x%x)", flags);
    if (HRESULT hr = HostGfxInjected("Surface.LockRect")) return hr;
    if (kind == DepthStencil) return D3DERR_INVALIDCALL;
    if (kind == TextureLevel && (texture->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // A back buffer can be locked only if the device was set up with the lockable flag; one
    // without a device is refused too.
    if (kind == BackBuffer && !(dev && (dev->params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)))
        return D3DERR_INVALIDCALL;
    // When OpenGL has drawn to the surface since memory was last brought up to date, the pixels
    // are fetched first, or the caller would see old bytes.
    if (gpuNewer && dev) dev->ReadBack(this);
    HRESULT hr = LockBytes(Bytes(), desc.Format, desc.Width, desc.Height, locked, rect);
    // The flag belongs to the texture, so a write through the surface must set it there for the
    // level to be uploaded again.
    if (hr == D3D_OK && kind == TextureLevel && !(flags & D3DLOCK_READONLY))
        texture->dirty[face * texture->levels + level] = true;
    return hr;
}

HRESULT IDirect3DSurface9::UnlockRect() {
    HostGfxLogf("Surface.UnlockRect");
    return D3D_OK;
}

// Buffers -------------------------------------------------------------------------------

HostGfxBuffer::~HostGfxBuffer() {
    Unregister(this);
    if (glName && HostGfxGlReady()) {
        glDeleteBuffers(1, &glName);
        HostGfxGlStateLost(HOST_GFX_LOST_BUFFERS);
    }
}

HRESULT HostGfxBuffer::Lock(u32 offset, u32 size, void **data, u32 flags) {
    HostGfxLogf("%s(%u, %u, 0x%x)", lockName, offset, size, flags);
    if (HRESULT hr = HostGfxInjected(lockName)) return hr;
    // The offset is checked first so that the subtraction cannot wrap. In a buffer of 100 bytes at
    // offset 60, size 40 passes and 41 fails; size 0 means everything up to the end.
    if (!data || offset > bytes.size() || (size && size > bytes.size() - offset)) return D3DERR_INVALIDCALL;
    *data = bytes.data() + offset;
    MarkDirty(offset, size ? offset + size : (u32)bytes.size());
    // Both Lock and Unlock raise the version, so a version noted between the two no longer matches
    // once the caller has finished writing.
    version++;
    return D3D_OK;
}

// Keeps one range, from inclusive and to exclusive, widened to cover each new lock. Locks of 0 to
// 16 and 64 to 80 give 0 to 80, with the untouched gap included.
void HostGfxBuffer::MarkDirty(u32 from, u32 to) {
    if (!dirty) {
        dirtyFrom = from;
        dirtyTo = to;
    } else {
        dirtyFrom = std::min(dirtyFrom, from);
        dirtyTo = std::max(dirtyTo, to);
    }
    dirty = true;
}

HRESULT HostGfxBuffer::Unlock() {
    // The precision prints just the first two characters of the lock's name, enough to tell the
    // buffer kinds apart in the log.
    HostGfxLogf("%.2s.Unlock", lockName);
    version++;  // the bytes were written up to now
    return D3D_OK;
}

// Each shader owns its info record; deleting a null one is harmless.
IDirect3DVertexShader9::~IDirect3DVertexShader9() { delete info; }
IDirect3DPixelShader9::~IDirect3DPixelShader9() { delete info; }

// Creation ------------------------------------------------------------------------------

namespace {

// Enters a resource in the device's set without taking a reference, so the set does not keep it
// alive. Setting dev is what lets the destructor find the set again.
template <class T>
T *Register(HostGfxDeviceImpl *dev, T *r) {
    r->dev = dev;
    dev->resources.insert(r);
    return r;
}

// Checks the arguments, then fills a texture of 1 or 6 faces. Every check comes before the first
// write and before registration, so after a failure the caller only has to release the object.
HRESULT MakeTexture(HostGfxDeviceImpl *dev, IDirect3DBaseTexture9 *t, u32 width, u32 height, u32 faces, u32 levels,
                    u32 usage, D3DFORMAT format, D3DPOOL pool) {
    // Block formats report 0 bytes per pixel, so they need the second test to be told from formats
    // that are not supported.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || HostGfxIsDepth(format) ||
        (HostGfxBytesPerPixel(format) == 0 && !HostGfxIsBlock(format)))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Counts the levels down to 1x1 by the longer side: 256x64 gives 9, as 256 >> 8 is still 1 and
    // 256 >> 9 is 0. A request for 0 levels, or for more than this, gets the full chain.
    u32 full = 1;
    while ((std::max(width, height) >> full) > 0) full++;
    if (levels == 0 || levels > full) levels = full;
    t->format = format;
    t->pool = pool;
    t->usage = usage;
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->faces = faces;
    t->bits.resize(faces * levels);
    // Levels start dirty, so that the zeroed bytes count as not yet uploaded even if the caller
    // never locks them.
    t->dirty.assign(faces * levels, true);
    for (u32 f = 0; f < faces; f++)
        for (u32 l = 0; l < levels; l++)
            t->bits[f * levels + l].assign(HostGfxLevelBytes(format, LevelSize(width, l), LevelSize(height, l)), 0);
    // System-memory and scratch textures stay out of the device's set; the other pools are
    // entered.
    if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) Register(dev, t);
    return D3D_OK;
}

}  // namespace

HRESULT IDirect3DDevice9::CreateTexture(u32 width, u32 height, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DTexture9 **texture, void *shared) {
    HostGfxLogf("CreateTexture(%u, %u, %u, 0x%x, %u, %u)", width, height, levels, usage, format, pool);
    // The result is cleared before anything can fail, injected failures included, so the caller
    // finds null after an error. The other Create methods keep this order too.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateTexture")) return hr;
    auto *t = new IDirect3DTexture9();
    if (HRESULT hr = MakeTexture(impl, t, width, height, 1, levels, usage, format, pool); FAILED(hr)) {
        t->Release();
        return hr;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(u32 edge, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9 **texture, void *shared) {
    HostGfxLogf("CreateCubeTexture(%u, %u, 0x%x, %u, %u)", edge, levels, usage, format, pool);
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateCubeTexture")) return hr;
    auto *t = new IDirect3DCubeTexture9();
    // A cube is square, so the edge serves as width and height, and each of the six faces gets its
    // own chain of levels.
    if (HRESULT hr = MakeTexture(impl, t, edge, edge, 6, levels, usage, format, pool); FAILED(hr)) {
        t->Release();
        return hr;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(u32 length, u32 usage, u32 fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9 **buffer, void *shared) {
    HostGfxLogf("CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, pool);
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateVertexBuffer")) return hr;
    if (length == 0) return D3DERR_INVALIDCALL;
    // Buffers are entered in the device's set whatever their pool, unlike textures and surfaces.
    // The length is checked before this, so a refused call leaves nothing registered.
    auto *b = Register(impl, new IDirect3DVertexBuffer9());
    b->bytes.assign(length, 0);
    b->usage = usage;
    b->fvf = fvf;
    b->pool = pool;
    *buffer = b;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(u32 length, u32 usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9 **buffer, void *shared) {
    HostGfxLogf("CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, format, pool);
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateIndexBuffer")) return hr;
    // Only 16-bit and 32-bit indices exist, so any other format is refused before the buffer is
    // made.
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
    auto *b = Register(impl, new IDirect3DIndexBuffer9());
    b->bytes.assign(length, 0);
    b->usage = usage;
    b->format = format;
    b->pool = pool;
    *buffer = b;
    return D3D_OK;
}

namespace {

// Does no checking; callers validate size and format first. Depth-stencil surfaces get no bytes in
// memory. Only default-pool surfaces are registered; the rest have a null dev, so LockRect never
// reads them back and the destructor has no set to leave.
IDirect3DSurface9 *NewSurface(HostGfxDeviceImpl *dev, IDirect3DSurface9::Kind kind, u32 width, u32 height,
                              D3DFORMAT format, D3DPOOL pool, u32 usage) {
    auto *s = new IDirect3DSurface9();
    s->kind = kind;
    s->desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    if (kind != IDirect3DSurface9::DepthStencil) s->own.assign(HostGfxLevelBytes(format, width, height), 0);
    if (pool == D3DPOOL_DEFAULT) Register(dev, s);
    else s->dev = nullptr;
    return s;
}

}  // namespace

// Opens NewSurface to other files. The kind is cast unchecked, so it must be a value of
// IDirect3DSurface9::Kind.
IDirect3DSurface9 *HostGfxNewSurface(HostGfxDeviceImpl *dev, int kind, u32 width, u32 height, D3DFORMAT format,
                                     D3DPOOL pool, u32 usage) {
    return NewSurface(dev, (IDirect3DSurface9::Kind)kind, width, height, format, pool, usage);
}

HRESULT IDirect3DDevice9::CreateRenderTarget(u32 width, u32 height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                             u32 quality, i32 lockable, IDirect3DSurface9 **surface, void *shared) {
    HostGfxLogf("CreateRenderTarget(%u, %u, %u, %u)", width, height, format, ms);
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateRenderTarget")) return hr;
    // Zero bytes per pixel also rules out block-compressed formats, which CreateTexture accepts.
    if (width == 0 || height == 0 || HostGfxBytesPerPixel(format) == 0 || HostGfxIsDepth(format))
        return D3DERR_INVALIDCALL;
    auto *s = NewSurface(impl, IDirect3DSurface9::RenderTarget, width, height, format, D3DPOOL_DEFAULT,
                         D3DUSAGE_RENDERTARGET);
    // NewSurface describes every surface as not multisampled, so the requested values are put in
    // afterwards for GetDesc to report.
    s->desc.MultiSampleType = ms;
    s->desc.MultiSampleQuality = quality;
    *surface = s;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(u32 width, u32 height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                                    u32 quality, i32 discard, IDirect3DSurface9 **surface,
                                                    void *shared) {
    HostGfxLogf("CreateDepthStencilSurface(%u, %u, %u)", width, height, format);
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateDepthStencilSurface")) return hr;
    if (width == 0 || height == 0 || !HostGfxIsDepth(format)) return D3DERR_INVALIDCALL;
    *surface = NewSurface(impl, IDirect3DSurface9::DepthStencil, width, height, format, D3DPOOL_DEFAULT,
                          D3DUSAGE_DEPTHSTENCIL);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(u32 width, u32 height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9 **surface, void *shared) {
    HostGfxLogf("CreateOffscreenPlainSurface(%u, %u, %u, %u)", width, height, format, pool);
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateOffscreenPlainSurface")) return hr;
    // The pool is the caller's choice here, and it decides in NewSurface whether the surface is
    // registered with the device.
    if (width == 0 || height == 0 || HostGfxBytesPerPixel(format) == 0 || HostGfxIsDepth(format))
        return D3DERR_INVALIDCALL;
    *surface = NewSurface(impl, IDirect3DSurface9::Plain, width, height, format, pool, 0);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9 *src, IDirect3DBaseTexture9 *dst) {
    HostGfxLogf("UpdateTexture");
    if (HRESULT hr = HostGfxInjected("UpdateTexture")) return hr;
    // Copies go only from system memory to the default pool, and format, faces and top-level size
    // must agree. Level counts may differ: as both chains start at the same size, equal level
    // numbers have equal sizes.
    if (!src || !dst || src->pool != D3DPOOL_SYSTEMMEM || dst->pool != D3DPOOL_DEFAULT || src->format != dst->format ||
        src->faces != dst->faces || src->width != dst->width || src->height != dst->height)
        return D3DERR_INVALIDCALL;
    u32 n = std::min(src->levels, dst->levels);
    for (u32 f = 0; f < src->faces; f++)
        for (u32 l = 0; l < n; l++) {
            // Each side is indexed with its own level count: with 3 source levels and 1
            // destination level, face 2 is copied from entry 6 to entry 2. Whole levels are copied
            // whether or not the source is marked dirty, and the source's flags are left alone.
            dst->bits[f * dst->levels + l] = src->bits[f * src->levels + l];
            dst->dirty[f * dst->levels + l] = true;
        }
    return D3D_OK;
}
