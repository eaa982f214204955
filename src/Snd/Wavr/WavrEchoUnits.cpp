// Feedback delays: the Echo (one interleaved 16-bit line for all channels) and the IT Echo
// (a float line for each of the first two channels, each with its own delay).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Snd/Wavr/WavrDspUnits.h"
#include "Snd/Wavr/WavrMem.h"

namespace WAVR {

namespace {

// ---- Echo ----

struct Echo {
    // The delay is in milliseconds; the other three are plain factors from 0 to 1.
    float delay, decay, dry, wet;
    // 0 means as many channels as the mixer puts out.
    int maxChannels;
    // Owned by the unit and replaced by EchoSet. Null means there is no usable line, and EchoRead
    // then passes the sound through.
    int16_t* line;
    unsigned lineBytes;
    // Counted in frames, like length, not in samples. It has to stay below length, because
    // EchoRead subtracts the two as unsigned numbers.
    unsigned position;
    unsigned length;
    int rate;
    // The channel count the line was sized for. EchoRead does not echo input with more channels
    // than this.
    int lineChannels;
    // The speaker mask EchoRead saw last; a difference tells it which channels to silence in the
    // line.
    uint16_t savedMask;
};

// The place in this table is the parameter index that EchoSet and EchoGet switch on, so rows
// cannot move alone.
const DspParameterDesc kEchoParams[5] = {
    {1, 5000, 500, "Delay", "ms", "Echo delay in ms.  10  to 5000.  Default = 500."},
    {0, 1, 0.5f, "Decay", "%", "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {0, 16, 0, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as wavr's default output polyphony, 1 = mono, 2 = stereo "
     "etc.  Default = 0.  It is suggested to leave at 0!"},
    {0, 1, 1, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {0, 1, 1, "Wetmix", "%", "Volume of echo delay signal to pass to output.  0.0 to 1.0. Default = 1.0."},
};

int EchoReset(DspState* s) {
    Echo* e = UnitData<Echo>(s);
    e->position = 0;
    if (e->line) memset(e->line, 0, e->lineBytes);
    return OK;
}

// The unit data must arrive zeroed, because EchoSet tests line before anything has written it. The
// first default, the delay, already allocates the line. A full saved mask means that a first block
// with all channels selected clears nothing.
int EchoCreate(DspState* s) {
    UnitData<Echo>(s)->savedMask = 0xFFFF;
    return UnitSetDefaults(s, false);
}

// Clearing the pointer and size lets a later reset or second release find nothing to do.
int EchoRelease(DspState* s) {
    Echo* e = UnitData<Echo>(s);
    if (e->line) WAVR_FREE(e->line);
    e->line = nullptr;
    e->lineBytes = 0;
    return OK;
}

// Stores one parameter and rebuilds the line if its size depends on the change. The mixer's rate
// and channel count are fetched anew on each call; if that fails, nothing is stored.
int EchoSet(DspState* s, int index, float v) {
    Echo* e = UnitData<Echo>(s);
    int outChannels = 0;
    int r = UnitSoftwareFormat(s, &e->rate, &outChannels, nullptr);
    if (r != OK) return r;
    int oldChannels = e->lineChannels;
    float oldDelay = e->delay;
    int channels = e->maxChannels ? e->maxChannels : outChannels;
    // The DSP lock, then the connection lock, around the store and the new line.
    UnitLock lock(s, true);
    switch (index) {
    case 0: e->delay = v; break;
    case 1: e->decay = v; break;
    case 2:
        e->maxChannels = (int)v;
        if (e->maxChannels) channels = e->maxChannels;
        break;
    case 3: e->dry = v; break;
    case 4: e->wet = v; break;
    // An unknown index is accepted quietly and leaves the line as it is.
    default: return OK;
    }
    e->lineChannels = channels;
    // Decay, dry and wet changes keep the line, so sounding echoes go on. A missing line is built
    // whichever parameter is set, which also retries an earlier failed allocation.
    if (e->delay != oldDelay || e->lineChannels != oldChannels || !e->line) {
        // 500 ms at 48000 Hz gives 24000000 / 1000 = 24000 frames; in stereo that is 24000 * 2 * 2
        // = 96000 bytes.
        e->length = (unsigned)(int)(e->delay * (float)e->rate) / 1000;
        if (e->line) WAVR_FREE(e->line);
        e->lineBytes = (unsigned)e->lineChannels * e->length * 2;
        // An empty line still gets two bytes, so a null pointer means a failed allocation and
        // nothing else.
        e->line = static_cast<int16_t*>(WAVR_ALLOC(e->lineBytes ? e->lineBytes : 2));
        if (!e->line) {
            e->lineBytes = 0;
            e->length = 0;
            return ERR_MEMORY;
        }
        // New memory holds leftovers, and the old position may lie beyond a shorter line, where
        // length minus position would wrap to a huge run.
        EchoReset(s);
    }
    return OK;
}

// The value goes out as stored, but the text shows factors as percentages: a decay of 0.5 reads
// "50.0". The text buffer needs 16 bytes.
int EchoGet(DspState* s, int index, float* value, char* text) {
    Echo* e = UnitData<Echo>(s);
    switch (index) {
    case 0:
        *value = e->delay;
        snprintf(text, 16, "%.02f", e->delay);
        break;
    case 1:
    case 3:
    case 4: {
        float v = index == 1 ? e->decay : index == 3 ? e->dry : e->wet;
        *value = v;
        snprintf(text, 16, "%.1f", v * 100.0f);
        break;
    }
    case 2:
        *value = (float)e->maxChannels;
        snprintf(text, 16, "%d", e->maxChannels);
        break;
    default: break;
    }
    return OK;
}

int EchoRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int outChannels) {
    if (!in) return OK;
    Echo* e = UnitData<Echo>(s);
    uint16_t mask = (uint16_t)s->speakerMask;
    // A channel switched on or off has its part of the line cleared, so it does not come back with
    // an old echo. From 0xFFFF to 0x0003 the changed bits are 0xFFFC, channels 2 to 15.
    if (mask != e->savedMask) {
        if (e->line) {
            uint16_t changed = mask ^ e->savedMask;
            size_t total = (size_t)inChannels * e->length;
            // In samples. The bound is needed because the check that the line is wide enough for
            // inChannels comes only later.
            size_t capacity = e->lineBytes / 2;
            for (int c = 0; c < inChannels && c < 16; c++)
                if (changed >> c & 1)
                    for (size_t i = (size_t)c; i < total && i < capacity; i += (size_t)inChannels) e->line[i] = 0;
        }
        e->savedMask = mask;
    }
    // Without a usable line, or with none of the input channels selected, the input is copied
    // through unchanged and the position stands still.
    if (e->lineChannels < inChannels || !e->line || !e->length || !UnitSelectsAny(mask, inChannels)) {
        UnitCopy(in, out, (size_t)length * outChannels);
        return OK;
    }
    // 1 / 32767, the inverse of the factor used when storing into the line.
    const float scale = 3.0518509e-05f;
    unsigned done = 0;
    while (done < length) {
        unsigned run = length - done;
        // A run ends where the line ends, so the inner loops need no wrap test. With 24000 frames,
        // position 23500 and a block of 1024, the runs are 500 and 524.
        if (run > e->length - e->position) run = e->length - e->position;
        for (unsigned f = 0; f < run; f++) {
            const float* x = in + (size_t)(done + f) * inChannels;
            float* y = out + (size_t)(done + f) * inChannels;
            // Frames are spaced by inChannels, not lineChannels. The line has room, since
            // lineChannels is at least as large here.
            int16_t* l = e->line + (size_t)(e->position + f) * inChannels;
            for (int j = 0; j < inChannels; j++) {
                if (!UnitSelects(mask, j)) {
                    y[j] = x[j];
                    continue;
                }
                // Read before the store below replaces it: this is the sample put in one full line
                // length ago.
                float d = (float)l[j] * scale;
                y[j] = x[j] * e->dry + d * e->wet;
                float v = x[j] + d * e->decay;
                // Cuts at full scale so the conversion cannot wrap to the other sign: 0.5 is
                // stored as 16383, 1.5 as 32767 and -1.5 as -32768. A NaN fails both tests and
                // also becomes -32768.
                l[j] = v > 1.0f ? (int16_t)32767 : v >= -1.0f ? (int16_t)(int)(v * 32767.0f) : (int16_t)-32768;
            }
        }
        done += run;
        e->position += run;
        if (e->position >= e->length) e->position = 0;
    }
    return OK;
}

// ---- IT Echo ----

struct ITEcho {
    // Kept as factors from 0 to 1, although the parameters run from 0 to 100.
    float wetDry, feedback;
    float delay[2];
    bool pan;
    // Each side owns its line and keeps its own length and position, because the two delays may
    // differ and wrap at different times.
    float* line[2];
    unsigned lineBytes[2];
    unsigned position[2];
    unsigned length[2];
    int rate;
    uint16_t savedMask;
};

const DspParameterDesc kITEchoParams[5] = {
    {0, 100, 50, "WetDryMix", "",
     "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through 100.0 (all "
     "wet). The default value is 50."},
    {0, 100, 50, "Feedback", "%",
     "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value is 50."},
    {1, 2000, 500, "LeftDelay", "ms",
     "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {1, 2000, 500, "RightDelay", "ms",
     "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {0, 1, 0, "PanDelay", "",
     "Value that specifies whether to swap left and right delays with each successive echo. The default value is "
     "zero, meaning no swap. Possible values are defined as 0.0 (equivalent to FALSE) and 1.0 (equivalent to "
     "TRUE)."},
};

// Clears both sides even when ITEchoSet has changed only one delay, so the two echoes start again
// together.
int ITEchoReset(DspState* s) {
    ITEcho* e = UnitData<ITEcho>(s);
    for (int side = 0; side < 2; side++) {
        e->position[side] = 0;
        if (e->line[side]) memset(e->line[side], 0, e->lineBytes[side]);
    }
    return OK;
}

// With zeroed unit data the first default finds no lines and a delay of 0, and gives both sides an
// empty placeholder block. The left and right delay defaults then replace these with lines of full
// length.
int ITEchoCreate(DspState* s) {
    UnitData<ITEcho>(s)->savedMask = 0xFFFF;
    return UnitSetDefaults(s, false);
}

int ITEchoRelease(DspState* s) {
    ITEcho* e = UnitData<ITEcho>(s);
    for (int side = 0; side < 2; side++) {
        if (e->line[side]) WAVR_FREE(e->line[side]);
        e->line[side] = nullptr;
        e->lineBytes[side] = 0;
    }
    return OK;
}

int ITEchoSet(DspState* s, int index, float v) {
    ITEcho* e = UnitData<ITEcho>(s);
    int r = UnitSoftwareFormat(s, &e->rate, nullptr, nullptr);
    if (r != OK) return r;
    UnitLock lock(s);
    // Taken under the lock and before the switch, so that the loop below can tell which side has
    // changed.
    float oldDelay[2] = {e->delay[0], e->delay[1]};
    switch (index) {
    case 0: e->wetDry = v * 0.0099999998f; break;
    case 1: e->feedback = v * 0.0099999998f; break;
    case 2: e->delay[0] = v; break;
    case 3: e->delay[1] = v; break;
    case 4: e->pan = v >= 0.5f; break;
    default: return OK;
    }
    bool changed = false;
    for (int side = 0; side < 2; side++) {
        if (e->delay[side] == oldDelay[side] && e->line[side]) continue;
        // 500 ms at 48000 Hz gives 24000 samples, and at four bytes each 96000 bytes.
        e->length[side] = (unsigned)(int)((float)e->rate * e->delay[side]) / 1000;
        if (e->line[side]) WAVR_FREE(e->line[side]);
        e->lineBytes[side] = e->length[side] * 4;
        // A line of no samples still gets a block, so that "no line" keeps meaning a failure.
        e->line[side] = static_cast<float*>(WAVR_ALLOC(e->lineBytes[side] ? e->lineBytes[side] : 4));
        // The side is left with no line and no length; ITEchoRead copies such a channel through,
        // and the next set tries again.
        if (!e->line[side]) {
            e->lineBytes[side] = 0;
            e->length[side] = 0;
            return ERR_MEMORY;
        }
        changed = true;
    }
    // Needed for the same reasons as in EchoSet: uncleared memory and a position that may lie past
    // the new end.
    if (changed) ITEchoReset(s);
    return OK;
}

int ITEchoGet(DspState* s, int index, float* value, char* text) {
    ITEcho* e = UnitData<ITEcho>(s);
    switch (index) {
    case 0:
    case 1:
        *value = 100.0f * (index == 0 ? e->wetDry : e->feedback);
        snprintf(text, 16, "%.1f", *value);
        break;
    case 2:
    case 3:
        *value = e->delay[index - 2];
        snprintf(text, 16, "%.02f", *value);
        break;
    case 4:
        *value = e->pan ? 1.0f : 0.0f;
        snprintf(text, 16, "%s", e->pan ? "on" : "off");
        break;
    default: break;
    }
    return OK;
}

int ITEchoRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int outChannels) {
    if (!in) return OK;
    ITEcho* e = UnitData<ITEcho>(s);
    uint16_t mask = (uint16_t)s->speakerMask;
    // Only the first two channels have a line; further ones are copied.
    int n = inChannels < 2 ? inChannels : 2;
    if (mask != e->savedMask) {
        uint16_t changed = mask ^ e->savedMask;
        for (int side = 0; side < n; side++)
            if ((changed >> side & 1) && e->line[side]) memset(e->line[side], 0, e->lineBytes[side]);
        e->savedMask = mask;
    }
    // Only the bits of the echoed channels count: a mask of 0x4 selects neither of them, so the
    // whole block is copied.
    if (!UnitSelectsAny(mask, n)) {
        UnitCopy(in, out, (size_t)length * outChannels);
        return OK;
    }
    // Brings the channels beyond the second across; the loop below then writes the first two over
    // the copy.
    if (inChannels > 2) UnitCopy(in, out, (size_t)length * inChannels);
    for (int c = 0; c < n; c++) {
        // A channel that is switched off or has no line passes through, and its position does not
        // move.
        if (!UnitSelects(mask, c) || !e->line[c] || !e->length[c]) {
            for (unsigned f = 0; f < length; f++) out[(size_t)f * inChannels + c] = in[(size_t)f * inChannels + c];
            continue;
        }
        float mix = e->wetDry;
        unsigned done = 0;
        while (done < length) {
            unsigned run = length - done;
            if (run > e->length[c] - e->position[c]) run = e->length[c] - e->position[c];
            float* l = e->line[c] + e->position[c];
            for (unsigned f = 0; f < run; f++) {
                size_t i = (size_t)(done + f) * inChannels + c;
                // Held in a local before out is written, so the feedback below gets the input even
                // when in and out are the same buffer.
                float x = in[i];
                float d = l[f];
                // With a mix of 0.5, an input of 0.8 and a delayed 0.2 give 0.4 + 0.1 = 0.5.
                out[i] = x * (1.0f - mix) + d * mix;
                // The float line is not clamped. At a feedback of 1.0 an echo returns at full
                // level and does not fade.
                l[f] = x + d * e->feedback;
            }
            done += run;
            e->position[c] += run;
            if (e->position[c] >= e->length[c]) e->position[c] = 0;
        }
    }
    return OK;
}

}  // namespace

// The description is built on the first call and shared by later ones. sizeof(Echo) has to match
// the type UnitData casts to in the operations set here.
const DspDescription* WavrDspEchoDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Echo", 6, 0, 5, kEchoParams, sizeof(Echo));
        x.create = EchoCreate;
        x.release = EchoRelease;
        x.reset = EchoReset;
        x.read = EchoRead;
        x.setParameter = EchoSet;
        x.getParameter = EchoGet;
        return x;
    }();
    return &d;
}

const DspDescription* WavrDspITEchoDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR IT Echo", 16, 0, 5, kITEchoParams, sizeof(ITEcho));
        x.create = ITEchoCreate;
        x.release = ITEchoRelease;
        x.reset = ITEchoReset;
        x.read = ITEchoRead;
        x.setParameter = ITEchoSet;
        x.getParameter = ITEchoGet;
        return x;
    }();
    return &d;
}

}  // namespace WAVR
