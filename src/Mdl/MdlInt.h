// The model library's records: the two shared records read from a bloated model file (the
// geometry and the animation part), the cache that shares them by name, and the model
// instance that points at one of each.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"
#include "Mdl/Mdl.h"

// Word n of a record as stored (little-endian, unaligned), and as a float.
inline u32 MdlRecordWord(const u8* rec, u32 word) {
    u32 v;
    memcpy(&v, rec + 4 * word, 4);
    return v;
}
inline f32 MdlRecordFloat(const u8* rec, u32 word) {
    f32 f;
    memcpy(&f, rec + 4 * word, 4);
    return f;
}

// ---- cached records ----

enum : u32 {
    MDL_KIND_ANIMATION = 0,
    MDL_KIND_GEOMETRY = 1,
};

// The cache part of both records. The node comes first so the table finds it at offset 0.
struct ModelRecord {
    HashLinks node;
    ListLink ageLink;
    u32 kind = 0;
    u32 refs = 0;
    u32 expiry = 0;
    u32 flags = 0;  // the loader's flags (see MDL_GEOM_* and MDL_ANIM_*)
    std::u16string name;
};

// Loader flags of a geometry record.
enum : u32 {
    MDL_GEOM_STATIC = 0x1,     // a part hangs on the root slot (no bone)
    MDL_GEOM_ANIMATED = 0x2,   // clouds, cloth or lightning
    MDL_GEOM_IDENTITY_TEX = 0x4,
    MDL_GEOM_ENV_TEX = 0x8,
    MDL_GEOM_COMBINED = 0x10,
    MDL_GEOM_FILE_1000 = 0x20,
    MDL_GEOM_BY_PATH = 0x40,
};

// Loader flags of an animation record.
enum : u32 {
    MDL_ANIM_IMPOSTOR = 0x1,
    MDL_ANIM_ANIMATED = 0x2,
    MDL_ANIM_MODEL_FLAG = 0x4,
    MDL_ANIM_BY_PATH = 0x40,
};

struct MdlLight {
    u8 type;
    u8 colour[3];
    f32 intensity, rangeStart, rangeEnd;
    u8 extra[12];
};

// A keyed track: times in model-clock units, values of `width` 32-bit words (or bytes for
// the byte kinds) each.
struct MdlTrack {
    u32 key = 0;
    std::vector<i32> times;
    std::vector<f32> values;  // float kinds
    std::vector<u8> bytes;    // byte kinds (RGB, RGBA, single bytes)
};

struct MdlAnimatedLight {
    u8 head[8];
    MdlTrack colour;  // RGB bytes
    MdlTrack intensity, rangeStart, rangeEnd;
};

struct MdlGeoset {
    u16 material;
    u16 packedFlag;
    u32 indexCounts[3];
    u32 vertexCount;
    u32 modelFvf;
    GrFvf fvf;
    u32 vertexSize;
    const u16* indices[3];  // into the record's chunk copy
    const u8* vertices;
    std::vector<u32> groups;
    std::vector<u32> palette;
    const u8* records12;
    u32 recordCount;
};

struct MdlStage {
    u32 argument, data, index, zero, operation, texture, slot;
};

// A collider carried by a bone of a cloth (36 bytes in the file).
struct MdlClothItem {
    u32 bone;
    u32 type;  // 0 half-infinite cylinder, 1 plane, 2 sphere
    f32 point[3];
    f32 axis[3];
    f32 radius;
};

// Bits of a cloth record's flag byte.
enum : u32 {
    MDL_CLOTH_TWO_SIDED = 0x1,
    MDL_CLOTH_NO_SIM = 0x2,      // no simulation mesh: it simulates on its render mesh
    MDL_CLOTH_ALL_WORDS = 0x40,  // a palette group for every vertex, not only the locked ones
};

