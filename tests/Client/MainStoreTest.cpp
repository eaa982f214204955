// The in-game store of the running program, in this process, against the test service on a
// display of the test's own: the player logs in by the keyboard, the character selection asks
// the game screen for the store (the selection's code 12 with {context, offer flags,
// promotion flag}, which no screen raises yet: the test raises it on the game thread), the
// service answers the store-open request and sends its catalogue, the store shows its start
// page on its backdrop, and leaving the store tells the service. With a product on offer (the
// store's product table and offer switch, which this build fills with none, put by the test)
// and the service selling it (--store served), the player buys it by the mouse and the
// keyboard through the checkout to the confirmation. The store's pictures (its top bar, the
// category headings, the product tiles' frames, the panels, the logo) show while none of them has the
// focus.
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Base/Rtl/Param.h"
#include "Client/Main.h"
#include "Client/MainFrameTexts.h"
#include "Client/MainInProcess.h"
#include "Client/MainLoopback.h"
#include "Client/MainOnDisplay.h"
#include "Engine/Controls/Ctl.h"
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
enum Step : int { IDLE, OPEN_STORE, LEAVE_STORE, CHOOSE_COUNTRY };
std::atomic<int> g_step{IDLE};
std::atomic<u32> g_screen{UI_SCREEN_NONE};
std::atomic<i32> g_storeState{-1};
std::atomic<u32> g_startPages{0};  // bit per page shown (opacity 1) in the store
std::atomic<u32> g_storeFrame{0};
std::atomic<bool> g_storeGone{false};

// The checkout's road: the frames the player clicks, found on the game thread at each tick
// (the middle of each on the screen, rows from the top; -1 while it cannot be clicked), and
// what the store shows.
enum Target : int { TILE, ADD, CHECKOUT, HOLDER, NUMBER, SECURITY, LINE1, CITY, POSTAL, NEXT, CLOSE, TARGETS };
std::atomic<int> g_x[TARGETS], g_y[TARGETS];
std::atomic<i32> g_storeNext{-1};
std::atomic<u32> g_cartLines{0};
std::atomic<u32> g_methods{0};
// The checkout's fields as typed, and the billing country, for a failure's message.
std::mutex g_formsMutex;
std::string g_forms;

// Where the store's pictured frames lie on the screen ({left, top, right, bottom} in pixels
// from the top left; empty while one is not shown), and which of them has the keyboard focus
// (-1: none).
enum Pictured : int { TOP_BAR, HEADING_0, HEADING_1, PRODUCT_TILE, PRODUCT_LIST, LOGO, PICTURED };
std::mutex g_picturedMutex;
std::vector<float> g_pictured[PICTURED];
std::atomic<int> g_focus{-1};

// The product the test offers: extra character slots (catalogue code 3), in catalogue category
// 1, of which up to 26 may be bought.
constexpr u32 kProduct = 19;
// Its name: the service's text of its catalogue's product.
constexpr u32 kProductName = 94066;
ConstStoreRec g_products[STORE_PRODUCTS];
const ConstStoreRec* g_sorted[STORE_PRODUCTS];
ConstStoreGroup g_groups[2];
const ConstStoreRec* TestProduct(u32 p) { return p < STORE_PRODUCTS ? &g_products[p] : nullptr; }
u32 TestGroupCount() { return 2; }
ConstStoreGroup TestGroup(u32 g) { return g < 2 ? g_groups[g] : ConstStoreGroup{}; }
const StoreProductCalls kProducts = {TestProduct, TestGroupCount, TestGroup};
u32 OfferTheProduct(u32 product) { return product == kProduct ? 1 : 0; }

