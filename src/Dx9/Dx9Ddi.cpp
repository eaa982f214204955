// The Direct3D 9 back end's entry: the device table, the walk over a command stream and the
// dispatch of each record; the small handlers live here.
#include "Dx9/Dx9Ddi.h"

#include <string.h>

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Dx9/Dx9Buffer.h"
#include "Dx9/Dx9Dev.h"
#include "Dx9/Dx9Draw.h"
#include "Dx9/Dx9PerfHud.h"
#include "Dx9/Dx9Shader.h"
#include "Dx9/Dx9Tex.h"
#include "Exe/Exe.h"
#include "Exe/Ime.h"
#include "Gr/GrDev.h"

namespace {

// Runs a stream of command records for one device id: the walk hands each record to a switch that
// casts it to its own type and calls a handler. The entry binds the calling thread and grows the
// device table first, so the slot lookup stays inside the array. The table owns the device
// records: the create command allocates one and fills its slot, the destroy command frees it,
// empties the slot and trims the table. Haze and light values are worked out here and kept in the
// device record, while larger work goes to the device, draw, shader, texture and buffer code.
const char kDdiFile[] = "Dx9Ddi.cpp";

DdiDeviceTable s_devices;
GrDdiServices s_services;

// Numbers threads from 1 in the order of their first call and keeps the number in thread-local
// storage. Zero is left free, because the device table uses it for "no thread bound".
u32 CurrentThread() {
    static std::atomic<u32> next{0};
    thread_local u32 id = ++next;
    return id;
}

// Returns the slot by reference so that it can be assigned as well as read. The id must be below
// s_devices.size, which Dx9DdiTableEnter guarantees for the id of the running stream.
Dx9Device*& Slot(u32 deviceId) { return *(Dx9Device**)&s_devices.slots[deviceId]; }

u32 CreateDevice(u32 deviceId, const DdiCreateDevice* rec) {
    if (rec->services) s_services = *rec->services;
    auto* dev = (Dx9Device*)MemAlloc(sizeof(Dx9Device), MEM_FLAG_ZERO, kDdiFile, __LINE__);
    // The slot is filled before Dx9DevCreate runs, so code called during creation can already find
    // the record through its id.
    Slot(deviceId) = dev;
    dev->coreId = deviceId;
    return Dx9DevCreate(dev, rec);
}

// The Direct3D side goes first because it still needs the record. The slot must be null before the
// trim, which only drops empty slots; once the last device is gone the trim also frees the thread
// binding.
u32 Destroy(u32 deviceId, Dx9Device* dev) {
    Dx9DevDestroy(dev);
    MemFree(dev);
    Slot(deviceId) = nullptr;
    Dx9DdiTableTrim(&s_devices);
    return DDI_OK;
}

u32 GetDescription(Dx9Device* dev, const DdiGetDescription* rec) {
    // Compat bit 0x400000 reports the adapter as unsupported, but the chip name is still
    // delivered.
    return Dx9DdiDescribe((dev->adapter.compat & 0x400000) ? 0 : 1, dev->adapter.chipName, rec);
}

u32 SetHaze(Dx9Device* dev, const DdiSetHaze* rec) {
    dev->hazeOn = rec->end != 0 && rec->end >= rec->start;
    if (!dev->hazeOn) return DDI_OK;
    dev->hazeColour = rec->colour;
    f32 span = rec->end - rec->start;
    dev->haze[0] = rec->start;
    dev->haze[1] = rec->end;
    // Stored so that haze[3] - distance * haze[2] falls from 1 at the start to 0 at the end. With
    // start 100 and end 300 the span is 200, giving 0.005 and 1.5, and a distance of 200 yields
    // 1.5 - 1.0 = 0.5.
    dev->haze[2] = 1.0f / span;
    dev->haze[3] = rec->end / span;
    dev->hazeColourF[0] = (f32)(rec->colour >> 16 & 255) / 255.0f;
    dev->hazeColourF[1] = (f32)(rec->colour >> 8 & 255) / 255.0f;
    dev->hazeColourF[2] = (f32)(rec->colour & 255) / 255.0f;
    dev->hazeColourF[3] = 1.0f;
    return DDI_OK;
}

u32 SetHazeHeight(Dx9Device* dev, const DdiSetHazeHeight* rec) {
    // Adapters with this compat bit ignore height haze; the caller still gets DDI_OK.
    if (dev->adapter.compat & 0x8) return DDI_OK;
    // The strict comparison keeps the span above zero for the divisions below.
    dev->heightHazeOn = rec->low < rec->high;
    if (dev->heightHazeOn) {
        f32 span = rec->high - rec->low;
        dev->heightHaze[0] = rec->low;
        dev->heightHaze[1] = 1.0f / (2.0f * span);
        dev->heightHaze[2] = 1.0f / span;
        dev->heightHaze[3] = rec->high / span;
    }
    return DDI_OK;
}

u32 SetLight(Dx9Device* dev, const DdiSetLight* rec) {
    if (rec->slot >= DX9_LIGHT_SLOTS) EdAssertFail("", kDdiFile, __LINE__);
    Dx9Light& l = dev->lights[rec->slot];
    l.type = rec->type;
    memcpy(l.vector, rec->vector, sizeof l.vector);
    // The record holds its colour components in the opposite order, so the first and third change
    // places here and for the ambient colour.
    l.diffuse[0] = rec->diffuse[2];
    l.diffuse[1] = rec->diffuse[1];
    l.diffuse[2] = rec->diffuse[0];
    l.diffuse[3] = 0;
    l.ambient[0] = rec->ambient[2];
    l.ambient[1] = rec->ambient[1];
    l.ambient[2] = rec->ambient[0];
    l.ambient[3] = 0;
    l.rangeScale = 32.0f / rec->rangeEnd;
    // The cap keeps the square of the range finite: 1e19 squared is 1e38, below the largest float
    // of about 3.4e38.
    l.rangeEnd = rec->rangeEnd < 1e19f ? rec->rangeEnd : 1e19f;
    return DDI_OK;
}

u32 DdiNoDevice() { EdAssertFail("", kDdiFile, __LINE__); }

// The device is null for an empty slot. Creation demands that, enumeration works without a device,
// and the cases that touch one call need() first to assert that it exists.
u32 Dispatch(u32 deviceId, const DdiCommand* rec, u32, u32* consumed) {
    Dx9Device* dev = deviceId < s_devices.size ? Slot(deviceId) : nullptr;
    u32 op = rec->opcode;
    auto need = [&]() {
        if (!dev) EdAssertFail("", kDdiFile, __LINE__);
    };
    switch (op) {
    case DDI_OP_CLEAR: need(); return Dx9DevClear(dev, (const DdiClear*)rec);
    case DDI_OP_SET_CLIP_PLANES: need(); return Dx9DevSetClipPlanes(dev, (const DdiSetClipPlanes*)rec);
    case DDI_OP_CLOSE_WINDOW: need(); return Dx9DevCloseWindow(dev);
    case DDI_OP_COPY_TO_TEXTURE: need(); return Dx9DevCopyToTexture(dev, (const DdiCopyToTexture*)rec);
    case DDI_OP_SET_CURSOR: need(); return Dx9DevSetCursor(dev, (const DdiSetCursor*)rec);
    case DDI_OP_DESTROY_DEVICE: need(); return Destroy(deviceId, dev);
    case DDI_OP_DISABLE_CAPS: need(); return Dx9DevDisableCaps(dev, (const DdiDisableCaps*)rec);
    case DDI_OP_GET_DESCRIPTION: need(); return GetDescription(dev, (const DdiGetDescription*)rec);
    case DDI_OP_GET_WINDOW:
        if (!Dx9Get()) {
            EdAssertFail("", kDdiFile, __LINE__);
        }
        need();
        *((const DdiGetWindow*)rec)->result = dev->window;
        return DDI_OK;
    case DDI_OP_SET_HAZE: need(); return SetHaze(dev, (const DdiSetHaze*)rec);
    case DDI_OP_SET_HAZE_HEIGHT: need(); return SetHazeHeight(dev, (const DdiSetHazeHeight*)rec);
    case DDI_OP_IME_CONTROL: need(); return Dx9DdiImeControl((const DdiImeControl*)rec, "Dx9Dev.cpp");
    case DDI_OP_CREATE_DEVICE:
        if (dev) EdAssertFail("", kDdiFile, __LINE__);
        return CreateDevice(deviceId, (const DdiCreateDevice*)rec);
    case DDI_OP_FINISH: need(); return Dx9DevFinish(dev);
    case DDI_OP_SHOW_PERF_HUD:
        need();
        if (!dev->device) return DdiNoDevice();
        // Dx9DdiWalk turns this result into DDI_OK, so on a lost device the command is skipped
        // without an error reaching the caller.
        if (dev->lost) return DDI_ERR_DEVICE_LOST;
        Dx9PerfHudShow(dev, ((const DdiShowPerfHud*)rec)->show);
        return DDI_OK;
    case DDI_OP_PRESENT: need(); return Dx9DevPresent(dev, (const DdiPresent*)rec);
    case DDI_OP_CAPTURE_SCREEN: need(); return Dx9DevCaptureScreen(dev, (const DdiCaptureScreen*)rec);
    case DDI_OP_APPLY_SETTINGS:
        if (!Dx9Get()) EdAssertFail("", kDdiFile, __LINE__);
        need();
        if (!dev->window) return DDI_OK;
        return Dx9DevApplySettings(dev, ((const DdiApplySettings*)rec)->dirty) ? DDI_OK : DDI_ERR_SETTINGS;
    case DDI_OP_SET_RENDER_TARGET: need(); return Dx9DevSetRenderTarget(dev, (const DdiSetRenderTarget*)rec);
    case DDI_OP_SET_VIEWPORT: need(); return Dx9DevSetViewport(dev, (const DdiSetViewport*)rec);
    case DDI_OP_DRAW_BATCH:
        // The batch's own draw records lie within batchBytes. The consumed size is widened before
        // any early return, since a skipped batch would otherwise be walked record by record into
        // the draw opcodes that assert below.
        need();
        *consumed = ((const DdiDrawBatch*)rec)->batchBytes;
        // Batches are dropped only while a scene is open; with none open they still reach the draw
        // code, even on a lost device.
        if ((dev->lost || dev->rtFailed) && dev->sceneBegun) return DDI_OK;
        if (!dev->device) return DdiNoDevice();
        return Dx9ExecuteDrawBatch(dev, (const DdiDrawBatch*)rec);
    case DDI_OP_DRAW_GROUP:
    case DDI_OP_DRAW_DYNAMIC:
    case DDI_OP_DRAW_GEOSET: EdAssertFail("Encountered draw command outside of draw batch", kDdiFile, __LINE__);
    case DDI_OP_ENUM_ADAPTER: {
        u32 r = Dx9EnumAdapter((const DdiEnumAdapter*)rec);
        // Dx9DdiTableEnter has already made a slot and bound the thread for this id. The trim
        // takes both back when no device exists, so enumerating does not tie the table to this
        // thread.
        Dx9DdiTableTrim(&s_devices);
        return r;
    }
    case DDI_OP_ENUM_MODE: return Dx9EnumMode((const DdiEnumMode*)rec);
    case DDI_OP_RELEASE_RESOURCE: {
        u32 kind = ((const DdiReleaseResource*)rec)->kind, id = ((const DdiReleaseResource*)rec)->id;
        if (kind != 4 && kind != 5 && kind != 7 && kind != 8 && kind != 11) EdAssertFail("", kDdiFile, __LINE__);
        need();
        if (kind == 4) BufReleaseGeoset(dev, id);
        if (kind == 5) BufReleaseVertexData(dev, id);
        if (kind == 7) Dx9PerfHudReleaseGraph(dev, id);
        if (kind == 8) Dx9ReleaseStage(dev, id);
        if (kind == 11) TexRelease(dev, id);
        return DDI_OK;
    }
    case DDI_OP_SET_LIGHT: need(); return SetLight(dev, (const DdiSetLight*)rec);
    case DDI_OP_PERF_HUD_DATA:
        need();
        Dx9PerfHudData(dev, (const DdiPerfHudData*)rec);
        return DDI_OK;
    case DDI_OP_PREPARE_SHADER:
        need();
        if (!dev->device) return DDI_ERR_NO_DEVICE;
        if (dev->lost) return DDI_ERR_DEVICE_LOST;
        return Dx9PrepareShader(dev, ((const DdiPrepareShader*)rec)->stageBlockId);
    case DDI_OP_RESIDENT_TEXTURES:
        need();
        if (dev->device && !dev->lost) TexMarkResident(dev, (const DdiResidentTextures*)rec);
        return DDI_OK;
    case DDI_OP_TEXTURE_REGION_CHANGED: {
        need();
        const auto* r = (const DdiTextureRegionChanged*)rec;
        // A lost device gets no partial update: the whole texture is released instead.
        if (dev->lost) TexRelease(dev, r->textureId);
        else if (dev->device) TexUpdateRect(dev, r->textureId, r->x0, r->y0, r->x1, r->y1);
        return DDI_OK;
    }
    default: return DDI_ERR_UNKNOWN;
    }
}

}  // namespace

