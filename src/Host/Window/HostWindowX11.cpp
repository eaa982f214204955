// Window records shown as X11 windows, and the display's events turned into their
// messages: keys carry the set-1 scan code of the physical key (the input layer's key codes
// come from it) and a virtual key from the key's symbol; characters come from the display's
// keyboard layout as WM_CHAR messages right after their key (WM_SYSCHAR with Alt).
#include "Host/Window/HostWindowX11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "Host/Os/OsClock.h"
#include "Host/Window/HostWindowList.h"
#include "Host/Window/HostXRender.h"

namespace {

const u32 kDoubleClickMs = 500;
const i32 kDoubleClickSlop = 2;  // pixels either way
const u32 kSizeRestored = 0, kSizeMinimized = 1;
const u32 kWaActive = 1;
const u32 kMkLButton = 0x01, kMkRButton = 0x02, kMkShift = 0x04, kMkControl = 0x08, kMkMButton = 0x10,
          kMkXButton1 = 0x20, kMkXButton2 = 0x40;
const u32 kMaxSide = 16384;

struct XWin {
    HostWindow* host;
    Window id;
    HostRect rect;  // what the display was last told or reported
    char title[260];
    u32 visible;
    u32 minimized;
    u32 focused;
    u32 xButtons;  // MK_XBUTTON1/2 held (X11 has no state bits for them)
    u32 picture;   // the record's pictures are put on the window (not drawn by OpenGL)
    GC gc;         // made on the first picture
    u8 keyDown[32];
    // The last button press, for double clicks.
    u32 clickButton;  // 0: none pending
    Time clickTime;
    i32 clickX, clickY;
    HostWindow* modalOwner;  // the window this one is the modal box of, null none
    Cursor custom;           // the record's own cursor, 0 none
    u32 styleShown, exStyleShown, fullShown;  // what the window manager was last told
    u32 styleTold;                            // it has been told once
};

pthread_mutex_t s_x11Lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
std::atomic<Display*> s_display{nullptr};
// The connection broke (the X server ended): nothing is asked of the display any more.
std::atomic<bool> s_lost{false};
std::atomic<HostDisplayLostProc> s_lostProc{nullptr};
char s_displayName[256];
bool s_tried;
Atom s_wmProtocols, s_wmDelete, s_wmState, s_netWmName, s_utf8;
std::vector<XWin*> s_x11Windows;
bool s_cursorHidden;
Cursor s_blankCursor;
XWin* s_grabbing;
HostRect s_confine;
bool s_confined;
Atom s_motifHints, s_netWmState, s_netWmStateAbove, s_netWmStateFullscreen;

struct Locked {
    Locked() { pthread_mutex_lock(&s_x11Lock); }
    ~Locked() { pthread_mutex_unlock(&s_x11Lock); }
};

// Requests on a window that is already gone must not end the process.
int IgnoreError(Display* display, XErrorEvent* e) {
    char text[128];
    XGetErrorText(display, e->error_code, text, sizeof text);
    fprintf(stderr, "HostWindowX11: %s (request %u)\n", text, e->request_code);
    return 0;
}

// The display while its connection holds; null without one or once it broke.
Display* Live() { return s_lost.load() ? nullptr : s_display.load(); }

void* TellLost(void*) {
    // A copy of the program without its display cannot show itself: no later start hands
    // over to it.
    HostWindowListWithdraw();
    if (HostDisplayLostProc proc = s_lostProc.load()) proc(s_displayName);
    return nullptr;
}

// The connection broke. Xlib's own handling ends the process with exit() on whatever thread
// met the break, in the middle of its work: here the break is only noted, the calls on the
// display return at once from then on, and the program hears of it on a thread of its own
// (this one may hold any lock, Xlib's among them).
void MarkLost() {
    if (s_lost.exchange(true)) return;
    // Nobody sees a window any more: a dialog reports instead of waiting for an answer.
    HostWindowSetUnattended(1);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int started = pthread_create(&thread, &attr, TellLost, nullptr);
    pthread_attr_destroy(&attr);
    if (started == 0) pthread_setname_np(thread, "HostDisplayLost");
    else TellLost(nullptr);
}

// Whether the server's end of the connection closed (a hang-up, also while what it sent before
// still waits to be read). Nothing is taken from the connection.
bool ServerGone(Display* d) {
    pollfd p = {ConnectionNumber(d), POLLRDHUP, 0};
    int n;
    do n = poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

int OnIoError(Display*) {
    MarkLost();
    return 0;
}

void OnIoErrorExit(Display*, void*) { MarkLost(); }

XWin* FindHost(HostWindow* window) {
    for (XWin* x : s_x11Windows)
        if (x->host == window) return x;
    return nullptr;
}

XWin* FindId(Window id) {
    for (XWin* x : s_x11Windows)
        if (x->id == id) return x;
    return nullptr;
}

intptr_t Pack(i32 x, i32 y) { return (intptr_t)(((u32)(u16)y << 16) | (u16)x); }

void Post(XWin* x, u32 message, uintptr_t wParam, intptr_t lParam) { HostWindowPost(x->host, message, wParam, lParam); }

// The display stamps its input with its own millisecond clock, which runs at the machine's
// rate from an origin of its own: the gap between the two is taken from the event that came
// soonest after its stamp, so that an event that waited (a busy machine, a busy display)
// keeps the time it happened. An event sent without a time (CurrentTime), or one that would
// lie more than ten seconds back (a stamp from another clock), happened when it came.
u32 s_displayOffset;
bool s_displayOffsetKnown;

u32 EventTime(Time stamp) {
    const u32 now = ExeTimeGetMs();
    if (stamp == CurrentTime) return now;
    const u32 offset = now - (u32)stamp;
    if (!s_displayOffsetKnown || (i32)(offset - s_displayOffset) < 0 || (i32)(offset - s_displayOffset) > 10000) {
        s_displayOffset = offset;
        s_displayOffsetKnown = true;
    }
    return (u32)stamp + s_displayOffset;
}

void PostInput(XWin* x, Time stamp, u32 message, uintptr_t wParam, intptr_t lParam) {
    HostWindowPostAt(x->host, message, wParam, lParam, EventTime(stamp));
}

// ---- keys ----

// The set-1 scan code of an X11 key code (the display's evdev numbering), bit 8 for the
// extended keys; 0 for keys without one.
u32 ScanOfKeycode(u32 keycode) {
    if (keycode < 8) return 0;
    u32 e = keycode - 8;
    struct Ext {
        u8 evdev, scan;
    };
    static const Ext kExtended[] = {
        {69, 0x45},  {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47},
        {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50}, {109, 0x51},
        {110, 0x52}, {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
    };
    for (const Ext& k : kExtended)
        if (k.evdev == e) return 0x100 | k.scan;
    if (e >= 1 && e <= 88 && e != 84 && e != 85) return e;
    return 0;
}

// The virtual key of a key symbol (the symbol of the key without modifiers), 0 for none.
u32 VkOfKeysym(KeySym ks) {
    if (ks >= XK_a && ks <= XK_z) return 0x41 + (u32)(ks - XK_a);
    if (ks >= XK_A && ks <= XK_Z) return 0x41 + (u32)(ks - XK_A);
    if (ks >= XK_0 && ks <= XK_9) return 0x30 + (u32)(ks - XK_0);
    if (ks >= XK_F1 && ks <= XK_F24) return 0x70 + (u32)(ks - XK_F1);
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return 0x60 + (u32)(ks - XK_KP_0);
    static const struct {
        KeySym ks;
        u8 vk;
    } kKeys[] = {
        {XK_BackSpace, 0x08},  {XK_Tab, 0x09},          {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},
        {XK_KP_Enter, 0x0D},   {XK_Shift_L, 0x10},      {XK_Shift_R, 0x10},      {XK_Control_L, 0x11},
        {XK_Control_R, 0x11},  {XK_Alt_L, 0x12},        {XK_Alt_R, 0x12},        {XK_Meta_L, 0x12},
        {XK_Pause, 0x13},      {XK_Caps_Lock, 0x14},    {XK_Escape, 0x1B},       {XK_space, 0x20},
        {XK_Prior, 0x21},      {XK_Next, 0x22},         {XK_End, 0x23},          {XK_Home, 0x24},
        {XK_Left, 0x25},       {XK_Up, 0x26},           {XK_Right, 0x27},        {XK_Down, 0x28},
        {XK_Print, 0x2C},      {XK_Insert, 0x2D},       {XK_Delete, 0x2E},       {XK_KP_Prior, 0x21},
        {XK_KP_Next, 0x22},    {XK_KP_End, 0x23},       {XK_KP_Home, 0x24},      {XK_KP_Left, 0x25},
        {XK_KP_Up, 0x26},      {XK_KP_Right, 0x27},     {XK_KP_Down, 0x28},      {XK_KP_Insert, 0x2D},
        {XK_KP_Delete, 0x2E},  {XK_KP_Begin, 0x0C},     {XK_Super_L, 0x5B},      {XK_Super_R, 0x5C},
        {XK_Menu, 0x5D},       {XK_KP_Multiply, 0x6A},  {XK_KP_Add, 0x6B},       {XK_KP_Subtract, 0x6D},
        {XK_KP_Decimal, 0x6E}, {XK_KP_Divide, 0x6F},    {XK_Num_Lock, 0x90},     {XK_Scroll_Lock, 0x91},
        {XK_semicolon, 0xBA},  {XK_equal, 0xBB},        {XK_comma, 0xBC},        {XK_minus, 0xBD},
        {XK_period, 0xBE},     {XK_slash, 0xBF},        {XK_grave, 0xC0},        {XK_bracketleft, 0xDB},
        {XK_backslash, 0xDC},  {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE},   {XK_less, 0xE2},
    };
    for (const auto& k : kKeys)
        if (k.ks == ks) return k.vk;
    return 0;
}

// The character a key press types on the display's layout, 0 for none.
u32 CharOfKey(XKeyEvent* e) {
    char text[8];
    KeySym ks = NoSymbol;
    int n = XLookupString(e, text, sizeof text, &ks, nullptr);
    if (ks == XK_Delete || ks == XK_KP_Delete) return 0;                      // the delete key types nothing
    if (ks >= 0x01000100 && ks <= 0x0110FFFF) return (u32)(ks - 0x01000000);  // Unicode symbols
    if (n == 1) return (u8)text[0];                                           // Latin-1
    return 0;
}

void HandleKey(XWin* x, XKeyEvent* e) {
    bool down = e->type == KeyPress;
    u32 keycode = e->keycode & 0xFF;
    u32 bit = 1u << (keycode & 7);
    bool wasDown = (x->keyDown[keycode >> 3] & bit) != 0;
    if (down) x->keyDown[keycode >> 3] |= (u8)bit;
    else x->keyDown[keycode >> 3] &= (u8)~bit;
    Display* d = e->display;
    KeySym plain = XkbKeycodeToKeysym(d, (KeyCode)keycode, (int)XkbGroupForCoreState(e->state), 0);
    u32 vk = VkOfKeysym(plain);
    u32 scan = ScanOfKeycode(keycode);
    bool alt = (e->state & Mod1Mask) || vk == 0x12;
    bool ctrl = (e->state & ControlMask) != 0;
    bool sys = (alt && !ctrl) || vk == 0x79;  // Alt chords and F10 are the system's keys
    u32 lParam = 1u | (scan & 0xFF) << 16 | (scan & 0x100 ? 1u << 24 : 0u) | (alt && !ctrl ? 1u << 29 : 0u);
    if (!down || wasDown) lParam |= 1u << 30;
    if (!down) lParam |= 1u << 31;
    u32 message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    PostInput(x, e->time, message, vk, (intptr_t)lParam);
    if (down) {
        u32 ch = CharOfKey(e);
        if (ch) PostInput(x, e->time, sys ? WM_SYSCHAR : WM_CHAR, ch, (intptr_t)lParam);
    }
}

// ---- mouse ----

u32 MkFlags(XWin* x, u32 state) {
    u32 mk = x->xButtons;
    if (state & Button1Mask) mk |= kMkLButton;
    if (state & Button3Mask) mk |= kMkRButton;
    if (state & ShiftMask) mk |= kMkShift;
    if (state & ControlMask) mk |= kMkControl;
    if (state & Button2Mask) mk |= kMkMButton;
    return mk;
}

// X11 button -> the message of its press (0 for none), its MK flag and its XBUTTON number.
u32 ButtonDownMessage(u32 button, u32* mk, u32* xNumber) {
    *xNumber = 0;
    switch (button) {
    case 1: *mk = kMkLButton; return WM_LBUTTONDOWN;
    case 2: *mk = kMkMButton; return WM_MBUTTONDOWN;
    case 3: *mk = kMkRButton; return WM_RBUTTONDOWN;
    case 8: *mk = kMkXButton1, *xNumber = 1; return WM_XBUTTONDOWN;
    case 9: *mk = kMkXButton2, *xNumber = 2; return WM_XBUTTONDOWN;
    default: *mk = 0; return 0;
    }
}

void HandleButton(XWin* x, XButtonEvent* e) {
    bool down = e->type == ButtonPress;
    if (e->button == 4 || e->button == 5) {
        if (!down) return;
        i32 delta = e->button == 4 ? 120 : -120;
        u32 wParam = (u32)(u16)(i16)delta << 16 | MkFlags(x, e->state);
        PostInput(x, e->time, WM_MOUSEWHEEL, wParam, Pack(x->rect.left + e->x, x->rect.top + e->y));
        return;
    }
    u32 mk, xNumber;
    u32 message = ButtonDownMessage(e->button, &mk, &xNumber);
    if (!message) return;
    if (xNumber) x->xButtons = down ? x->xButtons | mk : x->xButtons & ~mk;
    u32 flags = MkFlags(x, e->state);
    flags = down ? flags | mk : flags & ~mk;
    if (down) {
        bool dbl = x->clickButton == e->button && e->time - x->clickTime <= kDoubleClickMs &&
                   abs(e->x - x->clickX) <= kDoubleClickSlop && abs(e->y - x->clickY) <= kDoubleClickSlop;
        if (dbl) {
            message += 2;  // the double-click message follows the button's up message
            x->clickButton = 0;
        } else {
            x->clickButton = e->button;
            x->clickTime = e->time;
            x->clickX = e->x;
            x->clickY = e->y;
        }
    } else {
        message += 1;
    }
    PostInput(x, e->time, message, (uintptr_t)(xNumber << 16 | flags), Pack(e->x, e->y));
}

// ---- focus, placement, close ----

void SetFocused(XWin* x, u32 focused) {
    if (x->focused == focused) return;
    x->focused = focused;
    if (focused) {
        Post(x, WM_ACTIVATEAPP, 1, 0);
        Post(x, WM_ACTIVATE, kWaActive, 0);
        Post(x, WM_SETFOCUS, 0, 0);
    } else {
        memset(x->keyDown, 0, sizeof x->keyDown);
        x->clickButton = 0;
        Post(x, WM_ACTIVATE, 0, 0);
        Post(x, WM_ACTIVATEAPP, 0, 0);
        Post(x, WM_KILLFOCUS, 0, 0);
    }
}

void HandleConfigure(XWin* x, XConfigureEvent* e) {
    i32 left = e->x, top = e->y;
    if (!e->send_event) {  // relative to a frame: ask where the client area is on the screen
        Window child;
        int rx, ry;
        if (XTranslateCoordinates(e->display, x->id, DefaultRootWindow(e->display), 0, 0, &rx, &ry, &child))
            left = rx, top = ry;
    }
    HostRect r = {left, top, left + e->width, top + e->height};
    bool moved = r.left != x->rect.left || r.top != x->rect.top;
    bool sized = r.right - r.left != x->rect.right - x->rect.left || r.bottom - r.top != x->rect.bottom - x->rect.top;
    if (!moved && !sized) return;
    x->rect = r;
    HostWindowSetRect(x->host, &r);
    if (sized) Post(x, WM_SIZE, kSizeRestored, Pack(e->width, e->height));
    if (moved) Post(x, WM_MOVE, 0, Pack(left, top));
}

// Whether the window manager has iconified the window.
bool IsIconic(Display* d, Window id) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(d, id, s_wmState, 0, 2, False, s_wmState, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        iconic = format == 32 && count >= 1 && ((long*)data)[0] == IconicState;
        XFree(data);
    }
    return iconic;
}

void HandleMapping(XWin* x, XEvent* e) {
    if (e->type == UnmapNotify) {
        if (!x->visible || x->minimized || !IsIconic(e->xany.display, x->id)) return;
        x->minimized = 1;
        HostWindowMinimize(x->host);
        Post(x, WM_SIZE, kSizeMinimized, 0);
    } else if (x->minimized && x->visible) {
        x->minimized = 0;
        HostWindowRestore(x->host);
        Post(x, WM_SIZE, kSizeRestored, Pack(x->rect.right - x->rect.left, x->rect.bottom - x->rect.top));
    }
}

// Under the lock: the record's last picture on its window again.
void PutStoredPicture(XWin* x) {
    u32 width = 0, height = 0;
    if (!HostWindowGetPicture(x->host, &width, &height) || !width || !height) return;
    std::vector<u8> copy((size_t)width * height * 3);
    if (HostWindowCopyPicture(x->host, copy.data(), (u32)copy.size(), &width, &height))
        HostWindowX11PutPicture(x->host, copy.data(), width, height);
}

// The modal box whose owner the window is, or null.
XWin* ModalBoxOf(XWin* owner) {
    for (XWin* x : s_x11Windows)
        if (x->modalOwner && x->modalOwner == owner->host) return x;
    return nullptr;
}

void Handle(XEvent* e) {
    XWin* x = FindId(e->xany.window);
    if (!x) return;
    if (XWin* box = ModalBoxOf(x)) {
        switch (e->type) {
        case ButtonPress: XRaiseWindow(e->xany.display, box->id); return;
        case KeyPress:
        case KeyRelease:
        case ButtonRelease:
        case MotionNotify: return;  // the owner waits for its box
        default: break;
        }
    }
    switch (e->type) {
    case KeyPress:
    case KeyRelease: HandleKey(x, &e->xkey); break;
    case ButtonPress:
    case ButtonRelease: HandleButton(x, &e->xbutton); break;
    case MotionNotify:
        PostInput(x, e->xmotion.time, WM_MOUSEMOVE, MkFlags(x, e->xmotion.state), Pack(e->xmotion.x, e->xmotion.y));
        break;
    case LeaveNotify:
        // Not while a button or the hidden cursor holds the pointer: it has not left then.
        if (e->xcrossing.mode == NotifyNormal && e->xcrossing.detail != NotifyInferior && !s_grabbing &&
            !(e->xcrossing.state & (Button1Mask | Button2Mask | Button3Mask)))
            Post(x, WM_MOUSELEAVE, 0, 0);
        break;
    case FocusIn:
    case FocusOut:
        if (e->xfocus.mode == NotifyGrab || e->xfocus.mode == NotifyUngrab) break;
        if (e->xfocus.detail == NotifyPointer || e->xfocus.detail == NotifyInferior) break;
        SetFocused(x, e->type == FocusIn ? 1 : 0);
        break;
    case ConfigureNotify: HandleConfigure(x, &e->xconfigure); break;
    case MapNotify:
    case UnmapNotify: HandleMapping(x, e); break;
    case Expose:
        if (e->xexpose.count != 0) break;
        if (x->picture) PutStoredPicture(x);  // at once, even while its owner is busy
        HostWindowInvalidate(x->host);
        break;
    case ClientMessage:
        if (e->xclient.message_type == s_wmProtocols && (Atom)e->xclient.data.l[0] == s_wmDelete)
            Post(x, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    default: break;
    }
}

// Under the lock: the cursor's visibility on every window, the pointer held by the first
// visible one while the cursor is hidden.
void ApplyCursor(Display* d) {
    if (s_cursorHidden && !s_blankCursor) {
        static const char kNone[1] = {0};
        Pixmap empty = XCreateBitmapFromData(d, DefaultRootWindow(d), kNone, 1, 1);
        XColor black{};
        s_blankCursor = XCreatePixmapCursor(d, empty, empty, &black, &black, 0, 0);
        XFreePixmap(d, empty);
    }
    XWin* holder = nullptr;
    XWin* confine = nullptr;
    for (XWin* x : s_x11Windows) {
        if (s_cursorHidden) XDefineCursor(d, x->id, s_blankCursor);
        else if (x->custom) XDefineCursor(d, x->id, x->custom);
        else XUndefineCursor(d, x->id);
        bool shown = x->visible && !x->minimized;
        if (!holder && s_cursorHidden && shown) holder = x;
        if (!confine && s_confined && shown && memcmp(&x->rect, &s_confine, sizeof s_confine) == 0) confine = x;
    }
    // A confining window holds the pointer inside itself (showing its cursor).
    if (confine) holder = confine;
    static bool s_grabConfines;
    if (holder != s_grabbing || (holder && s_grabConfines != (holder == confine))) {
        if (s_grabbing) XUngrabPointer(d, CurrentTime);
        s_grabbing = nullptr;
        Cursor shape = s_cursorHidden ? s_blankCursor : holder ? holder->custom : None;
        if (holder &&
            XGrabPointer(d, holder->id, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, holder == confine ? holder->id : None, shape, CurrentTime) == GrabSuccess) {
            s_grabbing = holder;
            s_grabConfines = holder == confine;
        }
    }
    XFlush(d);
}

}  // namespace

void* HostX11Display() {
    Locked hold;
    if (!s_tried) {
        s_tried = true;
        const char* name = getenv("DISPLAY");
        if (name && *name) {
            XInitThreads();
            Display* d = XOpenDisplay(name);
            if (d) {
                snprintf(s_displayName, sizeof s_displayName, "%s", name);
                XSetErrorHandler(IgnoreError);
                XSetIOErrorHandler(OnIoError);
                XSetIOErrorExitHandler(d, OnIoErrorExit, nullptr);
                s_wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
                s_wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
                s_wmState = XInternAtom(d, "WM_STATE", False);
                s_netWmName = XInternAtom(d, "_NET_WM_NAME", False);
                s_utf8 = XInternAtom(d, "UTF8_STRING", False);
                s_motifHints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
                s_netWmState = XInternAtom(d, "_NET_WM_STATE", False);
                s_netWmStateAbove = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
                s_netWmStateFullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
                Bool supported = False;
                XkbSetDetectableAutoRepeat(d, True, &supported);  // held keys repeat presses only
                s_display = d;
            }
        }
    }
    return Live();
}

void HostWindowSetDisplayLostProc(HostDisplayLostProc proc) { s_lostProc.store(proc); }

u32 HostWindowDisplayLost() { return s_lost.load() ? 1 : 0; }

void HostX11Close() {
    Locked hold;
    // A connection that broke takes no more requests; its record is freed all the same.
    Display* d = s_display.load();
    Display* live = Live();
    for (XWin* x : s_x11Windows) {
        if (live && x->gc) XFreeGC(live, x->gc);
        if (live && x->custom) XFreeCursor(live, x->custom);
        if (live) XDestroyWindow(live, x->id);
        delete x;
    }
    s_x11Windows.clear();
    if (d) HostXRenderForgetDisplay(d);
    if (d) XCloseDisplay(d);
    s_display = nullptr;
    s_lost = false;
    s_tried = false;
    s_blankCursor = 0;
    s_grabbing = nullptr;
}

namespace {

// Under the lock: what the window manager is told of a style: no frame without a caption
// (for a window made with one, only once its style changes: an overlapped window has a
// caption anyway), above the others when topmost, full screen for a popup covering the screen.
bool CoversScreen(const XWin* x, u32 style) {
    u32 sw, sh;
    HostScreenGetSize(&sw, &sh);
    return (style & WS_POPUP) && x->rect.left <= 0 && x->rect.top <= 0 && x->rect.right >= (i32)sw &&
           x->rect.bottom >= (i32)sh;
}

void TellStyle(Display* d, XWin* x, u32 style, u32 exStyle, bool full) {
    const u32 kCaption = 0x00C00000;
    bool frameless = (style & kCaption) != kCaption && ((style & WS_POPUP) || x->styleTold);
    x->styleTold = 1;
    long motif[5] = {2, 0, frameless ? 0 : 1, 0, 0};  // flags: decorations
    XChangeProperty(d, x->id, s_motifHints, s_motifHints, 32, PropModeReplace, (const unsigned char*)motif, 5);
    bool above = (exStyle & WS_EX_TOPMOST) != 0;
    if (!x->visible) {
        Atom states[2];
        int n = 0;
        if (above) states[n++] = s_netWmStateAbove;
        if (full) states[n++] = s_netWmStateFullscreen;
        XChangeProperty(d, x->id, s_netWmState, XA_ATOM, 32, PropModeReplace, (const unsigned char*)states, n);
        return;
    }
    // A mapped window's state goes through the window manager.
    const Atom which[2] = {s_netWmStateAbove, s_netWmStateFullscreen};
    const bool on[2] = {above, full};
    for (u32 i = 0; i < 2; i++) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = x->id;
        e.xclient.message_type = s_netWmState;
        e.xclient.format = 32;
        e.xclient.data.l[0] = on[i] ? 1 : 0;  // add or remove
        e.xclient.data.l[1] = (long)which[i];
        e.xclient.data.l[3] = 1;  // a normal application
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
}

// Under the lock: the record's X11 window, made when it has none.
XWin* AttachLocked(Display* d, HostWindow* window) {
    if (XWin* known = FindHost(window)) return known;
    HostRect r;
    HostWindowGetRect(window, &r);
    u32 width = r.right > r.left ? (u32)(r.right - r.left) : 1, height = r.bottom > r.top ? (u32)(r.bottom - r.top) : 1;
    if (width > kMaxSide) width = kMaxSide;
    if (height > kMaxSide) height = kMaxSide;
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   LeaveWindowMask | FocusChangeMask | StructureNotifyMask | ExposureMask;
    Window id = XCreateWindow(d, DefaultRootWindow(d), r.left, r.top, width, height, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixel | CWEventMask, &a);
    if (!id) return nullptr;
    XSetWMProtocols(d, id, &s_wmDelete, 1);
    XSizeHints hints{};
    // The record's rectangle is the client area's: a window manager puts its frame around it.
    hints.flags = USPosition | USSize | PWinGravity;
    hints.win_gravity = StaticGravity;
    hints.x = r.left, hints.y = r.top, hints.width = (int)width, hints.height = (int)height;
    XSetWMNormalHints(d, id, &hints);
    char name[] = "duskmere", className[] = "Duskmere";
    XClassHint classHint = {name, className};
    XSetClassHint(d, id, &classHint);
    XWin* x = new XWin{};
    x->host = window;
    x->id = id;
    x->rect = HostRect{r.left, r.top, r.left + (i32)width, r.top + (i32)height};
    x->title[0] = 1;  // differs from every title: the first change sets it
    x->title[1] = 0;
    s_x11Windows.push_back(x);
    HostWindowX11Changed(window);
    ApplyCursor(d);
    return x;
}

// The display's true-colour layout of one channel: where its bits lie and how many.
struct Channel {
    u32 shift, bits;
};

Channel ChannelOf(unsigned long mask) {
    Channel c = {0, 0};
    if (!mask) return c;
    while (!(mask & 1)) mask >>= 1, c.shift++;
    while (mask & 1) mask >>= 1, c.bits++;
    if (c.bits > 8) c.shift += c.bits - 8, c.bits = 8;  // deeper channels keep the top 8 bits
    return c;
}

unsigned long Place(u8 value, Channel c) { return (unsigned long)(value >> (8 - c.bits)) << c.shift; }

}  // namespace

unsigned long HostWindowX11Attach(HostWindow* window) {
    Display* d = (Display*)HostX11Display();
    if (!d || !HostWindowIsWindow(window)) return 0;
    Locked hold;
    XWin* x = AttachLocked(d, window);
    if (!x) return 0;
    x->picture = 0;  // its owner draws it
    return x->id;
}

unsigned long HostWindowX11Show(HostWindow* window) {
    Display* d = (Display*)HostX11Display();
    if (!d || !HostWindowIsWindow(window)) return 0;
    if (HostWindowGetStyle(window) & WS_CHILD) return 0;
    Locked hold;
    bool known = FindHost(window) != nullptr;
    XWin* x = AttachLocked(d, window);
    if (!x) return 0;
    if (!known) {
        x->picture = 1;
        HostWindowInvalidate(window);  // its picture goes on the new window at the next paint
    }
    return x->id;
}

void HostWindowX11PutPicture(HostWindow* window, const u8* pixels, u32 width, u32 height) {
    Display* d = Live();
    if (!d || !pixels || !width || !height || width > kMaxSide || height > kMaxSide) return;
    Locked hold;
    XWin* x = FindHost(window);
    if (!x || !x->picture) return;
    int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    int depth = DefaultDepth(d, screen);
    if (visual->c_class != TrueColor || depth < 15) return;  // no colour maps here
    XImage* image = XCreateImage(d, visual, (unsigned)depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!image) return;
    image->data = (char*)malloc((size_t)image->bytes_per_line * height);
    if (!image->data) {
        XDestroyImage(image);
        return;
    }
    Channel r = ChannelOf(visual->red_mask), g = ChannelOf(visual->green_mask), b = ChannelOf(visual->blue_mask);
    bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && r.bits == 8 && g.bits == 8 &&
                  b.bits == 8;
    for (u32 row = 0; row < height; row++) {
        const u8* p = pixels + (size_t)row * width * 3;  // blue, green, red
        if (direct) {
            u32* out = (u32*)(image->data + (size_t)row * (size_t)image->bytes_per_line);
            for (u32 col = 0; col < width; col++, p += 3)
                out[col] = (u32)p[2] << r.shift | (u32)p[1] << g.shift | (u32)p[0] << b.shift;
        } else {
            for (u32 col = 0; col < width; col++, p += 3)
                XPutPixel(image, (int)col, (int)row, Place(p[2], r) | Place(p[1], g) | Place(p[0], b));
        }
    }
    if (!x->gc) x->gc = XCreateGC(d, x->id, 0, nullptr);
    XPutImage(d, x->id, x->gc, image, 0, 0, 0, 0, width, height);
    XDestroyImage(image);  // frees the data too
    XFlush(d);
}

namespace {

// Under the lock: the shown windows kept topmost go back above the others, in the order they
// were made (a window manager keeps them so by their state; without one the stacking order is
// the program's own), so that a window shown or raised later goes under them as the system's
// topmost band has it.
void RaiseTopmost(Display* d, const XWin* except) {
    for (XWin* y : s_x11Windows)
        if (y != except && y->visible && !y->minimized && (y->exStyleShown & WS_EX_TOPMOST)) XRaiseWindow(d, y->id);
}

}  // namespace

void HostWindowBringToFront(unsigned long x11Id) {
    Display* d = (Display*)HostX11Display();
    if (!d || !x11Id) return;
    Locked hold;
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = x11Id;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // asked for by an application
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(d, x11Id);  // a window that is gone gives an error that is ignored
    for (XWin* x : s_x11Windows)
        if (x->id == x11Id && !(x->exStyleShown & WS_EX_TOPMOST)) RaiseTopmost(d, x);
    XFlush(d);
}

unsigned long HostWindowX11Id(HostWindow* window) {
    Locked hold;
    XWin* x = FindHost(window);
    return x ? x->id : 0;
}

u32 HostWindowX11TypesChars(HostWindow* window) { return Live() && HostWindowX11Id(window) ? 1 : 0; }

void HostWindowX11Changed(HostWindow* window) {
    Display* d = Live();
    if (!d) return;
    Locked hold;
    XWin* x = FindHost(window);
    if (!x) return;
    char title[sizeof x->title];
    HostWindowGetTitle(window, title, sizeof title);
    if (strcmp(title, x->title) != 0) {
        memcpy(x->title, title, sizeof title);
        XStoreName(d, x->id, title);
        XChangeProperty(d, x->id, s_netWmName, s_utf8, 8, PropModeReplace, (const unsigned char*)title,
                        (int)strlen(title));
    }
    HostRect r;
    HostWindowGetRect(window, &r);
    if (memcmp(&r, &x->rect, sizeof r) != 0) {
        x->rect = r;
        u32 width = r.right > r.left ? (u32)(r.right - r.left) : 1,
            height = r.bottom > r.top ? (u32)(r.bottom - r.top) : 1;
        XMoveResizeWindow(d, x->id, r.left, r.top, width < kMaxSide ? width : kMaxSide,
                          height < kMaxSide ? height : kMaxSide);
    }
    u32 style = HostWindowGetStyle(window), exStyle = HostWindowGetExStyle(window);
    u32 full = CoversScreen(x, style) ? 1 : 0;
    if (style != x->styleShown || exStyle != x->exStyleShown || full != x->fullShown) {
        x->styleShown = style;
        x->fullShown = full;
        const bool raised = (exStyle & WS_EX_TOPMOST) && !(x->exStyleShown & WS_EX_TOPMOST);
        x->exStyleShown = exStyle;
        TellStyle(d, x, style, exStyle, full);
        if (raised && x->visible && !x->minimized) XRaiseWindow(d, x->id);
    }
    u32 visible = HostWindowIsVisible(window), minimized = HostWindowIsMinimized(window);
    if (visible != x->visible || minimized != x->minimized) {
        x->visible = visible;
        x->minimized = minimized;
        if (!visible) XWithdrawWindow(d, x->id, DefaultScreen(d));
        else if (minimized) XIconifyWindow(d, x->id, DefaultScreen(d));
        else XMapRaised(d, x->id);
        if (visible && !minimized && !(exStyle & WS_EX_TOPMOST)) RaiseTopmost(d, x);
        ApplyCursor(d);
    }
    XFlush(d);
}

void HostWindowX11SetModal(HostWindow* box, HostWindow* owner) {
    Display* d = Live();
    if (!d || !owner || box == owner) return;
    Locked hold;
    XWin* x = FindHost(box);
    XWin* o = FindHost(owner);
    if (!x || !o) return;
    x->modalOwner = owner;
    XSetTransientForHint(d, x->id, o->id);
    XFlush(d);
}

void HostWindowX11Detach(HostWindow* window) {
    if (!s_display.load()) return;
    Locked hold;
    // Once the connection broke, the record goes without a word to the display.
    Display* d = Live();
    for (XWin* x : s_x11Windows)
        if (x->modalOwner == window) x->modalOwner = nullptr;
    for (size_t i = 0; i < s_x11Windows.size(); i++) {
        if (s_x11Windows[i]->host != window) continue;
        if (s_grabbing == s_x11Windows[i]) s_grabbing = nullptr;  // the grab ends with the window
        if (d && s_x11Windows[i]->gc) XFreeGC(d, s_x11Windows[i]->gc);
        if (d) XDestroyWindow(d, s_x11Windows[i]->id);
        if (d && s_x11Windows[i]->custom) XFreeCursor(d, s_x11Windows[i]->custom);
        delete s_x11Windows[i];
        s_x11Windows.erase(s_x11Windows.begin() + (long)i);
        if (d) {
            ApplyCursor(d);
            // Gone from the screen when the call returns, as a destroyed window is.
            XSync(d, False);
        }
        return;
    }
}

namespace {

// Under the lock: the colour cursor of a 32 x 32 picture through the X Render extension ->
// 0 where it is missing. The pixels the AND mask hides are transparent; the others keep
// their own alpha when the picture has any (as a 32-bit colour cursor does), else they are
// opaque.
Cursor MakeColourCursor(Display* d, const u32* colour, const u8* andMask, i32 hotX, i32 hotY) {
    const u32 side = HOST_CURSOR_SIDE, rowBytes = side / 8;
    auto hidden = [&](u32 i) { return (andMask[(i / side) * rowBytes + (i % side) / 8] & (0x80 >> (i % 8))) != 0; };
    bool ownAlpha = false;
    for (u32 i = 0; i < side * side; i++) ownAlpha |= !hidden(i) && (colour[i] >> 24) != 0;
    u32 argb[HOST_CURSOR_SIDE * HOST_CURSOR_SIDE];
    for (u32 i = 0; i < side * side; i++) {
        u32 c = colour[i], a = hidden(i) ? 0 : ownAlpha ? c >> 24 : 255;
        // Premultiplied, as the extension takes its pictures.
        u32 r = ((c >> 16 & 0xFF) * a + 127) / 255, g = ((c >> 8 & 0xFF) * a + 127) / 255, b = ((c & 0xFF) * a + 127) / 255;
        argb[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return HostXRenderCreateCursor(d, argb, (u32)hotX, (u32)hotY);
}

// Under the lock: the X11 cursor of a 32 x 32 picture: a colour cursor where the display and
// the X Render library allow it. Otherwise a core cursor, which has two colours: the visible
// pixels (AND mask bit 0) split into light and dark ones, each drawn in the mean colour of
// its group.
Cursor MakeCursor(Display* d, Window id, const HostCursor* cursor) {
    const u32* colour;
    const u8* andMask;
    i32 hotX, hotY;
    HostCursorGetImage(cursor, &colour, &andMask, &hotX, &hotY);
    if (Cursor made = MakeColourCursor(d, colour, andMask, hotX, hotY)) return made;
    const u32 side = HOST_CURSOR_SIDE, rowBytes = side / 8;
    char source[HOST_CURSOR_MASK_BYTES] = {}, shape[HOST_CURSOR_MASK_BYTES] = {};
    u64 sum[2][3] = {}, count[2] = {};
    for (u32 y = 0; y < side; y++) {
        for (u32 px = 0; px < side; px++) {
            if (andMask[y * rowBytes + px / 8] & (0x80 >> (px % 8))) continue;
            u32 c = colour[y * side + px];
            u32 r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            u32 light = (r * 299 + g * 587 + b * 114) / 1000 >= 128 ? 1 : 0;
            // XBM bit order: least significant bit first.
            shape[y * rowBytes + px / 8] |= (char)(1 << (px % 8));
            if (light) source[y * rowBytes + px / 8] |= (char)(1 << (px % 8));
            sum[light][0] += r, sum[light][1] += g, sum[light][2] += b;
            count[light]++;
        }
    }
    XColor fore{}, back{};
    XColor* group[2] = {&back, &fore};
    for (u32 k = 0; k < 2; k++) {
        u64 n = count[k] ? count[k] : 1;
        group[k]->red = (unsigned short)(sum[k][0] / n * 257);
        group[k]->green = (unsigned short)(sum[k][1] / n * 257);
        group[k]->blue = (unsigned short)(sum[k][2] / n * 257);
        group[k]->flags = DoRed | DoGreen | DoBlue;
    }
    Pixmap src = XCreateBitmapFromData(d, id, source, side, side);
    Pixmap mask = XCreateBitmapFromData(d, id, shape, side, side);
    Cursor made = XCreatePixmapCursor(d, src, mask, &fore, &back, (unsigned)hotX, (unsigned)hotY);
    XFreePixmap(d, src);
    XFreePixmap(d, mask);
    return made;
}

}  // namespace

void HostWindowX11CursorChanged(HostWindow* window) {
    Display* d = Live();
    if (!d) return;
    Locked hold;
    XWin* x = FindHost(window);
    if (!x) return;
    if (s_grabbing == x) {
        XUngrabPointer(d, CurrentTime);  // the grab's cursor is the old one
        s_grabbing = nullptr;
    }
    if (x->custom) XFreeCursor(d, x->custom);
    x->custom = 0;
    if (const HostCursor* c = HostWindowGetCursor(window)) x->custom = MakeCursor(d, x->id, c);
    ApplyCursor(d);
}

void HostWindowX11Confine(const HostRect* rect) {
    Locked hold;
    s_confined = rect != nullptr;
    s_confine = rect ? *rect : HostRect{};
    if (Display* d = Live()) {
        if (s_grabbing) XUngrabPointer(d, CurrentTime);
        s_grabbing = nullptr;
        ApplyCursor(d);
    }
}

unsigned long HostWindowX11CursorId(HostWindow* window) {
    if (!Live()) return 0;
    Locked hold;
    XWin* x = FindHost(window);
    return x ? x->custom : 0;
}

void HostWindowX11CursorShown(u32 shown) {
    Locked hold;
    s_cursorHidden = !shown;
    if (Display* d = Live()) ApplyCursor(d);
}

void HostWindowX11WarpPointer(i32 x, i32 y) {
    Display* d = Live();
    if (!d) return;
    Locked hold;
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XFlush(d);
}

u32 HostWindowX11Pump() {
    Display* d = Live();
    if (!d) return 0;
    Locked hold;
    // The pump is the connection's usual reader: an ended server is seen here, before Xlib's own
    // road for a broken connection runs (whose end, even with handlers that return, leaves its
    // locks as no caller expects them).
    if (ServerGone(d)) {
        MarkLost();
        return 1;
    }
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        Handle(&e);
    }
    return 1;
}

void HostWindowX11HandleEvent(const void* event) {
    Locked hold;
    XEvent e;
    memcpy(&e, event, sizeof e);
    Handle(&e);
}
