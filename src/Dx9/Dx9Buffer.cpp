// Vertex and index buffers of the Direct3D 9 back end.
#include "Dx9/Dx9Buffer.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Gr/GrDyn.h"
#include "Gr/GrFvf.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrId.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTrans.h"

namespace {

// Places vertex and index data in Direct3D 9 buffers, many small allocations sharing one block and
// large ones getting their own. Drawing asks for a geoset or dynaset, receives allocations, and
// binds them through calls that skip what is already set. Unsorted indices and vertices not
// skinned in software are cached by id, while the rest lives until the end of the frame. A block
// can disappear under its allocations, which then have a null buffer and are rebuilt at the next
// output. The core works through a DxBufDevice; for a Dx9Device that view is created here. The
// vertex format code follows at the end.
const char kBufferFile[] = "Dx9Buffer.cpp";

// A cached index allocation of one geoset, with the number of vertices its indices use so that a
// hit need not ask the geometry again.
struct IndexEntry {
    DxBufferAlloc* alloc;
    u32 verticesInUse;
};
struct VertexEntry {
    DxBufferAlloc* alloc;
    // The Direct3D format code, not the engine's own format bits.
    u32 format;
    u32 softwareSkinned;
};

}  // namespace

struct Dx9Buffers {
    // Every live allocation, including those whose block is gone; DxBufDestroyAll deletes them
    // from this list.
    std::vector<DxBufferAlloc*> all;
    std::vector<DxBufferBlock*> buffers;  // least recently touched first
    std::vector<DxBufferBlock*> shared[2];  // most recently created first
    // Allocations that live for one frame. DxBufEndFrame frees them, so whoever requested one may
    // simply drop it.
    std::vector<DxBufferAlloc*> dynamicAllocs;
    u32 frame = 1;
    // Both caches are indexed directly by id and grow on demand, so an id beyond the end just
    // means that nothing is cached.
    std::vector<IndexEntry> indexCache;
    std::vector<VertexEntry> vertexCache;
    // The last bindings made, compared by pointer to avoid repeated device calls. They hold no
    // reference and must be cleared when a block is released.
    IDirect3DVertexBuffer9* stream = nullptr;
    u32 streamStride = 0;
    IDirect3DIndexBuffer9* indices = nullptr;
    u32 indicesBase = 0;
    std::map<u32, IDirect3DVertexDeclaration9*> declarations;
    // The view points back at this state, and deleting the state deletes the view with it.
    std::unique_ptr<DxBufDevice> own;  // the Direct3D 9 device's view, when it owns this state
};

