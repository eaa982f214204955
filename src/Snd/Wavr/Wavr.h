// The sound library's public interface: plain functions over three kinds of handle (the
// system, the sound and the channel) that check the handle and forward the call.
#pragma once
#include <cstdint>

#include "Snd/Wavr/WavrConverter.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class SystemI;

typedef SystemI* HSystem;
typedef SoundI* HSound;
// System index (bits 28-31), channel index (16-27), generation (0-15).
typedef uint32_t HChannel;

int System_Create(HSystem* system);

namespace System {
int setOutput(HSystem system, int outputType);
// The output in use (OUTPUTTYPE_*): the one chosen, or the one the automatic choice took.
int getOutput(HSystem system, int* outputType);
int getNumDrivers(HSystem system, int* count);
int getDriverInfo(HSystem system, int id, char* name, int capacity, uint8_t* guid);
int getDriverCaps(HSystem system, int id, unsigned* caps, int* minFrequency, int* maxFrequency, int* speakerMode);
int getDriver(HSystem system, int* driver);
int setSoftwareChannels(HSystem system, int count);
int setDSPBufferSize(HSystem system, unsigned length, int count);
int setSpeakerMode(HSystem system, int speakerMode);
int init(HSystem system, int maxChannels, unsigned flags, void* extraDriverData);
int update(HSystem system);
int set3DSettings(HSystem system, float dopplerScale, float distanceFactor, float rolloffScale);
int set3DListenerAttributes(HSystem system, int listener, const Vector3* position, const Vector3* velocity,
                            const Vector3* forward, const Vector3* up);
int getHardwareChannels(HSystem system, int* num2D, int* num3D, int* total);
int createSound(HSystem system, const void* nameOrData, unsigned mode, CreateSoundExInfo* exInfo, HSound* sound);
// Hands the system a converter of compressed WAV data (the description is copied); the WAV
// codec of sounds created after it decodes that format tag through it.
int registerConverter(HSystem system, const ConverterDescription* converter);
int playSound(HSystem system, int channelIndex, HSound sound, bool paused, HChannel* channel);
int getChannel(HSystem system, int channelIndex, HChannel* channel);
int release(HSystem system);
}  // namespace System

namespace Sound {
int release(HSound sound);
int lock(HSound sound, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2);
int unlock(HSound sound, void* p1, void* p2, unsigned l1, unsigned l2);
}  // namespace Sound

namespace Channel {
int stop(HChannel channel);
int setPaused(HChannel channel, bool paused);
int setVolume(HChannel channel, float volume);
int setFrequency(HChannel channel, float frequency);
int setPan(HChannel channel, float pan);
int getPosition(HChannel channel, unsigned* position, unsigned unit);
int set3DAttributes(HChannel channel, const Vector3* position, const Vector3* velocity);
int set3DMinMaxDistance(HChannel channel, float min, float max);
int isPlaying(HChannel channel, bool* playing);
int setLoopCount(HChannel channel, int count);
}  // namespace Channel

// The internal objects behind the handles (used by the library and its tests).
int WavrValidateSystem(HSystem system, SystemI** out);
int WavrValidateChannel(HChannel channel, class ChannelI** out);

}  // namespace WAVR
