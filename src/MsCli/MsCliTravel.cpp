// Travel between instances: the travel request to the authentication server, the connect to
// the game server it names, the ready message, the map load, the refresh of the saved travel
// file while in game, and the redirect of a failed mission entry. The session's answers
// arrive as posted data (event kind 35) of the game's event context.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Map/Map.h"
#include "Evt/Evt.h"
#include "GuCli/GuCli.h"
#include "MsCli/MsCliInt.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/Lang.h"

namespace {

// Drives a journey in two stages: a travel request kept in c->request, whose reply names a game
// server, and then a connect kept in c->connect. OnSessionReply receives the answers to both and
// the closing of a connection, and passes each to its handler. The pending and cancelled bits in
// travelFlags track the stages, and a connect order that arrives during a pending connect waits in
// c->deferred. Once in game, a timer rewrites the saved travel file from c->connect, which
// MsCliResumeTravel can later use to skip the first stage.
const char kSrc[] = "MsCli";

// The session's reply records (the posted data after its {code, channel, bytes} header).
enum : u32 {
    REPLY_TRAVEL = 29,
    REPLY_CONNECT = 30,
    REPLY_CLOSED = 31,
};
#pragma pack(push, 4)
// Filled by a raw copy of the reply body, so order and packing must stay as they are: 12 + 24 + 12
// = 48 bytes.
struct ConnectReply {
    i32 result;
    u32 targetWord;
    u32 mapId;
    u8 block[24];
    u32 connectWord;
    u32 guildWord;
    u32 entryWord;
};
#pragma pack(pop)

const float kHeadingStep = 0.012319972f;  // 2 pi / 255 radians, of half a heading byte step
// The saved file holds the minute it was written and expires by it, so rewriting it each minute
// keeps the stamp recent while the game lasts.
const float kRefreshSeconds = 60.0f;

// Redirect rows {map type, flag, target}: the first row whose map type and flag match.
struct RedirectRow {
    u32 mapType;
    u32 flag;
    u32 target;
};
const RedirectRow kRedirects[30] = {
    {1, 0, 5},  {0, 0, 5}, {6, 0, 5},  {7, 0, 5},  {15, 0, 5}, {19, 0, 15}, {13, 0, 0}, {5, 0, 3},
    {8, 0, 3},  {9, 0, 3}, {10, 0, 3}, {11, 0, 3}, {13, 0, 3}, {4, 0, 2},   {12, 0, 7}, {20, 1, 16},
    {16, 1, 6}, {1, 1, 6}, {0, 1, 6},  {6, 1, 6},  {7, 1, 6},  {5, 1, 4},   {8, 1, 4},  {9, 1, 4},
    {11, 1, 4}, {2, 1, 1}, {14, 1, 1}, {18, 1, 1}, {3, 1, 10}, {12, 1, 8},
};
// One above the highest target in the table. 0 could not serve, as it is itself a target.
const u32 kNoRedirect = 17;

bool IsOutpostType(u32 type) { return type == 2 || type == 14 || type == 18; }

// A map id from a reply that names no map has no outpost.
u32 OutpostFlag(u32 mapId) { return mapId < MSCLI_MAP_COUNT && IsOutpostType(MsCliMapType(mapId)) ? 1 : 0; }

void PostTravelResult(u32 result, const u8 block[24], u32 district) {
    MsCliTravelResultNotice n;
    n.result = result;
    memcpy(n.serverBlock, block, 24);
    n.district = district;
    MsCliPost(MSCLI_NOTICE_TRAVEL_RESULT, &n);
}

// All connects pass through here, whether from a travel reply, a deferred order or the saved file.
// The arguments are kept in c->connect, which MsCliTravelFileWrite later saves.
void ConnectGame(MsCliCtx* c, u32 target, u32 mapId, u32 outpost, const u8 block[24], u32 connectWord, u32 entryWord,
                 u32 noticeWord) {
    MsCliConnectNotice n;
    n.mapId = mapId;
    // True only when the loaded map is a town instance with the same map id and the destination is
    // an outpost too.
    n.sameOutpost = MapIsLoaded() && c->mapId == mapId && c->instanceType == MSCLI_INSTANCE_TOWN && outpost == 1;
    n.noticeWord = noticeWord;
    MsCliPost(MSCLI_NOTICE_CONNECT, &n);
    c->connect.targetWord = target;
    c->connect.mapId = mapId;
    c->connect.outpost = outpost;
    memcpy(c->connect.block, block, 24);
    c->connect.connectWord = connectWord;
    c->travelFlags |= MSCLI_TRAVEL_CONNECT_PENDING;
    // Fetched anew for each connect, which is why the deferred record can leave its own guildWord
    // at 0.
    c->connect.guildWord = GuCliGetTravelWord();
    c->connect.entryWord = entryWord;
    EvtSetMapId(mapId);
    // The server block begins with the address; copying it into a local avoids reading it through
    // a byte pointer of unknown alignment.
    ExeAddress address;
    memcpy(&address, block, sizeof address);
    GcConnectGame(target, mapId, &address, connectWord, c->connect.guildWord, entryWord);
}

void BeginTravel(MsCliCtx* c) {
    c->travelFlags |= MSCLI_TRAVEL_REQUEST_PENDING;
    // Wipes the previous request, so callers must fill in their fields after this call and before
    // SendTravel.
    memset(&c->request, 0, sizeof c->request);
}

// Works from c->request alone, which lets MsCliTravelRetry send the same request again.
void SendTravel(MsCliCtx* c) {
    const MsCliTravelRequest& r = c->request;
    switch (r.kind) {
    case MSCLI_TRAVEL_KIND_PLAIN: GcPlayDefault(); break;
    case MSCLI_TRAVEL_KIND_GUILD_HALL:
        GcPlay(r.targetWord, 0, 0, -3, c->characterName, c->characterId, r.guildId, (u32)-1);
        break;
    case MSCLI_TRAVEL_KIND_REDIRECT: {
        static const u8 kNoGuild[16] = {};
        GcPlay(r.targetWord, r.mapId, r.district, r.territory, c->characterName, c->characterId, kNoGuild,
               (u32)r.language);
        break;
    }
    default: break;
    }
}

void CancelConnect(MsCliCtx* c) {
    u32 f = c->travelFlags;
    // The pending bit stays until the reply arrives; the cancelled bit keeps a second call from
    // cancelling again.
    if ((f & MSCLI_TRAVEL_CONNECT_PENDING) && !(f & MSCLI_TRAVEL_CONNECT_CANCELLED)) {
        c->travelFlags |= MSCLI_TRAVEL_CONNECT_CANCELLED;
        GcCancelRequest(MSCLI_REQUEST_CONNECT);
    }
}

void OnTravelReply(MsCliCtx* c, const GcPlayResult* r) {
    // Cleared before anything else, because the fallback below starts a new request that sets the
    // pending bit again.
    c->travelFlags &= ~(MSCLI_TRAVEL_REQUEST_PENDING | MSCLI_TRAVEL_REQUEST_CANCELLED);
    if (r->result == 0) {
        // In this reply, kind serves as the target word, second as the map id and value as the
        // connect word. The entry word comes from the request.
        ConnectGame(c, r->kind, r->second, OutpostFlag(r->second), (const u8*)&r->address, r->value,
                    c->request.firstEntry, 1);
        return;
    }
    if (r->result == 20) {
        u32 kind = c->request.kind;
        if (kind == MSCLI_TRAVEL_KIND_GUILD_HALL || (kind == MSCLI_TRAVEL_KIND_REDIRECT && c->request.mapId != 0)) {
            // Result 20 for a guild hall or a named map falls back to target 1 without a map. As
            // that request has map id 0, a second 20 is reported instead of redirected, so this
            // cannot loop.
            RedirectMission(1, 0, -3, 0, -1);
            return;
        }
    } else if (r->result == 1) {
        return;
    }
    PostTravelResult((u32)r->result, (const u8*)&r->address, r->third);
}

void OnConnectReply(MsCliCtx* c, const ConnectReply* r) {
    // Cleared first, since ConnectGame below sets the pending bit again for a deferred connect.
    c->travelFlags &= ~(MSCLI_TRAVEL_CONNECT_PENDING | MSCLI_TRAVEL_CONNECT_CANCELLED);
    if (r->result == 0) MsCliInstanceBegin();
    PostTravelResult((u32)r->result, r->block, 0);
    // The server sent another destination while this connect was pending. It is followed now, and
    // no ready message is sent for the connection just answered.
    if (c->travelFlags & MSCLI_TRAVEL_DEFERRED) {
        c->travelFlags &= ~MSCLI_TRAVEL_DEFERRED;
        const MsCliConnectRecord& d = c->deferred;
        ConnectGame(c, d.targetWord, d.mapId, d.outpost, d.block, d.connectWord, d.entryWord, 1);
    } else {
        c->travelFlags |= MSCLI_TRAVEL_CONNECTED;
        MsCliSendReady(c);
    }
}

void OnConnectionClosed(MsCliCtx* c, u32 reason) {
    c->travelFlags |= MSCLI_TRAVEL_CONNECTED;
    // Read before the bit is cleared below, as it decides both the fate of the file and whether
    // the timer must stop.
    bool inGame = (c->travelFlags & MSCLI_TRAVEL_IN_GAME) != 0;
    // A game left without a reason may be resumed from the saved file.
    if (reason == 7 && inGame) MsCliTravelFileWrite(c);
    else MsCliDeleteTravelFile();
    if (inGame) {
        c->travelFlags &= ~MSCLI_TRAVEL_IN_GAME;
        MsCliTravelStop(c);
    }
    MsCliPost(MSCLI_NOTICE_GAME_CLOSED, &reason);
    MsCliInstanceLeave();
}

void OnSessionReply(const EvtDispatchInfo* info, const void* data) {
    // The size test also keeps size - 12 from wrapping below.
    if (!data || info->size < 12) return;
    u32 head[3];
    memcpy(head, data, sizeof head);
    const u8* body = (const u8*)data + 12;
    u32 bytes = info->size - 12;
    // The shorter of the declared and the received length counts. With 60 bytes received and 100
    // declared, 48 are used, just enough for a ConnectReply; with 40 declared the reply is
    // dropped.
    if (head[2] < bytes) bytes = head[2];
    switch (head[0]) {
    case REPLY_TRAVEL: {
        if (bytes < sizeof(GcPlayResult)) return;
        GcPlayResult r;
        memcpy(&r, body, sizeof r);
        OnTravelReply(MsCliGetCtx(), &r);
        break;
    }
    case REPLY_CONNECT: {
        if (bytes < sizeof(ConnectReply)) return;
        ConnectReply r;
        memcpy(&r, body, sizeof r);
        OnConnectReply(MsCliGetCtx(), &r);
        break;
    }
    case REPLY_CLOSED: {
        // A closing without a body counts as reason 7, the one that lets the travel file be kept.
        u32 reason = 7;
        if (bytes >= 4) memcpy(&reason, body, 4);
        OnConnectionClosed(MsCliGetCtx(), reason);
        break;
    }
    default: break;
    }
}

void OnRefreshTimer(const EvtDispatchInfo*, const void*) {
    MsCliCtx* c = MsCliGetCtx();
    // The timer that just fired is spent, so the mark goes first. If the game is over the function
    // returns without arming another, and the chain ends.
    c->refreshArmed = 0;
    if (!(c->travelFlags & MSCLI_TRAVEL_IN_GAME)) return;
    MsCliTravelFileWrite(c);
    c->refreshArmed = 1;
    EvtTimerAdd(OnRefreshTimer, 0, kRefreshSeconds);
}

u32 ReadyLanguage(u32 id, bool (*accepts)(LanguageCode)) {
    u32 value = PrGetNumber(id);
    // A setting above 10, or one the check refuses, is sent as 0. The range is tested first, so
    // accepts sees only 0 to 10.
    return value <= 10 && accepts(value) ? value : 0;
}

}  // namespace

