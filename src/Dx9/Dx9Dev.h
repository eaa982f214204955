// The Direct3D 9 back end's device record, its window and the handlers of the frame-level
// records.
#pragma once
#include "Dx9/Dx9Bind.h"
#include "Base/Rtl/EdError.h"
#include "Exe/Ime.h"
#include "Gr/GrDev.h"
#include "Gr/GrDdi.h"
#include "Host/Window/HostWindow.h"

// The sticky-keys flags saved while the program is active (saved: they are held).
struct Dx9StickyKeys {
    u32 saved;
    u32 flags;
};

enum : u32 { DX9_LIGHT_SLOTS = 32, DX9_MAX_CLIP_PLANES = 6 };

// The messages a device posts to its window: a render target failed (told at the next
// present) and the device was reset.
enum : u32 { DX9_MSG_RENDER_TARGET_FAILED = 0x8000, DX9_MSG_DEVICE_RESET = 0x8001 };
// The display-settings change a device window receives (WM_DISPLAYCHANGE).
enum : u32 { DX9_WM_DISPLAYCHANGE = 0x007E };

struct Dx9Light {
    u32 type;
    f32 vector[3];
    f32 diffuse[4];
    f32 ambient[4];
    f32 rangeScale;  // 32 / range end
    f32 rangeEnd;
};

struct Dx9DisplayMode {
    u32 width, height, refresh, format;
};

struct Dx9Device {
    u32 clipCount;
    u32 coreId;
    Dx9Adapter adapter;
    IDirect3DDevice9* device;
    u32 lost;
    u32 rtFailed;
    u32 presentCount;
    u32 frameBytes;
    f32 hazeColourF[4];
    u32 hazeColour;
    u32 hazeOn;
    f32 heightHaze[4];
    u32 heightHazeOn;
    f32 haze[4];
    u32 sceneBegun;
    Dx9Light lights[DX9_LIGHT_SLOTS];
    u32 boneCount;
    u32 msQuality, msType;
    struct Dx9PerfHud* overlay;
    u32 shaderLevel;
    u32 softwareVp;
    u32 hasStencil;
    u32 shaderOption;
    IDirect3DSurface9* backBuffer;
    D3DSURFACE_DESC backBufferDesc;
    f32 clipPlanes[DX9_MAX_CLIP_PLANES][4];
    u32 clipTransform;
    i32 hotspot[2];
    u32 cursorTexture;
    IDirect3DSurface9* depthSurface;
    IDirect3DSurface9* extraDepth;
    u32 extraDepthWidth, extraDepthHeight;
    u32 depthFormat;
    Dx9DisplayMode desktopMode;
    HostRect workArea;
    Dx9DisplayMode displayMode;
    u64 lastPresent;
    u32 frameLimit;
    u32 mode;
    HostRect clientRect, insets;
    IDirect3DSurface9* readBack;
    u32 readBackWidth, readBackHeight, readBackFormat;
    u32 renderTarget;
    f32 viewport[4];
    HostWindow* window;
    u32 pendingFlags;
    HostCursor* cursor;  // the custom cursor, null none
    Dx9StickyKeys stickyKeys;
    u32 noDepth;
    u32 restart;             // a driver-internal error asks for the device to be made again
    u32 batchActive;         // a draw batch is under way: its buffers must stay
    struct Dx9Buffers* buffers;  // vertex and index buffers, made on first use
    struct Dx9Textures* textures;  // texture records, made on first use
    struct Dx9Shaders* shaders;    // shader state, stage objects and caches
    struct Dx9DrawState* draw;     // render-state and constant caches of draw execution
};