// One cloth piece of the geometry, its lists copied out of the chunk. Vertices 0 to
// lockedCount - 1 are pinned to their palette groups.
struct MdlCloth {
    u32 material = 0;  // the record's cloth word
    u32 flags = 0;
    f32 weight = 0;
    u32 iterations = 0, bend = 0, texSets = 0;
    u32 vertexCount = 0, lockedCount = 0;
    std::vector<u32> groupSizes, palette;  // palette groups: sizes, then the bones in a row
    std::vector<u32> vertexWords;          // palette group of each locked vertex (or every vertex)
    std::vector<u8> vertices;              // 12 + 8 * texSets bytes each
    std::vector<u16> indices;
    std::vector<MdlClothItem> items;
    std::vector<f32> pins;             // skin weight of each free vertex, or none
    std::vector<u16> edges, simEdges;  // pairs
    std::vector<f32> edgeLengths, simLengths;
    u32 simVertexCount = 0;
    std::vector<u16> simIndices;
    std::vector<f32> boundWeights;   // three per vertex past the simulation mesh
    std::vector<u16> boundVertices;  // its simulation triangle
};

struct MdlBinaryStage {
    u32 argument, texture, slot;
};

// A named constant: flags (bit 0 follows the play, bits 1-2 its track table), the track
// key, the resolved 1-based track index (0 = none), the constant id and the name.
struct MdlConstant {
    u32 first, second, zero, id;
    const char* name;
};

struct MdlVisTarget {
    u32 kind, index;
};

// The geometry part of a model file.
struct ModelGeometry : ModelRecord {
    std::vector<u8> chunk;  // the copied chunk that the pointers below point into
    u32 skeletonSignature = 0, visibilitySignature = 0, fileFlags = 0;
    std::vector<MdlLight> lights;
    std::vector<MdlAnimatedLight> animatedLights;
    u32 boneSlots = 0;
    // Materials: 7 words each, stages spread over the stage records.
    std::vector<u32> materials;  // 7 per material
    std::vector<MdlStage> stages;
    u32 materialRevision = 0;
    std::vector<u32> binaryMaterials;  // 9 per binary material
    std::vector<MdlBinaryStage> binaryStages;
    std::vector<MdlConstant> constants;
    std::vector<u32> valueEntries;  // 3 per entry
    // Cloth records (clothCount of them).
    u32 clothCount = 0;
    std::vector<MdlCloth> cloths;
    // Lightning records (48 bytes), segments (24), points (16).
    u32 lightningCount = 0, lightningSegments = 0, lightningPoints = 0;
    const u8* lightning = nullptr;
    std::vector<MdlGeoset> geosets;
    std::vector<HGrGeoset> hulls;
    // Streaks (16 bytes) and streak points (84 bytes).
    u32 streakCount = 0, streakPointCount = 0;
    const u8* streaks = nullptr;
    const u8* streakPoints = nullptr;
    std::vector<std::vector<MdlVisTarget>> visibilityLists;
    // The cloud block: clouds (88 bytes), emitters (80 bytes, regrouped by kind), obstacles.
    u32 cloudCount = 0, emitterCount = 0, obstacleCount = 0;
    std::vector<u8> cloudBlock;
    std::vector<u8> emitterOwners, emitterPositions;
    std::vector<u32> obstacleTypes;
    std::vector<std::u16string> textureNames, materialFiles;
    // Built once for all instances: the three geoset rows (full, first and second reduction).
    std::vector<HGrGeoset> rows[3];
    // Textures and materials: one texture per name (loaded when a material needs it), the
    // slot textures from the file's own stages and the materials built from them.
    std::vector<HGrTexture> textureCache, tintCache;
    HGrTexture slotCache[6] = {}, secondarySlotCache[6] = {};
    std::vector<struct ModelMaterials*> materialSets;
    struct MdlDebugDisplays* debugDisplays = nullptr;  // the debug modes' displays, made on first use
    u32 keysResolved = 0;  // the keys of stages, value entries and constants are table indexes
    ~ModelGeometry();
    void Clear();
};


// A sequence (eight words in this order).
struct ModelSequence {
    u32 id;
    u32 source;
    i32 start;
    i32 end;
    u32 fourth;
    i32 loopOffset;
    u32 markerCount;
    const MdlSequenceMarker* markers;
};

struct MdlBone {
    f32 pivot[3];
    u32 flags;
    MdlTrack translation, rotation, scale;  // 3, 4 and 3 floats per key
};

struct MdlVisibilityTrack {
    u32 gate, initial;
    std::vector<i32> times;
};

struct MdlTexAnimation {
    f32 base[3];
    u32 flags;
    u32 key;
    MdlTrack translation, scale;
};

