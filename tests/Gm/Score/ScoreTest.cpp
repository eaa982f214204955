// The score windows: the box host's slots and the boxes it keeps, the summary's one or two
// texts and its glows, the chart's scroll steps and kept plot mode, and the graph's labels,
// widths and team ribbons.
#include <math.h>

#include <string>

#include "ChCli/ChCli.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Score/ScoreInt.h"
#include "MsCli/MsCliInt.h"
#include "Text/ConstTime.h"
#include "Ui/UiTestText.h"

using namespace gmtest;
using uitest::Describe;

namespace {

// Checks the score code in two layers. The layout and history functions are called directly with
// tables of inputs and expected numbers, without frames. The ScoreWindows tests then create a
// summary, box host or chart with Make, feed it messages, notifications or mission score calls,
// and read the outcome from child frames by id. Make records its frames so that TearDown can
// destroy them, while the plot mode outlives a window and is set explicitly by the test that uses
// it.
std::string Narrow(const wchar* w) {
    std::string s;
    // The cast keeps one byte of each character, enough for the digits and colons of the labels.
    for (; *w; w++) s += (char)*w;
    return s;
}

TEST(ScoreLayout, TheHostPutsTheSixBoxesInItsGeometryTable) {
    // {box, flags, w, h} -> the slot's corner (top-left, y down).
    struct Case {
        u32 box, flags;
        float w, h, x, y;
    };
    // The numbers fit boxes of 150 by 100 with gaps of 8: three columns give 3 * 150 + 2 * 8 =
    // 466, two rows 2 * 100 + 8 = 208, and a step is 158 across or 108 down. Boxes 4 and 5 share a
    // line centred as a pair: (466 - 308) / 2 = 79 when wide, (316 - 208) / 2 = 54 when tall.
    const Case cases[] = {
        // Wide, lower half: the first row at the bottom, the second above it.
        {1, 0, 466, 208, 0, 108},
        {0, 0, 466, 208, 158, 108},
        {2, 0, 466, 208, 316, 108},
        {4, 0, 466, 208, 79, 108},
        {5, 0, 466, 208, 237, 108},
        {3, 0, 466, 208, 158, 0},
        // Wide, upper half: the rows grow downward.
        {1, SCORE_HOST_UPPER, 466, 208, 0, 0},
        {3, SCORE_HOST_UPPER, 466, 208, 158, 108},
        // Tall in the right half: columns from the right edge, the second to its left.
        {1, SCORE_HOST_TALL | SCORE_HOST_RIGHT, 308, 316, 158, 158 - 158},
        {0, SCORE_HOST_TALL | SCORE_HOST_RIGHT, 308, 316, 158, 108},
        {3, SCORE_HOST_TALL | SCORE_HOST_RIGHT, 308, 316, 0, 108},
        {4, SCORE_HOST_TALL | SCORE_HOST_RIGHT, 308, 316, 158, 54},
        // Tall in the left half: from the left edge.
        {3, SCORE_HOST_TALL, 308, 316, 158, 108},
        {5, SCORE_HOST_TALL, 308, 316, 0, 162},
    };
    for (const Case& c : cases) {
        const FrPoint at = ScoreBoxSlot(c.box, c.flags, c.w, c.h);
        EXPECT_FLOAT_EQ(c.x, at.x) << "box " << c.box << " flags " << c.flags;
        EXPECT_FLOAT_EQ(c.y, at.y) << "box " << c.box << " flags " << c.flags;
    }
    // The argument picks the shape, 0 for wide and 1 for tall; the sizes are the ones the table
    // above passes in.
    EXPECT_EQ(466.0f, ScoreBoxHostSize(0).w);
    EXPECT_EQ(208.0f, ScoreBoxHostSize(0).h);
    EXPECT_EQ(308.0f, ScoreBoxHostSize(1).w);
    EXPECT_EQ(316.0f, ScoreBoxHostSize(1).h);
}

TEST(ScoreLayout, IconKindsAreCellsOnlyForTheKnownKinds) {
    for (u32 kind = 0; kind < 40; kind++) {
        // A known kind is its own cell number. Running to 39 covers the gaps at 11 to 13 and 15 as
        // well as the kinds above 17, which must give -1.
        const bool cell = kind <= 10 || kind == 14 || kind == 16 || kind == 17;
        EXPECT_EQ(cell ? (i32)kind : -1, ScoreBoxIconCell(kind)) << kind;
    }
}

TEST(ScoreLayout, ScrollStepsBackNearTheStartStopAtZero) {
    // {position, code, expected}
    const u32 cases[][3] = {{100, 6, 132}, {100, 7, 68}, {100, 8, 228}, {100, 9, 0},
                            {10, 7, 0},    {0, 9, 0},    {200, 9, 72},  {5, 11, 5}};
    for (const auto& c : cases) EXPECT_EQ(c[2], ScoreChartStep(c[0], c[1])) << c[0] << " " << c[1];
}

TEST(ScoreHistoryMath, LabelsReadMinutesAndSecondsThenHours) {
    // The pair 3599 and 3600 pins the switch to hours, which are not padded. 37230 is 36000 + 1200
    // + 30, hence 10:20:30.
    const std::pair<u32, const char*> cases[] = {{0, "00:00"},    {30, "00:30"},     {90, "01:30"},
                                                 {3599, "59:59"}, {3600, "1:00:00"}, {37230, "10:20:30"}};
    for (const auto& c : cases) {
        wchar text[16];
        ScoreHistoryLabelText(c.first, text);
        EXPECT_EQ(c.second, Narrow(text));
    }
    // 32 units are 30 seconds; an odd scroll counts as the even one below it.
    EXPECT_EQ(90u, ScoreHistoryFirstLabel(101));
    // Only whole steps count: 31 is taken as 30, short of the first 32, so the label stays 0. The
    // 101 above is taken as 100, which holds three steps, hence 90.
    EXPECT_EQ(0u, ScoreHistoryFirstLabel(31));
    EXPECT_EQ(30u, ScoreHistoryFirstLabel(32));
}

TEST(ScoreHistoryMath, RibbonSizesFollowTheSamplesAndTheWidth) {
    // {samples, scroll, width, n, m}
    struct Case {
        u32 count, scroll;
        float width;
        u32 n, m;
    };
    // With k samples in view, n is 3k - 2 and m is 9k - 12, so 10 samples give 28 and 78; fewer
    // than two give nothing. The scroll takes samples off the front, 16 leaving 2 of 10 and 18
    // only 1. The whole part of the width caps k: 1000 samples at 100.7 count as 100, giving 298
    // and 888.
    const Case cases[] = {
        {0, 0, 512, 0, 0},    {1, 0, 512, 0, 0},          {2, 0, 512, 4, 6},           {3, 0, 512, 7, 15},
        {10, 0, 512, 28, 78}, {1000, 0, 512, 1534, 4596}, {1000, 0, 100.7f, 298, 888}, {10, 18, 512, 0, 0},
        {10, 16, 512, 4, 6},  {10, 14, 512, 7, 15},       {10, 2, 1.5f, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that the zeros are written by the call and not left over.
        u32 n = 99, m = 99;
        ScoreHistoryCounts(c.count, c.scroll, c.width, &n, &m);
        EXPECT_EQ(c.n, n) << c.count << " " << c.scroll << " " << c.width;
        EXPECT_EQ(c.m, m) << c.count << " " << c.scroll << " " << c.width;
    }
    // This is what lies beyond the view at 2 units a sample: 300 samples make 600, less the whole
    // 512, leaves 88. The 200 units of 100 samples fit, so the result is 0 and does not wrap.
    EXPECT_EQ(0u, ScoreHistoryContentWidth(100, 512));
    EXPECT_EQ(88u, ScoreHistoryContentWidth(300, 512.9f));
}

TEST(ScoreHistoryMath, ARibbonHoldsItsSamplesAndIndexesOnlyItsVertices) {
    const float height = 267;  // 255 units above the bottom margin
    struct Case {
        std::vector<u32> samples;
        u32 scroll;
    };
    const Case cases[] = {{{100, 100, 100, 100, 100}, 0},
                          {{0, 40, 200, 10, 10, 255, 3, 90}, 0},
                          {{0, 40, 200, 10, 10, 255, 3, 90}, 4},
                          {{5, 250, 5, 250, 5, 250}, 0}};
    for (const Case& c : cases) {
        std::vector<float> v;
        std::vector<u16> idx;
        ScoreHistoryBuildLine(c.samples, c.scroll, 512, height, &v, &idx);
        u32 n = 0, m = 0;
        ScoreHistoryCounts((u32)c.samples.size(), c.scroll, 512, &n, &m);
        // A vertex is five floats, x and y first. The built arrays must match ScoreHistoryCounts
        // exactly, as both describe the same ribbon.
        ASSERT_EQ(n * 5, v.size());
        ASSERT_EQ(m, idx.size());
        // An index of n or more would point past the last vertex.
        for (u16 i : idx) EXPECT_LT(i, n);
        // Every vertex lies within the ribbon's reach of the samples' range, and right of
        // the view's start.
        for (size_t i = 0; i < v.size(); i += 5) {
            EXPECT_GE(v[i], (float)c.scroll - 2);
            // The lowest sample, 0, sits on the bottom margin of 12; the 3 units allow for the
            // ribbon's reach around it.
            EXPECT_GE(v[i + 1], 12 - 3.0f);
            EXPECT_LE(v[i + 1], height + 3.0f);
        }
    }
    // A flat line: the ribbon is 3 units high around the sample's height.
    std::vector<float> v;
    std::vector<u16> idx;
    ScoreHistoryBuildLine({100, 100, 100, 100}, 0, 512, height, &v, &idx);
    // At this height a sample's value maps one to one above the margin, so 100 lies at 100 + 12 =
    // 112, with each vertex 1.5 above or below it.
    for (size_t i = 0; i < v.size(); i += 5) EXPECT_NEAR(1.5f, fabsf(v[i + 1] - 112), 1e-4) << i / 5;
    EXPECT_FLOAT_EQ(0, v[0]);
    // v[10] is the third vertex's x, one sample along: 15 samples span a label step of 32 units.
    EXPECT_FLOAT_EQ(32.0f / 15.0f, v[10]);
}

// ---- the windows, on the game thread ----

class ScoreWindows : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        // Supplies the control procedures for the windows' children; the chart tests use the drop
        // list as child 1 and the scroll bar as child 2.
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
            c.dropList = UiCtlDropListProc;
            c.scroll = UiCtlScrollProc;
            c.tip = UiCtlTipProc;
        });
        ScoreInstall(true);
        StartLocal();
        In([] { FrSetScreenSize(1000, 800); });
    }
    // Destroys the frames first, while the score code and the shell are still installed, then
    // undoes SetUp in reverse order.
    void TearDown() override {
        if (ctx_)
            In([this] {
                for (HFrame f : made_)
                    if (FrIsValid(f)) FrDestroy(f);
            });
        ScoreInstall(false);
        GmShellInstall(nullptr);
        GmAgents::TearDown();
    }
    // Creates a window at a fixed place and runs a layout pass before returning. For the summary,
    // param is the address of its first notice, which the caller keeps alive during the call.
    HFrame Make(u32 id, FrProc proc, uintptr_t param, float w, float h) {
        HFrame f = 0;
        In([&] {
            f = FrCreate(0, 0, id, proc, param, nullptr);
            FrSetRectAnchored(f, FrPoint{100, 100}, FrSize{w, h});
            FrLayoutPass();
        });
        made_.push_back(f);
        return f;
    }
    std::string TextOf(HFrame f) {
        std::string out;
        In([&] {
            Array<wchar> text;
            text.Construct();
            CtlTextGetSourceText(f, &text);
            // The description is copied into a string before the array's storage is freed.
            out = text.count ? Describe(text.data) : "";
            text.FreeStorage();
        });
        return out;
    }
    u32 ColourOf(HFrame f) {
        u32 c = 0;
        In([&] { FrSendMsg(f, 71, nullptr, &c); });
        return c;
    }
    // Gives 0 when there is no such child, which the tests use to check that a part is absent.
    HFrame Child(HFrame f, u32 id) {
        return OnGame([&] { return FrGetChild(f, id); });
    }
    std::vector<HFrame> made_;
};

