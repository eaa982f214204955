// The connection manager: the authentication server's addresses, connection attempts with
// their connect headers and retries, and the socket and look-up notifications turned into
// events posted to the session's context. The socket and look-up threads enter here; every
// shared field is guarded by one lock.
#include <stddef.h>
#include <string.h>

#include <atomic>
#include <new>

#include "Base/Crypt/GmEntropy.h"
#include "Base/Rtl/DnsName.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Random.h"
#include "Evt/Evt.h"
#include "Exe/Exe.h"
#include "Host/Os/OsAtomic.h"
#include "Host/Os/OsLock.h"
#include "Exe/W9xSock.h"
#include "Net/Gc/GcInternal.h"

namespace {

const char kConnSrc[] = "GcConn";

}  // namespace

// GC_TARGET_NONE is 1, not 0, so a cleared target field does not mean "none". Game connections
// carry it because they belong to no authentication target.
enum : u32 {
    GC_TARGET_NONE = 1,
    GC_AUTH_HEADER_BYTES = 16,
    GC_GAME_HEADER_BYTES = 64,
    GC_SOCKET_BUFFER = 0xFFFF,
    GC_HOST_CHARS = 128,
};

// One attempt and the connection that comes of it. Create's reference lasts until the connect
// finally fails or the socket closes; a posted connected event holds a second. socketId names a
// running attempt, and socket is set once it has succeeded.
struct GcConn {
    u32 refs;
    u32 key;  // the connection id
    HashLinks node;
    u32 protocol;
    u32 target;
    u32 socketId;
    ExeSocket* socket;
    u32 retries;
    ExeAddress address;
    u8 header[GC_GAME_HEADER_BYTES];
    u32 headerBytes;
    u32 posted;   // its connected event holds a reference
    u32 claimed;  // the dispatcher made its server record
};

