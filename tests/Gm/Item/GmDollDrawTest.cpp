// The character preview drawn for real through the Direct3D 9 back end over the runtime
// stand-in: the figure (a model the archive does not hold, drawn as the model module's white
// stand-in, or a built one with a link near its top) in its own view, turned by the camera's
// yaw and framed by the presets, lit by the preview's two lights and faded by its opacity.
#include <math.h>

#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "Gm/Skill/GmSkDrawFixture.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"

using namespace sktest;

namespace {

const u32 kFigureFile = 0x7311;
const u32 kLinkHead = 0x9A20;  // the link of presets 2-5 and 11

// A built figure: two upright planes crossing on the z axis, 20 wide, from the ground (z = 0)
// to 72 up (z = -72; up is -z), drawn from both sides; its head link 71 up, just below the top.
std::vector<u8> Figure() {
    TestGeom g;
    const f32 s = 10, top = -72;
    const std::array<f32, 3> planes[2][4] = {{{-s, 0, 0}, {s, 0, 0}, {-s, 0, top}, {s, 0, top}},
                                             {{0, -s, 0}, {0, s, 0}, {0, -s, top}, {0, s, top}}};
    for (const auto& q : planes) {
        TestGeoset gs;
        gs.vertices = 4;
        gs.positions = {q[0], q[1], q[2], q[3]};
        gs.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        gs.groups = {1};
        gs.palette = {0};
        g.geosets.push_back(gs);
    }
    TestAnim a;
    a.seqs = {{1, 0, 100000}};
    a.bones.resize(1);
    a.bones[0].flags = 1 << 8;  // the bone carries the one link
    a.links = {TestLink{kLinkHead, {0, 0, -71}, 0}};
    return MakeModel(g, a);
}

const u32 kLitFigureFile = 0x7312, kWhiteTexture = 0x7313;

// A lit figure: a white wall 40 wide and 72 high in the x-z plane, facing the camera at the
// preview's first yaw (+y), drawn from both sides, in three bands of 24 whose normals point up
// (-z), towards that camera (+y) and away from it (-y), from the top down. Its one layer is
// the white texture lit by the vertex colour.
std::vector<u8> LitFigure() {
    TestGeom g;
    const std::array<f32, 3> normals[3] = {{0, 0, -1}, {0, 1, 0}, {0, -1, 0}};
    for (u32 band = 0; band < 3; band++) {
        TestGeoset gs;
        gs.vertices = 4;
        gs.fvf = 0x7;  // position, palette word, normal
        const f32 top = -72 + 24.0f * (f32)band, bottom = top + 24;
        const f32 corners[4][3] = {{-20, 0, bottom}, {20, 0, bottom}, {-20, 0, top}, {20, 0, top}};
        for (const auto& c : corners) {
            for (f32 v : c) gs.raw.push_back(*(const u32*)&v);
            gs.raw.push_back(0);
            for (f32 v : normals[band]) gs.raw.push_back(*(const u32*)&v);
        }
        gs.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        gs.groups = {1};
        gs.palette = {0};
        g.geosets.push_back(gs);
    }
    wchar texture[FILE_ID_NAME_CHARS];
    FileMakeIdName(kWhiteTexture, texture);
    g.textureNames = {texture};
    g.stageArgument = 0xA;  // the texture, its colour times the vertex colour
    TestAnim a;
    a.seqs = {{1, 0, 100000}};
    return MakeModel(g, a);
}

class GmDollDraw : public SkDrawFixture {
protected:
    void TearDown() override {
        if (ctx_ && preview_) In([&] { FrDestroy(preview_); });
        if (ctx_ && model_) In([&] { HandleClose(model_); });
        // The figure's file records wait in the model file cache for the model clock to sweep
        // them; the program flushes the cache at its end, and so does the test.
        if (ctx_) In([] { ModelFileCacheFlush(); });
        SkDrawFixture::TearDown();
    }
    // A preview of 400 x 300 at (100, 100) from the top left showing the stand-in figure, or
    // the built one.
    void Open(bool built = false, u32 style = 0, u32 file = kFigureFile) {
        if (built) In([&] { PutStream(file, MDL_STREAM_BLOATED, file == kFigureFile ? Figure() : LitFigure()); });
        In([&] {
            preview_ = FrCreate(0, style, 5, GmDollProc, 0, nullptr);
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(built ? file : 0x7FF001, name);
            const f32 origin[3] = {0, 0, 0};
            model_ = ModelCreate(name, origin, 0, nullptr);
            FrSendMsg(preview_, 74, &model_, nullptr);
        });
        Place(preview_, 100, 100, 400, 300);
        Settle();
    }
    bool White(u32 x, u32 y) const { return Near(At(x, y), 0xFFFFFF, 40); }
    // The white pixels of a row across the preview, and of a column down it.
    u32 WhiteRow(u32 y) const {
        u32 n = 0;
        for (u32 x = 100; x < 500; x++) n += White(x, y);
        return n;
    }
    u32 WhiteColumn(u32 x) const {
        u32 n = 0;
        for (u32 y = 100; y < 400; y++) n += White(x, y);
        return n;
    }
    GmDollLook Look() {
        GmDollLook look{};
        In([&] { FrSendMsg(preview_, GM_ITEM_QUERY_STATE, nullptr, &look); });
        return look;
    }
    HFrame preview_ = 0;
    HModel model_ = nullptr;
};

// The figure stands in the middle of its view, drawn again frame after frame (the model layer
// lends the preview its graphics models for each frame).
TEST_F(GmDollDraw, TheFigureStandsInTheMiddleOfItsView) {
    Open();
    ASSERT_FALSE(gmtest::g_drawnPixels.empty()) << "a frame was read back";
    for (int frame = 0; frame < 2; frame++) {
        if (frame) Settle();
        EXPECT_TRUE(Near(At(50, 50), kClear & 0xFFFFFF)) << std::hex << At(50, 50) << " outside the preview";
        EXPECT_TRUE(White(300, 250)) << "the figure in the middle";
        EXPECT_FALSE(White(105, 250)) << "nothing at the view's left edge";
        EXPECT_FALSE(White(495, 250)) << "nor at its right edge";
        EXPECT_GT(WhiteColumn(300), 150u) << "the figure is upright and tall";
    }
}

// The camera turns round the figure: an eighth of a turn shows the crossed planes at a slant,
// another outline than face-on; a closer preset shows it larger.
TEST_F(GmDollDraw, TheCameraTurnsAndClosesIn) {
    Open(true);
    ASSERT_TRUE(White(300, 250)) << "the built figure in the middle";
    const u32 faceOn = WhiteRow(250);
    In([&] {
        FrMouseMsg down{0, 0, 10, 10, 1, 1, 0};
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_DOWN, &down, nullptr);
        FrMouseMsg move{0, 0, 10 + 0.7853982f / 0.002f, 10, 1, 1, 0};  // an eighth of a turn
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_MOVE, &move, nullptr);
        FrMouseMsg up{0, 0, move.x, 10, 1, 0, 0};
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_UP, &up, nullptr);
    });
    Settle();
    const u32 turned = WhiteRow(250);
    EXPECT_NE(faceOn, turned) << "the outline changes as the camera turns";
    const u32 preset[2] = {4, 1};  // a narrow field of view on the figure, at once
    In([&] { FrSendMsg(preview_, 82, (void*)preset, nullptr); });
    for (int i = 0; i < 3; i++) Frame();
    EXPECT_NEAR(0.17453294f, Look().fov, 1e-4f) << "the narrowest view a preset takes";
    EXPECT_GT(WhiteRow(250), turned) << "the figure fills more of the row";
}

