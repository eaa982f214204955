// The game's progress bars: fill strips, pips, smooth step and colour blend, the art bar's fade
// and pulse, the meter's art choice and secondary bar, the colour bar's blend and the flash
// bar's spring.
#include <array>
#include <cmath>

#include "Const/ConstColor.h"
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

// Drives the progress controls by messages and judges them by what they draw. Bar makes a control
// with a maximum and a value, Tick hands it a chosen amount of time, and Draw paints it into the
// shared logs g_draw and g_art, from which QuadsOn and ArtOn pick the entries of one frame and
// layer. The logs keep growing, so a test clears them before a drawing it wants to count. The
// strip, step, blend and pip helpers are also called directly.
class UiCtlProgressTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        // Starts from the fixture's current table and replaces two calls, so that the others keep
        // working as the fixture set them.
        CtlDrawCalls c = CtlDraw();
        // Art loads succeed with stand-in materials, so that the fills are drawn.
        c.loadMaterial = [](const wchar*, u32, u32, u32, u32) -> HGrMaterial { return NewModel(); };
        c.buildColorMaterial = [](u32, u32) -> HGrMaterial { return NewModel(); };
        CtlSetDrawCalls(c);
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    }
    HFrame Bar(FrProc proc, u32 style = 0, u32 maximum = 100, u32 value = 0) {
        // Each bar gets its own child id, so several can live under one parent in a test.
        HFrame f = FrCreate(parent_, style, next_++, proc, 0, nullptr);
        CtlSendMsg74Param(f, maximum);
        CtlSendMsg72Param(f, value);
        return f;
    }
    static void Tick(HFrame f, float seconds) {
        // The tick goes straight to one frame, so its clock advances by exactly this much and no
        // other bar moves.
        float in[2] = {seconds, seconds};
        Send(f, FR_NOTICE_TICK, in);
    }
    std::vector<DrawLog::Quad> QuadsOn(HFrame f, u32 layer) const {
        // The result holds copies, which stay usable after the test clears the log.
        std::vector<DrawLog::Quad> out;
        for (auto& q : g_draw.quads)
            if (q.frame == f && q.layer == layer) out.push_back(q);
        return out;
    }
    std::vector<Art> ArtOn(HFrame f, u32 layer) const {
        std::vector<Art> out;
        for (auto& a : g_art.art)
            if (a.frame == f && a.layer == layer) out.push_back(a);
        return out;
    }
    HFrame parent_ = 0;
    u32 next_ = 1;
};

TEST_F(UiCtlProgressTest, FillStripPlacesTheTipAndStretchesTheEndColumns) {
    HFrame f = FrCreate(parent_, 0, 1, frtest::ProcQ, 0, nullptr);
    ProgressArt art{NewModel(), {0, 0, 1, 1}, {256, 16}, {180, 186}};
    // The cell is 256 wide with its tip at columns 180 to 186. Its left edge runs from 0 - 180 =
    // -180 when empty to 300 - 186 = 114 when full, a way of 294. At 50 of 100 it stands at -180 +
    // 147 = -33, so the cell ends at 223 and a stretched column fills the rest up to 300.
    const float bar[4] = {0, 0, 300, 16};
    const struct {
        u32 value, maximum;
        std::vector<std::pair<float, float>> spans;  // x0, x1 of each quad
    } cases[] = {
        {0, 100, {{0, 76}, {76, 300}}},              // tip at the left edge: no stretched first column
        {100, 100, {{0, 114}, {114, 300}}},          // tip at right - 6: no stretched last column
        {50, 100, {{0, 223}, {223, 300}}},           // X = round(147): the cell starts left of the bar
        {7, 0, {{0, 76}, {76, 300}}},                // no maximum: an empty fill
    };
    for (auto& c : cases) {
        g_draw.quads.clear();
        Array<HGrModel> models;
        ProgressFillStrip(f, bar, art, c.value, c.maximum, 4, &models);
        ASSERT_EQ(c.spans.size(), g_draw.quads.size()) << c.value << "/" << c.maximum;
        for (size_t i = 0; i < c.spans.size(); i++) {
            EXPECT_FLOAT_EQ(c.spans[i].first, g_draw.quads[i].rect[0]) << c.value << " quad " << i;
            EXPECT_FLOAT_EQ(c.spans[i].second, g_draw.quads[i].rect[2]) << c.value << " quad " << i;
        }
        // One model is handed out per quad, and the caller has to close each of them.
        EXPECT_EQ(c.spans.size(), models.count);
        for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);
    }
    // The art's own quad takes the texture columns the bar shows of the cell.
    g_draw.quads.clear();
    Array<HGrModel> models;
    ProgressFillStrip(f, bar, art, 0, 100, 4, &models);
    // At value 0 the first 180 columns lie left of the bar, which leaves 256 - 180 = 76 to show.
    EXPECT_FLOAT_EQ(180.0f / 256, g_draw.quads[0].origin[0]);
    EXPECT_FLOAT_EQ(76.0f / 256, g_draw.quads[0].extent[0]);
    for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);
    HandleClose(art.material);
}

