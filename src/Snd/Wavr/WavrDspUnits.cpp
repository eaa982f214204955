// The effect units' catalogue, registered in its fixed order, and what the units share.
#include "Snd/Wavr/WavrDspUnits.h"

#include <cmath>

#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

// Runs through the table in index order, so a unit's set operation meets fields that later indexes
// have not filled yet. With ignoreResults set the answer is OK even when some parameters were
// refused.
int UnitSetDefaults(DspState* state, bool ignoreResults) {
    DSPI* unit = state ? state->instance : nullptr;
    if (!unit) return ERR_INVALID_PARAM;
    for (int i = 0; i < unit->description.numParameters; i++) {
        int r = unit->setParameter(i, unit->description.parameters[i].defaultValue);
        if (r != OK && !ignoreResults) return r;
    }
    return OK;
}

int UnitSoftwareFormat(DspState* state, int* rate, int* outChannels, int* maxInChannels) {
    DSPI* unit = state ? state->instance : nullptr;
    if (!unit || !unit->system) return ERR_UNINITIALISED;
    return unit->system->getSoftwareFormat(rate, nullptr, outChannels, maxInChannels, nullptr, nullptr);
}

// A state without an instance or system takes no lock, and both members stay null so the
// destructor has nothing to release. The order is DSP lock first, then connection lock; the
// destructor leaves them in reverse.
UnitLock::UnitLock(DspState* state, bool connection) {
    SystemI* s = state && state->instance ? state->instance->system : nullptr;
    if (!s) return;
    mDsp = s->dspLock;
    if (mDsp) WavrOsCriticalSectionEnter(mDsp);
    if (connection) {
        mConnection = s->connectionLock;
        if (mConnection) WavrOsCriticalSectionEnter(mConnection);
    }
}

UnitLock::~UnitLock() {
    if (mConnection) WavrOsCriticalSectionLeave(mConnection);
    if (mDsp) WavrOsCriticalSectionLeave(mDsp);
}

// The table stops one step short of a quarter turn. cosTurns(0.25) gives b = 8192 and reads
// -t[8191], about -0.0002 instead of an exact zero.
void CosineTable::fill() {
    const float step = 0.0001917476f;  // 2 pi / 32768
    for (int i = 0; i < 8192; i++) t[i] = std::cos((float)i * step);
}

void WavrPitchShiftFft(float* data, int n, int log2n, int sign, const CosineTable* table) {
    int size = 2 * n;
    for (int i = 2; i < size - 2; i += 2) {
        // Reverses the bits of the point index. With n = 8, i = 2 (point 1) gives j = 8 (point 4).
        // The first and last points map to themselves, so the loop skips them.
        int j = 0;
        for (int bit = 2; bit < size; bit <<= 1) {
            if (i & bit) j++;
            j <<= 1;
        }
        // Swapping on i < j alone handles each pair once; a second swap would undo the first.
        if (i < j) {
            float t = data[i];
            data[i] = data[j];
            data[j] = t;
            t = data[i + 1];
            data[i + 1] = data[j + 1];
            data[j + 1] = t;
        }
    }
    int le = 4;
    for (int pass = 0; pass < log2n; pass++, le <<= 1) {
        int le2 = le >> 1;
        // le2 is the distance in floats between the two halves of a butterfly. The first pass has
        // le2 = 2 and turns 0.5, the second le2 = 4 and turns 0.25.
        float turns = 0.5f / (float)(le2 >> 1);
        float wr = table->cosTurns(turns);
        float wi = (float)sign * table->sinTurns(turns);
        float ur = 1.0f, ui = 0.0f;
        for (int j = 0; j < le2; j += 2) {
            for (int i = j; i < size; i += le) {
                float* p1 = data + i;
                float* p2 = p1 + le2;
                float tr = p2[0] * ur - p2[1] * ui;
                float ti = p2[0] * ui + p2[1] * ur;
                p2[0] = p1[0] - tr;
                p2[1] = p1[1] - ti;
                p1[0] += tr;
                p1[1] += ti;
            }
            // Turns the factor on by one step for the next j, so the table is read once per pass,
            // not once per butterfly.
            float r = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = r;
        }
    }
}

DspDescription UnitDescription(const char* name, int type, int channels, int numParameters,
                               const DspParameterDesc* parameters, unsigned instanceSize) {
    DspDescription d{};
    // d is zeroed and the last byte is left out of the copy, so a long name is cut but still
    // terminated.
    strncpy(d.name, name, sizeof d.name - 1);
    d.version = 0x10100;
    d.channels = channels;
    d.numParameters = numParameters;
    d.parameters = parameters;
    d.type = type;
    d.kind = DSP_KIND_FILTER;
    d.instanceSize = instanceSize;
    return d;
}

int WavrRegisterEffectUnits(PluginFactory* factory) {
    const DspDescription* units[16] = {
        WavrDspOscillatorDescription(),  WavrDspLowPassDescription(),   WavrDspITLowPassDescription(),
        WavrDspLowPassSimpleDescription(), WavrDspHighPassDescription(), WavrDspEchoDescription(),
        WavrDspFlangeDescription(),      WavrDspDistortionDescription(), WavrDspNormalizeDescription(),
        WavrDspParamEQDescription(),     WavrDspPitchShiftDescription(), WavrDspChorusDescription(),
        WavrDspReverbDescription(),      WavrDspITEchoDescription(),    WavrDspCompressorDescription(),
        WavrDspSfxReverbDescription(),
    };
    // The first refusal ends the registration, and the units registered before it are not taken
    // back here.
    for (const DspDescription* d : units) {
        int r = factory->registerDSP(d, nullptr, nullptr);
        if (r != OK) return r;
    }
    return OK;
}

}  // namespace WAVR
