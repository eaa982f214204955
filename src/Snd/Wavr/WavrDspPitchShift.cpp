// The pitch shifter: a short-time Fourier transform phase vocoder per channel. Frames are
// windowed, transformed, their bins' true frequencies estimated from phase differences,
// moved to pitch x their index, re-phased, transformed back and overlap-added.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Snd/Wavr/WavrDspUnits.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// State carried from frame to frame for one channel. The arrays are sized for the largest
// transform, 4096; the 2052 phase entries are its 2049 bins rounded up to a whole group of four.
// window and cosine point into the owning PitchShift, and index is the write position in inQueue.
struct Channel {
    float inQueue[4096];
    float outQueue[4096];
    float lastPhase[2052];
    float phaseSum[2052];
    float accumulator[8192];
    const float* window;
    int index;
    int size;
    int log2Size;
    const CosineTable* cosine;
    bool resetPhase;
};

struct PitchShift {
    CosineTable cosine;
    float window[4096];
    float pitch;
    int size;
    int overlap;
    int maxChannels;
    int rate;
    int channelCount;
    Channel* channels;
    int log2Size;
};

// Shared by every instance: the mixer runs one unit at a time.
float g_work[8192];
// Analysis results per bin, and the same after bins have been moved by the pitch. They are rebuilt
// for each frame, so nothing in them needs to survive between channels.
float g_anaMagnitude[4096], g_anaFrequency[4096], g_synMagnitude[4096], g_synFrequency[4096];

// The rising half of a 1024-point Hann window, 513 entries.
struct HannHalf {
    float v[513];
    HannHalf() {
        for (int k = 0; k <= 512; k++) v[k] = (float)(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * k / 1024.0));
    }
};
const HannHalf& WindowSource() {
    static const HannHalf h;
    return h;
}

// Forgets all audio and phases but keeps the window, cosine and size. The zero index makes
// ProcessChannel start again at its latency position.
void ClearChannel(Channel* c) {
    memset(c->inQueue, 0, sizeof c->inQueue);
    memset(c->outQueue, 0, sizeof c->outQueue);
    memset(c->lastPhase, 0, sizeof c->lastPhase);
    memset(c->phaseSum, 0, sizeof c->phaseSum);
    memset(c->accumulator, 0, sizeof c->accumulator);
    memset(g_work, 0, sizeof g_work);
    memset(g_anaMagnitude, 0, sizeof g_anaMagnitude);
    memset(g_anaFrequency, 0, sizeof g_anaFrequency);
    memset(g_synMagnitude, 0, sizeof g_synMagnitude);
    memset(g_synFrequency, 0, sizeof g_synFrequency);
    c->index = 0;
}

const DspParameterDesc kParams[4] = {
    {0.5f, 2, 1, "Pitch", "x",
     "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not change "
     "the pitch."},
    {256, 4096, 1024, "FFT size", "",
     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  This "
     "effect is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {1, 32, 4, "Overlap", "",
     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a "
     "factor of 2 doubles the CPU usage."},
    {0, 16, 0, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as wavr's default output polyphony, 1 = mono, 2 = stereo "
     "etc.  See remarks for more.  Default = 0.  It is suggested to leave at 0!"},
};

int Reset(DspState* s) {
    PitchShift* p = UnitData<PitchShift>(s);
    if (!p->channels) return OK;
    for (int i = 0; i < p->channelCount; i++) {
        ClearChannel(&p->channels[i]);
        p->channels[i].cosine = &p->cosine;
    }
    return OK;
}

int Create(DspState* s) {
    PitchShift* p = UnitData<PitchShift>(s);
    p->cosine.fill();
    p->overlap = 4;
    p->pitch = 1.0f;
    // These must be in place before the defaults are applied, because Set compares against the old
    // values and frees a non-null channels pointer.
    p->channels = nullptr;
    return UnitSetDefaults(s, false);
}

int Release(DspState* s) {
    PitchShift* p = UnitData<PitchShift>(s);
    if (p->channels) WAVR_FREE(p->channels);
    p->channels = nullptr;
    return OK;
}

