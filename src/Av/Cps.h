// Composite models: characters, monsters and item previews drawn as one skinned model whose
// geometry and textures are assembled at run time from the parts that composite ids name
// (the composite data file, archive file 13290) and from equipped items. Everything runs on
// the game thread.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"
#include "Mdl/Mdl.h"

// A composite (type names "HComposite" and "HCompositePlayer"); a null handle stands for the
// default composite where an operation says so.
typedef Handle HComposite;
enum : u32 { CPS_ACCESS_KEY = HandleKey("comp") };

// ---- module lifecycle ----
// Loads the composite data file once at client start-up.
void CpsInit();
// Releases the default composite (the data stays loaded).
void CpsShutdown();
// Once a frame: rebuilds every composite that changed.
void CpsUpdate();

// ---- what the composites ask of the character and item clients, the mission client and
// the map. The start-up fills the table; a missing entry answers "none".
struct CpsItemData {
    u32 fileId;  // the model file id, or the composite id of a composite item
    u8 type;
    u8 dye;
    u16 colour;
    u32 value;  // the item's second data word
    u32 flags;  // 0x4 composite item, 0x20000000 custom colour
};
struct CpsServices {
    // The item's data: 1, or 0 for an unknown item.
    u32 (*getItemData)(u32 item, CpsItemData* out);
    // An agent's tint word (three signed colour bytes, scale percentage in the top byte).
    u32 (*agentGetTint)(u32 agent);
    // A character type's record (model file id, skin texture file id, ...): 1, or 0.
    u32 (*getCharTypeRecord)(u32 typeCode, u32 out[8]);
    // The flags word of an agent's character record (0x4 built from composite ids, 0x8000
    // special).
    u32 (*agentGetCharFlags)(u32 agent);
    // An agent's composite ids: the number it has (up to max are written).
    u32 (*agentEnumCompositeIds)(u32 agent, u32* ids, u32 max);
    // The current instance type (0 outpost or town).
    u32 (*getInstanceType)();
    // The map's cube texture with an id, or null.
    HGrTextureCube (*getCubeMap)(u32 id);
};
void CpsSetServices(const CpsServices* services);

// ---- creation (out pointers may be null) ----
// A player character: build flags (bit 0 second skeleton list, bit 1 model flags 272, bit 2
// only valid linked models), texture resolution (0 full, 1 half), packed appearance word.
HComposite CpsCreatePlayer(u32 buildFlags, u32 resolution, u32 appearance, const f32 position[3], HModel* model,
                           f32* scale);
// Whether the loaded composite data can build any player figure with these build flags (a
// player needs one complete set of parts for some race, sex and profession).
u32 CpsCanCreatePlayer(u32 buildFlags);
HComposite CpsCreateMonster(u32 agent, u32 typeCode, const f32 position[3], HModel* model, f32* scale);
// A model composite from a model file and, when not 0, a geometry file built into it. Ids of 0
// (the model's) or at or above 0x80000000 are refused with a line: null, and a null model.
HComposite CpsCreateComposite(u32 modelFileId, u32 geometryFileId, const f32 position[3], HModel* model, f32* scale);

// ---- one composite ----
// The player's composite description: the packed appearance word, the number of composite
// items listed (slots 4, 2, 6, 3, 5), their ids, colours and dye words (0 plain, the dye
// index, 43 for index 0). 68 bytes.
struct CpsCompositeDesc {
    u32 appearance;
    u32 count;
    u32 ids[5];
    u32 colours[5];
    u32 dyes[5];
};
static_assert(sizeof(CpsCompositeDesc) == 68, "the composite description is 17 words");

// A cape: base, emblem and pattern colours, shape, emblem design, pattern, border style
// (0 none, 1-13).
struct CpsCapeDesc {
    u32 baseColour;
    u32 emblemColour;
    u32 patternColour;
    u32 shape;
    u32 emblem;
    u32 pattern;
    u32 border;
};

void CpsSetDefaultComposite(HComposite composite);
// Fills the description (null: the default composite) and returns 1; 0 zero-filled with no
// composite.
u32 CpsGetCompositeData(HComposite composite, CpsCompositeDesc* out);
// 0 when the change needs a new composite (race, sex or profession changed).
u32 CpsSetAppearance(HComposite composite, u32 appearance, f32* scale);
void CpsSetItem(HComposite composite, u32 compositeId, u32 colour, u32 dye);
void CpsRemoveAllItems(HComposite composite);
void CpsSetComponentMasks(HComposite composite, u32 showBase, u32 hideBase, u32 showItem, u32 hideItem);
void CpsSetSlotItem(HComposite composite, u32 slot, u32 item, u32 colour);
u32 CpsGetSlotItem(HComposite composite, u32 slot);
HModel CpsGetSlotModel(HComposite composite, u32 slot);
u32 CpsGetItemClassFlags(HComposite composite, u32 slot);
HModel CpsGetModel(HComposite composite);
void CpsRebuildNpcGeometry(HComposite composite, u32 agent);
void CpsClearEmblem(HComposite composite);
void CpsSetEmblemTeam(HComposite composite, u32 team);
void CpsSetEmblem(HComposite composite, const CpsCapeDesc* cape, u32 team);

// ---- composite ids ----
// The class (14 and above are items); 20 for id 0 or an unknown id.
u32 CpsGetCompositeClass(u32 compositeId);
u32 CpsIsItemComposite(u32 compositeId);
u32 CpsCompositeMatches(u32 compositeId, u32 profession, u32 cls);
const u16* CpsGetCompositeList(u32 kind, u32 race, u32 profession, u32* count);
u32 CpsGetDefaultGeometry(u32 compositeId);
HModel CpsCreateItemModel(u32 item, const f32 position[3]);
// The item client changed an item's data: composites that show it read it again.
void CpsRefreshItem(u32 item);

// ---- textures ----
HGrTexture CpsLoadUiTexture(u32 geometryFileId);
HGrTexture CpsLoadItemUiTexture(u32 item);
// Flag bit 2: the id is a composite id.
HGrTexture CpsLoadUiTextureEx(u32 id, u32 flags);
HGrTexture CpsLoadUiTextureDyed(u32 id, u32 flags, u32 colour, u32 dye);
// A blank cape texture (resolution 0 full, 1 half) and the painting of a cape into one.
HGrTexture CpsCreateCapeTexture(u32 resolution);
void CpsBuildCapeTexture(HGrTexture target, u32 resolution, u32 team, const CpsCapeDesc* cape);

// ---- download manifests ----
// Appends the files of the listed composite ids (a non-item is logged and still added).
Array<u32>* CpsAddToManifest(u32 count, const u32* composites, Array<u32>* manifest);
// Appends the files of every composite, texture files in their half-resolution form (id + 1).
Array<u32>* CpsAddAllToManifest(Array<u32>* manifest);

// ---- test seams ----
// One record of the loaded composite data (the table grows to hold it), and no data at all.
void CpsDataSetRecord(u32 compositeId, u32 dataWord, const u32 files[11]);
void CpsDataClear();
