// Post-processing drawn for real on the Direct3D 9 back end over the runtime stand-in: a
// scene of flat colours goes through PostProcRender and the frame's pixels show the passes.
// Over a uniform colour the downsample and the blurs keep the colour's bloom value
// c x lum(c) (the blur weights sum to 1), so each composite's pixel follows from its formula;
// a black and white edge shows the blur's glow spreading into the black side.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/PostProc.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"

namespace {

class PostProcDrawTest : public Dx9Fixture {
protected:
    std::vector<Handle> kept;
    void SetUp() override {
        Dx9Fixture::SetUp();
        PostProcShutdown();
    }
    void TearDown() override {
        PostProcShutdown();
        for (Handle h : kept) HandleClose(h);
        Dx9Fixture::TearDown();
    }
    template <class T>
    T Keep(T h) {
        kept.push_back((Handle)h);
        return h;
    }
    // A quad of one colour over x0..x1 of the screen (clip coordinates), drawn under an
    // identity view.
    HGrModel Flat(u32 colour, f32 x0 = -1, f32 x1 = 1) {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(block, table);
        for (u32 i = 0; i < 16; i++) memcpy((u8*)table[0] + 4 * i, &colour, 4);
        HGrTexture t = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0));
        GrImageFree(block);
        const u32 op = 0;
        HGrMaterial m = Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0x80, 0));
        const f32 r[4] = {x0, -1, x1, 1};
        HGrModel h = Keep(GrBuildQuadModel(r, 0, 0.5f, m));
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(h, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        return h;
    }
    // The scene through post-processing after an idle update with these resting values.
    std::vector<u32> Render(std::vector<HGrModel> scene, u32 alternate, f32 level, const u8 tint[4], f32 f1, f32 f2) {
        PostProcReset();
        PostProcSetDefaults(alternate, level);
        PostProcSetTintDefaults(tint, f1, f2);
        PostProcUpdate(0.02f);
        return Draw(scene);
    }
    std::vector<u32> Draw(std::vector<HGrModel> scene) {
        Array<HGrModel> list;
        for (HGrModel m : scene) list.Add(m);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrModelsSetTransformCurrent(list.count, list.data);
        const u32 black = 0xFF000000;
        PostProcRender(&list, nullptr, 1, &black);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        return Capture();
    }
    // A device that draws into textures, at shader level 1.
    void Ready() {
        Open();
        GrDeviceSetDefault(dev);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_SHADER_LEVEL, 1);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        ASSERT_TRUE(GrDeviceGetSetting(dev, 19) & 0x80000);
        PostProcInit();
        ASSERT_TRUE(PostProcIsReady());
    }
    static u32 Channel(u32 c, u32 i) { return c >> (16 - 8 * i) & 255; }
};

const u8 kWhite[4] = {255, 255, 255, 255};

TEST_F(PostProcDrawTest, CompositesBlendTheSceneWithItsBloom) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Ready();
    const u8 blue[4] = {255, 0, 0, 255};  // blue, green, red, alpha
    // L = level x 0.98 + 0.008, S = f2 x 0.98 + 0.008; B = c lum(c) over a uniform colour c.
    const struct {
        const char* name;
        u32 scene;
        u32 alternate;
        f32 level;
        const u8* tint;
        f32 f1, f2;
        f32 want[3];
    } cases[] = {
        // S + 2 L B: 0.5 + 2 x 0.498 x 0.25
        {"bloom", 0xFF808080, 0, 0.5f, kWhite, 0, 1, {0.7492f, 0.7492f, 0.7492f}},
        // 1 - (1 - S)(1 - 2 L B)
        {"alternate bloom", 0xFF808080, 1, 0.5f, kWhite, 0, 1, {0.6247f, 0.6247f, 0.6247f}},
        // red: Y = 0.2125; k S + (1 - k) Y + 2 L B with k = 0.498, L = 0.008, B = (0.2125, 0, 0)
        {"saturation", 0xFFFF0000, 0, 0, kWhite, 0, 0.5f, {0.6101f, 0.1067f, 0.1067f}},
        // grey 0.5 tinted blue at f1 0.5: X = 0.5, Q = Y^2 (1 - (1 - X)(1 - T)) + (1 - Y^2) X T
        {"tint", 0xFF808080, 0, 0, blue, 0.5f, 1, {0.3165f, 0.3165f, 0.5665f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u32> px = Render({Flat(c.scene)}, c.alternate, c.level, c.tint, c.f1, c.f2);
        for (u32 at : {W / 2 + (H / 2) * W, 3 + 5 * W, W - 4 + (H - 6) * W}) {
            u32 p = px[at];
            for (u32 i = 0; i < 3; i++) {
                // The scene's grey is 128 / 255, not 0.5: allow two levels beside the rounding.
                f32 want = c.want[i] * 255;
                EXPECT_NEAR((f32)Channel(p, i), want, 4.0f) << std::hex << p << " channel " << i << " at " << std::dec << at;
            }
        }
    }
}

TEST_F(PostProcDrawTest, BloomGlowsAcrossAnEdgeIntoTheDark) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Ready();
    // White on the right half, black on the left.
    std::vector<HGrModel> scene = {Flat(0xFF000000, -1, 0), Flat(0xFFFFFFFF, 0, 1)};
    std::vector<u32> plain = Render(scene, 0, 0, kWhite, 0, 1);  // nothing asked: no passes
    std::vector<u32> px = Render(scene, 0, 1, kWhite, 0, 1);
    const u32 row = H / 2;
    for (u32 x = 0; x < W / 2; x++)
        EXPECT_EQ(0u, plain[row * W + x] & 0xFFFFFF) << "without bloom the left half stays black at " << x;
    // The glow is brightest beside the edge and falls off into the dark, the same on every
    // row; the white side stays white.
    auto glow = [&](u32 x, u32 y) { return Channel(px[y * W + x], 1); };
    EXPECT_GT(glow(W / 2 - 1, row), 60u);
    u32 last = 255;
    for (u32 x = W / 2; x-- > 0;) {
        u32 g = glow(x, row);
        EXPECT_LE(g, last + 1) << "falling off at " << x;
        last = g;
        EXPECT_NEAR(glow(x, 4), g, 2) << "rows alike at " << x;
        EXPECT_EQ(Channel(px[row * W + x], 0), g) << "a grey glow at " << x;
    }
    EXPECT_LT(glow(0, row) + 40, glow(W / 2 - 1, row));
    for (u32 x = W / 2; x < W; x++) EXPECT_EQ(255u, glow(x, row)) << x;
}

