// The overhead bar drawn for real: a character avatar with a box figure 100 units tall on a
// grass map, the avatar layer drawn by the Direct3D 9 back end on the runtime stand-in, seen
// level with the bar from 150 units away. The bar texture's filled row is white and its empty
// row grey, so the drawn bar shows the identity colour bright over the filled part and dim
// over the rest; the row of pixels through the bar tells its fill.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Av/Av.h"
#include "Av/AvDrawFixture.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Base/Rtl/Time.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"

namespace avcharbardrawtest {
namespace {

using MapFile::Bytes;

const u32 kMapId = 0x7D40, kGrass = 0x7D41;
const u32 kBarTexture = 191530, kMarkerTexture = 191531;
const u32 W = 256, H = 256;
const f32 kFov = 0.8f;
const f32 kTall = 100;
const f32 kBack = 150;  // the eye's distance behind the bar
const u32 kBlue = 0x0000FF;

// A DXT3 image, opaque, of one RGB 565 colour per 32-texel band of rows (top band first).
Bytes Banded(u32 width, u32 height, const std::vector<u16>& bands) {
    MapFile::Out o;
    o.U32(0x20534444).U32(124).U32(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000).U32(height).U32(width).U32(width * height);
    o.U32(0).U32(1);
    for (int i = 0; i < 11; i++) o.U32(0);
    o.U32(32).U32(0x4).U32(0x33545844).U32(0).U32(0).U32(0).U32(0).U32(0);  // "DXT3"
    o.U32(0x1000).U32(0).U32(0).U32(0).U32(0);
    for (u32 by = 0; by < height / 4; by++)
        for (u32 bx = 0; bx < width / 4; bx++) {
            const u16 c = bands[by * 4 / 32 % bands.size()];
            for (int i = 0; i < 8; i++) o.U8(0xFF);
            o.U16(c).U16(c).U32(0);
        }
    return o.b;
}

using avdraw::Box;
using avdraw::Channel;
using avdraw::kFigureFile;

u32 g_instance = 1, g_allegiance = 3;
u32 InstanceType() { return g_instance; }
u32 Allegiance(u32) { return g_allegiance; }

// What one row of the picture shows of the bar: the pixels in the colour at full strength
// (the filled part) and at half strength (the empty part), and where each run starts.
struct BarRow {
    u32 bright = 0, dim = 0;
    i32 firstBright = -1, firstDim = -1;
};

class AvCharBarDraw : public avdraw::Fixture {
protected:
    Vec3 eye = {0, 0, 0}, target = {0, 0, 0};

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenWorld(W, H, kMapId, kGrass, 13));
        // Frame rows white, the filled row white, the empty row grey.
        PutStream(kBarTexture, 0, Banded(256, 128, {0xFFFF, 0xFFFF, 0xFFFF, 0x8410}));
        PutStream(kMarkerTexture, 0, Banded(32, 32, {0xFFFF}));
        PutStream(kFigureFile, MDL_STREAM_BLOATED, Box(10, kTall, 30, 30));
        g_instance = 1;
        g_allegiance = 3;
        AvServices s = {};
        s.getInstanceType = InstanceType;
        s.agentGetAllegiance = Allegiance;
        AvSetServices(&s);
        AvApiInit();
        AvShadowSetLevel(0);
    }
    void TearDown() override { CloseWorld(); }

    // The eye `back` units south of a character and `up` units above its feet (level with
    // its bar unless said), looking at the bar.
    void Behind(const AvChar* av, f32 back = kBack, f32 up = kTall + 16) {
        const f32 z = av->position.z - kTall - 16;
        eye = {av->position.x, av->position.y - back, av->position.z - up};
        target = {av->position.x, av->position.y, z};
    }

    // One frame of the avatar layer alone on a blue sky.
    std::vector<u32> Frame(f32 seconds = 0.02f) {
        const Vec3 up = {0, 0, -1};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        const f32 h = tanf(kFov / 2) * 20000, frustum[4] = {-h, -h * H / W, h, h * H / W};
        GrTransPushProjection(GR_STACK_PROJECTION, frustum, 20000);
        AvSetCamera(&eye, &target);
        TimeEngineAdvance((u32)lroundf(seconds * 1000));
        Array<HGrModel> avatars;
        u32 first = 0, count = 0;
        AvApiUpdate(seconds);
        AvApiDraw(&avatars, &first, seconds, &count);
        const u32 sky = 0xFF000000 | kBlue;
        GrDeviceClear(dev, 3, &sky);
        if (avatars.count) {
            GrModelsSetTransformCurrent(avatars.count, avatars.data);
            GrDeviceRenderModels(dev, avatars.count, avatars.data, 0);
        }
        std::vector<u32> px(W * H, 0);
        const u32 size[2] = {W, H};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        for (u32 i = 0; i < avatars.count; i++) HandleClose(avatars.data[i]);
        avatars.FreeStorage();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        for (u32& c : px) c &= 0xFFFFFF;
        return px;
    }

