// Loading model files: the records' counts and defaults, the failure codes and their log
// lines, the one rebloat, the impostor rule and the cache that shares records by name.
#include <gtest/gtest.h>

#include "Base/Rtl/File.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestLog.h"

namespace {

// Checks the model loader by writing synthesised streams into a temporary archive, loading them by
// id name and comparing the resulting records and log lines with what the file held. A case stores
// its stream first, then starts the log capture, then constructs a Loaded, because loading happens
// in that constructor. The geometry and animation records come from a cache shared by name, so
// Loaded gives them back and flushes it before the next case. Other cases call the opening step
// directly to see when a packed stream is turned into a bloated one.
struct IdName {
    wchar name[FILE_ID_NAME_CHARS];
    explicit IdName(u32 id) { FileMakeIdName(id, name); }
};

// Holds one reference to each record for the length of a scope. The flush has to follow both
// releases, since it is meant to drop records that nobody holds; a record left in the cache could
// answer a later load of the same name.
struct Loaded {
    ModelGeometry* g = nullptr;
    ModelAnimation* a = nullptr;
    explicit Loaded(const wchar* name) { ModelLoadFile(name, &g, &a, nullptr); }
    ~Loaded() {
        ModelFileCacheRelease(g, 1);
        ModelFileCacheRelease(a, 1);
        ModelFileCacheFlush();
    }
};

TEST(MdlFile, RecordsFromTheBloatedStream) {
    Archive archive("mdl_file.dat");
    TestGeom g;
    g.geosets.push_back({});
    g.geosets.push_back({{0, 1, 2, 2, 1, 0}, 3, 0, 4});
    g.lights = {{1, 10, 20, 30}};
    TestAnim a;
    // The first number of a record is its slot and the other three are the values, so {2, 5, 6, 7}
    // puts 5 at extents[2][0].
    a.extents = {{0, 10, 80, 0}, {2, 5, 6, 7}};
    // A sequence is id, start, end and loop offset. The second one lasts 4000 and loops from 1000,
    // inside its length.
    a.seqs = {{5, 0, 1000}, {7, 1000, 5000, 1000}};
    a.links = {{0x1234, {1, 2, 3}}};
    PutStream(0x100, MDL_STREAM_BLOATED, MakeModel(g, a));
    IdName name(0x100);
    Loaded m(name.name);
    ASSERT_EQ(2u, m.g->geosets.size());
    EXPECT_EQ(6u, m.g->geosets[1].indexCounts[0]);
    EXPECT_EQ(3u, m.g->geosets[1].indexCounts[1]);
    EXPECT_EQ(3u, m.g->geosets[1].indexCounts[2]);
    EXPECT_EQ(1u, m.g->boneSlots);
    ASSERT_EQ(1u, m.g->lights.size());
    EXPECT_EQ(1u, m.g->lights[0].type);
    ASSERT_EQ(2u, m.a->sequences.size());
    EXPECT_EQ(7u, m.a->sequences[1].id);
    EXPECT_EQ(1000, m.a->sequences[1].loopOffset);
    // Slot 0 and 2 are stored, slot 1 takes the first record.
    EXPECT_FLOAT_EQ(10, m.a->extents[0][0]);
    EXPECT_FLOAT_EQ(10, m.a->extents[1][0]);
    EXPECT_FLOAT_EQ(5, m.a->extents[2][0]);
    EXPECT_EQ(0x1234u, m.a->links[0].key);
    EXPECT_TRUE(m.a->flags & MDL_ANIM_ANIMATED);
}

// A stored distance of 0 or -1 is replaced by one worked out from the extents and kept within 3000
// to 16000. Twice the first extent is scaled by about 6.788: 400 gives 800 and about 5430, which
// stands, while 2000 gives 4000 and about 27150, which is lowered to 16000. The limits do not
// touch a positive stored distance such as 20000.
TEST(MdlFile, ImpostorDistanceDefaultsAndClamps) {
    Archive archive("mdl_impostor.dat");
    struct Case {
        std::vector<std::array<f32, 4>> extents;
        f32 stored, expected;
    } cases[] = {
        {{}, 0, 3000},                       // 72 * 5.2083335 * 1.3032253 = 488.7, raised
        {{{0, 2000, 100, 0}}, 0, 16000},     // lowered
        {{{0, 400, 100, 0}}, -1, 800 * 5.2083335f * 1.3032253f},
        {{{0, 2000, 100, 0}}, 20000, 20000},  // a stored distance stands
    };
    u32 id = 0x200;
    for (const Case& c : cases) {
        TestAnim a;
        a.extents = c.extents;
        a.impostor = c.stored;
        PutStream(++id, MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
        IdName name(id);
        Loaded m(name.name);
        EXPECT_FLOAT_EQ(c.expected, m.a->impostorDistance) << id;
    }
}

TEST(MdlFile, FailuresLogTheirCodeAndLeaveDefaults) {
    Archive archive("mdl_fail.dat");
    struct Case {
        const char* what;
        TestGeom g;
        TestAnim a;
        std::string line;
    } cases[11];
    cases[0].what = "no sequences";
    cases[0].a.seqs.clear();
    cases[0].line = "(8)";
    cases[1].what = "bytes after the geometry";
    // Four spare bytes after an otherwise valid geometry are enough to refuse it: the parse must
    // end exactly where the data does.
    cases[1].g.tail.u32_(1);
    cases[1].line = "(4)";
    cases[2].what = "material count 255";
    cases[2].g.materials = 255;
    cases[2].line = "(11)";
    cases[3].what = "a loop offset past the end";
    // The offset equals the sequence's end, so the first refused value is tested: a loop must
    // start before the end.
    cases[3].a.seqs = {{1, 0, 100, 100}};
    cases[3].line = "(8)";
    cases[4].what = "a vertex group of five bones";
    cases[4].g.geosets.push_back({});
    cases[4].g.geosets[0].groups = {5};
    // The palette gets five entries to match the group, so the group's size is what fails and not
    // a palette that is too short.
    cases[4].g.geosets[0].palette = {0, 1, 2, 3, 4};
    cases[4].line = "(14)";
    cases[5].what = "an index past the vertices";
    cases[5].g.geosets.push_back({});
    cases[5].g.geosets[0].indices = {0, 1, 3};
    cases[5].line = "(14)";
    cases[6].what = "a material program kind of 3";
    cases[6].g.materialProgram = 3;
    cases[6].line = "(11)";
    // Ranges the particle system draws from run from low to high.
    cases[7].what = "a cloud whose particles live 2 s down to 1 s";
    cases[7].g.clouds = 1;
    cases[7].g.cloudLife = {2, 1};
    cases[7].line = "(15)";
    cases[8].what = "an emitter whose spread runs from 2 down to 1";
    cases[8].g.clouds = 1;
    cases[8].g.emitters = {{0, 0}};
    cases[8].g.emitterSpread = {2, 1};
    cases[8].line = "(15)";
    cases[9].what = "an emitter that would keep 10,000 particles alive";
    cases[9].g.clouds = 1;
    cases[9].g.emitters = {{0, 0}};  // one every 0.1 s
    // At one particle every 0.1 s, a life of up to 1000 s would keep 1000 / 0.1 = 10,000 alive.
    cases[9].g.cloudLife = {1, 1000};
    cases[9].line = "(15)";
    cases[10].what = "a cloud whose sprite frames turn 1e30 times a second";
    cases[10].g.clouds = 1;
    cases[10].g.cloudGrid = {2, 2, 0, 4};
    cases[10].g.cloudFrameRate = 1e30f;
    cases[10].line = "(15)";
    u32 id = 0x300;
    for (Case& c : cases) {
        // Values unlike the defaults, so that finding 36 after a failure shows the defaults were
        // kept and not the file's 1.
        c.a.extents = {{0, 1, 2, 3}};
        PutStream(++id, MDL_STREAM_BLOATED, MakeModel(c.g, c.a));
        IdName name(id);
        TestLogCapture log;
        Loaded m(name.name);
        char expect[64];
        // The width of 8 counts the 0x, so id 0x301 prints as 0x000301.
        snprintf(expect, sizeof expect, "Model: load failed on '%#08x' %s", id, c.line.c_str());
        EXPECT_TRUE(log.Has(2, expect)) << c.what;
        // A failure may lie in either part, so it is enough that one of the two records stayed
        // empty.
        EXPECT_TRUE(m.g->geosets.empty() || m.a->sequences.empty()) << c.what;
        if (m.a->sequences.empty()) { EXPECT_FLOAT_EQ(36, m.a->extents[0][0]) << c.what; }
    }
}

// Version 37 in the bloated stream fails with code 6, which makes the loader bloat the packed
// stream again and parse the result.
TEST(MdlFile, AnOldVersionIsRebloatedOnce) {
    Archive archive("mdl_rebloat.dat");
    TestAnim a;
    a.version = 37;
    a.extents = {{0, 1, 2, 3}};
    PutStream(0x400, MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
    // The packed stream bloats into a model without an animation part: the second parse is
    // a success that keeps the defaults.
    Bytes names;
    names.u32_(0);
    PutStream(0x400, MDL_STREAM_PACKED, MakeImage(2, {{3003, names.b}}));
    IdName name(0x400);
    TestLogCapture log;
    Loaded m(name.name);
    EXPECT_TRUE(log.Has(2, "Model: load failed on '0x000400' (6)"));
    // Exactly one line: a second parse must not start another rebloat, or a bad file could loop
    // for ever.
    EXPECT_EQ(1u, log.Count("Model: rebloating '0x000400'"));
    // 72 is the default; the old stream's 2 must not survive into the record.
    EXPECT_FLOAT_EQ(72, m.a->extents[0][1]);
    EXPECT_TRUE(m.a->sequences.empty());
}

// Flag 0x2 makes the call a probe: with 0x3 a missing bloated stream gives null, with no log line
// and nothing written. With 0x1 alone the packed stream is bloated and stored, and a file with
// neither stream is logged.
TEST(MdlFile, OpeningBloatsAMissingStreamUnlessProbing) {
    Archive archive("mdl_open.dat");
    Bytes names;
    names.u32_(1).u32_(0);
    PutStream(0x500, MDL_STREAM_PACKED, MakeImage(2, {{3003, names.b}}));
    IdName name(0x500);
    {
        TestLogCapture log;
        EXPECT_EQ(nullptr, ModelOpenBloated(name.name, 0x3));
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_TRUE(Stream(0x500, MDL_STREAM_BLOATED).empty());
    }
    HFile f = ModelOpenBloated(name.name, 0x1);
    ASSERT_NE(nullptr, f);
    HandleClose(f);
    // Read back from the archive, to show that the bloated result was stored and not just handed
    // out.
    std::vector<u8> bloated = Stream(0x500, MDL_STREAM_BLOATED);
    EXPECT_TRUE(ReadImage(bloated.data(), (u32)bloated.size()).count(4005));

    TestLogCapture log;
    IdName missing(0x501);
    EXPECT_EQ(nullptr, ModelOpenBloated(missing.name, 0x1));
    EXPECT_TRUE(log.Contains("Model: file '0x000501' could not be opened"));
}

TEST(MdlFile, AnotherKindOfChunkFileIsNoModel) {
    Archive archive("mdl_kind.dat");
    // Kind 2 is left out because it is the one that the images of loadable models carry.
    for (u32 kind : {1u, 3u, 4u, 6u}) {
        PutStream(0x600 + kind, MDL_STREAM_BLOATED, MakeModel(TestGeom(), TestAnim(), {}, kind));
        IdName name(0x600 + kind);
        TestLogCapture log;
        Loaded m(name.name);
        char expect[64];
        snprintf(expect, sizeof expect, "Model: invalid model file '%#08x'", 0x600 + kind);
        EXPECT_TRUE(log.Has(2, expect));
        EXPECT_TRUE(m.a->sequences.empty());
    }
}

// One geoset of 297 indices (99 triangles) loses the impostor and one of 300 (100 triangles) keeps
// it. A second geoset keeps it even at 3 indices each, while a height of 1.5 loses it despite 300
// indices.
TEST(MdlFile, SmallPlainModelsLoseTheirImpostor) {
    Archive archive("mdl_rule.dat");
    struct Case {
        u32 indices;
        u32 geosets;
        f32 height;
        bool keeps;
    } cases[] = {{297, 1, 72, false}, {300, 1, 72, true}, {3, 2, 72, true}, {300, 1, 1.5f, false}};
    u32 id = 0x700;
    for (const Case& c : cases) {
        TestGeom g;
        for (u32 k = 0; k < c.geosets; ++k) {
            TestGeoset gs;
            // Only the count matters here; repeating index 0 stays within the vertices at any
            // length.
            gs.indices.assign(c.indices, 0);
            g.geosets.push_back(gs);
        }
        TestAnim a;
        a.flags = 0x2;
        a.extents = {{0, 36, c.height, 0}};
        PutStream(++id, MDL_STREAM_BLOATED, MakeModel(g, a));
        IdName name(id);
        Loaded m(name.name);
        EXPECT_EQ(c.keeps, (m.a->flags & MDL_ANIM_IMPOSTOR) != 0) << c.indices << " " << c.geosets;
    }
}

// The model has sequences of its own, but it names an animation source that has none, and that
// alone fails the load with code 2. No packed stream is stored for it, so the rebloat that follows
// cannot rescue it.
TEST(MdlFile, AnAnimationSourceWithoutSequencesFailsTheModel) {
    Archive archive("mdl_source.dat");
    IdName source(0x801);
    TestAnim empty;
    empty.seqs.clear();
    PutStream(0x801, MDL_STREAM_BLOATED, MakeModel(TestGeom(), empty));
    // The source list is a count followed by names in 16-bit characters, each ended by a zero.
    Bytes list;
    list.u32_(1);
    for (int i = 0; source.name[i]; ++i) list.u16_(source.name[i]);
    list.u16_(0);
    TestAnim a;
    std::map<u32, std::vector<u8>> chunks = {{4001, a.Chunk()}, {4008, list.b}};
    PutStream(0x800, MDL_STREAM_BLOATED, MakeImage(2, chunks));
    IdName name(0x800);
    TestLogCapture log;
    Loaded m(name.name);
    EXPECT_TRUE(log.Has(2, "Model: load failed on '0x000800' (2)"));
    EXPECT_TRUE(log.Has(1, "Model: rebloating '0x000800'"));
    EXPECT_TRUE(m.a->sequences.empty());
}

}  // namespace
