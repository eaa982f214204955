// The Direct3D 8 runtime object and device, on the engine of the Direct3D 9 stand-in: calls of
// the same shape go straight to the engine device (which logs and injects them under their
// own names); calls that Direct3D 8 shapes differently are logged and injected here under
// the Direct3D 8 name and carried out on the engine quietly.
#include "Host/Gfx/HostGfx8.h"

#include <string.h>

#include <algorithm>

#include "Host/Gfx/HostGfxInt.h"

namespace {

// Turns Direct3D 8 calls and structures into calls on an engine runtime and device, and translates
// the answers back. Direct3DCreate8 makes a runtime that holds an IDirect3D9; its CreateDevice
// wraps the engine device it gets in an IDirect3DDevice8. Surfaces, textures and buffers are the
// engine's own objects and pass through unwrapped, so the Direct3D 8 descriptions are overloads on
// the engine classes. Calls such as SetRenderTarget and CopyRects log themselves, ask
// HostGfxInjected for a forced result, check their arguments, and only then touch the engine. Some
// getters and CopyRects read the shared device state in engine->impl directly.
bool s_available = true;

// Engine calls made on behalf of a Direct3D 8 call stay out of the call log.
struct Quiet {
    // Holds the earlier setting, so a Quiet inside another one leaves the log off when it ends
    // instead of switching it back on.
    bool was;
    // Logging stays off until the enclosing block ends, early returns included. Declare it after
    // the method's own HostGfxLogf call, or that line is lost too.
    Quiet() : was(HostGfxLogOn()) { HostGfxLogEnable(false); }
    ~Quiet() { HostGfxLogEnable(was); }
};

// The engine structure starts zeroed, so fields that Direct3D 8 lacks, such as the multisample
// quality, stay 0.
D3DPRESENT_PARAMETERS ToEngine(const D3DPRESENT_PARAMETERS8 &p) {
    D3DPRESENT_PARAMETERS e{};
    e.BackBufferWidth = p.BackBufferWidth;
    e.BackBufferHeight = p.BackBufferHeight;
    e.BackBufferFormat = p.BackBufferFormat;
    e.BackBufferCount = p.BackBufferCount;
    e.MultiSampleType = p.MultiSampleType;
    e.SwapEffect = p.SwapEffect;
    e.hDeviceWindow = p.hDeviceWindow;
    e.Windowed = p.Windowed;
    e.EnableAutoDepthStencil = p.EnableAutoDepthStencil;
    e.AutoDepthStencilFormat = p.AutoDepthStencilFormat;
    e.Flags = p.Flags;
    e.FullScreen_RefreshRateInHz = p.FullScreen_RefreshRateInHz;
    // The same setting under another name. For a windowed device ValidParams has already made sure
    // it is 0, the default interval.
    e.PresentationInterval = p.FullScreen_PresentationInterval;
    return e;
}

// Hands back just the back buffer's size, format and count, as the engine left them after creation
// or reset. The caller's other fields keep their values.
void FromEngine(const D3DPRESENT_PARAMETERS &e, D3DPRESENT_PARAMETERS8 *p) {
    p->BackBufferWidth = e.BackBufferWidth;
    p->BackBufferHeight = e.BackBufferHeight;
    p->BackBufferFormat = e.BackBufferFormat;
    p->BackBufferCount = e.BackBufferCount;
}

// Direct3D 8 takes no refresh rate or presentation interval for a windowed device.
bool ValidParams(const D3DPRESENT_PARAMETERS8 &p) {
    // A windowed request with a refresh rate of 60 fails here; a full-screen one passes with
    // whatever rate and interval it has.
    return !p.Windowed || (p.FullScreen_RefreshRateInHz == 0 && p.FullScreen_PresentationInterval == 0);
}

// Shared by the runtime's and the device's GetDeviceCaps. It asks the engine for its caps and
// narrows them to Direct3D 8 terms; on failure the caller's structure is not written. Fields not
// assigned below stay zero.
HRESULT CapsOf(IDirect3D9 *engine, u32 adapter, D3DDEVTYPE type, D3DCAPS8 *out) {
    if (!out) return D3DERR_INVALIDCALL;
    D3DCAPS9 c{};
    if (HRESULT hr = engine->GetDeviceCaps(adapter, type, &c); FAILED(hr)) return hr;
    // May be null; the values that come from the profile then add nothing or read 0.
    const HostGfxAdapterProfile *p = HostGfxAdapterProfileAt(adapter);
    *out = D3DCAPS8{};
    out->DeviceType = c.DeviceType;
    out->AdapterOrdinal = adapter;
    // The profile's Direct3D 8 bits are added to the engine's Caps2 and do not replace them.
    out->Caps2 = c.Caps2 | (p ? p->d3d8Caps2 : 0);
    out->DevCaps = c.DevCaps;
    out->TextureCaps = c.TextureCaps;
    out->TextureFilterCaps = c.TextureFilterCaps;
    out->CubeTextureFilterCaps = c.CubeTextureFilterCaps;
    out->MaxTextureWidth = c.MaxTextureWidth;
    out->MaxTextureHeight = c.MaxTextureHeight;
    out->MaxAnisotropy = c.MaxAnisotropy;
    out->MaxTextureBlendStages = c.MaxTextureBlendStages;
    out->MaxSimultaneousTextures = c.MaxSimultaneousTextures;
    out->VertexProcessingCaps = p ? p->d3d8VertexProcessingCaps : 0;
    out->MaxActiveLights = c.MaxActiveLights;
    out->MaxUserClipPlanes = c.MaxUserClipPlanes;
    out->MaxVertexBlendMatrices = c.MaxVertexBlendMatrices;
    // Indexed blending is reported through the shader version: 255 from vertex shader 1.1 up,
    // otherwise 0.
    out->MaxVertexBlendMatrixIndex = c.VertexShaderVersion >= D3DVS_VERSION(1, 1) ? 255 : 0;
    out->MaxPrimitiveCount = c.MaxPrimitiveCount;
    out->MaxVertexIndex = c.MaxVertexIndex;
    out->MaxStreams = c.MaxStreams;
    // Direct3D 8 knows vertex shaders up to 1.1 and pixel shaders up to 1.4.
    out->VertexShaderVersion = std::min(c.VertexShaderVersion, D3DVS_VERSION(1, 1));
    // The minimum above caps a high version, so 3.0 becomes 1.1, but a version word below 1.0
    // would keep its non-zero high half. Callers get a plain 0 for no shaders.
    if (c.VertexShaderVersion < D3DVS_VERSION(1, 0)) out->VertexShaderVersion = 0;
    // With vertex shaders at least 96 constants are reported: an engine value of 256 stays 256,
    // and one of 32 would become 96.
    out->MaxVertexShaderConst = c.VertexShaderVersion >= D3DVS_VERSION(1, 1) ? std::max(c.MaxVertexShaderConst, 96u) : 0;
    // Pixel shader 2.0 is reported as 1.4, while 1.1 stays 1.1.
    out->PixelShaderVersion = std::min(c.PixelShaderVersion, D3DPS_VERSION(1, 4));
    if (c.PixelShaderVersion < D3DPS_VERSION(1, 0)) out->PixelShaderVersion = 0;
    // Tests the version already narrowed above, so this range is 0 exactly when no pixel shader
    // version is reported.
    out->MaxPixelShaderValue = out->PixelShaderVersion ? 8.0f : 0.0f;
    return D3D_OK;
}

// The engine's sampler state of a Direct3D 8 texture-stage state, 0 when it is none.
u32 SamplerOf(u32 type) {
    // Direct3D 9 moved these states from the texture stage to the sampler. Returning 0 for the
    // rest works because the D3DSAMP values start at 1.
    switch (type) {
    case D3DTSS_ADDRESSU: return D3DSAMP_ADDRESSU;
    case D3DTSS_ADDRESSV: return D3DSAMP_ADDRESSV;
    case D3DTSS_ADDRESSW: return D3DSAMP_ADDRESSW;
    case D3DTSS_BORDERCOLOR: return D3DSAMP_BORDERCOLOR;
    case D3DTSS_MAGFILTER: return D3DSAMP_MAGFILTER;
    case D3DTSS_MINFILTER: return D3DSAMP_MINFILTER;
    case D3DTSS_MIPFILTER: return D3DSAMP_MIPFILTER;
    case D3DTSS_MIPMAPLODBIAS: return D3DSAMP_MIPMAPLODBIAS;
    case D3DTSS_MAXMIPLEVEL: return D3DSAMP_MAXMIPLEVEL;
    case D3DTSS_MAXANISOTROPY: return D3DSAMP_MAXANISOTROPY;
    default: return 0;
    }
}

// True for surfaces that can be rendered into. A texture level counts only if its texture was
// created with render-target usage; depth surfaces do not count.
bool Drawable(const IDirect3DSurface9 *s) {
    return s->kind == IDirect3DSurface9::BackBuffer || s->kind == IDirect3DSurface9::RenderTarget ||
           (s->kind == IDirect3DSurface9::TextureLevel && (s->texture->usage & D3DUSAGE_RENDERTARGET));
}

// Right and bottom are exclusive, and empty or inverted rectangles fail. On a surface 64 wide, 0
// to 64 passes, while 0 to 65 and 10 to 10 do not.
bool Inside(const RECT &r, const D3DSURFACE_DESC &d) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= (i32)d.Width &&
           r.bottom <= (i32)d.Height;
}

}  // namespace

