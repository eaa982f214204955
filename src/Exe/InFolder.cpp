// The installation folder: its default and the test a folder must pass.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Exe/OsReg.h"
#include "Exe/OsSysInfo.h"
#include "Exe/OsWindow.h"
#include "Exe/OsWrap.h"
#include "Host/Path/HostPath.h"
#include "Host/Shell/HostShell.h"
#include "Host/Window/HostDialog.h"
#include "Host/Window/HostFont.h"
#include "Host/Window/HostWindow.h"

// Finds, tests and lets the user edit the folder the program goes into. A test resolves the path,
// notes which folders are missing, creates them, writes a probe file, and leaves it to the caller
// to remove what was made, so testing a folder is not meant to leave it behind. The check adds a
// free-space requirement and a message box, and the dialog accepts OK only through that check. The
// default look-up uses the bare test without the space requirement, and only when a setup program
// finds no recorded path.
enum : u32 {
    IN_FOLDER_REQUIRED_MB = 3600,
    IN_FOLDER_MESSAGE_BYTES = 1024,
    MB_ICONERROR = 0x10,
    // The folder dialog: two labels, the path's edit field, OK and Cancel.
    IN_FOLDER_LABEL1 = 101,
    IN_FOLDER_LABEL2 = 102,
    IN_FOLDER_EDIT = 103,
    IN_FOLDER_DIALOG_CHARS = 260,
};

namespace {

bool IsSeparator(wchar c) { return c == '\\' || c == '/'; }

// The folder part of a path, without its last separator.
void FolderOf(const wchar* path, wchar* out, u32 chars) {
    wchar drive[OS_PATH_PART_CHARS], dir[OS_PATH_PART_CHARS];
    OsPathSplit(path, drive, dir, nullptr, nullptr);
    OsPathMake(out, chars, drive, dir, nullptr, nullptr);
    u32 n = StrLenW(out);
    // The length test keeps a lone root separator, which would otherwise become an empty path.
    if (n > 1 && IsSeparator(out[n - 1])) out[n - 1] = 0;
}

// The first folder along an absolute path that does not exist yet (empty when all do).
void FirstMissing(const wchar* full, wchar* out) {
    // out must hold OS_PATH_CHARS characters. An empty result tells RemoveCreated that there is
    // nothing to remove.
    out[0] = 0;
    u32 n = StrLenW(full);
    // Starts at 1 so that a leading separator is not taken as the end of an empty prefix. For
    // "/opt/a/b" the prefixes tried are "/opt", "/opt/a" and "/opt/a/b"; i == n stands for the end
    // of the whole path.
    for (u32 i = 1; i <= n; i++) {
        if (i < n && !IsSeparator(full[i])) continue;
        wchar prefix[OS_PATH_CHARS];
        // The size counts the terminator: at i = 4 a size of 5 yields "/opt".
        StrCopyW(prefix, full, i + 1 < OS_PATH_CHARS ? i + 1 : OS_PATH_CHARS);
        if (OsGetFileAttributes(prefix) == OS_INVALID_FILE_ATTRIBUTES) {
            StrCopyW(out, prefix, OS_PATH_CHARS);
            return;
        }
    }
}

// Removes the folders of full that the test made (from created down), deepest first, while
// they are empty.
void RemoveCreated(const wchar* full, const wchar* created) {
    u32 stop = StrLenW(created);
    if (!stop) return;
    wchar p[OS_PATH_CHARS];
    StrCopyW(p, full, OS_PATH_CHARS);
    // Cuts one component per round and stops once the path is shorter than created. With full
    // "/a/b/c" and created "/a/b" (stop 4), the lengths are 6, 4 and 2: the first two are removed,
    // and "/a" is left alone.
    for (u32 n = StrLenW(p); n >= stop;) {
        // A removal that fails ends the walk, since the parent still holds this folder.
        if (!OsRemoveDirectory(p)) return;
        while (n > 0 && !IsSeparator(p[n - 1])) n--;
        if (n == 0) return;
        p[--n] = 0;
    }
}

// The folder test: 0, or the system's error code. full receives the absolute path, created
// the first folder the test made.
u32 FolderTest(const wchar* path, wchar* full, wchar* created) {
    // Both are emptied first so that callers can pass them to RemoveCreated even after an early
    // return.
    full[0] = created[0] = 0;
    if (!path[0]) return HOST_ERROR_PATH_NOT_FOUND;
    if (!OsGetFullPath(full, path, OS_PATH_CHARS)) {
        u32 error = HostGetLastError();
        // A failure without a recorded error still needs a non-zero code, because 0 means the
        // folder passed.
        return error ? error : HOST_ERROR_PATH_NOT_FOUND;
    }
    u32 n = StrLenW(full);
    if (n > 1 && IsSeparator(full[n - 1])) full[n - 1] = 0;
    // Has to run before the folders are created; afterwards nothing would be missing and the
    // clean-up would not know where to stop.
    FirstMissing(full, created);
    u32 code = PathCreateDirectory(full, PATH_CREATE_ALL | PATH_CREATE_SYSTEM_CODE);
    if (code) return code;
    // A folder that already exists may still refuse new files, so writing is proved with a real
    // file. It is deleted on closing, which must happen before RemoveCreated, as only an empty
    // folder can be removed.
    wchar probe[OS_PATH_CHARS];
    StrPrintfW(probe, OS_PATH_CHARS, u"%s\\_temp$.dat", full);
    OsFile* file = OsCreateFile(probe, OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_ALWAYS, OS_FILE_FLAG_DELETE_ON_CLOSE,
                                nullptr);
    if (!file) {
        u32 error = HostGetLastError();
        return error ? error : HOST_ERROR_ACCESS_DENIED;
    }
    OsFileClose(file);
    return 0;
}

}  // namespace

