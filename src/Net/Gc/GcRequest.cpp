// The session's requests: one queue run strictly in order on the game thread, the runner
// that connects, sends and completes the head request, cancellation, and the account,
// character, play and game-connect requests.
#include <string.h>

#include <initializer_list>

#include <new>

#include "Base/Crypt/GmEntropy.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Gc/GmLogin.h"

namespace {

// Tag handed to the allocator and the assertions for everything raised from here.
const char kRequestSrc[] = "GcApi";

}  // namespace

// The queue's links sit at a fixed offset in every request class (the first member after
// the virtual table).
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {
// A request joins this list in its base constructor and leaves it in its destructor. RunOne works
// on the head alone, so a head that is still waiting holds back whatever is queued behind it.
List<GcRequest> s_queue;
bool s_queueReady;
// The last serial given out. Zero is never given to a request, so looking up serial 0 finds
// nothing.
u32 s_serial;
// Set while GcRunRequests is looping. A request queued from inside Start, Send or Complete makes a
// nested call that returns at once, and the outer loop picks the new request up in its turn.
bool s_running;

// The list must know where the link sits inside a request before it is first used, so the
// functions here that walk or extend the queue call this first. Later calls return at once.
void QueueReady() {
    if (s_queueReady) return;
    s_queue.SetLinkOffset((i32)offsetof(GcRequest, link));
    s_queueReady = true;
}

// Hands one message to the authentication connection as an array of words: the message number
// first, then usually the request's serial, then values or pointers cast to uintptr_t. The request
// classes write ::Send because their own Send member hides this name.
void Send(std::initializer_list<uintptr_t> words) { GcAuthSend(words.begin(), (u32)words.size()); }

void Post(u32 code, const void* record, u32 size) { GcPost(code, record, size); }

// Copies in lower case and takes a null source as an empty string.
void LowerCopy(wchar* dst, const wchar* src, u32 chars) { StrCopyLowerW(dst, src ? src : u"", chars); }

bool SameName(const wchar* a, const wchar* b) { return StrCmpW(a, b) == 0; }
}  // namespace

// ---- the base ----

GcRequest::GcRequest(u32 code, u32 proto) {
    QueueReady();
    // The link has to be initialised before LinkLast below can use it.
    ListLink::InitInNode(this, offsetof(GcRequest, link));
    kind = GC_KIND_REQUEST | code;
    protocol = proto;
    state = GC_STATE_NEW;
    result = 0;
    connId = 0;
    unanswered = false;
    serial = ++s_serial;
    // Skips zero when the counter wraps: after 0xFFFFFFFF the increment gives 0, and both the
    // request and the counter become 1.
    if (serial == 0) serial = s_serial = 1;
    // The request is in the queue from here on, before the derived constructor has run and before
    // the creating function has filled its fields. Nothing may run the queue until those fields
    // are set, which is why GcQueue is the last call in each creating function.
    s_queue.LinkLast(this);
}

// Unlinking here means that deleting a request is also what takes it off the queue; the runner and
// GcDestroyRequests both rely on it.
GcRequest::~GcRequest() { ListLink::Unlink(&link); }

// Returning true lets the runner go on to wait for the connection. Returning false leaves the
// request in GC_STATE_NEW, so Start is called again on the next run. This default aims the
// connection at the remembered address before its status is asked for.
bool GcRequest::Start() {
    GcConnSetTarget(1, GcAuthGetRememberedAddress());
    return true;
}

// The zeroed block gives the derived classes' fields their starting values, since their
// constructors do not set them. Counts, flags and result records a reply never fills therefore
// stay zero.
void* GcRequest::operator new(size_t bytes) { return MemAlloc((u32)bytes, MEM_FLAG_ZERO, kRequestSrc, __LINE__); }
void GcRequest::operator delete(void* block) { MemFree(block); }

// Finds a request that can still take a reply: sent, and with no result yet. One that was
// cancelled or has failed but is still queued gives null.
GcRequest* GcFindWaiting(u32 serial) {
    GcRequest* r = GcFindQueued(serial);
    return r && r->state == GC_STATE_SENT && r->result == 0 ? r : nullptr;
}

GcRequest* GcFindQueued(u32 serial) {
    QueueReady();
    if (!s_queue.HasNodes()) return nullptr;
    for (GcRequest* r = s_queue.First(); r; r = s_queue.Next(r))
        if (r->serial == serial) return r;
    return nullptr;
}

// The constructor has already linked the request, so all that is left is to run the queue. The run
// may finish and delete the request, so the caller must not use its pointer afterwards.
void GcQueue(GcRequest* request) {
    (void)request;
    GcRunRequests();
}

// Deletes without calling Complete, so no notice is posted for these requests. The loop advances
// because each destructor unlinks its request.
void GcDestroyRequests() {
    QueueReady();
    while (s_queue.HasNodes()) delete s_queue.First();
}

// The next request gets the number after this one; setting 0xFFFFFFFF makes it 1, which exercises
// the wrap.
void GcTestSetSerial(u32 serial) { s_serial = serial; }

