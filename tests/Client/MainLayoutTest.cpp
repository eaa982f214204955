// The words on the road a new player takes, where they stand and what shows behind them: the
// unmodified program on a display against the test service walks the road of MainRoad.h once
// on the default run's content and once on the run with every content switch. At every stop
// (the login, the selection and its question, every creation step and a chapter's
// advertisement, the loading screen, the town and its question, every window of the keys and
// the start menu with its tabs, the salvage dialog, the dye window and the book, the chat, the
// dialogue and the merchant's pages, the world map)
// no shown frame holds a text of the form "#" and a number (a string the content does not
// have), no two frames' words lie over each other (unless one holds the other), none crosses
// the screen's edge or a frame it lies in, no text needs more room for its words than its frame
// gives it, no window lies over the words of another open with it, over a bar of the heads-up
// display, over the chat or the start menu's button, or at the view's corner, and every button and tab a person sees takes a click at its centre (the
// frame the mouse finds there, as the dump names it, is the button or one of its children;
// the customise page's placement handles, which lie over the windows they place, aside);
// faults known and not mended yet are listed apart (kLayoutKnown). What a scrolling view shows is judged as seen
// through it: rows scrolled out of it are not seen. In the town the player's health, energy and
// experience bars show their fills, the attributes, guild, party search and hero windows open
// clear of the party window, the quest log and the inventory draw their panels behind their
// words, the chat's tabs stand whole in their row, and the person's words in the dialogue are
// light, not dark on the dark panels; a window's title shows in its title bar, a window's title
// band keeps clear of the frames beside it (the local map's of the announcement, the inventory's
// of the district picker), and the labels of tabs behind their pages' panel stand whole above the
// panel's rim; the download status's tip shows its words on the screen. Before all of it the
// download splash stays in front of the device window while both are up.
#include <string.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

#include "Client/MainFlatColour.h"
#include "Client/MainRoad.h"
#include "Service/ServiceMaps.h"

namespace {

// One shown frame of a dump: its path of child ids, its place (from the bottom left), whether
// it shows words (and whether as a text control) and the room its words need at its width (0 x 0
// when the dump does not say).
struct LayoutFrame {
    std::vector<unsigned> path;
    // The dump's line of each level of the path: siblings may share a child id (a list's rows
    // often do), so what holds a frame is told by these, not by the ids.
    std::vector<size_t> chain;
    float x, y, w, h;
    bool words;
    std::string line;
    bool text = false;
    float needW = 0, needH = 0;
    float fullW = 0, fullH = 0;  // its size before what clips it (a scrolling view)
    float centreX = 0, centreY = 0;  // the middle of its whole place
    // A visible, enabled button or tab, and the path of the frame a click at its centre finds
    // when that is not the button or one of its children ("none": no frame).
    bool button = false;
    std::string under;
};

std::vector<LayoutFrame> LayoutFrames(const std::string& dump) {
    std::vector<LayoutFrame> out;
    std::istringstream lines(dump);
    struct Level {
        unsigned id;
        bool shown;
        size_t line;
        float x0, y0, x1, y1;  // what of the frames under it can be seen
    };
    std::vector<Level> above;  // of each level
    size_t number = 0;
    for (std::string line; std::getline(lines, line); number++) {
        MainDumpLine l;
        if (!MainParseDumpLine(line, &l)) continue;
        above.resize((size_t)l.depth);
        const bool shown = !l.hidden && (above.empty() || above.back().shown);
        // A frame sees through what its parent sees; a scrolling view's window (" clips")
        // narrows that to itself.
        Level level = above.empty() ? Level{0, true, 0, -1e9f, -1e9f, 1e9f, 1e9f} : above.back();
        level.id = l.id, level.shown = shown, level.line = number;
        if (l.rest.size() >= 6 && l.rest.compare(l.rest.size() - 6, 6, " clips") == 0) {
            level.x0 = std::max(level.x0, l.x), level.y0 = std::max(level.y0, l.y);
            level.x1 = std::min(level.x1, l.x + l.width), level.y1 = std::min(level.y1, l.y + l.height);
        }
        above.push_back(level);
        if (!shown) continue;
        // Only what the frame's scrolling views let through is seen: a row scrolled out of its
        // view is not, and a row across the view's edge is seen up to the edge.
        const Level& seen = above.size() > 1 ? above[above.size() - 2] : level;
        const float x0 = std::max(l.x, seen.x0), y0 = std::max(l.y, seen.y0);
        const float x1 = std::min(l.x + l.width, seen.x1), y1 = std::min(l.y + l.height, seen.y1);
        if ((x1 <= x0 || y1 <= y0) && l.width > 0 && l.height > 0) continue;
        LayoutFrame s{{}, {}, x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0), false, line};
        s.fullW = l.width, s.fullH = l.height;
        s.centreX = l.x + l.width / 2, s.centreY = l.y + l.height / 2;
        for (const Level& a : above) s.path.push_back(a.id), s.chain.push_back(a.line);
        // Words a frame draws: a text control's text or the lines its drawing puts on the screen
        // (a title names a frame; it is not drawn).
        const size_t text = l.rest.compare(0, 2, " \"") == 0 ? 1 : l.rest.find(" drawn \"");
        if (text != std::string::npos) {
            const std::vector<std::string> quoted = MainFrameTree::Quoted(l.rest.substr(text));
            s.words = !quoted.empty() && quoted[0].find_first_not_of(' ') != std::string::npos;
            s.text = text == 1;
        }
        // The room the words need ends the line, after the last quoted field.
        const size_t needs = l.rest.rfind(" needs "), quote = l.rest.rfind('"');
        if (needs != std::string::npos && (quote == std::string::npos || needs > quote))
            sscanf(l.rest.c_str() + needs + 7, "%gx%g", &s.needW, &s.needH);
        // A button says so after its words, and names what a click at its centre finds when
        // that is something else.
        const std::string tail = quote == std::string::npos ? l.rest : l.rest.substr(quote + 1);
        const size_t button = tail.find(" button");
        s.button = button != std::string::npos;
        if (s.button && tail.compare(button, 14, " button under ") == 0)
            s.under = tail.substr(button + 14, tail.find(' ', button + 14) - (button + 14));
        out.push_back(s);
    }
    return out;
}

