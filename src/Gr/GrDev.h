// Graphics devices: one output window drawn by one back end. Every operation becomes a
// command record sent to the back end chosen when the device was created; settings changed
// between scenes are collected as dirty bits and sent as one ApplySettings record.
// A null HGrDevice means the default device.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrDdi.h"
#include "Gr/GrInt.h"

struct CIGrTexture;
struct CIGrPerfGraph;
struct GrDebugObject;

enum : u32 {
    GR_DISPLAY_FULLSCREEN = 0,
    GR_DISPLAY_HIDDEN = 1,
    GR_DISPLAY_WINDOW = 2,
    GR_DISPLAY_MODES = 3,
    GR_DISPLAY_NONE = 3,

    GR_SETTING_COUNT = 26,
    GR_SETTING_COLOR_DEPTH = 0,
    GR_SETTING_FPS_LIMIT = 3,
    GR_SETTING_GAMMA = 4,
    GR_SETTING_ANTIALIAS = 5,
    GR_SETTING_WINDOW_X = 6,
    GR_SETTING_WINDOW_Y = 7,
    GR_SETTING_REFRESH = 8,
    GR_SETTING_SHADER_LEVEL = 9,
    GR_SETTING_WIDTH = 10,
    GR_SETTING_HEIGHT = 11,
    GR_SETTING_PROGRAM_QUALITY = 12,
    GR_SETTING_TEXTURE_DETAIL = 13,
    GR_SETTING_SHADER_OPTION = 14,
    GR_SETTING_VSYNC = 15,
    GR_SETTING_WINDOW_STATE = 16,

    GR_DIRTY_ALL = 0xFFF7FFFF,
    GR_DIRTY_CLIP_PLANES = 0x2,
    GR_DIRTY_HAZE = 0x40,
    GR_DIRTY_TITLE = 0x10000,
    GR_DIRTY_VIEWPORT = 0x40000,

    GR_DEVICE_LAYERS = 9,
    GR_DEVICE_BUFFERS = 3,
    GR_BUFFER_NONE = 3,
    GR_COMMAND_GROW_STEP = 65536,
};

struct GrHazeState {
    u32 colour;  // 0xAARRGGBB
    f32 start;
    f32 end;
    f32 low;
    f32 high;
};

// The device record (an id object of kind 1).
struct GrDevRecord : GrIdObject {
    GrDebugObject* debug = nullptr;  // debug-drawing object of the current mode, or null
    u32 debugMode = 0;
    u32 skipPresent = 0;
    Array<GrHazeState> hazeStack;  // never empty
    u32 frameBegun = 0;
    u32 sceneOpen = 0;
    u32 backEnd = 0;  // 2 Direct3D 8, 3 Direct3D 9, 4 null
    Array<GrVec4> constants;
    u32 modeSettings[GR_DISPLAY_MODES][GR_SETTING_COUNT] = {};
    u32 validBits[GR_DISPLAY_MODES] = {};
    u32 currentMode = GR_DISPLAY_NONE;
    Array<u8> buffers[GR_DEVICE_BUFFERS];
    u32 sendingBuffer = GR_BUFFER_NONE;
    CIGrTexture* cursorTexture = nullptr;
    CIGrTexture* renderTarget = nullptr;
    u32 frameNumber = 0;
    char* title = nullptr;
    u32 dirty = GR_DIRTY_ALL;
    u64 lastFrameTime = 0;
    CIGrPerfGraph* frameTimeGraph = nullptr;
    f32 layerTriangles[GR_DEVICE_LAYERS] = {};

    GrDevRecord();
    ~GrDevRecord() override;
    // The layers this device draws (bit L lets layer L through; bit 9 also admits point
    // lights). Every device draws everything.
    virtual u32 RenderMask() { return 0xFFFFFFFF; }
};

// ---- public calls ----
HGrDevice GrDeviceCreate(u32 kind, u32 adapter, HGrDevice copyFrom);
void GrDeviceSetDefault(HGrDevice device);
u32 GrDeviceHasDefault();
u32 GrDeviceGetKind(HGrDevice device);
u32 GrDevGetDefaultId();

u32 GrDeviceFlush(HGrDevice device);
void GrDeviceClear(HGrDevice device, u32 flags, const u32* colour);
void GrDeviceEndFrame(HGrDevice device);
u32 GrDeviceFinish(HGrDevice device);
u32 GrDeviceGetFrameNumber(HGrDevice device);

void GrDeviceSetSetting(HGrDevice device, u32 mode, u32 index, u32 value);
u32 GrDeviceGetSetting(HGrDevice device, u32 index);
u32 GrDeviceGetModeSetting(HGrDevice device, u32 mode, u32 index);
void GrDeviceSetMode(HGrDevice device, u32 mode, u32 markAll);
u32 GrDeviceGetMode(HGrDevice device);
u32 GrDeviceApplySettings(HGrDevice device);
void GrDeviceSetTitle(HGrDevice device, const wchar* title);
void GrDeviceSetConstant(HGrDevice device, u32 index, const f32 value[4]);