struct MdlSoundEvent {
    u32 sequence;  // index of its sequence; 0x10000 = none
    i32 time;
    u32 nameIndex;
    f32 range;
    i16 point[3];
};

struct MdlLinkLocation {
    u32 key;
    f32 point[3];
    u32 bone;
    u32 visibilityTrack;
};

struct MdlSpawnEvent {
    i32 time;
    u32 kind, nameIndex;
};

// The animation part of a model file.
struct ModelAnimation : ModelRecord {
    u32 skeletonSignature = 0, visibilitySignature = 0, fileFlags = 0, headerFlags = 0, word24 = 0;
    f32 extents[3][3] = {{36, 72, 0}, {36, 72, 0}, {36, 72, 0}};
    f32 fileScale = 1.0f;
    f32 impostorDistance = 0;
    std::vector<ModelSequence> sequences;
    std::vector<MdlSequenceMarker> markers;
    std::vector<MdlSoundEvent> soundEvents;  // by sequence, then time
    std::vector<u8> namedSounds;             // 12 bytes each
    u32 namedSoundCount = 0;
    std::vector<std::u16string> soundNames, nameList;
    std::vector<MdlSpawnEvent> spawnEvents;
    std::vector<std::vector<u32>> boneReferences;
    u32 boneCount = 1, boneWord = 0;
    std::vector<MdlBone> bones;
    std::vector<MdlVisibilityTrack> visibilityTracks;
    std::vector<MdlTexAnimation> texAnimations;
    u32 texAnimationWord = 0;
    std::vector<MdlTrack> colourTracks, tracks54, tracks55, byteTracks, fourFloatTracks;
    std::vector<MdlLinkLocation> links;
    std::vector<std::u16string> sourceNames;
    std::vector<ModelAnimation*> sources;  // one reference each
    ModelAnimation* copyOf = nullptr;      // a private copy holds one reference on its source
    ~ModelAnimation();
    void Clear();
    // The animation record of sequence source s (0 = this one), or null.
    const ModelAnimation* Source(u32 s) const { return s == 0 ? this : s <= sources.size() ? sources[s - 1] : nullptr; }
};

// ---- the cache ----
ModelRecord* ModelFileCacheFind(u32 kind, const wchar* name);
// Creates an empty record of the kind (one reference) and inserts it.
ModelRecord* ModelFileCacheInsert(u32 kind, const wchar* name);
void ModelFileCacheAddRef(ModelRecord* record);
// now: delete at once at zero (the loader's own failure paths); else age.
void ModelFileCacheRelease(ModelRecord* record, u32 now);
void ModelFileCacheSweep();
void ModelFileCacheFlush();
u32 ModelFileCacheKeep();
// Deletes a record that is in no cache (the geometry of a composite model).
void ModelRecordDelete(ModelRecord* record);
// A private copy of an animation record (and of its sources); one reference on the source.
ModelAnimation* ModelAnimationClone(ModelAnimation* source);
void ModelAnimationReclone(ModelAnimation* copy);

// ---- loading ----
// The name in this library's messages: the path, or an id name's id as "%#08x".
void MdlDisplayName(const wchar* name, wchar* out, u32 chars);
HFile ModelOpenBloated(const wchar* name, u32 openFlags);
void ModelLoadFile(const wchar* name, ModelGeometry** geometry, ModelAnimation** animation, HFile* file);
u32 ModelLoadAnimation(ModelAnimation* animation, const wchar* name, HRiff riff);
u32 ModelLoadGeometry(ModelGeometry* geometry, const wchar* name, HRiff riff);

// The chunk readers: 0, or the failure code.
u32 MdlReadGeometry(ModelGeometry* geometry, const u8* data, u32 bytes);
u32 MdlReadAnimation(ModelAnimation* animation, const u8* data, u32 bytes);
// The collision stream readers over a chunk image in memory.
void MdlReadObstaclesImage(u32 bytes, const void* data, u32* animationFlags, u32* geometryFlags,
                           Array<ModelRecord16>* obstacles, Array<ModelRecord16>* extents);
void MdlReadShapesImage(u32 bytes, const void* data, Array<u32>* kinds, Array<u32>* counts,
                        Array<ModelRecord16>* records);
