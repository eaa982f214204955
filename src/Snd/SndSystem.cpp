// The sound system: start-up and shut-down, the output choice, the per-frame step, the
// options, categories and their fades, the listener, sound variables and handlers.
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Pool.h"
#include "Exe/ExeTime.h"
#include "Exe/OsSysInfo.h"
#include "Snd/SndInternal.h"

// Holds the sound system's whole state in one object, reached through S(), and steps it once a
// frame in SndUpdate. SndInit and SndReinit choose a device and start it and the decode thread; if
// either fails, SndShutdown puts the null device in place, so later calls still have something to
// talk to. SndPlay, SndPlay3d and the scripts all start sounds through SndCreate. Later calls find
// the live sound through its handle, which points to nothing once the sound has ended or was
// detached.
static const u32 s_voicesPerLevel[5] = {28, 36, 44, 60, 92};

// Picked by quality level 0 to 4, like the voice counts above; SndSetQualityLevel must keep its
// index inside both tables.
static const SndPreset s_presets[5] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.9702957f},
    {8, 60, 150, 50, 6, 900.0f, 0.9743701f},
    {10, 40, 100, 0, 8, 576.0f, 0.9781476f},
    {12, 30, 50, 0, 10, 324.0f, 0.9816272f},
    {14, 20, 25, 0, 12, 144.0f, 0.9848077f},
};

struct SndCategory {
    float master;
    // Both ends of the fade are linear and leave out the master factor, which CategoryFadeStep
    // multiplies in.
    float fadeStart;
    float fadeTarget;
    u32 fadeStartTime;
    u32 fadeEndTime;
    // The faded value times master, in millibels. The volume option is kept apart in baseMb and
    // added by SndGetCategoryAttenuation.
    i32 mb;
    u32 fading;
};

struct SndHandler {
    HashLinks links;
    u32 key;
    SndHandlerProc proc;
    uintptr_t parameter;
};

namespace {
// The one instance is made by S() and never freed, so it outlives SndShutdown, and options set
// before SndInit are kept.
struct SndSystemState {
    // The quality level and the mixing mode are also read by the decode thread (the
    // DirectSound device places the buffers it creates by them).
    std::atomic<i32> quality{2};
    SndPreset preset = s_presets[2];
    u32 voiceLimit = 32;
    std::atomic<u32> mixingMode{2};
    u32 appActive = 1;
    // The smoothed free share of the voices: 1 when none play, sinking towards 0 as the limit is
    // reached.
    float headroom = 1.0f;
    u32 hardwareMixing = 0;
    u32 envEffects = 0;
    u32 backgroundSound = 0;
    u32 speakerOption = 0;
    u32 outputChoice = 0;
    SndCategory categories[SND_CATEGORIES];
    i32 baseMb[SND_CATEGORIES];
    float listenerPos[3] = {0, 0, 0};
    float listenerFwd[3] = {0, 1, 0};
    // Except on the sound library's device, a push needs both this and listenerDue: new data from
    // SndSetListener and the time to send it.
    u32 listenerChanged = 0;
    u32 listenerDue = 0;
    u32 listenerPushTime = 0;
    float farDistance2 = 0;
    u32 now = 0;
    u32 elapsed = 0;
    u32 categoryTick = 0;
    SndDevice* device = nullptr;
    void* window = nullptr;
    RandomStream random{};
    Pool kvPool;
    // The one pool for sound variables and for the value tables of all scripts.
    Pool handlerPool;
    Pool handlePool;
    Hash<SndKeyValue> variables;
    Hash<SndHandler> handlers;
    bool tablesReady = false;
};
}  // namespace

static SndSystemState& S() {
    // Built on first use, so any call may come first. The defaults and the null device are in
    // place before the first caller gets the pointer.
    static SndSystemState* s = [] {
        SndSystemState* st = new SndSystemState();
        for (u32 c = 0; c < SND_CATEGORIES; c++) {
            st->categories[c] = {1.0f, 1.0f, 1.0f, 0, 0, 0, 0};
            st->baseMb[c] = SndLinearToMillibels(0.8f);
        }
        st->device = SndNullDeviceInstance();
        return st;
    }();
    return *s;
}

static void EnsureTables() {
    SndSystemState& s = S();
    // Variables can be set before SndInit, as SndStartFromCommandLine does, so each user of the
    // tables calls this first. SndShutdown empties the tables but leaves them initialised.
    if (s.tablesReady) return;
    s.variables.Init((i32)offsetof(SndKeyValue, links), 64);
    s.handlers.Init((i32)offsetof(SndHandler, links), 16);
    s.tablesReady = true;
}

// ---- small helpers ----

i32 SndLinearToMillibels(float volume) {
    // Written as a negated test so that NaN fails too.
    if (!(volume >= 0.0f && volume <= 1.0f)) EdAssertFail("volume >= 0 && volume <= 1", "SndSystem", 101);
    // Catches 0 before the logarithm, which would give minus infinity.
    if (volume < 0.01f) return SND_MB_SILENT;
    // 1.0 gives 0 and 0.5 gives -602; the cast cuts towards zero.
    i32 mb = (i32)(2000.0f * std::log10(volume));
    if (mb > 0) EdAssertFail("mb <= 0", "SndSystem", 104);
    return mb;
}

