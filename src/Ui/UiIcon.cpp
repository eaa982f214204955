// The icon caches.
#include "Ui/UiIcon.h"

#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Const/Const.h"
#include "Fr/Fr.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"

namespace {
// Keeps icon textures in four least recently used caches and draws slot pictures into the cells of
// image lists. A cache pairs a list in order of use with an index from key to list node, so a
// lookup, a move to the newest end and an eviction need no search. The UiIconGet calls return
// duplicated handles, while the cache holds its own reference until Drop closes it. The drawing
// calls share one list of overlay frames, and until UiIconLoadOverlays has filled it they draw the
// pictures without frames.
const char kUiIconSrc[] = "UiIcon";
}

// Clear calls no virtual member, so it still works here, after the derived part is gone.
UiIconCache::~UiIconCache() { Clear(); }

HGrTexture UiIconCache::Create2(u32, u32) { return 0; }

// A hit moves the node to the newest end; splice keeps iterators valid, so index_ needs no update.
// A miss stores even a null texture, so a picture that could not be made is not tried again until
// its key is forgotten, evicted or cleared.
HGrTexture UiIconCache::Get(u32 key) {
    auto found = index_.find(key);
    if (found != index_.end()) {
        order_.splice(order_.end(), order_, found->second);
        return found->second->texture;
    }
    return Insert(key, Create(key));
}

HGrTexture UiIconCache::Get2(u32 first, u32 second) {
    // Packs both words into one key: (1, 5) becomes 345. The second word must stay below 340,
    // since (1, 340) and (2, 0) would both give 680.
    u32 key = second + first * 340;
    auto found = index_.find(key);
    if (found != index_.end()) {
        order_.splice(order_.end(), order_, found->second);
        return found->second->texture;
    }
    return Insert(key, Create2(first, second));
}

HGrTexture UiIconCache::Insert(u32 key, HGrTexture texture) {
    // At capacity the oldest entry makes room and the count stays, as the new entry takes its
    // place. This needs a capacity of at least 1, or there would be no front entry to drop.
    if (count_ < capacity_) count_++;
    else Drop(order_.begin());
    order_.push_back(Entry{key, texture});
    index_[key] = std::prev(order_.end());
    return texture;
}

// Leaves count_ to the callers: Insert refills the place, Forget subtracts one and Clear sets
// zero. The index entry goes first because its key is read from the list node.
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

// Items: the interface picture of the item's model, coloured as its data block says.
struct ItemCache : UiIconCache {
    ItemCache() : UiIconCache(54) {}
    // An item that does not exist yet is cached as null, so UiIconItemChanged or UiIconForgetItem
    // has to drop that entry before the picture can appear.
    HGrTexture Create(u32 item) override { return ItCliItemExists(item) ? CpsLoadItemUiTexture(item) : 0; }
};
// PvP upgrades and items: the interface picture of the model that the record's first word
// names (no picture for a record without one). No part of the program gives an upgrade's
// variant a picture of its own: it only keeps the variants apart in the cache.
HGrTexture RecordPicture(u32 modelFileId) { return modelFileId ? CpsLoadUiTextureEx(modelFileId, 0) : 0; }
struct PvpUpgradeCache : UiIconCache {
    PvpUpgradeCache() : UiIconCache(54) {}
    HGrTexture Create(u32) override { return 0; }
    HGrTexture Create2(u32 upgrade, u32) override { return RecordPicture(ConstItemPvpGetUpgrade(upgrade)->values[0]); }
};
struct PvpItemCache : UiIconCache {
    PvpItemCache() : UiIconCache(54) {}
    HGrTexture Create(u32 entry) override { return RecordPicture(ConstItemPvpGetItem(entry)->values[0]); }
};
struct SkillCache : UiIconCache {
    SkillCache() : UiIconCache(64) {}
    HGrTexture Create(u32 skill) override { return LoadById(UiSkillTextIdRegional(skill), 80); }
};

ItemCache g_items;
PvpUpgradeCache g_upgrades;
PvpItemCache g_pvpItems;
SkillCache g_skills;

// The caller gets a handle of its own because an eviction closes the cached one at any later Get.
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
        EdAssertFail("item", kUiIconSrc, ED_LINE(113));
        return 0;
    }
    return Dup(g_items.Get(itemId));
}

HGrTexture UiIconGetPvpUpgrade(u32 upgrade, u32 variant) {
    if (!upgrade) {
        EdAssertFail("upgrade", kUiIconSrc, ED_LINE(121));
        return 0;
    }
    return Dup(g_upgrades.Get2(upgrade, variant));
}

HGrTexture UiIconGetPvpItem(u32 pvpItem) {
    if (!pvpItem) {
        EdAssertFail("item", kUiIconSrc, ED_LINE(129));
        return 0;
    }
    return Dup(g_pvpItems.Get(pvpItem));
}

void UiIconForgetItem(u32 itemId) { g_items.Forget(itemId); }

