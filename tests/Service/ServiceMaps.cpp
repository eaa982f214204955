// What the test service gives the town and the maps (see ServiceMaps.h): the town's map with
// its scenery, the pictures and models it draws, the table rows of its world, the world's art
// and the maps' pictures as DDS files of DXT1 and DXT3 blocks written here, the unlocks and
// the explored area, and the travel to another map.
#include "Service/ServiceMaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "Engine/Map/MapSceneryWriter.h"
#include "Img/ImgTestDds.h"
#include "Mdl/MdlPackedMeshWriter.h"

namespace dmservice {

namespace {

// Archive ids: the art tiles (4 x 4, row by row), the base pictures (2 x 2), the mask, the
// ramp the art tiles fade through, and the maps' picture.
constexpr uint32_t kTileFileIds = 0x30100, kBaseFileIds = 0x30120, kMaskFileId = 0x30130, kRampFileId = 52024,
                   kPictureFileId = 0x30140, kTownPictureFileId = 0x30141;
constexpr uint32_t kTiles = 4, kBases = 2, kMaskSide = 256;
// The player's position arrow of both maps.
constexpr uint32_t kArrowFileId = 23867;
// The world map's town icons: the sheet of two 64 x 64 cells (as drawn, and under the pointer)
// and the sheet of sixteen 32 x 32 small icons of the zoomed-out map.
constexpr uint32_t kTownIconsFileId = 175147, kSmallIconsFileId = 79517;

// The art tiles that have art: the six around the town (columns 0-2, rows 1-2), 512 x 512
// pixels each (a pixel a map unit, as the compass reads them too); the others name none.
bool Named(uint32_t tile) { return tile % kTiles < 3 && tile / kTiles >= 1 && tile / kTiles <= 2; }

std::string Solid(uint32_t side, uint32_t argb) { return imgtest::SolidDxt1(side, side, argb); }

void Row(std::ostringstream& out, const char* kind, std::initializer_list<uint32_t> head,
         const std::vector<uint32_t>& values) {
    out << kind;
    for (uint32_t v : head) out << ' ' << v;
    for (uint32_t v : values) out << ' ' << v;
    out << '\n';
}

// A map record's 29 words, then its name and description.
std::vector<uint32_t> MapRecord(uint32_t type, uint32_t flags, const uint32_t anchor[2], const uint32_t rect[4],
                                uint32_t picture, uint32_t name) {
    std::vector<uint32_t> w(31, 0);
    w[1] = 0;  // world row 0
    w[3] = type;
    w[4] = flags;
    // A party of up to 8 (as many players), which enters with any number of members.
    w[6] = 1, w[7] = kMapPartySize, w[9] = kMapPartySize;
    w[11] = 4;   // no side
    w[13] = 20;  // the highest level a character reaches
    w[15] = 877;
    w[16] = anchor[0], w[17] = anchor[1];
    for (int k = 0; k < 4; k++) w[18 + k] = rect[k];
    w[26] = picture;
    w[29] = name, w[30] = name + 100;
    return w;
}

// ---- The town ----
// The sky's and the water's pictures, and the models of the props and the ground cover, each
// with its picture. Their ids lie above the map's, so that the town's manifest (which the
// client fetches in the order of the ids) brings the map before the props' models that its
// bloat reads: the client's archive waits for them.
constexpr uint32_t kSkyFileId = 0x30010, kWaterFileId = 0x30011, kHouseFileId = 0x30012, kHousePicture = 0x30013,
                   kTreeFileId = 0x30014, kTreePicture = 0x30015, kFlowersFileId = 0x30018, kFlowersPicture = 0x30019;

// A texel's hash (0-1), and value noise of cells `period` texels wide that tiles over `side`.
float Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xFF) / 255.0f;
}
float Noise(uint32_t x, uint32_t y, uint32_t period, uint32_t side, uint32_t seed) {
    const uint32_t cells = side / period, cx = x / period, cy = y / period;
    auto ease = [](float t) { return t * t * (3 - 2 * t); };
    const float fx = ease((float)(x % period) / (float)period), fy = ease((float)(y % period) / (float)period);
    auto at = [&](uint32_t i, uint32_t j) { return Hash(i % cells, j % cells, seed); };
    const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * fx;
    const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * fx;
    return top + (bottom - top) * fy;
}
uint32_t Rgb(float r, float g, float b) {
    auto c = [](float v) { return (uint32_t)std::clamp(v, 0.0f, 255.0f); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}
uint32_t Mix(uint32_t a, uint32_t b, float t) {
    auto ch = [&](int k) { return (float)(a >> k & 0xFF) + ((float)(b >> k & 0xFF) - (float)(a >> k & 0xFF)) * t; };
    return Rgb(ch(16), ch(8), ch(0));
}
// A picture's texel shaded by `f` (1 as it is).
uint32_t Shade(uint32_t c, float f) {
    return Rgb((float)(c >> 16 & 0xFF) * f, (float)(c >> 8 & 0xFF) * f, (float)(c & 0xFF) * f);
}

// Grass: blades of light and dark green over patches.
uint32_t GrassTexel(uint32_t x, uint32_t y) {
    const float patches = 0.7f * Noise(x, y, 128, 256, 1) + 0.3f * Noise(x, y, 16, 256, 2);
    const float blades = Hash(x, (y + (uint32_t)(Hash(x, 0, 3) * 255)) / 6, 4);
    return Mix(Rgb(40, 88, 26), Rgb(118, 184, 62), 0.75f * patches + 0.25f * blades);
}
// Paving: rows of grey-beige stones 32 texels square, every other row set off by half a stone,
// with dark joints and worn edges.
uint32_t PavingTexel(uint32_t x, uint32_t y) {
    const uint32_t row = y / 32, shifted = (x + row % 2 * 16) % 256, column = shifted / 32;
    const uint32_t sx = shifted % 32, sy = y % 32;
    const float grain = (Hash(x, y, 6) - 0.5f) * 24;
    if (sx < 3 || sy < 3) return Rgb(72 + grain, 66 + grain, 58 + grain);
    const uint32_t edge = std::min({sx - 3, sy - 3, 31 - sx, 31 - sy});
    const uint32_t stone = Mix(Rgb(128, 120, 106), Rgb(184, 174, 154), Hash(column, row, 5));
    return Shade(Mix(stone, Rgb(150 + grain, 142 + grain, 126 + grain), 0.3f), edge < 3 ? 0.85f : 1.0f);
}
// The sky: the dome wraps the picture's width once around the horizon and shows its bottom
// rows near it (the bottom row at the horizon, the top one overhead), so a view across the
// town sees about a sixth of its width and its lowest fifth stretched tall. Deep blue
// overhead, paler towards the horizon (most of the change in the lowest rows), and white
// clouds whose cells are 8 texels wide and 16 tall, which show as broad patches in that view.
uint32_t SkyTexel(uint32_t x, uint32_t y) {
    const float t = (float)y / 255.0f;
    const uint32_t base = Mix(Rgb(48, 104, 200), Rgb(140, 186, 236), t * t * t);
    const float c = 0.65f * Noise(2 * x, y, 16, 512, 7) + 0.35f * Noise(4 * x, 2 * y, 16, 1024, 8);
    return Mix(base, Rgb(236, 240, 250), std::clamp((c - 0.5f) * 4, 0.0f, 1.0f) * 0.9f);
}
// Water: dark blue with lighter ripples.
uint32_t WaterTexel(uint32_t x, uint32_t y) {
    const float twoPi = 6.2831853f;
    const float wave = 0.5f + 0.5f * sinf(((float)x + 8 * sinf((float)y * twoPi / 64)) * twoPi / 32);
    return Mix(Rgb(6, 26, 44), Rgb(30, 64, 84), wave * wave * 0.6f + Hash(x, y, 9) * 0.1f);
}
// A house: slate shingles over the top half (the roof), timbered ochre plaster with a window
// over the bottom half (the walls).
uint32_t HouseTexel(uint32_t x, uint32_t y) {
    const float grain = (Hash(x, y, 10) - 0.5f) * 16;
    if (y < 128) {
        const uint32_t row = y / 16, sx = (x + row % 2 * 12) % 24;
        if (y % 16 < 2 || sx < 2) return Rgb(40, 42, 52);
        return Shade(Mix(Rgb(70, 76, 96), Rgb(108, 114, 134), Hash((x + row % 2 * 12) / 24, row, 11)), 1 + grain / 128);
    }
    const uint32_t wy = y - 128;
    if (wy < 8 || wy >= 120 || (wy >= 60 && wy < 66) || x % 64 < 8) return Rgb(92 + grain, 60 + grain, 34 + grain);
    if (x >= 88 && x < 168 && wy >= 20 && wy < 52)
        return x % 40 < 4 || wy < 24 || wy >= 48 ? Rgb(92, 60, 34) : Rgb(40 + grain, 62 + grain, 92 + grain);
    return Rgb(218 + grain, 186 + grain, 120 + grain);
}
// A tree: leaves over the top three quarters, bark below.
uint32_t TreeTexel(uint32_t x, uint32_t y) {
    if (y < 192) return Mix(Rgb(28, 78, 26), Rgb(82, 142, 50), 0.5f * Noise(x, y, 16, 256, 12) + 0.5f * Hash(x, y, 13));
    return Mix(Rgb(78, 54, 32), Rgb(124, 90, 54), 0.7f * Hash(x / 3, 0, 14) + 0.3f * Hash(x, y, 15));
}
// Flowers: lilac blossoms with yellow hearts, close together over green stems.
uint32_t FlowersTexel(uint32_t x, uint32_t y) {
    const uint32_t cx = x / 8, cy = y / 8;
    const float dx = (float)(x % 8) - 3.5f, dy = (float)(y % 8) - 3.5f, d = dx * dx + dy * dy;
    if (Hash(cx, cy, 17) > 0.25f && d < 14)
        return d < 2 ? Rgb(240, 210, 60) : Mix(Rgb(188, 112, 220), Rgb(220, 150, 240), Hash(cx, cy, 18));
    return Mix(Rgb(50, 110, 36), Rgb(80, 140, 50), Hash(x, y, 19));
}

using Vec = std::array<float, 3>;

// A face of three or four corners drawn from both sides, corner k at (s, t) of the picture's
// rectangle {u0, v0, u1, v1}.
void AddFace(packedmesh::Mesh& m, const std::vector<Vec>& corners, const std::vector<std::array<float, 2>>& st,
             const float uv[4]) {
    const Vec a = corners[0], b = corners[1], c = corners[2];
    const Vec e = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    Vec n = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    const float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& v : n) v /= length;
    const u16 first = (u16)m.positions.size();
    for (size_t k = 0; k < corners.size(); k++) {
        m.positions.push_back(corners[k]);
        m.normals.push_back(n);
        m.uvs.push_back({uv[0] + st[k][0] * (uv[2] - uv[0]), uv[1] + st[k][1] * (uv[3] - uv[1])});
    }
    for (u16 k = 1; k + 1 < (u16)corners.size(); k++)
        for (u16 i : {(u16)0, k, (u16)(k + 1), (u16)0, (u16)(k + 1), k}) m.indices.push_back((u16)(first + i));
}
// A box whose faces each show the picture's rectangle.
void AddBlock(packedmesh::Mesh& m, Vec lo, Vec hi, const float uv[4]) {
    const size_t first = m.uvs.size();
    packedmesh::AddBox(m, lo, hi);
    for (size_t i = first; i < m.uvs.size(); i++)
        m.uvs[i] = {uv[0] + m.uvs[i][0] * (uv[2] - uv[0]), uv[1] + m.uvs[i][1] * (uv[3] - uv[1])};
}

