// Render performance counters on the injected clock, and performance graphs.
#include <gtest/gtest.h>

#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTestUtil.h"
#include "Support/TestAssert.h"

namespace {

TEST(GrPerf, WindowStatisticsAtFiftyFramesPerSecond) {
    GrTestClock clock(130000000000000000ull, 5000);
    // Counters and the window are process-wide: measure from a long pause, so that only
    // the frames below stay in the window.
    clock.Advance(5000);
    GrPerfEndFrame();
    u32 framesBefore = GrPerfGetCounter(GR_PERF_FRAMES, 4);
    for (u32 i = 0; i < 100; i++) {
        clock.Advance(20);
        IGrPerfAdd(GR_PERF_TRIANGLES, 300);
        GrPerfEndFrame();
    }
    u32 window = GrPerfGetCounter(GR_PERF_FRAMES, 3);
    EXPECT_TRUE(window == 50 || window == 51) << window;
    EXPECT_EQ(framesBefore + 100, GrPerfGetCounter(GR_PERF_FRAMES, 4));
    EXPECT_EQ(300u, GrPerfGetCounter(GR_PERF_TRIANGLES, 0));
    EXPECT_EQ(300u, GrPerfGetCounter(GR_PERF_TRIANGLES, 2));
    EXPECT_EQ(300u * window, GrPerfGetCounter(GR_PERF_TRIANGLES, 3));
    IGrPerfAdd(GR_PERF_TRIANGLES, 7);
    EXPECT_EQ(7u, GrPerfGetCounter(GR_PERF_TRIANGLES, 1));
    // A second with no frame leaves the newest and the one before it.
    clock.Advance(3000);
    GrPerfEndFrame();
    EXPECT_EQ(1u, GrPerfGetCounter(GR_PERF_FRAMES, 3));
    EXPECT_ED_ASSERT_IN(GrPerfGetCounter(18, 0), "GrPerf");
    EXPECT_ED_ASSERT_IN(GrPerfGetCounter(0, 5), "GrPerf");
}

TEST(GrPerf, BackEndsAddOnlyTheirCounters) {
    for (u32 c = 0; c < GR_PERF_COUNTERS; c++) {
        bool allowed = c == 2 || c == 6 || c == 7 || (c >= 14 && c <= 17);
        if (allowed) {
            u32 before = GrPerfGetCounter(c, 1);
            GrPerfAdd(c, 3);
            EXPECT_EQ(before + 3, GrPerfGetCounter(c, 1)) << c;
        } else {
            EXPECT_ED_ASSERT_IN(GrPerfAdd(c, 1), "GrPerf");
        }
    }
}

TEST(GrPerfGraph, CreationChecksAndServices) {
    GrTestBackEnd be{GR_BACKEND_DX9};
    HGrDevice dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    const wchar* names[2] = {u"sent", u"received"};
    const u32 colours[2] = {0xFF0000FF, 0xFF00FF00};
    const f32 range[2] = {0, 50};
    const wchar* labels[33];
    for (auto& l : labels) l = u"x";
    EXPECT_ED_ASSERT_IN(GrPerfGraphCreate(u"t", 2, names, colours, range, 33, labels), "GrPerf");
    EXPECT_ED_ASSERT_IN(GrPerfGraphCreate(u"t", 0, names, colours, range, 0, nullptr), "GrPerf");
    EXPECT_ED_ASSERT_IN(GrPerfGraphCreate(nullptr, 2, names, colours, range, 0, nullptr), "GrPerf");
    HGrPerfGraph g = GrPerfGraphCreate(u"Traffic", 2, names, colours, range, 2, labels);
    auto* obj = GrCast<CIGrPerfGraph>(g, GR_KIND_PERF_GRAPH);
    u32 id = obj->id;

    const wchar* title;
    u32 series = 0, labelCount = 0, toggles = 0;
    const wchar* const* gotNames;
    const wchar* const* gotLabels;
    const u32* gotColours;
    f32 gotRange[2];
    GrPerfGraphSetBackEndWord(id, 0x5);
    g_grDdiServices.perfGraphGetData(id, &title, &series, &gotNames, &gotColours, gotRange, &labelCount,
                                     &gotLabels, &toggles);
    EXPECT_EQ(std::u16string(u"Traffic"), std::u16string(title));
    EXPECT_EQ(2u, series);
    EXPECT_EQ(std::u16string(u"received"), std::u16string(gotNames[1]));
    EXPECT_EQ(0xFF00FF00u, gotColours[1]);
    EXPECT_EQ(50.0f, gotRange[1]);
    EXPECT_EQ(2u, labelCount);
    EXPECT_EQ(0x5u, toggles);

    // Each sample is a PerfHudData record on the default device pointing at the buffer.
    be.Clear();
    const f32 s1[2] = {1, 2}, s2[2] = {3, 4};
    GrPerfGraphAddSample(g, s1);
    GrPerfGraphAddSample(g, s2);
    GrDeviceFlush(dev);
    auto recs = be.Ops(DDI_OP_PERF_HUD_DATA);
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ(id, recs[1].words[2]);
    EXPECT_EQ(3.0f, recs[0].ptr<const f32*>(3)[0]);  // both show the later values

    // A destroyed graph reads as empty, releases its id on the devices holding it.
    GrIdMark(GrDevFromHandle(dev)->id, GR_KIND_PERF_GRAPH, id);
    HandleClose(g);
    series = labelCount = 9;
    GrPerfGraphGetData(id, &title, &series, &gotNames, &gotColours, gotRange, &labelCount, &gotLabels, &toggles);
    EXPECT_EQ(0u, series);
    EXPECT_EQ(0u, labelCount);
    be.Clear();
    GrDeviceFlush(dev);
    ASSERT_EQ(1u, be.Ops(DDI_OP_RELEASE_RESOURCE).size());
    EXPECT_ED_ASSERT_IN(GrPerfGraphSetBackEndWord(id, 1), "grint");
    HandleClose(dev);
}

}  // namespace