// ---- travel requests ----

void MsCliTravelStart(u32 firstEntry) {
    MsCliCtx* c = MsCliGetCtx();
    BeginTravel(c);
    c->request.kind = MSCLI_TRAVEL_KIND_PLAIN;
    // Reduced to 0 or 1 here; OnTravelReply passes it on as the entry word of the connect.
    c->request.firstEntry = firstEntry ? 1 : 0;
    SendTravel(c);
}

void MsCliTravelGuildHall(u32 targetWord, const u8 guildId[16]) {
    MsCliCtx* c = MsCliGetCtx();
    BeginTravel(c);
    c->request.kind = MSCLI_TRAVEL_KIND_GUILD_HALL;
    c->request.targetWord = targetWord;
    memcpy(c->request.guildId, guildId, 16);
    c->request.territory = -3;
    c->request.language = -1;
    SendTravel(c);
}

void RedirectMission(u32 targetWord, u32 mapId, i32 territory, u32 district, i32 language) {
    // Only the low five bits are checked: 0x21 gives 1 and passes, 17 fails. The targets in
    // kRedirects all pass.
    if ((targetWord & 31) > 16) {
        LogPrintf(2, "RedirectMission: %d %08x", (int)mapId, targetWord);
        EdAssertFail("", kSrc, __LINE__);
    }
    MsCliCtx* c = MsCliGetCtx();
    BeginTravel(c);
    c->request.kind = MSCLI_TRAVEL_KIND_REDIRECT;
    c->request.targetWord = targetWord;
    c->request.mapId = mapId;
    c->request.territory = territory;
    c->request.district = district;
    c->request.language = language;
    SendTravel(c);
}

