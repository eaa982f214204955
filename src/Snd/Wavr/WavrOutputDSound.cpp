// The DirectSound output: the software mix plays from a looping secondary buffer that the
// output base's mixer thread fills through lock and unlock; samples asked for in hardware
// get DirectSound buffers of their own that the hardware voices play; recording fills a
// sound from a capture buffer.
#include <cmath>
#include <cstring>

#include "Host/Com/HostCom.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrOutputDSound.h"
#include "Snd/Wavr/WavrOutputWave.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrPools.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

using namespace HostDs;

namespace {

// The 3-D algorithms of software 3-D buffers, chosen by the init flags.
const Guid kHrtfLight = Guid::Parse("{C2413342-1C1B-11D2-94F5-00C04FC28ACA}");
const Guid kHrtfFull = Guid::Parse("{C2413340-1C1B-11D2-94F5-00C04FC28ACA}");
const Guid kNoVirtualization = Guid::Parse("{C241333F-1C1B-11D2-94F5-00C04FC28ACA}");
// Any of these init flags makes DsLoad also load the separate 3-D library; DsCreateSample later
// tests the bits one by one to choose the algorithm GUID.
const unsigned kAlgorithmFlags = 0x200 | 0x400 | 0x800;

// Anything but DS_OK counts as a failure, so a call that returns another success code is treated
// as failed too.
bool Failed(HostDs::Result r) { return r != (HostDs::Result)DS_OK; }

// Each name is nulled and the count ends at zero, so calling this again on the same list does
// nothing. The GUIDs stay behind, but the count puts them out of reach.
void FreeNames(DsDriver* list, int* count) {
    for (int i = 0; i < *count; i++) {
        if (list[i].name) WAVR_FREE(list[i].name);
        list[i].name = nullptr;
    }
    *count = 0;
}

// Carries the list and its counter through the single context pointer of the enumeration callback,
// so Collect can fill either the playback or the recording list.
struct EnumTarget {
    DsDriver* list;
    int* count;
};

// Keeps every device that has a GUID, up to 32.
bool Collect(const Guid* guid, const char* description, const char*, void* context) {
    EnumTarget* t = static_cast<EnumTarget*>(context);
    // Returning true goes on to the next device. The entry without a GUID stands for the default
    // device and is skipped; 32 is the size of both driver arrays in DSound.
    if (!guid || *t->count >= 32) return true;
    size_t n = strlen(description);
    // The zeroed allocation has one byte more than the text, which serves as the terminator since
    // only n characters are copied.
    char* copy = static_cast<char*>(WAVR_CALLOC(n + 1));
    // Returning false ends the enumeration, and the entries collected so far remain valid.
    if (!copy) return false;
    memcpy(copy, description, n);
    t->list[*t->count].name = copy;
    t->list[*t->count].guid = *guid;
    (*t->count)++;
    return true;
}

// The list is built once and then reused until Close clears the flag. Without the enumeration
// entry point the result is still OK with no drivers, which GetDriverCaps and InitEx turn into
// ERR_OUTPUT_INIT.
int Enumerate(DSound* d) {
    int r = DsLoad(d);
    if (r != OK) return r;
    if (d->enumerated) return OK;
    FreeNames(d->drivers, &d->driverCount);
    if (d->haveEnumerate) {
        EnumTarget t{d->drivers, &d->driverCount};
        DirectSoundEnumerateA(Collect, &t);
    }
    d->enumerated = true;
    return OK;
}

// Works like Enumerate but with its own list and flag, so asking for recording devices does not
// build the playback list.
int EnumerateRecord(DSound* d) {
    int r = DsLoad(d);
    if (r != OK) return r;
    if (d->recordEnumerated) return OK;
    FreeNames(d->recordDrivers, &d->recordDriverCount);
    if (d->haveCaptureEnumerate) {
        EnumTarget t{d->recordDrivers, &d->recordDriverCount};
        DirectSoundCaptureEnumerateA(Collect, &t);
    }
    d->recordEnumerated = true;
    return OK;
}

void ComInit(DSound* d) {
    if (d->comInitialised) return;
    HostComInitialize();
    d->comInitialised = true;
}

// Copies at most capacity - 1 characters and the GUID of an entry.
int DriverInfo(const DsDriver* list, int count, int id, char* name, int capacity, uint8_t* guid) {
    if (id < 0 || id >= count) return ERR_INVALID_PARAM;
    if (name && capacity > 0) {
        // strncpy writes no terminator when the name fills the space, hence the explicit zero
        // after it. With a capacity of 4 the caller gets three characters and the zero.
        strncpy(name, list[id].name, (size_t)capacity - 1);
        name[capacity - 1] = 0;
    }
    if (guid) memcpy(guid, list[id].guid.b, 16);
    return OK;
}

// The mask drops the speaker geometry kept in the upper half, so 0x00140004 still reads as 4,
// stereo. A configuration that is not listed leaves the caller's current mode in place.
int SpeakerModeOf(uint32_t config, int current) {
    switch (config & 0xFFFF) {
    case 1:
    case 4: return SPEAKERMODE_STEREO;
    case 2: return SPEAKERMODE_MONO;
    case 3: return SPEAKERMODE_QUAD;
    case 5: return SPEAKERMODE_SURROUND;
    case 6: return SPEAKERMODE_5POINT1;
    case 7:
    case 8: return SPEAKERMODE_7POINT1;
    default: return current;
    }
}

struct Caps {
    unsigned caps;
    float minFrequency, maxFrequency;
    int free2D;  // hardware mixing buffers as the driver reports them
    int hw2D, hw3D;
};

// Condenses the device caps for GetDriverCaps and InitEx. Needs d->device to exist, and d->version
// to be set by DsLoad.
int ReadCaps(DSound* d, Caps* out) {
    DeviceCaps c{};
    if (Failed(d->device->GetDeviceCaps(&c))) return ERR_OUTPUT_INIT;
    bool emulated = c.flags & DSCAPS_EMULDRIVER;
    out->minFrequency = (float)c.minSecondarySampleRate;
    out->maxFrequency = (float)c.maxSecondarySampleRate;
    out->free2D = (int)c.freeHwMixingStreamingBuffers;
    // With no free hardware buffers 32 voices are offered all the same, played in software. free2D
    // keeps the raw number so that InitEx can tell the two cases apart.
    out->hw2D = out->free2D ? out->free2D : 32;
    // 3-D hardware is disregarded when the driver reports none, reports an implausible count above
    // 200, or is only emulated. A result of 0 makes InitEx fall back to software 3-D voices.
    out->hw3D =
        (c.maxHw3DAllBuffers == 0 || c.maxHw3DAllBuffers > 200 || emulated) ? 0 : (int)c.freeHw3DStreamingBuffers;
    out->caps = emulated ? 0x2u : 0u;
    if (out->hw3D) {
        out->caps |= 0x1;
    } else {
        // Without 3-D hardware the driver's own rate limits are replaced by this wide fixed range.
        out->minFrequency = 100.0f;
        out->maxFrequency = 200000.0f;
    }
    if (d->version >= 9) out->caps |= 0xFC;
    return OK;
}

// The voices were built by placement new in a raw block, so each is closed and destroyed by hand
// before the block is freed. The references let the owner's pointer and count be reset, which
// makes a second call harmless.
void ReleaseChannels(ChannelDSound*& channels, int& count) {
    if (!channels) return;
    for (int i = 0; i < count; i++) {
        channels[i].close();
        channels[i].~ChannelDSound();
    }
    WAVR_FREE(channels);
    channels = nullptr;
    count = 0;
}

// Undoes InitEx at whatever point it stopped, since each piece is checked before it is released;
// GetDriverCaps ends with it too. The mix buffer and the capture objects are not touched here:
// Stop and RecordStop release those.
int Close(OutputState* s) {
    DSound* d = DsData(s);
    if (!d) return ERR_INVALID_PARAM;
    Output* o = Output::fromState(s);
    DsEaxClose(d);
    // The pools were given pointers to the voices in MakeChannels, so they go before the voice
    // arrays are freed.
    if (o->pool2D) o->pool2D->release();
    if (o->pool3D) o->pool3D->release();
    o->pool2D = o->pool3D = nullptr;
    ReleaseChannels(d->channels2D, d->num2D);
    ReleaseChannels(d->channels3D, d->num3D);
    if (d->listener) d->listener->Release();
    d->listener = nullptr;
    if (d->device) d->device->Release();
    d->device = nullptr;
    // The libraries are unloaded only after the listener and device are released, because the code
    // behind those interfaces lives in them.
    if (d->loaded3D) Free3D();
    d->loaded3D = false;
    if (d->loaded) Free();
    d->loaded = false;
    // Clearing the flags together with the lists makes the next Enumerate load the library and
    // collect the devices afresh.
    d->enumerated = d->recordEnumerated = false;
    FreeNames(d->drivers, &d->driverCount);
    FreeNames(d->recordDrivers, &d->recordDriverCount);
    return OK;
}

// An id out of range gives null, which DirectSound takes as the default device. Otherwise the
// pointer leads into the driver list and is good only until the list is freed.
const Guid* DriverGuid(DSound* d, int id) { return id >= 0 && id < d->driverCount ? &d->drivers[id].guid : nullptr; }

int GetNumDrivers(OutputState* s, int* count) {
    DSound* d = DsData(s);
    if (!d || !count) return ERR_INVALID_PARAM;
    int r = Enumerate(d);
    if (r != OK) return r;
    *count = d->driverCount;
    return OK;
}

int GetDriverInfo(OutputState* s, int id, char* name, int capacity, uint8_t* guid) {
    DSound* d = DsData(s);
    if (!d) return ERR_INVALID_PARAM;
    int r = Enumerate(d);
    if (r != OK) return r;
    return DriverInfo(d->drivers, d->driverCount, id, name, capacity, guid);
}

// Opens the device just long enough to question it. It uses the same d->device slot as InitEx and
// finishes with Close, so it must not be called on an output that is already initialised.
int GetDriverCaps(OutputState* s, int id, unsigned* caps, int* minFrequency, int* maxFrequency, int* speakerMode,
                  int* hw2D, int* hw3D, int* total) {
    DSound* d = DsData(s);
    if (!d) return ERR_INVALID_PARAM;
    int r = Enumerate(d);
    if (r != OK) return r;
    if (d->driverCount < 1) return ERR_OUTPUT_INIT;
    ComInit(d);
    if (Failed(d->create(DriverGuid(d, id), &d->device))) {
        d->device = nullptr;
        return ERR_OUTPUT_INIT;
    }
    Caps c{};
    r = ReadCaps(d, &c);
    if (r == OK && c.hw3D) {
        // DsCreateSample reads this flag to decide whether a 3-D buffer goes into hardware, so it
        // has to be cleared before the probes.
        d->no3DHardware = false;
        static const struct {
            int variant;
            unsigned bit;
        } kProbes[] = {{DSEAX_4, 0x400}, {DSEAX_3, 0x200}, {DSEAX_2, 0x100}};
        // Tries the highest EAX version first and stops at the first one found, so at most one of
        // the three bits is set. Each probe is closed whether or not it succeeded.
        for (const auto& p : kProbes) {
            bool found = DsEaxProbe(s, d, p.variant) == OK;
            DsEaxClose(d);
            if (found) {
                c.caps |= p.bit;
                break;
            }
        }
    }
    if (r == OK) {
        uint32_t config = 0;
        if (speakerMode && !Failed(d->device->GetSpeakerConfig(&config)))
            *speakerMode = SpeakerModeOf(config, *speakerMode);
        if (caps) *caps = c.caps;
        if (minFrequency) *minFrequency = (int)c.minFrequency;
        if (maxFrequency) *maxFrequency = (int)c.maxFrequency;
        if (hw2D) *hw2D = c.hw2D;
        if (hw3D) *hw3D = c.hw3D;
        if (total) *total = c.hw2D + c.hw3D;
    }
    Close(s);
    return r;
}

// Builds a pool and the voices it hands out. Pool, array and count are passed back as soon as they
// exist, so after an error the caller can free a half-built set through Close. A count of zero
// leaves everything null and is no error.
int MakeChannels(OutputState* s, DSound* d, int count, int variant, ChannelDSound** channels, int* made,
                 ChannelPool** pool) {
    if (count <= 0) return OK;
    Output* o = Output::fromState(s);
    ChannelPool* p = WAVR_NEW(ChannelPool);
    if (!p) return ERR_MEMORY;
    // The pool has not been passed back to the caller yet, so a failed init must delete it here.
    if (p->init(o->system, o, count) != OK) {
        WavrDelete(p);
        return ERR_MEMORY;
    }
    *pool = p;
    *channels = static_cast<ChannelDSound*>(WAVR_CALLOC(sizeof(ChannelDSound) * (unsigned)count));
    if (!*channels) return ERR_MEMORY;
    // The block is only zeroed memory, so placement new runs each constructor. The count passed
    // back rises with every voice built, which keeps ReleaseChannels from destroying voices that
    // were never constructed.
    for (int i = 0; i < count; i++) {
        new (&(*channels)[i]) ChannelDSound();
        (*channels)[i].owner = d;
        (*channels)[i].variant = variant;
        *made = i + 1;
        int r = p->setChannel(i, &(*channels)[i]);
        if (r != OK) return r;
    }
    return OK;
}

// Sets up the device, the listener, the optional EAX support and the voice pools; the mix buffer
// waits for Start. Once the device exists, every failure goes through Close.
int InitEx(OutputState* s, int driver, unsigned flags, int* rate, int, int*, int* speakerMode, int blockLength,
           int blockCount, void*, void*, void* window) {
    DSound* d = DsData(s);
    Output* o = Output::fromState(s);
    if (!d || !rate || !o->system) return ERR_INVALID_PARAM;
    d->eax = DSEAX_NONE;
    // Stored before Enumerate, because DsLoad underneath it reads the flags to decide whether to
    // load the 3-D library.
    d->initFlags = flags;
    int r = Enumerate(d);
    if (r != OK) return r;
    if (d->driverCount < 1) return ERR_OUTPUT_INIT;
    ComInit(d);
    if (Failed(d->create(DriverGuid(d, driver), &d->device))) {
        d->device = nullptr;
        return ERR_OUTPUT_INIT;
    }
    d->desktopWindow = window == nullptr;
    // DirectSound demands at least the priority level before it lets the primary buffer's format
    // be changed, which happens further down.
    if (Failed(d->device->SetCooperativeLevel(window, DSSCL_PRIORITY))) {
        Close(s);
        return ERR_OUTPUT_ALLOCATED;
    }
    Caps c{};
    if ((r = ReadCaps(d, &c)) != OK) {
        Close(s);
        return r;
    }
    d->minFrequency = c.minFrequency;
    d->maxFrequency = c.maxFrequency;
    d->no2DHardware = c.free2D == 0;
    int hw2D = c.hw2D;
    d->no3DHardware = c.hw3D == 0;
    int hw3D = c.hw3D;
    // ReadCaps reports zero 3-D voices in this case; 32 software ones take their place.
    if (d->no3DHardware) {
        d->minFrequency = 100.0f;
        d->maxFrequency = 200000.0f;
        hw3D = 32;
    }
    if (speakerMode) {
        uint32_t config = 0;
        if (!Failed(d->device->GetSpeakerConfig(&config))) *speakerMode = SpeakerModeOf(config, *speakerMode);
        d->speakerMode = *speakerMode;
    }
    // The mix buffer holds at least half a second.
    d->blockCount = blockCount;
    // Counting starts at one block even if none were asked for. With blocks of 1024 samples, 4
    // blocks and 48000 Hz, 23 blocks give 490 ms and 24 give 512 ms, so count ends at 24. The
    // 64-bit product keeps large sizes from overflowing.
    int count = blockCount > 0 ? blockCount : 1;
    while (*rate > 0 && (int64_t)blockLength * count * 1000 / *rate < 500) count++;
    // In the example above this is 24 - 4 = 20. Start adds these blocks to the buffer length, and
    // GetPosition reports the write cursor instead of the play cursor when there are any.
    d->extraBuffers = count - blockCount;
    // The cast relies on this output being an OutputPolled, whose mixer thread has to know about
    // the added blocks.
    static_cast<OutputPolled*>(o)->extraLatencyBlocks = d->extraBuffers;
    // The primary buffer: its format and the 3-D listener.
    BufferDesc primaryDesc{};
    // The long description is the 20-byte short one plus the 16 bytes of the algorithm GUID. The
    // byte count and format stay zero, as DirectSound requires for a primary buffer.
    primaryDesc.size = d->version < 8 ? 20 : 36;
    primaryDesc.flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    Buffer* primary = nullptr;
    if (Failed(d->device->CreateSoundBuffer(&primaryDesc, &primary))) {
        Close(s);
        return ERR_OUTPUT_BUFFER;
    }
    // 16-bit stereo at 44100 Hz: 4 bytes per frame, 44100 * 4 = 176400 bytes per second. This does
    // not depend on the rate of the software mix.
    WaveFormat pcm{1, 2, 44100, 176400, 4, 16, 0};
    if (Failed(primary->SetFormat(&pcm))) {
        primary->Release();
        Close(s);
        return ERR_OUTPUT_FORMAT;
    }
    void* listener = nullptr;
    // A missing listener is no error: the output then gets no 3-D voices, and Update returns
    // early.
    if (!Failed(primary->QueryInterface(IID_DirectSound3DListener, &listener)))
        d->listener = static_cast<HostDs::Listener*>(listener);
    int num3D = d->listener ? hw3D : 0;
    // The listener interface holds its own reference, so the primary buffer need not be kept.
    primary->Release();
    // Must come before the 3-D voices are made, as they are given d->eax as their variant.
    // Software 3-D voices skip the detection.
    if (num3D && !d->no3DHardware) DsEaxDetect(s, d);
    ChannelPool* p2 = nullptr;
    ChannelPool* p3 = nullptr;
    r = MakeChannels(s, d, hw2D, DSEAX_NONE, &d->channels2D, &d->num2D, &p2);
    // Handed to the output even when MakeChannels failed, because Close releases the pools through
    // these pointers.
    o->pool2D = p2;
    if (r == OK) r = MakeChannels(s, d, num3D, d->eax, &d->channels3D, &d->num3D, &p3);
    o->pool3D = p3;
    if (r != OK) {
        Close(s);
        return r;
    }
    o->hw2D = hw2D;
    o->hw3D = num3D;
    o->hwTotal = hw2D + num3D;
    // No ordinary scale equals -1, so the first Update finds a difference and sends the listener
    // settings.
    d->cacheDistance = d->cacheRolloff = d->cacheDoppler = -1.0f;
    return OK;
}

// The device is lent without an added reference; the caller must not release it or use it after
// Close.
int GetHandle(OutputState* s, void** handle) {
    DSound* d = DsData(s);
    if (!d || !handle) return ERR_INVALID_PARAM;
    *handle = d->device;
    return OK;
}

int Start(OutputState* s) {
    DSound* d = DsData(s);
    Output* o = Output::fromState(s);
    if (!d || !o->system) return ERR_INVALID_PARAM;
    int rate = 0, format = 0, channels = 0;
    o->system->getSoftwareFormat(&rate, &format, &channels, nullptr, nullptr, nullptr);
    unsigned length = 0;
    o->system->getDSPBufferSize(&length, nullptr);
    CodecWaveFormat wf{};
    wf.format = format;
    wf.channels = channels;
    wf.frequency = rate;
    // The extra blocks count here as well: 1024 samples times 4 + 20 blocks makes a buffer of
    // 24576 samples.
    wf.lengthPcm = length * (unsigned)(d->blockCount + d->extraBuffers);
    SoundI* sample = nullptr;
    // The mode contains the DSOUND_DIRECT bit, so the buffer is placed in hardware or software at
    // creation. The null sample makes DsCreateSample allocate a new one.
    int r = DsCreateSample(s, 0x2002A, &wf, &sample);
    if (r != OK) return r;
    d->mixBuffer = static_cast<SampleDSound*>(sample);
    d->mixBuffer->format = format;
    d->mixBuffer->channels = channels;
    // The mixer thread is started before playback begins. If this or a later step fails, the mix
    // buffer stays in place until Stop releases it.
    r = o->mixerThreadStart();
    if (r != OK) return r;
    Buffer* b = d->mixBuffer->buffer;
    // DsCreateSample describes every buffer as 44100 Hz, so the mixer's real rate has to be set
    // here. Looping lets the thread refill the buffer endlessly.
    if (Failed(b->SetVolume(0)) || Failed(b->SetFrequency((uint32_t)rate)) || Failed(b->SetPan(0)) ||
        Failed(b->Play(0, 0, DSBPLAY_LOOPING)))
        return ERR_OUTPUT_DRIVER_CALL;
    return OK;
}

// The order matters: playback halts, then the thread ends, and only then is the buffer freed,
// because the thread reaches it through Lock and Unlock.
int Stop(OutputState* s) {
    DSound* d = DsData(s);
    if (!d) return ERR_INVALID_PARAM;
    if (d->mixBuffer) d->mixBuffer->buffer->Stop();
    Output::fromState(s)->mixerThreadStop();
    if (d->mixBuffer) d->mixBuffer->release(true);
    d->mixBuffer = nullptr;
    return OK;
}

int GetPosition(OutputState* s, unsigned* position) {
    DSound* d = DsData(s);
    if (!d || !position || !d->mixBuffer) return ERR_INVALID_PARAM;
    uint32_t play = 0, write = 0;
    if (Failed(d->mixBuffer->buffer->GetCurrentPosition(&play, &write))) return ERR_OUTPUT_DRIVER_CALL;
    unsigned samples = 0;
    // The cursors are byte offsets, while the caller wants samples: in 16-bit stereo, byte 4096 is
    // sample 1024.
    WavrSamplesFromBytes(d->extraBuffers ? write : play, &samples, d->mixBuffer->channels, d->mixBuffer->format);
    *position = samples;
    return OK;
}

// Offset and length are in bytes. A range that runs past the end of the looping buffer comes back
// as two parts, the second one starting at the front.
int Lock(OutputState* s, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    DSound* d = DsData(s);
    if (!d || !d->mixBuffer) return ERR_INVALID_PARAM;
    return d->mixBuffer->lockInternal(offset, length, p1, p2, l1, l2);
}

int Unlock(OutputState* s, void* p1, void* p2, unsigned l1, unsigned l2) {
    DSound* d = DsData(s);
    if (!d || !d->mixBuffer) return ERR_INVALID_PARAM;
    return d->mixBuffer->unlockInternal(p1, p2, l1, l2);
}

int SampleChannelLimit(OutputState*, unsigned mode, int) { return (mode & MODE_3D) ? 1 : 8; }

int GetSampleMemory(OutputState* s, int* inUse, int* peak, int* total) {
    DSound* d = DsData(s);
    if (!d) return ERR_INVALID_PARAM;
    // These are the bytes of the buffers now alive, added by DsCreateSample and taken off by
    // SampleDSound::release.
    if (inUse) *inUse = (int)d->sampleMemory;
    if (peak) *peak = (int)d->sampleMemoryPeak;
    if (total) *total = 0;
    return OK;
}

Vector Ds(const Vector3& v, bool flipZ) { return Vector{v.x, v.y, flipZ ? -v.z : v.z}; }

// Sends the first listener's placement and the global scales to DirectSound, but only after
// something changed, since each commit makes it recompute its 3-D voices. Without a listener or a
// 3-D pool there is nothing to do and the result is OK.
int Update(OutputState* s) {
    DSound* d = DsData(s);
    Output* o = Output::fromState(s);
    if (!d) return ERR_INVALID_PARAM;
    SystemI* sys = o->system;
    if (!sys || !d->listener || !o->pool3D) return OK;
    const Listener& l = sys->listeners[0];
    // Position, velocity and both direction vectors go through the same flip, so they stay
    // consistent with one another.
    bool flip = !(sys->initFlags & INIT_3D_RIGHTHANDED);
    bool changed = sys->dopplerScale != d->cacheDoppler || sys->distanceFactor != d->cacheDistance ||
                   sys->rolloffScale != d->cacheRolloff || l.moved || l.rotated;
    if (!changed) return OK;
    ListenerParams p{};
    p.position = Ds(l.position, flip);
    p.velocity = Ds(l.velocity, flip);
    p.front = Ds(l.forward, flip);
    p.top = Ds(l.up, flip);
    // DirectSound wants metres per unit, the reciprocal of the system's factor: 2 units per metre
    // become 0.5. The system's factor must not be zero.
    p.distanceFactor = 1.0f / sys->distanceFactor;
    p.rolloffFactor = sys->rolloffScale;
    p.dopplerFactor = sys->dopplerScale;
    // Deferred, so nothing is heard until the commit below applies the listener and the voices'
    // deferred settings in one step.
    if (Failed(d->listener->SetAllParameters(&p, DS3D_DEFERRED))) return ERR_OUTPUT_DRIVER_CALL;
    // Updated only after the call succeeded, so a changed scale that failed to get through is sent
    // again by the next Update.
    d->cacheDoppler = sys->dopplerScale;
    d->cacheDistance = sys->distanceFactor;
    d->cacheRolloff = sys->rolloffScale;
    for (int i = 0; i < d->num3D; i++) {
        ChannelDSound& c = d->channels3D[i];
        if (!c.buffer3D || !c.parent) continue;
        // DirectSound itself follows a moving listener for ordinary voices. Those with several
        // listeners, placed by direction or with a partial 3-D pan level depend on values worked
        // out on this side, so they must be refreshed.
        if (sys->numListeners > 1 || c.placedByDirection() || c.parent->pan3DLevel != 1.0f) c.attributesChanged3D();
    }
    if (Failed(d->listener->CommitDeferredSettings())) return ERR_OUTPUT_DRIVER_CALL;
    return OK;
}

// ---- recording ----

int RecordGetNumDrivers(OutputState* s, int* count) {
    DSound* d = DsData(s);
    if (!d || !count) return ERR_INVALID_PARAM;
    int r = EnumerateRecord(d);
    if (r != OK) return r;
    *count = d->recordDriverCount;
    return OK;
}

int RecordGetDriverInfo(OutputState* s, int id, char* name, int capacity, uint8_t* guid) {
    DSound* d = DsData(s);
    if (!d) return ERR_INVALID_PARAM;
    int r = EnumerateRecord(d);
    if (r != OK) return r;
    return DriverInfo(d->recordDrivers, d->recordDriverCount, id, name, capacity, guid);
}

// Fine to call when nothing is recording, so RecordStart uses it both to end an earlier recording
// and to clean up after a failure. The buffer is released before the device that made it.
int RecordStop(OutputState* s) {
    DSound* d = DsData(s);
    if (!d) return OK;
    if (d->captureBuffer) {
        d->captureBuffer->Stop();
        d->captureBuffer->Release();
    }
    d->captureBuffer = nullptr;
    if (d->capture) d->capture->Release();
    d->capture = nullptr;
    return OK;
}

// Captures into a buffer with the sound's format and length, so sample positions are the same in
// both. The format is also kept in DSound, where RecordGetPosition needs it.
int RecordStart(OutputState* s, SoundI* sound, bool loop) {
    DSound* d = DsData(s);
    Output* o = Output::fromState(s);
    if (!d || !sound) return ERR_INVALID_PARAM;
    int r = DsLoad(d);
    if (r != OK) return r;
    if (!d->captureCreate) return ERR_OUTPUT_DRIVER_CALL;
    RecordStop(s);
    // The null GUID selects the default capture device.
    if (Failed(d->captureCreate(nullptr, &d->capture))) {
        d->capture = nullptr;
        return ERR_OUTPUT_DRIVER_CALL;
    }
    d->recordFormat = sound->format;
    d->recordChannels = sound->channels;
    d->recordLength = sound->length;
    HostWaveFormat w = WavrWaveFormat(sound->channels, sound->format, (int)sound->defaultFrequency, true);
    WaveFormatExtensible f{};
    f.format = {w.tag, w.channels, w.rate, w.bytesPerSecond, w.blockAlign, w.bits, w.extraSize};
    f.validBits = w.validBits;
    f.channelMask = w.channelMask;
    memcpy(f.subFormat.b, w.subFormat, 16);
    // One block per sample frame: a 16-bit mono sound of 44100 samples needs 2 * 44100 = 88200
    // bytes.
    CaptureBufferDesc desc{28, 0, (uint32_t)w.blockAlign * sound->length, &f.format, 0};
    if (Failed(d->capture->CreateCaptureBuffer(&desc, &d->captureBuffer))) {
        d->captureBuffer = nullptr;
        RecordStop(s);
        return ERR_FORMAT;
    }
    o->recordBufferLength = sound->length;
    // Without the looping flag the capture ends by itself when the buffer is full.
    if (Failed(d->captureBuffer->Start(loop ? (uint32_t)DSCBSTART_LOOPING : 0))) {
        RecordStop(s);
        return ERR_OUTPUT_DRIVER_CALL;
    }
    return OK;
}

int RecordGetPosition(OutputState* s, unsigned* position) {
    DSound* d = DsData(s);
    if (!d || !position || !d->captureBuffer) return ERR_INVALID_PARAM;
    uint32_t read = 0;
    if (Failed(d->captureBuffer->GetCurrentPosition(nullptr, &read))) return ERR_OUTPUT_DRIVER_CALL;
    unsigned bytes = 0;
    WavrBytesFromSamples(d->recordLength, &bytes, d->recordChannels, d->recordFormat);
    int bits = WavrBitsFromFormat(d->recordFormat);
    // Rejects a cursor beyond the recording and guards the divisions against zero. For 16-bit
    // stereo, byte 4096 gives 4096 * 8 / 16 / 2 = sample 1024.
    if (read < bytes && bits && d->recordChannels) {
        *position = read * 8 / (unsigned)bits / (unsigned)d->recordChannels;
        return OK;
    }
    *position = 0;
    return ERR_OUTPUT_DRIVER_CALL;
}

int RecordLock(OutputState* s, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    DSound* d = DsData(s);
    // With no recording running this returns OK and leaves the outputs untouched, so callers
    // should clear their pointers and lengths beforehand.
    if (!d || !d->captureBuffer) return OK;
    uint32_t b1 = 0, b2 = 0;
    d->captureBuffer->Lock(offset, length, p1, &b1, p2, &b2, 0);
    if (l1) *l1 = b1;
    if (l2) *l2 = b2;
    return OK;
}

int RecordUnlock(OutputState* s, void* p1, void* p2, unsigned l1, unsigned l2) {
    DSound* d = DsData(s);
    if (d && d->captureBuffer) d->captureBuffer->Unlock(p1, l1, p2, l2);
    return OK;
}

int SetReverbProperties(OutputState* s, const ReverbProperties* properties) { return DsEaxSetReverb(s, properties); }

}  // namespace

