// The portal library's notifications as the session receives them on the game thread,
// during a login through the portal: the input is a run of notification records. Every
// second record comes by the direct road (a notification on the game thread), the others
// posted to the event context (a notification from the library's own thread); a short tail
// is posted as it is. The authentication connection is established, so that a game token
// makes and sends a login request. Nothing may end the process.
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Msg/MsgConn.h"

namespace {

EvtContext* g_ctx;

// The key agreement in a group of 64 bits (prime 2^64 - 59, generator 2, server value 3).
u8 g_smallGroup[MSG_DH_PARAMS_BYTES] = {1, 0, 0, 0, 2, 0, 0, 0, 0xC5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void Setup() {
    if (g_ctx) return;
    g_smallGroup[72] = 3;
    GcTestSetDhParams(g_smallGroup, sizeof g_smallGroup);
    EvtTestUsePool(0);
    g_ctx = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(g_ctx);
    EvtDispatchPass(TimeGetMsReal(), 1);
    PropSetThreadContext(g_ctx->prop);
    GcAuthRegisterChannel();
    GcGameRegisterChannel();
    GcSrvStart();
    PropSetThreadContext(nullptr);
}

// Runs the context's queues (posted notices among them); the passes leave the thread without
// a context, the input runs with the game's.
void Dispatch() {
    PropSetThreadContext(nullptr);
    for (int i = 0; i < 4; i++) EvtDispatchPass(TimeGetMsReal(), 1);
    PropSetThreadContext(g_ctx->prop);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1 || size > 16 * sizeof(GcPortalEvent)) return 0;
    Setup();
    PropSetThreadContext(g_ctx->prop);
    GcResetState();
    g_gc.context = g_ctx;
    g_gc.flushList = MsgFlushListCreate(0);
    GcTestSetSerial(0);

    // An authentication connection, current after its hello.
    uintptr_t authState = 0;
    GcConnectedRecord record;
    memset(&record, 0, sizeof record);
    record.protocol = GC_PROTOCOL_AUTH;
    record.connId = 1;
    GcAuthOnEvent(GC_EVENT_CONNECTED, nullptr, sizeof record, &record, &authState);
    MsgConn* auth = GcAuthCmdConn((GcAuthCmd*)authState);
    u8 nonce[22] = {1, 22};
    if (GcAuthOnEvent(GC_EVENT_DATA, nullptr, sizeof nonce, nonce, &authState) != 1) abort();
    u8 hello[18] = {1, 0};
    MsgCipherState s = auth->recvCipher;
    MsgRc4Crypt(&s, sizeof hello, hello, hello);
    if (!GcAuthOnEvent(GC_EVENT_DATA, nullptr, sizeof hello, hello, &authState)) abort();

    // The login: with the account and password, or (first bit) with the game account chosen.
    g_gc.portalReady = 1;
    if (data[0] & 1) GcLoginWithPortal(nullptr, nullptr, nullptr, nullptr);
    else GcLoginWithPortal(u"Player@Example.com", u"secret", data[0] & 2 ? u"Hero" : nullptr, u"Second");
    Dispatch();

    const u8* at = data + 1;
    size_t left = size - 1;
    for (u32 n = 0; left >= sizeof(GcPortalEvent); n++) {
        if (n & 1) {
            GcPortalOnEvent(at, sizeof(GcPortalEvent));
        } else {
            EvtPost(g_ctx, 0, GC_NOTICE_PORTAL_EVENT, at, sizeof(GcPortalEvent));
            Dispatch();
        }
        at += sizeof(GcPortalEvent);
        left -= sizeof(GcPortalEvent);
    }
    if (left) {
        EvtPost(g_ctx, 0, GC_NOTICE_PORTAL_EVENT, at, (u32)left);
        Dispatch();
    }

    GcAuthOnEvent(GC_EVENT_CLOSED, nullptr, 0, nullptr, &authState);
    GcAuthOnEvent(GC_EVENT_DESTROY, nullptr, 0, nullptr, &authState);
    Dispatch();
    GcDestroyRequests();
    MsgFlushListDestroy(g_gc.flushList);
    g_gc.flushList = nullptr;
    GcResetState();
    PropSetThreadContext(nullptr);
    return 0;
}
