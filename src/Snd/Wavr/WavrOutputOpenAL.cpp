// The OpenAL output: the software mix is streamed to one OpenAL source as a queue of PCM
// buffers, refilled by the mixer thread as OpenAL reports buffers processed; the other
// sources serve the voices, which OpenAL places in 3-D.
#include <cstring>

#include "Host/Os/OsConsole.h"
#include "Snd/Wavr/WavrEax.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOpenAL.h"
#include "Snd/Wavr/WavrOutputOpenAL.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrPools.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

OpenAL* Data(OutputState* s) { return static_cast<OpenAL*>(s->pluginData); }

// OpenAL and the system's sound back ends under it report every device they try and fail on
// standard error (a machine without a sound card gets a screenful at each start): what they
// say while devices are enumerated and opened goes to the program's log instead.
struct QuietDeviceProbe {
    // Tied to scope so that early returns end the mute too. Enumerate holds one of these while
    // OpenWithContext makes another, so the begin and end calls have to nest.
    QuietDeviceProbe() { OsConsoleMuteBegin(); }
    ~QuietDeviceProbe() { OsConsoleMuteEnd(); }
    QuietDeviceProbe(const QuietDeviceProbe&) = delete;
    QuietDeviceProbe& operator=(const QuietDeviceProbe&) = delete;
};

// The loaded flag pairs each successful load with the one unload in Close. A failed load is
// unloaded here, and the flag stays false so that a later call tries again.
int Load(OpenAL* d) {
    if (d->loaded) return OK;
    if (!LoadOpenALLibrary(nullptr, &d->al)) {
        UnloadOpenALLibrary();
        return ERR_OUTPUT_INIT;
    }
    d->loaded = true;
    return OK;
}

// A device with a current context, as enumeration and the driver queries open it.
bool OpenWithContext(OpenAL* d, const char* name, void** device, void** context) {
    // On a false return a device or context may still be open. The caller has to pass both to
    // CloseWithContext, which accepts nulls, or store them where Close will find them.
    QuietDeviceProbe quiet;
    const OpenALFunctions& al = d->al;
    *device = al.get<AlcOpenDevice>(ALC_OPEN_DEVICE)(name);
    *context = nullptr;
    if (!*device) return false;
    *context = al.get<AlcCreateContext>(ALC_CREATE_CONTEXT)(*device, nullptr);
    // Reading the error clears it, so the check at the end sees just what making the context
    // current reported. A failed creation shows as a null context.
    al.get<AlcGetError>(ALC_GET_ERROR)(*device);
    if (*context) al.get<AlcMakeContextCurrent>(ALC_MAKE_CONTEXT_CURRENT)(*context);
    return *context && al.get<AlcGetError>(ALC_GET_ERROR)(*device) == 0;
}

void CloseWithContext(OpenAL* d, void* device, void* context) {
    const OpenALFunctions& al = d->al;
    // A context must not be current when it is destroyed, and a device can be closed only once its
    // contexts are gone, so these three steps keep their order.
    al.get<AlcMakeContextCurrent>(ALC_MAKE_CONTEXT_CURRENT)(nullptr);
    if (context) al.get<AlcDestroyContext>(ALC_DESTROY_CONTEXT)(context);
    if (device) al.get<AlcCloseDevice>(ALC_CLOSE_DEVICE)(device);
}

void FreeNames(OpenAL* d) {
    for (int i = 0; i < d->driverCount; i++) WAVR_FREE(d->names[i]);
    d->driverCount = 0;
}

