// A player figure assembled from synthesized composite data and part files, drawn for real by
// the Direct3D 9 back end on the runtime stand-in and read back as pixels.
#include <gtest/gtest.h>

#include <math.h>

#include <chrono>
#include <thread>

#include "Av/CpsContentWriter.h"
#include "Av/CpsPlayerFixture.h"
#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrDdi.h"
#include "Gr/GrId.h"
#include "Gr/GrImage.h"
#include "Support/TestLog.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"

namespace {

const f32 kFov = 1.5f;  // horizontal field of view
const f32 kDistance = 4;

struct CpsDrawTest : Dx9Fixture, CpsPlayerWorld {
    Archive* archive = nullptr;
    void SetUp() override {
        Dx9Fixture::SetUp();
        archive = new Archive("cps_draw.dat");
        SetUpWorld();
        Open();
        GrDeviceSetDefault(dev);
        // A camera at the origin looking along +x with z up.
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 100, (f32)W / (f32)H);
    }
    void TearDown() override {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        TearDownWorld();
        ModelTexturesShutdown();
        delete archive;
        Dx9Fixture::TearDown();
    }
    std::vector<u32> Draw(HModel model) {
        Array<HGrModel> draw;
        ModelUpdate(model, &draw, 0.1f, 0);
        EXPECT_GT(draw.count, 0u);
        const u32 clear = 0xFF000000;
        GrDeviceClear(dev, 3, &clear);
        GrModelsSetTransformCurrent(draw.count, draw.data);
        GrDeviceRenderModels(dev, draw.count, draw.data, 0);
        return Capture();
    }
};

bool Lit(u32 px) { return (px & 0xFFFFFF) > 0x404040 && (px & 0xFF) > 0x40; }

// The top level of a texture read back as ARGB 8888, with its width.
std::vector<u32> TexturePixels(HGrTexture t, u32* width) {
    CIGrTexture* texture = IGrTextureFromHandle(t);
    u32 id = IGrTextureGetId(texture);
    const u32 size[2] = {texture->data->width, texture->data->height};
    std::vector<u32> out(size[0] * size[1]);
    DdiTextureBltDest dest = {out.data(), IMG_FORMAT_ARGB_8888, size[0] * 4, 0};
    DdiTextureBlt(id, &dest);
    *width = size[0];
    return out;
}

// Channels within DXT's 5- and 6-bit steps of each other.
::testing::AssertionResult Near(u32 want, u32 got) {
    for (u32 s = 0; s < 24; s += 8) {
        i32 d = (i32)((want >> s) & 0xFF) - (i32)((got >> s) & 0xFF);
        if (d > 10 || d < -10) return ::testing::AssertionFailure() << std::hex << "want " << want << " got " << got;
    }
    return ::testing::AssertionSuccess();
}

// Every part of the figure is the square of half-size 1 facing the camera; the figure's height
// scale (profession 1, height field 0: 0.97 + 8 x 0.16 / 15) scales it.
TEST_F(CpsDrawTest, TheAssembledFigureDrawsItsSilhouette) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const f32 position[3] = {kDistance, 0, 0};
    HModel model = nullptr;
    f32 scale = 0;
    HComposite c = CpsCreatePlayer(0, 0, Appearance(1, 0, 0, 0), position, &model, &scale);
    CpsUpdate();
    ASSERT_TRUE(ModelIsValid(model));
    std::vector<u32> px = Draw(model);
    f32 unit = (f32)W / 2 / (kDistance * tanf(kFov / 2)) * scale;
    f32 cx = (f32)W / 2, cy = (f32)H / 2;
    u32 inside = 0, outside = 0;
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++) {
            f32 dx = fabsf((f32)x + 0.5f - cx), dy = fabsf((f32)y + 0.5f - cy);
            if (dx < unit - 1 && dy < unit - 1) {
                EXPECT_TRUE(Lit(px[y * W + x])) << x << "," << y << " " << std::hex << px[y * W + x];
                inside++;
            } else if (dx > unit + 1 || dy > unit + 1) {
                EXPECT_FALSE(Lit(px[y * W + x])) << x << "," << y << " " << std::hex << px[y * W + x];
                outside++;
            }
        }
    EXPECT_GT(inside, 100u);
    EXPECT_GT(outside, 1000u);
    HandleClose(model);
    HandleClose(c);
}

