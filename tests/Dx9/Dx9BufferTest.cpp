// Vertex and index buffers: sub-allocation and its thresholds, dedicated buffers, frames,
// compaction, the geoset caches and the vertex-format codes.
#include "Dx9/Dx9Buffer.h"
#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrId.h"
#include "Support/TestAssert.h"

namespace {

using Dx9BufferTest = Dx9Fixture;

TEST_F(Dx9BufferTest, SharedAndDedicatedThresholds) {
    Open();
    Dx9Device* d = Back();
    // 87,380 indices share a 256 KiB buffer; 87,381 get one of their own.
    DxBufferAlloc* shared = BufAllocIndices(d, 87380, 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->buffer->size, (u32)DX_BUFFER_SHARED_SIZE);
    DxBufferAlloc* own = BufAllocIndices(d, 87381, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->buffer->size, 174762u);
    EXPECT_EQ(BufBufferCount(d), 2u);
    BufFree(d, own);  // a dedicated buffer goes with its allocation
    EXPECT_EQ(BufBufferCount(d), 1u);
    // Freeing never lowers the high-water mark of a shared buffer.
    DxBufferBlock* b = shared->buffer;
    BufFree(d, shared);
    EXPECT_EQ(b->used, 174760u);
    EXPECT_EQ(b->inUse, 0u);
}

TEST_F(Dx9BufferTest, PaddingCountsWhenAVertexMustFit) {
    Open();
    Dx9Device* d = Back();
    struct Case {
        u32 usedBefore;  // bytes already handed out (in 2-byte elements)
        bool fits;
    };
    const Case cases[] = {{262140 - 12, true}, {262140, false}, {262130, false}, {262128, true}};
    for (const Case& c : cases) {
        // Two fillers, each below the dedicated-buffer size.
        DxBufferAlloc* filler = BufAlloc(d, DX_BUFFER_VERTEX, 2, 50000, 1);
        ASSERT_NE(filler, nullptr);
        DxBufferBlock* b = filler->buffer;
        DxBufferAlloc* rest = BufAlloc(d, DX_BUFFER_VERTEX, 2, c.usedBefore / 2 - 50000, 1);
        ASSERT_EQ(rest->buffer, b);
        ASSERT_EQ(b->used, c.usedBefore);
        DxBufferAlloc* v = BufAllocVertices(d, D3DFVF_XYZ, 12, 1, 1);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->buffer == b, c.fits) << c.usedBefore;
        if (c.fits) {
            EXPECT_EQ(v->offset % 12, 0u);
        }
        BufFree(d, v);
        BufFree(d, rest);
        BufFree(d, filler);
        BufEndFrame(d);  // dynamic buffers start empty again
    }
}

TEST_F(Dx9BufferTest, FramesFreeDynamicDataAndDropIdleBuffers) {
    Open();
    Dx9Device* d = Back();
    DxBufferAlloc* stat = BufAllocVertices(d, D3DFVF_XYZ, 12, 10, 0);
    DxBufferAlloc* dyn = BufAllocVertices(d, D3DFVF_XYZ, 12, 10, 1);
    ASSERT_NE(stat, nullptr);
    ASSERT_NE(dyn, nullptr);
    DxBufferBlock* dynBlock = dyn->buffer;
    BufEndFrame(d);
    EXPECT_EQ(dynBlock->used, 0u);  // the dynamic allocation is gone, its buffer stays
    EXPECT_EQ(BufBufferCount(d), 2u);
    for (u32 i = 0; i < 600; i++) BufEndFrame(d);
    EXPECT_EQ(BufBufferCount(d), 2u);  // 600 frames untouched
    BufEndFrame(d);
    EXPECT_EQ(BufBufferCount(d), 0u);  // 601
    EXPECT_EQ(stat->buffer, nullptr);  // orphaned, still a live record
    BufFree(d, stat);
}

TEST_F(Dx9BufferTest, CompactionOrphansTheAllocationsOfAFilledBuffer) {
    Open();
    Dx9Device* d = Back();
    // Fill more than three quarters, then free all but a little.
    DxBufferAlloc* big = BufAllocIndices(d, 80000, 0);
    DxBufferAlloc* more = BufAllocIndices(d, 20000, 0);
    DxBufferAlloc* small = BufAllocIndices(d, 100, 0);
    ASSERT_EQ(big->buffer, small->buffer);
    ASSERT_EQ(more->buffer, small->buffer);
    DxBufferBlock* b = big->buffer;
    BufSetIndices(d, small);  // touched
    BufFree(d, big);
    BufFree(d, more);
    EXPECT_EQ(b->used, 200200u);
    BufEndFrame(d);
    EXPECT_EQ(b->used, 0u);
    EXPECT_EQ(small->buffer, nullptr);
    BufFree(d, small);
}

