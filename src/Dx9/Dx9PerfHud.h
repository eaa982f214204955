// The performance overlay: one performance graph at a time drawn over the finished frame,
// with its value scale, legend and toggles; text drawn with the core's built-in font. The
// overlay's graphs, layout, histories, keys and text are the same on both Direct3D back
// ends: each gives it a table of its device calls (DxHudCalls).
#pragma once
#include "Dx9/Dx9Dev.h"

struct Dx9PerfHud;

// The graph rectangle for a back-buffer size: {left, bottom, right, top}.
void Dx9PerfHudGraphRect(u32 width, u32 height, f32 rect[4]);
// The scale label of step i (1..10) of a range.
void Dx9PerfHudScaleLabel(f32 min, f32 max, u32 i, char* out, u32 size);

// ---- the overlay of either back end ----

// Vertex formats: lines (position already transformed, diffuse colour) and text quads (the
// same with one texture coordinate set).
enum : u32 { DXHUD_LINE_FVF = 0x44, DXHUD_TEXT_FVF = 0x144 };

// What the overlay needs of a back end's device; `device` is the back end's device record.
struct DxHudCalls {
    // The back buffer's size -> false when it cannot be read.
    bool (*backBufferSize)(void* device, u32* width, u32* height);
    // A one-level 128 x height A8R8G8B8 texture of the managed pool, null when it cannot be made.
    IDirect3DTexture9* (*createTexture)(void* device, u32 height);
    // A dynamic write-only vertex buffer of the default pool, null when it cannot be made.
    IDirect3DVertexBuffer9* (*createBuffer)(void* device, u32 size);
    // Opens the overlay's scene with the device in its plain fixed-function state (then
    // DxHudPlainStates).
    void (*begin)(void* device);
    // From here on: lines drawn in their vertex colour alone (DXHUD_LINE_FVF), or text quads
    // drawn with texture 0 (DXHUD_TEXT_FVF).
    void (*format)(void* device, u32 fvf);
    void (*texture)(void* device, IDirect3DTexture9* texture);
    // count primitives of the vertices at byte offset (a multiple of stride) of the buffer.
    void (*draw)(void* device, IDirect3DVertexBuffer9* buffer, D3DPRIMITIVETYPE type, u32 offset, u32 stride,
                 u32 count);
    // Closes the scene and releases the buffer.
    void (*end)(void* device, IDirect3DVertexBuffer9* buffer);
};

// The render states of the overlay's scene beyond the plain fixed-function state: no depth
// test, no fog, every colour channel written.
template <class Device>
void DxHudPlainStates(Device* device) {
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

// Show (non-zero: made when there is none, else switched on) or hide an overlay.
void DxHudShow(Dx9PerfHud** overlay, u32 show, void* device, u32 coreId, const DxHudCalls* calls);
// One sample of a graph; a graph's first sample makes its record.
void DxHudData(Dx9PerfHud* overlay, const DdiPerfHudData* record);
void DxHudReleaseGraph(Dx9PerfHud* overlay, u32 graphId);
// Draws the shown graph when the overlay is on (the device neither lost nor missing).
void DxHudDraw(Dx9PerfHud* overlay);
void DxHudDestroy(Dx9PerfHud** overlay);
// Tab (shift: backwards) and Alt with a digit or letter (toggles).
void DxHudTab(Dx9PerfHud* overlay, bool shift);
void DxHudToggleKey(Dx9PerfHud* overlay, u32 key);
// The overlay's keys as a device window receives them: WM_CHAR Tab shows the next graph, or
// the previous one while Shift is held; WM_SYSCHAR (Alt) with a digit or letter flips a
// toggle. Other messages and characters are left alone.
void DxHudKey(Dx9PerfHud* overlay, u32 message, u32 key);
// The shown graph id (0 none), a graph's toggle word and its history's points.
u32 DxHudShown(Dx9PerfHud* overlay);
u32 DxHudToggles(Dx9PerfHud* overlay, u32 graphId);
u32 DxHudHistory(Dx9PerfHud* overlay, u32 graphId, u32 series, const f32** points);

// ---- the Direct3D 9 device's overlay ----

void Dx9PerfHudShow(Dx9Device* dev, u32 show);
void Dx9PerfHudData(Dx9Device* dev, const DdiPerfHudData* record);
void Dx9PerfHudReleaseGraph(Dx9Device* dev, u32 graphId);
void Dx9PerfHudDraw(Dx9Device* dev);
void Dx9PerfHudDestroy(Dx9Device* dev);
void Dx9PerfHudKey(Dx9Device* dev, u32 message, u32 key);
