// Little-endian byte writer for the model benchmarks' synthesised files.
#pragma once
#include <string.h>

#include <vector>

#include "Base/Rtl/Types.h"

struct BenchBytes {
    std::vector<u8> b;
    void U8(u32 v) { b.push_back((u8)v); }
    void U16(u32 v) { U8(v), U8(v >> 8); }
    void U32(u32 v) { U16(v), U16(v >> 16); }
    void F32(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        U32(v);
    }
};