// A string list chunk (empty on a short or overrunning list).
std::vector<std::u16string> MdlReadStringList(const void* data, u32 bytes);

// ---- instances ----

struct ModelPlay {
    u32 flags = 0;
    i32 time = 0;
    const ModelSequence* sequence = nullptr;
};

struct ModelDeformerPlay {
    u32 flags;
    i32 time;
    const ModelSequence* sequence;
    u32 bone;
    f32 weight;
};

struct ModelInstance;

// A lightning record (48 bytes: flags, material, life pair, flicker rate, segments, scroll
// rate, texture length, half width, amplitude, source count, target count) with its sources
// (24 bytes each: link location, shape, period, range pair, target mask) and its targets
// (16 bytes each: link location, shape, range pair), as the build checked them.
struct MdlLightningSource {
    u32 link, shape;
    f32 period, range[2];
    u32 targetMask;
};
struct MdlLightningTarget {
    u32 link, shape;
    f32 range[2];
};
struct MdlLightningDef {
    u32 flags, material;
    f32 life[2];
    f32 flickerRate;
    u32 segments;
    f32 scrollRate, textureLength, halfWidth, amplitude;
    std::vector<MdlLightningSource> sources;
    std::vector<MdlLightningTarget> targets;
};
// Bits of a lightning record's flags.
enum : u32 {
    MDL_LIGHTNING_TARGET_Z = 0x1,        // targets take their height from parameter record 2
    MDL_LIGHTNING_PARAM_POINTS = 0x2,    // sources and targets sit at parameter records 1 and 2
    MDL_LIGHTNING_RANDOM_TEXTURE = 0x4,  // each bolt starts its texture at a random place
};

// A streak (16 bytes: a word, material, bone or -1, a word) and the state of one of its
// endpoints (84 bytes: streak, flags, life, interval, texture rate, colour-track key, link
// locations of its two edges, the two edges' drift vectors in the frame of the first link
// location; the rest is not read).
struct MdlStreakPart {
    u32 material, source;
};
struct MdlStreakEndpoint {
    u32 streak, trail, flags;
    u32 links[2];
    u32 colourTrack;  // 1-based index into the colour tracks; 0 = none
    f32 drift[6];     // as stored
    f32 vectors[6];   // in the world, from the last bone evaluation
};
// Bits of a streak endpoint's flags (bits 0-2 are the trail's kind).
enum : u32 { MDL_STREAK_BY_PLAY = 0x8 };

struct ModelLinkState {
    f32 position[3];
    f32 direction[3];
    u32 shown = 1;
    u32 key = 0;
    std::vector<ModelInstance*> children;  // one reference each
};

struct ModelSound {
    Handle sound;
    f32 point[3];
};

// Instance flags.
enum : u32 {
    MDL_INST_NO_SOUNDS = 0x4,
    MDL_INST_SOUND_FLAG = 0x8,
    MDL_INST_FULL_DETAIL = 0x10,
    MDL_INST_TEXTURES_TESTED = 0x20,
    MDL_INST_DEBUG_MIRROR = 0x400,
    MDL_INST_NO_FADE = 0x1000,
    MDL_INST_TAKES_OPACITY = 0x2000,
    MDL_INST_TAKES_SEQUENCE = 0x4000,
    MDL_INST_POSITIONED = 0x8000,
    MDL_INST_TIMED_BLEND = 0x10000,
    MDL_INST_ORIENTED = 0x20000,
    MDL_INST_ANIMATE_ALWAYS = 0x40000,
    MDL_INST_ONE_SHOT = 0x80000,
    MDL_INST_EMITTERS_ONLY = 0x100000,
    MDL_INST_ANIMATE_HIDDEN = 0x200000,
    MDL_INST_SOUNDS_PLAYING = 0x400000,
    MDL_INST_LINKED = 0x800000,
    MDL_INST_BUILT = 0x1000000,
    MDL_INST_BONES_DONE = 0x2000000,
    MDL_INST_CHANGED = 0x4000000,
    MDL_INST_USE_IMPOSTOR = 0x8000000,
    MDL_INST_EMITTERS_ACTIVE = 0x10000000,
    MDL_INST_COLOURS_DIRTY = 0x20000000,
    MDL_INST_COLOUR_TRACKS = 0x40000000,
    MDL_INST_NAMED_CONSTANTS = 0x80000000,
};

