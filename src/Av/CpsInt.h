// The composite models' parts as they call each other: the composite data, the dyes and
// components, the blit areas and their painting, the caches, the base object with its
// equipment slots, and the player composite.
#pragma once
#include "Av/Cps.h"
#include "Base/Rtl/Handle.h"
#include "Const/Const.h"
#include "Gr/Gr.h"
#include "Gr/GrTexture.h"
#include "Mdl/Mdl.h"

enum : u32 {
    CPS_DATA_FILE_ID = 13290,
    CPS_RACES_MAX = 255,
    CPS_PROFESSIONS = 11,
    CPS_LIST_KINDS = 20,
    CPS_CLASS_ITEM = 14,  // classes 14 and above are items
    CPS_CLASS_NONE = 20,  // the class of id 0 and of ids past the table
    CPS_DATA_DYE_TEXTURE1 = 0x800,
    CPS_DATA_ADDS_TO_BASE = 0x4000,
    CPS_DATA_DEV = 0x20000,
    CPS_ITEM_COMPOSITE = 0x4,
    CPS_ITEM_CUSTOM_COLOR = 0x20000000,
    CPS_ITEM_COSTUME = 0x20000006,
    CPS_SLOTS = 9,
    CPS_SLOT_NONE = 9,
    CPS_POINTS = 4,
    CPS_COMPONENTS = 8,
    CPS_COMPONENT_NONE = 8,
    CPS_AREAS = 6,
    CPS_DYE_DEFAULT = 43,  // the dye word of a custom colour with dye index 0
    CPS_AREA_TEXTURE_FLAGS = 64,  // blit areas are changed in place
    // Placeholder content: the three models shown for an item that cannot be shown (this
    // id and the next two), and the interface picture and mask of a model without one.
    CPS_FALLBACK_MODEL_FILE = 13291,
    CPS_DEFAULT_UI_TEXTURE_FILE = 13294,
    CPS_DEFAULT_UI_MASK_FILE = 13295,
    // Placeholder content: the cube map of a player composite on a map that has none.
    CPS_DEFAULT_CUBE_MAP_FILE = 13296,
    // The keyed model value that marks a marked NPC's model.
    CPS_KEY_MARKED_NPC = 0xD0997AE3,
};

// ---- composite data ----
// Word 0 the data word (bits 0-10 the file-id words present, 11 texture 1 dyed without a
// mask, 14 the geometry adds to the base, 17 not for release, 18-21 profession, 22-31
// class), words 1-11 the file ids (0 absent).
struct CpsRecord {
    u32 w[12];
};
inline u32 CpsRecordClass(const CpsRecord* r) { return r->w[0] >> 22; }
inline u32 CpsRecordProfession(const CpsRecord* r) { return (r->w[0] >> 18) & 15; }

// Parses a composite data file and, when it is sound, makes it the loaded data: 1; a file
// that breaks the format is refused with a log line naming the fault and leaves the loaded
// data as it was: 0.
u32 CpsDataParse(const void* data, u32 bytes);
// Loads the composite data file from the archive (CpsInit).
void CpsDataLoad(u32 fileId);
// The record of an id (0 and ids past the table fail the assertion).
const CpsRecord* CpsDataGetRecord(u32 id);
// The record of an id that came from outside (an item, a server message), or null.
const CpsRecord* CpsDataFindRecord(u32 id);
const CpsRecord* CpsDataGetTable(u32* count);
// The list of a kind 0-19 for a race and profession 0-10, or null with count 0.
const u16* CpsDataGetList(u32 kind, u32 race, u32 profession, u32* count);
void CpsDataMakeName(u32 fileId, wchar* out, u32 capacity);
// Whether a record word 1-11 holds a texture (2-5, 7-10) rather than a geometry (1, 6, 11).
inline u32 CpsDataIsTextureField(u32 word) { return word != 1 && word != 6 && word != 11; }
// Whether a file id read into record word 1-11 names a file: an archive name is made of ids
// up to 0x7FFFFFFF, and a texture's half-resolution file (the id + 1) must be one too.
inline bool CpsDataFileIdUsable(u32 word, u32 fileId) {
    return fileId <= (CpsDataIsTextureField(word) ? 0x7FFFFFFEu : 0x7FFFFFFFu);
}

