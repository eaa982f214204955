// Ground overlays drawn for real: a flat map of grass is loaded through MapLoad, decals are laid
// on it as the game lays them (a disc with a round 32 x 32 texture, rectangles of four coloured
// quarters), the map is drawn from straight above by either Direct3D back end on the runtime
// stand-in, and the picture is checked by its pixels: the decal's colour inside its shape, the
// grass outside, the disc's edge where its radius says, the rectangle's corners where its
// placement puts them, and the fade and the alpha changing what is seen.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx8/DxDevTestUtil.h"
#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Gr/GrImage.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"

namespace {

using MapFile::Bytes;

const u32 kMapId = 0x7C00, kGrass = 0x7C01;
const u32 kW = 160, kH = 160;
const f32 kFov = 1.2f;
const u32 kSky = 0xFF000000;
const float kHeight = 1500;  // the eye above the ground

const u32 kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0x000000;

// A DDS file of one 256 x 256 DXT3 level in a single colour (RGB 565).
Bytes Dds(u32 colour565) {
    MapFile::Out o;
    o.U32(0x20534444).U32(124).U32(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000).U32(256).U32(256).U32(256 * 256).U32(0).U32(1);
    for (int i = 0; i < 11; i++) o.U32(0);
    o.U32(32).U32(0x4).U32(0x33545844).U32(0).U32(0).U32(0).U32(0).U32(0);  // "DXT3"
    o.U32(0x1000).U32(0).U32(0).U32(0).U32(0);
    for (u32 b = 0; b < 64 * 64; b++) {
        for (int i = 0; i < 8; i++) o.U8(0xFF);
        o.U16(colour565).U16(colour565).U32(0);
    }
    return o.b;
}

int Channel(u32 c, int i) { return (int)(c >> (16 - 8 * i) & 255); }  // 0 red, 1 green, 2 blue
bool Grass(u32 c) { return Channel(c, 1) > Channel(c, 0) + 100 && Channel(c, 1) > Channel(c, 2) + 100; }
bool Near(u32 want, u32 got, int within = 24) {
    for (int i = 0; i < 3; i++)
        if (abs(Channel(want, i) - Channel(got, i)) > within) return false;
    return true;
}

// The map, its archive and the picture from above, on the device of either back end.
template <class Device>
class MapOverlayDrawFixture : public Device {
protected:
    using Device::dev;
    MapTest::Archive* archive = nullptr;
    PropContext* saved = nullptr;
    PropContext* context = nullptr;
    MapTest::SoundRecorder* sound = nullptr;
    std::vector<HMapOverlay> open;
    std::vector<HGrTexture> textures;
    Vec3 eye = {0, 0, -kHeight};

    void SetUp() override {
        Device::SetUp();
        archive = new MapTest::Archive("MapOverlayDrawTest.dat");
        saved = PropGetThreadContext();
        context = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(context);
        sound = new MapTest::SoundRecorder();
        MapResetSectionHooks();
        MapTest::LeaveOutWater();
        MapVisUseFrustumForTests(true);
    }
    void TearDown() override {
        for (HMapOverlay o : open) HandleClose(o);
        for (HGrTexture t : textures) HandleClose(t);
        if (MapGetCurrent()) MapUnload();
        MapSetCurrent(nullptr);
        MapResetSectionHooks();
        delete sound;
        PropSetThreadContext(saved);
        PropContextDestroy(context);
        delete archive;
        Device::TearDown();
    }

    void OpenLarge(u32 backEnd) {
        dev = GrDeviceCreate(backEnd, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kW);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kH);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        GrDeviceSetDefault(dev);
    }

