// Lights and light zones: the render queue chooses the lights of each lit part from its
// model's zones and sends them to the device's 32 light slots, least recently used first.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Services/MsPartition.h"
#include "Gr/GrInt.h"

struct GrBounds;
struct CIGrLightZone;

enum : u32 {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_POINT = 1,
    GR_LIGHT_ZONE_EXCLUSIVE = 0x1,  // models of the zone do not get the default zone's lights
    GR_LIGHT_SLOTS = 32,
};

struct CIGrLight : HandleObject {
    CIGrLightZone* zone = nullptr;  // one reference, unless the zone owns the light
    u32 type = 0;
    f32 diffuse[3] = {};  // blue, green, red
    f32 ambient[3] = {};
    GrVec3 vector = {};  // direction or position
    f32 rangeStart = 0;
    f32 rangeEnd = 0;
    u32 enabled = 1;
    u32 slot = 0;
    ListLink link;
    PartitionLink cells;
    u32 ownedByZone = 0;  // a copy made for a copied model's zone

    ~CIGrLight() override;
};

struct CIGrLightZone : HandleObject {
    List<CIGrLight> lights;  // directional lights first, then point lights
    u32 flags = 0;
    u32 cellFactor = 0;
    Partition* partition = nullptr;
    f32 rect[4] = {};
    Array<CIGrLight*> owned;  // copies, one reference each

    CIGrLightZone();
    ~CIGrLightZone() override;
};

HGrLight GrLightCreate(u32 type, const u8 colour[3], f32 intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, u32 type, const u8 colour[3], f32 intensity);
void GrLightSetDiffuse(HGrLight light, const u8 colour[3], f32 intensity);
void GrLightSetAmbient(HGrLight light, const u8 colour[3], f32 intensity);
void GrLightSetDirection(HGrLight light, const GrVec3* dir, u32 inWorld);
void GrLightSetPosition(HGrLight light, const GrVec3* pos, u32 inWorld);
void GrLightSetRange(HGrLight light, f32 start, f32 end);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
HGrLightZone GrLightZoneCreate(u32 flags);
void GrLightZoneSelect(HGrLightZone zone);
void GrLightZoneSelectDefault();
// zone null: the default zone.
void GrLightZoneSetPartition(HGrLightZone zone, const f32 rect[4], u32 cellFactor);

// ---- inside the core ----
CIGrLight* IGrLightFromHandle(HGrLight light);
CIGrLightZone* GrLightZoneGetSelected();
CIGrLightZone* GrLightZoneGetDefault();
// A copy of a zone for a copied model (one reference), or null for null.
CIGrLightZone* GrLightZoneClone(CIGrLightZone* zone);
// Chooses the lights of one model: 1 on success, 0 when the slots ran out (lightMask then
// holds the slots assigned so far).
u32 GrLightSelectForModel(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBounds* bounds,
                          u32 acceptPointLights, u32* lightMask, u32* usedMask);
// The light's slot, sending it to the device when it is not loaded there; 32 when every
// slot is in usedMask.
u32 GrLightSend(CIGrLight* light, u32 deviceId, u32 usedMask);
// Empties every light slot at the end of a scene.
void GrLightEndScene();
// Adds the frame's light statistic to the render counters.
void GrLightEndFrame();
