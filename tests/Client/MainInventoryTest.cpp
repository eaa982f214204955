// The inventory in the running program, on a display, against the test service serving the
// character's inventory: the inventory key opens the window with its strip (laid out by its
// form) and equipment pane, a click opens bag 0 in five columns, and what the player does with
// the mouse reaches the service: a stack moved to another position, a weapon equipped by a
// double click, an item thrown in the trash and its destruction confirmed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainInventory : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--inventory", "served"}; }
};

enum : unsigned { kWindow = 35, kStrip = 6, kPane = 7, kTrash = 5, kGold = 13, kGoldCoin = 0, kPlatinumCoin = 1 };

// Pixels of one colour (0xRRGGBB) inside a frame's rectangle.
long ColourIn(const std::vector<unsigned>& p, const std::vector<float>& r, unsigned colour) {
    long n = 0;
    const int x0 = (int)r[0], x1 = (int)(r[0] + r[2]), y0 = 768 - (int)(r[1] + r[3]), y1 = 768 - (int)r[1];
    for (int y = std::max(0, y0); y < std::min(768, y1); y++)
        for (int x = std::max(0, x0); x < std::min(1024, x1); x++) n += p[(size_t)y * 1024 + (size_t)x] == colour;
    return n;
}

// Whether two colours (0xRRGGBB) differ by at most `by` in each channel.
bool Near(unsigned a, unsigned b, int by) {
    for (int shift : {0, 8, 16})
        if (std::abs((int)(a >> shift & 255) - (int)(b >> shift & 255)) > by) return false;
    return true;
}

