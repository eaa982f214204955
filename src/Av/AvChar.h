// Character avatars: every player and non-player character's avatar (kind 219), the record of
// what the server last reported about each character whether or not its avatar exists, the
// character's model with its weapons, stance, costume and weapon overlays and attached models,
// and the queues of actions and effects that wait to be shown. Game thread only.
#pragma once
#include <deque>
#include <vector>

#include "Av/AvAgent.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

// ---- bars: two per character, bar 1 is health ----
struct AvCharBar {
    float capRate = 0;      // change of cap a second
    float currentRate = 0;  // change of current a second
    float cap = 1.0f;       // fraction of the maximum as the server last set it
    float current = 1.0f;   // fraction after the reported gains and losses
    u32 max = 0;            // absolute maximum
};
void AvCharBarReset(AvCharBar* bar);
void AvCharBarAdvance(AvCharBar* bar, float seconds);
// Applies a gain or loss from min(current, cap); returns the change actually applied.
float AvCharBarApplyDelta(AvCharBar* bar, float delta);
// A new maximum: 0 resets the bar; otherwise the absolute values keep their distance from the
// maximum and the rates scale with it.
void AvCharBarSetMax(AvCharBar* bar, u32 max);
// min(current, cap) clamped to 0..1.
float AvCharBarShown(const AvCharBar* bar);

// Status bits of a character as the server sends them.
enum : u32 {
    AV_CHAR_STATUS_EFFECT3 = 0x4,
    AV_CHAR_STATUS_DEAD = 0x10,
    AV_CHAR_STATUS_EXTRA_MODEL = 0x200,
    AV_CHAR_STATUS_POSE = 0x1000,
    AV_CHAR_STATUS_WEAPON_OVERLAY = 0x8000,
    AV_CHAR_STATUS_COSTUME = 0x7FFF0000,
    AV_CHAR_STATUS_REPORTED = 0x80008892,  // the bits the user interface hears of
};

namespace IAgentView {

// The latest state the server reported about a character, kept by agent id.
struct CCharData {
    u16 guild = 0;
    u8 primary = 0;
    u8 secondary = 0;
    u8 level = 255;  // 255 unknown
    u8 teamColour = 0;
    u8 pose = 0;
    AvCharBar bars[2];
    u32 status = 0;
};

// Something a character does, queued on its avatar until it is shown.
struct EffectChar;
struct ActionChar {
    u32 type = 0;
    u32 agent = 0;
    float time = 0;  // the avatar clock when queued
    std::vector<EffectChar*> effects;  // bound to this action, in binding order
    u32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    void (*call)() = nullptr;  // type 16: a deferred call
};

// Something that happens to a character, shown in order after the actions it waits for.
struct EffectChar {
    u32 type = 0;
    u32 agent = 0;
    ActionChar* owner = nullptr;
    u32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    u32 flags = 0;  // 0x10000: a killing blow
};

// A model attached to the character at one of its attachment points.
struct LinkObject {
    u32 kind = 0;
    u32 key = 0;
    u32 removing = 0;
    HModel models[2] = {};
    u32 points[2] = {};  // the attachment point of each model
    u32 fileId = 0;
};

}  // namespace IAgentView