void MsCliTravelRetry() {
    MsCliCtx* c = MsCliGetCtx();
    // Sets the bit directly instead of calling BeginTravel, which would wipe the request about to
    // be repeated.
    c->travelFlags |= MSCLI_TRAVEL_REQUEST_PENDING;
    SendTravel(c);
}

// Covers both stages. MsCliIsTravelPending stays true afterwards until the replies come in and
// clear the pending bits.
void MsCliTravelCancel() {
    MsCliCtx* c = MsCliGetCtx();
    u32 f = c->travelFlags;
    if ((f & MSCLI_TRAVEL_REQUEST_PENDING) && !(f & MSCLI_TRAVEL_REQUEST_CANCELLED)) {
        c->travelFlags |= MSCLI_TRAVEL_REQUEST_CANCELLED;
        GcCancelRequest(MSCLI_REQUEST_TRAVEL);
    }
    CancelConnect(c);
}

void MsCliLeaveGame() {
    CancelConnect(MsCliGetCtx());
    GcDisconnectGame();
}

bool MsCliIsTravelPending() {
    return (MsCliGetCtx()->travelFlags & (MSCLI_TRAVEL_REQUEST_PENDING | MSCLI_TRAVEL_CONNECT_PENDING)) != 0;
}

void MsCliGetServerBlock(u8 out[24]) { memcpy(out, MsCliGetCtx()->connect.block, 24); }

