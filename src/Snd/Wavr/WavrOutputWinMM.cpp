// The waveform-audio output: the software mix plays from one endlessly looping buffer that
// the mixer thread of the output base refills ahead of the play position, and recording fills
// a ring of 100 blocks of 5 ms that a record thread of its own hands back to the driver.
#include <atomic>
#include <cstring>

#include "Host/Audio/HostWave.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrOutputWave.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// 100 blocks of 5 ms make a ring of half a second.
const int kRecordBlocks = 100;

struct Header {
    HostWaveHeader header;
    uint8_t* data;  // kept beside the header: the driver may change the header's own
};

// The state of one device output, for playing and recording. A handle of 0 means that the device
// is not open; the close paths test for that and set it back.
struct Winmm {
    bool playing;
    intptr_t waveOut;
    uint8_t* buffer;
    Header* headers;
    int headerCount;
    unsigned bufferBytes;
    intptr_t waveIn;
    bool recording;
    unsigned recordHead;  // written by the record thread only
    unsigned recordDone;  // written by the driver's callback only
    Header recordHeaders[kRecordBlocks];
    WavrThread* recordThread;
    uint8_t* recordBuffer;
    // Bytes in one 5 ms block. With recordBlockAlign, the bytes in one frame, it turns block
    // counts into frame positions.
    unsigned recordBlockBytes;
    unsigned recordBlockAlign;
};

Winmm* Data(OutputState* s) { return static_cast<Winmm*>(s->pluginData); }

// The fields the driver's thread, the record thread and the caller share.
std::atomic_ref<bool> Recording(Winmm* d) { return std::atomic_ref<bool>(d->recording); }
std::atomic_ref<unsigned> Head(Winmm* d) { return std::atomic_ref<unsigned>(d->recordHead); }
std::atomic_ref<unsigned> Done(Winmm* d) { return std::atomic_ref<unsigned>(d->recordDone); }

int GetNumDrivers(OutputState*, int* count) {
    if (!count) return ERR_INVALID_PARAM;
    *count = (int)HostWaveOutGetNumDevs();
    return OK;
}

// Copies a product name up to and including its terminator, at most `limit` characters.
void CopyName(const char* from, char* to, int limit) {
    for (int i = 0; i < limit; i++) {
        to[i] = from[i];
        if (!from[i]) break;
    }
}

int GetDriverName(OutputState*, int id, char* name, int capacity) {
    if (name && capacity > 0) {
        // Zeroed first, so the name comes out empty if the query writes nothing.
        char product[32] = {};
        HostWaveOutGetName((unsigned)id, product);
        CopyName(product, name, capacity);
    }
    return OK;
}

// Finds the formats by trying them: each probe opens the device at 44100 Hz and closes it at once.
// Any failure to open leaves the bit clear, so a device that cannot be opened at the moment
// reports fewer formats.
int GetDriverCaps(OutputState*, int id, unsigned* caps) {
    struct Probe {
        int format, channels;
        unsigned bit;
    };
    static const Probe kProbes[] = {{FORMAT_PCM16, 8, 0x4},  {FORMAT_PCM8, 2, 0x8},  {FORMAT_PCM16, 2, 0x10},
                                    {FORMAT_PCM24, 2, 0x20}, {FORMAT_PCM32, 2, 0x40}, {FORMAT_PCMFLOAT, 2, 0x80}};
    unsigned found = 0;
    for (const Probe& p : kProbes) {
        HostWaveFormat f = WavrWaveFormat(p.channels, p.format, 44100, false);
        intptr_t handle = 0;
        if (HostWaveOutOpen(&handle, id, &f) != HOST_MM_OK) continue;
        HostWaveOutClose(handle);
        found |= p.bit;
    }
    if (caps) *caps = found;
    return OK;
}

// Undoes Init in reverse. The headers are unprepared while the device is still open and their
// memory still exists, then the memory is freed and the device closed. Stop has to come first when
// the buffer is playing, since a header still queued at the driver cannot be unprepared.
int Close(OutputState* s) {
    Winmm* d = Data(s);
    for (int i = 0; i < d->headerCount; i++) {
        HostWaveOutUnprepare(d->waveOut, &d->headers[i].header);
        d->headers[i].header.flags &= ~HOST_WHDR_PREPARED;
    }
    d->headerCount = 0;
    if (d->headers) WAVR_FREE(d->headers);
    d->headers = nullptr;
    if (d->buffer) WAVR_FREE(d->buffer);
    d->buffer = nullptr;
    if (d->waveOut) HostWaveOutClose(d->waveOut);
    d->waveOut = 0;
    return OK;
}

