// The runtime object: adapters from profiles, format checks, device creation; the call log
// and failure injection.
#include "Host/Gfx/HostGfxInt.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

// Failures queued for one method: the first skip calls pass, the next count calls return hr, then
// the entry is removed. With skip 2 and count 1, calls one and two pass, call three fails and call
// four passes again.
struct Injection {
    HRESULT hr;
    u32 count;
    u32 skip;
};

// adaptersSet records that the list has been filled, which an empty vector cannot show: a caller
// may set zero adapters on purpose, and Adapters() must then not put the default back.
struct RuntimeState {
    bool available = true;
    bool adaptersSet = false;
    std::vector<HostGfxAdapterProfile> adapters;
    std::vector<std::string> log;
    std::map<std::string, Injection> injections;
};

}  // namespace

// gHostGfxInjecting mirrors whether the injection map has entries. Code that adds, uses up or
// clears entries has to update it as well, or flag and map would disagree.
std::atomic<bool> gHostGfxLogOn{false}, gHostGfxInjecting{false};

namespace {

// The local static is built on first use, so a caller that runs during the static initialisation
// of another file still finds a constructed state.
RuntimeState &S() {
    static RuntimeState s;
    return s;
}

// Fills in the default profile on the first access after start or reset, so readers must come
// through here and not use S().adapters. The reference is to the live list: setting or resetting
// the adapters invalidates references to its elements.
std::vector<HostGfxAdapterProfile> &Adapters() {
    RuntimeState &s = S();
    if (!s.adaptersSet) {
        s.adapters = {HostGfxDefaultProfile()};
        s.adaptersSet = true;
    }
    return s.adapters;
}

bool Has(const std::vector<D3DFORMAT> &list, D3DFORMAT f) {
    return std::find(list.begin(), list.end(), f) != list.end();
}

}  // namespace

HostGfxAdapterProfile HostGfxDefaultProfile() {
    HostGfxAdapterProfile p;
    D3DADAPTER_IDENTIFIER9 &id = p.identifier;
    snprintf(id.Driver, sizeof id.Driver, "%s", "mesa_gl.dll");
    snprintf(id.Description, sizeof id.Description, "%s", "Mesa OpenGL rasteriser");
    snprintf(id.DeviceName, sizeof id.DeviceName, "%s", "\\\\.\\DISPLAY1");
    // Four 16-bit parts from the top down, here 6.14.10.1. The casts come before the shifts
    // because 6 << 48 does not fit a 32-bit integer.
    id.DriverVersion = (u64)6 << 48 | (u64)14 << 32 | (u64)10 << 16 | 1;
    id.VendorId = 0x1AF4;
    id.DeviceId = 0x1050;
    D3DCAPS9 &c = p.caps;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    c.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_CUBEMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
    c.CubeTextureFilterCaps = D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
    c.MaxTextureWidth = c.MaxTextureHeight = 4096;
    c.MaxAnisotropy = 16;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxVertexBlendMatrices = 4;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 4;
    c.VertexShaderVersion = D3DVS_VERSION(2, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(2, 0);
    // All modes are X8R8G8B8, in line with GetAdapterModeCount and EnumAdapterModes, which refuse
    // other formats.
    p.modes = {{640, 480, 60, D3DFMT_X8R8G8B8},
               {800, 600, 60, D3DFMT_X8R8G8B8},
               {1024, 768, 60, D3DFMT_X8R8G8B8},
               {1280, 1024, 60, D3DFMT_X8R8G8B8}};
    p.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5,
                        D3DFMT_X1R5G5B5, D3DFMT_R32F,     D3DFMT_A8L8,     D3DFMT_L8,       D3DFMT_A8,
                        D3DFMT_V8U8,     D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,
                        D3DFMT_DXT5,     D3DFMT_X4R4G4B4, D3DFMT_A4L4};
    p.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    p.depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    return p;
}

// The pointer leads into the adapter list, so it holds only until the list is set or reset.
const HostGfxAdapterProfile *HostGfxAdapterProfileAt(u32 adapter) {
    return adapter < Adapters().size() ? &Adapters()[adapter] : nullptr;
}

// An empty list is kept as it is: GetAdapterCount then returns 0. A device stores only its adapter
// index, so a list that is set while a device is alive must still contain that index.
void HostGfxSetAdapters(const std::vector<HostGfxAdapterProfile> &adapters) {
    S().adapters = adapters;
    S().adaptersSet = true;
}

