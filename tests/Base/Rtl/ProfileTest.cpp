// Profile files: the text format (sections, keys, value lists, quotes, comments, white
// space), the three input encodings, files that override each other, typed getters with
// their reports, setters, enumerators and the saved text.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "Exe/ExeDiskFile.h"
#include "Host/Path/HostPath.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

std::string ProfilePosix(const std::string& name) { return std::string(TestDataRoot()) + "/profile_" + name; }

// UTF-16LE bytes of the text, behind the byte-order mark.
std::string Utf16(const std::u16string& text, bool bom = true) {
    std::string out;
    if (bom) out += "\xFF\xFE";
    for (char16_t c : text) {
        out += (char)(c & 0xFF);
        out += (char)(c >> 8);
    }
    return out;
}

// A profile over files holding the given bytes.
HProfile Load(const std::vector<std::string>& files) {
    HProfile p = ProfileCreate();
    static u32 serial;
    for (size_t i = 0; i < files.size(); i++) {
        std::string posix = ProfilePosix("src" + std::to_string(serial++) + ".ini");
        TestWriteFile(posix, files[i]);
        EXPECT_EQ(1u, ProfileAddFile(p, TestClientPath(posix).c_str()));
    }
    return p;
}

std::u16string Str(const wchar* s) { return s ? std::u16string(s) : u"<default>"; }

const wchar kDef[] = u"<default>";

}  // namespace

// What a line of text gives at (section, key, index).
TEST(Profile, TextFormat) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string section, key;
        u32 index;
        std::u16string expect;
    };
    const std::vector<Case> cases = {
        {"values around spaces", u"[A]\r\nk=1, 2 ,3\r\n", u"A", u"k", 1, u"2"},
        {"last value", u"[A]\r\nk=1, 2 ,3\r\n", u"A", u"k", 2, u"3"},
        {"first value", u"[A]\nk = 1, 2 ,3", u"A", u"k", 0, u"1"},
        {"quoted comma and semicolon", u"[A]\nk=\"a,b\";c\n", u"A", u"k", 0, u"a,b;c"},
        {"comment after white space", u"[A]\nk=a ;c\n", u"A", u"k", 0, u"a"},
        {"nothing after the comment", u"[A]\nk=a ;c\n", u"A", u"k", 1, u"<default>"},
        {"semicolon inside a word", u"[A]\nk=a;b\n", u"A", u"k", 0, u"a;b"},
        {"empty first value takes its index", u"[A]\nk=,x\n", u"A", u"k", 1, u"x"},
        {"empty value reads as the default", u"[A]\nk=,x\n", u"A", u"k", 0, u"<default>"},
        {"empty last value sets nothing", u"[A]\nk=x,\n", u"A", u"k", 1, u"<default>"},
        {"section names ignore case", u"[Sec]\nKey=v\n", u"sEC", u"kEY", 0, u"v"},
        {"case folds only A-Z", u"[A]\n\u00C4=v\n", u"A", u"\u00E4", 0, u"<default>"},
        {"lines before any section", u"top=1\n[A]\nk=2\n", u"", u"top", 0, u"1"},
        {"section ends at the line end", u"[Open\nk=v\n", u"Open", u"k", 0, u"v"},
        {"comment line", u"[A]\n; k=v\nk=w\n", u"A", u"k", 0, u"w"},
        {"comment right after the mark", u";c=1\n[A]\nk=w\n", u"", u"c", 0, u"<default>"},
        {"key without equals sign", u"[A]\nk\nj=1\n", u"A", u"k", 0, u"<default>"},
        {"key with inner space", u"[A]\n  my key  = v \n", u"A", u"my key", 0, u"v"},
        {"quoted text spans lines without CR", u"[A]\nk=\"x\r\ny\"\n", u"A", u"k", 0, u"x\ny"},
        {"quoted spaces are kept", u"[A]\nk=\"  a  \"\n", u"A", u"k", 0, u"  a  "},
        {"tabs are white space", u"[A]\n\tk\t=\tv\t\n", u"A", u"k", 0, u"v"},
        {"value at the end of the text keeps trailing space", u"[A]\nk=v  ", u"A", u"k", 0, u"v  "},
        {"later line overrides", u"[A]\nk=1,2\nk=3\n", u"A", u"k", 0, u"3"},
        {"later line keeps other indices", u"[A]\nk=1,2\nk=3\n", u"A", u"k", 1, u"2"},
        {"reopened section adds keys", u"[A]\nk=1\n[B]\n[A]\nj=2\n", u"A", u"j", 0, u"2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HProfile p = Load({Utf16(c.text)});
        EXPECT_EQ(c.expect, Str(ProfileGetString(p, c.section.c_str(), c.key.c_str(), kDef, c.index)));
        HandleClose(p);
    }
    TestWaitFilesClosed();
}

