// The DirectSound output's hardware voices: a sample plays on its own buffer (direct
// samples) or on a duplicate of it; DirectSound places 3-D voices itself unless the library
// attenuates them by distance.
#include <cmath>

#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrEax.h"
#include "Snd/Wavr/WavrOutputDSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

using namespace HostDs;

namespace {

// Success codes other than DS_OK count as failures too, since the test is for equality and not for
// the sign of the result.
bool Failed(HostDs::Result r) { return r != (HostDs::Result)DS_OK; }

// Decides whether z is negated on its way to the 3-D buffer. Position, velocity and cone
// orientation must all follow the same answer, or a voice would face or move against its own
// position.
bool LeftHanded(const SystemI* s) { return !(s->initFlags & INIT_3D_RIGHTHANDED); }

// The cone and the head-relative mode of a 3-D buffer's parameters.
void ConeAndMode(const ChannelI* c, unsigned mode, bool flip, Buffer3DParams* p) {
    // The casts drop fractions, so an angle of 359.9 reaches DirectSound as 359.
    p->insideConeAngle = (uint32_t)c->coneInside;
    p->outsideConeAngle = (uint32_t)c->coneOutside;
    // DirectSound takes this volume in hundredths of a decibel, with 0 for no attenuation.
    // Anything above 0.9999 is sent as exactly 0, without going through the conversion.
    p->coneOutsideVolume = c->coneOutsideVolume > 0.9999f ? 0 : DsMillibels(c->coneOutsideVolume);
    p->coneOrientation =
        Vector{c->coneOrientation.x, c->coneOrientation.y, flip ? -c->coneOrientation.z : c->coneOrientation.z};
    p->mode = (mode & MODE_3D_HEADRELATIVE) ? DS3DMODE_HEADRELATIVE : DS3DMODE_NORMAL;
}

}  // namespace

// The limits are written after the base's init, so they replace whatever it set. They serve
// software buffers; setupSound swaps in the device's own range for hardware ones.
int ChannelDSound::init(int i, SystemI* s, Output* o, DSPI* parentUnit) {
    int r = ChannelReal::init(i, s, o, parentUnit);
    minFrequency = 100.0f;
    maxFrequency = 200000.0f;
    return r;
}

// True when the library works out the attenuation itself: linear or custom rolloff on the channel,
// or a rolloff callback on the system. attributesChanged3D then passes on direction alone, and
// setVolume adds the distance and cone volumes; distanceChanged3D does nothing. These three must
// agree, or distance would be applied twice or not at all.
bool ChannelDSound::placedByDirection() const {
    return (mode & (MODE_3D_LINEARROLLOFF | MODE_3D_CUSTOMROLLOFF)) || (system && system->rolloffCallback);
}

// Binds the channel to its sample's buffer and, for a 3-D sample with a parent, sends a first set
// of 3-D parameters. An error can leave some interfaces already taken; stopEx is where they are
// given back.
int ChannelDSound::setupSound() {
    ChannelReal::setupSound();
    // The cast gives null for a missing sound as well as for one of another type, so both end in
    // ERR_FORMAT.
    SampleDSound* sample = dynamic_cast<SampleDSound*>(sound);
    if (!sample || !sample->buffer || !owner) return ERR_FORMAT;
    direct = (sample->mode & DSOUND_DIRECT) != 0;
    if (direct) {
        // A direct sample lends its own buffer without a new reference, so this pointer must not
        // be released by the channel. Volume, frequency and play position set here are then those
        // of the sample's buffer itself.
        buffer = sample->buffer;
    } else if (Failed(owner->device->DuplicateSoundBuffer(sample->buffer, &buffer))) {
        buffer = nullptr;
        return ERR_OUTPUT_DRIVER_CALL;
    }
    bufferBytes = sample->bufferBytes;
    software = sample->software;
    if (!software) {
        minFrequency = owner->minFrequency;
        maxFrequency = owner->maxFrequency;
    }
    // A 2-D sample is done here. buffer3D stays null, which turns attributesChanged3D and
    // distanceChanged3D into no-ops that return OK.
    if (!(sample->mode & MODE_3D) || !parent) return OK;
    void* b3 = nullptr;
    // QueryInterface adds a reference that the channel owns until stopEx releases it.
    if (Failed(buffer->QueryInterface(IID_DirectSound3DBuffer, &b3))) return ERR_OUTPUT_DRIVER_CALL;
    buffer3D = static_cast<Buffer*>(b3);
    const ChannelI* c = parent;
    bool flip = LeftHanded(system);
    // Velocity is left at zero here; attributesChanged3D fills it in later.
    Buffer3DParams p{};
    p.position = Vector{c->position3D.x, c->position3D.y, flip ? -c->position3D.z : c->position3D.z};
    p.minDistance = c->minDistance;
    p.maxDistance = c->maxDistance;
    ConeAndMode(c, sound->mode, flip, &p);
    return Failed(buffer3D->SetAllParameters(&p, DS3D_IMMEDIATE)) ? ERR_OUTPUT_DRIVER_CALL : OK;
}

