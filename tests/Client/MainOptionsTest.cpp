// The options window in the running program, on a display, against the test service: its
// tabbed pages and the general page's boxes draw the pictures the service serves, and the
// start menu that opens it its separators' line; every page shows its header, its rows and
// words for every text.
#include <gtest/gtest.h>

#include "Base/Rtl/Product.h"
#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainOptions : public MainService {
protected:
    static constexpr unsigned kMenu = 110, kEntry = 12, kWindow = 0, kPages = 1;
    // Opens the options window from the start menu (the view's child kMenu, its entry kEntry);
    // with `menu`, first calls it with the open menu's dump.
    bool OpenOptions(const std::function<void(const std::string&)>& menu = nullptr) {
        bool shown = !menu;
        for (int attempt = 0; attempt < 4; attempt++) {
            if (!Visible(FrameLine(Dump(), InView({kMenu, 0, kEntry})))) {
                ClickFrame(d_, device_, frames_, InView({kMenu}), 10000);
                if (!ViewShows({kMenu, 0, kEntry}, 15000)) continue;
            }
            if (!shown) {
                menu(Dump());
                shown = true;
            }
            ClickFrame(d_, device_, frames_, InView({kMenu, 0, kEntry}), 5000);
            if (HostTestWaitFor([&] { return Visible(FrameLine(Dump(), {kWindow, kPages, 0})); }, 10000)) return true;
        }
        return false;
    }
};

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
    ASSERT_TRUE(OpenOptions()) << "the start menu opens no options\n" << Dump();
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

