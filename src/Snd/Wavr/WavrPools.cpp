#include "Snd/Wavr/WavrPools.h"

#include <cstring>

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

// ---- channel pool ----

int ChannelPool::init(SystemI* system, Output* output, int count) {
    if (count < 0) return ERR_INVALID_PARAM;
    mSystem = system;
    mOutput = output;
    mChannels = static_cast<ChannelReal**>(WAVR_CALLOC(sizeof(ChannelReal*) * (count ? count : 1)));
    if (!mChannels) return ERR_INVALID_PARAM;
    mCount = count;
    return OK;
}

int ChannelPool::setChannel(int index, ChannelReal* channel, DSPI* parentUnit) {
    if (!channel || index < 0 || index >= mCount) return ERR_INVALID_PARAM;
    mChannels[index] = channel;
    channel->pool = this;
    return channel->init(index, mSystem, mOutput, parentUnit);
}

int ChannelPool::getChannel(int index, ChannelReal** out) const {
    if (!out || index < 0 || index >= mCount) return ERR_INVALID_PARAM;
    *out = mChannels[index];
    return OK;
}

int ChannelPool::allocate(ChannelReal** out, int index, int count, int* got, bool allowReserved) {
    if (!out) return ERR_INVALID_PARAM;
    int n = 0;
    if (index == -1) {
        for (int i = 0; i < mCount && n < count; i++) {
            ChannelReal* c = mChannels[i];
            if (!c || (c->poolFlags & (CHANNELREAL_POOL_INUSE | CHANNELREAL_POOL_TAKEN))) continue;
            if ((c->poolFlags & CHANNELREAL_POOL_RESERVED) && !allowReserved) continue;
            if (c->isPlaying()) continue;
            c->poolFlags |= CHANNELREAL_POOL_INUSE | CHANNELREAL_POOL_TAKEN;
            c->status &= (uint8_t)~CHANNELREAL_FREE;
            out[n++] = c;
        }
        if (n == count) {
            for (int i = 0; i < n; i++) out[i]->poolFlags &= ~CHANNELREAL_POOL_TAKEN;
            if (got) *got = n;
            return OK;
        }
    } else if (index >= 0 && index < mCount && count == 1) {
        ChannelReal* c = mChannels[index];
        c->poolFlags |= CHANNELREAL_POOL_INUSE;
        c->claimedByIndex = true;
        c->status &= (uint8_t)~CHANNELREAL_FREE;
        out[0] = c;
        if (got) *got = 1;
        return OK;
    }
    for (int i = 0; i < n; i++) {
        out[i]->poolFlags &= ~(CHANNELREAL_POOL_INUSE | CHANNELREAL_POOL_TAKEN);
        out[i]->claimedByIndex = false;
        out[i]->status |= CHANNELREAL_FREE;
    }
    if (got) *got = n;
    return ERR_NO_CHANNEL;
}

int ChannelPool::release() {
    // The channels themselves belong to their output's array.
    WAVR_FREE(mChannels);
    mChannels = nullptr;
    mCount = 0;
    WavrDelete(this);
    return OK;
}

// ---- speaker level matrices ----

int SpeakerLevelsPool::get(float** matrix) {
    if (!matrix) return ERR_INVALID_PARAM;
    if (!mTable) {
        mCount = mSystem->numChannels > 0 ? mSystem->numChannels : 1;
        mRows = mSystem->speakerMode == SPEAKERMODE_PROLOGIC ? 6 : mSystem->outputChannels;
        mColumns = mSystem->maxInputChannels;
        mTable = static_cast<Entry*>(WAVR_CALLOC(sizeof(Entry) * mCount));
        if (!mTable) return ERR_MEMORY;
    }
    for (int i = 0; i < mCount; i++) {
        if (!mTable[i].used && mTable[i].matrix) {
            memset(mTable[i].matrix, 0, sizeof(float) * mRows * mColumns);
            mTable[i].used = true;
            *matrix = mTable[i].matrix;
            return OK;
        }
    }
    for (int i = 0; i < mCount; i++) {
        if (!mTable[i].matrix) {
            mTable[i].matrix = static_cast<float*>(WAVR_CALLOC(sizeof(float) * mRows * mColumns));
            if (!mTable[i].matrix) return ERR_MEMORY;
            mTable[i].used = true;
            *matrix = mTable[i].matrix;
            return OK;
        }
    }
    // Every entry is in use: there is one per channel, so this cannot be a channel's first.
    return ERR_MEMORY;
}