bool LayoutHolds(const LayoutFrame& outer, const LayoutFrame& inner) {
    return outer.chain.size() < inner.chain.size() &&
           std::equal(outer.chain.begin(), outer.chain.end(), inner.chain.begin());
}

// The overlap of two frames' places, in square units.
float LayoutFramesOverlap(const LayoutFrame& a, const LayoutFrame& b) {
    const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

bool LayoutInside(const LayoutFrame& inner, const LayoutFrame& outer, float slack) {
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.x + inner.w <= outer.x + outer.w + slack &&
           inner.y + inner.h <= outer.y + outer.h + slack;
}

// What floats over agents in the world (names, numbers, speech) lies where the agents stand.
bool LayoutOverAgent(const LayoutFrame& s) {
    for (unsigned id : s.path)
        if (id >= 0x1000000 && id < 0x5000000) return true;
    return false;
}

// The windows of a dump: the game view's children that are windows (the table's rows, the
// party window, the world map) and the root's (the options, the quit question).
bool LayoutIsWindow(const std::vector<unsigned>& path) {
    if (path.size() == 2) return path[1] == 0 || path[1] == 1;
    if (path.size() != 4 || path[1] != 2 || path[2] != 6) return false;
    return (path[3] >= 18 && path[3] <= 74) || path[3] == 89 || path[3] == 133;
}

// The placement handles the customise page lays over the display's windows while it shows (the
// view's children from 300 on, below the agents' overlays): each lies over its window, its
// title over the window's words, and takes the clicks on it.
bool LayoutIsPlaceHandle(const std::vector<unsigned>& path) {
    return path.size() >= 4 && path[1] == 2 && path[2] == 6 && path[3] >= 300 && path[3] < 0x1000000;
}

// The bars of the heads-up display along the bottom of the view, which no window covers: the
// experience bar, the skill bar, the energy and health bars and the weapon sets.
bool LayoutIsHudBar(const std::vector<unsigned>& path) {
    if (path.size() != 4 || path[1] != 2 || path[2] != 6) return false;
    return path[3] == 79 || path[3] == 101 || path[3] == 108 || path[3] == 109 || path[3] == 113;
}

// A frame's path of child ids below the root, as "2/6/57 ".
std::string LayoutPath(const LayoutFrame& s) {
    std::string out;
    for (size_t k = 1; k < s.path.size(); k++) out += (k > 1 ? "/" : "") + std::to_string(s.path[k]);
    return out + " ";
}

// The window a frame lies in: "2/6/57" for the view's child 57 and what lies in it, "0" for the
// root's child 0 and what lies in it.
std::string LayoutWindow(const LayoutFrame& s) {
    if (s.path.size() >= 4 && s.path[1] == 2 && s.path[2] == 6) return "2/6/" + std::to_string(s.path[3]);
    return s.path.size() >= 2 ? std::to_string(s.path[1]) : "";
}

// Faults known and not mended yet, by the windows of the two frames (either way round; "*" any
// window, "" no second frame) and the run ("" both): they are set apart and printed, not
// failed, until their mends land. What is left out here fails.
struct LayoutKnown {
    const char *run, *a, *b, *why;
};
const std::vector<LayoutKnown> kLayoutKnown = {
    // Found by this check, not mended yet: none now.
};

const char* LayoutKnownWhy(const std::string& run, const std::string& a, const std::string& b) {
    auto is = [](const char* want, const std::string& window) { return !strcmp(want, "*") || window == want; };
    for (const LayoutKnown& k : kLayoutKnown)
        if ((!k.run[0] || run == k.run) && ((is(k.a, a) && is(k.b, b)) || (is(k.a, b) && is(k.b, a)))) return k.why;
    return nullptr;
}

// The faults of a dump's layout on a run, a line each; empty when the words stand well and every
// button takes a click at its centre. Known faults (kLayoutKnown) go to `known` instead (when
// given); `buttons` counts the buttons and tabs whose centres were tried (when given).
std::string LayoutFaults(const std::string& dump, const std::string& run, std::string* known = nullptr,
                         int* buttons = nullptr) {
    const std::vector<LayoutFrame> frames = LayoutFrames(dump);
    std::string out;
    auto fault = [&](const std::string& what, const LayoutFrame& a, const LayoutFrame* b) {
        const char* why = known ? LayoutKnownWhy(run, LayoutWindow(a), b ? LayoutWindow(*b) : "") : nullptr;
        std::string* to = why ? known : &out;
        *to += what + ": " + LayoutPath(a) + a.line + "\n";
        if (b) *to += "    and: " + LayoutPath(*b) + b->line + "\n";
        if (why) *to += "    known: " + std::string(why) + "\n";
    };
    std::vector<const LayoutFrame*> words, windows, bars;
    for (const LayoutFrame& s : frames) {
        if (LayoutIsWindow(s.path)) windows.push_back(&s);
        if (LayoutIsHudBar(s.path) && s.w > 0 && s.h > 0) bars.push_back(&s);
        if (s.words && !LayoutOverAgent(s) && !LayoutIsPlaceHandle(s.path) && s.w > 0 && s.h > 0)
            words.push_back(&s);
    }
    const LayoutFrame screen{{}, {}, 0, 0, 1024, 768, false, "the screen"};
    for (const LayoutFrame* s : words) {
        if (!LayoutInside(*s, screen, 0.5f)) fault("off the screen", *s, nullptr);
        // A text control whose words need more room than it has is cut (what any other frame
        // measures is its own size, rims and contents with the words).
        if (s->text && (s->needW > s->fullW + 1.0f || s->needH > s->fullH + 1.0f))
            fault("cut (needs " + std::to_string((int)std::ceil(s->needW)) + "x" +
                      std::to_string((int)std::ceil(s->needH)) + ")",
                  *s, nullptr);
        // Inside every frame that holds it (the screen's own full-size layers aside).
        for (const LayoutFrame& outer : frames)
            if (LayoutHolds(outer, *s) && outer.path.size() > 1 && !LayoutInside(*s, outer, 1.0f)) {
                fault("out of the frame it lies in", *s, &outer);
                break;
            }
    }
    // An unlock announcement (in the view's queue, child 97) comes to the front of the windows
    // for its few seconds: the words of a window it stands over are not judged against it.
    auto announced = [](const LayoutFrame& f) {
        return f.path.size() > 4 && f.path[1] == 2 && f.path[2] == 6 && f.path[3] == 97;
    };
    // The name of the map just entered (the view's child 0, for its few seconds) stands in the
    // middle of the screen under the windows made after it: one opened over it covers its words.
    auto mapName = [](const LayoutFrame& f) {
        return f.path.size() > 4 && f.path[1] == 2 && f.path[2] == 6 && f.path[3] == 0;
    };
    auto windowed = [](const LayoutFrame& f) {
        return f.path.size() >= 4 && f.path[1] == 2 && f.path[2] == 6 && LayoutIsWindow({f.path.begin(), f.path.begin() + 4});
    };
    for (size_t i = 0; i < words.size(); i++)
        for (size_t j = i + 1; j < words.size(); j++) {
            const LayoutFrame &a = *words[i], &b = *words[j];
            if (LayoutHolds(a, b) || LayoutHolds(b, a)) continue;
            if ((announced(a) && windowed(b)) || (announced(b) && windowed(a))) continue;
            if (mapName(a) && windowed(b)) continue;  // b, later in the dump, was made after a
            // The tip under the pointer (the root's child -1) lies over what it tells of.
            if ((a.path[0] == 0xFFFFFFFFu) != (b.path[0] == 0xFFFFFFFFu)) continue;
            if (LayoutFramesOverlap(a, b) > 4.0f) fault("words over words", a, &b);
        }
    // Every button and tab a person sees takes a click at its centre: the frame the mouse finds
    // there is the button or one of its children, not a frame over it. While a question stands
    // in front (the quit question, creation's advertisement) no frame behind it takes a click
    // ("none"), and a button whose centre what holds it clips away (a row half scrolled out of
    // its list) is not seen there.
    for (const LayoutFrame& s : frames) {
        if (!s.button || s.fullW <= 0 || s.fullH <= 0 || s.under == "none") continue;
        if (!s.under.empty() && LayoutPath(s).rfind(s.under + "/", 0) == 0) continue;
        // While the customise page shows, the handle over a button takes its clicks.
        unsigned handle = 0;
        if (sscanf(s.under.c_str(), "2/6/%u", &handle) == 1 && s.under.find('/', 4) == std::string::npos &&
            LayoutIsPlaceHandle({0, 2, 6, handle}))
            continue;
        // Its centre seen: within what its scrolling views let through, and on the screen.
        if (s.centreX < s.x || s.centreX >= s.x + s.w || s.centreY < s.y || s.centreY >= s.y + s.h ||
            s.centreX < 0 || s.centreX >= 1024 || s.centreY < 0 || s.centreY >= 768)
            continue;
        if (buttons) ++*buttons;
        if (s.under.empty()) continue;
        const LayoutFrame* over = nullptr;
        for (const LayoutFrame& f : frames)
            if (LayoutPath(f) == s.under + " ") over = &f;
        fault("a click at its centre finds another frame (" + s.under + ")", s, over);
    }
    // The queue of unlock announcements (the view's child 97) stands clear of the chat's lines
    // (its child 4), which fill upward from the message box as they come.
    for (const LayoutFrame& queue : frames)
        if (queue.path.size() == 4 && queue.path[1] == 2 && queue.path[2] == 6 && queue.path[3] == 97)
            for (const LayoutFrame& lines : frames)
                if (lines.path.size() == 5 && lines.path[1] == 2 && lines.path[2] == 6 && lines.path[3] == 12 &&
                    lines.path[4] == 4 && LayoutFramesOverlap(queue, lines) > 0)
                    fault("the announcements' queue over the chat's lines", queue, &lines);
    // No window over a bar of the heads-up display (the world map, which takes the whole
    // screen, aside).
    for (const LayoutFrame* win : windows)
        for (const LayoutFrame* bar : bars)
            if (!(win->path.size() == 4 && win->path[3] == 133) && LayoutFramesOverlap(*win, *bar) > 0)
                fault("a window over a bar of the heads-up display", *win, bar);
    // A window's words clear of every other window open with it.
    for (const LayoutFrame* win : windows)
        for (const LayoutFrame* s : words) {
            if (LayoutHolds(*win, *s) || s == win) continue;
            bool own = false;
            for (const LayoutFrame* other : windows)
                if (other != win && (LayoutHolds(*other, *s) || other == s)) own = true;
            if (own && LayoutFramesOverlap(*win, *s) > 4.0f) fault("a window over another's words", *s, win);
        }
    return out;
}

// The share of a place's pixels (a frame's {x, y, w, h}, y up) within 12 of a colour in each
// channel; 0 for a place off the picture.
float LayoutShareOf(const std::vector<unsigned>& pixels, const std::vector<float>& r, unsigned argb) {
    if (pixels.size() != 1024 * 768 || r.size() != 4) return 0;
    long near = 0, all = 0;
    for (int y = (int)(768 - r[1] - r[3]); y < (int)(768 - r[1]); y++)
        for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++) {
            if (x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
            const unsigned p = pixels[(size_t)y * 1024 + (size_t)x];
            bool close = true;
            for (int shift : {0, 8, 16})
                close &= std::abs((int)((p >> shift) & 255) - (int)((argb >> shift) & 255)) <= 12;
            near += close, all++;
        }
    return all ? (float)near / (float)all : 0;
}

// The shown text controls under a window (its frame's line in the dump): each one's place
// ({x, y, w, h}) and its line.
std::vector<std::pair<std::vector<float>, std::string>> LayoutTextsUnder(const std::string& dump,
                                                                         const std::string& head) {
    std::vector<std::pair<std::vector<float>, std::string>> out;
    std::istringstream lines(dump);
    bool inside = false;
    int depth = 0;
    std::vector<bool> shown;  // of each level under the window
    for (std::string line; std::getline(lines, line);) {
        MainDumpLine l;
        if (!MainParseDumpLine(line, &l)) continue;
        if (line == head) {
            inside = true, depth = l.depth;
            continue;
        }
        if (!inside) continue;
        if (l.depth <= depth) break;
        shown.resize((size_t)(l.depth - depth - 1));
        const bool visible = !l.hidden && std::find(shown.begin(), shown.end(), false) == shown.end();
        shown.push_back(!l.hidden);
        const bool words = l.rest.compare(0, 2, " \"") == 0 || l.rest.compare(0, 8, " drawn \"") == 0;
        if (!visible || !words || l.width < 8 || l.height < 8) continue;
        const std::vector<std::string> quoted = MainFrameTree::Quoted(l.rest);
        if (quoted.empty() || quoted[0].find_first_not_of(' ') == std::string::npos) continue;
        out.push_back({{l.x, l.y, l.width, l.height}, line});
    }
    return out;
}

// The pixels of a place ({x, y, w, h}, y up) whose every channel is at least 150: light words.
int LayoutLightPixels(const std::vector<unsigned>& pixels, const std::vector<float>& r) {
    if (pixels.size() != 1024 * 768 || r.size() != 4) return 0;
    int light = 0;
    for (int y = std::max(0, (int)(768 - r[1] - r[3])); y < std::min(768, (int)(768 - r[1])); y++)
        for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)(r[0] + r[2])); x++) {
            const unsigned p = pixels[(size_t)y * 1024 + (size_t)x];
            light += ((p >> 16) & 255) >= 150 && ((p >> 8) & 255) >= 150 && (p & 255) >= 150;
        }
    return light;
}

