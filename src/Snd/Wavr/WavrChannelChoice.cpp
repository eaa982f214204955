// Channel choice: playing a sound on a free or the least important channel, the priority
// list, and the virtual-voice pass that moves channels between real and emulated voices.
#include <cstring>

#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrReverb.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

// Finds a channel and voices for each play, orders channels by importance, and swaps their voices
// between real and emulated ones. A play runs through findChannel, then the start of the voices,
// then FinishStart, which enters the channel in the priority list. That list is shared by all of
// this: its front is the most important channel, its tail the first to lose its voice. A swap has
// a fixed order: save the state, stop the old voice, attach the new one, play it paused, restore
// the state. The snapshot must come first, because it is read from the voice about to be stopped.
struct ChannelSavedState {
    ChannelReal* firstVoice;
    float* levelMatrix;
    unsigned mode;
    unsigned position;
    unsigned loopStart;
    unsigned loopEnd;
    int loopCount;
    SoundI* sound;
    DSPI* dsp;
    bool mute;
    bool paused;
    ReverbProperties reverb;
    bool haveReverb;
    ChannelGroupI* group;
};

// Keeps the list in ascending key order. A channel goes behind those with an equal key, so among
// equals the newest entry is nearest the tail and is taken first.
void SystemI::insertPriority(ChannelI* c) {
    c->priorityNode.removeNode();
    c->priorityNode.key = c->sortKey;
    LinkedListNode* n = priorityHead.next;
    while (n != &priorityHead && static_cast<SortedListNode*>(n)->key <= c->sortKey) n = n->next;
    c->priorityNode.addBefore(n);
}

// Recomputes the sort key and, with INIT_VOL0_BECOMES_VIRTUAL, moves a channel that has become
// inaudible to an emulated voice. Does nothing under FLAG_SETTING_UP, so a half-restored channel
// is not sorted or swapped.
int ChannelI::updatePriority(bool force) {
    if (flags & FLAG_SETTING_UP) return OK;
    if (!system) return ERR_INVALID_HANDLE;
    float audibility = 0;
    getAudibility(&audibility, false);
    if ((system->initFlags & INIT_VOL0_BECOMES_VIRTUAL) && voices[0]) {
        bool goVirtual = audibility <= system->advanced.vol0virtualvol;
        // A fully occluded direct path does not make the channel virtual while its group's reverb
        // can still be heard.
        if (goVirtual && group && group->reverbGain * (1.0f - reverbOcclusion) > 0 && directOcclusionGain == 0)
            goVirtual = false;
        // restoreState below calls updatePriority again. By then the voice is emulated, so the
        // isVirtual test keeps the swap from repeating.
        if (goVirtual && !(flags & FLAG_VOLUME_VIRTUAL) && !voices[0]->isVirtual() && system->emulated) {
            ChannelSavedState st;
            saveState(&st);
            SoundI* s = currentSound();
            stopEx(STOP_FREE_VOICES | STOP_MASTER_GROUP);
            ChannelReal* ev = nullptr;
            int got = 0;
            if (system->emulated->getFreeChannel(0, &ev, 1, &got, true) == OK && got == 1) {
                for (auto& v : voices) v = nullptr;
                voices[0] = ev;
                numVoices = 1;
                if (s) play(s, true, false, false);
                restoreState(&st);
                flags |= FLAG_VIRTUAL;
            }
            // Tells stealVoices to leave this channel emulated; without it the next pass could
            // hand a real voice back to a silent channel.
            flags |= FLAG_VOLUME_VIRTUAL;
        } else if (!goVirtual) {
            flags &= ~FLAG_VOLUME_VIRTUAL;
        }
    }
    // Priority outweighs audibility as long as audibility stays within 0 to 1. Priority 128 gives
    // 128128 at full audibility and 129128 at none, still ahead of priority 129 at full
    // audibility, 129129.
    uint32_t key = (uint32_t)(priority * 1001 - (int)(audibility * 1000.0f) + 1000);
    // A node linked to itself is in no list, so it is inserted even if its key is unchanged.
    if (key != sortKey || force || priorityNode.next == &priorityNode) {
        sortKey = key;
        system->insertPriority(this);
    }
    return OK;
}

