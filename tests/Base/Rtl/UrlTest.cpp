// Web links: escaping, composing addresses by kind and language, and opening through the
// shell's capture hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Url.h"
#include "Host/Shell/HostShell.h"
#include "Support/TestAssert.h"
#include "Support/TestProcess.h"

namespace {

// The buffer is one byte longer than UrlBuild is told, and the extra byte keeps its marker unless
// the call writes too far. The result is read up to its terminator, so a link cut short by a small
// size is returned as cut.
std::string Build(u32 id, const char* extra = "", u32 bytes = 512) {
    std::vector<char> buf(bytes + 1, '#');
    UrlBuild(id, extra, bytes, buf.data());
    EXPECT_EQ('#', buf[bytes]) << "wrote past the buffer";
    return buf.data();
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The length test comes first, because the subtraction would wrap for a tail longer than the
    // text.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The language cannot be unset once a test has set it: the check runs in a fresh process.
TEST(UrlChild, LinksThatNeedTheLanguageAssertUntilItIsSet) {
    // In an ordinary run this test skips itself; it does its work only in the process started by
    // the test below.
    if (!TestIsChild()) GTEST_SKIP();
    for (u32 id : {1u, 4u, 18u, 21u, 40u}) {
        SCOPED_TRACE(id);
        EXPECT_ED_ASSERT_IN(Build(id), "Url");
    }
    EXPECT_TRUE(EndsWith(Build(3), "/wiki/List_of_fansites"));  // kinds without a language build
    EXPECT_TRUE(EndsWith(Build(11), "/password-reset"));
}

TEST(UrlTest, LinksThatNeedTheLanguageAssertUntilItIsSet) {
    // The name is passed as text, so it has to follow any renaming of the child test.
    EXPECT_EQ(0, TestRunSelf("UrlChild.LinksThatNeedTheLanguageAssertUntilItIsSet"));
}

TEST(UrlTest, Escape) {
    // outBytes includes the terminator. For ab& the pieces need 2 + 3 + 1 = 6 bytes, so 4 drops
    // the escape and 6 holds it. In ab&cd with 5 bytes, c and d would fit, but output ends at the
    // first piece that does not.
    const struct {
        const char* text;
        u32 outBytes;
        const char* want;
    } cases[] = {
        {"a b&", 64, "a+b%26"},
        {"\xC3", 64, "%C3"},
        {"Az09_-.~/%+\x7F\xFF", 64, "Az09_%2D%2E%7E%2F%25%2B%7F%FF"},
        {"ab&", 4, "ab"},       // the three-character piece does not fit beside the terminator
        {"ab&", 6, "ab%26"},    // it just fits
        {"ab&cd", 5, "ab"},     // nothing after a dropped piece
        {"abc", 1, ""},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> out(c.outBytes + 1, '#');
        UrlEscape(out.data(), c.text, c.outBytes);
        EXPECT_STREQ(c.want, out.data());
        EXPECT_EQ('#', out[c.outBytes]);
    }
    // The size is the worst case, three bytes for each character plus the terminator: 3 * 3 + 1 =
    // 10, although a%26c needs only 6.
    EXPECT_EQ(10u, UrlEscapedSize("a&c"));
    EXPECT_EQ(1u, UrlEscapedSize(""));
    char one[1];
    EXPECT_ED_ASSERT_IN(UrlEscape(one, "a", 0), "Url");
}

TEST(UrlTest, AddressesByKindAndLanguage) {
    UrlSetLanguage(0);
    EXPECT_TRUE(EndsWith(Build(1), "/hc/en-us/3d-init-failure"));
    EXPECT_TRUE(EndsWith(Build(39), "/hc/en-us/articles/115015910888-Error-Code-45"));
    EXPECT_TRUE(EndsWith(Build(4), "/en"));
    EXPECT_TRUE(EndsWith(Build(21), "/herald/default.php?id=2&lang=en"));
    EXPECT_TRUE(EndsWith(Build(51), "/herald/default.php?id=23&lang=en"));
    EXPECT_TRUE(EndsWith(Build(20), "/wiki/Main_Page"));
    // Without extra text the wiki kinds lead to a default page; extra text replaces the page name.
    EXPECT_TRUE(EndsWith(Build(5), "/wiki/Category:Guides"));
    EXPECT_TRUE(EndsWith(Build(5, "Other_Page"), "/wiki/Other_Page"));
    EXPECT_TRUE(EndsWith(Build(20, "Crafting"), "/wiki/Crafting"));
    EXPECT_TRUE(EndsWith(Build(11), "/password-reset"));
    // Kind 11 accepts extra text and drops it, unlike the kinds that assert on it in the misuse
    // test.
    EXPECT_TRUE(EndsWith(Build(11, "ignored"), "/password-reset"));

    UrlSetLanguage(2);
    EXPECT_TRUE(EndsWith(Build(1), "/hc/fr/3d-init-failure"));
    EXPECT_TRUE(EndsWith(Build(4), "/fr"));
    EXPECT_TRUE(EndsWith(Build(25), "/herald/default.php?id=3&lang=fr"));

    // Support pages: six languages have their own, the rest share one.
    std::vector<std::string> support;
    for (u32 language = 0; language < 11; ++language) {
        UrlSetLanguage(language);
        support.push_back(Build(18));
    }
    // Each of these languages must differ from all the others, including those that also have a
    // page of their own.
    for (u32 own : {1u, 2u, 3u, 4u, 5u, 8u})
        for (u32 other = 0; other < 11; ++other)
            if (other != own) {
                EXPECT_NE(support[own], support[other]) << own << " " << other;
            }
    for (u32 shared : {6u, 7u, 9u, 10u}) EXPECT_EQ(support[0], support[shared]) << shared;

    UrlSetLanguage(12);  // out of range: English
    EXPECT_TRUE(EndsWith(Build(4), "/en"));
    UrlSetLanguage(10);
    EXPECT_TRUE(EndsWith(Build(4), "/ru"));
}

TEST(UrlTest, EveryLinkBuildsInEveryLanguage) {
    for (u32 language = 0; language < 11; ++language) {
        UrlSetLanguage(language);
        for (u32 id = 1; id <= 51; ++id) {
            std::string a = Build(id);
            // Searching backwards from position 0 can only match at the very start, which makes
            // this a prefix test.
            EXPECT_EQ(0u, a.rfind("https://", 0)) << id << " " << a;
            EXPECT_LT(a.size(), 256u) << id;  // fits UrlOpenId's buffer
        }
    }
}

TEST(UrlTest, MisuseFailsAssertions) {
    // With a language set, the assertions below cannot come from the missing-language check.
    UrlSetLanguage(0);
    char buf[64];
    EXPECT_ED_ASSERT_IN(UrlBuild(0, "", sizeof buf, buf), "Url");
    EXPECT_ED_ASSERT_IN(UrlBuild(52, "", sizeof buf, buf), "Url");
    EXPECT_ED_ASSERT_IN(UrlBuild(4, nullptr, sizeof buf, buf), "Url");
    EXPECT_ED_ASSERT_IN(UrlBuild(4, "", sizeof buf, nullptr), "Url");
    EXPECT_ED_ASSERT_IN(UrlBuild(4, "", 0, buf), "Url");
    // Kinds that take no extra text.
    for (u32 id : {1u, 10u, 21u, 40u}) {
        SCOPED_TRACE(id);
        EXPECT_ED_ASSERT_IN(UrlBuild(id, "x", sizeof buf, buf), "Url");
    }
    EXPECT_ED_ASSERT_IN(UrlBuildSearch(u"", sizeof buf, buf), "Url");
    EXPECT_ED_ASSERT_IN(UrlOpen(""), "Url");
    EXPECT_ED_ASSERT_IN(UrlOpenW(u""), "Url");
}

TEST(UrlTest, BuildIsBounded) {
    UrlSetLanguage(0);
    std::string whole = Build(39);
    std::string cut = Build(39, "", 10);
    // Ten bytes hold nine characters and the terminator; with a size of 1 only the terminator is
    // left.
    EXPECT_EQ(whole.substr(0, 9), cut);
    EXPECT_EQ(whole.substr(0, 4), Build(10, "", 5));
    EXPECT_EQ("", Build(20, "", 1));
}

TEST(UrlTest, Search) {
    UrlSetLanguage(0);
    char buf[512];
    UrlBuildSearch(u"a b&", sizeof buf, buf);
    EXPECT_TRUE(EndsWith(buf, "/wiki/?search=a+b%26")) << buf;
    UrlBuildSearch(u"\u00E9\u4E2D", sizeof buf, buf);  // UTF-8 C3 A9, E4 B8 AD
    EXPECT_TRUE(EndsWith(buf, "?search=%C3%A9%E4%B8%AD")) << buf;

    // A long search keeps whole pieces within its 256-byte part.
    std::u16string many(200, u'&');
    // 200 ampersands would escape to 600 characters. The part holds 255 besides its terminator,
    // and ?search= takes 8, so 82 whole pieces fit: 8 + 246 = 254.
    UrlBuildSearch(many.c_str(), sizeof buf, buf);
    std::string a = buf;
    size_t q = a.find("?search=");
    ASSERT_NE(std::string::npos, q);
    std::string escaped = a.substr(q + 8);
    EXPECT_EQ(0u, escaped.size() % 3);
    EXPECT_LE(8 + escaped.size(), 255u);
    EXPECT_GT(8 + escaped.size(), 252u);
    EXPECT_TRUE(EndsWith(escaped, "%26"));
}

// Copies the strings of one call, so the checks do not depend on the caller's pointers after the
// hook returns.
struct Opened {
    std::string verb, target, opened;
    i32 show;
};
// The hook is a plain function without a context argument, so its records go into a global that
// the test clears first.
std::vector<Opened> g_opened;

u32 UrlCapture(const char* verb, const char* target, const char* opened, i32 show) {
    g_opened.push_back({verb, target, opened, show});
    return 1;
}

TEST(UrlTest, OpenGoesToTheShell) {
    UrlSetLanguage(0);
    g_opened.clear();
    HostShellHook previous = HostShellSetHook(UrlCapture);
    UrlOpenId(21);
    // The single byte E9 is é in the ANSI code page and must arrive as the UTF-8 bytes C3 A9.
    UrlOpen("https://example.com/caf\xE9");  // 8-bit text is ANSI
    UrlOpenW(u"https://example.com/\u4E2D");
    UrlOpenW(u"reports\\NetworkDiag.log");  // a file: the shell gets its POSIX path
    // The old hook goes back before the checks, because a failing ASSERT_EQ leaves the test at
    // once and would keep the capture installed.
    HostShellSetHook(previous);

    ASSERT_EQ(4u, g_opened.size());
    EXPECT_EQ("open", g_opened[0].verb);
    EXPECT_EQ(10, g_opened[0].show);
    EXPECT_EQ(Build(21), g_opened[0].target);
    EXPECT_EQ("https://example.com/caf\xC3\xA9", g_opened[1].target);
    EXPECT_EQ("https://example.com/\xE4\xB8\xAD", g_opened[2].opened);
    EXPECT_EQ("reports/NetworkDiag.log", g_opened[3].opened);
}

}  // namespace
