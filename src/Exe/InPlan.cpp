// The installation plan: everything an installation leaves behind as an ordered list of
// reversible actions, run forward to install (rolled back on a failure) and undone backward
// to uninstall. Which registry root (all users or the current user) an installation takes
// is decided by the first registry action that succeeds.
//
// Shortcuts are desktop entries in the menu and desktop folders. The shell registrations
// that only Windows has (its game list, Media Center and the game list's upgrade entries)
// are not part of the plan on this system.
#include <stddef.h>
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Token.h"
#include "Exe/In.h"
#include "Exe/OsPatch.h"
#include "Exe/OsPath.h"
#include "Exe/OsReg.h"
#include "Exe/OsWindow.h"
#include "Exe/OsWrap.h"
#include "Host/Shell/HostShell.h"
#include "Host/Window/HostWindow.h"

namespace {

enum : u32 {
    SCOPE_BOTH_USERS = IN_SCOPE_ALL_USERS | IN_SCOPE_CURRENT_USER,
    KEY_CHARS = 260,
    MB_ICONINFORMATION = 0x40,
};

void CopyPath(wchar* out, const wchar* path) { StrCopyW(out, path ? path : u"", OS_PATH_CHARS); }

// A folder and its missing parents; undone by removing it and then each parent while it is
// empty (never for a kept folder).
struct ActionDir : InAction {
    wchar path[OS_PATH_CHARS];
    u32 keep;
    ActionDir(const wchar* p, u32 k) : keep(k) { CopyPath(path, p); }
    u32 Do() override {
        u32 existed = OsGetFileAttributes(path) != OS_INVALID_FILE_ATTRIBUTES;
        if (PathCreateDirectory(path, PATH_CREATE_ALL) == 0) {
            // A folder the installation makes is everyone's to read, as its files are, even
            // where the client's own folders are the user's alone.
            if (!existed) OsSetInstalledAccess(path, 1);
            return 1;
        }
        path[0] = 0;
        return 0;
    }
    void Undo() override {
        if (!keep && path[0]) OsRemoveDirectories(path, 1);
    }
};

// A shortcut to a program, or to an address.
struct ActionShortcut : InAction {
    wchar path[OS_PATH_CHARS];
    wchar target[OS_PATH_CHARS];
    wchar arguments[OS_PATH_CHARS];
    char* url = nullptr;
    ActionShortcut(const wchar* p, const wchar* t, const wchar* a, const char* u) {
        CopyPath(path, p);
        CopyPath(target, t);
        CopyPath(arguments, a);
        if (u) url = (char*)MemDup(u, (u32)strlen(u) + 1, 0, "InPlan", __LINE__);
    }
    ~ActionShortcut() override { MemFree(url); }
    u32 Do() override {
        u32 ok = url ? HostShellWriteUrlLink(path, url) : HostShellWriteLink(path, target, arguments);
        // The menus watch their folders: the change needs no announcement here.
        if (!ok) path[0] = 0;
        return ok;
    }
    void Undo() override {
        if (path[0]) OsDeleteFile(path);
    }
};

// Files left by the program, deleted when the installation is undone.
struct ActionCleanup : InAction {
    wchar pattern[OS_PATH_CHARS];
    explicit ActionCleanup(const wchar* p) { CopyPath(pattern, p); }
    u32 Do() override { return 1; }
    void Undo() override {
        Array<PathFindEntry> found;
        PathFindFiles(&found, pattern, PATH_FIND_FILES);
        for (u32 i = 0; i < found.count; i++) OsDeleteFile(found.data[i].path);
        found.FreeStorage();
    }
};

// A registry key kept open while the plan lives, with a string or number value (or none).
struct ActionReg : InAction {
    HKEY root;
    wchar key[KEY_CHARS];
    wchar name[KEY_CHARS];
    wchar text[OS_PATH_CHARS];
    u32 number;
    u32 isNumber;
    HKEY opened = nullptr;
    ActionReg(HKEY r, const wchar* k, const wchar* n, const wchar* t, u32 num, u32 isNum)
        : root(r), number(num), isNumber(isNum) {
        StrCopyW(key, k, KEY_CHARS);
        StrCopyW(name, n ? n : u"", KEY_CHARS);
        CopyPath(text, t);
    }
    ~ActionReg() override { OsRegCloseKey(opened); }
    u32 Do() override {
        opened = OsRegCreateKey(root, key, KEY_ALL_ACCESS);
        if (!opened) {
            key[0] = 0;
            return 0;
        }
        if (name[0]) {
            if (isNumber)
                OsRegWriteU32(opened, name, number);
            else
                OsRegWriteString(opened, name, text);
        }
        return 1;
    }
    void Undo() override {
        if (!key[0]) return;
        if (opened && name[0]) OsRegDeleteValue(opened, name);
        OsRegCloseKey(opened);
        opened = nullptr;
        OsRegDeleteKey(root, key);  // a key with subkeys stays
    }
};

// The program file itself.
struct ActionProgram : InAction {
    wchar path[OS_PATH_CHARS];
    const void* bytes;
    u32 count;
    ActionProgram(const wchar* p, const void* b, u32 n) : bytes(b), count(n) { CopyPath(path, p); }
    u32 Do() override {
        // Opened alone, a file in the way moved aside to a numbered name, written whole and
        // given the access of an installed program: the patch writer does exactly this.
        if (OsPatch(path, bytes, count, 0)) return 1;
        path[0] = 0;
        return 0;
    }
    void Undo() override {
        // This system deletes a running program's file as any other: no later deletion is
        // needed for the running program.
        if (path[0]) OsDeleteFile(path);
    }
};

template <typename T>
void Add(InPlan* plan, u32 scope, T* action) {
    action->scope = scope;
    plan->LinkLast(action);
}

// A value (or the key alone) in both roots: all users first, then the current user.
void AddRegBoth(InPlan* plan, const wchar* key, const wchar* name, const wchar* text) {
    Add(plan, IN_SCOPE_ALL_USERS, new ActionReg(HKEY_LOCAL_MACHINE, key, name, text, 0, 0));
    Add(plan, IN_SCOPE_CURRENT_USER, new ActionReg(HKEY_CURRENT_USER, key, name, text, 0, 0));
}

// path + name + the shortcut extension.
void LinkPath(wchar* out, const wchar* folder, const wchar* name) {
    StrPrintfW(out, OS_PATH_CHARS, u"%s\\%s%s", folder, name, HOST_SHELL_LINK_EXTENSION);
}

InAction* Previous(InPlan* plan, InAction* action) {
    ListLink* prev = plan->LinkOf(action)->prev;
    return prev == &plan->terminator ? nullptr : plan->NodeOf(prev);
}

// Whether an action is skipped under the chosen scope.
bool Skipped(const InAction* action, u32 chosen) {
    return ((action->scope & IN_SCOPE_CURRENT_USER) && (chosen & IN_SCOPE_ALL_USERS)) ||
           ((action->scope & IN_SCOPE_ALL_USERS) && (chosen & IN_SCOPE_CURRENT_USER));
}

}  // namespace