    // The bar's pixels on row y for an identity colour with full channels where `mask` has them.
    static BarRow Row(const std::vector<u32>& px, u32 y, u32 mask) {
        BarRow r;
        for (u32 x = 0; x < W; x++) {
            const u32 c = px[(size_t)y * W + x];
            bool bright = true, dim = true;
            for (int i = 0; i < 3; i++) {
                const int want = Channel(mask, i), got = Channel(c, i);
                bright = bright && (want ? got > 220 : got < 30);
                dim = dim && (want ? got > 90 && got < 170 : got < 30);
            }
            if (bright) {
                if (r.firstBright < 0) r.firstBright = (i32)x;
                r.bright++;
            }
            if (dim) {
                if (r.firstDim < 0) r.firstDim = (i32)x;
                r.dim++;
            }
        }
        return r;
    }
    // The rows of the picture that show any of the colour, bright or dim.
    static u32 RowsShowing(const std::vector<u32>& px, u32 mask) {
        u32 rows = 0;
        for (u32 y = 0; y < H; y++) {
            BarRow r = Row(px, y, mask);
            if (r.bright + r.dim) rows++;
        }
        return rows;
    }
};

}  // namespace

// A hurt enemy's bar lies across the middle of the view, red over its filled part from the
// left and dark red over the rest; the drawn fill follows the health as it changes.
TEST_F(AvCharBarDraw, TheFillFollowsTheHealthInTheIdentityColour) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    AvChar* av = Character(5, 400, 300);
    ASSERT_NE(nullptr, av);
    ASSERT_NE(nullptr, av->model);
    Frame();
    Behind(av);
    const f32 pixelsPerUnit = (f32)W / 2 / tanf(kFov / 2) / kBack;
    const f32 barPixels = 27 * pixelsPerUnit;
    for (f32 health : {0.5f, 0.25f, 0.8f, 0.02f}) {
        SCOPED_TRACE(testing::Message() << "health " << health);
        AvSetCharBarValue(5, 1, health);
        std::vector<u32> px = Frame();
        EXPECT_NEAR(health, av->overhead->fill, 1e-6f);
        BarRow r = Row(px, H / 2, 0xFF0000);
        EXPECT_NEAR(health * barPixels, (f32)r.bright, 2.5f);
        EXPECT_NEAR((1 - health) * barPixels, (f32)r.dim, 2.5f);
        // Filled from the left as the viewer sees it, centred on the view.
        EXPECT_NEAR((f32)W / 2 - barPixels / 2, (f32)r.firstBright, 1.5f);
        if (health > 0.05f) {
            EXPECT_LT(r.firstBright, r.firstDim);
        }
        EXPECT_GE(RowsShowing(px, 0xFF0000), 4u) << "3 units tall";
        EXPECT_LE(RowsShowing(px, 0xFF0000), 8u) << "3 units tall";
    }
    // Back to full health: no bar.
    AvSetCharBarValue(5, 1, 1.0f);
    EXPECT_EQ(0u, RowsShowing(Frame(), 0xFF0000));
}