// The inverse of SndLinearToMillibels apart from its rounding: -602 gives about 0.5.
float SndMillibelsToLinear(i32 mb) { return std::pow(10.0f, (float)mb * 0.0005f); }

static float SystemClamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

u32 SndImportance(u32 flags) {
    // The first match wins. A loop outranks every category, and categories 2 to 4 outrank the
    // interface flag, which outranks category 1.
    if (flags & SND_LOOP) return 6;
    u32 category = flags & SND_CATEGORY_MASK;
    if (category == 4) return 5;
    if (category == 3) return 4;
    if (category == 2) return 3;
    if (flags & SND_INTERFACE) return 2;
    if (category == 1) return 1;
    return 0;
}

const SndPreset* SndGetPreset() { return &S().preset; }
u32 SndGetNow() { return S().now; }
u32 SndGetElapsedMs() { return S().elapsed; }
float SndGetNowSeconds() { return (float)S().now * 0.001f; }
float SndGetElapsedSeconds() { return (float)S().elapsed * 0.001f; }
const float* SndGetListenerPosition() { return S().listenerPos; }
float SndGetFarDistanceSquared() { return S().farDistance2; }
float SndGetVoiceHeadroom() { return S().headroom; }
// Asks for a push in the next SndUpdate, which may still put it off at the low quality levels.
void SndMarkListenerDue() { S().listenerDue = 1; }
u32 SndGetMixingMode() { return S().mixingMode; }
u32 SndGetVoiceLimit() { return S().voiceLimit; }
bool SndIsAudible() { return S().appActive || S().backgroundSound; }
RandomStream* SndGetRandom() { return &S().random; }
SndDevice* SndGetDevice() { return S().device; }
bool SndIsNullDevice() { return S().device == SndNullDeviceInstance(); }
void SndSetWindow(void* window) { S().window = window; }
void* SndGetWindow() { return S().window; }
// Only notes the choice; the device changes at the next SndInit or SndReinit.
void SndSetOutputDevice(u32 choice) { S().outputChoice = choice; }

i32 SndGetCategoryAttenuation(u32 category) {
    if (category >= SND_CATEGORIES) EdAssertFail("category < 5", "SndSystem", 150);
    // Adding millibels multiplies the factors: -602 and -193 make -795, about 0.4, as 0.5 times
    // 0.8 does.
    return S().categories[category].mb + S().baseMb[category];
}

// ---- the key-value records ----

SndKeyValue* SndKeyValueAlloc() {
    SndKeyValue* r = (SndKeyValue*)S().kvPool.Alloc(sizeof(SndKeyValue), "SndKeyValue");
    HashLinks::Init(&r->links);
    r->key = r->value = 0;
    return r;
}

void SndKeyValueFree(SndKeyValue* record) { S().kvPool.Free(record); }

void SndValueTable::Init() { table.Init((i32)offsetof(SndKeyValue, links), 8); }

void SndValueTable::Set(u32 key, u32 value) {
    // An existing key is overwritten in place, so a table holds one record for each key.
    SndKeyValue* r = table.Find(key);
    if (!r) {
        r = SndKeyValueAlloc();
        r->key = key;
        table.Add(r, key);
    }
    r->value = value;
}

u32 SndValueTable::Get(u32 key) const {
    const SndKeyValue* r = table.Find(key);
    // A key that was never set reads as 0 and cannot be told from a stored 0.
    return r ? r->value : 0;
}

void SndValueTable::Clear() {
    while (SndKeyValue* r = table.First()) {
        // The links lie inside the record, so it leaves the table before its memory goes back to
        // the pool.
        table.Remove(r);
        SndKeyValueFree(r);
    }
    table.Destruct();
}

// ---- sound handles ----

void CSoundHandle::DeletingDestroy(u32 flags) {
    CSoundImp* live = imp;
    // Both directions are cut before anything is destroyed, so the sound cannot reach back to a
    // handle that is going away.
    imp = nullptr;
    if (live) {
        live->handle = nullptr;
        live->desc.flags |= SND_HANDLELESS;
        // A plain sound plays on without its handle. A loop or a script would have nobody left to
        // stop it and ends here.
        if ((live->desc.flags & SND_LOOP) || live->script) SndImpDestroy(live);
    }
    Destruct();
    // The object was built with placement new in a pool block, so the destructor is called by hand
    // and the block is freed separately, when bit 0 asks for it.
    this->~CSoundHandle();
    if (flags & 1) S().handlePool.Free(this);
}

static CSoundImp* ImpOf(HSound sound) {
    if (!sound) return nullptr;
    CSoundHandle* h = (CSoundHandle*)HandleGetObject(sound, HandleKey("asnd"));
    // Null also stands for a sound that has ended, was detached or never started; callers take
    // that as nothing to do.
    return h ? h->imp : nullptr;
}

// ---- options ----