// The overlap of two places ({x, y, w, h}), in square units.
float LayoutOverlap(const std::vector<float>& a, const std::vector<float>& b) {
    const float w = std::min(a[0] + a[2], b[0] + b[2]) - std::max(a[0], b[0]);
    const float h = std::min(a[1] + a[3], b[1] + b[3]) - std::max(a[1], b[1]);
    return w > 0 && h > 0 ? w * h : 0;
}

// The road's one walk on each run: at every stop its words (WalkWords), their layout
// (WalkLayout) and the windows' panels and the chat's tabs (WalkPanels), each failure named by
// its check and its stop.
class MainRoadWalk : public MainRoad {
protected:
    static constexpr unsigned kParty = 89;

    void Check(const std::string& stop) override {
        // Words settle (texts decode as their files come) before their places are judged.
        EXPECT_EQ("", MainAwaitWords(frames_)) << "words at " << stop << ": a text the content does not have";
        WalkLayout(stop);
        WalkPanels(stop);
        WalkTabs(stop);
        // A control that draws a picture shows it, not a block of one colour.
        EXPECT_EQ("", MainFlatColourFaults(stop, Dump(), pixels_)) << "flat colour at " << stop;
    }
    // The loading screen's words and layout, as often as the dump is read while it shows.
    void Passing(const std::string& stop, int screen, int next) override {
        std::string words, layout;
        auto add = [](std::string* seen, const std::string& faults) {
            std::istringstream lines(faults);
            for (std::string line; std::getline(lines, line);)
                if (seen->find(line + "\n") == std::string::npos) *seen += line + "\n";
        };
        HostTestWaitFor(
            [&] {
                const std::string dump = Dump();
                const int kind = MainFrameTree(dump).screen;
                if (kind == screen) {
                    add(&words, MainUnresolvedTexts(dump));
                    add(&layout, LayoutFaults(dump, GetParam().name));
                }
                return kind == next;
            },
            240000);
        EXPECT_EQ("", words) << "words at " << stop << ": a text the content does not have";
        EXPECT_EQ("", layout) << "layout at " << stop;
    }

