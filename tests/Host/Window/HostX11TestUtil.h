// An X server of the test's own (Xvfb on a display number it picks itself) and a run of one
// of this test program's disabled tests as a child process on that display, so that the
// child opens the display (and makes its OpenGL context there) from a clean start.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// The pixel of the display's screen at (x, y) as 0xRRGGBB.
inline unsigned HostTestScreenPixel(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    unsigned p = (unsigned)XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

class HostTestXServer {
public:
    ~HostTestXServer() { Stop(); }

    // Starts Xvfb with one 24-bit screen -> false when there is no Xvfb or it does not start.
    bool Start() {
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
            execl(path.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                  (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        while (pid_ > 0 && poll(&p, 1, 10000) == 1) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            Stop();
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

// Runs `test` on a fresh X server, or skips when none can be started.
#define HOST_RUN_ON_X_SERVER(test)                                                \
    do {                                                                          \
        HostTestXServer server;                                                   \
        if (!server.Start()) GTEST_SKIP() << "no X server (Xvfb) can be started"; \
        EXPECT_TRUE(server.RunChild(test));                                       \
    } while (0)
