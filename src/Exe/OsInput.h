// Input records: window messages translated into the system's own records of keys (in a
// layout-independent key code), characters, mouse buttons, moves and wheel, focus,
// activation, size and timer ticks. The game window's queue and the native dialog windows
// share one translation and one key table.
#pragma once
#include "Base/Rtl/Types.h"
#include "Host/Window/HostWindow.h"

// A queued window message; time: when it happened (HostWindowGetMessageTime).
struct OsInputMessage {
    HostWindow* window;
    u32 message;
    u32 wParam;
    u32 lParam;
    u32 zero;
    u32 time;
};

// One input record: kind, position and values (c is used by the input-method kinds), and
// when its message happened on the millisecond clock (ExeTimeGetMs).
struct OsInputRecord {
    u32 kind;
    i32 x;
    i32 y;
    u32 a;
    u32 b;
    uintptr_t c;
    u32 time;
};

// Record kinds.
enum : u32 {
    OS_INPUT_CHAR = 0,           // a character, b 0x4000 when repeated
    OS_INPUT_DEVICE_CHANGE = 1,  // a 1 arrival, 0 removal
    OS_INPUT_RENDER_TARGET_LOST = 2,
    OS_INPUT_DEVICE_RESET = 3,
    OS_INPUT_IME_CHAR = 7,
    OS_INPUT_KEY_DOWN = 13,      // a key code, b 0x4000 when repeated
    OS_INPUT_KEY_UP = 14,
    OS_INPUT_FOCUS_LOST = 15,
    OS_INPUT_BUTTON_DOWN = 16,   // x, y; a button (0 left, 1 middle, 2 right, 3, 4 extra); b 1 double click
    OS_INPUT_MOUSE_LEAVE = 17,
    OS_INPUT_MOUSE_MOVE = 18,    // x, y
    OS_INPUT_BUTTON_UP = 19,     // x, y, a button
    OS_INPUT_CAPTURE_LOST = 20,
    OS_INPUT_WHEEL = 21,         // x, y; a the signed wheel delta
    OS_INPUT_MOVE = 22,          // x, y
    OS_INPUT_ACTIVATE_APP = 23,  // a
    OS_INPUT_ACTIVATE = 24,      // a
    OS_INPUT_FOCUS_GAINED = 25,
    OS_INPUT_SIZE = 26,          // x width, y height
    OS_INPUT_TIMER = 27,
};

// Key codes of the keys the dialogs handle.
enum : u32 {
    OS_KEY_ALT = 0,
    OS_KEY_CTRL = 1,
    OS_KEY_SHIFT = 2,
    OS_KEY_ESCAPE = 9,
    OS_KEY_BACKSPACE = 18,
    OS_KEY_RETURN = 20,
    OS_KEY_SPACE = 21,
    OS_KEY_TAB = 22,
    OS_KEY_DOWN = 28,
    OS_KEY_LEFT = 29,
    OS_KEY_RIGHT = 30,
    OS_KEY_UP = 31,
    OS_KEY_F4 = 35,
    OS_KEY_UNKNOWN = 116,
};

enum : u32 {
    WM_DEVICECHANGE = 0x0219,
};

// Translates one message -> 1 with a record in out, 0 when it makes none. Key codes come
// from the scan code through the US layout (OsInputKeyCodeFromMessage).
u32 OsInputTranslate(const OsInputMessage* m, OsInputRecord* out);

// ---- the game window's message queue (OsInput.cpp) ----

enum : u32 {
    OS_INPUT_QUIT_MESSAGE = 0x0012,  // the thread's quit message
    OS_INPUT_KEY_COUNT = 117,  // key codes 0-116
};

// OsInputPumpOne's state: unhandled is 1 when the input-method layer left the message to
// the system; quit is 1 once the window has quit.
struct OsInputPumpState {
    u32 unhandled;
    u32 quit;
};

// Queues a message of the game window (its procedure calls this for every message) -> the
// input-method layer's answer (0: there is none on this display).
u32 OsInputQueueMessage(HostWindow* window, u32 message, u32 wParam, u32 lParam);
// Appends a record as it is.
void OsInputQueueRecord(const OsInputMessage* record);
// The next input record -> 1, or 0 when the queue is exhausted.
u32 OsInputNext(OsInputRecord* out);
// Takes one message of the calling thread's windows and dispatches it -> 1, 0 when none.
u32 OsInputPumpOne(OsInputPumpState* state);
// Translates and dispatches a message taken from the queue: a key-down message that types a
// character on the current keyboard layout is followed by its WM_CHAR (with the key's
// lParam), dispatched right after it, before any later message.
void OsInputDispatchMessage(const HostMessage* m);
// Ends a frame of the queue: records older than two frames are dropped.
void OsInputEndFrame(HostWindow* window);
// Relative mouse mode: the cursor is hidden and held at the centre of its clip rectangle.
u32 OsMouseBeginRelative();
void OsMouseEndRelative();
// Key state: OsKeyIsDown only for Shift (2), OsKeyIsToggled only for Caps Lock (5),
// OsKeyIsDownNow for Alt, Ctrl, Shift, Space and Right (0, 1, 2, 21, 30).
u32 OsKeyIsDown(u32 code);
u32 OsKeyIsToggled(u32 code);
u32 OsKeyIsDownNow(u32 code);
// The asynchronous state of any key code (what the input has delivered so far), for the
// watchdog's key chord, which runs on its own thread.
u32 OsKeyIsHeldAsync(u32 code);
// The character a key code produces on the current keyboard layout, 0 when none.
wchar OsKeyCodeToChar(u32 code);
// The key code of a key message's scan code (lParam bits 16-23, bit 24 extended) through
// the US layout, falling back to the virtual key in wParam when the scan code is 0.
u32 OsInputKeyCodeFromMessage(u32 wParam, u32 lParam);
// Empties the queue, a waiting quit and the mouse and key state (tests).
void OsInputReset();

// At the program's end, reopens the media-centre shell when the system reports a session
// of it. This system has no such shell, so nothing is opened.
void OsRestartMediaCenter();
