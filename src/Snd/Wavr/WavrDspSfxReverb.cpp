// The environmental reverb unit: fifteen parameters in millibels, seconds, percent and hertz
// turned into the coefficients of a feedback delay network of eight lines, fed by a
// filtered, pre-delayed and diffused mono sum of the input. Coefficient and delay changes
// are ramped across one block.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Snd/Wavr/WavrDspUnits.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

const float kPi = 3.14159265f;
const float kSqrtEighth = 0.35355339f;  // sqrt(0.125)

// The smallest power of two strictly above n + 1 samples.
unsigned LineSize(unsigned n) {
    // For 1000 samples this is log2(1001) = 9.97, floored to 9 and raised to 10, giving 1024. The
    // power of two lets Line wrap with a mask.
    double v = (double)n + 1;
    return 1u << ((int)std::floor(std::log(v) / std::log(2.0)) + 1);
}

// A value that moves linearly from its previous block's value to its target across a block.
struct Ramp {
    float from = 0, to = 0;
    void set(float v) { to = v; }
    void jump(float v) { from = to = v; }
    bool moving() const { return from != to; }
    float at(unsigned j, unsigned n) const { return moving() ? (from * (float)(n - j) + to * (float)j) / (float)n : to; }
    void settle() { from = to; }
};

// A delay in samples; a change crossfades between the old and the new read position.
struct TapRamp {
    unsigned from = 0, to = 0;
    void set(unsigned v) { to = v; }
    void settle() { from = to; }
};

// A circular delay line that writes backwards: write is the newest sample and older ones lie above
// it, so tap(d) returns what was pushed d pushes before the latest. The unsigned step below 0
// wraps to the top through the mask. A delay must not exceed mask, or it folds back onto newer
// samples.
struct Line {
    float* buffer = nullptr;
    unsigned mask = 0;
    unsigned write = 0;
    void push(float v) {
        write = (write - 1) & mask;
        buffer[write] = v;
    }
    float tap(unsigned delay) const { return buffer[(write + delay) & mask]; }
    float tap(const TapRamp& t, unsigned j, unsigned n) const {
        // Without a change one read is enough. Otherwise both positions are read and blended,
        // since sliding the position itself would bend the pitch.
        if (t.from == t.to) return tap(t.to);
        return (tap(t.from) * (float)(n - j) + tap(t.to) * (float)j) / (float)n;
    }
    // On failure buffer is null and mask is already set, so the caller must stop using the line;
    // clear and release both accept the null.
    bool alloc(unsigned samples) {
        unsigned size = LineSize(samples);
        buffer = static_cast<float*>(WAVR_CALLOC(size * sizeof(float)));
        mask = size - 1;
        return buffer != nullptr;
    }
    void clear() {
        if (buffer) memset(buffer, 0, (mask + 1) * sizeof(float));
        write = 0;
    }
    void release() {
        if (buffer) WAVR_FREE(buffer);
        buffer = nullptr;
    }
};

// Coefficients that may change while sound runs are Ramp or TapRamp and move during a block;
// allpassLength and diffusedTap are fixed by EngineInit. The float state arrays carry filter
// memory from one block to the next.
struct Engine {
    float* block = nullptr;
    unsigned blockLength = 0;
    Line late[8];
    TapRamp lateLength[8];
    float lateSeconds[8];
    TapRamp secondTap[8];
    Ramp decayGain[8];
    Ramp damping[8];
    float lateState[8];
    Line preDelay;
    TapRamp reflectionsTap;
    TapRamp lateTap[8];
    Line allpass[2];
    unsigned allpassLength[2];
    Line diffused;
    unsigned diffusedTap[7];
    Ramp roomHF;
    float lowpass[2];
    Ramp shelf[5];  // b0, b1, b2, a1, a2
    // Holds the shelf level in dB rather than a flag; 0 makes EngineProcess skip the filter.
    float shelfEnable;
    float shelfState[2];
    Ramp reflectionsGain, reverbGain, matrix, normalise;
};