// Opens each listed device and keeps those that work, under the name the opened device reports. A
// device that fails to open is skipped without an error. After ERR_MEMORY enumerated stays unset,
// so the next query starts afresh.
int Enumerate(OpenAL* d) {
    int r = Load(d);
    if (r != OK) return r;
    FreeNames(d);
    QuietDeviceProbe quiet;
    const OpenALFunctions& al = d->al;
    const char* list = al.get<AlcGetString>(ALC_GET_STRING)(nullptr, ALC_DEVICE_SPECIFIER);
    // The list is a run of strings ended by an empty one: "A", "B", "" yields A and then B. It
    // stops at 32 names, and a null list yields none.
    for (const char* name = list; name && *name && d->driverCount < 32; name += strlen(name) + 1) {
        void *device = nullptr, *context = nullptr;
        if (OpenWithContext(d, name, &device, &context)) {
            int major = 0, minor = 0;
            al.get<AlcGetIntegerv>(ALC_GET_INTEGERV)(device, ALC_MAJOR_VERSION, 4, &major);
            al.get<AlcGetIntegerv>(ALC_GET_INTEGERV)(device, ALC_MINOR_VERSION, 4, &minor);
            const char* deviceName = al.get<AlcGetString>(ALC_GET_STRING)(device, ALC_DEVICE_SPECIFIER);
            if (al.get<AlcGetError>(ALC_GET_ERROR)(device) == 0 && major >= 1 && minor >= 1 && deviceName) {
                // Two list entries can open the same device, so names are compared after opening
                // and repeats are dropped.
                bool listed = false;
                for (int i = 0; i < d->driverCount; i++) listed |= !strcmp(d->names[i], deviceName);
                if (!listed) {
                    char* copy = WavrStrDup(deviceName);
                    if (!copy) {
                        CloseWithContext(d, device, context);
                        return ERR_MEMORY;
                    }
                    d->names[d->driverCount++] = copy;
                }
            }
        }
        CloseWithContext(d, device, context);
    }
    d->enumerated = true;
    return OK;
}

int GetNumDrivers(OutputState* s, int* count) {
    if (!count) return ERR_INVALID_PARAM;
    OpenAL* d = Data(s);
    if (!d->enumerated) {
        int r = Enumerate(d);
        if (r != OK) return r;
    }
    *count = d->driverCount;
    return OK;
}

int GetDriverName(OutputState* s, int id, char* name, int capacity) {
    OpenAL* d = Data(s);
    if (!d->enumerated) {
        int r = Enumerate(d);
        if (r != OK) return r;
    }
    if (id < 0 || id >= d->driverCount) return ERR_INVALID_PARAM;
    if (name && capacity > 0) {
        // One byte is kept for the terminator, so a capacity of 8 returns at most 7 characters.
        WavrStrNCpy(name, d->names[id], capacity - 1);
        name[capacity - 1] = 0;
    }
    return OK;
}

// The card's speaker set-up through EAX 5, on the current context.
int EaxSpeakerMode(OpenAL* d, int* mode) {
    AlGetProcAddress proc = d->al.get<AlGetProcAddress>(AL_GET_PROC_ADDRESS);
    EaxCall set = reinterpret_cast<EaxCall>(proc("EAXSet"));
    EaxCall get = reinterpret_cast<EaxCall>(proc("EAXGet"));
    if (!set || !get) return ERR_OUTPUT_DRIVER_CALL;
    AlGetError alError = d->al.get<AlGetError>(AL_GET_ERROR);
    // Clears any earlier error, so that the check below reflects the two EAX calls.
    alError();
    int32_t speakers[2] = {6, 2};
    set(kEax5Context.b, 8, 0, speakers, 8);
    uint32_t value = 0;
    get(kEax5Context.b, 7, 0, &value, 4);
    if (alError() != 0) return ERR_OUTPUT_DRIVER_CALL;
    switch (value) {
    case 0: case 1: *mode = SPEAKERMODE_STEREO; break;
    case 2: *mode = SPEAKERMODE_QUAD; break;
    case 3: *mode = SPEAKERMODE_5POINT1; break;
    case 4: *mode = SPEAKERMODE_RAW; break;
    case 5: *mode = SPEAKERMODE_7POINT1; break;
    // An unknown value leaves the caller's mode untouched and still returns OK.
    default: break;
    }
    return OK;
}