// With the program's own colour lists and texture regions (the test installs none), a figure
// of profession 1 builds without substitution, draws, and its lower torso's skin picture lands
// dyed with the race's first skin colour in that component's region of the skin area: the
// 128 x 128 cell at x 384 of the 512 x 256 area, the rest of the area untouched. That part
// stands nearest the camera and maps the middle of its cell, so the drawn figure shows the
// dyed colour.
TEST_F(CpsDrawTest, TheProgramsOwnTablesDyeTheSkinInItsRegion) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    ConstColorTestClearLists();
    GrTextureSetFrameBudget(0);  // every blit lands before the area is read back
    const u32 kSkinPicture = 0x7240, kPictureColour = 0xFF6080A0;
    PutStream(kSkinPicture, 0, CpsTestDds(128, 128, [](u32, u32) { return kPictureColour; }));
    data.records[4].files[4] = kSkinPicture;  // the first body part's skin picture
    const u32 kGeomSkinPart = 0x7300;         // marker depth 0: in front of the other parts
    const f32 cell[4] = {0.78f, 0.03f, 0.97f, 0.47f};
    PutStream(kGeomSkinPart, MDL_STREAM_BLOATED, CpsPartFile(kGeomSkinPart, 4, -1, 1, -1, 1, cell));
    data.records[4].files[1] = data.records[4].files[6] = kGeomSkinPart;
    Load();
    TestLogCapture log;
    const f32 position[3] = {kDistance, 0, 0};
    HModel model = nullptr;
    f32 scale = 0;
    HComposite c = CpsCreatePlayer(0, 0, Appearance(1, 0, 0, 0), position, &model, &scale);
    CpsUpdate();
    ASSERT_TRUE(ModelIsValid(model));
    EXPECT_EQ(0u, log.Count("Composite:")) << "no part is missing, nothing is substituted";
    std::vector<u32> px = Draw(model);

    // The expected colour: the picture dyed with the first skin colour of race 0, sex 0.
    u32 n = 0;
    const ConstDyeRec* skin = ConstColorSkinGet(0, 0, 1, &n);
    EXPECT_GT(n, 0u);
    const u32 size[2] = {4, 4};
    void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    for (u32 i = 0; i < 16; i++) ((u32*)levels[0])[i] = kPictureColour;
    HGrTexture probe = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, GR_TEXTURE_MODIFIABLE);
    GrImageFree(block);
    CICompositeDye* dye = CpsDyeFromEntry(skin);
    dye->Apply(probe);
    delete dye;
    u32 pw = 0;
    u32 want = TexturePixels(probe, &pw)[0];
    HandleClose(probe);
    EXPECT_FALSE(Near(kPictureColour, want)) << "the skin colour changes the picture";

    // The skin picture may arrive after the figure was built: later updates paint it in.
    u32 w = 0;
    std::vector<u32> texels;
    for (int i = 0; i < 200; i++) {
        HGrTexture area = nullptr;
        ModelGetTextures(model, 0, &area, nullptr);
        EXPECT_NE(nullptr, area);
        if (!area) break;
        texels = TexturePixels(area, &w);
        HandleClose(area);
        if (w == 512 && texels[64 * w + 448]) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        GrTextureResetWork();
        GrTextureFramePasses();
        CpsUpdate();
    }
    EXPECT_EQ(512u, w);
    if (w != 512) {
        w = 512;
        texels.assign(512 * 256, 0);
    }
    EXPECT_TRUE(Near(want, texels[64 * w + 448]));
    EXPECT_TRUE(Near(want, texels[1 * w + 385]));
    EXPECT_TRUE(Near(want, texels[126 * w + 510]));
    EXPECT_EQ(0u, texels[64 * w + 320] & 0xFFFFFF) << "component 2's cell";
    EXPECT_EQ(0u, texels[192 * w + 448] & 0xFFFFFF) << "component 7's cell";

    // Drawn: the figure's square shows the dyed colour over its middle.
    px = Draw(model);
    EXPECT_TRUE(Lit(px[(H / 2) * W + W / 2])) << std::hex << px[(H / 2) * W + W / 2];
    f32 half = (f32)W / 2 / (kDistance * tanf(kFov / 2)) * scale;
    for (f32 f : {-0.5f, 0.0f, 0.5f})
        for (f32 g : {-0.5f, 0.0f, 0.5f}) {
            u32 x = (u32)((f32)W / 2 + f * half), y = (u32)((f32)H / 2 + g * half);
            EXPECT_TRUE(Near(want, px[y * W + x])) << x << "," << y;
        }
    HandleClose(model);
    HandleClose(c);
    GrTextureSetFrameBudget(1);
}

}  // namespace

