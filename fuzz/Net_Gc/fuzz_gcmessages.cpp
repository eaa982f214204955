// The session's handlers of both channels under whatever a server may send. An authentication
// connection is made current (its hello arrives first) and a game connection is established
// for a waiting game-connect request; requests of every reply kind wait with serials 1-8. The
// input's first byte picks the channel, the rest is the plain message stream the decoder
// hands, message by message, to the session's handlers. Nothing may end the process.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Msg/MsgConn.h"

namespace {

EvtContext* g_ctx;

// The key agreement runs at every connect: in a group of 64 bits instead of 512 it costs
// little beside the messages. The prime is 2^64 - 59, the generator 2, the server's value 3.
u8 g_smallGroup[MSG_DH_PARAMS_BYTES] = {1, 0, 0, 0, 2, 0, 0, 0, 0xC5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void Setup() {
    if (g_ctx) return;
    g_smallGroup[72] = 3;
    GcTestSetDhParams(g_smallGroup, sizeof g_smallGroup);
    EvtTestUsePool(0);
    g_ctx = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
    // Its start event sets the engine clock.
    EvtContextSchedule(g_ctx);
    EvtDispatchPass(TimeGetMsReal(), 1);
    GcAuthRegisterChannel();
    GcGameRegisterChannel();
}

GcConnectedRecord Connected(u32 protocol, u32 id) {
    GcConnectedRecord r;
    memset(&r, 0, sizeof r);
    r.protocol = protocol;
    r.connId = id;
    return r;
}

typedef int (*Callback)(u32, ExeSocket*, u32, const void*, uintptr_t*);

// Agrees a zero nonce; the stream that follows is the input, encrypted for the connection.
bool Establish(Callback callback, uintptr_t* state) {
    u8 nonce[22] = {1, 22};
    return callback(GC_EVENT_DATA, nullptr, sizeof nonce, nonce, state) == 1;
}

void Feed(MsgConn* conn, u32 protocol, uintptr_t* state, const u8* data, size_t size) {
    std::vector<u8> stream(data, data + size);
    MsgCipherState s = conn->recvCipher;
    MsgRc4Crypt(&s, (u32)stream.size(), stream.data(), stream.data());
    size_t at = 0, step = 1 + size % 61;
    while (at < stream.size()) {
        size_t k = stream.size() - at < step ? stream.size() - at : step;
        Callback callback = protocol == GC_PROTOCOL_AUTH ? GcAuthOnEvent : GcGameOnEvent;
        if (!callback(GC_EVENT_DATA, nullptr, (u32)k, stream.data() + at, state)) break;
        at += k;
        step = step * 7 % 89 + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1) return 0;
    Setup();
    // The context is the thread's only while the input runs (none may be left at exit).
    PropSetThreadContext(g_ctx->prop);
    GcResetState();
    g_gc.flushList = MsgFlushListCreate(0);
    GcTestSetSerial(0);
    bool game = data[0] & 1;

    uintptr_t authState = 0;
    GcConnectedRecord authRecord = Connected(GC_PROTOCOL_AUTH, 1);
    GcAuthOnEvent(GC_EVENT_CONNECTED, nullptr, sizeof authRecord, &authRecord, &authState);
    MsgConn* auth = GcAuthCmdConn((GcAuthCmd*)authState);
    if (!Establish(GcAuthOnEvent, &authState)) abort();
    // The hello makes the connection current.
    u8 hello[18] = {1, 0};
    MsgCipherState s = auth->recvCipher;
    MsgRc4Crypt(&s, sizeof hello, hello, hello);
    if (!GcAuthOnEvent(GC_EVENT_DATA, nullptr, sizeof hello, hello, &authState)) abort();

    // Requests that replies can name: serials 1-8.
    static const u32 list[2] = {1, 2};
    GcSendValidationRequest();
    GcGetContactDetails();
    GcGetAccountContent();
    GcGetDistrictCounts(1, 2, 3);
    GcStoreGetCatalogue();
    GcStoreCheckout(2, list, list);
    GcStorePhoneQuery(1, 2);
    ExeAddress to = {};
    GcConnectGame(1, 2, &to, 3, 4, 5);

    uintptr_t gameState = 0;
    if (game) {
        GcConnectedRecord gameRecord = Connected(GC_PROTOCOL_GAME, 2);
        GcGameOnEvent(GC_EVENT_CONNECTED, nullptr, sizeof gameRecord, &gameRecord, &gameState);
        MsgConn* conn = GcGetGameConn();
        if (conn && Establish(GcGameOnEvent, &gameState)) Feed(conn, GC_PROTOCOL_GAME, &gameState, data + 1, size - 1);
        GcGameOnEvent(GC_EVENT_CLOSED, nullptr, 0, nullptr, &gameState);
        GcGameOnEvent(GC_EVENT_DESTROY, nullptr, 0, nullptr, &gameState);
    } else {
        Feed(auth, GC_PROTOCOL_AUTH, &authState, data + 1, size - 1);
    }
    // A game connect that never connected leaves no pending serial behind.
    GcGameOnEvent(GC_EVENT_CONNECT_FAILED, nullptr, 0, nullptr, nullptr);
    GcAuthOnEvent(GC_EVENT_CLOSED, nullptr, 0, nullptr, &authState);
    GcAuthOnEvent(GC_EVENT_DESTROY, nullptr, 0, nullptr, &authState);
    GcDestroyRequests();
    MsgFlushListDestroy(g_gc.flushList);
    g_gc.flushList = nullptr;
    GcResetState();
    PropSetThreadContext(nullptr);
    return 0;
}
