// The servers' parameter file that DUSKMERE_SERVER_KEY names, from arbitrary bytes: a file
// is taken only when it is one block of version 1 with a usable group and server value, and
// then it is the block every connection gets; a refused file says why and leaves the block
// in use as it was.
#include <string.h>

#include "Exe/Exe.h"
#include "../FuzzFiles.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Msg/MsgConn.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::u16string path = FuzzScratchPath("fuzz_serverkey", ".key");
    GcLoadServerParams(nullptr, nullptr, 0);
    u32 bytes = 0;
    const u8* builtIn = GcDhParams(&bytes);
    FuzzPut(path, data, size);
    char why[96] = "x";
    bool ok = GcLoadServerParams(path.c_str(), why, sizeof why);
    const u8* inUse = GcDhParams(&bytes);
    if (ok != (why[0] == 0) || bytes != MSG_DH_PARAMS_BYTES) __builtin_trap();
    if (ok && (size != MSG_DH_PARAMS_BYTES || memcmp(inUse, data, size) != 0 || data[0] != 1)) __builtin_trap();
    if (!ok && inUse != builtIn) __builtin_trap();
    return 0;
}
