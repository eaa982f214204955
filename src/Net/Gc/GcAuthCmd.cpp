// The authentication channel: one message connection per connected authentication socket,
// the opening exchange, the heartbeat, the client id and remembered address kept in the data
// archive, and the update of archive file 10 from the server.
#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Compress/Compress.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Evt/Evt.h"
#include "Exe/OsSysInfo.h"
#include "Host/Os/OsEndian.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Runs the authentication connections and the small records stored for them. GcAuthOnEvent creates
// a GcAuthCmd for a connected socket, OnHandshake sends the opening messages, and GcAuthOnHello
// makes the first connection to answer the current one, which all later sends use. Lost undoes
// that state when a connection closes, fails or is destroyed. The client id and remembered address
// are read from the archive on first use and then cached in s_auth. A data file update is gathered
// piece by piece in the connection's buffer and is checked and stored when an empty piece ends it.
const char kAuthCmdSrc[] = "GcAuthCmd";

}  // namespace

// The first three are bits of GcAuthCmd::flags; the rest are archive ids, record sizes and limits.
enum : u32 {
    GC_AUTH_HANDSHAKING = 1,
    GC_AUTH_SYSINFO_SENT = 2,
    GC_AUTH_LOGGED_IN = 4,

    GC_DATA_FILE_ID = 10,
    GC_STORE_FILE_ID = 2,
    GC_CLIENT_ID_STREAM = 1,
    GC_ADDRESS_STREAM = 2,
    // 16 bytes of id, a 4-byte generation and a 4-byte hash of the computer name.
    GC_CLIENT_ID_BYTES = 24,
    // The address in the first 24 bytes, then the time of storing in 4.
    GC_ADDRESS_BYTES = 28,
    // In seconds, one short of twelve hours: an age of 43199 is accepted, 43200 is not.
    GC_ADDRESS_MAX_AGE = 43199,
    GC_DATA_FILE_MAX = 32768,
    // The expanded size and its CRC, 4 bytes each, ahead of the packed data.
    GC_DATA_HEAD_BYTES = 8,
    GC_HEARTBEAT_SECONDS = 120,
    GC_OPENING_NAME_CHARS = 32,
};

// Created at GC_EVENT_CONNECTED and freed at GC_EVENT_DESTROY. The socket's state word holds the
// pointer in between.
struct GcAuthCmd {
    ListLink link;
    // Also the key of the heartbeat timer, which is how a late tick is told apart from the current
    // connection.
    u32 connId;
    ExeSocket* socket;
    MsgConn* conn;
    u32 salt;
    Array<u8> chunks;
    u32 overflow;  // the update went past its cap: it is dropped at its end
    u32 flags;
};

namespace {

struct Channel {
    List<GcAuthCmd> cmds;
    // Null until a hello arrives; a connection in its handshake is in cmds but not here.
    GcAuthCmd* current;
    // Equals the number of connections with GC_AUTH_HANDSHAKING set, so flag and count must change
    // together.
    u32 handshaking;
    HFile dataFile;
    // Outlives the open file: later checks send this value without reading the file again.
    u32 dataFileCrc;
    u8 clientId[16];
    u32 clientIdState;  // 0 not loaded, 1 valid, 2 unavailable
    // All zero when no address is remembered.
    ExeAddress remembered;
    u32 rememberedLoaded;
    bool ready;
};
Channel s_auth;

// The list needs its link offset before first use, so the entry points that may come first call
// this.
void Ready() {
    if (s_auth.ready) return;
    s_auth.cmds.SetLinkOffset((i32)offsetof(GcAuthCmd, link));
    s_auth.ready = true;
}

// Reads a stream of the default archive into out; false when it cannot be read.
bool ReadStream(u32 id, u32 stream, Array<u8>* out) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(id, stream, name);
    return GcReadFile(name, out);
}

