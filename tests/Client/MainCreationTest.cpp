// Character creation as a new player walks it on a display, step by step, against a service
// that gives the account a free slot: what each step shows is read from the frame dump where it
// stands there (places, texts) and from the screen's pixels where only they show it (a button's
// face, a card's name, the figures drawn in the pickers and on the stage), and what the
// program's terminal carries over the whole run.
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "Client/MainServiceFixture.h"

namespace {

class MainCreation : public MainService {
protected:
    // The creation screen (the game screen's child 3) and its pages.
    enum : unsigned {
        kAppearance = 0,
        kBodyScale = 1,
        kCameraHelp = 2,
        kChapter = 3,
        kCancel = 10,
        kCreate = 11,
        kNext = 12,
        kPrev = 13,
    };
    static std::vector<unsigned> Page(std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {2u, 3u});
        return ids;
    }
    // The screen's pixel at (x, y) from the top left, as 0xRRGGBB.
    static unsigned At(const std::vector<unsigned>& p, int x, int y) { return p[(size_t)y * 1024 + (size_t)x] & 0xFFFFFF; }
    static bool Near(unsigned c, unsigned want, int tolerance) {
        for (int shift : {0, 8, 16})
            if (std::abs((int)(c >> shift & 0xFF) - (int)(want >> shift & 0xFF)) > tolerance) return false;
        return true;
    }
    // The pixels of a frame's rectangle (from the dump: bottom left, y up) that `match`.
    template <class F>
    static long Count(const std::vector<unsigned>& p, const std::vector<float>& r, F match) {
        long n = 0;
        for (int y = std::max(0, (int)(768 - r[1] - r[3])); y < std::min(768, (int)(768 - r[1])); y++)
            for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)(r[0] + r[2])); x++) n += match(At(p, x, y));
        return n;
    }
    // The served figure's crimson, lit or shaded.
    static bool Figure(unsigned c) { return (c >> 16 & 0xFF) > 120 && (c >> 8 & 0xFF) < 70 && (c & 0xFF) < 70; }

    // The next step by the Next button, once its title shows (a click a busy program lets pass
    // is made again).
    void NextStep(const std::string& title) {
        EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), Page({kNext})); },
                               [&] { return FrameLine(Dump(), Page({14})).find("\"" + title + "\"") != std::string::npos; },
                               60000))
            << title << "\n"
            << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }

    // A step's buttons: in the bottom corners, beside the step bar, each drawn with its face
    // (the served button face's fill over most of it), not its label alone.
    void Buttons(const std::string& dump, const std::vector<unsigned>& pixels, unsigned left, unsigned right) {
        Buttons(dump, pixels, Page({left}), Page({right}));
    }
    void Buttons(const std::string& dump, const std::vector<unsigned>& pixels, const std::vector<unsigned>& left,
                 const std::vector<unsigned>& right) {
        for (const std::vector<unsigned>& path : {left, right}) {
            SCOPED_TRACE("button " + std::to_string(path.back()));
            const std::vector<float> r = FrameRect(dump, path);
            ASSERT_EQ(4u, r.size()) << dump;
            EXPECT_LE(r[1] + r[3], 64.5f) << "the button stands in the bottom band";
            if (path == left) EXPECT_LT(r[0] + r[2], 200.0f);
            else EXPECT_GT(r[0], 824.0f);
            EXPECT_GT(Count(pixels, r, [](unsigned c) { return Near(c, 0x5A4628, 12); }), (long)(r[2] * r[3] / 2))
                << "the button's face";
        }
    }
};

