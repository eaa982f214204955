// Software voices: the unit chain under the channel group, the wave-table and resampler
// units, and the voice's play, pause, stop and position operations.
#include "Snd/Wavr/WavrChannelSoftware.h"

#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// Plays a sound, or a user's unit, as a chain of mixer units that pull audio from one another:
// group unit, head, optional low-pass, then the wave-table; for a user's unit the resampler
// follows the head directly. A voice is set up with setupSound or setupDSP, which link the chain
// but leave the sources inactive, and start then activates them. The read methods do the mixing in
// segments that end at a loop point, buffer boundary or end of source. Positions and speeds are
// 32.32 fixed point, so kOne is one source frame per output frame. After stop the chain must be
// set up again.
const int64_t kOne = (int64_t)1 << 32;
// Speeds up to this size count as standing still. The read loops then look for no loop point or
// end, which also keeps them from dividing by zero.
const int64_t kTinySpeed = 256;

}  // namespace

// ---- the wave-table unit ----

int DSPWaveTable::setFrequency(float hz) {
    // A negative rate plays backward. A positive one restores forward play, except in a
    // bidirectional loop, where read turns the direction around itself and a change of pitch must
    // not undo that.
    if (hz < 0) direction = 1;
    else if (!(channel && (channel->mode & MODE_LOOP_BIDI))) direction = 0;
    frequency = std::fabs(hz);
    // Speed is source frames per output frame, scaled by 2 to the 32nd: 24000 Hz in a 48000 Hz
    // mixer gives 0.5, stored as 2147483648.
    int64_t s = (int64_t)((double)frequency / (double)(mixerRate ? mixerRate : 48000) * 4294967296.0);
    speed.set(s);
    return OK;
}

int DSPWaveTable::setPositionFrames(unsigned frame) {
    if (!sound) return ERR_INVALID_PARAM;
    position.fraction = 0;
    // The length itself is a valid position: an unlooped forward voice placed there finishes at
    // its next read.
    position.whole = (int32_t)(frame < sound->length ? frame : sound->length);
    return OK;
}

namespace {

// Runs a kernel over frames whose neighbours lie outside the readable data: each frame is
// interpolated from a small window of clamped frames.
void KernelClamped(ResampleKernel kernel, float* out, unsigned n, const SampleSoftware* s, Fixed64* pos,
                   const Fixed64* speed) {
    int ch = s->channels;
    // Room for six frames of up to 16 channels: two before the current frame, the frame itself and
    // three after it.
    float window[6 * 16];
    for (unsigned f = 0; f < n; f++) {
        int64_t w = pos->whole;
        for (int k = -2; k <= 3; k++) {
            int64_t idx = w + k;
            // Neighbours outside the sound repeat its first or last frame. At frame 0 the window
            // starts with frame 0 three times.
            if (idx < 0) idx = 0;
            if (idx >= (int64_t)s->length) idx = (int64_t)s->length - 1;
            Fixed64 one{0, (int32_t)idx};
            Fixed64 none{0, 0};
            // One frame at zero speed: the plain kernel serves here only to convert a frame to
            // float.
            WavrResampleNone(window + (k + 2) * ch, 1, s->data, s->format, &one, &none, ch);
        }
        // The current frame sits at index 2 of the window, so the kernel runs from there with the
        // original fraction and produces one output frame.
        Fixed64 local{pos->fraction, 2};
        Fixed64 zero{0, 0};
        kernel(out + (size_t)f * ch, 1, window, FORMAT_PCMFLOAT, &local, &zero, ch);
        // The kernel moved only the local copy, so the real position is advanced by hand.
        pos->set(pos->raw() + speed->raw());
    }
}

}  // namespace

