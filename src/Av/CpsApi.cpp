// The composite models' public face: handles, the default composite, start, per-frame update
// and shut-down, the operations on one composite, the queries of composite ids, interface
// pictures of composite items and download manifests.
#include <string.h>

#include "Av/CpsInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"
#include "Gr/GrBuild.h"
#include "Gr/GrTexture.h"

namespace {

// Turns handles into composite objects, checks them and passes the work on to the player or base
// class, the record table or the picture loader. Creation wraps a new object in a handle and hands
// out a second reference to its model; creating a monster or a model composite also marks it dirty
// for the next CpsUpdate. Some calls take a null handle as the default composite, which also helps
// to resolve composite ids to geometry files, while others assert on null. Item and agent data
// come through the service table, so CpsSetServices has to run before calls that need them.
const char kCpsApiSrc[] = "CpsApi";

// Game thread only.
CpsServices g_services = {};
Handle g_default = nullptr;  // the default composite's own reference

CICompositeBase* Object(HComposite h) { return static_cast<CICompositeBase*>(HandleGetObject(h, CPS_ACCESS_KEY)); }

// The composite of a handle, or the default one for null.
CICompositeBase* ObjectOrDefault(HComposite h) { return h ? Object(h) : CpsGetDefault(); }

// A null object passes through as null without a report; an object of another class is reported
// and also gives null. The line comes from the caller, so the report points at the operation and
// not at this helper.
CICompositePlayer* Player(CICompositeBase* c, u32 line) {
    CICompositePlayer* p = dynamic_cast<CICompositePlayer*>(c);
    if (c && !p) EdAssertFail("", kCpsApiSrc, line);
    return p;
}

CICompositeBase* Required(HComposite h, u32 line) {
    if (!h) EdAssertFail("", kCpsApiSrc, line);
    return Object(h);
}

HComposite Wrap(CICompositeBase* c, const char* type, HModel* model) {
    HComposite h = HandleCreate(c, type, CPS_ACCESS_KEY, nullptr, nullptr);
    // The caller's model handle is a reference of its own and needs its own close; the composite
    // keeps the one in c->model.
    if (model) *model = HandleDuplicate(c->model);
    return h;
}

void AddRecordFiles(const CpsRecord* r, Array<u32>* manifest, bool halfTextures) {
    if (r->w[0] & CPS_DATA_DEV) return;
    // Words 1 to 11 hold the file ids, after the data word 0. With halfTextures a texture file 500
    // is added as 501, while a file in a non-texture field stays 500.
    for (u32 word = 1; word <= 11; word++) {
        u32 file = r->w[word];
        if (!file || !CpsDataFileIdUsable(word, file)) continue;
        manifest->Add(halfTextures && CpsDataIsTextureField(word) ? file + 1 : file);
    }
}

const u8 kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};