struct Props {
    int room, roomHF;
    float rolloff, decay, hfRatio;
    int reflections;
    float reflectionsDelay;
    int reverb;
    float reverbDelay, diffusion, density, hfReference;
    int roomLF;
    float lfReference;
};

// Set writes target and raises dirty; the next Read that processes sound copies the changes into
// current, where the setters clamp them. The dry level bypasses this and acts directly.
struct SfxReverb {
    int rate;
    float dryLevel, dryGain;
    Props current, target;
    bool dirty;
    uint16_t lastMask;
    bool wasProcessing;
    Engine engine;
};

const DspParameterDesc kParams[15] = {
    {-10000, 0, 0, "Dry Level", "mB", "Dry Level"},
    {-10000, 0, -10000, "Room", "mB", "Room"},
    {-10000, 0, 0, "Room HF", "mB", "Room HF"},
    {0, 10, 0, "Room Rolloff", "", "Room Rolloff Factor"},
    {0.1f, 20, 1.0f, "Decay Time", "s", "Decay Time"},
    {0.1f, 2, 0.5f, "Decay HF Ratio", "", "Decay HF Ratio"},
    {-10000, 1000, -10000, "Reflections", "mB", "Reflections"},
    {0, 0.3f, 0.02f, "Reflect Delay", "", "Reflections Delay"},
    {-10000, 2000, 0, "Reverb", "mB", "Reverb"},
    {0, 0.1f, 0.04f, "Reverb Delay", "s", "Reverb Delay"},
    {0, 100, 100, "Diffusion", "%", "Diffusion"},
    {0, 100, 100, "Density", "%", "Density"},
    {20, 20000, 5000, "HF Reference", "Hz", "HF Reference"},
    {-10000, 0, 0, "Room LF", "mB", "Room LF"},
    {20, 1000, 250, "LF Reference", "Hz", "LF Reference"},
};

template <class T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Finds the feedback c of the one-pole low-pass y = (1 - c) * x + c * y whose gain at f hertz is
// g, for sample rate R. Setting its squared gain equal to G gives the quadratic b * c * c + a * c
// + b = 0, of which the smaller root is taken. With g = 0.5 and f = R / 4, a is 2 and b is -0.75,
// so c is about 0.45. Callers store 1 - c, the weight of the new sample.
float DampingCoefficient(float g, float f, float R) {
    if (g > 1.0f) g = 1.0f;
    // A gain of 1 makes b zero, and the division below would be 0 / 0.
    if (g == 1.0f) return 0.0f;
    float w = std::cos(2.0f * kPi * f / R);
    float G = g * g;
    float a = 2.0f * (1.0f - w * G);
    float b = G - 1.0f;
    float d = a * a - 4.0f * b * b;
    float c = (std::sqrt(d > 0 ? d : 0.0f) - a) / (2.0f * b);
    // The upper limit keeps the pole inside the unit circle, so the filter still forgets its past.
    return Clamp(c, 0.0f, 0.99f);
}

// ---- setters: clamp the applied value and write the engine ----

void ApplyReverbDelay(SfxReverb* u);
void ApplyReverb(SfxReverb* u);
void ApplyDecay(SfxReverb* u);

void ApplyRoomHF(SfxReverb* u) {
    Props& p = u->current;
    p.roomHF = Clamp(p.roomHF, -10000, 0);
    // Levels are in hundredths of a decibel, so dividing by 2000 gives the power of ten for an
    // amplitude: -2000 becomes 0.1.
    float g = std::pow(10.0f, (float)p.roomHF / 2000.0f);
    u->engine.roomHF.set(1.0f - DampingCoefficient(g, p.hfReference, (float)u->rate));
}

void ApplyReflections(SfxReverb* u) {
    Props& p = u->current;
    p.reflections = Clamp(p.reflections, -10000, 1000);
    u->engine.reflectionsGain.set(kSqrtEighth * std::pow(10.0f, (float)(p.room + p.reflections) / 2000.0f));
}

