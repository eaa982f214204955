// The card-select control: cards on an arc, their entry, highlight, choice and scrolling.
#include "Ui/UiCardSelect.h"
#include "Engine/Controls/CtlInstance.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gr/GrDev.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Ui/Ui.h"
#include "Ui/UiCardModel.h"
#include "Ui/UiInt.h"

namespace {

const char kUiCardSelectSrc[] = "UiCardSelect";
const float kEyeZ = -1.3032253f;

enum : u32 {
    SOUND_ENTER = 175326,
    SOUND_HIGHLIGHT = 175324,
    SOUND_SELECT = 175330,
};

struct KeyMsg {
    u32 key;
    u32 repeat;
    u32 modifiers;
};

void PlaySound(u32 fileId) { UiPlaySound(UiIdName(fileId), 0); }

GrVec3 Normalise(const GrVec3& v) {
    float s = v.Dot(v);
    if (s <= 0) return v;
    float inv = 1.0f / sqrtf(s);
    return v.MulScalar(inv);
}

class UiCardSelect;

// The live controls by frame, for the state queries.
struct Registered {
    HFrame frame;
    UiCardSelect* object;
};
Array<Registered> g_controls;

class UiCardSelect : public CtlVirtualInstance {
public:
    static void OnClassQuery(FrClassInfo* info) { *info->style |= 0x40; }

    ~UiCardSelect() override {
        RemoveAll();
        for (u32 i = 0; i < g_controls.count; i++)
            if (g_controls.data[i].object == this) {
                g_controls.RemoveAt(i);
                break;
            }
    }

    void OnCreate(void* in) override {
        const UiCardSelectParam* p = in ? *(const UiCardSelectParam* const*)in : nullptr;
        if (!p) EdAssertFail("param", kUiCardSelectSrc, ED_LINE(56));
        param = *p;
        if (param.slots < 2) EdAssertFail("m >= 2", kUiCardSelectSrc, ED_LINE(58));
        float w = param.cardWidth, h = param.cardHeight;
        card[0] = -w / 2, card[1] = -h / 2, card[2] = w / 2, card[3] = h / 2;
        for (int i = 0; i < 4; i++) inner[i] = 0.875f * card[i];
        Place(1.0f, false);
        g_controls.Add(Registered{frame, this});
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
        for (u32 key = 28; key <= 31; key++) FrAddHotKey(frame, key, 4);
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        frameSize[0] = size[0];
        frameSize[1] = size[1];
        Place(Aspect(), true);
    }

    void OnMouseMove(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        mouse[0] = m->x;
        mouse[1] = m->y;
    }

    void OnMouseDown(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->button != 0 || !cards.count) return;
        PushCamera();
        GrVec3 origin, direction;
        GrTransUnproject(&origin, 0, m->x, m->y);
        GrTransProjectPoint(&direction, m->x, m->y);
        i32 hit = -1;
        for (u32 i = 0; i < cards.count && hit < 0; i++)
            if (InView(i) && cards.data[i]->HitTest(origin, direction)) hit = (i32)i;
        PopCamera();
        if (hit < 0) return;
        if (cards.data[hit]->flags & UI_CARD_ENABLED) Choose((u32)hit, m->doublePress ? 1 : 0);
        else FrNotifyParent(frame, 8, (void*)(uintptr_t)(u32)hit, nullptr);
    }

    void OnKeyDown(void* in) override {
        u32 key = ((const KeyMsg*)in)->key;
        u32 n = cards.count;
        if (!n || key < 28 || key > 31) return;
        bool forward = key >= 30;
        u32 at = current >= 0 ? (u32)current : (forward ? n - 1 : 0);
        for (u32 step = 0; step < n; step++) {
            at = forward ? (at + 1) % n : (at + n - 1) % n;
            if (cards.data[at]->flags & UI_CARD_ENABLED) {
                Choose(at, 0);
                return;
            }
        }
    }

    void OnDisplayChanged(void*) override {
        for (u32 i = 0; i < cards.count; i++)
            if (const wchar* coded = cards.data[i]->CaptionText()) FrSetText(frame, coded, i);
    }

