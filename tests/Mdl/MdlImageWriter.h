// Chunk images for tests, written from the container format itself (never with the client's
// own writer): the four bytes "ffqf", the kind byte, then chunks {u32 id, u32 size, bytes} in
// id order, empty chunks left out. Free of the test framework, so that the test service can
// write its content with it too.
#pragma once
#include <string.h>

#include <initializer_list>
#include <map>
#include <vector>

#include "Base/Rtl/Types.h"

struct Bytes {
    std::vector<u8> b;
    Bytes& u8_(u32 v) {
        b.push_back((u8)v);
        return *this;
    }
    Bytes& u16_(u32 v) {
        u8_(v);
        return u8_(v >> 8);
    }
    Bytes& u32_(u32 v) {
        u16_(v);
        return u16_(v >> 16);
    }
    Bytes& f32_(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        return u32_(v);
    }
    Bytes& raw(std::initializer_list<u8> v) {
        b.insert(b.end(), v);
        return *this;
    }
    Bytes& fill(size_t n, u8 v) {
        b.insert(b.end(), n, v);
        return *this;
    }
    Bytes& add(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    size_t size() const { return b.size(); }
};

inline u32 Get32(const std::vector<u8>& b, size_t at) {
    return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
}
inline u16 Get16(const std::vector<u8>& b, size_t at) { return (u16)(b[at] | b[at + 1] << 8); }

// A chunk image of the kind with the chunks (id order).
inline std::vector<u8> MakeImage(u32 kind, const std::map<u32, std::vector<u8>>& chunks) {
    Bytes out;
    out.raw({'f', 'f', 'q', 'f'}).u8_(kind);
    for (auto& [id, bytes] : chunks) {
        if (bytes.empty()) continue;
        out.u32_(id).u32_((u32)bytes.size());
        out.b.insert(out.b.end(), bytes.begin(), bytes.end());
    }
    return out.b;
}
