// The character client: the client-side state of characters that the character service
// sends (the own character, attributes, players and their names, dialogues, lists, titles and
// statistics), the queries the windows read it through and the requests the player sends.
// Everything runs on the game thread; the state lives in property slot 11.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    CHCLI_ATTRIBUTES = 51,
    CHCLI_STATS = 15,
    CHCLI_NOTICE_OWN_INFO = 0x1000002A,     // the own character info record
    CHCLI_NOTICE_OWN_RENAMED = 0x1000002B,  // the own character info record
    CHCLI_NOTICE_OWN_VALUES = 0x1000002C,   // the own character info record
    CHCLI_NOTICE_ATTRIBUTE_LEFT = 0x1000002D,  // {u32 agent, u32 attribute}
    CHCLI_NOTICE_ATTRIBUTES = 0x1000002E,      // {u32 agent, u32 points}: the free points changed
    CHCLI_NOTICE_ATTRIBUTE_EXTRA = 0x1000002F, // {u32 agent, u32 extra value}
    CHCLI_NOTICE_ATTRIBUTE = 0x10000030,       // {u32 agent, const ChCliAttribute*}
    CHCLI_NOTICE_STAT = 0x10000066,            // the stat number
};

// Drops the character client's data of the game-server session.
void ChCliReset();

// ---- the own character ----
struct ChCliOwnInfo {
    const wchar* name;  // null when the name is empty
    u32 values[6];
    u32 zero;
};
// Null before the character service described the own character.
const ChCliOwnInfo* ChCliGetOwnCharacterInfo();
u32 ChCliGetOwnPlayerNumber();
u32 ChCliGetOwnValue1();
u32 ChCliGetOwnValue2();
u32 ChCliGetClientFlags();
u32 ChCliGetOwnTeamCode();

// ---- players ----
// The name of a player by player number (a coded string); null when unknown.
const wchar* ChCliPlayerGetName(u32 player);
// The agent id of a player's character (player numbers below 0x10000000); 0 when none.
u32 ChCliPlayerGetAgentId(u32 player);
// The plain name of a player; null when unknown.
const wchar* ChCliPlayerFindAccountName(u32 player);
const wchar* ChCliPlayerGetAccountName(u32 player);
// A player's value (message 0xF5), the player whose group it belongs to, and the players
// linked to its own group; 0 beyond the table.
u32 ChCliPlayerGetValue(u32 player);
u32 ChCliPlayerGetGroupLink(u32 player);
u32 ChCliPlayerGetGroupMembers(u32 player, const u32** members);
// The lowest player number from 1 on with that plain name; 0 when none.
u32 ChCliPlayerFindByName(const wchar* name);

// The character type record of a type code (0x2000xxxx an NPC, 0x3000xxxx a player): model,
// texture, tint, packed character word, flags, primary and secondary profession, level; null
// for a code no record answers.
struct ChCliCharTypeRecord {
    u32 words[8];
};
const ChCliCharTypeRecord* ChCliGetCharTypeRecord(u32 typeCode);
// An NPC record's name (a coded string); null when none.
const wchar* ChCliNpcGetName(u32 typeCode);

// ---- attributes ----
// An agent's attribute: the layout of the attribute entry.
struct ChCliAttribute {
    u32 attribute;
    u32 rank;
    i32 effectiveRank;
    u32 lowerReturns;  // points returned by lowering one rank
    u32 raiseCost;     // points needed to raise one rank; 0xFFFFFFFF when it cannot be raised
};
// The record of an agent's attribute (0-50); zeros for an agent without one.
ChCliAttribute ChCliGetAttribute(u32 agent, u32 attribute);
// An agent's free attribute points; 0 for an agent without an attribute record.
u32 ChCliGetAttributePoints(u32 agent);
// The player's own attribute changes, applied at once and confirmed by the server later.
void ChCliAttribRaise(u32 agent, u32 attribute);
void ChCliAttribLower(u32 agent, u32 attribute);
// The attribute at position *index of the agent's attribute list, the index advanced; null
// at the end of the list or for an agent without a record.
const ChCliAttribute* ChCliAttribNextOwn(u32 agent, u32* index);

