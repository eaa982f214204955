// The window record as an X11 window: events of the display become the record's window
// messages, and changes of the record reach the display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

#include "Host/Os/OsClock.h"
#include "Host/Window/HostWindowX11.h"
#include "Host/Window/HostXRender.h"
#include "Host/Window/HostX11TestUtil.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestProcess.h"

namespace {

struct Msg {
    u32 message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Msg& o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

void PrintTo(const Msg& m, std::ostream* os) {
    *os << std::hex << "{0x" << m.message << ", 0x" << m.wParam << ", 0x" << m.lParam << "}";
}

// Every message waiting for the window, paints left out.
std::vector<Msg> Drain() {
    std::vector<Msg> out;
    HostMessage m;
    while (HostWindowGetMessage(&m, 0))
        if (m.message != WM_PAINT) out.push_back({m.message, m.wParam, m.lParam});
    return out;
}

class X11Window {
public:
    Display* d = nullptr;
    HostWindow* w = nullptr;
    Window id = 0;

    bool Open() {
        d = (Display*)HostX11Display();
        if (!d) return false;
        w = HostWindowCreate("X11Test", "first", WS_VISIBLE, 0, 10, 20, 100, 80, nullptr, 0);
        id = HostWindowX11Attach(w);
        XSync(d, False);
        Drain();  // what the server said about the new window
        return id != 0;
    }
    ~X11Window() {
        if (w) HostWindowDestroy(w);
        HostX11Close();
    }

    XEvent Key(int type, KeySym ks, u32 state) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = id;
        e.xkey.keycode = XKeysymToKeycode(d, ks);
        e.xkey.state = state;
        e.xkey.same_screen = True;
        return e;
    }
    XEvent Button(int type, u32 button, i32 x, i32 y, u32 state, Time time) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = id;
        e.xbutton.button = button;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.state = state;
        e.xbutton.time = time;
        return e;
    }
    std::vector<Msg> Feed(const XEvent& e) {
        HostWindowX11HandleEvent(&e);
        return Drain();
    }
};

intptr_t L(u32 v) { return (intptr_t)v; }

}  // namespace

