// Content layers: redrawing only dirty layers, hidden and transparent frames, opacity down
// the tree, fades, the caret's blinking and the modal backdrop.
#include "Fr/FrDrawTest.h"
#include "Support/TestLog.h"

using namespace frtest;

namespace {

class FrContentTest : public FrDrawFixture {};

TEST_F(FrContentTest, OnlyDirtyLayersAreRedrawn) {
    HFrame f = Place(root_, 10, 10, 100, 50, 0x41);
    Pass();
    EXPECT_EQ((std::vector<u32>{0xFFFFFFFFu}), DrawsOf(f));
    ASSERT_EQ(1u, Layer(f, 0).size());
    ASSERT_EQ(1u, Layer(f, 6).size());
    // References of the test's own keep the first models alive, so that a model made later
    // cannot take the place of one let go of.
    HGrModel background = HandleDuplicate(Layer(f, 0)[0]);
    HGrModel text = HandleDuplicate(Layer(f, 6)[0]);
    Pass();
    EXPECT_EQ(1u, DrawsOf(f).size()) << "nothing dirty, nothing drawn";
    FrClearLayers(f, 0x40);
    Pass();
    EXPECT_EQ((std::vector<u32>{0xFFFFFFFFu, 0x40}), DrawsOf(f));
    EXPECT_EQ(Obj(background), Obj(Layer(f, 0)[0]));
    ASSERT_EQ(1u, Layer(f, 6).size());
    EXPECT_NE(Obj(text), Obj(Layer(f, 6)[0]));
    HandleClose(background);
    HandleClose(text);
    // Message 1 (the background) comes only with layer 0.
    EXPECT_EQ(1u, CountOf(FR_MSG_PAINT, f));
    FrClearModels(f);
    Pass();
    EXPECT_EQ(0xFFFFFFFFu, DrawsOf(f).back());
    EXPECT_ED_ASSERT_IN(FrClearLayers(f, 0), "FrContent");
}

TEST_F(FrContentTest, ModelsCanOnlyBeAddedToTheLayersBeingDrawn) {
    HFrame f = Place(root_, 10, 10, 100, 50, 0x40);
    Pass();
    HGrModel m = Layer(f, 6)[0];
    EXPECT_ED_ASSERT_IN(FrAddModels(f, 1, &m, 6), "FrContent");
    bool tried = false;
    g_onDraw = [&](HFrame frame, const FrDrawRecord* rec) {
        if (rec->layers != 0x40) return;
        tried = true;
        EXPECT_ED_ASSERT_IN(FrAddModels(frame, 1, &m, 5), "FrContent");
        EXPECT_ED_ASSERT_IN(FrAddModels(frame, 0, &m, 6), "FrContent");
        EXPECT_ED_ASSERT_IN(FrAddModels(frame, 1, &m, 10), "FrContent");
    };
    FrClearLayers(f, 0x40);
    Pass();
    EXPECT_TRUE(tried);
}

TEST_F(FrContentTest, HiddenFramesLoseTheirModelsAndRedrawWhenShown) {
    HFrame f = Place(root_, 10, 10, 100, 50, 0x41);
    HFrame child = Place(f, 5, 5, 20, 20, 0x40);
    Pass();
    FrShow(f, 0);
    Pass();
    EXPECT_TRUE(Layer(f, 0).empty());
    EXPECT_TRUE(Layer(f, 6).empty());
    EXPECT_TRUE(Layer(child, 6).empty());
    EXPECT_EQ(1u, DrawsOf(f).size());
    EXPECT_EQ(0xFFFFFFFFu, FrResolve(f)->content.dirty);
    FrShow(f, 1);
    Pass();
    EXPECT_EQ(0xFFFFFFFFu, DrawsOf(f).back());
    EXPECT_EQ(2u, DrawsOf(child).size());
    EXPECT_EQ(1u, Layer(child, 6).size());
}

TEST_F(FrContentTest, OpacityMultipliesDownTheTreeExceptIntoPopups) {
    HFrame p = Place(root_, 10, 10, 200, 200, 0x40);
    HFrame c = Place(p, 5, 5, 20, 20, 0x40);
    HFrame popup = Place(p, 50, 50, 20, 20, 0x40, FR_STYLE_POPUP);
    Pass();
    FrSetOpacity(p, 0);
    EXPECT_TRUE(FrGetState(p) & FR_STATE_TRANSPARENT);
    EXPECT_TRUE(FrGetState(c) & FR_STATE_TRANSPARENT);
    EXPECT_FALSE(FrGetState(popup) & FR_STATE_TRANSPARENT);
    Pass();
    EXPECT_TRUE(Layer(p, 6).empty());
    EXPECT_TRUE(Layer(c, 6).empty());
    FrSetOpacity(p, 0.5f);
    EXPECT_FALSE(FrGetState(p) & FR_STATE_TRANSPARENT);
    Pass();
    ASSERT_EQ(1u, Layer(p, 6).size());
    ASSERT_EQ(1u, Layer(c, 6).size());
    EXPECT_EQ(128u, Alpha(Layer(p, 6)[0]));
    EXPECT_EQ(128u, Alpha(Layer(c, 6)[0]));
    EXPECT_EQ(255u, Alpha(Layer(popup, 6)[0]));
    // A change of the child's own opacity changes its models in place.
    FrSetOpacity(c, 0.5f);
    EXPECT_EQ(64u, Alpha(Layer(c, 6)[0]));
    EXPECT_FLOAT_EQ(0.5f, FrGetOpacity(c));
    // With the report bit the frame hears its opacity instead.
    float reported = -1;
    g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_MSG_OPACITY) reported = *(float*)in;
        return -1;
    };
    FrSetOpacityNotify(c, 1);
    FrSetOpacity(c, 1.0f);
    EXPECT_FLOAT_EQ(0.5f, reported);
    EXPECT_EQ(64u, Alpha(Layer(c, 6)[0]));
    EXPECT_ED_ASSERT_IN(FrSetOpacity(c, 1.5f), "FrContent");
}

