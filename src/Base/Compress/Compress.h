// The compression codec: an LZ77 coder whose literals, match lengths and distances and,
// optionally, copies from a reference buffer are coded with canonical Huffman codes sent
// per block. Callers keep the uncompressed length beside the compressed block.
#pragma once
#include "Base/Rtl/Types.h"

// Compresses src into dst, whose room must be srcBytes. flags must be 0; dst may overlap
// neither src nor the reference. A reference is used when its length is within a factor
// of two of the source's. *dstBytes receives the coded length, or srcBytes when the data
// is stored as it is (coded output is kept only when it saves at least 4 bytes).
void CmpCompress(void* dst, u32* dstBytes, const void* src, u32 srcBytes, const void* reference,
                 u32 referenceBytes, u32 flags);

// Expands src into exactly dstBytes bytes. srcBytes equal to dstBytes means stored data.
// Returns 1 on success; 0 for corrupt or truncated data, after logging
// "CmpDecompress(): corrupt data" (dst may then be partly written).
u32 CmpDecompress(void* dst, u32 dstBytes, const void* src, u32 srcBytes, const void* reference,
                  u32 referenceBytes);
