// The build-template store: one code per text file, in a folder tree per template type under
// the user data folder. It lists the files and folders, loads and caches templates, saves,
// renames and deletes them, and tells the template windows of every change.
#include <stddef.h>
#include <string.h>

#include <new>

#include "AcctCli/AcctCliInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"

namespace {

const char kSrc[] = "AcctCliTemplate";
const u32 kChars = ACCT_TEMPLATE_NAME_CHARS;
const wchar* const kTypeFolders[2] = {u"Templates\\Skills", u"Templates\\Equipment"};

// The type indexes kTypeFolders and the store's scan array, so a larger value must stop here
// before it reads past either.
void CheckType(u32 type) { ED_ASSERT(type <= ACCT_TEMPLATE_EQUIP, kSrc, __LINE__); }

AcctCliTemplateStore& Store() { return AcctCliGetCtx()->store; }

// The hash has to ignore letter case because FindKey compares names that way. Adding the type
// sends equal names of the two types to different hashes, but sums can still meet, so FindKey
// compares the type as well.
u32 KeyHash(const wchar* name, u32 type) { return StrHashIW(name) + type; }

// The number itself travels in the pointer argument. The receiver casts it back and has nothing to
// read through or free.
void PostValue(u32 code, u32 value) { AcctCliPost(code, (const void*)(uintptr_t)value); }

template <class T>
void InitTable(AcctCliTplTable<T>* t) {
    t->byKey.Init((i32)offsetof(T, links), 8);
    // Slot 0 is taken up front and stays null, so ids start at 1. That lets 0 mean "no entry" in
    // Live and "start" or "end" in the cursors of Next.
    t->byId.GrowCount(1, true);
}

template <class T>
T* FindKey(AcctCliTplTable<T>& t, const wchar* name, u32 type) {
    return t.byKey.FindHashed(KeyHash(name, type),
                              [&](const T* e) { return e->type == type && StrCmpIW(e->name, name) == 0; });
}

// A new entry under the next id: the last freed one, else the next index.
template <class T>
T* NewEntry(AcctCliTplTable<T>& t, const wchar* name, u32 type) {
    // The zeroed memory matters: a new template has primary 0 and itemCount 0, which SkillLoaded
    // and EquipLoaded take as "not loaded yet".
    T* e = (T*)MemAlloc(sizeof(T), MEM_FLAG_ZERO, kSrc, __LINE__);
    new (e) T();
    HashLinks::Init(&e->links);
    StrCopyW(e->name, name, kChars);
    e->type = type;
    // Ids are reused. With ids 1 to 3 in use, freeing 2 makes the next entry 2 and the one after
    // it 4. An id kept after its removal notice can therefore come to mean another template.
    if (t.free.count) {
        e->id = t.free.Pop();
    } else {
        e->id = t.byId.count;
        t.byId.GrowCount(e->id + 1, true);
    }
    t.byId.data[e->id] = e;
    // The hash is taken from the stored copy of the name, so it agrees with the text FindKey later
    // compares.
    t.byKey.Add(e, KeyHash(e->name, type));
    return e;
}

// A template entry and the file it is kept in.
AcctCliTplEntry* NewTemplate(AcctCliTplTable<AcctCliTplEntry>& t, const wchar* name, const wchar* file, u32 type) {
    AcctCliTplEntry* e = NewEntry(t, name, type);
    StrCopyW(e->file, file, kChars);
    return e;
}

// Takes the entry out of the hash table and its id slot before the memory goes, since both steps
// still read it. The slot stays as a null hole and byId does not shrink, so walks over ids must
// skip nulls.
template <class T>
void FreeEntry(AcctCliTplTable<T>& t, T* e) {
    t.byKey.Remove(e);
    t.byId.data[e->id] = nullptr;
    t.free.Add(e->id);
    e->~T();
    MemFree(e);
}

// Turns an id into its entry. Id 0, an id past the table and a freed id all end in the assertion,
// so callers use the result without a null check.
template <class T>
T* Live(AcctCliTplTable<T>& t, u32 id) {
    T* e = id && id < t.byId.count ? t.byId.data[id] : nullptr;
    ED_ASSERT(e != nullptr, kSrc, __LINE__);
    return e;
}

// Removes the entries of one type (every type for 2); templates are told by their ids.
template <class T>
void RemoveType(AcctCliTplTable<T>& t, u32 type, bool notify, u32 notice) {
    // Freeing during the walk is fine because FreeEntry empties slots without moving them or
    // changing the count. Ids join the free list in rising order, so after clearing 1, 2 and 3 the
    // next new entries get 3, 2 and 1.
    for (u32 id = 1; id < t.byId.count; id++) {
        T* e = t.byId.data[id];
        if (!e || (type <= ACCT_TEMPLATE_EQUIP && e->type != type)) continue;
        FreeEntry(t, e);
        // The notice goes out after the entry is freed, so the id serves the receiver as a label
        // and can no longer be looked up.
        if (notify && notice) PostValue(notice, id);
    }
}

// One step of a walk in id order, not name order. The caller starts with a cursor of 0, gets 1 and
// an id for each match, and gets 0 with the cursor reset at the end.
template <class T>
u32 Next(AcctCliTplTable<T>& t, u32 type, const wchar* prefix, u32* cursor) {
    CheckType(type);
    // The entry the cursor stands on must still exist and have the same type. Deleting it between
    // two steps trips the assertion.
    if (*cursor) ED_ASSERT(Live(t, *cursor)->type == type, kSrc, __LINE__);
    const wchar* p = prefix ? prefix : u"";
    // The prefix needs its closing backslash: "Team\" finds "Team\Heal" but not "Team\Old\Heal",
    // while plain "Team" rejects both because a backslash follows it. A null prefix lists the
    // names at the top level.
    u32 prefixChars = StrLenW(p);
    for (u32 id = *cursor + 1; id < t.byId.count; id++) {
        const T* e = t.byId.data[id];
        if (!e || e->type != type) continue;
        // The names that start with the prefix and have no backslash after it.
        if (StrCmpIW(e->name, p, (int)prefixChars) != 0 || StrChrW(e->name + prefixChars, '\\')) continue;
        *cursor = id;
        return 1;
    }
    *cursor = 0;
    return 0;
}

// A skill template that was read successfully has a primary of at least 1, so 0 can stand for "not
// loaded".
bool SkillLoaded(const AcctCliTplEntry* e) { return e->skill.primary != 0; }
// An equipment template without items also counts as not loaded, so its file is read again at each
// load.
bool EquipLoaded(const AcctCliTplEntry* e) { return e->equip.itemCount != 0; }

// The path of a template file: type folder, file name, ".txt" when the name has no extension.
bool FilePath(u32 type, const wchar* name, wchar out[kChars]) {
    // The path is built in buffers of twice the bound, so that one that is too long is seen and
    // refused below instead of being cut to the name of another file.
    wchar folder[kChars], joined[2 * kChars], path[2 * kChars];
    AcctCliTemplateTypeFolder(type, folder);
    PathJoin(joined, folder, name, 2 * kChars);
    // Cleaned names hold no dot and get the extension here: "Team\Heal" becomes "Team\Heal.txt".
    // File names kept by the scan already end in it and stay as they are.
    PathSetDefaultExt(path, joined, u".txt", 2 * kChars);
    if (StrLenW(path) >= kChars) return false;
    StrCopyW(out, path, kChars);
    return true;
}

// Waits (up to five seconds) until the file layer has finished with a file: a save's write
// runs on the file threads after the handle is closed, and a file still held cannot be deleted.
void WaitUntilLetGo(const wchar* path) {
    wchar full[OS_PATH_CHARS];
    if (!OsGetFullPath(full, path, OS_PATH_CHARS)) return;
    // This blocks the calling thread. When the time runs out it returns as usual, and the caller's
    // delete then succeeds or reports the failure itself.
    for (u32 waited = 0; waited < 5000 && ExeDiskFileIsOpen(full); waited++) ExeSleep(1);
}

// Returns 0 so that callers can set the status and leave in one statement. The status pointer may
// be null.
u32 Fail(u32* status, u32 value) {
    if (status) *status = value;
    return 0;
}

// Reads and decodes a template file with the reader of its type.
u32 LoadFile(AcctCliTplEntry* e, u32* status) {
    wchar path[kChars];
    // A path that is too long and a file that cannot be opened give the same status.
    HFile file = FilePath(e->type, e->file, path) ? FileOpen(path, FILE_OPEN_READ, nullptr) : nullptr;
    if (!file) return Fail(status, ACCT_TEMPLATE_STATUS_FILE);
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    Array<u8> bits;
    bits.growStep = 256;
    BitReader r;
    // The characters are decoded into bits, so the file can be unlocked and closed before the
    // fields are read. The reader works on that array, which is why its storage is freed only
    // after the read.
    AcctTemplateCodeReader(data ? (const char*)data : "", data ? bytes : 0, &bits, &r);
    if (data) FileUnlockData(file, data);
    HandleClose(file);
    u32 ok =
        e->type == ACCT_TEMPLATE_SKILL ? AcctTemplateReadSkill(&r, &e->skill) : AcctTemplateReadEquip(&r, &e->equip);
    bits.FreeStorage();
    if (!ok) {
        // The readers fill the entry in place even when they refuse the code. Without this wipe a
        // leftover primary or itemCount would make the next load take the broken data for a loaded
        // template.
        memset(&e->skill, 0, sizeof e->skill);
        memset(&e->equip, 0, sizeof e->equip);
        return Fail(status, ACCT_TEMPLATE_STATUS_INVALID);
    }
    if (status) *status = ACCT_TEMPLATE_STATUS_DONE;
    return 1;
}

// Hands out a copy of the cached template and reads the file only when nothing is cached. A file
// changed on disk after that goes unnoticed until the type is forgotten and scanned again. The
// byte count must be the size of the type's own struct.
u32 Load(u32 id, u32 type, void* out, u32 bytes, u32* status) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    AcctCliTplEntry* e = Live(Store().templates, id);
    ED_ASSERT(e->type == type, kSrc, __LINE__);
    bool loaded = type == ACCT_TEMPLATE_SKILL ? SkillLoaded(e) : EquipLoaded(e);
    if (!loaded && !LoadFile(e, status)) return 0;
    memset(out, 0, bytes);
    memcpy(out, type == ACCT_TEMPLATE_SKILL ? (const void*)&e->skill : (const void*)&e->equip, bytes);
    if (status) *status = ACCT_TEMPLATE_STATUS_DONE;
    return 1;
}

