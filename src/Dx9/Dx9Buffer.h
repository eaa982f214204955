// Vertex and index buffers of a device: allocations carved out of shared Direct3D buffers
// (or dedicated ones for large requests), the geoset caches, the per-frame geometry of
// dynasets, skinning and sorted triangles, binding, and the vertex-format codes.
#pragma once
#include "Dx9/Dx9Dev.h"
#include "Gr/Gr.h"

enum : u32 {
    DX_BUFFER_SHARED_SIZE = 0x40000,
    DX_BUFFER_DEDICATED_MIN = 2 * DX_BUFFER_SHARED_SIZE / 3,  // 174,762
    DX_BUFFER_IDLE_FRAMES = 601,
    DX_ALLOC_LIVE = 0xbffbb0f0,
    DX_ALLOC_FREED = 0xdeadbeef,
};

enum DxBufferKind : u32 { DX_BUFFER_INDEX = 0, DX_BUFFER_VERTEX = 1 };

struct DxBufferAlloc;

struct DxBufferBlock {
    IDirect3DIndexBuffer9* ib;
    IDirect3DVertexBuffer9* vb;
    u32 used;
    u32 inUse;
    u32 dynamic;
    u32 lastTouched;
    u32 lastLocked;
    u32 size;
    u32 dedicated;
    DxBufferAlloc* allocs;  // its allocations, linked through nextInBuffer
};

struct DxBufferAlloc {
    DxBufferAlloc* nextInBuffer;
    DxBufferBlock* buffer;
    u32 vertexFormat;
    u32 marker;
    u32 offset;
    u32 consumed;
    u32 stride;
    u32 bytes;
    u32 dynamic;
};

// What a draw needs of its geometry.
struct DxBufferOutput {
    DxBufferAlloc* vertices;
    u32 vertexFormat;
    DxBufferAlloc* indices;
    u32 vertexCount;
    u32 softwareSkinned;
};

// What the buffer code needs of a back end's device: its calls, its rules for the output
// format and for skinning in hardware, and some of its flags. Each back end gives one; the
// state (allocations, buffers, caches) hangs from it.
class DxBufDevice {
public:
    virtual ~DxBufDevice() = default;
    virtual HRESULT CreateBuffer(DxBufferKind kind, u32 size, u32 usage, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                                 IDirect3DIndexBuffer9** ib) = 0;
    virtual void Evict() = 0;
    virtual HRESULT SetStream(IDirect3DVertexBuffer9* vb, u32 stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* ib, u32 baseVertex) = 0;
    virtual GrFvf OutputFormat(GrFvf format, u32 batchFlags) = 0;
    virtual bool HardwareSkinning(u32 lastPaletteIndex) = 0;
    virtual u32 FormatCode(GrFvf format) = 0;
    virtual u32 CoreId() = 0;
    virtual void Restart() = 0;
    virtual bool SoftwareVp() = 0;
    virtual bool PlainLocks() = 0;
    virtual bool BatchActive() = 0;
    struct Dx9Buffers* state = nullptr;
};

// The buffer code on any back end's device.
DxBufferAlloc* DxBufAlloc(DxBufDevice* dev, DxBufferKind kind, u32 stride, u32 count, u32 dynamic);
DxBufferAlloc* DxBufAllocVertices(DxBufDevice* dev, u32 formatCode, u32 stride, u32 count, u32 dynamic);
DxBufferAlloc* DxBufAllocIndices(DxBufDevice* dev, u32 count, u32 dynamic);
void DxBufFree(DxBufDevice* dev, DxBufferAlloc* a);
void* DxBufLock(DxBufDevice* dev, DxBufferAlloc* a);
void DxBufUnlock(DxBufDevice* dev, DxBufferAlloc* a);
void DxBufRange(const DxBufferAlloc* a, u32* first, u32* count);
u32 DxBufOutputGeoset(DxBufDevice* dev, u32 batchFlags, const DdiDraw* draw, DxBufferOutput* out);
u32 DxBufOutputDynaset(DxBufDevice* dev, const DdiDraw* draw, DxBufferOutput* out);
void DxBufSetStream(DxBufDevice* dev, DxBufferAlloc* a);
void DxBufSetIndices(DxBufDevice* dev, DxBufferAlloc* a, u32 baseVertex);
void DxBufForgetBindings(DxBufDevice* dev);
void DxBufEndFrame(DxBufDevice* dev);
void DxBufReleaseGeoset(DxBufDevice* dev, u32 id);
void DxBufReleaseVertexData(DxBufDevice* dev, u32 id);
// Every buffer and allocation released (the state stays, empty).
void DxBufDestroyAll(DxBufDevice* dev);
u32 DxBufBufferCount(DxBufDevice* dev);
u32 DxBufFrame(DxBufDevice* dev);
// Frees the state of a device view.
void DxBufFreeState(DxBufDevice* dev);

// The Direct3D 9 back end's calls.
DxBufferAlloc* BufAlloc(Dx9Device* dev, DxBufferKind kind, u32 stride, u32 count, u32 dynamic);
DxBufferAlloc* BufAllocVertices(Dx9Device* dev, u32 formatCode, u32 stride, u32 count, u32 dynamic);
DxBufferAlloc* BufAllocIndices(Dx9Device* dev, u32 count, u32 dynamic);
void BufFree(Dx9Device* dev, DxBufferAlloc* a);
void* BufLock(Dx9Device* dev, DxBufferAlloc* a);
void BufUnlock(Dx9Device* dev, DxBufferAlloc* a);
void BufRange(const DxBufferAlloc* a, u32* first, u32* count);
u32 BufOutputGeoset(Dx9Device* dev, u32 batchFlags, const DdiDraw* draw, DxBufferOutput* out);
u32 BufOutputDynaset(Dx9Device* dev, const DdiDraw* draw, DxBufferOutput* out);
void BufSetStream(Dx9Device* dev, DxBufferAlloc* a);
void BufSetIndices(Dx9Device* dev, DxBufferAlloc* a);
// The device's state outside a batch changed: the bound stream and indices are forgotten.
void BufForgetBindings(Dx9Device* dev);
void BufEndFrame(Dx9Device* dev);
void BufReleaseGeoset(Dx9Device* dev, u32 id);
void BufReleaseVertexData(Dx9Device* dev, u32 id);
void BufDestroyAll(Dx9Device* dev);
// Buffers and allocations alive (tests).
u32 BufBufferCount(Dx9Device* dev);
u32 BufFrame(Dx9Device* dev);

// Vertex formats.
u32 GrFvfStrideOf(GrFvf format);
u32 FvfToDirect3D(GrFvf format);
// The same with the code that a position with a blend index becomes.
u32 FvfToDirect3DWith(GrFvf format, u32 skinnedCode);
void SetVertexFormat(Dx9Device* dev, u32 code);
void Dx9FvfDestroyDeclarations(Dx9Device* dev);