    // No words over words, off the screen, out of their frame or cut, no window over another's
    // words; in the town the player's bars show their fills; the dialogue's words are light;
    // the windows placed clear of the party window are.
    void WalkLayout(const std::string& stop) {
        // A layout settles over a few frames: judged once it holds still, or as it stands.
        std::string faults, known;
        int buttons = 0;
        HostTestWaitFor(
            [&] {
                known.clear();
                buttons = 0;
                return (faults = LayoutFaults(Dump(), GetParam().name, &known, &buttons)).empty();
            },
            5000);
        EXPECT_EQ("", faults) << "layout at " << stop;
        EXPECT_EQ("", WindowPlaceFaults(Dump())) << "window places at " << stop;
        if (!known.empty()) printf("[ known    ] %s: known faults, not failed:\n%s", stop.c_str(), known.c_str());
        printf("[ hit test ] %s: %d buttons and tabs clicked at their centres in the dump\n", stop.c_str(), buttons);
        const std::string dump = Dump();
        // The download status's tip (the frame -1, which the dump lists beside the root), as the
        // pointer on the status shows it in the screen's corner: whole on the screen, its words
        // light on its panel.
        if (stop == "login-status-tip") {
            const size_t at = ("\n" + dump).find("\n4294967295 ");
            const std::string line = at == std::string::npos ? "" : dump.substr(at, dump.find('\n', at) - at);
            const std::vector<float> tip = LineRect(line);
            ASSERT_EQ(4u, tip.size()) << "no tip at " << stop << "\n" << dump;
            EXPECT_TRUE(tip[0] >= 0 && tip[1] >= 0 && tip[0] + tip[2] <= 1024 && tip[1] + tip[3] <= 768)
                << "the tip off the screen: " << line;
            EXPECT_GE(LayoutLightPixels(pixels_, tip), 40) << "the tip's words do not show\n" << line;
        }
        if (stop == "town") {
            const struct {
                unsigned child, colour;
                float least;
            } bars[] = {{109, dmservice::kHealthFillColour, 0.5f},
                        {108, dmservice::kEnergyFillColour, 0.5f},
                        {79, dmservice::kExperienceFillColour, 0.2f}};  // 4 units high: its rims blend
            for (const auto& b : bars) {
                const std::vector<float> r = FrameRect(dump, InView({b.child}));
                EXPECT_GE(LayoutShareOf(pixels_, r, b.colour), b.least)
                    << "bars at " << stop << ": the view's bar " << b.child << " shows its fill\n"
                    << FrameLine(dump, InView({b.child}));
            }
        }
        // A window's title band stands 10 units above its place: the local map's (the view's child
        // 41) keeps clear of the announcement (25) open with it, the inventory's (35) of the
        // district picker (76) in the top right corner.
        for (const auto& [where, window, other] : {std::tuple{"town-map", 41u, 25u}, std::tuple{"key-i", 35u, 76u}}) {
            if (stop != where) continue;
            std::vector<float> w = FrameRect(dump, InView({window}));
            const std::vector<float> o = FrameRect(dump, InView({other}));
            if (w.size() != 4 || o.size() != 4 || !Visible(FrameLine(dump, InView({other})))) continue;
            w[3] += 10;
            EXPECT_LE(LayoutOverlap(w, o), 0.0f) << "window places at " << stop << ": a title band over a frame\n"
                                                 << FrameLine(dump, InView({window})) << "\n"
                                                 << FrameLine(dump, InView({other}));
        }
        // On the world map the player's marker (its child 4) leaves the names of the places
        // (their tags' child 1) clear: the own map's name stands beside the player.
        if (stop == "world-map") {
            const std::vector<LayoutFrame> frames = LayoutFrames(dump);
            const LayoutFrame* marker = nullptr;
            for (const LayoutFrame& f : frames)
                if (f.path.size() == 5 && f.path[3] == kWorldMap && f.path[4] == 4) marker = &f;
            for (const LayoutFrame& f : frames)
                if (marker && f.path.size() == 6 && f.path[3] == kWorldMap && f.path[4] >= 8 && f.path[5] == 1 &&
                    f.words)
                    EXPECT_LE(LayoutFramesOverlap(f, *marker), 0.0f)
                        << "layout at " << stop << ": the player's marker over a place's name\n"
                        << f.line << "\n"
                        << marker->line;
        }
        // The person's words in the dialogue are light (the interface's panels are dark).
        if (stop == "dialogue") {
            const auto texts = LayoutTextsUnder(dump, FrameLine(dump, InView({kDialogue})));
            EXPECT_FALSE(texts.empty()) << "layout at " << stop << ": no words\n" << dump;
            for (const auto& [place, line] : texts)
                EXPECT_GE(LayoutLightPixels(pixels_, place), 4) << "layout at " << stop << ": dark words\n" << line;
        }
        for (const auto& [key, window] : GetParam().keys)
            if (stop == "key-" + std::string(XKeysymToString(key))) {
                const std::vector<float> r = FrameRect(dump, InView({window}));
                // The title bar of a window a key opens shows its words (its title, its key),
                // light, in its top 20 units inset 16 from the left, in front of what the window
                // draws inside.
                const std::string head = FrameLine(dump, InView({window}));
                if (r.size() == 4 && head.find(" drawn \"") != std::string::npos)
                    EXPECT_GE(LayoutLightPixels(pixels_, {r[0] + 16, r[1] + r[3] - 20, std::min(160.0f, r[2] - 32), 20}),
                              8)
                        << "layout at " << stop << ": the window's title bar shows no words\n"
                        << head;
                // The attributes, the guild, the party search and the hero's commander open in a
                // place of their own, clear of the party window (the view's child 89).
                const std::vector<float> party = FrameRect(dump, InView({kParty}));
                const bool placed = window == 26 || window == 32 || window == 47 || window == 18;
                if (placed && r.size() == 4 && party.size() == 4 && Visible(FrameLine(dump, InView({kParty}))))
                    EXPECT_LE(LayoutOverlap(r, party), 0.0f)
                        << "layout at " << stop << ": the window lies over the party window\n"
                        << FrameLine(dump, InView({window})) << "\n"
                        << FrameLine(dump, InView({kParty}));
            }
    }

