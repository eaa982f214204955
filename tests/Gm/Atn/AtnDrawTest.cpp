// The tournament's party rows by their pixels: a pair's first row shows the pair's strip at its
// left while no frame has the keyboard focus.
#include "Gm/Atn/AtnInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDrawnFixture.h"
#include "Gm/Skill/GmSkFixture.h"

using namespace gmtest;

namespace {

constexpr u32 kStripFile = 294240, kStripColour = 0xFF9C4E22u;

// A row of a pair's first party: the pair's background as the party rows draw it.
u32 PairRowProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_DRAW && in) AtnDrawPairBackground(r->frame, 0, (const CtlDrawMsg*)in);
    return FrDefProc(r, in, out);
}

class AtnDraw : public GmDrawn<GmAgents> {};

TEST_F(AtnDraw, APairsFirstRowShowsItsStripWithoutTheFocus) {
    sktest::PutPicture(kStripFile, 64, 64, [](u32, u32) { return kStripColour; });
    HFrame row = 0;
    In([&] { row = FrCreate(0, 0, 5, PairRowProc, 0, nullptr); });
    // A row 32 high from (100, 100), rows counted from the top: the strip runs 48 wide along
    // its left edge, from 3 below its top down past its bottom.
    Place(row, 100, 100, 300, 32);
    Drawn();
    ASSERT_EQ(0u, OnGame([] { return FrGetFocus(); }));
    long shown = 0;
    for (u32 y = 106; y < 130; y++)
        for (u32 x = 104; x < 144; x++) shown += NearColour(At(x, y), kStripColour & 0xFFFFFF);
    EXPECT_GT(shown, 24L * 40 * 3 / 4) << "pixels of the strip at the row's left";
    // Right of the strip only the pair's pale band lies on the row.
    EXPECT_FALSE(NearColour(At(250, 116), kStripColour & 0xFFFFFF));
}

}  // namespace
