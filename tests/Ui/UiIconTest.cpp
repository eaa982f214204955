// The icon caches: least recently used eviction at each cache's capacity, a hit that
// refreshes an entry, forgetting and clearing, the textures the caches hold, and the keys
// that are broken invariants.
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Gr/GrTexture.h"
#include "Support/TestAssert.h"
#include "Ui/UiIcon.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

// A cache whose textures are small blank ones, counting what it makes.
struct CountingCache : UiIconCache {
    explicit CountingCache(u32 capacity) : UiIconCache(capacity) {}
    std::vector<u32> made;
    HGrTexture Create(u32 key) override {
        made.push_back(key);
        const u32 size[2] = {4, 4};
        return GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 0, 0);
    }
};

class UiIconTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi(false));
    }
};

TEST_F(UiIconTest, EvictsTheLeastRecentlyUsedAtCapacity) {
    In([&] {
        u32 blocks = 0, liveBefore = 0, live = 0;
        HandleTableGetCounts(&blocks, &liveBefore);
        {
            CountingCache cache(54);
            for (u32 k = 1; k <= 54; k++) cache.Get(k);
            EXPECT_EQ(54u, cache.Count());
            // Key 1 used again: it moves to the recent end; nothing is made or evicted.
            HGrTexture first = cache.Get(1);
            EXPECT_EQ(first, cache.Get(1));
            EXPECT_EQ(54u, cache.made.size());
            // The 55th key evicts key 2, now the least recently used, and its texture.
            cache.Get(55);
            EXPECT_EQ(54u, cache.Count());
            EXPECT_FALSE(cache.Holds(2));
            EXPECT_TRUE(cache.Holds(1));
            EXPECT_TRUE(cache.Holds(55));
            HandleTableGetCounts(&blocks, &live);
            EXPECT_EQ(liveBefore + 54, live);
            // Forgetting lowers the count; a cleared cache fills up again before evicting.
            cache.Forget(55);
            EXPECT_EQ(53u, cache.Count());
            cache.Clear();
            EXPECT_EQ(0u, cache.Count());
            HandleTableGetCounts(&blocks, &live);
            EXPECT_EQ(liveBefore, live);
            for (u32 k = 100; k < 154; k++) cache.Get(k);
            EXPECT_EQ(54u, cache.Count());
            EXPECT_TRUE(cache.Holds(100));
        }
        HandleTableGetCounts(&blocks, &live);
        EXPECT_EQ(liveBefore, live);  // the cache's end closes what it held
    });
}

TEST_F(UiIconTest, TheFourCachesAndTheirKeys) {
    In([&] {
        EXPECT_EQ(54u, UiIconGetCache(UI_ICON_CACHE_ITEM)->Capacity());
        EXPECT_EQ(54u, UiIconGetCache(UI_ICON_CACHE_PVP_UPGRADE)->Capacity());
        EXPECT_EQ(54u, UiIconGetCache(UI_ICON_CACHE_PVP_ITEM)->Capacity());
        EXPECT_EQ(64u, UiIconGetCache(UI_ICON_CACHE_SKILL)->Capacity());
        // A PvP upgrade is kept under variant + entry x 340.
        UiIconCache* upgrades = UiIconGetCache(UI_ICON_CACHE_PVP_UPGRADE);
        UiIconCacheClear(upgrades);
        HandleCloseSafe(UiIconGetPvpUpgrade(3, 7));
        EXPECT_TRUE(upgrades->Holds(3 * 340 + 7));
        UiIconCacheClear(upgrades);
        EXPECT_EQ(0u, upgrades->Count());
        // Item, upgrade entry and PvP item 0 are broken invariants.
        EXPECT_ED_ASSERT_IN(UiIconGetItem(0), "UiIcon");
        EXPECT_ED_ASSERT_IN(UiIconGetPvpUpgrade(0, 1), "UiIcon");
        EXPECT_ED_ASSERT_IN(UiIconGetPvpItem(0), "UiIcon");
    });
}

TEST_F(UiIconTest, AChangedItemLeavesTheCacheAndIsAnnounced) {
    g_watched = {UI_NOTICE_ICON_CHANGED};
    StopUi();
    ASSERT_EQ(1u, StartUi(false));
    u32 told = 0;
    g_onNotice = [&](u32 code, void* in, void*) {
        if (code == UI_NOTICE_ICON_CHANGED) told = *(const u32*)in;
    };
    In([&] {
        UiIconCache* items = UiIconGetCache(UI_ICON_CACHE_ITEM);
        HandleCloseSafe(UiIconGetItem(77));  // an unknown item has no picture but keeps its place
        EXPECT_TRUE(items->Holds(77));
        UiIconItemChanged(77);
        EXPECT_FALSE(items->Holds(77));
    });
    EXPECT_EQ(77u, told);
}

}  // namespace

namespace {

// The slots' image lists and their shared overlay frames.
class UiIconSlotTest : public UiFixture {
protected:
    HFrameImageList list_ = nullptr;
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi(true, [] { PutBmp(104946, 256, 128, 0xE020E0); }));  // the overlay frames
        In([&] {
            UiIconLoadOverlays();
            list_ = UiIconCreateImageList(2, 1);
        });
    }
    void TearDown() override {
        if (ctx_)
            In([&] {
                HandleCloseSafe(list_);
                UiIconFreeOverlays();
            });
        UiFixture::TearDown();
    }
};

// The overlay frames load once; a picture without a name is a broken invariant. (Drawing
// the slots is not checked by its pixels here: a copy from the overlay picture before its
// read completes trips the graphics core's texture job queue.)
TEST_F(UiIconSlotTest, OverlaysLoadOnceAndPicturesNeedAName) {
    In([&] {
        EXPECT_ED_ASSERT_IN(UiIconLoadOverlays(), "UiIcon");
        EXPECT_ED_ASSERT_IN(UiIconDrawFile(list_, 0, u""), "UiIcon");
        EXPECT_ED_ASSERT_IN(UiIconDrawFile(list_, 0, nullptr), "UiIcon");
    });
}

}  // namespace
