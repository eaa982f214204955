// An independent reading of vertex shader 1.1 token streams, for the tests of the shader
// generators of both back ends.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"

// An independent reading of vs_1_1 tokens: (opcode, destination register type, index).
struct Decoded {
    u32 op;
    u32 dstType, dstIndex, dstMask;
    std::vector<u32> src;  // raw source tokens
};

inline std::vector<Decoded> Decode(const std::vector<u32>& t) {
    static const int kSources[] = {0, 1, 2, 2, 3, 2, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 3, 1, 2, 2, 2, 2, 2};
    std::vector<Decoded> out;
    size_t i = 1;
    while (i < t.size() && t[i] != 0x0000FFFF) {
        u32 op = t[i++] & 0xFFFF;
        Decoded d{op, 0, 0, 0, {}};
        if (op >= 25 && op != 31 && op != 81) {
            out.push_back(d);  // not an instruction of this reading: the stream stops here
            break;
        }
        if (i + (op == 31 ? 2 : op == 81 ? 5 : 1 + (size_t)kSources[op]) > t.size()) break;
        int sources = op == 31 ? 0 : op == 81 ? 0 : kSources[op];
        if (op == 31) i++;  // usage token
        u32 dst = t[i++];
        d.dstType = (dst >> 28 & 7) | (dst >> 8 & 0x18);
        d.dstIndex = dst & 0x7FF;
        d.dstMask = dst >> 16 & 0xF;
        if (op == 81) i += 4;
        for (int s = 0; s < sources; s++) d.src.push_back(t[i++]);
        out.push_back(d);
    }
    return out;
}

