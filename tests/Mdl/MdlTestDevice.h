// A device of the graphics core's recording back end, made the default, that reports the
// given capability word (device setting 19) in its window mode.
#pragma once
#include <gtest/gtest.h>

#include "Gr/GrDev.h"

inline HGrDevice MdlTestDevice(u32 capabilities) {
    HGrDevice device = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    EXPECT_NE(nullptr, device);
    if (!device) return nullptr;
    GrDeviceSetDefault(device);
    GrDevRecord* d = GrDevFromHandle(device);
    d->currentMode = GR_DISPLAY_WINDOW;
    d->modeSettings[GR_DISPLAY_WINDOW][19] = capabilities;
    d->validBits[GR_DISPLAY_WINDOW] |= 1u << 19;
    return device;
}
