// The composite data file: lists and records as the format packs them, the fall-back to a
// profession's home race, refusal of every malformed file with the data kept as it was, the
// queries of composite ids and the download manifests.
#include <gtest/gtest.h>

#include "Av/CpsContentWriter.h"
#include "Av/CpsInt.h"
#include "Av/CpsTestFiles.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlInt.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u32> Words;

// Three records: 1 a base part of profession 1 (geometry and texture 0), 2 with no files at
// all, 3 an item of class 15 with its own geometry and a sex-1 texture 1 with mask; 4 an
// item marked DEV. Two races; lists of profession 1 in race 0 and of profession 7 (home race
// 1) in race 1.
CpsTestData Sample() {
    CpsTestData d;
    d.races = 2;
    d.Add(CpsTestWord(3, 1), {{1, 5000}, {2, 5002}});
    d.Add(CpsTestWord(4, 0));
    d.Add(CpsTestWord(15, 1, CPS_DATA_ADDS_TO_BASE), {{11, 6000}, {9, 6010}, {10, 6020}});
    d.Add(CpsTestWord(16, 1, CPS_DATA_DEV), {{1, 7000}});
    d.List(0, 1, 3, {1, 2});
    d.List(1, 7, 4, {3});
    return d;
}

u32 Parse(const std::vector<u8>& b) { return CpsDataParse(b.data(), (u32)b.size()); }

struct CpsDataTest : ::testing::Test {
    void TearDown() override { CpsDataClear(); }
};