DSound* DsData(OutputState* s) { return s ? static_cast<DSound*>(s->pluginData) : nullptr; }

int DsLoad(DSound* d) {
    // After an attempt that found no creation function, loaded is still set and create is null;
    // the failure is then repeated without another search until Close resets the state.
    if (d->loaded) return d->create ? OK : ERR_OUTPUT_INIT;
    if (!Load()) return ERR_OUTPUT_INIT;
    d->loaded = true;
    if (d->initFlags & kAlgorithmFlags) d->loaded3D = Load3D();
    d->create = nullptr;
    if (HasEntry("DirectSoundCreate8")) {
        d->create = DirectSoundCreate8;
        d->version = 8;
    } else if (HasEntry("DirectSoundCreate")) {
        d->create = DirectSoundCreate;
        d->version = 3;
    } else {
        return ERR_OUTPUT_INIT;
    }
    d->haveEnumerate = HasEntry("DirectSoundEnumerateA");
    std::string folder = SystemDirectory();
    // The presence of d3d9.dll in the system folder is taken as the sign of version 9. That
    // version unlocks samples above 16 bits or two channels and the extensible wave format in
    // DsCreateSample.
    if (d->version >= 8 && !folder.empty()) {
        DiskFile probe(nullptr);
        std::string path = folder + "/d3d9.dll";
        if (probe.open(path.c_str(), 0, false, nullptr) == OK) {
            probe.close();
            d->version = 9;
        }
    }
    // The newer capture function is preferred. If neither exists the pointer stays null and
    // RecordStart fails, while playback is unaffected.
    d->captureCreate = HasEntry("DirectSoundCaptureCreate8")  ? DirectSoundCaptureCreate8
                       : HasEntry("DirectSoundCaptureCreate") ? DirectSoundCaptureCreate
                                                              : nullptr;
    d->haveCaptureEnumerate = HasEntry("DirectSoundCaptureEnumerateA");
    return OK;
}

