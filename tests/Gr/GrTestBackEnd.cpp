#include "Gr/GrTestBackEnd.h"

#include <string.h>

#include "Gr/GrDev.h"

namespace {
GrTestBackEnd* s_active;
}

GrTestBackEnd::GrTestBackEnd(u32 kind) : kind_(kind) {
    s_active = this;
    GrDevSetBackEnd(kind, Entry);
}

GrTestBackEnd::~GrTestBackEnd() {
    GrDevSetBackEnd(kind_, nullptr);
    if (s_active == this) s_active = nullptr;
}

std::vector<GrTestRecord> GrTestBackEnd::All() const {
    std::vector<GrTestRecord> out;
    for (const GrTestCall& c : calls) out.insert(out.end(), c.records.begin(), c.records.end());
    return out;
}

std::vector<GrTestRecord> GrTestBackEnd::Ops(u32 opcode) const {
    std::vector<GrTestRecord> out;
    for (const GrTestRecord& r : All())
        if (r.op() == opcode) out.push_back(r);
    return out;
}

u32 GrTestBackEnd::Entry(u32 deviceId, u32 byteCount, const DdiCommand* records) {
    GrTestBackEnd* self = s_active;
    u32 buffer = GR_BUFFER_NONE;
    if (deviceId && GrIdTest(GR_KIND_DEVICE, deviceId)) {
        GrDevRecord* dev = GrDevFromId(deviceId);
        if (dev->sendingBuffer < GR_DEVICE_BUFFERS &&
            (const u8*)records == dev->buffers[dev->sendingBuffer].data)
            buffer = dev->sendingBuffer;
    }
    self->calls.push_back({deviceId, {}});
    const u8* p = (const u8*)records;
    u32 left = byteCount;
    u32 result = 0;
    for (;;) {
        const DdiCommand* rec = (const DdiCommand*)p;
        GrTestRecord r;
        r.deviceId = deviceId;
        r.buffer = buffer;
        r.words.resize(rec->size / 4);
        memcpy(r.words.data(), rec, rec->size);
        self->calls.back().records.push_back(r);
        result = 0;
        auto it = self->results.find(rec->opcode);
        if (it != self->results.end()) result = it->second;
        if (rec->opcode == DDI_OP_ENUM_ADAPTER) {
            auto* e = (const DdiEnumAdapter*)rec;
            if (e->adapter >= self->adapterCount) {
                result = DDI_ERR_NO_DEVICE;
            } else if (result == 0) {
                if (e->flags) *e->flags = self->adapterFlags;
                if (e->videoMemory) *e->videoMemory = self->videoMemory;
                if (e->name && e->nameChars) {
                    static const wchar kName[] = u"Test adapter";
                    u32 n = 0;
                    for (; n + 1 < e->nameChars && kName[n]; n++) e->name[n] = kName[n];
                    e->name[n] = 0;
                }
            }
        } else if (rec->opcode == DDI_OP_ENUM_MODE) {
            auto* e = (const DdiEnumMode*)rec;
            if (e->mode >= 2) {
                result = DDI_ERR_MODE_RANGE;
            } else {
                *e->width = 640u << e->mode;
                *e->height = 480u << e->mode;
                *e->bitsPerPixel = 32;
                *e->refreshRate = 60;
            }
        } else if (rec->opcode == DDI_OP_GET_WINDOW) {
            *((const DdiGetWindow*)rec)->result = self->window;
        }
        if (self->onRecord) self->onRecord(deviceId, rec);
        if (result == DDI_ERR_DEVICE_LOST || result == DDI_ERR_RENDER_TARGET) result = 0;
        if (rec->size >= left) break;
        p += rec->size;
        left -= rec->size;
    }
    return result;
}