TEST_F(CpsDataTest, RecordsAndListsAsPacked) {
    std::vector<u8> b = Sample().Bytes();
    ASSERT_EQ(1u, Parse(b));
    u32 count = 0;
    const CpsRecord* table = CpsDataGetTable(&count);
    ASSERT_EQ(5u, count);
    EXPECT_EQ((Words{CpsTestWord(3, 1) | 3, 5000, 5002, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Words(table[1].w, table[1].w + 12));
    EXPECT_EQ(CpsTestWord(4, 0), table[2].w[0]);  // no file ids: four bytes
    EXPECT_EQ((Words{6010, 6020, 6000}), (Words{table[3].w[9], table[3].w[10], table[3].w[11]}));
    u32 n = 0;
    const u16* list = CpsGetCompositeList(3, 0, 1, &n);
    ASSERT_EQ(2u, n);
    EXPECT_EQ((Words{1, 2}), (Words{list[0], list[1]}));

    // Class, item and match queries; id 0 and ids past the table are of class 20.
    struct Case {
        u32 id, cls, item;
    } cases[] = {{0, 20, 0}, {1, 3, 0}, {2, 4, 0}, {3, 15, 1}, {4, 16, 1}, {5, 20, 0}, {70000, 20, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.cls, CpsGetCompositeClass(c.id)) << c.id;
        EXPECT_EQ(c.item, CpsIsItemComposite(c.id)) << c.id;
    }
    EXPECT_EQ(1u, CpsCompositeMatches(3, 1, 15));
    EXPECT_EQ(0u, CpsCompositeMatches(3, 2, 15));
    EXPECT_EQ(0u, CpsCompositeMatches(3, 1, 14));

    // Bytes after the last whole record (fewer than four) are not a record.
    b.push_back(1);
    b.push_back(2);
    ASSERT_EQ(1u, Parse(b));
    CpsDataGetTable(&count);
    EXPECT_EQ(5u, count);
}

TEST_F(CpsDataTest, EmptyListsFallBackToTheHomeRaceButNotPastTheRaces) {
    ASSERT_EQ(1u, Parse(Sample().Bytes()));
    u32 n = 7;
    // Profession 7's home race is 1: race 0's empty list gives race 1's.
    const u16* list = CpsDataGetList(4, 0, 7, &n);
    ASSERT_EQ(1u, n);
    EXPECT_EQ(3u, list[0]);
    // Race 2 is past the file's two races: empty although the home race has the list.
    EXPECT_EQ(nullptr, CpsDataGetList(4, 2, 7, &n));
    EXPECT_EQ(0u, n);
    // Neither race nor home race has it.
    EXPECT_EQ(nullptr, CpsDataGetList(5, 1, 1, &n));
    EXPECT_EQ(0u, n);
    EXPECT_ED_ASSERT_IN(CpsDataGetList(20, 0, 1, &n), "CpsData");
    EXPECT_ED_ASSERT_IN(CpsDataGetList(3, 0, 11, &n), "CpsData");
}

// Every malformed file is refused with a line naming the fault, and what was loaded stays.
TEST_F(CpsDataTest, MalformedFilesAreRefusedAndTheDataStays) {
    ASSERT_EQ(1u, Parse(Sample().Bytes()));
    const std::vector<u8> good = Sample().Bytes();
    // The offset of the records: after the race count and 2 x 220 lists, three of them holding
    // 2, 1 ids.
    const size_t records = 1 + 2 * 220 * 2 + 2 * 3;
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* line;
    };
    auto cut = [&](size_t n) { return std::vector<u8>(good.begin(), good.begin() + n); };
    auto withRecord = [&](u32 word) {
        CpsTestData d = Sample();
        d.Add(word);
        return d.Bytes();
    };
    // A file id that no archive name can be made of; for a texture, one whose half-resolution
    // file (the id + 1) cannot.
    auto withFile = [&](u32 word, u32 file) {
        CpsTestData d = Sample();
        d.Add(CpsTestWord(15, 1), {{word, file}});
        return d.Bytes();
    };
    auto withList = [&](u16 id) {
        CpsTestData d = Sample();
        d.List(1, 2, 9, {3, id});
        return d.Bytes();
    };
    // Record 1 is {word, 5000, 5002}: 12 bytes; record 3 starts 16 bytes later.
    Case cases[] = {
        {"no bytes", {}, "no race count"},
        {"lists cut", cut(100), "list count past the end"},
        {"a list's ids cut", cut(1 + 23 * 2 + 2 + 1), "list past the end"},
        {"record cut in its file ids", cut(records + 4 + 8), "record's file ids past the end"},
        {"class 20", withRecord(20u << 22), "record class outside 0-19"},
        {"profession 11", withRecord(CpsTestWord(3, 11)), "record profession outside 0-10"},
        {"a skeleton's file id of 0x80000000", withFile(1, 0x80000000u), "record's file id out of range"},
        {"an item's geometry file id of 0xFFFFFFFF", withFile(11, 0xFFFFFFFFu), "record's file id out of range"},
        {"a texture's file id of 0xFFFFFFFF", withFile(2, 0xFFFFFFFFu), "record's file id out of range"},
        {"a mask's file id of 0x7FFFFFFF", withFile(10, 0x7FFFFFFFu), "record's file id out of range"},
        {"listed id 0", withList(0), "listed composite id outside the table"},
        {"listed id past the table", withList(5), "listed composite id outside the table"},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        EXPECT_EQ(0u, Parse(c.bytes)) << c.what;
        EXPECT_TRUE(log.Contains(c.line)) << c.what;
        EXPECT_EQ(15u, CpsGetCompositeClass(3)) << c.what << ": the loaded data stays";
    }
    // A file that ends exactly after a record parses.
    CpsTestData exact;
    exact.Add(CpsTestWord(3, 1), {{1, 5000}});
    EXPECT_EQ(1u, Parse(exact.Bytes()));
    u32 count = 0;
    CpsDataGetTable(&count);
    EXPECT_EQ(2u, count);
}

TEST_F(CpsDataTest, ManifestsListTheFilesOfTheirComposites) {
    ASSERT_EQ(1u, Parse(Sample().Bytes()));
    TestLogCapture log;
    Array<u32> m;
    const u32 ids[4] = {1, 3, 4, 9};
    EXPECT_EQ(&m, CpsAddToManifest(4, ids, &m));
    // A non-item is logged once and still adds its files; a DEV record adds nothing; an id
    // outside the table is logged and skipped.
    EXPECT_EQ((Words{5000, 5002, 6010, 6020, 6000}), Words(m.data, m.data + m.count));
    EXPECT_EQ(1u, log.Count("Non-item composite 1 requested for manifest"));
    EXPECT_EQ(0u, log.Count("Non-item composite 3"));
    EXPECT_TRUE(log.Contains("Composite 9 requested for manifest is not in the composite data"));
    // All composites: texture files in their half-resolution form (id + 1), geometry as stored.
    Array<u32> all;
    CpsAddAllToManifest(&all);
    EXPECT_EQ((Words{5000, 5003, 6011, 6021, 6000}), Words(all.data, all.data + all.count));
    EXPECT_ED_ASSERT_IN(CpsAddToManifest(1, nullptr, &m), "CpsApi");
    EXPECT_ED_ASSERT_IN(CpsAddAllToManifest(nullptr), "CpsApi");

    // The largest ids that name files: a geometry of 0x7FFFFFFF, a texture whose half-resolution
    // file is 0x7FFFFFFF.
    CpsTestData largest;
    largest.Add(CpsTestWord(15, 1), {{6, 0x7FFFFFFFu}, {7, 0x7FFFFFFEu}});
    ASSERT_EQ(1u, Parse(largest.Bytes()));
    all.count = 0;
    CpsAddAllToManifest(&all);
    EXPECT_EQ((Words{0x7FFFFFFFu, 0x7FFFFFFFu}), Words(all.data, all.data + all.count));
    // Words no file could have come from are never listed, and id 0 never.
    const u32 unusable[11] = {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 17};
    CpsDataSetRecord(2, CpsTestWord(15, 1), unusable);
    all.count = m.count = 0;
    CpsAddAllToManifest(&all);
    const u32 two = 2;
    CpsAddToManifest(1, &two, &m);
    EXPECT_EQ((Words{0x7FFFFFFFu, 0x7FFFFFFFu, 17}), Words(all.data, all.data + all.count));
    EXPECT_EQ((Words{17}), Words(m.data, m.data + m.count));
}

TEST_F(CpsDataTest, TheStartUpLoadsTheArchiveFileAndACorruptOneIsFetchedAgain) {
    Archive archive("cps_data.dat");
    {
        TestLogCapture log;
        CpsInit();
        EXPECT_TRUE(log.Contains("Failed to open composite data file 13290"));
        EXPECT_EQ(20u, CpsGetCompositeClass(3));
    }
    PutStream(CPS_DATA_FILE_ID, 0, Sample().Bytes());
    CpsInit();
    EXPECT_EQ(15u, CpsGetCompositeClass(3));
    std::vector<u8> bad = Sample().Bytes();
    bad.resize(bad.size() - 2);
    PutStream(CPS_DATA_FILE_ID, 0, bad);
    EXPECT_ED_ASSERT_IN(CpsInit(), "CpsData");
    EXPECT_EQ(0u, FileArchiveHasIdStream(nullptr, CPS_DATA_FILE_ID, 0)) << "deleted so that it is fetched again";
}

}  // namespace

