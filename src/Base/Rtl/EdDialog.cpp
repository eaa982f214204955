// The report dialog: explains the failure, shows the report on request, takes the user's
// notes and the choice of the reply address, sends the report mail and counts down while
// it is sent.
#include "Base/Rtl/EdDialog.h"

#include <stdio.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/Str.h"
#include "Host/Os/OsClock.h"
#include "Host/Window/HostDialog.h"

namespace {

// Control ids.
enum : u32 {
    ED_ID_SEND = IDOK,
    ED_ID_DONT_SEND = IDCANCEL,
    ED_ID_TEXT1 = 1000,
    ED_ID_TEXT2 = 1001,
    ED_ID_NOTES_LABEL = 1002,
    ED_ID_DETAILS = 1003,
    ED_ID_NOTES = 1004,
    ED_ID_INCLUDE = 1005,
    ED_ID_SHOW_DETAILS = 1006,
};

const u32 kTimerId = 1;
const u32 kTimerMs = 50;
const u32 kSendMs = 60000;
const u32 kAttempts = 1;  // one entry: the report host, 60 s
const u32 kNotesChars = 512;
const u32 kNotesBytes = 1536;

struct EdReportDlgState {
    u32 attempts;
    EdMailThreadHandle* thread;
    u32 deadline;
    u32 lastShown;
    const char* kind;
    const char* file;
    int line;
    u32 textBytes;
    char* text;
    const char* exeName;
};

EdReportDlgState* StateOf(HostWindow* dialog) { return (EdReportDlgState*)HostDialogGetUserData(dialog); }

void EdDlgInit(HostWindow* dialog, EdReportDlgState* s) {
    HostDialogSetUserData(dialog, (uintptr_t)s);
    HostWindowSetTitle(dialog, s->exeName);
    // The details in a fixed-pitch font.
    HostFont courier = HostFontMake(-12, 400, 0);
    HostDialogSetItemFont(dialog, ED_ID_DETAILS, &courier);
    HostDialogSetItemText(dialog, ED_ID_DETAILS, s->text);
    HostDialogSetItemLimit(dialog, ED_ID_NOTES, kNotesChars);
    static const u32 kTexts[][2] = {{ED_ID_SEND, 0},        {ED_ID_DONT_SEND, 1},   {ED_ID_TEXT1, 2},
                                    {ED_ID_TEXT2, 3},       {ED_ID_NOTES_LABEL, 4}, {ED_ID_INCLUDE, 5},
                                    {ED_ID_SHOW_DETAILS, 9}};
    for (const auto& t : kTexts) HostDialogSetItemText(dialog, t[0], EdGetReportText(t[1]));
    HostDialogShowItem(dialog, ED_ID_DETAILS, 0);
    HostDialogCheckItem(dialog, ED_ID_INCLUDE, 1);
    HostDialogSetFocus(dialog, ED_ID_NOTES);
}

void EdDlgShowCountdown(HostWindow* dialog, EdReportDlgState* s) {
    i32 left = (i32)(s->deadline - ExeTimeGetMs()) / 1000;
    if (left < 0) left = 0;  // a late tick shows 0, not a wrapped count
    if ((u32)left == s->lastShown) return;
    s->lastShown = (u32)left;
    char caption[64];
    snprintf(caption, sizeof caption, EdGetReportText(8), (u32)left);
    HostDialogSetItemText(dialog, ED_ID_SEND, caption);
}

u32 EdDlgStartSend(HostWindow* dialog, EdReportDlgState* s) {
    if (s->attempts >= kAttempts) return 0;
    EdMailStopThread(&s->thread);
    if (s->attempts++ == 0) HostWindowSetTimer(dialog, kTimerId, kTimerMs);

    HostDialogShowItem(dialog, ED_ID_INCLUDE, 0);
    HostDialogShowItem(dialog, ED_ID_DONT_SEND, 0);
    u32 include = HostDialogIsItemChecked(dialog, ED_ID_INCLUDE);
    HostDialogEnableItem(dialog, ED_ID_INCLUDE, 0);

    char ansi[kNotesBytes];
    wchar wide[kNotesChars + 1];
    char notes[kNotesBytes];
    HostDialogGetItemText(dialog, ED_ID_NOTES, ansi, sizeof ansi);
    OsStrToWide(wide, ansi, kNotesChars + 1);
    StrUtf8FromW(notes, wide, sizeof notes);
    HostDialogEnableItem(dialog, ED_ID_NOTES, 0);

    char host[256];
    EdMailGetHostText(host, sizeof host);
    s->thread = EdMailStart(s->exeName, host, s->kind, s->file, s->line, notes, s->textBytes, s->text, 0, include);
    s->deadline = ExeTimeGetMs() + kSendMs;
    EdDlgShowCountdown(dialog, s);
    return 1;
}

void EdDlgShowResult(HostWindow* dialog, EdReportDlgState* s, u32 textIndex) {
    HostWindowKillTimer(dialog, kTimerId);
    HostDialogShowItem(dialog, ED_ID_SEND, 0);
    HostMessageBox(dialog, EdGetReportText(textIndex), s->exeName, 0);
}

void EdDlgOnTimer(HostWindow* dialog, EdReportDlgState* s) {
    EdDlgShowCountdown(dialog, s);
    // A thread that could not be started counts as a failed one.
    u32 code = s->thread ? EdMailThreadExitCode(s->thread) : 1;
    if (code == 0) {
        EdDlgShowResult(dialog, s, 6);
        HostDialogEnd(dialog, ED_ID_SEND);
        return;
    }
    bool late = (i32)(ExeTimeGetMs() - s->deadline) >= 0;
    if (code != ED_MAIL_STILL_ACTIVE || late) {
        if (!EdDlgStartSend(dialog, s)) EdDlgShowResult(dialog, s, 7);
    }
}

void EdDlgShowDetails(HostWindow* dialog) {
    HostRect details, notes, window;
    HostDialogGetItemRect(dialog, ED_ID_DETAILS, &details);
    HostDialogGetItemRect(dialog, ED_ID_NOTES, &notes);
    HostWindowGetRect(dialog, &window);
    i32 d = details.bottom - notes.bottom;
    window.top -= d / 2;
    window.bottom += d / 2;
    HostWindowSetRect(dialog, &window);
    HostDialogShowItem(dialog, ED_ID_SHOW_DETAILS, 0);
    HostDialogShowItem(dialog, ED_ID_DETAILS, 1);
}

intptr_t EdReportDlgProc(HostWindow* dialog, u32 message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_INITDIALOG) {
        EdDlgInit(dialog, (EdReportDlgState*)lParam);
        return 0;
    }
    EdReportDlgState* s = StateOf(dialog);
    if (!s) return 0;
    switch (message) {
        case WM_COMMAND:
            switch (wParam & 0xFFFF) {
                case ED_ID_SEND:
                    if (!s->thread && s->attempts == 0) {
                        EdDlgStartSend(dialog, s);
                    } else {
                        HostDialogEnd(dialog, ED_ID_SEND);
                    }
                    return 1;
                case ED_ID_DONT_SEND:
                    HostDialogEnd(dialog, ED_ID_DONT_SEND);
                    return 1;
                case ED_ID_SHOW_DETAILS:
                    EdDlgShowDetails(dialog);
                    return 1;
            }
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                HostDialogEnd(dialog, ED_ID_DONT_SEND);
                return 1;
            }
            return 0;
        case WM_TIMER:
            if (wParam == kTimerId) EdDlgOnTimer(dialog, s);
            return 1;
        case WM_DESTROY:
            EdMailStopThread(&s->thread);
            return 1;
    }
    return 0;
}