// A character whose model cannot be built stands as the test content's placeholder: its
// triangle, 40 units wide at the top and 40 deep, drawn plain white below the view's centre.
TEST_F(CpsDrawTest, ThePlaceholderStandsForACharacterWithoutItsModel) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    for (const auto& f : cpscontent::Files()) PutStream(f.first, 0, f.second);
    const f32 distance = 60;
    const f32 position[3] = {distance, 0, 0};
    HModel model = nullptr;
    HComposite c = CpsCreateMonster(5, 0x20000999, position, &model, nullptr);
    ASSERT_TRUE(ModelIsValid(model));
    std::vector<u32> px = Draw(model);
    f32 unit = (f32)W / 2 / (distance * tanf(kFov / 2));
    auto at = [&](f32 y, f32 z) {
        u32 x = (u32)((f32)W / 2 + y * unit), row = (u32)((f32)H / 2 - z * unit);
        return px[row * W + x];
    };
    EXPECT_TRUE(Lit(at(0, -10))) << std::hex << at(0, -10);
    EXPECT_TRUE(Lit(at(-10, -5))) << std::hex << at(-10, -5);
    EXPECT_FALSE(Lit(at(0, 10))) << "above the triangle";
    EXPECT_FALSE(Lit(at(-18, -30))) << "beside its slanted edge";
    HandleClose(model);
    HandleClose(c);
}

// The served figure takes its character's colours: the composite paints the face's picture in
// the skin colour (its eyes and mouth, which the face's mask leaves out, as drawn) into the
// skin area's cell that the face shows, and the hair's picture in the hair colour into the main
// area's cell that the hair shows. Two words of other skin and hair colours paint other
// colours.
TEST_F(CpsDrawTest, TheServedFigureTakesItsSkinAndHairColours) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    ConstColorTestClearLists();
    GrTextureSetFrameBudget(1);
    for (const auto& f : cpscontent::Files()) PutStream(f.first, 0, f.second);
    // The figure of profession 0 for profession 1 too, as the service gives it to every profession.
    data = cpscontent::FigureData();
    for (u32 kind = 0; kind < 20; kind++) {
        auto it = data.lists.find({0, 0, kind});
        if (it != data.lists.end()) data.List(0, 1, kind, it->second);
    }
    Load();
    struct Painted {
        u32 skin, eye, hair;
    };
    auto paint = [&](u32 skin, u32 hair) {
        const u32 word = Appearance(1, 0, 0, 0) | skin << 5 | hair << 10;
        const f32 position[3] = {kDistance, 0, 0};
        HModel model = nullptr;
        HComposite c = CpsCreatePlayer(3, 0, word, position, &model, nullptr);
        Painted p{0, 0, 0};
        // The pictures come from the archive in the background: later updates paint them in.
        for (int i = 0; i < 400 && (!p.skin || !p.hair); i++) {
            CpsUpdate();
            GrTextureResetWork();
            GrTextureFramePasses();
            u32 w = 0;
            HGrTexture area = nullptr;
            ModelGetTextures(model, 0, &area, nullptr);
            if (area) {
                std::vector<u32> px = TexturePixels(area, &w);
                HandleClose(area);
                if (w == 512) p.skin = px[20 * w + 20] & 0xFFFFFF, p.eye = px[40 * w + 48] & 0xFFFFFF;
            }
            ModelGetTextures(model, 1, &area, nullptr);
            if (area) {
                std::vector<u32> px = TexturePixels(area, &w);
                HandleClose(area);
                if (w == 512) p.hair = px[128 * w + 320] & 0xFFFFFF;
            }
            if (!p.skin || !p.hair) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        HandleClose(model);
        HandleClose(c);
        return p;
    };
    const Painted a = paint(0, 0), b = paint(12, 5);
    EXPECT_NE(0u, a.skin);
    EXPECT_NE(0u, a.hair);
    EXPECT_FALSE(Near(a.skin, b.skin)) << "skin colours 0 and 12 look alike";
    EXPECT_FALSE(Near(a.hair, b.hair)) << "hair colours 0 and 5 look alike";
    for (const Painted& p : {a, b}) EXPECT_TRUE(Near(cpscontent::kFeatureColour & 0xFFFFFF, p.eye)) << "the eyes as drawn";
    GrTextureSetFrameBudget(1);
}
