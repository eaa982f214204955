// Preference blocks from arbitrary bytes: the first byte picks the scope (account or
// character), the rest is the block as a server would send it. Reading never leaves the
// block, and whatever was taken is written back and read again to the same bytes.
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Pr/Pr.h"

namespace {

void Build(u32 scope, Array<u8>* out) { PrBlockBuild(scope, out); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static bool loaded = [] {
        PrLoad();  // defaults only: there is no archive to read a profile from
        return true;
    }();
    (void)loaded;
    if (size == 0 || size > 65536) return 0;
    u32 scope = data[0] & 1 ? PR_SCOPE_CHARACTER : PR_SCOPE_ACCOUNT;
    // An exact-size copy, so that a read beyond the block is caught.
    u32 bytes = (u32)(size - 1);
    u8* block = (u8*)malloc(bytes ? bytes : 1);
    if (bytes) memcpy(block, data + 1, bytes);
    if (scope == PR_SCOPE_ACCOUNT)
        PrLoadAccount(bytes, bytes ? block : nullptr);
    else
        PrLoadCharacter(bytes, bytes ? block : nullptr);
    free(block);

    Array<u8> first, second;
    Build(scope, &first);
    if (scope == PR_SCOPE_ACCOUNT)
        PrLoadAccount(first.count, first.data);
    else
        PrLoadCharacter(first.count, first.data);
    Build(scope, &second);
    if (first.count != second.count || memcmp(first.data, second.data, first.count) != 0) abort();
    first.FreeStorage();
    second.FreeStorage();
    return 0;
}
