// Icon pictures of the windows: four bounded caches of icon textures (items, PvP upgrades,
// PvP items, skills) that evict the least recently used entry.
#pragma once
#include <list>
#include <unordered_map>

#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"

class UiIconCache {
public:
    explicit UiIconCache(u32 capacity) : capacity_(capacity) {}
    virtual ~UiIconCache();
    UiIconCache(const UiIconCache&) = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;

    // The texture for a one-word key (the cache keeps the reference it gets).
    virtual HGrTexture Create(u32 key) = 0;
    // The texture for a two-word key; only the PvP upgrade cache makes them.
    virtual HGrTexture Create2(u32 first, u32 second);

    // The cached texture (the cache's own reference), made on a miss.
    HGrTexture Get(u32 key);
    HGrTexture Get2(u32 first, u32 second);
    void Forget(u32 key);
    void Clear();
    u32 Count() const { return count_; }
    u32 Capacity() const { return capacity_; }
    bool Holds(u32 key) const { return index_.count(key) != 0; }

private:
    struct Entry {
        u32 key;
        HGrTexture texture;
    };
    HGrTexture Insert(u32 key, HGrTexture texture);
    void Drop(std::list<Entry>::iterator at);

    u32 capacity_;
    u32 count_ = 0;
    std::list<Entry> order_;  // least recently used first
    std::unordered_map<u32, std::list<Entry>::iterator> index_;
};

enum : u32 {
    UI_ICON_CACHE_ITEM = 0,
    UI_ICON_CACHE_PVP_UPGRADE = 1,
    UI_ICON_CACHE_PVP_ITEM = 2,
    UI_ICON_CACHE_SKILL = 3,
    UI_NOTICE_ICON_CHANGED = 0x10000171,  // in: the item id itself
};
UiIconCache* UiIconGetCache(u32 which);

// New handles to icon textures (the caller closes them).
HGrTexture UiIconGetItem(u32 itemId);
HGrTexture UiIconGetPvpUpgrade(u32 upgrade, u32 variant);
HGrTexture UiIconGetPvpItem(u32 pvpItem);
void UiIconForgetItem(u32 itemId);
// Forgets the item's icon and tells the windows (UI_NOTICE_ICON_CHANGED).
void UiIconItemChanged(u32 itemId);
void UiIconCacheClear(UiIconCache* cache);

// ---- the 56 x 56 slot pictures ----
enum : u32 {
    UI_ICON_DISABLED = 0x1,  // the cell is dimmed
    UI_ICON_LOCKED = 0x4,    // the locked-slot picture instead of a skill
    UI_ICON_OVERLAY_3 = 0x8,
    UI_ICON_OVERLAY_4 = 0x10,
};
// Loads the shared overlay frames (once; a second load is a broken invariant) and frees them.
void UiIconLoadOverlays();
void UiIconFreeOverlays();
// A new image list of `count` cells of 56 x 56 (flags bit 0: the 15 format with two planes).
HFrameImageList UiIconCreateImageList(u32 count, u32 flags);
// Draws a skill slot (skill 0: an empty slot) into a cell.
void UiIconDrawSkill(HFrameImageList list, u32 cell, u32 skillId, u32 flags);
// Draws a picture (by file name) into a cell with the normal frame.
void UiIconDrawFile(HFrameImageList list, u32 cell, const wchar* name);
