// The performance overlay: one performance graph at a time drawn over the finished frame,
// with its value scale, legend and toggles; text drawn with the core's built-in font.
#pragma once
#include "Dx9/Dx9Dev.h"

struct Dx9PerfHud;

// The graph rectangle for a back-buffer size: {left, bottom, right, top}.
void Dx9PerfHudGraphRect(u32 width, u32 height, f32 rect[4]);
// The scale label of step i (1..10) of a range.
void Dx9PerfHudScaleLabel(f32 min, f32 max, u32 i, char* out, u32 size);

void Dx9PerfHudShow(Dx9Device* dev, u32 show);
void Dx9PerfHudData(Dx9Device* dev, const DdiPerfHudData* record);
void Dx9PerfHudReleaseGraph(Dx9Device* dev, u32 graphId);
void Dx9PerfHudDraw(Dx9Device* dev);
void Dx9PerfHudDestroy(Dx9Device* dev);
// Tab (shift: backwards) and Alt with a digit or letter (toggles).
void Dx9PerfHudTab(Dx9Device* dev, bool shift);
void Dx9PerfHudToggleKey(Dx9Device* dev, u32 key);
// The overlay's keys as the device window receives them: WM_CHAR Tab shows the next graph,
// or the previous one while Shift is held; WM_SYSCHAR (Alt) with a digit or letter flips a
// toggle. Other messages and characters are left alone.
void Dx9PerfHudKey(Dx9Device* dev, u32 message, u32 key);
// Tests: the shown graph id (0 none), its toggle word and its history's points.
u32 Dx9PerfHudShown(Dx9Device* dev);
u32 Dx9PerfHudToggles(Dx9Device* dev, u32 graphId);
u32 Dx9PerfHudHistory(Dx9Device* dev, u32 graphId, u32 series, const f32** points);
