// The session's account state, its start and shut-down, the queries and small sends of the
// user interface, and the login through the portal library with its notifications.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Evt/Evt.h"
#include "Exe/In.h"
#include "Exe/OsTime.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Gc/GmLogin.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Keeps the session's account state in one global, g_gc, which the queries read and which login,
// reset and the received data fill. GcStart resets it and brings up the portal, authentication,
// connection and game layers, and GcShutdown takes them down in a fixed order. A portal login goes
// from GcLoginWithPortal to OnPortalNotify, which copies the library's result and brings it to the
// event context, and then to HandlePortalEvent, which asks for the next step or posts a failure.
// Sends to the server need a current authentication connection, so they are skipped or answered
// with its status when there is none. Notices reach the user interface through GcPost, which works
// only between GcStart and GcShutdown.
const char kSrc[] = "GcApi";

}  // namespace

GcAccount g_gc;

namespace {
// GcAuthSend asserts that a current connection exists, so callers check AuthUp or GcAuthGetStatus
// first.
void SendAuth(std::initializer_list<uintptr_t> words) { GcAuthSend(words.begin(), (u32)words.size()); }

// Status 0 is given only for a current connection; one still in its handshake reports
// GC_STATUS_CONNECTING and counts as down here.
bool AuthUp() {
    u32 id;
    return GcAuthGetStatus(&id) == 0;
}

}  // namespace

// The arrays are freed before the memset, which would otherwise wipe the pointers to their
// storage. The services are carried across the wipe, so they may be set before GcStart.
void GcResetState() {
    g_gc.features.FreeStorage();
    g_gc.characters.FreeStorage();
    g_gc.messages.FreeStorage();
    g_gc.accountData.FreeStorage();
    GcServices services = g_gc.services;
    memset((void*)&g_gc, 0, sizeof g_gc);
    g_gc.services = services;
    // The memset also cleared the growth steps, so they must be set again before anything is
    // added.
    g_gc.features.growStep = 16;
    g_gc.characters.growStep = 8;
    g_gc.messages.growStep = 16;
    g_gc.accountData.growStep = 256;
    // -1 means nothing has arrived yet; GcGetAccountData asserts against it.
    g_gc.accountDataState = -1;
    g_gc.dataFileState = -1;
    g_gc.helloValue = -1;
    g_gc.helloState = -1;
}

void GcSetServices(const GcServices* services) {
    if (services)
        g_gc.services = *services;
    else
        memset(&g_gc.services, 0, sizeof g_gc.services);
}

// A null source is copied as empty text, so optional names can be passed straight through.
void GcCopyText(wchar* dst, const wchar* src, u32 chars) { StrCopyW(dst, src ? src : u"", chars); }

namespace {
// Per thread: only what the completing request posts is held.
thread_local bool s_postsHeld;
}  // namespace

// The caller must switch the hold off again, because posts made meanwhile on this thread are
// dropped, not queued for later.
void GcHoldPosts(bool hold) { s_postsHeld = hold; }

void GcPost(u32 code, const void* data, u32 size) {
    if (s_postsHeld) {
        LogPrintf(1, "Gc: the answer %u of a request whose asker is gone is not posted", code);
        return;
    }
    if (g_gc.context) EvtPost(g_gc.context, 0, code, data, size);
}

// ---- account state ----

void GcSetMasks(u64 mask1, u64 mask2, u32 featureCount, const u32* features) {
    // The raw masks are kept beside the adjusted ones because GcGetCampaignMask can return either.
    // The adjustment reads accountType, so that must be set before this call.
    g_gc.mask1 = g_gc.adjusted1 = mask1;
    g_gc.mask2 = g_gc.adjusted2 = mask2;
    GmCampaignMasksAdjust(&g_gc.adjusted1, &g_gc.adjusted2, g_gc.accountType);
    g_gc.features.SetAlloc(featureCount, featureCount);
    if (!featureCount) return;  // an empty list has no storage to sort
    memcpy(g_gc.features.data, features, 4 * featureCount);
    // Each entry holds the feature id in its low 16 bits and the value in the high 16: 0x00050012
    // is feature 0x12 with value 5. Sorting by id alone is what lets GcGetAccountFeature search by
    // halves.
    qsort(g_gc.features.data, featureCount, 4, [](const void* a, const void* b) {
        u32 x = *(const u32*)a & 0xFFFF, y = *(const u32*)b & 0xFFFF;
        return x < y ? -1 : (x > y ? 1 : 0);
    });
}