// Opens the device for the length of the query, because its extensions can be asked for only with
// a current context. Each output pointer may be null.
int GetDriverCaps(OutputState* s, int id, unsigned* caps, int* minRate, int* maxRate, int* speakerMode, int* hw2D,
                  int* hw3D, int* total) {
    OpenAL* d = Data(s);
    if (!d->enumerated) {
        int r = Enumerate(d);
        if (r != OK) return r;
    }
    if (id < 0 || id >= d->driverCount) return ERR_INVALID_PARAM;
    const char* name = d->names[id];
    unsigned c = 0x10;
    // strcmp returns zero on a match, so the three listed names get 0x2 and any other name 0x1.
    c |= strcmp(name, "Generic Software") && strcmp(name, "DirectSound") && strcmp(name, "MMSYSTEM") ? 0x1 : 0x2;
    void *device = nullptr, *context = nullptr;
    if (!OpenWithContext(d, name, &device, &context)) {
        CloseWithContext(d, device, context);
        return ERR_OUTPUT_INIT;
    }
    AlIsExtensionPresent has = d->al.get<AlIsExtensionPresent>(AL_IS_EXTENSION_PRESENT);
    // Only the highest EAX version found is reported, and the voice count below follows from it.
    if (has("EAX5.0")) c |= 0x800;
    else if (has("EAX4.0")) c |= 0x400;
    else if (has("EAX3.0")) c |= 0x200;
    else if (has("EAX2.0")) c |= 0x100;
    // Speakers are queried only with EAX 5; if that fails the mode falls back to stereo. Without
    // EAX 5 the caller's value is not written.
    if ((c & 0x800) && speakerMode && EaxSpeakerMode(d, speakerMode) != OK) *speakerMode = SPEAKERMODE_STEREO;
    CloseWithContext(d, device, context);
    if (caps) *caps = c;
    if (minRate) *minRate = 44100;
    if (maxRate) *maxRate = 44100;
    int voices = (c & 0x800) ? 128 : (c & 0x400) ? 64 : (c & 0x200) ? 64 : (c & 0x100) ? 32 : 8;
    if (hw2D) *hw2D = voices;
    if (hw3D) *hw3D = voices;
    if (total) *total = voices;
    return OK;
}

void ReleaseVoices(OutputState* s, OpenAL* d) {
    Output* o = Output::fromState(s);
    // Both pool pointers name the same object, so it is released through one of them and both are
    // cleared.
    if (o->pool2D) o->pool2D->release();
    o->pool2D = o->pool3D = nullptr;
    o->hw2D = o->hw3D = o->hwTotal = 0;
    if (!d->voices) return;
    for (int i = 0; i < d->numVoices; i++) {
        d->voices[i].close();
        // The voices were built in place inside one raw block, so each destructor is called by
        // hand before the block is freed.
        d->voices[i].~ChannelOpenAL();
    }
    WAVR_FREE(d->voices);
    d->voices = nullptr;
    d->numVoices = 0;
}

// One voice per channel source, in one pool for 2-D and 3-D sounds.
int MakeVoices(OutputState* s, OpenAL* d) {
    Output* o = Output::fromState(s);
    int count = d->channelSources;
    if (count <= 0 || !o->system) return OK;
    // Until the pool is attached to the output, a failure has to delete it here. After that
    // ReleaseVoices, reached through Close, cleans up.
    ChannelPool* pool = WAVR_NEW(ChannelPool);
    if (!pool) return ERR_MEMORY;
    if (pool->init(o->system, o, count) != OK) {
        WavrDelete(pool);
        return ERR_MEMORY;
    }
    o->pool2D = o->pool3D = pool;
    d->voices = static_cast<ChannelOpenAL*>(WAVR_CALLOC(sizeof(ChannelOpenAL) * (size_t)count));
    if (!d->voices) return ERR_MEMORY;
    for (int i = 0; i < count; i++) {
        new (&d->voices[i]) ChannelOpenAL();
        d->voices[i].owner = d;
        d->voices[i].variant = d->eaxLevel;
        // Counted as soon as each voice is constructed, so that after a failure ReleaseVoices
        // destroys exactly those that exist.
        d->numVoices = i + 1;
        int r = pool->setChannel(i, &d->voices[i]);
        if (r != OK) return r;
    }
    o->hw2D = o->hw3D = o->hwTotal = count;
    return OK;
}

