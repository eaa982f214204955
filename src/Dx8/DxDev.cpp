// The Direct3D 8 device and its window: creation, settings, loss and reset, the frame
// handlers (clear, present, capture, render target, viewport), haze, the shader-constant
// caches, the slow-frame read-back and the window procedure.
#include "Dx8/DxDev.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Dx8/DxPerfHud.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Exe/Exe.h"
#include "Exe/Ime.h"
#include "Exe/OsInput.h"
#include "Gr/GrDev.h"
#include "Gr/GrPerf.h"

namespace {

const char kDevFile[] = "DxDev.cpp";
const char kAssert[] = "DxDev";

// Frames slower than 40 ms switch the read-back on and frames faster than 28 ms switch it off. A
// frame between the two limits changes nothing, so a rate that hovers around one value does not
// toggle it.
enum : u32 {
    READBACK_EDGE = 4,
    SLOW_FRAME_ON_MS = 40,
    SLOW_FRAME_OFF_MS = 28,
};

u32 s_shownWindows;
// Nonzero while DxDevApplySettings or DxDevFinish runs, for the whole process and not per device.
// DxDevApplySettings and DxDevDestroy are fatal while it is set, and the display-change handler
// holds back.
u32 s_applying;
u32 s_infoAdded;

#define DEV_CHECK(expr) DX_CHECK(expr)

// Does not return, which is why NoDevice needs no return statement and callers may rely on the
// tested condition afterwards. The line number is what tells one failed check from another.
[[noreturn]] void Fatal(int line) { EdAssertFail("", kAssert, line); }

// A handler that needs the Direct3D device called before the first ApplySettings made it.
u32 NoDevice(int line) { Fatal(line); }

u32 Setting(DxDevice* dev, u32 index, u32* value) { return GrDevGetSettingById(dev->coreId, index, value); }

u32 SettingOr(DxDevice* dev, u32 index, u32 fallback) { return Dx9DevSettingOr(dev->coreId, index, fallback); }

// The pointer is nulled after the release, so a repeated call does nothing and a null member
// reliably means that no reference is held. DxDevSetRenderTarget and ApplyViewport decide by that
// null test.
template <class T>
void DevRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The back buffer (a reference the caller releases); fatal when the runtime refuses it.
IDirect3DSurface8* BackBuffer(DxDevice* dev) {
    IDirect3DSurface8* bb = nullptr;
    DEV_CHECK(dev->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb));
    return bb;
}

// Null counts as 0 bytes, because DxDevPresent adds up surfaces that the device may not hold at
// that moment.
u32 SurfaceSize(IDirect3DSurface8* s) {
    if (!s) return 0;
    D3DSURFACE_DESC8 d;
    DEV_CHECK(s->GetDesc(&d));
    return d.Size;
}

// The display mode with the work area; the refresh rate is not stored as a setting.
void ReadDisplayMode(DxDevice* dev) {
    D3DDISPLAYMODE m;
    DEV_CHECK(DxGet()->GetAdapterDisplayMode(dev->adapter.ordinal, &m));
    dev->displayMode = DxDisplayMode{m.Width, m.Height, m.RefreshRate, m.Format};
    u32 w, h;
    HostScreenGetSize(&w, &h);
    dev->workArea = HostRect{0, 0, (i32)w, (i32)h};
}

// ---- the shader-constant caches ----

void ResetConstantCaches(DxDevice* dev) {
    // From here on a write of zeros matches the cleared entry and is not sent to the device. That
    // is why the clearing belongs to CreateOrReset, right after the device was made or reset, and
    // not in the middle of a frame.
    memset(dev->psConstants, 0, sizeof dev->psConstants);
    memset(dev->vsConstants, 0, sizeof dev->vsConstants);
}

// ---- the slow-frame read-back ----

void ReleasePairs(DxDevice* dev) {
    // Only the textures go; the array and ringSize stay, so MakePairs can fill the same slots
    // again after a reset. With ringSize 0 the loop does not touch the null array.
    for (u32 i = 0; i < dev->ringSize; i++) {
        DevRelease(dev->ring[i].target);
        DevRelease(dev->ring[i].system);
    }
}

void MakePairs(DxDevice* dev) {
    // Adapters ruled out here keep a ring size of 0, which ReadBackActive and ReadBackClear take
    // as the feature being off.
    if ((dev->adapter.compat & 0x80) || !(dev->adapter.caps & 0x80000)) return;
    if (!dev->ringSize) {
        // The zero fill matters: if a later CreateTexture fails, ReleasePairs walks the whole ring
        // and must find null in the slots that were not made.
        dev->ring = (DxReadBackPair*)calloc(1, sizeof(DxReadBackPair));
        dev->ringSize = 1;
    }
    for (u32 i = 0; i < dev->ringSize; i++) {
        DxReadBackPair& p = dev->ring[i];
        if (FAILED(dev->device->CreateTexture(READBACK_EDGE, READBACK_EDGE, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5,
                                              D3DPOOL_DEFAULT, &p.target)) ||
            FAILED(dev->device->CreateTexture(READBACK_EDGE, READBACK_EDGE, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM,
                                              &p.system))) {
            // One failed texture gives up the whole ring instead of leaving it half filled.
            // Drawing goes on without the read-back, and the next reset tries again because
            // ringSize is 0.
            ReleasePairs(dev);
            free(dev->ring);
            dev->ring = nullptr;
            dev->ringSize = 0;
            break;
        }
    }
    dev->ringWrite = dev->ringRead = 0;
}

