// Texture records of a Direct3D 8 device: the shared texture code seen through this device's
// calls and rules (no R32F, format checks without swap chains, render targets of the
// back-buffer format made once after room is made, CopyRects for read-back).
#include "Dx8/DxTex.h"

#include "Dx8/DxBuffer.h"
#include "Dx8/DxDev.h"

namespace {

// Connects shared texture code to one Direct3D 8 device. The free functions at the end take a
// DxDevice, get its adapter object through DxTexView and pass the call on to an overload of the
// same or a similar name that takes a DxTexDevice. That code calls back through the virtual
// methods, which turn into device calls or read and write fields of the DxDevice. The adapter
// holds nothing but the device pointer, so budget, frame counters, caps and lost state have a
// single copy in the device.
enum : u32 { IMG_R32F = 7 };

class Dx8TexView : public DxTexDevice {
public:
    explicit Dx8TexView(DxDevice* device) : d(device) {}
    // The records are destroyed here, not in the base destructor, because virtual calls still
    // reach this class's overrides at this point. Those overrides dereference d, so the DxDevice
    // must still be usable when the view is destroyed.
    ~Dx8TexView() override { DxTexDestroyAll(this); }
    HRESULT CreateTexture(u32 w, u32 h, u32 levels, u32 usage, D3DFORMAT f, D3DPOOL pool,
                          IDirect3DTexture9** t) override {
        return d->device->CreateTexture(w, h, levels, usage, f, pool, t);
    }
    HRESULT CreateCubeTexture(u32 edge, u32 levels, u32 usage, D3DFORMAT f, D3DPOOL pool,
                              IDirect3DCubeTexture9** t) override {
        return d->device->CreateCubeTexture(edge, levels, usage, f, pool, t);
    }
    HRESULT SetTexture(u32 stage, IDirect3DBaseTexture9* t) override { return d->device->SetTexture(stage, t); }
    HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) override {
        return d->device->UpdateTexture(src, dst);
    }
    // Null rectangles with a count of 0 copy the whole surface. CopyRects neither stretches nor
    // converts, so dest needs the target's format and enough room.
    HRESULT ReadBack(IDirect3DSurface9* target, IDirect3DSurface9* dest) override {
        return d->device->CopyRects(target, nullptr, 0, dest, nullptr);
    }
    void QueryInputs(u32* display, u32* depth) override {
        IDirect3DSurface8* surface = nullptr;
        // Zeroed so that a device without a depth surface reports depth format 0.
        D3DSURFACE_DESC8 dd{};
        if (SUCCEEDED(d->device->GetDepthStencilSurface(&surface)) && surface) {
            surface->GetDesc(&dd);
            // GetDepthStencilSurface added a reference, which would leak without this.
            surface->Release();
        }
        D3DDISPLAYMODE mode{};
        DX_CHECK(d->device->GetDisplayMode(&mode));
        *display = mode.Format;
        *depth = dd.Format;
    }
    HRESULT CheckFormat(u32 display, u32 usage, u32 format) override {
        return DxGet()->CheckDeviceFormat(d->adapter.ordinal, D3DDEVTYPE_HAL, (D3DFORMAT)display, usage,
                                          D3DRTYPE_TEXTURE, (D3DFORMAT)format);
    }
    HRESULT CheckDepthMatch(u32 display, u32 format, u32 depth) override {
        return DxGet()->CheckDepthStencilMatch(d->adapter.ordinal, D3DDEVTYPE_HAL, (D3DFORMAT)display,
                                               (D3DFORMAT)format, (D3DFORMAT)depth);
    }
    // Takes the texture code's own format index and returns a Direct3D value, whereas the check
    // methods above take Direct3D values.
    u32 D3dFormat(u32 f) override { return f == IMG_R32F ? 0 : TexD3dFormat(f); }
    bool Excluded(u32 f) override { return (d->adapter.compat & 0x4000) && (f == 0 || f == 1 || f == 4); }
    bool NoTargetFormats() override { return (d->adapter.compat & 0x1000) != 0; }
    bool SkipDxt1() override { return (d->adapter.compat & 0x100000) != 0; }
    // With an X8R8G8B8 back buffer (22) and firstHasAlpha false, 22 fits and A8R8G8B8 (21) does
    // not; with firstHasAlpha true, every format passes.
    bool TargetFormatFits(u32 d3d, bool firstHasAlpha) override {
        return firstHasAlpha || d3d == (u32)d->backBufferDesc.Format;
    }
    void BeforeTarget() override {
        // Zero bytes asks for all managed resources to leave video memory; their system copies
        // remain. This happens even during a batch, unlike the releases below.
        DX_CHECK(d->device->ResourceManagerDiscardBytes(0));
        if (d->batchActive) return;  // the batch's buffers and shaders are in use
        DxBufDestroyAll(d);
        DxShaderReleaseObjects(d);
    }
    bool MakeRoomForTarget() override { return false; }
    bool PriorityBeforeSize() override { return false; }
    // A reference, so bits changed by the texture code land directly in the adapter's caps.
    u32& Caps() override { return d->adapter.caps; }
    u32 VideoMemory() override { return d->textureBudget; }
    u32 CoreId() override { return d->coreId; }
    u32 Frame() override { return d->presentCount; }
    u32 FrameBytes() override { return d->frameBytes; }
    void AddFrameBytes(u32 bytes) override { d->frameBytes += bytes; }
    bool Lost() override { return d->lost != 0; }
    u32 RenderTarget() override { return d->renderTarget; }
    void Restart() override { DxDevMarkRenderTargetFailed(d); }

private:
    // Not owned: the device owns this view through tex.view.
    DxDevice* d;
};

}  // namespace

