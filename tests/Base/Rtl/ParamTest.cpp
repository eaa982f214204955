// The parameter store: the option table, the store's bounds and its one fill from the
// process command line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Rtl/Param.h"
#include "Support/TestAssert.h"
#include "Support/TestProcess.h"
#include "Support/TestText.h"

namespace {

// The wide text is destroyed on return while the tests read the store afterwards, so the store has
// to keep its own copy of every value.
void Fill(const std::string& line) {
    std::u16string text = TestWide(line);
    ParamParseText(text.c_str());
}

// Every parameter that differs from its unset value, as "id" or "id=value".
std::vector<std::string> SetIds() {
    // The ids form three ranges: flags 0 to 37, texts 38 to 49 and numbers 50 to 53. Results come
    // in id order whatever the order on the command line, and a parameter explicitly set to 0 or
    // to an empty text does not show up.
    std::vector<std::string> out;
    for (u32 id = 0; id < 38; ++id)
        if (ParamGetFlag(id)) out.push_back(std::to_string(id) + "=" + std::to_string(ParamGetFlag(id)));
    for (u32 id = 38; id < 50; ++id) {
        const wchar* t = ParamGetText(id);
        // Narrows each 16-bit unit to a char, which is faithful only for ASCII, so values in these
        // tests must stay ASCII.
        if (t[0]) out.push_back(std::to_string(id) + "=" + std::string(t, t + std::char_traits<char16_t>::length(t)));
    }
    for (u32 id = 50; id < 54; ++id)
        if (ParamGetNumber(id)) out.push_back(std::to_string(id) + "=" + std::to_string(ParamGetNumber(id)));
    return out;
}

using Ids = std::vector<std::string>;

// Each option alone sets its own parameter and nothing else.
TEST(ParamTest, EachOptionSetsItsParameter) {
    struct Row {
        const char* name;
        char kind;  // f flag, t text, n number
        u32 id;
    };
    const Row rows[] = {
        {"authsrv", 't', 39},  {"bmp", 'f', 1},         {"character", 't', 40}, {"diag", 'f', 3},
        {"dsound", 'f', 4},    {"dx8", 'f', 6},         {"email", 't', 41},     {"exit", 'f', 37},
        {"fps", 'n', 52},      {"fqdn", 'f', 9},        {"lodfull", 'f', 12},   {"image", 'f', 5},
        {"map", 't', 42},      {"mce", 'f', 25},        {"mute", 'f', 15},      {"newauth", 'f', 35},
        {"oldauth", 'f', 23},  {"oldfov", 'f', 21},     {"password", 't', 44},  {"perf", 'f', 22},
        {"port", 'n', 50},     {"portal", 't', 48},     {"portaldll", 't', 47}, {"repair", 'f', 26},
        {"resetmap", 'f', 27}, {"nofqdn", 'f', 8},      {"noshaders", 'f', 18}, {"nosound", 'f', 19},
        {"noui", 'f', 20},     {"sndasio", 'f', 28},    {"sndfastbuf", 'f', 29}, {"sndwinmm", 'f', 30},
        {"uninstall", 'f', 33}, {"update", 'f', 34},    {"windowed", 'f', 36},
    };
    // Keep this count in step with the full command line in IdsWithoutOptionsReadEmpty, which
    // expects the same 35 options.
    ASSERT_EQ(35u, sizeof rows / sizeof rows[0]);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string id = std::to_string(r.id);
        // Each kind also tries a different spelling: a dash or a slash before the name, a space or
        // a colon before the value, and a hexadecimal number, 0x2A being 42. Since every row
        // expects exactly one id, this also proves that a fill clears what the previous row set.
        switch (r.kind) {
        case 'f':
            Fill(std::string("-") + r.name);
            EXPECT_EQ(Ids{id + "=1"}, SetIds());
            break;
        case 't':
            Fill(std::string("/") + r.name + " value");
            EXPECT_EQ(Ids{id + "=value"}, SetIds());
            break;
        case 'n':
            Fill(std::string("-") + r.name + ":0x2A");
            EXPECT_EQ(Ids{id + "=42"}, SetIds());
            break;
        }
    }
}

