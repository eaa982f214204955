// The session's side of the game-server connection (channel 0, side 0): the connection for
// the game-connect request, its completion when the key agreement ends, the hand-over to the
// agent model, the frame-rate answer, latency figures and the polite close.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Evt/Evt.h"
#include "Exe/Exe.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Keeps the one game connection in s_game and drives it from two sides: socket events reach
// GcGameOnEvent, and decoded messages reach the handlers in kGameIn. GcGameConnect stores the
// request's serial and starts the socket, the connected event creates the MsgConn, and
// OnGameHandshake completes the request and publishes the connection through SetConnection. The
// status keeps the first reason recorded until the next GcGameConnect clears it. GcDisconnectGame
// says goodbye and leaves the close to a timer, and the destroy event resets the rest for the next
// connect.
const char kGameCmdSrc[] = "GcGameCmd";

struct GameSide {
    MsgConn* conn;
    u32 connId;
    // Non-zero from GcGameConnect until the connect fails or the connection is destroyed, so it
    // outlasts the handshake; GcGameConnect asserts that it is 0.
    u32 pendingSerial;
    i32 status;
    u32 established;
    // Set when the handshake succeeds and cleared by the first GcDisconnectGame, so message 9 goes
    // out at most once per connection.
    u32 goodbye;
    u32 closing;
};
GameSide s_game;

void SetConnection(MsgConn* conn) {
    if (g_gc.services.setConnection) g_gc.services.setConnection(conn);
}

void OnCloseTimer(const EvtDispatchInfo*, const void*) {
    s_game.closing = 0;
    GcConnCloseProtocol(GC_PROTOCOL_GAME);
}

int OnGameHandshake(void*, u32 value) {
    GcRequest* r = s_game.pendingSerial ? GcFindWaiting(s_game.pendingSerial) : nullptr;
    if (r) r->Done((i32)value);
    // The waiting request is told of a failure too, but without such a request, or with a non-zero
    // value, the connection is not published.
    if (!r || value != 0) return 0;
    MsgConnSetSocketOption(s_game.conn, 0);
    MsgConnSetFlushList(s_game.conn, g_gc.flushList);
    MsgConnSetRateLimit(s_game.conn, 3000, 12);
    s_game.established = 1;
    s_game.goodbye = 1;
    SetConnection(s_game.conn);
    return 1;
}

int OnGameResult(void* record, void*) {
    u32 serial, result;
    memcpy(&serial, (u8*)record + 4, 4);
    memcpy(&result, (u8*)record + 8, 4);
    if (GcRequest* r = GcFindWaiting(serial)) r->Done((i32)result);
    return 1;
}

int OnRefusal(void* record, void*) {
    u32 code;
    memcpy(&code, (u8*)record + 4, 4);
    if (s_game.status == 0) s_game.status = (i32)code;
    return 0;
}

int OnFrameRateQuestion(void*, void*) {
    u32 counter = g_gc.services.perfCounter ? g_gc.services.perfCounter(4, 3) : 0;
    if (s_game.conn) {
        uintptr_t words[2] = {11, GcGameFrameRate(counter)};
        MsgConnSendWords(s_game.conn, words, 2);
    }
    return 1;
}

int OnLatency(void* record, void*) {
    u32 ms;
    memcpy(&ms, (u8*)record + 4, 4);
    GcAddLatency(ms);
    GcPost(GC_NOTICE_LATENCY, nullptr, 0);
    return 1;
}

int OnGameTwoTexts(void* record, void*) {
    struct {
        u32 a;
        u32 b;
        wchar text[512];
        wchar second[512];
    } t;
    memset(&t, 0, sizeof t);
    const u8* p = (const u8*)record + 4;
    memcpy(&t.a, p, 4);
    memcpy(&t.b, p + 4, 4);
    // Each text takes 512 bytes of the record, 256 two-byte characters, so the second starts at 4
    // + 8 + 512 = 524. The memset leaves the unused rest of both 512-character fields zero in the
    // notice, which is posted whole.
    GcCopyText(t.text, (const wchar*)(p + 8), 256);
    GcCopyText(t.second, (const wchar*)(p + 8 + 512), 256);
    GcPost(GC_NOTICE_MESSAGE, &t, sizeof t);
    return 1;
}

const u32 kGameOut9[] = {9};
const u32 kGameOut11[] = {11, 0x404};
const u32 kGameIn10[] = {10, 0x404, 0x404};
const u32 kGameIn11[] = {11, 0x404};
const u32 kGameIn12[] = {12};
const u32 kGameIn13[] = {13, 0x404};
const u32 kGameIn14[] = {14, 0x404, 0x404, 0x10017, 0x10017};

