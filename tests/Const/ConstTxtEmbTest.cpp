// Embedded texts and the choice of their language variant.
#include <gtest/gtest.h>

#include <string>

#include "Const/ConstTxtEmb.h"
#include "Support/TestAssert.h"

namespace {

TEST(ConstTxtEmb, VariantChoice) {
    struct {
        u32 kind, language, want;
    } cases[] = {
        {1, 2, 2},  {1, 3, 3},  {1, 4, 4},  {1, 5, 5},  {1, 0, 0}, {1, 1, 0}, {1, 10, 0},
        {2, 1, 1},  {2, 2, 0},  {3, 6, 6},  {3, 7, 0},  {4, 7, 7}, {4, 6, 0}, {5, 8, 8},
        {6, 9, 9},  {6, 2, 0},  {7, 10, 10}, {7, 3, 0}, {0, 2, 0}, {0, 8, 0}, {8, 10, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.want, ConstTxtEmbChooseVariant(c.kind, c.language)) << c.kind << " " << c.language;
    }
}

TEST(ConstTxtEmb, Texts) {
    for (u32 id = 0; id < TXT_EMB_COUNT; ++id) {
        ASSERT_NE(nullptr, ConstTxtEmbGet(id)) << id;
        EXPECT_NE('\0', ConstTxtEmbGet(id)[0]) << id;
        for (u32 v = 0; v < TXT_EMB_VARIANTS; ++v) EXPECT_NE(nullptr, ConstTxtEmbGetVariant(id, v));
    }
    EXPECT_STREQ("Duskmere is currently installed at this location:", ConstTxtEmbGetVariant(0, 0));
    EXPECT_STREQ("%u file remaining", ConstTxtEmbGetVariant(TXT_EMB_FILES_REMAINING_ONE, 0));
    EXPECT_STREQ("%u files remaining", ConstTxtEmbGetVariant(TXT_EMB_FILES_REMAINING_MANY, 0));
    EXPECT_STREQ("C:\\Program Files", ConstTxtEmbGetVariant(35, 0));
    EXPECT_STREQ("Downloading %u.%uMB (%uKB/sec)", ConstTxtEmbGetVariant(17, 0));
    EXPECT_STREQ("&View results", ConstTxtEmbGetVariant(71, 0));
    // The apostrophe of entry 57 is the code page 1252 byte 0x92.
    std::string s57 = ConstTxtEmbGetVariant(57, 0);
    EXPECT_NE(std::string::npos, s57.find("System\x92" "s Video Card"));
    std::string s40 = ConstTxtEmbGetVariant(40, 0);
    EXPECT_NE(std::string::npos, s40.find("free space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease"));
    EXPECT_ED_ASSERT_IN(ConstTxtEmbGet(72), "ConstTxtEmb");
    EXPECT_ED_ASSERT_IN(ConstTxtEmbGetVariant(0, 11), "ConstTxtEmb");
}

}  // namespace
