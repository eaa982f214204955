// The Direct3D 9 device and its window: creation, settings, loss and reset, the frame
// handlers (clear, present, capture, render target, viewport) and the window procedure.
#include "Dx9/Dx9Dev.h"

#include "Dx9/Dx9Buffer.h"
#include "Dx9/Dx9Draw.h"
#include "Dx9/Dx9PerfHud.h"
#include "Dx9/Dx9Shader.h"
#include "Dx9/Dx9Tex.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Exe/Exe.h"
#include "Exe/ExeTime.h"
#include "Exe/Ime.h"
#include "Exe/OsInput.h"
#include "Gr/GrDev.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTexture.h"
#include "Host/Window/HostSystem.h"
#include "Img/Img.h"

namespace {

// Creates the device and its window, applies settings, recovers from loss and runs the per-frame
// commands. Settings changes go through Dx9DevApplySettings, which takes the mode, places the
// window and has CreateOrReset make or reset the device. A scene opens on demand in
// Dx9DevSceneBegin and is closed by present or a settings change; a loss noticed at present is
// tried again at the next scene begin. Window messages come in through Dx9DevWindowProc and can
// lead back into the settings path, so s_applying guards against nesting. Helpers that take ids,
// handles or callbacks rather than the device record are shared with Direct3D 8.
const char kDevFile[] = "Dx9Dev.cpp";
const char kClass[] = "Quillfen_Dx_Window_Class";

enum : u32 {
    WM_NCDESTROY_MESSAGE = 0x0082,
    WM_ERASEBKGND_MESSAGE = 0x0014,
    WM_SETCURSOR_MESSAGE = 0x0020,
    WM_NCHITTEST_MESSAGE = 0x0084,
    WM_SYSCHAR_MESSAGE = 0x0106,
    SC_MAXIMIZE_COMMAND = 0xF030,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
};

// Lowered by CommonMessage when a device window is destroyed; reaching zero there ends the
// program.
u32 s_shownWindows;
// Nonzero while settings are applied or Dx9DevFinish resets the device. Window messages caused by
// that work are then not stored as the user's own moves and sizes, and a display change waits in
// pendingFlags.
u32 s_applying;
u32 s_infoAdded;

u64 DefaultNow() { return ExeTimeGetFileTime(); }
void DefaultSleep(u32 ms) { ExeSleep(ms); }
// Present reads the time and waits through these two pointers, so a test can drive the frame limit
// without real time passing.
u64 (*s_now)() = DefaultNow;
void (*s_sleep)(u32) = DefaultSleep;

// The do-while makes the check one statement, so it can follow an if without braces as in
// Dx9DevSetRenderTarget. The expression is evaluated once.
#define DEV_CHECK(expr)                                                      \
    do {                                                                 \
        HRESULT hr_ = (expr);                                            \
        if (FAILED(hr_)) Dx9CheckResult(hr_, kDevFile, __LINE__);           \
    } while (0)

// A handler that needs the Direct3D device called before the first ApplySettings made it.
u32 NoDevice() { EdAssertFail("", kDevFile, __LINE__); }

u32 Setting(Dx9Device* dev, u32 index, u32* value) { return GrDevGetSettingById(dev->coreId, index, value); }

u32 SettingOr(Dx9Device* dev, u32 index, u32 fallback) { return Dx9DevSettingOr(dev->coreId, index, fallback); }

// Takes the field by reference and nulls it, so releasing the same field again does nothing.
void DevRelease(IDirect3DSurface9*& s) {
    if (s) s->Release();
    s = nullptr;
}

u32 DevBits(u32 format) { return Dx9FormatBits(format); }

// The back buffer (a reference the caller releases); fatal when the runtime refuses it.
IDirect3DSurface9* BackBuffer(Dx9Device* dev) {
    IDirect3DSurface9* bb = nullptr;
    DEV_CHECK(dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb));
    return bb;
}

u32 SurfaceBytes(IDirect3DSurface9* s) {
    if (!s) return 0;
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    // The division by 8 comes last because formats can have fewer than 8 bits a pixel: a 256 x 256
    // DXT1 surface is 65536 * 4 / 8 = 32768 bytes.
    return d.Width * d.Height * DevBits(d.Format) / 8;
}

void ReadDisplayMode(Dx9Device* dev) {
    D3DDISPLAYMODE m;
    HRESULT hr = Dx9Get()->GetAdapterDisplayMode(dev->adapter.ordinal, &m);
    // The mode cannot be read while the device is lost, so a plain 1024 x 768 mode with 32 bits
    // stands in and the window code still has a size to work with.
    if (hr == D3DERR_DEVICELOST) m = D3DDISPLAYMODE{1024, 768, 0, D3DFMT_X8R8G8B8};
    else if (FAILED(hr)) Dx9CheckResult(hr, kDevFile, __LINE__);
    dev->desktopMode = Dx9DisplayMode{m.Width, m.Height, m.RefreshRate, m.Format};
    u32 w, h;
    HostScreenGetSize(&w, &h);
    dev->workArea = HostRect{0, 0, (i32)w, (i32)h};
    if (dev->mode < GR_DISPLAY_MODES) GrDevSetSettingById(dev->coreId, dev->mode, 22, m.RefreshRate, 0);
}

// ---- window ----

void PlaceWindow(Dx9Device* dev) {
    u32 mode = dev->mode;
    // The display mode is zero until CreateOrReset has read it back once; before that the desktop
    // mode gives the size.
    bool known = dev->displayMode.width != 0;
    HostRect r = Dx9DevStartRect(dev->coreId, mode, dev->window,
                                 known ? dev->displayMode.width : dev->desktopMode.width,
                                 known ? dev->displayMode.height : dev->desktopMode.height);
    if (mode == GR_DISPLAY_WINDOW) {
        u32 state = SettingOr(dev, GR_SETTING_WINDOW_STATE, 0);
        const HostRect& work = dev->workArea;
        i32 t = dev->insets.top;
        if (state == 1 || state == 2) {
            r = work;  // one monitor: its rectangle is the work area
        } else {
            i32 width = r.right - r.left, height = r.bottom - r.top;
            // The size is limited first, because the position limits below depend on it. With a
            // work area from 0 to 1920, t = 30 and a width of 800, left is held between -770 and
            // 1890, so at least 30 pixels stay in reach on either side.
            width = width < work.right - work.left ? width : work.right - work.left;
            height = height < work.bottom - work.top - t ? height : work.bottom - work.top - t;
            if (r.left < work.left + t - width) r.left = work.left + t - width;
            if (r.left > work.right - t) r.left = work.right - t;
            if (r.top < work.top + t) r.top = work.top + t;
            if (r.top > work.bottom) r.top = work.bottom;
            r.right = r.left + width;
            r.bottom = r.top + height;
        }
    }
    // Kept for MoveWindow and also written to the settings, so a rectangle that was pushed back on
    // screen replaces the stored one.
    dev->clientRect = r;
    Dx9DevStoreRect(dev->coreId, mode, r);
}