// Runs from any half-built state, which is why Init calls it on failure. Voices go first since
// they use the sources, then sources and buffers, then the context and device, and the library
// last, because every call before it goes through its functions.
int Close(OutputState* s) {
    OpenAL* d = Data(s);
    ReleaseVoices(s, d);
    if (d->loaded) {
        const OpenALFunctions& al = d->al;
        for (int i = 0; i < d->created; i++) {
            // OpenAL refuses to delete a buffer that is still attached to a source, so each source
            // goes before its buffers.
            al.get<AlDeleteObjects>(AL_DELETE_SOURCES)(1, &d->sources[i].id);
            if (d->sources[i].buffers) {
                al.get<AlDeleteObjects>(AL_DELETE_BUFFERS)(d->blocks, d->sources[i].buffers);
                WAVR_FREE(d->sources[i].buffers);
            }
        }
        if (d->device) CloseWithContext(d, d->device, d->context);
    }
    if (d->sources) WAVR_FREE(d->sources);
    if (d->mix) WAVR_FREE(d->mix);
    d->sources = nullptr;
    d->mix = nullptr;
    d->created = 0;
    d->device = d->context = nullptr;
    // The names are dropped along with enumerated, so the next query or Init lists the devices
    // again.
    FreeNames(d);
    if (d->loaded) UnloadOpenALLibrary();
    d->loaded = d->enumerated = d->initialised = false;
    return OK;
}

