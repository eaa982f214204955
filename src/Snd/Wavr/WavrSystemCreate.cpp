// Sound creation: mode normalisation, the file, the codec chain, and samples or streams.
#include <cstring>

#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrNetFile.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSystem.h"
#include "Snd/Wavr/WavrTag.h"

namespace WAVR {

// Block and ring sizes of a stream: the block is raised to a multiple of itself of at least
// 256 samples; the ring holds as many whole blocks as fit the decode buffer, at least two.
void WavrStreamSizes(unsigned blockSamples, unsigned decodeBufferSamples, unsigned* block, unsigned* ringLength) {
    // A zero block size would divide by zero below, so it counts as one sample.
    unsigned b = blockSamples ? blockSamples : 1;
    // Rounds up to whole codec blocks: 1 becomes 256, 100 becomes 300, and a block of 1152 is
    // large enough to stay as it is.
    if (b < 256) b = (256 + b - 1) / b * b;
    // Rounds down, so 17640 samples with a block of 256 give 68 blocks, or 17408 samples.
    unsigned len = decodeBufferSamples / b * b;
    // With fewer than two blocks, one could not be refilled while the other plays. A request for
    // 300 samples with a block of 256 comes out as 256 and is raised to 512.
    if (len <= b) len = 2 * b;
    *block = b;
    *ringLength = len;
}

namespace {

bool IsNetworkName(const void* name, bool unicode) {
    // In the source a doubled backslash stands for one character, so the second form of each pair
    // matches a scheme followed by a single backslash, and thereby by two as well.
    static const char* kPrefixes[] = {"http://", "http:\\", "https://", "https:\\", "mms://", "mms:\\"};
    for (const char* p : kPrefixes) {
        int n = WavrStrLen(p);
        if (unicode) {
            // The longest prefix has 8 characters, and the loop copies the final zero too, so at
            // most 9 of the 16 places are used.
            uint16_t w[16];
            for (int i = 0; i <= n; i++) w[i] = (uint16_t)(unsigned char)p[i];
            if (!WavrStrNICmpW(static_cast<const uint16_t*>(name), w, n)) return true;
        } else if (!WavrStrNICmp(static_cast<const char*>(name), p, n)) {
            return true;
        }
    }
    return false;
}

// A background open that fails keeps the caller's sound object, which is still loading and
// which the caller releases once it sees the error: only what the open made for it is freed.
int DropLoad(SystemI* system, SoundI* s, int error) {
    // The error is handed back unchanged, so that callers can clean up and return in one
    // statement.
    if (s->isStream()) {
        {
            // The stream leaves the list before its ring and voice go, so that code walking the
            // list under this lock cannot reach a half-dismantled stream.
            CriticalScope lock(system->streamListLock);
            s->streamNode.removeNode();
        }
        // Both links are cut before the ring is released: the stream outlives it and must not keep
        // a dangling pointer, and the ring must not lead back to the stream.
        if (SoundI* ring = s->streamSample) {
            s->streamSample = nullptr;
            ring->parent = nullptr;
            ring->release(true);
        }
        if (s->streamVoice) WavrDelete(s->streamVoice);
        s->streamVoice = nullptr;
    } else {
        // Background samples are always made as software samples (see createSound).
        SampleSoftware* ss = static_cast<SampleSoftware*>(s);
        if (ss->dataMemory) WAVR_FREE(ss->dataMemory);
        if (ss->tailMemory) WAVR_FREE(ss->tailMemory);
        ss->dataMemory = ss->tailMemory = nullptr;
        // These pointers refer to the blocks just freed, so they are cleared with them, and the
        // size follows.
        ss->data = ss->tailSave = nullptr;
        ss->dataBytes = 0;
    }
    // Detached first, so that the sound the caller still holds no longer refers to the codec when
    // it is finally released.
    if (Codec* codec = s->codec) {
        s->codec = nullptr;
        codec->release();
    }
    return error;
}

}  // namespace

// Checks the request, then either opens the sound on the calling thread through
// createSoundInternal, or builds an empty sound, attaches a record of the arguments to it and
// queues it on a loader thread.
int SystemI::createSound(const void* name, unsigned mode, CreateSoundExInfo* ex, SoundI** out) {
    if (!initialised) return ERR_UNINITIALISED;
    // A user-created sound has no source to name, so it is the one kind allowed to come with a
    // null name.
    if (!out || (!name && !(mode & MODE_OPENUSER))) return ERR_INVALID_PARAM;
    *out = nullptr;
    if ((mode & MODE_NONBLOCKING) && !(mode & (MODE_HARDWARE | MODE_SOFTWARE))) mode |= MODE_HARDWARE;
    if (!(mode & MODE_SOFTWARE) && !output) return ERR_OUTPUT_CREATE_BUFFER;
    // A hardware sample cannot play straight out of the caller's memory. Streams are exempt
    // because their ring is a separate buffer, made with the pointing flag removed.
    if ((mode & MODE_HARDWARE) && (mode & MODE_OPENMEMORY_POINT) && !(mode & MODE_CREATESTREAM))
        return ERR_NEEDS_SOFTWARE;
    // The exact size matters because the non-blocking path copies the whole structure.
    if (ex && ex->cbsize != kExInfoSize) return ERR_INVALID_PARAM;
    if (!(mode & MODE_NONBLOCKING)) {
        int r = createSoundInternal(name, mode, ex, out, false);
        // createSoundInternal has already placed the sound in the master group, so the requested
        // group is applied afterwards and replaces it.
        if (r == OK && ex && ex->initialSoundGroup) (*out)->setSoundGroup(ex->initialSoundGroup);
        return r;
    }
    // The object is made here and not on the loader thread, so that the caller gets something to
    // poll and release while the load is running.
    SoundI* s = nullptr;
    if (mode & MODE_CREATESTREAM) s = WAVR_NEW(Stream);
    else s = WAVR_NEW(SampleSoftware);
    if (!s) return ERR_MEMORY;
    s->system = this;
    s->mode = mode;
    AsyncData* a = WAVR_NEW(AsyncData);
    if (!a) {
        s->release(true);
        return ERR_MEMORY;
    }
    a->node.initNode();
    a->node.data = s;
    a->operation = 1;
    a->mode = mode;
    // Here the pointer alone is kept, so the caller's memory must stay valid until the load has
    // finished. File names are copied, up to 255 characters, and may go away as soon as this call
    // returns.
    if (mode & (MODE_OPENMEMORY | MODE_OPENMEMORY_POINT | MODE_OPENUSER)) {
        a->data = name;
    } else if (mode & MODE_UNICODE) {
        WavrStrNCpyW(a->name, static_cast<const uint16_t*>(name), 255);
    } else {
        WavrStrNCpy(reinterpret_cast<char*>(a->name), static_cast<const char*>(name), 255);
    }
    if (ex) {
        a->hasExInfo = true;
        // The copy is shallow: strings and other data that the structure points to must outlive
        // the load.
        memcpy(a->exInfo, ex, sizeof(CreateSoundExInfo));
        a->callback = ex->nonBlockCallback;
        a->userData = ex->userData;
    }
    s->async = a;
    // Set before queueing, since the loader may start at once and a later write here could
    // overwrite the state it has reached.
    s->openState = OPENSTATE_LOADING;
    AsyncThread* loader = nullptr;
    int r = AsyncThread::getAsyncThread(s, &loader);
    if (r == OK) r = loader->queueSound(s);
    if (r != OK) {
        // The sound was never handed out, so it is released here; its state leaves
        // OPENSTATE_LOADING first, because no load is going to finish it.
        s->openState = OPENSTATE_ERROR;
        s->release(true);
        return r;
    }
    *out = s;
    return OK;
}

// Settles the placement, 2-D or 3-D and loop bits, then makes either one sample from the chosen
// output or, if that output cannot take so many channels, a container with one mono sample per
// channel.
int SystemI::createSample(unsigned mode, CodecWaveFormat* wf, SoundI** out) {
    if (!out) return ERR_INVALID_PARAM;
    // Refused before a buffer size is worked out from it.
    if (wf && wf->lengthPcm == 0xFFFFFFFFu) return ERR_MEMORY;
    // With no placement asked for, the format's own bits may supply one. Hardware survives only if
    // the output reports a nonzero count for the needed kind, 2-D or 3-D; otherwise the sample
    // goes to software.
    if (!(mode & (MODE_HARDWARE | MODE_SOFTWARE))) {
        mode |= wf ? (wf->mode & 0x78) : 0;
        bool is3D = mode & MODE_3D;
        int hw = output ? (is3D ? output->hw3D : output->hw2D) : 0;
        if (!(mode & (MODE_HARDWARE | MODE_SOFTWARE)) || hw == 0) {
            mode &= ~MODE_HARDWARE;
            mode |= MODE_SOFTWARE;
        }
    }
    Output* o;
    if (mode & MODE_SOFTWARE) {
        if (!software) return ERR_NEEDS_SOFTWARE;
        o = software;
    } else {
        o = output;
        mode |= MODE_HARDWARE;
    }
    // The caller's choice comes first and the format fills the gap. If both bits are present 3-D
    // wins, and if neither is, the sample becomes 2-D, so exactly one of them is set afterwards.
    if (!(mode & (MODE_2D | MODE_3D)) && wf) mode |= wf->mode & (MODE_2D | MODE_3D);
    if (mode & MODE_3D) mode &= ~MODE_2D;
    else mode |= MODE_2D;
    // Loop bits follow the same order of preference, after which normal looping beats
    // bidirectional, and either one beats looping off.
    if (!(mode & MODE_LOOP_BITS) && wf) mode |= wf->mode & MODE_LOOP_BITS;
    if (mode & MODE_LOOP_NORMAL) mode &= ~(MODE_LOOP_BIDI | MODE_LOOP_OFF);
    else if (mode & MODE_LOOP_BIDI) mode &= ~MODE_LOOP_OFF;
    if (wf && (wf->mode & MODE_CREATECOMPRESSEDSAMPLE)) mode = (mode & ~MODE_CREATESAMPLE) | MODE_CREATECOMPRESSEDSAMPLE;
    int sampleChannels = wf ? wf->channels : 1;
    // The limit is how many channels one sample may hold: 16 for the mixer, whatever the output
    // reports, or 1 if it reports nothing.
    int limit = 1;
    if (o == software) limit = 16;
    else if (o->description.sampleChannelLimit) limit = o->description.sampleChannelLimit(&o->state, mode, wf ? wf->format : 0);
    // Splitting handles at most 16 channels, so more than that must fit into one sample. Twenty
    // channels fail with a limit of 16 but pass with 24, while six channels with a limit of 2 go
    // on to be split.
    if (sampleChannels > 16 && sampleChannels > limit) return ERR_TOO_MANY_CHANNELS;
    // The pointer behind s is passed through to the output, so its value on entry matters as well
    // as the result.
    auto makeOne = [&](CodecWaveFormat* f, SoundI** s) -> int {
        if (o == software) return software->createSample(mode, f, s);
        if (!o->description.createSample) return ERR_OUTPUT_CREATE_BUFFER;
        return o->description.createSample(&o->state, mode, f, s);
    };
    // Gives a container, a mono part and a plain sample the same starting fields, with the loop
    // covering the full length. Channel counts are left to the callers, which know whether the
    // sound was split.
    auto setup = [&](SoundI* s, CodecWaveFormat* f, SoundI* parentSound) {
        s->system = this;
        s->mode = mode;
        if (f) {
            if (!(mode & MODE_LOWMEM)) {
                s->name = static_cast<char*>(WAVR_CALLOC(256));
                if (s->name) WavrStrNCpy(s->name, f->name, 255);
            }
            s->defaultFrequency = (float)f->frequency;
            s->channelMask = f->channelMask;
            s->format = f->format;
            s->length = f->lengthPcm;
            s->loopStart = 0;
            s->loopLength = f->lengthPcm;
        }
        // A starting value; createSoundInternal replaces it with the type of the codec that opened
        // the file.
        s->type = CODEC_USER;
        s->minDistance = 1.0f * distanceFactor;
        s->maxDistance = 10000.0f * distanceFactor;
        s->parentSample = parentSound;
    };
    // A sample object made beforehand (by a non-blocking creation) is filled in place.
    SoundI* sample = *out;
    if (sampleChannels >= 2 && sampleChannels > limit) {
        // One mono sample per channel, behind one interleaved view.
        Sample* container = WAVR_NEW(SampleSoftware);
        if (!container) return ERR_MEMORY;
        setup(container, wf, nullptr);
        container->channels = sampleChannels;
        // The buffer is made on first need and kept for later split sounds.
        if (!sharedStreamBuffer) {
            sharedStreamBuffer = static_cast<uint8_t*>(WAVR_CALLOC(16384));
            if (!sharedStreamBuffer) {
                container->release(true);
                return ERR_MEMORY;
            }
        }
        sharedStreamBufferRefs++;
        container->scratch = sharedStreamBuffer;
        // The parts differ from the whole in channel count alone, so each keeps the full length
        // and rate.
        CodecWaveFormat mono = *wf;
        mono.channels = 1;
        for (int i = 0; i < sampleChannels && i < 16; i++) {
            SoundI* sub = nullptr;
            int r = makeOne(&mono, &sub);
            if (r != OK) {
                container->release(true);
                return r;
            }
            setup(sub, &mono, container);
            sub->channels = 1;
            container->subSample[i] = sub;
            // Raised as each part is stored, so that a container released midway describes just
            // the parts that exist.
            container->numSubSamples = i + 1;
        }
        sample = container;
    } else {
        int r = makeOne(wf, &sample);
        if (r != OK) return r;
        setup(sample, wf, nullptr);
        sample->channels = sampleChannels;
    }
    if (wf) {
        // Loop ends are inclusive: with none given, a sound of 1000 samples loops from 0 to 999.
        unsigned end = wf->loopEnd > 0 ? (unsigned)wf->loopEnd : (wf->lengthPcm ? wf->lengthPcm - 1 : 0);
        unsigned start = wf->loopStart > 0 ? (unsigned)wf->loopStart : 0;
        // An empty or one-sample range is not applied, and the full-length loop from setup stays
        // in force.
        if (end > start) sample->setLoopPoints(start, TIMEUNIT_PCM, end, TIMEUNIT_PCM);
    }
    *out = sample;
    return OK;
}

int SystemI::createSoundInternal(const void* name, unsigned mode, CreateSoundExInfo* ex, SoundI** sound,
                                 bool nonBlockingPass) {
    if (!nonBlockingPass) *sound = nullptr;
    if (ex && ex->cbsize != kExInfoSize) return ERR_INVALID_PARAM;
    int64_t memMark = 0;
    // Taken before anything is allocated, so that the difference at the end covers the file,
    // codec, buffers and name together.
    WavrMemMark(&memMark);
    // Conflicting requests are settled in order: a stream beats both sample kinds, and a
    // compressed sample beats a decoded one. An explicit 2-D request drops the bits that make
    // sense in 3-D alone; if any of those remain after that, they imply 3-D.
    if (mode & MODE_CREATESTREAM) mode &= ~(MODE_CREATESAMPLE | MODE_CREATECOMPRESSEDSAMPLE);
    if (mode & MODE_CREATECOMPRESSEDSAMPLE) mode &= ~MODE_CREATESAMPLE;
    if (mode & MODE_2D) mode &= ~MODE_3D_ONLY_BITS;
    if (mode & MODE_3D_ONLY_BITS) mode |= MODE_3D;
    // Even an explicit hardware request falls back to software when the output has no voices of
    // the needed kind.
    if (!(mode & MODE_SOFTWARE)) {
        int hw = output ? ((mode & MODE_3D) ? output->hw3D : output->hw2D) : 0;
        if (hw == 0) mode = (mode & ~MODE_HARDWARE) | MODE_SOFTWARE;
    }
    // Raw and user data carry no header to read these from. Later steps rely on this check when
    // they use ex without testing it.
    if ((mode & (MODE_OPENUSER | MODE_OPENRAW)) &&
        (!ex || ex->format == 0 || ex->numChannels <= 0 || ex->defaultFrequency == 0))
        return ERR_INVALID_PARAM;
    // The file.
    WavrFile* file = nullptr;
    bool unicode = mode & MODE_UNICODE;
    if (mode & (MODE_OPENMEMORY | MODE_OPENMEMORY_POINT)) {
        file = WAVR_NEW(MemoryFile, this);
    } else if (mode & MODE_OPENUSER) {
        file = WAVR_NEW(NullFile, this);
        // A user sound that also asks for raw data is opened by the user codec, so the raw branch
        // must not be taken later.
        mode &= ~MODE_OPENRAW;
    } else if ((ex && ex->userOpen && ex->userClose && ex->userRead && ex->userSeek) || UserCallbackFile::haveDefaults()) {
        file = WAVR_NEW(UserCallbackFile, this, ex ? ex->userOpen : nullptr, ex ? ex->userClose : nullptr,
                        ex ? ex->userRead : nullptr, ex ? ex->userSeek : nullptr);
    } else if (IsNetworkName(name, unicode)) {
        file = WAVR_NEW(NetFile, this);
        if (file && !unicode) file->setName(static_cast<const char*>(name));
    } else {
        file = WAVR_NEW(DiskFile, this);
    }
    if (!file) return ERR_MEMORY;
    unsigned exLength = ex ? ex->length : 0;
    // A bare pointer says nothing about its size, so memory sounds must give the length in ex.
    if ((mode & (MODE_OPENMEMORY | MODE_OPENMEMORY_POINT)) && exLength == 0) {
        WavrDelete(file);
        return ERR_INVALID_PARAM;
    }
    if (mode & (MODE_OPENUSER)) file->setBlockSize(0);
    int r = file->open(name, exLength, unicode, ex ? ex->encryptionKey : nullptr);
    if (r != OK) {
        // The file never opened, so it is deleted without being closed; once it is open, the exits
        // below do both.
        WavrDelete(file);
        return r;
    }
    if (ex && ex->fileOffset) file->setStartOffset(ex->fileOffset);
    // The codec chain.
    Codec* codec = nullptr;
    WavrTagList* keptTags = nullptr;
    int count = 0;
    factory->getNumCodecs(&count);
    r = ERR_FORMAT;
    // User sounds ignore the hint, since they are bound to the user codec.
    bool suggested = ex && ex->suggestedSoundType && !(mode & MODE_OPENUSER);
    for (int i = 0; i < count; i++) {
        CodecDescription* d = nullptr;
        factory->getCodec(i, &d);
        if (suggested) {
            if (d->type != ex->suggestedSoundType && !(ex->suggestedSoundType == 13 && d->type == CODEC_TAG)) continue;
        } else if (mode & MODE_OPENRAW) {
            if (d->type != CODEC_RAW) continue;
        } else if (mode & MODE_OPENUSER) {
            if (d->type != CODEC_USER) continue;
        } else if (d->type == CODEC_RAW || d->type == CODEC_USER) {
            continue;
        }
        Codec* c = nullptr;
        r = factory->createCodec(d, &c);
        if (r != OK) break;
        c->file = file;
        // The codec's callbacks work on this state, so the file and its length must be in place
        // before open runs.
        c->state.fileHandle = file;
        c->state.fileSize = file->length();
        c->mode = mode;
        c->system = this;
        r = d->open ? d->open(&c->state, mode, ex) : ERR_FORMAT;
        if (r == OK) {
            codec = c;
            break;
        }
        // A tag codec can read its tags and still not open as audio. The list from the first one
        // that does so is taken over, to be given to the codec that finally succeeds.
        if (c->soundType == CODEC_TAG && c->tags && !keptTags) {
            keptTags = c->tags;
            c->tags = nullptr;
        }
        // Detached because the next codec is tried on the same file, which must survive this
        // release.
        c->file = nullptr;
        c->release();
        // Just a format mismatch or an early end of file lets the search go on. The end of file is
        // turned into ERR_FORMAT, so a tiny unknown file reports a wrong format; other errors stop
        // the search and are returned as they are.
        if (r != ERR_FORMAT && r != ERR_FILE_EOF) break;
        r = ERR_FORMAT;
    }
    if (!codec) {
        if (keptTags) WavrDelete(keptTags);
        file->close();
        WavrDelete(file);
        return r;
    }
    if (keptTags) {
        // With no tags of its own the codec takes over the kept list; otherwise the entries are
        // merged and the emptied holder is deleted.
        if (!codec->tags) codec->tags = keptTags;
        else {
            codec->tags->merge(keptTags);
            WavrDelete(keptTags);
        }
    }
    // From here the file is attached to the codec, so these exits release the codec and do not
    // touch the file themselves.
    auto fail = [&](int e) {
        codec->release();
        return e;
    };
    codec->mode = mode;
    CodecWaveFormat wf;
    r = codec->getWaveFormat(0, &wf);
    if (r != OK) return fail(r);
    if (mode & MODE_OPENUSER) {
        unsigned samples = 0;
        // The caller gives the length in bytes: 176400 bytes of 16-bit stereo become 44100
        // samples.
        WavrSamplesFromBytes(ex->length, &samples, ex->numChannels, ex->format);
        wf.lengthPcm = samples;
    }
    if (mode & MODE_OPENRAW) {
        wf.format = ex->format;
        wf.channels = ex->numChannels;
        wf.frequency = ex->defaultFrequency;
        unsigned samples = 0;
        // Without a header the whole file counts as sound data.
        WavrSamplesFromBytes(file->length(), &samples, wf.channels, wf.format);
        wf.lengthPcm = samples;
    }
    int numSub = ex && ex->numSubsounds ? ex->numSubsounds : codec->state.numSubsounds;
    if (wf.channels > maxInputChannels) return fail(ERR_TOO_MANY_CHANNELS);
    if (wf.channels <= 0 || wf.frequency <= 0) return fail(ERR_FORMAT);
    if ((wf.mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) && !(mode & MODE_CREATESAMPLE)) mode |= MODE_CREATESTREAM;
    (void)numSub;
    // The choice travels as a flag in channelMask, which is copied to samples, to streams and to
    // the ring behind a stream.
    if (ex && ex->speakerMap == 1) wf.channelMask |= 0x10000000;
    else if (ex && ex->speakerMap == 2) wf.channelMask |= 0x20000000;
    SoundI* s = nullptr;
    if (!(mode & MODE_CREATESTREAM)) {
        // Other formats are decoded in full instead. This has to come before the next test,
        // because dropping the flag makes the pointing check apply.
        if ((mode & MODE_CREATECOMPRESSEDSAMPLE) && wf.format != FORMAT_MPEG && wf.format != FORMAT_IMAADPCM &&
            wf.format != FORMAT_XMA)
            mode &= ~MODE_CREATECOMPRESSEDSAMPLE;
        if ((mode & MODE_OPENMEMORY_POINT) && !(mode & MODE_CREATECOMPRESSEDSAMPLE)) {
            if (!codec->description.canPointToPcm) return fail(ERR_MEMORY_CANT_POINT);
            r = codec->description.canPointToPcm(&codec->state);
            if (r != OK) return fail(r);
        }
        SoundI* target = nonBlockingPass ? *sound : nullptr;
        // Adds the request's loop and dimension bits to those of the file, as createSample falls
        // back on this field.
        wf.mode |= mode & (MODE_LOOP_BITS | MODE_2D | MODE_3D);
        r = createSample(mode, &wf, &target);
        if (r != OK) return fail(r);
        s = target;
        s->type = codec->soundType;
        // The sound holds the codec from now on, so later failures drop the sound and not the
        // codec on its own.
        s->codec = codec;
        s->userData = ex ? ex->userData : nullptr;
        s->readCallback = ex ? ex->pcmReadCallback : nullptr;
        s->setPositionCallback = ex ? ex->pcmSetPosCallback : nullptr;
        if (!s->soundGroup && masterSoundGroup) s->setSoundGroup(masterSoundGroup);
        if (codec->description.soundCreate) codec->description.soundCreate(&codec->state, 0, s);
        // Opening and reading the format may have moved the codec, so it is put back to the start
        // before the samples are read. Compressed samples are read as stored bytes, hence the
        // other unit.
        codec->reset();
        codec->setPosition(0, 0, (mode & MODE_CREATECOMPRESSEDSAMPLE) ? TIMEUNIT_RAWBYTES : TIMEUNIT_PCM);
        if (mode & MODE_OPENMEMORY_POINT) {
            SampleSoftware* ss = static_cast<SampleSoftware*>(s);
            // The codec's offset counts from the start offset given to the file, so that offset is
            // added back to get the true address. Nothing is copied: the caller's memory must
            // outlive the sound.
            ss->data = const_cast<uint8_t*>(static_cast<const uint8_t*>(name)) + codec->dataOffset +
                       (ex ? ex->fileOffset : 0);
        } else if (!(mode & MODE_OPENONLY)) {
            unsigned bytes = 0;
            s->getBytesFromSamples(s->length, &bytes);
            unsigned got = 0;
            r = s->read(0, bytes, &got);
            // Reaching the end of the file early is accepted, as the length in a header may be an
            // estimate.
            if (r != OK && r != ERR_FILE_EOF) {
                if (nonBlockingPass) return DropLoad(this, s, r);
                s->release(true);
                return r;
            }
            if (got < bytes) {
                unsigned samples = 0;
                s->getSamplesFromBytes(got, &samples);
                // Trims the loop just when it spanned the whole sound: if 900 of 1000 expected
                // samples arrive, the loop becomes 900 long. A loop set by the file to a part of
                // the sound is left alone.
                if (s->loopStart == 0 && s->loopLength >= s->length) s->loopLength = samples;
            }
        }
        if (!(mode & MODE_OPENONLY)) {
            // All the data is in memory, so the file can go; the codec's pointer is cleared first
            // because the codec lives on with the sound. An open-only sample keeps its file for
            // later reads.
            codec->file = nullptr;
            file->close();
            WavrDelete(file);
        }
    } else {
        Stream* st = nonBlockingPass ? static_cast<Stream*>(*sound) : WAVR_NEW(Stream);
        if (!st) return fail(ERR_MEMORY);
        s = st;
        st->system = this;
        st->codec = codec;
        st->type = codec->soundType;
        unsigned blockSamples = 0;
        if (wf.blockAlign > 0) WavrSamplesFromBytes((unsigned)wf.blockAlign, &blockSamples, wf.channels, wf.format);
        // An explicit decode size is in samples, the default in milliseconds. At 48000 Hz the
        // default of 400 gives 19200 samples, which is 75 blocks of 256.
        unsigned decode = ex && ex->decodeBufferSize ? ex->decodeBufferSize
                                                     : advanced.defaultDecodeBufferSize * (unsigned)wf.frequency / 1000u;
        unsigned block = 0, ringLength = 0;
        WavrStreamSizes(blockSamples, decode, &block, &ringLength);
        st->streamBlockSize = block;
        CodecWaveFormat ringFormat = wf;
        // The ring is an ordinary looping sample as long as the decode buffer; its loop end is
        // inclusive, hence the minus one.
        ringFormat.lengthPcm = ringLength;
        ringFormat.loopStart = 0;
        ringFormat.loopEnd = (int)ringLength - 1;
        unsigned ringMode = (mode & ~(MODE_LOOP_BITS | MODE_CREATECOMPRESSEDSAMPLE | MODE_OPENMEMORY_POINT |
                                      MODE_CREATESTREAM)) |
                            MODE_LOOP_NORMAL;
        SoundI* ring = nullptr;
        // Replaces the file's mode bits, so that a compressed flag there cannot make createSample
        // turn the ring into a compressed sample.
        ringFormat.mode = MODE_LOOP_NORMAL;
        r = createSample(ringMode, &ringFormat, &ring);
        if (r != OK) {
            if (!nonBlockingPass) WavrDelete(st);
            return fail(r);
        }
        st->streamSample = ring;
        // Lets code that holds the ring find the stream it serves; DropLoad clears this link
        // before it releases the ring.
        ring->parent = st;
        st->length = wf.lengthPcm;
        st->defaultFrequency = (float)wf.frequency;
        st->format = wf.format;
        st->channels = wf.channels;
        st->channelMask = wf.channelMask;
        bool loops = (wf.mode & MODE_LOOP_NORMAL) || (mode & MODE_LOOP_NORMAL);
        // The placement is read back from the ring, since createSample may have chosen software.
        // The file's or the caller's normal loop sets the stream's loop, while a bidirectional one
        // counts as no loop.
        st->mode = (mode & ~MODE_LOOP_BITS) | MODE_UNIQUE | MODE_CREATESTREAM | (ring->mode & (MODE_HARDWARE | MODE_SOFTWARE)) |
                   (loops ? MODE_LOOP_NORMAL : MODE_LOOP_OFF);
        if (st->mode & MODE_3D) st->mode &= ~MODE_2D;
        else st->mode |= MODE_2D;
        st->loopStart = wf.loopStart > 0 ? (unsigned)wf.loopStart : 0;
        unsigned loopEnd = wf.loopEnd > 0 ? (unsigned)wf.loopEnd : (wf.lengthPcm ? wf.lengthPcm - 1 : 0);
        // Both ends are inclusive, so 100 to 499 is 400 samples; an end before the start falls
        // back to the whole length.
        st->loopLength = loopEnd >= st->loopStart ? loopEnd - st->loopStart + 1 : wf.lengthPcm;
        st->loopCount = -1;
        st->remainingLoops = -1;
        st->userData = ex ? ex->userData : nullptr;
        st->readCallback = ex ? ex->pcmReadCallback : nullptr;
        st->setPositionCallback = ex ? ex->pcmSetPosCallback : nullptr;
        st->minDistance = 1.0f * distanceFactor;
        st->maxDistance = 10000.0f * distanceFactor;
        if (masterSoundGroup) st->setSoundGroup(masterSoundGroup);
        // Failures from here on leave a background sound to its caller.
        auto dropStream = [&](int e) {
            if (nonBlockingPass) return DropLoad(this, st, e);
            st->release(true);
            return e;
        };
        st->streamVoice = WAVR_NEW(ChannelStream);
        if (!st->streamVoice) return dropStream(ERR_MEMORY);
        st->streamVoice->stream = st;
        st->streamVoice->system = this;
        {
            CriticalScope lock(streamListLock);
            st->streamNode.data = st;
            st->streamNode.addBefore(&streamSounds);
        }
        if (codec->description.soundCreate) codec->description.soundCreate(&codec->state, 0, st);
        unsigned seek = 0;
        if (ex && ex->initialSeekPosition) {
            switch (ex->initialSeekPosType) {
            case 0:
            case TIMEUNIT_PCM: seek = ex->initialSeekPosition; break;
            // Widened to 64 bits before multiplying: at 44100 Hz the product passes 32 bits after
            // about 97 seconds. 1500 ms gives sample 66150.
            case TIMEUNIT_MS: seek = (unsigned)((uint64_t)ex->initialSeekPosition * wf.frequency / 1000u); break;
            case TIMEUNIT_PCMBYTES: WavrSamplesFromBytes(ex->initialSeekPosition, &seek, wf.channels, wf.format); break;
            default: return dropStream(ERR_INVALID_PARAM);
            }
        }
        // A file that reports no subsounds counts as having one, so any nonzero index is refused
        // there.
        if (ex && ex->initialSubsound && (ex->initialSubsound < 0 || ex->initialSubsound >= (numSub ? numSub : 1)))
            return dropStream(ERR_INVALID_PARAM);
        st->initialSeek = seek;
        if (!(mode & MODE_OPENONLY)) {
            // Positioning comes before filling, so that the ring starts with data from the
            // requested place. The end of the file is no failure, as a short sound may not fill
            // the ring.
            r = st->setPosition(seek, TIMEUNIT_PCM);
            if (r == OK) r = st->fill();
            if (r != OK && r != ERR_FILE_EOF) return dropStream(r);
        }
    }
    // Finishing.
    s->system = this;
    {
        CriticalScope lock(WavrSystems().soundLock);
        // A node that points to itself is in no list, so this test keeps a sound from being linked
        // twice.
        if (s->soundNode.next == &s->soundNode) s->soundNode.addBefore(&sounds);
    }
    if (!s->name && !(mode & MODE_LOWMEM)) s->name = static_cast<char*>(WAVR_CALLOC(256));
    if (s->name && !s->name[0]) {
        Tag tag;
        // The TITLE tag is tried before TT2, and a tag that is not plain or UTF-8 text is passed
        // over in favour of the file name.
        if (codec->tags && (codec->tags->get("TITLE", 0, &tag) == OK || codec->tags->get("TT2", 0, &tag) == OK) &&
            (tag.dataType == TAGDATATYPE_STRING || tag.dataType == TAGDATATYPE_STRING_UTF8)) {
            // Leaves room for the closing zero in the 256-byte buffer, as tag data is copied by
            // length.
            unsigned n = tag.dataLength < 255 ? tag.dataLength : 255;
            memcpy(s->name, tag.data, n);
            s->name[n] = 0;
        } else if (!(mode & (MODE_OPENMEMORY | MODE_OPENMEMORY_POINT | MODE_OPENUSER)) && name) {
            if (unicode) {
                const uint16_t* w = static_cast<const uint16_t*>(name);
                const uint16_t* base = w;
                // Keeps what follows the last separator of either kind, so music/song.ogg gives
                // song.ogg.
                for (const uint16_t* p = w; *p; p++)
                    if (*p == '\\' || *p == '/') base = p + 1;
                int i = 0;
                // The name is stored in single bytes, so characters beyond ASCII become question
                // marks.
                for (; i < 127 && base[i]; i++) s->name[i] = base[i] < 0x80 ? (char)base[i] : '?';
                s->name[i] = 0;
            } else {
                const char* base = static_cast<const char*>(name);
                for (const char* p = base; *p; p++)
                    if (*p == '\\' || *p == '/') base = p + 1;
                WavrStrNCpy(s->name, base, 255);
                s->name[255] = 0;
            }
        }
    }
    // In the background pass the state is not changed here, so the caller does not see the sound
    // as ready while the loader is still inside this function.
    if (!nonBlockingPass) s->openState = OPENSTATE_READY;
    s->memoryUsed += WavrMemSinceMark(memMark);
    *sound = s;
    return OK;
}

}  // namespace WAVR
