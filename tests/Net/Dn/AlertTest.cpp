// The native alert on headless windows: its answers, the link through the shell, the
// layout's pixels and a text cut at the label's bottom.
#include "Net/Dn/Alert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Url.h"
#include "Exe/OsWindow.h"
#include "Host/Shell/HostShell.h"
#include "Host/Window/HostWindow.h"

namespace {

// The addresses the link opened, written on the alert's thread.
std::mutex g_openedLock;
std::vector<std::string> g_opened;
u32 Capture(const char*, const char* target, const char*, i32) {
    std::lock_guard<std::mutex> hold(g_openedLock);
    g_opened.push_back(target);
    return 1;
}
std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> hold(g_openedLock);
    return g_opened;
}

u32 Pixel(const std::vector<u8>& p, u32 width, u32 x, u32 y) {
    const u8* q = &p[((size_t)y * width + x) * 3];
    return (u32)q[2] << 16 | (u32)q[1] << 8 | q[0];
}

// Runs the alert on its own thread (its window belongs to that thread).
struct AlertRun {
    std::atomic<int> done{0};
    std::atomic<u32> answer{99};
    std::thread thread;
    HostWindow* window = nullptr;
    template <class F>
    explicit AlertRun(F f) : thread([this, f] {
        answer = f();
        done = 1;
    }) {
        // Wait for the first picture.
        for (int i = 0; i < 5000; i++) {
            window = OsWindowLast();
            u32 w = 0, h = 0;
            if (window && HostWindowGetPicture(window, &w, &h) && w) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        window = nullptr;
    }
    std::vector<u8> Picture(u32* width) {
        u32 w = 0, h = 0;
        std::vector<u8> p(600 * 200 * 3);
        HostWindowCopyPicture(window, p.data(), (u32)p.size(), &w, &h);
        *width = w;
        return p;
    }
    // Waits until the link opened n addresses (the alert's thread handles the keys).
    bool WaitOpened(size_t n) {
        for (int i = 0; i < 5000 && Opened().size() < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Opened().size() >= n;
    }
    void Key(u32 vk) {
        HostWindowPost(window, WM_KEYDOWN, vk, 1);
        HostWindowPost(window, WM_KEYUP, vk, 1 | 0xC0000000);
    }
    void Click(i32 x, i32 y) {
        HostWindowPost(window, WM_LBUTTONDOWN, 1, y << 16 | x);
        HostWindowPost(window, WM_LBUTTONUP, 0, y << 16 | x);
    }
    ~AlertRun() {
        if (thread.joinable()) thread.join();
    }
};

const u32 kReturn = 0x0D, kTab = 0x09;

}  // namespace

struct Alert : ::testing::Test {
    HostShellHook previous = nullptr;
    void SetUp() override {
        UrlSetLanguage(0);
        std::lock_guard<std::mutex> hold(g_openedLock);
        g_opened.clear();
        previous = HostShellSetHook(Capture);
    }
    void TearDown() override { HostShellSetHook(previous); }
};

TEST_F(Alert, AnswersAndTheLink) {
    {
        // Return at once answers Yes.
        AlertRun run([] { return AlertAsk("Restore the settings?", "They could not be read.", 1); });
        ASSERT_NE(run.window, nullptr);
        run.Key(kReturn);
        run.thread.join();
        EXPECT_EQ(run.answer.load(), 1u);
        EXPECT_FALSE(HostWindowIsWindow(run.window));
    }
    {
        // Tab moves to No; then to the link, whose Return opens the address and keeps the
        // alert open; a click on No answers 0.
        AlertRun run([] { return AlertAsk("First", "Second", 1); });
        ASSERT_NE(run.window, nullptr);
        run.Key(kTab);
        run.Key(kTab);
        run.Key(kReturn);
        ASSERT_TRUE(run.WaitOpened(1));
        char want[260];
        UrlBuild(1, "", sizeof want, want);
        EXPECT_EQ(Opened()[0], want);
        EXPECT_EQ(run.done.load(), 0);
        run.Click(340, 178);
        run.thread.join();
        EXPECT_EQ(run.answer.load(), 0u);
    }
    {
        // Closing the window answers 0.
        AlertRun run([] { return AlertAsk("First", "Second", 1); });
        ASSERT_NE(run.window, nullptr);
        HostWindowPost(run.window, WM_CLOSE, 0, 0);
        run.thread.join();
        EXPECT_EQ(run.answer.load(), 0u);
    }
    {
        // The message form ends on OK.
        AlertRun run([] {
            AlertShow("The video card is not supported.", 1);
            return 7u;
        });
        ASSERT_NE(run.window, nullptr);
        run.Click(300, 178);
        run.thread.join();
        EXPECT_EQ(run.answer.load(), 7u);
    }
}

// A stop of the program closes the alert that waits for an answer: the question answers
// no, the message returns, and the window is gone.
TEST_F(Alert, AStopClosesAWaitingAlert) {
    struct Case {
        const char* name;
        u32 (*show)();
        u32 answer;
    } cases[] = {
        {"the question", [] { return AlertAsk("Use this video card?", "It was not tested.", 2); }, 0},
        {"the message",
         [] {
             AlertShow("The video card is not supported.", 1);
             return 7u;
         },
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertRun run(c.show);
        ASSERT_NE(run.window, nullptr);
        // The alert's thread waits for a message of its window.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(run.done.load(), 0);
        OsWindowCloseAll();
        run.thread.join();
        EXPECT_EQ(run.answer.load(), c.answer);
        EXPECT_FALSE(HostWindowIsWindow(run.window));
    }
}

TEST_F(Alert, LayoutAndLongTextIsCutAtWholeLines) {
    std::string text;
    for (int i = 0; i < 200; i++) text += "word ";
    AlertRun run([&] {
        AlertShow(text.c_str(), 1);
        return 0u;
    });
    ASSERT_NE(run.window, nullptr);
    u32 w;
    std::vector<u8> p = run.Picture(&w);
    ASSERT_EQ(w, 600u);
    EXPECT_EQ(Pixel(p, w, 0, 0), 0xECE9D8u);
    // The text fills the label but stops above the link's row.
    u32 ink = 0, linkInk = 0, linkBlack = 0;
    for (u32 y = 16; y < 128; y++)
        for (u32 x = 16; x < 584; x++) ink += Pixel(p, w, x, y) == 0;
    for (u32 y = 128; y < 144; y++) {
        for (u32 x = 16; x < 584; x++) {
            linkInk += Pixel(p, w, x, y) == 0x003399;
            linkBlack += Pixel(p, w, x, y) == 0;
        }
    }
    EXPECT_GT(ink, 1000u);
    EXPECT_GT(linkInk, 50u);
    EXPECT_EQ(linkBlack, 0u);
    // The OK button is the default: a black outline.
    EXPECT_EQ(Pixel(p, w, 262, 170), 0u);
    EXPECT_EQ(Pixel(p, w, 300, 189), 0u);
    run.Key(kReturn);
}
