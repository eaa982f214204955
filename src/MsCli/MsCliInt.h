// The mission client's context and the steps its parts call of each other.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdCache.h"
#include "MsCli/MsCli.h"

// ---- mission clock and progress bars ----
enum : u32 { MSCLI_CLOCK_RUNNING = 4 };
struct MsCliClockRec {
    u32 duration;  // ms; 0 counts up
    u32 time;      // running: the local start; stopped: the elapsed time
    u32 flags;     // bits 0 and 1 from the server, MSCLI_CLOCK_RUNNING
    wchar* caption;
};
// The style arrives as one sign-extended byte, so 0xFF on the wire becomes -1. The rate and the
// value arrive as raw float bits and are reinterpreted, not converted from integers.
struct MsCliProgressRec {
    i32 style;
    u32 wordA;
    u32 wordB;
    wchar* text;
    wchar* text2;
    u32 index;
    float rate;
    float value;
};

// ---- observable games ----
struct MsCliObsRecord {
    u32 key;
    MsCliObsGame game;
    // Two names of 48 characters, the same bounds as the two MsCliObsWireTeam records that a game
    // message can carry.
    wchar names[2][48];
    HashLinks links;
};

// ---- feats ----
struct MsCliFeatEntryRec {
    MsCliFeatEntry entry;
    wchar* storage;  // the text and the parts, each terminated
};
struct MsCliFeatGroup {
    // Board 3 with list 5 gives 0x30005. Two pairs stay distinct only while the list number is
    // below 0x10000.
    u32 key;  // list | board << 16
    u32 board;
    u32 list;
    Array<MsCliFeatEntryRec*> entries;
    u32 time;  // completion time (ms), 0 = never completed
    u32 complete;
    HashLinks links;
};

// ---- tournaments ----
enum : u32 { MSCLI_TOURN_HUD_SHOWN = 2 };
struct MsCliTournTable {
    Array<MsCliTournRec*> slots;
    u32 count;
};
struct MsCliTournEntry {
    u32 tournamentId;
    u32 value;
    u32 state;
    wchar name[32];
};

// ---- travel ----
struct MsCliConnectRecord {
    u32 targetWord;
    u32 mapId;
    u32 outpost;
    // Same size as the block of RecConnect in MsCliMsg.cpp; a change of one needs the other and
    // its wire format changed too.
    u8 block[24];
    u32 connectWord;
    u32 guildWord;
    u32 entryWord;
};
enum : u32 {
    MSCLI_TRAVEL_KIND_PLAIN = 1,
    MSCLI_TRAVEL_KIND_GUILD_HALL = 2,
    MSCLI_TRAVEL_KIND_REDIRECT = 3,
};
struct MsCliTravelRequest {
    u32 kind;
    u32 targetWord;
    u32 mapId;
    u8 guildId[16];
    i32 territory;
    u32 district;
    i32 language;
    u32 firstEntry;
};

// ---- manifests ----
enum : u32 {
    // MsCliManCacheSave writes only when both bits are set. A cleared cache is dirty but not
    // loaded, so a save leaves the file alone and the next access through the cache functions
    // reads it again.
    MSCLI_MAN_CACHE_DIRTY = 2,
    MSCLI_MAN_CACHE_LOADED = 4,
};
struct MsCliManCache {
    // Holds the last completed version, or 0 after a clear. MsCliManCacheHas tests for equality,
    // not for newer or older, so a lower server version also counts as a difference.
    u32 versions[MSCLI_MAP_COUNT];
    u32 flags;
    // File time in 100-ns units. The bitmap is emptied and restarted when the cache is loaded more
    // than 24 hours after this time.
    u64 bitmapStart;
    // Map m is bit (m & 7) of byte m / 8: map 10 is bit 2 of byte 1, mask 0x04. The 877 maps need
    // 110 bytes, so the last bytes of the 112 belong to no map.
    u8 bitmap[MSCLI_MANIFEST_BITMAP_BYTES];
};

