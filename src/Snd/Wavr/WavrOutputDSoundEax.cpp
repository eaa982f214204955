// EAX through DirectSound property sets: probing a driver for EAX 4, 3 and 2 on a hardware
// 3-D buffer, the system reverb written to the listener or to an EAX 4 effect slot, and each
// hardware 3-D voice's send record.
#include <atomic>
#include <cstring>

#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrOutputDSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

using namespace HostDs;

namespace {

const Guid kListener2 = Guid::Parse("{0306A6A8-B224-11D2-99E5-0000E8D8C722}");
const Guid kBuffer2 = Guid::Parse("{0306A6A7-B224-11D2-99E5-0000E8D8C722}");
const Guid kListener3 = Guid::Parse("{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}");
const Guid kBuffer3 = Guid::Parse("{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}");
const Guid kContext4 = Guid::Parse("{1D4870AD-0DEF-43C0-A40C-523632296342}");
const Guid kSlot4[4] = {
    Guid::Parse("{C4D79F1E-F1AC-436B-A81D-A738E7045469}"), Guid::Parse("{08C00E96-74BE-4491-93AA-E8AD35A49117}"),
    Guid::Parse("{1D433B88-F0F6-4637-919F-60E7E06B5EDD}"), Guid::Parse("{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}")};
const Guid kSource4 = Guid::Parse("{1B86B823-22DF-4EAE-8B3C-1278CE544227}");
const Guid kReverbEffect = Guid::Parse("{0CF95C8F-A3CC-4849-B0B6-832ECC1822DF}");

// Whether the reverb effect was loaded into EAX 4 effect slots 2 and 3 in this process.
std::atomic<bool> g_slotLoaded[2];

bool Failed(HostDs::Result r) { return r != (HostDs::Result)DS_OK; }

// A property record, written value by value.
struct Record {
    uint8_t bytes[128];
    uint32_t size = 0;
    void i(int32_t v) { put(&v); }
    void u(uint32_t v) { put(&v); }
    void f(float v) { put(&v); }
    void g(const Guid& v) {
        memcpy(bytes + size, v.b, 16);
        size += 16;
    }
    void put(const void* v) {
        memcpy(bytes + size, v, 4);
        size += 4;
    }
};

// Reads a record back value by value.
struct Reader {
    const uint8_t* bytes;
    uint32_t at = 0;
    int32_t i() { return static_cast<int32_t>(u()); }
    uint32_t u() {
        uint32_t v;
        memcpy(&v, bytes + at, 4);
        at += 4;
        return v;
    }
    float f() {
        float v;
        memcpy(&v, bytes + at, 4);
        at += 4;
        return v;
    }
};

bool Supports(Buffer* set, const Guid& guid, uint32_t id) {
    uint32_t support = 0;
    return !Failed(set->QuerySupport(guid, id, &support)) && (support & 3) == 3;
}

HostDs::Result SetInt(Buffer* set, const Guid& guid, uint32_t id, int32_t v) {
    return set->Set(guid, id, nullptr, 0, &v, 4);
}

// environment, the 26 values from environment size to room rolloff, the low flag bits.
Record FullReverb(const ReverbProperties* p) {
    Record r;
    r.u(p->environment < 0 ? 0u : (uint32_t)p->environment);
    r.f(p->envSize);
    r.f(p->envDiffusion);
    r.i(p->room);
    r.i(p->roomHF);
    r.i(p->roomLF);
    r.f(p->decayTime);
    r.f(p->decayHFRatio);
    r.f(p->decayLFRatio);
    r.i(p->reflections);
    r.f(p->reflectionsDelay);
    for (float v : p->reflectionsPan) r.f(v);
    r.i(p->reverb);
    r.f(p->reverbDelay);
    for (float v : p->reverbPan) r.f(v);
    r.f(p->echoTime);
    r.f(p->echoDepth);
    r.f(p->modulationTime);
    r.f(p->modulationDepth);
    r.f(p->airAbsorptionHF);
    r.f(p->hfReference);
    r.f(p->lfReference);
    r.f(p->roomRolloffFactor);
    r.u(p->flags & 0xFF);
    return r;
}

// The first 17 values of a channel's send record.
void SendValues(Record& r, const ReverbChannelProperties* p) {
    r.i(p->direct);
    r.i(p->directHF);
    r.i(p->room);
    r.i(p->roomHF);
    r.i(p->obstruction);
    r.f(p->obstructionLFRatio);
    r.i(p->occlusion);
    r.f(p->occlusionLFRatio);
    r.f(p->occlusionRoomRatio);
    r.f(p->occlusionDirectRatio);
    r.i(p->exclusion);
    r.f(p->exclusionLFRatio);
    r.i(p->outsideVolumeHF);
    r.f(p->dopplerFactor);
    r.f(p->rolloffFactor);
    r.f(p->roomRolloffFactor);
    r.f(p->airAbsorptionFactor);
}

void ReadSendValues(Reader& r, ReverbChannelProperties* p) {
    p->direct = r.i();
    p->directHF = r.i();
    p->room = r.i();
    p->roomHF = r.i();
    p->obstruction = r.i();
    p->obstructionLFRatio = r.f();
    p->occlusion = r.i();
    p->occlusionLFRatio = r.f();
    p->occlusionRoomRatio = r.f();
    p->occlusionDirectRatio = r.f();
    p->exclusion = r.i();
    p->exclusionLFRatio = r.f();
    p->outsideVolumeHF = r.i();
    p->dopplerFactor = r.f();
    p->rolloffFactor = r.f();
    p->roomRolloffFactor = r.f();
    p->airAbsorptionFactor = r.f();
}

}  // namespace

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
    if (Failed(d->probe->buffer->QueryInterface(IID_KsPropertySet, &set))) return ERR_UNSUPPORTED;
    Buffer* ps = d->probeSet = static_cast<Buffer*>(set);
    bool supported = false;
    if (variant == DSEAX_2 || variant == DSEAX_3) {
        static const uint32_t kOrder2[16] = {0, 1, 11, 12, 13, 2, 3, 5, 6, 7, 8, 9, 10, 14, 4, 15};
        const Guid& listener = variant == DSEAX_2 ? kListener2 : kListener3;
        int count = variant == DSEAX_2 ? 16 : 26;
        for (int i = 0; i < count; i++) {
            uint32_t id = variant == DSEAX_2 ? kOrder2[i] : (uint32_t)i;
            if (!Supports(ps, listener, id)) break;
            d->listenerMask |= 1u << id;
        }
        supported = d->listenerMask != 0;
        uint32_t silence = variant == DSEAX_2 ? 2 : 5;
        if (supported && (d->listenerMask & (1u << silence))) SetInt(ps, listener, silence, -10000);
    } else if (variant == DSEAX_4) {
        supported = Supports(ps, kContext4, 1) && Supports(ps, kSource4, 1);
        for (const Guid& slot : kSlot4) supported = supported && Supports(ps, slot, 0x10001);
        if (supported) SetInt(ps, kSlot4[0], 5, -10000);
    }
    return supported ? OK : ERR_UNSUPPORTED;
}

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