// The start menu's list lies on its panel, its rows show their entries' icons, the start button
// shows through the panel where the list lies over it, and its lines between its groups of
// entries (its list's children 100 on) draw the separators' line across them. The options window's first
// page, the general one, lays out its rows, its check boxes (children 5-8 and 10-25) show their
// marks (an enabled box's clear or checked cell, whichever its preference holds; a ticked box a
// tick on the box) and its drop lists their box and button, and its sliders their track and
// thumb.
TEST_F(MainOptions, OnADisplayTheMenusLinesAndTheGeneralPagesBoxesShow) {
    if (!InTown("options-general", "game: the player's health, energy and experience sent")) return;
    const unsigned line = dmservice::kSeparatorColour & 0xFFFFFF;
    const unsigned panel = dmservice::kStartMenuPanelColour & 0xFFFFFF;
    const unsigned iconRim = dmservice::kStartMenuIconRim & 0xFFFFFF;
    std::vector<float> separator, list, button;
    std::vector<std::vector<float>> icons;
    std::vector<unsigned> menuPicture;
    long lineShown = 0, panelShown = 0;
    // The pictures come from the file service in their own time.
    ASSERT_TRUE(OpenOptions([&](const std::string& dump) {
        ASSERT_TRUE(ViewRect(dump, {kMenu, 0, 100}, &separator) && separator[2] > 0 && separator[3] > 0) << dump;
        ASSERT_TRUE(ViewRect(dump, {kMenu, 0}, &list) && list[2] > 0 && list[3] > 0) << dump;
        ASSERT_TRUE(ViewRect(dump, {kMenu}, &button) && button[2] > 0 && button[3] > 0) << dump;
        // Each entry's row (the list's child of the entry's number) leads with its icon (0).
        for (unsigned entry = 0; entry < 17; entry++) {
            std::vector<float> icon;
            if (ViewRect(dump, {kMenu, 0, entry, 0}, &icon) && icon[2] > 0 && icon[3] > 0) icons.push_back(icon);
        }
        HostTestWaitFor(
            [&] {
                menuPicture = Screenshot(d_, device_, "options-menu");
                lineShown = PagesColourIn(menuPicture, separator, line);
                panelShown = PagesColourIn(menuPicture, list, panel);
                long rims = 0;
                for (const auto& icon : icons) rims += PagesColourIn(menuPicture, icon, iconRim) > 0;
                return lineShown > 0 && panelShown > 0 && rims == (long)icons.size();
            },
            30000);
    })) << "the start menu opens no options\n"
        << Dump();
    ASSERT_FALSE(separator.empty());
    EXPECT_GE(lineShown, (long)(separator[2] * 3 / 4)) << "the menu's separator: a line across it";
    // The menu's list lies on its panel: the panel's fill shows between its rows' words.
    EXPECT_GT(panelShown, (long)(list[2] * list[3] / 3)) << "the start menu's panel";
    // Every row shows its entry's icon, a badge in its rim; the list lies over the top of the
    // start button, which shows through the panel there.
    EXPECT_GE(icons.size(), 10u) << Dump();
    for (const auto& icon : icons)
        EXPECT_GT(PagesColourIn(menuPicture, icon, iconRim), (long)(icon[2] + icon[3]))
            << "the icon at " << icon[0] << "," << icon[1];
    const std::vector<float> under = {button[0], button[1], button[2], button[3] - 1};
    EXPECT_EQ(0, PagesColourIn(menuPicture, under, panel) +
                     PagesColourIn(menuPicture, under, dmservice::kPageRimColour & 0xFFFFFF))
        << "the start button under the open menu's panel";

    const unsigned kBoxes[] = {5, 7, 8, 23, 6, 21, 24, 14, 13, 25, 19, 20, 22, 10, 11, 12, 15, 16, 17, 18};
    const unsigned clear = dmservice::kCheckMarkColours[0] & 0xFFFFFF,
                   checked = dmservice::kCheckMarkColours[2] & 0xFFFFFF;
    std::string dump = Dump();
    const std::vector<float> page = FrameRect(dump, {kWindow, kPages, 0});
    ASSERT_EQ(4u, page.size()) << dump;
    // Every row is laid out; the boxes that lie within the page show. (The page is the shown
    // page's scrolling view's list's item: its children 0, 0 and 0 on the way.)
    std::vector<std::vector<float>> drawn;
    for (unsigned id : kBoxes) {
        const std::string l = FrameLine(dump, {kWindow, kPages, 0, 0, 0, 0, id});
        const std::vector<float> r = LineRect(l);
        ASSERT_EQ(4u, r.size()) << "box " << id << "\n" << dump;
        EXPECT_TRUE(r[2] > 0 && r[3] > 0) << "box " << id << ": " << l;
        if (r[3] > 0 && r[1] >= page[1] && r[1] + r[3] <= page[1] + page[3]) {
            EXPECT_TRUE(Visible(l)) << "box " << id << ": " << l;
            drawn.push_back(r);
        }
    }
    ASSERT_FALSE(drawn.empty()) << dump;
    std::vector<unsigned> picture;
    auto marked = [&](const std::vector<float>& r) {
        return PagesColourIn(picture, r, clear) + PagesColourIn(picture, r, checked);
    };
    HostTestWaitFor(
        [&] {
            picture = Screenshot(d_, device_, "options-general");
            for (const auto& r : drawn)
                if (marked(r) == 0) return false;
            return true;
        },
        30000);
    for (const auto& r : drawn) EXPECT_GT(marked(r), 60) << "the box at " << r[0] << "," << r[1];
    // A ticked box shows its mark on the box, not a block of the mark's colour: the box's clear
    // fill shows around the mark. (The "Highlight the Target" box is ticked by default.)
    long ticked = 0;
    for (const auto& r : drawn) {
        const long mark = PagesColourIn(picture, r, checked);
        if (mark == 0) continue;
        ticked++;
        EXPECT_GT(PagesColourIn(picture, r, clear), mark / 2) << "the ticked box at " << r[0] << "," << r[1];
    }
    EXPECT_GT(ticked, 0) << "no box shows ticked";
    // The chat filter's and the clock's drop lists (children 32 and 4) show the game's box, its
    // fill over most of their place, and at its right end the button with its arrow.
    const unsigned boxFill = dmservice::kDropListColours[0] & 0xFFFFFF,
                   arrow = dmservice::kDropListArrowColour & 0xFFFFFF;
    for (unsigned id : {32u, 4u}) {
        const std::vector<float> r = FrameRect(dump, {kWindow, kPages, 0, 0, 0, 0, id});
        ASSERT_EQ(4u, r.size()) << "drop list " << id << "\n" << dump;
        EXPECT_GT(PagesColourIn(picture, r, boxFill), (long)(r[2] * r[3] / 3)) << "drop list " << id << "'s box";
        const std::vector<float> end = {r[0] + r[2] - 40, r[1], 40, r[3]};
        EXPECT_GT(PagesColourIn(picture, end, arrow), 20) << "drop list " << id << "'s button";
        EXPECT_EQ(0, PagesColourIn(picture, {r[0], r[1], r[2] - 40, r[3]}, arrow)) << "drop list " << id;
    }
    // Its sliders (children 33-35) show their track and thumb.
    const unsigned track = dmservice::kSliderColours[0] & 0xFFFFFF, thumb = dmservice::kSliderColours[1] & 0xFFFFFF;
    for (unsigned id : {33u, 34u, 35u}) {
        const std::vector<float> r = FrameRect(dump, {kWindow, kPages, 0, 0, 0, 0, id});
        ASSERT_EQ(4u, r.size()) << "slider " << id << "\n" << dump;
        HostTestWaitFor(
            [&] {
                picture = Screenshot(d_, device_, "options-general");
                return PagesColourIn(picture, r, track) > 0 && PagesColourIn(picture, r, thumb) > 0;
            },
            10000);
        EXPECT_GT(PagesColourIn(picture, r, track), 20) << "slider " << id << "'s track";
        EXPECT_GT(PagesColourIn(picture, r, thumb), 20) << "slider " << id << "'s thumb";
    }

    QuitOnDisplay();
}