namespace {

// The protocol's connection: 0 with its id, -1 while connecting, else a status code.
i32 AskConnection(u32 protocol, u32* id) {
    if (protocol == GC_PROTOCOL_AUTH) return GcAuthGetStatus(id);
    if (protocol == GC_PROTOCOL_GAME) {
        *id = 0;
        // The game side has no id here, so the id stays 0. That equals the connId stored when the
        // request was sent, and RunOne's id comparison then holds for as long as the status is 0.
        return GcGameGetStatus();
    }
    EdAssertFail("protocol", kRequestSrc, __LINE__);
}

// Works on one request; true when it was finished and destroyed.
bool RunOne(GcRequest* r) {
    // Each pass makes one step: new, connecting, sent. The loop ends on a nonzero result, which
    // means failure or cancellation, or on GC_STATE_REPLIED, which is needed because success
    // leaves the result at 0. A request cancelled before its turn skips the loop and goes straight
    // to Complete, so it is never sent.
    while (r->result == 0 && r->state != GC_STATE_REPLIED) {
        // Kept for the progress check at the bottom of the loop: a pass that changed neither state
        // nor result would repeat for ever.
        u32 state = r->state;
        i32 result = r->result;
        u32 id = 0;
        if (state == GC_STATE_NEW) {
            // Not ready to start. Returning false also stops GcRunRequests, so the later requests
            // wait too.
            if (!r->Start()) return false;
            r->state = GC_STATE_CONNECTING;
        } else if (state == GC_STATE_CONNECTING) {
            i32 s = AskConnection(r->protocol, &id);
            if (s == GC_STATUS_CONNECTING) return false;
            // A failed connection becomes the request's result, so Complete reports it although
            // nothing was sent.
            if (s != 0) {
                r->result = s;
            } else {
                // Remembered so that a later check can tell this connection from one that replaced
                // it.
                r->connId = id;
                r->Send();
                // Set after Send returns, so GcFindWaiting does not offer the request while its
                // message is still being put together.
                r->state = GC_STATE_SENT;
            }
        } else if (state == GC_STATE_SENT) {
            // A sent request whose authentication connection went away lost it, whatever the
            // connection manager would say about the next attempt; the game side answers with
            // its own status (a refusal, a failed connect, a close).
            i32 s = AskConnection(r->protocol, &id);
            // Same connection and no reply yet, so keep waiting. If a request went out on
            // connection 5 and the status is now 0 with id 6, the test fails and the next one
            // reports the connection as lost.
            if (s == 0 && id == r->connId) return false;
            if (s == 0 || s == GC_STATUS_CONNECTING || r->protocol == GC_PROTOCOL_AUTH)
                r->result = GC_RESULT_CONNECTION_LOST;
            else
                r->result = s;
        }
        if (r->state == state && r->result == result) EdAssertFail("progress", kRequestSrc, ED_LINE(1124));
    }
    // A request whose asker is gone still completes (and wipes what it holds), unheard.
    GcHoldPosts(r->unanswered);
    r->Complete();
    // The hold is lifted before the logged-in notice below, so that notice is posted normally even
    // when the request itself was unanswered.
    GcHoldPosts(false);
    // The kind is tested after Complete because Play sets GC_KIND_LOGIN_CHANGE there; other
    // classes set it in Send.
    if (r->result == 14 || (r->kind & GC_KIND_LOGIN_CHANGE)) {
        u32 loggedIn = GcIsLoggedIn() ? 1 : 0;
        Post(GC_NOTICE_LOGGED_IN, &loggedIn, 4);
    }
    delete r;
    return true;
}

}  // namespace

// Finishes requests from the head until the queue is empty or the head has to wait. Each call
// resumes the head from its stored state, so a waiting request moves on only when this is called
// again.
void GcRunRequests() {
    QueueReady();
    if (s_running) return;
    s_running = true;
    while (s_queue.HasNodes() && RunOne(s_queue.First())) {
    }
    s_running = false;
}

// The upper half of the mask matches a request that shares any of those kind flags, and the lower
// half matches an equal request code. This only marks the result; each request still completes and
// posts its notice when a run reaches it.
void GcCancelRequests(u32 mask) {
    QueueReady();
    if (s_queue.HasNodes()) {
        for (GcRequest* r = s_queue.First(); r; r = s_queue.Next(r)) {
            if ((r->kind & mask & 0xFFFF0000u) || r->Code() == (mask & 0xFFFF)) r->result = GC_RESULT_CANCELLED;
        }
    }
    // Done whether or not a request matched, so an open game connection is closed even with an
    // empty queue.
    if (mask & GC_KIND_CLOSE_GAME) GcDisconnectGame();
}

// Cancels by code alone, since the mask strips any kind flags, then runs the queue so that a
// cancelled head completes now. A cancelled request behind a head that is still waiting completes
// when its turn comes.
void GcCancelRequest(u32 code) {
    if (code == 1) GcPortalCancelLogin();
    GcCancelRequests(code & 0xFFFF);
    GcRunRequests();
}

// Like GcCancelRequest, but the requests complete with posts held, so their own notices go
// unheard. It does not touch the portal login.
void GcCancelRequestUnanswered(u32 code) {
    QueueReady();
    if (s_queue.HasNodes()) {
        for (GcRequest* r = s_queue.First(); r; r = s_queue.Next(r)) {
            if (r->Code() != (code & 0xFFFF)) continue;
            r->result = GC_RESULT_CANCELLED;
            r->unanswered = true;
        }
    }
    GcRunRequests();
}

// ---- 0: create account ----