    void OnText(void* in) override {
        const FrTextArrived* t = (const FrTextArrived*)in;
        if (t->slot >= cards.count) return;
        cards.data[t->slot]->SetDisplayText(t->text);
        LayOutCaption(t->slot);
    }

    void OnDrawNotice(void* in) override { Update(in ? *(const float*)in : 0.0f); }

    void OnCache(void*) override {
        models.Truncate(0);
        for (u32 i = 0; i < cards.count; i++) {
            UiCardSelectCard* c = cards.data[i];
            if (c->flags & UI_CARD_VISIBLE) c->AppendModels(&models, (i32)i == current);
        }
        if (!models.count) return;
        PushCamera();
        GrModelsSetTransformCurrent(models.count, models.data);
        const u32 black = 0;
        GrDeviceClear(nullptr, 2, &black);
        GrDeviceRenderModels(nullptr, models.count, models.data, 0);
        PopCamera();
    }

    // ---- requests ----

    static bool HookMessage(u32 message) { return message >= 70 && message <= 79; }

    i64 OnHook(const FrMsgRecord* record, void* in, void* out) {
        switch (record->message) {
        case 70: {
            const UiCardSelectAdd* a = (const UiCardSelectAdd*)in;
            const float uv[4] = {a->uMin, a->vMin, a->uMax, a->vMax};
            UiCardSelectCard* c = new (MemAlloc(sizeof(UiCardSelectCard), 0, kUiCardSelectSrc, ED_LINE(150)))
                UiCardSelectCard(a->picture, inner, uv);
            if (a->enabled) c->flags |= UI_CARD_ENABLED;
            cards.Add(c);
            entry.Add(UiSpring{0.2f, 0, 1, 0});
            break;
        }
        case 71: RemoveAll(); break;
        case 72: {
            u32 i = Index((u32)(uintptr_t)in, ED_LINE(159));
            cards.data[i]->flags &= ~UI_CARD_ENABLED;
            LayOutCaption(i);
            if ((i32)i == current) {
                for (u32 step = 1; step < cards.count; step++) {
                    u32 next = (i + step) % cards.count;
                    if (cards.data[next]->flags & UI_CARD_ENABLED) {
                        Choose(next, 0);
                        break;
                    }
                }
            }
            break;
        }
        case 73: {
            u32 i = Index((u32)(uintptr_t)in, ED_LINE(173));
            cards.data[i]->flags |= UI_CARD_ENABLED;
            LayOutCaption(i);
            break;
        }
        case 74:
            if (out) *(i32*)out = current;
            break;
        case 75:
            if (out) *(u32*)out = InView((u32)(uintptr_t)in) ? 1 : 0;
            break;
        case 76:
            if (entry.count != cards.count) EdAssertFail("", kUiCardSelectSrc, ED_LINE(185));
            entryPhase = 0;
            entryTime = 0;
            for (u32 i = 0; i < cards.count; i++) {
                entry.data[i].value = 0;
                entry.data[i].target = 1;
                cards.data[i]->flags &= ~UI_CARD_ENTERED;
            }
            break;
        case 77:
            current = (i32)(intptr_t)in;
            MarkSelected();
            ScrollIntoView();
            break;
        case 78: {
            const UiCardSelectPicture* p = (const UiCardSelectPicture*)in;
            cards.data[Index(p->index, ED_LINE(200))]->SetPicture(p->material);
            break;
        }
        case 79: {
            const UiCardSelectCaption* c = (const UiCardSelectCaption*)in;
            UiCardSelectCard* target = cards.data[Index(c->index, ED_LINE(205))];
            if (c->flags & 1) target->flags |= UI_CARD_VERTICAL;
            else target->flags &= ~UI_CARD_VERTICAL;
            target->SetCaptionText(c->text);
            target->SetCaptionModels(nullptr, 0, nullptr, 0, GrVec3{0, 0, 0});
            if (c->text) FrSetText(frame, c->text, c->index);
            break;
        }
        default: break;
        }
        return 0;
    }

