// The virtual channel: its stored state, which it passes on to each of its voices, starting
// and stopping, handles, and sync points.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrReverb.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// Holds a playing sound's settings on the channel and copies them to its voices, one per
// sub-sample of a multichannel sound. The setters clamp and store a value, then send it to the
// voices; where they loop, a failing voice doesn't stop the others and the first error is
// returned. Single-voice getters read voice 0. play() fills voices that are already assigned,
// update() advances them and stopEx() releases them, after which most calls return
// ERR_INVALID_HANDLE. Handle generations run from 1 to 65535 and skip 0, which WavrValidateChannel
// accepts without comparing.
uint32_t NextGeneration(uint32_t g) { return g >= 65535 ? 1 : g + 1; }
float ClampChannel(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Ties the channel to its slot once; the list nodes point back to it so that a list walk can
// recover the channel.
int ChannelI::init(int i, SystemI* s) {
    index = i;
    system = s;
    listNode.initNode();
    listNode.data = this;
    priorityNode.initNode();
    priorityNode.data = this;
    groupNode.initNode();
    groupNode.data = this;
    // System 1 and channel 5 give 0x10050001. The first generation is 1 because 0 is the wildcard.
    handle = (uint32_t)s->index << 28 | (uint32_t)i << 16 | 1u;
    startHandle = handle;
    for (float& l : inputLevels) l = 1.0f;
    return OK;
}

// Answers with the sound the caller played, not the piece a voice holds: a stream for a container
// voice, and the parent for a voice that plays one sub-sample of it.
SoundI* ChannelI::currentSound() const {
    if (!voices[0]) return nullptr;
    if (voices[0]->isContainer()) return static_cast<ChannelStream*>(voices[0])->stream;
    SoundI* s = voices[0]->sound;
    if (s && s->parentSample) return s->parentSample;
    return s;
}

bool ChannelI::groupPaused() const { return group && group->pausedOnPath(); }
bool ChannelI::groupMuted() const { return group && group->mutedOnPath(); }

// One voice for each sub-sample, or one if there are none. For a stream the count comes from the
// sample it plays through.
int ChannelI::numVoicesWanted() const {
    SoundI* s = currentSound();
    if (!s) return 1;
    if (s->isStream()) {
        Sample* ring = static_cast<Sample*>(s->streamSample);
        return ring && ring->numSubSamples ? ring->numSubSamples : 1;
    }
    const Sample* sample = static_cast<const Sample*>(s);
    return sample->numSubSamples ? sample->numSubSamples : 1;
}

// Voice 0 stands for the whole set: stopEx clears the voices together, so a null here means the
// channel plays nothing.
#define WAVR_VOICE_CHECK() \
    if (!voices[0]) return ERR_INVALID_HANDLE

// The check, then the voices' lock for the rest of the operation.
#define WAVR_VOICE_LOCK() \
    WAVR_VOICE_CHECK();   \
    CriticalScope voiceScope(voiceLock())

// Null for a container voice or a channel without voices; otherwise the system's mixLock. Setters
// call one another with it held, as setPaused does with applyPaused, so the same thread must be
// able to enter it again.
CriticalSection* ChannelI::voiceLock() const {
    return system && voices[0] && !voices[0]->isContainer() ? system->mixLock : nullptr;
}

int ChannelI::setPaused(bool p) {
    WAVR_VOICE_LOCK();
    if (p) flags |= FLAG_PAUSED;
    else flags &= ~FLAG_PAUSED;
    int r = applyPaused();
    // The first unpause after play() ends the set-up: the priority is worked out now, and a 3D
    // sound is brought up to date with no time elapsed.
    if (!p && (flags & FLAG_SETTING_UP)) {
        flags &= ~FLAG_SETTING_UP;
        updatePriority(true);
        SoundI* s = currentSound();
        if (s && (s->mode & MODE_3D)) update(0);
    }
    return r;
}

int ChannelI::applyPaused() {
    WAVR_VOICE_LOCK();
    // A channel is held while it or a group on its path is paused. Its own flag is kept apart, so
    // resuming the group doesn't resume a channel that was paused by itself.
    bool eff = (flags & FLAG_PAUSED) || groupPaused();
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setPaused(eff);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

// Reports the channel's own flag, not a pause that comes from its group.
int ChannelI::getPaused(bool* p) const {
    WAVR_VOICE_CHECK();
    if (!p) return ERR_INVALID_PARAM;
    *p = flags & FLAG_PAUSED;
    return OK;
}

// Silence replaces the product but leaves the stored volume alone, so unmuting brings it back.
// Volume 0.5 with a fade level of 0.5 gives 0.25.
float ChannelI::effectiveVolume() const { return (flags & FLAG_SILENCED) ? 0.0f : volume * fadeLevel; }

int ChannelI::applyVolume(bool) {
    WAVR_VOICE_LOCK();
    float v = effectiveVolume();
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        // With several voices and a level matrix, the volume has to go through the matrix so that
        // the levels for each speaker are kept.
        int e = (numVoices > 1 && levelMatrix) ? voices[i]->applyLevelsMatrix(v) : voices[i]->setVolume(v);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

int ChannelI::setVolume(float v, bool force) {
    WAVR_VOICE_LOCK();
    v = ClampChannel(v, 0, 1);
    // Compared before the new value is stored. Audibility follows the volume, so the priority is
    // redone on a change or when forced, while the voices get the value either way.
    bool changed = v != volume;
    volume = v;
    int r = applyVolume(force);
    if (changed || force) updatePriority(force);
    return r;
}

int ChannelI::getVolume(float* v) const {
    WAVR_VOICE_CHECK();
    if (!v) return ERR_INVALID_PARAM;
    *v = volume;
    return OK;
}

// The range comes from voice 0. A negative frequency plays backwards.
int ChannelI::setFrequency(float f) {
    WAVR_VOICE_LOCK();
    f = ClampChannel(f, voices[0]->minFrequency, voices[0]->maxFrequency);
    bool reversed = (f < 0) != (frequency < 0);
    frequency = f;
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setFrequency(f);
        if (e != OK && r == OK) r = e;
    }
    // Turning round restarts the sync span at the current position. If the last check was at 100
    // and playback turned at 500 and reached 450, the old start would make 100 to 450 look like a
    // backward wrap and fire points below 100 and from 450 up.
    if (reversed && syncCursor) {
        unsigned p = 0;
        voices[0]->getPosition(&p, TIMEUNIT_PCM);
        syncLastPosition = p;
    }
    return r;
}

int ChannelI::getFrequency(float* f) const {
    WAVR_VOICE_CHECK();
    if (!f) return ERR_INVALID_PARAM;
    *f = frequency;
    return OK;
}

// Stores the pan and makes it the level mode that setChannelGroup and setMode send again. A 3D
// sound keeps the value but doesn't pass it on, since its position sets the levels.
int ChannelI::setPan(float p, bool) {
    WAVR_VOICE_LOCK();
    pan = ClampChannel(p, -1, 1);
    levelMode = 0;
    SoundI* s = currentSound();
    if (s && (s->mode & MODE_3D)) return OK;
    // Two voices, or more with this mask bit set, are split hard: even voices get -1 and odd ones
    // 1, whatever the pan. Other channels give their voices the pan itself.
    bool hard = numVoices == 2 || (numVoices > 2 && s && (s->channelMask & 0x20000000));
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setPan(hard ? (i % 2 ? 1.0f : -1.0f) : pan, 1.0f);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

int ChannelI::getPan(float* p) const {
    WAVR_VOICE_CHECK();
    if (!p) return ERR_INVALID_PARAM;
    *p = pan;
    return OK;
}

// The alternative to a pan: one level for each of eight speakers, kept as level mode 1. As with
// the pan, a 3D sound stores it without sending it.
int ChannelI::setSpeakerMix(const float levels[8], bool) {
    WAVR_VOICE_LOCK();
    for (int i = 0; i < 8; i++) speakerMix[i] = ClampChannel(levels[i], 0, 1);
    levelMode = 1;
    SoundI* s = currentSound();
    if (s && (s->mode & MODE_3D)) return OK;
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setSpeakerMix(speakerMix);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

namespace {

// Speakers of each speaker mode.
bool SpeakerInMode(int mode, int speaker) {
    // Quad and surround skip numbers (3, and in quad also 2), so a plain upper limit wouldn't do
    // for them.
    switch (mode) {
    case SPEAKERMODE_MONO: return speaker == 0;
    case SPEAKERMODE_STEREO:
    case SPEAKERMODE_STEREO_LINEAR: return speaker <= 1;
    case SPEAKERMODE_QUAD: return speaker <= 1 || speaker == 4 || speaker == 5;
    case SPEAKERMODE_SURROUND: return speaker <= 2 || speaker == 4 || speaker == 5;
    case SPEAKERMODE_5POINT1:
    case SPEAKERMODE_PROLOGIC: return speaker <= 5;
    case SPEAKERMODE_7POINT1: return speaker <= 7;
    default: return true;
    }
}

}  // namespace

// Maps a speaker number to its matrix row and leaves row untouched on failure. In quad with four
// outputs, speakers 4 and 5 take rows 2 and 3; in surround with five, they take rows 3 and 4.
int ChannelI::speakerRow(int speaker, int* row) const {
    // The level matrix has one row per output channel (six for pro logic, which is mixed
    // down from 5.1).
    int outCh = system->speakerMode == SPEAKERMODE_PROLOGIC ? 6 : system->outputChannels;
    bool backAfterFront = system->speakerMode == SPEAKERMODE_QUAD || system->speakerMode == SPEAKERMODE_SURROUND;
    // Quad and surround are let past the output count here because their speaker numbers exceed
    // it: speaker 5 of a four-channel quad output is valid. The row is tested against the count
    // again after the mapping.
    if (speaker < 0 || speaker >= 8 || (speaker >= outCh && !backAfterFront)) return ERR_INVALID_PARAM;
    if (!SpeakerInMode(system->speakerMode, speaker)) return ERR_INVALID_SPEAKER;
    // Quad and surround place the back speakers right after the front ones.
    int r = speaker;
    if (system->speakerMode == SPEAKERMODE_QUAD && speaker >= 4) r = speaker - 2;
    if (system->speakerMode == SPEAKERMODE_SURROUND && speaker >= 4) r = speaker - 1;
    if (r >= outCh) return ERR_INVALID_PARAM;
    *row = r;
    return OK;
}

// Arguments and speaker are checked before the matrix is taken, so a refused call changes neither
// the levels nor the level mode.
int ChannelI::setSpeakerLevels(int speaker, const float* levels, int count, bool) {
    WAVR_VOICE_LOCK();
    if (!levels || count < 0) return ERR_INVALID_PARAM;
    if (count > system->maxInputChannels) return ERR_TOO_MANY_CHANNELS;
    int row = 0;
    int rr = speakerRow(speaker, &row);
    if (rr != OK) return rr;
    // The matrix is borrowed from the system's pool at first use and goes back in stopEx.
    if (!levelMatrix) {
        int r = system->speakerLevelsPool.get(&levelMatrix);
        if (r != OK) return r;
    }
    int cols = system->maxInputChannels;
    // Rows are speakers and columns are input channels: with 16 columns, row 1 and input 3 are
    // entry 19. Columns from count onwards keep their values.
    for (int c = 0; c < count; c++) levelMatrix[row * cols + c] = ClampChannel(levels[c], 0, 1);
    levelMode = 2;
    SoundI* s = currentSound();
    if (s && (s->mode & MODE_3D)) return OK;
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setSpeakerLevels(speaker, levels, count);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

// Needs no voice. Without a matrix the levels read as 0.
int ChannelI::getSpeakerLevels(int speaker, float* levels, int count) const {
    if (!levels || count < 0 || count > system->maxInputChannels) return ERR_INVALID_PARAM;
    // A speaker without a row of its own (one the output or its speaker mode lacks) is
    // refused rather than read from another speaker's row or past the matrix.
    int row = 0;
    if (speakerRow(speaker, &row) != OK) return ERR_INVALID_PARAM;
    int cols = system->maxInputChannels;
    for (int c = 0; c < count; c++) levels[c] = levelMatrix ? levelMatrix[row * cols + c] : 0.0f;
    return OK;
}

// Records the channel's own mute; applyMute then combines it with the groups' state.
int ChannelI::setMute(bool m) {
    WAVR_VOICE_CHECK();
    if (m) flags |= FLAG_MUTED;
    else flags &= ~FLAG_MUTED;
    return applyMute();
}

int ChannelI::applyMute() {
    WAVR_VOICE_LOCK();
    // FLAG_SILENCED is the result and FLAG_MUTED the request, so a group can be unmuted without
    // losing the channel's own mute.
    if ((flags & FLAG_MUTED) || groupMuted()) flags |= FLAG_SILENCED;
    else flags &= ~FLAG_SILENCED;
    return applyVolume(true);
}

int ChannelI::getMute(bool* m) const {
    WAVR_VOICE_CHECK();
    if (!m) return ERR_INVALID_PARAM;
    *m = flags & FLAG_MUTED;
    return OK;
}

// Kind 0 is a time in milliseconds that update() counts down, taken from low alone. Kinds 1 and 2
// are 64-bit positions on the system's mixed-sample clock: high 1 and low 0 make 4294967296. The
// voices are told only about the clock kinds.
int ChannelI::setDelay(int kind, unsigned high, unsigned low) {
    WAVR_VOICE_LOCK();
    uint64_t v = (uint64_t)high << 32 | low;
    switch (kind) {
    case 0: endDelay = low; return OK;
    case 1: startDelay = v; break;
    case 2: endClock = v; break;
    default: return ERR_INVALID_PARAM;
    }
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->delayChanged();
        if (e != OK && r == OK) r = e;
    }
    return r;
}

// A null pointer keeps the old value. The changed flag is raised only if a coordinate differs,
// which spares update() a priority pass, but the voices are notified either way.
int ChannelI::set3DAttributes(const Vector3* pos, const Vector3* vel) {
    WAVR_VOICE_LOCK();
    SoundI* s = currentSound();
    if (!s || !(s->mode & MODE_3D)) return ERR_NEEDS_3D;
    if (pos && (pos->x != position3D.x || pos->y != position3D.y || pos->z != position3D.z)) {
        position3D = *pos;
        flags |= FLAG_3D_CHANGED;
    }
    if (vel && (vel->x != velocity3D.x || vel->y != velocity3D.y || vel->z != velocity3D.z)) {
        velocity3D = *vel;
        flags |= FLAG_3D_CHANGED;
    }
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->attributesChanged3D();
        if (e != OK && r == OK) r = e;
    }
    return r;
}

int ChannelI::get3DAttributes(Vector3* pos, Vector3* vel) const {
    if (pos) *pos = position3D;
    if (vel) *vel = velocity3D;
    return OK;
}

int ChannelI::set3DMinMaxDistance(float min, float max) {
    WAVR_VOICE_LOCK();
    SoundI* s = currentSound();
    if (!s || !(s->mode & MODE_3D)) return ERR_NEEDS_3D;
    // Written as negated comparisons so that NaN is refused too. Equal distances are allowed.
    if (!(min >= 0) || !(min <= max)) return ERR_INVALID_PARAM;
    if (min == minDistance && max == maxDistance) return OK;
    minDistance = min;
    maxDistance = max;
    flags |= FLAG_3D_CHANGED;
    // With a rolloff mode or a rolloff callback the channel works out the attenuation itself and
    // sends it as volume; otherwise the voices take the new distances.
    if ((s->mode & MODE_ROLLOFF_BITS) || system->rolloffCallback) {
        update3D(0);
        return applyVolume(true);
    }
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->distanceChanged3D();
        if (e != OK && r == OK) r = e;
    }
    return r;
}

int ChannelI::set3DOcclusion(float direct, float reverb) {
    WAVR_VOICE_LOCK();
    SoundI* s = currentSound();
    if (!s || !(s->mode & MODE_3D)) return ERR_NEEDS_3D;
    // Value and target are set together, so the two agree straight away. A direct occlusion of
    // 0.25 leaves a gain of 0.75, which getAudibility multiplies in, hence the priority update at
    // the end.
    directOcclusion = directOcclusionTarget = ClampChannel(direct, 0, 1);
    reverbOcclusion = reverbOcclusionTarget = ClampChannel(reverb, 0, 1);
    directOcclusionGain = 1.0f - directOcclusion;
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->set3DOcclusion(directOcclusion, reverbOcclusion);
        if (e != OK && r == OK) r = e;
    }
    updatePriority();
    return r;
}

int ChannelI::setReverbProperties(const ReverbProperties* p) {
    WAVR_VOICE_LOCK();
    if (!p) return ERR_INVALID_PARAM;
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setReverbProperties(p);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

int ChannelI::getReverbProperties(ReverbProperties* p) {
    WAVR_VOICE_LOCK();
    if (!p) return ERR_INVALID_PARAM;
    return voices[0]->getReverbProperties(p);
}

// A null group means the master group. The channel leaves its old list before it joins the new
// one, since a single node holds its membership.
int ChannelI::setChannelGroup(ChannelGroupI* g) {
    WAVR_VOICE_LOCK();
    if (!g) g = system->masterGroup;
    ChannelGroupI* old = group;
    groupNode.removeNode();
    group = g;
    if (g) groupNode.addBefore(&g->channels);
    int r = OK;
    // The channel's group is already switched here, so the pause and mute passes below read the
    // new group's path. Pan or speaker mix and the frequency are then sent again from the stored
    // values.
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setChannelGroup(old, g);
        if (e != OK && r == OK) r = e;
    }
    applyPaused();
    applyMute();
    if (levelMode == 0) setPan(pan);
    else if (levelMode == 1) setSpeakerMix(speakerMix);
    setFrequency(frequency);
    return r;
}

int ChannelI::setPosition(unsigned p, unsigned unit) {
    WAVR_VOICE_LOCK();
    SoundI* s = currentSound();
    unsigned entry = 0;
    // Sentence units are turned into one sample offset over the entries in a row; a sound without
    // a sentence refuses them with ERR_FORMAT.
    if (s && s->sentence && (unit & (TIMEUNIT_SENTENCE_MS | TIMEUNIT_SENTENCE_PCM | TIMEUNIT_SENTENCE_PCMBYTES |
                                     TIMEUNIT_SENTENCE_SUBSOUND))) {
        // The position is an entry number here, and playback goes to that entry's start: with
        // entries of 1000 and 500 samples, entry 1 starts at 1000.
        if (unit == TIMEUNIT_SENTENCE_SUBSOUND) {
            entry = p;
            p = 0;
            unit = TIMEUNIT_PCM;
        } else {
            unit = unit == TIMEUNIT_SENTENCE_MS ? TIMEUNIT_MS : unit == TIMEUNIT_SENTENCE_PCM ? TIMEUNIT_PCM : TIMEUNIT_PCMBYTES;
        }
        unsigned base = 0;
        for (unsigned i = 0; i < entry && (int)i < s->sentenceLength; i++) base += s->sentence[i].length;
        unsigned pcm = 0;
        // Times are converted at the sound's default rate, not the channel's current one: 500 ms
        // at 44100 Hz is sample 22050.
        if (unit == TIMEUNIT_PCM) pcm = p;
        else if (unit == TIMEUNIT_MS) pcm = (unsigned)((double)p * s->defaultFrequency / 1000.0);
        else s->getSamplesFromBytes(p, &pcm);
        p = base + pcm;
        unit = TIMEUNIT_PCM;
    } else if (unit != TIMEUNIT_MS && unit != TIMEUNIT_PCM && unit != TIMEUNIT_PCMBYTES) {
        return ERR_FORMAT;
    }
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setPosition(p, unit);
        // With several voices, a position that one of them refuses as out of range is passed over;
        // with a single voice it is the result.
        if (e != OK && e != ERR_INVALID_PARAM && r == OK) r = e;
        if (e == ERR_INVALID_PARAM && numVoices == 1) r = e;
    }
    // Sync points are checked from the place actually reached, so the ones jumped over don't fire.
    unsigned now = 0;
    voices[0]->getPosition(&now, TIMEUNIT_PCM);
    syncLastPosition = now;
    return r;
}

