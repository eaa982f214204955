// Levels of software voices: the head connection's mix and matrix from volume, pan, speaker
// settings, 3-D position and occlusion; reverb sends; spectrum and wave data.
#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

int angle256(int y, int x) {
    if (y == 0 && x == 0) return 0;
    int Y = y * 1024, X = x * 1024;
    int a = (Y < 0 ? -Y : Y) + 1;
    int q;
    if (X >= 0) {
        int r = (X - a) / ((X + a) >> 10);
        q = 804 - ((r * 804) >> 10);
    } else {
        int r = (X + a) / ((a - X) >> 10);
        q = 2412 - ((r * 804) >> 10);
    }
    if (Y < 0) q = -q;
    int deg = q * 180 / 3216;
    if (deg < 0) deg += 360;
    else if (deg >= 360) deg -= 360;
    return deg;
}

namespace {

// Output row of a speaker in a speaker mode, or -1.
int RowOf(int mode, int outChannels, int speaker) {
    switch (mode) {
    case SPEAKERMODE_MONO: return speaker == 0 ? 0 : -1;
    case SPEAKERMODE_STEREO:
    case SPEAKERMODE_STEREO_LINEAR: return speaker <= 1 ? speaker : -1;
    case SPEAKERMODE_QUAD: return speaker <= 1 ? speaker : (speaker == 4 || speaker == 5) ? speaker - 2 : -1;
    case SPEAKERMODE_SURROUND: return speaker <= 2 ? speaker : (speaker == 4 || speaker == 5) ? speaker - 1 : -1;
    default: return speaker < outChannels ? speaker : -1;
    }
}

// Gains that fold one speaker into the front pair: left, right.
void Fold(int speaker, float* l, float* r) {
    static const float kFold[8][2] = {{1, 0}, {0, 1}, {0.707f, 0.707f}, {0, 0},
                                      {-0.872f, 0.49f}, {-0.49f, 0.872f}, {1, 0}, {0, 1}};
    *l = kFold[speaker][0];
    *r = kFold[speaker][1];
}

}  // namespace

void WavrBuildSpeakerLevels(int mode, int outChannels, const float levels[8], int channels, int layout, float* matrix) {
    memset(matrix, 0, sizeof(float) * 16 * (outChannels > 0 ? outChannels : 1));
    if (outChannels <= 0) return;
    if (channels > 16) channels = 16;
    for (int c = 0; c < channels; c++) {
        // The speaker this input channel belongs to.
        int speakers[8];
        float gains[8];
        int n = 0;
        if (channels == 1 || layout == 1) {
            for (int s = 0; s < 8; s++) speakers[n] = s, gains[n++] = levels[s];
        } else if (layout == 2) {
            int s = c % 2;
            speakers[n] = s, gains[n++] = levels[s];
        } else if (c < 8) {
            speakers[n] = c, gains[n++] = levels[c];
        }
        for (int k = 0; k < n; k++) {
            int s = speakers[k];
            float g = gains[k];
            if (g == 0) continue;
            if (mode == SPEAKERMODE_MONO) {
                matrix[0 * 16 + c] += g;
                continue;
            }
            bool foldToPair = mode == SPEAKERMODE_PROLOGIC || mode == SPEAKERMODE_STEREO || mode == SPEAKERMODE_STEREO_LINEAR;
            int row = RowOf(mode, outChannels, s);
            if (row >= 0 && !(foldToPair && s > 1 && channels > 1)) {
                matrix[row * 16 + c] += g;
            } else if (outChannels >= 2 && (channels > 1 || mode == SPEAKERMODE_PROLOGIC)) {
                float l, r;
                Fold(s, &l, &r);
                matrix[0 * 16 + c] += g * l;
                matrix[1 * 16 + c] += g * r;
            }
        }
    }
}