// Fills up to one mixer block. Silence covers the parts outside the start and end times, and the
// rest is rendered in segments, each running to the next loop point or end, until the block is
// full or the sound finishes.
int DSPWaveTable::read(float* B, float** P, unsigned* lengthInOut, int C, int* Nout, int M) {
    flags &= ~DSP_FLAG_READING;
    SampleSoftware* s = static_cast<SampleSoftware*>(sound);
    int ch = s ? s->channels : C;
    // The block has already been rendered, so the same buffer is handed out again without moving
    // the position.
    if (flags & DSP_FLAG_PROCESSED) {
        *P = mixBuffer;
        *Nout = ch;
        return OK;
    }
    unsigned L = *lengthInOut;
    if (system && L > system->dspBlockLength) L = system->dspBlockLength;
    *lengthInOut = L;
    if (!s) return ERR_INVALID_PARAM;
    float* D = mixBuffer ? mixBuffer : B;
    *P = D;
    *Nout = ch;
    // With nothing to play, the unit gives silence and finishes at once, which also avoids
    // clamping to a last frame that does not exist.
    if (!s->data || !s->length) {
        memset(D, 0, (size_t)L * ch * sizeof(float));
        flags |= DSP_FLAG_FINISHED;
        return OK;
    }
    uint64_t clock = system ? system->mixedSamples.load() : 0;
    bool finishAfter = false;
    // With the clock at 1000, a block of 512 and an end time of 1200, 200 frames are rendered and
    // 312 are silent. An end time already past leaves nothing to render.
    if (endTime && clock + L > endTime) {
        unsigned cut = endTime > clock ? (unsigned)(endTime - clock) : 0;
        memset(D + (size_t)cut * ch, 0, (size_t)(L - cut) * ch * sizeof(float));
        L = cut;
        finishAfter = true;
    }
    unsigned offset = 0;
    // A start 100 frames ahead puts 100 silent frames first. A start beyond the block makes it all
    // silent, and the position does not move.
    if (startTime > clock) {
        uint64_t z = startTime - clock;
        offset = z < L ? (unsigned)z : L;
        memset(D, 0, (size_t)offset * ch * sizeof(float));
    }
    ChannelReal* voice = channel;
    int kind = system ? system->resamplerKind : RESAMPLER_LINEAR;
    bool external = !s->dataMemory;
    while (offset < L) {
        unsigned want = L - offset;
        // Loop settings are read again for every segment, since finishing a pass below may lower
        // the count. Without a voice, the sound's own points apply and loop endlessly.
        unsigned loopStart = voice ? voice->loopStart : s->loopStart;
        unsigned loopLength = voice ? voice->loopLength : s->loopLength;
        unsigned mode = voice ? voice->mode : s->mode;
        int loopCount = voice ? voice->loopCount : -1;
        bool looping = (mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) && loopCount != 0 && loopLength > 0;
        int64_t sp = speed.raw();
        if (direction) sp = -sp;
        Fixed64 step;
        step.set(sp);
        unsigned n = want;
        bool event = false;
        int64_t pos = position.raw();
        if (std::llabs(sp) > kTinySpeed) {
            int64_t d64;
            if (direction) {
                // Backward, the next event is the loop start, or frame 0 when there is no loop or
                // the position already lies before it.
                int64_t w = position.whole;
                int64_t frames = (looping && w >= (int64_t)loopStart) ? w - loopStart : w;
                d64 = frames < 0 ? 0 : frames * kOne;
            } else {
                // Forward, the next event is the loop end while looping, otherwise the end of the
                // sound.
                int64_t E = looping ? (int64_t)loopStart + loopLength : (int64_t)s->length;
                d64 = E * kOne - pos;
                if (d64 < 0) d64 = 0;
            }
            uint64_t a = (uint64_t)std::llabs(sp);
            // Rounds up to the number of output frames that reach the event: 10 source frames at
            // speed 1.5 take 7, not 6. The small overshoot stays in the position and is dealt with
            // below.
            uint64_t nEvent = ((uint64_t)d64 + a - 1) / a;
            if (nEvent <= want) {
                n = (unsigned)nEvent;
                event = true;
            }
        }
        if (n) {
            // At exactly one source frame per output frame, in either direction, the plain kernel
            // is chosen in place of the configured one.
            ResampleKernel kernel = (sp == kOne || sp == -kOne) ? WavrResampleNone : WavrResampleKernel(kind);
            int64_t first = position.whole;
            int64_t last = (pos + sp * (int64_t)(n - 1)) >> 32;
            // Kernels look two frames back and three ahead, so the range is widened by that much
            // before it is checked.
            int64_t lo = (first < last ? first : last) - 2, hi = (first > last ? first : last) + 3;
            // A sample without its own dataMemory may not be read outside its frames at all;
            // otherwise four frames of margin are allowed at either end. Anything further goes
            // through the clamped path.
            bool inside = external ? (lo >= 0 && hi < (int64_t)s->length) : (lo >= -4 && hi < (int64_t)s->length + 4);
            if (inside) kernel(D + (size_t)offset * ch, n, s->data, s->format, &position, &step, ch);
            else KernelClamped(kernel, D + (size_t)offset * ch, n, s, &position, &step);
            offset += n;
        }
        // No event means the segment filled the rest of the block.
        if (!event) continue;
        // Only the direction turns at a bidirectional end. The count is not used up, which
        // ChannelEmulated::update mirrors.
        if ((mode & MODE_LOOP_BIDI) && loopCount != 0 && loopLength) {
            if (position.whole < 0) position.set(0);
            direction = !direction;
        } else if ((mode & MODE_LOOP_NORMAL) && loopCount != 0 && loopLength) {
            int64_t p = position.raw();
            int64_t ls = (int64_t)loopStart * kOne, ll = (int64_t)loopLength * kOne;
            if (direction) {
                p += ll;
                while (p < ls) p += ll;
            } else {
                // Subtracting the loop length keeps the overshoot: with start 100 and length 50,
                // position 150.5 becomes 100.5. Jumping straight to the loop start would shift the
                // timing at every pass.
                p = p >= ll ? p - ll : 0;
                while (p >= ls + ll) p -= ll;
            }
            position.set(p);
            // Once the last pass brings the count to 0, the next segment no longer loops and runs
            // on to the end of the sound.
            if (voice && voice->loopCount > 0) voice->loopCount--;
        } else {
            position.fraction = 0;
            position.whole = (int32_t)(direction ? 0 : s->length);
            memset(D + (size_t)offset * ch, 0, (size_t)(L - offset) * ch * sizeof(float));
            // ChannelSoftware::isPlaying reads this flag to learn that the sound is over.
            flags |= DSP_FLAG_FINISHED;
            break;
        }
    }
    if (finishAfter) flags |= DSP_FLAG_FINISHED;
    return OK;
}

