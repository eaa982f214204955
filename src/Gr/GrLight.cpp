#include "Gr/GrLight.h"

#include <cstddef>
#include <math.h>
#include <string.h>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Gr/GrBound.h"
#include "Gr/GrDdi.h"
#include "Gr/GrDev.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTrans.h"

#define GRLIGHT "GrLight"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const i32 kCellsOffset = (i32)offsetof(CIGrLight, cells);
const i32 kLinkOffset = (i32)offsetof(CIGrLight, link);
#pragma GCC diagnostic pop

namespace {

const f32 kInfinity = INFINITY;

struct Slots {
    CIGrLight* occupant[GR_LIGHT_SLOTS] = {};
    u8 order[GR_LIGHT_SLOTS];  // front: the next slot to reuse; back: the most recently used
    Slots() {
        for (u32 i = 0; i < GR_LIGHT_SLOTS; i++) order[i] = (u8)i;
    }
    u32 Position(u32 slot) const {
        for (u32 i = 0; i < GR_LIGHT_SLOTS; i++)
            if (order[i] == slot) return i;
        return 0;
    }
    void ToBack(u32 slot) {
        u32 p = Position(slot);
        memmove(order + p, order + p + 1, GR_LIGHT_SLOTS - 1 - p);
        order[GR_LIGHT_SLOTS - 1] = (u8)slot;
    }
    void ToFront(u32 slot) {
        u32 p = Position(slot);
        memmove(order + 1, order, p);
        order[0] = (u8)slot;
    }
};

// A destroyed light keeps its slot occupied until the scene ends: its place is taken by a
// marker no live light can be.
CIGrLight* Gone() {
    static CIGrLight* marker = (CIGrLight*)MemAlloc(sizeof(CIGrLight), MEM_FLAG_ZERO, GRLIGHT, __LINE__);
    return marker;
}

struct LightGlobals {
    CIGrLightZone* defaultZone = nullptr;
    CIGrLightZone* selected = nullptr;
    Slots slots;
    Array<void*> scratch;
    u32 statistic = 0;
};

LightGlobals& Lights() {
    static LightGlobals* g = new LightGlobals;
    return *g;
}

f32 Component(u8 byte, f32 intensity) { return (f32)byte * intensity * 0.0039215689f; }

void SetColour(f32* out, const u8 colour[3], f32 intensity) {
    for (u32 i = 0; i < 3; i++) out[i] = Component(colour[i], intensity);
}

// A light loaded in its slot is sent again the next time it is chosen.
void Invalidate(CIGrLight* l) {
    Slots& s = Lights().slots;
    if (s.occupant[l->slot] != l) return;
    s.occupant[l->slot] = nullptr;
    s.ToFront(l->slot);
}

bool BelongsInPartition(const CIGrLight* l) {
    return l->enabled && l->type == GR_LIGHT_POINT && l->rangeEnd != kInfinity && l->zone->partition;
}

void Unlist(CIGrLight* l) {
    if (ListLink::IsLinkedLink(&l->link)) l->zone->lights.Unlink(l);
}

void PlaceLight(CIGrLight* l) {
    CIGrLightZone* z = l->zone;
    if (!l->enabled) {
        Unlist(l);
        if (z->partition && l->type == GR_LIGHT_POINT) z->partition->RemoveObject(l);
        return;
    }
    if (BelongsInPartition(l)) {
        const f32 p[2] = {l->vector.x, l->vector.y};
        z->partition->MoveObjectRadius(l, p, l->rangeEnd);
        Unlist(l);
        return;
    }
    if (z->partition) z->partition->RemoveObject(l);
    Unlist(l);
    if (l->type == GR_LIGHT_DIRECTIONAL) z->lights.LinkFirst(l);
    else z->lights.LinkLast(l);
}

CIGrLight* NewLight(CIGrLightZone* z, u32 type, u32 owned) {
    auto* l = new (MemAlloc(sizeof(CIGrLight), 0, GRLIGHT, __LINE__)) CIGrLight();
    ListLink::Init(&l->link, 0);
    l->zone = z;
    l->ownedByZone = owned;
    if (!owned) GrRef(z);
    l->type = type;
    l->rangeStart = l->rangeEnd = kInfinity;
    return l;
}

CIGrLightZone* NewZone(u32 flags) {
    auto* z = new (MemAlloc(sizeof(CIGrLightZone), 0, GRLIGHT, __LINE__)) CIGrLightZone();
    z->flags = flags;
    return z;
}

HGrLight Create(CIGrLightZone* z, u32 type, const u8 colour[3], f32 intensity) {
    if (type > GR_LIGHT_POINT || !colour) EdAssertFail("", GRLIGHT, __LINE__);
    CIGrLight* l = NewLight(z, type, 0);
    SetColour(l->diffuse, colour, intensity);
    PlaceLight(l);
    GrCheckInteractive(GRLIGHT, __LINE__);
    return HandleCreate(l, "HGrLight", GR_KEY_LIGHT, nullptr, nullptr);
}

CIGrLightZone* ZoneOf(HGrLightZone zone) {
    auto* z = static_cast<CIGrLightZone*>(HandleGetObject(zone, GR_KEY_LIGHT_ZONE));
    if (!z) EdAssertFail("", GRLIGHT, __LINE__);
    return z;
}

CIGrLight* PointLight(HGrLight light) {
    CIGrLight* l = IGrLightFromHandle(light);
    if (l->type != GR_LIGHT_POINT) EdAssertFail("", GRLIGHT, __LINE__);
    return l;
}

void SetPartition(CIGrLightZone* z, const f32 rect[4], u32 factor) {
    // Lights held by an old grid go back through the list while the new grid is built.
    Array<void*> held;
    if (z->partition) {
        u32 all[4] = {0, 0, z->partition->columns, z->partition->rows};
        if (z->partition->setUp) {
            z->partition->QueryCells(all);
            z->partition->GatherObjects(&held);
        }
        z->partition->Destroy();
    } else {
        z->partition = new (MemAlloc(sizeof(Partition), 0, GRLIGHT, __LINE__)) Partition();
        z->partition->Init(kCellsOffset);
    }
    z->partition->Setup(rect, factor);
    memcpy(z->rect, rect, sizeof z->rect);
    z->cellFactor = factor;
    for (u32 i = 0; i < held.count; i++) PlaceLight((CIGrLight*)held.data[i]);
    Array<CIGrLight*> listed;
    if (z->lights.HasNodes())
        for (CIGrLight* l = z->lights.First(); l; l = z->lights.Next(l)) listed.Add(l);
    for (u32 i = 0; i < listed.count; i++)
        if (BelongsInPartition(listed.data[i])) PlaceLight(listed.data[i]);
}

bool Culled(const CIGrLight* l, const GrBounds* b) {
    if (l->rangeStart == kInfinity) return false;
    const f32 r = l->rangeEnd;
    GrVec3 lo = {l->vector.x - r, l->vector.y - r, l->vector.z - r};
    GrVec3 hi = {l->vector.x + r, l->vector.y + r, l->vector.z + r};
    return !GrBoundOverlapsBox(b, &lo, &hi);
}

// Picks the zone's lights for the model: 0 when the slots ran out.
u32 SelectInZone(CIGrLightZone* z, u32 deviceId, const GrBounds* b, u32 acceptPoint, u32* mask, u32* used) {
    u32 picked = 0;
    auto take = [&](CIGrLight* l) -> u32 {
        if (Culled(l, b)) return 1;
        u32 s = GrLightSend(l, deviceId, *used);
        if (s == GR_LIGHT_SLOTS) return 0;
        *mask |= 1u << s;
        *used |= 1u << s;
        picked++;
        return 1;
    };
    if (z->lights.HasNodes()) {
        for (CIGrLight* l = z->lights.First(); l; l = z->lights.Next(l)) {
            if (z->partition && l->type == GR_LIGHT_POINT && l->rangeEnd != kInfinity)
                EdAssertFail("", GRLIGHT, __LINE__);
            if (l->type == GR_LIGHT_POINT && !acceptPoint) continue;
            if (!take(l)) return 0;
        }
    }
    if (z->partition && acceptPoint && z->partition->setUp) {
        const f32 r[4] = {b->centre[0] - b->radius, b->centre[1] - b->radius, b->centre[0] + b->radius,
                          b->centre[1] + b->radius};
        u32 range[4];
        z->partition->GetCellRange(r, range);
        z->partition->QueryCells(range);
        Array<void*>& found = Lights().scratch;
        found.count = 0;
        z->partition->GatherObjects(&found);
        for (u32 i = 0; i < found.count; i++)
            if (!take((CIGrLight*)found.data[i])) return 0;
    }
    if (picked >= Lights().statistic) Lights().statistic = picked;
    return 1;
}

CIGrLight* CopyLight(CIGrLightZone* z, const CIGrLight* src) {
    CIGrLight* l = NewLight(z, src->type, 1);
    memcpy(l->diffuse, src->diffuse, sizeof l->diffuse);
    memcpy(l->ambient, src->ambient, sizeof l->ambient);
    l->vector = src->vector;
    l->rangeStart = src->rangeStart;
    l->rangeEnd = src->rangeEnd;
    l->enabled = src->enabled;
    l->slot = src->slot;
    GrRef(l);
    z->owned.Add(l);
    PlaceLight(l);
    return l;
}

}  // namespace

