// What the built-in effect units share: their descriptions, the unit data behind a DSP
// state, creation with the parameter defaults, channel selection by the speaker mask, the
// quarter-wave cosine table and the pitch shifter's transform.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

// The unit's own data lies behind the DSP state.
template <class T>
T* UnitData(DspState* state) {
    return state ? static_cast<T*>(state->pluginData) : nullptr;
}

// Sets every parameter to its table default through the unit's set-parameter operation.
// Stops at the first failure unless told to go on.
int UnitSetDefaults(DspState* state, bool ignoreResults);

// The mixer's rate and channel counts of the unit's system.
int UnitSoftwareFormat(DspState* state, int* rate, int* outChannels, int* maxInChannels);

// Bit c of the 16-bit mask selects channel c.
inline bool UnitSelects(uint32_t mask, int channel) { return channel < 16 && (mask >> channel & 1); }
inline bool UnitSelectsAny(uint32_t mask, int channels) {
    uint32_t low = channels >= 16 ? 0xFFFFu : ((1u << channels) - 1);
    return (mask & low) != 0;
}
inline void UnitCopy(const float* in, float* out, size_t count) {
    if (in != out) memmove(out, in, count * sizeof(float));
}

// The system's DSP lock (and optionally the connection lock after it) for a scope.
class UnitLock {
public:
    explicit UnitLock(DspState* state, bool connection = false);
    ~UnitLock();
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;

private:
    struct CriticalSection* mDsp = nullptr;
    struct CriticalSection* mConnection = nullptr;
};

// 8192 floats: cos(i * 2 pi / 32768), the first quarter of a wave.
struct CosineTable {
    float t[8192];
    void fill();
    // Phases in turns (1.0 = one cycle).
    float cosTurns(float x) const {
        int64_t b = (int64_t)(x * 32768.0f);
        if (b < 0) b = -b;
        b &= 0x7FFF;
        switch (b >> 13) {
        case 0: return t[b];
        case 1: return -t[16383 - b];
        case 2: return -t[b - 16384];
        default: return t[32767 - b];
        }
    }
    float sinTurns(float x) const { return cosTurns(x - 0.25f); }
};

// Takes the whole cycles off a phase that has reached one cycle and answers how many came
// off; a phase below a cycle is left alone. A phase kept this way never outgrows the
// precision of its float, and one step back over a single cycle is exactly a subtraction.
inline float WavrWholeCycles(float* phase, float cycle) {
    if (!(*phase >= cycle)) return 0;
    float n = std::floor(*phase / cycle);
    *phase -= n * cycle;
    if (*phase >= cycle) {
        *phase -= cycle;
        n += 1;
    } else if (*phase < 0) {
        *phase += cycle;
        n -= 1;
    }
    return n;
}

// The pitch shifter's complex transform of n points in place (interleaved real and
// imaginary), sign -1 forward and +1 inverse, unnormalised; log2n = log2 of n.
void WavrPitchShiftFft(float* data, int n, int log2n, int sign, const CosineTable* table);

// The descriptions of the effect units.
const DspDescription* WavrDspOscillatorDescription();
const DspDescription* WavrDspLowPassDescription();
const DspDescription* WavrDspITLowPassDescription();
const DspDescription* WavrDspLowPassSimpleDescription();
const DspDescription* WavrDspHighPassDescription();
const DspDescription* WavrDspEchoDescription();
const DspDescription* WavrDspFlangeDescription();
const DspDescription* WavrDspDistortionDescription();
const DspDescription* WavrDspNormalizeDescription();
const DspDescription* WavrDspParamEQDescription();
const DspDescription* WavrDspPitchShiftDescription();
const DspDescription* WavrDspChorusDescription();
const DspDescription* WavrDspReverbDescription();
const DspDescription* WavrDspITEchoDescription();
const DspDescription* WavrDspCompressorDescription();
const DspDescription* WavrDspSfxReverbDescription();

// A description with the common fields of the effect units.
DspDescription UnitDescription(const char* name, int type, int channels, int numParameters,
                               const DspParameterDesc* parameters, unsigned instanceSize);

}  // namespace WAVR