TEST_F(MainCreation, EachStepShowsItsChoicesWholeAndTheTerminalEachLineOnce) {
    RestartService("service-slot", {"--free-slot", "yes"});
    const std::vector<std::string> login = {"-windowed", "-email",     "player@duskmere.test", "-password",
                                            "duskmere",  "-character", "Ayla Dawnstrider"};
    if (HasFatalFailure() || !OnDisplay("steps", {"DUSKMERE_TEST_FRAMES=texts"}, login)) return;
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 2\n", 0) == 0; }, 120000)) << Dump() << Why();
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 1, 10})) << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 3\n", 0) == 0; }, 60000)) << Dump();
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 2, 4})) << Dump();
    ASSERT_TRUE(service_.WaitFor("game: creation screen up", 60000)) << Why();
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameRect(Dump(), Page({kNext})).size() == 4; }, 60000)) << Dump();

    // The campaign step: its buttons, and the owned chapter's card with its name in white
    // letters, where nothing else of the scene is so light.
    std::vector<unsigned> pixels = Settled(d_, device_, "steps-1-campaign");
    std::string dump = Dump();
    Buttons(dump, pixels, kCancel, kNext);
    const std::vector<float> cards = FrameRect(dump, Page({kChapter, 0}));
    ASSERT_EQ(4u, cards.size()) << dump;
    EXPECT_GT(Count(pixels, cards, [](unsigned c) { return Near(c, 0xFFFFFF, 24); }), 40) << "the owned chapter's name";

    // Profession and sex: the buttons.
    for (const auto& [step, title] : std::vector<std::pair<std::string, std::string>>{
             {"steps-2-profession", "Choose a profession"}, {"steps-3-sex", "Choose a sex"}}) {
        SCOPED_TRACE(step);
        NextStep(title);
        pixels = Settled(d_, device_, step);
        Buttons(Dump(), pixels, kPrev, kNext);
    }

    // The appearance step: each of the four pickers shows its choices, the active one and the
    // dimmed ones alike (the figure drawn in its cells), its label not covered by its line; the
    // figure on the stage shows its head in the upper half of the screen.
    NextStep("Choose an appearance");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    pixels = Screenshot(d_, device_, "steps-4-appearance");  // the cells' figures move
    dump = Dump();
    Buttons(dump, pixels, kPrev, kNext);
    const MainFrameTree tree(dump);
    for (unsigned picker = 0; picker < 4; picker++) {
        SCOPED_TRACE("picker " + std::to_string(picker));
        const std::string path = "0/2/3/0/" + std::to_string(picker);
        int cells = 0;
        for (unsigned cell = 3; cell < 19; cell++) cells += tree.Shows(path + "/" + std::to_string(cell));
        EXPECT_GT(cells, 0) << dump;
        const std::vector<float> r = FrameRect(dump, Page({kAppearance, picker}));
        ASSERT_EQ(4u, r.size()) << dump;
        EXPECT_GT(Count(pixels, r, Figure), 200) << "the figure in the cells";
        const std::vector<float> label = FrameRect(dump, Page({kAppearance, picker, 1}));
        ASSERT_EQ(4u, label.size()) << dump;
        EXPECT_LT(Count(pixels, label, [](unsigned c) { return Near(c, 0xC8A064, 16); }), (long)(label[2] * label[3] / 3))
            << "the label's line covers its words";
    }
    EXPECT_GT(Count(pixels, {330, 384, 364, 330}, Figure), 2000) << "the figure's head on the stage";

    // The body step: the figure stands whole on the screen, its head above the middle and its
    // feet above the step bar, the height slider stands by its head, beside it, and the slider's
    // label stands over the slider.
    NextStep("Choose a height and colours");
    pixels = Settled(d_, device_, "steps-5-body");  // once the camera has come to rest
    dump = Dump();
    Buttons(dump, pixels, kPrev, kNext);
    EXPECT_GT(Count(pixels, {330, 384, 364, 300}, Figure), 1000) << "the figure's upper half";
    EXPECT_GT(Count(pixels, {330, 70, 364, 100}, Figure), 500) << "the figure's legs above the step bar";
    std::vector<float> slider, label;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = Dump();
            slider = FrameRect(dump, Page({kBodyScale, 1}));
            return slider.size() == 4 && slider[3] > 0 && Visible(FrameLine(dump, Page({kBodyScale, 1})));
        },
        20000))
        << dump;
    label = FrameRect(dump, Page({kBodyScale, 0}));
    ASSERT_EQ(4u, label.size()) << dump;
    EXPECT_GE(slider[1], 64.0f) << "the slider stands above the step bar";
    EXPECT_LE(slider[1] + slider[3], 704.0f) << "the slider stands below the title";
    EXPECT_NEAR(slider[1] + slider[3] + 4, label[1], 1.0f) << "the label stands on the slider's top";
    EXPECT_NEAR(slider[0] + slider[2] / 2, label[0] + label[2] / 2, 1.0f) << "the label is centred over the slider";
    // The slider's rows hold the figure's head (its span runs from the shortest figure's top
    // to the tallest's), and the slider stands clear of the figure's own columns.
    std::vector<float> rows = {330, slider[1], 364, slider[3]};
    EXPECT_GT(Count(pixels, rows, Figure), (long)(slider[3] * 20)) << "the figure's head at the slider's height";
    EXPECT_EQ(0, Count(pixels, slider, Figure)) << "the slider stands beside the figure";
    // The page's scale strip (the served strip's fill) runs along the slider, and nowhere below it.
    const auto strip = [](unsigned c) { return Near(c, 0x404870, 12); };
    EXPECT_GT(Count(pixels, {slider[0] - 16, slider[1], slider[2] + 32, slider[3]}, strip), (long)slider[3] * 4)
        << "the strip along the slider";
    EXPECT_EQ(0, Count(pixels, {slider[0] - 16, 64, slider[2] + 32, slider[1] - 64}, strip)) << "a strip below it";

    // The name step: the camera hint's line stays inside its panel, clear of the panel's rim.
    NextStep("Choose a name");
    pixels = Settled(d_, device_, "steps-6-name");
    dump = Dump();
    Buttons(dump, pixels, kPrev, kCreate);
    const std::vector<float> panel = FrameRect(dump, Page({kCameraHelp})), hint = FrameRect(dump, Page({kCameraHelp, 0}));
    ASSERT_EQ(4u, panel.size()) << dump;
    ASSERT_EQ(4u, hint.size()) << dump;
    EXPECT_GE(hint[0], panel[0] + 8) << dump;
    EXPECT_LE(hint[0] + hint[2], panel[0] + panel[2] - 16) << dump;
    EXPECT_EQ(std::string::npos, FrameLine(dump, Page({kCameraHelp, 0})).find(" needs ")) << dump;

    // Created and played into the town.
    TypeKeys(d_, device_, "Rowan Ash");
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, Page({kCreate}))) << Dump();
    ASSERT_TRUE(service_.WaitFor("game: character \"Rowan Ash\" created", 30000)) << Why();
    EXPECT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 8\n", 0) == 0; }, 120000)) << Dump() << Why();
    QuitOnDisplay(kEveryReport);

    // The terminal of the whole run: no warning of the stage's highlight (it took a direction as
    // long as its figure's scale, on every frame of the first three steps), and the linked item's
    // warning with its words apart from the file id.
    const std::string out = TestReadFile(root_ + ".out");
    EXPECT_EQ(std::string::npos, out.find("ModelSetPosition")) << out;
    EXPECT_FALSE(std::regex_search(out, std::regex("[0-9a-f]that does not define"))) << out;
    // Each of the program's lines once: none said again on every preview, every dressing or
    // every drawing of a label.
    std::map<std::string, int> said;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Duskmere: ", 0) == 0) said[line]++;
    EXPECT_FALSE(said.empty()) << out;
    for (const auto& [line, n] : said) EXPECT_EQ(1, n) << line << "\n" << out;
}