namespace {

Dx9Buffers* BufferState(DxBufDevice* dev) {
    // The state appears with first use. Functions that only clean up test dev->state themselves,
    // so that they do not create one.
    if (!dev->state) dev->state = new Dx9Buffers();
    return dev->state;
}

void Erase(std::vector<DxBufferBlock*>& v, DxBufferBlock* b) {
    // A block that is not in the list is no error: DeleteBlock tries every list without knowing
    // which ones hold the block.
    auto it = std::find(v.begin(), v.end(), b);
    if (it != v.end()) v.erase(it);
}

void EraseAlloc(std::vector<DxBufferAlloc*>& v, DxBufferAlloc* a) {
    auto it = std::find(v.begin(), v.end(), a);
    if (it != v.end()) v.erase(it);
}

// Makes a block and enters it as the most recently touched; adding it to a shared list is left to
// the caller. Returns null on failure.
DxBufferBlock* CreateBlock(DxBufDevice* dev, DxBufferKind kind, u32 size, u32 dynamic) {
    // Static blocks are created with dynamic usage as well, because locking with discard or
    // no-overwrite, which they also go through, requires it.
    u32 usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (dev->SoftwareVp()) usage |= 0x10;  // software processing
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // One pool for each attempt: the default pool, the default pool again after managed resources
    // were evicted, and finally system memory.
    static const D3DPOOL kPools[3] = {D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM};
    for (u32 attempt = 0; attempt < 3; attempt++) {
        if (attempt == 1) dev->Evict();
        HRESULT hr = dev->CreateBuffer(kind, size, usage, kPools[attempt], &vb, &ib);
        if (SUCCEEDED(hr)) break;
        // A driver error ends the attempts at once, because it asks for a device restart and not
        // for another pool.
        if (hr == D3DERR_DRIVERINTERNALERROR) {
            dev->Restart();
            return nullptr;
        }
        // Only the last attempt decides: running out of memory there is fatal, while another error
        // goes back to the caller as null.
        if (attempt == 2) {
            if (hr == E_OUTOFMEMORY) EdAssertFail("out of memory", kBufferFile, __LINE__);
            return nullptr;
        }
    }
    auto* b = new DxBufferBlock{};
    b->vb = vb;
    b->ib = ib;
    b->size = size;
    b->dynamic = dynamic;
    b->lastTouched = BufferState(dev)->frame;
    BufferState(dev)->buffers.push_back(b);
    return b;
}

void DeleteBlock(DxBufDevice* dev, DxBufferBlock* b) {
    Dx9Buffers* s = BufferState(dev);
    // Allocations outlive their block. Their null buffer tells the geoset cache to rebuild them
    // and makes locking return null.
    for (DxBufferAlloc* a = b->allocs; a; a = a->nextInBuffer) a->buffer = nullptr;
    if (b->vb) {
        // Forgetting the binding matters because a later buffer could get the same address and
        // would then be taken for one already set.
        if (s->stream == b->vb) s->stream = nullptr;
        b->vb->Release();
    }
    if (b->ib) {
        if (s->indices == b->ib) s->indices = nullptr;
        b->ib->Release();
    }
    Erase(s->buffers, b);
    Erase(s->shared[0], b);
    Erase(s->shared[1], b);
    delete b;
}

void Unlink(DxBufferAlloc* a) {
    if (!a->buffer) return;
    // Walks the addresses of the links and not the nodes, so removing the first allocation needs
    // no special case.
    for (DxBufferAlloc** p = &a->buffer->allocs; *p; p = &(*p)->nextInBuffer)
        if (*p == a) {
            *p = a->nextInBuffer;
            break;
        }
}

// Records use in the current frame and keeps the list in order of use. The block must be in the
// list, which therefore is not empty when its back is read.
void Touch(DxBufDevice* dev, DxBufferBlock* b) {
    Dx9Buffers* s = BufferState(dev);
    b->lastTouched = s->frame;
    if (s->buffers.back() == b) return;  // the most recent already
    Erase(s->buffers, b);
    s->buffers.push_back(b);
}

void CheckLive(const DxBufferAlloc* a) {
    // Stops on null and on a marker other than the live one; freeing overwrites the marker before
    // the memory is given back.
    if (!a || a->marker != DX_ALLOC_LIVE) EdAssertFail("", kBufferFile, __LINE__);
}

// Triangle keys for the depth sort.
struct Tri {
    // The original corner indices travel with the key, so after sorting the index array can be
    // rewritten from the triangles alone.
    u16 i[3];
    f32 key;
};

bool FartherFirst(const Tri& a, const Tri& b) {
    // Larger keys come first, which draws distant triangles before near ones. Equal keys fall back
    // to the three indices in turn.
    if (a.key != b.key) return a.key > b.key;
    if (a.i[0] != b.i[0]) return a.i[0] < b.i[0];
    if (a.i[1] != b.i[1]) return a.i[1] < b.i[1];
    return a.i[2] < b.i[2];
}

// Reorders whole triangles in the given array, in place, by distance along the model's depth row.
// Indices left over after the last full triangle stay where they are.
void SortTriangles(const DdiDraw* draw, u32 materialFlags, u16* indices, u32 indexCount, u32 verticesInUse) {
    u32 tris = indexCount / 3;
    if (tris < 2) return;
    u32 count = 0;
    const void* vertices = nullptr;
    GrFvf format = 0;
    GrGeoGetVertices(draw->vertexDataId, &count, &vertices, &format);
    const GrVec4* rows = nullptr;
    GrTransGetModelDepthRows(draw->snapshotId, draw->modelId, draw->part, &rows);
    // Kept between calls to reuse its memory, so sorting must not run on two threads at once. It
    // has at least one element, so its data pointer is usable.
    static std::vector<f32> distances;
    distances.resize(verticesInUse ? verticesInUse : 1);
    GrFvfPlaneDistances(distances.data(), vertices, format, verticesInUse, rows);
    std::vector<Tri> t(tris);
    for (u32 k = 0; k < tris; k++) {
        f32 d[3];
        for (u32 j = 0; j < 3; j++) {
            t[k].i[j] = indices[3 * k + j];
            // Distances exist only for the vertices in use, so a higher index would read past the
            // array.
            if (t[k].i[j] >= verticesInUse) EdAssertFail("", kBufferFile, __LINE__);
            d[j] = distances[t[k].i[j]];
        }
        // The material picks the key: nearest corner, sum of corners or farthest corner. Distances
        // 2, 5 and 9 give 2, 16 or 9. The sum sorts like the average without a division, and bit
        // 0x20000 wins if both bits are set.
        t[k].key = materialFlags & 0x20000   ? std::min({d[0], d[1], d[2]})
                   : materialFlags & 0x40000 ? d[0] + d[1] + d[2]
                                             : std::max({d[0], d[1], d[2]});
    }
    // The order is total (ties by indices), so any sort gives the same result.
    std::sort(t.begin(), t.end(), FartherFirst);
    for (u32 k = 0; k < tris; k++)
        for (u32 j = 0; j < 3; j++) indices[3 * k + j] = t[k].i[j];
}

}  // namespace

// ---- allocation ----

