// The OpenAL output's voices: the library's own unit chain (head, optional low-pass, wave
// table or resampler) is read a block at a time; each channel of the block goes, as 16-bit
// mono, to an OpenAL source of its own, which OpenAL places, attenuates and pitches.
#include <climits>
#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrEax.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutputOpenAL.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// Sources per sound for the speaker modes.
int SourcesFor(int speakerMode) {
    // The speaker mode caps how many channels of a sound can be heard apart. Modes not named here,
    // plain stereo among them, get two sources.
    switch (speakerMode) {
    case SPEAKERMODE_MONO: return 1;
    case SPEAKERMODE_QUAD: return 4;
    case SPEAKERMODE_5POINT1: return 6;
    case SPEAKERMODE_7POINT1: return 8;
    default: return 2;
    }
}

// Where the sources of a 2-D sound stand, by the sound's channel count: (x, z).
void Placement(int channels, int source, float* x, float* z) {
    // Each pair (0.5, 0.866) has length 1 and lies 30 degrees off the z axis. Negative z is ahead
    // in OpenAL, so -s means front and s means back.
    const float s = 0.866f;
    static const float kPlaces[8][2] = {{-0.5f, -s}, {0.5f, -s}, {0, -1}, {0, 0},
                                        {-0.5f, s},  {0.5f, s},  {-1, 0}, {1, 0}};
    // Four channels need their own table because entries 2 and 3 are the back pair here, while in
    // kPlaces those slots are the front centre and the listener's own spot. Other counts, such as
    // 1 or 3, stay at the origin.
    static const float kQuad[4][2] = {{-0.5f, -s}, {0.5f, -s}, {-0.5f, s}, {0.5f, s}};
    *x = *z = 0;
    if (channels == 4 && source < 4) {
        *x = kQuad[source][0];
        *z = kQuad[source][1];
    } else if ((channels == 2 || channels == 6 || channels == 8) && source < channels) {
        *x = kPlaces[source][0];
        *z = kPlaces[source][1];
    }
}

// How far each source of a spread sound turns, by the number of sources.
float SpreadFactor(int sources, int source) {
    static const float k2[2] = {-0.5f, 0.5f};
    static const float k4[4] = {-0.5f, 0.5f, 0, 0};
    static const float k6[6] = {-0.25f, 0.25f, 0, 0, -0.5f, 0.5f};
    static const float k8[8] = {-0.17f, 0.17f, 0, 0, -0.5f, 0.5f, -0.33f, 0.33f};
    // An index outside the table, or a source count without a table, gives 0, which leaves the
    // source unturned.
    if (source < 0 || source >= sources) return 0;
    switch (sources) {
    case 2: return k2[source];
    case 4: return k4[source];
    case 6: return k6[source];
    case 8: return k8[source];
    default: return 0;
    }
}

// v turned by `angle` radians about the unit axis u.
Vector3 Rotate(const Vector3& v, const Vector3& u, float angle) {
    // Rodrigues' rotation formula: v*cos + (u x v)*sin + u*(u.v)*(1 - cos). It keeps lengths only
    // while u has length 1. With u = (0, 1, 0), a quarter turn takes (0, 0, -1) to (-1, 0, 0), so
    // a positive angle turns from ahead to the left.
    float c = std::cos(angle), s = std::sin(angle);
    float d = u.x * v.x + u.y * v.y + u.z * v.z;
    Vector3 cross{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    return Vector3{v.x * c + cross.x * s + u.x * d * (1 - c), v.y * c + cross.y * s + u.y * d * (1 - c),
                   v.z * c + cross.z * s + u.z * d * (1 - c)};
}

// True when the distance attenuation is worked out by the library and not by OpenAL: linear or
// custom rolloff, or a rolloff callback on the system. setVolume then applies distanceVolume, and
// attributesChanged3D keeps OpenAL from attenuating a second time.
bool RolloffByLibrary(const ChannelReal* c) {
    return (c->mode & (MODE_3D_LINEARROLLOFF | MODE_3D_CUSTOMROLLOFF)) || (c->system && c->system->rolloffCallback);
}

}  // namespace

