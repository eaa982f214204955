// The WAV-writer output: mixes one block per system update and appends it to a WAV file.
#include <cstdio>
#include <cstring>

#include "Host/Os/OsEndian.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// The state of one writer, kept in the output's plug-in area. Init fills in the format and the
// block, Start opens the file, Update adds to dataBytes, and Stop writes the final header and
// closes the file.
struct WavWriterData {
    unsigned blockLength;
    unsigned blockBytes;
    void* block;
    char fileName[256];
    int rate;
    int format;
    int channels;
    int bits;
    unsigned dataBytes;
    FILE* file;
};

// The 68-byte header for the data written so far.
void BuildHeader(const WavWriterData* d, uint8_t h[68]) {
    static const uint8_t kFloatGuid[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    static const uint8_t kPcmGuid[16] = {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    memset(h, 0, 68);
    bool isFloat = d->format == FORMAT_PCMFLOAT;
    // Float with more than 2 channels takes the extensible tag 0xFFFE and float with 1 or 2
    // channels takes tag 3. Integer samples take tag 1 whatever the channel count.
    unsigned tag = isFloat && d->channels > 2 ? 0xFFFE : isFloat ? 3 : 1;
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes, so it is 68 - 8 = 60 plus the samples.
    OsStoreLe32(h + 4, d->dataBytes + 60);
    memcpy(h + 8, "WAVE", 4);
    memcpy(h + 12, "fmt ", 4);
    // The format chunk is 40 bytes for every tag, so the samples always begin at byte 68. For tags
    // 1 and 3 the extension bytes stay zero from the memset.
    OsStoreLe32(h + 16, 40);
    OsStoreLe16(h + 20, tag);
    OsStoreLe16(h + 22, (unsigned)d->channels);
    OsStoreLe32(h + 24, (unsigned)d->rate);
    OsStoreLe32(h + 28, (unsigned)(d->bits * d->rate * d->channels / 8));
    OsStoreLe16(h + 32, (unsigned)(d->bits * d->channels / 8));
    OsStoreLe16(h + 34, (unsigned)d->bits);
    if (tag == 0xFFFE) {
        OsStoreLe16(h + 36, 22);
        OsStoreLe16(h + 38, (unsigned)d->bits);
        memcpy(h + 44, isFloat ? kFloatGuid : kPcmGuid, 16);
    }
    memcpy(h + 60, "data", 4);
    OsStoreLe32(h + 64, d->dataBytes);
}

int OneDriver(OutputState*, int* count) {
    if (count) *count = 1;
    return OK;
}

int DriverName(OutputState*, int, char* name, int capacity) {
    static const char kName[] = "wavroutput.wav";
    // The copy ends with the terminator or at `capacity`, so it never reads past kName.
    for (int i = 0; name && i < capacity; i++) {
        name[i] = kName[i];
        if (!kName[i]) break;
    }
    return OK;
}

int Caps(OutputState*, int, unsigned* caps) {
    // The bits are added to what the caller already has. 0xFC is the sum of the six format bits
    // the waveform-audio output probes for, 0x4 to 0x80.
    if (caps) *caps |= 0xFC;
    return OK;
}

// Takes rate, format, channels and bits from the system's software mix, not from the arguments, so
// that the header describes what the mixer delivers. `extra`, when given, is the file name. The
// file itself is opened only in Start.
int Init(OutputState* s, int, unsigned, int* rate, int channels, int* format, int blockLength, int, void* extra) {
    WavWriterData* d = static_cast<WavWriterData*>(s->pluginData);
    Output* o = Output::fromState(s);
    int outChannels = channels;
    o->system->getSoftwareFormat(&d->rate, &d->format, &outChannels, nullptr, nullptr, &d->bits);
    d->channels = outChannels;
    d->blockLength = (unsigned)blockLength;
    unsigned bytes = 0;
    if (WavrBytesFromSamples(d->blockLength, &bytes, d->channels, d->format) != OK) return ERR_FORMAT;
    d->blockBytes = bytes;
    // At least one byte is requested, so a null block means that memory ran out or Close has run.
    d->block = WAVR_CALLOC(bytes ? bytes : 1);
    if (!d->block) return ERR_MEMORY;
    const char* name = extra ? static_cast<const char*>(extra) : "wavroutput.wav";
    WavrStrNCpy(d->fileName, name, 255);
    d->fileName[255] = 0;
    d->dataBytes = 0;
    return OK;
}

// Frees only the mix block. The file belongs to Start and Stop.
int Close(OutputState* s) {
    WavWriterData* d = static_cast<WavWriterData*>(s->pluginData);
    if (d->block) WAVR_FREE(d->block);
    d->block = nullptr;
    return OK;
}

// Opening with "wb" empties an existing file of that name. The header written here has a data size
// of 0 and holds the first 68 bytes until Stop writes the real sizes over it.
int Start(OutputState* s) {
    WavWriterData* d = static_cast<WavWriterData*>(s->pluginData);
    d->file = fopen(d->fileName, "wb");
    if (!d->file) return ERR_FILE_NOT_FOUND;
    d->dataBytes = 0;
    uint8_t h[68];
    BuildHeader(d, h);
    fwrite(h, 1, 68, d->file);
    return OK;
}

int Update(OutputState* s) {
    WavWriterData* d = static_cast<WavWriterData*>(s->pluginData);
    if (!d->block) return ERR_UNINITIALISED;
    int r = s->readFromMixer(s, d->block, d->blockLength);
    if (r != OK) return r;
    // WAV files hold 8-bit samples unsigned (silence 0x80); the mixer makes them signed.
    if (d->format == FORMAT_PCM8) {
        uint8_t* b = static_cast<uint8_t*>(d->block);
        // Flipping the top bit moves the range by 128: -128 (0x80) becomes 0, 0 becomes 0x80 and
        // 127 becomes 0xFF.
        for (unsigned i = 0; i < d->blockBytes; i++) b[i] ^= 0x80;
    }
    // Only a block written in full is added to the size that the header will state.
    if (d->file && fwrite(d->block, 1, d->blockBytes, d->file) == d->blockBytes) d->dataBytes += d->blockBytes;
    return OK;
}

// Writes the header again at offset 0, now with the final dataBytes. It has the same 68 bytes as
// the first one, so no sample is overwritten. Without an open file there is nothing to finish, so
// a second call does no harm.
int Stop(OutputState* s) {
    WavWriterData* d = static_cast<WavWriterData*>(s->pluginData);
    if (!d->file) return OK;
    uint8_t h[68];
    BuildHeader(d, h);
    fseek(d->file, 0, SEEK_SET);
    fwrite(h, 1, 68, d->file);
    fclose(d->file);
    d->file = nullptr;
    return OK;
}

int GetHandle(OutputState* s, void** handle) {
    if (handle) *handle = static_cast<WavWriterData*>(s->pluginData)->file;
    return OK;
}

}  // namespace

const OutputDescription* WavrOutputWavWriterDescription() {
    static OutputDescription d = [] {
        OutputDescription x{};
        x.name = "WAVR WavWriter Output - Non real-time";
        x.version = 0x10100;
        x.getNumDrivers = OneDriver;
        x.getDriverName = DriverName;
        x.getDriverCaps = Caps;
        x.init = Init;
        x.close = Close;
        x.update = Update;
        x.getHandle = GetHandle;
        x.start = Start;
        x.stop = Stop;
        x.type = OUTPUTTYPE_WAVWRITER_NRT;
        // createOutput reserves this many bytes behind the Output object for WavWriterData. The
        // assertion below stops the build if the struct outgrows them.
        x.instanceSize = 952;
        return x;
    }();
    static_assert(sizeof(WavWriterData) <= 952, "fits its instance");
    return &d;
}

}  // namespace WAVR