// ---- the resampler units ----

int DSPResampler::init(const DspDescription* d) {
    int r = DSPI::init(d);
    if (r != OK) return r;
    blockLength = d->blockLength ? (unsigned)d->blockLength : (system ? system->dspBlockLength : 1024);
    mixerRate = system ? system->outputRate : 48000;
    // The ring is sized for the wider of output and input, because fillBlock may change the
    // channel count after the memory is allocated.
    int ch = system ? (system->outputChannels > system->maxInputChannels ? system->outputChannels : system->maxInputChannels)
                    : 2;
    // Two blocks, 4 frames in front and 8 behind. With blocks of 1024 and 2 channels that is 2060
    // frames, or 4120 floats.
    size_t floats = ((size_t)blockLength * 2 + 4 + 8) * ch;
    ringMemory = WAVR_CALLOC(floats * sizeof(float) + 16);
    if (!ringMemory) return ERR_MEMORY;
    // Rounded up to 16 bytes, for which the allocation has 16 spare, then moved past the 4 leading
    // frames. This is not the allocated address, so only ringMemory may be freed.
    ring = reinterpret_cast<float*>(((uintptr_t)ringMemory + 15) & ~(uintptr_t)15) + 4 * ch;
    ringChannels = ch;
    resetTo(0);
    return OK;
}

int DSPResampler::release(bool freeMemory) {
    if (ringMemory) WAVR_FREE(ringMemory);
    ringMemory = nullptr;
    ring = nullptr;
    return DSPI::release(freeMemory);
}

// Empties the ring and asks for both blocks, so the next read fills them before it interpolates.
// The frame only sets the reported position; the input unit is not moved.
int DSPResampler::resetTo(unsigned frame) {
    endPosition = -1;
    ringPosition.set(0);
    writeBlock = 0;
    blocksToFill = 2;
    sourcePosition = (uint64_t)frame << 32;
    return OK;
}

int DSPResampler::setFrequency(float hz) {
    // Negative rates become 0, as the ring is filled and read only forward.
    frequency = hz < 0 ? 0 : hz;
    speed.set((int64_t)((double)frequency / (double)(mixerRate ? mixerRate : 48000) * 4294967296.0));
    return OK;
}

int DSPResampler::addInputQueuedExtra(DSPI* input) {
    // Drops what the ring still holds from a former input, so that the new one starts with fresh
    // blocks.
    resetTo(0);
    return addInputQueued(input, false, nullptr);
}

// Takes a block from the linked input units, from the read callback, or, when there is neither,
// returns silence with an end-of-file code that read takes as the end of the source.
int DSPResampler::fillBlock(float* dest, unsigned frames, int* channelsOut) {
    if (onInput) {
        // The played unit is read through the generic mix of this unit, straight into the ring.
        float* saved = mixBuffer;
        // While this is null, the base read mixes into dest and not into this unit's output
        // buffer; it must be restored straight afterwards.
        mixBuffer = nullptr;
        float* out = dest;
        unsigned len = frames;
        int got = ringChannels;
        int r = DSPFilter::read(dest, &out, &len, ringChannels, &got, 0);
        mixBuffer = saved;
        // The base read may hand back another buffer than the one offered, and then the frames
        // have to be copied into the ring.
        if (out && out != dest) memcpy(dest, out, (size_t)len * got * sizeof(float));
        if (got != ringChannels && got > 0) ringChannels = got;
        *channelsOut = got;
        return r;
    }
    if (description.read) {
        state.instance = this;
        *channelsOut = description.channels ? description.channels : ringChannels;
        return description.read(&state, nullptr, dest, frames, 0, *channelsOut);
    }
    memset(dest, 0, (size_t)frames * ringChannels * sizeof(float));
    *channelsOut = ringChannels;
    return ERR_FILE_EOF;
}

