// Composite textures on pixels: a component's regions copied into a blit area of a model at
// full and half resolution, dyed over the whole region or only where a mask is opaque.
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Av/CpsInt.h"
#include "Av/CpsContentWriter.h"
#include "Av/CpsTestFiles.h"
#include "Gr/GrDdi.h"
#include "Gr/GrId.h"
#include "Gr/GrImage.h"
#include "Const/ConstColor.h"
#include "Base/Rtl/Token.h"
#include "Gr/GrTestUtil.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestLog.h"

namespace {

const u32 kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;
const f32 kOrigin[3] = {0, 0, 0};
const u32 kSkeleton = 0x7100;

u32 TexId(HGrTexture t) { return IGrTextureGetId(IGrTextureFromHandle(t)); }

// The top level of a texture read back as ARGB 8888, with its width.
std::vector<u32> Pixels(HGrTexture t, u32* width) {
    u32 size[2], levels, flags;
    DdiTextureDescribe(TexId(t), size, &levels, &flags);
    std::vector<u32> out(size[0] * size[1]);
    DdiTextureBltDest dest = {out.data(), IMG_FORMAT_ARGB_8888, size[0] * 4, 0};
    DdiTextureBlt(TexId(t), &dest);
    *width = size[0];
    return out;
}

// A texture's building run until it is ready (a thousand passes at most).
void CpsTexFinish(HGrTexture t) {
    for (int i = 0; i < 1000 && !IGrTextureIsReady(IGrTextureFromHandle(t)); i++) {
        GrTextureResetWork();
        GrTextureFramePasses();
    }
}

HGrTexture Picture(u32 w, u32 h, u32 (*pixel)(u32 x, u32 y, u32 div), u32 div) {
    const u32 size[2] = {w, h};
    void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    u32* px = (u32*)levels[0];
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) px[y * w + x] = pixel(x, y, div);
    HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, GR_TEXTURE_MODIFIABLE);
    GrImageFree(block);
    return t;
}

// Channels within DXT's 5- and 6-bit steps of the expected colour.
::testing::AssertionResult Near(u32 want, u32 got) {
    for (u32 s = 0; s < 24; s += 8) {
        i32 d = (i32)((want >> s) & 0xFF) - (i32)((got >> s) & 0xFF);
        if (d > 10 || d < -10)
            return ::testing::AssertionFailure() << std::hex << "want " << want << " got " << got;
    }
    return ::testing::AssertionSuccess();
}

struct CpsTexTest : GrDeviceTest {
    Archive archive{"cps_tex.dat"};
    HModel model = nullptr;

    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTextureSetFrameBudget(0);
        TestAnim a;
        PutStream(kSkeleton, MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
    }
    void TearDown() override {
        HandleCloseSafe(model);
        ConstCompositeTestClearRects();
        ModelFileCacheFlush();
        GrDeviceTest::TearDown();
    }
    // A composite model holding blank blit areas 0-2 of the resolution.
    void MakeModelAt(u32 resolution) {
        HandleCloseSafe(model);
        HGrTexture areas[6] = {};
        for (u32 a = 0; a < 3; a++) areas[a] = CpsTexCreateArea(a, resolution, CPS_AREA_TEXTURE_FLAGS);
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(kSkeleton, name);
        model = ModelCreateComposite(name, kOrigin, 256, areas);
        for (HGrTexture t : areas) HandleCloseSafe(t);
    }
    std::vector<u32> Area(u32 area, u32* width) {
        HGrTexture t = nullptr;
        ModelGetTextures(model, area, &t, nullptr);
        EXPECT_NE(nullptr, t);
        std::vector<u32> px = Pixels(t, width);
        HandleClose(t);
        return px;
    }
};

