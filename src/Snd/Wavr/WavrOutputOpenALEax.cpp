// EAX on the OpenAL output, through the runtime's EAXSet and EAXGet: the system reverb in the
// EAX level's listener or effect slot, and each voice's send on every one of its sources.
#include <cmath>

#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrEax.h"
#include "Snd/Wavr/WavrOutputOpenAL.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

using HostDs::Guid;

namespace {

// The numbers run against the EAX version: a smaller value is a newer EAX, and 0 is left over for
// "no EAX", which the callers test with a plain negation.
enum : int { EAX5 = 1, EAX4 = 2, EAX3 = 3, EAX2 = 4 };

// An EAXSet or EAXGet followed by the runtime's error report: true when both are clean.
bool Call(const OpenAL* d, void* function, const Guid& set, unsigned property, unsigned source, void* value,
          unsigned size) {
    // An error left pending by an earlier OpenAL call is read and dropped first, so that the
    // second alError() reports on this EAX call alone.
    AlGetError alError = d->al.get<AlGetError>(AL_GET_ERROR);
    alError();
    int r = reinterpret_cast<EaxCall>(function)(set.b, property, source, value, size);
    return r == 0 && alError() == 0;
}

bool Set(const OpenAL* d, const Guid& set, unsigned property, unsigned source, EaxRecord& r) {
    return Call(d, d->eaxSet, set, property, source, r.bytes, r.size);
}

// Any level that is not 5, 4 or 3 ends up with the EAX 2 set, including 0, so callers check for a
// level of 0 first.
const Guid& SourceSet(int level) {
    return level == EAX5 ? kEax5Source : level == EAX4 ? kEax4Source : level == EAX3 ? kEax3Buffer : kEax2Buffer;
}

// The effect slot of a reverb instance, checked (and given the reverb) at its first use.
int Slot(OpenAL* d, int instance, const Guid** out) {
    // At EAX 5 instances 1 to 3 use the slot of the same index. At the other level instance 1 maps
    // to slot 2 and instance 2 to slot 3. Any other instance shares slot 0.
    int k;
    if (d->eaxLevel == EAX5) k = instance >= 1 && instance <= 3 ? instance : 0;
    else k = instance == 1 ? 2 : instance == 2 ? 3 : 0;
    const Guid& slot = d->eaxLevel == EAX5 ? kEax5Slot[k] : kEax4Slot[k];
    *out = &slot;
    // The check is done once per slot. It is marked only at the very end, so a failed check is
    // tried again on the next call.
    if (d->slotChecked[k]) return OK;
    uint32_t loaded = 0;
    // The result is ignored on purpose of the default: if the read fails and writes nothing,
    // loaded stays 0 and the reverb is loaded below.
    Call(d, d->eaxGet, slot, 0x10004, 0, &loaded, 4);
    if (loaded) {
        Guid effect{};
        // An effect that is already in place is not replaced. The slot is accepted if it holds the
        // reverb and refused otherwise.
        if (!Call(d, d->eaxGet, slot, 0x10002, 0, effect.b, 16) || !(effect == kEaxReverbEffect))
            return ERR_REVERB_INSTANCE;
    } else {
        EaxRecord load;
        load.g(kEaxReverbEffect);
        load.u(0);
        load.u(1);
        // The record is plain bytes, so the order of these calls is its layout. EAX 5 takes three
        // closing values where EAX 4 takes one.
        if (d->eaxLevel == EAX5) {
            load.u(3);
            load.u(0);
            load.f(0.25f);
        } else {
            load.u(1);
        }
        if (!Set(d, slot, 0x10001, 0, load)) return ERR_REVERB_INSTANCE;
    }
    d->slotChecked[k] = true;
    return OK;
}

}  // namespace

