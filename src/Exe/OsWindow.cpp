// The native dialog window: records, the window procedure, painting, fonts and text.
#include "Exe/OsWindow.h"

#include <string.h>

#include <atomic>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Exe/Exe.h"
#include "Host/Os/OsLock.h"
#include "Exe/OsSysInfo.h"
#include "Host/Window/HostFont.h"

namespace {

// Runs the native dialog windows and connects each with an owner object that draws it and receives
// its input. A table under one lock holds a record per owner, and the record's index travels as
// the window's user data, so that OsWindowProc can find the record for a message. Painting fills a
// bitmap, lets the owner draw into it and then presents it; the text functions measure and draw
// only during that time. Owner callbacks and window destruction run outside the lock, because they
// lead back into functions that take it. Records can move whenever the lock is free, so they are
// looked up again after each such gap.
const char kClassName[] = "Quillfen_Dialog_Class";

struct OsWindowFont {
    HostFont font;
    u32 height;  // pixels
};

// The record owns the bitmap and the font array, which OsWindowDestroy frees, but not the owner.
// The window can be null while the record lives: during creation and after OsWindowClose.
struct OsWindowRecord {
    u8* pixels;  // the 24-bit bitmap, made on the first paint
    OsWindowFont* fonts;
    u32 fontCount;
    u32 fontCapacity;
    u32 painting;  // the memory context is set
    OsWindowOwner* owner;
    u32 width;
    u32 height;
    HostWindow* window;
    u32 used;
};

OsLock s_windowLock = OS_LOCK_STATIC_INIT;
// An index stays valid while its record is used, but a pointer into the table does not survive
// growth. Released slots wait in s_freeIndices for the next window.
Array<OsWindowRecord> s_records;
Array<u32> s_freeIndices;
// Set and cleared on the windows' thread, read from any (the owner of a message box).
std::atomic<HostWindow*> s_last{nullptr};

// Under the lock.
i32 FindIndex(OsWindowOwner* owner) {
    for (u32 i = 0; i < s_records.count; i++)
        if (s_records.data[i].used && s_records.data[i].owner == owner) return (i32)i;
    return -1;
}

// Holds the lock while a record is used: records move when the table grows.
struct RecordLock {
    OsWindowRecord* r;
    explicit RecordLock(OsWindowOwner* owner) {
        OsLockEnter(&s_windowLock);
        i32 i = FindIndex(owner);
        r = i >= 0 ? &s_records.data[i] : nullptr;
    }
    ~RecordLock() { OsLockLeave(&s_windowLock); }
};

const OsWindowFont* FontOf(OsWindowRecord* r, u32 index) {
    if (index >= r->fontCount) EdAssertFail("index < fontCount", "OsWindow", __LINE__);
    return &r->fonts[index];
}

// Draws in two locked stretches with the owner's OnDraw between them.
void Paint(u32 index) {
    OsLockEnter(&s_windowLock);
    OsWindowRecord* r = &s_records.data[index];
    // The painting flag also stops a nested paint, such as OsWindowRepaint called from within
    // OnDraw.
    if (!r->used || r->painting || !r->window) {
        OsLockLeave(&s_windowLock);
        return;
    }
    u64 bytes = (u64)r->width * r->height * 3;
    if (!r->pixels && bytes) r->pixels = (u8*)MemAlloc((u32)bytes, 0, "OsWindow", __LINE__);
    u8* pixels = r->pixels;
    // The whole bitmap is reset to the face colour, low byte first, so the owner has to draw
    // everything anew at each paint.
    for (u64 i = 0; i < bytes; i += 3) {
        pixels[i] = (u8)OS_WINDOW_FACE_COLOUR;
        pixels[i + 1] = (u8)(OS_WINDOW_FACE_COLOUR >> 8);
        pixels[i + 2] = (u8)(OS_WINDOW_FACE_COLOUR >> 16);
    }
    // Set before the lock is released: it opens the text functions to the owner and makes
    // OsWindowDestroy assert rather than free the bitmap in use.
    r->painting = 1;
    OsWindowOwner* owner = r->owner;
    u32 width = r->width;
    u32 height = r->height;
    OsLockLeave(&s_windowLock);
    owner->OnDraw(pixels, width);
    OsLockEnter(&s_windowLock);
    // OnDraw may have created a window and moved the table, or closed this one, so the record and
    // its window are read afresh.
    r = &s_records.data[index];
    if (r->window) HostWindowPresent(r->window, pixels, width, height);
    r->painting = 0;
    OsLockLeave(&s_windowLock);
}

intptr_t OsWindowProc(HostWindow* w, u32 message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_CREATE:
            // The creation parameter is the record's index. The record learns its window only
            // after HostWindowCreate returns, so a paint before that is skipped.
            HostWindowSetUserData(w, (uintptr_t)lParam);
            s_last = w;
            return 0;
        case WM_DESTROY: {
            OsLockEnter(&s_windowLock);
            u32 index = (u32)HostWindowGetUserData(w);
            // The slot is touched only if it still names this window, since it may have been
            // released or given to another.
            if (index < s_records.count && s_records.data[index].window == w) s_records.data[index].window = nullptr;
            HostWindow* last = w;
            // Clears the last window only if it is still this one; a window created later stays.
            s_last.compare_exchange_strong(last, nullptr);
            OsLockLeave(&s_windowLock);
            return 0;
        }
        case WM_PAINT:
            Paint((u32)HostWindowGetUserData(w));
            return 0;
        case WM_ACTIVATEAPP:
            // The process keeps its priority: a lowered one could not be raised back here.
            break;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system and are masked
            // off. Swallowing SC_KEYMENU keeps the Alt key from opening the window menu.
            if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        case WM_LBUTTONDOWN:
            // With the mouse captured, the release reaches this window even when the pointer has
            // left it. The message still goes on to the input translation below.
            HostWindowSetCapture(w);
            break;
        case WM_LBUTTONUP:
            HostWindowReleaseCapture();
            break;
        default:
            break;
    }
    OsInputMessage m = {w, message, (u32)wParam, (u32)lParam, 0};
    OsInputRecord record;
    if (OsInputTranslate(&m, &record)) {
        OsLockEnter(&s_windowLock);
        u32 index = (u32)HostWindowGetUserData(w);
        OsWindowOwner* owner =
            index < s_records.count && s_records.data[index].used ? s_records.data[index].owner : nullptr;
        OsLockLeave(&s_windowLock);
        // The owner may destroy the window: nothing of it is touched afterwards.
        if (owner) owner->OnInput(&record);
        return 0;
    }
    return HostWindowDefProc(w, message, wParam, lParam);
}