int Init(OutputState* s, int driver, unsigned, int* rate, int channels, int* format, int blockLength, int blockCount,
         void*) {
    OpenAL* d = Data(s);
    // Close may run from any failure below and acts on these fields, so they are reset before the
    // first step that can fail.
    d->initialised = false;
    d->device = d->context = nullptr;
    d->mix = nullptr;
    d->created = 0;
    d->sources = nullptr;
    d->eaxSet = d->eaxGet = d->eaxSetBufferMode = d->eaxGetBufferMode = nullptr;
    if (!d->enumerated) {
        int r = Enumerate(d);
        if (r != OK) {
            Close(s);
            return r;
        }
    }
    if (!d->driverCount) {
        Close(s);
        return ERR_OUTPUT_INIT;
    }
    // An unknown driver number falls back to the first device instead of failing.
    if (driver < 0 || driver >= d->driverCount) driver = 0;
    *rate = 44100;
    *format = FORMAT_PCM16;
    d->rate = 44100;
    d->format = FORMAT_PCM16;
    d->channels = channels;
    d->blockLength = (unsigned)blockLength;
    d->blocks = blockCount;
    // Two bytes per sample: stereo with blocks of 1024 samples gives 4096 bytes.
    d->blockBytes = 2u * channels * blockLength;
    const OpenALFunctions& al = d->al;
    if (!OpenWithContext(d, d->names[driver], &d->device, &d->context)) {
        Close(s);
        return ERR_OUTPUT_INIT;
    }
    // A starting value; Update later scales it by the system's distanceFactor.
    al.get<AlSpeedOfSound>(AL_SPEED_OF_SOUND)(340.0f);
    if (al.get<AlcGetError>(ALC_GET_ERROR)(d->device) != 0) {
        Close(s);
        return ERR_OUTPUT_INIT;
    }
    AlIsExtensionPresent has = al.get<AlIsExtensionPresent>(AL_IS_EXTENSION_PRESENT);
    static const char* const kEax[4] = {"EAX5.0", "EAX4.0", "EAX3.0", "EAX2.0"};
    static const int kSources[4] = {128, 60, 60, 30};
    d->eaxLevel = 0;
    d->maxSources = 8;
    // The names run from newest to oldest and the first match wins. eaxLevel therefore counts
    // downwards: 1 is EAX 5, 4 is EAX 2, and 0 means none.
    for (int i = 0; i < 4; i++)
        if (has(kEax[i])) {
            d->eaxLevel = i + 1;
            d->maxSources = kSources[i];
            break;
        }
    AlGetProcAddress proc = al.get<AlGetProcAddress>(AL_GET_PROC_ADDRESS);
    d->eaxGet = proc("EAXGet");
    d->eaxSet = proc("EAXSet");
    // EAX needs both entry points. Without them the level drops to 0, though the source limit
    // chosen above stays.
    if (!d->eaxGet || !d->eaxSet) d->eaxLevel = 0;
    if (has("EAX-RAM")) {
        d->eaxGetBufferMode = proc("EAXGetBufferMode");
        d->eaxSetBufferMode = proc("EAXSetBufferMode");
    }
    d->streamExcluded = false;
    for (bool& checked : d->slotChecked) checked = false;
    if (d->eaxLevel == 1) {
        // EAX 5: the card's speaker set-up as the mixer's.
        int32_t speakers[2] = {6, 2};
        al.get<AlGetError>(AL_GET_ERROR)();
        reinterpret_cast<EaxCall>(d->eaxSet)(kEax5Context.b, 8, 0, speakers, 8);
        if (al.get<AlGetError>(AL_GET_ERROR)() != 0) {
            Close(s);
            return ERR_INTERNAL;
        }
    }
    al.get<AlGetError>(AL_GET_ERROR)();
    al.get<AlcGetError>(ALC_GET_ERROR)(d->device);
    SystemI* system = Output::fromState(s)->system;
    int limit = system ? system->softwareChannels : d->maxSources;
    // The system's limit can only lower the number, and only while it still covers the output
    // channels. With 60 sources, a limit of 32 and stereo, 32 are made and 30 go to voices.
    if (limit < d->maxSources && limit >= channels) d->maxSources = limit;
    d->channelSources = d->maxSources - channels;
    if (d->channelSources < 0) {
        Close(s);
        return ERR_OUTPUT_INIT;
    }
    d->mix = static_cast<uint8_t*>(WAVR_CALLOC(d->blockBytes * (unsigned)blockCount));
    d->sources = static_cast<Source*>(WAVR_CALLOC(sizeof(Source) * (size_t)d->maxSources));
    if (!d->mix || !d->sources) {
        Close(s);
        return ERR_MEMORY;
    }
    AlGetError alError = al.get<AlGetError>(AL_GET_ERROR);
    // The device may run out before the maximum is reached, which ends the loop without an error.
    // created counts the sources that exist, and the shortfall comes out of the voices.
    while (d->created < d->maxSources) {
        alError();
        Source& src = d->sources[d->created];
        al.get<AlGenObjects>(AL_GEN_SOURCES)(1, &src.id);
        if (alError() != 0) break;
        // Counted before the buffer array is allocated, so that Close also deletes this source if
        // the allocation fails.
        d->created++;
        src.buffers = static_cast<unsigned*>(WAVR_CALLOC(sizeof(unsigned) * (size_t)blockCount));
        if (!src.buffers) {
            Close(s);
            return ERR_MEMORY;
        }
        for (int b = 0; b < blockCount; b++) {
            al.get<AlGenObjects>(AL_GEN_BUFFERS)(1, &src.buffers[b]);
            if (d->eaxSetBufferMode)
                reinterpret_cast<EaxSetBufferMode>(d->eaxSetBufferMode)(
                    1, &src.buffers[b], al.get<AlGetEnumValue>(AL_GET_ENUM_VALUE)("AL_STORAGE_ACCESSIBLE"));
            // Each buffer starts with one block of mono data from the mix memory, which is large
            // enough because it holds that block for every output channel.
            al.get<AlBufferData>(AL_BUFFER_DATA)(src.buffers[b], AL_FORMAT_MONO16, d->mix, 2 * blockLength, 44100);
            if (alError() != 0) break;
        }
    }
    // Recomputed from what was really made. With 58 sources and stereo, 56 serve voices, and
    // firstStream = 56 points at the two held back for the stream.
    d->channelSources = d->created - channels;
    if (d->channelSources < 0) return ERR_OUTPUT_INIT;
    d->firstStream = d->channelSources;
    int made = MakeVoices(s, d);
    if (made != OK) {
        Close(s);
        return made;
    }
    // Update compares against these, so scales that are not all zero get sent to OpenAL on its
    // first run.
    d->appliedDoppler = d->appliedDistance = d->appliedRolloff = 0;
    // Indexed by channel count. Counts without a name, such as 3 and 5, end in an error, and so
    // does a name the device does not know, for which the lookup gives 0.
    static const char* const kFormats[9] = {nullptr,           "AL_FORMAT_MONO16",  "AL_FORMAT_STEREO16",
                                            nullptr,           "AL_FORMAT_QUAD16",  nullptr,
                                            "AL_FORMAT_51CHN16", "AL_FORMAT_61CHN16", "AL_FORMAT_71CHN16"};
    const char* formatName = channels >= 1 && channels <= 8 ? kFormats[channels] : nullptr;
    d->streamFormat = formatName ? al.get<AlGetEnumValue>(AL_GET_ENUM_VALUE)(formatName) : 0;
    if (!d->streamFormat) return ERR_OUTPUT_DRIVER_CALL;
    // Set last, because GetPosition, Start, Stop, PostMix and Update use it to tell whether the
    // output is ready.
    d->initialised = true;
    return OK;
}

