// Id objects (one id table per kind) and the resident-id tables of the devices.
#include "Gr/GrId.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Gr/GrDev.h"
#include "Gr/GrInt.h"

namespace {

// The id table of a kind. Slot 0 is taken by an empty entry before any id is given, so
// ids start at 1.
IdMgr* Ids(u32 kind) {
    static IdMgr s_ids[GR_KIND_COUNT];
    IdMgr* m = &s_ids[kind];
    if (m->objects.count == 0) m->objects.Add(nullptr);
    return m;
}

// Access key per kind; 0 for the kinds whose handles carry their own key.
const u32 kKindKeys[GR_KIND_COUNT] = {
    0, GR_KEY_DEVICE, GR_KEY_GEOMETRY, 0, GR_KEY_GEOMETRY, 0, GR_KEY_MODEL, GR_KEY_PERF_GRAPH, 0,
    GR_KEY_MATERIAL_PROGRAM, GR_KEY_MATERIAL_PROGRAM, 0,
};

// ---- resident-id tables ----

struct DeviceIds {
    // One bit set per kind: bit n is set while the device is taken to hold the object with id n.
    Array<u32> kinds[GR_KIND_COUNT];
    // A bit set of ids gathered by GrIdSetResident and sent as a whole.
    Array<u32> resident;
};

// Indexed by device id. New entries are zero-filled headers (which grow by the default
// step of 64 words); the entries of ended devices hold no blocks.
struct DeviceTable {
    Array<DeviceIds> entries;
    ~DeviceTable() {
        for (u32 d = 0; d < entries.count; d++) {
            for (auto& k : entries.data[d].kinds) k.FreeStorage();
            entries.data[d].resident.FreeStorage();
        }
    }
} s_table;
Array<DeviceIds>& s_devices = s_table.entries;
// Set by the first mark of a kind and not cleared again, so releases of kinds no device has held
// can skip the search.
u32 s_kindUsed[GR_KIND_COUNT];

DeviceIds* Device(u32 deviceId) {
    // Growing may move the entries, so a pointer returned earlier must not be used after a call
    // with a new device id.
    if (deviceId >= s_devices.count) s_devices.GrowCount(deviceId + 1, true);
    return &s_devices.data[deviceId];
}

// Looks up without creating, for callers that have nothing to do when the device has no entry.
DeviceIds* Existing(u32 deviceId) { return deviceId < s_devices.count ? &s_devices.data[deviceId] : nullptr; }

void SetBit(Array<u32>* bits, u32 id) {
    // Id 70 is bit 6 of word 2, so the array must hold at least 3 words.
    u32 word = id / 32;
    if (word >= bits->count) bits->GrowCount(word + 1, true);
    bits->data[word] |= 1u << (id % 32);
}

u32 TestBit(const Array<u32>& bits, u32 id) {
    u32 word = id / 32;
    // Ids past the end of the array were not marked and read as clear.
    return word < bits.count && (bits.data[word] >> (id % 32)) & 1;
}

}  // namespace

// ---- references ----

void GrRef(HandleObject* object) {
    if (!object) EdAssertFail("", "grint", __LINE__);
    object->refcount.fetch_add(1, std::memory_order_acq_rel);
}

void GrRelease(HandleObject* object) {
    if (!object) EdAssertFail("", "grint", __LINE__);
    u32 count = object->refcount.load(std::memory_order_acquire);
    if (count == 0) EdAssertFail("", "grint", __LINE__);
    // fetch_sub returns the count before the subtraction, so just the caller that takes it from 1
    // to 0 destroys the object.
    if (object->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) object->DeletingDestroy(1);
}

// ---- id objects ----

void GrIdRegister(GrIdObject* object, u32 kind) {
    if (kind >= GR_KIND_COUNT) EdAssertFail("", "grint", __LINE__);
    // An object takes one id at a time; a second registration would leave the first table slot
    // pointing at it.
    if (object->id != GR_ID_NONE) EdAssertFail("", "grint", __LINE__);
    object->id = Ids(kind)->Register(object);
    object->kind = kind;
}

void GrIdUnregister(GrIdObject* object) {
    // Lets destructors call this for an object that was not registered or has already been
    // unregistered.
    if (object->id == GR_ID_NONE) return;
    u32 kind = object->kind;
    if (kind >= GR_KIND_COUNT) EdAssertFail("", "grint", __LINE__);
    // The devices' marks go before the id does. If the id were given out again first, the new
    // object would seem to be resident already.
    GrIdRelease(kind, object->id);
    IdMgr* m = Ids(kind);
    m->Release(object->id);
    m->Flush();
    object->id = GR_ID_NONE;
    object->kind = GR_KIND_COUNT;
}

GrIdObject* GrIdLookup(u32 kind, u32 id) {
    if (kind >= GR_KIND_COUNT) EdAssertFail("", "grint", __LINE__);
    IdMgr* m = Ids(kind);
    if (id >= m->objects.count) EdAssertFail("", "grint", __LINE__);
    // A slot is null when its id is not in use, as slot 0 is, and that is an error here; GrIdTest
    // asks the same question without asserting.
    GrIdObject* object = (GrIdObject*)m->objects.data[id];
    if (!object) {
        LogPrintf(2, "Dereferenced id object of type %u is null.\n", kind);
        EdAssertFail("", "grint", __LINE__);
    }
    if (object->kind != kind) EdAssertFail("", "grint", __LINE__);
    return object;
}

u32 GrIdTest(u32 kind, u32 id) {
    if (kind >= GR_KIND_COUNT) return 0;
    IdMgr* m = Ids(kind);
    return id < m->objects.count && m->objects.data[id] != nullptr;
}