// Account creation from the login screen's link: the start page's Cancel and Next, and the
// address page's Prev and Next, stand in the bottom corners on the bottom bar, apart, each with
// its face.
TEST_F(MainCreation, AccountCreationPagesHaveTheirButtonsInTheCornersWithTheirFaces) {
    if (!OnDisplay("account")) return;
    AwaitLoginDialog();
    if (HasFatalFailure()) return;
    // The screen is the game frame's child 1: Cancel 7, Next 11, Prev 13, the start page 9 with
    // its choice to create an account (3).
    const auto screen = [](unsigned id) { return std::vector<unsigned>{2, 1, id}; };
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 0, 11, 3})) << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameRect(Dump(), screen(7)).size() == 4; }, 60000)) << Dump();
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 1, 9, 3})) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::vector<unsigned> pixels = Settled(d_, device_, "account-1-start");
    Buttons(Dump(), pixels, screen(7), screen(11));

    EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), screen(11)); },
                           [&] { return Visible(FrameLine(Dump(), screen(13))); }, 60000))
        << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    pixels = Settled(d_, device_, "account-2-address");
    Buttons(Dump(), pixels, screen(13), screen(11));
    QuitOnDisplay();
}

// The account's own screens lay their fields out inside the screen, apart: the account edit
// screen (from the character selection's account button, as a player reaches it after logging
// in) and the address page of account creation (from the login screen's link). Every field,
// label and button a page shows lies inside its page and the screen, clear of every other (the
// frame that borders a group of them and the bottom bar under the page buttons aside), none at
// the screen's corner where a frame the form does not place stands, and no words cut; the
// pre-game screen's page (the selection, the login) is hidden behind the account screen; the
// country's list opens in the height the page gives it; the e-mail page, once the address is
// filled in, lays its fields and rules out the same way.
class MainAccountPages : public MainCreation {
protected:
    // The faults of the shown children of the frame at `page`, a line each; `under` names
    // those that other children stand on (a border, a bar).
    static std::string Faults(const std::string& dump, const std::vector<unsigned>& page,
                              const std::vector<unsigned>& under) {
        const std::string head = FrameLine(dump, page);
        MainDumpLine p;
        if (head.empty() || !MainParseDumpLine(head, &p)) return "no page\n";
        struct Child {
            unsigned id;
            float x, y, w, h;
            std::string line;
        };
        std::vector<Child> shown;
        std::istringstream lines(dump);
        bool inside = false;
        for (std::string line; std::getline(lines, line);) {
            MainDumpLine l;
            if (!MainParseDumpLine(line, &l)) continue;
            if (line == head) {
                inside = true;
                continue;
            }
            if (!inside) continue;
            if (l.depth <= p.depth) break;
            if (l.depth == p.depth + 1 && !l.hidden && l.width > 0 && l.height > 0)
                shown.push_back({l.id, l.x, l.y, l.width, l.height, line});
        }
        std::string out;
        if (shown.size() < 6) out += "only " + std::to_string(shown.size()) + " children shown\n";
        const auto off = [](const Child& c, float x, float y, float w, float h) {
            return c.x < x - 0.5f || c.y < y - 0.5f || c.x + c.w > x + w + 0.5f || c.y + c.h > y + h + 0.5f;
        };
        for (size_t i = 0; i < shown.size(); i++) {
            const Child& a = shown[i];
            if (off(a, 0, 0, 1024, 768)) out += "off the screen: " + a.line + "\n";
            else if (off(a, p.x, p.y, p.width, p.height)) out += "out of its page: " + a.line + "\n";
            if (a.x < 0.5f && a.y < 0.5f && a.w < 1023) out += "at the corner: " + a.line + "\n";
            // Words that need more room than their frame gives them are cut.
            float needW = 0, needH = 0;
            const size_t needs = a.line.rfind(" needs ");
            if (needs != std::string::npos && sscanf(a.line.c_str() + needs + 7, "%gx%g", &needW, &needH) == 2 &&
                (needW > a.w + 1 || needH > a.h + 1))
                out += "cut: " + a.line + "\n";
            if (std::find(under.begin(), under.end(), a.id) != under.end()) continue;
            for (size_t j = i + 1; j < shown.size(); j++) {
                const Child& b = shown[j];
                if (std::find(under.begin(), under.end(), b.id) != under.end()) continue;
                const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
                const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
                if (w > 0.5f && h > 0.5f) out += "over each other: " + a.line + "\n    and " + b.line + "\n";
            }
        }
        return out;
    }
};