    // The labels of the tabs stand whole above the panel of their pages: no word pixel of a tab
    // other than the current one (which stands in front of the panel; the others stand behind it)
    // in the row just above the panel's rim, where the rim would cut into the label. The rim's
    // first row is found left of the tabs, where the tab row leaves the panel bare.
    void WalkTabs(const std::string& stop) {
        if (pixels_.size() != 1024 * 768) return;
        const std::vector<LayoutFrame> frames = LayoutFrames(Dump());
        auto at = [&](int x, int y) { return pixels_[(size_t)y * 1024 + (size_t)x]; };
        auto white = [](unsigned p) {
            const int r = (int)(p >> 16 & 255), g = (int)(p >> 8 & 255), b = (int)(p & 255);
            return std::min({r, g, b}) >= 200 && std::max({r, g, b}) - std::min({r, g, b}) <= 16;
        };
        auto rim = [](unsigned p) {
            for (int shift : {0, 8, 16})
                if (std::abs((int)(p >> shift & 255) - (int)(dmservice::kPageRimColour >> shift & 255)) > 12)
                    return false;
            return true;
        };
        int tabs = 0;
        for (const LayoutFrame& t : frames) {
            if (t.path.back() < 0xFFFFFFF0u || !t.words || t.w < 8 || t.h < 8) continue;
            // The page shown beside it (its parent's child with a page's id) is the current one.
            const LayoutFrame* page = nullptr;
            for (const LayoutFrame& f : frames)
                if (f.chain.size() == t.chain.size() && f.path.back() < 0x80000000u &&
                    std::equal(t.chain.begin(), t.chain.end() - 1, f.chain.begin()))
                    page = &f;
            if (!page || ~page->path.back() == t.path.back()) continue;
            const int x0 = (int)t.x + 3, x1 = (int)(t.x + t.w) - 3, bare = (int)page->x + 5;
            const int top = (int)(768 - (page->y + page->h));
            if (x0 >= x1 || x0 < 0 || x1 > 1024 || bare < 0 || bare >= 1024 || top < 1 || top + 8 >= 768) continue;
            int edge = -1;
            for (int y = top; y < top + 8 && edge < 0; y++)
                if (rim(at(bare, y))) edge = y;
            if (edge < 0) continue;
            tabs++;
            int cut = 0;
            for (int x = x0; x < x1; x++) cut += white(at(x, edge - 1));
            EXPECT_EQ(0, cut) << "tabs at " << stop << ": the panel's rim at row " << edge
                              << " cuts into the label of a tab\n"
                              << t.line << "\n"
                              << page->line;
        }
        if (tabs) printf("[ tabs     ] %s: %d labels of tabs behind a panel looked at\n", stop.c_str(), tabs);
    }

