/*
 * Reads and writes runs of tagged records through a moving cursor or a growing byte array. The
 * readers share one header parser and then check that the payload fits, leaving the cursor at its
 * start. A writer calls MsChunkBegin, appends the payload and, where there is a length field, lets
 * MsChunkEnd fill it in.
 */
#include "Engine/Services/MsChunk.h"

#include "Base/Rtl/EdError.h"
#include "Host/Os/OsEndian.h"

namespace {

const char kFile[] = "MsChunk";

bool HasLength(u32 mode) { return mode != MS_LEVEL_STRIPPED; }

// Reads one header; the tag check is the caller's.
bool ReadHeader(u32 mode, const u8** cursor, const u8* end, u32* tag, u32* length) {
    const u8* p = *cursor;
    if (!HasLength(mode)) {
        if (p >= end) return false;
        *tag = p[0];
        *cursor = p + 1;
        return true;
    }
    // p > end is ruled out first, because a negative difference would turn into a huge size_t.
    if (p > end || (size_t)(end - p) < MS_CHUNK_HEADER_BYTES) return false;
    *tag = p[0];
    *length = OsLoadLe32(p + 1);
    *cursor = p + MS_CHUNK_HEADER_BYTES;
    return true;
}

// Compares against the bytes left, as adding an oversized length to the cursor could overflow.
bool PayloadFits(const u8* cursor, const u8* end, u32 length) { return (size_t)(end - cursor) >= length; }

}  // namespace

bool MsChunkRead(u32 mode, const u8** cursor, const u8* end, u32 tag, u32* length) {
    if (tag >= 256) EdAssertFail("tag < 256", kFile, __LINE__);
    if (!HasLength(mode) && length) EdAssertFail("!length", kFile, __LINE__);
    u32 found = 0, size = 0;
    if (!ReadHeader(mode, cursor, end, &found, &size)) return false;
    // The cursor has already passed the header, so a caller probing for an optional tag must keep
    // its own copy.
    if (found != tag) return false;
    if (!HasLength(mode)) return true;
    if (length) *length = size;
    return PayloadFits(*cursor, end, size);
}

bool MsChunkReadNext(u32 mode, const u8** cursor, const u8* end, u32* tag, u32* length) {
    if (!HasLength(mode) && length) EdAssertFail("!length", kFile, __LINE__);
    u32 found = 0, size = 0;
    if (!ReadHeader(mode, cursor, end, &found, &size)) return false;
    if (tag) *tag = found;
    if (!HasLength(mode)) return true;
    if (length) *length = size;
    return PayloadFits(*cursor, end, size);
}

bool MsChunkSkip(u32 mode, const u8** cursor, const u8* end) {
    if (!HasLength(mode)) EdAssertFail("mode != 1", kFile, __LINE__);
    u32 tag = 0, size = 0;
    if (!ReadHeader(mode, cursor, end, &tag, &size)) return false;
    if (!PayloadFits(*cursor, end, size)) {
        // Past the end there is nothing more to read: the cursor stops at the end.
        *cursor = end;
        return false;
    }
    *cursor += size;
    return true;
}

void MsChunkBegin(u32 mode, u32 tag, u32 length, u32* lengthAt, Array<u8>* out) {
    if (tag >= 256) EdAssertFail("tag < 256", kFile, __LINE__);
    u32 at = out->count;
    if (!HasLength(mode)) {
        out->GrowCount(at + 1, false);
        out->data[at] = (u8)tag;
        return;
    }
    // An offset, not a pointer, because later growth may move the array's storage.
    if (lengthAt) *lengthAt = at + 1;
    out->GrowCount(at + MS_CHUNK_HEADER_BYTES, false);
    out->data[at] = (u8)tag;
    OsStoreLe32(out->data + at + 1, length);
}

void MsChunkEnd(u32 mode, u32 lengthAt, Array<u8>* out) {
    if (!HasLength(mode)) EdAssertFail("mode != 1", kFile, __LINE__);
    if ((u64)lengthAt + 4 > out->count) EdAssertFail("lengthAt + 4 <= count", kFile, __LINE__);
    // A chunk begun at 10 has lengthAt 11; after 20 payload bytes count is 35, and 35 - 11 - 4 =
    // 20.
    OsStoreLe32(out->data + lengthAt, out->count - lengthAt - 4);
}