// ---- resources ----

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC8 *out) {
    // The Direct3D 8 description also carries the size in bytes, which is worked out here from
    // format, width and height.
    if (!out) return D3DERR_INVALIDCALL;
    *out = D3DSURFACE_DESC8{desc.Format, desc.Type, desc.Usage, desc.Pool,
                            HostGfxLevelBytes(desc.Format, desc.Width, desc.Height), desc.MultiSampleType,
                            desc.Width, desc.Height};
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetLevelDesc(u32 level, D3DSURFACE_DESC8 *out) {
    D3DSURFACE_DESC d{};
    if (!out) return D3DERR_INVALIDCALL;
    // The type of &d selects the Direct3D 9 overload, so this is no recursion. If that call fails,
    // its code is returned and out stays unwritten.
    if (HRESULT hr = GetLevelDesc(level, &d); FAILED(hr)) return hr;
    *out = D3DSURFACE_DESC8{d.Format, d.Type, d.Usage, d.Pool, HostGfxLevelBytes(d.Format, d.Width, d.Height),
                            d.MultiSampleType, d.Width, d.Height};
    return D3D_OK;
}

// ---- the runtime object ----

IDirect3D8 *Direct3DCreate8(u32 sdkVersion) {
    // Logged before the checks, so a refused creation shows up in the log as well.
    HostGfxLogf("Direct3DCreate8(%u)", sdkVersion);
    if (!s_available || sdkVersion != D3D8_SDK_VERSION) return nullptr;
    auto *d3d = new IDirect3D8();
    d3d->engine = new IDirect3D9();
    return d3d;
}

IDirect3D8::~IDirect3D8() {
    // Drops the hold on the engine runtime that Direct3DCreate8 created for this object.
    if (engine) engine->Release();
}

u32 IDirect3D8::GetAdapterCount() { return engine->GetAdapterCount(); }

HRESULT IDirect3D8::GetAdapterIdentifier(u32 adapter, u32 flags, D3DADAPTER_IDENTIFIER8 *id) {
    return engine->GetAdapterIdentifier(adapter, flags, id);
}

HRESULT IDirect3D8::GetDeviceCaps(u32 adapter, D3DDEVTYPE type, D3DCAPS8 *caps) {
    return CapsOf(engine, adapter, type, caps);
}

u32 IDirect3D8::GetAdapterModeCount(u32 adapter) {
    const HostGfxAdapterProfile *p = HostGfxAdapterProfileAt(adapter);
    // Each profile mode is offered twice, once per display format, so 3 modes count as 6. An
    // unknown adapter has none.
    return p ? (u32)p->modes.size() * 2 : 0;
}

HRESULT IDirect3D8::EnumAdapterModes(u32 adapter, u32 mode, D3DDISPLAYMODE *out) {
    HostGfxLogf("EnumAdapterModes(%u, %u)", adapter, mode);
    // Zero means nothing was injected and the call goes on; another value becomes the call's
    // result.
    if (HRESULT hr = HostGfxInjected("EnumAdapterModes")) return hr;
    const HostGfxAdapterProfile *p = HostGfxAdapterProfileAt(adapter);
    // A profile without modes is turned away here too, since any index is at least 0. That keeps
    // the modulo below from dividing by zero.
    if (!p || !out || mode >= p->modes.size() * 2) return D3DERR_INVALIDCALL;
    // The first n indices are the 32-bit modes and the next n the same modes in 16 bits. With n =
    // 3, index 4 gives size 4 % 3 = 1 as R5G6B5.
    u32 n = (u32)p->modes.size();
    *out = p->modes[mode % n];
    out->Format = mode < n ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    return D3D_OK;
}

HRESULT IDirect3D8::GetAdapterDisplayMode(u32 adapter, D3DDISPLAYMODE *mode) {
    return engine->GetAdapterDisplayMode(adapter, mode);
}

HRESULT IDirect3D8::CheckDeviceFormat(u32 adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, u32 usage,
                                      D3DRESOURCETYPE rtype, D3DFORMAT format) {
    return engine->CheckDeviceFormat(adapter, type, displayFormat, usage, rtype, format);
}

HRESULT IDirect3D8::CheckDepthStencilMatch(u32 adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                           D3DFORMAT rtFormat, D3DFORMAT depthFormat) {
    return engine->CheckDepthStencilMatch(adapter, type, displayFormat, rtFormat, depthFormat);
}

HRESULT IDirect3D8::CheckDeviceMultiSampleType(u32 adapter, D3DDEVTYPE type, D3DFORMAT format, i32 windowed,
                                               D3DMULTISAMPLE_TYPE ms) {
    // The last argument would receive the number of quality levels, which Direct3D 8 does not
    // have.
    return engine->CheckDeviceMultiSampleType(adapter, type, format, windowed, ms, nullptr);
}

HRESULT IDirect3D8::CreateDevice(u32 adapter, D3DDEVTYPE type, void *window, u32 behaviour,
                                 D3DPRESENT_PARAMETERS8 *params, IDirect3DDevice8 **device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    // Checked before any engine call. The caller's device pointer is already null by now, so this
    // and later failures leave it null.
    if (!params || !ValidParams(*params)) {
        HostGfxLogf("CreateDevice refused: windowed with a refresh rate or interval");
        return D3DERR_INVALIDCALL;
    }
    D3DPRESENT_PARAMETERS e = ToEngine(*params);
    IDirect3DDevice9 *d9 = nullptr;
    // The engine works on the converted copy, so the caller's parameters stay as they were if
    // creation fails.
    if (HRESULT hr = engine->CreateDevice(adapter, type, window, behaviour, &e, &d9); FAILED(hr)) return hr;
    // Must come before params is stored in the device, so that the stored copy has the engine's
    // back buffer values.
    FromEngine(e, params);
    auto *d = new IDirect3DDevice8();
    d->engine = d9;
    d->adapter = adapter;
    d->behaviour = behaviour;
    d->params = *params;
    // Comes last because it is given the device itself, whose engine, adapter and parameters are
    // set by this point.
    d->draw = HostGfx8DrawCreate(d);
    *device = d;
    return D3D_OK;
}

// Affects later Direct3DCreate8 calls only; runtimes that already exist keep working.
void HostGfx8SetAvailable(bool available) { s_available = available; }

void HostGfx8ResetForTests() {
    s_available = true;
    HostGfxResetForTests();
}

void HostGfx8InjectDeviceLost(IDirect3DDevice8 *device) { HostGfxInjectDeviceLost(device->engine); }

// ---- the device ----

IDirect3DDevice8::~IDirect3DDevice8() {
    // Runs while the engine device still exists. The cursor image goes next and the engine last.
    HostGfx8DrawDestroy(this);
    if (cursor) cursor->Release();
    if (engine) engine->Release();
}

HRESULT IDirect3DDevice8::TestCooperativeLevel() { return engine->TestCooperativeLevel(); }

HRESULT IDirect3DDevice8::Reset(D3DPRESENT_PARAMETERS8 *p) {
    if (!p || !ValidParams(*p)) {
        HostGfxLogf("Reset refused: windowed with a refresh rate or interval");
        return D3DERR_INVALIDCALL;
    }
    D3DPRESENT_PARAMETERS e = ToEngine(*p);
    // A failed reset returns before params and the drawing state change, so both still describe
    // the device as it was.
    if (HRESULT hr = engine->Reset(&e); FAILED(hr)) return hr;
    FromEngine(e, p);
    // Stored before HostGfx8DrawReset, which receives this device and so finds the new parameters
    // in it.
    params = *p;
    HostGfx8DrawReset(this);
    return D3D_OK;
}

HRESULT IDirect3DDevice8::Present(const RECT *src, const RECT *dst, void *window, const void *dirty) {
    return engine->Present(src, dst, window, dirty);
}

HRESULT IDirect3DDevice8::BeginScene() { return engine->BeginScene(); }
HRESULT IDirect3DDevice8::EndScene() { return engine->EndScene(); }

HRESULT IDirect3DDevice8::Clear(u32 count, const D3DRECT *rects, u32 flags, u32 colour, float z, u32 stencil) {
    return engine->Clear(count, rects, flags, colour, z, stencil);
}

HRESULT IDirect3DDevice8::SetViewport(const D3DVIEWPORT8 *viewport) { return engine->SetViewport(viewport); }
HRESULT IDirect3DDevice8::GetViewport(D3DVIEWPORT8 *viewport) { return engine->GetViewport(viewport); }

HRESULT IDirect3DDevice8::SetRenderState(u32 state, u32 value) {
    // The state goes to the engine under its own number first, and this result is what the caller
    // gets. The depth bias set below is an extra whose result is ignored.
    HRESULT hr = engine->SetRenderState((D3DRENDERSTATETYPE)state, value);
    if (state == D3DRS_ZBIAS && SUCCEEDED(hr)) {
        // Each step of the z bias (0-16) pulls the primitive 16 units of a 24-bit depth
        // buffer towards the viewer.
        float bias = -(float)std::min(value, 16u) * 16.0f / 16777215.0f;
        // Float states travel as raw bits in a 32-bit value. A z bias of 1 gives about -0.00000095
        // and 16 about -0.0000153; 40 is clamped to 16.
        u32 bits;
        memcpy(&bits, &bias, sizeof bits);
        Quiet q;
        engine->SetRenderState(D3DRS_DEPTHBIAS, bits);
    }
    return hr;
}

HRESULT IDirect3DDevice8::GetRenderState(u32 state, u32 *value) {
    return engine->GetRenderState((D3DRENDERSTATETYPE)state, value);
}

HRESULT IDirect3DDevice8::SetTextureStageState(u32 stage, u32 type, u32 value) {
    u32 sampler = SamplerOf(type);
    // States that are not sampler states keep their shape, so the engine logs them itself. The
    // sampler ones are handled below under the Direct3D 8 name.
    if (!sampler) return engine->SetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type, value);
    // Logged before the filter is replaced, so the log shows the value the caller passed.
    HostGfxLogf("SetTextureStageState(%u, %u, 0x%x)", stage, type, value);
    if (HRESULT hr = HostGfxInjected("SetTextureStageState")) return hr;
    if (stage >= 8) return D3DERR_INVALIDCALL;
    // The cubic filters of Direct3D 8 draw as linear ones.
    if ((sampler == D3DSAMP_MAGFILTER || sampler == D3DSAMP_MINFILTER) && value > D3DTEXF_ANISOTROPIC)
        value = D3DTEXF_LINEAR;
    // By now a magnification or minification filter of 4 or 5 has become 2, linear. The mip filter
    // is passed on unchanged.
    Quiet q;
    return engine->SetSamplerState(stage, (D3DSAMPLERSTATETYPE)sampler, value);
}