// ---- teams ----
enum : u32 {
    // Two separate bit sets share this enum. MSN_TEAM_GUILD_DATA and MSN_SCORE_TIMER are both 2,
    // so team bits and score bits must never be mixed in one word.
    MSN_TEAM_PARTY_DATA = 1,
    MSN_TEAM_GUILD_DATA = 2,
    MSN_TEAM_CAPE_SHOWN = 4,
    MSN_SCORE_TIMER = 2,
    MSN_SCORE_RUNNING = 8,
};
struct MsnTeamPartyData {
    u32 value;
    u32 value2;
    wchar name[20];
};
struct MsnTeamGuildData {
    u32 value;
    u32 value2;
    u32 cape[7];
    wchar guildName[32];
    // One character shorter than the tag buffer of the incoming RecGuildTeam, so a copy has to be
    // bounded by this size and not by the source's.
    wchar tag[5];
};
struct MsnTeamRec {
    u32 teamId;
    u32 partyId;
    u32 flags;
    u32 colour;
    u32 number;
    wchar name[20];
    MsnTeamPartyData* party;
    MsnTeamGuildData* guild;
};

// The first four values index MsCliCtx::masks, which message 0x181 fills in the same order.
// MSCLI_MASK_UNSET lies far outside that array and must not be used as an index.
enum : u32 {
    MSCLI_MASK_ACCOUNT = 0,
    MSCLI_MASK_PVP = 1,
    MSCLI_MASK_EXTRA = 2,
    MSCLI_MASK_FOURTH = 3,
    MSCLI_MASK_UNSET = 0xFFFFFFFF,
};

// The message handlers fetch this context with MsCliGetCtx and pass it to the steps, which keep
// their state here between messages. The idle callback takes no argument, so it too can find its
// manifest only through these fields.
struct MsCliCtx {
    // Tournaments.
    MsCliTournTable tournTables[2];
    MsCliTournTable* tournCurrent;
    MsCliTournTable* tournBuilding;
    u32 tournFlags;
    Array<MsCliTournEntry> tournEntries;
    Array<MsCliTournParty*> tournStaged;

    u32 masks[4];  // MSCLI_MASK_*
    u8 characterId[16];
    wchar characterName[MSCLI_CHARACTER_NAME_CHARS];
    MsCliClockRec* clock;
    u32 teamEventCount;

    // Manifest request.
    Array<u8> phaseBuffers[2];
    // Together with manMapId this names the manifest being downloaded. The pair enters the cache
    // only when the downloader reports idle; abandoning a manifest resets it first, so an
    // interrupted download is not recorded as complete.
    u32 manVersion;
    u32 manMapId;
    // Selects the phase buffer that incoming bytes go to. Only 0 and 1 are buffers: MsCliManAppend
    // refuses bytes for larger values.
    u32 manPhase;
    // The ids are stored in the pointer values themselves. Nothing is allocated for them, so an
    // entry must never be dereferenced or freed.
    Fifo<void> manQueue;  // map ids still to request
    // Collects over the manifests started in a battle instance, until a kind 0 manifest finishes
    // there, posts the list and frees it.
    Array<u32> manSkillFiles;
    // Index into kKinds of MsCliMan.cpp while a manifest runs, MSCLI_MANIFEST_KIND_IDLE otherwise;
    // test for idle before indexing.
    u32 manKind;

    Hash<MsCliFeatGroup, HashKeyU32> feats;

    u32 travelFlags;
    MsCliConnectRecord connect;
    MsCliConnectRecord deferred;
    MsCliTravelRequest request;
    u32 refreshArmed;  // the 60-second travel file timer runs

    i32 district;
    u32 districtLanguage;
    u32 mapId;
    u32 homeMapId;
    // MSCLI_INSTANCE_NONE is the highest value the entry handlers accept, and while it is set
    // MsCliManStart refuses manifests.
    u32 instanceType;
    u32 homeInstanceType;

    Array<MsCliObsRecord*> observed;
    Hash<MsCliObsRecord, HashKeyU32> observedHash;
    Array<MsCliObsRecord*> observePending;
    u32 observeRequestTime;

    // Pieces are appended without a terminator so that they join up. Messages 0x17F and 0x180
    // terminate the text, post it and free it.
    Array<wchar> text;  // collected server text
    u32 instanceFlags;
    u32 playerAgent;
    MsCliManCache manCache;
    Array<MsCliProgressRec*> progressSlots;
    Array<MsCliProgressRec*> progressOrder;  // creation order
    Array<MsnScoreRec*> scores;
    i64 serverTimeOffset;
    // Filled once by MsCliBuildSkillFileSet from the icon files of the skill table; manifest file
    // ids are looked up in it.
    IdCache skillFileSet;
    u32 summaryWord;
    Array<MsnTeamRec*> teamsByParty;
    Array<MsnTeamRec*> teams;  // insertion order
    wchar email[MSCLI_EMAIL_CHARS];
};

