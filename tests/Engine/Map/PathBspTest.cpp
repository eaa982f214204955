// The segment BSP of the path build: the cut lists of a new segment against the earlier ones
// (ends shared, crossings, endpoints passed, collinear overlaps covered or covering) and what it
// stores.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Engine/Map/PathBuild.h"

namespace {

// A segment between two points, its upper endpoint first.
PathBuildSegment Seg(double ax, double ay, double bx, double by) {
    if (by > ay || (by == ay && bx > ax)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    return {ax, ay, bx, by, bx - ax, by - ay, 0, -1};
}

using Cuts = std::vector<std::pair<double, u32>>;

// Inserts the segments in order; the cut list and the trimmed copy of the last.
Cuts Insert(PathSegmentBsp* bsp, const std::vector<PathBuildSegment>& segments, PathBuildSegment* trimmed = nullptr) {
    Cuts out;
    for (const PathBuildSegment& s : segments) {
        std::vector<PathCut> cuts;
        PathBuildSegment t;
        bsp->Cut(s, &t, &cuts);
        out.clear();
        for (const PathCut& c : cuts) out.push_back({c.t, c.newVertex});
        if (trimmed) *trimmed = t;
    }
    return out;
}

TEST(PathBsp, CutListsAgainstEarlierSegments) {
    struct Case {
        const char* what;
        std::vector<PathBuildSegment> segments;  // the last is the one looked at
        Cuts cuts;
    } cases[] = {
        {"the first segment", {Seg(0, 0, 10, -10)}, {{0, 1}, {1, 1}}},
        {"starting at an earlier endpoint", {Seg(0, 0, 0, -100), Seg(0, 0, 100, -50)}, {{0, 0}, {1, 1}}},
        {"ending at an earlier endpoint", {Seg(0, 0, 0, -100), Seg(100, 50, 0, 0)}, {{0, 1}, {1, 0}}},
        {"crossing in both interiors", {Seg(0, 100, 0, -100), Seg(-50, 50, 50, -50)}, {{0, 1}, {0.5, 1}, {1, 1}}},
        {"passing an earlier endpoint", {Seg(0, 0, 100, -20), Seg(-50, 50, 50, -50)}, {{0, 1}, {0.5, 0}, {1, 1}}},
        {"apart", {Seg(0, 100, 0, -100), Seg(50, 50, 60, -50)}, {{0, 1}, {1, 1}}},
        {"on a longer collinear one", {Seg(0, 100, 0, -100), Seg(0, 50, 0, -50)}, {}},
        {"its head on a collinear one", {Seg(0, 100, 0, 0), Seg(0, 50, 0, -50)}, {{0.5, 0}, {1, 1}}},
        {"its tail on a collinear one", {Seg(0, 0, 0, -100), Seg(0, 50, 0, -50)}, {{0, 1}, {0.5, 0}}},
        {"around a shorter collinear one",
         {Seg(0, 20, 0, -20), Seg(0, 50, 0, -50)},
         {{0, 1}, {0.3, 0}, {0.7, 0}, {1, 1}}},
        // Through a crossing of two earlier segments and the end of a third: one cut, a new vertex
        // only when every cut there was.
        {"cuts at one place merge",
         {Seg(0, 100, 0, -100), Seg(-100, 100, 100, -100), Seg(0, 0, 50, -100), Seg(100, 100, -100, -100)},
         {{0, 1}, {0.5, 0}, {1, 1}}},
        {"two crossings at one place stay new",
         {Seg(0, 100, 0, -100), Seg(-100, 100, 100, -100), Seg(100, 100, -100, -100)},
         {{0, 1}, {0.5, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        PathSegmentBsp bsp(0);
        Cuts got = Insert(&bsp, c.segments);
        ASSERT_EQ(c.cuts.size(), got.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(c.cuts[i].first, got[i].first, 1e-12) << c.what << " cut " << i;
            EXPECT_EQ(c.cuts[i].second, got[i].second) << c.what << " cut " << i;
        }
    }
}

TEST(PathBsp, CoveredPartsAreTrimmedAndCoveredSegmentsNotStored) {
    PathSegmentBsp bsp(3);
    EXPECT_EQ(3u, bsp.Map());
    PathBuildSegment trimmed;
    Insert(&bsp, {Seg(0, 100, 0, 0)}, &trimmed);
    EXPECT_EQ(1u, bsp.NodeCount()) << "the root";
    // Its head covered: kept from y = 0 down, exactly.
    Insert(&bsp, {Seg(0, 50, 0, -50)}, &trimmed);
    EXPECT_EQ(0.0, trimmed.y0);
    EXPECT_EQ(-50.0, trimmed.y1);
    EXPECT_EQ(-50.0, trimmed.dy);
    u32 nodes = bsp.NodeCount();
    EXPECT_GT(nodes, 1u);
    // Wholly on earlier segments: nothing stored.
    std::vector<PathCut> cuts;
    bsp.Cut(Seg(0, 80, 0, -20), &trimmed, &cuts);
    EXPECT_TRUE(cuts.empty());
    EXPECT_EQ(nodes, bsp.NodeCount());
    // A segment straddling the line x = 0 is stored on both sides of every node on that line:
    // the root's two children each hold the trimmed segment, so four leaves.
    bsp.Cut(Seg(-50, -70, 50, -80), &trimmed, &cuts);
    EXPECT_EQ(3u, nodes);
    EXPECT_EQ(nodes + 4, bsp.NodeCount());
}

}  // namespace

namespace {

// The stream's steps as its format gives them: the minimal-standard generator (48271 mod
// 2^31 - 1), except that a step whose intermediate goes negative adds 2^31 where the true
// modulus would add 2^31 - 1. The standard library's engine agrees until that first happens.
u32 Step(u32* state) {
    u32 s = *state * 48271u - (*state / 44488u) * 0x7FFFFFFFu;
    if (s & 0x80000000u) s += 0x80000000u;
    return *state = s ? s : 0x075BD924u;
}

TEST(PathShuffle, TheOrderIsTheFixedPermutationOfTheSeededStream) {
    for (u32 n : {2u, 7u, 100u}) {
        std::vector<PathBuildSegment> segments;
        for (u32 i = 0; i < n; i++) segments.push_back(Seg(0, (double)i + 1, 1, 0));
        PathShuffleSegments(&segments);
        std::vector<u32> order(n), plain(n);
        for (u32 i = 0; i < n; i++) order[i] = plain[i] = i;
        u32 state = 123459876u;  // the seed 0 stands for
        std::minstd_rand standard(123459876u);
        for (u32 k = n; k-- > 0;) {
            std::swap(order[k], order[Step(&state) % n]);
            std::swap(plain[k], plain[standard() % n]);
        }
        for (u32 i = 0; i < n; i++) EXPECT_EQ((double)order[i] + 1, segments[i].y0) << n << " at " << i;
        if (n <= 7) { EXPECT_EQ(plain, order) << "the short shuffles agree with the standard engine"; }
    }
    std::vector<PathBuildSegment> one = {Seg(0, 1, 1, 0)};
    PathShuffleSegments(&one);
    EXPECT_EQ(1.0, one[0].y0);
}

}  // namespace
