// Ghosts: free-standing models in the world that belong to no agent of their own (effects,
// flags, click markers, beams between two agents), the sequence utilities, the link-point
// queries of models and the avatar layer's log helpers. Game thread only.
#pragma once
#include "Av/AvAgent.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"
#include "Mdl/Mdl.h"

// Ghost flags.
enum : u32 {
    AV_GHOST_CENTRE = 0x1,          // at the centre of the followed avatar
    AV_GHOST_NO_PRELOAD = 0x2,      // created without waiting for the model file
    AV_GHOST_MODEL_FLAGS_10 = 0x4,  // the model is created with flags 10 instead of 2
    AV_GHOST_PER_OWNER = 0x8,       // one per owner agent, kept at the water surface
    AV_GHOST_DYING = 0x10,          // plays out its remaining time
    AV_GHOST_BEAM = 0x20,           // both ends follow the owner and the target
    AV_GHOST_MOVED = 0x40,          // placed again at the next draw
    AV_GHOST_FOLLOW = 0x80,         // follows the owner avatar
    AV_GHOST_FACE_TARGET = 0x100,   // faces the target avatar
};

// Trigger kinds of ghosts: destroy, end of life, queued sequences.
enum : u32 {
    AV_GHOST_TRIGGER_DESTROY = 11,
    AV_GHOST_TRIGGER_END = 12,
    AV_GHOST_TRIGGER_SEQUENCES = 17,
};

struct AvGhost;
typedef void (*AvGhostCallback)(AvGhost* ghost);

struct AvGhost {
    u32 owner = 0;
    u32 attachKey = 0;
    AvGhostCallback onDestroy = nullptr;
    Vec2 facing = {1, 0};
    u32 flags = 0;
    HModel model = 0;
    u32 target = 0;
    Vec3 position = {0, 0, 0};
    List<CTrigger> triggers;  // the ghost's pending triggers, through their avatar link
    u32 index = 0;            // the record's number, carried by its triggers
    u32 list = 0;             // 0 free, 1 active, 2 released
};

// A record waiting on a ghost's queued-sequences trigger: it plays its sequence when the
// trigger fires and is freed then (or when the ghost goes first).
enum : u32 { AV_GHOST_RECORD_SEQUENCE = 28 };
struct AvGhostSequenceRecord {
    ListLink link;  // in the trigger's dependents
    u32 type = AV_GHOST_RECORD_SEQUENCE;
    u32 sequence = 0;
};

AvGhost* AvGhostCreate(const wchar* modelName, u32 sequence, float duration, const Vec3* position, u32 flags);
AvGhost* AvGhostCreateFromModel(HModel model, u32 sequence, float duration, const Vec3* position, u32 flags);
AvGhost* AvGhostCreateAtAgent(HModel model, u32 sequence, float duration, u32 agent, u32 flags);
void AvGhostDestroy(AvGhost* ghost);
void AvGhostExpire(AvGhost* ghost, float delay);
void AvGhostAttach(AvGhost* ghost, u32 agent);
void AvGhostSetBeamTarget(AvGhost* ghost, u32 agent);
void AvGhostFaceAgent(AvGhost* ghost, u32 agent);
void AvGhostSetFacing(AvGhost* ghost, const Vec2* facing);
void AvGhostSetScale(AvGhost* ghost, float scale);
void AvGhostSetTeam(AvGhost* ghost, u32 team);
void AvGhostPlay(AvGhost* ghost, u32 sequence);
AvGhost* AvGhostFindByAgent(u32 agent);
void AvGhostSetDestroyCallback(AvGhost* ghost, AvGhostCallback callback);
// Schedules a trigger of the ghost (the trigger joins the ghost's list and is cancelled with
// it).
CTrigger* AvGhostAddTrigger(AvGhost* ghost, u32 kind, float delay);
// Appends references to the active ghosts' graphics models (the caller closes them).
u32 AvGhostDraw(Array<HGrModel>* list, float seconds);
void AvGhostShutdown();
// Test seam: the records in the active, released and free lists.
void AvGhostTestCounts(u32* active, u32* released, u32* free);

// ---- sequences ----
// The index of a sequence in a model: -1 when absent; one of several by variant (1-based) or
// at random with variant 0.
u32 AvSeqFindIndex(HModel model, u32 sequence, u32 variant);
// The time of the first event with the key in a sequence; +infinity when absent.
float AvSeqEventTime(HModel model, u32 index, u32 key);
// The sequence's duration in seconds; 1.0 for index -1.
float AvSeqLength(HModel model, u32 index);
// Installs the stance fallbacks of the alternates table in the model module (once).
void AvSeqInstallAliases();

// ---- link points of models ----
// The current world position of the model's first link point with the key: 1, or 0 and
// (0, 0, 0).
u32 AvUtilGetLinkPosition(HModel model, u32 key, Vec3* out);
// The first count link points with the key: 1, or 0 (out untouched) when there are fewer.
u32 AvUtilGetLinkPositions(HModel model, u32 key, u32 count, Vec3* out);
void AvUtilShutdown();

// ---- log ----
// Formats into 256 characters and logs the text as it stands.
void AvLogPrintf(u32 level, const char* format, ...);
// Logs a line naming a coded text (a character's display name): the formatted arguments and
// the coded text in the line of text 1864, decoded and then logged at the level.
void AvLogCoded(u32 level, const wchar* coded, const char* format, ...);