int ChannelSoftware::setVolume(float v) {
    if (subIndex > 0 || !parent || !headConnection) return OK;
    ChannelI* c = parent;
    SoundI* snd = sound;
    bool is3D = snd && (snd->mode & MODE_3D);
    float p = is3D ? c->pan3DLevel : 0.0f;
    float groupVolume = c->group ? c->group->finalVolume : 1.0f;
    float g = v * c->directGain * (1.0f - p + p * c->distanceVolume) * groupVolume * (1.0f - p + p * c->coneVolume);
    SoundI* top = c->currentSound();
    if (top && top->soundGroup) g *= top->soundGroup->volume;
    float o = (c->group ? c->group->directGain : 1.0f) * (1.0f - c->directOcclusion);
    if (!lowPass) {
        g *= o;
    } else {
        float c0 = 22050.0f;
        if (system->initFlags & INIT_HRTF_LOWPASS) {
            float a = angle3D > 180 ? 360 - angle3D : angle3D;
            float I = system->advanced.HRTFMinAngle, O = system->advanced.HRTFMaxAngle, F = system->advanced.HRTFFreq;
            if (a > I / 2) c0 = a >= O / 2 ? F : F + (1.0f - (a - I / 2) / (O / 2 - I / 2)) * (22050.0f - F);
        }
        float cut = p * c0 + (1.0f - p) * 22050.0f;
        if (o >= 1.0f && cut >= 22050.0f) {
            lowPass->setBypass(true);
        } else {
            lowPass->setBypass(false);
            float limit = o * o * 22050.0f;
            lowPass->setParameter(0, cut < limit ? cut : limit);
        }
    }
    headConnection->setMix(g);
    updateReverbMix();
    return OK;
}

int ChannelSoftware::setPan(float pan, float) {
    if (subIndex > 0) return OK;
    if (!sound && !dsp) return ERR_INVALID_HANDLE;
    int n = soundChannels();
    float t = (pan + 1.0f) / 2.0f;
    float l, r;
    if (t > 0.5f) l = 2.0f * (1.0f - t), r = 1.0f;
    else l = 1.0f, r = 2.0f * t;
    float mix[8] = {};
    bool layoutBit = sound && (sound->channelMask & 0x10000000);
    if (n == 1) {
        mix[0] = std::sqrt(1.0f - t);
        mix[1] = std::sqrt(t);
    } else if (n == 2 && !layoutBit) {
        mix[0] = l;
        mix[1] = r;
    } else {
        const float full[8] = {l, r, 1, 1, l, r, l, r};
        memcpy(mix, full, sizeof full);
    }
    return setSpeakerMix(mix);
}

int ChannelSoftware::setSpeakerMix(const float levels[8]) {
    if (subIndex > 0) return OK;
    if (!sound && !dsp) return ERR_INVALID_HANDLE;
    if (!headConnection) return OK;
    int n = soundChannels();
    int layout = sound ? ((sound->channelMask & 0x10000000) ? 1 : (sound->channelMask & 0x20000000) ? 2 : 0) : 0;
    float matrix[16 * 16];
    WavrBuildSpeakerLevels(system->speakerMode, system->outputChannels, levels, n, layout, matrix);
    if (parent && parent->inputLevelsEnabled) {
        for (int row = 0; row < system->outputChannels; row++)
            for (int c = 0; c < 16; c++) matrix[row * 16 + c] *= parent->inputLevels[c];
    }
    return headConnection->setLevels(matrix, 16);
}

int ChannelSoftware::setSpeakerLevels(int speaker, const float* levels, int count) {
    if (subIndex > 0 || !headConnection) return OK;
    float matrix[16 * 16] = {};
    headConnection->getLevels(matrix, 16);
    int row = RowOf(system->speakerMode, system->outputChannels, speaker);
    if (row < 0 || row >= 16) return ERR_INVALID_SPEAKER;
    for (int c = 0; c < count && c < 16; c++) matrix[row * 16 + c] = levels[c] * (parent ? parent->inputLevels[c] : 1.0f);
    return headConnection->setLevels(matrix, 16);
}

int ChannelSoftware::set3DOcclusion(float direct, float reverb) {
    if (subIndex > 0 || !parent) return OK;
    parent->directOcclusion = direct;
    parent->reverbOcclusion = reverb;
    parent->directOcclusionGain = 1.0f - direct;
    return setVolume(parent->effectiveVolume());
}

namespace {

int LevelsInstanceFor(const ReverbProperties* p) {
    return (p->flags & 0x10) ? 1 : (p->flags & 0x20) ? 2 : (p->flags & 0x40) ? 3 : 0;
}

}  // namespace

