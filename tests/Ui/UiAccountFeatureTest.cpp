// The account's features as display kinds: which features each kind counts and what it
// owns, and the kind of every feature id.
#include "AcctCli/AcctCliInt.h"
#include "Support/TestAssert.h"
#include "Ui/UiAccountFeature.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

class UiAccountFeatureTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi(false));
    }
};

TEST_F(UiAccountFeatureTest, OwnedAmountsAddTheKindsFeatures) {
    In([&] {
        Array<AcctCliFeature>& f = AcctCliGetCtx()->features;
        f.count = 0;
        // Sorted by id as the account client keeps them: {id, count, used}.
        for (AcctCliFeature e : {AcctCliFeature{2, 3, 2}, AcctCliFeature{3, 1, 1}, AcctCliFeature{4, 5, 0},
                                 AcctCliFeature{5, 2, 3}, AcctCliFeature{36, 4, 1}, AcctCliFeature{44, 2, 0}})
            f.Add(e);
        struct Case {
            u32 kind, owned, nameId;
        } cases[] = {{0, 0, 2076}, {1, 3, 78987}, {2, 5, 2077}, {3, 3, 2074}, {4, 0, 2075}};
        for (const Case& c : cases) {
            EXPECT_EQ(c.owned, UiAccountFeatureOwned(c.kind)) << "kind " << c.kind;
            EXPECT_EQ(c.nameId, UiAccountFeatureNameId(c.kind)) << "kind " << c.kind;
        }
        EXPECT_ED_ASSERT_IN(UiAccountFeatureOwned(5), "UiAccountFeature");
        EXPECT_ED_ASSERT_IN(UiAccountFeatureNameId(5), "UiAccountFeature");
        f.count = 0;
    });
}

TEST(UiAccountFeatureKinds, EveryFeatureIdHasItsKind) {
    struct Case {
        u32 feature, kind;
    } cases[] = {{5, 0}, {36, 1}, {4, 2}, {2, 3}, {44, 3}, {3, 4}, {45, 4}, {0, 5}, {1, 5}, {6, 5}, {35, 5}, {46, 5}};
    for (const Case& c : cases) EXPECT_EQ(c.kind, UiAccountFeatureKind(c.feature)) << "feature " << c.feature;
}

}  // namespace