namespace {
struct CreateAccount : GcRequest {
    wchar name[GC_ACCOUNT_CHARS];
    // The password is not kept: GcCreateAccount reduces it to this digest before the request is
    // queued.
    u8 digest[GM_DIGEST_BYTES];
    struct {
        i32 result;
        u64 mask1, mask2;
        wchar accountName[GC_ACCOUNT_CHARS];
        ExeAddress address;
        u32 value;
    } rec;
    CreateAccount() : GcRequest(0, GC_PROTOCOL_AUTH) {}
    // Replaces the base Start, so the remembered address is not used for this request.
    bool Start() override {
        GcAuthSelect(0);
        return true;
    }
    void Send() override {
        ::Send({3, serial, (uintptr_t)name, (uintptr_t)digest});
        GcForgetAccount();
        // Set on sending, so a request that ends earlier does not by this flag cause the logged-in
        // notice.
        kind |= GC_KIND_LOGIN_CHANGE;
    }
    void OnText(const wchar* text) override { GcCopyText(rec.accountName, text, GC_ACCOUNT_CHARS); }
    void OnAddress(const ExeAddress* address, u32 value) override {
        rec.address = *address;
        rec.value = value;
    }
    void Complete() override {
        rec.result = result;
        // Applies to any cancelled request of this class, including one that was never sent.
        if (result == GC_RESULT_CANCELLED) GcConnCloseProtocol(GC_PROTOCOL_AUTH);
        Post(13, &rec, sizeof rec);
    }
};

// ---- 1: login ----
struct Login : GcRequest {
    u8 userId[16];
    u8 token[16];
    wchar name[GC_NAME_CHARS];
    wchar second[GC_NAME_CHARS];
    // When nonzero, a successful login sends one further message from Complete.
    u32 omitted;
    GcLoginResult rec;
    u32 featureCount;
    u32 features[50];
    Login() : GcRequest(1, GC_PROTOCOL_AUTH) {}
    bool Start() override {
        GcAuthSelect(0);
        return true;
    }
    void Send() override {
        ::Send({56, serial, (uintptr_t)userId, (uintptr_t)token, (uintptr_t)name, (uintptr_t)second});
        // The request holds its own copies of both names, so Complete can put them back into g_gc
        // whatever this clears.
        GcForgetAccount();
        kind |= GC_KIND_LOGIN_CHANGE;
    }
    void OnAddress(const ExeAddress* address, u32 value) override {
        rec.address = *address;
        // GcOnLoginReply writes the same field, so the later of the two calls decides the
        // territory that Complete stores.
        rec.accountTerritory = (i32)value;
    }
    void Complete() override;
};

// Posts the record whatever the result, with the names that were asked for. The session state in
// g_gc is taken over from the record only on success.
void Login::Complete() {
    rec.result = result;
    GcCopyText(rec.accountName, g_gc.accountName, GC_ACCOUNT_CHARS);
    GcCopyText(rec.characterName, name, GC_NAME_CHARS);
    GcCopyText(rec.secondName, second, GC_NAME_CHARS);
    if (result == 0) {
        g_gc.accountTerritory = g_gc.territory = rec.accountTerritory;
        g_gc.accountType = rec.accountType;
        memcpy(g_gc.accountId, rec.accountId, 16);
        memcpy(g_gc.characterId, rec.characterId, 16);
        g_gc.accountType = rec.accountType;
        GcSetMasks(rec.mask1, rec.mask2, featureCount, features);
        g_gc.renameCount = rec.renameCount;
        GcCopyText(g_gc.characterName, name, GC_NAME_CHARS);
        GcCopyText(g_gc.secondLoginName, second, GC_NAME_CHARS);
        // With no character name asked for, the first one in the list becomes current. The posted
        // record was filled above and keeps the empty name.
        if (!g_gc.characterName[0] && g_gc.characters.count)
            GcCopyText(g_gc.characterName, g_gc.characters.At(0)->name, GC_NAME_CHARS);
        u32 id;
        // The status is asked again because the connection may have gone since the reply came; the
        // id is not needed.
        if (omitted && GcAuthGetStatus(&id) == 0) ::Send({14, 1});
    } else if (result == GC_RESULT_CANCELLED) {
        GcConnCloseProtocol(GC_PROTOCOL_AUTH);
    }
    Post(GC_NOTICE_LOGIN, &rec, sizeof rec);
}
}  // namespace

// Copies a login-style reply into whichever request asked for it. The request code decides the
// class to cast to, so each case must match the code its constructor passes. The request is not
// finished here, and other codes are ignored.
void GcOnLoginReply(GcRequest* q, const GcLoginReply* reply) {
    switch (q->Code()) {
    case 1: {
        Login* r = static_cast<Login*>(q);
        r->rec.accountTerritory = reply->territory;
        r->rec.loginValue = reply->value;
        r->rec.mask1 = reply->mask1;
        r->rec.mask2 = reply->mask2;
        memcpy(r->rec.accountId, reply->accountId, 16);
        memcpy(r->rec.characterId, reply->characterId, 16);
        r->rec.accountType = reply->accountType;
        // Limits the count to what the features array holds: a reply with 60 features keeps the
        // first 50, so 200 bytes are copied.
        r->featureCount = reply->featureCount <= 50 ? reply->featureCount : 50;
        memcpy(r->features, reply->features, 4 * r->featureCount);
        r->rec.flag = reply->flag;
        r->rec.renameCount = reply->renameCount;
        break;
    }
    case 17:
        // Goes through a function because SelectCharacter is defined further down.
        GcOnSelectCharacterId(q, reply->characterId);
        break;
    case 0: {
        CreateAccount* r = static_cast<CreateAccount*>(q);
        r->rec.mask1 = reply->mask1;
        r->rec.mask2 = reply->mask2;
        break;
    }
    default:
        break;
    }
}

// The request must be a login, as the cast is unchecked. The state is posted at once instead of
// waiting for Complete, and ChangeName::Complete later consults it.
void GcOnLoginAccountState(GcRequest* q, u32 state) {
    static_cast<Login*>(q)->rec.accountState = state;
    g_gc.accountState = state;
    GcPost(GC_NOTICE_ACCOUNT_STATE, &state, 4);
}

void GcOnLoginEnd(GcRequest* q, u32 a, u32 b) {
    Login* r = static_cast<Login*>(q);
    r->rec.extra[0] = a;
    r->rec.extra[1] = b;
}

void GcOnLoginCode(GcRequest* q, const u8 code[12]) {
    Login* r = static_cast<Login*>(q);
    // Tells the receiver that the code bytes were filled in; it stays 0 from the zeroed allocation
    // otherwise.
    r->rec.hasCode = 1;
    memcpy(r->rec.code, code, 12);
}