// Clearing characterName is enough to make GcIsLoggedIn false. The character list and account
// names stay; GcResetSession frees the list itself.
void GcForgetAccount() {
    memset(g_gc.characterName, 0, sizeof g_gc.characterName);
    memset(g_gc.characterId, 0, sizeof g_gc.characterId);
    g_gc.messages.FreeStorage();
    g_gc.features.FreeStorage();
    g_gc.accountDataState = -1;
}

// The result points into the list's own storage, so it must not be kept once the list may grow or
// be freed.
GcCharacterSummary* GcFindCharacter(const wchar* name) {
    for (u32 i = 0; i < g_gc.characters.count; i++)
        if (StrCmpW(g_gc.characters.At(i)->name, name, GC_NAME_CHARS) == 0) return g_gc.characters.At(i);
    return nullptr;
}

// A known name returns its existing entry unchanged, so the list holds no name twice. A new entry
// is zero apart from its name.
GcCharacterSummary* GcAddCharacter(const wchar* name) {
    if (GcCharacterSummary* c = GcFindCharacter(name)) return c;
    GcCharacterSummary entry;
    memset(&entry, 0, sizeof entry);
    GcCopyText(entry.name, name, GC_NAME_CHARS);
    g_gc.characters.Add(entry);
    return g_gc.characters.Last();
}

// Keys are not checked for duplicates; GcFindStoredMessage returns the entry added first.
void GcAddStoredMessage(const u8 key[16], u32 value, u32 packedTime, const wchar* name, const wchar* secondName,
                        const wchar* text) {
    GcStoredMessage m;
    memset(&m, 0, sizeof m);
    memcpy(m.key, key, 16);
    m.value = value;
    GcCopyText(m.name, name, GC_NAME_CHARS);
    GcCopyText(m.secondName, secondName, GC_NAME_CHARS);
    m.fileTime = OsTimeDayMinuteToFileTime(packedTime);
    GcCopyText(m.text, text, 256);
    g_gc.messages.Add(m);
}

// Slot 0 holds the newest sample. Samples above 5000 ms are ignored, while 5000 itself is kept.
void GcAddLatency(u32 ms) {
    if (ms > 5000) return;
    // The ranges overlap, hence memmove; the oldest sample falls off the end.
    memmove(g_gc.latency + 1, g_gc.latency, sizeof(u32) * (GC_LATENCY_SLOTS - 1));
    g_gc.latency[0] = ms;
}

// ---- start and shut-down ----

bool GcStart(u32 port) {
    // Must come first, since it would wipe the context and flush list stored just below.
    GcResetState();
    g_gc.context = EvtGetContext();
    g_gc.flushList = MsgFlushListCreate(0);
    u32 rights = 0;
    bool ready = GcPortalLoad(ParamGetText(PARAM_PORTAL), &rights);
    // Nonzero rights stop the start before any channel is registered. A portal that merely failed
    // to load does not: portalReady stays 0 and GcLoginWithPortal then reports
    // GC_RESULT_PORTAL_NOT_READY.
    if (rights) return false;
    LogPrintf(1, "Portal initialized = %u", ready ? 1u : 0u);
    g_gc.portalReady = ready ? 1 : 0;
    // The flag is on by default, and PARAM_NOFQDN overrides it.
    ParamSetFlag(PARAM_FQDN, 1);
    if (ParamGetFlag(PARAM_NOFQDN)) ParamSetFlag(PARAM_FQDN, 0);
    GcAuthRegisterChannel();
    GcAuthStart();
    GcGameRegisterChannel();
    GcConnStart(port);
    GcSrvStart();
    // Every territory uses authentication target 0.
    (void)InGetTerritory();
    GcAuthSelect(0);
    return true;
}

// The order matters: requests go first, the flush list runs before the connections are closed, and
// the portal library is unloaded only after the connections are idle and the channels gone.
void GcShutdown() {
    GcDestroyRequests();
    if (g_gc.flushList) MsgFlushListRun(g_gc.flushList);
    GcSrvCloseAll();
    GcConnShutdown();
    if (g_gc.portalReady) GcPortalCleanup();
    GcSrvDestroyAll();
    GcConnWaitIdle();
    GcAuthUnregisterChannel();
    GcAuthStop();
    GcGameUnregisterChannel();
    if (g_gc.portalReady) GcPortalUnload();
    g_gc.portalReady = 0;
    // GcSrvStop runs only on a thread whose event context is the one GcStart stored.
    if (PropGetThreadContext() && EvtGetContext() == g_gc.context) GcSrvStop();
    MsgFlushListDestroy(g_gc.flushList);
    g_gc.flushList = nullptr;
    // Without a context GcPost and OnPortalNotify do nothing, so late notifications are dropped.
    g_gc.context = nullptr;
}