    // Flat grass over {-3072, -3072, 3072, 3072}; the packed map in stream 0 (the load bloats it).
    bool LoadFlat() {
        MapFile::Riff r;
        const float rect[4] = {-3072, -3072, 3072, 3072};
        const u32 guid[4] = {9, 10, 11, 12};
        r.Put(MapFile::ChunkId(MapFile::kHeader, 1), MapFile::Header());
        r.Put(MapFile::ChunkId(MapFile::kParams, 1), MapFile::Params(rect, 0x03000000, guid));
        MapFile::Terrain t;
        t.cellsX = t.cellsY = 64;
        t.heights.assign(64 * 64, 0);
        t.surfaces.assign(64 * 64, 0);
        t.priorities = {0};
        t.flags = {0x41};
        t.elevation = 127;
        t.ambient = 70;
        t.diffuse = 89;
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(t));
        wchar grass[FILE_ID_NAME_CHARS], map[FILE_ID_NAME_CHARS];
        FileMakeIdName(kGrass, grass);
        FileMakeIdName(kMapId, map);
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1, true), MapFile::PathPack({grass}, 0x76981124));
        MapTest::Archive::Put(kMapId, 0, r.Write());
        MapTest::Archive::Put(kMapId, 1, {'f', 'f', 'q', 'f', 3});
        MapTest::Archive::Put(kGrass, 0, Dds(0x07E0));
        return MapLoad(map, nullptr, nullptr);
    }

    // A 32 x 32 texture whose texel (x, y) (row 0 first) has the colour the function gives.
    template <class F>
    HGrTexture Texture(F colour) {
        const u32 size[2] = {32, 32};
        void* chain = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* levels[IMG_MAX_LEVELS];
        ImgChainLevels(chain, levels);
        for (u32 y = 0; y < 32; y++)
            for (u32 x = 0; x < 32; x++) ((u32*)levels[0])[y * 32 + x] = colour(x, y);
        HGrTexture t = GrTextureCreate(chain, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(chain);
        textures.push_back(t);
        return t;
    }
    // An opaque red disc filling the texture, clear round it and along its border (the
    // sampler clamps: the border texels are what lies beyond the texture).
    HGrTexture Disc() {
        return Texture([](u32 x, u32 y) {
            float dx = (float)x + 0.5f - 16, dy = (float)y + 0.5f - 16;
            return dx * dx + dy * dy < 15.5f * 15.5f ? 0xFF000000u | kRed : 0u;
        });
    }
    // Four opaque quarters: red at the top left, blue at the top right, white at the bottom
    // left and black at the bottom right.
    HGrTexture Quarters() {
        return Texture([](u32 x, u32 y) {
            u32 c = y < 16 ? (x < 16 ? kRed : kBlue) : (x < 16 ? kWhite : kBlack);
            return 0xFF000000u | c;
        });
    }

    HMapOverlay Round(HGrTexture t, float radius, Vec2 at, u32 flags = 0) {
        HMapOverlay o = MapOverlayCreate(1, &t, radius, &flags);
        open.push_back(o);
        Place(o, at);
        return o;
    }
    HMapOverlay Rect(HGrTexture t, const float rect[4], Vec2 at, Vec2 direction) {
        HMapOverlay o = MapOverlayCreateRect(rect, 1, &t, nullptr);
        open.push_back(o);
        Place(o, at, direction);
        return o;
    }
    static void Place(HMapOverlay o, Vec2 at, Vec2 direction = {0, 1}) {
        const MapOverlayPosition p = {at.x, at.y, 0, 0};
        MapOverlaySetPosition(o, &p, &direction);
    }

    // The map seen from straight above the eye's (x, y), north up and east to the right.
    std::vector<u32> TopView() {
        const Vec3 target = {eye.x, eye.y, 0}, up = {0, 1, 0};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 20000, (f32)kW / (f32)kH);
        MapSetTerrainUpdateMode(2);
        Vec3 dir;
        for (int frame = 0; frame < 3; frame++) MapUpdate(&eye, &target, 0.02f, &up, &dir);
        Array<HGrModel> list;
        MapDraw(&list, nullptr, 0.02f, nullptr, nullptr);
        GrDeviceClear(dev, 3, &kSky);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        std::vector<u32> px(kW * kH, 0);
        const u32 size[2] = {kW, kH};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        for (u32& c : px) c &= 0xFFFFFF;
        return px;
    }
    // The pixel under a point of the ground.
    static u32 At(const std::vector<u32>& px, Vec3 eye, Vec2 p) {
        float focal = (float)kW / 2 / tanf(kFov / 2) / kHeight;
        long x = lroundf((float)kW / 2 + (p.x - eye.x) * focal - 0.5f);
        long y = lroundf((float)kH / 2 - (p.y - eye.y) * focal - 0.5f);
        if (x < 0 || y < 0 || x >= (long)kW || y >= (long)kH) {
            ADD_FAILURE() << "(" << p.x << ", " << p.y << ") is not in the picture";
            return 0;
        }
        return px[(size_t)y * kW + (size_t)x];
    }
    u32 At(const std::vector<u32>& px, Vec2 p) const { return At(px, eye, p); }
    // How far east of a disc's centre its red reaches along its row, in world units.
    float RedReach(const std::vector<u32>& px, Vec2 centre, float limit) const {
        float reach = 0;
        for (float d = 0; d < limit; d += 2)
            if (Near(kRed, At(px, {centre.x + d, centre.y}), 60)) reach = d;
            else break;
        return reach;
    }
    // The red of a disc drawn at this radius ends at its edge: within the texture's last
    // texel and a half (the clear border and the filtering) and one pixel (13 units here).
    static testing::AssertionResult EdgeAt(float radius, float reach) {
        float texel = 2 * radius / 32;
        if (reach >= radius - 1.5f * texel - 13 && reach <= radius + 13) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the red reaches " << reach << " for a radius of " << radius;
    }
};

