// Recursive filter units: the peaking ParamEQ, the resonant Highpass, the fourth-order
// Butterworth Lowpass in two sections, the two-stage one-pole Lowpass Simple and the resonant
// IT Lowpass. Set-parameter only stores; a read that finds the stored values changed
// recomputes the coefficients first.
#include <cmath>
#include <cstdio>

#include "Snd/Wavr/WavrDspUnits.h"

namespace WAVR {

namespace {

// A single-precision value widened to double; a more exact constant would slightly change the
// computed coefficients.
const double kTwoPi = 6.2831855f;

// One anti-denormal offset per unit kind, shared by all its instances; its sign flips after
// every filter step.
float g_offsetParamEQ = 9.9999997e-21f;
// About -400 dB, inaudible, yet far above the denormal range, so decaying filter histories do not
// sink into slow denormal arithmetic during silence. The alternating sign keeps it from adding a
// constant bias.
float g_offsetHighPass = 9.9999997e-21f;
float g_offsetLowPass = 9.9999997e-21f;
float g_offsetLowPassSimple = 9.9999997e-21f;
float g_offsetITLowPass = 9.9999997e-21f;

// Ignores a failed query and falls back to 48000, so the coefficient code can divide by the result
// without checking for zero.
int RateOf(DspState* s) {
    int rate = 0;
    UnitSoftwareFormat(s, &rate, nullptr, nullptr);
    return rate > 0 ? rate : 48000;
}

// Shared getter over values laid out in parameter order. An index outside the count leaves value
// and text untouched and still returns OK; text needs room for 16 bytes.
int GetSet(const float* values, int count, int index, float* value, char* text) {
    if (index < 0 || index >= count) return OK;
    *value = values[index];
    snprintf(text, 16, "%.02f", *value);
    return OK;
}

// ---- ParamEQ and Highpass: biquads ----

struct Biquad {
    // The requested values. They may differ from applied until the next read copies them over, so
    // coefficients change between blocks and several changes in a row cost one recalculation.
    float set[3];
    float applied[3];
    // The last two inputs and last two outputs per channel, indexed by channel number up to 15.
    float x1[16], x2[16], y1[16], y2[16];
    // Feedback terms a and input terms b, stored before division by a0; run applies that division.
    float a0, a1, a2, b0, b1, b2;