// The same profile in UTF-16LE with its mark, byte-swapped UTF-16 and ANSI; later files
// override earlier ones at the same place and leave the rest.
TEST(Profile, EncodingsAndOverridingFiles) {
    std::u16string text = u"[Net]\r\nPort=6112\r\nHost=files.example\r\n";
    std::string swapped = "\xFE\xFF";
    for (char16_t c : text) {
        swapped += (char)(c >> 8);
        swapped += (char)(c & 0xFF);
    }
    const std::vector<std::pair<const char*, std::string>> encodings = {
        {"UTF-16LE", Utf16(text)},
        {"byte-swapped", swapped},
        {"ANSI", "[Net]\r\nPort=6112\r\nHost=files.example\r\n"},
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.first);
        HProfile p = Load({e.second});
        EXPECT_EQ(6112, ProfileGetInt(p, u"Net", u"Port", -1, 0));
        EXPECT_EQ(u"files.example", Str(ProfileGetString(p, u"net", u"host", kDef, 0)));
        HandleClose(p);
    }

    HProfile p = Load({Utf16(u"[Net]\nPort=1,2\nHost=a\n"), Utf16(u"[Net]\nPort=9\n[New]\nx=y\n")});
    EXPECT_EQ(9u, ProfileGetUInt(p, u"Net", u"Port", 0, 0));
    EXPECT_EQ(2u, ProfileGetUInt(p, u"Net", u"Port", 0, 1));
    EXPECT_EQ(u"a", Str(ProfileGetString(p, u"Net", u"Host", kDef, 0)));
    EXPECT_EQ(u"y", Str(ProfileGetString(p, u"New", u"x", kDef, 0)));
    HandleClose(p);

    // Files that cannot be opened are refused; unparsed files close with the profile.
    p = ProfileCreate();
    EXPECT_EQ(0u, ProfileAddFile(p, TestClientPath(ProfilePosix("missing.ini")).c_str()));
    std::string posix = ProfilePosix("unparsed.ini");
    TestWriteFile(posix, Utf16(u"[A]\nk=1\n"));
    EXPECT_EQ(1u, ProfileAddFile(p, TestClientPath(posix).c_str()));
    HandleClose(p);
    TestWaitFilesClosed();
}