// Copies the formatted text into a string of its own. The notices hold bare pointers into such
// strings, so a test keeps them in locals for as long as it sends the notices.
std::u16string Lit(const char16_t* s) { return (const char16_t*)TextFormat(8, 7u, (const wchar*)s, 0u); }

TEST_F(ScoreWindows, TheSummarySwitchesToTwoTextsAndGlowsOnlyOverAChangedOne) {
    const std::u16string a = Lit(u"10"), b = Lit(u"20"), c = Lit(u"21");
    // A null second text asks for the single form. In the summary, child 4 is the single text, 0
    // and 1 are the left and right team texts, and 2 and 3 the glows over them.
    ChCliScoreTextNotice single{0, (const wchar*)a.c_str(), 0, nullptr, 0};
    HFrame s = Make(100, ScoreSummaryProc, (uintptr_t)&single, 400, 60);
    ASSERT_NE(0u, Child(s, 4));
    EXPECT_EQ(0xFFFFFFFFu, ColourOf(Child(s, 4)));
    EXPECT_EQ(0u, Child(s, 0));
    EXPECT_EQ(0u, Child(s, 1));

    ChCliScoreTextNotice teams{1, (const wchar*)a.c_str(), 2, (const wchar*)b.c_str(), 0};
    In([&] { FrSendMsg(s, 70, &teams, nullptr); });
    EXPECT_EQ(0u, Child(s, 4)) << "the single text goes when the teams come";
    ASSERT_NE(0u, Child(s, 0));
    ASSERT_NE(0u, Child(s, 1));
    EXPECT_EQ(ConstColorGetTeamAlt(1), ColourOf(Child(s, 0)));
    EXPECT_EQ(ConstColorGetTeamAlt(2), ColourOf(Child(s, 1)));
    EXPECT_EQ(0u, Child(s, 2)) << "the first texts of the teams are no change";
    EXPECT_EQ(0u, Child(s, 3));

    // The same notice again: equal texts must not start a glow.
    In([&] { FrSendMsg(s, 70, &teams, nullptr); });
    EXPECT_EQ(0u, Child(s, 2));
    EXPECT_EQ(0u, Child(s, 3));

    // Only the right-hand text differs, 20 becoming 21, so glow 3 appears and glow 2 does not.
    ChCliScoreTextNotice changed{1, (const wchar*)a.c_str(), 2, (const wchar*)c.c_str(), 0};
    In([&] { FrSendMsg(s, 70, &changed, nullptr); });
    EXPECT_EQ(0u, Child(s, 2));
    EXPECT_NE(0u, Child(s, 3)) << "a changed right-hand text glows over it";
    EXPECT_EQ("8{7:'21'}", TextOf(Child(s, 1)));
}

