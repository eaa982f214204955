// The OpenAL runtime, loaded at run time: the table of its 67 entry points and the loader.
#pragma once

namespace WAVR {

// The entry points in the order of the table; every entry is the export of the same name.
enum OpenALEntry : int {
    AL_ENABLE, AL_DISABLE, AL_IS_ENABLED, AL_GET_BOOLEAN, AL_GET_INTEGER, AL_GET_FLOAT, AL_GET_DOUBLE,
    AL_GET_BOOLEANV, AL_GET_INTEGERV, AL_GET_FLOATV, AL_GET_DOUBLEV, AL_GET_STRING, AL_GET_ERROR,
    AL_IS_EXTENSION_PRESENT, AL_GET_PROC_ADDRESS, AL_GET_ENUM_VALUE, AL_LISTENERI, AL_LISTENERF, AL_LISTENER3F,
    AL_LISTENERFV, AL_GET_LISTENERI, AL_GET_LISTENERF, AL_GET_LISTENER3F, AL_GET_LISTENERFV, AL_GEN_SOURCES,
    AL_DELETE_SOURCES, AL_IS_SOURCE, AL_SOURCEI, AL_SOURCEF, AL_SOURCE3F, AL_SOURCEFV, AL_GET_SOURCEI,
    AL_GET_SOURCEF, AL_GET_SOURCEFV, AL_SOURCE_PLAYV, AL_SOURCE_PAUSEV, AL_SOURCE_STOPV, AL_SOURCE_PLAY,
    AL_SOURCE_PAUSE, AL_SOURCE_STOP, AL_GEN_BUFFERS, AL_DELETE_BUFFERS, AL_IS_BUFFER, AL_BUFFER_DATA,
    AL_GET_BUFFERI, AL_GET_BUFFERF, AL_SOURCE_QUEUE_BUFFERS, AL_SOURCE_UNQUEUE_BUFFERS, AL_DISTANCE_MODEL,
    AL_DOPPLER_FACTOR, AL_DOPPLER_VELOCITY, ALC_GET_STRING, ALC_GET_INTEGERV, ALC_OPEN_DEVICE,
    ALC_CLOSE_DEVICE, ALC_CREATE_CONTEXT, ALC_MAKE_CONTEXT_CURRENT, ALC_PROCESS_CONTEXT,
    ALC_GET_CURRENT_CONTEXT, ALC_GET_CONTEXTS_DEVICE, ALC_SUSPEND_CONTEXT, ALC_DESTROY_CONTEXT, ALC_GET_ERROR,
    ALC_IS_EXTENSION_PRESENT, ALC_GET_PROC_ADDRESS, ALC_GET_ENUM_VALUE, AL_SPEED_OF_SOUND,
    OPENAL_ENTRY_COUNT
};
static_assert(OPENAL_ENTRY_COUNT == 67, "the OpenAL table has 67 entries");

struct OpenALFunctions {
    void* entry[OPENAL_ENTRY_COUNT];
    template <class F>
    F get(OpenALEntry e) const {
        return reinterpret_cast<F>(entry[e]);
    }
};

// The library's name on this system when none is given.
extern const char* const kOpenALLibraryName;

// Loads the library (the default when name is null) once per process and resolves the
// table in order; false when the library or any entry is missing (the entries after the
// missing one stay null). Every load that found the library is matched by one unload; the
// library is freed with the last.
bool LoadOpenALLibrary(const char* name, OpenALFunctions* table);
void UnloadOpenALLibrary();
// Whether the library (the default when name is null) loads with every entry point.
bool OpenALLibraryLoads(const char* name);

}  // namespace WAVR