DxBufferAlloc* DxBufAlloc(DxBufDevice* dev, DxBufferKind kind, u32 stride, u32 count, u32 dynamic) {
    // Finds or creates room for count elements. The stride must not be zero, and the byte size has
    // to fit 32 bits. Null means that no block could be made, and nothing is left behind then.
    Dx9Buffers* s = BufferState(dev);
    auto* a = new DxBufferAlloc{};
    a->marker = DX_ALLOC_LIVE;
    a->stride = stride;
    a->bytes = stride * count;
    a->dynamic = dynamic;
    DxBufferBlock* b = nullptr;
    // A large request gets a block of exactly its size. It never enters the shared list, so
    // nothing else is placed in it.
    if (a->bytes >= DX_BUFFER_DEDICATED_MIN) {
        b = CreateBlock(dev, kind, a->bytes, dynamic);
        if (b) {
            b->dedicated = 1;
            a->offset = 0;
            a->consumed = a->bytes;
            b->used = b->inUse = a->bytes;
        }
    } else {
        for (DxBufferBlock* c : s->shared[kind]) {
            // Frame data and lasting data must not mix, because a dynamic block is emptied as a
            // whole at the end of each frame.
            if (c->dynamic != dynamic) continue;
            // The offset is rounded up to a multiple of the stride so that it can be given as a
            // whole vertex number. With 100 bytes used and a stride of 32, the padding is 28 and
            // the offset 128, which is vertex 4.
            u32 pad = c->used % stride ? stride - c->used % stride : 0;
            u32 room = c->size - c->used;
            if (a->bytes <= room && a->bytes + pad <= room) {
                b = c;
                a->offset = c->used + pad;
                // Padding counts as part of the allocation, so freeing subtracts from inUse
                // exactly what was added here.
                a->consumed = a->bytes + pad;
                c->used += a->consumed;
                c->inUse += a->consumed;
                break;
            }
        }
        if (!b) {
            b = CreateBlock(dev, kind, DX_BUFFER_SHARED_SIZE, dynamic);
            if (b) {
                a->offset = 0;
                a->consumed = a->bytes;
                b->used = b->inUse = a->bytes;
                // Goes to the front, where the next search meets the emptiest block first.
                s->shared[kind].insert(s->shared[kind].begin(), b);
            }
        }
    }
    if (!b) {
        delete a;
        return nullptr;
    }
    a->buffer = b;
    // The block lists its allocations so that all of them can be detached when it is deleted or
    // recycled.
    a->nextInBuffer = b->allocs;
    b->allocs = a;
    s->all.push_back(a);
    if (dynamic) s->dynamicAllocs.push_back(a);
    return a;
}

DxBufferAlloc* DxBufAllocVertices(DxBufDevice* dev, u32 formatCode, u32 stride, u32 count, u32 dynamic) {
    DxBufferAlloc* a = DxBufAlloc(dev, DX_BUFFER_VERTEX, stride, count, dynamic);
    // The format code marks the allocation as vertex data, and DxBufSetStream refuses one without
    // it.
    if (a) a->vertexFormat = formatCode;
    return a;
}

DxBufferAlloc* DxBufAllocIndices(DxBufDevice* dev, u32 count, u32 dynamic) {
    // The stride of 2 bytes matches the 16-bit indices used throughout.
    return DxBufAlloc(dev, DX_BUFFER_INDEX, 2, count, dynamic);
}

void DxBufFree(DxBufDevice* dev, DxBufferAlloc* a) {
    CheckLive(a);
    Dx9Buffers* s = BufferState(dev);
    // An allocation that lost its block has no space to return and is only deleted.
    if (DxBufferBlock* b = a->buffer) {
        Unlink(a);
        a->buffer = nullptr;
        // An allocation that fills its block takes the block with it, which covers the dedicated
        // ones. Otherwise only inUse drops: used stays, so the gap is not handed out again before
        // DxBufEndFrame empties the block.
        if (a->consumed == b->size) DeleteBlock(dev, b);
        else b->inUse -= a->consumed;
    }
    a->marker = DX_ALLOC_FREED;
    EraseAlloc(s->all, a);
    if (a->dynamic) EraseAlloc(s->dynamicAllocs, a);
    delete a;
}

void* DxBufLock(DxBufDevice* dev, DxBufferAlloc* a) {
    CheckLive(a);
    DxBufferBlock* b = a->buffer;
    if (!b) return nullptr;
    Dx9Buffers* s = BufferState(dev);
    u32 flags = 0;
    // The first lock of a dynamic block in a frame discards, so the driver can supply fresh memory
    // while the old contents are still being drawn. Later locks promise not to overwrite, which
    // holds because offsets only grow until a block is emptied. Drivers that need plain locks get
    // no flags.
    if (!dev->PlainLocks())
        flags = (b->dynamic && b->lastLocked != s->frame ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE) | 0x800;  // NOSYSLOCK
    void* p = nullptr;
    HRESULT hr = b->vb ? b->vb->Lock(a->offset, a->bytes, &p, flags) : b->ib->Lock(a->offset, a->bytes, &p, flags);
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        dev->Restart();
        return nullptr;
    }
    if (FAILED(hr)) return nullptr;
    // Set only after success, so a failed first lock leaves the next one discarding as well.
    b->lastLocked = s->frame;
    return p;
}

void DxBufUnlock(DxBufDevice*, DxBufferAlloc* a) {
    CheckLive(a);
    // The block may have been deleted in the meantime, and then there is nothing left to unlock.
    if (!a->buffer) return;
    if (a->buffer->vb) a->buffer->vb->Unlock();
    else a->buffer->ib->Unlock();
}

void DxBufRange(const DxBufferAlloc* a, u32* first, u32* count) {
    CheckLive(a);
    // Draw calls count in whole elements, so an offset or size that is no multiple of the stride
    // cannot be expressed.
    if (a->offset % a->stride || a->bytes % a->stride) EdAssertFail("", kBufferFile, __LINE__);
    *first = a->offset / a->stride;
    *count = a->bytes / a->stride;
}

