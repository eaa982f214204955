// Font range files on arbitrary bytes: the glyphs parsed as a range reads them, each one's
// header, profile and coverage drawn into a strip, and the histogram of the data.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Gr/FntGlyph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    u32 n = (u32)size;
    static u8 strip[64 * 256];
    memset(strip, 0, sizeof strip);
    u32 offset = 0, code = 0x20;
    while (offset < n && code < 0x10000) {
        FntGlyph g = {};
        u32 bytes = FntGlyphParse(data, n, offset, 0, &g);
        if (!bytes) break;
        if (offset + bytes > n) abort();
        g.code = (u16)code++;
        u32 top, w, h;
        FntGlyphHeader(&g, data, n, &top, &w, &h);
        FntProfileBuild(&g, data, n, 21, 128, code & 1);
        for (u32 k = 0; k < 4; k++)
            if (g.profile.width[k] > w) abort();
        FntGlyphBlit(&g, data, n, strip, 256, (i32)(offset % 300) - 20, 256, offset % 7, 64 + offset % 7);
        offset += bytes;
    }
    FntHistogram hist;
    hist.Build(data, n);
    return 0;
}