static void RecomputeVoiceLimit() {
    SndSystemState& s = S();
    u32 voices = s_voicesPerLevel[s.quality];
    // Mode 2 takes the level's full count. Mode 0 is also held to the device's 3-D channels: 32
    // channels at level 2 give 32, not 44. Mode 1 gets the lowest level's 28.
    if (s.mixingMode == 2)
        s.voiceLimit = voices;
    else if (s.mixingMode == 0) {
        u32 hw = s.device->Get3dChannelCount();
        s.voiceLimit = hw < voices ? hw : voices;
    } else
        s.voiceLimit = s_voicesPerLevel[0];
}

static void RecomputeMixingMode() {
    SndSystemState& s = S();
    if (s.hardwareMixing) {
        // Asks the current device, so the answer can differ once another device has started;
        // SndInit therefore calls this again after Init.
        s.mixingMode = s.device->Get2dChannelCount() > 27 ? 0 : 1;
    } else {
        s.mixingMode = 2;
        SndSetEnvironmentEffects(false);
    }
}

void SndSetQualityLevel(i32 level) {
    SndSystemState& s = S();
    // The two tests limit the level to 0 to 4, the range of both tables.
    if (level < 1) level = 0;
    if (level > 3) level = 4;
    if (level == s.quality) return;
    s.quality = level;
    s.preset = s_presets[level];
    RecomputeVoiceLimit();
}

i32 SndGetQualityLevel() { return S().quality; }

void SndSetHardwareMixing(bool on) {
    SndSystemState& s = S();
    u32 value = on ? 1 : 0;
    bool changed = value != s.hardwareMixing;
    s.hardwareMixing = value;
    // Comes before SndReinit, which picks the device by the mixing mode.
    RecomputeMixingMode();
    if (!SndIsNullDevice() && changed) SndReinit();
}

bool SndGetHardwareMixing() { return S().hardwareMixing != 0; }

void SndSetEnvironmentEffects(bool on) {
    S().envEffects = on ? 1 : 0;
    if (!on) SndSendSilentEnvironment();
}

bool SndGetEnvironmentEffects() { return S().envEffects != 0; }
void SndSetBackgroundSound(bool on) { S().backgroundSound = on ? 1 : 0; }
bool SndGetBackgroundSound() { return S().backgroundSound != 0; }

void SndSetAppActive(bool active) {
    S().appActive = active ? 1 : 0;
    // SndIsAudible may have changed its answer, so the volumes of sounds and music are worked out
    // again.
    SndInstancesReapplyVolumes();
    SndMusicOnCategoryVolume();
}

bool SndHas3dHardware() { return S().device->Get3dChannelCount() > 15; }
bool SndHasEax() { return S().device->GetEaxLevel() != 0; }
u32 SndGetSpeakerConfig() { return S().device->GetSpeakerConfig(); }

void SndSetSpeakerOverride(u32 option) {
    SndSystemState& s = S();
    bool changed = option != s.speakerOption;
    s.speakerOption = option;
    RecomputeMixingMode();
    // The device is given the speaker option just before its Init, so a change needs a restart;
    // the null device needs none.
    if (!SndIsNullDevice() && changed) SndReinit();
}

u32 SndGetSpeakerOverride() { return S().speakerOption; }

// Can restart the output twice, once for the mixing change and once for the speaker change.
void SndResetOptions() {
    SndSetBackgroundSound(false);
    SndSetHardwareMixing(false);
    SndSetEnvironmentEffects(false);
    SndSetQualityLevel(2);
    SndSetSpeakerOverride(0);
    for (u32 c = 0; c < SND_CATEGORIES; c++) SndSetCategoryVolume(c, 0.8f);
}

void SndSet3dSettings(float rolloff, float nearFactor, float distanceScale, float defaultRange) {
    if (!(rolloff >= 0.0f && rolloff <= 10.0f)) EdAssertFail("rolloff >= 0 && rolloff <= 10", "SndSystem", 290);
    float far = distanceScale * defaultRange;
    // Kept squared, so it can be compared with squared distances without a root. SndInit's values
    // give a distance of 108000.
    S().farDistance2 = far * far;
    SndMarkListenerDue();
    S().device->Set3dSettings(rolloff, nearFactor, distanceScale, defaultRange);
}

// ---- categories ----

static void OnCategoryChanged(u32 category) {
    // Goes to the cache for every category; the music additionally has to be told itself.
    SndCacheOnCategoryVolume(category);
    if (category == SND_CATEGORY_MUSIC) SndMusicOnCategoryVolume();
}

void SndSetMasterVolume(float volume) {
    SndSystemState& s = S();
    volume = SystemClamp01(volume);
    for (u32 c = 0; c < SND_CATEGORIES; c++) {
        SndCategory* r = &s.categories[c];
        r->master = volume;
        // Recomputed by the next fade step.
        if (!r->fading) {
            r->fadeStartTime = r->fadeEndTime = s.now;
            r->fadeStart = r->fadeTarget;
            r->fading = 1;
        }
    }
    // Sets the tick back by one interval, so the next step works at once.
    s.categoryTick = s.now - s.preset.tickMs;
}