TEST_F(UiCtlProgressTest, SmoothStepAndColourBlend) {
    // The step falls from 1 at time 0 to 0 at the end of the span. A span of zero gives 1 for
    // either sign of the time.
    const struct {
        float t, span, want;
    } steps[] = {{0, 0.3f, 1}, {0.3f, 0.3f, 0}, {0.15f, 0.3f, 0.5f}, {5, 0, 1}, {-1, 0, 1}, {1, 0.5f, 1}};  // past the span: held at 1
    for (auto& s : steps) EXPECT_NEAR(s.want, ProgressSmoothStep(s.t, s.span), 1e-6) << s.t << " " << s.span;
    // Time 0 gives the last colour whole and half a second gives the middle one. At 0.25 both
    // weigh half, and 255 / 2 = 127.5 is floored to 0x7F.
    EXPECT_EQ(0xFF00FF00u, ProgressColorBlend(0, 0x80112233, 0xFF00FF00));
    EXPECT_EQ(0x80112233u, ProgressColorBlend(0.5f, 0x80112233, 0xFF00FF00));
    EXPECT_EQ(0xFF7F7F7Fu, ProgressColorBlend(0.25f, 0xFF000000, 0xFFFFFFFF));  // each byte floored
    EXPECT_EQ(0xFF7F7F7Fu, ProgressColorBlend(0.25f, 0xFFFFFFFF, 0xFF000000));
}

