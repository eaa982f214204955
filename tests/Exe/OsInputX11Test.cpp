// The game window on an X server: the display's events reach the input records, each
// character once, and the close button ends the window.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <time.h>

#include <vector>

#include "Exe/OsInput.h"
#include "Host/Window/HostWindowX11.h"
#include "Host/Window/HostX11TestUtil.h"

namespace {

// Queues every message; the close message does not close the window by itself.
intptr_t X11QueueingProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    OsInputQueueMessage(window, message, (u32)wParam, (u32)lParam);
    return message == WM_CLOSE ? 0 : HostWindowDefProc(window, message, wParam, lParam);
}

}  // namespace

// gtest skips a DISABLED_ test in a normal run; the OsInputX11 test below passes this full name to
// HOST_RUN_ON_X_SERVER, so a rename must change both.
TEST(OsInputX11Child, DISABLED_DisplayEventsBecomeRecords) {
    OsInputReset();
    HostWindow* w = HostWindowCreate("GameWindow", "Game", WS_VISIBLE, 0, 0, 0, 320, 240, X11QueueingProc, 0);
    Window id = HostWindowX11Attach(w);
    ASSERT_NE(id, 0u);
    Display* d = (Display*)HostX11Display();
    XSync(d, False);
    // Creating the window can leave events and records of its own; both queues are emptied here so
    // that the comparison below sees just the events this test makes.
    OsInputPumpState state = {0, 0};
    while (OsInputPumpOne(&state)) {
    }
    OsInputRecord r;
    while (OsInputNext(&r)) {
    }

    // Fills XKeyEvent in field order and hands it straight to the handler, so the test needs
    // neither keyboard focus nor a real key press.
    auto key = [&](int type, KeySym ks, u32 mods) {
        XEvent e{};
        e.xkey = {type, 0, False, d, id, DefaultRootWindow(d), 0, 0, 0, 0, 0, 0, mods, XKeysymToKeycode(d, ks), True};
        HostWindowX11HandleEvent(&e);
    };
    // X reports the modifiers as they were just before the event: the Shift press carries 0, its
    // release still ShiftMask.
    key(KeyPress, XK_Shift_L, 0);
    key(KeyPress, XK_a, ShiftMask);
    key(KeyRelease, XK_a, ShiftMask);
    key(KeyRelease, XK_Shift_L, ShiftMask);
    key(KeyPress, XK_Left, 0);
    XEvent click{};
    click.xbutton = {ButtonPress, 0, False, d, id, DefaultRootWindow(d), 0, 1000, 12, 34, 0, 0, 0, 1, True};
    HostWindowX11HandleEvent(&click);
    while (OsInputPumpOne(&state)) {
    }
    // A button record is folded into one number, x in the high half and y in the low: (12, 34)
    // gives 12 * 65536 + 34 = 786466. The other kinds keep their value in a.
    std::vector<std::pair<u32, u32>> got;
    while (OsInputNext(&r)) got.push_back({r.kind, r.kind == OS_INPUT_BUTTON_DOWN ? (u32)(r.x << 16 | r.y) : r.a});
    // Shift and Left give no character. The A key gives 65 as a key and 'A', also 65, as a
    // character, so the kind has to be compared too.
    const std::vector<std::pair<u32, u32>> want = {
        {OS_INPUT_KEY_DOWN, OS_KEY_SHIFT},
        {OS_INPUT_KEY_DOWN, 65},
        {OS_INPUT_CHAR, 'A'},
        {OS_INPUT_KEY_UP, 65},
        {OS_INPUT_KEY_UP, OS_KEY_SHIFT},
        {OS_INPUT_KEY_DOWN, OS_KEY_LEFT},
        {OS_INPUT_BUTTON_DOWN, 12u << 16 | 34},
    };
    EXPECT_EQ(got, want);

    // The close button: the system command, then the close message; reading it ends the window.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.display = d;
    close.xclient.window = id;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    HostWindowX11HandleEvent(&close);
    // Records are read after every pump because the window procedure returned 0 for WM_CLOSE: the
    // window stays until that message is read.
    while (OsInputPumpOne(&state) && !state.quit) {
        while (OsInputNext(&r)) {
        }
    }
    EXPECT_FALSE(HostWindowIsWindow(w));
    EXPECT_EQ(HostWindowX11Id(w), 0u);
    EXPECT_EQ(state.quit, 1u);
    // The window is already gone, so there is no HostWindowDestroy here.
    OsInputReset();
    HostX11Close();
}

