// The X Render extension's client library, loaded at run time: it makes the colour (ARGB)
// cursors that core X11 cursors, which have two colours, cannot show. Where the library or
// the display's extension is missing, the caller keeps its two-colour cursor.
#pragma once
#include <X11/Xlib.h>

#include "Host/Os/OsTypes.h"

// A cursor of a 32 x 32 picture of premultiplied 0xAARRGGBB pixels (rows top down) with its
// hotspot, on the display -> the cursor, 0 when the library or the display's extension is
// missing.
Cursor HostXRenderCreateCursor(Display* display, const u32* argb, u32 hotX, u32 hotY);
// Forgets what was learnt of the display (called when the connection closes).
void HostXRenderForgetDisplay(Display* display);
// The library's file name, for tests (null: the system's); takes effect at the next cursor.
void HostXRenderSetLibrary(const char* name);
