// The mission client's readers of untrusted bytes besides the messages: the manifest file
// list that the server's phases collect, and the two archive files it keeps (the manifest
// cache, file 5, and the saved travel file, file 11). The first byte picks the reader.
#include <string.h>

#include "MsCli/MsCliInt.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1) return 0;
    const unsigned char* body = data + 1;
    u32 bytes = (u32)(size - 1);
    switch (data[0] % 3) {
    case 0: {
        Array<u32> ids;
        bool good = MsCliManDecodeList(bytes, body, &ids);
        if (!good && ids.count) __builtin_trap();
        ids.FreeStorage();
        break;
    }
    case 1: {
        static MsCliManCache cache;
        MsCliManCacheClear(&cache);
        if (MsCliManCacheParse(bytes, body, &cache) && cache.flags != MSCLI_MAN_CACHE_DIRTY) __builtin_trap();
        break;
    }
    default:
        if (MsCliTravelFileValid(bytes, body) && bytes != MSCLI_TRAVEL_FILE_BYTES) __builtin_trap();
        break;
    }
    return 0;
}
