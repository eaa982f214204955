// The file-server client's receiving side under whatever a server may send: the input's first
// byte picks how many bytes arrive per read (1-256), the rest is the stream a current server
// sends. Nothing may end the process.
#include <cstddef>
#include <cstdint>

#include "Net/Fc/FcInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x100000) return 0;
    u32 piece = (u32)data[0] + 1;
    FcSrvTestReceive(data + 1, (u32)(size - 1), piece);
    return 0;
}