void MoveWindow(Dx9Device* dev) {
    if (dev->mode == GR_DISPLAY_HIDDEN) return;
    HostWindowSetRect(dev->window, &dev->clientRect);
}

// ---- device creation and reset ----

void ReleaseSurfaces(Dx9Device* dev, u32 destroying) {
    // Direct3D 9 refuses a reset while references to the back buffer or to default-pool surfaces
    // are held, so these go even when the device itself stays.
    DevRelease(dev->backBuffer);
    DevRelease(dev->depthSurface);
    DevRelease(dev->readBack);
    if (destroying && dev->device) {
        dev->device->Release();
        dev->device = nullptr;
    }
}

// Used both before a reset and at the end. For a reset the device and the shader table stay, and
// of the textures only the default pool is released. When destroying, everything made from the
// device goes first and the device last, inside ReleaseSurfaces.
void ReleaseResources(Dx9Device* dev, u32 destroying) {
    Dx9ShaderStateDestroy(dev);
    if (destroying) {
        delete dev->shaders;
        dev->shaders = nullptr;
        TexDestroyAll(dev);
        Dx9DrawStateDestroy(dev);
        Dx9FvfDestroyDeclarations(dev);
    } else {
        TexReleaseDefaultPool(dev);
    }
    BufDestroyAll(dev);
    DevRelease(dev->extraDepth);
    dev->extraDepthWidth = dev->extraDepthHeight = 0;
    ReleaseSurfaces(dev, destroying);
}

void ApplyGamma(Dx9Device* dev) {
    u32 value;
    // Without cap bit 0x20 or a stored gamma setting the display's ramp is left as it is.
    if (!(dev->adapter.caps & 0x20) || !Setting(dev, GR_SETTING_GAMMA, &value)) return;
    D3DGAMMARAMP old, ramp;
    dev->device->GetGammaRamp(0, &old);
    Dx9GammaRamp(value, old, &ramp);
    dev->device->SetGammaRamp(0, 0, &ramp);
}

// Serves first creation and reset alike. It releases what would block a reset, gathers format,
// refresh rate, vsync and antialiasing from settings and adapter bits, has Dx9DevMakeDevice do the
// work, and then puts back states, gamma, textures, shaders and draw state. The answer is 0 if no
// device could be made or reset.
u32 CreateOrReset(Dx9Device* dev) {
    ReleaseResources(dev, 0);
    IDirect3D9* d3d = Dx9Get();
    if (!d3d) EdAssertFail("", kDevFile, __LINE__);
    D3DFORMAT format = Dx9DevBackBufferFormat(dev->coreId, dev->mode, dev->desktopMode.format);
    u32 refresh = dev->mode == GR_DISPLAY_FULLSCREEN ? SettingOr(dev, GR_SETTING_REFRESH, 0) : 0;
    u32 interval = D3DPRESENT_INTERVAL_DEFAULT, vsync;
    // Three cases: no stored setting leaves the default interval, a nonzero one waits for the
    // vertical blank, and zero presents at once.
    if (Setting(dev, GR_SETTING_VSYNC, &vsync)) interval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    dev->msType = dev->msQuality = 0;
    u32 aa;
    if (!(dev->adapter.compat & 0x200) && Setting(dev, GR_SETTING_ANTIALIAS, &aa) && aa) {
        // The setting is a level from 1 to 4, not a sample count. Higher values are cut to 4 so
        // that both tables are indexed within range.
        if (aa > 4) aa = 4;
        if (dev->adapter.nonMaskable && dev->adapter.qualityTable) {
            dev->msType = D3DMULTISAMPLE_NONMASKABLE;
            dev->msQuality = dev->adapter.qualityTable[aa];
        } else {
            static const u32 kSamples[5] = {0, 2, 3, 4, 8};
            // Each level has its own cap bit: level 3 tests 0x400 << 2 = 0x1000 and asks for 4
            // samples. If the bit is missing, msType stays 0 and the device is made without
            // antialiasing.
            if (dev->adapter.caps & (0x400u << (aa - 1))) dev->msType = kSamples[aa];
        }
    }
    u32 flags = 0;
    u32 version = Dx9GetVersionWord();
    if ((version & 0x80000000) || (version & 0xFF) <= 5) {
        u32 dialog;
        // The dialog box mode set after creation needs a lockable back buffer, so this one flag
        // decides both.
        if (Setting(dev, 2, &dialog) && dialog) flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    }
    D3DPRESENT_PARAMETERS p = Dx9DevPresentParams<D3DPRESENT_PARAMETERS>(dev, format);
    p.MultiSampleQuality = dev->msQuality;
    p.Flags = flags;
    // Direct3D 9 accepts only 0 as the refresh rate of a windowed device.
    p.FullScreen_RefreshRateInHz = dev->mode == GR_DISPLAY_FULLSCREEN ? refresh : 0;
    p.PresentationInterval = interval;
    bool d16First = dev->mode != GR_DISPLAY_FULLSCREEN && (dev->adapter.compat & 0x4000);
    bool software = (dev->adapter.compat & 0x40) || !(dev->adapter.caps & 0x800000);
    // Noted before the call, because afterwards dev->device is set in both cases. It decides
    // whether textures are recreated or the formats are queried for the first time, and whether
    // the reset is announced.
    bool reset = dev->device != nullptr;
    if (!Dx9DevMakeDevice(dev, d3d, software, d16First, p, 0, &s_infoAdded, kDevFile)) return 0;
    if (dev->mode == GR_DISPLAY_FULLSCREEN) dev->device->SetDialogBoxMode(flags ? 1 : 0);
    D3DDISPLAYMODE m;
    DEV_CHECK(dev->device->GetDisplayMode(0, &m));
    dev->displayMode = Dx9DisplayMode{m.Width, m.Height, m.RefreshRate, m.Format};
    Dx9DevInitialStates<IDirect3DDevice9, D3DMATERIAL9>(dev->device, dev->adapter.caps, format, kDevFile);
    ApplyGamma(dev);
    if (reset) TexRecreateAll(dev);
    else TexQueryFormats(dev);
    // Reported once the texture query has said whether the device can draw into textures.
    Dx9DevReportCaps(dev);
    Dx9ShaderStateReset(dev);
    Dx9DrawStateReset(dev);
    if (reset) Dx9DevResetDone(dev->window, dev->coreId);
    return 1;
}

u32 ApplyViewport(Dx9Device* dev) {
    u32 width = dev->backBufferDesc.Width, height = dev->backBufferDesc.Height;
    if (dev->renderTarget != ~0u) {
        // A texture is drawn into: the viewport is a part of it, not of the back buffer.
        IDirect3DSurface9* target = nullptr;
        D3DSURFACE_DESC d{};
        // GetRenderTarget adds a reference, which must be given back here. If the call fails, the
        // back buffer's size remains in use.
        if (SUCCEEDED(dev->device->GetRenderTarget(0, &target)) && target) {
            target->GetDesc(&d);
            target->Release();
            width = d.Width;
            height = d.Height;
        }
    } else if (!dev->backBuffer) {
        // With no back buffer held, its size is read through a short-lived reference; keeping that
        // reference would block a later reset.
        D3DSURFACE_DESC d{};
        IDirect3DSurface9* bb = BackBuffer(dev);
        bb->GetDesc(&d);
        bb->Release();
        width = d.Width;
        height = d.Height;
    }
    D3DVIEWPORT9 v = Dx9ViewportRect(dev->viewport, width, height);
    return SUCCEEDED(dev->device->SetViewport(&v)) ? DDI_OK : DDI_ERR_UNSUPPORTED;
}