    // ---- state ----

    UiCardSelectParam param{};
    float card[4] = {0, 0, 0, 0};
    float inner[4] = {0, 0, 0, 0};
    float frameSize[2] = {0, 0};
    float fov = 1.3089969f;
    float visibleWidth = 2;
    Array<UiCardSelectCard*> cards;
    Array<UiSpring> entry;
    float mouse[2] = {0, 0};
    Array<HGrModel> models;
    i32 current = -1;
    UiSpring scroll{0.5f, 0, 0, 0};
    Array<GrVec3> path;
    float captionArea[2] = {0, 0};
    GrVec3 captionBox{1, 1, 1};
    u32 entryPhase = 0;
    float entryTime = 0;

    float Aspect() const { return (frameSize[0] > 0 && frameSize[1] > 0) ? frameSize[0] / frameSize[1] : 1.0f; }

    u32 Index(u32 index, u32 line) const {
        if (index >= cards.count) EdAssertFail("index < count", kUiCardSelectSrc, line);
        return index;
    }

    void RemoveAll() {
        for (u32 i = 0; i < cards.count; i++) {
            cards.data[i]->~UiCardSelectCard();
            MemFree(cards.data[i]);
        }
        cards.Truncate(0);
        entry.Truncate(0);
        current = -1;
    }

    // ---- placement and camera ----

    void Place(float aspect, bool arranged) {
        float b = param.cardHeight * 1.2f;
        if (2 / aspect > b) {
            visibleWidth = 2;
            fov = 1.3089969f;
        } else {
            visibleWidth = aspect * b;
            fov = 2 * atanf(aspect * b * 0.38366350f);
        }
        u32 m = param.slots;
        path.Truncate(0);
        float R = (param.cardWidth + visibleWidth) / 2;
        for (u32 i = 0; i + 1 < m; i++) {
            float t = m > 2 ? 3.14159265f * (float)i / (float)(m - 2) : 0;
            path.Add(GrVec3{-R * cosf(t), 0, R * (param.arcBackZ - param.arcFrontZ) * sinf(t) + param.arcFrontZ});
        }
        if (!arranged || frameSize[0] <= 0 || frameSize[1] <= 0) return;
        PushCamera();
        GrVec3 corners[3] = {{inner[0], inner[1], param.arcBackZ},
                             {inner[2], inner[1], param.arcBackZ},
                             {inner[0], inner[3], param.arcBackZ}};
        float ndc[3][2];
        for (u32 k = 0; k < 3; k++) Project(corners[k], ndc[k]);
        PopCamera();
        float scaleDiv = param.captionScale != 0 ? param.captionScale : 1;
        captionArea[0] = fabsf(ndc[1][0] - ndc[0][0]) * frameSize[0] / 2 / scaleDiv;
        captionArea[1] = fabsf(ndc[2][1] - ndc[0][1]) * frameSize[1] / 2 / scaleDiv;
        float iw = inner[2] - inner[0], ih = inner[3] - inner[1];
        captionBox =
            GrVec3{captionArea[0] > 0 ? iw / captionArea[0] : 1, captionArea[1] > 0 ? ih / captionArea[1] : 1, 1};
        for (u32 i = 0; i < cards.count; i++)
            if (cards.data[i]->DisplayText()) LayOutCaption(i);
    }

    void PushCamera() {
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye{0, 0, kEyeZ}, target{0, 0, 0}, up{0, 1, 0};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        UiCamPushProjection(frameSize, fov, 100);
    }

    void PopCamera() {
        GrTransPop(GR_STACK_PROJECTION, 1);
        GrTransPop(GR_STACK_CAMERA, 1);
    }

    void Project(const GrVec3& p, float out[2]) {
        GrVec3 v, c;
        GrMatrixTransformPoint(&v, GrTransGetTop(GR_STACK_CAMERA), &p);
        GrMatrixTransformPoint(&c, GrTransGetTop(GR_STACK_PROJECTION), &v);
        float w = c.z != 0 ? c.z : 1;
        out[0] = c.x / w;
        out[1] = c.y / w;
    }