// Runs the list only when its remaining wait is zero or less, so it can be called often.
void GcFlush() {
    if (g_gc.flushList && MsgFlushListGetWait(g_gc.flushList) <= 0) MsgFlushListRun(g_gc.flushList);
}

void GcResetSession() {
    // Cancels every kind of request and runs the queue before the account they belong to is
    // forgotten.
    GcCancelRequests(0xFFFFFFFFu);
    GcRunRequests();
    if (AuthUp()) GcAuthLogout();
    GcForgetAccount();
    // Read after GcForgetAccount has emptied characterName, so the notice carries 0.
    u32 loggedIn = GcIsLoggedIn() ? 1 : 0;
    GcPost(GC_NOTICE_LOGGED_IN, &loggedIn, 4);
    g_gc.characters.FreeStorage();
    g_gc.mask1 = g_gc.mask2 = g_gc.adjusted1 = g_gc.adjusted2 = 0;
}

// ---- queries ----

bool GcIsLoggedIn() { return g_gc.characterName[0] != 0 && GcAuthIsLoggedIn(); }

// A missing connection takes precedence: its status is returned with a hello value of -1. With a
// current connection the caller gets what the last hello stored.
i32 GcGetAuthStatus(i32* helloValue) {
    u32 id;
    i32 status = GcAuthGetStatus(&id);
    if (status != 0) {
        *helloValue = -1;
        return status;
    }
    *helloValue = g_gc.helloValue;
    return g_gc.helloState;
}

i32 GcGetAuthError() {
    u32 id;
    return GcAuthGetStatus(&id);
}

i32 GcGetDataFileState() { return g_gc.dataFileState; }

void GcGetAccountName(wchar* out, u32 chars) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    // The count is capped at the field's size so that a larger caller buffer cannot make the copy
    // run past accountName.
    GcCopyText(out, g_gc.accountName, chars < GC_ACCOUNT_CHARS ? chars : GC_ACCOUNT_CHARS);
}

void GcGetGameAccountName(wchar* out, u32 chars) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    GcCopyText(out, g_gc.gameAccountName, chars < GC_ACCOUNT_CHARS ? chars : GC_ACCOUNT_CHARS);
}

i32 GcGetAccountTerritory() { return g_gc.accountTerritory; }
i32 GcGetTerritory() { return g_gc.territory; }
i32 GcGetAccountType() { return (i32)g_gc.accountType; }

void GcSetTerritory(i32 territory) {
    // -3 leaves the present territory as it is.
    if (territory != -3) g_gc.territory = territory;
}

u64 GcGetCampaignMask(u32 adjusted) { return adjusted ? g_gc.adjusted1 : g_gc.mask1; }
u64 GcGetCampaignMask2(u32 adjusted) { return adjusted ? g_gc.adjusted2 : g_gc.mask2; }

// Finds the first entry whose id is not below featureId. With ids 3, 7, 9 and featureId 7, mid 1
// gives hi 1, mid 0 gives lo 1, and entry 1 matches. The result 0 can mean an absent feature or a
// stored value of 0.
u16 GcGetAccountFeature(u16 featureId) {
    u32 lo = 0, hi = g_gc.features.count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if ((g_gc.features.data[mid] & 0xFFFF) < featureId)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo equals count when every id is smaller or the list is empty, so the bound is tested before
    // the entry is read.
    if (lo < g_gc.features.count && (g_gc.features.data[lo] & 0xFFFF) == featureId)
        return (u16)(g_gc.features.data[lo] >> 16);
    return 0;
}

u32 GcGetRenameCount() { return g_gc.renameCount; }
void GcAddRename() { g_gc.renameCount++; }

void GcGetCharacterSummary(const wchar* name, GcCharacterSummary* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    // A null name asks for the current character; an unknown one yields a zeroed summary.
    GcCharacterSummary* c = GcFindCharacter(name ? name : g_gc.characterName);
    if (c)
        *out = *c;
    else
        memset(out, 0, sizeof *out);
}