TEST_F(ScoreWindows, TheFirstRecordOfASummaryNeverGlows) {
    const std::u16string a = Lit(u"1"), b = Lit(u"2");
    // Here the team texts come with the creation itself, not with a later message, and still count
    // as first texts.
    ChCliScoreTextNotice teams{3, (const wchar*)a.c_str(), 4, (const wchar*)b.c_str(), 0};
    HFrame s = Make(100, ScoreSummaryProc, (uintptr_t)&teams, 400, 60);
    EXPECT_NE(0u, Child(s, 0));
    EXPECT_EQ(0u, Child(s, 2));
    EXPECT_EQ(0u, Child(s, 3));
}

TEST_F(ScoreWindows, BoxesFollowTheMissionClientAndGlowOnANewTitle) {
    HFrame host = Make(0, ScoreBoxHostProc, 0, 466, 208);
    const std::u16string label = Lit(u"Flags"), t1 = Lit(u"3"), t2 = Lit(u"4");
    // Adding to an index that exists updates its box. Within a box, child 0 is the glow, 1 the
    // icon, 3 the title and 4 the label.
    auto set = [&](u32 index, const std::u16string& title, u32 icon, u32 flags = 0) {
        In([&] {
            MsnScoreAdd(MsCliGetCtx(), index, flags, 0, (const wchar*)label.c_str(), 0xFF00FF00u,
                        (const wchar*)title.c_str(), 0xFFFF0000u, icon, 2);
        });
    };
    set(2, t1, 18);
    HFrame box = Child(host, 2);
    ASSERT_NE(0u, box);
    EXPECT_EQ("8{7:'Flags'}", TextOf(Child(box, 4)));
    EXPECT_EQ("8{7:'3'}", TextOf(Child(box, 3)));
    EXPECT_EQ(0xFFFF0000u, ColourOf(Child(box, 3)));
    EXPECT_EQ(0u, Child(box, 1)) << "icon kind 18 has no cell";
    EXPECT_EQ(0u, Child(box, 0)) << "a new box does not glow";

    set(2, t1, 18);
    // The same frame handle shows that the box was updated in place, not destroyed and made again.
    EXPECT_EQ(box, Child(host, 2));
    EXPECT_EQ(0u, Child(box, 0)) << "the same title again is no change";
    set(2, t2, 18);
    EXPECT_NE(0u, Child(box, 0)) << "a new title glows";

    In([] { MsnScoreRemove(MsCliGetCtx(), 2); });
    EXPECT_EQ(0u, Child(host, 2));
}