u32 ApplyClipPlanes(Dx9Device* dev) {
    if (!(dev->adapter.compat & 0x1)) dev->clipTransform = ~0u;
    return Dx9DevSetClipPlanesOf(dev, nullptr);
}

// ---- the window procedure ----

u32 Apply(void* dev, u32 flags) { return Dx9DevApplySettings((Dx9Device*)dev, flags); }

// Adds to the shared window procedure what concerns this device alone. It answers false
// throughout, so it does not keep a message from the default procedure.
bool OwnMessage(void* device, u32 message, uintptr_t wParam, intptr_t) {
    auto* dev = (Dx9Device*)device;
    switch (message) {
    case WM_CHAR:
    case WM_SYSCHAR_MESSAGE: Dx9PerfHudKey(dev, message, (u32)wParam); break;
    case DX9_WM_DISPLAYCHANGE:
        if (dev->mode == GR_DISPLAY_WINDOW) {
            // A display change can arrive while settings are being applied, and a nested call
            // would assert. The flags are parked instead, and the next Dx9DevApplySettings adds
            // them to its own.
            if (s_applying) dev->pendingFlags |= 0x2005;
            else Dx9DevApplySettings(dev, 0x2005);
        } else if (dev->mode == GR_DISPLAY_FULLSCREEN) {
            ReadDisplayMode(dev);
        }
        break;
    default: break;
    }
    return false;
}

// Handed to the window procedure as a template argument, so the procedure reaches this back end's
// counters and hooks without a lookup.
const Dx9WindowStatics kWindow = {&s_shownWindows, &s_applying, Apply, OwnMessage};

}  // namespace

u32 Dx9DevApplyingSettings() { return s_applying; }
u32 Dx9DevShownWindows() { return s_shownWindows; }

// A null argument puts the real clock or the real sleep back.
void Dx9DevSetClockForTests(u64 (*now)(), void (*sleep)(u32 ms)) {
    s_now = now ? now : DefaultNow;
    s_sleep = sleep ? sleep : DefaultSleep;
}

// ---- handlers ----

u32 Dx9DevCreate(Dx9Device* dev, const DdiCreateDevice* rec) {
    u32 r = Dx9DevCreateOf(dev, rec, Dx9Acquire, Dx9GetAdapter, ReadDisplayMode, Dx9DevWindowProcOf<Dx9Device, kWindow>,
                           &s_shownWindows);
    // Each bone takes three vertex constants and 53 are set aside: 256 constants give (256 - 53) /
    // 3 = 67 bones.
    if (r == DDI_OK && (dev->adapter.caps & 0x800000)) dev->boneCount = (dev->adapter.vsConstants - 53) / 3;
    return r;
}

// Can be called before each piece of drawing, since an open scene returns at once. A lost device
// gets one attempt at recovery per call; if that fails, the caller receives DDI_ERR_DEVICE_LOST
// and no scene is open.
u32 Dx9DevSceneBegin(Dx9Device* dev) {
    if (dev->sceneBegun) return DDI_OK;
    if (dev->lost && !Dx9DevApplySettings(dev, 0x80)) return DDI_ERR_DEVICE_LOST;
    if (!dev->device) EdAssertFail("", kDevFile, __LINE__);
    if (FAILED(dev->device->BeginScene())) return DDI_ERR_DEVICE_LOST;
    dev->sceneBegun = 1;
    return DDI_OK;
}

void Dx9DevSceneEnd(Dx9Device* dev) { Dx9DevSceneEndOf(dev); }

u32 Dx9DevClear(Dx9Device* dev, const DdiClear* rec) {
    if (!dev->device) return NoDevice();
    return Dx9DevClearOf(dev, rec, Dx9DevSceneBegin, dev->adapter.compat & 0x80000, kDevFile);
}

u32 Dx9DevSetClipPlanes(Dx9Device* dev, const DdiSetClipPlanes* rec) {
    // Stored before anything else, so planes sent while the device is lost are not forgotten: the
    // recovery call passes 0x80, which is in the mask that makes Dx9DevApplySettings apply them.
    Dx9DevStoreClipPlanes(dev, rec);
    if (rec->applyNow) {
        if (!dev->device) return NoDevice();
        if (!dev->lost) return ApplyClipPlanes(dev);
    }
    return DDI_OK;
}

u32 Dx9DevCloseWindow(Dx9Device* dev) { return Dx9DevCloseWindowOf(dev, kDevFile); }

u32 Dx9DevCopyToTexture(Dx9Device* dev, const DdiCopyToTexture* rec) {
    auto copy = [dev](IDirect3DSurface9* bb, IDirect3DSurface9* surface, const D3DSURFACE_DESC& bd) -> u32 {
        // Null rectangles copy the whole back buffer onto the whole surface. A loss is an ordinary
        // answer here; other failures are logged with both formats before the check reports them.
        HRESULT hr = dev->device->StretchRect(bb, nullptr, surface, nullptr, D3DTEXF_NONE);
        if (hr == D3DERR_DEVICELOST) return DDI_ERR_DEVICE_LOST;
        if (FAILED(hr)) {
            D3DSURFACE_DESC sd;
            surface->GetDesc(&sd);
            LogPrintf(2, "Failed to copy %u to %u.\n", (u32)bd.Format, (u32)sd.Format);
            Dx9CheckResult(hr, kDevFile, __LINE__);
        }
        return DDI_OK;
    };
    return Dx9DevCopyToTextureOf<D3DSURFACE_DESC>(dev, rec, BackBuffer, TexGetSurface, copy, kDevFile);
}

u32 Dx9DevSetCursor(Dx9Device* dev, const DdiSetCursor* rec) { return Dx9DevSetCursorOf(dev, rec); }

// Must not run inside a settings change, which would go on using the freed device. Resources and
// device go before the window they were made on. Destroying the window sends WM_DESTROY to
// CommonMessage, which sets the mode to hidden; the second assert confirms that this happened.
u32 Dx9DevDestroy(Dx9Device* dev) {
    if (s_applying) EdAssertFail("", kDevFile, __LINE__);
    Dx9DevSceneEnd(dev);
    Dx9PerfHudDestroy(dev);
    ReleaseResources(dev, 1);
    Dx9DevDestroyWindow(&dev->window, &dev->cursor, kDevFile);
    if (dev->mode != GR_DISPLAY_HIDDEN) EdAssertFail("", kDevFile, __LINE__);
    Dx9Release();
    return DDI_OK;
}

