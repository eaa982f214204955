// Profile files: the section and key tables, the text parser, typed getters, setters,
// enumerators and saving.
#include "Base/Rtl/Profile.h"

#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

// ---- named values ----

void ProfileValue::Destroy(u32 flags) {
    MemFree(text);
    text = nullptr;
    // Bit 0 asks for the object's own memory to be released as well. Derived types free their
    // members first and pass the flags down, so this runs last.
    if (flags & 1) MemFree(this);
}

void ProfileValue::Construct() { text = nullptr; }

void ProfileValue::SetText(const wchar* newText) {
    // The old text is freed before the new one is copied, so newText must not point into the
    // current text.
    MemFree(text);
    text = newText ? StrDupW(newText) : nullptr;
}

// Null counts as the empty text and case is ignored, so names must be hashed without regard to
// case too.
bool ProfileValue::Equals(const wchar* a, const wchar* b) { return StrCmpIW(a ? a : u"", b ? b : u"") == 0; }

namespace {

// These names are attached to the handles on creation, and CheckType compares them to tell a
// profile from either kind of enumerator.
const char kProfileType[] = "HProfile";
const char kSectionEnumType[] = "HProfSectionEnum";
const char kKeyEnumType[] = "HProfKeyEnum";

enum : u32 {
    BOM = 0xFEFF,
    NUMBER_CHARS = 4096,
};

// One key with its comma-separated values, addressed by index. The inherited text is the key's
// name.
struct ProfileKey : ProfileValue {
    HashLinks node;
    Array<wchar*> values;  // owned texts; missing indices hold null

    void Destroy(u32 flags) override {
        for (u32 i = 0; i < values.count; i++) MemFree(values.data[i]);
        values.FreeStorage();
        // The memory comes from MemAlloc with placement new and is released by MemFree, which runs
        // no destructors, so the member's is called by hand.
        values.~Array();
        ProfileValue::Destroy(flags);
    }
};

struct ProfileSection : ProfileValue {
    HashLinks node;
    Hash<ProfileKey, HashKeyNameW> keys;

    void Destroy(u32 flags) override {
        // Asks for the first key again after each removal, so the loop never steps on from a key
        // that was just freed.
        while (ProfileKey* k = keys.First()) {
            keys.Remove(k);
            k->Destroy(1);
        }
        keys.~Hash();
        ProfileValue::Destroy(flags);
    }
};

// Where the hash node sits in a section or key (types with a virtual table, whose layout
// the compiler fixes like any other class without virtual bases).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <class T>
i32 NodeOffset() {
    // The table reaches an item's links by this byte offset, so it has to match the type the table
    // holds.
    return (i32)offsetof(T, node);
}
#pragma GCC diagnostic pop

template <class T>
T* FindNamed(Hash<T, HashKeyNameW>* table, const wchar* name) {
    // The hash narrows the search; the comparison then separates different names that share a
    // hash.
    return table->FindHashed(StrHashIW(name), [&](const T* item) { return ProfileValue::Equals(item->text, name); });
}

template <class T>
T* NewNamed(Hash<T, HashKeyNameW>* table, const wchar* name) {
    // Does not look for an existing item of that name; callers try FindNamed first, which keeps
    // names unique within a table.
    T* item = new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, "Profile", __LINE__)) T();
    // Must precede SetText, which frees whatever the text pointer holds.
    item->Construct();
    item->SetText(name);
    HashLinks::Init(&item->node);
    table->Add(item, StrHashIW(name));
    return item;
}

// Files that were added wait in pending, open but unread, until the first access that needs their
// contents.
struct Profile : HandleObject {
    Hash<ProfileSection, HashKeyNameW> sections;
    Array<HFile> pending;

    Profile() {
        sections.Init(NodeOffset<ProfileSection>(), 8);
        pending.growStep = 64;
    }
    ~Profile() override {
        // Closes files that were added but never parsed.
        for (u32 i = 0; i < pending.count; i++) HandleClose(pending.data[i]);
        pending.FreeStorage();
        while (ProfileSection* s = sections.First()) {
            sections.Remove(s);
            s->Destroy(1);
        }
    }

