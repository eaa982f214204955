// The composite models' own content files as the test service serves them, written from the
// formats: the composite data file (a whole figure of the characters' profession in their
// race, built from packed part models of solid boxes sharing one texture, its skeleton
// carrying the links at its head, chest and hands), the townsfolk's clothes for that figure,
// the three placeholder models (packed models of one upright triangle,
// the form the file service delivers and the client expands; the middle one an item model
// with its interface picture), the default interface picture
// and its mask, the default cube map, and the cloth and border pictures of the nine cape
// shapes. Free of the test framework, so that the test service writes them too.
#pragma once
#include <array>
#include <utility>
#include <vector>

#include "Av/CpsTestFiles.h"
#include "Mdl/MdlImageWriter.h"
#include "Mdl/MdlPackedMeshWriter.h"

namespace cpscontent {

enum : u32 {
    kDataFile = 13290,
    kPlaceholderModels = 13291,  // and the next two
    kUiPicture = 13294,
    kUiMask = 13295,
    kCubeMap = 13296,
    kCapeFiles = 13297,  // shape s: cloth 13297 + 2 s, border 13298 + 2 s
    kCapeShapes = 9,
    kFigureFiles = 13320,    // skeleton, face, hair, body parts 3-6
    kFigureTexture = 13327,  // the picture the figure's body shows
    kFaceTexture = 13328,    // the face's: skin with eyes and a mouth
    kHairTexture = 13329,    // the hair's
    // The pictures the composite paints into the figure's areas, each with its half-resolution
    // twin at the next id: the face's (skin with eyes and a mouth), its mask (where it takes the
    // skin colour: all but the eyes and the mouth) and the hair's.
    kFacePicture = 13360,
    kFaceMask = 13362,
    kHairPicture = 13364,
    kHeadLink = 39456,       // the link location at the figure's head
    kPortraitLink = 36543,   // the one its portraits aim at, at the top of its chest
    kTownsfolkFiles = 13330,    // the townsfolk's clothes: chest, arms, legs and feet
    kTownsfolkTexture = 13334,  // the picture they show
    kFigureRace = 0,
    kFigureProfession = 0,
};

// The packed geometry chunk (3000) of one geoset: a triangle of the given half-width standing
// on the origin (up is negative z), drawn plain white; with or without a closing record (a
// seam record that names no vertex of the triangle, which keeps the geoset out of combining).
inline std::vector<u8> PackedTriangleGeometry(float half, bool closingRecord = true) {
    Bytes h;
    h.u32_(38).u32_(0).u32_(0x08).u32_(0x51).u32_(0x52).u32_(0);
    // One material without stages (it draws plain white); no binary materials, constants or
    // values; revision 1.
    h.u8_(1).u8_(0).u16_(0).u8_(0).u8_(0).u16_(0).u32_(1).u32_(0x8000).f32_(0).f32_(0);
    h.u8_(0).u8_(0).u32_(0).u8_(0).u8_(0);  // flags, sort code, value, program kind, no stage
    h.u32_(1);                                                  // one geoset
    // The geoset's header: flags (an extra vector, a second word), material 0 with its packed
    // flag, then its counts (3 indices, 3 vertices, one texture set among them).
    h.u32_(0x08 | 0x20).u32_(0x10000).u32_(3).u32_(3).u32_(1).u32_(2).u32_(2).u32_(closingRecord ? 1 : 0);
    h.u16_(0).u16_(1).u16_(2);
    const float corners[3][3] = {{0, -half, 0}, {0, half, 0}, {0, 0, -2 * half}};
    for (const auto& c : corners) h.f32_(c[0]).f32_(c[1]).f32_(c[2]);
    for (int v = 0; v < 3; ++v) h.u16_(0x7FFF).u16_(0x3FFF);  // unit normals
    for (int v = 0; v < 3; ++v) h.u16_(0xFFFF).u16_(0x3FFF);  // extra vectors
    h.u16_(2).u16_(1).u16_(2).u16_(1).u16_(3).u16_(1).u16_((u16)-2).u16_(0);  // texture coordinates
    h.u16_(0).u16_(65535).u16_(65535).u16_(0).u16_(32768).u16_(0);
    // Two vertex groups of one bone each, both on bone 0, and the geoset's closing record.
    h.u16_(2).u16_(1).u8_(1).u8_(1).u8_(0).u8_(0);
    if (closingRecord) h.fill(12, 0x66);
    return h.b;
}

// The packed animation chunk (3001): its 44-byte header (the bone section only, no extents,
// one sequence, the skeleton and visibility signatures), one bone at the origin without keys,
// and one sequence (1 unless named) running from 0 to its end (100000 unless given).
inline std::vector<u8> PackedOneSequenceAnimation(u32 skeleton = 0, u32 visibility = 0, u32 sequence = 1,
                                                  u32 end = 100000) {
    Bytes h;
    h.u32_(38).u32_(0).u32_(0x10).u32_(skeleton).u32_(visibility).u32_(0).u32_(1).u32_(0);
    h.f32_(0).u32_(0).f32_(0);
    h.u32_(1).u32_(0).f32_(0).f32_(0).f32_(0).u32_(0).u16_(0).u16_(0).u16_(0);
    h.u32_(sequence).u32_(0).u32_(end).u8_(0).u8_(0).u32_(0).u32_(0);
    return h.b;
}

// A packed model (kind 2) of that triangle.
inline std::vector<u8> PlaceholderModel(float half) {
    return MakeImage(2, {{3000, PackedTriangleGeometry(half)}, {3001, PackedOneSequenceAnimation()}});
}

// A packed item model (kind 5) of that triangle with its interface picture (chunk 4003) and
// the picture's dye mask (chunk 4010): the default picture's plain grey and an all-white mask,
// so that an item of the model looks as it does with the defaults.
inline std::vector<u8> PlaceholderItemModel(float half) {
    return MakeImage(5, {{3000, PackedTriangleGeometry(half)},
                         {3001, PackedOneSequenceAnimation()},
                         {4003, CpsTestDds(64, 64, [](u32, u32) { return 0xFF808080u; })},
                         {4010, CpsTestDds(64, 64, [](u32, u32) { return 0xFFFFFFFFu; })}});
}

// A DDS cube map of one level, every face one colour.
inline std::vector<u8> CubeDds(u32 side, u32 argb) {
    Bytes o;
    o.u32_(0x20534444).u32_(124).u32_(0x1 | 0x2 | 0x4 | 0x1000).u32_(side).u32_(side).u32_(side * 4).u32_(0).u32_(1);
    for (int i = 0; i < 11; i++) o.u32_(0);
    o.u32_(32).u32_(0x41).u32_(0).u32_(32).u32_(0x00FF0000).u32_(0x0000FF00).u32_(0x000000FF).u32_(0xFF000000);
    o.u32_(0x1000 | 0x8).u32_(0x200 | 0xFC00).u32_(0).u32_(0).u32_(0);
    for (u32 face = 0; face < 6; face++)
        for (u32 i = 0; i < side * side; i++) o.u32_(argb);
    return o.b;
}

// The served figure stands 71 units tall and 19 wide (a person's build, so that a close view
// of it keeps between the panels beside it) on the origin (up is negative z), facing +y: feet,
// legs, chest, arms (crimson), head (a face of skin) and hair (brown) are boxes, each one part
// file (the skeleton carries the chest as well); its head link sits in the middle of the head,
// its portrait link at the top of the chest, under the head (a portrait of the head and chest),
// and the links items hang on at its hands (the main hand's and the off hand's, at the foot of
// each arm) and on its left forearm (a shield's).
const float kFigureHeight = 71, kFigureHead = -64, kFigurePortrait = -57.5f;
const u32 kFigureColour = 0xFFD02828u;  // crimson, a colour nothing else of the content shows
enum : u32 { kMainHandLink = 0x5F19EA9B, kOffHandLink = 0x0932B878, kShieldLink = 0x002AE38F };
// The townspeople (the figures of the game server's characters that are not players) wear the
// same figure in clothes of their own: chest, arms, legs and feet in a mustard yellow, which
// neither the town's grass, sky, paving, water and flowers show nor the players' crimson.
const u32 kTownsfolkColour = 0xFFC8A028u;
const u32 kSkinColour = 0xFFE0B088u, kFeatureColour = 0xFF302018u, kHairColour = 0xFF5A3418u;
// The colours of the areas' pictures, which the skin and hair colours turn: a mid skin tone
// that the pale colours lighten and the dark ones darken, and a light, warm hair that the hair
// colours' hues show on (the first hair colours are dark).
const u32 kSkinPictureColour = 0xFFC87038u, kHairPictureColour = 0xFFE8B070u;

// The picture part file i shows: the face its own, the hair its own, the rest the body's.
inline u32 FigurePartTexture(u32 i) { return i == 1 ? kFaceTexture : i == 2 ? kHairTexture : kFigureTexture; }
// The pictures that come with part file i: the one it shows, and for the face and the hair the
// pictures (and their halves) the composite paints into the cells they show.
inline std::vector<u32> FigurePartPictures(u32 i) {
    if (i == 1) return {kFaceTexture, kFacePicture, kFacePicture + 1, kFaceMask, kFaceMask + 1};
    if (i == 2) return {kHairTexture, kHairPicture, kHairPicture + 1};
    return {FigurePartTexture(i)};
}

// The face and the hair take the character's skin and hair colours: the composite paints their
// pictures, dyed, into its areas (the face's into the skin area's cell of component 0, all but
// the eyes and mouth its mask leaves out; the hair's into the main area's cell of component 2),
// and their parts show those areas (the model's texture slots 0 and 1) in those cells. The
// areas' cells as {u0, v0, u1, v1}, a texel inside their edges.
const float kFaceCell[4] = {1 / 512.0f, 1 / 256.0f, 0.25f - 1 / 512.0f, 0.5f - 1 / 256.0f};
const float kHairCell[4] = {0.5f + 1 / 512.0f, 1 / 512.0f, 0.75f - 1 / 512.0f, 0.5f - 1 / 512.0f};

// The face's picture, 16 texels a side. A box's side runs its picture's columns from its top
// down and its rows across it: two eyes in the upper third and a mouth in the lower.
inline bool FaceFeature(u32 x, u32 y) {
    const bool eye = x >= 5 && x <= 6 && ((y >= 4 && y <= 5) || (y >= 10 && y <= 11));
    const bool mouth = x >= 11 && x <= 12 && y >= 5 && y <= 10;
    return eye || mouth;
}
inline u32 FaceTexel(u32 x, u32 y) { return FaceFeature(x, y) ? kFeatureColour : kSkinColour; }

// Part file i of the figure (0 skeleton, 1 face, 2 hair, 3-6 body parts 3-6), showing its own
// picture or, when given, the picture of archive id `texture`.
inline std::vector<u8> FigurePart(u32 i, u32 texture = 0) {
    struct Box {
        std::array<float, 3> lo, hi;
    };
    const Box boxes[7] = {
        {{-7.5f, -5, -58}, {7.5f, 5, -34}},     // skeleton: the chest
        {{-5, -5, -70}, {5, 5, -58}},           // face: the head
        {{-5.5f, -5.5f, -71}, {5.5f, 3, -66}},  // hair: a cap over the back of the head
        {{-7.5f, -5, -58}, {7.5f, 5, -34}},     // body part 3: the chest
        {{-9.5f, -3, -56}, {9.5f, 3, -36}},     // body part 4: the arms beside the chest
        {{-7, -4, -34}, {7, 4, -4}},            // body part 5: the legs
        {{-7.5f, -3, -4}, {7.5f, 7, 0}},        // body part 6: the feet, pointing forward
    };
    packedmesh::Mesh m;
    packedmesh::AddBox(m, boxes[i].lo, boxes[i].hi);
    std::vector<packedmesh::Link> links;
    if (i == 0) {
        links.push_back({kHeadLink, {0, 0, kFigureHead}});
        links.push_back({kPortraitLink, {0, 0, kFigurePortrait}});
        links.push_back({kMainHandLink, {8.5f, 1, -37}});
        links.push_back({kOffHandLink, {-8.5f, 1, -37}});
        links.push_back({kShieldLink, {-9.5f, 0, -46}});
    }
    // The face and the hair show their area's cell (slot codes 1 and 2: slots 0 and 1).
    u32 slot = 0;
    if (i == 1 || i == 2) {
        const float* cell = i == 1 ? kFaceCell : kHairCell;
        for (auto& uv : m.uvs) uv = {cell[0] + uv[0] * (cell[2] - cell[0]), cell[1] + uv[1] * (cell[3] - cell[1])};
        slot = i;
    }
    return packedmesh::Model(m, texture ? texture : FigurePartTexture(i), links, 0x51, 0x52, slot);
}

// Clothes part c (0 chest, 1 arms, 2 legs, 3 feet) of the townsfolk: the figure's body part 3 + c
// showing the townsfolk's picture.
inline std::vector<u8> TownsfolkPart(u32 c) { return FigurePart(3 + c, kTownsfolkTexture); }

// The part files of the served figure, by archive file id.
inline CpsTestFigureFiles FigureFiles() {
    CpsTestFigureFiles f;
    f.skeleton = kFigureFiles;
    f.face = kFigureFiles + 1;
    f.hair = kFigureFiles + 2;
    for (u32 i = 0; i < 4; i++) f.body[i] = kFigureFiles + 3 + i;
    return f;
}

// The starter outfits that characters wear while their own items download: for each
// profession 1-10, four composite items from id kStarterItems on (profession p, slot s at
// kStarterItems + 4 (p - 1) + s): a chest, hands, legs and feet piece (classes 15, 16, 18 and
// 14, which dress components 3, 4, 5 and 6), each made of one of the figure's body part files.
enum : u32 { kStarterItems = 40, kStarterSlots = 4 };
inline void AddStarterItems(CpsTestData& data) {
    const u32 cls[kStarterSlots] = {15, 16, 18, 14};
    data.records.resize(kStarterItems);
    for (u32 p = 1; p <= 10; p++)
        for (u32 s = 0; s < kStarterSlots; s++) {
            u32 file = FigureFiles().body[s];
            data.Add(CpsTestWord(cls[s], p), {{1, file}, {6, file}});
        }
}

// The composite data: the whole figure of the service characters' race and profession (its face
// with its skin picture and mask, its hair with its main picture, for both sexes), and the
// starter outfits.
inline CpsTestData FigureData() {
    CpsTestData data;
    const u32 skeleton = CpsTestAddFigure(data, kFigureRace, kFigureProfession, FigureFiles());
    CpsTestRecord &face = data.records[skeleton + 1], &hair = data.records[skeleton + 2];
    face.files[4] = face.files[9] = kFacePicture;
    face.files[5] = face.files[10] = kFaceMask;
    hair.files[2] = hair.files[7] = kHairPicture;
    AddStarterItems(data);
    return data;
}

// Every file, by archive file id.
inline std::vector<std::pair<u32, std::vector<u8>>> Files() {
    std::vector<std::pair<u32, std::vector<u8>>> out;
    out.push_back({kDataFile, FigureData().Bytes()});
    // The skeleton and the parts, packed, and the figure's picture.
    for (u32 i = 0; i < 7; i++) out.push_back({kFigureFiles + i, FigurePart(i)});
    out.push_back({kFigureTexture, CpsTestDds(16, 16, [](u32, u32) { return kFigureColour; })});
    out.push_back({kFaceTexture, CpsTestDds(16, 16, FaceTexel)});
    out.push_back({kHairTexture, CpsTestDds(16, 16, [](u32, u32) { return kHairColour; })});
    for (u32 c = 0; c < 4; c++) out.push_back({kTownsfolkFiles + c, TownsfolkPart(c)});
    out.push_back({kTownsfolkTexture, CpsTestDds(16, 16, [](u32, u32) { return kTownsfolkColour; })});
    // The pictures of the areas' cells (128 x 128 of the skin area, 128 x 256 of the main area)
    // and their halves.
    for (u32 half = 0; half < 2; half++) {
        const u32 d = half + 1;
        out.push_back({kFacePicture + half, CpsTestDds(128 / d, 128 / d, [=](u32 x, u32 y) {
                           return FaceFeature(x * d / 8, y * d / 8) ? kFeatureColour : kSkinPictureColour;
                       })});
        out.push_back({kFaceMask + half, CpsTestDds(128 / d, 128 / d, [=](u32 x, u32 y) {
                           return FaceFeature(x * d / 8, y * d / 8) ? 0u : 0xFFFFFFFFu;
                       })});
        out.push_back({kHairPicture + half, CpsTestDds(128 / d, 256 / d, [](u32, u32) { return kHairPictureColour; })});
    }
    // The middle placeholder is the test service's item model too.
    for (u32 i = 0; i < 3; i++)
        out.push_back({kPlaceholderModels + i, i == 1 ? PlaceholderItemModel(20.0f + 10.0f * (float)i)
                                                      : PlaceholderModel(20.0f + 10.0f * (float)i)});
    out.push_back({kUiPicture, CpsTestDds(64, 64, [](u32, u32) { return 0xFF808080u; })});
    out.push_back({kUiMask, CpsTestDds(64, 64, [](u32, u32) { return 0xFFFFFFFFu; })});
    out.push_back({kCubeMap, CubeDds(4, 0xFF404040u)});
    // Cloth: opaque light red, the hue from which a cape's palette colour turns (a grey cloth
    // would take no hue). Border: opaque in a band 8 texels wide along the edges.
    for (u32 s = 0; s < kCapeShapes; s++) {
        out.push_back({kCapeFiles + 2 * s, CpsTestDds(256, 128, [](u32, u32) { return 0xFFC05050u; })});
        out.push_back({kCapeFiles + 2 * s + 1, CpsTestDds(256, 128, [](u32 x, u32 y) {
                           bool edge = x < 8 || y < 8 || x >= 248 || y >= 120;
                           return edge ? 0xFFFFFFFFu : 0x00000000u;
                       })});
    }
    return out;
}

}  // namespace cpscontent