// Room is added to both the reflections and the reverb level, so both gains are worked out again.
void ApplyRoom(SfxReverb* u) {
    u->current.room = Clamp(u->current.room, -10000, 0);
    ApplyReflections(u);
    ApplyReverb(u);
}

// Gives each late line the loss per pass that brings the whole tail down 60 dB in decay seconds. A
// line of 0.061 s with a decay of 1 s loses 3.66 dB per pass, a gain of about 0.656.
void ApplyDecay(SfxReverb* u) {
    Props& p = u->current;
    p.decay = Clamp(p.decay, 0.1f, 10000.0f);
    Engine& e = u->engine;
    for (int k = 0; k < 8; k++) {
        float L = e.lateSeconds[k];
        float d = -60.0f * L / p.decay;
        e.decayGain[k].set(std::pow(10.0f, d / 20.0f));
        // The extra loss at hfReference beyond the one in decayGain. With hfRatio 0.5 the line
        // above needs 7.32 dB there, so the filter supplies the other 3.66. A ratio above 1 gives
        // h above 1, which DampingCoefficient treats as no damping.
        float h = std::pow(10.0f, (-60.0f * L / (p.hfRatio * p.decay) - d) / 20.0f);
        e.damping[k].set(1.0f - DampingCoefficient(h, p.hfReference, (float)u->rate));
    }
    // The reverb gain is scaled by the decay gains just set, so it has to follow them.
    ApplyReverb(u);
}

void ApplyHFRatio(SfxReverb* u) {
    u->current.hfRatio = Clamp(u->current.hfRatio, 0.1f, 2.0f);
    ApplyDecay(u);
}

void ApplyReflectionsDelay(SfxReverb* u) {
    Props& p = u->current;
    p.reflectionsDelay = Clamp(p.reflectionsDelay, 0.0f, 0.3f);
    int tap = (int)(p.reflectionsDelay * (float)u->rate);
    // The tap is at least one sample, even for a delay of 0. The late taps are measured from the
    // reflections delay, so ApplyReverbDelay has to run as well.
    u->engine.reflectionsTap.set((unsigned)(tap < 1 ? 1 : tap));
    ApplyReverbDelay(u);
}

void ApplyReverb(SfxReverb* u) {
    Props& p = u->current;
    p.reverb = Clamp(p.reverb, -10000, 2000);
    Engine& e = u->engine;
    float g = std::pow(10.0f, (float)(p.room + p.reverb) / 2000.0f);
    float m = 0;
    // Uses the targets, not the ramped values, so that gain and decay arrive together at the end
    // of the block.
    for (int k = 0; k < 8; k++) m += e.decayGain[k].to * e.decayGain[k].to;
    m /= 8.0f;
    // The divisor equals 1 / sqrt(1 - m), the growth of the level from energy that keeps
    // recirculating. With m = 0.75 it is 2, so the feed is halved and a longer decay does not
    // simply get louder. The test avoids dividing by zero.
    if (m != 1.0f) g /= std::sqrt(m / (1.0f - m) + 1.0f);
    e.reverbGain.set(kSqrtEighth * g);
}

void ApplyReverbDelay(SfxReverb* u) {
    Props& p = u->current;
    p.reverbDelay = Clamp(p.reverbDelay, 0.0f, 0.1f);
    // The clamps of 0.3 and 0.1 s hold this at 0.4 s, the figure EngineInit uses to size preDelay.
    // Raising either limit needs a longer line there.
    float T = p.reflectionsDelay + p.reverbDelay;
    float R = (float)u->rate;
    int first = (int)(T * R);
    u->engine.lateTap[0].set((unsigned)(first < 1 ? 1 : first));
    float offset = 0.0187f;
    // The offsets grow by 1.29 from 0.0187 s to about 0.086 s, so the eight late lines are fed at
    // staggered times.
    for (int i = 1; i < 8; i++, offset *= 1.29f) u->engine.lateTap[i].set((unsigned)(int)((T + offset) * R));
}

