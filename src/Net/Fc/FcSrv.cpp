// The file-server client: finds the file servers by name, connects to them, keeps the fastest
// ready one as the current server and carries the file cache's traffic over the file-server
// protocol: {u8 sequence, u8 type, u16 length of the whole message, payload}, little-endian,
// on a plain TCP connection. The module lock is released around every call into the file
// cache, so the file cache's lock always comes first when both are held.
#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Rtl/DnsName.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Random.h"
#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"
#include "Exe/ExeTime.h"
#include "Exe/W9xSock.h"
#include "Host/Os/OsLock.h"
#include "Net/Fc/FcInternal.h"
#include "Net/Fc/FcSrvProtocol.h"

namespace {

// Keeps a pool of file servers and carries file traffic with one of them, the current server.
// Look-ups fill a hash table and three group lists; a timer and the socket notifications then
// drive connecting, and Select picks the current server by response time. Received bytes go from
// Notify through Receive and Handle to OnHeader and OnData, which gather one file at a time and
// hand it to the file cache. All of this state belongs to one module lock. A call that tells the
// cache something gives that lock up for a while, so module state must be read again afterwards.
const char kSrvSrc[] = "FcSrv";

enum : u32 {
    SLOTS = 12,
    GROUPS = 3,
    SLOT_RESOLVED = 3,  // a slot's group byte once its look-up produced addresses

    FLAG_READY = 0x1,         // its info message arrived
    FLAG_WAS_READY = 0x2,     // it became ready on its present connection
    FLAG_SWITCH_PORT = 0x4,   // switch the port before the next attempt