// Every tab (the pages' children 0xFFFFFFFF down) shows its page's header and rows: the general
// page's header, the graphics page's header and resolution list, its advanced panel's header
// and terrain list, the sound page's header and first volume, each laid out with a height of
// its own and shown; no page shows a text the string files lack ("#" and its id); and the
// version line under the pages gives the build's number whole.
TEST_F(MainOptions, OnADisplayEveryPageShowsItsHeaderRowsAndWords) {
    if (!InTown("options-rows", "game: the player's health, energy and experience sent")) return;
    ASSERT_TRUE(OpenOptions()) << "the start menu opens no options\n" << Dump();
    // The version line under the pages (the window's child 0) names the build by its number
    // whole: no separator between its digits.
    const std::u16string product = (const char16_t*)ProductShortName();
    const std::string version =
        std::string(product.begin(), product.end()) + " build " + std::to_string(ProductBuildId());
    EXPECT_TRUE(HostTestWaitFor([&] { return MainFrameTree(Dump()).Text("0/0/0") == version; }, 10000))
        << version << "\n"
        << FrameLine(Dump(), {kWindow, 0});
    struct Tab {
        unsigned tab, page;
        std::vector<unsigned> row;
        const char* what;
    };
    const Tab kTabs[] = {
        {0xFFFFFFFFu, 0, {29}, "the general page's header"},
        {0xFFFFFFFEu, 1, {10}, "the graphics page's header"},
        {0xFFFFFFFEu, 1, {11}, "the graphics page's resolution list"},
        {0xFFFFFFFEu, 1, {0, 0}, "the advanced panel's header"},
        {0xFFFFFFFEu, 1, {0, 15}, "the advanced panel's terrain list"},
        {0xFFFFFFFDu, 2, {0}, "the sound page's header"},
        {0xFFFFFFFDu, 2, {2}, "the sound page's first volume"},
    };
    unsigned checked = ~0u;  // the page whose words were looked at last
    for (const Tab& t : kTabs) {
        // The page is the tab's scrolling view's list's item: its children 0, 0 and 0 on the way.
        std::vector<unsigned> path = {kWindow, kPages, t.page, 0, 0, 0};
        path.insert(path.end(), t.row.begin(), t.row.end());
        std::string line;
        for (int attempt = 0; attempt < 3 && !Visible(line); attempt++) {
            if (!Visible(FrameLine(Dump(), {kWindow, kPages, t.page})))
                ClickFrame(d_, device_, frames_, {kWindow, kPages, t.tab}, 5000);
            HostTestWaitFor([&] { return Visible(line = FrameLine(Dump(), path)); }, 10000);
        }
        const std::vector<float> r = LineRect(line);
        EXPECT_TRUE(Visible(line) && r.size() == 4 && r[3] > 0) << t.what << ": " << line << "\n" << Dump();
        if (checked != t.page) {
            EXPECT_EQ("", MainAwaitWords(frames_)) << "page " << t.page << ": a text the content does not have";
            checked = t.page;
        }
    }

    QuitOnDisplay();
}