namespace {
// pending is the authentication connection that blocks another one from starting; success does not
// clear it, but failure, closing, refusal or a change of target does. live counts connections and
// running look-ups together, for GcConnWaitIdle. fixed means that GcConnSetAuthServer gave the
// address.
struct Manager {
    OsLock lock;
    EvtContext* context;
    u32 port;
    u32 target;
    u32 lookups;  // bit n: the look-up of target n runs
    Array<ExeAddress> addresses;
    ExeAddress remembered;
    u32 fixed;
    GcConn* pending;
    RandomStream random;
    std::atomic<u32> live;
    u32 counter;
    Hash<GcConn, HashKeyU32> conns;
    bool ready;
};
Manager s_mgr;

// Holds the manager's lock for a scope. Scopes nest, for instance when GcConnSetTarget calls
// GcConnConnectAuth, so the code relies on a thread being able to enter a lock it already holds.
struct Guard {
    Guard() { OsLockEnter(&s_mgr.lock); }
    ~Guard() { OsLockLeave(&s_mgr.lock); }
};

// Must come before any Guard, since it sets up the lock that Guard enters. Later calls return at
// once.
void ConnReady() {
    if (s_mgr.ready) return;
    OsLockInit(&s_mgr.lock);
    s_mgr.conns.Init((i32)offsetof(GcConn, node), 8);
    s_mgr.conns.maxBuckets = 1024;
    s_mgr.addresses.growStep = 10;
    s_mgr.target = GC_TARGET_NONE;
    s_mgr.ready = true;
}

const char* ServerKind(u32 protocol) { return protocol == GC_PROTOCOL_AUTH ? "auth" : "game"; }

// Returns 0 when the session has ended, so callers can tell that no event took their data. Channel
// 0 carries the manager's own notices; a connection's events go to the channel of its key.
u32 ConnPost(u32 channel, u32 code, const void* data, u32 size) {
    if (!s_mgr.context) return 0;
    return EvtPost(s_mgr.context, channel, code, data, size);
}

// Call under the lock.
void Destroy(GcConn* c) {
    if (c->refs != 0) EdAssertFail("refs == 0", "Handle", ED_LINE(71));
    if (c->socket) ExeSocketClose(c->socket);
    c->socket = nullptr;
    // Adding (u32)-1 wraps round and lowers the count by one. The connection is still linked at
    // this point, but the lock is held, and GcConnWaitIdle takes it after seeing zero.
    OsAtomicAdd(&s_mgr.live, (u32)-1);
    s_mgr.conns.Remove(c);
    if (s_mgr.pending == c) s_mgr.pending = nullptr;
    c->~GcConn();
    MemFree(c);
}

// Needs the lock. The connection may be freed on return, so c must not be used afterwards.
void Release(GcConn* c) {
    ED_ASSERT(c->refs != 0, kConnSrc, __LINE__);
    if (--c->refs == 0) Destroy(c);
}

// Call under the lock.
GcConn* Create(u32 protocol, u32 target, u32 retries, const ExeAddress* address, const u8* header, u32 headerBytes) {
    GcConn* c = new (MemAlloc(sizeof(GcConn), MEM_FLAG_ZERO, kConnSrc, __LINE__)) GcConn();
    c->refs = 1;
    u32 id;
    // Keys skip 0, which is the manager's own channel, and any key still in use. After 0xFFFFFFFF
    // the counter wraps to 0 and is set to 1.
    do {
        id = ++s_mgr.counter;
        if (id == 0) id = s_mgr.counter = 1;
    } while (s_mgr.conns.Find(id));
    c->key = id;
    HashLinks::Init(&c->node);
    c->protocol = protocol;
    c->target = target;
    c->retries = retries;
    if (address) c->address = *address;
    ED_ASSERT(headerBytes <= sizeof c->header, kConnSrc, __LINE__);
    memcpy(c->header, header, headerBytes);
    c->headerBytes = headerBytes;
    s_mgr.conns.Add(c, HashKeyU32::HashOf(id));
    OsAtomicAdd(&s_mgr.live, 1);
    return c;
}

u32 ConnNotify(ExeSocket* socket, u32 code, void* notification, uintptr_t* userWord);

// Call under the lock.
void Connect(GcConn* c) {
    ExeSocketConnect(&c->socketId, &c->address, ConnNotify, 0, (uintptr_t)c, c->header, c->headerBytes, 0, 0,
                     GC_SOCKET_BUFFER, GC_SOCKET_BUFFER);
}

u32 ConnNotify(ExeSocket* socket, u32 code, void* notification, uintptr_t* userWord) {
    Guard guard;
    switch (code) {
    case EXE_SOCKET_CONNECT_FAILED: {
        GcConn* c = (GcConn*)((ExeSocketConnectNote*)notification)->user;
        c->socketId = 0;
        if (s_mgr.pending == c) s_mgr.pending = nullptr;
        // A retry keeps the same connection, address and reference. With retries at 1 there are
        // two attempts in all; once the session has ended there are no more.
        if (s_mgr.context && c->retries) {
            c->retries--;
            LogPrintf(2, "Retrying %s server connection", ServerKind(c->protocol));
            if (c->protocol == GC_PROTOCOL_AUTH && !s_mgr.pending) s_mgr.pending = c;
            Connect(c);
            return 0;
        }
        u32 protocol = c->protocol;
        ConnPost(0, GC_NOTICE_CONNECT_FAILED, &protocol, 4);
        // Forgets the preferred address, so that ChooseAddress does not go straight back to it.
        // Then the reference from Create is dropped.
        memset(&s_mgr.remembered, 0, sizeof s_mgr.remembered);
        Release(c);
        return 0;
    }
    case EXE_SOCKET_CONNECTED: {
        ExeSocketConnectNote* note = (ExeSocketConnectNote*)notification;
        GcConn* c = (GcConn*)note->user;
        c->socketId = 0;
        c->socket = socket;
        *userWord = (uintptr_t)c;
        GcConnectedRecord record;
        memset(&record, 0, sizeof record);
        record.socket = socket;
        record.conn = c;
        record.address = c->address;
        record.protocol = c->protocol;
        record.connId = c->key;
        GmEntropyMix(sizeof record.random, record.random);
        if (!ConnPost(0, GC_NOTICE_CONNECTED, &record, sizeof record)) return 0;
        // The event's reference is taken only after the post succeeded. The lock is still held, so
        // a receiver on another thread that calls GcConnRelease waits until the count is raised.
        c->refs++;
        c->posted = 1;
        return 1;
    }
    case EXE_SOCKET_CLOSED: {
        GcConn* c = (GcConn*)*userWord;
        if (!c) return 0;
        if (s_mgr.pending == c) s_mgr.pending = nullptr;
        ConnPost(c->key, GC_NOTICE_CLOSED, nullptr, 0);
        Release(c);
        return 0;
    }
    case EXE_SOCKET_RECEIVED: {
        ExeSocketReceiveNote* note = (ExeSocketReceiveNote*)notification;
        GcConn* c = (GcConn*)*userWord;
        // The whole buffer counts as consumed, even when the data cannot be posted.
        note->consumed = note->held;
        if (!c) return 0;
        return ConnPost(c->key, GC_NOTICE_DATA, note->buffer, note->held) ? 1 : 0;
    }
    default:
        return 0;
    }
}

// Chooses the address of a new authentication connection. Call under the lock.
void ChooseAddress(GcConn* c) {
    for (u32 i = 0; i < s_mgr.addresses.count; i++) {
        if (memcmp(s_mgr.addresses.At(i), &s_mgr.remembered, sizeof(ExeAddress)) == 0) {
            c->address = *s_mgr.addresses.At(i);
            return;
        }
    }
    c->address = *s_mgr.addresses.At(s_mgr.random.Next() % s_mgr.addresses.count);
}

void LookupDone(uintptr_t user, const wchar* name, u32 count, const ExeAddress* addresses) {
    u32 target = (u32)user;
    {
        Guard guard;
        s_mgr.lookups &= ~(1u << target);
        // An answer for a target that has since changed is dropped; only its bit is cleared. An
        // empty answer starts no connection but is still announced, and GcConnGetStatus then tells
        // why.
        if (target == s_mgr.target && s_mgr.context) {
            s_mgr.addresses.Truncate(0);
            for (u32 i = 0; i < count; i++) s_mgr.addresses.Add(addresses[i]);
            GcConnConnectAuth();
            ConnPost(0, GC_NOTICE_LOOKUP_DONE, nullptr, 0);
        }
    }
    // Lowered last, outside the lock, so that when GcConnWaitIdle sees zero this callback is done
    // with the manager.
    OsAtomicAdd(&s_mgr.live, (u32)-1);
}

// Call under the lock.
void CloseProtocol(u32 protocol) {
    for (GcConn* c = s_mgr.conns.First(); c; c = s_mgr.conns.Next(c)) {
        if (c->protocol != protocol) continue;
        if (c->socket) {
            ExeSocketShutdown(c->socket, 1);
        } else if (c->socketId) {
            ExeSocketAbortConnects(ConnNotify, c->socketId);
        }
    }
}

}  // namespace

