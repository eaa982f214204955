// The 3-D model view: the model and light it needs, and what a draw hands the renderer.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

using namespace ctltest;

namespace {

struct RecordedDraw {
    std::vector<std::u16string> created;
    std::vector<float> updates;
    std::vector<std::pair<u32, u32>> played;
    u32 resets = 0;
    std::vector<Ctl3dModelScene> scenes;
    u32 parts = 1;
};
RecordedDraw g_rec;

class CtlModelViewTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_rec = RecordedDraw{};
        saved3d_ = Ctl3dModelSetCalls(Ctl3dModelCalls{
            [](const wchar* name) -> Handle {
                g_rec.created.push_back(name);
                return NewModel();
            },
            [](Handle, Array<HGrModel>* list, float seconds) -> u32 {
                g_rec.updates.push_back(seconds);
                for (u32 i = 0; i < g_rec.parts; i++) list->Add(NewModel());
                return 0;
            },
            [](Handle, u32 sequence, u32 flags) { g_rec.played.push_back({sequence, flags}); },
            [](HGrModel) { g_rec.resets++; },
            [](const Ctl3dModelScene* s) { g_rec.scenes.push_back(*s); },
        });
        view_ = FrCreate(0, 0, 1, Ctl3dModelProc, 0, nullptr);
    }
    void TearDown() override {
        Ctl3dModelSetCalls(saved3d_);
        CtlFixture::TearDown();
    }
    void Cache(float seconds) {
        float rec[1] = {seconds};
        Send(view_, FR_MSG_CACHE_DRAW, rec);
    }
    static Ctl3dModelLight Light(float intensity, float ambient) {
        return Ctl3dModelLight{{255, 255, 255}, intensity, {0, 0, 1}, {40, 40, 40}, ambient};
    }
    HFrame view_ = 0;
    Ctl3dModelCalls saved3d_{};
};

TEST_F(CtlModelViewTest, DrawingNeedsAModelAndALight) {
    EXPECT_ED_ASSERT(Cache(0.1f), "Ctl3dModel", 235);
    Ctl3dModelSetModel(view_, u"chair.mdl");
    EXPECT_ED_ASSERT(Cache(0.1f), "Ctl3dModel", 236);
    Ctl3dModelLight none = Light(0, 0);
    Ctl3dModelSetLight(view_, &none);
    EXPECT_ED_ASSERT(Cache(0.1f), "Ctl3dModel", 236);
    EXPECT_TRUE(g_rec.scenes.empty());
}

// A model file that is missing, unreadable or still downloading: the view logs it, draws
// nothing, and still passes animations on to the model.
TEST_F(CtlModelViewTest, AModelWithNothingToDrawIsLoggedAndDrawsNothing) {
    TestLogCapture log;
    g_rec.parts = 0;
    Ctl3dModelSetModel(view_, u"empty.mdl");
    EXPECT_TRUE(log.Has(2, "Ctl3dModel: the model empty.mdl has nothing to draw"));
    EXPECT_EQ(0u, g_rec.resets);
    Ctl3dModelLight light = Light(1, 0);
    Ctl3dModelSetLight(view_, &light);
    Cache(0.25f);
    EXPECT_EQ((std::vector<float>{0, 0.25f}), g_rec.updates);
    EXPECT_TRUE(g_rec.scenes.empty());
    Ctl3dModelPlaySequence(view_, 4, 0x30502BC2);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0x30502BC2, 4}}), g_rec.played);
}

TEST_F(CtlModelViewTest, EachDrawUpdatesTheModelAndRendersItsParts) {
    g_rec.parts = 3;
    Ctl3dModelSetModel(view_, u"chair.mdl");
    EXPECT_EQ((std::vector<std::u16string>{u"chair.mdl"}), g_rec.created);
    EXPECT_EQ((std::vector<float>{0}), g_rec.updates);
    EXPECT_EQ(1u, g_rec.resets);
    Ctl3dModelLight light = Light(1, 0);
    Ctl3dModelSetLight(view_, &light);
    GrVec3 eye{0, -5, 2}, target{0, 0, 1};
    Ctl3dModelSetEye(view_, &eye);
    FrSendMsg(view_, 75, &target, nullptr);
    Ctl3dModelPlaySequence(view_, 2, 17);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{17, 2}}), g_rec.played);
    Cache(0.25f);
    Cache(0.5f);
    EXPECT_EQ((std::vector<float>{0, 0.25f, 0.5f}), g_rec.updates);
    ASSERT_EQ(2u, g_rec.scenes.size());
    const Ctl3dModelScene& s = g_rec.scenes[1];
    EXPECT_EQ(view_, s.frame);
    EXPECT_FLOAT_EQ(-5, s.eye.y);
    EXPECT_FLOAT_EQ(1, s.target.z);
    EXPECT_TRUE(s.light);
    EXPECT_TRUE(s.zone);
    // The draw list is refilled, not grown.
    EXPECT_EQ(3u, s.drawList->count);
}

// A model the caller made is drawn as it stands under the projection asked for: the view takes
// a reference of its own, creates nothing and leaves the model's placement alone.
TEST_F(CtlModelViewTest, AHeldModelIsDrawnUnderTheFieldOfViewAskedFor) {
    Handle model = NewModel();
    Ctl3dModelHoldModel(view_, model);
    HandleClose(model);  // the caller lets go; the view still draws it
    EXPECT_TRUE(g_rec.created.empty());
    EXPECT_EQ(0u, g_rec.resets);
    Ctl3dModelLight light = Light(1, 0.5f);
    Ctl3dModelSetLight(view_, &light);
    Cache(0.1f);
    ASSERT_EQ(1u, g_rec.scenes.size());
    EXPECT_FLOAT_EQ(0.5235988f, g_rec.scenes[0].fieldOfView) << "until asked";
    EXPECT_FLOAT_EQ(1000, g_rec.scenes[0].farPlane);
    Ctl3dModelSetFieldOfView(view_, 1.309f, 800);
    {
        // A field of view no projection can have is refused with a line.
        TestLogCapture log;
        Ctl3dModelSetFieldOfView(view_, 0, 800);
        Ctl3dModelSetFieldOfView(view_, 4, 800);
        Ctl3dModelSetFieldOfView(view_, 1, -1);
        EXPECT_EQ(3u, log.Count("Ctl3dModel: no projection"));
    }
    Cache(0.1f);
    ASSERT_EQ(2u, g_rec.scenes.size());
    EXPECT_FLOAT_EQ(1.309f, g_rec.scenes[1].fieldOfView);
    EXPECT_FLOAT_EQ(800, g_rec.scenes[1].farPlane);
    // Without a model again the view may not draw.
    Ctl3dModelHoldModel(view_, nullptr);
    EXPECT_ED_ASSERT(Cache(0.1f), "Ctl3dModel", 235);
}

}  // namespace