TEST(HostWindowX11Child, DISABLED_EventsBecomeMessages) {
    X11Window x;
    ASSERT_TRUE(x.Open());
    const u32 a = 0x001E0001;  // scan code of A, one press
    const u32 held = 1u << 30, up = 3u << 30;

    // Keys: the virtual key from the symbol, the scan code of the physical key, and the
    // layout's character after a key-down.
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_a, 0)), (std::vector<Msg>{{WM_KEYDOWN, 0x41, L(a)}, {WM_CHAR, 'a', L(a)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_a, 0)),
              (std::vector<Msg>{{WM_KEYDOWN, 0x41, L(a | held)}, {WM_CHAR, 'a', L(a | held)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyRelease, XK_a, 0)), (std::vector<Msg>{{WM_KEYUP, 0x41, L(a | up)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_a, ShiftMask)),
              (std::vector<Msg>{{WM_KEYDOWN, 0x41, L(a)}, {WM_CHAR, 'A', L(a)}}));
    x.Feed(x.Key(KeyRelease, XK_a, ShiftMask));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_c, ControlMask)),
              (std::vector<Msg>{{WM_KEYDOWN, 0x43, L(0x002E0001)}, {WM_CHAR, 3, L(0x002E0001)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_Up, 0)), (std::vector<Msg>{{WM_KEYDOWN, 0x26, L(0x01480001)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_KP_Enter, 0)),
              (std::vector<Msg>{{WM_KEYDOWN, 0x0D, L(0x011C0001)}, {WM_CHAR, 13, L(0x011C0001)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_F4, Mod1Mask)), (std::vector<Msg>{{WM_SYSKEYDOWN, 0x73, L(0x203E0001)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_Return, Mod1Mask)),
              (std::vector<Msg>{{WM_SYSKEYDOWN, 0x0D, L(0x201C0001)}, {WM_SYSCHAR, 13, L(0x201C0001)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyRelease, XK_Return, Mod1Mask)), (std::vector<Msg>{{WM_SYSKEYUP, 0x0D, L(0xE01C0001)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_F10, 0)), (std::vector<Msg>{{WM_SYSKEYDOWN, 0x79, L(0x00440001)}}));
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_Delete, 0)), (std::vector<Msg>{{WM_KEYDOWN, 0x2E, L(0x01530001)}}));

    // Buttons, double clicks, the wheel (screen position) and moves.
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 1, 5, 6, 0, 1000)), (std::vector<Msg>{{WM_LBUTTONDOWN, 1, 0x60005}}));
    EXPECT_EQ(x.Feed(x.Button(ButtonRelease, 1, 5, 6, Button1Mask, 1100)),
              (std::vector<Msg>{{WM_LBUTTONUP, 0, 0x60005}}));
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 1, 6, 7, 0, 1300)), (std::vector<Msg>{{WM_LBUTTONDBLCLK, 1, 0x70006}}));
    x.Feed(x.Button(ButtonRelease, 1, 6, 7, Button1Mask, 1350));
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 1, 6, 7, 0, 1400)), (std::vector<Msg>{{WM_LBUTTONDOWN, 1, 0x70006}}));
    x.Feed(x.Button(ButtonRelease, 1, 6, 7, Button1Mask, 1450));
    // Too late, and too far, for a double click.
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 1, 6, 7, 0, 2000)), (std::vector<Msg>{{WM_LBUTTONDOWN, 1, 0x70006}}));
    x.Feed(x.Button(ButtonRelease, 1, 6, 7, Button1Mask, 2010));
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 1, 16, 7, 0, 2020)), (std::vector<Msg>{{WM_LBUTTONDOWN, 1, 0x70010}}));
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 3, 1, 2, Button1Mask | ShiftMask, 3000)),
              (std::vector<Msg>{{WM_RBUTTONDOWN, 1 | 2 | 4, 0x20001}}));
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 8, 1, 2, 0, 4000)), (std::vector<Msg>{{WM_XBUTTONDOWN, 0x10020, 0x20001}}));
    EXPECT_EQ(x.Feed(x.Button(ButtonRelease, 8, 1, 2, 0, 4010)), (std::vector<Msg>{{WM_XBUTTONUP, 0x10000, 0x20001}}));
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 4, 5, 6, 0, 5000)),
              (std::vector<Msg>{{WM_MOUSEWHEEL, 120u << 16, L((20 + 6) << 16 | (10 + 5))}}));
    EXPECT_EQ(x.Feed(x.Button(ButtonPress, 5, 5, 6, ControlMask, 5000)),
              (std::vector<Msg>{{WM_MOUSEWHEEL, 0xFF880000u | 8, L((20 + 6) << 16 | (10 + 5))}}));
    EXPECT_TRUE(x.Feed(x.Button(ButtonRelease, 5, 5, 6, 0, 5000)).empty());
    XEvent move{};
    move.xmotion = {MotionNotify, 0, False, x.d, x.id, 0, 0, 0, -3, 8, 0, 0, ShiftMask, 0, True};
    EXPECT_EQ(x.Feed(move), (std::vector<Msg>{{WM_MOUSEMOVE, 4, L(8u << 16 | 0xFFFD)}}));

    // Leaving the window, unless a button holds the pointer.
    XEvent leave{};
    leave.xcrossing.type = LeaveNotify;
    leave.xcrossing.display = x.d;
    leave.xcrossing.window = x.id;
    leave.xcrossing.mode = NotifyNormal;
    leave.xcrossing.detail = NotifyAncestor;
    EXPECT_EQ(x.Feed(leave), (std::vector<Msg>{{WM_MOUSELEAVE, 0, 0}}));
    leave.xcrossing.state = Button1Mask;
    EXPECT_TRUE(x.Feed(leave).empty());
    leave.xcrossing.state = 0;
    leave.xcrossing.detail = NotifyInferior;
    EXPECT_TRUE(x.Feed(leave).empty());

    // Focus: activation once per change.
    XEvent focus{};
    focus.xfocus = {FocusIn, 0, False, x.d, x.id, NotifyNormal, NotifyNonlinear};
    const std::vector<Msg> gained = {{WM_ACTIVATEAPP, 1, 0}, {WM_ACTIVATE, 1, 0}, {WM_SETFOCUS, 0, 0}};
    EXPECT_EQ(x.Feed(focus), gained);
    EXPECT_TRUE(x.Feed(focus).empty());
    focus.xfocus.type = FocusOut;
    EXPECT_EQ(x.Feed(focus), (std::vector<Msg>{{WM_ACTIVATE, 0, 0}, {WM_ACTIVATEAPP, 0, 0}, {WM_KILLFOCUS, 0, 0}}));
    // A key held across the focus loss is a new press afterwards, not a repeat.
    focus.xfocus.type = FocusIn;
    x.Feed(focus);
    x.Feed(x.Key(KeyPress, XK_a, 0));
    focus.xfocus.type = FocusOut;
    x.Feed(focus);
    EXPECT_EQ(x.Feed(x.Key(KeyPress, XK_a, 0))[0], (Msg{WM_KEYDOWN, 0x41, L(a)}));

    // The window manager moved and sized the window: the record follows.
    XEvent configure{};
    configure.xconfigure = {ConfigureNotify, 0, True, x.d, x.id, x.id, 30, 40, 200, 150, 0, None, False};
    EXPECT_EQ(x.Feed(configure),
              (std::vector<Msg>{{WM_SIZE, 0, L(150u << 16 | 200)}, {WM_MOVE, 0, L(40u << 16 | 30)}}));
    HostRect r;
    HostWindowGetRect(x.w, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 230);
    EXPECT_EQ(r.bottom, 190);
    EXPECT_TRUE(x.Feed(configure).empty());

    // Iconified by the window manager, then mapped again: minimised and restored.
    XEvent unmap{};
    unmap.xunmap = {UnmapNotify, 0, False, x.d, x.id, x.id, False};
    EXPECT_TRUE(x.Feed(unmap).empty());  // not iconic: an unmap of its own
    Atom wmState = XInternAtom(x.d, "WM_STATE", False);
    long iconic[2] = {IconicState, 0};
    XChangeProperty(x.d, x.id, wmState, wmState, 32, PropModeReplace, (unsigned char*)iconic, 2);
    EXPECT_EQ(x.Feed(unmap), (std::vector<Msg>{{WM_SIZE, 1, 0}}));
    EXPECT_TRUE(HostWindowIsMinimized(x.w));
    XEvent map{};
    map.xmap = {MapNotify, 0, False, x.d, x.id, x.id, False};
    EXPECT_EQ(x.Feed(map), (std::vector<Msg>{{WM_SIZE, 0, L(150u << 16 | 200)}}));
    EXPECT_FALSE(HostWindowIsMinimized(x.w));
    EXPECT_TRUE(x.Feed(map).empty());

    // The close button asks to close through the system command.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.display = x.d;
    close.xclient.window = x.id;
    close.xclient.message_type = XInternAtom(x.d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)XInternAtom(x.d, "WM_DELETE_WINDOW", False);
    EXPECT_EQ(x.Feed(close), (std::vector<Msg>{{WM_SYSCOMMAND, SC_CLOSE, 0}}));

    // Events of other windows are not ours.
    XEvent other = x.Key(KeyPress, XK_b, 0);
    other.xkey.window = x.id + 1;
    EXPECT_TRUE(x.Feed(other).empty());
}

