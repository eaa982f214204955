// Outputs without a device: the real-time no-sound output (mixes into a discarded ring on
// the mixer thread) and the non-real-time one (mixes one block per system update).
#include <cstring>

#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrOutputWave.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// ring holds blockLength * blockCount frames that nothing here reads back; rate serves the
// position alone.
struct NoSoundData {
    uint8_t* ring;
    unsigned ringBytes;
    int rate;
};

struct NoSoundNRTData {
    unsigned blockLength;
    void* block;
};

int CopyName(const char* name, char* out, int capacity) {
    // A caller may pass no buffer, and a capacity of zero or less writes nothing.
    if (!out) return OK;
    // At most the capacity; no terminator is added when the name is cut.
    for (int i = 0; i < capacity; i++) {
        out[i] = name[i];
        if (!name[i]) break;
    }
    return OK;
}

int OneDriver(OutputState*, int* count) {
    if (count) *count = 1;
    return OK;
}

int NoSoundName(OutputState*, int, char* name, int capacity) { return CopyName("NoSound Driver", name, capacity); }

int Caps(OutputState*, int, unsigned* caps) {
    // The bits are added to what the caller already has in *caps, not assigned.
    if (caps) *caps |= 0xFC;
    return OK;
}

int NoSoundInit(OutputState* s, int, unsigned, int* rate, int channels, int* format, int blockLength, int blockCount,
                void*) {
    NoSoundData* d = static_cast<NoSoundData*>(s->pluginData);
    unsigned frame = 0;
    if (WavrBytesFromSamples(1, &frame, channels, *format) != OK) return ERR_FORMAT;
    // Computed in 64 bits so that the limit below sees the true size. Four blocks of 1024 samples
    // in 16-bit stereo make 1024 * 4 * 4 = 16384 bytes.
    uint64_t bytes = (uint64_t)blockLength * blockCount * frame;
    // A ring of zero bytes is refused because NoSoundLock takes offsets modulo its size.
    if (!bytes || bytes > 0x7FFFFFFF) return ERR_MEMORY;
    d->ring = static_cast<uint8_t*>(WAVR_CALLOC((unsigned)bytes));
    if (!d->ring) return ERR_MEMORY;
    d->ringBytes = (unsigned)bytes;
    d->rate = *rate;
    return OK;
}

int NoSoundClose(OutputState* s) {
    NoSoundData* d = static_cast<NoSoundData*>(s->pluginData);
    if (d->ring) WAVR_FREE(d->ring);
    d->ring = nullptr;
    // The zero size makes a later NoSoundLock return ERR_UNINITIALISED instead of handing out the
    // freed ring.
    d->ringBytes = 0;
    return OK;
}

// With no device to ask, the clock plays its part: at 48000 Hz, 2500 ms gives position 120000. The
// product needs 64 bits; the result is a running sample count that is not reduced to the ring's
// length.
int NoSoundGetPosition(OutputState* s, unsigned* position) {
    NoSoundData* d = static_cast<NoSoundData*>(s->pluginData);
    uint64_t ms = WavrOsClockMs();
    *position = (unsigned)((uint64_t)d->rate * ms / 1000u);
    return OK;
}

int NoSoundLock(OutputState* s, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    NoSoundData* d = static_cast<NoSoundData*>(s->pluginData);
    if (!d->ringBytes) return ERR_UNINITIALISED;
    WavrRingLock(d->ring, d->ringBytes, offset % d->ringBytes, length, p1, p2, l1, l2);
    return OK;
}

int NoSoundUnlock(OutputState*, void*, void*, unsigned, unsigned) { return OK; }

int NRTInit(OutputState* s, int, unsigned, int* rate, int channels, int* format, int blockLength, int, void*) {
    NoSoundNRTData* d = static_cast<NoSoundNRTData*>(s->pluginData);
    unsigned bytes = 0;
    if (WavrBytesFromSamples((unsigned)blockLength, &bytes, channels, *format) != OK) return ERR_FORMAT;
    // At least one byte is requested, so a null result means that memory ran out and not that the
    // block was empty.
    d->block = WAVR_CALLOC(bytes ? bytes : 1);
    if (!d->block) return ERR_MEMORY;
    d->blockLength = (unsigned)blockLength;
    return OK;
}

int NRTClose(OutputState* s) {
    NoSoundNRTData* d = static_cast<NoSoundNRTData*>(s->pluginData);
    if (d->block) WAVR_FREE(d->block);
    d->block = nullptr;
    return OK;
}

// Output time advances by one block for each call and not with the clock. Each mix overwrites the
// last, as nothing here keeps the block.
int NRTUpdate(OutputState* s) {
    NoSoundNRTData* d = static_cast<NoSoundNRTData*>(s->pluginData);
    if (!d->block) return ERR_UNINITIALISED;
    return s->readFromMixer(s, d->block, d->blockLength);
}

}  // namespace

const OutputDescription* WavrOutputNoSoundDescription() {
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid.
    static OutputDescription d = [] {
        OutputDescription x{};
        x.name = "WAVR NoSound Output";
        x.version = 0x10100;
        x.polling = 1;
        x.getNumDrivers = OneDriver;
        x.getDriverName = NoSoundName;
        x.getDriverCaps = Caps;
        x.init = NoSoundInit;
        x.close = NoSoundClose;
        x.getPosition = NoSoundGetPosition;
        x.lock = NoSoundLock;
        x.unlock = NoSoundUnlock;
        x.type = OUTPUTTYPE_NOSOUND;
        // The size of the instance behind pluginData, which the functions above cast to
        // NoSoundData; the assertion below keeps the struct within it.
        x.instanceSize = 968;
        return x;
    }();
    static_assert(sizeof(NoSoundData) <= 968, "fits its instance");
    return &d;
}

// This output gives no lock, unlock or position and leaves polling at zero: all its mixing comes
// from NRTUpdate.
const OutputDescription* WavrOutputNoSoundNRTDescription() {
    static OutputDescription d = [] {
        OutputDescription x{};
        x.name = "WAVR NoSound Output - Non real-time";
        x.version = 0x10100;
        x.getNumDrivers = OneDriver;
        x.getDriverName = NoSoundName;
        x.getDriverCaps = Caps;
        x.init = NRTInit;
        x.close = NRTClose;
        x.update = NRTUpdate;
        x.type = OUTPUTTYPE_NOSOUND_NRT;
        x.instanceSize = 664;
        return x;
    }();
    static_assert(sizeof(NoSoundNRTData) <= 664, "fits its instance");
    return &d;
}

}  // namespace WAVR