// Record handlers (result codes of the command stream).
u32 Dx9DevCreate(Dx9Device* dev, const DdiCreateDevice* record);
u32 Dx9DevClear(Dx9Device* dev, const DdiClear* record);
u32 Dx9DevSetClipPlanes(Dx9Device* dev, const DdiSetClipPlanes* record);
u32 Dx9DevCloseWindow(Dx9Device* dev);
u32 Dx9DevCopyToTexture(Dx9Device* dev, const DdiCopyToTexture* record);
u32 Dx9DevSetCursor(Dx9Device* dev, const DdiSetCursor* record);
u32 Dx9DevDestroy(Dx9Device* dev);
u32 Dx9DevDisableCaps(Dx9Device* dev, const DdiDisableCaps* record);
u32 Dx9DevFinish(Dx9Device* dev);
u32 Dx9DevPresent(Dx9Device* dev, const DdiPresent* record);
u32 Dx9DevCaptureScreen(Dx9Device* dev, const DdiCaptureScreen* record);
// 1 when the settings were applied, 0 when not (no window, or device creation failed).
u32 Dx9DevApplySettings(Dx9Device* dev, u32 flags);
u32 Dx9DevSetRenderTarget(Dx9Device* dev, const DdiSetRenderTarget* record);
u32 Dx9DevSetViewport(Dx9Device* dev, const DdiSetViewport* record);
// Opens the scene when needed (resetting a lost device first) -> 0 or 2.
u32 Dx9DevSceneBegin(Dx9Device* dev);
void Dx9DevSceneEnd(Dx9Device* dev);

// Whether settings are being applied (process-wide), and the shown device windows.
u32 Dx9DevApplyingSettings();
u32 Dx9DevShownWindows();
// The frame limiter's clock (100-ns units) and sleep; tests replace them.
void Dx9DevSetClockForTests(u64 (*now)(), void (*sleep)(u32 ms));

// ---- pieces shared with the Direct3D 8 device ----

// The frame clock (100-ns units) and sleep of both back ends (Dx9DevSetClockForTests).
u64 Dx9DevNow();
void Dx9DevSleep(u32 ms);
// A core setting of the device's current mode, or the fallback when it is not set.
u32 Dx9DevSettingOr(u32 coreId, u32 index, u32 fallback);

// Bits per pixel of a Direct3D format, 0 when unknown.
u32 Dx9FormatBits(u32 format);
// The gamma ramp of a gamma setting (16.16, 0 meaning 1.0); when it equals the old ramp its
// last entries are nudged so that the runtime sets it again.
void Dx9GammaRamp(u32 setting, const D3DGAMMARAMP& old, D3DGAMMARAMP* ramp);
// The viewport of fractions {left, top, right, bottom} (bottom up) on a width x height target.
D3DVIEWPORT9 Dx9ViewportRect(const f32 fractions[4], u32 width, u32 height);
// The capture pixel format of a back-buffer format, ~0u when there is none.
u32 Dx9CaptureFormat(u32 format);
// The window procedure's maximize (SC_MAXIMIZE) and Alt+Enter switches between modes:
// apply(device, 0x80) applies the settings of the new mode, 0 when that failed.
typedef u32 (*Dx9ApplyFn)(void* device, u32 flags);
void Dx9DevMaximize(u32 coreId, u32 mode, void* device, Dx9ApplyFn apply);
void Dx9DevToggleWindowed(u32 coreId, u32 mode, void* device, Dx9ApplyFn apply);
// The window style of a display mode (the window keeps its visibility): in a window a frame
// unless frameless, no longer topmost, and the cursor freed when unclip; in full screen a
// topmost popup. A hidden device keeps its style.
void Dx9DevSetStyle(HostWindow* window, u32 mode, bool frameless, bool unclip);
// Rebuilds the custom cursor: the old one is destroyed (no current nor window cursor then);
// with a cursor texture, its 32 x 32 level 0 (as 32-bit colour when backBuffer32, else
// 16-bit) becomes a cursor whose pixels of alpha below 128 are transparent, with the
// hotspot, made the current cursor and the window's.
void Dx9DevBuildCursor(HostWindow* window, HostCursor** cursor, u32 textureId, const i32 hotspot[2], bool backBuffer32);
// The device window: made on the work area with the class, title, a transparent cursor,
// input-method support and the window procedure (user data: the device), its client
// rectangle read back.
HostWindow* Dx9DevOpenWindow(u32 coreId, const HostRect& workArea, HostWindowProc proc, void* device,
                             HostRect* clientRect);
