// The public functions: each checks its handle, finds the internal object and forwards.
#include "Snd/Wavr/Wavr.h"

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

// Keeps a list of live systems and turns handles into objects through it. A system handle is the
// object's own pointer, accepted if it is found in the list; a channel handle is a packed number
// whose top bits pick the system and whose middle bits pick an entry in that system's channels
// array. System_Create gives a new system the lowest free index from 1 to 15 and links it in, and
// System::release takes it out again. The two lookup macros run before the forwarded call, so a
// bad handle returns before the object is used.
int System_Create(HSystem* out) {
    if (!out) return ERR_INVALID_PARAM;
    *out = nullptr;
    SystemI* s = WAVR_NEW(SystemI);
    if (!s) return ERR_MEMORY;
    SystemList& list = WavrSystems();
    bool used[16] = {};
    for (LinkedListNode* n = list.head.next; n != &list.head; n = n->next) used[static_cast<SystemI*>(n->data)->index] = true;
    // Index 0 means that none is free, so no system owns it and a channel handle of 0 finds no
    // system. With systems 1 and 3 live, the next one gets 2.
    int index = 0;
    for (int i = 1; i <= 15; i++) {
        if (!used[i]) {
            index = i;
            break;
        }
    }
    if (!index) {
        WavrDelete(s);
        return ERR_MEMORY;
    }
    s->index = index;
    s->listNode.addAfter(&list.head);
    *out = s;
    return OK;
}

// Compares the pointer with the list entries without reading through it, so a handle that is no
// longer listed is answered with an error.
int WavrValidateSystem(HSystem system, SystemI** out) {
    if (!out) return ERR_INVALID_PARAM;
    *out = nullptr;
    if (!system) return ERR_INVALID_HANDLE;
    SystemList& list = WavrSystems();
    for (LinkedListNode* n = list.head.next; n != &list.head; n = n->next) {
        if (n->data == system) {
            *out = system;
            return OK;
        }
    }
    return ERR_INVALID_HANDLE;
}

// Unpacks the handle: 0x10050003 is system 1, channel 5, generation 3. On failure out stays null.
int WavrValidateChannel(HChannel handle, ChannelI** out) {
    if (!out) return ERR_INVALID_PARAM;
    *out = nullptr;
    int sysIndex = (int)(handle >> 28);
    SystemI* s = nullptr;
    SystemList& list = WavrSystems();
    for (LinkedListNode* n = list.head.next; n != &list.head; n = n->next) {
        if (static_cast<SystemI*>(n->data)->index == sysIndex) {
            s = static_cast<SystemI*>(n->data);
            break;
        }
    }
    if (!s) return ERR_INVALID_HANDLE;
    // The channels array is tested before it is indexed, since a listed system may not have one
    // yet.
    if (!s->channels) return ERR_UNINITIALISED;
    int index = (int)((handle >> 16) & 0xFFF);
    if (index >= s->numChannels) return ERR_INVALID_HANDLE;
    ChannelI* c = &s->channels[index];
    uint32_t gen = handle & 0xFFFFu;
    // Generation 0 skips the comparison and takes the channel as it is now. Otherwise the age
    // decides the error: with the channel at generation 6, a handle of generation 5 gives a
    // difference of 1 and ERR_INVALID_HANDLE, while generation 4 gives 2 and ERR_CHANNEL_STOLEN.
    if (gen != 0 && handle != c->handle) {
        uint32_t diff = (c->handle & 0xFFFFu) - gen;
        return diff < 2 ? ERR_INVALID_HANDLE : ERR_CHANNEL_STOLEN;
    }
    *out = c;
    return OK;
}

// Declares sys and vr in the calling function, so it can stand once per scope and must come before
// sys is used. The caller's semicolon ends the last return.
#define WAVR_SYSTEM(s)                          \
    SystemI* sys = nullptr;                     \
    int vr = WavrValidateSystem(s, &sys);       \
    if (vr != OK) return vr

