// Character creation as a new player walks it on a display, step by step, against a service
// that gives the account a free slot: what each step shows is read from the frame dump where it
// stands there (places, texts) and from the screen's pixels where only they show it (a button's
// face, a card's name, the figures drawn in the pickers and on the stage), and what the
// program's terminal carries over the whole run; and the appearance step's pickers walked with
// the arrow keys.
#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "Av/CpsContentWriter.h"
#include "Client/MainFlatColour.h"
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
        kItemColor = 5,
        kProfession = 7,
        kSex = 8,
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
    // The served figure's crimson, lit or shaded; its face's skin, in any of the skin colours
    // (a light, warm tone: red over green over blue, not as far apart as the crimson's or the
    // gold's); its eyes and mouth, which take no skin colour; any of these colours, or the
    // hair's as drawn before a hair colour turns it.
    static bool Figure(unsigned c) { return (c >> 16 & 0xFF) > 120 && (c >> 8 & 0xFF) < 70 && (c & 0xFF) < 70; }
    static bool Skin(unsigned c) {
        const int r = (int)(c >> 16 & 0xFF), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
        return r >= 120 && r >= g && g >= b && r - b >= 15 && r - b <= 90;
    }
    static bool Feature(unsigned c) { return Near(c, cpscontent::kFeatureColour & 0xFFFFFF, 16); }
    static bool Whole(unsigned c) {
        return Figure(c) || Skin(c) || Near(c, cpscontent::kHairColour & 0xFFFFFF, 24) || Feature(c);
    }

    // The white words (near-white pixels) in a place {x, y, w, h} of the screen, the pixels two
    // to four away from them (clear of the letters' soft edges), and how many of those are
    // light (a relative luminance above 0.12: white on them has less than six times its
    // luminance).
    struct CaptionGround {
        long words = 0, around = 0, light = 0;
    };
    static CaptionGround AroundWhiteWords(const std::vector<unsigned>& p, const std::vector<float>& r) {
        const int x0 = std::max(0, (int)r[0]), x1 = std::min(1024, (int)(r[0] + r[2]));
        const int y0 = std::max(0, (int)(768 - r[1] - r[3])), y1 = std::min(768, (int)(768 - r[1]));
        auto white = [&](int x, int y) {
            const unsigned c = At(p, x, y);
            const int cr = (int)(c >> 16 & 255), cg = (int)(c >> 8 & 255), cb = (int)(c & 255);
            return std::min({cr, cg, cb}) >= 200 && std::max({cr, cg, cb}) - std::min({cr, cg, cb}) <= 20;
        };
        // The distance (in the larger of x and y) to the nearest white pixel, up to 5.
        std::vector<int> distance((size_t)1024 * 768, 5);
        CaptionGround g;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                if (!white(x, y)) continue;
                g.words++;
                for (int dy = -4; dy <= 4; dy++)
                    for (int dx = -4; dx <= 4; dx++) {
                        const int qx = x + dx, qy = y + dy;
                        if (qx < x0 || qx >= x1 || qy < y0 || qy >= y1) continue;
                        int& d = distance[(size_t)qy * 1024 + (size_t)qx];
                        d = std::min(d, std::max(std::abs(dx), std::abs(dy)));
                    }
            }
        auto linear = [](unsigned v) {
            const double c = v / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const int d = distance[(size_t)y * 1024 + (size_t)x];
                if (d < 3 || d > 4) continue;
                g.around++;
                const unsigned c = At(p, x, y);
                const double l = 0.2126 * linear(c >> 16 & 255) + 0.7152 * linear(c >> 8 & 255) + 0.0722 * linear(c & 255);
                g.light += l > 0.12;
            }
        return g;
    }
    // The most pixels by which two of a picker's small cells (shown, not marked and not under
    // the pointer: 68 units square) differ (a channel by more than 24).
    static long MostDifferentCells(const MainFrameTree& tree, const std::vector<unsigned>& p, unsigned picker) {
        std::vector<std::pair<int, int>> small;  // their top left corners, rows from the top
        for (int cell = 0; cell < 16; cell++) {
            const std::string path = "0/2/3/0/" + std::to_string(picker) + "/" + std::to_string(3 + cell);
            if (!tree.Shows(path)) continue;
            const MainFrameTree::Frame& f = tree.frames.at(path);
            if (f.width > 69) continue;
            small.push_back({(int)std::lround(f.x), (int)std::lround(768 - f.y - f.height)});
        }
        long most = 0;
        for (size_t a = 0; a < small.size(); a++)
            for (size_t b = a + 1; b < small.size(); b++) {
                long n = 0;
                for (int y = 2; y < 66; y++)
                    for (int x = 2; x < 66; x++) {
                        const int ax = small[a].first + x, ay = small[a].second + y;
                        const int bx = small[b].first + x, by = small[b].second + y;
                        if (ax < 0 || ax >= 1024 || bx < 0 || bx >= 1024 || ay < 0 || ay >= 768 || by < 0 || by >= 768)
                            continue;
                        n += !Near(At(p, ax, ay), At(p, bx, by), 24);
                    }
                most = std::max(most, n);
            }
        return most;
    }

    // The next step by the Next button, once its title shows. A click a busy program lets pass
    // is made again, but only after 20 s: a step that builds its pages on a loaded machine takes
    // seconds to show, and a second click it takes late skips a step.
    void NextStep(const std::string& title) {
        bool shown = false;
        for (int click = 0; click < 3 && !shown; click++) {
            const std::vector<float> next = FrameRect(Dump(), Page({kNext}));
            if (next.size() == 4) ClickRect(d_, device_, next);
            shown = HostTestWaitFor(
                [&] { return FrameLine(Dump(), Page({14})).find("\"" + title + "\"") != std::string::npos; }, 20000);
        }
        EXPECT_TRUE(shown) << title << "\n" << Dump();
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
    // Whether both buttons show their face as Buttons looks for it. The face is a picture that
    // comes in on its own, after the step's frames: a step's picture is taken again until it does.
    bool Faced(const std::string& dump, const std::vector<unsigned>& pixels, unsigned left, unsigned right) {
        return Faced(dump, pixels, Page({left}), Page({right}));
    }
    bool Faced(const std::string& dump, const std::vector<unsigned>& pixels, const std::vector<unsigned>& left,
               const std::vector<unsigned>& right) {
        if (pixels.size() != 1024u * 768u) return false;
        for (const std::vector<unsigned>& path : {left, right}) {
            const std::vector<float> r = FrameRect(dump, path);
            if (r.size() != 4 ||
                Count(pixels, r, [](unsigned c) { return Near(c, 0x5A4628, 12); }) <= (long)(r[2] * r[3] / 2))
                return false;
        }
        return true;
    }
};

