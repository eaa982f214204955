// Mannequins built from the test composite world: slots by number, the 5000-unit draw range,
// rebuilding, and placement that waits for the next build.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/CpsPlayerFixture.h"
#include "Support/TestAssert.h"

namespace {

struct AvMannequinTest : CpsPlayerFixture {
    void TearDown() override {
        AvMannequinShutdown();
        CpsPlayerFixture::TearDown();
    }
    static u32 Drawn(const Vec3& eye) {
        Array<HGrModel> list;
        u32 any = AvMannequinDraw(&eye, &list, 1.0f);
        u32 n = list.count;
        list.FreeStorage();
        return any ? n : 0;
    }
};

TEST_F(AvMannequinTest, SlotsRangeRebuildAndPlacement) {
    Load();
    const Vec3 at = {100, 200, 0};
    const Vec2 facing = {0, 1};
    AvMannequinPlace(10, &at, &facing);
    HModel model = 0;
    Vec3 pos;
    EXPECT_EQ(0u, AvMannequinTestGetModel(0, &model, &pos)) << "slots below the number are empty entries";
    ASSERT_EQ(1u, AvMannequinTestGetModel(10, &model, &pos));
    EXPECT_EQ(nullptr, model);
    EXPECT_EQ(0u, Drawn(at)) << "empty entries and slots without a model are skipped";

    const u32 items[1] = {kItemTorso}, colours[1] = {0};
    AvMannequinBuild(10, Appearance(1, 0, 0, 0), 1, items, colours, colours);
    CpsUpdate();
    HModel first = 0;
    ASSERT_EQ(1u, AvMannequinTestGetModel(10, &first, &pos));
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(HasPart(first, kGeomItem)) << "dressed in its item";
    EXPECT_LT(0u, Drawn({at.x + 4999, at.y, 0}));
    EXPECT_EQ(0u, Drawn({at.x + 5001, at.y, 0}));

    // Placing again keeps the model where it is; the next build rebuilds it at the new place.
    const Vec3 moved = {3000, 200, 0};
    AvMannequinPlace(10, &moved, &facing);
    EXPECT_EQ(0u, Drawn({moved.x + 6000, moved.y, 0}));
    AvMannequinBuild(10, Appearance(1, 0, 0, 0), 0, nullptr, nullptr, nullptr);
    HModel second = 0;
    AvMannequinTestGetModel(10, &second, &pos);
    EXPECT_NE(nullptr, second);
    EXPECT_EQ(3000.0f, pos.x);
    AvMannequinRelease(10);
    AvMannequinTestGetModel(10, &second, &pos);
    EXPECT_EQ(nullptr, second);
    EXPECT_ED_ASSERT_IN(AvMannequinPlace(64, &at, &facing), "AvMannequin");
}

// The mannequins' models reach the caller's list through the manager's drawn-model list,
// which holds its own references: drawing frame after frame leaves the models intact.
TEST_F(AvMannequinTest, MannequinsDrawFrameAfterFrameThroughTheAvatarLayer) {
    Load();
    AvApiInit();
    const Vec3 eye = {0, 0, -100}, target = {100, 0, -100};
    AvSetCamera(&eye, &target);
    const Vec3 at = {100, 200, 0};
    const Vec2 facing = {0, 1};
    AvMannequinPlace(2, &at, &facing);
    AvMannequinBuild(2, Appearance(1, 0, 0, 0), 0, nullptr, nullptr, nullptr);
    for (u32 frame = 0; frame < 3; frame++) {
        Array<Handle> models;
        u32 first = 0, count = 0;
        AvApiDraw(&models, &first, 0.016f, &count);
        EXPECT_LT(0u, count) << frame;
        for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);
        models.FreeStorage();
    }
    HModel model = 0;
    Vec3 pos;
    AvMannequinTestGetModel(2, &model, &pos);
    EXPECT_TRUE(ModelIsValid(model));
    AvApiShutdown();
}

}  // namespace
