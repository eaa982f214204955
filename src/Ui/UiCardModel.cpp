// A card of the card-select control: its models, their transforms and its caption.
#include "Ui/UiCardModel.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"

namespace {

const char kUiCardModelSrc[] = "UiCardSelect";
const float kCornerShift = 0.18036f;
const float kGlowWidth = 0.0234375f;

struct SharedBody {
    HGrModel model = nullptr;
    u32 cards = 0;
};
SharedBody g_body;

struct QuadVertex {
    float x, y, z, u, v;
};

// The 32 x 32 highlight: grey 200 (1 - r)^2 from the centre, opaque.
HGrTexture HighlightTexture() {
    u32 pixels[32 * 32];
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 32; x++) {
            float dx = 2 * (x / 32.0f) - 1, dy = 2 * (y / 32.0f) - 1;
            float r = sqrtf(dx * dx + dy * dy);
            float t = 1 - r > 0 ? 1 - r : 0;
            u32 c = (u32)floorf(200 * t * t);
            pixels[y * 32 + x] = 0xFF000000u | c << 16 | c << 8 | c;
        }
    // The texture takes an image chain, not bare pixels.
    const ImgSize size{32, 32};
    void* chain = ImgChainAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    void* levels[16];
    ImgChainLevels(chain, levels);
    memcpy(levels[0], pixels, sizeof pixels);
    const u32 dims[2] = {32, 32};
    HGrTexture texture = GrTextureCreate(chain, IMG_FORMAT_ARGB_8888, dims, 1, 16);
    ImgChainFree(chain);
    return texture;
}

void CreateSharedBody() {
    u32 vertexCount = 0, indexCount = 0;
    const UiCardMeshVertex* v = UiCardMeshVertices(&vertexCount);
    const u16* idx = UiCardMeshIndices(&indexCount);
    const u32 sizes[4] = {1, 1, 1, 1}, sources[4] = {0, 1, 2, 3};
    const GrFvf format = GR_FVF_POSITION | GR_FVF_PALETTE | GR_FVF_NORMAL | GR_FVF_TEX0;
    HGrGeoset geoset = GrGeosetCreateEx(vertexCount, format, v, indexCount, idx, 4, sizes, 4, sources, 0);
    HGrTexture textures[2] = {GrTextureLoad(UiIdName(164307), 0), HighlightTexture()};
    const u32 ops[2] = {0, 3}, args[2] = {100, 0xE00};
    const i32 data[2] = {0, -3}, slots[2] = {-1, 0};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, args, data, slots, 0x180, 1);
    g_body.model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(textures[0]);
    HandleCloseSafe(textures[1]);
}

HGrModel BuildGlow(const float r[4]) {
    const float corners[5][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}, {r[0], r[1]}};
    const float inset[5][2] = {{r[0] + kGlowWidth, r[1] + kGlowWidth},
                               {r[2] - kGlowWidth, r[1] + kGlowWidth},
                               {r[2] - kGlowWidth, r[3] - kGlowWidth},
                               {r[0] + kGlowWidth, r[3] - kGlowWidth},
                               {r[0] + kGlowWidth, r[1] + kGlowWidth}};
    u16 indices[24];
    for (u32 q = 0; q < 4; q++) {
        u16 o0 = (u16)(2 * q), i0 = (u16)(2 * q + 1), o1 = (u16)(2 * q + 2), i1 = (u16)(2 * q + 3);
        const u16 two[6] = {o0, i0, o1, o1, i0, i1};
        memcpy(indices + 6 * q, two, sizeof two);
    }
    HGrTexture texture = GrTextureLoad(UiIdName(164397), 0x20);
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    for (u32 part = 0; part < 2; part++) {
        float vOuter = part == 0 ? 1.0f : 0.5f, vInner = part == 0 ? 0.5f : 0.0f;
        QuadVertex v[10];
        for (u32 k = 0; k < 5; k++) {
            float u = 0.25f * (float)k;
            v[2 * k] = QuadVertex{corners[k][0], corners[k][1], -0.015f, u, vOuter};
            v[2 * k + 1] = QuadVertex{inset[k][0], inset[k][1], -0.015f, u, vInner};
        }
        geosets[part] = GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_TEX0, v, 24, indices, 0);
        const u32 op = 3, arg = part == 0 ? 0x300u : 0x300u | 0x800u;
        materials[part] = GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 0x180, 15);
    }
    HGrModel glow = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (u32 part = 0; part < 2; part++) {
        HandleCloseSafe(geosets[part]);
        HandleCloseSafe(materials[part]);
    }
    HandleCloseSafe(texture);
    return glow;
}

