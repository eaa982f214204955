// Gain units without buffers: the Compressor (a peak limiter with attack, release and
// make-up gain), the Normalize (gain after a decaying peak) and the Distortion (a soft-clip
// wave shaper).
#include <cmath>
#include <cstdio>

#include "Snd/Wavr/WavrDspUnits.h"

namespace WAVR {

namespace {

// ---- Compressor ----

struct Compressor {
    // Values as handed to CompressorSet, in dB or milliseconds, kept so CompressorGet can return
    // them unchanged; the audio loop reads the derived factors below.
    float threshold, attack, release, makeUp;
    // Linear amount an envelope falls per frame. At 10 / rate, a full-scale peak reaches zero
    // after 0.1 s, which is 4800 frames at 48000 Hz.
    float decay;
    float thresholdFactor, attackCoeff, releaseCoeff, makeUpFactor;
    // Smoothed level relative to the threshold, used as a divisor: 2.0 halves the signal, and 1.0
    // or less leaves it unreduced.
    float gain;
    // Held peak per channel, indexed by channel number, so a selected channel must be below 16.
    float envelope[16];
};

// Row order is the parameter index that CompressorSet and CompressorGet switch on, so the table
// and both switches must change together.
const DspParameterDesc kCompressorParams[4] = {
    {-60, 0, 0, "Threshold", "dB", "Compressor threshold [-60dB, 0dB]  Default = 0dB."},
    {10, 200, 50, "Attack", "ms", "Compressor attack time. [10ms,200ms]  Default = 50ms."},
    {20, 1000, 50, "Release", "ms", "Compressor release time. [10ms,1000ms]  Default = 50ms."},
    {0, 30, 0, "Make up gain", "dB", "Compressor make up gain [0dB, 30dB]  Default = 0dB."},
};

int CompressorCreate(DspState* s) {
    Compressor* c = UnitData<Compressor>(s);
    c->gain = 1.0f;
    for (float& e : c->envelope) e = 0;
    UnitSetDefaults(s, true);
    return OK;
}

// Turns a user value into the factor the read loop needs. The time factors depend on the sample
// rate, so the rate is fetched first, and if that fails nothing is stored.
int CompressorSet(DspState* s, int index, float v) {
    Compressor* c = UnitData<Compressor>(s);
    int rate = 0;
    int r = UnitSoftwareFormat(s, &rate, nullptr, nullptr);
    if (r != OK) return r;
    float R = (float)rate;
    c->decay = 10.0f / R;
    switch (index) {
    case 0:
        c->threshold = v;
        // Decibels to linear amplitude, 10^(v/20): -20 dB becomes 0.1 and 0 dB becomes 1.0.
        c->thresholdFactor = std::pow(10.0f, v * 0.050000001f);
        break;
    case 1:
        c->attack = v;
        // One-pole coefficient with v in milliseconds. For 50 ms at 48000 Hz the exponent is
        // -1/2400, so the coefficient is about 0.99958 and the distance to the target shrinks to
        // 1/e in 2400 frames.
        c->attackCoeff = std::exp(-1000.0f / (R * v));
        break;
    case 2:
        c->release = v;
        c->releaseCoeff = std::exp(-1000.0f / (R * v));
        break;
    case 3:
        c->makeUp = v;
        c->makeUpFactor = std::pow(10.0f, v * 0.050000001f);
        break;
    default: break;
    }
    return OK;
}

int CompressorGet(DspState* s, int index, float* value, char* text) {
    Compressor* c = UnitData<Compressor>(s);
    float v;
    switch (index) {
    case 0: v = c->threshold; break;
    case 1: v = c->attack; break;
    case 2: v = c->release; break;
    case 3: v = c->makeUp; break;
    // An unknown index reports success but leaves value and text untouched.
    default: return OK;
    }
    *value = v;
    // Writes up to 16 bytes including the terminator, so the text buffer must hold that many.
    snprintf(text, 16, "%.02f", v);
    return OK;
}

// Works out one gain per frame from the loudest selected channel and applies it to the selected
// channels alike, which keeps their balance while the level is reduced. Gain and envelopes carry
// over from block to block.
int CompressorRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    Compressor* c = UnitData<Compressor>(s);
    uint32_t mask = s->speakerMask;
    if (!UnitSelectsAny(mask, inChannels)) {
        UnitCopy(in, out, (size_t)length * inChannels);
        return OK;
    }
    for (unsigned f = 0; f < length; f++) {
        const float* x = in + (size_t)f * inChannels;
        float* y = out + (size_t)f * inChannels;
        float level = 0;
        for (int ch = 0; ch < inChannels; ch++) {
            if (!UnitSelects(mask, ch)) continue;
            float e = std::fabs(x[ch]);
            // Peak hold with linear fall: the envelope jumps up to a louder sample at once,
            // otherwise it drops by decay. Since e starts as an absolute value, the stored
            // envelope cannot go below zero.
            float fall = c->envelope[ch] - c->decay;
            if (fall > e) e = fall;
            c->envelope[ch] = e;
            if (e > level) level = e;
        }
        // Rescales so that 1.0 means exactly at the threshold. With a threshold factor of 0.5, a
        // peak of 0.8 gives 1.6.
        level /= c->thresholdFactor;
        // Attack applies while the level is above the threshold and release otherwise, even if
        // gain is still above 1.
        float k = level > 1.0f ? c->attackCoeff : c->releaseCoeff;
        // Moves gain towards level, more slowly the closer k is to 1. Settled at 1.6 in the
        // example above, the 0.8 peak comes out at 0.5, the threshold, before make-up gain.
        c->gain = level + k * (c->gain - level);
        for (int ch = 0; ch < inChannels; ch++) {
            // Unselected channels skip the make-up gain too. A gain of 1 or less is not divided
            // by, as that would boost quiet passages.
            if (!UnitSelects(mask, ch)) y[ch] = x[ch];
            else if (c->gain > 1.0f) y[ch] = c->makeUpFactor * x[ch] / c->gain;
            else y[ch] = c->makeUpFactor * x[ch];
        }
    }
    return OK;
}

// ---- Normalize ----

struct Normalize {
    // The fade time is counted in milliseconds, while the other two are plain linear factors.
    float fadeTime, lowest, maximum;
    float decrement;
    float peak;
    int rate;
};

const DspParameterDesc kNormalizeParams[3] = {
    {0, 20000, 5000, "Fade in time", "seconds",
     "Time to ramp the silence to full in ms.  0.0 to 20000.0. Default = 5000.0."},
    {0, 1, 0.1f, "Lowest volume", "",
     "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop amplification "
     "of very quiet signals."},
    {0, 100000, 20, "Maximum amp", "x",
     "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, higher values "
     "allow more boost."},
};

int NormalizeCreate(DspState* s) {
    Normalize* n = UnitData<Normalize>(s);
    // NormalizeSet divides by this rate, so it must be in place before a parameter is set. It is
    // cached here and not fetched again.
    int r = UnitSoftwareFormat(s, &n->rate, nullptr, nullptr);
    if (r != OK) return r;
    // Starting at full scale means a gain of 1, so amplification builds up over the fade time
    // instead of jumping in.
    n->peak = 1.0f;
    return UnitSetDefaults(s, false);
}

int NormalizeReset(DspState* s) {
    UnitData<Normalize>(s)->peak = 1.0f;
    return OK;
}

int NormalizeSet(DspState* s, int index, float v) {
    Normalize* n = UnitData<Normalize>(s);
    switch (index) {
    case 0: n->fadeTime = v; break;
    case 1: n->lowest = v; break;
    case 2: n->maximum = v; break;
    default: return OK;
    }
    // Fall of the peak per frame so that it travels from 1 to 0 in fadeTime: 5000 ms at 48000 Hz
    // is 240000 frames. A zero time avoids the division and drops the peak by a whole unit per
    // frame.
    n->decrement = n->fadeTime != 0 ? 1.0f / (n->fadeTime * (float)n->rate * 0.001f) : 1.0f;
    return OK;
}

int NormalizeGet(DspState* s, int index, float* value, char* text) {
    Normalize* n = UnitData<Normalize>(s);
    float v;
    switch (index) {
    case 0: v = n->fadeTime; break;
    case 1: v = n->lowest; break;
    case 2: v = n->maximum; break;
    default: return OK;
    }
    *value = v;
    snprintf(text, 16, "%.02f", v);
    return OK;
}

// Tracks one peak across the selected channels and multiplies them by its reciprocal. A steady
// peak of 0.25 ends up with a gain of 4.
int NormalizeRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    Normalize* n = UnitData<Normalize>(s);
    uint32_t mask = s->speakerMask;
    if (!UnitSelectsAny(mask, inChannels)) {
        UnitCopy(in, out, (size_t)length * inChannels);
        return OK;
    }
    for (unsigned f = 0; f < length; f++) {
        const float* x = in + (size_t)f * inChannels;
        float* y = out + (size_t)f * inChannels;
        n->peak -= n->decrement;
        // The floor limits the boost of near silence: 0.1 caps the gain at 10, before a maximum of
        // 20 can take effect.
        if (n->peak < n->lowest) n->peak = n->lowest;
        // The whole frame is scanned before the gain is formed, so the peak is at least as large
        // as the selected samples in it and their output stays within 1.0 in magnitude.
        for (int ch = 0; ch < inChannels; ch++)
            if (UnitSelects(mask, ch) && std::fabs(x[ch]) > n->peak) n->peak = std::fabs(x[ch]);
        float g = 1.0f / n->peak;
        // Also covers a peak of 0, possible when lowest is 0: the reciprocal is then infinite and
        // becomes maximum.
        if (g > n->maximum) g = n->maximum;
        for (int ch = 0; ch < inChannels; ch++) y[ch] = UnitSelects(mask, ch) ? g * x[ch] : x[ch];
    }
    return OK;
}

