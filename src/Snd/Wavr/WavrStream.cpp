// Streams: the decoding into the stream's ring sample, and the voice container that plays the
// ring on real voices and is serviced by the stream service.
#include <cstring>

#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// The lock the mixer holds while it reads the container's voices. It is taken after the stream
// locks, as the stream service takes them.
CriticalSection* VoiceLock(SystemI* system) { return system ? system->mixLock : nullptr; }

}  // namespace

// ---- the stream sound ----

int Stream::release(bool freeThis) {
    // A sound already marked as being released is refused, so its ring and voice are not torn down
    // twice.
    if (flags & SOUND_FLAG_RELEASING) return ERR_INVALID_HANDLE;
    // Channels are stopped first, while the voice and the ring they play from still exist.
    if (system && system->initialised) system->stopSound(this);
    if (streamVoice) {
        // Under the stream thread's lock a refill of this voice already under way ends first;
        // one that starts later finds the voice gone from the cursor and leaves it alone.
        CriticalScope thread(system ? system->streamThreadLock : nullptr);
        streamVoice->releaseRequest = true;
        if (system && system->streamListLock) {
            CriticalScope lock(system->streamListLock);
            if (system->streamCursor == &streamVoice->playingNode) system->streamCursor = nullptr;
            // Steps a walk of the playing list past the node about to go: if this voice was next
            // and B follows it, B becomes next.
            if (system->streamNext == &streamVoice->playingNode) system->streamNext = streamVoice->playingNode.next;
            streamVoice->playingNode.removeNode();
            streamNode.removeNode();
        } else {
            streamVoice->playingNode.removeNode();
            streamNode.removeNode();
        }
    }
    SoundI* ring = streamSample;
    // Both pointers are cleared before the objects go, so code reached from the ring's release
    // does not find them through this stream.
    streamSample = nullptr;
    ChannelStream* voice = streamVoice;
    streamVoice = nullptr;
    if (ring) {
        // Detached first, so that the ring's own release has no way back to this stream.
        ring->parent = nullptr;
        ring->release(true);
    }
    if (voice) WavrDelete(voice);
    // Last, because with freeThis the object may be gone afterwards and no member may be touched.
    return SoundI::release(freeThis);
}

int Stream::setMode(unsigned m) {
    int r = SoundI::setMode(m);
    if (r != OK) return r;
    if (streamVoice) {
        // Only the loop bits follow the sound; the voice keeps its other mode bits. They come from
        // mode as the base call left it, not from the request.
        streamVoice->mode = (streamVoice->mode & ~MODE_LOOP_BITS) | (mode & MODE_LOOP_BITS);
        // SOUND_FLAG_FINISHED is the same bit, so a request that names a loop bit also removes the
        // end-of-data mark.
        if (m & MODE_LOOP_BITS) flags &= ~SOUND_FLAG_RELEASE_SAFE;
    }
    return OK;
}

int Stream::setLoopCount(int count) {
    if (openState != OPENSTATE_READY) return ERR_NOT_READY;
    int r = SoundI::setLoopCount(count);
    // Restarts the decoder's countdown: a count of 2 lets readRing go back to the loop start twice
    // before it runs on to the end.
    remainingLoops = count;
    return r;
}

int Stream::setLoopPoints(unsigned a, unsigned au, unsigned b, unsigned bu) { return SoundI::setLoopPoints(a, au, b, bu); }

int Stream::seekData(int subsound, unsigned pcm) { return SoundI::seekData(subsound, pcm); }