void GcMakeLoginRequest(const u8 userId[16], const u8 token[16], u32 omitted, const wchar* name) {
    Login* r = new Login();
    memcpy(r->userId, userId, 16);
    memcpy(r->token, token, 16);
    r->omitted = omitted;
    GcCopyText(r->name, name, GC_NAME_CHARS);
    // Copied while the request is made, since Send later calls GcForgetAccount.
    GcCopyText(r->second, g_gc.secondLoginName, GC_NAME_CHARS);
    GcQueue(r);
}

void GcCreateAccount(const wchar* accountName, const wchar* password) {
    CreateAccount* r = new CreateAccount();
    LowerCopy(r->name, accountName, GC_ACCOUNT_CHARS);
    // Uses the lower-cased copy of the name, so the case in which the name was typed does not
    // change the digest. A null password counts as empty.
    GmCredentialDigest(r->name, password ? password : u"", r->digest);
    GcQueue(r);
}

// ---- 2 and 5: account name and password ----

namespace {
// Proves knowledge of the old password without sending it: the digest covers a fresh random
// number, the connection's salt and the old credential digest. The number goes out beside the
// proof, built low byte first, so bytes 1, 2, 0, 0 give 513. Both callers run this from Send, so
// the salt is read once the connection is up and not when the request was queued.
void Proof(const u8 oldDigest[GM_DIGEST_BYTES], u32* random, u8 proof[GM_DIGEST_BYTES]) {
    u8 bytes[4] = {0, 0, 0, 0};
    GmEntropyMix4(bytes);
    *random = (u32)bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
    GmChallengeDigest(*random, GcAuthGetSalt(), oldDigest, proof);
}

struct ChangeName : GcRequest {
    wchar password[GM_PASSWORD_MAX_CHARS + 1];
    struct {
        i32 result;
        wchar oldName[GC_ACCOUNT_CHARS];
        wchar newName[GC_ACCOUNT_CHARS];
    } rec;
    ChangeName() : GcRequest(2, GC_PROTOCOL_AUTH) {}
    void Send() override {
        u8 oldDigest[GM_DIGEST_BYTES], newDigest[GM_DIGEST_BYTES], proof[GM_DIGEST_BYTES];
        // The digest mixes in the account name, so a new name needs a new digest even though the
        // password stays the same.
        GmCredentialDigest(rec.oldName, password, oldDigest);
        GmCredentialDigest(rec.newName, password, newDigest);
        u32 random;
        Proof(oldDigest, &random, proof);
        // An unchanged name is sent as an empty string. Both names were lower-cased when queued,
        // so "Bob" and "bob" count as the same.
        const wchar* sent = SameName(rec.oldName, rec.newName) ? u"" : rec.newName;
        ::Send({5, serial, random, (uintptr_t)proof, (uintptr_t)newDigest, (uintptr_t)sent});
        memset(password, 0, sizeof password);
    }
    void Complete() override {
        // Wiped again because a request that is cancelled or fails to connect never reaches Send.
        memset(password, 0, sizeof password);
        rec.result = result;
        // In other account states the session keeps its old name even after success; the notice
        // still carries the new one.
        if (result == 0 && (g_gc.accountState == 2 || g_gc.accountState == 3))
            GcCopyText(g_gc.accountName, rec.newName, GC_ACCOUNT_CHARS);
        Post(16, &rec, sizeof rec);
    }
};

struct ChangePassword : GcRequest {
    wchar oldPassword[GM_PASSWORD_MAX_CHARS + 1];
    wchar newPassword[GM_PASSWORD_MAX_CHARS + 1];
    struct {
        i32 result;
        wchar accountName[GC_ACCOUNT_CHARS];
    } rec;
    ChangePassword() : GcRequest(5, GC_PROTOCOL_AUTH) {}
    void Send() override {
        u8 oldDigest[GM_DIGEST_BYTES], newDigest[GM_DIGEST_BYTES], proof[GM_DIGEST_BYTES];
        // The name is read at send time, so it reflects whatever the requests ahead in the queue
        // did to it.
        GmCredentialDigest(g_gc.accountName, oldPassword, oldDigest);
        GmCredentialDigest(g_gc.accountName, newPassword, newDigest);
        u32 random;
        Proof(oldDigest, &random, proof);
        ::Send({25, serial, random, (uintptr_t)proof, (uintptr_t)newDigest});
        memset(oldPassword, 0, sizeof oldPassword);
        memset(newPassword, 0, sizeof newPassword);
    }
    void Complete() override {
        // Covers requests that end without having been sent.
        memset(oldPassword, 0, sizeof oldPassword);
        memset(newPassword, 0, sizeof newPassword);
        rec.result = result;
        LowerCopy(rec.accountName, g_gc.accountName, GC_ACCOUNT_CHARS);
        Post(19, &rec, sizeof rec);
    }
};

// ---- requests with a serial and nothing else ----
struct Simple : GcRequest {
    // The message to send and the notice to post. GcSendValidationRequest uses code 3, message 23
    // and notice 17, and the notice carries just the 4-byte result.
    u32 message;
    u32 notice;
    Simple(u32 code, u32 msg, u32 note) : GcRequest(code, GC_PROTOCOL_AUTH), message(msg), notice(note) {}
    void Send() override { ::Send({message, serial}); }
    void Complete() override { Post(notice, &result, 4); }
};

struct SubmitName : GcRequest {
    struct {
        i32 result;
        wchar name[GC_ACCOUNT_CHARS];
    } rec;
    SubmitName() : GcRequest(4, GC_PROTOCOL_AUTH) {}
    void Send() override { ::Send({24, serial, (uintptr_t)rec.name}); }
    void Complete() override {
        rec.result = result;
        Post(18, &rec, sizeof rec);
    }
};

// ---- 7: account data ----
struct AccountData : GcRequest {
    // The request's own copy of the data, because g_gc.accountData can be replaced by a later
    // store while this one waits.
    Array<u8> bytes;
    AccountData() : GcRequest(7, GC_PROTOCOL_AUTH) {}
    // Runs on either way out, after completion or from GcDestroyRequests, as both delete the
    // request.
    ~AccountData() override { bytes.FreeStorage(); }
    void Send() override {
        ::Send({33, serial, bytes.count});
        u32 at = 0;
        // The total size has gone out first; the data follows in pieces of at most 512 bytes. 1100
        // bytes go as 512, 512 and 76. Empty data still sends one piece, with length 0 and a null
        // pointer.
        do {
            u32 n = bytes.count - at < 512 ? bytes.count - at : 512;
            ::Send({32, serial, n, (uintptr_t)(bytes.data ? bytes.data + at : nullptr)});
            at += n;
        } while (at < bytes.count);
    }
    void Complete() override {
        // A 0 here lets GcStoreAccountData skip an identical store; after a failure the same data
        // is sent again.
        g_gc.accountDataState = result;
        Post(21, &result, 4);
    }
};

// ---- 9 and 10: contact details ----
const u32 kContactChars[7] = {28, 28, 32, 32, 12, 28, 28};
// The array sizes must stay equal to kContactChars, which the copy loops use as limits for the
// text At returns.
struct Contact {
    wchar t0[28], t1[28], t2[32], t3[32], t4[12], t5[28], t6[28];
    // The index must be below 7; nothing checks it.
    wchar* At(u32 k) {
        wchar* const all[7] = {t0, t1, t2, t3, t4, t5, t6};
        return all[k];
    }
};

struct SetContact : GcRequest {
    Contact texts;
    SetContact() : GcRequest(9, GC_PROTOCOL_AUTH) {}
    void Send() override {
        ::Send({40, serial, (uintptr_t)texts.t0, (uintptr_t)texts.t1, (uintptr_t)texts.t2, (uintptr_t)texts.t3,
                (uintptr_t)texts.t4, (uintptr_t)texts.t5, (uintptr_t)texts.t6});
    }
    void Complete() override { Post(23, &result, 4); }
};

struct GetContact : GcRequest {
    struct {
        i32 result;
        Contact texts;
    } rec;
    GetContact() : GcRequest(10, GC_PROTOCOL_AUTH) {}
    void Send() override { ::Send({34, serial}); }
    void Complete() override {
        rec.result = result;
        Post(24, &rec, sizeof rec);
    }
};

// ---- 11: account content ----
struct Content : GcRequest {
    struct {
        i32 result;
        u32 value;
        u32 count;
        u32 entries[8][2];
    } rec;
    Content() : GcRequest(11, GC_PROTOCOL_AUTH) {}
    void Send() override { ::Send({21, serial}); }
    void Complete() override {
        rec.result = result;
        Post(25, &rec, sizeof rec);
    }
};

// ---- 12: delete character ----
struct DeleteCharacter : GcRequest {
    struct {
        i32 result;
        wchar name[GC_NAME_CHARS];
    } rec;
    DeleteCharacter() : GcRequest(12, GC_PROTOCOL_AUTH) {}
    void Send() override {
        if (SameName(rec.name, g_gc.characterName)) {
            // The current character is cleared when the deletion is sent, not when it is answered,
            // and a failure does not bring it back. The kind flag then makes the runner post the
            // logged-in state.
            memset(g_gc.characterName, 0, sizeof g_gc.characterName);
            memset(g_gc.characterId, 0, sizeof g_gc.characterId);
            kind |= GC_KIND_LOGIN_CHANGE;
        }
        ::Send({7, serial, (uintptr_t)rec.name});
    }
    void Complete() override {
        rec.result = result;
        // Success does not take the character out of the list here; it starts a countdown at 3600,
        // which CreateCharacter sets back to 0 for a name made again. A null summary leaves
        // nothing to mark.
        if (result == 0)
            if (GcCharacterSummary* c = GcAddCharacter(rec.name)) c->deletionCountdown = 3600;
        Post(33, &rec, sizeof rec);
    }
};

// ---- 14: district counts ----
struct Districts : GcRequest {
    struct {
        i32 result;
        u32 a, b, c;
        u32 total;
        u32 counts[GC_DISTRICT_SLOTS];
    } rec;
    // Replaces the whole kind the base has set. The low half is still 0xE, which is 14, so
    // matching by code keeps working.
    Districts() : GcRequest(14, GC_PROTOCOL_AUTH) { kind = 0xC000000Eu; }
    // The last two arguments swap places in the message: a, b, c of 1, 2, 3 go out as 1, 3, 2.
    void Send() override {
        memset(rec.counts, 0, sizeof rec.counts);
        rec.total = 0;
        ::Send({11, serial, rec.a, rec.c, rec.b});
    }
    void Complete() override {
        rec.result = result;
        Post(27, &rec, sizeof rec);
    }
};

// ---- 15: play ----
struct Play : GcRequest {
    GcPlayResult rec;
    Play() : GcRequest(15, GC_PROTOCOL_AUTH) { kind |= GC_KIND_PLAY; }
    void Send() override {
        // The top bit must be clear and the low five bits must equal 2 for the message that
        // carries extraId. Kind 34 qualifies, as 34 & 31 is 2; kind 11 does not and goes out with
        // fifth instead. The territory is cast through u32 so that a negative one is not
        // sign-extended into a 64-bit word.
        if ((i32)rec.kind >= 0 && (rec.kind & 31) == 2)
            ::Send({37, serial, rec.kind, rec.second, rec.third, (uintptr_t)(u32)rec.territory,
                    (uintptr_t)rec.extraId});
        else
            ::Send({41, serial, rec.kind, rec.second, rec.third, (uintptr_t)(u32)rec.territory, rec.fifth});
    }
    void OnAddress(const ExeAddress* address, u32 value) override {
        rec.address = *address;
        // Replaces the territory that was asked for, so a successful Complete stores this one in
        // the session.
        rec.territory = (i32)value;
    }
    void Complete() override {
        rec.result = result;
        if (result == 0) g_gc.territory = rec.territory;
        // Set here for every outcome, cancellation included, so the runner posts the logged-in
        // state after each play request.
        kind |= GC_KIND_LOGIN_CHANGE;
        Post(29, &rec, sizeof rec);
    }
};

// ---- 16: game connect ----
struct ConnectGame : GcRequest {
    struct {
        i32 result;
        u32 a, b;
        ExeAddress address;
        u32 c, d, e;
    } rec;
    ConnectGame() : GcRequest(16, GC_PROTOCOL_GAME) { kind |= GC_KIND_PLAY; }
    bool Start() override {
        // Another connect attempt is still in progress, so the request stays new and is tried
        // again on a later run.
        if (GcGameIsConnecting()) return false;
        memset(g_gc.latency, 0, sizeof g_gc.latency);
        u8 header[64];
        // The account and character ids are read now and not when queued, so a login or character
        // selection that finished ahead in the queue is taken into account.
        GcConnGameHeader(header, rec.a, rec.b, rec.c, g_gc.accountId, g_gc.characterId, rec.d, rec.e);
        GcGameConnect(serial, &rec.address, header, sizeof header);
        return true;
    }
    void Complete() override {
        rec.result = result;
        Post(30, &rec, sizeof rec);
    }
};

// ---- 17: select character ----
struct SelectCharacter : GcRequest {
    struct {
        i32 result;
        wchar name[GC_NAME_CHARS];
        u8 characterId[16];
        ExeAddress address;
        u32 value;
    } rec;
    SelectCharacter() : GcRequest(17, GC_PROTOCOL_AUTH) {}
    void Send() override {
        // The current character is dropped as soon as the selection is sent. Complete fills it in
        // again on success, while a failure leaves none selected.
        memset(g_gc.characterName, 0, sizeof g_gc.characterName);
        memset(g_gc.characterId, 0, sizeof g_gc.characterId);
        kind |= GC_KIND_LOGIN_CHANGE;
        ::Send({10, serial, (uintptr_t)rec.name});
    }
    void OnAddress(const ExeAddress* address, u32 value) override {
        rec.address = *address;
        rec.value = value;
    }
    void Complete() override {
        rec.result = result;
        if (result == 0) {
            // The chosen character becomes the one played: its id and its name.
            memcpy(g_gc.characterId, rec.characterId, 16);
            GcCopyText(g_gc.characterName, rec.name, GC_NAME_CHARS);
        }
        Post(35, &rec, sizeof rec);
    }
};

// ---- 18: create character ----
struct CreateCharacter : GcRequest {
    // Not part of the message; on success it becomes the id in the local character list.
    u8 value[16];
    struct {
        i32 result;
        u32 size;
        wchar name[GC_NAME_CHARS];
        u8 bytes[GC_APPEARANCE_BYTES];
    } rec;
    CreateCharacter() : GcRequest(18, GC_PROTOCOL_AUTH) {}
    void Send() override { ::Send({9, serial, (uintptr_t)rec.name, rec.size, (uintptr_t)rec.bytes}); }
    void Complete() override {
        rec.result = result;
        if (result == 0) {
            if (GcCharacterSummary* c = GcAddCharacter(rec.name)) {
                c->deletionCountdown = 0;
                c->appearanceBytes = rec.size;
                memcpy(c->id, value, 16);
                // Copies the whole array and not just size bytes. What lies past size is zero,
                // because the request's memory starts out zeroed.
                memcpy(c->appearance, rec.bytes, sizeof c->appearance);
            }
        }
        Post(36, &rec, sizeof rec);
    }
};

// ---- 19: rename ----
struct Rename : GcRequest {
    u32 message;
    u32 notice;
    struct {
        i32 result;
        wchar newName[GC_NAME_CHARS];
        wchar oldName[GC_NAME_CHARS];
    } rec;
    Rename(u32 msg, u32 note) : GcRequest(19, GC_PROTOCOL_AUTH), message(msg), notice(note) {}
    void Send() override { ::Send({message, serial, (uintptr_t)rec.oldName, (uintptr_t)rec.newName}); }
    void Complete() override {
        rec.result = result;
        if (result == 0) {
            // The list entry is looked up by the old name and then renamed in place, so it keeps
            // its other data apart from the value reset below.
            if (GcCharacterSummary* c = GcAddCharacter(rec.oldName)) {
                GcCopyText(c->name, rec.newName, GC_NAME_CHARS);
                c->value = 0;
            }
        }
        Post(notice, &rec, sizeof rec);
    }
};

// ---- 22: friends ----
struct FriendRecord {
    // Shared by AddFriend and GcPostFriendNotice, so receivers of the friend notice see one layout
    // from both.
    i32 result;
    u32 value;
    wchar friendText[GC_NAME_CHARS];
    wchar name[GC_NAME_CHARS];
};

struct AddFriend : GcRequest {
    bool withText;
    FriendRecord rec;
    AddFriend() : GcRequest(22, GC_PROTOCOL_AUTH) {}
    void Send() override {
        if (withText)
            ::Send({26, serial, rec.value, (uintptr_t)rec.friendText, (uintptr_t)rec.name});
        else
            ::Send({12, serial, rec.value, (uintptr_t)rec.name});
    }
    void OnText(const wchar* text) override {
        // A nonempty text replaces the name that was asked for in the posted record; an empty one
        // leaves it as it was.
        if (text[0]) GcCopyText(rec.name, text, GC_NAME_CHARS);
    }
    void Complete() override {
        rec.result = result;
        Post(GC_NOTICE_FRIEND, &rec, sizeof rec);
    }
};

// ---- 37 and 38 ----
struct SelectQuery : GcRequest {
    struct {
        i32 result;
        u32 value;
    } rec;
    SelectQuery() : GcRequest(37, GC_PROTOCOL_AUTH) {}
    void Send() override { ::Send({53, serial}); }
    void Complete() override {
        rec.result = result;
        Post(193, &rec, sizeof rec);
    }
};

struct LoginCode : GcRequest {
    wchar text[10];
    LoginCode() : GcRequest(38, GC_PROTOCOL_AUTH) {}
    void Send() override { ::Send({50, serial, (uintptr_t)text}); }
    void Complete() override { Post(191, &result, 4); }
};
}  // namespace