int ChannelI::getPosition(unsigned* p, unsigned unit) {
    if (!p) return ERR_INVALID_PARAM;
    WAVR_VOICE_LOCK();
    return voices[0]->getPosition(p, unit);
}

int ChannelI::setLoopCount(int count) {
    WAVR_VOICE_LOCK();
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setLoopCount(count);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

int ChannelI::getLoopCount(int* count) const {
    WAVR_VOICE_LOCK();
    if (!count) return ERR_INVALID_PARAM;
    *count = voices[0]->loopCount;
    return OK;
}

// Both ends are converted to samples first, at the default rate for milliseconds. The start must
// lie below the end.
int ChannelI::setLoopPoints(unsigned start, unsigned startUnit, unsigned end, unsigned endUnit) {
    WAVR_VOICE_LOCK();
    SoundI* s = currentSound();
    if (!s) return ERR_INVALID_PARAM;
    auto toPcm = [&](unsigned v, unsigned u, unsigned* out) -> int {
        if (u == TIMEUNIT_PCM) *out = v;
        else if (u == TIMEUNIT_MS) *out = (unsigned)((double)v * s->defaultFrequency / 1000.0);
        else if (u == TIMEUNIT_PCMBYTES) s->getSamplesFromBytes(v, out);
        else return ERR_FORMAT;
        return OK;
    };
    unsigned a = 0, b = 0;
    if (toPcm(start, startUnit, &a) != OK || toPcm(end, endUnit, &b) != OK) return ERR_FORMAT;
    if (a >= b) return ERR_INVALID_PARAM;
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        // The end is inclusive: 100 to 199 is a length of 100.
        int e = voices[i]->setLoopPoints(a, b - a + 1);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

// Turns the stored length back into an inclusive end: start 100 and length 100 give 199. Both
// values are in samples.
int ChannelI::getLoopPoints(unsigned* start, unsigned, unsigned* end, unsigned) const {
    WAVR_VOICE_CHECK();
    if (start) *start = voices[0]->loopStart;
    if (end) *end = voices[0]->loopStart + voices[0]->loopLength - 1;
    return OK;
}

int ChannelI::setMode(unsigned m) {
    WAVR_VOICE_LOCK();
    int r = OK;
    // Read before the voices change, so that a switch between 2D and 3D can be seen afterwards.
    bool was3D = voices[0]->mode & MODE_3D;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->setMode(m);
        if (e != OK && r == OK) r = e;
    }
    bool is3D = voices[0]->mode & MODE_3D;
    // Software voices that leave 3D get the stored volume and the pan or mix again.
    if (was3D && !is3D && (voices[0]->mode & MODE_SOFTWARE)) {
        applyVolume(true);
        if (levelMode == 0) setPan(pan);
        else if (levelMode == 1) setSpeakerMix(speakerMix);
    } else if (!was3D && is3D) {
        // The stored values are sent back as they are, so set3DAttributes sees no difference and
        // wouldn't raise the changed flag; it is raised by hand.
        Vector3 p = position3D, v = velocity3D;
        flags |= FLAG_3D_CHANGED;
        set3DAttributes(&p, &v);
    }
    return r;
}

int ChannelI::getMode(unsigned* m) const {
    WAVR_VOICE_CHECK();
    if (!m) return ERR_INVALID_PARAM;
    *m = voices[0]->mode;
    return OK;
}

int ChannelI::isPlaying(bool* playing) {
    if (!playing) return ERR_INVALID_PARAM;
    *playing = false;
    // A handle that stopEx has moved on no longer matches the one the sound started with, so the
    // sound the caller asks about is gone.
    if (handle != startHandle) return ERR_CHANNEL_STOLEN;
    WAVR_VOICE_LOCK();
    if (voices[0]->status & CHANNELREAL_FREE) return OK;
    if (voices[0]->isPlaying()) {
        *playing = true;
        return OK;
    }
    // The voice has ended but the end delay hasn't, so the channel still counts as playing. The
    // pending flag lets update() run the delay down.
    if (endDelay > 0) {
        flags |= FLAG_STOP_PENDING;
        *playing = true;
        return OK;
    }
    // Nothing is left to play: the highest key and the tail of the priority list mark the channel
    // as the least important. stopEx also reads this key as leave to drop the voices.
    sortKey = 0xFFFFFFFFu;
    priorityNode.removeNode();
    priorityNode.key = sortKey;
    priorityNode.addBefore(&system->priorityHead);
    return OK;
}

int ChannelI::isVirtual(bool* v) const {
    WAVR_VOICE_CHECK();
    if (!v) return ERR_INVALID_PARAM;
    *v = voices[0]->isVirtual();
    return OK;
}

int ChannelI::getAudibility(float* out, bool withFade) const {
    if (!out) return ERR_INVALID_PARAM;
    float a = volume * (group ? group->finalVolume : 1.0f);
    SoundI* s = currentSound();
    if (s && (s->mode & MODE_3D)) a *= coneVolume * distanceVolume * extra3DGain * directOcclusionGain;
    if (withFade) a *= fadeLevel;
    *out = a;
    return OK;
}

int ChannelI::getCurrentSound(SoundI** s) const {
    WAVR_VOICE_CHECK();
    if (!s) return ERR_INVALID_PARAM;
    *s = currentSound();
    return OK;
}

int ChannelI::getCurrentDSP(DSPI** d) const {
    WAVR_VOICE_CHECK();
    if (!d) return ERR_INVALID_PARAM;
    *d = voices[0]->dsp;
    return OK;
}

int ChannelI::getDSPHead(DSPI** unit) const {
    WAVR_VOICE_CHECK();
    if (!unit) return ERR_INVALID_PARAM;
    return voices[0]->getDSPHead(unit);
}

int ChannelI::addDSP(DSPI* unit) {
    if (!unit) return ERR_INVALID_PARAM;
    WAVR_VOICE_CHECK();
    DSPI* head = nullptr;
    int r = voices[0]->getDSPHead(&head);
    if (r != OK) return r;
    // The head must have at most one input, so that there is one place for the new unit.
    if (head->numInputs > 1) return ERR_DSP_TOO_MANY_INPUTS;
    // Filters are accepted as they are; a unit of another kind needs the DSP_FLAG_USEDADDDSP flag.
    if (!(unit->flags & DSP_FLAG_USEDADDDSP) && !(unit->description.kind == DSP_KIND_FILTER)) return ERR_DSP_CONNECTION;
    r = system->queueRequest(6, head, unit, nullptr, 0);
    if (r != OK) return r;
    // Set only once the request has been accepted; stopEx clears it.
    flags |= FLAG_USEDADDDSP;
    return OK;
}

int ChannelI::setPriority(int p) {
    WAVR_VOICE_CHECK();
    priority = p < 0 ? 0 : p > 256 ? 256 : p;
    return updatePriority(true);
}

// Works without a voice, so callbacks can be set at any stage. A new callback replaces the old one
// together with its user data.
int ChannelI::setCallback(int kind, ChannelCallback cb, void* userData) {
    switch (kind) {
    case 0: endCallback = cb, endUserData = userData; return OK;
    case 1: virtualCallback = cb, virtualUserData = userData; return OK;
    case 2: syncCallback = cb, syncUserData = userData; return OK;
    default: return ERR_INVALID_PARAM;
    }
}

int ChannelI::applyDefaults(SoundI* s) {
    priority = s->defaultPriority;
    float f = s->defaultFrequency, v = s->defaultVolume, p = s->defaultPan;
    // The random factor runs from -1 to just under 1, so 44100 with a variation of 100 starts
    // between 44000 and just under 44200. The pan factor below runs from -2 to just under 2
    // because the pan range is twice as wide. The setters clamp the results.
    if (s->frequencyVariation > 0) f += ((rand() % 32768) / 16384.0f - 1.0f) * s->frequencyVariation;
    if (s->volumeVariation > 0) v += ((rand() % 32768) / 16384.0f - 1.0f) * s->volumeVariation;
    if (s->panVariation > 0) p += ((rand() % 32768) / 8192.0f - 2.0f) * s->panVariation;
    setFrequency(f);
    setVolume(v);
    // The low 20 bits select channels and are counted up to the sound's channel count; that many
    // speakers, from the first, get full level. Mask 0x3 on a stereo sound sets speakers 0 and 1.
    // Without these bits the default pan is used.
    unsigned mask = s->channelMask & 0xFFFFF;
    if (mask) {
        int bits = 0;
        for (int i = 0; i < s->channels && i < 20; i++)
            if (mask & (1u << i)) bits++;
        float mix[8] = {};
        for (int i = 0; i < bits && i < 8; i++) mix[i] = 1.0f;
        setSpeakerMix(mix);
    } else {
        setPan(p);
    }
    return OK;
}

// Needs its voices assigned beforehand. With reset the sound's defaults replace the channel's
// settings; without it the stored settings and position are left as they stand. An error from a
// voice returns before the play is counted in numPlaying.
int ChannelI::play(SoundI* s, bool paused, bool reset, bool startMuted) {
    // A sound that merely holds sub-sounds has nothing to play itself; it needs a sentence with a
    // length.
    if (s->numSubSounds && !(s->sentence && s->length)) return ERR_SUBSOUNDS;
    // The voices are set up whole before the mixer reads them again.
    CriticalScope voiceScope(voiceLock());
    if (reset) {
        syncCursor = nullptr;
        if (group != system->masterGroup) {
            groupNode.removeNode();
            group = system->masterGroup;
            if (group) groupNode.addBefore(&group->channels);
        }
        flags &= ~(FLAG_PAUSED | FLAG_MUTED | FLAG_SILENCED | FLAG_VOLUME_VIRTUAL | FLAG_3D_CHANGED);
        for (float& l : inputLevels) l = 1.0f;
        endDelay = 0;
        // The current mixed-sample clock as start time means no wait, and an end clock of 0 means
        // no scheduled stop.
        startDelay = system->mixedSamples;
        endClock = 0;
        distanceVolume = coneVolume = dopplerFactor = directOcclusionGain = 1.0f;
        directOcclusion = reverbOcclusion = directOcclusionTarget = reverbOcclusionTarget = 0;
        minDistance = s->minDistance;
        maxDistance = s->maxDistance;
        coneInside = s->coneInside;
        coneOutside = s->coneOutside;
        coneOutsideVolume = s->coneOutsideVolume;
        rolloffPoints = s->rolloffPoints;
        numRolloffPoints = s->numRolloffPoints;
        distance = 0;
        coneOrientation = Vector3{0, 0, 1};
        dopplerLevel = 1.0f;
        pan3DLevel = 1.0f;
    }
    const Sample* sample = s->isStream() ? nullptr : static_cast<const Sample*>(s);
    for (int i = 0; i < numVoices; i++) {
        ChannelReal* v = voices[i];
        if (!v->isContainer()) {
            // Voice i plays sub-sample i of a multichannel sample. Voices of a stream play its
            // streamSample, looped over the whole length, and don't get the sound's own loop
            // points.
            v->sound = (sample && sample->numSubSamples) ? sample->subSample[i] : (s->isStream() ? s->streamSample : s);
            v->mode = (s->isStream() ? s->streamSample->mode : s->mode);
            v->loopStart = s->isStream() ? 0 : s->loopStart;
            v->loopLength = s->isStream() ? s->streamSample->length : s->loopLength;
            v->loopCount = s->isStream() ? -1 : s->loopCount;
        } else {
            v->sound = s;
            v->mode = s->mode;
        }
        v->subIndex = i;
        v->dsp = nullptr;
        v->parent = this;
        v->direction = 0;
        int r = v->setupSound();
        if (r != OK) return r;
    }
    flags |= FLAG_SETTING_UP;
    // The voices stay paused while frequency, levels and position are set, so nothing is heard
    // with half the settings.
    for (int i = 0; i < numVoices; i++) voices[i]->setPaused(true);
    if (reset) {
        // Starting muted sets the fade level to 0 and leaves the volume alone.
        fadeLevel = fadeTarget = startMuted ? 0.0f : 1.0f;
        applyDefaults(s);
        setPosition(0, TIMEUNIT_PCM);
    }
    for (int i = 0; i < numVoices; i++) {
        int r = voices[i]->start();
        if (r != OK) return r;
        voices[i]->status &= (uint8_t)~(CHANNELREAL_FREE | CHANNELREAL_STARTED);
        voices[i]->status |= CHANNELREAL_PLAYING;
    }
    flags &= ~FLAG_STOP_PENDING;
    // Counted here and taken off in stopEx.
    s->numPlaying++;
    if (s->soundGroup) {
        // The group's node moves between lists under soundLock.
        CriticalScope lock(WavrSystems().soundLock);
        s->soundGroup->node.removeNode();
        s->soundGroup->node.addBefore(&system->soundGroupsToProcess);
    }
    if (reset) {
        if (s->mode & MODE_3D) {
            // A new 3D sound starts at the first listener, or at the origin if it is
            // head-relative, which is the same place. It therefore isn't weakened by distance
            // until a position is set.
            position3D = (s->mode & MODE_3D_HEADRELATIVE) ? Vector3{0, 0, 0} : system->listeners[0].position;
            velocity3D = Vector3{0, 0, 0};
            flags |= FLAG_3D_CHANGED;
        }
        if (system->masterGroup && system->masterGroup->mute) setMute(true);
    }
    if (s->haveSyncPoints && s->numSyncPoints) {
        // A cursor that isn't null also tells setFrequency to record the turning point.
        syncCursor = s->syncHead.next;
        syncLastPosition = 0;
    }
    // Comes last, so the first unpause finds the set-up complete. If paused is true, the set-up
    // stays open until the caller unpauses.
    if (!paused) setPaused(false);
    return OK;
}

// The bits in parts choose the steps, and the steps have a fixed order: voices stop, the channel
// returns to the free list, the callback runs, then the voices' links are cleared.
int ChannelI::stopEx(uint32_t parts) {
    if (!voices[0]) return ERR_INVALID_HANDLE;
    // The voices' lock, let go around the end callback.
    CriticalSection* voicesLock = voiceLock();
    CriticalScope voiceScope(voicesLock);
    // Free voices have already been stopped, so there is nothing to do unless the channel is also
    // to leave its lists.
    if ((voices[0]->status & CHANNELREAL_FREE) && !(parts & STOP_REMOVE)) return OK;
    // A stop that respects the end delay only marks the channel and leaves it playing its time
    // out.
    if ((parts & STOP_PENDING_END) && endDelay > 0) {
        flags |= FLAG_STOP_PENDING;
        return OK;
    }
    // Fetched while the voices still hold it, since they are cleared further down and the playing
    // count needs it.
    SoundI* s = currentSound();
    if (parts & STOP_REMOVE) syncCursor = nullptr;
    if (parts & STOP_FREE_VOICES) {
        for (int i = 0; i < numVoices; i++) {
            if (!voices[i]) continue;
            voices[i]->status &= (uint8_t)~(CHANNELREAL_PLAYING | CHANNELREAL_PAUSED | CHANNELREAL_STARTED);
            voices[i]->status |= CHANNELREAL_FREE;
        }
    }
    if ((parts & STOP_MASTER_GROUP) && group != system->masterGroup) {
        groupNode.removeNode();
        group = system->masterGroup;
        if (group) groupNode.addBefore(&group->channels);
    }
    for (int i = 0; i < numVoices; i++) {
        if (voices[i]) voices[i]->stop(true, (parts & STOP_FREE_VOICES) != 0, (parts & STOP_IMMEDIATE) != 0);
    }
    if (s && s->numPlaying > 0) s->numPlaying--;
    if (parts & STOP_REMOVE) {
        endDelay = 0;
        startDelay = 0;
        // The channel goes to the tail of the free list and leaves the priority list. The highest
        // key lets the voices be dropped below.
        listNode.removeNode();
        listNode.addBefore(&system->freeChannels);
        priorityNode.removeNode();
        sortKey = 0xFFFFFFFFu;
        priorityNode.key = sortKey;
        flags &= ~FLAG_VIRTUAL;
    }
    flags &= ~(FLAG_USEDADDDSP | 0x80u | FLAG_SETTING_UP);
    if ((parts & STOP_CALLBACK) && endCallback) {
        // The callback runs outside the lock and still gets the old handle, because the generation
        // moves on later. The lock is kept in a local, as voiceLock() may answer differently once
        // the callback has changed the voices.
        if (voicesLock) WavrOsCriticalSectionLeave(voicesLock);
        endCallback(handle, 0, endUserData, 0);
        if (voicesLock) WavrOsCriticalSectionEnter(voicesLock);
    }
    for (int i = 0; i < numVoices; i++) {
        ChannelReal* v = voices[i];
        // A voice that is playing again at this point, for example after a restart from the
        // callback, keeps its sound and parent. For a stream the links are cleared under the
        // stream thread's lock.
        if (v && !v->isPlaying()) {
            CriticalScope lock((v->sound && v->sound->isStream()) ? system->streamThreadLock : nullptr);
            if (!v->isContainer()) v->sound = nullptr;
            v->dsp = nullptr;
            v->parent = nullptr;
        }
    }
    if (sortKey == 0xFFFFFFFFu) {
        // From here the voice check in the other methods refuses the channel until new voices are
        // assigned.
        for (auto& v : voices) v = nullptr;
        numVoices = 1;
        if (parts & STOP_CLEAR_CALLBACKS) {
            endCallback = virtualCallback = syncCallback = nullptr;
            endUserData = virtualUserData = syncUserData = nullptr;
            syncCursor = nullptr;
        }
    }
    // A stopped channel's handle moves on even when it is reused at once, so that handles
    // kept from before answer that the channel was taken.
    if (parts & STOP_RESET_HANDLE) handle = (handle & 0xFFFF0000u) | NextGeneration(startHandle & 0xFFFFu);
    // Returned to the pool and cleared, so the next setSpeakerLevels takes a fresh one.
    if (levelMatrix) {
        system->speakerLevelsPool.put(levelMatrix);
        levelMatrix = nullptr;
    }
    return OK;
}

int ChannelI::updateSyncPoints(unsigned from, unsigned to) {
    SoundI* s = currentSound();
    if (!s || !s->numSyncPoints || !syncCallback) return OK;
    bool backwards = frequency < 0;
    auto fire = [&](SyncPoint* p) { syncCallback(handle, 2, syncUserData, p->index); };
    // The start is left out and the end included, so a point on the border of two updates fires
    // once: with 0 to 500 and then 500 to 900, a point at 500 fires in the first.
    auto inRange = [](unsigned o, unsigned a, unsigned b) { return o > a && o <= b; };
    for (LinkedListNode* n = s->syncHead.next; n != &s->syncHead; n = n->next) {
        SyncPoint* p = static_cast<SyncPoint*>(n->data);
        if (!backwards) {
            // A position that went down while playing forwards means a loop: from 900 to 100 fires
            // the points above 900 and those up to 100. The backward case mirrors this, with the
            // reached position included and the old one left out.
            if (to >= from ? inRange(p->offset, from, to) : (p->offset > from || p->offset <= to)) fire(p);
        } else {
            if (to <= from ? (p->offset >= to && p->offset < from) : (p->offset < from || p->offset >= to)) fire(p);
        }
    }
    return OK;
}

int ChannelI::update(int elapsedMs, bool) {
    if (!voices[0]) return OK;
    SoundI* s = currentSound();
    if ((flags & FLAG_STOP_PENDING) && endDelay > 0) {
        // Stops at 0 rather than wrapping below it: 300 ms becomes 280 after 20 ms, and 10 ms
        // becomes 0 after 20.
        endDelay = endDelay > (unsigned)elapsedMs ? endDelay - (unsigned)elapsedMs : 0;
    }
    bool changed3D = flags & FLAG_3D_CHANGED;
    bool moved = system->listeners[0].moved || system->listeners[0].rotated;
    bool sync = false;
    unsigned now = 0;
    {
        WAVR_VOICE_LOCK();
        // The channel's own distances come before the voices' update, which can then use them.
        // Sounds that ignore geometry skip this step, but their voices still update.
        if (s && (s->mode & MODE_3D) && !(s->mode & MODE_3D_IGNOREGEOMETRY)) update3D(elapsedMs);
        for (int i = 0; i < numVoices; i++) {
            if (s && (s->mode & MODE_3D)) voices[i]->update3D();
            voices[i]->update(elapsedMs);
        }
        sync = s && s->numSyncPoints && syncCallback && voices[0]->getPosition(&now, TIMEUNIT_PCM) == OK;
    }
    // The sync callbacks run without the voices' lock.
    if (sync) {
        if (now != syncLastPosition) updateSyncPoints(syncLastPosition, now);
        syncLastPosition = now;
    }
    // Audibility depends on the distance to the listener, so the priority is redone when either
    // the channel or the first listener has moved.
    if (changed3D || moved) {
        updatePriority();
        flags &= ~FLAG_3D_CHANGED;
    }
    // The scheduled end is checked once per update, so the stop comes at the first update at or
    // after that clock value. 0 means none is set.
    if (endClock && system->mixedSamples >= endClock) stopEx(STOP_ALL);
    return OK;
}

}  // namespace WAVR