namespace {

// A duplicated buffer is told where to play, while a direct one passes no location. Looping needs
// both a loop mode and a non-zero loopCount. DSBPLAY_LOOPING carries no count, so a loopCount of 3
// and an endless one give the same flag.
uint32_t PlayFlags(const ChannelDSound* c) {
    uint32_t f = c->direct ? 0u : c->software ? (uint32_t)DSBPLAY_LOCSOFTWARE : (uint32_t)DSBPLAY_LOCHARDWARE;
    bool loops = (c->mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) && c->loopCount != 0;
    return f | (loops ? (uint32_t)DSBPLAY_LOOPING : 0u);
}

}  // namespace

int ChannelDSound::start() {
    if (!buffer) return ERR_INVALID_PARAM;
    // A paused voice reports success without sounding. setPaused(false) makes the Play call later,
    // with the same flags.
    if (status & CHANNELREAL_PAUSED) return OK;
    return Failed(buffer->Play(0, 0, PlayFlags(this))) ? ERR_OUTPUT_DRIVER_CALL : OK;
}

// Gives back in reverse what setupSound and the EAX calls took, and nulls each pointer, so a
// second call finds nothing to release.
int ChannelDSound::stopEx(bool reset, bool free) {
    if (buffer) {
        buffer->Stop();
        // Play starts from the buffer's current position. A direct sample's buffer outlives this
        // channel, so without the rewind its next use would begin where this one stopped.
        buffer->SetCurrentPosition(0);
    }
    if (buffer3D) buffer3D->Release();
    buffer3D = nullptr;
    if (propertySet) propertySet->Release();
    propertySet = nullptr;
    // A duplicate belongs to the channel, a direct buffer to the sample.
    if (buffer && !direct) buffer->Release();
    buffer = nullptr;
    return ChannelReal::stopEx(reset, free);
}

// The base call comes last because the resume test needs the old paused flag in status. If Play
// fails, the method returns before the base runs, so the voice still counts as paused and the
// resume can be tried again.
int ChannelDSound::setPaused(bool paused) {
    if (buffer) {
        if (paused) {
            // Stop keeps the play position, so the later Play carries on from the same place.
            buffer->Stop();
        } else if (status & CHANNELREAL_PAUSED) {
            HostDs::Result r = buffer->Play(0, 0, PlayFlags(this));
            if (Failed(r)) return r == (HostDs::Result)DSERR_OUTOFMEMORY ? ERR_MEMORY : ERR_OUTPUT_DRIVER_CALL;
        }
    }
    return ChannelReal::setPaused(paused);
}

int ChannelDSound::setVolume(float v) {
    volume = v;
    if (!buffer || !parent) return OK;
    const ChannelI* c = parent;
    float level = v * c->directGain * c->directOcclusionGain * (c->group ? c->group->finalVolume : 1.0f);
    SoundI* top = c->currentSound();
    if (top && top->soundGroup) level *= top->soundGroup->volume;
    // In the other 3-D case DirectSound attenuates by distance and cone, so multiplying here as
    // well would count them twice.
    if ((mode & MODE_3D) && placedByDirection()) level *= c->distanceVolume * c->coneVolume;
    // SetVolume takes hundredths of a decibel from -10000 to 0 and cannot amplify, so a level of
    // 1.5 is held at 0. Zero and negative levels get a fixed floor, -8000 for float samples,
    // instead of a conversion.
    int32_t mb = level >= 1.0f   ? 0
                 : level <= 0.0f ? (sound && sound->format == FORMAT_PCMFLOAT ? -8000 : -10000)
                                 : DsMillibels(level);
    return Failed(buffer->SetVolume(mb)) ? ERR_OUTPUT_DRIVER_CALL : OK;
}

int ChannelDSound::setFrequency(float frequency) {
    if (!buffer) return OK;
    // DirectSound takes whole hertz, so 44100.7 is set as 44100.
    return Failed(buffer->SetFrequency((uint32_t)frequency)) ? ERR_OUTPUT_DRIVER_CALL : OK;
}

