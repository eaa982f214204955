// The character client's context (property slot 11) and the steps its files share.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"
#include "ChCli/ChCli.h"
#include "ChCli/CharPool.h"
#include "Engine/Map/Map.h"

enum : u32 {
    CHCLI_ATTRIB_SLOTS = 51,
    // Tables indexed by numbers the server sends grow no further than this.
    CHCLI_PLAYER_LIMIT = 4096,
    CHCLI_NPC_LIMIT = 8192,
    CHCLI_MORALE_LIMIT = 8192,  // agents with a morale value
    CHCLI_CHAT_LIMIT = 4096,  // characters of chat text collected from pieces
    CHCLI_TITLE_LIMIT = 1024,
    CHCLI_LIST_LIMIT = 4096,
    CHCLI_BUFF_AGENT_LIMIT = 8192,
    CHCLI_BUFF_LIMIT = 1024,  // of each list of an agent
    CHCLI_PET_LIMIT = 1024,
    CHCLI_HERO_LIMIT = 1024,
    CHCLI_QUEST_LIMIT = 1024,
    CHCLI_SKILL_BAR_LIMIT = 64,
    CHCLI_SKILL_LIMIT = 0x10000,  // skill ids arrive as 16-bit numbers
    // Copies of one unlocked skill (a removal posts a notice for each).
    CHCLI_UNLOCK_COUNT_LIMIT = 1024,
    CHCLI_QUEST_ID_LIMIT = 0x100000,  // completed-quest bits
    CHCLI_MARKER_LIMIT = 1024,
    CHCLI_EXPLORED_SIDE_LIMIT = 8192,  // explored grid width and height
    CHCLI_TRANSFER_LIMIT = 0x400000,   // bytes of an explored-map transfer
    CHCLI_AGENT_LIMIT = 0x10000,       // agent status records
    CHCLI_LISTED_LIMIT = 4096,         // listed agents and agent values
    CHCLI_SOUND_LIMIT = 256,           // sounds playing at map positions
    CHCLI_CHARGE_REFRESH_LIMIT = 1024, // charge refreshes waiting for the avatars
    CHCLI_SCORE_DATA_LIMIT = 0x10000,  // values collected for one score commit
    CHCLI_SCORE_SAMPLE_LIMIT = 0x4000, // samples of each score series
};

struct ChCliAttribEntry {
    u32 attribute;
    i32 rank;
    i32 value;
    u32 lowerRefund;
    u32 raiseCost;  // CHARDATA_COST_NONE when it cannot be raised
};

struct ChCliAttribChange {
    u32 id;
    u32 attribute;
    i32 rankDelta;
    i32 pointsDelta;
};

struct ChCliAttribRecord {
    u32 agent;
    ChCliAttribEntry entries[CHCLI_ATTRIB_SLOTS];
    std::vector<ChCliAttribChange> pending;  // oldest first
    std::vector<u32> freeIds;                // used last-in, first-out
    u32 nextId;
    std::vector<u32> list;  // the agent's attributes, ascending
    i32 points;
    u32 extra;
};

// The character type record: how a character looks and what it is.
struct ChCliCharType {
    u32 model;
    u32 texture;
    u32 tint;
    u32 packed;  // the packed character word
    u32 flags;
    u32 primary;
    u32 secondary;
    u32 level;
};

struct ChCliNpcRecord {
    ChCliCharType type;
    std::u16string name;  // a coded string
    std::vector<u32> composites;
};

struct ChCliPlayerRecord {
    u32 agent;
    ChCliCharType type;
    std::u16string displayName;  // a coded string
    std::u16string plainName;
    u32 groupLink;
    u32 value;
    u32 groupPlayer;
    u32 groupValue;
    std::vector<u32> members;
};

struct ChCliTextEntry {
    u32 value;
    std::u16string text;
};

struct ChCliTitledEntry {
    u32 id;
    std::u16string text;
    u32 value;  // bit 1: withdrawn
};

struct ChCliTitle {
    u32 words[8];
    std::u16string text1, text2;
};

struct ChCliTitleTrack {
    u32 rankValue;
    u32 rankFlags;
    std::u16string name;
};

struct ChCliDialogOption {
    u32 words[8];
};

struct ChCliProfession {
    u32 agent;
    u32 primary;
    u32 secondary;
    u32 secondaryBits;
    u32 flags;  // bit 0: the PvP campaign mask applies
};

struct ChCliBuffRecord {
    u32 agent;
    std::vector<ChCliBuffSource> sources;  // sorted by buff id
    std::vector<ChCliBuffTarget> targets;  // sorted by buff id
};