    // ---- the path ----

    float PathPosition(u32 i) const {
        float n = (float)cards.count, m = (float)param.slots;
        return 0.5f - (n - 1) * 0.5f / (m - 1) + (float)i / (m - 1) + scroll.value;
    }

    bool InView(u32 i) const {
        float p = PathPosition(i);
        return p >= 0 && p <= 1;
    }

    void Evaluate(float p, GrVec3* position, GrVec3* tangent) const {
        if (!(p >= 0 && p <= 1)) EdAssertFail("0 <= p <= 1", kUiCardSelectSrc, ED_LINE(335));
        u32 k = path.count;
        if (k < 2) {
            *position = k ? path.data[0] : GrVec3{0, 0, 0};
            *tangent = GrVec3{1, 0, 0};
            return;
        }
        float s = p * (float)(k - 1);
        u32 j = (u32)floorf(s);
        if (j > k - 1) j = k - 1;
        float t = s - (float)j;
        u32 j2 = (u32)ceilf(s);
        if (j2 > k - 1) j2 = k - 1;
        const GrVec3& P1 = path.data[j];
        const GrVec3& P0 = path.data[j == 0 ? 0 : j - 1];
        const GrVec3& P2 = path.data[j2];
        const GrVec3& P3 = path.data[j2 + 1 < k ? j2 + 1 : j2];
        GrVec3 a = P1.MulScalar(2);
        GrVec3 b = P2.Sub(P0);
        GrVec3 c = P0.MulScalar(2).Sub(P1.MulScalar(5)).Add(P2.MulScalar(4)).Sub(P3);
        GrVec3 d = P1.MulScalar(3).Sub(P0).Sub(P2.MulScalar(3)).Add(P3);
        *position = a.Add(b.MulScalar(t)).Add(c.MulScalar(t * t)).Add(d.MulScalar(t * t * t)).MulScalar(0.5f);
        *tangent = b.Add(c.MulScalar(2 * t)).Add(d.MulScalar(3 * t * t)).MulScalar(0.5f);
    }

    // ---- update ----

    void Update(float dt) {
        u32 n = cards.count;
        if (entryPhase < 2) entryPhase++;
        else entryTime += dt;
        for (u32 i = 0; i < n; i++) {
            float delay = n > 1 ? 0.5f * (float)i / (float)(n - 1) : 0;
            if (!(entryTime - delay > 0)) continue;
            entry.data[i].Step(dt);
            UiCardSelectCard* c = cards.data[i];
            if (!(c->flags & UI_CARD_ENTERED)) {
                c->flags |= UI_CARD_ENTERED;
                PlaySound(SOUND_ENTER);
            }
        }
        float m = (float)param.slots;
        scroll.Step(dt);
        if (FrIsMouseOver(frame) && fabsf(scroll.value - scroll.target) < 0.001f) {
            float x = mouse[0], amount = 0;
            if (x < -0.75f) amount = ((-x - 0.75f) * 4) * ((-x - 0.75f) * 4) * (8 / m) * dt;
            else if (x > 0.75f) amount = -((x - 0.75f) * 4) * ((x - 0.75f) * 4) * (8 / m) * dt;
            scroll.target += amount;
            scroll.value += amount;
        }
        float o = (((float)n - 1) * 0.5f - (m * 0.5f - 2)) / (m - 1);
        if (o < 0 || param.slots - 2 >= n) {
            scroll.value = scroll.target = 0;
        } else if (scroll.value > o) {
            scroll.value = scroll.target = o;
        } else if (scroll.value < -o) {
            scroll.value = scroll.target = -o;
        }
        for (u32 i = 0; i < n; i++) {
            UiCardSelectCard* c = cards.data[i];
            if (!InView(i)) {
                c->flags &= ~UI_CARD_VISIBLE;
                continue;
            }
            if (entry.data[i].value > 0) c->flags |= UI_CARD_VISIBLE;
            else c->flags &= ~UI_CARD_VISIBLE;
            c->UpdateScale(dt);
            GrVec3 origin, tangent;
            Evaluate(PathPosition(i), &origin, &tangent);
            GrVec3 forward = tangent.Dot(tangent) < 1e-8f ? GrVec3{1, 0, 0} : Normalise(tangent);
            GrVec3 side = Normalise(GrVec3{-forward.z, 0, forward.x});
            GrVec3 up = side.Cross(forward);
            const GrVec4 rows[3] = {{forward.x, up.x, side.x, origin.x},
                                    {forward.y, up.y, side.y, origin.y},
                                    {forward.z, up.z, side.z, origin.z}};
            GrTransPush(GR_STACK_WORLD);
            GrTransIdentity(GR_STACK_WORLD);
            GrTransMultiply(GR_STACK_WORLD, &rows[0], &rows[1], &rows[2]);
            const GrVec3 axis{1, 0, 0};
            GrTransRotate(GR_STACK_WORLD, &axis, (entry.data[i].value * 90 - 90) * 3.14159265f / 180);
            c->Pose(captionBox);
            GrTransPop(GR_STACK_WORLD, 1);
        }
        UpdateHighlight();
    }

