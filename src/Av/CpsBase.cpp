// The base of every composite: a reference-counted holder of a character model with nine
// equipment slots, four attachment points for linked item models, the costume rules that let
// a worn costume replace the armour of other slots, and the dirty list through which all
// changes are applied in one rebuild per frame.
#include <algorithm>
#include <vector>

#include "Av/CpsInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"

namespace {

const char kCpsBaseSrc[] = "CpsBase";

// Indexed by attachment point. A linked model has to be detached under the same key it was
// attached with, so every attach and detach takes its key from here.
const u32 kPointKeys[CPS_POINTS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};

// Game thread only: every composite alive, and those waiting for their rebuild.
std::vector<CICompositeBase*> g_all;
// Holds a composite at most once, because MarkDirty takes it out before adding it at the back.
std::vector<CICompositeBase*> g_dirty;

// Does nothing when the composite is absent, so the destructor can call it for both lists without
// knowing whether a rebuild was pending.
void Unlist(std::vector<CICompositeBase*>& v, CICompositeBase* c) {
    auto it = std::find(v.begin(), v.end(), c);
    if (it != v.end()) v.erase(it);
}

// The slots whose costume replacement follows slot 7 (body) and slot 8 (head).
const u32 kBodySlots[4] = {5, 3, 6, 2};

// Gives the part number that UpdateReplacement passes to ConstCostumeGetCell. Only slots 2, 3, 5
// and 6 are asked for there, so the default is not reached from that caller.
u32 CostumePart(u32 slot) {
    switch (slot) {
    case 2: return 3;
    case 3: return 1;
    case 5: return 0;
    case 6: return 2;
    default: return 4;
    }
}

}  // namespace

// The result 4 is no array index, since the point arrays have four entries. Callers translate it
// first: ApplySlot and RemoveSlot turn it into -1 for SetAttachment, GetSlotModel into point 0.
i32 CpsBasePointOfType(u32 type) {
    switch (type) {
    case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42: return 1;
    case 5: case 12: case 15: case 35: return 0;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return -1;
    }
}

CICompositeBase::CICompositeBase() { g_all.push_back(this); }

// Linked models are detached while the character model is still open, and only then is the model
// itself closed. Leaving both lists keeps CpsBaseUpdate and CpsBaseAt from handing out a dead
// pointer.
CICompositeBase::~CICompositeBase() {
    for (u32 p = 0; p < CPS_POINTS; p++)
        if (attached[p]) {
            if (model) ModelDetach(model, kPointKeys[p], attached[p]);
            HandleClose(attached[p]);
        }
    HandleCloseSafe(model);
    Unlist(g_all, this);
    Unlist(g_dirty, this);
    // Has to follow the removal from g_all, otherwise the list would still hold this object and
    // the caches would not be emptied with the last composite.
    if (g_all.empty()) CpsCacheEmpty();
}

void CICompositeBase::DeletingDestroy(u32) {
    Destruct();
    delete this;
}

u32 CpsBaseCount() { return (u32)g_all.size(); }
CICompositeBase* CpsBaseAt(u32 index) { return index < g_all.size() ? g_all[index] : nullptr; }

// Marking again moves the composite to the back: with A and B waiting, a second mark of A gives
// the order B, A.
void CICompositeBase::MarkDirty() {
    Unlist(g_dirty, this);
    g_dirty.push_back(this);
    dirty = true;
}

// Walks a copy because a rebuild may mark or destroy composites and so change g_dirty under the
// loop. A composite whose Rebuild returns 0 stays listed and is tried again on the next call.
void CpsBaseUpdate() {
    std::vector<CICompositeBase*> walk = g_dirty;
    for (CICompositeBase* c : walk) {
        // A composite destroyed earlier in this pass has left g_dirty. The search compares
        // pointers without following them, so the stale one is skipped before it is used.
        if (std::find(g_dirty.begin(), g_dirty.end(), c) == g_dirty.end()) continue;
        if (c->Rebuild()) {
            Unlist(g_dirty, c);
            c->dirty = false;
        }
    }
}

// Only records which slot the point shows and sets its dirty bit; the model is swapped later in
// RebuildPoint. SetAttachment(2, 5) stores 5 in attachSlot[2] and sets bit 0x4. CPS_SLOT_NONE
// empties the point.
void CICompositeBase::SetAttachment(i32 point, u32 slot) {
    if (point == -1) {
        SetAttachment(0, slot);
        SetAttachment(1, slot);
        return;
    }
    if (point < 0 || point > 3) EdAssertFail("", kCpsBaseSrc, ED_LINE(101));
    attachSlot[point] = (u8)slot;
    attachDirty |= 1u << point;
    MarkDirty();
}