TEST_F(MainCreation, EachStepShowsItsChoicesWholeAndTheTerminalEachLineOnce) {
    RestartService("service-slot", {"--free-slot", "yes"});
    const std::vector<std::string> login = {"-windowed", "-email",     "player@duskmere.test", "-password",
                                            "duskmere",  "-character", "Ayla Dawnstrider"};
    if (HasFatalFailure() || !OnDisplay("steps", {"DUSKMERE_TEST_FRAMES=texts"}, login)) return;
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 2\n", 0) == 0; }, 120000)) << Dump() << Why();
    // The selection's strip: the free slot's card shows the plain card's plus, a picture that
    // comes in on its own: the settled picture is taken again until it shows, or the wait ends.
    std::vector<unsigned> pixels;
    std::string dump;
    std::vector<float> slots;
    HostTestWaitFor(
        [&] {
            pixels = Settled(d_, device_, "steps-0-select");
            slots = FrameRect(dump = Dump(), {2, 5, 1, 21});
            return pixels.size() == 1024u * 768u && slots.size() == 4 &&
                   Count(pixels, slots,
                         [](unsigned c) { return Near(c, dmservice::kFreeSlotMarkColour & 0xFFFFFF, 24); }) > 100;
        },
        20000);
    ASSERT_EQ(4u, slots.size()) << dump;
    EXPECT_GT(Count(pixels, slots, [](unsigned c) { return Near(c, dmservice::kFreeSlotMarkColour & 0xFFFFFF, 24); }),
              100)
        << "the free slot's card";
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 1, 10})) << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 3\n", 0) == 0; }, 60000)) << Dump();

    // The kind of character: once the cards have risen, both stand upright with their captions
    // in white (enabled) letters, the second as well as the first.
    pixels = Settled(d_, device_, "steps-0-kind");
    dump = Dump();
    const std::vector<float> kinds = FrameRect(dump, {2, 5, 2, 2});
    ASSERT_EQ(4u, kinds.size()) << dump;
    for (int half = 0; half < 2; half++)
        EXPECT_GT(Count(pixels, {kinds[0] + half * kinds[2] / 2, kinds[1], kinds[2] / 2, kinds[3]},
                        [](unsigned c) { return Near(c, 0xFFFFFF, 24); }),
                  40)
            << "the caption of kind card " << half;
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 2, 4})) << Dump();
    ASSERT_TRUE(service_.WaitFor("game: creation screen up", 60000)) << Why();
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameRect(Dump(), Page({kNext})).size() == 4; }, 60000)) << Dump();

    // The campaign step: its buttons, and the owned chapter's card with its name in white
    // letters, where nothing else of the scene is so light.
    HostTestWaitFor(
        [&] {
            pixels = Settled(d_, device_, "steps-1-campaign");
            return Faced(dump = Dump(), pixels, kCancel, kNext);
        },
        20000);
    Buttons(dump, pixels, kCancel, kNext);
    const std::vector<float> cards = FrameRect(dump, Page({kChapter, 0}));
    ASSERT_EQ(4u, cards.size()) << dump;
    EXPECT_GT(Count(pixels, cards, [](unsigned c) { return Near(c, 0xFFFFFF, 24); }), 40) << "the owned chapter's name";

    // Profession and sex: the buttons. The sex step's cards show the figure's portraits (below),
    // which come in on their own as well.
    const auto sexCard = [](const std::vector<float>& sexes, int half) {
        return std::vector<float>{sexes[0] + half * (sexes[2] / 2 + 80), sexes[1], sexes[2] / 2 - 80, sexes[3]};
    };
    const auto portraits = [&](const std::string& d, const std::vector<unsigned>& p) {
        const std::vector<float> sexes = FrameRect(d, Page({kSex, 0}));
        if (sexes.size() != 4 || p.size() != 1024u * 768u) return false;
        for (int half = 0; half < 2; half++) {
            const std::vector<float> card = sexCard(sexes, half);
            if (Count(p, card, Skin) <= 4000 || Count(p, card, Feature) <= 100 ||
                Count(p, card, Figure) <= Count(p, card, Skin))
                return false;
        }
        return true;
    };
    for (const auto& [step, title] : std::vector<std::pair<std::string, std::string>>{
             {"steps-2-profession", "Choose a profession"}, {"steps-3-sex", "Choose a sex"}}) {
        SCOPED_TRACE(step);
        NextStep(title);
        const std::string& name = step;
        HostTestWaitFor(
            [&] {
                pixels = Settled(d_, device_, name);
                const std::string d = Dump();
                return Faced(d, pixels, kPrev, kNext) && (name != "steps-3-sex" || portraits(d, pixels));
            },
            20000);
        Buttons(Dump(), pixels, kPrev, kNext);
        // The professions' names (white, standing along the cards' right edges, half on the
        // card and half over what stands behind it) read on dark: around their letters, clear
        // of the letters' own soft edges, the cards and the scene are dark.
        if (step == "steps-2-profession") {
            const std::vector<float> row = FrameRect(Dump(), Page({kProfession, 0}));
            ASSERT_EQ(4u, row.size()) << Dump();
            const CaptionGround ground = AroundWhiteWords(pixels, {row[0], 220, row[2], row[1] + row[3] - 220});
            EXPECT_GT(ground.words, 200) << "the professions' names";
            EXPECT_LT(ground.light, ground.around / 5) << "light ground around the professions' names: " << ground.light
                                                       << " of " << ground.around << " pixels";
        }
    }
    // Each sex's card is the figure's portrait: its head and chest (the face whole, eyes and
    // mouth in it, over the crimson chest), not its legs and feet on black. Each card stands in
    // its half of the row, clear of the stage's middle column behind them.
    dump = Dump();
    const std::vector<float> sexes = FrameRect(dump, Page({kSex, 0}));
    ASSERT_EQ(4u, sexes.size()) << dump;
    for (int half = 0; half < 2; half++) {
        SCOPED_TRACE("sex card " + std::to_string(half));
        const std::vector<float> card = sexCard(sexes, half);
        EXPECT_GT(Count(pixels, card, Skin), 4000) << "the face";
        EXPECT_GT(Count(pixels, card, [](unsigned c) { return Near(c, cpscontent::kFeatureColour & 0xFFFFFF, 16); }),
                  100)
            << "the eyes and mouth";
        EXPECT_GT(Count(pixels, card, Figure), Count(pixels, card, Skin)) << "the chest below the face";
        // Drawn anew on every frame: above the head nothing of the figure as an earlier frame
        // drew it (its legs while it loaded).
        int head = -1;
        for (int y = std::max(0, (int)(768 - card[1] - card[3])); y < std::min(768, (int)(768 - card[1])) && head < 0; y++)
            if (Count(pixels, {card[0], (float)(767 - y), card[2], 1}, Skin) > 8) head = y;
        if (head <= 0) {
            ADD_FAILURE() << "no face in the card";
            continue;
        }
        EXPECT_EQ(0, Count(pixels, {card[0], (float)(768 - head + 4), card[2], card[1] + card[3] - (768 - head + 4)}, Figure))
            << "an earlier frame's figure above the head, whose face begins at row " << head;
    }

    // The appearance step: each of the four pickers shows its choices, the active one and the
    // dimmed ones alike (the figure drawn in its cells), its label not covered by its line; the
    // figure on the stage shows its head in the upper half of the screen.
    NextStep("Choose an appearance");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The cells' figures move, and come in on their own after the pickers' frames, as the
    // buttons' faces do: pictures are taken until the buttons and every picker's figures show.
    const auto cellsShow = [&](const std::string& d, const std::vector<unsigned>& p) {
        if (!Faced(d, p, kPrev, kNext)) return false;
        for (unsigned picker = 0; picker < 4; picker++) {
            const std::vector<float> r = FrameRect(d, Page({kAppearance, picker}));
            if (r.size() != 4 || Count(p, r, Whole) <= 200) return false;
            if (picker < 3 ? Count(p, r, Skin) <= 2 * Count(p, r, Figure) || Count(p, r, Skin) <= 1000
                           : Count(p, r, Figure) <= Count(p, r, Skin))
                return false;
        }
        const MainFrameTree t(d);
        return MostDifferentCells(t, p, 1) > 40 && MostDifferentCells(t, p, 3) > 40;
    };
    HostTestWaitFor(
        [&] {
            pixels = Screenshot(d_, device_, "steps-4-appearance");
            return cellsShow(dump = Dump(), pixels);
        },
        20000);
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
        EXPECT_GT(Count(pixels, r, Whole), 200) << "the figure in the cells";
        // The hair's and the face's cells show the head, which fills them more than the chest
        // below it; the skin's cells the whole figure, small, its face and its crimson body.
        if (picker < 3) {
            EXPECT_GT(Count(pixels, r, Skin), 2 * Count(pixels, r, Figure)) << "the head in the cells";
            EXPECT_GT(Count(pixels, r, Skin), 1000) << "the face in the cells";
        } else {
            EXPECT_GT(Count(pixels, r, Figure), Count(pixels, r, Skin)) << "the whole figure in the cells";
        }
        // The figure on the stage stands between the pickers: nothing of it along the picker's
        // inner edge, which its cells and their selection frame leave free.
        const std::vector<float> edge =
            picker < 2 ? std::vector<float>{r[0] + r[2] - 3, r[1], 3, r[3]} : std::vector<float>{r[0], r[1], 2, r[3]};
        EXPECT_EQ(0, Count(pixels, edge, Figure)) << "the figure over the picker";
        const std::vector<float> label = FrameRect(dump, Page({kAppearance, picker, 1}));
        ASSERT_EQ(4u, label.size()) << dump;
        EXPECT_LT(Count(pixels, label, [](unsigned c) { return Near(c, 0xC8A064, 16); }), (long)(label[2] * label[3] / 3))
            << "the label's line covers its words";
    }
    // The colour pickers' cells differ by their colour: some two small (not marked, not
    // hovered) cells of each differ in many pixels.
    for (unsigned picker : {1u, 3u}) {
        SCOPED_TRACE("picker " + std::to_string(picker));
        EXPECT_GT(MostDifferentCells(tree, pixels, picker), 40) << "every colour cell looks the same";
    }
    // The figure on the stage stands below the step's title, its head whole: from its eyes and
    // mouth (the face's features, which take no skin colour) its head's top lies below the
    // title's foot.
    // The figure comes onto the stage in its own time (a loaded machine draws it late): its
    // face is looked for in fresh pictures until its eyes and mouth show.
    const std::vector<float> title = FrameRect(dump, Page({14}));
    ASSERT_EQ(4u, title.size()) << dump;
    std::vector<int> features;  // the rows from the top with the face's features
    int mouth = -1;
    HostTestWaitFor(
        [&] {
            const std::vector<unsigned> stage = Screenshot(d_, device_, "steps-4-appearance-face");
            features.clear();
            mouth = -1;
            for (int y = 0; y < 384; y++)
                if (Count(stage, {330, (float)(767 - y), 364, 1}, Feature) >= 6) features.push_back(y);
            for (size_t k = 1; k < features.size() && mouth < 0; k++)
                if (features[k] > features[k - 1] + 1) mouth = features[k];
            return mouth > 0;
        },
        30000);
    ASSERT_FALSE(features.empty()) << "no face on the stage";
    ASSERT_GT(mouth, 0) << "the face's eyes and mouth on the stage";
    // The hair's top stands 1.06 times the distance from the eyes to the mouth above the eyes.
    const int headTop = features[0] - (int)(1.06f * (float)(mouth - features[0]));
    EXPECT_GE(headTop, (int)(768 - title[1])) << "the figure's head behind the step's title (eyes at row "
                                              << features[0] << ", mouth at row " << mouth << ")";

    // The body step: the figure stands whole on the screen, its head above the middle and its
    // feet above the step bar, the height slider stands by its head, beside it, and the slider's
    // label stands over the slider.
    NextStep("Choose a height and colours");
    // The page's scale strip (the served strip's fill).
    const auto strip = [](unsigned c) { return Near(c, 0x404870, 12); };
    // Once the camera has come to rest; the figure, the clothing's pictures, the strip and the
    // buttons' faces come in on their own, after the step's frames.
    const auto bodyShows = [&](const std::string& d, const std::vector<unsigned>& p) {
        if (!Faced(d, p, kPrev, kNext) || Count(p, {330, 384, 364, 300}, Figure) <= 1000 ||
            Count(p, {330, 70, 364, 100}, Figure) <= 500)
            return false;
        for (unsigned slot = 1; slot <= 4; slot++) {
            const std::vector<float> icon = FrameRect(d, Page({kItemColor, slot, 1}));
            if (icon.size() != 4 || MainFlatShare(p, icon[0] + 1, icon[1] + 1, icon[2] - 2, icon[3] - 2) >= 0.8)
                return false;
        }
        const std::vector<float> s = FrameRect(d, Page({kBodyScale, 1}));
        return s.size() == 4 && Count(p, {s[0] - 16, s[1], s[2] + 32, s[3]}, strip) > (long)s[3] * 4;
    };
    HostTestWaitFor(
        [&] {
            pixels = Settled(d_, device_, "steps-5-body");
            return bodyShows(dump = Dump(), pixels);
        },
        20000);
    Buttons(dump, pixels, kPrev, kNext);
    EXPECT_GT(Count(pixels, {330, 384, 364, 300}, Figure), 1000) << "the figure's upper half";
    EXPECT_GT(Count(pixels, {330, 70, 364, 100}, Figure), 500) << "the figure's legs above the step bar";
    // The pieces of clothing the server put on (chest, legs, hands, feet: creation slots 1-4)
    // each show their picture in their group, not a block of one colour.
    for (unsigned slot = 1; slot <= 4; slot++) {
        const std::vector<float> icon = FrameRect(dump, Page({kItemColor, slot, 1}));
        ASSERT_EQ(4u, icon.size()) << dump;
        EXPECT_LT(MainFlatShare(pixels, icon[0] + 1, icon[1] + 1, icon[2] - 2, icon[3] - 2), 0.8)
            << "the item place of slot " << slot << " is one flat colour\n"
            << FrameLine(dump, Page({kItemColor, slot, 1}));
    }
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
    EXPECT_GT(Count(pixels, rows, Whole), (long)(slider[3] * 20)) << "the figure's head at the slider's height";
    EXPECT_EQ(0, Count(pixels, slider, Whole)) << "the slider stands beside the figure";
    // The page's scale strip runs along the slider, and nowhere below it.
    EXPECT_GT(Count(pixels, {slider[0] - 16, slider[1], slider[2] + 32, slider[3]}, strip), (long)slider[3] * 4)
        << "the strip along the slider";
    EXPECT_EQ(0, Count(pixels, {slider[0] - 16, 64, slider[2] + 32, slider[1] - 64}, strip)) << "a strip below it";

    // The name step: the camera hint's line stays inside its panel, clear of the panel's rim.
    NextStep("Choose a name");
    HostTestWaitFor(
        [&] {
            pixels = Settled(d_, device_, "steps-6-name");
            return Faced(dump = Dump(), pixels, kPrev, kCreate);
        },
        20000);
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

