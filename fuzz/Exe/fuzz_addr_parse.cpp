// Address text on arbitrary UTF-16 input: parsing never reads past the text, and every
// address it accepts formats back to text that parses to the same record.
#include <string.h>

#include "Exe/ExeLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the default port; the rest is the text, cut to 200 characters.
    u32 defaultPort = (u32)(data[0] | data[1] << 8) * 3;
    wchar text[201] = {};
    size_t n = (size - 2) / 2;
    if (n > 200) n = 200;
    for (size_t i = 0; i < n; i++) text[i] = (wchar)(data[2 + 2 * i] | data[3 + 2 * i] << 8);
    ExeAddress a;
    if (!ExeAddrParse(&a, text, defaultPort)) {
        ExeAddress zero;
        memset(&zero, 0, sizeof(zero));
        if (memcmp(&a, &zero, sizeof(a)) != 0) __builtin_trap();
        return 0;
    }
    wchar shown[32];
    ExeAddrFormat(&a, shown, 32, 1);
    ExeAddress b;
    if (!ExeAddrParse(&b, shown, 1) || memcmp(&a, &b, sizeof(a)) != 0 || ExeAddrCompare(&a, &b) != 0)
        __builtin_trap();
    wchar tiny[5];
    ExeAddrFormat(&a, tiny, 5, 0);
    return 0;
}
