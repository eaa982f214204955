/*
 * Decodes one hand-built packed geometry chunk and checks the result byte by byte, then damages it
 * in one way at a time and expects a refusal. Geo holds the values that vary and Build lays them
 * out in packed order; MakeImage wraps the bytes, MdlBloatImages unpacks them and ReadImage splits
 * the output into chunks. The expected offsets follow directly from the sizes Build writes, so the
 * two must be changed together.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Support/TestLog.h"

namespace {

// The parts of a packed geometry chunk that the cases change.
struct Geo {
    // Section bits: 0x02 adds the lights, 0x08 the geoset and 0x200 the streaks. Build writes
    // bytes for these three alone, so setting another bit announces data that is not there.
    u32 flags = 0x02 | 0x08 | 0x200;
    u32 lights = 1;
    u32 index2 = 2;
    u16 normalA = 0x7FFF, normalB = 0x3FFF;
    u16 uRunLast = 1;
    u32 streaks = 1;
    bool trailing = false;

    Bytes Build() const {
        Bytes h;
        h.u32_(38).u32_(0).u32_(flags).u32_(0x51).u32_(0x52).u32_(0);
        // The word 0x8000 ends up at offset 4 of collision chunk 4012, and is also the flags value
        // logged when the chunk fails.
        h.u8_(1).u8_(1).u16_(1).u8_(1).u8_(1).u16_(1).u32_(1).u32_(0x8000).f32_(0).f32_(0);
        // As many records are written as are announced, so the case with five lights fails on the
        // count and not on missing bytes. The streaks below work the same way.
        if (flags & 0x02) h.u32_(lights).fill(28 * (size_t)lights, 7);
        h.fill(8, 1).fill(10, 2);                                // material and its stage (revision 1)
        h.fill(9, 3).fill(4, 4);                                 // binary material and its stage
        h.u32_(5).u32_(6).raw({'c', 'o', 'l', 0}).u32_(8).u32_(9);  // constant with its name, value entry
        if (flags & 0x08) {
            h.u32_(1);
            // flags: first extra vector, second-word flag; word 1; i 3; v 3; u 1; g 2; p 2; k 1.
            h.u32_(0x08 | 0x20).u32_(0x10007).u32_(3).u32_(3).u32_(1).u32_(2).u32_(2).u32_(1);
            h.u16_(0).u16_(1).u16_(index2);
            for (int v = 0; v < 3; ++v) h.f32_(v).f32_(10 + v).f32_(20 + v);
            for (int v = 0; v < 3; ++v) h.u16_(normalA).u16_(normalB);
            for (int v = 0; v < 3; ++v) h.u16_(0xFFFF).u16_(0x3FFF);
            // Whole parts of the texture coordinates, as runs: 2 runs for u and 1 for v, then the
            // u lengths 2 and uRunLast, the v length 3, the u values 1 and -2 and the v value 0.
            // The lengths must cover the 3 vertices.
            h.u16_(2).u16_(1).u16_(2).u16_(uRunLast).u16_(3).u16_(1).u16_((u16)-2).u16_(0);
            // Fractions as u, v pairs over 65535, added to the run values. Vertex 2 gets u = -2 +
            // 32768/65535, about -1.5.
            h.u16_(0).u16_(65535).u16_(65535).u16_(0).u16_(32768).u16_(0);
            // The counts 2 and 1 give vertices 0 and 1 palette 0 and vertex 2 palette 1. The four
            // bytes after them are widened to u32 in the output.
            h.u16_(2).u16_(1).u8_(4).u8_(5).u8_(9).u8_(11).fill(12, 0x66);
        }
        if (flags & 0x200) h.u32_(streaks).u32_(1).fill(16 * (size_t)streaks, 0x11).fill(84, 0x12);
        if (trailing) h.u8_(0);
        return h;
    }
};

// Copies the bytes because the floats lie at odd offsets in the chunk; the caller must keep at + 4
// within the data.
float F(const std::vector<u8>& b, size_t at) {
    float f;
    memcpy(&f, &b[at], 4);
    return f;
}

TEST(MdlBloatGeom, GeosetDecodedIntoVertices) {
    Array<u8> model, collision;
    std::vector<u8> packed = MakeImage(2, {{3000, Geo().Build().b}});
    ASSERT_EQ(1u, MdlBloatImages("m", (u32)packed.size(), packed.data(), &model, &collision));
    auto chunks = ReadImage(model.data, model.count);
    ASSERT_TRUE(chunks.count(4000));
    const std::vector<u8>& c = chunks[4000];
    EXPECT_EQ(1u, c[0x30]);
    EXPECT_EQ(1u, Get32(c, 0x44));
    EXPECT_EQ(1u, c[0x31]);
    EXPECT_EQ(1u, c[0x32]);
    EXPECT_EQ(0x8000u, Get32(ReadImage(collision.data, collision.count)[4012], 4));
    // Header of 84 bytes, light, material with stage, binary material with stage, constant, name,
    // value entry: 163. The count words that precede the lights and geosets in the packed chunk do
    // not appear here.
    size_t at = 84 + 28 + 18 + 13 + 8 + 4 + 8;
    EXPECT_EQ(0x0007u, Get16(c, at));
    EXPECT_EQ(1u, Get16(c, at + 2));
    EXPECT_EQ(3u, Get32(c, at + 4));
    EXPECT_EQ(3u, Get32(c, at + 8));
    EXPECT_EQ(3u, Get32(c, at + 12));
    EXPECT_EQ(3u, Get32(c, at + 16));
    EXPECT_EQ(0x1017u, Get32(c, at + 20));  // palette from the two bone groups
    // Skips the geoset's 36-byte header and its three u16 indices.
    at += 36 + 6;
    // Vertices of 48 bytes: position, palette, normal, extra vector, texture set 0.
    const float u[3] = {1.0f, 2.0f, -2.0f + 32768.0f / 65535.0f};
    const float v[3] = {1.0f, 0.0f, 0.0f};
    const u32 palette[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        size_t p = at + 48 * i;
        EXPECT_EQ(10.0f + i, F(c, p + 4));
        EXPECT_EQ(palette[i], Get32(c, p + 12));
        EXPECT_NEAR(1.0f, F(c, p + 24), 1e-3);  // normal z
        EXPECT_NEAR(1.0f, F(c, p + 28), 1e-3);  // extra vector x
        EXPECT_NEAR(u[i], F(c, p + 40), 1e-5) << i;
        EXPECT_NEAR(v[i], F(c, p + 44), 1e-5) << i;
    }
    at += 3 * 48;
    EXPECT_EQ(4u, Get32(c, at));
    EXPECT_EQ(5u, Get32(c, at + 4));
    EXPECT_EQ(9u, Get32(c, at + 8));
    EXPECT_EQ(11u, Get32(c, at + 12));
    EXPECT_EQ(0x66u, c[at + 16]);
    // The tail is the four widened words, 12 bytes of 0x66, one streak of 16 bytes and the 84-byte
    // record. An exact size shows that nothing else was appended.
    EXPECT_EQ(at + 16 + 12 + 16 + 84, c.size());
}

TEST(MdlBloatGeom, BrokenGeometryIsRefused) {
    struct Case {
        const char* what;
        std::function<void(Geo*)> change;
    };
    // Each case changes one thing in a chunk that otherwise decodes. With three vertices, for
    // example, index 2 is the last valid one and 3 is refused.
    const Case cases[] = {
        {"five lights", [](Geo* g) { g->lights = 5; }},
        {"index past the vertices", [](Geo* g) { g->index2 = 3; }},
        {"normal off unit length", [](Geo* g) { g->normalA = g->normalB = 0; }},
        {"texture runs used up", [](Geo* g) { g->uRunLast = 0; }},
        {"33 streaks", [](Geo* g) { g->streaks = 33; }},
        {"cloth", [](Geo* g) { g->flags |= 0x20; }},
        {"section missing", [](Geo* g) { g->flags |= 0x04; }},
        {"trailing byte", [](Geo* g) { g->trailing = true; }},
    };
    Bytes names;
    names.u32_(1).u32_(0);
    for (const Case& c : cases) {
        Geo g;
        c.change(&g);
        TestLogCapture log;
        Array<u8> model, collision;
        std::vector<u8> geo = g.Build().b;
        // The names chunk is there to show that a refused geometry chunk does not take its
        // neighbours with it.
        std::vector<u8> packed = MakeImage(2, {{3000, geo}, {3003, names.b}});
        EXPECT_EQ(0u, MdlBloatImages("m", (u32)packed.size(), packed.data(), &model, &collision)) << c.what;
        char want[96];
        snprintf(want, sizeof want, "Model Decomp failed on 'm' chunk 3000 size %zu flags 8000", geo.size());
        EXPECT_TRUE(log.Has(2, want)) << c.what;
        auto chunks = ReadImage(model.data, model.count);
        EXPECT_FALSE(chunks.count(4000)) << c.what;
        EXPECT_TRUE(chunks.count(4005)) << c.what;
    }
}

}  // namespace