    MAX_CONNECTS = 5,
    // Counts connects in progress and established connections together, while MAX_CONNECTS covers
    // the connects in progress of all groups.
    MAX_GROUP_CONNECTIONS = 2,
    PORT_DEFAULT = 6112,
    PORT_OTHER = 80,
    // 17 timer ticks of 300 ms: a changed port is written about 5.1 s after the change.
    PORT_SAVE_TICKS = 17,
    TIMER_MS = 300,
    LOOKUP_THROTTLE_MS = 30000,
    RETRY_MS = 10000,
    GROUP_SPACING_MS = 5000,
    // A server whose last attempt is 3 to 10 s old counts in Select as having had its chance to
    // answer.
    RECENT_MIN_MS = 3000,
    KEEP_ALIVE_MS = 300000,
    // Larger than KEEP_ALIVE_MS: when both clocks start together, the keep-alive goes out 60 s
    // before the silence limit and gives the server time to answer.
    IDLE_MS = 360000,
    IDLE_OUTSTANDING_MS = 30000,
    SETTLE_LATENCY_MS = 200,
    KEEP_MARGIN_MS = 50,
    SOCKET_BUFFER_BYTES = 65535,
};

// The starting group of each look-up slot. FcSrvStart copies it, because LookupDone overwrites the
// working copy.
const u8 kInitialGroups[SLOTS] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
// Both tables are indexed by s_mode. The window is the number of received bytes after which an
// acknowledgement is due.
const u32 kWindowAtConnect[2] = {16384, 512};
// Answers within the target count as fast and those taking twice as long as slow: up to 500 ms and
// from 1000 ms in mode 1.
const u32 kTargetMs[2] = {10000, 500};

// Servers stay in the table until shutdown, whether or not they are connected. The socket layer
// holds a pointer to the entry as its user word, so an entry may go only when pendingConnect and
// connection are both 0.
struct FcServer {
    HashLinks node;  // the server table, by address
    ListLink groupLink;
    ExeAddress address;
    u32 group;
    u32 flags;
    u32 pendingConnect;  // socket id of a connect in progress
    // Milliseconds from the start of the connect to the first info message; meaningful only while
    // FLAG_READY is set.
    u32 latency;
    // Also set when the server is lost, so the retry and spacing delays count from the loss too.
    u32 lastAttempt;
    ExeSocket* socket;
    u32 connection;  // socket id while connected
    // File data bytes received since the last acknowledgement was sent.
    u32 unacknowledged;
    u32 lastReceive;
    u32 lastSend;
    u32 infoFileId;
    u32 tableFileId;
    u32 value;
    // Equal to acknowledgedSequence or one ahead of it, wrapping from 255 to 0.
    u8 sendSequence;
    u8 acknowledgedSequence;
    u32 fastCount;
    u32 slowCount;
    u32 sequenceTime;
    // The window last told to the server; 0 after a connect, so the first SendWindow goes out.
    u32 windowSent;
    // One window per mode, each adapted by MeasureResponse while its mode is active.
    u32 window[2];
    u8* reassembly;  // FC_SRV_MAX_MESSAGE bytes, allocated at the first long message
    u32 reassemblyHave;
    u32 reassemblyNeed;  // 0 while no long message is being gathered
};

// The file being received from the current server; there is never more than one.
struct Transfer {
    u32 fileId;  // 0 = none
    u32 unpackedBytes;
    u32 packedBytes;
    u32 checksum;
    u32 received;
    Array<u8> data;
};

OsLock s_srvLock = OS_LOCK_STATIC_INIT;
Hash<FcServer, HashKeyValueU32> s_servers;
List<FcServer> s_groups[GROUPS];
// A slot's group until its look-up succeeds, then SLOT_RESOLVED, which keeps it out of later
// passes.
u8 s_slotGroups[SLOTS];
// One bit per slot whose look-up is still running.
u32 s_lookupMask;
u32 s_lastLookupPass;
// Raised in AttemptGroup and lowered when the connect succeeds or fails.
u32 s_connects;
// Raised in AttemptGroup too, but held until the connect fails or the connection closes.
u32 s_groupConnections[GROUPS];
FcServer* s_current;
u32 s_mode;
u32 s_outstanding;
u32 s_port = PORT_DEFAULT;
u32 s_hostNameFlag;
u32 s_portSaveCountdown;
u32 s_shuttingDown;
u32 s_callbacks;  // notifications and look-up results running (they may release the lock)
Transfer s_transfer;
u32 s_bytesSinceStart;
ExeTimer* s_srvTimer;
bool s_srvReady;

// Every entry point that needs the containers calls this under the lock, so it does not matter
// which one runs first.
void SrvReady() {
    if (s_srvReady) return;
    s_servers.Init((i32)offsetof(FcServer, node), 8);
    s_servers.maxBuckets = 1024;
    for (u32 g = 0; g < GROUPS; g++) s_groups[g].SetLinkOffset((i32)offsetof(FcServer, groupLink));
    s_transfer.data.growStep = 256;
    s_srvReady = true;
}

// Hashes the IP alone, so AttemptGroup can change the port of a listed server without moving it in
// the table.
u32 SrvHashOf(const ExeAddress* a) { return HashKeyValueU32::HashOf(ExeAddrGetIp(a)); }

FcServer* FindServer(const ExeAddress* address) {
    return s_servers.FindHashed(SrvHashOf(address), [&](const FcServer* s) { return ExeAddrEqual(&s->address, address) != 0; });
}

FcServer* FirstIn(u32 group) { return s_groups[group].HasNodes() ? s_groups[group].First() : nullptr; }

void DiscardTransfer() {
    s_transfer.fileId = 0;
    s_transfer.received = 0;
    s_transfer.data.FreeStorage();
}

// ---- calls into the file cache, with the module lock released ----

void CallSetServer(u32 info, u32 table, u32 value) {
    // The lock is free during the call, so other threads may change the current server or the
    // transfer. Callers must not rely on what they read before it.
    OsLockLeave(&s_srvLock);
    FcSetServer(info, table, value);
    OsLockEnter(&s_srvLock);
}

// ---- sending ----

void Send(FcServer* s, const u8* bytes, u32 count) {
    // The time is stamped even without a socket, as with the server of the test hook, which sends
    // nothing.
    s->lastSend = ExeTimeGetMs();
    if (s->socket) ExeSocketSend(s->socket, bytes, count);
}

// Advances the send sequence when the server has seen the last one.
void AdvanceSequence(FcServer* s) {
    // At most one sequence is open at a time. With 7 sent and 7 acknowledged the next is 8; until
    // the server answers with 8, further messages repeat 8 and the running time measurement is
    // left alone.
    if (s->sendSequence != s->acknowledgedSequence) return;
    s->sendSequence++;
    s->sequenceTime = ExeTimeGetMs();
}

// Reports the bytes received since the last acknowledgement and starts the count again from 0.
void SendAck(FcServer* s) {
    u8 m[FC_SRV_ACK_BYTES];
    FcSrvPutAck(m, s->sendSequence, s->unacknowledged);
    s->unacknowledged = 0;
    Send(s, m, sizeof m);
}

void SendWindow(FcServer* s) {
    u32 window = s->window[s_mode];
    if (window == s->windowSent) return;
    u8 m[FC_SRV_WINDOW_BYTES];
    FcSrvPutWindow(m, s->sendSequence, window);
    s->windowSent = window;
    Send(s, m, sizeof m);
}

void SendEmpty(FcServer* s, u8 type) {
    u8 m[FC_SRV_HEADER_BYTES];
    FcSrvPutHeader(m, s->sendSequence, type, FC_SRV_HEADER_BYTES);
    Send(s, m, sizeof m);
}

// ---- servers ----

void SaveLostTime(FcServer* s) {
    s->lastAttempt = ExeTimeGetMs();
    // FLAG_WAS_READY stays set, so the close that follows can still tell that this port worked.
    s->flags &= ~FLAG_READY;
}

// Does not touch the socket; shutting it down is up to the caller. For the current server,
// s_current and the transfer are cleared before the cache is told, because the lock is released
// during that call and other threads must not find the lost server.
void Lose(FcServer* s) {
    SaveLostTime(s);
    if (s != s_current) return;
    s_current = nullptr;
    DiscardTransfer();
    CallSetServer(0, 0, 0);
}

FcServer* CreateServer(const ExeAddress* address, u32 group) {
    FcServer* s = new (MemAlloc(sizeof(FcServer), MEM_FLAG_ZERO, kSrvSrc, __LINE__)) FcServer();
    HashLinks::Init(&s->node);
    s->address = *address;
    s->group = group;
    // 10001 ms in the past: a new server passes the 5 s spacing and the 10 s retry delay at once,
    // and is just too old to count as recent in Select.
    s->lastAttempt = ExeTimeGetMs() - (RETRY_MS + 1);
    s_servers.Add(s, SrvHashOf(address));
    s_groups[group].LinkLast(s);
    return s;
}

// The caller must have ended everything that refers to the entry. The reassembly buffer is not
// freed here, so it has to be gone already.
void FreeServer(FcServer* s) {
    ED_ASSERT(s != s_current, kSrvSrc, __LINE__);
    ED_ASSERT(!s->connection, kSrvSrc, __LINE__);
    ED_ASSERT(!s->reassembly, kSrvSrc, __LINE__);
    s_servers.Remove(s);
    ListLink::Unlink(&s->groupLink);
    s->~FcServer();
    MemFree(s);
}

u32 Notify(ExeSocket* socket, u32 code, void* note, uintptr_t* userWord);

// Starts at most one connect per call. The first idle server in list order whose retry delay has
// passed is taken.
void AttemptGroup(u32 g, u32 now) {
    if (s_connects >= MAX_CONNECTS) return;
    if (s_groupConnections[g] >= MAX_GROUP_CONNECTIONS) return;
    // One attempt or loss within the last 5 s holds back the whole group, not just that server.
    for (FcServer* s = FirstIn(g); s; s = s_groups[g].Next(s))
        if (ExeTimeIsBefore(now, s->lastAttempt + GROUP_SPACING_MS)) return;
    FcServer* pick = nullptr;
    for (FcServer* s = FirstIn(g); s; s = s_groups[g].Next(s)) {
        if (s->pendingConnect || s->connection) continue;
        if (ExeTimeIsBefore(now, s->lastAttempt + RETRY_MS)) continue;
        pick = s;
        break;
    }
    if (!pick) return;
    // Moving the pick to the end makes the servers of a group take turns.
    s_groups[g].LinkLast(pick);
    pick->lastAttempt = now;
    // Set after a failed connect or a connection that closed before its info message. The port
    // goes from 6112 to 80 and back; one that is neither becomes 80.
    if (pick->flags & FLAG_SWITCH_PORT) {
        pick->flags &= ~FLAG_SWITCH_PORT;
        ExeAddrSetPort(ExeAddrGetPort(&pick->address) == PORT_OTHER ? PORT_DEFAULT : PORT_OTHER, &pick->address);
    }
    // Both counts are taken here and given back in Notify, once the outcome of the connect is
    // known.
    s_connects++;
    s_groupConnections[g]++;
    u8 hello[FC_SRV_HELLO_BYTES];
    FcSrvPutHello(hello);
    ExeSocketConnect(&pick->pendingConnect, &pick->address, Notify, 0, (uintptr_t)pick, hello, sizeof hello, 0, 0,
                     SOCKET_BUFFER_BYTES, SOCKET_BUFFER_BYTES);
}

// Connection attempts in one group, or in all three for GROUPS.
void Attempt(u32 group) {
    // With a current server there is no need for more connections, so attempts resume only after
    // it is lost.
    if (s_current || s_shuttingDown) return;
    u32 now = ExeTimeGetMs();
    for (u32 g = 0; g < GROUPS; g++) {
        if (s_connects >= MAX_CONNECTS) return;
        if (group == GROUPS || group == g) AttemptGroup(g, now);
    }
}

// Chooses the ready server with the lowest latency. One below 200 ms is taken at once; a slower
// one has to wait until all three groups are settled, so that a faster server still connecting
// gets its chance. May release the lock.
void Select() {
    for (;;) {
        if (s_shuttingDown) return;
        u32 now = ExeTimeGetMs();
        FcServer* best = nullptr;
        u32 settled = 0;
        for (u32 g = 0; g < GROUPS; g++) {
            u32 servers = 0, ready = 0, recent = 0;
            for (FcServer* s = FirstIn(g); s; s = s_groups[g].Next(s)) {
                servers++;
                // Unsigned subtraction keeps the age right when the millisecond clock wraps.
                u32 age = now - s->lastAttempt;
                if (s->flags & FLAG_READY) {
                    ready++;
                    if (!best || s->latency < best->latency) best = s;
                }
                if ((s->flags & FLAG_READY) || (age >= RECENT_MIN_MS && age <= RETRY_MS)) recent++;
            }
            // A group is settled with one ready server or with two recent ones. With a single
            // server one recent is enough, and an empty group is settled from the start, since 0
            // >= 0.
            u32 needReady = servers < 1 ? servers : 1;
            u32 needRecent = servers < 2 ? servers : 2;
            if (ready >= needReady || recent >= needRecent) settled++;
        }
        if (!best || best == s_current) return;
        if (best->latency >= SETTLE_LATENCY_MS && settled < GROUPS) return;
        if (s_current) {
            // A change must gain at least 50 ms. With the current server at 120 ms, one at 90 ms
            // does not replace it (120 < 140), but one at 60 ms does (120 is not below 110).
            if (s_current->latency < best->latency + KEEP_MARGIN_MS) return;
            // The lock is released while the cache hears of the loss: look again afterwards.
            Lose(s_current);
            // Lose has cleared the old server's ready flag, so the next round cannot choose it
            // again.
            continue;
        }
        // Also closes the connection of a former current server. The entries are cleaned up later,
        // when each close is notified.
        for (FcServer* s = s_servers.First(); s; s = s_servers.Next(s))
            if (s != best && s->connection) ExeSocketShutdown(s->socket, 1);
        s_current = best;
        // Restarts both clocks, so the silence check in the timer counts from the selection and
        // not from an older message.
        best->lastReceive = best->lastSend = now;
        SendWindow(best);
        u32 port = ExeAddrGetPort(&best->address);
        if (port != s_port) {
            s_port = port;
            s_portSaveCountdown = PORT_SAVE_TICKS;
        }
        // Comes last because it releases the lock; nothing read earlier is used after it.
        CallSetServer(best->infoFileId, best->tableFileId, best->value);
        return;
    }
}

// ---- look-ups ----

void LookupDone(uintptr_t user, const wchar* name, u32 count, const ExeAddress* addresses);

// Asks for every slot that is unresolved and not already being looked up. Unless forced, passes
// are at least 30 s apart.
void LookupPass(u32 force) {
    u32 now = ExeTimeGetMs();
    if (!force && ExeTimeIsBefore(now, s_lastLookupPass + LOOKUP_THROTTLE_MS)) return;
    s_lastLookupPass = now;
    u32 slots[SLOTS];
    u32 n = 0;
    for (u32 i = 0; i < SLOTS; i++)
        if (s_slotGroups[i] != SLOT_RESOLVED) slots[n++] = i;
    if (!n) return;
    RandomStream random;
    random.Seed(now);
    // Shuffles the slots by 2n random swaps, 24 for 12 slots, so the names are not asked in a
    // fixed order.
    for (u32 k = 0; k < 2 * n; k++) {
        u32 a = random.Next() % n;
        u32 b = random.Next() % n;
        if (a != b) {
            u32 t = slots[a];
            slots[a] = slots[b];
            slots[b] = t;
        }
    }
    for (u32 k = 0; k < n; k++) {
        u32 slot = slots[k];
        if (s_lookupMask & (1u << slot)) continue;
        // Marked before the look-up starts, because LookupDone clears the bit.
        s_lookupMask |= 1u << slot;
        wchar name[128];
        DnsNameBuild(0, u"File", slot + 1, 1, 128, name, s_hostNameFlag);
        // The slot goes along as the user value and tells LookupDone which slot was answered.
        ExeAddrLookup(nullptr, LookupDone, name, s_port, slot);
    }
}

// A look-up without addresses leaves the slot in its group, so a later pass asks again. During
// shutdown no servers are added, but the slot's bit is still cleared.
void LookupDone(uintptr_t user, const wchar*, u32 count, const ExeAddress* addresses) {
    OsLockEnter(&s_srvLock);
    SrvReady();
    u32 slot = (u32)user;
    ED_ASSERT(slot < SLOTS, kSrvSrc, __LINE__);
    u32 group = s_slotGroups[slot];
    if (group < GROUPS && !s_shuttingDown) {
        for (u32 i = 0; i < count; i++) {
            if (addresses[i].family != EXE_ADDR_FAMILY_INET) continue;
            // Several names may yield the same address; the server then stays in the group that
            // found it first.
            if (!FindServer(&addresses[i])) CreateServer(&addresses[i], group);
        }
    }
    // FcSrvShutdown frees no servers while a bit is set, so this has to happen on every path.
    s_lookupMask &= ~(1u << slot);
    if (count && group < GROUPS) {
        s_slotGroups[slot] = SLOT_RESOLVED;
        Attempt(group);
    }
    OsLockLeave(&s_srvLock);
}

// ---- receiving ----

// The response time of the server's answer to the latest sequence.
void MeasureResponse(FcServer* s, u32 now) {
    // Time since AdvanceSequence opened the sequence. Four fast answers double the window and four
    // slow ones halve it, within the protocol's limits: 16384 becomes 32768 or 8192.
    u32 t = now - s->sequenceTime;
    u32 target = kTargetMs[s_mode];
    u32* window = &s->window[s_mode];
    if (t >= 2 * target) {
        // A slow answer after fast ones only ends their run and is not counted itself; the fast
        // branch does the same in reverse.
        if (s->fastCount) {
            s->fastCount = s->slowCount = 0;
        } else if (++s->slowCount >= 4) {
            *window = *window / 2 < FC_SRV_WINDOW_MIN ? FC_SRV_WINDOW_MIN : *window / 2;
            s->fastCount = s->slowCount = 0;
            // Other servers learn their window when Select makes them current.
            if (s == s_current) SendWindow(s);
        }
    } else if (t <= target) {
        if (s->slowCount) {
            s->fastCount = s->slowCount = 0;
        } else if (++s->fastCount >= 4) {
            *window = *window * 2 > FC_SRV_WINDOW_MAX ? FC_SRV_WINDOW_MAX : *window * 2;
            s->fastCount = s->slowCount = 0;
            if (s == s_current) SendWindow(s);
        }
    } else {
        // An answer between the two limits, such as 700 ms in mode 1, breaks either run.
        s->fastCount = s->slowCount = 0;
    }
}

// A file header (type 5).
bool OnHeader(const u8* m) {
    FcSrvFileHeader h;
    FcSrvGetFileHeader(m, &h);
    if (s_transfer.fileId) {
        LogPrintf(2, "FcSrv: file %#x announced while %#x is being received", h.fileId, s_transfer.fileId);
        DiscardTransfer();
        return false;
    }
    // Checked before the sizes are stored, since packedBytes decides how much is allocated below.
    if (!h.fileId || !FcSrvSizeValid(h.unpackedBytes) || !FcSrvSizeValid(h.packedBytes)) {
        LogPrintf(2, "FcSrv: bad file header %#x (%u, %u)", h.fileId, h.unpackedBytes, h.packedBytes);
        return false;
    }
    s_transfer.fileId = h.fileId;
    s_transfer.unpackedBytes = h.unpackedBytes;
    s_transfer.packedBytes = h.packedBytes;
    s_transfer.checksum = h.checksum;
    s_transfer.received = 0;
    // Reserves the whole packed size with a count of 0, so the pieces appended by OnData fit.
    s_transfer.data.SetAlloc(h.packedBytes, 0);
    return true;
}

// File data (type 6): may hand a finished file to the cache.
bool OnData(FcServer* s, const u8* payload, u32 bytes) {
    // received never exceeds packedBytes, so the subtraction cannot wrap, and the copy below stays
    // within the announced size.
    if (!s_transfer.fileId || !bytes || bytes > s_transfer.packedBytes - s_transfer.received) {
        LogPrintf(2, "FcSrv: unexpected file data (%u bytes)", bytes);
        return false;
    }
    u32 at = s_transfer.data.count;
    s_transfer.data.GrowCount(at + bytes, false);
    memcpy(s_transfer.data.data + at, payload, bytes);
    s_transfer.received += bytes;
    s->unacknowledged += bytes;
    s_bytesSinceStart += bytes;
    bool finished = s_transfer.received == s_transfer.packedBytes;
    if (finished) {
        u32 fileId = s_transfer.fileId, checksum = s_transfer.checksum;
        u32 unpacked = s_transfer.unpackedBytes, packed = s_transfer.packedBytes;
        u8* data = s_transfer.data.data;
        // Takes the block out of the array, because the cache owns it from FcFileArrived on, even
        // when it refuses the file.
        s_transfer.data.data = nullptr;
        s_transfer.data.capacity = s_transfer.data.count = 0;
        // The transfer is ended before the lock is released, so other threads do not see a
        // finished file as still running.
        s_transfer.fileId = 0;
        s_transfer.received = 0;
        OsLockLeave(&s_srvLock);
        u32 expected = FcFileArrived(fileId, checksum, unpacked, packed, data);
        OsLockEnter(&s_srvLock);
        if (!expected) {
            LogPrintf(2, "FcSrv: file %#x was not asked for", fileId);
            return false;
        }
        // With nothing more requested, the window might not fill again, so the remaining bytes are
        // acknowledged at once. The flag is read after the call because the cache may have changed
        // it meanwhile.
        if (!s_outstanding) {
            SendAck(s);
            return true;
        }
    }
    // Opening a new sequence first, if the last one was answered, lets MeasureResponse time the
    // server's reply to this acknowledgement.
    if (s->unacknowledged >= s->window[s_mode]) {
        AdvanceSequence(s);
        SendAck(s);
    }
    return true;
}

// Handles one whole message; false drops the server.
bool Handle(FcServer* s, const u8* m, u32 length) {
    u8 type = m[1];
    // The length is checked against the type first, so the parsers below can read their fields
    // without checks of their own.
    if (!FcSrvLengthValid(type, length)) {
        LogPrintf(2, "FcSrv: message type %u of %u bytes refused", type, length);
        return false;
    }
    if (FcSrvNeedsCurrent(type) && s != s_current) {
        LogPrintf(2, "FcSrv: message type %u from a server that is not current", type);
        return false;
    }
    switch (type) {
    case FC_SRV_ACCEPTED:
    case FC_SRV_IGNORED:
        return true;
    case FC_SRV_INFO: {
        FcSrvInfo info;
        FcSrvGetInfo(m, &info);
        if (!FcSrvInfoValid(&info)) {
            LogPrintf(2, "FcSrv: bad info (%#x, %#x)", info.infoFileId, info.tableFileId);
            return false;
        }
        s->infoFileId = info.infoFileId;
        s->tableFileId = info.tableFileId;
        s->value = info.value;
        // A repeated info message updates the ids above but keeps the latency measured at the
        // first one.
        if (!(s->flags & FLAG_READY)) {
            s->flags |= FLAG_READY | FLAG_WAS_READY;
            s->latency = ExeTimeGetMs() - s->lastAttempt;
            const u8* ip = (const u8*)&s->address.ip;
            LogPrintf(1, "FcSrv: %u.%u.%u.%u ready after %u ms", ip[0], ip[1], ip[2], ip[3], s->latency);
        }
        Select();
        return true;
    }
    case FC_SRV_REFUSED:
        LogPrintf(1, "FcSrv: refused by the server");
        return false;
    case FC_SRV_FILE_HEADER:
        return OnHeader(m);
    case FC_SRV_FILE_DATA:
        return OnData(s, m + FC_SRV_HEADER_BYTES, length - FC_SRV_HEADER_BYTES);
    case FC_SRV_CANCEL: {
        u32 fileId = OsLoadLe32(m + 4);
        OsLockLeave(&s_srvLock);
        FcCancelReply(fileId);
        OsLockEnter(&s_srvLock);
        return true;
    }
    default:
        LogPrintf(2, "FcSrv: unknown message type %u", type);
        return false;
    }
}

// Consumes whole messages from the buffer; false drops the server.
bool Receive(FcServer* s, const u8* p, u32 held, u32* consumed) {
    // Works through the buffer until less than a whole message is left and reports how far it got,
    // so the rest is offered again with more data. After a failure the whole buffer is reported as
    // consumed.
    u32 now = ExeTimeGetMs();
    // Received traffic also counts as sent, which puts off the keep-alive.
    s->lastReceive = s->lastSend = now;
    u32 at = 0;
    bool ok = true;
    for (;;) {
        if (s->reassemblyNeed) {
            u32 take = s->reassemblyNeed - s->reassemblyHave;
            if (take > held - at) take = held - at;
            memcpy(s->reassembly + s->reassemblyHave, p + at, take);
            s->reassemblyHave += take;
            at += take;
            if (s->reassemblyHave < s->reassemblyNeed) break;
            u32 length = s->reassemblyNeed;
            // Cleared before Handle, so the next round starts at a message header again.
            s->reassemblyNeed = s->reassemblyHave = 0;
            if (!(ok = Handle(s, s->reassembly, length))) break;
            continue;
        }
        if (held - at < FC_SRV_HEADER_BYTES) break;
        u8 sequence = p[at];
        u32 length = OsLoadLe16(p + at + 2);
        // With 7 acknowledged and 8 sent, both 7 and 8 are accepted, and the first 8 closes the
        // measurement. An 8 before it was sent, or a 9, drops the server. The cast makes 0 follow
        // 255.
        if (sequence == (u8)(s->acknowledgedSequence + 1) && s->sendSequence != s->acknowledgedSequence) {
            s->acknowledgedSequence = sequence;
            MeasureResponse(s, now);
        } else if (sequence != s->acknowledgedSequence) {
            LogPrintf(2, "FcSrv: sequence %u, expected %u", sequence, s->acknowledgedSequence);
            ok = false;
            break;
        }
        // The lower limit also keeps the payload length from wrapping and makes each round
        // advance.
        if (length < FC_SRV_HEADER_BYTES || length > FC_SRV_MAX_MESSAGE) {
            LogPrintf(2, "FcSrv: message length %u", length);
            ok = false;
            break;
        }
        // Long messages are gathered in a buffer of their own. The read position has not moved, so
        // the header is copied along with the payload.
        if (length > FC_SRV_SHORT_MAX) {
            if (!s->reassembly) s->reassembly = (u8*)MemAlloc(FC_SRV_MAX_MESSAGE, 0, kSrvSrc, __LINE__);
            s->reassemblyNeed = length;
            s->reassemblyHave = 0;
            continue;
        }
        // The header is read again when more arrives. Its sequence then equals the acknowledged
        // one, so the response is not measured twice.
        if (held - at < length) break;
        if (!(ok = Handle(s, p + at, length))) break;
        at += length;
    }
    *consumed = ok ? at : held;
    return ok;
}

// ---- socket notifications ----

u32 Notify(ExeSocket* socket, u32 code, void* note, uintptr_t* userWord) {
    OsLockEnter(&s_srvLock);
    SrvReady();
    // FcSrvShutdown frees no servers while this is nonzero, which keeps s valid through the calls
    // below that release the lock.
    s_callbacks++;
    u32 result = 1;
    switch (code) {
    case EXE_SOCKET_CONNECT_FAILED: {
        FcServer* s = (FcServer*)((ExeSocketConnectNote*)note)->user;
        u32 g = s->group;
        s->flags |= FLAG_SWITCH_PORT;
        s->pendingConnect = 0;
        s_connects--;
        s_groupConnections[g]--;
        Attempt(g);
        Select();
        break;
    }
    case EXE_SOCKET_CONNECTED: {
        FcServer* s = (FcServer*)((ExeSocketConnectNote*)note)->user;
        *userWord = (uintptr_t)s;
        // The group's count stays up, because the connection now uses the place that the connect
        // held.
        s_connects--;
        s->socket = socket;
        s->connection = s->pendingConnect;
        s->pendingConnect = 0;
        s->flags &= ~FLAG_WAS_READY;
        // Sequences, windows and counters start afresh, since nothing from an earlier connection
        // applies to this one.
        s->sendSequence = s->acknowledgedSequence = FC_SRV_FIRST_SEQUENCE;
        s->window[0] = kWindowAtConnect[0];
        s->window[1] = kWindowAtConnect[1];
        s->windowSent = 0;
        s->fastCount = s->slowCount = 0;
        s->unacknowledged = 0;
        s->reassemblyNeed = s->reassemblyHave = 0;
        s->lastReceive = s->lastSend = ExeTimeGetMs();
        // The connection is recorded even during shutdown, so its close is handled like any other.
        result = s_shuttingDown ? 0 : 1;
        break;
    }
    case EXE_SOCKET_CLOSED: {
        FcServer* s = (FcServer*)*userWord;
        if (!s) break;
        u32 g = s->group;
        ExeSocketClose(socket);
        s->socket = nullptr;
        s->connection = 0;
        // The server never became ready on this port, so the next attempt tries the other one.
        if (!(s->flags & FLAG_WAS_READY)) s->flags |= FLAG_SWITCH_PORT;
        s_groupConnections[g]--;
        MemFree(s->reassembly);
        s->reassembly = nullptr;
        s->reassemblyNeed = s->reassemblyHave = 0;
        // The connection fields are already cleared here, because Lose may release the lock.
        Lose(s);
        Attempt(g);
        Select();
        break;
    }
    case EXE_SOCKET_RECEIVED: {
        FcServer* s = (FcServer*)*userWord;
        ExeSocketReceiveNote* r = (ExeSocketReceiveNote*)note;
        if (!s) {
            // A socket without a server has its bytes swallowed.
            r->consumed = r->held;
            result = 0;
            break;
        }
        if (!Receive(s, r->buffer, r->held, &r->consumed)) {
            Lose(s);
            Select();
            result = 0;
        }
        break;
    }
    default:
        break;
    }
    s_callbacks--;
    OsLockLeave(&s_srvLock);
    return result;
}

// ---- the port in the profile of archive file 1 ----

void ReadPort() {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(1, name);
    HProfile profile = ProfileCreate();
    ProfileAddFile(profile, name);
    u32 port = ProfileGetUInt(profile, u"File", u"ClientPort", PORT_DEFAULT, 0);
    HandleClose(profile);
    // A stored value outside 1 to 65535 falls back to the default port.
    if (port == 0 || port > 0xFFFF) {
        LogPrintf(2, "FcSrv: ClientPort %u ignored", port);
        port = PORT_DEFAULT;
    }
    s_port = port;
}

// Runs from the timer with the module lock held. A failed save is logged and not tried again until
// the port changes.
void SavePort(u32 port) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(1, name);
    HProfile profile = ProfileCreate();
    ProfileSetInt(profile, u"File", u"ClientPort", (i32)port, 0);
    if (!ProfileSave(profile, name)) LogPrintf(2, "FcSrv: the port could not be saved");
    HandleClose(profile);
}

