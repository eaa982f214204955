// The stereo room reverberator: eight damped combs and four all-passes per side, with wet,
// dry and width mixing and a freeze mode. All its lines live inside the unit.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Snd/Wavr/WavrDspUnits.h"

namespace WAVR {

namespace {

const int kCombLeft[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int kAllpassLeft[4] = {556, 441, 341, 225};
// Each right-hand line is this many samples longer than its left partner, so the two sides echo at
// different times although both are fed the same mono input.
const int kSpread = 23;
// The left combs add up to 11024 samples and the right ones to 11024 + 8 * 23, 22232 together.
// Create cuts the array by the same lengths, so a change to the tables must be matched here.
constexpr int kCombSamples = 11024 + 8 * kSpread + 11024;  // both sides
constexpr int kAllpassSamples = 1563 + 4 * kSpread + 1563;

// A zero or a denormal read back from a line counts as 0.
inline float Flush(float v) {
    // These are the exponent bits, zero for zeros and denormals alike. Flushing them keeps a
    // fading tail from circulating as slow denormal numbers.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) == 0 ? 0.0f : v;
}

struct Comb {
    float feedback, store, damp1, damp2;
    float* buffer;
    int length, index;
    // The sample read is the one written length calls ago. It passes a one-pole low-pass held in
    // store before it is fed back, so highs die faster as damp1 rises.
    float process(float input) {
        float output = Flush(buffer[index]);
        store = Flush(output * damp2 + store * damp1);
        buffer[index] = input + store * feedback;
        if (++index >= length) index = 0;
        return output;
    }
};

struct Allpass {
    float feedback;
    float* buffer;
    int length, index;
    float process(float input) {
        float b = Flush(buffer[index]);
        buffer[index] = input + b * feedback;
        if (++index >= length) index = 0;
        return b - input;
    }
};

struct Model {
    float gain, roomSize, roomSizeInUse, damp, dampInUse, wet, wet1, wet2, dry, width, mode;
    Comb combL[8], combR[8];
    Allpass allL[4], allR[4];

    // Derives what the audio loop reads from the plain settings. wet1 weighs a side's own signal
    // and wet2 the opposite one: width 1 gives wet and 0, width 0 gives wet / 2 for both, which is
    // mono.
    void update() {
        wet1 = wet * (width + 1.0f) * 0.5f;
        wet2 = wet * (1.0f - width) * 0.5f;
        // Freeze: feedback 1 without damping keeps the comb contents circulating at full level,
        // and gain 0 shuts out new input. roomSize and damp stay untouched, so leaving the mode
        // restores them.
        if (mode >= 0.5f) {
            roomSizeInUse = 1.0f;
            dampInUse = 0.0f;
            gain = 0.0f;
        } else {
            roomSizeInUse = roomSize;
            dampInUse = damp;
            gain = 0.015f;
        }
        for (int i = 0; i < 8; i++) {
            for (Comb* c : {&combL[i], &combR[i]}) {
                c->feedback = roomSizeInUse;
                c->damp1 = dampInUse;
                c->damp2 = 1.0f - dampInUse;
            }
        }
    }
    void silence() {
        // A frozen tail is left alone, so Create sets mode to 0 before it calls this.
        if (mode >= 0.5f) return;
        for (int i = 0; i < 8; i++) {
            memset(combL[i].buffer, 0, sizeof(float) * combL[i].length);
            memset(combR[i].buffer, 0, sizeof(float) * combR[i].length);
        }
        for (int i = 0; i < 4; i++) {
            memset(allL[i].buffer, 0, sizeof(float) * allL[i].length);
            memset(allR[i].buffer, 0, sizeof(float) * allR[i].length);
        }
    }
    // Both results of a frame are worked out before either is written, so input and output may
    // share a buffer. A side that is off leaves its lines still and adds 0 to the other through
    // wet2.
    void process(const float* inL, const float* inR, float* outL, float* outR, unsigned frames, int stride,
                 bool left, bool right) {
        for (unsigned f = 0; f < frames; f++) {
            size_t o = (size_t)f * stride;
            float input = (inL[o] + inR[o]) * gain;
            float accL = 0, accR = 0;
            if (left) {
                for (Comb& c : combL) accL += c.process(input);
                for (Allpass& a : allL) accL = a.process(accL);
            }
            if (right) {
                for (Comb& c : combR) accR += c.process(input);
                for (Allpass& a : allR) accR = a.process(accR);
            }
            float l = accL * wet1 + accR * wet2 + inL[o] * dry;
            float r = accR * wet1 + accL * wet2 + inR[o] * dry;
            if (left) outL[o] = l;
            if (right) outR[o] = r;
        }
    }
};

// The combs and all-passes in model point into the two arrays beside it, so a Reverb must not be
// moved or copied bytewise once Create has run.
struct Reverb {
    Model model;
    float combSamples[kCombSamples];
    float allpassSamples[kAllpassSamples];
};

const DspParameterDesc kParams[6] = {
    {0, 1, 0.5f, "Roomsize", "", "Roomsize.  0.0 to 1.0.  Default = 0.5"},
    {0, 1, 0.5f, "Damp", "", "Damp.  0.0 to 1.0.  Default = 0.5"},
    {0, 1, 0.33f, "Wet", "", "Wet mix.  0.0 to 1.0.  Default = 0.33"},
    {0, 1, 0.66f, "Dry", "", "Dry mix.  0.0 to 1.0.  Default = 0.66"},
    {0, 1, 1, "Width", "", "Width.  0.0 to 1.0.  Default = 1.0"},
    {0, 1, 0, "Mode", "", "Mode.  0, 1.  Default = 0"},
};

int Create(DspState* s) {
    Reverb* r = UnitData<Reverb>(s);
    Model& m = r->model;
    float* comb = r->combSamples;
    float* all = r->allpassSamples;
    for (int i = 0; i < 8; i++) {
        m.combL[i] = Comb{0, 0, 0, 0, comb, kCombLeft[i], 0};
        comb += kCombLeft[i];
        m.combR[i] = Comb{0, 0, 0, 0, comb, kCombLeft[i] + kSpread, 0};
        comb += kCombLeft[i] + kSpread;
    }
    for (int i = 0; i < 4; i++) {
        m.allL[i] = Allpass{0.5f, all, kAllpassLeft[i], 0};
        all += kAllpassLeft[i];
        m.allR[i] = Allpass{0.5f, all, kAllpassLeft[i] + kSpread, 0};
        all += kAllpassLeft[i] + kSpread;
    }
    m.wet = 1.0f / 3.0f * 3.0f;
    m.roomSize = 0.5f * 0.28f + 0.7f;
    m.dry = 0;
    m.damp = 0.5f * 0.4f;
    m.width = 1.0f;
    m.mode = 0;
    m.update();
    m.silence();
    return UnitSetDefaults(s, false);
}

int Nothing(DspState*) { return OK; }

int Set(DspState* s, int index, float v) {
    Model& m = UnitData<Reverb>(s)->model;
    UnitLock lock(s);
    if (index >= 0 && index <= 4) v = v > 1.0f ? 1.0f : v < 0.0f ? 0.0f : v;
    switch (index) {
    // Comb feedback runs from 0.7 to 0.98, below 1 so that the tail dies out; 0.5 gives 0.84.
    case 0: m.roomSize = v * 0.28f + 0.7f; break;
    case 1: m.damp = v * 0.4f; break;
    case 2: m.wet = v * 3.0f; break;
    // process reads dry directly and nothing is derived from it, so update is not needed.
    case 3: m.dry = v * 2.0f; return OK;
    case 4: m.width = v; break;
    case 5: m.mode = v >= 0.5f ? 1.0f : 0.0f; break;
    default: return OK;
    }
    m.update();
    return OK;
}

// Undoes the scaling done in Set. An unknown index returns OK with value and text left as they
// were; text needs room for 16 characters.
int Get(DspState* s, int index, float* value, char* text) {
    Model& m = UnitData<Reverb>(s)->model;
    float v;
    switch (index) {
    case 0: v = (m.roomSize - 0.7f) / 0.28f; break;
    case 1: v = m.damp / 0.4f; break;
    case 2: v = m.wet / 3.0f; break;
    case 3: v = m.dry / 2.0f; break;
    case 4: v = m.width; break;
    case 5:
        *value = m.mode >= 0.5f ? 1.0f : 0.0f;
        strcpy(text, m.mode >= 0.5f ? "FREEZE" : "NORMAL");
        return OK;
    default: return OK;
    }
    *value = v;
    snprintf(text, 16, "%0.2f", v);
    return OK;
}

int Read(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    Model& m = UnitData<Reverb>(s)->model;
    uint32_t mask = s->speakerMask;
    bool left = mask & 1, right = mask & 2;
    if (!left && !right) {
        UnitCopy(in, out, (size_t)length * inChannels);
        return OK;
    }
    if (inChannels == 1) {
        // A mono block: the one channel feeds both sides and takes the left output.
        if (!left) {
            UnitCopy(in, out, length);
            return OK;
        }
        m.process(in, in, out, out, length, 1, true, false);
        return OK;
    }
    // process writes the selected sides of the first two channels and nothing else, so any other
    // channel has to be copied first. A stereo block with both sides on needs no copy.
    if (inChannels > 2 || !(left && right)) UnitCopy(in, out, (size_t)length * inChannels);
    m.process(in, in + 1, out, out + 1, length, inChannels, left, right);
    return OK;
}

}  // namespace

const DspDescription* WavrDspReverbDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Reverb", 13, 0, 6, kParams, sizeof(Reverb));
        x.create = Create;
        x.release = Nothing;
        x.reset = Nothing;
        x.read = Read;
        x.setParameter = Set;
        x.getParameter = Get;
        return x;
    }();
    return &d;
}

}  // namespace WAVR