void UiIconItemChanged(u32 itemId) {
    // The entry goes before the notice, so that a window asking for the icon in answer misses the
    // cache and gets a new picture.
    g_items.Forget(itemId);
    FrPostNotice(UI_NOTICE_ICON_CHANGED, (void*)(uintptr_t)itemId, nullptr);
}

void UiIconCacheClear(UiIconCache* cache) {
    if (cache) cache->Clear();
}

namespace {

HFrameImageList g_overlays;
// Loaded by the first locked slot drawn, and freed together with the overlays.
HGrTexture g_locked;

// Leaves the margin free on all four sides: a margin of 4 puts a 48 x 48 picture at (4, 4), and 0
// fills the 56 x 56 cell. A null texture leaves the cell as it was.
void Blit(HFrameImageList list, u32 cell, HGrTexture texture, u32 margin) {
    if (!texture) return;
    const u32 offset[2] = {margin, margin};
    const u32 rect[4] = {0, 0, 56 - 2 * margin, 56 - 2 * margin};
    FrImageListBlitToCell(list, cell, offset, texture, rect, 0, 0);
}

void Overlay(HFrameImageList list, u32 cell, u32 overlayCell, u32 mode) {
    if (g_overlays) FrImageListCopyCell(list, cell, g_overlays, overlayCell, mode);
}

}  // namespace

void UiIconLoadOverlays() {
    if (g_overlays) {
        EdAssertFail("overlays", kUiIconSrc, ED_LINE(165));
        return;
    }
    const u32 cell[2] = {56, 56}, size[2] = {256, 128};
    g_overlays = FrImageListLoad(0, 7, 18, cell, size, UiIdName(104946), 5);
}

// Both handles are set to null, so that the overlays can be loaded again and the next locked slot
// reloads its picture.
void UiIconFreeOverlays() {
    HandleCloseSafe(g_overlays);
    g_overlays = nullptr;
    HandleCloseSafe(g_locked);
    g_locked = nullptr;
}

HFrameImageList UiIconCreateImageList(u32 count, u32 flags) {
    const u32 cell[2] = {56, 56};
    bool two = flags & 1;
    HFrameImageList list = FrImageListCreate(two ? 15 : 21, two ? 7 : 0, two ? 18 : 0x100000, cell, count);
    if (!list) return nullptr;
    FrImageListAddPlane(list, 0, 7, two ? 18 : 0);
    FrImageListSetMaterialFlags(list, 2, 0);
    // The callers draw into cells 0 to count - 1 at once.
    for (u32 i = 0; i < count; i++) FrImageListAllocCell(list);
    return list;
}

// Layers build up in order: picture, frame, extra overlays, then dimming. The locked flag wins
// over the skill id, so flags 0x5 draw the locked picture with frame 0 and then dim both.
void UiIconDrawSkill(HFrameImageList list, u32 cell, u32 skillId, u32 flags) {
    if (flags & UI_ICON_LOCKED) {
        if (!g_locked) g_locked = GrTextureLoad(UiIdName(122685), 0);
        Blit(list, cell, g_locked, 0);
        Overlay(list, cell, 0, 2);
    } else if (skillId) {
        // This is the cache's own reference, not a duplicate, so it must not be closed here.
        HGrTexture icon = g_skills.Get(skillId);
        Blit(list, cell, icon, 4);
        Overlay(list, cell, 0, 2);
        // Elite skills carry a border of their own.
        const ConstSkillRec* skill = ConstSkillGet(skillId);
        if (skill && (skill->flags & 4)) Overlay(list, cell, 2, 3);
    } else {
        Overlay(list, cell, 1, 2);
    }
    if (flags & UI_ICON_OVERLAY_4) Overlay(list, cell, 4, 3);
    if (flags & UI_ICON_OVERLAY_3) Overlay(list, cell, 3, 3);
    if (flags & UI_ICON_DISABLED) {
        float extent[2], half[2];
        // Dimming comes last because it takes the finished cell as a texture, changes its colours
        // and writes it back, frames included.
        HGrTexture t = FrImageListGetCellTexture(list, cell, extent, half);
        if (!t) return;
        GrTextureAdjustColor(t, 0.0f, 1.0f, 0.0f, 0.25f, 1.0f);
        const u32 origin[2] = {0, 0};
        FrImageListSetCell(list, cell, t, origin, 0, 0);
        HandleClose(t);
    }
}

void UiIconDrawFile(HFrameImageList list, u32 cell, const wchar* name) {
    if (!name || !name[0]) {
        EdAssertFail("name", kUiIconSrc, ED_LINE(219));
        return;
    }
    HGrTexture t = GrTextureLoad(name, 80);
    Blit(list, cell, t, 0);
    // This texture belongs to the function, unlike a cached icon. If the load gave null, Blit
    // skipped it and the cell still gets its frame.
    HandleCloseSafe(t);
    Overlay(list, cell, 0, 2);
}
