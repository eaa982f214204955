// The session's parts as they see each other: the account state, the request base class and
// queue, the connection manager, the dispatcher, the authentication and game channels and the
// portal library.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"
#include "Exe/ExeLookup.h"
#include "Net/Gc/Gc.h"

struct EvtContext;
struct ExeSocket;
struct MsgConn;
struct MsgFlushList;

// ---- account state ----
struct GcAccount {
    wchar accountName[GC_ACCOUNT_CHARS];
    wchar characterName[GC_NAME_CHARS];
    wchar loginCharacterName[GC_NAME_CHARS];
    wchar secondLoginName[GC_NAME_CHARS];
    wchar gameAccountName[GC_ACCOUNT_CHARS];
    // The game accounts of the last portal login (notification 4).
    wchar portalAccounts[GC_PORTAL_ACCOUNTS_MAX][GC_ACCOUNT_CHARS];
    const wchar* portalAccountNames[GC_PORTAL_ACCOUNTS_MAX];
    u32 portalAccountCount;
    u32 nameOmitted;
    u32 portalReady;
    i32 accountTerritory;
    i32 territory;
    u32 accountType;
    u8 accountId[16];
    u8 characterId[16];
    u64 mask1, mask2;
    u64 adjusted1, adjusted2;
    Array<u32> features;
    u32 renameCount;
    u32 accountState;
    Array<GcCharacterSummary> characters;
    Array<GcStoredMessage> messages;
    Array<u8> accountData;
    i32 accountDataState;
    i32 dataFileState;
    i32 helloValue;
    i32 helloState;
    u32 language;
    u32 serverLoad;
    u32 latency[GC_LATENCY_SLOTS];
    MsgFlushList* flushList;
    EvtContext* context;
    GcServices services;
};
extern GcAccount g_gc;
// The state of a session that never started (tests and fuzz targets start afresh with it).
void GcResetState();

// Posts a notice to the session's context.
void GcPost(u32 code, const void* data, u32 size);
// Replaces masks and features and recomputes the adjusted masks.
void GcSetMasks(u64 mask1, u64 mask2, u32 featureCount, const u32* features);
// Clears the current character, the stored messages and features; account data unknown.
void GcForgetAccount();
GcCharacterSummary* GcFindCharacter(const wchar* name);
// The entry of that name, created (zeroed, named) when missing.
GcCharacterSummary* GcAddCharacter(const wchar* name);
void GcAddStoredMessage(const u8 key[16], u32 value, u32 packedTime, const wchar* name, const wchar* secondName,
                        const wchar* text);
void GcAddLatency(u32 ms);
// The Diffie-Hellman parameters of new connections.
const u8* GcDhParams(u32* bytes);
// A portal notification as the game thread receives it (the library may call from a
// thread of its own and its record is copied into this one).
struct GcPortalEvent {
    u32 code;
    u16 status[4];
    u32 value;
    u8 token[16];
    u32 count;      // as the library reported it
    u32 nameCount;  // readable names kept below (at most GC_PORTAL_ACCOUNTS_MAX)
    wchar names[GC_PORTAL_ACCOUNTS_MAX][GC_ACCOUNT_CHARS];
};
// Handles a portal notification on the game thread (GcApi); data is one GcPortalEvent.
void GcPortalOnEvent(const void* data, u32 size);

// Reads a whole file (a path or an archive id name); false when it cannot be opened.
bool GcReadFile(const wchar* name, Array<u8>* out);
// Copies text into a field of chars characters, cut and terminated.
void GcCopyText(wchar* dst, const wchar* src, u32 chars);

// ---- requests ----
enum : u32 {
    GC_KIND_REQUEST = 0x80000000u,
    GC_KIND_PLAY = 0x40000000u,
    GC_KIND_CLOSE_GAME = 0x20000000u,
    GC_KIND_LOGIN_CHANGE = 0x10000000u,

    GC_STATE_NEW = 0,
    GC_STATE_REPLIED = 1,
    GC_STATE_CONNECTING = 2,
    GC_STATE_SENT = 3,

    GC_PROTOCOL_GAME = 0,
    GC_PROTOCOL_AUTH = 3,
};