int GetHandle(OutputState* s, void** handle) {
    if (!handle) return ERR_INVALID_PARAM;
    *handle = Data(s)->device;
    return OK;
}

// One source is reserved per output channel, but the multichannel mix plays on the first of them.
unsigned StreamSource(OpenAL* d) { return d->sources[d->firstStream].id; }

int GetPosition(OutputState* s, unsigned* position) {
    if (!position) return ERR_INVALID_PARAM;
    OpenAL* d = Data(s);
    if (!d->initialised) return ERR_UNINITIALISED;
    int processed = 0;
    d->al.get<AlGetSourcei>(AL_GET_SOURCEI)(StreamSource(d), AL_BUFFERS_PROCESSED, &processed);
    // A source whose blocks have all been played has stopped, and it does not start again by
    // itself.
    if (processed >= d->blocks) {
        // Ran dry: start again and count from the write cursor.
        d->al.get<AlSourceOp>(AL_SOURCE_PLAY)(StreamSource(d));
        processed = 0;
    }
    unsigned ring = d->blockLength * (unsigned)d->blocks;
    *position = ((unsigned)processed * d->blockLength + d->writeCursor) % ring;
    return OK;
}

// The region never wraps: it is cut at the end of the ring and the second part is always empty. In
// a ring of 16384 bytes, asking for 8192 at offset 12288 gives 4096, so the caller has to go by
// *l1.
int Lock(OutputState* s, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    OpenAL* d = Data(s);
    if (!d->mix) return ERR_INVALID_PARAM;
    unsigned ring = d->blockBytes * (unsigned)d->blocks;
    offset %= ring;
    if (length > ring - offset) length = ring - offset;
    *p1 = d->mix + offset;
    *l1 = length;
    *p2 = nullptr;
    *l2 = 0;
    return OK;
}

// Moves the mixed data from the ring into OpenAL. Whole blocks are sent, and a remainder shorter
// than a block is not queued.
int Unlock(OutputState* s, void* p1, void*, unsigned l1, unsigned) {
    OpenAL* d = Data(s);
    if (!d->mix) return ERR_INVALID_PARAM;
    const OpenALFunctions& al = d->al;
    unsigned source = StreamSource(d);
    const uint8_t* p = static_cast<const uint8_t*>(p1);
    while (l1 >= d->blockBytes) {
        unsigned buffer = 0;
        // The data of a queued buffer cannot be replaced, so the oldest played one is taken off,
        // filled and put back at the end. OpenAL copies the data, which leaves the ring free for
        // the next mix.
        al.get<AlQueueBuffers>(AL_SOURCE_UNQUEUE_BUFFERS)(source, 1, &buffer);
        al.get<AlBufferData>(AL_BUFFER_DATA)(buffer, d->streamFormat, p, (int)d->blockBytes, 44100);
        al.get<AlQueueBuffers>(AL_SOURCE_QUEUE_BUFFERS)(source, 1, &buffer);
        d->writeCursor = (d->writeCursor + d->blockLength) % (d->blockLength * (unsigned)d->blocks);
        p += d->blockBytes;
        l1 -= d->blockBytes;
    }
    // If the mixer came too late the source has run out and stopped; with a fresh block queued it
    // can play again.
    int state = 0;
    al.get<AlGetSourcei>(AL_GET_SOURCEI)(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) al.get<AlSourceOp>(AL_SOURCE_PLAY)(source);
    return OK;
}

