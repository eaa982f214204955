// What the test service gives the town and the maps: the town's map file with its look (two
// ground textures, a pond, props, a sky and ground cover) and every picture and model it
// draws; and for the local map and the world map: the rows of the map table and
// of the world table that the program's tables leave empty (a text for DUSKMERE_TEST_TABLES),
// the world's art (the base pictures, the art tiles, the explored-area masks and the ramp the
// tiles fade through) and the maps' pictures, the unlocks of the town and of a second map and
// the explored area around the start, and the game server's answer to a travel request.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Net/Gc/GcTestServer.h"
#include "Service/Service.h"

namespace dmservice {

// The town's look. Its ground is grass west of x = 0 and paving east of it (the start stands
// on the paving, the town's street running north from it); a pond lies in the grass ahead
// and left of the start, flowers cover the grass, a house stands on the paving east of the
// street and two trees on the grass before the pond.
// The walk from the start north stays on the paving, away from the water.
inline constexpr float kPondCentre[2] = {-550, 1500}, kPondRadius = 380;
// The town's map file and the pictures and models it draws (the town's manifest brings them).
void AddTown(std::vector<ContentFile>& out);
std::vector<uint32_t> TownFileIds();

// World row 0: 2048 x 2048 map units (no larger world zooms), 4 x 4 art tiles of 512 map
// units, 2 x 2 base pictures and one explored-area mask of 256 texels; the explored grid of
// 32-unit cells is 64 x 64.
inline constexpr uint32_t kWorldSide = 2048;
// The town (map 1) lies at {900, 1000} - {1028, 1064} on the world (its 12288 x 6144 world
// units are 128 x 64 map units), its tag at its anchor north-west of it, where the player's
// marker (32 x 32 around the player's point, about {967, 1027} at the start) leaves the tag's
// name clear; the second map (map 2), unlocked with it, lies north-east of it. Each has a
// picture of its own, which the world map's popup of the location shows.
inline constexpr uint32_t kTownRect[4] = {900, 1000, 1028, 1064};
inline constexpr uint32_t kTownAnchor[2] = {920, 966};
inline constexpr uint32_t kSecondMapId = 2;
inline constexpr uint32_t kSecondAnchor[2] = {1200, 880};
// The size of a party on every map (and the number of players it may have).
inline constexpr uint32_t kMapPartySize = 8;
// The type of the town and of the second map (word 3 of their rows, which is their category on
// the world map too): 1, a town the player travels to, with its icon in the world map's sheet
// of town icons, as the "New Map" announcement shows it too. A map of category 0 has no icon
// of its own: the world map draws it as a plain magenta square.
inline constexpr uint32_t kTownMapType = 1;
// The town icon's colours (RGB 565 exactly): the shield's rim, its field above the house and
// the green below it, the house's walls and its roof.
inline constexpr uint32_t kIconRimColour = 0xFFDEB24Au, kIconSkyColour = 0xFF315A8Cu, kIconFieldColour = 0xFF397939u,
                          kIconWallColour = 0xFFEFDBADu, kIconRoofColour = 0xFFB53829u;
// The maps' name texts, each with its description 100 further on: ids the program's own texts
// leave free.
inline constexpr uint32_t kTownNameId = 101200, kSecondNameId = 101201, kExplorableNameId = 101202;
// The explored cells around the start: columns and rows 22-36 and 24-38 (map units 704-1184
// across and 768-1248 down).
inline constexpr uint32_t kExploredCells[4] = {22, 24, 37, 39};
// The art's colours (RGB 565 exactly): the base pictures, the art tile under the town and the
// other art tiles, and the position arrow. The tiles are dark earth, no green: the name of the
// map of the active quest is green on the world map.
inline constexpr uint32_t kBaseColour = 0xFF314273u, kTownTileColour = 0xFF8C3818u, kTileColour = 0xFF6B5531u,
                          kArrowColour = 0xFFFFFFFFu;
// The commonest colours of the maps' pictures, each texel within 10 of it on every channel:
// the town's roofs (on a third of its picture) and the second map's river (on a fifth).
inline constexpr uint32_t kTownPictureRoofColour = 0xFFAA3C28u, kSecondPictureRiverColour = 0xFF285A96u;
// The art tile under the town (column, row).
inline constexpr uint32_t kTownTile[2] = {1, 2};

// The place of the local map window among the game view's windows ("GmView-Dialog"): 320 x
// 270 at (332, 284) from the screen's top left, right of the party window and below the
// announcement (whose foot lies at 266, and the map's title band stands 10 above its place),
// clear of the chat, the unlock announcements and the bars along the bottom.
inline constexpr float kLocalMapRect[4] = {332, 284, 320, 270};
std::u16string MapForms();
// The maps' table rows as DUSKMERE_TEST_TABLES reads them, the town's of the type given.
std::string MapTables(uint32_t townType = kTownMapType);
// The world's art, the maps' pictures and the world map's town icons (a sheet of two cells,
// as drawn and under the pointer, and the sheet of small icons the zoomed-out world map
// draws), DXT1 and DXT3 pictures of this service's writer.
void AddMapArt(std::vector<ContentFile>& out);
// Their archive ids (the town's manifest brings them).
std::vector<uint32_t> MapArtFileIds();
// In game: the town and the second map unlocked, and the explored grid with the area around
// the start explored.
void SendMapProgress(gctest::Peer& p);
// A travel request (0xB8 {map, region, district, language, option}): the game server sends
// the client on to the authentication server for that map (0x193) -> the journal line.
std::string AnswerTravel(gctest::Peer& p, const gctest::Message& m);
// The map a play request (37, 41 {serial, kind, map, ...}) asks for: the town when it names
// none (0) or no map of the table.
uint32_t PlayRequestMap(const gctest::Message& m);

}  // namespace dmservice
