// The stage behind the pre-game screen's pages, as packed models with their pictures: a stone
// floor whose stage spot (link 36543) lies at its middle, where the characters stand; a ring
// of columns around it (the same model for simple and for capable devices); a low pedestal
// under the selected character; a halo that hangs over the framed character's head; a step
// around the floor and a post at each of its corners, drawn always; the surface that would
// show the post-processing picture, a thin slab inside the floor; and a sky box around the
// origin, well inside the haze's start so that the haze does not swallow it.
#include <math.h>

#include "Av/CpsTestFiles.h"
#include "Mdl/MdlPackedMeshWriter.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

constexpr uint32_t kStageFileId = 301007, kSimpleSurroundingsFileId = 300852, kSurroundingsFileId = 300851,
                   kPedestalFileId = 164377, kSkyFileId = 301069, kHighlightFileId = 301072,
                   kSurfaceFileId = 229360, kStepFileId = 301016, kPostsFileId = 301026;
constexpr uint32_t kStageSpotLink = 36543;
// The pictures the stage's models show.
constexpr uint32_t kFloorPicture = 301090, kSkyPicture = 301091, kColumnPicture = 301092, kPedestalPicture = 301093,
                   kHaloPicture = 301094;

std::string Chars(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A picture of one colour with a darker checker of 8-texel squares, so that surfaces show
// their extent.
std::string Picture(uint32_t argb) {
    const uint32_t darker = 0xFF000000u | (((argb >> 1) & 0x7F7F7Fu) + ((argb >> 2) & 0x3F3F3Fu));
    return Chars(CpsTestDds(64, 64, [&](uint32_t x, uint32_t y) { return (x / 8 + y / 8) % 2 ? darker : argb; }));
}

void AddModel(std::vector<ContentFile>& out, uint32_t id, const packedmesh::Mesh& mesh, uint32_t picture,
              const std::vector<packedmesh::Link>& links = {}) {
    out.push_back({id, id, Chars(packedmesh::Model(mesh, picture, links)), {picture}});
}

}  // namespace

void AddPregameStage(std::vector<ContentFile>& out) {
    out.push_back({kFloorPicture, kFloorPicture, Picture(kStageFloorColour)});
    // The columns a dark stone, behind which the cards' white captions read.
    out.push_back({kColumnPicture, kColumnPicture, Picture(0xFF5C5446u)});
    out.push_back({kPedestalPicture, kPedestalPicture, Picture(0xFF8A6A3Au)});
    out.push_back({kSkyPicture, kSkyPicture, Chars(CpsTestDds(4, 4, [](u32, u32) { return kStageSkyColour; }))});
    // The floor: 360 units square, its top at height 0 (up is negative z).
    packedmesh::Mesh floor;
    packedmesh::AddBox(floor, {-180, -180, 0}, {180, 180, 12});
    AddModel(out, kStageFileId, floor, kFloorPicture, {{kStageSpotLink, {0, 0, 0}}});
    // Eight columns on a circle of 230 units around the spot, 260 units tall.
    packedmesh::Mesh columns;
    for (int k = 0; k < 8; k++) {
        float a = (float)k * 0.7853982f, x = 230 * cosf(a), y = 230 * sinf(a);
        packedmesh::AddBox(columns, {x - 12, y - 12, -260}, {x + 12, y + 12, 12});
    }
    AddModel(out, kSimpleSurroundingsFileId, columns, kColumnPicture);
    AddModel(out, kSurroundingsFileId, columns, kColumnPicture);
    packedmesh::Mesh pedestal;
    packedmesh::AddBox(pedestal, {-24, -24, -1}, {24, 24, 4});
    AddModel(out, kPedestalFileId, pedestal, kPedestalPicture);
    out.push_back({kHaloPicture, kHaloPicture, Picture(0xFFE0C050u)});
    // The halo: a flat square ring a little above the head link it is placed at, clear of the
    // head and the hair below it.
    packedmesh::Mesh halo;
    packedmesh::AddBox(halo, {-9, -9, -14}, {9, -6, -12});
    packedmesh::AddBox(halo, {-9, 6, -14}, {9, 9, -12});
    packedmesh::AddBox(halo, {-9, -6, -14}, {-6, 6, -12});
    packedmesh::AddBox(halo, {6, -6, -14}, {9, 6, -12});
    AddModel(out, kHighlightFileId, halo, kHaloPicture);
    packedmesh::Mesh slab;
    packedmesh::AddBox(slab, {-60, -60, 4}, {60, 60, 6});
    AddModel(out, kSurfaceFileId, slab, kFloorPicture);
    // A low step along the floor's four edges, and a post at each corner.
    packedmesh::Mesh step;
    packedmesh::AddBox(step, {-200, -200, -6}, {200, -180, 12});
    packedmesh::AddBox(step, {-200, 180, -6}, {200, 200, 12});
    packedmesh::AddBox(step, {-200, -180, -6}, {-180, 180, 12});
    packedmesh::AddBox(step, {180, -180, -6}, {200, 180, 12});
    AddModel(out, kStepFileId, step, kColumnPicture);
    packedmesh::Mesh posts;
    for (float x : {-190.0f, 190.0f})
        for (float y : {-190.0f, 190.0f}) packedmesh::AddBox(posts, {x - 8, y - 8, -60}, {x + 8, y + 8, -6});
    AddModel(out, kPostsFileId, posts, kPedestalPicture);
    packedmesh::Mesh sky;
    packedmesh::AddBox(sky, {-900, -900, -900}, {900, 900, 900});
    AddModel(out, kSkyFileId, sky, kSkyPicture);
}

}  // namespace dmservice