// An empty message marks success throughout. path is overwritten only in that case, so a refused
// entry stays as the user typed it.
u32 InFolderCheck(HostWindow* owner, u32 chars, wchar* path) {
    wchar full[OS_PATH_CHARS], created[OS_PATH_CHARS];
    u32 code = FolderTest(path, full, created);
    char message[IN_FOLDER_MESSAGE_BYTES];
    message[0] = 0;
    if (code) {
        wchar reason[256];
        OsFormatSystemMessage(code, 256, reason);
        u32 text = code == HOST_ERROR_PATH_NOT_FOUND ? IN_TEXT_PATH_ERROR : IN_TEXT_ADMIN_ERROR;
        StrPrintfA(message, sizeof message, "%s %S (%u)", InGetText(text), reason, code);
    } else {
        // Measured while the tested folder still exists, hence before the clean-up. Megabytes are
        // decimal and rounded down: 3,599,999,999 bytes give 3599 and are refused.
        u64 freeMb = OsGetDiskFreeSpace(full) / 1000000;
        if (freeMb < IN_FOLDER_REQUIRED_MB)
            StrPrintfA(message, sizeof message, InGetText(IN_TEXT_DISK_SPACE), (u32)IN_FOLDER_REQUIRED_MB, (u32)freeMb);
        else
            StrCopyW(path, full, chars);
    }
    RemoveCreated(full, created);
    if (!message[0]) return 1;
    HostMessageBox(owner ? owner : OsWindowLast(), message, InGetText(IN_TEXT_PATH_ERROR), MB_ICONERROR);
    return 0;
}

// A recorded path or the running program's own folder is returned without any test; only the
// candidates of a setup program are tried out.
void InFolderGetDefault(u32 chars, wchar* out) {
    ED_ASSERT(chars, "InFolder", 805);
    ED_ASSERT(out, "InFolder", 806);
    const wchar* title = InGetTitle();
    ED_ASSERT(title[0], "InFolder", 807);
    wchar path[OS_PATH_CHARS];
    InGetInstallPath(OS_PATH_CHARS, path);
    if (path[0]) {
        FolderOf(path, out, chars);
        return;
    }
    wchar self[OS_PATH_CHARS];
    OsGetExePath(self, OS_PATH_CHARS);
    const wchar *name, *end;
    OsPathGetSpan(self, &name, &end);
    if (StrCmpW(name, u"DmSetup") != 0 && StrCmpW(name, u"DmSetupFull") != 0) {
        FolderOf(self, out, chars);
        return;
    }
    // A setup program: the first candidate folder that passes the test.
    wchar candidates[3][OS_PATH_CHARS];
    // count moves on only after a successful look-up, so a failed one leaves its slot to the next,
    // and three slots are enough.
    u32 count = 0;
    // Made when missing: on a fresh system they may not exist yet, and the folder test below
    // expects a folder it can put the product's own into.
    if (InGetSpecialFolder(HOST_FOLDER_PROGRAM_FILES | HOST_FOLDER_CREATE, OS_PATH_CHARS, candidates[count])) count++;
    if (InGetSpecialFolder(HOST_FOLDER_PERSONAL | HOST_FOLDER_CREATE, OS_PATH_CHARS, candidates[count])) count++;
    OsRegQueryString(u"Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir", candidates[count], OS_PATH_CHARS);
    if (candidates[count][0]) count++;
    for (u32 i = 0; i < count; i++) {
        wchar joined[OS_PATH_CHARS], full[OS_PATH_CHARS], created[OS_PATH_CHARS];
        StrPrintfW(joined, OS_PATH_CHARS, u"%s\\%s", candidates[i], title);
        u32 code = FolderTest(joined, full, created);
        // Cleaned up before the result is looked at, so neither a rejected candidate nor the
        // proposed one keeps folders made for the test.
        RemoveCreated(full, created);
        if (code == 0) {
            StrCopyW(out, full, chars);
            return;
        }
    }
    StrPrintfW(out, chars, u"\\%s", title);  // the root of the file system, untested
}

