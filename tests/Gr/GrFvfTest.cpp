// Vertex formats: strides, composition, every fast path against the general path, the
// conversion rules, packing, texture transforms and plane distances.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <sstream>
#include <vector>

#include "Gr/GrFvf.h"
#include "Gr/GrMatrix.h"
#include "Support/TestAssert.h"
#include "Support/TestPython.h"
#include "Support/TestRng.h"

namespace {

struct Rng : dmtest::Rng {
    using dmtest::Rng::Rng;
    f32 Unit() { return (f32)(Next() % 20001) / 10000.0f - 1.0f; }
};

// Vertices of a format with every float in [-1, 1] and palette indexes 0..3 in the low
// byte (other bytes set, which the palette lookup must ignore).
std::vector<u8> Vertices(GrFvf f, u32 count, Rng& rng) {
    u32 stride = GrFvfStride(f);
    std::vector<u8> v(stride * count);
    for (u32 i = 0; i < count; i++) {
        u8* p = v.data() + i * stride;
        for (u32 w = 0; w < stride / 4; w++) {
            f32 x = rng.Unit();
            memcpy(p + 4 * w, &x, 4);
        }
        u32 off = 0;
        if (f & GR_FVF_POSITION) off += 12;
        if (f & GR_FVF_PALETTE) {
            u32 idx = (rng.Next() % 4) | 0x7700;
            memcpy(p + off, &idx, 4);
        }
    }
    return v;
}

std::vector<GrMatrix> Palette(Rng& rng) {
    std::vector<GrMatrix> pal(4);
    for (GrMatrix& m : pal) {
        for (auto& row : m.m)
            for (f32& x : row) x = rng.Unit() * 2;
        m.flags = 7;
    }
    return pal;
}

TEST(GrFvf, StridesAndComposition) {
    struct Case {
        GrFvf f;
        u32 stride;
    } cases[] = {{0x001, 12}, {0x005, 24}, {0x007, 28}, {0x105, 32}, {0x305, 40}, {0xF47, 72},
                 {0x081, 12}, {0x109, 24}, {0x141, 32}, {0x200, 8},  {0xFF00, 64}, {0x7F, 68}};
    for (const Case& c : cases) EXPECT_EQ(c.stride, GrFvfStride(c.f)) << std::hex << c.f;
    // Against the sum of the component sizes for every code of the low 16 bits.
    for (u32 f = 0; f < 0x10000; f += 7) {
        static const u32 sizes[7] = {12, 4, 12, 4, 12, 12, 12};
        u32 want = 0;
        for (u32 b = 0; b < 7; b++)
            if (f & (1u << b)) want += sizes[b];
        want += 8 * (u32)__builtin_popcount(f & 0xFF00);
        ASSERT_EQ(want, GrFvfStride(f | 0xABCD0000u)) << f;
    }
    EXPECT_EQ(GR_FVF_MAX_STRIDE, GrFvfStride(0xFF7F));
    GrFvf code;
    u32 stride;
    GrFvfCompose(1, 2, 1, &code, &stride);
    EXPECT_EQ(0x305u, code);
    EXPECT_EQ(40u, stride);
    GrFvfCompose(0, 0, 4, &code, &stride);
    EXPECT_EQ(0x003u, code);
    EXPECT_EQ(16u, stride);
}

TEST(GrFvf, EveryFastPathEqualsTheGeneralPath) {
    ASSERT_EQ(44u, GrFvfFastPathCount());
    Rng rng(12345);
    std::vector<GrMatrix> pal = Palette(rng);
    for (u32 i = 0; i < GrFvfFastPathCount(); i++) {
        const GrFvfFastPath* e = GrFvfFastPathAt(i);
        GrFvfKey key = {e->dest, e->src, e->transform};
        EXPECT_EQ(e, GrFvfFindFastPath(&key));
        const u32 n = 37;
        std::vector<u8> src = Vertices(e->src, n, rng);
        u32 stride = GrFvfStride(e->dest);
        std::vector<u8> fast(stride * n + 16, 0xCD), general(stride * n + 16, 0xCD);
        u8* end = e->routine(fast.data(), fast.data() + stride * n, src.data(), n, pal.data());
        EXPECT_EQ(fast.data() + stride * n, end) << i;
        GrFvfConvertGeneral(general.data(), e->dest, src.data(), e->src, n, pal.data(), e->transform);
        EXPECT_EQ(general, fast) << "fast path " << i + 1 << std::hex << " 0x" << e->dest << " <- 0x" << e->src;
        // Through the entry point as well.
        std::vector<u8> entry(stride * n + 16, 0xCD);
        ConvertFvf(entry.data(), 0, e->dest, src.data(), e->src, n, pal.data(), e->transform);
        EXPECT_EQ(general, entry) << i;
        // No vertices: nothing written.
        std::vector<u8> none(16, 0xCD);
        EXPECT_EQ(none.data(), e->routine(none.data(), none.data(), src.data(), 0, pal.data()));
        EXPECT_EQ(std::vector<u8>(16, 0xCD), none);
    }
}

TEST(GrFvf, SkinningAgainstNumpy) {
    Rng rng(777);
    std::vector<GrMatrix> pal = Palette(rng);
    const u32 n = 5;
    std::vector<u8> src = Vertices(0x107, n, rng);
    std::vector<u8> out(32 * n);
    // A palette index in the source and none in the destination: skinned even with
    // transform 0.
    ConvertFvf(out.data(), 0, 0x105, src.data(), 0x107, n, pal.data(), 0);
    std::string in = dmtest::ScratchPath("skin.in"), pin = dmtest::ScratchPath("skin.pal");
    dmtest::WriteBytes(in, src.data(), src.size());
    std::vector<f32> palFloats;
    for (const GrMatrix& m : pal)
        for (auto& row : m.m)
            for (f32 x : row) palFloats.push_back(x);
    dmtest::WriteBytes(pin, palFloats.data(), palFloats.size() * 4);
    bool ok = false;
    std::string text = dmtest::RunPython(
        "import sys, numpy as np\n"
        "raw = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 36)\n"
        "pal = np.fromfile(sys.argv[2], dtype=np.float32).reshape(4, 3, 4).astype(np.float64)\n"
        "for v in raw:\n"
        "    f = v.view(np.float32).astype(np.float64); idx = int(v[12:16].view(np.uint32)[0]) & 0xFF\n"
        "    M = pal[idx]; p = M[:, :3] @ f[0:3] + M[:, 3]; nrm = M[:, :3] @ f[4:7]\n"
        "    print(*p, *nrm, *f[7:9])\n",
        {in, pin}, &ok);
    ASSERT_TRUE(ok) << text;
    std::istringstream want(text);
    for (u32 i = 0; i < n; i++) {
        f32 got[8];
        memcpy(got, out.data() + 32 * i, 32);
        for (u32 k = 0; k < 8; k++) {
            double w;
            want >> w;
            EXPECT_NEAR(w, got[k], 1e-5) << i << " " << k;
        }
    }
}

TEST(GrFvf, ConversionRules) {
    Rng rng(5);
    std::vector<GrMatrix> pal = Palette(rng);
    // Same format without transform: a block copy at vertex `first`.
    std::vector<u8> src = Vertices(0x005, 3, rng);
    std::vector<u8> dst(24 * 5, 0xEE);
    ConvertFvf(dst.data(), 2, 0x005, src.data(), 0x005, 3, nullptr, 0);
    EXPECT_EQ(std::vector<u8>(48, 0xEE), std::vector<u8>(dst.begin(), dst.begin() + 48));
    EXPECT_EQ(0, memcmp(dst.data() + 48, src.data(), 72));
    // Keeping a palette index while transforming is refused.
    EXPECT_ED_ASSERT_IN(ConvertFvf(dst.data(), 0, 0x107, src.data(), 0x107, 1, pal.data(), 1), "GrFvf");
    // 0x105 to 0x105 with transform: position and normal through palette[0], set copied.
    std::vector<u8> v105 = Vertices(0x105, 1, rng);
    f32 out[8], in[8];
    ConvertFvf(out, 0, 0x105, v105.data(), 0x105, 1, pal.data(), 1);
    memcpy(in, v105.data(), 32);
    GrVec3 p, q = {in[0], in[1], in[2]};
    GrMatrixTransformPoint(&p, &pal[0], &q);
    EXPECT_FLOAT_EQ(p.x, out[0]);
    EXPECT_EQ(in[6], out[6]);
    EXPECT_EQ(in[7], out[7]);
    // Components the source lacks come out as zeros: colour, normal, texture set.
    const f32 pos[3] = {1, 2, 3};
    u8 wide[12 + 12 + 4 + 8];
    memset(wide, 0xCD, sizeof wide);
    ConvertFvf(wide, 0, 0x10D, pos, 0x001, 1, nullptr, 0);
    EXPECT_EQ(0, memcmp(wide, pos, 12));
    for (u32 i = 12; i < sizeof wide; i++) EXPECT_EQ(0, wide[i]) << i;
    // Colour dropped: the general path, position and set 0.
    u8 coloured[24];
    const f32 cpos[3] = {4, 5, 6};
    const u32 colour = 0xFF00FF00;
    const f32 uv[2] = {0.5f, 0.25f};
    memcpy(coloured, cpos, 12);
    memcpy(coloured + 12, &colour, 4);
    memcpy(coloured + 16, uv, 8);
    f32 plain[5];
    ConvertFvf(plain, 0, 0x101, coloured, 0x109, 1, nullptr, 0);
    EXPECT_EQ(4.0f, plain[0]);
    EXPECT_EQ(0.5f, plain[3]);
    EXPECT_EQ(0.25f, plain[4]);
    // Texture sets go by their own bit, not by position.
    const f32 twoSets[3 + 4] = {1, 1, 1, 7, 8, 9, 10};
    f32 setOne[3 + 2];
    ConvertFvf(setOne, 0, 0x201, twoSets, 0x301, 1, nullptr, 0);
    EXPECT_EQ(9.0f, setOne[3]);
    EXPECT_EQ(10.0f, setOne[4]);
}

TEST(GrFvf, PackedFrames) {
    // Packing follows floor((c x 0.49999952 + 0.5) x 256) over [-1, 1], up to the single
    // precision rounding of the sum at a step; the ends and the middle exactly.
    for (int i = -1000; i <= 1000; i++) {
        f32 c = (f32)i / 1000;
        GrVec3 v = {c, 0, 0};
        double want = floor(((double)c * 0.49999952316284180 + 0.5) * 256);
        ASSERT_NEAR(want, (double)(GrFvfPackVector(&v) >> 16), 1.0) << c;
    }
    struct Exact {
        f32 c;
        u32 byte;
    } exact[] = {{-1, 0}, {0, 128}, {1, 255}, {0.5f, 191}, {-0.5f, 64}};
    for (const Exact& e : exact) {
        GrVec3 v = {0, 0, e.c};
        EXPECT_EQ(e.byte, GrFvfPackVector(&v) & 0xFF) << e.c;
    }
    const GrVec3 up = {0, 0, 1}, mixed = {-1, 0, 1};
    EXPECT_EQ(0x008080FFu, GrFvfPackVector(&up));
    EXPECT_EQ(0x000080FFu, GrFvfPackVector(&mixed));
    // 0x135 to 0x141: position, three packed words, set 0.
    const f32 frame[3 + 9 + 2] = {1, 2, 3, 0, 0, 1, 1, 0, 0, 0, -1, 0, 0.5f, 0.75f};
    u8 out[32];
    ConvertFvf(out, 0, 0x141, frame, 0x135, 1, nullptr, 0);
    u32 words[3];
    memcpy(words, out + 12, 12);
    EXPECT_EQ(0, memcmp(out, frame, 12));
    EXPECT_EQ(0x008080FFu, words[0]);
    EXPECT_EQ(0x00FF8080u, words[1]);
    EXPECT_EQ(0x00800080u, words[2]);
    EXPECT_EQ(0, memcmp(out + 24, frame + 12, 8));
    // Without a normal the frame is three zero words.
    const f32 noNormal[3 + 6 + 2] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0};
    ConvertFvf(out, 0, 0x141, noNormal, 0x131, 1, nullptr, 0);
    memcpy(words, out + 12, 12);
    EXPECT_EQ(0u, words[0] | words[1] | words[2]);
    // A frame present on both sides is copied unrotated even when transforming.
    GrMatrix rot;
    const GrVec4 r0 = {0, -1, 0, 0}, r1 = {1, 0, 0, 0}, r2 = {0, 0, 1, 0};
    GrMatrixFromRows(&rot, &r0, &r1, &r2);
    u8 packed[12 + 12 + 8];
    const u32 fw[3] = {0x11, 0x22, 0x33};
    memcpy(packed, frame, 12);
    memcpy(packed + 12, fw, 12);
    memcpy(packed + 24, frame + 12, 8);
    ConvertFvf(out, 0, 0x141, packed, 0x141, 1, &rot, 1);
    EXPECT_EQ(0, memcmp(out + 12, fw, 12));
}

