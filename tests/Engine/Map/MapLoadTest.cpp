// The section table, loading map data, the current map's load with its re-bloat and default
// map, and the bloat of packed maps into stream 1.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapLoc.h"
#include "Engine/Map/MapOccluders.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/TrnTerrain.h"
#include "Gr/GrLight.h"
#include "Mdl/Mdl.h"
#include "Support/TestLeaks.h"
#include "Support/TestLog.h"

namespace {

using MapFile::Bytes;
using MapFile::ChunkId;

// Shared fixture for the map loading tests. Load feeds bytes built in memory to MapDataLoad as a
// client map, and Heard gathers the reported progress fractions into heard, where a test can
// compare them.
class MapLoadTest : public MapTest::Fixture {
protected:
    // Fractions are appended across calls, so a test that loads more than once has to clear this
    // before checking a later run.
    std::vector<float> heard;
    // A static function, since it is passed as a plain callback; the vector to fill travels
    // through the user pointer. Any report with a kind other than 0 fails the running test.
    static void Heard(u32 kind, void* user, float fraction) {
        EXPECT_EQ(0u, kind);
        ((std::vector<float>*)user)->push_back(fraction);
    }
    // Returns null when the load fails. On success the caller owns the map and has to hand it to
    // MapDataDestroy.
    MapInstance* Load(const Bytes& file, const wchar* name = u"test.map") {
        MsProgress progress;
        MsProgressInit(&progress, Heard, &heard);
        MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, name, file.data(), (u32)file.size(), &progress);
        // Checked after failed loads as well, so an import that gives up halfway must still pop
        // the ranges it pushed. It is an EXPECT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_EQ(1u, progress.ranges.count) << "the progress stack is back at its seed";
        return map;
    }
};

// A chunk id holds the level in its top four bits, the dependency flag in bit 24 and the section
// number at the bottom: section 2 at level 2 gives 0x20000002, and 0x21000002 for its dependency
// list.
TEST(MapSectionTable, ChunkIdsAndTheClientType) {
    EXPECT_EQ(0x20000002u, MapChunkId(MAP_SECTION_TERRAIN, 2, 0));
    EXPECT_EQ(0x21000002u, MapChunkId(MAP_SECTION_TERRAIN, 2, 1));
    EXPECT_EQ(0x1000000Cu, MapChunkId(MAP_SECTION_PARAMS, 1, 0));
    // Section 0x1000000 would land on the dependency bit, and level 16 needs a fifth bit above the
    // four that are left at the top. Both have to assert rather than yield an id that means
    // something else.
    EXPECT_ED_ASSERT_IN(MapChunkId(0x1000000, 2, 0), "MapSection");
    EXPECT_ED_ASSERT_IN(MapChunkId(2, 16, 0), "MapSection");
    const MapTypeDesc& client = g_mapTypes[MAP_TYPE_CLIENT];
    ASSERT_EQ(19u, client.count);
    EXPECT_EQ(2u, client.level);
    EXPECT_EQ(3u, client.riffKind);
    // The order matters as well as the set: loading and bloating walk the entries in this
    // sequence, and destruction walks them backwards.
    std::vector<u32> order;
    for (u32 i = 0; i < client.count; i++) order.push_back(client.entries[i].section);
    EXPECT_EQ(MapFile::ClientOrder(), order);
    EXPECT_EQ(std::u16string(u"Map Parameters"), g_mapSections[MAP_SECTION_PARAMS].name);
    EXPECT_EQ(std::u16string(u"VisData"), g_mapSections[MAP_SECTION_VISDATA].name);
    Array<u8> header;
    MapHeaderExport(&header);
    EXPECT_EQ(MapFile::Header(), Bytes(header.data, header.data + header.count));
}

