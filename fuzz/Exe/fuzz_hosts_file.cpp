// The hosts file that DUSKMERE_HOSTS names, from arbitrary bytes: loading never reads past
// the file or an entry, a refused file says why, and an accepted one says nothing.
#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"
#include "../FuzzFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::u16string path = FuzzScratchPath("fuzz_hosts_file", ".hosts");
    FuzzPut(path, data, size);
    char why[96] = "x";
    u32 ok = ExeAddrHostMapLoad(path.c_str(), why, sizeof why);
    if (ok != (why[0] == 0)) __builtin_trap();
    ExeAddrHostMapClear();
    return 0;
}