void SndSetCategoryVolume(u32 category, float volume) {
    if (category >= SND_CATEGORIES) EdAssertFail("category < 5", "SndSystem", 322);
    i32 mb = SndLinearToMillibels(SystemClamp01(volume));
    // Compares the rounded millibels, so a change too small to matter does not disturb the playing
    // sounds.
    if (mb == S().baseMb[category]) return;
    S().baseMb[category] = mb;
    OnCategoryChanged(category);
}

void SndFadeCategoryVolume(u32 category, u32 durationMs, float target) {
    SndSystemState& s = S();
    if (category >= SND_CATEGORIES) EdAssertFail("category < 5", "SndSystem", 331);
    if (!(target >= 0.0f && target <= 1.0f)) EdAssertFail("target >= 0 && target <= 1", "SndSystem", 332);
    SndCategory* r = &s.categories[category];
    // The fade runs on the values before the master factor, which the step applies.
    float current = SndMillibelsToLinear(r->mb);
    // mb includes the master, so that is divided out again: master 0.5 at -602 gives a start of
    // about 1.0. With a master of 0 nothing can be recovered, and the last target is used.
    r->fadeStart = r->master > 0.0f ? SystemClamp01(current / r->master) : r->fadeTarget;
    r->fadeTarget = target;
    r->fadeStartTime = s.now;
    // A duration of 0 makes the next fade step land on the target.
    r->fadeEndTime = s.now + durationMs;
    r->fading = 1;
}

float SndGetCategoryVolume(u32 category) {
    if (category >= SND_CATEGORIES) EdAssertFail("category < 5", "SndSystem", 344);
    // Gives the option's volume without fades or master. Rounding shows: 0.8 is stored as -193 and
    // comes back as about 0.801.
    return SystemClamp01(SndMillibelsToLinear(S().baseMb[category]));
}

static void CategoryFadeStep() {
    SndSystemState& s = S();
    if (s.now - s.categoryTick < s.preset.tickMs) return;
    s.categoryTick = s.now;
    for (u32 c = 0; c < SND_CATEGORIES; c++) {
        SndCategory* r = &s.categories[c];
        if (!r->fading) continue;
        float value;
        // The signed difference gives the right order even when the millisecond clock wraps
        // between the two times.
        if ((i32)(s.now - r->fadeEndTime) >= 0) {
            value = r->fadeTarget;
            r->fading = 0;
        } else {
            u32 span = r->fadeEndTime - r->fadeStartTime;
            if (span <= 1) span = 1;
            // From 1.0 to 0.0 over 2000 ms, 500 ms in gives 0.75.
            value = r->fadeStart + (float)(s.now - r->fadeStartTime) / (float)span * (r->fadeTarget - r->fadeStart);
            value = SystemClamp01(value);
        }
        r->mb = SndLinearToMillibels(SystemClamp01(value * r->master));
        OnCategoryChanged(c);
    }
}

// ---- the listener ----

