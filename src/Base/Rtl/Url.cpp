// Web links and their addresses.
#include "Base/Rtl/Url.h"

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/Str.h"

// The deployment's web sites.
#define URL_SITE_MAIN "https://www.duskmere.com"
#define URL_SITE_ACCOUNT "https://account.duskmere.com"
#define URL_SITE_HELP "https://help.duskmere.com"
#define URL_SITE_WIKI "https://wiki.duskmere.com"

// The kind decides which of UrlBuild's inputs count. Only the wiki kind uses the extra text; the
// news, address and help kinds insist that it is empty, and the site, account and support kinds
// ignore it. The account, address and wiki kinds need no language, so their links can be built
// before UrlSetLanguage.
enum : u32 {
    URL_KIND_SITE = 0,      // main site: /argument/language or /language
    URL_KIND_ACCOUNT = 1,   // account site: /argument
    URL_KIND_NEWS = 2,      // news page of the main site by argument and language
    URL_KIND_ADDRESS = 3,   // the argument is the whole address
    URL_KIND_HELP = 4,      // help center article
    URL_KIND_WIKI = 5,      // wiki page: extra text, else argument, else the main page
    URL_KIND_SUPPORT = 6,   // support page of the language
    URL_KIND_NEWS_2 = 7,    // as URL_KIND_NEWS
};

// What the argument means depends on the kind. It may be empty but not null for a usable link,
// since UrlBuild reads or formats it without a null check.
struct UrlLink {
    u32 kind;
    const char* argument;
};

namespace {

// Null until UrlSetPlatform is called. Only the pointer is kept, so the object must stay alive as
// long as it is set.
std::atomic<const UrlPlatform*> s_urlPlatform{nullptr};

// Indexed directly by link id, so an entry's position is its id and inserting one in the middle
// would renumber those after it. Entry 0 has a null argument under the number of the site kind;
// UrlBuild's range check keeps it from being used.
const UrlLink s_links[URL_LINK_LAST + 1] = {
    {0, nullptr},  // no link 0
    {URL_KIND_HELP, "3d-init-failure"},                                 // 1
    {URL_KIND_HELP, "unsupported-hardware"},                            // 2
    {URL_KIND_WIKI, "List_of_fansites"},                                // 3
    {URL_KIND_SITE, ""},                                                // 4
    {URL_KIND_WIKI, "Category:Guides"},                                 // 5
    {URL_KIND_HELP, "graphics-driver-failure"},                         // 6
    {URL_KIND_HELP, "hardware-failure"},                                // 7
    {URL_KIND_HELP, "networknews"},                                     // 8
    {URL_KIND_HELP, "new-player-faq"},                                  // 9
    {URL_KIND_ADDRESS, URL_SITE_ACCOUNT "/"},                           // 10
    {URL_KIND_ACCOUNT, "password-reset"},                               // 11
    {URL_KIND_ADDRESS, URL_SITE_ACCOUNT "/password/change"},            // 12
    {URL_KIND_HELP, "blocked-region"},                                  // 13
    {URL_KIND_HELP, "gold-buying"},                                     // 14
    {URL_KIND_ADDRESS, URL_SITE_HELP "/hc/en-us/articles/115000214528"}, // 15
    {URL_KIND_HELP, "open-proxy"},                                      // 16
    {URL_KIND_ADDRESS, URL_SITE_HELP "/"},                              // 17
    {URL_KIND_SUPPORT, ""},                                             // 18
    {URL_KIND_WIKI, "Game_updates"},                                    // 19
    {URL_KIND_WIKI, ""},                                                // 20
    {URL_KIND_NEWS, "2"},                                               // 21
    {URL_KIND_NEWS, "4"},                                               // 22
    {URL_KIND_NEWS, "5"},                                               // 23
    {URL_KIND_NEWS, "1"},                                               // 24
    {URL_KIND_NEWS, "3"},                                               // 25
    {URL_KIND_ADDRESS, "https://kr.duskmere.com/account/create"},       // 26
    {URL_KIND_ADDRESS, "https://tw.duskmere.com/account/create"},       // 27
    {URL_KIND_ADDRESS, "https://cn.duskmere.com/account/create"},       // 28
    {URL_KIND_ADDRESS, "https://store.duskmere.com/"},                  // 29
    {URL_KIND_ADDRESS, "https://jp.duskmere.com/account/create"},       // 30
    {URL_KIND_ADDRESS, URL_SITE_ACCOUNT "/edit/email"},                 // 31
    {URL_KIND_ADDRESS, URL_SITE_ACCOUNT "/edit/name"},                  // 32
    {URL_KIND_ADDRESS, "https://partner.duskmere.com/account"},         // 33
    {URL_KIND_ADDRESS, URL_SITE_ACCOUNT "/edit/payment"},               // 34
    {URL_KIND_ADDRESS, URL_SITE_ACCOUNT "/edit/territory"},             // 35
    {URL_KIND_ADDRESS, URL_SITE_ACCOUNT "/edit/content"},               // 36
    {URL_KIND_ADDRESS, "https://partner.duskmere.com/login"},           // 37
    {URL_KIND_ADDRESS, "https://www.quillfen.com/"},                    // 38
    {URL_KIND_HELP, "articles/115015910888-Error-Code-45"},             // 39
    {URL_KIND_NEWS_2, "11"},                                            // 40
    {URL_KIND_NEWS_2, "12"},                                            // 41
    {URL_KIND_NEWS_2, "13"},                                            // 42
    {URL_KIND_NEWS_2, "14"},                                            // 43
    {URL_KIND_NEWS_2, "15"},                                            // 44
    {URL_KIND_NEWS_2, "16"},                                            // 45
    {URL_KIND_NEWS_2, "17"},                                            // 46
    {URL_KIND_NEWS_2, "18"},                                            // 47
    {URL_KIND_ADDRESS, "https://store.duskmere.com/account"},           // 48
    {URL_KIND_NEWS_2, "20"},                                            // 49
    {URL_KIND_NEWS_2, "21"},                                            // 50
    {URL_KIND_NEWS_2, "23"},                                            // 51
};

// Indexed by the number given to UrlSetLanguage, in the same order as the support pages below.
const char* const s_languageCodes[URL_LANGUAGE_COUNT] = {"en", "kr", "fr", "de", "it", "es",
                                                                 "cht", "chs", "jpn", "pl", "ru"};

// The support page of each language; those without their own get the default page.
const char* const s_supportPages[URL_LANGUAGE_COUNT] = {
    URL_SITE_MAIN "/support",    URL_SITE_MAIN "/support/kr", URL_SITE_MAIN "/support/fr",
    URL_SITE_MAIN "/support/de", URL_SITE_MAIN "/support/it", URL_SITE_MAIN "/support/es",
    URL_SITE_MAIN "/support",    URL_SITE_MAIN "/support",    URL_SITE_MAIN "/support/jpn",
    URL_SITE_MAIN "/support",    URL_SITE_MAIN "/support",
};

i32 s_language = -1;  // unset

}  // namespace