#define WAVR_CHANNEL(h)                         \
    ChannelI* ch = nullptr;                     \
    int vr = WavrValidateChannel(h, &ch);       \
    if (vr != OK) return vr

namespace System {

int setOutput(HSystem s, int type) {
    WAVR_SYSTEM(s);
    return sys->setOutput(type);
}

int getOutput(HSystem s, int* type) {
    if (!type) return ERR_INVALID_PARAM;
    WAVR_SYSTEM(s);
    *type = sys->outputType;
    return OK;
}

// The count is zeroed before the handle check and again after a failed query, so a caller that
// ignores the error reads 0 drivers.
int getNumDrivers(HSystem s, int* count) {
    if (count) *count = 0;
    WAVR_SYSTEM(s);
    int r = sys->getNumDrivers(count);
    if (r != OK && count) *count = 0;
    return r;
}

int getDriverInfo(HSystem s, int id, char* name, int capacity, uint8_t* guid) {
    WAVR_SYSTEM(s);
    return sys->getDriverInfo(id, name, capacity, guid);
}

int getDriverCaps(HSystem s, int id, unsigned* caps, int* minF, int* maxF, int* mode) {
    WAVR_SYSTEM(s);
    return sys->getDriverCaps(id, caps, minF, maxF, mode);
}

int getDriver(HSystem s, int* driver) {
    WAVR_SYSTEM(s);
    return sys->getDriver(driver);
}

int setSoftwareChannels(HSystem s, int count) {
    WAVR_SYSTEM(s);
    // The channel count and the buffer size (below) can be set only until init has succeeded in
    // marking the system initialised.
    if (sys->initialised) return ERR_INITIALISED;
    return sys->setSoftwareChannels(count);
}

int setDSPBufferSize(HSystem s, unsigned length, int count) {
    WAVR_SYSTEM(s);
    if (sys->initialised) return ERR_INITIALISED;
    return sys->setDSPBufferSize(length, count);
}

int setSpeakerMode(HSystem s, int mode) {
    WAVR_SYSTEM(s);
    return sys->setSpeakerMode(mode);
}

int init(HSystem s, int maxChannels, unsigned flags, void* extra) {
    WAVR_SYSTEM(s);
    // The channel index has 12 bits in a handle, so the count must stay within what 0xFFF can
    // address.
    if (maxChannels < 0 || maxChannels > 4095) return ERR_INVALID_PARAM;
    return sys->init(maxChannels, flags, extra);
}

int update(HSystem s) {
    WAVR_SYSTEM(s);
    return sys->update();
}

int set3DSettings(HSystem s, float doppler, float factor, float rolloff) {
    WAVR_SYSTEM(s);
    return sys->set3DSettings(doppler, factor, rolloff);
}

int set3DListenerAttributes(HSystem s, int listener, const Vector3* pos, const Vector3* vel, const Vector3* forward,
                            const Vector3* up) {
    WAVR_SYSTEM(s);
    return sys->set3DListenerAttributes(listener, pos, vel, forward, up);
}

int getHardwareChannels(HSystem s, int* n2, int* n3, int* total) {
    WAVR_SYSTEM(s);
    return sys->getHardwareChannels(n2, n3, total);
}

int createSound(HSystem s, const void* nameOrData, unsigned mode, CreateSoundExInfo* ex, HSound* sound) {
    WAVR_SYSTEM(s);
    if (!sys->initialised) return ERR_UNINITIALISED;
    // A null name or data pointer is accepted only with MODE_OPENUSER, where there is nothing to
    // open.
    if (!sound || (!nameOrData && !(mode & MODE_OPENUSER))) return ERR_INVALID_PARAM;
    return sys->createSound(nameOrData, mode, ex, sound);
}

int registerConverter(HSystem s, const ConverterDescription* converter) {
    WAVR_SYSTEM(s);
    // The factory is used only after registerPlugins has succeeded. There is no test for init
    // here, so converters can be registered before it.
    int r = sys->registerPlugins();
    if (r != OK) return r;
    return sys->factory->registerConverter(converter);
}

// Does the lookup by hand rather than with the macro, because the caller's channel handle must
// also be set to 0 on these early errors.
int playSound(HSystem s, int channelIndex, HSound sound, bool paused, HChannel* channel) {
    SystemI* sys = nullptr;
    int vr = WavrValidateSystem(s, &sys);
    if (vr != OK) {
        if (channel) *channel = 0;
        return vr;
    }
    if (!sound) {
        if (channel) *channel = 0;
        return ERR_INVALID_PARAM;
    }
    return sys->playSound(channelIndex, sound, paused, channel);
}

int getChannel(HSystem s, int channelIndex, HChannel* channel) {
    WAVR_SYSTEM(s);
    return sys->getChannel(channelIndex, channel);
}

// Closes the system first, then releases the output and the factory, and unlinks the node before
// the object is deleted, so that later lookups no longer meet it.
int release(HSystem s) {
    WAVR_SYSTEM(s);
    if (sys->initialised) sys->close(false);
    else sys->close(true);
    if (sys->output) {
        sys->output->release();
        sys->output = nullptr;
    }
    if (sys->factory) {
        sys->factory->release();
        sys->factory = nullptr;
    }
    sys->listNode.removeNode();
    WavrDelete(sys);
    return OK;
}

}  // namespace System