// Reads the first voice only, as the channel's voices share position, loop and mode. The level
// matrix is kept as a pointer, not copied. Without a voice the position is 0 and the loop empty.
int ChannelI::saveState(ChannelSavedState* st) {
    memset(st, 0, sizeof *st);
    st->firstVoice = voices[0];
    st->levelMatrix = levelMatrix;
    st->mode = voices[0] ? voices[0]->mode : 0;
    if (voices[0]) voices[0]->getPosition(&st->position, TIMEUNIT_PCM);
    st->loopStart = voices[0] ? voices[0]->loopStart : 0;
    // The end is exclusive: start 1000 and length 500 are saved as 1500, and restoreState turns
    // that back into length 500.
    st->loopEnd = voices[0] ? voices[0]->loopStart + voices[0]->loopLength : 0;
    st->loopCount = voices[0] ? voices[0]->loopCount : -1;
    st->sound = currentSound();
    st->dsp = voices[0] ? voices[0]->dsp : nullptr;
    st->mute = flags & FLAG_MUTED;
    st->paused = flags & FLAG_PAUSED;
    st->group = group;
    st->haveReverb = voices[0] && voices[0]->getReverbProperties(&st->reverb) == OK;
    return OK;
}

// Brings new voices to the saved state. They should have been started paused, so that nothing is
// heard before position, loop and volume are set. Needs a voice in voices[0].
int ChannelI::restoreState(const ChannelSavedState* st) {
    if (!voices[0]) return ERR_INVALID_HANDLE;
    bool setup = flags & FLAG_SETTING_UP;
    // While this is set, updatePriority returns at once, so the calls below cannot re-sort the
    // channel midway.
    flags |= FLAG_SETTING_UP;
    for (int i = 0; i < numVoices; i++) voices[i]->setMode(st->mode);
    if (st->levelMatrix) levelMatrix = st->levelMatrix;
    applyVolume(true);
    setFrequency(frequency);
    if (levelMode == 0) setPan(pan);
    else if (levelMode == 1) setSpeakerMix(speakerMix);
    // Copies are passed so that the call does not read its input from the members it sets.
    Vector3 p = position3D, v = velocity3D;
    SoundI* s = currentSound();
    if (s && (s->mode & MODE_3D)) set3DAttributes(&p, &v);
    for (int i = 0; i < numVoices; i++) voices[i]->delayChanged();
    for (int i = 0; i < numVoices; i++) {
        // An empty saved range is skipped, and the voices keep the loop range they have.
        if (st->loopEnd > st->loopStart) voices[i]->setLoopPoints(st->loopStart, st->loopEnd - st->loopStart);
        voices[i]->setLoopCount(st->loopCount);
        voices[i]->setPosition(st->position, TIMEUNIT_PCM);
    }
    if (st->haveReverb) setReverbProperties(&st->reverb);
    if (st->group && st->group != group) setChannelGroup(st->group);
    if (st->mute) flags |= FLAG_MUTED;
    applyMute();
    if (st->paused) flags |= FLAG_PAUSED;
    else flags &= ~FLAG_PAUSED;
    (void)setup;
    // Has to be cleared before updatePriority below, which would otherwise do nothing.
    flags &= ~FLAG_SETTING_UP;
    applyPaused();
    updatePriority(true);
    // The last argument is 1 when the channel now has an emulated voice and 0 when it has a real
    // one.
    if (virtualCallback) virtualCallback(handle, 1, virtualUserData, voices[0]->isVirtual() ? 1 : 0);
    update(0);
    return OK;
}