int Stream::setPosition(unsigned p, unsigned unit) {
    unsigned pcm = 0;
    switch (unit) {
    case TIMEUNIT_PCM: pcm = p; break;
    // The product needs 64 bits: 100000 ms at 44100 Hz is 4410000000 before the division, more
    // than 32 bits hold, and gives 4410000 samples.
    case TIMEUNIT_MS: pcm = (unsigned)((uint64_t)p * (uint64_t)defaultFrequency / 1000u); break;
    case TIMEUNIT_PCMBYTES: getSamplesFromBytes(p, &pcm); break;
    default: return ERR_FORMAT;
    }
    bool looping = (mode & MODE_LOOP_NORMAL) && loopCount != 0;
    // The last sample that may be asked for, inclusive. A loop from 1000 with length 500 gives
    // 1499, even if the data goes on after it.
    unsigned last = looping ? loopStart + loopLength - 1 : (length ? length - 1 : 0);
    // Position 0 is accepted even for empty data, and a stream of unknown length has no upper
    // bound to check.
    if (length != 0xFFFFFFFFu && pcm > last && !(pcm == 0)) return ERR_INVALID_PARAM;
    // A source that cannot seek accepts only a move to 0 while decoding still stands at 0, where
    // nothing has to change.
    if (codec && codec->file && !codec->file->isSeekable()) {
        if (pcm != 0 || position != 0) return ERR_FILE_CANT_SEEK;
        return OK;
    }
    int r = seekData(-1, pcm);
    if (r != OK) return r;
    // Moved only once the seek has worked, so a failed seek leaves the decoding position as it
    // was.
    position = pcm;
    // Left set, this would let the voice end at the next check past the last sample on the
    // strength of the earlier end.
    endReached = false;
    if (streamSample) {
        // A ring sample told of a seek.
        if (streamSample->setPositionCallback) streamSample->setPositionCallback(streamSample, -1, pcm, TIMEUNIT_PCM);
    }
    return OK;
}

// Reports where decoding stands, which can be a ring ahead of the sound;
// ChannelStream::getPosition gives the heard position for the common units.
int Stream::getPosition(unsigned* out, unsigned unit) {
    if (openState != OPENSTATE_READY) return ERR_NOT_READY;
    if (!out) return ERR_INVALID_PARAM;
    switch (unit) {
    case TIMEUNIT_MS:
        *out = defaultFrequency > 0 ? (unsigned)((uint64_t)position * 1000u / (uint64_t)defaultFrequency) : 0;
        return OK;
    case TIMEUNIT_PCM: *out = position; return OK;
    case TIMEUNIT_PCMBYTES: return getBytesFromSamples(position, out);
    case 0x10100000u: *out = (unsigned)currentEntry; return OK;
    // Units not handled here are left to the codec; without one there is nothing to ask.
    default: return codec ? codec->getPosition(out, unit) : ERR_FORMAT;
    }
}

