// The creation's sex page: two cards, each a live portrait of the character as it would look
// with that sex, rendered every frame into a 256 x 512 target; a device that cannot render
// into textures (or fails to) shows two fixed pictures instead.
#include <math.h>

#include "Act/UiChModel.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/CrInt.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiCharModelPreview.h"
#include "Ui/UiInt.h"

namespace {

// Runs the page as a control instance whose cards show either portrait targets or fixed picture
// materials. Creation makes the previews, the targets and the fixed materials before the cards,
// because adding a card needs its material. After that the draw-step notice advances both previews
// and renders them into the targets, while a profession notice reloads their appearance and
// starter items. A choice on the cards is written to the creation context and may be passed on to
// the parent. The targets live in the file-wide g_targets, so destroying the page must free them.
enum : u32 {
    ID_CARDS = 0,
    SEXES = 2,
    TARGET_W = 256,
    TARGET_H = 512,
    CAPS_RENDER_TO_TEXTURE = 0x80000,
    LINK_PORTRAIT = 36543,
    // This build's art: the fixed pictures of the two sexes.
    TEX_FIXED_FIRST = 164461,
};
// Half of kFov has a tangent of about 0.1576, so at depth 1000 the view reaches about 157.6 to
// either side; Render doubles that for the height to match the 1:2 target.
const f32 kFov = 0.312607f, kDepth = 1000;
const u32 kLabels[SEXES] = {421, 420};

// The portrait targets, shared by the pages (one exists at a time).
struct Targets {
    // Indexed by sex, like the materials; null means not made, and Make skips a slot whose texture
    // is already set.
    HGrTexture textures[SEXES] = {};
    HGrMaterial materials[SEXES] = {};
    u32 frameNumber = 0;

    // Nulling the handles after closing them makes Made() false and lets a later Make start from
    // nothing.
    void Free() {
        for (u32 s = 0; s < SEXES; s++) {
            HandleCloseSafe(materials[s]);
            HandleCloseSafe(textures[s]);
            materials[s] = nullptr;
            textures[s] = nullptr;
        }
    }
    // Textures alone are enough to test, because a Make that fails at the material step frees both
    // slots before it returns.
    bool Made() const { return textures[0] && textures[1]; }

    // Both targets, or none when the device cannot draw into one or prepare it.
    bool Make() {
        const u32 size[2] = {TARGET_W, TARGET_H};
        bool ok = true;
        for (u32 s = 0; s < SEXES && ok; s++) {
            // An existing target is kept as it is, so a caller that wants new ones must call Free
            // first.
            if (textures[s]) continue;
            textures[s] = GrTextureCreateTarget(size, 1);
            if (!textures[s] || !GrDeviceFlush(nullptr)) {
                ok = false;
                break;
            }
            // Binds the new texture once as a trial: a flush that returns false counts as the
            // device refusing it, and the whole set is given up.
            GrDeviceSetRenderTarget(nullptr, textures[s], 1);
            if (!GrDeviceFlush(nullptr)) {
                ok = false;
                break;
            }
            materials[s] = CrTextureMaterial(textures[s]);
            if (!materials[s] || !GrDevicePrepareMaterial(nullptr, materials[s])) {
                LogPrintf(2, "CrSex: the device could not prepare a portrait target; fixed pictures shown");
                ok = false;
            }
        }
        // Both breaks and the normal end of the loop come through here, so the device gets its
        // default target back even after a failure.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceFlush(nullptr);
        // One failed sex discards the other as well, so the two cards cannot end up half live and
        // half fixed.
        if (!ok) Free();
        return ok;
    }
};
Targets g_targets;

class CrSexPage : public CtlVirtualInstance {
public:
    CrContext* context = nullptr;
    // Created in OnCreate and released in OnDestroy; an entry may be null, so the loops test it
    // before use.
    UiChModel* previews[SEXES] = {};
    HGrModel fixed[SEXES] = {};
    HGrMaterial fixedMaterials[SEXES] = {};
    // Scratch list shared by both portraits; Render empties it before filling it and again when
    // done.
    Array<HGrModel> drawList;
    Array<GrVec3> links;
    // Nonzero while the portraits are rendered live. Once a failed Make clears it, the page stays
    // on the fixed pictures until it is created again.
    u32 toTexture = 0;

    HFrame Cards() const { return FrGetChild(frame, ID_CARDS); }

    // Picks the material for the current state of the targets, so cards must be handed the result
    // again whenever the targets are remade or lost.
    HGrMaterial CardMaterial(u32 sex) const {
        return g_targets.Made() ? g_targets.materials[sex] : fixedMaterials[sex];
    }