u32 Dx9DevDisableCaps(Dx9Device* dev, const DdiDisableCaps* rec) { return Dx9DevDisableCapsOf(dev, rec, kDevFile); }

// Closes the scene and, unless the device is lost or compat bit 0x2000 is set, resets the device.
// The guard is raised around the reset so that size and move messages it causes are not saved as
// settings.
u32 Dx9DevFinish(Dx9Device* dev) {
    if (!dev->device) return NoDevice();
    Dx9DevSceneEnd(dev);
    if (!dev->lost && !(dev->adapter.compat & 0x2000)) {
        s_applying = 1;
        CreateOrReset(dev);
        s_applying = 0;
    }
    return DDI_OK;
}

u32 Dx9DevPresent(Dx9Device* dev, const DdiPresent* rec) {
    if (!dev->device) return NoDevice();
    if (!dev->window) return DDI_OK;
    Dx9DevSceneEnd(dev);
    if (dev->overlay && !dev->lost) Dx9PerfHudDraw(dev);
    // Adds up the memory taken by the screen: a 1024 x 768 display at 4 bytes a pixel counts
    // 3145728 bytes, plus the surfaces held. This must come before the releases below, because
    // SurfaceBytes counts a null surface as 0.
    u32 total = (DevBits(dev->backBufferDesc.Format) == 32 ? 4 : 2) * dev->displayMode.width * dev->displayMode.height;
    total += SurfaceBytes(dev->backBuffer) + SurfaceBytes(dev->depthSurface) + SurfaceBytes(dev->extraDepth);
    GrPerfAdd(16, dev->frameBytes);
    GrPerfAdd(17, dev->frameBytes + total);
    // Dropped for each frame; Dx9DevSetRenderTarget fetches both again when it finds them null.
    DevRelease(dev->backBuffer);
    DevRelease(dev->depthSurface);
    if (!rec->skip) {
        // The loss is only noted here. Recovery waits for the next Dx9DevSceneBegin.
        if (dev->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) dev->lost = 1;
        if (dev->frameLimit) {
            u64 now = s_now();
            // File time counts steps of 100 ns, so 10000 make a millisecond. With a limit of 16
            // and 50000 steps passed, 5 ms have gone and the sleep is 11 ms.
            u64 elapsed = (now - dev->lastPresent) / 10000;
            if (elapsed < dev->frameLimit) s_sleep(dev->frameLimit - (u32)elapsed);
            dev->lastPresent = now;
        }
    }
    BufEndFrame(dev);
    TexBalanceMemory(dev, total);
    // On overflow the count goes on at 1, which keeps 0 out of the running frame numbers.
    if (++dev->presentCount == 0) dev->presentCount = 1;
    dev->frameBytes = 0;
    // Set when a driver refused a render target. Clearing it lets draw batches through again, and
    // the window gets one message for the frame, however many targets were refused.
    if (dev->rtFailed) {
        dev->rtFailed = 0;
        OsInputQueueMessage(dev->window, DX9_MSG_RENDER_TARGET_FAILED, 0, 0);
    }
    // The input queue keeps records for two presented frames; a close left unread ends the
    // window then.
    if (!rec->skip) OsInputEndFrame(dev->window);
    return DDI_OK;
}

u32 Dx9DevCaptureScreen(Dx9Device* dev, const DdiCaptureScreen* rec) {
    if (!dev->device) return NoDevice();
    // A surface the runtime refuses (INVALIDCALL) is logged, and nothing is read into it.
    auto makeReadBack = [dev](const D3DSURFACE_DESC& d) {
        // GetRenderTargetData can only copy into a surface in system memory with the source's size
        // and format.
        HRESULT hr = dev->device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM,
                                                              &dev->readBack, nullptr);
        if (hr == D3DERR_INVALIDCALL) LogPrintf(2, "(%u, %u, %u)\n", d.Width, d.Height, (u32)d.Format);
        else if (FAILED(hr)) Dx9CheckResult(hr, kDevFile, __LINE__);
    };
    D3DSURFACE_DESC d;
    u32 pixelFormat = 0, result = DDI_OK;
    IDirect3DSurface9* bb = Dx9DevCaptureBegin(dev, rec, BackBuffer, Dx9PerfHudDraw, TexGetSurface, makeReadBack, &d,
                                               &pixelFormat, &result, kDevFile, kDevFile);
    if (!bb) return result;
    IDirect3DSurface9* source = bb;
    IDirect3DSurface9* resolve = nullptr;
    // A multisampled surface cannot be read back directly, so it is first resolved into a plain
    // target of the same size.
    if (d.MultiSampleType != D3DMULTISAMPLE_NONE) {
        HRESULT hr = dev->device->CreateRenderTarget(d.Width, d.Height, d.Format, D3DMULTISAMPLE_NONE, 0, 0, &resolve,
                                                     nullptr);
        if (FAILED(hr)) {
            // Evicting managed resources frees video memory for a second and last try.
            dev->device->EvictManagedResources();
            hr = dev->device->CreateRenderTarget(d.Width, d.Height, d.Format, D3DMULTISAMPLE_NONE, 0, 0, &resolve,
                                                 nullptr);
        }
        // When resolving fails, source stays the back buffer itself and the read below decides the
        // result that is returned.
        if (FAILED(hr)) {
            LogPrintf(2, "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                      d.Width, d.Height, (u32)d.Format, (u32)hr);
        } else if (FAILED(hr = dev->device->StretchRect(bb, nullptr, resolve, nullptr, D3DTEXF_POINT))) {
            LogPrintf(2, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", d.Width, d.Height,
                      (u32)d.Format, (u32)hr);
        } else {
            source = resolve;
        }
    }
    if (dev->readBack) result = Dx9DevCaptureResult(dev->device->GetRenderTargetData(source, dev->readBack));
    DevRelease(resolve);
    bb->Release();
    const u32 size[2] = {d.Width, d.Height};
    Dx9DevDeliverCapture(dev->readBack, pixelFormat, size, rec, kDevFile);
    return result;
}