// The window destroyed (its WM_DESTROY clears *window), then the custom cursor; a window that
// survives is an assertion in file.
void Dx9DevDestroyWindow(HostWindow** window, HostCursor** cursor, const char* file);
// The placement's start: 256 x 256, the display size in full screen, the window's rectangle
// moved to settings 6 and 7 in a window; settings 10 and 11 give the size.
HostRect Dx9DevStartRect(u32 coreId, u32 mode, HostWindow* window, u32 displayWidth, u32 displayHeight);
// Writes the placed client rectangle back as settings 6, 7, 10 and 11 of the mode.
void Dx9DevStoreRect(u32 coreId, u32 mode, const HostRect& r);
// After the first creation: the adapter's figures as core settings of every mode and, once
// per back end (*added), the "DirectX Device Info" section of the crash report.
void Dx9DevReportAdapter(u32 coreId, u32 videoMemory, u32 classValueA, u32 classValueB, u32 deviceId, u32 vendorId);
void Dx9DevAddDeviceInfo(u32* added, const D3DADAPTER_IDENTIFIER9& id, u32 compat, u32 videoMemory);
// The result of reading the back buffer into the capture's surface: 0, the device lost, the
// read unsupported, or another failure.
u32 Dx9DevCaptureResult(HRESULT hr);
// Hands locked capture pixels to the record's callback (null bits when the surface cannot
// be locked); a failed unlock is fatal in file.
void Dx9DevDeliverCapture(IDirect3DSurface9* surface, u32 format, const u32 size[2], const DdiCaptureScreen* record,
                          const char* file);
// The Direct3D clear flags of a Clear record (depth or stencil with noDepth assert in file).
u32 Dx9DevClearFlags(u32 recordFlags, bool colourAlways, u32 noDepth, u32 hasStencil, const char* file);
// The device windows' procedure: the precision switch, WM_CREATE (the device as user data),
// the platform's handler first, the messages both back ends treat alike, then the back
// end's own (`own`, which tells whether it handled the message), then default processing.
struct Dx9WindowHost {
    u32 coreId;
    u32* mode;
    HostWindow** window;
    u32* shownWindows;
    u32 applying;   // settings are being applied
    u32 ownCursor;  // WM_SETCURSOR handled here (no default cursor processing)
    Dx9ApplyFn apply;
    bool (*own)(void* device, u32 message, uintptr_t wParam, intptr_t lParam);
    HostCursor** cursor;        // the custom cursor, set again as the mouse moves
    Dx9StickyKeys* stickyKeys;  // saved at activation, restored at deactivation
};
typedef void (*Dx9DescribeFn)(void* device, Dx9WindowHost* host);
intptr_t Dx9DevWindowProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam, Dx9DescribeFn describe);
// What the window procedure reads of a back end besides its device record.
struct Dx9WindowStatics {
    u32* shownWindows;
    const u32* applying;
    Dx9ApplyFn apply;
    bool (*own)(void* device, u32 message, uintptr_t wParam, intptr_t lParam);
};
// After a reset: the window told (DX9_MSG_DEVICE_RESET) and the core's next present skipped.
void Dx9DevResetDone(HostWindow* window, u32 coreId);
// The back-buffer format of a creation or reset: the display's in a window; in full screen
// the colour-depth setting (by default the display's: 32 for a 32-bit format, else 16), held
// to 16 or 32 and written back, picks R5G6B5 or X8R8G8B8.
D3DFORMAT Dx9DevBackBufferFormat(u32 coreId, u32 mode, u32 displayFormat);

// The depth and behaviour attempts of a device creation or reset: D24S8 then D16 (D16 alone
// when d16First). A reset tries Reset; a creation tries the two hardware behaviours (or the
// two software ones) and then plain software vertex processing. *stencil tells whether the
// D24S8 attempt was taken.
template <class Runtime, class Device, class Params>
bool Dx9DevCreateAttempts(Runtime* d3d, Device** device, u32 ordinal, void* window, bool software, bool d16First,
                          Params params, u32* softwareVp, u32* stencil) {
    static const D3DFORMAT kDepth[2] = {D3DFMT_D24S8, D3DFMT_D16};
    static const u32 kHal[2][2] = {{0x50, 0x40}, {0x30, 0x20}};
    bool reset = *device != nullptr;
    for (u32 attempt = d16First ? 1 : 0; attempt < 2; attempt++) {
        params.AutoDepthStencilFormat = kDepth[attempt];
        bool ok = false;
        if (reset) {
            Params tried = params;
            (*device)->TestCooperativeLevel();
            ok = SUCCEEDED((*device)->Reset(&tried));
        } else {
            for (u32 i = 0; i < 2 && !ok; i++) {
                Params tried = params;
                ok = SUCCEEDED(d3d->CreateDevice(ordinal, D3DDEVTYPE_HAL, window, kHal[software][i], &tried, device));
                *softwareVp = software;
            }
            if (!ok) {
                Params tried = params;
                ok = SUCCEEDED(d3d->CreateDevice(ordinal, D3DDEVTYPE_HAL, window, 0x20, &tried, device));
                *softwareVp = 1;
            }
        }
        if (ok) {
            *stencil = attempt == 0;
            return true;
        }
    }
    return false;
}