// What the character avatars ask of the character and item clients above them; the character
// client installs it at start-up. Null entries answer "none".
struct AvCharServices {
    // The player number of the player's own character (0 none).
    u32 (*getOwnPlayerNumber)();
    // The eight words of a type code's character record (model, texture, tint, packed
    // appearance word, flags, primary, secondary, level): 1, or 0 when none answers.
    u32 (*getCharTypeWords)(u32 typeCode, u32 out[8]);
    // The agent's model override, model parts 0-4 and their colours (0 none).
    u32 (*agentGetModelOverride)(u32 agent);
    u32 (*agentGetModelPart)(u32 agent, u32 part);
    u32 (*agentGetModelPartColor)(u32 agent, u32 part);
    // The item in an equipment slot 0-8 of the agent (0 none).
    u32 (*agentGetEquipped)(u32 agent, u32 slot);
    // An item's type byte: 1, or 0 for an item the item client does not know.
    u32 (*getItemType)(u32 item, u32* type);
    // Whether the item carries the modifier that turns a type-6 weapon into stance 3, and
    // the modifier value that picks a type-22 or type-26 weapon's sound class.
    u32 (*itemHasModifier)(u32 item);
    u32 (*itemGetModifierValue)(u32 item);
    // Whether the character client remembers the agent (it survives its removal).
    u32 (*isAgentRemembered)(u32 agent);
    // The group value of a player (by player number).
    u32 (*playerGetGroup)(u32 playerNumber);
    // The agent's display name (a coded text), null when none.
    const wchar* (*agentGetName)(u32 agent);
    // A player's value (by player number), and the name of a named entry in a grammatical
    // variant (null when none).
    u32 (*playerGetValue)(u32 playerNumber);
    const wchar* (*getNamedEntryName)(u32 entry, u32 variant);
};
// Logs a line about a character with its display name (AvLogCoded).
class AvChar;
void AvCharLog(const AvChar* av, const char* format, ...);
void AvCharSetServices(const AvCharServices* services);

// ---- the character avatar ----
enum : u32 {
    AV_CHAR_NO_ACTION = 63,
    AV_CHAR_NO_ITEM_TYPE = 46,
    // Avatar flags.
    AV_CHAR_ALERT = 0x1,
    AV_CHAR_BANG = 0x2,
    AV_CHAR_LOCAL_PLAYER = 0x4,
    AV_CHAR_DEAD = 0x8,
    AV_CHAR_PROFESSION_LINK = 0x40,
    AV_CHAR_GROUND_MODEL = 0x80,
    AV_CHAR_VARIANT = 0x200,
    AV_CHAR_TINT = 0x400,
    AV_CHAR_GLOW = 0x800,
    AV_CHAR_COLOURS_OFF = 0x1000,
    AV_CHAR_HIT_FLASH = 0x2000,
    AV_CHAR_IN_WATER = 0x4000,  // the position lies below the water surface
    AV_CHAR_DEEP = 0x8000,      // more than 24 units below it
    AV_CHAR_DYING = 0x10000,
    AV_CHAR_PARTY = 0x20000,
    AV_CHAR_CREATED_POSED = 0x40000,  // the avatar was created in a pose that has not ended yet
    AV_CHAR_PLAYER_AVATAR = 0x400000,
    AV_CHAR_SEQ_RESTART = 0x100000,  // the model starts the current sequence at the next draw
    AV_CHAR_SEQ_NEW = 0x200000,      // the current sequence's timed events are scheduled then
};

struct AvCharAnim;
struct AvCharOverheadBar;
struct AvGhost;
struct CTrigger;
// A timed event of a character avatar with the actions joined to it.
struct AvCharEvent {
    CTrigger* trigger;
    u32 type;
    std::vector<IAgentView::ActionChar*> actions;
};

class AvChar : public AvAgent {
public:
    AvChar(u32 agent, u32 typeCode, u32 allegiance, u32 playerNumber);
    ~AvChar() override;
    void GetMarkStyle(u32 targeted, u32 out[2]) override;
    void GetTagInfo(AvTagInfo* title, AvTagInfo* subtitle) override;
    void Update(float seconds) override;
    void OnRemove() override;
    u32 RayHit(const Vec3* origin, const Vec3* dir, float* distance) override;
    u32 Draw(u32 culled, float seconds, Array<HGrModel>* drawn) override;
    u32 Matches(u32 filter, float* priority) override;
    void OnTrigger(CTrigger* trigger) override;