u32 ChainLinkProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }

TEST_F(FrContentTest, AChainNestedOneHundredThousandDeepIsPlacedDrawnAndDestroyed) {
    const u32 depth = 100000;
    std::vector<HFrame> chain;
    for (u32 i = 0; i < depth; i++) {
        HFrame f = Make(i ? chain.back() : root_, i + 1 == depth ? DrawProc : ChainLinkProc);
        float x = i == 0 ? 10.0f : i % 1000 == 0 ? 1.0f : 0.0f;
        FrSetRectAnchored(f, FrPoint{x, i ? 0.0f : 10.0f}, FrSize{100, 50});
        chain.push_back(f);
    }
    HFrame top = chain.front(), middle = chain[depth / 2], inner = chain.back();
    g_drawLayers[inner] = 0x40;
    FrSetOpacity(top, 0.5f);
    Pass();
    // Every thousandth frame lies one unit to the right of its parent; each a level deeper in
    // the drawing order.
    FrRect r;
    FrGetFrameRect(&r, inner);
    EXPECT_FLOAT_EQ(10.0f + 99, r.x0);
    EXPECT_FLOAT_EQ(10, r.y0);
    EXPECT_EQ(depth, FrCacheGetDepth(FrResolve(inner)));
    // The opacity of the top frame reaches the innermost one, at once and in what it draws.
    ASSERT_EQ(1u, Layer(inner, 6).size());
    EXPECT_EQ(128u, Alpha(Layer(inner, 6)[0]));
    FrSetOpacity(middle, 0.5f);
    EXPECT_EQ(64u, Alpha(Layer(inner, 6)[0]));
    FrClearModels(inner);
    Pass();
    ASSERT_EQ(1u, Layer(inner, 6).size());
    EXPECT_EQ(64u, Alpha(Layer(inner, 6)[0]));
    // Hiding a frame halfway up takes the innermost one's models; showing it draws them again.
    FrShow(middle, 0);
    Pass();
    EXPECT_TRUE(Layer(inner, 6).empty());
    FrShow(middle, 1);
    Pass();
    ASSERT_EQ(1u, Layer(inner, 6).size());
    EXPECT_EQ(64u, Alpha(Layer(inner, 6)[0]));
    // Moved off the screen, every frame of the chain is clipped one after the other and the
    // models go; moved back, they are drawn again.
    FrSetRectAnchored(top, FrPoint{2000, 10}, FrSize{100, 50});
    Pass();
    EXPECT_TRUE(FrGetState(inner) & FR_STATE_CLIPPED);
    EXPECT_TRUE(Layer(inner, 6).empty());
    FrSetRectAnchored(top, FrPoint{10, 10}, FrSize{100, 50});
    Pass();
    EXPECT_FALSE(FrGetState(inner) & FR_STATE_CLIPPED);
    ASSERT_EQ(1u, Layer(inner, 6).size());
    u32 live = FrLiveFrameCount();
    FrDestroy(top);
    EXPECT_EQ(live - depth, FrLiveFrameCount());
    Pass();
}

