// The real-voice base behaviour, and emulated voices that keep a virtual channel's place.
#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrPools.h"
#include "Snd/Wavr/WavrReverb.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

// Holds the state shared by real voices, such as status bits, position, loop settings and mode,
// and reduces speaker levels to the one volume and pan that a simple voice understands. Emulated
// voices build on it: they make no sound, but update moves their position by elapsed time and
// applies loops, so a channel can later continue from the right place. Their optional head unit is
// linked under the channel group but kept inactive. The output at the end owns the array of
// emulated voices and the pool that hands them out.
ChannelReal::ChannelReal() = default;

// A loopCount of -1 means endless looping, because only positive counts are ever counted down. The
// voice starts out free, with neither a sound nor a unit attached.
int ChannelReal::init(int i, SystemI* s, Output* o, DSPI*) {
    index = i;
    system = s;
    output = o;
    loopCount = -1;
    sound = nullptr;
    dsp = nullptr;
    status = CHANNELREAL_FREE;
    mode = 0;
    position = 0;
    direction = 0;
    return OK;
}

int ChannelReal::update3D() { return OK; }

int ChannelReal::setupSound() {
    position = 0;
    return OK;
}

int ChannelReal::setupDSP(DSPI* unit) {
    position = 0;
    dsp = unit;
    return OK;
}

// Only free has an effect here: it clears the playing bits and gives the voice back to its pool.
// With free false the status stays as it was, so isPlaying gives the same answer as before.
int ChannelReal::stopEx(bool, bool free) {
    if (free) {
        status &= (uint8_t)~(CHANNELREAL_STARTED | CHANNELREAL_PAUSED | CHANNELREAL_PLAYING);
        status |= CHANNELREAL_FREE;
        poolFlags &= ~(CHANNELREAL_POOL_INUSE | CHANNELREAL_POOL_TAKEN);
        claimedByIndex = false;
    }
    return OK;
}

int ChannelReal::setPaused(bool paused) {
    if (paused) status |= CHANNELREAL_PAUSED;
    else status &= (uint8_t)~CHANNELREAL_PAUSED;
    return OK;
}

int ChannelReal::getPaused(bool* paused) const {
    *paused = status & CHANNELREAL_PAUSED;
    return OK;
}

