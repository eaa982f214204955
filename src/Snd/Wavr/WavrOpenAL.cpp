// The OpenAL loader.
#include "Snd/Wavr/WavrOpenAL.h"

#include <cstring>

#include "Snd/Wavr/WavrOs.h"

namespace WAVR {

const char* const kOpenALLibraryName = "libopenal.so.1";

namespace {
void* s_module = nullptr;
int s_users = 0;  // outputs that loaded it; the library is freed when the last one lets go
const char* const kNames[OPENAL_ENTRY_COUNT] = {
    "alEnable", "alDisable", "alIsEnabled", "alGetBoolean", "alGetInteger", "alGetFloat", "alGetDouble",
    "alGetBooleanv", "alGetIntegerv", "alGetFloatv", "alGetDoublev", "alGetString", "alGetError",
    "alIsExtensionPresent", "alGetProcAddress", "alGetEnumValue", "alListeneri", "alListenerf", "alListener3f",
    "alListenerfv", "alGetListeneri", "alGetListenerf", "alGetListener3f", "alGetListenerfv", "alGenSources",
    "alDeleteSources", "alIsSource", "alSourcei", "alSourcef", "alSource3f", "alSourcefv", "alGetSourcei",
    "alGetSourcef", "alGetSourcefv", "alSourcePlayv", "alSourcePausev", "alSourceStopv", "alSourcePlay",
    "alSourcePause", "alSourceStop", "alGenBuffers", "alDeleteBuffers", "alIsBuffer", "alBufferData",
    "alGetBufferi", "alGetBufferf", "alSourceQueueBuffers", "alSourceUnqueueBuffers", "alDistanceModel",
    "alDopplerFactor", "alDopplerVelocity", "alcGetString", "alcGetIntegerv", "alcOpenDevice",
    "alcCloseDevice", "alcCreateContext", "alcMakeContextCurrent", "alcProcessContext",
    "alcGetCurrentContext", "alcGetContextsDevice", "alcSuspendContext", "alcDestroyContext", "alcGetError",
    "alcIsExtensionPresent", "alcGetProcAddress", "alcGetEnumValue", "alSpeedOfSound",
};
}  // namespace

bool LoadOpenALLibrary(const char* name, OpenALFunctions* table) {
    if (!table) return false;
    if (!s_module && WavrOsLibraryLoad(name ? name : kOpenALLibraryName, &s_module) != 0) {
        s_module = nullptr;
        return false;
    }
    s_users++;
    memset(table, 0, sizeof *table);
    for (int i = 0; i < OPENAL_ENTRY_COUNT; i++)
        if (WavrOsLibraryGetSymbol(s_module, kNames[i], &table->entry[i]) != 0) return false;
    return true;
}

bool OpenALLibraryLoads(const char* name) {
    OpenALFunctions table;
    bool loads = LoadOpenALLibrary(name, &table);
    UnloadOpenALLibrary();
    return loads;
}

void UnloadOpenALLibrary() {
    if (s_users > 0 && --s_users > 0) return;
    if (s_module) WavrOsLibraryFree(s_module);
    s_module = nullptr;
}

}  // namespace WAVR
