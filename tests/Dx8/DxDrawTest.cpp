// Models drawn through the graphics core's render calls by the Direct3D 8 back end on the
// runtime stand-in, read back as pixels.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "Dx8/DxDevTestUtil.h"
#include "Dx8/DxShader.h"
#include "Dx9/Dx9Draw.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrLight.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfxInt.h"
#include "Host/Gfx/HostGfxTestUtil.h"

namespace {

// Looking along +x from the origin, z up, 90 degrees across.
const f32 kAcross = 1.5707964f;

// Opens a device, sets up a fixed camera and offers helpers that build a scene from the bottom up:
// Solid makes a texture, Material wraps it, Square makes the geometry and Model joins the two.
// Frame clears, draws and reads the screen back, and Centre picks the pixel that most tests
// compare. Each helper that creates a handle passes it through Keep, so tests close nothing
// themselves.
class DxDrawTest : public DxFixture {
protected:
    // Handles in order of creation. A model is kept after the geoset and material it was built
    // from, and a material after its texture, so closing from the back releases users before what
    // they use.
    std::vector<Handle> kept;

    // Runs after the global resets and before the device is created. An adapter profile has to be
    // set here: set earlier it would be reset, set later the device would already exist.
    virtual void BeforeOpen() {}
    void SetUp() override {
        DxFixture::SetUp();
        BeforeOpen();
        Open();
        GrDeviceSetDefault(dev);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 from = {0, 0, 0}, at = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &from, &at, &up);
        // With 90 degrees across, the view is as wide to each side as it is deep. A square of
        // half-size 1 at distance 4 therefore reaches 32 / 4 = 8 pixels to each side of the
        // centre, columns 24 to 40 of 64, and leaves the screen corners clear.
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kAcross, 100, (f32)W / (f32)H);
    }
    void TearDown() override {
        // The kept handles go while the device is still open, because the base TearDown closes it.
        while (!kept.empty()) {
            HandleClose(kept.back());
            kept.pop_back();
        }
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        DxFixture::TearDown();
    }
    // The type parameter H hides the fixture's height constant inside this template.
    template <class H>
    H Keep(H h) {
        kept.push_back(h);
        return h;
    }
    // A square of half-size 1 facing the camera at distance d (vertex format `format`).
    HGrGeoset Square(f32 d, u32 format = 0x101, const u32* colours = nullptr) {
        // Vertices are packed as bytes in a fixed order: position, bone index, normal, colour,
        // texture coordinates. The format bits decide which are present, so 0x101 takes 12 + 8 =
        // 20 bytes a vertex and 0x107 takes 12 + 4 + 12 + 8 = 36. The pushes below have to stay in
        // this order.
        std::vector<u8> v;
        // Each row is y, z, u, v. The v coordinate is 0 at the top edge, where z is 1.
        const f32 corners[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
        for (u32 k = 0; k < 4; k++) {
            const f32 p[3] = {d, corners[k][0], corners[k][1]};
            v.insert(v.end(), (const u8*)p, (const u8*)p + 12);
            if (format & 0x2) {
                const u32 bone = 0;  // palette index 0
                v.insert(v.end(), (const u8*)&bone, (const u8*)&bone + 4);
            }
            if (format & 0x4) {
                // The normal points back along -x at the eye, so light travelling along +x hits
                // the face.
                const f32 n[3] = {-1, 0, 0};
                v.insert(v.end(), (const u8*)n, (const u8*)n + 12);
            }
            // With bit 0x8 set, colours must point to four values, one for each corner; the
            // default null is only for formats without it.
            if (format & 0x8) v.insert(v.end(), (const u8*)&colours[k], (const u8*)&colours[k] + 4);
            if (format & 0x100) v.insert(v.end(), (const u8*)&corners[k][2], (const u8*)&corners[k][2] + 8);
        }
        // Two triangles share the edge from corner 1 to corner 2. The second starts at 2 so that
        // both wind the same way and are culled or drawn together.
        const u16 idx[6] = {0, 1, 2, 2, 1, 3};
        return Keep(GrGeosetCreate(4, format, v.data(), 6, idx, 0));
    }
    HGrTexture Solid(u32 colour) {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* levels[IMG_MAX_LEVELS];
        ImgChainLevels(block, levels);
        // Sixteen texels in one run fill the 4 x 4 level, which relies on its rows being 16 bytes
        // long with no gap between them.
        for (u32 i = 0; i < 16; i++) memcpy((u8*)levels[0] + 4 * i, &colour, 4);
        HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(block);
        return Keep(t);
    }
    // Builds a material with a single stage. In the tests below op 0 draws opaque, 7 blends by
    // alpha and 1 applies an alpha test.
    HGrMaterial Material(HGrTexture t, u32 op = 0, u32 flags = 0) {
        return Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, flags, 0));
    }
    HGrModel Model(HGrGeoset g, HGrMaterial m, u32 colour = 0xFFFFFFFF) {
        HGrModel h = Keep(GrModelCreate(1, &g, &m, nullptr, &colour));
        // The world stack is pushed and popped around the placement, so the model is placed with
        // the identity and the caller's world transform is left as it was.
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(h, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(h);
        return h;
    }
    // An empty list skips the render call and returns just the cleared screen, which lets a test
    // check the clear on its own.
    std::vector<u32> Frame(std::vector<HGrModel> models, u32 clear = 0xFF000000) {
        GrDeviceClear(dev, 3, &clear);
        if (!models.empty()) GrDeviceRenderModels(dev, (u32)models.size(), models.data(), 0);
        return Capture();
    }
    // Row 24, column 32, so index 24 * 64 + 32 = 1568. The squares are centred on the view axis
    // and cover this pixel at every distance used here.
    u32 Centre(const std::vector<u32>& px) { return px[(H / 2) * W + W / 2]; }
    static ::testing::AssertionResult Near(u32 got, u32 want, u32 tolerance = 4) {
        return HostGfxNear(got, want, tolerance);
    }
};