void GcConnAuthHeader(u8 out[16]) {
    const u32 words[3] = {ProductBuildId(), 1, 4};
    out[0] = 0;
    out[1] = 4;
    out[2] = 12;
    out[3] = 0;
    // Writes each word low byte first whatever the machine's byte order: the value 1 becomes 1, 0,
    // 0, 0.
    for (u32 k = 0; k < 3; k++)
        for (u32 b = 0; b < 4; b++) out[4 + 4 * k + b] = (u8)(words[k] >> (8 * b));
}

// Fills all 64 bytes: four fixed ones, five words up to offset 23, the two ids at 24 and 40, and
// the last two words at 56 and 60.
void GcConnGameHeader(u8 out[64], u32 a, u32 b, u32 c, const u8 accountId[16], const u8 characterId[16], u32 d,
                      u32 e) {
    auto put = [&](u32 at, u32 v) {
        for (u32 k = 0; k < 4; k++) out[at + k] = (u8)(v >> (8 * k));
    };
    out[0] = 0;
    out[1] = 5;
    out[2] = 12;
    out[3] = 0;
    put(4, ProductBuildId());
    put(8, 1);
    put(12, a);
    put(16, b);
    put(20, c);
    memcpy(out + 24, accountId, 16);
    memcpy(out + 40, characterId, 16);
    put(56, d);
    put(60, e);
}

// Events go to the context current in the calling thread. The addresses and the fixed flag are
// left alone, so an address set before the start survives it.
void GcConnStart(u32 port) {
    ConnReady();
    Guard guard;
    s_mgr.context = EvtGetContext();
    s_mgr.port = port;
    u8 seed[4] = {(u8)port, (u8)(port >> 8), (u8)(port >> 16), (u8)(port >> 24)};
    GmEntropyMix(4, seed);
    s_mgr.random.Seed((u32)seed[0] | (u32)seed[1] << 8 | (u32)seed[2] << 16 | (u32)seed[3] << 24);
    s_mgr.target = GC_TARGET_NONE;
    s_mgr.lookups = 0;
    s_mgr.pending = nullptr;
}

u32 GcConnGetPort() { return s_mgr.port; }

bool GcConnSetTarget(u32 target, const ExeAddress* remembered) {
    ConnReady();
    Guard guard;
    bool changed = false;
    if (target != s_mgr.target && target != GC_TARGET_NONE) {
        s_mgr.target = target;
        // Cleared first, or the old target's attempt would keep GcConnConnectAuth from starting a
        // new one.
        s_mgr.pending = nullptr;
        CloseProtocol(GC_PROTOCOL_AUTH);
        if (!s_mgr.fixed) {
            s_mgr.addresses.FreeStorage();
            s_mgr.addresses.growStep = 10;
            s_mgr.remembered = *remembered;
        }
        changed = true;
    } else if (!s_mgr.fixed) {
        s_mgr.remembered = *remembered;
    }
    if (s_mgr.addresses.count)
        GcConnConnectAuth();
    else
        GcConnLookUp();
    return changed;
}