int ChannelDSound::setPan(float pan, float) {
    if (mode & MODE_3D) return ERR_FORMAT;
    if (!buffer) return OK;
    float a = (pan + 1.0f) / 2.0f;
    // SetPan attenuates one side and leaves the other at full level: the left for positive values,
    // the right for negative ones. Pan 0.5 gives a = 0.75, so the left side is set from a level of
    // 0.5; pan -0.5 gives a = 0.25 and the same level on the right. At pan 0 both formulas start
    // from 1.
    int32_t mb = a >= 0.5f ? -DsMillibels(2.0f * (1.0f - a)) : DsMillibels(2.0f * a);
    return Failed(buffer->SetPan(mb)) ? ERR_OUTPUT_DRIVER_CALL : OK;
}

int ChannelDSound::setPosition(unsigned p, unsigned unit) {
    if (!buffer || !sound) return ERR_INVALID_PARAM;
    unsigned bytes = 0;
    switch (unit) {
    case TIMEUNIT_MS:
        // Milliseconds become samples and then bytes: 500 ms at 44100 Hz is sample 22050. The
        // product is taken in double, since 100000 ms at that rate would already pass 32 bits.
        sound->getBytesFromSamples((unsigned)((double)p * sound->defaultFrequency / 1000.0), &bytes);
        break;
    case TIMEUNIT_PCM: sound->getBytesFromSamples(p, &bytes); break;
    case TIMEUNIT_PCMBYTES: bytes = p; break;
    default: return ERR_FORMAT;
    }
    return Failed(buffer->SetCurrentPosition(bytes)) ? ERR_OUTPUT_DRIVER_CALL : OK;
}

// Reads the play cursor in bytes and converts it back along the path setPosition uses. On an error
// return *p is left unwritten.
int ChannelDSound::getPosition(unsigned* p, unsigned unit) {
    if (!p || !buffer || !sound) return ERR_INVALID_PARAM;
    uint32_t play = 0;
    if (Failed(buffer->GetCurrentPosition(&play, nullptr))) return ERR_OUTPUT_DRIVER_CALL;
    unsigned samples = 0;
    sound->getSamplesFromBytes(play, &samples);
    switch (unit) {
    case TIMEUNIT_MS: *p = (unsigned)((double)samples * 1000.0 / sound->defaultFrequency); break;
    case TIMEUNIT_PCM: *p = samples; break;
    case TIMEUNIT_PCMBYTES: *p = play; break;
    default: return ERR_FORMAT;
    }
    return OK;
}

// Sends position, velocity, cone and distances in one call. Everything is computed in the
// library's coordinates, and z is flipped just before the values are stored.
int ChannelDSound::attributesChanged3D() {
    if (!buffer3D || !parent || !system) return OK;
    const ChannelI* c = parent;
    const Listener& l = system->listeners[0];
    bool flip = LeftHanded(system);
    Buffer3DParams p{};
    Vector3 place = c->position3D;
    Vector3 velocity{0, 0, 0};
    if (system->numListeners == 1) {
        // Blends the listener's velocity with the channel's. At k = 0 the voice moves with the
        // listener, so no Doppler shift arises between them; with k = 0.25, a listener speed of 8
        // and a still channel, the voice gets 6.
        float k = c->pan3DLevel;
        velocity = k == 1.0f ? c->velocity3D
                             : Vector3{(1 - k) * l.velocity.x + k * c->velocity3D.x,
                                       (1 - k) * l.velocity.y + k * c->velocity3D.y,
                                       (1 - k) * l.velocity.z + k * c->velocity3D.z};
    } else {
        // With several listeners no single direction holds, so the voice keeps just its distance,
        // laid along z, and a velocity of zero.
        place = Vector3{0, 0, c->distance};
    }
    bool byDirection = placedByDirection();
    if (byDirection) {
        // One unit from the listener towards the channel; the library attenuates.
        Vector3 to{place.x - l.position.x, place.y - l.position.y, place.z - l.position.z};
        float n = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        // An offset of (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8) from the listener. A voice
        // exactly on the listener stays there, which avoids dividing by zero.
        place = n > 0 ? Vector3{l.position.x + to.x / n, l.position.y + to.y / n, l.position.z + to.z / n} : l.position;
        // The voice lies no further away than its minimum distance, so DirectSound adds no rolloff
        // of its own to the library's.
        p.minDistance = p.maxDistance = 1.0f;
    } else {
        p.minDistance = c->minDistance;
        p.maxDistance = c->maxDistance;
    }
    p.position = Vector{place.x, place.y, flip ? -place.z : place.z};
    p.velocity = Vector{velocity.x, velocity.y, flip ? -velocity.z : velocity.z};
    ConeAndMode(c, mode, flip, &p);
    bool playing = status & (CHANNELREAL_PLAYING | CHANNELREAL_STARTED);
    // Deferred settings wait in DirectSound until they are committed together; a sounding voice
    // takes its new place at once.
    if (Failed(buffer3D->SetAllParameters(&p, playing ? DS3D_IMMEDIATE : DS3D_DEFERRED))) return ERR_OUTPUT_DRIVER_CALL;
    // When the library attenuates, the buffer's volume contains distanceVolume and coneVolume, so
    // a move has to write the volume again.
    if (byDirection || c->coneInside < 360.0f || c->coneOutside < 360.0f) return setVolume(volume);
    return OK;
}

