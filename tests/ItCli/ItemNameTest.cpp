// Item names and descriptions: the name forms by quantity, prefix and suffix, the modifier
// words' lines and conditions, the upgrade words and what they tell the word after them, the
// header and trailer lines, the money text, the item-type table, and modifier words the
// server could send beyond every table (they write nothing and end nothing).
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "ItCli/ItCliTestHarness.h"

using namespace ittest;

namespace itemnametest {
namespace {

// A modifier word: id, middle value, low value (or a long value), and the bits above.
u32 W(u32 id, u32 mid, u32 lo, u32 extra = 0) { return id << 20 | mid << 8 | lo | extra; }
u32 Long(u32 id, u32 value, u32 extra = 0) { return id << 20 | value | extra; }
const u32 END_GROUP = 1u << 19;
const u32 HIDDEN = 1u << 18;
// Upgrade words: the upgrade's number in bits 1-16; bit 0 suffix, bit 17 whole name. An
// upgrade beyond the upgrade table (600) has no name text, so it names nothing itself.
u32 Upgrade(u32 upgrade, bool suffix) { return 7u << 20 | upgrade << 1 | (suffix ? 1u : 0u); }

std::string Id(u32 id) { return std::to_string(id); }
std::string Attr(u32 attribute) { return Id(ConstAttribGetNameId(attribute)); }

struct Built {
    std::string name;
    std::string singular;
    std::string description;
};

class ItemName : public ::testing::Test {
protected:
    void SetUp() override { ItemNameBuilderInit(&b_); }
    void TearDown() override {
        ItemNameBuilderFree(&b_);
        TextBufferRecycle();
        for (u32 s : skills_) ConstSkillTestSet(s, nullptr);
    }
    Built Build(std::vector<u32> words, u32 type = 2, u32 flags = 0, u32 quantity = 1, u32 itemFlags = 0,
                u32 quality = 0, u32 value = 0, u32 second = 0) {
        words.push_back(ITEM_MODIFIER_END);
        const CodedString *name = nullptr, *singular = nullptr, *description = nullptr;
        const CodedString* r = ItemNameBuild(&b_, TextFromId(40000), quantity, type, quality, flags, itemFlags, value,
                                             second, (u32)words.size(), words.data(), &name, &singular, &description);
        EXPECT_EQ(r, name);
        return {Render(name), Render(singular), Render(description)};
    }
    void Skill(u32 id, u32 flags, u32 low, u32 high) {
        ConstSkillRec r = {};
        r.id = id;
        r.flags = flags;
        r.values[0] = low;
        r.values[1] = high;
        r.nameId = 900;
        r.descId = 901;
        ConstSkillTestSet(id, &r);
        skills_.push_back(id);
    }
    ItemNameBuilder b_;
    std::vector<u32> skills_;
};

}  // namespace

TEST_F(ItemName, NameFormsByQuantityPrefixAndSuffix) {
    const std::string base = "40000";
    struct Case {
        std::vector<u32> words;
        u32 type, flags, quantity, itemFlags, value;
        std::string name, singular;
    } cases[] = {
        // Nothing but the base name: the name is the base name itself.
        {{}, 2, 0, 1, 0, 0, base, base},
        {{}, 2, 0, 2, 0, 0, "2357(n1=2,c1={40000})", base},
        // The plural form always, with its count.
        {{}, 2, ITEM_NAME_PLURAL, 1, 0, 0, "2357(n1=1,c1={40000})", "2357(n1=1,c1={40000})"},
        // Type 20 counts its value, not its quantity.
        {{}, 20, 0, 1, 0, 7, "2357(n1=7,c1={40000})", base},
        // Prefix and suffix upgrades (the upgrade table carries 0 as each name's text).
        {{Upgrade(5, false)}, 2, 0, 1, 0, 0, "2352(c1={40000},c2={0})", "2352(c1={40000},c2={0})"},
        {{Upgrade(5, true)}, 2, 0, 3, 0, 0, "2361(n1=3,c1={40000},c2={0})", "2355(c1={40000},c2={0})"},
        {{Upgrade(5, false), Upgrade(6, true)},
         2,
         0,
         2,
         0,
         0,
         "2359(n1=2,c1={40000},c2={0},c3={0})",
         "2353(c1={40000},c2={0},c3={0})"},
        // Modifier 0x24D (kind 3) names the item after its kind and turns the word order.
        {{W(0x24D, 3, 0)},
         2,
         0,
         2,
         0,
         0,
         "2362(n1=2,c1={40000},c2={8(c1={2159})})",
         "2356(c1={40000},c2={8(c1={2159})})"},
        // Item flag 0x10 without 0x10000000 keeps the name as it is.
        {{Upgrade(5, false), Upgrade(6, true)}, 2, 0, 1, 0x10, 0, base, base},
        // Only the first upgrade of a kind names the item.
        {{Upgrade(5, false), Upgrade(600, false)}, 2, 0, 1, 0, 0, "2352(c1={40000},c2={0})", "2352(c1={40000},c2={0})"},
    };
    for (const Case& c : cases) {
        Built b = Build(c.words, c.type, 0 | c.flags, c.quantity, c.itemFlags, 0, c.value);
        EXPECT_EQ(c.name, b.name) << c.words.size() << " words, type " << c.type;
        EXPECT_EQ(c.singular, b.singular) << c.words.size() << " words, type " << c.type;
    }
    // A list holding only the terminator has no description.
    EXPECT_EQ("<null>", Build({}).description);
}

TEST_F(ItemName, ModifierLinesAndTheirConditions) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        u32 type, flags, quality;
        std::string description;
    } cases[] = {
        {"0x20F signed: bit 17 set", {W(0x20F, 1023, 0)}, 2, 0, 0, "2430(c1={2372},n1=1)"},
        {"0x20F signed: positive", {W(0x20F, 5, 0)}, 2, 0, 0, "2436(c1={2372},n1=5)"},
        {"0x249 at 100 writes nothing", {W(0x249, 100, 0)}, 2, 0, 0, "<null>"},
        {"0x249 above 100", {W(0x249, 101, 0)}, 2, 0, 0, "2437(c1={2380},n1=1)"},
        {"two 0x22C: only the last", {W(0x22C, 3, 0), W(0x22C, 4, 0)}, 2, 0, 0, "2436(c1={2071},n1=4)"},
        {"0x23D with a quality", {W(0x23D, 20, 10)}, 2, 0, 10, "2438(c1={2372},n1=15)+2472(c1={51163})"},
        {"0x23D without", {W(0x23D, 20, 10)}, 2, 0, 0, "2440(c1={2372},n1=10,n2=20)+2472(c1={51163})"},
        {"a group of conditions waits for the next line",
         {W(3, 0, 0, END_GROUP), W(0x210, 0, 4)},
         2,
         0,
         0,
         "2436(c1={2372},n1=4)+2472(c1={2477})"},
        {"conditions are joined",
         {W(3, 0, 0), W(4, 0, 0), W(0x210, 0, 4)},
         2,
         0,
         0,
         "2436(c1={2372},n1=4)+2472(c1={2477+2475+2480})"},
        {"a hidden word and a class-3 word take no part",
         {W(0x210, 0, 4, HIDDEN), W(0x210, 0, 5, 0xC0000000)},
         2,
         0,
         0,
         "<null>"},
        {"type 17: no modifier lines, its header and footer",
         {W(0x210, 0, 4)},
         17,
         ITEM_NAME_TYPE_HEADER | ITEM_NAME_FOOTER,
         0,
         "2461+2+2462"},
        {"hidden upgrades: the upgrade and the word after it",
         {Upgrade(5, false), W(0x210, 0, 4), W(0x210, 0, 6)},
         2,
         ITEM_NAME_HIDE_UPGRADES,
         0,
         "2436(c1={2372},n1=6)"},
        {"blocks join with line breaks, block 0 first",
         {W(0x210, 0, 4, END_GROUP), W(0x22C, 3, 0, END_GROUP), W(0x262, 0, 0)},
         2,
         0,
         0,
         "2436(c1={2071},n1=3)+2+2436(c1={2372},n1=4)+2+2505"},
        {"coloured lines wrap in their style's text",
         {W(0x22C, 3, 0), W(3, 0, 0)},
         2,
         ITEM_NAME_COLOURED,
         0,
         "2363(c1={2436(c1={2071},n1=3)})+2366(c1={2472(c1={2477})})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.description, Build(c.words, c.type, c.flags, 1, 0, c.quality).description) << c.what;
}

TEST_F(ItemName, UpgradeKindReachesOnlyTheNextDecodedWord) {
    // The upgrade (without a name text of its own) makes the attribute word after it name the
    // item; a hidden word between them does not take that from it.
    Built b = Build({Upgrade(600, true), W(0x210, 0, 1, HIDDEN), W(0x21E, 5, 3)});
    std::string suffix = "8(c1={2436(c1={" + Attr(5) + "},n1=3)})";
    EXPECT_EQ("2355(c1={40000},c2={" + suffix + "})", b.singular);
    EXPECT_EQ("2436(c1={" + Attr(5) + "},n1=3)+2472(c1={2482})", b.description);
    // An ordinary word between them does.
    EXPECT_EQ("40000", Build({Upgrade(600, true), W(0x210, 0, 1), W(0x21E, 5, 3)}).singular);
    // And the kind lasts one word only, group ends included.
    EXPECT_EQ("40000", Build({Upgrade(600, true) | END_GROUP, W(0x21E, 5, 3)}).singular);
}

TEST_F(ItemName, SkillLinesScaleByRankAndNameTheItem) {
    Skill(100, 0x10000, 10, 40);
    // Rank 2 (bits 16-17 = 1): level 8, 10 + 30 x 8 / 15 = 26.
    Built b = Build({Upgrade(600, true), Long(0x27E, 100 | 1u << 16)});
    EXPECT_EQ("8(c1={901(n1=26)})+2472(c1={8(c1={2481})})", b.description);
    EXPECT_EQ("2355(c1={40000},c2={8(c1={2443(c1={900},c2={2395})})})", b.singular);
    // 0x258 followed later by 0x259 only stores the skill; 0x259 writes it at rank long + 1.
    b = Build({Long(0x258, 100), Long(0x259, 0)});
    EXPECT_EQ("8(c1={901(n1=10)})+2472(c1={8(c1={2481})})", b.description);
    // A skill the skill table does not hold writes nothing.
    EXPECT_EQ("<null>", Build({Long(0x27E, 5000)}).description);
}

TEST_F(ItemName, RequirementAndDamageRange) {
    // The requirement word (attribute 3, level 9) is read first, wherever it stands.
    std::string cond = "2472(c1={2473(c1={" + Attr(3) + "},n1=9)})";
    Built b = Build({W(0x27A, 10, 5), W(0x279, 3, 9)});
    EXPECT_EQ("2440(c1={2382},n1=5,n2=10)+" + cond, b.description);
    // Attribute group 48: one line per attribute text of the group.
    b = Build({W(0x279, 48, 9), W(0x27A, 10, 5)});
    std::string lines;
    for (u32 t : {2098, 2094, 2096, 2100, 2102}) {
        if (!lines.empty()) lines += "+2+";
        lines += "2440(c1={2382},n1=5,n2=10)+2472(c1={2473(c1={" + Id(t) + "},n1=9)})";
    }
    EXPECT_EQ(lines, b.description);
    // With a profession the range names it and the prefix upgrade's profession name colours
    // it (the automatic style: 2371 for an item flagged 0x10).
    b = Build({W(0x279, 3, 9), Upgrade(600, false), W(0x24B, 2, 0), W(0x27A, 10, 5)}, 2, ITEM_NAME_COLOURED, 1,
              0x10000010);
    std::string profession = Id(ConstCharGetProfessionTextId(2));
    EXPECT_EQ("65820(c1={2441(c1={2382},c2={" + profession + "},n1=5,n2=10)})+2366(c1={" + cond + "})", b.description);
    EXPECT_EQ("65820(c1={2352(c1={40000},c2={" + Id(ConstCharGetProfessionPrefixId(2)) + "})})", b.name);
}

TEST_F(ItemName, HeaderAndTrailerLines) {
    // The value line: quantity x value as money (1500: one platinum, 500 gold).
    Built b = Build({}, 2, ITEM_NAME_VALUE_LINE, 3, 0x1, 0, 500);
    EXPECT_EQ("2442(c1={2393},c2={2500(n1=1,n2=500)})", b.description);
    // Not for a type-3 item, nor without item flag 0x1.
    EXPECT_EQ("<null>", Build({}, 3, ITEM_NAME_VALUE_LINE, 3, 0x1, 0, 500).description);
    EXPECT_EQ("<null>", Build({}, 2, ITEM_NAME_VALUE_LINE, 3, 0, 0, 500).description);
    // The second value: its line, and the name is followed by 71729.
    b = Build({}, 2, ITEM_NAME_SECOND_VALUE, 1, 0, 0, 0, 2000);
    EXPECT_EQ("2442(c1={71728},c2={2499(n1=2)})", b.description);
    EXPECT_EQ("40000+71729", b.name);
    // Header lines of the item flags, with the type line of request flag 0x40.
    b = Build({}, 11, ITEM_NAME_TYPE_HEADER, 1, 0x800000 | 0x200000 | 0x20);
    EXPECT_EQ("2458+2+2453+2+2452", b.description);
}

TEST_F(ItemName, MoneyText) {
    struct Case {
        u32 amount, flag;
        std::string text;
    } cases[] = {
        {999, 1, "2498(n1=999)"},       {2000, 0, "2499(n1=2)"}, {1500, 1, "2500(n1=1,n2=500)"},
        {1500, 0, "2501(n1=1,n2=500)"}, {0, 1, "2498(n1=0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, Render(ItemNameFormatMoney(c.amount, c.flag))) << c.amount;
}

TEST_F(ItemName, TypeTableSlotsGroupsAndUpgrades) {
    EXPECT_EQ(1u, ItemTypeGetSlotMask(2));
    EXPECT_EQ(0x20u, ItemTypeGetSlotMask(4));
    EXPECT_EQ(0u, ItemTypeGetSlotMask(8));
    EXPECT_EQ(0u, ItemTypeGetSlotMask(46));
    EXPECT_EQ(9u, ItemTypeGetSlot(200));
    EXPECT_EQ(8u, ItemTypeGetSlot(45));
    EXPECT_EQ(100298u, ItemTypeGetNameId(1));
    EXPECT_TRUE(ItemTypeInGroup(38, 2));
    EXPECT_FALSE(ItemTypeInGroup(38, 22));
    EXPECT_TRUE(ItemTypeInGroup(2, 2));
    EXPECT_FALSE(ItemTypeInGroup(5, 2));
    EXPECT_FALSE(ItemTypeInGroup(38, 46));
    for (u32 type = 0; type < 47; type++) EXPECT_FALSE(ItemTypeUpgradeFits(0x10000 | 0x100000, type, 0, false)) << type;
    struct Case {
        u32 upgrade, type, itemFlags;
        bool strict, fits;
    } cases[] = {
        {0x10000, 2, 0, false, true},
        {0x10000, 2, 0x4000, false, false},
        {0x10000, 2, 0x42, true, false},
        {0x10000, 2, 0x42, false, true},
        {0x10000, 0, 0, false, false},
        {0x100000, 12, 0, false, true},
        {0x100000, 12, 0, true, false},
        {0x100000, 12, 0x400, true, true},
        {0x100000, 12, 0x8000, false, false},
        {0x4000000, 26, 0, false, false},
        {0x4000000, 26, 0x8000000, false, true},
        {0x4000000, 2, 0x8000000, false, true},
        {0, 2, 0, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fits, ItemTypeUpgradeFits(c.upgrade, c.type, c.itemFlags, c.strict))
            << std::hex << c.upgrade << " type " << std::dec << c.type;
}

TEST_F(ItemName, WordsBeyondEveryTableWriteNothing) {
    // Attributes beyond 50, a kind of 12, an item kind of 14, a type name of 12, an item type
    // of 900, a bonus of 400, index tables beyond their entries, a profession of 20: none of
    // them ends the build, and the valid word after them still writes its line.
    std::vector<u32> words = {W(1, 60, 2),      W(14, 70, 2),
                              W(8, 12, 0),      W(0x24D, 14, 0),
                              W(0x277, 12, 1),  W(0x25B, 900, 0),
                              Long(0x278, 400), W(0x263, 5, 0),
                              W(0x267, 0, 3),   W(0x211, 20, 1),
                              W(0x21E, 51, 1),  W(0x239, 1, 60),
                              W(0x279, 60, 1),  W(0x27B, 5, 0, END_GROUP),
                              W(0x285, 20, 0),  W(0x24B, 20, 0),
                              W(0x27A, 3, 1),   W(0x221, 1, 99),
                              W(0x210, 0, 7)};
    Built b = Build(words, 2, ITEM_NAME_FULL_TIP);
    EXPECT_NE(std::string::npos, b.description.find("2363(c1={2438(c1={2372},n1=5)})")) << b.description;
    EXPECT_NE(std::string::npos, b.description.find("2436(c1={2372},n1=7)")) << b.description;
    EXPECT_EQ(std::string::npos, b.description.find("2473")) << b.description;
}

}  // namespace itemnametest
