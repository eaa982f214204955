// Props: the placed world objects of a map (buildings, rocks, trees, doors, banners), each one
// model file placed with a position, an orientation and a scale. The Props section holds them;
// its object builds each prop's model on first draw, finds the props near the camera through a
// partition, animates and fades them, answers picks and ray tests and the altitude of their
// walkable surfaces, and hands the path and sight builds their shapes at bloat time.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/MsPartition.h"
#include "Gr/Gr.h"
#include "Mdl/Mdl.h"

struct MsProgress;

enum : u32 {
    PROPS_SIGNATURE = 0x39583392u,
    PROPS_VERSION = 17,  // written; 18 is read the same way
    PROPS_RECORD_BYTES = 48,
    PROPS_SOURCE_BYTES = 20,
    PROPS_OBSTACLE_BYTES = 24,

    PROP_NO_PATH = 0x01,     // the model gives the path build no shapes
    PROP_ALWAYS = 0x02,      // always listed, never faded out of the lists; impostors off
    PROP_KEEP_FLAGS = 0x04,  // an id does not add PROP_HAS_ID
    PROP_LIT = 0x08,         // model flag 0x40
    PROP_HAS_ID = 0x10,      // set at import for props with an id; impostors off
    PROP_CUBE_MAP = 0x20,    // the map's cube map in texture slot 4
    PROP_POST = 0x40,        // post-processing target 3 in slot 5, models also in the second list
    PROP_NO_SIGHT = 0x80,    // no sight blocker

    PROPS_DEBUG_NORMAL = 6,
};

// The path build's shape point of a prop (and of the collision section): 24 bytes.
struct PropObstacle {
    float x, y, z;
    u32 map;    // 0 the terrain's map, else a prop's walkable plane
    u32 flags;  // 1 seed, 2 last of its polyline, 4 portal to the next, 8 and 0x10 the portal's side
    i16 portal, target;
};

struct PropModelEntry {
    std::u16string name;
    float radius = 0, top = 0, bottom = 0;  // extent record 0, model units
    u32 flags = 0;                          // 1 extent read, 2 the model has flag 0x40 (never fades)
};

struct PropVariant {
    u32 key;  // the XOR of the five value words
    float values[5];
};

struct PropSkin {
    uintptr_t parameter;
    PropSkinProc callback;
};

namespace IProps {
struct Prop {
    u16 variant = 0, skin = 0;
    PartitionLink link;  // stamp: the visible list's query number; spare: the reflection list's
    u32 index = 0;
    Vec3 position = {}, forward = {}, up = {};
    float scale = 1;
    PropModelEntry* entry = nullptr;
    HModel model = nullptr;
    u32 animationKey = 0, drawn = 0, firstModel = 0, modelCount = 0;
    u32 sequence = 0, sequenceFlags = 0;
    u32 flags = 0;
    float opacity = 1, hold = 1.5f;
    u32 outlineCount = 0, outlineFirst = 0;
    u32 id = 0xFFFFFFFFu;  // from tag 4, none when all bits are set
    std::u16string textureName;
};
}  // namespace IProps

// An expanded prop record (48 bytes in the chunk) and its packed form (20 bytes).
struct PropFileRecord {
    u16 name;
    Vec3 position, up, forward;
    float scale, radius;
    u8 flags, outline;
};
struct PropSourceRecord {
    u16 name;
    Vec3 position;
    u8 angles[3];
    u8 scale, flags, outline;
};
// The expanded record of a packed one (the radius is left 0 for the collision build).
PropFileRecord PropsDecodeSource(const PropSourceRecord& source);

// What the sight build takes of a prop.
struct PropSightRecord {
    const wchar* name;
    Vec3 position, forward, up;
    float scale;
    u32 id;  // 0xFFFFFFFF when none
    u32 flags;
    u32 index;
};

