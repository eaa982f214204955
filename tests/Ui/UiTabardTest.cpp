// Tabards: one id per distinct design shared by its holders, ids reused after release, the
// material kept per id, the tabard control's design words and its size rule.
#include "Av/CpsContentWriter.h"
#include "Av/CpsInt.h"
#include "Av/CpsTestFiles.h"
#include "Base/Rtl/Handle.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Support/TestAssert.h"
#include "Ui/UiInt.h"
#include "Ui/UiTabard.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

class UiTabardTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi());
    }
    u32 HeldId(HFrame view) {
        u32 id = 0;
        FrSendMsg(view, 71, nullptr, &id);
        return id;
    }
};

TEST_F(UiTabardTest, DesignsShareIdsAndFreedIdsComeBack) {
    In([&] {
        UiTabardDesc a{0, 0, {1, 2, 3, 4, 5, 6, 7}}, b = a;
        b.fields[6] = 8;
        u32 ia = UiTabardAcquire(&a);
        EXPECT_NE(0u, ia);
        EXPECT_EQ(ia, UiTabardAcquire(&a));
        EXPECT_EQ(2u, UiTabardUsers(ia));
        u32 ib = UiTabardAcquire(&b);
        EXPECT_NE(ia, ib);
        EXPECT_EQ(0, memcmp(&b, UiTabardGetDesc(ib), sizeof b));

        // The entry keeps its own handle to the material while any holder remains.
        const u32 size[2] = {4, 4};
        HGrTexture t = GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 0, 0);
        const u32 op = 7, arg = 402;
        HGrMaterial m = GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, 992, 0);
        UiTabardSetMaterial(ia, m);
        HandleClose(m);
        HandleClose(t);
        UiTabardRelease(ia);
        HGrMaterial got = UiTabardGetMaterial(ia);
        EXPECT_NE(nullptr, got);
        HandleCloseSafe(got);
        EXPECT_EQ(nullptr, UiTabardGetMaterial(ib));

        // Released to 0: the id is free, and the next new design takes it.
        UiTabardRelease(ia);
        EXPECT_EQ(0u, UiTabardUsers(ia));
        EXPECT_ED_ASSERT_IN(UiTabardGetDesc(ia), "UiTabard");
        UiTabardDesc c{5, 1, {}};
        EXPECT_EQ(ia, UiTabardAcquire(&c));
        UiTabardRelease(ia);
        UiTabardRelease(ib);
        EXPECT_ED_ASSERT_IN(UiTabardRelease(ib), "UiTabard");
    });
}

TEST_F(UiTabardTest, ControlsHoldTheDesignTheyShow) {
    In([&] {
        const u32 fields[7] = {9, 8, 7, 6, 5, 4, 3};
        UiTabardShowMsg show{0x11, fields};
        HFrame one = FrCreate(Root(), 0x4000, 70, UiTabardViewProc, (uintptr_t)&show, nullptr);
        HFrame two = FrCreate(Root(), 0x4000, 71, UiTabardViewProc, (uintptr_t)&show, nullptr);
        HFrame small = FrCreate(Root(), 8192, 72, UiTabardViewProc, 0, nullptr);
        u32 id = HeldId(one);
        EXPECT_EQ(id, HeldId(two));
        EXPECT_EQ(2u, UiTabardUsers(id));
        const UiTabardDesc* d = UiTabardGetDesc(id);
        EXPECT_EQ(0x11u, d->colour);
        EXPECT_EQ((u32)UI_TABARD_MASKED, d->flags);
        EXPECT_EQ(0, memcmp(fields, d->fields, sizeof fields));
        // Nothing given at creation: nothing held until a design is asked for.
        EXPECT_EQ(0u, HeldId(small));
        UiTabardShowMsg none{0, nullptr};
        FrSendMsg(small, 70, &none, nullptr);
        EXPECT_EQ((u32)(UI_TABARD_NO_FIELDS | UI_TABARD_SMALL), UiTabardGetDesc(HeldId(small))->flags);
        // Closing one control keeps the design for the other.
        FrDestroy(one);
        EXPECT_EQ(1u, UiTabardUsers(id));
        FrDestroy(two);
        EXPECT_EQ(0u, UiTabardUsers(id));
        FrDestroy(small);
        // A guild-following control without a guild cape shows nothing.
        HFrame guild = FrCreate(Root(), 4096, 73, UiTabardViewProc, 0, nullptr);
        EXPECT_EQ(0u, HeldId(guild));
        FrDestroy(guild);
    });
}

// A design with a material draws it in the control, upright and centred (1:2 inside 40 x 60:
// 30 x 60 in the middle).
TEST_F(UiTabardTest, TheMaterialIsDrawnInTheControl) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    HFrame view = 0;
    In([&] {
        PutBmp(990001, 32, 64, 0xE08020);
        const u32 fields[7] = {1, 2, 3, 4, 5, 6, 7};
        UiTabardShowMsg show{0, fields};
        view = FrCreate(Root(), 0, 74, UiTabardViewProc, (uintptr_t)&show, nullptr);
        FrSetRectAnchored(view, FrPoint{300, 300}, FrSize{40, 60});
        HGrTexture t = GrTextureLoad(UiIdName(990001), 0);
        const u32 op = 7, arg = 402;
        HGrMaterial m = GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, 992, 0);
        u32 id = 0;
        FrSendMsg(view, 71, nullptr, &id);
        UiTabardSetMaterial(id, m);
        HandleClose(m);
        HandleClose(t);
        FrClearModels(view);
    });
    Frames(4);
    // Inside the picture's 30 units across, and not in the 5-unit margins beside it.
    EXPECT_TRUE(Near(Pixel(320, 768 - 330), 0xE08020, 40)) << std::hex << Pixel(320, 768 - 330);
    EXPECT_FALSE(Near(Pixel(302, 768 - 330), 0xE08020, 40));
    EXPECT_FALSE(Near(Pixel(338, 768 - 330), 0xE08020, 40));
    In([&] { FrDestroy(view); });
}

