// What the test service gives the maps (see ServiceMaps.h): the table rows of its world, the
// world's art and the maps' pictures as DDS files of DXT1 and DXT3 blocks written here, the
// unlocks and the explored area, and the travel to another map.
#include "Service/ServiceMaps.h"

#include <cstdlib>
#include <sstream>

#include "Img/ImgTestDds.h"

namespace dmservice {

namespace {

// Archive ids: the art tiles (4 x 4, row by row), the base pictures (2 x 2), the mask, the
// ramp the art tiles fade through, and the maps' picture.
constexpr uint32_t kTileFileIds = 0x30100, kBaseFileIds = 0x30120, kMaskFileId = 0x30130, kRampFileId = 52024,
                   kPictureFileId = 0x30140;
constexpr uint32_t kTiles = 4, kBases = 2, kMaskSide = 256;
// The player's position arrow of both maps.
constexpr uint32_t kArrowFileId = 23867;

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
    w[11] = 4;  // no side
    w[15] = 877;
    w[16] = anchor[0], w[17] = anchor[1];
    for (int k = 0; k < 4; k++) w[18 + k] = rect[k];
    w[26] = picture;
    w[29] = name, w[30] = name + 100;
    return w;
}

}  // namespace

std::u16string MapForms() {
    std::string text = "[GmView-Dialog]\nDefSize=1024,768\nMapWindow=";
    for (int k = 0; k < 4; k++) text += std::to_string((int)kLocalMapRect[k]) + ",";
    text += "LT\n";
    return std::u16string(text.begin(), text.end());
}

std::string MapTables(uint32_t townType) {
    std::ostringstream out;
    // The town (type 0: travel, label and tag; category 0 draws the plain square), the second
    // map 200 map units north-east of it, and the explorable area of --play explorable, which
    // is drawn from its own picture (flag 0x40000).
    const uint32_t secondRect[4] = {1150, 840, 1250, 920}, none[4] = {0, 0, 0, 0};
    Row(out, "map", {kTownMapId}, MapRecord(townType, 0, kTownAnchor, kTownRect, 0, kTownNameId));
    Row(out, "map", {kSecondMapId}, MapRecord(0, 0, kSecondAnchor, secondRect, kPictureFileId, kSecondNameId));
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
    std::vector<uint32_t> ids = {kMaskFileId, kRampFileId, kPictureFileId, kArrowFileId};
    for (uint32_t i = 0; i < kTiles * kTiles; i++)
        if (Named(i)) ids.push_back(kTileFileIds + i);
    for (uint32_t i = 0; i < kBases * kBases; i++) ids.push_back(kBaseFileIds + i);
    return ids;
}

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
    add(kPictureFileId, Solid(128, kPictureColour));
    // The position arrow: white, an arrowhead pointing up (the top of the picture), clear
    // around it.
    add(kArrowFileId, imgtest::BlockDds(
                          true, 32, 32, [](uint32_t, uint32_t) { return kArrowColour; },
                          [](uint32_t x, uint32_t y) {
                              const int dx = std::abs(2 * (int)x + 1 - 32);
                              return y >= 4 && y < 28 && dx <= (int)y - 2 ? 15u : 0u;
                          }));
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
    std::string tables = MapTables(options.matches ? kMatchTownMapType : 0);
    if (options.books) tables += BookTables();
    if (options.skills)
        tables += "attribute " + std::to_string(kSkillsAttribute) + " " + std::to_string(kSkillsPrimary) + " 0 0 0\n";
    return tables;
}

}  // namespace dmservice
