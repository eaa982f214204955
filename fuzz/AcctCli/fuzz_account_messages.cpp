// Whatever the account service may send: its twelve server messages, with any field values,
// in any order. Nothing may end the process, and every unlocked PvP item keeps an entry the
// lookups find.
#include "../FuzzSvc.h"
#include "AcctCli/AcctCliInt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSvcInit("dm_fuzz_account");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const u32 ids[12] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E};
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcDeliver(ids, 12, data, size);
    const Array<u32>* bits = AcctCliGetPvpUnlockBits();
    for (u32 id = 0; id < 32 * bits->count; id++) {
        const u32* words = nullptr;
        if (AcctCliBitIsSet(bits, id)) AcctCliGetPvpItemWords(id, &words);
    }
    AcctCliReset();
    // The unlocks outlive a session; a fresh one starts from the empty lists.
    AcctCliCtx* c = AcctCliGetCtx();
    AcctCliPvpFree(&c->pvp);
    c->heroBits.FreeStorage();
    c->skillBits.FreeStorage();
    PropSetThreadContext(nullptr);
    return 0;
}
