// The trade and the merchant in the running program, on a display, when the test service fails
// them: the trading partner leaves once the player's offer is submitted, the merchant refuses
// a purchase, and then the merchant stops answering. Each ends on the screen the windows give
// it: the trade window closes with the chat's "cancelled" line; the refusal shows the buy
// page's result box with its words and the gold stays; an unanswered purchase shows nothing,
// leaves the gold and the page as they were, and the page still buys and closes. After each
// the program still answers (the vendor window opens again, the inventory opens and closes),
// and it logs out, quits with status 0 and no sanitizer report and leaves a valid archive.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Exe/ArchiveReader.h"
#include "Service/Service.h"

namespace {

class MainTradeFault : public MainService {
protected:
    // The game screen (the root's child 2), its view (6), and the view's windows of the test.
    enum : unsigned { kGameFrame = 2, kViewFrame = 6, kInventory = 35, kTrade = 71, kVendor = 72 };
    // The vendor window's page control (0) and its buy page (page 0): the buy and exit buttons,
    // the gold carried (its platinum and gold fields) and the result box the page makes on
    // demand, a message box (its frame 0) with its button 5.
    enum : unsigned { kPages = 0, kBuyPage = 0, kBuy = 0, kExit = 1, kGoldCarried = 3, kResultBox = 7 };

    std::vector<std::string> ServiceArgs() override {
        return {"--items",         "served", "--vendor",   "served",  // the trade proposal and the merchant
                "--trade-partner", "leaves", "--merchant", "refuses", "--merchant", "silent"};
    }