u32 SrvOnTimer(uintptr_t) {
    OsLockEnter(&s_srvLock);
    SrvReady();
    if (s_shuttingDown) {
        OsLockLeave(&s_srvLock);
        return 0xFFFFFFFFu;
    }
    // Nothing happens while the countdown is 0. Set to 17, it reaches 0 and saves on the 17th
    // tick; another port change before that restarts it.
    if (s_portSaveCountdown && --s_portSaveCountdown == 0) SavePort(s_port);
    if (!s_current) {
        LookupPass(0);
        Attempt(GROUPS);
    } else {
        FcServer* s = s_current;
        u32 now = ExeTimeGetMs();
        // Sending stamps lastSend, so the next keep-alive is due 300 s later.
        if (!ExeTimeIsBefore(now, s->lastSend + KEEP_ALIVE_MS)) SendEmpty(s, FC_SRV_KEEP_ALIVE);
        // While the cache waits for files, 30 s of silence are enough to give up the server
        // instead of 360 s.
        u32 idle = s_outstanding ? IDLE_OUTSTANDING_MS : IDLE_MS;
        if (!ExeTimeIsBefore(now, s->lastReceive + idle)) {
            LogPrintf(1, "FcSrv: the server went silent");
            if (s->socket) ExeSocketShutdown(s->socket, 1);
            Lose(s);
        }
    }
    // Needed on every tick, because groups also settle by time passing, without any notification.
    Select();
    OsLockLeave(&s_srvLock);
    return TIMER_MS;
}

}  // namespace