TEST_F(CpsTexTest, AreasHaveTheirSizesAndFormatsAtBothResolutions) {
    struct Case {
        u32 area, resolution, w, h, format;
    } cases[] = {{0, 0, 512, 256, IMG_FORMAT_DXT1}, {1, 0, 512, 512, IMG_FORMAT_DXT5}, {2, 0, 256, 128, IMG_FORMAT_DXT5},
                 {0, 1, 256, 128, IMG_FORMAT_DXT1}, {1, 1, 256, 256, IMG_FORMAT_DXT5}, {2, 1, 128, 64, IMG_FORMAT_DXT5}};
    for (const Case& c : cases) {
        HGrTexture t = Keep(CpsTexCreateArea(c.area, c.resolution, CPS_AREA_TEXTURE_FLAGS));
        const CIGrTextureData* d = IGrTextureFromHandle(t)->data;
        EXPECT_EQ((std::vector<u32>{c.w, c.h, c.format}), (std::vector<u32>{d->width, d->height, d->format}))
            << "area " << c.area << ", resolution " << c.resolution;
    }
    EXPECT_ED_ASSERT_IN(CpsTexCreateArea(1, 2, 0), "CpsTex");
    HGrTexture cape = Keep(CpsCreateCapeTexture(1));
    const CIGrTextureData* d = IGrTextureFromHandle(cape)->data;
    EXPECT_EQ((std::vector<u32>{128, 64, IMG_FORMAT_DXT5}), (std::vector<u32>{d->width, d->height, d->format}));
}

// A component of one region (profession 1, sex 0, component 3 in area 1) whose picture is red
// left of box x 48 and blue right of it, with a mask opaque in the box's top 32 rows; the dye
// takes 128 from every channel. The box of 100 x 60 pixels is dyed in a 128 x 64 working
// texture, so pixels at box x 96 are dyed as well. At half resolution every size is halved (a
// region of 104 x 64 there, as the block formats need).
TEST_F(CpsTexTest, AMaskedDyeShowsOnlyWhereTheMaskIsOpaque) {
    const f32 minus128[5] = {-0.5f, 1, 0, 1, 1};
    CICompositeDye* dye = CpsDyeFromValues(minus128);
    struct Case {
        u32 resolution;
        ConstCompositeRect rect;
    } cases[] = {{0, {100, 40, 200, 100}}, {1, {96, 32, 200, 96}}};
    for (const Case& c : cases) {
        u32 div = c.resolution + 1;
        ConstCompositeTestSetRects(1, 0, 1, 3, 1, &c.rect);
        MakeModelAt(c.resolution);
        HGrTexture source = Keep(Picture(128 / div, 64 / div, [](u32 x, u32, u32 d) { return x < 48 / d ? kRed : kBlue; }, div));
        HGrTexture mask = Keep(Picture(128 / div, 64 / div, [](u32, u32 y, u32 d) { return y < 32 / d ? 0xFF000000u : 0u; }, div));
        CpsTexBlitDyed(model, source, 1, 0, 1, 3, c.resolution, 0, dye, mask);
        u32 w = 0;
        std::vector<u32> px = Area(1, &w);
        ASSERT_EQ(512u / div, w);
        // Box-relative full-resolution coordinates.
        auto at = [&](i32 x, i32 y) { return px[((u32)((i32)c.rect.y0 + y) / div) * w + (u32)((i32)c.rect.x0 + x) / div]; };
        EXPECT_TRUE(Near(0x7F0000, at(8, 8))) << "red under the mask, resolution " << c.resolution;
        EXPECT_TRUE(Near(0x00007F, at(96, 8))) << "blue under the mask at box x 96";
        EXPECT_TRUE(Near(0x0000FF, at(60, 48))) << "blue outside the mask";
        EXPECT_TRUE(Near(0xFF0000, at(4, 56))) << "red outside the mask";
        EXPECT_EQ(0u, at(-4, 8)) << "left of the region";
        EXPECT_EQ(0u, at(50, -4)) << "above the region";
    }
    // Without a mask the dye covers the region.
    MakeModelAt(0);
    HGrTexture source = Keep(Picture(128, 64, [](u32 x, u32, u32) { return x < 48 ? kRed : kBlue; }, 1));
    CpsTexBlitDyed(model, source, 1, 0, 1, 3, 0, 0, dye, nullptr);
    u32 w = 0;
    std::vector<u32> px = Area(1, &w);
    EXPECT_TRUE(Near(0x00007F, px[80 * w + 160]));
    EXPECT_TRUE(Near(0x7F0000, px[88 * w + 104]));
    delete dye;
}