namespace {

// Gives a channel its voices: a stream on real voices gets its voice container, which holds
// them; anything else holds the voices itself.
void AttachVoices(ChannelI* c, SoundI* sound, ChannelReal** got, int count, bool isVirtual) {
    for (auto& v : c->voices) v = nullptr;
    // A stream on an emulated voice holds that voice directly, since its container is only for
    // real voices.
    if (sound && sound->isStream() && !isVirtual && sound->streamVoice) {
        ChannelStream* container = sound->streamVoice;
        container->numVoices = count;
        for (int i = 0; i < count; i++) {
            container->voices[i] = got[i];
            got[i]->subIndex = i;
            got[i]->parent = c;
        }
        container->parent = c;
        container->system = c->system;
        c->voices[0] = container;
        c->numVoices = 1;
    } else {
        for (int i = 0; i < count; i++) {
            c->voices[i] = got[i];
            got[i]->subIndex = i;
        }
        c->numVoices = count;
    }
}

}  // namespace

// Index -2 reuses the channel passed in, or acts like -1 if there is none; -1 takes a free channel
// or else the least important one; 0 and up names a channel. On success the channel is on the
// playing list with its voices attached but not started.
int SystemI::findChannel(int channelIndex, SoundI* sound, ChannelI** inOut) {
    if (!inOut) return ERR_INVALID_PARAM;
    ChannelI* c = nullptr;
    unsigned mode = sound ? sound->mode : 0;
    if (mode & MODE_UNIQUE) stopSound(sound);
    if (channelIndex == -2 && *inOut) {
        c = *inOut;
        if (c->voices[0] && !(c->voices[0]->status & CHANNELREAL_FREE)) {
            // STOP_RESET_HANDLE and STOP_REMOVE are left out, because the caller goes on using
            // this channel under the same handle.
            c->stopEx(ChannelI::STOP_FREE_VOICES | ChannelI::STOP_CALLBACK | ChannelI::STOP_MASTER_GROUP);
        }
    } else if (channelIndex == -1 || channelIndex == -2) {
        if (!freeChannels.isEmpty()) {
            c = static_cast<ChannelI*>(freeChannels.next->data);
        } else {
            if (priorityHead.isEmpty()) return ERR_NO_CHANNEL;
            // The tail of the priority list is the least important channel. It is taken without
            // comparing it with the new sound's priority.
            c = static_cast<ChannelI*>(priorityHead.prev->data);
            c->stopEx(ChannelI::STOP_RESET_HANDLE | ChannelI::STOP_CLEAR_CALLBACKS | ChannelI::STOP_FREE_VOICES |
                      ChannelI::STOP_CALLBACK | ChannelI::STOP_MASTER_GROUP);
        }
    } else {
        if (channelIndex < 0 || channelIndex >= numChannels) return ERR_INVALID_PARAM;
        c = &channels[channelIndex];
        if (c->voices[0]) c->stop();
    }
    c->listNode.removeNode();
    c->listNode.addAfter(&playingChannels);
    // The voices.
    int need = 1;
    if (sound) {
        if (sound->isStream()) {
            Sample* ring = static_cast<Sample*>(sound->streamSample);
            need = ring && ring->numSubSamples ? ring->numSubSamples : 1;
        } else {
            Sample* sample = static_cast<Sample*>(sound);
            need = sample->numSubSamples ? sample->numSubSamples : 1;
        }
    }
    // One voice is needed per subsample, and got, like the channel's own array, holds at most 16.
    ChannelReal* got[16] = {};
    int count = 0;
    int r = ERR_NO_CHANNEL;
    // Such a sound asks for no real voice here: r stays ERR_NO_CHANNEL and the emulated branch
    // below takes over.
    bool compressed = sound && (sound->mode & MODE_CREATECOMPRESSEDSAMPLE) &&
                      ((sound->mode & MODE_SOFTWARE) || outputType == OUTPUTTYPE_OPENAL);
    if (!compressed) {
        bool useSoftware = !sound || (sound->mode & MODE_SOFTWARE) || !output || !output->description.createSample;
        Output* from = useSoftware ? static_cast<Output*>(software) : output;
        if (from) r = from->getFreeChannel(mode, got, need, &count, false, sound ? sound->channels : 1);
    }
    bool isVirtual = false;
    // Too few voices count as none. One emulated voice then stands for the whole sound, however
    // many subsamples it has.
    if (r != OK || count < need) {
        if (!emulated) return r != OK ? r : ERR_NO_CHANNEL;
        r = emulated->getFreeChannel(0, got, 1, &count, false);
        if (r != OK) return r;
        count = 1;
        isVirtual = true;
    }
    if (isVirtual) c->flags |= ChannelI::FLAG_VIRTUAL;
    else c->flags &= ~ChannelI::FLAG_VIRTUAL;
    AttachVoices(c, sound, got, count, isVirtual);
    *inOut = c;
    return OK;
}

