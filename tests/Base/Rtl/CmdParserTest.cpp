// The command-line parser: argument forms, name matching, values, stops and response files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "Base/Rtl/CmdParser.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Exe/Exe.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestText.h"

namespace {

enum : u32 {
    ID_WINDOWED = 1,
    ID_NOSOUND,
    ID_NOUI,
    ID_SNDASIO,
    ID_SNDFASTBUF,
    ID_PORT,
    ID_PORTAL,
    ID_PORTALDLL,
    ID_EMAIL,
    ID_PASSWORD,
    ID_FPS,
};

const CmdOption kRows[] = {
    {CMD_TYPE_TEXT, u"email", ID_EMAIL},
    {CMD_TYPE_NUMBER, u"fps", ID_FPS},
    {CMD_TYPE_TEXT, u"password", ID_PASSWORD},
    {CMD_TYPE_NUMBER, u"port", ID_PORT},
    {CMD_TYPE_TEXT, u"portal", ID_PORTAL},
    {CMD_TYPE_TEXT, u"portaldll", ID_PORTALDLL},
    {CMD_TYPE_FLAG, u"nosound", ID_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", ID_NOUI},
    {CMD_TYPE_FLAG, u"sndasio", ID_SNDASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", ID_SNDFASTBUF},
    {CMD_TYPE_FLAG, u"windowed", ID_WINDOWED},
};
const u32 kRowCount = sizeof kRows / sizeof kRows[0];

// The observable state of a parse over kRows.
struct Values {
    u32 result;
    u32 windowed, nosound, noui, sndasio, sndfastbuf;
    u32 port, fps;
    std::string email, password, portal, portaldll;
};

Values Parse(const std::string& line) {
    HCmdParser p = CmdParserCreate(kRows, kRowCount);
    std::u16string text = TestWide(line);
    Values v;
    v.result = CmdParserParse(p, text.c_str());
    v.windowed = CmdParserGetFlag(p, ID_WINDOWED);
    v.nosound = CmdParserGetFlag(p, ID_NOSOUND);
    v.noui = CmdParserGetFlag(p, ID_NOUI);
    v.sndasio = CmdParserGetFlag(p, ID_SNDASIO);
    v.sndfastbuf = CmdParserGetFlag(p, ID_SNDFASTBUF);
    v.port = CmdParserGetNumber(p, ID_PORT);
    v.fps = CmdParserGetNumber(p, ID_FPS);
    v.email = TestNarrow(CmdParserGetString(p, ID_EMAIL));
    v.password = TestNarrow(CmdParserGetString(p, ID_PASSWORD));
    v.portal = TestNarrow(CmdParserGetString(p, ID_PORTAL));
    v.portaldll = TestNarrow(CmdParserGetString(p, ID_PORTALDLL));
    HandleClose(p);
    return v;
}

struct LineCase {
    const char* line;
    Values want;
};

// {result, windowed, nosound, noui, sndasio, sndfastbuf, port, fps, email, password, portal, portaldll}
const LineCase kCases[] = {
    // Every way of giving a number.
    {"-port=6112", {1, 0, 0, 0, 0, 0, 6112, 0, "", "", "", ""}},
    {"-port:6112", {1, 0, 0, 0, 0, 0, 6112, 0, "", "", "", ""}},
    {"-port6112", {1, 0, 0, 0, 0, 0, 6112, 0, "", "", "", ""}},
    {"-port 6112", {1, 0, 0, 0, 0, 0, 6112, 0, "", "", "", ""}},
    {"/port=6112", {1, 0, 0, 0, 0, 0, 6112, 0, "", "", "", ""}},
    // Automatic base; a bad tail keeps the prefix; letters give 0 and the parse goes on.
    {"-port=0x1F -fps 010", {1, 0, 0, 0, 0, 0, 31, 8, "", "", "", ""}},
    {"-port=12abc", {1, 0, 0, 0, 0, 0, 12, 0, "", "", "", ""}},
    {"-port abc -windowed", {1, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    // Prefixes and case.
    {"/windowed", {1, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-WINDOWED", {1, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"/WinDowed -NoSound", {1, 1, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    // Flag suffixes and runs.
    {"-nosound+", {1, 0, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-nosound -nosound-", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-nosound-windowed", {1, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-nosound+windowed-", {1, 0, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-nosoundui", {1, 0, 1, 1, 0, 0, 0, 0, "", "", "", ""}},
    {"-sndasiofastbuf", {1, 0, 0, 0, 1, 1, 0, 0, "", "", "", ""}},
    {"-nosoundwindowed", {1, 1, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-windowed/nosound", {1, 1, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-nosound=-", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-nosound:+", {1, 0, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-windowed=yes", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "", ""}},  // not a flag value: unchanged
    {"-windowedport=5", {1, 1, 0, 0, 0, 0, 5, 0, "", "", "", ""}},  // a run may end in a value
    // The longest name wins.
    {"-portaldll=x.dll", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "", "x.dll"}},
    {"-portal=abc", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "abc", ""}},
    {"-portalabc", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "abc", ""}},
    // Text values.
    {"-email bob@example.com", {1, 0, 0, 0, 0, 0, 0, 0, "bob@example.com", "", "", ""}},
    {"-email=a=b:c-d", {1, 0, 0, 0, 0, 0, 0, 0, "a=b:c-d", "", "", ""}},
    {"-emailbob-x", {1, 0, 0, 0, 0, 0, 0, 0, "bob", "", "", ""}},  // the part ends at '-'
    {"-email \"a b\tc\"", {1, 0, 0, 0, 0, 0, 0, 0, "a b\tc", "", "", ""}},
    {"\"-email=x y\" -windowed", {1, 1, 0, 0, 0, 0, 0, 0, "x y", "", "", ""}},
    {"-email \"\" -windowed", {1, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-password -windowed", {1, 0, 0, 0, 0, 0, 0, 0, "", "-windowed", "", ""}},
    {"-password @nofile", {1, 0, 0, 0, 0, 0, 0, 0, "", "@nofile", "", ""}},
    {"-email a -email b", {1, 0, 0, 0, 0, 0, 0, 0, "b", "", "", ""}},
    {"-email", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-email -port=1", {1, 0, 0, 0, 0, 0, 0, 0, "-port=1", "", "", ""}},
    // Separators.
    {"  -windowed\t\r\n-nosound\x1A", {1, 1, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-windowed\"-nosound\"", {1, 1, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"- --", {1, 0, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    // Stops: unknown names, bare arguments, unreadable response files.
    {"-windowed -bogus -nosound", {0, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-windowed bare -nosound", {0, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-windowed @ -nosound", {0, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-windowed @no-such-file -nosound", {0, 1, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-nosoundxyz -windowed", {0, 0, 1, 0, 0, 0, 0, 0, "", "", "", ""}},
    {"-nosound-xyz", {0, 0, 0, 0, 0, 0, 0, 0, "", "", "", ""}},
};

TEST(CmdParserTest, ArgumentForms) {
    for (const LineCase& c : kCases) {
        SCOPED_TRACE(c.line);
        Values v = Parse(c.line);
        const Values& w = c.want;
        EXPECT_EQ(w.result, v.result);
        EXPECT_EQ(w.windowed, v.windowed);
        EXPECT_EQ(w.nosound, v.nosound);
        EXPECT_EQ(w.noui, v.noui);
        EXPECT_EQ(w.sndasio, v.sndasio);
        EXPECT_EQ(w.sndfastbuf, v.sndfastbuf);
        EXPECT_EQ(w.port, v.port);
        EXPECT_EQ(w.fps, v.fps);
        EXPECT_EQ(w.email, v.email);
        EXPECT_EQ(w.password, v.password);
        EXPECT_EQ(w.portal, v.portal);
        EXPECT_EQ(w.portaldll, v.portaldll);
    }
}

TEST(CmdParserTest, GivenMarksOnlyValuesThatWereSet) {
    HCmdParser p = CmdParserCreate(kRows, kRowCount);
    EXPECT_EQ(1u, CmdParserParse(p, u"-nosound- -windowed=yes -email"));
    EXPECT_EQ(1u, CmdParserFindOption(p, ID_NOSOUND)->given);
    EXPECT_EQ(1u, CmdParserFindOption(p, ID_WINDOWED)->given);  // set, though to no new value
    EXPECT_EQ(0u, CmdParserFindOption(p, ID_EMAIL)->given);     // still waiting for its value
    EXPECT_EQ(0u, CmdParserFindOption(p, ID_PORT)->given);
    EXPECT_EQ(u'\0', CmdParserGetString(p, ID_EMAIL)[0]);
    // The option left waiting is named, so that a caller can refuse it; a later parse that
    // ends on a value, or stops, names none.
    EXPECT_EQ((u32)ID_EMAIL, CmdParserGetUnfinished(p));
    EXPECT_EQ(1u, CmdParserParse(p, u"-email a -port 5"));
    EXPECT_EQ(CMD_NO_OPTION, CmdParserGetUnfinished(p));
    EXPECT_EQ(0u, CmdParserParse(p, u"-windowed bare -email"));
    EXPECT_EQ(CMD_NO_OPTION, CmdParserGetUnfinished(p));
    HandleClose(p);
}

TEST(CmdParserTest, LongValuesAreKeptWhole) {
    std::string big(5000, 'x');
    for (const std::string& line : {"-email " + big, "-email=" + big, "-email" + big}) {
        Values v = Parse(line);
        EXPECT_EQ(1u, v.result);
        EXPECT_EQ(big, v.email);
    }
}

TEST(CmdParserTest, IdsOutsideTheIndexAreFound) {
    // Ids far above twice the row count are found by search; the first row of an id wins.
    const CmdOption rows[] = {
        {CMD_TYPE_FLAG, u"a", 3},
        {CMD_TYPE_NUMBER, u"big", 100000},
        {CMD_TYPE_FLAG, u"b", 0},
        {CMD_TYPE_FLAG, u"c", 3},
    };
    HCmdParser p = CmdParserCreate(rows, 4);
    EXPECT_EQ(1u, CmdParserParse(p, u"-big=77 -b -c"));
    EXPECT_EQ(77u, CmdParserGetNumber(p, 100000));
    EXPECT_EQ(1u, CmdParserGetFlag(p, 0));
    EXPECT_EQ(0u, CmdParserGetFlag(p, 3));  // row "a"
    EXPECT_EQ(std::u16string(u"a"), std::u16string(CmdParserFindOption(p, 3)->name));
    HandleClose(p);
}

TEST(CmdParserTest, MisuseFailsAssertions) {
    HCmdParser p = CmdParserCreate(kRows, kRowCount);
    EXPECT_ED_ASSERT(CmdParserFindOption(p, 99), "Cmd", 535);     // beyond the id index
    EXPECT_ED_ASSERT(CmdParserGetFlag(p, 0), "Cmd", 535);         // inside the index, no row
    EXPECT_ED_ASSERT(CmdParserFindOption(nullptr, ID_EMAIL), "Cmd", 531);
    EXPECT_ED_ASSERT(CmdParserParse(nullptr, u""), "Cmd", 638);

    struct Other : HandleObject {};
    Other other;
    other.refcount = 1;  // held by the test, never destroyed through the handle
    Handle h = HandleCreate(&other, "HOther", HandleKey("othr"), nullptr, nullptr);
    EXPECT_ED_ASSERT(CmdParserGetNumber(h, ID_PORT), "Cmd", 531);
    EXPECT_ED_ASSERT(CmdParserParse(h, u"-windowed"), "Cmd", 638);
    HandleClose(h);
    other.refcount = 0;
    HandleClose(p);
}

// Response files: UTF-16 little-endian, with or without a byte-order mark.
class CmdResponseTest : public ::testing::Test {
protected:
    // Reading a response file starts the I/O workers. Stop them again, so that tests which
    // fork and end children through the process exit do not find a pool without threads.
    static void TearDownTestSuite() { ExeIoGetTable()->stopWorkers(0xFFFFFFFFu); }

    std::string Write(const std::string& name, const std::string& text, bool bom = true) {
        std::string path = std::string(TestDataRoot()) + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        if (bom) fwrite("\xFF\xFE", 1, 2, f);
        for (unsigned char c : text) {
            fputc(c, f);
            fputc(0, f);
        }
        fclose(f);
        return path;
    }
};

TEST_F(CmdResponseTest, ArgumentsFromFiles) {
    std::string a = Write("a.rsp", "-windowed\r\n-email \"quoted value\" -port");  // value follows the file
    std::string b = Write("b.rsp", "-sndasio -password", false);
    std::string c = Write("c.rsp", "-fps=3 @" + b);
    Values v = Parse("@" + a + " 77 @" + c + " pw -nosound");
    EXPECT_EQ(1u, v.result);
    EXPECT_EQ(1u, v.windowed);
    EXPECT_EQ("quoted value", v.email);
    EXPECT_EQ(77u, v.port);      // a pending option carries out of its file
    EXPECT_EQ(3u, v.fps);
    EXPECT_EQ(1u, v.sndasio);    // nested file
    EXPECT_EQ("pw", v.password); // pending at the end of the nested file
    EXPECT_EQ(1u, v.nosound);

    // Client path separators are accepted.
    std::string back = std::string("@") + TestDataRoot() + "\\a.rsp";
    for (char& ch : back)
        if (ch == '/') ch = '\\';
    EXPECT_EQ(1u, Parse(back).windowed);
}

TEST_F(CmdResponseTest, FailingFilesStopTheParse) {
    std::string bad = Write("bad.rsp", "-fps=5 -bogus -windowed");
    Values v = Parse("-port=1 @" + bad + " -nosound");
    EXPECT_EQ(0u, v.result);
    EXPECT_EQ(1u, v.port);
    EXPECT_EQ(5u, v.fps);
    EXPECT_EQ(0u, v.windowed);
    EXPECT_EQ(0u, v.nosound);

    // A file that names itself ends at the nesting limit instead of exhausting the stack.
    std::string self = std::string(TestDataRoot()) + "/self.rsp";
    Write("self.rsp", "-nosound @" + self);
    v = Parse("-windowed @" + self + " -port=2");
    EXPECT_EQ(0u, v.result);
    EXPECT_EQ(1u, v.windowed);
    EXPECT_EQ(1u, v.nosound);
    EXPECT_EQ(0u, v.port);

    // A file above the size limit is not read at all.
    std::string huge = Write("huge.rsp", "-windowed" + std::string(CMD_RESPONSE_MAX_BYTES / 2, ' '));
    v = Parse("@" + huge);
    EXPECT_EQ(0u, v.result);
    EXPECT_EQ(0u, v.windowed);
    std::string large = Write("large.rsp", "-windowed" + std::string(CMD_RESPONSE_MAX_BYTES / 2 - 20, ' '));
    EXPECT_EQ(1u, Parse("@" + large).windowed);

    // A folder, an empty file and a file with an odd last byte.
    EXPECT_EQ(0u, Parse(std::string("@") + TestDataRoot()).result);
    std::string empty = Write("empty.rsp", "", false);
    EXPECT_EQ(1u, Parse("@" + empty + " -windowed").windowed);
    std::string odd = Write("odd.rsp", "-windowed");
    FILE* f = fopen(odd.c_str(), "ab");
    fputc('-', f);
    fclose(f);
    EXPECT_EQ(1u, Parse("@" + odd).windowed);
}

TEST_F(CmdResponseTest, TextEndsAtANullCharacter) {
    std::string path = Write("nul.rsp", std::string("-windowed\0-nosound", 18));
    Values v = Parse("@" + path);
    EXPECT_EQ(1u, v.result);
    EXPECT_EQ(1u, v.windowed);
    EXPECT_EQ(0u, v.nosound);
}

}  // namespace

namespace {

std::string WriteRaw(const std::string& name, const std::string& bytes) {
    std::string path = std::string(TestDataRoot()) + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

std::string BigEndian(const std::string& text) {
    std::string out = "\xFE\xFF";
    for (char c : text) {
        out += '\0';
        out += c;
    }
    return out;
}

}  // namespace

// Response files come through the file layer: big-endian UTF-16 is swapped, text without
// a mark is read as ANSI, and a relative name is taken from the current folder.
TEST_F(CmdResponseTest, EncodingsAndRelativeNames) {
    const std::string args = "-windowed\r\n-port=9 -email \"a b\"";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"swapped.rsp", BigEndian(args)},
        {"ansi.rsp", args},
    };
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteRaw(c.name, c.bytes);
        for (bool relative : {false, true}) {
            if (relative) {
                ASSERT_EQ(0, chdir(TestDataRoot()));
            }
            Values v = Parse(std::string("@") + (relative ? std::string(c.name) : path));
            if (relative) {
                ASSERT_EQ(0, chdir(cwd));
            }
            EXPECT_EQ(1u, v.result) << relative;
            EXPECT_EQ(1u, v.windowed) << relative;
            EXPECT_EQ(9u, v.port) << relative;
            EXPECT_EQ("a b", v.email) << relative;
        }
    }
    EXPECT_EQ(0u, Parse("@ansi.rsp").result);  // not in the test's own folder
}
