// The character client: the client-side state of characters that the character service
// sends (the own character, attributes, players and their names, dialogues, lists, titles and
// statistics), the queries the windows read it through and the requests the player sends.
// Everything runs on the game thread; the state lives in property slot 11.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"
#include "ItCli/ItCliInvId.h"

struct MapPoint;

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

// ---- agents: names, levels and allegiance ----
enum : u32 {
    // Allegiance of a character to the player: 1 own side, 2 and 3 other teams, 4-6 the
    // player's side's NPCs, 7 no character.
    CHCLI_ALLEGIANCE_NONE = 7,
};
// The agent of the player's own character; 0 when none.
u32 ChCliGetPlayerAgentId();
// An agent's display name (a coded string): the own name override, a hero's name, the NPC
// record's or the player's name; the text of id 3 for an unknown agent; null when the record
// holds none.
const wchar* ChCliAgentGetName(u32 agent);
// An agent's level (word 7 of its character type record); 0 without one.
u32 ChCliAgentGetLevel(u32 agent);
// 1-6 as the team and the character type record say; 7 for an agent without a character.
u32 ChCliAgentGetAllegiance(u32 agent);
u32 ChCliIsAllegianceFriendly(u32 allegiance);
// Whether an agent fits a target kind of the skill windows (0-19, 17 none): alive, own,
// friendly, in the own party, the own pet, by its character type's flags. 0 for an agent
// that is no character, or without an own character.
u32 ChCliIsValidTarget(u32 kind, u32 agent);
// The party client says whether a character is in the player's own party (an NPC by its
// agent, a player by its player number).
void ChCliSetPartyMemberHook(u32 (*hook)(u32 agent, u32 player));
// The item a character holds in its hands (equipment slot 0 with weapon type 6), 0 when none.
u32 ChCliAgentGetHeldItem(u32 agent);
// The item of an avatar slot (0-8); 0 for an agent without a character.
u32 ChCliAgentGetEquipped(u32 agent, u32 avatarSlot);
u32 ChCliEquipSlotToAvatarSlot(u32 slot);
u32 ChCliAvatarSlotToEquipSlot(u32 slot);

// The listed agent at *cursor (the cursor advanced); 0 at the end.
u32 ChCliListedAgentEnum(u32* cursor);
// The agent's value (message 0x94); 0 when it has none.
u32 ChCliAgentGetPairValue(u32 agent);

// ---- the own character's state ----
float* ChCliGetOwnStartDirection(float out[2]);
u32 ChCliIsOwnMarkRecent();
u32 ChCliIsOwnMoveBlocked();
const wchar* ChCliGetOwnNameOverride();
// 4 when the published stats 1 and 3 are equal, 1 when stat 3 is greater, else 0.
u32 ChCliCompareStats13();