    std::deque<IAgentView::ActionChar*> actions;  // queued, oldest first
    std::vector<IAgentView::ActionChar*> started;
    u32 currentAction = AV_CHAR_NO_ACTION;
    float speedScale = 1.0f;
    float attackTime = 0;
    float attackSpeed = 1.0f;
    u32 typeCode;
    u32 morphCode = 0;
    Handle baseComposite = 0;  // HComposite
    HModel baseModel = 0;      // the built model (also the avatar's model unless morphed)
    Handle morphComposite = 0;
    HModel morphModel = 0;
    IAgentView::CCharData* data = nullptr;
    IAgentView::CCharData shown;  // the copy the avatar presents
    std::deque<IAgentView::EffectChar*> effects;
    float alpha = 1.0f, alphaRate = 0, targetAlpha = 1.0f;
    u32 actionFlags = 0;
    u32 charFlags = 0;
    std::vector<IAgentView::LinkObject*> links;
    u32 playerNumber;
    u8 activity = 0;
    u8 allegiance;
    u8 weaponSoundClass = 0;
    u8 hitClass = 0;
    u16 skillId = 0;
    float nextActivation = __builtin_huge_valf();  // the next skill's activation time, when set
    u8 stance = 0;
    u8 mainType = AV_CHAR_NO_ITEM_TYPE;
    u8 offType = AV_CHAR_NO_ITEM_TYPE;
    u32 mainItem = 0;
    u32 offItem = 0;
    u32 firstDrawn = 0;  // the colours are applied at the first draw
    float animFactors[2] = {1.0f, 1.0f};
    u32 builds = 0;      // how often the model was built
    // Animation: the model's shared table, the sequence shown and its timed events.
    AvCharAnim* animTable = nullptr;
    HModel animModel = 0;
    u32 seqId = 0xFFFFFFFF;
    i32 seqIndex = -1;
    float seqLength = 1.0f;
    float seqSpeed = 1.0f;
    std::vector<AvCharEvent*> events;
    Handle shadow = 0;  // HShadow, while the avatar is near enough and drawn
    Handle speechSound = 0;  // HSound: the sound the character last spoke, kept at its position
    Handle voice = 0;        // HSound: the avatar's own handle to the sound its mouth follows
    AvCharOverheadBar* overhead = nullptr;  // the health bar over its head
};

// ---- module ----
void AvCharInit();
void AvCharShutdown();
// Advances both bars of every character record by the elapsed seconds.
void AvCharDataAdvanceAll(float seconds);
// The placeholder character avatar of agent 0 (position effects and gadget actions).
AvChar* AvCharGetPlaceholder();

// ---- creation and destruction ----
void AvCreateNpc(u32 agent, u32 typeCode);
void AvCreatePlayer(u32 agent, u32 typeCode, u32 playerNumber);
// Removes the agent's character avatar when it has one; always posts notice 0x10000008.
void AvDestroyCharacter(u32 agent);
// The agent's stored record back to its defaults, the pose kept.
void AvResetCharData(u32 agent);
AvChar* AvGetCharacter(u32 agent);
// The agent's team changed: its avatar takes the allegiance the character client now gives
// it, when the change is shown.
void AvCharRefreshAllegiance(u32 agent);
// The avatar layer follows another agent: its character avatar becomes the player's avatar
// (its position the focus point).
void AvCharSetPlayerAvatar(u32 oldAgent, u32 agent);

// ---- the stored record, by agent ----
IAgentView::CCharData* AvCharDataGetOrCreate(u32 agent);
IAgentView::CCharData* AvCharDataFind(u32 agent);
u8 AvCharDataGetLevel(u32 agent);
u8 AvCharDataGetProfession(u32 agent, u32 which);
u32 AvCharDataGetStatus(u32 agent);
u32 AvCharDataHasLevel(u32 agent);
// {fraction, max, currentRate, cap, status} as 32-bit words.
struct AvCharBarInfo {
    float fraction;
    u32 max;
    float currentRate;
    float cap;
    u32 status;
};
void AvCharDataGetBar(u32 agent, u32 bar, AvCharBarInfo* out);
void AvCharDataSetGuild(u32 agent, u32 guild);
void AvCharDataSetProfessions(u32 agent, u32 primary, u32 secondary);
void AvCharDataSetLevel(u32 agent, u32 level);
void AvCharDataSetTeamColour(u32 agent, u32 colour);
void AvCharDataSetPose(u32 agent, u32 pose);
void AvCharDataSetStatus(u32 agent, u32 bits);
void AvCharDataUpdateStatus(u32 agent, u32 bits);
void AvCharDataReset(u32 agent);