void GcOnSelectCharacterId(GcRequest* q, const u8* characterId) {
    memcpy(static_cast<SelectCharacter*>(q)->rec.characterId, characterId, 16);
}

void GcChangeAccountName(const wchar* newName, const wchar* password) {
    ChangeName* r = new ChangeName();
    GcCopyText(r->password, password ? password : u"", GM_PASSWORD_MAX_CHARS + 1);
    LowerCopy(r->rec.oldName, g_gc.accountName, GC_ACCOUNT_CHARS);
    LowerCopy(r->rec.newName, newName, GC_ACCOUNT_CHARS);
    GcQueue(r);
}

void GcSendValidationRequest() { GcQueue(new Simple(3, 23, 17)); }

void GcSubmitAccountName(const wchar* name) {
    SubmitName* r = new SubmitName();
    LowerCopy(r->rec.name, name, GC_ACCOUNT_CHARS);
    GcQueue(r);
}

void GcChangePassword(const wchar* oldPassword, const wchar* newPassword) {
    ChangePassword* r = new ChangePassword();
    GcCopyText(r->oldPassword, oldPassword ? oldPassword : u"", GM_PASSWORD_MAX_CHARS + 1);
    GcCopyText(r->newPassword, newPassword ? newPassword : u"", GM_PASSWORD_MAX_CHARS + 1);
    GcQueue(r);
}