void GrDeviceSetHaze(HGrDevice device, const u32* colour, f32 start, f32 end);
void GrDeviceSetHazeHeight(HGrDevice device, f32 low, f32 high);
u32 GrDevicePushHaze(HGrDevice device);
void GrDevicePopHaze(HGrDevice device);

void GrDeviceSetViewport(HGrDevice device, const f32 rect[4]);
void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const f32 (*planes)[4]);
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture target, u32 flags);
u32 GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture);
void GrDeviceCaptureScreen(HGrDevice device, u32 format, const u32 size[2], void* dest);
void GrDeviceSetCursor(HGrDevice device, HGrTexture cursor, const i32 hotspot[2]);
void GrDeviceSetDebugMode(HGrDevice device, u32 mode);
u32 GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceDisableCaps(HGrDevice device, u32 caps);
void GrDeviceImeControl(HGrDevice device, u32 command, u32 a, u32 b);
void* GrDeviceGetWindow(HGrDevice device);
void GrDeviceSetResidentTextures(HGrDevice device, u32 count, const HGrTexture* textures);
u32 GrDevicePrepareMaterial(HGrDevice device, HGrMaterial material);

u32 GrDeviceEnumAdapter(u32 kind, u32 adapter, u32 nameChars, wchar* name, u32* flags, u32* videoMemory);
u32 GrDeviceEnumMode(u32 kind, u32 adapter, u32 modeIndex, u32* width, u32* height, u32* bitsPerPixel,
                     u32* refreshRate);

// ---- inside the core ----
// The device of a handle (null: the default device); a missing device is fatal.
GrDevRecord* GrDevFromHandle(HGrDevice device);
// The live device of an id (kind 1).
GrDevRecord* GrDevFromId(u32 deviceId);
GrDevRecord* GrDevGetDefault();

u32 GrDevInit(GrDevRecord* dev, u32 kind, u32 adapter, GrDevRecord* copyFrom);
u32 GrDevBeginScene(GrDevRecord* dev);
u32 GrDevEndScene(GrDevRecord* dev);
void GrDevEndFrame(GrDevRecord* dev);
u32 GrDevFinish(GrDevRecord* dev);
void GrDevSkipPresent(GrDevRecord* dev);
u32 GrDevApplySettings(GrDevRecord* dev);
void GrDevSetModeSetting(GrDevRecord* dev, u32 mode, u32 index, u32 value, u32 markDirty);
void GrDevSetMode(GrDevRecord* dev, u32 mode, u32 markAll);
// Setting 9 (shader level) of the current mode, 3 when unset.
u32 GrDevGetSetting9(GrDevRecord* dev);
f32 GrDevSmoothFrameTime(f32 seconds);
void GrDevCaptureBlit(void* dest, u32 format, const u32 size[2], const void* bits, u32 srcFormat,
                      const u32 srcSize[2], u32 srcPitch);

// Core services of the device (slots 2-9).
void GrDevGetConstants(u32 deviceId, u32* count, const GrVec4** vectors);
u32 GrDevGetSettingById(u32 deviceId, u32 index, u32* value);
u32 GrDevGetModeById(u32 deviceId, u32* mode);
void* GrDevGetParentWindow(u32 deviceId);
const char* GrDevGetTitle(u32 deviceId);
void GrDevSetSettingById(u32 deviceId, u32 mode, u32 index, u32 value, u32 markDirty);
void GrDevSetModeById(u32 deviceId, u32 mode, u32 markAll);
void GrDevSkipPresentById(u32 deviceId);

// ---- the command stream ----
// A new record of `size` bytes at the end of command buffer `buffer` (0..2) of the device,
// its size word written; a record aimed at the buffer being sent goes to the next one.
// Valid until the next append to that device.
DdiCommand* GrDevAppendCommand(u32 deviceId, u32 buffer, u32 size);
DdiCommand* GrDevAppend(GrDevRecord* dev, u32 buffer, u32 size, u32 opcode);
// Hands the non-empty buffers 0, 1, 2 to the back end; 1 when the last one sent succeeded
// or nothing was sent.
u32 GrDevFlush(GrDevRecord* dev);
// Hands one record straight to the back end of a kind.
u32 GrDevSendDirect(u32 kind, u32 deviceId, const DdiCommand* record);
// The back end of the process: 3 when adapter 0 of Direct3D 9 has vertex shaders, else 2.
u32 GrDevChooseBackEnd();
// Installs the entry point of a back-end kind (2 or 3); until then the kind answers as a
// back end whose runtime is absent (5). The back ends register at start-up.
void GrDevSetBackEnd(u32 kind, DdiEntryFn entry);
u32 NullDdiEntry(u32 deviceId, u32 byteCount, const DdiCommand* records);

// Number of live devices.
u32 GrDevGetLiveCount();