// A plain blit copies each rectangle from its place relative to the component's box, and
// nothing else of the area; a component without rectangles draws nothing.
TEST_F(CpsTexTest, PlainBlitsPlaceEachRectangleFromItsPlaceInTheBox) {
    const ConstCompositeRect rects[2] = {{0, 200, 32, 232}, {64, 240, 96, 272}};
    ConstCompositeTestSetRects(2, 1, 1, 4, 2, rects);
    for (u32 resolution = 0; resolution < 2; resolution++) {
        u32 div = resolution + 1;
        MakeModelAt(resolution);
        HGrTexture source = Keep(Picture(128 / div, 128 / div, [](u32 x, u32, u32 d) { return x < 64 / d ? kRed : kGreen; }, div));
        CpsTexBlit(model, source, 2, 1, 1, 4, resolution, 0);
        CpsTexBlit(model, source, 2, 1, 2, 5, resolution, 0);  // no rectangles in the cape area
        u32 w = 0;
        std::vector<u32> px = Area(1, &w);
        auto at = [&](u32 x, u32 y) { return px[(y / div) * w + x / div]; };
        EXPECT_TRUE(Near(0xFF0000, at(16, 216))) << "resolution " << resolution;
        EXPECT_TRUE(Near(0x00FF00, at(80, 256)));
        EXPECT_EQ(0u, at(48, 216));
        u32 lit = 0;
        for (u32 v : px) lit += v != 0;
        EXPECT_EQ(2u * 32 * 32 / (div * div), lit) << "only the two rectangles";
    }
    EXPECT_ED_ASSERT_IN(CpsTexBlit(model, nullptr, 11, 0, 1, 4, 0, 0), "CpsTex");
    EXPECT_ED_ASSERT_IN(CpsTexBlit(model, nullptr, 1, 0, 6, 4, 0, 0), "CpsTex");
}

}  // namespace

