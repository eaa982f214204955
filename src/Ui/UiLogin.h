// The login screen: the login frame (child 0 of the pre-game screen) with its one account
// dialog at a time, the login dialog, and the login control (the account, password and
// security fields) that the login dialog and the re-authentication dialog share.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// ---- the login frame ----
// Created with the login dialog's parameter. It notifies its parent 6 with a pointer to the
// finished login's ActAccountRecord, 7 with a pointer to an i32 territory (create an account)
// and 8 (edit an account). Request 70 {account, password, security} logs in with those texts.
u32 ActFrLoginProc(const FrMsgRecord* record, void* in, void* out);

// Children of the login frame.
enum : u32 {
    UI_LOGIN_BOTTOM_BAR = 0,
    UI_LOGIN_HIDE_UI = 1,
    UI_LOGIN_RATING = 2,         // the rating notice (territory 1 only), its user value the territory
    UI_LOGIN_RATING_REASON = 3,
    UI_LOGIN_MOTD = 4,
    UI_LOGIN_OPTIONS = 5,
    UI_LOGIN_NOTICE = 6,         // the box after the validation mail was sent again
    UI_LOGIN_MATRIX_ERROR = 7,
    UI_LOGIN_RATING_TEXT = 9,
    UI_LOGIN_DIALOG_FIRST = 10,  // dialog kind k is child 10 + k
    UI_LOGIN_EULA = 10,
    UI_LOGIN_DIALOG = 11,
    UI_LOGIN_MATRIX = 12,
    UI_LOGIN_RENAME = 13,
    UI_LOGIN_VALIDATION = 14,
    UI_LOGIN_CHOOSE = 15,
    UI_LOGIN_DEVICE = 16,
};
// The box naming both addresses after the login e-mail was changed (an id of its own: the
// bottom bar holds 0 and closing box 6 continues the chain).
enum : u32 { UI_LOGIN_RENAMED_BOX = 8 };

// Whether the agreement must be shown after a login: the account's territory is known, its
// agreement table row has a version and the account accepted another one.
bool UiLoginEulaNeeded(i32 accountTerritory, u32 tableVersion, u32 acceptedVersion);

// ---- the chain's dialogs ----
// Validation error: created with a pointer to a UiLoginSuccess (state 2 or 3). Notifies 6
// change the address, 7 cancel, 8 continue, 9 the validation mail was sent again.
u32 UiValidationDlgProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_VALIDATION_CHANGE = 1,
    UI_VALIDATION_RESEND = 2,
    UI_VALIDATION_CONTINUE = 3,
    UI_VALIDATION_CANCEL = 4,
    UI_VALIDATION_ERROR = 5,
    UI_VALIDATION_WAIT = 6,
};

// The agreement: created with a pointer to the territory (0-6). Notifies 6 accepted (in = the
// table's version), 7 declined.
u32 UiEulaDlgProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_EULA_TITLE = 0,
    UI_EULA_TEXT = 1,  // a view whose content lists one item per wrapped line
    UI_EULA_ACCEPT = 2,
    UI_EULA_DECLINE = 3,
};
// The agreement row of a territory; tests may put a table of their own (null: the game's).
struct ConstEulaRec;
void UiEulaSetTableForTests(const ConstEulaRec* table);
const ConstEulaRec* UiEulaRow(u32 territory);
// The agreement text file of a row for a text language (languages 11 and above read 0).
const wchar* UiEulaFile(const ConstEulaRec* row, u32 language);

// Device authorisation: created with the session's reason word. Notifies 6 when finished:
// in = 1 cancelled, 0 a login result arrived.
u32 UiDeviceAuthDlgProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_DEVICE_INTRO = 0,
    UI_DEVICE_SENT_TO = 1,
    UI_DEVICE_CODE = 3,
    UI_DEVICE_REMEMBER = 4,
    UI_DEVICE_SUBMIT = 5,
    UI_DEVICE_CANCEL = 6,
};

// Choosing a game account: notifies 6 with the chosen name, 7 cancelled.
u32 UiChooseAccountDlgProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_CHOOSE_TEXT = 0,
    UI_CHOOSE_LIST = 1,  // a view whose content lists one row per game account
    UI_CHOOSE_CANCEL = 2,
    UI_CHOOSE_OK = 3,
};
// The game accounts the login library reports for the login; tests may put names of their
// own (null: the library's).
void UiChooseAccountSetNamesForTests(const wchar* const* names, u32 count);
// Orders two game-account names over the shorter length only: <0, 0 or >0.
i32 UiChooseAccountCompare(const wchar* a, const wchar* b);

// Changing the login e-mail: notifies 6 changed (in = the result record of notice 16), 7
// cancelled.
u32 UiChangeEmailDlgProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_EMAIL_TITLE = 0,
    UI_EMAIL_NEW = 1,
    UI_EMAIL_AGAIN = 2,
    UI_EMAIL_PASSWORD = 3,
    UI_EMAIL_SUBMIT = 7,
    UI_EMAIL_CANCEL = 8,
    UI_EMAIL_WAIT = 9,
    UI_EMAIL_BOX = 10,
};