// A preset aims at its link on the figure: preset 4 looks closely at the head link, so the
// figure's top shows with the black above it; aimed at the figure's middle (the free view's
// aim) the view would be white from top to bottom. The stand-in, never built, keeps the preset
// waiting.
TEST_F(GmDollDraw, PresetsAimAtTheirLinkOnTheFigure) {
    Open();
    const u32 preset[2] = {4, 1};
    In([&] { FrSendMsg(preview_, 82, (void*)preset, nullptr); });
    Settle();
    EXPECT_NEAR(0.90757126f, Look().fov, 1e-4f) << "the stand-in is never built: the preset waits";
    In([&] {
        FrDestroy(preview_);
        HandleClose(model_);
    });
    preview_ = 0, model_ = nullptr;

    Open(true);
    EXPECT_TRUE(White(300, 130)) << "the free view: the figure's upper part at the view's top";
    In([&] { FrSendMsg(preview_, 82, (void*)preset, nullptr); });
    for (int i = 0; i < 3; i++) Frame();
    EXPECT_NEAR(-71.0f, Look().targetZ, 1e-3f) << "the head link, 71 up";
    EXPECT_FALSE(White(300, 150)) << "above the figure's top";
    EXPECT_TRUE(White(300, 300)) << "the head just below the middle";
    EXPECT_TRUE(White(300, 390)) << "the figure goes on below";
    // A row's offset raises its aim (up is -z): preset 2 looks 9.5 below the head link, preset 5
    // 0.1 above it.
    for (const auto& [row, z] : {std::pair<u32, float>{2, -61.5f}, {5, -71.1f}}) {
        const u32 aim[2] = {row, 1};
        In([&] { FrSendMsg(preview_, 82, (void*)aim, nullptr); });
        for (int i = 0; i < 3; i++) Frame();
        EXPECT_NEAR(z, Look().targetZ, 1e-3f) << "preset " << row;
    }
}