// Actions have a virtual table; their link still sits at one fixed offset in every kind.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void InPlanInit(InPlan* plan) { plan->SetLinkOffset((i32)offsetof(InAction, link)); }
#pragma GCC diagnostic pop

void InBuildPlan(InPlan* plan, const wchar* programPath, const wchar* filePath, const void* bytes, u32 count) {
    const wchar* title = InGetTitle();
    wchar folder[OS_PATH_CHARS], drive[OS_PATH_PART_CHARS], dir[OS_PATH_PART_CHARS];
    OsPathSplit(programPath, drive, dir, nullptr, nullptr);
    OsPathMake(folder, OS_PATH_CHARS, drive, dir, nullptr, nullptr);
    u32 len = StrLenW(folder);
    if (len > 1 && (folder[len - 1] == '\\' || folder[len - 1] == '/')) folder[len - 1] = 0;

    Add(plan, 0, new ActionDir(folder, 0));
    Add(plan, 0, new ActionProgram(filePath, bytes, count));
    AddRegBoth(plan, u"Software\\Quillfen\\", nullptr, nullptr);
    wchar ownKey[KEY_CHARS];
    StrPrintfW(ownKey, KEY_CHARS, u"Software\\Quillfen\\%s", ProductName());
    AddRegBoth(plan, ownKey, u"Path", programPath);
    wchar self[OS_PATH_CHARS];
    OsGetExePath(self, OS_PATH_CHARS);
    AddRegBoth(plan, ownKey, u"Src", self);

    // Menu and desktop entries: (folder, scope, flags: bit 0 web links, bit 1 own folder).
    static const struct {
        u32 folder, scope, flags;
    } kEntries[] = {
        {0x17 | HOST_FOLDER_CREATE, IN_SCOPE_ALL_USERS | IN_SCOPE_OPTIONAL, 3},
        {0x02 | HOST_FOLDER_CREATE, IN_SCOPE_CURRENT_USER | IN_SCOPE_OPTIONAL, 3},
        {0x19 | HOST_FOLDER_CREATE, IN_SCOPE_ALL_USERS | IN_SCOPE_OPTIONAL | IN_SCOPE_ANNOUNCE, 0},
        {0x10 | HOST_FOLDER_CREATE, IN_SCOPE_CURRENT_USER | IN_SCOPE_OPTIONAL | IN_SCOPE_ANNOUNCE, 0},
    };
    for (const auto& e : kEntries) {
        wchar special[OS_PATH_CHARS], base[OS_PATH_CHARS], link[OS_PATH_CHARS];
        if (!InGetSpecialFolder(e.folder, OS_PATH_CHARS, special)) continue;
        if (e.flags & 2)
            StrPrintfW(base, OS_PATH_CHARS, u"%s\\%s", special, title);
        else
            StrCopyW(base, special, OS_PATH_CHARS);
        Add(plan, e.scope, new ActionDir(base, 1));
        LinkPath(link, base, title);
        Add(plan, e.scope, new ActionShortcut(link, programPath, nullptr, nullptr));
        if (e.flags & 1) {
            wchar name[OS_PATH_CHARS];
            InGetTextW(IN_TEXT_LINK1_NAME, OS_PATH_CHARS, name);
            LinkPath(link, base, name);
            Add(plan, e.scope, new ActionShortcut(link, nullptr, nullptr, InGetText(IN_TEXT_LINK1_URL)));
            InGetTextW(IN_TEXT_LINK2_NAME, OS_PATH_CHARS, name);
            LinkPath(link, base, name);
            Add(plan, e.scope, new ActionShortcut(link, nullptr, nullptr, InGetText(IN_TEXT_LINK2_URL)));
        }
    }

    // The uninstall entry.
    wchar uninstallKey[KEY_CHARS], command[OS_PATH_CHARS + 16];
    StrPrintfW(uninstallKey, KEY_CHARS, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s", ProductName());
    AddRegBoth(plan, uninstallKey, nullptr, nullptr);
    AddRegBoth(plan, uninstallKey, u"DisplayName", title);
    StrPrintfW(command, OS_PATH_CHARS + 16, u"\"%s\" -uninstall", programPath);
    AddRegBoth(plan, uninstallKey, u"UninstallString", command);

    if (!bytes) {
        wchar pattern[OS_PATH_CHARS];
        OsPathReplaceExtension(pattern, OS_PATH_CHARS, programPath, u".dat");
        Add(plan, 0, new ActionCleanup(pattern));
        OsPathReplaceExtension(pattern, OS_PATH_CHARS, programPath, u".tmp");
        Add(plan, 0, new ActionCleanup(pattern));
        StrPrintfW(pattern, OS_PATH_CHARS, u"%s\\*.log", folder);
        Add(plan, 0, new ActionCleanup(pattern));
    }
}

namespace {

void DestroyAll(InPlan* plan) {
    while (plan->HasNodes()) {
        InAction* a = plan->First();
        plan->Unlink(a);
        delete a;
    }
}

}  // namespace

void InPlanUndo(InPlan* plan, InAction* first, u32 scope) {
    InAction* action = first ? first : plan->HasNodes() ? plan->Last() : nullptr;
    for (; action; action = Previous(plan, action))
        if (!Skipped(action, scope)) action->Undo();
    DestroyAll(plan);
}

u32 InPlanRun(InPlan* plan) {
    u32 chosen = 0;
    InAction* stopped = nullptr;
    for (InAction* action = plan->HasNodes() ? plan->First() : nullptr; action; action = plan->Next(action)) {
        if (Skipped(action, chosen)) continue;
        if (action->Do()) {
            chosen |= action->scope & SCOPE_BOTH_USERS;
            continue;
        }
        u32 own = action->scope & SCOPE_BOTH_USERS;
        if (own && !chosen) {
            chosen = own == IN_SCOPE_ALL_USERS ? IN_SCOPE_CURRENT_USER : IN_SCOPE_ALL_USERS;
        } else if (!(action->scope & IN_SCOPE_OPTIONAL)) {
            stopped = action;
            break;
        }
    }
    if (stopped) {
        InPlanUndo(plan, stopped, chosen);
        return 0;
    }
    DestroyAll(plan);
    return 1;
}

void InUninstall() {
    wchar program[OS_PATH_CHARS];
    u32 where = 0;
    InGetInstallPath(OS_PATH_CHARS, program, &where);
    if (!program[0]) return;
    InPlan plan;
    InPlanInit(&plan);
    InBuildPlan(&plan, program, program, nullptr, 0);
    InPlanUndo(&plan, nullptr, where == IN_WHERE_CURRENT_USER ? IN_SCOPE_CURRENT_USER : IN_SCOPE_ALL_USERS);
    InDeleteProductKey(ProductName());
    HostMessageBox(OsWindowLast(), InGetText(IN_TEXT_UNINSTALLED), InGetText(IN_TEXT_TITLE), MB_ICONINFORMATION);
}

u32 InInstallProgram(const void* bytes, u32 count, const wchar* target, u32 image) {
    wchar self[OS_PATH_CHARS], file[OS_PATH_CHARS], full[OS_PATH_CHARS];
    OsGetExePath(self, OS_PATH_CHARS);
    if (!OsGetFullPath(full, target, OS_PATH_CHARS)) return 0;
    if (StrCmpW(full, self) == 0)
        OsPathReplaceExtension(file, OS_PATH_CHARS, self, u".tmp");
    else
        StrCopyW(file, full, OS_PATH_CHARS);
    InPlan plan;
    InPlanInit(&plan);
    InBuildPlan(&plan, full, file, bytes, count);
    if (!InPlanRun(&plan)) return 0;
    return OsLaunchPatch(bytes, count, file, image);
}