struct ChCliPetRecord {
    ChCliPet pet;
    std::u16string name;
};

struct ChCliQuest {
    u32 id;
    u32 flags;  // bit 0 texts received, bit 1 marker set
    std::u16string name, second, third;
    u32 value;
    MapPoint marker;  // x = y = +infinity when none
    u32 map;          // 877: none
    std::u16string description, log;
};

struct ChCliMarkerRecord {
    ChCliMarker marker;
    std::u16string name;
};

struct ChCliSkillSlot {
    u32 charge;
    u32 shownCharge;
    u32 rechargeEnd;  // TimeGetMs; 0 ready, 0xFFFFFFFF disabled
    u32 skill;        // 0: empty
    u32 copy;
};

struct ChCliSkillBar {
    u32 agent;
    ChCliSkillSlot slots[8];
    u32 disabledMask;
    std::vector<std::pair<u32, u32>> pending;  // {skill << 16 | copy, count}, sorted
    u32 casting;                               // 8: none
};

class ChCliAgentObject;
class ChCliObserver;

// What the character service says about one agent beyond its status record: the model
// override, the five model parts and their colours, the level override, the tint override and
// the display name.
struct ChCliAgentRecord {
    u32 modelOverride = 0;
    u32 parts[5] = {};
    u32 partColours[5] = {};
    u32 levelOverride = 0;
    u32 recordValue = 0;
    std::u16string name;
};

// An agent whose records survive its removal.
struct ChCliRememberedAgent {
    u32 agent;
    u32 teamKey;
    u32 typeCode;
};

struct ChCliContext {
    std::u16string currentAccountName;  // the game account in play
    ChCliOwnInfo* ownInfo = nullptr;
    std::vector<u16> chatText;
    std::vector<u32> dialogA, dialogB;
    std::vector<ChCliDialogOption> dialogOptions;
    std::vector<ChCliTextEntry> textList;
    std::vector<ChCliTitledEntry> titledEntries;  // sorted by id
    std::vector<ChCliAttribRecord*> attributes;   // sorted by agent
    std::vector<ChCliProfession> professions;     // sorted by agent
    std::unordered_map<u32, i32> morale;          // by agent
    std::vector<ChCliBuffRecord> buffs;           // sorted by agent
    std::vector<ChCliPetRecord> pets;             // sorted by agent
    std::vector<ChCliActiveHero> activeHeroes;    // sorted by agent
    std::vector<ChCliHeroData> heroPool;          // sorted by hero id
    std::vector<ChCliQuest> quests;               // sorted by id
    u32 activeQuest = 0;
    std::vector<u32> completedQuests;             // bit n: quest n completed
    std::vector<ChCliMarkerRecord> markers;       // indexed by marker id
    MapPoint mapPing = {};
    // The explored map: the transfer under way and the grid it decodes into.
    std::vector<u8> transfer;
    u32 transferSize = 0, transferWidth = 0, transferHeight = 0, transferReceived = 0;
    std::vector<u32> explored;
    u32 exploredSize[2] = {};  // width (a multiple of 32), height
    std::vector<u32> progress[5];
    std::vector<u32> valueBits;
    std::vector<ChCliSkillBar> skillBars;  // sorted by agent
    // Agents whose shown charges wait until the avatars have shown what happened before.
    std::vector<u32> chargeRefresh;
    std::vector<u32> knownSkills, unlockedSkills;
    std::vector<std::pair<u32, u32>> unlockCounts;  // {skill, count}, sorted
    u32 clientFlags = 0;
    u32 ownPlayerNumber = 0;
    u32 ownValue1 = 0, ownValue2 = 0, ownValue4 = 0;
    std::u16string ownDisplayOverride;
    MapPoint lastReported = {};
    u32 ownTeamCode = 0;
    std::vector<ChCliPlayerRecord> players;
    std::vector<ChCliNpcRecord> npcs;  // indexed by type code - 0x20000000
    // Statistics: pending and published values, the publish flag, the four statistic values
    // and the mode word.
    u32 statPending[CHCLI_STATS] = {};
    u32 statPublished[CHCLI_STATS] = {};
    u32 statUpdatePending = 0;
    u32 statValues[4] = {};
    u32 mode = 0;
    std::vector<ChCliTitle> titles;
    std::vector<ChCliTitleTrack> titleTracks;
    u32 pairA = 0, pairB = 0;
    // The service window's agent and whether a window has not yet been opened for it.
    u32 dialogAgent = 0, dialogAgentPending = 0;
    // The agents' pools and server flags, by agent id.
    std::vector<ChCliAgentPools> agentPools;
    // Every live agent object in creation order (they belong to their agents: a reset keeps
    // the list), and the player's own character's.
    std::vector<ChCliAgentObject*> agentObjects;
    ChCliAgentObject* ownAgent = nullptr;
    u32 effectSource = 0;
    u32 update64Agent = 0;
    // While the player observes a match: who is followed, and how near each team is.
    ChCliObserver* observer = nullptr;
    // Score series: values collected for the next commit or update, the series (three words a
    // sample) and the number of samples committed.
    std::vector<u32> scoreData;
    // Agents listed by the server (sorted), the agents' values (in arrival order), the alert
    // text collected in pieces and the sounds playing at map positions.
    std::vector<u32> listedAgents;
    std::vector<std::pair<u32, u32>> agentValues;
    std::vector<u16> alertText;
    std::vector<Handle> positionSounds;
    std::vector<u32> preloadFiles;  // sorted: files the server had the downloader fetch
    std::vector<std::vector<u32>> scoreSeries;
    u32 scoreSamples = 0;
    // The agent records by agent id, the remembered agents (sorted by agent) and the pending
    // action parameters 1-5.
    std::vector<ChCliAgentRecord> agentRecords;
    std::vector<ChCliRememberedAgent> remembered;
    u32 actionParams[5] = {};

