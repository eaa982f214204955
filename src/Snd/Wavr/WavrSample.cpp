// Samples: the per-channel split view and the software sample with its loop tail.
#include <cstring>

#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

// ---- the split view ----

int Sample::release(bool freeThis) {
    // Each sub-sample loses its link to this view before it is released, so that it does not refer
    // to a parent that is itself being taken apart.
    for (int i = 0; i < numSubSamples; i++) {
        if (subSample[i]) {
            subSample[i]->parentSample = nullptr;
            subSample[i]->release(true);
            subSample[i] = nullptr;
        }
    }
    numSubSamples = 0;
    // The scratch buffer is shared through the system and counted. A sample gives up a reference
    // only if it uses that very buffer, and the last one frees it and clears the pointer so that
    // it can be allocated anew.
    if (scratch && system && system->sharedStreamBuffer == scratch) {
        if (--system->sharedStreamBufferRefs <= 0) {
            WAVR_FREE(system->sharedStreamBuffer);
            system->sharedStreamBuffer = nullptr;
            system->sharedStreamBufferRefs = 0;
        }
    }
    scratch = nullptr;
    // Has to come last, because the base release may delete the object.
    return SoundI::release(freeThis);
}

// Forms the whole body of a setter: the view applies the call to itself first and passes it on to
// the sub-samples only if that worked, so a refused value reaches none of them. The result of the
// view alone is returned. The final return has no semicolon because the place of use supplies it.
#define WAVR_FORWARD(call)                                                      \
    int r = SoundI::call;                                                       \
    if (r != OK) return r;                                                      \
    for (int i = 0; i < numSubSamples; i++) {                                   \
        if (subSample[i]) subSample[i]->call;                                   \
    }                                                                           \
    return OK

int Sample::setDefaults(float f, float v, float p, int pr) { WAVR_FORWARD(setDefaults(f, v, p, pr)); }
int Sample::setVariations(float f, float v, float p) { WAVR_FORWARD(setVariations(f, v, p)); }
int Sample::set3DMinMaxDistance(float a, float b) { WAVR_FORWARD(set3DMinMaxDistance(a, b)); }
int Sample::set3DConeSettings(float a, float b, float c) { WAVR_FORWARD(set3DConeSettings(a, b, c)); }
int Sample::setMode(unsigned m) { WAVR_FORWARD(setMode(m)); }
int Sample::setLoopCount(int c) { WAVR_FORWARD(setLoopCount(c)); }
int Sample::setLoopPoints(unsigned a, unsigned au, unsigned b, unsigned bu) { WAVR_FORWARD(setLoopPoints(a, au, b, bu)); }

#undef WAVR_FORWARD

namespace {

// Bytes moved per channel and frame, and the count of such elements in `bytes`.
int ElementSize(int format, int subSamples) {
    // The element is the unit of interleaving, not always one sample: block formats move whole
    // blocks, and IMA ADPCM uses 4 bytes for a pair of sub-samples and 36 otherwise. The 0 for
    // other formats makes lock and unlock refuse them.
    switch (format) {
    case FORMAT_PCM8:
    case FORMAT_XMA: return 1;
    case FORMAT_PCM16:
    case FORMAT_GCADPCM: return 2;
    case FORMAT_PCM24: return 3;
    case FORMAT_IMAADPCM: return subSamples == 2 ? 4 : 36;
    case FORMAT_VAG: return 16;
    case FORMAT_PCM32:
    case FORMAT_PCMFLOAT: return 4;
    default: return 0;
    }
}

}  // namespace