int ChannelOpenAL::init(int i, SystemI* s, Output* o, DSPI*) {
    int r = ChannelSoftware::init(i, s, o, nullptr);
    if (r != OK) return r;
    // The chain must deliver 44100 Hz, because refill hands its blocks to alBufferData with that
    // fixed rate.
    waveTable->mixerRate = 44100;
    unsigned length = owner ? owner->blockLength : s->dspBlockLength;
    // block16 holds one channel of a block, two bytes a sample; block holds up to 16 interleaved
    // float channels. For a block length of 1024 that is 2048 and 65536 bytes. If just one
    // allocation succeeds it stays in its member until close frees it.
    block16 = static_cast<int16_t*>(WAVR_CALLOC(length * 2));
    block = static_cast<float*>(WAVR_CALLOC(length * 16 * sizeof(float)));
    return block && block16 ? OK : ERR_MEMORY;
}

int ChannelOpenAL::close() {
    int r = ChannelSoftware::close();
    if (block) WAVR_FREE(block);
    if (block16) WAVR_FREE(block16);
    block = nullptr;
    block16 = nullptr;
    return r;
}

// Takes free sources from the output's shared pool, at most one per channel and no more than the
// speaker mode allows: a stereo sound in 5.1 gets min(6, 2) = 2. An earlier claim must have gone
// through releaseSources first, since the count restarts at 0 here while inUse would stay set.
int ChannelOpenAL::claimSources(int channels) {
    // The mixer thread refills voices; it sees the claim whole or not at all.
    CriticalScope lock(system->mixLock);
    firstFill = true;
    int n = SourcesFor(system->speakerMode);
    if (n > channels) n = channels;
    if (n > 16) n = 16;
    numClaimed = 0;
    // The pool may run out before n is reached. The voice then keeps what it got, and with no
    // source at all refill does nothing.
    for (int i = 0; i < owner->created && numClaimed < n; i++) {
        Source& src = owner->sources[i];
        if (src.inUse) continue;
        src.inUse = 1;
        claimed[numClaimed++] = &src;
    }
    return OK;
}

void ChannelOpenAL::releaseSources() {
    const OpenALFunctions& al = owner->al;
    for (int i = 0; i < numClaimed; i++) {
        // The order matters: OpenAL refuses to change AL_BUFFER on a playing or paused source.
        // Setting buffer 0 drops the whole queue, so the next voice can fill these buffers without
        // unqueuing them.
        al.get<AlSourceOp>(AL_SOURCE_STOP)(claimed[i]->id);
        al.get<AlSourcei>(AL_SOURCEI)(claimed[i]->id, AL_BUFFER, 0);
        claimed[i]->inUse = 0;
        claimed[i] = nullptr;
    }
    numClaimed = 0;
}

int ChannelOpenAL::setupSound() {
    int r = ChannelSoftware::setupSound();
    if (r != OK) return r;
    if (!owner || !sound) return ERR_INVALID_PARAM;
    claimSources(sound->channels);
    if ((r = eaxDefaults()) != OK) return r;
    // The wave table stays at the sound's default frequency. Later changes go through
    // setFrequency, which alters only the sources' pitch.
    return waveTable->setFrequency(sound->defaultFrequency);
}

int ChannelOpenAL::setupDSP(DSPI* unit) {
    int r = ChannelSoftware::setupDSP(unit);
    if (r != OK) return r;
    if (!owner) return ERR_INVALID_PARAM;
    resampler->mixerRate = 44100;
    // A unit that declares no channel count is given the output's channel count.
    claimSources(unit->description.channels > 0 ? unit->description.channels : system->outputChannels);
    if ((r = eaxDefaults()) != OK) return r;
    return resampler->setFrequency(unit->defaultFrequency > 0 ? unit->defaultFrequency : 44100.0f);
}

int ChannelOpenAL::start() {
    if (!sound && !dsp) return ERR_INVALID_PARAM;
    CriticalScope lock(system->mixLock);
    firstFill = true;
    const OpenALFunctions& al = owner->al;
    AlSourcei seti = al.get<AlSourcei>(AL_SOURCEI);
    AlSourcef setf = al.get<AlSourcef>(AL_SOURCEF);
    // Placement goes by the sound's own channel count, not by the sources claimed: a 5.1 sound on
    // two sources uses the front pair of the six-channel layout.
    int channels = sound ? sound->channels : numClaimed;
    for (int i = 0; i < numClaimed; i++) {
        unsigned id = claimed[i]->id;
        if (sound && (sound->mode & MODE_3D)) {
            seti(id, AL_SOURCE_RELATIVE, 0);
        } else {
            float x = 0, z = 0;
            Placement(channels, i, &x, &z);
            // A 2-D sound is placed relative to the listener, so moving the listener doesn't shift
            // it. Its places lie within distance 1, so with both distances at 1 OpenAL's clamped
            // models leave its level alone.
            seti(id, AL_SOURCE_RELATIVE, 1);
            setf(id, AL_REFERENCE_DISTANCE, 1.0f);
            setf(id, AL_MAX_DISTANCE, 1.0f);
            al.get<AlSource3f>(AL_SOURCE3F)(id, AL_POSITION, x, 0, z);
        }
        seti(id, AL_LOOPING, 0);
        setf(id, AL_PITCH, 1.0f);
    }
    return ChannelSoftware::start();
}

