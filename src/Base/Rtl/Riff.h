// Chunk images: the container of packed content. An image is the magic "ffqf", a kind byte
// and then chunks {u32 id, u32 size, size bytes}, all little-endian and unpadded. Readers
// open an image and lock chunks by id; writers build an image chunk by chunk and serialise it.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

// An open image: a handle of type "HRiff" (access key 0).
typedef Handle HRiff;

enum : u32 {
    RIFF_FLAG_CALLER_BUFFER = 1,  // the image buffer stays the caller's: not copied, not freed
    RIFF_FLAG_WRITABLE = 2,       // chunks may be written and rewritten
    RIFF_FLAG_ADD_ONLY = 4,       // chunks may be added; an existing chunk may not be rewritten
};

enum : u32 {
    RIFF_HEADER_BYTES = 5,
    RIFF_CHUNK_HEADER_BYTES = 8,
    RIFF_MAX_KIND = 8,
};

// The kind of an image (1-8), or 0 when the bytes are no image.
u32 RiffGetKind(u32 bytes, const void* data);

// A new, empty, writable image of kind 1-8.
HRiff RiffCreate(u32 kind);

// Opens an image from memory and indexes its chunks. The image is untrusted: a short header,
// a wrong magic or an unknown kind is logged and gives a null handle. Trailing bytes that do
// not form a whole chunk are ignored; chunks of size 0 are logged and skipped; a repeated id
// keeps the later chunk.
HRiff RiffOpen(u32 flags, u32 bytes, const void* data);

// Reads the chunk header at *cursor: its data, or null when the header or the data would
// pass end; on success the cursor moves past the data.
const u8* RiffNextChunk(const u8** cursor, const u8* end, u32* id, u32* size);

// A chunk's data and size, counting a lock; null (size 0) for an absent or empty chunk.
const void* RiffLockChunk(HRiff riff, u32 id, u32* size);
void RiffUnlockChunk(HRiff riff, u32 id);

// Starts writing a chunk (new, or replacing an existing one): returns its emptied write
// buffer, to which the caller appends the chunk's bytes before RiffEndChunk.
Array<u8>* RiffBeginChunk(HRiff riff, u32 id);
void RiffEndChunk(HRiff riff, u32 id);

// Writes one chunk {id, size, data} at *cursor (which must leave room before end) and
// advances the cursor.
void RiffPutChunk(u8** cursor, const u8* end, u32 id, u32 size, const void* data);

// Appends the serialised image (header, then every non-empty chunk in chunk order).
void RiffWrite(HRiff riff, Array<u8>* out);