    static std::vector<unsigned> OnBuyPage(std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {kGameFrame, kViewFrame, kVendor, kPages, kBuyPage});
        return ids;
    }
    bool Shows(const std::vector<unsigned>& ids, int ms) {
        return HostTestWaitFor([&] { return Visible(FrameLine(Dump(), ids)); }, ms);
    }
    bool Gone(const std::vector<unsigned>& ids, int ms) {
        return HostTestWaitFor([&] { return FrameLine(Dump(), ids).empty(); }, ms);
    }
    bool Click(const std::vector<unsigned>& ids, int ms = 10000) { return ClickFrame(d_, device_, frames_, ids, ms); }
    // The texts shown at and under a frame given by its child ids from the root, one a line.
    std::string TextsUnder(const std::vector<unsigned>& ids) {
        std::string path = "0";
        for (unsigned id : ids) path += "/" + std::to_string(id);
        return MainFrameTree(Dump()).TextsUnder(path);
    }
    // Presses a window's key until the window is there, or gone (a press the view has not taken
    // yet is lost; one more would undo it).
    bool ToggleByKey(KeySym key, unsigned child, bool open) {
        return KeyUntil(key, [&] { return open ? Shows(InView({child}), 0) : Gone(InView({child}), 0); });
    }
    // The gold carried as the buy page shows it: "<platinum> <gold>".
    std::string CarriedOnBuyPage() {
        const std::string dump = Dump();
        auto field = [&](unsigned id) {
            const std::string line = FrameLine(dump, OnBuyPage({kGoldCarried, id}));
            const size_t quote = line.find('"');
            return quote == std::string::npos ? std::string("?") : line.substr(quote);
        };
        return field(3) + " " + field(2);
    }
    // Opens the merchant's pages by talking to the townsperson and waits for its buy button.
    void OpenVendor() {
        const size_t heard = service_.Output().size();
        InteractWithTownsperson(d_, device_, root_);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(HeardSince(heard, "game: the townsperson's buy and sell pages sent", 10000)) << Why();
        ASSERT_TRUE(Shows(OnBuyPage({kBuy}), 30000)) << Dump() << Why();
        // The ware is selected at once: its detail entry shows (child 4).
        ASSERT_TRUE(Shows(OnBuyPage({4}), 30000)) << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
};

TEST_F(MainTradeFault, OnADisplayALeavingPartnerARefusingMerchantAndASilentOne) {
    if (!InTown("tradefault", "game: items, weapon sets and a trade proposal sent")) return;

    // The second player's proposal: viewed, 100 gold offered and submitted; the partner leaves
    // at the submission. The window closes and the chat says the trade was cancelled (text
    // 1113), and no exchange is told.
    {
        ASSERT_TRUE(service_.WaitFor("game: trade request 0 (partner 2)", 30000)) << Why();
        ASSERT_TRUE(Shows(InView({kTrade, 14}), 30000)) << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(Click(InView({kTrade, 14}))) << Dump();
        ASSERT_TRUE(Shows(InView({kTrade, 10, 0}), 20000)) << Dump() << Why();
        ASSERT_TRUE(Click(InView({kTrade, 10, 0}))) << Dump();
        TypeKeys(d_, device_, "100");
        ASSERT_TRUE(Click(InView({kTrade, 0}))) << Dump();
        ASSERT_TRUE(service_.WaitFor("game: trade request 3 {100}, the partner left", 20000)) << Why();
        EXPECT_TRUE(Gone(InView({kTrade}), 20000)) << Dump();
        EXPECT_TRUE(
            HostTestWaitFor([&] { return Dump().find("\"The trade was cancelled.\"") != std::string::npos; }, 20000))
            << Dump();
        EXPECT_EQ(std::string::npos, Dump().find(" gave: ")) << "no exchange is posted";
        Screenshot(d_, device_, "tradefault-1-partner-left");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "tradefault-1-partner-left";
        // No request goes out for the trade that is gone.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(std::string::npos, service_.Output().find("game: trade request 1")) << Why();
    }

    // The merchant refuses the purchase: the buy page shows its result box with the words of
    // the refusal (text 1084), the gold carried stays, and the box's button takes it away.
    const std::string carried = "\"" + std::to_string(dmservice::kInventoryGold / 1000) + "\" \"" +
                                std::to_string(dmservice::kInventoryGold % 1000) + "\"";
    const std::string purchase = "requested " + std::to_string(dmservice::kVendorWare) + " x 1)";
    {
        OpenVendor();
        if (HasFatalFailure()) return;
        EXPECT_EQ(carried, CarriedOnBuyPage()) << Dump();
        const size_t heard = service_.Output().size();
        ASSERT_TRUE(Click(OnBuyPage({kBuy}))) << Dump();
        ASSERT_TRUE(HeardSince(heard, purchase + ", refused", 20000)) << Heard(heard);
        ASSERT_TRUE(Shows(OnBuyPage({kResultBox}), 20000)) << Dump() << Why();
        EXPECT_EQ("The merchant could not complete the transaction.\n", TextsUnder(OnBuyPage({kResultBox}))) << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot(d_, device_, "tradefault-2-refused");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "tradefault-2-refused";
        EXPECT_EQ(carried, CarriedOnBuyPage()) << Dump();
        ASSERT_TRUE(Click(OnBuyPage({kResultBox, 0, 5}))) << Dump();
        EXPECT_TRUE(Gone(OnBuyPage({kResultBox}), 10000)) << Dump();
    }

    // Then the merchant stops answering: a purchase goes out and nothing comes back. The page
    // shows no result, the gold stays, Buy still sends (the player is not locked out) and Exit
    // closes the window; talking to the townsperson again opens it afresh.
    {
        size_t heard = service_.Output().size();
        ASSERT_TRUE(Click(OnBuyPage({kBuy}))) << Dump();
        ASSERT_TRUE(HeardSince(heard, purchase + ", not answered", 20000)) << Heard(heard);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(FrameLine(Dump(), OnBuyPage({kResultBox})).empty()) << Dump();
        EXPECT_EQ(carried, CarriedOnBuyPage()) << Dump();
        Screenshot(d_, device_, "tradefault-3-silent");
        heard = service_.Output().size();
        ASSERT_TRUE(Click(OnBuyPage({kBuy}))) << Dump();
        EXPECT_TRUE(HeardSince(heard, purchase + ", not answered", 20000)) << Heard(heard);
        ASSERT_TRUE(Click(OnBuyPage({kExit}))) << Dump();
        ASSERT_TRUE(Gone(InView({kVendor}), 20000)) << Dump();
        OpenVendor();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(FrameLine(Dump(), OnBuyPage({kResultBox})).empty()) << Dump();
        EXPECT_EQ("", MainAwaitWords(frames_)) << "tradefault-4-reopened";
        Screenshot(d_, device_, "tradefault-4-reopened");
        PressKey(d_, device_, XK_Escape);
        ASSERT_TRUE(Gone(InView({kVendor}), 30000)) << Dump();
    }

    // The inventory still opens and closes by its key (the trade left it open beside it).
    if (Visible(FrameLine(Dump(), InView({kInventory})))) ASSERT_TRUE(ToggleByKey(XK_i, kInventory, false)) << Dump();
    ASSERT_TRUE(ToggleByKey(XK_i, kInventory, true)) << Dump();
    Screenshot(d_, device_, "tradefault-5-inventory");
    ASSERT_TRUE(ToggleByKey(XK_i, kInventory, false)) << Dump();

    // The game menu's key (F10): its middle answer logs out to the character selection.
    PressKey(d_, device_, XK_F10);
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {1, 4}, 30000)) << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 2\n", 0) == 0; }, 60000)) << Dump() << Why();

    QuitOnDisplay();
    for (const char* report : {"LeakSanitizer", "AddressSanitizer", "runtime error", "Assertion"})
        EXPECT_EQ(std::string::npos, TestReadFile(root_ + ".out").find(report)) << TestReadFile(root_ + ".out");
    archive_reader::Archive archive;
    std::string why;
    EXPECT_TRUE(archive_reader::Read(TestReadFile(root_ + "/Dm.dat"), &archive, &why)) << why;
}

}  // namespace