void WriteStream(u32 id, u32 stream, const void* data, u32 bytes) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(id, stream, name);
    u32 error = 0;
    HFile f = FileOpen(name, FILE_OPEN_WRITE, &error);
    if (!f) return;  // the value then lives only in memory
    FileWrite(f, data, bytes);
    HandleClose(f);
}

void StoreRemembered(const ExeAddress* address) {
    // Loads the cache first. Otherwise the comparison would use an unread value, and a later first
    // load would overwrite the new address.
    GcAuthGetRememberedAddress();
    // An unchanged address is not written again, so its stored time is not renewed either.
    if (memcmp(&s_auth.remembered, address, sizeof(ExeAddress)) == 0) return;
    s_auth.remembered = *address;
    u8 record[GC_ADDRESS_BYTES];
    memcpy(record, address, sizeof(ExeAddress));
    OsStoreLe32(record + 24, TimeGetSeconds2001());
    WriteStream(GC_STORE_FILE_ID, GC_ADDRESS_STREAM, record, sizeof record);
}

void HeartbeatSend(GcAuthCmd* cmd) {
    // The low bit is forced on so the time sent is never zero: 1000 goes out as 1001, 1001 stays.
    uintptr_t words[2] = {0, TimeGetMs() | 1};
    MsgConnSendWords(cmd->conn, words, 2);
}

void OnHeartbeat(const EvtDispatchInfo* info, const void* data) {
    const EvtTimerRecord* record = (const EvtTimerRecord*)data;
    GcAuthCmd* cmd = s_auth.current;
    // A tick for a connection that is no longer current returns without adding the timer again,
    // which ends the chain.
    if (!cmd || cmd->connId != record->user) return;
    HeartbeatSend(cmd);
    EvtTimerAdd(OnHeartbeat, cmd->connId, (float)GC_HEARTBEAT_SECONDS);
}

// The first check computes the CRC of the file opened by GcAuthStart and closes it. Without a file
// the CRC stays 0, and that is sent.
void SendDataFileCheck(GcAuthCmd* cmd) {
    if (s_auth.dataFile) {
        u32 bytes = 0;
        const void* data = FileLockData(s_auth.dataFile, &bytes);
        s_auth.dataFileCrc = CrcUpdate(0, data, bytes);
        FileUnlockData(s_auth.dataFile, data);
        HandleClose(s_auth.dataFile);
        s_auth.dataFile = 0;
    }
    uintptr_t words[2] = {35, s_auth.dataFileCrc};
    MsgConnSendWords(cmd->conn, words, 2);
}

// May run twice for one connection, at close and again at destroy. Each flag is cleared as it is
// handled, so the count drops once and the notice is posted at most once.
void Lost(GcAuthCmd* cmd, bool logging) {
    if (cmd->flags & GC_AUTH_HANDSHAKING) {
        cmd->flags &= ~GC_AUTH_HANDSHAKING;
        s_auth.handshaking--;
    }
    // Done before GcIsLoggedIn is asked below, so that a lost current connection is reported as
    // logged out.
    if (s_auth.current == cmd) {
        s_auth.current = nullptr;
        EvtTimerRemove(OnHeartbeat, cmd->connId);
    }
    if (cmd->flags & GC_AUTH_LOGGED_IN) {
        cmd->flags &= ~GC_AUTH_LOGGED_IN;
        if (logging) {
            LogPrintf(0, "Login server connection lost");
            u32 loggedIn = GcIsLoggedIn() ? 1 : 0;
            GcPost(GC_NOTICE_LOGGED_IN, &loggedIn, 4);
        }
    }
}

