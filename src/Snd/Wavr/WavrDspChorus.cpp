// Modulated delays over an interleaved 16-bit line: the Chorus (three taps a quarter cycle
// apart, with feedback) and the Flange (one tap, no feedback).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Snd/Wavr/WavrDspUnits.h"
#include "Snd/Wavr/WavrMem.h"

namespace WAVR {

namespace {

inline int16_t Clamp16(float a) { return a < -32768.0f ? (int16_t)-32768 : a > 32767.0f ? (int16_t)32767 : (int16_t)(int)a; }

// ---- Chorus ----

struct Chorus {
    float depth, dry, wet1, wet2, wet3, feedback, delay, rate;
    int16_t* line;
    unsigned lineBytes;
    unsigned length;
    unsigned write;
    float tap[3];
    float phase, increment;
    int mixRate;
    int lineChannels;
    uint16_t savedMask;
    CosineTable cosine;
};

const DspParameterDesc kChorusParams[8] = {
    {0, 1, 0.5f, "Dry mix", "", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {0, 1, 0.5f, "Wet mix tap 1", "", "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {0, 1, 0.5f, "Wet mix tap 2", "",
     "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = 0.5."},
    {0, 1, 0.5f, "Wet mix tap 3", "",
     "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = 0.5."},
    {0, 100, 40, "Delay", "ms", "Chorus delay in ms.  0.1 to 100.0.  Default = 40.0 ms."},
    {0, 20, 0.8f, "Rate", "hz", "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {0, 1, 0.03f, "Depth", "", "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {0, 1, 0, "Feedback", "",
     "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to 1.0.  "
     "Default = 0.0."},
};

int ChorusReset(DspState* s) {
    Chorus* c = UnitData<Chorus>(s);
    c->write = 0;
    if (c->line) memset(c->line, 0, c->lineBytes);
    return OK;
}

int ChorusCreate(DspState* s) {
    Chorus* c = UnitData<Chorus>(s);
    c->savedMask = 0xFFFF;
    c->cosine.fill();
    int outChannels = 0, maxIn = 0;
    int r = UnitSoftwareFormat(s, &c->mixRate, &outChannels, &maxIn);
    if (r != OK) return r;
    c->lineChannels = outChannels > maxIn ? outChannels : maxIn;
    c->lineBytes = 2u * c->lineChannels * ((unsigned)(int)((float)c->mixRate * 200.0f) / 1000) + 1024;
    c->line = static_cast<int16_t*>(WAVR_CALLOC(c->lineBytes));
    if (!c->line) return ERR_MEMORY;
    c->phase = 0;
    return UnitSetDefaults(s, false);
}

int ChorusRelease(DspState* s) {
    Chorus* c = UnitData<Chorus>(s);
    if (c->line) WAVR_FREE(c->line);
    c->line = nullptr;
    return OK;
}

int ChorusSet(DspState* s, int index, float v) {
    Chorus* c = UnitData<Chorus>(s);
    UnitLock lock(s);
    float oldDelay = c->delay;
    switch (index) {
    case 0: c->dry = v; break;
    case 1: c->wet1 = v; break;
    case 2: c->wet2 = v; break;
    case 3: c->wet3 = v; break;
    case 4: c->delay = v; break;
    case 5: c->rate = v; break;
    case 6: c->depth = v; break;
    case 7: c->feedback = v; break;
    default: return OK;
    }
    if (c->delay != oldDelay || !c->length) {
        unsigned length = (unsigned)(int)((float)c->mixRate * c->delay * 0.001f) * 2;
        c->length = length < 4 ? 4 : length;
        ChorusReset(s);
    }
    c->increment = c->rate / (float)c->mixRate;
    return OK;
}

int ChorusGet(DspState* s, int index, float* value, char* text) {
    Chorus* c = UnitData<Chorus>(s);
    const float v[8] = {c->dry, c->wet1, c->wet2, c->wet3, c->delay, c->rate, c->depth, c->feedback};
    if (index < 0 || index >= 8) return OK;
    *value = v[index];
    snprintf(text, 16, "%.02f", v[index]);
    return OK;
}

int ChorusRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    Chorus* c = UnitData<Chorus>(s);
    uint16_t mask = (uint16_t)s->speakerMask;
    unsigned L = c->length;
    if (mask != c->savedMask) {
        uint16_t changed = mask ^ c->savedMask;
        size_t capacity = c->lineBytes / 2;
        for (int ch = 0; ch < inChannels && ch < 16; ch++)
            if (changed >> ch & 1)
                for (size_t i = (size_t)ch; i < (size_t)L * inChannels && i < capacity; i += (size_t)inChannels)
                    c->line[i] = 0;
        c->savedMask = mask;
    }
    if (!UnitSelectsAny(mask, inChannels) || inChannels > c->lineChannels || !L) {
        UnitCopy(in, out, (size_t)length * inChannels);
        return OK;
    }
    const float h = c->depth * 0.5f;
    const unsigned H = L >> 1;
    const float scale = 3.0518509e-05f;
    int16_t* line = c->line;
    for (unsigned f = 0; f < length; f++) {
        const float* x = in + (size_t)f * inChannels;
        float* y = out + (size_t)f * inChannels;
        unsigned index[3];
        float frac[3];
        for (int t = 0; t < 3; t++) {
            unsigned whole = (unsigned)(int)c->tap[t];
            index[t] = (whole + c->write) % L;
            frac[t] = c->tap[t] - (float)whole;
        }
        const float wet[3] = {c->wet1, c->wet2, c->wet3};
        for (int j = 0; j < inChannels; j++) {
            if (!UnitSelects(mask, j)) {
                y[j] = x[j];
                continue;
            }
            float w = c->dry * x[j] * 32768.0f;
            for (int t = 0; t < 3; t++) {
                float a = line[(size_t)index[t] * inChannels + j];
                float b = line[(size_t)(index[t] + 1) * inChannels + j];
                w += wet[t] * (a * (1.0f - frac[t]) + b * frac[t]);
            }
            float a = w * c->feedback + x[j] * 32767.0f;
            line[(size_t)c->write * inChannels + j] = Clamp16(a);
            y[j] = w * scale;
        }
        if (c->write == 0)
            for (int j = 0; j < inChannels; j++)
                if (UnitSelects(mask, j)) line[(size_t)L * inChannels + j] = line[j];
        if (++c->write >= L) c->write = 0;
        float Lf = (float)L;
        c->tap[0] = Lf * (c->cosine.cosTurns(c->phase - 0.25f) + 1.0f) * h + (float)H;
        c->tap[1] = Lf * (c->cosine.cosTurns(c->phase) + 1.0f) * h + (float)H;
        c->tap[2] = (c->cosine.cosTurns(c->phase + 0.25f) + 1.0f) * Lf * h + (float)H;
        c->phase += c->increment;
        WavrWholeCycles(&c->phase, 1.0f);
    }
    return OK;
}

// ---- Flange ----

struct Flange {
    float depth, dry, wet, rate;
    int16_t* line;
    unsigned lineBytes;
    unsigned length;
    unsigned write;
    float tap;
    float phase, increment;
    int mixRate;
    int lineChannels;
    CosineTable cosine;
};

const DspParameterDesc kFlangeParams[4] = {
    {0, 1, 0.45f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {0, 1, 0.55f, "Wetmix", "%", "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {0.01f, 1, 1, "Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {0, 20, 0.1f, "Rate", "hz", "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
};

int FlangeReset(DspState* s) {
    Flange* f = UnitData<Flange>(s);
    f->write = 0;
    if (f->line) memset(f->line, 0, f->lineBytes);
    return OK;
}

int FlangeCreate(DspState* s) {
    Flange* f = UnitData<Flange>(s);
    f->cosine.fill();
    int r = UnitSoftwareFormat(s, &f->mixRate, &f->lineChannels, nullptr);
    if (r != OK) return r;
    f->lineBytes = 2u * ((unsigned)(int)((float)f->mixRate * 40.0f) / 1000) * f->lineChannels + 1024;
    f->line = static_cast<int16_t*>(WAVR_CALLOC(f->lineBytes));
    if (!f->line) return ERR_MEMORY;
    f->phase = 0;
    return UnitSetDefaults(s, false);
}

int FlangeRelease(DspState* s) {
    Flange* f = UnitData<Flange>(s);
    if (f->line) WAVR_FREE(f->line);
    f->line = nullptr;
    return OK;
}

int FlangeSet(DspState* s, int index, float v) {
    Flange* f = UnitData<Flange>(s);
    UnitLock lock(s);
    float oldDepth = f->depth;
    switch (index) {
    case 0: f->dry = v; break;
    case 1: f->wet = v; break;
    case 2: f->depth = v; break;
    case 3: f->rate = v; break;
    default: return OK;
    }
    if (f->depth != oldDepth || !f->length) {
        unsigned length = (unsigned)(int)((float)f->mixRate * (f->depth * 10.0f) * 0.001f);
        f->length = length < 4 ? 4 : length;
        FlangeReset(s);
    }
    f->increment = f->rate / (float)f->mixRate;
    return OK;
}

int FlangeGet(DspState* s, int index, float* value, char* text) {
    Flange* f = UnitData<Flange>(s);
    switch (index) {
    case 0:
    case 1:
        *value = index == 0 ? f->dry : f->wet;
        snprintf(text, 16, "%.1f", *value * 100.0f);
        break;
    case 2:
    case 3:
        *value = index == 2 ? f->depth : f->rate;
        snprintf(text, 16, "%.02f", *value);
        break;
    default: break;
    }
    return OK;
}

int FlangeRead(DspState* s, float* in, float* out, unsigned length, int inChannels, int) {
    if (!in) return OK;
    Flange* f = UnitData<Flange>(s);
    uint32_t mask = s->speakerMask;
    unsigned L = f->length;
    if (!UnitSelectsAny(mask, inChannels) || inChannels > f->lineChannels || !L) {
        UnitCopy(in, out, (size_t)length * inChannels);
        return OK;
    }
    const float h = f->depth * 0.5f;
    const float scale = 3.0517578e-05f;
    int16_t* line = f->line;
    for (unsigned n = 0; n < length; n++) {
        const float* x = in + (size_t)n * inChannels;
        float* y = out + (size_t)n * inChannels;
        unsigned whole = (unsigned)(int)f->tap;
        unsigned i = (whole + f->write) % L;
        float frac = f->tap - (float)whole;
        for (int j = 0; j < inChannels; j++) {
            if (!UnitSelects(mask, j)) {
                y[j] = x[j];
                continue;
            }
            float a = line[(size_t)i * inChannels + j];
            float b = line[(size_t)(i + 1) * inChannels + j];
            line[(size_t)f->write * inChannels + j] = Clamp16(x[j] * 32768.0f);
            y[j] = f->wet * ((a * scale) * (1.0f - frac) + frac * (b * scale)) + f->dry * x[j];
        }
        if (f->write == 0)
            for (int j = 0; j < inChannels; j++) line[(size_t)L * inChannels + j] = line[j];
        if (++f->write >= L) f->write = 0;
        f->tap = (f->cosine.cosTurns(f->phase - 0.25f) + 1.0f) * (float)(L - 1) * h;
        f->phase += f->increment;
        WavrWholeCycles(&f->phase, 1.0f);
    }
    return OK;
}

}  // namespace

const DspDescription* WavrDspChorusDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Chorus", 12, 0, 8, kChorusParams, sizeof(Chorus));
        x.create = ChorusCreate;
        x.release = ChorusRelease;
        x.reset = ChorusReset;
        x.read = ChorusRead;
        x.setParameter = ChorusSet;
        x.getParameter = ChorusGet;
        return x;
    }();
    return &d;
}

const DspDescription* WavrDspFlangeDescription() {
    static DspDescription d = [] {
        DspDescription x = UnitDescription("WAVR Flange", 7, 0, 4, kFlangeParams, sizeof(Flange));
        x.create = FlangeCreate;
        x.release = FlangeRelease;
        x.reset = FlangeReset;
        x.read = FlangeRead;
        x.setParameter = FlangeSet;
        x.getParameter = FlangeGet;
        return x;
    }();
    return &d;
}

}  // namespace WAVR
