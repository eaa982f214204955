// The utility's dialog: six step labels with their status, one button that cancels the run,
// then offers the results; the steps run on the thread "Diag" and report through private
// window messages.
#include <stdio.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Exe/ExeThread.h"
#include "Exe/OsPath.h"
#include "Host/Window/HostDialog.h"
#include "Net/Diag/Diag.h"

namespace {

// The MSG_ values are how the thread "Diag" reaches the window: it only posts them, and DialogProc
// makes each change to the controls. Step k has its label at ID_LABEL + k and its status at
// ID_STATUS + k, so step 3 uses 2003 and 3003.
enum : u32 {
    MSG_END = 0x8000,    // end the dialog with 0
    MSG_STEP = 0x8001,   // (step, done)
    MSG_STATE = 0x8002,  // (state)
    ID_BUTTON = 2,
    ID_LABEL = 2000,
    ID_STATUS = 3000,
    STEPS = 6,
    PATH_CHARS = 260,
};

// A run goes from running to finished, or to cancelling and then the dialog's end. A cancel
// pressed just after the last step can still be followed by STATE_FINISHED, which enables the
// button again.
enum : u32 {
    STATE_RUNNING = 0,
    STATE_CANCELLING = 1,
    STATE_FINISHED = 2,
};

const char* const kLabels[STEPS] = {"Gathering adapter settings",   "Detecting network connections",
                                    "Discovering external address", "Checking server connectivity",
                                    "Tracing network paths",        "Running DirectX diagnostic"};

const u32 kStatic = 0x50000000u;

// The button, then each step's label and status.
void BuildItems(HostDialogItem* items) {
    items[0] = {ID_BUTTON, HOST_CONTROL_BUTTON, 70, 80, 50, 12, 0x50010001u};
    // Step k takes entries 1 + 2k and 2 + 2k, after the button in entry 0. The last step, k = 5,
    // fills 11 and 12 of the 13 entries at y = 60, above the button at y = 80.
    for (u32 k = 0; k < STEPS; k++) {
        i16 y = (i16)(10 + 10 * k);
        items[1 + 2 * k] = {ID_LABEL + k, HOST_CONTROL_STATIC, 10, y, 130, 8, kStatic};
        items[2 + 2 * k] = {ID_STATUS + k, HOST_CONTROL_STATIC, 140, y, 170, 8, kStatic};
    }
}

struct DiagDialog {
    HostWindow* window;
    wchar path[PATH_CHARS];
    ExeThreadHandle* thread;
    u32 state;
};

DiagDialog* s_dialog;  // one run at a time

void StepProgress(u32 step, u32 done) { HostWindowPost(s_dialog->window, MSG_STEP, step, done); }

// Reads s_dialog without a lock: it is set before this thread starts, and WM_DESTROY joins the
// thread before DiagRun clears it. A cancelled run closes the dialog, a complete one leaves it
// open for the results.
u32 DiagThread(ExeThreadRecord*) {
    DiagDialog* d = s_dialog;
    u32 complete = DiagRunSteps(d->path, StepProgress);
    if (complete) HostWindowPost(d->window, MSG_STATE, STATE_FINISHED, 0);
    else HostWindowPost(d->window, MSG_END, 0, 0);
    return 0;
}

void SetState(HostWindow* w, DiagDialog* d, u32 state) {
    d->state = state;
    if (state == STATE_RUNNING) {
        HostDialogSetItemText(w, ID_BUTTON, "&Cancel");
        HostDialogEnableItem(w, ID_BUTTON, 1);
        HostDialogSetFocus(w, ID_BUTTON);
    } else if (state == STATE_CANCELLING) {
        HostDialogSetItemText(w, ID_BUTTON, "Canceling");
        HostDialogEnableItem(w, ID_BUTTON, 0);
    } else if (state == STATE_FINISHED) {
        HostDialogSetItemText(w, ID_BUTTON, "&View results");
        HostDialogEnableItem(w, ID_BUTTON, 1);
        HostDialogSetFocus(w, ID_BUTTON);
    }
}

// The button or the close command.
void Press(HostWindow* w, DiagDialog* d) {
    // While the run is being cancelled a press or a close does nothing; the dialog then ends when
    // the thread posts MSG_END. Once finished, closing the window counts as "View results" too,
    // since both come through here.
    if (d->state == STATE_RUNNING) {
        DiagCancel();
        SetState(w, d, STATE_CANCELLING);
    } else if (d->state == STATE_FINISHED) {
        HostDialogEnd(w, 1);
    }
}

intptr_t DialogProc(HostWindow* w, u32 message, uintptr_t wParam, intptr_t lParam) {
    DiagDialog* d = s_dialog;
    switch (message) {
    case WM_INITDIALOG:
        // Stored before the thread is created, because the thread posts to this window from its
        // first step on.
        d->window = w;
        SetState(w, d, STATE_RUNNING);
        for (u32 k = 0; k < STEPS; k++) HostDialogSetItemText(w, ID_LABEL + k, kLabels[k]);
        d->thread = ExeThreadCreate(DiagThread, 0, u"Diag");
        return 1;
    case WM_COMMAND:
        if ((wParam & 0xFFFF) == ID_BUTTON) Press(w, d);
        return 1;
    case WM_CLOSE: Press(w, d); return 1;
    case MSG_STEP:
        ED_ASSERT(wParam < STEPS, "DiagLib", 225);
        HostDialogSetItemText(w, ID_STATUS + (u32)wParam, lParam ? "Complete" : "Testing...");
        return 1;
    case MSG_STATE: SetState(w, d, (u32)wParam); return 1;
    case MSG_END: HostDialogEnd(w, 0); return 1;
    case WM_DESTROY:
        // The order matters: without the cancel the join would last until the remaining steps are
        // done, and without the join the thread could go on using the dialog, which lives on
        // DiagRun's stack.
        DiagCancel();
        if (d->thread) ExeThreadJoin(d->thread);
        d->thread = nullptr;
        return 1;
    default: return 0;
    }
}

}  // namespace

void DiagRun(const wchar* path) {
    // Nobody can see the dialog: run the steps into the report, say where it is, and end.
    if (HostWindowIsUnattended()) {
        DiagRunSteps(path, nullptr);
        char shown[PATH_CHARS], name[64];
        OsPathShowA(shown, path, sizeof shown);
        OsStrToAnsi(name, ProductName(), sizeof name);
        if (OsIsFile(path)) fprintf(stderr, "%s: the network diagnostic's report is in %s\n", name, shown);
        else fprintf(stderr, "%s: the network diagnostic's report could not be written to %s\n", name, shown);
        fflush(stderr);
        return;
    }
    DiagDialog dialog = {};
    StrCopyW(dialog.path, path, PATH_CHARS);
    s_dialog = &dialog;
    char title[64];
    OsStrToAnsi(title, ProductName(), sizeof title);
    HostDialogItem items[1 + 2 * STEPS];
    BuildItems(items);
    const HostDialogTemplate t = {0, 0x90C80AC8u, 0, 0, 190, 100, title, 11, "MS Sans Serif", 1 + 2 * STEPS, items};
    intptr_t result = HostDialogRun(&t, nullptr, DialogProc, 0);
    s_dialog = nullptr;
    // Only a press in the finished state gives 1; a cancelled run ends with 0 and its report is
    // not opened.
    if (result == 1) UrlOpenW(path);
}
