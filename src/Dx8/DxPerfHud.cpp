// The performance overlay of a Direct3D 8 device: its device calls.
#include "Dx8/DxPerfHud.h"

namespace {

// Supplies the shared performance overlay with its Direct3D 8 device calls, as a table of
// functions that take the device record as an untyped pointer. The creation calls return null on
// failure. Begin and End bracket the drawing, and Format sets the states and vertex format that
// Draw relies on. These calls change device state that other code caches, so Begin and End mark
// such caches as unknown.
DxDevice* Dev(void* device) { return (DxDevice*)device; }

bool HudBackBufferSize(void* device, u32* width, u32* height) {
    IDirect3DSurface8* bb = nullptr;
    if (FAILED(Dev(device)->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb))) return false;
    D3DSURFACE_DESC8 d{};
    bb->GetDesc(&d);
    bb->Release();
    *width = d.Width;
    *height = d.Height;
    return true;
}

IDirect3DTexture8* CreateTexture(void* device, u32 height) {
    IDirect3DTexture8* t = nullptr;
    if (FAILED(Dev(device)->device->CreateTexture(128, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t)))
        return nullptr;
    return t;
}

IDirect3DVertexBuffer8* CreateBuffer(void* device, u32 size) {
    IDirect3DVertexBuffer8* vb = nullptr;
    // Direct3D 8 refuses dynamic buffers in the managed pool. One in the default pool must be
    // released before a device reset.
    if (FAILED(Dev(device)->device->CreateVertexBuffer(size, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                                       &vb)))
        return nullptr;
    return vb;
}

void Begin(void* device) {
    DxDevice* dev = Dev(device);
    dev->device->BeginScene();
    DxSetSimpleState(dev);
    DxHudPlainStates(dev->device);
    // Draw execution sets these again.
    for (u32 state : {D3DRS_ZENABLE, D3DRS_FOGENABLE, D3DRS_COLORWRITEENABLE}) dev->draw.known[state] = false;
}

void Format(void* device, u32 fvf) {
    DxDevice* dev = Dev(device);
    if (fvf == DXHUD_LINE_FVF) {
        // Lines: the vertex colour alone. Stage 0 {ALPHAARG2 0, ALPHAOP 3, COLORARG2 0,
        // COLOROP 3} (highest state first), then the simple state's blending.
        const u32 blocks[] = {
            (1u << D3DTSS_COLOROP) | (1u << D3DTSS_COLORARG2) | (1u << D3DTSS_ALPHAOP) | (1u << D3DTSS_ALPHAARG2),
            0,
            3,
            0,
            3,
            (1u << D3DRS_SRCBLEND) | (1u << D3DRS_DESTBLEND) | (1u << D3DRS_ALPHABLENDENABLE),
            0,
            1,
            6,
            5};
        struct Sink : DxStateSink {
            IDirect3DDevice8* d;
            void SetTss(u32 stage, u32 state, u32 value) override { d->SetTextureStageState(stage, state, value); }
            void SetRs(u32 state, u32 value) override { d->SetRenderState(state, value); }
        } sink;
        sink.d = dev->device;
        // The mirror is passed along with the sink, so the record of set states follows these
        // direct device calls.
        DxApplyBlocksTo(&dev->shader.mirror, &sink, 1, blocks, blocks + sizeof blocks / sizeof blocks[0], false);
        dev->device->SetTexture(0, nullptr);
    } else {
        DxSetSimpleState(dev);
    }
    DxSetVertexShader(dev, fvf);
}

void Texture(void* device, IDirect3DTexture8* texture) { Dev(device)->device->SetTexture(0, texture); }

void Draw(void* device, IDirect3DVertexBuffer8* vb, D3DPRIMITIVETYPE type, u32 offset, u32 stride, u32 count) {
    // The Direct3D 8 stream has no offset: the draw starts at the offset's vertex.
    Dev(device)->device->SetStreamSource(0, vb, stride);
    // The offset must be a whole number of strides, as the division drops a remainder: offset 960
    // with stride 20 starts at vertex 48.
    Dev(device)->device->DrawPrimitive(type, offset / stride, count);
}

void End(void* device, IDirect3DVertexBuffer8* vb) {
    DxDevice* dev = Dev(device);
    dev->device->SetTexture(0, nullptr);
    dev->device->SetStreamSource(0, nullptr, 0);
    dev->device->EndScene();
    // Stream 0 was set directly on the device, so bindings remembered from before the overlay no
    // longer hold.
    DxBufForgetBindings(DxBufView(dev));
    // Drops the reference that CreateBuffer handed out; the caller must not use the buffer after
    // End.
    vb->Release();
}

// Filled by position, so the order must match the members of DxHudCalls.
const DxHudCalls kCalls = {HudBackBufferSize, CreateTexture, CreateBuffer, Begin, Format, Texture, Draw, End};

}  // namespace

const DxHudCalls* DxPerfHudCalls() { return &kCalls; }

void DxPerfHudDraw(DxDevice* dev) {
    if (!dev->lost && dev->device) DxHudDraw(dev->overlay);
}