// True when the code page and the language belong to the same East Asian script, for example group
// 5 (code page 932) with language 8 (Japanese). OsWindowDrawText then breaks lines between any two
// characters instead of at spaces.
bool IsCjkSetting() {
    u32 group = OsGetCodePageGroup();
    u32 language = OsGetDefaultLanguage();
    return (group == 5 && language == 8) || (group == 2 && language == 1) || (group == 3 && language == 6) ||
           (group == 4 && language == 7);
}

}  // namespace

OsWindowOwner* OsWindowCreate(OsWindowOwner* owner, const char* title, u32 width, u32 height, u32 closable,
                              u32 exStyle) {
    // Rounded up to a multiple of 4, which also makes each 24-bit row a multiple of 4 bytes: 301
    // becomes 304, a row of 912 bytes.
    width = (width + 3) & ~3u;
    height = (height + 3) & ~3u;
    OsLockEnter(&s_windowLock);
    // The growth steps are set again whenever the tables are empty of storage, as they are at
    // first and after OsWindowDestroy has released them.
    if (s_records.capacity == 0) s_records.growStep = 5;
    if (s_freeIndices.capacity == 0) s_freeIndices.growStep = 64;
    u32 index;
    if (s_freeIndices.count) {
        index = s_freeIndices.Pop();
    } else {
        index = s_records.count;
        s_records.GrowCount(index + 1, true);
    }
    OsWindowRecord* r = &s_records.data[index];
    memset(r, 0, sizeof *r);
    r->used = 1;
    r->owner = owner;
    r->width = width;
    r->height = height;
    OsLockLeave(&s_windowLock);

    u32 sw, sh;
    HostScreenGetSize(&sw, &sh);
    i32 x = ((i32)sw - (i32)width) / 2;
    i32 y = ((i32)sh - (i32)height) / 2;
    // The two styles differ only in bit 0x00080000, the Win32 system menu bit, which brings the
    // close button.
    u32 style = closable ? 0x10CA0000u : 0x10C20000u;
    HostWindow* w =
        HostWindowCreate(kClassName, title, style, exStyle, x, y, width, height, OsWindowProc, (intptr_t)index);
    if (!w) ExeAssertFormat("Unable to create window (%s)", kClassName);
    OsLockEnter(&s_windowLock);
    // Indexed anew, because another window may have made the table grow while the lock was free.
    s_records.data[index].window = w;
    OsLockLeave(&s_windowLock);
    OsWindowCenter(w);
    return owner;
}

