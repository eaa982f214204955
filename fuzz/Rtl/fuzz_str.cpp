// Text from the wire and the command line: UTF-8 decoding and encoding, tokens and numbers.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    char text[4097];
    memcpy(text, data, size);
    text[size] = 0;

    // Decode into a destination that is sometimes too small.
    u32 dstChars = size ? (u32)(data[0] % 64) + 1 : 1;
    wchar wide[4097 + 1];
    wide[dstChars] = 0x5A5A;
    u32 n = StrWFromUtf8(wide, text, dstChars);
    if (n >= dstChars || wide[n] != 0 || wide[dstChars] != 0x5A5A) __builtin_trap();
    u32 all = StrWFromUtf8(wide, text, 4098);
    if (wide[all] != 0) __builtin_trap();

    // Encode back, bounded, and check the size function.
    char back[3 * 4097 + 1];
    u32 bytes = StrUtf8FromW(back, wide, sizeof back);
    if (bytes + 1 != StrUtf8Size(wide)) __builtin_trap();
    u32 small = StrUtf8FromW(back, wide, dstChars);
    if (small >= dstChars || back[small] != 0) __builtin_trap();

    // Tokens, as the command line is split.
    const wchar* cursor = wide;
    wchar token[8];
    for (int guard = 0; guard < 5000 && StrTokenW(&cursor, token, 8, u" \t\","); ++guard)
        if (StrLenW(token) >= 8) __builtin_trap();
    cursor = wide;
    for (int guard = 0; guard < 5000; ++guard) {
        Array<wchar> t;
        if (!StrTokenArrayW(&cursor, &t, u" \"")) break;
        if (t.count == 0 || t.data[t.count - 1] != 0) __builtin_trap();
    }

    // Numbers.
    wchar* end = nullptr;
    for (int base : {0, 10, 16}) {
        StrToIntW(wide, &end, base);
        if (end < wide || end > wide + all) __builtin_trap();
        StrToUIntW(wide, &end, base);
        if (end < wide || end > wide + all) __builtin_trap();
        char* end8 = nullptr;
        StrToIntA(text, &end8, base);
        if (end8 < text || end8 > text + size) __builtin_trap();
    }
    StrToFloatW(wide, &end);
    if (end < wide || end > wide + all) __builtin_trap();
    return 0;
}