void FcSrvStart(u32 hostNameFlag) {
    OsLockEnter(&s_srvLock);
    SrvReady();
    s_hostNameFlag = hostNameFlag;
    s_shuttingDown = 0;
    memcpy(s_slotGroups, kInitialGroups, sizeof s_slotGroups);
    s_lookupMask = 0;
    s_connects = 0;
    for (u32 g = 0; g < GROUPS; g++) s_groupConnections[g] = 0;
    s_current = nullptr;
    s_outstanding = 0;
    s_portSaveCountdown = 0;
    s_bytesSinceStart = 0;
    DiscardTransfer();
    // Must come before the look-ups, which are started with s_port.
    ReadPort();
    LookupPass(1);
    OsLockLeave(&s_srvLock);
    ExeTimerCreate(&s_srvTimer, SrvOnTimer, TIMER_MS, 0, FcGetPropContext());
}

// The order matters: the timer stops first so it starts nothing new, then the flag blocks further
// attempts, and then connections, connects and look-ups are ended. The loop frees entries as their
// closes are notified and returns once the table is empty.
void FcSrvShutdown() {
    if (s_srvTimer) ExeTimerDestroy(s_srvTimer, 1);
    s_srvTimer = nullptr;
    OsLockEnter(&s_srvLock);
    SrvReady();
    s_shuttingDown = 1;
    for (FcServer* s = s_servers.First(); s; s = s_servers.Next(s))
        if (s->connection) ExeSocketShutdown(s->socket, 1);
    OsLockLeave(&s_srvLock);
    ExeSocketAbortConnects(Notify, 0);
    ExeAddrCancel(LookupDone, 0);
    for (;;) {
        OsLockEnter(&s_srvLock);
        if (!s_lookupMask && !s_callbacks) {
            FcServer* s = s_servers.First();
            while (s) {
                // Fetched first, because FreeServer unlinks and frees the entry.
                FcServer* next = s_servers.Next(s);
                // The current server stays until its close notification has gone through Lose.
                if (s != s_current && !s->pendingConnect && !s->connection) FreeServer(s);
                s = next;
            }
        }
        bool left = s_servers.First() != nullptr;
        OsLockLeave(&s_srvLock);
        if (!left) break;
        ExeSleep(10);
    }
    OsLockEnter(&s_srvLock);
    s_current = nullptr;
    DiscardTransfer();
    OsLockLeave(&s_srvLock);
}

