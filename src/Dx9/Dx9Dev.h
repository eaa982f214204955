// The Direct3D 9 back end's device record, its window and the handlers of the frame-level
// records.
#pragma once
#include "Dx9/Dx9Bind.h"
#include "Gr/GrDdi.h"
#include "Host/Window/HostWindow.h"

enum : u32 { DX9_LIGHT_SLOTS = 32, DX9_MAX_CLIP_PLANES = 6 };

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
