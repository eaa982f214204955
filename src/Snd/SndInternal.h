// The sound engine's shared internals: the frame clock and options of the sound system, the
// instance, cache entry, class and level meter records, and the entry points the engine's
// files call in one another.
#pragma once
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Riff.h"
#include "Snd/Snd.h"
#include "Snd/SndDevice.h"

typedef Handle HSndScriptCode;
typedef Handle HSndScriptContext;
typedef Handle HDecodeTask;

struct CSoundImp;
namespace WAVR {
struct ConverterDescription;
}
struct CSndCacheImp;
struct SndFilter;

// ---- the sound system (SndSystem.cpp) ----

// One row of the quality presets.
struct SndPreset {
    u32 decodesInFlight;   // whole-sound decodes that may run before unimportant sounds wait
    u32 tickMs;            // envelope and category ticks
    u32 listenerSoftMs;    // listener interval, software mixing
    u32 listenerHardMs;    // listener interval, hardware mixing
    u32 decodeChunks;      // decode chunks per step
    float moveThreshold;   // squared units
    float turnThreshold;   // cosine
};
const SndPreset* SndGetPreset();

u32 SndGetNow();              // frame time, ms
u32 SndGetElapsedMs();        // of the last frame, at most 200
float SndGetNowSeconds();
float SndGetElapsedSeconds();
const float* SndGetListenerPosition();
float SndGetFarDistanceSquared();
float SndGetVoiceHeadroom();
void SndMarkListenerDue();
i32 SndGetCategoryAttenuation(u32 category);
u32 SndGetMixingMode();
u32 SndGetVoiceLimit();
bool SndIsAudible();          // the application is active or plays in the background
void SndFireHandler(u32 key);
RandomStream* SndGetRandom();  // the scripts' random stream
// The importance of a sound from its flags.
u32 SndImportance(u32 flags);

// Records of the pool of key-value records (sound variables and script value tables).
struct SndKeyValue {
    HashLinks links;
    u32 key;
    u32 value;
};
SndKeyValue* SndKeyValueAlloc();
void SndKeyValueFree(SndKeyValue* record);
// A key-value table: set inserts or overwrites, get answers 0 when absent.
struct SndValueTable {
    Hash<SndKeyValue> table;
    void Init();
    void Set(u32 key, u32 value);
    u32 Get(u32 key) const;
    void Clear();
};

// ---- sound classes and environments (SndClass.cpp, SndEnv.cpp) ----

struct SndClass {
    HashLinks links;
    u32 key;          // class id
    i32 volume;       // millibels
    i32 effects;      // reverb send, millibels
    u32 count;        // live instances
    u32 maxSounds;
    u32 allowance;
    u32 minSounds;
    u32 soundType;    // category for its sounds that name none
    u32 mode3d;       // 0..2
    u32 solo;
    u32 mute;
    char name[8];
};
SndClass* SndGetSoundClass(u32 id);
u32 SndClass3dFlags(u32 mode);  // 0: none, 1: 0x1400, 2: 0x1C00
void SndUpdateClassAllowances();
void SndClassesShutdown();

void SndUpdateEnvironment();
void SndOcclusionStep();
void SndOcclusionUpdate(CSoundImp* imp);
void SndSendSilentEnvironment();
void SndFadeOcclusionCeiling(u32 durationMs, float target);
void SndEnvShutdown();
// The environment last blended (for reports and tests).
const SndEnvironment* SndGetCurrentEnvironment();
extern const SndSoundEnvironment g_sndSoundEnvironmentDefault;

// ---- level meters (SndMeter.cpp) ----

struct SndFilter {
    u32 refs;          // kept on the last filter of a chain
    SndFormat format;
    u32 ringSize;
    u32 advance;       // readings to advance per read
    SndFilter* next;

    virtual ~SndFilter() = default;
    virtual void Start(const SndFormat* format, u32 n) = 0;
    virtual float Read() = 0;
    virtual void Process(const void* samples, u32 bytes) = 0;
    virtual void Rewind() = 0;
};
SndFilter* SndFilterCreateMeter(const void* argument);
void SndFilterChainStart(SndFilter* chain, const SndFormat* format, u32 n);
void SndFilterChainProcess(SndFilter* chain, const void* samples, u32 bytes);
void SndFilterChainRewind(SndFilter* chain);
void SndFilterChainSetAdvance(SndFilter* chain, u32 readings);
void SndFilterChainAddRef(SndFilter* chain);
void SndFilterChainRelease(SndFilter* chain);

