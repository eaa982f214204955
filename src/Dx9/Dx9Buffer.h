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
