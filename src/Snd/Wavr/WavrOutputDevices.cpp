// The device outputs, registered together in their fixed order. A device whose back end is
// not built here answers init with 60 (no device), so that a system asked for it fails
// cleanly.
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"

namespace WAVR {

namespace {

int NoDevice(OutputState*, int, unsigned, int*, int, int*, int, int, void*) { return ERR_OUTPUT_INIT; }

int NoDrivers(OutputState*, int* count) {
    if (count) *count = 0;
    return OK;
}

OutputDescription Device(const char* name, int type) {
    OutputDescription x{};
    x.name = name;
    x.version = 0x10100;
    x.getNumDrivers = NoDrivers;
    x.init = NoDevice;
    x.type = type;
    return x;
}

}  // namespace

int WavrRegisterDeviceOutputs(PluginFactory* factory) {
    static const OutputDescription kDevices[5] = {
        Device("WAVR DirectSound Output", OUTPUTTYPE_DSOUND), *WavrOutputWinMMDescription(),
        *WavrOutputWasapiDescription(), *WavrOutputAsioDescription(),
        *WavrOutputOpenALDescription()};
    for (int i = 0; i < 5; i++) {
        int r = factory->registerOutput(&kDevices[i], nullptr, nullptr);
        if (r != OK) return r;
    }
    return OK;
}

}  // namespace WAVR