int DSPResampler::read(float* B, float** P, unsigned* lengthInOut, int C, int* Nout, int M) {
    // A finished unit goes on giving silence without touching its ring or its input.
    if (flags & DSP_FLAG_FINISHED) {
        *P = B;
        *Nout = ringChannels;
        memset(B, 0, (size_t)*lengthInOut * ringChannels * sizeof(float));
        return OK;
    }
    flags &= ~DSP_FLAG_READING;
    if (flags & DSP_FLAG_PROCESSED) {
        *P = mixBuffer;
        *Nout = ringChannels;
        return OK;
    }
    unsigned L = *lengthInOut;
    if (system && L > system->dspBlockLength) L = system->dspBlockLength;
    *lengthInOut = L;
    float* D = mixBuffer ? mixBuffer : B;
    int ch = ringChannels;
    *P = D;
    unsigned done = 0;
    unsigned ringLength = blockLength * 2;
    while (done < L) {
        // After a reset both blocks are filled; later, one block for each boundary crossed.
        while (blocksToFill > 0) {
            float* dest = ring + (size_t)writeBlock * blockLength * ch;
            int got = ch;
            int r = OK;
            // Once the source has ended it is not asked again, and further blocks are silent.
            if (endPosition == -1) r = fillBlock(dest, blockLength, &got);
            else memset(dest, 0, (size_t)blockLength * ch * sizeof(float));
            writeBlock = writeBlock ? 0 : 1;
            // writeBlock has already been flipped: 1 means block 0 was the one that failed, so the
            // end lies at blockLength, and otherwise at the end of the ring.
            if (r != OK && endPosition == -1) endPosition = writeBlock ? blockLength : ringLength;
            // The first 8 frames are repeated behind the ring, so that a kernel near the end can
            // look ahead without wrapping.
            if (writeBlock == 1) memcpy(ring + (size_t)ringLength * ch, ring, (size_t)8 * ch * sizeof(float));
            blocksToFill--;
        }
        unsigned want = L - done;
        unsigned n = want;
        bool blockEnd = false, sourceEnd = false;
        int64_t sp = speed.raw();
        if (sp > kTinySpeed) {
            int64_t whole = ringPosition.whole;
            // ringPosition runs 4 frames ahead of the frame being read, so boundaries are shifted
            // by 4 too. With blocks of 1024, positions below 1028 stop at 1028, and those from
            // 1028 stop at 2052.
            int64_t end = 4 + (int64_t)blockLength * ((whole - 4) / (int64_t)blockLength + 1);
            int64_t d64 = (end - whole) * kOne - ringPosition.fraction;
            // An end of source recorded at or before the block end replaces it as the place to
            // stop.
            if (endPosition >= 0 && endPosition <= end) {
                d64 = (endPosition - whole) * kOne - ringPosition.fraction;
                sourceEnd = true;
            }
            if (d64 < 0) d64 = 0;
            uint64_t nEvent = ((uint64_t)d64 + (uint64_t)sp - 1) / (uint64_t)sp;
            if (nEvent <= want) {
                n = (unsigned)nEvent;
                blockEnd = !sourceEnd;
            } else {
                // The end is not reached in this call, so the unit must not finish yet.
                sourceEnd = false;
            }
        }
        Fixed64 pos = ringPosition;
        // The lead of 4 comes off for the kernel, which addresses ring frames, and goes back on
        // after it.
        pos.whole -= 4;
        if (n) {
            ResampleKernel kernel = sp == kOne ? WavrResampleNone : WavrResampleKernel(system ? system->resamplerKind : 1);
            kernel(D + (size_t)done * ch, n, ring, FORMAT_PCMFLOAT, &pos, &speed, ch);
        }
        pos.whole += 4;
        ringPosition = pos;
        done += n;
        // Wraps by exactly one ring: with blocks of 1024, position 2052 becomes 4 and the fraction
        // is kept.
        if (ringPosition.whole >= (int32_t)(ringLength + 4)) ringPosition.whole -= (int32_t)ringLength;
        if (sourceEnd) {
            memset(D + (size_t)done * ch, 0, (size_t)(L - done) * ch * sizeof(float));
            flags |= DSP_FLAG_FINISHED;
            break;
        }
        // The block just left behind is free to be refilled on the next pass.
        if (blockEnd) blocksToFill++;
        if (!n && !blockEnd) break;
    }
    // Counts the source frames consumed; getPosition reports its upper 32 bits.
    sourcePosition += (uint64_t)done * (uint64_t)speed.raw();
    *Nout = ch;
    return OK;
}