// The packed appearance word's field (0 face, 1 hair colour, 2 hair style, 3 profession,
// 4 race, 5 signed height, 6 sex, 7 skin colour).
u32 CpsUnpackCharField(u32 field, u32 word);

const CpsServices* CpsGetServices();

// ---- dyes and components ----
struct CICompositeDye {
    f32 v[5];
    virtual ~CICompositeDye() = default;
    virtual void Apply(HGrTexture texture) const { GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]); }
};
CICompositeDye* CpsDyeFromValues(const f32 values[5]);
// A colour entry {b0..b4}: ((b0 - 128) / 255, 4 b1 / 256, 2 pi b2 / 256, 4 b3 / 256, 2 b4 / 256).
CICompositeDye* CpsDyeFromEntry(const ConstDyeRec* entry);

enum : u32 {
    CPS_COMP_DYE0 = 0x1,
    CPS_COMP_DYE1 = 0x2,
    CPS_COMP_HALF = 0x8,
    CPS_COMP_ADDS = 0x10,
    CPS_COMP_SUBSTITUTE = 0x20,  // << texture index 0-3
};

struct CICompositeComponent {
    u32 flags = 0;
    u32 variant = 0;  // 0 sex 0, 5 sex 1
    u32 id = 0;
    u32 geometry = 0;
    HGrTexture textures[4] = {};  // texture 0, mask 0, texture 1, mask 1
    CICompositeDye* dyes[2] = {};
    ~CICompositeComponent();
};
// Sets the component to a composite id; 1 when a texture is a stand-in still waiting for its
// real file.
u32 CpsComponentSet(CICompositeComponent* c, u32 id, u32 sex, u32 resolution);
void CpsComponentClear(CICompositeComponent* c);
u32 CpsComponentGetGeometry(const CICompositeComponent* c, u32* addsToBase);
void CpsComponentSetDye0(CICompositeComponent* c, const ConstDyeRec* entry);
void CpsComponentSetDye1(CICompositeComponent* c, const ConstDyeRec* entry);
// Both dyes from five values.
void CpsComponentSetDyes(CICompositeComponent* c, const f32 values[5]);
// Asks the cache again for stand-in textures: 1 while any is still waiting.
u32 CpsComponentRefreshSubstitutes(CICompositeComponent* c);
// Paints the component's textures into the model's blit areas 0 and 1.
void CpsComponentPaint(const CICompositeComponent* c, HModel model, u32 profession, u32 sex, u32 component,
                       u32 resolution);

// ---- blit areas ----
// The box {left, top, right, bottom} of a component's rectangles in an area, divided for the
// resolution; {width, height, 0, 0} of the area when it has none.
void CpsTexComponentBox(u32 profession, u32 sex, u32 area, u32 component, u32 resolution, u32 box[4]);
HGrTexture CpsTexCreateArea(u32 area, u32 resolution, u32 flags);
void CpsTexBlit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 area, u32 component, u32 resolution,
                u32 mode);
// The dyed blit: with a mask the dye shows only where the mask is opaque.
void CpsTexBlitDyed(HModel model, HGrTexture source, u32 profession, u32 sex, u32 area, u32 component, u32 resolution,
                    u32 mode, const CICompositeDye* dye, HGrTexture mask);

// ---- caches ----
enum : u32 {
    CPS_CACHE_HALF = 0x1,
    CPS_CACHE_SYNTHESIZE = 0x2,  // with HALF: the full file with its largest level dropped
};
HGrTexture CpsCacheGetTexture(u32 fileId, u32 flags, u32* synthesized);
HModel CpsCacheGetMonsterModel(u32 agent, u32 typeCode, const f32 position[3]);
HModel CpsBuildCharacterModel(u32 agent, u32 modelFileId, const f32 position[3], const HGrTexture* overrides);
// Closes every cached texture (the last composite went).
void CpsCacheEmpty();
u32 CpsCacheTestCount();

// ---- the base object ----
struct CpsSlotRecord {
    u32 id;  // model file id, composite id, or the costume's replacement id
    u8 type;
    u8 dye;
    u16 colour;
    u32 value;
    u32 flags;
};

