// The cinematic camera: key flags from script bytes, the turning direction and easing of
// camera keys, the field of view's range, look-at keys on characters and the start capture.
#include <gtest/gtest.h>

#include "CiCli/CiCliTestUtil.h"
#include "Support/TestLog.h"

using namespace citest;

namespace {

const float kPi = 3.14159265f;
float Rad(float degrees) { return degrees * kPi / 180.0f; }

// Owns the script for one test. Locals are destroyed in reverse order, so a Watch declared before
// it outlives the script.
struct Cinematic {
    CiCliScript* s;
    explicit Cinematic(const Script& script) : s(script.Create()) {}
    ~Cinematic() { CiCliScriptDestroy(s); }
    CiCliScript* operator->() const { return s; }
};

// A key as script command 23 would leave it, built without the parser. The time is in seconds, the
// yaw is turned into radians here, and the last two values stay 0.
CiCameraKey Key(float time, u32 flags, float distance, float yawDegrees) {
    return CiCameraKey{time, 23, flags, {distance, Rad(yawDegrees), 0, 0}};
}

}  // namespace

TEST(CiCliCamera, KeyFlagsFromTheScriptsFlagBytes) {
    struct Case {
        u32 byte, camera, other;
    };
    // Each nonzero byte here gives 0x20, the blend bit. Turning bits 0x02 and 0x04 survive only
    // for camera keys, and 0x04 wins when both are set. Of the easing bits, 0x10 wins over 0x08.
    // So 0x0A becomes 0x20 + 0x02 + 0x01 = 0x23 for the camera but 0x21 for other keys.
    const Case cases[] = {
        {0x00, 0x00, 0x00}, {0x01, 0x20, 0x20}, {0x02, 0x22, 0x20}, {0x04, 0x24, 0x20}, {0x06, 0x24, 0x20},
        {0x08, 0x21, 0x21}, {0x0A, 0x23, 0x21}, {0x10, 0x28, 0x28}, {0x18, 0x28, 0x28}, {0x1C, 0x2C, 0x28},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.camera, CiCliCameraKeyFlags(k.byte)) << "byte " << k.byte;
        EXPECT_EQ(k.other, CiCliKeyFlags(k.byte)) << "byte " << k.byte;
    }
}

