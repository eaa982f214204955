// Whatever the guild service may send: its 31 server messages, with any field values, in any
// order, handed to the guild client's handlers. Nothing may end the process.
#include "../FuzzSvc.h"
#include "GuCli/GuCli.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSvcInit("dm_fuzz_guild");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static u32 ids[31];
    for (u32 i = 0; i < 31; i++) ids[i] = 0x119 + i;
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcDeliver(ids, 31, data, size);
    u32 code = 0, score = 0;
    GuCliGetAllianceAllegiance(&code, &score);
    for (const GuCliAllianceEntry* e = GuCliAllianceNext(nullptr); e; e = GuCliAllianceNext(e)) {
    }
    GuCliPrepareTravel();
    GuCliReset();
    TextBufferRecycle();
    PropSetThreadContext(nullptr);
    return 0;
}
