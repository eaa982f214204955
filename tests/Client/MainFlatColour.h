// Controls drawn as one flat colour where they draw a picture: at a stop of the road (MainRoad.h)
// the controls of the table below that show are looked at on the stop's picture, and each
// whose place (or the part of it that holds the picture) is mostly one colour is a fault.
// A picture of the service's content is never one colour there: a badge in its ring, a box in
// its frame, a tick on its box; the program's stand-ins for missing art are (a grey square, a
// plain block).
#pragma once
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Client/MainFrameTexts.h"

// Where a control's picture lies in its place: all of it, or the square at its right end (a
// drop list's button, whose box holds the selected entry's words).
enum class MainFlatPart { Whole, RightSquare };

struct MainFlatControl {
    const char* stop;  // the stop's name, or '*' followed by its end
    const char* path;  // the frame's child ids from the root, as the dump's tree names them
    MainFlatPart part;
    // The share of the place one colour may cover at most: a picture's own fill covers much of
    // a small place, while a stand-in block is one colour but for a line of what lies over it.
    double most;
    const char* what;
};

// The quit question's icon (the root's child 1, its child 0); the options' general page's
// drop lists (the chat filter's, child 32, and the clock's, child 4, in the page's scrolling
// view's list's item), the party search's missions list (the search's child 12, its child 1)
// and the skills window's skill list (the window's child 1): a drop list's button is a face
// with its arrow, where a box without one shows its fill inside the rim; the merchant's sell
// page's bag tabs (the sell page, child 1 of the merchant's pages, holds the inventory panel,
// 3, whose bag selector, 0, has a tab per group); the close button of the chosen target's frame
// (the view's child 111, its child 2).
inline const std::vector<MainFlatControl>& MainFlatControls() {
    static const std::vector<MainFlatControl> kControls = {
        {"*-quit", "0/1/0", MainFlatPart::Whole, 0.8, "the quit question's icon"},
        {"menu-12-tab0", "0/0/1/0/0/0/0/32", MainFlatPart::RightSquare, 0.8, "the chat filter's drop list"},
        {"menu-12-tab0", "0/0/1/0/0/0/0/4", MainFlatPart::RightSquare, 0.8, "the clock's drop list"},
        {"key-p", "0/2/6/47/12/1", MainFlatPart::RightSquare, 0.8, "the party search's missions drop list"},
        {"menu-2", "0/2/6/28/1", MainFlatPart::RightSquare, 0.8, "the skills window's skill list"},
        {"vendor-tab1", "0/2/6/72/0/1/3/0/21", MainFlatPart::Whole, 0.8, "the merchant's equipped items' tab"},
        {"vendor-tab1", "0/2/6/72/0/1/3/0/0", MainFlatPart::Whole, 0.8, "the merchant's first bag's tab"},
        {"vendor-tab1", "0/2/6/72/0/1/3/0/1", MainFlatPart::Whole, 0.8, "the merchant's second bag's tab"},
        {"dialogue", "0/2/6/111/2", MainFlatPart::Whole, 0.8, "the target's close button"},
        // The world map's (the view's child 133) tags of the town and the second map (children 8
        // + the map's id), their icons (child 0).
        {"world-map", "0/2/6/133/9/0", MainFlatPart::Whole, 0.8, "the town's icon on the world map"},
        {"world-map", "0/2/6/133/10/0", MainFlatPart::Whole, 0.8, "the second map's icon on the world map"},
        // The inventory (the view's child 35): its strip's (6) third bag slot, which no bag fills,
        // and its trash (5); the last position of its open bag (0), empty; the platinum coin (1)
        // of the gold (13) in the equipment pane (7). All bags (37): the sixth position of the
        // first bag (its view's clip's list's item 0), empty.
        {"key-i", "0/2/6/35/6/2", MainFlatPart::Whole, 0.8, "the inventory's empty bag slot"},
        {"key-i", "0/2/6/35/6/5", MainFlatPart::Whole, 0.8, "the inventory's trash"},
        {"key-i", "0/2/6/35/0/21", MainFlatPart::Whole, 0.8, "the open bag's empty position"},
        {"key-i", "0/2/6/35/7/13/1", MainFlatPart::Whole, 0.8, "the gold's platinum coin"},
        {"menu-0", "0/2/6/37/0/0/0/0/7", MainFlatPart::Whole, 0.8, "an empty position in all bags"},
        // Character creation's body step (the game screen's child 3, its clothing colours' page
        // 5): the item places of the chest, the legs, the hands and the feet (groups 1-4, their
        // icon 1), each the piece the preview wears.
        {"creation-body", "0/2/3/5/1/1", MainFlatPart::Whole, 0.8, "the chest's item place"},
        {"creation-body", "0/2/3/5/2/1", MainFlatPart::Whole, 0.8, "the legs' item place"},
        {"creation-body", "0/2/3/5/3/1", MainFlatPart::Whole, 0.8, "the hands' item place"},
        {"creation-body", "0/2/3/5/4/1", MainFlatPart::Whole, 0.8, "the feet's item place"},
    };
    return kControls;
}