void SndSetListener(const float position[3], const float forward[3]) {
    SndSystemState& s = S();
    float dx = position[0] - s.listenerPos[0], dy = position[1] - s.listenerPos[1], dz = position[2] - s.listenerPos[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    float cosine = forward[0] * s.listenerFwd[0] + forward[1] * s.listenerFwd[1] + forward[2] * s.listenerFwd[2];
    // Measured from the last accepted place, so small steps add up until they pass. The distance
    // is squared: a threshold of 576 means more than 24 units.
    if (d2 > s.preset.moveThreshold || std::fabs(cosine) < s.preset.turnThreshold) {
        memcpy(s.listenerPos, position, sizeof s.listenerPos);
        memcpy(s.listenerFwd, forward, sizeof s.listenerFwd);
    }
    // Set even when the old place was kept, since a fresh call is what allows the next push.
    s.listenerChanged = 1;
}

// ---- variables and handlers ----

void SndSetVariable(u32 nameHash, u32 value) {
    EnsureTables();
    SndKeyValue* r = S().variables.Find(nameHash);
    if (!r) {
        r = SndKeyValueAlloc();
        r->key = nameHash;
        S().variables.Add(r, nameHash);
    }
    // Stored before the music is told below, so anything it reads back is already the new value.
    r->value = value;
    if (nameHash == SND_VAR_MUSIC_MODE) SndMusicSetMode((i32)value);
    if (nameHash == SND_VAR_MAP) SndMusicSetMap((i32)value);
}

u32 SndGetVariable(u32 nameHash) {
    EnsureTables();
    const SndKeyValue* r = S().variables.Find(nameHash);
    return r ? r->value : 0;
}

void SndSetMusicState(u32 mode, u32 track) {
    SndSetVariable(SND_VAR_MUSIC_MODE, mode);
    SndSetVariable(SND_VAR_MUSIC_TRACK, track);
}

u32 SndGetMusicMode() { return SndGetVariable(SND_VAR_MUSIC_MODE); }
void SndSetCurrentMap(u32 mapId) { SndSetVariable(SND_VAR_MAP, mapId); }

void SndRegisterHandler(SndHandlerProc callback, u32 key, uintptr_t parameter) {
    // Checked here because SndFireHandler calls the pointer without a test.
    if (!callback) EdAssertFail("callback", "SndSystem", 433);
    EnsureTables();
    SndHandler* h = (SndHandler*)S().handlerPool.Alloc(sizeof(SndHandler), "SndHandler");
    HashLinks::Init(&h->links);
    h->key = key;
    h->proc = callback;
    h->parameter = parameter;
    S().handlers.Add(h, key);
}

void SndUnregisterHandler(u32 key) {
    EnsureTables();
    SndHandler* h = S().handlers.Find(key);
    if (!h) return;
    // Removed from the table first, as its links lie in the block being freed.
    S().handlers.Remove(h);
    S().handlerPool.Free(h);
}

void SndFireHandler(u32 key) {
    EnsureTables();
    SndHandler* h = S().handlers.Find(key);
    // The record is not touched after the call, so a handler may unregister itself. An unknown key
    // does nothing.
    if (h) h->proc(h->parameter);
}

static void FreeVariablesAndHandlers() {
    SndSystemState& s = S();
    // Without this test First would run on tables that were never initialised.
    if (!s.tablesReady) return;
    while (SndKeyValue* r = s.variables.First()) {
        s.variables.Remove(r);
        SndKeyValueFree(r);
    }
    while (SndHandler* h = s.handlers.First()) {
        s.handlers.Remove(h);
        s.handlerPool.Free(h);
    }
}

u32 SndGetPerfValue(u32 counter) {
    // Counters 0 to 2 come from the instances and 4 from the decoder; 3 and anything above 4 read
    // as 0.
    if (counter == 4) return SndDecodesInFlight();
    if (counter > 2) return 0;
    return SndInstancesPerf(counter);
}

// ---- start-up and shut-down ----

static SndDevice* DeviceOrNull(SndDevice* device) { return device ? device : SndNullDeviceInstance(); }

static void ReportDevice() {
    SndDevice* d = S().device;
    LogPrintf(0, "Sound device: %s (%s), %u 2-D and %u 3-D channels, EAX level %u", d->GetDeviceName(),
              d->GetVendorName(), d->Get2dChannelCount(), d->Get3dChannelCount(), d->GetEaxLevel());
    OsSetSoundInfo(d->GetDeviceName(), d->GetVendorName(), d->Get2dChannelCount(), d->Get3dChannelCount(),
                   d->GetEaxLevel());
}

void SndInit(u32 seed) {
    SndSystemState& s = S();
    EnsureTables();
    s.now = ExeTimeGetMs();
    s.categoryTick = s.now;
    SndSetVariable(SND_VAR_RESET, 0);
    // A seed other than 0 makes the random draws repeatable; 0 asks for a fresh one.
    if (seed == 0) seed = RandomU32();
    s.random.Seed(seed);
    SndCacheInit();
    SndInstancesInit();
    for (u32 c = 0; c < SND_CATEGORIES; c++) {
        SndCategory* r = &s.categories[c];
        r->fadeTarget = 1.0f;
        r->fading = 0;
        // The value stands at the target now, whatever a fade or the master had left.
        r->mb = SndLinearToMillibels(SystemClamp01(r->master));
    }
    // With no choice made, the mixing mode decides. An unknown choice leaves at once with the null
    // device, so no decode thread is started.
    switch (s.outputChoice) {
        case 0: s.device = DeviceOrNull(s.mixingMode == 2 ? WavrDeviceInstance() : DsDeviceInstance()); break;
        case 1: s.device = DeviceOrNull(WavrDeviceInstance()); break;
        case 2: s.device = DeviceOrNull(DsDeviceInstance()); break;
        case 3: s.device = DeviceOrNull(MuteDeviceInstance()); break;
        default: s.device = SndNullDeviceInstance(); return;
    }
    // Must come before Init, so the device starts with the chosen speakers.
    s.device->SetSpeakerOverride(s.speakerOption);
    if (!s.device->Init()) {
        LogPrintf(2, "Sound failed to init");
        SndShutdown();
        return;
    }
    if (!SndDecodeStartThread()) {
        LogPrintf(2, "Sound decode thread failed to init");
        SndShutdown();
        return;
    }
    // The channel counts come from the started device, and the voice limit depends on the mode, so
    // these two run after Init and in this order.
    RecomputeMixingMode();
    RecomputeVoiceLimit();
    SndSet3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
    const float origin[3] = {0, 0, 0}, ahead[3] = {0, 1, 0};
    SndSetListener(origin, ahead);
    // Together with SndSetListener above this makes both conditions true, so the first SndUpdate
    // can push the listener.
    SndMarkListenerDue();
    ReportDevice();
    SndSetVariable(SND_VAR_MUSIC_MODE, 0);
    SndSetVariable(SND_VAR_MUSIC_TRACK, 0);
    SndSetVariable(SND_VAR_MAP, 0);
}

void SndStartFromCommandLine() {
    // The first flag found wins, so a no-sound request beats every other output flag.
    if (ParamGetFlag(PARAM_NOSOUND))
        SndSetOutputDevice(4);
    else if (ParamGetFlag(PARAM_MUTE))
        SndSetOutputDevice(3);
    else if (ParamGetFlag(PARAM_DSOUND))
        SndSetOutputDevice(2);
    else if (ParamGetFlag(PARAM_SNDASIO)) {
        // The variable is set before SndInit starts the device, and SndInit does not clear it.
        SndSetVariable(SND_VAR_ASIO, 1);
        SndSetOutputDevice(1);
    } else if (ParamGetFlag(PARAM_SNDWINMM)) {
        SndSetVariable(SND_VAR_WINMM, 1);
        SndSetOutputDevice(1);
    } else if (ParamGetFlag(PARAM_SNDFASTBUF)) {
        // Leaves the output choice alone, so the mixing mode still picks the device.
        SndSetVariable(SND_VAR_FAST_BUFFERS, 1);
    }
    wchar categories[FILE_ID_NAME_CHARS], environments[FILE_ID_NAME_CHARS];
    FileMakeIdName(175192, categories);
    FileMakeIdName(175191, environments);
    SndLoadCategoryFile(categories);
    SndLoadEaxFile(environments);
    SndInit(0);
}

void SndShutdown() {
    SndSystemState& s = S();
    // Also runs after a failed start. The sounds and music go before the cache, and the decode
    // thread stops before the cache and the device it works with are shut down.
    FreeVariablesAndHandlers();
    SndInstancesDestroyAll();
    SndMusicDestroyAll();
    s.device->ClearFailed();
    SndDecodeStopThread();
    SndCacheShutdown();
    if (SndPlayingCount() != 0) EdAssertFail("playing list empty", "SndSystem", 543);
    s.device->Shutdown();
    SndEnvShutdown();
    SndClassesShutdown();
    // Later calls reach the null device instead of one that has been shut down.
    s.device = SndNullDeviceInstance();
    // No value table may still hold a record from this pool here, as its memory goes away.
    s.kvPool.Destruct();
}

void SndReinit() {
    SndSystemState& s = S();
    // Unlike SndShutdown this keeps scripts, variables, handlers and options; only what belongs to
    // the old device is given up.
    SndInstancesRestartScripts();
    SndInstancesDestroyVoices();
    SndMusicDestroyAll();
    s.device->ClearFailed();
    SndDecodeStopThread();
    // The cached device sounds belong to the old device and have to be released before its
    // Shutdown.
    SndCacheReleaseDeviceSounds();
    s.device->Shutdown();
    // A muted output stays muted; otherwise DirectSound for hardware mixing, else the sound
    // library.
    if (s.outputChoice == 3)
        s.device = DeviceOrNull(MuteDeviceInstance());
    else if (s.outputChoice == 2 || s.mixingMode != 2)
        s.device = DeviceOrNull(DsDeviceInstance());
    else
        s.device = DeviceOrNull(WavrDeviceInstance());
    s.device->SetSpeakerOverride(s.speakerOption);
    if (!s.device->Init()) {
        LogPrintf(2, "Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    if (!SndDecodeStartThread()) {
        LogPrintf(2, "Sound decode thread failed to re-initialize");
        SndShutdown();
        return;
    }
    RecomputeVoiceLimit();
    SndSet3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
    const float origin[3] = {0, 0, 0}, ahead[3] = {0, 1, 0};
    // Written directly, because SndSetListener would skip a change below its thresholds.
    memcpy(s.listenerPos, origin, sizeof origin);
    memcpy(s.listenerFwd, ahead, sizeof ahead);
    SndMarkListenerDue();
}

// ---- the frame ----

static void HeadroomStep() {
    SndSystemState& s = S();
    float load = 0.0f;
    // A limit of 0 counts as no load and avoids the division.
    if (s.voiceLimit) load = (float)(SndInstancesPerf(0)) / (float)s.voiceLimit;
    load = SystemClamp01(load);
    float goal = 1.0f - load;
    float dt = SndGetElapsedSeconds();
    // Differences of up to 0.1 are left alone, so the headroom does not waver with each sound that
    // starts or ends.
    if (goal > s.headroom + 0.1f) {
        float d = goal - s.headroom;
        // Recovers by at most 0.03 a second but falls below by up to 0.5 a second: a full load
        // takes 0.1 off within 200 ms and gives it back over several seconds.
        s.headroom += dt * (d < 0.03f ? d : 0.03f);
    } else if (goal < s.headroom - 0.1f) {
        float d = s.headroom - goal;
        s.headroom -= dt * (d < 0.5f ? d : 0.5f);
    }
    s.headroom = SystemClamp01(s.headroom);
}

void SndUpdate() {
    SndSystemState& s = S();
    u32 now = ExeTimeGetMs();
    s.elapsed = now - s.now;
    // After a long stall the frame counts as 200 ms, so steps built on the elapsed time do not
    // leap. The clock itself is not held back.
    if (s.elapsed >= 200) s.elapsed = 200;
    s.now = now;
    SndDecodeReap();
    SndInstancesReap();
    SndCacheUpdatePending();
    SndInstancesRunScripts();
    u32 sincePush = s.now - s.listenerPushTime;
    // Mode 2 and the hardware modes each have their own push interval in the preset.
    if (s.mixingMode == 2) {
        // At the low levels a push asked for early waits for the interval.
        if (sincePush >= s.preset.listenerSoftMs) s.listenerDue = 1;
        else if (s.quality < 2) s.listenerDue = 0;
    } else if (sincePush >= s.preset.listenerHardMs) {
        s.listenerDue = 1;
    }
    bool libraryDevice = s.device == WavrDeviceInstance() && s.device;
    // The sound library's device is pushed every frame, the others only when due and changed. For
    // the mute device this push is also what moves its sounds along.
    if (libraryDevice || (s.listenerDue && s.listenerChanged)) {
        s.device->SetListener(s.listenerPos, s.listenerFwd);
        SndUpdateEnvironment();
        SndInstancesSelectVoices();
        // Cleared after the calls above, so a request they make for another push is covered by
        // this one.
        s.listenerDue = 0;
        s.listenerChanged = 0;
        s.listenerPushTime = s.now;
    }
    SndInstancesEnvelopeTick();
    SndOcclusionStep();
    SndMusicStep();
    CategoryFadeStep();
    SndCacheEvict();
    HeadroomStep();
    SndUpdateClassAllowances();
    s.device->Update();
    // A device can fail while running. Shutting down here swaps in the null device, and the next
    // frames go on in silence.
    if (s.device->HasFailed()) {
        LogPrintf(2, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
}

// ---- playing ----

void SndPlayDescInit(SndPlayDesc* desc) {
    memset((void*)desc, 0, sizeof(*desc));
    // The arrays need their grow step after the clearing; each description set up here has to be
    // given to SndPlayDescFree.
    for (SndEnvelope& e : desc->envelopes) e.points.InitGrow32();
}

void SndPlayDescFree(SndPlayDesc* desc) {
    for (SndEnvelope& e : desc->envelopes) e.points.FreeStorage();
}

// dst must already be initialised, because its envelope arrays are kept and reused. They are set
// aside, the whole struct is copied over, and then they are put back and filled with src's points;
// without this both descriptions would own the same storage.
void SndPlayDescCopy(SndPlayDesc* dst, const SndPlayDesc* src) {
    SndEnvelope saved[3];
    for (u32 i = 0; i < 3; i++) memcpy((void*)&saved[i], (const void*)&dst->envelopes[i], sizeof(SndEnvelope));
    memcpy((void*)dst, (const void*)src, sizeof(*dst));
    for (u32 i = 0; i < 3; i++) {
        memcpy((void*)&dst->envelopes[i], (const void*)&saved[i], sizeof(SndEnvelope));
        dst->envelopes[i].points.CopyFrom(src->envelopes[i].points);
        dst->envelopes[i].points.growStep = 32;
        dst->envelopes[i].index = src->envelopes[i].index;
        dst->envelopes[i].elapsed = src->envelopes[i].elapsed;
    }
    // Cleared so that saved no longer refers to storage owned by dst when it goes out of scope.
    for (u32 i = 0; i < 3; i++) memset((void*)&saved[i], 0, sizeof(SndEnvelope));
}

HSound SndCreate(const wchar* name, SndPlayDesc* desc) {
    SndSystemState& s = S();
    if (!name) EdAssertFail("name", "SndSystem", 676);
    HSound sound = nullptr;
    CSoundHandle* handle = nullptr;
    if (desc->flags & SND_NO_HANDLE) {
        // A loop without a handle could never be stopped by its owner.
        if (desc->flags & SND_LOOP) EdAssertFail("!(flags & 0x10)", "SndSystem", 680);
        desc->flags |= SND_HANDLELESS;
    } else {
        void* block = s.handlePool.Alloc(sizeof(CSoundHandle), "CSoundHandle");
        handle = new (block) CSoundHandle();
        handle->imp = nullptr;
        sound = HandleCreate(handle, "HSound", HandleKey("asnd"), nullptr, nullptr);
    }
    // On the null device the caller still gets a handle, but it has no sound behind it, so
    // SndIsActive says false from the start.
    if (!SndIsNullDevice()) {
        if ((desc->flags & SND_RANGE) && desc->range == 0.0f) desc->flags &= ~SND_RANGE;
        // Pan and 3-D placement exclude each other, and pan wins. These changes are made in the
        // caller's own description.
        if ((desc->flags & SND_PAN) && (desc->flags & SND_3D)) desc->flags &= ~SND_3D;
        SndCachePlay(name, handle, desc->flags, desc);
    }
    return sound;
}

HSound SndPlay(const wchar* name, u32 flags) {
    if (flags & 0xF0001F80u) EdAssertFail("!(flags & 0xF0001F80)", "SndSystem", 698);
    SndPlayDesc desc;
    SndPlayDescInit(&desc);
    desc.flags = flags;
    HSound h = SndCreate(name, &desc);
    SndPlayDescFree(&desc);
    return h;
}

HSound SndPlay3d(const wchar* name, u32 flags, const float position[3], float range) {
    // Lets through bits 0x1C00, which SndPlay refuses.
    if (flags & 0xF0000380u) EdAssertFail("!(flags & 0xF0000380)", "SndSystem", 708);
    SndPlayDesc desc;
    SndPlayDescInit(&desc);
    desc.flags = flags | SND_3D | SND_RANGE;
    memcpy(desc.position, position, sizeof desc.position);
    desc.range = range;
    HSound h = SndCreate(name, &desc);
    SndPlayDescFree(&desc);
    return h;
}

bool SndIsActive(HSound sound) { return ImpOf(sound) != nullptr; }

// The device sound of a whole sound holds all of its decoded data, so its play cursor over that
// length is the part played. A streamed sound's device sound is a ring that is refilled while
// it plays: its stream counts what the ring has played.
float SndGetPlayTime(HSound sound) {
    CSoundImp* imp = ImpOf(sound);
    // Until the sound has its device sound and has begun to play there is no position, and the
    // answer is 0.
    if (!imp || !imp->sound || !imp->played || !imp->entry) return 0.0f;
    if (imp->desc.flags & SND_STREAMED) return imp->task ? SndDecodeGetPlayTime(imp->task) : 0.0f;
    u32 length = imp->entry->decodedBytes;
    if (!length) return 0.0f;
    u32 position = 0;
    if (!S().device->GetPlayPosition(imp->sound, &position)) return 0.0f;
    // Keeps the result within 0 to 1; below the end, 44100 of 176400 bytes gives 0.25.
    if (position >= length) return 1.0f;
    return (float)position / (float)length;
}

bool SndSetPosition(HSound sound, const float position[3]) {
    CSoundImp* imp = ImpOf(sound);
    if (!imp) return false;
    // True means the sound is alive, not that it moved: fixed sounds and moves below the threshold
    // also return it.
    if (!(imp->desc.flags & SND_MOVABLE)) return true;
    float dx = position[0] - imp->desc.position[0], dy = position[1] - imp->desc.position[1],
          dz = position[2] - imp->desc.position[2];
    // Compared with the last accepted position, so slow movement adds up until it counts.
    if (dx * dx + dy * dy + dz * dz < S().preset.moveThreshold) return true;
    memcpy(imp->desc.position, position, sizeof imp->desc.position);
    SndMarkListenerDue();
    if (imp->sound) S().device->SetSoundPosition(imp->sound, position);
    if (imp->script) SndScriptSetPosition(imp->script, position);
    return true;
}

void SndSetVolume(HSound sound, float volume) {
    if (!(volume >= 0.0f && volume <= 1.0f)) EdAssertFail("volume >= 0 && volume <= 1", "SndSystem", 736);
    CSoundImp* imp = ImpOf(sound);
    if (!imp) return;
    imp->desc.volume = SndLinearToMillibels(volume);
    SndImpComputeVolume(imp);
    // The script receives the linear volume, since it calls SndSetVolume again for each of its
    // children.
    if (imp->script) SndScriptSetVolume(imp->script, volume);
}

void SndStop(HSound sound, u32 fadeMs) {
    CSoundImp* imp = ImpOf(sound);
    if (!imp) return;
    // The children are stopped first, while the script context can still be reached through imp.
    if (imp->script) SndScriptStop(imp->script, fadeMs);
    // Handed over before SndImpDestroy, while the device sound and its current volume can still be
    // read from imp.
    if (fadeMs && imp->sound) SndDecodeFadeOut(imp->sound, fadeMs, imp->desc.resultVolume);
    SndImpDestroy(imp);
}

void SndStopAll(u32 fadeMs) {
    // Starts the fades while the instances still exist; the calls below then destroy them.
    SndInstancesFadeOut(fadeMs);
    SndMusicStopAll();
    SndInstancesDestroyAll();
    SndMusicDestroyAll();
}

float SndGetLevel(HSound sound) {
    CSoundImp* imp = ImpOf(sound);
    if (!imp) return 0.0f;
    // A script answers through its children, which come back to this function one by one.
    if (imp->script) return SndScriptGetLevel(imp->script);
    // Only sounds started with SND_METERED report a level; the rest read as 0.
    return imp->entry && (imp->desc.flags & SND_METERED) ? imp->entry->level : 0.0f;
}

void SndSetScriptValue(HSound sound, u32 key, u32 value) {
    CSoundImp* imp = ImpOf(sound);
    if (imp && imp->script) SndScriptSetValue(imp->script, key, value);
}

// Lets the sound play on without its owner. The handle stays open and still has to be closed, but
// closing it no longer ends the sound, not even a loop or a script.
void SndDetach(HSound sound) {
    CSoundImp* imp = ImpOf(sound);
    if (!imp) return;
    imp->handle->imp = nullptr;
    imp->handle = nullptr;
    imp->desc.flags |= SND_HANDLELESS;
}