    ProfileSection* Section(const wchar* name, bool create) {
        ProfileSection* s = FindNamed(&sections, name);
        if (!s && create) {
            s = NewNamed(&sections, name);
            // A new section's key table needs its node offset before the first lookup or insertion
            // in it.
            s->keys.Init(NodeOffset<ProfileKey>(), 8);
        }
        return s;
    }
    static ProfileKey* Key(ProfileSection* s, const wchar* name, bool create) {
        ProfileKey* k = FindNamed(&s->keys, name);
        if (!k && create) {
            k = NewNamed(&s->keys, name);
            k->values.growStep = 4;
        }
        return k;
    }
    // Takes ownership of text (may be null) at the index; skipped indices hold null.
    static void SetValue(ProfileKey* k, u32 index, wchar* text) {
        // Setting index 3 on an empty key grows the list to four entries, with 0 to 2 null.
        if (index >= k->values.count) k->values.GrowCount(index + 1, true);
        // Replaces one index only. If a key holds 1,2,3 and a later file gives it just 9, the
        // result is 9,2,3.
        MemFree(k->values.data[index]);
        k->values.data[index] = text;
    }
    // The text at (section, key, index), or null.
    const wchar* Value(const wchar* section, const wchar* key, u32 index) {
        // Looks up without creating, so reading a missing name leaves no empty section or key
        // behind to be saved.
        ProfileSection* s = Section(section, false);
        ProfileKey* k = s ? Key(s, key, false) : nullptr;
        if (!k || index >= k->values.count) return nullptr;
        return k->values.data[index];
    }

    void ParsePending();
    void Parse(const wchar* text, u32 chars);
};

// An enumerator holds a reference on its profile.
struct ProfileEnum : HandleObject {
    Profile* profile;
    ProfileSection* nextSection;
    ProfileKey* nextKey;

    ~ProfileEnum() override {
        // Whoever drops the last reference destroys the profile, so it may be this enumerator if
        // the caller closed the profile first.
        if (profile->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) profile->DeletingDestroy(1);
    }
};

