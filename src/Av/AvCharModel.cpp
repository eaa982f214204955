// A character avatar's look: the model built from a composite, a monster model or the
// character client's model override, the morph model that can replace it, the weapons with
// the stance and sound class they imply, the costume and weapon overlays, the models attached
// at attachment points and the colours.
#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Map/Map.h"

namespace {

const u32 kFallbackPoint = 0x8EBF;
// Exclusive upper bound of the marker index that AvSetCharBang accepts.
const u32 kBangs = 8;
const u32 kViewSequence = 0x8985FC38;  // the idle a model view shows

// How a link of one kind hangs on the figure: count copies of the same model file, copy i at
// points[i].
struct LinkKind {
    u32 count;
    u32 points[2];  // 0: the model's own attach key
};
// Indexed by link kind 0-10, which AvCharAddLink checks before it reads a row. Kinds 4, 5 and 7
// put up two copies; kinds 1 and 6 use the model's own attach key.
const LinkKind kLinkKinds[11] = {
    {1, {0x5F19EA9B, 0}},          {1, {0, 0}},          {1, {0x9A20, 0}},     {1, {kFallbackPoint, 0}},
    {2, {0x0932B878, 0x5F19EA9B}}, {2, {0x0932B878, 0x5F19EA9B}}, {1, {0, 0}}, {2, {0x0932B878, 0x5F19EA9B}},
    {1, {0x0932B878, 0}},          {1, {0x5F19EA9B, 0}}, {1, {0x002AE38F, 0}},
};

const AvCharServices* S() { return AvCharGetServices(); }

// One of the eight words the service gives for a character type, so index must be below 8. Gives 0
// when the service is not set or does not know the type.
u32 TypeWord(u32 typeCode, u32 index) {
    u32 words[8] = {};
    if (!S()->getCharTypeWords || !S()->getCharTypeWords(typeCode, words)) return 0;
    return words[index];
}

// The item's type byte; 46 for no item or an item the item client does not know.
u32 ItemType(u32 item) {
    u32 type = AV_CHAR_NO_ITEM_TYPE;
    // Set again after a failed lookup, so the result does not depend on what the call left in
    // type.
    if (item && S()->getItemType && !S()->getItemType(item, &type)) type = AV_CHAR_NO_ITEM_TYPE;
    return type;
}

// The top four bits of a type code hold its class: 0x30000005 >> 28 is 3, a player.
bool IsPlayer(const AvChar* av) { return (av->typeCode >> 28) == 3; }

// The stance and the weapon sound class that a main-hand item of the type gives.
void WeaponStanceAndSound(u32 type, u32 item, u32* stance, u32* sound) {
    *stance = 0, *sound = 0;
    // A type without a case keeps stance 0 and sound 0, so callers need not set the outputs first.
    // Types 6, 28 and 42 give a stance but leave the sound at 0.
    switch (type) {
    case 2: *stance = 2, *sound = 2; break;
    case 5: *stance = 4, *sound = 1; break;
    case 6: *stance = S()->itemHasModifier && S()->itemHasModifier(item) ? 3 : 6; break;
    case 15: *stance = 3, *sound = 3; break;
    case 22:
    case 26:
        *stance = type == 22 ? 7 : 8;
        *sound = AvSoundWeaponCategory(S()->itemGetModifierValue ? S()->itemGetModifierValue(item) : 0);
        break;
    case 27: *stance = 2, *sound = 7; break;
    case 28:
    case 42: *stance = 5; break;
    case 32: *stance = 9, *sound = 4; break;
    case 35: *stance = 10, *sound = 5; break;
    case 36: *stance = 11, *sound = 6; break;
    default: break;
    }
}

// The builder's scale comes from the server's tint word: one outside (0.05, 20) is logged
// and the model keeps its own size.
f32 CheckScale(f32 scale) {
    // Both limits are exclusive. A NaN fails both comparisons and so ends at 1.0 as well.
    if (scale > 0.05f && scale < 20.0f) return scale;
    LogPrintf(2, "AvChar: model scale %f out of range", (double)scale);
    return 1.0f;
}

// Models are released one update later: the last frame's draw list may still hold them.
void DeferModel(HModel model) {
    if (model) AvManagerDeferRelease(model);
}

// Frees the record and its models but does not touch av->links; the caller takes the pointer out
// of the list.
void FreeLink(AvChar* av, IAgentView::LinkObject* l) {
    for (u32 i = 0; i < 2; i++)
        if (l->models[i]) {
            // Off the figure it was put on, whether or not a morph has taken its place since.
            for (HModel parent : {av->baseModel, av->morphModel})
                if (parent) ModelDetach(parent, l->points[i], l->models[i]);
            DeferModel(l->models[i]);
        }
    delete l;
}

// Asks the link's models to finish; the time they still need, 0 when none.
float FinishTime(IAgentView::LinkObject* l) {
    float longest = 0;
    for (HModel m : l->models)
        if (m) {
            float t = ModelGetEmitterLife(m, true);
            // The longer of the two times counts, so neither model is cut off while the other
            // ends.
            if (t > longest) longest = t;
        }
    return longest;
}

// Removes one link now or once its models have finished (timed event 21).
// Returns 1 when the record was freed.
u32 RemoveOne(AvChar* av, size_t i, u32 immediate) {
    // After a 1 the next link has moved to index i, so a loop must not step on; after a 0 the
    // record is still at i.
    IAgentView::LinkObject* l = av->links[i];
    // A link that is already finishing is not asked again and gets no second timed event. An
    // immediate removal still takes it.
    if (l->removing && !immediate) return 0;
    float t = immediate ? 0 : FinishTime(l);
    if (t > 0) {
        // The record stays listed while its models finish, but lookups skip it once removing is
        // set, so a new link of the same kind and key can be added meanwhile.
        l->removing = 1;
        AvTriggerAddForAgent(21, av->agent, t, l->kind, l->key);
        return 0;
    }
    // Out of the list first, so that av->links holds no freed record.
    av->links.erase(av->links.begin() + (long)i);
    FreeLink(av, l);
    return 1;
}

// Slots 0 and 1 are the hands, the only slots a morph takes over from the base figure. Missing
// composites are skipped, because a null handle would address the default composite.
void SetSlot(AvChar* av, u32 slot, u32 item) {
    if (av->baseComposite) CpsSetSlotItem(av->baseComposite, slot, item, 0);
    if (slot < 2 && av->morphComposite) CpsSetSlotItem(av->morphComposite, slot, item, 0);
}

// While the character stands (actions 2 and 3), its stand or movement action is played again
// in the new stance.
void StanceChanged(AvChar* av) {
    if (av->currentAction == 2 || av->currentAction == 3) AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
}

// Kinds 7 to 10 are the ones the costume and the weapon overlay use. They go without force, so
// models that need time may finish.
void RemoveOverlays(AvChar* av) {
    for (u32 kind = 7; kind <= 10; kind++) AvCharRemoveLink(av, kind, 0);
}

// The composite is closed at once and the model goes through the deferred release. The handles are
// zeroed so that nothing uses them before the next build.
void ReleaseBase(AvChar* av) {
    HandleCloseSafe(av->baseComposite);
    DeferModel(av->baseModel);
    av->baseComposite = 0;
    av->baseModel = 0;
}

void ReleaseMorph(AvChar* av) {
    HandleCloseSafe(av->morphComposite);
    DeferModel(av->morphModel);
    av->morphComposite = 0;
    av->morphModel = 0;
}

}  // namespace

