// Agent motion: legs and turns in closed form, the facing modes, the local commands and the
// notifications they end with.
#include <math.h>

#include <vector>

#include "Engine/Agent/AgTestUtil.h"
#include "Support/TestAssert.h"
#include "Support/TestRng.h"

namespace {

using namespace agtest;

const float kPi = 3.14159265f;

// The helpers go through the public queries and not the agent's stored fields, so mid-leg or
// mid-turn they answer for the client clock's present time. Frame moves both worlds' clocks, while
// AgAdvanceTime moves the client's alone.
class AgMotion : public Fixture {
protected:
    static Vec2 Direction(u32 id) {
        Vec2 v;
        AgGetDirection(&v, id);
        return v;
    }
    static Vec2 Velocity(u32 id) {
        Vec2 v;
        AgGetVelocity(&v, id);
        return v;
    }
    // The result lies between -180 and 180, so two directions a hair apart can read as 180 and
    // -180. The vector's length does not matter, which suits directions that are not of unit
    // length.
    static float Degrees(Vec2 v) { return atan2f(v.y, v.x) * 180.0f / kPi; }
};

}  // namespace

// A leg is checked from both sides of its last millisecond: after 3999 ms the agent is still short
// of 1100 at 25 units a second, and one more millisecond puts it on the end exactly and posts the
// token.
TEST_F(AgMotion, ALegTakesItsDistanceOverSpeedTimesFactorAndEndsExactlyAtItsEnd) {
    Create c;
    c.speed = 50;
    SendCreate(c);
    Take();
    MapPoint target = {1100, 1000, 0, nullptr};
    AgMoveTo(1, &target, 0.5f, 1, 17);
    AgAgent* a = Client(1);
    EXPECT_EQ(ClientTime() + 4000, a->moveEnd) << "100 units at 50 x 0.5 a second";
    EXPECT_FLOAT_EQ(0.5f, a->speedFactor);
    Frame(1000);
    EXPECT_FLOAT_EQ(1025, Position(1).x);
    EXPECT_FLOAT_EQ(25, Velocity(1).x);
    EXPECT_FLOAT_EQ(1100, a->GetPositionAt(a->moveEnd).x);
    EXPECT_FLOAT_EQ(1100, a->GetPositionAt(a->moveEnd + 100000).x) << "at and after the end: the leg end";
    Frame(2999);
    EXPECT_LT(Position(1).x, 1100.0f);
    EXPECT_TRUE(Take().empty());
    Frame(1);
    EXPECT_EQ(1100.0f, Position(1).x);
    EXPECT_EQ(0.0f, Velocity(1).x);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_ARRIVED, heard[0].kind);
    EXPECT_EQ(17u, heard[0].value);

    // The server's way: the factor first, then the move.
    Create d;
    d.id = 2;
    d.x = 2000;
    d.speed = 50;
    SendCreate(d);
    // This factor is kept on the agent for the move that follows: 100 units at 50 x 0.5 again take
    // 4000 ms, now measured on the server's clock.
    Send(0x2C, {2, F(0.5f), 1});
    Send(0x2A, {2, P(2000, 1100), 0, 0});
    EXPECT_EQ(ServerTime() + 4000, Server(2)->moveEnd);

    // Within a unit the agent is there at once, and arrives on the next step.
    Take();
    // From (1100, 1000) this is 0.6 and 0.7 away, a squared distance of 0.85 and so within 1. The
    // position changes at the call, but the arrival still needs a timer step, so the end is one
    // millisecond ahead.
    MapPoint near = {1100.6f, 1000.7f, 0, nullptr};
    AgMoveTo(1, &near, 0.5f, 1, 18);
    EXPECT_EQ(ClientTime() + 1, a->moveEnd);
    EXPECT_EQ(1100.6f, Position(1).x);
    EXPECT_EQ(0.0f, Velocity(1).y);
    EXPECT_TRUE(Take().empty());
    Frame(1);
    heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_ARRIVED, heard[0].kind);
    EXPECT_EQ(18u, heard[0].value);
}

