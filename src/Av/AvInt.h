// The avatar layer's parts as they call each other.
#pragma once
#include "Av/Av.h"
#include "Base/Rtl/Array.h"
#include "Gr/Gr.h"
#include "Mdl/Mdl.h"

struct MapPoint;

// Releases every item avatar (the avatar layer's end).
void AvItemsRelease();
// An item avatar's foreign flag: the item data marks the item foreign, or the item is assigned
// to an agent other than the followed player. For one agent, or every item avatar (the
// followed player or the observed marker changed).
void AvItemRefreshForeign(u32 agent);
void AvItemRefreshAllForeign();
// The carrier's pick-up moment: every item avatar it carries is taken (the player's own
// pick-ups post notice 0x100000F3 {item, carrier}) and removed.
void AvDropCarriedItems(u32 carrier);
// A gadget's activation moment: the items it drops ride in on their drop effect.
void AvItemRevealDropped(u32 gadget);
// A character that dies or goes lets the items it hands over ride in on their drop effect.
void AvItemRevealCharacterDrops(u32 character);
// The services the client installs (zeroed entries answer 0).
const AvServices* AvGetServices();

// Streaks: ribbons following a model's two streak link points (types 1..11, lifetime < 60 s).
// Flags bit 0: no handle is returned (the streak still runs to its end).
typedef Handle HStreak;
HStreak AvStreakCreate(u32 type, HModel model, f32 lifetime, u32 flags);
// Advances every streak, releases the finished ones and appends the others' ribbon models;
// true when any was appended.
bool AvStreakUpdateAll(Array<HGrModel>* models, f32 seconds);
void AvStreakShutdown();
struct AvStreakState {
    u32 active;       // still in the active list
    u32 added;        // segments added so far
    u32 slots;        // segment slots in the ribbon
    u32 visible;      // slots not yet faded out
    u32 newestAlpha;  // alpha of the newest segment's leading edge (0 when none)
    f32 age;
};
void AvStreakGetState(HStreak streak, AvStreakState* out);

// Footprints: the player's trail over the current map (cells of 1152 units, one spot at most
// per cell, spots at least 1152 units apart).
void AvFootprintInit();
void AvFootprintShutdown();
void AvFootprintTrailMark(f32 x, f32 y);
// The trail grid row by row (index x + y * width); size gets {width, height}.
const u16* AvFootprintGetTrail(u32 size[2]);
struct AvFootprintVertex {
    f32 x, y, z, u, v;
};
// One footprint's geometry at pos on the terrain: forward f along the ground of normal n,
// kind 0..3 (1 and 3 the mirrored foot), texture row 0 or 1; cut along the terrain's 96-unit
// cells and their diagonals, fan indices offset by base.
// Lays one print of the foot under the avatar at point (kind 0..3; nothing off the map's
// terrain, within 3 units of the last print, or on grounds that keep none).
void AvFootprintAdd(const MapPoint* point, const GrVec3* foot, const f32* facing, f32 scale, u32 kind);
// Appends the models of the cells around the camera eye (each drawn cell becomes the most
// recently used).
void AvFootprintCollectCells(Array<HGrModel>* models);
// For tests and reports: the cells, and one cell's vertices, indices and prints (0: no cell).
u32 AvFootprintCellCount();
u32 AvFootprintCellState(f32 x, f32 y, u32* vertices, u32* indices, u32* prints);
void AvFootprintBuild(const GrVec3* pos, const GrVec3* n, const GrVec3* f, f32 scale, u32 kind, u32 row, u32 base,
                      Array<AvFootprintVertex>* vertices, Array<u16>* indices);

// ---- projectiles: missiles flying along an arc that clears the terrain ----
struct AvProj;
// Starts a projectile of the model file from one point to another in the flight time (> 0);
// user flags bit 0: the model flies backwards. Null when it cannot fly (no time, model not
// cached yet, no position, under 12 or over 5000 units apart, no arc found).
AvProj* AvProjLaunch(const wchar* modelFile, const GrVec3* from, const GrVec3* to, f32 flightTime, u32 userFlags);
// The streak type (0 none, 1..11) the projectile trails from its first update.
void AvProjSetStreak(AvProj* proj, u32 type);
// Advances every projectile and appends their models; the landed ones play their impact
// sound and are released. Returns 1.
u32 AvProjUpdateAll(Array<HGrModel>* models, f32 seconds);
void AvProjShutdown();
// The calls a projectile makes on its first update with a streak type (a streak of its model
// by default; null restores it) and on landing (event 0 at the landing point; none until the
// avatar sounds are built).
void AvProjSetStreakStarter(void (*start)(u32 type, HModel model, f32 lifetime));
void AvProjSetImpactSound(void (*play)(HModel model, u32 event, const GrVec3* at));
// Test seam: a flying projectile's arc z(t) = start.z + vz t + k t² and horizontal speed.
struct AvProjState {
    GrVec3 start, target;
    f32 time, elapsed, vx, vy, vz, k;
    u32 streak;
    HModel model;
};
void AvProjGetState(const AvProj* proj, AvProjState* out);
u32 AvProjTestCountFlying();

// ---- shadows: a ground overlay under each avatar, a silhouette or a round blob ----
typedef Handle HShadow;
// A size class of the silhouette textures: count textures of width x height.
struct AvShadowClass {
    u32 count, width, height;
};
void AvShadowInit();
void AvShadowShutdown();
// A shadow of the model at the position; a priority shadow (the player's) sorts first.
HShadow AvShadowCreate(HModel model, const GrVec3* position, bool priority);
// One frame of a shadow: dt the elapsed seconds, rate the animation's speed, distance the
// camera's; drawn is set when a silhouette was rendered (the model then advanced by dt * rate).
void AvShadowUpdate(HShadow shadow, HModel model, const GrVec3* position, u32 plane, f32 dt, f32 rate, f32 distance,
                    bool* drawn);
void AvShadowFadeOut(HShadow shadow, f32 seconds);
// Per frame: the silhouette textures move towards the avatars nearest the agent's, and the
// swaps whose fade-out ended are completed.
void AvShadowAssignAround(u32 agent);
void AvShadowCompleteSwaps();
// True while the shadow quality preference is at its highest (shadows reach 2500, not 1500).
bool AvShadowFarQuality();
// The shadow level 0..4.
u32 AvShadowGetLevel();
void AvShadowSetLevel(u32 level);
void AvShadowFreeTextures();
void AvShadowSetTextureClasses(u32 n, const AvShadowClass* table);
// Test seams: one shadow's state and the texture pool's.
struct AvShadowState {
    i32 cls, texture, target;
    bool fadingOut;
    f32 opacity, rate, radius, height;
    Handle overlay;  // HMapOverlay
    u32 colour;      // the overlay's colour of the last update
    bool pooled;  // may hold a silhouette texture (not a permanent blob)
};
void AvShadowGetState(HShadow shadow, AvShadowState* out);
struct AvShadowPool {
    u32 textures, classes, width, height, free, pending;
    bool target;
};
void AvShadowGetPool(AvShadowPool* out);
