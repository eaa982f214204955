// The heads-up display: the effect floater that makes an effect icon pop,
// and the upkeep icon's tooltip.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"
#include "Gm/GmShell.h"
#include "Gr/Gr.h"
#include "Text/Text.h"

struct ChCliBuffSource;
template <typename T>
struct Array;

// ---- the effect monitor ("Effects" 75, "SkillUpkeep" 103) ----
// Request 70 the agent, 71 the icon size (f32 bits). Style 0x1000 takes the whole size
// offered, 0x2000 shows the agent's upkeeps instead, 0x4000 compact icons.
u32 GmEffectProc(const FrMsgRecord* record, void* in, void* out);
// Its icons: child 1 the counter, 2 the value, 3 the morale, 4 + skill a skill's effects,
// 0x1000004 + buff id an upkeep. Requests 70 pop, 71 place the tooltip (quadrant flags).
u32 GmEffectSkillIconProc(const FrMsgRecord* record, void* in, void* out);
u32 GmEffectUpkeepIconProc(const FrMsgRecord* record, void* in, void* out);
u32 GmEffectCounterIconProc(const FrMsgRecord* record, void* in, void* out);
u32 GmEffectValueIconProc(const FrMsgRecord* record, void* in, void* out);
u32 GmEffectMoraleIconProc(const FrMsgRecord* record, void* in, void* out);
// Test seam: the level a skill effect icon shows (out u32).
enum : u32 { GM_EFFECT_REQUEST_LEVEL = 0x7FFFFF12 };
struct GmEffectSkillIconParam {
    u32 agent, skill;
};
struct GmEffectUpkeepIconParam {
    u32 agent;
    const ChCliBuffSource* buff;
};
// The record of the buff notices 0x10000055 and 0x10000062.
struct GmEffectBuffNotice {
    u32 agent;
    const void* buff;
};
// Whether a morale is shown (not 100, and known).
bool GmEffectMoraleShown(i32 morale);
// When a countdown of r seconds starts blinking (2 to 4 seconds before its end), and the next
// blink's step with `left` seconds to the end.
float GmEffectBlinkStart(float r);
float GmEffectBlinkStep(float left);
// What every icon does alike: its tooltip placed by the monitor's quadrant flags (1 right
// half, 2 upper half, 4 taller than wide), and its pop: the image child hidden under a floater
// child until the floater reports its end.
void GmEffectIconPlaceTip(HFrame icon, u32 quadrant);
void GmEffectIconPop(HFrame icon, u32 imageChild, u32 floaterChild, i32 z);
u32 GmEffectIconPopEnded(HFrame icon, const FrNotifyRecord* notify, u32 imageChild, u32 floaterChild);

// ---- the effect floater ----
// Key times are deltas from the previous key; interpolation 1 linear, 2 cubic, 3 cube root,
// any other holds the earlier value.
struct GmFloaterKey {
    float time;
    u32 interpolation;
    float value;
};
struct GmFloaterVecKey {
    float time;
    u32 interpolation;
    float x, y;
};
// The creation parameter: the model of the icon image (the floater keeps its own handle), its
// rectangle {left, top, right, bottom} in model units, the factors of the scale track and the
// three tracks. Style 0x1000 makes position and size fractions of the parent's size.
struct GmEffectFloaterParam {
    HGrModel model;
    float rect[4];
    float widthFactor, heightFactor;
    const GmFloaterKey* opacity;
    u32 opacityCount;
    const GmFloaterVecKey* position;
    u32 positionCount;
    const GmFloaterKey* scale;
    u32 scaleCount;
};
// Notifies its parent with code 6 once, when the animation has reached its end.
u32 GmEffectFloaterProc(const FrMsgRecord* record, void* in, void* out);
// The effect monitor's pop: fade in within 0.2 s while swelling from a quarter to 4 (compact
// icons 1.6) times the size, settling at the own size at 0.5 s.
void GmEffectFloaterMonitorParam(HGrModel model, const float rect[4], u32 compact, GmEffectFloaterParam* out);
// The floater's time and current values.
struct GmEffectFloaterState {
    float time, duration;
    float opacity, x, y, scale;
};
u32 GmEffectFloaterGetState(HFrame floater, GmEffectFloaterState* out);