// ---- geometry output ----

u32 DxBufOutputGeoset(DxBufDevice* dev, u32 batchFlags, const DdiDraw* draw, DxBufferOutput* out) {
    Dx9Buffers* s = BufferState(dev);
    *out = DxBufferOutput{};
    u32 geoset = draw->geometryId, data = draw->vertexDataId;
    // Both caches grow before references into them are taken; growing one later would leave ve or
    // ie dangling.
    if (s->indexCache.size() <= geoset) s->indexCache.resize(geoset + 1, IndexEntry{nullptr, 0});
    if (s->vertexCache.size() <= data) s->vertexCache.resize(data + 1, VertexEntry{nullptr, 0, 0});
    VertexEntry& ve = s->vertexCache[data];
    // The block was deleted or recycled since the data was cached, so the remaining record is
    // dropped and the data written again below.
    if (ve.alloc && !ve.alloc->buffer) {
        DxBufFree(dev, ve.alloc);
        ve = VertexEntry{nullptr, 0, 0};
    }
    // Any of these three material bits asks for depth sorting. The order depends on the view, so
    // such indices are made anew for each draw and a cached copy is discarded.
    bool sorted = (draw->materialFlags & 0xE0000) != 0;
    IndexEntry& ie = s->indexCache[geoset];
    if (ie.alloc && (!ie.alloc->buffer || sorted)) {
        DxBufFree(dev, ie.alloc);
        ie = IndexEntry{nullptr, 0};
    }
    u32 indexCount = 0, verticesInUse = ie.verticesInUse;
    const u16* indices = nullptr;
    // Needed even when only the vertices are missing, because software skinning converts just the
    // vertices in use.
    if (!ve.alloc || !ie.alloc) GrGeoGetIndices(geoset, &indexCount, &indices, &verticesInUse);

    if (ve.alloc) {
        out->vertices = ve.alloc;
        out->vertexFormat = ve.format;
        out->softwareSkinned = ve.softwareSkinned;
    } else {
        u32 count = 0;
        const void* src = nullptr;
        GrFvf format = 0;
        GrGeoGetVertices(data, &count, &src, &format);
        GrFvf outFormat = dev->OutputFormat(format, batchFlags);
        const GrMatrix* palette = nullptr;
        bool software = false;
        if ((format & GR_FVF_PALETTE) && count) {
            u32 stride = GrFvfStrideOf(format);
            // Reads the palette index of the last vertex, which sits behind the 12 bytes of
            // position. With 100 vertices of 36 bytes that is byte 99 * 36 + 12 = 3576. Only this
            // vertex is examined, so the choice relies on it carrying the highest index.
            const u8* last = (const u8*)src + (size_t)(count - 1) * stride + ((format & GR_FVF_POSITION) ? 12 : 0);
            u32 index = last[0];
            if (!dev->HardwareSkinning(index)) {
                // The conversion applies the bone matrices itself, so the output drops its palette
                // and the model's matrices are fetched for it.
                software = true;
                outFormat &= ~(u32)GR_FVF_PALETTE;
                GrTransGetModelMatrix(draw->modelId, draw->part, &palette);
            }
        }
        // Skinned vertices hold the pose of one draw: they are written as dynamic data and limited
        // to those in use. Other vertices are converted in full, since they are cached for later
        // draws.
        u32 n = software ? verticesInUse : count;
        u32 code = dev->FormatCode(outFormat);
        DxBufferAlloc* a = n ? DxBufAllocVertices(dev, code, GrFvfStrideOf(outFormat), n, software) : nullptr;
        void* p = a ? DxBufLock(dev, a) : nullptr;
        if (p) {
            GrFvfConvert(p, outFormat, src, format, n, palette);
            DxBufUnlock(dev, a);
            out->vertices = a;
            out->vertexFormat = code;
            out->softwareSkinned = (format & GR_FVF_PALETTE) && !(outFormat & GR_FVF_PALETTE);
            // Software-skinned vertices stay out of the cache, because they are valid for this
            // pose only and are freed at the end of the frame.
            if (!software) {
                GrIdMark(dev->CoreId(), 5, data);
                ve = VertexEntry{a, code, out->softwareSkinned};
            }
        } else if (a) {
            // Without a lock the allocation holds no data and goes back right away; the output
            // then has no vertices.
            DxBufFree(dev, a);
        }
    }

    if (ie.alloc) {
        out->indices = ie.alloc;
        out->vertexCount = ie.verticesInUse;
    } else if (indexCount) {
        // This rearranges the array obtained from the geometry itself and not a copy. Later reads
        // see the new triangle order, which describes the same mesh.
        if (sorted) SortTriangles(draw, draw->materialFlags, const_cast<u16*>(indices), indexCount, verticesInUse);
        DxBufferAlloc* a = DxBufAllocIndices(dev, indexCount, sorted);
        void* p = a ? DxBufLock(dev, a) : nullptr;
        if (p) {
            memcpy(p, indices, indexCount * 2u);
            DxBufUnlock(dev, a);
            out->indices = a;
            out->vertexCount = verticesInUse;
            if (!sorted) {
                GrIdMark(dev->CoreId(), 4, geoset);
                // Only unsorted indices are cached. Sorted ones were allocated as dynamic and
                // vanish with the frame.
                ie = IndexEntry{a, verticesInUse};
            }
        } else if (a) {
            DxBufFree(dev, a);
        }
    }
    if (out->vertices) {
        u32 first, count;
        DxBufRange(out->vertices, &first, &count);
        // The two counters separate vertices skinned in software from all others.
        GrPerfAdd(out->softwareSkinned ? 15 : 14, count);
    }
    // Success depends on the vertices alone. The indices may be null, either because there are
    // none or because their buffer could not be made, so callers have to check them.
    return out->vertices != nullptr;
}

