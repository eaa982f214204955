// Graphics devices: creation, scenes and frames, settings per display mode, haze, view
// state, cursor, render target, capture and the device's core services.
#include "Gr/GrDev.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Space.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Exe/OsWrap.h"
#include "Gr/FntGlyph.h"
#include "Gr/GrDebug.h"
#include "Gr/GrFont.h"
#include "Gr/GrId.h"
#include "Gr/GrLight.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrPerf.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTextureCube.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

#define GRDEV "GrDev.cpp"

namespace {

GrDevRecord* s_default;
u32 s_liveDevices;
// The frame-time smoother.
f32 s_smoothAverage = 0.03f;
f32 s_smoothCarry = 0;

// Dirty bits raised by each setting when it is set for the current mode with marking.
const u32 kSettingDirty[GR_SETTING_COUNT] = {
    0x1,    0x4,    0x8,    0x10,   0x20,   0x100,   0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000, 0x4000,
    0x8000, 0x20000, 0x800, 0x82400, 0,     0,       0,     0,     0,     0,      0,      0,      0,
};

GrHazeState* TopHaze(GrDevRecord* dev) { return dev->hazeStack.Last(); }

// Records that apply at once inside a frame; outside they wait for the next ApplySettings.
u32 ApplyNow(GrDevRecord* dev, u32 dirtyBit) {
    if (dev->frameBegun) return 1;
    dev->dirty |= dirtyBit;
    return 0;
}

void AppendHaze(GrDevRecord* dev, const GrHazeState& h) {
    auto* rec = (DdiSetHaze*)GrDevAppend(dev, 2, sizeof(DdiSetHaze), DDI_OP_SET_HAZE);
    rec->colour = h.colour;
    rec->start = h.start;
    rec->end = h.end;
    rec->applyNow = ApplyNow(dev, GR_DIRTY_HAZE);
}

void AppendHazeHeight(GrDevRecord* dev, const GrHazeState& h) {
    auto* rec = (DdiSetHazeHeight*)GrDevAppend(dev, 2, sizeof(DdiSetHazeHeight), DDI_OP_SET_HAZE_HEIGHT);
    rec->low = h.low;
    rec->high = h.high;
    rec->applyNow = ApplyNow(dev, GR_DIRTY_HAZE);
}

// Settings queries outside a frame send pending settings first.
void SendPendingOutsideFrame(GrDevRecord* dev) {
    if (!dev->frameBegun && dev->dirty) GrDevApplySettings(dev);
}

void ReplaceTexture(CIGrTexture** held, CIGrTexture* texture) {
    if (texture) GrRef(texture);
    GrReleaseSafe(*held);
    *held = texture;
}

}  // namespace

// ---- the record ----

GrDevRecord::GrDevRecord() {
    hazeStack.growStep = 12;
    GrHazeState bottom = {};
    hazeStack.Add(bottom);
    constants.growStep = 16;
    for (auto& b : buffers) b.growStep = GR_COMMAND_GROW_STEP;
    static const wchar kTitle[] = u"Frame Time (ms)";
    static const wchar kTime[] = u"Time";
    static const wchar kSmooth[] = u"Smooth time";
    static const wchar* const kNames[2] = {kTime, kSmooth};
    static const u32 kColours[2] = {0xFF4040FF, 0xFFFFFF00};
    static const f32 kRange[2] = {0, 100};
    frameTimeGraph = IGrPerfGraphCreate(kTitle, 2, kNames, kColours, kRange, 0, nullptr);
    GrIdRegister(this, GR_KIND_DEVICE);
    s_liveDevices++;
}

GrDevRecord::~GrDevRecord() {
    GrModelReleaseDeviceQueue(id);
    GrFontEndFrame();
    GrDevAppend(this, 2, sizeof(DdiCommand), DDI_OP_DESTROY_DEVICE);
    GrDevFlush(this);
    GrIdFreeDevice(id);
    GrReleaseSafe(debug);
    debug = nullptr;
    ReplaceTexture(&cursorTexture, nullptr);
    ReplaceTexture(&renderTarget, nullptr);
    GrReleaseSafe(frameTimeGraph);
    frameTimeGraph = nullptr;
    MemFree(title);
    title = nullptr;
    if (s_default == this) s_default = nullptr;
    if (--s_liveDevices == 0) {
        GrTransShutdown();
        FntColorTablesAge(1);
    }
    for (auto& b : buffers) b.FreeStorage();
    constants.FreeStorage();
    hazeStack.FreeStorage();
    GrIdUnregister(this);
}