TEST_F(DxDrawTest, ClearAndATexturedSquare) {
    // The skip returns from the test body only; TearDown still runs and releases what SetUp made.
    // Tests that check just the log or the constants do not need this line.
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    std::vector<u32> px = Frame({}, 0xFF204060);
    EXPECT_TRUE(Near(px[0], 0xFF204060)) << std::hex << px[0];
    EXPECT_TRUE(Near(Centre(px), 0xFF204060));
    HGrModel m = Model(Square(4), Material(Solid(0xFF3070B0)));
    px = Frame({m});
    EXPECT_TRUE(Near(Centre(px), 0xFF3070B0)) << std::hex << Centre(px);
    // The corner lies outside the square and has to show the new clear colour, so the square did
    // not simply fill the screen.
    EXPECT_TRUE(Near(px[0], 0xFF000000)) << std::hex << px[0];
}

TEST_F(DxDrawTest, VertexColoursModulateTheTexture) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Left corners red, right corners blue (the square's y runs across the screen).
    const u32 colours[4] = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
    u32 op = 0, flags = 0x22;  // the stage reads the vertex colour
    HGrTexture grey = Solid(0xFF808080);
    HGrMaterial m = Keep(GrMaterialCreate(1, &grey, &op, &flags, nullptr, nullptr, 0, 0));
    std::vector<u32> px = Frame({Model(Square(4, 0x109, colours), m)});
    // Columns 26 and 38 lie just inside the square's edges at 24 and 40. At column 26 red is about
    // 0.84 * 255 = 215, and the grey texture halves it to about 108 (0x6C). That passes the bounds
    // below, while an unmodulated 215 would break the upper one of 0x82.
    u32 left = px[(H / 2) * W + W / 2 - 6], right = px[(H / 2) * W + W / 2 + 6];
    // Red to blue across the square, each halved by the grey texture.
    EXPECT_GT(left >> 16 & 255, 0x50u) << std::hex << left;
    EXPECT_LT(left & 255, 0x30u) << std::hex << left;
    EXPECT_GT(right & 255, 0x50u) << std::hex << right;
    EXPECT_LT(right >> 16 & 255, 0x30u) << std::hex << right;
    EXPECT_LE(left >> 16 & 255, 0x82u) << "modulated, not replaced";
}

