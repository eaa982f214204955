// The selector strip of the character select screen: a card list with one card per slot, the
// characters' portraits rendered every frame into eight rotating 128 x 128 targets.
#include "Ui/UiChSelector.h"

#include <math.h>
#include <string.h>

#include "Act/UiChModel.h"
#include "Act/UiChSummary.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiInt.h"

namespace {

const char kUiChSelectorSrc[] = "UiChSelector";
const f32 PORTRAIT_FOV = 0.21055f, PORTRAIT_DEPTH = 1000.0f;

enum : u32 {
    ID_CARDS = 0,
    TARGETS = 8,
    PORTRAIT_SIZE = 128,
    LINK_HEAD = 39456,
    CARD_FILE = 164398,
    BAND_FILE = 200570,
    CAPS_PORTRAITS = 0x80000,
    // Stands for a character whose map gives no usable kind; as an index into kBackdrops, 7 is
    // file 164404.
    REGION_DEFAULT = 7,
    REGION_KINDS = 27,
    MAP_LAST = 876,
};

// Indexed by region kind, so the order matters and the length must stay REGION_KINDS. Kinds may
// share a picture: 0, 25 and 26 all use 164400.
const u32 kBackdrops[REGION_KINDS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420, 164408, 164416, 164412, 256676, 256674,
    256670, 256672, 256678, 283980, 283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,
};

// One texture in one stage: the operation with its argument, and the material's flag word (its
// sort order stays the default).
HGrMaterial OneStage(HGrTexture texture, u32 op, u32 arg, u32 flags) {
    return GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, flags, 0);
}

// A character's slot: its model (a reference), a copy of its summary, the backdrop quad that
// fills the portrait, and what was last rendered.
struct Slot {
    HGrModel backdrop = 0;
    UiChModel* model = nullptr;
    GcCharacterSummary summary{};
    // Scratch list of the figure's models, refilled by SlotRender and emptied again before it
    // returns.
    Array<HGrModel> draw;
    Array<GrVec3> links;
};

// The summary must not be null. The model may be, and then the portrait shows the backdrop alone.
// The result is released with SlotDestroy.
Slot* SlotCreate(const GcCharacterSummary* summary, UiChModel* model) {
    // Constructed in place on MemAlloc memory, which is why SlotDestroy runs the destructor by
    // hand and then calls MemFree.
    Slot* s = new (MemAlloc(sizeof(Slot), 0, kUiChSelectorSrc, ED_LINE(60))) Slot();
    s->draw.growStep = 64;
    s->links.growStep = 21;
    s->summary = *summary;
    s->model = model;
    if (model) model->AddRef();
    // Worked out once per slot from the summary. Rename changes only the name, so the backdrop
    // stays valid for the slot's life.
    HGrTexture texture = GrTextureLoad(UiIdName(UiChSelectorBackdropFile(UiChSelectorRegionKind(summary))), 0);
    HGrMaterial material = OneStage(texture, 0, 384, 448 | 1);
    const f32 rect[4] = {-1, -1, 1, 1};
    // Near the far end of the depth range: behind the figure (a quad on the near plane itself
    // would be clipped away).
    s->backdrop = GrBuildQuadModel(rect, 1, 0.99f, material);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    // The quad fills the target whatever the camera: its own identity view over (-1, -1)-(1, 1).
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPushOrtho(GR_STACK_PROJECTION, rect, 1);
    GrModelSetTransform(s->backdrop, 0);
    // Must come before the pops: SlotRender draws the backdrop without setting its transform
    // again, so the one taken here under the identity view is what keeps it filling the target.
    GrModelSetTransformCurrent(s->backdrop);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_WORLD, 1);
    return s;
}

// Takes null, because empty slots are stored as null pointers and RemoveAll passes every entry
// through here.
void SlotDestroy(Slot* s) {
    if (!s) return;
    if (s->model) s->model->Release();
    HandleCloseSafe(s->backdrop);
    s->draw.FreeStorage();
    s->links.FreeStorage();
    s->~Slot();
    MemFree(s);
}

