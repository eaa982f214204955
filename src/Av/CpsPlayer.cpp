// The player composite: one skinned model whose geometry is rebuilt from up to sixteen part
// files and whose textures are painted from eight components, each showing the character's
// own body part (chosen from the packed appearance word) or a worn composite item dyed with
// the item's colour.
#include <string.h>

#include "Av/CpsInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstChar.h"
#include "Const/ConstColor.h"
#include "Gr/GrTextureCube.h"

namespace {

const char kCpsPlayerSrc[] = "CpsPlayer";

enum : u32 {
    ID_BODY_COSTUME_HIDES_HEAD = 2801,
    HEAD_IDS = 5,
    BASE_COMPONENTS = 0x7D,  // 0, 2, 3, 4, 5, 6
};
const u32 kHeadIds[HEAD_IDS] = {2784, 2795, 2804, 3548, 3668};
// Indexed directly by profession 0 to 10, so CpsPlayerHeightScale checks the range before it reads
// here.
const f32 kHeightFactor[11] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};
// The base list kind of components 3, 4, 5 and 6.
const u32 kBaseKind[4] = {3, 5, 6, 4};

bool IsHeadId(u32 id) {
    for (u32 h : kHeadIds)
        if (h == id) return true;
    return false;
}

// Bit 0 of the build flags picks which of the two skeleton lists is searched. Complete and the
// constructor both go through this helper, so the list that was checked is the list that is used.
u32 SkeletonKind(u32 buildFlags) { return (buildFlags & 1) ? 2 : 1; }
u32 FaceKind(u32 sex) { return sex ? 10 : 11; }
u32 HairKind(u32 sex) { return sex ? 12 : 13; }

void Reason(bool log, const char* reason, u32 race, u32 sex, u32 profession) {
    if (log) LogPrintf(1, "Composite: %s [race %u, sex %u, profession %u]", reason, race, sex, profession);
}

// Reads the geometry file of the first record in a list: word 6 when sex is nonzero, word 1
// otherwise. A missing list and a record without a file both give 0, and callers treat the two
// alike.
u32 FirstGeometry(u32 kind, u32 race, u32 profession, u32 sex) {
    u32 n = 0;
    const u16* list = CpsDataGetList(kind, race, profession, &n);
    if (!list) return 0;
    return CpsDataGetRecord(list[0])->w[sex ? 6 : 1];
}

// Checks that the lists and colour tables for one combination exist, stopping at the first gap.
// The constructor relies on this when it dereferences the skeleton list without a null check. With
// log off the search can probe many combinations quietly.
bool Complete(u32 buildFlags, u32 race, u32 sex, u32 profession, bool log) {
    u32 n = 0;
    if (!CpsDataGetList(SkeletonKind(buildFlags), race, profession, &n)) {
        Reason(log, "Missing skeleton", race, sex, profession);
        return false;
    }
    if (!CpsDataGetList(FaceKind(sex), race, profession, &n)) {
        Reason(log, "Missing face", race, sex, profession);
        return false;
    }
    if (!CpsDataGetList(HairKind(sex), race, profession, &n)) {
        Reason(log, "Missing hair", race, sex, profession);
        return false;
    }
    // The returned table is not needed here; the count written to n tells whether there are any
    // colours.
    ConstColorSkinGet(race, sex, profession, &n);
    if (!n) {
        Reason(log, "Missing skin color", race, sex, profession);
        return false;
    }
    ConstColorHairGet(race, sex, profession, &n);
    if (!n) {
        Reason(log, "Missing hair color", race, sex, profession);
        return false;
    }
    for (u32 kind = 3; kind <= 6; kind++) {
        if (!CpsDataGetList(kind, race, profession, &n)) {
            Reason(log, "Missing base composite", race, sex, profession);
            return false;
        }
        // Having a list is not enough: its first record must also carry geometry for this sex,
        // because PickBase takes entry 0 for these body parts.
        if (!FirstGeometry(kind, race, profession, sex)) {
            Reason(log, "Missing base geometry", race, sex, profession);
            return false;
        }
    }
    return true;
}

// The base parts an appearance word picks.
struct Picks {
    u32 face = 0, hair = 0;
    const ConstDyeRec* skin = nullptr;
    const ConstDyeRec* hairColour = nullptr;
    u32 parts[4] = {};  // components 3-6
};

