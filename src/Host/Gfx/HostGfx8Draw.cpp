// The draw side of the Direct3D 8 device: stream and index bindings, vertex and pixel shader
// handles, shader constants, validation and the draw calls.
#include "Host/Gfx/HostGfx8.h"

#include "Host/Gfx/HostGfxInt.h"

HostGfx8DrawState *HostGfx8DrawCreate(IDirect3DDevice8 *) { return new HostGfx8DrawState(); }

void HostGfx8DrawReset(IDirect3DDevice8 *) {}

void HostGfx8DrawDestroy(IDirect3DDevice8 *device) {
    HostGfx8DrawState *s = device->draw;
    if (!s) return;
    if (s->stream) s->stream->Release();
    if (s->indices) s->indices->Release();
    delete s;
    device->draw = nullptr;
}

HRESULT IDirect3DDevice8::SetStreamSource(u32, IDirect3DVertexBuffer8 *, u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::SetIndices(IDirect3DIndexBuffer8 *, u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::CreateVertexShader(const u32 *, const u32 *, u32 *, u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::SetVertexShader(u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::GetVertexShader(u32 *) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::DeleteVertexShader(u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::SetVertexShaderConstant(u32, const void *, u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::CreatePixelShader(const u32 *, u32 *) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::SetPixelShader(u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::GetPixelShader(u32 *) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::DeletePixelShader(u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::SetPixelShaderConstant(u32, const void *, u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::ValidateDevice(u32 *) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::DrawPrimitive(D3DPRIMITIVETYPE, u32, u32) { return D3DERR_NOTAVAILABLE; }
HRESULT IDirect3DDevice8::DrawIndexedPrimitive(D3DPRIMITIVETYPE, u32, u32, u32, u32) { return D3DERR_NOTAVAILABLE; }