bool ProfileIsSpace(wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- the parser ----

enum ParseState { START, LINE, COMMENT, SECTION, KEY, VALUE };

struct TextBuilder {
    Array<wchar> chars;
    u32 trailing = 0;  // trailing white space counted so far

    TextBuilder() { chars.growStep = 64; }
    ~TextBuilder() { chars.FreeStorage(); }
    void Clear() {
        chars.Truncate(0);
        trailing = 0;
    }
    void Append(wchar c, bool space) {
        chars.Add(c);
        // Any other character resets the count, so inner spaces survive: "a b" counts 0, while
        // "ab" followed by two spaces counts 2.
        trailing = space ? trailing + 1 : 0;
    }
    bool Empty() const { return chars.count == 0; }
    // The text without its counted trailing white space, as a terminated heap copy.
    wchar* Take(bool dropTrailing) {
        u32 n = chars.count - (dropTrailing ? trailing : 0);
        wchar* out = (wchar*)MemAlloc((n + 1) * sizeof(wchar), 0, "Profile", __LINE__);
        if (n) memcpy(out, chars.data, n * sizeof(wchar));
        out[n] = 0;
        return out;
    }
};

void Profile::Parse(const wchar* text, u32 chars) {
    ParseState state = START;
    TextBuilder section, key, value;
    ProfileSection* current = nullptr;  // null: the empty-name section, not created yet
    ProfileKey* currentKey = nullptr;
    wchar* keyName = nullptr;
    u32 index = 0;
    bool quoted = false;

    // Stores one finished value and moves to the next index. The key is looked up or created only
    // here, so a line such as "name=" with nothing after it creates no key.
    auto store = [&](bool dropTrailing) {
        if (!currentKey) {
            if (!current) current = Section(u"", true);
            currentKey = Key(current, keyName, true);
        }
        SetValue(currentKey, index, value.Take(dropTrailing));
        index++;
        value.Clear();
    };

    wchar prev = 0;
    for (u32 i = 0; i < chars; prev = text[i], i++) {
        wchar c = text[i];
        // A semicolon opens a comment only after white space or the byte order mark: "a=1;2" keeps
        // the value 1;2, while "a=1 ;2" yields 1.
        bool comment = c == ';' && (prev == BOM || ProfileIsSpace(prev));
        bool eol = c == '\r' || c == '\n';
        switch (state) {
        case START:
            // Text without the mark is refused before anything is stored, so the profile keeps
            // what it had.
            if (c != BOM) {
                LogPrintf(2, "Profile: Invalid unicode file");
                return;
            }
            state = LINE;
            break;
        case LINE:
            if (comment) {
                state = COMMENT;
            } else if (c == '[') {
                section.Clear();
                state = SECTION;
            } else if (!ProfileIsSpace(c)) {
                key.Clear();
                key.Append(c, false);
                state = KEY;
            }
            break;
        case COMMENT:
            if (eol) state = LINE;
            break;
        case SECTION:
            // A line end closes the name as well as a bracket does. Text after the bracket is read
            // as a fresh line, so "[A] x=1" sets x in section A.
            if (c == ']' || eol) {
                // The lookup needs a terminated string. A section name seen before yields the
                // existing section, so repeated sections merge.
                section.chars.Add(0);
                current = Section(section.chars.data, true);
                state = LINE;
            } else {
                section.Append(c, false);
            }
            break;
        case KEY:
            // A line that ends before an equals sign is dropped without a trace in the tables.
            if (comment || eol) {
                state = comment ? COMMENT : LINE;
            } else if (c == '=') {
                MemFree(keyName);
                // Drops the white space before the equals sign, so "vol = 5" names the key vol.
                keyName = key.Take(true);
                // Null makes the first store look the key up in the current section; without it
                // the values would go to the previous key.
                currentKey = nullptr;
                index = 0;
                value.Clear();
                quoted = false;
                state = VALUE;
            } else {
                key.Append(c, ProfileIsSpace(c));
            }
            break;
        case VALUE:
            // Tested before the single quote, which would otherwise end the quoted part: "a""b" in
            // quotes reads as a"b.
            if (c == '"' && quoted && i + 1 < chars && text[i + 1] == '"') {
                value.Append(c, false);  // a doubled quote inside quotes is the character itself
                i++;
            } else if (c == '"') {
                // A quote only switches the mode and adds nothing, so quoted and plain pieces
                // join: a"b,c"d gives ab,cd.
                quoted = !quoted;
            } else if (quoted) {
                // Commas, semicolons and line feeds are plain text here. White space is appended
                // as non-space, which protects it from the trimming in Take.
                if (c != '\r') value.Append(c, false);
            } else if (comment || eol) {
                // An empty last value is not stored: "a=1," yields one value. An empty one before
                // a comma is, so "a=1,,3" has an empty text at index 1.
                if (!value.Empty()) store(true);
                state = comment ? COMMENT : LINE;
            } else if (c == ',') {
                store(true);
            } else if (ProfileIsSpace(c)) {
                // Skips white space ahead of a value, whether after the equals sign or after a
                // comma; later white space is kept but counted for trimming.
                if (!value.Empty()) value.Append(c, true);
            } else {
                value.Append(c, false);
            }
            break;
        }
    }
    // A key in progress is dropped; a value in progress keeps its trailing white space.
    if (state == VALUE && !value.Empty()) store(false);
    // The key made its own copy of the name in SetText, so this one is still the parser's to free.
    MemFree(keyName);
}

void Profile::ParsePending() {
    // Files are read in the order they were added, so a later file overrides the values of an
    // earlier one.
    for (u32 i = 0; i < pending.count; i++) {
        HFile f = pending.data[i];
        u32 bytes = 0;
        const wchar* text = FileLockText(f, &bytes);
        // The length is given in bytes, while the parser counts 16-bit characters.
        Parse(text, bytes / 2);
        FileUnlockData(f, text);
        HandleClose(f);
    }
    pending.Truncate(0);
}

Handle CheckType(Handle h, const char* type) {
    // A null handle passes this test; the callers catch it by the missing object.
    if (h && StrCmpA(h->typeName, type) != 0) EdAssertFail(type, "Profile", __LINE__);
    return h;
}

Profile* ProfileOf(HProfile h, int line) {
    CheckType(h, kProfileType);
    Profile* p = (Profile*)HandleGetObject(h, 0);
    if (!p) EdAssertFail("profile", "Profile", line);
    // Parsing on access means every getter, setter, enumerator and save sees all files added so
    // far. A file added before a set is read first and cannot overwrite the new value, but one
    // added afterwards can.
    p->ParsePending();
    return p;
}

ProfileEnum* EnumOf(Handle h, const char* type, int line) {
    CheckType(h, type);
    ProfileEnum* e = (ProfileEnum*)HandleGetObject(h, 0);
    if (!e) EdAssertFail(type, "Profile", line);
    return e;
}

// Reports a malformed number: nothing read (the default is used) or trailing characters.
bool CheckNumber(const wchar* section, const wchar* key, const wchar* text, const wchar* end, const char* typeName) {
    // The end pointer still at the start means that no digits were taken.
    if (end == text) {
        LogPrintf(2, "The profile string [%S]:%S:'%S' is not a valid %s.", section, key, text, typeName);
        return false;
    }
    // Trailing junk is logged once but tolerated: "12abc" still yields 12, and "12 " passes
    // without a message.
    for (const wchar* p = end; *p; p++) {
        if (!((*p >= 0x09 && *p <= 0x0D) || *p == ' ')) {
            LogPrintf(1, "The profile string [%S]:%S:'%S' contains trailing non-whitespace characters.", section, key,
                      text);
            break;
        }
    }
    return true;
}

void AppendChar(Array<u8>* out, wchar c) {
    // Low byte first, whatever the byte order of the machine, so the saved file is little-endian
    // UTF-16.
    out->Add((u8)c);
    out->Add((u8)(c >> 8));
}

void AppendText(Array<u8>* out, const wchar* text) {
    if (!text) return;
    for (; *text; text++) AppendChar(out, *text);
}

// Whether the reader would change a value written as it is: a comma, a quote, a semicolon
// (a comment after white space), a line break, or white space at either end.
bool NeedsQuotes(const wchar* text) {
    if (!text || !text[0]) return false;
    for (const wchar* p = text; *p; p++)
        if (*p == ',' || *p == '"' || *p == ';' || *p == '\r' || *p == '\n') return true;
    u32 n = StrLenW(text);
    // The parser trims unquoted white space at both ends, so such a value has to be quoted to come
    // back whole.
    return ProfileIsSpace(text[0]) || ProfileIsSpace(text[n - 1]);
}

// Whether the reader takes the name back as a key: not empty, not opening a section or a
// comment, no equals sign or line break, no white space at either end. Names read from
// bytes may be none of these (a NUL cuts one to nothing); such a key is not saved, since its
// line would be read as something else and take its values' text with it.
bool KeyWritable(const wchar* name) {
    if (!name || !name[0] || name[0] == '[' || name[0] == ';') return false;
    for (const wchar* p = name; *p; p++)
        if (*p == '=' || *p == '\r' || *p == '\n') return false;
    return !ProfileIsSpace(name[0]) && !ProfileIsSpace(name[StrLenW(name) - 1]);
}

// A value as the reader gives it back: in quotes when it needs them, a quote inside doubled.
// (A CR inside quotes is dropped by the reader: the one character no value keeps.)
void AppendValue(Array<u8>* out, const wchar* text) {
    if (!NeedsQuotes(text)) {
        AppendText(out, text);
        return;
    }
    AppendChar(out, '"');
    for (const wchar* p = text; *p; p++) {
        // The text say "hi" is written as "say ""hi""" and the parser's doubled-quote case turns
        // it back.
        if (*p == '"') AppendChar(out, '"');
        AppendChar(out, *p);
    }
    AppendChar(out, '"');
}

}  // namespace