// ---- the upkeep icon's tooltip: the skill, who carries the buff, and a line of explanation ----
struct GmUpkeepInfoRecord {
    u32 buff;
    u32 skill;
    u32 target;
};
u32 GmUpkeepInfoProc(const FrMsgRecord* record, void* in, void* out);

// ---- the agent status ("StatEnergy" 108, "StatHealth" 109, the target, commanders, party) ----
// Creation parameter the agent. Requests 70 follow an agent, 71 active flag, 72 follow a
// player, 73 target flag, 74 a coded name and 75 {primary, secondary, level} for the label.
// Style 0x10000 energy bar (child 4), 0x20000 health bar (child 3), 0x80000 their numbers,
// 0x8000 highlights and the target's colour, 0x40000 avatar tracking (see the source).
u32 GmAgentStatusProc(const FrMsgRecord* record, void* in, void* out);
// The status dots (request 70 the agent) and the party mark.
u32 GmAgentStatusDotProc(const FrMsgRecord* record, void* in, void* out);
u32 GmAgentStatusPartyMarkProc(const FrMsgRecord* record, void* in, void* out);

// ---- the agent name label: profession-and-level text, then the name ----
// Requests 70 agent, 71 pointer to a colour (0xAARRGGBB), 72 resume (non-zero) or suspend,
// 73 text effects, 74 player number, 75 a coded name, 76 {primary, secondary, level}.
// Style 0x1000 no level, 0x2000 no name, 0x4000 half opacity, 0x8000 any agent a character.
u32 GmAgentNameLabelProc(const FrMsgRecord* record, void* in, void* out);
// Secondary 0 none, level -1 none.
const CodedString* GmProfessionText(u32 primary, u32 secondary, i32 level);
const CodedString* GmAgentProfessionText(u32 agent, u32 withLevel);

// ---- the damage monitor ("DamageMonitor" 14): the skills that lately hurt the player ----
u32 GmDmgMonitorProc(const FrMsgRecord* record, void* in, void* out);
// An entry: requests 70 one hit, 71 its age (out f32), 72 {damage total, skill} (out), 73 one
// more hit, 74 {damage, skill} a new hit shown.
u32 GmDmgMonitorEntryProc(const FrMsgRecord* record, void* in, void* out);

// ---- the help guide (window-table row "HelpGuide"): links into the web encyclopedia ----
u32 GmHelpGuideProc(const FrMsgRecord* record, void* in, void* out);
u32 GmHelpGuideContentProc(const FrMsgRecord* record, void* in, void* out);
// A topic group (creation parameter the kind: 0 quests, 1 guilds, 2 recent missions, 3 recent
// skills, 4 the player's professions and bar, 5 the basic topics); request 70 answers
// whether it shows entries.
u32 GmHelpGuideGroupProc(const FrMsgRecord* record, void* in, void* out);
// Test seam of a group: in = an entry's index, out its coded text (null past the end); in = ~0,
// out (uintptr_t) the group's kind.
enum : u32 { GM_HELP_GUIDE_REQUEST_ENTRY = 0x7FFFFF20 };

// ---- mission and level progress ("MissionProgress" 84, "LevelProgress" 79) ----
u32 GmMissionProgressProc(const FrMsgRecord* record, void* in, void* out);
// An entry's item (request 70 orientation: 0 a horizontal bar under its caption, 1 a standing
// bar alone) and its bar.
u32 GmMissionProgressItemProc(const FrMsgRecord* record, void* in, void* out);
u32 GmMissionProgressBarProc(const FrMsgRecord* record, void* in, void* out);
// The level bar (child 1, a meter) and the hint (child 0) while flag preference 49 is set.
u32 GmLevelProgressProc(const FrMsgRecord* record, void* in, void* out);

// ---- the weapon bar (the game view's child 113, "WeaponBar") ----
// Requests: 70 switch to a set (0-3), 71 switch to the next enabled set up (1) or down (0).
// Its slots are children 0x10000000 + set for each set whose flag preference 13 + set is on.
u32 GmWeaponBarProc(const FrMsgRecord* record, void* in, void* out);
u32 GmWeaponBarSlotProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    // Tests read a control's state through this request: the bar {current set, pending set or
    // -1}, a slot a GmWeaponSlotState.
    GM_HUD_QUERY_STATE = 0x7FFFFF20,
};
struct GmWeaponSlotState {
    u32 set, active;
    float scale;
    u32 main, offHand;
    u32 key;
};
// Registers the display's windows that the game view makes as its children.
void GmHudInstall();