bool GcStoreAccountData(u32 size, const void* bytes) {
    // False means nothing was queued; both other ways out return true.
    if (g_gc.accountDataState == -1) return false;
    // If the last store succeeded and the bytes are the same, there is nothing to send. Testing
    // the size for 0 first keeps memcmp away from pointers that may be null.
    if (g_gc.accountDataState == 0 && size == g_gc.accountData.count &&
        (size == 0 || memcmp(bytes, g_gc.accountData.data, size) == 0))
        return true;
    ED_ASSERT(size <= GC_ACCOUNT_DATA_MAX, kRequestSrc, __LINE__);
    // The session's copy is replaced before the store is answered; accountDataState records how
    // that store ended.
    g_gc.accountData.SetAlloc(size, size);
    if (size) memcpy(g_gc.accountData.data, bytes, size);
    AccountData* r = new AccountData();
    r->bytes.SetAlloc(size, size);
    if (size) memcpy(r->bytes.data, bytes, size);
    GcQueue(r);
    return true;
}

void GcSetContactDetails(const wchar* const texts[7]) {
    SetContact* r = new SetContact();
    for (u32 k = 0; k < 7; k++) GcCopyText(r->texts.At(k), texts[k], kContactChars[k]);
    GcQueue(r);
}

void GcGetContactDetails() { GcQueue(new GetContact()); }

