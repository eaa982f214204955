// Draw execution of a Direct3D 8 device.
#include "Dx8/DxDraw.h"

#include "Dx8/DxDev.h"

u32 DxExecuteDrawBatch(DxDevice*, const DdiDrawBatch*) { return DDI_OK; }
void DxDrawStateReset(DxDevice*) {}
void DxDrawStateDestroy(DxDevice*) {}
void DxDrawForgetCamera(DxDevice*) {}