bool ReadBackActive(DxDevice* dev, u32 at) {
    // ringSize is tested first, so the ring is not indexed when it does not exist. The index must
    // be below ringSize.
    return dev->ringSize && dev->slowFrames && dev->mode != GR_DISPLAY_HIDDEN && dev->ring[at].target &&
           dev->ring[at].system;
}

u32 ApplyViewport(DxDevice* dev);

// At scene begin: the tiny target cleared, so that the copy at Present waits for the frame.
void ReadBackClear(DxDevice* dev) {
    // Must come before the modulo below, which would divide by zero with an empty ring.
    if (!dev->ringSize) return;
    if (!ReadBackActive(dev, (dev->ringWrite + 1) % dev->ringSize)) return;
    // Both indices step together, once per scene begun with the read-back active. With one pair,
    // (0 + 1) % 1 stays 0, so the target cleared here is the one ReadBackCopy copies at the next
    // Present.
    dev->ringWrite = (dev->ringWrite + 1) % dev->ringSize;
    dev->ringRead = (dev->ringRead + 1) % dev->ringSize;
    IDirect3DSurface8 *target = nullptr, *depth = nullptr, *surface = nullptr;
    dev->device->GetRenderTarget(&target);
    // With noDepth set there is no depth surface to fetch; depth stays null and the restore below
    // binds the old target without one, as it was.
    if (!dev->noDepth) dev->device->GetDepthStencilSurface(&depth);
    dev->ring[dev->ringWrite].target->GetSurfaceLevel(0, &surface);
    if (surface && SUCCEEDED(dev->device->SetRenderTarget(surface, nullptr))) {
        dev->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 0, 0);
        dev->device->SetRenderTarget(target, depth);
        // Direct3D resets the viewport to the full target on SetRenderTarget, so after the switch
        // to the 4 x 4 target and back the viewport has to be set again.
        ApplyViewport(dev);
    }
    // The Get calls each added a reference. Leaking one would keep a default-pool surface alive
    // and make a later device reset fail.
    DevRelease(surface);
    DevRelease(depth);
    DevRelease(target);
}

// At Present, right after EndScene.
void ReadBackCopy(DxDevice* dev) {
    if (dev->lost || !ReadBackActive(dev, dev->ringRead)) return;
    DxReadBackPair& p = dev->ring[dev->ringRead];
    IDirect3DSurface8 *from = nullptr, *to = nullptr;
    p.target->GetSurfaceLevel(0, &from);
    p.system->GetSurfaceLevel(0, &to);
    if (from && to) dev->device->CopyRects(from, nullptr, 0, to, nullptr);
    DevRelease(from);
    DevRelease(to);
}

// ---- window ----

void PlaceWindow(DxDevice* dev) {
    u32 mode = dev->mode;
    HostRect r = Dx9DevStartRect(dev->coreId, mode, dev->window, dev->displayMode.width, dev->displayMode.height);
    // A window is first shrunk to the work area less its frame insets, then its left and top edges
    // are pushed inside. With a work area 1024 wide and insets of 4 on both sides, a client
    // rectangle from 0 to 1100 becomes 1016 wide and runs from 4 to 1020.
    if (mode != GR_DISPLAY_FULLSCREEN) {
        const HostRect &work = dev->workArea, &in = dev->insets;
        i32 width = r.right - r.left, height = r.bottom - r.top;
        i32 maxWidth = work.right - work.left - in.left - in.right;
        i32 maxHeight = work.bottom - work.top - in.top - in.bottom;
        if (width > maxWidth) width = maxWidth;
        if (height > maxHeight) height = maxHeight;
        if (r.left < work.left + in.left) r.left = work.left + in.left;
        if (r.top < work.top + in.top) r.top = work.top + in.top;
        r.right = r.left + width;
        r.bottom = r.top + height;
    }
    dev->clientRect = r;
    Dx9DevStoreRect(dev->coreId, mode, r);
}

void MoveWindow(DxDevice* dev) {
    if (dev->mode == GR_DISPLAY_HIDDEN) return;
    // A full-screen window has to sit at the origin, so a stored position other than 0, 0 is
    // treated as a broken setting and is fatal.
    if (dev->mode == GR_DISPLAY_FULLSCREEN) {
        u32 x = SettingOr(dev, GR_SETTING_WINDOW_X, 0), y = SettingOr(dev, GR_SETTING_WINDOW_Y, 0);
        if (x || y) Fatal(__LINE__);
    }
    HostWindowSetRect(dev->window, &dev->clientRect);
}

// ---- device creation and reset ----

void ReleaseSurfaces(DxDevice* dev) {
    DevRelease(dev->backBuffer);
    DevRelease(dev->depthSurface);
    DevRelease(dev->readBack);
}

