// The inventory's and the merchant's pictures in the running program, on a display, against
// the test service serving the character's inventory and a merchant: a salvage kit used on an
// item of the inventory opens the salvage dialog, whose offered item reads with its name and
// description and whose materials entry, chosen, shows its picture over the selected entry's
// mark and the materials' picture beside the result; the merchant's sell page shows its bag
// selector's icons, each group's in its button's state.
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainInvPieces : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--inventory", "served", "--vendor", "served"}; }
};

// The inventory window (row 17) and the open bag's first position; the salvage dialog (row
// 40) with its choices and picture; the vendor window (row 54), its pages and the sell page's
// bag selector.
enum : unsigned {
    kPiecesInventory = 35,
    kPiecesStrip = 6,
    kPiecesFirstPosition = 2,
    kPiecesSalvage = 58,
    kPiecesChoices = 5,
    kPiecesPicture = 6,
    kPiecesMaterials = 3,
    kPiecesVendor = 72,
    kPiecesPages = 0,
    kPiecesSellPage = 1,
    kPiecesSellPanel = 3,
    kPiecesBagSelect = 0,
    kPiecesSellTab = 0xFFFFFFFE,
};

bool PiecesNear(unsigned a, unsigned b, int tolerance = 8) {
    for (unsigned shift : {0u, 8u, 16u})
        if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

unsigned PiecesPixelAt(const std::vector<unsigned>& p, int x, int y) {
    return p.empty() || x < 0 || y < 0 || x >= 1024 || y >= 768 ? 0 : p[(size_t)y * 1024 + (size_t)x];
}

TEST_F(MainInvPieces, OnADisplayTheSalvageDialogAndTheBagSelectorShowTheirPictures) {
    if (!InTown("pieces", "game: inventory sent (bags 0 and 1, a weapon, a stack, gold)")) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The inventory with bag 0 open.
    PressKey(d_, device_, XK_i);
    std::vector<float> strip;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames_), {kPiecesInventory, kPiecesStrip, 0}, &strip) && strip[2] > 0;
        },
        20000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, strip);
    std::vector<float> kit, target;
    const unsigned kitPath = kPiecesFirstPosition + dmservice::kInventorySalvageKitPosition,
                   targetPath = kPiecesFirstPosition + dmservice::kInventorySalvageTargetPosition;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            const std::string dump = TestReadFile(frames_);
            return ViewRect(dump, {kPiecesInventory, 0, kitPath}, &kit) &&
                   ViewRect(dump, {kPiecesInventory, 0, targetPath}, &target) && kit[2] > 0 && target[2] > 0;
        },
        20000))
        << TestReadFile(frames_);
    // A double click takes up the kit; a click on the item salvages it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto kitAt = Middle(kit), targetAt = Middle(target);
    HostTestClick(d_, device_, kitAt.first, kitAt.second);
    HostTestClick(d_, device_, kitAt.first, kitAt.second);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MoveInSteps(d_, device_, kitAt, targetAt, false);
    HostTestClick(d_, device_, targetAt.first, targetAt.second);
    ASSERT_TRUE(service_.WaitFor("game: salvage request 0x7D (kit " + std::to_string(dmservice::kInventorySalvageKit) +
                                     ", item " + std::to_string(dmservice::kInventorySalvageTarget) + ")",
                                 20000))
        << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");

    // The dialog: the offered item with its description line under its name, and the
    // materials entry.
    std::vector<float> offered, description, materials;
    std::string dump;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return ViewRect(dump, {kPiecesSalvage, kPiecesChoices, 0}, &offered) &&
                   ViewRect(dump, {kPiecesSalvage, kPiecesChoices, 0, 1}, &description) &&
                   ViewRect(dump, {kPiecesSalvage, kPiecesChoices, kPiecesMaterials}, &materials) && materials[2] > 0 &&
                   dump.find("\"Materials\"") != std::string::npos;
        },
        20000))
        << dump << TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_NE(std::string::npos, dump.find("\"Axe Head\"")) << "the offered item's name";
    EXPECT_NE(std::string::npos, dump.find("\"Materials\""));
    EXPECT_GT(description[3], 0) << "the description line under the name";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, materials);
    std::vector<float> image, picture;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return ViewRect(dump, {kPiecesSalvage, kPiecesPicture}, &image) &&
                   ViewRect(dump, {kPiecesSalvage, kPiecesChoices, kPiecesMaterials, 0}, &picture) && image[2] > 0 &&
                   FrameLine(dump, {2, 6, kPiecesSalvage, kPiecesPicture}).find(" hidden") == std::string::npos &&
                   dump.find("\"The item breaks down into crafting materials.\"") != std::string::npos;
        },
        20000))
        << dump;
    // The pictures come as they load: the materials' picture beside the result, the entry's
    // picture in its left half and the selected entry's mark (the slots' sheet) in its right.
    const auto imageAt = Middle(image);
    const int pictureY = (int)std::lround(768 - (picture[1] + picture[3] / 2));
    const int left = (int)std::lround(picture[0] + picture[2] / 4),
              right = (int)std::lround(picture[0] + picture[2] * 3 / 4);
    std::vector<unsigned> pixels;
    const bool drawn = HostTestWaitFor(
        [&] {
            pixels = Settled(d_, device_, "pieces-1-salvage");
            return PiecesNear(PiecesPixelAt(pixels, imageAt.first, imageAt.second),
                              dmservice::kSalvageDialogColour & 0xFFFFFF) &&
                   PiecesNear(PiecesPixelAt(pixels, left, pictureY), dmservice::kSalvageMaterialsColour & 0xFFFFFF) &&
                   PiecesNear(PiecesPixelAt(pixels, right, pictureY), dmservice::kInventorySlotColour & 0xFFFFFF);
        },
        45000);
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/pieces-1-salvage.txt", TestReadFile(frames_));
    EXPECT_TRUE(drawn) << std::hex << PiecesPixelAt(pixels, imageAt.first, imageAt.second) << " "
                       << PiecesPixelAt(pixels, left, pictureY) << " " << PiecesPixelAt(pixels, right, pictureY);
    EXPECT_EQ("", MainAwaitWords(frames_)) << "pieces-1-salvage";
    // Cancel ends the salvage.
    std::vector<float> cancel;
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kPiecesSalvage, 1}, &cancel));
    ClickRect(d_, device_, cancel);
    ASSERT_TRUE(service_.WaitFor("game: salvage cancelled (0x7E)", 20000)) << service_.Output();
    PressKey(d_, device_, XK_i);  // the inventory closes

    // The merchant's sell page: its bag selector's buttons.
    InteractWithTownsperson(d_, device_, root_);
    if (HasFatalFailure()) return;
    std::vector<float> tab;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames_), {kPiecesVendor, kPiecesPages, kPiecesSellTab}, &tab);
        },
        30000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, tab);
    const unsigned groups[6] = {21, 0, 1, 2, 3, 4};
    std::vector<float> buttons[6];
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            for (unsigned i = 0; i < 6; i++)
                if (!ViewRect(
                        dump,
                        {kPiecesVendor, kPiecesPages, kPiecesSellPage, kPiecesSellPanel, kPiecesBagSelect, groups[i]},
                        &buttons[i]) ||
                    buttons[i][2] <= 0)
                    return false;
            return dump.find("\"Choose an item to sell.\"") != std::string::npos;
        },
        20000))
        << dump;
    // The equipped items unchecked (row 4, state 0); bags 0 and 1 there (rows 0 and 1, state 0
    // or 2 as the preferences keep them); bags 2-4 not there (rows 2, 3 and 0, state 1).
    const std::vector<unsigned> cells[6] = {{16}, {0, 2}, {4, 6}, {9}, {13}, {1}};
    auto iconsShown = [&](const std::vector<unsigned>& p, std::string* why) {
        bool all = true;
        for (unsigned i = 0; i < 6; i++) {
            const auto at = Middle(buttons[i]);
            const unsigned got = PiecesPixelAt(p, at.first, at.second);
            bool any = false;
            for (unsigned c : cells[i]) any = any || PiecesNear(got, dmservice::VendorBagIconColour(c) & 0xFFFFFF);
            if (!any && why) {
                char line[64];
                snprintf(line, sizeof line, " group %u: %06x", groups[i], got);
                *why += line;
            }
            all = all && any;
        }
        return all;
    };
    const bool icons =
        HostTestWaitFor([&] { return iconsShown(pixels = Settled(d_, device_, "pieces-2-bags"), nullptr); }, 45000);
    std::string why;
    iconsShown(pixels, &why);
    EXPECT_TRUE(icons) << why;
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/pieces-2-bags.txt", TestReadFile(frames_));
    EXPECT_EQ("", MainAwaitWords(frames_)) << "pieces-2-bags";

    QuitOnDisplay();
}

}  // namespace