// The states every new or reset device starts from: normals normalised with hardware
// transform (caps 0x100), dithering on 16-bit back buffers, no local viewer, a white
// material. A failure is fatal in file.
template <class Device, class Material>
void Dx9DevInitialStates(Device* device, u32 caps, u32 backBufferFormat, const char* file) {
    HRESULT hr = device->SetRenderState(D3DRS_NORMALIZENORMALS, caps & 0x100 ? 1 : 0);
    if (SUCCEEDED(hr)) hr = device->SetRenderState(D3DRS_DITHERENABLE, backBufferFormat == D3DFMT_R5G6B5 ? 1 : 0);
    if (SUCCEEDED(hr)) hr = device->SetRenderState(D3DRS_LOCALVIEWER, 0);
    Material material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    if (SUCCEEDED(hr)) hr = device->SetMaterial(&material);
    if (FAILED(hr)) Dx9CheckResult(hr, file, __LINE__);
}

// SetClipPlanes' planes kept: as many of the record's as the device record holds.
template <class Dev>
void Dx9DevStoreClipPlanes(Dev* dev, const DdiSetClipPlanes* rec) {
    const u32 most = sizeof dev->clipPlanes / sizeof dev->clipPlanes[0];
    u32 n = rec->count < most ? rec->count : most;
    memcpy(dev->clipPlanes, rec->planes, n * sizeof dev->clipPlanes[0]);
    dev->clipCount = n;
}

// CloseWindow: the device window destroyed, then the custom cursor (a window that survives
// is an assertion in file).
template <class Dev>
u32 Dx9DevCloseWindowOf(Dev* dev, const char* file) {
    Dx9DevDestroyWindow(&dev->window, &dev->cursor, file);
    return DDI_OK;
}

// The device's clip planes set, each taken as a row vector times matrix when one is given,
// and enabled; nothing while compat 0x1 keeps them off. DDI_ERR_UNSUPPORTED when the runtime
// refuses a plane or the enable mask.
template <class Dev>
u32 Dx9DevSetClipPlanesOf(Dev* dev, const f32* matrix) {
    if (dev->adapter.compat & 0x1) return DDI_OK;
    for (u32 i = 0; i < dev->clipCount; i++) {
        f32 plane[4];
        const f32* p = dev->clipPlanes[i];
        if (matrix) {
            for (u32 c = 0; c < 4; c++)
                plane[c] = p[0] * matrix[c] + p[1] * matrix[4 + c] + p[2] * matrix[8 + c] + p[3] * matrix[12 + c];
            p = plane;
        }
        if (FAILED(dev->device->SetClipPlane(i, p))) return DDI_ERR_UNSUPPORTED;
    }
    if (FAILED(dev->device->SetRenderState(D3DRS_CLIPPLANEENABLE, (1u << dev->clipCount) - 1)))
        return DDI_ERR_UNSUPPORTED;
    return DDI_OK;
}

// ---- handlers both device records share (Dx9Device and the Direct3D 8 record have these
// fields under the same names) ----

// CreateDevice's defaults once the window exists: no clip transform, cursor or texture
// target, the whole viewport, present counter 1, the window mode, one more shown window.
template <class Dev>
void Dx9DevInitRecord(Dev* dev, u32* shownWindows) {
    dev->clipTransform = ~0u;
    dev->cursorTexture = ~0u;
    dev->renderTarget = ~0u;
    dev->viewport[0] = dev->viewport[1] = 0;
    dev->viewport[2] = dev->viewport[3] = 1;
    dev->presentCount = 1;
    dev->mode = GR_DISPLAY_WINDOW;
    ++*shownWindows;
}

