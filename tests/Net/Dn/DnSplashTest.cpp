// The download splash: the connecting bar's curve and the installation menu's choices.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Exe/OsWindow.h"
#include "Host/Window/HostWindow.h"
#include "Net/Dn/DnInternal.h"

// Checks the splash's bar curve and phase texts by direct calls, and the installation menu through
// a live window. The menu call blocks until it is answered, so it runs on a thread of its own
// while the test finds the window, posts clicks or a close to it, and reads the answer after the
// join.
TEST(DnSplash, ConnectingBarEasesTowardsFull) {
    struct {
        u32 ms, low, high;
    } cases[] = {
        {0, 0, 0}, {1, 33, 33}, {1000, 915, 925}, {10000, 2660, 2675}, {45000, 4000, 4095}, {45300, 4096, 4096},
        {600000, 4096, 4096},
    };
    for (auto& c : cases) {
        u32 n = DnSplashEase(c.ms);
        EXPECT_GE(n, c.low) << c.ms;
        EXPECT_LE(n, c.high) << c.ms;
    }
    // It never moves back.
    u32 last = 0;
    // Runs past 45300 ms, so the step to the full 4096 is covered too.
    for (u32 t = 0; t < 50000; t += 37) {
        u32 n = DnSplashEase(t);
        ASSERT_GE(n, last) << t;
        last = n;
    }
}

TEST(DnSplash, PhaseTexts) {
    struct {
        u32 phase, bytes, rate;
        const char* want;
    } cases[] = {
        {0, 0, 0, "Connecting to Quillfen"},
        {2, 1023999, 511, "Downloading 999KB (0KB/sec)"},
        {2, 5000, 1536, "Downloading 4KB (2KB/sec)"},
        {2, 1024000, 0, "Downloading 1.0MB (0KB/sec)"},
        {2, 1536000, 102400, "Downloading 1.5MB (100KB/sec)"},  // 1.5 x 1024000 bytes
        {2, 0xFFFFFFFFu, 1048576000, "Downloading 4194.3MB (1024000KB/sec)"},
        {3, 0, 0, "Decompressing"},
        {4, 0, 0, "Loading"},
        {5, 0, 0, "Download failed!"},
        {1, 0, 0, ""},
    };
    // Sizes are cut and rates rounded: 5000 / 1024 = 4.88 shows 4KB, while 1536 / 1024 = 1.5 shows
    // 2KB/sec. From 1024000 bytes on, the text counts in MB of that size.
    for (auto& c : cases) {
        char text[64];
        DnSplashPhaseText(c.phase, c.bytes, c.rate, text, sizeof text);
        EXPECT_STREQ(c.want, text) << c.phase << " " << c.bytes;
    }
}

TEST(DnSplash, InstallMenuAnswersTheChosenEntry) {
    struct {
        u32 uninstallOnly;
        int clickY;  // 0: close the window
        u32 want;
    } cases[] = {{0, 275, 0}, {0, 300, 1}, {0, 320, 2}, {1, 275, 99}, {1, 320, 2}, {0, 0, 3}};
    for (auto& c : cases) {
        // 99 is no menu answer; as a wanted value it marks a click that must leave the menu open.
        std::atomic<u32> answer{99};
        std::atomic<int> done{0};
        std::thread t([&] {
            answer = DnSplashInstallMenu(u"/opt/Duskmere", c.uninstallOnly);
            done = 1;
        });
        HostWindow* w = nullptr;
        for (int i = 0; i < 5000; i++) {
            u32 pw = 0, ph = 0;
            w = OsWindowLast();
            // A window without a picture yet is not ready for clicks; w goes back to null so that
            // running out of tries fails the assertion.
            if (w && HostWindowGetPicture(w, &pw, &ph) && pw) break;
            w = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(w, nullptr);
        if (c.clickY) {
            // The position packs y into the high word and x, here 100, into the low one.
            HostWindowPost(w, WM_LBUTTONDOWN, 1, c.clickY << 16 | 100);
            HostWindowPost(w, WM_LBUTTONUP, 0, c.clickY << 16 | 100);
        }
        if (c.want == 99) {
            // Without the Run entry that row is a label: nothing happens; closing ends it.
            for (int i = 0; i < 50 && HostWindowPeekMessage(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(done.load(), 0);
            HostWindowPost(w, WM_CLOSE, 0, 0);
            t.join();
            EXPECT_EQ(answer.load(), 3u);
            // The thread is already joined here, and a second join would throw.
            continue;
        }
        if (!c.clickY) HostWindowPost(w, WM_CLOSE, 0, 0);
        t.join();
        EXPECT_EQ(answer.load(), c.want) << c.uninstallOnly << " " << c.clickY;
    }
}