// The sound, key and customise pages (tabs 3-5) show their controls whole: every slider's row
// is as high as its knob (32) and no two of the page's rows overlap; the action list names
// every action it shows, scrolls within its place, and the page names the first action as
// chosen, and the actions the program takes are named for what they do; the customise page's
// list keeps its boxes within its place, and its defaults and undo buttons show the buttons'
// face.
TEST_F(MainOptions, OnADisplayTheSoundKeyAndCustomisePagesShowTheirControlsWhole) {
    if (!InTown("options-controls", "game: the player's health, energy and experience sent")) return;
    ASSERT_TRUE(OpenOptions()) << "the start menu opens no options\n" << Dump();
    auto show = [&](unsigned tab, unsigned page) {
        for (int attempt = 0; attempt < 3 && !Visible(FrameLine(Dump(), {kWindow, kPages, page})); attempt++) {
            ClickFrame(d_, device_, frames_, {kWindow, kPages, tab}, 5000);
            HostTestWaitFor([&] { return Visible(FrameLine(Dump(), {kWindow, kPages, page})); }, 8000);
        }
        return Visible(FrameLine(Dump(), {kWindow, kPages, page}));
    };
    // A child of a page (the first three pages stand in a scrolling view, as its list's item:
    // its children 0, 0 and 0 on the way; the key and customise pages scroll their lists).
    auto in = [&](unsigned page, std::vector<unsigned> ids) {
        std::vector<unsigned> path = {kWindow, kPages, page};
        if (page < 3) path.insert(path.end(), {0, 0, 0});
        path.insert(path.end(), ids.begin(), ids.end());
        return path;
    };
    // A frame's path in the frame tree: the root's id, then the child ids.
    auto pathOf = [](const std::vector<unsigned>& ids) {
        std::string path = "0";
        for (unsigned id : ids) path += "/" + std::to_string(id);
        return path;
    };
    auto overlap = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
    };

    struct Sliders {
        unsigned tab, page;
        std::vector<unsigned> sliders;
        unsigned lastChild;
    };
    const Sliders kSliderPages[] = {
        {0xFFFFFFFFu, 0, {33, 34, 35}, 35},
        {0xFFFFFFFDu, 2, {2, 4, 6, 8, 10, 12, 17}, 23},
    };
    for (const Sliders& t : kSliderPages) {
        ASSERT_TRUE(show(t.tab, t.page)) << "page " << t.page << "\n" << Dump();
        HostTestWaitFor([&] { return FrameRect(Dump(), in(t.page, {t.sliders.back()})).size() == 4; }, 5000);
        const std::string dump = Dump();
        for (unsigned id : t.sliders) {
            const std::vector<float> r = FrameRect(dump, in(t.page, {id}));
            ASSERT_EQ(4u, r.size()) << "slider " << id << "\n" << dump;
            EXPECT_GE(r[3], 32.0f) << "page " << t.page << ", slider " << id << ": lower than its knob";
        }
        std::vector<std::pair<unsigned, std::vector<float>>> rows;
        for (unsigned id = 0; id <= t.lastChild; id++) {
            const std::vector<float> r = FrameRect(dump, in(t.page, {id}));
            if (r.size() == 4 && r[2] > 0 && r[3] > 0) rows.push_back({id, r});
        }
        for (size_t a = 0; a < rows.size(); a++)
            for (size_t b = a + 1; b < rows.size(); b++)
                EXPECT_FALSE(overlap(rows[a].second, rows[b].second))
                    << "page " << t.page << ": children " << rows[a].first << " and " << rows[b].first << " overlap";
    }

    // The key page: the action list (child 2, a scrolling view whose clip and list are its
    // children 0 and 0) shows its first rows, each with words and in the list's place (clipped
