// The unmodified program against the project's test service, both as processes: the service
// started for each test in a folder of its own, fresh data roots whose installation is the
// built program, and what a test on a display does with the program's window (keys, clicks,
// screenshots) and reads of its frame dump and log.
#pragma once
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/MainFrameTexts.h"
#include "Client/MainLoopback.h"
#include "Client/MainOnDisplay.h"
#include "Client/MainProgramRun.h"
#include "Service/ServiceProcess.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

class MainService : public ::testing::Test {
protected:
    ServiceProcess service_;
    std::string dir_, auth_, files_;
    // The screenshot kept last (Keep), not yet written.
    struct KeptPicture {
        std::string name;
        std::vector<unsigned> pixels;
    };
    static KeptPicture& Kept() {
        static KeptPicture kept;
        return kept;
    }

    void SetUp() override {
        // A test of a parameterised suite takes its suite's name too ("Run/Suite" and "Test/0"),
        // with the slashes made dashes: one folder each.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        if (info->value_param()) name = std::string(info->test_suite_name()) + "-" + name;
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = std::string(TestDataRoot()) + "/" + name;
        TestRemoveTree(dir_);
        mkdir(dir_.c_str(), 0700);
        files_ = MainTestLoopback(0);
        std::vector<std::string> args = {"--auth", files_ + ":0", "--game", MainTestLoopback(1), "--files", files_};
        for (const std::string& a : ServiceArgs()) args.push_back(a);
        ASSERT_TRUE(service_.Start(DM_SERVICE_PROGRAM, dir_ + "/service", args)) << service_.Output();
        auth_ = service_.ReadyValue("auth");
    }

    void TearDown() override {
        WriteKept();
        EndOnDisplay();
        EXPECT_EQ(0, service_.Stop()) << service_.Output();
    }
    // More of the service's command line, for a fixture that needs it.
    virtual std::vector<std::string> ServiceArgs() { return {}; }

    // The service started again with its usual command line and `more` switches, in the
    // folder `folder` of the test's own.
    void RestartService(const std::string& folder, const std::vector<std::string>& more) {
        EXPECT_EQ(0, service_.Stop()) << service_.Output();
        std::vector<std::string> args = {"--auth", files_ + ":0", "--game", MainTestLoopback(1), "--files", files_};
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(service_.Start(DM_SERVICE_PROGRAM, dir_ + "/" + folder, args)) << service_.Output();
        auth_ = service_.ReadyValue("auth");
    }

    // The environment entry that has the program read its tables from `text` (kept in the
    // test's folder as tables.txt).
    std::string TablesEnv(const std::string& text) {
        const std::string tables = dir_ + "/tables.txt";
        TestWriteFile(tables, text);
        return "DUSKMERE_TEST_TABLES=" + tables;
    }

    // The program on a display of the test's own (OnDisplay): the X server, the connection to
    // it, the program's device window, its data root and frame dump, and its process.
    std::unique_ptr<HostTestXServer> xserver_;
    Display* d_ = nullptr;
    Window device_ = 0;
    std::string root_, frames_;
    pid_t pid_ = 0;

    // Starts the program on an X server of the test's own (1024 x 768; a second program on the
    // same one) in a fresh data root `name`, with `args` and the NAME=value entries of `env`,
    // and waits for its device window alone on the screen -> whether the test goes on (false: a
    // fatal failure, or no X server can be started and the test is skipped).
    bool OnDisplay(const std::string& name, const std::vector<std::string>& env = {"DUSKMERE_TEST_FRAMES=texts"},
                   const std::vector<std::string>& args = {"-windowed"}) {
        StartOnDisplay(name, env, args);
        return !HasFatalFailure() && !IsSkipped();
    }
    // OnDisplay, then the road into the town (PlayIntoTown) up to the service's journal line
    // `played` -> whether the test goes on.
    bool InTown(const std::string& name, const std::string& played,
                const std::vector<std::string>& env = {"DUSKMERE_TEST_FRAMES=texts"}) {
        if (!OnDisplay(name, env)) return false;
        PlayIntoTown(d_, device_, root_, name, played);
        return !HasFatalFailure();
    }
    // Closes the program as its window's close box does: it ends with status 0, and its output
    // holds none of `reports` (by default the leak checker's; kEveryReport: a sanitizer's or a
    // failed assertion's too).
    inline static const std::vector<std::string> kEveryReport = {"LeakSanitizer", "AddressSanitizer", "runtime error",
                                                                 "Assertion"};
    void QuitOnDisplay(const std::vector<std::string>& reports = {"LeakSanitizer"}) {
        HostTestAskToClose(d_, device_);
        EXPECT_EQ(0, MainTestWait(pid_, 60)) << TestReadFile(root_ + ".out");
        pid_ = 0;
        const std::string out = TestReadFile(root_ + ".out");
        for (const std::string& report : reports)
            EXPECT_EQ(std::string::npos, out.find(report)) << report << "\n" << out;
    }