TEST_F(DxDrawTest, TranslucentSquareBlendsAndAlphaTestDropsClearPixels) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 glass = 0x80FF2000, clear = 0xFF0000FF;
    std::vector<u32> px = Frame({Model(Square(4), Material(Solid(glass), 7))}, clear);
    f32 a = 128.0f / 255.0f;
    // Source alpha blending for one channel. Red gives 255 * 128/255 = 128, green 32 * 128/255 =
    // 16 and blue 255 * 127/255 = 127, so the wanted pixel is 0xFF80107F.
    auto mix = [&](u32 shift) {
        return (u32)lrintf((f32)(glass >> shift & 255) * a + (f32)(clear >> shift & 255) * (1 - a));
    };
    u32 want = 0xFF000000 | mix(16) << 16 | mix(8) << 8 | mix(0);
    EXPECT_TRUE(Near(Centre(px), want)) << std::hex << Centre(px) << " want " << want;
    // Op 1 draws with an alpha test at 128: alpha 0x40 leaves the clear colour, 0xC0 draws.
    px = Frame({Model(Square(4), Material(Solid(0x40FF0000), 1))}, clear);
    EXPECT_TRUE(Near(Centre(px), clear)) << std::hex << Centre(px);
    px = Frame({Model(Square(4), Material(Solid(0xC0FF0000), 1))}, clear);
    EXPECT_TRUE(Near(Centre(px), 0xFFFF0000)) << std::hex << Centre(px);
}

TEST_F(DxDrawTest, NearerSquareHidesFartherOneWhateverTheOrder) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 red = 0xFFE01010, green = 0xFF10E010;
    HGrModel nearM = Model(Square(4), Material(Solid(red))), farM = Model(Square(7), Material(Solid(green)));
    for (auto order : {std::vector<HGrModel>{nearM, farM}, std::vector<HGrModel>{farM, nearM}})
        EXPECT_TRUE(Near(Centre(Frame(order)), red)) << std::hex << Centre(Frame(order));
    // The far square drawn alone has to show green. Without this, the red results above would also
    // pass if it never drew at all.
    EXPECT_TRUE(Near(Centre(Frame({farM})), green));
}

TEST_F(DxDrawTest, HazeMixesTowardsItsColourWithDistance) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 haze = 0xFFFFFFFF;
    GrDeviceSetHaze(dev, &haze, 2, 10);
    HGrMaterial m = Material(Solid(0xFF000000));
    // The square is black and the haze white, so any one channel reads directly as the share of
    // haze. Depth 3 gives (3 - 2) / (10 - 2) = 1/8, about 32, and depth 8 gives 6/8, about 191.
    u32 nearPx = Centre(Frame({Model(Square(3), m)})), farPx = Centre(Frame({Model(Square(8), m)}));
    // Linear haze by eye depth: (depth - start) / (end - start) of the haze colour.
    EXPECT_NEAR((f32)(nearPx & 255), 255.0f * 1 / 8, 16) << std::hex << nearPx;
    EXPECT_NEAR((f32)(farPx & 255), 255.0f * 6 / 8, 16) << std::hex << farPx;
    // Material flag 0x100 draws without haze.
    EXPECT_TRUE(Near(Centre(Frame({Model(Square(8), Material(Solid(0xFF000000), 0, 0x100))})), 0xFF000000));
}

