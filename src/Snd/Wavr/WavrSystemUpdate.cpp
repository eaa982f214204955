// What the system does repeatedly after init: the per-frame update, the stream service, the
// queue of DSP graph changes and the reverb passes.
#include <cmath>

#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrProfile.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

int SystemI::update() {
    if (!initialised) return ERR_UNINITIALISED;
    updateTimer.start();
    uint32_t now = WavrOsClockMs();
    uint32_t elapsed = now >= lastUpdateTime ? now - lastUpdateTime : now;
    lastUpdateTime = now;
    int r = update3DReverbs();
    if (r == OK) r = updateChannels((int)elapsed);
    if (r == OK) r = updateSoundGroups((int)elapsed);
    if (!software) mixedSamples += (uint64_t)outputRate * elapsed / 1000u;
    if (r == OK && output && output->description.update) {
        updateTimer.pause(true);
        r = output->description.update(&output->state);
        updateTimer.pause(false);
    }
    if (r == OK && deviceChangeCallback) {
        deviceCheckTimer += elapsed;
        if (deviceCheckTimer >= 1000) {
            deviceCheckTimer = 0;
            bool changed = false;
            WavrOsCheckDriverList(&changed);
            if (changed) {
                if (output) output->enumerated = false;
                deviceChangeCallback(this, 0, nullptr, nullptr);
            }
        }
    }
    for (auto& l : listeners) l.moved = l.rotated = false;
    geometry.moved = false;
    if (r == OK) r = AsyncThread::releaseIdle();
    updateTimer.stop(95.0f);
    if (r == OK && (initFlags & INIT_STREAM_FROM_UPDATE)) updateStreams();
    if ((initFlags & INIT_SYNCMIXERWITHUPDATE) && output && output->description.polling)
        static_cast<OutputPolled*>(output)->mixerThread.wakeupThread();
    if (r == OK && (initFlags & INIT_ENABLE_PROFILE)) r = ProfileServer::update(this, elapsed);
    return r;
}

int SystemI::updateSoundGroups(int elapsed) {
    bool any = false;
    for (LinkedListNode* n = soundGroupsToProcess.next; n != &soundGroupsToProcess;) {
        LinkedListNode* next = n->next;
        SoundGroupI* g = static_cast<SoundGroupI*>(n->data);
        g->playCount = 0;
        int playing = 0;
        if (g->behaviour == 1) g->getNumPlaying(&playing);
        if (g->behaviour != 1 || playing == 0) {
            CriticalScope lock(WavrSystems().soundLock);
            g->node.removeNode();
            g->node.addBefore(&soundGroupsAll);
        } else {
            any = true;
        }
        n = next;
    }
    if (!any) return OK;
    for (LinkedListNode* n = priorityHead.next; n != &priorityHead; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        SoundI* s = c->currentSound();
        SoundGroupI* g = s ? s->soundGroup : nullptr;
        if (!g || g->behaviour != 1 || g->maxAudible < 0) continue;
        g->playCount++;
        c->fadeTarget = g->playCount <= g->maxAudible ? 1.0f : 0.0f;
        if (g->muteFadeSpeed < 0.001f) {
            c->fadeLevel = c->fadeTarget;
        } else {
            float step = (float)elapsed / (g->muteFadeSpeed * 1000.0f);
            if (c->fadeLevel < c->fadeTarget) c->fadeLevel = std::fmin(c->fadeTarget, c->fadeLevel + step);
            else if (c->fadeLevel > c->fadeTarget) c->fadeLevel = std::fmax(c->fadeTarget, c->fadeLevel - step);
        }
        c->applyVolume(true);
    }
    return OK;
}

int SystemI::updateStreams() {
    streamTimer.start();
    CriticalScope list(streamListLock);
    for (LinkedListNode* n = playingStreams.next; n != &playingStreams; n = streamNext) {
        streamCursor = n;
        streamNext = n->next;
        ChannelStream* voice = static_cast<ChannelStream*>(n->data);
        WavrOsCriticalSectionLeave(streamListLock);
        {
            // The stream thread lock first, as a channel stopping a stream takes it: the refill's
            // reads take it under the update lock.
            CriticalScope thread(streamThreadLock);
            CriticalScope update(streamUpdateLock);
            // A stream released while the list was let go has cleared the cursor and freed
            // its voice: the voice is only touched while it is still the cursor.
            bool live = false;
            {
                CriticalScope again(streamListLock);
                live = streamCursor == n;
            }
            if (live && !voice->finished) voice->updateStream();
        }
        WavrOsCriticalSectionEnter(streamListLock);
    }
    streamCursor = streamNext = nullptr;
    for (LinkedListNode* n = playingStreams.next; n != &playingStreams; n = n->next) {
        ChannelStream* voice = static_cast<ChannelStream*>(n->data);
        if (voice->releaseRequest && voice->stream) {
            voice->stream->flags |= SOUND_FLAG_RELEASE_SAFE;
            if (voice->stream->parent) voice->stream->parent->flags |= SOUND_FLAG_RELEASE_SAFE;
        }
    }
    streamTimer.stop(95.0f);
    return OK;
}

int SystemI::queueRequest(int kind, DSPI* unit, DSPI* other, DSPConnection* connection, int argument) {
    if (!connectionLock) return ERR_UNINITIALISED;
    for (;;) {
        {
            CriticalScope lock(connectionLock);
            if (!freeRequests.isEmpty()) {
                ConnectionRequest* r = static_cast<ConnectionRequest*>(freeRequests.next->data);
                r->node.removeNode();
                r->kind = kind;
                r->unit = unit;
                r->other = other;
                r->connection = connection;
                r->argument = argument;
                r->node.addBefore(&pendingRequests);
                return OK;
            }
        }
        runConnectionRequests(true);
    }
}