// ---- the posse roster: the player's character and own heroes as portraits, one chosen ----
// Requests: 70 out the chosen agent, 71 in an agent to choose. Tells its parent 6 with the new
// agent when the choice moves; every roster shares the choice (notice 0x100001AF).
u32 GmPosseRosterProc(const FrMsgRecord* record, void* in, void* out);

// ---- the timed items: notify texts, hints, speech balloons, the blurb box and unlocks ----
// The view's queues: "NpcDialogue1" 92, "NpcDialogue2" 93, "Blurb" 94, "Hint" 95,
// "NotifyText" 96, "UnlockBlurb" 97. Each queue fills in its own item procedure when a request 75 comes without
// one, and the blurb queue holds the blurb box from its creation.
// The queue procedure of one of those children (null for any other).
FrProc GmHudQueueProc(u32 child);
// Every timed item: asks its queue whether it is the one shown now (a queue that does not
// answer counts as yes), and ends: timer 0 stopped, faded out over 1 s and removed, then (when
// reporting) done (code 7) told to the queue.
u32 GmHudItemIsCurrent(HFrame item);
void GmHudItemFinish(HFrame item, u32 report);
// The times of a timed item, as GM_HUD_ITEM_QUERY answers them.
struct GmHudItemTimes {
    float seconds;  // the reading time, 0 until known
    float shown;    // the timer's length, 0 until started
};
// One kind of timed item. Its reading time comes from its record or, where the record has none,
// from the text `textChild` once that text tells `laidOutCode` (laid out): read with `getText`,
// at least `leastSeconds`. `start` starts the item (GmHudItemStart and what else the kind does
// when it shows). A kind drawn as a panel of the shell's names it in `base` (null: none), its
// class taking `classStyle`.
struct GmHudItemKind {
    u32 textChild, laidOutCode;
    void (*getText)(HFrame text, Array<wchar>* out);
    float leastSeconds;
    void (*start)(void* item);
    FrProc GmShellCalls::*base;
    u32 classStyle;
};
// The messages every timed item takes alike: the class query (its base), the text laid out (the
// reading time becomes known; the item starts when it is the one shown), 70 (starts once its
// reading time is known), 71 (ends at once without reporting; out 0), timer 0 (ends and
// reports) and GM_HUD_ITEM_QUERY. `item` and `times` are the item's object and its times, null
// before its creation. 1 when the message is taken (the procedure answers 0); the class query and
// the notification go on to the default procedure.
u32 GmHudItemMsg(const FrMsgRecord* record, void* in, void* out, const GmHudItemKind& kind, void* item,
                 GmHudItemTimes* times);
// Starts a timed item: fades it in and runs timer 0 for `length` seconds, its times' `shown`.
void GmHudItemStart(HFrame item, GmHudItemTimes* times, float length);
// A notify text (record {coded text}); a hint (record GmHintNotice); a speech balloon (record
// GmSpeechNotice, style 0x1000 the portrait on the right); the blurb box's content.
u32 GmNotifyTextProc(const FrMsgRecord* record, void* in, void* out);
u32 GmHintProc(const FrMsgRecord* record, void* in, void* out);
u32 GmAgentDialogueProc(const FrMsgRecord* record, void* in, void* out);
u32 GmBlurbListProc(const FrMsgRecord* record, void* in, void* out);
// An unlock blurb (creation parameter a pointer to a GmUnlockBlurbParam, read at creation):
// kind 0 a hero {hero id, value, appearance words 1 and 2}, 1 an item (AcctCliPvpNotice), 2 a
// map {map id, flag}, 3 a skill {skill id}. Children 0-3 the picture (item, hero, skill, map),
// 4 the heading, 5 the name, 6 the description.
struct GmUnlockBlurbParam {
    u32 kind;
    const void* record;
};
u32 GmUnlockBlurbProc(const FrMsgRecord* record, void* in, void* out);
// What the view sends the unlock queue (request 75): no procedure, the record and the kind.
struct GmUnlockQueueItem {
    u32 style, id;
    FrProc proc;
    const void* record;
    u32 kind;
};
struct GmHintNotice {
    u32 flags;  // also the hint's item id in its queue
    const wchar* text;
    u32 picture;
    u32 ms;  // 0: as long as the text takes to read
    u32 kind;
};
struct GmSpeechNotice {
    uintptr_t agent;
    const wchar* name;
    const wchar* text;
    uintptr_t ms;  // 0: as long as the text takes to read
    uintptr_t route;
};
// Test seam of a timed item: out float[2] {reading seconds (0 until known), timer length (0
// until shown)}.
enum : u32 { GM_HUD_ITEM_QUERY = 0x7FFFFF21 };

