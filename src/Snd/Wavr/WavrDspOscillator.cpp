// The one-channel tone generator: sine, square, saw up, saw down, triangle and noise.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Snd/Wavr/WavrDspUnits.h"

namespace WAVR {

namespace {

// The phase's unit depends on the waveform: radians for sine, 0 to 1 for square and saws, -1 to 1
// for triangle. The direction is the sign of the square and the slope of the triangle.
struct Oscillator {
    float increment;
    int type;
    float frequency;
    int direction;
    float phase;
};

const DspParameterDesc kParams[2] = {
    {0, 5, 0, "Oscillator type", "", "Select a waveform type"},
    {1, 22000, 220, "Frequency", "hz",
     "Playback frequency of tone, for example music note A above middle C is 440.0."},
};

const char* const kTypeNames[6] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

// The runtime's pseudo-random generator, one state per thread.
thread_local uint32_t t_noiseState = 1;
int NextNoise() {
    // The multiplication is meant to wrap at 32 bits. From the starting state 1 the next state is
    // 2745024, whose upper bits give 41 as the first number.
    t_noiseState = t_noiseState * 214013u + 2531011u;
    return (int)((t_noiseState >> 16) & 0x7FFF);
}

int Create(DspState* s) { return UnitSetDefaults(s, false); }
int Release(DspState*) { return OK; }

int Set(DspState* s, int index, float v) {
    Oscillator* o = UnitData<Oscillator>(s);
    if (index == 0) o->type = (int)v;
    else if (index == 1) o->frequency = v;
    else return OK;
    // Any change of type or frequency restarts the direction upwards but keeps the phase. The
    // increment is cycles per sample, so 440 Hz at 48000 gives about 0.00917.
    o->direction = 1;
    int rate = 0;
    int r = UnitSoftwareFormat(s, &rate, nullptr, nullptr);
    if (r != OK) return r;
    o->increment = o->frequency / (float)rate;
    return OK;
}

int Get(DspState* s, int index, float* value, char* text) {
    Oscillator* o = UnitData<Oscillator>(s);
    if (index == 0) {
        *value = (float)o->type;
        // The longest name takes 9 bytes with its terminator. A type outside the table leaves the
        // text untouched.
        if (o->type >= 0 && o->type < 6) strcpy(text, kTypeNames[o->type]);
    } else if (index == 1) {
        *value = o->frequency;
        snprintf(text, 16, "%.02f", o->frequency);
    }
    return OK;
}

int Read(DspState* s, float* in, float* out, unsigned length, int, int) {
    // The input's samples are not used; its pointer just tells whether to produce anything.
    if (!in) return OK;
    Oscillator* o = UnitData<Oscillator>(s);
    const float twoPi = 6.2831855f;
    for (unsigned i = 0; i < length; i++) {
        switch (o->type) {
        case 0:
            out[i] = std::sin(o->phase);
            o->phase += o->increment * twoPi;
            WavrWholeCycles(&o->phase, twoPi);
            break;
        case 1:
            // The phase is a timer here and the direction is the output. The sign flips for an odd
            // number of elapsed cycles, since an even number of flips cancels out.
            out[i] = (float)o->direction;
            o->phase += o->increment;
            // Every cycle of the phase is half a period of the square.
            if (std::fmod(WavrWholeCycles(&o->phase, 1.0f), 2.0f) == 1.0f) o->direction = -o->direction;
            break;
        case 2:
        case 3:
            out[i] = o->type == 2 ? o->phase * 2.0f - 1.0f : o->phase * -2.0f + 1.0f;
            o->phase += o->increment;
            WavrWholeCycles(&o->phase, 1.0f);
            break;
        case 4: {
            out[i] = o->phase;
            float travel = o->increment * 2.0f;
            if (travel > 1.0f) {
                // A step of more than one unit would pass an end and be held back there
                // every time: walk the swing's cycle (up by 2, down by 2) instead, less its
                // whole cycles.
                float u = o->direction > 0 ? o->phase + 1.0f : 3.0f - o->phase;
                // From phase 0.5 going up with travel 1.4, u is 1.5 + 1.4 = 2.9, which lies on the
                // way down, and the new phase is 3 - 2.9 = 0.1.
                u += travel;
                WavrWholeCycles(&u, 4.0f);
                o->direction = u <= 2.0f ? 1 : -1;
                o->phase = u <= 2.0f ? u - 1.0f : 3.0f - u;
                break;
            }
            float step = (float)o->direction * travel;
            float c = o->phase + step;
            o->phase = c;
            // A step past either end is undone and the direction reversed, so the turning value is
            // output twice: 0.95 plus 0.1 overshoots, stays at 0.95, then falls. The negated test
            // also catches a phase that is not a number.
            if (c > 1.0f || !(c >= -1.0f)) {
                o->direction = -o->direction;
                o->phase = c - step;
            }
            break;
        }
        // Maps 0..32767 to -1 up to just under 1.
        case 5: out[i] = (float)(NextNoise() % 32768) * (1.0f / 16384.0f) - 1.0f; break;
        default: return OK;
        }
    }
    return OK;
}

}  // namespace

const DspDescription* WavrDspOscillatorDescription() {
    // Built on the first call and shared by later ones, so the returned pointer stays valid.
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Oscillator", 2, 1, 2, kParams, sizeof(Oscillator));
        x.create = Create;
        x.release = Release;
        x.read = Read;
        x.setParameter = Set;
        x.getParameter = Get;
        return x;
    }();
    return &d;
}

}  // namespace WAVR