// ---- lookup ----

GrDevRecord* GrDevFromHandle(HGrDevice device) {
    if (!device) {
        if (!s_default) EdAssertFail("", GRDEV, __LINE__);
        return s_default;
    }
    return GrCast<GrDevRecord>(device, GR_KIND_DEVICE);
}

GrDevRecord* GrDevFromId(u32 deviceId) { return GrLookup<GrDevRecord>(GR_KIND_DEVICE, deviceId); }

GrDevRecord* GrDevGetDefault() { return s_default; }

u32 GrDevGetLiveCount() { return s_liveDevices; }

// ---- creation ----

HGrDevice GrDeviceCreate(u32 kind, u32 adapter, HGrDevice copyFrom) {
    GrCheckInteractive(GRDEV, __LINE__);
    GrDevRecord* from = copyFrom ? GrDevFromHandle(copyFrom) : nullptr;
    auto* dev = new (MemAlloc(sizeof(GrDevRecord), 0, GRDEV, __LINE__)) GrDevRecord();
    GrRef(dev);
    if (!GrDevInit(dev, kind, adapter, from)) {
        GrRelease(dev);
        return nullptr;
    }
    if (!s_default) s_default = dev;
    HGrDevice h = HandleCreate(dev, "HGrDevice", GR_KEY_DEVICE, nullptr, nullptr);
    GrRelease(dev);
    return h;
}

u32 GrDevInit(GrDevRecord* dev, u32 kind, u32 adapter, GrDevRecord* copyFrom) {
    if (kind == GR_BACKEND_BEST) kind = GrDevChooseBackEnd();
    if (kind < GR_BACKEND_DX8 || kind > GR_BACKEND_NULL) EdAssertFail("", GRDEV, __LINE__);
    dev->backEnd = kind;
    if (copyFrom) {
        memcpy(dev->modeSettings, copyFrom->modeSettings, sizeof dev->modeSettings);
        memcpy(dev->validBits, copyFrom->validBits, sizeof dev->validBits);
        dev->currentMode = copyFrom->currentMode;
        if (copyFrom->title) {
            if (dev->title) EdAssertFail("", GRDEV, __LINE__);
            dev->title = StrDupA(copyFrom->title);
        }
    }
    auto* rec = (DdiCreateDevice*)GrDevAppend(dev, 2, sizeof(DdiCreateDevice), DDI_OP_CREATE_DEVICE);
    rec->adapter = adapter;
    rec->services = &g_grDdiServices;
    return GrDevFlush(dev);
}

void GrDeviceSetDefault(HGrDevice device) {
    GrDevRecord* dev = GrCast<GrDevRecord>(device, GR_KIND_DEVICE);
    s_default = dev;
}

u32 GrDeviceHasDefault() { return s_default != nullptr; }

u32 GrDeviceGetKind(HGrDevice device) { return GrDevFromHandle(device)->backEnd; }

u32 GrDevGetDefaultId() { return s_default ? s_default->id : GR_ID_NONE; }

// ---- scenes and frames ----

u32 GrDevBeginScene(GrDevRecord* dev) {
    dev->frameBegun = 1;
    if (dev->sceneOpen) return 1;
    u32 result = dev->dirty ? GrDevApplySettings(dev) : 0;
    dev->sceneOpen = 1;
    return result;
}

u32 GrDevEndScene(GrDevRecord* dev) {
    if (!dev->sceneOpen) EdAssertFail("", GRDEV, __LINE__);
    u32 result = GrDevFlush(dev);
    GrModelReleaseDeviceQueue(dev->id);
    GrLightEndScene();
    dev->sceneOpen = 0;
    return result;
}

u32 GrDeviceFlush(HGrDevice device) {
    GrDevRecord* dev = GrDevFromHandle(device);
    GrDevBeginScene(dev);
    return GrDevEndScene(dev);
}

void GrDeviceClear(HGrDevice device, u32 flags, const u32* colour) {
    GrDevRecord* dev = GrDevFromHandle(device);
    GrDevBeginScene(dev);
    u32 c = colour ? *colour : 0;
    if (dev->debug) GrDebugClear(dev->debug, &flags, &c);
    auto* rec = (DdiClear*)GrDevAppend(dev, 2, sizeof(DdiClear), DDI_OP_CLEAR);
    rec->flags = flags;
    rec->colour = c;
}