// Callers can list characters by counting up from 0 until false comes back.
bool GcGetCharacter(u32 index, GcCharacterSummary* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    if (index >= g_gc.characters.count) {
        memset(out, 0, sizeof *out);
        return false;
    }
    *out = *g_gc.characters.At(index);
    return true;
}

// On a miss out is left untouched, unlike in the character queries.
bool GcFindStoredMessage(const u8 key[16], GcStoredMessage* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    for (u32 i = 0; i < g_gc.messages.count; i++) {
        if (memcmp(g_gc.messages.At(i)->key, key, 16) == 0) {
            *out = *g_gc.messages.At(i);
            return true;
        }
    }
    return false;
}

void GcGetAccountData(Array<u8>* out) {
    ED_ASSERT(g_gc.accountDataState != -1, kSrc, __LINE__);
    out->SetAlloc(g_gc.accountData.count, g_gc.accountData.count);
    if (g_gc.accountData.count) memcpy(out->data, g_gc.accountData.data, g_gc.accountData.count);
}

// The choice is stored even without a connection; OnHandshake sends a nonzero language when the
// next one opens.
void GcSetLanguage(u32 language) {
    if (language >= 11 || language == g_gc.language) return;
    g_gc.language = language;
    if (AuthUp()) SendAuth({22, language});
}

u32 GcGetLanguage() { return g_gc.language; }

i32 GcSetOnlineStatus(u32 status) {
    u32 id;
    i32 s = GcAuthGetStatus(&id);
    if (s != 0) return s;
    SendAuth({14, status});
    return 0;
}

i32 GcSendChoice(u32 value) {
    u32 id;
    i32 s = GcAuthGetStatus(&id);
    if (s != 0) return s;
    // Only the low byte goes out, so 0x1FF is sent as 0xFF.
    SendAuth({38, value & 0xFF});
    return 0;
}

void GcSendStatusText(const wchar* text) {
    if (!AuthUp()) return;
    // The local copy turns a null text into an empty one and bounds it to 256 characters.
    wchar copy[256];
    GcCopyText(copy, text, 256);
    SendAuth({17, (uintptr_t)copy});
}

// Averages up to the first zero slot, since reset leaves unfilled slots at zero. Samples 40 and 50
// give 90 / 2 = 45; with no samples both outputs are 0.
u32 GcGetLatency(u32* last, u32* average) {
    u32 sum = 0, n = 0;
    while (n < GC_LATENCY_SLOTS && g_gc.latency[n]) sum += g_gc.latency[n++];
    *last = g_gc.latency[0];
    *average = n ? sum / n : 0;
    return *average;
}

void GcSetServerLoad(u32 load) { g_gc.serverLoad = load; }
void GcGetServerLoad(u32* load) { *load = g_gc.serverLoad; }

// ---- login through the portal library ----

namespace {
// Indexed by the number GcSetLanguage accepts, 0 to 10, so the order is fixed: 0 is en, 6 is
// zh-Hant.
const wchar* const kLanguageTags[11] = {u"en", u"ko",      u"fr",      u"de", u"it", u"es",
                                        u"zh-Hant", u"zh-Hans", u"ja", u"pl", u"ru"};

// Used only for the log line of a code that HandlePortalEvent does not handle; a null entry prints
// as unknown.
const char* const kNotifyNames[17] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "PORTAL_NOTIFY_MIGRATE_ACCOUNT",
    nullptr,
    "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_PORTAL_ID",
    "PORTAL_NOTIFY_REGISTER_PHONE",
    "PORTAL_NOTIFY_AUTHZ_REQUEST",
    "PORTAL_NOTIFY_GRANT_AUTHZ",
    "PORTAL_NOTIFY_DENY_AUTHZ",
    "PORTAL_NOTIFY_WHITELIST_IP",
    "PORTAL_NOTIFY_PRESENCE_WHISPER",
    "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
};

using PortalEvent = GcPortalEvent;

// A null status leaves the four status words zero, and the account name is filled in only on
// request.
void LoginFailed(i32 result, const u16 status[4], bool withAccount) {
    GcLoginResult rec;
    memset(&rec, 0, sizeof rec);
    rec.result = result;
    if (status) memcpy(rec.portalStatus, status, sizeof rec.portalStatus);
    if (withAccount) GcCopyText(rec.accountName, g_gc.accountName, GC_ACCOUNT_CHARS);
    GcPost(GC_NOTICE_LOGIN, &rec, sizeof rec);
}

