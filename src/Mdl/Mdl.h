// Models: every character, creature and prop of the world. A model file (an archive id name
// or a path) is read once into shared records; instances (HModel) place, animate, link and
// draw them.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

typedef Handle HModel;

// The access key of model handles.
enum : u32 { MDL_ACCESS_KEY = HandleKey("mdl ") };

// ---- the model file cache ----
// 1 when a record of the kind (0 animation, 1 geometry) and name is cached.
u32 ModelFileIsCached(u32 kind, const wchar* name);
// Whether records nobody uses age normally (1, the state after start-up) or are deleted
// when the last instance goes (0).
void ModelSetKeepCachedFiles(u32 keep);
// The collision stream of a model file, or null (logged).
HFile ModelOpenCollisionData(const wchar* name, u32* error);
// Deletes every cached record nobody uses.
void ModelShutdown();

// ---- instances ----
// Creation flags (bits of the instance flags).
enum : u32 {
    MDL_CREATE_COMBINE = 0x1,
    MDL_CREATE_NO_IMPOSTOR = 0x2,
    MDL_CREATE_NO_SOUNDS = 0x4,
    MDL_CREATE_SOUND_FLAG = 0x8,
    MDL_CREATE_FULL_DETAIL = 0x10,
    MDL_CREATE_NO_FADE = 0x1000,
};

// Never fails: an unreadable model file gives a placeholder that ModelIsValid answers false.
HModel ModelCreate(const wchar* name, const f32 position[3], u32 flags, const HGrTexture* textures);
HModel ModelCreateAt(const wchar* name, const f32 position[3]);
// A composite model: the file's animation (a private copy) and no geometry until
// ModelRebuildFromParts combines part files into it.
HModel ModelCreateComposite(const wchar* name, const f32 position[3], u32 flags, const HGrTexture* textures);
// Replaces a composite model's geometry by the combination of the part files (scratch is
// optional room for count pointers).
void ModelRebuildFromParts(HModel model, u32 count, const wchar* const* partNames, void* scratch);
void ModelRebuildFromFileIds(HModel model, u32 count, const u32* fileIds, void* scratch);

// ---- queries ----
bool ModelIsValid(HModel model);
bool ModelIsAnimated(HModel model);
void ModelGetFileName(HModel model, u32 chars, wchar* buffer);
void ModelGetExtent(HModel model, u32 n, f32* a, f32* b, f32* c);
u32 ModelGetFileFlags(HModel model);
u32 ModelGetFlags(HModel model);
u32 ModelGetAttachKey(HModel model);
f32 ModelGetFileScale(HModel model);
void ModelGetLinkKeys(HModel model, Array<u32>* keys);
void ModelGetLinkPositions(HModel model, u32 key, Array<GrVec3>* positions, Array<GrVec3>* directions);
bool ModelGetCameraPoint(HModel model, u32 mode, f32 point[3], f32* value);
// The sound file names of the named sounds with the key (valid while the model lives).
void ModelGetEventSounds(HModel model, u32 key, Array<const wchar*>* names);
void ModelSetCategory(HModel model, u32 layer);
void ModelSetImpostorDistance(HModel model, f32 distance);
void ModelSetSoundCallback(HModel model, u32 key, u32 value);
// The graphics model of an instance (null before it is built).
HGrModel ModelGetGrModel(HModel model);

// ---- collision ----
struct ModelRecord16 {
    u32 words[4];
};
struct ModelSegmentHit {
    u32 surface;  // 1-based collision surface, 0 = none
};
// The collision stream's words, obstacles and extent records; every out is optional.
void ModelReadObstacles(HFile file, u32* animationFlags, u32* geometryFlags, Array<ModelRecord16>* obstacles,
                        Array<ModelRecord16>* extents);
void ModelReadCollisionShapes(HFile file, Array<u32>* kinds, Array<u32>* counts, Array<ModelRecord16>* records);
// The model-to-world rows of a model placed at the position with the forward and up vectors
// and the scale: with C = F x U, row 0 = (-s C.x, s C.y, -s C.z, P.x), row 1 = (-s F.x, s F.y,
// -s F.z, P.y), row 2 = (-s U.x, s U.y, -s U.z, P.z).
void ModelPlacementRows(const f32 position[3], const f32 forward[3], const f32 up[3], f32 scale, f32 rows[3][4]);
// Surfaces count from 1.
bool ModelQueryAltitude(HModel model, const f32 point[3], u32 surface, u32 flags, f32* altitude);
void ModelBuildGroundGeoset(HModel model, const f32 point[3], u32 surface, u32 flags, HGrGeoset* geoset, u32* hash,
                            bool* changed);
bool ModelIntersectSegment(HModel model, const f32 from[3], const f32 to[3], u32 flags, f32* distance,
                           ModelSegmentHit* hit);

// ---- links and opacity ----
enum : u32 {
    MDL_LINK_ONE_SHOT = 0x1,
    MDL_LINK_OWN_OPACITY = 0x2,
    MDL_LINK_ANIMATE_HIDDEN = 0x4,
    MDL_LINK_POSITIONED = 0x8,
    MDL_LINK_OWN_SEQUENCE = 0x10,
};
void ModelAttach(HModel parent, u32 key, HModel child, u32 flags);
void ModelDetach(HModel parent, u32 key, HModel child);
void ModelSetOpacity(HModel model, u32 opacity);

