// Map sounds: regions weighed at the listener, the two lists of playing sounds, cinematics,
// and the section's bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Map/MapSounds.h"
#include "Engine/Map/MapTestUtil.h"

namespace mapsoundstest {
namespace {

using MapFile::Bytes;
using MapFile::SoundRegion;

// The section's name list: a.mp3 .. e.mp3, then the map's own m.mp3 and dom.mp3.
const std::vector<std::u16string> kNames = {u"a.mp3", u"b.mp3", u"c.mp3", u"d.mp3", u"e.mp3", u"m.mp3", u"dom.mp3"};
// The values are indices into kNames and must keep its order. NONE stands for no sound and is no
// index.
enum : u16 { A, B, C, D, E, M, DOM, NONE = 0xFFFF };

// Builds the list the import reads: names one after another, each ended by a zero, with an empty
// name closing the list.
std::u16string Packed(const std::vector<std::u16string>& names) {
    std::u16string list;
    for (const std::u16string& n : names) {
        list += n;
        list.push_back(0);
    }
    return list;  // c_str() adds the ending empty name
}

// Each test calls Make once and then moves the listener with Update. The recorder gathers the
// calls of all updates, so a test clears them before a step it wants to see alone.
class MapSoundsTest : public testing::Test {
protected:
    MapTest::SoundRecorder sound;
    MapSounds* s = nullptr;

