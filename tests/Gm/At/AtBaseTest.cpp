// The overlay base: where an agent's point lands in the view through the camera, how the
// overlay's box is kept inside the view (sideways only), which part of a plate answers the
// mouse, and what a click and a hover ask of the view.
#include "Gm/At/AtFixture.h"

using namespace attest;

namespace {

const u32 kNpc40 = 40;

// A bare overlay frame under the view, driven by the base procedure.
u32 BareProc(const FrMsgRecord* r, void* in, void* out) { return AtBaseProc(r, in, out); }

class AtBaseView : public AtView {
protected:
    void SetUp() override {
        AtView::SetUp();
        Start(0);
        Character(kNpc40, kNpc, 3);
        // A plain parent of the view's size in place of the view, so that the projection
        // uses the transforms each case sets (the view would put its own camera in place).
        In([this] {
            FrSetScreenSize((u32)kScreenW, (u32)kScreenH);
            FrSize ext;
            FrGetScreenExtent(&ext);
            view_ = FrCreate(0, 0, 6, FrDefProc, 0, nullptr);
            FrSetRectAnchored(view_, FrPoint{0, 0}, ext);
            FrLayoutPass();
            const float size[2] = {ext.w, ext.h};
            GmViewArrange(view_, size);
        });
        frame_ = Make(0x5000000, 0, BareProc, nullptr);
        In([this] {
            base_ = new AtBase(frame_);
            base_->agent = kNpc40;
        });
    }
    void TearDown() override {
        In([this] { delete base_; });
        AtView::TearDown();
    }
    // Projects through a camera that moves the anchor point to (x, y, depth) in front of
    // the eye, with an identity projection: the normalised point is (x / depth, y / depth).
    u32 ProjectAt(float x, float y, float depth) {
        u32 on = 0;
        In([&] {
            Vec3 p;
            AvGetPosition(&p, kNpc40);
            const GrVec3 t{x - p.x, y - p.y, depth - (p.z + 2)};
            GrTransPush(GR_STACK_CAMERA);
            GrTransIdentity(GR_STACK_CAMERA);
            GrTransTranslate(GR_STACK_CAMERA, &t);
            GrTransPush(GR_STACK_PROJECTION);
            GrTransIdentity(GR_STACK_PROJECTION);
            on = base_->Project();
            GrTransPop(GR_STACK_PROJECTION, 1);
            GrTransPop(GR_STACK_CAMERA, 1);
        });
        return on;
    }
    HFrame frame_ = 0;
    AtBase* base_ = nullptr;
};

}  // namespace

