// Chunk images.
#include "Base/Rtl/Riff.h"

#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Host/Os/OsEndian.h"

namespace {

// Holds a chunk image in memory as a hash of chunk records, each pointing at its bytes. Opening an
// image points the records into the image buffer; writing a chunk points its record at the
// record's own write buffer instead. Readers pair lock with unlock and writers pair begin with
// end, and the two exclude each other on the same chunk. A running total of the serialised size is
// adjusted by each of these edits and checked against the real output when the image is written.
struct RiffChunk {
    u32 id;
    u32 state;  // bit 0: being written
    u32 lockCount;
    const u8* data;
    u32 size;
    Array<u8> writeBuf;
    HashLinks node;
};

enum : u32 {
    RIFF_CHUNK_WRITING = 1,
};

struct RiffImage : HandleObject {
    u8 kind = 0;
    u32 flags = 0;
    // Header bytes plus size and chunk header of each non-empty chunk not being written: one chunk
    // of 10 bytes gives 5 + 8 + 10 = 23.
    u32 totalSize = RIFF_HEADER_BYTES;
    u8* image = nullptr;
    Hash<RiffChunk> chunks;

    RiffImage() { chunks.Init((i32)offsetof(RiffChunk, node), 8); }
    ~RiffImage() override {
        while (RiffChunk* c = chunks.First()) {
            // The hash links live inside the record, so it leaves the table before its memory
            // goes. It was built by placement new, hence the explicit destructor call.
            chunks.Remove(c);
            c->~RiffChunk();
            MemFree(c);
        }
        if (!(flags & RIFF_FLAG_CALLER_BUFFER)) MemFree(image);
    }
};

const u8 s_riffMagic[4] = {'f', 'f', 'q', 'f'};

RiffImage* RiffGet(HRiff riff) { return (RiffImage*)HandleGetObject(riff, 0); }

RiffChunk* RiffFind(const RiffImage* img, u32 id) {
    return img->chunks.FindHashed(HashBase::HashU32(id), [&](const RiffChunk* c) { return c->id == id; });
}

// A new chunk record, last in chunk order.
RiffChunk* RiffAddChunk(RiffImage* img, u32 id, int line) {
    void* block = MemAlloc(sizeof(RiffChunk), MEM_FLAG_ZERO, "Riff", line);
    RiffChunk* c = new (block) RiffChunk();
    c->id = id;
    c->writeBuf.growStep = 256;
    HashLinks::Init(&c->node);
    // Must use the same hash as RiffFind, or the chunk could not be found again. Callers look the
    // id up first, which keeps ids unique in the table.
    img->chunks.Add(c, HashBase::HashU32(id));
    return c;
}

HRiff RiffNewHandle(RiffImage* img) { return HandleCreate(img, "HRiff", 0, nullptr, nullptr); }

RiffImage* RiffNewImage() {
    void* block = MemAlloc(sizeof(RiffImage), MEM_FLAG_ZERO, "Riff", __LINE__);
    return new (block) RiffImage();
}

}  // namespace

u32 RiffGetKind(u32 bytes, const void* data) {
    ED_ASSERT(data, "Riff", ED_LINE(128));
    const u8* p = (const u8*)data;
    // The length test comes first so that the magic and the kind byte are read only when present.
    // A stored kind of 0 also reads as no image.
    if (bytes < RIFF_HEADER_BYTES || memcmp(p, s_riffMagic, 4) != 0 || p[4] > RIFF_MAX_KIND) return 0;
    return p[4];
}

HRiff RiffCreate(u32 kind) {
    ED_ASSERT(kind >= 1 && kind <= RIFF_MAX_KIND, "Riff", ED_LINE(146));
    RiffImage* img = RiffNewImage();
    img->kind = (u8)kind;
    img->flags = RIFF_FLAG_WRITABLE;
    return RiffNewHandle(img);
}