// The flag bits say which settings changed. The mode comes first, then the window and device, then
// the states that need a live device. The answer is 0 without a window or when a lost device
// cannot be brought back yet, otherwise 1.
u32 Dx9DevApplySettings(Dx9Device* dev, u32 flags) {
    if (!dev->window) return 0;
    flags |= dev->pendingFlags;
    // Cleared before the work starts, so a display change that arrives during this call is kept
    // for the next one.
    dev->pendingFlags = 0;
    // A scene must not stay open across a reset.
    Dx9DevSceneEnd(dev);
    if (s_applying) EdAssertFail("", kDevFile, __LINE__);
    s_applying = 1;
    // Mode.
    Dx9DevTakeMode(dev, dev->adapter.compat & 0x40000, &s_shownWindows);
    if (dev->mode == GR_DISPLAY_WINDOW || (flags & 0x880)) ReadDisplayMode(dev);
    Dx9DevTitleAndLimit(dev, flags);
    bool frameless = SettingOr(dev, GR_SETTING_WINDOW_STATE, 0) != 0;
    if (!Dx9DevApplyWindow(dev, flags, 0x2B8D, frameless, true, PlaceWindow, CreateOrReset, BackBuffer, MoveWindow)) {
        // Only a lost device may fail here. The guard has to be lowered on this path too, or the
        // next attempt at recovery would assert.
        if (!dev->lost) EdAssertFail("", kDevFile, __LINE__);
        s_applying = 0;
        return 0;
    }
    if (dev->device && !dev->lost) {
        // These states are lost in a reset, so they follow it. The bits 0x80 and 0x2000 are in all
        // four masks, so either one renews clip planes, cursor, gamma and viewport together.
        if (flags & 0x2082) ApplyClipPlanes(dev);
        if (flags & 0x2080) Dx9DevRebuildCursor(dev);
        if (flags & 0x20A0) ApplyGamma(dev);
        if (flags & 0x42080) ApplyViewport(dev);
    }
    if (flags & 0x24000) {
        u32 option = SettingOr(dev, GR_SETTING_SHADER_OPTION, 0);
        // The option takes effect only if the adapter also has cap bit 0x10.
        dev->shaderOption = option && (dev->adapter.caps & 0x10);
    }
    if (flags & 0x1000) dev->shaderLevel = SettingOr(dev, GR_SETTING_SHADER_LEVEL, 3);
    if (dev->device) TexSetDetail(dev, SettingOr(dev, GR_SETTING_TEXTURE_DETAIL, 0));
    s_applying = 0;
    return 1;
}

u32 Dx9DevSetRenderTarget(Dx9Device* dev, const DdiSetRenderTarget* rec) {
    if (!dev->device) return NoDevice();
    if (dev->lost) return DDI_ERR_DEVICE_LOST;
    // Both of the device's own surfaces are held from here on, so that a later record with texture
    // id ~0 can bind them again.
    if (!dev->backBuffer) DEV_CHECK(dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &dev->backBuffer));
    if (!dev->depthSurface) dev->device->GetDepthStencilSurface(&dev->depthSurface);
    if (rec->textureId == ~0u) {
        dev->noDepth = 0;
        dev->renderTarget = ~0u;
        DEV_CHECK(dev->device->SetRenderTarget(0, dev->backBuffer));
        DEV_CHECK(dev->device->SetDepthStencilSurface(dev->depthSurface));
        return ApplyViewport(dev);
    }
    u32 format, size[2];
    IDirect3DSurface9* surface = nullptr;
    if (u32 r = TexGetSurface(dev, rec->textureId, 0, 1, &format, size, &surface)) return r;
    // Success without a surface is treated as a lack of video memory.
    if (!surface) return DDI_ERR_VIDEO_MEMORY;
    // A record with flags 0 asks for no depth. The mark stays set even when compat bit 0x800000
    // forces a depth surface to be bound below, and Dx9DevClearFlags asserts on a depth clear when
    // it is told so.
    dev->noDepth = rec->flags == 0;
    IDirect3DSurface9* depth = nullptr;
    if (rec->flags || (dev->adapter.compat & 0x800000)) {
        auto make = [dev](u32 w, u32 h, IDirect3DSurface9** out) {
            // Managed resources are evicted first to make room, because a depth surface has to fit
            // in video memory.
            dev->device->EvictManagedResources();
            return dev->device->CreateDepthStencilSurface(w, h, (D3DFORMAT)dev->depthFormat, D3DMULTISAMPLE_NONE, 0, 1,
                                                          out, nullptr);
        };
        if (Dx9DevTargetDepth<D3DSURFACE_DESC>(dev, size, make, &depth, kDevFile)) {
            surface->Release();
            return DDI_ERR_VIDEO_MEMORY;
        }
    }
    HRESULT hr = dev->device->SetRenderTarget(0, surface);
    // This one failure is survivable: the stored render target is left unchanged, and rtFailed
    // makes the dispatch drop batches in the open scene until present clears it.
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        surface->Release();
        dev->rtFailed = 1;
        return DDI_ERR_RENDER_TARGET;
    }
    if (FAILED(hr)) Dx9CheckResult(hr, kDevFile, __LINE__);
    // A null depth is passed on purpose and unbinds the previous depth surface.
    DEV_CHECK(dev->device->SetDepthStencilSurface(depth));
    // The device holds its own reference to a bound target, so the one from TexGetSurface can go.
    surface->Release();
    dev->renderTarget = rec->textureId;
    return ApplyViewport(dev);  // the runtime reset it to the whole target
}

u32 Dx9DevSetViewport(Dx9Device* dev, const DdiSetViewport* rec) {
    return Dx9DevSetViewportOf(dev, rec, ApplyViewport, kDevFile);
}

// ---- pieces shared with the Direct3D 8 device ----

void Dx9DevResetDone(HostWindow* window, u32 coreId) {
    OsInputQueueMessage(window, DX9_MSG_DEVICE_RESET, 0, 0);
    GrDevSkipPresentById(coreId);
}

// Windowed modes must match the desktop's format. Full screen takes the stored depth, or the
// display's when none is stored, and rounds it to 16 or 32. The rounded value is written back, so
// a stored 24 becomes 32 and the setting shows what is really used.
D3DFORMAT Dx9DevBackBufferFormat(u32 coreId, u32 mode, u32 displayFormat) {
    if (mode != GR_DISPLAY_FULLSCREEN) return (D3DFORMAT)displayFormat;
    u32 depth = Dx9DevSettingOr(coreId, GR_SETTING_COLOR_DEPTH, Dx9FormatBits(displayFormat) == 32 ? 32 : 16);
    depth = depth <= 16 ? 16 : 32;
    GrDevSetSettingById(coreId, mode, GR_SETTING_COLOR_DEPTH, depth, 0);
    return depth == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
}

// Bits for one pixel, averaged for block formats: a DXT1 block holds 16 pixels in 8 bytes, which
// is 4 bits each, and the other DXT formats use 16 bytes, which is 8. Formats not listed give 0.
u32 Dx9FormatBits(u32 format) {
    switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_V8U8: return 16;
    case D3DFMT_A8:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return 8;
    case D3DFMT_DXT1: return 4;
    default: return 0;
    }
}

void Dx9GammaRamp(u32 value, const D3DGAMMARAMP& old, D3DGAMMARAMP* ramp) {
    // The setting is fixed point with 65536 as 1.0; 0 is taken as 1.0, which keeps the exponent
    // below finite.
    f32 gamma = value ? (f32)value / 65536.0f : 1.0f;
    for (u32 i = 0; i < 256; i++) {
        // With gamma 2.0, entry 64 is the square root of 64 / 255, about 0.50098, times 65535,
        // which floors to 32831. Entry 255 is 65535 for any gamma.
        u32 e = MathFloorToUInt(powf((f32)i / 255.0f, 1.0f / gamma) * 65535.0f);
        ramp->red[i] = ramp->green[i] = ramp->blue[i] = (u16)e;
    }
    // Makes sure the new ramp differs from the one already set: the lowest bit of the last entries
    // flips, so 65535 becomes 65534, a change too small to see.
    if (memcmp(&old, ramp, sizeof *ramp) == 0) {
        ramp->red[255] ^= 1;
        ramp->green[255] ^= 1;
        ramp->blue[255] ^= 1;
    }
}