// Before a reset (and at DestroyDevice): what lives in the default pool.
void ReleaseResources(DxDevice* dev) {
    // Direct3D 8 refuses to reset a device while default-pool resources exist, so whatever is
    // added to that pool must be released here too. CreateOrReset makes the objects anew
    // afterwards.
    DxBufDestroyAll(dev);
    DxShaderReleaseObjects(dev);
    DxTexReleaseDefaultPool(dev);
    DevRelease(dev->extraDepth);
    dev->extraDepthWidth = dev->extraDepthHeight = 0;
    ReleasePairs(dev);
    ReleaseSurfaces(dev);
}

void ApplyGamma(DxDevice* dev) {
    u32 value;
    // Without the capability or without a stored gamma setting the device keeps the ramp it has.
    if (!(dev->adapter.caps & 0x20) || !Setting(dev, GR_SETTING_GAMMA, &value)) return;
    D3DGAMMARAMP old, ramp;
    dev->device->GetGammaRamp(&old);
    Dx9GammaRamp(value, old, &ramp);
    dev->device->SetGammaRamp(D3DSGR_NO_CALIBRATION, &ramp);
}

u32 CreateOrReset(DxDevice* dev) {
    // Has to come before the device is touched, since a reset fails while default-pool objects are
    // alive. If making the device then fails, these objects stay released.
    ReleaseResources(dev);
    IDirect3D8* d3d = DxGet();
    if (!d3d) Fatal(__LINE__);
    D3DFORMAT format = Dx9DevBackBufferFormat(dev->coreId, dev->mode, dev->displayMode.format);
    u32 refresh = 0, interval = D3DPRESENT_INTERVAL_DEFAULT;
    // Refresh rate and presentation interval are taken from the settings only in full screen; in a
    // window they stay at 0 and the default interval.
    if (dev->mode == GR_DISPLAY_FULLSCREEN) {
        refresh = SettingOr(dev, GR_SETTING_REFRESH, 0);
        u32 vsync;
        if (Setting(dev, GR_SETTING_VSYNC, &vsync))
            interval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    }
    dev->msType = 0;
    u32 aa;
    if (!(dev->adapter.compat & 0x200) && Setting(dev, GR_SETTING_ANTIALIAS, &aa) && aa) {
        // Maps the setting to a sample count: 1 gives 2 samples, 3 gives 4, and 4 or more gives 8.
        // A setting of 0 or a missing one leaves msType at 0.
        static const u32 kSamples[5] = {0, 2, 3, 4, 8};
        dev->msType = kSamples[aa < 5 ? aa : 4];
    }
    D3DPRESENT_PARAMETERS8 p = Dx9DevPresentParams<D3DPRESENT_PARAMETERS8>(dev, format);
    p.FullScreen_RefreshRateInHz = refresh;
    p.FullScreen_PresentationInterval = interval;
    bool d16First = dev->mode != GR_DISPLAY_FULLSCREEN && (dev->adapter.compat & 0x2000);
    // Read before Dx9DevMakeDevice, which fills in dev->device; afterwards a first creation could
    // not be told from a reset.
    bool reset = dev->device != nullptr;
    bool software = dev->adapter.compat & 0x40;
    if (!Dx9DevMakeDevice(dev, d3d, software, d16First, p, D3DENUM_NO_WHQL_LEVEL, &s_infoAdded, kDevFile)) return 0;
    dev->textureBudget = dev->adapter.videoMemory;
    // The mode is read back from the device, because the one that was asked for may not be the one
    // in force. DxDevPresent uses its size for the memory total.
    D3DDISPLAYMODE m;
    DEV_CHECK(dev->device->GetDisplayMode(&m));
    dev->displayMode = DxDisplayMode{m.Width, m.Height, m.RefreshRate, m.Format};
    Dx9DevInitialStates<IDirect3DDevice8, D3DMATERIAL8>(dev->device, dev->adapter.caps, format, kDevFile);
    MakePairs(dev);
    // A new or reset device has lost its states, so the constant caches and the draw code's state
    // cache are cleared before anything below writes through them. Otherwise a value equal to an
    // old entry would be taken as already set.
    ResetConstantCaches(dev);
    DxDrawStateReset(dev);
    DxShaderRebuild(dev);
    DxTexRebuild(dev);
    // Marks all haze parts as changed so that DxDevApplyHaze sends its render states again,
    // whatever was sent before the reset.
    dev->hazeDirty = DX_HAZE_COLOUR | DX_HAZE_ON | DX_HAZE_START | DX_HAZE_END;
    DxDevApplyHaze(dev);
    ApplyGamma(dev);
    Dx9DevReportCaps(dev);
    if (reset) Dx9DevResetDone(dev->window, dev->coreId);
    return 1;
}

void BackBufferSize(DxDevice* dev, u32* width, u32* height) {
    IDirect3DSurface8* bb = BackBuffer(dev);
    // Zero-filled, so a failed GetDesc yields a size of 0 x 0 instead of stray values.
    D3DSURFACE_DESC8 d{};
    bb->GetDesc(&d);
    bb->Release();
    *width = d.Width;
    *height = d.Height;
}