    // The picture follows the sex index: 164461 for sex 0 and 164462 for sex 1. These materials
    // are made even when live portraits work, since OnDrawNotice may have to fall back to them
    // later.
    void MakeFixed() {
        const f32 rect[4] = {-1, -1, 1, 1};
        for (u32 s = 0; s < SEXES; s++) {
            fixedMaterials[s] = CrPictureMaterial(TEX_FIXED_FIRST + s, 0);
            fixed[s] = GrBuildQuadModel(rect, 1, 0.5f, fixedMaterials[s]);
            if (!fixed[s]) continue;
            GrTransPush(GR_STACK_WORLD);
            GrTransIdentity(GR_STACK_WORLD);
            GrTransPush(GR_STACK_PROJECTION);
            GrTransIdentity(GR_STACK_PROJECTION);
            GrTransPushOrtho(GR_STACK_PROJECTION, rect, 1);
            GrModelSetTransform(fixed[s], 0);
            GrTransPop(GR_STACK_PROJECTION, 1);
            GrTransPop(GR_STACK_WORLD, 1);
        }
    }

    void RefreshPreviews() {
        if (!context) return;
        // Starter items need a chapter of at least 1: a PvP character uses campaign + 1, so
        // campaign 0 gives 1, and another character's chapter 0 is raised to 1 below.
        u32 chapter = CrContextIsPvp(context) ? CrContextGetCampaign(context) + 1 : CrContextGetChapter(context);
        if (!chapter) chapter = 1;
        for (u32 s = 0; s < SEXES; s++) {
            if (!previews[s]) continue;
            previews[s]->SetAppearanceWord(CrContextGetAppearanceForSex(context, s));
            previews[s]->SetStarterItems(chapter, CrContextGetSlotColor(context, 0));
            if (HFrame cards = Cards()) FrSendMsg(cards, 73, (void*)(uintptr_t)s, nullptr);
        }
    }

    void OnCreate(void* in) override {
        // The argument points at the creation parameter, which is itself the context pointer,
        // hence the double indirection. A null context is tolerated: the methods that use it test
        // it first.
        context = in ? *(CrContext* const*)in : nullptr;
        drawList.growStep = 64;
        for (u32 s = 0; s < SEXES; s++) previews[s] = UiChModel::Create();
        UiCharModelAcquireLights();
        // The device is checked first, so its capability setting is read only when there is a
        // default device.
        toTexture = GrDeviceHasDefault() && (GrDeviceGetSetting(nullptr, UI_SETTING_CAPS) & CAPS_RENDER_TO_TEXTURE);
        if (toTexture && !g_targets.Make()) toTexture = 0;
        // Remembers the number the targets were made under, so the first draw step rebuilds them
        // only if it has changed since.
        if (toTexture) g_targets.frameNumber = GrDeviceGetFrameNumber(nullptr);
        MakeFixed();
        // The second size is 0.4 * 512 / 256 = 0.8, which keeps the cards in the 1:2 shape of the
        // targets.
        const UiCardSelectParam param{0.4f, 0.4f * (float)TARGET_H / (float)TARGET_W, -0.2f, 0.0f, 1.0f, 4};
        HFrame cards = FrCreate(frame, 128, ID_CARDS, UiCardSelectProc, (uintptr_t)&param, nullptr);
        if (cards) {
            CtlSendMsg75Param(cards, 9);
            // Cards are added in sex order, so a card's index is the sex; OnNotify stores that
            // index directly.
            for (u32 s = 0; s < SEXES; s++) {
                UiCardSelectAdd add{1, CardMaterial(s), 0, 0, 1, 1};
                FrSendMsg(cards, 70, &add, nullptr);
                UiCardSelectCaption caption{s, 0, 0, TextFromId(kLabels[s])};
                FrSendMsg(cards, 79, &caption, nullptr);
            }
            if (context) FrSendMsg(cards, 77, (void*)(uintptr_t)CrContextGetSex(context), nullptr);
        }
        RefreshPreviews();
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
        FrRegisterNotice(frame, CR_NOTICE_PROFESSION_CHANGED);
    }

    // Gives back what OnCreate took, including the shared lights acquired there, so the acquire
    // and release calls must stay paired.
    void OnDestroy() override {
        for (u32 s = 0; s < SEXES; s++) {
            HandleCloseSafe(fixed[s]);
            HandleCloseSafe(fixedMaterials[s]);
            if (previews[s]) previews[s]->Release();
            previews[s] = nullptr;
        }
        g_targets.Free();
        UiCharModelReleaseLights();
        drawList.FreeStorage();
        links.FreeStorage();
    }