HGrTexture LoadUi(u32 id, u32 flags, u32 colour, u32 dye) {
    u32 geometry = id;
    // The id is a composite id here. The cast gives null when there is no default composite or it
    // is not a player, and the lookup then runs without a figure.
    if (flags & 4) geometry = CpsPlayerGetCompositeGeometry(id, dynamic_cast<CICompositePlayer*>(CpsGetDefault()));
    if (!geometry) {
        LogPrintf(2, "LoadUiTexture(): Composite %u does not have geometry.", id);
        return GrBuildColorTexture(kWhite);
    }
    wchar name[FILE_ID_NAME_CHARS];
    CpsDataMakeName(geometry, name, FILE_ID_NAME_CHARS);
    HGrTexture texture = nullptr, mask = nullptr;
    LoadUiTextureFile(name, &texture, 112, &mask, 112);
    if (!texture) {
        if (mask) EdAssertFail("", kCpsApiSrc, ED_LINE(71));
        // The picture and mask are replaced as a pair, so the placeholder can still be dyed by the
        // steps below.
        CpsDataMakeName(CPS_DEFAULT_UI_TEXTURE_FILE, name, FILE_ID_NAME_CHARS);
        texture = GrTextureLoad(name, 112);
        CpsDataMakeName(CPS_DEFAULT_UI_MASK_FILE, name, FILE_ID_NAME_CHARS);
        mask = GrTextureLoad(name, 112);
        LogPrintf(2, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", geometry);
    }
    // Without a mask no dyeing is done and the picture goes out as loaded, whatever the colour.
    if (!mask) return texture;
    if (!ConstItemColorIsPlain(colour, flags)) {
        ConstColorTransform t;
        ConstItemColorGet(colour, flags, dye, &t);
        // The dyed copy is a block-compressed 64 x 64 working texture: only those take a mask
        // into their alpha, and a downloaded picture may come in any format.
        const u32 origin[2] = {0, 0};
        const u32 size[2] = {64, 64};
        HGrTexture copy = GrTextureCreateBlank(IMG_FORMAT_DXT5, size, 0, 112);
        GrTextureBlt(copy, origin, texture, 0);
        GrTextureAdjustColor(copy, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
        GrTextureBlt(copy, origin, mask, 4);
        HGrTexture result = GrTextureCreateBlank(IMG_FORMAT_DXT3, size, 0, 112);
        // The undyed picture goes down first, and the recoloured copy, whose alpha has taken the
        // mask by now, is laid over it. The original texture is closed only after this last use.
        GrTextureBlt(result, origin, texture, 0);
        HandleClose(texture);
        GrTextureBlt(result, origin, copy, 3);
        HandleClose(copy);
        texture = result;
    }
    // Dyed or plain, the mask is finished with here; the texture returned belongs to the caller.
    HandleClose(mask);
    return texture;
}

}  // namespace

// Copies the table, so the caller's struct need not outlive the call; null empties the table.
void CpsSetServices(const CpsServices* services) { g_services = services ? *services : CpsServices{}; }
const CpsServices* CpsGetServices() { return &g_services; }

CICompositeBase* CpsGetDefault() { return g_default ? Object(g_default) : nullptr; }

// ---- lifecycle ----

void CpsInit() { CpsDataLoad(CPS_DATA_FILE_ID); }

void CpsShutdown() { CpsSetDefaultComposite(nullptr); }

void CpsUpdate() { CpsBaseUpdate(); }

// ---- creation ----

HComposite CpsCreatePlayer(u32 buildFlags, u32 resolution, u32 appearance, const f32 position[3], HModel* model,
                           f32* scale) {
    if (resolution > 1) EdAssertFail("", kCpsApiSrc, ED_LINE(114));
    // The appearance comes from the server: when the loaded composite data completes no
    // figure at all, the player gets none and the program goes on.
    if (!CpsCanCreatePlayer(buildFlags)) {
        LogPrintf(2, "Composite: no complete composite assets for appearance 0x%x: no figure is built", appearance);
        if (model) *model = nullptr;
        if (scale) *scale = 1.0f;
        return nullptr;
    }
    auto* p = new CICompositePlayer(buildFlags, resolution, appearance, position, scale);
    return Wrap(p, "HCompositePlayer", model);
}

HComposite CpsCreateMonster(u32 agent, u32 typeCode, const f32 position[3], HModel* model, f32* scale) {
    auto* c = new CICompositeBase;
    c->model = CpsCacheGetMonsterModel(agent, typeCode, position);
    if (!c->model) {
        // A character type the client does not know: the placeholder model stands in.
        wchar name[FILE_ID_NAME_CHARS];
        CpsDataMakeName(CPS_FALLBACK_MODEL_FILE, name, FILE_ID_NAME_CHARS);
        c->model = ModelCreateAt(name, position);
    }
    const CpsServices* svc = CpsGetServices();
    // The top byte is the percentage: a tint word of 0x78000000 gives 120, so a scale of 1.2.
    // Without the service the word counts as 0.
    u32 percent = (svc->agentGetTint ? svc->agentGetTint(agent) : 0) >> 24;
    f32 sc = (f32)percent * 0.01f;
    // Both 100 and 0 leave the model's scale alone; 0 would otherwise shrink it to nothing.
    if (percent != 100 && percent) ModelSetScale(c->model, sc);
    if (!percent) sc = 1.0f;  // no tint record: the model's own size
    if (scale) *scale = sc;
    c->MarkDirty();
    return Wrap(c, "HComposite", model);
}

HComposite CpsCreateComposite(u32 modelFileId, u32 geometryFileId, const f32 position[3], HModel* model, f32* scale) {
    if (scale) *scale = 1.0f;
    // The ids come from server data and downloaded tables: a model id of 0 or either id beyond
    // the archive's names builds nothing.
    if (!modelFileId || (i32)modelFileId < 0 || (i32)geometryFileId < 0) {
        LogPrintf(2, "Composite: no model from the files 0x%x, 0x%x", modelFileId, geometryFileId);
        if (model) *model = nullptr;
        return nullptr;
    }
    auto* c = new CICompositeBase;
    wchar name[FILE_ID_NAME_CHARS];
    CpsDataMakeName(modelFileId, name, FILE_ID_NAME_CHARS);
    const HGrTexture none[6] = {};
    if (geometryFileId) {
        c->model = ModelCreateComposite(name, position, 0, none);
        if (c->model) ModelRebuildFromFileIds(c->model, 1, &geometryFileId, nullptr);
    }
    // Reached without a geometry file or when the composite model could not be made: the plain
    // model file is used instead.
    if (!c->model) c->model = ModelCreate(name, position, 0, none);
    if (!c->model) EdAssertFail("", kCpsApiSrc, ED_LINE(143));
    ModelSetCategory(c->model, 1);
    c->MarkDirty();
    return Wrap(c, "HComposite", model);
}

// ---- one composite ----

void CpsSetDefaultComposite(HComposite composite) {
    // The new reference is taken before the old one is closed, so setting the same composite again
    // cannot drop its last reference. g_default changes before the close, so nothing run by it
    // finds the old composite as default.
    Handle next = composite ? HandleDuplicate(composite) : nullptr;
    if (next) Object(next);  // checks the key
    Handle previous = g_default;
    g_default = next;
    HandleCloseSafe(previous);
}

u32 CpsGetCompositeData(HComposite composite, CpsCompositeDesc* out) {
    if (!out) EdAssertFail("", kCpsApiSrc, ED_LINE(160));
    CICompositePlayer* p = Player(ObjectOrDefault(composite), ED_LINE(161));
    if (!p) {
        memset(out, 0, sizeof *out);
        return 0;
    }
    p->GetCompositeData(out);
    return 1;
}

// Null means the default composite here, but a player is required, unlike in CpsSetItem, which
// does nothing without one.
u32 CpsSetAppearance(HComposite composite, u32 appearance, f32* scale) {
    CICompositePlayer* p = Player(ObjectOrDefault(composite), ED_LINE(171));
    if (!p) EdAssertFail("", kCpsApiSrc, ED_LINE(172));
    return p->SetAppearance(appearance, scale);
}

void CpsSetItem(HComposite composite, u32 compositeId, u32 colour, u32 dye) {
    if (!compositeId) EdAssertFail("", kCpsApiSrc, ED_LINE(177));
    CICompositePlayer* p = Player(ObjectOrDefault(composite), ED_LINE(178));
    // The dye alone decides the custom colour flag: dye 0 passes flags of 0, whatever the colour.
    if (p) p->SetItem(compositeId, colour, dye ? (u32)CPS_ITEM_CUSTOM_COLOR : 0u, dye);
}

void CpsRemoveAllItems(HComposite composite) {
    CICompositePlayer* p = Player(ObjectOrDefault(composite), ED_LINE(183));
    if (p) p->RemoveAllItems();
}

void CpsSetComponentMasks(HComposite composite, u32 showBase, u32 hideBase, u32 showItem, u32 hideItem) {
    Player(Required(composite, ED_LINE(188)), ED_LINE(188))->SetMasks(showBase, hideBase, showItem, hideItem);
}

void CpsSetSlotItem(HComposite composite, u32 slot, u32 item, u32 colour) {
    Required(composite, ED_LINE(192))->SetSlotItem(slot, item, colour);
}

u32 CpsGetSlotItem(HComposite composite, u32 slot) {
    if (slot >= CPS_SLOTS) EdAssertFail("", kCpsApiSrc, ED_LINE(196));
    return Required(composite, ED_LINE(197))->GetSlotItem(slot);
}

HModel CpsGetSlotModel(HComposite composite, u32 slot) {
    if (slot >= CPS_SLOTS) EdAssertFail("", kCpsApiSrc, ED_LINE(201));
    return Required(composite, ED_LINE(202))->GetSlotModel(slot);
}

u32 CpsGetItemClassFlags(HComposite composite, u32 slot) {
    if (slot >= CPS_SLOTS) EdAssertFail("", kCpsApiSrc, ED_LINE(206));
    return Required(composite, ED_LINE(207))->GetItemClassFlags(slot);
}

// Gives out a new reference, which the caller closes; the composite's own stays.
HModel CpsGetModel(HComposite composite) { return HandleDuplicate(Required(composite, ED_LINE(210))->model); }

void CpsRebuildNpcGeometry(HComposite composite, u32 agent) {
    Required(composite, ED_LINE(213))->RebuildNpcGeometry(agent);
}

void CpsClearEmblem(HComposite composite) { Player(Required(composite, ED_LINE(216)), ED_LINE(216))->ClearEmblem(); }

void CpsSetEmblemTeam(HComposite composite, u32 team) {
    // Team 0 is refused when no cape goes along; CpsSetEmblem passes it on with the description.
    if (!team) EdAssertFail("", kCpsApiSrc, ED_LINE(219));
    Player(Required(composite, ED_LINE(220)), ED_LINE(220))->SetEmblem(team, nullptr);
}

void CpsSetEmblem(HComposite composite, const CpsCapeDesc* cape, u32 team) {
    Player(Required(composite, ED_LINE(224)), ED_LINE(224))->SetEmblem(team, cape);
}

// ---- composite ids ----

u32 CpsGetCompositeClass(u32 compositeId) {
    const CpsRecord* r = CpsDataFindRecord(compositeId);
    return r ? CpsRecordClass(r) : (u32)CPS_CLASS_NONE;
}

u32 CpsIsItemComposite(u32 compositeId) {
    const CpsRecord* r = CpsDataFindRecord(compositeId);
    // An unknown id answers 0 here, whereas CpsGetCompositeClass gives 20 for it. Comparing that
    // class with 14 would take unknown ids for items, so use this test.
    return r && CpsRecordClass(r) >= CPS_CLASS_ITEM ? 1 : 0;
}

u32 CpsCompositeMatches(u32 compositeId, u32 profession, u32 cls) {
    const CpsRecord* r = CpsDataFindRecord(compositeId);
    return r && CpsRecordClass(r) == cls && CpsRecordProfession(r) == profession ? 1 : 0;
}

const u16* CpsGetCompositeList(u32 kind, u32 race, u32 profession, u32* count) {
    return CpsDataGetList(kind, race, profession, count);
}

u32 CpsGetDefaultGeometry(u32 compositeId) {
    return CpsPlayerGetCompositeGeometry(compositeId, dynamic_cast<CICompositePlayer*>(CpsGetDefault()));
}

HModel CpsCreateItemModel(u32 item, const f32 position[3]) {
    if (!item) EdAssertFail("", kCpsApiSrc, ED_LINE(253));
    return CpsPlayerCreateItemModel(dynamic_cast<CICompositePlayer*>(CpsGetDefault()), item, position);
}

void CpsRefreshItem(u32 item) {
    for (u32 i = 0; i < CpsBaseCount(); i++) CpsBaseAt(i)->RefreshItem(item);
}

// ---- textures ----

HGrTexture CpsLoadUiTexture(u32 geometryFileId) {
    if (!geometryFileId) EdAssertFail("", kCpsApiSrc, ED_LINE(264));
    return LoadUi(geometryFileId, CPS_ITEM_CUSTOM_COLOR, 0, 0);
}

HGrTexture CpsLoadItemUiTexture(u32 item) {
    if (!item) EdAssertFail("", kCpsApiSrc, ED_LINE(269));
    CpsItemData d = {};
    const CpsServices* svc = CpsGetServices();
    if (!svc->getItemData || !svc->getItemData(item, &d)) {
        LogPrintf(2, "LoadUiTexture(): item %u is unknown", item);
        return GrBuildColorTexture(kWhite);
    }
    // d.flags carries bit 4 for a composite item, which makes LoadUi read fileId as a composite
    // id.
    return LoadUi(d.fileId, d.flags, d.colour, d.dye);
}

HGrTexture CpsLoadUiTextureEx(u32 id, u32 flags) {
    // An id of 0 is reported only as a composite id; without flag 4 it goes on and LoadUi gives
    // the white texture.
    if ((flags & 4) && !id) EdAssertFail("", kCpsApiSrc, ED_LINE(280));
    return LoadUi(id, flags | CPS_ITEM_CUSTOM_COLOR, 0, 0);
}

HGrTexture CpsLoadUiTextureDyed(u32 id, u32 flags, u32 colour, u32 dye) {
    if ((flags & 4) && !id) EdAssertFail("", kCpsApiSrc, ED_LINE(285));
    return LoadUi(id, flags | CPS_ITEM_CUSTOM_COLOR, colour, dye);
}

// ---- manifests ----

Array<u32>* CpsAddToManifest(u32 count, const u32* composites, Array<u32>* manifest) {
    if ((count && !composites) || !manifest) EdAssertFail("", kCpsApiSrc, ED_LINE(292));
    for (u32 i = 0; i < count; i++) {
        const CpsRecord* r = CpsDataFindRecord(composites[i]);
        if (!r) {
            LogPrintf(2, "Composite %u requested for manifest is not in the composite data", composites[i]);
            // Skips just this id; the files of the rest are still added.
            continue;
        }
        if (CpsRecordClass(r) < CPS_CLASS_ITEM) LogPrintf(1, "Non-item composite %u requested for manifest", composites[i]);
        AddRecordFiles(r, manifest, false);
    }
    return manifest;
}

Array<u32>* CpsAddAllToManifest(Array<u32>* manifest) {
    if (!manifest) EdAssertFail("", kCpsApiSrc, ED_LINE(306));
    u32 count = 0;
    const CpsRecord* table = CpsDataGetTable(&count);
    // Starts at 1 because id 0 stands for no composite.
    for (u32 id = 1; id < count; id++) AddRecordFiles(&table[id], manifest, true);
    return manifest;
}