HGrModel BuildPicture(const float r[4], const float uv[4], HGrMaterial material) {
    const QuadVertex v[4] = {{r[0], r[1], -0.005f, uv[0], uv[3]},
                             {r[0], r[3], -0.005f, uv[0], uv[1]},
                             {r[2], r[1], -0.005f, uv[2], uv[3]},
                             {r[2], r[3], -0.005f, uv[2], uv[1]}};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(geoset);
    return model;
}

void CloseModels(Array<HGrModel>* models) {
    for (u32 i = 0; i < models->count; i++) HandleCloseSafe(models->data[i]);
    models->Truncate(0);
}

}  // namespace

void UiSpring::Step(float dt) {
    float w = 2 / time;
    float x = w * dt;
    float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    float diff = value - target;
    float temp = (velocity + w * diff) * dt;
    value = target + (diff + temp) * e;
    velocity = (velocity - w * temp) * e;
}

u32 UiCardBodyModelExists() { return g_body.model ? 1 : 0; }

UiCardSelectCard::UiCardSelectCard(HGrMaterial picture, const float rect[4], const float uv[4]) {
    memcpy(m_rect, rect, sizeof m_rect);
    m_glow = BuildGlow(rect);
    m_picture = BuildPicture(rect, uv, picture);
    if (g_body.cards++ == 0) CreateSharedBody();
    m_body = GrModelClone(g_body.model);
}

UiCardSelectCard::~UiCardSelectCard() {
    HandleCloseSafe(m_picture);
    CloseModels(&m_captionModels);
    HandleCloseSafe(m_body);
    HandleCloseSafe(m_glow);
    if (g_body.cards == 0) EdAssertFail("s_liveCards", kUiCardModelSrc, ED_LINE(170));
    if (--g_body.cards == 0) {
        HandleCloseSafe(g_body.model);
        g_body.model = nullptr;
    }
}

void UiCardSelectCard::SetPicture(HGrMaterial material) { GrModelSetPartMaterial(m_picture, 0, material); }

