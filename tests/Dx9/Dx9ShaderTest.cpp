// Shader stages: coordinate sources and pass data of stage records, the state caches, and
// the helpers of draw execution and texture records.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Dx9/Dx9Draw.h"
#include "Dx9/Dx9Shader.h"
#include "Dx9/Dx9TestUtil.h"
#include "Dx9/Dx9Tex.h"

namespace {

const u32 N = 0xFFFFFFFF;

TEST(Dx9TexSourceTest, SourcesFromStageRecords) {
    struct Case {
        u32 w[9];
        u32 want;
    };
    const Case cases[] = {
        {{0, 0, 16, 0, N, 0, N, N, N}, N},                      // no texture
        {{0, 0, 16, 0, 0, 2, N, N, N}, 2},                      // set 2
        {{0, 0, 16, 0, 0, (u32)-1, N, N, N}, 0x22C},            // view-space position, three components
        {{0, 0, 16, 0, 0, (u32)-2, N, N, N}, 0x22B},            // view-space normal
        {{0, 0, 16, 0, 0, (u32)-3, N, N, N}, 0x2228},           // reflected eye vector
        {{0, 0, 16, 0x1000000, 0, (u32)-3, 1, N, N}, 0x12028},  // with a 3D transform
        {{0, 0, 16, 0, 0, 1, 1, N, N}, 0x8001},                 // with a 2D transform
        {{0, 0, 16, 0x1001000, 0, (u32)-1, 1, N, N}, 0x1012C},  // projected: four components
    };
    for (const Case& c : cases) EXPECT_EQ(Dx9TexSource(c.w), c.want) << std::hex << c.want;
}

TEST(Dx9DrawMathTest, TimeWrapsEveryEightHoursAndSingularInverseIsZero) {
    EXPECT_EQ(Dx9TimeConstant(0), 0.0f);
    EXPECT_EQ(Dx9TimeConstant(288000000000ull), 0.0f);
    EXPECT_NEAR(Dx9TimeConstant(288000000000ull * 5 + 10000000), 1.0f, 1e-6f);
    const f32 singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    f32 inv[16];
    Dx9MatInverse(inv, singular);
    for (f32 v : inv) EXPECT_EQ(v, 0.0f);
    const f32 m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    f32 p[16];
    Dx9MatInverse(inv, m);
    Dx9MatMul(p, m, inv);
    for (u32 i = 0; i < 16; i++) EXPECT_NEAR(p[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
}

TEST(Dx9TexEstimateTest, BytesByLevelOfDetail) {
    Dx9TexRecord r{};
    r.width = r.height = 256;
    r.bitsPerPixel = 32;
    r.levels = 9;
    EXPECT_EQ(TexEstimateBytes(&r, 0), 349525u);
    EXPECT_EQ(TexEstimateBytes(&r, 1), 87381u);
    r.levels = 1;  // one level: the level of detail does not shrink it
    EXPECT_EQ(TexEstimateBytes(&r, 3), 262144u);
    EXPECT_EQ(TexD3dFormat(10), 0u);
    EXPECT_EQ(TexD3dFormat(21), (u32)D3DFMT_DXT5);
}

class Dx9ShaderStateTest : public Dx9Fixture {
protected:
    // Pass data of records, the last one the pass end of `kind`.
    std::vector<u32> Build(std::vector<std::vector<u32>> recs, u32 blockFlags = 0, u32 pass = 0, bool* ok = nullptr) {
        std::vector<u32> data;
        u32 words[7][9];
        for (size_t i = 0; i < recs.size(); i++)
            for (u32 j = 0; j < 9; j++) words[i][j] = recs[i][j];
        bool built = Dx9BuildPassData(Back(), pass, blockFlags, words, (u32)recs.size(), &data);
        if (ok) *ok = built;
        return data;
    }
    // The render-state block at the end of the pass data: {state, value} pairs.
    static std::vector<std::pair<u32, u32>> RenderStates(const std::vector<u32>& d, u32 n) {
        size_t at = 3 + 3 * n;
        for (u32 s = 0; s < n; s++) {
            at += 1 + __builtin_popcount(d[at]);
            at += 1 + __builtin_popcount(d[at]);
        }
        std::vector<std::pair<u32, u32>> out;
        u32 masks[2] = {d[at], d[at + 1]};
        size_t v = at + 2;
        for (u32 w = 0; w < 2; w++)
            for (u32 b = 0; b < 32; b++)
                if (masks[w] >> b & 1) out.push_back({32 * w + b, d[v++]});
        return out;
    }
};

TEST_F(Dx9ShaderStateTest, PassKindsGiveBlendAndAlphaTest) {
    Open();
    const std::vector<u32> stage = {0x3, 0, 0, 0, 0, 0, N, N, N};
    auto states = [&](u32 kind) { return RenderStates(Build({stage, {0, kind, 24, 0, N, N, N, N, N}}), 2); };
    using P = std::vector<std::pair<u32, u32>>;
    // Opaque: only cull mode and stencil.
    EXPECT_EQ(states(0), (P{{22, 1}, {55, 3}}));
    // Kind 8: inverse source alpha, alpha test less-equal 254.
    EXPECT_EQ(states(8), (P{{15, 1}, {19, 6}, {20, 5}, {22, 1}, {24, 254}, {25, 4}, {27, 1}, {55, 3}}));
    // Kind 5: reference 0, greater-equal.
    EXPECT_EQ(states(5), (P{{15, 1}, {20, 5}, {22, 1}, {25, 7}, {27, 1}, {55, 3}}));
    // A pass end with a program cannot be drawn this way.
    bool ok = true;
    Build({stage, {0, 0, 24, 0, N, N, N, 5, N}}, 0, 0, &ok);
    EXPECT_FALSE(ok);
    // An op this pipeline cannot do fails the pass.
    Build({{0x3, 1, 16, 0, 0, 0, N, N, N}, {0, 0, 24, 0, N, N, N, N, N}}, 0, 0, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(Dx9ShaderStateTest, BlocksSetOnlyWhatChangesAndDropReturnsToDefault) {
    Open();
    HostGfxLogEnable(true);
    HostGfxLogClear();
    Dx9Device* d = Back();
    const u32 a[] = {(1u << 27) | (1u << 19), 0, 5, 1};  // SRCBLEND 5, ALPHABLENDENABLE 1
    Dx9ApplyRenderStates(d, 4, a);
    EXPECT_EQ(HostGfxLog(), (std::vector<std::string>{"SetRenderState(19, 0x5)", "SetRenderState(27, 0x1)"}));
    HostGfxLogClear();
    Dx9ApplyRenderStates(d, 4, a);
    EXPECT_TRUE(HostGfxLog().empty());
    const u32 b[] = {1u << 19, 0, 5};  // blending dropped: back to its default
    Dx9ApplyRenderStates(d, 3, b);
    EXPECT_EQ(HostGfxLog(), (std::vector<std::string>{"SetRenderState(27, 0x0)"}));
    HostGfxLogClear();
    Dx9SetRenderState(d, 19, 2);  // the default: set once, then nothing
    Dx9SetRenderState(d, 19, 2);
    EXPECT_EQ(HostGfxLog(), (std::vector<std::string>{"SetRenderState(19, 0x2)"}));
    HostGfxLogClear();
    // A constant equal to its shadow is not uploaded.
    const f32 v[4] = {1, 2, 3, 4};
    Dx9SetVsConstants(d, 7, v, 1);
    Dx9SetVsConstants(d, 7, v, 1);
    u32 uploads = 0;
    for (const std::string& line : HostGfxLog())
        if (line.rfind("SetVertexShaderConstantF", 0) == 0) uploads++;
    EXPECT_EQ(uploads, 1u);
}

}  // namespace