// The bar shows only where the Part's conditions all hold: a hurt, living character that is
// not the player's, outside towns, between 100 and 3000 units from the eye, while avatars are
// not hidden; a healthy one shows it only while highlighted or marked.
TEST_F(AvCharBarDraw, TheBarShowsOnlyForHurtCharactersInRange) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    AvChar* av = Character(5, 400, 300);
    ASSERT_NE(nullptr, av);
    Frame();
    struct Case {
        const char* what;
        f32 health, back, up;  // the eye: behind the character, above its feet
        u32 instance, charFlags, displayFlags;
        bool hide, shown;
    } cases[] = {
        {"hurt, in range", 0.5f, kBack, 116, 1, 0, 0, false, true},
        {"hurt, 102 units from the feet", 0.5f, 90, 48, 1, 0, 0, false, true},
        {"hurt, 94 units from the feet", 0.5f, 80, 48, 1, 0, 0, false, false},
        {"3500 units away", 0.5f, 3500, 116, 1, 0, 0, false, false},
        {"in a town", 0.5f, kBack, 116, 0, 0, 0, false, false},
        {"the player's own", 0.5f, kBack, 116, 1, AV_CHAR_LOCAL_PLAYER, 0, false, false},
        {"dead", 0.5f, kBack, 116, 1, AV_CHAR_DEAD, 0, false, false},
        {"while hidden", 0.5f, kBack, 116, 1, 0, 0, true, false},
        {"healthy", 1.0f, kBack, 116, 1, 0, 0, false, false},
        {"healthy and highlighted", 1.0f, kBack, 116, 1, 0, AV_FLAG_HIGHLIGHT, false, true},
        {"healthy with the secondary mark", 1.0f, kBack, 116, 1, 0, AV_FLAG_SECONDARY, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_instance = c.instance;
        AvMapInit();
        AvSetCharBarValue(5, 1, c.health);
        av->charFlags = (av->charFlags & ~(AV_CHAR_LOCAL_PLAYER | AV_CHAR_DEAD)) | c.charFlags;
        av->flags = (av->flags & ~(AV_FLAG_HIGHLIGHT | AV_FLAG_SECONDARY)) | c.displayFlags;
        if (c.hide) AvHideAll();
        Behind(av, c.back, c.up);
        std::vector<u32> px = Frame();
        if (c.hide) AvShowAll();
        const u32 rows = RowsShowing(px, 0xFF0000);
        EXPECT_EQ(c.shown, rows > 0) << rows << " rows";
    }
}

// A targeted character's bar is the emphasised one, 2.25 times as large, and the marker bobs
// 29 units above it; an ally's bar is green, and the colour follows a change of allegiance.
TEST_F(AvCharBarDraw, MarkedBarsGrowAndCarryTheMarkerInTheCharactersColour) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    g_allegiance = 1;
    AvChar* av = Character(5, 400, 300);
    ASSERT_NE(nullptr, av);
    Frame();
    Behind(av);
    const f32 pixelsPerUnit = (f32)W / 2 / tanf(kFov / 2) / kBack;
    AvSetCharBarValue(5, 1, 0.5f);
    BarRow plain = Row(Frame(), H / 2, 0x00FF00);
    EXPECT_NEAR(13.5f * pixelsPerUnit, (f32)plain.bright, 2.5f) << "an ally's bar is green";

    AvAgentSetFlag(av, AV_FLAG_TARGET, 1);
    std::vector<u32> px = Frame();
    EXPECT_EQ(1u, av->overhead->mode);
    BarRow big = Row(px, H / 2, 0x00FF00);
    EXPECT_NEAR(2.25f * 13.5f * pixelsPerUnit, (f32)big.bright, 4.0f);
    EXPECT_NEAR(2.25f * 13.5f * pixelsPerUnit, (f32)big.dim, 4.0f);
    // The marker: 12 units square about 29 units (give or take its bob of 2.5) above the bar.
    u32 markerRows = 0;
    i32 top = -1, bottom = -1;
    for (u32 y = 0; y < H / 2 - 8; y++) {
        BarRow r = Row(px, y, 0x00FF00);
        if (r.bright > 0) {
            markerRows++;
            if (top < 0) top = (i32)y;
            bottom = (i32)y;
        }
    }
    ASSERT_GT(markerRows, 0u) << "a marker above the bar";
    const f32 centre = (f32)(top + bottom) / 2, above = ((f32)H / 2 - centre) / pixelsPerUnit;
    EXPECT_NEAR(29.0f, above, 2.5f + 1.0f);
    EXPECT_NEAR(12.0f * pixelsPerUnit, (f32)(bottom - top + 1), 3.0f);

    // The server makes it an enemy: the bar turns red once the change is shown.
    g_allegiance = 3;
    AvCharRefreshAllegiance(5);
    AvAgentSetFlag(av, AV_FLAG_TARGET, 0);
    px = Frame();
    EXPECT_EQ(0u, RowsShowing(px, 0x00FF00));
    EXPECT_NEAR(13.5f * pixelsPerUnit, (f32)Row(px, H / 2, 0xFF0000).bright, 2.5f);
}

}  // namespace avcharbardrawtest
