// Headless modal dialogs: controls, the modal loop, user actions and a plain rendering of
// the controls into the dialog's picture.
#include "Host/Window/HostDialog.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The system's dialog font, 8 points: its base units (pixels per 4 horizontal and per 8
// vertical dialog units) and the built-in font's height that stands in for it.
const u32 kDefaultPoints = 8;
const u32 kBaseX = 6;
const u32 kBaseY = 13;
const u32 kDefaultFontHeight = 11;
// Used for new edit fields and again when a limit of 0 is set.
const u32 kDefaultLimit = 32767;
// FillRect writes the lowest byte of a colour first; these are greys with three equal bytes, so
// the order does not show.
const u32 kFaceColour = 0xF0F0F0;
const u32 kTextColour = 0x000000;
const u32 kGreyColour = 0x808080;
const u32 kShadowColour = 0xA0A0A0;

// Private messages of the user's actions.
enum : u32 {
    // Posted by the HostDialog functions and handled in DialogWindowProc, so the change to a
    // control happens inside the modal loop and not on the caller's thread.
    HOST_DLG_CLICK = WM_USER + 0x100,  // wParam id
    HOST_DLG_CHAR = WM_USER + 0x101,   // wParam id, lParam character
};

// One control, filled from its template item by HostDialogRun. Fields that change after that are
// read and written under s_lock.
struct HostControl {
    u32 id;
    u32 kind;
    u32 style;
    HostRect rect;  // client coordinates
    u32 visible;
    u32 enabled;
    u32 checked;
    // Most bytes that typing may bring the text to; HostDialogSetItemText does not apply it.
    u32 limit;
    HostFont font;
    u32 hasFont;
    char* text;  // malloc'd, never null
};

// A template's font and the base units that follow from it.
struct HostDialogUnits {
    u32 baseX, baseY;  // pixels per 4 horizontal and per 8 vertical dialog units
    u32 fontHeight;    // the built-in font's height in pixels
};

// The state of one running dialog. HostDialogRun allocates and frees it; outside callers hold the
// window alone and reach this record through the live list.
struct HostDialog {
    HostDialog* nextLive;
    HostDialogUnits units;
    HostWindow* window;
    HostDialogProc proc;
    uintptr_t userData;
    // The answer of HostDialogRun, valid once ended is set.
    intptr_t endCode;
    u32 ended;
    // The control that typed characters go to, 0 for none.
    u32 focusId;
    u32 pressedId;  // the button the left mouse button went down on, 0 none
    u32 count;
    HostControl* controls;
};

// Control state is read by other threads (tests, the waiting caller): one lock for all,
// and the dialogs whose windows live (until their WM_DESTROY has been handled).
pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
HostDialog* s_live;

// Under s_lock.
HostDialog* DialogOf(HostWindow* w) {
    for (HostDialog* d = s_live; d; d = d->nextLive)
        if (w && d->window == w) return d;
    return nullptr;
}

// Called at WM_DESTROY and once more at the end of HostDialogRun; a dialog no longer in the list
// is left alone, so the second call does no harm. It takes s_lock itself and must not be called
// with the lock held.
void Unlist(HostDialog* d) {
    pthread_mutex_lock(&s_lock);
    for (HostDialog** p = &s_live; *p; p = &(*p)->nextLive) {
        if (*p == d) {
            *p = d->nextLive;
            break;
        }
    }
    pthread_mutex_unlock(&s_lock);
}

// Needs s_lock. Accepts a null dialog so that the result of DialogOf can be passed straight in.
// When ids repeat, the first control in template order is found.
HostControl* ControlOf(HostDialog* d, u32 id) {
    if (!d) return nullptr;
    for (u32 i = 0; i < d->count; i++)
        if (d->controls[i].id == id) return &d->controls[i];
    return nullptr;
}

// Under s_lock: the visible, enabled control at a point of the client area (packed as the
// mouse messages pack it), or null.
HostControl* ControlAt(HostDialog* d, intptr_t point) {
    // Going through 16 signed bits keeps points left of or above the window negative: 0xFFFF
    // becomes -1, not 65535.
    i32 x = (i16)(u16)point, y = (i16)(u16)((u32)point >> 16);
    // Backwards, because painting runs forwards: where controls overlap, the one painted last is
    // on top and gets the mouse.
    for (u32 i = d->count; i-- > 0;) {
        HostControl* k = &d->controls[i];
        // Right and bottom edges lie outside the control, so two that touch never both claim a
        // point. Hidden and disabled controls let the point through to what lies beneath.
        if (k->visible && k->enabled && x >= k->rect.left && x < k->rect.right && y >= k->rect.top &&
            y < k->rect.bottom)
            return k;
    }
    return nullptr;
}