// Releases everything the record holds; an owner without a record is ignored.
void OsWindowDestroy(OsWindowOwner* owner) {
    OsLockEnter(&s_windowLock);
    i32 found = FindIndex(owner);
    if (found < 0) {
        OsLockLeave(&s_windowLock);
        return;
    }
    u32 index = (u32)found;
    OsWindowRecord* r = &s_records.data[index];
    if (r->painting) EdAssertFail("!painting", "OsWindow", __LINE__);
    MemFree(r->pixels);
    MemFree(r->fonts);
    HostWindow* w = r->window;
    // Destroying the window sends WM_DESTROY to OsWindowProc, which takes this lock itself.
    OsLockLeave(&s_windowLock);
    if (w) HostWindowDestroy(w);
    OsLockEnter(&s_windowLock);
    r = &s_records.data[index];
    memset(r, 0, sizeof *r);
    // The index is offered for reuse only after the window is gone and the slot is cleared.
    s_freeIndices.Add(index);
    // Once every slot is free, both tables go together; an index left behind would point into an
    // empty table.
    if (s_freeIndices.count == s_records.count) {
        s_records.SetAlloc(0, 0);
        s_freeIndices.SetAlloc(0, 0);
    }
    OsLockLeave(&s_windowLock);
}

// Destroys only the window. The record keeps its owner, bitmap and fonts until OsWindowDestroy.
u32 OsWindowClose(OsWindowOwner* owner) {
    OsLockEnter(&s_windowLock);
    i32 i = FindIndex(owner);
    HostWindow* w = i >= 0 ? s_records.data[i].window : nullptr;
    OsLockLeave(&s_windowLock);
    if (!w) return 0;
    u32 ok = HostWindowDestroy(w);
    OsLockEnter(&s_windowLock);
    // The record may have moved or gone while the lock was free, so it is searched for again.
    i = FindIndex(owner);
    if (i >= 0) s_records.data[i].window = nullptr;
    OsLockLeave(&s_windowLock);
    return ok;
}

void OsWindowCloseAll() {
    // The windows are posted to outside the lock: a post takes the windows' own lock.
    Array<HostWindow*> windows;
    OsLockEnter(&s_windowLock);
    for (u32 i = 0; i < s_records.count; i++)
        if (s_records.data[i].used && s_records.data[i].window) windows.Add(s_records.data[i].window);
    OsLockLeave(&s_windowLock);
    // A window destroyed meanwhile takes no post.
    for (u32 i = 0; i < windows.count; i++) HostWindowPost(windows.data[i], WM_CLOSE, 0, 0);
}