void GcConnSetAuthServer(const wchar* text) {
    ConnReady();
    ExeAddress address;
    u32 ok = ExeAddrParse(&address, text, GC_PORT_DEFAULT);
    Guard guard;
    if (!ok) {
        s_mgr.fixed = 0;
        return;
    }
    LogPrintfW(1, u"AuthSrv (%s)", text);
    s_mgr.addresses.Truncate(0);
    s_mgr.addresses.Add(address);
    s_mgr.fixed = 1;
}

void GcConnConnectAuth() {
    ConnReady();
    Guard guard;
    // Makes the call harmless while a connection is pending, no address is known or no session
    // runs.
    if (s_mgr.pending || !s_mgr.addresses.count || !s_mgr.context) return;
    u8 header[GC_AUTH_HEADER_BYTES];
    GcConnAuthHeader(header);
    GcConn* c = Create(GC_PROTOCOL_AUTH, s_mgr.target, 1, nullptr, header, sizeof header);
    s_mgr.pending = c;
    ChooseAddress(c);
    Connect(c);
}

void GcConnLookUp() {
    ConnReady();
    Guard guard;
    u32 target = s_mgr.target;
    // Each target has one bit in lookups, so only targets below 32 can be looked up, and one at a
    // time each.
    if (target >= 32 || (s_mgr.lookups & (1u << target)) || !s_mgr.context) return;
    s_mgr.lookups |= 1u << target;
    wchar host[GC_HOST_CHARS];
    DnsNameBuild(0, u"Auth", 1, 1, GC_HOST_CHARS, host, ParamGetFlag(PARAM_FQDN) ? (u32)DNS_NAME_FQDN : 0u);
    OsAtomicAdd(&s_mgr.live, 1);
    u32 id = 0;
    ExeAddrLookup(&id, LookupDone, host, s_mgr.port, target);
}

void GcConnConnectGame(const ExeAddress* address, const u8* header, u32 headerBytes) {
    if (EvtIsPlayback()) return;
    ConnReady();
    Guard guard;
    if (!s_mgr.context) return;
    // Works on a copy, since the session's port replaces the one in the caller's address.
    ExeAddress to = *address;
    ExeAddrSetPort((u16)s_mgr.port, &to);
    GcConn* c = Create(GC_PROTOCOL_GAME, GC_TARGET_NONE, 2, &to, header, headerBytes);
    Connect(c);
}

void GcConnCloseProtocol(u32 protocol) {
    ConnReady();
    Guard guard;
    CloseProtocol(protocol);
}

i32 GcConnGetStatus() {
    ConnReady();
    Guard guard;
    if (s_mgr.lookups || s_mgr.pending) return GC_STATUS_CONNECTING;
    return s_mgr.addresses.count ? GC_RESULT_AUTH_UNREACHABLE : GC_RESULT_NO_AUTH_ADDRESS;
}

void GcConnRelease(GcConn* conn) {
    if (!conn) return;
    ConnReady();
    Guard guard;
    Release(conn);
}

// From here on GcConnShutdown leaves the event's reference alone, and the claimer has to return it
// with GcConnRelease.
void GcConnClaim(GcConn* conn) {
    ConnReady();
    Guard guard;
    conn->claimed = 1;
}

void GcConnRefuse(GcConn* conn, ExeSocket* socket) {
    if (conn) {
        ConnReady();
        Guard guard;
        if (s_mgr.pending == conn) s_mgr.pending = nullptr;
    }
    if (socket) ExeSocketShutdown(socket, 1);
}

void GcConnShutdown() {
    ConnReady();
    ExeSocketAbortConnects(ConnNotify, 0);
    ExeAddrCancel(LookupDone, 0);
    Guard guard;
    // Without a context nothing more is posted, retried or started while the sockets close.
    s_mgr.context = nullptr;
    CloseProtocol(GC_PROTOCOL_AUTH);
    CloseProtocol(GC_PROTOCOL_GAME);
    // A connected event still on its way will never make a server record: the reference it
    // holds goes now, or the connection would outlive the session.
    GcConn* c = s_mgr.conns.First();
    while (c) {
        // Fetched before Release, which may free c.
        GcConn* next = s_mgr.conns.Next(c);
        if (c->posted && !c->claimed) {
            c->posted = 0;
            Release(c);
        }
        c = next;
    }
}

// Call after GcConnShutdown. It waits without the lock, because the socket and look-up threads
// need it to let go of their connections.
void GcConnWaitIdle() {
    ED_ASSERT(s_mgr.context == nullptr, kConnSrc, __LINE__);
    while (s_mgr.live.load(std::memory_order_acquire) != 0) ExeSleep(10);
    Guard guard;
    // A later start begins with no addresses unless the start-up fixed them.
    if (!s_mgr.fixed) s_mgr.addresses.Truncate(0);
    memset(&s_mgr.remembered, 0, sizeof s_mgr.remembered);
    s_mgr.lookups = 0;
    s_mgr.pending = nullptr;
}
