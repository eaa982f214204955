// Windows on an X11 display: when DISPLAY names a display, a window record can
// also be a real X11 window that follows the record's title, rectangle and visibility, and
// whose keyboard, mouse, focus, size and close events come back as the window messages of
// the record. Without a display nothing here does anything.
#pragma once
#include "Host/Window/HostWindow.h"

// The process's connection to the display named by DISPLAY (a Display*), opened on first
// use; null when DISPLAY is unset or the display cannot be opened.
void* HostX11Display();
// Closes the connection and forgets every X11 window (records stay); the next use opens the
// display named by DISPLAY then.
void HostX11Close();

// The connection to the display can break (its X server ends): from then on the program has
// no display (HostX11Display is null, HostWindowHasDisplay 0, nothing more goes to the display
// or comes from it), nobody sees a dialog (HostWindowIsUnattended), its windows leave the list
// of windows every process shares (HostWindowFindAny no longer finds them: a copy that cannot
// show itself is none to hand over to), and the function set here is called once, on a thread
// of its own, with the display's name.
typedef void (*HostDisplayLostProc)(const char* display);
void HostWindowSetDisplayLostProc(HostDisplayLostProc proc);
// 1 once the connection to the display broke.
u32 HostWindowDisplayLost();

// Makes the record a real X11 window too, drawn by its owner (OpenGL) -> its X11 window id,
// 0 without a display.
unsigned long HostWindowX11Attach(HostWindow* window);
// Makes a shown top-level record (no WS_CHILD) an X11 window that shows the record's
// pictures -> its X11 window id; 0 without a display or for a child. A record already
// attached stays as it is.
unsigned long HostWindowX11Show(HostWindow* window);
// Puts a 24-bit top-down picture (blue, green, red bytes) on the record's X11 window when its
// pictures are shown there.
void HostWindowX11PutPicture(HostWindow* window, const u8* pixels, u32 width, u32 height);
// The record's X11 window id, 0 when it has none.
unsigned long HostWindowX11Id(HostWindow* window);
// Whether the record's key messages come with the characters the display's keyboard layout
// types (its own WM_CHAR messages), so that nobody should type them again.
u32 HostWindowX11TypesChars(HostWindow* window);

// Reads the display's pending events and posts them to their records as window messages
// -> 1 while a display is open (events may come at any time), 0 without one.
u32 HostWindowX11Pump();
// Handles one event (an XEvent*) as the pump does.
void HostWindowX11HandleEvent(const void* event);

// Makes the record's X11 window a modal box of its owner's: the window manager keeps it above
// the owner, and the owner takes no keyboard or mouse input (a click on it raises the box)
// until the box's window goes. Nothing happens when either has no X11 window.
void HostWindowX11SetModal(HostWindow* box, HostWindow* owner);

// Called by the window records after a change of title, rectangle, visibility or
// minimisation (Changed), and before the record is freed (Detach).
void HostWindowX11Changed(HostWindow* window);
void HostWindowX11Detach(HostWindow* window);
// Called when the cursor is shown again (1) or hidden (0): a hidden cursor is invisible over
// the X11 windows, and the first visible one holds the pointer so that its moves keep coming.
void HostWindowX11CursorShown(u32 shown);
// Called when the record's own cursor changed: its X11 window shows the new one.
void HostWindowX11CursorChanged(HostWindow* window);
// Confines the pointer to the shown X11 window whose client area is the rectangle (null:
// frees it).
void HostWindowX11Confine(const HostRect* rect);
// The X11 cursor the record's window shows for its own cursor, 0 when none (tests).
unsigned long HostWindowX11CursorId(HostWindow* window);
// Moves the display's pointer to (x, y) on the screen.
void HostWindowX11WarpPointer(i32 x, i32 y);
