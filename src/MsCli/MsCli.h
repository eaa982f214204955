// The mission client: the client module of the game server's mission service. It knows the
// current map and instance, the player's agent, the server's clock and the campaigns the
// account may enter, drives the travel between instances, and keeps the mission clock and
// progress bars, the observable games, feat lists, tournaments, map content manifests and
// the teams and scores of a battle. Its context lives in property slot 17; everything runs
// on the game thread.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

enum : u32 {
    MSCLI_MAP_NONE = 877,  // map id of no map (ids run 0-876)
    MSCLI_MAP_COUNT = 877,

    // Instance types.
    MSCLI_INSTANCE_TOWN = 0,
    MSCLI_INSTANCE_BATTLE = 1,
    MSCLI_INSTANCE_NONE = 2,

    // Instance flags.
    MSCLI_INSTANCE_FLAG_SERVER1 = 0x01,
    MSCLI_INSTANCE_FLAG_IN_INSTANCE = 0x02,
    MSCLI_INSTANCE_FLAG_PRIVILEGED = 0x04,
    MSCLI_INSTANCE_FLAG_DEV = 0x08,
    MSCLI_INSTANCE_FLAG_OBSERVING = 0x10,

    // Travel flags.
    MSCLI_TRAVEL_ALT_ENTRY = 0x001,
    MSCLI_TRAVEL_CONNECT_CANCELLED = 0x002,
    MSCLI_TRAVEL_REQUEST_CANCELLED = 0x004,
    MSCLI_TRAVEL_IN_GAME = 0x008,
    MSCLI_TRAVEL_DEFERRED = 0x010,
    MSCLI_TRAVEL_CONNECT_PENDING = 0x020,
    MSCLI_TRAVEL_CONNECTED = 0x040,
    MSCLI_TRAVEL_ENTERED = 0x080,
    MSCLI_TRAVEL_REQUEST_PENDING = 0x200,

    // Session requests the travel operations cancel.
    MSCLI_REQUEST_TRAVEL = 15,
    MSCLI_REQUEST_CONNECT = 16,

    // Saved travel file.
    MSCLI_TRAVEL_FILE_ID = 11,
    MSCLI_TRAVEL_FILE_BYTES = 73,
    MSCLI_TRAVEL_FILE_MINUTES = 10,

    // Map content manifest cache.
    MSCLI_MANIFEST_CACHE_FILE_ID = 5,
    MSCLI_MANIFEST_CACHE_KIND = 4,
    MSCLI_MANIFEST_BITMAP_BYTES = 112,
    MSCLI_MANIFEST_KIND_IDLE = 4,
    MSCLI_MANIFEST_PHASE_NONE = 2,

    MSCLI_PROGRESS_SLOTS = 32,
    MSCLI_TEAM_NUMBER_DEFAULT = 7,
    MSCLI_CHARACTER_NAME_CHARS = 20,
    MSCLI_EMAIL_CHARS = 64,
};

