// Reverb objects: the settings of up to four instances with their units and per-channel sends.
#include "Snd/Wavr/WavrReverb.h"

#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

// Holds the settings of four reverb instances per object, passes changed values on to the unit
// that computes each instance, and blends the settings of several reverbs into one. init must come
// first: it fills the instances with the set returned here, and createInstanceUnit later adds the
// unit and the channel sends. setProperties limits a set to its ranges, compares it with the
// stored one to find what the unit has to be told, then stores it; refresh runs the stored sets
// through the same path. The sends only record values per channel for callers to read back. For a
// blend, a zeroed sum goes through the accumulate functions and then WavrReverbConvertBack.
ReverbProperties WavrReverbOff() {
    // The fields not set below stay zero: both pans, the echo and modulation depths, the room
    // rolloff factor, diffusion and density.
    ReverbProperties p{};
    p.instance = 0;
    // setProperties reads -1 as "no environment": a global reverb with this value keeps its unit
    // inactive unless the system reports that it needs reverb.
    p.environment = -1;
    p.envSize = 7.5f;
    p.envDiffusion = 1.0f;
    // Levels are in millibels, so -10000 is -100 dB, which is also the lowest level setProperties
    // accepts.
    p.room = -10000;
    p.roomHF = -10000;
    p.roomLF = 0;
    p.decayTime = 1.0f;
    p.decayHFRatio = 1.0f;
    p.decayLFRatio = 1.0f;
    p.reflections = -2602;
    p.reflectionsDelay = 0.007f;
    p.reverb = 200;
    p.reverbDelay = 0.011f;
    p.echoTime = 0.25f;
    p.modulationTime = 0.25f;
    p.airAbsorptionHF = -5.0f;
    p.hfReference = 5000.0f;
    p.lfReference = 250.0f;
    p.flags = 0x33F;
    return p;
}

namespace {

// A send record starts with these ratios because zeroed memory would give 0 for each of them; the
// remaining fields are meant to start at zero.
ReverbChannelProperties SendDefaults() {
    ReverbChannelProperties c{};
    c.occlusionLFRatio = 0.25f;
    c.occlusionRoomRatio = 1.5f;
    c.occlusionDirectRatio = 1.0f;
    c.exclusionLFRatio = 1.0f;
    c.airAbsorptionFactor = 1.0f;
    return c;
}

}  // namespace

// Overwrites the unit and send pointers without freeing them, so an object that has been in use
// has to go through release first.
int ReverbI::init(SystemI* system, bool threeD) {
    mSystem = system;
    node.initNode();
    node.data = this;
    is3D = threeD;
    // Only the two reverbs embedded in the system count as global from the start; refresh can
    // change the flag later.
    mGlobal = system && (this == &system->globalReverb || this == &system->ambientReverb);
    for (int i = 0; i < 4; i++) {
        mInstance[i].unit = nullptr;
        mInstance[i].sends = nullptr;
        mInstance[i].properties = WavrReverbOff();
        mInstance[i].properties.instance = i;
    }
    // Only instance 0 gets its sends here. The other three get theirs in createInstanceUnit, and
    // until then their channel calls return ERR_REVERB_INSTANCE.
    int channels = system ? system->numChannels : 0;
    if (channels > 0) {
        mInstance[0].sends = static_cast<ReverbSend*>(WAVR_CALLOC(sizeof(ReverbSend) * channels));
        if (!mInstance[0].sends) return ERR_MEMORY;
        for (int c = 0; c < channels; c++) mInstance[0].sends[c].properties = SendDefaults();
    }
    return OK;
}

// Frees the sends and units of all instances, unlinks the reverb and, if asked, deletes the
// object.
int ReverbI::release(bool freeThis) {
    for (int i = 0; i < 4; i++) {
        if (mInstance[i].sends) WAVR_FREE(mInstance[i].sends);
        mInstance[i].sends = nullptr;
        if (mInstance[i].unit) {
            mInstance[i].unit->release(true);
            mInstance[i].unit = nullptr;
        }
    }
    // Whether the reverb was linked has to be read before removeNode, which empties the node.
    bool was3D = is3D && !node.isEmpty();
    node.removeNode();
    // The system pointer is copied out because the object may be gone after the next line, while
    // the check of the remaining 3-D reverbs still needs it.
    SystemI* system = mSystem;
    if (freeThis) WavrDelete(this);
    // The last 3-D reverb gone, the ambient reverb takes its own properties again.
    if (was3D && system && system->reverbs3D.isEmpty() && system->initialised) system->ambientReverb.refresh(true);
    return OK;
}