    // Every wait of these tests for the program or the service (the name hides the display
    // tests' own HostTestWaitFor): `done` looked at again when the program has written its
    // frame dump or its log or the service its journal, and every 100 ms otherwise
    // (MainTestWaitForFiles), not on every turn of a 10 ms loop.
    template <class F>
    bool HostTestWaitFor(F done, int ms) {
        return MainTestWaitForFiles({frames_, root_.empty() ? "" : root_ + "/Logs/Duskmere.log", service_.Out()}, done,
                                    ms);
    }

    // The program's frame dump as it stands, its log, and what went on for a failure's message
    // (LogAndJournal).
    std::string Dump() { return TestReadFile(frames_); }
    std::string Log() { return TestReadFile(root_ + "/Logs/Duskmere.log"); }
    std::string Why() { return LogAndJournal(root_); }
    // The child ids from the root frame of a frame under the game view (the game screen, the
    // root's child 2, and its child 6) given by its ids from the view.
    static std::vector<unsigned> InView(std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {2u, 6u});
        return ids;
    }

    // Whether a frame under the game view, by its ids from the view, shows within `ms`, or is
    // gone from the dump within `ms`.
    bool ViewShows(const std::vector<unsigned>& ids, int ms) {
        return HostTestWaitFor([&] { return Visible(FrameLine(Dump(), InView(ids))); }, ms);
    }
    bool ViewGone(const std::vector<unsigned>& ids, int ms) {
        return HostTestWaitFor([&] { return FrameLine(Dump(), InView(ids)).empty(); }, ms);
    }

    // Presses a window's key until `there` holds (the window shown, or gone). A press the
    // program has not taken yet is lost, but one more while a busy program is still on its way
    // to the first would undo it: the key is pressed again only after `ms` of `there` not
    // holding, `presses` times at most. With `staysMs`, `there` must hold again that long
    // after (an earlier press that the program took late undoes the window).
    bool KeyUntil(KeySym key, const std::function<bool()>& there, int presses = 3, int ms = 12000, int staysMs = 0) {
        for (int press = 0; press < presses; press++) {
            PressKey(d_, device_, key);
            if (!HostTestWaitFor(there, ms)) continue;
            if (staysMs == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(staysMs));
            if (HostTestWaitFor(there, 1000)) return true;
        }
        return false;
    }

    // A fresh data root whose installation is the built program, as the build script makes it.
    std::string FreshRoot(const std::string& name) {
        std::string root = dir_ + "/" + name;
        mkdir(root.c_str(), 0700);
        pid_t pid = MainTestSpawnCommand({DM_INSTALL_RECORD, DM_PROGRAM}, root);
        EXPECT_EQ(0, MainTestWait(pid, 60));
        return root;
    }

    // Starts the program against the service: its key, its hosts file, its authentication
    // server; withKey false leaves the built-in parameter block in use. On `display` when one
    // is given, with the NAME=value entries of `extraEnv`.
    pid_t Start(const std::string& root, std::vector<std::string> args, bool withKey = true,
                const std::string& display = "", std::vector<std::string> extraEnv = {}) {
        args.insert(args.end(), {"-nosound", "-authsrv", auth_});
        std::vector<std::string> env = {"DUSKMERE_HOSTS=" + service_.Hosts()};
        if (withKey) env.push_back("DUSKMERE_SERVER_KEY=" + service_.Key());
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return MainTestSpawn(args, root, display, root + ".out", env);
    }

    // Runs the program in `root` with `args` and no display to its end -> its exit code
    // (MainTestWait), -1 when it did not start or did not end within `seconds`.
    int RunToEnd(const std::string& root, const std::vector<std::string>& args, int seconds) {
        const pid_t pid = Start(root, args);
        if (pid <= 0) return -1;
        MainTestReaper reaper{pid};
        return MainTestWait(pid, seconds);
    }

    // Types the text into the window as the keyboard does: a press and a release per key,
    // shifted where the layout needs it; a tab moves on, a line feed is the Enter key.
    static void TypeKeys(Display* d, Window w, const std::string& text) { MainTestTypeKeys(d, w, text); }

    // The line of a frame in the program's frame dump, found by the child ids on the way down
    // from the root frame (no ids: the root's); empty when the dump has no such frame.
    static std::string FrameLine(const std::string& dump, const std::vector<unsigned>& ids) {
        std::istringstream lines(dump);
        std::string line;
        size_t depth = 0;
        while (std::getline(lines, line)) {
            size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos || indent % 2 || line.compare(0, 6, "screen") == 0) continue;
            size_t level = indent / 2;
            if (level < depth) return "";  // left the subtree without finding the next id
            if (level > depth) continue;
            unsigned id = 0;
            if (sscanf(line.c_str() + indent, "%u", &id) != 1) continue;
            if (level == 0) {
                depth = 1;
                if (ids.empty()) return line;
                continue;
            }
            if (id != ids[level - 1]) continue;
            if (level == ids.size()) return line;
            depth = level + 1;
        }
        return "";
    }
    // The rectangle {x, y, w, h} of a frame in the program's frame dump (FrameLine); empty
    // when the dump has no such frame. Frames count y upwards from the bottom of the root
    // frame.
    static std::vector<float> FrameRect(const std::string& dump, std::vector<unsigned> ids) {
        return LineRect(FrameLine(dump, ids));
    }

    // The line of a frame under the game view (a child 6 as large as the screen) by the child
    // ids on the way down from the view; empty when the dump has none. Another frame of that
    // shape may come first (a screen's child): a subtree left without the path lets the next
    // one be looked at.
    static std::string ViewLine(const std::string& dump, const std::vector<unsigned>& path) {
        std::istringstream lines(dump);
        std::string line;
        int viewDepth = -1;
        size_t matched = 0;
        while (std::getline(lines, line)) {
            MainDumpLine l;
            if (!MainParseDumpLine(line, &l)) continue;
            if (viewDepth >= 0 && l.depth <= viewDepth) viewDepth = -1;
            if (viewDepth < 0) {
                if (l.id == 6 && l.width == 1024 && l.height == 768) viewDepth = l.depth, matched = 0;
                continue;
            }
            if (l.depth != viewDepth + 1 + (int)matched || l.id != path[matched]) continue;
            if (++matched == path.size()) return line;
        }
        return "";
    }
    // The rectangle {x, y, w, h} (y upwards) of a frame dump's line; empty when it is none.
    static std::vector<float> LineRect(const std::string& line) {
        MainDumpLine l;
        if (!MainParseDumpLine(line, &l)) return {};
        return {l.x, l.y, l.width, l.height};
    }
    // The rectangle of a frame under the game view (ViewLine); false when the dump has none.
    static bool ViewRect(const std::string& dump, const std::vector<unsigned>& path, std::vector<float>* rect) {
        std::vector<float> r = LineRect(ViewLine(dump, path));
        if (r.empty()) return false;
        *rect = r;
        return true;
    }
    // Whether a frame dump's line is there and not marked hidden.
    static bool Visible(const std::string& line) { return !line.empty() && line.find(" hidden") == std::string::npos; }

    // A press and a release of one key.
    static void PressKey(Display* d, Window w, KeySym sym) {
        for (int type : {KeyPress, KeyRelease}) SendKey(d, w, sym, type);
    }
    // One key event (KeyPress or KeyRelease), stamped with `time` of the X server's clock
    // (ServerTime) as the server stamps a key it reads; CurrentTime leaves it unstamped.
    static void SendKey(Display* d, Window w, KeySym sym, int type, Time time = CurrentTime) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = time;
        e.xkey.keycode = XKeysymToKeycode(d, sym);
        e.xkey.same_screen = True;
        XSendEvent(d, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(d);
    }

    // The X server's clock now (in milliseconds, as it stamps events): the time of a property
    // change on the root window.
    static Time ServerTime(Display* d) {
        const Window root = DefaultRootWindow(d);
        XWindowAttributes a;
        XGetWindowAttributes(d, root, &a);
        XSelectInput(d, root, a.your_event_mask | PropertyChangeMask);
        const Atom atom = XInternAtom(d, "DUSKMERE_TEST_TIME", False);
        XChangeProperty(d, root, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent e;
        do XWindowEvent(d, root, PropertyChangeMask, &e);
        while (e.xproperty.atom != atom);
        XSelectInput(d, root, a.your_event_mask);
        return e.xproperty.time;
    }

    // The window's pixels (0xRRGGBB, row by row), empty when the screen cannot be read. The
    // display's usual 32-bit little-endian image is read by its rows; any other by the pixel.
    // Tests read the screen many times a second while they wait: the pixels are written once
    // each, by plain pointers (this code is not optimised).
    static std::vector<unsigned> Grab(Display* d, Window w) {
        std::vector<unsigned> pixels;
        XImage* image = XGetImage(d, w, 0, 0, 1024, 768, AllPlanes, ZPixmap);
        if (!image) return pixels;
        const bool rows = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                          image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
        pixels.reserve(1024 * 768);
        for (int y = 0; y < 768; y++) {
            if (rows) {
                const unsigned* row = (const unsigned*)(image->data + (size_t)y * (size_t)image->bytes_per_line);
                pixels.insert(pixels.end(), row, row + 1024);
            } else {
                for (int x = 0; x < 1024; x++) pixels.push_back((unsigned)XGetPixel(image, x, y));
            }
        }
        for (unsigned *p = pixels.data(), *end = p + pixels.size(); p != end; p++) *p &= 0xFFFFFF;
        XDestroyImage(image);
        return pixels;
    }
    // Pixels kept as a PPM file of that name in the build's screenshot folder. A test that
    // waits on the screen keeps one name again and again: the name's latest picture is written
    // when another name is kept, and at the test's end.
    static void Keep(const std::string& name, const std::vector<unsigned>& pixels) {
        if (pixels.size() != 1024 * 768) return;
        KeptPicture& kept = Kept();
        if (!kept.name.empty() && kept.name != name) WriteKept();
        kept.name = name;
        kept.pixels = pixels;
    }
    static void WriteKept() {
        KeptPicture& kept = Kept();
        if (kept.name.empty()) return;
        const std::string head = "P6\n1024 768\n255\n";
        std::string ppm(head.size() + kept.pixels.size() * 3, '\0');
        memcpy(ppm.data(), head.data(), head.size());
        char* p = ppm.data() + head.size();
        for (const unsigned *c = kept.pixels.data(), *end = c + kept.pixels.size(); c != end; c++)
            *p++ = (char)(*c >> 16), *p++ = (char)(*c >> 8), *p++ = (char)*c;
        mkdir(DM_SCREENSHOT_DIR, 0755);
        TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/" + kept.name + ".ppm", ppm);
        kept.name.clear();
        kept.pixels.clear();
    }
    // The window's picture, kept as a PPM file of that name -> its pixels (Grab).
    static std::vector<unsigned> Screenshot(Display* d, Window w, const std::string& name) {
        std::vector<unsigned> pixels = Grab(d, w);
        Keep(name, pixels);
        return pixels;
    }
    // The window's picture once it has come to rest (the pre-game camera moves through springs
    // after each change): the first of two screenshots half a second apart that differ in
    // fewer than 1 % of their pixels; kept as Screenshot keeps it. A camera coming to rest
    // changes the picture less from one pair to the next, while a scene that keeps moving (the
    // backdrop of the account and creation pages, where a sixth of the pixels change every
    // half second) never rests: once six pairs in a row have changed no less than nine tenths
    // of the least change before them, the last screenshot is taken as it stands, as it is
    // after 20 s at most.
    static std::vector<unsigned> Settled(Display* d, Window w, const std::string& name) {
        std::vector<unsigned> last = Grab(d, w);
        long least = -1;
        int still = 0;
        for (int i = 0; i < 40; i++) {
            TestSleep(500);
            std::vector<unsigned> now = Grab(d, w);
            const bool both = !now.empty() && now.size() == last.size();
            long differ = 0;
            const size_t n = std::min(now.size(), last.size());
            for (const unsigned *a = now.data(), *b = last.data(), *end = a + n; a != end; a++, b++) differ += *a != *b;
            if (both && differ < (long)now.size() / 100) {
                Keep(name, now);
                return now;
            }
            if (both && least >= 0 && differ >= least - least / 10) {
                if (++still == 6) {
                    Keep(name, now);
                    return now;
                }
            } else if (both) {
                least = differ;
                still = 0;
            }
            last = now;
        }
        Keep(name, last);
        return last;
    }
    // Whether a picture shows more than one colour (a blank frame shows one).
    static bool NotBlank(const std::vector<unsigned>& pixels) {
        return std::any_of(pixels.begin(), pixels.end(), [&](unsigned p) { return p != pixels[0]; });
    }
    // How many pixels of a rectangle as the frame dump gives it ({left, bottom, width, height}, up
    // from the window's bottom) lie within `tolerance` of a colour in each channel.
    static long PixelsNear(const std::vector<unsigned>& pixels, const std::vector<float>& rect, unsigned colour,
                           int tolerance) {
        if (pixels.size() != 1024 * 768 || rect.size() != 4) return 0;
        long near = 0;
        const int x0 = (int)rect[0], y0 = (int)(768 - rect[1] - rect[3]);
        for (int y = std::max(0, y0); y < std::min(768, y0 + (int)rect[3]); y++)
            for (int x = std::max(0, x0); x < std::min(1024, x0 + (int)rect[2]); x++) {
                const unsigned p = pixels[(size_t)y * 1024 + (size_t)x];
                bool close = true;
                for (int shift : {0, 8, 16})
                    close &= std::abs((int)(p >> shift & 255) - (int)(colour >> shift & 255)) <= tolerance;
                near += close;
            }
        return near;
    }

    // From the program's window on the display to the character selection: waits for the
    // login screen and the service, logs in with the first account by the dialog's keys and
    // keeps a picture of the selection as "<name>-1-select". The caller returns on a fatal
    // failure.
    void LogInToSelection(Display* d, Window device, const std::string& root, const std::string& name) {
        const std::string frames = root + "/Logs/Frames.txt";
        ASSERT_TRUE(
            HostTestWaitFor([&] { return TestReadFile(frames).find("\n        11 ") != std::string::npos; }, 60000))
            << TestReadFile(frames);
        ASSERT_TRUE(
            HostTestWaitFor([&] { return service_.Output().find("service: auth: hello") != std::string::npos; }, 30000))
            << service_.Output();
        TestSleep(1000);
        TypeKeys(d, device, "player@duskmere.test\tduskmere\n");
        ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames).rfind("screen 2\n", 0) == 0; }, 60000))
            << TestReadFile(frames) << TestReadFile(root + ".out");
        Settled(d, device, name + "-1-select");
    }

    // From the program's window on the display into the town: logs in (LogInToSelection),
    // plays the first character and waits for the service's journal line `played` and the
    // town's screen. The caller returns on a fatal failure.
    void PlayIntoTown(Display* d, Window device, const std::string& root, const std::string& name,
                      const std::string& played) {
        LogInToSelection(d, device, root, name);
        if (HasFatalFailure()) return;
        PlayFromSelection(d, device, root, played, 120000);
    }
    // From the character selection into the world: the play button, the service's journal line
    // `played` within `ms` and the game's screen. The caller returns on a fatal failure.
    void PlayFromSelection(Display* d, Window device, const std::string& root, const std::string& played, int ms) {
        const std::string frames = root + "/Logs/Frames.txt";
        HostTestClick(d, device, 934, 728);
        ASSERT_TRUE(service_.WaitFor(played, ms)) << service_.Output();
        ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames).rfind("screen 8\n", 0) == 0; }, 60000))
            << TestReadFile(frames) << TestReadFile(root + ".out") << TestReadFile(root + "/Logs/Duskmere.log");
    }
    // The program on the display (OnDisplay) at its login screen: the login dialog (the login
    // page's child 11) up and the service's hello to the program's session. The caller returns
    // on a fatal failure.
    void AwaitLoginDialog() {
        ASSERT_TRUE(
            HostTestWaitFor([&] { return TestReadFile(frames_).find("\n        11 ") != std::string::npos; }, 60000))
            << TestReadFile(frames_);
        ASSERT_TRUE(service_.WaitFor("auth: hello (build 36853)", 30000)) << service_.Output();
    }
    // The program on the display (OnDisplay) from its login screen into the world by the
    // dialog's keys, once the screen shows the login screen's picture (kept as
    // "<name>-1-login"); the selection's picture is kept as "<name>-2-select". The play button,
    // the service's journal line `played` and the game's screen follow (PlayFromSelection). The
    // caller returns on a fatal failure.
    void PlayByKeys(const std::string& name, const std::string& played) {
        ASSERT_TRUE(
            HostTestWaitFor([&] { return TestReadFile(frames_).find("\n        11 ") != std::string::npos; }, 60000))
            << TestReadFile(frames_);
        ASSERT_TRUE(HostTestWaitFor([&] { return NotBlank(Screenshot(d_, device_, name + "-1-login")); }, 30000));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        TypeKeys(d_, device_, "player@duskmere.test\tduskmere\n");
        ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 2\n", 0) == 0; }, 60000))
            << TestReadFile(frames_) << TestReadFile(root_ + ".out");
        Settled(d_, device_, name + "-2-select");
        PlayFromSelection(d_, device_, root_, played, 90000);
    }

    // Interacts with the townsperson as a player does with the service's bindings of T (target
    // the nearest one to talk to) and Y (interact with the target): T until the target frame
    // shows (the game screen's view's child 111 with its close button), then Y, which the
    // service journals as the interaction 0x3F. The caller returns on a fatal failure.
    void InteractWithTownsperson(Display* d, Window device, const std::string& root) {
        const std::string frames = root + "/Logs/Frames.txt";
        bool targeted = false;
        // Pressed again only after a while: a loaded machine draws a frame every few seconds.
        for (int i = 0; i < 10 && !targeted; i++) {
            PressKey(d, device, XK_t);
            targeted = HostTestWaitFor(
                [&] {
                    const std::string line = FrameLine(TestReadFile(frames), {2, 6, 111, 2});
                    return !line.empty() && line.find(" hidden") == std::string::npos;
                },
                i == 0 ? 1000 : 5000);
        }
        ASSERT_TRUE(targeted) << "the target frame's close button\n" << TestReadFile(frames);
        PressKey(d, device, XK_y);
        ASSERT_TRUE(service_.WaitFor("game: interaction 0x3F (agent 2000)", 20000))
            << service_.Output() << TestReadFile(root + "/Logs/Duskmere.log");
    }

    // The screen point (rows from the top) in the middle of a frame given as {x, y, w, h}.
    static std::pair<int, int> Middle(const std::vector<float>& r) {
        return {(int)std::lround(r[0] + r[2] / 2), (int)std::lround(768 - (r[1] + r[3] / 2))};
    }

    // A press (ButtonPress) or release of the first button at a screen point.
    static void Button(Display* d, Window w, int type, std::pair<int, int> at) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.button = Button1;
        e.xbutton.x = at.first;
        e.xbutton.y = at.second;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.same_screen = True;
        XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        XFlush(d);
    }

    // The pointer moved to a screen point, the first button held or not.
    static void Motion(Display* d, Window w, std::pair<int, int> at, bool held = true) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = w;
        e.xmotion.root = DefaultRootWindow(d);
        e.xmotion.x = at.first;
        e.xmotion.y = at.second;
        e.xmotion.state = held ? Button1Mask : 0;
        e.xmotion.same_screen = True;
        XSendEvent(d, w, False, PointerMotionMask, &e);
        XFlush(d);
    }
    // The pointer moved in steps from one point to another, as a hand moves it (a held item
    // follows the motion), the first button held or not.
    static void MoveInSteps(Display* d, Window w, std::pair<int, int> from, std::pair<int, int> to, bool held) {
        for (int step = 1; step <= 8; step++) {
            Motion(
                d, w,
                {from.first + (to.first - from.first) * step / 8, from.second + (to.second - from.second) * step / 8},
                held);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // A press at one point, the pointer moved in steps to another (by way of the points `via`,
    // in turn), and the release there.
    static void DragFromTo(Display* d, Window w, std::pair<int, int> from, std::pair<int, int> to,
                           const std::vector<std::pair<int, int>>& via = {}) {
        Button(d, w, ButtonPress, from);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::pair<int, int> at = from;
        for (const std::pair<int, int>& next : via) {
            MoveInSteps(d, w, at, next, true);
            at = next;
        }
        MoveInSteps(d, w, at, to, true);
        Button(d, w, ButtonRelease, to);
    }
    // The way from a position of the inventory's open bag (below its bag strip) to a point above
    // the strip or left of the window: along the window's left margin, beside the strip. An item
    // held over a bag's button for half a second opens that bag (whose view then takes the
    // window's room), and a busy program may take that long between two steps of the pointer.
    // `window` is the inventory window's rectangle {x, y, w, h}.
    static std::vector<std::pair<int, int>> RoundTheStrip(const std::vector<float>& window, std::pair<int, int> from,
                                                          std::pair<int, int> to) {
        const int margin = (int)std::lround(window[0] + 7);
        return {{margin, from.second}, {margin, to.second}};
    }

    // Clicks the middle of a frame found by its child ids under the root frame once the frame
    // dump shows it with an area, waiting up to `ms`; false when it did not show.
    static bool ClickFrame(Display* d, Window w, const std::string& frames, const std::vector<unsigned>& ids,
                           int ms = 30000) {
        std::vector<float> r;
        if (!MainTestWaitForFiles(
                {frames},
                [&] { return (r = FrameRect(TestReadFile(frames), ids)).size() == 4 && r[2] > 0 && r[3] > 0; }, ms))
            return false;
        ClickRect(d, w, r);
        return true;
    }

    // Clicks the middle of a frame given as {x, y, w, h} with y upwards.
    static void ClickRect(Display* d, Window w, const std::vector<float>& r) {
        HostTestClick(d, w, (int)std::lround(r[0] + r[2] / 2), (int)std::lround(768 - (r[1] + r[3] / 2)));
    }
    // Clicks the middle of a frame given as {x, y, w, h}, then waits up to `ms` for `done` ->
    // whether it held. A click that a busy program lets a window miss (it may still be laying
    // itself out) is made again once the program has taken it and 4 s have gone by.
    bool ClickUntil(const std::vector<float>& r, const std::function<bool()>& done, int ms) {
        return ClickUntil([&] { return r; }, done, ms);
    }
    // Opens a window from a menu: the menu opened by its opener (ids under the view) and its
    // entry clicked once, the whole again, up to three times, when the menu closed without the
    // window. A click never falls where the entry stood once the menu has gone: that place is
    // the window's under it, which the click would bring to the front. `shown` runs once the
    // menu first shows its entries -> whether the window showed.
    bool OpenFromMenu(const std::vector<unsigned>& opener, const std::vector<unsigned>& entry,
                      const std::vector<unsigned>& window, const std::function<void()>& shown = nullptr) {
        for (int attempt = 0; attempt < 3; attempt++) {
            if (!ViewShows(entry, 0) &&
                !ClickUntil([&] { return FrameRect(Dump(), InView(opener)); }, [&] { return ViewShows(entry, 0); },
                            20000))
                return false;
            if (attempt == 0 && shown) shown();
            const std::string line = FrameLine(Dump(), InView(entry));
            if (Visible(line)) ClickTaken(RectMiddle(LineRect(line)));
            if (ViewShows(window, 20000)) return true;
        }
        return false;
    }
    // Closes a window of the view by one click on its close box, in its top right corner (the
    // boxes of a window with a title bar and of one without both take a click at this point)
    // -> whether it went. Escape is not used: a window whose field holds the focus takes the
    // first Escape to leave the field, and a second one, sent while a busy program is still
    // taking a closed window away, would close the window under it.
    bool CloseByBox(const std::vector<unsigned>& window) {
        const std::vector<float> r = FrameRect(Dump(), InView(window));
        if (r.size() != 4) return false;
        HostTestClick(d_, device_, (int)std::lround(r[0] + r[2] - 17), (int)std::lround(768 - (r[1] + r[3] - 8)));
        return ViewGone(window, 60000);
    }
    // The pixel (from the top left) a click at the middle of a frame's rectangle {x, y, w, h}
    // (y upwards) falls on, as ClickRect clicks it.
    static std::pair<int, int> RectMiddle(const std::vector<float>& r) {
        return {(int)std::lround(r[0] + r[2] / 2), (int)std::lround(768 - (r[1] + r[3] / 2))};
    }
    // The pixel of the latest pointer move the program took, from its dump's last line; {-1, -1}
    // before any.
    static std::pair<int, int> DumpPointer(const std::string& dump) {
        const size_t at = dump.rfind("\npointer ");
        std::pair<int, int> p{-1, -1};
        if (at == std::string::npos || sscanf(dump.c_str() + at + 9, "%d,%d", &p.first, &p.second) != 2) return {-1, -1};
        return p;
    }
    // Moves the pointer a pixel beside `near` (where input was just sent), to a pixel the program
    // has not last taken -> that pixel. Once the dump names it (InputTaken), the program has
    // taken every click and key sent before: the X server hands a window its events in order.
    std::pair<int, int> MarkInput(std::pair<int, int> near) {
        const std::pair<int, int> last = DumpPointer(Dump());
        std::pair<int, int> mark = near;
        for (int dx : {1, -1, 2}) {
            mark = {std::clamp(near.first + dx, 0, 1023), std::clamp(near.second, 0, 767)};
            if (mark != last) break;
        }
        Motion(d_, device_, mark, false);
        return mark;
    }
    bool InputTaken(std::pair<int, int> mark) { return DumpPointer(Dump()) == mark; }
    // A click at a pixel, waited on (up to 20 s) until the program has taken it.
    void ClickTaken(std::pair<int, int> at) {
        HostTestClick(d_, device_, at.first, at.second);
        const std::pair<int, int> mark = MarkInput(at);
        HostTestWaitFor([&] { return InputTaken(mark); }, 20000);
    }
    // Picks a row of a drop list: its opener clicked, then the row's pixel half a second later,
    // each taken by the program before the next click, again (five times at most) until `done`
    // holds within 4 s -> whether it did. An opener clicked while a busy program still had the
    // list to open would close it again. `opened` runs once, when the list has first opened.
    bool PickFromList(const std::vector<float>& opener, std::pair<int, int> row, const std::function<bool()>& done,
                      const std::function<void()>& opened = nullptr) {
        for (int attempt = 0; attempt < 5; attempt++) {
            ClickTaken(RectMiddle(opener));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (attempt == 0 && opened) opened();
            ClickTaken(row);
            if (HostTestWaitFor(done, 4000)) return true;
        }
        return false;
    }

    // The same for a frame whose place can still change while it is clicked (a tab whose
    // neighbours widen when their words come): its place is read again for every click. A
    // click is made again only once the program has taken the one before (the pointer moved
    // after it has reached the program) and 4 s have gone by without `done`: a second click
    // sent while a busy program has not taken the first would undo what the first opens. When
    // the program takes no pointer moves (its dump names none), a click is made again after 12 s.
    bool ClickUntil(const std::function<std::vector<float>()>& where, const std::function<bool()>& done, int ms) {
        std::pair<int, int> mark{-1, -1};
        auto lastClick = std::chrono::steady_clock::now(), taken = lastClick;
        bool wasTaken = false;
        auto click = [&] {
            const std::vector<float> r = where();
            mark = {-1, -1};
            if (r.size() == 4) {
                ClickRect(d_, device_, r);
                mark = MarkInput(RectMiddle(r));
            }
            lastClick = std::chrono::steady_clock::now();
            wasTaken = false;
        };
        click();
        return HostTestWaitFor(
            [&] {
                if (done()) return true;
                const auto now = std::chrono::steady_clock::now();
                if (!wasTaken && (mark.first < 0 || InputTaken(mark))) {
                    wasTaken = true;
                    taken = now;
                }
                if ((wasTaken && now - taken > std::chrono::seconds(4)) || now - lastClick > std::chrono::seconds(12))
                    click();
                return false;
            },
            ms);
    }

    // The service's journal from `from` on (a size of its output taken before a step), and
    // whether a line holding the text comes there within ms.
    std::string Heard(size_t from) {
        const std::string all = service_.Output();
        return from < all.size() ? all.substr(from) : "";
    }
    bool HeardSince(size_t from, const std::string& line, int ms) {
        return HostTestWaitFor([&] { return Heard(from).find(line) != std::string::npos; }, ms);
    }

    // Holds a key down until `until` holds (checked for up to `ms`), `afterMs` longer, then lets
    // it go -> whether `until` held. How long the key is held is what the program sees: `until`
    // is looked at every 10 ms.
    static bool HoldKey(Display* d, Window w, KeySym key, const std::function<bool()>& until, int ms, int afterMs = 0) {
        SendKey(d, w, key, KeyPress);
        const bool held = ::HostTestWaitFor(until, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        SendKey(d, w, key, KeyRelease);
        return held;
    }

    // What went on, for a failure's message: the end of the program's log in `root` and of the
    // service's journal.
    std::string LogAndJournal(const std::string& root) {
        const std::string log = TestReadFile(root + "/Logs/Duskmere.log"), journal = service_.Output();
        return "--- log\n" + log.substr(log.size() > 6000 ? log.size() - 6000 : 0) + "\n--- journal\n" +
               journal.substr(journal.size() > 6000 ? journal.size() - 6000 : 0);
    }

    bool LogHas(const std::string& root, const std::string& text, int ms) {
        TestDeadline until{ms};
        do {
            if (TestReadFile(root + "/Logs/Duskmere.log").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (!until.Passed());
        return TestReadFile(root + "/Logs/Duskmere.log").find(text) != std::string::npos;
    }

private:
    void StartOnDisplay(const std::string& name, const std::vector<std::string>& env,
                        const std::vector<std::string>& args) {
        if (!d_) {
            xserver_ = std::make_unique<HostTestXServer>();
            if (!xserver_->Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
            d_ = XOpenDisplay(xserver_->Display().c_str());
            ASSERT_NE(nullptr, d_);
            // The program's windows come and go while the test looks at them.
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        }
        // A program started before on the display has ended (QuitOnDisplay), or ends now.
        { MainTestReaper earlier{pid_}; }
        root_ = FreshRoot(name);
        frames_ = root_ + "/Logs/Frames.txt";
        pid_ = Start(root_, args, true, xserver_->Display(), env);
        ASSERT_GT(pid_, 0);
        device_ = MainTestAwaitDeviceWindow(d_, 1024, 768, 120000);
        ASSERT_NE(0u, device_) << TestReadFile(root_ + ".out");
    }
    // Ends what OnDisplay started: the program if it still runs (a failed assertion), before
    // its display.
    void EndOnDisplay() {
        { MainTestReaper reaper{pid_}; }
        pid_ = 0;
        if (d_) XCloseDisplay(d_);
        d_ = nullptr;
        device_ = 0;
        xserver_.reset();
    }
};
