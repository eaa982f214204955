// Combining part geometry against one skeleton: the bones no part uses are dropped and the
// kept ones re-encoded (the vertex-level half is MdlSeam.h).
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"

enum : u32 { MDL_BONE_ANCESTOR_ONLY = 0x10000000u };

struct MdlPrunedBones {
    std::vector<u32> kept;         // source bone of each kept bone, in order
    std::vector<u32> words;        // the re-encoded packed word of each kept bone
    std::vector<i32> keptIndex;    // per source bone, -1 when dropped
    std::vector<i32> deformIndex;  // per source bone (bones used by vertices or records), else -1
    u32 deforming = 0;
    u32 depth = 0;  // the new low byte of the hierarchy word
};

// words: the packed word of each bone (low 8 bits: parent index + 1, 0 for a root; parents
// come before their children). use: 0 unused, 1 used, 2 kept only as an ancestor or link
// carrier; ancestors of kept bones are raised to 2. links: link locations per bone. False
// when the hierarchy does not add up (a parent after its child, a stack or link count out
// of range).
bool MdlCombinePruneBones(const std::vector<u32>& words, std::vector<u32>* use, const std::vector<u32>& links,
                          MdlPrunedBones* out);

struct ModelGeometry;
struct ModelAnimation;
// Merges the geosets of the parts into the emptied destination against the base's
// skeleton: one geoset per equal material and visibility object, seams welded, palette
// groups rebuilt, unused bones dropped from the base. A part with another skeleton or
// visibility signature is left out (partFlags 0); the others give their file flag word.
// Destination flag 0x10 refuses materials naming a slot the instance has no texture in.
// False, with a log line, when a part's records do not add up: the destination then holds
// nothing of any part (and every partFlags word is 0) and the base is unchanged.
bool ModelGeometryCombine(ModelGeometry* dest, u32 count, ModelGeometry* const* parts, ModelAnimation* base,
                          const u32 slotTexture[6], u32* partFlags);