// One red directional light along the view: lit squares face it, their backs get nothing.
class DxLitTest : public DxDrawTest {
protected:
    HGrLight light = nullptr;
    // The base SetUp has to come first, as it opens the device. The light goes through Keep and is
    // closed along with the other handles.
    void SetUp() override {
        DxDrawTest::SetUp();
        const u8 red[3] = {0, 0, 255};  // blue, green, red
        light = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, red, 1));
        Aim(1);
        GrLightEnable(light);
    }
    // The direction is the way the light travels: 1 sends it away from the eye onto the square's
    // face, -1 sends it from behind and leaves the face dark.
    void Aim(f32 x) {
        const GrVec3 dir = {x, 0, 0};
        GrLightSetDirection(light, &dir, 1);
    }
    // A white square whose stage reads the lit vertex colour.
    HGrMaterial LitMaterial() {
        u32 op = 0, flags = 0x22;
        HGrTexture white = Solid(0xFFFFFFFF);
        return Keep(GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, 0, 0));
    }
};

TEST_F(DxLitTest, DirectionalLightInTheFixedFunctionPipeline) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Format 0x105 has a normal but no bone index, so lighting works and no skinning is needed.
    HGrModel m = Model(Square(4, 0x105), LitMaterial());
    HostGfxLogEnable(true);
    HostGfxLogClear();
    u32 lit = Centre(Frame({m}));
    EXPECT_TRUE(Near(lit, 0xFFFF0000, 8)) << std::hex << lit;
    EXPECT_FALSE(Lines("SetVertexShader(0x").empty());
    EXPECT_FALSE(Lines("LightEnable").empty());
    Aim(-1);
    u32 dark = Centre(Frame({m}));
    EXPECT_LT(dark >> 16 & 255, 0x10u) << std::hex << dark;
}

TEST_F(DxLitTest, SkinnedSquareDrawsThroughAGeneratedVertexShader) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Format 0x107 differs from the fixed function test's 0x105 only in the bone index, and that
    // is what brings in the generated shader.
    HGrModel m = Model(Square(4, 0x107), LitMaterial());
    HostGfxLogEnable(true);
    HostGfxLogClear();
    u32 lit = Centre(Frame({m}));
    EXPECT_EQ(Lines("CreateVertexShader").size(), 1u) << "the skinned entry runs a shader";
    EXPECT_TRUE(Near(lit, 0xFFFF0000, 8)) << std::hex << lit;
    Aim(-1);
    u32 dark = Centre(Frame({m}));
    EXPECT_LT(dark >> 16 & 255, 0x10u) << std::hex << dark;
}

// An adapter that blends one texture per pass, and a device that is told it has four stages.
class DxPassSplitTest : public DxDrawTest {
protected:
    void BeforeOpen() override {
        HostGfxAdapterProfile a = HostGfxDefaultProfile();
        // Both limits become 1, so the adapter can neither bind nor blend two textures in one
        // pass.
        a.caps.MaxSimultaneousTextures = a.caps.MaxTextureBlendStages = 1;
        HostGfxSetAdapters({a});
    }
    // Model makes models of a single part, so part 0 is the whole model.
    u32 StageBlockOf(HGrModel m) { return IGrModelFromHandle(m)->parts.data[0].stageBlockId; }
};

TEST_F(DxPassSplitTest, ValidateDeviceSplitsAPassTheAdapterCannotBlendAtOnce) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Overrides what the device took from the adapter. Believing it has four stages, it puts both
    // stages in one pass, which the adapter then turns down when asked to validate it.
    Back()->adapter.textureStages = 4;
    HostGfxLogEnable(true);
    // One stage and its pass end: never checked.
    HGrModel one = Model(Square(4), Material(Solid(0xFF00FF00)));
    HostGfxLogClear();
    Frame({one});
    EXPECT_TRUE(Lines("ValidateDevice").empty());
    // Two stages: the device reports two passes, so the pass is built again with one stage.
    const HGrTexture both[2] = {Solid(0xFF808080), Solid(0xFFFFFFFF)};
    const u32 ops[2] = {0, 13};
    HGrModel two = Model(Square(4), Keep(GrMaterialCreate(2, both, ops, nullptr, nullptr, nullptr, 0, 0)));
    HostGfxLogClear();
    Frame({two});
    // Just the two-stage attempt is validated. The passes that replace it hold one stage each, and
    // those are not checked.
    EXPECT_EQ(Lines("ValidateDevice").size(), 1u);
    const DxStageRecord* r = DxStageRecordOf(Back(), StageBlockOf(two));
    EXPECT_EQ(r->recordCounts[0], 2u);
    EXPECT_GE(r->passCount, 2u) << "the second stage moves to a pass of its own";
}

