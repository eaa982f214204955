// The native dialog window of the downloader's windows and the alert dialog: a window of
// the class "Quillfen_Dialog_Class" that paints itself into a 24-bit bitmap through its
// owner, with its fonts, one-line text output, timer 1 and the message pump.
#pragma once
#include "Base/Rtl/Types.h"
#include "Exe/OsInput.h"
#include "Host/Window/HostWindow.h"

// The program's dialog classes derive from the owner. Slot order: on idle, on input, draw.
struct OsWindowOwner {
    virtual void OnIdle() = 0;
    virtual void OnInput(const OsInputRecord* record) = 0;
    // pixels: 24-bit top-down, blue, green, red, width x height of the rounded client
    // area, already filled with the button-face colour.
    virtual void OnDraw(u8* pixels, u32 width) = 0;

protected:
    ~OsWindowOwner() = default;
};

// The button-face colour the bitmap is filled with before each draw (bytes blue, green, red).
#define OS_WINDOW_FACE_COLOUR 0xF0F0F0u

// Creates the window centred on the screen with a client area of width x height, each
// rounded up to a multiple of 4; closable adds the system menu; exStyle is its extended style
// from its first showing on (a window kept in front comes up in front). Returns owner.
OsWindowOwner* OsWindowCreate(OsWindowOwner* owner, const char* title, u32 width, u32 height, u32 closable,
                              u32 exStyle = 0);
// Frees the bitmap and the fonts, destroys the window and frees the record.
void OsWindowDestroy(OsWindowOwner* owner);
// Destroys the window and forgets its handle (the record stays) -> 1/0.
u32 OsWindowClose(OsWindowOwner* owner);
// From any thread: asks every dialog window open now to close as its close box does (a
// stop of the program must not wait for an answer nobody gives). Their message loops see
// the close on their own threads.
void OsWindowCloseAll();
// One step of the message loop of the calling thread's dialog windows -> 0 when none
// exists. Without a waiting message every owner's OnIdle runs; then, without wait, 1.
// Otherwise one message is taken (waiting when needed) and dispatched.
u32 OsWindowPump(u32 wait);
// Paints at once.
void OsWindowRepaint(OsWindowOwner* owner);
// Timer 1 of the window: its ticks reach the owner as records of kind 27.
void OsWindowStartTimer(OsWindowOwner* owner, u32 ms);
void OsWindowStopTimer(OsWindowOwner* owner);

// Fonts: the height as the font interface takes it (negative: character height).
u32 OsWindowAddFont(OsWindowOwner* owner, i32 height, u32 bold, u32 underline);
u32 OsWindowFontHeight(OsWindowOwner* owner, u32 index);
// 0 when the code-page group or the default language is unknown, else 1 for fonts up to
// 11 pixels, 2 up to 17, 3 above.
u32 OsWindowTextLayout(OsWindowOwner* owner, u32 index);
// Width of the text in pixels, while painting only (else 0).
u32 OsWindowTextWidth(OsWindowOwner* owner, u32 index, const char* text);

// Text output flags.
enum : u32 {
    OS_TEXT_CENTER = 0x01,
    OS_TEXT_RIGHT = 0x02,
    OS_TEXT_VCENTER = 0x04,
    OS_TEXT_BOTTOM = 0x08,
    OS_TEXT_WRAP = 0x10,
};

struct OsWindowRect {
    i32 left, top, right, bottom;
};

struct OsWindowTextArgs {
    u32 font;             // font index
    u32 colour;           // bytes blue, green, red (0x00RRGGBB)
    OsWindowRect rect;
    u32 flags;            // OS_TEXT_*
    const char* text;     // ANSI
    const char** next;    // receives the position after the drawn part (may be null)
};

// Draws one line of text, while painting only.
void OsWindowDrawText(OsWindowOwner* owner, const OsWindowTextArgs* args);

// The most recently created dialog window (null after it is destroyed).
HostWindow* OsWindowLast();
// Centres a window on the screen, kept inside it (and at 0 or more at the left and top).
void OsWindowCenter(HostWindow* window);
// false for a handle that is no window; minimises unless already minimised.
bool OsWindowMinimize(HostWindow* window);
void OsWindowRestore(HostWindow* window);