void ApplyDiffusion(SfxReverb* u) {
    Props& p = u->current;
    p.diffusion = Clamp(p.diffusion, 0.0f, 100.0f);
    // The angle runs from 0 to 45 degrees. Each butterfly stage in EngineProcess is a rotation
    // missing a factor cos(theta), so three stages need its cube to keep the energy unchanged.
    // Diffusion 0 gives matrix 0 and leaves the lines unmixed; 100 gives matrix 1 and a normalise
    // of about 0.354.
    float theta = p.diffusion / 100.0f * kPi / 4.0f;
    u->engine.matrix.set(std::tan(theta));
    float c = std::cos(theta);
    u->engine.normalise.set(c * c * c);
}

void ApplyDensity(SfxReverb* u) {
    Props& p = u->current;
    p.density = Clamp(p.density, 0.0f, 100.0f);
    float d = p.density / 100.0f;
    // Scales the line lengths: density 0 gives 0.1, 50 gives 0.2125 and 100 gives 1.0. It must not
    // pass 1, as EngineInit allocates the late lines for the unscaled lengths.
    float b = Clamp(0.9f * d * d * d + 0.1f, 0.1f, 1.0f);
    float R = (float)u->rate;
    Engine& e = u->engine;
    for (int k = 0; k < 8; k++) {
        e.lateSeconds[k] = b * 0.061f * std::pow(1.32f, (float)k);
        e.lateLength[k].set((unsigned)(e.lateSeconds[k] * R + 0.5f));
        e.secondTap[k].set((unsigned)(0.0015f * std::pow(1.47f, (float)k) * R + 0.5f));
    }
    // The loss per pass depends on the line lengths, so the decay gains and, through them, the
    // reverb gain must be recomputed.
    ApplyDecay(u);
}

void ApplyRoomLF(SfxReverb* u) {
    Props& p = u->current;
    p.roomLF = Clamp(p.roomLF, -10000, 0);
    float dB = (float)p.roomLF / 100.0f;
    Engine& e = u->engine;
    e.shelfEnable = dB;
    // The constant is ln(10) / 40, so a is the square root of the shelf's amplitude gain. For -20
    // dB a is about 0.316 and the gain at 0 Hz is a * a = 0.1, while the highest frequencies pass
    // at 1. At 0 dB ee equals f, numerator and denominator match, and the filter changes nothing.
    float a = std::exp(dB * 0.057564627f);
    float f = std::tan(kPi * p.lfReference / (float)u->rate);
    float ee = f / a;
    const float r2 = 1.41421356f;
    float g = 1.0f / (ee * ee + r2 * ee + 1.0f);
    e.shelf[0].set(g * (f * f + r2 * f + 1.0f));
    e.shelf[1].set(2.0f * g * (f * f - 1.0f));
    e.shelf[2].set(g * (f * f - r2 * f + 1.0f));
    // The two feedback terms are stored with their sign turned, because EngineProcess adds them.
    e.shelf[3].set(-2.0f * g * (ee * ee - 1.0f));
    e.shelf[4].set(-g * (ee * ee - r2 * ee + 1.0f));
}

void ApplyLFReference(SfxReverb* u) {
    u->current.lfReference = Clamp(u->current.lfReference, 20.0f, 1000.0f);
    ApplyRoomLF(u);
}

// Both the input low-pass and the damping of the late lines are fitted at this frequency.
void ApplyHFReference(SfxReverb* u) {
    u->current.hfReference = Clamp(u->current.hfReference, 20.0f, 20000.0f);
    ApplyRoomHF(u);
    ApplyDecay(u);
}