int Start(OutputState* s) {
    OpenAL* d = Data(s);
    if (!d->initialised) return ERR_UNINITIALISED;
    const OpenALFunctions& al = d->al;
    d->writeCursor = 0;
    // Marks all the held-back sources as taken, including those the stream does not play on.
    for (int i = 0; i < d->channels; i++) d->sources[d->firstStream + i].inUse = 1;
    Source& stream = d->sources[d->firstStream];
    // The whole ring is queued before playback, so the source has data while the mixer thread
    // prepares its first blocks.
    for (int b = 0; b < d->blocks; b++) {
        al.get<AlBufferData>(AL_BUFFER_DATA)(stream.buffers[b], d->streamFormat, d->mix + (size_t)b * d->blockBytes,
                                             (int)d->blockBytes, 44100);
        al.get<AlQueueBuffers>(AL_SOURCE_QUEUE_BUFFERS)(stream.id, 1, &stream.buffers[b]);
    }
    int r = Output::fromState(s)->mixerThreadStart();
    if (r != OK) return r;
    al.get<AlSourcef>(AL_SOURCEF)(stream.id, AL_GAIN, 1.0f);
    al.get<AlSourcef>(AL_SOURCEF)(stream.id, AL_PITCH, 1.0f);
    al.get<AlSourcei>(AL_SOURCEI)(stream.id, AL_LOOPING, 0);
    al.get<AlSourceOp>(AL_SOURCE_PLAY)(stream.id);
    return OK;
}

int Stop(OutputState* s) {
    OpenAL* d = Data(s);
    if (!d->initialised) return OK;
    // The thread has to end first, since its Unlock calls would queue blocks and restart the
    // source being stopped.
    int r = Output::fromState(s)->mixerThreadStop();
    if (r != OK) return r;
    unsigned stream = StreamSource(d);
    d->al.get<AlSourceOp>(AL_SOURCE_STOP)(stream);
    // Detaches the whole queue, which OpenAL permits only on a stopped source. Start can then
    // queue the same buffers again.
    d->al.get<AlSourcei>(AL_SOURCEI)(stream, AL_BUFFER, 0);
    for (int i = 0; i < d->channels; i++) d->sources[d->firstStream + i].inUse = 0;
    return OK;
}

int CreateSample(OutputState*, unsigned mode, CodecWaveFormat* format, SoundI** sample) {
    if (!sample) return ERR_INVALID_PARAM;
    return OutputSoftware::createSample(mode, format, sample);
}

int SampleChannelLimit(OutputState*, unsigned, int) { return 16; }

int SetReverbProperties(OutputState* s, const ReverbProperties* properties) {
    return OpenALEaxSetReverb(Data(s), properties);
}

// Refills half of the voices after each mix, taking turns.
int PostMix(OutputState* s) {
    static int next = 0;
    OpenAL* d = Data(s);
    if (!d->initialised) return OK;
    // The step of 2 rounds up: five voices give three refills, first 0, 1, 2 and then 3, 4, 0.
    // next lives on between calls and is checked before use, so it also copes with a smaller
    // number of voices.
    for (int i = 0; i < d->numVoices; i += 2) {
        if (next >= d->numVoices) next = 0;
        int r = d->voices[next++].refill();
        if (r != OK) return r;
    }
    return OK;
}

