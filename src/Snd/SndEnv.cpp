// Environments and occlusion: reverb presets from the environment file, the listener's
// environment blended from the presets of up to four environment zones, and the occlusion
// of positioned sounds, which follows line-of-sight tests against the map.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Snd/SndInternal.h"

namespace {

// Set once by the map; read by the sound engine's thread.
std::atomic<SndOcclusionLine> g_occlusionLine{nullptr};

// One value of the environment record: its key, component, default and clamp range.
struct EnvField {
    const wchar* key;
    // Picks one value under a key that holds several, so the three ReflectionsPan rows share a key
    // and use components 0 to 2.
    u32 component;
    // Must match the member's real type: true reads and writes it as i32, false as float. A wrong
    // flag would reinterpret the bits.
    bool integer;
    float def;
    float min;
    float max;
    // Byte offset of the member in SndEnvironment, which lets loading, clamping and blending all
    // run from one table.
    u32 offset;
};

#define ENV_FIELD(key, comp, integer, def, lo, hi, member) {key, comp, integer, def, lo, hi, (u32)offsetof(SndEnvironment, member)}

// SndUpdateEnvironment loops over these rows with a literal 23, so a change in the row count has
// to be made there too.
const EnvField s_fields[23] = {
    ENV_FIELD(u"RoomEffect", 0, true, -1000, -10000, 0, room),
    ENV_FIELD(u"RoomEffectHF", 0, true, -100, -10000, 0, roomHF),
    ENV_FIELD(u"RoomEffectLF", 0, true, 0, -10000, 0, roomLF),
    ENV_FIELD(u"RoomRolloffFactor", 0, false, 0.0f, 0.0f, 10.0f, roomRolloff),
    ENV_FIELD(u"DecayTime", 0, false, 1.49f, 0.1f, 20.1f, decayTime),
    ENV_FIELD(u"DecayHFRatio", 0, false, 0.83f, 0.1f, 2.0f, decayHFRatio),
    ENV_FIELD(u"DecayLFRatio", 0, false, 1.0f, 0.1f, 2.0f, decayLFRatio),
    ENV_FIELD(u"Reflections", 0, true, -2602, -10000, 1000, reflections),
    ENV_FIELD(u"ReflectionsDelay", 0, false, 0.007f, 0.0f, 0.3f, reflectionsDelay),
    ENV_FIELD(u"ReflectionsPan", 0, false, 0.0f, -1.0f, 1.0f, reflectionsPan[0]),
    ENV_FIELD(u"ReflectionsPan", 1, false, 0.0f, -1.0f, 1.0f, reflectionsPan[1]),
    ENV_FIELD(u"ReflectionsPan", 2, false, 0.0f, -1.0f, 1.0f, reflectionsPan[2]),
    ENV_FIELD(u"EchoTime", 0, false, 0.25f, 0.075f, 0.25f, echoTime),
    ENV_FIELD(u"EchoDepth", 0, false, 0.0f, 0.0f, 1.0f, echoDepth),
    ENV_FIELD(u"ModulationTime", 0, false, 0.25f, 0.04f, 4.0f, modulationTime),
    ENV_FIELD(u"ModulationDepth", 0, false, 0.0f, 0.0f, 1.0f, modulationDepth),
    ENV_FIELD(u"Reverb", 0, true, 200, -10000, 2000, reverb),
    ENV_FIELD(u"ReverbDelay", 0, false, 0.011f, 0.0f, 1.0f, reverbDelay),
    ENV_FIELD(u"ReverbPan", 0, false, 1.0f, -1.0f, 1.0f, reverbPan[0]),
    ENV_FIELD(u"ReverbPan", 1, false, 0.0f, -1.0f, 1.0f, reverbPan[1]),
    ENV_FIELD(u"ReverbPan", 2, false, 0.0f, -1.0f, 1.0f, reverbPan[2]),
    ENV_FIELD(u"EnvironmentDiffusion", 0, false, 0.0f, 0.0f, 1.0f, diffusion),
    ENV_FIELD(u"AirAbsorptionHF", 0, false, -5.0f, -100.0f, 0.0f, airAbsorptionHF),
};

i32& IntAt(SndEnvironment* e, const EnvField& f) { return *(i32*)((u8*)e + f.offset); }
float& FloatAt(SndEnvironment* e, const EnvField& f) { return *(float*)((u8*)e + f.offset); }

// A fading value like a category's, ending in millibels.
struct Fade {
    // start and target are linear factors from 0 to 1, while mb holds the current result in
    // millibels. The initial mb of 0 is full level, so the ceiling limits nothing until a fade
    // runs.
    float start = 1.0f;
    float target = 1.0f;
    u32 startTime = 0;
    u32 endTime = 0;
    i32 mb = 0;
    u32 fading = 0;
};

struct EnvState {
    Array<SndEnvironment> table;
    SndEnvironment current{};
    Fade ceiling;
    u32 testsThisFrame = 0;
};
// Built on first use and never deleted, so no destructor runs at exit while other code may still
// call in.
EnvState& E() {
    static EnvState* e = new EnvState();
    return *e;
}

SndEnvironment Make(int which) {  // 0 defaults, 1 minimums
    SndEnvironment e{};
    for (const EnvField& f : s_fields) {
        float v = which == 0 ? f.def : f.min;
        if (f.integer)
            IntAt(&e, f) = (i32)v;
        else
            FloatAt(&e, f) = v;
    }
    return e;
}

// Forces each field into its table range, both for loaded presets and for the finished blend,
// where summed zones can overshoot.
void Clamp(SndEnvironment* e) {
    for (const EnvField& f : s_fields) {
        if (f.integer) {
            i32& v = IntAt(e, f);
            if (v < (i32)f.min) v = (i32)f.min;
            if (v > (i32)f.max) v = (i32)f.max;
        } else {
            float& v = FloatAt(e, f);
            if (!(v >= f.min)) v = f.min;  // NaN too
            if (v > f.max) v = f.max;
        }
    }
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

const SndSoundEnvironment g_sndSoundEnvironmentDefault = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};

// ---- the environment file and the blend ----

bool SndLoadEaxFile(const wchar* name) {
    EnvState& s = E();
    // The ceiling is reset before the name is checked, so a call with a null name still cancels a
    // running fade and lifts the limit.
    s.ceiling = Fade();
    if (!name) return false;
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, name)) {
        u32 id = FileNameToId(name);
        if (id)
            LogPrintf(2, "Sound: Failed to load eax init file %#08x", id);
        else
            LogPrintfW(2, u"Sound: Failed to load eax init file %s", name);
        HandleClose(profile);
        return false;
    }
    // Presets are appended, so a second file continues the numbering of the first. Success means
    // that this call added at least one section.
    u32 before = s.table.count;
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const wchar* section = ProfileNextSection(sections)) {
        SndEnvironment e{};
        // A key absent from the section takes the table default, so a preset may list only the
        // values it changes.
        for (const EnvField& f : s_fields) {
            if (f.integer)
                IntAt(&e, f) = ProfileGetInt(profile, section, f.key, (i32)f.def, f.component);
            else
                FloatAt(&e, f) = ProfileGetFloat(profile, section, f.key, f.def, f.component);
        }
        // Presets are downloaded content: they are kept inside the ranges a blend may give.
        Clamp(&e);
        s.table.Add(e);
    }
    HandleClose(sections);
    HandleClose(profile);
    return s.table.count > before;
}