// Wraps the index with the list length, so a field value past the end still lands on an entry:
// index 7 in a list of 5 gives entry 2. Returns 0 when there is no list.
u32 ListEntry(u32 kind, u32 race, u32 profession, u32 index) {
    u32 n = 0;
    const u16* list = CpsDataGetList(kind, race, profession, &n);
    return list ? list[index % n] : 0;
}

// Turns the appearance word into record ids and colour rows. Race, sex and profession come from
// the caller and not from the word, since the constructor may have substituted another
// combination.
Picks PickBase(u32 word, u32 race, u32 sex, u32 profession) {
    Picks p;
    // The per-race counts and split helpers are consulted for professions 1 to 10. Profession 0
    // uses the raw fields with the character's own race.
    bool tables = profession >= 1 && profession <= 10;
    // Face: the field counts across the races.
    u32 f = CpsUnpackCharField(0, word), faceRace = race;
    if (tables) {
        u32 c0 = ConstCharGetAppearanceCount(0, 0, profession, sex), c1 = ConstCharGetAppearanceCount(0, 1, profession, sex),
            c2 = ConstCharGetAppearanceCount(0, 2, profession, sex);
        // With counts 5, 4 and 6, field value 7 is past the first 5 and below 9, so it means race
        // 1, face 2. A value of 15 or more keeps the character's own race and is wrapped by
        // ListEntry.
        if (f < c0) {
            faceRace = 0;
        } else if (f < c0 + c1) {
            faceRace = 1;
            f -= c0;
        } else if (f < c0 + c1 + c2) {
            faceRace = 2;
            f -= c0 + c1;
        }
    }
    p.face = ListEntry(FaceKind(sex), faceRace, profession, f);
    u32 index = CpsUnpackCharField(2, word), from = race;
    if (tables) ConstCharSplitField2(index, profession, sex, &index, &from);
    // A split that yields no race below 3 falls back to the character's own race; the two colour
    // lookups below follow the same rule.
    p.hair = ListEntry(HairKind(sex), from < 3 ? from : race, profession, index);
    u32 n = 0;
    index = CpsUnpackCharField(7, word);
    from = race;
    if (tables) ConstCharSplitSkinColor(index, profession, &index, &from);
    const ConstDyeRec* table = ConstColorSkinGet(from < 3 ? from : race, sex, profession, &n);
    // The count guards the modulo: an empty table gives null instead of a division by zero.
    p.skin = n ? &table[index % n] : nullptr;
    index = CpsUnpackCharField(1, word);
    from = race;
    if (tables) ConstCharSplitHairColor(index, profession, &index, &from);
    table = ConstColorHairGet(from < 3 ? from : race, sex, profession, &n);
    p.hairColour = n ? &table[index % n] : nullptr;
    // The body parts have no field in the word, so the first record of each list is used.
    for (u32 i = 0; i < 4; i++) p.parts[i] = ListEntry(kBaseKind[i], race, profession, 0);
    return p;
}

}  // namespace

// Maps a signed height of -8 to 7 linearly onto a band of 0.08 either side of the profession's
// factor. Profession 1, height 0 and sex 0 give a band of 0.97 to 1.13 and a scale of 0.97 + 8 *
// 0.16 / 15, about 1.055.
f32 CpsPlayerHeightScale(u32 profession, i32 height, u32 sex) {
    if (profession > 10) EdAssertFail("", kCpsPlayerSrc, ED_LINE(137));
    f32 base = kHeightFactor[profession];
    f32 low = base - 0.08f, high = base + 0.08f;
    // Both ends drop by the same amount, so the band moves down but keeps its width.
    if (sex == 1) {
        low -= 0.06f;
        high -= 0.06f;
    }
    // Sixteen heights span fifteen steps: -8 gives exactly the low end and 7 the high end.
    return low + (f32)(height + 8) * (high - low) / 15.0f;
}

