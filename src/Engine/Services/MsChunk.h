// Tagged sub-chunks: the flat run of {tag, payload} records inside one section chunk of a
// map file. At levels 0 (raw) and 2 (bloated) a header is a u8 tag and a u32 payload length;
// at level 1 (stripped) it is the tag alone, and the payload sizes come from the format.
// Readers walk a cursor over the chunk's bytes (never past end); writers append to a byte
// Array and back-patch the length.
#pragma once
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Host/Os/OsEndian.h"

enum : u32 {
    MS_LEVEL_RAW = 0,
    MS_LEVEL_STRIPPED = 1,
    MS_LEVEL_BLOATED = 2,
    MS_CHUNK_HEADER_BYTES = 5,  // the header at levels 0 and 2
};

// Reads the next header and checks its tag. Levels 0 and 2: false with the cursor unchanged
// when fewer than 5 bytes remain; otherwise the cursor moves past the header, and the
// result is false for another tag or a payload that runs past end. Level 1: false when no
// byte remains; otherwise the cursor moves one byte on. No length may be asked at level 1.
bool MsChunkRead(u32 mode, const u8** cursor, const u8* end, u32 tag, u32* length);
// The same without the tag check: the tag found is stored.
bool MsChunkReadNext(u32 mode, const u8** cursor, const u8* end, u32* tag, u32* length);
// Passes over the next sub-chunk, header and payload (levels 0 and 2). False with the cursor
// unchanged when no header fits, and false with the cursor at end when the payload does not.
bool MsChunkSkip(u32 mode, const u8** cursor, const u8* end);

// Appends a header with the given length; at levels 0 and 2 the position of its length field
// is stored through lengthAt when given, for MsChunkEnd.
void MsChunkBegin(u32 mode, u32 tag, u32 length, u32* lengthAt, Array<u8>* out);
// Writes the number of bytes appended after the length field into it (levels 0 and 2).
void MsChunkEnd(u32 mode, u32 lengthAt, Array<u8>* out);

// A little-endian f32 of a payload.
inline float MsLoadF32(const void* at) {
    u32 bits = OsLoadLe32(at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
inline void MsStoreF32(void* at, float f) {
    u32 bits;
    memcpy(&bits, &f, 4);
    OsStoreLe32(at, bits);
}