TEST_F(ScoreWindows, AnExpiredCountdownShowsZero) {
    HFrame host = Make(0, ScoreBoxHostProc, 0, 466, 208);
    In([] {
        MsnScoreAdd(MsCliGetCtx(), 1, 2, 1000, nullptr, 0, nullptr, 0, 18, 1);
        // The stop at 5000 lies beyond the 1000 given above, so the time left would be negative
        // and has to be shown as zero.
        MsnScoreStop(MsCliGetCtx(), 1, 5000);
    });
    HFrame box = Child(host, 1);
    ASSERT_NE(0u, box);
    HFrame timer = Child(box, 2);
    ASSERT_NE(0u, timer);
    In([&] {
        // Sends the box its timer message directly, so the clock text is refreshed without waiting
        // for real time to pass.
        FrTimerMsg t{0, 0.5f};
        FrMsgSend(FrResolve(box), FR_MSG_TIMER, &t, nullptr);
    });
    EXPECT_EQ(Describe(ConstTimeFormatClock(0)), TextOf(timer));
}

TEST_F(ScoreWindows, TheChartKeepsItsPlotModeForTheRun) {
    // The mode outlives the chart windows, so the test sets its starting value and puts it back at
    // the end.
    In([] { ScoreSetPlotMode(2); });
    HFrame chart = Make(59, ScoreChartProc, 0, 500, 300);
    HFrame list = Child(chart, 1);
    ASSERT_NE(0u, list);
    i32 selected = -1;
    In([&] { FrSendMsg(list, 76, &selected, nullptr); });
    EXPECT_EQ(0, selected) << "a fresh run starts with the entry of value 2";
    In([&] {
        // Acts as the drop list reporting that entry 2 was chosen. Entry numbers and mode values
        // differ: entry 0 stands for mode 2, and entry 2 for mode 1.
        FrNotifyRecord n{list, 1, 6, (void*)(uintptr_t)2, nullptr};
        FrMsgSend(FrResolve(chart), FR_MSG_NOTIFY, &n, nullptr);
    });
    EXPECT_EQ(1u, ScorePlotMode());
    In([&] { FrDestroy(chart); });
    // A second chart has to open on entry 2, which it can only know from the kept mode.
    HFrame again = Make(59, ScoreChartProc, 0, 500, 300);
    In([&] { FrSendMsg(Child(again, 1), 76, &selected, nullptr); });
    EXPECT_EQ(2, selected);
    In([] { ScoreSetPlotMode(2); });
}