TEST_F(MapLoadTest, ASynthesizedClientMapLoadsEverySection) {
    MapInstance* map = Load(MapFile::ClientMap(2, 64).Write());
    ASSERT_NE(nullptr, map);
    // Progress: k/19 after the k-th section.
    ASSERT_EQ(19u, heard.size());
    // k counts finished sections from 1 while the vector starts at 0. The first report is
    // therefore 1/19 and the last one exactly the whole.
    for (u32 k = 1; k <= 19; k++) EXPECT_NEAR((float)k / 19, heard[k - 1], 1e-5f) << k;
    // The rectangle is stored as the low corner followed by the high corner. At 3072 units a chunk
    // this map is 4 chunks by 2.
    EXPECT_EQ((std::vector<float>{-6144, -3072, 6144, 3072}),
              std::vector<float>(map->params.rect, map->params.rect + 4));
    EXPECT_EQ(0x03000021u, map->params.flags) << "version 3 sets bit 0x20";
    // The material set is global state that follows the map's lifetime: 1 while this map is
    // loaded, and back at 0 once it is destroyed.
    EXPECT_EQ(1u, ModelGetMaterialSet());
    // The guid words are XORed with a key made from the map's name, so the key has to come from
    // the same name that Load passes by default.
    u32 key = MapParamsGuidKey(u"test.map");
    EXPECT_EQ(2u ^ key, map->params.guid[1]);
    EXPECT_EQ(2u, map->mission.points[0].count);
    EXPECT_EQ(1u, map->mission.points[2].count);
    EXPECT_FLOAT_EQ(-3000, map->mission.eye.z);
    ASSERT_NE(nullptr, map->locations);
    EXPECT_EQ(2u, map->locations->lists[0].count);
    ASSERT_NE(nullptr, map->collision);
    EXPECT_EQ(0u, map->collision->shapes.count) << "loading leaves the outlines to the bloat";
    ASSERT_NE(nullptr, map->light);
    EXPECT_EQ(2u, map->light->lights.count);
    ASSERT_NE(nullptr, map->sounds);
    EXPECT_EQ(1u, map->sounds->regions.count);
    ASSERT_NE(nullptr, map->cubeMaps);
    EXPECT_EQ(2u, map->cubeMaps->samples.count);
    ASSERT_NE(nullptr, map->occluders);
    EXPECT_EQ(3u, map->occluders->list.count);
    MapDataDestroy(map);
    EXPECT_EQ(0u, ModelGetMaterialSet());
    EXPECT_EQ(0u, MapSoundNameCount()) << "the names went with the map";
}