// Returns 1 when the record exists, belongs to this profession and lacks the DEV flag; each
// refusal is logged and gives 0. SetItem depends on it, because it fetches the record afterwards
// without checking for null.
u32 CpsValidateComposite(u32 profession, u32 id) {
    const CpsRecord* r = CpsDataFindRecord(id);
    if (!r) {
        LogPrintf(2, "Composite item %u is not in the composite data", id);
        return 0;
    }
    if (CpsRecordProfession(r) != profession) {
        LogPrintf(2, "Composite item %u is not compatible with character profession %u", id, profession);
        return 0;
    }
    if (r->w[0] & CPS_DATA_DEV) {
        LogPrintf(2, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build", id);
        return 0;
    }
    return 1;
}

// Tries the 66 combinations of profession, race and sex without logging. One complete combination
// is enough, because the constructor searches the same space for a substitute.
u32 CpsCanCreatePlayer(u32 buildFlags) {
    for (u32 p = 0; p < 11; p++)
        for (u32 r = 0; r < 3; r++)
            for (u32 s = 0; s < 2; s++)
                if (Complete(buildFlags, r, s, p, false)) return 1;
    return 0;
}

// Settles on a combination that has assets, creates the model with blank area textures, scales it,
// and queues the base components. The geometry and painting come later, in Rebuild.
CICompositePlayer::CICompositePlayer(u32 flags, u32 textureResolution, u32 appearanceWord, const f32 position[3],
                                     f32* scale)
    : appearance(appearanceWord), buildFlags(flags), resolution(textureResolution) {
    // 255 means that the component has no item part in the built model.
    for (u8& p : partIndex) p = 255;
    u32 r0 = CpsUnpackCharField(4, appearanceWord), s0 = CpsUnpackCharField(6, appearanceWord),
        p0 = CpsUnpackCharField(3, appearanceWord);
    // Fields the server may send outside the known ranges start the search at 0.
    if (r0 > 2) r0 = 0;
    if (p0 > 10) {
        LogPrintf(2, "Composite: appearance profession %u is unknown", p0);
        p0 = 0;
    }
    u32 r = r0, s = s0, p = p0;
    bool first = true;
    // Race advances fastest, then sex, then profession, each wrapping back to its start. From race
    // 1, sex 0, profession 4 the order is races 2 and 0, then sex 1 with races 1, 2 and 0, then
    // profession 5. Returning to the first profession means all were tried. Clearing first limits
    // the missing-asset log to the requested combination.
    while (!Complete(buildFlags, r, s, p, first)) {
        first = false;
        r = (r + 1) % 3;
        if (r != r0) continue;
        s ^= 1;
        if (s != s0) continue;
        p = (p + 1) % 11;
        if (p == p0) EdAssertFail("Failed to find any composite assets", kCpsPlayerSrc, ED_LINE(188));
    }
    if (!first) LogPrintf(1, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", r, s, p);
    // These members hold the combination actually found and drive all later list lookups. The
    // appearance word keeps the requested fields, so the two can differ after a substitution.
    race = r;
    sex = s;
    profession = p;

    u32 n = 0;
    const u16* skeletons = CpsDataGetList(SkeletonKind(buildFlags), race, profession, &n);
    u32 skeleton = CpsDataGetRecord(skeletons[0])->w[sex ? 6 : 1];
    // Entries 0 to 2 take the area textures that CpsComponentPaint and the cape painter later draw
    // into, and entry 4 takes the cube map. Entries 3 and 5 stay null.
    HGrTexture overrides[6] = {};
    for (u32 a = 0; a < 3; a++) overrides[a] = CpsTexCreateArea(a, resolution, CPS_AREA_TEXTURE_FLAGS);
    const CpsServices* svc = CpsGetServices();
    // The host's cube map is preferred; the default file is loaded when the service is absent or
    // returns nothing.
    overrides[4] = svc->getCubeMap ? svc->getCubeMap(1) : nullptr;
    if (!overrides[4]) {
        wchar cube[FILE_ID_NAME_CHARS];
        CpsDataMakeName(CPS_DEFAULT_CUBE_MAP_FILE, cube, FILE_ID_NAME_CHARS);
        overrides[4] = GrTextureCubeLoad(cube, 0);
    }
    wchar name[FILE_ID_NAME_CHARS] = {};
    if (skeleton) CpsDataMakeName(skeleton, name, FILE_ID_NAME_CHARS);
    model = ModelCreateComposite(name, position, (buildFlags & 2) ? 272 : 256, overrides);
    if (!model) EdAssertFail("", kCpsPlayerSrc, ED_LINE(204));
    // The constructor gives up its own handles once the model has been created with them.
    for (HGrTexture t : overrides) HandleCloseSafe(t);

    i32 h = (i32)CpsUnpackCharField(5, appearance);
    // The height field is a signed four-bit number: 8 to 15 stand for -8 to -1, so 12 becomes -4.
    if (h >= 8) h -= 16;
    f32 sc = CpsPlayerHeightScale(profession, h, sex);
    ModelSetScale(model, sc);
    if (scale) *scale = sc;
    SetBaseComponents(BASE_COMPONENTS, 0xFF);
    MarkDirty();
}

CICompositePlayer::~CICompositePlayer() {
    for (u32 i = 0; i < CPS_COMPONENTS; i++) {
        CpsComponentClear(&item[i]);
        CpsComponentClear(&base[i]);
    }
}

// Sets (ids mask) and dyes the base components from the appearance word.
void CICompositePlayer::SetBaseComponents(u32 ids, u32 dyes) {
    Picks p = PickBase(appearance, race, sex, profession);
    auto set = [&](u32 c, u32 id) {
        if (!(ids & (1u << c))) return;
        if (!id) {
            CpsComponentClear(&base[c]);
            return;
        }
        // A nonzero result means the component still waits for files. Its pending bit makes
        // Rebuild check it again until they have arrived.
        if (CpsComponentSet(&base[c], id, sex, resolution)) pending |= 1u << c;
    };
    set(0, p.face);
    set(2, p.hair);
    for (u32 i = 0; i < 4; i++) set(3 + i, p.parts[i]);
    // The face takes both dyes: hair colour in dye 0, which colours the main texture, and skin
    // colour in dye 1, which colours the skin texture. Hair takes just the first, and the body
    // parts just the second.
    if ((dyes & 1) && base[0].id) {
        if (p.hairColour) CpsComponentSetDye0(&base[0], p.hairColour);
        if (p.skin) CpsComponentSetDye1(&base[0], p.skin);
    }
    if ((dyes & 4) && base[2].id && p.hairColour) CpsComponentSetDye0(&base[2], p.hairColour);
    for (u32 c = 3; c <= 6; c++)
        if ((dyes & (1u << c)) && base[c].id && p.skin) CpsComponentSetDye1(&base[c], p.skin);
}

// Applies a new word in place and returns 1. A different profession, race or sex returns 0 with
// nothing changed, since the model was built on a skeleton chosen from those three. The scale
// output is written only when the height field changes.
u32 CICompositePlayer::SetAppearance(u32 word, f32* scale) {
    if (word == appearance) return 1;
    auto changed = [&](u32 field) { return CpsUnpackCharField(field, word) != CpsUnpackCharField(field, appearance); };
    if (changed(3) || changed(4) || changed(6)) return 0;
    // All comparisons must run before the new word is stored, because the lambda reads the current
    // appearance.
    bool height = changed(5), skin = changed(7), face = changed(0), hairColour = changed(1), hairStyle = changed(2);
    appearance = word;
    if (height) {
        i32 h = (i32)CpsUnpackCharField(5, word);
        if (h >= 8) h -= 16;
        f32 sc = CpsPlayerHeightScale(profession, h, sex);
        ModelSetScale(model, sc);
        if (scale) *scale = sc;
    }
    u32 ids = 0, dyes = 0;
    if (skin) {
        // 0x79 covers components 0, 3, 4, 5 and 6, the ones that take a skin dye. All textures are
        // repainted, as worn items are painted over the base layer and would otherwise be lost
        // under it.
        dyes |= 0x79;
        textureDirty = 0xFFFF;
    }
    // The face component carries skin and hair colour, so a change to either one redyes and
    // repaints it; a new geometry is needed only for a new face.
    if (face || hairColour || skin) {
        if (face) {
            ids |= 1;
            geometryDirty |= 1;
        }
        dyes |= 1;
        textureDirty |= 1;
    }
    if (hairColour || hairStyle) {
        if (hairStyle) {
            ids |= 4;
            geometryDirty |= 4;
        }
        dyes |= 4;
        textureDirty |= 4;
    }
    SetBaseComponents(ids, dyes);
    MarkDirty();
    return 1;
}

// Puts an item into the component its record class maps to. Returns 0 and leaves the state alone
// when the item is refused, or when its class has no component.
u32 CICompositePlayer::SetItem(u32 id, u32 colour, u32 itemFlags, u32 dye) {
    if (!CpsValidateComposite(profession, id)) return 0;
    u32 c = ConstCompositeGetValue(CpsRecordClass(CpsDataGetRecord(id)));
    if (c == CPS_COMPONENT_NONE) {
        LogPrintf(2, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", id);
        return 0;
    }
    if (c > 7) EdAssertFail("", kCpsPlayerSrc, ED_LINE(282));
    CICompositeComponent* comp = &item[c];
    // Setting the same id again skips the load and the geometry change, so a recolour only swaps
    // the dyes and repaints.
    if (comp->id != id) {
        if (CpsComponentSet(comp, id, sex, resolution)) pending |= 1u << c;
        geometryDirty |= 1u << c;
    }
    if (!ConstItemColorIsPlain(colour, itemFlags)) {
        ConstColorTransform t;
        ConstItemColorGet(colour, itemFlags, dye, &t);
        CpsComponentSetDyes(comp, t.t);
    } else {
        // A plain item shows its own colours, not the dye of what was worn before.
        for (CICompositeDye*& d : comp->dyes) {
            delete d;
            d = nullptr;
        }
    }
    // The costume tables start at profession 1 in column 0; for profession 0 the subtraction would
    // wrap.
    if (profession >= 1) {
        bool body = false;
        // A match with one of the four body costume parts hides components 0, 1 and 2. The
        // arguments to Hide are bit masks, so 7 means those three and the 1 below means component
        // 0.
        for (u32 part = 0; part < 4 && !body; part++) body = ConstCostumeGetCell(15, part, profession - 1) == id;
        if (body) Hide(7);
        static const u32 kHeadRows[5] = {10, 12, 13, 16, 17};
        for (u32 row : kHeadRows)
            if (ConstCostumeGetCellB(row, profession - 1) == id) Hide(1);
    }
    textureDirty |= 1u << c;
    MarkDirty();
    return 1;
}

// Hiding is applied before showing, so a bit in both masks ends up shown. Only components whose
// visibility changed become dirty: hiding 7 when bits 0 and 1 are already hidden in both layers
// marks just bit 2.
void CICompositePlayer::SetMasks(u32 showBase, u32 hideBase, u32 showItem, u32 hideItem) {
    u16 b = (u16)((baseMask & ~hideBase) | showBase), i = (u16)((itemMask & ~hideItem) | showItem);
    u16 changed = (u16)((b ^ baseMask) | (i ^ itemMask));
    baseMask = b;
    itemMask = i;
    geometryDirty |= changed;
    textureDirty |= changed;
    MarkDirty();
}

void CICompositePlayer::Hide(u32 bits) { SetMasks(0, bits, 0, bits); }
void CICompositePlayer::Show(u32 bits) { SetMasks(bits, 0, bits, 0); }

// Slots 7 and 8 put nothing on the model here; they decide which head components are visible. Both
// slots are read each time, since either can hide the head. Other slots go to SetItem or to the
// base class.
void CICompositePlayer::ApplySlot(u32 slot) {
    if (slot == 7 || slot == 8) {
        if (slot == 8) {
            CpsComponentClear(&item[1]);
            CpsComponentClear(&item[2]);
            geometryDirty |= 6;
            textureDirty |= 6;
            MarkDirty();
        }
        if (slots[7].id == ID_BODY_COSTUME_HIDES_HEAD) {
            Hide(7);
        } else {
            // Everything is shown first to undo an earlier hide, then component 0 is hidden again
            // if slot 8 asks for it. The reverse order would cancel that hide.
            Show(7);
            if (IsHeadId(slots[8].id)) Hide(1);
        }
        return;
    }
    const CpsSlotRecord& r = slots[slot];
    // Slots 7 and 8 may be empty when applied, but the remaining ones must hold an item.
    if (!r.id) EdAssertFail("", kCpsPlayerSrc, ED_LINE(339));
    if (r.flags & CPS_ITEM_COMPOSITE)
        SetItem(r.id, r.colour, r.flags, r.dye);
    else
        CICompositeBase::ApplySlot(slot);
}

// For a composite item this repeats SetItem, which keeps the loaded component when the id is
// unchanged and renews the colours.
void CICompositePlayer::RefreshSlot(u32 slot) {
    const CpsSlotRecord& r = slots[slot];
    if (r.flags & CPS_ITEM_COMPOSITE)
        SetItem(r.id, r.colour, r.flags, r.dye);
    else
        CICompositeBase::RefreshSlot(slot);
}

// Must run while the slot record still holds the item being removed, since its id decides what is
// shown again and which component is cleared.
void CICompositePlayer::RemoveSlot(u32 slot) {
    if (slot == 7) {
        if (slots[7].id == ID_BODY_COSTUME_HIDES_HEAD) Show(7);
        // Showing all three may have exposed a head that slot 8 still hides, so that hide is
        // applied again. The slot 8 branch does the same for the costume in slot 7.
        if (IsHeadId(slots[8].id)) Hide(1);
        return;
    }
    if (slot == 8) {
        if (IsHeadId(slots[8].id)) Show(1);
        if (slots[7].id == ID_BODY_COSTUME_HIDES_HEAD) Hide(7);
        return;
    }
    const CpsSlotRecord& r = slots[slot];
    if (!(r.flags & CPS_ITEM_COMPOSITE)) {
        CICompositeBase::RemoveSlot(slot);
        return;
    }
    const CpsRecord* rec = CpsDataFindRecord(r.id);
    u32 c = rec ? ConstCompositeGetValue(CpsRecordClass(rec)) : CPS_COMPONENT_NONE;
    if (c == CPS_COMPONENT_NONE) {
        LogPrintf(2, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.", r.id);
        return;
    }
    u32 bits = 1u << c;
    // Components 1 and 2 are cleared as a pair: removing an item from either one gives bits 6.
    if (c == 1) bits |= 4;
    if (c == 2) bits |= 2;
    for (u32 i = 0; i < CPS_COMPONENTS; i++)
        if (bits & (1u << i)) CpsComponentClear(&item[i]);
    geometryDirty |= bits;
    textureDirty |= bits;
    MarkDirty();
}

// Reports the flags the model build returned for the item's part. The answer describes the last
// Rebuild, and is 0 when the item added no geometry of its own.
u32 CICompositePlayer::GetItemClassFlags(u32 slot) {
    if (slot >= CPS_SLOTS) EdAssertFail("", kCpsPlayerSrc, ED_LINE(386));
    const CpsSlotRecord& r = slots[slot];
    if (!r.id) return 0;
    if (!(r.flags & CPS_ITEM_COMPOSITE)) return CICompositeBase::GetItemClassFlags(slot);
    const CpsRecord* rec = CpsDataFindRecord(r.id);
    u32 c = rec ? ConstCompositeGetValue(CpsRecordClass(rec)) : CPS_COMPONENT_NONE;
    if (c == CPS_COMPONENT_NONE) {
        LogPrintf(2, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.", r.id);
        return 0;
    }
    if (c > 7) EdAssertFail("", kCpsPlayerSrc, ED_LINE(396));
    return partIndex[c] == 255 ? 0 : scratch[partIndex[c]];
}

// Clears the worn layer only. The base components and the visibility masks stay as they are.
void CICompositePlayer::RemoveAllItems() {
    for (CICompositeComponent& c : item) CpsComponentClear(&c);
    geometryDirty = 0xFFFF;
    textureDirty = 0xFFFF;
    MarkDirty();
}

void CICompositePlayer::ClearEmblem() {
    CpsComponentClear(&item[7]);
    geometryDirty |= 0x80;
    textureDirty |= 0x80;
    MarkDirty();
}

// Paints the cape texture of the model and then wears the profession's first emblem record in
// component 7. Without an emblem list nothing changes; without a texture the painting is skipped,
// but the component is still set.
void CICompositePlayer::SetEmblem(u32 team, const CpsCapeDesc* cape) {
    u32 n = 0;
    const u16* emblems = CpsDataGetList(9, race, profession, &n);
    if (!emblems) {
        LogPrintf(2, "Composite: no emblems found for profession %u", profession);
        return;
    }
    HGrTexture texture = nullptr;
    // Texture 2 is the cape area that the constructor supplied. The handle obtained here is closed
    // after painting.
    ModelGetTextures(model, 2, &texture, nullptr);
    if (!texture) {
        LogPrintf(2, "Composite: emblem texture not found in model for profession %u", profession);
    } else {
        CpsBuildCapeTexture(texture, resolution, team, cape);
        HandleClose(texture);
        if (team) {
            u32 colour = ConstColorGetTeam(team);
            // Splits the colour from its third byte down into fractions of 255: 0xFF8000 becomes
            // 1.0, about 0.502 and 0. The float bits are then copied unchanged into the integer
            // record that the material call takes.
            f32 rgba[4] = {(f32)((colour >> 16) & 0xFF) / 255.0f, (f32)((colour >> 8) & 0xFF) / 255.0f,
                           (f32)(colour & 0xFF) / 255.0f, 0.0f};
            u32 record[4];
            memcpy(record, rgba, sizeof record);
            ModelSetMaterialParam(model, 3, record);
        }
    }
    if (item[7].id != emblems[0]) {
        if (CpsComponentSet(&item[7], emblems[0], sex, resolution)) pending |= 0x80;
        geometryDirty |= 0x80;
    }
    textureDirty |= 0x80;
    MarkDirty();
}

// Validity is tested only when bit 2 of the build flags is set; otherwise any model is accepted.
u32 CICompositePlayer::AcceptModel(HModel m) { return (buildFlags & 4) ? (ModelIsValid(m) ? 1 : 0) : 1; }

// Brings the model in line with the components: arrived files first, then the part list and
// painting, then the geometry. Returns 1 once no component is waiting for files, and 0 while some
// still are.
u32 CICompositePlayer::Rebuild() {
    // Components 0, 1 and 2 are repainted together, so a change to the hair alone (4) becomes 7.
    if (textureDirty & 7) textureDirty |= 7;
    if (!CICompositeBase::Rebuild()) EdAssertFail("", kCpsPlayerSrc, ED_LINE(451));
    for (u32 i = 0; i < CPS_COMPONENTS; i++) {
        if (!(pending & (1u << i))) continue;
        // Two separate calls make sure both layers are refreshed; joining them with a logical or
        // would skip the item whenever the base is waiting.
        u32 waiting = CpsComponentRefreshSubstitutes(&base[i]);
        waiting |= CpsComponentRefreshSubstitutes(&item[i]);
        if (waiting) continue;
        pending &= ~(1u << i);
        // The files now in place may differ from the substitutes shown so far, so both geometry
        // and texture are redone.
        geometryDirty |= 1u << i;
        textureDirty |= 1u << i;
    }
    if (geometryDirty || textureDirty) {
        // Part positions depend on all the components before them, so the whole list is built
        // again even when one component changed.
        for (u8& p : partIndex) p = 255;
        u32 parts[16], count = 0;
        for (u32 i = 0; i < CPS_COMPONENTS; i++) {
            bool useBase = (baseMask & (1u << i)) && base[i].id;
            bool useItem = (itemMask & (1u << i)) && item[i].id;
            u32 adds = 0, itemGeometry = useItem ? CpsComponentGetGeometry(&item[i], &adds) : 0;
            u32 baseGeometry = useBase ? CpsComponentGetGeometry(&base[i], nullptr) : 0;
            // The body part stays when no item is shown, when the item has no geometry, or when
            // the item adds to the body instead of replacing it. In the last case both parts enter
            // the list, the base first.
            if (baseGeometry && (!useItem || !itemGeometry || adds)) parts[count++] = baseGeometry;
            if (itemGeometry) {
                // The index is taken before the part is appended, so it matches the entry that the
                // model build fills in scratch for this item.
                partIndex[i] = (u8)count;
                parts[count++] = itemGeometry;
            }
            if (textureDirty & (1u << i)) {
                // The base is painted before the item, so the item's pixels end up on top.
                if (useBase) CpsComponentPaint(&base[i], model, profession, sex, i, resolution);
                if (useItem) CpsComponentPaint(&item[i], model, profession, sex, i, resolution);
            }
        }
        // A change to textures alone does not rebuild the geometry, and an empty part list leaves
        // the model's current geometry in place.
        if (count && geometryDirty) ModelRebuildFromFileIds(model, count, parts, scratch);
        geometryDirty = 0;
        textureDirty = 0;
    }
    return pending == 0 ? 1 : 0;
}

void CICompositePlayer::GetCompositeData(CpsCompositeDesc* out) const {
    memset(out, 0, sizeof *out);
    out->appearance = appearance;
    // Items are written in this slot order with empty and non-composite slots left out, so a
    // position in the output does not identify a slot.
    static const u32 kOrder[5] = {4, 2, 6, 3, 5};
    for (u32 slot : kOrder) {
        const CpsSlotRecord& r = slots[slot];
        if (!r.id || !(r.flags & CPS_ITEM_COMPOSITE)) continue;
        u32 i = out->count++;
        out->ids[i] = r.id;
        out->colours[i] = r.colour;
        // Without a custom colour the dye is reported as 0. With one, a recorded dye of 0 is
        // replaced by the default, so 0 in the output means no custom colour.
        out->dyes[i] = !(r.flags & CPS_ITEM_CUSTOM_COLOR) ? 0 : r.dye ? r.dye : (u32)CPS_DYE_DEFAULT;
    }
}

// Word 11 holds geometry that serves both sexes and wins when present. Otherwise word 6 is used
// for a player of sex 1, and word 1 for any other or for no player. Returns 0 for an id that is no
// item or has no file.
u32 CpsPlayerGetCompositeGeometry(u32 id, const CICompositePlayer* player) {
    const CpsRecord* r = CpsDataFindRecord(id);
    if (!r || CpsRecordClass(r) < CPS_CLASS_ITEM) {
        LogPrintf(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
        return 0;
    }
    u32 g = r->w[11];
    if (!g) g = player && player->sex == 1 ? r->w[6] : r->w[1];
    if (!g) LogPrintf(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.", id);
    return g;
}

// Builds a standalone model of one item. An item that is not composite gives null, while a
// composite item with missing data gives one of the placeholder models. The player supplies just
// the preferred sex and may be null.
HModel CpsPlayerCreateItemModel(const CICompositePlayer* player, u32 item, const f32 position[3]) {
    static const f32 kOrigin[3] = {0, 0, 0};
    // The content's placeholder models for an item that cannot be shown.
    auto fallback = [&](u32 which) {
        wchar name[FILE_ID_NAME_CHARS];
        CpsDataMakeName(CPS_FALLBACK_MODEL_FILE + which, name, FILE_ID_NAME_CHARS);
        return ModelCreateAt(name, kOrigin);
    };
    if (!item) EdAssertFail("", kCpsPlayerSrc, ED_LINE(515));
    CpsItemData d = {};
    const CpsServices* svc = CpsGetServices();
    if (!svc->getItemData || !svc->getItemData(item, &d) || !(d.flags & CPS_ITEM_COMPOSITE)) {
        LogPrintf(2, "CICompositePlayer::CreateItemModel(): item %u is not a composite item.", item);
        return nullptr;
    }
    const CpsRecord* r = CpsDataFindRecord(d.fileId);
    if (!r || CpsRecordClass(r) < CPS_CLASS_ITEM) {
        LogPrintf(2, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", d.fileId);
        return fallback(0);
    }
    wchar name[FILE_ID_NAME_CHARS];
    // An item with its own model file needs no skeleton or painting. It is created at the origin;
    // the position argument is used for the skeleton-based model below.
    if (r->w[11]) {
        CpsDataMakeName(r->w[11], name, FILE_ID_NAME_CHARS);
        return ModelCreateAt(name, kOrigin);
    }
    u32 sex = player ? player->sex : 0;
    u32 geometry = r->w[sex ? 6 : 1];
    if (!geometry) {
        // The sex itself is switched, not just the geometry word, so the skeleton, the textures
        // and the paint layout below all match the geometry found.
        sex ^= 1;
        geometry = r->w[sex ? 6 : 1];
    }
    if (!geometry) {
        LogPrintf(2, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", d.fileId);
        return fallback(1);
    }
    u32 profession = CpsRecordProfession(r);
    u32 campaign = ConstCharProfessionCampaign(profession);
    // Campaign numbers start at 1 and races at 0, so campaign 2 gives race 1; campaign 0 falls
    // back to race 0.
    u32 homeRace = campaign ? campaign - 1 : 0;
    u32 skeleton = FirstGeometry(1, homeRace, profession, sex);
    if (!skeleton) {
        LogPrintf(2, "Composite: Failed to find skeleton for composite item %u", d.fileId);
        return fallback(2);
    }
    HGrTexture overrides[6] = {};
    // One blank main-area texture is supplied, at half size. The same resolution value, 1, must be
    // passed when the component is set and painted below, or the regions would not line up.
    overrides[1] = CpsTexCreateArea(1, 1, CPS_AREA_TEXTURE_FLAGS);
    CpsDataMakeName(skeleton, name, FILE_ID_NAME_CHARS);
    HModel m = ModelCreateComposite(name, position, 1, overrides);
    if (!m) EdAssertFail("", kCpsPlayerSrc, ED_LINE(553));
    HandleClose(overrides[1]);
    ModelRebuildFromFileIds(m, 1, &geometry, nullptr);
    CICompositeComponent c;
    CpsComponentSet(&c, d.fileId, sex, 1);
    if (!ConstItemColorIsPlain(d.colour, d.flags)) {
        ConstColorTransform t;
        ConstItemColorGet(d.colour, d.flags, d.dye, &t);
        CpsComponentSetDyes(&c, t.t);
    }
    u32 component = ConstCompositeGetValue(CpsRecordClass(r));
    // A class without a usable component has no regions to paint, so the model is returned with
    // its texture unpainted.
    if (component < CPS_COMPONENTS) CpsComponentPaint(&c, m, profession, sex, component, 1);
    return m;
}