// at its edges).
    ASSERT_TRUE(show(0xFFFFFFFCu, 3)) << Dump();
    const std::vector<unsigned> actions = in(3, {2});
    HostTestWaitFor([&] { return !MainFrameTree(Dump()).Text(pathOf(in(3, {3}))).empty(); }, 10000);
    std::string dump = Dump();
    const MainFrameTree tree(dump);
    const std::vector<float> place = FrameRect(dump, actions);
    ASSERT_EQ(4u, place.size()) << dump;
    int shown = 0, named = 0;
    std::string firstWords;
    for (unsigned action = 128; action <= 297; action++) {
        std::vector<unsigned> row = actions;
        row.insert(row.end(), {0, 0, action});
        const std::string path = pathOf(row);
        ASSERT_TRUE(tree.Has(path)) << "action " << action << "\n" << dump;
        if (!tree.Shows(path)) continue;
        // The actions the program takes (the options among the first rows, the chat's command,
        // the customising of the interface) are named for what they do.
        if (action == 141 || action == 192 || action == 193) {
            const MainFrameTree::Frame& f = tree.frames.at(path);
            EXPECT_TRUE(!f.quoted.empty() && f.quoted[0] != "Unused")
                << "action " << action << ": " << FrameLine(dump, row);
            named++;
        }
        shown++;
        const MainFrameTree::Frame& f = tree.frames.at(path);
        const std::string words = f.quoted.empty() ? "" : f.quoted[0];
        if (action == 128) firstWords = words;
        EXPECT_FALSE(words.empty()) << "action " << action << " shows no name";
        EXPECT_TRUE(f.y + f.height > place[1] && f.y < place[1] + place[3])
            << "action " << action << " shows outside the list at " << f.y;
    }
    EXPECT_GE(shown, 10) << dump;
    EXPECT_GE(named, 1) << "the options' action (141) is not among the first rows\n" << dump;
    EXPECT_LT(shown, 170) << "every action shows: the list does not scroll";
    EXPECT_FALSE(firstWords.empty());
    EXPECT_EQ(firstWords, tree.Text(pathOf(in(3, {3})))) << "the chosen action's name";
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the key page: a text the content does not have";

    // The customise page: its list (child 5, clip 0, list 0) holds a box per window it shows,
    // each with words and within the list's place; buttons 0 and 1 show the buttons' face.
    ASSERT_TRUE(show(0xFFFFFFFBu, 4)) << Dump();
    const std::vector<unsigned> list = in(4, {5});
    HostTestWaitFor([&] { return FrameRect(Dump(), list).size() == 4; }, 5000);
    dump = Dump();
    const MainFrameTree boxes(dump);
    const std::vector<float> listPlace = FrameRect(dump, list);
    ASSERT_EQ(4u, listPlace.size()) << dump;
    const std::string under = pathOf(list) + "/0/0/";
    int listed = 0;
    for (const std::string& path : boxes.order) {
        if (path.rfind(under, 0) != 0 || path.find('/', under.size()) != std::string::npos || !boxes.Shows(path))
            continue;
        listed++;
        const MainFrameTree::Frame& f = boxes.frames.at(path);
        EXPECT_FALSE(f.quoted.empty() || f.quoted[0].empty()) << "the box " << path << " has no words";
        EXPECT_TRUE(f.y + f.height > listPlace[1] && f.y < listPlace[1] + listPlace[3])
            << "the box " << path << " shows outside the list at " << f.y;
    }
    EXPECT_GE(listed, 5) << "the customise page lists no windows\n" << dump;
    const unsigned face = 0x5A4628;  // the buttons' picture's fill
    for (unsigned id : {0u, 1u}) {
        const std::vector<float> r = FrameRect(dump, in(4, {id}));
        ASSERT_EQ(4u, r.size()) << "button " << id << "\n" << dump;
        std::vector<unsigned> picture;
        HostTestWaitFor(
            [&] {
                picture = Screenshot(d_, device_, "options-customise");
                return PagesColourIn(picture, r, face) > (long)(r[2] * r[3] / 4);
            },
            10000);
        EXPECT_GT(PagesColourIn(picture, r, face), (long)(r[2] * r[3] / 4)) << "button " << id << " has no face";
    }

    QuitOnDisplay();
}