// Resamples the stored half window to the transform size and normalises it. The window is applied
// on the way in and on the way out, so the square root puts half of the correction in each pass:
// for 1024 points and overlap 4 each divides by the square root of 1536, about 39.2.
void BuildWindow(PitchShift* p) {
    const float* source = WindowSource().v;
    int N = p->size;
    for (int i = 0; i < N; i++) {
        float w;
        if (N == 1024) {
            w = i < 513 ? source[i] : source[1024 - i];
        } else {
            // Position on the 1024-point scale. For 256 points each step is 4 entries and lands
            // exactly on one; 2048 and 4096 points fall between entries.
            float u = 1024.0f / (float)N * (float)i;
            int d = 1;
            if (u > 512.0f) {
                u = 1024.0f - u;
                d = -1;
            }
            int j = (int)u;
            w = source[j];
            if (u != (float)j) {
                // The neighbour past either end of the half window is its mirror image: the
                // window is symmetric about 0 and about 512.
                int k = j + d;
                if (k < 0) k = -k;
                if (k > 512) k = 1024 - k;
                w += (source[k] - source[j]) * (u - (float)j);
            }
        }
        // Windowed twice and overlapped four times, the squared Hann windows sum to 1.5:
        // that sum is divided out too, so that pitch 1 keeps the level.
        p->window[i] = w / std::sqrt((float)N * (float)p->overlap * 0.25f * 1.5f);
    }
}

// Applies one parameter, then rebuilds whatever depends on it. Size changes rebuild the window and
// reset the unit, channel count changes reallocate, and a pitch change just marks the channels.
int Set(DspState* s, int index, float v) {
    PitchShift* p = UnitData<PitchShift>(s);
    int oldSize = p->size, oldOverlap = p->overlap, oldCount = p->channelCount;
    float oldPitch = p->pitch;
    switch (index) {
    case 0: p->pitch = v == 0 ? 1.0f : v; break;
    case 1:
        if (v > 4096.0f) p->size = 4096;
        else {
            // Rounds up to a power of two from 256 to 4096, as the transform needs: 300 becomes
            // 512 and 100 becomes 256.
            int n = 256;
            while (n < 4096 && (float)n < v) n <<= 1;
            p->size = n;
        }
        break;
    // The overlap is fixed at 4, whatever value is asked for.
    case 2: p->overlap = 4; break;
    case 3: p->maxChannels = (int)v; break;
    default: return OK;
    }
    bool structural = p->size != oldSize || p->overlap != oldOverlap;
    SystemI* system = s->instance ? s->instance->system : nullptr;
    bool locked = false;
    // Taken when the window or the channel array is about to change, as Read uses both. The flag
    // lets two separate reasons ask for the lock while it is taken and released once.
    auto lock = [&] {
        if (!locked && system) system->lockDSP();
        locked = true;
    };
    auto unlock = [&] {
        if (locked && system) system->unlockDSP();
        locked = false;
    };
    if (structural) lock();
    int outChannels = 0;
    int r = UnitSoftwareFormat(s, &p->rate, &outChannels, nullptr);
    if (r != OK) {
        unlock();
        return r;
    }
    int count = p->maxChannels ? p->maxChannels : outChannels;
    if (count != oldCount) lock();
    if (structural) {
        // A size change is refused until channels exist; a call that leaves the size alone is what
        // first allocates them.
        if (!p->channels) {
            unlock();
            return ERR_INVALID_HANDLE;
        }
        // The window is rebuilt before the reset, and the reset discards queued audio and phases,
        // which are meaningless at another size.
        BuildWindow(p);
        for (int i = 0; i < p->channelCount; i++) p->channels[i].window = p->window;
        s->instance->reset();
    }
    if (count != oldCount || !p->channels) {
        if (p->channels) WAVR_FREE(p->channels);
        p->channels = static_cast<Channel*>(WAVR_CALLOC(sizeof(Channel) * (size_t)count));
        // A failed allocation leaves a count of 0, so no loop over the channels touches the null
        // array.
        p->channelCount = p->channels ? count : 0;
        if (!p->channels) {
            unlock();
            return ERR_MEMORY;
        }
        for (int i = 0; i < count; i++) {
            ClearChannel(&p->channels[i]);
            p->channels[i].window = p->window;
            p->channels[i].cosine = &p->cosine;
        }
    }
    // The phases are not cleared here but by ProcessChannel before its next samples.
    if (p->pitch != oldPitch)
        for (int i = 0; i < p->channelCount; i++) p->channels[i].resetPhase = true;
    int log2 = 0;
    for (int n = p->size; n > 1; n >>= 1) log2++;
    p->log2Size = log2;
    unlock();
    return OK;
}

