// The bloater's chunk expanders (one file each).
#pragma once
#include <vector>

#include "Mdl/MdlBloatRead.h"

// Packed and bloated chunk ids.
enum : u32 {
    MDL_PACKED_GEOMETRY = 3000,
    MDL_PACKED_ANIMATION = 3001,
    MDL_PACKED_OBSTACLES = 3002,
    MDL_PACKED_TEXTURE_NAMES = 3003,
    MDL_PACKED_SOUND_NAMES = 3004,
    MDL_PACKED_ANIM_SOURCES = 3005,
    MDL_PACKED_3006 = 3006,
    MDL_PACKED_SHAPES = 3007,
    MDL_PACKED_MATERIAL_FILES = 3008,
    MDL_PACKED_NAME_LIST = 3009,
    MDL_CHUNK_GEOMETRY = 4000,
    MDL_CHUNK_ANIMATION = 4001,
    MDL_CHUNK_UI_IMAGE = 4003,
    MDL_CHUNK_OBSTACLES = 4004,
    MDL_CHUNK_TEXTURE_NAMES = 4005,
    MDL_CHUNK_SOUND_NAMES = 4006,
    MDL_CHUNK_EXTENTS = 4007,
    MDL_CHUNK_ANIM_SOURCES = 4008,
    MDL_CHUNK_4009 = 4009,
    MDL_CHUNK_UI_IMPOSTOR = 4010,
    MDL_CHUNK_SHAPES = 4011,
    MDL_CHUNK_COLLISION_WORDS = 4012,
    MDL_CHUNK_MATERIAL_FILES = 4013,
    MDL_CHUNK_NAME_LIST = 4014,
};

// The sequence id of sound events that belong to no sequence.
enum : u32 { MDL_SOUND_NO_SEQUENCE = 0xD3BDF2C9u };

// What the animation expansion leaves for the collision stream.
struct MdlAnimationResult {
    u32 collisionWord = 0;
    std::vector<u8> extents;  // the extent records (16 bytes each)
};

// Packed chunk 3001 (more than 4 bytes) into chunk 4001. 1, or 0 when a check failed.
// With sources, the model's sequences are merged with theirs.
struct MdlAnimSources;
u32 MdlExpandAnimation(const char* displayName, const u8* data, u32 bytes, MdlWriter* out, MdlAnimationResult* result,
                       const MdlAnimSources* sources = nullptr);

// Packed chunk 3000 (more than 4 bytes) into chunk 4000. 1, or 0 when a check failed.
u32 MdlExpandGeometry(const u8* data, u32 bytes, MdlWriter* out);

// ---- animation sources: other model files that lend the model their sequences ----
#include "Base/Rtl/Riff.h"

// Where the markers and sequences of a bloated chunk 4001 lie.
struct MdlAnimView {
    u32 markerCount = 0;
    const u8* markerTimes = nullptr;
    const u8* markerKeys = nullptr;
    u32 sequenceCount = 0;
    const u8* sequences = nullptr;  // 23 bytes each
};
// 1 when the bloated chunk 4001 holds its header and every section, ending after the last.
u32 MdlCheckAnimationChunk(const u8* data, u32 bytes, MdlAnimView* view);

// The accepted sources of one bloat, depth first, and the names for chunk 4008.
struct MdlAnimSources {
    std::vector<std::vector<u8>> chunks;  // each source's chunk 4001
    std::vector<u8> names;                // UTF-16 names with terminators
};
// Walks chunk 3005 of a packed image (listed by listingPath, which may be null) and the
// sources' own lists; header is the model's packed chunk 3001 header (44 bytes).
void MdlCollectAnimSources(const wchar* listingPath, const wchar* topPath, HRiff packed, const u8* header,
                           MdlAnimSources* out);
// The sequences and markers of the model (views[0]) and its sources merged by sequence id,
// the earliest file winning. The merged sequence ids go to ids.
void MdlMergeSequences(const MdlAnimView* views, u32 count, MdlWriter* markers, MdlWriter* sequences, u32* markerCount,
                       u32* sequenceCount, std::vector<u32>* ids);