// Modes 1, 4, 7 and 8 copy, negate or swap the components and keep the length, so (3, 4) stays 5
// long and is compared exactly. The others give a unit vector: mode 2 turns (3, 4) into (10, 5)
// over its length, about (0.894, 0.447), and mode 5 into (1, -7) over its length.
TEST_F(AgMotion, FacingModesTurnTheDirectionOfTravel) {
    SendCreate(Create{});
    const float vx = 3, vy = 4;
    struct Row {
        u32 mode;
        Vec2 expected;
        bool normalised;
    };
    auto norm = [](float x, float y) { return Vec2{x / hypotf(x, y), y / hypotf(x, y)}; };
    const Row rows[] = {
        {1, {vx, vy}, false},
        {2, norm(2 * vx + vy, 2 * vy - vx), true},
        {3, norm(2 * vx - vy, 2 * vy + vx), true},
        {4, {-vx, -vy}, false},
        {5, norm(-vx + vy, -vy - vx), true},
        {6, norm(-vx - vy, -vy + vx), true},
        {7, {vy, -vx}, false},
        {8, {-vy, vx}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // Each row starts from (0, -1), which no row expects, so a mode that did nothing would not
        // pass on the direction left by the row before.
        Send(0x26, {1, P(0, -1), 1});
        Send(0x26, {1, P(vx, vy), row.mode});
        Vec2 d = Direction(1);
        float tolerance = row.normalised ? 0.01f : 0.0f;
        EXPECT_NEAR(row.expected.x, d.x, tolerance);
        EXPECT_NEAR(row.expected.y, d.y, tolerance);
        EXPECT_EQ(INFINITY, Client(1)->facingAngle) << "the cached angle is dropped";
    }
    // These modes leave the direction alone: y stays -1, where taking the vector as it is would
    // have made it 4.
    for (u32 mode : {0u, 9u, 12u, 15u}) {
        Send(0x26, {1, P(0, -1), 1});
        Send(0x26, {1, P(vx, vy), mode});
        EXPECT_EQ(-1.0f, Direction(1).y) << mode;
    }

    // A leg started with facing mode 4 walks backwards.
    Send(0x2C, {1, F(1), 4});
    Send(0x2A, {1, P(1500, 1000), 0, 0});
    EXPECT_EQ(-1.0f, Server(1)->direction.x);
}

// From 170 to -170 degrees the short way is 20 degrees across the wrap, 0.349 radians and so 349
// ms at this rate; the long way would take 5934 ms. The two frames of 174 ms stop one millisecond
// before the end.
TEST_F(AgMotion, TurnsGoTheShortWayAndEndOnTheirTarget) {
    SendCreate(Create{});
    const float deg = kPi / 180.0f;
    Send(0x26, {1, P(cosf(170 * deg), sinf(170 * deg)), 1});
    Take();
    Send(0x2F, {1, F(-170 * deg), F(1.0f)});
    AgAgent* a = Client(1);
    EXPECT_EQ(ClientTime() + 349, a->turnEnd) << "20 degrees at a radian a second";
    Frame(174);
    EXPECT_NEAR(179.97f, fabsf(Degrees(Direction(1))), 0.05f) << "past 180 the way the angles wrap";
    Vec2 d = Direction(1);
    EXPECT_NEAR(1.0f, hypotf(d.x, d.y), 1e-5f);
    Frame(174);
    EXPECT_NEAR(-170.03f, Degrees(Direction(1)), 0.05f);
    EXPECT_NEAR(-170.0f, Degrees(a->GetFacing(a->turnEnd + 5000)), 0.01f) << "after the end: the angle at the end";
    EXPECT_TRUE(Take().empty());
    Frame(1);
    EXPECT_NEAR(-170.0f, Degrees(Direction(1)), 1e-4f);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_TURN_ENDED, heard[0].kind);

    // A turn without end spins the way its target's sign says until it is stopped.
    AgRotateTo(1, 31, -INFINITY, 2.0f);
    EXPECT_EQ(ClientTime() + 0x1FFFFFFFu, a->turnEnd);
    float before = atan2f(Direction(1).y, Direction(1).x);
    Frame(250);
    float turned = before - atan2f(Direction(1).y, Direction(1).x);
    // Starting near -170 degrees, the falling angle passes -180 and comes back positive, so the
    // plain difference is negative; adding a full turn restores the half radian.
    EXPECT_NEAR(0.5f, turned < 0 ? turned + 2 * kPi : turned, 1e-3f);
    AgStopRotate(1, 32);
    AgAdvanceTime(0);  // the next timer step delivers
    heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_TURN_STOPPED, heard[0].kind);
    EXPECT_EQ(32u, heard[0].value);
    Vec2 stopped = Direction(1);
    Frame(250);
    EXPECT_EQ(stopped.x, Direction(1).x);
}

