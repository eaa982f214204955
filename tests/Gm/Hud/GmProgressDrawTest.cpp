// The mission progress items by their pixels: each item lies on its panel picture while no frame
// has the keyboard focus.
#include <math.h>

#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDrawnFixture.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkFixture.h"
#include "MsCli/MsCliInt.h"
#include "Ui/Ui.h"

using namespace gmtest;

namespace {

// Puts one solid colour in place of the panel picture, adds a half-full mission entry and counts
// how many of the item's pixels come out in that colour. The picture is stored before the panel is
// made, the fade is run out before the drawing, and the focus is read so that a pass proves the
// unfocused case.
constexpr u32 kPanelFile = 143005, kPanelColour = 0xFF2E6A9Cu;

class GmProgressDraw : public GmDrawn<GmAgents> {};

TEST_F(GmProgressDraw, AMissionItemShowsItsPanelWithoutTheFocus) {
    sktest::PutPicture(kPanelFile, 32, 32, [](u32, u32) { return kPanelColour; });
    HFrame panel = 0;
    In([&] {
        panel = FrCreate(0, 0, 84, GmMissionProgressProc, 0, nullptr);
        MsCliProgressAdd(MsCliGetCtx(), 0, TextFromId(7000), nullptr, 0, 0, 0.5f, 0xFF00FF00, 0xFF0000FF);
    });
    Place(panel, 100, 100, 400, 200);
    // The item fades in over 0.2 s.
    for (u32 i = 0; i < 10; i++) Frame(0.05f);
    Drawn();
    FrRect item{};
    HFrame focus = 0;
    In([&] {
        FrGetFrameRect(&item, FrGetChild(panel, 0));
        focus = FrGetFocus();
    });
    ASSERT_EQ(0u, focus);
    ASSERT_GT(item.x1 - item.x0, 100.0f);
    ASSERT_GT(item.y1 - item.y0, 10.0f);
    long shown = 0, all = 0;
    // Frame rectangles count y from the bottom and drawn rows from the top, so the item's upper
    // edge y1 gives the first row, kDrawnH - y1.
    for (u32 y = (u32)lroundf(kDrawnH - item.y1); y < (u32)lroundf(kDrawnH - item.y0); y++)
        for (u32 x = (u32)lroundf(item.x0); x < (u32)lroundf(item.x1); x++, all++)
            shown += NearColour(At(x, y), kPanelColour & 0xFFFFFF);
    EXPECT_GT(shown, all / 4) << "of " << all << " pixels show the item's panel";
}

}  // namespace