    void UpdateHighlight() {
        bool over = FrIsMouseOver(frame) != 0;
        GrVec3 origin{0, 0, 0}, direction{0, 0, 1};
        if (over) {
            PushCamera();
            GrTransUnproject(&origin, 0, mouse[0], mouse[1]);
            GrTransProjectPoint(&direction, mouse[0], mouse[1]);
            PopCamera();
        }
        for (u32 i = 0; i < cards.count; i++) {
            UiCardSelectCard* c = cards.data[i];
            bool pointed = over && (c->flags & UI_CARD_VISIBLE) && c->HitTest(origin, direction);
            bool lit = pointed || (i32)i == current;
            bool was = (c->flags & UI_CARD_HIGHLIGHTED) != 0;
            if (lit == was) continue;
            if (lit) c->flags |= UI_CARD_HIGHLIGHTED;
            else c->flags &= ~UI_CARD_HIGHLIGHTED;
            UiCardSelectNotice notice{pointed ? 1u : 0u, i};
            FrNotifyParent(frame, 6, &notice, nullptr);
            if (entryPhase != 1) PlaySound(SOUND_HIGHLIGHT);
        }
    }

    // ---- choice ----

    void MarkSelected() {
        for (u32 i = 0; i < cards.count; i++) {
            if ((i32)i == current) cards.data[i]->flags |= UI_CARD_SELECTED;
            else cards.data[i]->flags &= ~UI_CARD_SELECTED;
        }
    }

    void ScrollIntoView() {
        if (current < 0 || (u32)current >= cards.count) return;
        i32 first = -1;
        for (u32 i = 0; i < cards.count && first < 0; i++)
            if (InView(i)) first = (i32)i;
        if (first < 0) return;
        float p = PathPosition((u32)current);
        i32 reference;
        if (p > 0.9f) reference = (i32)param.slots + first - 3;
        else if (p < 0.1f) reference = first + 1;
        else return;
        scroll.target = scroll.value - (p - PathPosition((u32)reference));
    }

    void Choose(u32 index, u32 confirmed) {
        PlaySound(SOUND_SELECT);
        current = (i32)index;
        UiCardSelectNotice notice{confirmed, index};
        FrNotifyParent(frame, 7, &notice, nullptr);
        if (!FrIsValid(frame) || confirmed) return;
        MarkSelected();
        ScrollIntoView();
    }

    // ---- captions ----