u32 FcSrvStatus() {
    OsLockEnter(&s_srvLock);
    SrvReady();
    // The furthest stage reached wins: a current server, then any known server, then a running
    // look-up.
    u32 status = s_current ? FC_STATUS_CONNECTED
                 : s_servers.First() ? FC_STATUS_CONNECTING
                 : s_lookupMask ? FC_STATUS_LOOKING_UP
                                : FC_STATUS_NO_SERVER;
    OsLockLeave(&s_srvLock);
    return status;
}

// Without a current server the request is dropped without a sign to the caller.
void FcSrvSendRequest(u32 count, const FcRequestPair* pairs) {
    ED_ASSERT(count && count <= FC_SRV_MAX_PAIRS, kSrvSrc, __LINE__);
    OsLockEnter(&s_srvLock);
    SrvReady();
    if (FcServer* s = s_current) {
        AdvanceSequence(s);
        u8 m[FC_SRV_ACK_BYTES + FC_SRV_HEADER_BYTES + 8 * FC_SRV_MAX_PAIRS];
        u32 n = 0;
        // A pending acknowledgement goes out ahead of the request in the same send; the buffer has
        // room for both at the maximum count.
        if (s->unacknowledged) {
            FcSrvPutAck(m, s->sendSequence, s->unacknowledged);
            s->unacknowledged = 0;
            n = FC_SRV_ACK_BYTES;
        }
        n += FcSrvPutRequest(m + n, s->sendSequence, count, pairs);
        Send(s, m, n);
    }
    OsLockLeave(&s_srvLock);
}