// Applies every target that differs from its current value, in table order.
void ApplyTargets(SfxReverb* u, bool all) {
    Props& c = u->current;
    const Props& t = u->target;
#define SFX_APPLY(field, fn)                \
    if (all || c.field != t.field) {        \
        c.field = t.field;                  \
        fn(u);                              \
    }
    SFX_APPLY(room, ApplyRoom)
    SFX_APPLY(roomHF, ApplyRoomHF)
    if (all || c.rolloff != t.rolloff) c.rolloff = t.rolloff;
    SFX_APPLY(decay, ApplyDecay)
    SFX_APPLY(hfRatio, ApplyHFRatio)
    SFX_APPLY(reflections, ApplyReflections)
    SFX_APPLY(reflectionsDelay, ApplyReflectionsDelay)
    SFX_APPLY(reverb, ApplyReverb)
    SFX_APPLY(reverbDelay, ApplyReverbDelay)
    SFX_APPLY(diffusion, ApplyDiffusion)
    SFX_APPLY(density, ApplyDensity)
    SFX_APPLY(hfReference, ApplyHFReference)
    SFX_APPLY(roomLF, ApplyRoomLF)
    SFX_APPLY(lfReference, ApplyLFReference)
#undef SFX_APPLY
}

// ---- the engine ----

void EngineClear(Engine& e) {
    if (e.block) memset(e.block, 0, e.blockLength * sizeof(float));
    for (int k = 0; k < 8; k++) {
        e.late[k].clear();
        e.lateState[k] = 0;
    }
    e.preDelay.clear();
    e.allpass[0].clear();
    e.allpass[1].clear();
    e.diffused.clear();
    e.lowpass[0] = e.lowpass[1] = 0;
    e.shelfState[0] = e.shelfState[1] = 0;
}

// Pointers are nulled after freeing, so a second call frees nothing.
void EngineRelease(Engine& e) {
    if (e.block) WAVR_FREE(e.block);
    e.block = nullptr;
    e.blockLength = 0;
    for (Line& l : e.late) l.release();
    e.preDelay.release();
    e.allpass[0].release();
    e.allpass[1].release();
    e.diffused.release();
}

// The old contents are dropped, not carried over. Length 0 still allocates one float, so that a
// null pointer means failure; then blockLength becomes 0 and a later Read with samples tries
// again.
bool EngineResizeBlock(Engine& e, unsigned length) {
    if (e.blockLength == length && e.block) return true;
    if (e.block) WAVR_FREE(e.block);
    e.block = static_cast<float*>(WAVR_CALLOC((length ? length : 1) * sizeof(float)));
    e.blockLength = e.block ? length : 0;
    return e.block != nullptr;
}

// Sizes the lines for the longest delays the setters can ask for. A nonzero result tells which
// allocation failed; what was allocated before it stays for the caller to release. decayGain and
// damping get no value here: Create supplies them through ApplyTargets and EngineSettle.
int EngineInit(Engine& e, float R) {
    bool ok = e.allpass[0].alloc((unsigned)(0.0059f * R)) && e.allpass[1].alloc((unsigned)(0.0077f * R));
    if (!ok) return 4500;
    e.allpassLength[0] = (unsigned)(0.0059f * R);
    e.allpassLength[1] = (unsigned)(0.0077f * R);
    if (!e.preDelay.alloc((unsigned)((0.0187f * std::pow(1.29f, 6.0f) + 0.4f) * R))) return 4501;
    if (!e.diffused.alloc((unsigned)(0.005f * std::pow(1.59f, 6.0f) * R))) return 4502;
    for (int i = 0; i < 7; i++) e.diffusedTap[i] = (unsigned)(0.005f * std::pow(1.59f, (float)i) * R);
    for (int k = 0; k < 8; k++) {
        e.lateSeconds[k] = 0.061f * std::pow(1.32f, (float)k);
        unsigned full = (unsigned)(e.lateSeconds[k] * R + 0.5f);
        if (!e.late[k].alloc(full)) return 4503;
        e.lateLength[k].from = e.lateLength[k].to = full;
        unsigned second = (unsigned)(0.0015f * std::pow(1.47f, (float)k) * R + 0.5f);
        e.secondTap[k].from = e.secondTap[k].to = second;
    }
    e.reflectionsTap.from = e.reflectionsTap.to = (unsigned)(0.04f * R);
    float T = 0.06f;
    e.lateTap[0].from = e.lateTap[0].to = (unsigned)(T * R);
    float offset = 0.0187f;
    for (int i = 1; i < 8; i++, offset *= 1.29f) e.lateTap[i].from = e.lateTap[i].to = (unsigned)((T + offset) * R);
    e.roomHF.jump(0.98f);
    e.matrix.jump(1.0f);
    e.normalise.jump(0.25f);
    e.shelf[0].jump(1.0f);
    for (int i = 1; i < 5; i++) e.shelf[i].jump(0.0f);
    e.shelfEnable = 0;
    e.reflectionsGain.jump(0);
    e.reverbGain.jump(0);
    return 0;
}