// Without antialiasing or motion blur the scene is drawn straight into the scene copy: the
// back buffer is never copied into it. The motion blur needs the back buffer's frame and so
// copies it.
TEST_F(PostProcDrawTest, SceneIsCopiedFromTheBackBufferOnlyForTheMotionBlur) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Ready();
    auto copies = [] {
        u32 n = 0;
        for (const std::string& line : HostGfxLog()) n += line.rfind("StretchRect", 0) == 0;
        return n;
    };
    Render({Flat(0xFF808080)}, 0, 0.5f, kWhite, 0, 1);  // targets made and checked
    HostGfxLogEnable(true);
    HostGfxLogClear();
    std::vector<u32> px = Render({Flat(0xFF808080)}, 0, 0.5f, kWhite, 0, 1);
    EXPECT_EQ(0u, copies()) << "the bloom frame";
    EXPECT_NEAR((f32)Channel(px[W * H / 2 + W / 2], 1), 0.7492f * 255, 4.0f) << "the bloom still seen";
    PostProcSetDefaults(0, 0);
    PostProcBegin(0.001f);
    PostProcSetFactors(0.5f, 1);
    PostProcUpdate(0.02f);
    HostGfxLogClear();
    Draw({Flat(0xFF000000)});
    EXPECT_GE(copies(), 1u) << "the motion blur frame";
    HostGfxLogEnable(false);
}

// Targets the device cannot make are found when they are first bound: post-processing gives
// up for good and the frame is drawn as it is, on that frame and the ones after.
TEST_F(PostProcDrawTest, TargetsThatCannotBeDrawnIntoLeaveThePlainFrame) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Ready();
    std::vector<HGrModel> scene = {Flat(0xFFFF0000)};
    std::vector<u32> plain = Render(scene, 0, 0, kWhite, 0, 1);  // no passes: the scene's textures made
    ASSERT_EQ(0xFF0000u, plain[W * H / 2 + W / 2] & 0xFFFFFF);
    HostGfxInjectFailure("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1000);
    for (int frame = 0; frame < 2; frame++) {
        std::vector<u32> px = Render(scene, 0, 0, kWhite, 0, 0.5f);  // the saturation pass asked
        for (u32 at : {0u, W * H / 2 + W / 2, W * H - 1})
            EXPECT_EQ(plain[at] & 0xFFFFFF, px[at] & 0xFFFFFF) << "frame " << frame << " at " << at;
        GrDeviceEndFrame(dev);
    }
    HostGfxInjectFailure("CreateTexture", D3D_OK, 1);
}


// The motion blur lays the previous frame (kept in the scene copy) over the new one with the
// first factor as its alpha; a second factor of 1 keeps it unzoomed.
TEST_F(PostProcDrawTest, MotionBlurLaysThePreviousFrameOverTheNewOne) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Ready();
    Render({Flat(0xFFFFFFFF)}, 0, 1, kWhite, 0, 1);  // a frame with passes keeps its copy
    PostProcSetDefaults(0, 0);
    PostProcBegin(0.001f);  // the blend weight reaches 1 within the frame
    PostProcSetFactors(0.5f, 1);
    PostProcUpdate(0.02f);
    PostProcOutputs o;
    PostProcGetOutputs(&o);
    ASSERT_EQ((u32)POSTPROC_PASS_MOTION, o.passes);
    std::vector<u32> px = Draw({Flat(0xFF000000)});
    for (u32 at : {0u, W * H / 2 + W / 2, W * H - 1})
        for (u32 i = 0; i < 3; i++) EXPECT_NEAR((f32)Channel(px[at], i), 255 * o.factors[0], 3.0f) << at << " " << i;
}