void DsEaxClose(DSound* d) {
    if (Buffer* ps = d->probeSet) {
        if (d->probeVariant == DSEAX_2 && (d->listenerMask & (1u << 2))) SetInt(ps, kListener2, 2, -10000);
        if (d->probeVariant == DSEAX_3 && (d->listenerMask & (1u << 5))) SetInt(ps, kListener3, 5, -10000);
        if (d->probeVariant == DSEAX_4) {
            SetInt(ps, kSlot4[2], 1, 0);
            SetInt(ps, kSlot4[3], 1, 0);
        }
        ps->Release();
    }
    d->probeSet = nullptr;
    if (d->probe) d->probe->release(true);
    d->probe = nullptr;
    d->probeVariant = DSEAX_NONE;
}

int DsEaxSetReverb(OutputState* s, const ReverbProperties* p) {
    DSound* d = DsData(s);
    if (!d || !p) return ERR_INVALID_PARAM;
    Buffer* ps = d->probeSet;
    if (d->eax == DSEAX_NONE) return OK;
    if (!ps) return ERR_UNSUPPORTED;
    if (d->eax == DSEAX_2) {
        if (!(d->listenerMask & 0x2)) return ERR_UNSUPPORTED;
        Record r;
        r.i(p->room);
        r.i(p->roomHF);
        r.f(p->roomRolloffFactor);
        r.f(p->decayTime);
        r.f(p->decayHFRatio);
        r.i(p->reflections);
        r.f(p->reflectionsDelay);
        r.i(p->reverb);
        r.f(p->reverbDelay);
        r.u(p->environment < 0 ? 0u : (uint32_t)p->environment);
        r.f(p->envSize);
        r.f(p->envDiffusion);
        r.f(p->airAbsorptionHF);
        r.u(p->flags & 0xFF);
        return Failed(ps->Set(kListener2, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
    }
    Record r = FullReverb(p);
    if (d->eax == DSEAX_3) {
        if (!(d->listenerMask & 0x2)) return ERR_UNSUPPORTED;
        return Failed(ps->Set(kListener3, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
    }
    int slot = p->instance == 1 ? 2 : p->instance == 2 ? 3 : 0;
    if (slot >= 2 && !g_slotLoaded[slot - 2].load()) {
        Record load;
        load.g(kReverbEffect);
        load.u(0);
        load.u(1);
        load.u(1);
        if (Failed(ps->Set(kSlot4[slot], 0x10001, nullptr, 0, load.bytes, load.size))) {
            Guid loaded{};
            uint32_t got = 0;
            if (Failed(ps->Get(kSlot4[slot], 0x10002, nullptr, 0, loaded.b, 16, &got)) || !(loaded == kReverbEffect))
                return ERR_REVERB_INSTANCE;
        }
        g_slotLoaded[slot - 2] = true;
    }
    return Failed(ps->Set(kSlot4[slot], 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
}

namespace {

// The voice's property set, taken at the first EAX call.
int PropertySet(ChannelDSound* c, Buffer** out) {
    if (!c->output || !c->owner) return ERR_UNINITIALISED;
    if (!c->buffer) return ERR_UNSUPPORTED;
    if (!c->propertySet) {
        if (!c->direct && (c->status & (CHANNELREAL_PAUSED | CHANNELREAL_PLAYING)) && c->owner->version >= 8)
            c->buffer->AcquireResources(DSBPLAY_LOCHARDWARE);
        void* set = nullptr;
        if (Failed(c->buffer->QueryInterface(IID_KsPropertySet, &set))) return ERR_UNSUPPORTED;
        c->propertySet = static_cast<Buffer*>(set);
    }
    *out = c->propertySet;
    return OK;
}

}  // namespace

int DsEaxSetChannel(ChannelDSound* c, const ReverbChannelProperties* p) {
    Buffer* ps = nullptr;
    int e = PropertySet(c, &ps);
    if (e != OK) return e;
    if (!p) return ERR_INVALID_PARAM;
    if (c->variant == DSEAX_2) {
        Record r;
        r.i(p->direct);
        r.i(p->directHF);
        r.i(p->room);
        r.i(p->roomHF);
        r.f(p->roomRolloffFactor);
        r.i(p->obstruction);
        r.f(p->obstructionLFRatio);
        r.i(p->occlusion);
        r.f(p->occlusionLFRatio);
        r.f(p->occlusionRoomRatio);
        r.i(p->outsideVolumeHF);
        r.f(p->airAbsorptionFactor);
        r.u(p->flags);
        return Failed(ps->Set(kBuffer2, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
    }
    if (c->variant == DSEAX_3) {
        Record r;
        SendValues(r, p);
        r.u(p->flags);
        return Failed(ps->Set(kBuffer3, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
    }
    if (c->variant != DSEAX_4) return ERR_UNSUPPORTED;
    unsigned slots = p->flags & 0x38;
    if (slots == 0x38) return ERR_UNSUPPORTED;
    static const Guid kNone{};
    const Guid* first = &kSlot4[0];
    const Guid* second = &kNone;
    if (slots & 0x8) {
        second = (slots & 0x10) ? &kSlot4[2] : (slots & 0x20) ? &kSlot4[3] : &kNone;
    } else if (slots & 0x10) {
        first = &kSlot4[2];
        second = (slots & 0x20) ? &kSlot4[3] : &kNone;
    } else if (slots & 0x20) {
        first = &kSlot4[3];
    }
    Record pair;
    pair.g(*first);
    pair.g(*second);
    if (Failed(ps->Set(kSource4, 27, nullptr, 0, pair.bytes, pair.size))) return ERR_REVERB_INSTANCE;
    Record r;
    SendValues(r, p);
    r.u(p->flags & ~0x38u);
    return Failed(ps->Set(kSource4, 1, nullptr, 0, r.bytes, r.size)) ? ERR_INVALID_PARAM : OK;
}

int DsEaxGetChannel(ChannelDSound* c, ReverbChannelProperties* p) {
    Buffer* ps = nullptr;
    int e = PropertySet(c, &ps);
    if (e != OK) return e;
    if (!p) return ERR_INVALID_PARAM;
    uint8_t bytes[72] = {};
    uint32_t got = 0;
    Reader r{bytes};
    if (c->variant == DSEAX_2) {
        if (Failed(ps->Get(kBuffer2, 1, nullptr, 0, bytes, 52, &got))) return ERR_UNSUPPORTED;
        p->direct = r.i();
        p->directHF = r.i();
        p->room = r.i();
        p->roomHF = r.i();
        p->roomRolloffFactor = r.f();
        p->obstruction = r.i();
        p->obstructionLFRatio = r.f();
        p->occlusion = r.i();
        p->occlusionLFRatio = r.f();
        p->occlusionRoomRatio = r.f();
        p->outsideVolumeHF = r.i();
        p->airAbsorptionFactor = r.f();
        p->flags = r.u();
        return OK;
    }
    const Guid& set = c->variant == DSEAX_3 ? kBuffer3 : kSource4;
    if (c->variant != DSEAX_3 && c->variant != DSEAX_4) return ERR_UNSUPPORTED;
    if (Failed(ps->Get(set, 1, nullptr, 0, bytes, 72, &got))) return ERR_UNSUPPORTED;
    ReadSendValues(r, p);
    p->flags = r.u();
    if (c->variant == DSEAX_3) return OK;
    uint8_t pair[32] = {};
    if (Failed(ps->Get(kSource4, 27, nullptr, 0, pair, 32, &got))) return ERR_UNSUPPORTED;
    unsigned bits = 0;
    for (int k = 0; k < 2; k++) {
        Guid g{};
        memcpy(g.b, pair + 16 * k, 16);
        if (g == kSlot4[0]) bits |= 0x8;
        else if (g == kSlot4[2]) bits |= 0x10;
        else if (g == kSlot4[3]) bits |= 0x20;
    }
    p->flags = (p->flags & ~0x38u) | (bits ? bits : 0x8u);
    return OK;
}

}  // namespace WAVR
