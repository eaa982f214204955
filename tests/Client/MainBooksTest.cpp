// The book reader and the feats board in the running program, on a display, against the test
// service serving books (--books served): the player uses the book from bag 0 and the service
// opens it on its contents, drawn on the served art; a click on a page corner turns to page 1,
// which shows its picture, and another to page 2, whose bind button binds the page item the
// player holds; the service sets the page's bit and page 2 shows present; the townsperson
// opens a feats board of four entries, clear of the chat, the start menu's button and the bars; then the book's close tab closes it and the cipher book
// opens with its model beside its contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"
#include "Service/ServiceMaps.h"

namespace {

namespace svc = dmservice;

struct BooksLine;

class MainBooks : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--books", "served"}; }
    void OpenTheBook(std::vector<BooksLine>* lines);
};

enum : unsigned { kBooksHost = 10, kBooksInventory = 35, kBooksStrip = 6, kBooksFeats = 30 };

// One frame of the dump under the game view: its depth below the view, id, rectangle, whether
// it is hidden, and its text.
struct BooksLine {
    int depth;
    unsigned id;
    std::vector<float> rect;
    bool hidden;
    std::string text;
};
std::vector<BooksLine> BooksViewLines(const std::string& dump) {
    std::vector<BooksLine> out;
    std::istringstream lines(dump);
    std::string line;
    int viewDepth = -1;
    while (std::getline(lines, line)) {
        MainDumpLine l;
        if (!MainParseDumpLine(line, &l)) continue;
        if (viewDepth < 0) {
            if (l.id == 6 && l.width == 1024 && l.height == 768) viewDepth = l.depth;
            continue;
        }
        if (l.depth <= viewDepth) break;
        const size_t quote = line.find('"');
        out.push_back({l.depth - viewDepth,
                       l.id,
                       {l.x, l.y, l.width, l.height},
                       l.hidden,
                       quote == std::string::npos ? "" : line.substr(quote + 1, line.rfind('"') - quote - 1)});
    }
    return out;
}

// The frame at a path of ids below the view (its first match).
const BooksLine* BooksFind(const std::vector<BooksLine>& lines, const std::vector<unsigned>& path) {
    size_t matched = 0;
    for (const BooksLine& l : lines) {
        // A frame at depth n lies inside the matches above it only.
        if (l.depth <= (int)matched) matched = (size_t)l.depth - 1;
        if (l.depth == (int)matched + 1 && l.id == path[matched] && ++matched == path.size()) return &l;
    }
    return nullptr;
}

// The spread of the turning book that shows a page container (4 the contents, 0 a page's left
// half), with the path to it; -1 when neither page frame shows it.
int BooksSpreadWith(const std::vector<BooksLine>& lines, unsigned container) {
    for (unsigned s = 0; s < 2; s++)
        if (const BooksLine* l = BooksFind(lines, {kBooksHost, 0, s, container}); l && !l->hidden) return (int)s;
    return -1;
}

std::pair<int, int> BooksScreen(float x, float y) { return {(int)std::lround(x), (int)std::lround(768 - y)}; }

// The share of a screenshot's pixels inside a box of frame coordinates (y upwards) that pass a
// test.
template <class Test>
double BooksShare(const std::vector<unsigned>& pixels, float x0, float y0, float x1, float y1, Test test) {
    long in = 0, passed = 0;
    for (int y = (int)std::lround(768 - y1); y < (int)std::lround(768 - y0); y++)
        for (int x = (int)std::lround(x0); x < (int)std::lround(x1); x++) {
            if (x < 0 || y < 0 || x >= 1024 || y >= 768 || pixels.size() < 1024u * 768u) continue;
            in++;
            passed += test(pixels[(size_t)y * 1024 + x]) ? 1 : 0;
        }
    return in ? (double)passed / (double)in : 0;
}
// Whether a pixel (0xRRGGBB) shows a colour (0xAARRGGBB), within 12 in each channel.
bool BooksColour(unsigned pixel, unsigned argb) {
    for (int shift : {0, 8, 16})
        if (std::abs((int)(pixel >> shift & 0xFF) - (int)(argb >> shift & 0xFF)) > 12) return false;
    return true;
}
// The share of a frame's box, inset by `margin` at each side, in a colour.
double BooksShareOf(const std::vector<unsigned>& pixels, const std::vector<float>& r, float margin, unsigned argb) {
    return BooksShare(pixels, r[0] + margin, r[1] + margin, r[0] + r[2] - margin, r[1] + r[3] - margin,
                      [&](unsigned p) { return BooksColour(p, argb); });
}