namespace {

const u32 kCapeBase = 0x7600, kCapePattern = 0x7602;

// A cape of shape 1 on a white base with pattern 3: a picture whose top-left 16 x 16 pixels are
// opaque red and the rest clear. The pattern lands at x = (256 / 6 x 4 - 64) = 104 at full
// resolution and 52 at half, at the top.
TEST_F(CpsTexTest, TheCapePatternLandsAtItsPlace) {
    PutStream(kCapeBase, 0, CpsTestDds(256, 128, [](u32, u32) { return 0xFFFFFFFFu; }));
    PutStream(kCapePattern, 0, CpsTestDds(64, 128, [](u32 x, u32 y) { return x < 16 && y < 16 ? kRed : 0u; }));
    const ConstWorldPair shape = {{kCapeBase, 0}};
    ConstWorldTestSetCape(1, &shape, 5, 0, 3, kCapePattern);
    const CpsCapeDesc cape = {ITEM_COLOR_PLAIN, ITEM_COLOR_PLAIN, ITEM_COLOR_PLAIN, 1, 5, 3, 0};
    for (u32 resolution = 0; resolution < 2; resolution++) {
        u32 div = resolution + 1;
        HGrTexture target = Keep(CpsCreateCapeTexture(resolution));
        CpsBuildCapeTexture(target, resolution, 0, &cape);
        CpsTexFinish(target);
        u32 w = 0;
        std::vector<u32> px = Pixels(target, &w);
        ASSERT_EQ(256u / div, w);
        auto at = [&](u32 x, u32 y) { return px[(y / div) * w + x / div]; };
        auto red = [](u32 c) { return ((c >> 16) & 0xFF) > ((c >> 8) & 0xFF) + 64; };
        auto grey = [](u32 c) { return ((c >> 16) & 0xFF) < ((c >> 8) & 0xFF) + 32 && ((c >> 8) & 0xFF) > 64; };
        EXPECT_TRUE(red(at(108, 4))) << std::hex << at(108, 4) << " resolution " << resolution;
        EXPECT_TRUE(red(at(118, 12))) << std::hex << at(118, 12);
        EXPECT_TRUE(grey(at(100, 4))) << std::hex << at(100, 4) << " left of the pattern";
        EXPECT_TRUE(grey(at(124, 4))) << std::hex << at(124, 4) << " right of its opaque corner";
        EXPECT_TRUE(grey(at(108, 20))) << std::hex << at(108, 20) << " below it";
    }
    ConstWorldTestSetCape(1, nullptr, 5, 0, 3, 0);
    // A border style past 13 (the guild server's word) paints no border and is logged.
    const CpsCapeDesc bad = {ITEM_COLOR_PLAIN, 0, 0, 0, 0, 0, 14};
    HGrTexture target = Keep(CpsCreateCapeTexture(0));
    {
        TestLogCapture log;
        CpsBuildCapeTexture(target, 0, 0, &bad);
        EXPECT_TRUE(log.Has(2, "Cape border style 14 out of range"));
    }
    EXPECT_ED_ASSERT_IN(CpsBuildCapeTexture(target, 0, 0, nullptr), "CpsTex");
    CpsCacheEmpty();
}

// A guild's cape takes the palette colours its designer chose (a byte: hue << 4 | shade): the
// light red cloth turns to the hue's colour, the colourless hues (4, 6 and 9) make it a grey of
// their shade, and a higher shade is lighter. A word past a byte (the guild server's) is logged
// and leaves the cloth as it is.
TEST_F(CpsTexTest, AGuildCapeTakesThePaletteColoursItsGuildChose) {
    const u32 kCloth = 0xFFC05050u;
    PutStream(kCapeBase, 0, CpsTestDds(256, 128, [](u32, u32) { return 0xFFC05050u; }));
    const ConstWorldPair shape = {{kCapeBase, 0}};
    ConstWorldTestSetCape(1, &shape, 5, 0, 3, 0);
    auto paint = [&](u32 colour) {
        const CpsCapeDesc cape = {colour, 0, 0, 1, 5, 3, 0};
        HGrTexture target = Keep(CpsCreateCapeTexture(0));
        CpsBuildCapeTexture(target, 0, 0, &cape);
        CpsTexFinish(target);
        u32 w = 0;
        std::vector<u32> px = Pixels(target, &w);
        return w == 256 ? px[64 * w + 128] & 0xFFFFFF : 0u;
    };
    auto channel = [](u32 c, u32 k) { return (i32)((c >> (16 - 8 * k)) & 0xFF); };  // 0 red, 1 green, 2 blue
    // The hues of the palette's red, green and blue at a middle shade: their own channel stands
    // out of the other two.
    const struct {
        u32 colour, channel;
    } hues[] = {{0x08, 0}, {0x38, 1}, {0x88, 2}};
    for (const auto& h : hues) {
        const u32 got = paint(h.colour);
        for (u32 k = 0; k < 3; k++)
            if (k != h.channel)
                EXPECT_GT(channel(got, h.channel), channel(got, k) + 60)
                    << std::hex << "colour " << h.colour << ": " << got;
    }
    // The colourless hues: black, grey and white, in that order of lightness.
    i32 last = -1;
    for (u32 colour : {0x48u, 0x98u, 0x68u}) {
        const u32 got = paint(colour);
        const i32 r = channel(got, 0), g = channel(got, 1), b = channel(got, 2);
        EXPECT_LT(std::max({r, g, b}) - std::min({r, g, b}), 16) << std::hex << "colour " << colour << ": " << got;
        EXPECT_GT(r, last) << std::hex << "colour " << colour << ": " << got;
        last = r;
    }
    // The shade: the lowest and the highest of blue.
    const u32 dark = paint(0x80), light = paint(0x8F);
    EXPECT_LT(channel(dark, 2) + 60, channel(light, 2)) << std::hex << dark << " " << light;
    {
        TestLogCapture log;
        EXPECT_TRUE(Near(kCloth, paint(ITEM_COLOR_PLAIN)));
        EXPECT_TRUE(log.Has(2, "Cape colour 57400 is no palette colour"));
    }
    ConstWorldTestSetCape(1, nullptr, 5, 0, 3, 0);
    CpsCacheEmpty();
}

// A team's cape: the red cloth of shape 0 takes the team's tint and shows the team's colour
// (a team past 7 wears team 7's grey).
TEST_F(CpsTexTest, ATeamCapeTakesTheTeamColour) {
    PutStream(kCapeBase, 0, CpsTestDds(256, 128, [](u32, u32) { return kRed; }));
    const ConstWorldPair shape = {{kCapeBase, 0}};
    ConstWorldTestSetCape(0, &shape, 0, 0, 0, 0);
    for (u32 team : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u}) {
        HGrTexture target = Keep(CpsCreateCapeTexture(0));
        CpsBuildCapeTexture(target, 0, team, nullptr);
        CpsTexFinish(target);
        u32 w = 0;
        std::vector<u32> px = Pixels(target, &w);
        ASSERT_EQ(256u, w);
        u32 got = px[64 * w + 128], want = ConstColorGetTeam(team);
        // Each channel full in the team colour stands out; each empty one stays dark.
        u32 lowest = 255, highest = 0;
        for (u32 s = 0; s < 24; s += 8) {
            u32 g = (got >> s) & 0xFF;
            lowest = g < lowest ? g : lowest;
            highest = g > highest ? g : highest;
            u32 wanted = (want >> s) & 0xFF;
            if (wanted == 0xFF) {
                EXPECT_GT(g, 0x60u) << "team " << team << std::hex << " " << got;
            } else if (wanted == 0x00) {
                EXPECT_LT(g, 0x30u) << "team " << team << std::hex << " " << got;
            }
        }
        if (team >= 7) {
            EXPECT_LT(highest - lowest, 0x10u) << "grey " << std::hex << got;
            EXPECT_GT(lowest, 0x30u) << "grey " << std::hex << got;
        }
    }
    ConstWorldTestSetCape(0, nullptr, 0, 0, 0, 0);
    CpsCacheEmpty();
}

