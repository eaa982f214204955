// The vendor window in the running program, on a display, against the test service whose
// townsperson is a merchant: interacting with it opens its buy and sell pages in one "Vendor"
// window with two tabs; buying two of the stackable ware and selling the player's stack reach
// the service as the merchant requests, whose answers end them; a screenshot shows the window.
// With every page of the merchant, each page's rows read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainVendor : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--vendor", "served"}; }
};

// The window (row 54's child), its page control, the pages and what the test presses.
enum : unsigned { kVendorWindow = 72, kVendorPages = 0, kSellTab = 0xFFFFFFFE };

TEST_F(MainVendor, OnADisplayTheMerchantSellsAndBuys) {
    if (!InTown("vendor", "game: the townsperson's ware and the player's stack sent")) return;
    // Nothing opens before the player interacts with the townsperson.
    std::vector<float> none;
    EXPECT_FALSE(ViewRect(TestReadFile(frames_), {kVendorWindow}, &none));
    InteractWithTownsperson(d_, device_, root_);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(service_.WaitFor("game: the townsperson's buy and sell pages sent", 10000)) << service_.Output();

    // One window with the buy page shown (its help text) and the sell page behind the second
    // tab; the ware is selected at once, with its quantity field.
    std::vector<float> window, buy, quantity, tab;
    std::string dump;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return ViewRect(dump, {kVendorWindow}, &window) &&
                   ViewRect(dump, {kVendorWindow, kVendorPages, 0, 0}, &buy) &&
                   ViewRect(dump, {kVendorWindow, kVendorPages, 0, 4, 5, 0}, &quantity) &&
                   ViewRect(dump, {kVendorWindow, kVendorPages, kSellTab}, &tab) && quantity[2] > 0;
        },
        30000))
        << dump << TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_GT(window[2], 300);
    // The gold carried shows on the buy page in platinum and gold (its display's children 3
    // and 2).
    const unsigned carried = dmservice::kInventoryGold, unit = 2 * dmservice::kVendorWareValue;
    const std::vector<unsigned> plat = {2, 6, kVendorWindow, kVendorPages, 0, 3, 3},
                                gold = {2, 6, kVendorWindow, kVendorPages, 0, 3, 2};
    auto quoted = [](unsigned n) { return "\"" + std::to_string(n) + "\""; };
    EXPECT_NE(std::string::npos, FrameLine(dump, plat).find(quoted(carried / 1000))) << FrameLine(dump, plat);
    EXPECT_NE(std::string::npos, FrameLine(dump, gold).find(quoted(carried % 1000))) << FrameLine(dump, gold);
    EXPECT_NE(std::string::npos, dump.find("\"Choose an item to buy.\"")) << "the buy page's help";
    std::vector<float> third;
    EXPECT_FALSE(ViewRect(dump, {kVendorWindow, kVendorPages, 2}, &third)) << "two pages";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Screenshot(d_, device_, "vendor-1-buy");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "vendor-1-buy";

    // Two of the ware: the field takes the 2 typed over its 1, and Buy sends the price of two.
    ClickRect(d_, device_, quantity);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PressKey(d_, device_, XK_End);
    PressKey(d_, device_, XK_BackSpace);
    TypeKeys(d_, device_, "2");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, buy);
    ASSERT_TRUE(service_.WaitFor("game: merchant request 0x53 (kind 1, gold " + std::to_string(2 * unit) +
                                     ", given none, value 0, requested " + std::to_string(dmservice::kVendorWare) +
                                     " x 2)",
                                 20000))
        << service_.Output() << TestReadFile(frames_);
    // The service takes the price: the display follows.
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            return FrameLine(dump = TestReadFile(frames_), gold).find(quoted((carried - 2 * unit) % 1000)) !=
                   std::string::npos;
        },
        20000))
        << FrameLine(dump, gold);

    // The sell page: the player's stack, whole, sold for its value.
    ClickRect(d_, device_, tab);
    std::vector<float> entry, sell;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return ViewRect(dump, {kVendorWindow, kVendorPages, 1, 3, 2, 0, 0, 8, dmservice::kVendorSellable},
                            &entry) &&
                   ViewRect(dump, {kVendorWindow, kVendorPages, 1, 1}, &sell) && entry[2] > 0 &&
                   dump.find("\"Choose an item to sell.\"") != std::string::npos;
        },
        20000))
        << dump;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, entry);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot(d_, device_, "vendor-2-sell");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "vendor-2-sell";
    ClickRect(d_, device_, sell);
    const unsigned value = dmservice::kVendorSellableCount * dmservice::kVendorSellableValue;
    ASSERT_TRUE(service_.WaitFor("game: merchant request 0x50 (kind 11, gold 0, given " +
                                     std::to_string(dmservice::kVendorSellable) + ", value " + std::to_string(value) +
                                     ", requested none)",
                                 20000))
        << service_.Output() << TestReadFile(frames_);
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/vendor-2-sell.txt", TestReadFile(frames_));

    QuitOnDisplay();
}