// A null text becomes an empty string; a null result means that memory ran out. The caller frees
// the copy.
char* DupText(const char* text) {
    if (!text) text = "";
    size_t n = strlen(text);
    char* p = (char*)malloc(n + 1);
    if (p) memcpy(p, text, n + 1);
    return p;
}

// ---- rendering ----

struct Canvas {
    // Three bytes a pixel, rows packed without padding.
    u8* pixels;
    u32 width, height;
};

// Right and bottom are exclusive. The rectangle is clipped to the canvas first, so callers may
// pass coordinates outside it; an empty or inverted one draws nothing.
void FillRect(Canvas* c, i32 l, i32 t, i32 r, i32 b, u32 colour) {
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > (i32)c->width) r = (i32)c->width;
    if (b > (i32)c->height) b = (i32)c->height;
    for (i32 y = t; y < b; y++) {
        u8* p = c->pixels + ((u64)y * c->width + (u32)l) * 3;
        for (i32 x = l; x < r; x++, p += 3) {
            p[0] = (u8)colour;
            p[1] = (u8)(colour >> 8);
            p[2] = (u8)(colour >> 16);
        }
    }
}

// The frame lies inside the rectangle, one pixel thick, hence the last row and column at bottom -
// 1 and right - 1.
void FrameRect(Canvas* c, HostRect r, u32 colour) {
    FillRect(c, r.left, r.top, r.right, r.top + 1, colour);
    FillRect(c, r.left, r.bottom - 1, r.right, r.bottom, colour);
    FillRect(c, r.left, r.top, r.left + 1, r.bottom, colour);
    FillRect(c, r.right - 1, r.top, r.right, r.bottom, colour);
}