// Replaces the base figure. The source is chosen in order: the client's override, then the
// player's type word 3, then a monster built from the type code. Slot items are not carried over;
// AvCharRefreshComposite does that.
void AvCharBuildModel(AvChar* av) {
    // The links hang on the model about to be released, so they go at once. No link has kind 11,
    // so the exception spares none.
    AvCharRemoveAllLinks(av, 1, 11);
    u32 local = (av->charFlags & AV_CHAR_LOCAL_PLAYER) != 0;
    // The local player is always built in full, and so is everyone in instance type 1; other
    // characters are built reduced.
    u32 reduced = !(local || AvMapGetInstanceType() == 1);
    ReleaseBase(av);
    const f32 position[3] = {av->position.x, av->position.y, av->position.z};
    u32 mode = local ? 2 : 0;
    HModel built = 0;
    f32 scale = 1.0f;
    u32 override = S()->agentGetModelOverride ? S()->agentGetModelOverride(av->agent) : 0;
    if (override) {
        av->baseComposite = CpsCreatePlayer(mode, reduced, override, position, &built, &scale);
        // No figure (no complete composite assets): its parts have nothing to go on.
        for (u32 part = 0; av->baseComposite && part < 5; part++) {
            u32 v = S()->agentGetModelPart ? S()->agentGetModelPart(av->agent, part) : 0;
            if (!v) continue;
            u32 colour = S()->agentGetModelPartColor ? S()->agentGetModelPartColor(av->agent, part) : 0;
            if (part == 2 && built) {
                // Part 2 may name a model file that is attached whole.
                wchar name[FILE_ID_NAME_CHARS];
                FileMakeIdName(v, name);
                HModel m = ModelCreateAt(name, position);
                if (m && ModelIsValid(m)) {
                    ModelAttach(built, ModelGetAttachKey(m), m, 0);
                    HandleClose(m);
                    continue;
                }
                // Not a usable model file: the part is then treated as an ordinary item below.
                HandleCloseSafe(m);
            }
            // The part word packs an item in its low 16 bits and an optional number above them:
            // 0x0005002A gives item 42 with 5, while plain 0x2A gives item 42 with the default 43.
            CpsSetItem(av->baseComposite, v & 0xFFFF, colour, v > 0xFFFF ? v >> 16 : 43);
        }
    } else if ((av->typeCode >> 28) == 3) {
        av->baseComposite = CpsCreatePlayer(mode, reduced, TypeWord(av->typeCode, 3), position, &built, &scale);
    } else {
        av->baseComposite = CpsCreateMonster(av->agent, av->typeCode, position, &built, &scale);
    }
    av->baseModel = built;
    av->builds++;
    // While a morph is worn it stays the visible model, and the new base model waits behind it for
    // AvClearCharMorph.
    if (!av->morphModel) AvAgentSetModel(av, built);
    // Comes after the model is set, because AvCharAddLink attaches to av->model.
    if (IsPlayer(av) && (AvMapGetMapType() == 3 || AvMapGetMapType() == 19)) AvCharAddLink(av, 2, 0, 14930, 0, 1);
    if (local && av->baseComposite) CpsSetDefaultComposite(av->baseComposite);
    // Without a model there is no new scale to take, so the earlier one stays.
    if (!built) return;
    av->scale = CheckScale(scale);
}