int SystemI::runConnectionRequests(bool takeMixLock) {
    if (!connectionLock) return OK;
    // The mix lock before the connection lock, as the mix pass takes them.
    CriticalScope mix(takeMixLock ? mixLock : nullptr);
    CriticalScope lock(connectionLock);
    if (queueBusy || pendingRequests.isEmpty()) return OK;
    queueBusy = true;
    while (!pendingRequests.isEmpty()) {
        ConnectionRequest* r = static_cast<ConnectionRequest*>(pendingRequests.next->data);
        r->node.removeNode();
        switch (r->kind) {
        case 0:
        case 1: {
            int e = r->unit->addInput(r->other, r->kind == 1, nullptr, false, r->connection);
            if (e != OK && r->connection) connectionPool.free(r->connection, false);
            break;
        }
        case 2:
            r->unit->disconnectFrom(r->other, nullptr, false);
            (r->other ? r->other : r->unit)->flags &= ~DSP_FLAG_DISCONNECT_PENDING;
            break;
        case 3: r->unit->disconnectAll(true, false, false); break;
        case 4:
            r->unit->disconnectAll(false, true, false);
            r->unit->flags &= ~DSP_FLAG_DISCONNECT_PENDING;
            break;
        case 5:
            r->unit->disconnectAll(true, true, false);
            r->unit->flags &= ~DSP_FLAG_DISCONNECT_PENDING;
            break;
        case 6:
            r->unit->insertInput(r->other, r->argument, nullptr, false);
            r->other->setActive(true);
            r->other->reset();
            r->other->flags |= DSP_FLAG_USEDADDDSP;
            break;
        default: break;
        }
        r->node.addBefore(&freeRequests);
    }
    queueBusy = false;
    return OK;
}

namespace {

int ReverbFlagFor(int instance) { return 0x08 << instance; }

}  // namespace

int SystemI::setReverbProperties(const ReverbProperties* p, bool force) {
    if (!p) return ERR_INVALID_PARAM;
    if (p->instance < 0 || p->instance > 3) return ERR_REVERB_INSTANCE;
    int inst = p->instance;
    if (!globalReverb.unit(inst) && (force || p->environment != -1) && software) {
        int r = globalReverb.createInstanceUnit(inst);
        if (r != OK) return r;
        if (!channelGroupTarget) return ERR_UNINITIALISED;
        r = channelGroupTarget->addInputQueued(globalReverb.unit(inst), false, nullptr);
        if (r != OK) return r;
        globalReverb.presence = 1.0f;
        for (int i = 0; i < numChannels; i++) {
            ChannelI& c = channels[i];
            if (!c.hasVoice()) continue;
            ReverbProperties cp{};
            cp.flags = (unsigned)ReverbFlagFor(inst);
            if (c.getReverbProperties(&cp) == OK) c.setReverbProperties(&cp);
        }
        globalReverb.unit(inst)->setActive(true);
    }
    return globalReverb.setProperties(p);
}

int SystemI::setReverbAmbientProperties(ReverbProperties* p, bool force) {
    if (!p) return ERR_INVALID_PARAM;
    if (!ambientReverb.unit(0) && (force || p->environment != -1) && software) {
        int r = ambientReverb.createInstanceUnit(0);
        if (r != OK) return r;
        if (!channelGroupTarget) return ERR_UNINITIALISED;
        r = channelGroupTarget->addInputQueued(ambientReverb.unit(0), false, nullptr);
        if (r != OK) return r;
        ambientReverb.presence = 1.0f;
        for (int i = 0; i < numChannels; i++) {
            ChannelI& c = channels[i];
            if (!c.hasVoice()) continue;
            ReverbProperties cp{};
            if (c.getReverbProperties(&cp) == OK) c.setReverbProperties(&cp);
        }
        ambientReverb.unit(0)->setActive(true);
    }
    ReverbProperties q = *p;
    q.instance = 0;
    return ambientReverb.setProperties(&q);
}

int SystemI::update3DReverbs() {
    ReverbSum sum{};
    float total = 0;
    bool any = false;
    for (LinkedListNode* n = reverbs3D.next; n != &reverbs3D; n = n->next) {
        ReverbI* rv = static_cast<ReverbI*>(n->data);
        if (!rv->active) continue;
        float gain = 0, linear = 0;
        rv->calculateDistanceGain(&listeners[0].position, &gain, &linear);
        float direct = 0, reverb = 0;
        geometry.lineTest(&listeners[0].position, &rv->position, &direct, &reverb);
        gain *= 1.0f - direct;
        if (rv->mode3D == 1) {
            if (rv->presence != gain) rv->presence = gain;
        } else if (rv->mode3D == 2 && gain >= 0.001f) {
            ReverbProperties p{};
            rv->getProperties(&p);
            WavrReverbAccumulate(&sum, &p, gain);
            total += gain;
            any = true;
        }
    }
    if (!ambientOverride) return OK;
    if (total < 1.0f) {
        ReverbProperties amb = ambientProperties;
        if (amb.environment == -1) {
            amb = WavrReverbOff();
            amb.room = -10000;
        }
        WavrReverbAccumulate(&sum, &amb, 1.0f - total);
        total = 1.0f;
        any = true;
    }
    if (!any) return OK;
    ReverbProperties blended;
    WavrReverbConvertBack(&sum, 1.0f / total, &blended);
    blended.environment = 0;
    blended.flags = ambientProperties.flags;
    return setReverbAmbientProperties(&blended, true);
}

}  // namespace WAVR