// Both back ends: the Direct3D 9 one draws through generated vertex programs, the Direct3D 8
// one through the fixed function.
template <class Device, u32 kBackEnd>
struct BackEnd {
    using Fixture = Device;
    static constexpr u32 kKind = kBackEnd;
};

template <class B>
class MapOverlayDrawTest : public MapOverlayDrawFixture<typename B::Fixture> {
protected:
    void Open() { this->OpenLarge(B::kKind); }
};

using BackEnds = ::testing::Types<BackEnd<Dx9Fixture, GR_BACKEND_DX9>, BackEnd<DxFixture, GR_BACKEND_DX8>>;
class BackEndNames {
public:
    template <class B>
    static std::string GetName(int) {
        return B::kKind == GR_BACKEND_DX9 ? "Dx9" : "Dx8";
    }
};
TYPED_TEST_SUITE(MapOverlayDrawTest, BackEnds, BackEndNames);

// Two discs of radius 300 on either side of the eye (the fault showed only a small north-west
// piece of each): red fills each disc, its edge lies at the radius in every direction, the
// grass shows round it.
TYPED_TEST(MapOverlayDrawTest, DiscsLieWhereTheirPositionAndRadiusSay) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    this->Open();
    ASSERT_TRUE(this->LoadFlat());
    HGrTexture disc = this->Disc();
    const float r = 300;
    const Vec2 centres[2] = {{200, -900}, {-600, -900}};
    for (Vec2 c : centres) this->Round(disc, r, c);
    const Vec2 directions[8] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0.7071f, 0.7071f}, {-0.7071f, 0.7071f},
                                {-0.7071f, -0.7071f}, {0.7071f, -0.7071f}};
    // Seen from two places: the decals stay on their ground when the camera moves.
    for (Vec3 from : {Vec3{-200, -700, -kHeight}, Vec3{-100, -1000, -kHeight}}) {
        SCOPED_TRACE(testing::Message() << "eye above (" << from.x << ", " << from.y << ")");
        this->eye = from;
        std::vector<u32> px = this->TopView();
        ASSERT_TRUE(Grass(this->At(px, {-200, -100}))) << std::hex << this->At(px, {-200, -100});
        for (Vec2 c : centres) {
            SCOPED_TRACE(testing::Message() << "disc at (" << c.x << ", " << c.y << ")");
            EXPECT_TRUE(Near(kRed, this->At(px, c))) << std::hex << this->At(px, c);
            for (Vec2 d : directions) {
                SCOPED_TRACE(testing::Message() << "towards (" << d.x << ", " << d.y << ")");
                u32 inside = this->At(px, {c.x + d.x * r * 0.8f, c.y + d.y * r * 0.8f});
                u32 outside = this->At(px, {c.x + d.x * r * 1.2f, c.y + d.y * r * 1.2f});
                EXPECT_TRUE(Near(kRed, inside)) << std::hex << inside;
                EXPECT_TRUE(Grass(outside)) << std::hex << outside;
            }
            EXPECT_TRUE(this->EdgeAt(r, this->RedReach(px, c, 2 * r)));
        }
    }
}