// Must follow the whole block, since j runs over the same ramp for every coefficient; without it
// the next block would repeat the ramp from the old value. Create also calls it so that the first
// block starts at its settings without a ramp.
void EngineSettle(Engine& e) {
    for (int k = 0; k < 8; k++) {
        e.lateLength[k].settle();
        e.secondTap[k].settle();
        e.decayGain[k].settle();
        e.damping[k].settle();
        e.lateTap[k].settle();
    }
    e.reflectionsTap.settle();
    e.roomHF.settle();
    for (Ramp& r : e.shelf) r.settle();
    e.reflectionsGain.settle();
    e.reverbGain.settle();
    e.matrix.settle();
    e.normalise.settle();
}

// One block: the mono sum in e.block; out receives the staged input and the reverb.
void EngineProcess(Engine& e, const float* in, float* out, unsigned n, int C, uint16_t mask, float dryGain) {
    const float allpassGain = 0.63f;
    for (unsigned j = 0; j < n; j++) {
        float x = e.block[j];
        float E = e.roomHF.at(j, n);
        // Two equal one-pole low-passes in series, where E is the weight of the new sample.
        e.lowpass[0] = x * E + (1.0f - E) * e.lowpass[0];
        e.lowpass[1] = e.lowpass[0] * E + (1.0f - E) * e.lowpass[1];
        x = e.lowpass[1];
        if (e.shelfEnable != 0) {
            // A second-order filter that needs two stored values. The new shelfState[0] uses the
            // old shelfState[1], so the order of these lines matters.
            float y = e.shelf[0].at(j, n) * x + e.shelfState[0];
            e.shelfState[0] = e.shelf[1].at(j, n) * x + e.shelf[3].at(j, n) * y + e.shelfState[1];
            e.shelfState[1] = e.shelf[2].at(j, n) * x + e.shelf[4].at(j, n) * y;
            x = y;
        }
        e.preDelay.push(x);
        // Early reflections: a tap of the pre-delay through two all-pass diffusers.
        float s = e.preDelay.tap(e.reflectionsTap, j, n) * e.reflectionsGain.at(j, n);
        for (int a = 0; a < 2; a++) {
            Line& l = e.allpass[a];
            // The tap is read before the push, when tap(0) is already one sample old, so length -
            // 1 gives a delay of the full length.
            float delayed = l.tap(e.allpassLength[a] - 1);
            float v = delayed - s * allpassGain;
            l.push(s + v * allpassGain);
            s = v;
        }
        e.diffused.push(s);
        float early[8];
        early[0] = s;
        for (int m = 0; m < 7; m++) early[m + 1] = e.diffused.tap(e.diffusedTap[m]);
        // Late reverb: eight damped lines mixed by three butterfly stages.
        float z[8];
        float N = e.normalise.at(j, n), A = e.matrix.at(j, n), gain = e.reverbGain.at(j, n);
        // The lines are read, fed and damped first and pushed back after the mix, because a pushed
        // value depends on all eight once matrix is not 0.
        for (int k = 0; k < 8; k++) {
            Line& l = e.late[k];
            float delayed = l.tap(e.lateLength[k], j, n);
            float feed = (gain * e.preDelay.tap(e.lateTap[k], j, n) + e.decayGain[k].at(j, n) * delayed) * N;
            float D = e.damping[k].at(j, n);
            e.lateState[k] = feed * D + (1.0f - D) * e.lateState[k];
            z[k] = e.lateState[k];
        }
        // The distances 1, 2 and 4 pair lines whose numbers differ in one bit: 0 with 1, then 0
        // with 2, then 0 with 4. After three stages each line has reached every other.
        for (int dist = 1; dist < 8; dist <<= 1) {
            for (int p = 0; p < 8; p++) {
                if (p & dist) continue;
                int q = p + dist;
                float u = z[p] + A * z[q];
                float v = z[q] - A * z[p];
                z[p] = u;
                z[q] = v;
            }
        }
        for (int k = 0; k < 8; k++) e.late[k].push(z[k]);
        float* frame = out + (size_t)j * C;
        for (int c = 0; c < C; c++) {
            if (!UnitSelects(mask, c)) {
                frame[c] = in[(size_t)j * C + c];
                continue;
            }
            float u = 0, t = 0;
            // Deals the eight early and late signals out in turn: with 2 channels, channel 0 gets
            // 0, 2, 4 and 6; with 6, channel 0 gets 0 and 6 while channel 2 gets just 2. Above 8
            // channels the loop is skipped and a selected channel carries the dry part alone.
            for (int m = c; C <= 8 && m < 8; m += C) {
                u += early[m];
                t += e.late[m].tap(e.secondTap[m], j, n);
            }
            frame[c] = dryGain != 0 ? t + u + dryGain * frame[c] : t + u;
        }
    }
    EngineSettle(e);
}