// Sends the defaults with the room level at its minimum. It goes out whatever the effects setting
// is, and the stored blend is left as it was.
void SndSendSilentEnvironment() {
    SndEnvironment e = Make(0);
    e.room = -10000;
    e.roomHF = 0;
    e.roomLF = 0;
    SndGetDevice()->SetEnvironment(&e);
}

void SndUpdateEnvironment() {
    EnvState& s = E();
    List<CSoundImp>* zones = SndZoneList();
    // With no presets or no zones the last blend stays in force.
    if (!s.table.count || !zones->HasNodes()) return;
    const SndEnvironment min = Make(1);
    // The blend starts at every field's minimum, and each zone adds its preset's height above that
    // minimum, scaled by the zone's volume. For room, a preset of -1000 at weight 0.5 gives -10000
    // + 9000 * 0.5 = -5500.
    SndEnvironment result = min;
    u32 n = 0;
    for (CSoundImp* imp = zones->First(); imp && n < 4; imp = zones->Next(imp), n++) {
        u32 preset = 0;
        if (!imp->script || !SndScriptZonePreset(imp->script, &preset)) continue;
        // A zone naming a preset the file does not have takes no part.
        if (preset >= s.table.count) {
            LogReportAt(2, "SndEnv", 170, "Sound: environment zone names preset %u of %u", preset, s.table.count);
            continue;
        }
        float w = SndMillibelsToLinear(imp->desc.volume);
        SndEnvironment* p = &s.table.data[preset];
        for (u32 i = 0; i < 23; i++) {
            const EnvField& f = s_fields[i];
            if (f.integer)
                IntAt(&result, f) += (i32)((double)(IntAt(p, f) - IntAt(const_cast<SndEnvironment*>(&min), f)) * w);
            else
                FloatAt(&result, f) += (FloatAt(p, f) - FloatAt(const_cast<SndEnvironment*>(&min), f)) * w;
        }
    }
    // Weights are not normalised. Two zones at full weight with room at -1000 add up to -10000 +
    // 9000 + 9000 = 8000, which is cut to 0 here.
    Clamp(&result);
    // The device is called only when the blend has changed.
    if (memcmp(&result, &s.current, sizeof result) == 0) return;
    s.current = result;
    if (SndGetEnvironmentEffects()) SndGetDevice()->SetEnvironment(&s.current);
}

