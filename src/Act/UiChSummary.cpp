// The character appearance summary and its blob.
#include "Act/UiChSummary.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "MsCli/MsCli.h"

namespace {

// Holds a character's summary in memory and moves it between three forms: stored bytes, the
// codec's record and live game values. Decode goes from bytes through the record to the fields,
// and Encode goes back the same way. Set takes live values, brings them to the form that is kept,
// compares that with the current fields and replaces them only on a difference. Decode and Set
// both empty the item list before refilling it, while Reset works on the scalar fields alone.
const char kSrc[] = "UiChSummary";
// The location code of a summary without one: the bytes "bwen".
const u32 kNoLocation = 'b' | 'w' << 8 | 'e' << 16 | (u32)'n' << 24;
const u32 kMapNone = 877;
// The largest blob a character record carries, and the most items a blob holds.
const u32 kBlobMax = 64;
const u32 kItemMax = 5;
// The widest id that Encode can store, since it keeps the low 16 bits of an id; Set tests against
// it before an item is kept.
const u32 kItemIdMax = 0xFFFF;

}  // namespace

UiChSummary::UiChSummary() {
    m_items.InitGrow21();
    // Reset does not assign pvp or showAll, so their starting zeros come from the initialisers in
    // the class.
    Reset(0);
}

void UiChSummary::Reset(u32 map) {
    appearance = 0;
    campaign = 1;
    level = 0;
    mapId = map;
    locationCode = kNoLocation;
    secondProfession = 0;
    memset(instanceKey, 0, sizeof instanceKey);
}

u32 UiChSummary::Decode(u32 bytes, const void* data, u32* converted) {
    if (converted) *converted = 0;
    if (bytes > kBlobMax) {
        LogPrintf(2, "UiChSummary: a summary of %u bytes is longer than %u; refused", bytes, kBlobMax);
        Reset(0);
        return 0;
    }
    // Only the first four of the eight bytes are read. memcpy is used because data need not be
    // aligned for a u32.
    if (bytes == 8 && data) {
        Reset(0);
        memcpy(&appearance, data, 4);
        return 1;
    }
    if (bytes == 1 && data && ((const u8*)data)[0] == 0) {
        Reset(0);
        return 1;
    }
    CharSummaryRec r;
    u32 upgraded = 0;
    // A null pointer is caught before the codec runs, and no field is taken from r until the codec
    // reports success.
    if (!data || !MsCliDecodeCharSummary(bytes, data, &r, &upgraded)) {
        Reset(0);
        return 0;
    }
    if (converted) *converted = upgraded;
    appearance = r.word0;
    campaign = r.kind;
    memcpy(instanceKey, r.words, sizeof instanceKey);
    level = r.fieldE;
    mapId = r.valueA;
    // 877 itself passes unchanged, while 900, for example, is logged and becomes 877.
    if (mapId > kMapNone) {
        LogPrintf(2, "UiChSummary: map %u of a summary is out of range; read as no map", mapId);
        mapId = kMapNone;
    }
    locationCode = r.valueB;
    pvp = r.flag9;
    secondProfession = r.fieldF;
    showAll = r.flag14;
    m_items.Truncate(0);
    for (u32 i = 0; i < r.entryCount; i++) m_items.Add(UiChSummaryItem{r.entryA[i], r.entryB[i], r.entryC[i]});
    return 1;
}

// Values are cut to their stored width by masks, not clamped: level 20 stays 20, but level 33
// would be stored as 1.
void UiChSummary::Encode(Array<u8>* out) const {
    CharSummaryRec r;
    // Zeroing first gives the item slots beyond entryCount a defined content when the record is
    // handed to the codec.
    memset(&r, 0, sizeof r);
    r.word0 = appearance;
    r.kind = campaign & 15;
    memcpy(r.words, instanceKey, sizeof r.words);
    r.entryCount = m_items.count < 5 ? m_items.count : 5;
    for (u32 i = 0; i < r.entryCount; i++) {
        r.entryA[i] = m_items.data[i].id & 0xFFFF;
        r.entryB[i] = m_items.data[i].colour & 0xFFFF;
        r.entryC[i] = m_items.data[i].extra & 0xFF;
    }
    r.fieldE = level & 31;
    r.valueA = mapId & 0xFFFF;
    r.valueB = locationCode;
    r.flag9 = pvp ? 1 : 0;
    r.fieldF = secondProfession & 15;
    r.flag14 = showAll ? 1 : 0;
    MsCliEncodeCharSummary(&r, out);
}