    // The quest log and the inventory draw their frame's panel behind their words (the
    // service's window art), and the chat's tabs stand whole in their row, apart from each
    // other and above the message box.
    void WalkPanels(const std::string& stop) {
        const std::string dump = Dump();
        for (const auto& [key, window] : GetParam().keys) {
            if (stop != "key-" + std::string(XKeysymToString(key)) || (window != 35 && window != 57)) continue;
            // The panel's fill shows around the words: in a band along the inside of the
            // window's left edge and under its title, clear of the controls it holds.
            const std::vector<float> r = FrameRect(dump, InView({window}));
            ASSERT_EQ(4u, r.size()) << "panels at " << stop << "\n" << dump;
            const std::vector<float> band = {r[0] + 2, r[1] + 8, 6, r[3] - 40};
            EXPECT_GE(LayoutShareOf(pixels_, band, dmservice::kWindowFillColour), 0.8f)
                << "panels at " << stop << ": the window draws no panel behind its words\n"
                << FrameLine(dump, InView({window}));
            EXPECT_FALSE(LayoutTextsUnder(dump, FrameLine(dump, InView({window}))).empty())
                << "panels at " << stop << ": no words";
        }
        if (stop != "chat-box") return;
        const std::vector<float> row = FrameRect(dump, InView({kChat, 5}));
        const std::vector<float> box = FrameRect(dump, InView({kChat, 1}));
        ASSERT_EQ(4u, row.size()) << "chat tabs at " << stop << "\n" << dump;
        ASSERT_EQ(4u, box.size()) << "chat tabs at " << stop << "\n" << dump;
        EXPECT_GE(row[1], box[1] + box[3] - 0.5f)
            << "chat tabs at " << stop << ": the tabs' row lies above the message box\n"
            << FrameLine(dump, InView({kChat, 5})) << "\n"
            << FrameLine(dump, InView({kChat, 1}));
        std::vector<std::vector<float>> tabs;
        for (unsigned page = 0; page < 6; page++) {
            const std::vector<float> t = FrameRect(dump, InView({kChat, 5, ~page}));
            if (t.size() != 4 || !Visible(FrameLine(dump, InView({kChat, 5, ~page})))) continue;
            EXPECT_TRUE(t[0] >= row[0] - 0.5f && t[1] >= row[1] - 0.5f && t[0] + t[2] <= row[0] + row[2] + 0.5f &&
                        t[1] + t[3] <= row[1] + row[3] + 0.5f)
                << "chat tabs at " << stop << ": a tab out of its row\n"
                << FrameLine(dump, InView({kChat, 5, ~page})) << "\n"
                << FrameLine(dump, InView({kChat, 5}));
            for (const auto& other : tabs)
                EXPECT_LE(LayoutOverlap(t, other), 0.5f) << "chat tabs at " << stop << ": tabs over each other\n"
                                                         << dump;
            // Each label keeps clear of its tab's sides: no word pixel (near white, as the labels
            // are drawn) in the three columns along either side, so that one tab's word does not
            // run into the next's.
            for (const float x : {t[0], t[0] + t[2] - 3}) {
                int white = 0;
                for (int y = (int)(768 - t[1] - t[3]) + 1; y < (int)(768 - t[1]) - 1; y++)
                    for (int c = (int)x; c < (int)(x + 3); c++) {
                        if (y < 0 || y >= 768 || c < 0 || c >= 1024 || pixels_.size() != 1024 * 768) continue;
                        const unsigned p = pixels_[(size_t)y * 1024 + (size_t)c];
                        const int r = (int)(p >> 16 & 255), g = (int)(p >> 8 & 255), b = (int)(p & 255);
                        white += std::min({r, g, b}) >= 200 && std::max({r, g, b}) - std::min({r, g, b}) <= 16;
                    }
                EXPECT_EQ(0, white) << "chat tabs at " << stop << ": a label touching its tab's side at x " << x << "\n"
                                    << FrameLine(dump, InView({kChat, 5, ~page}));
            }
            tabs.push_back(t);
        }
        EXPECT_EQ(6u, tabs.size()) << "chat tabs at " << stop << "\n" << dump;
    }
};