// Sends the listener and the global scales to OpenAL, but only when the listener moved or turned
// or a scale differs from the one last applied.
int Update(OutputState* s) {
    OpenAL* d = Data(s);
    SystemI* sys = Output::fromState(s)->system;
    if (!d->initialised || !sys) return OK;
    const Listener& l = sys->listeners[0];
    bool moved = l.moved || l.rotated;
    if (sys->dopplerScale == d->appliedDoppler && sys->distanceFactor == d->appliedDistance &&
        sys->rolloffScale == d->appliedRolloff && !moved)
        return OK;
    // OpenAL's axes are right-handed, so z changes sign for a left-handed system. Position,
    // velocity and both orientation vectors need the same flip.
    float flip = (sys->initFlags & INIT_3D_RIGHTHANDED) ? 1.0f : -1.0f;
    const OpenALFunctions& al = d->al;
    float position[3] = {l.position.x, l.position.y, l.position.z * flip};
    float velocity[3] = {l.velocity.x, l.velocity.y, l.velocity.z * flip};
    float orientation[6] = {l.forward.x, l.forward.y, l.forward.z * flip, l.up.x, l.up.y, l.up.z * flip};
    al.get<AlListenerfv>(AL_LISTENERFV)(AL_POSITION, position);
    al.get<AlListenerfv>(AL_LISTENERFV)(AL_VELOCITY, velocity);
    al.get<AlListenerfv>(AL_LISTENERFV)(AL_ORIENTATION, orientation);
    // OpenAL keeps rolloff per source, so each voice's source gets it; the stream's sources are
    // left out.
    for (int i = 0; i < d->channelSources; i++)
        al.get<AlSourcef>(AL_SOURCEF)(d->sources[i].id, AL_ROLLOFF_FACTOR, sys->rolloffScale);
    al.get<AlFloatSetting>(AL_DOPPLER_FACTOR)(sys->dopplerScale);
    // The speed is given in the program's units: a distanceFactor of 100 makes it 34000 units per
    // second.
    al.get<AlSpeedOfSound>(AL_SPEED_OF_SOUND)(sys->distanceFactor * 340.0f);
    d->appliedDoppler = sys->dopplerScale;
    d->appliedDistance = sys->distanceFactor;
    d->appliedRolloff = sys->rolloffScale;
    // OpenAL follows a moved listener by itself for ordinary voices. Voices with several listeners
    // or a linear or custom rolloff depend on the library's own calculation, so they are sent
    // again.
    for (int i = 0; i < d->numVoices; i++) {
        ChannelOpenAL& v = d->voices[i];
        if (!v.numClaimed || !v.parent || !v.sound || !(v.sound->mode & MODE_3D)) continue;
        if (sys->numListeners > 1 || (v.mode & (MODE_3D_LINEARROLLOFF | MODE_3D_CUSTOMROLLOFF))) v.attributesChanged3D();
    }
    return OK;
}

// Tests for a usable default device with a function table of its own, so no output has to exist.
// Each path unloads the library again.
bool Available() {
    OpenALFunctions table;
    if (!LoadOpenALLibrary(nullptr, &table)) {
        UnloadOpenALLibrary();
        return false;
    }
    void* device;
    {
        QuietDeviceProbe quiet;
        device = table.get<AlcOpenDevice>(ALC_OPEN_DEVICE)(nullptr);
        if (device) table.get<AlcCloseDevice>(ALC_CLOSE_DEVICE)(device);
    }
    UnloadOpenALLibrary();
    // The device is closed by now; its pointer is compared with null and not used.
    return device != nullptr;
}

}  // namespace

const OutputDescription* WavrOutputOpenALDescription() {
    static OutputDescription d = [] {
        OutputDescription x{};
        x.name = "WAVR OpenAL Output";
        x.version = 0x10100;
        x.polling = 1;
        x.getNumDrivers = GetNumDrivers;
        x.getDriverName = GetDriverName;
        x.getDriverCapsEx2 = GetDriverCaps;
        x.init = Init;
        x.close = Close;
        x.getHandle = GetHandle;
        x.getPosition = GetPosition;
        x.lock = Lock;
        x.unlock = Unlock;
        x.start = Start;
        x.stop = Stop;
        x.update = Update;
        x.createSample = CreateSample;
        x.sampleChannelLimit = SampleChannelLimit;
        x.postMix = PostMix;
        x.setReverbProperties = SetReverbProperties;
        x.type = OUTPUTTYPE_OPENAL;
        x.instanceSize = sizeof(OpenAL);
        return x;
    }();
    // Asking for the description also installs the availability test, unless one is already in
    // place.
    if (!g_wavrOpenALAvailable) g_wavrOpenALAvailable = Available;
    return &d;
}

}  // namespace WAVR