TEST_F(UiCtlProgressTest, PipsStepOutwardFromTheCentre) {
    // In a width of 100 the centre is 50 and the first pip keeps 10 units away from it, at 60 on
    // the right or at 30 on the left. Nine pips to the left would run from 30 down to -50, so the
    // row is expected further right, from 90 down to 10.
    const struct {
        i32 count;
        u32 cell;
        std::vector<float> lefts;
    } cases[] = {{-3, 0, {30, 20, 10}}, {3, 1, {60, 70, 80}}, {-9, 0, {90, 80, 70, 60, 50, 40, 30, 20, 10}}};
    for (auto& c : cases) {
        HFrame m = Bar(UiCtlProgressMeterProc);
        // The sign of the count picks both the side and the art cell, so it is widened as a signed
        // value.
        FrSendMsg(m, 82, (void*)(intptr_t)c.count, nullptr);
        g_art.cells.clear();
        Draw(m, 100, 16, 0x100);
        ASSERT_EQ(c.lefts.size(), g_art.cells.size()) << c.count;
        for (size_t i = 0; i < c.lefts.size(); i++) {
            EXPECT_EQ(c.cell, g_art.cells[i].cell);
            EXPECT_FLOAT_EQ(c.lefts[i], g_art.cells[i].rect[0]) << c.count << " pip " << i;
            EXPECT_FLOAT_EQ(c.lefts[i] + 10, g_art.cells[i].rect[2]);
            EXPECT_FLOAT_EQ(0, g_art.cells[i].rect[1]);
            EXPECT_FLOAT_EQ(16, g_art.cells[i].rect[3]);
        }
        FrDestroy(m);
    }
    // A text on the meter pushes the pips out by its width.
    HFrame m = Bar(UiCtlProgressMeterProc);
    FrSendMsg(m, 82, (void*)(intptr_t)2, nullptr);
    Arrive(m, u"abcd");  // 40 units wide
    g_art.cells.clear();
    Draw(m, 200, 16, 0x100);
    ASSERT_EQ(2u, g_art.cells.size());
    // Half of the text's 40 units plus the 20 units of the usual gap moves the first pip from the
    // centre at 100 to 130.
    EXPECT_FLOAT_EQ(100 + (40 + 20) / 2.0f, g_art.cells[0].rect[0]);
    EXPECT_ED_ASSERT(ProgressPips(m, 8, std::array<float, 4>{0, 0, 10, 10}.data(), 0, 16, 0, nullptr,
                                  std::array<float, 2>{10, 16}.data(), nullptr),
                     "UiCtlProgress", 300);
}

TEST_F(UiCtlProgressTest, ArtBarFadesTheOldFillOnlyBetweenRealKinds) {
    HFrame b = Bar(UiCtlProgressBarProc, 0, 100, 50);
    FrSendMsg(b, 82, (void*)0, nullptr);  // none -> 0: no fade
    g_draw.quads.clear();
    // The last argument is a mask with one bit per layer: 0x30 asks for layer 4, the current fill,
    // and layer 5, the fading one.
    Draw(b, 300, 16, 0x30);
    EXPECT_FALSE(QuadsOn(b, 4).empty());
    EXPECT_TRUE(QuadsOn(b, 5).empty());
    FrSendMsg(b, 82, (void*)1, nullptr);  // 0 -> 1: the old fill fades over 0.3 s
    g_draw.quads.clear();
    Draw(b, 300, 16, 0x30);
    auto fading = QuadsOn(b, 5);
    ASSERT_FALSE(fading.empty());
    Tick(b, 0.15f);
    // Cleared between the two halves of the fade, so that the request checked below comes from the
    // tick that ends it.
    g_draw.cleared.clear();
    Tick(b, 0.15f);
    ASSERT_FALSE(g_draw.cleared[b].empty());
    EXPECT_EQ(0x30u, g_draw.cleared[b].back());
    g_draw.quads.clear();
    Draw(b, 300, 16, 0x30);
    EXPECT_TRUE(QuadsOn(b, 5).empty());
    // Kind 4 draws the plain fill: magenta up to the value.
    FrSendMsg(b, 82, (void*)4, nullptr);
    g_draw.quads.clear();
    Draw(b, 300, 16, 0x10);
    auto plain = QuadsOn(b, 4);
    // Two quads cover the bar, and the first ends at 300 x 50 / 100 = 150.
    ASSERT_EQ(2u, plain.size());
    EXPECT_FLOAT_EQ(150, plain[0].rect[2]);
    EXPECT_ED_ASSERT(FrSendMsg(b, 82, (void*)5, nullptr), "UiCtlProgress", 760);
}

