// The image control's fit rules, measuring and point conversions, and the cell control.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Holds no data of its own; it only gives the HGrMaterial handle an object to refer to.
struct FakeMaterial : HandleObject {};

class CtlImgTest : public CtlFixture {
protected:
    void TearDown() override {
        HandleCloseSafe(material_);
        CtlFixture::TearDown();
    }
    // The material is created on the first call only, so several images in one test share one
    // handle; w and h become the picture's size.
    HFrame Image(u32 style, float w, float h) {
        if (!material_)
            material_ = HandleCreate(new (MemAlloc(sizeof(FakeMaterial), 0, "test", 1)) FakeMaterial, "HGrMaterial",
                                     0, nullptr, nullptr);
        HFrame f = FrCreate(0, style, 0, CtlImgProc, 0, nullptr);
        FrSize size{w, h};
        float scale[2] = {1, 1}, offset[2] = {0, 0};
        CtlImgSetImage(f, material_, &size, scale, offset);
        return f;
    }
    HGrMaterial material_ = nullptr;
};

// A 200x100 picture goes into a 100x100 frame. Style 0 stretches it over the frame. 0x8000 halves
// it to 100x50 and centres it, y 25 to 75. 0x2000 and 0x4000 fill the frame and show half the
// width, 100 of 200: 0x2000 from the middle (origin 0.25), 0x4000 from the left edge.
TEST_F(CtlImgTest, FitRulesPlaceThePicture) {
    struct Case {
        u32 style;
        float quad[4];
        float extent[2], origin[2];
    } cases[] = {
        {0, {0, 0, 100, 100}, {1, 1}, {0, 0}},
        {0x8000, {0, 25, 100, 75}, {1, 1}, {0, 0}},
        {0x2000, {0, 0, 100, 100}, {0.5f, 1}, {0.25f, 0}},
        {0x4000, {0, 0, 100, 100}, {0.5f, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        HFrame f = Image(c.style, 200, 100);
        g_draw.quads.clear();
        Draw(f, 100, 100, 0x20);
        ASSERT_EQ(1u, g_draw.quads.size());
        const auto& q = g_draw.quads[0];
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(c.quad[i], q.rect[i]) << std::hex << c.style << " " << i;
        EXPECT_FLOAT_EQ(c.extent[0], q.extent[0]);
        EXPECT_FLOAT_EQ(c.origin[0], q.origin[0]);
        EXPECT_EQ(5u, q.layer);
    }
}

// Message 71 turns a frame point into a fraction of the picture: (50 - 25) / (75 - 25) gives y
// 0.5. Message 70 goes the other way, and picture y 0 lies on the rectangle's y1 edge, 75.
TEST_F(CtlImgTest, PointsConvertOverThePlacedRectangle) {
    HFrame f = Image(0x8000, 200, 100);
    FrPoint p{1, 1};
    CtlImgPointMsg toPicture{50, 50, &p};
    FrSendMsg(f, 71, &toPicture, nullptr);
    EXPECT_FLOAT_EQ(0, p.x);  // not drawn yet
    Draw(f, 100, 100, 0x20);
    FrSendMsg(f, 71, &toPicture, nullptr);
    EXPECT_FLOAT_EQ(0.5f, p.x);
    EXPECT_FLOAT_EQ(0.5f, p.y);
    CtlImgPointMsg toFrame{1, 0, &p};
    FrSendMsg(f, 70, &toFrame, nullptr);
    EXPECT_FLOAT_EQ(100, p.x);
    EXPECT_FLOAT_EQ(75, p.y);
}

// One factor serves both sides, the smaller of the two ratios: 32 / 64 gives 32x16, then 8 / 32
// gives 16x8.
TEST_F(CtlImgTest, MeasureScalesDownToFit) {
    HFrame f = Image(0, 64, 32);
    FrSize s = Measure(f, 32, 100);
    EXPECT_FLOAT_EQ(32, s.w);
    EXPECT_FLOAT_EQ(16, s.h);
    s = Measure(f, 100, 8);
    EXPECT_FLOAT_EQ(16, s.w);
    EXPECT_FLOAT_EQ(8, s.h);
}

TEST_F(CtlImgTest, CellControlNeedsAListAndHandsOutOwnHandles) {
    HFrame f = FrCreate(0, 0, 0, CtlImageListProc, 0, nullptr);
    EXPECT_ED_ASSERT(CtlSendMsg72Param(f, 3), "CtlImageList", 95);
    HFrameImageList list = HandleCreate(new (MemAlloc(sizeof(FakeMaterial), 0, "test", 1)) FakeMaterial,
                                        "HFrameImageList", 0, nullptr, nullptr);
    CtlSendMsg73Pair(f, (uintptr_t)list, 4);
    HandleClose(list);  // the control keeps its own
    EXPECT_EQ(4u, CtlSendMsg71Get(f));
    HFrameImageList got = nullptr;
    u32 cell = 0;
    CtlImageListGet(f, &got, &cell);
    EXPECT_NE(nullptr, got);
    EXPECT_EQ(4u, cell);
    // CtlImageListGet handed out a separate handle, so the caller has to close it.
    HandleClose(got);
    FrDestroy(f);
}

}  // namespace