TEST_F(Dx9BufferTest, FormatCodesAndDeclarations) {
    struct Case {
        GrFvf format;
        u32 code;
        u32 stride;
    };
    const Case cases[] = {
        {0x001, D3DFVF_XYZ, 12},
        {0x003, D3DFVF_XYZB1 | 0x8000, 16},
        {0x10D, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | 1 << 8, 36},
        {0x401, D3DFVF_XYZ | 3 << 8, 12 + 24},  // sets up to the highest one present
        {0x135, D3DFVF_XYZ | D3DFVF_NORMAL | 0x10000 | 0x20000 | 1 << 8, 56},
        {0x141, D3DFVF_XYZ | 0x40000 | 1 << 8, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FvfToDirect3D(c.format), c.code) << std::hex << c.format;
        EXPECT_EQ(GrFvfStrideOf(c.format), c.stride) << std::hex << c.format;
    }
    EXPECT_ED_ASSERT_IN(FvfToDirect3D(0x45), "Dx9Fvf.cpp");
    Open();
    HostGfxLogEnable(true);
    SetVertexFormat(Back(), D3DFVF_XYZ | D3DFVF_NORMAL | 0x10000 | 1 << 8);
    SetVertexFormat(Back(), D3DFVF_XYZ | D3DFVF_NORMAL | 0x10000 | 1 << 8);
    SetVertexFormat(Back(), D3DFVF_XYZ);
    std::vector<std::string> want = {"CreateVertexDeclaration", "SetVertexDeclaration(decl)", "SetVertexDeclaration(decl)",
                                     "SetFVF(0x2)"};
    EXPECT_EQ(HostGfxLog(), want);
}

TEST_F(Dx9BufferTest, GeosetsAreCachedAndMarkedUntilReleased) {
    Open();
    Dx9Device* d = Back();
    const f32 v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset g = GrGeosetCreate(4, 0x001, v, 6, idx, 0);
    ASSERT_NE(g, nullptr);
    GrGeoset* geo = GrCast<GrGeoset>(g, GR_KIND_GEOSET);
    DdiDraw draw{};
    draw.geometryId = geo->id;
    draw.vertexDataId = geo->vertexData->id;
    DxBufferOutput a, b;
    ASSERT_EQ(BufOutputGeoset(d, 0, &draw, &a), 1u);
    EXPECT_EQ(a.vertexFormat, (u32)D3DFVF_XYZ);
    EXPECT_EQ(a.vertexCount, 4u);
    ASSERT_NE(a.indices, nullptr);
    ASSERT_EQ(BufOutputGeoset(d, 0, &draw, &b), 1u);
    EXPECT_EQ(a.vertices, b.vertices);  // cached
    EXPECT_EQ(a.indices, b.indices);
    BufReleaseVertexData(d, draw.vertexDataId);
    BufReleaseGeoset(d, draw.geometryId);
    BufReleaseGeoset(d, 1000);  // beyond the cache: ignored
    ASSERT_EQ(BufOutputGeoset(d, 0, &draw, &b), 1u);
    EXPECT_NE(b.indices, nullptr);
    // Sorted triangles are made again every time and not kept; one triangle stays as it is.
    HGrGeoset one = GrGeosetCreate(4, 0x001, v, 3, idx + 3, 0);
    GrGeoset* geo1 = GrCast<GrGeoset>(one, GR_KIND_GEOSET);
    DdiDraw sorted{};
    sorted.geometryId = geo1->id;
    sorted.vertexDataId = geo1->vertexData->id;
    sorted.materialFlags = 0x40000;
    DxBufferOutput c, e;
    ASSERT_EQ(BufOutputGeoset(d, 0, &sorted, &c), 1u);
    ASSERT_EQ(BufOutputGeoset(d, 0, &sorted, &e), 1u);
    EXPECT_TRUE(c.indices->dynamic);
    EXPECT_NE(c.indices, e.indices);
    HandleClose(one);
    HandleClose(g);
}

}  // namespace