    void TearDown() override {
        MapSoundsDestroy(s);
        // Names are counted references shared by all loaded sections, so a count above 0 after the
        // destruction means that a release was missed.
        EXPECT_EQ(0u, MapSoundNameCount());
    }
    void Make(u16 mixed, u16 dominant, const std::vector<SoundRegion>& regions) {
        Bytes b = MapFile::Sounds(mixed, dominant, regions);
        std::u16string list = Packed(kNames);
        s = MapSoundsImport(b.data(), (u32)b.size(), list.c_str());
        ASSERT_NE(nullptr, s);
    }
    // The volumes set in one update, by sound name.
    std::map<std::u16string, float> Update(float x, float y) {
        const float at[2] = {x, y};
        MapSoundsUpdate(s, at);
        std::map<Handle, std::u16string> names;
        // Handles are matched to names after the update, from the entries still listed. A sound
        // set and then dropped in the same update would appear under an empty name, and of several
        // volumes for one sound the last stays.
        for (MapSoundList* l : {&s->mixed, &s->dominant})
            for (u32 i = 0; i < l->entries.count; i++) names[l->entries.data[i].sound] = l->entries.data[i].name;
        std::map<std::u16string, float> volumes;
        for (const MapTest::SoundCall& c : sound.calls)
            if (c.what == "volume") volumes[names[c.sound]] = c.volume;
        return volumes;
    }
    std::vector<MapTest::SoundCall> Calls(const std::string& what) {
        std::vector<MapTest::SoundCall> out;
        for (const MapTest::SoundCall& c : sound.calls)
            if (c.what == what) out.push_back(c);
        return out;
    }
};

TEST_F(MapSoundsTest, OutsideEveryRegionTheMapsOwnSoundsPlay) {
    // A region is given as mixed sound, dominant sound, x, y, then the inner, outer and middle
    // radius. This one is 10000 units away, far beyond its outer radius of 300.
    Make(M, DOM, {{A, B, 10000, 0, 100, 300, 200}});
    std::map<std::u16string, float> v = Update(0, 0);
    EXPECT_EQ((std::map<std::u16string, float>{{u"m.mp3", 1.0f}, {u"dom.mp3", 1.0f}}), v);
    std::vector<MapTest::SoundCall> plays = Calls("play");
    ASSERT_EQ(2u, plays.size());
    EXPECT_EQ(0u, plays[0].value) << "mixed sounds with play flags 0";
    EXPECT_EQ(3u, plays[1].value) << "dominant sounds with play flags 3";
    sound.calls.clear();
    Update(1, 1);
    EXPECT_TRUE(Calls("play").empty()) << "playing sounds go on";
}

TEST_F(MapSoundsTest, OverlappingRegionsShareTheMix) {
    Make(M, NONE, {{A, NONE, 0, 0, 100, 300, 200}, {B, NONE, 0, 0, 100, 300, 200}});
    EXPECT_EQ((std::map<std::u16string, float>{{u"a.mp3", 0.5f}, {u"b.mp3", 0.5f}}), Update(0, 0))
        << "weights 1 and 1 of a total of 2; the map's mixed sound is not needed";
    sound.calls.clear();
    // Half way through the fade band of both: each weight 0.5, total 1; the map fills nothing.
    float r = sqrtf((100.0f * 100 + 300.0f * 300) / 2);
    // A weight falls with the squared distance: (300² - d²) / (300² - 100²). Here d² is 50000, so
    // the weight is 40000 / 80000 = 0.5.
    std::map<std::u16string, float> v = Update(r, 0);
    EXPECT_NEAR(0.5f, v[u"a.mp3"], 1e-4f);
    EXPECT_NEAR(0.5f, v[u"b.mp3"], 1e-4f);
    EXPECT_EQ(0u, v.count(u"m.mp3"));
}

TEST_F(MapSoundsTest, DominantSoundsByClass) {
    Make(NONE, DOM, {{NONE, C, 0, 0, 100, 300, 200}});
    // Class 0 is inside the inner radius, where the sound has its full volume: 50 is less than
    // 100.
    EXPECT_EQ((std::map<std::u16string, float>{{u"c.mp3", 1.0f}}), Update(50, 0)) << "class 0";
    sound.calls.clear();
    float d2 = 150.0f * 150;
    // Class 1 lies between the inner and middle radius, where the volume falls to 0 at the middle
    // one: (40000 - 22500) / 30000, about 0.583.
    EXPECT_NEAR((200.0f * 200 - d2) / (200.0f * 200 - 100.0f * 100), Update(150, 0)[u"c.mp3"], 1e-5f) << "class 1";
    // Between the middle and outer radius the region's own sound is silent and the map's
    // dominant sound rises from 0 at the middle radius to 1 at the outer one.
    sound.calls.clear();
    std::map<std::u16string, float> v = Update(250, 0);
    EXPECT_EQ(0u, v.count(u"c.mp3"));
    // Here (62500 - 40000) / 50000 = 0.45.
    EXPECT_NEAR((250.0f * 250 - 200.0f * 200) / (300.0f * 300 - 200.0f * 200), v[u"dom.mp3"], 1e-5f);
    std::vector<MapTest::SoundCall> stops = Calls("stop");
    ASSERT_EQ(1u, stops.size()) << "the vanished region sound fades out";
    EXPECT_EQ(1000u, stops[0].value);
    EXPECT_EQ(1u, Calls("release").size());
    sound.calls.clear();
    // Just past the middle radius the map's sound is nearly silent, so it comes in without a jump
    // where the region's sound ends.
    EXPECT_NEAR(0.0f, Update(200.01f, 0)[u"dom.mp3"], 1e-3f);
}

TEST_F(MapSoundsTest, TheBestPlacedRegionIsDominant) {
    // Same class: the nearer wins, and an exact tie goes to the later region.
    Make(NONE, NONE, {{NONE, A, 0, 0, 100, 300, 200}, {NONE, B, 10, 0, 100, 300, 200}, {NONE, C, 5, 0, 100, 300, 200}});
    // From x = 8 the centres are 8, 2 and 3 away, so b wins although c comes later: the order in
    // the file decides only between equals.
    EXPECT_EQ((std::map<std::u16string, float>{{u"b.mp3", 1.0f}}), Update(8, 0));
    sound.calls.clear();
    EXPECT_EQ((std::map<std::u16string, float>{{u"c.mp3", 1.0f}}), Update(5, 0));
    sound.calls.clear();
    EXPECT_EQ((std::map<std::u16string, float>{{u"c.mp3", 1.0f}}), Update(7.5f, 0)) << "c and b tie: the later";
}

TEST_F(MapSoundsTest, AtMostFourMixedSounds) {
    Make(NONE, NONE,
         {{A, NONE, 0, 0, 100, 900, 500},
          {B, NONE, 0, 0, 100, 800, 500},
          {C, NONE, 0, 0, 100, 700, 500},
          {D, NONE, 0, 0, 100, 600, 500},
          {E, NONE, 0, 0, 100, 550, 500}});
    // At 300 the five weights run from 0.9 for a down to about 0.73 for e, all above 0, so only
    // the limit of four can keep one out.
    std::map<std::u16string, float> v = Update(300, 0);
    EXPECT_EQ(4u, v.size());
    EXPECT_EQ(4u, s->mixed.entries.count);
    float sum = 0;
    for (auto& kv : v) sum += kv.second;
    // Dividing by the total of all five weights would leave the sum clearly below 1, so the limit
    // has to be applied before the volumes are shared out.
    EXPECT_NEAR(1.0f, sum, 1e-5f) << "normalised by the total of the sounds kept";
}

TEST_F(MapSoundsTest, CinematicsSilenceTheDominantList) {
    Make(M, DOM, {});
    Update(0, 0);
    sound.calls.clear();
    // The first flag switches the dominant list. Turning it off stops its sound at once, without
    // waiting for an update, and with 500 where a region left behind uses 1000.
    MapSoundsSetEnabled(s, false, true);
    std::vector<MapTest::SoundCall> stops = Calls("stop");
    ASSERT_EQ(1u, stops.size());
    EXPECT_EQ(500u, stops[0].value);
    EXPECT_EQ(0u, s->dominant.entries.count);
    sound.calls.clear();
    EXPECT_EQ((std::map<std::u16string, float>{{u"m.mp3", 1.0f}}), Update(0, 0)) << "a list that is off adds nothing";
    MapSoundsSetEnabled(s, true, true);
    // Cleared after switching the list on, so that the play counted below belongs to the update.
    sound.calls.clear();
    Update(0, 0);
    ASSERT_EQ(1u, Calls("play").size()) << "restarted at the next update";
    EXPECT_EQ(u"dom.mp3", Calls("play")[0].name);
}

TEST_F(MapSoundsTest, SoundsThatCannotStartStaySilent) {
    Make(M, NONE, {});
    sound.refuse = true;
    Update(0, 0);
    Update(0, 0);
    EXPECT_EQ(1u, Calls("play").size()) << "never retried";
    EXPECT_TRUE(Calls("volume").empty());
    // The failed entry stays in the list with its mark. Removing it would make the sound look new
    // at the next update and try it again.
    EXPECT_EQ(1u, s->mixed.entries.data[0].failed);
}

TEST_F(MapSoundsTest, EqualInnerAndOuterRadiusIsNoDivision) {
    // All three radii are equal and the listener stands exactly on them, so the fade band has no
    // width and the weight's divisor would be 0. The sound must then have its full volume.
    Make(NONE, NONE, {{A, NONE, 0, 0, 100, 100, 100}});
    std::map<std::u16string, float> v = Update(100, 0);
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ(1.0f, v[u"a.mp3"]);
}

TEST(MapSoundsSection, Import) {
    std::u16string list = Packed(kNames);
    // Regions with unordered radii or no inner radius are skipped; names are interned
    // without regard to case.
    Bytes b = MapFile::Sounds(M, NONE,
                              {{A, NONE, 0, 0, 100, 50, 200},
                               {A, NONE, 0, 0, 0, 50, 20},
                               {A, B, 0, 0, 10, 50, 20},
                               {NONE, NONE, 0, 0, 10, 50, 50}});
    std::u16string upper = Packed({u"A.MP3", u"b.mp3", u"c.mp3", u"d.mp3", u"e.mp3", u"m.mp3", u"dom.mp3"});
    MapSounds* s = MapSoundsImport(b.data(), (u32)b.size(), list.c_str());
    ASSERT_NE(nullptr, s);
    // The first region's middle radius lies beyond its outer one and the second has no inner
    // radius. The fourth is kept although it names no sound and its middle and outer radii are
    // equal.
    EXPECT_EQ(2u, s->regions.count);
    // Radii are stored squared, so the middle radius of 20 becomes 400 and can be compared with
    // squared distances.
    EXPECT_FLOAT_EQ(400, s->regions.data[0].middle2);
    MapSounds* t = MapSoundsImport(b.data(), (u32)b.size(), upper.c_str());
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(s->regions.data[0].mixed, t->regions.data[0].mixed) << "one name for both";
    // The names are m, a and b, counted once although two sections hold them.
    EXPECT_EQ(3u, MapSoundNameCount());
    // Destroying one section must only give up its own references, since the other still uses the
    // same names.
    MapSoundsDestroy(t);
    MapSoundsDestroy(s);
    EXPECT_EQ(0u, MapSoundNameCount());

    struct Row {
        const char* what;
        Bytes bytes;
        const char16_t* names;
    };
    Bytes noEnd = MapFile::Sounds(M, NONE, {});
    noEnd.pop_back();
    Bytes cutRegion = MapFile::Sounds(M, NONE, {{A, NONE, 0, 0, 10, 50, 20}});
    // Five bytes remove the end tag and reach into the region before it.
    cutRegion.resize(cutRegion.size() - 5);
    const Row rows[] = {
        {"version 1", MapFile::Sounds(M, NONE, {}, 1), list.c_str()},
        {"a map name past the list", MapFile::Sounds(7, NONE, {}), list.c_str()},
        {"a region name past the list", MapFile::Sounds(NONE, NONE, {{A, 9, 0, 0, 10, 50, 20}}), list.c_str()},
        {"names without a list", MapFile::Sounds(M, NONE, {}), nullptr},
        {"no end tag", noEnd, list.c_str()},
        {"a region cut", cutRegion, list.c_str()},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(nullptr, MapSoundsImport(r.bytes.data(), (u32)r.bytes.size(), r.names)) << r.what;
        // A failed import must also release the names it had already taken, for instance the map's
        // own before a bad region.
        EXPECT_EQ(0u, MapSoundNameCount()) << r.what;
    }
    // A section made empty, without an import, must accept an update and start nothing.
    s = MapSoundsCreate();
    const float at[2] = {0, 0};
    MapSoundsUpdate(s, at);
    EXPECT_EQ(0u, s->mixed.entries.count);
    MapSoundsDestroy(s);
    // Releasing a name that was never taken is a caller's mistake and asserts.
    EXPECT_ED_ASSERT_IN(MapSoundNameRelease(u"never"), "MapSounds");
}

}  // namespace

}  // namespace mapsoundstest