// The customise page lists the windows of the display to show or hide, and lays a placement
// handle (the view's children from 300 on) over each while it shows; when the options window
// closes the handles go with the page, and a click where one lay reaches the game again: the
// start menu's button opens the menu.
TEST_F(MainOptions, OnADisplayTheCustomisePageListsTheWindowsAndItsHandlesGoWithIt) {
    if (!InTown("options-customise", "game: the player's health, energy and experience sent")) return;
    ASSERT_TRUE(OpenOptions()) << "the start menu opens no options\n" << Dump();
    // The customise page's tab (the fifth) and its list (child 5, its clip 0 and list 0).
    const std::vector<unsigned> page = {kWindow, kPages, 4}, tab = {kWindow, kPages, 0xFFFFFFFBu};
    for (int attempt = 0; attempt < 3 && !Visible(FrameLine(Dump(), page)); attempt++) {
        ClickFrame(d_, device_, frames_, tab, 5000);
        HostTestWaitFor([&] { return Visible(FrameLine(Dump(), page)); }, 8000);
    }
    ASSERT_TRUE(Visible(FrameLine(Dump(), page))) << Dump();
    const std::string boxes = "0/0/1/4/5/0/0/";
    // The shown handles of the view, and the boxes of the list with their words.
    auto handles = [](const MainFrameTree& tree) {
        int n = 0;
        for (unsigned id = 300; id < 400; id++) n += tree.Shows("0/2/6/" + std::to_string(id));
        return n;
    };
    auto listed = [&](const MainFrameTree& tree) {
        int n = 0;
        for (const std::string& path : tree.order) {
            const MainFrameTree::Frame& f = tree.frames.at(path);
            n += path.rfind(boxes, 0) == 0 && path.find('/', boxes.size()) == std::string::npos && f.shown &&
                 !f.quoted.empty() && !f.quoted[0].empty();
        }
        return n;
    };
    std::string dump;
    HostTestWaitFor(
        [&] {
            const MainFrameTree tree(dump = Dump());
            return listed(tree) >= 5 && handles(tree) >= 5;
        },
        10000);
    {
        const MainFrameTree tree(dump);
        EXPECT_GE(listed(tree), 5) << "the customise page lists no windows\n" << dump;
        EXPECT_GE(handles(tree), 5) << "no placement handles over the windows\n" << dump;
        // Each handle lies over its window alone: none covers the whole view, where it would
        // lie over the other handles and take every click on the view.
        for (unsigned id = 300; id < 400; id++) {
            const std::string path = "0/2/6/" + std::to_string(id);
            if (!tree.Shows(path)) continue;
            const MainFrameTree::Frame& f = tree.frames.at(path);
            EXPECT_FALSE(f.width >= 1024 && f.height >= 768) << "a handle over the whole view\n"
                                                             << FrameLine(dump, InView({id}));
        }
    }
    Screenshot(d_, device_, "options-customise-list");
    // The options close as a player closes them (Escape); the handles go with the page.
    ASSERT_TRUE(KeyUntil(
        XK_Escape, [&] { return !Visible(FrameLine(Dump(), {kWindow})); }, 3, 10000))
        << Dump();
    EXPECT_TRUE(HostTestWaitFor([&] { return handles(MainFrameTree(dump = Dump())) == 0; }, 10000))
        << "placement handles outlive the page\n"
        << dump;
    for (unsigned id = 300; id < 400; id++) EXPECT_EQ("", FrameLine(dump, InView({id}))) << "a handle left in the view";
    // The start menu's button takes a click again.
    auto menuOpen = [&] { return Visible(FrameLine(Dump(), InView({kMenu, 0, kEntry}))); };
    EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), InView({kMenu})); }, menuOpen, 20000))
        << "a click on the start menu's button does not reach it\n"
        << Dump();
    QuitOnDisplay();
}

}  // namespace

