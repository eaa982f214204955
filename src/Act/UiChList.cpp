// The character select screen's working list and its saved slot order.
#include "Act/UiChList.h"

#include <string.h>

#include "Act/UiChSummary.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Pr/Pr.h"

namespace {

const char kSrc[] = "UiChList";
// The saved order's string holds at most this many UTF-16 units, two bytes each.
const u32 kOrderUnits = 255;
const u32 kOrderBytes = 2 * kOrderUnits;

using After = u32 (*)(const UiChListEntry*, const UiChListEntry*);

bool Named(const UiChListEntry* e) { return e->summary.name[0] != 0; }

u32 AfterByName(const UiChListEntry* a, const UiChListEntry* b) {
    return StrCmpW(a->summary.name, b->summary.name, GC_NAME_CHARS) > 0;
}

u32 AfterByOrder(const UiChListEntry* a, const UiChListEntry* b) { return a->order > b->order; }

void Swap(UiChListEntry* a, UiChListEntry* b) {
    UiChListEntry t = *a;
    *a = *b;
    *b = t;
}

// Quicksort without recursion: the middle entry is the pivot; the larger part waits on the
// stack while the smaller one is sorted, so the stack stays logarithmic. Each pass places its
// pivot, so an inconsistent comparison cannot keep it from ending.
void Sort(UiChListEntry* a, u32 n, After after) {
    struct Range {
        u32 lo, hi;
    };
    Array<Range> stack;
    stack.Add(Range{0, n});
    while (stack.count) {
        Range r = stack.data[--stack.count];
        while (r.hi - r.lo > 1) {
            Swap(&a[r.lo], &a[r.lo + (r.hi - r.lo) / 2]);
            u32 m = r.lo;
            for (u32 i = r.lo + 1; i < r.hi; i++)
                if (!after(&a[i], &a[r.lo])) Swap(&a[++m], &a[i]);
            Swap(&a[r.lo], &a[m]);
            Range left{r.lo, m}, right{m + 1, r.hi};
            if (left.hi - left.lo > right.hi - right.lo) {
                stack.Add(left);
                r = right;
            } else {
                stack.Add(right);
                r = left;
            }
        }
    }
}

// The saved order's bytes, read from the preference's units (low byte first) up to the first
// zero byte.
u32 ReadOrder(u8 out[kOrderBytes]) {
    const wchar* text = PrGetString(PR_STRING_SLOT_ORDER);
    u32 n = 0;
    for (u32 i = 0; text && i < kOrderUnits && text[i]; i++) {
        out[n++] = (u8)(text[i] & 0xFF);
        if (!out[n - 1]) return n - 1;
        out[n++] = (u8)(text[i] >> 8);
        if (!out[n - 1]) return n - 1;
    }
    return n;
}

}  // namespace

u32 UiChListBuild(Array<UiChListEntry>* list, u32 slotCount) {
    GcCharacterSummary s;
    for (u32 index = 0; GcGetCharacter(index, &s); index++) {
        if (s.deletionCountdown) continue;
        s.name[GC_NAME_CHARS - 1] = 0;
        if (s.appearanceBytes > GC_APPEARANCE_BYTES) {
            LogPrintf(2, "UiChList: a character's appearance of %u bytes is longer than %u; cut", s.appearanceBytes,
                      (u32)GC_APPEARANCE_BYTES);
            s.appearanceBytes = GC_APPEARANCE_BYTES;
        }
        list->Add(UiChListEntry{-1, s});
    }
    u32 characters = list->count;
    if (list->count > 1) Sort(list->data, list->count, AfterByName);
    UiChListEntry empty;
    memset(&empty, 0, sizeof empty);
    empty.order = -1;
    while (list->count < slotCount) list->Add(empty);
    return characters;
}

bool UiChListApplySavedOrder(Array<UiChListEntry>* list) {
    u8 bytes[kOrderBytes];
    u32 saved = ReadOrder(bytes);
    Array<u8> taken;
    taken.GrowCount(list->count, true);
    bool valid = true;
    for (u32 k = 0; k < saved && k < list->count; k++) {
        u32 p = (u32)bytes[k] - 1;  // a zero byte never arrives here
        if (p < list->count && !taken.data[p]) {
            list->data[k].order = (i32)p;
            taken.data[p] = 1;
        } else {
            valid = false;
        }
    }
    u32 next = 0;
    for (u32 i = 0; i < list->count; i++) {
        if (list->data[i].order >= 0) continue;
        while (taken.data[next]) next++;
        list->data[i].order = (i32)next;
        taken.data[next] = 1;
    }
    return valid;
}

namespace {

// Stores n order bytes (at most kOrderBytes - 2, so that the string ends within its room).
void WriteOrder(const u8* bytes, u32 n) {
    u32 units = ((n + 1) & ~1u) / 2 + 1;
    wchar text[kOrderUnits + 1];
    for (u32 i = 0; i < units && i < kOrderUnits; i++) {
        u32 lo = 2 * i < n ? bytes[2 * i] : 0, hi = 2 * i + 1 < n ? bytes[2 * i + 1] : 0;
        text[i] = (wchar)(lo | hi << 8);
    }
    text[units < kOrderUnits ? units : kOrderUnits] = 0;
    PrSetString(PR_STRING_SLOT_ORDER, text);
}

}  // namespace

