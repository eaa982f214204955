// The score windows' parts that the boxes, the summary, the chart and the graph share, and
// the arithmetic of their layouts and of the graph's geometry.
#pragma once
#include <vector>

#include "Gm/GmShell.h"
#include "Gm/Score/Score.h"

// ---- boxes ----
enum : u32 {
    SCORE_HOST_RIGHT = 1,  // the host's centre is in the right half of the screen
    SCORE_HOST_UPPER = 2,  // ... in the upper half
    SCORE_HOST_TALL = 4,   // the host is taller than wide
    SCORE_BOX_SLOTS = 6,
};
// The host's measured size.
FrSize ScoreBoxHostSize(u32 tall);
// The corner of box `box`'s 150 x 100 slot in a host of size {w, h} with layout flags
// `flags`, counted from the host's top-left corner with y down (the slot's box sits at the
// slot's far end: its top is at y + 100 - H for a box H high).
FrPoint ScoreBoxSlot(u32 box, u32 flags, float w, float h);
// The image-list cell of an icon kind, or -1 for none.
i32 ScoreBoxIconCell(u32 kind);

// ---- chart and graph ----
// The plot modes in the chart's list order, and the mode kept for the run (starts at 2).
extern const u32 kScorePlotModes[3];
u32 ScorePlotMode();
void ScoreSetPlotMode(u32 mode);
// The scroll bar's new position for a scroll code 6-9 (+32, -32, +128, -128) from `position`,
// never below 0.
u32 ScoreChartStep(u32 position, u32 code);
// A label's text: "%02u:%02u" below an hour, "%u:%02u:%02u" from 3600 s.
void ScoreHistoryLabelText(u32 seconds, wchar out[16]);
// The seconds of the first label of the view at `scroll` (even offsets, 32 units = 30 s).
u32 ScoreHistoryFirstLabel(u32 scroll);
// The content width beyond a view `width` wide for `samples` samples.
u32 ScoreHistoryContentWidth(u32 samples, float width);
// A team's line: the vertex count n and index count m for `count` samples from the view at
// `scroll` that is `width` wide.
void ScoreHistoryCounts(u32 count, u32 scroll, float width, u32* n, u32* m);
// Builds a team's ribbon: n vertices of five floats (x, y, z, u, v) and m indices.
void ScoreHistoryBuildLine(const std::vector<u32>& samples, u32 scroll, float width, float height,
                           std::vector<float>* vertices, std::vector<u16>* indices);

// Layout helpers of the windows: a child's size for an offered size (0 x 0 when missing or
// hidden), a child placed at {x, y} with the size {w, h} exactly, and a text's colour.
inline FrSize ScoreMeasure(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}
inline void ScorePlace(HFrame f, float x, float y, float w, float h) {
    if (!f) return;
    FrRect r{x, y, x + w, y + h};
    FrPlaceSize size{0x9, w, h, 0, 0, 0, 0};
    FrLayoutPlace(f, 0x60, &r, &size);
}
inline void ScoreColour(HFrame text, u32 colour) {
    if (text) FrSendMsg(text, 74, &colour, nullptr);
}