TEST_P(MainRoadWalk, OnADisplayEveryStopShowsWordsThatStandClearOnTheirPanels) { Walk(); }

INSTANTIATE_TEST_SUITE_P(DefaultRun, MainRoadWalk, ::testing::Values(MainRoadRuns()[0]));
INSTANTIATE_TEST_SUITE_P(EveryContentSwitch, MainRoadWalk, ::testing::Values(MainRoadRuns()[1]));

// The character selection's account buttons along its bottom left take a click over their
// whole faces, clear of the download status beside them: a click at the middle of "Log Out"
// takes the player back to the login screen.
class MainSelectionButtons : public MainService {};

TEST_F(MainSelectionButtons, OnADisplayLogOutTakesAClickAtItsCentre) {
    if (!OnDisplay("logout")) return;
    LogInToSelection(d_, device_, root_, "logout");
    if (HasFatalFailure()) return;
    // The selection's page (the pre-game screen's child 1) and its "Log Out" button (child 6).
    const std::vector<unsigned> logout = {2, 5, 1, 6};
    ASSERT_TRUE(HostTestWaitFor([&] { return Visible(FrameLine(Dump(), logout)); }, 30000)) << Dump();
    EXPECT_TRUE(ClickUntil(
        [&] { return FrameRect(Dump(), logout); }, [&] { return Dump().rfind("screen 1\n", 0) == 0; }, 30000))
        << "a click at the middle of \"Log Out\" stays on the selection\n"
        << FrameLine(Dump(), logout) << "\n"
        << Dump();
    QuitOnDisplay();
}