// State flags.
enum : u32 {
    MDL_STATE_LOD_MASK = 0x7,
    MDL_STATE_CLOTH_COARSE = 0x8,
    MDL_STATE_FADE_IN = 0x10,
    MDL_STATE_TEXTURES_READY = 0x20,
    MDL_STATE_CLOUDS_HIDDEN = 0x40,
    MDL_STATE_GEOSETS_HIDDEN = 0x80,
};

struct ModelInstance : HandleObject {
    ModelGeometry* geometry = nullptr;
    ModelAnimation* animation = nullptr;
    f32 position[3] = {0, 0, 0};
    f32 forward[3] = {0, 1, 0};
    f32 up[3] = {0, 0, -1};
    f32 scale = 1.0f;
    HGrModel grModel = nullptr;
    HGrModel debugModel = nullptr;
    u32 impostor = 0;  // impostor id, 0 = none
    f32 impostorDist2 = 0;
    i32 blendElapsed = 0;
    f32 blendWeight = 0;
    i32 blendDuration = 0, fadeIn = 0, fadeOut = 0;
    i64 texturesReadyTime = 0;
    i32 childCount = 0;
    ModelPlay primary, secondary;
    std::vector<HGrLight> lights;
    std::vector<std::pair<u32, HGrCloud>> clouds;  // {on, cloud}
    std::vector<u32> emitterIndex;                 // each emitter's number within its cloud
    std::vector<HGrCloth> cloth;                   // one per cloth record
    std::vector<HGrLightning> lightning;           // one per lightning record
    std::vector<MdlLightningDef> lightningDefs;
    std::vector<HGrStreak> streaks;  // one per streak record
    std::vector<MdlStreakPart> streakParts;
    std::vector<MdlStreakEndpoint> streakEndpoints;
    i32 emitterTime = 0;
    struct ModelMaterials* mainMaterials = nullptr;
    struct ModelMaterials* fadedMaterials = nullptr;
    u8 effectIds[4] = {};
    u32 debugShading = 0, debugMaterial = 0;
    std::vector<ModelLinkState> linkStates;
    std::vector<ModelDeformerPlay> deformerPlays;
    HGrTexture textureSlots[6] = {};
    u32 shownTracks = 0xFFFFFFFFu;
    u32 targetOpacity = 255, opacity = 255;
    u32 flags = 0;
    u32 state = 0;
    u32 spawnedAtBuild = 0;  // a child made by its parent's build (a rebuild makes it again)
    std::vector<ModelSound> eventSounds, ambientSounds;
    std::vector<std::pair<u32, u32>> soundCallbacks;  // sorted by key
    f32 materialParams[4][4] = {{0}};

    ~ModelInstance() override;
    void DeletingDestroy(u32 flags) override;
};

