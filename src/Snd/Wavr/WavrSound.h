// Sounds: the sound object behind a sound handle, samples held by an output (and split per
// channel when the output cannot hold them whole), and streams decoded while they play.
#pragma once
#include <atomic>
#include <cstdint>

#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class Codec;
class ChannelStream;
class SoundGroupI;
class SystemI;
struct AsyncData;
struct CodecWaveFormat;
struct Tag;

// Naming the class inside the parameter list also declares it for the namespace, so pointers to
// SoundI can be used below before the class is defined.
typedef int (*SoundReadCallback)(class SoundI* sound, void* data, unsigned length);
// Stream::setPosition calls the one held by its ring sample after a successful seek, passing -1 as
// the subsound and the new position in PCM samples.
typedef int (*SoundSetPositionCallback)(class SoundI* sound, int subsound, unsigned position, unsigned unit);

// The caller's extended creation information.
struct CreateSoundExInfo {
    int cbsize;
    unsigned length;
    unsigned fileOffset;
    int numChannels;
    int defaultFrequency;
    int format;
    unsigned decodeBufferSize;
    int initialSubsound;
    int numSubsounds;
    int* inclusionList;
    int inclusionListNum;
    SoundReadCallback pcmReadCallback;
    SoundSetPositionCallback pcmSetPosCallback;
    int (*nonBlockCallback)(SoundI* sound, int result);
    const char* dlsName;
    const char* encryptionKey;
    int maxPolyphony;
    void* userData;
    int suggestedSoundType;
    int (*userOpen)(const void* name, int unicode, unsigned* size, void** handle, void** userData);
    int (*userClose)(void* handle, void* userData);
    int (*userRead)(void* handle, void* buffer, unsigned size, unsigned* read, void* userData);
    int (*userSeek)(void* handle, unsigned position, void* userData);
    int speakerMap;
    SoundGroupI* initialSoundGroup;
    unsigned initialSeekPosition;
    unsigned initialSeekPosType;
};
// A written number, not sizeof: the 27 members come to 108 bytes when ints and pointers take four
// bytes each, and to more with eight-byte pointers. It does not follow when a member is added.
constexpr int kExInfoSize = 108;

enum SoundOpenState : int {
    OPENSTATE_READY = 0,
    OPENSTATE_LOADING = 1,
    // ChannelStream::updateStream moves a stream here when a refill fails. It only services
    // streams in OPENSTATE_READY, so refilling ends with that.
    OPENSTATE_ERROR = 2,
    OPENSTATE_CONNECTING = 3,
    OPENSTATE_BUFFERING = 4,
    OPENSTATE_SEEKING = 5,
    OPENSTATE_STREAMING = 6,
};

enum : uint32_t {
    SOUND_FLAG_READING = 0x1,
    SOUND_FLAG_THREAD_READ = 0x2,
    SOUND_FLAG_PLAYING_STREAM = 0x4,
    SOUND_FLAG_RELEASE_SAFE = 0x8,
    SOUND_FLAG_SUBSOUND_CHANGED = 0x10,
    SOUND_FLAG_RELEASING = 0x20,
    SOUND_FLAG_FINISHED = 0x8,  // a stream's end of data (shares the bit with release-safe on streams' voices)
};

struct SyncPoint {
    LinkedListNode node;
    unsigned offset;
    char* name;
    int subsound;
    int index;
};

struct SentenceEntry {
    int index;
    unsigned length;
};

// Base of both held samples and streams; the virtual slots carry what differs between them. The
// fields are public because the stream and voice code reads and writes them directly, so the
// locking rules lie with those callers.
class SoundI {
public:
    SoundI();
    virtual ~SoundI();

    // Slots of the sound object.
    virtual bool isStream() const { return false; }
    virtual int setPositionInternal(unsigned position);
    virtual int getPositionInternal(unsigned* position);
    // A default argument is taken from the static type at the call, not from the override that
    // runs, so each override repeats the same value.
    virtual int release(bool freeThis = true);
    // A sound with no memory to hand out refuses. Stream::readRing writes through this call, so a
    // ring sample has to override it or no data reaches the ring.
    virtual int lock(unsigned offset, unsigned bytes, void** p1, void** p2, unsigned* l1, unsigned* l2) {
        return ERR_UNSUPPORTED_OP;
    }
    virtual int unlock(void* p1, void* p2, unsigned l1, unsigned l2) { return ERR_UNSUPPORTED_OP; }
    virtual int setDefaults(float frequency, float volume, float pan, int priority);
    virtual int setVariations(float frequency, float volume, float pan);
    virtual int set3DMinMaxDistance(float min, float max);
    virtual int set3DConeSettings(float inside, float outside, float outsideVolume);
    virtual int setMode(unsigned mode);
    virtual int setLoopCount(int count);
    virtual int setLoopPoints(unsigned start, unsigned startUnit, unsigned end, unsigned endUnit);
    virtual int setSubSoundInternal(int index, SoundI* sound);
    // Seeks the data (the stream and per-channel samples override it).
    virtual int seekData(int subsound, unsigned position);