namespace {

// A started channel's handle: the next generation (65535 wraps to 1).
void NextHandle(ChannelI* c) {
    // Only the low 16 bits change, so 0x0003FFFF becomes 0x00030001. A handle from the previous
    // play no longer matches, and the low half of a started handle is not 0.
    uint32_t gen = c->handle & 0xFFFFu;
    gen = gen >= 65535 ? 1 : gen + 1;
    c->handle = (c->handle & 0xFFFF0000u) | gen;
    c->startHandle = c->handle;
}

// The end of a play: a failed start frees the channel again, a good one takes its place in
// the priority list and hands out its handle.
int FinishStart(ChannelI* c, int r, uint32_t* handleOut) {
    if (r != OK) {
        c->stopEx(ChannelI::STOP_REMOVE | ChannelI::STOP_CLEAR_CALLBACKS | ChannelI::STOP_FREE_VOICES |
                  ChannelI::STOP_MASTER_GROUP);
        return r;
    }
    c->updatePriority(true);
    if (handleOut) *handleOut = c->handle;
    return OK;
}

}  // namespace

int SystemI::playSound(int channelIndex, SoundI* sound, bool paused, uint32_t* handleOut) {
    ChannelI* own = nullptr;
    // With -2 the caller's handle names the channel to play on again. If it no longer validates,
    // own stays null and findChannel picks a channel as for -1.
    if (channelIndex == -2 && handleOut && *handleOut) {
        int r = WavrValidateChannel(*handleOut, &own);
        if (r != OK) own = nullptr;
    }
    // Cleared only after the handle was read above, so that every failure below returns 0.
    if (handleOut) *handleOut = 0;
    if (!sound) return ERR_INVALID_PARAM;
    if (sound->openState != OPENSTATE_READY) return ERR_NOT_READY;
    if (sound->type == 15) return ERR_FORMAT;
    bool startMuted = false;
    SoundGroupI* g = sound->soundGroup;
    // A negative maxAudible means no limit. With a limit of 4, the fifth play is refused
    // (behaviour 0), started muted (1) or given the channel of the group's least important sound
    // (2).
    if (g && g->maxAudible >= 0) {
        int playing = 0;
        g->getNumPlaying(&playing);
        if (playing >= g->maxAudible) {
            if (g->behaviour == 0) return ERR_MAX_AUDIBLE;
            if (g->behaviour == 1) startMuted = true;
            if (g->behaviour == 2) {
                if (ChannelI* low = lowestOfGroup(g)) channelIndex = low->index;
            }
        }
    }
    ChannelI* c = own;
    // A valid channel of the caller's own wins over any index chosen by the group limit.
    int r = findChannel(own ? -2 : channelIndex, sound, &c);
    if (r != OK) return r;
    bool keepHandle = own != nullptr;
    if (!keepHandle) {
        NextHandle(c);
    }
    c->justStarted = true;
    r = c->play(sound, paused, true, startMuted);
    return FinishStart(c, r, handleOut);
}