// ---- buffs ----
struct ChCliBuffSource {
    u32 skill;
    u32 value;
    u32 buffId;
    u32 other;
};

struct ChCliBuffTarget {
    u32 skill;
    u32 value;
    u32 buffId;
    u32 other;     // 0 for a timed buff
    u32 duration;  // 0 for an untimed buff
    u32 start;     // TimeGetMs at the add or the last extension
};

// The buff at *index among those the agent keeps on others (sources) or those lying on it
// (targets), the index advanced; null at the end or for an agent without buffs.
const ChCliBuffSource* ChCliBuffNextSource(u32 agent, u32* index);
const ChCliBuffTarget* ChCliBuffNextTarget(u32 agent, u32* index);

// An agent's morale; 0 for an agent the server gave none.
i32 ChCliMoraleGet(u32 agent);

// ---- pets and heroes ----
struct ChCliPet {
    u32 agent;
    u32 owner;
    const wchar* name;  // null when the pet has none
    u32 valueA;
    u32 valueB;
    u32 aiMode;
    u32 target;
};
struct ChCliHeroData {
    u32 hero;
    u32 agent;  // while active, else 0
    u32 level;
    u32 values[5];
    u32 flags;  // bit 0: disabled
    u32 hasAppearance;
    u32 models[5];   // file id | dye << 16
    u32 colours[5];
    wchar name[20];
};
struct ChCliActiveHero {
    u32 hero;
    u32 agent;
    u32 inventory;
    u32 aiMode;
    float moveX, moveY;  // +infinity when no move-to point is set
    u32 movePlane;
    u32 moveLast;
    u32 target;
};
// 1 with a copy of the pet at *index (advanced), 0 past the end.
u32 ChCliPetNext(u32* index, ChCliPet* out);
u32 ChCliPetFindInfo(u32 agent, ChCliPet* out);
const ChCliActiveHero* ChCliHeroNextActive(u32* index);
const ChCliHeroData* ChCliHeroNextData(u32* index);
u32 ChCliHeroGetDataCount();
const ChCliHeroData* ChCliHeroLookupData(u32 hero);
const ChCliActiveHero* ChCliHeroFindActive(u32 agent);
u32 ChCliHeroIsDisabled(u32 hero);

// ---- quests, markers, the explored map and progress bits ----
// The quest id at *cursor (advanced); 0xFFFFFFFF at the end.
u32 ChCliQuestEnum(u32* cursor);
struct ChCliQuestTexts {
    const wchar* name;
    const wchar* second;
    u32 flags;
};
struct ChCliQuestDetails {
    const wchar* description;
    const wchar* log;
    const wchar* third;
    u32 value;
};
// 0 for a quest the client does not hold (texts empty); details also 0 before the texts came.
u32 ChCliGetQuestTexts(u32 quest, ChCliQuestTexts* out);
u32 ChCliGetQuestDetails(u32 quest, ChCliQuestDetails* out);
// 1 when the active quest is in the list; otherwise 0, +infinity and map 877.
struct MapPoint;
u32 ChCliGetActiveQuest(u32* quest, MapPoint* position, u32* map);
// The player's requests about quests; nothing for a quest the client does not hold.
void ChCliQuestSetActive(u32 quest);
void ChCliQuestClearActive();
void ChCliQuestSend12(u32 quest);
void ChCliQuestRequestDetails(u32 quest);
struct ChCliMarker {
    u32 id;
    float x, y;
    u32 plane, last;
    u32 value;
    u32 valueA, valueB;
    const wchar* name;
};
u32 ChCliGetMarker(u32 id, ChCliMarker* out);
u32 ChCliMarkerEnum(u32* cursor, ChCliMarker* out);
// {width, height} of the explored grid and its bits (row by row, width a multiple of 32).
const u32* ChCliGetExploredSize();
const u32* ChCliGetExploredBits(u32* words);
// 2 x (bit set in P0) + (bit set in P1); and the same of P2 and P3.
u32 ChCliTestProgressBitP01(u32 bit);
u32 ChCliTestProgressBitP23(u32 bit);
// Whether a bit of the completed quests, a progress set (0-4) or the value bit set is set.
u32 ChCliTestCompletedQuest(u32 quest);
u32 ChCliTestProgressBit(u32 set, u32 bit);
u32 ChCliTestValueBit(u32 bit);