// The content the test service serves: the composite data parses, and a character whose model
// the client cannot build shows the placeholder model, expanded from its packed file as a
// download leaves it.
TEST(CpsContent, ACharacterWithoutItsModelShowsThePlaceholder) {
    for (bool served : {true, false}) {
        Archive archive(served ? "cps_content.dat" : "cps_no_content.dat");
        if (served)
            for (const auto& f : cpscontent::Files()) PutStream(f.first, 0, f.second);
        if (served) {
            CpsDataLoad(cpscontent::kDataFile);
            EXPECT_EQ(1u, CpsGetCompositeClass(1)) << "the served figure's skeleton";
            EXPECT_EQ((u32)CPS_CLASS_NONE, CpsGetCompositeClass(cpscontent::kStarterItems + 10 * cpscontent::kStarterSlots))
                << "nothing beyond the figure and the starter outfits";
        }
        // The archive reads the placeholder in the background, as it does every model file.
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(cpscontent::kPlaceholderModels, name);
        MdlTestAwaitPreload(name);
        const f32 position[3] = {100, 200, 0};
        HModel model = nullptr;
        HComposite c = CpsCreateMonster(5, 0x20000999, position, &model, nullptr);
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(served, ModelIsValid(model)) << served;
        HandleClose(model);
        HandleClose(c);
        ModelPreloadClear();
        ModelFileCacheFlush();
    }
}