// Typed getters: bases, defaults, and the reports of malformed numbers.
TEST(Profile, TypedGettersAndReports) {
    HProfile p = Load({Utf16(u"[N]\nhex=0x10\noct=010\ndec=-42\ntrail=12abc\nbad=abc\nspace=7 \n"
                             u"f=1.5\nfbad=x1\nbig=4294967295\nlist=1,,3\n")});
    struct Case {
        const char16_t* key;
        u32 index;
        i32 asInt;
        u32 level;  // of the report; 0 = none
    };
    const Case cases[] = {
        {u"hex", 0, 16, 0}, {u"oct", 0, 8, 0},   {u"dec", 0, -42, 0},  {u"trail", 0, 12, 1},
        {u"bad", 0, -1, 2}, {u"space", 0, 7, 0}, {u"missing", 0, -1, 0}, {u"hex", 1, -1, 0},
        {u"list", 1, -1, 2}, {u"list", 2, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
        TestLogCapture log;
        EXPECT_EQ(c.asInt, ProfileGetInt(p, u"N", (const wchar*)c.key, -1, c.index));
        std::vector<TestLogLine> lines = log.Lines();
        if (c.level == 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(c.level, lines[0].level);
        }
    }
    TestLogCapture log;
    ProfileGetInt(p, u"N", u"bad", 5, 0);
    EXPECT_TRUE(log.Contains("The profile string [N]:bad:'abc' is not a valid integer."));
    ProfileGetInt(p, u"N", u"trail", 5, 0);
    EXPECT_TRUE(log.Contains("The profile string [N]:trail:'12abc' contains trailing non-whitespace characters."));
    log.Clear();
    EXPECT_EQ(4294967295u, ProfileGetUInt(p, u"N", u"big", 0, 0));
    EXPECT_EQ(77u, ProfileGetUInt(p, u"N", u"bad", 77, 0));
    EXPECT_TRUE(log.Contains("is not a valid unsigned integer."));
    EXPECT_FLOAT_EQ(1.5f, ProfileGetFloat(p, u"N", u"f", 0.f, 0));
    EXPECT_FLOAT_EQ(2.5f, ProfileGetFloat(p, u"N", u"fbad", 2.5f, 0));
    EXPECT_TRUE(log.Contains("is not a valid float."));
    EXPECT_FLOAT_EQ(2.5f, ProfileGetFloat(p, u"N", u"none", 2.5f, 0));
    HandleClose(p);
    TestWaitFilesClosed();
}

// Setters create what is missing and leave skipped indices empty; the saved text has its
// exact form and reads back (a value with a comma is written in quotes).
TEST(Profile, SettersAndSavedText) {
    HProfile p = ProfileCreate();
    ProfileSetString(p, u"A", u"k", u"v", 3);
    ProfileSetInt(p, u"A", u"n", -1, 0);
    ProfileSetString(p, u"B", u"list", u"a,b", 0);
    ProfileSetString(p, u"B", u"list", u"c", 1);
    ProfileSetString(p, u"a", u"K", u"w", 1);  // the same section and key
    EXPECT_EQ(u"<default>", Str(ProfileGetString(p, u"A", u"k", kDef, 0)));
    EXPECT_EQ(u"w", Str(ProfileGetString(p, u"A", u"k", kDef, 1)));
    EXPECT_EQ(4294967295u, ProfileGetUInt(p, u"A", u"n", 0, 0));

    std::string posix = ProfilePosix("saved.ini");
    std::u16string path = TestClientPath(posix);
    EXPECT_EQ(1u, ProfileSave(p, path.c_str()));
    HandleClose(p);
    TestWaitFilesClosed();
    EXPECT_EQ(Utf16(u"[A]\r\nk=,w,,v\r\nn=4294967295\r\n\r\n[B]\r\nlist=\"a,b\",c\r\n\r\n"), TestReadFile(posix));

    p = ProfileCreate();
    ASSERT_EQ(1u, ProfileAddFile(p, path.c_str()));
    EXPECT_EQ(u"v", Str(ProfileGetString(p, u"A", u"k", kDef, 3)));
    EXPECT_EQ(u"a,b", Str(ProfileGetString(p, u"B", u"list", kDef, 0)));
    EXPECT_EQ(u"c", Str(ProfileGetString(p, u"B", u"list", kDef, 1)));
    // Saving over the file it was read from replaces it.
    ProfileSetString(p, u"A", u"k", u"z", 0);
    EXPECT_EQ(1u, ProfileSave(p, path.c_str()));
    HandleClose(p);
    TestWaitFilesClosed();
    EXPECT_EQ(Utf16(u"[A]\r\nk=z,w,,v\r\nn=4294967295\r\n\r\n[B]\r\nlist=\"a,b\",c\r\n\r\n"), TestReadFile(posix));

    EXPECT_EQ(0u, ProfileSave(nullptr, path.c_str()));
    p = ProfileCreate();
    EXPECT_EQ(0u, ProfileSave(p, nullptr));
    EXPECT_EQ(0u, ProfileSave(p, TestClientPath(ProfilePosix("no-such-folder/x.ini")).c_str()));
    HandleClose(p);
    TestWaitFilesClosed();
}

// Every value a setter takes reads back from the saved file exactly, whatever characters
// the reader gives a meaning to; a value cannot open a section or a key of its own.
TEST(Profile, SavedValuesReadBackExactly) {
    const std::vector<std::u16string> values = {
        u"Ann, Lee",
        u"say \"hi\" there",
        u"two ;notes",
        u"  padded  ",
        u"\"",
        u"\"\"",
        u"a\"",
        u"\"quoted\"",
        u"x;y",
        u";first",
        u"\tab\t",
        u"plain",
        u"multi\nline",
        u"ends\n",
        u"x\n[Injected]\nk=v",
        u"=equals",
        u"[bracket]",
        u"\u00E9\u65E5 text",
        u"back\\slash\\",
        u",",
        u" ",
    };
    HProfile p = ProfileCreate();
    for (u32 i = 0; i < values.size(); i++) {
        ProfileSetString(p, u"S", std::u16string{u'k', (char16_t)(u'a' + i)}.c_str(), values[i].c_str(), 0);
        ProfileSetString(p, u"S", u"list", values[i].c_str(), i);
    }
    std::string posix = ProfilePosix("exact.ini");
    std::u16string path = TestClientPath(posix);
    ASSERT_EQ(1u, ProfileSave(p, path.c_str()));
    HandleClose(p);
    TestWaitFilesClosed();
    std::string text = TestReadFile(posix);
    EXPECT_NE(std::string::npos, text.find(Utf16(u"ka=\"Ann, Lee\"\r\n", false)));
    EXPECT_NE(std::string::npos, text.find(Utf16(u"kb=\"say \"\"hi\"\" there\"\r\n", false)));
    EXPECT_NE(std::string::npos, text.find(Utf16(u"kl=plain\r\n", false))) << "plain values go without quotes";

    p = ProfileCreate();
    ASSERT_EQ(1u, ProfileAddFile(p, path.c_str()));
    for (u32 i = 0; i < values.size(); i++) {
        std::u16string key = {u'k', (char16_t)(u'a' + i)};
        EXPECT_EQ(values[i], Str(ProfileGetString(p, u"S", key.c_str(), kDef, 0))) << "value " << i;
        EXPECT_EQ(values[i], Str(ProfileGetString(p, u"S", u"list", kDef, i))) << "list value " << i;
    }
    HProfSectionEnum sections = ProfileEnumSections(p);
    EXPECT_EQ(u"S", Str(ProfileNextSection(sections)));
    EXPECT_EQ(u"<default>", Str(ProfileNextSection(sections))) << "no section came from a value";
    HandleClose(sections);
    HProfKeyEnum keys = ProfileEnumKeys(p, u"S");
    u32 count = 0;
    while (ProfileNextKey(keys)) count++;
    EXPECT_EQ(values.size() + 1, count) << "no key came from a value";
    HandleClose(keys);
    HandleClose(p);

    // Plain values keep their plain form; a doubled quote inside quotes is read as one quote.
    p = Load({Utf16(u"[A]\nn=12\nq=\"a\"\"b\"\ne=\"\"\n")});
    EXPECT_EQ(u"a\"b", Str(ProfileGetString(p, u"A", u"q", kDef, 0)));
    EXPECT_EQ(u"<default>", Str(ProfileGetString(p, u"A", u"e", kDef, 0)));
    ProfileSetInt(p, u"A", u"m", 7, 0);
    ASSERT_EQ(1u, ProfileSave(p, path.c_str()));
    HandleClose(p);
    TestWaitFilesClosed();
    EXPECT_EQ(Utf16(u"[A]\r\nn=12\r\nq=\"a\"\"b\"\r\nm=7\r\n\r\n"), TestReadFile(posix));

    // A key whose name the text cannot carry (here one that begins with a semicolon, read
    // right after a section's bracket) is left out, and its value with it.
    p = Load({Utf16(u"[A];k=\"a\nx=1\"\nj=2\n")});
    EXPECT_EQ(u"a\nx=1", Str(ProfileGetString(p, u"A", u";k", kDef, 0)));
    ASSERT_EQ(1u, ProfileSave(p, path.c_str()));
    HandleClose(p);
    TestWaitFilesClosed();
    EXPECT_EQ(Utf16(u"[A]\r\nj=2\r\n\r\n"), TestReadFile(posix));
}

// Sections and keys enumerate in creation order; an enumerator keeps its profile alive.
TEST(Profile, Enumerators) {
    HProfile p = Load({Utf16(u"[Zeta]\nb=1\na=2\n[Alpha]\nx=1\n"), Utf16(u"[zeta]\nc=3\n[Mid]\n")});
    HProfSectionEnum se = ProfileEnumSections(p);
    HProfKeyEnum ke = ProfileEnumKeys(p, u"ZETA");
    HProfKeyEnum none = ProfileEnumKeys(p, u"Nowhere");
    HandleClose(p);  // the enumerators keep the profile

    std::vector<std::u16string> sections;
    while (const wchar* s = ProfileNextSection(se)) sections.push_back(s);
    EXPECT_EQ((std::vector<std::u16string>{u"Zeta", u"Alpha", u"Mid"}), sections);
    EXPECT_EQ(nullptr, ProfileNextSection(se));
    std::vector<std::u16string> keys;
    while (const wchar* k = ProfileNextKey(ke)) keys.push_back(k);
    EXPECT_EQ((std::vector<std::u16string>{u"b", u"a", u"c"}), keys);
    EXPECT_EQ(nullptr, ProfileNextKey(none));
    HandleClose(se);
    HandleClose(ke);
    HandleClose(none);

    // Handles of one kind are not taken for another.
    p = ProfileCreate();
    se = ProfileEnumSections(p);
    EXPECT_ED_ASSERT_IN(ProfileNextKey(se), "Profile");
    EXPECT_ED_ASSERT_IN(ProfileGetString(se, u"A", u"k", kDef, 0), "Profile");
    EXPECT_ED_ASSERT_IN(ProfileGetString(p, nullptr, u"k", kDef, 0), "Profile");
    EXPECT_ED_ASSERT_IN(ProfileSetString(p, u"A", u"k", nullptr, 0), "Profile");
    HandleClose(se);
    HandleClose(p);
    TestWaitFilesClosed();
}

// A profile stored in the default archive under an id name.
TEST(Profile, ProfileInTheArchive) {
    std::string posix = ProfilePosix("archive.dat");
    unlink(posix.c_str());
    HArchive a = FileArchiveOpen(TestClientPath(posix).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(nullptr, a);
    FileArchiveSetDefault(a);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(1, name);
    HProfile p = ProfileCreate();
    ProfileSetInt(p, u"ClientPort", u"Port", 6112, 0);
    EXPECT_EQ(1u, ProfileSave(p, name));
    HandleClose(p);
    p = ProfileCreate();
    ASSERT_EQ(1u, ProfileAddFile(p, name));
    EXPECT_EQ(6112, ProfileGetInt(p, u"ClientPort", u"Port", 0, 0));
    HandleClose(p);
    HandleClose(a);
    TestWaitFilesClosed();
}