int ChannelSoftware::setReverbProperties(const ReverbProperties* p) {
    if (!p || !parent) return ERR_INVALID_PARAM;
    int inst = LevelsInstanceFor(p);
    ReverbChannelProperties cp{};
    DSPConnection* conn = nullptr;
    system->globalReverb.getChanProperties(inst, parent->index, &cp, &conn);
    cp.room = p->room;
    cp.flags = p->flags;
    float direct = std::pow(10.0f, (float)cp.direct * 0.0005f);
    if (direct != parent->directGain) {
        parent->directGain = direct;
        setVolume(parent->effectiveVolume());
    }
    int r = system->globalReverb.setChanProperties(inst, parent->index, &cp, nullptr);
    if (r != OK) return r;
    if (system->globalReverb.unit(inst) && !conn) connectReverbSends();
    return updateReverbMix();
}

int ChannelSoftware::getReverbProperties(ReverbProperties* p) {
    if (!p || !parent) return ERR_INVALID_PARAM;
    ReverbChannelProperties cp{};
    int r = system->globalReverb.getChanProperties(LevelsInstanceFor(p), parent->index, &cp, nullptr);
    if (r != OK) return r;
    p->room = cp.room;
    return OK;
}

int ChannelSoftware::connectReverbSends() {
    if (!userHead || !parent) return OK;
    for (int inst = 0; inst < 4; inst++) {
        DSPI* unit = system->globalReverb.unit(inst);
        if (!unit) continue;
        DSPConnection* conn = nullptr;
        if (unit->addInputQueued(userHead, false, &conn) != OK) continue;
        ReverbChannelProperties cp{};
        system->globalReverb.getChanProperties(inst, parent->index, &cp, nullptr);
        system->globalReverb.setChanProperties(inst, parent->index, &cp, conn);
        system->globalReverb.setMix(inst, parent->index, 1.0f);
        reverbSend[inst] = conn;
    }
    return OK;
}

int ChannelSoftware::updateReverbMix() {
    if (!parent) return OK;
    bool is3D = sound && (sound->mode & MODE_3D);
    float groupVolume = parent->group ? parent->group->finalVolume : 1.0f;
    float w = (1.0f - parent->reverbOcclusion) * (parent->group ? parent->group->reverbGain : 1.0f);
    float mute = (parent->flags & ChannelI::FLAG_SILENCED) ? 0.0f : 1.0f;
    for (int inst = 0; inst < 4; inst++) {
        DSPConnection* conn = static_cast<DSPConnection*>(reverbSend[inst]);
        if (!conn) continue;
        ReverbChannelProperties cp{};
        system->globalReverb.getChanProperties(inst, parent->index, &cp, nullptr);
        float room = std::pow(10.0f, (float)cp.room * 0.0005f);
        float level;
        if (!is3D) level = room * groupVolume * parent->volume;
        else if (system->ambientOverride) level = 0;
        else level = room * w * mute * parent->distanceVolume * groupVolume * parent->volume;
        conn->setMix(level);
    }
    return OK;
}