TEST(ParamTest, CommandLines) {
    // An unknown option ends the parse but keeps what came before it. Options may run together,
    // and one may continue from the shared start of the last: "-nosoundui" sets nosound and then
    // noui. A text option takes the next word even if it begins with a dash, so "-secret" becomes
    // the password. A missing value or a word that is no number leaves the parameter unset, and
    // "-mute" after "abc" is still read.
    const struct {
        const char* line;
        Ids want;
    } cases[] = {
        {"-windowed -nosound", {"19=1", "36=1"}},
        {"-email player@example.com", {"41=player@example.com"}},
        {"-windowed -unknown -nosound", {"36=1"}},
        {"-nosound-windowed -port6112", {"36=1", "50=6112"}},
        {"-nosoundui -sndasiofastbuf", {"19=1", "20=1", "28=1", "29=1"}},
        {"-portaldll=dm.dll -portal \"my portal\"", {"47=dm.dll", "48=my portal"}},
        {"-password -secret -fps=60", {"44=-secret", "52=60"}},
        {"-email", {}},
        {"-fps abc -mute", {"15=1"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Fill(c.line);
        EXPECT_EQ(c.want, SetIds());
    }
}

TEST(ParamTest, TextsAreCutTo259Characters) {
    std::string longText(300, 'a');
    // Index 258 is the last character kept and 259 the first one cut, so the two markers would
    // reveal a limit that is off by one.
    longText[258] = 'b';
    longText[259] = 'c';
    Fill("-character=" + longText);
    const wchar* t = ParamGetText(40);
    EXPECT_EQ(259u, std::char_traits<char16_t>::length(t));
    EXPECT_EQ(u'b', t[258]);

    std::u16string big(1000, u'z');
    // Cutting is not an error: the call still returns 1. The shorter text set afterwards must
    // replace the long one completely, with no tail left behind.
    EXPECT_EQ(1u, ParamSetText(45, big.c_str()));
    EXPECT_EQ(std::u16string(259, u'z'), std::u16string(ParamGetText(45)));
    EXPECT_EQ(1u, ParamSetText(45, u"short"));
    EXPECT_EQ(std::u16string(u"short"), std::u16string(ParamGetText(45)));
}

TEST(ParamTest, IdsWithoutOptionsReadEmpty) {
    Fill("-authsrv=a -bmp -character=c -diag -dsound -dx8 -email=e -exit -fps=1 -fqdn -lodfull -image "
         "-map=m -mce -mute -newauth -oldauth -oldfov -password=p -perf -port=2 -portal=q -portaldll=d "
         "-repair -resetmap -nofqdn -noshaders -nosound -noui -sndasio -sndfastbuf -sndwinmm -uninstall "
         "-update -windowed");
    // Every value in the line is non-zero or non-empty, otherwise SetIds would miss it. The 35 ids
    // set here and the 19 checked below make up all 54.
    EXPECT_EQ(35u, SetIds().size());
    for (u32 id : {0u, 2u, 7u, 10u, 11u, 13u, 14u, 16u, 17u, 24u, 31u, 32u}) EXPECT_EQ(0u, ParamGetFlag(id)) << id;
    for (u32 id : {38u, 43u, 45u, 46u, 49u}) {
        ASSERT_NE(nullptr, ParamGetText(id));
        EXPECT_EQ(u'\0', ParamGetText(id)[0]) << id;
    }
    EXPECT_EQ(0u, ParamGetNumber(51));
    EXPECT_EQ(0u, ParamGetNumber(53));

    // A later fill starts from an empty store; the session's flag write sticks.
    Fill("-windowed");
    EXPECT_EQ(Ids{"36=1"}, SetIds());
    EXPECT_EQ(1u, ParamSetFlag(9, 1));
    EXPECT_EQ(1u, ParamGetFlag(9));
}

TEST(ParamTest, IdsOutOfRangeFailAssertions) {
    // Each getter is tried just outside its range, so a flag id passed to a text function is
    // caught and not read from the wrong table. Flags need no lower check because ids are unsigned
    // and start at 0.
    EXPECT_ED_ASSERT(ParamGetFlag(38), "Param", 175);
    EXPECT_ED_ASSERT(ParamSetFlag(38, 1), "Param", 181);
    EXPECT_ED_ASSERT(ParamGetText(37), "Param", 188);
    EXPECT_ED_ASSERT(ParamGetText(50), "Param", 188);
    EXPECT_ED_ASSERT(ParamSetText(50, u"x"), "Param", 194);
    EXPECT_ED_ASSERT(ParamGetNumber(49), "Param", 202);
    EXPECT_ED_ASSERT(ParamGetNumber(54), "Param", 202);
}

// The store is filled once from the process's own command line: a child copy of this
// program runs ParamProcessChild.Run with options before its test filter (where the parse
// stops, as at any unknown option).
TEST(ParamProcessTest, FillsFromTheProcessCommandLine) {
    // The address contains a space and must arrive as one value. "-nosound" stands after the test
    // filter so that the child can prove the parse stopped there. The environment variable is what
    // lets the child's test run instead of skipping.
    std::vector<std::string> args = {"-windowed", "-email", "a b@example.com", "/port6112",
                                     "--gtest_filter=ParamProcessChild.Run", "-nosound"};
    EXPECT_EQ(0, TestRunSelf(args, {"DM_PARAM_CHILD=1"}));
}

TEST(ParamProcessChild, Run) {
    // In an ordinary run the process has none of the expected options, so the checks below would
    // fail without this skip.
    if (!getenv("DM_PARAM_CHILD")) GTEST_SKIP() << "runs inside FillsFromTheProcessCommandLine";
    ParamParse();
    EXPECT_EQ(1u, ParamGetFlag(36));
    EXPECT_EQ(std::u16string(u"a b@example.com"), std::u16string(ParamGetText(41)));
    EXPECT_EQ(6112u, ParamGetNumber(50));
    EXPECT_EQ(0u, ParamGetFlag(19));  // after the stop
    // Clearing a flag that the command line sets makes a second fill visible: if ParamParse read
    // the line again, the flag would return to 1.
    ParamSetFlag(36, 0);
    ParamParse();  // parsed already: nothing changes
    EXPECT_EQ(0u, ParamGetFlag(36));
}

}  // namespace
