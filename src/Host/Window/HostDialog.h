// Headless modal dialogs built from an in-memory template: static texts, push buttons,
// check boxes and edit fields with their texts, visibility, enabled and checked states,
// a modal message loop, and the user's actions (clicks, typing, the close command) that
// any thread may ask for and the dialog's own thread carries out in turn.
#pragma once
#include "Host/Os/OsTypes.h"
#include "Host/Window/HostFont.h"
#include "Host/Window/HostWindow.h"

// Dialog styles.
enum : u32 {
    DS_SETFONT = 0x0040,
    DS_MODALFRAME = 0x0080,
    DS_SETFOREGROUND = 0x0200,
    DS_CENTER = 0x0800,
};

// Control styles.
enum : u32 {
    BS_PUSHBUTTON = 0x0000,
    BS_DEFPUSHBUTTON = 0x0001,
    BS_AUTOCHECKBOX = 0x0003,
    BS_TYPEMASK = 0x000F,
    ES_MULTILINE = 0x0004,
    ES_READONLY = 0x0800,
    ES_WANTRETURN = 0x1000,
};

// Control kinds (the predefined classes "static", "button" and "edit").
enum : u32 {
    HOST_CONTROL_STATIC = 1,
    HOST_CONTROL_BUTTON = 2,
    HOST_CONTROL_EDIT = 3,
};

// Standard command ids.
enum : u32 {
    IDOK = 1,
    IDCANCEL = 2,
};

// One control of a template; position and size in dialog units.
struct HostDialogItem {
    u32 id;
    u32 kind;
    i16 x, y, cx, cy;
    u32 style;  // WS_CHILD | WS_VISIBLE | the kind's own style bits
};

struct HostDialogTemplate {
    u32 exStyle;
    u32 style;
    i16 x, y, cx, cy;
    const char* title;
    u16 pointSize;
    const char* face;
    u32 count;
    const HostDialogItem* items;
};

// The dialog procedure: WM_INITDIALOG (lParam the run's parameter), WM_COMMAND (low word the
// control id), WM_TIMER, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY. Answering 0 leaves the
// message to the dialog's default handling (the close command becomes WM_CLOSE, WM_CLOSE
// becomes the command IDCANCEL).
typedef intptr_t (*HostDialogProc)(HostWindow* dialog, u32 message, uintptr_t wParam, intptr_t lParam);

// Creates the dialog, runs its message loop on the calling thread until HostDialogEnd,
// destroys it and answers the end code; -1 when it cannot be created. Dialog units are
// converted with base units of 6 x 13 pixels (4 x 8 units) for the system's 8-point dialog
// font (pointSize 8 or 0), drawn in the built-in font 11 pixels high; another point size
// gets the built-in font at its height (4 pixels to 3 points) and base units of that font's
// character advance across and its height plus 2 down.
intptr_t HostDialogRun(const HostDialogTemplate* dialogTemplate, HostWindow* owner, HostDialogProc proc,
                       intptr_t param);
void HostDialogEnd(HostWindow* dialog, intptr_t code);
// The window class of dialogs, and the first live dialog.
#define HOST_DIALOG_CLASS "#32770"
HostWindow* HostDialogFind();

// The procedure's own value.
void HostDialogSetUserData(HostWindow* dialog, uintptr_t value);
uintptr_t HostDialogGetUserData(HostWindow* dialog);

// Control state (any thread). Functions on an unknown id do nothing and answer 0.
u32 HostDialogSetItemText(HostWindow* dialog, u32 id, const char* text);
u32 HostDialogGetItemText(HostWindow* dialog, u32 id, char* out, u32 bytes);  // -> length
u32 HostDialogShowItem(HostWindow* dialog, u32 id, u32 show);
u32 HostDialogIsItemVisible(HostWindow* dialog, u32 id);
u32 HostDialogEnableItem(HostWindow* dialog, u32 id, u32 enable);
u32 HostDialogIsItemEnabled(HostWindow* dialog, u32 id);
u32 HostDialogCheckItem(HostWindow* dialog, u32 id, u32 checked);
u32 HostDialogIsItemChecked(HostWindow* dialog, u32 id);
u32 HostDialogSetItemLimit(HostWindow* dialog, u32 id, u32 chars);
u32 HostDialogSetItemFont(HostWindow* dialog, u32 id, const HostFont* font);
u32 HostDialogSetFocus(HostWindow* dialog, u32 id);
u32 HostDialogGetFocus(HostWindow* dialog);  // the focused control's id, 0 none
// The control's rectangle in screen coordinates.
u32 HostDialogGetItemRect(HostWindow* dialog, u32 id, HostRect* out);

// The user's actions, queued for the dialog's thread. A click reaches the procedure only
// when the control is a visible, enabled button (a check box toggles first); typed
// characters reach only a visible, enabled, writable edit field and stop at its limit.
u32 HostDialogClick(HostWindow* dialog, u32 id);
u32 HostDialogType(HostWindow* dialog, u32 id, const char* text);
u32 HostDialogClose(HostWindow* dialog);
