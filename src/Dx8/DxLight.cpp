// Lights of a Direct3D 8 device.
#include "Dx8/DxLight.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Dx8/DxDev.h"

namespace {

// Turns a light record into a Direct3D 8 light, sets it on the device and keeps its values in the
// device's light table. The table takes its colours from the built light, so they are already in
// red, green, blue order.
const char kLightFile[] = "DxLight.cpp";
const float kFar = 1e19f;

}  // namespace

void DxLightBuild(const DdiSetLight* r, D3DLIGHT8* l) {
    memset(l, 0, sizeof *l);
    bool point = r->type == 1;
    l->Type = point ? D3DLIGHT_POINT : D3DLIGHT_DIRECTIONAL;
    // The record's colours are blue, green, red.
    l->Diffuse = {r->diffuse[2], r->diffuse[1], r->diffuse[0], 0};
    l->Ambient = {r->ambient[2], r->ambient[1], r->ambient[0], 0};
    if (point) {
        l->Position = {r->vector[0], r->vector[1], r->vector[2]};
    } else {
        if (r->vector[0] == 0 && r->vector[1] == 0 && r->vector[2] == 0) EdAssertFail("", kLightFile, __LINE__);
        l->Direction = {r->vector[0], r->vector[1], r->vector[2]};
    }
    if (!point || r->rangeStart >= kFar) {
        l->Attenuation0 = 1;
        l->Range = kFar;
    } else {
        // With the other factors 0 the light fades as rangeEnd / (32 * distance): for rangeEnd 320
        // the factor is 1 at distance 10 and 1/32 at 320.
        l->Attenuation1 = 32.0f / r->rangeEnd;
        l->Range = r->rangeEnd < kFar ? r->rangeEnd : kFar;
    }
}

u32 SetLightSlot(DxDevice* dev, const DdiSetLight* r) {
    if (r->slot >= DX_LIGHT_SLOTS) EdAssertFail("", kLightFile, __LINE__);
    if (!dev->device) return DDI_ERR_NO_DEVICE;
    if (dev->lost) return DDI_ERR_DEVICE_LOST;
    D3DLIGHT8 l;
    DxLightBuild(r, &l);
    if (dev->adapter.compat & 0x1000000) {
        const D3DMATRIX id = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        DX_CHECK(dev->device->SetTransform(D3DTS_VIEW, &id));
        DX_CHECK(dev->device->SetTransform(D3DTS_PROJECTION, &id));
        // The identity matrices have just replaced the camera on the device, so the cached one no
        // longer matches it.
        DxDrawForgetCamera(dev);
    }
    DX_CHECK(dev->device->SetLight(r->slot, &l));
    DxLightSlot& s = dev->light.lights[r->slot];
    s.type = r->type;
    memcpy(s.vector, r->vector, sizeof s.vector);
    memcpy(s.diffuse, &l.Diffuse, sizeof s.diffuse);
    memcpy(s.ambient, &l.Ambient, sizeof s.ambient);
    s.rangeScale = 32.0f / r->rangeEnd;
    s.rangeEnd = r->rangeEnd < kFar ? r->rangeEnd : kFar;
    // Constants built with this slot hold its old light; dropping the bit marks them stale for it.
    dev->light.constantMask &= ~(1u << r->slot);
    return DDI_OK;
}
