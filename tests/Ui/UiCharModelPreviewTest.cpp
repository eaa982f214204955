// The preview models' stances and shared lights: the stance class of each item type, the
// sequence id of each stance letter, and the lights living from the first acquire to the
// last release.
#include "Support/TestAssert.h"
#include "Ui/UiCharModelPreview.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

TEST(UiCharModelStance, ClassesOfItemTypes) {
    struct Case {
        u32 type, stanceClass;
    } cases[] = {{24, 1}, {1, 2}, {2, 2}, {12, 2}, {27, 2}, {15, 3}, {5, 4},  {28, 5},  {6, 6},
                 {22, 7}, {26, 8}, {32, 9}, {35, 10}, {36, 11}, {0, 0}, {46, 0}, {3, 0}, {37, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.stanceClass, UiCharModelStanceClass(c.type)) << "type " << c.type;
    EXPECT_STREQ("usthbcr", UiCharModelStanceLetters(0));
    EXPECT_STREQ("atrswch", UiCharModelStanceLetters(11));
}

TEST(UiCharModelStance, SequenceIdsOfLetters) {
    const u32 base = 0x30000000u + 23u * 65302307u;
    struct Case {
        u8 letter;
        u32 id;
    } cases[] = {
        {'u', 0x8985FC38u}, {'a', base}, {'j', base + 9}, {'k', base + 9}, {'t', base + 18},
        {'v', base + 15},   {'w', base + 20}, {'y', base + 22}, {'z', base + 21},
        {0, 0x30000000u + 65302307u},  // the zero padding
    };
    for (const Case& c : cases) EXPECT_EQ(c.id, UiCharModelStanceSequenceId(c.letter)) << "letter " << (int)c.letter;
}

class UiCharModelLightsTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi(false));
    }
};

TEST_F(UiCharModelLightsTest, LightsLiveFromFirstAcquireToLastRelease) {
    In([&] {
        u32 blocks = 0, before = 0, live = 0;
        HandleTableGetCounts(&blocks, &before);
        UiCharModelAcquireLights();
        HandleTableGetCounts(&blocks, &live);
        EXPECT_EQ(before + 3, live);  // the zone and its two lights
        UiCharModelAcquireLights();
        UiCharModelReleaseLights();
        EXPECT_EQ(1u, UiCharModelLightUsers());
        HandleTableGetCounts(&blocks, &live);
        EXPECT_EQ(before + 3, live);
        UiCharModelReleaseLights();
        HandleTableGetCounts(&blocks, &live);
        EXPECT_EQ(before, live);
        EXPECT_ED_ASSERT_IN(UiCharModelReleaseLights(), "UiCharModel");
        HGrModel model = (HGrModel)this;
        EXPECT_ED_ASSERT_IN(UiCharModelApplyLights(1, &model), "UiCharModel");
    });
}

}  // namespace