    void LayOutCaption(u32 i) {
        UiCardSelectCard* c = cards.data[i];
        const wchar* text = c->DisplayText();
        if (!text || captionArea[0] <= 0 || captionArea[1] <= 0) return;
        float W = captionArea[0], H = captionArea[1];
        u32 colour = (c->flags & UI_CARD_ENABLED) ? 0xFFFFFFFFu : 0xFFA0A0A0u;
        bool vertical = (c->flags & UI_CARD_VERTICAL) != 0;
        Array<HGrModel> out;
        float bounds[4] = {0, 0, 0, 0};
        FrTextOut result{FR_TEXT_BOUNDS, bounds, nullptr, nullptr, nullptr};
        if (vertical && UiLanguageGetEffective(UI_LANGUAGE_TEXT) == UI_LANGUAGE_RESTRICTED) {
            Array<float> boxes;
            float drop = 0, left = 0, right = 0, top = 0;
            u32 length = StrLenW(text);
            for (u32 k = 0; k < length; k++) {
                const float rect[4] = {0, 0, W, H};
                u32 first = out.count;
                float b[4] = {0, 0, 0, 0};
                FrTextOut one{FR_TEXT_BOUNDS, b, nullptr, nullptr, nullptr};
                FrLayoutText(frame, text + k, 1, rect, 1, -1, 64, colour, &one, &out);
                if (k == 0) left = b[0], right = b[2], top = b[3];
                for (u32 mIdx = first; mIdx < out.count; mIdx++) {
                    const float box[4] = {b[0], b[1], b[2], drop};
                    for (float v : box) boxes.Add(v);
                }
                drop += b[3] - b[1];
            }
            GrVec3 offset{-(left + right) / 2, drop - top - 0.46875f * H, 0};
            c->SetCaptionModels(out.data, out.count, (const float(*)[4])boxes.data, boxes.count / 4, offset);
            return;
        }
        const float rect[4] = {0, 0, vertical ? H : W, vertical ? W : H};
        FrLayoutText(frame, text, 0xFFFFFFFFu, rect, 1, -1, 64, colour, &result, &out);
        GrVec3 offset = vertical ? GrVec3{-bounds[0] - 0.46875f * H, -bounds[3] - 0.46875f * W, 0}
                                 : GrVec3{-(bounds[0] + bounds[2]) / 2, -bounds[3] - 0.46875f * H, 0};
        c->SetCaptionModels(out.data, out.count, nullptr, 0, offset);
    }
};

UiCardSelect* Find(HFrame frame) {
    for (u32 i = 0; i < g_controls.count; i++)
        if (g_controls.data[i].frame == frame) return g_controls.data[i].object;
    return nullptr;
}

}  // namespace

void UiCamPushProjection(const float frameSize[2], float fov, float farPlane) {
    float aspect = (frameSize[0] > 0 && frameSize[1] > 0) ? frameSize[0] / frameSize[1] : 1.0f;
    float d = tanf(fov / 2) * 100;
    const float rect[4] = {-d, -d / aspect, d, d / aspect};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPushProjection(GR_STACK_PROJECTION, rect, farPlane);
}

u32 UiCardSelectProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<UiCardSelect>(record, in, out);
}

u32 UiCardSelectGetState(HFrame frame, UiCardSelectState* out) {
    UiCardSelect* c = Find(frame);
    if (!c) return 0;
    *out = UiCardSelectState{c->cards.count, c->current, c->scroll.value, c->scroll.target,
                             c->entryPhase,  c->fov,     c->visibleWidth};
    return 1;
}

float UiCardSelectPathPosition(HFrame frame, u32 index) {
    UiCardSelect* c = Find(frame);
    return c ? c->PathPosition(index) : -1.0f;
}

u32 UiCardSelectCardFlags(HFrame frame, u32 index) {
    UiCardSelect* c = Find(frame);
    return c && index < c->cards.count ? c->cards.data[index]->flags : 0;
}

void UiCardSelectGetCaptions(HFrame frame, Array<const wchar*>* out) {
    UiCardSelect* c = Find(frame);
    if (!c) return;
    for (u32 i = 0; i < c->cards.count; i++) {
        const UiCardSelectCard* card = c->cards.data[i];
        if (c->InView(i) && card->CaptionModelCount() && card->DisplayText()) out->Add(card->DisplayText());
    }
}