u32 CICompositeBase::GetItemClassFlags(u32 slot) {
    HModel m = GetSlotModel(slot);
    if (!m) return 0;
    u32 flags = ModelGetFlags(m);
    // GetSlotModel returned a duplicate handle, which belongs to this method and is closed once
    // the flags are read.
    HandleClose(m);
    return flags;
}

// The slot's record must be stored before the call, as both its id and its type are read. Type 32
// maps to 4 and so fills points 0 and 1; a type without a point attaches nothing.
void CICompositeBase::ApplySlot(u32 slot) {
    if (!slots[slot].id) EdAssertFail("", kCpsBaseSrc, ED_LINE(116));
    i32 p = CpsBasePointOfType(slots[slot].type);
    if (p >= 0) SetAttachment(p == 4 ? -1 : p, slot);
}

// Finds the points by what they show, not by item type, so a slot shown at two points has both
// reloaded.
void CICompositeBase::RefreshSlot(u32 slot) {
    for (u32 p = 0; p < CPS_POINTS; p++)
        if (attachSlot[p] == slot) {
            attachDirty |= 1u << p;
            MarkDirty();
        }
}

// The point comes from the type in the stored record, so this must run before that record is
// overwritten or cleared, as SetSlotItem does.
void CICompositeBase::RemoveSlot(u32 slot) {
    if (!slots[slot].id) return;
    i32 p = CpsBasePointOfType(slots[slot].type);
    if (p >= 0) SetAttachment(p == 4 ? -1 : p, CPS_SLOT_NONE);
}

u32 CICompositeBase::AcceptModel(HModel) { return 1; }
// 11 lies outside the range 1-10 that UpdateReplacement accepts, so a composite that does not
// override this gets no costume replacements.
u32 CICompositeBase::GetProfession() { return 11; }

u32 CICompositeBase::GetSlotItem(u32 slot) {
    if (slot >= CPS_SLOTS) EdAssertFail("", kCpsBaseSrc, ED_LINE(139));
    return items[slot];
}

// The caller owns the returned duplicate and must close it. It reads what RebuildPoint attached,
// so a slot change shows here only after the next rebuild.
HModel CICompositeBase::GetSlotModel(u32 slot) {
    if (slot >= CPS_SLOTS) EdAssertFail("", kCpsBaseSrc, ED_LINE(144));
    if (!items[slot] || !slots[slot].id) return nullptr;
    i32 p = CpsBasePointOfType(slots[slot].type);
    if (p < 0) return nullptr;
    if (p == 4) p = 0;
    return attached[p] ? HandleDuplicate(attached[p]) : nullptr;
}

// Slots 7 and 8 take the file id of their own item, slots 2, 3, 5 and 6 look up the costume in
// slot 7, and slot 4 looks up the one in slot 8. For slot 5 and profession 3 the cell is part 0,
// column 2. Any other slot, or a failed lookup, gives 0.
u32 CICompositeBase::UpdateReplacement(u32 slot) {
    u32 r = 0;
    u32 profession = GetProfession();
    if (profession >= 1 && profession <= 10) {
        const CpsServices* svc = CpsGetServices();
        CpsItemData d = {};
        if (slot == 7 || slot == 8) {
            if (items[slot] && svc->getItemData && svc->getItemData(items[slot], &d)) r = d.fileId;
        } else if (slot == 2 || slot == 3 || slot == 5 || slot == 6) {
            if (items[7] && svc->getItemData && svc->getItemData(items[7], &d)) {
                u32 row = ConstCostumeFindA(d.fileId, 0);
                if (row) r = ConstCostumeGetCell(row, CostumePart(slot), profession - 1);
            }
        } else if (slot == 4) {
            if (items[8] && svc->getItemData && svc->getItemData(items[8], &d)) {
                u32 row = ConstCostumeFind(d.fileId, 0);
                if (row) r = ConstCostumeGetCellB(row, profession - 1);
            }
        }
    }
    // Tells SetSlotItem whether the replacement differs from the stored one, which decides whether
    // the dependent slots are worked out again.
    u32 changed = replacements[slot] != r;
    replacements[slot] = r;
    return changed;
}