namespace Sound {

// A sound handle is the object pointer itself and is checked for null alone, so the caller must
// pass a sound that still exists.
int release(HSound sound) {
    if (!sound) return ERR_INVALID_HANDLE;
    return sound->release(true);
}

int lock(HSound sound, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    if (!sound) return ERR_INVALID_HANDLE;
    if (sound->openState != OPENSTATE_READY) return ERR_NOT_READY;
    // The first pointer and length are required; the second pair is passed on as given.
    if (!p1 || !l1) return ERR_INVALID_PARAM;
    return sound->lock(offset, length, p1, p2, l1, l2);
}

int unlock(HSound sound, void* p1, void* p2, unsigned l1, unsigned l2) {
    if (!sound) return ERR_INVALID_HANDLE;
    if (sound->openState != OPENSTATE_READY) return ERR_NOT_READY;
    return sound->unlock(p1, p2, l1, l2);
}

}  // namespace Sound

namespace Channel {

int stop(HChannel h) {
    WAVR_CHANNEL(h);
    return ch->stop();
}

int setPaused(HChannel h, bool paused) {
    WAVR_CHANNEL(h);
    return ch->setPaused(paused);
}

int setVolume(HChannel h, float volume) {
    WAVR_CHANNEL(h);
    return ch->setVolume(volume);
}

int setFrequency(HChannel h, float frequency) {
    WAVR_CHANNEL(h);
    return ch->setFrequency(frequency);
}

int setPan(HChannel h, float pan) {
    WAVR_CHANNEL(h);
    return ch->setPan(pan);
}

int getPosition(HChannel h, unsigned* position, unsigned unit) {
    // Cleared before the handle check, so the position reads 0 after an error as well.
    if (position) *position = 0;
    WAVR_CHANNEL(h);
    if (!position) return ERR_INVALID_PARAM;
    int r = ch->getPosition(position, unit);
    if (r != OK) *position = 0;
    return r;
}

int set3DAttributes(HChannel h, const Vector3* position, const Vector3* velocity) {
    WAVR_CHANNEL(h);
    return ch->set3DAttributes(position, velocity);
}

int set3DMinMaxDistance(HChannel h, float min, float max) {
    WAVR_CHANNEL(h);
    return ch->set3DMinMaxDistance(min, max);
}

int isPlaying(HChannel h, bool* playing) {
    // A stale handle returns an error from the macro, and the caller then still reads false.
    if (playing) *playing = false;
    WAVR_CHANNEL(h);
    return ch->isPlaying(playing);
}

int setLoopCount(HChannel h, int count) {
    WAVR_CHANNEL(h);
    return ch->setLoopCount(count);
}

}  // namespace Channel

}  // namespace WAVR