// ---- skill bars and unlocked skills ----
// The skill and copy in a bar's slot (0-7); 0 and 0 without a bar.
void ChCliSkillGetSlot(u32 agent, u32 slot, u32* skill, u32* copy);
u32 ChCliSkillGetShownCharge(u32 agent, u32 slot);
u32 ChCliSkillIsSlotDisabled(u32 agent, u32 slot);
u32 ChCliSkillIsSlotPending(u32 agent, u32 slot);
u32 ChCliSkillIsCastingSlot(u32 agent, u32 slot);
// Milliseconds until the slot is ready: 0 ready, 0x7FFFFFFF disabled, 1 once the end passed
// until the server ends the recharge.
u32 ChCliSkillGetRechargeLeft(u32 agent, u32 slot);
// How often a skill is unlocked (0 when not).
u32 ChCliSkillGetUnlockCount(u32 skill);
// The lowest unlocked skill from *cursor on with its count (cursor moved past it); 0 at the end.
u32 ChCliSkillNextUnlocked(u32* cursor, u32* skill, u32* count);
u32 ChCliSkillIsKnown(u32 skill);

// ---- statistics and values ----
// The published value of a character stat (0-14); a change posts the stat notice.
u32 ChCliGetStat(u32 stat);
u32 ChCliGetStatValue67();
u32 ChCliGetStatValue68();
u32 ChCliGetStatValue69();
u32 ChCliGetStatValue6A();
u32 ChCliGetModeBits();
u32 ChCliTestModeBit(u32 bit);
u32 ChCliGetPairValueA();
u32 ChCliGetPairValueB();

// ---- lists, titled entries and titles ----
struct ChCliTextListItem {
    const wchar* text;
    u32 value;
};
// 1 with the entry at *cursor (advanced), 0 with out zeroed at the end.
u32 ChCliTextListEnum(u32* cursor, ChCliTextListItem* out);
// The id at *cursor (advanced); 0xFFFFFFFF at the end.
u32 ChCliTitledEntryEnum(u32* cursor);
// The text (empty when none) and value of a titled entry; 0 when the id is unknown.
u32 ChCliGetTitledEntry(u32 id, ChCliTextListItem* out);
// Word 1 of title n; 0 beyond the table.
u32 ChCliGetTitleValue(u32 n);
// The next title index from *cursor whose word 1 is non-zero (the cursor moved past it);
// 0xFFFFFFFF when none is left.
u32 ChCliTitleEnum(u32* cursor);
// A title's words and texts; null beyond the table.
const u32* ChCliGetTitle(u32 n);
const wchar* ChCliGetTitleText1(u32 n);
const wchar* ChCliGetTitleText2(u32 n);

// ---- neighbours the character client reaches through what they register ----
// The party client takes a party player's agent (message 0x35).
void ChCliSetPartyAgentHook(void (*hook)(u32 player, u32 agent));
// The friend table says whether a player's name is ignored.
void ChCliSetIgnoredHook(u32 (*hook)(const wchar* name));
// The communication client posts a text on a chat channel.
void ChCliSetChatTextHook(void (*hook)(u32 channel, const wchar* text));
