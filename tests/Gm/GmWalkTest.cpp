// Player movement: the movement commands turned into moves of the own character in the agent
// model, turns the loopback game server hears of, and the camera's walking request.
#include <math.h>
#include <string.h>

#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Evt/EvtInternal.h"
#include "Gm/Gm.h"

using namespace chtest;

TEST(GmWalkRules, MovementKindBySigns) {
    const struct {
        i32 f, s;
        u32 kind;
    } cases[] = {{1, -1, 2}, {1, 0, 1},  {1, 1, 3}, {-1, -1, 5}, {-1, 0, 4},
                 {-1, 1, 6}, {0, -1, 7}, {0, 0, 1}, {0, 1, 8}};
    for (const auto& c : cases) EXPECT_EQ(c.kind, GmWalkKind(c.f, c.s)) << c.f << " " << c.s;
}

TEST(GmWalkRules, AnUnchangedWalkIsResentOnlyAfterADrift) {
    const float big = sqrtf(0.268f) + 1e-4f, small = sqrtf(0.0003f) + 1e-5f;
    const struct {
        u32 ms;
        float d;
        u32 resend;
    } cases[] = {{249, 2, 0}, {250, big, 1}, {499, big, 1}, {499, 0.5f, 0}, {500, small, 1}, {5000, 0.01f, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.resend, GmWalkShouldResend(c.ms, c.d, 0)) << c.ms << " " << c.d;
}

namespace {

// The own character is player 5, agent 60, standing facing +x, with the game connection to
// the loopback server up; free look keeps the camera from turning the character.
class GmWalkMoves : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        StartSession();
        StartAgents();
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        const u32 block[8] = {};
        In([&] { ChCliMsgOnPlayerJoin(5, 60, block, u"Own"); });
        CreateAgent(60, 0x30000005, AG_SLOT_CHARACTER);
        AgentMessage(0x23, {60, 1});
        In([] {
            ASSERT_NE(nullptr, ChCliGetOwnAgentObject());
            GmCamReset();
            GmCamSetFreeLook(1);  // the character keeps its own facing when it starts to walk
            GmWalkSetPlayer(5);
        });
    }
    void TearDown() override {
        if (ctx_)
            In([] {
                GmWalkShutdown();
                GmCamReset();
            });
        CharFixture::TearDown();
    }
    // The walk direction of the agent model's move (its velocity), as an angle in degrees.
    float MoveAngle() {
        float a = NAN;
        In([&] {
            Vec2 v;
            AgGetVelocity(&v, 60);
            if (v.x != 0 || v.y != 0) a = atan2f(v.y, v.x) * 57.29578f;
        });
        return a;
    }
    void Step(float dt) {
        In([dt] { GmWalkStep(dt); });
    }
    // The character client's outstanding move (0 once stopped).
    u32 Token() {
        u32 t = 0;
        In([&] { t = ChCliGetOwnAgentObject()->moveToken; });
        return t;
    }
    void Down(u32 c) {
        In([c] { EXPECT_EQ(1u, GmWalkCommandDown(c)); });
    }
    void Up(u32 c) {
        In([c] { EXPECT_EQ(1u, GmWalkCommandUp(c)); });
    }
    u32 Request4() {
        u32 r = 0;
        In([&] { r = GmCamGetRequest(4); });
        return r;
    }
    std::vector<std::string> Turns() {
        Sync();
        std::vector<std::string> out;
        for (auto& m : Sent())
            if (m.first == 0x46) out.push_back(m.second);
        return out;
    }
};

}  // namespace

TEST_F(GmWalkMoves, KeysWalkAlongTheFacingAndStopOnRelease) {
    Down(173);
    Step(0.016f);
    EXPECT_NEAR(0, MoveAngle(), 0.5f);
    EXPECT_EQ(1u, Request4()) << "the camera knows the player walks";
    EXPECT_NE(0u, Token());
    Up(173);
    Step(0.016f);
    EXPECT_EQ(0u, Token()) << "released: the move is stopped";
    EXPECT_EQ(0u, Request4());

    // Forward with strafe B: twice the forward plus the side, 26.6 degrees to the right side
    // (-y); back with strafe B: the plain sum, 45 degrees off straight back.
    Down(173);
    Down(146);
    Step(0.016f);
    EXPECT_NEAR(-26.565f, MoveAngle(), 0.5f);
    Up(173);
    Down(172);
    Step(0.016f);
    EXPECT_NEAR(-135, MoveAngle(), 0.5f);
    Up(172);
    Up(146);
    Step(0.016f);
    EXPECT_EQ(0u, Token());
    EXPECT_EQ(0u, Request4());
}