DxTexDevice* DxTexView(DxDevice* dev) {
    if (!dev->tex.view) dev->tex.view = std::make_unique<Dx8TexView>(dev);
    return dev->tex.view.get();
}

void DxTexRebuild(DxDevice* dev) { DxTexRecreateAll(DxTexView(dev)); }
// The argument type selects the DxTexDevice overload, so this does not call itself; the same holds
// for the wrappers below.
void DxTexReleaseDefaultPool(DxDevice* dev) { DxTexReleaseDefaultPool(DxTexView(dev)); }
void DxTexDestroyAll(DxDevice* dev) {
    // Without a view there are no records, so none is created just to be emptied. An existing view
    // stays for later use.
    if (dev->tex.view) DxTexDestroyAll(dev->tex.view.get());
}
u32 DxTexGetSurface(DxDevice* dev, u32 id, u32 readBack, u32 renderTargetOnly, u32* format, u32 size[2],
                    IDirect3DSurface8** surface) {
    return DxTexGetSurface(DxTexView(dev), id, readBack, renderTargetOnly, format, size, surface);
}
void DxTexRelease(DxDevice* dev, u32 id) { DxTexRelease(DxTexView(dev), id); }
void DxTexMarkResident(DxDevice* dev, const DdiResidentTextures* record) { DxTexMarkResident(DxTexView(dev), record); }
void DxTexUpdateRect(DxDevice* dev, u32 id, u32 x0, u32 y0, u32 x1, u32 y1) {
    // While the device is lost the notice is dropped; the record stays (it is remade or
    // refilled after the reset).
    if (dev->lost) return;
    DxTexUpdateRect(DxTexView(dev), id, x0, y0, x1, y1);
}
void DxTexEndFrame(DxDevice* dev, u32 surfaceBytes) { DxTexBalanceMemory(DxTexView(dev), surfaceBytes); }
void DxTexSetDetail(DxDevice* dev, u32 detail) { DxTexSetDetail(DxTexView(dev), detail); }
void DxTexUnbindAll(DxDevice* dev) {
    if (dev->tex.view) DxTexUnbindAll(dev->tex.view.get());
}
void DxTexBindStages(DxDevice* dev, u32 count, const u32* ids, float priority) {
    DxTexBindStages(DxTexView(dev), count, ids, priority);
}
