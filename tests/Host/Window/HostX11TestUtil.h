// An X server of the test's own (Xvfb on a display number it picks itself) and a run of one
// of this test program's disabled tests as a child process on that display, so that the
// child opens the display (and makes its OpenGL context there) from a clean start.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Support/TestWait.h"

extern char** environ;

// The pixel of the display's screen at (x, y) as 0xRRGGBB.
inline unsigned HostTestScreenPixel(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    unsigned p = (unsigned)XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

// The top-level window titled `title` (searched through the whole tree), 0 when none.
inline Window HostTestFindWindow(Display* d, Window under, const char* title) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
        if (!found) found = HostTestFindWindow(d, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

// Waits up to `ms` milliseconds (of a machine of the test's own, TestDeadline) for `done()`
// -> its last answer.
template <class F>
bool HostTestWaitFor(F done, int ms) {
    TestDeadline end{ms};
    for (;;) {
        if (done()) return true;
        if (end.Passed()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline bool HostTestIsViewable(Display* d, Window id) {
    XWindowAttributes a;
    return id && XGetWindowAttributes(d, id, &a) && a.map_state == IsViewable;
}

// How many pixels of the window's area on the screen differ from a 24-bit top-down picture
// (blue, green, red bytes) of width x height; -1 when the screen cannot be read there.
inline long HostTestScreenDiffers(Display* d, Window id, const unsigned char* pixels, unsigned width,
                                  unsigned height) {
    XImage* image = XGetImage(d, id, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return -1;
    long differ = 0;
    for (unsigned y = 0; y < height; y++)
        for (unsigned x = 0; x < width; x++) {
            const unsigned char* p = pixels + ((size_t)y * width + x) * 3;
            unsigned want = (unsigned)p[2] << 16 | (unsigned)p[1] << 8 | p[0];
            if (((unsigned)XGetPixel(image, (int)x, (int)y) & 0xFFFFFF) != want) differ++;
        }
    XDestroyImage(image);
    return differ;
}

// A click of the left mouse button at (x, y) of the window, sent as the server would send it.
inline void HostTestClick(Display* d, Window id, int x, int y) {
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = id;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.button = Button1;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.same_screen = True;
        XSendEvent(d, id, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(d);
}

// A request to close the window, as a window manager sends it.
inline void HostTestAskToClose(Display* d, Window id) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, id, False, NoEventMask, &e);
    XFlush(d);
}

class HostTestXServer {
public:
    ~HostTestXServer() { Stop(); }

    // Starts Xvfb with one screen (width x height x depth) -> false when there is no Xvfb (the
    // caller skips) or when it does not start. An installed Xvfb that does not start is the
    // test's failure, recorded here: a skip would count as a pass, and on a busy machine the
    // display tests would quietly stop testing anything.
    bool Start(const char* screen = "640x480x24") {
        std::string path = Find("Xvfb");
        if (path.empty()) return false;
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            // -noreset: a server resets when its last client leaves and refuses connections
            // meanwhile, so a test that closes its display and opens it again would race it.
            execl(path.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                  "-noreset", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts connections. It may take long
        // on a loaded machine: the limit is of a machine of the test's own (TestDeadline), and
        // a server that ends or closes its end early has failed.
        std::string number;
        bool ended = pid_ < 0, complete = false;
        TestDeadline limit{30000};
        pollfd p = {fds[0], POLLIN, 0};
        while (!ended && !complete) {
            int ready = poll(&p, 1, 200);
            if (ready == 1) {
                char c;
                if (read(fds[0], &c, 1) != 1) ended = true;
                else if (c == '\n') complete = true;
                else number += c;
            } else if (ready < 0 && errno != EINTR) {
                ended = true;
            } else if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                ended = true;
            } else if (limit.Passed()) {
                break;
            }
        }
        close(fds[0]);
        if (!complete || number.empty()) {
            Stop();
            ADD_FAILURE() << "Xvfb (" << path << ") did not start: "
                          << (ended ? "it ended without a display" : "no display number within the time");
            return false;
        }
        display_ = ":" + number;
        return true;
    }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    const std::string& Display() const { return display_; }

    // Runs the disabled test `test` (Suite.DISABLED_Name) of this program on the display ->
    // true when it ran and passed; its output is printed.
    bool RunChild(const char* test) {
        std::string filter = std::string("--gtest_filter=") + test;
        std::string displayVar = "DISPLAY=" + display_;
        std::vector<char*> env;
        for (char** e = environ; *e; e++)
            if (strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
        env.push_back(displayVar.data());
        env.push_back(nullptr);
        char self[] = "/proc/self/exe", all[] = "--gtest_also_run_disabled_tests";
        char* argv[] = {self, filter.data(), all, nullptr};
        int out[2];
        if (pipe(out) != 0) return false;
        pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            execve("/proc/self/exe", argv, env.data());
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, (size_t)n);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        printf("%s", text.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.find("[  PASSED  ] 1 test.") != std::string::npos;
    }

private:
    static std::string Find(const char* name) {
        const char* path = getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
        return "";
    }

    pid_t pid_ = -1;
    std::string display_;
};

// Runs `test` on a fresh X server (of the headless screen's size with the large form), or
// skips when none can be started.
#define HOST_RUN_ON_X_SERVER_SIZED(test, screen)                                        \
    do {                                                                                \
        HostTestXServer server;                                                         \
        if (!server.Start(screen)) GTEST_SKIP() << "no X server (Xvfb) can be started"; \
        EXPECT_TRUE(server.RunChild(test));                                             \
    } while (0)
#define HOST_RUN_ON_X_SERVER(test) HOST_RUN_ON_X_SERVER_SIZED(test, "640x480x24")