// The appearance step's four pickers walked with the arrow keys as a player walks them, for
// several start words (a new character's random appearance: two creations, each with both
// sexes): over each picker (the pointer on its label makes it the active one) exactly one cell
// is marked, the current choice's, with the selection frame on it, before and after every
// arrow key, each key moves the mark as the grid wraps, and the program lives on. A start
// whose colour lies past the picker's sixteen cells has none of its cells marked, and left or
// up from it ended the program.
class MainCreationPickers : public MainCreation {
protected:
    // A picker as the frame dump shows it: its shown cells, the marked one (-1 none; the
    // marked cell is the big one, 78 units square, where the others are 68) and how many are
    // big, and whether the selection frame (child 2) shows centred on the marked cell.
    struct PickerLook {
        int cells = 0, marked = -1, big = 0;
        bool framed = false;
    };
    static PickerLook Look(const std::string& dump, unsigned picker) {
        const MainFrameTree tree(dump);
        const std::string base = "0/2/3/0/" + std::to_string(picker);
        PickerLook l;
        for (int cell = 0; cell < 16; cell++) {
            const std::string path = base + "/" + std::to_string(3 + cell);
            if (!tree.Shows(path)) continue;
            l.cells++;
            if (tree.frames.at(path).width > 74) l.big++, l.marked = cell;
        }
        const std::string frame = base + "/2";
        if (l.marked >= 0 && tree.Shows(frame)) {
            const MainFrameTree::Frame& f = tree.frames.at(frame);
            const MainFrameTree::Frame& c = tree.frames.at(base + "/" + std::to_string(3 + l.marked));
            l.framed = std::abs(f.x + f.width / 2 - (c.x + c.width / 2)) < 4 &&
                       std::abs(f.y + f.height / 2 - (c.y + c.height / 2)) < 4;
        }
        return l;
    }
    static std::string Describe(const PickerLook& l) {
        return std::to_string(l.cells) + " cells, " + std::to_string(l.big) + " marked (the last " +
               std::to_string(l.marked) + "), selection frame " + (l.framed ? "on it" : "not on it");
    }
    // Where an arrow key leads from the choice `from` of `d` (-1: none marked, which left and
    // up leave for the last cell and right and down for the first).
    static int After(KeySym key, int from, int d) {
        if (from < 0) return key == XK_Left || key == XK_Up ? d - 1 : 0;
        switch (key) {
        case XK_Down: return from + 4 < d ? from + 4 : from & 3;
        case XK_Left: return from > 0 ? from - 1 : d - 1;
        case XK_Right: return from + 1 < d ? from + 1 : 0;
        default: {
            int next = from - 4;
            if (next < 0) {
                next += (d + 3) / 4 * 4;
                if (next >= d) next -= 4;
            }
            return next;
        }
        }
    }