int OnHandshake(void* user, u32 value) {
    GcAuthCmd* cmd = (GcAuthCmd*)user;
    if (value != 0) return 0;
    wchar user16[256] = {0};
    wchar computer[256] = {0};
    OsGetUserName(256, user16);
    OsGetComputerName(256, computer);
    // Each name goes in a field of fewer than 32 characters.
    u8 record[4 + 2 * 2 * GC_OPENING_NAME_CHARS];
    memset(record, 0, sizeof record);
    OsStoreLe32(record, 1);
    // Cuts each name to 31 characters and a terminator before the fixed-size copy.
    user16[GC_OPENING_NAME_CHARS - 1] = 0;
    computer[GC_OPENING_NAME_CHARS - 1] = 0;
    memcpy(record + 4, user16, 2 * GC_OPENING_NAME_CHARS);
    memcpy(record + 4 + 2 * GC_OPENING_NAME_CHARS, computer, 2 * GC_OPENING_NAME_CHARS);
    MsgConnSend(cmd->conn, sizeof record, record);
    u8 clientId[16];
    GcGetClientId(clientId);
    uintptr_t opening[3] = {2, ProductBuildId(), (uintptr_t)clientId};
    MsgConnSendWords(cmd->conn, opening, 3);
    // Language 0 is not announced; GcSetLanguage sends later changes.
    if (g_gc.language) {
        uintptr_t language[2] = {22, g_gc.language};
        MsgConnSendWords(cmd->conn, language, 2);
    }
    // Pushes the opening messages out before the connection joins the shared flush list, where
    // sends wait for GcFlush.
    MsgConnFlushIfPending(cmd->conn);
    MsgConnSetSocketOption(cmd->conn, 0);
    MsgConnSetFlushList(cmd->conn, g_gc.flushList);
    MsgConnSetRateLimit(cmd->conn, 3000, 12);
    return 1;
}

}  // namespace

// An empty file succeeds with a count of 0; false means only that the file could not be opened.
bool GcReadFile(const wchar* name, Array<u8>* out) {
    u32 error = 0;
    HFile f = FileOpen(name, FILE_OPEN_READ, &error);
    if (!f) return false;
    u32 bytes = 0;
    const void* data = FileLockData(f, &bytes);
    out->SetAlloc(bytes, bytes);
    if (bytes) memcpy(out->data, data, bytes);
    FileUnlockData(f, data);
    HandleClose(f);
    return true;
}

void GcAuthStart() {
    Ready();
    u32 error = 0;
    // Kept open until the first hello needs its CRC, or until GcAuthStop.
    s_auth.dataFile = FileOpenId(GC_DATA_FILE_ID, FILE_OPEN_READ, &error);
    s_auth.dataFileCrc = 0;
}

void GcAuthStop() {
    if (s_auth.dataFile) HandleClose(s_auth.dataFile);
    s_auth.dataFile = 0;
}

MsgConn* GcAuthCmdConn(GcAuthCmd* cmd) { return cmd->conn; }

// Drops only the cached values; the next use reads the archive again.
void GcAuthResetStore() {
    s_auth.clientIdState = 0;
    s_auth.rememberedLoaded = 0;
    memset(&s_auth.remembered, 0, sizeof s_auth.remembered);
}