// Returns the address of the slot, not the object, so it follows changes to the slot but is lost
// when the table's storage moves.
void* const* GrIdSlot(u32 kind, u32 id) {
    if (kind >= GR_KIND_COUNT) return nullptr;
    IdMgr* m = Ids(kind);
    return id < m->objects.count ? &m->objects.data[id] : nullptr;
}

u32 GrIdTableSize(u32 kind) {
    if (kind >= GR_KIND_COUNT) EdAssertFail("", "grint", __LINE__);
    return Ids(kind)->objects.count;
}

GrIdObject* GrIdCast(Handle handle, u32 kind) {
    if (kind >= GR_KIND_COUNT) EdAssertFail("", "grint", __LINE__);
    GrIdObject* object = static_cast<GrIdObject*>(HandleGetObject(handle, kKindKeys[kind]));
    if (!object) EdAssertFail("", "grint", __LINE__);
    // The key alone does not settle the type, since some kinds share one, such as kinds 2 and 4.
    if (object->kind != kind) {
        LogPrintf(2, "Unexpected type on id object.  Expected %u, got %u.\n", kind, object->kind);
        EdAssertFail("", "grint", __LINE__);
    }
    return object;
}

void GrCheckInteractive(const char* file, int line) {
    if (!PropIsInteractive()) EdAssertFail("PropIsInteractive()", file, line);
}

// ---- resident-id tables ----

void GrIdMark(u32 deviceId, u32 kind, u32 id) {
    if (kind >= GR_KIND_COUNT) EdAssertFail("", "GrId.cpp", __LINE__);
    SetBit(&Device(deviceId)->kinds[kind], id);
    s_kindUsed[kind] = 1;
}

u32 GrIdIsMarked(u32 deviceId, u32 kind, u32 id) {
    DeviceIds* dev = Existing(deviceId);
    return kind < GR_KIND_COUNT && dev && TestBit(dev->kinds[kind], id);
}

void GrIdRelease(u32 kind, u32 id) {
    if (kind >= GR_KIND_COUNT) EdAssertFail("", "GrId.cpp", __LINE__);
    if (!s_kindUsed[kind]) return;
    // Runs from the last device down to 1 and leaves out device 0: with 4 entries it visits 3, 2,
    // 1.
    for (u32 d = s_devices.count; d-- > 1;) {
        DeviceIds* dev = &s_devices.data[d];
        if (!TestBit(dev->kinds[kind], id)) continue;
        // Clearing the mark means a second release of the same id queues nothing until a device
        // marks it again.
        dev->kinds[kind].data[id / 32] &= ~(1u << (id % 32));
        auto* rec = (DdiReleaseResource*)GrDevAppendCommand(d, 0, sizeof(DdiReleaseResource));
        rec->h.opcode = DDI_OP_RELEASE_RESOURCE;
        rec->kind = kind;
        rec->id = id;
    }
}

void GrIdFreeDevice(u32 deviceId) {
    DeviceIds* dev = Existing(deviceId);
    if (!dev) return;
    // The entry itself stays, because entries are indexed by device id; it is left empty for a
    // later device with that id.
    for (u32 k = 0; k < GR_KIND_COUNT; k++) dev->kinds[k].FreeStorage();
    dev->resident.FreeStorage();
}

void GrIdSetResident(u32 deviceId, u32 count, const u32* ids, u32 mask, f32 weight) {
    // Written as a negated comparison so that NaN fails as well as negative values.
    if (!(weight >= 0)) EdAssertFail("", "GrId.cpp", __LINE__);
    DeviceIds* dev = Device(deviceId);
    for (u32 i = 0; i < count; i++) {
        if (ids[i] == GR_ID_NONE) continue;
        // The mask picks ids by position: with 3 ids, mask 5 takes the first and third. Above 31
        // ids it is ignored and all are taken, which also keeps the shift within the word.
        if (count > 31 || (mask >> i) & 1) SetBit(&dev->resident, ids[i]);
    }
}

void GrIdSendResident(u32 deviceId) {
    DeviceIds* dev = Existing(deviceId);
    if (!dev || dev->resident.count == 0) return;
    Array<u32>& set = dev->resident;
    // The record's size varies: its fixed part plus 4 bytes per word. Its count is in words of the
    // bit set, not in ids.
    auto* rec = (DdiResidentTextures*)GrDevAppendCommand(deviceId, 1, DDI_SIZE_RESIDENT_TEXTURES_BASE + 4 * set.count);
    rec->h.opcode = DDI_OP_RESIDENT_TEXTURES;
    rec->count = set.count;
    memcpy(rec->bits, set.data, 4ull * set.count);
}

void GrIdClearResident(u32 deviceId) {
    DeviceIds* dev = Existing(deviceId);
    if (!dev) return;
    Array<u32>& set = dev->resident;
    // The words are zeroed but their number stays, so the next send still issues a record, with no
    // bits set if nothing was added.
    if (set.count) memset(set.data, 0, 4ull * set.count);
}

void GrIdTextureRegionChanged(u32 textureId, const u32 region[4]) {
    if (!s_kindUsed[GR_KIND_TEXTURE] || s_devices.count < 2) return;
    for (u32 d = s_devices.count; d-- > 1;) {
        DeviceIds* dev = &s_devices.data[d];
        // The mark is kept, unlike in GrIdRelease, because the device still holds the texture and
        // only a region of it has changed.
        if (!TestBit(dev->kinds[GR_KIND_TEXTURE], textureId)) continue;
        auto* rec = (DdiTextureRegionChanged*)GrDevAppendCommand(d, 1, sizeof(DdiTextureRegionChanged));
        rec->h.opcode = DDI_OP_TEXTURE_REGION_CHANGED;
        rec->textureId = textureId;
        rec->x0 = region[0];
        rec->y0 = region[1];
        rec->x1 = region[2];
        rec->y1 = region[3];
    }
}