TEST_F(DxDrawTest, PixelProgramReadsItsNamedConstant) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // ps 1.1: mov r0, c0, where c0 is named for the haze colour.
    const u32 program[] = {0xFFFF0101, 1, 0x800F0000, 0xA0E40000, 0x0000FFFF};
    const char* names[1] = {"grFogColor"};
    // The size is in bytes, 5 * 4 = 20 here. The first argument is 0 for a pixel program and 1 for
    // a vertex program, as the vertex program test below shows.
    HGrMaterialProgram p = Keep(GrMaterialProgramCreate(0, sizeof program, program, 1, names));
    const u32 haze = 0xFF00C000;
    GrDeviceSetHaze(dev, &haze, 100, 200);  // too far to mix into the square
    // The texture is white and the haze green, so a green pixel can only have come from the
    // constant.
    HGrTexture t = Solid(0xFFFFFFFF);
    const u32 perPass = 1, flags = 0, value = 0;
    const i32 data = 0, transform = -1;
    HGrMaterial m = Keep(GrMaterialCreateProgrammed(1, &p, nullptr, &perPass, &t, &flags, &data, &transform, &value,
                                                    0x1800000, 0));
    ASSERT_NE(m, nullptr);
    HostGfxLogEnable(true);
    HostGfxLogClear();
    u32 px = Centre(Frame({Model(Square(4), m)}));
    EXPECT_EQ(Lines("CreatePixelShader").size(), 1u);
    EXPECT_TRUE(Near(px, haze)) << std::hex << px;
}

// With haze on, the fog colour follows each pass: it is set when it changes and never put back
// to its default between passes, so drawing the same material again does not set it.
TEST_F(DxDrawTest, FogColourIsSetOnlyWhenItChanges) {
    const u32 haze = 0xFF2060E0;
    GrDeviceSetHaze(dev, &haze, 2, 6);
    HGrModel model = Model(Square(4), Material(Solid(0xFF00FF00)));
    HostGfxLogEnable(true);
    HostGfxLogClear();
    Frame({model});
    // State 34 is the fog colour. This line counts every change to it and the next one pins the
    // value, so together they rule out a second change to a default.
    EXPECT_EQ(Lines("SetRenderState(34, ").size(), 1u);
    EXPECT_EQ(Lines("SetRenderState(34, 0xff2060e0)").size(), 1u);
    HostGfxLogClear();
    Frame({model});
    Frame({model});
    EXPECT_EQ(Lines("SetRenderState(34, ").size(), 0u);
    const u32 grey = 0xFF808080;
    // The start and end stay the same, so the colour alone has to cause the one new state change.
    GrDeviceSetHaze(dev, &grey, 2, 6);
    Frame({model});
    EXPECT_EQ(Lines("SetRenderState(34, ").size(), 1u);
    EXPECT_EQ(Lines("SetRenderState(34, 0xff808080)").size(), 1u);
}