// A device that cannot draw into textures runs no pass: the frame is drawn as it is, with the
// level overlay (a screen quad under its own identity view) listed in it.
TEST_F(PostProcDrawTest, WithoutPassesTheFrameIsDrawnWithTheLevelOverlay) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    HostGfxAdapterProfile plain = HostGfxDefaultProfile();
    plain.renderTargetFormats.clear();
    HostGfxSetAdapters({plain});
    Open();
    GrDeviceSetDefault(dev);
    ASSERT_FALSE(GrDeviceGetSetting(dev, 19) & 0x80000);
    PostProcInit();
    std::vector<HGrModel> scene = {Flat(0xFF404040)};
    for (f32 level : {0.0f, 1.0f}) {
        std::vector<u32> px = Render(scene, 0, level, kWhite, 0, 1);
        for (u32 at : {0u, W * H / 2 + W / 2, W * H - 1}) EXPECT_GE(Channel(px[at], 1), 0x40u) << level << " " << at;
    }
}

// The overlay scales the frame by twice its colour: (128 + 0.25 x level x 255) / 255, so a
// resting level keeps the frame as it is and a full level brightens it by half; the alternate
// look (k = 0.125) by a quarter.
TEST_F(PostProcDrawTest, LevelOverlayBrightensTheFrameByItsLevel) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    HostGfxAdapterProfile plain = HostGfxDefaultProfile();
    plain.renderTargetFormats.clear();
    HostGfxSetAdapters({plain});
    Open();
    GrDeviceSetDefault(dev);
    ASSERT_FALSE(GrDeviceGetSetting(dev, 19) & 0x80000);
    PostProcInit();
    std::vector<HGrModel> scene = {Flat(0xFF404040)};
    struct Case {
        u32 alternate;
        f32 level, factor;
    } cases[] = {{0, 0.01f, 128 / 255.0f}, {0, 1, 191 / 255.0f}, {1, 1, 159 / 255.0f}};
    for (const Case& c : cases) {
        std::vector<u32> px = Render(scene, c.alternate, c.level, kWhite, 0, 1);
        for (u32 at : {0u, W * H / 2 + W / 2})
            for (u32 i = 0; i < 3; i++)
                EXPECT_NEAR((f32)Channel(px[at], i), 0x40 * 2 * c.factor, 3.0f) << c.level << " " << at << " " << i;
    }
}

// The distortion composite draws the frame on a grid whose vertices move while their texture
// coordinates stay: with DistortAFT = (0.05, 2 pi, 0) a vertex a quarter of the width right of
// the centre on the middle row moves 3.25 x 0.05 / 3 of the width further right, and the
// picture's edge standing there with it; the columns at the screen's sides stay.
TEST_F(PostProcDrawTest, DistortionMovesThePictureOnItsGrid) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Ready();
    // A screen quad of a 4 x 4 texture whose first column is black: on this quad a black band
    // ends about a quarter of the width right of the centre.
    HGrModel banded = Flat(0xFFFFFFFF);
    const u32 size[2] = {4, 4};
    void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(block, table);
    for (u32 i = 0; i < 16; i++) {
        const u32 c = i % 4 ? 0xFFFFFFFFu : 0xFF000000u;
        memcpy((u8*)table[0] + 4 * i, &c, 4);
    }
    HGrTexture t = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0));
    GrImageFree(block);
    const u32 op = 0;
    GrModelSetMaterial(banded, Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0x80, 0)));
    // The band's right end: the last dark column of the middle row.
    auto end = [&](const std::vector<u32>& px) {
        f32 last = -1;
        for (u32 x = 0; x < W; x++)
            if (Channel(px[(H / 2) * W + x], 0) < 128) last = (f32)x;
        return last;
    };
    // A tint pass (f2 below 0.98) without distortion: the band where the scene has it.
    std::vector<u32> still = Render({banded}, 0, 0, kWhite, 0, 0.97f);
    ASSERT_NEAR(0.75f * W, end(still), 3.0f);
    PostProcBegin(0.01f);
    PostProcSetDistortion(0.05f, 2, 0);
    for (int i = 0; i < 30; i++) PostProcUpdate(0.1f);
    std::vector<u32> moved = Draw({banded});
    // dx = 0.25: w1 dx / d = a sin(pi / 2), sqrt 2 (w2 - w3) = 2 sqrt 2 a sin(2 pi sqrt 2 / 4)
    const f32 shift = (1 + 2 * 1.41421356f * sinf(6.2831853f * 1.41421356f / 4)) * 0.05f / 3 * W;
    EXPECT_NEAR(end(still) + shift, end(moved), 1.0f);
    for (u32 x : {0u, W - 1}) EXPECT_EQ(Channel(still[(H / 2) * W + x], 0), Channel(moved[(H / 2) * W + x], 0)) << x;
}

}  // namespace