int ChannelOpenAL::refill() {
    // A paused voice must not be refilled, because restarting its sources below would end the
    // pause. This method takes no lock itself, whereas claiming, start and stop change the sources
    // under mixLock.
    if (!owner || numClaimed == 0 || numClaimed > 15 || (status & CHANNELREAL_PAUSED)) return OK;
    const OpenALFunctions& al = owner->al;
    int blocks = owner->blocks;
    int n = blocks;
    // After the first fill only played buffers can be reused. Taking the smallest count over the
    // sources keeps the channels in step: with 3 and 2 processed, two blocks are rendered for
    // both.
    if (!firstFill) {
        n = INT_MAX;
        for (int j = 0; j < numClaimed; j++) {
            int processed = 0;
            al.get<AlGetSourcei>(AL_GET_SOURCEI)(claimed[j]->id, AL_BUFFERS_PROCESSED, &processed);
            if (processed < n) n = processed;
        }
    }
    unsigned length = owner->blockLength;
    int channels = sound ? sound->channels : numClaimed;
    if (channels > 16) channels = 16;
    for (int b = 0; b < n; b++) {
        system->mixing = true;
        float* out = nullptr;
        unsigned got = length;
        int outChannels = channels;
        // The chain is read once per block and the result shared among the sources; reading it per
        // source would advance the sound several times.
        int r = head->read(block, &out, &got, channels, &outChannels, system->speakerMode);
        head->clearProcessed();
        system->mixing = false;
        if (r != OK) return r;
        for (int j = 0; j < numClaimed; j++) {
            if (out && got == length && outChannels > 0) {
                // Sources beyond the channels delivered repeat the last one: source 3 of a
                // two-channel block takes channel 1. The conversion picks that single channel out
                // of the interleaved block.
                int c = j < outChannels ? j : outChannels - 1;
                r = convertSamples(block16, out + c, FORMAT_PCM16, FORMAT_PCMFLOAT, length, 1, outChannels, 1.0f);
                if (r != OK) return r;
            } else {
                // A missing or short block is queued as silence, so the sources still receive a
                // full-length buffer.
                memset(block16, 0, length * 2);
            }
            unsigned buffer = claimed[j]->buffers[b % blocks];
            // Unqueuing overwrites buffer with the name of the oldest played one, so the name
            // picked by index above counts only on the first fill, when nothing is queued yet.
            if (!firstFill) al.get<AlQueueBuffers>(AL_SOURCE_UNQUEUE_BUFFERS)(claimed[j]->id, 1, &buffer);
            al.get<AlBufferData>(AL_BUFFER_DATA)(buffer, AL_FORMAT_MONO16, block16, (int)length * 2, 44100);
            al.get<AlQueueBuffers>(AL_SOURCE_QUEUE_BUFFERS)(claimed[j]->id, 1, &buffer);
        }
    }
    // All blocks being new means a first fill or a queue that ran dry. OpenAL stops a source whose
    // queue is used up, so it has to be started again. One call starts all the sources together.
    if (n == blocks) {
        unsigned ids[16];
        for (int j = 0; j < numClaimed; j++) ids[j] = claimed[j]->id;
        al.get<AlSourceOpv>(AL_SOURCE_PLAYV)(numClaimed, ids);
    }
    firstFill = false;
    return OK;
}

int ChannelOpenAL::stop(bool reset, bool free, bool immediate) {
    if (owner && numClaimed) {
        CriticalScope lock(system->mixLock);
        releaseSources();
    }
    return ChannelSoftware::stop(reset, free, immediate);
}

