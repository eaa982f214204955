// The game camera: the rig's numbers (pitch curve, wheel and drag zoom, smoothing, the floor
// and the eye's sink limit), the fading of the followed character, the mode the requests
// select, and the follow, first-person, death-orbit and auto-zoom controllers driving it.
#include <math.h>

#include "Gm/Gm.h"
#include "Gm/GmCamRig.h"
#include "Support/TestAssert.h"

namespace {

const float kDeg = 0.017453292f;

// Agent 7 stands at g_pos facing +x, 100 units tall; agent 8 is a second character.
Vec3 g_pos{1000, 1000, 0};
u32 Valid(u32 agent) { return agent == 7 || agent == 8; }
u32 Pose(u32 agent, Vec3* p, Vec2* f, float* h) {
    if (!Valid(agent)) return 0;
    *p = agent == 7 ? g_pos : Vec3{2000, 1000, 0};
    *f = Vec2{1, 0};
    *h = 100;
    return 1;
}
const GmCamAgentView kView = {Valid, Pose};

float Dist(const Vec3& a, const Vec3& b) {
    return sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class GmCam : public ::testing::Test {
protected:
    void SetUp() override {
        g_pos = Vec3{1000, 1000, 0};
        GmCamSetAgentView(&kView);
        GmCamReset();
        rig_ = GmCamGetRig();
        rig_->distanceTarget = rig_->savedDistance = 400;
        rig_->timerZoom = INFINITY;
    }
    void TearDown() override {
        GmCamReset();
        GmCamSetAgentView(nullptr);
    }
    u32 Frame(float dt = 0.05f) {
        Vec3 e, t;
        float f;
        return GmCamUpdate(dt, &e, &t, &f);
    }
    CamRig* rig_ = nullptr;
};

}  // namespace

TEST(GmCamRig, PitchCurveFromNearToFar) {
    CamRig rig;
    const struct {
        float distance, degrees;
    } cases[] = {{10, -22.5f}, {25, -22.5f}, {400, 15.16f}, {900, 30}, {2000, 30}};
    for (const auto& c : cases) EXPECT_NEAR(c.degrees, rig.PitchCurve(c.distance) / kDeg, 0.01f) << c.distance;
}

TEST(GmCamRig, WheelAndDragZoomWithinTheLimits) {
    const struct {
        i32 notches;
        float target;
    } wheel[] = {{1, 306.25f}, {-1, 493.75f}, {-6, 900}, {4, 25}, {5, 25}};
    for (const auto& c : wheel) {
        CamRig rig;
        rig.OnWheel(c.notches);
        EXPECT_FLOAT_EQ(c.target, rig.distanceTarget) << c.notches;
        EXPECT_FLOAT_EQ(c.target, rig.distance);
        EXPECT_EQ(0.0f, rig.timerZoom);
    }
    // Dragging out slows to a fifth near the minimum distance; dragging in does not.
    CamRig rig;
    rig.distanceTarget = 40;
    rig.OnMouseMove(2, 0, 0.01f, 1);
    EXPECT_NEAR(40 - 0.2f * 0.01f * 750, rig.distanceTarget, 1e-3f);
    rig.OnMouseMove(2, 0, -0.1f, 1);
    EXPECT_NEAR(38.5f + 75, rig.distanceTarget, 1e-3f);
    // Rotating: -0.08 degrees per unit of motion, the pitch free and held within 54 degrees.
    rig.yawTarget = 0;
    rig.OnMouseMove(4, 10, 1000, 1);
    EXPECT_NEAR(-0.8f * kDeg, rig.yawTarget, 1e-5f);
    EXPECT_EQ(rig.yawTarget, rig.yaw);
    EXPECT_EQ(1u, rig.pitchMode);
    EXPECT_NEAR(-54 * kDeg, rig.pitchTarget, 1e-5f);
}

TEST(GmCamRig, SmoothersSnapOnTeleportsAndFollowSmallJumpsAtRateTen) {
    CamSmoothValue v{0, 10};
    v.Approach(0.05f);
    EXPECT_FLOAT_EQ(5, v.current);
    v.Approach(1);
    EXPECT_FLOAT_EQ(10, v.current);

    CamSmoothPoint p;
    p.Unset();
    p.Linear(0.05f, INFINITY, 10, Vec3{1, 2, 3}, true);  // unset: taken at once
    EXPECT_EQ(3.0f, p.current.z);
    const struct {
        float jump, expected;
    } cases[] = {{499, 250.5f}, {500, 501}, {100, 51}};
    for (const auto& c : cases) {
        CamSmoothPoint q;
        q.current = q.last = Vec3{1, 0, 0};
        q.Linear(0.05f, INFINITY, 10, Vec3{1 + c.jump, 0, 0}, true);
        EXPECT_FLOAT_EQ(c.expected, q.current.x) << c.jump;
    }
    // A limited speed moves at most its step toward the candidate.
    CamSmoothPoint q;
    q.current = q.last = Vec3{0, 0, 0};
    q.Linear(0.1f, 100, 10, Vec3{100, 0, 0}, false);
    EXPECT_NEAR(10, q.current.x, 0.05f);
}

TEST(GmCamRig, TheEyeStaysAboveTheFloorAndSinksNoMoreThanSixtyBelowTheTarget) {
    CamRig rig;
    rig.flags = CAM_NO_PULL_IN | CAM_NO_TERRAIN;
    rig.pitch = rig.pitchTarget = -30 * kDeg;
    rig.distance = rig.distanceTarget = 200;
    rig.Update(0.05f, 6, Vec3{0, 0, -500}, Vec2{1, 0}, 1.3f);
    EXPECT_NEAR(120, rig.distance, 0.01f);
    EXPECT_NEAR(-500 + 60, rig.eye.current.z, 0.01f);

    // A target on the plane z = 0 is raised to -20 and the eyes stay at or above it.
    CamRig low;
    low.flags = CAM_NO_PULL_IN | CAM_NO_TERRAIN;
    low.pitch = low.pitchTarget = -30 * kDeg;
    low.Update(0.05f, 6, Vec3{0, 0, 0}, Vec2{1, 0}, 1.3f);
    EXPECT_LE(low.eye.current.z, -20.0f);
    EXPECT_LE(low.reverseEye.current.z, -20.0f);
    EXPECT_LE(low.target.current.z, -20.0f);
    EXPECT_NEAR(low.eye.current.z, -20.0f, 0.01f);
}

TEST(GmCamRig, WithoutTerrainUnderTheLineThePitchIsKept) {
    CamRig rig;  // no map is loaded: the terrain line has no points
    EXPECT_FLOAT_EQ(0.3f, rig.TerrainPitch(Vec2{1, 0}, 0.3f, 400, Vec3{0, 0, -100}));
}

TEST(GmCamFade, OpacityByEyeDistance) {
    const struct {
        float distance;
        u8 alpha;
    } cases[] = {{80, 255}, {65, 255}, {60, 128}, {57, 51}, {55, 0}, {10, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.alpha, GmCamFadeAlpha(c.distance)) << c.distance;
}

TEST_F(GmCam, RequestsPickTheModeByPriority) {
    GmCamSetAgent(7);
    EXPECT_EQ(0u, GmCamGetMode());
    EXPECT_EQ(1u, GmCamHasController());
    GmCamSetRequest(1, 1);
    EXPECT_EQ(2u, GmCamGetMode());
    GmCamSetRequest(2, 1);
    EXPECT_EQ(3u, GmCamGetMode());
    GmCamSetRequest(2, 0);
    EXPECT_EQ(2u, GmCamGetMode());
    GmCamSetRequest(5, 1);  // stored, chooses nothing
    EXPECT_EQ(1u, GmCamGetRequest(5));
    EXPECT_EQ(2u, GmCamGetMode());
    GmCamSetRequest(1, 0);
    GmCamSetRequest(4, 1);
    EXPECT_EQ(5u, GmCamGetMode());
    GmCamSetRequest(3, 1);
    EXPECT_EQ(4u, GmCamGetMode());
    EXPECT_ED_ASSERT(GmCamSetRequest(11, 1), "GmCam", 4207);
    EXPECT_ED_ASSERT(GmCamGetRequest(11), "GmCam", 4253);
    // Without a valid agent the follow camera places nothing and the outputs stay.
    GmCamSetAgent(99);
    Vec3 e{1, 2, 3}, t{4, 5, 6};
    float f = 7;
    EXPECT_EQ(0u, GmCamUpdate(0.05f, &e, &t, &f));
    EXPECT_EQ(1.0f, e.x);
    EXPECT_EQ(7.0f, f);
}

TEST_F(GmCam, FollowSnapsFirstThenTrailsAndJumpsWithTeleports) {
    GmCamSetAgent(7);
    Vec3 e, t;
    float f;
    ASSERT_EQ(1u, GmCamUpdate(0.05f, &e, &t, &f));
    EXPECT_NEAR(1000, t.x, 1e-3f);
    EXPECT_NEAR(-92, t.z, 1e-3f);  // 0.92 of the height above the feet
    EXPECT_NEAR(rig_->distance, Dist(e, t), 0.01f);
    EXPECT_LT(e.x, t.x);  // behind the character, who faces +x
    EXPECT_NEAR(75 * kDeg, f, 1e-5f);

    g_pos.y += 100;  // a step: followed at rate 10
    GmCamUpdate(0.05f, &e, &t, &f);
    EXPECT_NEAR(1050, t.y, 0.01f);
    g_pos.y += 600;  // a teleport: taken at once
    GmCamUpdate(0.05f, &e, &t, &f);
    EXPECT_NEAR(1700, t.y, 0.01f);

    // A wide view keeps the camera 400-550 away, aimed 150 ahead and 180 up.
    GmCamAddEffect(2504, 0, 31);
    GmCamUpdate(0.05f, &e, &t, &f);
    EXPECT_EQ(400.0f, rig_->distanceMin);
    EXPECT_EQ(550.0f, rig_->distanceMax);
    EXPECT_NEAR(1150, rig_->target.last.x, 0.01f);
    EXPECT_NEAR(-180, rig_->target.last.z, 0.01f);
    GmCamRemoveEffect(31);
    GmCamUpdate(0.05f, &e, &t, &f);
    EXPECT_EQ(25.0f, rig_->distanceMin);
    EXPECT_EQ(900.0f, rig_->distanceMax);
}

TEST_F(GmCam, FirstPersonAtTwentyFiveLeftAfterMoreThanTwoNotchesOut) {
    GmCamSetAgent(7);
    Frame();
    GmCamWheel(4);  // 400 - 4 x 93.75 = 25
    EXPECT_FLOAT_EQ(25, rig_->distanceTarget);
    Frame();
    EXPECT_FLOAT_EQ(2, rig_->distanceTarget);
    EXPECT_EQ(2.0f, rig_->distanceMax);
    GmCamWheel(-1);
    GmCamWheel(-1);
    Frame();
    EXPECT_FLOAT_EQ(2, rig_->distanceTarget);  // still in first person
    GmCamWheel(-1);
    Frame();
    EXPECT_FLOAT_EQ(95.75f, rig_->distanceTarget);
    EXPECT_EQ(900.0f, rig_->distanceMax);
    GmCamWheel(-1);  // out of first person the wheel zooms again
    EXPECT_FLOAT_EQ(189.5f, rig_->distanceTarget);
}

TEST_F(GmCam, DeathOrbitCirclesSlowlyUntilTouched) {
    GmCamSetAgent(7);
    Frame();
    GmCamSetRequest(1, 1);
    EXPECT_FLOAT_EQ(700, rig_->distanceTarget);
    EXPECT_EQ(0u, rig_->pitchMode);
    EXPECT_NEAR(45 * kDeg, rig_->PitchCurve(700), 1e-5f);
    float yaw = rig_->yawTarget;
    Frame(1);
    EXPECT_NEAR(0.04f, fabsf(CamWrap(rig_->yawTarget - yaw)), 1e-4f);
    EXPECT_NEAR(45 * kDeg, rig_->pitchTarget, 1e-5f);
    GmCamWheel(0);
    yaw = rig_->yawTarget;
    Frame(1);
    EXPECT_FLOAT_EQ(yaw, rig_->yawTarget);
    EXPECT_EQ(1u, rig_->pitchMode);
    GmCamSetRequest(1, 0);
    EXPECT_EQ(25.0f, rig_->distanceMin);
}

TEST_F(GmCam, AutoZoomCreepsToTwoSeventyFiveAfterAMinuteUntilTheUserZooms) {
    GmCamSetAgent(7);
    GmCamSetRequest(4, 1);
    rig_->distanceTarget = 900;
    Frame(1);
    EXPECT_FLOAT_EQ(895, rig_->distanceTarget);
    for (int i = 0; i < 200; i++) Frame(1);
    EXPECT_FLOAT_EQ(275, rig_->distanceTarget);
    rig_->distanceTarget = 500;
    GmCamNoteClickTarget();
    Frame(1);
    EXPECT_FLOAT_EQ(500, rig_->distanceTarget);  // a target click holds it for a minute
    for (int i = 0; i < 60; i++) Frame(1);
    EXPECT_LT(rig_->distanceTarget, 500);
    GmCamWheel(-1);
    float d = rig_->distanceTarget;
    for (int i = 0; i < 100; i++) Frame(1);
    EXPECT_FLOAT_EQ(d, rig_->distanceTarget);
}