u32 DxBufOutputDynaset(DxBufDevice* dev, const DdiDraw* draw, DxBufferOutput* out) {
    *out = DxBufferOutput{};
    // Dynamic sets bypass the caches: their vertices and indices are generated for every call into
    // buffers that last one frame.
    u32 id = draw->geometryId;
    GrFvf format = GrDynGetFormat(id);
    u32 vertexCount = GrDynGetVertexCount(id), indexCount = GrDynGetIndexCount(id);
    if (!vertexCount) return 0;
    u32 code = dev->FormatCode(format);
    DxBufferAlloc* v = DxBufAllocVertices(dev, code, GrFvfStrideOf(format), vertexCount, 1);
    if (!v) return 0;
    void* vp = DxBufLock(dev, v);
    const GrMatrix* palette = nullptr;
    GrTransGetModelMatrix(draw->modelId, draw->part, &palette);
    DxBufferAlloc* i = indexCount ? DxBufAllocIndices(dev, indexCount, 1) : nullptr;
    void* ip = i ? DxBufLock(dev, i) : nullptr;
    // Both locks must be held together, because a single call generates vertices and indices. If
    // one of them is missing, nothing is written.
    if (vp && (!indexCount || ip)) {
        u32 transformed = 0;
        GrDynOutput(vertexCount, vp, format, indexCount, (u16*)ip, id, draw->snapshotId, palette, &transformed,
                    draw->materialFlags);
        out->softwareSkinned = transformed;
    }
    if (vp) DxBufUnlock(dev, v);
    if (ip) DxBufUnlock(dev, i);
    // The allocations are not freed on this path. Being dynamic, they are on the list that
    // DxBufEndFrame clears.
    if (!vp || (indexCount && !ip)) return 0;
    out->vertices = v;
    out->vertexFormat = code;
    out->indices = i;
    out->vertexCount = vertexCount;
    return 1;
}

// ---- binding ----

void DxBufSetStream(DxBufDevice* dev, DxBufferAlloc* a) {
    CheckLive(a);
    // A missing format code reveals an allocation that was not made for vertices.
    if (!a->buffer || !a->vertexFormat) EdAssertFail("", kBufferFile, __LINE__);
    Dx9Buffers* s = BufferState(dev);
    // Comes before the early return: a block that stays bound for many frames would otherwise look
    // idle and be deleted.
    Touch(dev, a->buffer);
    if (s->stream == a->buffer->vb && s->streamStride == a->stride) return;
    HRESULT hr = dev->SetStream(a->buffer->vb, a->stride);
    if (FAILED(hr)) Dx9CheckResult(hr, kBufferFile, __LINE__);
    // Recorded only after the device accepted the call, so the record never claims a binding that
    // failed.
    s->stream = a->buffer->vb;
    s->streamStride = a->stride;
}

void DxBufSetIndices(DxBufDevice* dev, DxBufferAlloc* a, u32 baseVertex) {
    CheckLive(a);
    if (!a->buffer) EdAssertFail("", kBufferFile, __LINE__);
    Dx9Buffers* s = BufferState(dev);
    Touch(dev, a->buffer);
    // The base vertex belongs to the comparison, since the same buffer with another base is a
    // different binding.
    if (s->indices == a->buffer->ib && s->indicesBase == baseVertex) return;
    HRESULT hr = dev->SetIndices(a->buffer->ib, baseVertex);
    if (FAILED(hr)) Dx9CheckResult(hr, kBufferFile, __LINE__);
    s->indices = a->buffer->ib;
    s->indicesBase = baseVertex;
}

void DxBufForgetBindings(DxBufDevice* dev) {
    if (!dev->state) return;
    // Null pointers match no real buffer, so the next calls reach the device again. This is for
    // use after something else has changed the device's bindings.
    dev->state->stream = nullptr;
    dev->state->indices = nullptr;
    dev->state->streamStride = 0;
}

// ---- frames and release ----