int OpenALEaxSetReverb(OpenAL* d, const ReverbProperties* p) {
    if (!d || !p) return ERR_INVALID_PARAM;
    // Having no EAX is not an error: the reverb is quietly dropped, so callers need not ask for
    // support first.
    if (!d->initialised || !d->eaxLevel || !d->eaxSet || !d->eaxGet) return OK;
    // Before the first reverb is set, the sources from firstStream on get a room level of -10000,
    // the same floor that Millibels gives for silence. The flag is set after the whole loop, so a
    // failure part way repeats it on the next call.
    if (!d->streamExcluded) {
        unsigned property = d->eaxLevel == EAX2 ? 4 : 7;
        for (int i = 0; i < d->channels; i++) {
            EaxRecord room;
            room.i(-10000);
            if (!Set(d, SourceSet(d->eaxLevel), property, d->sources[d->firstStream + i].id, room)) return ERR_INTERNAL;
        }
        d->streamExcluded = true;
    }
    if (d->eaxLevel == EAX2) {
        EaxRecord r = WavrEax2Reverb(p);
        return Set(d, kEax2Listener, 1, 0, r) ? OK : ERR_OUTPUT_DRIVER_CALL;
    }
    EaxRecord r = WavrEaxReverb(p);
    // EAX 2 and EAX 3 have one listener reverb, so p->instance counts only from here on, where
    // Slot picks the effect slot.
    if (d->eaxLevel == EAX3) return Set(d, kEax3Listener, 1, 0, r) ? OK : ERR_OUTPUT_DRIVER_CALL;
    const Guid* slot = nullptr;
    int e = Slot(d, p->instance, &slot);
    if (e != OK) return e;
    return Set(d, *slot, 1, 0, r) ? OK : ERR_OUTPUT_DRIVER_CALL;
}

// Puts every claimed source into a known starting state, so that nothing set by an earlier use of
// the source remains. Fields not named below stay at zero.
int ChannelOpenAL::eaxDefaults() {
    if (!variant || !owner) return OK;
    if (!owner->eaxSet) return ERR_UNINITIALISED;
    ReverbChannelProperties p{};
    p.occlusionLFRatio = 0.25f;
    p.flags = 7;
    if (variant == EAX2) {
        p.occlusionRoomRatio = 0.5f;
        p.airAbsorptionFactor = 1.0f;
    } else {
        p.occlusionRoomRatio = 1.5f;
        p.occlusionDirectRatio = 1.0f;
        p.exclusionLFRatio = 1.0f;
        if (variant == EAX3) p.airAbsorptionFactor = 1.0f;
        else p.dopplerFactor = 1.0f;
    }
    static const Guid kNone{};
    for (int j = 0; j < numClaimed; j++) {
        unsigned id = claimed[j]->id;
        const Guid& set = SourceSet(variant);
        if (variant == EAX2) {
            EaxRecord r = WavrEax2Send(&p);
            if (!Set(owner, set, 1, id, r)) return ERR_OUTPUT_DRIVER_CALL;
            // EAX 2 is done after its one send record; the speaker levels and slot lists below
            // exist only at later levels.
            continue;
        }
        if (variant == EAX5) {
            // All the listed speakers start at -10000 until setSpeakerMix or setSpeakerLevels
            // raises them. Speaker 6 is not in the list and keeps its level.
            static const int kSpeakers[8] = {1, 2, 3, 4, 5, 7, 8, 9};
            EaxRecord levels;
            for (int speaker : kSpeakers) {
                levels.i(speaker);
                levels.i(-10000);
            }
            if (!Set(owner, set, 29, id, levels)) return ERR_OUTPUT_DRIVER_CALL;
        }
        if (variant == EAX4 || variant == EAX5) {
            // The list must have a fixed length: four GUIDs (64 bytes) at EAX 5, two (32 bytes) at
            // EAX 4. The first entry sends to slot 0 and kNone fills the rest.
            EaxRecord slots;
            slots.g(variant == EAX5 ? kEax5Slot[0] : kEax4Slot[0]);
            for (int k = 0; k < (variant == EAX5 ? 3 : 1); k++) slots.g(kNone);
            if (!Set(owner, set, 27, id, slots)) return ERR_OUTPUT_DRIVER_CALL;
        }
        EaxRecord r;
        WavrEaxSendValues(r, &p);
        // The EAX 5 record ends in flags plus one more float, which is why getEax reads 76 bytes
        // there and 72 at EAX 3 and EAX 4.
        if (variant == EAX5) {
            r.u(23);
            r.f(1.0f);
        } else {
            r.u(p.flags);
        }
        if (!Set(owner, set, 1, id, r)) return ERR_OUTPUT_DRIVER_CALL;
    }
    return OK;
}