TEST_F(DxDrawTest, RegionNoticesWhileLostKeepTheTextureRecord) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    HGrTexture t = Solid(0xFF3070B0);
    // Drawing once makes the back end create its record of the texture, which the rest of the test
    // depends on.
    Frame({Model(Square(4), Material(t))});
    u32 id = IGrTextureGetId(IGrTextureFromHandle(t));
    ASSERT_NE(DxTexGetRecord(DxTexView(Back()), id), nullptr);
    // The lost state is set by hand, and cleared again at the end so that TearDown closes a device
    // that is not marked lost.
    Back()->lost = 1;
    // The header carries the record's own size, which Send passes on to the entry point, so it
    // must match the whole structure.
    const DdiTextureRegionChanged r{{sizeof(DdiTextureRegionChanged), DDI_OP_TEXTURE_REGION_CHANGED}, id, 0, 0, 2, 2};
    EXPECT_EQ(Send(&r.h), (u32)DDI_OK);
    EXPECT_NE(DxTexGetRecord(DxTexView(Back()), id), nullptr);
    Back()->lost = 0;
}

TEST_F(DxDrawTest, VertexProgramIsAssembledDrawnAndReleased) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // vs 1.1: oPos = v0 through c0-c3, oD0 = c4; its constants named for the engine's
    // world-view-projection rows and the haze colour.
    const u32 vs[] = {0xFFFE0101, 9, 0xC0010000, 0x90E40000, 0xA0E40000, 9, 0xC0020000, 0x90E40000, 0xA0E40001,
                      9, 0xC0040000, 0x90E40000, 0xA0E40002, 9, 0xC0080000, 0x90E40000, 0xA0E40003,
                      1, 0xD00F0000, 0xA0E40004, 0x0000FFFF};
    // Names match registers by position: the first four are c0 to c3 and the fifth is c4, the one
    // the program copies to oD0.
    const char* vsNames[5] = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
                              "grFogColor"};
    // ps 1.1: mov r0, v0.
    const u32 ps[] = {0xFFFF0101, 1, 0x800F0000, 0x90E40000, 0x0000FFFF};
    // The colour goes from c4 to oD0 in the vertex program, then from v0 to r0 here. The pixel
    // matches the haze only if both programs run and the constants arrive.
    HGrMaterialProgram pixel = Keep(GrMaterialProgramCreate(0, sizeof ps, ps, 0, nullptr));
    HGrMaterialProgram vertex = Keep(GrMaterialProgramCreate(1, sizeof vs, vs, 5, vsNames));
    const u32 haze = 0xFF2080F0;
    GrDeviceSetHaze(dev, &haze, 100, 200);
    HGrTexture t = Solid(0xFFFFFFFF);
    const u32 perPass = 1, flags = 0, value = 0;
    const i32 data = 0, transform = -1;
    HGrMaterial m = Keep(GrMaterialCreateProgrammed(1, &pixel, &vertex, &perPass, &t, &flags, &data, &transform,
                                                    &value, 0x1800000, 0));
    ASSERT_NE(m, nullptr);
    HGrModel model = Model(Square(4), m);
    HostGfxLogEnable(true);
    HostGfxLogClear();
    u32 px = Centre(Frame({model}));
    EXPECT_EQ(Lines("CreateVertexShader").size(), 1u);
    EXPECT_TRUE(Near(px, haze)) << std::hex << px;
    // Released: its shader goes, and the next draw assembles it again.
    u32 id = 0;
    // One program has been drawn, so the loop ends with its key. The key word holds the id of the
    // vertex program it was built from, and 0 would mean there was none.
    for (auto& kv : Back()->shader.programs) id = kv.second->key.words[DXSHAD_KEY_VERTEX_PROGRAM];
    ASSERT_NE(id, 0u);
    DxShaderReleaseResource(Back(), 10, id);
    EXPECT_EQ(Lines("DeleteVertexShader").size(), 1u);
    EXPECT_TRUE(Back()->shader.programs.empty());
    // Clearing the log here means the single creation counted below belongs to the draw after the
    // release.
    HostGfxLogClear();
    px = Centre(Frame({model}));
    EXPECT_EQ(Lines("CreateVertexShader").size(), 1u);
    EXPECT_TRUE(Near(px, haze)) << std::hex << px;
}