// ---- the clock, the view and updating ----
void ModelAdvanceClock(f32 seconds);
// The model clock in units of 1e-5 s (64 bits: it never wraps in a session).
i64 ModelGetClock();
void ModelViewChanged(const f32 position[3], const f32 forward[3]);
void ModelPushView();
void ModelPopView();
i32 ModelSuppressImpostors(bool on);
i32 ModelForceFullDetail(bool on);
void ModelToggleDebug();
void ModelSetWind(const f32 wind[3]);
void ModelMoveTo(HModel model, const f32 position[3]);
void ModelSetPositionForward(HModel model, const f32 position[3], const f32 forward[3]);
void ModelSetPosition(HModel model, const f32 position[3], const f32 forward[3], const f32 up[3]);
f32 ModelGetScale(HModel model);
void ModelSetScale(HModel model, f32 scale);
void ModelComputePlacementRows(const f32 position[3], const f32 forward[3], const f32 up[3], f32 scale, GrVec4* row0,
                               GrVec4* row1, GrVec4* row2);
// Steps one model; the models to draw are appended to the draw list. Update flags:
enum : u32 {
    MDL_UPDATE_IMPOSTOR_KEEP_OPACITY = 0x1,
    MDL_UPDATE_KEEP_DETAIL = 0x2,
    MDL_UPDATE_HIDE_CLOUDS = 0x4,
    MDL_UPDATE_NO_DRAW = 0x8,
    MDL_UPDATE_HIDE_GEOSETS = 0x10,
};
u32 ModelUpdate(HModel model, Array<HGrModel>* drawList, f32 seconds, u32 flags);
// The longest particle life left over the model's clouds and its children's; emittersOnly
// stops the emitters and hides the geoset parts.
f32 ModelGetEmitterLife(HModel model, bool emittersOnly);

// ---- sequences ----
enum : u32 {
    MDL_PLAY_FROM_END = 0x1,
    MDL_PLAY_NO_BLEND = 0x2,
    MDL_PLAY_ONCE = 0x4,
    MDL_PLAY_FROZEN = 0x8,
    MDL_PLAY_KEEP_TIME = 0x10,
};
void ModelPlaySequence(HModel model, u32 id, u32 flags);
void ModelPlaySequenceIndex(HModel model, u32 index, u32 flags);
void ModelPlaySequenceTimed(HModel model, u32 index, f32 startOffset, f32 duration, f32 fadeIn, f32 fadeOut,
                            f32 weight);
void ModelFindSequence(HModel model, u32 id, u32* count, u32* first);
void ModelGetSequenceInfo(HModel model, u32 index, u32 out[3]);
void ModelGetSequenceIds(HModel model, Array<u32>* ids);
// An event of a sequence: its key and its time in seconds from the sequence's start.
struct MdlSequenceMarker {
    u32 key;
    f32 seconds;
};
const MdlSequenceMarker* ModelGetSequenceData(HModel model, u32 index, u32* count);
void ModelPlayDeformers(HModel model, u32 id, f32 weight, u32 flags);
void ModelStopDeformers(HModel model, u32 id);
void ModelSetDeformerPhase(HModel model, u32 id, f32 fraction);
struct ModelAliasPair {
    u32 id, alias;
};
void ModelSetSequenceAliases(u32 count, const ModelAliasPair* pairs);

// ---- impostors ----
// The interface start-up requests the impostor pages; its shut-down releases them.
void ModelImpostorsInit();
void ModelImpostorsShutdown();

// ---- textures, effects and materials ----
// Loads the material-effects tables: by archive id (0: none) and by file name (null: none).
void ModelLoadEffectData(u32 fileId, const wchar* fileName);
u32 ModelGetMaterialSet();
void ModelSetMaterialSet(u32 set);
void ModelIgnoreTextureLoading(bool on);
void ModelAddEffect(HModel model, u32 id);
void ModelRemoveEffect(HModel model, u32 id);
void ModelSetTexture(HModel model, u32 slot, HGrTexture texture);
void ModelSetMaterialParam(HModel model, u32 n, const u32 record[4]);
// New handles to the slot's texture and to the file's second texture of that slot (or null).
void ModelGetTextures(HModel model, u32 slot, HGrTexture* first, HGrTexture* second);
// Copies the file's own texture of the slot back over the instance's texture of that slot
// (nothing when either is missing).
void ModelResetTexture(HModel model, u32 slot);
// A 4 x 4 white texture of three levels.
HGrTexture ModelCreateWhiteTexture(u32 flags);
void ModelTexturesShutdown();

// ---- preloading ----
// Asks for a model ahead of need: 1 when nothing needs waiting for, 0 while its data is
// awaited.
u32 ModelPreload(const wchar* name);
void ModelPreloadStep();
void ModelPreloadClear();

// ---- interface images ----
// The picture and the second image of a model file's interface images (each out optional;
// a disk file gives the first only). Returns whether anything was looked up.
u32 LoadUiTextureFile(const wchar* name, HGrTexture* first, u32 firstFlags, HGrTexture* second, u32 secondFlags);

// ---- debug display ----
// Shading 0 normal, 1 mip-level tinted textures, 2 flat colour by part count.
void ModelSetDebugShading(HModel model, u32 mode);
// A debug model beside the model: 7 and 8 extents 0 and 1, 9 light marker, 10 sound markers.
void ModelSetDebugMaterial(HModel model, u32 mode);

// ---- cluster models (ground cover) ----
// Per model file: a new handle to its geoset (null when it cannot be used), the index of
// its texture among the distinct textures loaded, and flags (2: texture set 0 or 1 in its
// vertex format; 1: file flag 0x1000). Models that fail the cluster test leave their geoset
// and flags entries as they were. Texture entries from the distinct count on become null.
void ModelClusterBuild(u32 count, const wchar* const* names, HGrGeoset* geosets, u32* textureCount, u32* textureIndex,
                       HGrTexture* textures, u32* flags);
