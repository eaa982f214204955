// The icon caches: least recently used eviction at each cache's capacity, a hit that
// refreshes an entry, forgetting and clearing, the textures the caches hold, and the keys
// that are broken invariants.
#include <vector>

#include "Av/Cps.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Const/Const.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCliTestHarness.h"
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
        if (code == UI_NOTICE_ICON_CHANGED) told = (u32)(uintptr_t)in;  // the id itself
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

namespace {

// The pictures of the item and PvP caches, drawn side by side in a frame: each is the
// interface picture (stream 1) of the model file that the item's data block or the PvP
// record's first word names.
const u32 kItemModel = 0x6101, kUpgradeModel = 0x6102, kPvpItemModel = 0x6103;
const u32 kItem = 41, kUpgrade = 5, kPvpItem = 7;
HGrTexture g_icons[3];

u32 IconsProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_DRAW && (((const FrDrawRecord*)in)->layers & 0x20)) {
        for (u32 i = 0; i < 3; i++) {
            if (!g_icons[i]) continue;
            const u32 op = 7, arg = 402;
            HGrMaterial m = GrMaterialCreate(1, &g_icons[i], &op, &arg, nullptr, nullptr, 992, 0);
            const float rect[4] = {i * 80.0f, 0, i * 80.0f + 64, 64}, extent[2] = {1, 1}, origin[2] = {0, 0};
            FrAddMaterialQuad(r->frame, rect, m, extent, origin, 5, nullptr);
            HandleClose(m);
        }
    }
    return FrDefProc(r, in, out);
}

u32 ItemData(u32 item, CpsItemData* out) {
    if (!ItCliItemExists(item)) return 0;
    const ItCliItemData* d = ItCliGetItemData(item);
    *out = CpsItemData{d->modelFileId, d->type, d->byte, d->word, d->value, d->flags};
    return 1;
}

class UiIconPictureTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // The item client's messages on the game channel, as the item tests have them.
        svctest::AddItemFormats();
        MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
        bool items = ch && MsgChannelGetInFormat(ch, 0x162);
        if (ch) MsgChannelRelease(ch);
        if (!items) ItCliMsgRegister();
        ASSERT_EQ(1u, StartUi(true, [] {
            PutBmp(kItemModel, 64, 64, 0xD02020, 1);
            PutBmp(kUpgradeModel, 64, 64, 0x20C040, 1);
            PutBmp(kPvpItemModel, 64, 64, 0x3050E0, 1);
        }));
        In([&] {
            CpsServices services = {};
            services.getItemData = ItemData;  // as the client answers the composites
            CpsSetServices(&services);
            ConstPvpUpgradeRec upgrade = {{kUpgradeModel, 1}, nullptr};
            ConstItemPvpTestSetUpgrade(kUpgrade, &upgrade);
            ConstPvpItemRec pvp = {{kPvpItemModel, 1}};
            ConstItemPvpTestSetItem(kPvpItem, &pvp);
            // The item's base message: its model file and type.
            std::string rec = ittest::ItemRecord(0x162, {kItem, kItemModel, 0, 0, 0, 0, 0, 0, 0});
            MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
            ASSERT_NE(nullptr, channel);
            const MsgInFormat* f = MsgChannelGetInFormat(channel, 0x162);
            EXPECT_TRUE(f && f->handler(rec.data(), nullptr) == 1);
            MsgChannelRelease(channel);
        });
    }
    void TearDown() override {
        if (ctx_)
            In([&] {
                for (HGrTexture& t : g_icons) HandleCloseSafe(t), t = nullptr;
                for (u32 c : {UI_ICON_CACHE_ITEM, UI_ICON_CACHE_PVP_UPGRADE, UI_ICON_CACHE_PVP_ITEM})
                    UiIconCacheClear(UiIconGetCache(c));
                ConstItemPvpTestSetUpgrade(kUpgrade, nullptr);
                ConstItemPvpTestSetItem(kPvpItem, nullptr);
                CpsSetServices(nullptr);
            });
        UiFixture::TearDown();
    }
};

TEST_F(UiIconPictureTest, ItemAndPvpIconsShowTheirModelsPictures) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    HFrame icons = 0;
    In([&] {
        ASSERT_TRUE(ItCliItemExists(kItem));
        g_icons[0] = UiIconGetItem(kItem);
        g_icons[1] = UiIconGetPvpUpgrade(kUpgrade, 2);
        g_icons[2] = UiIconGetPvpItem(kPvpItem);
        for (HGrTexture t : g_icons) EXPECT_NE(nullptr, t);
        icons = FrCreate(Root(), 0, 76, IconsProc, 0, nullptr);
        FrSetRectAnchored(icons, FrPoint{300, 300}, FrSize{240, 64});
    });
    Frames(4);
    const u32 want[3] = {0xD02020, 0x20C040, 0x3050E0};
    for (u32 i = 0; i < 3; i++) {
        u32 got = Pixel(300 + i * 80 + 32, 768 - 332);
        EXPECT_TRUE(Near(got, want[i], 40)) << i << ": " << std::hex << got;
    }
    // An unknown item, and a PvP record without a model, have no picture.
    In([&] {
        EXPECT_EQ(nullptr, UiIconGetItem(kItem + 1));
        EXPECT_EQ(nullptr, UiIconGetPvpItem(kPvpItem + 1));
        FrDestroy(icons);
    });
}

}  // namespace
