#include "Gr/GrDebug.h"

#include "Base/Rtl/Mem.h"
#include "Gr/GrDev.h"

GrDebugObject* GrDebugCreate(u32 mode) {
    GrDebugObject* debug = nullptr;
    if (mode >= 2 && mode <= 5) {
        debug = new (MemAlloc(sizeof(GrDebugObject), 0, "GrDebug", __LINE__)) GrDebugObject();
        debug->clearOverride = mode <= 3;
        GrRef(debug);
    }
    if (GrDevRecord* dev = GrDevGetDefault()) {
        auto* rec = (DdiShowPerfHud*)GrDevAppend(dev, 1, sizeof(DdiShowPerfHud), DDI_OP_SHOW_PERF_HUD);
        rec->show = mode == 1;
    }
    return debug;
}

void GrDebugClear(GrDebugObject* debug, u32* flags, u32* colour) {
    if (!debug->clearOverride) return;
    *flags |= 1;
    *colour = 0x00000080;
}