// Core setting 19 of the current mode: the caps, with 0x200000 when the depth has stencil.
template <class Dev>
void Dx9DevReportCaps(Dev* dev) {
    if (dev->mode < GR_DISPLAY_MODES)
        GrDevSetSettingById(dev->coreId, dev->mode, 19, dev->adapter.caps | (dev->hasStencil ? 0x200000u : 0u), 0);
}

// The custom cursor of the device's cursor texture, from a back buffer of that format.
template <class Dev>
void Dx9DevRebuildCursor(Dev* dev) {
    Dx9DevBuildCursor(dev->window, &dev->cursor, dev->cursorTexture, dev->hotspot,
                      Dx9FormatBits(dev->backBufferDesc.Format) == 32);
}

template <class Dev>
u32 Dx9DevSetCursorOf(Dev* dev, const DdiSetCursor* rec) {
    if (!(dev->adapter.caps & 0x40)) return DDI_ERR_UNSUPPORTED;
    dev->cursorTexture = rec->textureId;
    dev->hotspot[0] = rec->hotspotX;
    dev->hotspot[1] = rec->hotspotY;
    Dx9DevRebuildCursor(dev);
    return DDI_OK;
}

// DisableCaps: only pixel or vertex shader bits may be taken away (assertion in file).
template <class Dev>
u32 Dx9DevDisableCapsOf(Dev* dev, const DdiDisableCaps* rec, const char* file) {
    if (!(rec->caps & 0xC08000)) EdAssertFail("", file, __LINE__);
    dev->adapter.caps &= ~rec->caps;
    if (rec->caps & 0x800000) dev->adapter.caps &= ~0x400000u;
    Dx9DevReportCaps(dev);
    return DDI_OK;
}

// SetViewport: the fractions stored, applied now when asked (no device: assertion in file).
template <class Dev>
u32 Dx9DevSetViewportOf(Dev* dev, const DdiSetViewport* rec, u32 (*apply)(Dev* dev), const char* file) {
    dev->viewport[0] = rec->left;
    dev->viewport[1] = rec->top;
    dev->viewport[2] = rec->right;
    dev->viewport[3] = rec->bottom;
    if (rec->applyNow) {
        if (!dev->device) EdAssertFail("", file, __LINE__);
        if (!dev->lost) return apply(dev);
    }
    return DDI_OK;
}

template <class Dev>
void Dx9DevSceneEndOf(Dev* dev) {
    if (!dev->sceneBegun) return;
    dev->device->EndScene();
    dev->sceneBegun = 0;
}

// ApplySettings' mode step: the shown-window count follows the mode the core asks for (a
// window turned full screen when windowToFullScreen), which is written back to the core.
template <class Dev>
void Dx9DevTakeMode(Dev* dev, bool windowToFullScreen, u32* shownWindows) {
    if (dev->mode != GR_DISPLAY_HIDDEN && *shownWindows) --*shownWindows;
    u32 coreMode;
    if (GrDevGetModeById(dev->coreId, &coreMode)) dev->mode = coreMode;
    if (windowToFullScreen && dev->mode == GR_DISPLAY_WINDOW) dev->mode = GR_DISPLAY_FULLSCREEN;
    GrDevSetModeById(dev->coreId, dev->mode, 0);
    if (dev->mode != GR_DISPLAY_HIDDEN) ++*shownWindows;
}

// ApplySettings' title (0x10000) and frame limit (0x10, ms per frame from setting 3).
template <class Dev>
void Dx9DevTitleAndLimit(Dev* dev, u32 flags) {
    if (flags & 0x10000) HostWindowSetTitle(dev->window, GrDevGetTitle(dev->coreId));
    if (flags & 0x10) {
        u32 fps = Dx9DevSettingOr(dev->coreId, GR_SETTING_FPS_LIMIT, 0);
        dev->frameLimit = fps ? 1000 / fps : 0;
    }
}