TEST(HostWindowX11, EventsBecomeMessages) { HOST_RUN_ON_X_SERVER("HostWindowX11Child.DISABLED_EventsBecomeMessages"); }

TEST(HostWindowX11Child, DISABLED_RecordAndDisplayAgree) {
    X11Window x;
    ASSERT_TRUE(x.Open());
    // A key sent through the server arrives through the message queue.
    XEvent key = x.Key(KeyPress, XK_Escape, 0);
    key.xkey.root = DefaultRootWindow(x.d);
    ASSERT_TRUE(XSendEvent(x.d, x.id, False, KeyPressMask, &key));
    XSync(x.d, False);
    std::vector<Msg> got;
    for (int i = 0; i < 200 && got.empty(); i++) {
        HostMessage m;
        if (HostWindowGetMessage(&m, 1) && m.message != WM_PAINT) got.push_back({m.message, m.wParam, m.lParam});
    }
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], (Msg{WM_KEYDOWN, 0x1B, L(0x00010001)}));

    // The record's title, rectangle and visibility reach the display.
    HostWindowSetTitle(x.w, "second");
    HostRect r = {50, 60, 250, 210};
    HostWindowSetRect(x.w, &r);
    XSync(x.d, False);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(x.d, x.id, &name));
    EXPECT_STREQ(name, "second");
    XFree(name);
    XWindowAttributes at;
    ASSERT_TRUE(XGetWindowAttributes(x.d, x.id, &at));
    EXPECT_EQ(at.x, 50);
    EXPECT_EQ(at.y, 60);
    EXPECT_EQ(at.width, 200);
    EXPECT_EQ(at.height, 150);
    EXPECT_EQ(at.map_state, IsViewable);
    HostWindowShow(x.w, 0);
    XSync(x.d, False);
    ASSERT_TRUE(XGetWindowAttributes(x.d, x.id, &at));
    EXPECT_NE(at.map_state, IsViewable);
    // The display's own answer to the move does not come back as a change.
    Drain();
    HostWindowGetRect(x.w, &r);
    EXPECT_EQ(r.left, 50);

    // Destroying the record destroys its X11 window.
    HostWindowDestroy(x.w);
    x.w = nullptr;
    EXPECT_EQ(HostWindowX11Id(nullptr), 0u);
    EXPECT_EQ(HostWindowX11TypesChars(nullptr), 0u);
}

