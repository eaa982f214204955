// A character's model on the account screens, reference counted: the least of it until the
// character previews are built. It keeps its placement, appearance and the items put on it,
// and draws nothing yet (it reports no heights and no links).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

class UiChSummary;

class UiChModel {
public:
    // A new model with one reference.
    static UiChModel* Create();
    void AddRef() { m_refs++; }
    void Release();

    void SetPlacement(const Vec3& position, const Vec3& forward, u32 flags);
    // The appearance of a summary, or none.
    void SetAppearance(const UiChSummary* summary);
    void SetCampaignLook(u32 campaign);
    void PutOnItem(u32 itemId, u32 colour);
    void ClearItems();
    // The model's height values {standing, framed, head}; zeros while unknown.
    void GetHeights(float out[3]) const;
    float GetScale() const { return 1.0f; }
    void SetPair(u32 a, u32 b);
    // 1 and the position and forward direction of a link, 0 when the model has none.
    u32 GetLink(u32 key, Vec3* position, Vec3* forward) const;
    void Update(float seconds, Array<HGrModel>* drawList);
    void AppendEffectModels(Array<HGrModel>* list);

    u32 ItemCount() const { return m_items.count; }
    u32 HasAppearance() const { return m_appearance; }
    u32 CampaignLook() const { return m_campaign; }
    Vec3 Position() const { return m_position; }

private:
    UiChModel() = default;
    ~UiChModel() = default;

    u32 m_refs = 1;
    Vec3 m_position{0, 0, 0};
    Vec3 m_forward{0, 1, 0};
    u32 m_flags = 0;
    u32 m_appearance = 0;
    u32 m_campaign = 1;
    Array<u32> m_items;
};