// ---- notices ----
enum : u32 {
    MSCLI_NOTICE_CAMPAIGNS = 0x10000006,         // no payload
    MSCLI_NOTICE_SCREEN_MESSAGE = 0x10000029,    // MsCliScreenMessage
    MSCLI_NOTICE_FEATS = 0x10000084,             // MsCliFeatNotice
    MSCLI_NOTICE_INSTANCE_FLAGS = 0x10000089,    // no payload
    MSCLI_NOTICE_CLOCK_REMOVED = 0x10000090,     // no payload
    MSCLI_NOTICE_CLOCK = 0x10000091,             // MsCliClockNotice
    MSCLI_NOTICE_CREATE_CHARACTER = 0x10000092,  // no payload
    MSCLI_NOTICE_CHARACTER_DATA = 0x10000093,    // MsCliCharacterNotice
    MSCLI_NOTICE_VALUE_94 = 0x10000094,          // {u32 value}
    MSCLI_NOTICE_MAP_LOAD = 0x10000095,          // MsCliMapLoadNotice
    MSCLI_NOTICE_VALUE_96 = 0x10000096,          // {u32 value}
    MSCLI_NOTICE_VALUE_97 = 0x10000097,          // {u32 0, u32 flag}
    MSCLI_NOTICE_SUMMARY = 0x10000098,           // {u32 map id, u32 value, u32 value 2}
    MSCLI_NOTICE_COLLECTED_TEXT = 0x1000009F,    // {const wchar* text}
    MSCLI_NOTICE_MESSAGE_BOX = 0x100000A7,       // {const CodedString* text}
    MSCLI_NOTICE_PROGRESS_ADDED = 0x100000AB,    // {u32 index}
    MSCLI_NOTICE_PROGRESS_REMOVING = 0x100000AC,
    MSCLI_NOTICE_PROGRESS_CHANGED = 0x100000AD,
    MSCLI_NOTICE_SCORE = 0x100000AE,          // MsCliScoreNotice
    MSCLI_NOTICE_SCORE_REMOVED = 0x100000AF,  // {u32 index}
    MSCLI_NOTICE_DISTRICT = 0x100000C2,       // the district number in place of the payload
    MSCLI_NOTICE_OBSERVE_LIST = 0x1000010C,   // no payload
    MSCLI_NOTICE_GAME_CLOSED = 0x1000010D,    // {u32 reason}
    MSCLI_NOTICE_CONNECT = 0x1000010E,        // MsCliConnectNotice
    MSCLI_NOTICE_TRAVEL_RESULT = 0x1000010F,  // MsCliTravelResultNotice
    MSCLI_NOTICE_SKILL_FILES = 0x10000110,    // MsCliSkillFilesNotice
    MSCLI_NOTICE_TOURN_ENTRIES = 0x10000113,  // no payload
    MSCLI_NOTICE_TOURN_HUD = 0x1000013A,      // MsCliTournHudNotice
    MSCLI_NOTICE_TOURN_TABLE = 0x1000015A,    // no payload
    MSCLI_NOTICE_TOURN_MATCH = 0x1000015B,    // {u32 tournament id, u32 match index}
};

#pragma pack(push, 4)
struct MsCliScreenMessage {
    const CodedString* text;
    const CodedString* text2;  // or null
    u32 zero;
    float duration;  // -1.0
    u32 colour;      // ARGB
};
struct MsCliCharacterNotice {
    u32 characterId[4];
    const wchar* name;
    u32 value;
    u32 bytes;
    const u8* data;
};
struct MsCliMapLoadAnswer {
    u32 loaded;  // preset to 1; the loader writes 0 when the load failed
    float heading;
    u32 musicFlag;
    u32 answerFlag;  // 1 for message 0x197 (answered with 0x97), 0 for 0x1A6
};
struct MsCliMapLoadNotice {
    const wchar* fileName;  // the map file's id name
    u32 mapId;
    u32 instanceType;
    u32 startX;
    u32 startY;
    float heading;  // radians
    u32 musicFlag;
    MsCliMapLoadAnswer* answer;
};
struct MsCliConnectNotice {
    u32 mapId;
    u32 sameOutpost;
    u32 noticeWord;
};
struct MsCliTravelResultNotice {
    u32 result;
    u8 serverBlock[24];
    u32 district;
};
struct MsCliClockNotice {
    u32 flag0;
    u32 flag1;
    const CodedString* caption;
};
struct MsCliFeatNotice {
    u32 board;
    u32 list;
};
struct MsCliSkillFilesNotice {
    u32 count;
    const u32* ids;
};
struct MsCliTournHudNotice {
    const CodedString* line;  // null with all four words 0: hide the line
    u32 style;
    u32 tournamentId;
    u32 secondsRemaining;
};
#pragma pack(pop)

// ---- context and lifecycle ----
struct MsCliCtx;
MsCliCtx* MsCliCreate();
void MsCliDestroy(MsCliCtx* ctx);
void MsCliReset(MsCliCtx* ctx);
// Slot 17's creator and destroyer, and the formats on the game channel: both registered by
// static initialisers before start-up. A game channel made again after the session dropped
// it (GcShutdown) needs MsCliMsgRegister once more.
void MsCliRegisterContext();
void MsCliMsgRegister();

// The game screen state's start and end: the session replies are followed from the first;
// the second also leaves the instance and deletes the saved travel file.
void MsCliSubscribeSession();
void MsCliShutdown();

// Entering and leaving a game-server session.
void MsCliInstanceBegin();
void MsCliInstanceLeave();