// Rebuilds the figure with the same items. The slots are read before AvCharBuildModel, which
// closes the composite that holds them, and written back into the new one before the colours and
// action 6 are applied.
void AvCharRefreshComposite(AvChar* av) {
    u32 items[AV_CHAR_COMPOSITE_SLOTS] = {};
    // A null composite would stand for the default one: a figure never built keeps no items.
    if (av->baseComposite)
        for (u32 slot = 0; slot < AV_CHAR_COMPOSITE_SLOTS; slot++) items[slot] = CpsGetSlotItem(av->baseComposite, slot);
    AvCharBuildModel(av);
    for (u32 slot = 0; slot < AV_CHAR_COMPOSITE_SLOTS; slot++) SetSlot(av, slot, items[slot]);
    AvCharApplyColours(av);
    AvCharPlayTableAction(av, 6);
}

// Builds a second figure at the origin, in the morph's shape if one is set. The avatar keeps no
// handle to it: model and composite belong to the caller, and either may be 0. Only a player's
// copy takes over the slot items.
void AvCharCloneModel(AvChar* av, HModel* model, Handle* composite) {
    *model = 0;
    *composite = 0;
    const f32 origin[3] = {0, 0, 0};
    f32 scale = 1.0f;
    if (av->morphCode) {
        *composite = CpsCreateMonster(av->agent, av->morphCode, origin, model, &scale);
    } else if (IsPlayer(av)) {
        *composite = CpsCreatePlayer(0, 0, TypeWord(av->typeCode, 3), origin, model, &scale);
        // Both composites must exist, since a null one would read from or write to the default
        // composite.
        if (*composite && av->baseComposite)
            for (u32 slot = 0; slot < AV_CHAR_COMPOSITE_SLOTS; slot++)
                CpsSetSlotItem(*composite, slot, CpsGetSlotItem(av->baseComposite, slot), 0);
    } else {
        *composite = CpsCreateMonster(av->agent, av->typeCode, origin, model, &scale);
    }
    if (*model) ModelPlaySequence(*model, kViewSequence, 0);
}