void GrDeviceEndFrame(HGrDevice device) {
    GrDevRecord* dev = GrDevFromHandle(device);
    GrDevBeginScene(dev);
    GrDevEndFrame(dev);
}

f32 GrDevSmoothFrameTime(f32 seconds) {
    f32 result;
    if (seconds >= 0.25f) {
        result = seconds + s_smoothCarry;
        s_smoothCarry = 0;
    } else {
        s_smoothAverage += (seconds - s_smoothAverage) * 0.125f;
        result = s_smoothAverage + s_smoothCarry * 0.125f;
        s_smoothCarry += seconds - result;
    }
    return result;
}

void GrDevEndFrame(GrDevRecord* dev) {
    if (!dev->frameBegun) EdAssertFail("", GRDEV, __LINE__);
    if (dev->frameTimeGraph) {
        u64 now = TimeGetFileTime();
        u64 elapsed = now - dev->lastFrameTime;
        dev->lastFrameTime = now;
        f32 rawMs = (f32)elapsed * 0.0001f;
        f32 sample[2] = {rawMs, 1000.0f * GrDevSmoothFrameTime(rawMs * 0.001f)};
        IGrPerfGraphAddSample(dev->frameTimeGraph, sample);
    }
    auto* present = (DdiPresent*)GrDevAppend(dev, 2, sizeof(DdiPresent), DDI_OP_PRESENT);
    present->skip = dev->skipPresent;
    dev->skipPresent = 0;
    if (dev->sceneOpen) GrDevEndScene(dev);
    dev->frameBegun = 0;
    GrFontEndFrame();
    GrLightEndFrame();
    GrPerfEndFrame();
    GrTextureResetWork();
    GrMaterialFrameStep();
    GrTextureFramePasses();
    GrTextureCubeFramePass();
    FntColorTablesAge(0);
}

u32 GrDevFinish(GrDevRecord* dev) {
    GrDevFlush(dev);
    DdiCommand finish = {sizeof(DdiCommand), DDI_OP_FINISH};
    GrDevSendDirect(dev->backEnd, dev->id, &finish);
    return ++dev->frameNumber;
}

u32 GrDeviceFinish(HGrDevice device) { return GrDevFinish(GrDevFromHandle(device)); }

void GrDevSkipPresent(GrDevRecord* dev) {
    dev->skipPresent = 1;
    dev->frameNumber++;
}

u32 GrDeviceGetFrameNumber(HGrDevice device) { return GrDevFromHandle(device)->frameNumber; }

// ---- settings and modes ----

void GrDevSetModeSetting(GrDevRecord* dev, u32 mode, u32 index, u32 value, u32 markDirty) {
    if (mode >= GR_DISPLAY_MODES || index >= GR_SETTING_COUNT) EdAssertFail("", GRDEV, __LINE__);
    dev->modeSettings[mode][index] = value;
    dev->validBits[mode] |= 1u << index;
    if (markDirty && mode == dev->currentMode) dev->dirty |= kSettingDirty[index];
}

void GrDeviceSetSetting(HGrDevice device, u32 mode, u32 index, u32 value) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (mode >= GR_DISPLAY_MODES || index >= GR_SETTING_COUNT || index == 23 || index == 24)
        EdAssertFail("", GRDEV, __LINE__);
    GrDevSetModeSetting(dev, mode, index, value, 1);
}

u32 GrDeviceGetSetting(HGrDevice device, u32 index) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (index >= GR_SETTING_COUNT) EdAssertFail("", GRDEV, __LINE__);
    SendPendingOutsideFrame(dev);
    u32 mode = dev->currentMode;
    if (mode >= GR_DISPLAY_MODES || !((dev->validBits[mode] >> index) & 1)) return 0;
    return dev->modeSettings[mode][index];
}

u32 GrDeviceGetModeSetting(HGrDevice device, u32 mode, u32 index) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (mode >= GR_DISPLAY_MODES || index >= GR_SETTING_COUNT) EdAssertFail("", GRDEV, __LINE__);
    SendPendingOutsideFrame(dev);
    if (!((dev->validBits[mode] >> index) & 1)) return 0;
    return dev->modeSettings[mode][index];
}

u32 GrDevGetSetting9(GrDevRecord* dev) {
    u32 mode = dev->currentMode;
    if (mode >= GR_DISPLAY_MODES || !((dev->validBits[mode] >> GR_SETTING_SHADER_LEVEL) & 1)) return 3;
    return dev->modeSettings[mode][GR_SETTING_SHADER_LEVEL];
}

void GrDevSetMode(GrDevRecord* dev, u32 mode, u32 markAll) {
    if (mode >= GR_DISPLAY_MODES) EdAssertFail("", GRDEV, __LINE__);
    if (mode == dev->currentMode) return;
    dev->currentMode = mode;
    if (markAll) dev->dirty = GR_DIRTY_ALL;
}

void GrDeviceSetMode(HGrDevice device, u32 mode, u32 markAll) { GrDevSetMode(GrDevFromHandle(device), mode, markAll); }

u32 GrDeviceGetMode(HGrDevice device) {
    GrDevRecord* dev = GrDevFromHandle(device);
    SendPendingOutsideFrame(dev);
    return dev->currentMode;
}

u32 GrDevApplySettings(GrDevRecord* dev) {
    if (!dev->dirty) return 1;
    auto* rec = (DdiApplySettings*)GrDevAppend(dev, 2, sizeof(DdiApplySettings), DDI_OP_APPLY_SETTINGS);
    rec->dirty = dev->dirty;
    u32 ok = GrDevFlush(dev);
    if (ok) dev->dirty = 0;
    return ok;
}

u32 GrDeviceApplySettings(HGrDevice device) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (dev->sceneOpen) EdAssertFail("", GRDEV, __LINE__);
    return GrDevApplySettings(dev);
}

void GrDeviceSetTitle(HGrDevice device, const wchar* title) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (!title) EdAssertFail("", GRDEV, __LINE__);
    u32 bytes = StrLenW(title) + 1;
    char* text = (char*)MemAlloc(bytes, 0, GRDEV, __LINE__);
    OsStrToAnsi(text, title, bytes);
    MemFree(dev->title);
    dev->title = text;
    dev->dirty |= GR_DIRTY_TITLE;
}

void GrDeviceSetConstant(HGrDevice device, u32 index, const f32 value[4]) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (index >= dev->constants.count) dev->constants.GrowCount(index + 1, true);
    GrVec4* v = dev->constants.At(index);
    *v = {value[0], value[1], value[2], value[3]};
}

// ---- haze ----

void GrDeviceSetHaze(HGrDevice device, const u32* colour, f32 start, f32 end) {
    GrDevRecord* dev = GrDevFromHandle(device);
    GrHazeState* top = TopHaze(dev);
    top->colour = colour ? *colour : 0;
    top->start = start;
    top->end = end;
    AppendHaze(dev, *top);
}

void GrDeviceSetHazeHeight(HGrDevice device, f32 low, f32 high) {
    GrDevRecord* dev = GrDevFromHandle(device);
    GrHazeState* top = TopHaze(dev);
    top->low = low;
    top->high = high;
    AppendHazeHeight(dev, *top);
}

u32 GrDevicePushHaze(HGrDevice device) {
    GrDevRecord* dev = GrDevFromHandle(device);
    GrHazeState top = *TopHaze(dev);
    return dev->hazeStack.Add(top);
}

void GrDevicePopHaze(HGrDevice device) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (dev->hazeStack.count <= 1) EdAssertFail("", GRDEV, __LINE__);
    dev->hazeStack.Truncate(dev->hazeStack.count - 1);
    GrHazeState top = *TopHaze(dev);
    AppendHaze(dev, top);
    AppendHazeHeight(dev, top);
}

// ---- view state ----

void GrDeviceSetViewport(HGrDevice device, const f32 rect[4]) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (!(rect[0] >= 0 && rect[1] >= 0 && rect[2] >= rect[0] && rect[3] >= rect[1] && rect[2] <= 1 && rect[3] <= 1))
        EdAssertFail("", GRDEV, __LINE__);
    auto* rec = (DdiSetViewport*)GrDevAppend(dev, 2, sizeof(DdiSetViewport), DDI_OP_SET_VIEWPORT);
    rec->left = rect[0];
    rec->top = rect[1];
    rec->right = rect[2];
    rec->bottom = rect[3];
    rec->applyNow = ApplyNow(dev, GR_DIRTY_VIEWPORT);
}

void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const f32 (*planes)[4]) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (count && !planes) EdAssertFail("", GRDEV, __LINE__);
    u64 size = DDI_SIZE_SET_CLIP_PLANES_BASE + 16ull * count;
    if (size > 0x7FFFFFFF) EdAssertFail("", GRDEV, __LINE__);
    auto* rec = (DdiSetClipPlanes*)GrDevAppend(dev, 2, (u32)size, DDI_OP_SET_CLIP_PLANES);
    rec->applyNow = ApplyNow(dev, GR_DIRTY_CLIP_PLANES);
    rec->count = count;
    if (count) memcpy(rec->planes, planes, 16ull * count);
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture target, u32 flags) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (!target && !flags) EdAssertFail("", GRDEV, __LINE__);
    CIGrTexture* texture = nullptr;
    if (target) {
        texture = IGrTextureFromHandle(target);
        if (dev->sceneOpen) EdAssertFail("", GRDEV, __LINE__);
    }
    GrDevApplySettings(dev);
    GrDevFlush(dev);
    ReplaceTexture(&dev->renderTarget, texture);
    auto* rec = (DdiSetRenderTarget*)GrDevAppend(dev, 2, sizeof(DdiSetRenderTarget), DDI_OP_SET_RENDER_TARGET);
    rec->textureId = texture ? IGrTextureGetId(texture) : GR_ID_NONE;
    rec->flags = flags;
    GrDevBeginScene(dev);
    if (!texture) GrDevEndScene(dev);
}

u32 GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (dev->sceneOpen) EdAssertFail("", GRDEV, __LINE__);
    CIGrTexture* t = IGrTextureFromHandle(texture);
    auto* rec = (DdiCopyToTexture*)GrDevAppend(dev, 2, sizeof(DdiCopyToTexture), DDI_OP_COPY_TO_TEXTURE);
    rec->textureId = IGrTextureGetId(t);
    return GrDevFlush(dev);
}

void GrDeviceCaptureScreen(HGrDevice device, u32 format, const u32 size[2], void* dest) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (!dest || format >= IMG_FORMAT_COUNT || (ImgFmtGetFlags(format) & IMG_FMT_BLOCK))
        EdAssertFail("", GRDEV, __LINE__);
    if (dev->sceneOpen) GrDevEndScene(dev);
    auto* rec = (DdiCaptureScreen*)GrDevAppend(dev, 2, sizeof(DdiCaptureScreen), DDI_OP_CAPTURE_SCREEN);
    rec->callback = GrDevCaptureBlit;
    rec->format = format;
    rec->width = size[0];
    rec->height = size[1];
    rec->dest = dest;
    GrDevFlush(dev);
}

void GrDevCaptureBlit(void* dest, u32 format, const u32 size[2], const void* bits, u32 srcFormat,
                      const u32 srcSize[2], u32 srcPitch) {
    u32 bpp = ImgFmtGetBits(format);
    if (!bits) {
        memset(dest, 0, (size_t)((u64)size[0] * size[1] * bpp / 8));
        return;
    }
    ImgSize s = {size[0] < srcSize[0] ? size[0] : srcSize[0], size[1] < srcSize[1] ? size[1] : srcSize[1]};
    if (!s.width || !s.height) return;
    u32 dstPitch = (u32)((u64)size[0] * bpp / 8);
    void* dstLevels[1] = {dest};
    void* srcLevels[1] = {const_cast<void*>(bits)};
    ImgBltChain(dstLevels, nullptr, format, &dstPitch, srcLevels, nullptr, srcFormat, &srcPitch, &s, 1, 0, nullptr);
}

// ---- other ----

void GrDeviceSetCursor(HGrDevice device, HGrTexture cursor, const i32 hotspot[2]) {
    GrDevRecord* dev = GrDevFromHandle(device);
    CIGrTexture* texture = nullptr;
    if (cursor) {
        texture = IGrTextureFromHandle(cursor);
        if (dev->sceneOpen) EdAssertFail("", GRDEV, __LINE__);
    }
    GrDevApplySettings(dev);
    GrDevFlush(dev);
    ReplaceTexture(&dev->cursorTexture, texture);
    auto* rec = (DdiSetCursor*)GrDevAppend(dev, 2, sizeof(DdiSetCursor), DDI_OP_SET_CURSOR);
    rec->textureId = texture ? IGrTextureGetId(texture) : GR_ID_NONE;
    rec->hotspotX = hotspot ? hotspot[0] : 0;
    rec->hotspotY = hotspot ? hotspot[1] : 0;
}

void GrDeviceSetDebugMode(HGrDevice device, u32 mode) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (mode > 5) EdAssertFail("", GRDEV, __LINE__);
    GrReleaseSafe(dev->debug);
    dev->debug = nullptr;
    dev->debug = GrDebugCreate(mode);
    dev->debugMode = mode;
}

u32 GrDeviceGetDebugMode(HGrDevice device) { return GrDevFromHandle(device)->debugMode; }

