// The purchase panel: which offer an account gets, and what the reply's flags change.
#include <string>
#include <vector>

#include "Ui/UiChPurchase.h"
#include "Ui/UiTestHarness.h"

namespace {

std::vector<std::pair<u32, u32>> g_features;

u32 Feature(u32 id) {
    for (auto& f : g_features)
        if (f.first == id) return f.second;
    return 0;
}

constexpr u64 B(u32 bit) { return 1ull << bit; }

}  // namespace

// The first row whose conditions hold: an account that owns more gets the next product, and
// one that owns everything (features reached included) gets none (100).
TEST(UiChPurchase, TheOfferFollowsWhatTheAccountLacks) {
    const u64 all1 = B(0) | B(1) | B(2), all2 = 0x3F80 | B(17) | B(33);
    struct Case {
        u64 mask1, mask2;
        std::vector<std::pair<u32, u32>> features;
        u32 want;
    } cases[] = {
        {0, 0, {}, 31},
        {B(0), 0x3F80, {}, 14},
        {B(0) | B(2), 0, {}, 7},
        {all1, 0x3F80, {}, 17},
        {all1, 0x3F80 | B(17), {}, 87},
        {all1, 0x3F80 | B(17), {{91, 2}}, 61},
        {all1, 0x3F80 | B(17), {{91, 2}, {90, 2}}, 62},
        {all1, 0x3F80 | B(17), {{91, 2}, {90, 2}, {93, 1}}, 19},
        {all1, 0x3F80 | B(17), {{91, 2}, {90, 2}, {93, 1}, {1, 5}}, 56},
        {all1, all2, {{91, 2}, {90, 2}, {93, 1}, {1, 5}}, 49},
        {all1, all2, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}}, 50},
        {all1, all2, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}, {29, 1}}, 51},
        {all1, all2, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}, {29, 1}, {30, 1}}, 52},
        {all1, all2, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}, {29, 1}, {30, 1}, {31, 1}}, 53},
        {all1, all2, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}, {29, 1}, {30, 1}, {31, 1}, {32, 1}}, 100},
        // Every campaign of the second mask but none of the first: the first row needs both
        // lacking, so the next product is offered.
        {0, 0x3F80 | B(17), {}, 14},
    };
    for (const Case& c : cases) {
        g_features = c.features;
        EXPECT_EQ(c.want, UiChPurchaseChooseOffer(c.mask1, c.mask2, Feature)) << c.want;
    }
}

// The reply's flags: none change nothing and the offer's picture stays; 0x800 shows offer
// 87's picture with the text moved to the title's place; 0x4 its own large picture.
TEST(UiChPurchase, FlagsPickTextsAndPicture) {
    u32 first = 0, second = 0, file = 0, side = 0, part[4];
    bool swapped = true;
    EXPECT_FALSE(UiChPurchaseFlagTexts(0, 0, &first, &second, &swapped));
    UiChPurchasePicture(0, 100, 0, &file, part, &side);
    EXPECT_EQ(344384u, file);
    EXPECT_EQ((std::vector<u32>{20, 0, 216, 256}), std::vector<u32>(part, part + 4));

    ASSERT_TRUE(UiChPurchaseFlagTexts(0x800, 0, &first, &second, &swapped));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(88094u, first);
    EXPECT_EQ(94065u, second);
    UiChPurchasePicture(0x800, 100, 0, &file, part, &side);
    EXPECT_EQ(369091u, file);
    EXPECT_EQ(244u, part[2]);

    // 0x100 reads differently with and without bit 17 of the second mask only in its order.
    ASSERT_TRUE(UiChPurchaseFlagTexts(0x180, 0, &first, &second, &swapped));
    EXPECT_EQ(92305u, first);
    ASSERT_TRUE(UiChPurchaseFlagTexts(0x180, B(17), &first, &second, &swapped));
    EXPECT_EQ(92301u, first);

    UiChPurchasePicture(0x4, 7, 0, &file, part, &side);
    EXPECT_EQ(347724u, file);
    EXPECT_EQ(512u, side);
    EXPECT_EQ((std::vector<u32>{249, 0, 263, 392}), std::vector<u32>(part, part + 4));
}