void FcSrvSendCancel() {
    OsLockEnter(&s_srvLock);
    SrvReady();
    if (s_current) SendEmpty(s_current, FC_SRV_CANCEL);
    OsLockLeave(&s_srvLock);
}

void FcSrvDropCurrent() {
    OsLockEnter(&s_srvLock);
    SrvReady();
    if (FcServer* s = s_current) {
        LogPrintf(1, "FcSrv: dropping the current server");
        // Shut down here because Lose leaves the socket open.
        if (s->socket) ExeSocketShutdown(s->socket, 1);
        Lose(s);
        Select();
    }
    OsLockLeave(&s_srvLock);
}

void FcSrvSetOutstanding(u32 flag) {
    OsLockEnter(&s_srvLock);
    SrvReady();
    s_outstanding = flag;
    // Restarts the clocks for the shorter limit. Otherwise a server that had been quiet for 100 s
    // with nothing requested would be dropped at the next tick.
    if (flag && s_current) s_current->lastReceive = s_current->lastSend = ExeTimeGetMs();
    OsLockLeave(&s_srvLock);
}

void FcSrvSetMode(u32 mode) {
    OsLockEnter(&s_srvLock);
    SrvReady();
    // Reduced to 0 or 1, because the mode indexes the window and target tables.
    s_mode = mode ? 1 : 0;
    if (s_current) SendWindow(s_current);
    OsLockLeave(&s_srvLock);
}