// Opens the device with the mix format, then makes one buffer as large as the whole DSP buffer and
// prepares it as a loop. Nothing plays until Start queues the header.
int Init(OutputState* s, int driver, unsigned, int* rate, int channels, int* format, int, int, void*) {
    Winmm* d = Data(s);
    Output* o = Output::fromState(s);
    if (!rate || !format || !o->system) return ERR_INVALID_PARAM;
    HostWaveFormat f = WavrWaveFormat(channels, *format, *rate, false);
    int r = HostWaveOutOpen(&d->waveOut, driver, &f);
    if (r != HOST_MM_OK) {
        // Cleared so that a later Close does not try to close a device that never opened.
        d->waveOut = 0;
        return r == HOST_MM_BADFORMAT ? ERR_FORMAT : r == HOST_MM_ALLOCATED ? ERR_OUTPUT_ALLOCATED : ERR_OUTPUT_INIT;
    }
    unsigned length = 0;
    int count = 0;
    o->system->getDSPBufferSize(&length, &count);
    // The buffer holds all DSP blocks together: 4 blocks of 1024 samples in 16-bit stereo give
    // 4096 * 4 = 16384 bytes.
    WavrBytesFromSamples(length * (unsigned)count, &d->bufferBytes, channels, *format);
    d->headerCount = 1;
    d->buffer = static_cast<uint8_t*>(WAVR_CALLOC(d->bufferBytes));
    d->headers = static_cast<Header*>(WAVR_CALLOC(sizeof(Header) * (unsigned)d->headerCount));
    if (!d->buffer || !d->headers || !d->bufferBytes) {
        Close(s);
        return ERR_MEMORY;
    }
    unsigned part = d->bufferBytes / (unsigned)d->headerCount;
    for (int i = 0; i < d->headerCount; i++) {
        Header& h = d->headers[i];
        h.data = d->buffer + (size_t)part * i;
        h.header.data = h.data;
        h.header.length = part;
        // The same header begins and ends the loop, so the driver plays this one buffer over and
        // over without being given it again. The loop count is the largest the field can hold.
        h.header.flags = HOST_WHDR_BEGINLOOP | HOST_WHDR_ENDLOOP;
        h.header.loops = 0xFFFFFFFFu;
        h.header.user = (uintptr_t)i;
        if (HostWaveOutPrepare(d->waveOut, &h.header) != HOST_MM_OK) {
            d->playing = false;
            return ERR_OUTPUT_BUFFER;
        }
    }
    return OK;
}

int GetHandle(OutputState* s, void** handle) {
    if (!handle) return ERR_INVALID_PARAM;
    *handle = reinterpret_cast<void*>(Data(s)->waveOut);
    return OK;
}

// The mixer thread is started before the header is queued, so if the thread fails to start nothing
// has been handed to the driver.
int Start(OutputState* s) {
    Winmm* d = Data(s);
    int r = Output::fromState(s)->mixerThreadStart();
    if (r != OK) return r;
    d->playing = true;
    for (int i = 0; i < d->headerCount; i++) {
        if (HostWaveOutWrite(d->waveOut, &d->headers[i].header) != HOST_MM_OK) {
            d->playing = false;
            return ERR_OUTPUT_DRIVER_CALL;
        }
    }
    return OK;
}

int Stop(OutputState* s) {
    Winmm* d = Data(s);
    Output::fromState(s)->mixerThreadStop();
    d->playing = false;
    // The reset takes the looping header back from the driver, which has to happen before Close
    // can unprepare it.
    HostWaveOutReset(d->waveOut);
    return OK;
}

// Turns the device's byte position into sample frames using the system's software format. The
// result is not reduced to the buffer length.
int GetPosition(OutputState* s, unsigned* position) {
    if (!position) return ERR_INVALID_PARAM;
    Output* o = Output::fromState(s);
    uint32_t bytes = 0;
    if (HostWaveOutGetPosition(Data(s)->waveOut, &bytes) != HOST_MM_OK) return ERR_OUTPUT_DRIVER_CALL;
    int rate = 0, format = 0, channels = 0;
    o->system->getSoftwareFormat(&rate, &format, &channels, nullptr, nullptr, nullptr);
    int bits = WavrBitsFromFormat(format);
    *position = bits && channels ? (unsigned)((uint64_t)bytes * 8 / (unsigned)bits / (unsigned)channels) : 0;
    return OK;
}

int Lock(OutputState* s, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    Winmm* d = Data(s);
    // The size is the divisor in the next step, so it must not be zero. The remainder lets the
    // caller pass an offset beyond the buffer, while WavrRingLock itself needs one inside it.
    if (!d->bufferBytes) return ERR_UNINITIALISED;
    WavrRingLock(d->buffer, d->bufferBytes, offset % d->bufferBytes, length, p1, p2, l1, l2);
    return OK;
}

