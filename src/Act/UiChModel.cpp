// The account screens' character model.
#include "Act/UiChModel.h"

#include <new>

#include "Act/UiChSummary.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

UiChModel* UiChModel::Create() { return new (MemAlloc(sizeof(UiChModel), 0, "UiChModel", ED_LINE(9))) UiChModel(); }

void UiChModel::Release() {
    if (m_refs == 0) EdAssertFail("", "UiChModel", ED_LINE(12));
    if (--m_refs) return;
    this->~UiChModel();
    MemFree(this);
}

void UiChModel::SetPlacement(const Vec3& position, const Vec3& forward, u32 flags) {
    m_position = position;
    m_forward = forward;
    m_flags = flags;
}

void UiChModel::SetAppearance(const UiChSummary* summary) { m_appearance = summary ? 1 : 0; }
void UiChModel::SetCampaignLook(u32 campaign) { m_campaign = campaign; }
void UiChModel::PutOnItem(u32 itemId, u32) { m_items.Add(itemId); }
void UiChModel::ClearItems() { m_items.Truncate(0); }

void UiChModel::GetHeights(float out[3]) const { out[0] = out[1] = out[2] = 0; }

void UiChModel::SetPair(u32, u32) {}

u32 UiChModel::GetLink(u32, Vec3*, Vec3*) const { return 0; }

void UiChModel::Update(float, Array<HGrModel>*) {}
void UiChModel::AppendEffectModels(Array<HGrModel>*) {}
