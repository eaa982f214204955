// Bounds-checked reading of packed chunk data and appending of bloated chunk data.
#pragma once
#include <string.h>

#include <vector>

#include "Base/Rtl/Types.h"

// A cursor over untrusted bytes: every read checks the end; after the first failed read
// the reader stays failed and returns zeros.
struct MdlReader {
    const u8* p;
    const u8* end;
    bool ok = true;

    MdlReader(const void* data, u32 bytes) : p((const u8*)data), end((const u8*)data + bytes) {}
    u32 Left() const { return ok ? (u32)(end - p) : 0; }
    // count * size bytes, or null (and failed) when they are not all there.
    const u8* Take(u64 count, u64 size) {
        u64 n = count * size;
        if (!ok || (size && count > ~0ull / size) || n > (u64)(end - p)) {
            ok = false;
            return nullptr;
        }
        const u8* r = p;
        p += n;
        return r;
    }
    u32 U32() {
        const u8* b = Take(1, 4);
        return b ? (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24 : 0;
    }
    u16 U16() {
        const u8* b = Take(1, 2);
        return b ? (u16)(b[0] | b[1] << 8) : 0;
    }
    u8 U8() {
        const u8* b = Take(1, 1);
        return b ? b[0] : 0;
    }
    bool Fail() { return ok = false; }
};

inline u32 MdlGet32(const u8* b) { return (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24; }
inline u16 MdlGet16(const u8* b) { return (u16)(b[0] | b[1] << 8); }

// Bytes of a bloated chunk under construction.
struct MdlWriter {
    std::vector<u8> bytes;
    void Put(const void* data, size_t n) {
        if (n) bytes.insert(bytes.end(), (const u8*)data, (const u8*)data + n);
    }
    void U32(u32 v) {
        u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
        Put(b, 4);
    }
    void U16(u16 v) {
        u8 b[2] = {(u8)v, (u8)(v >> 8)};
        Put(b, 2);
    }
    void U8(u8 v) { bytes.push_back(v); }
    void F32(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        U32(v);
    }
    void Set32(size_t at, u32 v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = (u8)(v >> (8 * i));
    }
    void Set16(size_t at, u16 v) {
        bytes[at] = (u8)v;
        bytes[at + 1] = (u8)(v >> 8);
    }
};