// The viewport's fractions on the render target: a texture's own size, else the back
// buffer's. A fraction rectangle turned inside out is logged and fatal.
u32 ApplyViewport(DxDevice* dev) {
    u32 bbWidth = dev->backBufferDesc.Width, bbHeight = dev->backBufferDesc.Height;
    // DxDevPresent drops the held back buffer, so without one the size is asked of the device and
    // not taken from the stored description.
    if (!dev->backBuffer) BackBufferSize(dev, &bbWidth, &bbHeight);
    u32 width = bbWidth, height = bbHeight;
    if (dev->renderTarget != ~0u) {
        u32 format = 0, size[2] = {0, 0};
        IDirect3DSurface8* surface = nullptr;
        // If the texture gives no surface or reports a zero size, the back buffer's size stays in
        // use. The surface is needed only for this question and is released at once.
        if (DxTexGetSurface(dev, dev->renderTarget, 0, 1, &format, size, &surface) == DDI_OK && size[0] && size[1]) {
            width = size[0];
            height = size[1];
        }
        DevRelease(surface);
    }
    D3DVIEWPORT8 v = Dx9ViewportRect(dev->viewport, width, height);
    if (v.Width > width || v.Height > height) {  // a negative size, wrapped
        LogPrintf(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", dev->renderTarget, v.Width, v.Height,
                  bbWidth, bbHeight);
        Fatal(__LINE__);
    }
    return SUCCEEDED(dev->device->SetViewport(&v)) ? DDI_OK : DDI_ERR_UNSUPPORTED;
}

u32 ApplyClipPlanes(DxDevice* dev, const f32* matrix) { return Dx9DevSetClipPlanesOf(dev, matrix); }

// ---- the window procedure ----

u32 Apply(void* dev, u32 flags) { return DxDevApplySettings((DxDevice*)dev, flags); }

// The overlay's keys; a display change re-reads the mode and applies the window mode's
// settings, only in a window and never while settings are being applied.
bool OwnMessage(void* device, u32 message, uintptr_t wParam, intptr_t) {
    auto* dev = (DxDevice*)device;
    if (message == WM_CHAR || message == WM_SYSCHAR) DxHudKey(dev->overlay, message, (u32)wParam);
    // The s_applying test is needed because changing the mode can itself bring this message, and
    // DxDevApplySettings is fatal when entered a second time.
    if (message == DX9_WM_DISPLAYCHANGE && dev->mode == GR_DISPLAY_WINDOW && !s_applying) {
        ReadDisplayMode(dev);
        DxDevApplySettings(dev, 0x2005);
    }
    return false;
}

// Hands the shared window procedure the addresses of this file's two counters, so both sides read
// and change the same values. Apply only turns the untyped device pointer back into a DxDevice.
const Dx9WindowStatics kWindow = {&s_shownWindows, &s_applying, Apply, OwnMessage};

}  // namespace

u32 DxDevApplyingSettings() { return s_applying; }
u32 DxDevShownWindows() { return s_shownWindows; }

void DxDevSetClockForTests(u64 (*now)(), void (*sleep)(u32 ms)) { Dx9DevSetClockForTests(now, sleep); }

// ---- operations for the other files ----

u32 DxDevSceneBegin(DxDevice* dev) {
    if (dev->sceneBegun) return DDI_OK;
    // A lost device gets one attempt at recovery through flag 0x80. DxDevApplySettings also
    // returns 0 when there is no window, so that case is reported as a lost device too.
    if (dev->lost && !DxDevApplySettings(dev, 0x80)) return DDI_ERR_DEVICE_LOST;
    if (!dev->device) Fatal(__LINE__);
    DEV_CHECK(dev->device->BeginScene());
    // Set before the read-back clear and checked at the top, so further calls within the frame
    // return at once until DxDevSceneEnd closes the scene.
    dev->sceneBegun = 1;
    ReadBackClear(dev);
    return DDI_OK;
}

void DxDevSceneEnd(DxDevice* dev) { Dx9DevSceneEndOf(dev); }

void DxDevMarkRenderTargetFailed(DxDevice* dev) { dev->rtFailed = 1; }
u32 DxDevIsLost(DxDevice* dev) { return dev->lost; }
u32 DxDevBackBufferFormat(DxDevice* dev) { return dev->backBufferDesc.Format; }
u32 DxDevClipTransform(DxDevice* dev) { return dev->clipTransform; }
u32 DxDevRenderTarget(DxDevice* dev) { return dev->renderTarget; }

void DxDevApplyClipPlanes(DxDevice* dev, u32 transformId, const f32* matrix) {
    // Id ~0 stands for no transform and its matrix is ignored. Any other id needs a matrix, and is
    // remembered so that the planes can be matched to the transform they were last set for.
    if (transformId != ~0u && !matrix) Fatal(__LINE__);
    dev->clipTransform = transformId;
    ApplyClipPlanes(dev, transformId == ~0u ? nullptr : matrix);
}