void Dx9DdiTableEnter(DdiDeviceTable* t, u32 deviceId, const char* file) {
    u32 thread = CurrentThread();
    if (!t->thread) t->thread = thread;
    else if (t->thread != thread) EdAssertFail("", file, __LINE__);
    u32 slots = deviceId + 1;
    if (slots <= t->size) return;
    if (slots > t->capacity) {
        // Capacity grows in steps of 64: id 0 needs 1 slot and gets (1 + 63) / 64 * 64 = 64, id 64
        // needs 65 and gets 128.
        u32 capacity = (slots + 63) / 64 * 64;
        t->slots = (void**)MemRealloc(t->slots, capacity * sizeof *t->slots, 0, file, __LINE__);
        t->capacity = capacity;
    }
    // Covers reused capacity as well as new memory, so a slot without a device reads as null.
    for (u32 i = t->size; i < slots; i++) t->slots[i] = nullptr;
    t->size = slots;
}

void Dx9DdiTableTrim(DdiDeviceTable* t) {
    while (t->size && !t->slots[t->size - 1]) t->size--;
    // Empty slots between live devices stay, because ids index the table directly. Only a fully
    // empty table lets another thread bind.
    if (t->size == 0) t->thread = 0;
}

u32 Dx9DdiWalk(u32 deviceId, u32 byteCount, const DdiCommand* records, DdiDispatchFn dispatch, const char* file) {
    u32 precision = ExeFpuSetPrecision(0);
    u32 result = DDI_OK;
    const u8* at = (const u8*)records;
    u32 left = byteCount;
    while (left) {
        const auto* rec = (const DdiCommand*)at;
        u32 consumed = rec->size;
        u32 r = dispatch(deviceId, rec, left, &consumed);
        if (r != DX9_DDI_PREVIOUS) result = r;
        // A count smaller than a record header cannot be a step forward; zero would keep the loop
        // on the same record for good.
        if (consumed < sizeof(DdiCommand)) EdAssertFail("", file, __LINE__);
        if (result == DDI_ERR_DEVICE_LOST || result == DDI_ERR_RENDER_TARGET) result = DDI_OK;
        // Tested before the subtraction, because left is unsigned and would wrap if a record
        // claimed more bytes than remain. Leaving by break lets the precision be restored.
        if (consumed >= left) break;
        at += consumed;
        left -= consumed;
    }
    ExeFpuSetPrecision(precision);
    return result;
}