inline bool MainFlatStopMatches(const std::string& pattern, const std::string& stop) {
    if (!pattern.empty() && pattern[0] == '*')
        return stop.size() >= pattern.size() - 1 &&
               stop.compare(stop.size() - (pattern.size() - 1), pattern.size() - 1, pattern, 1) == 0;
    return pattern == stop;
}

// The share of a rectangle {x, y, w, h} (y upwards, pixels of a 1024 x 768 picture, 0xRRGGBB)
// that its most common colour covers; 0 for an empty rectangle.
inline double MainFlatShare(const std::vector<unsigned>& pixels, float x, float y, float w, float h) {
    std::map<unsigned, long> counts;
    long all = 0, most = 0;
    const int x0 = (int)x, x1 = (int)(x + w), y0 = 768 - (int)(y + h), y1 = 768 - (int)y;
    for (int py = std::max(0, y0); py < std::min(768, y1); py++)
        for (int px = std::max(0, x0); px < std::min(1024, x1); px++) {
            most = std::max(most, ++counts[pixels[(size_t)py * 1024 + (size_t)px]]);
            all++;
        }
    return all ? (double)most / (double)all : 0;
}

// How many pixels of a rectangle {x, y, w, h} (y upwards, as the frame dump gives it) of a
// 1024 x 768 picture are of the colour 0xRRGGBB.
inline long MainColourCount(const std::vector<unsigned>& p, const std::vector<float>& r, unsigned colour) {
    if (r.size() != 4 || p.size() != 1024u * 768u) return 0;
    long n = 0;
    for (int y = std::max(0, 768 - (int)(r[1] + r[3])); y < std::min(768, 768 - (int)r[1]); y++)
        for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)(r[0] + r[2])); x++)
            n += (p[(size_t)y * 1024 + (size_t)x] & 0xFFFFFF) == colour;
    return n;
}

// The controls of the table that show at the stop drawn as one flat colour, one a line ("" when
// none is). A control too small to judge (under 8 pixels a side) is passed over.
inline std::string MainFlatColourFaults(const std::string& stop, const std::string& dump,
                                        const std::vector<unsigned>& pixels) {
    if (pixels.size() != 1024u * 768u) return "";
    const MainFrameTree tree(dump);
    std::string out;
    for (const MainFlatControl& c : MainFlatControls()) {
        if (!MainFlatStopMatches(c.stop, stop) || !tree.Shows(c.path)) continue;
        const MainFrameTree::Frame& f = tree.frames.at(c.path);
        float x = f.x, w = f.width;
        if (c.part == MainFlatPart::RightSquare) x = f.x + f.width - std::min(f.width, f.height), w = f.x + f.width - x;
        // The rim's pixels blend with what lies around: the inside is judged.
        if (w < 8 || f.height < 8) continue;
        const double share = MainFlatShare(pixels, x + 1, f.y + 1, w - 2, f.height - 2);
        if (share >= c.most)
            out += std::string(c.what) + " (" + c.path + ") is one flat colour over " +
                   std::to_string((int)(share * 100)) + "% of it\n";
    }
    return out;
}
