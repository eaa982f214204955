// Input records: window messages translated into the system's own records of keys (in a
// layout-independent key code), characters, mouse buttons, moves and wheel, focus,
// activation, size and timer ticks. This holds the message record, the input record and
// the translation that the native dialog windows use.
#pragma once
#include "Base/Rtl/Types.h"
#include "Host/Window/HostWindow.h"

// A queued window message.
struct OsInputMessage {
    HostWindow* window;
    u32 message;
    u32 wParam;
    u32 lParam;
    u32 zero;
};

// One input record: kind, position and values (c is used by the input-method kinds).
struct OsInputRecord {
    u32 kind;
    i32 x;
    i32 y;
    u32 a;
    u32 b;
    uintptr_t c;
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

// The key code of a virtual key (bit 31: an extended key); OS_KEY_UNKNOWN when none.
inline u32 OsInputKeyCode(u32 virtualKey) {
    static const u32 kTable[][2] = {
        {0x12, 0},   {0x11, 1},   {0x10, 2},   {0xDE, 3},   {0xDC, 4},   {0x14, 5},   {0xBC, 6},
        {0xBD, 7},   {0xBB, 8},   {0x1B, 9},   {0xDB, 10},  {0x90 | 0x80000000u, 11},  {0xBE, 12},
        {0xDD, 13},  {0xBA, 14},  {0xBF, 15},  {0xC0, 17},  {0x08, 18},  {0x2E | 0x80000000u, 19},
        {0x0D, 20},  {0x20, 21},  {0x09, 22},  {0x23 | 0x80000000u, 23},  {0x24 | 0x80000000u, 24},
        {0x2D | 0x80000000u, 25},  {0x22 | 0x80000000u, 26},  {0x21 | 0x80000000u, 27},
        {0x28 | 0x80000000u, 28},  {0x25 | 0x80000000u, 29},  {0x27 | 0x80000000u, 30},
        {0x26 | 0x80000000u, 31},  {0x6B, 91},  {0x6E, 92},  {0x2E, 92},  {0x6F, 93},
        {0xBF | 0x80000000u, 93},  {0x6A, 94},  {0x2D, 95},  {0x23, 96},  {0x28, 97},  {0x22, 98},
        {0x25, 99},  {0x0C, 100}, {0x27, 101}, {0x24, 102}, {0x26, 103}, {0x21, 104},
        {0x0D | 0x80000000u, 105}, {0x6D, 106}, {0x15, 112}, {0x19, 113}, {0x12 | 0x80000000u, 114},
        {0x11 | 0x80000000u, 115},
    };
    u32 vk = virtualKey & 0x800000FFu;
    u32 base = vk & 0xFF;
    if (base >= 0x41 && base <= 0x5A) return base;          // letters 65-90
    if (base >= 0x30 && base <= 0x39) return base;          // digits 48-57
    if (base >= 0x70 && base <= 0x7B) return base - 0x70 + 32;  // F1-F12
    if (base >= 0x60 && base <= 0x69) return base - 0x60 + 95;  // numeric pad 0-9
    for (const auto& e : kTable)
        if (e[0] == vk) return e[1];
    return OS_KEY_UNKNOWN;
}

// Translates one message -> 1 with a record in out, 0 when it makes none. On this display
// the virtual key in wParam is already that of the US layout.
inline u32 OsInputTranslate(const OsInputMessage* m, OsInputRecord* out) {
    *out = OsInputRecord{};
    i32 lx = (i16)(m->lParam & 0xFFFF);
    i32 ly = (i16)(m->lParam >> 16);
    u32 repeat = (m->lParam & 0x40000000u) ? 0x4000 : 0;
    switch (m->message) {
        case WM_CHAR:
            if (m->wParam < 32 || m->wParam == 127) return 0;
            *out = {OS_INPUT_CHAR, 0, 0, m->wParam & 0xFFFF, repeat, 0};
            return 1;
        case WM_DEVICECHANGE:
            if (m->wParam != 0x8000 && m->wParam != 0x8004) return 0;
            *out = {OS_INPUT_DEVICE_CHANGE, 0, 0, m->wParam == 0x8000 ? 1u : 0u, 0, 0};
            return 1;
        case 0x8000:
            out->kind = OS_INPUT_RENDER_TARGET_LOST;
            return 1;
        case 0x8001:
            out->kind = OS_INPUT_DEVICE_RESET;
            return 1;
        case 0x8003:
            if (m->wParam < 32 || m->wParam == 127) return 0;
            *out = {OS_INPUT_IME_CHAR, 0, 0, m->wParam, repeat, 0};
            return 1;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            if (m->wParam == 229) return 0;  // the input method's own key
            u32 code = m->wParam == 0x2C ? 16 : OsInputKeyCode(m->wParam | ((m->lParam & 0x01000000u) << 7));
            if (m->message == WM_SYSKEYDOWN && (code == OS_KEY_RETURN || code == OS_KEY_F4)) return 0;
            bool down = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
            *out = {down ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP, 0, 0, code, repeat, 0};
            return 1;
        }
        case WM_KILLFOCUS:
            out->kind = OS_INPUT_FOCUS_LOST;
            return 1;
        case WM_SETFOCUS:
            out->kind = OS_INPUT_FOCUS_GAINED;
            return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONUP: {
            u32 msg = m->message;
            u32 button, step;
            if (msg <= WM_LBUTTONDBLCLK) button = 0, step = msg - WM_LBUTTONDOWN;
            else if (msg <= WM_RBUTTONDBLCLK) button = 2, step = msg - WM_RBUTTONDOWN;
            else if (msg <= WM_MBUTTONDBLCLK) button = 1, step = msg - WM_MBUTTONDOWN;
            else button = (m->wParam >> 16) == 1 ? 3 : 4, step = msg - WM_XBUTTONDOWN;
            if (step == 1) {
                *out = {OS_INPUT_BUTTON_UP, lx, ly, button, 0, 0};
            } else {
                *out = {OS_INPUT_BUTTON_DOWN, lx, ly, button, step == 2 ? 1u : 0u, 0};
            }
            return 1;
        }
        case WM_MOUSELEAVE:
            out->kind = OS_INPUT_MOUSE_LEAVE;
            return 1;
        case WM_MOUSEMOVE:
            *out = {OS_INPUT_MOUSE_MOVE, lx, ly, 0, 0, 0};
            return 1;
        case WM_MOUSEWHEEL: {
            HostRect r = {};
            if (m->window && HostWindowIsWindow(m->window)) HostWindowGetRect(m->window, &r);
            *out = {OS_INPUT_WHEEL, lx - r.left, ly - r.top, (u32)(i32)(i16)(m->wParam >> 16), 0, 0};
            return 1;
        }
        case WM_MOVE:
            *out = {OS_INPUT_MOVE, lx, ly, 0, 0, 0};
            return 1;
        case WM_ACTIVATEAPP:
            *out = {OS_INPUT_ACTIVATE_APP, 0, 0, m->wParam, 0, 0};
            return 1;
        case WM_ACTIVATE:
            *out = {OS_INPUT_ACTIVATE, 0, 0, (m->wParam & 0xFFFF) ? 1u : 0u, 0, 0};
            return 1;
        case WM_SIZE:
            *out = {OS_INPUT_SIZE, lx, ly, 0, 0, 0};
            return 1;
        case WM_TIMER:
            out->kind = OS_INPUT_TIMER;
            return 1;
        default:
            return 0;
    }
}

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
// Empties the queue and the mouse and key state (tests).
void OsInputReset();