// ---- samples ----

int DsCreateSample(OutputState* s, unsigned mode, CodecWaveFormat* wf, SoundI** out) {
    DSound* d = DsData(s);
    if (!d || !out || !d->device) return ERR_INVALID_PARAM;
    int format = wf ? wf->format : FORMAT_PCM16;
    int channels = wf ? wf->channels : 1;
    unsigned length = wf ? wf->lengthPcm : 0;
    int bits = WavrBitsFromFormat(format);
    // Compressed formats have no fixed bit width. For IMA ADPCM and MPEG the error tells the
    // caller to use a software sample instead; the others are refused outright.
    if (!bits && format != FORMAT_NONE)
        return (format == FORMAT_IMAADPCM || format == FORMAT_MPEG) ? ERR_NEEDS_SOFTWARE : ERR_FORMAT;
    if (d->version < 9 && (bits > 16 || channels > 2)) return ERR_FORMAT;
    bool is3D = mode & MODE_3D;
    // Plain means 8- or 16-bit integer data in mono or stereo, the only kind accepted for 3-D and
    // the kind that can be described by a simple PCM header.
    bool plain = (bits == 8 || bits == 16) && format != FORMAT_PCMFLOAT && channels <= 2;
    if (is3D && !plain) return ERR_FORMAT;
    SampleDSound* sample = *out ? static_cast<SampleDSound*>(*out) : WAVR_NEW(SampleDSound);
    if (!sample) return ERR_MEMORY;
    // A sample passed in through out is filled in place and still belongs to the caller after a
    // failure; only one allocated here is released again.
    bool madeHere = !*out;
    sample->owner = d;
    BufferDesc desc{};
    // The first interface knows only the short description, without the 3-D algorithm.
    desc.size = d->version < 8 ? 20 : 36;
    // The product is formed in 64 bits because length times bits can exceed 32 bits. 24576 samples
    // of 16-bit stereo give 24576 * 16 / 8 * 2 = 98304 bytes.
    desc.bufferBytes = (uint32_t)((uint64_t)length * (unsigned)bits / 8 * (unsigned)channels);
    desc.flags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
    bool hardware = is3D ? !d->no3DHardware : !d->no2DHardware;
    // A deferred buffer gets its place in hardware or software only when it is played; a direct
    // one gets it now.
    if (!(mode & DSOUND_DIRECT)) desc.flags |= DSBCAPS_LOCDEFER;
    else desc.flags |= hardware ? DSBCAPS_LOCHARDWARE : DSBCAPS_LOCSOFTWARE;
    sample->software = !(hardware && (is3D || plain));
    if (is3D) {
        desc.flags |= DSBCAPS_CTRL3D;
        // The algorithm matters only to 3-D buffers mixed in software. If several flags are set,
        // 0x200 wins over 0x400, and that over 0x800.
        if (d->no3DHardware) {
            if (d->initFlags & 0x200) desc.algorithm = kNoVirtualization;
            else if (d->initFlags & 0x400) desc.algorithm = kHrtfLight;
            else if (d->initFlags & 0x800) desc.algorithm = kHrtfFull;
        }
    } else {
        // DirectSound refuses a buffer with both pan and 3-D control, so only 2-D samples ask for
        // panning.
        desc.flags |= DSBCAPS_CTRLPAN;
    }
    HostWaveFormat w = WavrWaveFormat(channels, format, 44100, false);
    WaveFormatExtensible f{};
    f.format = {w.tag, w.channels, 44100, w.bytesPerSecond, w.blockAlign, w.bits, w.extraSize};
    if (d->version >= 9 && !is3D && !plain) {
        // Speaker masks indexed by the output's speaker mode, for samples that bring no mask of
        // their own; 0x3, for example, is front left and right. Modes outside 1 to 6 give 0.
        static const unsigned kMasks[7] = {0, 0x4, 0x3, 0x33, 0x37, 0x3F, 0x63F};
        f.validBits = w.validBits;
        f.channelMask = wf && wf->channelMask                        ? wf->channelMask
                        : d->speakerMode >= 1 && d->speakerMode <= 6 ? kMasks[d->speakerMode]
                                                                     : 0;
        memcpy(f.subFormat.b, w.subFormat, 16);
    } else {
        // Tag 1 is plain PCM, and an extra size of 0 tells DirectSound that nothing follows the
        // basic header.
        f.format.formatTag = 1;
        f.format.extraSize = 0;
    }
    desc.format = &f.format;
    Buffer* buffer = nullptr;
    if (Failed(d->device->CreateSoundBuffer(&desc, &buffer))) {
        if (madeHere) sample->release(true);
        return ERR_OUTPUT_BUFFER;
    }
    sample->buffer = buffer;
    sample->bufferBytes = desc.bufferBytes;
    // Counted as soon as the buffer exists, because release subtracts bufferBytes for any sample
    // that has one, including on the error path below.
    d->sampleMemory += desc.bufferBytes;
    if (d->sampleMemory > d->sampleMemoryPeak) d->sampleMemoryPeak = d->sampleMemory;
    if (is3D && (mode & DSOUND_DIRECT)) {
        void* b3 = nullptr;
        if (Failed(buffer->QueryInterface(IID_DirectSound3DBuffer, &b3))) {
            if (madeHere) sample->release(true);
            return ERR_OUTPUT_BUFFER;
        }
        sample->buffer3D = static_cast<Buffer*>(b3);
    }
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    // A new DirectSound buffer holds undefined data, so all of it is zeroed. A failed lock is
    // tolerated.
    if (!Failed(buffer->Lock(0, desc.bufferBytes, &p1, &b1, &p2, &b2, 0))) {
        if (p1) memset(p1, 0, b1);
        if (p2) memset(p2, 0, b2);
        buffer->Unlock(p1, b1, p2, b2);
    }
    buffer->SetCurrentPosition(0);
    // The description is filled in and the sample handed out only after everything that can fail,
    // so an error leaves the caller's pointer unchanged.
    sample->mode = mode;
    sample->format = format;
    sample->channels = channels;
    sample->length = length;
    *out = sample;
    return OK;
}

