// The sound output device interface. The base class is itself a usable device: the null
// device, which plays nothing, answers 0 and fails to initialise. Volumes are millibels
// (0 full, -10000 silent), frequencies Hz, pans -1..1, positions world units.
#pragma once
#include "Base/Rtl/Types.h"
#include "Snd/Snd.h"
#include "Snd/SndFormat.h"

// A device-owned, reference-counted sound buffer; 0 is none.
typedef uintptr_t SndDeviceSound;

// The environmental reverb of the listener (23 values).
struct SndEnvironment {
    i32 room;
    i32 roomHF;
    i32 roomLF;
    float roomRolloff;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    i32 reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    i32 reverb;
    float reverbDelay;
    float reverbPan[3];
    float diffusion;
    float airAbsorptionHF;
};

// The occlusion of one positioned sound (12 values).
struct SndSoundEnvironment {
    i32 direct;
    i32 directHF;
    i32 room;
    i32 roomHF;
    float roomRolloff;
    i32 obstruction;
    float occlusionRoomRatio;
    float obstructionLFRatio;
    i32 occlusion;
    float occlusionLFRatio;
    i32 exclusion;
    float exclusionLFRatio;
};

class SndDevice {
public:
    virtual ~SndDevice() = default;
    // 0
    virtual void AddRefSound(SndDeviceSound sound);
    // 1: a buffer of exactly the byte count; data is copied in, or null for an empty buffer
    // filled through LockSound/UnlockSound. Called by the decode thread.
    virtual SndDeviceSound CreateSound(u32 flags, const SndFormat* format, u32 bytes, const void* data);
    // 2
    virtual void Shutdown();
    // 3: a second, independently playable sound over the same samples.
    virtual SndDeviceSound DuplicateSound(SndDeviceSound sound);
    // 4
    virtual u32 HasFailed();
    // 5
    virtual u32 GetHardwareSoundCount();
    // 6, 12
    virtual const char* GetDeviceName();
    virtual u32 GetEaxLevel();
    // 8, 9
    virtual u32 Get2dChannelCount();
    virtual u32 Get3dChannelCount();
    // 10: the play cursor as a byte offset inside the buffer.
    virtual u32 GetPlayPosition(SndDeviceSound sound, u32* position);
    // 11
    virtual u32 GetSpeakerConfig();
    virtual const char* GetVendorName();
    // 13
    virtual u32 Init();
    // 14: part 1 from the offset to the end, part 2 from the start; part 2 may be null when
    // locking from offset 0. One lock per device at a time.
    virtual u32 LockSound(SndDeviceSound sound, u32 offset, u32 bytes, void** part1, u32* bytes1, void** part2,
                          u32* bytes2);
    // 15
    virtual void PlaySound(const SndPlayDesc* desc, const SndFormat* format, SndDeviceSound sound);
    // 16
    virtual u32 IsPlaying(SndDeviceSound sound);
    // 17: drops one reference; the references left.
    virtual u32 ReleaseSound(SndDeviceSound sound);
    // 18-22
    virtual void SetMaxEaxLevel(u32 level);
    virtual void SetMaxHardwareSounds(u32 count);
    virtual void SetSpeakerOverride(u32 option);
    virtual void Set3dSettings(float rolloff, float nearFactor, float distanceScale, float defaultRange);
    virtual void ClearFailed();
    // 23: the buffer finishes its current pass and stops.
    virtual void StopLooping(SndDeviceSound sound);
    // 24: once per frame.
    virtual void Update();
    // 25-31
    virtual void SetFrequency(SndDeviceSound sound, u32 hz);
    virtual void SetListener(const float position[3], const float forward[3]);
    virtual void SetEnvironment(const SndEnvironment* environment);
    virtual void SetPan(SndDeviceSound sound, float pan);
    virtual void SetSoundPosition(SndDeviceSound sound, const float position[3]);
    virtual void SetSoundEnvironment(SndDeviceSound sound, const SndSoundEnvironment* environment);
    virtual void SetVolume(SndDeviceSound sound, i32 mb);
    // 32: closes the lock with the byte counts written.
    virtual void UnlockSound(SndDeviceSound sound, void* part1, u32 bytes1, void* part2, u32 bytes2);
};

// The one null device.
SndDevice* SndNullDeviceInstance();
// The other devices' one instance each.
SndDevice* MuteDeviceInstance();
SndDevice* DsDeviceInstance();
SndDevice* WavrDeviceInstance();

// The current device (the null device unless sound runs).
SndDevice* SndGetDevice();
bool SndIsNullDevice();
