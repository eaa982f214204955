// The performance overlay of a Direct3D 8 device: the overlay both back ends share
// (Dx9PerfHud.h), drawn through the Direct3D 8 device calls.
#pragma once
#include "Dx8/DxDev.h"

// ShowPerfHud: non-zero makes the overlay when the device has none, else switches it on.
void DxPerfHudShow(DxDevice* dev, u32 show);
// PerfHudData: one sample of a graph.
void DxPerfHudData(DxDevice* dev, const DdiPerfHudData* record);
// ReleaseResource kind 7.
void DxPerfHudReleaseGraph(DxDevice* dev, u32 graphId);
// Over the finished frame (Present, CaptureScreen): the shown graph, unless the device is lost.
void DxPerfHudDraw(DxDevice* dev);
// Keys from the device window (WM_CHAR Tab, WM_SYSCHAR digits and letters).
void DxPerfHudKey(DxDevice* dev, u32 message, u32 key);
void DxPerfHudDestroy(DxDevice* dev);