void UiCardSelectCard::UpdateScale(float dt) {
    scale.target = (flags & UI_CARD_SELECTED) ? 1.2f : (flags & UI_CARD_HIGHLIGHTED) ? 1.1f : 1.0f;
    scale.Step(dt);
    glowPhase = glowPhase + dt * 0.5f;
    glowPhase -= floorf(glowPhase);
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 shift{-glowPhase, 0, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &shift);
    GrModelSetTexTransform(m_glow, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

void UiCardSelectCard::Pose(const GrVec3& captionBox) {
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 half{0.5f, 0.5f, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &half);
    const f32 flip[3] = {0.5f, -0.5f, 1};
    GrTransScale(GR_STACK_TEXTURE, flip);
    GrModelSetTexTransform(m_body, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);

    GrTransPush(GR_STACK_WORLD);
    GrTransScaleUniform(GR_STACK_WORLD, scale.value);
    GrModelSetTransform(m_picture, 0);
    GrModelSetTransform(m_glow, 0);
    const float c = kCornerShift;
    const GrVec3 corners[4] = {{m_rect[0] + c, m_rect[3] - c, 0},
                               {m_rect[2] - c, m_rect[3] - c, 0},
                               {m_rect[0] + c, m_rect[1] + c, 0},
                               {m_rect[2] - c, m_rect[1] + c, 0}};
    for (u32 k = 0; k < 4; k++) {
        GrTransPush(GR_STACK_WORLD);
        GrTransTranslate(GR_STACK_WORLD, &corners[k]);
        GrModelSetTransform(m_body, k);
        GrTransPop(GR_STACK_WORLD, 1);
    }
    if (m_captionModels.count) {
        const f32 box[3] = {captionBox.x, captionBox.y, captionBox.z};
        bool stacked = (flags & UI_CARD_VERTICAL) && UiLanguageGetEffective(UI_LANGUAGE_TEXT) == UI_LANGUAGE_RESTRICTED;
        GrTransPush(GR_STACK_WORLD);
        GrTransScale(GR_STACK_WORLD, box);
        if ((flags & UI_CARD_VERTICAL) && !stacked) {
            const GrVec3 axis{0, 0, 1};
            GrTransRotate(GR_STACK_WORLD, &axis, -1.5707964f);
        }
        GrTransTranslate(GR_STACK_WORLD, &m_captionOffset);
        for (u32 i = 0; i < m_captionModels.count; i++) {
            // A stacked caption keeps each character's own drop in its box's fourth value.
            bool drop = stacked && 4 * i + 3 < m_glyphBoxes.count;
            if (drop) {
                GrTransPush(GR_STACK_WORLD);
                const GrVec3 down{0, -m_glyphBoxes.data[4 * i + 3], 0};
                GrTransTranslate(GR_STACK_WORLD, &down);
            }
            GrModelSetTransform(m_captionModels.data[i], 0);
            if (drop) GrTransPop(GR_STACK_WORLD, 1);
        }
        GrTransPop(GR_STACK_WORLD, 1);
    }
    GrTransPop(GR_STACK_WORLD, 1);
}

void UiCardSelectCard::AppendModels(Array<HGrModel>* list, u32 isCurrent) const {
    list->Add(m_picture);
    for (u32 i = 0; i < m_captionModels.count; i++) list->Add(m_captionModels.data[i]);
    if (isCurrent) list->Add(m_glow);
    list->Add(m_body);
}

u32 UiCardSelectCard::HitTest(const GrVec3& origin, const GrVec3& direction) const {
    GrModelSetTransformCurrent(m_picture);
    f32 distance = FLT_MAX;
    return GrModelIntersectRay(m_picture, &origin, &direction, 0.01f, &distance, 0) ? 1 : 0;
}

void UiCardSelectCard::SetCaptionText(const wchar* coded) {
    m_caption.Truncate(0);
    if (coded) {
        u32 length = StrLenW(coded);
        m_caption.Reserve(length + 1, 0);
        for (u32 i = 0; i <= length; i++) m_caption.Add(coded[i]);
    }
    m_displayMark = -1;
}

void UiCardSelectCard::SetDisplayText(const wchar* text) {
    if (text) {
        if (m_displayMark >= 0) m_caption.Truncate((u32)m_displayMark);
        m_displayMark = (i32)m_caption.count;
        u32 length = StrLenW(text);
        for (u32 i = 0; i <= length; i++) m_caption.Add(text[i]);
    } else {
        if (m_displayMark >= 0) m_caption.Truncate((u32)m_displayMark);
        m_displayMark = -1;
    }
}

const wchar* UiCardSelectCard::DisplayText() const {
    return m_displayMark >= 0 ? m_caption.data + m_displayMark : nullptr;
}

void UiCardSelectCard::SetCaptionModels(const HGrModel* models, u32 count, const float (*boxes)[4], u32 boxCount,
                                        const GrVec3& offset) {
    CloseModels(&m_captionModels);
    for (u32 i = 0; i < count; i++) m_captionModels.Add(models[i]);
    m_glyphBoxes.Truncate(0);
    for (u32 i = 0; i < boxCount; i++)
        for (u32 k = 0; k < 4; k++) m_glyphBoxes.Add(boxes[i][k]);
    m_captionOffset = offset;
}
