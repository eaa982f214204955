// Headless windows: window records with a class name, a title, a position on a fixed
// screen, a client area and the 24-bit picture last shown in it; one message queue per
// process that any thread may post into and that each thread reads for its own windows;
// timers from the monotonic clock; a thread's quit request; mouse capture, the cursor's
// show count, custom cursors and cursor clipping; message boxes; BMP files of a window's
// picture for inspection.
#pragma once
#include "Host/Os/OsTypes.h"

// Window messages (the numbering of the system the client was written for).
enum : u32 {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_ACTIVATEAPP = 0x001C,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_XBUTTONDBLCLK = 0x020D,
    WM_CAPTURECHANGED = 0x0215,
    WM_MOUSELEAVE = 0x02A3,
    WM_USER = 0x0400,
};

// System commands (WM_SYSCOMMAND's wParam).
enum : u32 {
    SC_MINIMIZE = 0xF020,
    SC_CLOSE = 0xF060,
    SC_KEYMENU = 0xF100,
};

// Window styles.
enum : u32 {
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_MINIMIZE = 0x20000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_VSCROLL = 0x00200000,
    WS_SYSMENU = 0x00080000,
    WS_TABSTOP = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_EX_TOPMOST = 0x00000008,
};

// The quit message HostWindowPostQuit puts in the calling thread's queue.
enum : u32 { WM_QUIT = 0x0012 };

struct HostWindow;

// A window procedure: the window, the message and its two parameters -> the message's result.
typedef intptr_t (*HostWindowProc)(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam);

// One queued message. time: when it happened, on the millisecond clock (ExeTimeGetMs); an
// input message from the display carries the time of its key press or button, which on a
// busy machine is earlier than the moment the program takes it.
struct HostMessage {
    HostWindow* window;
    u32 message;
    uintptr_t wParam;
    intptr_t lParam;
    u32 time;
};

struct HostRect {
    i32 left, top, right, bottom;
};

// The screen of the headless display (1024 x 768).
void HostScreenGetSize(u32* width, u32* height);

// Whether nobody can see or answer the headless windows (the program runs without a
// display): modal windows then report their text and take their default answer instead of
// waiting. Off until the program turns it on; tests drive the windows themselves.
void HostWindowSetUnattended(u32 on);
u32 HostWindowIsUnattended();
// Whether the windows are seen: DISPLAY names a display that opens. Shown top-level windows
// are then X11 windows too, with their pictures and the user's input.
u32 HostWindowHasDisplay();

// Creates a window owned by the calling thread, whose client area starts at (x, y) on the
// screen and is width x height pixels. The procedure receives WM_CREATE with createParam as
// lParam before this returns. The window needs painting until its first WM_PAINT.
HostWindow* HostWindowCreate(const char* className, const char* title, u32 style, u32 exStyle, i32 x,
                             i32 y, u32 width, u32 height, HostWindowProc proc, intptr_t createParam);
// Sends WM_DESTROY, drops the window's queued messages, timers and capture and frees the
// record. Returns 1, or 0 for a handle that is no window.
u32 HostWindowDestroy(HostWindow* window);
u32 HostWindowIsWindow(HostWindow* window);
// The first live window of a class (in creation order), or null.
HostWindow* HostWindowFind(const char* className);

// Top-level windows of every process of this data root, this one included: each process
// lists its live top-level windows (class name and title) under the data root ("Windows"),
// for as long as it runs. -> 1 when one of them has a class name that begins with classPrefix
// and a title equal to title over at most titleBytes bytes; its X11 window id (0 when it has
// none) and its process id go to the out values (either may be null).
u32 HostWindowFindAny(const char* classPrefix, const char* title, u32 titleBytes, unsigned long* x11Id, u32* pid);
// Brings a window that HostWindowFindAny found to the front: on a display its X11 window is
// raised and the window manager asked to activate it; without one there is no front.
void HostWindowBringToFront(unsigned long x11Id);