// ---- callbacks ----

int Reset(DspState* s) {
    SfxReverb* u = UnitData<SfxReverb>(s);
    if (u->engine.blockLength != 1024) EngineResizeBlock(u->engine, 1024);
    EngineClear(u->engine);
    return OK;
}

int Release(DspState* s) {
    EngineRelease(UnitData<SfxReverb>(s)->engine);
    return OK;
}

// Values are stored unclamped and take effect at the next processed block, so several changes
// between blocks share one ramp. The dry gain is the exception: it is ready at once and has no
// ramp.
int Set(DspState* s, int index, float v) {
    SfxReverb* u = UnitData<SfxReverb>(s);
    if (index < 0 || index > 14) return ERR_INVALID_PARAM;
    Props& t = u->target;
    // Rounds halves away from zero, as a plain cast would cut toward it: -2.5 becomes -3 and 2.5
    // becomes 3.
    auto whole = [](float x) { return (int)(x < 0 ? x - 0.5f : x + 0.5f); };
    switch (index) {
    case 0:
        u->dryLevel = v;
        u->dryGain = std::pow(10.0f, v * 0.0005f);
        return OK;
    case 1: t.room = whole(v); break;
    case 2: t.roomHF = whole(v); break;
    case 3: t.rolloff = v; break;
    case 4: t.decay = v; break;
    case 5: t.hfRatio = v; break;
    case 6: t.reflections = whole(v); break;
    case 7: t.reflectionsDelay = v; break;
    case 8: t.reverb = whole(v); break;
    case 9: t.reverbDelay = v; break;
    case 10: t.diffusion = v; break;
    case 11: t.density = v; break;
    case 12: t.hfReference = v; break;
    case 13: t.roomLF = whole(v); break;
    case 14: t.lfReference = v; break;
    }
    u->dirty = true;
    return OK;
}

int Get(DspState* s, int index, float* value, char* text) {
    SfxReverb* u = UnitData<SfxReverb>(s);
    if (index < 0 || index > 14) return ERR_INVALID_PARAM;
    // Reads the target, so a value can be read back before it is applied, and as it was given
    // rather than as clamped.
    const Props& t = u->target;
    int asInt = 0;
    bool isInt = true;
    float f = 0;
    switch (index) {
    case 0: f = u->dryLevel, isInt = false; break;
    case 1: asInt = t.room; break;
    case 2: asInt = t.roomHF; break;
    case 3: f = t.rolloff, isInt = false; break;
    case 4: f = t.decay, isInt = false; break;
    case 5: f = t.hfRatio, isInt = false; break;
    case 6: asInt = t.reflections; break;
    case 7: f = t.reflectionsDelay, isInt = false; break;
    case 8: asInt = t.reverb; break;
    case 9: f = t.reverbDelay, isInt = false; break;
    case 10: f = t.diffusion, isInt = false; break;
    case 11: f = t.density, isInt = false; break;
    case 12: f = t.hfReference, isInt = false; break;
    case 13: asInt = t.roomLF; break;
    case 14: f = t.lfReference, isInt = false; break;
    }
    if (isInt) {
        *value = (float)asInt;
        snprintf(text, 16, "%d", asInt);
    } else {
        *value = f;
        snprintf(text, 16, "%f", f);
    }
    return OK;
}