void PutTheProduct() {
    u32 n = 0;
    for (u32 p = 0; p < STORE_PRODUCTS; p++) {
        g_products[p] = ConstStoreRec{};
        g_products[p].id = p;
        g_products[p].type = p == kProduct ? 1 : 0;
        g_products[p].pad[0] = p == kProduct ? 26 : 1;
        g_products[p].values[1] = p == kProduct ? kProductName : 0;
        if (p != kProduct) g_sorted[n++] = &g_products[p];
    }
    g_groups[0] = ConstStoreGroup{&g_sorted[0], &g_sorted[n - 1]};
    g_sorted[n] = &g_products[kProduct];
    g_groups[1] = ConstStoreGroup{&g_sorted[n], &g_sorted[n]};
    StoreSetProductCalls(&kProducts);
    StoreSetOfferSwitch(OfferTheProduct);
}

std::string Forms() {
    std::lock_guard<std::mutex> lock(g_formsMutex);
    return g_forms;
}

// A frame's opacity with its ancestors' up to the store.
float Opacity(HFrame f, HFrame store) {
    float o = 1;
    for (HFrame h = f; h && h != store; h = FrGetParent(h)) o *= FrGetOpacity(h);
    return o;
}

// The first frame under `under` (depth first, in creation order) that `match` takes.
template <class F>
HFrame Find(HFrame under, F match) {
    for (HFrame c = FrGetRelative(under, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(under, FR_REL_NEXT_CREATED, c)) {
        if (match(c)) return c;
        if (HFrame deeper = Find(c, match)) return deeper;
    }
    return 0;
}

// Where the player clicks a frame: the middle of its rectangle, when it is shown, enabled and
// faded in.
void Aim(Target t, HFrame f, HFrame store) {
    int x = -1, y = -1;
    if (f && FrIsVisible(f) && FrIsEnabledInTree(f) && Opacity(f, store) > 0.99f) {
        FrRect r;
        FrGetFrameRect(&r, f);
        if (r.x1 > r.x0 && r.y1 > r.y0) {
            x = (int)std::lround((r.x0 + r.x1) / 2);
            y = (int)std::lround(768 - (r.y0 + r.y1) / 2);
        }
    }
    g_x[t].store(x);
    g_y[t].store(y);
}

// A frame's rectangle as the store's pictured frames keep it, when it is shown and faded in.
std::vector<float> StoreScreenRect(HFrame f, HFrame store) {
    if (!f || !FrIsVisible(f) || Opacity(f, store) < 0.99f) return {};
    FrRect r;
    FrGetFrameRect(&r, f);
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return {};
    return {r.x0, 768 - r.y1, r.x1, 768 - r.y0};
}

void StoreKeepPictured(HFrame store, HFrame tile) {
    HFrame start = FrGetChild(store, STORE_PAGE_START), columns = start ? FrGetChild(start, 2) : 0;
    HFrame catalogue = FrGetChild(store, STORE_PAGE_STORE);
    auto heading = [&](u32 c) {
        HFrame column = columns ? CtlFrameListGetItem(columns, c) : 0;
        return column ? FrGetChild(column, 0) : 0;
    };
    const HFrame frames[PICTURED] = {
        FrGetChild(store, STORE_PAGE_TOP_BAR), heading(0), heading(1), tile, catalogue ? FrGetChild(catalogue, 0) : 0,
        FrGetChild(store, STORE_PAGE_LOGO)};
    std::lock_guard<std::mutex> lock(g_picturedMutex);
    int focused = -1;
    for (int i = 0; i < PICTURED; i++) {
        g_pictured[i] = StoreScreenRect(frames[i], store);
        if (frames[i] && frames[i] == FrGetFocus()) focused = i;
    }
    g_focus.store(focused);
}

std::vector<float> StorePicturedRect(Pictured p) {
    std::lock_guard<std::mutex> lock(g_picturedMutex);
    return g_pictured[p];
}

// The window's picture, 0xRRGGBB row by row from the top; empty when it cannot be read.
std::vector<unsigned> StoreGrab(Display* d, Window w) {
    std::vector<unsigned> picture;
    XImage* image = XGetImage(d, w, 0, 0, 1024, 768, AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.reserve(1024u * 768u);
    for (int y = 0; y < 768; y++)
        for (int x = 0; x < 1024; x++) picture.push_back((unsigned)XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return picture;
}

// The share of a rectangle ({left, top, right, bottom} from the top left) of the picture in a
// colour (0xRRGGBB, each channel within 6).
double StoreShareIn(const std::vector<unsigned>& picture, const std::vector<float>& r, unsigned colour) {
    if (picture.size() != 1024u * 768u || r.size() != 4) return 0;
    long in = 0, all = 0;
    for (int y = std::max(0, (int)r[1]); y < std::min(768, (int)r[3]); y++)
        for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)r[2]); x++, all++) {
            const unsigned c = picture[(size_t)y * 1024 + (size_t)x];
            bool near = true;
            for (int shift : {0, 8, 16})
                near &= std::abs((int)(c >> shift & 0xFF) - (int)(colour >> shift & 0xFF)) <= 6;
            in += near;
        }
    return all ? (double)in / (double)all : 0;
}