bool MsCliResumeTravel() {
    u8 file[MSCLI_TRAVEL_FILE_BYTES];
    if (!MsCliTravelFileRead(file)) return false;
    u32 words[8];
    memcpy(&words[0], file + 5, 12);  // target word, map id, outpost flag
    memcpy(&words[3], file + 41, 8);  // connect word, entry word
    GuCliPrepareTravel();
    // Goes straight to the game server without a travel request. The last argument is 0 here and 1
    // in the other calls, so receivers of the connect notice can tell a resumed game.
    ConnectGame(MsCliGetCtx(), words[0], words[1], words[2], file + 17, words[3], words[4], 0);
    return true;
}

// ---- the session's side ----

void MsCliSubscribeSession() { EvtSubscribe(EVT_POSTED, OnSessionReply, 0); }

void MsCliShutdown() {
    EvtUnsubscribe(EVT_POSTED, OnSessionReply);
    MsCliInstanceLeave();
    // An orderly shutdown leaves nothing to resume; the file outlives the client only when this is
    // not reached.
    MsCliDeleteTravelFile();
}

void MsCliTravelStop(MsCliCtx* c) {
    if (!c->refreshArmed) return;
    c->refreshArmed = 0;
    EvtTimerRemove(OnRefreshTimer, 0);
}

// ---- the game server's side ----

void MsCliOnDeferredConnect(MsCliCtx* c, const u8 block[24], u32 target, i32 territory, u32 mapId, u32 outpost,
                            u32 connectWord) {
    GcSetTerritory(territory);
    // Only one order can wait: a later one overwrites it. OnConnectReply picks it up.
    if (c->travelFlags & MSCLI_TRAVEL_CONNECT_PENDING) {
        MsCliConnectRecord& d = c->deferred;
        d.targetWord = target;
        d.mapId = mapId;
        d.outpost = outpost;
        memcpy(d.block, block, 24);
        d.connectWord = connectWord;
        d.guildWord = 0;
        d.entryWord = 0;
        c->travelFlags |= MSCLI_TRAVEL_DEFERRED;
        return;
    }
    ConnectGame(c, target, mapId, outpost, block, connectWord, 0, 1);
}