// ---- the folder dialog ----

namespace {

// Links the caller's buffer to the dialog procedure; the path is read at the start and written
// only on an accepted OK.
struct FolderDialog {
    u32 chars;
    wchar* path;
};

intptr_t FolderDialogProc(HostWindow* dialog, u32 message, uintptr_t wParam, intptr_t lParam) {
    FolderDialog* state = (FolderDialog*)HostDialogGetUserData(dialog);
    if (message == WM_INITDIALOG) {
        state = (FolderDialog*)lParam;
        // Paired by position with texts: the title gets text 3, OK 6, Cancel 7, and the two labels
        // 1 and 2.
        static const u32 ids[] = {0, IDOK, IDCANCEL, IN_FOLDER_LABEL1, IN_FOLDER_LABEL2};
        static const u32 texts[] = {3, 6, 7, 1, 2};
        InSetDialogTexts(dialog, 5, ids, texts);
        HostFont font = HostFontMake(12, 400, 0);
        HostDialogSetItemFont(dialog, IN_FOLDER_EDIT, &font);
        // Leaves room for the terminator in the 260-character buffers used on OK.
        HostDialogSetItemLimit(dialog, IN_FOLDER_EDIT, IN_FOLDER_DIALOG_CHARS - 1);
        char text[IN_FOLDER_DIALOG_CHARS];
        OsPathShowA(text, state->path, sizeof text);  // read back, either separator is taken
        HostDialogSetItemText(dialog, IN_FOLDER_EDIT, text);
        HostDialogSetFocus(dialog, IN_FOLDER_EDIT);
        HostDialogSetUserData(dialog, (uintptr_t)state);  // last: the dialog is set up
        return 1;
    }
    // Commands arriving before the user data is set, for instance while the edit field is being
    // filled, find no state and are ignored.
    if (message != WM_COMMAND || !state) return 0;
    // The low word carries the control's number; the high word holds a notification code.
    switch (wParam & 0xFFFF) {
    case IDOK: {
        char text[IN_FOLDER_DIALOG_CHARS];
        HostDialogGetItemText(dialog, IN_FOLDER_EDIT, text, sizeof text);
        wchar chosen[IN_FOLDER_DIALOG_CHARS];
        OsStrToWide(chosen, text, IN_FOLDER_DIALOG_CHARS);
        // On refusal InFolderCheck has already shown the reason, and the dialog stays open for
        // another try.
        if (InFolderCheck(dialog, IN_FOLDER_DIALOG_CHARS, chosen)) {
            StrCopyW(state->path, chosen, state->chars);
            HostDialogEnd(dialog, 1);
        }
        return 1;
    }
    case IDCANCEL:
        HostDialogEnd(dialog, 0);
        return 1;
    }
    return 0;
}

}  // namespace

u32 InFolderChoose(u32 chars, wchar* path) {
    ED_ASSERT(chars && path, "InFolder", __LINE__);
    const u32 child = WS_CHILD | WS_VISIBLE;
    const HostDialogItem items[] = {
        {IN_FOLDER_LABEL1, HOST_CONTROL_STATIC, 7, 7, 246, 16, child},
        {IN_FOLDER_LABEL2, HOST_CONTROL_STATIC, 7, 26, 246, 8, child},
        {IN_FOLDER_EDIT, HOST_CONTROL_EDIT, 7, 37, 246, 12, child | WS_BORDER | WS_TABSTOP},
        {IDOK, HOST_CONTROL_BUTTON, 146, 58, 50, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {IDCANCEL, HOST_CONTROL_BUTTON, 203, 58, 50, 14, child | WS_TABSTOP | BS_PUSHBUTTON},
    };
    HostDialogTemplate t;
    t.exStyle = 0;
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME | DS_SETFONT;
    t.x = 0;
    t.y = 0;
    // Fits the items with a margin of 7: 7 + 246 + 7 = 260 across, and 58 + 14 + 7 = 79 down.
    t.cx = 260;
    t.cy = 79;
    t.title = "";
    t.pointSize = 8;
    t.face = "MS Shell Dlg";
    t.count = sizeof items / sizeof items[0];
    t.items = items;
    // May live on the stack because the dialog runs to its end inside HostDialogRun.
    FolderDialog state = {chars, path};
    intptr_t code = HostDialogRun(&t, OsWindowLast(), FolderDialogProc, (intptr_t)&state);
    ED_ASSERT(code != -1, "InFolder", 906);
    return code == 1 ? 1 : 0;
}
