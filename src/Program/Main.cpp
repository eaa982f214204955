// The Duskmere client program: installs the platform layer and the services the subsystems
// offer each other, then runs the program entry (the client start-up, the wait for the exit
// and the exit sequence).
#include "Dx9/Dx9Ddi.h"
#include "Engine/Agent/AgConnection.h"
#include "Exe/Exe.h"
#include "Fr/Fr.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrPerf.h"
#include "Host/Window/HostWindow.h"
#include "Mdl/MdlBloat.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"

namespace {

u32 ImageBloat(u32 bytes, const void* data, Array<u8>* output, void** job) {
    return GrImageExpandAtex(bytes, data, output, (AtexBloatJob**)job);
}

u32 DeviceEnumAdapter(u32 kind, u32 adapter, u32, wchar* name, u32* caps, u32* videoMemory) {
    return GrDeviceEnumAdapter(kind, adapter, name ? 32 : 0, name, caps, videoMemory);
}

u32 DeviceGetSetting(void* device, u32 index) { return GrDeviceGetSetting((HGrDevice)device, index); }

void PostNotice(u32 code, const void* in, void* out) { FrPostNotice(code, (void*)in, out); }

void InstallServices() {
    Dx9DdiRegister();
    static const DnBloaters bloaters = {ImageBloat, nullptr, ModelBloatFile, nullptr};
    DnSetBloaters(&bloaters);
    static const GcServices session = {AgSetConnection, GrPerfGetCounter};
    GcSetServices(&session);
    static const PrServices preferences = {PostNotice, FrKeyMapSet, DeviceEnumAdapter, DeviceGetSetting, nullptr};
    PrSetServices(&preferences);
}

}  // namespace

int main(int, char**) {
    // Without a display nobody sees the program's own dialog windows (alerts, the
    // diagnostic's dialog): they report to the log and to standard error instead of waiting
    // for an answer.
    HostWindowSetUnattended(HostWindowHasDisplay() ? 0 : 1);
    ExePlatformInstall();
    InstallServices();
    return ExeProgramEntry();
}
