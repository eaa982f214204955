// The tabard table and the tabard control.
#include "Ui/UiTabard.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Av/Cps.h"
#include "Engine/Controls/Ctl.h"
#include "Gr/GrDev.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "GuCli/GuCli.h"
#include "Ui/UiInt.h"

namespace {

// Keeps one counted entry for each distinct cape design in use and draws it through a control. The
// control turns a message or the guild's cape into a description, acquires an id for it and
// releases the id it held before. Drawing asks the table for the design's material, builds it when
// there is none yet and stores it back for the next draw. Entry, material and id last until the
// final holder releases, so each acquire needs one matching release.
const char kSrc[] = "UiTabard";

// The hash is kept so that release can find the index bucket again; the material stays 0 until one
// is set.
struct Entry {
    UiTabardDesc desc;
    u32 hash;
    u32 users;
    HGrMaterial material;
    u32 id;
};

// The entries vector owns the objects, and an id is a slot number in it. The index only points at
// them, as a multimap because unequal designs may share a hash.
struct Table {
    std::unordered_multimap<u32, Entry*> index;
    std::vector<Entry*> entries{nullptr};  // slot 0 is reserved
    std::vector<u32> freeIds;
    ~Table() {
        for (Entry* e : entries)
            if (e) {
                if (e->material) HandleCloseSafe(e->material);
                delete e;
            }
    }
};
Table g_table;

Entry* Get(u32 id, u32 line) {
    // Reserved slot 0 and freed slots are both null, so those ids are refused like ones past the
    // end, and callers must test the result.
    if (id >= g_table.entries.size() || !g_table.entries[id]) {
        EdAssertFail("id", kSrc, line);
        return nullptr;
    }
    return g_table.entries[id];
}

}  // namespace

u32 UiTabardAcquire(const UiTabardDesc* desc) {
    u32 hash = HashBase::HashBytes(desc, sizeof(UiTabardDesc));
    auto range = g_table.index.equal_range(hash);
    Entry* entry = nullptr;
    // An equal hash only narrows the search; the bytes decide. The description is nine u32 words
    // without padding, so memcmp sees no stray bytes.
    for (auto it = range.first; it != range.second && !entry; ++it)
        if (memcmp(&it->second->desc, desc, sizeof(UiTabardDesc)) == 0) entry = it->second;
    if (!entry) {
        entry = new Entry{*desc, hash, 0, 0, 0};
        g_table.index.emplace(hash, entry);
        if (!g_table.freeIds.empty()) {
            entry->id = g_table.freeIds.back();
            g_table.freeIds.pop_back();
        } else {
            entry->id = (u32)g_table.entries.size();
            g_table.entries.push_back(nullptr);
        }
        g_table.entries[entry->id] = entry;
    }
    entry->users++;
    return entry->id;
}

void UiTabardRelease(u32 id) {
    Entry* e = Get(id, ED_LINE(70));
    if (!e) return;
    if (!e->users) {
        EdAssertFail("users", kSrc, ED_LINE(73));
        return;
    }
    if (--e->users) return;
    g_table.entries[id] = nullptr;
    g_table.freeIds.push_back(id);
    if (e->material) HandleClose(e->material);
    // The index must lose the entry before the delete, or a later acquire with this hash would
    // read freed memory. The match is by pointer because other designs may sit under the same
    // hash.
    auto range = g_table.index.equal_range(e->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == e) {
            g_table.index.erase(it);
            break;
        }
    delete e;
}

const UiTabardDesc* UiTabardGetDesc(u32 id) {
    Entry* e = Get(id, ED_LINE(90));
    return e ? &e->desc : nullptr;
}

HGrMaterial UiTabardGetMaterial(u32 id) {
    Entry* e = Get(id, ED_LINE(95));
    return e && e->material ? HandleDuplicate(e->material) : 0;
}

void UiTabardSetMaterial(u32 id, HGrMaterial material) {
    Entry* e = Get(id, ED_LINE(100));
    if (!e) return;
    if (!material) {
        EdAssertFail("material", kSrc, ED_LINE(103));
        return;
    }
    // Duplicating before closing keeps the material alive even when the caller passes the handle
    // the entry already holds.
    HGrMaterial kept = HandleDuplicate(material);
    if (e->material) HandleClose(e->material);
    e->material = kept;
}

u32 UiTabardUsers(u32 id) {
    return id < g_table.entries.size() && g_table.entries[id] ? g_table.entries[id]->users : 0;
}

FrSize UiTabardMeasure(float w, float h) {
    float width = w < 64 ? w : 64;
    float height = 2 * width;
    // With 100 by 100 available, width 64 asks for height 128, which is too tall; 100 / 128 * 64
    // makes it 50 by 100.
    if (height > h) {
        width = h / height * width;
        height = h;
    }
    return FrSize{width, height};
}