// The text without its mnemonic marks ("&&" is one '&').
void StripMnemonic(const char* in, char* out, u32 bytes) {
    // "&Save && quit" gives "Save & quit"; a single mark at the very end is dropped too. Longer
    // text is cut to bytes - 1 characters, leaving room for the terminator, so bytes must be at
    // least 1.
    u32 n = 0;
    for (const char* p = in; *p && n + 1 < bytes; p++) {
        if (*p == '&') {
            if (p[1] != '&') continue;
            p++;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

// Draws text in the rectangle: lines break at line ends and, when wrap is set, at the last
// blank that fits. Answers the bottom of the last line.
void DrawLines(Canvas* c, const HostFont* font, HostRect r, const char* text, u32 colour, bool wrap, bool centre) {
    HostSurface s = {c->pixels, c->width, c->height, c->width * 3, r.left, r.top, r.right, r.bottom};
    u32 advance = HostFontAdvance(font);
    // Characters to a line: 60 pixels at an advance of 6 hold 10. At least 1 is assumed, or a very
    // narrow rectangle would wrap without ever moving forward.
    u32 fit = advance ? (u32)((r.right - r.left) > 0 ? (r.right - r.left) : 0) / advance : 0;
    if (fit == 0) fit = 1;
    i32 y = r.top;
    // Centring down the rectangle counts one line of text, which suits button labels.
    if (centre) y = r.top + ((r.bottom - r.top) - (i32)font->height) / 2;
    const char* p = text;
    while (*p && y < r.bottom) {
        u32 len = 0;
        while (p[len] && p[len] != '\r' && p[len] != '\n') len++;
        u32 take = len;
        if (wrap && len > fit) {
            take = fit;
            // The search begins at the character just past the fitting ones, since a blank there
            // lets the full width be used. With room for 10, "Hello big world" breaks after "Hello
            // big". It stops before index 0, where a blank would give an empty line and no
            // progress; with no blank found the word is cut at the width.
            for (u32 k = fit; k > 0; k--) {
                if (p[k] == ' ') {
                    take = k;
                    break;
                }
            }
        }
        i32 x = r.left;
        if (centre) x = r.left + ((r.right - r.left) - (i32)HostFontTextWidth(font, p, take)) / 2;
        HostFontDrawText(&s, font, x, y, colour, p, take);
        y += (i32)font->height + 1;
        p += take;
        while (*p == ' ' && take < len) p++;
        // Takes one line end, be it CR, LF or CR LF, so an empty line in the text still moves down
        // by a line.
        if (*p == '\r') p++;
        if (*p == '\n') p++;
    }
}

void PaintDialog(HostWindow* w, HostDialog* d) {
    HostRect wr;
    HostWindowGetRect(w, &wr);
    Canvas c;
    c.width = (u32)(wr.right - wr.left);
    c.height = (u32)(wr.bottom - wr.top);
    // A window with no area, or with a side over 8192 pixels, is not painted; this also bounds the
    // allocation below.
    if (!c.width || !c.height || c.width > 8192 || c.height > 8192) return;
    c.pixels = (u8*)malloc((u64)c.width * c.height * 3);
    if (!c.pixels) return;
    FillRect(&c, 0, 0, (i32)c.width, (i32)c.height, kFaceColour);
    HostFont dlgFont = HostFontMake(-(i32)d->units.fontHeight, 400, 0);
    // Held while the controls are read, since another thread may replace a text or font in the
    // middle of painting.
    pthread_mutex_lock(&s_lock);
    for (u32 i = 0; i < d->count; i++) {
        HostControl* k = &d->controls[i];
        if (!k->visible) continue;
        const HostFont* font = k->hasFont ? &k->font : &dlgFont;
        u32 colour = k->enabled ? kTextColour : kGreyColour;
        // Labels are cut to 1023 characters here; edit text is drawn straight from the control and
        // is not cut.
        char shown[1024];
        HostRect r = k->rect;
        switch (k->kind) {
            case HOST_CONTROL_STATIC:
                StripMnemonic(k->text, shown, sizeof shown);
                DrawLines(&c, font, r, shown, colour, true, false);
                break;
            case HOST_CONTROL_BUTTON:
                StripMnemonic(k->text, shown, sizeof shown);
                if ((k->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
                    i32 box = 11;
                    // Centres the box down the control: 17 pixels of height leave 3 above an
                    // 11-pixel box.
                    i32 top = r.top + ((r.bottom - r.top) - box) / 2;
                    FillRect(&c, r.left, top, r.left + box, top + box, 0xFFFFFF);
                    FrameRect(&c, {r.left, top, r.left + box, top + box}, kTextColour);
                    if (k->checked) {
                        // Two diagonals make a cross. Starting at 2 and ending at 8 leaves one
                        // clear pixel between the cross and the frame.
                        for (i32 j = 2; j < box - 2; j++) {
                            FillRect(&c, r.left + j, top + j, r.left + j + 1, top + j + 1, colour);
                            FillRect(&c, r.left + box - 1 - j, top + j, r.left + box - j, top + j + 1, colour);
                        }
                    }
                    DrawLines(&c, font, {r.left + box + 4, r.top, r.right, r.bottom}, shown, colour, false, false);
                } else {
                    FrameRect(&c, r, kShadowColour);
                    // The default button gets a second, darker frame just inside the first.
                    if ((k->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                        FrameRect(&c, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kTextColour);
                    DrawLines(&c, font, r, shown, colour, false, true);
                }
                break;
            case HOST_CONTROL_EDIT:
                FillRect(&c, r.left, r.top, r.right, r.bottom, k->enabled ? 0xFFFFFF : kFaceColour);
                FrameRect(&c, r, kShadowColour);
                // Inset to keep clear of the frame. Marks are not stripped, because an '&' in an
                // edit field is the user's own text.
                DrawLines(&c, font, {r.left + 3, r.top + 2, r.right - 3, r.bottom - 2}, k->text, colour, false,
                          false);
                break;
        }
    }
    pthread_mutex_unlock(&s_lock);
    HostWindowPresent(w, c.pixels, c.width, c.height);
    free(c.pixels);
}

// ---- the dialog window ----

intptr_t CallProc(HostWindow* w, HostDialog* d, u32 message, uintptr_t wParam, intptr_t lParam) {
    // Must be called without s_lock: the procedure may call HostDialog functions, which take that
    // lock, and it is not recursive. Without a procedure the answer is 0, which the callers read
    // as not handled.
    return d->proc ? d->proc(w, message, wParam, lParam) : 0;
}

// Handles the dialog's window messages: it keeps the state of the controls itself and passes to
// the dialog's procedure what that has to decide. Mouse and keyboard input is turned into the
// private click and character messages, so real input and the HostDialog functions end in the same
// code.
intptr_t DialogWindowProc(HostWindow* w, u32 message, uintptr_t wParam, intptr_t lParam) {
    // lParam is the record that HostDialogRun gave to the window's creation. Listing it here lets
    // the procedure use the HostDialog functions from WM_INITDIALOG on.
    if (message == WM_CREATE) {
        HostDialog* created = (HostDialog*)lParam;
        HostWindowSetUserData(w, (uintptr_t)created);
        pthread_mutex_lock(&s_lock);
        created->window = w;
        created->nextLive = s_live;
        s_live = created;
        pthread_mutex_unlock(&s_lock);
        return 0;
    }
    HostDialog* d = (HostDialog*)HostWindowGetUserData(w);
    // Before WM_CREATE has stored the record there is no dialog to ask.
    if (!d) return HostWindowDefProc(w, message, wParam, lParam);
    switch (message) {
        case WM_PAINT:
            PaintDialog(w, d);
            return 0;
        case HOST_DLG_CLICK: {
            pthread_mutex_lock(&s_lock);
            HostControl* k = ControlOf(d, (u32)wParam);
            // Tested when the message is handled, not when it was posted: a button hidden or
            // disabled in between ignores the click.
            bool go = k && k->kind == HOST_CONTROL_BUTTON && k->visible && k->enabled;
            // Toggled before WM_COMMAND goes out, so the procedure already reads the new state.
            if (go && (k->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) k->checked = !k->checked;
            pthread_mutex_unlock(&s_lock);
            if (go) {
                HostWindowInvalidate(w);
                // The id fills the low 16 bits and the high ones stay 0, the notification code of
                // a plain click.
                CallProc(w, d, WM_COMMAND, (u32)wParam & 0xFFFF, 0);
            }
            return 0;
        }
        case HOST_DLG_CHAR: {
            pthread_mutex_lock(&s_lock);
            HostControl* k = ControlOf(d, (u32)wParam);
            if (k && k->kind == HOST_CONTROL_EDIT && k->visible && k->enabled && !(k->style & ES_READONLY)) {
                char ch = (char)lParam;
                // Enter is stored as CR LF, and just in a multi-line field that wants it;
                // elsewhere it is dropped.
                bool newline = ch == '\r' && (k->style & ES_MULTILINE) && (k->style & ES_WANTRETURN);
                u32 add = newline ? 2 : 1;
                size_t len = strlen(k->text);
                // The whole addition must fit: with a limit of 10 and 9 characters present, a
                // letter goes in but a line end, which needs 2, does not.
                if (len + add <= k->limit && (newline || ch != '\r')) {
                    // The result is kept apart from k->text, so that when memory runs out the old
                    // text is still there and still owned.
                    char* grown = (char*)realloc(k->text, len + add + 1);
                    if (grown) {
                        k->text = grown;
                        if (newline) {
                            grown[len] = '\r';
                            grown[len + 1] = '\n';
                        } else {
                            grown[len] = ch;
                        }
                        grown[len + add] = 0;
                    }
                }
            }
            pthread_mutex_unlock(&s_lock);
            HostWindowInvalidate(w);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            // A button is clicked when the mouse button goes up over the control it went down
            // on; a press on an edit field focuses it.
            pthread_mutex_lock(&s_lock);
            HostControl* k = ControlAt(d, lParam);
            u32 id = k ? k->id : 0, click = 0;
            if (message == WM_LBUTTONDOWN) {
                // Remembers a pressed button; a press on anything else clears it, as 0 stands for
                // none.
                d->pressedId = k && k->kind == HOST_CONTROL_BUTTON ? id : 0;
                if (k && k->kind == HOST_CONTROL_EDIT) d->focusId = id;
            } else {
                // Letting go over another control, or over nothing, gives no click. The press is
                // forgotten either way.
                click = d->pressedId && d->pressedId == id ? id : 0;
                d->pressedId = 0;
            }
            pthread_mutex_unlock(&s_lock);
            // Sent after the lock is released, because the click handler takes it again.
            if (click) HostWindowSend(w, HOST_DLG_CLICK, click, 0);
            return 0;
        }
        case WM_CHAR: {
            // Typing goes to the focused edit field.
            pthread_mutex_lock(&s_lock);
            u32 focus = d->focusId;
            pthread_mutex_unlock(&s_lock);
            // Printable ASCII and Enter pass; other characters, backspace among them, are ignored,
            // so typing can add to a text but not remove from it.
            bool typed = (wParam >= 0x20 && wParam < 0x7F) || wParam == '\r';
            if (focus && typed) HostWindowSend(w, HOST_DLG_CHAR, focus, (intptr_t)wParam);
            return 0;
        }
        case WM_SYSCOMMAND:
            // The procedure comes first; a non-zero answer means it has dealt with the command and
            // the window must not close.
            if (CallProc(w, d, message, wParam, lParam)) return 0;
            // The low four bits of a system command are used by the system itself and have to be
            // masked off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                HostWindowSend(w, WM_CLOSE, 0, 0);
                return 0;
            }
            return HostWindowDefProc(w, message, wParam, lParam);
        case WM_CLOSE:
            // Closing does not end the dialog by itself. Unless the procedure handles WM_CLOSE it
            // gets a Cancel command, and the dialog goes on until HostDialogEnd is called.
            if (!CallProc(w, d, message, wParam, lParam)) CallProc(w, d, WM_COMMAND, IDCANCEL, 0);
            return 0;
        case WM_DESTROY:
            // The procedure runs while the dialog is still listed, so it can read its controls one
            // last time; after Unlist the HostDialog functions no longer find it.
            CallProc(w, d, message, wParam, lParam);
            Unlist(d);
            return 0;
        default:
            return CallProc(w, d, message, wParam, lParam);
    }
}

}  // namespace

namespace {

// The template's font and base units. The system's 8-point dialog font keeps its well-known
// base units. Another point size gets the built-in font at the height it asks for (4 pixels
// to 3 points), and base units that follow that font: its character advance across and its
// height with two pixels of leading down (13 for the 11-pixel font). The built-in font is of
// fixed pitch, so a label sized for its text in a proportional font holds it whole.
HostDialogUnits UnitsOf(const HostDialogTemplate* t) {
    if (t->pointSize == 0 || t->pointSize == kDefaultPoints) return {kBaseX, kBaseY, kDefaultFontHeight};
    // Adding 1 before dividing by 3 rounds to the nearest pixel: 10 points give 13 (from 13.33),
    // 11 points give 15 (from 14.67).
    u32 height = ((u32)t->pointSize * 4 + 1) / 3;
    HostFont font = HostFontMake(-(i32)height, 400, 0);
    return {HostFontAdvance(&font), font.height + 2, font.height};
}

}  // namespace

// Builds the controls from the template, creates the window and runs messages until the dialog
// ends, all on the calling thread. Answers the code given to HostDialogEnd, 0 when the loop
// stopped without one, and -1 when memory or the window could not be had.
intptr_t HostDialogRun(const HostDialogTemplate* t, HostWindow* owner, HostDialogProc proc, intptr_t param) {
    (void)owner;
    HostDialog* d = (HostDialog*)calloc(1, sizeof(HostDialog));
    if (!d) return -1;
    d->proc = proc;
    d->units = UnitsOf(t);
    const i32 baseX = (i32)d->units.baseX, baseY = (i32)d->units.baseY;
    d->count = t->count;
    // Room for at least one control, since calloc may answer null for a size of 0 and that would
    // look like a failure.
    d->controls = (HostControl*)calloc(t->count ? t->count : 1, sizeof(HostControl));
    if (!d->controls) {
        free(d);
        return -1;
    }
    for (u32 i = 0; i < t->count; i++) {
        const HostDialogItem& it = t->items[i];
        HostControl& k = d->controls[i];
        k.id = it.id;
        k.kind = it.kind;
        k.style = it.style;
        k.rect.left = it.x * baseX / 4;
        k.rect.top = it.y * baseY / 8;
        // The right edge is converted from the sum, not added as a converted width, so neighbours
        // share an edge. With 6 base pixels, x 5 and width 5 give edges 7 and 15, and an item at x
        // 10 also begins at 15; a width converted alone would end at 14.
        k.rect.right = (it.x + it.cx) * baseX / 4;
        k.rect.bottom = (it.y + it.cy) * baseY / 8;
        k.visible = (it.style & WS_VISIBLE) ? 1 : 0;
        k.enabled = (it.style & WS_DISABLED) ? 0 : 1;
        k.limit = kDefaultLimit;
        k.text = DupText("");
    }
    u32 width = (u32)(t->cx * baseX / 4);
    u32 height = (u32)(t->cy * baseY / 8);
    u32 sw, sh;
    HostScreenGetSize(&sw, &sh);
    i32 x = t->x * baseX / 4;
    i32 y = t->y * baseY / 8;
    // Centring on the screen replaces the template's position.
    if (t->style & DS_CENTER) {
        x = ((i32)sw - (i32)width) / 2;
        y = ((i32)sh - (i32)height) / 2;
    }
    HostWindow* w = HostWindowCreate(HOST_DIALOG_CLASS, t->title, t->style, t->exStyle, x, y, width, height,
                                     DialogWindowProc, (intptr_t)d);
    intptr_t code = -1;
    if (w) {
        // Sent before any message is fetched. If the procedure ends the dialog here, the loop
        // below does not run at all.
        CallProc(w, d, WM_INITDIALOG, 0, param);
        // The loop stops when HostDialogEnd was called, the window is gone, or no further message
        // is delivered.
        HostMessage m;
        while (!d->ended && HostWindowIsWindow(w) && HostWindowGetMessage(&m, 1)) HostWindowDispatch(&m);
        // Read before the window is destroyed, so a HostDialogEnd made during WM_DESTROY no longer
        // changes the answer.
        code = d->ended ? d->endCode : 0;
        HostWindowDestroy(w);
    }
    Unlist(d);  // when the window was never made
    // Freed after Unlist, when no other thread can reach these controls through the list.
    for (u32 i = 0; i < d->count; i++) free(d->controls[i].text);
    free(d->controls);
    free(d);
    return code;
}

// Marks the dialog as ended and leaves the window alone, so it may be called from inside the
// procedure: HostDialogRun sees the mark once the current message returns and destroys the window
// itself. A second call replaces the code; a window that is no live dialog is ignored.
void HostDialogEnd(HostWindow* dialog, intptr_t code) {
    pthread_mutex_lock(&s_lock);
    HostDialog* d = DialogOf(dialog);
    if (d) {
        d->endCode = code;
        d->ended = 1;
    }
    pthread_mutex_unlock(&s_lock);
}

HostWindow* HostDialogFind() { return HostWindowFind(HOST_DIALOG_CLASS); }

void HostDialogSetUserData(HostWindow* dialog, uintptr_t value) {
    pthread_mutex_lock(&s_lock);
    HostDialog* d = DialogOf(dialog);
    if (d) d->userData = value;
    pthread_mutex_unlock(&s_lock);
}

uintptr_t HostDialogGetUserData(HostWindow* dialog) {
    pthread_mutex_lock(&s_lock);
    HostDialog* d = DialogOf(dialog);
    // An unknown dialog answers 0, the same as a value that was never set.
    uintptr_t v = d ? d->userData : 0;
    pthread_mutex_unlock(&s_lock);
    return v;
}

namespace {

// Runs fn on the control under the lock; answers 0 for an unknown control.
template <class F>
u32 WithControl(HostWindow* dialog, u32 id, F fn) {
    // fn runs with s_lock held, so it must not call a HostDialog function that takes the lock, or
    // the thread would wait for itself. A known control causes a repaint even when fn merely
    // reads.
    pthread_mutex_lock(&s_lock);
    HostDialog* d = DialogOf(dialog);
    HostControl* k = ControlOf(d, id);
    u32 r = k ? fn(d, k) : 0;
    // The window lives while its dialog is listed.
    if (k) HostWindowInvalidate(dialog);
    pthread_mutex_unlock(&s_lock);
    return r;
}

}  // namespace

u32 HostDialogSetItemText(HostWindow* dialog, u32 id, const char* text) {
    return WithControl(dialog, id, [&](HostDialog*, HostControl* k) -> u32 {
        // Copied before the old text is freed: when memory runs out the control keeps what it had
        // and the answer is 0.
        char* copy = DupText(text);
        if (!copy) return 0;
        free(k->text);
        k->text = copy;
        return 1;
    });
}

u32 HostDialogGetItemText(HostWindow* dialog, u32 id, char* out, u32 bytes) {
    // Done first so that an unknown control also leaves an empty string. With a buffer of 5 bytes,
    // "abcdefg" comes back as "abcd" and the answer is 4, the length copied and not the full one.
    if (bytes) out[0] = 0;
    return WithControl(dialog, id, [&](HostDialog*, HostControl* k) -> u32 {
        if (!bytes) return 0;
        size_t n = strlen(k->text);
        if (n >= bytes) n = bytes - 1;
        memcpy(out, k->text, n);
        out[n] = 0;
        return (u32)n;
    });
}

u32 HostDialogShowItem(HostWindow* dialog, u32 id, u32 show) {
    return WithControl(dialog, id, [&](HostDialog*, HostControl* k) -> u32 {
        k->visible = show ? 1 : 0;
        return 1;
    });
}

u32 HostDialogIsItemVisible(HostWindow* dialog, u32 id) {
    // 0 means hidden or unknown alike; the enabled and checked queries answer in the same way.
    return WithControl(dialog, id, [](HostDialog*, HostControl* k) -> u32 { return k->visible; });
}

u32 HostDialogEnableItem(HostWindow* dialog, u32 id, u32 enable) {
    return WithControl(dialog, id, [&](HostDialog*, HostControl* k) -> u32 {
        k->enabled = enable ? 1 : 0;
        return 1;
    });
}

u32 HostDialogIsItemEnabled(HostWindow* dialog, u32 id) {
    return WithControl(dialog, id, [](HostDialog*, HostControl* k) -> u32 { return k->enabled; });
}

u32 HostDialogCheckItem(HostWindow* dialog, u32 id, u32 checked) {
    return WithControl(dialog, id, [&](HostDialog*, HostControl* k) -> u32 {
        k->checked = checked ? 1 : 0;
        return 1;
    });
}

u32 HostDialogIsItemChecked(HostWindow* dialog, u32 id) {
    return WithControl(dialog, id, [](HostDialog*, HostControl* k) -> u32 { return k->checked; });
}

u32 HostDialogSetItemLimit(HostWindow* dialog, u32 id, u32 chars) {
    return WithControl(dialog, id, [&](HostDialog*, HostControl* k) -> u32 {
        // A text already longer than the new limit is not cut; it just takes no more typing.
        k->limit = chars ? chars : kDefaultLimit;
        return 1;
    });
}

u32 HostDialogSetItemFont(HostWindow* dialog, u32 id, const HostFont* font) {
    return WithControl(dialog, id, [&](HostDialog*, HostControl* k) -> u32 {
        k->hasFont = font ? 1 : 0;
        // The font is copied, so the caller's may go away. A null font returns the control to the
        // dialog's own.
        if (font) k->font = *font;
        return 1;
    });
}

u32 HostDialogSetFocus(HostWindow* dialog, u32 id) {
    return WithControl(dialog, id, [&](HostDialog* d, HostControl*) -> u32 {
        // Any known control is accepted, but typing has an effect just when it is an edit field.
        // An unknown id leaves the focus where it was.
        d->focusId = id;
        return 1;
    });
}

u32 HostDialogGetFocus(HostWindow* dialog) {
    pthread_mutex_lock(&s_lock);
    HostDialog* d = DialogOf(dialog);
    u32 id = d ? d->focusId : 0;
    pthread_mutex_unlock(&s_lock);
    return id;
}

u32 HostDialogGetItemRect(HostWindow* dialog, u32 id, HostRect* out) {
    return WithControl(dialog, id, [&](HostDialog*, HostControl* k) -> u32 {
        HostRect wr;
        // Client coordinates start at the window's own corner, as in PaintDialog, so adding that
        // corner gives the place on the screen.
        HostWindowGetRect(dialog, &wr);
        *out = {k->rect.left + wr.left, k->rect.top + wr.top, k->rect.right + wr.left, k->rect.bottom + wr.top};
        return 1;
    });
}

// Answers whether the click was posted, not whether it took effect: the dialog's thread handles it
// later and may find the button disabled.
u32 HostDialogClick(HostWindow* dialog, u32 id) { return HostWindowPost(dialog, HOST_DLG_CLICK, id, 0); }

u32 HostDialogType(HostWindow* dialog, u32 id, const char* text) {
    // One message a character. If posting fails midway the answer is 0, yet the characters before
    // it are already on their way. The text must not be null.
    for (const char* p = text; *p; p++)
        if (!HostWindowPost(dialog, HOST_DLG_CHAR, id, (u8)*p)) return 0;
    return 1;
}

// Takes the same way as a user closing the window: the system command, then WM_CLOSE, then Cancel,
// and the procedure may stop it at either of the first two.
u32 HostDialogClose(HostWindow* dialog) { return HostWindowPost(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }
