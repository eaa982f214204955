// The Direct3D 8 back end's entry: the device table, the walk over a command stream and the
// dispatch of each record. The table, the walk and the small shared handlers are those of
// the Direct3D 9 entry.
#include "Dx8/DxDdi.h"

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Dx8/DxDev.h"
#include "Dx8/DxPerfHud.h"
#include "Dx9/Dx9Ddi.h"
#include "Gr/GrDev.h"

namespace {

const char kDdiFile[] = "DxDdi.cpp";

DdiDeviceTable s_devices;
GrDdiServices s_services;

// Returns the slot itself, so callers can assign to it. It does not check the id against the table
// size; Dispatch and DxDdiGetDevice do that first, and CreateDevice relies on the table having
// been entered for this id.
DxDevice*& Slot(u32 deviceId) { return *(DxDevice**)&s_devices.slots[deviceId]; }

// The slot is filled before DxDevCreate runs, so a device whose creation fails still occupies it.
// It must be destroyed before the id can be used again, as Dispatch treats a create on a filled
// slot as fatal.
u32 CreateDevice(u32 deviceId, const DdiCreateDevice* rec) {
    if (rec->services) s_services = *rec->services;
    // The object is built in place in memory from MemAlloc, so Destroy has to call the destructor
    // by hand and then MemFree; a plain delete would not match.
    void* memory = MemAlloc(sizeof(DxDevice), MEM_FLAG_ZERO, kDdiFile, __LINE__);
    auto* dev = new (memory) DxDevice();
    Slot(deviceId) = dev;
    dev->coreId = deviceId;
    return DxDevCreate(dev, rec);
}

// DxDevDestroy needs the object intact, so it goes first. The slot is cleared before the trim,
// which must not find a pointer to freed memory.
u32 Destroy(u32 deviceId, DxDevice* dev) {
    DxDevDestroy(dev);
    dev->~DxDevice();
    MemFree(dev);
    Slot(deviceId) = nullptr;
    Dx9DdiTableTrim(&s_devices);
    return DDI_OK;
}

[[noreturn]] void DdiFatal(const char* text, int line) { EdAssertFail(text, kDdiFile, line); }

u32 ReleaseResource(DxDevice* dev, const DdiReleaseResource* rec) {
    u32 kind = rec->kind, id = rec->id;
    switch (kind) {
    case 4: DxBufReleaseGeoset(dev, id); break;
    case 5: DxBufReleaseVertexData(dev, id); break;
    case 7: DxHudReleaseGraph(dev->overlay, id); break;
    case 8:
    case 9:
    case 10: DxShaderReleaseResource(dev, kind, id); break;
    case 11: DxTexRelease(dev, id); break;
    default: DdiFatal("", __LINE__);  // kind 6 (models) included: no back end marks them
    }
    return DDI_OK;
}

// Runs one record and returns its status. A record that needs a device stops the program when the
// id has none, since that is a caller's error and not a state to recover from. Only a draw batch
// sets consumed.
u32 Dispatch(u32 deviceId, const DdiCommand* rec, u32 left, u32* consumed) {
    DxDevice* dev = deviceId < s_devices.size ? Slot(deviceId) : nullptr;
    auto need = [&]() {
        if (!dev) DdiFatal("", __LINE__);
    };
    switch (rec->opcode) {
    case DDI_OP_CLEAR: need(); return DxDevClear(dev, (const DdiClear*)rec);
    case DDI_OP_SET_CLIP_PLANES: need(); return DxDevSetClipPlanes(dev, (const DdiSetClipPlanes*)rec);
    case DDI_OP_CLOSE_WINDOW: need(); return DxDevCloseWindow(dev);
    case DDI_OP_COPY_TO_TEXTURE: need(); return DxDevCopyToTexture(dev, (const DdiCopyToTexture*)rec);
    case DDI_OP_SET_CURSOR: need(); return DxDevSetCursor(dev, (const DdiSetCursor*)rec);
    case DDI_OP_DESTROY_DEVICE: need(); return Destroy(deviceId, dev);
    case DDI_OP_DISABLE_CAPS: need(); return DxDevDisableCaps(dev, (const DdiDisableCaps*)rec);
    case DDI_OP_GET_DESCRIPTION: need(); return DxDevGetDescription(dev, (const DdiGetDescription*)rec);
    case DDI_OP_GET_WINDOW:
        // The runtime is tested before the device, and DxGet loads it if necessary, so this query
        // can bring the runtime in.
        if (!DxGet()) DdiFatal("", __LINE__);
        need();
        *((const DdiGetWindow*)rec)->result = dev->window;
        return DDI_OK;
    case DDI_OP_SET_HAZE: need(); return DxDevSetHaze(dev, (const DdiSetHaze*)rec);
    case DDI_OP_SET_HAZE_HEIGHT: need(); return DxDevSetHazeHeight(dev, (const DdiSetHazeHeight*)rec);
    case DDI_OP_IME_CONTROL: need(); return Dx9DdiImeControl((const DdiImeControl*)rec, "DxDev");
    case DDI_OP_CREATE_DEVICE:
        if (dev) DdiFatal("", __LINE__);
        return CreateDevice(deviceId, (const DdiCreateDevice*)rec);
    case DDI_OP_FINISH: need(); return DxDevFinish(dev);
    case DDI_OP_SHOW_PERF_HUD:
        need();
        if (!dev->device) DdiFatal("", __LINE__);
        // A lost device is an ordinary state and gives an error code, while a missing one is fatal
        // just above.
        if (dev->lost) return DDI_ERR_DEVICE_LOST;
        DxHudShow(&dev->overlay, ((const DdiShowPerfHud*)rec)->show, dev, dev->coreId, DxPerfHudCalls());
        return DDI_OK;
    case DDI_OP_PRESENT: need(); return DxDevPresent(dev, (const DdiPresent*)rec);
    case DDI_OP_CAPTURE_SCREEN: need(); return DxDevCaptureScreen(dev, (const DdiCaptureScreen*)rec);
    case DDI_OP_APPLY_SETTINGS:
        if (!DxGet()) DdiFatal("", __LINE__);
        need();
        // Without a window there is nothing to apply the settings to, and this counts as success.
        if (!dev->window) return DDI_OK;
        return DxDevApplySettings(dev, ((const DdiApplySettings*)rec)->dirty) ? DDI_OK : DDI_ERR_SETTINGS;
    case DDI_OP_SET_RENDER_TARGET: need(); return DxDevSetRenderTarget(dev, (const DdiSetRenderTarget*)rec);
    case DDI_OP_SET_VIEWPORT: need(); return DxDevSetViewport(dev, (const DdiSetViewport*)rec);
    case DDI_OP_DRAW_BATCH: {
        need();
        const auto* batch = (const DdiDrawBatch*)rec;
        // A batch holds its own draw records, so its size must fit in what is left of the stream:
        // 96 bytes with 80 left is fatal. The size is reported before the test below, so that a
        // skipped batch is passed over whole and the walk does not land on the draws inside it,
        // which are fatal on their own.
        if (batch->batchBytes > left) DdiFatal("", __LINE__);
        *consumed = batch->batchBytes;
        if (dev->rtFailed) return DX9_DDI_PREVIOUS;
        return DxExecuteDrawBatch(dev, batch);
    }
    case DDI_OP_DRAW_GROUP:
    case DDI_OP_DRAW_DYNAMIC:
    // Draw records belong inside a batch, where DxExecuteDrawBatch handles them; one arriving here
    // was placed directly in the stream.
    case DDI_OP_DRAW_GEOSET: DdiFatal("Encountered draw command outside of draw batch", __LINE__);
    case DDI_OP_ENUM_ADAPTER: {
        // Works without a device. The answer is held while the table is trimmed, because
        // enumeration puts nothing in the slot for this id.
        u32 r = DxEnumAdapter((const DdiEnumAdapter*)rec);
        Dx9DdiTableTrim(&s_devices);
        return r;
    }
    case DDI_OP_ENUM_MODE: return DxEnumMode((const DdiEnumMode*)rec);
    case DDI_OP_RELEASE_RESOURCE: need(); return ReleaseResource(dev, (const DdiReleaseResource*)rec);
    case DDI_OP_SET_LIGHT: need(); return SetLightSlot(dev, (const DdiSetLight*)rec);
    case DDI_OP_PERF_HUD_DATA:
        need();
        DxHudData(dev->overlay, (const DdiPerfHudData*)rec);
        return DDI_OK;
    case DDI_OP_PREPARE_SHADER:
        need();
        // A shader cannot be prepared without a working device, and the caller is told which case
        // applies. The resident texture record below is instead dropped with DDI_OK in both cases.
        if (!dev->device) return DDI_ERR_NO_DEVICE;
        if (dev->lost) return DDI_ERR_DEVICE_LOST;
        return DxPrepareShader(dev, ((const DdiPrepareShader*)rec)->stageBlockId);
    case DDI_OP_RESIDENT_TEXTURES:
        need();
        if (dev->device && !dev->lost) DxTexMarkResident(dev, (const DdiResidentTextures*)rec);
        return DDI_OK;
    case DDI_OP_TEXTURE_REGION_CHANGED: {
        need();
        // Loss is tested before the device's existence: a lost device answers DX9_DDI_PREVIOUS,
        // while one not yet made skips the update and answers DDI_OK.
        if (dev->lost) return DX9_DDI_PREVIOUS;
        const auto* r = (const DdiTextureRegionChanged*)rec;
        if (dev->device) DxTexUpdateRect(dev, r->textureId, r->x0, r->y0, r->x1, r->y1);
        return DDI_OK;
    }
    default: DdiFatal("", __LINE__);  // 19, 25, 31 and beyond the table
    }
}

}  // namespace

// The table must be entered before the walk, since Dispatch looks the device up in it for every
// record and CreateDevice writes to the slot without a bounds check.
u32 DxDdiEntry(u32 deviceId, u32 byteCount, const DdiCommand* records) {
    Dx9DdiTableEnter(&s_devices, deviceId, kDdiFile);
    return Dx9DdiWalk(deviceId, byteCount, records, Dispatch, kDdiFile);
}

void DxDdiRegister() { GrDevSetBackEnd(GR_BACKEND_DX8, DxDdiEntry); }

// Null both for an id beyond the table and for an empty slot, so callers cannot tell the two
// apart.
DxDevice* DxDdiGetDevice(u32 deviceId) { return deviceId < s_devices.size ? Slot(deviceId) : nullptr; }
u32 DxDdiTableSize() { return s_devices.size; }
u32 DxDdiThreadBound() { return s_devices.thread != 0; }
