// The render cache's command list: runs batched by depth and layer rank, one viewport
// command per distinct rectangle, frames drawing content of their own, and what is left out.
#include "Fr/FrDrawTest.h"
#include "Support/TestLog.h"

using namespace frtest;

namespace {

class FrCacheTest : public FrDrawFixture {
protected:
    // The frames whose models a run holds, by the owner of each model.
    std::vector<std::vector<HFrame>> RunOwners() {
        std::vector<std::vector<HFrame>> out;
        for (const auto& run : g_runs) {
            std::vector<HFrame> owners;
            for (HGrModel m : run) owners.push_back(owner_[Obj(m)]);
            out.push_back(owners);
        }
        return out;
    }
    void Own(std::initializer_list<HFrame> frames) {
        for (HFrame f : frames)
            for (u32 l = 0; l < 10; l++)
                for (HGrModel m : Layer(f, l)) owner_[Obj(m)] = f;
    }
    std::map<CIGrModel*, HFrame> owner_;
};

// Siblings without children share a depth and batch their layers by rank; a frame's children
// draw right after it, and the siblings after it start above them.
TEST_F(FrCacheTest, SiblingsOfADepthBatchByLayerRankAndChildrenComeBeforeLaterSiblings) {
    HFrame a = Place(root_, 0, 0, 100, 100, 0x41);
    HFrame b = Place(root_, 200, 0, 100, 100, 0x41);
    HFrame b1 = Place(b, 10, 10, 20, 20, 0x1);
    HFrame c = Place(root_, 400, 0, 100, 100, 0x41);
    Pass();
    Own({a, b, b1, c});
    EXPECT_EQ((std::vector<std::vector<HFrame>>{{a, b}, {a, b}, {b1}, {c}, {c}}), RunOwners());
    // Everything shares the screen's viewport: one command, and the full screen at the end.
    EXPECT_EQ((std::vector<std::string>{"V 0.0000 0.0000 1.0000 1.0000", "R 2", "R 2", "R 1", "R 1", "R 1",
                                        "V 0.0000 0.0000 1.0000 1.0000"}),
              g_render);
    // The models are held by cached marks while the list lives.
    EXPECT_EQ(1u, Obj(Layer(a, 0)[0])->cacheCount);
    // A second draw runs the same list; a new model rebuilds only the list.
    g_render.clear();
    g_runs.clear();
    const auto* order = &FrCacheGetDrawList();
    std::vector<FrameRecord*> before = *order;
    Pass();
    EXPECT_EQ(7u, g_render.size());
    FrClearLayers(b, 0x40);
    g_runs.clear();
    Pass();
    Own({b});
    EXPECT_EQ((std::vector<std::vector<HFrame>>{{a, b}, {a, b}, {b1}, {c}, {c}}), RunOwners());
    EXPECT_EQ(before, FrCacheGetDrawList());
}

TEST_F(FrCacheTest, PopupsDrawAboveTheTreeAndOverlaysAbovePopups) {
    HFrame overlay = Place(root_, 0, 0, 50, 50, 0x1, FR_STYLE_OVERLAY);
    HFrame popup = Place(root_, 0, 0, 50, 50, 0x1, FR_STYLE_POPUP);
    HFrame a = Place(root_, 0, 0, 100, 100, 0x1);
    HFrame deep = Place(Place(a, 0, 0, 50, 50, 0), 0, 0, 20, 20, 0x1);
    FrSetZOrder(a, 10);
    Pass();
    Own({overlay, popup, a, deep});
    EXPECT_EQ((std::vector<std::vector<HFrame>>{{a}, {deep}, {popup}, {overlay}}), RunOwners());
}

TEST_F(FrCacheTest, HiddenAndUncachedFramesAreLeftOut) {
    HFrame hidden = Place(root_, 0, 0, 100, 100, 0x1);
    HFrame child = Place(hidden, 0, 0, 20, 20, 0x1);
    HFrame cacheable = Place(root_, 200, 0, 100, 100, 0x1);
    HFrame below = Place(cacheable, 0, 0, 20, 20, 0x1);
    FrShow(hidden, 0);
    Pass();
    Own({cacheable, below});
    EXPECT_EQ((std::vector<std::vector<HFrame>>{{cacheable}, {below}}), RunOwners());
    for (FrameRecord* r : FrCacheGetDrawList()) EXPECT_NE(child, r->handle);
    // While the cache is disabled, frames with state bit 0x4000 are not drawn; their children are.
    FrSetCacheable(below, 0);
    FrCacheEnable(0);
    g_runs.clear();
    Pass();
    EXPECT_EQ((std::vector<std::vector<HFrame>>{{below}}), RunOwners());
    FrCacheEnable(1);
}

std::vector<std::array<float, 4>> g_owned;

TEST_F(FrCacheTest, ClippedFramesGetTheirOwnViewportAndDrawTheirOwnContent) {
    g_owned.clear();
    HFrame c = Place(root_, 256, 192, 256, 192, 0x40, FR_STYLE_OWN_DRAW);
    HFrame after = Place(root_, 0, 0, 10, 10, 0x1);
    g_hook = [](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_MSG_CACHE_DRAW) {
            const FrCacheDrawMsg* m = (const FrCacheDrawMsg*)in;
            g_owned.push_back({m->viewport[0], m->viewport[1], m->viewport[2], m->viewport[3]});
        }
        return -1;
    };
    Pass();
    const std::vector<std::string> expected = {
        "V 0.0000 0.0000 1.0000 1.0000",  // the root and c's frame viewport
        "V 0.2500 0.2500 0.5000 0.5000",  // c's client viewport: message 49, then its layer 6
        "R 1",
        "V 0.0000 0.0000 1.0000 1.0000",  // c's layer 9 stage and the next frame share the screen's
        "R 1",
        "V 0.0000 0.0000 1.0000 1.0000",
    };
    EXPECT_EQ(expected, g_render);
    ASSERT_EQ(1u, g_owned.size());
    EXPECT_EQ((std::array<float, 4>{0.25f, 0.25f, 0.5f, 0.5f}), g_owned[0]);
    // With state bit 0x1000 the message stops; the command stays.
    FrEnableCacheMsg(c, 0);
    g_render.clear();
    Pass();
    EXPECT_EQ(1u, g_owned.size());
    EXPECT_EQ(expected, g_render);
    (void)after;
}