// Works out the replacement, builds the new record, then swaps the old record for it through
// RemoveSlot and ApplySlot. A changed replacement in slot 7 or 8 is finally passed on to the slots
// that depend on it.
void CICompositeBase::SetSlotItem(u32 slot, u32 item, u32 colour) {
    if (slot >= CPS_SLOTS) EdAssertFail("", kCpsBaseSrc, ED_LINE(176));
    u32 before = items[slot];
    u32 oldItem = items[slot];
    items[slot] = item;  // the costume rules read the new item
    u32 replacementChanged = UpdateReplacement(slot);
    // The old item goes back so that RemoveSlot, which is virtual, still runs with the old item
    // and the old record together.
    items[slot] = oldItem;
    u32 replacement = replacements[slot];
    // A slot without an item is still filled when a costume supplies a replacement for it, so only
    // the lack of both empties it.
    if (!item && !replacement) {
        if (!before && !replacementChanged) return;
        if (slots[slot].id) RemoveSlot(slot);
        slots[slot] = CpsSlotRecord{};
        items[slot] = 0;
    } else {
        CpsItemData d = {};
        const CpsServices* svc = CpsGetServices();
        // An unknown item leaves a zeroed record. Without a replacement its id is 0 and nothing is
        // applied, yet items still remembers the item.
        if (item && (!svc->getItemData || !svc->getItemData(item, &d))) {
            LogPrintf(2, "Composite: item %u of slot %u is unknown", item, slot);
            d = CpsItemData{};
        }
        CpsSlotRecord rec = {d.fileId, d.type, d.dye, d.colour, d.value, d.flags};
        if (replacement) {
            rec.id = replacement;
            // The costume value 0x20000006 includes the custom colour bit 0x20000000 and the
            // composite bit 0x4, so a replaced slot counts as both.
            rec.flags |= CPS_ITEM_COSTUME;
            const CpsSlotRecord* from = nullptr;
            if (slot == 7 || slot == 8) {
                if (colour) rec.colour = (u16)colour;
            } else {
                // Dependent slots take dye and colour from the costume's own record, which is why
                // slot 7 or 8 must be stored before the calls at the end.
                from = &slots[slot == 4 ? 8 : 7];
            }
            if (from) {
                rec.colour = from->colour;
                rec.dye = from->dye;
            }
        } else if (colour) {
            rec.flags |= CPS_ITEM_CUSTOM_COLOR;
            rec.colour = (u16)colour;
        }
        // A reference into the array, not a copy: the comparison has to be finished before
        // slots[slot] is written.
        const CpsSlotRecord& old = slots[slot];
        bool colourChanged = ((old.flags ^ rec.flags) & CPS_ITEM_CUSTOM_COLOR) || old.colour != rec.colour;
        // The same item with the same replacement keeps its attachment; at most its colour is
        // redone through RefreshSlot.
        if (before == item && before && !replacementChanged) {
            if (!colourChanged) return;
            slots[slot] = rec;
            RefreshSlot(slot);
            return;
        }
        if (before && slots[slot].id) RemoveSlot(slot);
        items[slot] = item;
        slots[slot] = rec;
        if (rec.id) ApplySlot(slot);
    }
    if (!replacementChanged) return;
    // The nested calls go one level deep, since slots 4, 5, 3, 6 and 2 pass nothing on themselves.
    if (slot == 8) {
        SetSlotItem(4, items[4], 0);
    } else if (slot == 7) {
        for (u32 s : kBodySlots) SetSlotItem(s, items[s], 0);
    }
}

void CICompositeBase::RefreshItem(u32 item) {
    const CpsServices* svc = CpsGetServices();
    for (u32 slot = 0; slot < CPS_SLOTS; slot++) {
        if (items[slot] != item) continue;
        CpsItemData d = {};
        if (!svc->getItemData || !svc->getItemData(item, &d)) continue;
        CpsSlotRecord& rec = slots[slot];
        // Rewrites the whole record from the item's data, which wipes the replacement id and the
        // costume flags; the block below puts them back.
        rec = CpsSlotRecord{d.fileId, d.type, d.dye, d.colour, d.value, d.flags};
        if (replacements[slot]) {
            rec.id = replacements[slot];
            rec.flags |= CPS_ITEM_COSTUME;
            if (slot == 8) {
                slots[4].colour = rec.colour;
                slots[4].dye = rec.dye;
                if (replacements[4] && slots[4].id) RefreshSlot(4);
            } else if (slot == 7) {
                for (u32 s : kBodySlots) {
                    slots[s].colour = rec.colour;
                    slots[s].dye = rec.dye;
                    if (replacements[s] && slots[s].id) RefreshSlot(s);
                }
            } else {
                const CpsSlotRecord& from = slots[slot == 4 ? 8 : 7];
                rec.colour = from.colour;
                rec.dye = from.dye;
            }
        }
        RefreshSlot(slot);
    }
}

