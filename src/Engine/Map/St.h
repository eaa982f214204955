// Sight blockers: placed convex collision parts of props and ground-cover models, each with its
// world-to-local transform, in a two-dimensional tree over the map, answering whether a segment
// between two world points passes through a solid object and where first. The Sight section
// holds them; they are built when a map is bloated.
#pragma once
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

struct MsProgress;
struct MapBloatContext;

enum : u32 {
    ST_MAGIC = 0x53474854u,  // "THGS"
    ST_VERSION = 2,
    ST_BLOCKER_BYTES = 56,
    ST_NO_KEY = 0xFFFFFFFFu,
    ST_PART_STATE_1 = 0x1,  // part flags: blocks only at state 1, only at state 2, and the kinds a
    ST_PART_STATE_2 = 0x2,  // query selects
    ST_PART_KINDS = 0xC,
};

struct StBlocker {
    u32 shape;         // byte offset of its shape in the shape bytes
    float rows[3][4];  // world to local: local x = rows[0] . (x, y, z, 1), ...
    u32 key;           // the id of its prop, ST_NO_KEY for none
};

struct StBlockerSet {
    u32 guid[4] = {};
    std::vector<u8> tree;
    std::vector<StBlocker> blockers;
    std::vector<u8> shapes;
    float rect[4] = {};
    std::unordered_map<u32, u32> keys;  // object key -> blocker index (the first with the key)
};

struct StSight {
    StBlockerSet* set = nullptr;
    std::vector<u32> stamps;  // the query that last tested each blocker
    std::vector<u32> states;
    u32 counter = 0;
};

StSight* StCreate(const u32 guid[4], const float rect[4]);
// Null (logged) for data that does not hold together.
StSight* StImport(const u32 guid[4], const float rect[4], u32 size, const u8* data);
void StDestroy(StSight* sight);
// Flags 0 mean 8. The fraction of the segment at the nearest hit (from 0 to 1); untouched when
// the set holds no tree. A radius above 0 grows the parts by it.
bool StQueryLine(StSight* sight, const float from[3], const float to[3], u32 flags, float* fraction, float radius);
// An unknown key changes nothing.
void StSetBlockerState(StSight* sight, u32 key, u32 state);
// Builds the blockers from the bloat context's props and ground cover and appends the Bloated
// section.
bool StBloat(const MapBloatContext* inputs, u32 size, const u8* data, MsProgress* progress, Array<u8>* out);
// The three blocks of the Bloated section (tree, blocker records, shapes) built from the props
// and the ground cover (either may be null) over the map rectangle.
struct Props;
struct ZnGroundCover;
void StBuildBlockers(const Props* props, ZnGroundCover* groundCover, const float rect[4], Array<u8>* tree,
                     Array<u8>* blockers, Array<u8>* shapes);