struct Props {
    std::unordered_map<u32, u32> ids;                             // tag 4: id -> prop index
    std::unordered_map<std::u16string, PropModelEntry*> entries;  // by upper-cased name
    std::vector<PropVariant> variants;                            // entry 0: none
    std::vector<PropSkin> skins;                                  // entry 0: none
    // The view of the last update.
    float distance = 0;
    Vec3 camera = {}, view = {}, direction = {};
    std::vector<Vec2> outlines;
    float fadeDistance = 0;
    u32 fadeDisabled = 0;
    u32 debugMode = PROPS_DEBUG_NORMAL;
    std::vector<IProps::Prop*> always;
    Partition partition;
    std::vector<IProps::Prop*> props;
    Array<HGrModel> frameModels;
    std::vector<IProps::Prop*> reflection, visible;
    u32 updateCounter = 1;
    std::vector<PropObstacle> shapes;
    std::vector<u16> owners;
    std::vector<Vec2> wallLines;
    HGrTexture postTarget = nullptr;

    ~Props();
};

// ---- section ----
Props* PropsCreate(const float rect[4]);
// Null (logged) for data that does not read. With keepPathData the shapes, owners and wall
// lines are kept for the path build.
Props* PropsImport(const float rect[4], u32 size, const u8* data, const wchar* names, bool keepPathData);
void PropsDestroy(Props* props);
// Expands a packed Props chunk, with the collision build over its props' models, onto out.
bool PropsBloat(u32 size, const u8* data, const wchar* names, MsProgress* progress, Array<u8>* out);
// The collision build over expanded records (each 48 bytes and its outline points), filling
// in their radius: the path shape points, the owner table and the wall lines (point pairs).
bool PropsCollisionBuild(u32 count, u32 size, u8* records, const wchar* names, MsProgress* progress,
                         std::vector<PropObstacle>* shapes, std::vector<u16>* owners, std::vector<Vec3>* wallLines);

// ---- frame ----
// The camera and the look-at point; range is the view distance (capped at the fade distance).
void PropsUpdate(Props* props, const Vec3* camera, const Vec3* target, float range);
void PropsDraw(Props* props, bool reflection, float elapsed, u32 key, Array<HGrModel>* list, Array<HGrModel>* second);
// One step of a prop's fade over elapsed seconds, blocking the view or not; true when the
// opacity changed.
bool PropsStepFade(float* opacity, float* hold, bool blocked, float elapsed);
void PropsEnableOpacityFade(Props* props, bool on);
// The detail factor of props objects made from now on (0 means 1).
void PropsSetDetailLevel(u32 factor);
float PropsGetFadeDistance();

// ---- props ----
u32 PropsGetCount(const Props* props);
const wchar* PropsGetName(const Props* props, u32 index);
// A new handle to the prop's model (the caller closes it), or null.
HModel PropsGetModel(const Props* props, u32 index);
// The prop with the id, or -1.
i32 PropsFindById(const Props* props, u32 id);
u32 PropsPlaySequence(Props* props, u32 index, u32 sequence, u32 flags);
void PropsSetVariant(Props* props, u32 index, const float values[5]);
void PropsSetSkin(Props* props, u32 index, uintptr_t parameter, PropSkinProc callback);
void PropsResetTextureSlot(Props* props, u32 index, u32 slot);
// Steps the debug display 0 .. 6 (6 normal); returns the previous mode.
u32 PropsCycleDebugMode(Props* props);
// The altitude of the prop's walkable surface (0-based) under the point.
bool PropsQueryAltitude(Props* props, u32 index, u32 surface, const Vec3* point, float query, float* altitude);
// Builds the prop's model when it has none (its first draw does the same).
void PropsBuildModel(Props* props, u32 index);
// Adds a prop (the import); false (logged) for one that cannot be placed.
bool PropsAddProp(Props* props, const PropFileRecord& record, const wchar* name);

// ---- rays and picks ----
bool PropsIntersectBounds(const Props* props, u32 index, const Vec3* origin, const Vec3* direction, float* distance);
bool PropsIntersectModel(const Props* props, u32 index, const Vec3* origin, const Vec3* direction, float* distance);
bool PropsPick(Props* props, const Vec3* origin, const Vec3* direction, float* distance, u32* index, u32* surface);

// ---- the builds' inputs ----
void PropsCollectSightData(const Props* props, std::vector<PropSightRecord>* out);
void PropsGetPathShapes(const Props* props, std::vector<PropObstacle>* shapes, std::vector<Vec2>* wallLines);
const u16* PropsGetPathData(const Props* props, u32* count);

// The map's frame-hook entries of the props.
struct MapSectionHooks;
void MapPropsSetHooks(MapSectionHooks* hooks);
