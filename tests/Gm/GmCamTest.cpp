// The game camera: the rig's numbers (pitch curve, wheel and drag zoom, smoothing, the floor
// and the eye's sink limit), the fading of the followed character, the mode the requests
// select, and the follow, first-person, death-orbit and auto-zoom controllers driving it.
#include <math.h>

#include <vector>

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
// Others for the observer overview and the encounter: agents 20 and up, placed by the test.
std::vector<Vec3> g_others;
std::vector<u32> g_teams;  // per other; agent 7's team is 1
u32 ValidAll(u32 agent) { return Valid(agent) || (agent >= 20 && agent < 20 + g_others.size()); }
u32 PoseAll(u32 agent, Vec3* p, Vec2* f, float* h) {
    if (Valid(agent)) return Pose(agent, p, f, h);
    if (!ValidAll(agent)) return 0;
    *p = g_others[agent - 20];
    *f = Vec2{1, 0};
    *h = 100;
    return 1;
}
void Collect(const float rect[4], u32, Array<u32>* out) {
    for (u32 i = 0; i < g_others.size(); i++) {
        const Vec3& o = g_others[i];
        if (!rect || (o.x >= rect[0] && o.x <= rect[2] && o.y >= rect[1] && o.y <= rect[3])) out->Add(20 + i);
    }
}
u32 Team(u32 agent) { return agent >= 20 && agent < 20 + g_teams.size() ? g_teams[agent - 20] : 1; }
const GmCamAgentView kView = {Valid, Pose, Collect, Team};
const GmCamAgentView kViewAll = {ValidAll, PoseAll, Collect, Team};