const MsgOutFormat kGameOut[] = {{kGameOut9, 1}, {kGameOut11, 2}};
const MsgInFormat kGameIn[] = {
    {kGameIn10, 3, OnGameResult},  {kGameIn11, 2, OnRefusal}, {kGameIn12, 1, OnFrameRateQuestion},
    {kGameIn13, 2, OnLatency}, {kGameIn14, 5, OnGameTwoTexts},
};

}  // namespace

void GcGameRegisterChannel() { MsgChannelRegister(GC_PROTOCOL_GAME, 0, kGameOut, 2, kGameIn, 5); }

void GcGameUnregisterChannel() { MsgChannelUnregister(GC_PROTOCOL_GAME, 0); }

// The counter divides 1000: 16 gives 62 and anything above 1000 gives 0. A counter of 0, also used
// when there is no counter service, gives 40 instead of a division by zero.
u32 GcGameFrameRate(u32 counter) { return counter ? 1000 / counter : 40; }

int GcGameOnEvent(u32 event, ExeSocket* socket, u32 size, const void* data, uintptr_t* state) {
    switch (event) {
    case GC_EVENT_CONNECT_FAILED:
        if (s_game.status == 0) s_game.status = GC_RESULT_GAME_CONNECT_FAILED;
        s_game.pendingSerial = 0;
        return 1;
    case GC_EVENT_CONNECTED: {
        // A connection other than the one being made (or one made while a status is set)
        // is closed at once.
        if (s_game.status != 0 || s_game.conn) return 0;
        const GcConnectedRecord* record = (const GcConnectedRecord*)data;
        u32 paramBytes = 0;
        const u8* params = GcDhParams(&paramBytes);
        s_game.connId = record->connId;
        s_game.conn = MsgConnCreate(socket, GC_PROTOCOL_GAME, OnGameHandshake, paramBytes, params, sizeof record->random,
                                    record->random);
        ED_ASSERT(s_game.conn != nullptr, kGameCmdSrc, __LINE__);
        *state = 1;
        return 1;
    }
    case GC_EVENT_CLOSED: {
        // The state is set to 1 only for a connection accepted above, so the end of a refused one
        // leaves s_game alone.
        if (!*state) return 1;
        if (s_game.status == 0) s_game.status = GC_RESULT_CONNECTION_LOST;
        if (s_game.established) {
            u32 status = (u32)s_game.status;
            EvtPost(EvtGetContext(), 0, GC_NOTICE_GAME_CLOSED, &status, 4);
        }
        return 1;
    }
    case GC_EVENT_DESTROY:
        if (!*state) return 1;
        *state = 0;
        if (s_game.conn) MsgConnDestroy(s_game.conn, 0, 0);
        s_game.conn = nullptr;
        s_game.connId = 0;
        s_game.pendingSerial = 0;
        s_game.established = 0;
        s_game.goodbye = 0;
        // A timer left running could close the next game connection.
        if (s_game.closing) EvtTimerRemove(OnCloseTimer, 1);
        s_game.closing = 0;
        SetConnection(nullptr);
        return 1;
    case GC_EVENT_DATA: {
        if (!*state || !s_game.conn) return 0;
        uintptr_t user[2] = {0, 0};
        return MsgConnReceive(s_game.conn, data, size, user);
    }
    default:
        EdAssertFail("event", kGameCmdSrc, ED_LINE(338));
    }
}

void GcGameConnect(u32 serial, const ExeAddress* address, const u8* header, u32 headerBytes) {
    if (s_game.pendingSerial) EdAssertFail("pendingSerial == 0", kGameCmdSrc, ED_LINE(352));
    s_game.pendingSerial = serial;
    // The connected event refuses a socket while the status is non-zero, so the last connection's
    // reason must be cleared before connecting.
    s_game.status = 0;
    GcConnConnectGame(address, header, headerBytes);
}

bool GcGameIsConnecting() { return s_game.pendingSerial != 0; }

MsgConn* GcGetGameConn() { return s_game.conn; }

i32 GcGameGetStatus() { return s_game.status; }

int GcDisconnectGame() {
    // A non-zero status also makes the connected event refuse a socket that arrives after the
    // cancel.
    if (s_game.status == 0) s_game.status = GC_RESULT_CANCELLED;
    if (s_game.goodbye && s_game.conn) {
        s_game.goodbye = 0;
        uintptr_t words[1] = {9};
        MsgConnSendWords(s_game.conn, words, 1);
        MsgConnFlushIfPending(s_game.conn);
    }
    if (!s_game.conn) {
        GcConnCloseProtocol(GC_PROTOCOL_GAME);
        return 0;
    }
    // A repeated call keeps the first timer running. The result 1 means the close is still to
    // come, 0 that it was requested at once.
    if (s_game.closing) return 1;
    s_game.closing = 1;
    EvtTimerAdd(OnCloseTimer, 1, 4.0f);
    return 1;
}