void UiChListInsertNew(const wchar* name, i32 slot) {
    if (slot < 0 || slot >= 255) {
        LogPrintf(2, "UiChList: slot %d of a new character does not fit the saved order; order kept", slot);
        return;
    }
    // The new character's place among the listed ones by name: after every name that does not
    // sort after it.
    u32 count = 0, before = 0;
    GcCharacterSummary s;
    for (u32 index = 0; GcGetCharacter(index, &s); index++) {
        if (s.deletionCountdown) continue;
        s.name[GC_NAME_CHARS - 1] = 0;
        count++;
        if (StrCmpW(s.name, name ? name : u"", GC_NAME_CHARS) <= 0) before++;
    }
    u8 old[kOrderBytes], bytes[kOrderBytes] = {};
    u32 saved = ReadOrder(old), n = 0;
    const u32 room = kOrderBytes - 2;
    for (u32 k = 0; k < before && k < saved && n < room; k++) bytes[n++] = old[k];
    if (n < room) bytes[n++] = (u8)(slot + 1);
    for (u32 k = before; k < count && k < saved && n < room; k++) bytes[n++] = old[k];
    WriteOrder(bytes, n);
}

void UiChListSaveOrder(const Array<UiChListEntry>* list) {
    u32 n = list->count < kOrderBytes - 2 ? list->count : kOrderBytes - 2;
    if (n < list->count) LogPrintf(2, "UiChList: slot order of %u entries kept for the first %u", list->count, n);
    u8 bytes[kOrderBytes] = {};
    for (u32 i = 0; i < n && Named(&list->data[i]); i++) {
        i32 order = list->data[i].order;
        if (order < 0 || (u32)order > list->count) EdAssertFail("order <= count", kSrc, ED_LINE(113));
        if (order >= 255) {
            LogPrintf(2, "UiChList: slot position %d does not fit the saved order; the rest is not kept", order);
            break;
        }
        bytes[i] = (u8)(order + 1);
    }
    WriteOrder(bytes, n);
}

void UiChListSaveOrderRenamed(const wchar* oldName, const wchar* newName, u32 slotCount) {
    Array<UiChListEntry> list;
    const u32 characters = UiChListBuild(&list, slotCount);
    UiChListEntry* renamed = nullptr;
    for (u32 i = 0; i < characters && !renamed; i++)
        if (StrCmpW(list.data[i].summary.name, newName, GC_NAME_CHARS) == 0) renamed = &list.data[i];
    if (!renamed) return;
    // The positions as they were: the character under its old name, where that sorts.
    StrCopyW(renamed->summary.name, oldName, GC_NAME_CHARS);
    Sort(list.data, characters, AfterByName);
    UiChListApplySavedOrder(&list);
    // The same positions, the list by the new names.
    for (u32 i = 0; i < characters; i++)
        if (StrCmpW(list.data[i].summary.name, oldName, GC_NAME_CHARS) == 0)
            StrCopyW(list.data[i].summary.name, newName, GC_NAME_CHARS);
    Sort(list.data, characters, AfterByName);
    UiChListSaveOrder(&list);
}

void UiChListSort(Array<UiChListEntry>* list, u32 sortOrder) {
    if (sortOrder == UI_CH_SORT_BUILT) return;
    if (sortOrder == UI_CH_SORT_TYPE) {
        if (list->count > 1) Sort(list->data, list->count, UiChSelectCompareByType);
        return;
    }
    // A repaired order is written back, and so is one that did not yet place every character
    // (none saved yet, or characters added since), so that their positions are kept.
    u8 bytes[kOrderBytes];
    u32 saved = ReadOrder(bytes), named = 0;
    for (u32 i = 0; i < list->count; i++) named += Named(&list->data[i]);
    if (!UiChListApplySavedOrder(list) || saved < named) UiChListSaveOrder(list);
    if (list->count > 1) Sort(list->data, list->count, AfterByOrder);
}

namespace {

// Decodes an entry's appearance; false when it does not decode or needed converting.
bool DecodeClean(const UiChListEntry* e, UiChSummary* s) {
    u32 converted = 0;
    return s->Decode(e->summary.appearanceBytes, e->summary.appearance, &converted) && !converted;
}

}  // namespace

u32 UiChSelectCompareByType(const UiChListEntry* a, const UiChListEntry* b) {
    if (!Named(a)) return 1;
    if (!Named(b)) return 0;
    UiChSummary sa, sb;
    if (!DecodeClean(a, &sa)) return 1;
    // Checked both ways, so that a broken summary goes last whichever side it is on.
    if (!DecodeClean(b, &sb)) return 0;
    if (sa.pvp == sb.pvp) return StrCmpW(a->summary.name, b->summary.name, GC_NAME_CHARS) > 0;
    return sa.pvp ? 0 : 1;
}