void EdReportDialogHook(const char* exeName, const char* kind, const char* file, int line, u32 textBytes,
                        char* text) {
    EdReportDialog(exeName, kind, file, line, textBytes, text);
}

}  // namespace

void EdReportDialogInstall() { EdSetReportDialog(EdReportDialogHook); }

int EdReportDialog(const char* exeName, const char* kind, const char* file, int line, u32 textBytes, char* text) {
    const u32 child = WS_CHILD | WS_VISIBLE;
    const HostDialogItem items[] = {
        {ED_ID_TEXT1, HOST_CONTROL_STATIC, 10, 3, 399, 24, child},
        {ED_ID_TEXT2, HOST_CONTROL_STATIC, 10, 30, 399, 16, child},
        {ED_ID_SHOW_DETAILS, HOST_CONTROL_BUTTON, 10, 49, 66, 14, child | WS_TABSTOP | BS_PUSHBUTTON},
        {ED_ID_SEND, HOST_CONTROL_BUTTON, 212, 49, 120, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {ED_ID_DONT_SEND, HOST_CONTROL_BUTTON, 339, 49, 70, 14, child | WS_TABSTOP | BS_PUSHBUTTON},
        {ED_ID_INCLUDE, HOST_CONTROL_BUTTON, 212, 64, 185, 10, child | WS_TABSTOP | BS_AUTOCHECKBOX},
        {ED_ID_NOTES_LABEL, HOST_CONTROL_STATIC, 10, 73, 399, 8, child},
        {ED_ID_NOTES, HOST_CONTROL_EDIT, 10, 84, 399, 33,
         child | ES_MULTILINE | ES_WANTRETURN | WS_BORDER | WS_VSCROLL | WS_TABSTOP},
        {ED_ID_DETAILS, HOST_CONTROL_EDIT, 10, 121, 399, 126,
         child | ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL | WS_TABSTOP},
    };
    HostDialogTemplate t;
    t.exStyle = WS_EX_TOPMOST;
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFOREGROUND | DS_MODALFRAME |
              DS_SETFONT;
    t.x = 0;
    t.y = 0;
    t.cx = 420;
    t.cy = 122;
    t.title = "";
    t.pointSize = 8;
    t.face = "MS Shell Dlg";
    t.count = sizeof items / sizeof items[0];
    t.items = items;

    // The graphics device window owns the dialog; a top-most one would hide it.
    HostWindow* owner = HostWindowFind("Quillfen_Dx_Window_Class");
    if (owner && (HostWindowGetExStyle(owner) & WS_EX_TOPMOST)) HostWindowShow(owner, 0);
    HostCursorShow(1);

    EdReportDlgState state;
    memset(&state, 0, sizeof state);
    state.kind = kind;
    state.file = file;
    state.line = line;
    state.textBytes = textBytes;
    state.text = text;
    state.exeName = exeName;
    intptr_t code = HostDialogRun(&t, owner, EdReportDlgProc, (intptr_t)&state);
    EdMailStopThread(&state.thread);
    return code == -1 ? 0 : (int)code;
}