// Gives all claimed sources the same send values. A failure part way returns at once, so the
// sources already written keep the new values.
int ChannelOpenAL::setEax(const ReverbChannelProperties* p) {
    if (!owner || !output) return ERR_UNINITIALISED;
    if (!p) return ERR_INVALID_PARAM;
    if (!variant || !numClaimed) return ERR_UNSUPPORTED;
    const Guid& set = SourceSet(variant);
    if (variant == EAX2 || variant == EAX3) {
        for (int j = 0; j < numClaimed; j++) {
            EaxRecord r;
            if (variant == EAX2) {
                r = WavrEax2Send(p);
            } else {
                WavrEaxSendValues(r, p);
                r.u(p->flags);
            }
            if (!Set(owner, set, 1, claimed[j]->id, r)) return ERR_OUTPUT_DRIVER_CALL;
        }
        return OK;
    }
    // The instance bits choose the effect slots the sources send to, two at the most.
    const Guid* slots = variant == EAX5 ? kEax5Slot : kEax4Slot;
    static const Guid kNone{};
    // Both entries start as kNone, so writing the pair also disconnects slots chosen earlier.
    // Flags of 0x28, for example, have the bits for k = 0 and k = 2 and choose slots 0 and 2; a
    // third bit is refused before any source has changed.
    const Guid* chosen[2] = {&kNone, &kNone};
    int count = 0;
    for (int k = 0; k < 4; k++) {
        if (!(p->flags & (0x8u << k))) continue;
        if (count == 2) return ERR_UNSUPPORTED;
        chosen[count++] = &slots[k];
    }
    // The source flags are read from the first source and written to all. Their low three bits
    // come from p->flags and the others are kept.
    uint32_t sourceFlags = 0;
    if (!Call(owner, owner->eaxGet, set, 22, claimed[0]->id, &sourceFlags, 4)) return ERR_OUTPUT_DRIVER_CALL;
    sourceFlags = (sourceFlags & ~0x7u) | (p->flags & 0x7u);
    if (variant == EAX5) sourceFlags = parent && parent->spread >= 0.5f ? sourceFlags | 0x20u : sourceFlags & ~0x20u;
    for (int j = 0; j < numClaimed; j++) {
        unsigned id = claimed[j]->id;
        EaxRecord flags;
        flags.u(sourceFlags);
        EaxRecord pair;
        pair.g(*chosen[0]);
        pair.g(*chosen[1]);
        EaxRecord r;
        WavrEaxSendValues(r, p);
        // 0x78 covers the four instance bits, 0x08 to 0x40. They are removed because the GUID pair
        // already carries the choice of slots.
        r.u(p->flags & ~0x78u);
        if (variant == EAX5) r.f(1.0f);
        if (!Set(owner, set, 22, id, flags) || !Set(owner, set, 27, id, pair) || !Set(owner, set, 1, id, r))
            return ERR_OUTPUT_DRIVER_CALL;
    }
    return OK;
}

int ChannelOpenAL::getEax(ReverbChannelProperties* p) {
    if (!owner || !output) return ERR_UNINITIALISED;
    if (!p) return ERR_INVALID_PARAM;
    if (!variant || !numClaimed) return ERR_UNSUPPORTED;
    const Guid& set = SourceSet(variant);
    // The first source stands for the whole voice, since setEax writes the same values to all of
    // them.
    unsigned id = claimed[0]->id;
    uint8_t bytes[76] = {};
    if (variant == EAX2) {
        if (!Call(owner, owner->eaxGet, set, 1, id, bytes, 52)) return ERR_OUTPUT_DRIVER_CALL;
        WavrEax2ReadSend(bytes, p);
        return OK;
    }
    if (!Call(owner, owner->eaxGet, set, 1, id, bytes, variant == EAX5 ? 76 : 72)) return ERR_OUTPUT_DRIVER_CALL;
    EaxReader r{bytes};
    WavrEaxReadSendValues(r, p);
    p->flags = r.u();
    if (variant == EAX3) return OK;
    uint8_t pair[32] = {};
    if (!Call(owner, owner->eaxGet, set, 27, id, pair, 32)) return ERR_OUTPUT_DRIVER_CALL;
    const Guid* slots = variant == EAX5 ? kEax5Slot : kEax4Slot;
    // The reverse of the slot choice in setEax: each GUID of the pair that equals slot k sets bit
    // 0x8 << k, and a GUID that matches no slot adds nothing.
    unsigned bits = 0;
    for (int half = 0; half < 2; half++)
        for (int k = 0; k < 4; k++)
            if (!memcmp(pair + 16 * half, slots[k].b, 16)) bits |= 0x8u << k;
    p->flags = (p->flags & ~0x78u) | bits;
    return OK;
}