void AvCloneCharModel(u32 agent, HModel* model, Handle* composite) {
    *model = 0;
    *composite = 0;
    if (AvChar* av = AvGetCharacter(agent)) AvCharCloneModel(av, model, composite);
}

// Links go first: FreeLink detaches them from the base and morph models, which must still be
// there.
void AvCharReleaseModels(AvChar* av) {
    AvCharRemoveAllLinks(av, 1, 0xFFFFFFFF);
    for (IAgentView::LinkObject* l : av->links) FreeLink(av, l);
    av->links.clear();
    ReleaseMorph(av);
    ReleaseBase(av);
}

// Puts a monster model in front of the base figure. The base model and composite are kept, so
// AvClearCharMorph can return to them without a build.
void AvSetCharMorph(u32 agent, u32 code) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) {
        EdAssertFail("", "AvApi", ED_LINE(10));
        return;
    }
    av->morphCode = code;
    AvCharRemoveAllLinks(av, 0, 11);
    ReleaseMorph(av);
    const f32 position[3] = {av->position.x, av->position.y, av->position.z};
    f32 scale = 1.0f;
    HModel built = 0;
    av->morphComposite = CpsCreateMonster(av->agent, code, position, &built, &scale);
    av->morphModel = built;
    AvAgentSetModel(av, built);
    if (built) av->scale = CheckScale(scale);
    // A new composite starts without the character's weapons, so both hands are filled from the
    // items on record.
    if (av->morphComposite) {
        CpsSetSlotItem(av->morphComposite, 0, av->mainItem, 0);
        CpsSetSlotItem(av->morphComposite, 1, av->offItem, 0);
    }
    // The links removed above included the overlays, so both are worked out again for the new
    // model. With a costume on, the second call returns at once.
    AvCharApplyCostume(av);
    AvCharApplyWeaponOverlay(av);
}

void AvClearCharMorph(u32 agent) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) {
        EdAssertFail("", "AvApi", ED_LINE(11));
        return;
    }
    AvCharRemoveAllLinks(av, 0, 11);
    ReleaseMorph(av);
    // A player whose figure could not be built has no base composite: it goes back to no model.
    AvAgentSetModel(av, av->baseModel);
    if (IsPlayer(av) && (AvMapGetMapType() == 3 || AvMapGetMapType() == 19)) AvCharAddLink(av, 2, 0, 14930, 0, 1);
    // The scale was overwritten with the morph's, so it is read back from the base model.
    if (av->baseModel) av->scale = ModelGetScale(av->baseModel);
    av->morphCode = 0;
    AvCharApplyCostume(av);
    AvCharApplyWeaponOverlay(av);
}

// ---- weapons ----

