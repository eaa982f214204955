// The icon caches.
#include "Ui/UiIcon.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Fr/Fr.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"

namespace {
const char kSrc[] = "UiIcon";
}

UiIconCache::~UiIconCache() { Clear(); }

HGrTexture UiIconCache::Create2(u32, u32) { return 0; }

HGrTexture UiIconCache::Get(u32 key) {
    auto found = index_.find(key);
    if (found != index_.end()) {
        order_.splice(order_.end(), order_, found->second);
        return found->second->texture;
    }
    return Insert(key, Create(key));
}

HGrTexture UiIconCache::Get2(u32 first, u32 second) {
    u32 key = second + first * 340;
    auto found = index_.find(key);
    if (found != index_.end()) {
        order_.splice(order_.end(), order_, found->second);
        return found->second->texture;
    }
    return Insert(key, Create2(first, second));
}

HGrTexture UiIconCache::Insert(u32 key, HGrTexture texture) {
    if (count_ < capacity_) count_++;
    else Drop(order_.begin());
    order_.push_back(Entry{key, texture});
    index_[key] = std::prev(order_.end());
    return texture;
}

void UiIconCache::Drop(std::list<Entry>::iterator at) {
    if (at->texture) HandleClose(at->texture);
    index_.erase(at->key);
    order_.erase(at);
}

void UiIconCache::Forget(u32 key) {
    auto found = index_.find(key);
    if (found == index_.end()) return;
    Drop(found->second);
    count_--;
}

void UiIconCache::Clear() {
    while (!order_.empty()) Drop(order_.begin());
    count_ = 0;
}

namespace {

HGrTexture LoadById(u32 fileId, u32 flags) { return fileId ? GrTextureLoad(UiIdName(fileId), flags) : 0; }

// Items: the icon picture of the item's model file.
struct ItemCache : UiIconCache {
    ItemCache() : UiIconCache(54) {}
    HGrTexture Create(u32 item) override {
        const ItCliItemData* d = ItCliItemExists(item) ? ItCliGetItemData(item) : nullptr;
        return d ? LoadById(d->modelFileId, 80) : 0;
    }
};
// PvP upgrades and items: their pictures come from the agents' texture builder, which has
// no picture for them yet; the caches keep the place (and the count) of each.
struct PvpUpgradeCache : UiIconCache {
    PvpUpgradeCache() : UiIconCache(54) {}
    HGrTexture Create(u32) override { return 0; }
    HGrTexture Create2(u32, u32) override { return 0; }
};
struct PvpItemCache : UiIconCache {
    PvpItemCache() : UiIconCache(54) {}
    HGrTexture Create(u32) override { return 0; }
};
struct SkillCache : UiIconCache {
    SkillCache() : UiIconCache(64) {}
    HGrTexture Create(u32 skill) override { return LoadById(UiSkillTextIdRegional(skill), 80); }
};

ItemCache g_items;
PvpUpgradeCache g_upgrades;
PvpItemCache g_pvpItems;
SkillCache g_skills;

HGrTexture Dup(HGrTexture t) { return t ? HandleDuplicate(t) : 0; }

}  // namespace

UiIconCache* UiIconGetCache(u32 which) {
    switch (which) {
    case UI_ICON_CACHE_ITEM: return &g_items;
    case UI_ICON_CACHE_PVP_UPGRADE: return &g_upgrades;
    case UI_ICON_CACHE_PVP_ITEM: return &g_pvpItems;
    case UI_ICON_CACHE_SKILL: return &g_skills;
    default: return nullptr;
    }
}

HGrTexture UiIconGetItem(u32 itemId) {
    if (!itemId) {
        EdAssertFail("item", kSrc, ED_LINE(113));
        return 0;
    }
    return Dup(g_items.Get(itemId));
}

HGrTexture UiIconGetPvpUpgrade(u32 upgrade, u32 variant) {
    if (!upgrade) {
        EdAssertFail("upgrade", kSrc, ED_LINE(121));
        return 0;
    }
    return Dup(g_upgrades.Get2(upgrade, variant));
}

HGrTexture UiIconGetPvpItem(u32 pvpItem) {
    if (!pvpItem) {
        EdAssertFail("item", kSrc, ED_LINE(129));
        return 0;
    }
    return Dup(g_pvpItems.Get(pvpItem));
}

HGrTexture UiIconGetSkill(u32 skillId) { return Dup(g_skills.Get(skillId)); }

void UiIconForgetItem(u32 itemId) { g_items.Forget(itemId); }

void UiIconItemChanged(u32 itemId) {
    g_items.Forget(itemId);
    FrPostNotice(UI_NOTICE_ICON_CHANGED, &itemId, nullptr);
}

void UiIconCacheClear(UiIconCache* cache) {
    if (cache) cache->Clear();
}
