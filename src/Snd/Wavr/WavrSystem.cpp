// The system object: output choice, set-up, init and close, listeners, speakers, DSP units
// and groups.
#include "Snd/Wavr/WavrSystem.h"

#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrProfile.h"

namespace WAVR {

// Every system in the process shares this one list, which holds the sound lock, the second lock
// and the count of initialised systems that close reads. It is built on the first call and kept
// behind a pointer, so no static destructor runs for it at exit and late callers still find a
// valid object.
SystemList& WavrSystems() {
    static SystemList* s = [] {
        SystemList* l = new SystemList;
        l->head.initNode();
        return l;
    }();
    return *s;
}

// Each list head must be set up with initNode before anything is linked or tested with isEmpty.
// The speakers get their default places here through setSpeakerPosition, which rebuilds the angle
// order on every call, so only the rebuild after the eighth speaker sees the full set.
SystemI::SystemI() {
    listNode.initNode();
    // The node carries a pointer to its owner, so code that walks the list of systems can get from
    // a node back to the object.
    listNode.data = this;
    sounds.initNode();
    playingChannels.initNode();
    freeChannels.initNode();
    priorityHead.initNode();
    channelGroups.initNode();
    soundGroupsToProcess.initNode();
    soundGroupsAll.initNode();
    playingStreams.initNode();
    streamSounds.initNode();
    reverbs3D.initNode();
    updateCallbacks.initNode();
    dspUnits.initNode();
    pendingRequests.initNode();
    freeRequests.initNode();
    for (auto& l : listeners) l.init();
    static const float kPos[8][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    for (int i = 0; i < 8; i++) {
        speakers[i].speaker = i;
        speakers[i].zero = 0;
        speakers[i].active = true;
        setSpeakerPosition(i, kPos[i][0], kPos[i][1], true);
    }
    ambientProperties = WavrReverbOff();
}

SystemI::~SystemI() = default;

// Runs its body once per system: the flag set at the end turns later calls into no-ops. setOutput
// depends on it, because the factory made here is what lists and creates the outputs.
int SystemI::registerPlugins() {
    if (pluginsRegistered) return OK;
    factory = WAVR_NEW(PluginFactory);
    if (!factory) return ERR_MEMORY;
    factory->setSystem(this);
    factory->setPluginPath(pluginPath);
    int r = factory->registerBuiltins(&wavCodecPosition);
    if (r != OK) return r;
    pluginHandles[0] = wavCodecPosition;
    pluginsRegistered = true;
    return OK;
}

// Only allowed before init. The old output is released before the new one is looked up, so a
// failure from here on leaves output null, and EnsureOutput will then try again on its next call.
int SystemI::setOutput(int type) {
    if (initialised) return ERR_INITIALISED;
    // Asking again for the type in use keeps the existing object. Autodetect is left out of this
    // shortcut because it must first be resolved to a concrete type.
    if (output && outputType == type && type != OUTPUTTYPE_AUTODETECT) return OK;
    if (output) {
        output->release();
        output = nullptr;
    }
    int r = registerPlugins();
    if (r != OK) return r;
    // This overwrites type with a concrete value, so the search below and the stored outputType
    // both work with the resolved type and not with the autodetect marker.
    if (type == OUTPUTTYPE_AUTODETECT) WavrOutputDefaultType(&type);
    int count = 0;
    factory->getNumOutputs(&count);
    for (int i = 0; i < count; i++) {
        OutputDescription* d = nullptr;
        factory->getOutput(i, &d);
        if (d->type != type) continue;
        Output* o = nullptr;
        r = factory->createOutput(d, &o);
        if (r != OK) return r;
        output = o;
        outputType = type;
        outputPluginIndex = i;
        return OK;
    }
    return ERR_PLUGIN_MISSING;
}

namespace {

// Creates the output on first need, so drivers can be listed before init and init works without an
// earlier setOutput call. An output that already exists is kept.
int EnsureOutput(SystemI* s) {
    if (s->output) return OK;
    return s->setOutput(s->outputType);
}

}  // namespace

// A change reported by the platform only clears the enumerated flag on the output. The result is
// OK either way, so callers need not treat a changed list as an error.
int SystemI::checkDriverList(bool) {
    bool changed = false;
    WavrOsCheckDriverList(&changed);
    if (changed && output) output->enumerated = false;
    return OK;
}

// Works before init by creating the output on demand. An output without a getNumDrivers callback
// gives OK with a count of zero, so the callers below must check the id against the count as well
// as the result.
int SystemI::getNumDrivers(int* count) {
    if (!count) return ERR_INVALID_PARAM;
    *count = 0;
    if (!initialised) {
        int r = EnsureOutput(this);
        if (r != OK) return r;
    }
    checkDriverList(false);
    if (!output || !output->description.getNumDrivers) return OK;
    int r = output->description.getNumDrivers(&output->state, count);
    output->enumerated = true;
    return r;
}

// The id is checked against a fresh count. When the output offers no driver count the count stays
// 0, so every id is refused before the callbacks are touched.
int SystemI::getDriverInfo(int id, char* name, int capacity, uint8_t* guid) {
    int count = 0;
    int r = getNumDrivers(&count);
    if (r != OK) return r;
    if (id < 0 || id >= count) return ERR_INVALID_PARAM;
    if (output->description.getDriverInfo) return output->description.getDriverInfo(&output->state, id, name, capacity, guid);
    // The name-only callback has no GUID to give, so the 16 bytes are cleared to keep the caller
    // from reading uninitialised memory.
    if (guid) memset(guid, 0, 16);
    if (output->description.getDriverName) return output->description.getDriverName(&output->state, id, name, capacity);
    return OK;
}

// Picks the richest callback the output offers, from Ex2 down to the plain one. Values the chosen
// callback does not supply keep their defaults: no capability bits, a 0 to 0 frequency range and
// stereo. Each out pointer may be null.
int SystemI::getDriverCaps(int id, unsigned* caps, int* minFrequency, int* maxFrequency, int* mode) {
    if (initialised) return ERR_INITIALISED;
    int count = 0;
    int r = getNumDrivers(&count);
    if (r != OK) return r;
    if (id < 0 || id >= count) return ERR_INVALID_PARAM;
    unsigned c = 0;
    int lo = 0, hi = 0, sm = SPEAKERMODE_STEREO;
    const OutputDescription& d = output->description;
    if (d.getDriverCapsEx2) {
        int h2 = 0, h3 = 0, ht = 0;
        r = d.getDriverCapsEx2(&output->state, id, &c, &lo, &hi, &sm, &h2, &h3, &ht);
        // These counts are kept on the output because getHardwareChannels reports hw2D and hw3D
        // from here until init has run.
        output->hw2D = h2;
        output->hw3D = h3;
        output->hwTotal = ht;
    } else if (d.getDriverCapsEx) {
        r = d.getDriverCapsEx(&output->state, id, &c, &lo, &hi, &sm);
    } else if (d.getDriverCaps) {
        r = d.getDriverCaps(&output->state, id, &c);
    }
    if (caps) *caps = c;
    if (minFrequency) *minFrequency = lo;
    if (maxFrequency) *maxFrequency = hi;
    if (mode) *mode = sm;
    return r;
}

int SystemI::getDriver(int* d) const {
    if (!d) return ERR_INVALID_PARAM;
    *d = driver;
    return OK;
}

// The count is only stored here. init later uses it to size the connection pool and to create the
// software channels, which is why it cannot change once the system is initialised.
int SystemI::setSoftwareChannels(int count) {
    if (initialised) return ERR_INITIALISED;
    if (count < 0) return ERR_INVALID_PARAM;
    softwareChannels = count;
    return OK;
}

// Stores the block length and the total, not the count: 1024 samples in 4 buffers is kept as 1024
// and 4096, and getDSPBufferSize divides them back to 4. At least two buffers are required.
int SystemI::setDSPBufferSize(unsigned length, int count) {
    if (initialised) return ERR_INITIALISED;
    if (length == 0 || count < 2) return ERR_INVALID_PARAM;
    dspBlockLength = length;
    dspBufferTotal = length * (unsigned)count;
    return OK;
}

int SystemI::getDSPBufferSize(unsigned* length, int* count) const {
    if (length) *length = dspBlockLength;
    if (count) *count = dspBlockLength ? (int)(dspBufferTotal / dspBlockLength) : 0;
    return OK;
}

// All checks come before the first assignment, so a refused call leaves the earlier format whole.
// maxIn may be 0, since init raises it to at least the output channel count.
int SystemI::setSoftwareFormat(int rate, int format, int maxIn, int resampler) {
    if (initialised) return ERR_INITIALISED;
    if (rate < 8000 || maxIn < 0 || maxIn > 16 || format < FORMAT_PCM8 || format > FORMAT_PCMFLOAT)
        return ERR_INVALID_PARAM;
    outputRate = rate;
    softwareFormat = format;
    maxInputChannels = maxIn;
    resamplerKind = resampler;
    return OK;
}

// Every out pointer may be null. After init the rate and format are those the output settled on,
// which may differ from what setSoftwareFormat was given.
int SystemI::getSoftwareFormat(int* rate, int* format, int* outCh, int* maxIn, int* resampler, int* bits) const {
    if (rate) *rate = outputRate;
    if (format) *format = softwareFormat;
    if (outCh) *outCh = outputChannels;
    if (maxIn) *maxIn = maxInputChannels;
    if (resampler) *resampler = resamplerKind;
    if (bits) *bits = WavrBitsFromFormat(softwareFormat);
    return OK;
}

// The position is turned into fixed point for angle256, with 256 standing for 1.0, so an x of -1
// goes in as -256. The order must be rebuilt afterwards because it is sorted by this angle.
int SystemI::setSpeakerPosition(int speaker, float x, float y, bool active) {
    if (speaker < 0 || speaker > 7) return ERR_INVALID_PARAM;
    Speaker& s = speakers[speaker];
    s.x = x;
    s.y = y;
    s.active = active;
    s.angle = angle256((int)(x * 256.0f), (int)(y * 256.0f));
    rebuildSpeakerOrder();
    return OK;
}

// Sets the output channel count and moves the speakers the mode uses. Speakers that a mode does
// not list keep their earlier place and active state, and raw mode leaves the channel count alone.
// An unknown mode returns before anything has been changed.
int SystemI::setSpeakerMode(int mode) {
    if (initialised) return ERR_INITIALISED;
    struct P {
        int speaker;
        float x, y;
    };
    // Writes the speakers directly instead of calling setSpeakerPosition, because that would
    // rebuild the order for every speaker while speakerMode still holds the old mode.
    auto place = [&](std::initializer_list<P> list) {
        for (const P& p : list) {
            speakers[p.speaker].x = p.x;
            speakers[p.speaker].y = p.y;
            speakers[p.speaker].active = true;
            speakers[p.speaker].angle = angle256((int)(p.x * 256.0f), (int)(p.y * 256.0f));
        }
    };
    switch (mode) {
    case SPEAKERMODE_RAW: break;
    case SPEAKERMODE_MONO: outputChannels = 1; break;
    case SPEAKERMODE_STEREO:
        outputChannels = 2;
        place({{0, -1, 0}, {1, 1, 0}});
        break;
    case SPEAKERMODE_QUAD:
        outputChannels = 4;
        place({{0, -1, 1}, {1, 1, 1}, {4, -1, -1}, {5, 1, -1}});
        break;
    case SPEAKERMODE_SURROUND:
        outputChannels = 5;
        place({{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}});
        break;
    case SPEAKERMODE_5POINT1:
        outputChannels = 6;
        place({{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}});
        break;
    case SPEAKERMODE_7POINT1:
        outputChannels = 8;
        place({{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}, {6, -1, 0}, {7, 1, 0}});
        break;
    case SPEAKERMODE_PROLOGIC:
        // Two channels go out although five speakers are placed; rebuildSpeakerOrder makes an
        // exception for this mode so that its speakers are not cut off at the channel count.
        outputChannels = 2;
        place({{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}});
        break;
    default: return ERR_INVALID_PARAM;
    }
    // The mode has to be stored before the rebuild, which reads it to decide how many speakers to
    // consider and which to leave out.
    speakerMode = mode;
    rebuildSpeakerOrder();
    return OK;
}

// A selection sort over speaker angles: each pass takes the smallest angle not yet taken and
// stores a pointer to that speaker. Slots beyond the last usable speaker stay null, so readers of
// speakerOrder must be ready for null entries.
void SystemI::rebuildSpeakerOrder() {
    for (auto& o : speakerOrder) o = nullptr;
    // Quad and Prologic use speakers 4 and 5, so their scan must reach index 6 even though they
    // have 4 and 2 output channels. In quad that leaves speakers 0, 1, 4 and 5, and the order
    // holds four entries.
    int n = (speakerMode == SPEAKERMODE_QUAD || speakerMode == SPEAKERMODE_PROLOGIC) ? 6 : outputChannels;
    if (n > 8) n = 8;
    bool taken[8] = {};
    for (int k = 0; k < n; k++) {
        int best = -1;
        for (int i = 0; i < n; i++) {
            // Speaker 3 gets no slot whatever its position. The default table puts it at the
            // origin, where it has no direction to sort by.
            if (taken[i] || !speakers[i].active || i == 3) continue;
            if (speakerMode == SPEAKERMODE_QUAD && i == 2) continue;
            if (speakers[i].angle >= 361) continue;
            if (best < 0 || speakers[i].angle < speakers[best].angle) best = i;
        }
        // No candidate is left, so further passes could not find one either. In 5.1 this happens
        // on the sixth pass, after speakers 0, 1, 2, 4 and 5 have been taken.
        if (best < 0) break;
        taken[best] = true;
        speakerOrder[k] = &speakers[best];
    }
}

// Buffers are allocated the first time a level is asked for and then reused until close frees
// them. The caller gets null for a level outside 0 to 127 or when memory runs out, and does not
// own the buffer.
float* SystemI::levelBufferFor(int level) {
    if (level < 0 || level >= 128) return nullptr;
    if (!levelBuffers[level]) {
        // The buffer must fit the wider of input and output, and at least stereo. With blocks of
        // 1024 samples and 2 channels that is 1024 * 2 * 4 + 16 = 8208 bytes.
        int ch = outputChannels > maxInputChannels ? outputChannels : maxInputChannels;
        if (ch < 2) ch = 2;
        levelBufferMemory[level] = WavrGlobal().memory.alloc((unsigned)((size_t)dspBlockLength * ch * sizeof(float) + 16),
                                                            __FILE__, __LINE__, 0x200000, true);
        if (!levelBufferMemory[level]) return nullptr;
        // Rounds up to a multiple of 16, for example 0x1004 to 0x1010; the 16 spare bytes make
        // room for the shift. The unrounded pointer is kept in levelBufferMemory because that is
        // the one that must be freed.
        levelBuffers[level] = reinterpret_cast<float*>(((uintptr_t)levelBufferMemory[level] + 15) & ~(uintptr_t)15);
    }
    return levelBuffers[level];
}

namespace {

// The thread interface takes a plain function with a void pointer, so this passes the call on to
// the system object given at initThread.
void StreamThreadRoutine(void* self) { static_cast<SystemI*>(self)->updateStreams(); }

}  // namespace

// Builds the system in dependency order: output, DSP graph, master groups, software channels,
// virtual channels, locks, stream thread, reverbs. On the checked failures after the argument test
// it calls close(true), which copes with a half-built system because it tests each pointer, and
// then returns the error.
int SystemI::init(int maxChannels, unsigned flags, void* extra) {
    if (maxChannels < 0 || maxChannels > 4095) return ERR_INVALID_PARAM;
    // Clears whatever an earlier init left. The true argument keeps the chosen output and a
    // running stream thread, so a choice made with setOutput survives.
    close(true);
    initFlags = flags;
    mainThread = WavrOsThreadId();
    int r = EnsureOutput(this);
    if (r != OK) {
        close(true);
        return r;
    }
    output->system = this;
    // Gives the driver the callback through which it can fetch mixed audio, so it must be set
    // before the driver's own init or start runs.
    output->state.readFromMixer = Output::ReadFromMixer;
    const OutputDescription& d = output->description;
    int rate = outputRate, format = softwareFormat, mode = speakerMode;
    if (d.initEx) {
        r = d.initEx(&output->state, driver, flags, &rate, outputChannels, &format, &mode, (int)dspBlockLength,
                     (int)(dspBufferTotal / dspBlockLength), nullptr, nullptr, extra);
        // The driver may settle on another speaker mode. setSpeakerMode still accepts the call
        // because initialised is not set until the end of init.
        if (r == OK && mode != speakerMode) setSpeakerMode(mode);
    } else if (d.init) {
        r = d.init(&output->state, driver, flags, &rate, outputChannels, &format, (int)dspBlockLength,
                   (int)(dspBufferTotal / dspBlockLength), extra);
    }
    if (r != OK) {
        close(true);
        return r;
    }
    // The driver may have changed the rate and format through the pointers, so the accepted values
    // are stored before any DSP unit is created from them.
    outputRate = rate;
    softwareFormat = format;
    if (!(flags & INIT_DISABLESOFTWARE)) {
        software = WAVR_NEW(OutputSoftware);
        if (!software) {
            close(true);
            return ERR_MEMORY;
        }
        software->system = this;
        software->state.owner = software;
        software->description.type = OUTPUTTYPE_SOFTWARE;
        software->description.sampleChannelLimit = OutputSoftware::SampleChannelLimit;
        // The chain stops at the first lock that fails and leaves its error code in r. close frees
        // the ones already created.
        if ((r = WavrOsCriticalSectionCreate(&mixLock)) != OK || (r = WavrOsCriticalSectionCreate(&dspLock)) != OK ||
            (r = WavrOsCriticalSectionCreate(&connectionLock)) != OK) {
            close(true);
            return r;
        }
        requestNodes = static_cast<ConnectionRequest*>(WAVR_CALLOC(sizeof(ConnectionRequest) * 1024));
        if (!requestNodes) {
            close(true);
            return ERR_MEMORY;
        }
        pendingRequests.initNode();
        freeRequests.initNode();
        // All 1024 connection requests are allocated in one block and start on the free list. Each
        // node points back to its request, so one taken from a list can be turned into its owner.
        for (int i = 0; i < 1024; i++) {
            requestNodes[i].node.initNode();
            requestNodes[i].node.data = &requestNodes[i];
            requestNodes[i].node.addBefore(&freeRequests);
        }
        // From here on maxInputChannels is at least outputChannels, a rule the scratch buffers and
        // the connection pool below are sized by.
        if (maxInputChannels < outputChannels) maxInputChannels = outputChannels;
        int ch = outputChannels > maxInputChannels ? outputChannels : maxInputChannels;
        for (int i = 0; i < 2; i++) {
            scratchMemory[i] = WAVR_CALLOC((size_t)ch * dspBlockLength * sizeof(float) + 16);
            if (!scratchMemory[i]) {
                close(true);
                return ERR_MEMORY;
            }
            // Same rounding to 16 bytes as in levelBufferFor; close frees scratchMemory, not this
            // pointer.
            scratch[i] = reinterpret_cast<float*>(((uintptr_t)scratchMemory[i] + 15) & ~(uintptr_t)15);
        }
        r = connectionPool.init(this, 2 * softwareChannels + 1, outputChannels > 2 ? outputChannels : 2,
                                maxInputChannels);
        if (r != OK) {
            close(true);
            return r;
        }
        DspDescription card{};
        strcpy(card.name, "WAVR SoundCard Unit");
        card.version = 0x10100;
        card.channels = outputChannels;
        card.format = softwareFormat;
        card.kind = DSP_KIND_SOUNDCARD;
        DSPI* unit = nullptr;
        r = factory->createDSP(&card, &unit);
        if (r != OK) {
            close(true);
            return r;
        }
        // The sound card unit is the root of the DSP graph. The cast relies on the factory
        // building a DSPSoundCard for the sound card kind set above.
        soundCard = static_cast<DSPSoundCard*>(unit);
        soundCard->setActive(true);
        DspDescription target{};
        strcpy(target.name, "WAVR ChannelGroup Target Unit");
        target.version = 0x10100;
        target.format = FORMAT_PCMFLOAT;
        unit = nullptr;
        r = factory->createDSP(&target, &unit);
        if (r != OK) {
            close(true);
            return r;
        }
        channelGroupTarget = unit;
        channelGroupTarget->defaultFrequency = (float)outputRate;
        channelGroupTarget->setActive(true);
        // Links the target unit beneath the sound card. Each channel group then hangs its own unit
        // under the target, so audio runs from group to target to sound card.
        r = soundCard->addInput(channelGroupTarget, false, nullptr, true);
        if (r != OK) {
            close(true);
            return r;
        }
    }
    // Has to follow the graph set-up, since createChannelGroup connects the new group to
    // channelGroupTarget when software mixing is on. Being created first also puts the master at
    // the front of the list, which close counts on.
    r = createChannelGroup("WAVR master group", &masterGroup);
    if (r == OK) r = createSoundGroup("WAVR master group", &masterSoundGroup);
    if (r != OK) {
        close(true);
        return r;
    }
    if (!(flags & INIT_DISABLESOFTWARE)) {
        // The software channels must exist before the output starts, because from then on the
        // mixer can run on another thread.
        r = software->initChannels(softwareChannels);
        if (r == OK) {
            // An output with its own start callback drives itself. One that is only marked as
            // polling gets a mixer thread from the base class instead.
            if (d.start) r = d.start(&output->state);
            else if (d.polling) r = output->mixerThreadStart();
        }
        if (r != OK) {
            close(true);
            return r;
        }
    }
    // With maxChannels at 0 there is no channel array and no emulated output; the loops over
    // channels then simply do nothing.
    if (maxChannels > 0) {
        emulated = WAVR_NEW(OutputEmulated);
        if (!emulated) {
            close(true);
            return ERR_MEMORY;
        }
        emulated->system = this;
        emulated->state.owner = emulated;
        r = emulated->init(maxChannels);
        if (r != OK) {
            close(true);
            return r;
        }
        channels = static_cast<ChannelI*>(WAVR_CALLOC(sizeof(ChannelI) * maxChannels));
        if (!channels) {
            close(true);
            return ERR_MEMORY;
        }
        numChannels = maxChannels;
        for (int i = 0; i < maxChannels; i++) {
            // The block is raw zeroed memory, so each channel is constructed in place and close
            // must call the destructors by hand. Every channel starts both on the free list and in
            // the master group.
            new (&channels[i]) ChannelI();
            channels[i].init(i, this);
            channels[i].listNode.addBefore(&freeChannels);
            channels[i].group = masterGroup;
            channels[i].groupNode.addBefore(&masterGroup->channels);
        }
    }
    SystemList& list = WavrSystems();
    // This lock belongs to the shared list, so only the first system to get here creates it, and
    // close leaves it alone for the others.
    if (!list.soundLock && (r = WavrOsCriticalSectionCreate(&list.soundLock)) != OK) {
        close(true);
        return r;
    }
    if ((r = WavrOsCriticalSectionCreate(&sampleLock)) != OK || (r = WavrOsCriticalSectionCreate(&systemLock2)) != OK) {
        close(true);
        return r;
    }
    // A stream thread kept by close(true) still uses its three locks, so neither the thread nor
    // the locks are made again.
    if (!(flags & INIT_STREAM_FROM_UPDATE) && !streamThreadCreated) {
        if ((r = WavrOsCriticalSectionCreate(&streamThreadLock)) != OK ||
            (r = WavrOsCriticalSectionCreate(&streamUpdateLock)) != OK ||
            (r = WavrOsCriticalSectionCreate(&streamListLock)) != OK) {
            close(true);
            return r;
        }
        // The locks come first because the new thread can enter updateStreams as soon as it
        // exists.
        r = streamThread.initThread("WAVR stream thread", StreamThreadRoutine, this, 2, 0, false, 10);
        if (r != OK) {
            close(true);
            return r;
        }
        streamThreadCreated = true;
    } else if (flags & INIT_STREAM_FROM_UPDATE) {
        // Without a stream thread the locks are still needed, for instance by stopSound, which
        // checks streamListLock before its stream path. Those that already exist are reused.
        if (!streamUpdateLock) WavrOsCriticalSectionCreate(&streamUpdateLock);
        if (!streamListLock) WavrOsCriticalSectionCreate(&streamListLock);
        if (!streamThreadLock) WavrOsCriticalSectionCreate(&streamThreadLock);
    }
    if (!list.secondLock) WavrOsCriticalSectionCreate(&list.secondLock);
    globalReverb.init(this, false);
    ReverbProperties off = WavrReverbOff();
    globalReverb.setProperties(&off);
    ambientReverb.init(this, false);
    ambientReverb.setProperties(&off);
    speakerLevelsPool.init(this);
    if (flags & INIT_ENABLE_PROFILE) {
        r = ProfileServer::create(advanced.profileport);
        if (r == OK) r = ProfileCpu::create();
        if (r == OK) r = ProfileDsp::create();
        if (r != OK) {
            close(true);
            return r;
        }
    }
    lastUpdateTime = WavrOsClockMs();
    // Set only after everything has succeeded. Until then the setters that refuse an initialised
    // system still work, and a failed init is not added to the shared count.
    initialised = true;
    list.initialisedCount++;
    return OK;
}

// Tears down what init built and can run at any stage of it. With keepGlobal true the output
// object and stream thread stay for the next init; with false they go too, and the shared count
// drops if the system was initialised.
int SystemI::close(bool keepGlobal) {
    SystemList& list = WavrSystems();
    if (!keepGlobal && initialised) {
        for (int i = 0; i < numChannels; i++) {
            if (channels[i].hasVoice()) channels[i].stop();
        }
        // Runs one last update after the stops, while the output, the channels and the stream
        // thread still exist.
        update();
        if (streamThreadCreated) {
            streamThread.closeThread();
            streamThreadCreated = false;
        }
        // The async thread and the file layer serve all systems, so only the last initialised one
        // may shut them down.
        if (list.initialisedCount <= 1) {
            AsyncThread::shutDown();
            WavrFileShutDown();
        }
    }
    // Channel groups (the master last) and the master sound group.
    while (!channelGroups.isEmpty()) {
        ChannelGroupI* g = static_cast<ChannelGroupI*>(channelGroups.next->data);
        // The master sits at the front, so while another group remains the one behind it is taken.
        // With the master and two others, the two others go first and the master in the last
        // round.
        if (g == masterGroup && channelGroups.next->next != &channelGroups) {
            g = static_cast<ChannelGroupI*>(channelGroups.next->next->data);
        }
        g->releaseInternal();
    }
    masterGroup = nullptr;
    if (masterSoundGroup) {
        masterSoundGroup->release();
        masterSoundGroup = nullptr;
    }
    {
        if (output) {
            // Mixing must stop before the units, reverbs and scratch buffers below are released,
            // since the mixer would otherwise read freed memory.
            if (output->description.stop) output->description.stop(&output->state);
            else output->mixerThreadStop();
        }
        if (channelGroupTarget) {
            channelGroupTarget->release(true);
            channelGroupTarget = nullptr;
        }
        if (soundCard) {
            soundCard->release(true);
            soundCard = nullptr;
        }
        ambientOverride = false;
        while (!reverbs3D.isEmpty()) static_cast<ReverbI*>(reverbs3D.next->data)->release(true);
        ambientReverb.release(false);
        globalReverb.release(false);
        for (int i = 0; i < 2; i++) {
            if (scratchMemory[i]) WAVR_FREE(scratchMemory[i]);
            scratchMemory[i] = nullptr;
            scratch[i] = nullptr;
        }
        if (output) {
            if (output->description.close) output->description.close(&output->state);
            if (!keepGlobal) {
                output->release();
                output = nullptr;
            }
        }
    }
    if (software) {
        software->release();
        software = nullptr;
    }
    if (emulated) {
        emulated->release();
        emulated = nullptr;
    }
    if (channels) {
        // The channels were constructed in place, so their destructors have to run before the raw
        // block is freed. numChannels must still hold the real count here.
        for (int i = 0; i < numChannels; i++) channels[i].~ChannelI();
        WAVR_FREE(channels);
        channels = nullptr;
    }
    numChannels = 0;
    // The nodes linked into these lists lived in the freed channel block, so the heads are reset
    // to empty to drop the stale links.
    freeChannels.initNode();
    playingChannels.initNode();
    priorityHead.initNode();
    connectionPool.close();
    // Level buffers are sized from the channel counts and block length, which may change before
    // the next init, so they are dropped and allocated again on demand.
    for (int i = 0; i < 128; i++) {
        if (levelBufferMemory[i]) WAVR_FREE(levelBufferMemory[i]);
        levelBufferMemory[i] = nullptr;
        levelBuffers[i] = nullptr;
    }
    if (requestNodes) WAVR_FREE(requestNodes);
    requestNodes = nullptr;
    pendingRequests.initNode();
    freeRequests.initNode();
    if (mixLock) WavrOsCriticalSectionFree(mixLock);
    if (dspLock) WavrOsCriticalSectionFree(dspLock);
    if (connectionLock) WavrOsCriticalSectionFree(connectionLock);
    mixLock = dspLock = connectionLock = nullptr;
    if (sampleLock) WavrOsCriticalSectionFree(sampleLock);
    if (systemLock2) WavrOsCriticalSectionFree(systemLock2);
    sampleLock = systemLock2 = nullptr;
    // With close(true) the stream thread may still be running and using these locks, so they are
    // freed only once no thread exists.
    if (!streamThreadCreated) {
        if (streamThreadLock) WavrOsCriticalSectionFree(streamThreadLock);
        if (streamUpdateLock) WavrOsCriticalSectionFree(streamUpdateLock);
        if (streamListLock) WavrOsCriticalSectionFree(streamListLock);
        streamThreadLock = streamUpdateLock = streamListLock = nullptr;
    }
    speakerLevelsPool.release();
    if (!keepGlobal && initialised) {
        ProfileDsp::release();
        ProfileCpu::release();
        ProfileServer::release();
        list.initialisedCount--;
    }
    initialised = false;
    return OK;
}

// The tests are written as negated comparisons so that NaN is refused as well: NaN >= 0 is false.
// The distance factor must be above zero, while doppler and rolloff may be 0.
int SystemI::set3DSettings(float doppler, float factor, float rolloff) {
    if (!(doppler >= 0) || !(factor > 0) || !(rolloff >= 0)) return ERR_INVALID_PARAM;
    dopplerScale = doppler;
    distanceFactor = factor;
    rolloffScale = rolloff;
    return OK;
}

int SystemI::get3DSettings(float* doppler, float* factor, float* rolloff) const {
    if (doppler) *doppler = dopplerScale;
    if (factor) *factor = distanceFactor;
    if (rolloff) *rolloff = rolloffScale;
    return OK;
}

namespace {

bool Differs(const Vector3& a, const Vector3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

}  // namespace

// Null arguments leave that part of the listener unchanged. The moved and rotated flags are only
// ever raised here, so several calls in a row cannot hide an earlier change.
int SystemI::set3DListenerAttributes(int which, const Vector3* pos, const Vector3* vel, const Vector3* forward,
                                     const Vector3* up) {
    if (which < 0 || which > 3) return ERR_INVALID_PARAM;
    Listener& l = listeners[which];
    if (pos) {
        if (Differs(*pos, l.lastPosition)) l.moved = true;
        l.position = l.lastPosition = *pos;
    }
    if (vel) {
        if (Differs(*vel, l.lastVelocity)) l.moved = true;
        l.lastVelocity = l.velocity;
        l.velocity = *vel;
    }
    if (forward) {
        if (Differs(*forward, l.lastForward)) l.rotated = true;
        l.lastForward = l.forward;
        l.forward = *forward;
    }
    if (up) {
        if (Differs(*up, l.lastUp)) l.rotated = true;
        l.lastUp = l.up;
        l.up = *up;
    }
    Vector3 f = l.forward, u = l.up;
    // Only the local copies are flipped, so get3DListenerAttributes still returns the vectors as
    // the caller gave them.
    if (initFlags & INIT_3D_RIGHTHANDED) {
        f.z = -f.z;
        u.z = -u.z;
    }
    // The right vector is up cross forward. With up (0,1,0) and forward (0,0,1) it comes out as
    // (1,0,0); a right-handed caller with forward (0,0,-1) gets the same after the flip above.
    l.right = Vector3{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    return OK;
}

int SystemI::get3DListenerAttributes(int which, Vector3* pos, Vector3* vel, Vector3* forward, Vector3* up) const {
    if (which < 0 || which > 3) return ERR_INVALID_PARAM;
    const Listener& l = listeners[which];
    if (pos) *pos = l.position;
    if (vel) *vel = l.velocity;
    if (forward) *forward = l.forward;
    if (up) *up = l.up;
    return OK;
}

// Hands out a pointer into the system's own array, limited by numListeners, while
// set3DListenerAttributes accepts all of 0 to 3.
int SystemI::getListener(int which, Listener** out) {
    if (!out || which < 0 || which >= numListeners) return ERR_INVALID_PARAM;
    *out = &listeners[which];
    return OK;
}

// After init the counts come from the output's voice pools, a missing pool counting as 0. Before
// init they are the figures stored by getDriverCaps, and without an output they are 0.
int SystemI::getHardwareChannels(int* n2, int* n3, int* total) const {
    int a = 0, b = 0;
    if (initialised && output) {
        a = output->pool2D ? output->pool2D->count() : 0;
        b = output->pool3D ? output->pool3D->count() : 0;
    } else if (output) {
        a = output->hw2D;
        b = output->hw3D;
    }
    if (n2) *n2 = a;
    if (n3) *n3 = b;
    if (total) *total = a + b;
    return OK;
}

// Packs the system index into the top 4 bits and the channel into the 12 below: system 1, channel
// 5 gives 0x10050000. The 12 bits are why init refuses more than 4095 channels. The low 16 bits
// are left at zero.
int SystemI::getChannel(int which, uint32_t* handle) const {
    if (!handle || which < 0 || which >= numChannels) return ERR_INVALID_PARAM;
    *handle = (uint32_t)index << 28 | (uint32_t)which << 16;
    return OK;
}

// Stops every channel playing the sound or one of its children. Streams are tried first without
// the mix and DSP locks, and if any channel matched the work is done; otherwise the general search
// below runs.
int SystemI::stopSound(SoundI* sound) {
    if (!sound) return ERR_INVALID_PARAM;
    if (sound->isStream() && streamListLock) {
        bool any = false;
        for (int i = 0; i < numChannels; i++) {
            ChannelI& c = channels[i];
            if (!c.hasVoice()) continue;
            SoundI* cs = c.voices[0]->sound;
            // A container voice holds its stream separately from its own sound, so the stream is
            // what has to be compared.
            if (c.voices[0]->isContainer()) cs = static_cast<ChannelStream*>(c.voices[0])->stream;
            if (cs == sound || (cs && cs->parent == sound)) {
                c.stop();
                any = true;
            }
        }
        if (any) return OK;
    }
    // The mixer's order: the mix lock, then the DSP lock.
    CriticalScope mix((sound->mode & MODE_SOFTWARE) ? mixLock : nullptr);
    // The locks are taken only for sounds mixed in software. Taking them in the reverse order
    // could deadlock against the mixer.
    CriticalScope lock((sound->mode & MODE_SOFTWARE) ? dspLock : nullptr);
    for (int i = 0; i < numChannels; i++) {
        ChannelI& c = channels[i];
        if (!c.hasVoice()) continue;
        SoundI* cs = c.currentSound();
        if (cs == sound || (cs && cs->parentSample == sound)) c.stop();
    }
    return OK;
}

int SystemI::stopDSP(DSPI* unit) {
    for (int i = 0; i < numChannels; i++) {
        ChannelI& c = channels[i];
        if (c.hasVoice() && c.voices[0]->dsp == unit) c.stop();
    }
    return OK;
}

// The description is copied, so the caller's struct is not changed. With full false the internal
// fields are cleared first, which keeps stray values in them from reaching the factory;
// createDSPByType passes true because its descriptions are made internally.
int SystemI::createDSP(const DspDescription* desc, DSPI** out, bool full) {
    if (!out || !desc) return ERR_INVALID_PARAM;
    if (initFlags & INIT_DISABLESOFTWARE) return ERR_NEEDS_SOFTWARE;
    DspDescription d = *desc;
    if (!full) {
        // The copied node still holds the links of the original, so it is reset to stand alone.
        d.node.initNode();
        d.reserved = 0;
        d.type = 0;
        d.instanceSize = 0;
        d.kind = 0;
        d.module = nullptr;
        d.foreignPlugin = nullptr;
    }
    DSPI* unit = nullptr;
    int r = factory->createDSP(&d, &unit);
    if (r != OK) return r;
    unit->system = this;
    unit->systemNode.addBefore(&dspUnits);
    *out = unit;
    return OK;
}

// Type 1 is built here from a bare description and marked as a mixer. Other types are looked up
// among the factory's registered units, and ERR_PLUGIN_MISSING means none matched.
int SystemI::createDSPByType(int type, DSPI** out) {
    if (!out) return ERR_INVALID_PARAM;
    if (!factory) return ERR_UNINITIALISED;
    if (initFlags & INIT_DISABLESOFTWARE) return ERR_NEEDS_SOFTWARE;
    if (type == 1) {
        DspDescription d{};
        strcpy(d.name, "WAVR Mixer unit");
        d.version = 0x10100;
        int r = createDSP(&d, out, true);
        if (r == OK) (*out)->flags |= DSP_FLAG_MIXER;
        return r;
    }
    int count = 0;
    factory->getNumDSPs(&count);
    for (int i = 0; i < count; i++) {
        DspDescription* d = nullptr;
        factory->getDSP(i, &d);
        if (d->type == type) return createDSP(d, out, true);
    }
    return ERR_PLUGIN_MISSING;
}

// Creates the group and, when software mixing is on, a DSP unit fed into channelGroupTarget.
// Without software the group has no unit of its own. The out pointer is written only on success.
int SystemI::createChannelGroup(const char* name, ChannelGroupI** out) {
    if (!out) return ERR_INVALID_PARAM;
    ChannelGroupI* g = WAVR_NEW(ChannelGroupI);
    if (!g) return ERR_MEMORY;
    g->node.initNode();
    g->node.data = g;
    g->systemNode.initNode();
    g->systemNode.data = g;
    g->channels.initNode();
    g->system = this;
    if (name) {
        g->name = WavrStrDup(name);
        if (!g->name) {
            // The group is not yet linked into any list or graph, so it can simply be deleted;
            // later failures go through releaseInternal.
            WavrDelete(g);
            return ERR_MEMORY;
        }
    }
    g->systemNode.addBefore(&channelGroups);
    if (software) {
        DspDescription d{};
        strcpy(d.name, "ChannelGroup");
        if (name) {
            WavrStrNCat(d.name, ":", 32);
            // The length is chosen to fit the 32-byte limit: "ChannelGroup:" takes 13 characters,
            // 18 more from the name make 31, and the terminator fills the last byte.
            char part[19] = {};
            WavrStrNCpy(part, name, 18);
            WavrStrNCat(d.name, part, 32);
        }
        d.version = 0x10100;
        DSPI* unit = nullptr;
        int r = createDSP(&d, &unit, true);
        if (r != OK) {
            g->releaseInternal();
            return r;
        }
        unit->defaultFrequency = (float)outputRate;
        unit->setActive(true);
        // The new unit is both ends of the group's chain to begin with.
        g->head = g->target = unit;
        r = channelGroupTarget->addInput(unit, false, nullptr, true);
        if (r != OK) {
            g->releaseInternal();
            return r;
        }
        if (name && !WavrStrCmp(name, "music") && output) output->musicGroup = g;
    }
    *out = g;
    return OK;
}

// The list of sound groups is changed under the process-wide sound lock. The name is copied after
// linking, so a failed copy goes through release and not a plain delete.
int SystemI::createSoundGroup(const char* name, SoundGroupI** out) {
    if (!out) return ERR_INVALID_PARAM;
    SoundGroupI* g = WAVR_NEW(SoundGroupI);
    if (!g) return ERR_MEMORY;
    g->init();
    g->system = this;
    {
        CriticalScope lock(WavrSystems().soundLock);
        g->node.addBefore(&soundGroupsAll);
    }
    if (name) {
        g->name = WavrStrDup(name);
        if (!g->name) {
            g->release();
            return ERR_MEMORY;
        }
    }
    *out = g;
    return OK;
}

// Before init the out value is set to null and ERR_UNINITIALISED is returned, so callers can test
// either one.
int SystemI::getMasterChannelGroup(ChannelGroupI** out) const {
    if (!out) return ERR_INVALID_PARAM;
    *out = masterGroup;
    return masterGroup ? OK : ERR_UNINITIALISED;
}

int SystemI::getDSPHead(DSPI** out) const {
    if (!out) return ERR_INVALID_PARAM;
    *out = soundCard;
    return soundCard ? OK : ERR_INTERNAL;
}

// Gives outside callers the same lock that stopSound holds while it stops software voices. Each
// lock needs a matching unlock.
int SystemI::lockDSP() { return WavrOsCriticalSectionEnter(dspLock); }
int SystemI::unlockDSP() { return WavrOsCriticalSectionLeave(dspLock); }

// Passing an environment of -1 stores the properties without raising the override. Once raised,
// the override stays until close clears it.
int SystemI::setAmbientProperties(const ReverbProperties* p) {
    if (!p) return ERR_INVALID_PARAM;
    ambientProperties = *p;
    if (p->environment != -1) ambientOverride = true;
    return OK;
}

int SystemI::getAmbientProperties(ReverbProperties* p) const {
    if (!p) return ERR_INVALID_PARAM;
    *p = ambientProperties;
    return OK;
}

// The total is the plain sum of the DSP, stream and update timers, so it is worked out even when
// the caller passes null for the parts.
int SystemI::getCPUUsage(float* dsp, float* stream, float* upd, float* total) const {
    float a = 0, b = 0, c = 0;
    dspTimer.getUsage(&a);
    streamTimer.getUsage(&b);
    updateTimer.getUsage(&c);
    if (dsp) *dsp = a;
    if (stream) *stream = b;
    if (upd) *upd = c;
    if (total) *total = a + b + c;
    return OK;
}

// Does nothing but return OK when there is no output. The recording flag and sound are cleared
// before the driver is told to stop, and the conversion buffer is freed only after that.
int SystemI::recordStop() {
    if (!initialised) return ERR_UNINITIALISED;
    if (!output) return OK;
    output->recording = false;
    output->recordSound = nullptr;
    if (output->description.recordStop) output->description.recordStop(&output->state);
    if (output->recordConvert) WAVR_FREE(output->recordConvert);
    output->recordConvert = nullptr;
    return OK;
}

// True as soon as one channel has a voice; what kind of voice it is plays no part.
bool SystemI::needsReverb() const {
    for (int i = 0; i < numChannels; i++) {
        if (channels[i].hasVoice()) return true;
    }
    return false;
}

}  // namespace WAVR
