// Avatars: the base record every avatar kind derives from, the avatar manager that owns them,
// the selection, the target cycler, the avatar clock's triggers, the camera record, the map
// context and the sequence utilities. Game thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/MsPartition.h"
#include "Mdl/Mdl.h"

// Avatar kinds are bit words; a filter selects the kinds it shares a bit with.
enum : u32 {
    AV_KIND_CHARACTER = 219,
    AV_KIND_GADGET = 512,
    AV_KIND_ITEM = 1024,
};

// Display flags of an avatar.
enum : u32 {
    AV_FLAG_GROUND_MISSING = 0x1,
    AV_FLAG_DRAWN = 0x2,
    AV_FLAG_KEEP_OPACITY = 0x4,
    AV_FLAG_HOVERED = 0x8,
    AV_FLAG_HIGHLIGHT = 0x10,
    AV_FLAG_NEAR = 0x20,
    AV_FLAG_GROUND_ALIGNED = 0x40,
    AV_FLAG_TARGET = 0x80,
    AV_FLAG_SECONDARY = 0x100,
    AV_FLAG_HIDDEN = 0x200,
    AV_FLAG_NAME_FILTER = 0x400,
    AV_FLAG_FOREIGN_ITEM = 0x800,
    AV_FLAG_PROXIMITY = 0x1000,
    AV_FLAG_TURN_POS = 0x2000,
    AV_FLAG_TURN_NEG = 0x4000,
};

struct CTrigger;

// A name tag's record as an avatar gives it: coded text, show flag, colour, colour when
// shown by proximity, one more word.
struct AvTagInfo {
    uintptr_t text;
    u32 show;
    u32 colour;
    u32 proximityColour;
    u32 word4;
};

class AvAgent {
public:
    AvAgent(u32 agent, u32 kind);
    virtual void GetMarkStyle(u32 targeted, u32 out[2]);
    virtual void GetTagInfo(AvTagInfo* title, AvTagInfo* subtitle);
    virtual ~AvAgent();
    virtual void Update(float seconds);
    virtual void OnRemove() {}
    virtual u32 RayHit(const Vec3* origin, const Vec3* dir, float* distance);
    // Appends references to the avatar's graphics models (ModelUpdate only lends them), closed
    // by the manager at the next draw.
    virtual u32 Draw(u32 culled, float seconds, Array<HGrModel>* drawn) = 0;
    virtual u32 Matches(u32 filter, float* priority);
    virtual void OnTrigger(CTrigger*) {}

    AvAgent(const AvAgent&) = delete;
    AvAgent& operator=(const AvAgent&) = delete;

    PartitionLink partition;
    u32 stamp1 = 0xFFFFFFFF, stamp2 = 0xFFFFFFFF;
    ListLink managerLink;
    ListLink cycleLink;
    u32 agent;
    float groundHeight = 0;
    float bounds[3][2] = {};  // radius, height; record 1 is the collision cylinder
    float facingAngle = 0;
    Vec2 facing = {1, 0};
    u32 flags = 0;
    u32 plane = 0;
    HModel model = 0;
    Vec3 groundNormal = {0, 0, -1};
    u8 opacity = 255;
    u8 desiredOpacity = 255;
    MapPoint queryPoint;
    Vec3 position = {0, 0, 0};
    u16 modelCount = 0, firstModel = 0;
    float scale = 1.0f;
    u32 kind;
    Vec3 velocity = {0, 0, 0};
    Vec3 forward = {1, 0, 0};
    Vec3 up = {0, 0, -1};
    HMapOverlay groundMark = 0;  // the selection ring under the avatar
};