void CICompositeBase::RebuildPoint(u32 point) {
    // Cleared first, so that each early return below still counts the point as done and the check
    // in Rebuild holds.
    attachDirty &= ~(1u << point);
    if (attached[point]) {
        ModelDetach(model, kPointKeys[point], attached[point]);
        HandleClose(attached[point]);
        attached[point] = nullptr;
    }
    u32 slot = attachSlot[point];
    if (slot == CPS_SLOT_NONE || !slots[slot].id) return;
    const CpsSlotRecord& rec = slots[slot];
    wchar name[FILE_ID_NAME_CHARS];
    CpsDataMakeName(rec.id, name, FILE_ID_NAME_CHARS);
    // The point stays empty when the file is absent, and is not tried again until something marks
    // it dirty.
    if (!FileArchiveHasName(nullptr, name)) return;
    const f32 origin[3] = {0, 0, 0};
    HModel linked = ModelCreate(name, origin, 2, nullptr);
    if (!linked) EdAssertFail("", kCpsBaseSrc, ED_LINE(267));
    if (!AcceptModel(linked)) {
        HandleClose(linked);
        return;
    }
    f32 scale = ModelGetFileScale(model);
    // A file scale other than 1 is used as it is. Otherwise a height of 48 to 96 keeps 1.0, and
    // one outside is divided by 72 and clamped: 40 gives 0.56 and becomes 0.8, 100 gives 1.39 and
    // becomes 1.2.
    if (scale == 1.0f) {
        f32 e[3] = {0, 0, 0};
        ModelGetExtent(model, 0, &e[0], &e[1], &e[2]);
        f32 height = ModelGetScale(model) * (e[1] - e[2]);
        if (height < 48 || height > 96) {
            scale = height / 72;
            if (scale < 0.8f) scale = 0.8f;
            if (scale > 1.2f) scale = 1.2f;
        }
    }
    ModelSetScale(linked, scale);
    ModelAttach(model, kPointKeys[point], linked, 0);
    attached[point] = linked;
    if (ConstItemColorIsPlain(rec.colour, rec.flags)) return;
    HGrTexture texture = nullptr, mask = nullptr;
    ModelGetTextures(linked, 1, &texture, &mask);
    if (!texture) {
        LogPrintf(2, "Linked item specifies a custom color but uses a model file %x that does not define an armor texture.",
                  rec.id);
        HandleCloseSafe(mask);
        return;
    }
    ConstColorTransform t;
    ConstItemColorGet(rec.colour, rec.flags, rec.dye, &t);
    // With a mask the colour goes into a copy, because the texture must keep its own pixels until
    // the copy has been combined with the mask and blitted back. Without one, work is the same
    // handle as texture and must not be closed separately.
    HGrTexture work = mask ? GrTextureCopyHandle(texture) : texture;
    GrTextureAdjustColor(work, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
    if (mask) {
        const u32 origin2[2] = {0, 0};
        GrTextureBlt(work, origin2, mask, 4);
        GrTextureBlt(texture, origin2, work, 3);
        HandleClose(work);
        HandleClose(mask);
    }
    HandleClose(texture);
}

u32 CICompositeBase::Rebuild() {
    for (u32 p = 0; p < CPS_POINTS; p++)
        if (attachDirty & (1u << p)) RebuildPoint(p);
    // A bit left here would belong to a point beyond the four that the loop handles.
    if (attachDirty) EdAssertFail("", kCpsBaseSrc, ED_LINE(311));
    return 1;
}

// Does nothing unless the agent's flags contain 0x4 and at least one composite id is reported.
void CICompositeBase::RebuildNpcGeometry(u32 agent) {
    const CpsServices* svc = CpsGetServices();
    if (!svc->agentGetCharFlags || !(svc->agentGetCharFlags(agent) & 0x4)) return;
    u32 ids[8] = {};
    u32 n = svc->agentEnumCompositeIds ? svc->agentEnumCompositeIds(agent, ids, 8) : 0;
    if (n > 7) {
        LogPrintf(1,
                  "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry was "
                  "truncated.",
                  7u);
        n = 8;
    }
    if (n) ModelRebuildFromFileIds(model, n, ids, nullptr);
}
