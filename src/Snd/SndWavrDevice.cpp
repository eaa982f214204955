// The sound library's output device.
#include "Snd/SndDevice.h"

SndDevice* WavrDeviceInstance() { return nullptr; }