TEST_F(MainAccountPages, TheAccountEditScreenAndTheAddressPagesLayTheirFieldsApartInsideTheScreen) {
    if (!OnDisplay("acctpages")) return;
    LogInToSelection(d_, device_, root_, "acctpages");
    if (HasFatalFailure()) return;
    // The account edit screen (the game frame's child 2) from the selection's (2/5/1) account
    // button (13): its bottom bar (3) under Cancel (7) and Next (10), its border (22) around
    // the choices.
    const std::vector<unsigned> selection = {2, 5, 1}, edit = {2, 2};
    ASSERT_TRUE(ClickUntil([&] { return FrameRect(Dump(), {2, 5, 1, 13}); },
                           [&] { return Visible(FrameLine(Dump(), edit)); }, 60000))
        << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Settled(d_, device_, "acctpages-2-edit");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "a text the content does not have";
    std::string dump = Dump();
    EXPECT_EQ("", Faults(dump, edit, {3, 22})) << dump;
    EXPECT_FALSE(Visible(FrameLine(dump, selection))) << "the selection shows behind the account edit screen\n"
                                                      << dump;
    // Cancel: the selection again.
    EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), {2, 2, 7}); },
                           [&] { return Visible(FrameLine(Dump(), selection)); }, 60000))
        << Dump();

    // Logged out, account creation (the game frame's child 1) from the login screen's link
    // (2/5/0/11/3): its start page's (9) choice (3), Next (11), and the address page (0) with its
    // border (15).
    ASSERT_TRUE(ClickUntil([&] { return FrameRect(Dump(), {2, 5, 1, 6}); },
                           [&] { return Dump().rfind("screen 1\n", 0) == 0; }, 60000))
        << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return Visible(FrameLine(Dump(), {2, 5, 0, 11, 3})); }, 60000)) << Dump();
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 0, 11, 3})) << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameRect(Dump(), {2, 1, 11}).size() == 4; }, 60000)) << Dump();
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 1, 9, 3})) << Dump();
    EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), {2, 1, 11}); },
                           [&] { return Visible(FrameLine(Dump(), {2, 1, 0})); }, 60000))
        << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Settled(d_, device_, "acctpages-3-address");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "a text the content does not have";
    dump = Dump();
    EXPECT_EQ("", Faults(dump, {2, 1, 0}, {15})) << dump;
    EXPECT_FALSE(Visible(FrameLine(dump, {2, 5, 0}))) << "the login screen shows behind account creation\n" << dump;
    // The country's list (14) opens (its child 0) no taller than the page asks (160 units), on
    // the screen, and scrolls the rest of the countries.
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 1, 0, 14})) << Dump();
    std::vector<float> open;
    EXPECT_TRUE(HostTestWaitFor([&] { return (open = FrameRect(Dump(), {2, 1, 0, 14, 0})).size() == 4; }, 20000))
        << Dump();
    if (open.size() == 4) {
        EXPECT_LE(open[3], 160.5f) << FrameLine(Dump(), {2, 1, 0, 14, 0});
        EXPECT_GE(open[1], -0.5f) << FrameLine(Dump(), {2, 1, 0, 14, 0});
    }
    Screenshot(d_, device_, "acctpages-4-countries");

    // The address filled in (the list's second row, the first country, chosen), the e-mail
    // page (5) with its border (10): its fields and rules apart inside the page.
    ASSERT_EQ(4u, open.size());
    HostTestClick(d_, device_, (int)open[0] + 40, (int)(768 - open[1] - open[3]) + 24);
    for (const auto& [field, words] : std::vector<std::pair<unsigned, std::string>>{
             {1, "Rowan"}, {3, "Ash"}, {6, "1 Gate Street"}, {10, "Ashford"}, {12, "12345"}}) {
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 1, 0, field})) << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        TypeKeys(d_, device_, words);
    }
    EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), {2, 1, 11}); },
                           [&] { return Visible(FrameLine(Dump(), {2, 1, 5})); }, 60000))
        << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Settled(d_, device_, "acctpages-5-email");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "a text the content does not have";
    dump = Dump();
    EXPECT_EQ("", Faults(dump, {2, 1, 5}, {10})) << dump;
    QuitOnDisplay();
}

}  // namespace