// ---- instances and handles (SndInstance.cpp) ----

struct CSoundHandle : HandleObject {
    CSoundImp* imp;
    void DeletingDestroy(u32 flags) override;
};

struct CSoundImp {
    ListLink entryLink;
    ListLink zoneLink;
    PriQNode importanceNode;   // key: the complement of the importance
    PriQNode scriptNode;       // key: due time
    ListLink playingLink;
    ListLink envelopeLink;
    ListLink loopLink;
    SndPlayDesc desc;
    float distance2;
    CSoundHandle* handle;
    SndDeviceSound sound;
    HSndScriptContext script;
    CSndCacheImp* entry;
    u32 startTime;
    u32 lastTick;
    u32 lastEntryTick;
    HDecodeTask task;
    u32 streamBytes;           // charged to the cache for this instance's stream
    u32 parked;
    u32 played;  // the device sound has been started
    SndSoundEnvironment occlusion;
    float occlusionFactor;
    float occlusionTarget;
    u32 nextTestMs;            // due time of the next line-of-sight test
    u32 tested;                // a line-of-sight test has run
    SndClass* cls;
};

CSoundImp* SndImpCreate(CSndCacheImp* entry, CSoundHandle* handle, const SndPlayDesc* desc);
void SndImpDestroy(CSoundImp* imp);
bool SndImpStart(CSoundImp* imp);
bool SndImpPollStream(CSoundImp* imp);
void SndImpStartScript(CSoundImp* imp);
bool SndImpIsActive(CSoundImp* imp);
void SndImpComputeVolume(CSoundImp* imp);
void SndImpOnCategoryVolume(CSoundImp* imp, u32 category);
u32 SndImpCategory(const CSoundImp* imp);

void SndInstancesInit();
void SndInstancesReap();
void SndInstancesEnvelopeTick();
void SndInstancesSelectVoices();
void SndInstancesRunScripts();
void SndInstancesRestartScripts();
void SndInstancesDestroyVoices();   // every instance holding a voice or parked
void SndInstancesDestroyAll();
void SndInstancesFadeOut(u32 fadeMs);
void SndInstancesReapplyVolumes();
void SndInstancesOcclusion();
u32 SndInstancesPerf(u32 counter);
List<CSoundImp>* SndZoneList();
u32 SndPlayingCount();
// Every live instance, for reports and tests.
u32 SndInstanceCount();
CSoundImp* SndInstanceAt(u32 index);

// ---- the cache (SndCache.cpp) ----

struct CSndCacheImp {
    HashLinks hashLinks;
    ListLink allLink;
    ListLink pendingLink;
    ListLink idleLink;
    List<CSoundImp> instances;
    HFile file;
    u32 usable;
    SndFormat format;
    u32 flags;               // of the first request; SND_STREAMED when the sound streams
    SndDeviceSound sound;
    u32 charged;
    HSndScriptCode code;
    const void* data;        // locked file data while decoding or streaming
    u32 dataBytes;
    u32 decodedBytes;
    HDecodeTask task;
    SndFilter* meter;
    float level;
    wchar name[SND_NAME_CHARS + 1];
};

void SndCacheInit();
void SndCachePlay(const wchar* name, CSoundHandle* handle, u32 flags, const SndPlayDesc* desc);
void SndCacheUpdatePending();
void SndCacheEvict();
void SndCacheOnCategoryVolume(u32 category);
void SndCacheReleaseDeviceSounds();
void SndCacheShutdown();
void SndCacheAttachInstance(CSndCacheImp* entry, CSoundImp* imp);
void SndCacheDetachInstance(CSndCacheImp* entry, CSoundImp* imp);
void SndCacheReturnStreamBytes(CSndCacheImp* entry, u32 bytes);
void SndCacheChargeStreamBytes(CSndCacheImp* entry, u32 bytes);
SndDeviceSound SndCacheDuplicateDeviceSound(CSndCacheImp* entry);
HDecodeTask SndCacheStartStreamTask(CSndCacheImp* entry);
void SndCacheMarkFailed(CSndCacheImp* entry);
void SndCacheTickMeter(CSndCacheImp* entry, u32 readings);
bool SndCacheIsScript(const CSndCacheImp* entry);
u32 SndCacheBudget();
u32 SndCacheCharged();
// Replaces the budget chosen from the machine's memory (tests use small budgets).
void SndCacheSetBudget(u32 bytes);