void AvCharSetWeapons(AvChar* av, u32 mainItem, u32 offItem) {
    // Records the items and derives types, sound class and stance from them. The composites are
    // not touched; callers show the items through SetSlot or an overlay.
    av->mainItem = mainItem;
    av->offItem = offItem;
    av->mainType = (u8)ItemType(mainItem);
    av->offType = (u8)ItemType(offItem);
    u32 stance, sound;
    WeaponStanceAndSound(av->mainType, mainItem, &stance, &sound);
    // An off-hand item of type 24 overrides the main hand's stance, except with main types 22 and
    // 36. Main type 2 with it stands in stance 1 instead of 2, but keeps sound class 2.
    if (av->offType == 24 && av->mainType != 22 && av->mainType != 36) stance = 1;
    av->weaponSoundClass = (u8)sound;
    // Only a real change replays the action, so equipping an item of the same stance does not
    // restart the animation.
    if (stance != av->stance) {
        av->stance = (u8)stance;
        StanceChanged(av);
    }
}

u32 AvCharItemSoundClass(u32 item) {
    u32 stance, sound;
    WeaponStanceAndSound(ItemType(item), item, &stance, &sound);
    return sound;
}

void AvCharEquip(AvChar* av, u32 slot, u32 item) {
    u32 known = 0;
    if (item && S()->getItemType) {
        u32 type;
        known = S()->getItemType(item, &type);
    }
    // Item 0 passes, as it means an empty hand. Any other item needs an answer from the item
    // client; without one, neither the record nor the figure changes.
    if (item && !known) {
        AvCharLog(av, "(AgentId=%d) equipped unreported item #%d", av->agent, item);
        return;
    }
    u32 costume = av->shown.status & AV_CHAR_STATUS_COSTUME;
    // For the hands the record is updated first, as the costume and overlay code reads it. Either
    // of them decides what the composite shows, so the slot is set directly only when neither
    // applies. The overlay concerns the main hand alone.
    if (slot < 2) {
        AvCharSetWeapons(av, slot == 0 ? item : av->mainItem, slot == 1 ? item : av->offItem);
        if (costume)
            AvCharApplyCostume(av);
        else if (slot == 0 && (av->shown.status & AV_CHAR_STATUS_WEAPON_OVERLAY))
            AvCharApplyWeaponOverlay(av);
        else
            SetSlot(av, slot, item);
        return;
    }
    SetSlot(av, slot, item);
}

void AvCharUnequip(AvChar* av, u32 slot) {
    u32 costume = av->shown.status & AV_CHAR_STATUS_COSTUME;
    if (slot < 2) {
        if ((slot == 0 ? av->mainItem : av->offItem) != 0)
            AvCharSetWeapons(av, slot == 0 ? 0 : av->mainItem, slot == 1 ? 0 : av->offItem);
        if (costume) {
            AvCharApplyCostume(av);
            // AvCharApplyCostume can return before it touches the slots, for instance when both
            // hands are now empty, so the slot is emptied here as well.
            SetSlot(av, slot, 0);
        } else if (slot == 0 && (av->shown.status & AV_CHAR_STATUS_WEAPON_OVERLAY)) {
            AvCharApplyWeaponOverlay(av);
        } else {
            SetSlot(av, slot, 0);
        }
        return;
    }
    SetSlot(av, slot, 0);
}