    // Forgets past audio but leaves settings and coefficients alone.
    void clear() {
        for (int i = 0; i < 16; i++) x1[i] = x2[i] = y1[i] = y2[i] = 0;
    }
    // Direct-form biquad, one channel at a time. Unselected channels are copied and their
    // histories stay as they were. The offset belongs to the caller's unit kind and keeps
    // alternating from one channel and block to the next.
    void run(DspState* s, const float* in, float* out, unsigned length, int channels, float* offset) {
        uint32_t mask = s->speakerMask;
        float inv = 1.0f / a0;
        for (int ch = 0; ch < channels; ch++) {
            if (!UnitSelects(mask, ch)) {
                for (unsigned f = 0; f < length; f++) out[(size_t)f * channels + ch] = in[(size_t)f * channels + ch];
                continue;
            }
            // Histories are held in locals during the block and written back after it; without the
            // write-back the next block would start from stale values and click.
            float X1 = x1[ch], X2 = x2[ch], Y1 = y1[ch], Y2 = y2[ch];
            for (unsigned f = 0; f < length; f++) {
                size_t i = (size_t)f * channels + ch;
                float u = in[i] + *offset;
                float y = (b0 * u + b1 * X1 + b2 * X2 - a1 * Y1 - a2 * Y2) * inv;
                // The older slot must take the previous value before the newer one is overwritten.
                X2 = X1;
                X1 = u;
                Y2 = Y1;
                Y1 = y;
                out[i] = y;
                *offset = -*offset;
            }
            x1[ch] = X1;
            x2[ch] = X2;
            y1[ch] = Y1;
            y2[ch] = Y2;
        }
    }
};

const DspParameterDesc kParamEQParams[3] = {
    {20, 22000, 8000, "Center freq", "hz", "Frequency center.  20.0 to 22000.0.  Default = 8000.0."},
    {0.2f, 5, 1, "Octave range", "octaves",
     "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0."},
    {0.05f, 3, 1, "Frequency gain", "", "Frequency Gain.  0.05 to 3.0.  Default = 1.0."},
};

// Peaking filter whose response at the centre frequency is g squared: a gain of 2 gives a factor
// of 4 there. At g = 1 the a and b terms are equal and the signal passes unchanged. At 8000 Hz,
// 48000 Hz rate and range 1, w is 1.047 and alpha 0.433. Since g is a divisor it must not be 0;
// the table's minimum is 0.05.
void ParamEQCoefficients(DspState* s, Biquad* q) {
    double w = kTwoPi * q->applied[0] / RateOf(s);
    double alpha = std::sin(w) / (2.0 / q->applied[1]);
    double g = q->applied[2];
    q->b0 = (float)(1 + alpha * g);
    q->b1 = (float)(-2 * std::cos(w));
    q->b2 = (float)(1 - alpha * g);
    q->a0 = (float)(1 + alpha / g);
    q->a1 = (float)(-2 * std::cos(w));
    q->a2 = (float)(1 - alpha / g);
}

int ParamEQSet(DspState* s, int index, float v) {
    Biquad* q = UnitData<Biquad>(s);
    int rate = 0;
    int r = UnitSoftwareFormat(s, &rate, nullptr, nullptr);
    if (r != OK) return r;
    if (index == 0) {
        // Keeps the centre 100 Hz below half the sample rate, so w stays under pi and alpha
        // positive. At 44100 Hz a request for 22000 is stored as 21950, and that is what the
        // getter returns.
        float limit = (float)rate * 0.5f - 100.0f;
        q->set[0] = v >= limit ? limit : v;
    } else if (index == 1 || index == 2) {
        q->set[index] = v;
    }
    return OK;
}

// The defaults must be in set before they are copied to applied, and the coefficients are derived
// from applied. The first read then finds nothing changed.
int ParamEQCreate(DspState* s) {
    Biquad* q = UnitData<Biquad>(s);
    int r = UnitSetDefaults(s, false);
    if (r != OK) return r;
    q->clear();
    for (int i = 0; i < 3; i++) q->applied[i] = q->set[i];
    ParamEQCoefficients(s, q);
    return OK;
}

int BiquadReset(DspState* s) {
    UnitData<Biquad>(s)->clear();
    return OK;
}

// Shared by ParamEQ and Highpass. The bound comes from the instance's description, so Highpass
// exposes two of the three slots.
int BiquadGet(DspState* s, int index, float* value, char* text) {
    Biquad* q = UnitData<Biquad>(s);
    return GetSet(q->set, s->instance->description.numParameters, index, value, text);
}

int ParamEQRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    Biquad* q = UnitData<Biquad>(s);
    // Exact comparison works because applied is a plain copy of set. This runs before the mask
    // test, so the coefficients stay current while the unit is merely copying.
    if (q->applied[0] != q->set[0] || q->applied[1] != q->set[1] || q->applied[2] != q->set[2]) {
        for (int i = 0; i < 3; i++) q->applied[i] = q->set[i];
        ParamEQCoefficients(s, q);
    }
    if (!UnitSelectsAny(s->speakerMask, inChannels)) {
        UnitCopy(in, out, (size_t)length * inChannels);
        return OK;
    }
    q->run(s, in, out, length, inChannels, &g_offsetParamEQ);
    return OK;
}

const DspParameterDesc kHighPassParams[2] = {
    {1, 22000, 5000, "Cutoff freq", "hz", "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0."},
    {1, 10, 1, "Resonance", "", "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

// The b terms sum to zero, so a constant input is removed, while the gain at half the sample rate
// is 1. At the cutoff itself the gain equals Q: 1 gives unity, 10 gives a tenfold peak.
void HighPassCoefficients(DspState* s, Biquad* q) {
    double w = kTwoPi * q->applied[0] / RateOf(s);
    double c = std::cos(w), sn = std::sin(w);
    double Q = q->applied[1];
    q->b0 = (float)((1 + c) * 0.5);
    q->b1 = (float)(-(1 + c));
    q->b2 = (float)((1 + c) * 0.5);
    q->a0 = (float)(1 + sn / (2 * Q));
    q->a1 = (float)(-2 * c);
    q->a2 = (float)(1 - sn / (2 * Q));
}

int HighPassSet(DspState* s, int index, float v) {
    Biquad* q = UnitData<Biquad>(s);
    int rate = 0;
    int r = UnitSoftwareFormat(s, &rate, nullptr, nullptr);
    if (r != OK) return r;
    if (index == 0) {
        // A narrower margin than ParamEQ uses. At 44100 Hz the limit is 22040, so a cutoff of
        // 22000 is stored unaltered and can meet the exact test in HighPassRead; at 32000 Hz it
        // becomes 15990.
        float limit = (float)rate * 0.5f - 10.0f;
        q->set[0] = v >= limit ? limit : v;
    } else if (index == 1) {
        q->set[1] = v;
    }
    return OK;
}

int HighPassCreate(DspState* s) {
    Biquad* q = UnitData<Biquad>(s);
    int r = UnitSetDefaults(s, false);
    if (r != OK) return r;
    q->clear();
    q->applied[0] = q->set[0];
    q->applied[1] = q->set[1];
    HighPassCoefficients(s, q);
    return OK;
}

int HighPassRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    Biquad* q = UnitData<Biquad>(s);
    if (q->applied[0] != q->set[0] || q->applied[1] != q->set[1]) {
        // The jump has to be measured before applied is overwritten. A resonance change alone
        // gives a step of 0 and keeps the histories.
        float step = q->applied[0] - q->set[0];
        q->applied[0] = q->set[0];
        q->applied[1] = q->set[1];
        HighPassCoefficients(s, q);
        // A large jump of the cutoff would ring through the old histories.
        if (std::fabs(step) >= 1000.0f) q->clear();
    }
    size_t count = (size_t)length * inChannels;
    // A cutoff below 2 Hz would remove next to nothing, so the input is copied.
    if (!UnitSelectsAny(s->speakerMask, inChannels) || q->applied[0] < 2.0f) {
        UnitCopy(in, out, count);
        return OK;
    }
    // The top of the table's range means silence. The histories are cleared as well, so that a
    // later, lower cutoff does not start from old audio.
    if (q->applied[0] == 22000.0f) {
        for (size_t i = 0; i < count; i++) out[i] = 0;
        for (int ch = 0; ch < inChannels && ch < 16; ch++) q->x1[ch] = q->x2[ch] = q->y1[ch] = q->y2[ch] = 0;
        return OK;
    }
    q->run(s, in, out, length, inChannels, &g_offsetHighPass);
    return OK;
}

// ---- Lowpass: fourth-order Butterworth in two sections ----

struct LowPass {
    // Requested and applied pairs, compared at the start of a read as in Biquad.
    float setCutoff, setResonance;
    float appliedCutoff, appliedResonance;
    float sectionGain[2];
    // Two delay values per section for each channel: slots 0 and 1 serve the first section, 2 and
    // 3 the second.
    float history[16][4];
    // Product of both sections' scale factors, applied once to the input instead of inside each
    // section.
    float gain;
    // Per section, beta is the feedback side and alpha the feedforward side.
    float beta1[2], beta2[2], alpha1[2], alpha2[2];
};

// Analog sections at a cutoff of 1, as a0, a1, a2 of the numerator, then b0, b1, b2 of the
// denominator. The two middle terms, 0.765 and 1.848, are what make the cascade a fourth-order
// Butterworth response.
const float kPrototype[2][6] = {{1, 0, 0, 1, 0.76536697f, 1}, {1, 0, 0, 1, 1.8477590f, 1}};

const DspParameterDesc kLowPassParams[2] = {
    {10, 22000, 5000, "Cutoff freq", "hz", "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0."},
    {1, 10, 1, "Resonance", "", "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

// Scales the analog prototype to the cutoff and maps it to digital form with the bilinear
// transform. Resonance divides the damping of both sections, so the gain at the cutoff grows with
// its square: about 0.707 at 1, about 2.83 at 2. The gain at zero frequency stays 1.
void LowPassCoefficients(DspState* s, LowPass* l) {
    // A resonance below 1 leaves the present coefficients in force.
    if (l->appliedResonance < 1.0f) return;
    double R = RateOf(s);
    double c = l->appliedCutoff, Q = l->appliedResonance;
    // Prewarping: the bilinear transform bends the frequency axis, and the tangent cancels that at
    // the cutoff. For 5000 Hz at 48000 Hz, W is about 32590 instead of 31416 rad/s.
    double W = 2 * R * std::tan(3.1415927f * c / R);
    l->gain = 1.0f;
    for (int sec = 0; sec < 2; sec++) {
        double a0 = kPrototype[sec][0], a1 = kPrototype[sec][1], a2 = kPrototype[sec][2];
        double b0 = kPrototype[sec][3], b1 = kPrototype[sec][4] / Q, b2 = kPrototype[sec][5];
        // Dividing by W and W squared moves the prototype's cutoff from 1 to W.
        a1 /= W;
        a2 /= W * W;
        b1 /= W;
        b2 /= W * W;
        // ad and bd are the leading digital coefficients; dividing by them normalises both
        // polynomials to start with 1, and their ratio k carries the lost scale. With the tabled
        // numerator, ad is 1, alpha1 is 2 and alpha2 is 1.
        double ad = 4 * a2 * R * R + 2 * a1 * R + a0;
        double bd = 4 * b2 * R * R + 2 * b1 * R + b0;
        double k = ad / bd;
        l->beta1[sec] = (float)((2 * b0 - 8 * b2 * R * R) / bd);
        l->beta2[sec] = (float)((4 * b2 * R * R - 2 * b1 * R + b0) / bd);
        l->alpha1[sec] = (float)((2 * a0 - 8 * a2 * R * R) / ad);
        l->alpha2[sec] = (float)((4 * a2 * R * R - 2 * a1 * R + a0) / ad);
        if (l->sectionGain[sec] != 0) {
            float scale = (float)(k / l->sectionGain[sec]);
            for (auto& h : l->history) h[sec] *= scale;
        }
        l->sectionGain[sec] = (float)k;
        l->gain *= (float)k;
    }
}

int LowPassSet(DspState* s, int index, float v) {
    LowPass* l = UnitData<LowPass>(s);
    if (index == 0) l->setCutoff = v;
    else if (index == 1) l->setResonance = v;
    return OK;
}

int LowPassGet(DspState* s, int index, float* value, char* text) {
    LowPass* l = UnitData<LowPass>(s);
    // Gathered in parameter index order, as GetSet expects an array.
    const float v[2] = {l->setCutoff, l->setResonance};
    return GetSet(v, 2, index, value, text);
}

int LowPassCreate(DspState* s) {
    LowPass* l = UnitData<LowPass>(s);
    l->sectionGain[0] = l->sectionGain[1] = 1.0f;
    int r = UnitSetDefaults(s, false);
    if (r != OK) return r;
    l->appliedCutoff = l->setCutoff;
    l->appliedResonance = l->setResonance;
    LowPassCoefficients(s, l);
    return OK;
}

int LowPassRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    LowPass* l = UnitData<LowPass>(s);
    if (l->appliedCutoff != l->setCutoff || l->appliedResonance != l->setResonance) {
        l->appliedCutoff = l->setCutoff;
        l->appliedResonance = l->setResonance;
        LowPassCoefficients(s, l);
    }
    uint32_t mask = s->speakerMask;
    if (!UnitSelectsAny(mask, inChannels)) {
        UnitCopy(in, out, (size_t)length * inChannels);
        return OK;
    }
    for (int ch = 0; ch < inChannels; ch++) {
        if (!UnitSelects(mask, ch)) {
            for (unsigned f = 0; f < length; f++) out[(size_t)f * inChannels + ch] = in[(size_t)f * inChannels + ch];
            continue;
        }
        float* h = l->history[ch];
        for (unsigned f = 0; f < length; f++) {
            size_t i = (size_t)f * inChannels + ch;
            // The overall gain goes in ahead of both sections, so the histories hold scaled
            // values.
            float v = (in[i] + g_offsetLowPass) * l->gain;
            for (int sec = 0; sec < 2; sec++) {
                float h1 = h[2 * sec], h2 = h[2 * sec + 1];
                // Feedback first, giving the new delay value t; the section's output then adds the
                // alpha terms. h1 and h2 are copies, so shifting the history does not disturb that
                // sum. The result feeds the next section through v.
                float t = v - h1 * l->beta1[sec] - h2 * l->beta2[sec];
                h[2 * sec + 1] = h1;
                h[2 * sec] = t;
                v = t + h1 * l->alpha1[sec] + h2 * l->alpha2[sec];
            }
            out[i] = v;
            g_offsetLowPass = -g_offsetLowPass;
        }
    }
    return OK;
}

// ---- Lowpass Simple: two one-pole stages ----

struct LowPassSimple {
    // setCutoff is also read as a one-element array by LowPassSimpleGet.
    float setCutoff, appliedCutoff;
    float s1[16], s2[16];
    // Weight of the new input and weight of the old state. They add up to 1, so a constant input
    // passes at unity gain.
    float a, b;
};

const DspParameterDesc kLowPassSimpleParams[1] = {
    {10, 22000, 5000, "Cutoff freq", "hz", "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
};

void LowPassSimpleCoefficients(DspState* s, LowPassSimple* l) {
    float R = (float)RateOf(s);
    float c = l->appliedCutoff;
    float dt = 1.0f / R;
    // At the top of the range a is exactly 1, which LowPassSimpleRead takes as a plain copy.
    if (c >= 22000.0f) {
        l->a = 1.0f;
        l->b = 0.0f;
        return;
    }
    // K is the rate divided by pi, about 15279 Hz at 48000. At that cutoff the one-pole formula
    // yields 2/3. Above it, a rises in a straight line from 2/3 to 1 at 22000, so the two branches
    // join without a step. The line is used just when K < c < 22000, so its divisor is positive.
    float K = R * 0.31830987f;
    if (c > K) l->a = (c - K) / ((22000.0f - K) * 3.0f) + 0.6666667f;
    else l->a = dt / (dt + 1.0f / (c * 6.2831855f));
    l->b = 1.0f - l->a;
}

int LowPassSimpleSet(DspState* s, int index, float v) {
    if (index == 0) UnitData<LowPassSimple>(s)->setCutoff = v;
    return OK;
}

int LowPassSimpleGet(DspState* s, int index, float* value, char* text) {
    return GetSet(&UnitData<LowPassSimple>(s)->setCutoff, 1, index, value, text);
}

int LowPassSimpleReset(DspState* s) {
    LowPassSimple* l = UnitData<LowPassSimple>(s);
    for (int i = 0; i < 16; i++) l->s1[i] = l->s2[i] = 0;
    return OK;
}

int LowPassSimpleCreate(DspState* s) {
    LowPassSimple* l = UnitData<LowPassSimple>(s);
    int r = UnitSetDefaults(s, false);
    if (r != OK) return r;
    // Histories are zeroed here through the same routine that serves as the unit's reset.
    LowPassSimpleReset(s);
    l->appliedCutoff = l->setCutoff;
    LowPassSimpleCoefficients(s, l);
    return OK;
}

int LowPassSimpleRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    LowPassSimple* l = UnitData<LowPassSimple>(s);
    if (l->appliedCutoff != l->setCutoff) {
        l->appliedCutoff = l->setCutoff;
        LowPassSimpleCoefficients(s, l);
    }
    uint32_t mask = s->speakerMask;
    size_t count = (size_t)length * inChannels;
    if (!UnitSelectsAny(mask, inChannels) || l->a == 1.0f) {
        UnitCopy(in, out, count);
        return OK;
    }
    // A cutoff of 0 makes the time constant infinite and a 0. The stages would then hold their
    // last value forever, so silence is written and the states are cleared.
    if (l->a == 0.0f) {
        for (size_t i = 0; i < count; i++) out[i] = 0;
        LowPassSimpleReset(s);
        return OK;
    }
    for (int ch = 0; ch < inChannels; ch++) {
        bool selected = UnitSelects(mask, ch);
        for (unsigned f = 0; f < length; f++) {
            size_t i = (size_t)f * inChannels + ch;
            if (!selected) {
                out[i] = in[i];
                continue;
            }
            float u = in[i] + g_offsetLowPassSimple;
            // The second stage takes the first stage's new value, so the order of these two lines
            // matters. Two stages in series double the slope of a single one-pole filter.
            l->s1[ch] = l->a * u + l->b * l->s1[ch];
            l->s2[ch] = l->b * l->s2[ch] + l->a * l->s1[ch];
            out[i] = l->s2[ch];
            g_offsetLowPassSimple = -g_offsetLowPassSimple;
        }
    }
    return OK;
}

// ---- IT Lowpass: resonant two-pole ----

struct ITLowPass {
    // The fields run resonance then cutoff, while the parameter indexes run cutoff then resonance.
    float setResonance, setCutoff;
    float appliedResonance, appliedCutoff;
    float y1[16], y2[16];
    // Input gain, then the weights of the previous output and of the one before it.
    float fg, fb0, fb1;
};

const DspParameterDesc kITLowPassParams[2] = {
    {1, 22000, 5000, "Cutoff freq", "hz", "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
    {1, 127, 1, "Resonance", "", "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0"},
};

// Builds a two-pole filter whose three weights sum to 1, so zero frequency passes at unity. At
// 5000 Hz, resonance 1 and 48000 Hz they are about 0.137, 1.183 and -0.321.
void ITLowPassCoefficients(DspState* s, ITLowPass* l) {
    float R = (float)RateOf(s);
    float fc = (6.2831855f / R) * l->appliedCutoff;
    // Damping as a linear factor, falling 0.1875 dB per resonance step: about 0.979 at 1 and about
    // 0.065 at 127. Less damping means a sharper peak.
    float m = std::pow(10.0f, l->appliedResonance * 0.1875f * -0.05f);
    float d = (1.0f - 2.0f * m) * fc;
    // Caps the correction term before it is subtracted from the damping.
    if (d > 2.0f) d = 2.0f;
    d = (2.0f * m - d) / fc;
    float e = (1.0f / fc) * (1.0f / fc);
    float den = 1.0f + d + e;
    l->fg = 1.0f / den;
    l->fb0 = (d + 2.0f * e) / den;
    l->fb1 = -e / den;
    // Very low cutoffs leave almost no input gain and feedback weights close to 2 and -1. They are
    // snapped to exact values so that ITLowPassRead can recognise them. A cutoff of 1 Hz at 48000
    // Hz ends up here, with fb0 near 1.9997.
    if (l->fg < 9.9999997e-06f) l->fg = 0;
    if (l->fb0 > 1.999f && l->fb1 < -0.999f) {
        l->fb0 = 2.0f;
        l->fb1 = -1.0f;
    }
}

int ITLowPassSet(DspState* s, int index, float v) {
    ITLowPass* l = UnitData<ITLowPass>(s);
    if (index == 0) l->setCutoff = v;
    else if (index == 1) l->setResonance = v;
    return OK;
}

int ITLowPassGet(DspState* s, int index, float* value, char* text) {
    ITLowPass* l = UnitData<ITLowPass>(s);
    // Copied into index order because the struct keeps these two fields the other way round.
    const float v[2] = {l->setCutoff, l->setResonance};
    return GetSet(v, 2, index, value, text);
}

int ITLowPassReset(DspState* s) {
    ITLowPass* l = UnitData<ITLowPass>(s);
    for (int i = 0; i < 16; i++) l->y1[i] = l->y2[i] = 0;
    return OK;
}

int ITLowPassCreate(DspState* s) {
    ITLowPass* l = UnitData<ITLowPass>(s);
    int r = UnitSetDefaults(s, false);
    if (r != OK) return r;
    ITLowPassReset(s);
    l->appliedCutoff = l->setCutoff;
    l->appliedResonance = l->setResonance;
    ITLowPassCoefficients(s, l);
    return OK;
}

int ITLowPassRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    ITLowPass* l = UnitData<ITLowPass>(s);
    if (l->appliedCutoff != l->setCutoff || l->appliedResonance != l->setResonance) {
        l->appliedCutoff = l->setCutoff;
        l->appliedResonance = l->setResonance;
        ITLowPassCoefficients(s, l);
    }
    uint32_t mask = s->speakerMask;
    size_t count = (size_t)length * inChannels;
    if (!UnitSelectsAny(mask, inChannels)) {
        UnitCopy(in, out, count);
        return OK;
    }
    // With these weights the recursion would ignore its input and extend the last two outputs in a
    // straight line without bound. Silence is written instead, and the histories are cleared for a
    // later change of cutoff.
    if (l->fg == 0 && l->fb0 == 2.0f && l->fb1 == -1.0f) {
        for (size_t i = 0; i < count; i++) out[i] = 0;
        for (int ch = 0; ch < inChannels && ch < 16; ch++) l->y1[ch] = l->y2[ch] = 0;
        return OK;
    }
    for (int ch = 0; ch < inChannels; ch++) {
        bool selected = UnitSelects(mask, ch);
        for (unsigned f = 0; f < length; f++) {
            size_t i = (size_t)f * inChannels + ch;
            if (!selected) {
                out[i] = in[i];
                continue;
            }
            float u = in[i] + g_offsetITLowPass;
            float y = u * l->fg + l->y2[ch] * l->fb1 + l->y1[ch] * l->fb0;
            // The older output is saved before the newer one is replaced; swapped, both slots
            // would hold y.
            l->y2[ch] = l->y1[ch];
            l->y1[ch] = y;
            out[i] = y;
            g_offsetITLowPass = -g_offsetITLowPass;
        }
    }
    return OK;
}

}  // namespace

const DspDescription* WavrDspParamEQDescription() {
    static DspDescription d = [] {
        // The size given here must be that of the struct the callbacks cast to; ParamEQ and
        // Highpass both run on Biquad.
        DspDescription x = UnitDescription("WAVR ParamEQ", 10, 0, 3, kParamEQParams, sizeof(Biquad));
        x.create = ParamEQCreate;
        x.reset = BiquadReset;
        x.read = ParamEQRead;
        x.setParameter = ParamEQSet;
        x.getParameter = BiquadGet;
        return x;
    }();
    return &d;
}

// Shares reset and getter with ParamEQ, so a change to either routine affects both units.
const DspDescription* WavrDspHighPassDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Highpass", 5, 0, 2, kHighPassParams, sizeof(Biquad));
        x.create = HighPassCreate;
        x.reset = BiquadReset;
        x.read = HighPassRead;
        x.setParameter = HighPassSet;
        x.getParameter = BiquadGet;
        return x;
    }();
    return &d;
}