// The wheel and a vertical drag close in on a view mode's preset, from 0 to 1, and do nothing
// in the free view.
TEST_F(GmDollDraw, TheWheelAndAVerticalDragZoomInAViewMode) {
    Open(true);
    auto wheel = [&](i32 step) {
        In([&] {
            FrMouseMsg m{(u32)step, 0, 200, 150, 1, 0, 0};
            FrMsgSend(FrResolve(preview_), FR_MSG_WHEEL, &m, nullptr);
        });
    };
    wheel(250);
    EXPECT_EQ(0.0f, Look().zoom) << "the free view does not zoom";
    const u32 far = WhiteRow(250);
    const u32 mode[3] = {1, 0, 4};  // the view mode of preset 4, a narrow view on the figure
    In([&] { FrSendMsg(preview_, 77, (void*)mode, nullptr); });
    wheel(250);
    EXPECT_NEAR(0.5f, Look().zoom, 1e-5f);
    Settle();
    EXPECT_GT(WhiteRow(250), far) << "closer in, the figure fills more of the row";
    // A drag 150 units up adds 0.3; the zoom stops at 1 and at 0.
    In([&] {
        FrMouseMsg down{0, 0, 200, 100, 1, 1, 0};
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_DOWN, &down, nullptr);
        FrMouseMsg move{0, 0, 200, 250, 1, 1, 0};
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_MOVE, &move, nullptr);
        FrMouseMsg up{0, 0, 200, 250, 1, 0, 0};
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_UP, &up, nullptr);
    });
    EXPECT_NEAR(0.8f, Look().zoom, 1e-5f);
    wheel(1000);
    EXPECT_EQ(1.0f, Look().zoom);
    wheel(-5000);
    EXPECT_EQ(0.0f, Look().zoom);
}