TEST(HostWindowX11, RecordAndDisplayAgree) {
    HOST_RUN_ON_X_SERVER("HostWindowX11Child.DISABLED_RecordAndDisplayAgree");
}

// The display stamps input with its own clock: a message keeps the time its event happened,
// on the machine's clock, however long the event waited to be read; an event without a stamp
// happened when it came, and so does one whose stamp lies far from the display's clock.
TEST(HostWindowX11Child, DISABLED_InputKeepsTheDisplaysTimes) {
    X11Window x;
    ASSERT_TRUE(x.Open());
    auto taken = [] {
        std::vector<u32> times;
        HostMessage m;
        while (HostWindowGetMessage(&m, 0))
            if (m.message == WM_KEYDOWN || m.message == WM_LBUTTONDOWN) times.push_back(m.time);
        return times;
    };
    const Time stamp = 5000000;
    XEvent first = x.Key(KeyPress, XK_w, 0), second = first;
    first.xkey.time = stamp;
    second.xkey.time = stamp + 50;
    HostWindowX11HandleEvent(&first);
    const std::vector<u32> a = taken();
    ExeTimeSetTestOffset(300);  // the second press is read 300 ms later
    HostWindowX11HandleEvent(&second);
    XEvent click = x.Button(ButtonPress, 1, 5, 5, 0, stamp + 80);
    HostWindowX11HandleEvent(&click);
    const std::vector<u32> b = taken();
    ASSERT_EQ(1u, a.size());
    ASSERT_EQ(2u, b.size());
    EXPECT_EQ(50u, b[0] - a[0]);
    EXPECT_EQ(80u, b[1] - a[0]);
    // Unstamped (sent with CurrentTime), or stamped a minute before the display's clock: now.
    XEvent unstamped = x.Key(KeyPress, XK_a, 0), stale = unstamped;
    stale.xkey.time = stamp - 60000;
    for (const XEvent& e : {unstamped, stale}) {
        const u32 before = ExeTimeGetMs();
        HostWindowX11HandleEvent(&e);
        const std::vector<u32> c = taken();
        ASSERT_EQ(1u, c.size());
        EXPECT_LE(before, c[0]);
        EXPECT_LE(c[0], ExeTimeGetMs());
    }
    ExeTimeSetTestOffset(0);
}

TEST(HostWindowX11, InputKeepsTheDisplaysTimes) {
    HOST_RUN_ON_X_SERVER("HostWindowX11Child.DISABLED_InputKeepsTheDisplaysTimes");
}