HRESULT IDirect3DDevice8::GetTextureStageState(u32 stage, u32 type, u32 *value) {
    // The lookup below indexes the engine's state arrays directly, with no engine call to check
    // the arguments, so these limits guard the arrays.
    if (stage >= 8 || !value || type >= D3DTSS_COUNT8) return D3DERR_INVALIDCALL;
    u32 sampler = SamplerOf(type);
    *value = sampler ? engine->impl->samp[stage][sampler] : engine->impl->tss[stage][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice8::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    return engine->SetTransform(state, matrix);
}

HRESULT IDirect3DDevice8::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) {
    return engine->GetTransform(state, matrix);
}

HRESULT IDirect3DDevice8::SetMaterial(const D3DMATERIAL8 *material) { return engine->SetMaterial(material); }
HRESULT IDirect3DDevice8::SetLight(u32 index, const D3DLIGHT8 *light) { return engine->SetLight(index, light); }
HRESULT IDirect3DDevice8::LightEnable(u32 index, i32 enable) { return engine->LightEnable(index, enable); }
HRESULT IDirect3DDevice8::SetClipPlane(u32 index, const float *plane) { return engine->SetClipPlane(index, plane); }
HRESULT IDirect3DDevice8::GetClipPlane(u32 index, float *plane) {
    // Read straight from the engine's array, so the index must be checked here: 0 to 5 are valid.
    if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
    memcpy(plane, engine->impl->clipPlanes[index], sizeof engine->impl->clipPlanes[index]);
    return D3D_OK;
}