int ChannelReal3D::update3D() {
    if (!parent || !system) return OK;
    SoundI* s = sound;
    if (!s && !dsp) return ERR_INVALID_HANDLE;
    if (!(mode & MODE_3D)) return OK;
    ChannelI* c = parent;
    int n = s ? s->channels : 1;
    float sx = 0, fx = 0;
    int A = 0;
    if (system->numListeners == 1) {
        const Listener& l = system->listeners[0];
        Vector3 dir, front, right;
        if (mode & MODE_3D_HEADRELATIVE) {
            dir = c->position3D;
            front = Vector3{0, 0, 1};
            right = Vector3{1, 0, 0};
        } else {
            dir = Vector3{c->position3D.x - l.position.x, c->position3D.y - l.position.y, c->position3D.z - l.position.z};
            front = l.forward;
            right = l.right;
        }
        if (!(system->initFlags & INIT_3D_RIGHTHANDED)) {
            // Left-handed: z of the direction and the front vector point the other way.
            dir.z = -dir.z;
            front.z = -front.z;
        }
        float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        if (len > 0) dir = Vector3{dir.x / len, dir.y / len, dir.z / len};
        sx = dir.x * right.x + dir.y * right.y + dir.z * right.z;
        fx = dir.x * front.x + dir.y * front.y + dir.z * front.z;
        if (sx < -1.01f || sx > 1.01f || fx < -1.01f || fx > 1.01f) return ERR_INVALID_VECTOR;
        A = angle256((int)(sx * 256), (int)(fx * 256));
        float fc = fx < -1 ? -1 : fx > 1 ? 1 : fx;
        angle3D = std::acos(fc) * 57.295776f;
    }
    setFrequency(c->frequency);
    int mode3 = system->speakerMode;
    if (mode3 == SPEAKERMODE_RAW || mode3 == SPEAKERMODE_MONO) return OK;
    float table[8][16] = {};
    bool haveLfe = system->outputChannels >= 6 && mode3 != SPEAKERMODE_PROLOGIC;
    if (haveLfe)
        for (int k = 0; k < 16; k++) table[3][k] = c->lfeLevel;
    int C = 2, D = 2;
    switch (mode3) {
    case SPEAKERMODE_QUAD: C = D = 4; break;
    case SPEAKERMODE_SURROUND: C = D = 5; break;
    case SPEAKERMODE_5POINT1:
    case SPEAKERMODE_PROLOGIC: C = 5, D = 6; break;
    case SPEAKERMODE_7POINT1: C = 7, D = 8; break;
    default: break;
    }
    float p = c->pan3DLevel;
    if (p > 0) {
        for (int k = 0; k < n && k < 16; k++) {
            float s2 = sx, f2 = fx;
            if (c->spread != 0 && n > 1) {
                float g;
                if (n == 4) g = k == 0 ? -1.0f : k == 1 ? 1.0f : 0.0f;
                else if (n == 6) g = k == 0 ? -0.5f : k == 1 ? 0.5f : k == 4 ? -1.0f : k == 5 ? 1.0f : 0.0f;
                else if (n == 8)
                    g = k == 0 ? -0.333f : k == 1 ? 0.333f : k == 4 ? -1.0f : k == 5 ? 1.0f : k == 6 ? -0.667f : k == 7 ? 0.667f : 0.0f;
                else g = 2.0f * k / (n - 1) - 1.0f;
                float th = g * c->spread * 0.017453292f * -0.5f;
                s2 = std::cos(th) * sx - std::sin(th) * fx;
                f2 = std::cos(th) * fx + std::sin(th) * sx;
            }
            if (s2 != 0 || f2 != 0) {
                int a = (s2 == sx && f2 == fx) ? A : angle256((int)(s2 * 256), (int)(f2 * 256));
                int count = 0;
                while (count < 8 && system->speakerOrder[count]) count++;
                if (count == 1) {
                    table[system->speakerOrder[0]->speaker][k] = 1.0f;
                } else {
                    for (int i = 0; i < count; i++) {
                        const Speaker* s1 = system->speakerOrder[i];
                        const Speaker* s3 = system->speakerOrder[(i + 1) % count];
                        int a1 = s1->angle, a2 = s3->angle + (i + 1 == count ? 360 : 0);
                        if (a1 == a2) continue;
                        int aa = a < a1 ? a + 360 : a;
                        if (aa >= a1 && aa < a2) {
                            float u = (float)(aa - a1) / (float)(a2 - a1);
                            table[s1->speaker][k] = std::sqrt(1.0f - u);
                            table[s3->speaker][k] = std::sqrt(u);
                            break;
                        }
                    }
                }
            } else {
                for (int i = 0; i < 8 && system->speakerOrder[i]; i++)
                    if (system->speakerOrder[i]->speaker != 3) table[system->speakerOrder[i]->speaker][k] = 1.4142135f / C;
            }
        }
    }
    if (n < 2) {
        float mix[8];
        float t = (c->pan + 1.0f) / 2.0f;
        for (int i = 0; i < 8; i++) {
            float v3 = table[i][0];
            if (c->levelMode == 0) {
                if (i == 0) mix[i] = p * v3 + (1 - p) * std::sqrt(1.0f - t);
                else if (i == 1) mix[i] = p * v3 + (1 - p) * std::sqrt(t);
                else mix[i] = v3 * p;
            } else if (c->levelMode == 1) {
                mix[i] = (1 - p) * c->speakerMix[i] + p * v3;
            } else {
                // The matrix holds a row per output channel, not per speaker.
                int row = 0;
                float lm =
                    c->levelMatrix && c->speakerRow(i, &row) == OK ? c->levelMatrix[row * system->maxInputChannels] : 0;
                mix[i] = (1 - p) * lm + p * v3;
            }
        }
        mix[3] = c->lfeLevel;
        setSpeakerMix(mix);
    } else {
        float rows[8][16] = {};
        for (int i = 0; i < 8; i++)
            for (int k = 0; k < 16; k++) rows[i][k] = p * table[i][k];
        for (int i = 0; i < D && i < 8; i++) setSpeakerLevels(i, rows[i], n);
    }
    if (c->flags & ChannelI::FLAG_SILENCED) setVolume(0);
    else setVolume(c->effectiveVolume());
    return OK;
}

