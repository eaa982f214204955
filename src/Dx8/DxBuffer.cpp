// Vertex and index buffers of a Direct3D 8 device.
#include "Dx8/DxBuffer.h"

#include "Dx8/DxDev.h"
#include "Dx8/DxFvf.h"

namespace {

// Lets the shared buffer code work on a Direct3D 8 device by answering its virtual calls. The
// device owns this view through buf.view, so the pointer back to it is borrowed and never freed
// here.
class Dx8BufDevice : public DxBufDevice {
public:
    explicit Dx8BufDevice(DxDevice* device) : d(device) {}
    // Freed here and not left to the base class, because virtual calls still reach this class's
    // overrides only while its own destructor runs.
    ~Dx8BufDevice() override { DxBufFreeState(this); }
    HRESULT CreateBuffer(DxBufferKind kind, u32 size, u32 usage, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                         IDirect3DIndexBuffer9** ib) override {
        return kind == DX_BUFFER_VERTEX ? d->device->CreateVertexBuffer(size, usage, 0, pool, vb)
                                        : d->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, ib);
    }
    // Zero bytes means everything: Direct3D discards all the managed resources it holds in video
    // memory.
    void Evict() override { d->device->ResourceManagerDiscardBytes(0); }
    HRESULT SetStream(IDirect3DVertexBuffer9* vb, u32 stride) override {
        return d->device->SetStreamSource(0, vb, stride);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* ib, u32 baseVertex) override {
        // In Direct3D 8 the base vertex is set with the index buffer, not passed to the draw call
        // as in Direct3D 9, so a new base needs another SetIndices.
        return d->device->SetIndices(ib, baseVertex);
    }
    GrFvf OutputFormat(GrFvf format, u32 batchFlags) override {
        // The tangent, binormal and packed frame bits never reach the output. Flag 0x80000 adds a
        // normal only to a format without colour; 0x100000 adds it in either case.
        GrFvf out = format & ~(u32)(GR_FVF_TANGENT | GR_FVF_BINORMAL | GR_FVF_PACKED_FRAME);
        if ((batchFlags & 0x80000) && !(out & GR_FVF_COLOR)) out |= GR_FVF_NORMAL;
        if (batchFlags & 0x100000) out |= GR_FVF_NORMAL;
        return out;
    }
    bool HardwareSkinning(u32 lastIndex) override {
        // lastIndex is the highest index, not a count: 6 still passes, which makes seven bones,
        // and 7 does not. Compatibility flag 0x10000, set for family 3 classes 16 to 19, rules it
        // out even with vertex shaders.
        return (d->adapter.caps & 0x800000) && !(d->adapter.compat & 0x10000) && lastIndex < 7;
    }
    u32 FormatCode(GrFvf format) override { return DxFvfToDirect3D(format); }
    u32 CoreId() override { return d->coreId; }
    void Restart() override { DxDevMarkRenderTargetFailed(d); }
    bool SoftwareVp() override { return d->softwareVp != 0; }
    bool PlainLocks() override { return (d->adapter.compat & 0x100) != 0; }
    bool BatchActive() override { return d->batchActive != 0; }

private:
    DxDevice* d;
};

}  // namespace

DxBufDevice* DxBufView(DxDevice* dev) {
    if (!dev->buf.view) dev->buf.view = std::make_unique<Dx8BufDevice>(dev);
    return dev->buf.view.get();
}

// This and the three functions below do not make a view: without one no buffer was made through
// it, so there is nothing to release.
void DxBufDestroyAll(DxDevice* dev) {
    if (dev->buf.view) DxBufDestroyAll(dev->buf.view.get());
}
void DxBufEndFrame(DxDevice* dev) {
    if (dev->buf.view) DxBufEndFrame(dev->buf.view.get());
}
void DxBufReleaseGeoset(DxDevice* dev, u32 id) {
    if (dev->buf.view) DxBufReleaseGeoset(dev->buf.view.get(), id);
}
void DxBufReleaseVertexData(DxDevice* dev, u32 id) {
    if (dev->buf.view) DxBufReleaseVertexData(dev->buf.view.get(), id);
}
