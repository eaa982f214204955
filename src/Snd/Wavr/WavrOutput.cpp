// The output base: pulling the mix out of the DSP graph, the mixer thread of polling
// outputs, the record update, channel allocation, and the software output.
#include "Snd/Wavr/WavrOutput.h"

#include <cstddef>
#include <cstring>

#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrPools.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

bool (*g_wavrOpenALAvailable)() = nullptr;

int WavrOutputDefaultType(int* type) {
    if (!type) return ERR_INVALID_PARAM;
    *type = g_wavrOpenALAvailable && g_wavrOpenALAvailable() ? OUTPUTTYPE_OPENAL : OUTPUTTYPE_NOSOUND;
    return OK;
}

Output* Output::fromState(OutputState* s) {
    return s ? s->owner : nullptr;
}

int Output::release() {
    WavrDelete(this);
    return OK;
}

int Output::getFreeChannel(unsigned mode, ChannelReal** channels, int count, int* got, bool allowReserved, int) {
    if (!channels) return ERR_INVALID_PARAM;
    ChannelPool* pool = (mode & MODE_3D) ? pool3D : pool2D;
    if (!pool) return ERR_NO_CHANNEL;
    return pool->allocate(channels, -1, count, got, allowReserved);
}

int Output::ReadFromMixer(OutputState* s, void* buffer, unsigned length) {
    Output* o = fromState(s);
    SystemI* sys = o->system;
    if (!buffer || !length || !sys || !sys->soundCard) return ERR_INVALID_PARAM;
    int rate = 0, format = 0, channels = 0;
    sys->getSoftwareFormat(&rate, &format, &channels, nullptr, nullptr, nullptr);
    unsigned frameBytes = 0;
    WavrBytesFromSamples(1, &frameBytes, channels, format);
    sys->runConnectionRequests(true);
    int result = OK;
    {
        CriticalScope mix(sys->mixLock);
        CriticalScope dsp(sys->dspLock);
        if (o->recording) o->recordUpdate();
        uint8_t* out = static_cast<uint8_t*>(buffer);
        unsigned done = 0;
        sys->dspTimer.start();
        while (done < length) {
            sys->mixing = true;
            sys->scratchIndex = 0;
            unsigned n = length - done;
            int produced = channels;
            int r = sys->soundCard->readForOutput(reinterpret_cast<float*>(out + (size_t)done * frameBytes), &n,
                                                  channels, &produced, sys->speakerMode);
            sys->soundCard->clearProcessed();
            sys->mixing = false;
            if (r != OK) {
                result = r;
                break;
            }
            if (n == 0) break;
            done += n;
            sys->mixedSamples += n;
        }
        if (o->description.postMix) o->description.postMix(s);
        sys->dspTimer.stop(95.0f);
    }
    Global& g = WavrGlobal();
    g.mixClock += ((uint64_t)sys->dspBlockLength * 1000u << 32) / (unsigned)(rate ? rate : 1);
    g.lastMixTime = WavrOsClockMs();
    return result;
}

int Output::mixerPass() {
    OutputPolled* p = static_cast<OutputPolled*>(this);
    unsigned L = 0;
    int N = 0;
    system->getDSPBufferSize(&L, &N);
    int ring = N + p->extraLatencyBlocks;
    if (!description.getPosition || !description.lock || ring <= 0 || !L) return ERR_UNSUPPORTED;
    unsigned position = 0;
    int r = description.getPosition(&state, &position);
    if (r != OK) return r;
    int playing = (int)((position / L) % (unsigned)ring);
    int rate = 0, format = 0, channels = 0;
    system->getSoftwareFormat(&rate, &format, &channels, nullptr, nullptr, nullptr);
    unsigned frameBytes = 0;
    WavrBytesFromSamples(1, &frameBytes, channels, format);
    while (p->nextBlock != playing) {
        int block = p->nextBlock - p->extraLatencyBlocks;
        if (block < 0) block += ring;
        void *p1 = nullptr, *p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        r = description.lock(&state, (unsigned)block * L * frameBytes, L * frameBytes, &p1, &p2, &l1, &l2);
        if (r != OK) return r;
        if (p1 && l1) r = ReadFromMixer(&state, p1, l1 / frameBytes);
        if (description.unlock) description.unlock(&state, p1, p2, l1, l2);
        if (r != OK) return r;
        if (++p->nextBlock >= ring) p->nextBlock = 0;
    }
    if (p->blockSemaphore) WavrOsSemaphoreSignal(p->blockSemaphore);
    return OK;
}