// The instance behind a handle (a failed assertion when it does not resolve).
ModelInstance* ModelFromHandle(HModel model, const char* file, int line);
void ModelInstanceAddRef(ModelInstance* m);
void ModelInstanceRelease(ModelInstance* m);
// The model file's display name for messages.
std::u16string ModelDisplayName(const ModelInstance* m);
// Carries a model-space point through the placement (position, orientation, scale).
void ModelPlacePoint(const ModelInstance* m, const f32 in[3], f32 out[3]);
// A sound file name of the animation record, joined to the model's folder for path models.
std::u16string ModelSoundPath(const ModelInstance* m, u32 nameIndex);
// The part colour 0xAARRGGBB from material parameter record 3 and the opacity.
u32 ModelBaseColour(const ModelInstance* m);
// The main or faded material set, by opacity (clouds and the rest keep theirs).
void ModelSelectMaterialSet(ModelInstance* m);
void ModelApplyOpacity(ModelInstance* m, u32 value, bool asTarget);
void ModelLink(ModelInstance* parent, u32 key, ModelInstance* child, u32 flags);
void ModelDetachChild(ModelInstance* parent, u32 key, ModelInstance* child);
// Lets go of a child already taken out of its link location's list: its surface emitters
// unbound, its link flags cleared, the link's reference dropped.
void ModelUnlinkChild(ModelInstance* parent, ModelInstance* child);
// The child's emitters that spawn on a model surface take the parent's graphics model (or
// let it go).
void ModelBindChildEmitters(ModelInstance* parent, ModelInstance* child, bool bind);
// Plays: looking up, playing, advancing.
const ModelSequence* ModelLookupSequence(const ModelAnimation* a, u32 id);
void ModelPlaySequenceRecord(ModelInstance* m, const ModelSequence* s, u32 flags);
// The deformer plays of a sequence (deformer set 0) started again after a rebuild.
void ModelReplayDeformers(ModelInstance* m, const ModelSequence* s, f32 weight, u32 flags);
u32 ModelAdvancePlay(ModelInstance* m, ModelPlay* play, i32 units);
f32 ModelAdvancePlays(ModelInstance* m, i32 units);
f32 ModelBlendFade(i32 elapsed, i32 duration, i32 fadeIn, i32 fadeOut);
void ModelEvaluateBones(ModelInstance* m, f32 weight);
void ModelComputeWorldTransform(ModelInstance* m, bool store);
// Places the model (and its impostor); bits join the flags in place of the orientation flag.
void ModelSetPlacement(ModelInstance* m, const f32 p[3], const f32 f[3], const f32 u[3], u32 bits);
u32 ModelStep(ModelInstance* m, i32 units, Array<HGrModel>* drawList, u32 updateFlags);
void ModelSelectDetail(ModelInstance* m, u32 updateFlags);
void ModelUpdateVisibility(ModelInstance* m);
i64 ModelClockNow();

// The top view entry's billboard (0) or upright (1) basis: three rows of four.
const f32* ModelViewBasis(u32 upright);
void ModelAnimateTextures(ModelInstance* m, f32 weight);
void ModelUpdatePartColors(ModelInstance* m);
void ModelStepLights(ModelInstance* m, i32 time);
// The time a track is read at: the primary play's, or the model clock within the track.
i32 ModelTrackTime(const ModelInstance* m, i32 first, i32 last, bool byPlay);
// Creates the model of a spawn event and links it at its own attach key.
void ModelFireSpawn(ModelInstance* m, const ModelAnimation* src, const MdlSpawnEvent& e);
// The longest particle life left in the model and its children; emittersOnly stops the
// emitters first.
f32 ModelEmitterLife(ModelInstance* m, bool emittersOnly);
// Steps the clouds by u units; whether any particle is alive.
u32 ModelStepClouds(ModelInstance* m, i32 units);
// Steps the cloth by u units; the coarse mode follows the level of detail when allowed.
void ModelStepCloth(ModelInstance* m, i32 units, bool mayChangeMode);
// The first cloth part of the graphics model (after the geosets and clouds).
u32 ModelFirstClothPart(const ModelInstance* m);
u32 ModelMapEmitterShape(u32 shape);
u32 ModelMapEndpointShape(u32 shape);
// The first lightning and the first streak part (after the cloth parts).
u32 ModelFirstLightningPart(const ModelInstance* m);
u32 ModelFirstStreakPart(const ModelInstance* m);
// Lightning and streaks: checked and made at build (each adds its parts and main materials;
// a broken record leaves the model without that kind of part, with a log line), moved and
// stepped each frame.
void ModelBuildLightning(ModelInstance* m, std::vector<HGrGeoset>* parts, std::vector<HGrMaterial>* partMaterials);
void ModelBuildStreaks(ModelInstance* m, std::vector<HGrGeoset>* parts, std::vector<HGrMaterial>* partMaterials);
void ModelStepLightning(ModelInstance* m, i32 units);
void ModelStepStreaks(ModelInstance* m, i32 units);
// The streak endpoints hung at link location `link` take their drift vectors from its frame.
void ModelStreakEndpointsAt(ModelInstance* m, u32 link, const GrMatrix* frame);
// Once per geometry record, before its first materials: the keys of its stages, value
// entries and named constants become indexes into the animation record's tables.
void ModelResolveKeys(ModelGeometry* g, ModelAnimation* a);
// The 0-based index of the texture animation with the key; 0 when there is none.
u32 ModelFindTexAnim(const ModelAnimation* a, u32 key);
// The named constants of the binary materials follow their tracks onto the parts.
void ModelResolveConstantTracks(ModelGeometry* g, const ModelAnimation* a);
void ModelAnimateNamedConstants(ModelInstance* m);
// A colour track's keys for the particle effects: times in seconds, colours 0xAARRGGBB.
void ModelColourKeys(const MdlTrack& track, std::vector<f32>* times, std::vector<u32>* colours);
// A byte track of `width` bytes per key at t (nothing written for an empty track).
bool MdlEvalBytes(const MdlTrack& track, u32 width, i32 t, u8* out);