TEST_F(GmWalkMoves, TurningIsRampedWhileWalkingAndHeardByTheServer) {
    EXPECT_TRUE(Turns().empty());
    Down(162);
    Step(0.1f);  // on the spot: full speed at once
    float a = 0;
    In([&] { a = atan2f(ChCliGetOwnAgentObject()->direction.y, ChCliGetOwnAgentObject()->direction.x); });
    EXPECT_NEAR(0.1f * 2.0943952f, a, 1e-3f);
    std::vector<std::string> turns = Turns();
    ASSERT_EQ(1u, turns.size()) << "the turn reaches the server";
    float rate;
    memcpy(&rate, turns[0].data() + 4, 4);
    EXPECT_FLOAT_EQ(1.0f, rate);
    Up(162);
    Step(0.1f);

    // Walking and turning: 42.5 % of 120 degrees a second for the first half second.
    Down(173);
    Step(0.016f);
    In([&] { a = atan2f(ChCliGetOwnAgentObject()->direction.y, ChCliGetOwnAgentObject()->direction.x); });
    Down(162);
    Step(0.1f);
    float b = 0;
    In([&] { b = atan2f(ChCliGetOwnAgentObject()->direction.y, ChCliGetOwnAgentObject()->direction.x); });
    EXPECT_NEAR(0.425f * 0.1f * 2.0943952f, b - a, 1e-3f);
    EXPECT_NEAR(b * 57.29578f, MoveAngle(), 0.5f) << "the walk follows the turned facing";
}

TEST_F(GmWalkMoves, DoubleTapForwardTogglesAutoRun) {
    In([] { GmWalkSetDoubleTap(1); });
    Down(173);
    Up(173);
    Down(173);
    In([] { EXPECT_EQ(1u, GmWalkIsAutoRun()); });
    Up(173);
    Step(0.016f);
    EXPECT_NEAR(0, MoveAngle(), 0.5f) << "auto-run walks without the key";
    Down(173);
    In([] { EXPECT_EQ(0u, GmWalkIsAutoRun()); });
    // Without double-tap two presses are two presses.
    In([] { GmWalkSetDoubleTap(0); });
    Up(173);
    Down(173);
    Up(173);
    Down(173);
    In([] { EXPECT_EQ(0u, GmWalkIsAutoRun()); });
}

TEST_F(GmWalkMoves, ReleasingOneDirectionGivesTheStillHeldOppositeBack) {
    // Keys 50-55 are bound to strafe A and B, back and forward, turn A and B.
    const u32 keys[][2] = {{50, 145}, {51, 146}, {52, 172}, {53, 173}, {54, 162}, {55, 163}};
    auto track = [](u32 kind, u32 key) {
        const u32 rec[3] = {key, 0, 0};
        EvtTrackInput(kind, sizeof rec, rec);
    };
    In([&] {
        u32 map[117];
        FrKeyMapGet(117, map);
        for (const auto& k : keys) map[k[0]] = k[1];
        FrKeyMapSet(117, map);
    });
    // Hold strafe A, then press and release strafe B: the walk goes back to strafe A's side.
    In([&] { track(EVT_KEY_DOWN, 50); });
    Down(145);
    In([&] { track(EVT_KEY_DOWN, 51); });
    Down(146);
    Step(0.016f);
    EXPECT_NEAR(-90, MoveAngle(), 0.5f);
    In([&] { track(EVT_KEY_UP, 51); });
    Up(146);
    Step(0.016f);
    EXPECT_NEAR(90, MoveAngle(), 0.5f);
    // Released last, nothing is held any more.
    In([&] { track(EVT_KEY_UP, 50); });
    Up(145);
    Step(0.016f);
    EXPECT_EQ(0u, Token());
    // Forward held under a back press: back released, forward walks again.
    In([&] { track(EVT_KEY_DOWN, 53); });
    Down(173);
    In([&] { track(EVT_KEY_DOWN, 52); });
    Down(172);
    Step(0.016f);
    EXPECT_NEAR(180, fabsf(MoveAngle()), 0.5f);
    In([&] { track(EVT_KEY_UP, 52); });
    Up(172);
    Step(0.016f);
    EXPECT_NEAR(0, MoveAngle(), 0.5f);
    In([&] { track(EVT_KEY_UP, 53); });
    Up(173);
}