TEST_F(AtBaseView, TheViewsBorderIsOnScreenAndDepthZeroIsNot) {
    struct Case {
        float x, y, depth;
        u32 on;
        const char* what;
    } cases[] = {
        {2, 0, 2, 1, "right border"},
        {-2, 0, 2, 1, "left border"},
        {0, 2, 2, 1, "top border"},
        {2, -2, 2, 1, "lower right corner"},
        {2.01f, 0, 2, 0, "just past the right"},
        {0, 0, 0, 0, "depth exactly 0"},
        {0, 0, -1, 0, "behind the camera"},
        {0.5f, 0.25f, 1, 1, "inside"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.on, ProjectAt(c.x, c.y, c.depth)) << c.what;
    // The anchor is the point in the view's own units: (x + 1) / 2 of its size.
    ASSERT_EQ(1u, ProjectAt(0.5f, 0.25f, 1));
    EXPECT_NEAR(0.75f * kScreenW, base_->anchor[0], 0.01f);
    EXPECT_NEAR(0.625f * kScreenH, base_->anchor[1], 0.01f);
}

TEST_F(AtBaseView, AnOverlayHiddenOffScreenComesBackWithoutBeingMadeAgain) {
    ASSERT_EQ(0u, ProjectAt(0, 0, -1));
    EXPECT_NE(0u, base_->flags & AT_HIDDEN);
    EXPECT_FALSE(OnGame([this] { return FrIsShown(frame_) != 0; }));
    ASSERT_EQ(1u, ProjectAt(0, 0, 1));
    EXPECT_EQ(0u, base_->flags & AT_HIDDEN);
    EXPECT_TRUE(OnGame([this] { return FrIsShown(frame_) != 0; }));
    EXPECT_EQ(base_, OnGame([this] { return AtFind(frame_); }));
    // An agent without an avatar is never projected.
    base_->agent = 9999;
    EXPECT_EQ(0u, ProjectAt(0, 0, 1));
    EXPECT_NE(0u, base_->flags & AT_HIDDEN);
}

TEST_F(AtBaseView, OnlyTheSidesOfTheViewHoldTheBox) {
    struct Case {
        float anchorX, anchorY, w, h;
        float x0, x1, y0;
        const char* what;
    } cases[] = {
        {500, 400, 100, 20, 450, 550, 390, "inside: centred on the anchor"},
        {990, 400, 100, 20, kScreenW - 101, kScreenW - 1, 390, "at the right edge: x1 = W - 1"},
        {10, 400, 100, 20, 1, 101, 390, "at the left edge: x0 = 1"},
        {500, 400, 1200, 20, kScreenW - 1 - 1200, kScreenW - 1, 390, "wider than the view: x0 negative"},
        {500, 795, 100, 40, 450, 550, 775, "over the top: not moved down"},
        {500, -30, 100, 20, 450, 550, -40, "below the bottom: not moved up"},
    };
    for (const Case& c : cases) {
        In([&] {
            base_->anchor[0] = c.anchorX;
            base_->anchor[1] = c.anchorY;
            base_->Place(c.w, c.h);
        });
        EXPECT_FLOAT_EQ(c.x0, base_->box[0]) << c.what;
        EXPECT_FLOAT_EQ(c.x1, base_->box[2]) << c.what;
        EXPECT_FLOAT_EQ(c.y0, base_->box[1]) << c.what;
        EXPECT_FLOAT_EQ(c.y0 + c.h, base_->box[3]) << c.what;
        EXPECT_FLOAT_EQ(c.x0, base_->pos[0]) << c.what;
    }
    // The offset moves the centre before the sides are held.
    In([&] {
        base_->anchor[0] = 500;
        base_->anchor[1] = 400;
        base_->offset[0] = -30;
        base_->offset[1] = 12;
        base_->Place(100, 20);
    });
    EXPECT_FLOAT_EQ(420, base_->box[0]);
    EXPECT_FLOAT_EQ(402, base_->box[1]);
}

namespace {

// A plate with a description: only the band of its name line answers the mouse.
class AtPlateMouse : public AtView {
protected:
    void SetUp() override {
        AtView::SetUp();
        Start(0);
        Character(kNpc40, kNpc, 3);
        OpenView();
        In([this] {
            Watch(0x100000B0, 2);
            Watch(0x10000184, 1);
        });
    }
    HFrame Plate(u32 interactive, const char16_t* description) {
        desc_ = AtNameDesc{kNpc40,
                           1,
                           interactive,
                           Literal(u"Guard"),
                           (uintptr_t)-3,
                           0,
                           0,
                           0,
                           description ? Literal(description) : nullptr,
                           0,
                           0};
        return Make(0x3000000 + kNpc40, 256, AtNameProc, &desc_);
    }
    u32 Hit(HFrame f, float x, float y, float w, float h) {
        u32 result = 7;
        In([&] {
            struct {
                float x, y, w, h;
                u32* result;
            } msg{x, y, w, h, &result};
            FrMsgSend(FrResolve(f), FR_MSG_HIT_CLIENT, &msg, nullptr);
        });
        return result;
    }
    void Press(HFrame f, u32 button, u32 modifiers) {
        In([&] {
            FrMouseMsg m{button, 0, 5, 5, 1, 1u << button, modifiers};
            FrMsgSend(FrResolve(f), FR_MSG_MOUSE_DOWN, &m, nullptr);
        });
    }
    AtNameDesc desc_{};
};

}  // namespace

TEST_F(AtPlateMouse, OnlyTheFirstLinesBandAnswersAndOnlyWhenInteractive) {
    HFrame plate = Plate(1, u"Merchant of the square");
    Step(0.01f);  // the texts are decoded
    FrSize name{};
    In([&] { FrGetLayoutSize(&name, FrGetChild(plate, 0), FrSize{0, 0}); });
    ASSERT_GT(name.h, 0);
    const float w = 300, h = 100;
    struct Case {
        float x, y;
        u32 hit;
        const char* what;
    } cases[] = {
        {5, h - 1, 1, "on the name"},
        {name.w + 9, h - name.h - 9, 1, "10 units around the name"},
        {name.w + 11, h - 1, 0, "right of the band"},
        {5, h - name.h - 11, 0, "below the band, on the description"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hit, Hit(plate, c.x, c.y, w, h)) << c.what;
    // Without the description the whole plate answers.
    In([&] { FrShow(FrGetChild(plate, 1), 0); });
    EXPECT_EQ(1u, Hit(plate, 5, 0, w, h));
    // Not interactive: nothing answers.
    In([&] { FrDestroy(plate); });
    HFrame quiet = Plate(0, nullptr);
    EXPECT_EQ(0u, Hit(quiet, 5, h - 1, w, h));
}

TEST_F(AtPlateMouse, AClickTargetsTheAgentAndAHoverHoldsItsHighlight) {
    HFrame plate = Plate(1, nullptr);
    Press(plate, 0, 0);
    Press(plate, 0, 1);
    Press(plate, 1, 0);  // other buttons do not target
    ASSERT_EQ(2u, Seen(0x100000B0).size());
    EXPECT_EQ((std::vector<u32>{2, kNpc40}), Seen(0x100000B0)[0].words);
    EXPECT_EQ((std::vector<u32>{3, kNpc40}), Seen(0x100000B0)[1].words);
    In([&] {
        FrMsgSend(FrResolve(plate), FR_MSG_MOUSE_OVER, (void*)(uintptr_t)1, nullptr);
        FrMsgSend(FrResolve(plate), FR_MSG_MOUSE_OVER, (void*)(uintptr_t)0, nullptr);
    });
    ASSERT_EQ(2u, Seen(0x10000184).size());
    EXPECT_EQ(kNpc40, Seen(0x10000184)[0].words[0]);
    EXPECT_EQ(0u, Seen(0x10000184)[1].words[0]);
    // A plate that is not interactive passes nothing to the view.
    In([&] { FrDestroy(plate); });
    HFrame quiet = Plate(0, nullptr);
    Press(quiet, 0, 0);
    In([&] { FrMsgSend(FrResolve(quiet), FR_MSG_MOUSE_OVER, (void*)(uintptr_t)1, nullptr); });
    EXPECT_EQ(2u, Seen(0x100000B0).size());
    EXPECT_EQ(2u, Seen(0x10000184).size());
}