    ChCliContext();
    ChCliContext(ChCliContext&&) = default;
    ChCliContext& operator=(ChCliContext&&) = default;
    ~ChCliContext();
    // Everything back to its first state.
    void Clear();
    void FreeOwned();
};

ChCliContext* ChCliGetCtx();
void ChCliOwnInfoFree(ChCliOwnInfo* info);
void ChCliResetLastReported(ChCliContext* c);
// A player record, the table grown to it; null (logged) beyond the table's limit.
ChCliPlayerRecord* ChCliPlayerGrow(ChCliContext* c, u32 player, const char* what);
// The attribute table's record of an agent; null when none.
ChCliAttribRecord* ChCliAttribFind(u32 agent);
void ChCliAttribRefresh(u32 agent);
// The profession table: profession 11 for an agent without a record.
u32 ChCliProfessionGetPrimary(u32 agent);
u32 ChCliProfessionGetSecondary(u32 agent);
u32 ChCliProfessionHas(u32 agent, u32 profession);
// Whether the friend table ignores the name (0 without the friend table's hook).
u32 ChCliIsIgnored(const wchar* name);
// A text on a chat channel, through the communication client's hook.
void ChCliPostChatText(u32 channel, const wchar* text);
// Appends a piece to a text collected piece by piece (one zero-terminated string); a text
// beyond its limit drops the piece (logged with the message code).
void ChCliAppendTextPiece(std::vector<u16>* text, const wchar* piece, u32 code);
// Server data the client cannot take: logged at level 2; the message is dropped.
void ChCliReject(const char* what, const char* why);
// In an explorable instance: the agent joins (or leaves) every party of the team.
void ChCliTeamPartiesAddAgent(u32 teamKey, u32 agent, bool add);
// The mission client's answers (ChCliSetMissionServices): instance type (2 without one), map
// id and the campaign masks.
u32 ChCliInstanceType();
u32 ChCliMapId();
u32 ChCliCampaignMask();
u32 ChCliPvpCampaignMask();
// The mission client's answers as installed (null entries when it installed none).
const ChCliMissionServices* ChCliGetMissionServices();
// The skill state's record of a use the server has not confirmed.
void ChCliSkillPendingAdd(u32 agent, u32 skill, u32 copy);
// The observer's end with the context (it leaves the agent model's timer heap).
void ChCliObserverFree(ChCliObserver* observer);
// The map marker the observer follows; 0 when it follows none.
u32 ChCliObserverMarker(const ChCliObserver* observer);
// An agent's data dropped from each model table (an agent reset).
void ChCliAttribRemove(u32 agent);
void ChCliBuffRemoveAgent(u32 agent);
void ChCliHeroRemoveAgent(u32 agent);
void ChCliPetRemoveIfPet(u32 agent);
void ChCliProfessionRemoveAgent(u32 agent);
void ChCliSkillRemoveAgent(u32 agent);
// Turns a character agent toward another agent (not when it may not turn).
void ChCliFaceAgent(ChCliAgentObject* object, u32 target);
// Whether the skill's bit is set in the unlocked-skill set.
u32 ChCliSkillIsUnlockedBit(u32 skill);
// Stops every sound playing at a map position and closes its handle.
void ChCliStopPositionSounds(ChCliContext* c);
// Sends message 0x10 with the agent's two attribute lists; nothing (logged) without its record.
void ChCliAttribSendSet(u32 agent, u32 count, const u32* first, const u32* second);