    // The four pickers of the appearance step as it shows now, each key twice over each.
    void WalkPickers(const std::string& word) {
        for (unsigned picker = 0; picker < 4; picker++) {
            SCOPED_TRACE(word + ", picker " + std::to_string(picker));
            const std::vector<float> label = FrameRect(Dump(), Page({kAppearance, picker, 1}));
            ASSERT_EQ(4u, label.size()) << Dump();
            Motion(d_, device_, Middle(label), false);
            PickerLook look;
            EXPECT_TRUE(HostTestWaitFor(
                [&] {
                    look = Look(Dump(), picker);
                    return look.cells > 0 && look.big == 1 && look.framed;
                },
                10000))
                << "the start's choice is not marked: " << Describe(look);
            int at = look.big == 1 ? look.marked : -1;
            const int d = look.cells;
            ASSERT_GT(d, 0);
            for (KeySym key : {XK_Left, XK_Up, XK_Right, XK_Down})
                for (int n = 0; n < 2; n++) {
                    const int want = After(key, at, d);
                    bool moved = false;
                    if (want == at) {
                        // A key that keeps the mark (down in a single row): the mark stays.
                        PressKey(d_, device_, key);
                        std::this_thread::sleep_for(std::chrono::milliseconds(800));
                        look = Look(Dump(), picker);
                        moved = look.big == 1 && look.framed;
                    } else {
                        // Pressed again (after a while) only while the mark stays where it was.
                        moved = MainService::KeyUntil(
                            key,
                            [&] {
                                look = Look(Dump(), picker);
                                return look.big == 1 && look.marked != at && look.framed;
                            },
                            3, 4000);
                    }
                    const std::string out = TestReadFile(root_ + ".out");
                    ASSERT_EQ(std::string::npos, out.find("fatal error")) << XKeysymToString(key) << "\n" << out;
                    ASSERT_TRUE(moved) << XKeysymToString(key) << " from " << at << ": " << Describe(look);
                    ASSERT_EQ(want, look.marked) << XKeysymToString(key) << " from " << at << " of " << d;
                    at = look.marked;
                }
        }
    }
    // The step bar's tab of a step, pressed until the step's title shows.
    void Tab(unsigned step, const std::string& title) {
        EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), Page({9, step})); },
                               [&] { return FrameLine(Dump(), Page({14})).find("\"" + title + "\"") != std::string::npos; },
                               60000))
            << title << "\n"
            << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    // Into creation's sex step: from the selection's create button, or (after a creation was
    // cancelled) from the kind of character's cards.
    void ToSexStep(bool fromSelection) {
        const size_t from = service_.Output().size();
        if (fromSelection) ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 1, 10})) << Dump();
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 3\n", 0) == 0; }, 60000)) << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 2, 4})) << Dump();
        ASSERT_TRUE(HeardSince(from, "game: creation screen up", 60000)) << Why();
        ASSERT_TRUE(HostTestWaitFor([&] { return FrameRect(Dump(), Page({kNext})).size() == 4; }, 60000)) << Dump();
        for (const char* title : {"Choose a profession", "Choose a sex"}) NextStep(title);
    }
};

