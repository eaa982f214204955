// Decompression of arbitrary bytes, and compression round trips of the same bytes.
// Input: a 4-byte little-endian header, then the compressed block.
//   bits 0-19: output length; bits 20-30: reference length / 8; bit 31: use a reference.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Base/Compress/Compress.h"

namespace {

const std::vector<uint8_t>& Reference() {
    static std::vector<uint8_t> ref = [] {
        std::vector<uint8_t> r(2048 * 8);
        uint32_t x = 12345;
        for (size_t i = 0; i < r.size(); i++) {
            x = x * 1103515245u + 12345u;
            r[i] = (i / 64) % 2 ? (uint8_t)(x >> 24) : (uint8_t)("reference text "[i % 15]);
        }
        return r;
    }();
    return ref;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    uint32_t hdr = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    uint32_t dstBytes = hdr & 0xFFFFF;
    uint32_t refBytes = ((hdr >> 20) & 0x7FF) * 8;
    bool useRef = (hdr >> 31) != 0;
    const uint8_t* src = data + 4;
    uint32_t srcBytes = (uint32_t)(size - 4);

    // Exact-size heap blocks, so that any access outside them is reported.
    uint8_t* dst = (uint8_t*)malloc(dstBytes ? dstBytes : 1);
    uint8_t* srcCopy = (uint8_t*)malloc(srcBytes ? srcBytes : 1);
    memcpy(srcCopy, src, srcBytes);
    uint8_t* ref = nullptr;
    if (useRef && refBytes) {
        ref = (uint8_t*)malloc(refBytes);
        memcpy(ref, Reference().data(), refBytes);
    }
    CmpDecompress(dst, dstBytes, srcCopy, srcBytes, ref, useRef ? refBytes : 0);

    // Whatever the bytes, compressing and expanding them gives them back.
    uint8_t* packed = (uint8_t*)malloc(srcBytes ? srcBytes : 1);
    uint8_t* back = (uint8_t*)malloc(srcBytes ? srcBytes : 1);
    uint32_t packedBytes = 0;
    CmpCompress(packed, &packedBytes, srcCopy, srcBytes, ref, useRef ? refBytes : 0, 0);
    if (packedBytes > srcBytes) abort();
    bool refUsed = useRef && refBytes && (uint64_t)refBytes * 2 >= srcBytes && (uint64_t)srcBytes * 2 >= refBytes;
    if (!CmpDecompress(back, srcBytes, packed, packedBytes, refUsed ? ref : nullptr, refUsed ? refBytes : 0)) abort();
    if (srcBytes && memcmp(back, srcCopy, srcBytes) != 0) abort();

    free(back);
    free(packed);
    free(ref);
    free(srcCopy);
    free(dst);
    return 0;
}