// The inventory opens bag 0, where the book lies; a double click uses it, and the book opens
// on its contents, whose frames come back in `lines`.
void MainBooks::OpenTheBook(std::vector<BooksLine>* lines) {
    PressKey(d_, device_, XK_i);
    std::vector<float> strip, cell;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames_), {kBooksInventory, kBooksStrip, 0}, &strip) && strip[2] > 0;
        },
        20000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, strip);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames_), {kBooksInventory, 0, svc::kBooksBookPosition + 2}, &cell) &&
                   cell[2] > 0;
        },
        20000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ClickRect(d_, device_, cell);
    ClickRect(d_, device_, cell);
    ASSERT_TRUE(service_.WaitFor(
        "game: use request 0x84 (item " + std::to_string(svc::kBooksBook) + "), the book opened", 20000))
        << service_.Output();

    // The book (child 10) shows its contents: page 1 listed on the left.
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            *lines = BooksViewLines(TestReadFile(frames_));
            return BooksSpreadWith(*lines, 4) >= 0 && BooksFind(*lines, {kBooksHost, 0});
        },
        20000))
        << TestReadFile(frames_);
}

TEST_F(MainBooks, OnADisplayTheBookTurnsBindsAPageAndTheFeatsBoardRanks) {
    svc::Options served;
    served.books = true;
    if (!InTown("books", "game: book sent (3 pages, page 1 bound) with the page item of page 2",
                {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(svc::ServiceTables(served))}))
        return;
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::vector<BooksLine> lines;
    OpenTheBook(&lines);
    if (HasFatalFailure()) return;
    const std::vector<float> book = BooksFind(lines, {kBooksHost, 0})->rect;
    EXPECT_EQ(512.0f, book[2]);
    EXPECT_EQ(450.0f, book[3]);
    // The served art: the left contents page on its page background, the right one on its
    // own with the book's picture in its middle.
    const int contents = BooksSpreadWith(lines, 4);
    const std::vector<float> leftToc = BooksFind(lines, {kBooksHost, 0, (unsigned)contents, 4})->rect;
    const std::vector<float> rightToc = BooksFind(lines, {kBooksHost, 0, (unsigned)contents, 5})->rect;
    const std::vector<float> leftFoot = {leftToc[0], leftToc[1], leftToc[2], 60};
    const std::vector<float> rightFoot = {rightToc[0], rightToc[1], rightToc[2], 60};
    const std::vector<float> rightMiddle = {rightToc[0] + 88, rightToc[1] + 150, 80, 80};
    // The book's frames and its pictures come in on their own: the settled picture is taken
    // again until the pages and the book's picture show, or the wait ends.
    std::vector<unsigned> first;
    HostTestWaitFor(
        [&] {
            first = Settled(d_, device_, "books-1-contents");
            return BooksShareOf(first, leftFoot, 24, svc::kBooksLeftPageColour) > 0.9 &&
                   BooksShareOf(first, rightFoot, 24, svc::kBooksRightPageColour) > 0.9 &&
                   BooksShareOf(first, rightMiddle, 0, svc::kBooksPictureColour) > 0.9;
        },
        20000);
    EXPECT_EQ("", MainAwaitWords(frames_)) << "books-1-contents";
    EXPECT_GT(BooksShareOf(first, leftFoot, 24, svc::kBooksLeftPageColour), 0.9) << "the left page's background";
    EXPECT_GT(BooksShareOf(first, rightFoot, 24, svc::kBooksRightPageColour), 0.9) << "the right page's background";
    EXPECT_GT(BooksShareOf(first, rightMiddle, 0, svc::kBooksPictureColour), 0.9) << "the book's picture";

    // A click on the lower right corner turns to page 1, a second one to page 2.
    auto corner = [&] {
        const auto at = BooksScreen(book[0] + 480, book[1] + 32);
        HostTestClick(d_, device_, at.first, at.second);
    };
    corner();
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames_));
            return BooksSpreadWith(lines, 0) >= 0 && BooksSpreadWith(lines, 4) < 0;
        },
        20000))
        << TestReadFile(frames_);
    // Page 1 shows its picture on its left half.
    {
        lines = BooksViewLines(TestReadFile(frames_));
        const int s1 = BooksSpreadWith(lines, 0);
        ASSERT_GE(s1, 0);
        const std::vector<float> left = BooksFind(lines, {kBooksHost, 0, (unsigned)s1, 0})->rect;
        const std::vector<float> middle = {left[0] + 88, left[1] + 185, 80, 80};
        // The page's picture comes in on its own, after the page.
        std::vector<unsigned> page1;
        HostTestWaitFor(
            [&] {
                page1 = Settled(d_, device_, "books-2-page1");
                return BooksShareOf(page1, middle, 0, svc::kBooksPictureColour) > 0.9;
            },
            20000);
        EXPECT_EQ("", MainAwaitWords(frames_)) << "books-2-page1";
        EXPECT_GT(BooksShareOf(page1, middle, 0, svc::kBooksPictureColour), 0.9) << "page 1's picture";
    }
    corner();
    // Page 2 is missing: its right half offers the held page item (the bind button shown).
    int spread = -1;
    const BooksLine* bind = nullptr;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames_));
            for (unsigned s = 0; s < 2; s++) {
                // Only page 2 has a bind button: page 1 is bound, page 3's item is not held.
                const BooksLine* button = BooksFind(lines, {kBooksHost, 0, s, 1, 0, 0});
                if (button && !button->hidden && button->rect[2] > 0) spread = (int)s, bind = button;
            }
            return bind != nullptr;
        },
        20000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Screenshot(d_, device_, "books-3-missing");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "books-3-missing";
    ClickRect(d_, device_, bind->rect);
    ASSERT_TRUE(service_.WaitFor("game: bind request 0x6C (book " + std::to_string(svc::kBooksBook) + ", item " +
                                     std::to_string(svc::kBooksPage) +
                                     ", slot 1), page 2 bound, the feats board offered",
                                 20000))
        << service_.Output();
    // The service binds it: page 2 shows present (no missing-page text, its divider shown).
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames_));
            const BooksLine* missing = BooksFind(lines, {kBooksHost, 0, (unsigned)spread, 1, 0, 6});
            const BooksLine* divider = BooksFind(lines, {kBooksHost, 0, (unsigned)spread, 1, 0, 1});
            return missing && missing->hidden && divider && !divider->hidden;
        },
        20000))
        << TestReadFile(frames_);
    Screenshot(d_, device_, "books-4-bound");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "books-4-bound";

    // The townsperson's feats board: four entries, three rank icons and the rank text "4".
    ASSERT_TRUE(service_.WaitFor(
        "game: feats request 0x93 (board " + std::to_string(svc::kBooksBoard) + ", category 0)", 20000))
        << service_.Output();
    unsigned icons = 0, names = 0;
    std::string rankText;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames_));
            icons = names = 0;
            rankText.clear();
            // The entries are the frames whose child 2 shows the name; their children 3 are
            // the icons and 0 the rank texts.
            for (size_t i = 0; i < lines.size(); i++) {
                if (lines[i].id != 2 || lines[i].text != "Wren") continue;
                size_t parent = i;
                while (parent > 0 && lines[parent].depth >= lines[i].depth) parent--;
                names++;
                for (size_t k = parent + 1; k < lines.size() && lines[k].depth > lines[parent].depth; k++) {
                    if (lines[k].depth != lines[i].depth) continue;
                    if (lines[k].id == 3) icons++;
                    if (lines[k].id == 0) rankText = lines[k].text;
                }
            }
            return names == svc::kBooksFeatEntries;
        },
        20000))
        << TestReadFile(frames_);
    EXPECT_EQ(3u, icons);
    EXPECT_EQ("4", rankText);
    EXPECT_TRUE(BooksFind(lines, {kBooksFeats}) != nullptr) << "the board is the view's child 30";
    // The board opens in a place of its own: not at the view's bottom left corner, where a window
    // no form places stands, and clear of the chat (the view's child 12), the start menu's
    // button (110) and the bars along the bottom (the experience, energy and health bars, the
    // skill bar and the weapon sets).
    if (const BooksLine* board = BooksFind(lines, {kBooksFeats})) {
        const std::vector<float>& r = board->rect;
        EXPECT_FALSE(r[0] < 0.5f && r[1] < 0.5f) << "the board at the corner";
        for (unsigned clear : {12u, 110u, 79u, 101u, 108u, 109u, 113u}) {
            const BooksLine* c = BooksFind(lines, {clear});
            if (!c || c->hidden) continue;
            const float w = std::min(r[0] + r[2], c->rect[0] + c->rect[2]) - std::max(r[0], c->rect[0]);
            const float h = std::min(r[1] + r[3], c->rect[1] + c->rect[3]) - std::max(r[1], c->rect[1]);
            EXPECT_FALSE(w > 0 && h > 0) << "the board over the view's child " << clear;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Screenshot(d_, device_, "books-5-feats");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "books-5-feats";

    // The book's close tab closes it; the cipher book, used from the bag, opens in its place:
    // its model beside the contents, which wait for an item (no lines).
    std::vector<float> tab;
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kBooksHost, 0, 2}, &tab));
    // The tab stands out of the book's right edge; it is clicked inside the book.
    const auto tabAt = BooksScreen(std::min(tab[0] + 3, book[0] + book[2] - 2), tab[1] + tab[3] / 2);
    HostTestClick(d_, device_, tabAt.first, tabAt.second);
    ASSERT_TRUE(HostTestWaitFor([&] { return !BooksFind(BooksViewLines(TestReadFile(frames_)), {kBooksHost}); }, 20000))
        << TestReadFile(frames_);
    std::vector<float> cipherCell;
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {kBooksInventory, 0, svc::kBooksCipherPosition + 2}, &cipherCell));
    ClickRect(d_, device_, cipherCell);
    ClickRect(d_, device_, cipherCell);
    ASSERT_TRUE(service_.WaitFor(
        "game: use request 0x84 (item " + std::to_string(svc::kBooksCipher) + "), the book opened", 20000))
        << service_.Output();
    const BooksLine *model = nullptr, *area = nullptr;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames_));
            model = BooksFind(lines, {kBooksHost, 0, 1});
            area = BooksFind(lines, {kBooksHost, 0, 2});
            return model && area && !area->hidden && area->rect[2] > 300;
        },
        20000))
        << TestReadFile(frames_);
    EXPECT_EQ(490.0f, BooksFind(lines, {kBooksHost, 0})->rect[3]);
    const std::vector<float> modelRect = model->rect, areaRect = area->rect;
    // The model: the served box, lit green, in the middle of its view.
    const float mx = modelRect[0] + modelRect[2] / 2, my = modelRect[1] + modelRect[3] / 2;
    const auto green = [](unsigned p) {
        const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        return g > 40 && g > 2 * r && g > 2 * b;
    };
    const std::vector<float> areaFoot = {areaRect[0], areaRect[1], std::min(areaRect[2], 240.0f), 60};
    // The model and the page's picture come in on their own, after the book's frames.
    std::vector<unsigned> cipher;
    HostTestWaitFor(
        [&] {
            cipher = Settled(d_, device_, "books-6-cipher");
            return BooksShare(cipher, mx - 20, my - 40, mx + 20, my + 40, green) > 0.9 &&
                   BooksShareOf(cipher, areaFoot, 24, svc::kBooksCipherPageColour) > 0.9;
        },
        20000);
    EXPECT_EQ("", MainAwaitWords(frames_)) << "books-6-cipher";
    EXPECT_GT(BooksShare(cipher, mx - 20, my - 40, mx + 20, my + 40, green), 0.9) << "the cipher book's model";
    EXPECT_GT(BooksShareOf(cipher, areaFoot, 24, svc::kBooksCipherPageColour), 0.9) << "the cipher book's page";

    QuitOnDisplay();
}