namespace {

void MixerThreadRoutine(void* self) {
    Output* o = static_cast<Output*>(self);
    OutputPolled* p = static_cast<OutputPolled*>(o);
    if (p->threadRunning) o->mixerPass();
}

}  // namespace

float Output::pollPeriodMs(unsigned blockLength, int rate) {
    float block = (float)blockLength * 1000.0f / (float)(rate > 0 ? rate : 48000);
    float period = block >= 20.0f ? 10.0f : block / 3.0f;
    return period < 1.0f ? 1.0f : period;
}

int Output::mixerThreadStart() {
    if (!description.polling) return OK;
    OutputPolled* p = static_cast<OutputPolled*>(this);
    unsigned sleep = (unsigned)pollPeriodMs(system->dspBlockLength, system->outputRate);
    bool onUpdate = system->initFlags & INIT_SYNCMIXERWITHUPDATE;
    p->mixOnUpdate = onUpdate;
    p->nextBlock = 0;
    p->threadRunning = true;
    return p->mixerThread.initThread("WAVR mixer thread", MixerThreadRoutine, this, 3, 0, onUpdate,
                                     onUpdate ? 0 : (int)sleep);
}

int Output::mixerThreadStop() {
    if (!description.polling) return OK;
    OutputPolled* p = static_cast<OutputPolled*>(this);
    p->threadRunning = false;
    return p->mixerThread.closeThread();
}

int Output::recordUpdate() {
    if (!recording || !recordSound || !description.recordGetPosition || !description.recordLock) return OK;
    unsigned devicePosition = 0;
    int r = description.recordGetPosition(&state, &devicePosition);
    if (r != OK) return r;
    int64_t diff = (int64_t)devicePosition - recordDevicePosition;
    if (diff < 0) diff += recordBufferLength;
    if (diff < 0 || (unsigned)diff > recordBufferLength) diff = 0;
    if (diff == 0) return OK;
    int channels = recordSound->channels;
    int format = recordSound->format;
    int deviceFormat = recordFormat != FORMAT_NONE ? recordFormat : format;
    unsigned frameBytes = 0, deviceFrameBytes = 0;
    WavrBytesFromSamples(1, &frameBytes, channels, format);
    WavrBytesFromSamples(1, &deviceFrameBytes, channels, deviceFormat);
    if (!frameBytes || !deviceFrameBytes) return ERR_FORMAT;
    unsigned remaining = (unsigned)diff;
    while (remaining) {
        unsigned n = remaining;
        if (recordDevicePosition + n > recordBufferLength) n = recordBufferLength - recordDevicePosition;
        void *p1 = nullptr, *p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        r = description.recordLock(&state, recordDevicePosition * deviceFrameBytes, n * deviceFrameBytes, &p1, &p2, &l1,
                                   &l2);
        if (r != OK) return r;
        if (p1 && l1) {
            if (deviceFormat == FORMAT_PCM8) {
                uint8_t* b = static_cast<uint8_t*>(p1);
                for (unsigned i = 0; i < l1; i++) b[i] = (uint8_t)(b[i] - 128);
            }
            void *s1 = nullptr, *s2 = nullptr;
            unsigned sl1 = 0, sl2 = 0;
            unsigned frames = l1 / deviceFrameBytes;
            unsigned bytes = frames * frameBytes;
            if (recordSound->lock(recordPosition * frameBytes, bytes, &s1, &s2, &sl1, &sl2) == OK) {
                // Each part of the sound takes its frames, converted when the ring's format differs.
                const uint8_t* from = static_cast<const uint8_t*>(p1);
                void* parts[2] = {s1, s2};
                unsigned lengths[2] = {sl1, sl2};
                unsigned done = 0;
                for (int k = 0; k < 2 && done < frames; k++) {
                    if (!parts[k]) continue;
                    unsigned take = lengths[k] / frameBytes;
                    if (take > frames - done) take = frames - done;
                    if (deviceFormat == format)
                        memcpy(parts[k], from + (size_t)done * deviceFrameBytes, (size_t)take * frameBytes);
                    else
                        convertSamples(parts[k], from + (size_t)done * deviceFrameBytes, format, deviceFormat,
                                       take * (unsigned)channels, 1, 1, 1.0f);
                    done += take;
                }
                recordSound->unlock(s1, s2, sl1, sl2);
            }
        }
        if (description.recordUnlock) description.recordUnlock(&state, p1, p2, l1, l2);
        recordPosition += n;
        if (recordPosition >= recordSound->length) {
            if (recordLoop) recordPosition = 0;
            else {
                system->recordStop();
                return OK;
            }
        }
        recordDevicePosition = (recordDevicePosition + n) % (recordBufferLength ? recordBufferLength : 1);
        remaining -= n;
    }
    return OK;
}

