// A card of the card-select control: a rounded tile (the body, one shared model for every
// card), a picture quad with the owner's material, a caption of text models and, on the
// current card only, an animated glow around the picture.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

// A critically damped spring towards its target with time constant `time`.
struct UiSpring {
    float time, value, target, velocity;
    void Step(float dt);
};

enum : u32 {
    UI_CARD_ENTERED = 0x1,
    UI_CARD_ENABLED = 0x2,
    UI_CARD_HIGHLIGHTED = 0x4,
    UI_CARD_SELECTED = 0x8,
    UI_CARD_VERTICAL = 0x10,
    UI_CARD_VISIBLE = 0x20,
};

// The tile mesh of the body: vertices {position, corner group (the transform slot),
// normal, texture coordinate} and 16-bit indices.
struct UiCardMeshVertex {
    float x, y, z;
    u32 group;
    float nx, ny, nz;
    float u, v;
};
const UiCardMeshVertex* UiCardMeshVertices(u32* count);
const u16* UiCardMeshIndices(u32* count);

class UiCardSelectCard {
public:
    // rect: the control's inner rectangle {left, bottom, right, top}; uv: {u min, v min,
    // u max, v max} of the picture.
    UiCardSelectCard(HGrMaterial picture, const float rect[4], const float uv[4]);
    ~UiCardSelectCard();
    UiCardSelectCard(const UiCardSelectCard&) = delete;
    UiCardSelectCard& operator=(const UiCardSelectCard&) = delete;

    void UpdateScale(float dt);
    // Sets the transforms from the card's placement on the world stack.
    void Pose(const GrVec3& captionBox);
    void AppendModels(Array<HGrModel>* list, u32 isCurrent) const;
    u32 HitTest(const GrVec3& origin, const GrVec3& direction) const;
    void SetCaptionText(const wchar* coded);
    void SetDisplayText(const wchar* text);
    // The display text (null before it arrived).
    const wchar* DisplayText() const;
    const wchar* CaptionText() const { return m_caption.count ? m_caption.data : nullptr; }
    void SetCaptionModels(const HGrModel* models, u32 count, const float (*boxes)[4], u32 boxCount,
                          const GrVec3& offset);
    void SetPicture(HGrMaterial material);

    u32 flags = 0;
    UiSpring scale{0.1f, 1, 1, 0};
    float glowPhase = 0;

    HGrModel Body() const { return m_body; }
    HGrModel Picture() const { return m_picture; }
    HGrModel Glow() const { return m_glow; }
    u32 CaptionModelCount() const { return m_captionModels.count; }

private:
    HGrModel m_body = nullptr;
    HGrModel m_picture = nullptr;
    HGrModel m_glow = nullptr;
    float m_rect[4];
    Array<wchar> m_caption;  // the owner's coded caption, then the display text after the mark
    i32 m_displayMark = -1;
    Array<HGrModel> m_captionModels;
    Array<float> m_glyphBoxes;  // four per character of a stacked caption
    GrVec3 m_captionOffset{0, 0, 0};
};

// Shared body models alive (tests).
u32 UiCardBodyModelExists();