// A window shown at the size it was made with hears nothing about its size from the display,
// yet learns it as every shown window does: the drawing of a device window waits for it.
TEST(HostWindowX11Child, DISABLED_ShownWindowLearnsItsSize) {
    Display* d = (Display*)HostX11Display();
    ASSERT_NE(nullptr, d);
    HostWindow* w = HostWindowCreate("X11Test", "sized", 0, 0, 10, 20, 300, 200, nullptr, 0);
    ASSERT_NE(0u, HostWindowX11Attach(w));
    XSync(d, False);
    Drain();
    HostWindowShow(w, 1);
    XSync(d, False);
    std::vector<Msg> got;
    for (int i = 0; i < 50; i++) {  // what the display and the record say within half a second
        usleep(10000);
        HostWindowX11Pump();
        for (const Msg& m : Drain()) got.push_back(m);
    }
    int sizes = 0;
    for (const Msg& m : got)
        if (m.message == WM_SIZE) {
            EXPECT_EQ(m.lParam, L(200u << 16 | 300u));
            sizes++;
        }
    EXPECT_EQ(1, sizes);
    HostWindowDestroy(w);
    HostX11Close();
}

TEST(HostWindowX11, ShownWindowLearnsItsSize) { HOST_RUN_ON_X_SERVER("HostWindowX11Child.DISABLED_ShownWindowLearnsItsSize"); }