CIGrLight::~CIGrLight() {
    CIGrLightZone* z = zone;
    enabled = 0;
    PlaceLight(this);
    Slots& s = Lights().slots;
    if (s.occupant[slot] == this) s.occupant[slot] = Gone();
    if (!ownedByZone) GrRelease(z);
}

CIGrLightZone::CIGrLightZone() { lights.SetLinkOffset(kLinkOffset); }

CIGrLightZone::~CIGrLightZone() {
    LightGlobals& g = Lights();
    if (g.defaultZone == this) g.defaultZone = nullptr;
    if (g.selected == this) g.selected = g.defaultZone;
    for (u32 i = 0; i < owned.count; i++) GrRelease(owned.data[i]);
    if (partition) {
        partition->Destroy();
        partition->~Partition();
        MemFree(partition);
    }
}

CIGrLight* IGrLightFromHandle(HGrLight light) {
    auto* l = static_cast<CIGrLight*>(HandleGetObject(light, GR_KEY_LIGHT));
    if (!l) EdAssertFail("", GRLIGHT, __LINE__);
    return l;
}

HGrLight GrLightCreate(u32 type, const u8 colour[3], f32 intensity) {
    if (type > GR_LIGHT_POINT) EdAssertFail("", GRLIGHT, __LINE__);
    LightGlobals& g = Lights();
    if (!g.defaultZone) g.defaultZone = NewZone(0);
    if (!g.selected) g.selected = g.defaultZone;
    return Create(g.defaultZone, type, colour, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, u32 type, const u8 colour[3], f32 intensity) {
    return Create(ZoneOf(zone), type, colour, intensity);
}

void GrLightSetDiffuse(HGrLight light, const u8 colour[3], f32 intensity) {
    CIGrLight* l = IGrLightFromHandle(light);
    SetColour(l->diffuse, colour, intensity);
    Invalidate(l);
}

void GrLightSetAmbient(HGrLight light, const u8 colour[3], f32 intensity) {
    CIGrLight* l = IGrLightFromHandle(light);
    SetColour(l->ambient, colour, intensity);
    Invalidate(l);
}

void GrLightSetDirection(HGrLight light, const GrVec3* dir, u32 inWorld) {
    CIGrLight* l = IGrLightFromHandle(light);
    if (l->type != GR_LIGHT_DIRECTIONAL) EdAssertFail("", GRLIGHT, __LINE__);
    GrVec3 v = *dir;
    if (inWorld) GrMatrixTransformVector(&v, GrTransGetTop(GR_STACK_WORLD), dir);
    f32 s = v.x * v.x + v.y * v.y + v.z * v.z;
    MathFastInvSqrt(&s);
    l->vector = {v.x * s, v.y * s, v.z * s};
    Invalidate(l);
}

void GrLightSetPosition(HGrLight light, const GrVec3* pos, u32 inWorld) {
    CIGrLight* l = PointLight(light);
    GrVec3 p = *pos;
    if (inWorld) GrMatrixTransformPoint(&p, GrTransGetTop(GR_STACK_WORLD), pos);
    if (p.x == l->vector.x && p.y == l->vector.y && p.z == l->vector.z) return;
    l->vector = p;
    Invalidate(l);
    PlaceLight(l);
}

void GrLightSetRange(HGrLight light, f32 start, f32 end) {
    CIGrLight* l = PointLight(light);
    if (start == l->rangeStart && end == l->rangeEnd) return;
    l->rangeStart = start;
    l->rangeEnd = end;
    Invalidate(l);
    PlaceLight(l);
}

void GrLightEnable(HGrLight light) {
    CIGrLight* l = IGrLightFromHandle(light);
    if (l->enabled) return;
    l->enabled = 1;
    PlaceLight(l);
    Invalidate(l);
}

void GrLightDisable(HGrLight light) {
    CIGrLight* l = IGrLightFromHandle(light);
    if (!l->enabled) return;
    l->enabled = 0;
    PlaceLight(l);
    Invalidate(l);
}

HGrLightZone GrLightZoneCreate(u32 flags) {
    CIGrLightZone* z = NewZone(flags);
    GrCheckInteractive(GRLIGHT, __LINE__);
    return HandleCreate(z, "HGrLightZone", GR_KEY_LIGHT_ZONE, nullptr, nullptr);
}

void GrLightZoneSelect(HGrLightZone zone) { Lights().selected = ZoneOf(zone); }
void GrLightZoneSelectDefault() { Lights().selected = Lights().defaultZone; }

void GrLightZoneSetPartition(HGrLightZone zone, const f32 rect[4], u32 cellFactor) {
    CIGrLightZone* z = zone ? ZoneOf(zone) : Lights().defaultZone;
    if (!z || !rect) EdAssertFail("", GRLIGHT, __LINE__);
    SetPartition(z, rect, cellFactor);
}

CIGrLightZone* GrLightZoneGetSelected() { return Lights().selected; }
CIGrLightZone* GrLightZoneGetDefault() { return Lights().defaultZone; }

CIGrLightZone* GrLightZoneClone(CIGrLightZone* src) {
    if (!src) return nullptr;
    CIGrLightZone* z = NewZone(src->flags);
    GrRef(z);
    z->cellFactor = src->cellFactor;
    memcpy(z->rect, src->rect, sizeof z->rect);
    if (src->partition) SetPartition(z, src->rect, src->cellFactor);
    if (src->lights.HasNodes())
        for (CIGrLight* l = src->lights.First(); l; l = src->lights.Next(l)) CopyLight(z, l);
    if (src->partition && src->partition->setUp) {
        u32 all[4] = {0, 0, src->partition->columns, src->partition->rows};
        src->partition->QueryCells(all);
        Array<void*> found;
        src->partition->GatherObjects(&found);
        for (u32 i = 0; i < found.count; i++) CopyLight(z, (CIGrLight*)found.data[i]);
    }
    return z;
}

u32 GrLightSend(CIGrLight* l, u32 deviceId, u32 usedMask) {
    Slots& s = Lights().slots;
    if (s.occupant[l->slot] == l) {
        s.ToBack(l->slot);
        return l->slot;
    }
    u32 taken = GR_LIGHT_SLOTS;
    if (!s.occupant[l->slot]) {
        taken = l->slot;
    } else {
        for (u32 i = 0; i < GR_LIGHT_SLOTS; i++)
            if (!(usedMask & (1u << s.order[i]))) {
                taken = s.order[i];
                break;
            }
    }
    if (taken == GR_LIGHT_SLOTS) return taken;
    s.occupant[taken] = l;
    s.ToBack(taken);
    l->slot = taken;
    auto* r = (DdiSetLight*)GrDevAppendCommand(deviceId, 2, sizeof(DdiSetLight));
    r->h.opcode = DDI_OP_SET_LIGHT;
    r->slot = taken;
    r->type = l->type;
    memcpy(r->diffuse, l->diffuse, sizeof r->diffuse);
    memcpy(r->ambient, l->ambient, sizeof r->ambient);
    r->vector[0] = l->vector.x;
    r->vector[1] = l->vector.y;
    r->vector[2] = l->vector.z;
    r->rangeStart = l->rangeStart;
    r->rangeEnd = l->rangeEnd;
    return taken;
}

u32 GrLightSelectForModel(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBounds* bounds,
                          u32 acceptPointLights, u32* lightMask, u32* usedMask) {
    *lightMask = 0;
    u32 ok = 1;
    if (extraZone) ok = SelectInZone(extraZone, deviceId, bounds, acceptPointLights, lightMask, usedMask);
    CIGrLightZone* z = zone ? zone : Lights().selected;
    if (!z) return ok;
    if (ok) ok = SelectInZone(z, deviceId, bounds, acceptPointLights, lightMask, usedMask);
    if (z == Lights().defaultZone || (z->flags & GR_LIGHT_ZONE_EXCLUSIVE)) return ok;
    if (!ok) return 0;
    if (!Lights().defaultZone) return 1;
    return SelectInZone(Lights().defaultZone, deviceId, bounds, acceptPointLights, lightMask, usedMask);
}

void GrLightEndScene() {
    Slots& s = Lights().slots;
    for (u32 i = GR_LIGHT_SLOTS; i-- > 0;) {
        if (!s.occupant[s.order[i]]) break;
        s.occupant[s.order[i]] = nullptr;
    }
}

void GrLightEndFrame() {
    IGrPerfAdd(5, Lights().statistic);
    Lights().statistic = 0;
}