TEST_F(DxLitTest, SkinningFallsBackToSoftwareWhereTheAdapterCannotSkin) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Set before the first draw of the skinned model, so that the choice between shader and
    // software is made with the bit in place.
    Back()->adapter.compat |= 0x10000;  // no skinning in hardware
    HGrModel m = Model(Square(4, 0x107), LitMaterial());
    HostGfxLogEnable(true);
    HostGfxLogClear();
    u32 lit = Centre(Frame({m}));
    EXPECT_TRUE(Lines("CreateVertexShader").empty()) << "transformed in software, drawn in fixed function";
    EXPECT_TRUE(Near(lit, 0xFFFF0000, 8)) << std::hex << lit;
}

TEST_F(DxLitTest, ClipPlanesFollowShadersInClipSpaceAndFixedFunctionInTheWorld) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(Back()->adapter.compat & 0x1, 0u) << "the adapter has hardware clip planes";
    const f32 plane[1][4] = {{0, 0, 1, 0.5f}};  // keeps z > -0.5
    GrDeviceSetClipPlanes(dev, 1, plane);
    // The two models differ in the bone index alone, which sends the first through a shader and
    // the second through fixed function.
    HGrModel skinned = Model(Square(4, 0x107), LitMaterial()), plain = Model(Square(4, 0x105), LitMaterial());
    Frame({skinned});
    // Shaders: the plane taken through the transposed inverse of view x projection.
    DxDrawDev& d = Back()->draw;
    // Read after the frame, since viewProj has to be the matrix that the draw used.
    f32 inv[16], it[16], want[4], got[4];
    // Direct3D tests planes in clip space when a vertex shader runs. Points go there by the matrix
    // M, so a plane has to go by the transposed inverse of M to keep the same points on the same
    // side.
    Dx9MatInverse(inv, d.viewProj);
    Dx9MatTranspose(it, inv);
    for (u32 c = 0; c < 4; c++)
        want[c] = plane[0][0] * it[c] + plane[0][1] * it[4 + c] + plane[0][2] * it[8 + c] + plane[0][3] * it[12 + c];
    ASSERT_EQ(Back()->device->GetClipPlane(0, got), D3D_OK);
    // These values come out of a matrix inversion and need a tolerance. The fixed function check
    // below is exact, because the plane is passed through unchanged.
    for (u32 c = 0; c < 4; c++) EXPECT_NEAR(got[c], want[c], 1e-4f) << c;
    // Fixed function after a shader draw: the plane as given, in world space.
    Frame({plain});
    ASSERT_EQ(Back()->device->GetClipPlane(0, got), D3D_OK);
    for (u32 c = 0; c < 4; c++) EXPECT_EQ(got[c], plane[0][c]) << c;
}

TEST_F(DxDrawTest, MaterialConstantsComeFromThePartTheDeviceOrZero) {
    DxShaderEntry e;
    // c5: material constant 500 (beyond the device's table, no part entry); c6: material
    // constant 2 from the part's entries.
    e.pairs = {DXSHAD_MATERIAL_BASE + 500, 5, DXSHAD_MATERIAL_BASE + 2, 6};
    // Both registers start as ones, so a zero in c5 shows that the upload wrote it and did not
    // just skip a constant it could not find.
    const f32 ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    DxDevSetVsConstants(Back(), 5, 2, ones);
    GrPartConstant part{2, {}};
    const f32 value[4] = {0.25f, 0.5f, 0.75f, 1};
    memcpy(part.value, value, 16);
    DxUploadVertexConstants(Back(), &e, &part, 1);
    const std::vector<float>& c = Back()->device->engine->impl->vsConst;
    ASSERT_GE(c.size(), 28u);
    for (u32 k = 0; k < 4; k++) {
        EXPECT_EQ(c[4 * 5 + k], 0.0f) << k;
        EXPECT_EQ(c[4 * 6 + k], value[k]) << k;
    }
}

}  // namespace
