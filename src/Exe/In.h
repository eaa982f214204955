// The installation module: the installer texts and instance id, the installation's own
// registry key ("Software\Quillfen\<product name>" under both roots), folder look-ups, the
// administrator check, the installation folder, and the installation plan that installs and
// uninstalls the program as an ordered list of reversible actions.
#pragma once
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"

struct HostWindow;

// ---- texts and settings ----
enum : u32 {
    IN_TEXT_COUNT = 15,
    IN_TEXT_TITLE = 0,            // product title: captions, folders, shortcuts
    IN_TEXT_PATH_ERROR = 4,       // a folder that cannot be reached
    IN_TEXT_ADMIN_ERROR = 5,      // administrator rights needed (also other folder errors)
    IN_TEXT_LINK1_NAME = 9,
    IN_TEXT_LINK2_NAME = 10,
    IN_TEXT_LINK1_URL = 11,
    IN_TEXT_LINK2_URL = 12,
    IN_TEXT_DISK_SPACE = 13,      // needed and available megabytes
    IN_TEXT_UNINSTALLED = 14,
};
// Where a value was found: under the current user (2) or all users (1); 0 nowhere.
enum : u32 {
    IN_WHERE_ALL_USERS = 1,
    IN_WHERE_CURRENT_USER = 2,
};

// Copies the 15 installer texts (8-bit) and the instance id; a second call is an assertion.
void InInit(const char* const texts[IN_TEXT_COUNT], const u8 guid[16]);
const char* InGetText(u32 index);
void InGetTextW(u32 index, u32 chars, wchar* out);
const wchar* InGetTitle();  // text 0 as UTF-16
// Sets the text of each dialog item ids[i] (0: the dialog's own title) to installer text
// indices[i].
void InSetDialogTexts(HostWindow* dialog, u32 count, const u32* ids, const u32* indices);

// "Path" of the own key (current user first), made absolute; empty when missing or when it
// cannot be made absolute. where (may be null) receives where it was found.
void InGetInstallPath(u32 chars, wchar* out, u32* where = nullptr);
// "Territory" of the own key (current user first), -1 when absent.
i32 InGetTerritory();
// Write "Territory" / the chapter's value "1" under each root where "Path" was found.
void InSetTerritory(u32 territory);
void InSetChapter(u32 chapter);
// The "CD" string (current user first); empty when absent.
void InGetCdPath(wchar* out, u32 chars);
// Deletes "Software\Quillfen\" + name under both roots.
void InDeleteProductKey(const wchar* name);
// The user's data folder: the documents folder joined with the title.
void InGetUserDataDir(wchar* out, u32 chars);
// A special folder (HostShellGetFolder numbers, 0x8000 creates it) -> 1, else 0 (out empty).
u32 InGetSpecialFolder(u32 folder, u32 chars, wchar* out);

// 1 when the user has administrator rights (the effective user 0).
u32 InIsAdmin();
// The all-users value "EnableLUA" of the system's policy key (Policies\System under the
// Windows version key) is non-zero; 0 (logged) when it cannot be read.
u32 InIsLuaEnabled();
// 1 when administrator. Otherwise 0 after asking for an elevated restart (when user-account
// control is on and the running program is no patch copy) or showing text 5.
u32 InRequireAdmin();
// The elevated-restart request that InRequireAdmin may set, for the exit sequence.
u32 InGetElevatedRestart();
// 1 when the system's game list lets the current user run the program: always, since this
// system keeps no such list.
u32 InVerifyGameAccess();

// ---- the installation folder ----
// The default installation folder: the recorded one, the running program's folder, or the
// first of the program files and documents folders (joined with the title) that passes
// the folder test.
void InFolderGetDefault(u32 chars, wchar* out);
// Tests a folder for an installation (reachable, writable, 3600 MB free) -> 1; otherwise
// shows why in a message box owned by owner (null: the program's dialog window) -> 0. On
// success the path becomes absolute.
u32 InFolderCheck(HostWindow* owner, u32 chars, wchar* path);
// The folder dialog, owned by the program's dialog window: the path in an edit field for the
// user to change. OK closes it only when the folder passes InFolderCheck; then the absolute
// path is copied back and the answer is 1. Cancel (or closing) answers 0 and leaves path.
u32 InFolderChoose(u32 chars, wchar* path);

// ---- the installation plan ----
// Scope flags of an action.
enum : u32 {
    IN_SCOPE_ALL_USERS = 1,
    IN_SCOPE_CURRENT_USER = 2,
    IN_SCOPE_OPTIONAL = 4,
    IN_SCOPE_ANNOUNCE = 8,
};

// One reversible action of a plan.
struct InAction {
    u32 scope = 0;
    ListLink link;
    virtual ~InAction() = default;
    virtual u32 Do() = 0;  // 1 on success
    virtual void Undo() = 0;
};
typedef List<InAction> InPlan;

// Appends the plan of an installation of the program at programPath, written to filePath
// with bytes (none: the plan of an existing installation, undone by an uninstall). The
// list must have its link offset set (InPlanInit).
void InPlanInit(InPlan* plan);
void InBuildPlan(InPlan* plan, const wchar* programPath, const wchar* filePath, const void* bytes, u32 count);
// Runs the plan (rolling back on a required action that fails) and destroys it -> 1 when
// every required action succeeded.
u32 InPlanRun(InPlan* plan);
// Undoes from first (null: the last) backwards, skipping the actions of the other scope,
// then destroys every action.
void InPlanUndo(InPlan* plan, InAction* first, u32 scope);
// Undoes the recorded installation and tells the user.
void InUninstall();
// Installs the program to target and starts it there through the patch launcher (which
// keeps the patch lock: the caller ends) -> 1, or 0 when the installation failed.
u32 InInstallProgram(const void* bytes, u32 count, const wchar* target, u32 image);

// ---- test seams ----
// Forgets the texts and the restart request.
void InTestReset();
