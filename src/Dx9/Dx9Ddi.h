// The Direct3D 9 back end's entry point (back-end kind 3).
#pragma once
#include "Gr/GrDdi.h"

struct Dx9Device;

u32 Dx9DdiEntry(u32 deviceId, u32 byteCount, const DdiCommand* records);
// Installs the entry as the core's back end of kind 3.
void Dx9DdiRegister();
// The back end's record of a core device, null when none.
Dx9Device* Dx9DdiGetDevice(u32 deviceId);
// Number of slots of the device table (trailing empty slots are dropped).
u32 Dx9DdiTableSize();
// Whether a calling thread is bound.
u32 Dx9DdiThreadBound();
