// The component texture cache: textures shared per file and resolution, a full-resolution
// texture not yet downloaded made from its half-resolution file and replaced once the real
// file is there, and a player composite that keeps asking until then.
#include <gtest/gtest.h>

#include "Av/CpsInt.h"
#include "Av/CpsPlayerFixture.h"
#include "Support/TestLog.h"

namespace {

const u32 kTexture = 0x7300;  // its half-resolution file is 0x7301

u32 Width(HGrTexture t) { return IGrTextureFromHandle(t)->data->width; }

struct CpsCacheTest : CpsPlayerFixture {
    void SetUp() override {
        SetUpWorld();
        PutStream(kTexture + 1, 0, CpsTestDds(16, 8, [](u32, u32) { return 0xFF336699u; }));
    }
};

TEST_F(CpsCacheTest, StandInsMadeFromTheHalfFileAreReplacedWhenTheRealFileArrives) {
    TestLogCapture log;
    u32 synthesized = 0;
    HGrTexture full = CpsCacheGetTexture(kTexture, CPS_CACHE_SYNTHESIZE, &synthesized);
    EXPECT_EQ(1u, synthesized);
    EXPECT_EQ(32u, Width(full)) << "twice the half file";
    HGrTexture again = CpsCacheGetTexture(kTexture, CPS_CACHE_SYNTHESIZE, &synthesized);
    EXPECT_EQ(1u, synthesized);
    EXPECT_EQ(IGrTextureFromHandle(full), IGrTextureFromHandle(again)) << "shared while the file is missing";
    HGrTexture half = CpsCacheGetTexture(kTexture, CPS_CACHE_HALF, &synthesized);
    EXPECT_EQ(0u, synthesized);
    EXPECT_FALSE(log.Contains("missing"));

    PutStream(kTexture, 0, CpsTestDds(32, 16, [](u32, u32) { return 0xFF112233u; }));
    HGrTexture real = CpsCacheGetTexture(kTexture, 0, &synthesized);
    EXPECT_EQ(0u, synthesized);
    EXPECT_NE(IGrTextureFromHandle(full), IGrTextureFromHandle(real)) << "loaded anew";
    // A half-resolution entry is never replaced.
    HGrTexture halfAgain = CpsCacheGetTexture(kTexture, CPS_CACHE_HALF, &synthesized);
    EXPECT_EQ(IGrTextureFromHandle(half), IGrTextureFromHandle(halfAgain));
    // A file missing at both resolutions is logged and still loads.
    HGrTexture none = CpsCacheGetTexture(0x7400, CPS_CACHE_SYNTHESIZE, &synthesized);
    EXPECT_NE(nullptr, none);
    EXPECT_TRUE(log.Has(2, "Composite texture file 29696 missing."));
    for (HGrTexture t : {full, again, half, real, halfAgain, none}) HandleClose(t);
    EXPECT_ED_ASSERT_IN(CpsCacheGetTexture(0, 0, nullptr), "CpsCache");
}

// A face whose texture is a stand-in keeps the composite on the dirty list; once the file is
// there the next update swaps it in and the composite leaves the list.
TEST_F(CpsCacheTest, APlayerWaitsForItsRealTextures) {
    data.records[2].files[2] = kTexture;  // the face's texture 0
    Load();
    HModel model = nullptr;
    HComposite c = Create(Appearance(1, 0, 0, 0), &model, nullptr);
    auto* p = static_cast<CICompositePlayer*>(HandleGetObject(c, CPS_ACCESS_KEY));
    EXPECT_NE(0u, p->base[0].flags & CPS_COMP_SUBSTITUTE);
    CpsUpdate();
    EXPECT_TRUE(p->dirty) << "still waiting";
    EXPECT_EQ(BaseVertices(), Vertices(model)) << "drawn at once";
    CpsUpdate();
    EXPECT_TRUE(p->dirty);
    PutStream(kTexture, 0, CpsTestDds(32, 16, [](u32, u32) { return 0xFF112233u; }));
    CpsUpdate();
    EXPECT_FALSE(p->dirty);
    EXPECT_EQ(0u, p->base[0].flags & (15 * CPS_COMP_SUBSTITUTE));
    HandleClose(model);
    HandleClose(c);
    EXPECT_EQ(0u, CpsCacheTestCount()) << "the last composite empties the caches";
}

}  // namespace
