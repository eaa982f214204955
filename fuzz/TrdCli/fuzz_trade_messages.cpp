// Whatever a game server may send on the trade channel: its ten server messages, with any
// field values, in any order, between the trade window's requests. Nothing may end the
// process.
#include "../FuzzSvc.h"
#include "TrdCli/TrdCli.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSvcInit("dm_fuzz_trade");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const u32 ids[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcDeliver(ids, 10, data, size);
    u32 gold = 0, count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetOwnOffer(&gold, &count, &items);
    TrdCliGetPartnerOffer(&gold, &count, &items);
    TrdCliReset();
    PropSetThreadContext(nullptr);
    return 0;
}
