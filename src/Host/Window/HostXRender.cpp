// The X Render library loaded by name, the few entry points the colour cursors need, and the
// cursor made from a picture through a 32-bit pixmap. Called under the display's lock.
#include "Host/Window/HostXRender.h"

#include <stdio.h>
#include <string.h>

#include "Host/Library/HostLibrary.h"

namespace {

typedef unsigned long Picture;
struct RenderFormat;  // the library's picture format record; only its address is passed on

const int kStandardArgb32 = 0;  // the standard format of 32-bit pixels with alpha
const u32 kRenderSide = 32;

struct RenderApi {
    Bool (*queryExtension)(Display*, int*, int*);
    RenderFormat* (*findStandardFormat)(Display*, int);
    Picture (*createPicture)(Display*, Drawable, const RenderFormat*, unsigned long, const void*);
    void (*freePicture)(Display*, Picture);
    Cursor (*createCursor)(Display*, Picture, unsigned, unsigned);
};

const char* const kRenderDefaultLibrary = "libXrender.so.1";
const char* s_renderName = kRenderDefaultLibrary;
HostLibrary* s_renderLibrary;
bool s_renderTried;  // the library was looked for under s_renderName
RenderApi s_renderApi;
// What the open display offers: its ARGB format, or null when it has no Render extension.
Display* s_renderDisplay;
RenderFormat* s_renderFormat;

bool LoadRender() {
    if (s_renderTried) return s_renderLibrary != nullptr;
    s_renderTried = true;
    wchar wide[256];
    u32 n = 0;
    for (; s_renderName[n] && n + 1 < 256; n++) wide[n] = (wchar)(unsigned char)s_renderName[n];
    wide[n] = 0;
    s_renderLibrary = HostLibraryLoad(wide);
    if (!s_renderLibrary) return false;
    void* entry[5];
    const char* names[5] = {"XRenderQueryExtension", "XRenderFindStandardFormat", "XRenderCreatePicture",
                            "XRenderFreePicture", "XRenderCreateCursor"};
    for (u32 i = 0; i < 5; i++) {
        entry[i] = HostLibrarySymbol(s_renderLibrary, names[i]);
        if (!entry[i]) {
            fprintf(stderr, "HostXRender: %s has no %s; cursors keep two colours\n", s_renderName, names[i]);
            HostLibraryFree(s_renderLibrary);
            s_renderLibrary = nullptr;
            return false;
        }
    }
    memcpy(&s_renderApi.queryExtension, &entry[0], sizeof entry[0]);
    memcpy(&s_renderApi.findStandardFormat, &entry[1], sizeof entry[1]);
    memcpy(&s_renderApi.createPicture, &entry[2], sizeof entry[2]);
    memcpy(&s_renderApi.freePicture, &entry[3], sizeof entry[3]);
    memcpy(&s_renderApi.createCursor, &entry[4], sizeof entry[4]);
    return true;
}

// The display's ARGB format, looked up once per connection; null without the extension.
RenderFormat* RenderFormatOf(Display* d) {
    if (d == s_renderDisplay) return s_renderFormat;
    s_renderDisplay = d;
    int events = 0, errors = 0;
    s_renderFormat = s_renderApi.queryExtension(d, &events, &errors) ? s_renderApi.findStandardFormat(d, kStandardArgb32) : nullptr;
    return s_renderFormat;
}

}  // namespace

Cursor HostXRenderCreateCursor(Display* d, const u32* argb, u32 hotX, u32 hotY) {
    if (!d || !argb || hotX >= kRenderSide || hotY >= kRenderSide || !LoadRender()) return 0;
    RenderFormat* format = RenderFormatOf(d);
    if (!format) return 0;
    Window root = DefaultRootWindow(d);
    Pixmap pixmap = XCreatePixmap(d, root, kRenderSide, kRenderSide, 32);
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    // The image only borrows the pixels: its data pointer is taken back before it is freed.
    XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 32, ZPixmap, 0, (char*)argb, kRenderSide, kRenderSide,
                                 32, kRenderSide * 4);
    Cursor made = 0;
    if (image) {
        const u16 probe = 1;
        image->byte_order = *(const u8*)&probe ? LSBFirst : MSBFirst;  // the words are in this machine's order
        XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, kRenderSide, kRenderSide);
        image->data = nullptr;
        XDestroyImage(image);
        Picture picture = s_renderApi.createPicture(d, pixmap, format, 0, nullptr);
        made = s_renderApi.createCursor(d, picture, hotX, hotY);
        s_renderApi.freePicture(d, picture);
    }
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    return made;
}

void HostXRenderForgetDisplay(Display* d) {
    if (d == s_renderDisplay) {
        s_renderDisplay = nullptr;
        s_renderFormat = nullptr;
    }
}

void HostXRenderSetLibrary(const char* name) {
    if (s_renderLibrary) HostLibraryFree(s_renderLibrary);
    s_renderLibrary = nullptr;
    s_renderTried = false;
    s_renderDisplay = nullptr;
    s_renderFormat = nullptr;
    s_renderName = name ? name : kRenderDefaultLibrary;
}