HRiff RiffOpen(u32 flags, u32 bytes, const void* data) {
    // The image comes from outside: a bad header fails the open instead of the process.
    if (bytes < RIFF_HEADER_BYTES) {
        LogPrintf(2, "Riff: Image too short (%u bytes)", bytes);
        return nullptr;
    }
    ED_ASSERT(data, "Riff", ED_LINE(163));
    const u8* src = (const u8*)data;
    if (memcmp(src, s_riffMagic, 4) != 0) {
        LogPrintf(2, "Riff: Bad magic 0x%08x", OsLoadLe32(src));
        return nullptr;
    }
    if (src[4] > RIFF_MAX_KIND) {
        LogPrintf(2, "Riff: Unknown kind %u", (u32)src[4]);
        return nullptr;
    }

    RiffImage* img = RiffNewImage();
    img->kind = src[4];
    img->flags = flags;
    if (flags & RIFF_FLAG_CALLER_BUFFER) {
        // The const is dropped only to fit the field: rewritten chunks go to their own buffers, so
        // the caller's bytes are not modified. They must stay valid while the image is in use, as
        // chunks point into them.
        img->image = (u8*)src;
    } else {
        img->image = (u8*)MemAlloc(bytes, 0, "Riff", ED_LINE(176));
        memcpy(img->image, src, bytes);
    }

    // Walks the image's own pointer, not src, so that after a copy the chunks refer to the copy
    // and the caller may release the source.
    const u8* cursor = img->image + RIFF_HEADER_BYTES;
    const u8* end = img->image + bytes;
    u32 id, size;
    while (const u8* p = RiffNextChunk(&cursor, end, &id, &size)) {
        // Skipped before the lookup, so an empty repeat of an id does not displace the earlier
        // chunk.
        if (size == 0) {
            LogPrintf(1, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        RiffChunk* c = RiffFind(img, id);
        if (!c)
            c = RiffAddChunk(img, id, ED_LINE(212));
        else
            img->totalSize -= c->size + RIFF_CHUNK_HEADER_BYTES;
        // For a repeated id the earlier size has just been taken out of the total: 10 bytes
        // followed by 4 under one id goes 23 - 18 + 12 = 17.
        c->data = p;
        c->size = size;
        img->totalSize += size + RIFF_CHUNK_HEADER_BYTES;
    }
    return RiffNewHandle(img);
}

const u8* RiffNextChunk(const u8** cursor, const u8* end, u32* id, u32* size) {
    const u8* p = *cursor;
    if (p > end || (size_t)(end - p) < RIFF_CHUNK_HEADER_BYTES) return nullptr;
    u32 n = OsLoadLe32(p + 4);
    // Compares by subtraction because n + 8 could wrap for a huge n. With 20 bytes left, n = 12
    // fits and n = 13 ends the walk, leaving the cursor and outputs untouched.
    if ((size_t)(end - p) - RIFF_CHUNK_HEADER_BYTES < n) return nullptr;
    *id = OsLoadLe32(p);
    *size = n;
    *cursor = p + RIFF_CHUNK_HEADER_BYTES + n;
    return p + RIFF_CHUNK_HEADER_BYTES;
}

const void* RiffLockChunk(HRiff riff, u32 id, u32* size) {
    RiffImage* img = RiffGet(riff);
    ED_ASSERT(img, "Riff", ED_LINE(270));
    ED_ASSERT(size, "Riff", ED_LINE(272));
    *size = 0;
    RiffChunk* c = RiffFind(img, id);
    // A new chunk whose first write is still open has size 0 and reads as absent; one being
    // rewritten keeps its old size and stops at the assertion below.
    if (!c || c->size == 0) return nullptr;
    ED_ASSERT(!(c->state & RIFF_CHUNK_WRITING), "Riff", ED_LINE(279));
    // While the count is non-zero RiffBeginChunk asserts, which protects the bytes behind the
    // returned pointer from being replaced.
    c->lockCount++;
    *size = c->size;
    return c->data;
}

void RiffUnlockChunk(HRiff riff, u32 id) {
    RiffImage* img = RiffGet(riff);
    RiffChunk* c = img ? RiffFind(img, id) : nullptr;
    ED_ASSERT(c, "Riff", ED_LINE(302));
    ED_ASSERT(c->lockCount != 0, "Riff", ED_LINE(303));
    ED_ASSERT(!(c->state & RIFF_CHUNK_WRITING), "Riff", ED_LINE(305));
    c->lockCount--;
}

Array<u8>* RiffBeginChunk(HRiff riff, u32 id) {
    RiffImage* img = RiffGet(riff);
    ED_ASSERT(img, "Riff", ED_LINE(315));
    ED_ASSERT(img->flags & (RIFF_FLAG_WRITABLE | RIFF_FLAG_ADD_ONLY), "Riff", ED_LINE(317));
    RiffChunk* c = RiffFind(img, id);
    if (c) {
        // Add-only wins even when the writable flag is set too, and it also bars a chunk that was
        // ended empty.
        ED_ASSERT(!(img->flags & RIFF_FLAG_ADD_ONLY), "Riff", ED_LINE(325));
        ED_ASSERT(!(c->state & RIFF_CHUNK_WRITING), "Riff", ED_LINE(326));
        ED_ASSERT(c->lockCount == 0, "Riff", ED_LINE(327));
        // Only a non-empty chunk was counted in the total.
        if (c->size) {
            ED_ASSERT(img->totalSize > c->size + RIFF_CHUNK_HEADER_BYTES, "Riff", ED_LINE(333));
            img->totalSize -= c->size + RIFF_CHUNK_HEADER_BYTES;
        }
    } else {
        c = RiffAddChunk(img, id, ED_LINE(340));
    }
    // Until RiffEndChunk clears the bit, a second begin asserts; otherwise the old size would be
    // subtracted from the total twice.
    c->state |= RIFF_CHUNK_WRITING;
    c->writeBuf.Truncate(0);
    return &c->writeBuf;
}

void RiffEndChunk(HRiff riff, u32 id) {
    RiffImage* img = RiffGet(riff);
    RiffChunk* c = img ? RiffFind(img, id) : nullptr;
    ED_ASSERT(c, "Riff", ED_LINE(363));
    ED_ASSERT(c->state & RIFF_CHUNK_WRITING, "Riff", ED_LINE(364));
    ED_ASSERT(img->flags & (RIFF_FLAG_WRITABLE | RIFF_FLAG_ADD_ONLY), "Riff", ED_LINE(366));
    c->state &= ~RIFF_CHUNK_WRITING;
    // The bytes are not copied: the chunk reads straight from its write buffer. Appending after
    // this point would leave the recorded size and the total stale.
    c->data = c->writeBuf.data;
    c->size = c->writeBuf.count;
    if (c->size) img->totalSize += c->size + RIFF_CHUNK_HEADER_BYTES;
}

void RiffPutChunk(u8** cursor, const u8* end, u32 id, u32 size, const void* data) {
    u8* p = *cursor;
    // Summed in 64 bits: a size of 0xFFFFFFFC plus 8 would wrap to 4 in 32 bits and pass the test.
    ED_ASSERT(p <= end && (u64)(end - p) >= (u64)size + RIFF_CHUNK_HEADER_BYTES, "Riff", ED_LINE(69));
    OsStoreLe32(p, id);
    OsStoreLe32(p + 4, size);
    if (size) memcpy(p + RIFF_CHUNK_HEADER_BYTES, data, size);
    *cursor = p + RIFF_CHUNK_HEADER_BYTES + size;
}

void RiffWrite(HRiff riff, Array<u8>* out) {
    RiffImage* img = RiffGet(riff);
    ED_ASSERT(img, "Riff", ED_LINE(231));
    ED_ASSERT(out, "Riff", ED_LINE(232));
    // The output may already hold bytes, so the header position and the final size check are both
    // relative to this offset.
    u32 start = out->count;
    out->GrowCount(start + RIFF_HEADER_BYTES, false);
    memcpy(out->data + start, s_riffMagic, 4);
    out->data[start + 4] = img->kind;
    for (RiffChunk* c = img->chunks.First(); c; c = img->chunks.Next(c)) {
        if (c->size == 0) continue;
        // A chunk being rewritten is no longer in the total, and its old data may be gone.
        if (c->state & RIFF_CHUNK_WRITING) EdAssertFail("", "Riff", ED_LINE(259));
        u32 at = out->count;
        out->GrowCount(at + RIFF_CHUNK_HEADER_BYTES + c->size, false);
        // Taken from out->data only after growing, since growth can move the array. The space
        // added is exactly one chunk, so the end passed below is a tight bound.
        u8* cursor = out->data + at;
        RiffPutChunk(&cursor, out->data + out->count, c->id, c->size, c->data);
    }
    ED_ASSERT(out->count - start == img->totalSize, "Riff", ED_LINE(259));
}
