// Small shared containers and meters: the channel pool of an output, the pool of speaker
// level matrices, sound groups, CPU meters, the geometry query and the listener record.
#pragma once
#include <cstdint>

#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class ChannelReal;
class DSPI;
class Output;
class SystemI;

class ChannelPool {
public:
    int init(SystemI* system, Output* output, int count);
    int setChannel(int index, ChannelReal* channel, DSPI* parentUnit = nullptr);
    int getChannel(int index, ChannelReal** out) const;
    int count() const { return mCount; }
    // index -1: any free channels; otherwise the one channel at index.
    int allocate(ChannelReal** out, int index, int count, int* got, bool allowReserved);
    int release();

private:
    int mCount = 0;
    SystemI* mSystem = nullptr;
    Output* mOutput = nullptr;
    ChannelReal** mChannels = nullptr;
};

class SpeakerLevelsPool {
public:
    int init(SystemI* system) {
        mSystem = system;
        return OK;
    }
    int get(float** matrix);
    int put(float* matrix);
    int release();

private:
    struct Entry {
        bool used;
        float* matrix;
    };
    SystemI* mSystem = nullptr;
    Entry* mTable = nullptr;
    int mCount = 0;
    int mRows = 0;
    int mColumns = 0;
};

class SoundGroupI {
public:
    int init();
    int release();
    int getNumPlaying(int* count);

    LinkedListNode node;        // in the system's list of all groups or the processing list
    LinkedListNode members;     // member sounds
    char* name = nullptr;
    int maxAudible = -1;
    int behaviour = 0;          // 0 fail, 1 mute, 2 steal lowest
    float muteFadeSpeed = 1.0f; // fade time in seconds
    float volume = 1.0f;
    int playCount = 0;          // running count of the group pass
    SystemI* system = nullptr;
};

class CpuMeter {
public:
    void start();
    void pause(bool pause);
    void stop(float smoothingPercent);
    int getUsage(float* usage) const;

    uint32_t startTime = 0;
    uint32_t stopTime = 0;
    uint32_t pauseStart = 0;
    uint32_t pausedTime = 0;
    int pauseNesting = 0;
    bool started = false;
    float period = 0;
    float busy = 0;
    float usage = 0;
    bool lastPause = false;
    bool haveStop = false;
};

// Nothing in the system creates geometry, so every query answers no occlusion.
class GeometryMgr {
public:
    int lineTest(const Vector3* source, const Vector3* listener, float* direct, float* reverb);
    bool moved = false;
};

struct Listener {
    Vector3 position;
    Vector3 lastPosition;
    Vector3 velocity;
    Vector3 lastVelocity;
    Vector3 up;
    Vector3 lastUp;
    Vector3 forward;
    Vector3 lastForward;
    Vector3 right;
    bool moved;
    bool rotated;

    void init();
};

}  // namespace WAVR