// The fractions are left, bottom, right and top with y pointing up, while Direct3D counts y from
// the top. Edges are rounded before they are subtracted, so viewports sharing an edge meet without
// a gap. On 800 x 600, {0, 0.5, 1, 1} gives x 0, y 0, width 800 and height 300, the upper half.
D3DVIEWPORT9 Dx9ViewportRect(const f32 f[4], u32 width, u32 height) {
    u32 x = MathRoundToUInt((f32)width * f[0]);
    u32 y = MathRoundToUInt((1.0f - f[3]) * (f32)height);
    return D3DVIEWPORT9{x, y, MathRoundToUInt((f32)width * f[2]) - x, MathRoundToUInt((1.0f - f[1]) * (f32)height) - y,
                        0, 1};
}

u32 Dx9CaptureFormat(u32 format) {
    switch (format) {
    case D3DFMT_R8G8B8: return 4;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 0;
    case D3DFMT_R5G6B5: return 5;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 3;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return 2;
    // Zero is a valid answer, so ~0 marks a format that cannot be captured.
    default: return ~0u;
    }
}

void Dx9DevMaximize(u32 coreId, u32 mode, void* device, Dx9ApplyFn apply) {
    GrDevSetModeById(coreId, GR_DISPLAY_FULLSCREEN, 0);
    // The mode is set first and then tried. If it cannot be applied, the old mode is put back and
    // applied again, so the window is not left half changed.
    if (!apply(device, 0x80)) {
        GrDevSetModeById(coreId, mode, 0);
        apply(device, 0x80);
    }
}

void Dx9DevToggleWindowed(u32 coreId, u32 mode, void* device, Dx9ApplyFn apply) {
    if (mode != GR_DISPLAY_FULLSCREEN && mode != GR_DISPLAY_WINDOW) return;
    u32 next = mode == GR_DISPLAY_WINDOW ? GR_DISPLAY_FULLSCREEN : GR_DISPLAY_WINDOW;
    GrDevSetModeById(coreId, next, 0);
    if (apply(device, 0x80)) return;
    if (next == GR_DISPLAY_FULLSCREEN) {
        // A stored refresh rate may be what the display refuses, so full screen is tried once more
        // with rate 0, the default. If that fails too, the user's rate is restored before the old
        // mode returns.
        u32 refresh = 0;
        GrDevGetSettingById(coreId, GR_SETTING_REFRESH, &refresh);
        GrDevSetSettingById(coreId, GR_DISPLAY_FULLSCREEN, GR_SETTING_REFRESH, 0, 0);
        if (apply(device, 0x80)) return;
        GrDevSetSettingById(coreId, GR_DISPLAY_FULLSCREEN, GR_SETTING_REFRESH, refresh, 0);
    }
    GrDevSetModeById(coreId, mode, 0);
    apply(device, 0x80);
}

namespace {

// The device windows' class cursor until a cursor texture is set: fully transparent (the
// game draws its own pointer or sets one).
HostCursor* TransparentCursor() {
    static HostCursor* cursor = [] {
        u32 colour[HOST_CURSOR_SIDE * HOST_CURSOR_SIDE] = {};
        u8 mask[HOST_CURSOR_MASK_BYTES];
        // In a cursor mask a set bit keeps the screen's pixel, and colour 0 adds nothing to it, so
        // the whole cursor shows nothing. It is built on first use and shared afterwards.
        memset(mask, 0xFF, sizeof mask);
        return HostCursorCreate(colour, mask, 0, 0);
    }();
    return cursor;
}

}  // namespace

HostWindow* Dx9DevOpenWindow(u32 coreId, const HostRect& w, HostWindowProc proc, void* device, HostRect* clientRect) {
    if (HostWindow* mom = HostWindowFind("MOM Class")) {
        // An open window of this class is hidden and then sent both destroy messages, so it is
        // dealt with before the device window is made.
        HostWindowShow(mom, 0);
        HostWindowSend(mom, WM_DESTROY, 0, 0);
        HostWindowSend(mom, WM_NCDESTROY_MESSAGE, 0, 0);
    }
    ImeInit();
    // The device pointer travels as the creation parameter; Dx9DevWindowProc stores it on
    // WM_CREATE and finds the device through it for later messages.
    HostWindow* window = HostWindowCreate(kClass, GrDevGetTitle(coreId), WS_OVERLAPPEDWINDOW, 0, w.left, w.top,
                                          (u32)(w.right - w.left), (u32)(w.bottom - w.top), proc, (intptr_t)device);
    if (!window) return nullptr;
    HostWindowSetCursor(window, TransparentCursor());
    ImeAttach(window);
    // Reads back the rectangle the window really got, which need not be the one asked for.
    HostWindowGetRect(window, clientRect);
    return window;
}

void Dx9DevDestroyWindow(HostWindow** window, HostCursor** cursor, const char* file) {
    if (*window) HostWindowDestroy(*window);
    // Destroying the window sends WM_DESTROY to CommonMessage, which nulls the device's window
    // pointer. A pointer still set here means the message did not get through.
    if (*window) EdAssertFail("", file, __LINE__);
    Dx9DevBuildCursor(nullptr, cursor, ~0u, nullptr, false);
}

void Dx9DevSetStyle(HostWindow* window, u32 mode, bool frameless, bool unclip) {
    if (mode != GR_DISPLAY_WINDOW && mode != GR_DISPLAY_FULLSCREEN) return;
    // The style is replaced as a whole, so the visible bit is read first and carried over.
    u32 visible = HostWindowIsVisible(window) ? (u32)WS_VISIBLE : 0;
    u32 ex = HostWindowGetExStyle(window);
    if (mode == GR_DISPLAY_WINDOW) {
        HostWindowSetStyle(window, (frameless ? 0 : (u32)WS_OVERLAPPEDWINDOW) | visible);
        HostWindowSetExStyle(window, ex & ~WS_EX_TOPMOST);
        if (unclip) HostCursorClip(nullptr);
    } else {
        HostWindowSetStyle(window, WS_POPUP | WS_SYSMENU | visible);
        HostWindowSetExStyle(window, ex | WS_EX_TOPMOST);
    }
}