// ---- queries through the avatar or the stored record ----
u32 AvGetLevel(u32 agent);
u32 AvGetStatusFlags(u32 agent);
void AvGetProfessions(u32 agent, u32* primary, u32* secondary);
u32 AvGetPlayerNumber(u32 agent);
u32 AvGetAllegiance(u32 agent);
u32 AvHasCharacter(u32 agent);
void AvGetCharBar(u32 agent, u32 bar, AvCharBarInfo* out);
u32 AvIsCharPlayer(u32 agent);
u32 AvGetCharActivity(u32 agent);
u32 AvGetCharTeamColor(u32 agent);
// The character's identity colour (AvCharIdentityColour) into *out; white for an agent
// without a character avatar.
void AvGetCharColor(u32* out, u32 agent, u32 alternate);

// ---- setters fed by the character client ----
void AvSetCharLevel(u32 agent, u32 level);
void AvSetCharLevelWithEffect(u32 agent, u32 level);
void AvSetCharProfessions(u32 agent, u32 primary, u32 secondary);
void AvSetCharTeamColor(u32 agent, u32 colour);
void AvSetCharByte7(u32 agent, u32 pose);
// always 0: the guild is stored when it differs; 1: the avatar's form that stores and
// refreshes even when unchanged (nothing without an avatar).
void AvSetCharGuild(u32 agent, u32 guild, u32 always);
void AvSetCharShowColors(u32 agent, u32 on);
void AvSetCharGlow(u32 agent, u32 glow);
void AvSetCharBang(u32 agent, u32 bang);
void AvClearCharBang(u32 agent);
void AvFlagNextCharHit(u32 agent);
void AvRebuildCharModel(u32 agent);
void AvSetCharMorph(u32 agent, u32 code);
void AvClearCharMorph(u32 agent);
void AvSetCharAnimSpeed(u32 agent, float a, float b);
void AvRefreshCharWeapons(u32 agent, u32 reset);
// Equipment slot s of the avatar (0 main hand, 1 off hand, the others composite slots).
void AvCharSetItem(u32 agent, u32 slot, u32 item);
void AvCharRemoveItem(u32 agent, u32 slot);
void AvSetCharBarTarget(u32 agent, u32 bar, float cap, float rate);
void AvSetCharBarValue(u32 agent, u32 bar, float value);
void AvSetCharBarMax(u32 agent, u32 bar, u32 max);
void AvSetCharBarRate(u32 agent, u32 bar, float rate);
void AvAdjustCharBar0(u32 agent, u32 bar, float delta);
void AvSetCharStatus(u32 agent, u32 status);
void AvUpdateCharStatus(u32 agent, u32 status);

// ---- queued actions and effects ----
// Up to six argument words of an action or effect record (a-f).
struct AvCharArgs {
    u32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};
void AvCharQueueAction(u32 agent, u32 type, const AvCharArgs& args);
void AvCharQueueEffect(u32 agent, u32 type, const AvCharArgs& args);
void AvCallAfterCharActions(void (*call)());
// A world-position effect (a ghost of an effect row at x, y on a plane) on the placeholder
// avatar.
void AvCharPositionEffect(const float xy[2], u32 plane, u32 a, u32 type, u32 count, u32 e);