namespace {

struct View {
    HFrame frame;
    u32 id;
};

void Show(View* v, u32 colour, const u32* fields) {
    UiTabardDesc d{};
    d.colour = colour;
    if (fields) memcpy(d.fields, fields, sizeof d.fields);
    else d.flags = UI_TABARD_NO_FIELDS;
    if (FrTestStyle(v->frame, 0x4000)) d.flags |= UI_TABARD_MASKED;
    if (FrTestStyle(v->frame, 8192)) d.flags |= UI_TABARD_SMALL;
    // The new design is acquired before the old one is released: if they are equal, a sole
    // holder's count goes from 1 to 2 and back, and the built material survives.
    u32 id = UiTabardAcquire(&d);
    if (v->id) UiTabardRelease(v->id);
    v->id = id;
    FrClearModels(v->frame);
}

void ShowGuild(View* v) {
    // When no cape is returned, the view keeps the design it had.
    if (const u32* cape = GuCliGuildGetCape(0)) Show(v, 0, cape);
}

// The picture of a design: the cape painted into a blank cape texture (the large variant
// unless the small one is asked for), optionally combined with the mask texture.
HGrMaterial BuildMaterial(const UiTabardDesc* d) {
    u32 variant = (d->flags & UI_TABARD_SMALL) ? 0 : 1;
    HGrTexture cape = CpsCreateCapeTexture(variant);
    if (!cape) return nullptr;
    CpsCapeDesc fields;
    memcpy(&fields, d->fields, sizeof fields);
    const CpsCapeDesc* given = (d->flags & UI_TABARD_NO_FIELDS) ? nullptr : &fields;
    // A design with neither fields nor a colour word has nothing to paint.
    if (given || d->colour) CpsBuildCapeTexture(cape, variant, d->colour, given);
    GrTextureUnpack(cape, 0);
    HGrMaterial material = nullptr;
    if (d->flags & UI_TABARD_MASKED) {
        HGrTexture mask = GrTextureLoad(UiIdName(107270), 16);
        if (mask) {
            const HGrTexture textures[2] = {cape, mask};
            const u32 ops[2] = {7, 13}, args[2] = {410, 410};
            material = GrMaterialCreate(2, textures, ops, args, nullptr, nullptr, 992, 0);
            HandleClose(mask);
            // A masked material the device cannot prepare is dropped, and the plain cape material
            // below replaces it, as it does when the mask fails to load.
            if (material && !GrDevicePrepareMaterial(nullptr, material)) {
                HandleClose(material);
                material = nullptr;
            }
        }
    }
    if (!material) {
        const u32 op = 7, arg = 410;
        material = GrMaterialCreate(1, &cape, &op, &arg, nullptr, nullptr, 992, 0);
    }
    HandleClose(cape);
    return material;
}

void Draw(View* v, const CtlDrawMsg* d) {
    if (!v->id || !(d->layers & 0x20)) return;
    HGrMaterial material = UiTabardGetMaterial(v->id);
    if (!material && GrDeviceHasDefault()) {
        // Built on the first draw and kept with the design for every control showing it.
        material = BuildMaterial(UiTabardGetDesc(v->id));
        // The table duplicates the handle, so the local one is still closed after drawing. A
        // failed build stores nothing, and the next draw tries again.
        if (material) UiTabardSetMaterial(v->id, material);
    }
    if (!material) return;
    // The picture keeps its 1:2 proportion, centred and shrunk on the longer axis.
    FrSize s = UiTabardMeasure(d->width, d->height);
    // An area of 200 by 100 gets a 50 by 100 picture at x 75, y 0.
    float x = (d->width - s.w) / 2, y = (d->height - s.h) / 2;
    const float rect[4] = {x, y, x + s.w, y + s.h};
    const float extent[2] = {1, 1}, origin[2] = {0, 0};
    FrAddMaterialQuad(v->frame, rect, material, extent, origin, 5, nullptr);
    HandleClose(material);
}

}  // namespace

u32 UiTabardViewProc(const FrMsgRecord* record, void* in, void* out) {
    View* v = record->param ? (View*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_FIRST:
    case FR_MSG_CLASS_END: return 0;
    case FR_MSG_CREATE: {
        v = new (MemAlloc(sizeof(View), 0, kSrc, ED_LINE(164))) View{record->frame, 0};
        *record->param = (uintptr_t)v;
        // At creation `in` points to a pointer to the record, while request 70 below receives the
        // record itself.
        const UiTabardShowMsg* given = in ? *(const UiTabardShowMsg* const*)in : nullptr;
        if (FrTestStyle(record->frame, 4096)) {
            FrRegisterNotice(record->frame, UI_NOTICE_GUILD_CAPE);
            ShowGuild(v);
        } else if (given) {
            Show(v, given->colour, given->fields);
        }
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        break;
    }
    case FR_MSG_FIRST_REQUEST:
        if (v && in) Show(v, ((const UiTabardShowMsg*)in)->colour, ((const UiTabardShowMsg*)in)->fields);
        return 1;
    case FR_MSG_FIRST_REQUEST + 1:
        if (out) *(u32*)out = v ? v->id : 0;
        return 1;
    case UI_NOTICE_GUILD_CAPE:
        if (v) ShowGuild(v);
        break;
    case FR_MSG_DRAW:
        if (v) Draw(v, (const CtlDrawMsg*)in);
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m->wanted) *m->wanted = UiTabardMeasure(m->w, m->h);
        return 0;
    }
    case FR_MSG_DESTROY:
        if (v) {
            if (v->id) UiTabardRelease(v->id);
            MemFree(v);
            *record->param = 0;
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