TEST_F(MainCreationPickers, EveryArrowKeyOverEachPickerKeepsTheMarkOnItsCells) {
    RestartService("service-slot", {"--free-slot", "yes"});
    if (HasFatalFailure() || !OnDisplay("pickers", {"DUSKMERE_TEST_FRAMES=texts"})) return;
    LogInToSelection(d_, device_, root_, "pickers");
    if (HasFatalFailure()) return;
    for (int creation = 0; creation < 2; creation++) {
        SCOPED_TRACE("creation " + std::to_string(creation));
        ToSexStep(creation == 0);
        if (HasFatalFailure()) return;
        // Each sex's own start word: its card on the sex step, then the appearance step again.
        for (int sex = 0; sex < 2; sex++) {
            Tab(2, "Choose a sex");
            const std::vector<float> cards = FrameRect(Dump(), Page({kSex, 0}));
            ASSERT_EQ(4u, cards.size()) << Dump();
            ClickRect(d_, device_, {cards[0] + sex * (cards[2] / 2 + 80), cards[1], cards[2] / 2 - 80, cards[3]});
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            Tab(3, "Choose an appearance");
            WalkPickers("sex card " + std::to_string(sex));
            if (HasFatalFailure()) return;
        }
        Screenshot(d_, device_, "pickers-" + std::to_string(creation));
        // Back to the chapter step and cancelled: the kinds of character again.
        Tab(0, "Choose a campaign");
        EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), Page({kCancel})); },
                               [&] { return !Visible(FrameLine(Dump(), {2, 3})); }, 60000))
            << Dump();
    }
    QuitOnDisplay(kEveryReport);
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
    std::vector<unsigned> pixels;
    HostTestWaitFor(
        [&] {
            pixels = Settled(d_, device_, "account-1-start");
            return Faced(Dump(), pixels, screen(7), screen(11));
        },
        20000);
    Buttons(Dump(), pixels, screen(7), screen(11));

    EXPECT_TRUE(ClickUntil([&] { return FrameRect(Dump(), screen(11)); },
                           [&] { return Visible(FrameLine(Dump(), screen(13))); }, 60000))
        << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    HostTestWaitFor(
        [&] {
            pixels = Settled(d_, device_, "account-2-address");
            return Faced(Dump(), pixels, screen(13), screen(11));
        },
        20000);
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