void ForgetPortalAccounts() {
    g_gc.portalAccountCount = 0;
}

void KeepPortalAccounts(const PortalEvent& e) {
    if (e.count > GC_PORTAL_ACCOUNTS_MAX)
        LogPrintf(2, "Portal game account list cut to %u of %u names", (u32)GC_PORTAL_ACCOUNTS_MAX, e.count);
    // count is what the library announced, nameCount is how many names were really read, so only
    // nameCount entries may be copied.
    const u32 n = e.nameCount < GC_PORTAL_ACCOUNTS_MAX ? e.nameCount : GC_PORTAL_ACCOUNTS_MAX;
    for (u32 i = 0; i < n; i++) {
        GcCopyText(g_gc.portalAccounts[i], e.names[i], GC_ACCOUNT_CHARS);
        // The pointer table refers to the copies in g_gc, because the event itself is gone after
        // the handler returns.
        g_gc.portalAccountNames[i] = g_gc.portalAccounts[i];
    }
    g_gc.portalAccountCount = n;
}

// The normal path is code 0 (signed in, list the game accounts), code 4 (exactly one account,
// request its token), then code 2 (token received, make the login request). Code 1 asks the user
// interface for a second step. It changes g_gc, so it must run in the context GcStart stored.
void HandlePortalEvent(const PortalEvent& e) {
    i32 error = e.status[0];
    switch (e.code) {
    case 0:
        if (error) {
            LoginFailed(error == 42 ? GC_RESULT_PORTAL_ERROR_42 : error, e.status, false);
            return;
        }
        GcPortalListGameAccounts();
        return;
    case 1:
        if (error) {
            LoginFailed(error, e.status, false);
            return;
        }
        GcPost(GC_NOTICE_SECOND_STEP, &e.value, 4);
        return;
    case 2:
        if (error) {
            LoginFailed(error, e.status, false);
            LogPrintf(1, "Portal login failure");
            GcRunRequests();
            return;
        }
        {
            u8 userId[16] = {0};
            // Without a user id from the library the request carries 16 zero bytes.
            if (const u8* id = GcPortalGetUserId()) memcpy(userId, id, 16);
            GcMakeLoginRequest(userId, e.token, g_gc.nameOmitted, g_gc.loginCharacterName);
        }
        LogPrintf(1, "Portal login success");
        GcRunRequests();
        return;
    case 4:
        // Kept for every count, so that after the "many accounts" failure the user interface can
        // list them with GcGetPortalAccounts and choose with GcSelectGameAccount.
        KeepPortalAccounts(e);
        if (e.count == 1 && e.nameCount) {
            GcCopyText(g_gc.gameAccountName, e.names[0], GC_ACCOUNT_CHARS);
            GcPortalRequestGameToken(g_gc.gameAccountName);
        } else if (e.count == 0) {
            LogPrintf(2, "No Dm1 account associated with this portal account");
            LoginFailed(error ? GC_RESULT_PORTAL_NO_ACCOUNT_ERROR : GC_RESULT_PORTAL_NO_ACCOUNT, e.status, true);
        } else if (e.count > 1) {
            LogPrintf(2, "Too many Dm1 accounts associated with this portal account (n=%u)", e.count);
            LoginFailed(GC_RESULT_PORTAL_MANY_ACCOUNTS, e.status, false);
        } else {
            // One account announced without a readable name.
            LogPrintf(2, "Portal game account list without a name");
            LoginFailed(GC_RESULT_PORTAL_UNKNOWN, e.status, false);
        }
        return;
    case 6:
        return;
    default: {
        // The range is tested before the table is indexed.
        const char* name = e.code < 17 && kNotifyNames[e.code] ? kNotifyNames[e.code] : "PORTAL_NOTIFY_UNKNOWN_CODE";
        LogPrintf(2, "Unknown PortalNotify code = %s", name);
        LoginFailed(GC_RESULT_PORTAL_UNKNOWN, e.status, false);
        return;
    }
    }
}