// ---- the login dialog ----
// Requests: 70 log in with the entered account and security texts and the password given as
// in; 71 clear the fields; 72 clear the password; 73 copy the credentials out; 74 the login
// was given up while waiting for the login library: back to editing.
u32 UiLoginDlgProc(const FrMsgRecord* record, void* in, void* out);

// Children of the login dialog.
enum : u32 {
    UI_LOGIN_DLG_CONTROL = 1,
    UI_LOGIN_DLG_BUTTON = 2,
    UI_LOGIN_DLG_CREATE = 3,
    UI_LOGIN_DLG_TERRITORY = 4,
    UI_LOGIN_DLG_TERRITORY_LABEL = 5,
    UI_LOGIN_DLG_FORGOT = 6,
    UI_LOGIN_DLG_SUPPORT = 8,
    UI_LOGIN_DLG_NETDIAG = 9,
    UI_LOGIN_DLG_WAIT = 11,
    UI_LOGIN_DLG_BOX = 12,
    UI_LOGIN_DLG_ERROR = 10,
};

// ---- the matrix card ----
// Created with a pointer to the challenge: three cell indices below 81 (row index / 9 + 1,
// column index % 9 + 1). It notifies 6 when cancelled and 7 with the answer text.
u32 UiMatrixCardDlgProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_MATRIX_CELLS = 81,
    UI_MATRIX_CANCEL = 1,
    UI_MATRIX_SUBMIT = 2,
    UI_MATRIX_ANSWER = 3,
    UI_MATRIX_CARD = 5,    // its child 0 lists the cells (UiMatrixCardCell)
    UI_MATRIX_KEYPAD = 6,  // digit buttons 0-9 and the clear button 10
    // Requests to a cell, in = the character it shows: as a row or column name (drawn on red),
    // as a requested cell (drawn on green). Its child 0 is the text.
    UI_MATRIX_CELL_LABEL = 70,
    UI_MATRIX_CELL_REQUESTED = 71,
};
// The card's cell of row and column 0-9 (row 0 names the columns A-I, column 0 the rows 1-9).
HFrame UiMatrixCardCell(HFrame card, u32 row, u32 column);
// The keypad slot of each digit: a fresh shuffle of 0-9.
void UiMatrixKeypadSlots(u32 slots[10]);

// ---- re-authentication ----
// Asks for the password of the account in use again (the login control with the account
// fixed) and logs in; notifies 6 logged in again, 7 cancelled. The error display creates it
// in a holder frame for code 14.
u32 UiDlgAuthProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_AUTH_TITLE = 0,
    UI_AUTH_CONTROL = 1,
    UI_AUTH_LOGIN = 2,
    UI_AUTH_CANCEL = 3,
    UI_AUTH_WAIT = 4,
    UI_AUTH_ERROR_NAME = 5,     // result 11
    UI_AUTH_ERROR_ACCOUNT = 6,  // result 3039
    UI_AUTH_ERROR = 7,          // any other result
};

// ---- the login control ----
// Created (through its wrapper, UiLoginCtlProc) with a UiLoginCtlInit. It notifies its parent
// 6 with in = 1 when account and password are both filled, 0 otherwise, on every change.
struct UiLoginCtlInit {
    const wchar* account;   // null or empty: none
    const wchar* security;  // null or empty: none
};

// The record request 1070 fills (zeroed first).
struct UiLoginCredentials {
    wchar account[64];    // the account followed by the shown realm suffix
    wchar password[202];  // at most 100 characters
    wchar security[20];
    u32 passwordLength;   // the typed length before the cut
};

enum : u32 {
    UI_LOGIN_CTL_GET = 1070,        // in: UiLoginCredentials*
    UI_LOGIN_CTL_CLEAR = 1071,      // clear account and password, focus the account
    UI_LOGIN_CTL_CLEAR_PW = 1072,   // clear the password
    UI_LOGIN_CTL_COMPLETE = 1073,   // out: u32, 1 when account and password are filled
    UI_LOGIN_CTL_FOCUS_ACCOUNT = 1074,
    UI_LOGIN_CTL_FOCUS = 1075,      // the password when the account is filled or fixed
    UI_LOGIN_CTL_REALM = 1076,      // in: realm mode 0-2
};

// Style bits of the control (and its wrapper).
enum : u32 {
    UI_LOGIN_CTL_FIXED_ACCOUNT = 0x1000,
    UI_LOGIN_CTL_NO_SECURITY = 0x2000,
    UI_LOGIN_CTL_NO_REMEMBER = 0x4000,
};

// Children of the control.
enum : u32 {
    UI_LOGIN_CTL_ACCOUNT = 1,
    UI_LOGIN_CTL_REMEMBER = 2,
    UI_LOGIN_CTL_PASSWORD = 4,
    UI_LOGIN_CTL_SECURITY = 7,
};

u32 UiLoginCtlProc(const FrMsgRecord* record, void* in, void* out);
// The control itself (child 0 of the wrapper).
u32 UiLoginCtlInnerProc(const FrMsgRecord* record, void* in, void* out);

// The realm suffix shown after an account of the given text language, server territory and
// realm mode (0-2; 3 none chosen); null when none is shown. Accounts with an at sign get none.
const wchar* UiLoginRealmSuffix(const wchar* account, u32 realmMode, u32 language, i32 serverTerritory);