u32 UiChSummary::Set(u32 isPvp, u32 updateLocation, u32 map, u32 location, const u32 key[4], u32 word, u32 campaignIn,
                     u32 itemCount, const u32* ids, const u32* colours, const u32* extras, u32 profession2, u32 levelIn,
                     u32 showAllIn) {
    // This must come before the filtering loop, because the local items array has room for
    // kItemMax entries.
    if (itemCount > kItemMax) {
        LogPrintf(2, "UiChSummary: %u items given, the first %u kept", itemCount, kItemMax);
        itemCount = kItemMax;
    }
    // A player-versus-player character's campaign 1 is kept as 0; compared as kept, so that the
    // same state given twice reads as unchanged.
    u32 keptCampaign = (isPvp && campaignIn == 1) ? 0 : campaignIn;
    // Items whose id does not fit the blob are dropped rather than stored as another item.
    UiChSummaryItem items[kItemMax];
    u32 kept = 0;
    for (u32 i = 0; i < itemCount; i++) {
        if (ids[i] > kItemIdMax) {
            LogPrintf(2, "UiChSummary: item id %u does not fit a summary; dropped", ids[i]);
            continue;
        }
        items[kept++] = UiChSummaryItem{ids[i], colours[i], extras[i]};
    }
    // The count comparison also protects the item loop below, which indexes m_items.data up to
    // kept and runs only while same holds.
    bool same = pvp == isPvp && appearance == word && level == levelIn && campaign == keptCampaign &&
                secondProfession == profession2 && m_items.count == kept;
    // Without updateLocation the caller's map, key and location are neither compared nor stored.
    if (same && updateLocation)
        same = memcmp(instanceKey, key, sizeof instanceKey) == 0 && mapId == map && locationCode == location;
    // Items are compared by position, so the same items in another order count as a change.
    for (u32 i = 0; same && i < kept; i++) {
        const UiChSummaryItem& it = m_items.data[i];
        same = it.id == items[i].id && it.colour == items[i].colour && it.extra == items[i].extra;
    }
    if (same) return 0;
    // The range test comes first so that ConstMissionGet is not asked about map 877 or above. A
    // map with bit 0x400 leaves the previous location in place while the other fields are still
    // stored.
    if (updateLocation && (map >= kMapNone || !(ConstMissionGet(map)->values[4] & 0x400))) {
        mapId = map;
        memcpy(instanceKey, key, sizeof instanceKey);
        locationCode = location;
    }
    appearance = word;
    level = levelIn;
    campaign = keptCampaign;
    secondProfession = profession2;
    pvp = isPvp;
    showAll = showAllIn;
    m_items.Truncate(0);
    for (u32 i = 0; i < kept; i++) m_items.Add(items[i]);
    return 1;
}

u32 UiChSummary::GetItem(u32 index, u32* id, u32* colour, u32* extra) const {
    if (!id || !colour) EdAssertFail("", kSrc, ED_LINE(118));
    if (index >= m_items.count) {
        *id = *colour = 0;
        if (extra) *extra = 0;
        return 0;
    }
    *id = m_items.data[index].id;
    *colour = m_items.data[index].colour;
    if (extra) *extra = m_items.data[index].extra;
    return 1;
}

// Bits 20 to 23 hold the value: an appearance of 0x00A12345 gives 0xA, which is 10.
u32 UiChSummary::GetProfession() const { return (appearance >> 20) & 15; }

bool UiChSummary::HasInstanceKey() const {
    return instanceKey[0] || instanceKey[1] || instanceKey[2] || instanceKey[3];
}