// Rectangles of four coloured quarters, facing north and turned to face east: each corner of
// the rectangle shows its quarter of the texture (the texture's top towards the rectangle's
// far side), the grass shows beyond the corners.
TYPED_TEST(MapOverlayDrawTest, RectanglesShowTheirTextureCornerByCorner) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    this->Open();
    ASSERT_TRUE(this->LoadFlat());
    HGrTexture quarters = this->Quarters();
    // An off-centre rectangle: 500 across its width (its u axis) and 300 along its length.
    const float rect[4] = {-200, -100, 300, 200};
    struct Case {
        const char* what;
        Vec2 at, direction;
    } cases[] = {
        {"facing north", {-500, 300}, {0, 1}},
        {"facing east", {400, -500}, {1, 0}},
    };
    for (const Case& c : cases) this->Rect(quarters, rect, c.at, c.direction);
    this->eye = {100, -150, -kHeight};
    std::vector<u32> px = this->TopView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A point of the rectangle's own frame on the ground: u along (dy, dx), v along
        // (-dx, dy).
        auto ground = [&](float u, float v) {
            return Vec2{c.at.x + u * c.direction.y - v * c.direction.x, c.at.y + u * c.direction.x + v * c.direction.y};
        };
        struct Corner {
            const char* name;
            float u, v;  // fractions of the bounds
            u32 colour;
        } corners[] = {
            {"min u, max v", 0.1f, 0.9f, kRed},
            {"max u, max v", 0.9f, 0.9f, kBlue},
            {"min u, min v", 0.1f, 0.1f, kWhite},
            {"max u, min v", 0.9f, 0.1f, kBlack},
        };
        for (const Corner& k : corners) {
            SCOPED_TRACE(k.name);
            float u = rect[0] + k.u * (rect[2] - rect[0]), v = rect[1] + k.v * (rect[3] - rect[1]);
            u32 got = this->At(px, ground(u, v));
            EXPECT_TRUE(Near(k.colour, got)) << std::hex << got;
            // Beyond the corner, out along its diagonal: the grass.
            float du = (k.u < 0.5f ? -1 : 1) * 60.0f, dv = (k.v < 0.5f ? -1 : 1) * 60.0f;
            float eu = k.u < 0.5f ? rect[0] : rect[2], ev = k.v < 0.5f ? rect[1] : rect[3];
            u32 beyond = this->At(px, ground(eu + du, ev + dv));
            EXPECT_TRUE(Grass(beyond)) << std::hex << beyond;
        }
    }
}

// A fade of one half doubles the texture's scale: the disc's red shrinks to half its radius
// round the same centre, on the same geometry.
TYPED_TEST(MapOverlayDrawTest, AFadeShrinksTheDecalRoundItsCentre) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    this->Open();
    ASSERT_TRUE(this->LoadFlat());
    const float r = 300;
    const Vec2 c = {300, 200};
    HMapOverlay o = this->Round(this->Disc(), r, c);
    this->eye = {-150, 100, -kHeight};
    std::vector<u32> whole = this->TopView();
    EXPECT_TRUE(this->EdgeAt(r, this->RedReach(whole, c, 2 * r)));
    const u32 grass = this->At(whole, {c.x, c.y + 2 * r});
    ASSERT_TRUE(Grass(grass)) << std::hex << grass;

    MapOverlaySetFade(o, 0.5f);
    std::vector<u32> faded = this->TopView();
    EXPECT_TRUE(this->EdgeAt(r / 2, this->RedReach(faded, c, 2 * r)));
    EXPECT_TRUE(Near(kRed, this->At(faded, c)));
    EXPECT_TRUE(Grass(this->At(faded, {c.x - r * 0.7f, c.y}))) << "grass inside the disc's geometry";
}

// A part with the additive stage takes the overlay's colour: its alpha blends the decal into
// the grass, 0 hides it.
TYPED_TEST(MapOverlayDrawTest, TheAlphaBlendsAnAdditivePartIntoTheGround) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    this->Open();
    ASSERT_TRUE(this->LoadFlat());
    const Vec2 c = {-400, -300};
    HMapOverlay o = this->Round(this->Disc(), 300, c, MAP_OVERLAY_ADDITIVE);
    this->eye = {-150, 100, -kHeight};
    const Vec2 away = {c.x, c.y + 600};
    for (u32 alpha : {255u, 128u, 0u}) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha);
        MapOverlaySetAlpha(o, (u8)alpha);
        std::vector<u32> px = this->TopView();
        u32 grass = this->At(px, away), got = this->At(px, c);
        ASSERT_TRUE(Grass(grass)) << std::hex << grass;
        for (int i = 0; i < 3; i++) {
            int want = (Channel(kRed, i) * (int)alpha + Channel(grass, i) * (255 - (int)alpha)) / 255;
            EXPECT_NEAR(want, Channel(got, i), 8) << std::hex << got << " channel " << i;
        }
    }
}

}  // namespace
