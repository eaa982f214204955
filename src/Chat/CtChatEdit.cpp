// Chat edit: the names offered for completion, the recent whisper partners, the history of
// sent lines with its browse position, the two saved input lines, and the leading words of a
// name.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Chat/CtInt.h"
#include "Fr/Fr.h"
#include "Friend/Friend.h"
#include "GuCli/GuCli.h"
#include "PyCli/PyCli.h"

namespace {

// Keeps the chat input's state in one static object: completion names, whisper partners, sent
// lines and two saved lines. The names list is rebuilt from partners, party, friends and guild at
// each refresh, and is swapped in and announced only when it differs from the old one. Partners
// feed that list, so adding a new one triggers a refresh. CtChatEditInit must run before saved
// lines are loaded, and shutdown frees the strings and announces an empty list.
const char kSrc[] = "CtChatEdit";
const char kApiSrc[] = "CtApi";
const u32 kNameCompare = 20;  // partners are the same when their first 20 characters are
const i32 kAtRest = -1;

struct SavedLine {
    Array<wchar> line;
    u32 value;
};

struct ChatEdit {
    Array<wchar> names;      // coded strings, each terminated, then a terminator
    Array<wchar*> partners;  // most recent first
    bool recording;
    Array<wchar*> history;  // oldest first
    // Runs from 0 (before the oldest line) to history.count (after the newest).
    i32 browse;             // lines before the browse position, or kAtRest
    SavedLine saved[2];
    bool ready;

    // The arrays hold pointers to copies made with StrDupW, so each string is freed before the
    // array that lists it.
    void FreeLines(Array<wchar*>* lines) {
        for (u32 i = 0; i < lines->count; i++) MemFree(lines->data[i]);
        lines->FreeStorage();
    }
    ~ChatEdit() {
        FreeLines(&partners);
        FreeLines(&history);
    }
} s_edit;

bool IsBlank(wchar ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }

// The list must already end in its extra terminator, which is cut off and written again after the
// new name. With A and B as coded names, {0} becomes {A,0,0} and then {A,0,B,0,0}. Null and empty
// names are skipped, as an empty one would read as the end of the list.
void AppendName(Array<wchar>* names, const wchar* name) {
    if (!name || !name[0]) return;
    const CodedString* coded = TextFormat(8, 7u, name, 0u);
    names->Truncate(names->count - 1);  // the list's terminator
    for (const wchar* p = coded; *p; p++) names->Add(*p);
    names->Add(0);
    names->Add(0);
}

bool IsOwn(const wchar* own, const wchar* name) { return StrCmpW(own, name) == 0; }

void PostNames() {
    const Array<wchar>* names = &s_edit.names;
    FrPostNotice(CT_NOTICE_NAMES, &names, nullptr);
}

// The single zero is the empty list, and AppendName relies on finding it.
void ResetNames() {
    s_edit.names.FreeStorage();
    s_edit.names.InitGrow128();
    s_edit.names.Add(0);
}

void Save(u32 slot, const wchar* line, u32 value) {
    ED_ASSERT(line != nullptr, kSrc, __LINE__);
    SavedLine& s = s_edit.saved[slot];
    // Keeps the slot's storage and drops the old text; the new one is stored with its terminator.
    s.line.Truncate(0);
    for (const wchar* p = line; *p; p++) s.line.Add(*p);
    s.line.Add(0);
    s.value = value;
}

u32 Load(u32 slot, Array<wchar>* out, u32* value) {
    ED_ASSERT(out && value, kSrc, __LINE__);
    ED_ASSERT(s_edit.ready, kSrc, __LINE__);
    const SavedLine& s = s_edit.saved[slot];
    out->CopyFrom(s.line);
    *value = s.value;
    // The result is the saved value itself, so 0 comes back both for a slot never saved and for a
    // line saved with value 0.
    return s.value;
}

}  // namespace

// ---- life ----

void CtChatEditInit() {
    ResetNames();
    for (SavedLine& s : s_edit.saved) {
        s.line.FreeStorage();
        s.line.InitGrow128();
        s.line.Add(0);
        s.value = 0;
    }
    s_edit.browse = kAtRest;
    s_edit.ready = true;
}

void CtChatEditShutdown() {
    s_edit.FreeLines(&s_edit.partners);
    s_edit.FreeLines(&s_edit.history);
    s_edit.browse = kAtRest;
    // The empty list is announced while its storage still exists; only then is it freed.
    ResetNames();
    PostNames();
    s_edit.names.FreeStorage();
    for (SavedLine& s : s_edit.saved) s.line.FreeStorage();
    s_edit.recording = false;  // the next session records partners only once it asks to
    s_edit.ready = false;
}

// ---- completion names ----