// Writes a template's file and files the entry (new or changed).
u32 Save(const wchar* name, u32 type, const void* tpl, bool replace, u32* status) {
    ED_ASSERT(name && tpl, kSrc, __LINE__);
    // A name past the bound is refused whole: cutting it would store the template under
    // another name than the one asked for.
    if (StrLenW(name) >= kChars) return Fail(status, ACCT_TEMPLATE_STATUS_NAME);
    wchar clean[kChars];
    AcctCliTemplateCleanName(name, clean);
    // A name whose last part is empty names a folder alone: its file would be just ".txt".
    if (!clean[0] || clean[StrLenW(clean) - 1] == '\\') return Fail(status, ACCT_TEMPLATE_STATUS_NAME);
    Array<u8> bytes;
    bytes.growStep = 256;
    // Encoding comes before any file is opened, so a value that trips the writers' assertions
    // leaves the old file untouched.
    if (type == ACCT_TEMPLATE_SKILL) AcctTemplateWriteSkill((const AcctSkillTemplate*)tpl, &bytes);
    else AcctTemplateWriteEquip((const AcctEquipTemplate*)tpl, &bytes);
    Array<char> code;
    code.InitGrow128();
    AcctTemplateBytesToCode(bytes, &code);
    bytes.FreeStorage();
    // A name that differs from a filed entry's only in letter case names that entry, and the
    // entry's own file is written (file names on this system tell cases apart).
    AcctCliTplTable<AcctCliTplEntry>& t = Store().templates;
    // From here on e tells the two cases apart: null means a new template, otherwise an entry to
    // update.
    AcctCliTplEntry* e = FindKey(t, clean, type);
    wchar path[kChars];
    bool written = false;
    if (FilePath(type, e ? e->file : clean, path) &&
        PathCreateDirectory(path, PATH_CREATE_ALL | PATH_CREATE_FILE_PATH) == 0) {
        // Without leave to replace, a file that can be opened for reading blocks the save: written
        // stays false and the file status is returned. A rename that changes only letter case
        // finds its own file here and is refused the same way.
        HFile existing = replace ? nullptr : FileOpen(path, FILE_OPEN_READ, nullptr);
        if (existing) {
            HandleClose(existing);
        } else if (HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr)) {
            written = FileWrite(file, code.data, code.count) != 0;
            HandleClose(file);
        }
    }
    code.FreeStorage();
    // The table is touched only after the write call succeeded, so a failed save leaves both the
    // entry and its cached data as they were.
    if (!written) return Fail(status, ACCT_TEMPLATE_STATUS_FILE);
    bool fresh = e == nullptr;
    if (fresh) e = NewTemplate(t, clean, clean, type);
    // The saved data becomes the cached copy, so a later load needs no file. A new entry is filled
    // before its notice is posted.
    if (type == ACCT_TEMPLATE_SKILL) e->skill = *(const AcctSkillTemplate*)tpl;
    else e->equip = *(const AcctEquipTemplate*)tpl;
    PostValue(fresh ? ACCTCLI_NOTICE_TEMPLATE_ADDED : ACCTCLI_NOTICE_TEMPLATE_CHANGED, e->id);
    if (status) *status = ACCT_TEMPLATE_STATUS_DONE;
    return 1;
}