    int getSystemObject(SystemI** out) const;
    int getDefaults(float* frequency, float* volume, float* pan, int* priority) const;
    int getVariations(float* frequency, float* volume, float* pan) const;
    int get3DMinMaxDistance(float* min, float* max) const;
    int get3DConeSettings(float* inside, float* outside, float* outsideVolume) const;
    int set3DCustomRolloff(const Vector3* points, int count);
    int get3DCustomRolloff(Vector3** points, int* count) const;
    int setSubSound(int index, SoundI* sound);
    int getSubSound(int index, SoundI** out);
    int setSubSoundSentence(const int* list, int count);
    int getName(char* name, int capacity) const;
    int getLength(unsigned* length, unsigned unit) const;
    int getFormat(int* type, int* format, int* channels, int* bits) const;
    int getNumSubSounds(int* count) const;
    int getNumTags(int* all, int* updated) const;
    int getTag(const char* name, int index, Tag* out);
    int getOpenState(int* openState, unsigned* percent, bool* starving) const;
    // Both counts are in bytes. ERR_FILE_EOF can come together with data: Stream::readRing still
    // counts what was read before it looks at the result.
    int readData(void* buffer, unsigned length, unsigned* read);
    int seekDataPcm(unsigned pcm);
    int setSoundGroup(SoundGroupI* group);
    int getSoundGroup(SoundGroupI** out) const;
    int getNumSyncPoints(int* count) const;
    int getSyncPoint(int index, SyncPoint** out) const;
    int getSyncPointInfo(SyncPoint* point, char* name, int capacity, unsigned* offset, unsigned unit) const;
    int addSyncPoint(unsigned offset, unsigned unit, const char* name, SyncPoint** out, int subsound, bool renumber);
    int deleteSyncPoint(SyncPoint* point);
    int renumberSyncPoints();
    int getMode(unsigned* mode) const;
    int getLoopCount(int* count) const;
    int getLoopPoints(unsigned* start, unsigned startUnit, unsigned* end, unsigned endUnit) const;
    int setUserData(void* data) {
        userData = data;
        return OK;
    }
    int getUserData(void** data) const {
        *data = userData;
        return OK;
    }
    // Reads into the sample through lock and unlock.
    int read(unsigned position, unsigned length, unsigned* read);
    int clear(unsigned position, unsigned length);
    int updateSubSound(int index, bool fromAsync);
    int getSamplesFromBytes(unsigned bytes, unsigned* samples) const;
    // Converting one sample gives the frame size in bytes, which is how Stream::readRing obtains
    // it; it treats a size of 0 as an error.
    int getBytesFromSamples(unsigned samples, unsigned* bytes) const;
    int playingCount() const { return numPlaying; }

    LinkedListNode soundNode;  // in the system's sound list
    int type = 0;              // codec type
    int format = FORMAT_NONE;
    unsigned mode = 0;
    char* name = nullptr;
    // In a stream this is where decoding stands, ahead of what is heard. The heard position is
    // kept apart, as streamPosition in ChannelStream.
    unsigned position = 0;
    // In sample frames for streams, where 0xFFFFFFFF means that no end is known: range checks are
    // skipped and only the data itself can run out.
    unsigned length = 0;
    unsigned lengthBytes = 0;
    unsigned loopStart = 0;
    // The loop runs from loopStart up to, but not including, loopStart + loopLength: 1000 and 500
    // cover samples 1000 to 1499.
    unsigned loopLength = 0;
    // For streams a negative count loops without end, 0 turns looping off even when the mode asks
    // for it, and a positive count is used up one pass at a time.
    int loopCount = -1;
    // Setting or clearing a bit with |= or &= is one atomic step here, so two threads changing
    // different bits do not lose each other's change.
    std::atomic<uint32_t> flags{0};  // the stream service and readers on other threads set bits too
    Codec* codec = nullptr;
    int channels = 1;
    float defaultVolume = 1.0f;
    float defaultFrequency = 44100.0f;
    float defaultPan = 0.0f;
    int defaultPriority = 128;
    // ChannelStream::setPan tests a bit of the ring sample's mask to decide whether more than two
    // voices are panned alternately to the two sides.
    unsigned channelMask = 0;
    float frequencyVariation = 0;
    float volumeVariation = 0;
    float panVariation = 0;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    Vector3* rolloffPoints = nullptr;
    int numRolloffPoints = 0;
    SoundI** subSounds = nullptr;
    int numSubSounds = 0;
    bool isSentenceSource = false;  // a sub-sound used by a sentence
    bool subSoundsSet = false;
    SoundI* parent = nullptr;
    int subSoundIndex = -1;
    SentenceEntry* sentence = nullptr;
    int sentenceLength = 0;
    SoundI* parentSample = nullptr;
    int numSamples = 0;  // per-channel samples of a container
    SoundI** samples = nullptr;
    void* userData = nullptr;
    SystemI* system = nullptr;
    int64_t memoryUsed = 0;
    LinkedListNode syncHead;  // sentinels are the list head itself
    int numSyncPoints = 0;
    bool haveSyncPoints = false;
    AsyncData* async = nullptr;
    // The stream service sets this on a failed refill while other threads test it without a lock,
    // hence the atomic.
    std::atomic<int> openState{OPENSTATE_READY};
    SoundGroupI* soundGroup = nullptr;
    LinkedListNode soundGroupNode;
    SoundReadCallback readCallback = nullptr;
    SoundSetPositionCallback setPositionCallback = nullptr;
    // Stream::release deletes this voice, after taking it off the system's playing list.
    ChannelStream* streamVoice = nullptr;
    // The ring that the voices loop over. Stream::release detaches it from its parent and then
    // releases it.
    SoundI* streamSample = nullptr;
    // In sample frames; 0 makes the whole ring one block. The ring has to hold a whole number of
    // blocks, because the write position returns to 0 once it reaches the ring's end: with a ring
    // of 1000 and blocks of 300 it would lose step with the data.
    unsigned streamBlockSize = 0;
    // ChannelStream::setupSound takes this as the first heard position. It performs no seek
    // itself.
    unsigned initialSeek = 0;
    int numPlaying = 0;       // channels playing this sound
    bool isContainer = false;
    LinkedListNode streamNode;  // in the system's stream sounds
};