TEST_F(MapLoadTest, FilesThatCannotLoad) {
    TestLogCapture log;
    // One broken file with the messages its load must log. A row may expect several, as with the
    // header version, where the detailed message is followed by the general one about the chunk.
    struct Row {
        const char* what;
        Bytes file;
        std::vector<std::string> messages;
    };
    MapFile::Riff kind2 = MapFile::ClientMap(2);
    // A client map must be of riff kind 3, so the chunks are intact here and the kind alone makes
    // the file invalid.
    kind2.kind = 2;
    MapFile::Riff v2 = MapFile::ClientMap(2);
    // Put under an id that is already there replaces the chunk, which leaves a file that differs
    // from a good one in this chunk alone.
    v2.Put(ChunkId(MapFile::kHeader, 2), MapFile::Header(2));
    MapFile::Riff noHeader = MapFile::ClientMap(2);
    noHeader.Drop(ChunkId(MapFile::kHeader, 2));
    // Drops the sound data but keeps its dependency list. The list alone is enough to send the
    // section to import, which then fails on the missing data; without either chunk the section
    // would be created.
    MapFile::Riff soundListOnly = MapFile::ClientMap(2);
    soundListOnly.Drop(ChunkId(MapFile::kSound, 2));
    MapFile::Riff badList = MapFile::ClientMap(2);
    // The second path is empty, which makes the list bad. The failure is reported against the
    // dependencies, not the sound data.
    badList.Put(ChunkId(MapFile::kSound, 2, true), MapFile::PathPack({u"ok", u""}));
    MapFile::Riff badLight = MapFile::ClientMap(2);
    badLight.Put(ChunkId(MapFile::kLight, 2), MapFile::Light({{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 2));
    // Its chunks carry level 1 ids, whereas loading a client map looks up level 2 ids. The header
    // is the first section and has no create, so the load ends there with a missing chunk.
    MapFile::Riff stripped = MapFile::ClientMap(1);
    const Row rows[] = {
        {"kind 2", kind2.Write(), {"Map 'test.map' is not a valid riff type"}},
        {"no chunk file", {1, 2, 3, 4, 5, 6}, {"Map 'test.map' is not a valid riff type"}},
        {"header version 2",
         v2.Write(),
         {"Map incorrect header version (found 2, expected 3)", "Map 'test.map' corrupt chunk 'Header Bloated Data'"}},
        {"no header", noHeader.Write(), {"Map 'test.map' missing chunk 'Header Bloated Data'"}},
        {"a dependency list without data is imported, not created",
         soundListOnly.Write(),
         {"Map 'test.map' corrupt chunk 'Sound Bloated Data'"}},
        {"a bad dependency list", badList.Write(), {"Map 'test.map' corrupt chunk 'Sound Bloated Dependencies'"}},
        {"two lights announced, one stored", badLight.Write(), {"Map 'test.map' corrupt chunk 'Light Bloated Data'"}},
        {"the packed form is not loaded", stripped.Write(), {"Map 'test.map' missing chunk 'Header Bloated Data'"}},
    };
    // The log is cleared for each row, since several rows expect the same text and an earlier
    // row's message would otherwise satisfy a later one.
    for (const Row& r : rows) {
        log.Clear();
        heard.clear();
        EXPECT_EQ(nullptr, Load(r.file)) << r.what;
        for (const std::string& m : r.messages) EXPECT_TRUE(log.Has(2, m)) << r.what << ": " << m;
        // Whatever was made before the failing section is gone again (the leak check at the
        // end of the run would see it otherwise).
        EXPECT_EQ(0u, MapSoundNameCount()) << r.what;
    }
    // An archive id name is printed by its id.
    wchar id[FILE_ID_NAME_CHARS];
    // An id name is not printable as it stands, so messages show the id as six hex digits: 0x1234
    // becomes 0x001234.
    FileMakeIdName(0x1234, id);
    log.Clear();
    EXPECT_EQ(nullptr, Load(noHeader.Write(), id));
    EXPECT_TRUE(log.Has(2, "Map '0x001234' missing chunk 'Header Bloated Data'"));
}

TEST_F(MapLoadTest, SectionsWithoutDataAreCreated) {
    MapFile::Riff r;
    // With just the header present, the other sections go through their create functions, and the
    // values checked below are the defaults those functions set.
    r.Put(ChunkId(MapFile::kHeader, 2), MapFile::Header());
    MapInstance* map = Load(r.Write());
    ASSERT_NE(nullptr, map) << "only the header has no create";
    EXPECT_EQ(1u, map->mission.points[1].count);
    EXPECT_FLOAT_EQ(-7000, map->mission.eye.z);
    EXPECT_NE(nullptr, map->light);
    EXPECT_NE(nullptr, map->sounds);
    EXPECT_NE(nullptr, map->occluders);
    EXPECT_NE(nullptr, map->locations);
    MapDataDestroy(map);

    // 9216 by 6144 is 3 by 2 chunks. The even side is split around the origin, -3072 to 3072; the
    // odd one puts its extra chunk on the high side, -3072 to 6144.
    const float extent[2] = {9216, 6144};
    MsProgress progress;
    MsProgressInit(&progress, Heard, &heard);
    // The Load above reported into the same vector, so it is emptied to leave just the 19 reports
    // of MapDataCreate.
    heard.clear();
    map = MapDataCreate(MAP_TYPE_CLIENT, extent, &progress);
    EXPECT_EQ((std::vector<float>{-3072, -3072, 6144, 3072}),
              std::vector<float>(map->params.rect, map->params.rect + 4));
    EXPECT_EQ(19u, heard.size());
    EXPECT_NEAR(1.0f, heard.back(), 1e-5f);
    MapDataDestroy(map);
    // 5000 is not a whole number of 3072-unit chunks, which the parameters section refuses with an
    // assertion.
    const float uneven[2] = {5000, 6144};
    TestLeakChecksOff leaks;  // the assertion leaves the half-made map behind
    EXPECT_ED_ASSERT_IN(MapDataCreate(MAP_TYPE_CLIENT, uneven, &progress), "MapParams");
}

// Adds nothing to the fixture. It gives its own suite name to the tests around the archive streams
// and bloating, where stream 0 holds the packed map and stream 1 the bloated one.
class MapArchiveTest : public MapLoadTest {};

// Walks the fallbacks of MapLoad in order, replacing the archive streams between calls. The
// current map is not unloaded in between, so each load also has to replace the map left by the one
// before.
TEST_F(MapArchiveTest, LoadsStreamOneAndBloatsStreamZeroOnceWhenItFails) {
    TestLogCapture log;
    const u32 id = 0x4321;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(id, name);
    // A good stream 1 loads as it is.
    MapTest::Archive::Put(id, 1, MapFile::ClientMap(2).Write());
    ASSERT_TRUE(MapLoad(name, Heard, &heard));
    EXPECT_TRUE(MapIsLoaded());
    EXPECT_EQ(3u, MapGetCurrent()->occluders->list.count);
    EXPECT_FALSE(log.Contains("re-bloat"));

    // A corrupt stream 1: re-bloated from stream 0, loaded, no default map.
    MapTest::Archive::Put(id, 1, {'f', 'f', 'q', 'f', 3, 1, 2});
    // Stream 0 holds the packed level 1 form, from which stream 1 can be built again.
    MapTest::Archive::Put(id, 0, MapFile::ClientMap(1).Write());
    log.Clear();
    ASSERT_TRUE(MapLoad(name, Heard, &heard));
    EXPECT_TRUE(log.Has(1, "Map file '0x004321' failed to load.  Attempting to re-bloat."));
    EXPECT_FALSE(log.Contains("Creating default map"));
    // The default map would also make MapLoad return true, so the two locations are what show that
    // the content came out of stream 0.
    EXPECT_EQ(2u, MapGetCurrent()->locations->lists[0].count);
    // The re-bloat is written back to the archive, not just used for this load; the level 2
    // locations chunk can only come from the bloat, as the damaged stream put there had none.
    std::map<u32, Bytes> bloated = MapFile::ReadRiff(MapTest::Archive::Get(id, 1));
    EXPECT_EQ(1u, bloated.count(ChunkId(MapFile::kLocations, 2))) << "stream 1 holds the bloated map";

    // Both streams bad: the default map.
    MapTest::Archive::Put(id, 1, {'f', 'f', 'q', 'f', 3});
    MapTest::Archive::Put(id, 0, {'f', 'f', 'q', 'f', 3});
    log.Clear();
    // Still true: falling back to the default map counts as a successful load, so a caller cannot
    // tell from the result that the file was bad. Only the log shows it.
    ASSERT_TRUE(MapLoad(name, Heard, &heard));
    EXPECT_TRUE(log.Has(1, "Map file '0x004321' failed to load.  Attempting to re-bloat."));
    EXPECT_TRUE(log.Has(2, "Map '0x004321' failed to load"));
    EXPECT_TRUE(log.Has(2, "Creating default map"));
    // The default map is 2 by 2 chunks around the origin.
    EXPECT_EQ((std::vector<float>{-3072, -3072, 3072, 3072}),
              std::vector<float>(MapGetCurrent()->params.rect, MapGetCurrent()->params.rect + 4));

    // A path is never re-bloated.
    std::string posix = std::string(TestDataRoot()) + "/broken.map";
    TestWriteFile(posix, "ffqf\x03");
    log.Clear();
    ASSERT_TRUE(MapLoad(TestClientPath(posix).c_str(), nullptr, nullptr));
    EXPECT_FALSE(log.Contains("re-bloat"));
    // The message prints the path as the client sees it, not the POSIX path. Narrowing it one
    // character at a time is enough for an ASCII path.
    std::u16string client = TestClientPath(posix);
    EXPECT_TRUE(log.Has(2, "Map '" + std::string(client.begin(), client.end()) + "' failed to load"));
    EXPECT_TRUE(log.Has(2, "Creating default map"));

    // "(null)": the default map without a word.
    log.Clear();
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    EXPECT_EQ(0u, log.Lines().size());

    // Discards the sound calls made by the loads above, so that the list taken after MapUnload
    // holds that call's alone.
    sound.Take();
    MapUnload();
    EXPECT_FALSE(MapIsLoaded());
    std::vector<MapTest::SoundCall> calls = sound.Take();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("stopAll", calls[0].what);
    EXPECT_EQ(500u, calls[0].value);
    EXPECT_ED_ASSERT_IN(MapLoad(nullptr, nullptr, nullptr), "MapApi");
}

// The largest map (63 chunks a side) loads with every section over its rectangle. A larger one
// is corrupt in both forms: its bloat fails, and the load falls back to the default map.
TEST_F(MapArchiveTest, MapsLargerThanTheLargestFallBackToTheDefaultMap) {
    TestLogCapture log;
    const u32 guid[4] = {1, 2, 3, 4};
    // Builds a client map of the given level whose parameters chunk is replaced by one with this
    // rectangle. Using it for both levels gives two streams that disagree with nothing but the
    // size limit.
    auto sized = [&](u32 level, const float rect[4]) {
        MapFile::Riff r = MapFile::ClientMap(level);
        r.Put(ChunkId(MapFile::kParams, level), MapFile::Params(rect, 0x03000001, guid));
        return r.Write();
    };
    // From -31 to 32 is 63 chunks across, and from -32 to 31 is 63 as well. The two axes are
    // offset differently, so swapped coordinates would show in the rectangle.
    const float largest[4] = {-31 * 3072.0f, -32 * 3072.0f, 32 * 3072.0f, 31 * 3072.0f};
    MapInstance* map = Load(sized(2, largest));
    ASSERT_NE(nullptr, map);
    EXPECT_EQ((std::vector<float>(largest, largest + 4)), std::vector<float>(map->params.rect, map->params.rect + 4));
    ASSERT_NE(nullptr, map->terrain);
    // A chunk is 32 cells wide, which makes 63 * 32 = 2016 cells.
    EXPECT_EQ(63u * 32, map->terrain->cellsX);
    MapDataDestroy(map);

    // The first two rows pass the limit on one axis only, by a single chunk, so width and height
    // must each be checked. The last two pass it on both.
    const struct {
        const char* what;
        float rect[4];
    } rows[] = {
        {"64 chunks wide", {0, 0, 64 * 3072.0f, 3072}},
        {"64 chunks high", {0, -64 * 3072.0f, 3072, 0}},
        {"128 chunks a side", {-64 * 3072.0f, -64 * 3072.0f, 64 * 3072.0f, 64 * 3072.0f}},
        {"255 chunks a side", {-127 * 3072.0f, -128 * 3072.0f, 128 * 3072.0f, 127 * 3072.0f}},
    };
    const u32 id = 0x5150;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(id, name);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Both streams get the same oversized rectangle. A good stream 0 would let the re-bloat
        // repair the map and the default map would not be reached.
        MapTest::Archive::Put(id, 1, sized(2, r.rect));
        MapTest::Archive::Put(id, 0, sized(1, r.rect));
        log.Clear();
        ASSERT_TRUE(MapLoad(name, nullptr, nullptr));
        // The two messages come from different steps: "Bloated" from loading stream 1, "Stripped"
        // from the attempt to bloat stream 0.
        EXPECT_TRUE(log.Has(2, "Map '0x005150' corrupt chunk 'Map Parameters Bloated Data'"));
        EXPECT_TRUE(log.Has(2, "Map '0x005150' corrupt chunk 'Map Parameters Stripped Data'"));
        EXPECT_TRUE(log.Has(2, "Creating default map"));
        EXPECT_EQ((std::vector<float>{-3072, -3072, 3072, 3072}),
                  std::vector<float>(MapGetCurrent()->params.rect, MapGetCurrent()->params.rect + 4));
    }
    MapUnload();
}

TEST_F(MapArchiveTest, BloatRaisesLevelsAndConvertsSections) {
    TestLogCapture log;
    const u32 id = 0x777;
    MapFile::Riff packed = MapFile::ClientMap(1);
    // Five arbitrary bytes: the water section must pass through the bloat byte for byte, whatever
    // it holds.
    const Bytes water = {9, 8, 7, 6, 5};
    packed.Put(ChunkId(MapFile::kWater, 1), water);
    Bytes file = packed.Write();
    Array<u8> out;
    std::vector<float> progress;
    // The result goes two ways, into out and into stream 1 of the given id, and the two must be
    // identical.
    ASSERT_TRUE(MapBloat(id, file.data(), (u32)file.size(), &out, Heard, &progress));
    EXPECT_NEAR(1.0f, progress.back(), 1e-5f);
    Bytes stream = MapTest::Archive::Get(id, 1);
    EXPECT_EQ(Bytes(out.data, out.data + out.count), stream);
    ASSERT_GE(stream.size(), 5u);
    // The kind is the byte right after the four-byte "ffqf" mark, hence the size check before it
    // is read.
    EXPECT_EQ(3u, stream[4]) << "a client map is of kind 3";
    std::map<u32, Bytes> in = MapFile::ReadRiff(file), result = MapFile::ReadRiff(stream);
    for (u32 section : {MapFile::kHeader, MapFile::kWater, MapFile::kParams, MapFile::kMission, MapFile::kLight,
                        MapFile::kCollision, MapFile::kSound, MapFile::kCubeMap, MapFile::kOccluders}) {
        // The content stays the same and just the id changes, from level 1 to level 2. The old id
        // must be gone from the result, so a chunk is moved up rather than stored twice.
        EXPECT_EQ(in[ChunkId(section, 1)], result[ChunkId(section, 2)]) << "copied unchanged: section " << section;
        EXPECT_EQ(0u, result.count(ChunkId(section, 1)));
    }
    EXPECT_EQ(MapFile::PathPack(MapFile::SoundNames()), result[ChunkId(MapFile::kSound, 2, true)])
        << "the dependency list is written again";
    // Locations are converted instead of copied, so the expected chunk is written out: two entries
    // in list 0 and one in list 1. The last number of the first entry is a quarter turn in
    // radians, that of the third a half turn.
    EXPECT_EQ(MapFile::LocationsBloated(
                  {{0, {{1, 2, 65534, 1.5707964f}, {3, 4, 0, 0}}}, {1, {{5, 6, 2 * 65535.0f / 65536.0f, 3.1415927f}}}}),
              result[ChunkId(MapFile::kLocations, 2)]);
    // The bloated stream loads.
    MapInstance* map = Load(stream);
    ASSERT_NE(nullptr, map);
    MapDataDestroy(map);

    // A packed map without a header: nothing is written.
    packed.Drop(ChunkId(MapFile::kHeader, 1));
    file = packed.Write();
    out.count = 0;
    EXPECT_FALSE(MapBloat(0x778, file.data(), (u32)file.size(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Has(2, "Map '0x000778' missing chunk 'Header Stripped Data'"));
    EXPECT_TRUE(MapTest::Archive::Get(0x778, 1).empty());
    // Malformed outlines fail the bloat.
    packed = MapFile::ClientMap(1);
    packed.Put(ChunkId(MapFile::kCollision, 1), MapFile::Collision({{{0, 0, 0}, {1, 1, 0}}}, 1));
    file = packed.Write();
    EXPECT_FALSE(MapBloat(0x779, file.data(), (u32)file.size(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Has(2, "Map '0x000779' corrupt chunk 'Collision Stripped Data'"));
    packed.kind = 5;
    file = packed.Write();
    EXPECT_FALSE(MapBloat(0x779, file.data(), (u32)file.size(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Has(2, "Map '0x000779' is not a valid riff type"));
}

// A name mapper for MapDataBloat that writes the upper-case form of name into buffer. chars is the
// buffer's size including the terminator and must be at least 1; a longer name is cut to chars - 1
// characters. Only a to z change, so backslashes, dots and digits are kept.
const wchar* Upper(const wchar* name, u32 chars, wchar* buffer, void*) {
    u32 i = 0;
    for (; name[i] && i + 1 < chars; i++) buffer[i] = name[i] >= u'a' && name[i] <= u'z' ? name[i] - 32 : name[i];
    buffer[i] = 0;
    return buffer;
}

// The mapper must be applied to the names in the dependency list that the bloat writes, and the
// order of the names must be kept.
TEST_F(MapArchiveTest, BloatMapsDependencyNames) {
    Bytes file = MapFile::ClientMap(1).Write();
    Array<u8> out;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    ASSERT_TRUE(
        MapDataBloat(u"src", file.data(), (u32)file.size(), MAP_TYPE_CLIENT, 2, &progress, &out, Upper, nullptr));
    std::map<u32, Bytes> result = MapFile::ReadRiff(Bytes(out.data, out.data + out.count));
    EXPECT_EQ(MapFile::PathPack({u"AMB\\WIND.MP3", u"AMB\\BIRDS.MP3", u"AMB\\RIVER.MP3"}),
              result[ChunkId(MapFile::kSound, 2, true)]);
}

}  // namespace

namespace {

// Sections that record every call of the table, and fail where told.
std::vector<std::string>* g_calls;
// The section whose import or bloat is to report failure. 0xFFFF matches no section number, so
// nothing fails.
u32 g_failImport = 0xFFFF, g_failBloat = 0xFFFF;
// When set, a recorded bloat writes one byte holding its section number. Otherwise it writes
// nothing, which makes the caller copy the packed chunk.
bool g_bloatWrites = false;

template <u32 N>
struct Recording {
    static void Create(const float*, u32, u32, MsProgress*, MapInstance*) {
        g_calls->push_back("create" + std::to_string(N));
    }
    static void Destroy(u32 level, MapInstance*) { g_calls->push_back("destroy" + std::to_string(N)); }
    // The call is recorded before the result is decided, so a failing import still shows up in the
    // list. The suffix tells whether a dependency list was passed along.
    static bool Import(u32, const wchar*, u32, u32 bytes, const u8*, const wchar* deps, MsProgress*, MapInstance*) {
        g_calls->push_back("import" + std::to_string(N) + (deps ? "+deps" : ""));
        return N != g_failImport;
    }
    static bool Bloat(u32 level, u32, u32 bytes, const u8*, const wchar*, MapBloatContext*, MsProgress*,
                      Array<u8>* out) {
        g_calls->push_back("bloat" + std::to_string(N));
        if (g_bloatWrites) out->Add((u8)N);
        return N != g_failBloat;
    }
    // The name is taken over from the row being replaced, because the error messages the tests
    // look for are built from it.
    static MapSectionDesc Row() { return {Create, Destroy, Import, nullptr, Bloat, g_mapSections[N].name}; }
};

// The fold over the comma operator expands to one assignment per section number, which replaces
// the rows one after the other.
template <u32... N>
void RecordAll(std::integer_sequence<u32, N...>) {
    ((g_mapSections[N] = Recording<N>::Row()), ...);
}

// Swaps the global section table for recording rows during a test, so that the order of calls can
// be checked without the real sections doing any work.
class MapTableTest : public MapLoadTest {
protected:
    MapSectionDesc saved[MAP_SECTION_COUNT];
    std::vector<std::string> calls;
    void SetUp() override {
        MapLoadTest::SetUp();
        // The copy must be made before RecordAll overwrites the table, or TearDown would put the
        // recording rows back.
        memcpy(saved, g_mapSections, sizeof saved);
        RecordAll(std::make_integer_sequence<u32, MAP_SECTION_COUNT>());
        g_calls = &calls;
        g_failImport = g_failBloat = 0xFFFF;
        g_bloatWrites = false;
    }
    // gtest runs this even after a failed ASSERT, so the real table returns for later tests. It
    // also undoes changes a test makes to single rows, such as clearing a create function.
    void TearDown() override {
        memcpy(g_mapSections, saved, sizeof saved);
        MapLoadTest::TearDown();
    }
    // Hands over the calls recorded so far and leaves the list empty, so the next Take shows only
    // what happened in between.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

TEST_F(MapTableTest, AFailedSectionUndoesTheOnesBeforeItNewestFirst) {
    MapFile::Riff r = MapFile::ClientMap(2, 8);
    r.Drop(ChunkId(MapFile::kMission, 2));
    g_failImport = MapFile::kTerrain;  // the seventh of the client map
    TestLogCapture log;
    EXPECT_EQ(nullptr, Load(r.Write()));
    // Terrain's import is called but has no matching destroy: a section that fails must clean up
    // after itself, and only the six that finished before it are undone. Mission comes after
    // Terrain, so its dropped chunk plays no part yet.
    EXPECT_EQ((std::vector<std::string>{"import0", "import12", "import4", "import3", "import14", "import19", "import2",
                                        "destroy19", "destroy14", "destroy3", "destroy4", "destroy12", "destroy0"}),
              Take());
    EXPECT_TRUE(log.Has(2, "Map 'test.map' corrupt chunk 'Terrain Bloated Data'"));

    g_failImport = 0xFFFF;
    MapInstance* map = Load(r.Write());
    ASSERT_NE(nullptr, map);
    std::vector<std::string> load = Take();
    // Index 7 is the section right after Terrain, and index 15 is Sound, whose list reaches the
    // import along with its data.
    EXPECT_EQ("create7", load[7]) << "no Mission chunk: created";
    EXPECT_EQ("import18+deps", load[15]);
    // The calls of the load were taken just before, so the next Take holds nothing but the
    // destruction.
    MapDataDestroy(map);
    std::vector<std::string> destroyed = Take();
    ASSERT_EQ(19u, destroyed.size());
    for (size_t i = 0; i < 19; i++)
        EXPECT_EQ("destroy" + std::to_string(MapFile::ClientOrder()[18 - i]), destroyed[i]) << "reverse order";
}

TEST_F(MapTableTest, BloatWalksTheSectionsAndCopiesWhatTheyLeaveUnwritten) {
    MapFile::Riff r = MapFile::ClientMap(1, 8);
    Bytes file = r.Write();
    Array<u8> out;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    ASSERT_TRUE(
        MapDataBloat(u"src", file.data(), (u32)file.size(), MAP_TYPE_CLIENT, 2, &progress, &out, nullptr, nullptr));
    std::vector<std::string> order = Take();
    ASSERT_EQ(19u, order.size());
    for (size_t i = 0; i < 19; i++) EXPECT_EQ("bloat" + std::to_string(MapFile::ClientOrder()[i]), order[i]);
    std::map<u32, Bytes> in = MapFile::ReadRiff(file),
                         result = MapFile::ReadRiff(Bytes(out.data, out.data + out.count));
    // The copy is stored under the level 2 id although the bytes are those of level 1.
    EXPECT_EQ(in[ChunkId(MapFile::kOccluders, 1)], result[ChunkId(MapFile::kOccluders, 2)])
        << "nothing written: copied";

    g_bloatWrites = true;
    // Empties out but keeps the array for reuse, so that the second result does not follow the
    // first.
    out.count = 0;
    ASSERT_TRUE(
        MapDataBloat(u"src", file.data(), (u32)file.size(), MAP_TYPE_CLIENT, 2, &progress, &out, nullptr, nullptr));
    result = MapFile::ReadRiff(Bytes(out.data, out.data + out.count));
    EXPECT_EQ((Bytes{MapFile::kOccluders}), result[ChunkId(MapFile::kOccluders, 2)]) << "what the section wrote";

    // A section without data and without create is missing; one whose bloat fails stops the
    // walk, and nothing is written out.
    Take();
    g_failBloat = MapFile::kCubeMap;
    out.count = 0;
    TestLogCapture log;
    EXPECT_FALSE(
        MapDataBloat(u"src", file.data(), (u32)file.size(), MAP_TYPE_CLIENT, 2, &progress, &out, nullptr, nullptr));
    // The failing section is the last one recorded, and no destroy calls follow.
    EXPECT_EQ((std::vector<std::string>{"bloat0", "bloat12", "bloat4", "bloat3", "bloat14", "bloat19"}), Take());
    EXPECT_TRUE(log.Has(2, "Map 'src' corrupt chunk 'CubeMap Stripped Data'"));
    EXPECT_EQ(0u, out.count);
    // The same progress object serves every bloat in this test, so a failed one must leave its
    // range stack at the seed too.
    EXPECT_EQ(1u, progress.ranges.count);
    g_failBloat = 0xFFFF;
    // Both steps are needed to make the section missing: as long as it has a create function, an
    // absent chunk is not an error.
    g_mapSections[MapFile::kZones].create = nullptr;
    r.Drop(ChunkId(MapFile::kZones, 1));
    file = r.Write();
    EXPECT_FALSE(
        MapDataBloat(u"src", file.data(), (u32)file.size(), MAP_TYPE_CLIENT, 2, &progress, &out, nullptr, nullptr));
    EXPECT_TRUE(log.Has(2, "Map 'src' missing chunk 'Zones Stripped Data'"));
}

}  // namespace
