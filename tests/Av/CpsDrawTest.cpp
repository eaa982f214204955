// A player figure assembled from synthesized composite data and part files, drawn for real by
// the Direct3D 9 back end on the runtime stand-in and read back as pixels.
#include <gtest/gtest.h>

#include <math.h>

#include "Av/CpsContentWriter.h"
#include "Av/CpsPlayerFixture.h"
#include "Dx9/Dx9TestUtil.h"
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