// The paths found below a type folder, relative to it.
const wchar* Relative(const wchar* path, const wchar* folder) {
    // With the folder "U\Templates\Skills", the path "U\Templates\Skills\Team\Heal.txt" gives
    // "Team\Heal.txt". The result points into the path and lasts as long as it does. A path
    // outside the folder, or the folder itself, gives null.
    u32 n = StrLenW(folder);
    if (StrCmpIW(path, folder, (int)n) != 0) return nullptr;
    path += n;
    while (*path == '\\' || *path == '/') path++;
    return *path ? path : nullptr;
}

}  // namespace

// ---- life ----

void AcctCliTemplateInit(AcctCliTemplateStore* s) {
    InitTable(&s->folders);
    InitTable(&s->templates);
}

// Empties both tables but keeps their arrays for reuse. Removed folders are not announced even
// when notify is set. Resetting the scan states lets the next scan read the disk again.
void AcctCliTemplateClear(AcctCliTemplateStore* s, bool notify) {
    RemoveType(s->folders, 2, false, 0);
    RemoveType(s->templates, 2, notify, ACCTCLI_NOTICE_TEMPLATE_REMOVED);
    s->scan[0] = s->scan[1] = 0;
}

void AcctCliTemplateFree(AcctCliTemplateStore* s) {
    // The entries are separate allocations, so they must be freed while byId can still find them.
    // Freeing them also adds to the free lists, whose storage therefore goes afterwards.
    AcctCliTemplateClear(s, false);
    s->folders.byId.FreeStorage();
    s->folders.free.FreeStorage();
    s->templates.byId.FreeStorage();
    s->templates.free.FreeStorage();
    s->folders.byKey.Destruct();
    s->templates.byKey.Destruct();
}

