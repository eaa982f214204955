// The sixteen effect units, registered in their fixed order with the type number each
// carries. Their processing comes with their own files; until then a unit created from one
// of these descriptions passes its input through.
#include <cstring>

#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrPlugin.h"

namespace WAVR {

namespace {

struct Unit {
    const char* name;
    int type;
    int channels;
};

const Unit kUnits[16] = {
    {"WAVR Oscillator", 2, 1},  {"WAVR Lowpass", 3, 0},       {"WAVR IT Lowpass", 4, 0},
    {"WAVR Lowpass Simple", 19, 0}, {"WAVR Highpass", 5, 0},  {"WAVR Echo", 6, 0},
    {"WAVR Flange", 7, 0},      {"WAVR Distortion", 8, 0},    {"WAVR Normalize", 9, 0},
    {"WAVR ParamEQ", 10, 0},    {"WAVR Pitch Shifter", 11, 0}, {"WAVR Chorus", 12, 0},
    {"WAVR Reverb", 13, 0},     {"WAVR IT Echo", 16, 0},      {"WAVR Compressor", 17, 0},
    {"SFX Reverb", 18, 0},
};

}  // namespace

int WavrRegisterEffectUnits(PluginFactory* factory) {
    for (int i = 0; i < 16; i++) {
        DspDescription d{};
        strncpy(d.name, kUnits[i].name, sizeof d.name - 1);
        d.version = 0x10100;
        d.channels = kUnits[i].channels;
        d.type = kUnits[i].type;
        d.kind = DSP_KIND_FILTER;
        int r = factory->registerDSP(&d, nullptr, nullptr);
        if (r != OK) return r;
    }
    return OK;
}

}  // namespace WAVR
