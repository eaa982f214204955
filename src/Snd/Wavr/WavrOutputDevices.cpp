// The device outputs, registered together in their fixed order. The DirectSound output is
// not built on this system and is not registered: asking for it answers a missing plug-in.
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"

namespace WAVR {

int WavrRegisterDeviceOutputs(PluginFactory* factory) {
    const OutputDescription* devices[] = {WavrOutputWinMMDescription(), WavrOutputWasapiDescription(),
                                          WavrOutputAsioDescription(), WavrOutputOpenALDescription()};
    for (const OutputDescription* d : devices) {
        int r = factory->registerOutput(d, nullptr, nullptr);
        if (r != OK) return r;
    }
    return OK;
}

}  // namespace WAVR