int GcAuthOnEvent(u32 event, ExeSocket* socket, u32 size, const void* data, uintptr_t* state) {
    Ready();
    GcAuthCmd* cmd = state ? (GcAuthCmd*)*state : nullptr;
    switch (event) {
    case GC_EVENT_CONNECT_FAILED: {
        ExeAddress zero;
        memset(&zero, 0, sizeof zero);
        // Storing a zero address forgets the remembered one, so a failed address is not offered
        // again.
        StoreRemembered(&zero);
        return 1;
    }
    case GC_EVENT_CONNECTED: {
        // While one connection is current, a further one is refused.
        if (s_auth.current) return 0;
        const GcConnectedRecord* record = (const GcConnectedRecord*)data;
        u32 paramBytes = 0;
        const u8* params = GcDhParams(&paramBytes);
        cmd = new (MemAlloc(sizeof(GcAuthCmd), MEM_FLAG_ZERO, kAuthCmdSrc, __LINE__)) GcAuthCmd();
        cmd->connId = record->connId;
        cmd->socket = socket;
        cmd->chunks.growStep = 256;
        // The link must be set up before LinkLast puts the node in the list.
        ListLink::InitInNode(cmd, offsetof(GcAuthCmd, link));
        cmd->conn = MsgConnCreate(socket, GC_PROTOCOL_AUTH, OnHandshake, paramBytes, params, sizeof record->random,
                                  record->random);
        ED_ASSERT(cmd->conn != nullptr, kAuthCmdSrc, __LINE__);
        s_auth.cmds.LinkLast(cmd);
        cmd->flags |= GC_AUTH_HANDSHAKING;
        s_auth.handshaking++;
        *state = (uintptr_t)cmd;
        // This address has just worked, so it is remembered for the next GcAuthSelect.
        StoreRemembered(&record->address);
        return 1;
    }
    case GC_EVENT_CLOSED:
        // The object stays allocated after a close; GC_EVENT_DESTROY frees it.
        if (cmd) Lost(cmd, true);
        return 1;
    case GC_EVENT_DESTROY:
        if (!cmd) return 1;
        // Clears the current pointer and timer before the memory goes, without posting a notice.
        Lost(cmd, false);
        MsgConnDestroy(cmd->conn, 0, 0);
        cmd->chunks.FreeStorage();
        s_auth.cmds.Unlink(cmd);
        cmd->~GcAuthCmd();
        MemFree(cmd);
        *state = 0;
        return 1;
    case GC_EVENT_DATA:
        // A refused message counts as a lost connection, and 0 is returned for the event.
        if (!cmd || !MsgConnReceive(cmd->conn, data, size, cmd)) {
            if (cmd) Lost(cmd, true);
            return 0;
        }
        return 1;
    default:
        EdAssertFail("event", kAuthCmdSrc, ED_LINE(1277));
    }
}

void GcAuthSelect(u32 target) {
    if (GcConnSetTarget(target, GcAuthGetRememberedAddress()) && s_auth.current) {
        // The old connection stops being current here but stays in cmds until its socket is
        // destroyed. Lost will no longer recognise it as current, so the timer has to be removed
        // now.
        EvtTimerRemove(OnHeartbeat, s_auth.current->connId);
        s_auth.current = nullptr;
    }
}

// A current connection gives 0 and its id, a pending handshake gives GC_STATUS_CONNECTING, and
// otherwise the connection layer's status is returned, which must not be 0.
i32 GcAuthGetStatus(u32* connId) {
    if (s_auth.current) {
        *connId = s_auth.current->connId;
        return 0;
    }
    *connId = 0;
    if (s_auth.handshaking) return GC_STATUS_CONNECTING;
    i32 status = GcConnGetStatus();
    if (status == 0) EdAssertFail("status != 0", kAuthCmdSrc, ED_LINE(1309));
    return status;
}

bool GcAuthIsLoggedIn() { return s_auth.current && (s_auth.current->flags & GC_AUTH_LOGGED_IN); }

void GcAuthSend(const uintptr_t* words, u32 count) {
    ED_ASSERT(s_auth.current != nullptr, kAuthCmdSrc, __LINE__);
    MsgConnSendWords(s_auth.current->conn, words, count);
}

void GcAuthSendRecord(const void* record, u32 bytes) {
    ED_ASSERT(s_auth.current != nullptr, kAuthCmdSrc, __LINE__);
    MsgConnSend(s_auth.current->conn, bytes, record);
}

void GcAuthLogout() {
    u32 id;
    if (GcAuthGetStatus(&id) != 0) return;
    uintptr_t words[2] = {13, 0};
    GcAuthSend(words, 2);
    // Cleared at once without waiting for an answer, so GcAuthIsLoggedIn is false as soon as the
    // logout is sent.
    s_auth.current->flags &= ~GC_AUTH_LOGGED_IN;
}