// ---- the name rule ----

void AcctCliTemplateCleanName(const wchar* name, wchar out[ACCT_TEMPLATE_NAME_CHARS]) {
    // The result is the key templates are filed under. "  .Team\My:Build v1.2 " becomes
    // "Team\MyBuild v12": leading blanks and dots go, then the forbidden characters, then trailing
    // blanks. The backslash stays because it separates folders. A null name gives an empty one,
    // and callers must check for that.
    u32 n = 0;
    if (name) {
        const wchar* p = name;
        while (*p && *p <= 32) p++;
        while (*p == '.') p++;
        // One place is kept for the closing zero; whatever lies beyond the bound is cut. Save
        // refuses overlong names before it calls this.
        for (; *p && n < kChars - 1; p++) {
            wchar ch = *p;
            if (ch < 32) continue;
            if (ch == '.' || ch == '*' || ch == ':' || ch == '/' || ch == '<' || ch == '>' || ch == '|' || ch == '"' ||
                ch == '?')
                continue;
            out[n++] = ch;
        }
    }
    while (n && out[n - 1] <= 32) n--;
    out[n] = 0;
}

// ---- scanning ----

void AcctCliTemplateScan(u32 type) {
    CheckType(type);
    AcctCliTemplateStore& s = Store();
    // The state is 0 for not scanned, 1 for running and 2 for done. A second call does nothing
    // until Forget or Clear puts it back to 0.
    if (s.scan[type] != 0) return;
    s.scan[type] = 1;
    wchar folder[kChars], pattern[kChars];
    AcctCliTemplateTypeFolder(type, folder);
    Array<PathFindEntry> found;
    PathJoin(pattern, folder, u"*", kChars);
    PathFindFiles(&found, pattern, PATH_FIND_DIRS | PATH_FIND_RECURSE);
    wchar clean[kChars];
    for (u32 i = 0; i < found.count; i++) {
        const wchar* rel = Relative(found.data[i].path, folder);
        if (!rel) continue;
        AcctCliTemplateCleanName(rel, clean);
        // Different names on disk can clean to the same text. The first one found gets the entry
        // and later ones are passed over.
        if (clean[0] && !FindKey(s.folders, clean, type)) NewEntry(s.folders, clean, type);
    }
    // The file search uses the same list, so the folders have to be taken out of it first.
    found.Truncate(0);
    PathJoin(pattern, folder, u"*.txt", kChars);
    PathFindFiles(&found, pattern, PATH_FIND_FILES | PATH_FIND_RECURSE);
    for (u32 i = 0; i < found.count; i++) {
        const wchar* rel = Relative(found.data[i].path, folder);
        if (!rel) continue;
        wchar stripped[kChars];
        // The extension must go before cleaning, which drops dots: "Heal.txt" would otherwise be
        // listed as "Healtxt".
        PathStripExt(stripped, rel, kChars);
        AcctCliTemplateCleanName(stripped, clean);
        // The entry keeps the real file name beside the cleaned one, as they can differ:
        // "v1.2.txt" is listed as "v12" but must be opened under its own name. The contents are
        // not read until the first load.
        if (clean[0] && !FindKey(s.templates, clean, type)) NewTemplate(s.templates, clean, rel, type);
    }
    found.FreeStorage();
    // The state changes before the notice, so a receiver that asks whether the type is scanned
    // gets yes. This one notice covers the whole scan; found templates are not announced singly.
    s.scan[type] = 2;
    PostValue(ACCTCLI_NOTICE_TEMPLATES_SCANNED, type);
}

