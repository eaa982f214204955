// The vendor window in the running program, on a display, against the test service whose
// townsperson is a merchant: interacting with it opens its buy and sell pages in one "Vendor"
// window with two tabs; buying two of the stackable ware and selling the player's stack reach
// the service as the merchant requests, whose answers end them; a screenshot shows the window.
#include <gtest/gtest.h>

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

}  // namespace