void HostGfxSetAvailable(bool available) { S().available = available; }

// Clearing adaptersSet makes the next Adapters() call build the default profile again. Both flags
// are dropped together with the data they stand for.
void HostGfxResetForTests() {
    RuntimeState &s = S();
    s.available = true;
    s.adaptersSet = false;
    s.adapters.clear();
    gHostGfxLogOn = false;
    s.log.clear();
    s.injections.clear();
    gHostGfxInjecting = false;
}

void HostGfxLogEnable(bool on) { gHostGfxLogOn = on; }
const std::vector<std::string> &HostGfxLog() { return S().log; }
void HostGfxLogClear() { S().log.clear(); }
// The flag is tested before any formatting, so nothing is stored while logging is off. Lines are
// cut at 255 characters by the fixed buffer.
void HostGfxLogWrite(const char *fmt, ...) {
    if (!HostGfxLogOn()) return;
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    S().log.emplace_back(line);
}

// A second call for the same method replaces its entry, including what was left of skip and count.
// Entries of other methods are not affected.
void HostGfxInjectFailure(const char *method, HRESULT hr, u32 count, u32 skip) {
    S().injections[method] = Injection{hr, count, skip};
    gHostGfxInjecting = true;
}

// Moves the method's entry on by one call and returns the code to fail with, or D3D_OK to carry
// on. The name has to equal the string given to HostGfxInjectFailure.
HRESULT HostGfxInjectedFailure(const char *method) {
    auto &inj = S().injections;
    if (inj.empty()) return D3D_OK;
    auto it = inj.find(method);
    if (it == inj.end()) return D3D_OK;
    if (it->second.skip > 0) {
        it->second.skip--;
        return D3D_OK;
    }
    // Copied out first, because the erase below destroys the entry.
    HRESULT hr = it->second.hr;
    if (--it->second.count == 0) inj.erase(it);
    gHostGfxInjecting = !inj.empty();
    return hr;
}

// Leaves text untouched when it returns false. The size is in whole megabytes: 134217728 bytes
// shifted right by 20 give "128 MB".
bool HostGfxDxDiagDisplayMemory(char *text, u32 size) {
    HostGfxLogf("DxDiag.szDisplayMemoryEnglish");
    // The conditional yields a copy, which the const reference keeps alive until the function
    // returns. The default profile only gives p something to bind to when the list is empty; the
    // next line then returns.
    const HostGfxAdapterProfile &p = Adapters().empty() ? HostGfxDefaultProfile() : Adapters()[0];
    if (Adapters().empty() || !p.dxDiagAnswers || size == 0) return false;
    snprintf(text, size, "%u MB", (u32)(p.videoMemory >> 20));
    return true;
}

// The result has 32 bits, so larger sizes are capped at 0xFFFFFFFF; a plain cast would turn
// exactly 4 GB into 0.
bool HostGfxDirectDrawVideoMemory(u32 *bytes) {
    HostGfxLogf("DirectDraw.GetAvailableVidMem");
    if (Adapters().empty() || !Adapters()[0].directDrawAnswers) return false;
    *bytes = (u32)std::min<u64>(Adapters()[0].videoMemory, 0xFFFFFFFFu);
    return true;
}

// Null is the one error report here, both for a runtime switched off by HostGfxSetAvailable and
// for an SDK version other than 32.
IDirect3D9 *Direct3DCreate9(u32 sdkVersion) {
    HostGfxLogf("Direct3DCreate9(%u)", sdkVersion);
    if (!S().available || sdkVersion != 32) return nullptr;
    return new IDirect3D9();
}

u32 IDirect3D9::GetAdapterCount() { return (u32)Adapters().size(); }