// ---- the software voice ----

int ChannelSoftware::soundChannels() const {
    if (sound) return sound->channels;
    // For a user's unit the width is that of the ring, which may change once the first block has
    // been fetched.
    if (resampler) return resampler->ringChannels;
    return 1;
}

int ChannelSoftware::init(int i, SystemI* s, Output* o, DSPI* parentUnit) {
    ChannelReal::init(i, s, o, parentUnit);
    DspDescription hd{};
    strcpy(hd.name, "WAVR Channel DSPHead Unit");
    hd.version = 0x10100;
    hd.format = FORMAT_PCMFLOAT;
    headUnit.system = s;
    int r = headUnit.init(&hd);
    if (r != OK) return r;
    head = &headUnit;
    // Head and wave-table start out finished, so an unused voice is idle until a setup call clears
    // the flags.
    head->flags |= DSP_FLAG_FINISHED;
    if (s->initFlags & (INIT_OCCLUSION_LOWPASS | INIT_HRTF_LOWPASS)) {
        r = s->createDSPByType(19, &lowPass);
        // The low-pass is optional: if it cannot be made, the voice works without it, and the
        // other methods test for null.
        if (r != OK) lowPass = nullptr;
    }
    DspDescription wd{};
    strcpy(wd.name, "WAVR WaveTable Unit");
    wd.version = 0x10100;
    wd.channels = parentUnit ? parentUnit->description.channels : 0;
    wd.format = parentUnit ? parentUnit->description.format : FORMAT_PCMFLOAT;
    wd.kind = DSP_KIND_WAVETABLE;
    waveTableUnit.system = s;
    r = waveTableUnit.init(&wd);
    if (r != OK) return r;
    waveTable = &waveTableUnit;
    waveTable->description.userData = this;
    waveTable->flags |= DSP_FLAG_FINISHED;
    // Uses the parent unit's rate so that pitch fits the unit this voice feeds; a rate of 0 or
    // less falls back to the output rate.
    waveTable->mixerRate = parentUnit ? (int)parentUnit->defaultFrequency : s->outputRate;
    if (waveTable->mixerRate <= 0) waveTable->mixerRate = s->outputRate;
    minFrequency = -maxFrequency;
    return OK;
}

namespace {

// Falls back step by step: the channel's own group, then the master group, then the system's
// general target when the chosen group has no unit.
DSPI* GroupUnit(ChannelI* parent, SystemI* s) {
    ChannelGroupI* g = parent && parent->group ? parent->group : s->masterGroup;
    return g && g->target ? g->target : s->channelGroupTarget;
}

}  // namespace

DSPI* ChannelSoftware::headTarget() { return GroupUnit(parent, system); }

