// The codec base and the user reader codec.
#include "Snd/Wavr/WavrCodec.h"

#include <cstddef>
#include <cstring>

#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrTag.h"

namespace WAVR {

Codec::Codec() {
    state.fileRead = FileRead;
    state.fileSeek = FileSeek;
    state.metadata = Metadata;
    state.owner = this;
}

Codec::~Codec() = default;

Codec* Codec::fromState(CodecState* s) {
    return s ? s->owner : nullptr;
}

int Codec::FileRead(void* file, void* buffer, unsigned size, unsigned* read, void*) {
    if (!file) return ERR_INVALID_PARAM;
    return static_cast<WavrFile*>(file)->read(buffer, 1, size, read);
}

int Codec::FileSeek(void* file, unsigned position, void*) {
    if (!file) return ERR_INVALID_PARAM;
    return static_cast<WavrFile*>(file)->seek((int)position, 0);
}

int Codec::Metadata(CodecState* s, int type, const char* name, const void* data, unsigned length, int dataType,
                    int unique) {
    Codec* c = fromState(s);
    if (!c->tags) {
        c->tags = WAVR_NEW(WavrTagList);
        if (!c->tags) return ERR_MEMORY;
    }
    return c->tags->add(type, name, data, length, dataType, unique == 1);
}

int Codec::DefaultGetWaveFormat(CodecState* s, int index, CodecWaveFormat* out) {
    if (!s->waveFormat) return ERR_INTERNAL;
    if (index < 0 || (index > 0 && s->numSubsounds == 0) || (s->numSubsounds && index >= s->numSubsounds))
        return ERR_INVALID_PARAM;
    memcpy(out, &s->waveFormat[index], sizeof(CodecWaveFormat));
    return OK;
}

int Codec::release() {
    if (description.close) description.close(&state);
    if (file) {
        file->close();
        WavrDelete(file);
        file = nullptr;
    }
    if (soundType == 8 && ownedMemory) WAVR_FREE(ownedMemory);
    ownedMemory = nullptr;
    if (tags) WavrDelete(tags);
    tags = nullptr;
    WavrDelete(this);
    return OK;
}

int Codec::read(void* buffer, unsigned size, unsigned* bytesRead) {
    unsigned delivered = 0;
    int r = OK;
    if (!description.read) {
        if (bytesRead) *bytesRead = 0;
        return ERR_UNSUPPORTED;
    }
    if (decodeBuffer && decodeBufferSize) {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        while (delivered < size) {
            if (decodeReadPos == 0) {
                unsigned got = 0;
                r = description.read(&state, decodeBuffer, decodeBufferSize, &got);
                decodeBytesValid = got > decodeBufferSize ? decodeBufferSize : got;
            }
            unsigned avail = decodeBytesValid > decodeReadPos ? decodeBytesValid - decodeReadPos : 0;
            unsigned n = size - delivered < avail ? size - delivered : avail;
            if (n) memcpy(out + delivered, decodeBuffer + decodeReadPos, n);
            delivered += n;
            decodeReadPos += n;
            if (decodeReadPos >= decodeBytesValid) decodeReadPos = 0;
            if (n == 0 || (r != OK && decodeReadPos == 0)) break;
        }
    } else {
        r = description.read(&state, buffer, size, &delivered);
        if (delivered > size) delivered = size;
    }
    if (bytesRead) *bytesRead = delivered;
    if (r == OK && file) {
        WavrTagList* fileTags = nullptr;
        if (file->getTags(&fileTags) == OK && fileTags) {
            if (!tags) tags = WAVR_NEW(WavrTagList);
            if (tags) tags->merge(fileTags);
        }
    }
    return r;
}

int Codec::getLength(unsigned* length, unsigned unit) {
    if (!length) return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_RAWBYTES) {
        CodecWaveFormat wf;
        int r = getWaveFormat(currentSubsound, &wf);
        if (r != OK) return r;
        *length = wf.lengthBytes;
        return OK;
    }
    if (!description.getLength) {
        *length = 0;
        return ERR_UNSUPPORTED;
    }
    return description.getLength(&state, length, unit);
}

int Codec::getPosition(unsigned* position, unsigned unit) {
    if (!position) return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_RAWBYTES) {
        unsigned p = 0;
        int r = file ? file->tell(&p) : ERR_INVALID_PARAM;
        if (r != OK) {
            *position = 0;
            return r;
        }
        *position = p > dataOffset ? p - dataOffset : 0;
        return OK;
    }
    if (!(description.timeUnits & unit)) return ERR_FORMAT;
    if (!description.getPosition) return ERR_UNSUPPORTED;
    return description.getPosition(&state, position, unit);
}