// ---- profiles ----

HProfile ProfileCreate() {
    Profile* p = new (MemAlloc(sizeof(Profile), MEM_FLAG_ZERO, "Profile", __LINE__)) Profile();
    return HandleCreate(p, kProfileType, 0, nullptr, nullptr);
}

u32 ProfileAddFile(HProfile profile, const wchar* name) {
    ED_ASSERT(profile && name, "Profile", __LINE__);
    CheckType(profile, kProfileType);
    Profile* p = (Profile*)HandleGetObject(profile, 0);
    // Opened right away so that a missing file is reported here, though its contents are read only
    // at the next access.
    HFile f = FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!f) return 0;
    p->pending.Add(f);
    return 1;
}

u32 ProfileSave(HProfile profile, const wchar* name) {
    if (!profile || !name) return 0;
    // Takes in and closes the pending files before the target is opened for writing, so saving
    // over a file that was just added does not lose its contents.
    Profile* p = ProfileOf(profile, __LINE__);
    HFile f = FileOpen(name, FILE_OPEN_WRITE, nullptr);
    if (!f) return 0;
    Array<u8> out;
    out.growStep = 4096;
    // The parser refuses a file that does not begin with this mark.
    static const wchar bom[] = {BOM, 0};
    AppendText(&out, bom);
    for (ProfileSection* s = p->sections.First(); s; s = p->sections.Next(s)) {
        // The section for keys ahead of any header has an empty name and is written as "[]", which
        // the parser reads back as the same empty name.
        AppendText(&out, u"[");
        AppendText(&out, s->text);
        AppendText(&out, u"]\r\n");
        for (ProfileKey* k = s->keys.First(); k; k = s->keys.Next(k)) {
            if (!KeyWritable(k->text)) continue;
            AppendText(&out, k->text);
            AppendText(&out, u"=");
            for (u32 i = 0; i < k->values.count; i++) {
                if (i) AppendText(&out, u",");
                // A null value writes nothing between its commas, so values at 0 and 2 alone give
                // "a,,c"; index 1 then reads back as an empty text.
                AppendValue(&out, k->values.data[i]);
            }
            AppendText(&out, u"\r\n");
        }
        AppendText(&out, u"\r\n");
    }
    FileWrite(f, out.data, out.count);
    out.FreeStorage();
    HandleClose(f);
    return 1;
}

