// Web links: every page the client opens in the system's browser is a numbered link
// (1-51) whose address is composed from the link's kind, its argument, the current
// language and an optional extra text.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    URL_LINK_FIRST = 1,
    URL_LINK_LAST = 51,
    URL_LINK_WIKI_SEARCH = 20,
    URL_LANGUAGE_COUNT = 11,
    URL_OPEN_BYTES = 256,   // the buffer UrlOpenId builds into
    URL_SEARCH_BYTES = 256, // the search part of UrlBuildSearch
};

// Language 0-10 (en, kr, fr, de, it, es, cht, chs, jpn, pl, ru); any other value selects 0.
// Until it is first called, building a link that needs the language fails an assertion.
void UrlSetLanguage(u32 language);

// Composes link id (1-51) into buffer (bytes, terminated, cut when too small). extra is
// the wiki page or query of the wiki links and must be empty for the others that take none.
void UrlBuild(u32 id, const char* extra, u32 bytes, char* buffer);
// UrlBuild with an empty extra text.
void UrlBuildId(u32 id, u32 bytes, char* buffer);
// Builds link id and opens it in the browser.
void UrlOpenId(u32 id);
// The wiki search address for a UTF-16 search text (not empty).
void UrlBuildSearch(const wchar* text, u32 bytes, char* buffer);

// The largest size of the escaped form of text, terminator included.
u32 UrlEscapedSize(const char* text);
// The query-string form of text: a-z, A-Z, 0-9 and '_' stay, a space becomes '+', any
// other byte "%XX". Pieces that do not fit whole beside the terminator are dropped with all
// after them. out is always terminated; outBytes must not be 0.
void UrlEscape(char* out, const char* text, u32 outBytes);

// Opens an address (not empty) with the shell's "open" verb.
void UrlOpen(const char* address);  // 8-bit (ANSI) text
void UrlOpenW(const wchar* address);

// What the links need of the platform layer, which sits above this library: the shell's
// open (HostShellOpen: verb, UTF-8 target, show command). The platform layer registers it
// at start-up (ExePlatformInstall); until then nothing is opened.
struct UrlPlatform {
    u32 (*shellOpen)(const char* verb, const char* target, i32 show);
};
void UrlSetPlatform(const UrlPlatform* platform);