const DspDescription* WavrDspLowPassDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Lowpass", 3, 0, 2, kLowPassParams, sizeof(LowPass));
        x.create = LowPassCreate;
        x.read = LowPassRead;
        x.setParameter = LowPassSet;
        x.getParameter = LowPassGet;
        return x;
    }();
    return &d;
}

const DspDescription* WavrDspLowPassSimpleDescription() {
    static DspDescription d = [] {
        DspDescription x =
            UnitDescription("WAVR Lowpass Simple", 19, 0, 1, kLowPassSimpleParams, sizeof(LowPassSimple));
        x.create = LowPassSimpleCreate;
        x.reset = LowPassSimpleReset;
        x.read = LowPassSimpleRead;
        x.setParameter = LowPassSimpleSet;
        x.getParameter = LowPassSimpleGet;
        return x;
    }();
    return &d;
}

// Built once on first use, like the other descriptions, so callers share one object that lives
// until the program ends.
const DspDescription* WavrDspITLowPassDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR IT Lowpass", 4, 0, 2, kITLowPassParams, sizeof(ITLowPass));
        x.create = ITLowPassCreate;
        x.reset = ITLowPassReset;
        x.read = ITLowPassRead;
        x.setParameter = ITLowPassSet;
        x.getParameter = ITLowPassGet;
        return x;
    }();
    return &d;
}

}  // namespace WAVR