// The depth surface a texture target of size[0] x size[1] draws with: the main one when the
// target fits a back buffer without multisampling, else the extra one, made again by
// make(width, height, &surface) when the target is wider or taller than it (its new size the
// larger of the old and the target's in each dimension). DDI_ERR_VIDEO_MEMORY when out of
// video memory; other failures are fatal in file.
template <class Desc, class Dev, class Make>
u32 Dx9DevTargetDepth(Dev* dev, const u32 size[2], Make make, IDirect3DSurface9** depth, const char* file) {
    Desc bd{};
    dev->backBuffer->GetDesc(&bd);
    if (size[0] <= bd.Width && size[1] <= bd.Height && bd.MultiSampleType == D3DMULTISAMPLE_NONE) {
        *depth = dev->depthSurface;
        return DDI_OK;
    }
    if (!dev->extraDepth || dev->extraDepthWidth < size[0] || dev->extraDepthHeight < size[1]) {
        if (dev->extraDepth) dev->extraDepth->Release();
        dev->extraDepth = nullptr;
        u32 w = dev->extraDepthWidth > size[0] ? dev->extraDepthWidth : size[0];
        u32 h = dev->extraDepthHeight > size[1] ? dev->extraDepthHeight : size[1];
        HRESULT hr = make(w, h, &dev->extraDepth);
        if (hr == D3DERR_OUTOFVIDEOMEMORY) {
            dev->extraDepthWidth = dev->extraDepthHeight = 0;
            return DDI_ERR_VIDEO_MEMORY;
        }
        if (FAILED(hr)) Dx9CheckResult(hr, file, __LINE__);
        dev->extraDepthWidth = w;
        dev->extraDepthHeight = h;
    }
    *depth = dev->extraDepth;
    return DDI_OK;
}

// The device windows' procedure of a device record type and its back end's statics.
template <class Dev, const Dx9WindowStatics& statics>
intptr_t Dx9DevWindowProcOf(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    return Dx9DevWindowProc(window, message, wParam, lParam, [](void* device, Dx9WindowHost* host) {
        auto* dev = (Dev*)device;
        *host = Dx9WindowHost{dev->coreId,          &dev->mode,        &dev->window,
                              statics.shownWindows, *statics.applying, (dev->adapter.compat & 0x2) != 0,
                              statics.apply,        statics.own,       &dev->cursor,
                              &dev->stickyKeys};
    });
}

// CreateDevice: the runtime acquired, the adapter's record copied, the display mode read
// (readMode), the device window opened on the work area with proc, and the record's defaults.
template <class Dev, class Adapter>
u32 Dx9DevCreateOf(Dev* dev, const DdiCreateDevice* rec, u32 (*acquire)(), u32 (*getAdapter)(u32, Adapter*),
                   void (*readMode)(Dev*), HostWindowProc proc, u32* shownWindows) {
    dev->mode = GR_DISPLAY_HIDDEN;
    if (!acquire()) return DDI_ERR_NO_RUNTIME;
    if (!getAdapter(rec->adapter, &dev->adapter)) return DDI_ERR_NO_DEVICE;
    readMode(dev);
    dev->window = Dx9DevOpenWindow(dev->coreId, dev->workArea, proc, dev, &dev->clientRect);
    dev->insets = HostRect{0, 0, 0, 0};  // the headless display draws no frames
    if (!dev->window) return DDI_ERR_NO_DEVICE;
    Dx9DevInitRecord(dev, shownWindows);
    return DDI_OK;
}

// Clear: the scene opened (sceneBegin gives 0 or the result to return), then the targets the
// record names cleared to its colour, depth 1 and stencil 0; the colour target always while
// the back buffer is the target and colourAlways.
template <class Dev>
u32 Dx9DevClearOf(Dev* dev, const DdiClear* rec, u32 (*sceneBegin)(Dev*), bool colourAlways, const char* file) {
    if (u32 r = sceneBegin(dev)) return r;
    bool colour = dev->renderTarget == ~0u && colourAlways;
    u32 flags = Dx9DevClearFlags(rec->flags, colour, dev->noDepth, dev->hasStencil, file);
    dev->device->Clear(0, nullptr, flags, rec->colour, 1.0f, 0);
    return DDI_OK;
}

