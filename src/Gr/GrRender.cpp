#include "Gr/GrRender.h"

void GrModelReleaseDeviceQueue(u32 deviceId) {}