int ChannelDSound::distanceChanged3D() {
    // A voice placed by direction keeps both distances at 1, as attributesChanged3D set them.
    // Writing the real ones would bring DirectSound's rolloff back on top of the library's.
    if (!buffer3D || !parent || placedByDirection()) return OK;
    uint32_t apply = (status & (CHANNELREAL_PLAYING | CHANNELREAL_STARTED)) ? DS3D_IMMEDIATE : DS3D_DEFERRED;
    if (Failed(buffer3D->SetMinDistance(parent->minDistance, apply)) ||
        Failed(buffer3D->SetMaxDistance(parent->maxDistance, apply)))
        return ERR_OUTPUT_DRIVER_CALL;
    return OK;
}

int ChannelDSound::set3DOcclusion(float directOcclusion, float reverbOcclusion) {
    // Without EAX the arguments are not used: setVolume reads the parent's directOcclusionGain,
    // which has to be up to date before this call.
    if (variant == DSEAX_NONE || !parent) return setVolume(volume);
    ReverbChannelProperties p{};
    // The record is read, changed and written back, so its other fields keep their values.
    int r = getEax(&p);
    if (r != OK) return r;
    SoundI* top = parent->currentSound();
    float level = top ? top->defaultVolume : 1.0f;
    // Occlusion of 0.25 on a sample with a default volume of 0.8 converts a level of 0.75 * 0.8 =
    // 0.6.
    p.direct = DsMillibels((1.0f - directOcclusion) * level);
    p.room = DsMillibels((1.0f - reverbOcclusion) * level);
    return setEax(&p);
}

int ChannelDSound::setEax(const ReverbChannelProperties* p) { return DsEaxSetChannel(this, p); }

int ChannelDSound::getEax(ReverbChannelProperties* p) { return DsEaxGetChannel(this, p); }

int ChannelDSound::setReverbProperties(const ReverbProperties* p) {
    if (!p || !parent || !system) return ERR_INVALID_PARAM;
    // The error tells the caller why there is no send: a 3-D voice lacks EAX, while a 2-D voice
    // could not have one.
    if (variant == DSEAX_NONE) return (mode & MODE_3D) ? ERR_UNSUPPORTED : ERR_NEEDS_3D;
    ReverbChannelProperties cp{};
    WavrEaxSendFor(this, p, &cp);
    return setEax(&cp);
}

int ChannelDSound::getReverbProperties(ReverbProperties* p) {
    if (!p) return ERR_INVALID_PARAM;
    if (variant == DSEAX_NONE) return (mode & MODE_3D) ? ERR_UNSUPPORTED : ERR_NEEDS_3D;
    ReverbChannelProperties cp{};
    int r = getEax(&cp);
    if (r != OK) return r;
    // Just room and flags are filled in; the caller's other fields stay as they were.
    p->room = cp.room;
    p->flags = cp.flags;
    return OK;
}

bool ChannelDSound::isPlaying() {
    // A paused voice has its buffer stopped, and a started one may not be running yet. Both count
    // as playing, and DirectSound's status, which could say otherwise, is not asked.
    if (status & (CHANNELREAL_STARTED | CHANNELREAL_PAUSED)) return true;
    uint32_t s = 0;
    if (!buffer || Failed(buffer->GetStatus(&s))) return false;
    if (s & DSBSTATUS_PLAYING) return true;
    status &= CHANNELREAL_PLAYING | CHANNELREAL_STARTED;
    return false;
}

int ChannelDSound::setMode(unsigned m) {
    // The base call goes first because the member mode, not the argument, is read below. A change
    // of rolloff mode reaches the 3-D buffer at the next attributesChanged3D.
    int r = ChannelReal::setMode(m);
    if (r != OK || !buffer3D) return r;
    uint32_t dsMode = (mode & MODE_3D_HEADRELATIVE) ? DS3DMODE_HEADRELATIVE : DS3DMODE_NORMAL;
    return Failed(buffer3D->SetMode(dsMode, DS3D_IMMEDIATE)) ? ERR_OUTPUT_DRIVER_CALL : OK;
}

}  // namespace WAVR