// ---- getters ----

const wchar* ProfileGetString(HProfile profile, const wchar* section, const wchar* key, const wchar* def, u32 index) {
    ED_ASSERT(profile && section && key, "Profile", __LINE__);
    const wchar* v = ProfileOf(profile, __LINE__)->Value(section, key, index);
    // An empty value counts as missing and gives the default. Otherwise the pointer belongs to the
    // profile and is valid until that value is replaced or the profile is destroyed.
    return v && v[0] ? v : def;
}

i32 ProfileGetInt(HProfile profile, const wchar* section, const wchar* key, i32 def, u32 index) {
    ED_ASSERT(profile && section && key, "Profile", __LINE__);
    const wchar* v = ProfileOf(profile, __LINE__)->Value(section, key, index);
    if (!v) return def;
    wchar* end = nullptr;
    i32 n = StrToIntW(v, &end, 0);
    return CheckNumber(section, key, v, end, "integer") ? n : def;
}

u32 ProfileGetUInt(HProfile profile, const wchar* section, const wchar* key, u32 def, u32 index) {
    ED_ASSERT(profile && section && key, "Profile", __LINE__);
    const wchar* v = ProfileOf(profile, __LINE__)->Value(section, key, index);
    if (!v) return def;
    wchar* end = nullptr;
    u32 n = StrToUIntW(v, &end, 0);
    return CheckNumber(section, key, v, end, "unsigned integer") ? n : def;
}

