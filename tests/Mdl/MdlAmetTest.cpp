// Material-effects data: what validation accepts and refuses, the stage conversion, and the
// look-ups of keys, binary-material names, records and constants.
#include <gtest/gtest.h>

#include "Base/Rtl/File.h"
#include "Mdl/MdlAmet.h"
#include "Mdl/MdlAmetBuild.h"
#include "Mdl/MdlBloatTestUtil.h"

namespace {

bool Valid(const std::vector<u8>& bytes) {
    ModelEffectTable t;
    t.data = bytes;
    const u8* header = nullptr;
    u32 r = AmetValidate(&t, &header);
    EXPECT_EQ(r != 0, header != nullptr);
    return r != 0;
}

AmetDesc Sample() {
    AmetDesc s;
    s.entries = {{2, 0, {}}, {7, 3, {{1, 0, 1, 0x8, 0}, {2, 1, 0, 0x2, -1}, {0, 2, 0, 0, 5}}}, {9, 0, {}}};
    s.nameIds = {0x100, 0x200};
    s.records = {{}, {{0x300, {}, {{1, 0}, {2, 1}}, {{1, 3, 0}, {0, 4, 2}}}, {}}, {}};
    s.constantNames = {"first", "second"};
    s.constantValues = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    s.textureIds = {0x400};
    s.colours = {0xFF102030, 0x80FFFFFF};
    return s;
}

TEST(MdlAmet, ValidationBounds) {
    std::vector<u8> good = Sample().Build();
    EXPECT_TRUE(Valid(good));
    struct Case {
        const char* what;
        u32 at;  // word to change (or ~0: cut the data)
        u32 value;
    };
    const Case cases[] = {
        {"magic", 0, 0x54454D42},
        {"version 2", 4, 2},
        {"size word equal to the data size", 8, (u32)good.size()},
        {"key array past the end", 20, 0x7FFFFFF0},
        {"entry table before the start", 28, 0x80000000},
        {"texture count beyond the list", 52, 1000},
        {"colour count beyond the data", 60, 0x40000000},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        memcpy(bad.data() + c.at, &c.value, 4);
        EXPECT_FALSE(Valid(bad)) << c.what;
    }
    std::vector<u8> sizeOk = good;
    u32 less = (u32)good.size() - 1;
    memcpy(sizeOk.data() + 8, &less, 4);
    EXPECT_TRUE(Valid(sizeOk));
    // Exactly 12 bytes with the right magic and version.
    EXPECT_FALSE(Valid(std::vector<u8>(good.begin(), good.begin() + 12)));
    // A header cut short.
    EXPECT_FALSE(Valid(std::vector<u8>(good.begin(), good.begin() + 40)));
}

TEST(MdlAmet, StagesAndRecordsAreChecked) {
    struct Case {
        const char* what;
        AmetStageSpec stage;
        bool ok;
    };
    const Case cases[] = {
        {"colour index in range", {0, 0, 1, 0, 0}, true},
        {"colour index out of range", {0, 0, 2, 0, 0}, false},
        {"texture index out of range", {0, 1, 1, 0, 0}, false},
        {"source 3", {0, 3, 0, 0, 0}, false},
        {"data -3", {0, 2, 0, 0, -3}, true},
        {"data -4", {0, 2, 0, 0, -4}, false},
    };
    for (const Case& c : cases) {
        AmetDesc s = Sample();
        s.entries[0].stages = {c.stage};
        EXPECT_EQ(c.ok, Valid(s.Build())) << c.what;
    }
    AmetDesc s = Sample();
    s.records[1][0].textures = {{3, 0}};
    EXPECT_FALSE(Valid(s.Build())) << "texture kind 3";
    s = Sample();
    s.records[1][0].textures = {{1, 1}};
    EXPECT_FALSE(Valid(s.Build())) << "listed texture out of range";
    s = Sample();
    s.records[1][0].constants = {{0, 5, 0}};
    EXPECT_FALSE(Valid(s.Build())) << "constant kind 5";
}

TEST(MdlAmet, LookUpsAndConversion) {
    ModelEffectTable t;
    AmetDesc desc = Sample();
    t.data = desc.Build();
    const u8* header;
    ASSERT_TRUE(AmetValidate(&t, &header));
    t.header = header;
    ASSERT_TRUE(AmetConvertStages(&t));
    EXPECT_TRUE(AmetIdMode(&t));
    EXPECT_EQ(-1, AmetFindKey(&t, 1));
    EXPECT_EQ(0, AmetFindKey(&t, 2));
    EXPECT_EQ(1, AmetFindKey(&t, 7));
    EXPECT_EQ(-1, AmetFindKey(&t, 8));
    EXPECT_EQ(2, AmetFindKey(&t, 9));
    EXPECT_EQ(-1, AmetFindKey(&t, 10));
    AmetEntry e;
    AmetGetEntry(&t, 1, &e);
    EXPECT_EQ(3u, e.flags);
    ASSERT_EQ(3u, e.count);
    // Stored operations 1, 2, 0 read as 3, 4, 0; arguments 0x8 -> 0 (no 0x1/0x2), 0x2 -> 0.
    EXPECT_EQ(3u, AmetWord(e.arrays[AMET_OP], 0));
    EXPECT_EQ(4u, AmetWord(e.arrays[AMET_OP], 1));
    EXPECT_EQ(0u, AmetWord(e.arrays[AMET_OP], 2));
    EXPECT_EQ((u32)-1, AmetWord(e.arrays[AMET_DATA], 1));
    EXPECT_EQ(5u, AmetWord(e.arrays[AMET_DATA], 2));
    EXPECT_EQ(1, AmetFindBinaryId(&t, 0x200));
    EXPECT_EQ(-1, AmetFindBinaryId(&t, 0x150));
    EXPECT_EQ(-1, AmetFindBinaryPath(&t, u"a"));
    AmetRecord r;
    AmetGetRecord(&t, 1, 0, &r);
    EXPECT_EQ(0x300u, r.replacementId);
    ASSERT_EQ(2u, r.textureCount);
    EXPECT_EQ(2u, AmetWord(r.textureKinds, 1));
    ASSERT_EQ(2u, r.constantCount);
    EXPECT_EQ(4u, AmetWord(r.constantKinds, 1));
    EXPECT_STREQ("second", AmetConstantName(&t, 1));
    u32 v[4];
    ASSERT_TRUE(AmetConstantValue(&t, 1, v));
    EXPECT_EQ(5u, v[0]);
    EXPECT_FALSE(AmetConstantValue(&t, 1000000, v));
    EXPECT_EQ(nullptr, AmetConstantName(&t, 1000000));
    EXPECT_EQ(0x400u, AmetTextureId(&t, 0));
    u8 c[4];
    AmetColour(&t, 0, c);
    EXPECT_EQ(0x30, c[0]);
    EXPECT_EQ(0xFF, c[3]);
}

u32 At(const std::vector<u8>& d, u32 at) {
    u32 v;
    memcpy(&v, d.data() + at, 4);
    return v;
}
void PutAt(std::vector<u8>* d, u32 at, u32 v) { memcpy(d->data() + at, &v, 4); }

// Where the rel field at `field` leads.
u32 Target(const std::vector<u8>& d, u32 field) { return field + At(d, field); }

// Element i of the entry table leads to where element j leads.
void ShareEntry(std::vector<u8>* d, u32 i, u32 j) {
    u32 table = Target(*d, 28);
    PutAt(d, table + 4 * i, Target(*d, table + 4 * j) - (table + 4 * i));
}

// Field k (0 operation ... 4 data) of entry i leads to where field k2 of entry j leads,
// `skip` words further on.
void ShareArray(std::vector<u8>* d, u32 i, u32 k, u32 j, u32 k2, u32 skip) {
    u32 table = Target(*d, 28);
    u32 fi = Target(*d, table + 4 * i) + 8 + 4 * k, fj = Target(*d, table + 4 * j) + 8 + 4 * k2;
    PutAt(d, fi, Target(*d, fj) + 4 * skip - fi);
}

// Keys that share an entry, or entries whose stage arrays overlap, have each stored word
// converted once: a stored operation 1 reads 3 from every key, never 5.
TEST(MdlAmet, SharedStagesAreConvertedOnce) {
    AmetDesc s;
    s.entries = {{2, 0, {{1, 2, 0, 0x8 | 0x40, 0}, {2, 2, 0, 0x1 | 0x8, 0}}}, {7, 0, {{0, 2, 0, 0, 0}}}, {9, 0, {}}};
    struct Case {
        const char* what;
        void (*share)(std::vector<u8>*);
        u32 key7Ops[2];  // the operations key 7 reads (count from its entry)
    } cases[] = {
        {"one entry for keys 2 and 7", [](std::vector<u8>* d) { ShareEntry(d, 1, 0); }, {3, 4}},
        {"key 7's operations are key 2's second",
         [](std::vector<u8>* d) {
             ShareArray(d, 1, AMET_OP, 0, AMET_OP, 1);
             ShareArray(d, 1, AMET_ARG, 0, AMET_ARG, 1);
         },
         {4, 0}},
    };
    for (const Case& c : cases) {
        ModelEffectTable t;
        t.data = s.Build();
        c.share(&t.data);
        const u8* header;
        ASSERT_TRUE(AmetValidate(&t, &header)) << c.what;
        t.header = header;
        ASSERT_TRUE(AmetConvertStages(&t)) << c.what;
        AmetEntry e2, e7;
        AmetGetEntry(&t, 0, &e2);
        AmetGetEntry(&t, 1, &e7);
        EXPECT_EQ(3u, AmetWord(e2.arrays[AMET_OP], 0)) << c.what;
        EXPECT_EQ(4u, AmetWord(e2.arrays[AMET_OP], 1)) << c.what;
        // Arguments: stored 0x48 reads 0x820 (0x8 -> 0x20 needs a 0x1 or 0x2 to stay),
        // stored 0x9 reads 0x21.
        EXPECT_EQ(0x800u, AmetWord(e2.arrays[AMET_ARG], 0)) << c.what;
        EXPECT_EQ(0x21u, AmetWord(e2.arrays[AMET_ARG], 1)) << c.what;
        for (u32 j = 0; j < e7.count; ++j) EXPECT_EQ(c.key7Ops[j], AmetWord(e7.arrays[AMET_OP], j)) << c.what;
    }
    // A word that one entry reads as an operation and another as an argument is refused.
    ModelEffectTable t;
    t.data = s.Build();
    ShareArray(&t.data, 1, AMET_OP, 0, AMET_ARG, 0);
    const u8* header;
    ASSERT_TRUE(AmetValidate(&t, &header));
    t.header = header;
    EXPECT_FALSE(AmetConvertStages(&t));
    EXPECT_EQ(nullptr, t.header);
}

TEST(MdlAmet, PathNamesNeedTheExactLowerCase) {
    AmetDesc s;
    s.idMode = false;
    s.entries = {{5, 0, {}}};
    s.namePaths = {u"a\\one.amat", u"b\\Two.amat", u"c\\three.amat"};
    s.records = {{{0, u"r\\one.amat"}, {0, u"r\\two.amat"}, {}}};
    s.texturePaths = {u"t\\grass.dds"};
    ModelEffectTable t;
    t.data = s.Build();
    const u8* header;
    ASSERT_TRUE(AmetValidate(&t, &header));
    t.header = header;
    EXPECT_FALSE(AmetIdMode(&t));
    EXPECT_EQ(0, AmetFindBinaryPath(&t, u"a\\one.amat"));
    EXPECT_EQ(2, AmetFindBinaryPath(&t, u"c\\three.amat"));
    // Found by the folded search, refused by the exact comparison.
    EXPECT_EQ(-1, AmetFindBinaryPath(&t, u"b\\two.amat"));
    EXPECT_EQ(-1, AmetFindBinaryId(&t, 1));
    AmetRecord r;
    AmetGetRecord(&t, 0, 1, &r);
    EXPECT_EQ(u"r\\two.amat", r.replacement);
    EXPECT_EQ(u"t\\grass.dds", AmetTexturePath(&t, 0));
    // Data cut short (its last strings and arrays lost) is refused.
    std::vector<u8> cut = t.data;
    cut.resize(cut.size() - 6);
    u32 size = 8;
    memcpy(cut.data() + 8, &size, 4);
    ModelEffectTable u;
    u.data = cut;
    EXPECT_FALSE(AmetValidate(&u, &header));
}

TEST(MdlAmet, LoadFromTheArchive) {
    Archive archive("mdl_amet.dat");
    PutStream(206255, 0, Sample().Build());
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(206255, name);
    ModelEffectTable t;
    const u8* header = nullptr;
    EXPECT_EQ(1u, AmetLoad(name, &t, &header));
    EXPECT_EQ(t.data.data(), header);
    FileMakeIdName(206256, name);
    ModelEffectTable missing;
    EXPECT_EQ(0u, AmetLoad(name, &missing, &header));
    EXPECT_EQ(nullptr, header);
}

}  // namespace