// The portrait: the head of the figure seen from the front and slightly above, over the
// backdrop, rendered into the target.
void SlotRender(Slot* s, HGrTexture target) {
    // Emptied first so that links.data[0] below can only be this frame's head position, not one
    // left from the last render.
    s->links.Truncate(0);
    Array<GrVec3> directions;
    if (s->model) s->model->GetLinkPositions(LINK_HEAD, &s->links, &directions);
    // Without a model, or when no head link is found, the camera aims at a fixed point 60 units
    // up; up is negative z here.
    GrVec3 aim = s->links.count ? s->links.data[0] : GrVec3{0, 0, -60};
    // A fixed offset, so the eye stays about 81.9 units from the aim. With the fallback aim (0, 0,
    // -60) the eye is at about (0, 77.08, -32.27).
    GrVec3 eye{aim.x, aim.y + 77.07708f, aim.z + 27.727728f};
    const GrVec3 up{0, 0, -1};
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &aim, &up);
    // A square view 0.21055 rad (about 12 degrees) wide, 1000 units deep.
    const f32 reach = tanf(PORTRAIT_FOV / 2) * PORTRAIT_DEPTH, view[4] = {-reach, -reach, reach, reach};
    // tan(0.105275) is about 0.1057, so the view reaches about 105.7 units each way at depth 1000.
    // At the aim, 81.9 units off, it is about 17.3 units across, enough for a head.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPushProjection(GR_STACK_PROJECTION, view, PORTRAIT_DEPTH);
    GrVec3 look{aim.x - eye.x, aim.y - eye.y, aim.z - eye.z};
    ModelViewChanged(&eye.x, &look.x);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    s->draw.Truncate(0);
    if (s->model) s->model->AppendDrawList(&s->draw);
    // Done while all three stacks hold the portrait view, since the pops at the end take that view
    // away. An empty list is skipped here and again at the render call.
    if (s->draw.count) GrModelsSetTransformCurrent(s->draw.count, s->draw.data);
    const f32 whole[4] = {0, 0, 1, 1};
    const u32 black = 0;
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, target, 1);
    GrDeviceSetViewport(nullptr, whole);
    // The backdrop first, then the figure over it with a fresh depth buffer.
    GrDeviceClear(nullptr, 2, &black);
    GrDeviceRenderModels(nullptr, 1, &s->backdrop, 0);
    GrDeviceFlush(nullptr);
    GrDeviceClear(nullptr, 2, &black);
    if (s->draw.count) GrDeviceRenderModels(nullptr, s->draw.count, s->draw.data, 0);
    GrDeviceFlush(nullptr);
    // The target and the viewport go back before returning; otherwise later drawing would still
    // land in the portrait texture.
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceSetViewport(nullptr, whole);
    GrDeviceFlush(nullptr);
    s->draw.Truncate(0);
    GrTransPop(GR_STACK_WORLD, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_CAMERA, 1);
}

// Eight portrait targets handed out in turn, so that no texture is made while the screen runs.
struct Targets {
    // Index of the pair handed out last. Next steps before it reads, so the first call gives pair
    // 1 and the eighth gives pair 0.
    u32 next = 0;
    // materials[i] draws textures[i]; the two arrays are filled, handed out and closed by the same
    // index.
    HGrMaterial materials[TARGETS] = {};
    HGrTexture textures[TARGETS] = {};

