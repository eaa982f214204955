#include "Gr/EvtGr.h"

#include "Base/Rtl/EdError.h"
#include "Evt/Evt.h"
#include "Gr/GrDev.h"

namespace {
HGrDevice s_held;
}  // namespace

void EvtGrShutdown() {
    if (!s_held) EdAssertFail("", "EvtGr", __LINE__);
    HGrDevice h = s_held;
    s_held = nullptr;
    HandleClose(h);
}

void EvtGrSetDevice(HGrDevice device) {
    if (!device) EdAssertFail("", "EvtGr", __LINE__);
    if (s_held) EdAssertFail("", "EvtGr", __LINE__);
    s_held = HandleDuplicate(device);
    EvtSetShutdownHook(EvtGrShutdown);
    if (!GrDeviceApplySettings(device)) EdAssertFail("Failed to validate Gr device", "EvtGr", __LINE__);
}