TEST(GrFvf, TextureTransformsAndPlaneDistances) {
    struct Case {
        u32 flags;
        f32 m[6];  // m00 m01 m03 / m10 m11 m13
        f32 u, v;
    } cases[] = {
        {0, {9, 9, 0.5f, 9, 9, -0.25f}, 1.5f, 0.75f},  // translation only
        {0, {9, 9, 0, 9, 9, 0}, 1, 1},                 // nothing to do
        {2, {2, 9, 1, 9, 3, 0}, 3, 3},                 // scale without rotation
        {1, {0, -1, 0, 1, 0, 2}, -1, 3},               // general
    };
    for (const Case& c : cases) {
        GrMatrix m;
        GrMatrixIdentity(&m);
        m.m[0][0] = c.m[0];
        m.m[0][1] = c.m[1];
        m.m[0][3] = c.m[2];
        m.m[1][0] = c.m[3];
        m.m[1][1] = c.m[4];
        m.m[1][3] = c.m[5];
        m.flags = c.flags;
        // Format 0x305 (two sets): transform set 1 of the second vertex only.
        f32 v[2][10] = {{0, 0, 0, 0, 0, 0, 5, 5, 1, 1}, {0, 0, 0, 0, 0, 0, 5, 5, 1, 1}};
        GrFvfTransformTexCoords(v, 1, 0x305, 1, 1, &m);
        EXPECT_EQ(1.0f, v[0][8]);
        EXPECT_EQ(5.0f, v[1][6]);
        EXPECT_FLOAT_EQ(c.u, v[1][8]) << c.flags;
        EXPECT_FLOAT_EQ(c.v, v[1][9]) << c.flags;
    }
    GrMatrix id;
    GrMatrixIdentity(&id);
    f32 v[8] = {};
    EXPECT_ED_ASSERT_IN(GrFvfTransformTexCoords(v, 0, 0x105, 1, 1, &id), "GrFvf");
    // Plane distances: one plane, or the plane of each vertex's whole palette index.
    const GrVec4 planes[3] = {{0, 0, 1, -1}, {1, 0, 0, 0}, {0, 1, 0, 2}};
    struct V {
        f32 p[3];
        u32 index;
    } verts[2] = {{{1, 2, 3}, 2}, {{4, 5, 6}, 1}};
    f32 d[2];
    GrFvfPlaneDistances(d, verts, 0x003, 2, planes);
    EXPECT_EQ(4.0f, d[0]);
    EXPECT_EQ(4.0f, d[1]);
    GrFvfPlaneDistances(d, verts, 0x001, 1, planes);
    EXPECT_EQ(2.0f, d[0]);
}

}  // namespace
