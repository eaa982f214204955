// The raw codec: headerless PCM whose format the caller describes.
#include <cstring>

#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrSound.h"

namespace WAVR {

namespace {

struct RawData {
    CodecWaveFormat waveFormat;
};

int RawOpen(CodecState* s, unsigned mode, CreateSoundExInfo* ex) {
    Codec* c = Codec::fromState(s);
    RawData* d = static_cast<RawData*>(s->pluginData);
    c->soundType = CODEC_RAW;
    s->numSubsounds = 0;
    CodecWaveFormat& wf = d->waveFormat;
    memset(&wf, 0, sizeof wf);
    s->waveFormat = &wf;
    int r = s->fileSeek(s->fileHandle, 0, nullptr);
    if (r != OK) return r;
    wf.lengthBytes = s->fileSize;
    c->dataOffset = 0;
    if ((mode & MODE_SOFTWARE) && (mode & MODE_CREATECOMPRESSEDSAMPLE)) return ERR_FORMAT;
    if (!ex || ex->format < FORMAT_PCM8 || ex->format > FORMAT_PCMFLOAT || ex->numChannels <= 0) return ERR_FORMAT;
    wf.format = ex->format;
    wf.channels = ex->numChannels;
    wf.frequency = ex->defaultFrequency;
    unsigned samples = 0;
    WavrSamplesFromBytes(wf.lengthBytes, &samples, wf.channels, wf.format);
    wf.lengthPcm = samples;
    // One frame of the real format: an alignment of two bytes per channel whatever the
    // format would land seeks of 8-, 24- and 32-bit data between samples.
    wf.blockAlign = wf.channels * WavrBitsFromFormat(wf.format) / 8;
    return OK;
}

int RawClose(CodecState*) { return OK; }

int RawRead(CodecState* s, void* buffer, unsigned size, unsigned* read) {
    RawData* d = static_cast<RawData*>(s->pluginData);
    WavrFile* f = static_cast<WavrFile*>(s->fileHandle);
    if (d->waveFormat.format == FORMAT_PCM16) {
        unsigned elements = 0;
        int r = f->read(buffer, 2, size / 2, &elements);
        *read = elements * 2;
        return r;
    }
    return f->read(buffer, 1, size, read);
}

int RawSetPosition(CodecState* s, int, unsigned position, unsigned unit) {
    Codec* c = Codec::fromState(s);
    RawData* d = static_cast<RawData*>(s->pluginData);
    if (unit == TIMEUNIT_RAWBYTES) return s->fileSeek(s->fileHandle, c->dataOffset + position, nullptr);
    const CodecWaveFormat& wf = d->waveFormat;
    uint64_t bytes = wf.lengthPcm ? (uint64_t)position * wf.lengthBytes / wf.lengthPcm : 0;
    if (wf.blockAlign > 0) bytes -= bytes % (unsigned)wf.blockAlign;
    return s->fileSeek(s->fileHandle, (unsigned)(c->dataOffset + bytes), nullptr);
}

int RawCanPoint(CodecState*) { return OK; }

}  // namespace

const CodecDescription* WavrCodecRawDescription() {
    static CodecDescription d = [] {
        CodecDescription x{};
        x.name = "WAVR Raw Codec";
        x.version = 0x10100;
        x.timeUnits = TIMEUNIT_PCM | TIMEUNIT_RAWBYTES;
        x.open = RawOpen;
        x.close = RawClose;
        x.read = RawRead;
        x.setPosition = RawSetPosition;
        x.canPointToPcm = RawCanPoint;
        x.type = CODEC_RAW;
        x.instanceSize = 532;
        return x;
    }();
    static_assert(sizeof(RawData) <= 532, "the raw codec's data fits its instance");
    return &d;
}

}  // namespace WAVR
