// Picking through the device's transforms: an avatar's model drawn by the Direct3D 9 back end
// on the runtime stand-in, read back as pixels, and picked at a screen point inside its
// figure but not at one outside it.
#include <math.h>

#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"

namespace {

const u32 W = 64, H = 48;
const u32 kFigureFile = 0x7310;
const f32 kHalf = 40;  // half the side of the figure's squares

// Three squares through the model's origin, one in each axis plane, drawn from both sides:
// whichever way the model is turned, the camera sees a square.
std::vector<u8> Figure() {
    TestGeom g;
    const f32 s = kHalf;
    const std::array<f32, 3> squares[3][4] = {{{0, -s, -s}, {0, s, -s}, {0, -s, s}, {0, s, s}},
                                              {{-s, 0, -s}, {s, 0, -s}, {-s, 0, s}, {s, 0, s}},
                                              {{-s, -s, 0}, {s, -s, 0}, {-s, s, 0}, {s, s, 0}}};
    for (const auto& sq : squares) {
        TestGeoset gs;
        gs.vertices = 4;
        gs.positions = {sq[0], sq[1], sq[2], sq[3]};
        gs.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        gs.groups = {1};
        gs.palette = {0};
        g.geosets.push_back(gs);
    }
    TestAnim a;
    a.seqs = {{1, 0, 100000}};
    return MakeModel(g, a);
}

// An avatar that draws its model; its collision cylinder is empty, so only the figure's own
// geometry can be hit.
struct FigureAvatar : AvAgent {
    explicit FigureAvatar(u32 id) : AvAgent(id, AV_KIND_CHARACTER) {}
    u32 Draw(u32 culled, float seconds, Array<HGrModel>* drawn) override {
        if (culled || !model) return 0;
        u32 before = drawn->count;
        ModelUpdate(model, drawn, seconds, 0);
        for (u32 i = before; i < drawn->count; i++) drawn->data[i] = HandleDuplicate(drawn->data[i]);
        flags |= AV_FLAG_DRAWN;
        return drawn->count > before;
    }
};

u32 InstanceType() { return 1; }

class AvPickDraw : public agtest::Fixture {
protected:
    HGrDevice dev = nullptr;
    u32 drawnCount = 0;  // the avatar models of the last frame

    void SetUp() override {
        agtest::Fixture::SetUp();
        TimeEngineSet(1, 130000000000000000ull);
        MapVisMarkAllVisible();
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        GrDeviceSetDefault(dev);
        PutStream(kFigureFile, MDL_STREAM_BLOATED, Figure());
        AvServices s = {};
        s.getInstanceType = InstanceType;
        AvSetServices(&s);
        AvApiInit();
    }
    void TearDown() override {
        AvApiShutdown();
        AvSetServices(nullptr);
        ModelFileCacheFlush();
        ModelTexturesShutdown();
        if (dev) HandleClose(dev);
        Dx9DevSetClockForTests(nullptr, nullptr);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
        agtest::Fixture::TearDown();
    }

    // The camera of the game view: at the eye, looking at the target, up towards -z.
    void Camera(const Vec3& eye, const Vec3& target) {
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 up = {0, 0, -1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.5f, 5000, (f32)W / (f32)H);
        AvSetCamera(&eye, &target);
    }
    void PopCamera() {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
    }

    // One frame of the avatar layer, drawn and read back.
    std::vector<u32> DrawFrame() {
        AvApiUpdate(0.016f);
        Array<Handle> models;
        u32 first = 0, count = 0;
        AvApiDraw(&models, &first, 0.016f, &count);
        drawnCount = count;
        const u32 clear = 0xFF000000;
        GrDeviceClear(dev, 3, &clear);
        GrModelsSetTransformCurrent(models.count, models.data);
        GrDeviceRenderModels(dev, models.count, models.data, 0);
        std::vector<u32> px(W * H, 0);
        const u32 size[2] = {W, H};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);
        models.FreeStorage();
        return px;
    }

    // The agent picked at a pixel's centre, in the device's coordinates (-1..1, y up).
    static u32 PickAt(u32 x, u32 y) {
        const float point[2] = {((f32)x + 0.5f) / W * 2 - 1, 1 - ((f32)y + 0.5f) / H * 2};
        return AvPickAgent(AV_KIND_CHARACTER, point);
    }
};

bool Lit(u32 px) { return (px & 0xFFFFFF) > 0x404040; }

TEST_F(AvPickDraw, AnAvatarIsPickedAtAPixelOfItsFigureAndNotBesideIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    agtest::Create c;
    c.id = 1;
    c.x = 1150;
    c.y = 1000;
    SendCreate(c);
    FigureAvatar* av = new FigureAvatar(1);
    AvManagerAdd(av);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kFigureFile, name);
    const f32 at[3] = {av->position.x, av->position.y, av->position.z};
    HModel model = ModelCreate(name, at, 2, nullptr);
    ASSERT_TRUE(ModelIsValid(model));
    AvAgentSetModel(av, model);
    HandleClose(model);
    AvApiUpdate(0.016f);

    // The eye 20 units above the figure's centre, which stands at the ground: the ground hides
    // the figure's lower half from the rays, so the picture's centre row looks at its upper half.
    const float z = av->position.z - 20;
    const Vec3 eye = {1000, 1000, z}, target = {1150, 1000, z};
    Camera(eye, target);
    std::vector<u32> px = DrawFrame();
    EXPECT_GT(drawnCount, 0u);

    // The figure's pixels: a square about the centre column of the picture.
    u32 lit = 0;
    f32 sx = 0;
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++)
            if (Lit(px[y * W + x])) {
                lit++;
                sx += (f32)x;
            }
    ASSERT_GT(lit, 50u) << "the figure is drawn";
    const u32 cx = (u32)lroundf(sx / (f32)lit), cy = H / 2 - 1;
    EXPECT_NEAR((f32)W / 2, (f32)cx, 2);
    ASSERT_TRUE(Lit(px[cy * W + cx]));

    // Picked inside its figure, at its centre and at a lit pixel near its edge; not picked at
    // unlit pixels beside it.
    EXPECT_EQ(1u, PickAt(cx, cy));
    u32 edge = cx;
    while (edge + 1 < W && Lit(px[cy * W + edge + 1])) edge++;
    EXPECT_EQ(1u, PickAt(edge - 1, cy)) << "just inside the right edge at " << edge;
    ASSERT_LT(edge + 3, W);
    ASSERT_FALSE(Lit(px[cy * W + edge + 3]));
    EXPECT_EQ(0u, PickAt(edge + 3, cy)) << "beside the figure";
    EXPECT_EQ(0u, PickAt(2, 2)) << "in a corner of the picture";
    EXPECT_EQ(0u, PickAt(cx, H - 2)) << "the ground in front of the figure";

    // Turned away from the figure, the same pixel picks nothing.
    PopCamera();
    const Vec3 away = {900, 1000, z};
    Camera(eye, away);
    DrawFrame();
    EXPECT_EQ(0u, PickAt(cx, cy));
    PopCamera();
}

}  // namespace