    void Free() {
        for (u32 i = 0; i < TARGETS; i++) {
            HandleCloseSafe(materials[i]);
            HandleCloseSafe(textures[i]);
        }
    }
    // 1 when all eight were made and the device drew into each once.
    u32 Make() {
        const u32 size[2] = {PORTRAIT_SIZE, PORTRAIT_SIZE};
        for (u32 i = 0; i < TARGETS; i++) {
            textures[i] = GrTextureCreateTarget(size, 1);
            // All or nothing: if the fifth texture fails, the loop ends and the four already made
            // are closed below, leaving the portraits off.
            if (!textures[i]) break;
            materials[i] = OneStage(textures[i], 0, 384, 384);
            GrDeviceSetRenderTarget(nullptr, textures[i], 1);
            if (!GrDeviceFlush(nullptr)) break;
            if (i + 1 == TARGETS) {
                GrDeviceSetRenderTarget(nullptr, nullptr, 1);
                return 1;
            }
        }
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        Free();
        return 0;
    }
    // Eight calls in a row give eight different targets; a ninth comes back to the first and draws
    // over its picture.
    void Next(HGrTexture* texture, HGrMaterial* material) {
        next = (next + 1) % TARGETS;
        *texture = textures[next];
        *material = materials[next];
    }
};

// The field order must match the GR_FVF_POSITION | GR_FVF_TEX0 format given to GrGeosetCreate:
// three position floats, then two texture floats.
struct BandVertex {
    float x, y, z;
    float u, v;
};

class UiChSelector;
// The selector created last. From compares its frame before the state functions use it, so a frame
// of another control gets null.
UiChSelector* g_live;

class UiChSelector : public CtlVirtualInstance {
public:
    ~UiChSelector() override {
        // Compared first, so that destroying an older selector does not clear the pointer to a
        // newer one.
        if (g_live == this) g_live = nullptr;
    }

    // The index here is also the card's index in the card list, and null marks an empty slot. Add
    // grows both together, and Remove leaves a null rather than closing the gap.
    Array<Slot*> slots;
    // The plain picture, shared by every card until a portrait replaces it and put back when its
    // character is removed.
    HGrMaterial card = 0;
    Targets targets;
    u32 portraits = 0;
    // Running count of portraits rendered since creation, reported by UiChSelectorGetState and not
    // reset by RemoveAll.
    u32 rendered = 0;

    HFrame Cards() const { return FrGetChild(frame, ID_CARDS); }

    void OnCreate(void*) override {
        g_live = this;
        slots.growStep = 64;
        const UiCardSelectParam param{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
        FrCreate(frame, 0x80, ID_CARDS, UiCardSelectProc, (uintptr_t)&param, nullptr);
        HGrTexture texture = GrTextureLoad(UiIdName(CARD_FILE), 32);
        card = OneStage(texture, 0, 384, 384);
        HandleCloseSafe(texture);
        // The capability bit is tested first, so no targets are made on a device without it. If
        // either test fails, portraits stays 0 and the cards keep the plain picture.
        if ((GrDeviceGetSetting(nullptr, UI_SETTING_CAPS) & CAPS_PORTRAITS) && targets.Make()) portraits = 1;
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
    }

    void OnDestroy() override {
        // The notice goes first, so no draw step can reach slots or targets while they are being
        // released. RemoveAll then messages the card list before the materials its cards use are
        // closed.
        FrUnregisterNotice(frame, FR_NOTICE_DRAW_STEP);
        RemoveAll();
        slots.FreeStorage();
        HandleCloseSafe(card);
        targets.Free();
        portraits = 0;
    }

    void OnShow(void* in) override {
        if ((u32)(uintptr_t)in) FrSendMsg(Cards(), 76, nullptr, nullptr);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId != ID_CARDS || n->code != 7 || !n->in) return;
        const UiCardSelectNotice* c = (const UiCardSelectNotice*)n->in;
        if (c->index >= slots.count) {
            EdAssertFail("index < slots", kUiChSelectorSrc, ED_LINE(230));
            return;
        }
        Slot* s = slots.data[c->index];
        // An empty slot is reported with a null name. The name otherwise points into the slot's
        // own summary, so it lasts only as long as the slot and changes with Rename.
        UiChSelectorNotice notice{s ? s->summary.name : nullptr, c->value, c->index};
        FrNotifyParent(frame, 7, &notice, nullptr);
    }