u32 GcAuthGetSalt() { return s_auth.current ? s_auth.current->salt : 0; }

void GcGetClientId(u8 out[16]) {
    ED_ASSERT(out != nullptr, kAuthCmdSrc, __LINE__);
    if (s_auth.clientIdState == 0) {
        wchar computer[257] = {0};
        OsGetComputerName(257, computer);
        u32 hash = StrHashIW(computer, 256);
        Array<u8> stored;
        u32 generation = 0;
        if (ReadStream(GC_STORE_FILE_ID, GC_CLIENT_ID_STREAM, &stored) && stored.count == GC_CLIENT_ID_BYTES) {
            generation = OsLoadLe32(stored.data + 16);
            // The stored id is kept if the computer name still matches or the generation has
            // reached 3. A first id gets generation 1; two name changes make new ids with 2 and 3,
            // and after that the id stays whatever the name.
            if (OsLoadLe32(stored.data + 20) == hash || generation >= 3) {
                memcpy(s_auth.clientId, stored.data, 16);
                s_auth.clientIdState = 1;
            }
        }
        stored.FreeStorage();
        if (s_auth.clientIdState == 0) {
            if (OsCreateGuid(s_auth.clientId)) {
                u8 record[GC_CLIENT_ID_BYTES];
                memcpy(record, s_auth.clientId, 16);
                OsStoreLe32(record + 16, generation + 1);
                OsStoreLe32(record + 20, hash);
                WriteStream(GC_STORE_FILE_ID, GC_CLIENT_ID_STREAM, record, sizeof record);
                s_auth.clientIdState = 1;
            } else {
                // With no GUID available the id is all zero, and state 2 prevents another try
                // until GcAuthResetStore.
                memset(s_auth.clientId, 0, 16);
                s_auth.clientIdState = 2;
            }
        }
    }
    memcpy(out, s_auth.clientId, 16);
}

const ExeAddress* GcAuthGetRememberedAddress() {
    if (!s_auth.rememberedLoaded) {
        // Set before reading, so a missing or outdated record is not looked up again on each call.
        s_auth.rememberedLoaded = 1;
        memset(&s_auth.remembered, 0, sizeof s_auth.remembered);
        Array<u8> stored;
        if (ReadStream(GC_STORE_FILE_ID, GC_ADDRESS_STREAM, &stored) && stored.count == GC_ADDRESS_BYTES) {
            // The subtraction is unsigned: a stored time one second ahead of the clock gives
            // 4294967295, which is too old and so rejected.
            u32 age = TimeGetSeconds2001() - OsLoadLe32(stored.data + 24);
            if (age <= GC_ADDRESS_MAX_AGE) memcpy(&s_auth.remembered, stored.data, sizeof(ExeAddress));
        }
        stored.FreeStorage();
    }
    return &s_auth.remembered;
}

// ---- what the message handlers report ----

void GcAuthOnHello(GcAuthCmd* cmd, u32 salt, u32 helloValue) {
    cmd->salt = salt;
    // Only the first hello makes its connection current and starts heartbeat and file check; a
    // later one just updates the salt and hello values.
    if (!s_auth.current) {
        s_auth.current = cmd;
        HeartbeatSend(cmd);
        EvtTimerAdd(OnHeartbeat, cmd->connId, (float)GC_HEARTBEAT_SECONDS);
        SendDataFileCheck(cmd);
        if (cmd->flags & GC_AUTH_HANDSHAKING) {
            cmd->flags &= ~GC_AUTH_HANDSHAKING;
            s_auth.handshaking--;
        }
    }
    g_gc.helloValue = (i32)helloValue;
    g_gc.helloState = 0;
    GcPost(GC_NOTICE_HELLO, &helloValue, 4);
}