// For a split sample, gathers the channels from the sub-samples into the scratch buffer and hands
// that out as one interleaved block; a plain sample is locked directly.
int Sample::lock(unsigned offset, unsigned len, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    if (!numSubSamples) return lockInternal(offset, len, p1, p2, l1, l2);
    if (!lockable) return ERR_FORMAT;
    int n = numSubSamples;
    int element = ElementSize(format, n);
    if (format < 1 || format > 9 || !element) return ERR_FORMAT;
    if (len > 16384) len = 16384;  // the interleaved view is the shared scratch buffer
    // Cuts the length to whole frames. For 24-bit data in two sub-samples a frame has 6 bytes, so
    // 16384 becomes 16380. The caller has to go by the returned length, which can be shorter than
    // the one asked for.
    len -= len % (unsigned)(element * n);
    // The section stays entered when this returns and is left in unlock, because the scratch
    // buffer is shared. Each successful lock of a split sample therefore needs its unlock; the
    // error returns above come before this point.
    if (system) WavrOsCriticalSectionEnter(system->sampleLock);
    *p1 = scratch;
    *l1 = len;
    if (p2) *p2 = nullptr;
    if (l2) *l2 = 0;
    // unlock writes back exactly this range, and for a split sample it takes the range from here,
    // not from its arguments.
    lockOffset = offset;
    lockLength = len;
    for (int i = 0; i < n; i++) {
        void *a = nullptr, *b = nullptr;
        unsigned la = 0, lb = 0;
        if (subSample[i]->lock(offset / n, len / n, &a, &b, &la, &lb) != OK) continue;
        unsigned frames = len / (unsigned)(element * n);
        // Spreads one channel over the interleaved block. With two sub-samples of 16-bit data,
        // frame 3 of sub-sample 1 is read at byte 6 and written at byte (3 * 2 + 1) * 2 = 14.
        for (unsigned f = 0; f < frames; f++) {
            unsigned src = f * element;
            uint8_t* dst = scratch + ((size_t)f * n + i) * element;
            // A sub-sample may return its range in two parts; offsets past the first part continue
            // at the start of the second.
            const uint8_t* from = src < la ? static_cast<uint8_t*>(a) + src : static_cast<uint8_t*>(b) + (src - la);
            memcpy(dst, from, element);
        }
        subSample[i]->unlock(a, b, la, lb);
    }
    return OK;
}

// The reverse of lock: splits the scratch buffer up again and writes each channel back to its
// sub-sample.
int Sample::unlock(void* p1, void* p2, unsigned l1, unsigned l2) {
    if (!numSubSamples) return unlockInternal(p1, p2, l1, l2);
    int n = numSubSamples;
    int element = ElementSize(format, n);
    // Even this error leaves the section, as lock entered it and other threads would otherwise
    // wait for good.
    if (format < 1 || format > 9 || !element) {
        if (system) WavrOsCriticalSectionLeave(system->sampleLock);
        return ERR_FORMAT;
    }
    for (int i = 0; i < n; i++) {
        void *a = nullptr, *b = nullptr;
        unsigned la = 0, lb = 0;
        if (subSample[i]->lock(lockOffset / n, lockLength / n, &a, &b, &la, &lb) != OK) continue;
        unsigned frames = lockLength / (unsigned)(element * n);
        for (unsigned f = 0; f < frames; f++) {
            unsigned dstOff = f * element;
            uint8_t* to = dstOff < la ? static_cast<uint8_t*>(a) + dstOff : static_cast<uint8_t*>(b) + (dstOff - la);
            memcpy(to, scratch + ((size_t)f * n + i) * element, element);
        }
        subSample[i]->unlock(a, b, la, lb);
    }
    // Left only after the last copy, since the scratch buffer may be refilled for another sample
    // from then on.
    if (system) WavrOsCriticalSectionLeave(system->sampleLock);
    return OK;
}

// ---- the software sample ----

int SampleSoftware::release(bool freeThis) {
    // Waits for loading to finish, stops playback, then frees the data and passes on to the base
    // release.
    if (!system) return ERR_UNINITIALISED;
    // A release called from the sample's own completion must not wait for the busy flag, because
    // that thread would be waiting for itself.
    while (!(openState == OPENSTATE_READY || openState == OPENSTATE_ERROR) ||
           (async && async->busy && !AsyncThread::inCompletionOf(this)))
        WavrOsSleep(2);
    // Playback has to stop before the data goes, as channels read from it. If stopping fails,
    // nothing has been freed yet.
    if (system->initialised) {
        int r = system->stopSound(this);
        if (r != OK) return r;
    }
    if (dataMemory) WAVR_FREE(dataMemory);
    dataMemory = nullptr;
    data = nullptr;
    if (tailMemory) WAVR_FREE(tailMemory);
    tailMemory = nullptr;
    tailSave = nullptr;
    return Sample::release(freeThis);
}