// Frees the old cursor and, unless the texture id is ~0, builds a new one from two reads of the
// texture: 8-bit alpha for the shape and colour for the picture. The hotspot is not read when the
// id is ~0, so callers may then pass null.
void Dx9DevBuildCursor(HostWindow* window, HostCursor** cursor, u32 textureId, const i32 hotspot[2],
                       bool backBuffer32) {
    // The window and the current pointer let go of the old cursor before it is destroyed, so
    // neither refers to a freed one.
    if (window) HostWindowSetCursor(window, nullptr);
    if (*cursor) {
        if (HostCursorGetCurrent() == *cursor) HostCursorSet(nullptr);
        HostCursorDestroy(*cursor);
        *cursor = nullptr;
    }
    if (textureId == ~0u) return;
    const u32 side = HOST_CURSOR_SIDE;
    u8 alpha[side * side];
    u32 colour[side * side];
    DdiTextureBltDest a{alpha, IMG_FORMAT_A_8, side, 0};
    DdiTextureBlt(textureId, &a);
    if (backBuffer32) {
        DdiTextureBltDest c{colour, IMG_FORMAT_ARGB_8888, side * 4, 0};
        DdiTextureBlt(textureId, &c);
    } else {
        u16 rgb[side * side];
        DdiTextureBltDest c{rgb, IMG_FORMAT_RGB_565, side * 2, 0};
        DdiTextureBlt(textureId, &c);
        for (u32 i = 0; i < side * side; i++) {
            u32 r = rgb[i] >> 11 & 31, g = rgb[i] >> 5 & 63, b = rgb[i] & 31;
            // Scales each part to the full byte range: 31 becomes 255, a red of 16 becomes 16 *
            // 255 / 31 = 131, and a green of 32 becomes 32 * 255 / 63 = 129.
            colour[i] = 0xFF000000u | (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | b * 255 / 31;
        }
    }
    u8 mask[HOST_CURSOR_MASK_BYTES] = {};
    for (u32 i = 0; i < side * side; i++) {
        // Alpha is cut at 128, with no half-transparent pixels. The mask has one bit per pixel,
        // the leftmost in the top bit: pixel 10 is bit 0x80 >> 2 = 0x20 of byte 1.
        if (alpha[i] >= 128) continue;
        colour[i] = 0;
        mask[i / 8] |= (u8)(0x80 >> (i % 8));
    }
    *cursor = HostCursorCreate(colour, mask, hotspot[0], hotspot[1]);
    if (!*cursor) return;
    HostCursorSet(*cursor);
    if (window) HostWindowSetCursor(window, *cursor);
}

// Full screen covers the display, a window starts from its present rectangle, and other modes get
// 256 x 256. A stored width or height then replaces the size in any of them.
HostRect Dx9DevStartRect(u32 coreId, u32 mode, HostWindow* window, u32 displayWidth, u32 displayHeight) {
    HostRect r{0, 0, 256, 256};
    u32 v;
    if (mode == GR_DISPLAY_FULLSCREEN) {
        r = HostRect{0, 0, (i32)displayWidth, (i32)displayHeight};
    } else if (mode == GR_DISPLAY_WINDOW) {
        HostWindowGetRect(window, &r);
        i32 width = r.right - r.left, height = r.bottom - r.top;
        if (GrDevGetSettingById(coreId, GR_SETTING_WINDOW_X, &v)) r.left = (i32)v;
        if (GrDevGetSettingById(coreId, GR_SETTING_WINDOW_Y, &v)) r.top = (i32)v;
        // A stored position moves the window without changing its size: with edges at 100 and 900
        // and a stored left of 50, the right edge becomes 850.
        r.right = r.left + width;
        r.bottom = r.top + height;
    }
    if (GrDevGetSettingById(coreId, GR_SETTING_WIDTH, &v)) r.right = r.left + (i32)v;
    if (GrDevGetSettingById(coreId, GR_SETTING_HEIGHT, &v)) r.bottom = r.top + (i32)v;
    return r;
}

void Dx9DevStoreRect(u32 coreId, u32 mode, const HostRect& r) {
    if (mode >= GR_DISPLAY_MODES) return;
    GrDevSetSettingById(coreId, mode, GR_SETTING_WINDOW_X, (u32)r.left, 0);
    GrDevSetSettingById(coreId, mode, GR_SETTING_WINDOW_Y, (u32)r.top, 0);
    GrDevSetSettingById(coreId, mode, GR_SETTING_WIDTH, (u32)(r.right - r.left), 0);
    GrDevSetSettingById(coreId, mode, GR_SETTING_HEIGHT, (u32)(r.bottom - r.top), 0);
}

void Dx9DevReportAdapter(u32 coreId, u32 videoMemory, u32 classValueA, u32 classValueB, u32 deviceId, u32 vendorId) {
    // Written for each display mode, so a reader finds the adapter's values whichever mode is
    // active.
    for (u32 m = 0; m < GR_DISPLAY_MODES; m++) {
        GrDevSetSettingById(coreId, m, 25, videoMemory, 0);
        GrDevSetSettingById(coreId, m, 20, classValueA, 0);
        GrDevSetSettingById(coreId, m, 21, classValueB, 0);
        GrDevSetSettingById(coreId, m, 17, deviceId, 0);
        GrDevSetSettingById(coreId, m, 18, vendorId, 0);
    }
}

void Dx9DevAddDeviceInfo(u32* added, const D3DADAPTER_IDENTIFIER9& id, u32 compat, u32 videoMemory) {
    // The caller owns this flag, so repeated calls with it add the section to the error report
    // once.
    if (*added) return;
    *added = 1;
    char text[768];
    u64 v = id.DriverVersion;
    // The driver version packs four 16-bit parts, highest first: 0x0001000200030004 prints as
    // 1.2.0003.0004. Adding half a megabyte before the shift rounds the memory size to the nearest
    // megabyte.
    snprintf(text, sizeof text,
             "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\nDescription = "
             "%s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
             id.VendorId, id.DeviceId, (u32)(v >> 48), (u32)(v >> 32 & 0xFFFF), (u32)(v >> 16 & 0xFFFF),
             (u32)(v & 0xFFFF), id.Description, compat, (videoMemory + (1u << 19)) >> 20);
    EdReportAddSection("DirectX Device Info", text);
}

void Dx9DevDeliverCapture(IDirect3DSurface9* surface, u32 format, const u32 size[2], const DdiCaptureScreen* rec,
                          const char* file) {
    D3DLOCKED_RECT lr{};
    // The callback runs once on either path, and null bits tell it that nothing could be read.
    // Locked bits are valid only until UnlockRect, so it must copy what it wants to keep.
    if (surface && SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        rec->callback(rec->dest, rec->format, &rec->width, lr.pBits, format, size, (u32)lr.Pitch);
        HRESULT hr = surface->UnlockRect();
        if (FAILED(hr)) Dx9CheckResult(hr, file, __LINE__);
    } else {
        rec->callback(rec->dest, rec->format, &rec->width, nullptr, format, size, 0);
    }
}

u32 Dx9DevCaptureResult(HRESULT hr) {
    if (hr == D3DERR_DEVICELOST) return DDI_ERR_DEVICE_LOST;
    if (hr == D3DERR_NOTAVAILABLE) return DDI_ERR_UNSUPPORTED;
    return FAILED(hr) ? DDI_ERR_UNKNOWN : DDI_OK;
}

u32 Dx9DevClearFlags(u32 recordFlags, bool colourAlways, u32 noDepth, u32 hasStencil, const char* file) {
    u32 flags = 0;
    if ((recordFlags & 1) || colourAlways) flags |= D3DCLEAR_TARGET;
    if (recordFlags & 2) {
        if (noDepth) EdAssertFail("", file, __LINE__);
        flags |= D3DCLEAR_ZBUFFER;
    }
    // Stencil is dropped quietly when the depth format has none, because Direct3D would fail the
    // whole clear.
    if ((recordFlags & 4) && hasStencil) {
        if (noDepth) EdAssertFail("", file, __LINE__);
        flags |= D3DCLEAR_STENCIL;
    }
    return flags;
}

namespace {

// Works on the device through the pointers in the host record. True means the message is finished
// and the default procedure is skipped; the result is 0 unless a case sets it.
bool CommonMessage(const Dx9WindowHost& h, HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam,
                   intptr_t* result) {
    u32 mode = *h.mode;
    switch (message) {
    case WM_DESTROY:
        // Hidden mode marks a window that is already counted out, so a repeated WM_DESTROY does
        // not lower the count twice. Testing the count before lowering it keeps it from wrapping
        // below zero.
        if (mode != GR_DISPLAY_HIDDEN) {
            *h.mode = GR_DISPLAY_HIDDEN;
            if (*h.shownWindows && --*h.shownWindows == 0) {
                // The last shown device window is gone: the program ends.
                HostProcessSetPriority(HOST_PRIORITY_NORMAL);
                HostWindowPostQuit(0);
            }
        }
        ImeDetach(window);
        *h.window = nullptr;
        HostCursorClip(nullptr);
        // A window that goes while active hears of no deactivation: the user's sticky keys
        // come back now.
        if (h.stickyKeys->saved) HostStickyKeysSet(h.stickyKeys->flags);
        h.stickyKeys->saved = 0;
        return true;
    case WM_ACTIVATEAPP:
        if (wParam) {
            // The sticky-keys hot key (five Shift presses) stays off while the program is
            // active; a second activation keeps the state saved by the first.
            if (!h.stickyKeys->saved) {
                h.stickyKeys->flags = HostStickyKeysGet();
                h.stickyKeys->saved = 1;
            }
            HostStickyKeysSet(h.stickyKeys->flags & ~HOST_SKF_HOTKEYACTIVE);
            HostRect client;
            HostWindowGetRect(window, &client);
            // Full screen keeps the pointer inside the window; windowed mode lets it roam.
            HostCursorClip(mode == GR_DISPLAY_FULLSCREEN ? &client : nullptr);
        } else {
            if (h.stickyKeys->saved) HostStickyKeysSet(h.stickyKeys->flags);
            h.stickyKeys->saved = 0;
            HostCursorClip(nullptr);
        }
        return false;
    case WM_MOUSEMOVE:
        if (*h.cursor) HostCursorSet(*h.cursor);
        return false;
    case WM_MOVE:
        // Moves caused by applying settings and the position of a minimised window are not the
        // user's choice and are not stored. The halves of lParam are signed, so 0xFFF6 becomes -10
        // for a window partly off the left edge.
        if (!h.applying && !HostWindowIsMinimized(window) && mode < GR_DISPLAY_MODES) {
            GrDevSetSettingById(h.coreId, mode, GR_SETTING_WINDOW_X, (u32)(i32)(i16)(lParam & 0xFFFF), 1);
            GrDevSetSettingById(h.coreId, mode, GR_SETTING_WINDOW_Y, (u32)(i32)(i16)(lParam >> 16 & 0xFFFF), 1);
        }
        return false;
    case WM_SIZE:
        // Minimised and maximised sizes are skipped, so the stored size stays that of the normal
        // window.
        if (!h.applying && wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED && mode < GR_DISPLAY_MODES) {
            GrDevSetSettingById(h.coreId, mode, GR_SETTING_WIDTH, (u32)(lParam & 0xFFFF), 1);
            GrDevSetSettingById(h.coreId, mode, GR_SETTING_HEIGHT, (u32)(lParam >> 16 & 0xFFFF), 1);
        }
        return false;
    // True keeps the default procedure from putting the class cursor back.
    case WM_SETCURSOR_MESSAGE: return h.ownCursor != 0;
    case WM_NCHITTEST_MESSAGE:
        // Full screen answers 1, the client area, for every point, so no edge acts as a border or
        // caption.
        if (mode != GR_DISPLAY_FULLSCREEN) return false;
        *result = 1;
        return true;
    // Claims the background is already erased, so the system does not paint over the rendered
    // picture.
    case WM_ERASEBKGND_MESSAGE: *result = 1; return true;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of this wParam itself, so they are masked off before
        // comparing. Maximising becomes a switch to full screen, and a minimised window is
        // restored first.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE_COMMAND) {
            if (HostWindowIsMinimized(window)) HostWindowRestore(window);
            Dx9DevMaximize(h.coreId, mode, (void*)HostWindowGetUserData(window), h.apply);
            return true;
        }
        if ((wParam & 0xFFF0) == SC_KEYMENU) {
            // Key 13 is Enter, so Alt+Enter switches between window and full screen. Other Alt
            // keys are swallowed, which keeps the window menu from opening.
            if (lParam == 13) Dx9DevToggleWindowed(h.coreId, mode, (void*)HostWindowGetUserData(window), h.apply);
            return true;
        }
        return false;
    // Swallowed because the default procedure would destroy the window at once. The program learns
    // of the close from the input queue.
    case WM_CLOSE: return true;
    default: return false;
    }
}

}  // namespace