// Returns false when the serial led to a different kind of request, leaving it untouched. The
// texts go in before Done, so the notice posted by Complete carries them. The other reply handlers
// that return bool make the same check.
bool GcOnContactDetails(GcRequest* q, const wchar* const texts[7]) {
    if (q->Code() != 10) return false;
    GetContact* r = static_cast<GetContact*>(q);
    for (u32 k = 0; k < 7; k++) GcCopyText(r->rec.texts.At(k), texts[k], kContactChars[k]);
    r->Done(0);
    return true;
}

void GcGetAccountContent() { GcQueue(new Content()); }

bool GcOnAccountContent(GcRequest* q, u32 value, u32 count, const u16* entries) {
    if (q->Code() != 11) return false;
    Content* r = static_cast<Content*>(q);
    r->rec.value = value;
    // Entries past the eighth are dropped: a reply with 10 keeps 8, and the loop below reads no
    // further.
    r->rec.count = count <= 8 ? count : 8;
    for (u32 k = 0; k < r->rec.count; k++) {
        // The reply is a flat list of 16-bit pairs, widened here: entry 2 comes from positions 4
        // and 5.
        r->rec.entries[k][0] = entries[2 * k];
        r->rec.entries[k][1] = entries[2 * k + 1];
    }
    r->Done(0);
    return true;
}

void GcDeleteCharacter(const wchar* name) {
    DeleteCharacter* r = new DeleteCharacter();
    GcCopyText(r->rec.name, name, GC_NAME_CHARS);
    GcQueue(r);
}

void GcGetDistrictCounts(u32 a, u32 b, u32 c) {
    Districts* r = new Districts();
    r->rec.a = a;
    r->rec.b = b;
    r->rec.c = c;
    GcQueue(r);
}

bool GcOnDistrictCounts(GcRequest* q, u32 repeats, const u8* pairs) {
    if (q->Code() != 14) return false;
    Districts* r = static_cast<Districts*>(q);
    r->rec.total = 0;
    for (u32 k = 0; k < repeats && k < GC_DISTRICT_SLOTS; k++) {
        u32 index = pairs[2 * k], count = pairs[2 * k + 1];
        // An index outside the table is not stored, yet its count still goes into the total. A
        // repeated index keeps its last count while the total adds both: pairs 3,10 and 3,4 leave
        // 4 in slot 3 and a total of 14.
        if (index < GC_DISTRICT_SLOTS) r->rec.counts[index] = count;
        r->rec.total += count;
    }
    r->Done(0);
    return true;
}

