// Two windows one over another in the running program, on a display, against the test service
// serving the inventory and the attributes: the attributes window, dragged by its caption over
// the place of the inventory's equipment pane, and the inventory opened over it. Whichever of
// the two was activated last draws whole over the other: where they overlap, the screen shows
// exactly what that window shows on its own, none of the other window's panes, slots or
// texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainWindowsOver : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--inventory", "served", "--guild", "served"}; }
};

// The windows under the game view (rows 17 and 8 of the window table), the attributes
// window's pages, its shown page and the page's panel, and the inventory's equipment pane with
// its slots.
const unsigned kOverInventory = 35, kOverAttributes = 26, kOverAttributesPages = 2, kOverShownPage = 1, kOverPanel = 0,
               kOverEquipment = 7;
const unsigned kOverSlots[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 15};

// A rectangle {x0, y0, x1, y1} in screen pixels, rows from the top.
struct OverBox {
    int x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// A frame's rectangle {x, y, w, h} (y upwards) as screen pixels, kept within the screen.
OverBox OverScreenBox(const std::vector<float>& r) {
    return {std::max(0, (int)std::ceil(r[0])), std::max(0, 768 - (int)std::floor(r[1] + r[3])),
            std::min(1024, (int)std::floor(r[0] + r[2])), std::min(768, 768 - (int)std::ceil(r[1]))};
}

OverBox OverIntersect(const OverBox& a, const OverBox& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The pixels of a box that differ between two pictures of the screen.
long OverDiffering(const std::vector<unsigned>& a, const std::vector<unsigned>& b, const OverBox& box) {
    if (a.size() != 1024u * 768u || b.size() != a.size()) return -1;
    long n = 0;
    for (int y = box.y0; y < box.y1; y++)
        for (int x = box.x0; x < box.x1; x++) n += a[(size_t)y * 1024 + (size_t)x] != b[(size_t)y * 1024 + (size_t)x];
    return n;
}

long OverArea(const OverBox& b) { return b.Empty() ? 0 : (long)(b.x1 - b.x0) * (b.y1 - b.y0); }

TEST_F(MainWindowsOver, OnADisplayTwoWindowsOneOverAnotherEachDrawWhole) {
    if (!InTown("over", "game: attributes, titles and guild sent", {"DUSKMERE_TEST_FRAMES=1"})) return;
    ASSERT_TRUE(service_.WaitFor("game: inventory sent (bags 0 and 1, a weapon, a stack, gold)", 30000))
        << service_.Output();
    auto rect = [&](const std::vector<unsigned>& path) {
        std::vector<float> r;
        return ViewRect(TestReadFile(frames_), path, &r) && r[2] > 0 && r[3] > 0 ? r : std::vector<float>{};
    };
    // Presses a window's key until the window is there: a press the view took before it took
    // keys is lost.
    auto open = [&](KeySym key, unsigned window) {
        return KeyUntil(
            key, [&] { return !rect({window}).empty(); }, 5, 10000);
    };

    // The attributes window, dragged by its caption (just under its top edge) to the right and
    // up, over the place where the inventory shows its equipment pane.
    ASSERT_TRUE(open(XK_n, kOverAttributes)) << TestReadFile(frames_);
    // A drag that a busy program takes in part is made again from where the window stands.
    std::vector<float> attributes = rect({kOverAttributes});
    const float targetLeft = 1024 - attributes[2], targetTop = 766;
    auto caption = [](const std::vector<float>& r) {
        return std::make_pair((int)r[0] + 150, 768 - (int)(r[1] + r[3]) + 8);
    };
    const auto there = [&] {
        return attributes[0] > targetLeft - 40 && attributes[1] + attributes[3] > targetTop - 40;
    };
    for (int i = 0; i < 6 && !there(); i++) {
        const std::vector<float> before = attributes;
        DragFromTo(d_, device_, caption(attributes), {(int)targetLeft + 150, 768 - (int)targetTop + 8});
        HostTestWaitFor([&] { return (attributes = rect({kOverAttributes})).size() == 4 && attributes != before; },
                        5000);
        if (attributes.size() != 4) attributes = before;
    }
    ASSERT_TRUE(there()) << "the attributes window moved to the right and up\n" << TestReadFile(frames_);
    // The window on its own, its page where the window now stands: the page's panel hides the
    // world behind it.
    std::vector<float> page;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            page = rect({kOverAttributes, kOverAttributesPages, kOverShownPage, kOverPanel});
            return page.size() == 4 && page[0] > attributes[0];
        },
        10000))
        << TestReadFile(frames_);
    const std::vector<unsigned> attributesAlone = Settled(d_, device_, "over-1-attributes");

    // The inventory opened: the last one activated, it draws over the attributes window.
    ASSERT_TRUE(open(XK_i, kOverInventory)) << TestReadFile(frames_);
    std::vector<float> inventory, pane;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            inventory = rect({kOverInventory});
            pane = rect({kOverInventory, kOverEquipment});
            for (unsigned s : kOverSlots)
                if (rect({kOverInventory, kOverEquipment, s}).empty()) return false;
            return !inventory.empty() && !pane.empty();
        },
        20000))
        << TestReadFile(frames_);
    const OverBox overlap = OverIntersect(OverScreenBox(page), OverScreenBox(inventory));
    ASSERT_GT(OverArea(overlap), 40000) << "the windows overlap: page " << page[0] << "," << page[1] << " " << page[2]
                                        << "x" << page[3] << " inventory " << inventory[0] << "," << inventory[1] << " "
                                        << inventory[2] << "x" << inventory[3] << "\n"
                                        << TestReadFile(frames_);
    std::vector<OverBox> slots;
    for (unsigned s : kOverSlots) {
        const OverBox slot = OverIntersect(OverScreenBox(rect({kOverInventory, kOverEquipment, s})), overlap);
        if (!slot.Empty()) slots.push_back(slot);
    }
    ASSERT_GE(slots.size(), 4u) << "equipment slots over the attributes page\n" << TestReadFile(frames_);
    // The slots' pictures come from the file service in their own time: the picture over the
    // attributes page is taken once every slot has held still for a second as well.
    std::vector<unsigned> inventoryOver = Settled(d_, device_, "over-2-inventory-over");
    for (int still = 0, looks = 0; still < 2 && looks < 60; looks++) {
        TestSleep(500);
        const std::vector<unsigned> now = Screenshot(d_, device_, "over-2-inventory-over");
        bool same = now.size() == inventoryOver.size();
        for (const OverBox& slot : slots) same = same && OverDiffering(now, inventoryOver, slot) == 0;
        still = same ? still + 1 : 0;
        inventoryOver = now;
    }
    EXPECT_GT(OverDiffering(inventoryOver, attributesAlone, overlap), OverArea(overlap) / 10)
        << "the inventory shows over the attributes page";

    // A click on the attributes window's caption activates it: where the two overlap the screen
    // shows the attributes window exactly as it showed on its own.
    HostTestClick(d_, device_, caption(attributes).first, caption(attributes).second);
    std::vector<unsigned> shot;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            shot = Screenshot(d_, device_, "over-3-attributes-over");
            const long differ = OverDiffering(shot, attributesAlone, overlap);
            return differ >= 0 && differ < OverArea(overlap) / 200;
        },
        30000))
        << OverDiffering(shot, attributesAlone, overlap) << " of " << OverArea(overlap)
        << " pixels differ from the attributes window on its own";

    // The attributes window closed: the inventory's slots on their own, the pictures they
    // showed over the attributes page.
    ASSERT_TRUE(KeyUntil(
        XK_n, [&] { return rect({kOverAttributes}).empty(); }, 3, 15000))
        << TestReadFile(frames_);
    // A window closing makes the others draw again, and a picture they draw may take a moment
    // to come back on a busy machine: the slots are looked at until they show what they showed
    // over the attributes page, or as they stand after 30 s.
    std::vector<unsigned> inventoryAlone = Settled(d_, device_, "over-4-inventory");
    HostTestWaitFor(
        [&] {
            for (const OverBox& slot : slots)
                if (OverDiffering(inventoryOver, inventoryAlone, slot) != 0) {
                    inventoryAlone = Screenshot(d_, device_, "over-4-inventory");
                    return false;
                }
            return true;
        },
        30000);
    for (const OverBox& slot : slots)
        EXPECT_EQ(0, OverDiffering(inventoryOver, inventoryAlone, slot))
            << "a slot at " << slot.x0 << "," << slot.y0 << " drew whole over the attributes window";

    QuitOnDisplay();
}

}  // namespace