void DxDevSetPsConstant(DxDevice* dev, u32 reg, const f32 value[4]) {
    if (reg >= DX_PS_CONSTANTS) Fatal(__LINE__);
    // Compares bits, not numbers: 0.0 and -0.0 differ and are sent, while an identical NaN counts
    // as unchanged.
    if (memcmp(dev->psConstants[reg], value, sizeof dev->psConstants[reg]) == 0) return;
    memcpy(dev->psConstants[reg], value, sizeof dev->psConstants[reg]);
    DEV_CHECK(dev->device->SetPixelShaderConstant(reg, value, 1));
}

void DxDevSetVsConstants(DxDevice* dev, u32 first, u32 count, const f32* data) {
    // Written as a subtraction so that a huge count cannot wrap round. For first 90 and count 10,
    // the test 10 > 96 - 90 is true and the call is fatal.
    if (first > DX_VS_CONSTANTS || count > DX_VS_CONSTANTS - first) Fatal(__LINE__);
    // The run is compared as a whole, so one changed register sends all count registers.
    if (memcmp(dev->vsConstants[first], data, count * sizeof dev->vsConstants[0]) == 0) return;
    // Reached only when something has to be sent. The draw code writes the bone palette from c75
    // up straight to the device, past this cache, so a cached write may not start there.
    if (first > DX_VS_CONSTANT_LAST) Fatal(__LINE__);
    DEV_CHECK(dev->device->SetVertexShaderConstant(first, data, count));
    memcpy(dev->vsConstants[first], data, count * sizeof dev->vsConstants[0]);
}

void DxDevApplyHaze(DxDevice* dev) {
    u8 dirty = dev->hazeDirty;
    if (dirty & DX_HAZE_ON) DEV_CHECK(dev->device->SetRenderState(D3DRS_FOGVERTEXMODE, dev->hazeOn ? D3DFOG_LINEAR : D3DFOG_NONE));
    // SetRenderState takes a 32-bit integer, so the float is passed by its bit pattern: 1.0 goes
    // in as 0x3F800000. A numeric conversion would give the wrong distance.
    if (dirty & DX_HAZE_END) {
        f32 end = dev->hazeEnd;
        u32 bits;
        memcpy(&bits, &end, 4);
        DEV_CHECK(dev->device->SetRenderState(D3DRS_FOGEND, bits));
    }
    if (dirty & DX_HAZE_START) {
        f32 start = dev->hazeStart;
        u32 bits;
        memcpy(&bits, &start, 4);
        DEV_CHECK(dev->device->SetRenderState(D3DRS_FOGSTART, bits));
    }
    // The shader constants do not depend on the dirty bits. They are worked out on each call and
    // the cache in DxDevSetVsConstants drops those that did not change.
    if (dev->hazeOn) {
        f32 span = dev->hazeEnd - dev->hazeStart;
        // With start 100 and end 500 the span is 400 and the register holds 100, 500, 0.0025,
        // 1.25. Then w - distance * z is 1 at the start and 0 at the end of the haze.
        const f32 range[4] = {dev->hazeStart, dev->hazeEnd, 1.0f / span, dev->hazeEnd / span};
        DxDevSetVsConstants(dev, 67, 1, range);
        u32 c = dev->hazeColour;
        // Red, green and blue are scaled to 0..1 and the top byte is ignored: 0xFF804020 gives
        // about 0.502, 0.251, 0.125 with w fixed at 1.
        const f32 colour[4] = {(f32)(c >> 16 & 255) / 255.0f, (f32)(c >> 8 & 255) / 255.0f, (f32)(c & 255) / 255.0f,
                               1.0f};
        DxDevSetVsConstants(dev, 66, 1, colour);
        if (dev->heightHazeOn) {
            // DxDevSetHazeHeight turns height haze on only when low is below high, so h is
            // positive here. Low 0 and high 200 give 0, 0.0025, 0.005, 1.
            f32 h = dev->heightHigh - dev->heightLow;
            const f32 height[4] = {dev->heightLow, 1.0f / (2.0f * h), 1.0f / h, dev->heightHigh / h};
            DxDevSetVsConstants(dev, 68, 1, height);
        }
    }
    dev->hazeDirty = 0;
}

// ---- handlers ----

u32 DxDevCreate(DxDevice* dev, const DdiCreateDevice* rec) {
    // Creation gets the window procedure as a template instance tied to DxDevice and kWindow. The
    // Direct3D device itself comes later, from DxDevApplySettings.
    return Dx9DevCreateOf(dev, rec, DxAcquire, DxGetAdapter, ReadDisplayMode, Dx9DevWindowProcOf<DxDevice, kWindow>,
                          &s_shownWindows);
}

u32 DxDevClear(DxDevice* dev, const DdiClear* rec) {
    if (!dev->device) return NoDevice(__LINE__);
    return Dx9DevClearOf(dev, rec, DxDevSceneBegin, dev->adapter.compat & 0x40000, kAssert);
}

u32 DxDevSetClipPlanes(DxDevice* dev, const DdiSetClipPlanes* rec) {
    if (!dev->device) return NoDevice(__LINE__);
    Dx9DevStoreClipPlanes(dev, rec);
    // The planes are stored in either case. For a lost device they are sent when
    // DxDevApplySettings runs after recovery.
    if (rec->applyNow && !dev->lost) {
        dev->clipTransform = ~0u;
        return ApplyClipPlanes(dev, nullptr);
    }
    return DDI_OK;
}