// Writes want frames at ringPos, wrapping at the ring's end and going back to the loop start as
// often as the loop count allows. What the data cannot fill becomes silence, so old sound is not
// heard again. readOut receives decoded frames only, without the silence.
int Stream::readRing(unsigned ringPos, unsigned want, unsigned* readOut, bool stopAtEnd) {
    if (readOut) *readOut = 0;
    if (!streamSample) return ERR_INTERNAL;
    unsigned ringLength = streamSample->length;
    unsigned frame = 0;
    getBytesFromSamples(1, &frame);
    if (!frame || !ringLength) return ERR_INTERNAL;
    unsigned done = 0;
    int result = OK;
    while (done < want) {
        // Worked out again on each pass, since remainingLoops falls below. stopAtEnd suppresses
        // looping for this call without changing the count.
        bool looping = (mode & MODE_LOOP_NORMAL) && remainingLoops != 0 && !stopAtEnd;
        // One past the last sample to decode. The 64-bit sum keeps a loop end near the top of the
        // 32-bit range from wrapping, and the largest value stands for an unknown length.
        uint64_t end = looping ? (uint64_t)loopStart + loopLength : (length != 0xFFFFFFFFu ? length : UINT64_MAX);
        uint64_t dataLeft = end > position ? end - position : 0;
        unsigned chunk = want - done;
        // The piece is the smallest of three limits: with 1000 frames wanted, 300 to the end of
        // the ring and 120 of data left, it is 120.
        if (chunk > ringLength - ringPos) chunk = ringLength - ringPos;
        if (chunk > dataLeft) chunk = (unsigned)dataLeft;
        unsigned gotFrames = 0;
        int r = OK;
        if (chunk) {
            void *p1 = nullptr, *p2 = nullptr;
            unsigned l1 = 0, l2 = 0;
            // The piece does not cross the ring's end, so the first part of the lock is enough and
            // the second is only handed back to unlock.
            r = streamSample->lock(ringPos * frame, chunk * frame, &p1, &p2, &l1, &l2);
            if (r != OK) return r;
            unsigned got = 0;
            unsigned before = position;
            r = readData(p1, l1, &got);
            // Undoes whatever readData did to position, so that it advances below by the whole
            // frames counted here and by nothing else.
            position = before;
            streamSample->unlock(p1, p2, l1, l2);
            // Bytes that do not make a whole frame are dropped: 10 bytes at 4 per frame count as 2
            // frames.
            gotFrames = got / frame;
            position += gotFrames;
            done += gotFrames;
            ringPos += gotFrames;
            if (ringPos >= ringLength) ringPos = 0;
            // End of file is handled below as an end of data. Other errors leave the loop, but the
            // rest of the request is still silenced before the error is returned.
            if (r != OK && r != ERR_FILE_EOF) {
                result = r;
                break;
            }
        }
        // The end shows in three ways: the codec says so, position reaches the limit, or a read
        // gives less than was asked. The last covers streams whose length is unknown.
        bool atEnd = r == ERR_FILE_EOF || position >= end || (chunk && gotFrames < chunk);
        if (!atEnd) {
            // An empty piece makes no progress, so carrying on would spin for ever.
            if (chunk == 0) break;
            continue;
        }
        // The caller asked only for the data up to its end, so it gets ERR_FILE_EOF and the stream
        // is not marked as finished.
        if (stopAtEnd) {
            result = ERR_FILE_EOF;
            break;
        }
        if (!looping) {
            endReached = true;
            flags |= SOUND_FLAG_FINISHED;
            if (length != 0xFFFFFFFFu) position = length;
            break;
        }
        position = loopStart;
        // Moves the codec to match position; streams of unknown length are left to read on from
        // where they are.
        if (length != 0xFFFFFFFFu) seekData(-1, loopStart);
        // Only a positive count is used up, so -1 stays -1 and loops without end.
        if (remainingLoops > 0) remainingLoops--;
    }
    if (done < want) {
        // The rest of the request is silence (wrapping round the ring).
        unsigned left = want - done;
        // Two pieces at most when the request is no longer than the ring: in a ring of 1000 at
        // position 900, 300 frames are cleared as 100 and then 200 from the start.
        while (left) {
            unsigned n = left < ringLength - ringPos ? left : ringLength - ringPos;
            void *p1 = nullptr, *p2 = nullptr;
            unsigned l1 = 0, l2 = 0;
            if (streamSample->lock(ringPos * frame, n * frame, &p1, &p2, &l1, &l2) == OK) {
                if (p1) memset(p1, 0, l1);
                streamSample->unlock(p1, p2, l1, l2);
            }
            left -= n;
            ringPos = 0;
        }
    }
    if (readOut) *readOut = done;
    return result;
}

int Stream::fill() {
    if (!streamSample) return ERR_INTERNAL;
    unsigned got = 0;
    // The whole ring from its start, looping where the settings allow it, so playback can begin at
    // ring position 0.
    int r = readRing(0, streamSample->length, &got, false);
    flags &= ~SOUND_FLAG_SUBSOUND_CHANGED;
    // Data shorter than the ring is no failure, since the remainder has been silenced.
    return r == ERR_FILE_EOF ? OK : r;
}

// ---- the voice container ----