TEST_F(MainInventory, OnADisplayItemsMoveEquipAndGoToTheTrash) {
    if (!InTown("inventory", "game: inventory sent (bags 0 and 1, a weapon, a stack, gold)")) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The inventory key (game command 139) opens the window: the strip and the equipment pane,
    // whose main hand shows the weapon.
    PressKey(d_, device_, XK_i);
    std::vector<float> strip, pane, hand;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            const std::string dump = TestReadFile(frames_);
            return ViewRect(dump, {kWindow, kStrip, 0}, &strip) && ViewRect(dump, {kWindow, kPane, 3}, &hand) &&
                   ViewRect(dump, {kWindow, kPane}, &pane) && strip[2] > 0;
        },
        20000))
        << TestReadFile(frames_);
    // The strip takes its geometry from its form: the trash stands 6 units apart from the last
    // bag slot, where the strip's own fallback puts it 2 units apart.
    std::vector<float> last, bin;
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kWindow, kStrip, 4}, &last));
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kWindow, kStrip, kTrash}, &bin));
    EXPECT_EQ(45, std::lround(bin[0] - last[0]));
    EXPECT_EQ(41, std::lround(last[0] - strip[0]) / 4) << "the bag slots 41 units apart";
    // The trash shows its picture while it has no focus (its bin's body is of the served
    // colour). The rest of the row are pictures too, none a block of one colour: the trash's lid
    // and ribs, the shape an empty bag slot's cell draws (bags 2 and 3 are not there), and the
    // coins between the gold's figures (1,234 reads as platinum 1 and gold 234, each by its coin).
    const unsigned trashColour = dmservice::kInventoryTrashColour & 0xFFFFFF;
    std::vector<float> empty, platinum, gold;
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kWindow, kStrip, 2}, &empty));
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kWindow, kPane, kGold, kPlatinumCoin}, &platinum));
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kWindow, kPane, kGold, kGoldCoin}, &gold));
    const std::vector<std::pair<const std::vector<float>*, unsigned>> pictures = {
        {&bin, dmservice::kInventoryTrashRimColour},
        {&empty, dmservice::kInventorySlotShapeColour},
        {&platinum, dmservice::kGoldCoinColours[0]},
        {&gold, dmservice::kGoldCoinColours[1]}};
    std::vector<unsigned> trashShot;
    auto drawn = [&] {
        for (const auto& [where, colour] : pictures)
            if (ColourIn(trashShot, *where, colour & 0xFFFFFF) <= 20) return false;
        return ColourIn(trashShot, bin, trashColour) > (long)(bin[2] * bin[3] / 2);
    };
    HostTestWaitFor(
        [&] {
            trashShot = Screenshot(d_, device_, "inventory-trash");
            return drawn();
        },
        20000);
    EXPECT_GT(ColourIn(trashShot, bin, trashColour), (long)(bin[2] * bin[3] / 2)) << "the trash's picture";
    for (const auto& [where, colour] : pictures)
        EXPECT_GT(ColourIn(trashShot, *where, colour & 0xFFFFFF), 20)
            << std::hex << colour << " in the frame at " << std::dec << (*where)[0] << "," << (*where)[1];
    EXPECT_LT(platinum[0], gold[0]) << "the platinum coin before the gold's";
    // A click on the first bag slot opens bag 0: twenty positions in five columns.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto slot0 = Middle(strip);
    HostTestClick(d_, device_, slot0.first, slot0.second);
    std::string dump;
    std::vector<float> cells[21];
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            for (unsigned p = 0; p < 20; p++)
                if (!ViewRect(dump, {kWindow, 0, p + 2}, &cells[p]) || cells[p][2] <= 0) return false;
            // The open bag lays the window out again: the main hand where it stands now.
            return ViewRect(dump, {kWindow, kPane, 3}, &hand);
        },
        20000))
        << dump;
    EXPECT_FALSE(ViewRect(dump, {kWindow, 0, 22}, &cells[20])) << "one slot per position";
    for (unsigned p = 1; p < 5; p++) EXPECT_GT(cells[p][0], cells[p - 1][0]) << "a row of five";
    EXPECT_EQ(cells[0][0], cells[5][0]) << "the sixth position starts the next row";
    EXPECT_LT(cells[5][1], cells[0][1]);

    // The icons show in the grid (the weapon, the second weapon, the stack and the item). A
    // position holding an item shows the item's picture where an empty one shows the world
    // through it: the weapon's colour fills most of its cell, and the other items' and the
    // main hand's alike, but none of an empty position's. The icons come in their own time, each
    // as its picture loads, and until then a position shows the world like an empty one:
    // pictures are taken until the hand and the three positions all show the weapon's colour,
    // and the empty position's frame and the stack's digits (pictures of their own) show.
    const auto weapon = Middle(cells[0]);
    const long cell = 39 * 48;
    std::vector<unsigned> picture;
    unsigned item = 0;
    const bool shown = HostTestWaitFor(
        [&] {
            picture = Settled(d_, device_, "inventory-2-open");
            if (picture.empty()) return false;
            item = picture[(size_t)weapon.second * 1024 + (size_t)weapon.first];
            for (unsigned p = 0; p < 3; p++)
                if (ColourIn(picture, cells[p], item) <= cell / 2) return false;
            return ColourIn(picture, hand, item) > cell / 2 &&
                   ColourIn(picture, cells[10], dmservice::kItemFrameColour & 0xFFFFFF) > 40 &&
                   ColourIn(picture, cells[1], dmservice::kItemDigitColour & 0xFFFFFF) > 20;
        },
        45000);
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/inventory-2-open.txt", TestReadFile(frames_));
    EXPECT_EQ("", MainAwaitWords(frames_)) << "inventory-2-open";
    ASSERT_FALSE(picture.empty()) << TestReadFile(root_ + ".out")
                                  << TestReadFile(root_ + "/Documents/Duskmere/Quillfen.log");
    for (unsigned p = 0; p < 3; p++) EXPECT_GT(ColourIn(picture, cells[p], item), cell / 2) << "position " << p;
    EXPECT_LT(ColourIn(picture, cells[10], item), 10) << "an empty position";
    // Each picture keeps inside its position: none of the plain item's (position 2) reaches the
    // empty position beside it, 2 units away. An empty position shows the item pictures' frame.
    EXPECT_LT(ColourIn(picture, cells[3], item), 10) << "the plain item's picture in the position beside it";
    EXPECT_GT(ColourIn(picture, cells[10], dmservice::kItemFrameColour & 0xFFFFFF), 40) << "an empty position's frame";
    // The stack (position 1) shows its quantity in digits over its picture; a single item none.
    const unsigned digit = dmservice::kItemDigitColour & 0xFFFFFF;
    EXPECT_GT(ColourIn(picture, cells[1], digit), 20) << "the stack's quantity";
    EXPECT_EQ(0, ColourIn(picture, cells[2], digit)) << "a single item's quantity";
    EXPECT_TRUE(shown) << "the main hand holds the weapon's colour";
    // The picture shows the colours it is served in: an undyed item's field is the picture's
    // own colour, neither darkened nor greyed.
    EXPECT_TRUE(Near(item, dmservice::kInventoryItemColour & 0xFFFFFF, 8))
        << std::hex << item << " for the served " << (dmservice::kInventoryItemColour & 0xFFFFFF);
    // The weapon's picture is its model's own, a sword drawn on that field, not the default
    // picture's plain square: its blade stands out lighter than the field in its cell.
    long blade = 0;
    for (int y = (int)(768 - cells[0][1] - cells[0][3]); y < (int)(768 - cells[0][1]); y++)
        for (int x = (int)cells[0][0]; x < (int)(cells[0][0] + cells[0][2]); x++) {
            const unsigned p = picture[(size_t)y * 1024 + (size_t)x];
            bool lighter = true;
            for (int shift : {0, 8, 16}) lighter &= (int)(p >> shift & 255) >= (int)(item >> shift & 255) + 40;
            blade += lighter;
        }
    EXPECT_GT(blade, 15) << "the weapon shows a plain square of " << std::hex << item;

    // The stack moves to position 5.
    DragFromTo(d_, device_, Middle(cells[1]), Middle(cells[5]));
    ASSERT_TRUE(service_.WaitFor("game: item move request 0x78 (item " + std::to_string(dmservice::kInventoryStack) +
                                     ", bag " + std::to_string(dmservice::kInventoryBags[0]) + ", position 5)",
                                 20000))
        << service_.Output();
    // A double click equips the second weapon.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto spare = Middle(cells[0]);
    HostTestClick(d_, device_, spare.first, spare.second);
    HostTestClick(d_, device_, spare.first, spare.second);
    ASSERT_TRUE(service_.WaitFor(
        "game: equip request 0x36 (item " + std::to_string(dmservice::kInventorySpareWeapon) + ")", 20000))
        << service_.Output();
    // The plain item goes to the trash, which asks first; its destroy button sends it away.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::vector<float> trash, destroy;
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kWindow, kStrip, kTrash}, &trash));
    // Along the bag's row, then up into the trash: an item held over a bag's button in the strip
    // for half a second opens that bag.
    DragFromTo(d_, device_, Middle(cells[2]), Middle(trash), {{Middle(trash).first, Middle(cells[2]).second}});
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames_), {kWindow, kStrip, kTrash, 0, 5}, &destroy) && destroy[2] > 0;
        },
        20000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto yes = Middle(destroy);
    HostTestClick(d_, device_, yes.first, yes.second);
    ASSERT_TRUE(
        service_.WaitFor("game: destroy request 0x6F (item " + std::to_string(dmservice::kInventoryPlain) + ")", 20000))
        << service_.Output();
    Screenshot(d_, device_, "inventory-3-done");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "inventory-3-done";

    QuitOnDisplay();
}