float ProfileGetFloat(HProfile profile, const wchar* section, const wchar* key, float def, u32 index) {
    ED_ASSERT(profile && section && key, "Profile", __LINE__);
    const wchar* v = ProfileOf(profile, __LINE__)->Value(section, key, index);
    if (!v) return def;
    wchar* end = nullptr;
    float n = (float)StrToFloatW(v, &end);
    return CheckNumber(section, key, v, end, "float") ? n : def;
}

// ---- setters ----

void ProfileSetString(HProfile profile, const wchar* section, const wchar* key, const wchar* value, u32 index) {
    ED_ASSERT(profile && section && key && value, "Profile", __LINE__);
    Profile* p = ProfileOf(profile, __LINE__);
    // Creates the section and key when they do not exist yet.
    ProfileKey* k = Profile::Key(p->Section(section, true), key, true);
    Profile::SetValue(k, index, StrDupW(value));
}

void ProfileSetInt(HProfile profile, const wchar* section, const wchar* key, i32 value, u32 index) {
    wchar text[NUMBER_CHARS];
    // The number is stored as text in its unsigned 32-bit form: 5 becomes "5" and -1 becomes
    // "4294967295".
    StrPrintfW(text, NUMBER_CHARS, u"%u", (u32)value);
    ProfileSetString(profile, section, key, text, index);
}

// ---- enumerators ----

namespace {

Handle NewEnum(Profile* p, const char* type, ProfileSection* section, ProfileKey* key) {
    ProfileEnum* e = new (MemAlloc(sizeof(ProfileEnum), MEM_FLAG_ZERO, "Profile", __LINE__)) ProfileEnum();
    // This reference lets the enumerator outlive the caller's profile handle; the ProfileEnum
    // destructor gives it back.
    p->refcount.fetch_add(1, std::memory_order_acq_rel);
    e->profile = p;
    e->nextSection = section;
    e->nextKey = key;
    return HandleCreate(e, type, 0, nullptr, nullptr);
}

}  // namespace

HProfSectionEnum ProfileEnumSections(HProfile profile) {
    ED_ASSERT(profile, "Profile", __LINE__);
    Profile* p = ProfileOf(profile, __LINE__);
    return NewEnum(p, kSectionEnumType, p->sections.First(), nullptr);
}

const wchar* ProfileNextSection(HProfSectionEnum sections) {
    ED_ASSERT(sections, "Profile", __LINE__);
    ProfileEnum* e = EnumOf(sections, kSectionEnumType, __LINE__);
    ProfileSection* s = e->nextSection;
    if (!s) return nullptr;
    // Steps ahead before returning, so each call hands out one section and the call after the last
    // returns null.
    e->nextSection = e->profile->sections.Next(s);
    return s->text;
}

HProfKeyEnum ProfileEnumKeys(HProfile profile, const wchar* section) {
    ED_ASSERT(profile && section, "Profile", __LINE__);
    Profile* p = ProfileOf(profile, __LINE__);
    ProfileSection* s = p->Section(section, false);
    // An unknown section still gives a valid enumerator; its first ProfileNextKey returns null.
    return NewEnum(p, kKeyEnumType, s, s ? s->keys.First() : nullptr);
}

const wchar* ProfileNextKey(HProfKeyEnum keys) {
    ED_ASSERT(keys, "Profile", __LINE__);
    ProfileEnum* e = EnumOf(keys, kKeyEnumType, __LINE__);
    ProfileKey* k = e->nextKey;
    if (!k) return nullptr;
    // For a key enumerator nextSection never moves: it names the section whose table supplies the
    // next key, and it is set whenever there is a key to step from.
    e->nextKey = e->nextSection->keys.Next(k);
    return k->text;
}
