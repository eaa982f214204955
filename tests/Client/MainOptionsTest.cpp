// The options window in the running program, on a display, against the test service: its
// tabbed pages draw the pictures the service serves.
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainOptions : public MainService {};

// Pixels of one colour (0xRRGGBB) inside a rectangle {x, y, w, h} (y upwards).
long PagesColourIn(const std::vector<unsigned>& p, const std::vector<float>& r, unsigned colour) {
    long n = 0;
    const int x0 = (int)r[0], x1 = (int)(r[0] + r[2]), y0 = 768 - (int)(r[1] + r[3]), y1 = 768 - (int)r[1];
    for (int y = std::max(0, y0); y < std::min(768, y1); y++)
        for (int x = std::max(0, x0); x < std::min(1024, x1); x++) n += p[(size_t)y * 1024 + (size_t)x] == colour;
    return n;
}

// The options window (the root's child 0, from the start menu's entry 12): the current tab
// (the first, the pages' child 0xFFFFFFFF) shows the current tab's face, the next tab the other
// tabs' face, and the shown page (child 0) the page's panel.
TEST_F(MainOptions, OnADisplayThePagesShowTheirPanelAndTabs) {
    if (!InTown("options", "game: the player's health, energy and experience sent")) return;
    const unsigned kMenu = 110, kEntry = 12, kWindow = 0, kPages = 1;
    bool open = false;
    for (int attempt = 0; attempt < 4 && !open; attempt++) {
        if (!Visible(FrameLine(Dump(), InView({kMenu, 0, kEntry})))) {
            ClickFrame(d_, device_, frames_, InView({kMenu}), 10000);
            if (!ViewShows({kMenu, 0, kEntry}, 15000)) continue;
        }
        ClickFrame(d_, device_, frames_, InView({kMenu, 0, kEntry}), 5000);
        open = HostTestWaitFor([&] { return Visible(FrameLine(Dump(), {kWindow, kPages, 0})); }, 10000);
    }
    ASSERT_TRUE(open) << "the start menu opens no options\n" << Dump();
    const std::string dump = Dump();
    const std::vector<float> page = FrameRect(dump, {kWindow, kPages, 0}),
                             current = FrameRect(dump, {kWindow, kPages, 0xFFFFFFFFu}),
                             other = FrameRect(dump, {kWindow, kPages, 0xFFFFFFFEu});
    ASSERT_TRUE(page.size() == 4 && current.size() == 4 && other.size() == 4) << dump;
    const unsigned panel = dmservice::kPageColours[0] & 0xFFFFFF, currentFace = dmservice::kPageColours[1] & 0xFFFFFF,
                   otherFace = dmservice::kPageColours[2] & 0xFFFFFF;
    // The pictures come from the file service in their own time.
    std::vector<unsigned> picture;
    HostTestWaitFor(
        [&] {
            picture = Screenshot(d_, device_, "options-pages");
            return PagesColourIn(picture, page, panel) > 0 && PagesColourIn(picture, current, currentFace) > 0 &&
                   PagesColourIn(picture, other, otherFace) > 0;
        },
        30000);
    ASSERT_FALSE(picture.empty());
    EXPECT_GT(PagesColourIn(picture, page, panel), (long)(page[2] * page[3] / 4)) << "the page's panel";
    EXPECT_GT(PagesColourIn(picture, current, currentFace), (long)(current[2] * current[3] / 4)) << "the current tab";
    EXPECT_EQ(0, PagesColourIn(picture, current, otherFace)) << "the current tab";
    EXPECT_GT(PagesColourIn(picture, other, otherFace), (long)(other[2] * other[3] / 4)) << "another tab";
    EXPECT_EQ(0, PagesColourIn(picture, other, currentFace)) << "another tab";

    QuitOnDisplay();
}

}  // namespace
