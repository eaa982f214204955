// The vendor's other service pages: customisation, the collector, the skill trainer.
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace {

class VnPages : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        StartWithInventory();
    }
    std::vector<std::vector<V>> Got(u32 id) {
        Sync();
        std::vector<std::vector<V>> out;
        const std::vector<Message> got = GameGot();
        for (size_t i = seen_; i < got.size(); i++)
            if (got[i].id == id) out.push_back(got[i].v);
        seen_ = got.size();
        return out;
    }
    HFrame Open(VnOpenRecord record) {
        window_ = Window();
        Send(window_, record);
        return Page(window_, 0);
    }
    HFrame window_ = 0;
};

enum : u32 { kPlain = 940, kFlagged = 941, kOther = 942 };

TEST_F(VnPages, CustomisationListsFlaggedItemsAndAsksThePriceWhenThePlayerCanPay) {
    Ware(kPlain, 11, 1, 5, 0, kBag0, 0);
    Ware(kFlagged, 2, 1, 5, 0x2000000, kBag0, 1);
    Sync();
    Gold(100);
    HFrame page = Open(VnOpenRecord{4, 0, 250, 0, 0, 0, nullptr, nullptr, 0});
    HFrame panel = Child(page, 3), detail = Child(page, 2), button = Child(page, 1);
    EXPECT_EQ(0u, Msg(panel, 71, kPlain)) << "an item without flag 0x2000000 is not listed";
    EXPECT_EQ(1u, Msg(panel, 71, kFlagged));
    EXPECT_EQ(kFlagged, Msg(detail, 74)) << "selected at once";
    EXPECT_FALSE(Enabled(button)) << "100 gold for a price of 250";
    Gold(300);
    EXPECT_TRUE(Enabled(button)) << "gold arrives";
    Press(button);
    const auto sent = Got(0x50);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(4u, sent[0][0].n);
    EXPECT_EQ(250u, sent[0][1].n) << "the price";
    EXPECT_EQ(std::string("\xAD\x03\0\0", 4), sent[0][2].bytes) << "the item (941)";
    EXPECT_FALSE(Enabled(button)) << "while the request is pending";
    Post(VN_NOTICE_DONE, {1});
    EXPECT_TRUE(g_sounds.empty()) << "another kind's answer";
    Post(VN_NOTICE_DONE, {4});
    Post(VN_NOTICE_DONE, {4});
    EXPECT_EQ(std::vector<std::u16string>{IdName(VN_SOUND_CUSTOMIZE)}, g_sounds);
}

}  // namespace
}  // namespace vntest