// The models, standing on their origin (up is -z): a house 160 x 120 with walls 120 high under
// a gabled roof 190 high, a tree 215 high and a tuft of flowers (two crossed upright quads).
packedmesh::Mesh House() {
    packedmesh::Mesh m;
    const float walls[4] = {0, 0.5f, 1, 1}, roof[4] = {0, 0, 1, 0.5f};
    AddBlock(m, {-80, -60, -120}, {80, 60, 0}, walls);
    for (float side : {-72.0f, 72.0f})
        AddFace(m, {{-92, side, -116}, {92, side, -116}, {92, 0, -190}, {-92, 0, -190}},
                {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, roof);
    for (float end : {-80.0f, 80.0f})
        AddFace(m, {{end, -60, -120}, {end, 60, -120}, {end, 0, -184}}, {{0, 0.2f}, {1, 0.2f}, {0.5f, 0}}, walls);
    return m;
}
packedmesh::Mesh Tree() {
    packedmesh::Mesh m;
    const float bark[4] = {0, 0.75f, 1, 1}, leaves[4] = {0, 0, 1, 0.7f};
    AddBlock(m, {-9, -9, -80}, {9, 9, 0}, bark);
    AddBlock(m, {-50, -50, -170}, {50, 50, -70}, leaves);
    AddBlock(m, {-32, -32, -215}, {32, 32, -165}, leaves);
    return m;
}
packedmesh::Mesh Flowers() {
    packedmesh::Mesh m;
    const float all[4] = {0, 0, 1, 1};
    AddFace(m, {{-30, 0, 0}, {30, 0, 0}, {30, 0, -40}, {-30, 0, -40}}, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, all);
    AddFace(m, {{0, -30, 0}, {0, 30, 0}, {0, 30, -40}, {0, -30, -40}}, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, all);
    return m;
}

std::string Chars(const std::vector<u8>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

void AddTown(std::vector<ContentFile>& out) {
    // The ground: 128 x 64 cells of 96 units (row 0 the north edge) at 64 above z = 0, its
    // outer rows rising into a rim whose crest stands at the horizon, so that the ground meets
    // the sky (below the horizon the sky draws nothing, and a gap would show black); the pond
    // dug into it up to 192 deep. Grass west of x = 0, paving east of it.
    MapFile::Terrain ground = MapFile::ClientTerrain();
    const int32_t kRim = 8;
    auto worldX = [](uint32_t x) { return -6144.0f + 96.0f * (float)x; };
    auto worldY = [](uint32_t y) { return 3072.0f - 96.0f * (float)y; };
    for (uint32_t y = 0; y < ground.cellsY; y++)
        for (uint32_t x = 0; x < ground.cellsX; x++) {
            const int32_t in = (int32_t)std::min({x, y, ground.cellsX - 1 - x, ground.cellsY - 1 - y});
            const float dx = worldX(x) - kPondCentre[0], dy = worldY(y) - kPondCentre[1];
            const float depth = std::max(0.0f, 192 * (1 - sqrtf(dx * dx + dy * dy) / kPondRadius));
            ground.heights[y * ground.cellsX + x] =
                -64 - 32 * (in < kRim ? kRim - in : 0) + 16 * (int32_t)lroundf(depth / 16);
        }
    auto height = [&](float x, float y) {
        const uint32_t cx = (uint32_t)std::clamp(lroundf((x + 6144) / 96), 0L, (long)ground.cellsX - 1);
        const uint32_t cy = (uint32_t)std::clamp(lroundf((3072 - y) / 96), 0L, (long)ground.cellsY - 1);
        return (float)ground.heights[cy * ground.cellsX + cx];
    };
    MapFile::Riff town = MapFile::ClientMap(1, 64);
    town.Put(MapFile::ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(ground));
    town.Put(MapFile::ChunkId(MapFile::kPath, 1), MapFile::PathStripped({{(float)kStartX, (float)kStartY}}));
    town.Put(MapFile::ChunkId(MapFile::kTerrain, 1, true),
             MapFile::PathPack({packedmesh::IdName(kGrassFileId), packedmesh::IdName(kRockFileId)}, 0x76981124));
    MapFile::Scenery scenery;
    // A daylight haze: far ground fades into a light blue.
    scenery.fog = MapFile::EnvWriter::Fog(230, 180, 120, 100000, 200000, -500, 200);
    scenery.sky = packedmesh::IdName(kSkyFileId);
    scenery.waterTexture = packedmesh::IdName(kWaterFileId);
    // The water's surface 16 below the ground (it shows in the pond alone), its own colour a
    // deep blue over what it reflects.
    scenery.water = MapFile::EnvWriter::Water(1, 0, 48, 0, 0, 0, 255, 255, 1);
    const uint8_t deepBlue[3] = {120, 70, 20};  // blue, green, red
    std::copy(deepBlue, deepBlue + 3, scenery.water.begin() + 45);
    scenery.cover = packedmesh::IdName(kFlowersFileId);
    scenery.coverDensity = 0.8f;
    scenery.coverClusters = true;
    scenery.coverFade = 2;
    scenery.coverRadius = 12;
    scenery.coverArea = {{-5800, -2800}, {-5800, 2900}, {-60, 2900}, {-60, -2800}};  // clockwise
    scenery.propNames = {packedmesh::IdName(kHouseFileId), packedmesh::IdName(kTreeFileId)};
    struct Placed {
        u16 model;
        float x, y;
        u8 heading;
    };
    // The house east of the street, the trees before the pond and a second house far beyond
    // them (about 1800 units north of the start), clear of the street (posts beside it
    // stopped the double tap's run along it).
    const Placed placed[] = {{0, 760, 1250, 64}, {1, -250, 1050, 0}, {1, -420, 950, 90}, {0, 600, 2250, 64}};
    for (const Placed& p : placed) {
        MapFile::PropSource prop;
        prop.name = p.model;
        prop.position[0] = p.x;
        prop.position[1] = p.y;
        prop.position[2] = height(p.x, p.y);
        prop.angles[2] = p.heading;
        scenery.props.push_back(prop);
    }
    MapFile::PutScenery(town, scenery);
    const MapFile::Bytes map = town.Write();
    out.push_back({kMapFileId, kMapFileId, std::string(map.begin(), map.end())});
    // DXT3 pictures, opaque (the terrain takes its ground textures in no other form).
    auto picture = [&](uint32_t id, uint32_t side, auto texel) {
        out.push_back({id, id, imgtest::TexelDds(true, side, side, texel)});
    };
    picture(kGrassFileId, 256, GrassTexel);
    picture(kRockFileId, 256, PavingTexel);
    picture(kSkyFileId, 256, SkyTexel);
    picture(kWaterFileId, 128, WaterTexel);
    picture(kHousePicture, 256, HouseTexel);
    picture(kTreePicture, 256, TreeTexel);
    picture(kFlowersPicture, 64, FlowersTexel);
    const std::pair<uint32_t, uint32_t> modelPictures[] = {
        {kHouseFileId, kHousePicture}, {kTreeFileId, kTreePicture}, {kFlowersFileId, kFlowersPicture}};
    const packedmesh::Mesh meshes[] = {House(), Tree(), Flowers()};
    for (size_t i = 0; i < 3; i++) {
        const uint32_t id = modelPictures[i].first, texture = modelPictures[i].second;
        out.push_back({id,
                       id,
                       Chars(id == kFlowersFileId ? packedmesh::ClusterModel(meshes[i], texture)
                                                  : packedmesh::Model(meshes[i], texture)),
                       {texture}});
    }
}

std::vector<uint32_t> TownFileIds() {
    return {kGrassFileId,  kRockFileId, kSkyFileId,   kWaterFileId,   kHouseFileId,
            kHousePicture, kTreeFileId, kTreePicture, kFlowersFileId, kFlowersPicture};
}

std::u16string MapForms() {
    std::string text = "[GmView-Dialog]\nDefSize=1024,768\nMapWindow=";
    for (int k = 0; k < 4; k++) text += std::to_string((int)kLocalMapRect[k]) + ",";
    text += "LT\n";
    return std::u16string(text.begin(), text.end());
}

std::string MapTables(uint32_t townType) {
    std::ostringstream out;
    // The town (a town: travel, label and a tag with the town icon), the second map 200 map
    // units north-east of it, a town too, and the explorable area of --play explorable, which
    // is drawn from its own picture (flag 0x40000).
    const uint32_t secondRect[4] = {1150, 840, 1250, 920}, none[4] = {0, 0, 0, 0};
    Row(out, "map", {kTownMapId}, MapRecord(townType, 0, kTownAnchor, kTownRect, kTownPictureFileId, kTownNameId));
    Row(out, "map", {kSecondMapId},
        MapRecord(kTownMapType, 0, kSecondAnchor, secondRect, kPictureFileId, kSecondNameId));
    std::vector<uint32_t> explorable = MapRecord(1, 0x40000, none, none, kPictureFileId, kExplorableNameId);
    for (int k = 0; k < 4; k++) explorable[22 + k] = kTownRect[k];
    Row(out, "map", {kExplorableMapId}, explorable);
    // World row 0: tiles 4 x 4, base pictures 2 x 2 (256 texels), one mask, the rectangle.
    Row(out, "world", {0}, {0, kTiles, kTiles, kBases, kBases, 256, 1, 1, 0, 0, kWorldSide, kWorldSide});
    std::vector<uint32_t> tiles, bases;
    for (uint32_t i = 0; i < kTiles * kTiles; i++) tiles.push_back(Named(i) ? kTileFileIds + i : 0);
    for (uint32_t i = 0; i < kBases * kBases; i++) bases.push_back(kBaseFileIds + i);
    Row(out, "grid A", {0}, tiles);
    Row(out, "grid B", {0}, bases);
    Row(out, "grid C", {0}, {kMaskFileId});
    Row(out, "list", {0}, {kTownMapId, kSecondMapId, kExplorableMapId});
    return out.str();
}

std::vector<uint32_t> MapArtFileIds() {
    std::vector<uint32_t> ids = {kMaskFileId,  kRampFileId,      kPictureFileId,   kTownPictureFileId,
                                 kArrowFileId, kTownIconsFileId, kSmallIconsFileId};
    for (uint32_t i = 0; i < kTiles * kTiles; i++)
        if (Named(i)) ids.push_back(kTileFileIds + i);
    for (uint32_t i = 0; i < kBases * kBases; i++) ids.push_back(kBaseFileIds + i);
    return ids;
}

namespace {

// A town icon's texel at (x, y) of a cell of 64 (rows from the top, the shield's point on the
// column `anchor`), 0 outside the shield: framed in gold, a house (red roof, light walls, a
// dark door) on blue above green. The shield spans 44 columns and rows 2 to 52, its sides
// running straight down to row 34 and then in to its point.
uint32_t TownIconTexel(float x, float y, float anchor) {
    const float half = 22, top = 2, straight = 34, point = 52, rim = 3.5f;
    if (y < top || y >= point) return 0;
    const float reach = y < straight ? half : half * (point - y) / (point - straight);
    const float dx = x + 0.5f - anchor, across = fabsf(dx);
    if (across > reach) return 0;
    if (across > reach - rim || y < top + rim || (y >= straight && across > reach - rim * 1.4f)) return kIconRimColour;
    // The house: walls from row 26 to 40, 20 wide, its door in the middle; the roof above them
    // up to row 12.
    if (y >= 26 && y < 40 && across < 10)
        return across < 3 && y >= 31 ? Shade(kIconWallColour, 0.35f) : kIconWallColour;
    if (y >= 12 && y < 26 && across < 13 * (y - 12) / 14 + 1) return kIconRoofColour;
    return y < 36 ? kIconSkyColour : kIconFieldColour;
}

// The maps' own pictures, 128 texels square, as seen from above. The town: a paved market
// square amid red roofs, the marsh with its pools to the west. The second map: a river running
// down through green banks, the road fording it and an old grey keep beside the ford.
uint32_t TownPictureTexel(uint32_t x, uint32_t y) {
    const float grain = (Hash(x, y, 20) - 0.5f) * 20;
    if (x < 32) {
        const float dx = (float)x - 14, dy = (float)(y % 48) - 24;
        return dx * dx + dy * dy < 90 ? Rgb(40 + grain, 80 + grain, 110 + grain)
                                      : Rgb(70 + grain, 100 + grain, 50 + grain);
    }
    if (x >= 56 && x < 104 && y >= 40 && y < 88) return Rgb(170 + grain, 160 + grain, 140 + grain);
    const uint32_t bx = (x - 32) % 24, by = y % 24;
    if (bx < 18 && by < 18)
        return by < 9 ? Shade(kTownPictureRoofColour, 1 + grain / 170) : Rgb(120 + grain, 44 + grain, 30 + grain);
    return Rgb(120 + grain, 112 + grain, 96 + grain);
}
uint32_t FordPictureTexel(uint32_t x, uint32_t y) {
    const float grain = (Hash(x, y, 21) - 0.5f) * 20;
    const float river = 60 + 12 * sinf((float)y * 6.2831853f / 64);
    if (x >= 84 && x < 116 && y >= 12 && y < 44)
        return x < 88 || x >= 112 || y < 16 || y >= 40 ? Rgb(70 + grain, 70 + grain, 76 + grain)
                                                       : Rgb(128 + grain, 128 + grain, 136 + grain);
    if (y >= 70 && y < 82) return Rgb(180 + grain, 150 + grain, 100 + grain);
    if (fabsf((float)x - river) < 14) return Shade(kSecondPictureRiverColour, 1 + grain / 150);
    return Rgb(60 + grain, 130 + grain, 60 + grain);
}

// The sheet of town icons: cell 0 as drawn, cell 1 (under the pointer) brighter; the shield's
// point on column 30, the anchor of a cell of that sheet.
std::string TownIcons() {
    return imgtest::TexelDds(true, 128, 64, [](uint32_t x, uint32_t y) {
        const uint32_t c = TownIconTexel((float)(x % 64), (float)y, 30);
        if (!c) return 0u;
        return x < 64 ? c : Shade(c, 1.2f);
    });
}
// The small icons: sixteen cells of 32, each the shield at half size with its point on the
// cell's anchor (column 16, its bottom rows).
std::string SmallIcons() {
    return imgtest::TexelDds(true, 128, 128, [](uint32_t x, uint32_t y) {
        return TownIconTexel((float)(x % 32) * 2, ((float)(y % 32) - 5) * 2, 32);
    });
}

}  // namespace

void AddMapArt(std::vector<ContentFile>& out) {
    auto add = [&](uint32_t id, std::string bytes) { out.push_back({id, id, std::move(bytes), {}}); };
    for (uint32_t i = 0; i < kTiles * kTiles; i++)
        if (Named(i))
            add(kTileFileIds + i,
                Solid(512, i == kTownTile[1] * kTiles + kTownTile[0] ? kTownTileColour : kTileColour));
    for (uint32_t i = 0; i < kBases * kBases; i++) add(kBaseFileIds + i, Solid(64, kBaseColour));
    // The mask's own picture: the base colour, opaque (the explored area is written over its
    // alphas).
    add(kMaskFileId, imgtest::BlockDds(
                         true, kMaskSide, kMaskSide, [](uint32_t, uint32_t) { return kBaseColour; },
                         [](uint32_t, uint32_t) { return 15u; }));
    // The ramp: white, its alpha rising from 0 at the left edge to 15 at the right.
    add(kRampFileId, imgtest::BlockDds(
                         true, 64, 64, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; },
                         [](uint32_t x, uint32_t) { return x * 16 / 64; }));
    add(kPictureFileId, imgtest::TexelDds(false, 128, 128, FordPictureTexel));
    add(kTownPictureFileId, imgtest::TexelDds(false, 128, 128, TownPictureTexel));
    // The position arrow: white, an arrowhead pointing up (the top of the picture), clear
    // around it.
    add(kArrowFileId, imgtest::BlockDds(
                          true, 32, 32, [](uint32_t, uint32_t) { return kArrowColour; },
                          [](uint32_t x, uint32_t y) {
                              const int dx = std::abs(2 * (int)x + 1 - 32);
                              return y >= 4 && y < 28 && dx <= (int)y - 2 ? 15u : 0u;
                          }));
    add(kTownIconsFileId, TownIcons());
    add(kSmallIconsFileId, SmallIcons());
}

void SendMapProgress(gctest::Peer& p) {
    // The unlocked maps (0x9A {bit, on}).
    for (uint32_t map : {kTownMapId, kSecondMapId}) p.Send(0x9A, {map, 1u});
    // The explored grid, empty (no bytes follow), then the progress around points three cells
    // apart, each marking its cell and the eight around it.
    const uint32_t cells = kWorldSide / 32;
    p.Send(0x8B, {cells, cells, 0u});
    for (uint32_t y = kExploredCells[1] + 1; y + 1 < kExploredCells[3]; y += 3)
        for (uint32_t x = kExploredCells[0] + 1; x + 1 < kExploredCells[2]; x += 3) p.Send(0x8C, {x, y});
}

std::string AnswerTravel(gctest::Peer& p, const gctest::Message& m) {
    const uint32_t map = m.v.empty() ? 0 : (uint32_t)m.v[0].n;
    p.Send(0x193, {map});
    return "game: travel request 0xB8 (map " + std::to_string(map) + "), sent on to the authentication server";
}

uint32_t PlayRequestMap(const gctest::Message& m) {
    const uint32_t map = m.v.size() > 2 ? (uint32_t)m.v[2].n : 0;
    return map == 0 || map >= 877 ? kTownMapId : map;
}

std::string ServiceTables(const Options& options) {
    std::string tables = MapTables(options.matches ? kMatchTownMapType : kTownMapType);
    if (options.books) tables += BookTables();
    if (options.skills) {
        tables += "attribute " + std::to_string(kSkillsAttribute) + " " + std::to_string(kSkillsPrimary) + " " +
                  std::to_string(kSkillsAttributeNameId) + " " + std::to_string(kSkillsAttributeDescId) + " 0\n";
        tables += "attribute 0 0 " + std::to_string(kSkillsOwnAttributeNameId) + " " +
                  std::to_string(kSkillsOwnAttributeDescId) + " 0\n";
        const uint32_t skills[2][4] = {
            {kSkillsPoolSkill, kSkillsPoolSkillNameId, kSkillsPoolSkillDescId, kSkillsPoolSkillIconFileId},
            {kSkillsBarSkill, kSkillsBarSkillNameId, kSkillsBarSkillDescId, kSkillsBarSkillIconFileId}};
        for (const auto& s : skills)
            tables += "skill " + std::to_string(s[0]) + " " + std::to_string(kSkillsPrimary) + " " +
                      std::to_string(kSkillsAttribute) + " " + std::to_string(s[1]) + " " + std::to_string(s[2]) + " " +
                      std::to_string(s[3]) + "\n";
    }
    return tables;
}

}  // namespace dmservice
