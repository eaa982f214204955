// UTF-8 at the system boundary: the system's paths and arguments are UTF-8, the client's
// text is UTF-16.
#pragma once
#include "Host/Os/OsTypes.h"

// Decodes the sequence at *p (not at its terminator) and moves *p past it. A byte that
// starts no sequence, or a sequence broken by a byte that does not continue it, gives
// U+FFFD for that one byte; an overlong form or a value above U+10FFFF gives U+FFFD for
// the whole sequence.
inline u32 OsUtf8Decode(const u8** p) {
    const u8* s = *p;
    u32 c = *s;
    u32 extra = 0;
    u32 min = 0;
    if (c < 0x80) {
        extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
        c &= 0x1F, extra = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        c &= 0x0F, extra = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        c &= 0x07, extra = 3, min = 0x10000;
    } else {
        c = 0xFFFD, extra = 0;
    }
    u32 used = 1;
    for (u32 i = 0; i < extra; i++) {
        if ((s[1 + i] & 0xC0) != 0x80) {
            c = 0xFFFD;
            extra = 0;
            used = 1;
            break;
        }
        c = (c << 6) | (s[1 + i] & 0x3F);
        used++;
    }
    if (extra && (c < min || c > 0x10FFFF)) c = 0xFFFD;
    *p = s + used;
    return c;
}

// UTF-16 units of a code point: 2 above U+FFFF, else 1.
inline u32 OsUtf16Units(u32 c) { return c >= 0x10000 ? 2 : 1; }

// Writes a code point as UTF-16 (a surrogate pair above U+FFFF) -> the units written.
inline u32 OsUtf16Put(u32 c, wchar* out) {
    if (c < 0x10000) {
        out[0] = (wchar)c;
        return 1;
    }
    c -= 0x10000;
    out[0] = (wchar)(0xD800 + (c >> 10));
    out[1] = (wchar)(0xDC00 + (c & 0x3FF));
    return 2;
}