u32 DxDevCloseWindow(DxDevice* dev) { return Dx9DevCloseWindowOf(dev, kAssert); }

u32 DxDevCopyToTexture(DxDevice* dev, const DdiCopyToTexture* rec) {
    // Only two failures leave a mark on the device: a loss sets lost, so the next scene begin
    // tries a reset, and a driver-internal error sets rtFailed, which DxDevPresent turns into a
    // window message.
    auto copy = [dev](IDirect3DSurface8* bb, IDirect3DSurface8* surface, const D3DSURFACE_DESC8& bd) -> u32 {
        HRESULT hr = dev->device->CopyRects(bb, nullptr, 0, surface, nullptr);
        if (hr == D3DERR_DEVICELOST) {
            dev->lost = 1;
            return DDI_ERR_DEVICE_LOST;
        }
        if (hr == D3DERR_DRIVERINTERNALERROR) {
            dev->rtFailed = 1;
            return DDI_ERR_RENDER_TARGET;
        }
        if (SUCCEEDED(hr)) return DDI_OK;
        D3DSURFACE_DESC8 sd;
        surface->GetDesc(&sd);
        LogPrintf(2, "Failed to copy %u to %u.\n", (u32)bd.Format, (u32)sd.Format);
        return DDI_ERR_UNSUPPORTED;
    };
    return Dx9DevCopyToTextureOf<D3DSURFACE_DESC8>(dev, rec, BackBuffer, DxTexGetSurface, copy, kAssert);
}

u32 DxDevSetCursor(DxDevice* dev, const DdiSetCursor* rec) { return Dx9DevSetCursorOf(dev, rec); }

u32 DxDevDestroy(DxDevice* dev) {
    // The settings code still works on the device record while this flag is set, so destroying the
    // device from inside it cannot be allowed.
    if (s_applying) Fatal(__LINE__);
    DxDevSceneEnd(dev);
    DxHudDestroy(&dev->overlay);
    // Order matters: the objects made from the device go first, then the device, then the window
    // it draws into. DxRelease comes last, as the counterpart of the DxAcquire passed at creation.
    ReleaseResources(dev);
    DxShaderDestroy(dev);
    DxTexDestroyAll(dev);
    DxDrawStateDestroy(dev);
    free(dev->ring);
    dev->ring = nullptr;
    dev->ringSize = 0;
    DevRelease(dev->device);
    Dx9DevDestroyWindow(&dev->window, &dev->cursor, kAssert);
    if (dev->mode != GR_DISPLAY_HIDDEN) Fatal(__LINE__);
    DxRelease();
    return DDI_OK;
}

u32 DxDevDisableCaps(DxDevice* dev, const DdiDisableCaps* rec) { return Dx9DevDisableCapsOf(dev, rec, kAssert); }

u32 DxDevGetDescription(DxDevice* dev, const DdiGetDescription* rec) {
    return Dx9DdiDescribe((dev->adapter.compat & 0x200000) ? 0 : 1, dev->adapter.chipName, rec);
}

u32 DxDevSetHaze(DxDevice* dev, const DdiSetHaze* rec) {
    if (dev->lost) return DDI_ERR_DEVICE_LOST;
    // Haze is on only for a nonzero end that is not before the start; start 100 with end 50 turns
    // it off. While it is off the old values are kept, so switching it back on unchanged marks
    // only DX_HAZE_ON.
    u32 on = rec->end != 0 && rec->end >= rec->start;
    if (on != dev->hazeOn) dev->hazeDirty |= DX_HAZE_ON;
    dev->hazeOn = on;
    if (on) {
        if (rec->colour != dev->hazeColour) dev->hazeDirty |= DX_HAZE_COLOUR;
        if (rec->start != dev->hazeStart) dev->hazeDirty |= DX_HAZE_START;
        if (rec->end != dev->hazeEnd) dev->hazeDirty |= DX_HAZE_END;
        dev->hazeColour = rec->colour;
        dev->hazeStart = rec->start;
        dev->hazeEnd = rec->end;
    }
    // Without applyNow the dirty bits pile up until some later DxDevApplyHaze sends and clears
    // them.
    if (rec->applyNow) {
        if (!dev->device) return NoDevice(__LINE__);
        DxDevApplyHaze(dev);
    }
    return DDI_OK;
}

u32 DxDevSetHazeHeight(DxDevice* dev, const DdiSetHazeHeight* rec) {
    if (dev->adapter.compat & 0x8) return DDI_OK;
    // An empty or inverted range turns height haze off, which keeps the divisions by high - low in
    // DxDevApplyHaze away from zero. No dirty bit is needed, since the constants are compared on
    // each apply.
    dev->heightHazeOn = (dev->adapter.caps & 0x800000) && rec->low < rec->high;
    dev->heightLow = rec->low;
    dev->heightHigh = rec->high;
    if (rec->applyNow) {
        if (!dev->device) return NoDevice(__LINE__);
        if (!dev->lost) DxDevApplyHaze(dev);
    }
    return DDI_OK;
}