// The order shared by the queries below that log: write the log line first, so that failed calls
// show up too, then let an injected failure win, and only then check the arguments.
HRESULT IDirect3D9::GetAdapterIdentifier(u32 adapter, u32 flags, D3DADAPTER_IDENTIFIER9 *id) {
    HostGfxLogf("GetAdapterIdentifier(%u)", adapter);
    if (HRESULT hr = HostGfxInjected("GetAdapterIdentifier")) return hr;
    if (adapter >= Adapters().size() || !id) return D3DERR_INVALIDCALL;
    *id = Adapters()[adapter].identifier;
    return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(u32 adapter, D3DDEVTYPE type, D3DCAPS9 *caps) {
    HostGfxLogf("GetDeviceCaps(%u, %u)", adapter, type);
    if (HRESULT hr = HostGfxInjected("GetDeviceCaps")) return hr;
    if (adapter >= Adapters().size() || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *caps = Adapters()[adapter].caps;
    // Filled in here because the ordinal depends on the profile's place in the list, not on the
    // profile.
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

// Writes no log line and takes no injected failure. A bad adapter or format gives 0, so a loop
// over the modes does not run.
u32 IDirect3D9::GetAdapterModeCount(u32 adapter, D3DFORMAT format) {
    if (adapter >= Adapters().size() || format != D3DFMT_X8R8G8B8) return 0;
    return (u32)Adapters()[adapter].modes.size();
}

HRESULT IDirect3D9::EnumAdapterModes(u32 adapter, D3DFORMAT format, u32 mode, D3DDISPLAYMODE *out) {
    HostGfxLogf("EnumAdapterModes(%u, %u, %u)", adapter, format, mode);
    if (HRESULT hr = HostGfxInjected("EnumAdapterModes")) return hr;
    if (adapter >= Adapters().size() || format != D3DFMT_X8R8G8B8 || !out ||
        mode >= Adapters()[adapter].modes.size())
        return D3DERR_INVALIDCALL;
    *out = Adapters()[adapter].modes[mode];
    return D3D_OK;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(u32 adapter, D3DDISPLAYMODE *mode) {
    HostGfxLogf("GetAdapterDisplayMode(%u)", adapter);
    if (HRESULT hr = HostGfxInjected("GetAdapterDisplayMode")) return hr;
    if (adapter >= Adapters().size() || !mode) return D3DERR_INVALIDCALL;
    *mode = Adapters()[adapter].desktop;
    return D3D_OK;
}

// displayFormat and rtype are logged but do not change the answer. Depth usage is tested before
// render-target usage, and a call with neither asks about textures: in the default profile D24S8
// passes with D3DUSAGE_DEPTHSTENCIL and is refused without it.
HRESULT IDirect3D9::CheckDeviceFormat(u32 adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, u32 usage,
                                      D3DRESOURCETYPE rtype, D3DFORMAT format) {
    HostGfxLogf("CheckDeviceFormat(%u, %u, %u, 0x%x, %u, %u)", adapter, type, displayFormat, usage, rtype, format);
    if (HRESULT hr = HostGfxInjected("CheckDeviceFormat")) return hr;
    if (adapter >= Adapters().size()) return D3DERR_INVALIDCALL;
    const HostGfxAdapterProfile &p = Adapters()[adapter];
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_DEPTHSTENCIL) return Has(p.depthFormats, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET) return Has(p.renderTargetFormats, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return Has(p.textureFormats, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(u32 adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                           D3DFORMAT rtFormat, D3DFORMAT depthFormat) {
    HostGfxLogf("CheckDepthStencilMatch(%u, %u, %u, %u)", adapter, displayFormat, rtFormat, depthFormat);
    if (HRESULT hr = HostGfxInjected("CheckDepthStencilMatch")) return hr;
    if (adapter >= Adapters().size()) return D3DERR_INVALIDCALL;
    const HostGfxAdapterProfile &p = Adapters()[adapter];
    // The adapter's own format is always drawn into (the back buffer), whatever texture
    // formats it can draw into.
    bool target = rtFormat == displayFormat || Has(p.renderTargetFormats, rtFormat);
    return Has(p.depthFormats, depthFormat) && target ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(u32 adapter, D3DDEVTYPE type, D3DFORMAT format, i32 windowed,
                                               D3DMULTISAMPLE_TYPE ms, u32 *qualityLevels) {
    HostGfxLogf("CheckDeviceMultiSampleType(%u, %u, %d, %u)", adapter, format, windowed, ms);
    if (HRESULT hr = HostGfxInjected("CheckDeviceMultiSampleType")) return hr;
    if (adapter >= Adapters().size()) return D3DERR_INVALIDCALL;
    const HostGfxAdapterProfile &p = Adapters()[adapter];
    // Set before the checks below, so that a refused type leaves 0 levels behind.
    if (qualityLevels) *qualityLevels = 0;
    if (ms == D3DMULTISAMPLE_NONE) return D3D_OK;
    if (ms == D3DMULTISAMPLE_NONMASKABLE) {
        if (p.nonMaskableLevels == 0) return D3DERR_NOTAVAILABLE;
        if (qualityLevels) *qualityLevels = p.nonMaskableLevels;
        return D3D_OK;
    }
    // Bit n of the mask stands for n samples: 0x14 accepts 2 and 4. The test against 16 comes
    // first to bound the shift.
    if (ms > 16 || !(p.multiSampleMask >> ms & 1)) return D3DERR_NOTAVAILABLE;
    if (qualityLevels) *qualityLevels = 1;
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(u32 adapter, D3DDEVTYPE type, void *window, u32 behaviour,
                                 D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **device) {
    // params has not been checked yet, hence the conditionals.
    HostGfxLogf("CreateDevice(%u, %u, 0x%x, %ux%u, fmt %u, depth %u)", adapter, type, behaviour,
                params ? params->BackBufferWidth : 0, params ? params->BackBufferHeight : 0,
                params ? (u32)params->BackBufferFormat : 0u, params ? (u32)params->AutoDepthStencilFormat : 0u);
    // Once device itself is known to be valid, the output is cleared ahead of the other checks, so
    // every later failure leaves it null.
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (HRESULT hr = HostGfxInjected("CreateDevice")) return hr;
    if (adapter >= Adapters().size() || !params) return D3DERR_INVALIDCALL;
    const HostGfxAdapterProfile &p = Adapters()[adapter];
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if ((behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING) && !(p.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DERR_INVALIDCALL;
    if (params->EnableAutoDepthStencil && !Has(p.depthFormats, params->AutoDepthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    // This calls the public method, so it adds a second log line, and a failure injected for
    // CheckDeviceMultiSampleType comes out of CreateDevice as D3DERR_INVALIDCALL.
    if (params->MultiSampleType != D3DMULTISAMPLE_NONE &&
        CheckDeviceMultiSampleType(adapter, type, params->BackBufferFormat, params->Windowed,
                                   params->MultiSampleType, nullptr) != D3D_OK)
        return D3DERR_INVALIDCALL;
    // Owned by this function until the face takes it, hence the delete when the swap chain fails.
    auto *impl = new HostGfxDeviceImpl();
    impl->adapter = adapter;
    impl->behaviour = behaviour;
    impl->params = *params;
    // The defaults go into the device's copy. The caller's struct gets them only once the swap
    // chain exists, so a failed call leaves *params as it was.
    if (impl->params.BackBufferFormat == D3DFMT_UNKNOWN) impl->params.BackBufferFormat = p.desktop.Format;
    if (impl->params.BackBufferWidth == 0) impl->params.BackBufferWidth = 1;
    if (impl->params.BackBufferHeight == 0) impl->params.BackBufferHeight = 1;
    if (HRESULT hr = impl->MakeSwapChain(); FAILED(hr)) {
        delete impl;
        return hr;
    }
    *params = impl->params;
    HostGfxGlAttachWindow(params->hDeviceWindow ? params->hDeviceWindow : window);
    // Face and implementation point at each other. The link is made after MakeSwapChain, which
    // therefore cannot count on impl->face.
    auto *face = new IDirect3DDevice9();
    face->impl = impl;
    impl->face = face;
    *device = face;
    return D3D_OK;
}

// The cap of 0xFFF00000 is 4095 MB and keeps the 32-bit result from wrapping.
u32 IDirect3DDevice9::GetAvailableTextureMem() { return (u32)std::min<u64>(Adapters()[impl->adapter].videoMemory, 0xFFF00000u); }

HRESULT IDirect3DDevice9::GetDisplayMode(u32 swapChain, D3DDISPLAYMODE *mode) {
    HostGfxLogf("GetDisplayMode(%u)", swapChain);
    if (HRESULT hr = HostGfxInjected("GetDisplayMode")) return hr;
    if (!mode) return D3DERR_INVALIDCALL;
    *mode = Adapters()[impl->adapter].desktop;
    // A windowed device reports the desktop mode; a full-screen one reports the mode that its own
    // parameters asked for.
    if (!impl->params.Windowed) {
        mode->Width = impl->params.BackBufferWidth;
        mode->Height = impl->params.BackBufferHeight;
        mode->Format = impl->params.BackBufferFormat;
        mode->RefreshRate = impl->params.FullScreen_RefreshRateInHz;
    }
    return D3D_OK;
}