namespace {

float ClampReal(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// A mono voice gets the sum of the levels as volume and their balance as pan. For example, 0.5 in
// l[0] and 0.25 in l[1] give volume 0.75 times the parent's volume, pan -0.25 and front-back 0.75.
int ChannelReal::setSpeakerMix(const float l[8]) {
    int srcChannels = sound ? sound->channels : 1;
    if (srcChannels < 2) {
        float sum = 0;
        for (int i = 0; i < 8; i++) sum += l[i];
        float vol = (sum < 1 ? sum : 1) * (parent ? parent->volume : 1.0f);
        float pan = ClampReal(l[1] + l[5] + l[7] - l[0] - l[4] - l[6], -1, 1);
        float fb = ClampReal(l[0] + l[1] + l[2] - l[4] - l[5], -1, 1);
        setVolume(vol);
        return setPan(pan, fb);
    }
    // For wider sounds this voice takes just the level at its own subIndex, panned hard left when
    // even and hard right when odd. An index above 7 has no level in the array, so the voice is
    // left unchanged.
    if (subIndex > 7) return OK;
    setVolume(l[subIndex]);
    return setPan(subIndex % 2 ? 1.0f : -1.0f, 1.0f);
}

// Reads one matrix column, the one for this voice's input: rows are outputs, and each row is
// maxInputChannels wide. Levels of 0.3 and 0.9 in the first two rows sum to 1.2, which is capped
// at 1, and give pan 0.6.
int ChannelReal::applyLevelsMatrix(float volume) {
    if (!parent || !parent->levelMatrix || !system) return OK;
    int rows = system->outputChannels;
    int cols = system->maxInputChannels;
    float sum = 0;
    float level[8] = {};
    for (int r = 0; r < rows; r++) {
        // A negative level inverts the signal but is just as loud, so its size is what counts.
        float v = std::fabs(parent->levelMatrix[r * cols + subIndex]);
        sum += v;
        if (r < 8) level[r] = v;
    }
    float vol = (sum < 1 ? sum : 1) * volume;
    float pan = ClampReal(level[1] + level[5] + level[7] - level[0] - level[4] - level[6], -1, 1);
    setVolume(vol);
    return setPan(pan, 1.0f);
}

// The arguments are ignored and the levels come from the parent's matrix, which therefore has to
// be up to date before this call.
int ChannelReal::setSpeakerLevels(int, const float*, int) { return applyLevelsMatrix(parent ? parent->volume : 1.0f); }

int ChannelReal::setPosition(unsigned p, unsigned unit) {
    if (!sound) return ERR_INVALID_PARAM;
    unsigned frames;
    switch (unit) {
    case TIMEUNIT_PCM: frames = p; break;
    case TIMEUNIT_PCMBYTES: sound->getSamplesFromBytes(p, &frames); break;
    case TIMEUNIT_MS: frames = (unsigned)((double)p * sound->defaultFrequency * 0.001); break;
    default: return ERR_FORMAT;
    }
    // A target past the end is clamped to the length instead of being refused, so the next forward
    // step of an unlooped voice ends it.
    if (frames > sound->length) frames = sound->length;
    position = frames;
    return OK;
}

namespace {

// Turns a position along the whole sentence into an entry and an offset inside it. With lengths
// 100, 50 and 200, position 120 gives entry 1 and offset 20. The last entry takes whatever is
// left, so the index stays in range even past the end.
int SentenceWalk(SoundI* s, unsigned pos, int* entry, unsigned* within) {
    int i = 0;
    while (i < s->sentenceLength - 1 && pos >= s->sentence[i].length) {
        pos -= s->sentence[i].length;
        i++;
    }
    *entry = i;
    *within = pos;
    return OK;
}

}  // namespace

int ChannelReal::getPosition(unsigned* out, unsigned unit) {
    if (!out || !sound) return ERR_INVALID_PARAM;
    unit &= ~TIMEUNIT_BUFFERED;
    unsigned pos = position;
    if (unit & (TIMEUNIT_SENTENCE_MS | TIMEUNIT_SENTENCE_PCM | TIMEUNIT_SENTENCE_PCMBYTES | TIMEUNIT_SENTENCE |
                TIMEUNIT_SENTENCE_SUBSOUND)) {
        if (!sound->sentence || !sound->sentenceLength) return ERR_INVALID_PARAM;
        int entry = 0;
        unsigned within = 0;
        SentenceWalk(sound, pos, &entry, &within);
        if (unit == TIMEUNIT_SENTENCE || unit == TIMEUNIT_SENTENCE_SUBSOUND) {
            *out = (unsigned)entry;
            return OK;
        }
        // From here on, sentence units are handled as plain ones, measured from the start of the
        // current entry.
        pos = within;
        unit = unit == TIMEUNIT_SENTENCE_MS ? TIMEUNIT_MS : unit == TIMEUNIT_SENTENCE_PCM ? TIMEUNIT_PCM : TIMEUNIT_PCMBYTES;
    }
    switch (unit) {
    case TIMEUNIT_PCM: *out = pos; return OK;
    case TIMEUNIT_MS:
        *out = sound->defaultFrequency > 0 ? (unsigned)((double)pos / sound->defaultFrequency * 1000.0) : 0;
        return OK;
    case TIMEUNIT_PCMBYTES: return sound->getBytesFromSamples(pos, out);
    default: return ERR_FORMAT;
    }
}

int ChannelReal::setLoopPoints(unsigned start, unsigned len) {
    if (!sound) return ERR_INVALID_PARAM;
    // The sum is made in 64 bits because start 10 with length 0xFFFFFFFF would wrap to 9 in 32
    // bits and pass. A zero length is accepted, and update treats it as no loop.
    if (start >= sound->length || (uint64_t)start + len > sound->length) return ERR_INVALID_PARAM;
    loopStart = start;
    loopLength = len;
    return OK;
}

int ChannelReal::setLoopCount(int count) {
    loopCount = count;
    return OK;
}

// Both arguments are ignored; the parent is asked to apply its volume again, and a voice without a
// parent has nothing to do.
int ChannelReal::set3DOcclusion(float, float) { return parent ? parent->applyVolume(true) : OK; }

namespace {

// The lowest of the three bits wins: flags of 0x60 select instance 2. With none of them set,
// instance 0 is used.
int InstanceFor(const ReverbProperties* p) {
    return (p->flags & 0x10) ? 1 : (p->flags & 0x20) ? 2 : (p->flags & 0x40) ? 3 : 0;
}

}  // namespace

int ChannelReal::setReverbProperties(const ReverbProperties* p) {
    if (!p || !system || !parent) return ERR_INVALID_PARAM;
    ReverbChannelProperties cp{};
    cp.room = p->room;
    cp.flags = p->flags;
    return system->globalReverb.setChanProperties(InstanceFor(p), parent->index, &cp, nullptr);
}

// The flags in p are an input that selects the instance, so the caller must fill them in first.
// Only room is written back, and only on success.
int ChannelReal::getReverbProperties(ReverbProperties* p) {
    if (!p || !system || !parent) return ERR_INVALID_PARAM;
    ReverbChannelProperties cp{};
    int r = system->globalReverb.getChanProperties(InstanceFor(p), parent->index, &cp, nullptr);
    if (r != OK) return r;
    p->room = cp.room;
    return OK;
}

// Either bit is enough, so a voice that has been started but not yet marked as playing already
// counts.
bool ChannelReal::isPlaying() { return status & (CHANNELREAL_STARTED | CHANNELREAL_PLAYING); }

int ChannelReal::setMode(unsigned m) {
    mode = WavrMergeMode(mode, m);
    if (!(m & MODE_HARDWARE)) {
        // 2D wins if both bits are given. Returning to 2D resets the parent's distance, cone,
        // doppler and occlusion values to neutral, or the last 3D result would go on shaping the
        // sound.
        if (m & MODE_2D) {
            mode = (mode & ~MODE_3D) | MODE_2D;
            if (parent) {
                parent->distanceVolume = parent->coneVolume = parent->dopplerFactor = 1.0f;
                parent->directOcclusionGain = 1.0f;
                parent->directOcclusion = parent->reverbOcclusion = 0;
            }
        } else if (m & MODE_3D) {
            mode = (mode & ~MODE_2D) | MODE_3D;
        }
    }
    return OK;
}

// ---- emulated voices ----

int ChannelEmulated::init(int i, SystemI* s, Output* o, DSPI* parentUnit) {
    ChannelReal::init(i, s, o, parentUnit);
    // A negative lower limit permits backward playback.
    minFrequency = -maxFrequency;
    // Without software mixing no head unit is made, which is why the other methods test head
    // before using it.
    if (s && !(s->initFlags & INIT_DISABLESOFTWARE)) {
        DspDescription d{};
        strcpy(d.name, "EmulatedChannel DSPHead Unit");
        d.version = 0x10100;
        d.format = FORMAT_PCMFLOAT;
        headUnit.system = s;
        int r = headUnit.init(&d);
        if (r != OK) return r;
        head = &headUnit;
    }
    return OK;
}

int ChannelEmulated::setupSound() {
    ChannelReal::setupSound();
    if (head && parent && parent->group && parent->group->target) {
        // A reused voice may still be linked from its last sound, so old links are dropped before
        // the new one is queued.
        head->disconnectAllQueued(true, false);
        head->disconnectFromQueued(nullptr);
        parent->group->target->addInputQueued(head, false, &headConnection);
        head->setActive(false);
    }
    return OK;
}

int ChannelEmulated::setChannelGroup(ChannelGroupI* oldGroup, ChannelGroupI* newGroup) {
    if (!head || oldGroup == newGroup || !newGroup || !newGroup->target) return OK;
    if (oldGroup && oldGroup->target) oldGroup->target->disconnectFromQueued(head);
    // Remembered before addInputQueued overwrites headConnection, so that the settings of the old
    // link can be carried over to the new one.
    DSPConnection* old = headConnection;
    int r = newGroup->target->addInputQueued(head, false, &headConnection);
    if (r == OK && old && headConnection) headConnection->copyFrom(old);
    return r;
}

int ChannelEmulated::stop(bool reset, bool free, bool immediate) {
    if (sound && sound->isStream() && sound->streamVoice) sound->streamVoice->streamFlags |= 0x1;
    if (head) {
        head->setActive(false);
        head->disconnectFromQueued(nullptr);
        head->flags &= ~DSP_FLAG_PROCESSED;
        head->setFinished(true, true);
        head->pendingFinished = 0;
        // Forgotten so that a later setChannelGroup does not copy from a link that is gone.
        headConnection = nullptr;
    }
    return ChannelReal::stop(reset, free, immediate);
}

int ChannelEmulated::close() {
    ChannelReal::stopEx(true, true);
    if (head) head->description.release = nullptr;
    head = nullptr;
    return OK;
}

int ChannelEmulated::update(int elapsedMs) {
    // Four cases hold the position still: a paused voice, one that is not playing, one whose mode
    // restarts it from the beginning, and one whose start time lies ahead of the mixer clock.
    if ((status & CHANNELREAL_PAUSED) || !(status & (CHANNELREAL_PLAYING | CHANNELREAL_STARTED))) return OK;
    if (mode & MODE_VIRTUAL_PLAYFROMSTART) return OK;
    if (system && parent && parent->startDelay > system->mixedSamples) return OK;
    float frequency = parent ? parent->frequency : 0;
    float doppler = parent ? parent->dopplerFactor : 1.0f;
    // Whole frames for the elapsed time: 44100 Hz over 20 ms gives 882. The cast widens before the
    // multiplication, so long intervals do not overflow 32 bits.
    int64_t step = (int64_t)(frequency * doppler) * elapsedMs / 1000;
    if (direction) step = -step;
    int64_t pos = (int64_t)position + step;
    if (!sound) {
        position = pos < 0 ? 0 : (unsigned)pos;
        return OK;
    }
    // Loops run as on the software voice, so that a channel keeps its place between a real
    // voice and this one: a normal loop only while its count lasts (then the sound plays on
    // to its end), a bidirectional one for as long as its count is not 0 (it never uses the
    // count up). A position already past the loop end jumps back into the loop at once.
    const int64_t ls = loopStart, ll = loopLength, le = ls + ll;
    // A loop of zero length is ruled out here because ll is a divisor below.
    const bool normal = (mode & MODE_LOOP_NORMAL) && ll > 0;
    const bool bidi = (mode & MODE_LOOP_BIDI) && ll > 0;
    // Grants at most the loops that remain and uses them up: asked for 5 with a count of 2, it
    // returns 2 and leaves 0. A count of -1 grants everything.
    auto useLoops = [&](int64_t wraps) {
        if (loopCount > 0 && wraps > loopCount) wraps = loopCount;
        if (loopCount > 0) loopCount -= (int)wraps;
        return wraps;
    };
    if (step > 0) {
        int64_t from = pos - step;
        if (normal && loopCount != 0 && from >= le) {
            useLoops(1);
            pos = ls + (from - ls) % ll + step;
        }
        // Skips all passes of the loop in one go. With start 100, length 50 and pos 260, three
        // wraps give 110; with only two left, pos becomes 160 and the sound plays on from there.
        if (normal && loopCount != 0 && pos >= le) pos -= ll * useLoops((pos - le) / ll + 1);
        if (bidi && loopCount != 0 && pos >= le) {
            direction = !direction;
            // The step is undone, so the voice waits one update at its old place and moves the
            // other way from the next.
            pos -= step;
        }
    } else if (step < 0) {
        if (normal && loopCount != 0 && pos <= ls) pos += ll * useLoops((ls - pos) / ll + 1);
        if (bidi && loopCount != 0 && pos <= ls) {
            direction = !direction;
            pos -= step;
        }
    }
    if (pos < 0) pos = 0;
    if (pos >= (int64_t)sound->length) {
        position = sound->length;
        // Clearing these bits is how isPlaying learns that the sound has ended.
        status &= (uint8_t)~(CHANNELREAL_PLAYING | CHANNELREAL_STARTED);
        return OK;
    }
    position = (unsigned)pos;
    return OK;
}

int OutputEmulated::init(int count) {
    if (!system) return ERR_UNINITIALISED;
    if (count == 0) return OK;
    ChannelPool* pool = WAVR_NEW(ChannelPool);
    if (!pool) return ERR_MEMORY;
    if (pool->init(system, this, count) != OK) {
        WavrDelete(pool);
        return ERR_MEMORY;
    }
    // Both names refer to one pool, so release must free it through only one of them.
    pool2D = pool3D = pool;
    channels = static_cast<ChannelEmulated*>(WAVR_CALLOC(sizeof(ChannelEmulated) * count));
    if (!channels) return ERR_MEMORY;
    for (int i = 0; i < count; i++) {
        new (&channels[i]) ChannelEmulated();
        // Counted up one at a time, so that after a failure release destroys exactly the voices
        // that were constructed.
        numChannels = i + 1;
        int r = pool->setChannel(i, &channels[i]);
        if (r != OK) return r;
    }
    return OK;
}

int OutputEmulated::release() {
    if (pool2D) pool2D->release();
    pool2D = pool3D = nullptr;
    if (channels) {
        for (int i = 0; i < numChannels; i++) {
            channels[i].close();
            // The voices were built by placement new in raw memory, so their destructors have to
            // be called by hand before it is freed.
            channels[i].~ChannelEmulated();
        }
        WAVR_FREE(channels);
    }
    channels = nullptr;
    numChannels = 0;
    return Output::release();
}

}  // namespace WAVR