void DxBufEndFrame(DxBufDevice* dev) {
    if (!dev->state) return;
    Dx9Buffers* s = dev->state;
    while (!s->dynamicAllocs.empty()) DxBufFree(dev, s->dynamicAllocs.back());
    // Copied after the dynamic allocations are freed, as that step can already delete blocks. The
    // copy is needed because deleting a block below changes the original list.
    std::vector<DxBufferBlock*> buffers = s->buffers;
    for (DxBufferBlock* b : buffers) {
        // Unsigned subtraction gives the age in frames since the block was last created or bound.
        if (s->frame - b->lastTouched >= DX_BUFFER_IDLE_FRAMES) {
            DeleteBlock(dev, b);
        } else if (b->dynamic) {
            // All allocations of this block were freed above, so its space can be handed out from
            // the start. The first lock of the next frame discards the old contents.
            b->used = b->inUse = 0;
        } else if (!b->dedicated && b->used > b->size / 4 * 3 && b->inUse < b->size / 4) {
            // The block is mostly handed out but hardly used any more. With 65536 bytes this means
            // more than 49152 used and less than 16384 in use. The survivors are detached, and the
            // cache writes them again when they are next drawn.
            for (DxBufferAlloc* a = b->allocs; a; a = a->nextInBuffer) a->buffer = nullptr;
            b->allocs = nullptr;
            b->used = b->inUse = 0;
            void* p = nullptr;
            // Static blocks are otherwise locked with the promise not to overwrite. Discarding
            // here first lets the space be filled from the start without disturbing draws still in
            // progress.
            if (b->vb && SUCCEEDED(b->vb->Lock(0, 0, &p, D3DLOCK_DISCARD))) b->vb->Unlock();
            if (b->ib && SUCCEEDED(b->ib->Lock(0, 0, &p, D3DLOCK_DISCARD))) b->ib->Unlock();
        }
    }
    // Zero is skipped when the counter wraps, so frame numbers start and continue at 1.
    if (++s->frame == 0) s->frame = 1;
}

void DxBufReleaseGeoset(DxBufDevice* dev, u32 id) {
    // An id beyond the cache was never output on this device, so there is nothing to free.
    if (!dev->state || id >= dev->state->indexCache.size()) return;
    IndexEntry& e = dev->state->indexCache[id];
    if (e.alloc) DxBufFree(dev, e.alloc);
    e = IndexEntry{nullptr, 0};
}

void DxBufReleaseVertexData(DxBufDevice* dev, u32 id) {
    if (!dev->state || id >= dev->state->vertexCache.size()) return;
    VertexEntry& e = dev->state->vertexCache[id];
    if (e.alloc) DxBufFree(dev, e.alloc);
    e = VertexEntry{nullptr, 0, 0};
}

void DxBufDestroyAll(DxBufDevice* dev) {
    // Buffers must not vanish while a batch may still refer to them.
    if (dev->BatchActive()) EdAssertFail("", kBufferFile, __LINE__);
    if (!dev->state) return;
    Dx9Buffers* s = dev->state;
    while (!s->buffers.empty()) DeleteBlock(dev, s->buffers.back());
    // Blocks went first because deleting one writes to its allocations. This list also covers the
    // cached and dynamic allocations, so the other lists and the caches are only emptied
    // afterwards.
    for (DxBufferAlloc* a : s->all) {
        a->marker = DX_ALLOC_FREED;
        delete a;
    }
    // Back to a new state; the vertex declarations live with the device.
    s->all.clear();
    s->shared[0].clear();
    s->shared[1].clear();
    s->dynamicAllocs.clear();
    s->frame = 1;
    s->indexCache.clear();
    s->vertexCache.clear();
    s->stream = nullptr;
    s->streamStride = 0;
    s->indices = nullptr;
    s->indicesBase = 0;
}

u32 DxBufBufferCount(DxBufDevice* dev) { return dev->state ? (u32)dev->state->buffers.size() : 0; }
u32 DxBufFrame(DxBufDevice* dev) { return dev->state ? dev->state->frame : 1; }

// ---- the Direct3D 9 device's view ----

namespace {

// Connects the buffer code to a Dx9Device: device calls go to the runtime, and decisions come from
// the adapter's compat flags and the device's fields.
class Dx9BufDevice : public DxBufDevice {
public:
    explicit Dx9BufDevice(Dx9Device* device) : d(device) {}
    HRESULT CreateBuffer(DxBufferKind kind, u32 size, u32 usage, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                         IDirect3DIndexBuffer9** ib) override {
        return kind == DX_BUFFER_VERTEX ? d->device->CreateVertexBuffer(size, usage, 0, pool, vb, nullptr)
                                        : d->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, ib, nullptr);
    }
    void Evict() override { d->device->EvictManagedResources(); }
    HRESULT SetStream(IDirect3DVertexBuffer9* vb, u32 stride) override {
        return d->device->SetStreamSource(0, vb, 0, stride);
    }
    // The base vertex is ignored, because Direct3D 9 takes it with each draw call and not with the
    // index buffer.
    HRESULT SetIndices(IDirect3DIndexBuffer9* ib, u32) override { return d->device->SetIndices(ib); }
    GrFvf OutputFormat(GrFvf format, u32 batchFlags) override {
        GrFvf out = format;
        // The first batch flag adds a normal only to vertices without colour, the second adds one
        // in any case.
        if ((batchFlags & 0x80000) && !(out & GR_FVF_COLOR)) out |= GR_FVF_NORMAL;
        if (batchFlags & 0x100000) out |= GR_FVF_NORMAL;
        // 0x34 covers normal, tangent and binormal. They are replaced by the packed frame, so bits
        // 0x35 become 0x1 plus the packed frame. The swap is left out when the source is already
        // packed and lacks one of the three.
        if ((batchFlags & 0x200000) && (!(format & GR_FVF_PACKED_FRAME) || (format & 0x34) == 0x34))
            out = (out & ~0x34u) | GR_FVF_PACKED_FRAME;
        return out;
    }
    bool HardwareSkinning(u32 lastIndex) override {
        // Compat bit 0x20000 rules hardware skinning out. Otherwise the index must be below the
        // bone count, so with 20 bones 19 is the highest that passes.
        return !(d->adapter.compat & 0x20000) && lastIndex < d->boneCount;
    }
    u32 FormatCode(GrFvf format) override { return FvfToDirect3D(format); }
    u32 CoreId() override { return d->coreId; }
    // Only raises a flag. The current operation fails with null, and the restart itself is not
    // done here.
    void Restart() override { d->restart = 1; }
    bool SoftwareVp() override { return d->softwareVp != 0; }
    bool PlainLocks() override { return (d->adapter.compat & 0x100) != 0; }
    bool BatchActive() override { return d->batchActive != 0; }

private:
    Dx9Device* d;
};