// A frame that draws content of its own draws it above its layers 0-3 and below 4-8 whatever
// its viewports: a popup's clip is the screen's, the same rectangle for every stage, and its
// own drawing still comes after its background (and the runs of the frames before it).
TEST_F(FrCacheTest, OwnContentComesAfterTheFramesBackgroundAlsoInOneViewport) {
    const struct {
        const char* what;
        u32 style;
        std::vector<std::string> expected;
    } cases[] = {
        {"a popup", FR_STYLE_POPUP | FR_STYLE_OWN_DRAW, {"V 0.0000 0.0000 1.0000 1.0000", "R 1", "R 1", "own", "R 1"}},
        {"a clipped frame",
         FR_STYLE_OWN_DRAW,
         {"V 0.0000 0.0000 1.0000 1.0000", "R 2", "V 0.2500 0.2500 0.5000 0.5000", "own", "R 1"}},
    };
    for (const auto& c : cases) {
        HFrame before = Place(root_, 0, 0, 10, 10, 0x2);
        HFrame f = Place(root_, 256, 192, 256, 192, 0x42, c.style);
        g_hook = [](const char*, const FrMsgRecord* r, void*, void*) -> i64 {
            if (r->message == FR_MSG_CACHE_DRAW) g_render.push_back("own");
            return -1;
        };
        g_render.clear();
        Pass();
        g_hook = nullptr;
        // The background layers (of both frames, or each alone where the popup draws above the
        // tree), the frame's own drawing, then its layer 6.
        std::vector<std::string> seen(g_render.begin(),
                                      g_render.begin() + (long)std::min(g_render.size(), c.expected.size()));
        EXPECT_EQ(c.expected, seen) << c.what;
        FrDestroy(f);
        FrDestroy(before);
    }
}

TEST_F(FrCacheTest, FramesOffScreenGetNoCommandsAndInvertedViewportsAreLogged) {
    TestLogCapture log;
    HFrame off = Place(root_, 2000, 2000, 50, 50, 0x1);
    HFrame on = Place(root_, 0, 0, 50, 50, 0x40, FR_STYLE_OWN_DRAW);
    Pass();
    Own({off, on});
    EXPECT_EQ((std::vector<std::vector<HFrame>>{{on}}), RunOwners());
    // A viewport that comes out inverted when the list runs is logged and skipped.
    FrSetRectAnchored(on, FrPoint{0, 0}, FrSize{50, 50});
    FrResolve(on)->rect.clip = FrRect{600, 10, 500, 20};
    g_render.clear();
    FrCacheDraw(0.01f);
    EXPECT_TRUE(log.Contains("FrCache: ignored invalid client viewport rect (0.585938,0.013021,0.488281,0.026042)"));
}

}  // namespace