// Handles at most one message per call. The result is 0 once no record has a window, which can end
// a caller's loop.
u32 OsWindowPump(u32 wait) {
    OsLockEnter(&s_windowLock);
    bool any = false;
    for (u32 i = 0; i < s_records.count && !any; i++) any = s_records.data[i].used && s_records.data[i].window;
    OsLockLeave(&s_windowLock);
    if (!any) return 0;
    if (!HostWindowPeekMessage()) {
        // The count and the owner are read again under the lock in each round, because OnIdle may
        // create or destroy windows.
        for (u32 i = 0;; i++) {
            OsLockEnter(&s_windowLock);
            OsWindowOwner* owner = nullptr;
            bool more = i < s_records.count;
            if (more && s_records.data[i].used) owner = s_records.data[i].owner;
            OsLockLeave(&s_windowLock);
            if (!more) break;
            if (owner) owner->OnIdle();
        }
        if (!wait) return 1;
    }
    HostMessage m;
    if (HostWindowGetMessage(&m, 1)) OsInputDispatchMessage(&m);
    return 1;
}

// Paints at once on the calling thread instead of posting a paint message.
void OsWindowRepaint(OsWindowOwner* owner) {
    OsLockEnter(&s_windowLock);
    i32 i = FindIndex(owner);
    OsLockLeave(&s_windowLock);
    if (i >= 0) Paint((u32)i);
}

void OsWindowStartTimer(OsWindowOwner* owner, u32 ms) {
    RecordLock k(owner);
    // Timer 1 is the one that OsWindowStopTimer kills.
    if (k.r && k.r->window) HostWindowSetTimer(k.r->window, 1, ms);
}

void OsWindowStopTimer(OsWindowOwner* owner) {
    RecordLock k(owner);
    if (k.r && k.r->window) HostWindowKillTimer(k.r->window, 1);
}

// Fonts are only ever added, so a returned index holds until OsWindowDestroy. The array may move
// as it grows by 32, so pointers from FontOf are used only under the lock.
u32 OsWindowAddFont(OsWindowOwner* owner, i32 height, u32 bold, u32 underline) {
    RecordLock k(owner);
    OsWindowRecord* r = k.r;
    if (!r) EdAssertFail("window", "OsWindow", __LINE__);
    if (r->fontCount == r->fontCapacity) {
        u32 capacity = r->fontCapacity + 32;
        r->fonts = (OsWindowFont*)MemRealloc(r->fonts, capacity * sizeof(OsWindowFont), 0, "OsWindow", __LINE__);
        r->fontCapacity = capacity;
    }
    OsWindowFont* f = &r->fonts[r->fontCount];
    f->font = HostFontMake(height, bold ? 700 : 400, underline);
    f->height = f->font.height;
    return r->fontCount++;
}

u32 OsWindowFontHeight(OsWindowOwner* owner, u32 index) {
    RecordLock k(owner);
    return k.r ? FontOf(k.r, index)->height : 0;
}

u32 OsWindowTextLayout(OsWindowOwner* owner, u32 index) {
    if (OsGetCodePageGroup() == 0 || OsGetDefaultLanguage() == 0) return 0;
    u32 h = OsWindowFontHeight(owner, index);
    // Heights up to 11 pixels give 1, 12 to 17 give 2 and larger ones 3.
    return h <= 11 ? 1 : h <= 17 ? 2 : 3;
}

u32 OsWindowTextWidth(OsWindowOwner* owner, u32 index, const char* text) {
    RecordLock k(owner);
    if (!k.r || !k.r->painting) return 0;
    return HostFontTextWidth(&FontOf(k.r, index)->font, text, (u32)strlen(text));
}