// ---- sounds ----
// Plays the named sound at the agent's character avatar as its speech sound (player
// characters' sounds marked as theirs); while the previous one is still playing, nothing
// starts and that one is the result. 0 without an avatar.
Handle AvPlayCharSound(u32 agent, const wchar* name, u32 flags);
Handle AvCharPlaySound(AvChar* av, const wchar* name, u32 flags);
// The voice: the character's talk sequence follows the part of the sound played, each frame,
// until the sound ends or the voice is stopped (which stops the sound). A new voice stops the
// one before. Play flag 0x10000 makes the speech sound the voice. At the avatar's end the
// voice is released and plays on.
void AvCharSetVoice(AvChar* av, Handle sound);
void AvCharStopVoice(AvChar* av);
// Each frame: the speech sound follows the avatar; an ended one is let go. At the avatar's end
// the sound is released.
void AvCharUpdateSounds(AvChar* av);
void AvCharReleaseSounds(AvChar* av);

// ---- the model (used by the avatar and by tests) ----
enum : u32 { AV_CHAR_COMPOSITE_SLOTS = 9 };
void AvCharBuildModel(AvChar* av);
// Builds the model again keeping the items of the base composite's nine slots, applies the
// colours and plays the fidget action 6.
void AvCharRefreshComposite(AvChar* av);
// A separate copy of the character's look for a model view, playing the view idle: the morph's
// model, a player's figure from its type's appearance wearing the base composite's slot items,
// else the type's model. The caller closes both (0 when none could be built).
void AvCharCloneModel(AvChar* av, HModel* model, Handle* composite);
void AvCloneCharModel(u32 agent, HModel* model, Handle* composite);
void AvCharSetWeapons(AvChar* av, u32 mainItem, u32 offItem);
// The weapon sound class of an item held in the main hand, by its type (0 for an unknown item).
u32 AvCharItemSoundClass(u32 item);
void AvCharEquip(AvChar* av, u32 slot, u32 item);
void AvCharUnequip(AvChar* av, u32 slot);
void AvCharApplyCostume(AvChar* av);
void AvCharApplyWeaponOverlay(AvChar* av);
void AvCharAddLink(AvChar* av, u32 kind, u32 key, u32 fileId, float scale, u32 options);
void AvCharRemoveLink(AvChar* av, u32 kind, u32 key);
void AvCharRemoveAllLinks(AvChar* av, u32 immediate, u32 exceptKind);
void AvCharApplyColours(AvChar* av);
void AvCharReleaseModels(AvChar* av);
// The model of status bit 0x200 (link kind 6) put on or taken off.
void AvCharSetExtraModel(AvChar* av, u32 on);
// Each frame: the avatar's depth below the map's water surface sets the in-water and deep
// flags; the player's avatar stepping in gets the splash effect and the ring that follows it on
// the surface (by the environment's water kind); stepping out stops the ring.
void AvCharUpdateWater(AvChar* av);
// The ring turns to its moving or its still sequence when the action shown changed from
// `before` to a movement or a stand while the avatar is in the water.
void AvCharFollowWaterRing(AvChar* av, u32 before);
// The ring on the water around the agent plays out and goes (leaving the water, death).
void AvCharStopWaterGhost(AvChar* av);