// ---- the occlusion ceiling ----

void SndFadeOcclusionCeiling(u32 durationMs, float target) {
    Fade& c = E().ceiling;
    u32 now = SndGetNow();
    // Starts from the level reached so far, so a fade that interrupts another continues without a
    // jump.
    c.start = Clamp01(SndMillibelsToLinear(c.mb));
    c.target = Clamp01(target);
    c.startTime = now;
    c.endTime = now + durationMs;
    c.fading = 1;
}

static void CeilingStep() {
    Fade& c = E().ceiling;
    if (!c.fading) return;
    u32 now = SndGetNow();
    float value;
    // The signed difference keeps the comparison right when the millisecond counter wraps. A
    // duration of 0 reaches the target on the next step.
    if ((i32)(now - c.endTime) >= 0) {
        value = c.target;
        c.fading = 0;
    } else {
        u32 span = c.endTime - c.startTime;
        if (span <= 1) span = 1;
        // Interpolates in linear gain, not millibels: 250 ms into a 1000 ms fade from 1.0 to 0.2
        // the value is 0.8.
        value = c.start + (float)(now - c.startTime) / (float)span * (c.target - c.start);
    }
    c.mb = SndLinearToMillibels(Clamp01(value));
}

// ---- occlusion ----

void SndOcclusionUpdate(CSoundImp* imp) {
    EnvState& s = E();
    SndSoundEnvironment* o = &imp->occlusion;
    bool effects = SndGetEnvironmentEffects();
    // Without effects or a class, both room levels drop to the minimum. They are rewritten on
    // every update, so values set elsewhere do not last.
    i32 e = effects && imp->cls ? imp->cls->effects : -10000;
    o->room = e;
    o->roomHF = e;
    u32 now = SndGetNow();
    bool first = !imp->tested;
    if (first || (i32)(now - imp->nextTestMs) >= 0) {
        const float* l = SndGetListenerPosition();
        float from[3] = {l[0], l[1], l[2] - 120.0f};
        float dx = imp->desc.position[0] - from[0], dy = imp->desc.position[1] - from[1],
              dz = imp->desc.position[2] - from[2];
        float d2 = dx * dx + dy * dy + dz * dz;
        float target = 1.0f;
        SndOcclusionLine line = g_occlusionLine.load(std::memory_order_acquire);
        float hitFraction = 1.0f;
        int hit = -1;
        // A line test needs a callback, effects on, quality level 3 or more and a distance above
        // 240 units (57600 is 240 squared). A sound's first test is exempt from the limit of three
        // per frame, though it still counts towards it.
        if (line && effects && d2 > 57600.0f && SndGetQualityLevel() >= 3 && !(s.testsThisFrame >= 3 && !first))
            hit = line(from, imp->desc.position, &hitFraction);
        // A negative result means no answer. Neither tested nor nextTestMs changes then, so the
        // sound is considered again on its next update.
        if (hit >= 0) {
            // A hit at a fraction of 0.75 or more counts as clear.
            bool blocked = hit && hitFraction < 0.75f;
            // The random part spreads retests out, so sounds started together do not all fall due
            // in the same frame.
            imp->nextTestMs = now + 1500 + SndGetRandom()->Range(0, 499);
            imp->tested = 1;
            s.testsThisFrame++;
            float far = d2 * 2.7822294e-8f;
            // A blocked sound gets 0.4 when near, falling with squared distance to 0.2 at about
            // 5995 units. At 3000 units far is about 0.25, which gives 0.35.
            target = blocked ? 0.4f - 0.2f * (far < 1.0f ? far : 1.0f) : 1.0f;
            if (first) imp->occlusionFactor = target;
        }
        imp->occlusionTarget = target;
    }
    // A sound not tested before this update jumps straight to its target, so it does not start
    // clear and then fade behind a wall.
    if (first) {
        imp->occlusionFactor = imp->occlusionTarget;
    } else {
        // Later changes move by at most 0.5 per second, so going from 1.0 to 0.35 takes 1.3
        // seconds.
        float step = 0.5f * SndGetElapsedSeconds();
        float d = imp->occlusionTarget - imp->occlusionFactor;
        if (d > step) d = step;
        if (d < -step) d = -step;
        imp->occlusionFactor += d;
    }
    i32 occlusion = SndLinearToMillibels(Clamp01(imp->occlusionFactor));
    // The lower level wins: with the ceiling at -1000, a sound at -300 is set to -1000, while one
    // at -2000 keeps its own value.
    if (occlusion > s.ceiling.mb) occlusion = s.ceiling.mb;
    o->occlusion = occlusion;
    auto clampI = [](i32& v, i32 lo, i32 hi) { v = v < lo ? lo : v > hi ? hi : v; };
    // The negated comparison sends NaN to the lower bound.
    auto clampF = [](float& v, float lo, float hi) { v = !(v >= lo) ? lo : v > hi ? hi : v; };
    clampI(o->direct, -10000, 1000);
    clampI(o->directHF, -10000, 0);
    clampI(o->room, -10000, 1000);
    clampI(o->roomHF, -10000, 0);
    clampF(o->roomRolloff, 0.0f, 10.0f);
    clampI(o->obstruction, -10000, 0);
    clampF(o->occlusionRoomRatio, 0.0f, 10.0f);
    clampF(o->obstructionLFRatio, 0.0f, 1.0f);
    clampI(o->occlusion, -10000, 0);
    clampF(o->occlusionLFRatio, 0.0f, 1.0f);
    clampI(o->exclusion, -10000, 0);
    clampF(o->exclusionLFRatio, 0.0f, 1.0f);
}

// The ceiling and the test count must be fresh before the instances are processed, because
// SndOcclusionUpdate reads both.
void SndOcclusionStep() {
    CeilingStep();
    E().testsThisFrame = 0;
    SndInstancesOcclusion();
}

// Points at the live blend, so its contents change with the next SndUpdateEnvironment that finds a
// difference.
const SndEnvironment* SndGetCurrentEnvironment() { return &E().current; }

void SndEnvShutdown() {
    EnvState& s = E();
    s.table.FreeStorage();
    s.current = SndEnvironment{};
}

// The release store pairs with the acquire load in SndOcclusionUpdate. Passing null turns line
// tests off, and sounds then head for a target of 1.0.
void SndSetOcclusionLine(SndOcclusionLine line) { g_occlusionLine.store(line, std::memory_order_release); }