// The record's own cursor, its style and a clipped cursor reach the display: the X11
// window gets a cursor, a popup loses its frame, and a clip holds the pointer (nobody else
// can grab it) until it is freed.
TEST(HostWindowX11Child, DISABLED_CursorStyleAndClip) {
    X11Window x;
    ASSERT_TRUE(x.Open());
    std::vector<u32> colour(HOST_CURSOR_SIDE * HOST_CURSOR_SIDE, 0xFFFFFFFF);
    std::vector<u8> mask(HOST_CURSOR_MASK_BYTES, 0xF0);  // the left half of each byte clear
    HostCursor* c = HostCursorCreate(colour.data(), mask.data(), 3, 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(HostWindowX11CursorId(x.w), 0u);
    HostWindowSetCursor(x.w, c);
    EXPECT_NE(HostWindowX11CursorId(x.w), 0u);

    Atom motif = XInternAtom(x.d, "_MOTIF_WM_HINTS", False);
    auto decorations = [&]() -> long {
        XSync(x.d, False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        long v = -1;
        if (XGetWindowProperty(x.d, x.id, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 5)
            v = ((long*)data)[2];
        if (data) XFree(data);
        return v;
    };
    HostWindowSetStyle(x.w, WS_POPUP | WS_SYSMENU | WS_VISIBLE);
    EXPECT_EQ(decorations(), 0);
    HostWindowSetStyle(x.w, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_EQ(decorations(), 1);

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    auto grab = [&]() {
        int r = XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                             None, None, CurrentTime);
        if (r == GrabSuccess) XUngrabPointer(other, CurrentTime);
        XSync(other, False);
        return r;
    };
    HostRect r;
    HostWindowGetRect(x.w, &r);
    HostCursorClip(&r);
    XSync(x.d, False);
    EXPECT_EQ(grab(), AlreadyGrabbed);
    HostCursorClip(nullptr);
    XSync(x.d, False);
    EXPECT_EQ(grab(), GrabSuccess);
    XCloseDisplay(other);

    HostCursorDestroy(c);
    EXPECT_EQ(HostWindowGetCursor(x.w), nullptr);
    EXPECT_EQ(HostWindowX11CursorId(x.w), 0u);
}

TEST(HostWindowX11, CursorStyleAndClip) { HOST_RUN_ON_X_SERVER("HostWindowX11Child.DISABLED_CursorStyleAndClip"); }

namespace {

// The cursor the display shows now, as the display itself reports it (the XFixes extension's
// client library, loaded here as an oracle): premultiplied 0xAARRGGBB pixels, rows top down.
struct ShownCursor {
    unsigned width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<u32> pixels;
};

bool ReadShownCursor(Display* d, ShownCursor* out) {
    struct FixesCursorImage {
        short x, y;
        unsigned short width, height, xhot, yhot;
        unsigned long serial;
        unsigned long* pixels;
        Atom atom;
        const char* name;
    };
    static void* fixes = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!fixes) return false;
    auto get = (FixesCursorImage * (*)(Display*)) dlsym(fixes, "XFixesGetCursorImage");
    if (!get) return false;
    FixesCursorImage* image = get(d);
    if (!image) return false;
    out->width = image->width;
    out->height = image->height;
    out->hotX = image->xhot;
    out->hotY = image->yhot;
    out->pixels.assign(image->pixels, image->pixels + (size_t)image->width * image->height);
    XFree(image);
    return true;
}

// Shows the cursor of a picture over the window (the pointer put in the middle of it) and
// reads back what the display shows.
ShownCursor ShowCursorOf(X11Window& x, const std::vector<u32>& colour, const std::vector<u8>& mask) {
    ShownCursor shown;
    HostCursor* c = HostCursorCreate(colour.data(), mask.data(), 5, 7);
    EXPECT_NE(c, nullptr);
    if (!c) return shown;
    HostWindowSetCursor(x.w, c);
    EXPECT_TRUE(HostTestWaitFor([&] { return HostTestIsViewable(x.d, x.id); }, 10000));
    XWarpPointer(x.d, None, x.id, 0, 0, 0, 0, 50, 40);
    XSync(x.d, False);
    EXPECT_TRUE(ReadShownCursor(x.d, &shown)) << "the XFixes library is there to read the cursor";
    HostWindowSetCursor(x.w, nullptr);
    HostCursorDestroy(c);
    return shown;
}

}  // namespace

// A window's own cursor shows its picture's colours through the X Render extension: the
// pixels the mask hides are transparent, the picture's alpha is kept (premultiplied), the
// hotspot is the picture's. Without the X Render library the cursor keeps two colours: the
// dark red and blue rows share their mean colour, as the light green and white rows do.
TEST(HostWindowX11Child, DISABLED_TheCursorShowsItsColoursOrTwoWithoutRender) {
    const u32 side = HOST_CURSOR_SIDE;
    std::vector<u32> colour(side * side);
    std::vector<u8> mask(HOST_CURSOR_MASK_BYTES, 0);
    const u32 rows[4] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0x80FFFFFF};  // red, blue, green, half white
    for (u32 y = 0; y < side; y++) {
        for (u32 px = 0; px < side; px++) colour[y * side + px] = rows[y / 8];
        mask[y * 4] = 0xF0;  // the first four columns are hidden
    }
    auto at = [&](const ShownCursor& s, u32 px, u32 y) { return s.pixels[y * s.width + px]; };
    {
        X11Window x;
        ASSERT_TRUE(x.Open());
        ShownCursor s = ShowCursorOf(x, colour, mask);
        ASSERT_EQ(s.width, side);
        ASSERT_EQ(s.height, side);
        EXPECT_EQ(s.hotX, 5u);
        EXPECT_EQ(s.hotY, 7u);
        EXPECT_EQ(at(s, 10, 3), 0xFFFF0000u);
        EXPECT_EQ(at(s, 10, 11), 0xFF0000FFu);
        EXPECT_EQ(at(s, 31, 20), 0xFF00FF00u);
        EXPECT_EQ(at(s, 10, 28), 0x80808080u) << "half white, premultiplied";
        for (u32 y : {0u, 12u, 31u}) EXPECT_EQ(at(s, 2, y), 0u) << "hidden by the mask";
    }
    HostXRenderSetLibrary("libDuskmereHasNoXRender.so.1");
    {
        X11Window x;
        ASSERT_TRUE(x.Open());
        ShownCursor s = ShowCursorOf(x, colour, mask);
        ASSERT_EQ(s.width, side);
        EXPECT_EQ(at(s, 10, 3), 0xFF7F007Fu) << "dark: the mean of red and blue";
        EXPECT_EQ(at(s, 10, 11), 0xFF7F007Fu);
        EXPECT_EQ(at(s, 31, 20), 0xFF7FFF7Fu) << "light: the mean of green and white";
        EXPECT_EQ(at(s, 10, 28), 0xFF7FFF7Fu);
        EXPECT_EQ(at(s, 2, 12), 0u);
    }
    HostXRenderSetLibrary(nullptr);
}

TEST(HostWindowX11, TheCursorShowsItsColoursOrTwoWithoutRender) {
    HOST_RUN_ON_X_SERVER("HostWindowX11Child.DISABLED_TheCursorShowsItsColoursOrTwoWithoutRender");
}

TEST(HostWindowX11, WithoutDisplayNothingIsReal) {
    HostX11Close();
    const char* saved = getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    HostWindow* w = HostWindowCreate("X11Test", "t", WS_VISIBLE, 0, 0, 0, 10, 10, nullptr, 0);
    EXPECT_EQ(HostX11Display(), nullptr);
    EXPECT_EQ(HostWindowX11Attach(w), 0u);
    EXPECT_EQ(HostWindowX11Pump(), 0u);
    EXPECT_EQ(HostWindowX11TypesChars(w), 0u);
    HostWindowDestroy(w);
    HostX11Close();
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

namespace {

std::atomic<int> g_lostCalls{0};
std::string g_lostDisplay;
std::atomic<bool> g_lostOnAnotherThread{false};
pthread_t g_testThread;

void OnLost(const char* display) {
    g_lostDisplay = display;
    g_lostOnAnotherThread = !pthread_equal(pthread_self(), g_testThread);
    g_lostCalls++;
}

}  // namespace

// Run in a fresh process: a lost display takes the windows out of the shared list for good.
TEST(HostWindowX11Child, TheDisplayGoingAway) {
    if (!TestIsChild()) GTEST_SKIP();
    HostTestXServer server;
    if (!server.Start()) _exit(77);
    HostX11Close();
    setenv("DISPLAY", server.Display().c_str(), 1);
    g_testThread = pthread_self();
    HostWindowSetDisplayLostProc(OnLost);
    HostWindow* w = HostWindowCreate("Quillfen_Test_Class", "Lost", 0, 0, 10, 20, 100, 80, nullptr, 0);
    HostWindowShow(w, 1);
    unsigned long x11 = 0;
    ASSERT_EQ(1u, HostWindowFindAny("Quillfen", "Lost", 255, &x11, nullptr));
    ASSERT_NE(0u, x11) << "shown on the display";

    server.Stop();
    // The next look at the display meets the broken connection.
    EXPECT_TRUE(HostTestWaitFor(
        [] {
            HostWindowPeekMessage();
            return HostWindowDisplayLost() != 0;
        },
        10000));
    EXPECT_TRUE(HostTestWaitFor([] { return g_lostCalls.load() != 0; }, 10000));
    EXPECT_EQ(1, g_lostCalls.load());
    EXPECT_EQ(server.Display(), g_lostDisplay);
    EXPECT_TRUE(g_lostOnAnotherThread.load()) << "told on a thread of its own";
    EXPECT_EQ(0u, HostWindowHasDisplay());
    EXPECT_EQ(1u, HostWindowIsUnattended()) << "nobody sees a dialog any more";
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Lost", 255, nullptr, nullptr)) << "no copy to hand over to";
    // The windows go on as records, without the display, and are not listed again.
    HostWindowSetTitle(w, "Lost again");
    HostWindowShow(w, 0);
    HostWindowShow(w, 1);
    EXPECT_EQ(0u, HostWindowX11Pump());
    EXPECT_EQ(0u, HostWindowFindAny("Quillfen", "Lost again", 255, nullptr, nullptr));
    HostMessage m;
    EXPECT_EQ(1u, HostWindowGetMessage(&m, 1)) << "the window's own messages still come";
    HostWindowDestroy(w);
    EXPECT_EQ(1, g_lostCalls.load()) << "once";
    HostWindowSetDisplayLostProc(nullptr);
}

// The X server ends under the program (the desktop session ends): the connection's break is
// told once, on a thread of its own, with the display's name; from then on the program has no
// display and its windows leave the list that a second copy looks in to hand over.
TEST(HostWindowX11, TheDisplayGoingAwayIsToldAndItsWindowsLeaveTheList) {
    const std::string out = std::string(TestDataRoot()) + "/display-lost.out";
    const int rc = TestRunSelf({"--gtest_filter=HostWindowX11Child.TheDisplayGoingAway"},
                               {"DM_CHILD=1", std::string("TMPDIR=") + TestDataRoot()}, out);
    if (rc == 77) GTEST_SKIP() << "no X server (Xvfb) can be started";
    EXPECT_EQ(0, rc) << TestReadFile(out);
}