void AvCharApplyCostume(AvChar* av) {
    u32 status = av->shown.status;
    // The status word carries the costume in its upper half: 0x02030000 gives kind 3 and variant
    // 2. Bit 31 is masked out of the variant.
    u32 kind = (status >> 16) & 0xFF, variant = (status >> 24) & 0x7F;
    // Old overlays must go first: the new ones are added without the check for a standing link and
    // would otherwise pile up.
    RemoveOverlays(av);
    // Kind 5 is the one costume that also shows with empty hands.
    if (!av->mainItem && !av->offItem && kind != 5) return;
    // No costume, or a main item of type 6, which takes none: the real items return to the
    // composite and the stance follows them again.
    if (av->mainType == 6 || !(status & AV_CHAR_STATUS_COSTUME)) {
        SetSlot(av, 0, av->mainItem);
        SetSlot(av, 1, av->offItem);
        AvCharSetWeapons(av, av->mainItem, av->offItem);
        return;
    }
    u32 mainFile = 0, offFile = 0, offKind = 0, stance = av->stance;
    switch (kind) {
    case 1: mainFile = 369360, stance = 11; break;
    case 2: mainFile = 369359, offFile = 369356, offKind = 10, stance = 1; break;
    case 3:
        if (av->mainType != 2 && av->mainType != 27) return;
        mainFile = 14392, stance = 1;
        break;
    case 4: mainFile = 14392, offFile = 158394, offKind = 8, stance = 9; break;
    case 5: mainFile = 14392, stance = 2; break;
    default: break;
    }
    // The variant is applied after the kind and replaces its off-hand part. Kind 2 with variant 1
    // keeps main file 369359 and stance 1, but shows 175885 at kind 8 instead of 369356 at kind
    // 10.
    if (variant == 1) {
        offFile = 175885, offKind = 8;
    } else if (variant == 2 && av->mainType == 2) {
        offFile = 230701, offKind = 8, stance = 9;
    }
    if (mainFile) AvCharAddLink(av, 9, 0, mainFile, 0, 2);
    if (offFile) AvCharAddLink(av, offKind, 0, offFile, 0, 2);
    // A hand covered by an overlay is emptied in the composite, or the real item would show beside
    // it.
    SetSlot(av, 0, mainFile ? 0 : av->mainItem);
    SetSlot(av, 1, offFile ? 0 : av->offItem);
    // Only the stance follows the costume; the sound class remains that of the real weapon.
    if (stance != av->stance) {
        av->stance = (u8)stance;
        StanceChanged(av);
    }
}

void AvCharApplyWeaponOverlay(AvChar* av) {
    // The costume outranks the overlay and uses the same link kinds, so its links must not be
    // removed here.
    if (av->shown.status & AV_CHAR_STATUS_COSTUME) return;
    RemoveOverlays(av);
    if (!av->mainItem) return;
    if (av->mainType == 6 || !(av->shown.status & AV_CHAR_STATUS_WEAPON_OVERLAY)) {
        SetSlot(av, 0, av->mainItem);
        return;
    }
    // The overlay model takes the place of the main item; the off hand is left as it is.
    SetSlot(av, 0, 0);
    struct Overlay {
        u32 type, file, kind;
    };
    // Columns are main-hand type, model file and link kind. Type 5, for example, shows file 153624
    // as kind 8.
    static const Overlay kOverlays[] = {{2, 153621, 9},  {5, 153624, 8},  {15, 153627, 8},
                                        {22, 153630, 9}, {26, 153633, 9}, {27, 153636, 9},
                                        {32, 164529, 7}, {35, 265607, 8}, {36, 265608, 9}};
    for (const Overlay& o : kOverlays)
        if (o.type == av->mainType) AvCharAddLink(av, o.kind, 0, o.file, 0, 2);
}

// ---- links ----

// options bit 0: not when a link of that kind and key stands; bit 1: without waiting for the
// file to be ready.
void AvCharAddLink(AvChar* av, u32 kind, u32 key, u32 fileId, float scale, u32 options) {
    if ((av->charFlags & AV_CHAR_DEAD) || kind > 10 || !fileId) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    // When the file is not ready no link is made and nothing is queued, so the caller has to ask
    // again.
    if (!(options & 2) && !ModelPreload(name)) return;
    // A link that is being removed does not count, so its successor can start while it finishes.
    if (options & 1)
        for (IAgentView::LinkObject* l : av->links)
            if (l->kind == kind && l->key == key && !l->removing) return;
    if (av->model) {
        float fileScale = ModelGetFileScale(av->model);
        // A scale set in the figure's own model file replaces the one the caller passed.
        if (fileScale != 1.0f) scale = fileScale;
    }
    auto* l = new IAgentView::LinkObject;
    l->kind = kind;
    l->key = key;
    l->fileId = fileId;
    av->links.push_back(l);
    const LinkKind& k = kLinkKinds[kind];
    const f32 origin[3] = {0, 0, 0};
    for (u32 i = 0; i < k.count; i++) {
        HModel m = ModelCreateAt(name, origin);
        if (!m) continue;
        // Scale 0 means the caller asks for none, and the model keeps its size.
        if (scale != 0 && scale != 1.0f) ModelSetScale(m, scale);
        ModelSetCategory(m, 2);
        l->models[i] = m;
        // The resolved point is stored because FreeLink needs the same one to detach the model.
        l->points[i] = k.points[i] ? k.points[i] : ModelGetAttachKey(m);
        if (av->model) ModelAttach(av->model, l->points[i], m, 0);
    }
}