// The rate is held between 0.01 and 20 times pi, and the end is timed with the held rate: asking
// for 100 makes a quarter turn last 25 ms, not 15. A rate of zero, an angle beyond pi and NaN are
// asserted on, not clamped.
TEST_F(AgMotion, LocalTurnRatesAreHeldToTheirRange) {
    SendCreate(Create{});  // facing 0
    struct Row {
        float asked, used;
    };
    const Row rows[] = {{100.0f, 62.831856f}, {0.001f, 0.031415928f}, {5.0f, 5.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        AgRotateTo(1, 1, kPi / 2, row.asked);
        AgAgent* a = Client(1);
        EXPECT_EQ(row.used, a->turnRate);
        EXPECT_EQ(ClientTime() + (u32)floorf(kPi / 2 * 1000.0f / row.used), a->turnEnd);
        // Stopping and facing east again gives the next row the same quarter turn to time.
        AgStopRotate(1, 0);
        Send(0x26, {1, P(1, 0), 1});
    }
    EXPECT_ED_ASSERT_IN(AgRotateTo(1, 1, 1.0f, 0.0f), "AgApi");
    EXPECT_ED_ASSERT_IN(AgRotateTo(1, 1, 3.5f, 1.0f), "AgApi");
    EXPECT_ED_ASSERT_IN(AgRotateTo(1, 1, NAN, 1.0f), "AgApi");
}

TEST_F(AgMotion, WithoutTurningWhileMovingAMoveCancelsTheTurnSilently) {
    Create c;
    c.flags = 1;
    SendCreate(c);
    Take();
    // One radian at 0.5 a second lasts 2000 ms, so had this turn or the next one been left
    // running, it would have ended within the 3000 ms frame and been heard.
    AgRotateTo(1, 5, 1.0f, 0.5f);
    EXPECT_TRUE(Client(1)->IsTurning());
    MapPoint target = {2000, 1000, 0, nullptr};
    AgMoveTo(1, &target, 1.0f, 0, 6);  // mode 0 keeps the facing; 10 s
    EXPECT_FALSE(Client(1)->IsTurning());
    AgRotateTo(1, 7, -1.0f, 0.5f);
    EXPECT_FALSE(Client(1)->IsTurning()) << "no turn while moving";
    Frame(3000);
    EXPECT_TRUE(Client(1)->IsMoving());
    EXPECT_TRUE(Take().empty()) << "neither 6 nor 7";

    // With flag bit 2 a turn runs beside the move.
    Send(0x27, {1, 5});
    AgRotateTo(1, 8, 1.0f, 0.5f);
    EXPECT_TRUE(Client(1)->IsTurning());
    Frame(2100);
    EXPECT_EQ(std::vector<u32>{AG_NOTIFY_TURN_ENDED}, Kinds(Take()));
    EXPECT_TRUE(Client(1)->IsMoving());

    // Stopping a standing agent, or a turn that is not running, still answers with the token.
    Frame(5000);
    EXPECT_EQ(std::vector<u32>{AG_NOTIFY_MOVE_ARRIVED}, Kinds(Take()));
    AgStopMove(1, 44);
    AgStopRotate(1, 45);
    AgAdvanceTime(0);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_STOPPED, heard[0].kind);
    EXPECT_EQ(44u, heard[0].value);
    EXPECT_EQ(AG_NOTIFY_TURN_STOPPED, heard[1].kind);
    EXPECT_EQ(45u, heard[1].value);
    EXPECT_EQ(0u, Client(1)->moveToken);
}