struct CICompositeBase : HandleObject {
    HModel model = nullptr;
    u32 attachDirty = 0;
    HModel attached[CPS_POINTS] = {};
    u8 attachSlot[CPS_POINTS] = {CPS_SLOT_NONE, CPS_SLOT_NONE, CPS_SLOT_NONE, CPS_SLOT_NONE};
    CpsSlotRecord slots[CPS_SLOTS] = {};
    u32 items[CPS_SLOTS] = {};
    u32 replacements[CPS_SLOTS] = {};
    bool dirty = false;

    CICompositeBase();
    ~CICompositeBase() override;
    void DeletingDestroy(u32 flags) override;

    virtual u32 GetItemClassFlags(u32 slot);
    virtual void ApplySlot(u32 slot);
    virtual void RefreshSlot(u32 slot);
    virtual void RemoveSlot(u32 slot);
    virtual u32 Rebuild();
    virtual u32 AcceptModel(HModel model);
    virtual u32 GetProfession();

    void MarkDirty();
    void SetAttachment(i32 point, u32 slot);
    u32 GetSlotItem(u32 slot);
    void SetSlotItem(u32 slot, u32 item, u32 colour);
    HModel GetSlotModel(u32 slot);
    void RebuildNpcGeometry(u32 agent);
    // After the item client changed the item's data.
    void RefreshItem(u32 item);

private:
    u32 UpdateReplacement(u32 slot);
    void RebuildPoint(u32 point);
};

// Every composite alive, oldest first.
u32 CpsBaseCount();
CICompositeBase* CpsBaseAt(u32 index);
// Rebuilds the dirty composites once.
void CpsBaseUpdate();
// The attachment point(s) of an item type: -1 none, 0-3, or 4 for points 0 and 1.
i32 CpsBasePointOfType(u32 type);

// ---- the player composite ----
struct CICompositePlayer : CICompositeBase {
    u32 appearance = 0;
    CICompositeComponent base[CPS_COMPONENTS];
    u32 scratch[16] = {};
    u8 partIndex[CPS_COMPONENTS] = {};
    CICompositeComponent item[CPS_COMPONENTS];
    u16 geometryDirty = 0xFFFF;
    u16 textureDirty = 0xFFFF;
    u32 pending = 0;
    u16 baseMask = 0xFFFF;
    u16 itemMask = 0xFFFF;
    u32 buildFlags = 0;
    u32 profession = 0;
    u32 resolution = 0;
    u32 race = 0;
    u32 sex = 0;

    CICompositePlayer(u32 flags, u32 textureResolution, u32 appearanceWord, const f32 position[3], f32* scale);
    ~CICompositePlayer() override;

    u32 GetItemClassFlags(u32 slot) override;
    void ApplySlot(u32 slot) override;
    void RefreshSlot(u32 slot) override;
    void RemoveSlot(u32 slot) override;
    u32 Rebuild() override;
    u32 AcceptModel(HModel m) override;
    u32 GetProfession() override { return profession; }

    u32 SetItem(u32 id, u32 colour, u32 itemFlags, u32 dye);
    u32 SetAppearance(u32 word, f32* scale);
    void RemoveAllItems();
    void SetMasks(u32 showBase, u32 hideBase, u32 showItem, u32 hideItem);
    void ClearEmblem();
    void SetEmblem(u32 team, const CpsCapeDesc* cape);
    void GetCompositeData(CpsCompositeDesc* out) const;

private:
    void Hide(u32 bits);
    void Show(u32 bits);
    // Sets the base components of the ids mask and dyes those of the dyes mask.
    void SetBaseComponents(u32 ids, u32 dyes);
};

// The height scale of a profession 0-10, a signed height field and a sex.
f32 CpsPlayerHeightScale(u32 profession, i32 height, u32 sex);
// Whether a character of the profession may wear the composite item (logged when not).
u32 CpsValidateComposite(u32 profession, u32 id);
// The geometry file of a composite item for the player (null: sex 0), 0 when none.
u32 CpsPlayerGetCompositeGeometry(u32 id, const CICompositePlayer* player);
HModel CpsPlayerCreateItemModel(const CICompositePlayer* player, u32 item, const f32 position[3]);

// The default composite (the player's own character), or null.
CICompositeBase* CpsGetDefault();
