// Text conversions between UTF-16 and the ANSI code page, Windows-1252.
#include "Base/Rtl/OsCodePage.h"

#include "Base/Rtl/EdError.h"

namespace {

// Characters of the bytes 0x80-0x9F; the five unassigned bytes stand for themselves.
const wchar s_cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80-0x9F a Latin-1 character equals its byte; the rest are searched for in the table,
// so 0x20AC, at index 0, becomes 0x80.
char WideToAnsiChar(wchar c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return (char)c;
    for (u32 i = 0; i < 32; i++)
        if (s_cp1252High[i] == c) return (char)(0x80 + i);
    return '?';
}

wchar AnsiToWideChar(char ch) {
    // char may be signed, so the byte is made unsigned before the range test and the index. 0x93
    // picks entry 19, 0x201C.
    u8 c = (u8)ch;
    if (c >= 0x80 && c < 0xA0) return s_cp1252High[c - 0x80];
    return c;
}

}  // namespace

u32 OsStrToAnsi(char* dst, const wchar* src, u32 dstBytes) {
    ED_ASSERT(dstBytes != 0xFFFFFFFF, "OsWrap", __LINE__);
    ED_ASSERT(dst != nullptr, "OsWrap", __LINE__);
    if (dstBytes == 0) return 0;
    u32 n = 0;
    if (src) {
        for (; src[n]; n++) {
            // Room for the terminator is checked before each store. With dstBytes 3, "abcd" is cut
            // to "ab" and returns 2, the same result as an exact fit of "ab".
            if (n + 1 >= dstBytes) {
                dst[dstBytes - 1] = 0;
                return dstBytes - 1;
            }
            dst[n] = WideToAnsiChar(src[n]);
        }
    }
    dst[n] = 0;
    return n;
}

// Each byte becomes one character, so n indexes both texts.
u32 OsStrToWide(wchar* dst, const char* src, u32 dstChars) {
    ED_ASSERT(dstChars != 0xFFFFFFFF, "OsWrap", __LINE__);
    ED_ASSERT(dst != nullptr, "OsWrap", __LINE__);
    if (dstChars == 0) return 0;
    u32 n = 0;
    if (src) {
        for (; src[n]; n++) {
            if (n + 1 >= dstChars) {
                dst[dstChars - 1] = 0;
                return dstChars - 1;
            }
            dst[n] = AnsiToWideChar(src[n]);
        }
    }
    dst[n] = 0;
    return n;
}