int ChannelStream::setupSound() {
    finished = false;
    streamFlags &= ~0x80u;
    // Both counters run from the start of playback and are compared with each other, so they have
    // to be reset together.
    samplesPlayed = samplesWritten = 0;
    writePosition = 0;
    lastPlayPosition = 0;
    samplesToSkip = 0;
    // A negative value means that no seek is waiting; updateStream tests for 0 or more.
    pendingSeek = -1;
    streamPosition = stream ? stream->initialSeek : 0;
    if (!stream || !stream->streamSample) return ERR_INVALID_PARAM;
    mode = stream->mode;
    loopCount = stream->loopCount;
    loopStart = stream->loopStart;
    loopLength = stream->loopLength;
    {
        // Held for the voices only and let go before the list lock is taken, so the two are not
        // nested here.
        CriticalScope mix(VoiceLock(system));
        for (int i = 0; i < numVoices; i++) {
            ChannelReal* v = voices[i];
            v->sound = stream->streamSample;
            v->subIndex = i;
            v->parent = parent;
            v->mode = stream->streamSample->mode;
            // The voices go round the whole ring without end. The stream's own loop is applied by
            // readRing while decoding, so it must not be given to them.
            v->loopCount = -1;
            v->loopStart = 0;
            v->loopLength = stream->streamSample->length;
            int r = v->setupSound();
            if (r != OK) return r;
        }
    }
    if (system && system->streamListLock) {
        CriticalScope lock(system->streamListLock);
        // Unlinked first, so that setting up a voice already on the list does not link it twice.
        playingNode.removeNode();
        playingNode.data = this;
        playingNode.addBefore(&system->playingStreams);
    } else if (system) {
        playingNode.removeNode();
        playingNode.data = this;
        playingNode.addBefore(&system->playingStreams);
    }
    return OK;
}

int ChannelStream::start() {
    if (!numVoices) return ERR_INVALID_HANDLE;
    // One lock over the whole loop keeps the mixer from running between two voices, which would
    // put the channels of one sound out of step.
    CriticalScope mix(VoiceLock(system));
    for (int i = 0; i < numVoices; i++) {
        int r = voices[i]->start();
        if (r != OK) return r;
        voices[i]->status |= CHANNELREAL_STARTED | CHANNELREAL_PLAYING;
        voices[i]->status &= (uint8_t)~CHANNELREAL_FREE;
    }
    status |= CHANNELREAL_STARTED | CHANNELREAL_PLAYING;
    status &= (uint8_t)~CHANNELREAL_FREE;
    streamFlags |= 0x40;
    return OK;
}

// Every voice is updated even after one fails, and the first error is the one returned.
int ChannelStream::update(int elapsedMs) {
    CriticalScope mix(VoiceLock(system));
    int r = OK;
    for (int i = 0; i < numVoices; i++) {
        int e = voices[i]->update(elapsedMs);
        if (e != OK && r == OK) r = e;
    }
    return r;
}

// Stops the voices under the thread, update and mixer locks, taken in that order, then leaves the
// playing list. Taking them in another order elsewhere could deadlock with the stream service.
int ChannelStream::stop(bool reset, bool free, bool immediate) {
    // With this flag set and the caller on the main thread, the stream thread's lock is left out;
    // the update and mixer locks are still taken.
    bool fromOwnThread = (streamFlags & 0x1) && system && WavrOsThreadId() == system->mainThreadId();
    {
        CriticalScope threadLock(fromOwnThread || !system ? nullptr : system->streamThreadLock);
        CriticalScope updateLock(system ? system->streamUpdateLock : nullptr);
        CriticalScope mix(VoiceLock(system));
        for (int i = 0; i < numVoices; i++) {
            ChannelReal* v = voices[i];
            // On a reset the voices go back to the pool, free to be taken by another sound.
            if (reset) {
                v->poolFlags &= ~(CHANNELREAL_POOL_INUSE | CHANNELREAL_POOL_TAKEN);
                v->claimedByIndex = false;
            }
            v->stop(reset, true, immediate);
            v->status = CHANNELREAL_FREE;
            // Cleared so that a voice waiting for reuse keeps no pointer to a ring that may be
            // released.
            v->sound = nullptr;
            v->dsp = nullptr;
            v->parent = nullptr;
        }
    }
    if (system && system->streamListLock) {
        CriticalScope lock(system->streamListLock);
        // Keeps a walk of the list from continuing through a node that is no longer linked.
        if (system->streamNext == &playingNode) system->streamNext = playingNode.next;
        playingNode.removeNode();
    } else {
        playingNode.removeNode();
    }
    // Without voices start refuses with ERR_INVALID_HANDLE and isPlaying gives false, so new ones
    // are needed before the container can play again.
    if (free) numVoices = 0;
    streamFlags &= ~0x1u;
    status = free ? (uint8_t)CHANNELREAL_FREE : (uint8_t)(status & ~(CHANNELREAL_PLAYING | CHANNELREAL_STARTED));
    return OK;
}