// ---- animation ----
inline constexpr float AV_CHAR_NATURAL = __builtin_huge_valf();  // a duration that plays at natural speed
void AvCharPlayAction(AvChar* av, u32 action, u32 sequenceId, i32 sequenceIndex, float duration);
void AvCharPlaySequence(AvChar* av, u32 sequenceId, i32 sequenceIndex, float duration);
// Plays an action's sequence of the avatar's stance from its model's table, at natural speed.
void AvCharPlayTableAction(AvChar* av, u32 action);
u32 AvCharChooseStandAction(AvChar* av);
u32 AvCharChooseMoveAction(AvChar* av);
u32 AvCharChooseStandOrMove(AvChar* av);
AvCharEvent* AvCharScheduleEvent(AvChar* av, float delay, u32 type, u32 arg1, u32 arg2);
AvCharEvent* AvCharScheduleAtModelEvent(AvChar* av, u32 type);
// A pick-up (action 13): the pick-up animation unless a more important action shows, and at
// the sequence's event 1 the carried items are taken (AvDropCarriedItems).
void AvCharPickUp(AvChar* av);
void AvCharCancelEvents(AvChar* av, u32 type);
void AvCharCancelFirstEvent(AvChar* av, u32 type);
// The first pending event of a type, null when none.
AvCharEvent* AvCharFindEvent(AvChar* av, u32 type);
// A fired trigger of the avatar: 1 when it was one of its timed events.
u32 AvCharOnEvent(AvChar* av, CTrigger* trigger);
// The alert state; party members in it are counted by the avatar manager for the music.
void AvCharEnterAlert(AvChar* av);
void AvCharLeaveAlert(AvChar* av, u32 fromEvent);
// Recomputes the party-member flag; an alert character joining or leaving the party is added
// to or taken off the alert count.
void AvCharRefreshParty(AvChar* av);
// The attack timeline of an attack action: its sequence over duration x, the hit (event 6) at
// its blow.
// A streak kind (1-11) trails the weapon until the blow.
void AvCharPlayAttack(AvChar* av, u32 action, u32 sequenceId, i32 sequenceIndex, float x, u32 alternate,
                      u32 streak = 1);
// Per frame: the movement or stand action when it may replace the current one.
void AvCharUpdateAnimation(AvChar* av);
// The sequence start and the model's scaled step of a draw; the scaled seconds.
float AvCharAnimateStep(AvChar* av, float seconds);
// At a flush the pending events fire or are cancelled by type; at removal all are cancelled.
void AvCharFlushEvents(AvChar* av);
void AvCharCancelAllEvents(AvChar* av);
void AvCharReleaseAnimTable(AvChar* av);
// The fidget timer: the next fidget of a standing character after a few seconds.
void AvCharArmFidget(AvChar* av);
// Knocked down for the seconds: the fall, lying, and the get-up that ends with them.
void AvCharKnockdown(AvChar* av, float seconds);
// An emote's sequence (a variant of the family) once or looping: 0 when it plays, -1 when the
// model lacks it, 768 while a more important action shows. Stopping ends only a looping emote.
i32 AvCharPlayEmote(AvChar* av, u32 family, u32 loop, u32 variant);
void AvCharStopEmote(AvChar* av);
// Overlay sequences: the bones a sequence's deformer set names follow it over the rest of the
// figure. Played once, it runs to its end; otherwise it holds still at the place that
// AvCharSetOverlaySequence gives as a fraction 0..1 of its length. Nothing without a model.
void AvCharPlayOverlaySequence(AvChar* av, u32 id, u32 once);
void AvCharStopOverlaySequence(AvChar* av, u32 id);
void AvCharSetOverlaySequence(AvChar* av, u32 id, float value);
// A character created with status bit 0x1000 starts in its pose: the pose byte's sequence when
// the model has it, else the table's action 16. The end of a pose (the bit cleared) plays action
// 16; for the pose the avatar was created in it only leaves a pose sequence still showing.
void AvCharStartPose(AvChar* av);
void AvCharEndPose(AvChar* av);
// The surface a footstep sounds on: water (32, deep 36) for a character in it, else the map's
// surface under the point. The player's avatar leaves a splash on the surfaces that have one.
u32 AvCharFootstepSurface(AvChar* av, const MapPoint* point);
// Releases an action joined to an event (its effects are shown).
void AvCharReleaseAction(AvChar* av, IAgentView::ActionChar* a);
// The hit moment before a blow: the first damage among the actions' effects shows its hit on
// the victim (it is not shown again with the damage); the victim, or null.
AvChar* AvCharPresentFirstHit(AvChar* av, const std::vector<IAgentView::ActionChar*>& actions);
// Shows the effects bound to the action on their characters now, then releases it.
void AvCharPresentAndRelease(AvChar* av, IAgentView::ActionChar* a);
// The pending arrival (event 14) of the projectile with the key, null when none.
AvCharEvent* AvCharFindArrival(AvChar* av, u32 key);
// A character's projectile (action 11) leaves at the blow: it flies to its target on the
// ground, whooshing for a ranged weapon, and its arrival (event 14 with its key) shows the hits
// that wait for it.
void AvCharLaunchProjectile(AvChar* av, IAgentView::ActionChar* a);
// 1 when the oldest queued action of any character was queued more than 5 s ago (and the
// avatar clock is past 30 s).
u32 AvCharActionsStalled();
// The placeholder's step of each frame: its world-position effects show at once, the hits of
// gadgets' shots wait in its queue for their gadget.
void AvCharFlushPlaceholder();
// A gadget's shot landed: the first waiting hit with the key on the placeholder shows its
// effects and goes.
void AvCharPresentPlaceholderAction(u32 key);