int Codec::getWaveFormat(int index, CodecWaveFormat* out) {
    if (!out) return ERR_INVALID_PARAM;
    if (description.getWaveFormat) return description.getWaveFormat(&state, index, out);
    return DefaultGetWaveFormat(&state, index, out);
}

int Codec::setPosition(int subsound, unsigned position, unsigned unit) {
    if (state.numSubsounds && subsound >= state.numSubsounds) return ERR_INVALID_PARAM;
    if (!description.setPosition) return ERR_UNSUPPORTED;
    if (subsound < 0) subsound = currentSubsound;
    if (!state.numSubsounds) subsound = 0;
    CodecWaveFormat wf;
    int r = getWaveFormat(subsound, &wf);
    if (r != OK) return r;
    unsigned units = description.timeUnits;
    if (!(units & unit)) {
        // Convert to a unit the codec supports: PCM samples, then PCM bytes, then ms.
        unsigned samples = position;
        if (unit == TIMEUNIT_PCMBYTES) {
            unsigned s = 0;
            WavrSamplesFromBytes(position, &s, wf.channels ? wf.channels : 1, wf.format);
            samples = s;
        } else if (unit == TIMEUNIT_MS) {
            samples = (unsigned)((double)position * wf.frequency * 0.001);
        } else if (unit != TIMEUNIT_PCM) {
            return ERR_FORMAT;
        }
        if (units & TIMEUNIT_PCM) {
            position = samples;
            unit = TIMEUNIT_PCM;
        } else if (units & TIMEUNIT_PCMBYTES) {
            unsigned b = 0;
            WavrBytesFromSamples(samples, &b, wf.channels, wf.format);
            position = b;
            unit = TIMEUNIT_PCMBYTES;
        } else if (units & TIMEUNIT_MS) {
            position = wf.frequency ? (unsigned)((double)samples / wf.frequency * 1000.0) : 0;
            unit = TIMEUNIT_MS;
        }
        if (!(units & unit)) return ERR_FORMAT;
    }
    decodeReadPos = 0;
    decodeBytesValid = 0;
    r = description.setPosition(&state, subsound, position, unit);
    if (r == ERR_FILE_EOF) r = OK;
    if (r == OK) currentSubsound = subsound;
    return r;
}

// ---- the user reader codec ----

namespace {

struct UserCodecData {
    CodecWaveFormat waveFormat;
};

int UserOpen(CodecState* s, unsigned mode, CreateSoundExInfo* ex) {
    Codec* c = Codec::fromState(s);
    c->soundType = CODEC_USER;
    if (c->tags) c->tags->clear();
    s->numSubsounds = 0;
    int r = s->fileSeek(s->fileHandle, 0, nullptr);
    if (r != OK) return r;
    if (!ex || ex->format < FORMAT_PCM8 || ex->format > FORMAT_PCMFLOAT || ex->numChannels <= 0) return ERR_FORMAT;
    UserCodecData* d = static_cast<UserCodecData*>(s->pluginData);
    CodecWaveFormat& wf = d->waveFormat;
    memset(&wf, 0, sizeof wf);
    wf.lengthBytes = s->fileSize;
    c->dataOffset = 0;
    wf.format = ex->format;
    wf.channels = ex->numChannels;
    wf.frequency = ex->defaultFrequency;
    unsigned samples = 0;
    WavrSamplesFromBytes(ex->length, &samples, ex->numChannels, ex->format);
    wf.lengthPcm = samples;
    wf.blockAlign = ex->numChannels * 16 / 8;
    s->waveFormat = &wf;
    return OK;
}

int UserClose(CodecState*) { return OK; }

int UserRead(CodecState*, void*, unsigned size, unsigned* read) {
    *read = size;
    return OK;
}

int UserSetPosition(CodecState*, int, unsigned, unsigned) { return OK; }

}  // namespace

CodecDescription* WavrCodecUserDescription() {
    static CodecDescription d = [] {
        CodecDescription x{};
        x.name = "WAVR User Reader Codec";
        x.version = 0x10100;
        x.timeUnits = TIMEUNIT_PCM;
        x.open = UserOpen;
        x.close = UserClose;
        x.read = UserRead;
        x.setPosition = UserSetPosition;
        x.type = CODEC_USER;
        x.instanceSize = 528;
        return x;
    }();
    static_assert(sizeof(UserCodecData) <= 528, "the user reader's data fits its instance");
    return &d;
}

}  // namespace WAVR
