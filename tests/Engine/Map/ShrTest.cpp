// Shore strips: the reader and its refusals, the strip geometry of open and closed chains, the
// window of cells that follows the camera and keeps the cells it still covers, the wash
// curve and the strip colour.
#include <gtest/gtest.h>
#include <math.h>

#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/Shr.h"
#include "Support/TestLog.h"

namespace shrtest {
namespace {

using MapFile::Bytes;
using MapFile::ShoreChain;

// 16 x 16 chunks.
const float kRect[4] = {0, 0, 16 * 3072.0f, 16 * 3072.0f};

class ShrTest : public MapTest::Fixture {};

ShrChain Chain(std::vector<Vec2> points, bool closed) {
    ShrChain c = {};
    c.points = points;
    c.closed = closed;
    c.height = 9;
    c.opacity = 1;
    c.textureSize[0] = c.textureSize[1] = 128;
    return c;
}

TEST_F(ShrTest, ImportReadsChainsAndRefusesBadOnes) {
    const ShoreChain good = {1, 5, 0.5f, 2, {{0, 0}, {100, 0}, {100, 100}}, 1};
    Bytes b = MapFile::Shore({good, {0, 3, 1, 0, {{5, 5}}, 0}});
    MapShore* s = ShrImport(kRect, (u32)b.size(), b.data(), (const wchar*)u"a.dds\0b.dds\0");
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(2u, s->chains.size());
    EXPECT_EQ(1u, s->chains[0].closed);
    EXPECT_EQ(u"b.dds", s->chains[0].texture);
    EXPECT_FLOAT_EQ(100.0f, s->chains[0].bounds[2]);
    EXPECT_EQ(1u, s->chains[1].points.size()) << "a chain of one point imports";
    ShrDestroy(s);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes cut = MapFile::Shore({good});
    cut.resize(cut.size() - 12);
    Bytes noEnd = MapFile::Shore({good});
    noEnd.resize(noEnd.size() - 5);
    Bytes magic = MapFile::Shore({});
    magic[0] ^= 1;
    Bytes version = MapFile::Shore({});
    version[4] = 2;
    Bytes many = MapFile::Shore({});
    many[8] = 200;  // chains past the data
    const Case cases[] = {
        {"opacity above 1", MapFile::Shore({{0, 1, 1.5f, 0, {{0, 0}, {1, 1}}, 0}})},
        {"opacity below 0", MapFile::Shore({{0, 1, -0.1f, 0, {{0, 0}, {1, 1}}, 0}})},
        {"no points", MapFile::Shore({{0, 1, 1, 0, {}, 0}})},
        {"texture past the list", MapFile::Shore({{0, 1, 1, 0, {{0, 0}, {1, 1}}, 2}})},
        {"truncated chain", cut},
        {"no end marker", noEnd},
        {"magic", magic},
        {"version", version},
        {"count past the data", many},
    };
    TestLogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(nullptr, ShrImport(kRect, (u32)c.bytes.size(), c.bytes.data(), (const wchar*)u"a.dds\0b.dds\0"))
            << c.what;
}

TEST_F(ShrTest, OpenAndClosedStrips) {
    std::vector<ShrVertex> v;
    std::vector<u16> ix;
    const float cell[4] = {-1000, -1000, 1000, 1000};
    // An open chain of two points: one quad whose inner vertices are fully transparent.
    ShrChain open = Chain({{0, 0}, {100, 0}}, false);
    ASSERT_TRUE(ShrBuildStrip(&open, cell, &v, &ix));
    ASSERT_EQ(4u, v.size());
    EXPECT_EQ(6u, ix.size());
    for (const ShrVertex& x : v) EXPECT_EQ(0u, x.colour >> 24);
    EXPECT_FLOAT_EQ(8.0f, v[1].z) << "inner edge at W - 1";
    EXPECT_FLOAT_EQ(4.0f, v[0].z) << "outer edge at (W - 1) / 2";
    float s = 128.0f * 6 / 7;
    // Left perpendicular of (100, 0) is (0, 100): the outer edge lies at +y (the fold fix may
    // exchange the two outer vertices, so compare as a set).
    EXPECT_NEAR(s, fmaxf(v[0].y, v[2].y), 1e-3f);
    EXPECT_NEAR(100.0f * 7 / 6 / 128, fmaxf(v[2].u, v[3].u), 1e-5f);
    // A closed chain of four points: four segments, every vertex of the start opaque inside.
    ShrChain square = Chain({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
    ASSERT_TRUE(ShrBuildStrip(&square, cell, &v, &ix));
    EXPECT_EQ(4u * 6, ix.size());
    EXPECT_EQ(255u, v[1].colour >> 24);
    // With k = 1 the corner normal averages its two segments: at (0, 0) the left
    // perpendiculars of (0, -100) and (100, 0) give the diagonal. (The fold fix may have moved
    // the corner's outer vertex to its neighbour's place, so look for it.)
    bool found = false;
    for (const ShrVertex& x : v)
        found = found || (fabsf(x.x - s * 0.70710678f) < 1e-2f && fabsf(x.y - s * 0.70710678f) < 1e-2f);
    EXPECT_TRUE(found);
    // One point: nothing to draw.
    ShrChain dot = Chain({{5, 5}}, true);
    EXPECT_FALSE(ShrBuildStrip(&dot, cell, &v, &ix));
    ShrChain dotOpen = Chain({{5, 5}}, false);
    EXPECT_FALSE(ShrBuildStrip(&dotOpen, cell, &v, &ix));
}

TEST_F(ShrTest, ASegmentCrossingCellsEndsInItsFirstCell) {
    std::vector<ShrVertex> v;
    std::vector<u16> ix;
    ShrChain c = Chain({{3000, 10}, {3100, 10}, {3200, 10}}, false);
    const float first[4] = {0, 0, 3072, 3072}, second[4] = {3072, 0, 6144, 3072};
    ASSERT_TRUE(ShrBuildStrip(&c, first, &v, &ix));
    EXPECT_EQ(4u, v.size()) << "the crossing segment, with its own end vertices";
    EXPECT_FLOAT_EQ(3100.0f, v[3].x);
    ASSERT_TRUE(ShrBuildStrip(&c, second, &v, &ix));
    EXPECT_EQ(4u, v.size());
    EXPECT_FLOAT_EQ(3100.0f, v[1].x);
}

TEST_F(ShrTest, TheWindowFollowsTheCameraAndKeepsItsCells) {
    const float at = 8 * 3072;
    const ShoreChain c = {0, 5, 1, 1, {{at + 100, at + 100}, {at + 600, at + 100}}, 0};
    Bytes b = MapFile::Shore({c});
    MapShore* s = ShrImport(kRect, (u32)b.size(), b.data(), (const wchar*)u"surf.dds\0");
    ASSERT_NE(nullptr, s);
    TestLogCapture log;
    Vec3 eye = {8 * 3072 + 10, 8 * 3072 + 10, -500};
    ShrUpdate(s, &eye, 0.1f, 0);
    EXPECT_EQ((std::vector<i32>{3, 3, 13, 13}), std::vector<i32>(s->window, s->window + 4));
    EXPECT_EQ(1u, log.Count("Could not get texture dimensions for shore texture.")) << "read once per chain";
    ShrCell* kept = ShrGetCell(s, 8, 8);
    ASSERT_NE(nullptr, kept);
    u32 serial = kept->built;
    EXPECT_EQ(1u, kept->strips) << "the chain lies in the camera's chunk";
    // Within the chunk: nothing changes.
    eye.x += 1000;
    ShrUpdate(s, &eye, 0.1f, 0);
    EXPECT_EQ(serial, ShrGetCell(s, 8, 8)->built);
    // One chunk east: the window moves by one column and the chunks it still covers keep
    // their cells.
    eye.x += 3072;
    ShrUpdate(s, &eye, 0.1f, 0);
    EXPECT_EQ((std::vector<i32>{4, 3, 14, 13}), std::vector<i32>(s->window, s->window + 4));
    ASSERT_NE(nullptr, ShrGetCell(s, 8, 8));
    EXPECT_EQ(serial, ShrGetCell(s, 8, 8)->built);
    EXPECT_EQ(nullptr, ShrGetCell(s, 3, 8));
    EXPECT_NE(nullptr, ShrGetCell(s, 13, 8));
    // At the map's corner the window is clipped to the chunks that exist.
    eye = {1, 1, 0};
    ShrUpdate(s, &eye, 0.1f, 0);
    EXPECT_EQ((std::vector<i32>{0, 0, 5, 5}), std::vector<i32>(s->window, s->window + 4));
    ShrDestroy(s);
}

TEST(ShrWave, TheWashCurve) {
    struct Case {
        float t, offset, alpha;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        {0, -1, 0.5f},
        {0.25f, 1.0625f * sinf(pi / 4) - 1, 0.4f * powf(0.5f, 8) + 0.5f},
        {0.5f, 0.0625f, 0.9f},
        {0.75f, 1.0625f * cosf(pi / 8) - 1, 0.9f * cosf(pi / 4)},
    };
    for (const Case& c : cases) {
        ShrWave w = ShrWaveAt(c.t);
        EXPECT_NEAR(c.offset, w.offset, 1e-5f) << c.t;
        EXPECT_NEAR(c.alpha, w.alpha, 1e-5f) << c.t;
    }
}

TEST_F(ShrTest, StripColourClampsALightFromBelow) {
    MapShore* s = ShrCreate(kRect);
    const u8 sun[3] = {200, 100, 50}, ambient[3] = {20, 40, 60};
    const Vec3 up = {0, 0, 1}, below = {0, 0, -1};
    ShrSetLighting(s, &up, sun, 1.0f, ambient, 0.5f);
    EXPECT_EQ((u32)floorf((20 * 0.5f / 255 + 200.0f / 255) * 255), s->colour[0]);
    ShrSetLighting(s, &below, sun, 1.0f, ambient, 0.5f);
    EXPECT_EQ(0, s->colour[0]) << "negative, clamped to 0";
    EXPECT_EQ(0, s->colour[1]);
    ShrSetLighting(s, &up, sun, 4.0f, ambient, 1.0f);
    EXPECT_EQ(255, s->colour[0]) << "at most 255";
    ShrDestroy(s);
}

}  // namespace

}  // namespace shrtest