// A game button keeps its face under the pointer and while held: the hover glow lies over the
// face, doubling it (so leaving its fill as it is) and lighting its rim, never a black block or
// a sheet of pictures. Looked at on the login screen (the options button, with no file but the
// start-up list's in) and in the town (the merchant's buy button, with the town's files in): at
// rest, under the pointer and, for the buy button, held (and let go off it, buying nothing). Each
// look is the first picture in which the button differs from its look before (the glow's rim, the
// label pushed in); the face's fill covers most of the button's inside (inset by 4 units) in
// every one.
TEST_F(MainVendor, OnADisplayAButtonKeepsItsFaceUnderThePointerAndHeld) {
    if (!OnDisplay("faces")) return;
    AwaitLoginDialog();
    if (HasFatalFailure()) return;
    auto inside = [](const std::vector<float>& r, const std::function<void(size_t)>& each) {
        for (int y = (int)(768 - r[1] - r[3]) + 4; y < (int)(768 - r[1]) - 4; y++)
            for (int x = (int)r[0] + 4; x < (int)(r[0] + r[2]) - 4; x++)
                if (x >= 0 && y >= 0 && x < 1024 && y < 768) each((size_t)y * 1024 + (size_t)x);
    };
    auto faceShare = [&](const std::vector<unsigned>& p, const std::vector<float>& r) {
        long face = 0, all = 0;
        inside(r, [&](size_t i) {
            bool near = true;
            for (int shift : {0, 8, 16})
                near = near && std::abs((int)(p[i] >> shift & 0xFF) - (int)(dmservice::kButtonFaceColour >> shift & 0xFF)) <= 16;
            face += near, all++;
        });
        return all ? (double)face / (double)all : 0.0;
    };
    // The next look of the button: the first picture within 15 s whose inside differs from
    // `before` in more than 20 points (kept as `name`); empty when none does.
    auto nextLook = [&](const std::vector<unsigned>& before, const std::vector<float>& r, const std::string& name) {
        std::vector<unsigned> now;
        const bool changed = HostTestWaitFor(
            [&] {
                now = Grab(d_, device_);
                long differ = 0;
                if (now.size() == before.size() && now.size() == 1024u * 768u) inside(r, [&](size_t i) { differ += now[i] != before[i]; });
                return differ > 20;
            },
            15000);
        Keep("faces-" + name, now);
        return changed ? now : std::vector<unsigned>();
    };
    auto look = [&](const std::vector<unsigned>& button, const std::string& name, bool hold) {
        std::vector<float> r;
        ASSERT_TRUE(HostTestWaitFor([&] { return (r = FrameRect(Dump(), button)).size() == 4 && r[2] > 0; }, 30000))
            << name << "\n" << Dump();
        Motion(d_, device_, {512, 100}, false);
        // The screen comes up from black: the rest look is the picture that rests once it shows.
        ASSERT_TRUE(HostTestWaitFor([&] { return NotBlank(Grab(d_, device_)); }, 30000)) << name;
        // The face is a picture that comes in on its own, after the button's frame: the settled
        // picture is taken again until the face shows, or the wait ends.
        std::vector<unsigned> rest;
        HostTestWaitFor(
            [&] {
                rest = Settled(d_, device_, "faces-" + name + "-rest");
                return rest.size() == 1024u * 768u && faceShare(rest, r) >= 0.5;
            },
            20000);
        ASSERT_EQ(1024u * 768u, rest.size());
        EXPECT_GE(faceShare(rest, r), 0.5) << name << " at rest";
        MoveInSteps(d_, device_, {512, 100}, Middle(r), false);
        const std::vector<unsigned> hover = nextLook(rest, r, name + "-hover");
        ASSERT_FALSE(hover.empty()) << name << ": no look under the pointer";
        EXPECT_GE(faceShare(hover, r), 0.5) << name << " under the pointer";
        if (!hold) return;
        Button(d_, device_, ButtonPress, Middle(r));
        const std::vector<unsigned> held = nextLook(hover, r, name + "-held");
        EXPECT_FALSE(held.empty()) << name << ": no look held";
        if (!held.empty()) EXPECT_GE(faceShare(held, r), 0.5) << name << " held";
        MoveInSteps(d_, device_, Middle(r), {512, 100}, true);
        Button(d_, device_, ButtonRelease, {512, 100});
    };
    look({2, 5, 0, 5}, "1-login-options", false);
    if (HasFatalFailure()) return;
    Motion(d_, device_, {512, 100}, false);
    TypeKeys(d_, device_, "player@duskmere.test\tduskmere\n");
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 2\n", 0) == 0; }, 60000)) << Dump();
    PlayFromSelection(d_, device_, root_, "game: the townsperson's ware and the player's stack sent", 90000);
    if (HasFatalFailure()) return;
    InteractWithTownsperson(d_, device_, root_);
    if (HasFatalFailure()) return;
    look(InView({kVendorWindow, kVendorPages, 0, 0}), "2-town-buy", true);
    QuitOnDisplay();
}