void AvCharRemoveLink(AvChar* av, u32 kind, u32 key) {
    for (size_t i = 0; i < av->links.size();) {
        IAgentView::LinkObject* l = av->links[i];
        // Advances only when the record stays; after an erase the next link is already at i.
        if (l->kind == kind && l->key == key && !l->removing && RemoveOne(av, i, 0)) continue;
        i++;
    }
}

// Pass a kind above 10 as exceptKind to spare none. Without immediate, links whose models need
// time stay listed until their timed event.
void AvCharRemoveAllLinks(AvChar* av, u32 immediate, u32 exceptKind) {
    for (size_t i = 0; i < av->links.size();) {
        IAgentView::LinkObject* l = av->links[i];
        if (l->kind != exceptKind && RemoveOne(av, i, immediate)) continue;
        i++;
    }
}

void AvSetCharBang(u32 agent, u32 bang) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) return;
    if (bang >= kBangs) {
        LogPrintf(2, "AvSetCharBang: marker %u out of range", bang);
        return;
    }
    // The type's flags choose the column of the marker row: 0x40 takes values[2], 0x80 takes
    // values[3] and anything else values[1]. With both bits set, 0x40 wins.
    u32 flags = TypeWord(av->typeCode, 4);
    const ConstRec4* row = ConstNpcBangGet(bang);
    u32 file = (flags & 0x40) ? row->values[2] : (flags & 0x80) ? row->values[3] : row->values[1];
    // The marker index is the link's key. Other markers are taken down, while the same one stays
    // up and the add below leaves it alone.
    for (size_t i = 0; i < av->links.size();) {
        IAgentView::LinkObject* l = av->links[i];
        if (l->kind == 3 && l->key != bang && !l->removing && RemoveOne(av, i, 0)) continue;
        i++;
    }
    AvCharAddLink(av, 3, bang, file, 0, 1);
    av->charFlags |= AV_CHAR_BANG;
    AvManagerRefreshFilterFlags(av);
}

void AvClearCharBang(u32 agent) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) return;
    for (size_t i = 0; i < av->links.size();) {
        IAgentView::LinkObject* l = av->links[i];
        if (l->kind == 3 && !l->removing && RemoveOne(av, i, 0)) continue;
        i++;
    }
    av->charFlags &= ~AV_CHAR_BANG;
    AvManagerRefreshFilterFlags(av);
}

// ---- colours ----

void AvCharApplyColours(AvChar* av) {
    // Nothing is applied before the first draw, so a call made earlier has no effect.
    if (!av->firstDrawn) return;
    u32 teamMap = (AvMapGetMapInfo() & 0x40000) != 0;
    u32 c = av->data ? av->data->teamColour : 0;
    // On a team map a character with a team colour shows it even when its colours are switched
    // off.
    u32 apply = (teamMap && c) || !(av->charFlags & AV_CHAR_COLOURS_OFF);
    if (!apply) c = 0;
    if (IsPlayer(av)) {
        if (av->baseComposite) {
            // Cleared each time, so an emblem does not outlast the team colour it stood for.
            CpsClearEmblem(av->baseComposite);
            if (apply && teamMap && c) CpsSetEmblemTeam(av->baseComposite, c);
        }
    } else if (c && teamMap && av->model) {
        // The flag remembers that effect 10 is on the model, so repeated calls add it once and
        // only renew the colour.
        if (!(av->charFlags & AV_CHAR_TINT)) {
            ModelAddEffect(av->model, 10);
            av->charFlags |= AV_CHAR_TINT;
        }
        u32 w = ConstColorGetTeam(c);
        // The parameter takes red, green, blue and the top byte as float bits: 0xFF804000 gives
        // 0.502, 0.251, 0 and 1.0.
        const u32 record[4] = {AvCharFloatBits(((w >> 16) & 0xFF) / 255.0f), AvCharFloatBits(((w >> 8) & 0xFF) / 255.0f),
                               AvCharFloatBits((w & 0xFF) / 255.0f), AvCharFloatBits((w >> 24) / 255.0f)};
        ModelSetMaterialParam(av->model, 0, record);
        return;
    } else if ((av->charFlags & AV_CHAR_TINT) && !(av->charFlags & AV_CHAR_GLOW)) {
        if (av->model) ModelRemoveEffect(av->model, 10);
        av->charFlags &= ~AV_CHAR_TINT;
    }
    if (AvAgentIsTagShown(av->flags)) AvAgentTagUpdate(av, av->flags, 1);
}