// The calling thread's context (slot 17 of its property context).
MsCliCtx* MsCliGetCtx();
// Posts a notice to the windows.
void MsCliPost(u32 code, const void* payload);

// ---- senders (nothing is sent without a game connection) ----
void MsCliSend(const void* record, u32 bytes);
void MsCliSendEmpty(u32 code);
void MsCliSendReadyLanguages(u32 text, u32 audio);
void MsCliSendClientId();
void MsCliSendFeatRequest(u32 board, u32 list);
void MsCliSendObserveGame(u32 gameId);
void MsCliSendBitmap(const u8* bitmap, u32 bytes);
void MsCliSendManifestMap(u32 mapId);
void MsCliSendTournMatch(u32 id, u32 match, u32 version);

// ---- the parts' steps ----
u32 MsCliMapType(u32 mapId);
void MsCliSetInstanceFlags(MsCliCtx* c, u32 flags);
// The handlers check beforehand that mapId is below MSCLI_MAP_COUNT and type is at most
// MSCLI_INSTANCE_NONE.
void MsCliEnterInstance(MsCliCtx* c, u32 agent, u32 mapId, u32 type, u32 district, u32 language, u32 observe);
void MsCliSetServerClock(MsCliCtx* c, const u8 clock[8]);

void MsCliSendReady(MsCliCtx* c);
// Message 0x197 passes 1 for answer, while the combined entry and load message 0x1A6 passes 0.
void MsCliMapLoadBegin(MsCliCtx* c, u32 fileId, u32 x, u32 y, u32 heading, u32 music, u32 answer);
void MsCliOnInGame(MsCliCtx* c);
void MsCliOnDeferredConnect(MsCliCtx* c, const u8 block[24], u32 target, i32 territory, u32 mapId, u32 outpost,
                            u32 connectWord);
void OnErrorRedirect(u32 mapId);
void MsCliTravelStop(MsCliCtx* c);
bool MsCliTravelFileWrite(MsCliCtx* c);
// Reads a valid travel file into out (73 bytes); false when there is none.
bool MsCliTravelFileRead(u8 out[MSCLI_TRAVEL_FILE_BYTES]);
// Whether the bytes are a travel file of this build, written in the last ten minutes.
bool MsCliTravelFileValid(u32 bytes, const u8* data);

void MsCliClockStart(MsCliCtx* c, const wchar* text, u32 flags, u32 elapsed, u32 duration);
void MsCliClockRemove(MsCliCtx* c);
void MsCliClockSetTime(MsCliCtx* c, u32 time);
void MsCliClockStop(MsCliCtx* c, u32 time);
void MsCliClockSetText(MsCliCtx* c, const wchar* text, u32 flag);
void MsCliClockFree(MsCliCtx* c);
bool MsCliProgressAdd(MsCliCtx* c, u32 index, const wchar* text, const wchar* text2, i32 style, float rate, float value,
                      u32 wordA, u32 wordB);
bool MsCliProgressRemove(MsCliCtx* c, u32 index);
bool MsCliProgressSet(MsCliCtx* c, u32 index, i32 style, float rate, float value, u32 wordA, u32 wordB);
bool MsCliProgressSetText(MsCliCtx* c, u32 index, const wchar* text, const wchar* text2);
void MsCliProgressClear(MsCliCtx* c);

// Decoded in place inside RecObserve, so the fields must keep the order and slot sizes of the
// kIn19F format.
struct MsCliObsWireTeam {
    u32 flags;
    u32 bytes[6];
    u32 value;
    u32 value2;
    wchar name[48];
};
void MsCliObserveAddGame(MsCliCtx* c, u32 gameId, u32 mapId, u32 rank, const u32 bytes[3], u32 teamCount,
                         const MsCliObsWireTeam* teams);
void MsCliObserveCommit(MsCliCtx* c);
void MsCliObserveClear(MsCliCtx* c);

void MsCliFeatAdd(MsCliCtx* c, u32 board, u32 value, u32 list, u32 index, u32 value2, const wchar* text, u32 partCount,
                  const wchar (*parts)[20]);