HRESULT IDirect3DDevice8::SetTexture(u32 stage, IDirect3DBaseTexture8 *texture) {
    return engine->SetTexture(stage, texture);
}

HRESULT IDirect3DDevice8::CreateTexture(u32 width, u32 height, u32 levels, u32 usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture8 **texture) {
    // The final null is the shared handle of Direct3D 9, which has no Direct3D 8 counterpart. The
    // other create calls below pass it for the same reason.
    return engine->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

HRESULT IDirect3DDevice8::CreateCubeTexture(u32 edge, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture8 **texture) {
    return engine->CreateCubeTexture(edge, levels, usage, format, pool, texture, nullptr);
}

HRESULT IDirect3DDevice8::CreateVertexBuffer(u32 length, u32 usage, u32 fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer8 **buffer) {
    return engine->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
}

HRESULT IDirect3DDevice8::CreateIndexBuffer(u32 length, u32 usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer8 **buffer) {
    return engine->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
}

HRESULT IDirect3DDevice8::CreateImageSurface(u32 width, u32 height, D3DFORMAT format, IDirect3DSurface8 **surface) {
    HostGfxLogf("CreateImageSurface(%u, %u, %u)", width, height, format);
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The caller's pointer is cleared before this, so an injected failure leaves it null.
    if (HRESULT hr = HostGfxInjected("CreateImageSurface")) return hr;
    Quiet q;
    // A Direct3D 8 image surface corresponds to an offscreen plain surface in system memory.
    return engine->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, surface, nullptr);
}

