// The language table and the pickers' order.
#include <gtest/gtest.h>

#include <vector>

#include "Support/TestAssert.h"
#include "Text/Lang.h"

class LangTest : public ::testing::Test {
protected:
    void TearDown() override { LangApiInit(); }
    static std::vector<u32> Order() {
        std::vector<u32> v;
        for (u32 i = 0; i < LangGetCount(); i++) v.push_back(LangGetCodeAt(i));
        return v;
    }
};

TEST_F(LangTest, Table) {
    EXPECT_EQ(12u, LangGetCount());
    struct Row {
        u32 code, name, alt;
        bool text, audio;
    } rows[] = {
        {0, 2563, 57796, true, true},     {1, 2564, 57797, true, true},     {2, 2565, 57798, true, true},
        {3, 2566, 57799, true, true},     {4, 2567, 57800, true, true},     {5, 2568, 57801, true, true},
        {6, 2569, 57802, true, false},    {7, 2570, 57803, false, true},    {8, 57795, 57804, true, false},
        {9, 44179, 57805, true, false},   {10, 58781, 58782, true, false},  {17, 2572, 57806, true, false},
        {11, 100298, 100298, true, false}, {18, 100298, 100298, true, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.name, LangGetNameId(r.code)) << r.code;
        EXPECT_EQ(r.alt, LangGetAltNameId(r.code)) << r.code;
        EXPECT_EQ(r.text, LangIsTextLanguage(r.code)) << r.code;
        EXPECT_EQ(r.audio, LangIsAudioLanguage(r.code)) << r.code;
    }
}

TEST_F(LangTest, PickerOrderStartsWithTheSystemLanguage) {
    LangApiInitWith(3);
    EXPECT_EQ((std::vector<u32>{3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 17}), Order());
    LangApiInitWith(7);  // Chinese (Singapore)
    EXPECT_EQ((std::vector<u32>{7, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 17}), Order());
    LangApiInitWith(10);
    EXPECT_EQ((std::vector<u32>{10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17}), Order());
    LangApiInitWith(14);  // not in the table
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}), Order());
    EXPECT_ED_ASSERT(LangGetCodeAt(12), "Lang", 64);
}

TEST_F(LangTest, ValidAudio) {
    LangApiInitWith(2);
    EXPECT_EQ(2u, LangValidAudio(9));
    EXPECT_EQ(7u, LangValidAudio(7));
    EXPECT_EQ(4u, LangValidAudio(4));
    LangApiInitWith(8);
    EXPECT_EQ(0u, LangValidAudio(9));
    EXPECT_EQ(5u, LangValidAudio(5));
}