// ---- the player's requests ----
// A request's result is 1 when it was queued on the game connection and 0 when it was not sent
// (no connection, or no own character for the requests that need one). The requests that need
// the own character alive answer the complement of its server flags while it is dead (never 0
// or 1: flags whose complement would read so answer 0xFFFFFFEF). The requests bound to an
// instance type answer the current instance type when it is another.
u32 ChCliSend17(u32 agent, u32 value);
u32 ChCliSend18(u32 agent, u32 other);
u32 ChCliSend19(u32 agent);
u32 ChCliSend1C(u32 agent, u32 value);
u32 ChCliHeroCommandMove(u32 agent, const MapPoint* point);
u32 ChCliHeroCommandMoveAll(const MapPoint* point);
u32 ChCliHeroSend23(u32 hero);
u32 ChCliHeroSend24(u32 hero);
u32 ChCliSend25(u32 value);
u32 ChCliSend26(u32 agent, u32 value);
u32 ChCliSend27(u32 agent, u32 value);
u32 ChCliSendAgentAction(u32 value, u32 agent);
u32 ChCliSend2A(u32 agent, u32 value);
u32 ChCliSend2B(u32 agent, u32 value1, u32 value2);
void ChCliSend2C(u32 agent, u32 value);
void ChCliSend2E();
void ChCliSend2F(u32 value);
u32 ChCliSend31(u32 value, u32 count, const i32 (*pairs)[2]);
u32 ChCliSend32(u32 value);
u32 ChCliSend32b(u32 value, u32 byte);
u32 ChCliDropHeldItem();
u32 ChCliSend35(u32 value);
u32 ChCliSend36(u32 item);             // equip an item on the own character
u32 ChCliSend37(u32 agent, u32 item);  // equip an item on an active hero
u32 ChCliSend38(u32 value);
void ChCliSend39(u32 agent);
void ChCliSend3A(u32 byteValue, u32 wordValue, u32 count, const u32* values);
u32 ChCliSend3B(u32 value1, u32 value2, u32 value3);
void ChCliSend3C(u32 value, const wchar* first, const wchar* second);
void ChCliSend3E(u32 value, const u32* block);
void ChCliSend3F(u32 agent, u32 value);
u32 ChCliSendNpcRequest(u32 value);
u32 ChCliSend42(u32 value);
// Moves the own character along a direction (forward and side signs pick the mode) and, with
// the send flag, tells the server.
void ChCliMoveDirection(const float direction[2], float forward, float distance, float side, u32 send);
void ChCliMoveToPoint(const MapPoint* point);
void ChCliSend45(u32 agent, u32 value);
void ChCliTurn(float rate);
u32 ChCliSend47(u32 agent, u32 value);
u32 ChCliSend48(u32 agent);
u32 ChCliSend49(u32 value);
void ChCliUploadPreferences(u32 count, const u8* bytes);
// Uses the skill of a bar slot: 0 when nothing is sent for want of a skill, the recharge left,
// the campaign mask that lacks the skill's campaign, or the sender's result.
u32 ChCliUseSkill(u32 agent, u32 slot, u32 target, u32 value);
void ChCliReportPosition();
void ChCliSendPoint4E(const MapPoint* point);
u32 ChCliSend4F(u32 agent);
void ChCliMerchantRequest(u32 byte, u32 value1, u32 count1, const u32* items, const u32* quantities, u32 value2,
                          u32 count2, const u32* values, const u32* quantities2);
u32 ChCliSend51(u32 value);
void ChCliSend52(u32 byte, u32 flag, u32 value1, u32 count1, const u32* values1, u32 value2, u32 count2,
                 const u32* values2);