// The present parameters both runtimes fill alike: the client rectangle's size (at least 1 x
// 1), the format, the multisample type, a discarded swap in the device window, windowed
// unless full screen, and an automatic depth buffer.
template <class Params, class Dev>
Params Dx9DevPresentParams(const Dev* dev, D3DFORMAT format) {
    Params p{};
    i32 width = dev->clientRect.right - dev->clientRect.left, height = dev->clientRect.bottom - dev->clientRect.top;
    p.BackBufferWidth = width > 0 ? (u32)width : 1;
    p.BackBufferHeight = height > 0 ? (u32)height : 1;
    p.BackBufferFormat = format;
    p.MultiSampleType = (D3DMULTISAMPLE_TYPE)dev->msType;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = dev->window;
    p.Windowed = dev->mode != GR_DISPLAY_FULLSCREEN;
    p.EnableAutoDepthStencil = 1;
    return p;
}

// A creation or reset of the device with the present parameters p: the input method's own
// windows kept off full screen, then the attempts (Dx9DevCreateAttempts). A failure marks the
// device lost (false). A success clears that and keeps the depth format the attempts settled
// on; the first creation also reports the adapter, and once per back end (*infoAdded) its
// device info, with the identifier read with identifierFlags (fatal in file when that fails).
template <class Dev, class Runtime, class Params>
bool Dx9DevMakeDevice(Dev* dev, Runtime* d3d, bool software, bool d16First, const Params& p, u32 identifierFlags,
                      u32* infoAdded, const char* file) {
    bool reset = dev->device != nullptr;
    u32 stencil = 0;
    ImeSetSystemUi(dev->mode == GR_DISPLAY_FULLSCREEN);
    if (!Dx9DevCreateAttempts(d3d, &dev->device, dev->adapter.ordinal, dev->window, software, d16First, p,
                              &dev->softwareVp, &stencil)) {
        dev->lost = 1;
        return false;
    }
    if (!reset) {
        const Dx9AdapterRecord& a = dev->adapter;
        Dx9DevReportAdapter(dev->coreId, a.videoMemory, a.classValueA, a.classValueB, a.deviceId, a.vendorId);
        if (!*infoAdded) {
            D3DADAPTER_IDENTIFIER9 id;
            HRESULT hr = d3d->GetAdapterIdentifier(a.ordinal, identifierFlags, &id);
            if (FAILED(hr)) Dx9CheckResult(hr, file, __LINE__);
            Dx9DevAddDeviceInfo(infoAdded, id, a.compat, a.videoMemory);
        }
    }
    dev->lost = 0;
    dev->hasStencil = stencil;
    dev->depthFormat = stencil ? D3DFMT_D24S8 : D3DFMT_D16;
    return true;
}

// ApplySettings' window step. With a flag of recreate set and the window not minimized: the
// window style of the mode, the window placed (place), the device made or reset
// (createOrReset; false ends the step with false), then the back buffer's description kept
// (backBuffer gives it) and its size written as settings 10 and 11 of the mode, the window
// moved (move) and shown as the mode says. Else with flag 0x400 the window placed and moved.
template <class Dev, class BackBuffer>
bool Dx9DevApplyWindow(Dev* dev, u32 flags, u32 recreate, bool frameless, bool unclip, void (*place)(Dev*),
                       u32 (*createOrReset)(Dev*), BackBuffer backBuffer, void (*move)(Dev*)) {
    if ((flags & recreate) && !HostWindowIsMinimized(dev->window)) {
        Dx9DevSetStyle(dev->window, dev->mode, frameless, unclip);
        place(dev);
        if (!createOrReset(dev)) return false;
        auto* bb = backBuffer(dev);
        bb->GetDesc(&dev->backBufferDesc);
        bb->Release();
        GrDevSetSettingById(dev->coreId, dev->mode, GR_SETTING_WIDTH, dev->backBufferDesc.Width, 0);
        GrDevSetSettingById(dev->coreId, dev->mode, GR_SETTING_HEIGHT, dev->backBufferDesc.Height, 0);
        move(dev);
        HostWindowShow(dev->window, dev->mode != GR_DISPLAY_HIDDEN);
    } else if (flags & 0x400) {
        place(dev);
        move(dev);
    }
    return true;
}