int ChannelSoftware::setupSound() {
    // Held for the whole rebuild, so that other holders of the lock do not see a half-linked
    // chain.
    CriticalScope mix(system ? system->mixLock : nullptr);
    ChannelReal::setupSound();
    angle3D = 0;
    // The wave-table cannot play compressed samples, so the chain is taken apart and the caller is
    // told to use something else.
    if (sound && (sound->mode & MODE_CREATECOMPRESSEDSAMPLE)) {
        head->disconnectFromQueued(nullptr);
        if (lowPass) lowPass->disconnectFromQueued(nullptr);
        if (waveTable) waveTable->disconnectFromQueued(nullptr);
        return ERR_FORMAT;
    }
    if (!waveTable) return ERR_INTERNAL;
    // The units live as long as the voice and may still be linked for an earlier sound, so they
    // are detached before the chain is built from the group down.
    head->disconnectFromQueued(nullptr);
    if (lowPass) lowPass->disconnectFromQueued(nullptr);
    waveTable->disconnectFromQueued(nullptr);
    DSPI* groupUnit = headTarget();
    int r = groupUnit ? groupUnit->addInputQueued(head, false, &headConnection) : OK;
    if (r != OK) return r;
    if (lowPass) {
        r = head->addInputQueued(lowPass, false, nullptr);
        if (r == OK) r = lowPass->addInputQueued(waveTable, false, nullptr);
    } else {
        r = head->addInputQueued(waveTable, false, nullptr);
    }
    if (r != OK) return r;
    userHead = (system->initFlags & INIT_DSP_AT_HEAD) ? head : static_cast<DSPI*>(waveTable);
    if (groupUnit) connectReverbSends();
    unsigned ls = sound ? sound->loopStart : 0, ll = sound ? sound->loopLength : 0;
    // Reopens the range to backward playback, which setupDSP closes when the same voice plays a
    // user's unit.
    if (sound && ChannelReal::setLoopPoints(ls, ll) == OK) minFrequency = -maxFrequency;
    waveTable->position.set(0);
    // The speed stays 0 until setFrequency is called, so the position does not advance before
    // that.
    waveTable->speed.set(0);
    waveTable->startTime = waveTable->endTime = 0;
    waveTable->channel = this;
    waveTable->sound = sound;
    waveTable->direction = 0;
    head->setFinished(false, false);
    waveTable->setFinished(false, false);
    if (lowPass) lowPass->setActive(false);
    waveTable->setActive(false);
    return OK;
}

int ChannelSoftware::setupDSP(DSPI* unit) {
    CriticalScope mix(system ? system->mixLock : nullptr);
    ChannelReal::setupDSP(unit);
    // Made on first use and released by stop. The onInput flag tells fillBlock to pull from the
    // linked unit.
    if (!resampler) {
        DspDescription d{};
        strcpy(d.name, "WAVR Resampler Unit");
        d.version = 0x10100;
        d.kind = DSP_KIND_RESAMPLER_INPUT;
        DSPI* u = nullptr;
        int r = system->factory->createDSP(&d, &u);
        if (r != OK) return r;
        resampler = static_cast<DSPResampler*>(u);
        resampler->onInput = true;
    }
    resampler->channel = this;
    DSPI* groupUnit = headTarget();
    resampler->mixerRate = groupUnit && (int)groupUnit->defaultFrequency > 0 ? (int)groupUnit->defaultFrequency
                                                                             : system->outputRate;
    // The resampler cannot run backward, so setFrequency has to clamp at 0.
    minFrequency = 0;
    head->disconnectFromQueued(nullptr);
    if (lowPass) lowPass->disconnectFromQueued(nullptr);
    waveTable->disconnectFromQueued(nullptr);
    int r = head->addInputQueued(resampler, false, nullptr);
    if (r == OK) r = resampler->addInputQueued(unit, false, nullptr);
    if (r == OK && groupUnit) r = groupUnit->addInputQueued(head, false, &headConnection);
    if (r != OK) return r;
    userHead = (system->initFlags & INIT_DSP_AT_HEAD) ? head : static_cast<DSPI*>(resampler);
    if (groupUnit) connectReverbSends();
    // A user's unit has no known length, so the largest value stands for no end.
    resampler->length = 0xFFFFFFFFu;
    resampler->loopStart = loopStart;
    resampler->loopLength = loopLength;
    resampler->loopCount = loopCount;
    resampler->mode = mode;
    resampler->startTime = resampler->endTime = 0;
    resampler->resetTo(0);
    // Drops a sound left over from earlier use of the same voice.
    waveTable->sound = nullptr;
    head->setFinished(false, false);
    resampler->setFinished(false, false);
    unit->setFinished(false, false);
    head->setActive(false);
    resampler->setActive(false);
    unit->setActive(false);
    return OK;
}

// The sources are switched on first and the head last, and only if the voice is not paused. A
// paused voice is therefore ready but silent until setPaused(false).
int ChannelSoftware::start() {
    CriticalScope mix(system ? system->mixLock : nullptr);
    if (lowPass) lowPass->setActive(true);
    if (dsp) {
        resampler->setActive(true);
        dsp->setActive(true);
    } else {
        waveTable->setActive(true);
    }
    bool paused = status & CHANNELREAL_PAUSED;
    if (paused && userHead) userHead->setActive(false);
    head->setActive(!paused);
    return OK;
}

int ChannelSoftware::setPaused(bool p) {
    CriticalScope mix(system ? system->mixLock : nullptr);
    // The head and userHead may be the same unit, in which case the second call just repeats the
    // first.
    head->setActive(!p);
    if (userHead) userHead->setActive(!p);
    return ChannelReal::setPaused(p);
}