float Dist(const Vec3& a, const Vec3& b) {
    return sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class GmCam : public ::testing::Test {
protected:
    void SetUp() override {
        g_pos = Vec3{1000, 1000, 0};
        g_others.clear();
        g_teams.clear();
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
    const struct { float jump, expected; } cases[] = {{499, 250.5f}, {500, 501}, {100, 51}};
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

TEST(GmCamShake, TheSmoothShakeRunsThroughItsPointsWithWeightsSummingToOne) {
    CamShakeNoise n;
    n.Init(10, 0.5f);
    const Vec3 p1 = n.p1, p2 = n.p2;
    EXPECT_NEAR(p1.x, n.Value().x, 1e-5f);  // phase 0: the middle point
    n.Advance(0.49995f);
    EXPECT_NEAR(p2.x, n.Value().x, 0.01f);  // nearly a period on: the next one
    n.Advance(0.0002f);                     // a new point is drawn; the old next is the middle
    EXPECT_NEAR(p2.x, n.p1.x, 1e-6f);
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f}) {
        CamShakeNoise c;
        c.p0 = c.p1 = c.p2 = Vec3{3, 3, 3};
        c.phase = t;
        EXPECT_NEAR(3, c.Value().x, 1e-5f) << t;
    }
    // A long hitch with a short period passes many periods in one step: the phase keeps its
    // fraction, even past 2^24 periods, where taking them one by one would never end.
    const struct { float dt, phase; } hitches[] = {{0.5f, 0.25f}, {1.1f, 0.75f}, {20e6f, 0}, {1e30f, 0}};
    for (const auto& h : hitches) {
        CamShakeNoise c;
        c.Init(10, 0.4f);
        c.Advance(h.dt);
        EXPECT_GE(c.phase, 0);
        EXPECT_LT(c.phase, 1);
        EXPECT_NEAR(h.phase, c.phase, 1e-3f) << h.dt;
    }
    CamShakeNoise huge;
    huge.Init(10, 1e-30f);
    huge.Advance(1e10f);  // an infinite number of periods
    EXPECT_EQ(0, huge.phase);
}

TEST_F(GmCam, TheSmoothShakeMovesEyeAndTargetTogetherUntilItsTimeRunsOut) {
    GmCamSetAgent(7);
    Vec3 e0, t0, e, t;
    float f;
    for (int i = 0; i < 200; i++) GmCamUpdate(0.05f, &e0, &t0, &f);  // settled
    GmCamShakeSmooth(40, 0.2f, 0.5f);
    bool moved = false;
    for (int i = 0; i < 5; i++) {
        GmCamUpdate(0.05f, &e, &t, &f);
        EXPECT_NEAR(e.x - e0.x, t.x - t0.x, 1e-3f);
        EXPECT_NEAR(e.z - e0.z, t.z - t0.z, 1e-3f);
        EXPECT_LE(fabsf(t.x - t0.x), 20.01f);
        moved = moved || fabsf(t.x - t0.x) > 0.01f;
    }
    EXPECT_TRUE(moved);
    for (int i = 0; i < 10; i++) GmCamUpdate(0.05f, &e, &t, &f);
    EXPECT_NEAR(t0.x, t.x, 1e-3f);
    EXPECT_NEAR(e0.z, e.z, 1e-3f);
}

TEST_F(GmCam, TheStandardViewLooksAlongTheYawFromBehindAndAbove) {
    const Vec3 point{100, 200, 0};
    const struct {
        float yaw, dx, dy;  // the horizontal look direction
    } cases[] = {{0, 1, 0}, {1.5707964f, 0, 1}, {3.1415927f, -1, 0}, {-0.7853982f, 0.7071068f, -0.7071068f}};
    for (const auto& c : cases) {
        Vec3 eye, target;
        GmCamStandardView(&point, c.yaw, &eye, &target);
        EXPECT_FLOAT_EQ(-80, target.z);
        EXPECT_NEAR(400, Dist(eye, target), 0.01f);
        const float h = sqrtf((target.x - eye.x) * (target.x - eye.x) + (target.y - eye.y) * (target.y - eye.y));
        EXPECT_NEAR(c.dx, (target.x - eye.x) / h, 1e-4f) << c.yaw;
        EXPECT_NEAR(c.dy, (target.y - eye.y) / h, 1e-4f) << c.yaw;
        // The eye above the target (up is -z) by the follow camera's 0.224 radians.
        EXPECT_NEAR(-400 * sinf(0.224f), eye.z - target.z, 0.01f) << c.yaw;
    }
}

TEST_F(GmCam, TheFreeCameraFliesItsPointByItsKeysAndSpeedsUp) {
    GmCamSetAgent(7);
    Frame();
    GmCamSetRequest(2, 1);
    EXPECT_EQ(3u, GmCamGetMode());
    EXPECT_EQ(CAM_NO_PULL_IN | CAM_NO_TERRAIN, rig_->flags & (CAM_NO_PULL_IN | CAM_NO_TERRAIN));
    Frame();
    const Vec3 start = rig_->target.last;
    GmCamFreeKeyDown(87);  // W: along the view
    for (int i = 0; i < 10; i++) Frame(0.05f);
    const Vec3 half = rig_->target.last;
    for (int i = 0; i < 10; i++) Frame(0.05f);
    const Vec3 end = rig_->target.last;
    GmCamFreeKeyUp(87);
    EXPECT_GT(end.x - half.x, half.x - start.x + 100) << "the move speed grows while a key is held";
    EXPECT_NEAR(start.y, end.y, 1.0f) << "along the view, which looks along +x";
    // Q turns the yaw up; released, the turn stops.
    const float yaw = rig_->yawTarget;
    GmCamFreeKeyDown(81);
    Frame(0.5f);
    GmCamFreeKeyUp(81);
    EXPECT_GT(CamWrap(rig_->yawTarget - yaw), 0.0f);
    // Without a valid followed agent it places nothing; leaving puts the rig's flags back.
    GmCamSetAgent(99);
    EXPECT_EQ(0u, Frame());
    GmCamSetRequest(2, 0);
    EXPECT_EQ(0u, rig_->flags & (CAM_NO_PULL_IN | CAM_NO_TERRAIN));
}

TEST_F(GmCam, TheObserverFollowsItsAgentSlowlyWithTheGroundClamp) {
    GmCamSetAgent(7);
    Frame();
    GmCamSetRequest(7, 1);
    EXPECT_EQ(7u, GmCamGetMode());
    EXPECT_EQ(150.0f, rig_->distanceMin);
    EXPECT_EQ(1400.0f, rig_->distanceMax);
    EXPECT_EQ(CAM_NO_PULL_IN | CAM_GROUND_CLAMP, rig_->flags & (CAM_NO_PULL_IN | CAM_GROUND_CLAMP));
    // From where the follow camera looked, the look point glides to 100 up from the feet.
    Frame();
    EXPECT_NEAR(-93, rig_->target.last.z, 0.01f) << "rate 2.5 from -92";
    for (int i = 0; i < 100; i++) Frame();
    EXPECT_NEAR(-100, rig_->target.last.z, 0.01f);
    const float y0 = rig_->target.last.y;
    g_pos.y += 100;
    Frame(0.1f);
    EXPECT_NEAR(y0 + 25, rig_->target.last.y, 0.5f);
    GmCamSetRequest(7, 0);
    EXPECT_EQ(25.0f, rig_->distanceMin);
    EXPECT_EQ(900.0f, rig_->distanceMax);
    EXPECT_EQ(0u, rig_->flags & (CAM_NO_PULL_IN | CAM_GROUND_CLAMP));
    // Observing nothing (no agent, no marker), there is no camera.
    GmCamClearAgent(7);
    GmCamSetRequest(7, 1);
    EXPECT_EQ(0u, GmCamHasController());
}

TEST_F(GmCam, TheOverviewTurnsTowardAFarGroupOnlyInFortyFiveDegreeSteps) {
    GmCamSetAgentView(&kViewAll);
    GmCamSetAgent(7);
    GmCamSetRequest(8, 1);
    EXPECT_EQ(8u, GmCamGetMode());
    EXPECT_EQ(500.0f, rig_->distanceMin);
    EXPECT_EQ(2250.0f, rig_->distanceMax);
    // A far group (1500 away, team 2) at a given angle from agent 7; the mouse has rested.
    auto yawFor = [&](float degrees) {
        g_others.clear();
        g_teams.clear();
        for (int i = 0; i < 3; i++) {
            g_others.push_back(Vec3{g_pos.x + 1500 * cosf(degrees * kDeg) + 10.0f * (float)i,
                                    g_pos.y + 1500 * sinf(degrees * kDeg), 0});
            g_teams.push_back(2);
        }
        GmCamSetRequest(8, 0);
        GmCamReset();
        rig_->timerMouse = INFINITY;
        GmCamSetAgent(7);
        GmCamSetRequest(8, 1);
        for (int i = 0; i < 400; i++) Frame(0.05f);
        return rig_->yawTarget;
    };
    const float at10 = yawFor(10), at20 = yawFor(20), at35 = yawFor(35);
    EXPECT_NEAR(at10, at20, 0.02f) << "both snap to 0 degrees";
    EXPECT_GT(fabsf(CamWrap(at35 - at20)), 0.1f) << "35 degrees snaps to 45";
    // With the mouse just used, the framing does not turn the camera.
    const float yaw = rig_->yawTarget;
    GmCamMouseMove(0, 0, 0);
    Frame(0.05f);
    EXPECT_FLOAT_EQ(yaw, rig_->yawTarget);
}

TEST_F(GmCam, TheEncounterCameraFramesThePlayerAndTheOpponentFromTheSide) {
    GmCamSetAgentView(&kViewAll);
    g_others = {Vec3{1600, 1000, 0}};
    g_teams = {0x6E6F6E63};
    GmCamSetAgent(7);
    GmCamSetRequest(10, 1);
    EXPECT_EQ(9u, GmCamGetMode());
    Frame();
    EXPECT_EQ(600.0f, rig_->distanceMin);
    EXPECT_EQ(800.0f, rig_->distanceMax);
    EXPECT_NEAR(1300, rig_->target.last.x, 0.5f) << "midway between the two";
    // Without an opponent: the plain follow limits around the player.
    g_teams = {5};
    g_others.clear();
    Frame();
    EXPECT_EQ(25.0f, rig_->distanceMin);
    EXPECT_NEAR(1000, rig_->target.last.x, 0.5f);
}

TEST_F(GmCam, TheCinematicCameraWithoutACinematicKeepsThePreviousCamera) {
    GmCamSetAgent(7);
    Vec3 e, t;
    float f;
    ASSERT_EQ(1u, GmCamUpdate(0.05f, &e, &t, &f));
    GmCamSetRequest(0, 1);
    EXPECT_EQ(1u, GmCamGetMode());
    Vec3 e2 = e, t2 = t;
    EXPECT_EQ(0u, GmCamUpdate(0.05f, &e2, &t2, &f));
    EXPECT_EQ(e.x, e2.x);
    GmCamSetRequest(0, 0);
    EXPECT_EQ(0u, GmCamGetMode());
}