// The all-bags window (the start menu's first entry, the view's child 37) shows both bags in a
// scrolling view shorter than they are: its scroll bar (the view's child 3) draws the served
// pictures, the thumb's fill at its top (the view shows the first rows) and the track below it,
// and arrows that point the way their buttons scroll; the first bag lies on its panel, its
// name in the panel's title band.
TEST_F(MainInventory, OnADisplayTheAllBagsViewShowsItsScrollBar) {
    if (!InTown("all-bags", "game: inventory sent (bags 0 and 1, a weapon, a stack, gold)")) return;
    const unsigned kMenu = 110, kAllBags = 37;
    bool open = false;
    for (int attempt = 0; attempt < 4 && !open; attempt++) {
        if (!Visible(FrameLine(Dump(), InView({kMenu, 0, 0})))) {
            ClickFrame(d_, device_, frames_, InView({kMenu}), 10000);
            if (!ViewShows({kMenu, 0, 0}, 15000)) continue;
        }
        ClickFrame(d_, device_, frames_, InView({kMenu, 0, 0}), 5000);
        open = ViewShows({kAllBags, 0, 3}, 10000);
    }
    ASSERT_TRUE(open) << "the all-bags view shows no scroll bar\n" << Dump();
    std::vector<float> bar;
    ASSERT_TRUE(ViewRect(Dump(), {kAllBags, 0, 3}, &bar) && bar[2] > 0 && bar[3] > 32) << Dump();
    // The pictures come from the file service in their own time.
    const unsigned thumb = dmservice::kScrollThumbColour & 0xFFFFFF, track = dmservice::kScrollTrackColour & 0xFFFFFF;
    const std::vector<float> upper = {bar[0], bar[1] + bar[3] * 2 / 3, bar[2], bar[3] / 3},
                             lower = {bar[0], bar[1], bar[2], bar[3] / 4};
    std::vector<unsigned> picture;
    HostTestWaitFor(
        [&] {
            picture = Screenshot(d_, device_, "inventory-all-bags");
            return ColourIn(picture, upper, thumb) > 0 && ColourIn(picture, lower, track) > 0;
        },
        30000);
    ASSERT_FALSE(picture.empty());
    EXPECT_GT(ColourIn(picture, upper, thumb), 60) << "the thumb in the bar's upper third";
    EXPECT_EQ(0, ColourIn(picture, lower, thumb)) << "no thumb in its lower quarter";
    EXPECT_GT(ColourIn(picture, lower, track), 60) << "the track there";
    // The buttons' arrows point the way they scroll: the upper one up, the lower one down. An
    // arrow's wedge is narrow at its tip: its top row is the narrower for an arrow that points
    // up, its bottom row for one that points down.
    const unsigned arrow = dmservice::kScrollArrowColour & 0xFFFFFF;
    const float b = std::min(16.0f, bar[3] / 2);
    auto points = [&](float y) {  // the button from y up: -1 down, 1 up, 0 no arrow
        std::vector<long> rows;
        for (int row = (int)(768 - y - b); row < (int)(768 - y); row++) {
            const long lit = ColourIn(picture, {bar[0], 768.0f - row - 1, bar[2], 1}, arrow);
            if (lit > 0) rows.push_back(lit);
        }
        if (rows.size() < 2 || rows.front() == rows.back()) return 0;
        return rows.front() < rows.back() ? 1 : -1;
    };
    EXPECT_EQ(1, points(bar[1] + bar[3] - b)) << "the upper button's arrow";
    EXPECT_EQ(-1, points(bar[1])) << "the lower button's arrow";

    // The first bag (the view's clip's content's child 0) lies on its panel: its fill shows
    // around and between its slots.
    const std::string dump = Dump();
    std::vector<float> bag, clip;
    ASSERT_TRUE(ViewRect(dump, {kAllBags, 0, 0, 0, 0}, &bag) && ViewRect(dump, {kAllBags, 0, 0}, &clip)) << dump;
    const float top = std::min(bag[1] + bag[3], clip[1] + clip[3]), bottom = std::max(bag[1], clip[1]);
    const std::vector<float> seen = {bag[0], bottom, bag[2], std::max(0.0f, top - bottom)};
    const unsigned panel = dmservice::kInventoryPanelColour & 0xFFFFFF;
    // The panel is a picture of its own, which may come after the scroll bar's: the picture is
    // taken again until it shows, or the wait ends.
    HostTestWaitFor(
        [&] {
            picture = Screenshot(d_, device_, "inventory-all-bags");
            return picture.size() == 1024u * 768u && ColourIn(picture, seen, panel) > (long)(seen[2] * seen[3] / 4);
        },
        20000);
    EXPECT_GT(ColourIn(picture, seen, panel), (long)(seen[2] * seen[3] / 4)) << "the bag's panel";

    // Its title band (the top 20 units of its panel) names the item that makes it a bag, in
    // light grey letters, once the name's string has come.
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            return FrameLine(Dump(), InView({kAllBags, 0, 0, 0, 0})).find("drawn \"Backpack\"") !=
                   std::string::npos;
        },
        20000))
        << Dump();
    const std::vector<float> band = {bag[0], bag[1] + bag[3] - 20, bag[2], 20};
    auto letters = [&](const std::vector<unsigned>& p) {
        long n = 0;
        const int x0 = (int)band[0], y0 = 768 - (int)(band[1] + band[3]);
        for (int y = std::max(0, y0); y < std::min(768, y0 + (int)band[3]); y++)
            for (int x = std::max(0, x0); x < std::min(1024, x0 + (int)band[2]); x++) {
                const unsigned c = p[(size_t)y * 1024 + (size_t)x], r = c >> 16 & 255;
                n += r >= 0xA0 && r == (c >> 8 & 255) && r == (c & 255);
            }
        return n;
    };
    HostTestWaitFor(
        [&] {
            picture = Screenshot(d_, device_, "inventory-all-bags-title");
            return letters(picture) > 20;
        },
        10000);
    EXPECT_GT(letters(picture), 20) << "the bag's name in its title band";

    QuitOnDisplay();
}

}  // namespace
