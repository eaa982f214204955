// The sound engine: the client's only door into sound. Every function runs on the game thread.
// Sounds are played by file name (a path or a file-id name) as 2-D or positioned 3-D sounds,
// sorted into five volume categories and into sound classes, through the current output
// device (null, mute, DirectSound or the sound library's device).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

typedef Handle HSound;
typedef Handle HMusic;

// Play flags.
enum : u32 {
    SND_CATEGORY_MASK = 0x0000000F,   // category 0..4
    SND_LOOP = 0x00000010,
    SND_SINGLE = 0x00000020,          // not started while an instance of the same cached sound lives
    SND_NO_HANDLE = 0x00000040,       // fire and forget (not with SND_LOOP)
    SND_KEEP_OFFSET = 0x00000080,     // keep the given volume offset
    SND_PAN = 0x00000100,
    SND_FREQUENCY = 0x00000200,
    SND_3D = 0x00000400,
    SND_MOVABLE = 0x00000800,
    SND_RANGE = 0x00001000,           // own range
    SND_INTERFACE = 0x00002000,
    SND_TIMED = 0x00004000,           // plays for the duration
    SND_NO_INTERRUPT = 0x00008000,    // music: not interrupted by a new request
    SND_METERED = 0x00010000,
    SND_CLASS = 0x00040000,           // sound class id given
    SND_ENV_VOLUME = 0x00080000,
    SND_ENV_FREQUENCY = 0x00100000,
    SND_ENV_PAN = 0x00200000,
    SND_ENV_ANY = 0x00390000,         // metered or any envelope: on the envelope list
    SND_MUSIC_FILE = 0x10000000,      // music from its file, never from the music library
    SND_CREATED = 0x20000000,         // internal: the device sound has been created
    SND_STREAMED = 0x40000000,        // internal
    SND_HANDLELESS = 0x80000000,      // internal: has no handle
};

enum : u32 {
    SND_CATEGORIES = 5,
    SND_CATEGORY_MUSIC = 3,
    SND_MB_SILENT_NEG = 10000,        // -10000 millibels is silence
    SND_NAME_CHARS = 260,
    SND_DEFAULT_CLASS = 0xD2FA8D3Fu,
    SND_MUSIC_CLASS = 0x300A2B5Bu,
};
enum : i32 { SND_MB_SILENT = -10000 };

// Envelope points: {value, time in ms}; volume values are millibels, frequency and pan
// values floats.
struct SndEnvelopePoint {
    union {
        i32 mb;
        float value;
    };
    u32 time;
};
struct SndEnvelope {
    Array<SndEnvelopePoint> points;  // growth step 32
    u32 index;
    u32 elapsed;
};
enum : u32 { SND_ENV_VOLUME_INDEX = 0, SND_ENV_FREQUENCY_INDEX = 1, SND_ENV_PAN_INDEX = 2 };

// The play description. Holds arrays: set up with SndPlayDescInit, copied with
// SndPlayDescCopy and freed with SndPlayDescFree.
struct SndPlayDesc {
    u32 flags;
    i32 volumeOffset;   // with SND_KEEP_OFFSET, else 0; driven by the volume envelope
    i32 volume;         // the owner's, millibels
    i32 resultVolume;   // computed
    float pan;
    float frequency;    // factor of the format's rate, with SND_FREQUENCY
    float range;        // with SND_RANGE
    u32 duration;       // ms, with SND_TIMED
    float position[3];
    u32 classId;        // with SND_CLASS
    SndEnvelope envelopes[3];
};
void SndPlayDescInit(SndPlayDesc* desc);
void SndPlayDescFree(SndPlayDesc* desc);
void SndPlayDescCopy(SndPlayDesc* dst, const SndPlayDesc* src);

// ---- start-up and the frame ----
// The client start-up's sound step: the output choice from the command line ("nosound",
// "mute", "dsound", "sndasio", "sndwinmm", "sndfastbuf"), the category and environment
// settings files (data files 175192 and 175191), then SndInit(0).
void SndStartFromCommandLine();
void SndInit(u32 seed);
void SndShutdown();
void SndReinit();
void SndUpdate();
void SndSetWindow(void* window);
void* SndGetWindow();
// 0 automatic, 1 the sound library, 2 DirectSound, 3 mute, 4 none; read by the next SndInit.
void SndSetOutputDevice(u32 choice);

