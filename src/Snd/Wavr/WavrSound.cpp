// The sound object: defaults, 3-D settings, loops, reading data into a sample, sub-sounds
// and sentences, sync points, sound groups and release.
#include "Snd/Wavr/WavrSound.h"

#include <cstring>

#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrSystem.h"
#include "Snd/Wavr/WavrTag.h"

namespace WAVR {

// Implements the part common to samples and streams: it stores the playback settings, converts
// between time units, fills the sound's memory from its codec, and manages sub-sounds, sentences
// and sync points. read locks a piece of the sound, has readData decode into it and unlocks it;
// readData also moves the read position. Sub-sounds and their parent refer to each other and may
// share one codec, which governs the order of steps in release. The constructor points the list
// nodes back at the object, so code that walks a list can get from a node to its sound. release
// has to wait for loading and for reads on other threads before it takes anything apart.
SoundI::SoundI() {
    soundNode.initNode();
    soundNode.data = this;
    // Only the head of the sync point list, so it carries no data pointer; walks stop when they
    // come back to it.
    syncHead.initNode();
    soundGroupNode.initNode();
    soundGroupNode.data = this;
    streamNode.initNode();
    streamNode.data = this;
}

SoundI::~SoundI() = default;

int SoundI::setPositionInternal(unsigned p) {
    position = p;
    return OK;
}

int SoundI::getPositionInternal(unsigned* p) {
    *p = position;
    return OK;
}

int SoundI::getSystemObject(SystemI** out) const {
    if (!out) return ERR_INVALID_PARAM;
    *out = system;
    return OK;
}

// Volume, pan and priority are limited to 0..1, -1..1 and 0..256. The frequency is stored as
// given, so the conversions to milliseconds have to cope with zero.
int SoundI::setDefaults(float frequency, float volume, float pan, int priority) {
    defaultFrequency = frequency;
    defaultVolume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
    defaultPan = pan < -1 ? -1 : pan > 1 ? 1 : pan;
    defaultPriority = priority < 0 ? 0 : priority > 256 ? 256 : priority;
    return OK;
}

int SoundI::getDefaults(float* f, float* v, float* p, int* pr) const {
    if (f) *f = defaultFrequency;
    if (v) *v = defaultVolume;
    if (p) *p = defaultPan;
    if (pr) *pr = defaultPriority;
    return OK;
}

// A negative value leaves that variation unchanged, so the three can be set one at a time.
int SoundI::setVariations(float f, float v, float p) {
    if (f >= 0) frequencyVariation = f;
    if (v >= 0) volumeVariation = v;
    if (p >= 0) panVariation = p;
    return OK;
}

int SoundI::getVariations(float* f, float* v, float* p) const {
    if (f) *f = frequencyVariation;
    if (v) *v = volumeVariation;
    if (p) *p = panVariation;
    return OK;
}

int SoundI::set3DMinMaxDistance(float min, float max) {
    // Written as negated comparisons so that a NaN, for which every comparison is false, is
    // refused as well. Equal distances are allowed.
    if (!(min >= 0) || !(min <= max)) return ERR_INVALID_PARAM;
    minDistance = min;
    maxDistance = max;
    return OK;
}

int SoundI::get3DMinMaxDistance(float* min, float* max) const {
    if (min) *min = minDistance;
    if (max) *max = maxDistance;
    return OK;
}

namespace {

float ClampSound(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Values out of range are limited, not refused, unlike those of set3DMinMaxDistance.
int SoundI::set3DConeSettings(float inside, float outside, float outsideVolume) {
    coneInside = ClampSound(inside, 0, 360);
    coneOutside = ClampSound(outside, 0, 360);
    coneOutsideVolume = ClampSound(outsideVolume, 0, 1);
    return OK;
}

int SoundI::get3DConeSettings(float* inside, float* outside, float* volume) const {
    if (inside) *inside = coneInside;
    if (outside) *outside = coneOutside;
    if (volume) *volume = coneOutsideVolume;
    return OK;
}

// Distances in x must rise strictly from point to point and the levels in y must lie in 0..1. All
// points are checked before anything is stored, so a refused curve leaves the old one in place.
int SoundI::set3DCustomRolloff(const Vector3* points, int count) {
    if (count < 0 || (count && !points)) return ERR_INVALID_PARAM;
    for (int i = 0; i < count; i++) {
        if (i > 0 && !(points[i].x > points[i - 1].x)) return ERR_INVALID_PARAM;
        if (!(points[i].y >= 0 && points[i].y <= 1)) return ERR_INVALID_PARAM;
    }
    // Only the pointer is kept. The caller's array has to stay alive and unchanged for as long as
    // the sound uses it; a count of 0 ends the use.
    rolloffPoints = const_cast<Vector3*>(points);
    numRolloffPoints = count;
    return OK;
}

int SoundI::get3DCustomRolloff(Vector3** points, int* count) const {
    if (points) *points = rolloffPoints;
    if (count) *count = numRolloffPoints;
    return OK;
}

int SoundI::getSamplesFromBytes(unsigned bytes, unsigned* out) const {
    return WavrSamplesFromBytes(bytes, out, channels, format);
}

int SoundI::getBytesFromSamples(unsigned frames, unsigned* bytes) const {
    return WavrBytesFromSamples(frames, bytes, channels, format);
}

namespace {

// Converts a position in the given unit to frames; other units return ERR_FORMAT and leave the
// output unset.
int ToPcm(const SoundI* s, unsigned value, unsigned unit, unsigned* out) {
    switch (unit) {
    case TIMEUNIT_PCM: *out = value; return OK;
    // The product is formed in 64 bits because it can exceed 32. At 44100 Hz, 500 ms gives 500 *
    // 44100 / 1000 = 22050 frames.
    case TIMEUNIT_MS: *out = (unsigned)((uint64_t)value * (uint64_t)s->defaultFrequency / 1000u); return OK;
    case TIMEUNIT_PCMBYTES: return s->getSamplesFromBytes(value, out);
    default: return ERR_FORMAT;
    }
}

// The reverse of ToPcm. Without a positive frequency the time in milliseconds is given as 0, which
// avoids a division by zero.
int FromPcm(const SoundI* s, unsigned value, unsigned unit, unsigned* out) {
    switch (unit) {
    case TIMEUNIT_PCM: *out = value; return OK;
    case TIMEUNIT_MS:
        *out = s->defaultFrequency > 0 ? (unsigned)((uint64_t)value * 1000u / (uint64_t)s->defaultFrequency) : 0;
        return OK;
    case TIMEUNIT_PCMBYTES: return s->getBytesFromSamples(value, out);
    default: return ERR_FORMAT;
    }
}

}  // namespace

// Both points are inclusive frames after conversion, and nothing is stored unless both are usable.
int SoundI::setLoopPoints(unsigned start, unsigned startUnit, unsigned end, unsigned endUnit) {
    unsigned s = 0, e = 0;
    if (ToPcm(this, start, startUnit, &s) != OK || ToPcm(this, end, endUnit, &e) != OK) return ERR_FORMAT;
    // A start past the end falls back to the first frame. An end of 0 or past the sound means the
    // last frame.
    if (s >= length) s = 0;
    if (e >= length || e == 0) e = length ? length - 1 : 0;
    // The loop needs at least two frames, so a sound of one frame or none is refused here.
    if (s >= e) return ERR_INVALID_PARAM;
    loopStart = s;
    // The end frame belongs to the loop: points 100 and 199 give a length of 100.
    loopLength = e - s + 1;
    return OK;
}

int SoundI::getLoopPoints(unsigned* start, unsigned startUnit, unsigned* end, unsigned endUnit) const {
    if (start) {
        int r = FromPcm(this, loopStart, startUnit, start);
        if (r != OK) return r;
    }
    if (end) {
        // Takes the 1 off again, so the end returned is the last frame in the loop, as
        // setLoopPoints expects it.
        int r = FromPcm(this, loopStart + loopLength - 1, endUnit, end);
        if (r != OK) return r;
    }
    return OK;
}

int SoundI::setLoopCount(int count) {
    // Any count other than 0 selects the normal loop, which also replaces a bidirectional one; 0
    // turns looping off. The count is stored only once the mode has been accepted.
    int r = setMode((mode & ~MODE_LOOP_BITS) | (count ? MODE_LOOP_NORMAL : MODE_LOOP_OFF));
    if (r != OK) return r;
    loopCount = count;
    return OK;
}

int SoundI::getLoopCount(int* count) const {
    if (!count) return ERR_INVALID_PARAM;
    *count = loopCount;
    return OK;
}

int SoundI::setMode(unsigned m) {
    mode = WavrMergeMode(mode, m);
    // Only a software sound can be switched between 2D and 3D here, and setting one flag clears
    // the other so that they exclude each other. If both are passed, 2D wins.
    if (mode & MODE_SOFTWARE) {
        if (m & MODE_2D) mode = (mode & ~MODE_3D) | MODE_2D;
        else if (m & MODE_3D) mode = (mode & ~MODE_2D) | MODE_3D;
    }
    return OK;
}

int SoundI::getMode(unsigned* m) const {
    if (!m) return ERR_INVALID_PARAM;
    *m = mode;
    return OK;
}

int SoundI::getName(char* out, int capacity) const {
    if (!out || capacity <= 0) return ERR_INVALID_PARAM;
    const char* n = name ? name : "(null)";
    // At most 256 bytes are written, including the terminator, however large the caller's buffer
    // is.
    int cap = capacity < 256 ? capacity : 256;
    WavrStrNCpy(out, n, cap);
    // Ends the text even when the name filled the whole space.
    out[cap - 1] = 0;
    return OK;
}

// The length is held in frames and converted on request; units not handled here are left to the
// codec.
int SoundI::getLength(unsigned* out, unsigned unit) const {
    if (!out) return ERR_INVALID_PARAM;
    switch (unit) {
    case TIMEUNIT_PCM: *out = length; return OK;
    // All bits set marks an unknown length and is passed through as it is; a zero frequency gives
    // the same answer, as no time can be worked out.
    case TIMEUNIT_MS:
        *out = (length == 0xFFFFFFFFu || defaultFrequency == 0)
                   ? 0xFFFFFFFFu
                   : (unsigned)((uint64_t)length * 1000u / (uint64_t)defaultFrequency);
        return OK;
    case TIMEUNIT_PCMBYTES:
        // A compressed sample reports its size as decoded 16-bit data: 1000 stereo frames give
        // 1000 * 2 * 2 = 4000 bytes.
        if (mode & MODE_CREATECOMPRESSEDSAMPLE) *out = length * channels * 2;
        else getBytesFromSamples(length, out);
        return OK;
    case TIMEUNIT_SENTENCE: {
        unsigned total = 0;
        // Adds up the lengths noted for the entries when the sentence or one of its sub-sounds was
        // set.
        for (int i = 0; i < sentenceLength; i++) total += sentence[i].length;
        *out = total;
        return OK;
    }
    default:
        if (!codec) return ERR_INVALID_PARAM;
        return codec->getLength(out, unit);
    }
}

int SoundI::getFormat(int* t, int* f, int* ch, int* bits) const {
    if (t) *t = type;
    if (f) *f = format;
    if (ch) *ch = channels;
    if (bits) *bits = WavrBitsFromFormat(format);
    return OK;
}

int SoundI::getNumSubSounds(int* count) const {
    if (!count) return ERR_INVALID_PARAM;
    *count = numSubSounds;
    return OK;
}

int SoundI::getNumTags(int* all, int* updated) const {
    if (!codec) return ERR_TAG_NOT_FOUND;
    // A codec without a tag list is a normal case with no tags, whereas getTag has nothing to
    // return then and reports an error.
    if (!codec->tags) {
        if (all) *all = 0;
        if (updated) *updated = 0;
        return OK;
    }
    return codec->tags->count(all, updated);
}

int SoundI::getTag(const char* tagName, int index, Tag* out) {
    if (!codec) return ERR_TAG_NOT_FOUND;
    if (!codec->tags) return ERR_TAG_NOT_FOUND;
    return codec->tags->get(tagName, index, out);
}

int SoundI::getOpenState(int* state, unsigned* percent, bool* starving) const {
    // The state reported is worked out from the stored one and the flags; openState itself does
    // not change.
    int st = openState;
    if (st == OPENSTATE_READY && (flags & SOUND_FLAG_READING)) st = OPENSTATE_BUFFERING;
    // Tested after the reading flag, so a stream that is being read from another thread reports
    // buffering rather than streaming.
    if (st == OPENSTATE_READY && isStream() && (flags & SOUND_FLAG_PLAYING_STREAM) && system && system->streamThreadCreated &&
        !static_cast<const Stream*>(this)->endReached)
        st = OPENSTATE_STREAMING;
    if (state) *state = st;
    if (percent) *percent = (codec && codec->file && (st == OPENSTATE_BUFFERING || st == OPENSTATE_READY))
                                ? (unsigned)codec->file->percentBuffered()
                                : 0;
    if (starving) *starving = codec && codec->file ? codec->file->starving() : false;
    return OK;
}

// Decodes from the codec's current position into the buffer, piece by piece, and counts what
// arrived even when it ends with an error.
int SoundI::readData(void* buffer, unsigned bytes, unsigned* readOut) {
    if (readOut) *readOut = 0;
    if (!codec) return ERR_PLUGIN_MISSING;
    if (!buffer) return ERR_INVALID_PARAM;
    if (!codec->file) return ERR_UNSUPPORTED;
    bool foreign = system && WavrOsThreadId() != system->mainThreadId();
    // Tells release to wait. It has to be cleared on the way out, so the loop below ends with
    // break and not with return; otherwise release would wait without end.
    if (foreign) flags |= SOUND_FLAG_READING;
    CriticalScope lock(foreign && system ? system->streamThreadLock : nullptr);
    CodecWaveFormat wf{};
    codec->getWaveFormat(codec->currentSubsound, &wf);
    unsigned ratio = (channels == 1 && wf.channels > 1) ? (unsigned)wf.channels : 1;
    unsigned align = isStream() ? streamBlockSize : (unsigned)(wf.blockAlign > 0 ? wf.blockAlign : 1);
    if (isStream()) {
        unsigned b = 0;
        getBytesFromSamples(streamBlockSize, &b);
        align = b ? b : 1;
    }
    // The largest multiple of the alignment within 16384 bytes: an alignment of 36 gives 455 * 36
    // = 16380. If one unit is larger than that, the next line uses a single unit.
    unsigned blockSize = 16384 / align * align;
    if (!blockSize) blockSize = align;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    unsigned done = 0;
    int result = OK;
    unsigned want = bytes * ratio;
    (void)want;
    while (done < bytes) {
        unsigned n = bytes - done < blockSize ? bytes - done : blockSize;
        unsigned got = 0;
        int r = codec->read(out + done, n, &got);
        if (got > n) got = n;
        // The callback gets the decoded bytes in place, before the caller of readData sees them.
        if (readCallback && got) readCallback(this, out + done, got);
        done += got;
        unsigned frames = 0;
        getSamplesFromBytes(got, &frames);
        position += frames;
        // Keeps the position within the sound. With an unknown length there is no end to hold it
        // to.
        if (length != 0xFFFFFFFFu && position > length) position = length;
        // The end of the file is returned as a result of its own, together with the bytes read up
        // to it.
        if (r == ERR_FILE_EOF) {
            result = ERR_FILE_EOF;
            break;
        }
        if (r != OK) {
            result = r;
            break;
        }
        // A codec that reports success without delivering anything would otherwise keep this loop
        // running forever.
        if (got == 0) break;
    }
    if (foreign) flags &= ~SOUND_FLAG_READING;
    if (readOut) *readOut = done;
    return result;
}

// Fills the sound's own memory from the codec, starting at the byte offset. Reading continues from
// wherever the codec stands, so the caller seeks first if needed.
int SoundI::read(unsigned offset, unsigned bytes, unsigned* readOut) {
    unsigned total = 0;
    if (readOut) *readOut = 0;
    CodecWaveFormat wf{};
    if (codec) codec->getWaveFormat(codec->currentSubsound, &wf);
    unsigned align = wf.blockAlign > 0 ? (unsigned)wf.blockAlign : 1;
    unsigned block = 16384 / align * align;
    if (!block) block = align;
    while (bytes) {
        unsigned n = bytes < block ? bytes : block;
        void *p1 = nullptr, *p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        int r = lock(offset, n, &p1, &p2, &l1, &l2);
        if (r != OK) return r;
        // A lock that succeeds without giving any memory still has to be unlocked, because it may
        // hold the critical section of a split sample.
        if ((!p1 || !l1) && (!p2 || !l2)) {
            unlock(p1, p2, l1, l2);
            return ERR_FILE_BAD;
        }
        unsigned got1 = 0, got2 = 0;
        int rr = OK;
        if (p1 && l1) rr = readData(p1, l1, &got1);
        // The second part follows the first in the data, so it is read only if the first was read
        // without error.
        if ((rr == OK) && p2 && l2) rr = readData(p2, l2, &got2);
        // Comes before the results are looked at, so that each way out of the loop leaves the
        // sound unlocked.
        unlock(p1, p2, l1, l2);
        unsigned got = got1 + got2;
        total += got;
        if (rr == ERR_FILE_EOF) {
            if (readOut) *readOut = total;
            return ERR_FILE_EOF;
        }
        if (rr != OK) {
            if (readOut) *readOut = total;
            return rr;
        }
        if (got == 0) break;
        // Moves on by what was read and not by what was asked for, since lock may hand out less
        // than n.
        offset += got;
        // The count is unsigned, so taking off more than is left would wrap to a huge value.
        bytes -= got < bytes ? got : bytes;
    }
    if (readOut) *readOut = total;
    return OK;
}

// Zeroes the range in pieces; if a lock fails, the pieces before it stay zeroed.
int SoundI::clear(unsigned offset, unsigned bytes) {
    while (bytes) {
        unsigned n = bytes < 16384 ? bytes : 16384;
        void *p1 = nullptr, *p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        int r = lock(offset, n, &p1, &p2, &l1, &l2);
        if (r != OK) return r;
        if (p1) memset(p1, 0, l1);
        if (p2) memset(p2, 0, l2);
        unlock(p1, p2, l1, l2);
        offset += n;
        bytes -= n;
    }
    return OK;
}

int SoundI::seekData(int subsound, unsigned pcm) {
    if (!codec) return ERR_PLUGIN_MISSING;
    // The codec moves first. If it refuses, the position keeps its old value and the callback is
    // not called.
    int r = codec->setPosition(subsound, pcm, TIMEUNIT_PCM);
    if (r != OK) return r;
    unsigned p = pcm;
    codec->getPosition(&p, TIMEUNIT_PCM);
    position = pcm;
    if (setPositionCallback) setPositionCallback(this, subsound, pcm, TIMEUNIT_PCM);
    return OK;
}

int SoundI::seekDataPcm(unsigned pcm) { return seekData(-1, pcm); }

int SoundI::setSoundGroup(SoundGroupI* group) {
    if (!system) return ERR_UNINITIALISED;
    // A null group means the master group, so this is also the way to take a sound out of its own
    // group.
    if (!group) group = system->masterSoundGroup;
    // The same lock guards the removal from these lists in release.
    CriticalScope lock(WavrSystems().soundLock);
    // A node can be in only one list, so it leaves the old group before it joins the new one.
    soundGroupNode.removeNode();
    soundGroup = group;
    if (group) {
        soundGroupNode.addBefore(&group->members);
        // Puts the group in the list of those to be processed. It is taken out first because it
        // may already be there.
        group->node.removeNode();
        group->node.addBefore(&system->soundGroupsToProcess);
    }
    return OK;
}

int SoundI::getSoundGroup(SoundGroupI** out) const {
    if (!out) return ERR_INVALID_PARAM;
    *out = soundGroup;
    return OK;
}

// ---- sub-sounds ----

int SoundI::setSubSoundInternal(int index, SoundI* sound) {
    if (index < 0 || index >= numSubSounds) return ERR_INVALID_PARAM;
    // A sound has at most one parent and has to be taken out of another one before it can be put
    // in here.
    if (sound && sound->parent && sound->parent != this) return ERR_SUBSOUND_ALLOCATED;
    if (sound && sound->isSentenceSource) return ERR_SUBSOUND_CANT_MOVE;
    // The entries of a sentence share the settings of this sound, so a new one must agree in
    // stream type, compression, format and channel count.
    if (sentence && sound) {
        if (sound->isStream() != isStream() || ((sound->mode ^ mode) & MODE_CREATECOMPRESSEDSAMPLE))
            return ERR_SUBSOUND_MODE;
        if (sound->format != format || sound->channels != channels) return ERR_FORMAT;
        if (!(sound->mode & MODE_SOFTWARE) && !sound->isStream()) return ERR_NEEDS_SOFTWARE;
    }
    // Streams and samples are used under different locks, so the one that fits this sound is taken
    // while the table changes.
    CriticalScope lock(isStream() ? system->streamUpdateLock : system->mixLock);
    // The sub-sound that is replaced is only detached, not released; whoever replaces it has to
    // take care of it.
    if (subSounds[index]) subSounds[index]->parent = nullptr;
    subSounds[index] = sound;
    if (sound) {
        sound->parent = this;
        sound->subSoundIndex = index;
    }
    // All entries are worked out again because the same sub-sound can occur several times in a
    // sentence. An empty slot counts as length 0.
    unsigned total = 0;
    for (int i = 0; i < sentenceLength; i++) {
        SoundI* e = subSounds[sentence[i].index];
        sentence[i].length = e ? e->length : 0;
        total += sentence[i].length;
    }
    if (sentence) {
        length = total;
        loopLength = total;
    }
    return OK;
}

int SoundI::setSubSound(int index, SoundI* sound) { return setSubSoundInternal(index, sound); }

int SoundI::getSubSound(int index, SoundI** out) {
    if (!out) return ERR_INVALID_PARAM;
    *out = nullptr;
    if (index < 0 || index >= numSubSounds) return ERR_INVALID_PARAM;
    // A stream opened without blocking may still be moving to a sub-sound, and the caller has to
    // ask again later.
    if (isStream() && (mode & MODE_NONBLOCKING) && openState == OPENSTATE_SEEKING) return ERR_NOT_READY;
    *out = subSounds[index];
    return OK;
}

// Sets the order in which the sub-sounds are played as one sound. A count of 0 removes the
// sentence and leaves a length of 0.
int SoundI::setSubSoundSentence(const int* list, int count) {
    if ((count && !list) || count < 0) return ERR_INVALID_PARAM;
    if (!(mode & MODE_SOFTWARE) && !isStream()) return ERR_NEEDS_SOFTWARE;
    // The whole list is checked before anything changes. Empty slots are allowed and can be filled
    // later by setSubSound, which makes the same checks.
    for (int i = 0; i < count; i++) {
        if (list[i] < 0 || list[i] >= numSubSounds) return ERR_INVALID_PARAM;
        SoundI* e = subSounds[list[i]];
        if (!e) continue;
        if (e->isStream() != isStream() || ((e->mode ^ mode) & MODE_CREATECOMPRESSEDSAMPLE)) return ERR_SUBSOUND_MODE;
        if (e->format != format || e->channels != channels) return ERR_FORMAT;
        if (!(e->mode & MODE_SOFTWARE) && !e->isStream()) return ERR_NEEDS_SOFTWARE;
    }
    CriticalScope lock(system ? system->streamUpdateLock : nullptr);
    // The new list is allocated before the old one is freed, so the old sentence survives a lack
    // of memory.
    SentenceEntry* n = count ? static_cast<SentenceEntry*>(WAVR_CALLOC(sizeof(SentenceEntry) * count)) : nullptr;
    if (count && !n) return ERR_MEMORY;
    unsigned total = 0;
    for (int i = 0; i < count; i++) {
        n[i].index = list[i];
        n[i].length = subSounds[list[i]] ? subSounds[list[i]]->length : 0;
        total += n[i].length;
    }
    if (sentence) WAVR_FREE(sentence);
    sentence = n;
    sentenceLength = count;
    // The sound is as long as its entries together: sub-sounds of 1000 and 500 frames in the order
    // 0, 1, 0 give 2500. The loop is reset to cover all of it.
    length = total;
    loopStart = 0;
    loopLength = total;
    return OK;
}

// Takes over the format, length and loop of one of the codec's sub-sounds, so that this object
// then describes that sub-sound.
int SoundI::updateSubSound(int index, bool fromAsync) {
    if (!codec) return ERR_PLUGIN_MISSING;
    CodecWaveFormat wf;
    int r = codec->getWaveFormat(index, &wf);
    if (r != OK) return r;
    format = wf.format;
    channels = wf.channels;
    defaultFrequency = (float)wf.frequency;
    channelMask = wf.channelMask;
    length = wf.lengthPcm;
    loopStart = wf.loopStart > 0 ? (unsigned)wf.loopStart : 0;
    // The loop end is inclusive and defaults to the last frame. Start 200 and end 799 give 600
    // frames; without loop points a sound of 1000 frames gives 1000.
    loopLength = (wf.loopEnd > 0 ? (unsigned)wf.loopEnd : length - 1) - loopStart + 1;
    flags &= ~(SOUND_FLAG_PLAYING_STREAM | SOUND_FLAG_RELEASE_SAFE);
    return OK;
}

// ---- sync points ----

int SoundI::addSyncPoint(unsigned offset, unsigned unit, const char* pointName, SyncPoint** out, int subsound,
                         bool renumber) {
    unsigned pcm = 0;
    // Only these three units can be converted by ToPcm, so any other is turned away before memory
    // is allocated.
    if (unit != TIMEUNIT_MS && unit != TIMEUNIT_PCM && unit != TIMEUNIT_PCMBYTES) return ERR_INVALID_PARAM;
    ToPcm(this, offset, unit, &pcm);
    SyncPoint* p = static_cast<SyncPoint*>(WAVR_CALLOC(sizeof(SyncPoint)));
    if (!p) return ERR_MEMORY;
    p->node.initNode();
    p->node.data = p;
    p->offset = pcm;
    p->subsound = subsound;
    if (pointName) {
        p->name = static_cast<char*>(WAVR_CALLOC(256));
        if (!p->name) {
            WAVR_FREE(p);
            return ERR_MEMORY;
        }
        // At most 255 characters go into 256 zeroed bytes, so the last byte stays as the
        // terminator.
        WavrStrNCpy(p->name, pointName, 255);
    }
    haveSyncPoints = true;
    // Ascending offset; after the points of equal offset.
    LinkedListNode* n = syncHead.next;
    while (n != &syncHead && static_cast<SyncPoint*>(n->data)->offset <= pcm) n = n->next;
    p->node.addBefore(n);
    numSyncPoints++;
    // A caller that adds many points can pass false and number them once at the end; until then
    // the index fields do not match the list.
    if (renumber) renumberSyncPoints();
    if (out) *out = p;
    return OK;
}

// The index is the place in the list, which is sorted by offset, and not the order in which the
// points were added.
int SoundI::renumberSyncPoints() {
    int i = 0;
    for (LinkedListNode* n = syncHead.next; n != &syncHead; n = n->next) static_cast<SyncPoint*>(n->data)->index = i++;
    return OK;
}

// Frees the point, so the caller's pointer is invalid afterwards. The index fields of the
// remaining points are left as they are.
int SoundI::deleteSyncPoint(SyncPoint* p) {
    if (!p) return ERR_INVALID_PARAM;
    p->node.removeNode();
    if (p->name) WAVR_FREE(p->name);
    WAVR_FREE(p);
    numSyncPoints--;
    return OK;
}

int SoundI::getNumSyncPoints(int* count) const {
    if (!count) return ERR_INVALID_PARAM;
    *count = numSyncPoints;
    return OK;
}

int SoundI::getSyncPoint(int index, SyncPoint** out) const {
    if (!out || index < 0 || index >= numSyncPoints) return ERR_INVALID_PARAM;
    const LinkedListNode* n = syncHead.next;
    // Counts along the list instead of comparing index fields, so the result is right even before
    // renumbering.
    for (int i = 0; i < index; i++) n = n->next;
    *out = static_cast<SyncPoint*>(n->data);
    return OK;
}

int SoundI::getSyncPointInfo(SyncPoint* p, char* outName, int capacity, unsigned* offset, unsigned unit) const {
    if (!p) return ERR_INVALID_PARAM;
    if (outName && capacity > 0) {
        WavrStrNCpy(outName, p->name ? p->name : "", capacity);
        outName[capacity - 1] = 0;
    }
    // Offsets are kept in frames and converted on request, so an unsupported unit is reported as
    // an error here.
    if (offset) return FromPcm(this, p->offset, unit, offset);
    return OK;
}

// ---- release ----

int SoundI::release(bool freeThis) {
    // The flag stays set, so a second call that arrives during the release turns back at once.
    if (flags & SOUND_FLAG_RELEASING) return ERR_INVALID_HANDLE;
    flags |= SOUND_FLAG_RELEASING;
    // Loading and reads on other threads use the codec and the memory, so they have to end first.
    // A release from the sound's own completion skips the wait for the busy flag, which could not
    // clear while it waits.
    while (!(openState == OPENSTATE_READY || openState == OPENSTATE_ERROR) || (flags & SOUND_FLAG_READING) ||
           (async && async->busy && !AsyncThread::inCompletionOf(this)))
        WavrOsSleep(2);
    if (codec && codec->file) codec->file->cancel();
    // Channels have to stop before the codec and the data they play from are gone.
    if (system && system->initialised) system->stopSound(this);
    while (!syncHead.isEmpty()) deleteSyncPoint(static_cast<SyncPoint*>(syncHead.next->data));
    for (int i = 0; i < numSubSounds; i++) {
        if (subSounds && subSounds[i]) {
            // A sub-sound that shares this codec must forget it first. Its parent link is cleared
            // next, so its own release could no longer tell that the codec is shared and would
            // release it a second time.
            if (subSounds[i]->codec == codec) subSounds[i]->codec = nullptr;
            // Also keeps the sub-sound's release from searching the table that this loop is
            // walking.
            subSounds[i]->parent = nullptr;
            subSounds[i]->release(true);
        }
    }
    if (subSounds) WAVR_FREE(subSounds);
    subSounds = nullptr;
    numSubSounds = 0;
    // A sub-sound released on its own leaves a shared codec to its parent, which still uses it.
    if (codec && !(parent && parent->codec == codec)) codec->release();
    codec = nullptr;
    if (async) WavrDelete(async);
    async = nullptr;
    AsyncThread::completionReleased(this);
    if (sentence) WAVR_FREE(sentence);
    sentence = nullptr;
    if (name) WAVR_FREE(name);
    name = nullptr;
    // Clears this sound's slot in the parent's table, so that the parent neither plays nor
    // releases it later.
    if (parent && parent->subSounds) {
        for (int i = 0; i < parent->numSubSounds; i++)
            if (parent->subSounds[i] == this) parent->subSounds[i] = nullptr;
    }
    {
        // Held only for the unlinking and given up before the object is deleted.
        CriticalScope lock(WavrSystems().soundLock);
        soundNode.removeNode();
        soundGroupNode.removeNode();
    }
    // A container is not deleted here, even if the caller asks for it.
    if (freeThis && !isContainer) WavrDelete(this);
    return OK;
}

}  // namespace WAVR
