// The null device: the base class's own operations.
#include "Snd/SndDevice.h"

// Gives each device operation a default that does nothing or answers 0, so callers can use the
// current device without testing for null. A derived device overrides what it supports and
// inherits the rest.
void SndDevice::AddRefSound(SndDeviceSound) {}
SndDeviceSound SndDevice::CreateSound(u32, const SndFormat*, u32, const void*) { return 0; }
void SndDevice::Shutdown() {}
SndDeviceSound SndDevice::DuplicateSound(SndDeviceSound) { return 0; }
u32 SndDevice::HasFailed() { return 0; }
u32 SndDevice::GetHardwareSoundCount() { return 0; }
const char* SndDevice::GetDeviceName() { return "Unknown Device"; }
u32 SndDevice::GetEaxLevel() { return 0; }
u32 SndDevice::Get2dChannelCount() { return 0; }
u32 SndDevice::Get3dChannelCount() { return 0; }
// Returns 0 without writing the position, so callers must test the result before reading it.
u32 SndDevice::GetPlayPosition(SndDeviceSound, u32*) { return 0; }
u32 SndDevice::GetSpeakerConfig() { return 0; }
const char* SndDevice::GetVendorName() { return "Unknown Vendor"; }
u32 SndDevice::Init() { return 0; }
// The part pointers and sizes are left unwritten; 0 means there is nothing to fill or unlock.
u32 SndDevice::LockSound(SndDeviceSound, u32, u32, void**, u32*, void**, u32*) { return 0; }
void SndDevice::PlaySound(const SndPlayDesc*, const SndFormat*, SndDeviceSound) {}
u32 SndDevice::IsPlaying(SndDeviceSound) { return 0; }
u32 SndDevice::ReleaseSound(SndDeviceSound) { return 0; }
void SndDevice::SetMaxEaxLevel(u32) {}
void SndDevice::SetMaxHardwareSounds(u32) {}
void SndDevice::SetSpeakerOverride(u32) {}
void SndDevice::Set3dSettings(float, float, float, float) {}
void SndDevice::ClearFailed() {}
void SndDevice::StopLooping(SndDeviceSound) {}
// The DirectSound device keeps this empty version, since its deferred 3-D settings are committed
// in SetListener.
void SndDevice::Update() {}
void SndDevice::SetFrequency(SndDeviceSound, u32) {}
void SndDevice::SetListener(const float*, const float*) {}
void SndDevice::SetEnvironment(const SndEnvironment*) {}
void SndDevice::SetPan(SndDeviceSound, float) {}
void SndDevice::SetSoundPosition(SndDeviceSound, const float*) {}
void SndDevice::SetSoundEnvironment(SndDeviceSound, const SndSoundEnvironment*) {}
void SndDevice::SetVolume(SndDeviceSound, i32) {}
void SndDevice::UnlockSound(SndDeviceSound, void*, u32, void*, u32) {}

// Built on first use and shared, so comparing addresses is enough to recognise the null device.
SndDevice* SndNullDeviceInstance() {
    static SndDevice s_null;
    return &s_null;
}