// Forms the whole rest of a method: takes the mixer lock, makes the call on each voice and returns
// the last voice's result, or OK when there are none. An error from an earlier voice is not kept.
// Since it returns, nothing may follow it.
#define WAVR_ALL_VOICES(call)                                \
    CriticalScope mix(VoiceLock(system));                    \
    int r = OK;                                              \
    for (int i = 0; i < numVoices; i++) r = voices[i]->call; \
    return r

int ChannelStream::setPaused(bool p) {
    // The container's own state comes first, because the macro returns from the method.
    ChannelReal::setPaused(p);
    WAVR_ALL_VOICES(setPaused(p));
}
int ChannelStream::setVolume(float v) { WAVR_ALL_VOICES(setVolume(v)); }
int ChannelStream::setFrequency(float f) { WAVR_ALL_VOICES(setFrequency(f)); }
int ChannelStream::delayChanged() { WAVR_ALL_VOICES(delayChanged()); }
int ChannelStream::setSpeakerMix(const float levels[8]) { WAVR_ALL_VOICES(setSpeakerMix(levels)); }
int ChannelStream::setSpeakerLevels(int s, const float* l, int c) { WAVR_ALL_VOICES(setSpeakerLevels(s, l, c)); }
int ChannelStream::attributesChanged3D() { WAVR_ALL_VOICES(attributesChanged3D()); }
int ChannelStream::distanceChanged3D() { WAVR_ALL_VOICES(distanceChanged3D()); }
int ChannelStream::set3DOcclusion(float d, float rv) { WAVR_ALL_VOICES(set3DOcclusion(d, rv)); }
int ChannelStream::setReverbProperties(const ReverbProperties* p) { WAVR_ALL_VOICES(setReverbProperties(p)); }
int ChannelStream::setLowPassGain(float g) { WAVR_ALL_VOICES(setLowPassGain(g)); }
int ChannelStream::update3D() { WAVR_ALL_VOICES(update3D()); }
int ChannelStream::setChannelGroup(ChannelGroupI* o, ChannelGroupI* n) { WAVR_ALL_VOICES(setChannelGroup(o, n)); }

#undef WAVR_ALL_VOICES

int ChannelStream::setPan(float pan, float frontBack) {
    CriticalScope mix(VoiceLock(system));
    int r = OK;
    // Voices that each carry one side are pinned there and pan is ignored: with two voices, voice
    // 0 gets -1 and voice 1 gets 1. Otherwise each voice receives the caller's pan.
    bool hard = numVoices == 2 || (numVoices > 2 && stream && stream->streamSample &&
                                   (stream->streamSample->channelMask & 0x20000000));
    for (int i = 0; i < numVoices; i++) r = voices[i]->setPan(hard ? (i % 2 ? 1.0f : -1.0f) : pan, frontBack);
    return r;
}

int ChannelStream::setMode(unsigned m) {
    int r = ChannelReal::setMode(m);
    if (r != OK) return r;
    if (stream) {
        stream->setMode(m);
        // Loop bits are withheld from the ring and its voices: their loop is the ring itself,
        // while looping of the data belongs to the stream.
        if (stream->streamSample) stream->streamSample->setMode(m & ~MODE_LOOP_BITS);
    }
    CriticalScope mix(VoiceLock(system));
    for (int i = 0; i < numVoices; i++) voices[i]->setMode(m & ~MODE_LOOP_BITS);
    return OK;
}