// The rows of a rotation quaternion (x, y, z, w) with a translation, as bones are turned.
void ModelRotationRows(const f32 q[4], const f32 t[3], GrVec4 rows[3]);

// Key search over n times: the segment and the fraction in it.
void MdlKeySearch(const i32* times, u32 n, i32 t, u32* segment, f32* fraction);
// A float track of `width` values per key at time t (nothing written for an empty track).
bool MdlEvalTrack(const MdlTrack& track, u32 width, i32 t, f32* out);

// ---- textures, effects and materials ----
struct ModelEffectTable;
// Closes a handle (when there is one) and clears the variable that held it.
inline void ModelCloseHandle(Handle& h) {
    if (h) HandleClose(h);
    h = nullptr;
}
// One cached build of a geometry's materials: one per material record, then one per binary
// material, for an effect key, six slot textures and build flags.
struct ModelMaterials {
    ModelGeometry* geometry = nullptr;
    u32 key = 0;
    HGrTexture slots[6] = {};  // compared by value, not owned
    u32 buildFlags = 0, resultFlags = 0;
    std::vector<HGrMaterial> materials;
    std::vector<u32> constantStart, constantEnd;
    std::vector<const u8*> effectRecords;  // binary-material effect record used, or null
    const ModelEffectTable* effectData = nullptr;
    std::vector<u32> constantIndices;
    u32 refs = 1;
    i64 releaseTime = 0;
};
enum : u32 {
    MDL_KEY_FADED = 1,
    MDL_KEY_EFFECT2 = 2,
    MDL_KEY_TINT = 0xFFFFFFFFu,
    MDL_KEY_FLAT = 0xFFFFFFFEu,
};
// Finds or builds the materials; the caller's object is released and its result flags
// leave *flags, the new one's join it. Returns the new result flags.
u32 ModelGeometryGetMaterials(ModelGeometry* g, u32 key, HGrTexture* const slots, u32 texAnimations,
                              ModelMaterials** materials, u32* flags);
void ModelGeometryReleaseMaterials(ModelGeometry* g, ModelMaterials* materials);
// Destroys the geometry's cached builds and closes its texture caches (the record's clearing).
void ModelGeometryClearMaterials(ModelGeometry* g);
void ModelMaterialsAge(i64 units);
void ModelMaterialsFlush();
// The programmed build of a material's layers (glow program, else mapped layers); null when
// the device has no such build for them.
HGrMaterial ModelCreateProgrammedMaterial(u32 count, const HGrTexture* textures, const u32* ops, const u32* args,
                                          const i32* data, const i32* indices, u32 flags, u32 sortOrder, u32 faded);
// The glow program of the defaults (null before they are made).
HGrMaterialProgram ModelGlowProgram();
HGrMaterial ModelCreateMaterial(u32 count, const HGrTexture* textures, const u32* ops, const u32* args,
                                const i32* data, const i32* indices, u32 flags, u32 sortOrder);
