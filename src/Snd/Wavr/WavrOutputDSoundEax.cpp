// EAX through DirectSound property sets: probing a driver for EAX 4, 3 and 2 on a hardware
// 3-D buffer, the system reverb written to the listener or to an EAX 4 effect slot, and each
// hardware 3-D voice's send record.
#include <atomic>
#include <cstring>

#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrEax.h"
#include "Snd/Wavr/WavrOutputDSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

using namespace HostDs;

namespace {

// Whether the reverb effect was loaded into EAX 4 effect slots 2 and 3 in this process.
std::atomic<bool> g_slotLoaded[2];

bool EaxFailed(HostDs::Result r) { return r != (HostDs::Result)DS_OK; }

// The driver answers with one bit for reading and one for writing. Both are required, so a
// property that can only be read, with an answer of 1, counts as missing.
bool Supports(Buffer* set, const Guid& guid, uint32_t id) {
    uint32_t support = 0;
    return !EaxFailed(set->QuerySupport(guid, id, &support)) && (support & 3) == 3;
}

HostDs::Result SetInt(Buffer* set, const Guid& guid, uint32_t id, int32_t v) {
    return set->Set(guid, id, nullptr, 0, &v, 4);
}

}  // namespace

// Builds a short 3-D sample to reach the driver's property sets and tests one EAX version on it.
// On success the sample and its set stay open, because DsEaxSetReverb writes through them. On
// failure they may be left half made, and the caller has to run DsEaxClose, as DsEaxDetect does.
int DsEaxProbe(OutputState* s, DSound* d, int variant) {
    if (d->probeSet) d->probeSet->Release();
    d->probeSet = nullptr;
    d->probeVariant = variant;
    d->listenerMask = 0;
    CodecWaveFormat wf{};
    wf.format = FORMAT_PCM16;
    wf.channels = 1;
    wf.frequency = 44100;
    wf.lengthPcm = 1024;
    SoundI* sample = nullptr;
    if (DsCreateSample(s, DSOUND_DIRECT | MODE_3D, &wf, &sample) != OK) return ERR_UNSUPPORTED;
    d->probe = static_cast<SampleDSound*>(sample);
    void* set = nullptr;
    if (EaxFailed(d->probe->buffer->QueryInterface(IID_KsPropertySet, &set))) return ERR_UNSUPPORTED;
    // The device data owns this reference until DsEaxClose releases it.
    Buffer* ps = d->probeSet = static_cast<Buffer*>(set);
    bool supported = false;
    if (variant == DSEAX_2 || variant == DSEAX_3) {
        // Properties are tested in this order up to the first refusal, so the order decides what
        // the mask can hold. If id 12 is refused, ids 0, 1 and 11 have passed and the mask is
        // 0x803.
        static const uint32_t kOrder2[16] = {0, 1, 11, 12, 13, 2, 3, 5, 6, 7, 8, 9, 10, 14, 4, 15};
        const Guid& listener = variant == DSEAX_2 ? kEax2Listener : kEax3Listener;
        int count = variant == DSEAX_2 ? 16 : 26;
        for (int i = 0; i < count; i++) {
            uint32_t id = variant == DSEAX_2 ? kOrder2[i] : (uint32_t)i;
            if (!Supports(ps, listener, id)) break;
            d->listenerMask |= 1u << id;
        }
        // One supported property is enough here. Later writers must therefore check listenerMask
        // for the id they need.
        supported = d->listenerMask != 0;
        uint32_t silence = variant == DSEAX_2 ? 2 : 5;
        if (supported && (d->listenerMask & (1u << silence))) SetInt(ps, listener, silence, -10000);
    } else if (variant == DSEAX_4) {
        supported = Supports(ps, kEax4Context, 1) && Supports(ps, kEax4Source, 1);
        // Every slot has to accept the property, and after the first refusal the remaining ones
        // are no longer asked.
        for (const Guid& slot : kEax4Slot) supported = supported && Supports(ps, slot, 0x10001);
        if (supported) SetInt(ps, kEax4Slot[0], 5, -10000);
    }
    return supported ? OK : ERR_UNSUPPORTED;
}

// Tries the newest version first, so a driver that supports several gets the highest. Each failed
// attempt is closed before the next, because the next probe puts a new sample in d->probe.
int DsEaxDetect(OutputState* s, DSound* d) {
    for (int variant : {DSEAX_4, DSEAX_3, DSEAX_2}) {
        if (DsEaxProbe(s, d, variant) == OK) {
            d->eax = variant;
            return OK;
        }
        DsEaxClose(d);
    }
    return ERR_UNSUPPORTED;
}