void MsCliFeatComplete(MsCliCtx* c, u32 board, u32 list);
void MsCliFeatClear(MsCliCtx* c);

// The decoder writes this directly behind the message code: 23 four-byte slots, matched one to one
// by the entries of kIn176 and kIn179. A field added or moved here needs both formats changed.
struct MsCliTournWire {
    u32 id;
    u32 kind;
    u32 nameTextId;
    u32 word4;
    u32 elapsed;
    u32 word6;
    u32 word7;
    u32 secondsToNext;
    u32 byte9;
    u32 byte10;
    u32 countA;
    u32 format;
    u32 countB;
    u32 words[5];
    u32 word19;
    u32 byte20;
    u32 byte21;
    u32 word22;
    u32 state;
};
// Also decoded in place, by kIn17D. Both character arrays are multiples of four bytes long, which
// keeps the later words on their slots without padding.
struct MsCliTournPartyWire {
    u32 word1;
    wchar name[64];
    wchar tag[6];
    u32 word4;
    u32 bytesA[4];
    u32 valuesA[2];
    u32 bytesB[4];
    u32 valuesB[2];
    u32 values[3];
    u32 last;
};
// Begin and end must alternate: the handlers drop a begin while a rebuild runs and an end without
// one.
bool MsCliTournBeginRebuild(MsCliCtx* c);
bool MsCliTournEndRebuild(MsCliCtx* c);
// Message 0x176 passes false for replace to add a tournament; 0x179 passes true to update one.
bool MsCliTournAdd(MsCliCtx* c, const MsCliTournWire* w, bool replace);
bool MsCliTournRemove(MsCliCtx* c, u32 id);
bool MsCliTournClearMatches(MsCliCtx* c, u32 id);
void MsCliTournEntryAdd(MsCliCtx* c, u32 id, u32 value, u32 state, const wchar* name);
void MsCliTournEntryRemove(MsCliCtx* c, u32 id, u32 value);
void MsCliTournEntryUpdate(MsCliCtx* c, u32 id, u32 value, u32 state, const wchar* name);
void MsCliTournStageParty(MsCliCtx* c, const MsCliTournPartyWire* w);
void MsCliTournCommitParties(MsCliCtx* c, u32 id, u32 match, u32 version);
void MsCliTournClear(MsCliCtx* c);

bool MsCliManDecodeList(u32 bytes, const u8* data, Array<u32>* ids);
void MsCliManOnVersions(MsCliCtx* c, u32 count, const u32 (*pairs)[2]);
bool MsCliManBeginPhase(MsCliCtx* c, u32 phase);
bool MsCliManAppend(MsCliCtx* c, u32 bytes, const u8* data);
bool MsCliManStart(MsCliCtx* c, u32 kind, u32 mapId, u32 version);
void MsCliManOnIdle();
void MsCliManCacheLoad(MsCliCtx* c);
// Reads a cache file's three chunks into the cache; false (the cache unchanged) when the
// bytes are no cache file.
bool MsCliManCacheParse(u32 bytes, const void* data, MsCliManCache* cache);
// Leaves the loaded bit off. Save first if changes must survive, since the versions and the bitmap
// are zeroed.
void MsCliManCacheClear(MsCliManCache* cache);
void MsCliManRelease(MsCliCtx* c);

// The party id comes before the team id, the reverse of MsnTeamRec. Both are u32, so swapped
// arguments still compile.
bool MsnTeamAdd(MsCliCtx* c, u32 partyId, u32 teamId, u32 flags, u32 colour, u32 number, const wchar* name);
bool MsnTeamSetParty(MsCliCtx* c, u32 partyId, u32 value, u32 value2, const wchar* name);
bool MsnTeamSetGuild(MsCliCtx* c, u32 partyId, const u32 cape[7], u32 value, u32 value2, const wchar* guildName,
                     const wchar* tag);
void MsnScoreAdd(MsCliCtx* c, u32 index, u32 flags, u32 limit, const wchar* text, u32 value, const wchar* text2,
                 u32 value2, u32 byte1, u32 byte2);
void MsnScoreRemove(MsCliCtx* c, u32 index);
void MsnScoreResume(MsCliCtx* c, u32 index);
void MsnScoreStop(MsCliCtx* c, u32 index, u32 elapsed);
void MsnTeamClear(MsCliCtx* c);
