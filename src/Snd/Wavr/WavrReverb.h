// Reverb objects: the settings of up to four reverb instances, each with its reverb unit
// for the software mixer and a send record per channel.
#pragma once
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class DSPConnection;
class DSPI;
class SystemI;

struct ReverbProperties {
    int instance;
    int environment;
    float envSize;
    float envDiffusion;
    int room;
    int roomHF;
    int roomLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionHF;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    float diffusion;
    float density;
    unsigned flags;
};

// Reverb off: every instance of a new reverb and the ambient set start here.
ReverbProperties WavrReverbOff();

struct ReverbChannelProperties {
    int direct;
    int directHF;
    int room;
    int roomHF;
    int obstruction;
    float obstructionLFRatio;
    int occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int exclusion;
    float exclusionLFRatio;
    int outsideVolumeHF;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    unsigned flags;
};

struct ReverbSend {
    ReverbChannelProperties properties;
    DSPConnection* connection;
    float mix;
};

class ReverbI {
public:
    int init(SystemI* system, bool is3D);
    int release(bool freeThis);
    int setProperties(const ReverbProperties* properties);
    int getProperties(ReverbProperties* properties) const;
    int createInstanceUnit(int instance);
    int releaseInstanceUnit(int instance);
    int getChanProperties(int instance, int channel, ReverbChannelProperties* props, DSPConnection** connection);
    int setChanProperties(int instance, int channel, const ReverbChannelProperties* props, DSPConnection* connection);
    int getMix(int instance, int channel, float* mix) const;
    int setMix(int instance, int channel, float mix);
    int calculateDistanceGain(const Vector3* listener, float* gain, float* linear) const;
    int get3DAttributes(Vector3* position, float* min, float* max) const;
    int getActive(bool* isActive) const;
    // Sets the global flag and applies the properties of all four instances again.
    int refresh(bool global);
    DSPI* unit(int instance) const { return instance >= 0 && instance < 4 ? mInstance[instance].unit : nullptr; }
    bool isGlobal() const { return mGlobal; }

    LinkedListNode node;
    Vector3 position{0, 0, 0};
    float minDistance = 0;
    float maxDistance = 0;
    bool is3D = false;
    bool active = false;
    int mode3D = 0;      // 1 presence per channel, 2 blended into the ambient reverb
    float presence = 0;  // mode 1
    float gain = 0;

private:
    struct Instance {
        DSPI* unit;
        ReverbSend* sends;
        ReverbProperties properties;
    };
    Instance mInstance[4] = {};
    SystemI* mSystem = nullptr;
    bool mGlobal = false;
};

// Weighted blending of reverb properties: millibel levels add as exponentials, reference
// frequencies as logarithms, the rest linearly.
struct ReverbSum {
    float room, roomHF, roomLF, reflections, reverb;
    float decayTime, decayHFRatio, reflectionsDelay, reverbDelay, roomRolloffFactor, diffusion, density;
    float hfReference, lfReference;
};
void WavrReverbAccumulate(ReverbSum* sum, const ReverbProperties* p, float weight);
// The short form: the room level alone.
void WavrReverbAccumulateRoom(ReverbSum* sum, const ReverbProperties* p, float weight);
void WavrReverbConvertBack(const ReverbSum* sum, float scale, ReverbProperties* out);

}  // namespace WAVR