void GcPlayDefault() {
    // Must come before the new request is made: the constructor links it into the queue, and it
    // would be cancelled along with the older play and game-connect requests.
    GcCancelRequests(GC_KIND_PLAY);
    Play* r = new Play();
    r->rec.kind = 11;
    r->rec.territory = g_gc.territory;
    GcQueue(r);
}

void GcPlay(u32 kind, u32 second, u32 third, i32 territory, const wchar* characterName, const u8 characterId[16],
            const u8 extraId[16], u32 fifth) {
    GcCancelRequests(GC_KIND_PLAY);
    // The session's character changes at once, before the request is sent or answered.
    GcCopyText(g_gc.characterName, characterName, GC_NAME_CHARS);
    if (characterId) memcpy(g_gc.characterId, characterId, 16);
    Play* r = new Play();
    r->rec.kind = kind;
    r->rec.second = second;
    r->rec.third = third;
    // A territory of -3 stands for the session's current one.
    r->rec.territory = territory == -3 ? g_gc.territory : territory;
    // Taken from the session, so it is the id just passed in or, when that was null, the one
    // already current.
    memcpy(r->rec.characterId, g_gc.characterId, 16);
    if (extraId) memcpy(r->rec.extraId, extraId, 16);
    r->rec.fifth = fifth;
    GcQueue(r);
}

// The reply overwrites the kind and second value that were asked for, so the notice reports what
// was granted.
bool GcOnPlayReply(GcRequest* q, u32 kind, u32 second, const ExeAddress* address, u32 value) {
    if (q->Code() != 15) return false;
    Play* r = static_cast<Play*>(q);
    r->rec.kind = kind;
    r->rec.second = second;
    r->rec.address = *address;
    r->rec.value = value;
    r->Done(0);
    return true;
}

void GcConnectGame(u32 a, u32 b, const ExeAddress* address, u32 c, u32 d, u32 e) {
    // Also closes the current game connection. As in GcPlay, cancelling comes before the new
    // request is linked.
    GcCancelRequests(GC_KIND_PLAY | GC_KIND_CLOSE_GAME);
    ConnectGame* r = new ConnectGame();
    r->rec.a = a;
    r->rec.b = b;
    r->rec.address = *address;
    r->rec.c = c;
    r->rec.d = d;
    r->rec.e = e;
    GcQueue(r);
}

void GcSelectCharacter(const wchar* name) {
    SelectCharacter* r = new SelectCharacter();
    GcCopyText(r->rec.name, name, GC_NAME_CHARS);
    GcQueue(r);
}

void GcCreateCharacter(const wchar* name, const u8 value[16], u32 size, const void* bytes) {
    // Checked before anything is allocated, because the copy below writes size bytes into a fixed
    // array.
    ED_ASSERT(size <= GC_APPEARANCE_BYTES, kRequestSrc, __LINE__);
    CreateCharacter* r = new CreateCharacter();
    GcCopyText(r->rec.name, name, GC_NAME_CHARS);
    memcpy(r->value, value, 16);
    r->rec.size = size;
    if (size) memcpy(r->rec.bytes, bytes, size);
    GcQueue(r);
}

namespace {

// Both renames share one class and request code 19, so cancelling by code hits both. They differ
// in the message sent and the notice posted: 42 and 37 for the plain one, 55 and 203 for the paid
// one.
void MakeRename(u32 message, u32 notice, const wchar* oldName, const wchar* newName) {
    Rename* r = new Rename(message, notice);
    GcCopyText(r->rec.oldName, oldName, GC_NAME_CHARS);
    GcCopyText(r->rec.newName, newName, GC_NAME_CHARS);
    GcQueue(r);
}

}  // namespace

void GcRenameCharacter(const wchar* oldName, const wchar* newName) { MakeRename(42, 37, oldName, newName); }
void GcPaidRenameCharacter(const wchar* oldName, const wchar* newName) { MakeRename(55, 203, oldName, newName); }

void GcAddFriend(const wchar* name, u32 value) {
    AddFriend* r = new AddFriend();
    r->withText = false;
    r->rec.value = value;
    GcCopyText(r->rec.name, name, GC_NAME_CHARS);
    GcQueue(r);
}

void GcAddFriendWithText(const wchar* friendText, const wchar* name, u32 value) {
    AddFriend* r = new AddFriend();
    r->withText = true;
    r->rec.value = value;
    GcCopyText(r->rec.friendText, friendText, GC_NAME_CHARS);
    GcCopyText(r->rec.name, name, GC_NAME_CHARS);
    GcQueue(r);
}

void GcPostFriendNotice(u32 value, const wchar* name) {
    FriendRecord rec;
    // This record lives on the stack, so unlike a request's it must be cleared by hand; result 0
    // and an empty friendText are what receivers then see.
    memset(&rec, 0, sizeof rec);
    rec.value = value;
    GcCopyText(rec.name, name, GC_NAME_CHARS);
    GcPost(GC_NOTICE_FRIEND, &rec, sizeof rec);
}

void GcCharacterSelectQuery() { GcQueue(new SelectQuery()); }

// Stores the value without calling Done, unlike the handlers for contact details, account content,
// district counts and play.
bool GcOnSelectQuery(GcRequest* q, u32 value) {
    if (q->Code() != 37) return false;
    static_cast<SelectQuery*>(q)->rec.value = value;
    return true;
}

void GcSendLoginCode(const wchar* text) {
    LoginCode* r = new LoginCode();
    // The limit must match the size of LoginCode's text array.
    GcCopyText(r->text, text, 10);
    GcQueue(r);
}