// Starts a DSP unit on a channel. Having no sound, it asks for a single software voice, and it
// takes frequency, volume, pan and priority from the unit's defaults.
int SystemI::playDSP(int channelIndex, DSPI* unit, bool paused, uint32_t* handleOut) {
    if (handleOut) *handleOut = 0;
    if (!unit) return ERR_INVALID_PARAM;
    ChannelI* c = nullptr;
    int r = findChannel(channelIndex, nullptr, &c);
    if (r != OK) return r;
    NextHandle(c);
    for (int i = 0; i < c->numVoices; i++) {
        c->voices[i]->parent = c;
        r = c->voices[i]->setupDSP(unit);
        if (r != OK) break;
    }
    if (r == OK) {
        c->frequency = unit->defaultFrequency;
        c->volume = unit->defaultVolume;
        c->pan = unit->defaultPan;
        c->priority = unit->defaultPriority;
        // Resets the distance and cone settings that an earlier sound may have left in the
        // channel.
        c->minDistance = 1.0f;
        c->maxDistance = 10000.0f;
        c->coneInside = c->coneOutside = 360.0f;
        c->coneOutsideVolume = 1.0f;
        c->flags |= ChannelI::FLAG_SETTING_UP;
        for (int i = 0; i < c->numVoices; i++) {
            // Paused before the start, so the voice is not heard until frequency, volume and pan
            // are set.
            c->voices[i]->setPaused(true);
            c->voices[i]->start();
            c->voices[i]->status &= (uint8_t)~CHANNELREAL_FREE;
            c->voices[i]->status |= CHANNELREAL_PLAYING;
        }
        c->setFrequency(c->frequency);
        c->applyVolume(true);
        c->setPan(c->pan);
        if (!paused) c->setPaused(false);
    }
    return FinishStart(c, r, handleOut);
}

// Searches from the tail, so the first match is the group's least important channel. On null,
// playSound keeps the index it was given.
ChannelI* SystemI::lowestOfGroup(SoundGroupI* g) {
    for (LinkedListNode* n = priorityHead.prev; n != &priorityHead; n = n->prev) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        SoundI* s = c->currentSound();
        if (s && s->soundGroup == g) return c;
    }
    return nullptr;
}

namespace {

// Whether a channel still plays (without the handle rules of the public query).
bool StillPlaying(ChannelI* c) {
    if (!c->voices[0] || (c->voices[0]->status & CHANNELREAL_FREE)) return false;
    if (c->voices[0]->isPlaying()) return true;
    // A channel whose voice has ended still counts as playing while its end delay runs.
    return c->endDelay > 0 && (c->flags & ChannelI::FLAG_STOP_PENDING);
}

}  // namespace

int SystemI::updateChannels(int elapsed) {
    for (LinkedListNode* n = playingChannels.next; n != &playingChannels;) {
        // Taken now because stopping the channel can unlink its node.
        LinkedListNode* next = n->next;
        ChannelI* c = static_cast<ChannelI*>(n->data);
        if (c->voices[0] && c->voices[0]->isPlaying()) {
            c->update(elapsed);
        } else if (c->voices[0] && c->endDelay > 0) {
            c->flags |= ChannelI::FLAG_STOP_PENDING;
            c->update(elapsed);
        }
        if (!StillPlaying(c) && c->voices[0]) c->stopEx(ChannelI::STOP_ALL | ChannelI::STOP_PENDING_END);
        else if (!c->voices[0] && c->listNode.next != &c->listNode) {
            c->listNode.removeNode();
            c->listNode.addBefore(&freeChannels);
        }
        n = next;
    }
    // Runs last, so voices released by the channels that ended above can be given out in the same
    // update.
    return stealVoices(elapsed);
}