u32 AcctCliTemplateIsScanned(u32 type) {
    CheckType(type);
    return Store().scan[type] == 2;
}

// Drops what is known of one type without touching the disk, so that the next scan starts afresh.
// Templates are announced as removed, folders are not.
void AcctCliTemplateForget(u32 type) {
    CheckType(type);
    AcctCliTemplateStore& s = Store();
    RemoveType(s.folders, type, false, 0);
    RemoveType(s.templates, type, true, ACCTCLI_NOTICE_TEMPLATE_REMOVED);
    s.scan[type] = 0;
}

// ---- walks and names ----

u32 AcctCliTemplateNextFolder(u32 type, const wchar* prefix, u32* cursor) {
    return Next(Store().folders, type, prefix, cursor);
}

u32 AcctCliTemplateNextInFolder(u32 type, const wchar* prefix, u32* cursor) {
    return Next(Store().templates, type, prefix, cursor);
}

// The pointer leads into the entry itself and is good only until that entry is freed.
const wchar* AcctCliTemplateFolderName(u32 folderId) { return Live(Store().folders, folderId)->name; }

const wchar* AcctCliTemplateDisplayName(u32 templateId) {
    // The name moves past each backslash in turn, so "Team\Heal" ends as "Heal". It points into
    // the entry, like the folder name.
    const wchar* name = Live(Store().templates, templateId)->name;
    for (const wchar* p = name; *p; p++)
        if (*p == '\\') name = p + 1;
    return name;
}

u32 AcctCliTemplateGetType(u32 templateId) { return Live(Store().templates, templateId)->type; }

u32 AcctCliTemplateGetFlag(u32 templateId) { return Live(Store().templates, templateId)->flag; }

const wchar* AcctCliTemplateTypeName(u32 type) {
    CheckType(type);
    return kTypeFolders[type];
}

void AcctCliTemplateTypeFolder(u32 type, wchar out[ACCT_TEMPLATE_NAME_CHARS]) {
    CheckType(type);
    wchar user[kChars];
    InGetUserDataDir(user, kChars);
    PathJoin(out, user, kTypeFolders[type], kChars);
}

// ---- loading, saving, renaming, deleting ----

u32 AcctCliTemplateLoadSkill(u32 templateId, AcctSkillTemplate* out, u32* status) {
    return Load(templateId, ACCT_TEMPLATE_SKILL, out, sizeof *out, status);
}