int ChannelSoftware::stop(bool reset, bool free, bool immediate) {
    CriticalScope mix(system ? system->mixLock : nullptr);
    DSPI* units[4] = {head, lowPass, waveTable, resampler};
    for (DSPI* u : units) {
        if (!u) continue;
        u->setFinished(true, immediate);
        u->setActive(false);
        u->disconnectFromQueued(nullptr);
    }
    // Otherwise the next sound on this voice could be answered with the old contents of the mix
    // buffer.
    if (waveTable) waveTable->flags &= ~DSP_FLAG_PROCESSED;
    // The user's unit is only unlinked here, not released, so it can be played again.
    if (dsp) dsp->disconnectAllQueued(false, true);
    if (resampler) {
        // The disconnects above are only queued. They have to run before the resampler is
        // released, or they would refer to a unit that is gone.
        system->runConnectionRequests(true);
        resampler->release(true);
        resampler = nullptr;
    }
    headConnection = nullptr;
    userHead = nullptr;
    for (void*& send : reverbSend) send = nullptr;
    return ChannelReal::stop(reset, free, immediate);
}

int ChannelSoftware::close() {
    stop(true, true, true);
    if (system) system->runConnectionRequests(true);
    // Head and wave-table are part of the voice, so their pointers are just dropped. The low-pass
    // was created separately and has to be released.
    waveTable = nullptr;
    head = nullptr;
    if (lowPass) {
        lowPass->release(true);
        lowPass = nullptr;
    }
    return OK;
}

int ChannelSoftware::setChannelGroup(ChannelGroupI* oldGroup, ChannelGroupI* newGroup) {
    if (oldGroup == newGroup || !newGroup || !newGroup->target) return OK;
    // Only the link above the head changes; the chain below moves along untouched.
    if (oldGroup && oldGroup->target) oldGroup->target->disconnectFromQueued(head);
    DSPConnection* old = headConnection;
    int r = newGroup->target->addInputQueued(head, false, &headConnection);
    if (r == OK && old && headConnection) headConnection->copyFrom(old);
    return r;
}

int ChannelSoftware::setFrequency(float hz) {
    float p = (sound && (sound->mode & MODE_3D) && parent) ? parent->pan3DLevel : 0.0f;
    float doppler = parent ? parent->dopplerFactor : 1.0f;
    float pitch = parent && parent->group ? parent->group->finalPitch : 1.0f;
    // Doppler counts only as far as the 3D level: with level 0.5, doppler 1.2 and pitch 1, the
    // factor is 1.1, so 1000 Hz becomes 1100. A 2D sound has level 0 and ignores it.
    float f = hz * (1.0f - p + p * doppler) * pitch;
    // Clamped after all factors are applied, so neither doppler nor group pitch can leave the
    // permitted range.
    if (f < minFrequency) f = minFrequency;
    if (f > maxFrequency) f = maxFrequency;
    if (dsp && resampler) return resampler->setFrequency(f);
    if (waveTable) return waveTable->setFrequency(f);
    return OK;
}

// Hands the parent's start and end clocks to the source units. Both setup calls reset these to 0,
// so this has to be called after them.
int ChannelSoftware::delayChanged() {
    if (!parent) return OK;
    if (waveTable) {
        waveTable->startTime = parent->startDelay;
        waveTable->endTime = parent->endClock;
    }
    if (dsp && resampler) {
        resampler->startTime = parent->startDelay;
        resampler->endTime = parent->endClock;
    }
    return OK;
}

int ChannelSoftware::setPosition(unsigned p, unsigned unit) {
    CriticalScope mix(system ? system->mixLock : nullptr);
    unsigned frames;
    if (sound) {
        switch (unit) {
        case TIMEUNIT_PCM: frames = p; break;
        case TIMEUNIT_MS: frames = (unsigned)((double)p * sound->defaultFrequency * 0.001); break;
        case TIMEUNIT_PCMBYTES: sound->getSamplesFromBytes(p, &frames); break;
        default: return ERR_FORMAT;
        }
        // Without looping, any frame of the sound is allowed; otherwise nothing after the loop's
        // last frame, such as 149 for start 100 and length 50. Unlike the base class, a position
        // beyond the limit is refused, not clamped.
        unsigned limit = (mode & MODE_LOOP_OFF) ? (sound->length ? sound->length - 1 : 0)
                                                 : (loopStart + loopLength ? loopStart + loopLength - 1 : 0);
        if (frames > limit) return ERR_INVALID_PARAM;
    } else if (dsp && resampler) {
        switch (unit) {
        case TIMEUNIT_PCM: frames = p; break;
        case TIMEUNIT_MS: frames = (unsigned)((double)p * resampler->frequency * 0.001); break;
        // User units deliver 4-byte floats, so 800 bytes of stereo are 100 frames.
        case TIMEUNIT_PCMBYTES: frames = p / 4 / (unsigned)(resampler->ringChannels ? resampler->ringChannels : 1); break;
        default: return ERR_FORMAT;
        }
    } else {
        return ERR_INVALID_HANDLE;
    }
    if (waveTable) return waveTable->setPositionFrames(frames);
    if (resampler) return resampler->resetTo(frames);
    return head->setPosition(frames, false);
}