// Gives emulated channels real software voices, the most important first. Free voices are used if
// there are enough; otherwise less important channels are made emulated.
int SystemI::stealVoices(int) {
    if (!emulated || !software) return OK;
    bool anyEmulated = false;
    for (int i = 0; i < emulated->numChannels; i++)
        if (!(emulated->channels[i].status & CHANNELREAL_FREE)) anyEmulated = true;
    if (!anyEmulated) return OK;
    LinkedListNode* stealCursor = nullptr;
    for (LinkedListNode* n = priorityHead.next; n != &priorityHead; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        if (!(c->flags & ChannelI::FLAG_VIRTUAL) || (c->flags & ChannelI::FLAG_VOLUME_VIRTUAL) || !c->voices[0] ||
            !c->voices[0]->isVirtual())
            continue;
        SoundI* sound = c->currentSound();
        if (!sound && !c->voices[0]->dsp) return ERR_INTERNAL;
        int need = c->numVoicesWanted();
        bool compressed = sound && (sound->mode & MODE_CREATECOMPRESSEDSAMPLE);
        ChannelReal* got[16] = {};
        int count = 0;
        int r = ERR_NO_CHANNEL;
        if (!compressed) r = software->getFreeChannel(sound ? sound->mode : 0, got, need, &count, true);
        if (r != OK || count < need) {
            // Steal from the least important real channels.
            ChannelI* victims[16] = {};
            int numVictims = 0, collected = 0;
            // The cursor is kept across the outer loop and only moves toward the front, so a
            // channel already looked at is not considered again in this pass.
            if (!stealCursor) stealCursor = priorityHead.prev;
            // Only channels behind this one (less important) can give up their voices.
            bool behind = false;
            // If the cursor has passed this channel, only more important ones are left, and they
            // keep their voices.
            for (LinkedListNode* m = n->next; m != &priorityHead; m = m->next)
                if (m == stealCursor) behind = true;
            if (!behind) continue;
            for (LinkedListNode* m = stealCursor; m != &priorityHead && m != n && collected < need; m = m->prev) {
                ChannelI* v = static_cast<ChannelI*>(m->data);
                stealCursor = m->prev;
                if (!v->voices[0] || v->voices[0]->isVirtual() || (v->flags & ChannelI::FLAG_VIRTUAL)) continue;
                // Only software voices help, because the replacements are requested from the
                // software output.
                if (v->voices[0]->voiceKind() != 2) continue;
                victims[numVictims++] = v;
                collected += v->numVoices;
                if (numVictims == 16) break;
            }
            // Nothing has been stopped yet, so with too few voices the victims simply play on.
            if (collected < need) continue;
            for (int i = 0; i < numVictims; i++) {
                ChannelI* v = victims[i];
                ChannelSavedState st;
                v->saveState(&st);
                SoundI* vs = v->currentSound();
                // Frees only the voices: the victim keeps its handle, callbacks and place, and
                // plays on silently.
                v->stopEx(ChannelI::STOP_FREE_VOICES);
                ChannelReal* ev = nullptr;
                int evCount = 0;
                if (emulated->getFreeChannel(0, &ev, 1, &evCount, true) != OK || evCount != 1) continue;
                for (auto& slot : v->voices) slot = nullptr;
                v->voices[0] = ev;
                v->numVoices = 1;
                v->flags |= ChannelI::FLAG_VIRTUAL;
                if (vs) v->play(vs, true, false, false);
                v->restoreState(&st);
            }
            // This channel stays emulated for now and asks for the freed voices on the next call.
            continue;
        }
        ChannelSavedState st;
        c->saveState(&st);
        // Stops the emulated voice itself rather than the channel, whose handle and settings must
        // outlive the swap.
        c->voices[0]->stop(true, true, true);
        AttachVoices(c, sound, got, count, false);
        c->flags &= ~ChannelI::FLAG_VIRTUAL;
        // Started paused; restoreState then sets the saved position and resumes the channel if it
        // was not paused.
        if (sound) c->play(sound, true, false, false);
        c->restoreState(&st);
    }
    return OK;
}

}  // namespace WAVR
