// Lights of a Direct3D 8 device.
#include "Dx8/DxLight.h"

#include "Dx8/DxDev.h"

u32 SetLightSlot(DxDevice*, const DdiSetLight*) { return DDI_OK; }