// Calls the window's procedure at once on the calling thread (0 for a dead window).
intptr_t HostWindowSend(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam);
// What the system does with a message the procedure leaves: WM_CLOSE destroys the window,
// the close command sends WM_CLOSE, the minimise command minimises, a character typed with
// Alt sends the key-menu command with the character (Alt+Enter: 13); the rest gives 0.
intptr_t HostWindowDefProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam);

// Appends a message to the queue (from any thread); 0 for a dead window. HostWindowPost's
// message happened now; HostWindowPostAt's at `time` (ExeTimeGetMs).
u32 HostWindowPost(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam);
u32 HostWindowPostAt(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam, u32 time);
// Takes the next message for the calling thread's windows: posted messages first, then a
// paint of a window that needs one, then a due timer. With wait, blocks until one comes;
// without, answers 0 when there is none. Answers 0 too when waiting while the thread has
// no window left.
u32 HostWindowGetMessage(HostMessage* out, u32 wait);
// Whether a message for the calling thread's windows is waiting (nothing is taken).
u32 HostWindowPeekMessage();
// Hands a message to its window's procedure (0 when the window is gone).
intptr_t HostWindowDispatch(const HostMessage* message);
// The time of the message the calling thread last took with HostWindowGetMessage (what its
// procedure is handling), on the millisecond clock.
u32 HostWindowGetMessageTime();

// Per-window value (the procedure's own use).
void HostWindowSetUserData(HostWindow* window, uintptr_t value);
uintptr_t HostWindowGetUserData(HostWindow* window);

const char* HostWindowGetClass(HostWindow* window);
void HostWindowSetTitle(HostWindow* window, const char* title);
// Copies the title into out (bytes including the terminator) -> its length.
u32 HostWindowGetTitle(HostWindow* window, char* out, u32 bytes);
u32 HostWindowGetStyle(HostWindow* window);
// Replaces the style words (visibility and minimisation stay as they are). On a display a
// style without a caption asks the window manager for no frame, WS_EX_TOPMOST keeps the
// window above the others, and a WS_POPUP window covering the screen is made full screen.
void HostWindowSetStyle(HostWindow* window, u32 style);
u32 HostWindowGetExStyle(HostWindow* window);
void HostWindowSetExStyle(HostWindow* window, u32 exStyle);

// The client area on the screen (right and bottom exclusive); setting it moves and sizes.
void HostWindowGetRect(HostWindow* window, HostRect* out);
void HostWindowSetRect(HostWindow* window, const HostRect* rect);
void HostWindowShow(HostWindow* window, u32 visible);
u32 HostWindowIsVisible(HostWindow* window);
void HostWindowMinimize(HostWindow* window);
void HostWindowRestore(HostWindow* window);
u32 HostWindowIsMinimized(HostWindow* window);
// Marks the window as needing a paint.
void HostWindowInvalidate(HostWindow* window);

// Timers: each id of a window fires every `ms` milliseconds (at least 10) as WM_TIMER with
// the id in wParam; setting an existing id restarts it. Killing answers 0 for an unknown id.
u32 HostWindowSetTimer(HostWindow* window, u32 id, u32 ms);
u32 HostWindowKillTimer(HostWindow* window, u32 id);

// Mouse capture (one window at a time).
void HostWindowSetCapture(HostWindow* window);
void HostWindowReleaseCapture();
HostWindow* HostWindowGetCapture();
// The cursor's show count (starts at 0: shown while >= 0) -> the new count. On a display,
// a hidden cursor is hidden over the X11 windows, which then hold the pointer.
i32 HostCursorShow(u32 show);
// Puts the cursor at (x, y) on the screen (the display's pointer, when there is one) -> 1.
u32 HostCursorSetPos(i32 x, i32 y);

