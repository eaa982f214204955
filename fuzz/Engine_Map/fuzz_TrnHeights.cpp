// Coded terrain heights (downloaded): the first byte picks a size of up to 3 x 3 chunks, the rest
// is the coded payload. The decoder must never read past its end, and a decode that succeeds
// must stop within the payload.
#include <stddef.h>
#include <stdint.h>

#include "Engine/Map/TrnCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const u32 cells[2] = {32u * (1 + data[0] % 3), 32u * (1 + data[0] / 3 % 3)};
    const u8* cursor = data + 1;
    const u8* end = data + size;
    Array<u8> out;
    if (TrnHeightDecode(cells, &cursor, end, &out)) {
        if (cursor > end || out.count != 4 * cells[0] * cells[1]) __builtin_trap();
    }
    return 0;
}