// The two lights: an ambient term of (0x62, 0x62, 0x70); a key light of (0xD1, 0xA4, 0x86) x 0.5205
// from above, 0.5077 rad up and 0.2539 rad aside from the camera's line; a fill light of
// (0x7D, 0xCD, 0xFF) x 0.4848 along the camera's line. The upward band takes the key light at
// the sine of its height, the band facing the camera both lights (brighter than the display
// holds), the band facing away only the ambient term. The lights turn with the camera: from
// the other side the band that faced away is the lit one.
TEST_F(GmDollDraw, TheLightsShineFromTheCamerasSide) {
    In([] { PutPicture(kWhiteTexture, 8, 8, [](u32, u32) { return 0xFFFFFFFFu; }); });
    Open(true, 0, kLitFigureFile);
    const float a = 0.253866f, b = 0.507732f;
    const float key = 0.347f * 1.5f, fill = 0.323232f * 1.5f;
    const float ambient[3] = {0x62 / 255.0f, 0x62 / 255.0f, 0x70 / 255.0f};
    const float keyColour[3] = {0xD1 / 255.0f, 0xA4 / 255.0f, 0x86 / 255.0f};
    const float fillColour[3] = {0x7D / 255.0f, 0xCD / 255.0f, 0xFF / 255.0f};
    const auto lit = [&](float keyShare, float fillShare) {
        u32 c = 0;
        for (u32 i = 0; i < 3; i++) {
            const float v = ambient[i] + keyColour[i] * key * keyShare + fillColour[i] * fill * fillShare;
            c |= (u32)lroundf(fminf(v, 1) * 255) << (16 - 8 * i);
        }
        return c;
    };
    const u32 up = lit(sinf(b), 0), facing = lit(cosf(a) * cosf(b), 1), away = lit(0, 0);
    const u32 rows[3] = {165, 250, 320};  // the upward band, the facing one, the one facing away
    const auto check = [&](const char* side, u32 top, u32 middle, u32 bottom) {
        SCOPED_TRACE(side);
        const u32 want[3] = {top, middle, bottom};
        for (u32 k = 0; k < 3; k++)
            EXPECT_TRUE(Near(At(300, rows[k]), want[k], 8))
                << "band " << k << std::hex << ": " << At(300, rows[k]) << " want " << want[k];
    };
    check("before the wall", up, facing, away);
    In([&] {  // half a turn round the figure
        FrMouseMsg down{0, 0, 10, 10, 1, 1, 0};
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_DOWN, &down, nullptr);
        FrMouseMsg move{0, 0, 10 + 3.14159265f / 0.002f, 10, 1, 1, 0};
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_MOVE, &move, nullptr);
        FrMouseMsg release{0, 0, move.x, 10, 1, 0, 0};
        FrMsgSend(FrResolve(preview_), FR_MSG_MOUSE_UP, &release, nullptr);
    });
    Settle();
    check("behind it", up, away, facing);
}

// The opacity asked for fades the figure over what lies behind it: at half, the band facing
// away (the ambient term) is the even mix of that term and the window behind the view.
TEST_F(GmDollDraw, TheFigureFadesByTheOpacityAskedFor) {
    In([] { PutPicture(kWhiteTexture, 8, 8, [](u32, u32) { return 0xFFFFFFFFu; }); });
    Open(true, 0, kLitFigureFile);
    const u32 away = 0x626270;
    ASSERT_TRUE(Near(At(300, 320), away, 8)) << std::hex << At(300, 320);
    const float half = 0.5f;
    In([&] { FrSendMsg(preview_, 78, (void*)&half, nullptr); });
    Settle();
    u32 mix = 0;
    for (u32 s = 0; s < 24; s += 8) mix |= (((away >> s & 255) + (kClear >> s & 255) + 1) / 2) << s;
    EXPECT_TRUE(Near(At(300, 320), mix, 8)) << std::hex << At(300, 320) << " want " << mix;
}