// Random local moves and turns, and frames of random lengths: at every client time the
// position, facing and velocity the queries give match a closed-form reference kept here.
TEST_F(AgMotion, QueriesFollowTheClosedFormAtAnyClientTime) {
    // With no flag bits set, a move cancels a running turn and a moving agent ignores a new one;
    // the reference below relies on both.
    Create c;
    c.flags = 0;
    c.speed = 120;
    SendCreate(c);
    // The fixed seed makes a failing step repeat on the next run.
    dmtest::Rng rng(0x5EED);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * (float)(rng.Next() % 100000) / 100000.0f; };

    struct Reference {
        Vec2 from, to;
        u32 start = 0, end = 0;  // end 0: standing
        Vec2 velocity = {0, 0};
        float angle = 0, target = 0, rate = 0;
        u32 turnStart = 0, turnEnd = 0;  // turnEnd 0: not turning
    } ref;
    ref.from = ref.to = Vec2{1000, 1000};
    // One correction by a full turn is enough here, because two angles within pi of zero differ by
    // at most two pi.
    auto wrap = [](float x) { return x > kPi ? x - 2 * kPi : x < -kPi ? x + 2 * kPi : x; };

    for (int step = 0; step < 300; step++) {
        u32 now = ClientTime();
        u32 what = rng.Next() % 3;
        if (what == 0) {
            // A move from wherever the agent is now.
            MapPoint p = Position(1);
            Vec2 facing = Direction(1);
            MapPoint target = {uniform(100, 4000), uniform(100, 4000), 0, nullptr};
            // About one move in eight is half a unit long, to reach the branch where the agent is
            // there at once; random targets would hardly ever be that near.
            if (rng.Next() % 8 == 0) target.x = p.x + 0.5f, target.y = p.y;
            float factor = uniform(0.1f, 1.0f);
            AgMoveTo(1, &target, factor, 1, 0);
            ref.from = Vec2{p.x, p.y};
            ref.to = Vec2{target.x, target.y};
            ref.start = now;
            float dx = target.x - p.x, dy = target.y - p.y;
            float squared = dx * dx + dy * dy;
            ref.turnEnd = 0;
            if (squared <= 1.0f) {
                // There at once; the facing stays where a cancelled turn had brought it.
                ref.from = ref.to;
                ref.end = now + 1;
                ref.velocity = Vec2{0, 0};
                ref.angle = atan2f(facing.y, facing.x);
            } else {
                float distance = sqrtf(squared), s = 120 * factor;
                // The length is cut to whole milliseconds, as in the model: 300 units at 60 a
                // second give 5000. The part lost is made up at the end, where the position
                // becomes the target itself.
                ref.end = now + (u32)floorf(distance * 1000.0f / s);
                ref.velocity = Vec2{dx / distance * s, dy / distance * s};
                ref.angle = atan2f(dy, dx);
            }
        } else if (what == 1) {
            // A turn, which a moving agent ignores.
            float target = uniform(-kPi, kPi), rate = uniform(0.2f, 6.0f);
            // The signed difference keeps the order of two times right even when the clock wraps
            // between them.
            bool moving = ref.end && (i32)(now - ref.end) < 0;
            Vec2 d = Direction(1);
            AgRotateTo(1, 0, target, rate);
            if (!moving) {
                ref.angle = atan2f(d.y, d.x);
                ref.target = target;
                ref.rate = rate;
                ref.turnStart = now;
                // From 3 to -3 radians the difference of -6 wraps to 0.283, so at 2 radians a
                // second the turn lasts 141 ms.
                ref.turnEnd = now + (u32)floorf(fabsf(wrap(target - ref.angle)) * 1000.0f / rate);
            }
        }
        // Frames are 1 to 700 ms long while a turn can last over 15 s, so later commands often cut
        // into unfinished motion. At least 1 ms passes, so a move within a unit has ended by the
        // checks.
        Frame(1 + rng.Next() % 700);
        u32 t = ClientTime();
        SCOPED_TRACE(testing::Message() << "step " << step << " at " << t);

        // Position and velocity.
        bool moving = ref.end && (i32)(t - ref.end) < 0;
        Vec2 expected = ref.to;
        if (moving) {
            float dt = (float)(t - ref.start) * 0.001f;
            expected = Vec2{ref.from.x + ref.velocity.x * dt, ref.from.y + ref.velocity.y * dt};
        }
        MapPoint p = Position(1);
        ASSERT_NEAR(expected.x, p.x, 0.02f);
        ASSERT_NEAR(expected.y, p.y, 0.02f);
        Vec2 v = Velocity(1);
        // This comparison is exact, so the reference must work out the velocity with the same
        // float operations in the same order as the model; a regrouped formula could differ in the
        // last bit.
        ASSERT_EQ(moving ? ref.velocity.x : 0.0f, v.x);
        ASSERT_EQ(moving ? ref.velocity.y : 0.0f, v.y);

        // Facing: along the leg, or the turn's angle.
        float angle = ref.angle;
        if (ref.turnEnd) {
            if ((i32)(t - ref.turnEnd) >= 0) {
                angle = ref.target;
            } else {
                float d = wrap(ref.target - ref.angle);
                angle = wrap(
                    fmodf(ref.angle + (d >= 0 ? ref.rate : -ref.rate) * (float)(t - ref.turnStart) * 0.001f, 2 * kPi));
            }
        }
        Vec2 facing = Direction(1);
        ASSERT_NEAR(1.0f, hypotf(facing.x, facing.y), 1e-4f);
        // The difference is wrapped as well, or two facings on either side of pi would seem a full
        // turn apart.
        ASSERT_NEAR(0.0f, wrap(atan2f(facing.y, facing.x) - angle), 2e-3f);
        if (ref.turnEnd && (i32)(t - ref.turnEnd) >= 0) {
            ref.angle = ref.target;
            ref.turnEnd = 0;
        }
    }
}

TEST_F(AgMotion, AResyncCopiesTheServersMotionEvenATurnWithoutARate) {
    // Created turning: the message gives the turn's end, but no rate or target.
    Create c;
    // The agent starts facing (0, 1), so ending on (1, 0) shows that it jumped to the turn's
    // target, angle 0, after 1 ms and long before the announced end at 500.
    c.dx = 0;
    c.dy = 1;
    c.turnEnd = 500;
    SendCreate(c);
    Create d;
    d.id = 2;
    d.x = 2000;
    SendCreate(d);
    Send(0x2A, {2, P(2500, 1000), 0, 0});
    Take();
    AgResyncClientWorld();
    EXPECT_TRUE(Client(2)->IsMoving()) << "the server's move, copied";
    EXPECT_EQ(2500.0f, Client(2)->finalGoal.x);
    // The copied turn cannot be timed without a rate: it ends on its target at once.
    Frame(1);
    EXPECT_FALSE(Client(1)->IsTurning());
    EXPECT_NEAR(1.0f, Direction(1).x, 1e-6f);
}