int ChannelOpenAL::setPaused(bool paused) {
    if (owner && numClaimed) {
        unsigned ids[16];
        for (int j = 0; j < numClaimed; j++) ids[j] = claimed[j]->id;
        // Status is compared before the base call so that OpenAL is told only about real changes.
        // Playing a source that already plays would restart it from the head of its queue.
        if (paused && !(status & CHANNELREAL_PAUSED)) owner->al.get<AlSourceOpv>(AL_SOURCE_PAUSEV)(numClaimed, ids);
        if (!paused && (status & CHANNELREAL_PAUSED)) owner->al.get<AlSourceOpv>(AL_SOURCE_PLAYV)(numClaimed, ids);
    }
    return ChannelSoftware::setPaused(paused);
}

int ChannelOpenAL::setVolume(float v) {
    // The plain volume is kept so that attributesChanged3D and set3DOcclusion can apply it again
    // with fresh factors. The gain is a product: volume 0.5 in a group at 0.8 gives 0.4 before the
    // remaining factors.
    volume = v;
    if (!owner || !parent) return OK;
    const ChannelI* c = parent;
    float gain = v * (c->group ? c->group->finalVolume : 1.0f);
    if (sound && (sound->mode & MODE_3D)) {
        if (RolloffByLibrary(this)) gain *= c->distanceVolume;
        gain *= c->coneVolume;
    }
    SoundI* top = c->currentSound();
    if (top && top->soundGroup) gain *= top->soundGroup->volume;
    gain *= c->directOcclusionGain;
    for (int j = 0; j < numClaimed; j++) owner->al.get<AlSourcef>(AL_SOURCEF)(claimed[j]->id, AL_GAIN, gain);
    return OK;
}

int ChannelOpenAL::setFrequency(float frequency) {
    if (!owner) return OK;
    float pitch = parent && parent->group ? parent->group->finalPitch : 1.0f;
    float base = sound ? sound->defaultFrequency : dsp ? dsp->defaultFrequency : 44100.0f;
    // AL_PITCH is a ratio to the rate the chain already plays at: 44100 asked of a 22050 sound,
    // with group pitch 1, gives 2.0. OpenAL then uses up blocks twice as fast and refill is asked
    // for more.
    float value = base > 0 ? frequency * pitch / base : 1.0f;
    for (int j = 0; j < numClaimed; j++) owner->al.get<AlSourcef>(AL_SOURCEF)(claimed[j]->id, AL_PITCH, value);
    return OK;
}

int ChannelOpenAL::setPan(float pan, float) {
    if (sound && (sound->mode & MODE_3D)) return ERR_INVALID_PARAM;
    if (!owner) return OK;
    // Full pan is 30 degrees, so pan 1 gives about (0.5, 0, -0.866), the front right place used by
    // start. Every claimed source moves to that one point.
    float a = pan * 0.5235988f;
    for (int j = 0; j < numClaimed; j++)
        owner->al.get<AlSource3f>(AL_SOURCE3F)(claimed[j]->id, AL_POSITION, std::sin(a), 0, -std::cos(a));
    return OK;
}