TEST_F(UiCtlProgressTest, PulseReachesFullAlphaAtAFifthOfASecondAndEndsAt1_2) {
    HFrame b = Bar(UiCtlProgressBarProc, 0, 100, 50);
    FrSendMsg(b, 81, nullptr, nullptr);
    // The glow has to be drawn once before the ticks, which then recolour its model without
    // another drawing.
    Draw(b, 300, 16, 0x200);
    auto glow = ArtOn(b, 9);
    ASSERT_EQ(1u, glow.size());
    EXPECT_EQ(205425u, glow[0].file);
    auto alpha = [&] {
        u32 a = 0;
        // Takes the highest alpha of all recorded models, so this works only while no other model
        // of the bar is given a strong alpha.
        for (auto& [model, colour] : g_draw.modelColours) a = std::max(a, colour >> 24);
        return a;
    };
    Tick(b, 0.1f);
    // Half of 255 is 127.5, which is rounded up here, unlike the floored bytes of the colour
    // blend.
    EXPECT_EQ(128u, alpha());  // half way in
    Tick(b, 0.1f);
    EXPECT_EQ(255u, alpha());
    Tick(b, 0.9f);
    EXPECT_LT(alpha(), 10u);
    g_art.art.clear();
    Tick(b, 0.2f);  // past 1.2 s: gone
    Draw(b, 300, 16, 0x200);
    EXPECT_TRUE(ArtOn(b, 9).empty());
}

TEST_F(UiCtlProgressTest, MeterArtByKindAndTeam) {
    HFrame m = Bar(UiCtlProgressMeterProc, 0, 100, 40);
    // Variant 3, kind 5: team fill 13 tinted with team 3's colour.
    FrSendMsg(m, 85, (void*)3, nullptr);
    FrSendMsg(m, 84, (void*)5, nullptr);
    g_draw.quads.clear();
    // Drops the tints of earlier drawings, so that the count below covers this drawing alone.
    g_draw.modelColours.clear();
    Draw(m, 160, 16, 0x10);
    ASSERT_FALSE(QuadsOn(m, 4).empty());
    u32 tinted = 0;
    for (auto& [model, colour] : g_draw.modelColours) tinted += colour == ConstColorGetTeam(3);
    // Equal counts mean that each quad of the fill has a tinted model of its own.
    EXPECT_EQ(QuadsOn(m, 4).size(), tinted);
    // Kind 4 with a team: no art, the plain fill.
    FrSendMsg(m, 84, (void*)4, nullptr);
    g_draw.quads.clear();
    Draw(m, 160, 16, 0x10);
    auto plain = QuadsOn(m, 4);
    ASSERT_EQ(2u, plain.size());
    EXPECT_FLOAT_EQ(64, plain[0].rect[2]);
    EXPECT_ED_ASSERT(FrSendMsg(m, 84, (void*)10, nullptr), "UiCtlProgress", 1060);
    EXPECT_ED_ASSERT(FrSendMsg(m, 85, (void*)9, nullptr), "UiCtlProgress", 1061);
}

TEST_F(UiCtlProgressTest, MeterSecondaryBarGivesWayToTheFadeAtTheMaximum) {
    HFrame m = Bar(UiCtlProgressMeterProc, 0, 100, 40);
    FrSendMsg(m, 84, (void*)0, nullptr);
    FrSendMsg(m, 84, (void*)1, nullptr);  // art 0 -> 1: the old art fades over 0.2 s
    // Message 81 differs by control: here it sets the secondary value, on the art bar it starts
    // the pulse, and on the colour and flash bars it brings a colour.
    FrSendMsg(m, 81, (void*)70, nullptr);
    g_draw.quads.clear();
    // The secondary bar and the fading art share layer 5. At 70 the secondary bar takes it,
    // although the fade has not run yet.
    Draw(m, 160, 16, 0x20);
    auto secondary = QuadsOn(m, 5);
    ASSERT_FALSE(secondary.empty());
    // The secondary strip ends its tip at 70 %: cell left = round(0.7 x (160 + 1)) - 5.
    EXPECT_FLOAT_EQ(std::round(0.7f * 161) - 5, secondary[0].rect[2]);
    // A secondary value equal to the maximum is not drawn, which frees layer 5 for the fade.
    FrSendMsg(m, 81, (void*)100, nullptr);
    g_draw.quads.clear();
    Draw(m, 160, 16, 0x20);
    auto fade = QuadsOn(m, 5);
    ASSERT_FALSE(fade.empty());
    // With the value at 40 this is round(64.4) - 5 = 59.
    EXPECT_FLOAT_EQ(std::round(0.4f * 161) - 5, fade[0].rect[2]);  // the previous art at the value
    Tick(m, 0.2f);
    g_draw.quads.clear();
    Draw(m, 160, 16, 0x20);
    EXPECT_TRUE(QuadsOn(m, 5).empty());
}

