// Whatever the party service may send: its 52 server messages, with any field values, in any
// order, handed to the party client's handlers. Nothing may end the process; the session's
// end brings the party client back to its start.
#include "../FuzzSvc.h"
#include "PyCli/PyCli.h"

namespace {

u32 g_ids[64];
u32 g_idCount;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSvcInit("dm_fuzz_party");
    for (u32 id = 0x1B4; id <= 0x1E8; id++)
        if (id != 0x1E3) g_ids[g_idCount++] = id;
    // The mission client's tournaments, which battle entries name by key.
    g_ids[g_idCount++] = 0x176;
    g_ids[g_idCount++] = 0x17A;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcDeliver(g_ids, g_idCount, data, size);
    // The queries the windows make over what the messages built.
    u32 cursor = 0;
    while (PyCliNextBattleEntry(&cursor)) {
    }
    for (u32 i = 0; PyCliPartyGetMember(0, i); i++) PyCliPartyFindMemberByAgent(0, PyCliPartyGetMember(0, i)->key);
    PyCliGetPresentPlayer(0);
    PyCliReset();
    TextBufferRecycle();
    PropSetThreadContext(nullptr);
    return 0;
}