int ChannelOpenAL::attributesChanged3D() {
    if (!sound || !(sound->mode & MODE_3D) || !owner || !parent) return ERR_INVALID_PARAM;
    const ChannelI* c = parent;
    const Listener& l = system->listeners[0];
    Vector3 place = c->position3D, velocity = c->velocity3D;
    if (system->numListeners > 1) {
        place = Vector3{0, 0, c->distance};
        velocity = Vector3{0, 0, 0};
    }
    // OpenAL's axes are right-handed, so unless the system was set up that way, z is negated for
    // the position, velocity, listener and up vector alike. Flipping just some of them would
    // mirror directions.
    bool flip = !(system->initFlags & INIT_3D_RIGHTHANDED);
    if (flip) {
        place.z = -place.z;
        velocity.z = -velocity.z;
    }
    Vector3 listener = l.position;
    Vector3 up = l.up;
    if (flip) listener.z = -listener.z, up.z = -up.z;
    float reference, maximum;
    bool byLibrary = RolloffByLibrary(this);
    if (byLibrary) {
        // The source is moved to distance 1 from the listener, keeping its direction. With
        // reference and maximum also 1, OpenAL adds no attenuation of its own. A source right at
        // the listener has no direction and stays there.
        reference = maximum = 1.0f;
        Vector3 to{place.x - listener.x, place.y - listener.y, place.z - listener.z};
        float n = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        place = n > 0 ? Vector3{listener.x + to.x / n, listener.y + to.y / n, listener.z + to.z / n} : listener;
    } else {
        reference = c->minDistance;
        maximum = c->maxDistance;
    }
    // Cone and library rolloff reach OpenAL only through AL_GAIN, so the gain must be set again
    // whenever the position changes.
    if (byLibrary || c->coneInside < 360.0f || c->coneOutside < 360.0f) setVolume(volume);
    const OpenALFunctions& al = owner->al;
    for (int j = 0; j < numClaimed; j++) {
        Vector3 p = place;
        if (c->spread != 0) {
            // Degrees become radians with the sign turned. For two sources and a spread of 60,
            // source 0 gets -0.5 * 60 * -0.01745 = 0.52, or 30 degrees to the left, and source 1
            // as much to the right.
            float angle = SpreadFactor(numClaimed, j) * c->spread * -0.017453292f;
            Vector3 rel{p.x - listener.x, p.y - listener.y, p.z - listener.z};
            Vector3 turned = Rotate(rel, up, angle);
            p = Vector3{listener.x + turned.x, listener.y + turned.y, listener.z + turned.z};
        }
        float pv[3] = {p.x, p.y, p.z};
        float vv[3] = {velocity.x, velocity.y, velocity.z};
        unsigned id = claimed[j]->id;
        al.get<AlSourcefv>(AL_SOURCEFV)(id, AL_POSITION, pv);
        al.get<AlSourcefv>(AL_SOURCEFV)(id, AL_VELOCITY, vv);
        al.get<AlSourcef>(AL_SOURCEF)(id, AL_REFERENCE_DISTANCE, reference);
        al.get<AlSourcef>(AL_SOURCEF)(id, AL_MAX_DISTANCE, maximum);
    }
    return OK;
}

int ChannelOpenAL::distanceChanged3D() {
    if (!sound || !(sound->mode & MODE_3D) || !owner || !parent) return ERR_INVALID_PARAM;
    for (int j = 0; j < numClaimed; j++) {
        owner->al.get<AlSourcef>(AL_SOURCEF)(claimed[j]->id, AL_REFERENCE_DISTANCE, parent->minDistance);
        owner->al.get<AlSourcef>(AL_SOURCEF)(claimed[j]->id, AL_MAX_DISTANCE, parent->maxDistance);
    }
    return OK;
}

int ChannelOpenAL::set3DOcclusion(float direct, float reverb) {
    // Without EAX, occlusion can act only through the gain, where setVolume multiplies in
    // directOcclusionGain.
    if (!variant) return setVolume(volume);
    // The current send is read first so that only direct and room change and its other fields are
    // written back as they were.
    ReverbChannelProperties p{};
    int r = getEax(&p);
    if (r != OK) return r;
    const ChannelGroupI* g = parent ? parent->group : nullptr;
    // The gains become hundredths of a decibel: occlusion 0.5 with group gain 1 gives 2000 *
    // log10(0.5), about -602. The floor of 0.00001 avoids the logarithm of zero and ends near
    // -10000.
    float d = std::fmax((1.0f - direct) * (g ? g->directGain : 1.0f), 0.00001f);
    float v = std::fmax((1.0f - reverb) * (g ? g->reverbGain : 1.0f), 0.00001f);
    p.direct = (int)(2000.0f * std::log10(d));
    p.room = (int)(2000.0f * std::log10(v));
    return setEax(&p);
}

int ChannelOpenAL::setReverbProperties(const ReverbProperties* p) {
    // Without EAX the call fails either way; the error tells a 3-D sound from one that isn't.
    if (!variant) return sound && (sound->mode & MODE_3D) ? ERR_UNSUPPORTED : ERR_NEEDS_3D;
    ReverbChannelProperties send{};
    int r = WavrEaxSendFor(this, p, &send);
    return r == OK ? setEax(&send) : r;
}

int ChannelOpenAL::getReverbProperties(ReverbProperties* p) {
    if (!variant) return sound && (sound->mode & MODE_3D) ? ERR_UNSUPPORTED : ERR_NEEDS_3D;
    if (!p) return ERR_INVALID_PARAM;
    ReverbChannelProperties send{};
    int r = getEax(&send);
    if (r != OK) return r;
    // Only room and flags are filled in; the caller's other fields keep their values.
    p->room = send.room;
    p->flags = send.flags;
    return OK;
}

}  // namespace WAVR