TEST(OsInputX11, DisplayEventsBecomeRecords) {
    HOST_RUN_ON_X_SERVER("OsInputX11Child.DISABLED_DisplayEventsBecomeRecords");
}

namespace {

void PointerAt(Display* d, int* x, int* y) {
    Window root, child;
    int wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, &mask);
}

// Pumps until a move record comes -> its (x, y); {-9999, -9999} when none does.
std::pair<i32, i32> NextMove(Display* d) {
    OsInputPumpState state = {0, 0};
    OsInputRecord r;
    // Up to 200 rounds with a 10 ms sleep, so a missing move costs at least two seconds.
    for (int attempt = 0; attempt < 200; attempt++) {
        XSync(d, False);
        while (OsInputPumpOne(&state)) {
        }
        // Records before the move are dropped; those after it stay queued for the next call.
        while (OsInputNext(&r))
            if (r.kind == OS_INPUT_MOUSE_MOVE) return {r.x, r.y};
        timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return {-9999, -9999};
}

}  // namespace

TEST(OsInputX11Child, DISABLED_RelativeModeHoldsThePointerAtTheCentre) {
    OsInputReset();
    HostWindow* w = HostWindowCreate("GameWindow", "Game", WS_VISIBLE, 0, 0, 0, 100, 100, X11QueueingProc, 0);
    ASSERT_NE(HostWindowX11Attach(w), 0u);
    Display* d = (Display*)HostX11Display();
    Window root = DefaultRootWindow(d);
    // The position is in root coordinates, and is also the one that must come back when relative
    // mode ends.
    XWarpPointer(d, None, root, 0, 0, 0, 0, 30, 40);
    EXPECT_EQ(NextMove(d), std::make_pair(30, 40));

    u32 sw, sh;
    HostScreenGetSize(&sw, &sh);
    // Odd sizes round down: a width of 1025 gives 512.
    const int cx = (int)sw / 2, cy = (int)sh / 2;
    ASSERT_EQ(OsMouseBeginRelative(), 1u);
    int x, y;
    XSync(d, False);
    PointerAt(d, &x, &y);
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);
    // Another client cannot take the pointer while the game holds it.
    Display* other = XOpenDisplay(nullptr);
    // A second connection is needed, since X lets a client replace its own grab.
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, PointerMotionMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              AlreadyGrabbed);
    // A move away from the centre (outside the window) is a relative move, and the pointer
    // goes back to the centre.
    std::pair<i32, i32> move;
    // Zero moves are skipped until NextMove finds nothing and returns -9999; another move here
    // would fail the check.
    do {
        move = NextMove(d);
    } while (move == std::make_pair(0, 0));  // the move to the centre itself
    EXPECT_EQ(move.first, -9999);
    XWarpPointer(d, None, root, 0, 0, 0, 0, cx + 8, cy - 4);
    // The record holds the offset from the centre, not the position: cx + 8, cy - 4 arrives as (8,
    // -4).
    EXPECT_EQ(NextMove(d), std::make_pair(8, -4));
    XSync(d, False);
    PointerAt(d, &x, &y);
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);

    OsMouseEndRelative();
    XSync(d, False);
    PointerAt(d, &x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    // The same request now succeeds, which shows that ending relative mode released the grab.
    EXPECT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, PointerMotionMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
    HostWindowDestroy(w);
    OsInputReset();
    HostX11Close();
}

TEST(OsInputX11, RelativeModeHoldsThePointerAtTheCentre) {
    HOST_RUN_ON_X_SERVER("OsInputX11Child.DISABLED_RelativeModeHoldsThePointerAtTheCentre");
}