// The effect tables (0 by id, 1 by path), the defaults and the texture look-ups.
ModelEffectTable* ModelEffectTableGet(u32 byPath);
enum : u32 {
    MDL_DEFAULT_RED,
    MDL_DEFAULT_GREEN,
    MDL_DEFAULT_WHITE,
    MDL_DEFAULT_WHITE_LINES,
    MDL_DEFAULT_ERROR,
    MDL_DEFAULT_RED96,
    MDL_DEFAULT_GREEN96,
    MDL_DEFAULT_BLUE96,
    MDL_DEFAULT_FLAT,
    MDL_DEFAULT_MATERIALS,
};
enum : u32 { MDL_TEX_CLEAR, MDL_TEX_MISSING, MDL_TEX_WHITE, MDL_TEX_DEFAULTS = 8 };
void ModelCreateDefaults();
bool ModelDefaultsMade();
HGrMaterial ModelDefaultMaterial(u32 which);
HGrTexture ModelDefaultTexture(u32 which);
u32 ModelGetIgnoreTextureLoading();
const wchar* ModelArtRoot();
// A texture name relative to a model on disk becomes the absolute path in buffer.
void ModelResolveTexturePath(const wchar** name, const wchar* modelName, wchar* buffer, u32 chars);
HGrTexture ModelStageTexture(u32 reference, u32 slot, const ModelGeometry* g, HGrTexture* const slots);
HGrTexture ModelLoadStageTexture(const wchar* modelName, const wchar* textureName, u32 cube, u32 loadFlags);
void ModelGeometryLoadSlotTextures(ModelGeometry* g, bool cubeFlag, HGrTexture* slots, u32 instanceFlags);
// The instance's effect key (its four effect ids as a little-endian word).
u32 ModelEffectKey(const ModelInstance* m);
// Hands the current materials to the graphics model (every part by its material index).
void ModelHandMaterials(ModelInstance* m);
void ModelSetConstants(ModelInstance* m);
void ModelApplyParamColour(ModelInstance* m);
void ModelSetEffectTexTransform(ModelInstance* m);
u32 ModelTexturesReady(ModelInstance* m);
// The material index of each part of the graphics model, in part order.
void ModelPartMaterials(const ModelInstance* m, std::vector<u32>* indices);

// ---- impostors ----
u32 ModelImpostorsEnabled();
void ModelImpostorsFrame(i64 clock);
u32 ModelImpostorRegister(ModelGeometry* g, ModelAnimation* a, const f32 position[3], const f32 forward[3],
                          const f32 up[3], u32 viewCount, u32 large);
u32 ModelImpostorUnregister(u32 id);
void ModelImpostorPlace(u32 id, const f32 position[3], const f32 forward[3], const f32 up[3]);
// 1 when the quad is ready to draw; *used is set when the impostor took part.
u32 ModelImpostorUpdate(u32 id, const f32 viewer[3], f32 switchDistance2, i64 clock, u32 flags, u32* used);
void ModelImpostorSetTransform(u32 id, const GrVec4 rows[3], const f32 viewerDirection[2], const f32* scale);
u32 ModelImpostorSplitOpacity(u32 id, u8* modelOpacity, u32 opacity);
i32 ModelImpostorGetFade(u32 id);
HGrModel ModelImpostorGetQuad(u32 id);
// The shared entry of an impostor and the size of its views.
u32 ModelImpostorEntryOf(u32 id);
void ModelImpostorViewSize(u32 id, u32 size[2]);
// The number of views holding a region of the pages.
u32 ModelImpostorRegionCount();

// ---- debug display ----
void ModelGeometryBuildTints(ModelGeometry* g);
u32 ModelPartCountColour(u32 parts);
void ModelRebuildDebugModel(ModelInstance* m);
void ModelGeometryFreeDebug(ModelGeometry* g);
// The debug displays of a collision stream's hulls (with their colours), walls and markers.
void MdlDebugCollisionDisplays(const Array<u32>& kinds, const Array<u32>& counts, const Array<ModelRecord16>& records,
                               const Array<ModelRecord16>& obstacles, std::vector<HGrGeoset>* hulls,
                               std::vector<u32>* colours, HGrGeoset walls[2], HGrGeoset markers[3]);

// Materials of a geometry record: one per material record, then one per binary material.
void ModelGeometryGetMaterials(ModelGeometry* g, u32 flags, const HGrTexture* slots, std::vector<HGrMaterial>* out);
void ModelGeometryReleaseMaterials(ModelGeometry* g, std::vector<HGrMaterial>* materials);

// ---- geoset rows and cluster models ----
// Makes the three geoset rows of a geometry record once (full, first and second reduction).
void ModelGeometryBuildGeosets(ModelGeometry* g);
// A new handle to the full geoset of a geometry with exactly one geoset.
HGrGeoset ModelGeometryGetClusterGeoset(ModelGeometry* g);
// 1 when the geometry is a cluster model (one geoset, one plain single-texture material),
// with its file name and first texture name; else 0 and both null.
u32 ModelGetClusterInfo(ModelGeometry* g, const wchar** fileName, const wchar** textureName);
