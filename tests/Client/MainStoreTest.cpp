// The in-game store of the running program, in this process, against the test service on a
// display of the test's own: the player logs in by the keyboard, the character selection asks
// the game screen for the store (the selection's code 12 with {context, offer flags,
// promotion flag}, which no screen raises yet: the test raises it on the game thread), the
// service answers the store-open request and sends its catalogue, the store shows its start
// page on its backdrop, and leaving the store tells the service.
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Base/Rtl/Param.h"
#include "Client/Main.h"
#include "Client/MainFrameTexts.h"
#include "Client/MainInProcess.h"
#include "Client/MainLoopback.h"
#include "Client/MainOnDisplay.h"
#include "Evt/Evt.h"
#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Exe/OsReg.h"
#include "Fr/Fr.h"
#include "Gm/Store/StoreInt.h"
#include "Host/Path/HostPath.h"
#include "Host/Window/HostWindow.h"
#include "Host/Window/HostX11TestUtil.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Service/Service.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Ui/UiGame.h"
#include "Ui/UiInt.h"
#include "Ui/UiPregame.h"

namespace {

// What the game thread does for the test at its next tick, and what it saw.
enum Step : int { IDLE, OPEN_STORE, LEAVE_STORE };
std::atomic<int> g_step{IDLE};
std::atomic<u32> g_screen{UI_SCREEN_NONE};
std::atomic<i32> g_storeState{-1};
std::atomic<u32> g_startPages{0};  // bit per page shown (opacity 1) in the store
std::atomic<u32> g_storeFrame{0};
std::atomic<bool> g_storeGone{false};

// "Game" under the root frame "Root".
HFrame GameFrame() {
    HFrame root = FrGetChild(0, 0);
    return root ? FrGetChild(root, UI_ROOT_GAME) : 0;
}

void OnTick() {
    g_screen.store(UiGetScreenKind());
    HFrame game = GameFrame();
    if (!game) return;
    HFrame store = FrGetChild(game, UI_GAME_STORE);
    switch (g_step.exchange(IDLE)) {
    case OPEN_STORE:
        if (HFrame pregame = FrGetChild(game, UI_GAME_PREGAME))
            if (HFrame selection = FrGetChild(pregame, UI_PREGAME_SELECTION)) {
                // The selection page's road to the store.
                StoreOpenParams params{9, 0, 0};
                FrNotifyParent(selection, 12, &params, nullptr);
            }
        return;
    case LEAVE_STORE:
        if (store) FrNotifyParent(FrGetChild(store, STORE_PAGE_NAV_BAR), 71, nullptr, nullptr);
        return;
    default: break;
    }
    if (!store) {
        if (g_storeFrame.load()) g_storeGone.store(true);
        return;
    }
    g_storeFrame.store(store);
    StoreView view{};
    if (!StoreGetView(store, &view)) return;
    g_storeState.store(view.state);
    u32 shown = 0;
    for (u32 id = 0; id < STORE_PAGE_COUNT; id++)
        if (HFrame page = FrGetChild(store, id))
            if (FrIsVisible(page) && FrGetOpacity(page) > 0.99f) shown |= 1u << id;
    g_startPages.store(shown);
}

class MainStore : public ::testing::Test {
protected:
    std::string folder_;
    std::unique_ptr<dmservice::Service> service_;

    void SetUp() override {
        // The frame tree with its texts, whose words the test reads.
        setenv("DUSKMERE_TEST_FRAMES", "texts", 1);
        MainInProcessStart("store", &folder_);
        if (HasFatalFailure()) return;
        dmservice::Options o;
        o.authIp = "127.0.0.1";
        o.authPort = 0;
        o.gameIp = MainTestLoopback(1);
        o.fileIps = {MainTestLoopback(0)};
        o.filePort = kMainFilePort;
        o.portalLibrary = DM_SERVICE_PORTAL_LIBRARY;
        service_ = std::make_unique<dmservice::Service>(o);
        std::string why;
        ASSERT_TRUE(service_->Start(&why)) << why;
        const std::string& params = service_->ParameterBlock();
        GcTestSetDhParams((const u8*)params.data(), (u32)params.size());
        MainInProcessCommandLine("-windowed -nosound -authsrv 127.0.0.1:" + std::to_string(service_->AuthPort()));
        in_addr_t address = 0;
        inet_pton(AF_INET, MainTestLoopback(0).c_str(), &address);
        for (u32 n = 1; n <= 12; n++) {
            std::string name = "File" + std::to_string(n) + ".quillfen.com";
            u32 a = (u32)address;
            ExeAddrHostMapSet(name.c_str(), &a, 1);
        }
        g_step = IDLE;
        g_storeState = -1;
        g_startPages = 0;
        g_storeFrame = 0;
        g_storeGone = false;
        MainTestSetTickHook(OnTick);
    }