void FcSrvGetTransfer(u32* received, u32* total, u32* receivedSinceStart) {
    OsLockEnter(&s_srvLock);
    *received = s_transfer.fileId ? s_transfer.received : 0;
    *total = s_transfer.fileId ? s_transfer.packedBytes : 0;
    *receivedSinceStart = s_bytesSinceStart;
    OsLockLeave(&s_srvLock);
}

u32 FcSrvGetPort() { return s_port; }

u32 FcSrvTestReceive(const u8* data, u32 bytes, u32 piece) {
    OsLockEnter(&s_srvLock);
    SrvReady();
    ExeAddress address;
    memset(&address, 0, sizeof address);
    address.family = EXE_ADDR_FAMILY_INET;
    address.ip = 0xFFFFFFFFu;
    FcServer* s = CreateServer(&address, 0);
    s->flags = FLAG_READY;
    s->sendSequence = s->acknowledgedSequence = FC_SRV_FIRST_SEQUENCE;
    s->window[0] = kWindowAtConnect[0];
    s->window[1] = kWindowAtConnect[1];
    FcServer* saved = s_current;
    // Made current so that file headers and data are accepted; the former one is put back at the
    // end.
    s_current = s;
    u8 buffer[W9X_SOCKET_RECEIVE_BYTES];
    u32 heldBytes = 0, at = 0;
    bool alive = true;
    if (piece == 0) piece = 1;
    while (alive && (at < bytes || heldBytes)) {
        u32 room = W9X_SOCKET_RECEIVE_BYTES - heldBytes;
        u32 take = bytes - at < piece ? bytes - at : piece;
        if (take > room) take = room;
        if (take == 0) break;  // a full buffer the owner did not drain: the back end closes
        memcpy(buffer + heldBytes, data + at, take);
        heldBytes += take;
        at += take;
        u32 consumed = 0;
        alive = Receive(s, buffer, heldBytes, &consumed);
        // Moves the unconsumed rest to the front, so the next piece continues the same message.
        memmove(buffer, buffer + consumed, heldBytes - consumed);
        heldBytes -= consumed;
        // An incomplete message at the end of the input does not count as a drop; the result stays
        // 1.
        if (at == bytes && consumed == 0) break;
    }
    // Handling a message can change the current server through Select, so the saved one is
    // restored only if this one is still current. FreeServer requires that it no longer is, and
    // that the reassembly buffer is gone.
    if (s_current == s) s_current = saved;
    MemFree(s->reassembly);
    s->reassembly = nullptr;
    DiscardTransfer();
    FreeServer(s);
    OsLockLeave(&s_srvLock);
    return alive ? 1 : 0;
}