// ---- the UI shell's setters ----
void MsCliSetCharacterId(const u8 id[16]);
const u8* MsCliGetCharacterId();
void MsCliSetCharacterName(const wchar* name);  // at most 19 characters
const wchar* MsCliGetCharacterName();
void MsCliSetAccountEmail(const wchar* text);  // at most 63 characters
const wchar* MsCliGetAccountEmail();
// Language changes (codes 0-10): sent when in an instance; the manifest bitmap restarts.
void MsCliSetTextLanguage(u32 code);
void MsCliSetAudioLanguage(u32 code);
// Request 0x91 of the character creation screens.
void MsCliSendNameValue(const wchar* name, const u8 value[8]);

// ---- instance state ----
u32 MsCliGetMapId();
u32 MsCliGetHomeMapId();
u32 MsCliGetInstanceType();
i32 MsCliGetDistrictNumber();
u32 MsCliGetDistrictLanguage();
u32 MsCliGetPlayerAgentId();
u64 MsCliGetServerTime();
u32 MsCliGetMapFlags();
u32 MsCliGetMapType();
u32 MsCliGetMapCampaign();
bool MsCliIsMapGroup5();
bool MsCliIsInInstance();
bool MsCliIsPrivilegedMode();
bool MsCliIsDevMode();
bool MsCliIsObserving();
bool MsCliIsAltEntry();
bool MsCliIsSeparateTerritory();
bool MsCliChatMapRule();
u32 MsCliGetSummaryWord();

// ---- campaign masks (bit n 1-5: campaign n-1 open; bit 0 with any of them) ----
u32 MsCliGetCampaignMask();  // account | extra
u32 MsCliGetAccountCampaignMask();
u32 MsCliGetPvpCampaignMask();
void MsCliInvalidateCampaignMasks();

// ---- travel ----
void MsCliTravelStart(u32 firstEntry);
void MsCliTravelGuildHall(u32 targetWord, const u8 guildId[16]);
void RedirectMission(u32 targetWord, u32 mapId, i32 territory, u32 district, i32 language);
void MsCliTravelRetry();
void MsCliTravelCancel();
void MsCliLeaveGame();
bool MsCliIsTravelPending();
void MsCliGetServerBlock(u8 out[24]);
void MsCliGetSavedServerBlock(u8 out[24]);
bool MsCliSavedTravelMatches(const u8 characterId[16]);
bool MsCliResumeTravel();
void MsCliDeleteTravelFile();
// The redirect target of a failed mission entry; 17 when no row fits.
u32 MsCliGetRedirectTarget(u32 mapId, u32 flag);

// ---- mission clock and progress bars ----
struct MsCliProgressInfo {
    u32 index;
    const wchar* text;
    const wchar* text2;
    i32 style;
    float rate;
    float value;
    u32 wordA;
    u32 wordB;
};
bool MsCliClockGetRemaining(u32* out);
bool MsCliProgressGet(u32 index, MsCliProgressInfo* out);
void MsCliProgressTick(float seconds);

// ---- observable games ----
struct MsCliObsTeam {
    u32 byte1;
    u32 flag0;
    u32 flag1;
    u32 bytes[5];
    u32 value;
    u32 value2;
    const wchar* name;  // null beyond the team count
};
struct MsCliObsGame {
    u32 gameId;
    u32 mapId;
    u32 rank;
    u32 bytes[3];
    u32 teamCount;
    MsCliObsTeam teams[2];
};
u32 MsCliObserveGetCount();
const MsCliObsGame* MsCliObserveGetGame(u32 index);
const MsCliObsGame* MsCliObserveFindGame(u32 gameId);
// Nothing is sent (a log line says why) for a game the list no longer holds.
void MsCliObserveRequestGame(u32 gameId);
void MsCliObserveRequestList();

// ---- feat lists ----
struct MsCliFeatEntry {
    u32 board;
    u32 value;
    u32 list;
    u32 index;
    u32 value2;
    const wchar* text;
    u32 partCount;
    const wchar* parts[8];  // null beyond the count
};
void MsCliFeatRequest(u32 board, u32 list);
const MsCliFeatEntry* MsCliFeatGet(u32 board, u32 list, u32 index);

