// The Direct3D 8 back end's entry point (back-end kind 2).
#pragma once
#include "Gr/GrDdi.h"

struct DxDevice;

u32 DxDdiEntry(u32 deviceId, u32 byteCount, const DdiCommand* records);
// Installs the entry as the core's back end of kind 2.
void DxDdiRegister();
// The back end's record of a core device, null when none.
DxDevice* DxDdiGetDevice(u32 deviceId);
// Number of slots of the device table (trailing empty slots are dropped).
u32 DxDdiTableSize();
// Whether a calling thread is bound.
u32 DxDdiThreadBound();