TEST_F(FrContentTest, FadesRampOpacityAndActWhenTheyEnd) {
    HFrame f = Place(root_, 10, 10, 100, 50, 0x40);
    Pass();
    FrFade(f, FR_FADE_FROM_START, 1, 0, 0.5f);
    FrContentUpdate(0.25f);
    EXPECT_FLOAT_EQ(0.5f, FrGetOpacity(f));
    FrContentUpdate(0.25f);
    EXPECT_FLOAT_EQ(0.0f, FrGetOpacity(f));
    EXPECT_EQ(0u, FrResolve(f)->content.listKind);

    // Without mode 0x04 a fade continues from the current opacity along its ramp.
    FrSetOpacity(f, 0.5f);
    FrFade(f, 0, 0, 1, 2);
    EXPECT_FLOAT_EQ(1.0f, FrResolve(f)->content.fadeElapsed);
    FrContentUpdate(0.5f);
    EXPECT_FLOAT_EQ(0.75f, FrGetOpacity(f));

    // Focus, then destruction on the update after the fade ends.
    FrFade(f, FR_FADE_FOCUS | FR_FADE_DESTROY | FR_FADE_FROM_START, 0, 1, 0.5f);
    FrContentUpdate(0.5f);
    EXPECT_TRUE(FrIsValid(f));
    EXPECT_EQ(f, FrGetFocus());
    FrContentUpdate(0.01f);
    EXPECT_FALSE(FrIsValid(f));
    EXPECT_ED_ASSERT_IN(FrFade(root_, 0, 0, 2, 1), "FrContent");
    EXPECT_ED_ASSERT_IN(FrFade(root_, 0, 0, 1, -1), "FrContent");
}

TEST_F(FrContentTest, TheFocusedFramesCaretBlinksEveryHalfSecond) {
    HFrame f = Place(root_, 10, 10, 100, 50, 0x80);
    HFrame other = Place(root_, 200, 10, 100, 50, 0x80);
    Pass();
    HGrModel caret = Layer(f, 7)[0];
    EXPECT_EQ(0u, Shown(caret)) << "no focus, no caret";
    FrSetFocus(f);
    EXPECT_EQ(1u, Shown(caret));
    const std::pair<float, u32> steps[] = {{0.3f, 1}, {0.3f, 0}, {0.3f, 0}, {0.3f, 1}, {0.6f, 0}};
    for (auto [dt, shown] : steps) {
        FrContentUpdate(dt);
        EXPECT_EQ(shown, Shown(caret));
    }
    FrSetFocus(other);
    EXPECT_EQ(0u, Shown(caret));
    EXPECT_EQ(1u, Shown(Layer(other, 7)[0]));
    // A caret redrawn while hidden by the blink stays hidden.
    FrContentUpdate(0.6f);
    FrClearLayers(other, 0x80);
    Pass();
    EXPECT_EQ(0u, Shown(Layer(other, 7)[0]));
}

TEST_F(FrContentTest, TheModalBackdropFadesInUnderTheFrame) {
    HFrame f = Place(root_, 100, 100, 200, 100, 0x1, 0x10);
    FrContentUpdate(0);
    FrLayoutPass();
    FrClearLayers(f, 0x1);
    FrContentUpdate(0);
    std::vector<HGrModel> layer0;
    ASSERT_EQ(1u, FrContentCollectLayer(FrResolve(f), 0, &layer0));
    ASSERT_EQ(2u, layer0.size());
    HGrModel backdrop = layer0[0];
    EXPECT_EQ(Layer(f, 0)[0], layer0[1]);
    EXPECT_EQ(0u, Alpha(backdrop));
    FrContentUpdate(0.125f);  // x = 0.5: (0.2 - 0.05) x 255
    EXPECT_EQ(38u, Alpha(backdrop));
    FrContentUpdate(0.2f);
    EXPECT_EQ(51u, Alpha(backdrop));
    FrContentUpdate(1.0f);
    EXPECT_EQ(51u, Alpha(backdrop));
    // The quad covers the screen: its corners lie at the screen's edges, client-relative.
    std::vector<float> p = Vertices(backdrop);
    EXPECT_FLOAT_EQ(-100.0f, p[0]);
    EXPECT_FLOAT_EQ(-100.0f, p[1]);
    EXPECT_FLOAT_EQ(924.0f, p[3 * 5 + 0]);
    EXPECT_FLOAT_EQ(668.0f, p[3 * 5 + 1]);
}