    void TearDown() override {
        MainTestSetTickHook(nullptr);
        service_.reset();
        MainInProcessEnd();
        unsetenv("DISPLAY");
        unsetenv("DUSKMERE_TEST_FRAMES");
    }

    std::string Journal() {
        std::string out;
        for (const std::string& l : service_->Journal()) out += l + "\n";
        return out;
    }
};

TEST_F(MainStore, TheSelectionOpensTheStoreOnItsBackdrop) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    setenv("DISPLAY", server.Display().c_str(), 1);

    std::string failure, unresolved;
    std::vector<unsigned> picture;
    char root[HOST_PATH_BYTES] = "";
    ASSERT_TRUE(HostDataRoot(root, sizeof root));
    const std::string frames = std::string(root) + "/Logs/Frames.txt";
    u32 pages = 0;
    std::thread watcher([&] {
        auto fail = [&](const std::string& why) {
            failure = why;
            EvtLoopQuit();
        };
        Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
        if (!device) return fail("no device window");
        if (!HostTestWaitFor([&] { return g_screen.load() == UI_SCREEN_PREGAME || g_screen.load() == UI_SCREEN_LOGIN; },
                             60000))
            return fail("no login screen");
        if (!service_->WaitForJournal("auth: hello", 30000)) return fail("no hello");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        MainTestTypeKeys(d, device, "player@duskmere.test\tduskmere\n");
        if (!HostTestWaitFor([&] { return g_screen.load() == UI_SCREEN_CHARACTER_SELECT; }, 60000))
            return fail("no character selection");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        g_step = OPEN_STORE;
        if (!service_->WaitForJournal("auth: store open (context 9)", 30000)) return fail("no store-open request");
        if (!service_->WaitForJournal("auth: store catalogue (linked, 3 entries)", 30000)) return fail("no catalogue");
        if (!HostTestWaitFor(
                [&] { return g_storeState.load() == STORE_STATE_START && (g_startPages.load() >> 17 & 1); }, 30000))
            return fail("the store's start page did not show: state " + std::to_string(g_storeState.load()) +
                        " pages " + std::to_string(g_startPages.load()));
        // The backdrop's colour comes through its smoothing, which runs with the frames: a
        // settled picture, taken again until the corner no page covers has reached it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            picture.clear();
            XImage* image = XGetImage(d, device, 0, 0, 1024, 768, AllPlanes, ZPixmap);
            if (!image) continue;
            for (int y = 0; y < 768; y++)
                for (int x = 0; x < 1024; x++) picture.push_back((unsigned)XGetPixel(image, x, y) & 0xFFFFFF);
            XDestroyImage(image);
        } while ((picture.size() != 1024u * 768u || picture[(size_t)740 * 1024 + 8] != 0x4D251Au) &&
                 std::chrono::steady_clock::now() < until);
        pages = g_startPages.load();
        unresolved = MainAwaitWords(frames);
        if (picture.size() == 1024u * 768u) {
            std::string ppm = "P6\n1024 768\n255\n";
            for (unsigned p : picture) ppm += {(char)(p >> 16), (char)(p >> 8), (char)p};
            mkdir(DM_SCREENSHOT_DIR, 0755);
            TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/store-start.ppm", ppm);
        }
        g_step = LEAVE_STORE;
        if (!service_->WaitForJournal("auth: store closed", 30000)) return fail("leaving the store was not told");
        if (!HostTestWaitFor([&] { return g_storeGone.load(); }, 10000)) return fail("the store stayed");
        EvtLoopQuit();
    });
    MainEntry();
    ExeMainWait();
    watcher.join();
    MainExit();
    XCloseDisplay(d);
    ASSERT_EQ("", failure) << Journal();
    EXPECT_EQ("", unresolved) << "the store's start page";
    // The start page's pages: the start page, the navigation bar and the top bar; no logo.
    EXPECT_EQ(1u << STORE_PAGE_START | 1u << STORE_PAGE_NAV_BAR | 1u << STORE_PAGE_TOP_BAR, pages);
    // The backdrop's colour of the start page (77, 37, 26) where no page covers it.
    ASSERT_EQ(1024u * 768u, picture.size());
    auto near = [](unsigned c) {
        int r = (int)(c >> 16 & 0xFF), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
        return std::abs(r - 77) <= 1 && std::abs(g - 37) <= 1 && std::abs(b - 26) <= 1;
    };
    long backdrop = 0;
    for (unsigned c : picture) backdrop += near(c) ? 1 : 0;
    EXPECT_GT(backdrop, (long)picture.size() / 2) << "of the picture in the backdrop's colour";
    EXPECT_EQ(0x4D251Au, picture[(size_t)740 * 1024 + 8]) << "the bottom left corner, which no page covers";
}

}  // namespace