u32 Dx9DdiDescribe(u32 supported, const wchar* chipName, const DdiGetDescription* rec) {
    if (rec->supported) *rec->supported = supported;
    if (rec->name && rec->nameChars) {
        u32 n = 0;
        // The n + 1 keeps room for the terminator: with nameChars 4 at most 3 characters are
        // copied and the zero lands at index 3.
        for (; n + 1 < rec->nameChars && chipName[n]; n++) rec->name[n] = chipName[n];
        rec->name[n] = 0;
    }
    return DDI_OK;
}

u32 Dx9DdiImeControl(const DdiImeControl* rec, const char* file) {
    if (rec->command > 6) EdAssertFail("", file, __LINE__);
    ::ImeControl(rec->command, rec->a, rec->b);
    return DDI_OK;
}

u32 Dx9DdiEntry(u32 deviceId, u32 byteCount, const DdiCommand* records) {
    Dx9DdiTableEnter(&s_devices, deviceId, kDdiFile);
    return Dx9DdiWalk(deviceId, byteCount, records, Dispatch, kDdiFile);
}

void Dx9DdiRegister() { GrDevSetBackEnd(GR_BACKEND_DX9, Dx9DdiEntry); }

Dx9Device* Dx9DdiGetDevice(u32 deviceId) { return deviceId < s_devices.size ? Slot(deviceId) : nullptr; }
u32 Dx9DdiTableSize() { return s_devices.size; }
u32 Dx9DdiThreadBound() { return s_devices.thread != 0; }