// A dyed item's picture shows its dye: the red item art takes the hue that the dye window
// shows for the dye (its display colour), on every material; a grey dye, if any, takes the
// colour out and greys keep the order of their lightness; no two dyes look alike; two dyes
// mixed show a hue between theirs. A picture in 32-bit ARGB dyes as its block-compressed
// twin does.
TEST_F(CpsTexTest, EachDyeShowsItsColourOnTheItemPicture) {
    const u32 kItem = 0x7300;
    // Interface pictures come block-compressed: a DXT1 picture of one red (200, 40, 40).
    Bytes dxt;
    dxt.u32_(0x20534444).u32_(124).u32_(0x1 | 0x2 | 0x4 | 0x1000).u32_(64).u32_(64).u32_(64 * 64 / 2).u32_(0).u32_(1);
    for (int i = 0; i < 11; i++) dxt.u32_(0);
    dxt.u32_(32).u32_(0x4).u32_(0x31545844).u32_(0).u32_(0).u32_(0).u32_(0).u32_(0);
    dxt.u32_(0x1000).u32_(0).u32_(0).u32_(0).u32_(0);
    const u32 red565 = (200u >> 3) << 11 | (40u >> 2) << 5 | (40u >> 3);
    for (u32 block = 0; block < 16 * 16; block++) dxt.u32_(red565 | red565 << 16).u32_(0);
    PutStream(kItem, MDL_STREAM_UI_IMAGE, dxt.b);
    // The same picture in 32-bit ARGB (the DXT1 red decodes to (206, 40, 41)).
    const u32 kItemArgb = 0x7301;
    PutStream(kItemArgb, MDL_STREAM_UI_IMAGE, CpsTestDds(64, 64, [](u32, u32) { return 0xFFCE2829u; }));
    PutStream(kItemArgb, MDL_STREAM_UI_IMPOSTOR, CpsTestDds(64, 64, [](u32, u32) { return 0xFFFFFFFFu; }));
    PutStream(kItem, MDL_STREAM_UI_IMPOSTOR, CpsTestDds(64, 64, [](u32, u32) { return 0xFFFFFFFFu; }));
    auto shown = [&](u32 colour, u32 material, u32 item) {
        HGrTexture t = CpsLoadUiTextureDyed(item, 0, colour, material);
        // The picture is read from the archive in the background.
        for (int i = 0; i < 5000 && !IGrTextureIsReady(IGrTextureFromHandle(t)); i++) {
            GrTextureResetWork();
            GrTextureFramePasses();
            usleep(200);
        }
        u32 w = 0;
        std::vector<u32> px = Pixels(t, &w);
        HandleClose(t);
        return w == 64 ? px[32 * w + 32] & 0xFFFFFF : 0xDEAD;
    };
    struct Hsl {
        float hue, saturation, lightness;
    };
    auto hsl = [](u32 c) {
        Hsl h;
        ColorRgbToHsl(&h.hue, &h.saturation, (float)((c >> 16) & 0xFF) / 255, (float)((c >> 8) & 0xFF) / 255,
                      (float)(c & 0xFF) / 255, &h.lightness);
        return h;
    };
    auto spread = [](u32 c) {
        u32 lo = 255, hi = 0;
        for (u32 s = 0; s < 24; s += 8) {
            u32 v = (c >> s) & 0xFF;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        return hi - lo;
    };
    u32 plain[14] = {};
    float greyShown[14] = {}, greyListed[14] = {};
    for (u32 colour = 1; colour <= 13; colour++) {
        u8 bgr[3];
        ConstColorRecordToRgb(ConstItemGetDyeColor(colour, 43), bgr);
        const u32 listed = (u32)bgr[2] << 16 | (u32)bgr[1] << 8 | bgr[0];
        const bool grey = spread(listed) < 8;
        for (u32 material : {43u, 0u, 1u, 2u, 49u}) {
            const u32 got = shown(colour, material, kItem);
            SCOPED_TRACE(::testing::Message() << "dye " << colour << " on material " << material << std::hex
                                              << ": shown " << got << ", listed " << listed);
            if (material == 43) {
                plain[colour] = got;
                // Both pass through the block encoder from different sources: a few steps apart.
                const u32 argb = shown(colour, material, kItemArgb);
                for (u32 sh = 0; sh < 24; sh += 8)
                    EXPECT_NEAR((i32)((got >> sh) & 0xFF), (i32)((argb >> sh) & 0xFF), 16)
                        << "the picture in 32-bit ARGB" << std::hex << ": " << argb;
            }
            if (grey) {
                EXPECT_LT(spread(got), 12u);
                if (material == 43) {
                    greyShown[colour] = hsl(got).lightness;
                    greyListed[colour] = hsl(listed).lightness;
                }
                continue;
            }
            ASSERT_GT(spread(got), 40u);
            float d = fabsf(hsl(got).hue - hsl(listed).hue);
            if (d > 0.5f) d = 1 - d;
            EXPECT_LT(d, 20.0f / 360);
        }
    }
    for (u32 a = 1; a <= 13; a++)
        for (u32 b = 1; b < a; b++) {
            EXPECT_FALSE(Near(plain[a], plain[b])) << "dyes " << b << " and " << a << " look alike";
            if (greyListed[a] > 0 && greyListed[b] > 0) {
                EXPECT_EQ(greyListed[a] > greyListed[b], greyShown[a] > greyShown[b]) << "greys " << b << " and " << a;
            }
        }
    // Two dyes of different hues mixed (one in each of the value's low 4-bit groups) show a
    // hue between theirs, on the shorter way round.
    u32 first = 0, second = 0;
    for (u32 a = 1; a <= 13 && !second; a++)
        for (u32 b = a + 1; b <= 13 && !second; b++) {
            if (spread(plain[a]) < 40 || spread(plain[b]) < 40) continue;
            float d = fabsf(hsl(plain[a]).hue - hsl(plain[b]).hue);
            if (d > 0.1f && d < 0.4f) first = a, second = b;
        }
    ASSERT_NE(0u, second) << "no two dyes of clearly different hues";
    const u32 mixed = shown(second << 4 | first, 43, kItem);
    float from = hsl(plain[first]).hue, to = hsl(plain[second]).hue, got = hsl(mixed).hue;
    // Turn the circle so that the shorter arc runs upwards from `from`.
    auto turn = [&](float h) { return fmodf(h - from + 2.0f, 1.0f); };
    if (turn(to) > 0.5f) std::swap(from, to);
    EXPECT_GT(turn(got), 0.0f) << "dyes " << first << " and " << second << std::hex << ": " << mixed;
    EXPECT_LT(turn(got), turn(to)) << "dyes " << first << " and " << second << std::hex << ": " << mixed;
    CpsCacheEmpty();
}

// The cape shapes name files the content carries: with the served content and no files given
// by the test, every shape's cloth paints the cape and its border band tints the edges.
TEST_F(CpsTexTest, EveryCapeShapePaintsItsServedCloth) {
    for (const auto& f : cpscontent::Files()) PutStream(f.first, 0, f.second);
    for (u32 shape = 0; shape < 9; shape++) {
        const CpsCapeDesc cape = {ITEM_COLOR_PLAIN, ITEM_COLOR_PLAIN, ITEM_COLOR_PLAIN, shape, 0, 0, 1};
        HGrTexture target = Keep(CpsCreateCapeTexture(0));
        CpsBuildCapeTexture(target, 0, 0, &cape);
        CpsTexFinish(target);
        u32 w = 0;
        std::vector<u32> px = Pixels(target, &w);
        ASSERT_EQ(256u, w);
        u32 middle = px[64 * w + 128], edge = px[64 * w + 2];
        EXPECT_GT((middle >> 8) & 0xFF, 0x40u) << "shape " << shape << std::hex << " " << middle;
        EXPECT_FALSE(Near(middle, edge)) << "shape " << shape << " border";
    }
    CpsCacheEmpty();
}

}  // namespace