HRESULT IDirect3DDevice8::CreateDepthStencilSurface(u32 width, u32 height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                                    IDirect3DSurface8 **surface) {
    // The two zeros are the multisample quality and the discard flag: Direct3D 8 has neither.
    return engine->CreateDepthStencilSurface(width, height, format, ms, 0, 0, surface, nullptr);
}

HRESULT IDirect3DDevice8::CreateRenderTarget(u32 width, u32 height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                             i32 lockable, IDirect3DSurface8 **surface) {
    return engine->CreateRenderTarget(width, height, format, ms, 0, lockable, surface, nullptr);
}

// Copies in three steps: check the surfaces, turn the arguments into source rectangles with target
// points, then copy on the engine or row by row in memory. There is no scaling or format
// conversion.
HRESULT IDirect3DDevice8::CopyRects(IDirect3DSurface8 *src, const RECT *rects, u32 count, IDirect3DSurface8 *dst,
                                    const POINT *points) {
    HostGfxLogf("CopyRects(%u)", rects ? count : 0);
    if (HRESULT hr = HostGfxInjected("CopyRects")) return hr;
    // Both formats must be equal, so testing the source for a block format covers the destination
    // too. Refusing src == dst also keeps the memcpy below from working within one surface.
    if (!src || !dst || src == dst || src->desc.Format != dst->desc.Format ||
        src->kind == IDirect3DSurface9::DepthStencil || dst->kind == IDirect3DSurface9::DepthStencil ||
        src->desc.MultiSampleType != D3DMULTISAMPLE_NONE || dst->desc.MultiSampleType != D3DMULTISAMPLE_NONE ||
        HostGfxIsBlock(src->desc.Format))
        return D3DERR_INVALIDCALL;
    // The pieces: all of the source at (0, 0), or each rectangle at its point.
    std::vector<std::pair<RECT, POINT>> pieces;
    // A count of 0 means the whole source even when rects is given, and points is then ignored.
    if (!rects || count == 0) {
        pieces.push_back({RECT{0, 0, (i32)src->desc.Width, (i32)src->desc.Height}, POINT{0, 0}});
    } else {
        // Without points, each rectangle lands at its own top-left corner.
        for (u32 i = 0; i < count; i++)
            pieces.push_back({rects[i], points ? points[i] : POINT{rects[i].left, rects[i].top}});
    }
    for (auto &[r, at] : pieces) {
        // The target has the source's size: (8, 8)-(24, 16) placed at (100, 50) covers (100,
        // 50)-(116, 58). All pieces are checked before any is copied, so one bad rectangle leaves
        // the destination untouched.
        RECT to{at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
        if (!Inside(r, src->desc) || !Inside(to, dst->desc)) return D3DERR_INVALIDCALL;
    }
    HostGfxDeviceImpl *impl = engine->impl;
    // Narrower than Drawable: a render-target texture's level is not included, because it can also
    // be written through memory.
    bool gpuDst = dst->kind == IDirect3DSurface9::BackBuffer || dst->kind == IDirect3DSurface9::RenderTarget;
    // Copies between plain memory surfaces still work while the device is lost.
    if ((Drawable(src) || gpuDst) && impl->lost) return D3DERR_DEVICELOST;
    if (gpuDst && !Drawable(src)) return D3DERR_INVALIDCALL;
    // A back buffer or render target always takes the engine path. A render-target texture's level
    // takes it only when HostGfxGlReady() holds, and otherwise falls through to the memory copy.
    if (gpuDst || (Drawable(src) && Drawable(dst) && HostGfxGlReady())) {
        // Between surfaces the engine draws into (a render-target texture's level included):
        // on the engine.
        Quiet q;
        for (auto &[r, at] : pieces) {
            RECT to{at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
            // If a later piece fails, the pieces before it have already been copied.
            if (HRESULT hr = engine->StretchRect(src, &r, dst, &to, D3DTEXF_NONE); FAILED(hr)) return hr;
        }
        return D3D_OK;
    }
    // Into memory: the source's pixels as drawn, then the rows.
    if (src->kind == IDirect3DSurface9::TextureLevel) impl->FlushTexture(src->texture);
    else if (src->gpuNewer) impl->ReadBack(src);
    // The copy replaces only the given pieces, so the rest of the level must be current in memory
    // before they are written.
    if (dst->kind == IDirect3DSurface9::TextureLevel) impl->FlushTexture(dst->texture);
    // One pixel size serves both sides because the formats are equal.
    u32 bpp = HostGfxBytesPerPixel(src->desc.Format);
    // The two pitches can differ, so rows are copied one by one.
    u32 fromPitch = src->Pitch(), toPitch = dst->Pitch();
    const std::vector<u8> &from = src->Bytes();
    std::vector<u8> &into = dst->Bytes();
    // With 4 bytes per pixel and a source pitch of 256, piece (8, 2)-(24, 10) at (0, 5) reads row
    // 3 from byte 3 * 256 + 32 = 800. It writes 64 bytes to the start of row 5 + 3 - 2 = 6.
    for (auto &[r, at] : pieces)
        for (i32 y = r.top; y < r.bottom; y++)
            memcpy(&into[(size_t)(at.y + y - r.top) * toPitch + (size_t)at.x * bpp],
                   &from[(size_t)y * fromPitch + (size_t)r.left * bpp], (size_t)(r.right - r.left) * bpp);
    // Flags run face by face, then level by level: with 4 levels, face 2 level 1 is entry 9. The
    // flag marks the level's memory as changed.
    if (dst->kind == IDirect3DSurface9::TextureLevel) dst->texture->dirty[dst->face * dst->texture->levels + dst->level] = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice8::UpdateTexture(IDirect3DBaseTexture8 *src, IDirect3DBaseTexture8 *dst) {
    return engine->UpdateTexture(src, dst);
}

HRESULT IDirect3DDevice8::GetBackBuffer(u32 index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8 **surface) {
    // The leading 0 is the swap chain, which Direct3D 8 calls do not name. The display mode and
    // gamma calls below pass it too.
    return engine->GetBackBuffer(0, index, type, surface);
}

HRESULT IDirect3DDevice8::GetDepthStencilSurface(IDirect3DSurface8 **surface) {
    return engine->GetDepthStencilSurface(surface);
}

HRESULT IDirect3DDevice8::GetRenderTarget(IDirect3DSurface8 **surface) { return engine->GetRenderTarget(0, surface); }

HRESULT IDirect3DDevice8::SetRenderTarget(IDirect3DSurface8 *colour, IDirect3DSurface8 *depth) {
    HostGfxLogf("SetRenderTarget(%s, %s)", colour ? "surface" : "null", depth ? "depth" : "null");
    if (HRESULT hr = HostGfxInjected("SetRenderTarget")) return hr;
    HostGfxDeviceImpl *impl = engine->impl;
    // A null colour surface keeps the current target, which then sets the size the depth surface
    // must cover.
    IDirect3DSurface9 *target = colour ? colour : impl->target;
    // The depth surface may be larger than the target but not smaller: 800x600 is refused for a
    // 1024x768 target. This comes before any engine call, so a refusal leaves both bindings alone.
    if (depth && (depth->kind != IDirect3DSurface9::DepthStencil || depth->desc.Width < target->desc.Width ||
                  depth->desc.Height < target->desc.Height))
        return D3DERR_INVALIDCALL;
    Quiet q;
    if (colour)
        if (HRESULT hr = engine->SetRenderTarget(0, colour); FAILED(hr)) return hr;
    // Null is passed on too, leaving the device without a depth surface. If this call fails, the
    // new colour target stays set.
    return engine->SetDepthStencilSurface(depth);
}

HRESULT IDirect3DDevice8::GetDisplayMode(D3DDISPLAYMODE *mode) { return engine->GetDisplayMode(0, mode); }

HRESULT IDirect3DDevice8::GetDeviceCaps(D3DCAPS8 *caps) {
    // A temporary runtime answers the query, with the adapter kept from CreateDevice. It lives on
    // the stack and ends with the call, so it must not be released.
    IDirect3D9 runtime;
    return CapsOf(&runtime, adapter, D3DDEVTYPE_HAL, caps);
}

void IDirect3DDevice8::SetGammaRamp(u32 flags, const D3DGAMMARAMP *ramp) { engine->SetGammaRamp(0, flags, ramp); }
void IDirect3DDevice8::GetGammaRamp(D3DGAMMARAMP *ramp) { engine->GetGammaRamp(0, ramp); }

HRESULT IDirect3DDevice8::SetCursorProperties(u32 hotspotX, u32 hotspotY, IDirect3DSurface8 *image) {
    HostGfxLogf("SetCursorProperties(%u, %u)", hotspotX, hotspotY);
    if (HRESULT hr = HostGfxInjected("SetCursorProperties")) return hr;
    // The image must be A8R8G8B8 with the hotspot inside it: a 32-pixel-wide cursor takes 0 to 31.
    // A refused call keeps the previous cursor.
    if (!image || image->desc.Format != D3DFMT_A8R8G8B8 || hotspotX >= image->desc.Width ||
        hotspotY >= image->desc.Height)
        return D3DERR_INVALIDCALL;
    // Taken before the old image is released, so setting the same surface again cannot destroy it.
    // The device holds this reference until the next image or its own destruction.
    image->AddRef();
    if (cursor) cursor->Release();
    cursor = image;
    cursorHotspot[0] = hotspotX;
    cursorHotspot[1] = hotspotY;
    return D3D_OK;
}

void IDirect3DDevice8::SetCursorPosition(i32 x, i32 y, u32 flags) {
    HostGfxLogf("SetCursorPosition(%d, %d, %u)", x, y, flags);
    cursorPos[0] = x;
    cursorPos[1] = y;
}

i32 IDirect3DDevice8::ShowCursor(i32 show) {
    HostGfxLogf("ShowCursor(%d)", show);
    // Returns the previous state, not the new one. Storing 1 for a non-zero argument keeps later
    // answers at 0 or 1.
    i32 was = cursorShown;
    cursorShown = show ? 1 : 0;
    return was;
}

HRESULT IDirect3DDevice8::ResourceManagerDiscardBytes(u32 bytes) {
    HostGfxLogf("ResourceManagerDiscardBytes(%u)", bytes);
    if (HRESULT hr = HostGfxInjected("ResourceManagerDiscardBytes")) return hr;
    Quiet q;
    // The engine call takes no amount, so the byte count appears only in the log.
    return engine->EvictManagedResources();
}

u32 IDirect3DDevice8::GetAvailableTextureMem() { return engine->GetAvailableTextureMem(); }