    // The band along the bottom: two caps 502 units wide (half the strip each when it is
    // narrower) and a stretched middle.
    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 1) || d->width <= 0) return;
        HGrTexture texture = GrTextureLoad(UiIdName(BAND_FILE), 48);
        HGrMaterial material = OneStage(texture, 7, 402, 992);
        // At width 1200 the caps cover 0-502 and 698-1200, each showing half the texture, and the
        // middle 196 units stretch the column at u 0.5. At width 800 cap is 400 and reach 0.5 *
        // 400 / 502, about 0.398, so the caps are cropped rather than squeezed and the middle has
        // no width.
        float w = d->width, cap = 502, reach = 0.5f;
        if (w < 2 * cap) {
            cap = w / 2;
            reach = 0.5f * cap / 502;
        }
        const float top = 256, low = 0;
        const BandVertex v[8] = {
            {0, top, 0, 0, 0},
            {0, low, 0, 0, 1},
            {cap, top, 0, reach, 0},
            {cap, low, 0, reach, 1},
            {w - cap, top, 0, 1 - reach, 0},
            {w - cap, low, 0, 1 - reach, 1},
            {w, top, 0, 1, 0},
            {w, low, 0, 1, 1},
        };
        // Three quads of two triangles each, side by side; neighbours share the two vertices of
        // their common edge, so eight vertices are enough.
        const u16 indices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
        HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEX0, v, 18, indices, 0);
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        FrAddModels(frame, 1, &model, 0);
        HandleCloseSafe(model);
        HandleCloseSafe(geoset);
        HandleCloseSafe(material);
        HandleCloseSafe(texture);
    }

    // Once a drawn frame: the portraits of the characters whose cards want a picture.
    void OnDrawNotice(void*) override {
        if (!FrIsVisible(frame) || !portraits || !slots.count) return;
        HFrame cards = Cards();
        for (u32 i = 0; i < slots.count; i++) {
            Slot* s = slots.data[i];
            if (!s) continue;
            // Starts at 0, so a card that gives no answer to message 75 is not rendered.
            u32 wanted = 0;
            FrSendMsg(cards, 75, (void*)(uintptr_t)i, &wanted);
            if (!wanted) continue;
            HGrTexture texture;
            HGrMaterial material;
            targets.Next(&texture, &material);
            SlotRender(s, texture);
            rendered++;
            // Sent after every render because the slot gets a different target each time; the card
            // must be moved to the new material before the old target is handed to another slot.
            UiCardSelectPicture picture{i, material};
            FrSendMsg(cards, 78, &picture, nullptr);
        }
    }

    // A null request or summary still adds a card, with a null slot behind it, so that slot and
    // card indices stay equal.
    void Add(const UiChSelectorSlot* in) {
        slots.Add(in && in->summary ? SlotCreate(in->summary, in->model) : nullptr);
        UiCardSelectAdd add{1, card, 0, 0, 1, 1};
        FrSendMsg(Cards(), 70, &add, nullptr);
    }

    void RemoveAll() {
        if (HFrame cards = Cards()) FrSendMsg(cards, 71, nullptr, nullptr);
        for (u32 i = 0; i < slots.count; i++) SlotDestroy(slots.data[i]);
        slots.Truncate(0);
    }

    // Gives -1 for a null name and skips empty slots; with equal names the lowest index wins.
    i32 Find(const wchar* name) const {
        for (u32 i = 0; name && i < slots.count; i++)
            if (slots.data[i] && StrCmpW(slots.data[i]->summary.name, name, GC_NAME_CHARS) == 0) return (i32)i;
        return -1;
    }

    // Null sends index -1 to the card list, while a name that is not found returns early and
    // leaves the selection as it was.
    void SelectByName(const wchar* name) {
        i32 index = name ? Find(name) : -1;
        if (name && index < 0) return;
        if (index >= (i32)slots.count) EdAssertFail("index < slots", kUiChSelectorSrc, ED_LINE(312));
        FrSendMsg(Cards(), 77, (void*)(intptr_t)index, nullptr);
    }

    // The card stays in place, so the others keep their indices: removing slot 2 of 5 leaves 3 and
    // 4 where they were.
    void Remove(const wchar* name) {
        i32 index = Find(name);
        if (index < 0) return;
        SlotDestroy(slots.data[index]);
        slots.data[index] = nullptr;
        UiCardSelectPicture plain{(u32)index, card};
        FrSendMsg(Cards(), 78, &plain, nullptr);
    }

    // The argument is two name fields back to back: the old name at 0 and the new one at
    // GC_NAME_CHARS. Later lookups by name must use the new one.
    void Rename(const wchar* names) {
        if (!names) return;
        i32 index = Find(names);
        if (index >= 0) StrCopyW(slots.data[index]->summary.name, names + GC_NAME_CHARS, GC_NAME_CHARS);
    }

    // This range must match the cases in OnHook; a message added there needs the upper bound
    // raised here too.
    static bool HookMessage(u32 m) { return m >= 70 && m <= 75; }
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case 70: Add((const UiChSelectorSlot*)in); return 0;
        case 71: RemoveAll(); return 0;
        case 72: SelectByName((const wchar*)in); return 0;
        case 73: {
            // Stays -1 when the card list writes no selection.
            i32 index = -1;
            FrSendMsg(Cards(), 74, nullptr, &index);
            if (out) *(i32*)out = index;
            return 0;
        }
        case 74: Remove((const wchar*)in); return 0;
        case 75: Rename((const wchar*)in); return 0;
        default: return -1;
        }
    }
};

