// The character appearance summary: what the character select screen needs to show a
// character without loading it (appearance word, campaign, level, professions, last
// location with its instance key, up to five visible items), decoded from and encoded to the
// blob the account keeps through the mission client's summary codec.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

struct UiChSummaryItem {
    u32 id;      // composite item id
    u32 colour;  // colour word
    u32 extra;
};

class UiChSummary {
public:
    UiChSummary();
    // The appearance back to its defaults with the map id; items and flags stay.
    void Reset(u32 mapId);
    // 1 when the blob decodes (8 bytes: the word only; 1 zero byte: empty); a failed decode
    // leaves the summary reset. *converted (optional): the blob was of an old version.
    u32 Decode(u32 bytes, const void* data, u32* converted);
    void Encode(Array<u8>* out) const;
    // Stores the live state -> 1 when it changed, 0 when it was the same.
    u32 Set(u32 pvp, u32 updateLocation, u32 mapId, u32 locationCode, const u32 instanceKey[4], u32 appearance,
            u32 campaign, u32 itemCount, const u32* ids, const u32* colours, const u32* extras, u32 secondProfession,
            u32 level, u32 showAll);
    // 1 and the item, or 0 (all outs 0) past the end; null id or colour is a broken invariant.
    u32 GetItem(u32 index, u32* id, u32* colour, u32* extra) const;
    u32 GetItemCount() const { return m_items.count; }
    // Field 3 of the appearance word.
    u32 GetProfession() const;
    bool HasInstanceKey() const;

    u32 appearance = 0;
    u32 campaign = 1;
    u32 instanceKey[4] = {0, 0, 0, 0};
    u32 level = 0;
    u32 mapId = 0;
    u32 locationCode = 0;
    u32 pvp = 0;
    u32 secondProfession = 0;
    u32 showAll = 0;

private:
    Array<UiChSummaryItem> m_items;
};