// ---- Distortion ----

struct Distortion {
    float level;
};

const DspParameterDesc kDistortionParams[1] = {
    {0, 1, 0.5f, "Level", "", "Distortion value.  0.0 to 1.0.  Default = 0.5."},
};

int DistortionCreate(DspState* s) { return UnitSetDefaults(s, false); }
// Stands in for release and reset where a unit has nothing to free or clear.
int Nothing(DspState*) { return OK; }

int DistortionSet(DspState* s, int index, float v) {
    if (index == 0) UnitData<Distortion>(s)->level = v;
    return OK;
}

int DistortionGet(DspState* s, int index, float* value, char* text) {
    if (index != 0) return OK;
    *value = UnitData<Distortion>(s)->level;
    snprintf(text, 16, "%.02f", *value);
    return OK;
}

// Exact division on every selected sample (the scalar path).
int DistortionRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    uint32_t mask = s->speakerMask;
    if (!UnitSelectsAny(mask, inChannels)) {
        UnitCopy(in, out, (size_t)length * inChannels);
        return OK;
    }
    float level = UnitData<Distortion>(s)->level;
    // Level 0 gives k = 0, a straight line; 0.5 gives k = 2. At level 1 the quotient would divide
    // by zero, so a large fixed k replaces it.
    float k = level < 1.0f ? 2.0f * level / (1.0f - level) : 19994.682f;
    for (int ch = 0; ch < inChannels; ch++) {
        bool selected = UnitSelects(mask, ch);
        for (unsigned f = 0; f < length; f++) {
            size_t i = (size_t)f * inChannels + ch;
            float x = in[i];
            // The curve keeps 0 and full scale fixed and lifts what lies between: with k = 2, an
            // input of 0.5 gives 1.5 / 2 = 0.75 and an input of 1 gives 3 / 3 = 1. No state is
            // carried between samples.
            out[i] = selected ? (1.0f + k) * x / (1.0f + k * std::fabs(x)) : x;
        }
    }
    return OK;
}

}  // namespace

// The description is built on the first call and the same pointer is returned afterwards. The
// parameter count has to match the table, and the size has to match the struct that UnitData casts
// to.
const DspDescription* WavrDspCompressorDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Compressor", 17, 0, 4, kCompressorParams, sizeof(Compressor));
        x.create = CompressorCreate;
        x.read = CompressorRead;
        x.setParameter = CompressorSet;
        x.getParameter = CompressorGet;
        return x;
    }();
    return &d;
}

const DspDescription* WavrDspNormalizeDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Normalize", 9, 0, 3, kNormalizeParams, sizeof(Normalize));
        x.create = NormalizeCreate;
        x.release = Nothing;
        x.reset = NormalizeReset;
        x.read = NormalizeRead;
        x.setParameter = NormalizeSet;
        x.getParameter = NormalizeGet;
        return x;
    }();
    return &d;
}

const DspDescription* WavrDspDistortionDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Distortion", 8, 0, 1, kDistortionParams, sizeof(Distortion));
        x.create = DistortionCreate;
        x.release = Nothing;
        x.reset = Nothing;
        x.read = DistortionRead;
        x.setParameter = DistortionSet;
        x.getParameter = DistortionGet;
        return x;
    }();
    return &d;
}

}  // namespace WAVR