int Get(DspState* s, int index, float* value, char* text) {
    PitchShift* p = UnitData<PitchShift>(s);
    int v;
    switch (index) {
    case 0:
        *value = p->pitch;
        snprintf(text, 16, "%.02f", p->pitch);
        return OK;
    case 1: v = p->size; break;
    case 2: v = p->overlap; break;
    case 3: v = p->maxChannels; break;
    default: return OK;
    }
    *value = (float)v;
    snprintf(text, 16, "%d", v);
    return OK;
}

// Turns the N newest input samples into the next N / overlap output samples. With N = 1024,
// overlap 4 and a rate of 48000, the step is 256 samples, a bin is 46.875 Hz wide, and a tone
// centred on bin k advances k * pi / 2 between frames.
void ProcessFrame(Channel* c, float pitch, int overlap, float rate) {
    const float twoPi = 6.2831855f, pi = 3.1415927f;
    int N = c->size;
    int half = N / 2;
    int step = N / overlap;
    float binWidth = rate / (float)N;
    float expected = twoPi * (float)step / (float)N;
    float* work = g_work;
    for (int k = 0; k < N; k++) {
        work[2 * k] = c->window[k] * c->inQueue[k];
        work[2 * k + 1] = 0;
    }
    WavrPitchShiftFft(work, N, c->log2Size, -1, c->cosine);
    int bins = (half / 4 + 1) * 4;  // whole groups of four up to and past N/2
    for (int k = 0; k < bins; k++) {
        float re = work[2 * k], im = work[2 * k + 1];
        // Doubled because the synthesis below fills just the lower half of the spectrum.
        float magnitude = 2.0f * std::sqrt(re * re + im * im);
        float phase;
        if (im == 0) phase = 0;
        else if (re == 0) phase = im > 0 ? 1.5707964f : -1.5707964f;
        else phase = std::atan2(im, re);
        float d = phase - c->lastPhase[k];
        c->lastPhase[k] = phase;
        // What remains after the expected advance is the tone's offset from the bin centre, known
        // only up to whole turns.
        d -= (float)k * expected;
        // Counts half turns and rounds odd counts away from zero, so whole turns are removed and d
        // ends within about pi of 0. For d = 4 the count 1 becomes 2, giving 4 - 6.283 = -2.283.
        int q = (int)(d * 0.31830987f);
        if (q >= 0) q += q & 1;
        else q -= q & 1;
        d -= pi * (float)q;
        // Converts the leftover phase to Hz: at overlap 4, pi / 2 is exactly one bin width.
        g_anaFrequency[k] = (float)k * binWidth + d * ((float)overlap * binWidth / twoPi);
        g_anaMagnitude[k] = magnitude;
    }
    memset(g_synMagnitude, 0, sizeof(float) * N);
    memset(g_synFrequency, 0, sizeof(float) * N);
    // Bins can collide or fall off the top. At pitch 0.5, bins 1 and 2 both land on 1: magnitudes
    // add and the later frequency wins. At pitch 2 with N = 1024, bin 257 would go to 514, past
    // 512, and is dropped.
    for (int k = 0; k <= half; k++) {
        int j = (int)(pitch * (float)k + 0.5f);
        if (j <= half) {
            g_synFrequency[j] = pitch * g_anaFrequency[k];
            g_synMagnitude[j] += g_anaMagnitude[k];
        }
    }
    for (int k = 0; k < bins; k++) {
        float& sum = c->phaseSum[k];
        // The analysis in reverse: the wanted frequency becomes a phase advance added to the bin's
        // running sum, which keeps tones continuous between frames.
        sum += (twoPi / (float)overlap) * (g_synFrequency[k] / binWidth - (float)k) + expected * (float)k;
        // Drops whole turns so that the sum stays small and keeps its float precision: 20 loses
        // three turns and becomes about 1.15.
        if (sum > pi || !(sum >= -pi)) sum -= (float)(int)(sum * 0.15915494f) * twoPi;
        float t = sum * 0.15915494f;
        work[2 * k] = g_synMagnitude[k] * c->cosine->cosTurns(t);
        work[2 * k + 1] = g_synMagnitude[k] * c->cosine->cosTurns(t - 0.25f);
    }
    // Clears everything above bin N / 2. The real part of the result, the part used below, still
    // carries the full signal.
    for (int i = N + 2; i < 2 * N; i++) work[i] = 0;
    WavrPitchShiftFft(work, N, c->log2Size, 1, c->cosine);
    int latency = N - step;
    // Overlap-add: the first step samples have received their last contribution and go out, the
    // rest shift down to await later frames, and the freed tail is zeroed. The input queue shifts
    // equally, keeping its newest N - step samples for the next frame.
    for (int k = 0; k < N; k++) c->accumulator[k] += c->window[k] * work[2 * k];
    for (int k = 0; k < step; k++) c->outQueue[k] = c->accumulator[k];
    memmove(c->accumulator, c->accumulator + step, sizeof(float) * latency);
    memset(c->accumulator + latency, 0, sizeof(float) * step);
    memmove(c->inQueue, c->inQueue + step, sizeof(float) * latency);
}

