// Player movement: the movement commands turned into moves of the own character in the agent
// model, turns the loopback game server hears of, and the camera's walking request.
#include <math.h>
#include <string.h>

#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Evt/EvtInternal.h"
#include "Exe/OsInput.h"
#include "Gm/Gm.h"
#include "Host/Os/OsClock.h"
#include "Host/Window/HostWindow.h"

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

TEST_F(GmWalkMoves, ATapBetweenTwoFramesStillWalksOneStep) {
    // Pressed and released before a (slow) frame: that frame walks, the next one stops.
    Down(172);
    Up(172);
    Step(0.5f);
    EXPECT_NEAR(180, fabsf(MoveAngle()), 0.5f);
    EXPECT_NE(0u, Token());
    Step(0.016f);
    EXPECT_EQ(0u, Token()) << "the release came with the step after";
    // Pressed again before that step: the key is held, not released.
    Down(173);
    Up(173);
    Down(173);
    Step(0.016f);
    Step(0.016f);
    EXPECT_NEAR(0, MoveAngle(), 0.5f);
    Up(173);
    Step(0.016f);
    EXPECT_EQ(0u, Token());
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

// ---- the movement as the display drives it ----

namespace {

class GmWalkHud : public GmWalkMoves {
protected:
    // The walk's times are the tests' own steps (Advance), not the waits' passes.
    void SetUp() override {
        GmWalkMoves::SetUp();
        holdClock_ = true;
    }
    u32 Key(u32 action) {
        u32 handled = 7;
        In([&] { GmWalkKeyDown(action, &handled); });
        return handled;
    }
    u32 AutoRun() {
        u32 on = 0;
        In([&] { on = GmWalkIsAutoRun(); });
        return on;
    }
    void Update(float seconds) {
        In([seconds] { GmWalkUpdate(seconds); });
    }
    // The move requests the server received since the last call: trace x and y.
    std::vector<std::pair<float, float>> Moves() {
        Sync();
        std::vector<std::pair<float, float>> out;
        const std::vector<std::pair<u32, std::string>> all = Sent();
        for (size_t i = seen_; i < all.size(); i++)
            if (all[i].first == 0x43) {
                float t[2];
                memcpy(t, all[i].second.data() + 12, 8);
                out.push_back({t[0], t[1]});
            }
        seen_ = all.size();
        return out;
    }
    // The own character faces along angle a (radians).
    void Face(float a) {
        In([a] { ChCliGetOwnAgentObject()->direction = Vec2{cosf(a), sinf(a)}; });
    }
    size_t seen_ = 0;
};

}  // namespace

TEST_F(GmWalkHud, TwoForwardPressesWithinAFifthOfASecondRunOn) {
    In([] { GmWalkEnable(1); });
    EXPECT_EQ(1u, Key(173));
    Advance(150);
    EXPECT_EQ(1u, Key(173));
    EXPECT_EQ(1u, AutoRun());
    EXPECT_EQ(1u, Key(183)) << "the auto-run key switches it off";
    EXPECT_EQ(0u, AutoRun());
    Key(173);
    Advance(250);
    Key(173);
    EXPECT_EQ(0u, AutoRun()) << "too slow for a double tap";
    Key(172);
    EXPECT_EQ(0u, AutoRun());
    EXPECT_EQ(0u, Key(150)) << "not a movement action";
    // Disabled: two quick presses are two presses.
    In([] { GmWalkEnable(0); });
    Key(173);
    Key(173);
    EXPECT_EQ(0u, AutoRun());
}

TEST_F(GmWalkHud, TwoBackPressesTurnAboutWithATwoUnitStep) {
    In([] { GmWalkEnable(1); });
    Moves();
    Key(172);
    Advance(100);
    Key(172);
    Update(0.016f);
    const std::vector<std::pair<float, float>> moves = Moves();
    ASSERT_FALSE(moves.empty());
    EXPECT_NEAR(2.0f, hypotf(moves.back().first, moves.back().second), 1e-3f) << "a step of 2 units";
    In([] { EXPECT_EQ(1u, GmCamGetRequest(4)) << "the camera holds while the character turns about"; });
}

// An unchanged walk whose direction drifts from the goal: nothing under 50 ms, from 50 ms the
// character moves on the client only, a drift of 0.268 is sent from 250 ms and any of 0.0003
// from 500 ms.
TEST_F(GmWalkHud, ADriftingWalkIsRefreshedLocallyThenResent) {
    In([] { GmWalkEnable(1); });
    Key(173);
    Update(0.016f);
    ASSERT_EQ(1u, Moves().size());
    const float start = MoveAngle();
    const struct {
        u32 ms;        // since the walk was sent
        float degrees;  // the facing then
        u32 sent;
        float walking;  // the client's walk direction afterwards
    } steps[] = {
        {30, 3, 0, 0},   // too soon: nothing
        {60, 3, 0, 3},   // refreshed on the client only
        {260, 6, 0, 6},  // 6 degrees: a drift of 0.011, below 0.268
        {270, 35, 1, 35},  // 35 degrees: a drift of 0.35
    };
    u32 at = 0;
    for (const auto& s : steps) {
        Advance(s.ms - at);
        at = s.ms;
        Face(s.degrees / 57.29578f);
        Update(0.001f);
        EXPECT_EQ(s.sent, (u32)Moves().size()) << s.ms << " ms";
        EXPECT_NEAR(start + s.walking, MoveAngle(), 0.5f) << s.ms << " ms";
    }
    // From the new send: 2 degrees more (a drift of 0.0012) waits for 500 ms.
    Face(37 / 57.29578f);
    Advance(490);
    Update(0.001f);
    EXPECT_EQ(0u, Moves().size()) << "490 ms";
    Advance(10);
    Update(0.001f);
    EXPECT_EQ(1u, Moves().size()) << "500 ms";
}

TEST_F(GmWalkHud, TurningWhileWalkingRampsUpOverASecond) {
    Key(173);
    Update(0.016f);
    Key(162);
    const float scales[] = {0.425f, 0.425f, 0.565f, 0.752f, 1.0f, 1.0f};
    for (float scale : scales) {
        float before = 0, after = 0;
        In([&] { before = atan2f(ChCliGetOwnAgentObject()->direction.y, ChCliGetOwnAgentObject()->direction.x); });
        Update(0.25f);
        In([&] { after = atan2f(ChCliGetOwnAgentObject()->direction.y, ChCliGetOwnAgentObject()->direction.x); });
        EXPECT_NEAR(scale * 0.25f * 2.0943952f, after - before, 1e-3f) << scale;
    }
}

TEST_F(GmWalkHud, APassiveUpdateSendsNothingAndAStopIsHeard) {
    Key(173);
    Update(0.016f);
    Moves();
    In([] { GmWalkUpdatePassive(); });
    EXPECT_EQ(0u, AutoRun());
    In([] { GmWalkClearPassive(); });
    Advance(300);
    In([] { GmWalkStop(); });
    Sync();
    u32 stops = 0;
    for (auto& m : Sent()) stops += m.first == 0x4D;
    EXPECT_EQ(1u, stops) << "the stop reaches the server";
}

// ---- the double tap as the window delivers it ----

namespace {

intptr_t WalkWindowProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    return OsInputQueueMessage(window, message, (u32)wParam, (u32)lParam);
}

// The view's road for the forward key: each press the engine raises is a forward command.
void ForwardOnKeyDown(const EvtDispatchInfo*, const void* data) {
    u32 w[3];
    memcpy(w, data, 12);
    if (!(w[1] & 0x4000)) GmWalkCommandDown(173);
}

// The game window's key presses reach the walk through the engine's run steps, whose clock
// follows the machine's: a press the window received while the machine was busy is read by
// a later step.
class GmWalkWindow : public GmWalkMoves {
protected:
    void SetUp() override {
        GmWalkMoves::SetUp();
        window_ = HostWindowCreate("GameWindow", "Game", WS_POPUP, 0, 0, 0, 400, 300, WalkWindowProc, 0);
        ASSERT_NE(nullptr, window_);
        In([] {
            EvtSubscribe(EVT_KEY_DOWN, ForwardOnKeyDown, 0);
            GmWalkSetDoubleTap(1);
        });
    }
    void TearDown() override {
        if (ctx_) In([] { EvtUnsubscribe(EVT_KEY_DOWN, ForwardOnKeyDown); });
        if (window_) HostWindowDestroy(window_);
        OsInputReset();
        ExeTimeSetTestOffset(0);
        GmWalkMoves::TearDown();
    }
    // A press and release of W that the window received at `time` (the machine's clock).
    void Tap(u32 time) {
        HostWindowPostAt(window_, WM_KEYDOWN, 'W', 0x00110001, time);
        HostWindowPostAt(window_, WM_KEYUP, 'W', 0xC0110001, time + 10);
    }
    // The machine's clock and the engine's move on together by ms, and a run step reads what
    // the window received.
    void Later(u32 ms) {
        offset_ += ms;
        ExeTimeSetTestOffset(offset_);
        Advance(ms);
    }
    u32 AutoRun() {
        u32 on = 0;
        In([&] { on = GmWalkIsAutoRun(); });
        return on;
    }
    HostWindow* window_ = nullptr;
    u32 offset_ = 0;
};

}  // namespace

TEST_F(GmWalkWindow, TwoPressesRunOnByWhenTheyHappenedNotWhenTheyWereRead) {
    // 50 ms apart, read by steps 400 ms apart: a double tap.
    const u32 first = ExeTimeGetMs();
    Tap(first);
    Later(400);
    Tap(first + 50);
    Later(400);
    EXPECT_EQ(1u, AutoRun()) << "two presses 50 ms apart run on";
    In([] { GmWalkStopAutoRun(); });
    // 250 ms apart, read by the same step: two presses.
    const u32 third = ExeTimeGetMs();
    Tap(third);
    Tap(third + 250);
    Later(400);
    EXPECT_EQ(0u, AutoRun()) << "two presses 250 ms apart are two presses";
}