UiChSelector* From(HFrame frame) { return g_live && g_live->frame == frame ? g_live : nullptr; }

}  // namespace

// A kind out of range falls back to entry 0, file 164400. UiChSelectorRegionKind only returns
// kinds below REGION_KINDS, so this matters for other callers.
u32 UiChSelectorBackdropFile(u32 kind) { return kBackdrops[kind < REGION_KINDS ? kind : 0]; }

u32 UiChSelectorRegionKind(const GcCharacterSummary* summary) {
    UiChSummary s;
    // The stored length is capped at the size of the appearance buffer, so Decode is not told to
    // read past it.
    u32 bytes = summary->appearanceBytes <= GC_APPEARANCE_BYTES ? summary->appearanceBytes : GC_APPEARANCE_BYTES;
    // A summary that does not decode, or a map id above 876, gets the default before the mission
    // table is consulted. A missing record or a kind of 27 or more ends at the same default.
    if (!s.Decode(bytes, summary->appearance, nullptr) || s.mapId > MAP_LAST) return REGION_DEFAULT;
    const ConstMissionRec* rec = ConstMissionGet(s.mapId);
    u32 kind = rec ? rec->values[2] : REGION_DEFAULT;
    return kind < REGION_KINDS ? kind : REGION_DEFAULT;
}

u32 UiChSelectorProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<UiChSelector>(record, in, out);
}

// Returns 0 and leaves out untouched when the frame is not the live selector's. On success out
// must not be null.
u32 UiChSelectorGetState(HFrame frame, UiChSelectorState* out) {
    UiChSelector* s = From(frame);
    if (!s) return 0;
    u32 characters = 0;
    for (u32 i = 0; i < s->slots.count; i++) characters += s->slots.data[i] ? 1 : 0;
    *out = UiChSelectorState{s->slots.count, characters, s->portraits, s->targets.next, s->rendered};
    return 1;
}

// The handle still belongs to the selector, so the caller must not close it. It is null for an
// index of 8 or more, or for a frame that is not the live selector's.
HGrTexture UiChSelectorTarget(HFrame frame, u32 index) {
    UiChSelector* s = From(frame);
    return s && index < TARGETS ? s->targets.textures[index] : nullptr;
}