u32 ChCliSend54(u32 byte, const wchar* text);
u32 ChCliSend55(u32 value1, u32 value2, u32 value3);
u32 ChCliSend56(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliSend57(u32 agent, u32 value);
u32 ChCliSend58(u32 agent, u32 value);
void ChCliSend59(u32 value);
void ChCliPlayerSetMoveGoal(const float goal[2]);
void ChCliSetAutoFace(u32 flag);
u32 ChCliSend5B(u32 value);
u32 ChCliSend5D(u32 value1, u32 value2);
u32 ChCliSend5E(u32 value);
u32 ChCliSend5F();
u32 ChCliSend60();
u32 ChCliSend61(u32 value);
u32 ChCliSend66(u32 value1, u32 value2);
u32 ChCliSendC7(const wchar* text, u32 value);

// ---- the own character ----
struct ChCliOwnInfo {
    const wchar* name;  // null when the name is empty
    u32 values[6];
    u32 zero;
};
// Null before the character service described the own character.
const ChCliOwnInfo* ChCliGetOwnCharacterInfo();
u32 ChCliGetOwnPlayerNumber();
// The own player number: the mission client's, else the one the agent events gave.
u32 ChCliOwnPlayerNumber();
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
// The game account in play, kept first in the character context (null while none is known),
// and its setting when a login hands over (null or empty: none).
const wchar* ChCliGetCurrentAccountName();
void ChCliSetCurrentAccountName(const wchar* name);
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
// A character agent's type record by its own type code (a type override set by the server
// ignored); null for an agent that is no character.
const ChCliCharTypeRecord* ChCliAgentGetBaseCharRecord(u32 agent);
// A player's type record, the player table grown to it; null beyond the table's limit.
const ChCliCharTypeRecord* ChCliPlayerGetInfo(u32 player);
// The next composite id (from *cursor, advanced) of an NPC character's record that the
// agent shows: 1 with *id, 0 at the end or for an agent that is no NPC character.
u32 CharCliCharacterEnumCompositeData(u32 agent, u32* cursor, u32* id);
// Bit 11 of the flags of the own player's character type.
u32 ChCliGetPlayerFlagBit11();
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
// Whether the agent's attribute record is held: it comes with a message of its own, later than
// the agent, and goes with the agent's reset (notice 0x1000002E tells of both).
u32 ChCliHasAttributes(u32 agent);
// The record of an agent's attribute (0-50); zeros for an agent without one.
ChCliAttribute ChCliGetAttribute(u32 agent, u32 attribute);
// An agent's free attribute points; 0 for an agent without an attribute record.
u32 ChCliGetAttributePoints(u32 agent);
// The second point count kept after the attribute entries; 0 for an agent without a record.
u32 ChCliGetAttributePoints2(u32 agent);
// The player's own attribute changes, applied at once and confirmed by the server later;
// nothing is sent (a log line says why) for an agent without an attribute record.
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

// An agent's professions (11 when the server gave none).
u32 ChCliAgentGetPrimaryProfession(u32 agent);
u32 ChCliAgentGetSecondaryProfession(u32 agent);
// An agent's morale; 0 for an agent the server gave none.
i32 ChCliMoraleGet(u32 agent);

// ---- observing a match ----
// The observer follows an agent or a map marker and every 5 s of server time posts the teams
// on the map, the team nearest the followed point first (notice 0x1000010B {count, teams}).
void ChCliObserveAgent(u32 agent);
void ChCliObserveMarker(u32 marker);
void ChCliObserverUpdateNow();

// ---- score texts: notice 0x10000157 carries the server's texts for the score summary ----
// Team 0 means none; a text may be null.
struct ChCliScoreTextNotice {
    u32 team1;
    const wchar* text1;
    u32 team2;
    const wchar* text2;
    u32 value;
};

// ---- service windows: notice 0x100000B2 carries one record whatever the server's message ----
// The kind is the server's word, so every field is always there (zero when the message has
// none): {kind, dialogue agent, value, pending flag} and then, by message, word4 and word5
// (a factor or count, a category and batch, ...), the item list with `itemWords` words,
// a text and a wanted item. The lists live only while the notice is handled.
struct ChCliServiceRecord {
    u32 kind, agent, value, fresh;
    u32 word4, word5;
    const u32* items;
    const wchar* text;
    u32 wanted;
    u32 itemWords;  // how many words `items` holds
};

// ---- score series (0-31), samples of three values ----
// The next series from *index on that holds samples (the index moved past it); 0 with the
// index at the series count when none is left.
u32 ChCliScoreNextSeries(u32* index);
// Appends one column (0-2) of every sample of the series.
void ChCliScoreGetColumn(u32 series, u32 column, std::vector<u32>* out);
u32 ChCliScoreGetSampleCount();
// The model operations of the score messages: 1 when applied, 0 when the values do not fit
// the series of the mask (logged, nothing changed).
u32 ChCliScoreCommit(u32 samples, u32 mask, u32 count, const u32* values);
u32 ChCliScoreAppend(u32 index, u32 mask, u32 count, const u32* values);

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
    ItCliInvId inventory;  // as the activation names it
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
// The hero pool's copy of the player's own looks (the armour the own character wears, its
// costumes by the mode bits, and its name) for a hero: on when enable is non-zero, cleared
// otherwise (the name kept).
void ChCliHeroSetAppearance(u32 hero, u32 enable);
// The own character's packed appearance word: the avatar layer's default composite's, else the
// own character record's word 3 (in the world the avatar layer may keep no default composite).
u32 ChCliOwnAppearanceWord();
// The player switches a hero of the pool off, or on wearing the own character's looks.
void ChCliHeroDisableOwn(u32 hero);
void ChCliHeroEnableOwn(u32 hero, u32 value);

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
u32 ChCliGetActiveQuest(u32* quest, MapPoint* position, u32* map);
// The player's requests about quests; nothing for a quest the client does not hold.
void ChCliQuestSetActive(u32 quest);
void ChCliQuestClearActive();
void ChCliQuestSend12(u32 quest);
void ChCliQuestRequestDetails(u32 quest);
// A map marker as the server sends it (0x8D): its byte is the team whose tint its icon takes
// (0 none; 0x90 changes it), its first word the display flags (bit 0 shown whether its cell is
// explored or not, bit 1 shown on the compass at all) and its second word the icon's file id
// (0x91 changes it). Every view reads the record this one way.
struct ChCliMarker {
    u32 id;
    float x, y;
    u32 plane, last;
    u32 team;
    u32 flags;
    u32 icon;
    const wchar* name;
};
u32 ChCliGetMarker(u32 id, ChCliMarker* out);
u32 ChCliMarkerEnum(u32* cursor, ChCliMarker* out);
// The map ping (the party flag's point): +infinity, +infinity until the server placed one.
void ChCliGetMapPing(MapPoint* out);
// {width, height} of the explored grid and its bits (row by row, width a multiple of 32).
const u32* ChCliGetExploredSize();
const u32* ChCliGetExploredBits(u32* words);
// The words of progress set P4, the maps the player has unlocked (map m: bit m & 31 of word
// m >> 5).
const u32* ChCliGetProgressBits4(u32* words);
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
// The listed skills of a campaign and a profession, in id order: 1 with the next one above the
// cursor (which then stands on it), 0 at the end (the cursor then stands at the skill count).
// Start with a cursor of 0.
u32 ChCliSkillEnumMatching(u32 campaign, u32 profession, u32* cursor, u32* skill);
// The lowest unlocked skill from *cursor on with its count (cursor moved past it); 0 at the end.
u32 ChCliSkillNextUnlocked(u32* cursor, u32* skill, u32* count);
u32 ChCliSkillIsKnown(u32 skill);
// Charge for every ready slot of an agent's bar (each up to its skill's maximum).
void ChCliSkillAddCharge(u32 agent, u32 amount);
// Copy `copy` of an unlocked skill becomes the new skill: the unlock state and the player's
// own bar follow (later copies of the old skill are numbered down).
void ChCliSkillReplace(u32 skill, u32 old, u32 copy);
// The player's skill-bar requests. Using and cancelling work in an explorable instance,
// placing in an outpost (or while client flags bit 1 is set), swapping anywhere; each answers
// the sender's result (0 when nothing was sent).
u32 ChCliSkillUseSlot(u32 agent, u32 slot, u32 target);
u32 ChCliSkillCancelSlot(u32 agent, u32 slot);
u32 ChCliSkillPlaceSlot(u32 agent, u32 slot, u32 skill, u32 copy);
u32 ChCliSkillPlaceBar(u32 agent, u32 count, const u32* skills);
u32 ChCliSkillSwapSlots(u32 agent, u32 slotA, u32 slotB);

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
// Title track n's rank value (its points) and rank flags; 0 beyond the table.
u32 ChCliGetTitleTrack(u32 n, u32* points, u32* flags);
const wchar* ChCliGetTitleText1(u32 n);
const wchar* ChCliGetTitleText2(u32 n);
// A title track's rank as text: the value with one decimal place when bit 0 of the flags is
// set, else the whole value.
const wchar* ChCliTitleRankText(u32 rankFlags, u32 rankValue);
// Title track n's name, with its rank (in the grammatical form the flag picks) when asked;
// null beyond the table.
const wchar* ChCliGetNamedEntryName(u32 n, u32 flag, u32 withRank);

// ---- the names the windows use for the operations above (arguments passed on unchanged) ----
void ChCliAttribLowerOwn(u32 agent, u32 attribute);
void ChCliAttribRaiseOwn(u32 agent, u32 attribute);
void ChCliAttribSendSetOwn(u32 agent, u32 count, const u32* first, const u32* second);
u32 ChCliGetAttributeExtra(u32 agent);
const ChCliBuffSource* ChCliBuffNextSourceOf(u32 agent, u32* cursor);
const ChCliBuffTarget* ChCliBuffNextTargetOf(u32 agent, u32* cursor);
const ChCliActiveHero* ChCliHeroEnumActive(u32* cursor);
const ChCliHeroData* ChCliHeroEnumData(u32* cursor);
u32 ChCliHeroGetActiveCount();
// How many heroes the player may take along at most: the heroes of the pool (none can be
// taken that the account does not have).
u32 ChCliGetHeroMax();
const ChCliHeroData* ChCliHeroFindData(u32 hero);
const ChCliActiveHero* ChCliHeroFindByAgent(u32 agent);
u32 ChCliHeroIsDisabledById(u32 hero);
// The agent of the pet at *cursor (advanced); 0 at the end.
u32 ChCliPetEnum(u32* cursor);
u32 ChCliPetGetInfo(u32 agent, ChCliPet* out);
u32 ChCliAgentGetProfessionBits(u32 agent);
i32 ChCliMoraleGetOf(u32 agent);
u32 ChCliScoreEnumSeries(u32* cursor);
void ChCliScoreGetColumnOf(u32 series, u32 column, std::vector<u32>* out);
u32 ChCliSkillUseSlotOn(u32 agent, u32 slot, u32 target);
u32 ChCliSkillCancelSlotOf(u32 agent, u32 slot);
u32 ChCliSkillPlace(u32 agent, u32 slot, u32 skill, u32 copy);
u32 ChCliSkillPlaceWholeBar(u32 agent, u32 count, const u32* skills);
u32 ChCliSkillSwap(u32 agent, u32 slotA, u32 slotB);
u32 ChCliSkillEnumUnlocked(u32* cursor, u32* skill, u32* count);
u32 ChCliIsSkillUnlocked(u32 skill);
// The skill bar reads of the windows need an agent unless client flags bit 1 is set.
void ChCliGetSkillbarSlot(u32 agent, u32 slot, u32* skill, u32* copy);
u32 ChCliSkillGetSlotCharge(u32 agent, u32 slot);
u32 ChCliSkillIsSlotDisabledOf(u32 agent, u32 slot);
u32 ChCliSkillIsSlotPendingOf(u32 agent, u32 slot);
u32 ChCliSkillIsCastingSlotOf(u32 agent, u32 slot);
u32 ChCliSkillGetRechargeLeftOf(u32 agent, u32 slot);
u32 ChCliPackCharField(u32 field, u32 value);
u32 ChCliUnpackCharField(u32 field, u32 word);
// The experience at which the level of xp begins and the next one begins.
void ChCliLevelFromExperience(u32 xp, u32* start, u32* end);
// The value of a level of the 21-entry table (above 20 reads 20).
u32 ChCliGetLevelTableValue(u32 index);

// ---- neighbours the character client reaches through what they register ----
// What the character client asks of the mission client, which sits above it and installs
// these at start-up. Without them the instance type reads 2 (none) and the rest 0.
struct ChCliMissionServices {
    u32 (*getInstanceType)();  // 0 outpost or town, 1 explorable, 2 none
    u32 (*getMapId)();
    u32 (*getCampaignMask)();
    u32 (*getPvpCampaignMask)();
    u32 (*getOwnPlayerNumber)();
    // The teams of the match: whether the mission client holds a team, the party of a team,
    // a party's colour number and its guild's cape (seven words, null when none is shown).
    u32 (*teamExists)(u32 team);
    u32 (*teamFindParty)(u32 team, u32 occurrence);
    u32 (*teamGetValue)(u32 party);
    const u32* (*teamGetGuild)(u32 party);
};
void ChCliSetMissionServices(const ChCliMissionServices* services);
// The party client takes a party player's agent (message 0x35).
void ChCliSetPartyAgentHook(void (*hook)(u32 player, u32 agent));
// The party client adds an agent to a party or removes it (agents the server asks to be
// remembered in an explorable instance join every party of their team).
void ChCliSetPartyMinionHooks(void (*add)(u32 party, u32 agent), void (*remove)(u32 party, u32 agent));
// The friend table says whether a player's name is ignored.
void ChCliSetIgnoredHook(u32 (*hook)(const wchar* name));
// The communication client posts a text on a chat channel.
void ChCliSetChatTextHook(void (*hook)(u32 channel, const wchar* text));