u32 DxDevFinish(DxDevice* dev) {
    if (!dev->device) return NoDevice(__LINE__);
    if (!dev->lost) {
        // Keeps a display-change message that arrives during the reset from starting
        // DxDevApplySettings in the middle of it.
        s_applying = 1;
        CreateOrReset(dev);
        s_applying = 0;
    }
    return DDI_OK;
}

u32 DxDevPresent(DxDevice* dev, const DdiPresent* rec) {
    if (!dev->device) return NoDevice(__LINE__);
    u64 now = Dx9DevNow();
    // The clock counts 100-ns units, so dividing by 10000 gives milliseconds.
    u64 elapsed = (now - dev->lastPresent) / 10000;
    dev->lastPresent = now;
    if (elapsed > SLOW_FRAME_ON_MS) dev->slowFrames = 1;
    else if (elapsed < SLOW_FRAME_OFF_MS) dev->slowFrames = 0;
    if (dev->sceneBegun) {
        // The copy must follow the end of the scene and is skipped for a frame without one, since
        // then nothing cleared the small target.
        DxDevSceneEnd(dev);
        ReadBackCopy(dev);
    }
    u32 format = dev->backBufferDesc.Format;
    bool wide = format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    // Estimates display memory as 4 or 2 bytes a pixel plus the surfaces held: 1024 x 768 at 32
    // bits starts at 3145728 bytes. It has to be done before the releases below, which turn the
    // surface sizes into 0.
    u32 total = (wide ? 4 : 2) * dev->displayMode.width * dev->displayMode.height;
    total += SurfaceSize(dev->backBuffer) + SurfaceSize(dev->depthSurface) + SurfaceSize(dev->extraDepth);
    GrPerfAdd(16, dev->frameBytes);
    GrPerfAdd(17, dev->frameBytes + total);
    DevRelease(dev->backBuffer);
    DevRelease(dev->depthSurface);
    // Drawn ahead of Present so that it appears in this frame.
    if (dev->overlay) DxPerfHudDraw(dev);
    if (!rec->skip) {
        if (dev->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) dev->lost = 1;
        // Sleeps for the rest of the frame's share: with a limit of 33 ms and 20 ms gone, 13 ms.
        // The test before it keeps the unsigned subtraction from wrapping.
        if (dev->frameLimit && elapsed < dev->frameLimit) Dx9DevSleep(dev->frameLimit - (u32)elapsed);
    }
    DxBufEndFrame(dev);
    DxTexEndFrame(dev, total);
    // Skips 0 when the counter wraps, so after the first present the count is never 0.
    if (++dev->presentCount == 0) dev->presentCount = 1;
    dev->frameBytes = 0;
    // The input queue keeps records for two presented frames; a close left unread ends the
    // window then.
    if (dev->window) OsInputEndFrame(dev->window);
    // Failures from draws, copies and target changes are gathered in this flag and reported once
    // per present. Clearing it also lets draw batches run again.
    if (dev->rtFailed) {
        dev->rtFailed = 0;
        if (dev->window) OsInputQueueMessage(dev->window, DX9_MSG_RENDER_TARGET_FAILED, 0, 0);
    }
    return DDI_OK;
}