u32 AcctCliTemplateLoadEquip(u32 templateId, AcctEquipTemplate* out, u32* status) {
    return Load(templateId, ACCT_TEMPLATE_EQUIP, out, sizeof *out, status);
}

u32 AcctCliTemplateSaveSkill(const wchar* name, const AcctSkillTemplate* t, u32* status) {
    // Saving under a name in use overwrites that file and keeps the entry's id.
    return Save(name, ACCT_TEMPLATE_SKILL, t, true, status);
}

u32 AcctCliTemplateSaveEquip(const wchar* name, const AcctEquipTemplate* t, u32* status) {
    return Save(name, ACCT_TEMPLATE_EQUIP, t, true, status);
}

u32 AcctCliTemplateDelete(u32 templateId, u32* status) {
    AcctCliTplTable<AcctCliTplEntry>& t = Store().templates;
    AcctCliTplEntry* e = Live(t, templateId);
    wchar path[kChars];
    u32 error = 0;
    if (!FilePath(e->type, e->file, path)) return Fail(status, ACCT_TEMPLATE_STATUS_FILE);
    // A template saved a moment ago may still be held by its write, so the wait has to come before
    // the delete.
    WaitUntilLetGo(path);
    if (!FileDelete(path, &error)) return Fail(status, ACCT_TEMPLATE_STATUS_FILE);
    // The entry goes only once the file is gone, so a failed delete leaves the template listed.
    // The notice uses the caller's id because e is no longer valid.
    FreeEntry(t, e);
    PostValue(ACCTCLI_NOTICE_TEMPLATE_REMOVED, templateId);
    if (status) *status = ACCT_TEMPLATE_STATUS_DONE;
    return 1;
}

// Works by loading the template, saving it under the new name and deleting the old one. The result
// is filed under another id, and windows see a removal of the old id, not a change of name.
u32 AcctCliTemplateRename(u32 templateId, const wchar* newName, u32* status) {
    AcctCliTplEntry* e = Live(Store().templates, templateId);
    u32 type = e->type;
    AcctSkillTemplate skill;
    AcctEquipTemplate equip;
    u32 loadStatus = 0;
    // The whole content is needed for the new file, so a template that cannot be read cannot be
    // renamed.
    bool loaded = type == ACCT_TEMPLATE_SKILL ? AcctCliTemplateLoadSkill(templateId, &skill, &loadStatus)
                                              : AcctCliTemplateLoadEquip(templateId, &equip, &loadStatus);
    if (!loaded) return Fail(status, loadStatus);
    u32 saveStatus = 0;
    const void* tpl = type == ACCT_TEMPLATE_SKILL ? (const void*)&skill : (const void*)&equip;
    if (!Save(newName, type, tpl, false, &saveStatus)) return Fail(status, saveStatus);
    if (AcctCliTemplateDelete(templateId, status)) return 1;
    // The old file stays: take the new copy back, so that a failed rename leaves one template.
    wchar clean[kChars];
    // Save filed the copy under the cleaned name, so the lookup needs the same cleaning.
    AcctCliTemplateCleanName(newName, clean);
    if (AcctCliTplEntry* copy = FindKey(Store().templates, clean, type)) AcctCliTemplateDelete(copy->id, nullptr);
    return Fail(status, ACCT_TEMPLATE_STATUS_FILE);
}

u32 AcctCliTemplateCodeType(const wchar* code) {
    ED_ASSERT(code != nullptr, kSrc, __LINE__);
    Array<char> chars;
    chars.InitGrow128();
    // Stops before wide characters, since narrowing could turn them into code characters: 0x141
    // would become 0x41, the letter A.
    for (const wchar* p = code; *p && *p < 0x80; p++) chars.Add((char)*p);
    Array<u8> bytes;
    bytes.growStep = 256;
    BitReader r;
    AcctTemplateCodeReader(chars.data, chars.count, &bytes, &r);
    chars.FreeStorage();
    AcctSkillTemplate skill;
    AcctEquipTemplate equip;
    // The two structs are scratch space; the caller gets just the kind. The decoded bytes must
    // stay until this read is over.
    u32 kind = AcctTemplateReadAny(&r, &skill, &equip);
    bytes.FreeStorage();
    return kind;
}