DxBufDevice* View(Dx9Device* dev) {
    if (!dev->buffers) {
        // State and view are created together and point at each other, so the shared functions
        // reach the same state through dev->state.
        auto* s = new Dx9Buffers();
        s->own = std::make_unique<Dx9BufDevice>(dev);
        s->own->state = s;
        dev->buffers = s;
    }
    return dev->buffers->own.get();
}

Dx9Buffers* BufferState(Dx9Device* dev) { return View(dev)->state; }

}  // namespace

DxBufferAlloc* BufAlloc(Dx9Device* dev, DxBufferKind kind, u32 stride, u32 count, u32 dynamic) {
    return DxBufAlloc(View(dev), kind, stride, count, dynamic);
}
DxBufferAlloc* BufAllocVertices(Dx9Device* dev, u32 formatCode, u32 stride, u32 count, u32 dynamic) {
    return DxBufAllocVertices(View(dev), formatCode, stride, count, dynamic);
}
DxBufferAlloc* BufAllocIndices(Dx9Device* dev, u32 count, u32 dynamic) {
    return DxBufAllocIndices(View(dev), count, dynamic);
}
void BufFree(Dx9Device* dev, DxBufferAlloc* a) { DxBufFree(View(dev), a); }
void* BufLock(Dx9Device* dev, DxBufferAlloc* a) { return DxBufLock(View(dev), a); }
void BufUnlock(Dx9Device* dev, DxBufferAlloc* a) { DxBufUnlock(View(dev), a); }
void BufRange(const DxBufferAlloc* a, u32* first, u32* count) { DxBufRange(a, first, count); }
u32 BufOutputGeoset(Dx9Device* dev, u32 batchFlags, const DdiDraw* draw, DxBufferOutput* out) {
    return DxBufOutputGeoset(View(dev), batchFlags, draw, out);
}
u32 BufOutputDynaset(Dx9Device* dev, const DdiDraw* draw, DxBufferOutput* out) {
    return DxBufOutputDynaset(View(dev), draw, out);
}
void BufSetStream(Dx9Device* dev, DxBufferAlloc* a) { DxBufSetStream(View(dev), a); }
void BufSetIndices(Dx9Device* dev, DxBufferAlloc* a) { DxBufSetIndices(View(dev), a, 0); }
void BufForgetBindings(Dx9Device* dev) {
    // Checks first because View would create a state; the cleanup and query functions below do the
    // same.
    if (dev->buffers) DxBufForgetBindings(View(dev));
}
void BufEndFrame(Dx9Device* dev) {
    if (dev->buffers) DxBufEndFrame(View(dev));
}
void BufReleaseGeoset(Dx9Device* dev, u32 id) {
    if (dev->buffers) DxBufReleaseGeoset(View(dev), id);
}
void BufReleaseVertexData(Dx9Device* dev, u32 id) {
    if (dev->buffers) DxBufReleaseVertexData(View(dev), id);
}
void BufDestroyAll(Dx9Device* dev) {
    if (dev->batchActive) EdAssertFail("", kBufferFile, __LINE__);
    if (!dev->buffers) return;
    DxBufDestroyAll(View(dev));
    // The state goes with its buffers unless vertex declarations (which live with the
    // device) remain.
    if (dev->buffers->declarations.empty()) {
        // Deletes the view too, so a pointer from View must not be kept beyond this call.
        delete dev->buffers;
        dev->buffers = nullptr;
    }
}
u32 BufBufferCount(Dx9Device* dev) { return dev->buffers ? DxBufBufferCount(View(dev)) : 0; }
u32 BufFrame(Dx9Device* dev) { return dev->buffers ? DxBufFrame(View(dev)) : 1; }

// ---- vertex formats ----