int SampleSoftware::lockInternal(unsigned offset, unsigned len, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    *p1 = nullptr;
    *l1 = 0;
    if (p2) *p2 = nullptr;
    if (l2) *l2 = 0;
    // With the offset inside the data and the length no greater than the data, a range can wrap
    // past the end at most once.
    if (!data || offset >= dataBytes || len > dataBytes) return ERR_INVALID_PARAM;
    // Any range that covers the loop tail sees the sound's own bytes, not the tail copy.
    uint64_t end = (uint64_t)offset + len;
    if (tailModified && offset < tailOffset + tailBytes && end > tailOffset) restoreLoopTail();
    // Covers the part of a wrapping range that continues at the start of the data.
    if (tailModified && offset + len > dataBytes && tailOffset < offset + len - dataBytes) restoreLoopTail();
    *p1 = data + offset;
    // With 1000 bytes of data, offset 900 and length 300, the first part is 100 bytes at 900 and
    // the second 200 bytes at 0.
    if (offset + len > dataBytes) {
        *l1 = dataBytes - offset;
        if (p2) *p2 = data;
        if (l2) *l2 = len - *l1;
    } else {
        *l1 = len;
    }
    return OK;
}

// The caller may have changed the frames that the tail was copied from, so the tail is built
// again.
int SampleSoftware::unlockInternal(void*, void*, unsigned, unsigned) {
    rebuildLoopTail();
    return OK;
}

// The tail depends on the kind of loop, so it has to follow a change of mode.
int SampleSoftware::setMode(unsigned m) {
    int r = Sample::setMode(m);
    if (r != OK) return r;
    rebuildLoopTail();
    return OK;
}

int SampleSoftware::setLoopPoints(unsigned a, unsigned au, unsigned b, unsigned bu) {
    // The original bytes go back before the loop moves. The rebuild below also runs when the new
    // points are refused, which restores the tail of the old loop.
    restoreLoopTail();
    int r = Sample::setLoopPoints(a, au, b, bu);
    rebuildLoopTail();
    return r;
}

// Uses the offset noted when the tail was built, not the present loop end, which may have moved
// since. Does nothing if no tail is in place.
void SampleSoftware::restoreLoopTail() {
    if (!tailModified || !tailSave || !data) return;
    memcpy(data + tailOffset, tailSave, tailBytes);
    tailModified = false;
}

// The frames after the loop end hold what interpolation across the loop seam reads; the
// original bytes are kept so that they can be put back.
void SampleSoftware::rebuildLoopTail() {
    if (format < FORMAT_PCM8 || format > FORMAT_PCMFLOAT || !tailSave || !data || numSubSamples) return;
    // Without this, the save below could store an earlier tail copy as if it were the original
    // bytes.
    restoreLoopTail();
    unsigned frame = 0;
    WavrBytesFromSamples(1, &frame, channels, format);
    unsigned end = (loopStart + loopLength) * frame;
    // Only a loop that ends with the data has its tail in the room after the data. A loop
    // that ends earlier would have the sound's own frames after it overwritten, and a
    // counted loop that plays on to the end would then play the copy.
    if (end != dataBytes) return;
    // The data block keeps room for the tail after its end.
    unsigned width = (unsigned)WavrBitsFromFormat(format) / 8;
    if (mode & MODE_LOOP_BIDI) {
        // Only tailBytes bytes are saved and put back, so the frames written below have to fit
        // within them.
        memcpy(tailSave, data + end, tailBytes);
        tailOffset = end;
        unsigned tailSamples = 4u * (unsigned)channels;
        for (unsigned j = 0; j < tailSamples; j++) {
            int64_t from = (int64_t)end - (int64_t)(channels + j) * width;
            // In a sound shorter than the tail the source would fall before the data; it then
            // stays at the first sample.
            if (from < 0) from = 0;
            memcpy(data + end + j * width, data + from, width);
        }
        tailModified = true;
    } else if (mode & MODE_LOOP_NORMAL) {
        memcpy(tailSave, data + end, tailBytes);
        tailOffset = end;
        // memmove, because in a loop shorter than the tail the source range runs into the
        // destination.
        memmove(data + end, data + loopStart * frame, tailBytes);
        tailModified = true;
    }
}

}  // namespace WAVR
