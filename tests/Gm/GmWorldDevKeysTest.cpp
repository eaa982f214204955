// The developer keys that act on the world under the mouse, in the scenic map against the
// loopback game server: the walk to the ground under the cursor (the server hears it), the
// prop test that names the prop under the cursor, and the agent model's resync that brings the
// character back to where the server has it.
#include <math.h>

#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Gm/GmTarget.h"
#include "Gm/GmWorldFixture.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCliInt.h"
#include "Support/TestLog.h"

namespace {

enum : u32 { DEV_MODIFIERS = 6 };

class GmWorldDevKeys : public gmtest::GmWorldFixture {
protected:
    void SetUp() override {
        GmWorldFixture::SetUp();
        scenic_ = true;
        width_ = 160;
        height_ = 120;
    }
    // Developer mode before the view registers its keys.
    void BeforeView() override { MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_DEV; }
    // The view across the device, and frames until its camera stands behind the character (the
    // props' models are built as they are drawn).
    void Settle() {
        In([this] {
            FrSetScreenSize((float)width_, (float)height_);
            FrSize ext;
            FrGetScreenExtent(&ext);
            FrSetRectAnchored(view_, FrPoint{0, 0}, ext);
            FrLayoutPass();
        });
        for (int i = 0; i < 8; i++) Frame(0.05f);
        // The terrain's chunks answer rays once their tasks have run: frames until some point of
        // the view's middle line has ground under it.
        float y;
        for (int i = 0; i < 200 && !Find(true, &y); i++) Frame(0.05f);
    }
    // Whether a ray through a point of the view meets the ground or a prop, as the walk's pick
    // sees it.
    bool PickAt(float x, float y) {
        bool hit = false;
        In([&] {
            if (!GmViewPushPickCamera()) return;
            GrVec3 a, b;
            GrTransUnproject(&a, 0, x, y);
            GrTransUnproject(&b, 1, x, y);
            GmViewPopCamera();
            Vec3 origin{a.x, a.y, a.z}, direction{b.x - a.x, b.y - a.y, b.z - a.z};
            const float l = sqrtf(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
            direction = Vec3{direction.x / l, direction.y / l, direction.z / l};
            Vec3 point;
            u32 plane = 0;
            hit = MapPickPoint(&origin, &direction, &point, &plane);
        });
        return hit;
    }
    // A point of the view's middle line with (ground) or without anything under it.
    bool Find(bool ground, float* y) {
        for (float t = 0.95f; t >= -0.95f; t -= 0.05f)
            if (PickAt(0, t) == ground) {
                *y = t;
                return true;
            }
        return false;
    }
    // The mouse over a point of the view (-1 to 1 across it), as the framework reports it.
    void MouseAt(float x, float y) {
        In([&] {
            FrMouseMsg m{0, 0, x, y, 1, 0, 0};
            FrMsgSend(FrResolve(view_), FR_MSG_MOUSE_MOVE, &m, nullptr);
        });
    }
    void DevKey(u32 code) {
        In([&] {
            const u32 key[3] = {code, 0, DEV_MODIFIERS};
            GmViewOnKeyDown(view_, key);
        });
    }
    u32 Requests(u32 code) {
        Sync();
        u32 n = 0;
        for (const auto& m : GameGot()) n += m.id == code;
        return n;
    }
};

}  // namespace

TEST_F(GmWorldDevKeys, TheCursorWalkGoesToTheGroundUnderTheMouse) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Start();
    Settle();
    DevKey(84);
    EXPECT_EQ(0u, Requests(0x4E)) << "no mouse point yet";
    float ground = 0, sky = 0;
    ASSERT_TRUE(Find(true, &ground));
    MouseAt(0, ground);
    DevKey(84);
    EXPECT_EQ(1u, Requests(0x4E));
    if (Find(false, &sky)) {
        MouseAt(0, sky);
        DevKey(84);
        EXPECT_EQ(1u, Requests(0x4E)) << "nothing under the mouse";
    }
}

TEST_F(GmWorldDevKeys, ThePropTestNamesThePropUnderTheMouse) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Start();
    Settle();
    TestLogCapture log;
    float sky = 0;
    if (Find(false, &sky)) {
        MouseAt(0, sky);
        DevKey(42);
        EXPECT_TRUE(log.Contains("No prop intersection found")) << "nothing under the mouse";
    }
    // Somewhere on the screen stands one of the map's trees.
    bool found = false;
    for (float y = -0.9f; y < 0.5f && !found; y += 0.1f)
        for (float x = -0.95f; x < 1.0f && !found; x += 0.05f) {
            MouseAt(x, y);
            DevKey(42);
            found = log.Contains("Intersection with prop file \"tree.mdl\" found");
        }
    EXPECT_TRUE(found);
}

TEST_F(GmWorldDevKeys, TheTrackSwitchPutsTheCharacterBackWhereTheServerHasIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Start();
    Settle();
    const MapPoint start = Where();
    In([] { FrKeyDown(kForwardKey, 0, 0); });
    for (int i = 0; i < 10; i++) Frame(0.1f);
    In([] { FrKeyUp(kForwardKey, 0, 0); });
    Frame(0.05f);
    ASSERT_GT(Where().x - start.x, 100) << "walked on the client's own account";
    DevKey(83);
    Frame(0.05f);
    EXPECT_NEAR(start.x, Where().x, 5) << "the server never moved it";
}