// Draws one line per call and reports where the next begins, so a caller can loop until the text
// ends.
void OsWindowDrawText(OsWindowOwner* owner, const OsWindowTextArgs* args) {
    const char* text = args->text ? args->text : "";
    RecordLock k(owner);
    OsWindowRecord* r = k.r;
    if (!r || !r->painting) {
        // Outside a paint nothing is drawn, and the text is reported as used up so that such a
        // loop still ends.
        if (args->next) *args->next = text + strlen(text);
        return;
    }
    const HostFont* font = &FontOf(r, args->font)->font;
    const OsWindowRect& rect = args->rect;
    i32 rectWidth = rect.right - rect.left;
    i32 rectHeight = rect.bottom - rect.top;

    u32 len = 0;
    while (text[len] && text[len] != '\n') len++;
    u32 drawn = len;
    bool wrap = (args->flags & OS_TEXT_WRAP) != 0;
    if (wrap && (i32)HostFontTextWidth(font, text, len) > rectWidth) {
        // The characters that fit (at least one, so that every call moves on).
        u32 fit = 0;
        while (fit < len && (i32)HostFontTextWidth(font, text, fit + 1) <= rectWidth) fit++;
        if (fit == 0) fit = 1;
        drawn = fit;
        // Goes back to the last space that fits, unless the cut already falls before one. If 9
        // characters of "one two three" fit, "one two" is drawn and the next line starts at
        // "three". A word with no space before it is cut where the room ends.
        if (!IsCjkSetting() && text[fit] != ' ') {
            for (u32 at = fit; at-- > 0;) {
                if (text[at] == ' ') {
                    drawn = at;
                    break;
                }
            }
        }
    }

    i32 w = (i32)HostFontTextWidth(font, text, drawn);
    i32 h = (i32)font->height;
    i32 x = rect.left;
    if (args->flags & OS_TEXT_RIGHT) x = rect.right - w;
    else if (args->flags & OS_TEXT_CENTER) x = rect.left + (rectWidth - w) / 2;
    i32 y = rect.top;
    // Text taller than the rectangle is not centred but stays at the top, so its beginning remains
    // visible.
    if (args->flags & OS_TEXT_BOTTOM) y = rect.bottom - h;
    else if ((args->flags & OS_TEXT_VCENTER) && h <= rectHeight) y = rect.top + (rectHeight - h) / 2;

    HostSurface s;
    s.pixels = r->pixels;
    s.width = r->width;
    s.height = r->height;
    s.stride = r->width * 3;
    // Wrapped text may run past its rectangle up to the bitmap's edges; other text is cut at the
    // rectangle.
    if (wrap) {
        s.clipLeft = 0;
        s.clipTop = 0;
        s.clipRight = (i32)r->width;
        s.clipBottom = (i32)r->height;
    } else {
        s.clipLeft = rect.left;
        s.clipTop = rect.top;
        s.clipRight = rect.right;
        s.clipBottom = rect.bottom;
    }
    HostFontDrawText(&s, font, x, y, args->colour & 0xFFFFFF, text, drawn);

    // Skips the spaces at the break and then a single line feed, so an empty line survives:
    // "a\n\nb" takes three calls, the second drawing nothing.
    const char* next = text + drawn;
    while (*next == ' ') next++;
    if (*next == '\n') next++;
    if (args->next) *args->next = next;
}

HostWindow* OsWindowLast() { return s_last.load(); }

void OsWindowCenter(HostWindow* window) {
    if (!window || !HostWindowIsWindow(window)) return;
    HostRect r;
    HostWindowGetRect(window, &r);
    u32 sw, sh;
    HostScreenGetSize(&sw, &sh);
    i32 w = r.right - r.left;
    i32 h = r.bottom - r.top;
    i32 x = ((i32)sw - w) / 2;
    i32 y = ((i32)sh - h) / 2;
    // The right and bottom edges are corrected first and the left and top last, so a window larger
    // than the screen keeps its upper left corner visible: 1000 wide on 800 goes from -100 to -200
    // and then to 0.
    if (x + w > (i32)sw) x = (i32)sw - w;
    if (y + h > (i32)sh) y = (i32)sh - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    HostRect moved = {x, y, x + w, y + h};
    HostWindowSetRect(window, &moved);
}

// A window that is already minimized also gives true; only null or a handle that is no longer a
// window gives false.
bool OsWindowMinimize(HostWindow* window) {
    if (!window || !HostWindowIsWindow(window)) return false;
    if (!HostWindowIsMinimized(window)) HostWindowMinimize(window);
    return true;
}

void OsWindowRestore(HostWindow* window) {
    if (window && HostWindowIsWindow(window)) HostWindowRestore(window);
}