// ---- base operations ----
void AvAgentSetModel(AvAgent* av, HModel model);
void AvAgentReleaseModel(AvAgent* av);
void AvAgentSetHighlight(AvAgent* av, u32 on);
void AvAgentSetTargetMark(AvAgent* av, u32 on);
void AvAgentSetSecondaryMark(AvAgent* av, u32 on);
void AvAgentSetGroundAligned(AvAgent* av, u32 on);
void AvAgentSetKeepOpacity(AvAgent* av, u32 on);
void AvAgentSetDesiredOpacity(AvAgent* av, u8 opacity);
// Sets or clears the mask; a change runs the name-tag update.
void AvAgentSetFlag(AvAgent* av, u32 mask, u32 on);
// Posts the name-tag notices for a change from the old to the avatar's current flags.
void AvAgentTagUpdate(AvAgent* av, u32 oldFlags, u32 force);
u32 AvAgentIsTagShown(u32 flags);
void AvAgentUpdateFade(AvAgent* av);
float AvAgentGetGroundHeight(AvAgent* av, const MapPoint* point, Vec3* normal);
void AvAgentGetVelocity(AvAgent* av, Vec3* out);
u32 AvAgentRayNear(const AvAgent* av, const Vec3* origin, const Vec3* dir, float length, float slack);
void AvAgentPostText(AvAgent* av, u32 kind, const void* text, const u32* colour, u32 size, u32 flags);
// A number floating up from the avatar: the kind, the agent it came from and the signed value.
void AvAgentPostNumber(AvAgent* av, u32 kind, u32 source, u32 value);
void AvAgentPostEvent(AvAgent* av, const void* first, u32 second, u32 third, u32 fourth);
// The skill notice with the skill's name (shown with its name when AvSetShowSkillNames).
void AvAgentPostSkillNotice(AvAgent* av, u32 skill, u32 second, u32 third, u32 fourth);
void AvSetShowSkillNames(u32 on);
// A new scale (0 means 1.0): the bounds follow it; with apply the model takes it too.
void AvAgentSetScale(AvAgent* av, float scale, u32 apply);
// The model's link point of the key once the avatar has been drawn, else its centre.
void AvAgentGetAttachPoint(AvAgent* av, u32 key, Vec3* out);
// The ray against one of the avatar's drawn models (ray radius 0.01).
u32 AvAgentRayHitModels(AvAgent* av, HModel model, const Vec3* origin, const Vec3* dir, float* distance);
// The cylinder test: the cylinder stands at base with the radius, from base z up to
// base z - height (up is negative z).
u32 AvRayHitCylinder(const Vec3* base, float radius, float height, const Vec3* origin, const Vec3* dir,
                     float* distance);
float AvWrapAngle(float angle);

// ---- manager ----
enum : u32 {
    AV_MGR_CINEMATIC = 1,
    AV_MGR_NO_HOVER = 2,
    AV_MGR_OBSERVING = 4,
};
void AvManagerInit();
void AvManagerShutdown();
void AvManagerAdd(AvAgent* av);
void AvManagerRemove(AvAgent* av);
AvAgent* AvManagerFindAvatar(u32 agent);
AvAgent* AvManagerFindCharacter(u32 agent);
AvAgent* AvManagerFindGadget(u32 agent);
AvAgent* AvManagerFindItem(u32 agent);
u32 AvManagerGetPlayerAgent();
void AvManagerSetPlayerAgent(u32 agent);
// Follows a marker (its existence checked by the caller): no player agent, observing, the
// focus on the marker's ground.
void AvManagerSetObservedMarker(u32 marker);
u32 AvManagerGetObservedMarker();
void AvManagerSetFocus(const Vec3* focus);
void AvManagerGetFocus(Vec3* out);
void AvManagerSetFlags(u32 mask);
void AvManagerClearFlags(u32 mask);
u32 AvManagerTestFlags(u32 mask);
// The party members in the alert state: change +1 or -1 (a decrement below 0 is refused),
// 0 only asks; answers 1 while any is alert.
u32 AvManagerAlertCount(i32 change);
// The avatar's position, facing, velocity and collision height (the agent must have one).
void AvGetPosition(Vec3* out, u32 agent);
void AvGetFacing(Vec2* out, u32 agent);
void AvGetVelocity(Vec3* out, u32 agent);
float AvGetHeight(u32 agent);
u32 AvHidingEnabled();
i32 AvManagerGetHideLevel();
void AvManagerSetNameFilter(u32 filter);
void AvManagerSetProximityFilter(u32 filter);
void AvManagerRefreshFilterFlags(AvAgent* av);
void AvManagerDeferRelease(HModel model);
void AvManagerCollect(u32 filter, Array<u32>* out);
void AvManagerCollectInRect(const float rect[4], u32 filter, Array<u32>* out);
void AvManagerUpdate(float seconds);
void AvManagerDraw(Array<HGrModel>* list, float seconds);
// The frame counter of the visibility passes and rectangle queries.
u32 AvManagerFrameCounter();
// The avatar under the screen point, and the same for a ray already in world space.
AvAgent* AvManagerPick(u32 filter, const float point[2]);
AvAgent* AvManagerPickRay(u32 filter, const Vec3* nearPoint, const Vec3* dir);
// The avatars in ascending agent order (null entries where an agent has none).
u32 AvManagerSlotCount();

// ---- camera ----
void AvSetCamera(const Vec3* eye, const Vec3* target);
void AvGetEye(Vec3* out);
void AvGetViewDir2D(Vec2* out);
float AvDistanceToEye(const Vec3* point);