// An unknown language falls back to 0, English, rather than failing, so after this call the index
// fits both language tables.
void UrlSetLanguage(u32 language) { s_language = language < URL_LANGUAGE_COUNT ? (i32)language : 0; }

namespace {

// Catches a link that needs a language being built before UrlSetLanguage; -1 would otherwise
// become a huge table index.
u32 UrlLanguage() {
    if (s_language < 0) EdAssertFail("language set", "Url", __LINE__);
    return (u32)s_language;
}

}  // namespace

// Writes the address of a link into the caller's buffer, whose size is given in bytes. When there
// is no extra text it must be an empty string, not null, because its first character is read.
void UrlBuild(u32 id, const char* extra, u32 bytes, char* buffer) {
    if (id < URL_LINK_FIRST || id > URL_LINK_LAST) EdAssertFail("id >= 1 && id <= 51", "Url", __LINE__);
    if (!extra) EdAssertFail("extra", "Url", __LINE__);
    if (!buffer) EdAssertFail("buffer", "Url", __LINE__);
    if (!bytes) EdAssertFail("bytes", "Url", __LINE__);
    const UrlLink& link = s_links[id];
    const char* arg = link.argument;
    switch (link.kind) {
    case URL_KIND_SITE: {
        const char* lang = s_languageCodes[UrlLanguage()];
        // An empty argument drops its path part, which would otherwise leave two slashes in a row.
        if (arg[0])
            StrPrintfA(buffer, bytes, URL_SITE_MAIN "/%s/%s", arg, lang);
        else
            StrPrintfA(buffer, bytes, URL_SITE_MAIN "/%s", lang);
        break;
    }
    case URL_KIND_ACCOUNT:
        StrPrintfA(buffer, bytes, URL_SITE_ACCOUNT "/%s", arg);
        break;
    case URL_KIND_NEWS:
    case URL_KIND_NEWS_2:
        if (extra[0]) EdAssertFail("!extra[0]", "Url", __LINE__);
        StrPrintfA(buffer, bytes, URL_SITE_MAIN "/herald/default.php?id=%s&lang=%s", arg,
                   s_languageCodes[UrlLanguage()]);
        break;
    case URL_KIND_ADDRESS:
        if (extra[0]) EdAssertFail("!extra[0]", "Url", __LINE__);
        StrCopyA(buffer, arg, bytes);
        break;
    case URL_KIND_HELP: {
        if (extra[0]) EdAssertFail("!extra[0]", "Url", __LINE__);
        // The help site names English en-us, while the other languages use their plain code:
        // language 2 gives fr.
        u32 language = UrlLanguage();
        StrPrintfA(buffer, bytes, URL_SITE_HELP "/hc/%s/%s", language == 0 ? "en-us" : s_languageCodes[language], arg);
        break;
    }
    // The extra text wins over the table's argument, and it goes in unescaped, so the caller must
    // escape it as UrlBuildSearch does.
    case URL_KIND_WIKI:
        StrPrintfA(buffer, bytes, URL_SITE_WIKI "/wiki/%s", extra[0] ? extra : arg[0] ? arg : "Main_Page");
        break;
    case URL_KIND_SUPPORT:
        StrCopyA(buffer, s_supportPages[UrlLanguage()], bytes);
        break;
    default:
        EdAssertFail("kind", "Url", __LINE__);
    }
}

