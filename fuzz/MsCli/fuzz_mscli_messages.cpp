// Whatever a game server may send on the game channel, through the message layer's decoder
// into the handlers of the session, the communication-text client and the mission client.
// A game connection is established (its key agreed over a small test group), the mission
// client has begun an instance with the connection up, and the input is the plain message
// stream, handed over in uneven blocks. Nothing may end the process.
#include <string.h>

#include <string>
#include <vector>

#include "../FuzzFiles.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "CommCli/CommCli.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Exe/Exe.h"
#include "MsCli/MsCliInt.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Msg/MsgConn.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

EvtContext* g_ctx;

// The prime 2^64 - 59, the generator 2, the server's value 3.
u8 g_smallGroup[MSG_DH_PARAMS_BYTES] = {1, 0, 0, 0, 2, 0, 0, 0, 0xC5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

typedef int (*Callback)(u32, ExeSocket*, u32, const void*, uintptr_t*);

void Feed(MsgConn* conn, uintptr_t* state, const u8* data, size_t size) {
    std::vector<u8> stream(data, data + size);
    MsgCipherState s = conn->recvCipher;
    MsgRc4Crypt(&s, (u32)stream.size(), stream.data(), stream.data());
    size_t at = 0, step = 1 + size % 61;
    while (at < stream.size()) {
        size_t k = stream.size() - at < step ? stream.size() - at : step;
        if (!GcGameOnEvent(GC_EVENT_DATA, nullptr, (u32)k, stream.data() + at, state)) break;
        at += k;
        step = step * 7 % 89 + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    std::u16string path = FuzzScratchPath("dm_fuzz_mscli", ".dat");
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    unlink(posix);
    u32 error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (archive) FileArchiveSetDefault(archive);
    // Each run writes the archive: no flush to the disk after each write.
    if (archive) FileArchiveSetAutoFlush(archive, 0);
    g_smallGroup[72] = 3;
    GcTestSetDhParams(g_smallGroup, sizeof g_smallGroup);
    EvtTestUsePool(0);
    g_ctx = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(g_ctx);
    EvtDispatchPass(TimeGetMsReal(), 1);
    GcGameRegisterChannel();
    PropSetThreadContext(g_ctx->prop);
    PrLoad();
    PropSetThreadContext(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    PropSetThreadContext(g_ctx->prop);
    GcResetState();
    g_gc.flushList = MsgFlushListCreate(0);
    GcTestSetSerial(0);
    MsCliCtx* c = MsCliGetCtx();
    MsCliInstanceBegin();
    c->travelFlags |= MSCLI_TRAVEL_CONNECTED;

    ExeAddress to = {};
    GcConnectGame(1, 2, &to, 3, 4, 5);
    uintptr_t state = 0;
    GcConnectedRecord record;
    memset(&record, 0, sizeof record);
    record.protocol = GC_PROTOCOL_GAME;
    record.connId = 2;
    GcGameOnEvent(GC_EVENT_CONNECTED, nullptr, sizeof record, &record, &state);
    if (MsgConn* conn = GcGetGameConn()) {
        u8 nonce[22] = {1, 22};
        if (GcGameOnEvent(GC_EVENT_DATA, nullptr, sizeof nonce, nonce, &state)) Feed(conn, &state, data, size);
    }
    GcGameOnEvent(GC_EVENT_CLOSED, nullptr, 0, nullptr, &state);
    GcGameOnEvent(GC_EVENT_DESTROY, nullptr, 0, nullptr, &state);
    GcGameOnEvent(GC_EVENT_CONNECT_FAILED, nullptr, 0, nullptr, nullptr);

    // The session's end: every module back to its start.
    MsCliInstanceLeave();
    CommCliReset();
    // The game channel's character messages leave character data and placed figures with the
    // avatar layer even while it is not running; its end frees them, as a session's end does.
    AvCharDataShutdown();
    AvMannequinShutdown();
    GcDestroyRequests();
    MsgFlushListDestroy(g_gc.flushList);
    g_gc.flushList = nullptr;
    GcResetState();
    TextBufferRecycle();
    PropSetThreadContext(nullptr);
    return 0;
}