TEST(CiCliCamera, CameraKeysTurnTheChosenWayAndEase) {
    Watch w;
    struct Case {
        const char* name;
        float fromYaw, toYaw;
        u32 flags;
        float distance, yaw;  // halfway between the keys
    };
    // The clock stands halfway, so a plain blend from 100 to 200 gives 150. Down from 10 to 50
    // degrees is a turn of 320, half of it 160, which ends at -150; up from 50 to 10 ends at 210.
    // Easing bends the fraction instead: 0.5 cubed is 0.125, hence 112.5.
    const Case cases[] = {
        {"short way through 180", 170, -170, 0x20, 150, 180},
        {"short way back through 180", -170, 170, 0x20, 150, 180},
        {"short way up", 10, 50, 0x20, 150, 30},
        {"down the long way", 10, 50, 0x22, 150, -150},
        {"up the long way", 50, 10, 0x24, 150, 210},
        {"equal yaws", 30, 30, 0x20, 150, 30},
        {"cubed fraction", 0, 0, 0x21, 112.5f, 0},
        {"root of the fraction", 0, 0, 0x28, 100 + 100 * powf(0.5f, 0.333f), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cinematic c(Script{});
        c->cameraKeys = {Key(0, 0, 100, k.fromYaw), Key(1, k.flags, 200, k.toYaw)};
        c->clock = 0.5f;
        CiCliCameraAdvance(c.s);
        EXPECT_NEAR(k.distance, c->camera.distance, 1e-3);
        // Sine and cosine are compared because a yaw may differ by whole turns, such as 180 and
        // -180, and still point the same way.
        EXPECT_NEAR(cosf(Rad(k.yaw)), cosf(c->camera.yaw), 1e-5);
        EXPECT_NEAR(sinf(Rad(k.yaw)), sinf(c->camera.yaw), 1e-5);
        // Halfway through the turn, whichever way it goes, the yaw moved by half the turn.
        if (k.flags & 0x06) {
            // With a forced direction the raw angle matters: -150 and 210 look alike but were
            // reached by opposite turns.
            EXPECT_NEAR(Rad(k.yaw), c->camera.yaw, 1e-4);
        }
    }
}

TEST(CiCliCamera, AKeyWithoutBlendJumpsAndTheNextBlendsFromIt) {
    Watch w;
    Cinematic c(Script{});
    c->cameraKeys = {Key(0, 0, 100, 0), Key(1, 0, 300, 0), Key(2, 0x20, 500, 0)};
    struct Step {
        float clock, distance;
    };
    // Before 1 s the first key holds at 100, since the next one has no blend bit. At 1.5 s the
    // blend is halfway from 300 to 500, and past the last key its value stays.
    for (Step s : {Step{0.5f, 100}, Step{1.0f, 300}, Step{1.5f, 400}, Step{2.5f, 500}}) {
        c->clock = s.clock;
        CiCliCameraAdvance(c.s);
        EXPECT_FLOAT_EQ(s.distance, c->camera.distance) << "at " << s.clock;
    }
    // A key at the same time as the current one is reached at once.
    c->cameraKeys = {Key(3, 0, 100, 0), Key(3, 0x20, 700, 0)};
    // The clock is still short of both keys, so it is their equal times that bring the camera to
    // 700.
    c->clock = 2.9f;
    CiCliCameraAdvance(c.s);
    EXPECT_FLOAT_EQ(700, c->camera.distance);
}

TEST(CiCliCamera, TheScriptDrivesTheCameraFromTheCapturedStart) {
    Watch w;
    // The game camera has to be in place before the script runs, because the start capture and the
    // later return to it use these values.
    g_camera[0] = 1000, g_camera[1] = 0, g_camera[2] = 0;
    g_look[0] = g_look[1] = g_look[2] = 0;
    Script b;
    b.Head(25, 1, 0).U8(10).U8(0);  // 10 degrees: out of range
    b.Head(25, 1, 1000).U8(60).U8(0);
    // At distance 0 the camera would sit on the point it looks at, leaving no direction to look
    // in.
    b.Head(23, 1, 2000).U16(0).U16(90).U8(0).U8(0);  // a camera at distance 0
    b.Head(24, 1, 3000).U8(0);                        // back to the start camera
    Cinematic c(b);
    CiCliScriptFireTrigger(c.s, 1);
    float cam[3], look[3], fov;
    u32 flags = 0;
    auto frame = [&](float seconds) {
        CiCliScriptAdvance(c.s, seconds);
        flags = 0;
        CiCliCameraUpdate(c.s, cam, look, &fov, &flags);
    };
    // The clock reaches 0.5, 1.1, 2.1 and 3.1 s, so each frame after the first passes exactly one
    // more command.
    frame(0.5f);
    EXPECT_NEAR(1000, cam[0], 1e-2);
    EXPECT_NEAR(0, cam[1], 1e-2);
    EXPECT_FLOAT_EQ(1.3089969f, fov);  // 75 degrees in place of 10
    frame(0.6f);
    EXPECT_NEAR(Rad(60), fov, 1e-5);
    TestLogCapture log;
    frame(1.0f);
    EXPECT_TRUE(log.Contains("Cinematic Camera: mission="));
    EXPECT_NEAR(1000, cam[0], 1e-2);  // stays where it was
    frame(1.0f);
    EXPECT_NEAR(1000, cam[0], 1e-2);
    EXPECT_NEAR(0, cam[2], 1e-2);
    // The count covers both frames since the capture began: the return to the start camera adds no
    // second message.
    EXPECT_EQ(1u, log.Count("Cinematic Camera: mission="));
}

TEST(CiCliCamera, LookAtKeysFollowTokensAndWaitForAMissingAvatar) {
    Watch w;
    g_camera[0] = 1000, g_camera[1] = 0, g_camera[2] = 0;
    g_look[0] = g_look[1] = g_look[2] = 0;
    Script b;
    // Defines position token 1 at (10, 20, 30). It has no head, so neither a trigger nor a time.
    b.U8(8).U8(1).U32(10).U32(20).U32(30);
    b.Head(30, 2, 0).U8(1).U8(0);
    b.Head(29, 2, 1000).U8(5).U8(0);
    b.Head(31, 2, 2000).U8(1).U8(0).U8(5);
    b.Head(32, 2, 3000).U8(0);
    b.Head(30, 2, 4000).U8(9).U8(0);  // no such position
    Cinematic c(b);
    // Token 5 is bound to agent 77 before that agent has an avatar, which is what makes the key at
    // 1 s wait.
    CiCliScriptAddCharacter(c.s, 5, 77, u"Mira");
    CiCliScriptFireTrigger(c.s, 1 + 1);
    float cam[3], look[3], fov;
    u32 flags;
    auto frame = [&](float seconds) {
        CiCliScriptAdvance(c.s, seconds);
        flags = 0;
        CiCliCameraUpdate(c.s, cam, look, &fov, &flags);
        return std::vector<float>{look[0], look[1], look[2]};
    };
    EXPECT_EQ((std::vector<float>{10, 20, 30}), frame(0.1f));
    EXPECT_EQ((std::vector<float>{10, 20, 30}), frame(1.0f));  // the avatar is gone: the point stays
    Avatars::agents[77] = {100, 200, 300, 40};
    // Up is towards negative z: 300 - 0.75 * 40 = 270. No new command came due in this frame, so
    // the waiting key itself was resolved again.
    EXPECT_EQ((std::vector<float>{100, 200, 270}), frame(0.1f));  // tried again: 0.75 of its height up
    // Command 31 takes position 1 and the full height of token 5's avatar: 30 - 40 = -10.
    EXPECT_EQ((std::vector<float>{10, 20, -10}), frame(1.0f));    // the position raised by the height
    EXPECT_EQ((std::vector<float>{0, 0, 0}), frame(1.0f));       // the start point
    TestLogCapture log;
    // Token 9 cannot be resolved, so the look-at point keeps its last value.
    EXPECT_EQ((std::vector<float>{0, 0, 0}), frame(1.0f));
    EXPECT_TRUE(log.Has(2, "Position token 9 unavailable for resolution"));
}

TEST(CiCliCamera, LookAtBlendsTowardsItsNextKeyAndSaysSo) {
    Watch w;
    Script b;
    b.U8(8).U8(1).U32(0).U32(0).U32(0);
    b.U8(8).U8(2).U32(100).U32(0).U32(0);
    b.Head(30, 2, 0).U8(1).U8(0);
    // The last byte, 1, is the blend flag; with 0 the point would stay at the first position until
    // 1 s and then jump.
    b.Head(30, 2, 1000).U8(2).U8(1);
    Cinematic c(b);
    CiCliScriptFireTrigger(c.s, 2);
    float cam[3], look[3], fov;
    u32 flags = 0;
    CiCliScriptAdvance(c.s, 0.5f);
    CiCliCameraUpdate(c.s, cam, look, &fov, &flags);
    EXPECT_NEAR(50, look[0], 1e-3);
    EXPECT_EQ(u32(CICLI_UPDATE_LOOK_MOVING), flags);
    // Cleared so that the zero expected below speaks for this frame alone. At 1.5 s the last key
    // has been passed and nothing moves.
    flags = 0;
    CiCliScriptAdvance(c.s, 1.0f);
    CiCliCameraUpdate(c.s, cam, look, &fov, &flags);
    EXPECT_NEAR(100, look[0], 1e-3);
    EXPECT_EQ(0u, flags);
}