// ---- sounds ----
HSound SndCreate(const wchar* name, SndPlayDesc* desc);
HSound SndPlay(const wchar* name, u32 flags);
HSound SndPlay3d(const wchar* name, u32 flags, const float position[3], float range);
bool SndIsActive(HSound sound);
// The part of a playing sound already played (0..1); 0 when it does not play, has no device
// sound yet or streams.
float SndGetPlayTime(HSound sound);
bool SndSetPosition(HSound sound, const float position[3]);
void SndSetVolume(HSound sound, float volume);
void SndStop(HSound sound, u32 fadeMs);
void SndStopAll(u32 fadeMs);
float SndGetLevel(HSound sound);
void SndSetScriptValue(HSound sound, u32 key, u32 value);
void SndDetach(HSound sound);

// ---- listener, volumes and options ----
void SndSetListener(const float position[3], const float forward[3]);
void SndSetMasterVolume(float volume);
void SndSetCategoryVolume(u32 category, float volume);
void SndFadeCategoryVolume(u32 category, u32 durationMs, float target);
float SndGetCategoryVolume(u32 category);
void SndSetQualityLevel(i32 level);
i32 SndGetQualityLevel();
void SndSetHardwareMixing(bool on);
bool SndGetHardwareMixing();
void SndSetEnvironmentEffects(bool on);
// The line test that muffles a positioned sound behind walls: 1 when the line from the
// listener to the sound hits something (with the hit's fraction of the line), 0 when it is
// clear, -1 when there is no map to test against. The map registers it; without it nothing
// occludes.
typedef int (*SndOcclusionLine)(const float from[3], const float to[3], float* hitFraction);
void SndSetOcclusionLine(SndOcclusionLine line);
bool SndGetEnvironmentEffects();
void SndSetBackgroundSound(bool on);
bool SndGetBackgroundSound();
void SndSetAppActive(bool active);
bool SndHas3dHardware();
bool SndHasEax();
u32 SndGetSpeakerConfig();
void SndSetSpeakerOverride(u32 option);
u32 SndGetSpeakerOverride();
void SndResetOptions();
void SndSet3dSettings(float rolloff, float nearFactor, float distanceScale, float defaultRange);
void SndLoadCategoryFile(const wchar* name);
bool SndLoadEaxFile(const wchar* name);

// ---- variables, music state and handlers ----
void SndSetVariable(u32 nameHash, u32 value);
u32 SndGetVariable(u32 nameHash);
void SndSetMusicState(u32 mode, u32 track);
u32 SndGetMusicMode();
void SndSetCurrentMap(u32 mapId);
typedef void (*SndHandlerProc)(uintptr_t parameter);
void SndRegisterHandler(SndHandlerProc callback, u32 key, uintptr_t parameter);
void SndUnregisterHandler(u32 key);
u32 SndGetMusicLibraryState();
u32 SndGetPerfValue(u32 counter);

// Sound variables with fixed meanings.
enum : u32 {
    SND_VAR_MUSIC_MODE = 0x4DD95B92u,
    SND_VAR_MUSIC_TRACK = 0x9735747Cu,
    SND_VAR_MAP = 0x9F0460BAu,
    SND_VAR_RESET = 0x30001F5Eu,       // reset at start-up
    SND_VAR_ASIO = 0x30027BEAu,        // "sndasio"
    SND_VAR_WINMM = 0x30311CD0u,       // "sndwinmm"
    SND_VAR_FAST_BUFFERS = 0x636FFF0Fu,  // "sndfastbuf"
};

// ---- music ----
void SndMusicSetVolume(HMusic music, float volume);
bool SndMusicIsAlive(HMusic music);
void SndStopMusic(u32 fadeMs);

// ---- helpers ----
i32 SndLinearToMillibels(float volume);
float SndMillibelsToLinear(i32 mb);
u32 SndPackClassName(const wchar* name);
