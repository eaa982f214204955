// The Direct3D 8 back end's device record, its window and the handlers of the frame-level
// records, with the scene, haze and shader-constant operations the other Direct3D 8 files use.
#pragma once
#include "Dx8/DxBind.h"
#include "Dx8/DxBuffer.h"
#include "Dx8/DxDraw.h"
#include "Dx8/DxLight.h"
#include "Dx8/DxShader.h"
#include "Dx8/DxTex.h"
#include "Dx9/Dx9Dev.h"
#include "Gr/GrDdi.h"
#include "Host/Window/HostWindow.h"

enum : u32 {
    DX_MAX_CLIP_PLANES = 6,
    DX_PS_CONSTANTS = 8,
    DX_VS_CONSTANTS = 96,
    DX_VS_CONSTANT_LAST = 74,  // the highest first register a write may name
};

// Haze dirty bits.
enum : u8 { DX_HAZE_COLOUR = 1, DX_HAZE_ON = 2, DX_HAZE_START = 4, DX_HAZE_END = 8 };

struct DxDisplayMode {
    u32 width, height, refresh, format;
};

// One slot of the slow-frame read-back ring: a 4 x 4 render-target texture and its
// system-memory twin.
struct DxReadBackPair {
    IDirect3DTexture8* target;
    IDirect3DTexture8* system;
};

// The device record. The entry allocates it zero-filled and constructs it in place (so the
// members of the other files' groups may be C++ objects), and destroys it before freeing.
struct DxDevice {
    // Identity.
    u32 coreId;
    DxAdapter adapter;

    // Direct3D.
    IDirect3DDevice8* device;
    u32 lost;
    u32 rtFailed;
    u32 sceneBegun;
    u32 noDepth;
    u32 hasStencil;
    u32 softwareVp;
    u32 depthFormat;
    u32 msType;
    D3DSURFACE_DESC8 backBufferDesc;
    DxDisplayMode displayMode;  // the device's display mode
    HostRect workArea;
    u32 restart;      // a driver-internal error asks for the device to be made again
    u32 batchActive;  // a draw batch is under way

    // Presentation.
    u32 presentCount;
    u32 frameLimit;    // ms per frame, 0 none
    u64 lastPresent;   // 100-ns units
    u32 frameBytes;
    u32 textureBudget;

    // Window.
    HostWindow* window;
    u32 mode;  // current display mode (GR_DISPLAY_*)
    HostRect clientRect, insets;
    Dx9StickyKeys stickyKeys;
    HostCursor* cursor;  // the custom cursor, null none
    u32 cursorTexture;  // -1 none
    i32 hotspot[2];

    // Targets.
    IDirect3DSurface8* backBuffer;
    IDirect3DSurface8* depthSurface;
    IDirect3DSurface8* extraDepth;
    u32 extraDepthWidth, extraDepthHeight;
    u32 renderTarget;  // texture id, -1 the back buffer
    IDirect3DSurface8* readBack;
    u32 readBackWidth, readBackHeight, readBackFormat;

    // View.
    f32 viewport[4];
    f32 clipPlanes[DX_MAX_CLIP_PLANES][4];
    u32 clipCount;
    u32 clipTransform;  // transform id the planes were last set for, -1 none

    // Performance overlay (the one both back ends share; null when none) and shader option
    // (setting 14 with caps 0x10).
    struct Dx9PerfHud* overlay;
    u32 shaderOption;

    // Haze.
    u32 hazeOn;
    u32 hazeColour;  // 0xAARRGGBB
    f32 hazeStart, hazeEnd;
    u32 heightHazeOn;
    f32 heightLow, heightHigh;
    u8 hazeDirty;

    // The last values written to the shader constants.
    f32 psConstants[DX_PS_CONSTANTS][4];
    f32 vsConstants[DX_VS_CONSTANTS][4];

    // Slow-frame read-back.
    DxReadBackPair* ring;
    u32 ringSize;
    u32 ringWrite, ringRead;
    u32 slowFrames;

    // The groups of the texture, buffer, draw, shader and light files.
    DxShaderDev shader;
    DxTexDev tex;
    DxBufDev buf;
    DxDrawDev draw;
    DxLightDev light;
};

// Record handlers (result codes of the command stream).
u32 DxDevCreate(DxDevice* dev, const DdiCreateDevice* record);
u32 DxDevClear(DxDevice* dev, const DdiClear* record);
u32 DxDevSetClipPlanes(DxDevice* dev, const DdiSetClipPlanes* record);
u32 DxDevCloseWindow(DxDevice* dev);
u32 DxDevCopyToTexture(DxDevice* dev, const DdiCopyToTexture* record);
u32 DxDevSetCursor(DxDevice* dev, const DdiSetCursor* record);
u32 DxDevDestroy(DxDevice* dev);
u32 DxDevDisableCaps(DxDevice* dev, const DdiDisableCaps* record);
u32 DxDevGetDescription(DxDevice* dev, const DdiGetDescription* record);
u32 DxDevSetHaze(DxDevice* dev, const DdiSetHaze* record);
u32 DxDevSetHazeHeight(DxDevice* dev, const DdiSetHazeHeight* record);
u32 DxDevFinish(DxDevice* dev);
u32 DxDevPresent(DxDevice* dev, const DdiPresent* record);
u32 DxDevCaptureScreen(DxDevice* dev, const DdiCaptureScreen* record);
// 1 when the settings were applied, 0 when not (device creation or reset failed).
u32 DxDevApplySettings(DxDevice* dev, u32 flags);
u32 DxDevSetRenderTarget(DxDevice* dev, const DdiSetRenderTarget* record);
u32 DxDevSetViewport(DxDevice* dev, const DdiSetViewport* record);

// Operations for the other Direct3D 8 files.
// Opens the scene when needed (resetting a lost device first) -> 0 or 2.
u32 DxDevSceneBegin(DxDevice* dev);
void DxDevSceneEnd(DxDevice* dev);
void DxDevMarkRenderTargetFailed(DxDevice* dev);
u32 DxDevIsLost(DxDevice* dev);
u32 DxDevBackBufferFormat(DxDevice* dev);
u32 DxDevClipTransform(DxDevice* dev);
u32 DxDevRenderTarget(DxDevice* dev);
// Sets the clip planes, each taken as a row vector times the matrix (transform id -1: none).
void DxDevApplyClipPlanes(DxDevice* dev, u32 transformId, const f32* matrix);
// Shader-constant writes through the caches: one pixel-shader register, or count
// vertex-shader registers from first.
void DxDevSetPsConstant(DxDevice* dev, u32 reg, const f32 value[4]);
void DxDevSetVsConstants(DxDevice* dev, u32 first, u32 count, const f32* data);
// Sends the dirty parts of the haze and its constants.
void DxDevApplyHaze(DxDevice* dev);

// Whether settings are being applied (process-wide), and the shown device windows.
u32 DxDevApplyingSettings();
u32 DxDevShownWindows();
// The frame clock (100-ns units) and sleep; tests replace them.
void DxDevSetClockForTests(u64 (*now)(), void (*sleep)(u32 ms));