// Copes with a probe that stopped halfway, since each pointer is tested before use. The property
// writes must come before the release, and the set is released before the sample whose buffer it
// came from. d->eax keeps its value.
void DsEaxClose(DSound* d) {
    if (Buffer* ps = d->probeSet) {
        if (d->probeVariant == DSEAX_2 && (d->listenerMask & (1u << 2))) SetInt(ps, kEax2Listener, 2, -10000);
        if (d->probeVariant == DSEAX_3 && (d->listenerMask & (1u << 5))) SetInt(ps, kEax3Listener, 5, -10000);
        if (d->probeVariant == DSEAX_4) {
            SetInt(ps, kEax4Slot[2], 1, 0);
            SetInt(ps, kEax4Slot[3], 1, 0);
        }
        ps->Release();
    }
    d->probeSet = nullptr;
    if (d->probe) d->probe->release(true);
    d->probe = nullptr;
    d->probeVariant = DSEAX_NONE;
}

// Without EAX the properties are accepted and dropped, so callers need not ask first. Otherwise
// the record is built in the layout of the detected version and written through the probe's set.
int DsEaxSetReverb(OutputState* s, const ReverbProperties* p) {
    DSound* d = DsData(s);
    if (!d || !p) return ERR_INVALID_PARAM;
    Buffer* ps = d->probeSet;
    if (d->eax == DSEAX_NONE) return OK;
    if (!ps) return ERR_UNSUPPORTED;
    if (d->eax == DSEAX_2) {
        // Bit 0x2 stands for id 1, the property written just below.
        if (!(d->listenerMask & 0x2)) return ERR_UNSUPPORTED;
        EaxRecord r = WavrEax2Reverb(p);
        return EaxFailed(ps->Set(kEax2Listener, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
    }
    EaxRecord r = WavrEaxReverb(p);
    if (d->eax == DSEAX_3) {
        if (!(d->listenerMask & 0x2)) return ERR_UNSUPPORTED;
        return EaxFailed(ps->Set(kEax3Listener, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
    }
    // Instances 1 and 2 go to slots 2 and 3; any other instance number lands in slot 0.
    int slot = p->instance == 1 ? 2 : p->instance == 2 ? 3 : 0;
    // Slots 2 and 3 need the reverb effect loaded before they take its properties. The flags
    // belong to the process and not to the output, so a slot is loaded once even if outputs come
    // and go.
    if (slot >= 2 && !g_slotLoaded[slot - 2].load()) {
        EaxRecord load;
        load.g(kEaxReverbEffect);
        load.u(0);
        load.u(1);
        load.u(1);
        if (EaxFailed(ps->Set(kEax4Slot[slot], 0x10001, nullptr, 0, load.bytes, load.size))) {
            // A refused load is still accepted if the slot already holds the reverb effect. The
            // flag is set below only after one of the two has held, so a failed call tries again
            // next time.
            Guid loaded{};
            uint32_t got = 0;
            if (EaxFailed(ps->Get(kEax4Slot[slot], 0x10002, nullptr, 0, loaded.b, 16, &got)) ||
                !(loaded == kEaxReverbEffect))
                return ERR_REVERB_INSTANCE;
        }
        g_slotLoaded[slot - 2] = true;
    }
    return EaxFailed(ps->Set(kEax4Slot[slot], 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
}

namespace {

// The voice's property set, taken at the first EAX call.
int PropertySet(ChannelDSound* c, Buffer** out) {
    // The set is cached in the voice and released by stopEx, so a voice that gets a new buffer
    // also asks for a new set.
    if (!c->output || !c->owner) return ERR_UNINITIALISED;
    if (!c->buffer) return ERR_UNSUPPORTED;
    if (!c->propertySet) {
        // AcquireResources arrived with the version 8 buffer interface, hence the version test. It
        // asks for a hardware voice before the property set is requested; its result is ignored,
        // and the query below decides.
        if (!c->direct && (c->status & (CHANNELREAL_PAUSED | CHANNELREAL_PLAYING)) && c->owner->version >= 8)
            c->buffer->AcquireResources(DSBPLAY_LOCHARDWARE);
        void* set = nullptr;
        if (EaxFailed(c->buffer->QueryInterface(IID_KsPropertySet, &set))) return ERR_UNSUPPORTED;
        c->propertySet = static_cast<Buffer*>(set);
    }
    *out = c->propertySet;
    return OK;
}

}  // namespace

// Each version has its own record layout. EAX 4 needs two writes, first the pair of slots the
// voice feeds and then the send values, and ERR_REVERB_INSTANCE marks a refusal of the first.
int DsEaxSetChannel(ChannelDSound* c, const ReverbChannelProperties* p) {
    Buffer* ps = nullptr;
    int e = PropertySet(c, &ps);
    if (e != OK) return e;
    if (!p) return ERR_INVALID_PARAM;
    if (c->variant == DSEAX_2) {
        EaxRecord r = WavrEax2Send(p);
        return EaxFailed(ps->Set(kEax2Buffer, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
    }
    if (c->variant == DSEAX_3) {
        EaxRecord r;
        WavrEaxSendValues(r, p);
        r.u(p->flags);
        return EaxFailed(ps->Set(kEax3Buffer, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
    }
    if (c->variant != DSEAX_4) return ERR_UNSUPPORTED;
    // Bits 0x8, 0x10 and 0x20 choose slots 0, 2 and 3. The record has room for two slots, so
    // asking for all three is refused.
    unsigned slots = p->flags & 0x38;
    if (slots == 0x38) return ERR_UNSUPPORTED;
    static const Guid kNone{};
    const Guid* first = &kEax4Slot[0];
    const Guid* second = &kNone;
    // The lowest chosen slot comes first: 0x18 gives slots 0 and 2, 0x30 gives 2 and 3, and 0x20
    // gives slot 3 with an empty second place. With no bit set the voice feeds slot 0.
    if (slots & 0x8) {
        second = (slots & 0x10) ? &kEax4Slot[2] : (slots & 0x20) ? &kEax4Slot[3] : &kNone;
    } else if (slots & 0x10) {
        first = &kEax4Slot[2];
        second = (slots & 0x20) ? &kEax4Slot[3] : &kNone;
    } else if (slots & 0x20) {
        first = &kEax4Slot[3];
    }
    EaxRecord pair;
    pair.g(*first);
    pair.g(*second);
    if (EaxFailed(ps->Set(kEax4Source, 27, nullptr, 0, pair.bytes, pair.size))) return ERR_REVERB_INSTANCE;
    EaxRecord r;
    WavrEaxSendValues(r, p);
    // The slot bits went out as the pair above, so they are removed here; DsEaxGetChannel puts
    // them back.
    r.u(p->flags & ~0x38u);
    return EaxFailed(ps->Set(kEax4Source, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
}

int DsEaxGetChannel(ChannelDSound* c, ReverbChannelProperties* p) {
    Buffer* ps = nullptr;
    int e = PropertySet(c, &ps);
    if (e != OK) return e;
    if (!p) return ERR_INVALID_PARAM;
    // Zeroed and large enough for the longest record read here, so bytes the driver leaves out
    // read as 0.
    uint8_t bytes[72] = {};
    uint32_t got = 0;
    EaxReader r{bytes};
    if (c->variant == DSEAX_2) {
        if (EaxFailed(ps->Get(kEax2Buffer, 1, nullptr, 0, bytes, 52, &got))) return ERR_UNSUPPORTED;
        WavrEax2ReadSend(bytes, p);
        return OK;
    }
    const Guid& set = c->variant == DSEAX_3 ? kEax3Buffer : kEax4Source;
    if (c->variant != DSEAX_3 && c->variant != DSEAX_4) return ERR_UNSUPPORTED;
    if (EaxFailed(ps->Get(set, 1, nullptr, 0, bytes, 72, &got))) return ERR_UNSUPPORTED;
    WavrEaxReadSendValues(r, p);
    // The flags follow the send values in the record, so this read has to come after
    // WavrEaxReadSendValues, in the order DsEaxSetChannel writes them.
    p->flags = r.u();
    if (c->variant == DSEAX_3) return OK;
    uint8_t pair[32] = {};
    if (EaxFailed(ps->Get(kEax4Source, 27, nullptr, 0, pair, 32, &got))) return ERR_UNSUPPORTED;
    unsigned bits = 0;
    // The pair is two 16-byte identifiers. One that matches none of the three slots, such as the
    // empty second place, adds no bit.
    for (int k = 0; k < 2; k++) {
        Guid g{};
        memcpy(g.b, pair + 16 * k, 16);
        if (g == kEax4Slot[0]) bits |= 0x8;
        else if (g == kEax4Slot[2]) bits |= 0x10;
        else if (g == kEax4Slot[3]) bits |= 0x20;
    }
    // Slots 0 and 3 come back as 0x28. With no known slot the result is 0x8, matching the default
    // in DsEaxSetChannel.
    p->flags = (p->flags & ~0x38u) | (bits ? bits : 0x8u);
    return OK;
}

}  // namespace WAVR