// ---- the agent commander (window-table rows 0-6, "AgentCommander0" ...) ----
// Request 70 the agent shown; GM_HUD_QUERY_STATE answers the coded title it sets (null
// without an agent). Its behaviour buttons (children 0-2) and target button (8)
// answer GM_HUD_QUERY_STATE with the icon cell they draw.
u32 GmAgentCommanderProc(const FrMsgRecord* record, void* in, void* out);

// ---- the pet commander (window-table rows 30-37: the player's pet, then the heroes' pets) ----
// Created with the pet's agent (an agent that is no known pet closes it at once); request 70
// answers the pet. Its behaviour buttons (children 0-2) answer GM_HUD_QUERY_STATE with the
// icon cell they draw.
u32 GmPetCommanderProc(const FrMsgRecord* record, void* in, void* out);
// ---- the mission status ("MissionStatus" 85) ----
// The panel: child 0 the score-box host (shown while slots 1 and 2 are empty), children 1-3
// the status entries of slot 1 (a party-service message or who leads the party), slot 2 (the
// tournament's line) and slot 3 (the mission clock). Request 70 {flag} shows (1) or removes
// (0) who leads the party, for a player who does not lead it.
u32 GmMissionStatusProc(const FrMsgRecord* record, void* in, void* out);
// An entry: request 70 a GmMissionStatusRecord. Children 0-2 its buttons, 3 the time, 4 the
// text. GM_HUD_QUERY_STATE answers a GmMissionStatusState.
u32 GmMissionStatusEntryProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    GM_MISSION_STATUS_TINT = 0x01,  // with the tooltip look only
    GM_MISSION_STATUS_BUTTON0 = 0x02,
    GM_MISSION_STATUS_BLINK = 0x04,  // button 0 blinks (set through a countdown's last 30 s)
    GM_MISSION_STATUS_BUTTON1 = 0x08,
    GM_MISSION_STATUS_TIP = 0x10,  // the tooltip look
    GM_MISSION_STATUS_BUTTON2 = 0x40,
    // Timer modes.
    GM_MISSION_STATUS_NO_TIMER = 0,
    GM_MISSION_STATUS_COUNTDOWN = 1,  // from the start seconds, which are above 0
    GM_MISSION_STATUS_COUNT_UP = 2,
    GM_MISSION_STATUS_MISSION_CLOCK = 3,
};
struct GmMissionStatusRecord {
    u32 start;  // seconds; nonzero only with a timer mode
    u32 zero;
    u32 flags;
    const wchar* text;  // coded, or null
    u32 mode;
    u32 value;  // told with the notices of buttons 0 (0x100001A1) and 2 (0x10000186)
};
struct GmMissionStatusState {
    u32 flags, mode, value;
    double time;
};
// ---- the mercenary roster (window-table row 24, "MercenaryRoster") ----
// The account's mercenary slots (heroes 28 + slot), at most 8. GM_HUD_QUERY_STATE answers a
// GmMercenaryState; the picker answers its portraits' count, the preview its slot.
u32 GmMercenaryRosterProc(const FrMsgRecord* record, void* in, void* out);
struct GmMercenaryState {
    i32 selected, chatter;
    u32 slots;
};
// Its parts: the chatter choice (tells 6 previous, 7 next), the portraits (requests 85 select,
// 86 count, 87 reload; tells 8 with a pressed slot), the preview (85 shows a slot).
u32 GmMercenaryChatterProc(const FrMsgRecord* record, void* in, void* out);
u32 GmMercenaryPickerProc(const FrMsgRecord* record, void* in, void* out);
u32 GmMercenaryPreviewProc(const FrMsgRecord* record, void* in, void* out);
// The dialog that asks for a name to be typed before its OK works (created with a pointer to
// the name); tells 6 with the name when confirmed, 7 when cancelled, then destroys itself.
u32 GmNameConfirmDlgProc(const FrMsgRecord* record, void* in, void* out);