TEST_F(UiCtlProgressTest, ColourBarBlendsItsFillOverHalfASecond) {
    HFrame c = Bar(UiCtlProgressColorProc, 0, 100, 50);
    // Drawn first, so that there are models for the ticks to recolour.
    Draw(c, 100, 16, 0x110);
    ASSERT_FALSE(QuadsOn(c, 4).empty());
    const u32 red = 0xFFFF0000;
    FrSendMsg(c, 81, (void*)&red, nullptr);
    Tick(c, 0.25f);
    std::vector<u32> colours;
    for (auto& [model, colour] : g_draw.modelColours) colours.push_back(colour);
    // Half way between white and red is 0xFFFF7F7F.
    EXPECT_NE(colours.end(), std::find(colours.begin(), colours.end(), ProgressColorBlend(0.25f, 0xFFFFFFFF, red)));
    // The time now adds up to 0.75 s, past the half second, and the fill must rest on red.
    Tick(c, 0.5f);
    colours.clear();
    for (auto& [model, colour] : g_draw.modelColours) colours.push_back(colour);
    EXPECT_NE(colours.end(), std::find(colours.begin(), colours.end(), red));
    // The frame keeps its own colour: white.
    EXPECT_NE(colours.end(), std::find(colours.begin(), colours.end(), 0xFFFFFFFFu));
    // The colour bar asserts on message 80, which the flash bar takes as the start of a flash.
    EXPECT_ED_ASSERT(FrSendMsg(c, 80, nullptr, nullptr), "UiCtlProgress", 830);
}

TEST_F(UiCtlProgressTest, FlashSettlesBackWithoutOvershoot) {
    HFrame f = Bar(UiCtlProgressFlashProc, 0, 100, 50);
    const u8 colour[4] = {100, 40, 200, 255};
    FrSendMsg(f, 81, (void*)colour, nullptr);
    Draw(f, 100, 6, 0x3);
    auto fills = QuadsOn(f, 1);
    ASSERT_EQ(1u, fills.size());
    const float u = FrGetPixelUnit();
    EXPECT_FLOAT_EQ(u, fills[0].rect[0]);
    // The fill lies inside a border of one pixel unit and its width is rounded to whole pixels.
    // With a unit of 1 it ends at 1 + round(0.5 x 98) = 50.
    EXPECT_FLOAT_EQ(u + std::round(0.5f * (100 - 2 * u) / u) * u, fills[0].rect[2]);
    auto red = [&] {
        u32 c = 0;
        for (auto& [model, col] : g_draw.modelColours)
            if ((col & 0xFF) != 0) c = col;  // the background is black
        // The first byte of the colour sent, 100, comes back in the lowest byte of the model's
        // colour.
        return (c >> 0) & 0xFF;
    };
    EXPECT_EQ(100u, red());
    FrSendMsg(f, 80, nullptr, nullptr);
    EXPECT_EQ(255u, red());
    u32 last = 255;
    // Forty ticks of 0.05 s make two seconds. On the way the byte may neither rise again nor drop
    // below its resting 100, and at the end it must be within 1 of it.
    for (int i = 0; i < 40; i++) {
        Tick(f, 0.05f);
        u32 now = red();
        EXPECT_LE(now, last) << i;
        EXPECT_GE(now, 100u) << i;
        last = now;
    }
    EXPECT_LE(last, 101u);
}

}  // namespace