// A texture's level-0 surface (referenced), its format and size -> a result code.
template <class Dev, class Surface>
using Dx9TexSurfaceFn = u32 (*)(Dev* dev, u32 id, u32 readBack, u32 renderTargetOnly, u32* format, u32 size[2],
                                Surface** surface);

// CaptureScreen's first steps: the scene closed and the overlay drawn (drawOverlay); a texture
// target is captured instead from its system-memory copy (texSurface), nothing when it has no
// pixels. Else the back buffer (backBuffer gives a reference the caller releases), its
// description in *d and capture pixel format in *pixelFormat (a format without one is fatal
// in assertSrc), and the capture's surface made again (makeReadBack) when the back buffer's
// size or format changed. Null, with the record's result in *result, when nothing is left to
// read.
template <class Desc, class Surface, class Dev, class MakeReadBack>
Surface* Dx9DevCaptureBegin(Dev* dev, const DdiCaptureScreen* rec, Surface* (*backBuffer)(Dev*),
                            void (*drawOverlay)(Dev*), Dx9TexSurfaceFn<Dev, Surface> texSurface,
                            MakeReadBack makeReadBack, Desc* d, u32* pixelFormat, u32* result, const char* assertSrc,
                            const char* file) {
    *result = DDI_OK;
    if (dev->lost) {
        *result = DDI_ERR_DEVICE_LOST;
        return nullptr;
    }
    Dx9DevSceneEndOf(dev);
    if (dev->overlay) drawOverlay(dev);
    if (dev->renderTarget != ~0u) {
        u32 format = 0, size[2] = {0, 0};
        Surface* surface = nullptr;
        *result = texSurface(dev, dev->renderTarget, 1, 0, &format, size, &surface);
        if (*result != DDI_OK || (size[0] && size[1])) Dx9DevDeliverCapture(surface, format, size, rec, file);
        if (surface) surface->Release();
        return nullptr;
    }
    Surface* bb = backBuffer(dev);
    bb->GetDesc(d);
    if (!d->Width || !d->Height) {
        bb->Release();
        return nullptr;
    }
    *pixelFormat = Dx9CaptureFormat(d->Format);
    if (*pixelFormat == ~0u) EdAssertFail("", assertSrc, __LINE__);
    if (!dev->readBack || dev->readBackWidth != d->Width || dev->readBackHeight != d->Height ||
        dev->readBackFormat != d->Format) {
        if (dev->readBack) dev->readBack->Release();
        dev->readBack = nullptr;
        makeReadBack(*d);
        dev->readBackWidth = d->Width;
        dev->readBackHeight = d->Height;
        dev->readBackFormat = d->Format;
    }
    return bb;
}

// CopyToTexture (with the device, which is asserted in assertSrc, and not lost): the scene
// closed (a texture target is fatal in assertSrc), then the back buffer (backBuffer) copied
// into level 0 of the record's texture (texSurface) by copy(back buffer, surface, back buffer
// description), whose result is answered, when their sizes agree; else unsupported.
template <class Desc, class Surface, class Dev, class Copy>
u32 Dx9DevCopyToTextureOf(Dev* dev, const DdiCopyToTexture* rec, Surface* (*backBuffer)(Dev*),
                          Dx9TexSurfaceFn<Dev, Surface> texSurface, Copy copy, const char* assertSrc) {
    if (dev->lost) return DDI_ERR_DEVICE_LOST;
    if (!dev->device) EdAssertFail("", assertSrc, __LINE__);
    Dx9DevSceneEndOf(dev);
    if (dev->renderTarget != ~0u) EdAssertFail("", assertSrc, __LINE__);
    Surface* bb = backBuffer(dev);
    Desc bd;
    bb->GetDesc(&bd);
    u32 format, size[2];
    Surface* surface = nullptr;
    texSurface(dev, rec->textureId, 0, 0, &format, size, &surface);
    u32 result = DDI_ERR_UNSUPPORTED;
    if (surface && size[0] == bd.Width && size[1] == bd.Height) result = copy(bb, surface, bd);
    if (surface) surface->Release();
    bb->Release();
    return result;
}