class MainBooksTaken : public MainBooks {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--books", "served", "--book-bind", "removes"}; }
};

// The server answers the bind of page 2 by removing the player's inventory and then destroying
// the book, which lies in no bag by then: the book closes and no longer shows, a click where
// its page corner stood turns nothing, and the program quits as ever.
TEST_F(MainBooksTaken, ABookWhoseItemTheServerTakesCloses) {
    svc::Options served;
    served.books = true;
    if (!InTown("books-taken", "game: book sent (3 pages, page 1 bound) with the page item of page 2",
                {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(svc::ServiceTables(served))}))
        return;
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The book, used from bag 0, opens on its contents.
    std::vector<BooksLine> lines;
    OpenTheBook(&lines);
    if (HasFatalFailure()) return;
    const std::vector<float> book = BooksFind(lines, {kBooksHost, 0})->rect;
    const std::vector<float> leftToc = BooksFind(lines, {kBooksHost, 0, (unsigned)BooksSpreadWith(lines, 4), 4})->rect;
    const std::vector<float> leftFoot = {leftToc[0], leftToc[1], leftToc[2], 60};
    // The page's picture comes in on its own, after the book's frames.
    std::vector<unsigned> opened;
    HostTestWaitFor(
        [&] {
            opened = Settled(d_, device_, "books-taken-1-open");
            return BooksShareOf(opened, leftFoot, 24, svc::kBooksLeftPageColour) > 0.9;
        },
        20000);
    EXPECT_GT(BooksShareOf(opened, leftFoot, 24, svc::kBooksLeftPageColour), 0.9) << "the open book's left page";

    // Two page corners to page 2, whose bind button binds the page item held.
    auto corner = [&] {
        const auto at = BooksScreen(book[0] + 480, book[1] + 32);
        HostTestClick(d_, device_, at.first, at.second);
    };
    corner();
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames_));
            return BooksSpreadWith(lines, 0) >= 0 && BooksSpreadWith(lines, 4) < 0;
        },
        20000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    corner();
    std::vector<float> bind;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames_));
            for (unsigned s = 0; s < 2; s++)
                if (const BooksLine* b = BooksFind(lines, {kBooksHost, 0, s, 1, 0, 0}); b && !b->hidden && b->rect[2] > 0)
                    bind = b->rect;
            return !bind.empty();
        },
        20000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ClickRect(d_, device_, bind);
    ASSERT_TRUE(service_.WaitFor("game: bind request 0x6C (book " + std::to_string(svc::kBooksBook) + ", item " +
                                     std::to_string(svc::kBooksPage) +
                                     ", slot 1), the player's inventory removed and the book destroyed",
                                 20000))
        << service_.Output();

    // The book goes from the view and from the screen.
    ASSERT_TRUE(HostTestWaitFor([&] { return !BooksFind(BooksViewLines(TestReadFile(frames_)), {kBooksHost}); }, 20000))
        << TestReadFile(frames_);
    EXPECT_LT(BooksShareOf(Settled(d_, device_, "books-taken-2-gone"), leftFoot, 24, svc::kBooksLeftPageColour), 0.5)
        << "the book's left page still shows";
    // Where its page corner stood a click finds no book.
    corner();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(BooksFind(BooksViewLines(TestReadFile(frames_)), {kBooksHost}));
    QuitOnDisplay();
}

}  // namespace