u32 GrFvfStrideOf(GrFvf f) {
    u32 s = 0;
    if (f & GR_FVF_POSITION) s += 12;
    if (f & GR_FVF_PALETTE) s += 4;
    if (f & GR_FVF_NORMAL) s += 12;
    if (f & GR_FVF_COLOR) s += 4;
    if (f & GR_FVF_TANGENT) s += 12;
    if (f & GR_FVF_BINORMAL) s += 12;
    if (f & GR_FVF_PACKED_FRAME) s += 12;
    // Bits 8 to 15 mark texture coordinate sets, and the highest one decides the count. A mask of
    // 0x05 yields 3 sets and 24 bytes, the gap included.
    u32 tex = f >> 8 & 0xFF;
    u32 sets = 0;
    while (tex >> sets) sets++;
    return s + 8 * sets;
}

u32 FvfToDirect3D(GrFvf f) {
    // The packed frame replaces normal, tangent and binormal, so a format carrying both forms has
    // no valid layout.
    if ((f & GR_FVF_PACKED_FRAME) && (f & 0x34)) EdAssertFail("", "Dx9Fvf.cpp", __LINE__);
    return FvfToDirect3DWith(f, D3DFVF_XYZB1 | 0x8000);
}

u32 FvfToDirect3DWith(GrFvf f, u32 skinnedCode) {
    // The row for position with palette must come first. Bits 0x7 match it and leave 0x4 for the
    // normal; with the plain position row ahead, the palette would be lost. The codes 0x10000,
    // 0x20000 and 0x40000 are read back by SetVertexFormat and are not meant for SetFVF.
    const u32 kTable[7][2] = {{0x3, skinnedCode},   {0x1, D3DFVF_XYZ},       {0x4, D3DFVF_NORMAL},
                                     {0x10, 0x10000},               {0x20, 0x20000},         {0x8, D3DFVF_DIFFUSE},
                                     {0x40, 0x40000}};
    u32 code = 0, left = f & 0xFF;
    for (const auto& row : kTable)
        if ((left & row[0]) == row[0]) {
            code |= row[1];
            left &= ~row[0];
        }
    u32 tex = f >> 8 & 0xFF, sets = 0;
    while (tex >> sets) sets++;
    return code | sets << D3DFVF_TEXCOUNT_SHIFT;
}

void SetVertexFormat(Dx9Device* dev, u32 code) {
    // Codes without tangent, binormal or packed frame go straight to the runtime; those three
    // cannot be expressed in SetFVF and need a declaration.
    if (!(code & 0x70000)) {
        HRESULT hr = dev->device->SetFVF(code);
        if (FAILED(hr)) Dx9CheckResult(hr, "Dx9Fvf.cpp", __LINE__);
        return;
    }
    Dx9Buffers* s = BufferState(dev);
    // A reference into the map, so the new declaration is stored under its code by the creating
    // call itself. Each code is built once and reused until the declarations are destroyed.
    IDirect3DVertexDeclaration9*& decl = s->declarations[code];
    if (!decl) {
        std::vector<D3DVERTEXELEMENT9> e;
        u16 at = 0;
        // Offsets add up in the order of the calls, so this order is the memory layout. Position,
        // normal, tangent and one texture set lie at 0, 12, 24 and 36, which makes 44 bytes.
        auto add = [&](u8 type, u8 usage, u8 index, u16 bytes) {
            e.push_back({0, at, type, 0, usage, index});
            at = (u16)(at + bytes);
        };
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        // Both element types take four bytes, so the choice does not move the elements that
        // follow.
        if ((code & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1)
            add(dev->adapter.caps & 0x1000000 ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
        if (code & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
        if (code & 0x10000) add(D3DDECLTYPE_FLOAT3, 6 /* tangent */, 0, 12);
        if (code & 0x20000) add(D3DDECLTYPE_FLOAT3, 7 /* binormal */, 0, 12);
        if (code & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
        if (code & 0x40000) {
            // The packed frame uses the same usages as the separate vectors, so a shader finds its
            // inputs by the same semantics. Four bytes for each of the three match the 12 in
            // GrFvfStrideOf.
            add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
            add(D3DDECLTYPE_D3DCOLOR, 6, 0, 4);
            add(D3DDECLTYPE_D3DCOLOR, 7, 0, 4);
        }
        u32 sets = (code & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
        for (u32 i = 0; i < sets; i++) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (u8)i, 8);
        e.push_back(D3DDECL_END());
        HRESULT hr = dev->device->CreateVertexDeclaration(e.data(), &decl);
        if (FAILED(hr)) Dx9CheckResult(hr, "Dx9Fvf.cpp", __LINE__);
    }
    HRESULT hr = dev->device->SetVertexDeclaration(decl);
    if (FAILED(hr)) Dx9CheckResult(hr, "Dx9Fvf.cpp", __LINE__);
}

void Dx9FvfDestroyDeclarations(Dx9Device* dev) {
    // Called before BufDestroyAll, this lets that function delete the whole state; in the other
    // order the state object remains, as its declarations were still there.
    if (!dev->buffers) return;
    for (auto& d : dev->buffers->declarations)
        if (d.second) d.second->Release();
    dev->buffers->declarations.clear();
}

void DxBufFreeState(DxBufDevice* dev) {
    // For a view whose state was created by BufferState. A state that owns its view must go
    // through BufDestroyAll, because deleting it here would destroy dev before its field is
    // cleared.
    DxBufDestroyAll(dev);
    delete dev->state;
    dev->state = nullptr;
}
