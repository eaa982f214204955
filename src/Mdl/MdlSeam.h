// The vertex-level half of combining part geosets that share a material: palette groups
// rebuilt as bone sets, vertices moved in runs, and vertices on seams between parts welded
// to one position and normal (one vertex where their texture coordinates agree within
// 1/256), every vertex of a seam skinned by the same bones.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

struct MdlSeamEntry {
    u32 vertex, keyA, keyB;
};

// One source geoset. Its vertices start with position, palette word (its palette group)
// and normal.
struct MdlSeamSource {
    const u8* vertices = nullptr;
    u32 vertexCount = 0;
    std::vector<u32> groupSizes, groupBones;  // palette groups: sizes, then the bones in a row
    std::vector<MdlSeamEntry> seams;          // sorted by vertex
    const u16* lists[3] = {nullptr, nullptr, nullptr};
    u32 listCounts[3] = {0, 0, 0};
};

struct MdlSeamMaterial {
    GrFvf fvf = 0;
    u32 stride = 0;
    std::vector<MdlSeamSource> sources;
    // Bone sets the material's cloth records skin with (palette groups and collider bones):
    // numbered with the groups before any source's, their bones used.
    std::vector<std::vector<u32>> boneSets;
    // Outputs.
    std::vector<u8> vertices;
    u32 vertexCount = 0;
    std::vector<u16> lists[3];
    std::vector<u32> groupSizes, groupBones;  // the numbered groups in order (base bone numbers)
};

// Welds every material's sources. boneUse has one entry per bone of the base: 0 unused,
// else used (entries are raised to 1). tooManyGroups is set when a material numbers more
// than 256 groups. False when the sources do not add up (a palette word or bone out of
// range, a group of more than 4 bones, seam entries out of order or past the vertices).
bool MdlSeamWeld(std::vector<MdlSeamMaterial>* materials, std::vector<u32>* boneUse, bool* tooManyGroups);
