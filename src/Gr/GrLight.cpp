// Lights and light zones (the least the models and the render queue need so far: no
// zone holds lights, so no part is given any).
#include "Gr/GrLight.h"

CIGrLightZone* GrLightZoneGetSelected() { return nullptr; }

CIGrLightZone* GrLightZoneClone(CIGrLightZone* zone) {
    if (zone) GrRef(zone);
    return zone;
}

u32 GrLightSelectForModel(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBounds* bounds,
                          u32 acceptPointLights, u32* lightMask, u32* usedMask) {
    *lightMask = 0;
    return 1;
}

void GrLightEndScene() {}
void GrLightEndFrame() {}
