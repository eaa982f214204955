// The account's countable features as five display kinds (5 = a feature of no kind).
#pragma once
#include "Base/Rtl/Types.h"

u32 UiAccountFeatureNameId(u32 kind);
// The amount available to the account: each counted feature's count minus its used amount.
u32 UiAccountFeatureOwned(u32 kind);
u32 UiAccountFeatureKind(u32 featureId);