void MsCliSendReady(MsCliCtx* c) {
    const u32 both = MSCLI_TRAVEL_CONNECTED | MSCLI_TRAVEL_ENTERED;
    // Both bits are needed, in whichever order they are set; a call made too early sends nothing
    // and another must follow.
    if ((c->travelFlags & both) != both) return;
    if (c->travelFlags & MSCLI_TRAVEL_ALT_ENTRY) {
        MsCliSendEmpty(0x8F);
        return;
    }
    MsCliSendReadyLanguages(ReadyLanguage(PR_NUMBER_LANGUAGE, LangIsTextLanguage),
                            ReadyLanguage(PR_NUMBER_LANGUAGE_AUDIO, LangIsAudioLanguage));
}

void MsCliMapLoadBegin(MsCliCtx* c, u32 fileId, u32 x, u32 y, u32 heading, u32 music, u32 answerFlag) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    // The heading is doubled because the constant is half a step: 255 gives 510 * 0.01232, about
    // 6.283, a full turn.
    float angle = (float)(heading * 2) * kHeadingStep;
    MsCliMapLoadAnswer answer = {1, angle, music, answerFlag};
    MsCliMapLoadNotice n = {name, c->mapId, c->instanceType, x, y, angle, music, &answer};
    // Receivers answer through the pointer in the notice, and the answer is read right after the
    // post, so it must be filled in before the post returns.
    MsCliPost(MSCLI_NOTICE_MAP_LOAD, &n);
    if (!answer.loaded) {
        // The map's stored files are fetched again by the next load.
        u32 lowest = 0, highest = 0;
        // A failed load removes the files at both ends of the map's id range; an end of 0 is
        // skipped. The failure message goes out whatever answerFlag says.
        if (FileArchiveGetIdRange(nullptr, fileId, &lowest, &highest)) {
            if (lowest) FileArchiveDeleteId(nullptr, lowest);
            if (highest) FileArchiveDeleteId(nullptr, highest);
        }
        MsCliSendEmpty(0x92);
    } else if (answerFlag) {
        MsCliSendClientId();
    }
}

void MsCliOnInGame(MsCliCtx* c) {
    if (c->instanceType == MSCLI_INSTANCE_TOWN && !(c->instanceFlags & MSCLI_INSTANCE_FLAG_OBSERVING)) {
        MsCliManCacheEnsureLoaded();
        MsCliManSendNext();
    }
    c->travelFlags |= MSCLI_TRAVEL_IN_GAME;
    // Written at once, so that an end within the first minute still finds a file. Away from an
    // outpost the call deletes the old file instead.
    MsCliTravelFileWrite(c);
    // Removes a timer still armed from an earlier entry, or two would run side by side.
    MsCliTravelStop(c);
    c->refreshArmed = 1;
    EvtTimerAdd(OnRefreshTimer, 0, kRefreshSeconds);
}

// ---- redirects ----

u32 MsCliGetRedirectTarget(u32 mapId, u32 flag) {
    u32 type = MsCliMapType(mapId);
    for (const RedirectRow& row : kRedirects)
        if (row.mapType == type && row.flag == flag) return row.target;
    return kNoRedirect;
}

void OnErrorRedirect(u32 mapId) {
    // The flag is 1 just for the outpost types 2, 14 and 18, whose rows give target 1. A map of
    // type 8 gets flag 0 and target 3.
    u32 flag = IsOutpostType(MsCliMapType(mapId)) ? 1 : 0;
    u32 target = MsCliGetRedirectTarget(mapId, flag);
    // The server names maps this build's table has no row for: logged, and no travel.
    if (target == kNoRedirect) {
        LogPrintf(2, "OnErrorRedirect: ms%d mp%d", (int)mapId, (int)flag);
        return;
    }
    RedirectMission(target, mapId, -3, 0, -1);
}
