// The dependency table: parsing, expansion order, pair lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/Fc/FcInternal.h"
#include "Net/Fc/FcTestHarness.h"
#include "Support/TestLog.h"

using namespace fctest;

namespace {

// Checks the dependency table through literal byte images: each test loads a table, then compares
// the result code or the ordered pairs that come back. The loaded table is shared by the whole
// process, so it is cleared before and after each test. A table must parse before bases can be
// expanded against it. One expansion state serves all the expansions of a test and is released at
// its end.
struct Dep : ::testing::Test {
    FcDepExpandState* state = nullptr;
    void SetUp() override { FcDepClear(); }
    void TearDown() override {
        // Still null in tests that never expand.
        FcDepFreeExpandState(state);
        FcDepClear();
    }
    u32 Parse(const std::string& bytes) { return FcDepParse((u32)bytes.size(), bytes.data()); }
    // Expands the bases and answers the (file id, base id) pairs in order.
    std::vector<std::pair<u32, u32>> Expand(std::vector<u32> bases, u32 noExpansion = 0) {
        Array<FcPair> pairs;
        // Only the base id is given; the file id starts as 0 and is read back from the same array
        // after the expansion.
        for (u32 b : bases) pairs.Add(FcPair{0, b});
        FcDepExpand(&pairs, &state, noExpansion);
        std::vector<std::pair<u32, u32>> out;
        for (u32 i = 0; i < pairs.count; i++) out.push_back({pairs.data[i].fileId, pairs.data[i].baseId});
        return out;
    }
};

typedef std::vector<std::pair<u32, u32>> Pairs;

TEST_F(Dep, ParseResults) {
    // A valid image is a zero word, then per record the file id, the base id, its dependencies and
    // a closing zero word. The duplicate case uses two different file ids, so it is the base id
    // that must be unique.
    struct Case {
        const char* what;
        std::string bytes;
        u32 error;
    } cases[] = {
        {"four zero bytes: empty", Le32(0), 0},
        {"three bytes", std::string(3, '\0'), FC_DEP_ERR_SHORT},
        {"first word 1", Le32(1), FC_DEP_ERR_HEADER},
        {"ids pass the end", Le32(0) + Le32(0x2001), FC_DEP_ERR_SHORT},
        {"file id 0", Le32(0) + Le32(0) + Le32(0x2001) + Le32(0), FC_DEP_ERR_FILE_ID},
        {"base id 0", Le32(0) + Le32(0x2001) + Le32(0) + Le32(0), FC_DEP_ERR_BASE_ID},
        {"missing terminator", Le32(0) + Le32(0x2001) + Le32(0x2001) + Le32(0x2001), FC_DEP_ERR_UNTERMINATED},
        {"odd trailing bytes", Table({{0x2001, 0x2001, {}}}) + "x", FC_DEP_ERR_SHORT},
        {"duplicate base", Table({{0x2001, 0x2001, {}}, {0x2005, 0x2001, {}}}), FC_DEP_ERR_DUPLICATE},
        {"unknown dependency", Table({{0x2001, 0x2001, {0x2999}}}), FC_DEP_ERR_UNKNOWN_BASE},
        {"two records", Table({{0x2001, 0x2001, {}}, {0x2007, 0x2002, {0x2001}}}), 0},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table, so records of the case before cannot cause a
        // duplicate or satisfy a dependency.
        FcDepClear();
        TestLogCapture log;
        EXPECT_EQ(c.error, Parse(c.bytes)) << c.what;
    }
    FcDepClear();
    EXPECT_EQ((u32)FC_DEP_ERR_SHORT, FcDepParse(0, nullptr));
}

TEST_F(Dep, ExpansionOrder) {
    // Records may name bases that are defined further down, as 0x2002 does here with 0x2003 and
    // 0x2004.
    ASSERT_EQ(0u, Parse(Table({
                      {0x2005, 0x2002, {0x2003, 0x2004}},
                      {0x2013, 0x2003, {0x2010}},
                      {0x2014, 0x2004, {0x2011, 0x2012}},
                      {0x2010, 0x2010, {}},
                      {0x2011, 0x2011, {}},
                      {0x2012, 0x2012, {}},
                  })));
    // The last dependency listed is emitted first, each base after what it needs.
    EXPECT_EQ((Pairs{{0x2012, 0x2012}, {0x2011, 0x2011}, {0x2014, 0x2004}, {0x2010, 0x2010}, {0x2013, 0x2003}, {0x2005, 0x2002}}),
              Expand({0x2002}));
    // With the flag set the base is only matched to its file: 0x2002 gives 0x2005 and no
    // dependencies.
    EXPECT_EQ((Pairs{{0x2005, 0x2002}}), Expand({0x2002}, 1));
    // The state has already been through an expansion that emitted 0x2010, yet the base is emitted
    // again: duplicates are dropped within one call, not across calls.
    EXPECT_EQ((Pairs{{0x2010, 0x2010}}), Expand({0x2010}));
}

TEST_F(Dep, SharedDependencyOnceAndUnknownBasesDropped) {
    ASSERT_EQ(0u, Parse(Table({{0x200A, 0x200A, {0x200C}}, {0x200B, 0x200B, {0x200C}}, {0x200C, 0x200C, {}}})));
    TestLogCapture log;
    // 0x200C comes out ahead of 0x200A, its first user, and is not repeated for 0x200B.
    EXPECT_EQ((Pairs{{0x200C, 0x200C}, {0x200A, 0x200A}, {0x200B, 0x200B}}), Expand({0x200A, 0x7777, 0x200B}));
    EXPECT_EQ(Pairs{}, Expand({0x7777}));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(Dep, CycleEnds) {
    // A table that is its own dependency, directly and through another base.
    ASSERT_EQ(0u, Parse(Table({{0x2001, 0x2001, {0x2002}}, {0x2002, 0x2002, {0x2001}}, {0x2003, 0x2003, {0x2003, 0x2001}}})));
    TestLogCapture log;
    // The walk goes from 0x2001 to 0x2002 and meets 0x2001 again, still unfinished; that link is
    // skipped, so 0x2002 comes out first.
    EXPECT_EQ((Pairs{{0x2002, 0x2002}, {0x2001, 0x2001}}), Expand({0x2001}));
    EXPECT_EQ((Pairs{{0x2002, 0x2002}, {0x2001, 0x2001}, {0x2003, 0x2003}}), Expand({0x2003}));
    EXPECT_TRUE(log.Contains("cycle"));
}

TEST_F(Dep, DeepDiamondExpandsOnce) {
    // Each level depends twice on the next: without remembering what was expanded the walk
    // would take 2^40 steps.
    std::vector<Record> records;
    // Bases 0x3000 to 0x3027, the last of them naming 0x3028.
    for (u32 i = 0; i < 40; i++) records.push_back({0x3000 + i, 0x3000 + i, {0x3001 + i, 0x3001 + i}});
    // The leaf has to exist, since a dependency on an unknown base fails the parse.
    records.push_back({0x3028, 0x3028, {}});
    ASSERT_EQ(0u, Parse(Table(records)));
    Pairs out = Expand({0x3000});
    // 40 levels and the leaf, each once.
    ASSERT_EQ(41u, out.size());
    EXPECT_EQ(0x3028u, out.front().second);
    EXPECT_EQ(0x3000u, out.back().second);
}

TEST_F(Dep, ListAllAndPairsForComparison) {
    std::string table = Table({{0x2009, 0x2003, {}}, {0x2001, 0x2001, {0x2003}}, {0x2005, 0x2002, {}}});
    ASSERT_EQ(0u, Parse(table));
    Array<FcPair> all;
    FcDepListAll(&all);
    EXPECT_EQ(3u, all.count);

    Array<FcPair> sorted;
    ASSERT_EQ(0u, FcDepParsePairs((u32)table.size(), table.data(), &sorted));
    Pairs got;
    for (u32 i = 0; i < sorted.count; i++) got.push_back({sorted.data[i].fileId, sorted.data[i].baseId});
    // The pairs come out ascending whatever the record order, closed by an all-ones pair that the
    // plain listing above does not have.
    EXPECT_EQ((Pairs{{0x2001, 0x2001}, {0x2005, 0x2002}, {0x2009, 0x2003}, {0xFFFFFFFF, 0xFFFFFFFF}}), got);

    Array<FcPair> bad;
    std::string broken = Le32(1);
    EXPECT_EQ((u32)FC_DEP_ERR_HEADER, FcDepParsePairs((u32)broken.size(), broken.data(), &bad));
    // A failed parse leaves the list empty, without even the closing pair.
    EXPECT_EQ(0u, bad.count);
}

}  // namespace
