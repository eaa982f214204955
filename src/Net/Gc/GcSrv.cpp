// The server dispatcher: on the game thread, the connection events that the socket and look-up
// threads posted reach one server record per connected socket and its protocol's callback.
#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Evt/Evt.h"
#include "Exe/Exe.h"
#include "Net/Gc/GcInternal.h"

namespace {

// Turns posted connection notices into protocol callbacks, with one record per connection.
// OnPosted, subscribed by GcSrvStart, splits an event into code, channel and payload; a connected
// notice makes the record, later ones find it in s_records by channel, and a closed notice posts
// the destroy notice that frees it. The table must be set up by SrvReady before use, which
// OnPosted leaves to GcSrvStart.
const char kSrvSrc[] = "GcSrv";

struct GcSrvRecord {
    HashLinks node;
    u32 key;  // connection id
    ExeSocket* socket;
    GcConn* conn;
    GcProtocolCallback callback;
    // Belongs to the protocol's callback; the dispatcher only passes its address.
    uintptr_t state;
};

Hash<GcSrvRecord, HashKeyU32> s_records;
bool s_ready;

void SrvReady() {
    if (s_ready) return;
    s_records.Init((i32)offsetof(GcSrvRecord, node), 8);
    s_records.maxBuckets = 1024;
    s_ready = true;
}

GcProtocolCallback CallbackOf(u32 protocol) {
    if (protocol == GC_PROTOCOL_GAME) return GcGameOnEvent;
    if (protocol == GC_PROTOCOL_AUTH) return GcAuthOnEvent;
    EdAssertFail("protocol", kSrvSrc, ED_LINE(71));
}

void Free(GcSrvRecord* r) {
    s_records.Remove(r);
    GcConnRelease(r->conn);
    r->~GcSrvRecord();
    MemFree(r);
}

void OnConnected(const void* data, u32 size) {
    ED_ASSERT(size == sizeof(GcConnectedRecord), kSrvSrc, __LINE__);
    GcConnectedRecord record;
    // The payload starts 12 bytes into the event data and may be misaligned for the struct, so it
    // is copied out.
    memcpy(&record, data, sizeof record);
    bool playback = EvtIsPlayback() != 0;
    GcSrvRecord* r = new (MemAlloc(sizeof(GcSrvRecord), MEM_FLAG_ZERO, kSrvSrc, __LINE__)) GcSrvRecord();
    HashLinks::Init(&r->node);
    r->key = record.connId;
    // In playback both pointers stay null, so the claim, refuse and shutdown calls are skipped and
    // callbacks get a null socket.
    r->socket = playback ? nullptr : record.socket;
    r->conn = playback ? nullptr : record.conn;
    r->callback = CallbackOf(record.protocol);
    if (r->conn) GcConnClaim(r->conn);
    s_records.Add(r, HashKeyU32::HashOf(r->key));
    // A false return refuses the connection but keeps the record, which lives until it is
    // destroyed.
    if (!r->callback(GC_EVENT_CONNECTED, r->socket, sizeof record, &record, &r->state) && r->socket)
        GcConnRefuse(r->conn, r->socket);
}

// Kind 35: codes 3-9 are the session's own.
void OnPosted(const EvtDispatchInfo* info, const void* data) {
    if (info->size < 12) return;
    u32 code, channel, size;
    memcpy(&code, data, 4);
    memcpy(&channel, (const u8*)data + 4, 4);
    memcpy(&size, (const u8*)data + 8, 4);
    if (code < GC_NOTICE_PORTAL_EVENT || code > GC_NOTICE_LOOKUP_DONE) return;
    const u8* bytes = (const u8*)data + 12;
    // The declared size is cut to the bytes present: a 20-byte event that claims 100 yields 8.
    if (size > info->size - 12) size = info->size - 12;
    *info->handled = 1;
    switch (code) {
    case GC_NOTICE_PORTAL_EVENT:
        GcPortalOnEvent(bytes, size);
        break;
    case GC_NOTICE_CONNECT_FAILED: {
        u32 protocol = 0;
        if (size >= 4) memcpy(&protocol, bytes, 4);
        // A failed connect has no record, hence the null socket and state.
        CallbackOf(protocol)(GC_EVENT_CONNECT_FAILED, nullptr, 0, nullptr, nullptr);
        break;
    }
    case GC_NOTICE_CONNECTED:
        OnConnected(bytes, size);
        break;
    case GC_NOTICE_CLOSED:
        if (GcSrvRecord* r = s_records.Find(channel)) {
            r->callback(GC_EVENT_CLOSED, r->socket, 0, nullptr, &r->state);
            // Destruction is a notice of its own, so the record outlives this callback.
            EvtPost(EvtGetContext(), channel, GC_NOTICE_DESTROY, nullptr, 0);
        }
        break;
    case GC_NOTICE_DESTROY:
        if (GcSrvRecord* r = s_records.Find(channel)) {
            // The callback runs first, while the record and its state still exist.
            r->callback(GC_EVENT_DESTROY, r->socket, 0, nullptr, &r->state);
            Free(r);
        }
        break;
    case GC_NOTICE_DATA:
        if (GcSrvRecord* r = s_records.Find(channel)) {
            if (!r->callback(GC_EVENT_DATA, r->socket, size, bytes, &r->state) && r->socket)
                GcConnRefuse(r->conn, r->socket);
        }
        break;
    default:
        break;
    }
    // Reached by GC_NOTICE_LOOKUP_DONE too, which has no case above.
    GcRunRequests();
}

}  // namespace

void GcSrvStart() {
    SrvReady();
    EvtSubscribe(EVT_POSTED, OnPosted, 1);
}

void GcSrvStop() { EvtUnsubscribe(EVT_POSTED, OnPosted); }

void GcSrvCloseAll() {
    SrvReady();
    for (GcSrvRecord* r = s_records.First(); r; r = s_records.Next(r))
        if (r->socket) ExeSocketShutdown(r->socket, 1);
}

void GcSrvDestroyAll() {
    SrvReady();
    // Free removes the record from the table, so the loop takes the first one afresh each time.
    while (GcSrvRecord* r = s_records.First()) {
        r->callback(GC_EVENT_DESTROY, r->socket, 0, nullptr, &r->state);
        Free(r);
    }
}