struct GcRequest {
    ListLink link;
    u32 kind;
    u32 protocol;
    u32 state;
    i32 result;
    u32 connId;
    u32 serial;
    // Cancelled for an asker that is gone: it completes without posting its answer.
    bool unanswered;

    GcRequest(u32 code, u32 protocol);
    virtual ~GcRequest();
    virtual bool Start();
    virtual void Send() {}
    virtual void Complete() = 0;
    virtual void OnText(const wchar* text) {}
    virtual void OnAddress(const ExeAddress* address, u32 value) {}

    u32 Code() const { return kind & 0xFFFF; }
    // The reply arrived: the request is done with this result.
    void Done(i32 value) {
        result = value;
        state = GC_STATE_REPLIED;
    }

    static void* operator new(size_t bytes);
    static void operator delete(void* block);
};

// The queued request with that serial in the sent state, or null.
GcRequest* GcFindWaiting(u32 serial);
// The queued request with that serial in any state, or null.
GcRequest* GcFindQueued(u32 serial);
// While held, GcPost lets what it is given go (the completion of an unanswered request).
void GcHoldPosts(bool hold);
// Queues a new request and runs the queue.
void GcQueue(GcRequest* request);
// Destroys every queued request without completing it.
void GcDestroyRequests();
// A request of another kind than a reply expects: logged and ignored.
void GcLogUnexpected(u32 messageId, GcRequest* request);

// Reply handlers of the request kinds (GcRequest.cpp, GcStore.cpp).
struct GcLoginReply {
    i32 territory;
    u32 value;
    u64 mask1, mask2;
    const u8* accountId;
    const u8* characterId;
    u32 accountType;
    u32 featureCount;
    const u32* features;
    u32 flag;
    u32 renameCount;
};
void GcOnLoginReply(GcRequest* r, const GcLoginReply* reply);
void GcOnSelectCharacterId(GcRequest* r, const u8* characterId);
// The login request that a game token from the portal library makes.
void GcMakeLoginRequest(const u8 userId[16], const u8 token[16], u32 omitted, const wchar* name);
// The serial the next request's follows (tests reach the wrap).
void GcTestSetSerial(u32 serial);
void GcOnLoginAccountState(GcRequest* r, u32 state);
void GcOnLoginEnd(GcRequest* r, u32 a, u32 b);
void GcOnLoginCode(GcRequest* r, const u8 code[12]);
bool GcOnContactDetails(GcRequest* r, const wchar* const texts[7]);
bool GcOnAccountContent(GcRequest* r, u32 value, u32 count, const u16* entries);
bool GcOnDistrictCounts(GcRequest* r, u32 repeats, const u8* pairs);
bool GcOnPlayReply(GcRequest* r, u32 kind, u32 second, const ExeAddress* address, u32 value);
bool GcOnSelectQuery(GcRequest* r, u32 value);
bool GcOnStoreValue(GcRequest* r, u32 value);
bool GcOnStoreCatalogueEnd(GcRequest* r, u32 a, u32 b);
bool GcOnStoreResultWords(GcRequest* r, const u32 values[8]);
// 0 when the lists differ in length (the connection fails).
int GcOnStoreLists(GcRequest* r, u32 countA, const u32* a, u32 countB, const u32* b);
bool GcOnStoreCatalogueEntry(GcRequest* r, u32 value, const u8* blocks, const wchar* text);
bool GcOnStorePhone(GcRequest* r, u32 v1, u32 v2, const wchar* code, const wchar* name, const wchar* text);
// The friend request's result record of notice 38 for a request waiting with that serial.
void GcPostFriendNotice(u32 value, const wchar* name);