// Takes the update lock and then, through rereadRing and restartAt, takes it again on the same
// thread, so the lock has to allow re-entry.
int ChannelStream::setLoopPoints(unsigned start, unsigned len) {
    CriticalScope lock(system ? system->streamUpdateLock : nullptr);
    bool changed = start != loopStart || len != loopLength;
    // Frames played so far are counted under the old loop first; counted later they would be
    // folded into the new one.
    trackPlayPosition();
    loopStart = start;
    loopLength = len;
    if (stream) {
        stream->loopStart = start;
        stream->loopLength = len;
    }
    // The ring was decoded ahead with the old points, so it is read again only if they really
    // changed.
    return changed ? rereadRing() : OK;
}

int ChannelStream::setLoopCount(int count) {
    CriticalScope lock(system ? system->streamUpdateLock : nullptr);
    // Compared before the position is tracked, because tracking can itself lower loopCount.
    bool changed = count != loopCount;
    trackPlayPosition();
    loopCount = count;
    if (stream) {
        stream->loopCount = count;
        // Both countdowns, the decoder's and the voice's, start again from the same number;
        // restartAt later sets them equal once more.
        stream->remainingLoops = count;
    }
    return changed ? rereadRing() : OK;
}

bool ChannelStream::isPlaying() {
    if (finished) return false;
    if (!numVoices) return false;
    // The voices start and stop together, so the first one answers for all.
    return voices[0]->isPlaying();
}

int ChannelStream::getDSPHead(DSPI** unit) {
    if (!numVoices) {
        *unit = nullptr;
        return ERR_INVALID_HANDLE;
    }
    return voices[0]->getDSPHead(unit);
}

// Gives the heard position rather than the decoding position. Units without a case of their own
// are passed to the stream.
int ChannelStream::getPosition(unsigned* out, unsigned unit) {
    if (!stream || !out) return ERR_INVALID_PARAM;
    // The buffered variant of a unit gets the same answer as the plain one.
    unit &= ~TIMEUNIT_BUFFERED;
    // The stream service moves the position under the update lock.
    CriticalScope update(system ? system->streamUpdateLock : nullptr);
    switch (unit) {
    case TIMEUNIT_PCM: *out = streamPosition; return OK;
    case TIMEUNIT_MS:
        *out = stream->defaultFrequency > 0
                   ? (unsigned)((uint64_t)streamPosition * 1000u / (uint64_t)stream->defaultFrequency)
                   : 0;
        return OK;
    case TIMEUNIT_PCMBYTES: return stream->getBytesFromSamples(streamPosition, out);
    case TIMEUNIT_SENTENCE_MS:
    case TIMEUNIT_SENTENCE_PCM:
    case TIMEUNIT_SENTENCE_PCMBYTES:
    case TIMEUNIT_SENTENCE:
    case TIMEUNIT_SENTENCE_SUBSOUND:
        if (!stream->sentence) return ERR_INVALID_PARAM;
        *out = 0;
        return OK;
    default: return stream->getPosition(out, unit);
    }
}

int ChannelStream::setPosition(unsigned p, unsigned unit) {
    // A voice that ended by itself or by a failed refill cannot be moved; it has to be set up
    // again.
    if (finished && (streamFlags & 0x80)) return ERR_INVALID_HANDLE;
    if (!stream) return ERR_INVALID_PARAM;
    unsigned pcm = p;
    if (unit == TIMEUNIT_MS) pcm = (unsigned)((double)p * stream->defaultFrequency * 0.001);
    else if (unit == TIMEUNIT_PCMBYTES) stream->getSamplesFromBytes(p, &pcm);
    else if (unit != TIMEUNIT_PCM) return ERR_FORMAT;
    // On a non-blocking stream the main thread must not wait for a seek and a decode, so the
    // target is left for updateStream. A second call before that replaces the first. When streams
    // are serviced from the update call, the seek is done at once.
    if ((stream->mode & MODE_NONBLOCKING) && system && WavrOsThreadId() == system->mainThreadId() &&
        !(system->initFlags & INIT_STREAM_FROM_UPDATE)) {
        pendingSeek = pcm;
        pendingSeekUnit = TIMEUNIT_PCM;
        return OK;
    }
    return restartAt(pcm);
}

