// Bit reader over arbitrary bytes: the first byte drives the field widths, the rest is the
// stream. Reads never leave the block, values fit their widths, and the stream ends.
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/BitIo.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0) return 0;
    u32 widths = data[0] * 2654435761u;
    // An exact-size copy, so that a read beyond the block is caught.
    u32 bytes = (u32)(size - 1);
    u8* block = (u8*)malloc(bytes ? bytes : 1);
    if (bytes) memcpy(block, data + 1, bytes);

    BitReader r;
    r.Init(block, bytes);
    u64 bitsRead = 0;
    for (u32 i = 0; !r.AtEnd(); ++i) {
        u32 n = ((widths >> (i % 27)) + i) % 33;
        u32 v = r.Read(n);
        if (n < 32 && (v >> n) != 0) abort();
        bitsRead += n;
        if (r.BytesUsed() > bytes) abort();
        if (bitsRead > 8ull * bytes + 64) abort();  // the stream must end
    }
    if (r.BytesUsed() != bytes) abort();
    if (r.Read(7) != 0 || !r.failed) abort();
    free(block);
    return 0;
}