u32 DxDevCaptureScreen(DxDevice* dev, const DdiCaptureScreen* rec) {
    if (!dev->device) return NoDevice(__LINE__);
    auto makeReadBack = [dev](const D3DSURFACE_DESC8& d) {
        HRESULT hr = dev->device->CreateImageSurface(d.Width, d.Height, d.Format, &dev->readBack);
        if (hr == D3DERR_INVALIDCALL) LogPrintf(2, "(%u, %u, %u)\n", d.Width, d.Height, (u32)d.Format);
        if (FAILED(hr)) DxCheckResult(hr, kDevFile, __LINE__);
    };
    D3DSURFACE_DESC8 d;
    u32 pixelFormat = 0, result = DDI_OK;
    IDirect3DSurface8* bb = Dx9DevCaptureBegin(dev, rec, BackBuffer, DxPerfHudDraw, DxTexGetSurface, makeReadBack, &d,
                                               &pixelFormat, &result, kAssert, kDevFile);
    // A null back buffer means the shared code has already settled the outcome in result, and
    // there is nothing to copy or unlock.
    if (!bb) return result;
    result = Dx9DevCaptureResult(dev->device->CopyRects(bb, nullptr, 0, dev->readBack, nullptr));
    bb->Release();
    D3DLOCKED_RECT lr{};
    const u32 size[2] = {d.Width, d.Height};
    DEV_CHECK(dev->readBack->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    // The pixels are valid only until UnlockRect, so the callback must finish with them before it
    // returns. Rows lie lr.Pitch bytes apart, which may be more than the width needs.
    rec->callback(rec->dest, rec->format, &rec->width, lr.pBits, pixelFormat, size, (u32)lr.Pitch);
    DEV_CHECK(dev->readBack->UnlockRect());
    return result;
}

u32 DxDevApplySettings(DxDevice* dev, u32 flags) {
    if (!dev->window) return 0;
    if (s_applying) Fatal(__LINE__);
    // An open scene has to be closed before the device can be reset. From the next line on, each
    // return must clear s_applying first, or the next call is fatal.
    DxDevSceneEnd(dev);
    s_applying = 1;
    // Mode.
    if (dev->mode == GR_DISPLAY_WINDOW) ReadDisplayMode(dev);
    Dx9DevTakeMode(dev, dev->adapter.compat & 0x20000, &s_shownWindows);
    Dx9DevTitleAndLimit(dev, flags);
    if (!Dx9DevApplyWindow(dev, flags, 0x2B85, false, false, PlaceWindow, CreateOrReset, BackBuffer, MoveWindow)) {
        // With no device there is no back buffer, so the recorded size must not go on describing
        // the old one.
        if (!dev->device) dev->backBufferDesc.Width = dev->backBufferDesc.Height = 0;
        s_applying = 0;
        return 0;
    }
    if (dev->device && !dev->lost) {
        // The bits 0x2000 and 0x80 are in all five masks of this block, so either one sets
        // everything again. Single bits pick one part: 0x2 the clip planes, 0x20 gamma, 0x40 haze,
        // 0x40000 the viewport.
        if (flags & 0x2082) {
            dev->clipTransform = ~0u;
            ApplyClipPlanes(dev, nullptr);
        }
        if (flags & 0x2080) Dx9DevRebuildCursor(dev);
        if (flags & 0x20A0) ApplyGamma(dev);
        if (flags & 0x20C0) DxDevApplyHaze(dev);
        if (flags & 0x42080) ApplyViewport(dev);
    }
    if (flags & 0x24000) {
        u32 option = SettingOr(dev, GR_SETTING_SHADER_OPTION, 0);
        // The option counts only where the adapter has the capability. The shader objects are then
        // thrown away and built again, so that none made under the old option stays in use.
        dev->shaderOption = option && (dev->adapter.caps & 0x10);
        if (dev->device) {
            DxShaderReleaseObjects(dev);
            DxShaderRebuild(dev);
        }
    }
    if (dev->device) DxTexSetDetail(dev, SettingOr(dev, GR_SETTING_TEXTURE_DETAIL, 0));
    s_applying = 0;
    return 1;
}

u32 DxDevSetRenderTarget(DxDevice* dev, const DdiSetRenderTarget* rec) {
    if (!dev->device) return NoDevice(__LINE__);
    if (dev->lost) return DDI_ERR_DEVICE_LOST;
    // DxDevPresent released both surfaces, so they are fetched again before the switch.
    // GetDepthStencilSurface returns the one bound now; after a texture target is set it could no
    // longer give the back buffer's own.
    if (!dev->backBuffer) DEV_CHECK(dev->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &dev->backBuffer));
    if (!dev->depthSurface) dev->device->GetDepthStencilSurface(&dev->depthSurface);
    IDirect3DSurface8 *colour = nullptr, *depth = nullptr;
    u32 target = rec->textureId;
    if (target == ~0u) {
        dev->noDepth = 0;
        colour = dev->backBuffer;
        // Balances the Release after SetRenderTarget, which serves both branches. Without it
        // dev->backBuffer would lose the reference it holds.
        colour->AddRef();
        depth = dev->depthSurface;
    } else {
        u32 format, size[2];
        if (u32 r = DxTexGetSurface(dev, target, 0, 1, &format, size, &colour)) return r;
        if (!colour) return DDI_ERR_VIDEO_MEMORY;
        dev->noDepth = rec->flags == 0;
        // The compat bit attaches a depth surface even when the record asks for none. noDepth
        // stays set in that case, so draws neither test nor write depth against it by their usual
        // rules.
        if (rec->flags || (dev->adapter.compat & 0x400000)) {
            auto make = [dev](u32 w, u32 h, IDirect3DSurface8** out) {
                // Evicts managed textures from video memory first, to make room for the depth
                // surface.
                dev->device->ResourceManagerDiscardBytes(0);
                return dev->device->CreateDepthStencilSurface(w, h, (D3DFORMAT)dev->depthFormat, D3DMULTISAMPLE_NONE,
                                                              out);
            };
            if (Dx9DevTargetDepth<D3DSURFACE_DESC8>(dev, size, make, &depth, kDevFile)) {
                colour->Release();
                return DDI_ERR_VIDEO_MEMORY;
            }
        }
    }
    HRESULT hr = dev->device->SetRenderTarget(colour, depth);
    colour->Release();
    // On failure renderTarget keeps its old id, since the switch did not take place.
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        dev->rtFailed = 1;
        return DDI_ERR_RENDER_TARGET;
    }
    if (FAILED(hr)) DxCheckResult(hr, kDevFile, __LINE__);
    dev->renderTarget = target;
    // Direct3D sets a full-size viewport on each target change. That is left standing for a
    // texture, while the back buffer gets the stored fractions back.
    return target == ~0u ? ApplyViewport(dev) : DDI_OK;
}

u32 DxDevSetViewport(DxDevice* dev, const DdiSetViewport* rec) {
    return Dx9DevSetViewportOf(dev, rec, ApplyViewport, kAssert);
}