int ReverbI::get3DAttributes(Vector3* pos, float* min, float* max) const {
    if (pos) *pos = position;
    if (min) *min = minDistance;
    if (max) *max = maxDistance;
    return OK;
}

int ReverbI::getActive(bool* isActive) const {
    if (!isActive) return ERR_INVALID_PARAM;
    *isActive = active;
    return OK;
}

// Changes the global flag first, since setProperties uses it to decide whether each unit is
// active. The first error ends the loop and leaves the later instances untouched.
int ReverbI::refresh(bool global) {
    mGlobal = global;
    for (int i = 0; i < 4; i++) {
        ReverbProperties p = mInstance[i].properties;
        int r = setProperties(&p);
        if (r != OK) return r;
    }
    return OK;
}

namespace {

// The one type T is deduced from all three arguments, so the bounds must have the type of the
// value: 0 for an int, 0.0f for a float.
template <class T>
T ClampV(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// Out-of-range values are pulled to the nearest limit rather than refused; only a null pointer or
// a bad instance index is an error.
int ReverbI::setProperties(const ReverbProperties* in) {
    if (!in) return ERR_INVALID_PARAM;
    if (in->instance < 0 || in->instance > 3) return ERR_REVERB_INSTANCE;
    // Works on a copy, so the caller's structure keeps the values it was given.
    ReverbProperties p = *in;
    p.environment = ClampV(p.environment, -1, 25);
    p.envSize = ClampV(p.envSize, 1.0f, 100.0f);
    p.envDiffusion = ClampV(p.envDiffusion, 0.0f, 1.0f);
    p.room = ClampV(p.room, -10000, 0);
    p.roomHF = ClampV(p.roomHF, -10000, 0);
    p.roomLF = ClampV(p.roomLF, -10000, 0);
    p.decayTime = ClampV(p.decayTime, 0.1f, 20.0f);
    p.decayHFRatio = ClampV(p.decayHFRatio, 0.1f, 2.0f);
    p.decayLFRatio = ClampV(p.decayLFRatio, 0.1f, 2.0f);
    p.reflections = ClampV(p.reflections, -10000, 1000);
    p.reflectionsDelay = ClampV(p.reflectionsDelay, 0.0f, 0.3f);
    p.reverb = ClampV(p.reverb, -10000, 2000);
    p.reverbDelay = ClampV(p.reverbDelay, 0.0f, 0.1f);
    p.echoTime = ClampV(p.echoTime, 0.075f, 0.25f);
    p.echoDepth = ClampV(p.echoDepth, 0.0f, 1.0f);
    p.modulationTime = ClampV(p.modulationTime, 0.04f, 4.0f);
    p.modulationDepth = ClampV(p.modulationDepth, 0.0f, 1.0f);
    p.airAbsorptionHF = ClampV(p.airAbsorptionHF, -100.0f, 0.0f);
    p.hfReference = ClampV(p.hfReference, 1000.0f, 20000.0f);
    p.lfReference = ClampV(p.lfReference, 20.0f, 1000.0f);
    p.roomRolloffFactor = ClampV(p.roomRolloffFactor, 0.0f, 10.0f);
    p.diffusion = ClampV(p.diffusion, 0.0f, 100.0f);
    p.density = ClampV(p.density, 0.0f, 100.0f);
    Instance& inst = mInstance[p.instance];
    // An instance without a unit just stores its settings.
    if (DSPI* u = inst.unit) {
        // A reverb that is not global is always on. A global one is on when it has an environment
        // or when the system needs reverb.
        bool on = !mGlobal || p.environment != -1 || (mSystem && mSystem->needsReverb());
        u->setActive(on);
        if (!on) u->reset();
        // This refers to the stored set, which must still hold the old values while the
        // comparisons run; that is why the new set is stored only after them.
        const ReverbProperties& o = inst.properties;
        // Sends a parameter only when its value changes. The indices are the unit's own numbering;
        // environment, the pans, echo, modulation, air absorption and the flags have no index here
        // and are only stored.
        auto set = [&](int index, float now, float before) {
            if (now != before) u->setParameter(index, now);
        };
        set(1, (float)p.room, (float)o.room);
        set(2, (float)p.roomHF, (float)o.roomHF);
        set(3, p.roomRolloffFactor, o.roomRolloffFactor);
        set(4, p.decayTime, o.decayTime);
        set(5, p.decayHFRatio, o.decayHFRatio);
        set(6, (float)p.reflections, (float)o.reflections);
        set(7, p.reflectionsDelay, o.reflectionsDelay);
        set(8, (float)p.reverb, (float)o.reverb);
        set(9, p.reverbDelay, o.reverbDelay);
        set(10, p.diffusion, o.diffusion);
        set(11, p.density, o.density);
        set(12, p.hfReference, o.hfReference);
        set(13, (float)p.roomLF, (float)o.roomLF);
        set(14, p.lfReference, o.lfReference);
    }
    inst.properties = p;
    // Only the system's global reverb is also reported to the output, and only if the output
    // supplies the callback. It receives the limited values, with the instance index inside the
    // set.
    if (mSystem && this == &mSystem->globalReverb && mSystem->output && mSystem->output->description.setReverbProperties)
        mSystem->output->description.setReverbProperties(&mSystem->output->state, &p);
    return OK;
}

// The instance field is an input: the caller sets it to choose the instance, and the whole
// structure is then overwritten.
int ReverbI::getProperties(ReverbProperties* p) const {
    if (!p) return ERR_INVALID_PARAM;
    if (p->instance < 0 || p->instance > 3) return ERR_REVERB_INSTANCE;
    *p = mInstance[p->instance].properties;
    return OK;
}

// Can be called repeatedly: sends and unit are each created only if they do not exist yet. When
// the unit cannot be made, the sends stay and a later call can try again.
int ReverbI::createInstanceUnit(int instance) {
    if (instance < 0 || instance > 3) return ERR_REVERB_INSTANCE;
    if (!mSystem) return ERR_INITIALISATION;
    Instance& inst = mInstance[instance];
    int channels = mSystem->numChannels;
    if (!inst.sends && channels > 0) {
        inst.sends = static_cast<ReverbSend*>(WAVR_CALLOC(sizeof(ReverbSend) * channels));
        if (!inst.sends) return ERR_MEMORY;
        for (int c = 0; c < channels; c++) inst.sends[c].properties = SendDefaults();
    }
    if (inst.unit) return OK;
    // Stays 0 if the factory reports nothing, and the search then ends in ERR_PLUGIN_MISSING.
    int count = 0;
    mSystem->factory->getNumDSPs(&count);
    for (int i = 0; i < count; i++) {
        DspDescription* d = nullptr;
        mSystem->factory->getDSP(i, &d);
        // The first plug-in of this type is taken; later ones are not looked at.
        if (d->type != 18) continue;
        // The channel count is changed in a copy, so the description held by the factory keeps its
        // own.
        DspDescription copy = *d;
        copy.channels = mSystem->outputChannels;
        DSPI* unit = nullptr;
        int r = mSystem->createDSP(&copy, &unit, true);
        if (r != OK) return r;
        // Parameter 0 is set once here; setProperties starts at index 1 and does not touch it.
        unit->setParameter(0, -10000.0f);
        inst.unit = unit;
        return OK;
    }
    return ERR_PLUGIN_MISSING;
}

// Drops the unit but keeps the settings and the sends, so the instance can get a new unit later.
// Without a unit it does nothing and returns OK.
int ReverbI::releaseInstanceUnit(int instance) {
    if (instance < 0 || instance > 3) return ERR_REVERB_INSTANCE;
    Instance& inst = mInstance[instance];
    if (inst.unit) {
        inst.unit->disconnectFromQueued(nullptr);
        inst.unit->release(true);
        inst.unit = nullptr;
    }
    return OK;
}

// Either output may be null if the caller wants only the other.
int ReverbI::getChanProperties(int instance, int channel, ReverbChannelProperties* props, DSPConnection** conn) {
    if (instance < 0 || instance > 3 || !mInstance[instance].sends) return ERR_REVERB_INSTANCE;
    if (!mSystem || channel < 0 || channel >= mSystem->numChannels) return ERR_INVALID_PARAM;
    if (props) *props = mInstance[instance].sends[channel].properties;
    if (conn) *conn = mInstance[instance].sends[channel].connection;
    return OK;
}

// A null argument leaves the stored value alone, so the properties and the connection can be set
// separately.
int ReverbI::setChanProperties(int instance, int channel, const ReverbChannelProperties* props, DSPConnection* conn) {
    if (instance < 0 || instance > 3 || !mInstance[instance].sends) return ERR_REVERB_INSTANCE;
    if (!mSystem || channel < 0 || channel >= mSystem->numChannels) return ERR_INVALID_PARAM;
    if (props) mInstance[instance].sends[channel].properties = *props;
    if (conn) mInstance[instance].sends[channel].connection = conn;
    return OK;
}

int ReverbI::getMix(int instance, int channel, float* mix) const {
    if (instance < 0 || instance > 3 || !mInstance[instance].sends) return ERR_REVERB_INSTANCE;
    if (!mSystem || channel < 0 || channel >= mSystem->numChannels) return ERR_INVALID_PARAM;
    if (mix) *mix = mInstance[instance].sends[channel].mix;
    return OK;
}

// Only records the value for getMix; nothing is sent to a unit or connection from here.
int ReverbI::setMix(int instance, int channel, float mix) {
    if (instance < 0 || instance > 3 || !mInstance[instance].sends) return ERR_REVERB_INSTANCE;
    if (!mSystem || channel < 0 || channel >= mSystem->numChannels) return ERR_INVALID_PARAM;
    mInstance[instance].sends[channel].mix = mix;
    return OK;
}

// Gives full gain up to the minimum distance, none from the maximum distance on, and a falloff
// between them. Both output pointers must be valid; the listener is read only for a 3-D reverb.
int ReverbI::calculateDistanceGain(const Vector3* listener, float* g, float* linear) const {
    if (!is3D) {
        *g = *linear = 1.0f;
        return OK;
    }
    float dx = listener->x - position.x, dy = listener->y - position.y, dz = listener->z - position.z;
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d <= minDistance) {
        *g = *linear = 1.0f;
    } else if (d >= maxDistance) {
        *g = *linear = 0.0f;
    } else {
        float range = maxDistance - minDistance;
        if (range <= 0) {
            *g = *linear = 1.0f;
        } else {
            // x runs from 0 at the minimum to 1 at the maximum distance. With 10 and 30 as limits
            // and a distance of 20, x is 0.5, the gain is 10^-1.5 or about 0.032 (-30 dB), and the
            // linear value is 0.5.
            float x = (d - minDistance) / range;
            *g = std::pow(10.0f, -3.0f * x);
            *linear = 1.0f - x;
        }
    }
    return OK;
}

// Adds one reverb with weight w to the sum. The caller has to zero the sum before the first call.
void WavrReverbAccumulate(ReverbSum* sum, const ReverbProperties* p, float w) {
    // Turns a level into a value that can be added: with w = 1, 0 gives 1 and -500 gives exp(-1),
    // about 0.37. WavrReverbConvertBack inverts it with a logarithm times 500.
    auto e = [w](int v) { return w * std::exp(0.002f * (float)v); };
    sum->room += e(p->room);
    sum->roomHF += e(p->roomHF);
    sum->roomLF += e(p->roomLF);
    sum->reflections += e(p->reflections);
    sum->reverb += e(p->reverb);
    sum->decayTime += w * p->decayTime;
    sum->decayHFRatio += w * p->decayHFRatio;
    sum->reflectionsDelay += w * p->reflectionsDelay;
    sum->reverbDelay += w * p->reverbDelay;
    sum->roomRolloffFactor += w * p->roomRolloffFactor;
    sum->diffusion += w * p->diffusion;
    sum->density += w * p->density;
    // Logarithms are summed so that the result is a geometric mean. A frequency of zero or less
    // has no logarithm and adds nothing.
    sum->hfReference += p->hfReference > 0 ? w * std::log(p->hfReference) : 0;
    sum->lfReference += p->lfReference > 0 ? w * std::log(p->lfReference) : 0;
}

void WavrReverbAccumulateRoom(ReverbSum* sum, const ReverbProperties* p, float w) {
    sum->room += w * std::exp(0.002f * (float)p->room);
}

// k is normally one over the total weight, which turns the sums into means. Fields that have no
// sum, such as the instance and the environment, come out as zero.
void WavrReverbConvertBack(const ReverbSum* sum, float k, ReverbProperties* out) {
    *out = ReverbProperties{};
    // The scale applies to the summed powers before the logarithm: a blend of reverbs whose
    // weights add up to more than 1 comes back at their weighted mean level.
    auto back = [k](float s) { return s > 0 && k > 0 ? (int)(std::log(s * k) * 500.0f + 0.5f) : -10000; };
    // A level whose sum is zero comes back as -10000, since zero has no logarithm.
    out->room = back(sum->room);
    out->roomHF = back(sum->roomHF);
    out->roomLF = back(sum->roomLF);
    out->reflections = back(sum->reflections);
    out->reverb = back(sum->reverb);
    out->decayTime = sum->decayTime * k;
    out->decayHFRatio = sum->decayHFRatio * k;
    out->reflectionsDelay = sum->reflectionsDelay * k;
    out->reverbDelay = sum->reverbDelay * k;
    out->roomRolloffFactor = sum->roomRolloffFactor * k;
    out->diffusion = sum->diffusion * k;
    out->density = sum->density * k;
    // With 1000 and 4000 Hz at weight 1 each and k = 0.5, the sum of logarithms is about 15.2, and
    // exp(7.6) gives 2000 Hz, the geometric mean.
    out->hfReference = std::exp(k * sum->hfReference);
    out->lfReference = std::exp(k * sum->lfReference);
}

}  // namespace WAVR
