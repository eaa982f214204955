// The EAX property records, value by value in the order of the published EAX records.
#include "Snd/Wavr/WavrEax.h"

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

using HostDs::Guid;

const Guid kEax2Listener = Guid::Parse("{0306A6A8-B224-11D2-99E5-0000E8D8C722}");
const Guid kEax2Buffer = Guid::Parse("{0306A6A7-B224-11D2-99E5-0000E8D8C722}");
const Guid kEax3Listener = Guid::Parse("{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}");
const Guid kEax3Buffer = Guid::Parse("{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}");
const Guid kEax4Context = Guid::Parse("{1D4870AD-0DEF-43C0-A40C-523632296342}");
const Guid kEax4Slot[4] = {
    Guid::Parse("{C4D79F1E-F1AC-436B-A81D-A738E7045469}"), Guid::Parse("{08C00E96-74BE-4491-93AA-E8AD35A49117}"),
    Guid::Parse("{1D433B88-F0F6-4637-919F-60E7E06B5EDD}"), Guid::Parse("{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}")};
const Guid kEax4Source = Guid::Parse("{1B86B823-22DF-4EAE-8B3C-1278CE544227}");
const Guid kEaxReverbEffect = Guid::Parse("{0CF95C8F-A3CC-4849-B0B6-832ECC1822DF}");
const Guid kEax5Context = Guid::Parse("{57E13437-B932-4AB2-B8BD-5266C1A887EE}");
const Guid kEax5Slot[4] = {
    Guid::Parse("{91F9590F-C388-407A-84B0-1BAE0EF71ABC}"), Guid::Parse("{8F5F7ACA-9608-4965-8137-8213C7B9D9DE}"),
    Guid::Parse("{3C0F5252-9834-46F0-A1D8-5B95C4A00A30}"), Guid::Parse("{E2EB0EAA-E806-45E7-9F86-06C1571A6FA3}")};
const Guid kEax5Source = Guid::Parse("{5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1}");

// environment, the 26 values from environment size to room rolloff, the low flag bits.
EaxRecord WavrEaxReverb(const ReverbProperties* p) {
    // The record comes to 28 values of 4 bytes, 112 in all. The receiver knows a value only by its
    // place, so the order of these calls is the format.
    EaxRecord r;
    // The field is unsigned, so a negative environment is written as 0 and does not wrap to a huge
    // number.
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
void WavrEaxSendValues(EaxRecord& r, const ReverbChannelProperties* p) {
    // Appends 68 bytes to whatever the caller has already put in the record, so other values can
    // stand before or after them. The flags are not among them. The order must stay in step with
    // WavrEaxReadSendValues.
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

// The mirror of WavrEaxSendValues. It moves the reader on by 68 bytes, ready for what follows, and
// does not check the size, so that many bytes must be there. p->flags keeps its old value.
void WavrEaxReadSendValues(EaxReader& r, ReverbChannelProperties* p) {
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

// Fourteen values, 56 bytes, in an order unlike that of WavrEaxReverb: the levels come first, the
// room rolloff third and the environment only tenth. The low-frequency, pan, echo and modulation
// values have no place here.
EaxRecord WavrEax2Reverb(const ReverbProperties* p) {
    EaxRecord r;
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
    return r;
}

// Thirteen values, 52 bytes. The room rolloff stands fifth, ahead of the obstruction, and the
// direct occlusion ratio, exclusion, doppler and plain rolloff are left out. The flags go in
// whole, while the reverb record masks them to a byte.
EaxRecord WavrEax2Send(const ReverbChannelProperties* p) {
    EaxRecord r;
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
    return r;
}

// Must read in the order WavrEax2Send writes, from at least 52 bytes. Fields the record does not
// carry keep what *p held before, so the caller has to fill them first if it uses them.
void WavrEax2ReadSend(const uint8_t* bytes, ReverbChannelProperties* p) {
    EaxReader r{bytes};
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
}

// Reads the channel's present send for the instance, replaces room and flags with those of p and
// stores it again, so the other send values survive. The answer is that of the final store.
int WavrEaxSendFor(ChannelReal* voice, const ReverbProperties* p, ReverbChannelProperties* send) {
    if (!p || !voice->parent || !voice->system) return ERR_INVALID_PARAM;
    // The lowest of the three bits wins: flags of 0x60 match 0x20 first and give instance 2. With
    // none of them set the instance is 0.
    int instance = (p->flags & 0x10) ? 1 : (p->flags & 0x20) ? 2 : (p->flags & 0x40) ? 3 : 0;
    *send = ReverbChannelProperties{};
    // The result of this read is not looked at; send was reset to its defaults just above, so its
    // fields are defined before the call.
    voice->system->globalReverb.getChanProperties(instance, voice->parent->index, send, nullptr);
    send->room = p->room;
    send->flags = p->flags;
    return voice->system->globalReverb.setChanProperties(instance, voice->parent->index, send, nullptr);
}

}  // namespace WAVR