// The library's result record: four u16 status words, then the 16-byte token (code 2), or
// one pointer-sized word (a value, or a pointer to the list of name pointers) and a u32 count.
void OnPortalNotify(u32 code, uintptr_t user, const void* result) {
    (void)user;
    PortalEvent e;
    // Zeroing also supplies the terminators of the names copied below.
    memset(&e, 0, sizeof e);
    e.code = code;
    if (result) {
        const u8* r = (const u8*)result;
        memcpy(e.status, r, sizeof e.status);
        if (code == 2) memcpy(e.token, r + 8, 16);
        uintptr_t payload;
        // Copied bytewise, as the record gives no promise of pointer alignment. The payload starts
        // at offset 8, after the four u16 words.
        memcpy(&payload, r + 8, sizeof payload);
        e.value = (u32)payload;
        if (code == 4) {
            // The count follows the pointer-sized word: offset 16 with 8-byte pointers, 12 with
            // 4-byte ones.
            memcpy(&e.count, r + 8 + sizeof payload, 4);
            // The list belongs to the library: at most GC_PORTAL_ACCOUNTS_MAX entries are read,
            // each name cut to the field, missing names skipped.
            const wchar* const* names = (const wchar* const*)payload;
            const u32 entries = names ? (e.count < GC_PORTAL_ACCOUNTS_MAX ? e.count : GC_PORTAL_ACCOUNTS_MAX) : 0;
            for (u32 i = 0; i < entries; i++) {
                // Missing names close up: a list of three with the middle one null gives nameCount
                // 2 while count stays 3.
                if (!names[i]) continue;
                wchar* to = e.names[e.nameCount++];
                for (u32 n = 0; n + 1 < GC_ACCOUNT_CHARS && names[i][n]; n++) to[n] = names[i][n];
            }
        }
    }
    // The library may call from a thread of its own: the work is handed to the game thread.
    PropContext* here = PropGetThreadContext();
    // Already in the right context, the event is handled at once; otherwise it is posted and
    // arrives through GcPortalOnEvent. The names were copied into e, so it holds no pointer to the
    // library's list.
    if (here && g_gc.context && EvtGetContext() == g_gc.context) {
        HandlePortalEvent(e);
    } else if (g_gc.context) {
        EvtPost(g_gc.context, 0, GC_NOTICE_PORTAL_EVENT, &e, sizeof e);
    }
}
}  // namespace

void GcPortalOnEvent(const void* data, u32 size) {
    if (size != sizeof(PortalEvent)) return;
    PortalEvent e;
    memcpy(&e, data, sizeof e);
    HandlePortalEvent(e);
}

void GcLoginWithPortal(const wchar* accountName, const wchar* password, const wchar* characterName,
                       const wchar* secondName) {
    // The mask has every bit but 0x20000000, so requests of that kind survive a new login, unlike
    // in GcResetSession.
    GcCancelRequests(0xDFFFFFFFu);
    if (!g_gc.portalReady) {
        LoginFailed(GC_RESULT_PORTAL_NOT_READY, nullptr, false);
        return;
    }
    if (characterName) {
        GcCopyText(g_gc.loginCharacterName, characterName, GC_NAME_CHARS);
        g_gc.nameOmitted = 0;
    } else {
        // Without a name the current character is used again, and nameOmitted passes that fact to
        // GcMakeLoginRequest.
        GcCopyText(g_gc.loginCharacterName, g_gc.characterName, GC_NAME_CHARS);
        g_gc.nameOmitted = 1;
    }
    // Without credentials the portal sign-in is skipped and a new token is requested for the game
    // account chosen earlier.
    if (!accountName || !password) {
        GcPortalRequestGameToken(g_gc.gameAccountName);
        return;
    }
    ForgetPortalAccounts();
    GcCopyText(g_gc.accountName, accountName, GC_ACCOUNT_CHARS);
    GcCopyText(g_gc.secondLoginName, secondName, GC_NAME_CHARS);
    GcCopyText(g_gc.characterName, g_gc.loginCharacterName, GC_NAME_CHARS);
    // Registered before the login call so that its first notification has somewhere to go.
    GcPortalRegisterNotify(OnPortalNotify);
    GcPortalLogin(accountName, password, g_gc.language < 11 ? kLanguageTags[g_gc.language] : nullptr);
}

// The names point into g_gc and change with the next account list or reset, so callers should not
// hold on to them.
void GcGetPortalAccounts(GcPortalAccounts* out) {
    out->count = g_gc.portalAccountCount;
    out->names = out->count ? g_gc.portalAccountNames : nullptr;
}

// The name is stored as well as used, so a later login without credentials requests a token for
// the same account.
void GcSelectGameAccount(const wchar* gameAccountName) {
    GcCopyText(g_gc.gameAccountName, gameAccountName, GC_ACCOUNT_CHARS);
    GcPortalRequestGameToken(g_gc.gameAccountName);
}