int SpeakerLevelsPool::put(float* matrix) {
    for (int i = 0; mTable && i < mCount; i++) {
        if (mTable[i].matrix == matrix) {
            mTable[i].used = false;
            return OK;
        }
    }
    return ERR_INVALID_PARAM;
}

int SpeakerLevelsPool::release() {
    if (mTable) {
        for (int i = 0; i < mCount; i++) WAVR_FREE(mTable[i].matrix);
        WAVR_FREE(mTable);
    }
    mTable = nullptr;
    mCount = 0;
    return OK;
}

// ---- sound groups ----

int SoundGroupI::init() {
    node.initNode();
    node.data = this;
    members.initNode();
    name = nullptr;
    maxAudible = -1;
    behaviour = 0;
    muteFadeSpeed = 1.0f;
    volume = 1.0f;
    playCount = 0;
    return OK;
}

int SoundGroupI::release() {
    if (system) {
        CriticalScope lock(WavrSystems().soundLock);
        // Member sounds fall back to the master group.
        while (!members.isEmpty()) {
            SoundI* s = static_cast<SoundI*>(members.next->data);
            s->soundGroupNode.removeNode();
            s->soundGroup = nullptr;
            if (system->masterSoundGroup && system->masterSoundGroup != this) {
                s->soundGroup = system->masterSoundGroup;
                s->soundGroupNode.addBefore(&system->masterSoundGroup->members);
            }
        }
    }
    WAVR_FREE(name);
    node.removeNode();
    WavrDelete(this);
    return OK;
}

int SoundGroupI::getNumPlaying(int* count) {
    if (!count) return ERR_INVALID_PARAM;
    int n = 0;
    for (LinkedListNode* m = members.next; m != &members; m = m->next) n += static_cast<SoundI*>(m->data)->playingCount();
    *count = n;
    return OK;
}

// ---- CPU meters ----

void CpuMeter::start() {
    startTime = WavrOsClockUs();
    started = true;
}

void CpuMeter::pause(bool p) {
    lastPause = p;
    if (p) {
        if (pauseNesting++ == 0) pauseStart = WavrOsClockUs();
    } else if (pauseNesting > 0 && --pauseNesting == 0) {
        pausedTime += WavrOsClockUs() - pauseStart;
    }
}

void CpuMeter::stop(float a) {
    uint32_t now = WavrOsClockUs();
    float d = a / 100.0f;
    float t = haveStop && now >= stopTime ? (float)(now - stopTime) : 0.0f;
    period = t + d * period;
    busy = d * busy;
    if (started && startTime < now && period > 0 && d < 1.0f)
        busy += (float)(now - startTime - pausedTime) * 100.0f / (period * (1.0f - d));
    usage = (1.0f - d) * busy;
    stopTime = now;
    haveStop = true;
    pausedTime = 0;
    pauseNesting = 0;
    started = false;
}

int CpuMeter::getUsage(float* out) const {
    if (!out) return ERR_INVALID_PARAM;
    *out = usage;
    return OK;
}

// ---- geometry and listeners ----

int GeometryMgr::lineTest(const Vector3*, const Vector3*, float* direct, float* reverb) {
    if (direct) *direct = 0;
    if (reverb) *reverb = 0;
    return OK;
}

void Listener::init() {
    position = lastPosition = velocity = Vector3{0, 0, 0};
    lastVelocity = Vector3{0, 0, 0};
    up = Vector3{0, 1, 0};
    forward = Vector3{0, 0, 1};
    right = Vector3{1, 0, 0};
    lastUp = up;
    lastForward = forward;
    moved = rotated = false;
}

}  // namespace WAVR
