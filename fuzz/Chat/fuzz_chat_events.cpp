// The session's posted events as the chat services and the friend table take them: any
// event code of theirs with any record of any size. Nothing may end the process.
#include <vector>

#include "../FuzzSvc.h"
#include "Chat/Ct.h"
#include "Chat/CtInt.h"
#include "Friend/Friend.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSvcInit("dm_fuzz_chat");
    PropSetThreadContext(g_fuzzSvcContext->prop);
    CtInit();
    CtChatEditRecentOn();
    FriendInit();
    PropSetThreadContext(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const u32 codes[] = {38, 39, 40, 44, 45, 46, 47, 48, 49, 50};
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcBytes in = {data, size, 0};
    CtChatLogSetReady(in.Byte() & 1);
    while (!in.Empty()) {
        u32 code = codes[in.Byte() % 10];
        u32 bytes = in.Bytes(2) % 4200;
        std::vector<u8> record(bytes);
        for (u32 k = 0; k < bytes; k++) record[k] = (u8)in.Byte();
        FriendOnEvent(code, record.data(), bytes);
        CtOnEvent(code, record.data(), bytes);
        TextBufferRecycle();
    }
    CtChatLogSetReady(1);
    CtChatEditRefreshNames();
    FriendTableClear();
    TextBufferRecycle();
    PropSetThreadContext(nullptr);
    return 0;
}
