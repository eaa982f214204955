// The string-file list: the telling rows, id names of stream 0 that no two files share,
// the empty slots and the slot range.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Base/Rtl/File.h"
#include "Const/Const.h"
#include "Support/TestAssert.h"

namespace {

u32 IdOf(const wchar* name) {
    u32 stream = 99;
    u32 id = FileParseIdName(name, &stream);
    EXPECT_EQ(0u, stream);
    EXPECT_EQ(0, name[2]) << "a name of stream 0 has two units";
    return id;
}

TEST(ConstText, TellingRows) {
    struct Case {
        u32 slot;
        std::vector<u32> first;
        u32 last;  // 0: not given
    } cases[] = {
        {0, {13230, 185424, 185425}, 377032},
        {1, {13231, 185452}, 0},
        {9, {276723, 276724}, 0},
        {17, {13232, 185676}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const wchar* const* row = ConstTextGetFiles(c.slot);
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(c.first[i], IdOf(row[i])) << "file " << i;
        if (c.last) {
            EXPECT_EQ(c.last, IdOf(row[CONST_TEXT_FILES - 1]));
        }
    }
}

TEST(ConstText, EverySlotWithFilesHasItsOwnIds) {
    std::set<u32> seen;
    for (u32 slot = 0; slot < CONST_TEXT_SLOTS; slot++) {
        SCOPED_TRACE(slot);
        const wchar* const* row = ConstTextGetFiles(slot);
        bool hasFiles = slot <= 10 || slot == 17;
        for (u32 f = 0; f < CONST_TEXT_FILES; f++) {
            if (!hasFiles) {
                EXPECT_EQ(nullptr, row[f]) << "file " << f;
                continue;
            }
            ASSERT_NE(nullptr, row[f]) << "file " << f;
            u32 id = IdOf(row[f]);
            EXPECT_NE(0u, id);
            EXPECT_TRUE(seen.insert(id).second) << "file " << f << " repeats id " << id;
        }
    }
    EXPECT_EQ(12u * CONST_TEXT_FILES, seen.size());
    EXPECT_ED_ASSERT_IN(ConstTextGetFiles(18), "ConstText");
}

}  // namespace
