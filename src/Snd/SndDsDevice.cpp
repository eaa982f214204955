// The DirectSound output device.
#include "Snd/SndDevice.h"

SndDevice* DsDeviceInstance() { return nullptr; }