// The selection tells of the character chosen what the world tells of it (with the skills
// served): its professions under its name, its level and the town it was last in.
class MainSelectionInfo : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--skills", "served"}; }
};

TEST_F(MainSelectionInfo, OnADisplayTheSelectionNamesTheCharactersProfessionsLevelAndTown) {
    dmservice::Options served;
    served.skills = true;
    if (!OnDisplay("selectinfo", {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(dmservice::ServiceTables(served))})) return;
    LogInToSelection(d_, device_, root_, "selectinfo");
    if (HasFatalFailure()) return;
    auto words = [](uint32_t id) {
        const std::u16string text = dmservice::StringTexts().at(id);
        return std::string(text.begin(), text.end());
    };
    // The selection's page (the pre-game screen's child 1) and its information pane (14): the
    // professions (4), the level (1) and the place (2), the chosen character's.
    const std::string pane = "0/2/5/1/14/";
    const struct {
        unsigned child;
        std::string words;
    } lines[] = {
        {4, words(2041) + "/" + words(2042)},  // the names of kSkillsPrimary and kSkillsSecondary
        {1, "Level " + std::to_string(dmservice::kPlayerLevel)},
        {2, words(dmservice::kTownNameId)},
    };
    std::string dump;
    HostTestWaitFor(
        [&] {
            const MainFrameTree tree(dump = Dump());
            for (const auto& l : lines)
                if (!tree.Shows(pane + std::to_string(l.child)) || tree.Text(pane + std::to_string(l.child)) != l.words)
                    return false;
            return true;
        },
        30000);
    const MainFrameTree tree(dump);
    for (const auto& l : lines) {
        EXPECT_TRUE(tree.Shows(pane + std::to_string(l.child))) << l.words << "\n" << dump;
        EXPECT_EQ(l.words, tree.Text(pane + std::to_string(l.child))) << dump;
    }
    QuitOnDisplay();
}

// The start on a display: while the download splash and the device window are both up, the
// splash stands in front of the device window (it tells of the start until the start closes
// it), and the video card's question in front of both.
class MainSplash : public MainService {};

TEST_F(MainSplash, OnADisplayTheSplashStaysInFrontOfTheDeviceWindowUntilItCloses) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string root = FreshRoot("splash");
    pid_t pid = Start(root, {"-windowed"}, true, server.Display());
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    // The program's windows in their stacking order (the last in front), by size.
    auto stack = [&] {
        std::string order;
        for (const auto& [id, a] : MainTestShownWindows(d, "Duskmere"))
            order += a.width == 512 ? 'S' : a.width == 1024 ? 'D' : a.width == 600 ? 'Q' : '?';
        return order;
    };
    std::string seen, order;
    Window question = 0;
    // The stacking orders pass by between frames, and no file tells of them: looked at on
    // every turn of the display tests' 10 ms loop, not the fixture's paced one.
    const bool alone = ::HostTestWaitFor(
        [&] {
            order = stack();
            if (seen.empty() || seen.substr(seen.rfind(' ') + 1) != order) seen += " " + order;
            if (!question)
                for (const auto& [id, a] : MainTestShownWindows(d, "Duskmere"))
                    if (a.width == 600 && a.height == 200) {
                        // The question is answered once it has been seen in front.
                        if (order.back() == 'Q') {
                            HostTestClick(d, id, 257, 177);
                            question = id;
                        }
                    }
            return order == "D";
        },
        120000);
    EXPECT_TRUE(alone) << seen;
    // With both up the splash stands after (in front of) the device window: a window mapped
    // comes up in front for the moment the program takes to raise the splash again, so an
    // order with the splash behind may be seen only when the next order seen has it in front.
    std::istringstream orders(seen);
    std::vector<std::string> seenOrders;
    for (std::string o; orders >> o;) seenOrders.push_back(o);
    auto behind = [](const std::string& o) {
        const size_t s = o.find('S'), dev = o.find('D');
        return s != std::string::npos && dev != std::string::npos && s < dev;
    };
    for (size_t i = 0; i < seenOrders.size(); i++) {
        const std::string& o = seenOrders[i];
        if (behind(o))
            EXPECT_TRUE(i + 1 < seenOrders.size() && seenOrders[i + 1].find('S') != std::string::npos &&
                        !behind(seenOrders[i + 1]))
                << seen;
        const size_t q = o.find('Q');
        if (q != std::string::npos) EXPECT_EQ(o.size() - 1, q) << seen;
    }
    EXPECT_NE(std::string::npos, seen.find("DS")) << "the splash was never seen with the device window up: " << seen;
    reaper.pid = 0;
    kill(pid, SIGTERM);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    XCloseDisplay(d);
}

}  // namespace