namespace {

// Level 1.0 gives 0 and 0.5 gives -602. The lower limit of 0.00001 keeps the logarithm finite, so
// a level of 0 gives -10000.
int Millibels(float level) { return (int)(2000.0f * std::log10(std::fmax(level, 0.00001f))); }

// EAX 5 speaker levels: (EAX speaker, millibels) pairs, each source given its pairs after
// its flags (with the spread bit from the channel's spread).
int SendSpeakerLevels(ChannelOpenAL* c, const int (*pairs)[2], int count, int source) {
    // A source of -1 means all claimed sources, otherwise it is an index into claimed. Both
    // callers get here only with at least one source claimed, as claimed[0] is read without a
    // check.
    OpenAL* d = c->owner;
    uint32_t flags = 0;
    if (!Call(d, d->eaxGet, kEax5Source, 22, c->claimed[0]->id, &flags, 4)) return ERR_OUTPUT_DRIVER_CALL;
    flags = c->parent && c->parent->spread >= 0.5f ? flags | 0x20u : flags & ~0x20u;
    for (int j = 0; j < c->numClaimed; j++) {
        if (source >= 0 && j != source) continue;
        EaxRecord f;
        f.u(flags);
        EaxRecord levels;
        for (int k = 0; k < count; k++) {
            levels.i(pairs[k][0]);
            levels.i(pairs[k][1]);
        }
        if (!Set(d, kEax5Source, 22, c->claimed[j]->id, f) || !Set(d, kEax5Source, 29, c->claimed[j]->id, levels))
            return ERR_OUTPUT_DRIVER_CALL;
    }
    return OK;
}

}  // namespace

int ChannelOpenAL::setSpeakerMix(const float l[8]) {
    if (variant != EAX5) return ChannelReal::setSpeakerMix(l);
    if (!owner || !output) return ERR_UNINITIALISED;
    if (!numClaimed) return OK;
    // Front left, front right, centre, LFE, back left, back right, side left, side right.
    const int pairs[8][2] = {{1, Millibels(l[0])}, {2, Millibels(l[2])}, {3, Millibels(l[1])}, {4, Millibels(l[7])},
                             {5, Millibels(l[5])}, {7, Millibels(l[4])}, {8, Millibels(l[6])}, {9, Millibels(l[3])}};
    return SendSpeakerLevels(this, pairs, 8, -1);
}

int ChannelOpenAL::setSpeakerLevels(int speaker, const float* levels, int count) {
    if (variant != EAX5) return OK;
    if (!owner || !output) return ERR_UNINITIALISED;
    // The first eight entries match the mapping in setSpeakerMix. Speakers 8 and 9 fall on EAX
    // speaker 1, and speaker 10 is the one that reaches EAX speaker 6.
    static const int kEaxSpeaker[11] = {1, 3, 2, 9, 7, 5, 8, 4, 1, 1, 6};
    if (!levels || speaker < 0 || speaker > 10) return ERR_INVALID_PARAM;
    // levels[i] belongs to the i-th claimed source. Levels beyond numClaimed are ignored, and
    // sources beyond count keep what they had.
    for (int i = 0; i < count && i < numClaimed; i++) {
        const int pair[1][2] = {{kEaxSpeaker[speaker], Millibels(levels[i])}};
        int r = SendSpeakerLevels(this, pair, 1, i);
        if (r != OK) return r;
    }
    return OK;
}

}  // namespace WAVR
