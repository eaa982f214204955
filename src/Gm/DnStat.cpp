// The status icon's download tracking and the download-status frame of the pre-game screen.
#include "Gm/Gm.h"

namespace {

u32 g_tracking;

}  // namespace

void DnStatEnableTracking(u32 on) { g_tracking = on ? 1 : 0; }
u32 DnStatIsTracking() { return g_tracking; }

u32 DnStatProc(const FrMsgRecord* record, void* in, void* out) { return FrDefProc(record, in, out); }