// Without a material given, the control has its design painted on its first draw: the cape
// picture of the design's shape, kept with the design for every control showing it. A design
// with neither cape fields nor a colour word has nothing to paint and still draws safely.
TEST_F(UiTabardTest, TheControlPaintsItsDesignOnTheFirstDraw) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const u32 kCapeBase = 990002;
    HFrame view = 0, blank = 0, masked = 0;
    u32 id = 0;
    In([&] {
        PutBmp(kCapeBase, 256, 128, 0xE08020);
        const ConstWorldPair shape = {{kCapeBase, 0}};
        ConstWorldTestSetCape(1, &shape, 5, 0, 3, 0);
        const u32 fields[7] = {ITEM_COLOR_PLAIN, ITEM_COLOR_PLAIN, ITEM_COLOR_PLAIN, 1, 5, 3, 0};
        UiTabardShowMsg show{0, fields};
        view = FrCreate(Root(), 8192, 74, UiTabardViewProc, (uintptr_t)&show, nullptr);
        FrSetRectAnchored(view, FrPoint{300, 300}, FrSize{40, 60});
        UiTabardShowMsg none{0, nullptr};
        blank = FrCreate(Root(), 8192, 75, UiTabardViewProc, (uintptr_t)&none, nullptr);
        FrSetRectAnchored(blank, FrPoint{500, 300}, FrSize{40, 60});
        // Combined with the mask texture (here a white one): the device prepares the pair.
        PutBmp(107270, 64, 128, 0xFFFFFF);
        masked = FrCreate(Root(), 8192 | 0x4000, 77, UiTabardViewProc, (uintptr_t)&show, nullptr);
        FrSetRectAnchored(masked, FrPoint{600, 300}, FrSize{40, 60});
        id = HeldId(view);
        EXPECT_EQ(nullptr, UiTabardGetMaterial(id));
    });
    Frames(6);
    EXPECT_TRUE(Near(Pixel(320, 768 - 330), 0xE08020, 40)) << std::hex << Pixel(320, 768 - 330);
    EXPECT_FALSE(Near(Pixel(302, 768 - 330), 0xE08020, 40));
    EXPECT_FALSE(Near(Pixel(338, 768 - 330), 0xE08020, 40));
    EXPECT_FALSE(Near(Pixel(520, 768 - 330), 0xE08020, 40));
    EXPECT_TRUE(Near(Pixel(620, 768 - 330), 0xE08020, 40)) << std::hex << Pixel(620, 768 - 330);
    In([&] {
        FrDestroy(masked);
        DropBmps({107270});
        HGrMaterial kept = UiTabardGetMaterial(id);
        EXPECT_NE(nullptr, kept);
        HandleCloseSafe(kept);
        FrDestroy(view);
        FrDestroy(blank);
        ConstWorldTestSetCape(1, nullptr, 5, 0, 3, 0);
        CpsCacheEmpty();
    });
}

// A guild window's tabard (masked and small, as the roster shows it) paints the served cape of
// its guild in the guild's palette colours: a blue cloth (hue 8) shows blue, a red one (hue 0)
// red, each multiplied by the white shading mask.
TEST_F(UiTabardTest, AGuildTabardShowsTheGuildsColours) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    struct Case {
        u32 colour, channel;  // the channel that stands out: 0 red, 1 green, 2 blue
    } cases[] = {{0x88, 2}, {0x08, 0}, {0x38, 1}};
    In([&] {
        for (const auto& f : cpscontent::Files()) PutStream(f.first, 0, f.second);
        PutStream(107270, 0, CpsTestDds(64, 128, [](u32, u32) { return 0xFFFFFFFFu; }));
    });
    for (const Case& c : cases) {
        HFrame view = 0;
        In([&] {
            const u32 cape[7] = {c.colour, 0xE8, 0x38, 4, 5, 6, 7};
            UiTabardShowMsg show{0, cape};
            view = FrCreate(Root(), 0x6000, 78, UiTabardViewProc, (uintptr_t)&show, nullptr);
            FrSetRectAnchored(view, FrPoint{300, 300}, FrSize{60, 120});
        });
        Frames(6);
        const u32 got = Pixel(330, 768 - 360) & 0xFFFFFF;
        auto channel = [&](u32 k) { return (i32)((got >> (16 - 8 * k)) & 0xFF); };
        for (u32 k = 0; k < 3; k++)
            if (k != c.channel) EXPECT_GT(channel(c.channel), channel(k) + 60) << std::hex << c.colour << ": " << got;
        In([&] { FrDestroy(view); });
    }
    In([] {
        DropBmps({107270});
        CpsCacheEmpty();
    });
}

TEST(UiTabardSize, KeepsOneToTwoWithinTheArea) {
    struct Case {
        float w, h, ww, wh;
    } cases[] = {
        {40, 60, 30, 60},
        {100, 500, 64, 128},
        {64, 128, 64, 128},
        {20, 100, 20, 40},
    };
    for (const Case& c : cases) {
        FrSize s = UiTabardMeasure(c.w, c.h);
        EXPECT_FLOAT_EQ(c.ww, s.w) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(c.wh, s.h) << c.w << " x " << c.h;
    }
}

}  // namespace