// ---- connection manager (GcConn) ----
struct GcConn;
void GcConnStart(u32 port);
bool GcConnSetTarget(u32 target, const ExeAddress* remembered);
void GcConnConnectAuth();
void GcConnLookUp();
void GcConnConnectGame(const ExeAddress* address, const u8* header, u32 headerBytes);
void GcConnCloseProtocol(u32 protocol);
i32 GcConnGetStatus();
void GcConnShutdown();
void GcConnWaitIdle();
// A reference of the dispatcher's server record: claimed when the record is made, released
// when it goes.
void GcConnClaim(GcConn* conn);
// Shuts a connection down whose data or connection was refused here. An authentication
// connection stops being the one under way at once, so that the next request opens a new one
// instead of waiting for this one's close to come back from the socket thread.
void GcConnRefuse(GcConn* conn, ExeSocket* socket);
void GcConnRelease(GcConn* conn);
u32 GcConnGetPort();
// Builds the connect headers.
void GcConnAuthHeader(u8 out[16]);
void GcConnGameHeader(u8 out[64], u32 a, u32 b, u32 c, const u8 accountId[16], const u8 characterId[16], u32 d,
                      u32 e);

// The record of code 5 (posted when a socket connected).
struct GcConnectedRecord {
    ExeSocket* socket;
    GcConn* conn;
    ExeAddress address;
    u32 protocol;
    u32 connId;
    u8 random[20];
};

// ---- dispatcher (GcSrv) ----
enum : u32 {
    GC_EVENT_CONNECT_FAILED = 0,
    GC_EVENT_CONNECTED = 1,
    GC_EVENT_CLOSED = 2,
    GC_EVENT_DESTROY = 3,
    GC_EVENT_DATA = 4,
};
typedef int (*GcProtocolCallback)(u32 event, ExeSocket* socket, u32 size, const void* data, uintptr_t* state);
void GcSrvStart();
void GcSrvStop();
void GcSrvCloseAll();
void GcSrvDestroyAll();

// ---- authentication channel (GcAuthCmd, GcAuthMsg) ----
int GcAuthOnEvent(u32 event, ExeSocket* socket, u32 size, const void* data, uintptr_t* state);
void GcAuthStart();
void GcAuthStop();
void GcAuthSelect(u32 target);
i32 GcAuthGetStatus(u32* connId);
bool GcAuthIsLoggedIn();
void GcAuthSend(const uintptr_t* words, u32 count);
void GcAuthSendRecord(const void* record, u32 bytes);
void GcAuthLogout();
u32 GcAuthGetSalt();
const ExeAddress* GcAuthGetRememberedAddress();
void GcAuthRegisterChannel();
void GcAuthUnregisterChannel();
struct GcAuthCmd;
// Message handlers' view of the channel.
void GcAuthOnHello(GcAuthCmd* cmd, u32 salt, u32 helloValue);
void GcAuthOnLoginResult(GcAuthCmd* cmd);
void GcAuthOnDataPiece(GcAuthCmd* cmd, const u8* bytes, u32 n);
// Forgets the client id and remembered address loaded (tests start afresh).
void GcAuthResetStore();
MsgConn* GcAuthCmdConn(GcAuthCmd* cmd);

// ---- game channel (GcGameCmd) ----
int GcGameOnEvent(u32 event, ExeSocket* socket, u32 size, const void* data, uintptr_t* state);
void GcGameRegisterChannel();
void GcGameUnregisterChannel();
void GcGameConnect(u32 serial, const ExeAddress* address, const u8* header, u32 headerBytes);
bool GcGameIsConnecting();
i32 GcGameGetStatus();
// The answer to the frame-rate question for a counter value.
u32 GcGameFrameRate(u32 counter);

// ---- portal library (GcPortal) ----
typedef void (*GcPortalNotifyProc)(u32 code, uintptr_t user, const void* result);
bool GcPortalLoad(const wchar* host, u32* rightsFlag);
// The library's temporary copy: the bytes written to a file of a new name "DmA%04X.dll" in the
// folder, each name created only when nothing (no file, no link) is there; its path in out
// (OS_PATH_CHARS). False with the system's error when no name can be made or written.
bool GcPortalWriteTemporary(const wchar* folder, const void* bytes, u32 count, wchar* out, u32* error);
void GcPortalCleanup();
void GcPortalUnload();
bool GcPortalIsLoaded();
void GcPortalRegisterNotify(GcPortalNotifyProc proc);
void GcPortalLogin(const wchar* account, const wchar* password, const wchar* languageTag);
const u8* GcPortalGetUserId();
void GcPortalListGameAccounts();
void GcPortalRequestGameToken(const wchar* gameAccount);
void GcPortalCancelLogin();
