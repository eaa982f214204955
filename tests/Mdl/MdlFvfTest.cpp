/*
 * Checks the vertex format helpers: the model code and byte size made from component counts, the
 * interleaving of separate streams into vertices of that size, and the comparison of texture
 * coordinates. A code from MdlFvfMake goes through MdlFvfToGrFvf before the other two helpers take
 * it.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "Mdl/MdlFvf.h"

namespace {

TEST(MdlFvf, CodesAndSizes) {
    struct {
        u32 normals, extra1, extra2, palette, sets, groups;
        u32 code;
        GrFvf gr;
        u32 size;
    } cases[] = {
        {1, 0, 0, 0, 2, 1, 0x35, 0x305, 40},
        {1, 1, 0, 1, 1, 1, 0x1017, 0x117, 48},
        {1, 0, 0, 0, 1, 2, 0x17, 0x107, 36},           // palette from the bone groups
        {1, 1, 1, 0, 0, 0, 0x3005, 0x35, 48},          // no texture set
        {0, 0, 0, 0, 8, 0, 0xFF1, 0xFF01, 12 + 8 * 8},  // every set
    };
    // A position, a normal and either extra take 12 bytes, the palette index 4 and a texture set
    // 8, so the second case is 12 + 4 + 12 + 12 + 8 = 48.
    for (auto& c : cases) {
        u32 size = 0;
        u32 code = MdlFvfMake(c.normals, c.extra1, c.extra2, c.palette, c.sets, c.groups, &size);
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.gr, MdlFvfToGrFvf(code)) << std::hex << code;
        EXPECT_EQ(c.size, size) << std::hex << code;
    }
}

TEST(MdlFvf, InterleavePlacesEveryComponent) {
    // Position, palette, normal, extra 1, texture sets 0 and 1.
    u32 size = 0;
    u32 code = MdlFvfMake(1, 1, 0, 1, 2, 2, &size);
    GrFvf gr = MdlFvfToGrFvf(code);
    ASSERT_EQ(56u, size);
    const u32 n = 4;
    std::vector<float> pos(3 * n), nrm(3 * n), ex(3 * n), t0(2 * n), t1(2 * n);
    for (u32 i = 0; i < 3 * n; ++i) {
        pos[i] = 100.0f + i;
        nrm[i] = 200.0f + i;
        ex[i] = 300.0f + i;
    }
    for (u32 i = 0; i < 2 * n; ++i) {
        t0[i] = 400.0f + i;
        t1[i] = 500.0f + i;
    }
    const float* sets[2] = {t0.data(), t1.data()};
    const u16 runs[2] = {3, 2};  // the second run is cut at the last vertex
    std::vector<u8> v(size * n, 0xCD);
    MdlFvfInterleave(v.data(), gr, size, n, pos.data(), nrm.data(), ex.data(), nullptr, sets, 2, runs);
    for (u32 i = 0; i < n; ++i) {
        const u8* p = v.data() + i * size;
        // Floats 0 to 2 take the position, 3 to 5 the normal, 6 to 8 extra 1, 9 to 12 the two
        // sets. The palette index at byte 12 is an integer and is read apart.
        float f[13];
        u32 palette;
        memcpy(f, p, 12);
        memcpy(&palette, p + 12, 4);
        memcpy(f + 3, p + 16, 40);
        EXPECT_EQ(pos[3 * i], f[0]);
        EXPECT_EQ(i < 3 ? 0u : 1u, palette) << i;
        EXPECT_EQ(nrm[3 * i + 2], f[5]);
        EXPECT_EQ(ex[3 * i], f[6]);     // GrFvf 0x10 precedes the texture sets
        EXPECT_EQ(t0[2 * i + 1], f[10]);
        EXPECT_EQ(t1[2 * i], f[11]);
    }
}

TEST(MdlFvf, UvEqualWithinOne256th) {
    GrFvf gr = MdlFvfToGrFvf(MdlFvfMake(1, 0, 0, 0, 2, 1, nullptr));  // 40 bytes, sets at 24 and 32
    struct {
        float a, b;
        u32 at;
        u32 limit;
        u32 equal;
    } cases[] = {
        {0.5f, 0.5039f, 24, 40, 1}, {0.5f, 0.5040f, 24, 40, 0}, {0.5f, 0.5040f, 36, 40, 0},
        {0.5f, 0.6f, 32, 32, 1},  // beyond the byte limit
    };
    // One 256th is 0.00390625, so a difference of 0.0039 passes and 0.0040 does not. Offset 36 is
    // the second coordinate of set 1; a limit of 32 leaves that set out.
    for (auto& c : cases) {
        float a[10] = {}, b[10] = {};
        memcpy((u8*)a + c.at, &c.a, 4);
        memcpy((u8*)b + c.at, &c.b, 4);
        EXPECT_EQ(c.equal, MdlFvfUvEqual(gr, c.limit, a, b)) << c.at << " " << c.b;
    }
}

}  // namespace