// ---- scripts (SndScript.cpp) ----

HSndScriptCode SndScriptLoad(const wchar* name, HRiff riff);
HSndScriptContext SndScriptCreateContext(HSndScriptCode code, const float position[3], float range, u32 flags);
u32 SndScriptRun(HSndScriptContext context);
void SndScriptStop(HSndScriptContext context, u32 fadeMs);
void SndScriptSetPosition(HSndScriptContext context, const float position[3]);
void SndScriptSetVolume(HSndScriptContext context, float volume);
float SndScriptGetLevel(HSndScriptContext context);
void SndScriptRestart(HSndScriptContext context);
void SndScriptSetValue(HSndScriptContext context, u32 key, u32 value);
// Reads and clears the zone mark set since the last run; the preset index.
bool SndScriptTakeZoneMark(HSndScriptContext context, u32* preset);
bool SndScriptZonePreset(HSndScriptContext context, u32* preset);

// ---- music (SndMusic.cpp) ----

HMusic SndMusicRequest(const wchar* name, const SndPlayDesc* desc);
void SndMusicStep();
void SndMusicStopAll();           // every music object stopped with its fade, and destroyed
void SndMusicDestroyAll();        // at once, no fade
void SndMusicOnCategoryVolume();
void SndMusicSetMode(i32 mode);
void SndMusicSetMap(i32 map);
void SndMusicSetValues(i32 a, i32 b, i32 c);
// The state of the music behind a handle: 0 open .. 4 ended, 5 when it is gone.
u32 SndMusicStateOf(HMusic music);

// The external music library.
struct SndMusicStream {
    u32 token;
};
void SndMusicLibLoad();
void SndMusicLibUnload();
u32 SndMusicLibStart(const i32 state[6]);
void SndMusicLibStop(u32 token);
bool SndMusicLibGetFormat(u32 token, SndFormat* format);
u32 SndMusicLibRead(u32 token, void* buffer, u32 bytes);
i32 SndMusicLibGetVolume(u32 token);

// ---- the devices ----

// Test hook: the library output the sound library's device uses when no command-line
// variable chooses one, and the driver data passed to its start.
void WavrDeviceSetTestOutput(int outputType, const char* extraDriverData);
// Test hook: the OpenAL library whose absence the device reports when the sound library chose
// no sound by itself (null: the system's); the report may come again.
void WavrDeviceSetTestOpenALLibrary(const char* name);
// The library channel a device sound of the sound library's device plays on (0 before it
// plays), and its library sound (null once released).
u32 WavrDeviceChannelOf(SndDeviceSound sound);
void* WavrDeviceLibrarySoundOf(SndDeviceSound sound);
// The engine's MP3 decoder as the sound library's converter of WAV files that hold MPEG
// Layer III frames (SndWavrMp3.cpp); the device hands it to the library's system.
const WAVR::ConverterDescription* SndWavrMp3Converter();

// ---- the decode thread (SndThread.cpp) ----

typedef void (*SndDecodeCallback)(uintptr_t user);
u32 SndDecodeStartThread();
void SndDecodeStopThread();
HDecodeTask SndDecodeStart(HFile source, const void* data, u32 bytes, u32 flags, SndFilter* meter);
bool SndDecodeShouldStream(const void* data, u32 bytes, u32 flags);
HDecodeTask SndDecodeStartMusic(SndMusicStream* stream);
void SndDecodeFadeOut(SndDeviceSound sound, u32 durationMs, i32 baseMb);
bool SndDecodePoll(HDecodeTask* task, SndDeviceSound* sound, u32* bytes, SndFormat* format);
// The part of a streamed sound played (0..1, 0 when the task cannot tell): what its ring has
// taken, less what the device's play cursor still has ahead, against the sound's length.
float SndDecodeGetPlayTime(HDecodeTask task);
void SndDecodeOnFinished(HDecodeTask task, SndDecodeCallback callback, uintptr_t user);
void SndDecodeReap();
bool Mp3ReadAmpHeader(const u8** data, u32* bytes, u32 trim[2]);
u32 SndDecodesInFlight();