// Waits for a load still in progress, which may be writing to the buffer. A missing buffer skips
// the memory accounting, so bytes are never subtracted twice.
int SampleDSound::release(bool freeThis) {
    while (!(openState == OPENSTATE_READY || openState == OPENSTATE_ERROR)) WavrOsSleep(2);
    if (buffer) {
        buffer->Release();
        if (owner) owner->sampleMemory -= bufferBytes;
    }
    buffer = nullptr;
    if (buffer3D) buffer3D->Release();
    buffer3D = nullptr;
    // With freeThis set the object may be gone after this call, so it has to come last.
    return Sample::release(freeThis);
}

int SampleDSound::lockInternal(unsigned offset, unsigned bytes, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    if (!buffer) return ERR_INVALID_PARAM;
    uint32_t b1 = 0, b2 = 0;
    HostDs::Result r = buffer->Lock(offset, bytes, p1, &b1, p2, &b2, 0);
    // Told apart from other failures so that a bad range can be distinguished from a driver
    // problem. On either error the lengths are left unset.
    if (r == (HostDs::Result)DSERR_INVALIDPARAM) return ERR_INVALID_PARAM;
    if (Failed(r)) return ERR_OUTPUT_DRIVER_CALL;
    if (l1) *l1 = b1;
    if (l2) *l2 = b2;
    return OK;
}