// The player's own items too (the inventory family's bags), so that the pages that take the
// player's items list rows of several kinds under their bags' headers; the merchant's every page.
class MainVendorRows : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--vendor", "served", "--inventory", "served", "--merchant", "every-page"};
    }
};

// Whether a rectangle {x, y, w, h} lies inside another (half a pixel's slack for rounding).
bool Inside(const MainFrameTree::Frame& in, const MainFrameTree::Frame& of) {
    return in.x >= of.x - 0.5f && in.y >= of.y - 0.5f && in.x + in.width <= of.x + of.width + 0.5f &&
           in.y + in.height <= of.y + of.height + 0.5f;
}
bool Overlap(const MainFrameTree::Frame& a, const MainFrameTree::Frame& b) {
    return a.x < b.x + b.width - 0.5f && b.x < a.x + a.width - 0.5f && a.y < b.y + b.height - 0.5f &&
           b.y < a.y + a.height - 0.5f;
}
std::string Where(const MainFrameTree::Frame& f) {
    return std::to_string((int)f.x) + "," + std::to_string((int)f.y) + " " + std::to_string((int)f.width) + "x" +
           std::to_string((int)f.height);
}

// Every row of the merchant's pages reads whole, whether the content lays it out (the sell
// page) or the program does (the collector's, the crafter's and the trader's pages): its
// picture and every text it shows (the name, the price's digits, the count) inside the row and
// clear of each other, no header over a row; on the screen the picture fills the row's height
// inside the selection's border, and no row's picture reaches into the header or the row above
// it.
TEST_F(MainVendorRows, OnADisplayTheMerchantsRowsShowWhole) {
    if (!InTown("vendor-rows", "game: the townsperson's ware and the player's stack sent")) return;
    InteractWithTownsperson(d_, device_, root_);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(service_.WaitFor("game: the townsperson's buy and sell pages sent", 10000)) << service_.Output();
    // The pages by their tabs (the page control's children from 0xFFFFFFFF down) and the
    // content of their lists: the sell page's and the trader's inventory panels (3 and 6) with
    // a header per group and the rows under the groups' lists, the collector's list (4) and the
    // crafter's (2) with the rows themselves.
    const std::string window = "0/2/6/" + std::to_string(kVendorWindow) + "/0/";
    const struct {
        unsigned page;
        const char* list;  // from the page: the list view's clip
        bool panel;
        const char* name;
    } kPages[] = {{1, "/3/2/0", true, "sell"},
                  {2, "/4/0", false, "collect"},
                  {3, "/2/0", false, "craft"},
                  {4, "/6/2/0", true, "trade"}};
    for (const auto& page : kPages) {
        SCOPED_TRACE(page.name);
        const std::string list = window + std::to_string(page.page) + page.list, content = list + "/0";
        const std::vector<unsigned> tabPath = {kVendorWindow, kVendorPages, 0xFFFFFFFFu - page.page};
        std::vector<float> tab;
        std::string dump;
        ASSERT_TRUE(HostTestWaitFor([&] { return ViewRect(dump = Dump(), tabPath, &tab); }, 30000)) << dump;
        // The rows of the page's list: frames under its content with a picture (0) and a name
        // (3), and the headers (the list's own entries without them).
        std::vector<std::string> headers, rows;
        auto find = [&](const MainFrameTree& tree) {
            headers.clear(), rows.clear();
            for (const std::string& path : tree.order) {
                if (!tree.Shows(path) || path.rfind(content + "/", 0) != 0) continue;
                const std::string rest = path.substr(content.size() + 1);
                const size_t levels = (size_t)std::count(rest.begin(), rest.end(), '/');
                const bool row = tree.Has(path + "/0") && tree.Has(path + "/3");
                if (row && levels == (page.panel ? 1u : 0u)) rows.push_back(path);
                else if (page.panel && levels == 0 && !tree.Text(path).empty()) headers.push_back(path);
            }
            return !rows.empty();
        };
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                ClickRect(d_, device_, tab);
                return HostTestWaitFor([&] { return find(MainFrameTree(Dump())); }, 3000);
            },
            30000))
            << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        std::vector<unsigned> pixels = Screenshot(d_, device_, std::string("vendor-rows-") + page.name);
        EXPECT_EQ("", MainAwaitWords(frames_)) << page.name;
        dump = Dump();
        TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/vendor-rows-" + page.name + ".txt", dump);
        const MainFrameTree tree(dump);
        ASSERT_TRUE(find(tree)) << dump;
        if (page.panel) ASSERT_FALSE(headers.empty()) << dump;
        const MainFrameTree::Frame& clip = tree.frames.at(list);
        // A pixel of the picture at {x, y} (y upwards), and whether two are alike.
        auto at = [&](float x, float y) { return pixels[(size_t)(767 - (int)y) * 1024 + (size_t)x]; };
        auto alike = [](unsigned a, unsigned b) {
            for (int shift : {0, 8, 16})
                if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 24) return false;
            return true;
        };
        // The rows' pictures come in on their own, after the rows' frames: the picture is taken
        // again until every row wholly in the list's view that its picture fills shows the
        // item's picture on its fifth pixel lines, or the wait ends.
        const unsigned served = dmservice::kInventoryItemColour & 0xFFFFFF;
        HostTestWaitFor(
            [&] {
                pixels = Screenshot(d_, device_, std::string("vendor-rows-") + page.name);
                if (pixels.size() != 1024 * 768) return false;
                for (const std::string& row : rows) {
                    const MainFrameTree::Frame &r = tree.frames.at(row), &picture = tree.frames.at(row + "/0");
                    if (r.y < clip.y || r.y + r.height > clip.y + clip.height || r.height > picture.width * 64 / 52 + 4)
                        continue;
                    for (float y : {r.y + 4, r.y + r.height - 5})
                        if (!alike(at(picture.x + picture.width / 2, y), served)) return false;
                }
                return true;
            },
            20000);
        const bool screen = pixels.size() == 1024 * 768;
        for (const std::string& row : rows) {
            const MainFrameTree::Frame& r = tree.frames.at(row);
            const std::string name = tree.Text(row + "/3");
            SCOPED_TRACE(row + " \"" + name + "\" at " + Where(r));
            EXPECT_FALSE(name.empty());
            const MainFrameTree::Frame& picture = tree.frames.at(row + "/0");
            // The picture and every text the row shows (not the picture's own digits).
            std::vector<std::pair<std::string, MainFrameTree::Frame>> parts = {{"picture", picture}};
            for (const std::string& path : tree.order)
                if (path.rfind(row + "/", 0) == 0 && path.rfind(row + "/0/", 0) != 0 && tree.Shows(path) &&
                    !tree.Text(path).empty())
                    parts.push_back(
                        {"\"" + tree.Text(path) + "\" (" + path.substr(row.size() + 1) + ")", tree.frames.at(path)});
            for (size_t i = 0; i < parts.size(); i++) {
                EXPECT_TRUE(Inside(parts[i].second, r)) << parts[i].first << " at " << Where(parts[i].second);
                for (size_t j = i + 1; j < parts.size(); j++)
                    EXPECT_FALSE(Overlap(parts[i].second, parts[j].second))
                        << parts[i].first << " at " << Where(parts[i].second) << " over " << parts[j].first << " at "
                        << Where(parts[j].second);
            }
            for (const std::string& header : headers)
                EXPECT_FALSE(Overlap(tree.frames.at(header), r))
                    << "header " << header << " at " << Where(tree.frames.at(header));
            // The picture stands in the middle of the row's height. On the screen, for rows wholly
            // in the list's view that its width lets it fill (the picture is 52:64): the item's
            // picture (its served colour, as the test content's items all show it) on the row's
            // fifth pixel line from its top and from its bottom, over the picture's middle.
            const float below = picture.y - r.y, above = r.y + r.height - picture.y - picture.height;
            EXPECT_LE(std::fabs(below - above), 1.0f) << "the picture at " << Where(picture) << " off the middle";
            const bool whole = screen && r.y >= clip.y && r.y + r.height <= clip.y + clip.height;
            const bool fills = r.height <= picture.width * 64 / 52 + 4;
            for (float y : {r.y + 4, r.y + r.height - 5})
                if (whole && fills)
                    EXPECT_TRUE(alike(at(picture.x + picture.width / 2, y), served))
                        << "the picture fills its row: " << std::hex << at(picture.x + picture.width / 2, y) << std::dec
                        << " at " << y - r.y << " of " << r.height;
            // On the screen, under a header or a row of the player's items: the two pixel lines
            // just above the row (the bottom of the header or of the row above) are alike over
            // the picture and beside it, where the row leaves them clear, for rows wholly in the
            // list's view.
            if (!page.panel || !screen || r.y < clip.y || r.y + r.height + 2 > clip.y + clip.height) continue;
            const float over = picture.x + picture.width / 2, beside = picture.x + picture.width + 12;
            for (float y : {r.y + r.height, r.y + r.height + 1})
                EXPECT_TRUE(alike(at(over, y), at(beside, y)))
                    << "above the picture " << std::hex << at(over, y) << ", beside it " << at(beside, y) << std::dec
                    << " at y " << y;
        }
    }
    QuitOnDisplay();
}

}  // namespace