// ---- recording ----

int RecordGetNumDrivers(OutputState*, int* count) {
    if (!count) return ERR_INVALID_PARAM;
    *count = (int)HostWaveInGetNumDevs();
    return OK;
}

int RecordGetDriverInfo(OutputState*, int id, char* name, int capacity, uint8_t*) {
    if (name && capacity > 0) {
        char product[32] = {};
        HostWaveInGetName((unsigned)id, product);
        // One place is kept for the terminator, so a long name is cut but always ends. A capacity
        // of 1 gives an empty string.
        CopyName(product, name, capacity - 1);
        name[capacity - 1] = 0;
    }
    return OK;
}

// Runs on the driver's thread for every message, and only counts a filled block and wakes the
// record thread. The wave calls are left to that thread because they may deadlock when made from
// inside the callback. Blocks that come back while recording is off, as they do on a reset, are
// not counted.
void RecordCallback(intptr_t, unsigned message, void* user, HostWaveHeader*) {
    Winmm* d = static_cast<Winmm*>(user);
    if (message != HOST_WIM_DATA || !Recording(d).load()) return;
    Done(d).fetch_add(1);
    if (d->recordThread) d->recordThread->wakeupThread();
}

// Hands the block before the one just filled back to the driver, so that 99 blocks are
// always queued and the filled one stays out of the driver's hands while it is read.
void RecordService(void* self) {
    Winmm* d = static_cast<Winmm*>(self);
    // Head and Done count blocks since the start and are reduced to the ring only for indexing.
    // Several blocks may have been filled by one wakeup, so the loop runs until Head catches up or
    // recording is switched off.
    while (Recording(d).load() && Head(d).load() < Done(d).load()) {
        int i = (int)(Head(d).load() % kRecordBlocks);
        HostWaveInUnprepare(d->waveIn, &d->recordHeaders[i].header);
        // In the first round i is 0 and j is 99, the block RecordStart held back. In the next, i
        // is 1 and j is 0, which the round before unprepared, so its header is free to be
        // rewritten.
        int j = i == 0 ? kRecordBlocks - 1 : i - 1;
        HostWaveHeader& h = d->recordHeaders[j].header;
        h.flags = 0;
        h.data = d->recordHeaders[j].data;
        HostWaveInPrepare(d->waveIn, &h);
        HostWaveInAddBuffer(d->waveIn, &h);
        Head(d).fetch_add(1);
    }
}

// Unprepares the headers while the device is open and before their memory goes. Everything is
// cleared on the way, so a second call finds nothing left to free.
void FreeRecording(Winmm* d) {
    for (Header& h : d->recordHeaders) {
        if (h.header.flags & HOST_WHDR_PREPARED) HostWaveInUnprepare(d->waveIn, &h.header);
        h.data = nullptr;
        h.header = HostWaveHeader{};
    }
    if (d->waveIn) HostWaveInClose(d->waveIn);
    d->waveIn = 0;
    if (d->recordBuffer) WAVR_FREE(d->recordBuffer);
    d->recordBuffer = nullptr;
}

// The order matters. Clearing the flag first stops the counting and the service loop, closing the
// thread keeps it from queueing blocks again after the reset, and the reset gets the remaining
// blocks back from the driver so that they can be unprepared.
int RecordStop(OutputState* s) {
    Winmm* d = Data(s);
    Recording(d).store(false);
    if (d->recordThread) {
        d->recordThread->closeThread();
        WavrDelete(d->recordThread);
        d->recordThread = nullptr;
    }
    if (d->waveIn) HostWaveInReset(d->waveIn);
    FreeRecording(d);
    return OK;
}