// ---- tournaments ----
struct MsCliTournParty {
    u32 word1;
    wchar name[32];
    wchar tag[5];
    u32 word4;
    u32 bytesA[4];
    u32 valuesA[2];
    u32 bytesB[4];
    u32 valuesB[2];
    u32 values[3];
    u32 position;  // 1-based place in its match
    u32 last;
};
struct MsCliTournMatch {
    u32 requestTime;  // 0 = never requested
    u32 version;
    Array<MsCliTournParty*> parties;
};
struct MsCliTournRec {
    u32 id;
    u32 kind;
    u32 nameTextId;
    u32 word4;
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
    u32 byte21;
    u32 byte20;
    u32 word22;
    u32 state;
    Array<MsCliTournMatch*> matches;
    u32 base;  // seconds since 2001 the countdown starts from
};
const MsCliTournRec* MsCliTournGet(u32 id);
const MsCliTournRec* MsCliTournNext(u32* iterator);
u32 MsCliTournCount();
u32 MsCliTournGetMatchPartyCount(u32 id, u32 match);
const MsCliTournParty* MsCliTournGetParty(u32 id, u32 match, u32 party);
u32 MsCliTournGetEntryValue(u32 id);
void MsCliTournRequestMatch(u32 id, u32 match);
void MsCliTournUpdateNotice();

// ---- map content manifests ----
void MsCliManCacheEnsureLoaded();
bool MsCliManCacheHas(u32 mapId, u32 version);
void MsCliManCacheSet(u32 mapId, u32 version);
void MsCliManCacheReset();
bool MsCliManCacheSave();
void MsCliManSendNext();
void MsCliManAbandon();
void MsCliManFinish();
void MsCliBuildSkillFileSet();

// ---- teams and scores ----
struct MsnScoreRec {
    u32 flags;  // 2 has a timer, 8 the timer runs
    u32 limit;  // ms; 0 counts up
    wchar* text;
    u32 value;
    wchar* text2;
    u32 value2;
    u32 byte1;
    u32 byte2;
    u32 time;
};
struct MsCliScoreNotice {
    u32 index;
    const MsnScoreRec* fields;
};
// The team queries answer as for no team outside a battle instance (existence aside).
u32 MsCliTeamCount();
bool MsCliTeamExists(u32 teamId);
u32 MsCliTeamFindParty(u32 teamId, u32 occurrence);
void MsCliTeamListIds(Array<u32>* out);
const CodedString* MsCliTeamGetName(u32 partyId);
u32 MsCliTeamGetValue(u32 partyId);
u32 MsCliTeamGetDataValue(u32 partyId);
u32 MsCliTeamGetDataValue2(u32 partyId);
const u32* MsCliTeamGetGuild(u32 partyId);
u32 MsCliTeamGetNumber(u32 partyId);
// What the match's introduction shows of a team: its place on the ladder (0 unranked) and its
// rating (0 none), which the server gives as the first and second value of the team's party or
// guild data; and its territory, the team's number (7, a team's number when it has none or no
// record, names no territory).
enum : u32 { MSCLI_TERRITORY_NONE = 7 };
u32 MsCliTeamGetRank(u32 partyId);
u32 MsCliTeamGetRating(u32 partyId);
u32 MsCliTeamGetTerritory(u32 partyId);
u32 MsCliScoreGetTime(u32 index);
void MsCliTeamEventText(u32 event, u32 teamId);

// ---- character summary codec ----
struct CharSummaryRec {
    u32 word0;
    u32 kind;  // 0-15
    u32 words[4];
    u32 entryCount;  // 0-5
    u32 entryA[5];
    u32 entryB[5];
    u32 entryC[5];
    u32 fieldE;  // 0-31
    u32 valueA;  // u16
    u32 valueB;
    u32 flag9;   // 0-1
    u32 fieldF;  // 0-15
    u32 flag14;  // 0-1
};
void CharSummaryEncode(const CharSummaryRec* record, Array<u8>* out);
// Any version 3-6; *upgraded (optional) is 1 when the blob was of version 3.
bool CharSummaryDecode(u32 bytes, const void* data, CharSummaryRec* record, u32* upgraded);
void MsCliEncodeCharSummary(const CharSummaryRec* record, Array<u8>* out);
bool MsCliDecodeCharSummary(u32 bytes, const void* data, CharSummaryRec* record, u32* upgraded);