// Moves the stream and refills the whole ring before returning, so the old sound in it is not
// heard, unlike the deferred seek in updateStream.
int ChannelStream::restartAt(unsigned pcm) {
    CriticalScope lock(system ? system->streamUpdateLock : nullptr);
    // Room for 16 voices, so numVoices must not exceed that. Each voice's pause state is kept
    // separately, to be put back as it was.
    bool paused[16];
    for (int i = 0; i < numVoices; i++) {
        voices[i]->getPaused(&paused[i]);
        voices[i]->setPaused(true);
    }
    int r = stream->setPosition(pcm, TIMEUNIT_PCM);
    if (r == OK) {
        // The refill below writes from ring position 0, so playback has to start there too.
        for (int i = 0; i < numVoices; i++) voices[i]->setPosition(0, TIMEUNIT_PCM);
        // samplesWritten counts blocks replaced since the restart, not this first fill. With
        // blocks of 4096, the first block is due for replacement once 4096 frames have been
        // played.
        samplesPlayed = samplesWritten = 0;
        writePosition = 0;
        lastPlayPosition = 0;
        samplesToSkip = 0;
        streamPosition = pcm;
        // The decoder is back at the heard position, so it gets the loops that are still to be
        // heard.
        stream->remainingLoops = loopCount;
        r = stream->fill();
    }
    // Done on failure too, otherwise a refused seek would leave the voices silent.
    for (int i = 0; i < numVoices; i++) voices[i]->setPaused(paused[i]);
    return r;
}

int ChannelStream::rereadRing() {
    // The ring holds what the old loop settings gave ahead of the player: read it again from
    // where playback stands. A stream that cannot seek keeps what it has.
    if (!stream || finished || !numVoices || !stream->streamSample || stream->openState != OPENSTATE_READY) return OK;
    if (stream->codec && stream->codec->file && !stream->codec->file->isSeekable()) return OK;
    unsigned pcm = streamPosition;
    // Already past the new loop end: back into the loop, using one loop, as a voice does.
    if ((stream->mode & MODE_LOOP_NORMAL) && loopCount != 0 && loopLength && pcm >= loopStart + loopLength) {
        // A loop from 1000 with length 500 and a position of 2700 gives 1000 + 1700 % 500 = 1200.
        // One loop is used, however many lengths were passed.
        pcm = loopStart + (pcm - loopStart) % loopLength;
        if (loopCount > 0) loopCount--;
    }
    int r = restartAt(pcm);
    return r == ERR_FILE_EOF ? OK : r;
}

