// The performance overlay of a Direct3D 8 device: the overlay both back ends share
// (Dx9PerfHud.h, held in the device's `overlay`), drawn through the Direct3D 8 device calls.
#pragma once
#include "Dx8/DxDev.h"
#include "Dx9/Dx9PerfHud.h"

// The device calls for DxHudShow (the device record is the calls' `device`).
const DxHudCalls* DxPerfHudCalls();
// Over the finished frame (Present, CaptureScreen): the shown graph, unless the device is lost.
void DxPerfHudDraw(DxDevice* dev);