// ---- effect models shown on a character ----
// The model file of an effect row: in territories 5 and 6 the row's alternate file when it has
// one, else its own file; 0 for a row past the table.
u32 AvCharEffectFile(u32 row);
// An effect model attached to the character's model at the model's own attach point (else a
// ghost that follows the character), facing or aiming at the target agent (0 none). A file
// not in the cache yet is asked for; the attachment waits for it.
void AvCharAttachEffect(AvChar* av, const wchar* name, u32 target);
void AvCharAttachEffectById(AvChar* av, u32 fileId, u32 target);
// A ghost of the file that follows the character, playing the sequence once (value: its life
// in seconds, 0 the sequence's length).
void AvCharAttachGhost(AvChar* av, const wchar* name, u32 target, u32 sequence, u32 value, u32 ghostFlags);
// A ghost of the file standing at a place in the world. The value is its life in seconds (0:
// its sequence's length); a non-zero extra is the team whose colour tints it.
void AvCharPlaceGhost(AvChar* av, u32 fileId, const Vec3* at, u32 value, u32 ghostFlags, u32 extra = 0);
// Each frame: the waiting attachments whose files arrived are shown; at the avatar's end the
// rest are dropped.
void AvCharProcessPendingAttachments(AvChar* av);
void AvCharDropPendingAttachments(AvChar* av);
u32 AvCharPendingAttachmentCount();
// The ground model of a profession emote: a ghost of the profession's model (professions 7 and
// 8, by the avatar's variant) at the character's feet, turned its way, at most one per agent.
// 1 when it stands (or already stood); 0 with a morph model, for other professions or while
// its file is still coming. Removal lets the ghost go and clears the avatar's flag.
u32 AvCharPlaceGroundModel(AvChar* av, u32 profession);
void AvCharRemoveGroundModel(AvChar* av);
// The agent's ground-model ghost, null when none.
AvGhost* AvCharGetGroundModel(u32 agent);
void AvCharGroundModelsShutdown();