void GcAuthOnLoginResult(GcAuthCmd* cmd) {
    // The system information is sent once per connection, though it is collected only once and
    // kept for the later ones.
    if (!(cmd->flags & GC_AUTH_SYSINFO_SENT)) {
        cmd->flags |= GC_AUTH_SYSINFO_SENT;
        static u8 s_info[OS_SYSINFO_SIZE];
        static bool s_infoReady;
        if (!s_infoReady) {
            OsGetSystemInfo(s_info);
            s_infoReady = true;
        }
        u8 clientId[16];
        GcGetClientId(clientId);
        uintptr_t words[4] = {15, OS_SYSINFO_SIZE, (uintptr_t)s_info, (uintptr_t)clientId};
        MsgConnSendWords(cmd->conn, words, 4);
    }
    cmd->flags |= GC_AUTH_LOGGED_IN;
}

void GcAuthOnDataPiece(GcAuthCmd* cmd, const u8* bytes, u32 n) {
    if (n) {
        // The cap covers head and data: 8 + 32768 = 32776 bytes. Once passed, the remaining pieces
        // are ignored until the empty piece ends the transfer.
        if (cmd->overflow || cmd->chunks.count + n > GC_DATA_HEAD_BYTES + GC_DATA_FILE_MAX) {
            if (!cmd->overflow) LogPrintf(2, "Data file update larger than %u bytes dropped", GC_DATA_FILE_MAX);
            cmd->overflow = 1;
            return;
        }
        u32 at = cmd->chunks.count;
        cmd->chunks.Reserve(at + n, at + n);
        memcpy(cmd->chunks.data + at, bytes, n);
        return;
    }
    // The end of the transfer.
    if (!cmd->overflow && cmd->chunks.count >= GC_DATA_HEAD_BYTES) {
        u32 size = OsLoadLe32(cmd->chunks.data);
        u32 crc = OsLoadLe32(cmd->chunks.data + 4);
        u32 packed = cmd->chunks.count - GC_DATA_HEAD_BYTES;
        const u8* src = cmd->chunks.data + GC_DATA_HEAD_BYTES;
        // Coded data is always shorter than what it expands to (stored data has its own
        // size), and nothing expands from nothing.
        bool plausible = size <= GC_DATA_FILE_MAX && packed <= size && (size == 0) == (packed == 0);
        // For example, size 100 from 120 packed bytes is refused, as is size 0 with any data
        // behind the head.
        if (!plausible) {
            LogPrintf(2, "Data file update refused: size %u from %u bytes", size, packed);
        } else {
            u8* out = size ? (u8*)MemAlloc(size, 0, kAuthCmdSrc, __LINE__) : nullptr;
            bool ok = size == 0 || CmpDecompress(out, size, src, packed, nullptr, 0);
            // The CRC covers the expanded bytes, so it is tested after decompression and before
            // the archive is touched.
            if (ok && CrcUpdate(0, out, size) == crc) {
                if (size) {
                    u32 error = 0;
                    HFile f = FileOpenId(GC_DATA_FILE_ID, FILE_OPEN_WRITE, &error);
                    if (f) {
                        FileWrite(f, out, size);
                        HandleClose(f);
                    }
                } else {
                    // A valid update of size 0 means that the file is to be removed.
                    wchar name[FILE_ID_NAME_CHARS];
                    FileMakeIdName(GC_DATA_FILE_ID, name);
                    u32 error = 0;
                    FileDelete(name, &error);
                }
                // The next check then reports the new contents without reading the file.
                s_auth.dataFileCrc = crc;
            } else {
                LogPrintf(2, "Data file update does not check");
            }
            if (out) MemFree(out);
        }
    }
    // Reset after success and refusal alike, so the next transfer starts from an empty buffer.
    cmd->chunks.FreeStorage();
    cmd->chunks.growStep = 256;
    cmd->overflow = 0;
    // The state and notice mark the end of a transfer, not its success; a refused update posts
    // them too.
    g_gc.dataFileState = 0;
    GcPost(GC_NOTICE_DATA_FILE, nullptr, 0);
}
