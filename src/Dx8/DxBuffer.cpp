// Vertex and index buffers of a Direct3D 8 device.
#include "Dx8/DxBuffer.h"

#include "Dx8/DxDev.h"

void DxBufDestroyAll(DxDevice*) {}
void DxBufEndFrame(DxDevice*) {}
void DxBufReleaseGeoset(DxDevice*, u32) {}
void DxBufReleaseVertexData(DxDevice*, u32) {}