// ---- the extra model and the water ----

void AvCharSetExtraModel(AvChar* av, u32 on) {
    const u32 kExtraModelFile = 195371;
    if (on)
        AvCharAddLink(av, 6, 0, kExtraModelFile, 0, 1);
    else
        AvCharRemoveLink(av, 6, 0);
}

namespace {

const float kDeepWater = 24.0f;
const u32 kRingMoving = 0x58EF8DB8, kRingStill = 0xC45A93E0;
// By the environment's water kind 0-3: the splash effect on the avatar and the ring on the
// surface (0 none).
const u32 kWaterEffects[4] = {0, 43043, 74047, 0};
const u32 kWaterRings[4] = {0, 42631, 74046, 143790};

void EnterWater(AvChar* av) {
    av->charFlags |= AV_CHAR_IN_WATER;
    // Every avatar gets the flag, but only player avatars make a splash and a ring.
    if (!(av->charFlags & AV_CHAR_PLAYER_AVATAR)) return;
    const u32 kind = MapGetEnvironmentValue();
    if (kind > 3) return;
    AvCharAttachEffectById(av, kWaterEffects[kind], 0);
    if (!kWaterRings[kind]) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kWaterRings[kind], name);
    AvCharAttachGhost(av, name, 0, (av->actionFlags & 0x8) ? kRingMoving : kRingStill, 0, AV_GHOST_PER_OWNER);
}

}  // namespace

void AvCharUpdateWater(AvChar* av) {
    if (!av->agent) return;
    // Up is -z: a position below the surface has the larger z.
    const float depth = av->position.z - MapGetWaterHeight();
    // Updated on each call, unlike the splash and ring below, which react only to crossing the
    // surface. A depth of 10 is in the water, and 30 is also deep.
    if (depth > kDeepWater)
        av->charFlags |= AV_CHAR_DEEP;
    else
        av->charFlags &= ~AV_CHAR_DEEP;
    const bool in = depth > 0;
    // The flag holds the state of the last call; when it agrees with the new depth there is
    // nothing to start or stop.
    if (in == ((av->charFlags & AV_CHAR_IN_WATER) != 0)) return;
    if (in) {
        EnterWater(av);
        return;
    }
    av->charFlags &= ~AV_CHAR_IN_WATER;
    AvCharStopWaterGhost(av);
}

void AvCharFollowWaterRing(AvChar* av, u32 before) {
    // The argument is the action that ran before the update; the ring changes its sequence only
    // when the action did.
    if (!(av->charFlags & AV_CHAR_IN_WATER) || av->currentAction == before) return;
    if (AvGhost* ring = AvGhostFindByAgent(av->agent))
        AvGhostPlay(ring, (av->actionFlags & 0x8) ? kRingMoving : kRingStill);
}

void AvCharStopWaterGhost(AvChar* av) {
    if (AvGhost* ring = av->agent ? AvGhostFindByAgent(av->agent) : nullptr) AvGhostExpire(ring, 0);
}
