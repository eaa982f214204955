// The character summary decoder under any stored bytes: it fails or fills the record, and a
// record it fills is written and read back unchanged.
#include <string.h>

#include "MsCli/MsCli.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    CharSummaryRec r;
    u32 upgraded = 0;
    if (!CharSummaryDecode((u32)size, data, &r, &upgraded)) return 0;
    if (upgraded > 1 || r.entryCount > 5) __builtin_trap();
    Array<u8> blob;
    CharSummaryEncode(&r, &blob);
    CharSummaryRec back;
    if (!CharSummaryDecode(blob.count, blob.data, &back, nullptr) || memcmp(&r, &back, sizeof r) != 0) __builtin_trap();
    blob.FreeStorage();
    return 0;
}
