// The completion's model by its pixels: a square standing at the origin, drawn by the overlay's
// model view under its own wide view and light, as wide on the screen as that view makes it,
// and its view gone once its sequence has played.
#include <math.h>

#include "Base/Rtl/File.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDrawnFixture.h"
#include "Gm/Hud/GmHud.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlTestModel.h"

using namespace gmtest;

namespace {

constexpr u32 kMissionModel = 301107, kSequence = 0x35E6AE29;
constexpr f32 kHalf = 40;  // half the side of the square

// A square in the plane y = 0, facing the overlay's eye from both sides, with the mission
// completion's sequence of 2 s.
std::vector<u8> Square() {
    TestGeom g;
    TestGeoset gs;
    gs.vertices = 4;
    gs.positions = {{-kHalf, 0, -kHalf}, {kHalf, 0, -kHalf}, {-kHalf, 0, kHalf}, {kHalf, 0, kHalf}};
    gs.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
    gs.groups = {1};
    gs.palette = {0};
    g.geosets.push_back(gs);
    TestAnim a;
    a.seqs = {{kSequence, 0, 2000}};
    return MakeModel(g, a);
}

class GmQuestCompleteDraw : public GmDrawn<GmAgents> {
protected:
    HFrame Child(HFrame f, u32 id) {
        return OnGame([&] { return FrGetChild(f, id); });
    }
    bool Lit(u32 x, u32 y) const { return !NearColour(At(x, y), kDrawnClear & 0xFFFFFF, 12); }
    // The run of lit pixels along the screen's middle row.
    u32 LitWidth() const {
        u32 n = 0;
        for (u32 x = 0; x < kDrawnW; x++) n += Lit(x, kDrawnH / 2);
        return n;
    }
};

TEST_F(GmQuestCompleteDraw, TheCompletionsModelIsDrawnUnderItsOwnWideView) {
    In([] { PutStream(kMissionModel, MDL_STREAM_BLOATED, Square()); });
    HFrame overlay = 0;
    In([&] { overlay = FrCreate(0, 128, 8, GmQuestCompleteProc, 0, nullptr); });
    Place(overlay, 0, 0, kDrawnW, kDrawnH);
    Settle();
    EXPECT_EQ(0u, LitWidth()) << "nothing before a completion";

    GmQuestCompleteNotice n{0, 0, nullptr, {0, 0}};
    In([&] { FrPostNotice(0x10000150, &n, nullptr); });
    Settle();
    EXPECT_EQ(1u, OnGame([&] {
                  u32 playing = 0;
                  FrSendMsg(overlay, GM_HUD_QUERY_STATE, nullptr, &playing);
                  return playing;
              }));
    // The eye at (0, 250, -35) looks at the origin with a field of view of 1.309 across the
    // screen's diagonal (of 4:3, so 4/5 of it across the width): the square's 80 units cover
    // 80 / (2 4/5 tan(0.6545) 252.4) of the width.
    const float distance = sqrtf(250 * 250 + 35 * 35);
    const float want = 2 * kHalf / (2 * 0.8f * tanf(1.309f / 2) * distance) * kDrawnW;
    const u32 width = LitWidth();
    EXPECT_NEAR(want, (float)width, 6) << "about 264 pixels; the view's own default makes about 760";
    EXPECT_TRUE(Lit(kDrawnW / 2, kDrawnH / 2)) << std::hex << At(kDrawnW / 2, kDrawnH / 2);
    EXPECT_FALSE(Lit(kDrawnW / 2 - (u32)want, kDrawnH / 2));
    // Lit by its white light: the square is grey to white, not the clear colour tinted.
    const u32 c = At(kDrawnW / 2, kDrawnH / 2);
    EXPECT_TRUE((c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF)) << std::hex << c;

    // The sequence's end releases the model and its view (this screen keeps what nothing draws
    // over, so the frame tree says it), and the next check ends the overlay.
    In([&] {
        FrTimerMsg t{0, 1};
        FrMsgSend(FrResolve(overlay), FR_MSG_TIMER, &t, nullptr);
    });
    EXPECT_EQ(0u, Child(overlay, 2)) << "the model view goes with the model";
    In([&] {
        FrTimerMsg t{3, 1};
        FrMsgSend(FrResolve(overlay), FR_MSG_TIMER, &t, nullptr);
    });
    EXPECT_FALSE(OnGame([&] { return FrIsValid(overlay) != 0; }));
}

}  // namespace