// ---- selection ----
void AvSelectInit();
void AvSelectShutdown();
u32 AvSelectGetTarget();
u32 AvSelectGetSecondaryTarget();
u32 AvSelectGetHighlight();
u32 AvSelectGetEffectiveTarget();
u32 AvSelectSetTargets(u32 target, u32 secondary);
void AvSelectSetTarget(u32 agent);
void AvSelectSetHighlight(u32 agent);
void AvSelectSetAutoScored(u32 on);
void AvSelectSetAutoNearest(u32 on);
void AvSelectUpdate(float seconds);
void AvSelectSuspend();
void AvSelectResume();
void AvSelectOnAvatarCreated(u32 agent);
void AvSelectOnAvatarRemoved(u32 agent, u32 isCharacter);
void AvSelectRefresh(u32 agent);
u32 AvSelectIsSelectable(u32 agent);
// A ground ring of a kind 0-2 (the selection textures must be loaded).
HMapOverlay AvSelectCreateMark(u32 kind, float radius);
// The marker ghost that shows where the player clicked on the ground.
void AvSelectPlaceGroundMarker(const MapPoint* point);
u32 AvSelectHasGroundMarker();
// World flags 0-7: endless ghosts at points the user chose.
u32 AvFlagPlace(u32 n, const MapPoint* point);
void AvFlagRemove(u32 n);
void AvFlagShutdown();
u32 AvFlagIsPlaced(u32 n);
u32 AvSelectTargetNearest(u32 filter);
u32 AvSelectTargetNext(u32 filter);
u32 AvSelectTargetPrevious(u32 filter);
u32 AvSelectTargetRight(u32 filter);
u32 AvSelectTargetLeft(u32 filter);
void AvSelectTargetReset();

// ---- target cycler ----
void AvTargetReset(u32 filter);
AvAgent* AvTargetNearest(u32 filter);
AvAgent* AvTargetNext(u32 filter);
AvAgent* AvTargetPrevious(u32 filter);
AvAgent* AvTargetRight(u32 filter);
AvAgent* AvTargetLeft(u32 filter);
void AvTargetForget(AvAgent* av);
u32 AvTargetIsVisited(const AvAgent* av);

// ---- triggers on the avatar clock ----
struct CTrigger;
typedef void (*AvTriggerCallback)(CTrigger* trigger);
struct CTrigger {
    PriQNode node;
    float due;
    ListLink avatarLink;
    u32 agent;
    u32 fired;
    u32 kind;
    AvTriggerCallback callback;
    u32 value1, value2;
    List<ListLink> dependents;  // records linked through a ListLink at offset 0
};
void AvTriggerClockReset();
double AvTriggerClock();
CTrigger* AvTriggerAddForAgent(u32 kind, u32 agent, float delay, u32 value1, u32 value2);
CTrigger* AvTriggerAddCallback(u32 kind, AvTriggerCallback callback, float delay, u32 value1, u32 value2);
void AvTriggerAdvance(float seconds);
void AvTriggerFireNow(CTrigger* trigger);
void AvTriggerCancel(CTrigger* trigger);
void AvTriggerShutdown();
u32 AvTriggerCount();

// ---- map context ----
void AvMapInit();
void AvMapShutdown();
u32 AvMapGetInstanceType();
u32 AvMapGetMapType();
u32 AvMapGetMapInfo();
void AvMapPointOnGround(Vec3* out, const Vec2* xy, u32 plane);
void AvDecalInit();
void AvDecalUpdate(float seconds);
void AvDecalShutdown();

// ---- sequences ----
// The sequence id of a stance letter (its index) of a family.
u32 AvSeqLetterId(u32 family, u32 letterIndex);
// i = 0: the family itself; 1, 2: its alternates (-1 when it has none or no row).
u32 AvSeqGetAlternate(u32 family, u32 i);
// The fallback of a family's row, -1 without a row.
u32 AvSeqGetFallback(u32 family);

// ---- mannequins: still player figures by number 0-63 ----
void AvMannequinPlace(u32 n, const Vec3* position, const Vec2* facing);
// A composite player of the packed appearance word dressed in the items (each with its two
// colour words); the item files are queued for download.
void AvMannequinBuild(u32 n, u32 appearance, u32 count, const u32* items, const u32* colours1, const u32* colours2);
void AvMannequinRelease(u32 n);
// Appends the models of the mannequins within 5000 units of the eye; 1 when any was added.
u32 AvMannequinDraw(const Vec3* eye, Array<HGrModel>* list, float seconds);
void AvMannequinShutdown();
// Test seam: a mannequin's model and position; 0 when the slot does not exist.
u32 AvMannequinTestGetModel(u32 n, HModel* model, Vec3* position);

// 1 while the mission client observes an instance or the followed agent is not the player's.
u32 AvIsObserving();