void ProcessChannel(Channel* c, float pitch, int overlap, float rate, const float* in, float* out, unsigned length,
                    int stride) {
    float level = 0;
    for (unsigned i = 0; i < length; i++) level += std::fabs(in[(size_t)i * stride]);
    // The sum covers the whole block, not its peak. A near-silent block outputs zeros and leaves
    // queues and phases frozen where they were.
    if (level < 0.001f) {
        for (unsigned i = 0; i < length; i++) out[(size_t)i * stride] = 0;
        return;
    }
    int N = c->size;
    int step = N / overlap;
    int latency = N - step;
    if (c->index == 0) c->index = latency;
    if (c->resetPhase) {
        memset(c->lastPhase, 0, sizeof c->lastPhase);
        memset(c->phaseSum, 0, sizeof c->phaseSum);
        c->resetPhase = false;
    }
    // Each sample goes in at the index while one from the previous frame comes out. When the queue
    // is full, ProcessFrame refills outQueue. The index runs from latency to N - 1, so outQueue is
    // read from 0 to step - 1, and the output trails the input by N samples.
    for (unsigned i = 0; i < length; i++) {
        c->inQueue[c->index] = in[(size_t)i * stride];
        out[(size_t)i * stride] = c->outQueue[c->index - latency];
        if (++c->index >= N) {
            c->index = latency;
            ProcessFrame(c, pitch, overlap, rate);
        }
    }
}

int Read(DspState* s, float* in, float* out, unsigned length, int inChannels, int outChannels) {
    if (!in) return OK;
    PitchShift* p = UnitData<PitchShift>(s);
    uint32_t mask = s->speakerMask;
    // Without enough channel state, or with no channel selected, the audio passes unchanged.
    if (!p->channels || p->channelCount < inChannels || !UnitSelectsAny(mask, inChannels)) {
        UnitCopy(in, out, (size_t)length * outChannels);
        return OK;
    }
    for (int ch = 0; ch < inChannels; ch++) {
        if (!UnitSelects(mask, ch)) {
            for (unsigned f = 0; f < length; f++) out[(size_t)f * inChannels + ch] = in[(size_t)f * inChannels + ch];
            continue;
        }
        Channel* c = &p->channels[ch];
        // The size is handed over on each read, because newly allocated channels do not carry it.
        c->size = p->size;
        c->log2Size = p->log2Size;
        ProcessChannel(c, p->pitch, p->overlap, (float)p->rate, in + ch, out + ch, length, inChannels);
    }
    return OK;
}

}  // namespace

const DspDescription* WavrDspPitchShiftDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Pitch Shifter", 11, 0, 4, kParams, sizeof(PitchShift));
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