// One pass of the stream service: applies a waiting seek, refills the blocks already played, then
// moves the heard position. The refill works from the count of the previous pass.
int ChannelStream::updateStream() {
    if (!stream || stream->openState != OPENSTATE_READY) return ERR_NOT_READY;
    stream->flags |= SOUND_FLAG_PLAYING_STREAM;
    if (finished || !numVoices || !stream->streamSample) return OK;
    unsigned ringLength = stream->streamSample->length;
    unsigned block = stream->streamBlockSize ? stream->streamBlockSize : ringLength;
    if (pendingSeek >= 0) {
        unsigned target = (unsigned)pendingSeek;
        pendingSeek = -1;
        if (stream->setPosition(target, TIMEUNIT_PCM) == OK) {
            streamPosition = target;
            // The ring still holds sound from before the seek, so the reported position stays at
            // the target until a full ring has been played.
            samplesToSkip = ringLength;
        }
    }
    unsigned play = 0;
    voices[0]->getPosition(&play, TIMEUNIT_PCM);
    // Refill the blocks the player has left behind.
    while (samplesPlayed >= samplesWritten + block) {
        unsigned got = 0;
        int r = stream->readRing(writePosition, block, &got, false);
        if (r != OK && r != ERR_FILE_EOF) {
            // The ring would otherwise go round and repeat old sound, since nothing refills it
            // after a failure.
            for (int i = 0; i < numVoices; i++) voices[i]->setPaused(true);
            stream->openState = OPENSTATE_ERROR;
            if (stream->async) stream->async->fileResult = r;
            finished = true;
            streamFlags |= 0x80;
            return r;
        }
        // Advances by a whole block even when less was decoded, because readRing has silenced the
        // rest.
        writePosition += block;
        if (writePosition >= ringLength) writePosition = 0;
        samplesWritten += block;
    }
    return trackPlayPosition(play);
}

// Brings the heard position up to now, for callers about to change what the position is measured
// against.
int ChannelStream::trackPlayPosition() {
    if (!stream || finished || !numVoices || !stream->streamSample) return OK;
    unsigned play = 0;
    voices[0]->getPosition(&play, TIMEUNIT_PCM);
    return trackPlayPosition(play);
}

int ChannelStream::trackPlayPosition(unsigned play) {
    unsigned ringLength = stream->streamSample->length;
    int64_t d = (int64_t)play - lastPlayPosition;
    // A smaller position means that the player wrapped: from 15900 to 100 in a ring of 16384 it
    // moved 584. A full extra lap cannot be seen, so this has to run more than once per lap.
    if (d < 0) d += ringLength;
    if (d < 0) d = 0;
    if (samplesToSkip) {
        unsigned k = (unsigned)d < samplesToSkip ? (unsigned)d : samplesToSkip;
        // While old sound is being skipped the heard position stands still.
        samplesToSkip -= k;
    } else {
        streamPosition += (unsigned)d;
    }
    bool looping = (stream->mode & MODE_LOOP_NORMAL) && loopCount != 0;
    unsigned end;
    if (looping) {
        uint64_t e = (uint64_t)loopStart + loopLength - 1;
        // The last sample of the loop, inclusive, held to the last sample of the data when the
        // length is known.
        end = stream->length != 0xFFFFFFFFu && e > stream->length - 1 ? stream->length - 1 : (unsigned)e;
    } else {
        end = stream->length ? stream->length - 1 : 0;
    }
    // With an unknown length and no loop there is no end to compare with, so the position just
    // runs on.
    if (stream->length != 0xFFFFFFFFu || looping) {
        while (streamPosition > end) {
            if ((looping || stream->length == 0xFFFFFFFFu) && loopLength) {
                // A loop from 1000 with length 500 ends at 1499, so 1620 becomes 1120. The
                // surrounding loop repeats this when a short loop was passed several times since
                // the last check.
                streamPosition -= loopLength;
                if (loopCount > 0) loopCount--;
                looping = (stream->mode & MODE_LOOP_NORMAL) && loopCount != 0;
                // With the last loop used up the position may run on to the end of the data, so
                // the limit moves there.
                if (!looping) end = stream->length ? stream->length - 1 : 0;
            } else {
                // Passing the last sample is not enough by itself: the decoder must also have
                // found the end, otherwise the voice plays on and this is checked again on the
                // next pass.
                if (stream->endReached) {
                    streamPosition = stream->length;
                    for (int i = 0; i < numVoices; i++) voices[i]->setPaused(true);
                    finished = true;
                    streamFlags |= 0x80;
                }
                break;
            }
        }
    }
    // Skipped frames count here too, since they free ring space for refilling just as heard ones
    // do.
    samplesPlayed += (uint64_t)d;
    lastPlayPosition = play;
    return OK;
}

}  // namespace WAVR