// The agent doll's highlight: the selected border (request 87) lies just outside the doll
// under it, the hovered one (86) over it in the same place; clearing both takes them away.
TEST_F(GmDollDraw, TheHighlightBordersLieJustOutsideTheDoll) {
    In([] {
        PutPicture(257163, 32, 32, [](u32, u32) { return 0xFFFF0000u; });
        PutPicture(265544, 32, 32, [](u32, u32) { return 0xFF00FF00u; });
    });
    HFrame doll = 0;
    In([&] { doll = FrCreate(0, 0, 6, GmAgentDollProc, 0, nullptr); });
    Place(doll, 100, 100, 200, 200);
    Settle();
    const auto ask = [&](u32 request, uintptr_t on) {
        In([&] { FrSendMsg(doll, request, (void*)on, nullptr); });
        for (int i = 0; i < 4; i++) Frame();
    };
    const u32 before = At(98, 200);
    EXPECT_FALSE(Near(before, 0xFF0000, 40)) << std::hex << before;
    ask(87, 1);
    EXPECT_TRUE(Near(At(98, 200), 0xFF0000, 40)) << std::hex << At(98, 200) << " the selected border, left";
    EXPECT_TRUE(Near(At(200, 302), 0xFF0000, 40)) << std::hex << At(200, 302) << " and below";
    EXPECT_FALSE(Near(At(90, 200), 0xFF0000, 40)) << std::hex << At(90, 200) << " not 10 units out";
    ask(86, 1);  // the hovered art blends with what lies under it
    EXPECT_FALSE(Near(At(98, 200), 0xFF0000, 40)) << std::hex << At(98, 200) << " the hovered border over it";
    EXPECT_TRUE(Near(At(90, 200), before, 8)) << std::hex << At(90, 200) << " in the same place";
    ask(86, 0);
    EXPECT_TRUE(Near(At(98, 200), 0xFF0000, 40)) << std::hex << At(98, 200) << " the selected one again";
    ask(87, 0);
    EXPECT_TRUE(Near(At(98, 200), before, 8)) << std::hex << At(98, 200) << " both cleared";
    In([&] { FrDestroy(doll); });
}

// The platform glows behind the figure in its colour, which moves there smoothly unless asked
// at once; the figure stands before it. Its first layer is black here, so what shows is the
// second layer tinted by the colour. A preview without the platform's style shows nothing
// around the figure. The platform drawn first, as a batch of its own, has its material
// prepared by the device; the fixture's frame has begun the scene before the preview draws,
// as the game view drawn under every window does.
TEST_F(GmDollDraw, ThePlatformGlowsBehindTheFigureInItsColour) {
    In([] {
        PutPicture(122669, 8, 8, [](u32, u32) { return 0xFF000000u; });
        PutPicture(122670, 8, 8, [](u32, u32) { return 0xFFFFFFFFu; });
    });
    Open(true);
    const u32 bare = At(150, 120);
    for (const u32 style : {0x1000u, 0x9000u}) {
        SCOPED_TRACE(style);
        In([&] {
            FrDestroy(preview_);
            HandleClose(model_);
        });
        preview_ = 0, model_ = nullptr;
        Open(true, style);
        const auto colour = [&](u32 rgba, u32 immediate) {
            const u32 rec[2] = {rgba, immediate};
            In([&] { FrSendMsg(preview_, 72, (void*)rec, nullptr); });
        };
        colour(0xFF0000FF, 1);  // red at once
        for (int i = 0; i < 3; i++) Frame();
        const u32 backdrop = At(150, 120);
        EXPECT_NE(bare, backdrop) << std::hex << backdrop;
        EXPECT_GT((backdrop >> 16) & 0xFF, 0x40u) << std::hex << backdrop << " the platform's red";
        EXPECT_LT(backdrop & 0xFFFF, 0x1000u) << std::hex << backdrop << " and nothing else";
        EXPECT_TRUE(White(300, 250)) << std::hex << At(300, 250) << " the figure before the platform";
        colour(0xFFFF0000, 0);  // blue, smoothly
        Frame(0.05f);
        Frame(0.05f);
        const u32 moving = At(150, 120);
        EXPECT_GT((moving >> 16) & 0xFF, 0x40u) << std::hex << moving << " still mostly red";
        EXPECT_LT((moving >> 16) & 0xFF, 0xFEu) << std::hex << moving << " less red";
        EXPECT_GT(moving & 0xFF, 0x01u) << std::hex << moving << " already partly blue";
        for (int i = 0; i < 20; i++) Frame(0.1f);
        const u32 blue = At(150, 120);
        EXPECT_LT((blue >> 16) & 0xFF, 0x08u) << std::hex << blue;
        EXPECT_GT(blue & 0xFF, 0x40u) << std::hex << blue;
    }
}

}  // namespace