// ---- the completion overlay (the game view's child 8) ----
// Takes the completion notices 0x1000014F, 0x10000150, 0x10000152 and 0x10000153 as its own
// messages, with the character client's record; GM_HUD_QUERY_STATE answers whether a model
// plays. Child 0 is the title, 1 the rewards, 2 the model view that draws the model.
struct GmQuestCompleteNotice {
    u32 title;  // always 0: the server's completions carry no title
    u32 count;
    const u32* rewards;  // count records of {kind, three values}
    u32 flags[2];        // flags A and B (0x10000152)
};
u32 GmQuestCompleteProc(const FrMsgRecord* record, void* in, void* out);
// The model and sequence a notice plays: 0 (logged) for map kinds, kinds or flags outside the
// tables.
struct GmQuestCompleteLookRec {
    u32 model, sequence;
};
u32 GmQuestCompleteLook(u32 code, u32 kind, u32 flagsA, u32 flagsB, u32 mapKind, u32 hard, GmQuestCompleteLookRec* out);
// The rewards as one text: a combined record (kind 4) by which of its values are set, else a
// heading and a line per record with its reward kind's name (a kind outside 1-3 is logged).
const CodedString* GmQuestCompleteRewardText(u32 count, const u32* rewards);
const CodedString* GmQuestRewardKindText(u32 kind);

// ---- the mission selection window's choice (its open record: Gm.h) ----
// 1 when the record may open the window: maps of the mission table (1-876), at least one map
// and one mode; else 0 with a log line.
u32 SelectMissionCheckOpen(const SelectMissionOpen* open);
// The accepted choice: list entry 0 (random) draws one of the maps, drop-list index 0 one of
// the modes, index i > 0 the (i-1)-th mode.
void SelectMissionResolve(const SelectMissionOpen* open, u32 selectedMap, u32 modeIndex, u32* map, u32* mode);
// The window (row 42 "SelectMission"; create parameter: the open record): child 0 accepts,
// 1 cancels, 2 the maps (entry 0 random, then one entry a map, child id = map id), 3 the modes.
// Its parent is told 6 with {map id, mode id}. A record that may not open leaves the window
// hidden and gone once made.
u32 SelectMissionProc(const FrMsgRecord* record, void* in, void* out);
u32 SelectMissionEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 SelectMissionModeProc(const FrMsgRecord* record, void* in, void* out);

// ---- the promotion popup (the game view's child 270) ----
// Created with a pointer to a GmPromotionParam (read at creation): kind 0 {offer}, 1 {offer,
// remaining seconds, end time in seconds since 2001}, 2 {offer, remaining seconds, offer
// enabled}. Child 0 the text; its link opens a retailer's page (letters 'O' and 'Q') or posts
// 0x1000017D with 1 and closes the popup. GM_HUD_QUERY_STATE answers a GmPromotionState.
enum : u32 { GM_PROMOTION_NO_LETTER = 132 };
struct GmPromotionParam {
    u32 kind;
    const void* record;
};
struct GmPromotionState {
    u32 kind, letter, offer;  // offer 10: none (the record's was not in the table)
    float remaining;
};
u32 GmPromotionProc(const FrMsgRecord* record, void* in, void* out);
// The popup's text for a feature letter ('N'-'a', or GM_PROMOTION_NO_LETTER) and an offer
// (0-9; null for another offer or kind).
const CodedString* GmPromotionText(u32 kind, u32 letter, u32 offer, float remaining, u32 endTime, u32 enabled);

// ---- the match's introduction (the game view's child 0) ----
// In a battle instance on maps of type 3, 12 or 16 with more than one team: one panel per team
// (its first party speaks for it), in rank order with the unranked last, on a circle around
// the centre (GmMatchOverlayRadius), the first appearing after 2 s and, with more than two
// teams, each further one 0.2 s later; each shows 10 s and fades. The overlay goes with its
// last panel.
void MatchOverlayCreate(HFrame view);
float GmMatchOverlayRadius(u32 teams);
// Created with a pointer to the party ids (Array<u32>, at least one).
u32 MatchOverlayProc(const FrMsgRecord* record, void* in, void* out);
// A team's panel: children 0 the name, 1 the territory, 2 rank and rating, 3 the cape.
// GM_HUD_QUERY_STATE answers a GmMatchTeamState.
u32 MatchTeamProc(const FrMsgRecord* record, void* in, void* out);
struct GmMatchTeamState {
    u32 party;
    float delay;  // until it fades in
};