void GrDeviceDisableCaps(HGrDevice device, u32 caps) {
    GrDevRecord* dev = GrDevFromHandle(device);
    auto* rec = (DdiDisableCaps*)GrDevAppend(dev, 2, sizeof(DdiDisableCaps), DDI_OP_DISABLE_CAPS);
    rec->caps = caps;
    GrDevFlush(dev);
}

void GrDeviceImeControl(HGrDevice device, u32 command, u32 a, u32 b) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (dev->sceneOpen) EdAssertFail("", GRDEV, __LINE__);
    auto* rec = (DdiImeControl*)GrDevAppend(dev, 2, sizeof(DdiImeControl), DDI_OP_IME_CONTROL);
    rec->command = command;
    rec->a = a;
    rec->b = b;
    GrDevFlush(dev);
}

void* GrDeviceGetWindow(HGrDevice device) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (dev->sceneOpen) EdAssertFail("", GRDEV, __LINE__);
    GrDevApplySettings(dev);
    void* window = nullptr;
    auto* rec = (DdiGetWindow*)GrDevAppend(dev, 2, sizeof(DdiGetWindow), DDI_OP_GET_WINDOW);
    rec->result = &window;
    GrDevFlush(dev);
    return window;
}

void GrDeviceSetResidentTextures(HGrDevice device, u32 count, const HGrTexture* textures) {
    GrDevRecord* dev = GrDevFromHandle(device);
    if (!count) return;
    u32* ids = (u32*)SpaceAlloc(count * 4, false);
    for (u32 i = 0; i < count; i++) ids[i] = IGrTextureGetId(IGrTextureFromHandle(textures[i]));
    GrIdSetResident(dev->id, count, ids, 0xFFFFFFFF, 0);
    SpaceFree(ids);
    GrDevFlush(dev);
}

u32 GrDevicePrepareMaterial(HGrDevice device, HGrMaterial material) {
    GrDevRecord* dev = GrDevFromHandle(device);
    CIGrMaterial* m = IGrMaterialFromHandle(material);
    if (dev->sceneOpen) EdAssertFail("", GRDEV, __LINE__);
    if (!IGrMaterialIsUsable(m)) return 0;
    u32 block, flags, set, materialFlags, sort;
    IGrMaterialGetDrawState(m, &block, &flags, &set, &materialFlags, &sort);
    auto* rec = (DdiPrepareShader*)GrDevAppend(dev, 2, sizeof(DdiPrepareShader), DDI_OP_PREPARE_SHADER);
    rec->stageBlockId = block;
    return GrDevFlush(dev);
}

// ---- core services of the device ----

void GrDevGetConstants(u32 deviceId, u32* count, const GrVec4** vectors) {
    GrDevRecord* dev = GrDevFromId(deviceId);
    *count = dev->constants.count;
    *vectors = dev->constants.data;
}

u32 GrDevGetSettingById(u32 deviceId, u32 index, u32* value) {
    GrDevRecord* dev = GrDevFromId(deviceId);
    u32 mode = dev->currentMode;
    if (mode >= GR_DISPLAY_MODES || index >= GR_SETTING_COUNT) EdAssertFail("", GRDEV, __LINE__);
    if (!((dev->validBits[mode] >> index) & 1)) return 0;
    *value = dev->modeSettings[mode][index];
    return 1;
}

u32 GrDevGetModeById(u32 deviceId, u32* mode) {
    GrDevRecord* dev = GrDevFromId(deviceId);
    if (dev->currentMode >= GR_DISPLAY_MODES) return 0;
    *mode = dev->currentMode;
    return 1;
}

void* GrDevGetParentWindow(u32 deviceId) {
    GrDevFromId(deviceId);
    return nullptr;
}

const char* GrDevGetTitle(u32 deviceId) {
    GrDevRecord* dev = GrDevFromId(deviceId);
    return dev->title ? dev->title : "Untitled";
}

void GrDevSetSettingById(u32 deviceId, u32 mode, u32 index, u32 value, u32 markDirty) {
    if (mode >= GR_DISPLAY_MODES) EdAssertFail("", GRDEV, __LINE__);
    GrDevSetModeSetting(GrDevFromId(deviceId), mode, index, value, markDirty);
}

void GrDevSetModeById(u32 deviceId, u32 mode, u32 markAll) { GrDevSetMode(GrDevFromId(deviceId), mode, markAll); }

void GrDevSkipPresentById(u32 deviceId) { GrDevSkipPresent(GrDevFromId(deviceId)); }
