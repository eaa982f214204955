// The word filter: the built-in table, then the player's ChatFilter.ini (re-read when it
// changes, at most once a second), then, at a level above 0, the list that comes with the
// message-of-the-day file. A suppress entry empties the whole text; a censor entry masks
// every occurrence of its word that counts.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Chat/CtInt.h"
#include "Const/ConstFilterChat.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Net/Gc/Gc.h"

namespace {

const char kSrc[] = "CtFilter";
const wchar kSection[] = u"ChatFilter";
const u32 kMotdFileId = 10;

struct FilterState {
    CtFilterLists file;
    u64 fileTime;  // the modification time of the loaded file
    u32 lastTry;   // when the file was last tried
    CtFilterLists motd;
    bool motdTried;  // loaded or failed for good
} s_filter;

bool FoldEqual(wchar a, wchar b) {
    if (a >= 'a' && a <= 'z') a = (wchar)(a - 32);
    if (b >= 'a' && b <= 'z') b = (wchar)(b - 32);
    return a == b;
}

bool IsSeparator(wchar ch) {
    return ch == 0 || ch == ' ' || ch == '"' || ch == ',' || ch == '-' || ch == '.' || ch == ':' || ch == ';' ||
           ch == '<' || ch == '>';
}

// Whether the word occurs at text[i] (A-Z folded).
bool WordAt(const wchar* text, u32 i, const wchar* word, u32 wordChars) {
    u32 k = 0;
    while (k < wordChars && text[i + k] && FoldEqual(text[i + k], word[k])) k++;
    return k == wordChars;
}

// The next occurrence of an entry's word at or after text[from] that counts (a whole-word
// entry only between separators or the text's ends), or -1.
i32 NextCounting(const wchar* text, u32 from, wchar mode, const wchar* word, u32 wordChars) {
    if (!wordChars) return -1;
    for (u32 i = from; text[i]; i++) {
        if (!WordAt(text, i, word, wordChars)) continue;
        if (mode == 'w' && !((i == 0 || IsSeparator(text[i - 1])) && IsSeparator(text[i + wordChars]))) continue;
        return (i32)i;
    }
    return -1;
}

void AddEntry(Array<wchar>* list, wchar mode, const wchar* word) {
    if (list->count) list->Truncate(list->count - 1);  // the closing terminator
    list->Add(mode);
    for (const wchar* p = word; *p; p++) list->Add(*p);
    list->Add(0);
    list->Add(0);
}

bool IsText(const wchar* a, const wchar* b) { return a && StrCmpIW(a, b) == 0; }

void TryFile(u32 now) {
    CtFilterLists& lists = s_filter.file;
    if (lists.loaded && now - s_filter.lastTry < CT_FILTER_RELOAD_MS) return;
    s_filter.lastTry = now;
    wchar user[OS_PATH_CHARS], path[OS_PATH_CHARS];
    InGetUserDataDir(user, OS_PATH_CHARS);
    PathJoin(path, user, u"ChatFilter.ini", OS_PATH_CHARS);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file) return;  // the lists loaded before stay in place
    u64 time = FileGetTime(file);
    HandleClose(file);
    if (lists.loaded && time <= s_filter.fileTime) return;
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, path)) {
        CtFilterLoad(&lists, profile);
        s_filter.fileTime = time;
    }
    HandleClose(profile);
}

void TryMotd() {
    if (s_filter.motdTried || GcGetDataFileState() != 0) return;
    s_filter.motdTried = true;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kMotdFileId, name);
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, name)) CtFilterLoad(&s_filter.motd, profile);
    else LogPrintf(1, "Failed to load message of the day file.");
    HandleClose(profile);
}

}  // namespace

void CtFilterClear(CtFilterLists* lists) {
    lists->censor.FreeStorage();
    lists->suppress.FreeStorage();
    lists->loaded = false;
}

void CtFilterLoad(CtFilterLists* lists, HProfile profile) {
    CtFilterClear(lists);
    lists->censor.InitGrow128();
    lists->suppress.InitGrow128();
    lists->censor.Add(0);
    lists->suppress.Add(0);
    HProfKeyEnum keys = ProfileEnumKeys(profile, kSection);
    while (const wchar* key = keys ? ProfileNextKey(keys) : nullptr) {
        if (!key[0]) continue;
        const wchar* kind = ProfileGetString(profile, kSection, key, u"", 0);
        const wchar* match = ProfileGetString(profile, kSection, key, u"", 1);
        wchar mode = IsText(match, u"Word") ? 'w' : 'a';
        if (!kind || !kind[0] || IsText(kind, u"Censor")) AddEntry(&lists->censor, mode, key);
        else if (IsText(kind, u"Suppress")) AddEntry(&lists->suppress, mode, key);
    }
    if (keys) HandleClose(keys);
    lists->loaded = true;
}

u32 CtFilterApplyLists(const CtFilterLists& lists, wchar* text) {
    if (!lists.loaded) return 0;
    for (const wchar* e = lists.suppress.data; e && e[0]; e += StrLenW(e + 1) + 2) {
        if (NextCounting(text, 0, e[0], e + 1, StrLenW(e + 1)) < 0) continue;
        text[0] = 0;
        return 1;
    }
    for (const wchar* e = lists.censor.data; e && e[0]; e += StrLenW(e + 1) + 2) {
        const u32 n = StrLenW(e + 1);
        for (i32 at = NextCounting(text, 0, e[0], e + 1, n); at >= 0;
             at = NextCounting(text, (u32)at + n, e[0], e + 1, n))
            for (u32 i = 0; i < n; i++) text[(u32)at + i] = '-';
    }
    return 0;
}

u32 ChatFilterApply(wchar* text, u32 level) {
    ED_ASSERT(text != nullptr, kSrc, __LINE__);
    ConstFilterChatApply(text, level);
    TryFile(TimeGetMs());
    u32 result = CtFilterApplyLists(s_filter.file, text);
    if (level == 0) return result;
    TryMotd();
    return CtFilterApplyLists(s_filter.motd, text);
}

const CtFilterLists& CtFilterFileLists() { return s_filter.file; }

void CtFilterReset() {
    CtFilterClear(&s_filter.file);
    CtFilterClear(&s_filter.motd);
    s_filter.fileTime = 0;
    s_filter.lastTry = 0;
    s_filter.motdTried = false;
}
