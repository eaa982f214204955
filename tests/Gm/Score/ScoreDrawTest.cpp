// The score history graph by its pixels: drawn by itself over the frames under it, its dark
// background, the three dashed grid lines, the time labels in their colour along the bottom,
// each team's ribbon in its team's colour at its samples' height, a hidden team gone at the
// next frame, and scrolling that moves the view over the grid and the lines.
#include <gtest/gtest.h>

#include "ChCli/ChCli.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDrawnFixture.h"
#include "Gm/Score/ScoreInt.h"

using namespace gmtest;

namespace {

// The graph's place on the screen (from the top left) and size in graph units.
constexpr u32 kLeft = 100, kTop = 100, kWidth = 512, kHeight = 256;
// The clear colour under three quarters of black, and the ribbons at alpha 192 over that.
constexpr u32 kBack = 0x04080C, kBlue = 0x0102C2, kRed = 0xC20203, kDash = 0x808080;

class ScoreDraw : public GmDrawn<GmAgents> {
protected:
    // Two series of `samples` samples each, teams 1 and 2 by default: the first at 51 of 255
    // in every column, the second at 204.
    void Samples(u32 samples, u32 mask = 0x6) {
        In([&] {
            std::vector<u32> values;
            for (u32 series = 1; series <= 2; series++)
                for (u32 k = 0; k < samples; k++)
                    for (u32 column = 0; column < 3; column++) values.push_back(series == 1 ? 51 : 204);
            ASSERT_EQ(1u, ChCliScoreCommit(samples, mask, (u32)values.size(), values.data()));
        });
    }
    HFrame Graph() {
        HFrame g = 0;
        In([&] { g = FrCreate(0, 0, 1, ScoreHistoryProc, 2, u"History"); });
        return Place(g, kLeft, kTop, kWidth, kHeight);
    }
    // The screen row of graph height y (upwards from the graph's bottom edge), and the column
    // of graph x in a view scrolled by `scroll`.
    static u32 Row(float y) { return kTop + kHeight - 1 - (u32)y; }
    static u32 Column(u32 x, u32 scroll = 0) { return kLeft + x - scroll; }
    // Whether the grid's dash pattern (4 units grey, 4 clear, repeating from graph x `origin`)
    // shows along screen row `row` in a view scrolled by `scroll`, at the columns well inside
    // each half of the pattern.
    std::string Dashes(u32 row, u32 scroll, u32 origin) {
        std::string wrong;
        for (u32 x = scroll + 8; x < scroll + 200; x++) {
            const u32 phase = (x - origin) % 8;
            if (phase == 0 || phase == 3 || phase == 4 || phase == 7) continue;
            const u32 want = phase < 4 ? kDash : kBack, got = At(Column(x, scroll), row);
            if (!NearColour(got, want, 8)) {
                char line[64];
                snprintf(line, sizeof line, " x %u: %06x not %06x", x, got, want);
                wrong += line;
            }
        }
        return wrong;
    }
};

TEST_F(ScoreDraw, TheGraphDrawsItsBackgroundGridLabelsAndTeamLines) {
    Samples(100);
    HFrame graph = Graph();
    Settle();
    // The background darkens what lies under it.
    EXPECT_TRUE(NearColour(At(Column(400), Row(100)), kBack, 3)) << std::hex << At(Column(400), Row(100));
    // Three dashed lines a quarter of the plotting height apart, each 4 units high.
    for (u32 k = 1; k <= 3; k++) {
        const float y = 12 + (kHeight - 12) * k / 4.0f;
        for (float dy : {-1.5f, -0.5f, 0.5f, 1.5f})
            EXPECT_EQ("", Dashes(Row(y + dy), 0, 0)) << "line " << k << " at " << y + dy;
        EXPECT_TRUE(NearColour(At(Column(1), Row(y + 3.5f)), kBack, 3)) << std::hex << At(Column(1), Row(y + 3.5f));
        EXPECT_TRUE(NearColour(At(Column(1), Row(y - 3.5f)), kBack, 3)) << std::hex << At(Column(1), Row(y - 3.5f));
    }
    // The labels along the bottom in their light blue.
    u32 label = 0;
    for (u32 row = Row(12); row <= Row(0); row++)
        for (u32 x = 0; x < 64; x++) label += NearColour(At(Column(x), row), 0xB8EAFF, 40);
    EXPECT_GT(label, 5u) << "label pixels";
    // Team 1 at 51 of 255 and team 2 at 204, from the left edge to their 100th sample.
    const float y1 = (kHeight - 12) * 51 / 255.0f + 12, y2 = (kHeight - 12) * 204 / 255.0f + 12;
    for (u32 x : {1u, 100u, 200u}) {
        EXPECT_TRUE(NearColour(At(Column(x), Row(y1)), kBlue, 8)) << x << " " << std::hex << At(Column(x), Row(y1));
        EXPECT_TRUE(NearColour(At(Column(x), Row(y2)), kRed, 8)) << x << " " << std::hex << At(Column(x), Row(y2));
    }
    EXPECT_TRUE(NearColour(At(Column(300), Row(y1)), kBack, 3)) << "past the last sample";
    EXPECT_TRUE(NearColour(At(Column(100), Row(y1 + 4)), kBack, 3)) << "the ribbon is 3 units high";

    // Team 1 hidden: gone at the next frame, team 2 stays.
    In([&] {
        const u32 hide[2] = {0, 0};
        FrSendMsg(graph, 70, (void*)hide, nullptr);
    });
    Frame();
    EXPECT_TRUE(NearColour(At(Column(100), Row(y1)), kBack, 3)) << std::hex << At(Column(100), Row(y1));
    EXPECT_TRUE(NearColour(At(Column(100), Row(y2)), kRed, 8));
}

TEST_F(ScoreDraw, ScrollingMovesTheViewOverTheGridAndTheLines) {
    Samples(100);
    HFrame graph = Graph();
    Settle();
    const float y = 12 + (kHeight - 12) / 4.0f, y2 = (kHeight - 12) * 204 / 255.0f + 12;
    ASSERT_EQ("", Dashes(Row(y), 0, 0));
    // An odd offset scrolls to the even one below it: 66 units, of which the grid takes the
    // 64 of whole label steps and the view the rest.
    In([&] { FrSendMsg(graph, 72, (void*)(uintptr_t)67, nullptr); });
    Frame();
    EXPECT_EQ("", Dashes(Row(y), 66, 64));
    // Team 2's ribbon now ends 66 units further left (it ran to x 211 at its 100th sample).
    EXPECT_TRUE(NearColour(At(Column(150, 66), Row(y2)), kRed, 8)) << std::hex << At(Column(150, 66), Row(y2));
    EXPECT_TRUE(NearColour(At(Column(240, 66), Row(y2)), kBack, 3)) << std::hex << At(Column(240, 66), Row(y2));
}

// Series 0 is no team: the table reports it first (as 0), and the teams after it still draw.
TEST_F(ScoreDraw, ASeriesZeroLeavesTheTeamsAfterItDrawn) {
    Samples(100, 0x5);  // series 0 at 51, team 2 at 204
    HFrame graph = Graph();
    Settle();
    u32 shown[4] = {};
    In([&] { FrSendMsg(graph, 73, nullptr, shown); });
    EXPECT_EQ(1u, shown[2]) << "one team";
    const float y0 = (kHeight - 12) * 51 / 255.0f + 12, y2 = (kHeight - 12) * 204 / 255.0f + 12;
    for (u32 x : {1u, 100u}) {
        EXPECT_TRUE(NearColour(At(Column(x), Row(y2)), kRed, 8)) << x << " " << std::hex << At(Column(x), Row(y2));
        EXPECT_TRUE(NearColour(At(Column(x), Row(y0)), kBack, 3)) << x << " " << std::hex << At(Column(x), Row(y0));
    }
}

}  // namespace
