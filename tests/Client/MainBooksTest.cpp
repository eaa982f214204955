// The book reader and the feats board in the running program, on a display, against the test
// service serving a book (--books served): the player uses the book from bag 0 and the service
// opens it on its contents; a click on a page corner turns to page 1 and another to page 2,
// whose bind button binds the page item the player holds; the service sets the page's bit and
// page 2 shows present; then the townsperson opens a feats board of four entries.
#include <gtest/gtest.h>

#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"
#include "Service/ServiceMaps.h"

namespace {

namespace svc = dmservice;

class MainBooks : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--books", "served"}; }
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
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || line.compare(0, 6, "screen") == 0) continue;
        const int depth = (int)indent / 2;
        unsigned id = 0;
        float x = 0, y = 0, w = 0, h = 0;
        if (sscanf(line.c_str() + indent, "%u %f,%f %fx%f", &id, &x, &y, &w, &h) != 5) continue;
        if (viewDepth < 0) {
            if (id == 6 && w == 1024 && h == 768) viewDepth = depth;
            continue;
        }
        if (depth <= viewDepth) break;
        const size_t quote = line.find('"');
        out.push_back({depth - viewDepth,
                       id,
                       {x, y, w, h},
                       line.find(" hidden") != std::string::npos,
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

TEST_F(MainBooks, OnADisplayTheBookTurnsBindsAPageAndTheFeatsBoardRanks) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string root = FreshRoot("books"), tables = dir_ + "/tables.txt";
    svc::Options served;
    served.books = true;
    TestWriteFile(tables, svc::ServiceTables(served));
    const std::string frames = root + "/Logs/Frames.txt";
    pid_t pid = Start(root, {"-windowed"}, true, server.Display(),
                      {"DUSKMERE_TEST_FRAMES=texts", "DUSKMERE_TEST_TABLES=" + tables});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
    ASSERT_NE(0u, device) << TestReadFile(root + ".out");
    PlayIntoTown(d, device, root, "books", "game: book sent (3 pages, page 1 bound) with the page item of page 2");
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The inventory opens bag 0, where the book lies; a double click uses it.
    PressKey(d, device, XK_i);
    std::vector<float> strip, cell;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames), {kBooksInventory, kBooksStrip, 0}, &strip) && strip[2] > 0;
        },
        20000))
        << TestReadFile(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d, device, strip);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames), {kBooksInventory, 0, svc::kBooksBookPosition + 2}, &cell) &&
                   cell[2] > 0;
        },
        20000))
        << TestReadFile(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ClickRect(d, device, cell);
    ClickRect(d, device, cell);
    ASSERT_TRUE(service_.WaitFor(
        "game: use request 0x84 (item " + std::to_string(svc::kBooksBook) + "), the book opened", 20000))
        << service_.Output();

    // The book (child 10) shows its contents: page 1 listed on the left.
    std::vector<BooksLine> lines;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames));
            return BooksSpreadWith(lines, 4) >= 0 && BooksFind(lines, {kBooksHost, 0});
        },
        20000))
        << TestReadFile(frames);
    const std::vector<float> book = BooksFind(lines, {kBooksHost, 0})->rect;
    EXPECT_EQ(512.0f, book[2]);
    EXPECT_EQ(450.0f, book[3]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot(d, device, "books-1-contents");

    // A click on the lower right corner turns to page 1, a second one to page 2.
    auto corner = [&] {
        const auto at = BooksScreen(book[0] + 480, book[1] + 32);
        HostTestClick(d, device, at.first, at.second);
    };
    corner();
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames));
            return BooksSpreadWith(lines, 0) >= 0 && BooksSpreadWith(lines, 4) < 0;
        },
        20000))
        << TestReadFile(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    corner();
    // Page 2 is missing: its right half offers the held page item (the bind button shown).
    int spread = -1;
    const BooksLine* bind = nullptr;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames));
            for (unsigned s = 0; s < 2; s++) {
                // Only page 2 has a bind button: page 1 is bound, page 3's item is not held.
                const BooksLine* button = BooksFind(lines, {kBooksHost, 0, s, 1, 0, 0});
                if (button && !button->hidden && button->rect[2] > 0) spread = (int)s, bind = button;
            }
            return bind != nullptr;
        },
        20000))
        << TestReadFile(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Screenshot(d, device, "books-2-missing");
    ClickRect(d, device, bind->rect);
    ASSERT_TRUE(service_.WaitFor("game: bind request 0x6C (book " + std::to_string(svc::kBooksBook) + ", item " +
                                     std::to_string(svc::kBooksPage) +
                                     ", slot 1), page 2 bound, the feats board offered",
                                 20000))
        << service_.Output();
    // The service binds it: page 2 shows present (no missing-page text, its divider shown).
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames));
            const BooksLine* missing = BooksFind(lines, {kBooksHost, 0, (unsigned)spread, 1, 0, 6});
            const BooksLine* divider = BooksFind(lines, {kBooksHost, 0, (unsigned)spread, 1, 0, 1});
            return missing && missing->hidden && divider && !divider->hidden;
        },
        20000))
        << TestReadFile(frames);
    Screenshot(d, device, "books-3-bound");

    // The townsperson's feats board: four entries, three rank icons and the rank text "4".
    ASSERT_TRUE(service_.WaitFor(
        "game: feats request 0x93 (board " + std::to_string(svc::kBooksBoard) + ", category 0)", 20000))
        << service_.Output();
    unsigned icons = 0, names = 0;
    std::string rankText;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            lines = BooksViewLines(TestReadFile(frames));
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
        << TestReadFile(frames);
    EXPECT_EQ(3u, icons);
    EXPECT_EQ("4", rankText);
    EXPECT_TRUE(BooksFind(lines, {kBooksFeats}) != nullptr) << "the board is the view's child 30";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Screenshot(d, device, "books-4-feats");

    HostTestAskToClose(d, device);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    EXPECT_EQ(std::string::npos, TestReadFile(root + ".out").find("LeakSanitizer")) << TestReadFile(root + ".out");
    XCloseDisplay(d);
}

}  // namespace
