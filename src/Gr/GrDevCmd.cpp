// The device command stream: the three command buffers, the flush that hands them to the
// back end, records sent straight to a back end, the back-end choice and the null back end.
#include "Base/Rtl/Mem.h"
#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrTexture.h"

namespace {

DdiEntryFn s_entries[5] = {nullptr, nullptr, nullptr, nullptr, NullDdiEntry};
u32 s_chosen;  // the cached back-end choice, 0 until made

DdiEntryFn Entry(u32 kind) {
    if (kind < 2 || kind > 4) EdAssertFail("", "GrDev.cpp", __LINE__);
    return s_entries[kind];
}

// A kind whose back end is not installed answers as one whose runtime is missing.
u32 Call(u32 kind, u32 deviceId, u32 bytes, const DdiCommand* records) {
    DdiEntryFn entry = Entry(kind);
    return entry ? entry(deviceId, bytes, records) : DDI_ERR_NO_RUNTIME;
}

}  // namespace

u32 NullDdiEntry(u32, u32, const DdiCommand*) { return DDI_ERR_UNSUPPORTED; }

void GrDevSetBackEnd(u32 kind, DdiEntryFn entry) {
    if (kind != GR_BACKEND_DX8 && kind != GR_BACKEND_DX9) EdAssertFail("", "GrDev.cpp", __LINE__);
    s_entries[kind] = entry;
}

DdiCommand* GrDevAppend(GrDevRecord* dev, u32 buffer, u32 size, u32 opcode) {
    if (buffer > 2) EdAssertFail("", "GrDev.cpp", __LINE__);
    if (size < 8 || size % 4) EdAssertFail("", "GrDev.cpp", __LINE__);
    u32 target = buffer == dev->sendingBuffer ? (buffer + 1) % 3 : buffer;
    Array<u8>& buf = dev->buffers[target];
    u32 at = buf.count;
    buf.Reserve(at + size, at + size);
    auto* rec = (DdiCommand*)(buf.data + at);
    rec->size = size;
    rec->opcode = opcode;
    return rec;
}

DdiCommand* GrDevAppendCommand(u32 deviceId, u32 buffer, u32 size) {
    if (buffer > 2) EdAssertFail("", "GrDev.cpp", __LINE__);
    GrDevRecord* dev = GrDevFromId(deviceId);
    DdiCommand* rec = GrDevAppend(dev, buffer, size, 0);
    return rec;
}

u32 GrDevFlush(GrDevRecord* dev) {
    if (dev->sendingBuffer != GR_BUFFER_NONE) EdAssertFail("", "GrDev.cpp", __LINE__);
    GrIdSendResident(dev->id);
    GrTextureSendChangedRegions();
    u32 ok = 1;
    dev->sendingBuffer = 0;
    for (u32 i = 0; i < GR_DEVICE_BUFFERS; i++) {
        Array<u8>& buf = dev->buffers[i];
        if (buf.count) {
            u32 result = Call(dev->backEnd, dev->id, buf.count, (const DdiCommand*)buf.data);
            buf.count = 0;
            ok = result == DDI_OK;
        }
        dev->sendingBuffer = i + 1;
    }
    GrIdClearResident(dev->id);
    return ok;
}

u32 GrDevSendDirect(u32 kind, u32 deviceId, const DdiCommand* record) {
    return Call(kind, deviceId, record->size, record);
}

u32 GrDevChooseBackEnd() {
    if (s_chosen) return s_chosen;
    static const u32 kCandidates[] = {GR_BACKEND_NULL, GR_BACKEND_DX9, GR_BACKEND_DX8};
    for (u32 kind : kCandidates) {
        u32 flags = 0;
        DdiEnumAdapter rec = {};
        rec.h = {sizeof rec, DDI_OP_ENUM_ADAPTER};
        rec.adapter = 0;
        rec.flags = &flags;
        if (GrDevSendDirect(kind, 0, &rec.h) != DDI_OK) continue;
        if (flags & GR_CAPS_REFERENCE_ONLY) continue;
        if (kind == GR_BACKEND_DX9 && !(flags & GR_CAPS_VERTEX_SHADERS)) continue;
        s_chosen = kind;
        return kind;
    }
    s_chosen = GR_BACKEND_DX8;
    return s_chosen;
}

u32 GrDeviceEnumAdapter(u32 kind, u32 adapter, u32 nameChars, wchar* name, u32* flags, u32* videoMemory) {
    if (kind == GR_BACKEND_BEST) kind = GrDevChooseBackEnd();
    if (kind < 2 || kind > 4) EdAssertFail("", "GrDev.cpp", __LINE__);
    if (name && nameChars) name[0] = 0;
    if (flags) *flags = 0;
    if (videoMemory) *videoMemory = 0;
    DdiEnumAdapter rec = {};
    rec.h = {sizeof rec, DDI_OP_ENUM_ADAPTER};
    rec.adapter = adapter;
    rec.nameChars = nameChars;
    rec.name = name;
    rec.flags = flags;
    rec.videoMemory = videoMemory;
    return GrDevSendDirect(kind, 0, &rec.h) == DDI_OK;
}

u32 GrDeviceEnumMode(u32 kind, u32 adapter, u32 modeIndex, u32* width, u32* height, u32* bitsPerPixel,
                     u32* refreshRate) {
    if (!width || !height || !bitsPerPixel || !refreshRate) EdAssertFail("", "GrDev.cpp", __LINE__);
    if (kind == GR_BACKEND_BEST) kind = GrDevChooseBackEnd();
    if (kind < 2 || kind > 4) EdAssertFail("", "GrDev.cpp", __LINE__);
    *width = *height = *bitsPerPixel = *refreshRate = 0;
    DdiEnumMode rec = {};
    rec.h = {sizeof rec, DDI_OP_ENUM_MODE};
    rec.adapter = adapter;
    rec.mode = modeIndex;
    rec.width = width;
    rec.height = height;
    rec.bitsPerPixel = bitsPerPixel;
    rec.refreshRate = refreshRate;
    return GrDevSendDirect(kind, 0, &rec.h) == DDI_OK;
}
