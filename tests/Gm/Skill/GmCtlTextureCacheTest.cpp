// The icon texture cache: references keep entries through trims, the least recently drawn
// unreferenced entries go first, only a draw (a get, or an acquire that takes the texture)
// refreshes an entry, loads name the file by its id name, and the icon module owns the one
// cache of the process.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Gr/GrTexture.h"

using namespace sktest;

namespace {

class GmTextureCache : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        StartLocal();
        In([this] { cache_ = GmCtlTextureCache::Create(); });
    }
    void TearDown() override {
        if (cache_) In([this] { cache_->Destroy(); });
        SkFixture::TearDown();
    }
    std::vector<u32> Order() {
        std::vector<u32> out(8);
        In([&] { cache_->RecencyOrder(out.data(), 8); });
        while (!out.empty() && !out.back()) out.pop_back();
        return out;
    }
    void Acquire(u32 id, bool take) {
        In([&] {
            HGrTexture t = nullptr;
            cache_->Acquire(id, take ? &t : nullptr);
            HandleCloseSafe(t);
        });
    }
    void Get(u32 id) {
        In([&] {
            HGrTexture t = nullptr;
            cache_->Get(id, &t);
            EXPECT_NE(nullptr, t);
            HandleCloseSafe(t);
        });
    }
    void Trim(u32 limit) {
        In([&] { cache_->Trim(limit); });
    }
    GmCtlTextureCache* cache_ = nullptr;
};

TEST_F(GmTextureCache, ReferencesHoldEntriesThroughATrim) {
    Acquire(101, false);
    Acquire(101, false);
    In([this] { cache_->Release(101); });
    Trim(0);
    In([this] {
        EXPECT_EQ(1u, cache_->Count());
        EXPECT_EQ(1, cache_->References(101));
        cache_->Release(101);
        EXPECT_ED_ASSERT_IN(cache_->Release(101), "GmCtlTextureCache");
        EXPECT_ED_ASSERT_IN(cache_->Release(999), "GmCtlTextureCache");
        HGrTexture t = nullptr;
        EXPECT_ED_ASSERT_IN(cache_->Get(101, &t), "GmCtlTextureCache");  // unreferenced
    });
    Trim(1);
    EXPECT_EQ(std::vector<u32>{101}, Order()) << "a limit at the count frees nothing";
    Trim(0);
    EXPECT_TRUE(Order().empty());
}

TEST_F(GmTextureCache, OnlyDrawingRefreshesAnEntryAndTheLeastRecentGoFirst) {
    // A preload is unreferenced and the first to go when nothing drew it.
    In([this] { EXPECT_NE(0u, cache_->Preload(201)); });
    Acquire(202, false);
    Acquire(203, false);
    In([this] {
        cache_->Release(202);
        cache_->Release(203);
        cache_->Preload(202);  // an existing entry keeps its place
    });
    EXPECT_EQ((std::vector<u32>{201, 202, 203}), Order());
    Trim(2);
    EXPECT_EQ((std::vector<u32>{202, 203}), Order());

    // An acquire without the texture keeps the order; one that takes it, and a get, move the
    // entry to the most recent end.
    Acquire(202, false);
    EXPECT_EQ((std::vector<u32>{202, 203}), Order());
    Acquire(203, true);
    Acquire(202, true);
    EXPECT_EQ((std::vector<u32>{203, 202}), Order());
    Get(203);
    EXPECT_EQ((std::vector<u32>{202, 203}), Order());
    In([this] {
        cache_->Release(202);
        cache_->Release(202);
        cache_->Preload(204);
    });
    Trim(2);  // 202 is unreferenced and least recent
    EXPECT_EQ((std::vector<u32>{203, 204}), Order());
    Trim(0);  // 203 is still held
    EXPECT_EQ((std::vector<u32>{203}), Order()) << "referenced entries keep the cache above the limit";
    In([this] { cache_->Release(203); });
}

TEST_F(GmTextureCache, IconsLoadByTheirIdNameAndTakeTheBlankFormat) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(143780, 0, name);
    EXPECT_EQ(0x34A3, name[0]);
    EXPECT_EQ(0x0102, name[1]);
    In([&] {
        // Textures loaded by name are shared: the cache's is the one the id name and flags 0x30
        // give.
        HGrTexture mine = nullptr;
        cache_->Acquire(143780, &mine);
        HGrTexture same = GrTextureLoad(name, 0x30);
        ASSERT_NE(nullptr, mine);
        ASSERT_NE(nullptr, same);
        EXPECT_EQ(IGrTextureGetId(IGrTextureFromHandle(same)), IGrTextureGetId(IGrTextureFromHandle(mine)));
        HandleClose(same);
        HandleClose(mine);
        cache_->Release(143780);

        // With a blank format every later load is a copy of that format and size.
        PutPicture(143782, 32, 16, [](u32, u32) { return 0xFF336699u; });
        const GmCtlTextureCache::Format blank{IMG_FORMAT_ARGB_8888, 64, 64};
        cache_->SetBlankFormat(&blank);
        HGrTexture copy = nullptr;
        cache_->Acquire(143782, &copy);
        ASSERT_NE(nullptr, copy);
        u32 size[2] = {0, 0}, levels = 0, flags = 0;
        IGrTextureFromHandle(copy)->data->Describe(size, &levels, &flags);
        EXPECT_EQ(64u, size[0]);
        EXPECT_EQ(64u, size[1]);
        HandleClose(copy);
        cache_->Release(143782);
        cache_->SetBlankFormat(nullptr);
    });
}

TEST_F(GmTextureCache, TheIconModuleOwnsTheOneCache) {
    In([] {
        const u32 before = GmCtlSkImageModuleUsers();
        GmCtlSkImageModuleStart();
        GmCtlSkImageModuleStart();
        GmCtlTextureCache* cache = GmCtlSkImageCache();
        ASSERT_NE(nullptr, cache);
        const u32 ids[3] = {301, 302, 303};
        GmCtlSkImagePreload(3, ids);
        EXPECT_EQ(3u, cache->Count());
        GmCtlSkImageTrim();  // at most 100 kept
        EXPECT_EQ(3u, cache->Count());
        GmCtlSkImageModuleEnd();
        EXPECT_EQ(cache, GmCtlSkImageCache());
        GmCtlSkImageModuleEnd();
        EXPECT_EQ(before, GmCtlSkImageModuleUsers());
        if (!before) {
            EXPECT_EQ(nullptr, GmCtlSkImageCache());
            EXPECT_ED_ASSERT_IN(GmCtlSkImageModuleEnd(), "GmCtlSkImage");
            EXPECT_ED_ASSERT_IN(GmCtlSkImagePreload(3, ids), "GmCtlSkImage");
        }
    });
}

}  // namespace