int Create(DspState* s) {
    SfxReverb* u = UnitData<SfxReverb>(s);
    // The rate must be known first, as EngineInit turns seconds into line sizes with it.
    int r = UnitSoftwareFormat(s, &u->rate, nullptr, nullptr);
    if (r != OK) return r;
    u->dryLevel = -100000.0f;
    u->dryGain = 0;
    Props start{};
    start.room = -10000;
    start.roomHF = -10000;
    start.rolloff = 0;
    start.decay = 1.0f;
    start.hfRatio = 1.0f;
    start.reflections = -2602;
    start.reflectionsDelay = 0.007f;
    start.reverb = 200;
    start.reverbDelay = 0.011f;
    start.diffusion = 0;
    start.density = 0;
    start.hfReference = 5000;
    start.roomLF = 0;
    start.lfReference = 250;
    u->current = u->target = start;
    u->lastMask = 0;
    if (EngineInit(u->engine, (float)u->rate) != 0) {
        EngineRelease(u->engine);
        return ERR_MEMORY;
    }
    SystemI* system = s->instance->system;
    if (!EngineResizeBlock(u->engine, system ? system->dspBlockLength : 1024)) {
        EngineRelease(u->engine);
        return ERR_MEMORY;
    }
    EngineClear(u->engine);
    UnitSetDefaults(s, false);
    // The setters read neighbouring fields of current, so the whole set is copied before they run.
    u->current = u->target;
    ApplyTargets(u, true);
    EngineSettle(u->engine);
    u->dirty = false;
    return OK;
}

int Read(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    SfxReverb* u = UnitData<SfxReverb>(s);
    uint16_t mask = (uint16_t)s->speakerMask;
    int C = inChannels;
    if (!UnitSelectsAny(mask, C)) {
        UnitCopy(in, out, (size_t)length * C);
        // The first block after processing stops clears the engine, so an old tail does not come
        // back when a channel is selected again.
        if (u->wasProcessing) {
            u->lastMask = mask;
            u->wasProcessing = false;
            Reset(s);
        }
        return OK;
    }
    u->lastMask = mask;
    u->wasProcessing = true;
    // Applied before any sample is processed, so that the ramps spread the change over this block.
    if (u->dirty) {
        ApplyTargets(u, false);
        u->dirty = false;
    }
    Engine& e = u->engine;
    if (length > e.blockLength && !EngineResizeBlock(e, length)) return ERR_MEMORY;
    for (unsigned f = 0; f < length; f++) {
        // A tiny offset keeps the recursive filters away from denormals during silence. Its sign
        // alternates so that it does not build up a constant level.
        float guard = (f & 1) ? -1e-15f : 1e-15f;
        float sum = 0;
        for (int c = 0; c < C; c++) {
            float v = in[(size_t)f * C + c] + guard;
            out[(size_t)f * C + c] = v;
            sum += v;
        }
        e.block[f] = sum;
    }
    EngineProcess(e, in, out, length, C, mask, u->dryGain);
    return OK;
}

}  // namespace

const DspDescription* WavrDspSfxReverbDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("SFX Reverb", 18, 0, 15, kParams, sizeof(SfxReverb));
        x.create = Create;
        x.release = Release;
        x.reset = Reset;
        x.read = Read;
        x.setParameter = Set;
        x.getParameter = Get;
        return x;
    }();
    return &d;
}

}  // namespace WAVR