int SampleDSound::unlockInternal(void* p1, void* p2, unsigned l1, unsigned l2) {
    if (!buffer) return ERR_INVALID_PARAM;
    // DirectSound's 8-bit data is unsigned.
    if (format == FORMAT_PCM8) {
        // The data is converted in place, so callers write signed samples over the whole locked
        // range. Subtracting 128 wraps within the byte: 0 becomes 128, -1 (255) becomes 127 and
        // -128 (128) becomes 0.
        uint8_t* parts[2] = {static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p2)};
        unsigned lengths[2] = {l1, l2};
        for (int k = 0; k < 2; k++)
            for (unsigned i = 0; parts[k] && i < lengths[k]; i++) parts[k][i] = (uint8_t)(parts[k][i] - 128);
    }
    return Failed(buffer->Unlock(p1, l1, p2, l2)) ? ERR_OUTPUT_DRIVER_CALL : OK;
}

int32_t DsMillibels(float level) {
    // The floor keeps the logarithm defined for silence and lands on -10000, DirectSound's minimum
    // volume. A level of 1 gives 0, and 0.5 gives about -602.
    if (level < 0.00001f) level = 0.00001f;
    return (int32_t)std::lround(2000.0 * std::log10((double)level));
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// pointer and must not free it.
const OutputDescription* WavrOutputDSoundDescription() {
    static const OutputDescription d = [] {
        OutputDescription x{};
        x.name = "WAVR DirectSound Output";
        x.version = 0x10100;
        x.polling = 1;
        x.getNumDrivers = GetNumDrivers;
        x.getDriverInfo = GetDriverInfo;
        x.getDriverCapsEx2 = GetDriverCaps;
        x.initEx = InitEx;
        x.close = Close;
        x.start = Start;
        x.stop = Stop;
        x.update = Update;
        x.getHandle = GetHandle;
        x.getPosition = GetPosition;
        x.lock = Lock;
        x.unlock = Unlock;
        x.sampleChannelLimit = SampleChannelLimit;
        x.createSample = DsCreateSample;
        x.getSampleMemory = GetSampleMemory;
        x.recordGetNumDrivers = RecordGetNumDrivers;
        x.recordGetDriverInfo = RecordGetDriverInfo;
        x.recordStart = RecordStart;
        x.recordStop = RecordStop;
        x.recordGetPosition = RecordGetPosition;
        x.recordLock = RecordLock;
        x.recordUnlock = RecordUnlock;
        x.setReverbProperties = SetReverbProperties;
        x.type = OUTPUTTYPE_DSOUND;
        // Tells the system how much instance memory to set aside; DsData later finds it in the
        // state's pluginData.
        x.instanceSize = sizeof(DSound);
        return x;
    }();
    return &d;
}

}  // namespace WAVR