// A sample whose channels may be held as separate sub-samples.
class Sample : public SoundI {
public:
    int release(bool freeThis = true) override;
    int lock(unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) override;
    int unlock(void* p1, void* p2, unsigned l1, unsigned l2) override;
    int setDefaults(float frequency, float volume, float pan, int priority) override;
    int setVariations(float frequency, float volume, float pan) override;
    int set3DMinMaxDistance(float min, float max) override;
    int set3DConeSettings(float inside, float outside, float outsideVolume) override;
    int setMode(unsigned mode) override;
    int setLoopCount(int count) override;
    int setLoopPoints(unsigned start, unsigned startUnit, unsigned end, unsigned endUnit) override;

    // The sample's own lock, without the per-channel view.
    virtual int lockInternal(unsigned offset, unsigned bytes, void** p1, void** p2, unsigned* l1, unsigned* l2) {
        return ERR_UNSUPPORTED_OP;
    }
    virtual int unlockInternal(void* p1, void* p2, unsigned l1, unsigned l2) { return ERR_UNSUPPORTED_OP; }

    int numSubSamples = 0;
    // The array is fixed, so numSubSamples must stay at 16 or below.
    SoundI* subSample[16] = {};
    uint8_t* scratch = nullptr;  // the interleaved view (the system's shared scratch buffer)
    unsigned lockOffset = 0;
    unsigned lockLength = 0;
    bool lockable = true;
};

// A stream: decoded a block at a time into a small looping sample while it plays.
class Stream : public SoundI {
public:
    bool isStream() const override { return true; }
    int release(bool freeThis = true) override;
    int setMode(unsigned mode) override;
    int setLoopCount(int count) override;
    int setLoopPoints(unsigned start, unsigned startUnit, unsigned end, unsigned endUnit) override;
    int seekData(int subsound, unsigned position) override;

    // Unlike seekData this converts the unit, checks the range and, on success, moves position and
    // clears endReached. It does not refill the ring; ChannelStream::restartAt calls fill for
    // that.
    int setPosition(unsigned position, unsigned unit);
    int getPosition(unsigned* position, unsigned unit);
    // Decodes into the stream sample's ring.
    int readRing(unsigned ringPosition, unsigned length, unsigned* read, bool stopAtEnd);
    // Writes from the start of the ring, so the voices must be put back to ring position 0 as
    // well, as ChannelStream::restartAt does.
    int fill();

    unsigned lastPosition = 0;
    int currentEntry = 0;
    int currentSubsound = 0;
    // The decoder's countdown, used up as readRing goes back to the loop start.
    // ChannelStream::loopCount counts the same loops later, when they are heard, so the two differ
    // while the ring holds a loop not yet played.
    int remainingLoops = -1;
    // Says that decoding ran out with no loop left. The voice ends only when this is set and the
    // heard position has passed the last sample too, so the tail still in the ring is played.
    std::atomic<bool> endReached{false};  // set by the refill on the stream thread
    Stream* subStream = nullptr;  // shared by the sub-sounds of a stream
};

}  // namespace WAVR