// ---- the software output ----

int OutputSoftware::release() {
    if (pool2D) pool2D->release();
    pool2D = pool3D = nullptr;
    if (channels) {
        for (int i = 0; i < numChannels; i++) {
            channels[i].close();
            channels[i].~ChannelSoftware();
        }
        WAVR_FREE(channels);
    }
    channels = nullptr;
    numChannels = 0;
    return Output::release();
}

int OutputSoftware::initChannels(int count) {
    if (!system) return ERR_UNINITIALISED;
    if (count == 0) return OK;
    ChannelPool* pool = WAVR_NEW(ChannelPool);
    if (!pool) return ERR_MEMORY;
    int r = pool->init(system, this, count);
    if (r != OK) {
        WavrDelete(pool);
        return r == ERR_INVALID_PARAM ? ERR_MEMORY : r;
    }
    pool2D = pool3D = pool;
    channels = static_cast<ChannelSoftware*>(WAVR_CALLOC(sizeof(ChannelSoftware) * count));
    if (!channels) return ERR_MEMORY;
    DSPI* parentUnit = system->channelGroupTarget;
    for (int i = 0; i < count; i++) {
        new (&channels[i]) ChannelSoftware();
        numChannels = i + 1;
        r = pool->setChannel(i, &channels[i], parentUnit);
        if (r != OK) return r;
    }
    return OK;
}

int OutputSoftware::createSample(unsigned mode, CodecWaveFormat* wf, SoundI** out) {
    if (!out) return ERR_INVALID_PARAM;
    if (wf && !WavrBitsFromFormat(wf->format) && wf->format != FORMAT_IMAADPCM && wf->format != FORMAT_XMA &&
        wf->format != FORMAT_MPEG)
        return ERR_FORMAT;
    SampleSoftware* s = static_cast<SampleSoftware*>(*out);
    bool made = false;
    if (!s) {
        s = WAVR_NEW(SampleSoftware);
        if (!s) return ERR_MEMORY;
        made = true;
    }
    if (wf) {
        unsigned bytes = 0, overhang = 0;
        if (wf->format == FORMAT_IMAADPCM || wf->format == FORMAT_XMA || wf->format == FORMAT_MPEG) {
            bytes = wf->lengthBytes;
        } else {
            if (WavrBytesFromSamples(wf->lengthPcm, &bytes, wf->channels, wf->format) != OK) {
                if (made) WavrDelete(s);
                return ERR_FORMAT;
            }
            WavrBytesFromSamples(4, &overhang, wf->channels, wf->format);
        }
        s->tailBytes = overhang;
        if (overhang > 8) {
            s->tailMemory = WAVR_CALLOC(overhang);
            if (!s->tailMemory) {
                if (made) WavrDelete(s);
                return ERR_MEMORY;
            }
            s->tailSave = static_cast<uint8_t*>(s->tailMemory);
        } else if (overhang) {
            s->tailSave = s->inlineTail;
        }
        if (!(mode & MODE_OPENMEMORY_POINT)) {
            // Guard frames on both sides for the interpolation kernels.
            uint64_t total = (uint64_t)bytes + 2ull * overhang + 16;
            if (total > 0xFFFFFFF0ull) {
                if (made) WavrDelete(s);
                return ERR_MEMORY;
            }
            s->dataMemory = WAVR_CALLOC((unsigned)total);
            if (!s->dataMemory) {
                if (s->tailMemory) WAVR_FREE(s->tailMemory);
                if (made) WavrDelete(s);
                return ERR_MEMORY;
            }
            s->data = reinterpret_cast<uint8_t*>(((uintptr_t)s->dataMemory + overhang + 15) & ~(uintptr_t)15);
        }
        s->dataBytes = bytes;
        s->format = wf->format;
        s->length = wf->lengthPcm;
        s->channels = wf->channels;
    }
    *out = s;
    return OK;
}

}  // namespace WAVR