int ChannelSoftware::getPosition(unsigned* out, unsigned unit) {
    CriticalScope mix(system ? system->mixLock : nullptr);
    if (!out) return ERR_INVALID_PARAM;
    unit &= ~TIMEUNIT_BUFFERED;
    unsigned frames;
    // Asks the unit itself, since the mixer moves that position and not the voice's own field.
    // Backward play can go slightly below 0, which is reported as 0.
    if (sound && waveTable) frames = waveTable->position.whole < 0 ? 0 : (unsigned)waveTable->position.whole;
    else if (dsp && resampler) frames = (unsigned)(resampler->sourcePosition >> 32);
    else return ERR_INVALID_HANDLE;
    if (unit & (TIMEUNIT_SENTENCE_MS | TIMEUNIT_SENTENCE_PCM | TIMEUNIT_SENTENCE_PCMBYTES | TIMEUNIT_SENTENCE |
                TIMEUNIT_SENTENCE_SUBSOUND)) {
        // The sentence belongs to the parent when the sound being played is one of its subsounds.
        SoundI* top = sound ? (sound->parent ? sound->parent : sound) : nullptr;
        if (!top || !top->sentence || !top->sentenceLength) return ERR_INVALID_PARAM;
        int i = 0;
        while (i < top->sentenceLength - 1 && frames >= top->sentence[i].length) frames -= top->sentence[i++].length;
        // The entry comes from the voice's sentenceIndex; the walk above only reduces frames to an
        // offset within an entry.
        if (unit == TIMEUNIT_SENTENCE) {
            *out = (unsigned)sentenceIndex;
            return OK;
        }
        if (unit == TIMEUNIT_SENTENCE_SUBSOUND) {
            *out = (unsigned)top->sentence[sentenceIndex < top->sentenceLength ? sentenceIndex : 0].index;
            return OK;
        }
        unit = unit == TIMEUNIT_SENTENCE_MS ? TIMEUNIT_MS : unit == TIMEUNIT_SENTENCE_PCM ? TIMEUNIT_PCM : TIMEUNIT_PCMBYTES;
    }
    switch (unit) {
    case TIMEUNIT_PCM: *out = frames; return OK;
    case TIMEUNIT_MS: {
        float f = sound ? sound->defaultFrequency : (resampler ? resampler->frequency : 0);
        *out = f > 0 ? (unsigned)((double)frames / f * 1000.0) : 0;
        return OK;
    }
    case TIMEUNIT_PCMBYTES:
        if (sound) return sound->getBytesFromSamples(frames, out);
        *out = frames * 4u * (unsigned)(resampler ? resampler->ringChannels : 1);
        return OK;
    default: return ERR_FORMAT;
    }
}

bool ChannelSoftware::isPlaying() {
    CriticalScope mix(system ? system->mixLock : nullptr);
    // A voice marked as started counts as playing without a look at its units.
    if (status & CHANNELREAL_STARTED) return true;
    bool playing;
    if (dsp && resampler) {
        playing = false;
        // One input that is still running keeps the voice alive, but a finished resampler
        // overrides that.
        for (LinkedListNode* n = resampler->inputHead.next; n != &resampler->inputHead; n = n->next) {
            DSPI* in = static_cast<DSPConnection*>(n->data)->inputUnit();
            if (!(in->flags & DSP_FLAG_FINISHED)) playing = true;
        }
        if (resampler->flags & DSP_FLAG_FINISHED) playing = false;
    } else if (!sound) {
        playing = false;
    } else if (waveTable) {
        playing = !(waveTable->flags & DSP_FLAG_FINISHED);
    } else {
        playing = !(head->flags & DSP_FLAG_FINISHED);
    }
    // The query has a side effect: once the units have finished, it clears the playing bits, so
    // the status agrees from then on.
    if (!playing) status &= (uint8_t)~(CHANNELREAL_STARTED | CHANNELREAL_PLAYING);
    return playing;
}

}  // namespace WAVR
