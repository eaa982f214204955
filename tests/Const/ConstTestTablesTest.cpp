// The tables' rows from a test's text (the program's DUSKMERE_TEST_TABLES file): rows that
// read whole are taken (attribute and skill rows among them), every grid of a world row given
// has a slot for each cell (a name where the text gives a file), and lines that are no row, or
// name rows the tables lack, are left out.
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"

namespace {

class ConstTestTables : public ::testing::Test {
protected:
    void TearDown() override {
        for (u32 map : {1u, 2u, 876u}) ConstMissionTestSet(map, nullptr);
        ConstWorldTestSetRow(0, nullptr);
        for (u32 g = 0; g < 3; g++) ConstWorldTestSetGridNames(g, 0, nullptr, 0);
        ConstMissionTestSetChapterList(0, 0, nullptr);
    }
    static std::string Map(u32 id, u32 world, u32 anchor) {
        std::string line = "map " + std::to_string(id);
        for (u32 k = 0; k < 29; k++) line += " " + std::to_string(k == 1 ? world : k == 16 ? anchor : 0);
        return line + " 700 800\n";
    }
    static bool Names(const wchar* name, u32 id) {
        wchar expected[FILE_ID_NAME_CHARS];
        FileMakeIdName(id, expected);
        return name && StrCmpW(name, expected) == 0;
    }
};

TEST_F(ConstTestTables, RowsThatReadWholeAreTakenOthersLeftOut) {
    const std::string text = Map(1, 0, 940) + Map(2, 0, 1200) +
                             "world 0 0 2 2 1 1 256 1 1 0 0 2048 2048\n"
                             "grid A 0 100 0 102\n"    // three of the four cells
                             "grid B 0 200 201 202\n"  // more names than cells: the first
                             "list 0 1 2\n"
                             "\n"
                             "map 3 1 2 3\n"  // too few words
                             "map 877" +
                             Map(0, 0, 0).substr(5) +                 // no such map
                             "world 0 0 100 100 0 0 0 0 0 0 0 0 0\n"  // a grid of 10000 cells
                             "grid D 0 1\n"
                             "list 0 1 877\n"
                             "list 9 1\n"
                             "world 1 x\n"
                             "map -1" +
                             Map(0, 0, 0).substr(5) + Map(876, 6, 5) +  // a world past the chapters'
                             "world 0 0 4096 1 0 0 0 0 0 0 0 0 0\n"     // a grid too wide to draw
                             "world 0 0 0 4 0 0 0 0 0 0 0 0 0\n";       // a grid with one side
    EXPECT_EQ(6u, ConstTestTablesApply(text.data(), text.size()));
    EXPECT_EQ(940u, ConstMissionGet(1)->values[16]);
    EXPECT_EQ(700u, ConstMissionGet(1)->nameId);
    EXPECT_EQ(800u, ConstMissionGet(2)->descId);
    EXPECT_EQ(2048u, ConstWorldGet(0)->values[10]);
    EXPECT_EQ(2u, ConstWorldGet(0)->values[1]);
    EXPECT_TRUE(Names(ConstWorldMapGetTileA(0, 0, 0), 100));
    EXPECT_EQ(nullptr, ConstWorldMapGetTileA(0, 1, 0)) << "file 0: no picture";
    EXPECT_TRUE(Names(ConstWorldMapGetTileA(0, 0, 1), 102));
    EXPECT_EQ(nullptr, ConstWorldMapGetTileA(0, 1, 1)) << "a cell the text leaves out has no picture";
    EXPECT_TRUE(Names(ConstWorldMapGetTileB(0, 0, 0), 200));
    EXPECT_EQ(nullptr, ConstWorldMapGetTileC(0, 0, 0)) << "a grid the text does not give";
    u32 count = 0;
    const u32* maps = ConstMissionGetChapterList(0, &count);
    ASSERT_EQ(2u, count) << "a list naming a map past the table is left out";
    EXPECT_EQ(2u, maps[1]);
    EXPECT_EQ(0u, ConstMissionGet(876)->values[16]);
}

TEST_F(ConstTestTables, AttributeRowsGiveTheirProfessionAndTexts) {
    const std::string text =
        "attribute 1 2 900 901 1\n"
        "attribute 51 2 900 901 0\n"  // no such attribute
        "attribute 3 11 900 901 0\n"  // no such profession
        "attribute 4 2 900\n";        // too few words
    EXPECT_EQ(1u, ConstTestTablesApply(text.data(), text.size()));
    EXPECT_EQ(2u, ConstAttribGetProfession(1));
    EXPECT_EQ(900u, ConstAttribGetNameId(1));
    EXPECT_EQ(1u, ConstAttribIsPrimary(1));
    EXPECT_EQ(0u, ConstAttribGetProfession(3));
    ConstAttribTestSet(1, nullptr);
}

TEST_F(ConstTestTables, BookRowsCarryTheirPagesInOrder) {
    const std::string text =
        "book 1 0 2 5555 4444 7001 0 4 0 7002 1 0 9\n"
        "book 33 0 0 100298 0\n"           // no such row
        "book 2 0 0 100298 0 7001 0 4\n";  // an entry cut short
    EXPECT_EQ(1u, ConstTestTablesApply(text.data(), text.size()));
    const ConstItemSubRec* row = ConstItemGetSubTable(1);
    EXPECT_EQ((std::vector<u32>{1, 0, 2, 5555, 4444}), std::vector<u32>(row->values, row->values + 5));
    ASSERT_EQ(2, row->end - row->first);
    EXPECT_EQ(7002u, row->first[1].values[0]);
    EXPECT_EQ(9u, row->first[1].values[3]);
    EXPECT_EQ(nullptr, ConstItemGetSubTable(2)->first);
    ConstItemTestSetSubTable(1, nullptr);
}

// A skill row gives the skill its profession, attribute, texts and icon and keeps the rest of
// its record; the skills sorted by attribute follow it.
TEST_F(ConstTestTables, SkillRowsGiveTheirAttributeTextsAndIcon) {
    const u32 type = ConstSkillGet(2)->type;
    const std::string text =
        "skill 2 1 1 900 901 5000\n"
        "skill 3422 1 1 900 901 5000\n"  // no such skill
        "skill 3 11 1 900 901 5000\n"    // no such profession
        "skill 4 1 51 900 901 5000\n"    // no such attribute
        "skill 5 1 1 900 901\n";         // too few words
    EXPECT_EQ(1u, ConstTestTablesApply(text.data(), text.size()));
    const ConstSkillRec* skill = ConstSkillGet(2);
    EXPECT_EQ(1u, skill->profession);
    EXPECT_EQ(1u, skill->attribute);
    EXPECT_EQ(900u, skill->nameId);
    EXPECT_EQ(901u, skill->descId);
    EXPECT_EQ(5000u, skill->iconFileId);
    EXPECT_EQ(type, skill->type) << "the fields the row does not name";
    for (u32 left : {3u, 4u, 5u}) EXPECT_EQ(0u, ConstSkillGet(left)->nameId) << left;
    // Skill 2 is the only one of attribute 1: it comes after every skill of attribute 0.
    const ConstSkillRec* const* byAttribute = ConstSkillIndexByAttribute();
    EXPECT_EQ(2u, byAttribute[CONST_SKILL_COUNT - 1]->id);
    EXPECT_EQ(3u, byAttribute[2]->id) << "the others keep their order";
    ConstSkillTestSet(2, nullptr);
    EXPECT_EQ(2u, ConstSkillIndexByAttribute()[2]->id);
}

}  // namespace
