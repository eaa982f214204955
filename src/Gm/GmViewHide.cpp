// The game view's hide reasons per child: a child is shown only while no reason holds it.
#include "Base/Rtl/EdError.h"
#include "Gm/Gm.h"

namespace {

enum : u32 { CHILD_COUNT = 134 };
u8 g_hide[CHILD_COUNT];

}  // namespace

void GmViewResetChildHide() {
    for (u8& b : g_hide) b = 0;
}

void GmViewSetChildHide(HFrame view, u32 child, u32 reason, u32 on) {
    ED_ASSERT(child < CHILD_COUNT, "GmView", ED_LINE(1313));
    ED_ASSERT(reason <= 3, "GmView", ED_LINE(1314));
    if (on) g_hide[child] |= (u8)(1u << reason);
    else g_hide[child] &= (u8) ~(1u << reason);
    if (!view) return;
    // The frame follows its byte even when the byte did not change: a child made after a
    // reason was set takes it with the next change.
    HFrame frame = FrGetChild(view, child);
    if (frame) FrShow(frame, g_hide[child] == 0);
}

u32 GmViewGetChildHide(u32 child) {
    ED_ASSERT(child < CHILD_COUNT, "GmView", ED_LINE(1302));
    return g_hide[child];
}
