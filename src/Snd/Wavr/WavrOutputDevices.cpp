// The device outputs, registered together in their fixed order.
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"

namespace WAVR {

// Registers the outputs in array order and stops at the first failure, leaving those before it
// registered. The array's order is the order the factory sees, so moving an entry changes it.
int WavrRegisterDeviceOutputs(PluginFactory* factory) {
    const OutputDescription* devices[] = {WavrOutputDSoundDescription(), WavrOutputWinMMDescription(),
                                          WavrOutputWasapiDescription(), WavrOutputAsioDescription(),
                                          WavrOutputOpenALDescription()};
    for (const OutputDescription* d : devices) {
        int r = factory->registerOutput(d, nullptr, nullptr);
        if (r != OK) return r;
    }
    return OK;
}

}  // namespace WAVR