void CtChatEditRefreshNames() {
    // The new list is built on the side so that it can be compared with the current one. Sources
    // are added in a fixed order and duplicates are not removed: a partner who is also an online
    // friend appears twice.
    Array<wchar> names;
    names.InitGrow128();
    names.Add(0);
    const wchar* own = GuCliGetGuildCharacterName();
    // With no own name the empty string matches none of the names that AppendName would accept.
    if (!own) own = u"";
    for (u32 i = 0; i < s_edit.partners.count; i++)
        if (!IsOwn(own, s_edit.partners.data[i])) AppendName(&names, s_edit.partners.data[i]);
    // A party entry names its player by number; the player's own entry is the one of the own
    // player number (the mission client keeps the own agent, not the number).
    const u32 self = ChCliGetOwnPlayerNumber();
    for (u32 i = 0, n = PyCliPartyGetPlayerCount(0); i < n; i++) {
        const PyCliPlayerEntry* e = PyCliPartyGetPlayer(0, i);
        // Skips empty places, entries without status bit 0, and the player's own entry.
        if (!e || !(e->status & 1) || e->player == self) continue;
        const wchar* name = ChCliPlayerFindAccountName(e->player);
        if (!name) continue;
        wchar words[64];
        // Keeps the part of the name before a bracket, at most 63 characters and the terminator.
        ChatGetLeadingWords(words, name, 64);
        AppendName(&names, words);
    }
    u32 cursor = 0;
    while (const FriendEntry* f = FriendNext(&cursor))
        if (f->status && !IsOwn(own, f->currentName)) AppendName(&names, f->currentName);
    cursor = 0;
    while (const GuCliMemberData* m = GuCliMemberNextData(&cursor))
        if (m->status && !IsOwn(own, m->displayName)) AppendName(&names, m->displayName);
    // The counts are compared first, so memcmp reads no further than either list. Equal lists post
    // no notice.
    bool same =
        names.count == s_edit.names.count && memcmp(names.data, s_edit.names.data, names.count * sizeof(wchar)) == 0;
    if (same) {
        names.FreeStorage();
        return;
    }
    s_edit.names.FreeStorage();
    // The buffer passes to the shared state, and InitEmpty makes the local array let go of it, so
    // it has one owner.
    s_edit.names.Attach(names.data, names.count);
    names.InitEmpty();
    PostNames();
}

void CtChatEditGetNames(Array<wchar>* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    out->CopyFrom(s_edit.names);
}

// ---- recent whisper partners ----

void CtChatEditRecentOn() {
    s_edit.recording = true;
    CtChatEditRefreshNames();
}

void CtChatEditRecentOff() { s_edit.recording = false; }

void CtChatEditAddRecent(const wchar* name) {
    if (!s_edit.recording || !name) return;
    Array<wchar*>& p = s_edit.partners;
    for (u32 i = 0; i < p.count; i++) {
        // A known partner moves to the front without a refresh. From A, B, C, a whisper with C
        // shifts A and B up one place and puts C first.
        if (StrCmpW(p.data[i], name, (int)kNameCompare) != 0) continue;
        wchar* found = p.data[i];
        p.MoveRange(1, 0, i);
        p.data[0] = found;
        return;
    }
    u32 at;
    if (p.count < CT_RECENT_PARTNERS) {
        p.Add(nullptr);
        at = p.count - 1;
    } else {
        // With 8 partners held, the last place is the least recent one; its string is freed and
        // the place reused.
        at = p.count - 1;  // the oldest entry is reused
        MemFree(p.data[at]);
    }
    p.data[at] = StrDupW(name);
    // Runs while the new partner is still in the last place, so the list built here names it after
    // the older partners.
    CtChatEditRefreshNames();
    wchar* entry = p.data[at];
    p.MoveRange(1, 0, at);
    p.data[0] = entry;
}

// The string stays owned by the partner list and is freed when its place is reused or at shutdown,
// so callers must not free or keep it.
const wchar* CtChatEditGetLastRecent() { return s_edit.partners.count ? s_edit.partners.data[0] : nullptr; }

// ---- line history ----

void CtChatHistoryAdd(const wchar* line) {
    ED_ASSERT(line != nullptr, kSrc, __LINE__);
    Array<wchar*>& h = s_edit.history;
    // While browsing, a line equal to the one just before the browse position is not stored again.
    // At rest, or at position 0, there is no such line and the new one is stored.
    if (s_edit.browse > 0 && StrCmpW(h.data[s_edit.browse - 1], line) == 0) return;
    h.Add(StrDupW(line));
    if (h.count > CT_HISTORY_LINES) {
        MemFree(h.data[0]);
        h.RemoveAt(0);
        // Removing the oldest line shifts the rest down by one, so position 10 becomes 9 and still
        // stands before the same line.
        if (s_edit.browse > 0) s_edit.browse--;
    }
}

const wchar* CtChatHistoryOlder() {
    Array<wchar*>& h = s_edit.history;
    if (s_edit.browse == kAtRest) s_edit.browse = (i32)h.count;
    if (s_edit.browse == 0) return nullptr;
    return h.data[--s_edit.browse];
}

const wchar* CtChatHistoryNewer() {
    Array<wchar*>& h = s_edit.history;
    if (s_edit.browse == kAtRest || s_edit.browse >= (i32)h.count) return nullptr;
    return h.data[s_edit.browse++];
}

void CtChatHistoryReset() { s_edit.browse = kAtRest; }

// ---- saved lines ----

void CtChatEditSaveLine(const wchar* line, u32 value) { Save(0, line, value); }
u32 CtChatEditLoadLine(Array<wchar>* out, u32* value) { return Load(0, out, value); }
void CtChatEditSaveAltLine(const wchar* line, u32 value) { Save(1, line, value); }
u32 CtChatEditLoadAltLine(Array<wchar>* out, u32* value) { return Load(1, out, value); }

// ---- leading words ----

u32 ChatGetLeadingWords(wchar* out, const wchar* text, u32 size) {
    ED_ASSERT(out && text && size, kApiSrc, __LINE__);
    u32 n = 0;
    const wchar* p = text;
    for (;;) {
        // Each round copies a word with the blanks before it, so blanks before a bracket or the
        // end are left out: "Ann Bee (x)" gives "Ann Bee" and returns the bracket.
        const wchar* word = p;
        while (IsBlank(*word)) word++;
        if (!*word || *word == '(' || *word == '[') {
            out[n] = 0;
            return *word;
        }
        const wchar* end = word;
        while (*end && !IsBlank(*end)) end++;
        for (; p < end; p++) {
            // Keeps the last place for the terminator, and may cut inside a word. With size 4,
            // "Ann Bee" gives "Ann" and returns 1.
            if (n == size - 1) {
                out[n] = 0;
                return 1;
            }
            out[n++] = *p;
        }
    }
}