// A custom cursor: a 32 x 32 picture and where on it the pointer's tip is.
struct HostCursor;
enum : u32 { HOST_CURSOR_SIDE = 32, HOST_CURSOR_MASK_BYTES = 128 };
// Makes a cursor from 32 x 32 colour pixels (0xAARRGGBB, rows top down), its AND mask (rows
// of 32 bits, most significant bit first; a 1 bit is a transparent pixel) and the hotspot
// -> the cursor, null when the hotspot lies off the picture.
HostCursor* HostCursorCreate(const u32* colour, const u8* andMask, i32 hotX, i32 hotY);
// Frees a cursor; it stops being the current cursor or any window's cursor.
void HostCursorDestroy(HostCursor* cursor);
// The cursor's picture, mask and hotspot (pointers valid while it lives).
void HostCursorGetImage(const HostCursor* cursor, const u32** colour, const u8** andMask, i32* hotX, i32* hotY);
// The cursor shown now (null: the system arrow) -> the previous one.
HostCursor* HostCursorSet(HostCursor* cursor);
HostCursor* HostCursorGetCurrent();
// The window's own cursor (its class cursor), null for the system arrow. On a display it is
// the X11 window's pointer: in colour through the X Render extension, else a two-colour
// approximation of the picture (X11 core cursors have one foreground and one background
// colour).
void HostWindowSetCursor(HostWindow* window, HostCursor* cursor);
HostCursor* HostWindowGetCursor(HostWindow* window);
// Keeps the cursor inside a screen rectangle (null: free again). On a display the pointer
// is confined to the shown window whose client area is that rectangle.
void HostCursorClip(const HostRect* rect);
// -> 1 with the rectangle while the cursor is kept inside one.
u32 HostCursorGetClip(HostRect* out);

// Asks the calling thread's message loop to end: its next HostWindowGetMessage, once no
// posted message is left, gives WM_QUIT (window null, wParam the exit code).
void HostWindowPostQuit(i32 exitCode);
// Drops the calling thread's quit request when one is waiting (a fresh start of its loop).
void HostWindowClearQuit();

// Shows a 24-bit top-down picture of width x height pixels (rows width * 3 bytes apart, blue,
// green, red) in the window's client area: the window keeps a copy, and on a display it is
// put on the window's X11 window.
void HostWindowPresent(HostWindow* window, const u8* pixels, u32 width, u32 height);
// The picture last shown (width and height 0 before the first); valid while the window
// lives and no other picture is presented. Reads from another thread take the lock.
const u8* HostWindowGetPicture(HostWindow* window, u32* width, u32* height);
// Copies the picture last shown -> 1, 0 when none or out is too small.
u32 HostWindowCopyPicture(HostWindow* window, u8* out, u32 bytes, u32* width, u32* height);

// Writes a 24-bit top-down picture as an uncompressed BMP file -> 1/0.
u32 HostBmpWrite(const char* path, const u8* pixels, u32 width, u32 height);

// Message boxes: each is recorded (the most recent 16 are kept). On a display it is shown as
// HostMessageBoxRun shows it and waits for the user's answer. When nobody can see the windows
// (unattended), the box's caption and text go to standard error instead, so that its message
// still reaches the user; without a display it does not wait either. Both answer at once
// with the box's default button.
u32 HostMessageBox(HostWindow* owner, const char* text, const char* caption, u32 flags);
// The message box as a modal dialog on the calling thread: the caption as its title ("Error"
// when null), the text wrapped to lines, and the buttons of the flags' kind (low four bits:
// 0 OK, 1 OK and Cancel, 2 Abort, Retry and Ignore, 3 Yes, No and Cancel, 4 Yes and No,
// 5 Retry and Cancel; bits 4-7 the icon, drawn as a large mark: 1 error "X", 2 question
// "?", 3 warning "!", 4 information "i"; bits 8-9 pick the default button, else the first).
// A click on a button answers its id (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes,
// 7 No); Enter and Space answer the default button; Escape and the close command answer
// Cancel, or OK when OK is the only button, and do nothing when the box has neither. On a
// display the owner takes no input while the box is up, and the box stays above it.
u32 HostMessageBoxRun(HostWindow* owner, const char* text, const char* caption, u32 flags);
u32 HostMessageBoxCount();  // boxes shown since the start (or the last reset)
// The text and caption of box `index` (0 the first); 0 when it is no longer kept.
u32 HostMessageBoxGet(u32 index, char* text, u32 textBytes, char* caption, u32 captionBytes);
void HostMessageBoxReset();