// ---- spectrum and wave data ----

namespace {
struct FftWork {
    float cosTable[8192];
    float work[16384 * 2];
    FftWork() {
        for (int i = 0; i < 8192; i++) cosTable[i] = std::cos(i * 2.0 * 3.14159265358979 / 32768.0);
    }
    float cosine(float u) const {
        int k = std::abs((int)(u * 32768.0f)) % 32768;
        int q = k / 8192;
        switch (q) {
        case 0: return cosTable[k];
        case 1: return -cosTable[16383 - k];
        case 2: return -cosTable[k - 16384];
        default: return cosTable[32767 - k];
        }
    }
};
FftWork* Fft() {
    static FftWork* f = new FftWork;
    return f;
}
}  // namespace

int ChannelSoftware::getWaveData(float* values, int count, int channelOffset) {
    if (!head) return ERR_INITIALISATION;
    if (!values || count < 0 || count > 16384 || channelOffset < 0 || channelOffset >= soundChannels())
        return ERR_INVALID_PARAM;
    int r = head->startHistory(16384);
    if (r != OK) return r;
    int ch = head->historyChannels ? head->historyChannels : system->outputChannels;
    unsigned pos = head->historyPosition;
    for (int i = 0; i < count; i++) {
        unsigned idx = (pos + 16384u - (unsigned)count + (unsigned)i) % 16384u;
        values[i] = channelOffset < ch ? head->history[(size_t)idx * ch + channelOffset] : 0;
    }
    return OK;
}

int ChannelSoftware::getSpectrum(float* values, int count, int channelOffset, int window) {
    if (!head) return ERR_INITIALISATION;
    int N = count * 2;
    if (!values || N < 128 || N > 16384 || (N & (N - 1)) || channelOffset < 0 || channelOffset >= soundChannels())
        return ERR_INVALID_PARAM;
    FftWork* w = Fft();
    int r = head->startHistory(16384);
    if (r != OK) return r;
    int ch = head->historyChannels ? head->historyChannels : system->outputChannels;
    unsigned pos = head->historyPosition;
    float* re = w->work;
    float* im = w->work + 16384;
    for (int j = 0; j < N; j++) {
        unsigned idx = (pos + 16384u - (unsigned)N + (unsigned)j) % 16384u;
        float x = channelOffset < ch ? head->history[(size_t)idx * ch + channelOffset] : 0;
        float u = (float)j / N;
        float win;
        switch (window) {
        case 1: win = 1.0f - std::fabs(2 * u - 1); break;
        case 2: win = 0.54f - 0.46f * w->cosine(u); break;
        case 3: win = (1.0f - w->cosine(u)) / 2; break;
        case 4: win = 0.42f - 0.5f * w->cosine(u) + 0.08f * w->cosine(2 * u); break;
        case 5: win = 0.35875f - 0.48829f * w->cosine(u) + 0.14128f * w->cosine(2 * u) - 0.01168f * w->cosine(3 * u); break;
        default: win = 1.0f; break;
        }
        re[j] = x * win / N;
        im[j] = 0.00000001f;
    }
    // In-place radix-2 transform; the result is read through the bit reversal.
    for (int size = N; size > 1; size >>= 1) {
        int half = size / 2;
        for (int k = 0; k < half; k++) {
            float c = w->cosine((float)k / size), s = -w->cosine((float)k / size - 0.25f);
            for (int j = k; j < N; j += size) {
                float ar = re[j], ai = im[j], br = re[j + half], bi = im[j + half];
                re[j] = ar + br;
                im[j] = ai + bi;
                float dr = ar - br, di = ai - bi;
                re[j + half] = dr * c - di * s;
                im[j + half] = dr * s + di * c;
            }
        }
    }
    int bits = 0;
    while ((1 << bits) < N) bits++;
    for (int b = 0; b < count - 1; b++) {
        int rev = 0;
        for (int i = 0; i < bits; i++)
            if (b & (1 << i)) rev |= 1 << (bits - 1 - i);
        float v = 2.5f * std::sqrt(re[rev] * re[rev] + im[rev] * im[rev]);
        values[b] = v < 1 ? v : 1;
    }
    return OK;
}

}  // namespace WAVR