// ---- the overhead bar and the identity colour ----
// A vertex of the bar: position in the bar's plane (x 0, y across, z up) and two sets of
// texture coordinates.
struct AvCharBarVertex {
    f32 x, y, z;
    f32 u1, v1, u2, v2;
};
// The bar's 16 vertices (four quads: the filled left end, middle and right end, the empty
// rest) for a fill 0..1 and mode 0 (normal) or 1 (emphasised).
void AvCharOverheadBarGeometry(f32 fill, u32 mode, AvCharBarVertex out[16]);
struct AvCharOverheadBar {
    f32 fill = 1.0f;
    u32 mode = 0;
    u32 rebuilds = 0;  // how often the geometry was built
    AvCharBarVertex vertices[16] = {};
    Handle geometry = 0;  // HGrDynaset of the vertices
    Handle model = 0;     // HGrModel: the geometry with the shared bar material
    Handle marker = 0;    // HGrModel: a clone of the shared marker model
};
// The shared bar material and marker model, built at the character module's start and let go
// at its end; the marker's bobbing phase advances each frame.
void AvCharOverheadBarInit();
void AvCharOverheadBarShutdown();
void AvCharOverheadBarAdvance(f32 seconds);
// A bar's geometry and models (the shared material and marker must be built), and their end.
void AvCharOverheadBarCreate(AvCharOverheadBar* bar);
void AvCharOverheadBarDestroy(AvCharOverheadBar* bar);
void AvCharOverheadBarSetColour(AvCharOverheadBar* bar, u32 colour);
// Appends the bar (and with display flag 0x80 the marker) above the point, facing the camera;
// display flags with any of 0x190 make it the larger, emphasised bar.
void AvCharOverheadBarDraw(AvCharOverheadBar* bar, const Vec3* position, u32 displayFlags, Array<HGrModel>* drawn);
// The fill (clamped to 0..1) rebuilds the geometry only when it moves by 0.005 or more, or
// drops to 0; a mode change rebuilds it.
void AvCharOverheadBarSetFill(AvCharOverheadBar* bar, f32 fraction);
void AvCharOverheadBarSetMode(AvCharOverheadBar* bar, u32 mode);
// The character's identity colour (0xAARRGGBB); alternate picks the alternate team colour.
u32 AvCharIdentityColour(const AvChar* av, u32 alternate);
// The name the character is shown with: the character client's name of it; a dead non-player
// character's name in the form of text 2027. Null when the character client has none.
const wchar* AvCharDisplayName(const AvChar* av);
// The character's bar fill for this frame, and its bar drawn when the character shows one.
void AvCharUpdateOverheadBar(AvChar* av);
void AvCharDrawOverheadBar(AvChar* av, Array<HGrModel>* drawn);

// Internal to the character avatars' files.
const AvCharServices* AvCharGetServices();
// The presentation of the actions that play an animation of their own (1 when the type is
// one of them) and of the effects that show a model.
u32 AvCharShowAction(AvChar* av, IAgentView::ActionChar* a);
void AvCharShowEffect(AvChar* av, const IAgentView::EffectChar* e);
// The hit flash: the model glows for a tenth of a second (only while avatars may be hidden).
void AvCharHitFlash(AvChar* av, u32 on);
// A short flinch laid over the current sequence, stronger for a critical hit; none while down
// or dead.
void AvCharFlinch(AvChar* av, u32 critical);
// The impact effect (kind 0 plain, 1 attack result, 2 critical) on the victim's side facing the
// attacker.
void AvCharSpawnImpact(AvChar* victim, u32 attacker, u32 kind);
// A change of health presented on a character (damage, or a bar-1 change with gain set for
// a positive one): its number and notices for the player it concerns, then the presented
// health takes the applied change unless the character is presented dead.
void AvCharPresentDamage(AvChar* av, u32 source, float delta, float applied, u32 extra, u32 gain);
// A hit lands on the victim agent's character avatar (nothing without one): its sound, its
// impact and, unless killing (flags 0x10000), the flinch; flags bit 0 critical, 0x40000
// silent, 0x80000 sounding the weapon class of the given item instead of the attacker's.
void AvCharPresentHit(AvChar* attacker, u32 victim, u32 flags, u32 item);
void AvCharPresentEffects(AvChar* av);
void AvCharProcessActions(AvChar* av);
void AvCharFlush(AvChar* av);
void AvCharFreeQueues(AvChar* av);
void AvCharActionsShutdown();
void AvCharDataShutdown();
void AvCharBarInfoOf(const AvCharBar* bar, u32 status, AvCharBarInfo* out);
// The one-shot alternate switch copied into the next attack (action 3 or 21).
void AvCharSetNextHitFlag();
// A float's bits as a record word, and back.
u32 AvCharFloatBits(float f);
float AvCharBitsFloat(u32 w);
// The hit-sound category of a weapon kind (an item's modifier value).
u32 AvSoundWeaponCategory(u32 weaponType);