// Finds the device through the window's user data and offers the message to the input queue,
// CommonMessage and the back end's own hook in that order. The default procedure runs only if none
// of them claimed it. The precision setting is switched for the handlers and put back at the end.
intptr_t Dx9DevWindowProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam, Dx9DescribeFn describe) {
    u32 precision = ExeFpuSetPrecision(0);
    void* dev = (void*)HostWindowGetUserData(window);
    intptr_t result = 0;
    bool handled = false;
    if (message == WM_CREATE) {
        HostWindowSetUserData(window, (uintptr_t)lParam);
        handled = true;
    } else if (dev) {
        Dx9WindowHost h{};
        describe(dev, &h);
        // The platform's handler sees every message first (the close message included).
        bool platform = *h.mode != GR_DISPLAY_HIDDEN && *h.window &&
                        OsInputQueueMessage(window, message, (u32)wParam, (u32)lParam) != 0;
        // Has to follow the queue: on WM_DESTROY it nulls the window and hides the mode, and the
        // queue's test above reads both.
        handled = CommonMessage(h, window, message, wParam, lParam, &result);
        if (h.own && h.own(dev, message, wParam, lParam)) handled = true;
        handled = handled || platform;
    }
    if (!handled) result = HostWindowDefProc(window, message, wParam, lParam);
    ExeFpuSetPrecision(precision);
    return result;
}

u64 Dx9DevNow() { return s_now(); }
void Dx9DevSleep(u32 ms) { s_sleep(ms); }

// The fallback is used only when no value is stored; a stored 0 is returned as 0.
u32 Dx9DevSettingOr(u32 coreId, u32 index, u32 fallback) {
    u32 v;
    return GrDevGetSettingById(coreId, index, &v) ? v : fallback;
}