TEST_F(FrContentTest, AFrameThatKeepsInvalidatingItselfIsLoggedAndThePassEnds) {
    TestLogCapture log;
    HFrame f = Place(root_, 10, 10, 100, 50, 0x40);
    g_onDraw = [](HFrame frame, const FrDrawRecord*) { FrClearLayers(frame, 0x40); };
    Pass();
    EXPECT_GE(DrawsOf(f).size(), 2u);
    EXPECT_LE(DrawsOf(f).size(), 8u);
    EXPECT_TRUE(log.Contains("Frame: Cyclical model invalidation detected (layers:64)"));
    g_onDraw = nullptr;
    size_t before = DrawsOf(f).size();
    Pass();
    EXPECT_EQ(before + 1, DrawsOf(f).size()) << "the rest waits for the next pass";
}

}  // namespace

namespace {

// Where the current projection and view put a point of client coordinates (x, y).
std::pair<float, float> ToClip(float x, float y) {
    const GrMatrix* v = GrTransGetTop(GR_STACK_CAMERA);
    const GrMatrix* p = GrTransGetTop(GR_STACK_PROJECTION);
    float in[3] = {x, y, 0}, view[3], clip[2];
    for (int r = 0; r < 3; r++) view[r] = v->m[r][0] * in[0] + v->m[r][1] * in[1] + v->m[r][2] * in[2] + v->m[r][3];
    for (int r = 0; r < 2; r++) clip[r] = p->m[r][0] * view[0] + p->m[r][1] * view[1] + p->m[r][2] * view[2] + p->m[r][3];
    return {clip[0], clip[1]};
}

TEST_F(FrContentTest, ClipTransformsMapTheClipRectangleOntoTheViewport) {
    HFrame f = Place(root_, 100, 50, 200, 100, 0, FR_STYLE_OWN_DRAW);
    FrLayoutPass();
    FrSetClipTransforms(f);
    auto lo = ToClip(0, 0), hi = ToClip(200, 100);
    EXPECT_NEAR(-1, lo.first, 1e-5);
    EXPECT_NEAR(-1, lo.second, 1e-5);
    EXPECT_NEAR(1, hi.first, 1e-5);
    EXPECT_NEAR(1, hi.second, 1e-5);
    FrSetParentClipTransforms(f);
    lo = ToClip(0, 0);
    EXPECT_NEAR(2 * 100.0f / 1024 - 1, lo.first, 1e-5);
    EXPECT_NEAR(2 * 50.0f / 768 - 1, lo.second, 1e-5);
}

TEST_F(FrContentTest, ViewProjectionsKeepTheExtentOfAFourByThreeScreen) {
    HFrame classic = Place(root_, 0, 0, 400, 300, 0);
    HFrame wide = Place(root_, 0, 0, 480, 270, 0);
    FrLayoutPass();
    const float fov = 1.0f;
    GrMatrix m[3];
    for (u32 mode = 0; mode < 3; mode++) {
        FrSetViewProjection(classic, mode, fov, 1.0f);
        m[mode] = *GrTransGetTop(GR_STACK_PROJECTION);
    }
    // On a 4:3 frame every mode gives the same view.
    for (u32 mode = 1; mode < 3; mode++) {
        EXPECT_NEAR(m[0].m[0][0], m[mode].m[0][0], 1e-4) << mode;
        EXPECT_NEAR(m[0].m[1][1], m[mode].m[1][1], 1e-4) << mode;
    }
    // A wider frame keeps the horizontal extent in mode 1 and the vertical one in mode 2.
    FrSetViewProjection(wide, 1, fov, 1.0f);
    EXPECT_NEAR(m[1].m[0][0], GrTransGetTop(GR_STACK_PROJECTION)->m[0][0], 1e-4);
    FrSetViewProjection(wide, 2, fov, 1.0f);
    EXPECT_NEAR(m[2].m[1][1], GrTransGetTop(GR_STACK_PROJECTION)->m[1][1], 1e-4);
    EXPECT_ED_ASSERT_IN(FrSetViewProjection(wide, 0, 0, 1.0f), "FrTransform");
    EXPECT_ED_ASSERT_IN(FrSetViewProjection(wide, 0, 1.0f, 0), "FrTransform");
}

}  // namespace