int RecordStart(OutputState* s, SoundI* sound, bool) {
    Winmm* d = Data(s);
    Output* o = Output::fromState(s);
    if (!sound) return ERR_INVALID_PARAM;
    int rate = (int)sound->defaultFrequency;
    HostWaveFormat f = WavrWaveFormat(sound->channels, sound->format, rate, true);
    d->recordBlockAlign = f.blockAlign;
    // At 44100 Hz this is 220 frames, the half being dropped. In 16-bit stereo a block is then 880
    // bytes and the ring 22000 frames.
    unsigned blockFrames = (unsigned)rate * 5 / 1000;
    d->recordBlockBytes = blockFrames * f.blockAlign;
    o->recordBufferLength = blockFrames * kRecordBlocks;
    int r = HostWaveInOpen(&d->waveIn, 0, &f, RecordCallback, d);
    if (r != HOST_MM_OK) {
        d->waveIn = 0;
        return r == HOST_MM_ALLOCATED ? ERR_OUTPUT_ALLOCATED : r == HOST_MM_BADFORMAT ? ERR_OUTPUT_FORMAT : ERR_OUTPUT_BUFFER;
    }
    d->recordBuffer = static_cast<uint8_t*>(WAVR_CALLOC(d->recordBlockBytes * kRecordBlocks));
    if (!d->recordBuffer) {
        FreeRecording(d);
        return ERR_MEMORY;
    }
    for (int i = 0; i < kRecordBlocks; i++) {
        Header& h = d->recordHeaders[i];
        h.data = d->recordBuffer + (size_t)d->recordBlockBytes * i;
        h.header = HostWaveHeader{h.data, d->recordBlockBytes, 0, (uintptr_t)i, 0, 0};
        // The last block gets its header but is not queued. It is the spare that RecordService
        // hands over when block 0 has been filled.
        if (i == kRecordBlocks - 1) break;
        if (HostWaveInPrepare(d->waveIn, &h.header) != HOST_MM_OK ||
            HostWaveInAddBuffer(d->waveIn, &h.header) != HOST_MM_OK) {
            Recording(d).store(false);
            HostWaveInReset(d->waveIn);
            FreeRecording(d);
            return ERR_OUTPUT_BUFFER;
        }
    }
    // The counters are reset before the flag goes up, since the callback and the record thread use
    // them as soon as it is set.
    Head(d).store(0);
    Done(d).store(0);
    Recording(d).store(true);
    d->recordThread = WAVR_NEW(WavrThread);
    if (!d->recordThread) {
        RecordStop(s);
        return ERR_MEMORY;
    }
    r = d->recordThread->initThread("WAVR Record thread", RecordService, d, 3, 0, true, 0);
    if (r != OK) {
        RecordStop(s);
        return r;
    }
    // Capture starts last, when the record thread exists to be woken, so no filled block is left
    // without a thread to hand its neighbour back.
    if (HostWaveInStart(d->waveIn) != HOST_MM_OK) {
        Recording(d).store(false);
        RecordStop(s);
        return ERR_RECORD;
    }
    return OK;
}

// The position moves in whole blocks and follows Head, so it counts a block only once the record
// thread has dealt with it. With 880-byte blocks of 4-byte frames, a Head of 130 gives 30 * 880 /
// 4 = 6600 frames.
int RecordGetPosition(OutputState* s, unsigned* position) {
    Winmm* d = Data(s);
    if (!position) return ERR_INVALID_PARAM;
    if (!d->recordBlockAlign) return ERR_INTERNAL;
    *position = Head(d).load() % kRecordBlocks * d->recordBlockBytes / d->recordBlockAlign;
    return OK;
}

int RecordLock(OutputState* s, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    Winmm* d = Data(s);
    unsigned ring = d->recordBlockBytes * kRecordBlocks;
    if (length > ring) length = ring;
    // Unlike Lock, an offset past the end is refused and not wrapped. A ring of size 0 refuses
    // every offset. The outputs are cleared so that the caller is not left with old pointers.
    if (offset >= ring) {
        if (p1) *p1 = nullptr;
        if (p2) *p2 = nullptr;
        if (l1) *l1 = 0;
        if (l2) *l2 = 0;
        return ERR_INVALID_PARAM;
    }
    WavrRingLock(d->recordBuffer, ring, offset, length, p1, p2, l1, l2);
    return OK;
}

}  // namespace

const OutputDescription* WavrOutputWinMMDescription() {
    static const OutputDescription d = [] {
        OutputDescription x{};
        x.name = "WAVR WinMM Output";
        x.version = 0x10100;
        // Makes createOutput build an OutputPolled instead of a plain Output. No update function
        // is set here; the buffer is reached through getPosition and lock.
        x.polling = 1;
        x.getNumDrivers = GetNumDrivers;
        x.getDriverName = GetDriverName;
        x.getDriverCaps = GetDriverCaps;
        x.init = Init;
        x.close = Close;
        x.getHandle = GetHandle;
        x.getPosition = GetPosition;
        x.lock = Lock;
        x.start = Start;
        x.stop = Stop;
        x.recordGetNumDrivers = RecordGetNumDrivers;
        x.recordGetDriverInfo = RecordGetDriverInfo;
        x.recordStart = RecordStart;
        x.recordStop = RecordStop;
        x.recordGetPosition = RecordGetPosition;
        x.recordLock = RecordLock;
        x.type = OUTPUTTYPE_WINMM;
        x.instanceSize = sizeof(Winmm);
        return x;
    }();
    return &d;
}

}  // namespace WAVR