void AimAll(HFrame store) {
    HFrame tile = Find(store, [&](HFrame h) {
        return FrHasProc(h, StoreProductTileProc) && FrGetChildId(h) == kProduct && FrIsEnabledInTree(h) &&
               Opacity(h, store) > 0.99f;
    });
    Aim(TILE, tile, store);
    StoreKeepPictured(store, tile);
    HFrame details = Find(store, [&](HFrame h) {
        return FrHasProc(h, StoreDetailsPanelProc) && FrIsEnabledInTree(h) && Opacity(h, store) > 0.99f;
    });
    Aim(ADD, details ? FrGetChild(details, 0) : 0, store);
    HFrame nav = FrGetChild(store, STORE_PAGE_NAV_BAR);
    Aim(CHECKOUT, nav ? FrGetChild(nav, 1) : 0, store);
    HFrame checkout = FrGetChild(store, STORE_PAGE_CHECKOUT);
    HFrame payment = checkout ? FrGetChild(checkout, 1) : 0, billing = checkout ? FrGetChild(checkout, 2) : 0;
    auto edit = [](HFrame form, u32 id) {
        HFrame field = form ? FrGetChild(form, id) : 0;
        return field ? FrGetChild(field, 0) : 0;
    };
    Aim(HOLDER, edit(payment, 0), store);
    Aim(NUMBER, edit(payment, 1), store);
    Aim(SECURITY, edit(payment, 2), store);
    Aim(LINE1, edit(billing, 0), store);
    Aim(CITY, edit(billing, 2), store);
    Aim(POSTAL, edit(billing, 5), store);
    Aim(NEXT, FrGetChild(store, STORE_PAGE_CHECKOUT_NEXT), store);
    HFrame confirm = FrGetChild(store, STORE_PAGE_CONFIRM);
    Aim(CLOSE, confirm ? FrGetChild(confirm, 1) : 0, store);
    std::string forms;
    for (const auto& [form, id] :
         {std::pair{payment, 0u}, {payment, 1u}, {payment, 2u}, {billing, 0u}, {billing, 2u}, {billing, 5u}}) {
        wchar text[64] = {};
        if (HFrame field = form ? FrGetChild(form, id) : 0) StoreFieldText(field, text, 64);
        for (const wchar* c = text; *c; c++) forms += (char)*c;
        forms += "|";
    }
    if (HFrame list = billing ? FrGetChild(billing, 9) : 0)
        if (const wchar* code = StoreSelectedCode(list, 0))
            for (const wchar* c = code; *c; c++) forms += (char)*c;
    {
        std::lock_guard<std::mutex> lock(g_formsMutex);
        g_forms = forms;
    }
    u32 methods = 0;
    if (HFrame list = payment ? FrGetChild(payment, 18) : 0) FrSendMsg(list, 74, &methods, nullptr);
    g_methods.store(methods);
}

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
    case CHOOSE_COUNTRY:
        // The billing country (Afghanistan, the first of the countries' table) as its drop list
        // tells the form a choice (the list's entries drop down in a window of their own).
        if (HFrame checkout = store ? FrGetChild(store, STORE_PAGE_CHECKOUT) : 0)
            if (HFrame billing = FrGetChild(checkout, 2))
                if (HFrame list = FrGetChild(billing, 9)) {
                    StoreSelectCode(list, u"AF", 0, -1);
                    FrNotifyParent(list, 6, (void*)(intptr_t)StoreListSelection(list), nullptr);
                }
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
    g_storeNext.store(view.next);
    g_cartLines.store(view.cart ? view.cart->lines.count : 0);
    AimAll(store);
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
        o.store = true;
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
        g_storeNext = -1;
        g_cartLines = 0;
        g_methods = 0;
        for (int t = 0; t < TARGETS; t++) g_x[t] = g_y[t] = -1;
        for (auto& r : g_pictured) r.clear();
        g_focus = -1;
        MainTestSetTickHook(OnTick);
    }

    void TearDown() override {
        MainTestSetTickHook(nullptr);
        StoreSetProductCalls(nullptr);
        StoreSetOfferSwitch(nullptr);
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

    // From the program's window to the store's start page: the login by the keyboard, the
    // selection's request for the store, the service's opening and catalogue -> why not ("" on
    // the start page).
    std::string OpenTheStore(Display* d, Window device) {
        if (!HostTestWaitFor([&] { return g_screen.load() == UI_SCREEN_PREGAME || g_screen.load() == UI_SCREEN_LOGIN; },
                             60000))
            return "no login screen";
        if (!service_->WaitForJournal("auth: hello", 30000)) return "no hello";
        std::this_thread::sleep_for(std::chrono::seconds(2));
        MainTestTypeKeys(d, device, "player@duskmere.test\tduskmere\n");
        if (!HostTestWaitFor([&] { return g_screen.load() == UI_SCREEN_CHARACTER_SELECT; }, 60000))
            return "no character selection";
        std::this_thread::sleep_for(std::chrono::seconds(1));
        g_step = OPEN_STORE;
        if (!service_->WaitForJournal("auth: store open (context 9)", 30000)) return "no store-open request";
        if (!service_->WaitForJournal("auth: store catalogue (linked, 3 entries)", 30000)) return "no catalogue";
        if (!HostTestWaitFor(
                [&] { return g_storeState.load() == STORE_STATE_START && (g_startPages.load() >> 17 & 1); }, 30000))
            return "the store's start page did not show: state " + std::to_string(g_storeState.load()) + " pages " +
                   std::to_string(g_startPages.load());
        return "";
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
    int focus = -1;
    std::vector<float> pictured[PICTURED];
    std::thread watcher([&] {
        auto fail = [&](const std::string& why) {
            failure = why;
            EvtLoopQuit();
        };
        Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
        if (!device) return fail("no device window");
        const std::string opened = OpenTheStore(d, device);
        if (!opened.empty()) return fail(opened);
        // The backdrop's colour comes through its smoothing, which runs with the frames: a
        // settled picture, taken again until the corner no page covers has reached it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            picture = StoreGrab(d, device);
        } while ((picture.size() != 1024u * 768u || picture[(size_t)740 * 1024 + 8] != 0x4D251Au) &&
                 std::chrono::steady_clock::now() < until);
        pages = g_startPages.load();
        for (Pictured p : {TOP_BAR, HEADING_0, HEADING_1}) pictured[p] = StorePicturedRect(p);
        focus = g_focus.load();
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
    // None of them focused, the top bar and both category headings lie on their pictures (the
    // headings' words over theirs).
    ASSERT_EQ(-1, focus);
    const struct {
        Pictured at;
        unsigned colour;
        double share;
        const char* what;
    } kPictures[] = {
        {TOP_BAR, dmservice::kStoreTopBarColour & 0xFFFFFF, 0.9, "the top bar"},
        {HEADING_0, dmservice::kStoreHeadingColour & 0xFFFFFF, 0.5, "the first category's heading"},
        {HEADING_1, dmservice::kStoreHeadingColour & 0xFFFFFF, 0.5, "the second category's heading"},
    };
    for (const auto& p : kPictures) {
        ASSERT_EQ(4u, pictured[p.at].size()) << p.what;
        EXPECT_GT(StoreShareIn(picture, pictured[p.at], p.colour), p.share) << p.what;
    }
}

// With the product on offer and the service selling it, the player buys it: its tile on the
// start page opens its category with its details, the details' button puts it in the cart, the
// navigation bar's checkout opens the checkout, which asks the service for its quote and
// offers the quote's card method; the player types the card and the billing address, chooses
// the country, and "CheckoutNext" sends the purchase, which the service takes with the card's
// last digits; the confirmation shows the order's number, and its close button leaves the
// store.
TEST_F(MainStore, TheCheckoutEndsAtTheConfirmation) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    setenv("DISPLAY", server.Display().c_str(), 1);
    PutTheProduct();

    std::string failure, checkoutWords, confirmWords;
    std::vector<unsigned> picture;
    std::vector<float> tileRect, listRect, logoRect;
    double tileShare = 0, listShare = 0;
    int tileFocus = -1, listFocus = -1, logoFocus = -1;
    bool confirmed = false;
    char root[HOST_PATH_BYTES] = "";
    ASSERT_TRUE(HostDataRoot(root, sizeof root));
    const std::string frames = std::string(root) + "/Logs/Frames.txt";
    std::thread watcher([&] {
        auto fail = [&](const std::string& why) {
            failure = why;
            EvtLoopQuit();
        };
        Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
        if (!device) return fail("no device window");
        const std::string opened = OpenTheStore(d, device);
        if (!opened.empty()) return fail(opened);
        // Clicks a target once it can be clicked and has come to rest (pages slide and fade in),
        // again every 4 s until `done` holds.
        auto click = [&](Target t, const std::function<bool()>& done, const char* what) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            int lastX = -2, lastY = -2;
            auto clicked = std::chrono::steady_clock::now() - std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until) {
                if (done()) return true;
                const int x = g_x[t].load(), y = g_y[t].load();
                const bool still = x == lastX && y == lastY;
                lastX = x, lastY = y;
                if (x >= 0 && still && std::chrono::steady_clock::now() - clicked > std::chrono::seconds(4)) {
                    HostTestClick(d, device, x, y);
                    clicked = std::chrono::steady_clock::now();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            fail(std::string("clicking ") + what + " did not work: state " + std::to_string(g_storeState.load()) +
                 " next " + std::to_string(g_storeNext.load()) + " cart " + std::to_string(g_cartLines.load()) +
                 " at " + std::to_string(g_x[t].load()) + "," + std::to_string(g_y[t].load()));
            return false;
        };
        // The product's tile on the start page, and then the catalogue's product list, lie on
        // their frames' pictures: each taken again until it shows them or 20 s have passed.
        auto shows = [&](Pictured at, const unsigned* colours, size_t n, double share, std::vector<float>* rect,
                         double* got) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const std::vector<unsigned> now = StoreGrab(d, device);
                *rect = StorePicturedRect(at);
                *got = 0;
                for (size_t i = 0; i < n; i++) *got = std::max(*got, StoreShareIn(now, *rect, colours[i] & 0xFFFFFF));
            } while (*got <= share && std::chrono::steady_clock::now() < until);
        };
        shows(PRODUCT_TILE, dmservice::kStoreTileFrameColours, 2, 0.4, &tileRect, &tileShare);
        tileFocus = g_focus.load();
        if (!click(
                TILE, [] { return g_storeState.load() == STORE_STATE_CATALOG_B; }, "the product's tile"))
            return;
        shows(PRODUCT_LIST, dmservice::kStorePanelColours, 1, 0.1, &listRect, &listShare);
        listFocus = g_focus.load();
        if (!click(
                ADD, [] { return g_cartLines.load() == 1; }, "the details' add button"))
            return;
        if (!click(
                CHECKOUT, [] { return g_storeState.load() == STORE_STATE_CHECKOUT; }, "the checkout button"))
            return;
        if (!service_->WaitForJournal("auth: store quote (1 lines, 9.99)", 30000)) return fail("no quote");
        if (!HostTestWaitFor([] { return g_methods.load() == 1; }, 30000)) return fail("no method listed");
        const std::pair<Target, const char*> typed[] = {{HOLDER, "Wren Ashwood"}, {NUMBER, "4111111111111111"},
                                                        {SECURITY, "123"},        {LINE1, "1 Harbour Road"},
                                                        {CITY, "Lionsgate"},      {POSTAL, "10115"}};
        for (const auto& field : typed) {
            const Target target = field.first;
            const char* text = field.second;
            if (!HostTestWaitFor([&] { return g_x[target].load() >= 0; }, 30000))
                return fail(std::string("no field for ") + text);
            HostTestClick(d, device, g_x[target].load(), g_y[target].load());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            MainTestTypeKeys(d, device, text);
        }
        g_step = CHOOSE_COUNTRY;
        if (!HostTestWaitFor([] { return g_storeNext.load() == STORE_NEXT_OWN_BUTTON; }, 30000))
            return fail("the checkout did not complete: next " + std::to_string(g_storeNext.load()) + ", forms " +
                        Forms());
        checkoutWords = MainAwaitWords(frames);
        if (!click(
                NEXT, [] { return g_storeState.load() == STORE_STATE_CONFIRM; }, "\"CheckoutNext\""))
            return;
        // The order's number as the confirmation shows it.
        if (!HostTestWaitFor([&] { return TestReadFile(frames).find("Order 1001 is placed.") != std::string::npos; },
                             10000))
            return fail("no order number shown");
        confirmed = true;
        confirmWords = MainAwaitWords(frames);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        logoRect = StorePicturedRect(LOGO);
        logoFocus = g_focus.load();
        picture = StoreGrab(d, device);
        if (!picture.empty()) {
            std::string ppm = "P6\n1024 768\n255\n";
            for (unsigned p : picture) ppm += {(char)(p >> 16), (char)(p >> 8), (char)p};
            mkdir(DM_SCREENSHOT_DIR, 0755);
            TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/store-confirm.ppm", ppm);
        }
        if (!click(
                CLOSE, [] { return g_storeGone.load(); }, "the confirmation's close button"))
            return;
        if (!service_->WaitForJournal("auth: store closed", 30000)) return fail("leaving the store was not told");
        EvtLoopQuit();
    });
    MainEntry();
    ExeMainWait();
    watcher.join();
    MainExit();
    XCloseDisplay(d);
    ASSERT_EQ("", failure) << Journal();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ("", checkoutWords) << "the checkout page";
    EXPECT_EQ("", confirmWords) << "the confirmation";
    const std::string journal = Journal();
    EXPECT_NE(std::string::npos, journal.find("auth: store purchase (order 1001, 1 lines, 9.99, card ending 1111)"))
        << journal;
    // The tile's frame covers it but for its right 9 and bottom 22 units and what lies on it;
    // the panel's frame shows in the list's border (its insets) and between its tiles.
    EXPECT_EQ(-1, tileFocus);
    EXPECT_EQ(4u, tileRect.size());
    EXPECT_GT(tileShare, 0.4) << "the product tile's frame";
    EXPECT_EQ(-1, listFocus);
    EXPECT_EQ(4u, listRect.size());
    EXPECT_GT(listShare, 0.1) << "the product list's panel";
    // The confirmation's logo lies on its picture under the store's name.
    EXPECT_EQ(-1, logoFocus);
    EXPECT_EQ(4u, logoRect.size());
    EXPECT_GT(StoreShareIn(picture, logoRect, dmservice::kStoreLogoColour & 0xFFFFFF), 0.8) << "the logo";
}

}  // namespace