    void OnShow(void* in) override {
        if ((u32)(uintptr_t)in)
            if (HFrame cards = Cards()) FrSendMsg(cards, 76, nullptr, nullptr);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->childId != ID_CARDS || n->code != 7 || !n->in || !context) return;
        const UiCardSelectNotice* c = (const UiCardSelectNotice*)n->in;
        // The index goes into the context as a sex, so anything from 2 up is dropped.
        if (c->index >= SEXES) return;
        CrContextSetSex(context, c->index);
        // The parent is told after the sex is stored, so it reads the new choice if it looks at
        // the context.
        if (c->value) FrNotifyParent(frame, 6, nullptr, nullptr);
    }

    // Draws one portrait. The caller must ensure that the preview exists and the targets are made,
    // as neither is tested here.
    void Render(u32 sex, float dt) {
        UiChModel* preview = previews[sex];
        links.Truncate(0);
        Array<GrVec3> directions;
        preview->GetLinkPositions(LINK_PORTRAIT, &links, &directions);
        // Without a link position the camera is placed around the origin instead.
        const GrVec3 at = links.count ? links.data[0] : GrVec3{0, 0, 0};
        // The up vector is negative z, so larger z is lower: the eye sits 1.40 below the link and
        // the target 0.70 below it, giving a slight upward look over a distance of 67.
        GrVec3 eye{at.x, at.y + 67.06707f, at.z + 1.401402f}, target{at.x, at.y, at.z + 0.700701f};
        const GrVec3 up{0, 0, -1};
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        const f32 reach = tanf(kFov / 2) * kDepth, view[4] = {-reach, -2 * reach, reach, 2 * reach};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPushProjection(GR_STACK_PROJECTION, view, kDepth);
        GrVec3 look{target.x - eye.x, target.y - eye.y, target.z - eye.z};
        ModelViewChanged(&eye.x, &look.x);
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        drawList.Truncate(0);
        // The model is advanced before its parts are collected, so the list belongs to this step.
        preview->Update(dt, nullptr);
        preview->AppendDrawList(&drawList);
        if (drawList.count) {
            GrModelsSetTransformCurrent(drawList.count, drawList.data);
            UiCharModelApplyLights(drawList.count, drawList.data);
        }
        // The portrait is drawn anew each frame on a clear picture: a target whose colour were
        // kept would show every earlier frame's figure behind this one (the legs of a figure
        // still loading, the clothes of a profession left).
        const f32 whole[4] = {0, 0, 1, 1};
        const u32 clear = 0;
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, g_targets.textures[sex], 1);
        GrDeviceSetViewport(nullptr, whole);
        GrDeviceClear(nullptr, 3, &clear);
        // An empty list skips only the drawing; the clear above has still run, so the card shows
        // no stale figure.
        if (drawList.count) GrDeviceRenderModels(nullptr, drawList.count, drawList.data, 0);
        // The default target and the full viewport are put back, because the device is shared with
        // whatever draws next.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceSetViewport(nullptr, whole);
        GrDeviceFlush(nullptr);
        drawList.Truncate(0);
        // The stacks are popped in the reverse order of their pushes; an early return added above
        // would leave them unbalanced.
        GrTransPop(GR_STACK_WORLD, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        GrTransPop(GR_STACK_CAMERA, 1);
    }

    void OnDrawNotice(void* in) override {
        if (!toTexture || !FrIsVisible(frame)) return;
        const float dt = in ? *(const float*)in : 0;
        const u32 number = GrDeviceGetFrameNumber(nullptr);
        if (number != g_targets.frameNumber) {
            g_targets.frameNumber = number;
            // Free has to come before Make, which would otherwise keep the old textures. The cards
            // then get their materials again, even after a failure, because the handles they were
            // given have been closed; in that case CardMaterial yields the fixed pictures.
            g_targets.Free();
            if (!g_targets.Make()) toTexture = 0;
            if (HFrame cards = Cards())
                for (u32 s = 0; s < SEXES; s++) {
                    UiCardSelectPicture picture{s, CardMaterial(s)};
                    FrSendMsg(cards, 78, &picture, nullptr);
                }
            if (!toTexture) return;
        }
        for (u32 s = 0; s < SEXES; s++)
            if (previews[s]) Render(s, dt);
    }

    static bool HookMessage(u32 m) { return m == CR_NOTICE_PROFESSION_CHANGED; }
    i64 OnHook(const FrMsgRecord*, void*, void*) {
        RefreshPreviews();
        return 0;
    }
};

}  // namespace

u32 CrSexProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrSexPage>(record, in, out);
}

// Copies the stored handles without giving up ownership; they are null when no targets exist and
// stop being valid when g_targets is freed.
void CrSexGetTargets(HGrTexture out[2]) {
    for (u32 s = 0; s < SEXES; s++) out[s] = g_targets.textures[s];
}