// Passing an empty extra text satisfies the kinds that refuse one.
void UrlBuildId(u32 id, u32 bytes, char* buffer) { UrlBuild(id, "", bytes, buffer); }

void UrlOpenId(u32 id) {
    char address[URL_OPEN_BYTES];
    UrlBuildId(id, sizeof address, address);
    UrlOpen(address);
}

// Converts the text to UTF-8, escapes it and hands it to UrlBuild as extra text, which a wiki link
// puts in place of the page name. Searching for "a b&" makes the extra text ?search=a+b%26.
void UrlBuildSearch(const wchar* text, u32 bytes, char* buffer) {
    if (!text || !text[0]) EdAssertFail("text && text[0]", "Url", __LINE__);
    u32 size = StrUtf8Size(text);
    char* utf8 = (char*)MemAlloc(size, 0, "Url", __LINE__);
    StrUtf8FromW(utf8, text, size);
    // The escaped text goes straight behind the prefix, so a search part cut to its buffer
    // ends with whole pieces.
    static const char kPrefix[] = "?search=";
    char search[URL_SEARCH_BYTES];
    // Leaves out the prefix's terminator: 8 characters are copied and the escaped text starts at
    // index 8, with 8 bytes less room.
    MemCopy(search, kPrefix, sizeof kPrefix - 1);
    UrlEscape(search + sizeof kPrefix - 1, utf8, sizeof search - (sizeof kPrefix - 1));
    MemFree(utf8);
    UrlBuild(URL_LINK_WIKI_SEARCH, search, bytes, buffer);
}

// Worst case: each byte becomes a three-character escape, plus the terminator. "a b" asks for 10
// though it needs 4.
u32 UrlEscapedSize(const char* text) { return 3 * StrLenA(text) + 1; }

void UrlEscape(char* out, const char* text, u32 outBytes) {
    if (!outBytes) EdAssertFail("outBytes", "Url", __LINE__);
    u32 used = 0;
    // Read as unsigned bytes, so that a UTF-8 byte such as 0xC3 gives a proper value for the two
    // hex digits, here %C3.
    for (const u8* p = (const u8*)text; *p; ++p) {
        u32 c = *p;
        char piece[3];
        u32 n;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            piece[0] = (char)c;
            n = 1;
        } else if (c == ' ') {
            piece[0] = '+';
            n = 1;
        } else {
            piece[0] = '%';
            piece[1] = StrHexDigit(c >> 4);
            piece[2] = StrHexDigit(c);
            n = 3;
        }
        // Stops before a piece that would not fit whole with the terminator, so no escape is cut
        // in half: with 4 bytes, "a&" gives just "a". The 64-bit sum cannot wrap.
        if ((u64)used + n + 1 > outBytes) break;
        for (u32 i = 0; i < n; ++i) out[used++] = piece[i];
    }
    out[used] = 0;
}

void UrlOpen(const char* address) {
    if (!address || !address[0]) EdAssertFail("address && address[0]", "Url", __LINE__);
    // 8-bit addresses are ANSI text; the shell takes UTF-8.
    u32 chars = StrLenA(address) + 1;
    // Sized by the byte count, on the basis that a multi-byte character takes no more wide
    // characters than it has bytes.
    wchar* wide = (wchar*)MemAlloc(chars * sizeof(wchar), 0, "Url", __LINE__);
    OsStrToWide(wide, address, chars);
    UrlOpenW(wide);
    MemFree(wide);
}

void UrlOpenW(const wchar* address) {
    if (!address || !address[0]) EdAssertFail("address && address[0]", "Url", __LINE__);
    u32 size = StrUtf8Size(address);
    char* utf8 = (char*)MemAlloc(size, 0, "Url", __LINE__);
    StrUtf8FromW(utf8, address, size);
    // The pointer is loaded once, so a concurrent UrlSetPlatform cannot change it between the test
    // and the call. With no platform set nothing is opened and the caller is not told. The text is
    // freed right after, so shellOpen must not keep it.
    if (const UrlPlatform* platform = s_urlPlatform.load()) platform->shellOpen("open", utf8, 10);
    MemFree(utf8);
}

// Null turns opening off again; addresses are still checked and converted.
void UrlSetPlatform(const UrlPlatform* platform) { s_urlPlatform.store(platform); }