TEST_F(ScoreWindows, ScrollingBackFromNearTheStartStopsAtZero) {
    HFrame chart = Make(59, ScoreChartProc, 0, 500, 300);
    HFrame scroll = Child(chart, 2);
    In([&] {
        const u32 range[2] = {0, 1000};
        FrSendMsg(scroll, 79, (void*)range, nullptr);
        FrSendMsg(scroll, 78, (void*)(uintptr_t)20, nullptr);
        // Code 7 steps back by 32; from position 20 that would pass the start, so the bar must end
        // at 0.
        FrNotifyRecord n{scroll, 2, 7, nullptr, nullptr};
        FrMsgSend(FrResolve(chart), FR_MSG_NOTIFY, &n, nullptr);
    });
    u32 at = 99;
    In([&] { FrSendMsg(scroll, 73, nullptr, &at); });
    EXPECT_EQ(0u, at);
}

TEST_F(ScoreWindows, TheViewFollowsNewSamplesOnlyNearTheEnd) {
    HFrame chart = Make(59, ScoreChartProc, 0, 500, 300);
    HFrame scroll = Child(chart, 2);
    auto grow = [&](u32 beyond) {
        In([&] {
            // Stands in for the graph, child 0, reporting how many units of content lie beyond the
            // view.
            FrNotifyRecord n{Child(chart, 0), 0, 6, (void*)(uintptr_t)beyond, nullptr};
            FrMsgSend(FrResolve(chart), FR_MSG_NOTIFY, &n, nullptr);
        });
    };
    auto position = [&] {
        u32 at = 0;
        In([&] { FrSendMsg(scroll, 73, nullptr, &at); });
        return at;
    };
    // The graph shows what the bar says: the followed position is the bar's own, as the bar
    // keeps it within its range.
    auto graph = [&] {
        u32 look[4] = {};
        // The first of the four returned values is the graph's own scroll position.
        In([&] { FrSendMsg(Child(chart, 0), 73, nullptr, look); });
        return look[0];
    };
    grow(100);
    const u32 end = position();
    EXPECT_GT(end, 0u) << "at the start, which was the end, the view follows";
    EXPECT_EQ(end, graph());
    grow(200);
    EXPECT_GT(position(), end);
    EXPECT_EQ(position(), graph());
    // Position 10 is well short of the end at 200, so the growth that follows must not move the
    // view.
    In([&] { FrSendMsg(scroll, 78, (void*)(uintptr_t)10, nullptr); });
    grow(300);
    EXPECT_EQ(10u, position()) << "a view scrolled back stays";
    // Repeating the same extent must not pull the view to the end either.
    grow(300);
    EXPECT_EQ(10u, position());
}

}  // namespace
