// The program's windows on an X server of the test's own (HostTestXServer): the windows it
// shows, the picture of its device window, and the road from its start to the device window
// alone on the screen.
#pragma once
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include <map>
#include <utility>
#include <vector>

#include "Host/Window/HostX11TestUtil.h"

// Counts of the pixels of the window's area on the screen by colour (0xRRGGBB); empty when
// the screen cannot be read there.
inline std::map<unsigned, long> MainTestWindowColours(Display* d, Window id, unsigned width, unsigned height) {
    std::map<unsigned, long> out;
    XImage* image = XGetImage(d, id, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return out;
    for (unsigned y = 0; y < height; y++)
        for (unsigned x = 0; x < width; x++) out[(unsigned)XGetPixel(image, (int)x, (int)y) & 0xFFFFFF]++;
    XDestroyImage(image);
    return out;
}

// The top-level windows titled `title` that are on the screen, with their sizes.
inline std::vector<std::pair<Window, XWindowAttributes>> MainTestShownWindows(Display* d, const char* title) {
    std::vector<std::pair<Window, XWindowAttributes>> out;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; i++) {
        char* name = nullptr;
        XWindowAttributes a;
        bool named = XFetchName(d, children[i], &name) && name && strcmp(name, title) == 0;
        if (name) XFree(name);
        if (named && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
            out.push_back({children[i], a});
    }
    if (children) XFree(children);
    return out;
}

// The start on a display up to its device window (width x height): the device window opens
// beside the download splash; the question about the video card (600 x 200, asked of a
// software renderer) is answered Yes; then the splash closes and only the device window is
// left on the screen -> that window, 0 when it did not come within `ms` milliseconds.
inline Window MainTestAwaitDeviceWindow(Display* d, int width, int height, int ms) {
    Window device = 0, answered = 0;
    HostTestWaitFor(
        [&] {
            auto shown = MainTestShownWindows(d, "Duskmere");
            for (auto& [id, a] : shown)
                if (a.width == 600 && a.height == 200 && id != answered) {
                    HostTestClick(d, id, 257, 177);
                    answered = id;
                }
            if (shown.size() != 1 || shown[0].second.width != width || shown[0].second.height != height) return false;
            device = shown[0].first;
            return true;
        },
        ms);
    return device;
}

// Types the text into the window as the keyboard does: a press and a release per key, shifted
// where the layout needs it; a tab moves on, a line feed is the Enter key.
inline void MainTestTypeKeys(Display* d, Window w, const std::string& text) {
    for (char c : text) {
        KeySym sym = c == '\t' ? XK_Tab : c == '\n' ? XK_Return : (KeySym)(unsigned char)c;
        KeyCode code = XKeysymToKeycode(d, sym);
        unsigned state = XkbKeycodeToKeysym(d, code, 0, 0) == sym ? 0 : ShiftMask;
        for (int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.display = d;
            e.xkey.window = w;
            e.xkey.root = DefaultRootWindow(d);
            e.xkey.keycode = code;
            e.xkey.state = state;
            e.xkey.same_screen = True;
            XSendEvent(d, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
