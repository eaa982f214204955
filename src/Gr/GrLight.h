// Lights and light zones: the render queue chooses the lights of each lit part from its
// model's zones and sends them to the device's 32 light slots.
#pragma once
#include "Gr/GrInt.h"

struct GrBounds;

struct CIGrLightZone : HandleObject {};

CIGrLightZone* GrLightZoneGetSelected();
// A copy of a zone for a copied model (one reference), or null for null.
CIGrLightZone* GrLightZoneClone(CIGrLightZone* zone);
// Chooses the lights of one model: 1 on success, 0 when the slots ran out (lightMask then
// holds the slots assigned so far).
u32 GrLightSelectForModel(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBounds* bounds,
                          u32 acceptPointLights, u32* lightMask, u32* usedMask);
// Empties every light slot at the end of a scene.
void GrLightEndScene();
// Adds the frame's light statistic to the render counters.
void GrLightEndFrame();
