// The environment object: settings and their names, region weights, the per-frame blend,
// fog, wind, lights, fades and the night look of a fireworks show.
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/PostProc.h"
#include "Gr/GrDev.h"
#include "Gr/GrLight.h"
#include "Mdl/Mdl.h"

namespace {

const char kEnvApiFile[] = "EnvApi";

// ---- interned names ----
struct NameEntry {
    std::u16string text;
    u32 refs = 0;
};
// Built on first use. Slot 0 is a placeholder that keeps refs 0, so id 0 can never name a real
// entry.
std::vector<NameEntry>& Names() {
    static std::vector<NameEntry> names(1);  // id 0 is no name
    return names;
}

bool SameName(const std::u16string& a, const wchar* b) { return StrCmpIW((const wchar*)a.c_str(), b) == 0; }

// Shared by all environments. Each one remembers the scale it last applied and sends the fog again
// when this value differs.
float g_fogScale = 1.0f;
// Runs on only in frames where EnvUpdate recomputes the wind, and is shared by all environments.
float g_gustTime = 0;

// ---- blended parts ----
struct Field {
    u16 offset;
    u8 byte;  // a colour byte
};
#define F(member) {(u16)offsetof(EnvSettings, member), 0}
#define B(member, i) {(u16)(offsetof(EnvSettings, member) + i), 1}
const Field kPostFields[] = {F(bloom), F(saturation), F(tintAmount), B(tint, 0), B(tint, 1), B(tint, 2)};
const Field kFogFields[] = {B(fogColour, 0), B(fogColour, 1), B(fogColour, 2), F(fogStart),
                            F(fogEnd),       F(fogHeight1),   F(fogHeight2)};
// lightAngle is not listed, so it is not blended: the new settings keep the base's angle.
const Field kLightFields[] = {B(ambient, 0), B(ambient, 1), B(ambient, 2), F(ambientIntensity),
                              B(sun, 0),     B(sun, 1),     B(sun, 2),     F(sunIntensity)};
const Field kSkyFields[] = {F(upperDomeScale), F(hazeOffset),   F(hazeRange),
                            F(cloudScrollX),   F(cloudScrollY), F(sunSize)};
// Altitude, kind, reflection flags and textures are left out because EnvUpdate takes them whole
// from the dominant water region.
const Field kWaterFields[] = {F(waveAmplitude), F(patternScale),  F(rippleScale),   F(patternDrift),  F(baseScale),
                              F(baseDrift),     F(fresnel),       F(shine),      F(glitterSize),   B(absorption, 0),
                              B(absorption, 1), B(absorption, 2), B(absorption, 3), B(pattern, 0),    B(pattern, 1),
                              B(pattern, 2),    B(pattern, 3)};
const Field kWindFields[] = {F(windAzimuth), F(windElevation), F(gust), F(windSpeed)};
#undef F
#undef B

// A group of fields that a region overrides together, through one flag.
struct Part {
    u32 flag;
    const Field* fields;
    u32 count;
};
// Each count must equal the length of its array. The order matters too: EnvUpdate uses index 5 for
// the wind. Clouds have no row because their values come whole from the dominant region.
const Part kParts[] = {
    {ENV_OVERRIDE_POSTPROC, kPostFields, 6}, {ENV_OVERRIDE_FOG, kFogFields, 7},      {ENV_OVERRIDE_LIGHT, kLightFields, 8},
    {ENV_OVERRIDE_SKY, kSkyFields, 6},       {ENV_OVERRIDE_WATER, kWaterFields, 17}, {ENV_OVERRIDE_WIND, kWindFields, 4},
};
// These size the accumulator in EnvUpdate, so kMaxFields must be at least the largest count above,
// the water's 17.
const u32 kPartCount = 6, kMaxFields = 17;

// Colour bytes come back as 0 to 255, unscaled. memcpy reads the float from its byte offset
// without breaking aliasing rules.
float Get(const EnvSettings* s, const Field& f) {
    const u8* at = (const u8*)s + f.offset;
    if (f.byte) return *at;
    float v;
    memcpy(&v, at, 4);
    return v;
}
// Writes what Get reads. Bytes are rounded to nearest, so 127.5 becomes 128; negative values
// become 0 and values from 255.5 up fail the assertion, as they would not fit.
void Put(EnvSettings* s, const Field& f, float v) {
    u8* at = (u8*)s + f.offset;
    if (f.byte) {
        float r = floorf(v + 0.5f);
        if (v >= 255.5f) EdAssertFail("value < 255.5f", kEnvApiFile, __LINE__);
        *at = (u8)(r < 0 ? 0 : r);
    } else {
        memcpy(at, &v, 4);
    }
}

bool PartDiffers(const EnvSettings* a, const EnvSettings* b, const Part& p) {
    for (u32 i = 0; i < p.count; i++)
        if (Get(a, p.fields[i]) != Get(b, p.fields[i])) return true;
    return false;
}

// The eight names of a settings record.
void ForNames(EnvSettings* s, void (*f)(EnvName*)) {
    EnvName* slots[8] = {&s->cloudTexture, &s->extraTexture, &s->skyLayer[0], &s->skyLayer[1],
                         &s->skyLayer[2],  &s->sunTexture,   &s->waterTexture, &s->bumpTexture};
    for (EnvName* n : slots) f(n);
}

// Kept between frames so that EnvUpdate need not allocate a list each time. It is shared by all
// environments, so two updates must not overlap.
std::vector<EnvRegion*>& Scratch() {
    static std::vector<EnvRegion*> list;
    return list;
}

// Bytes are stored blue, green, red and packed as alpha, red, green, blue: {128, 128, 96} with
// alpha 255 gives 0xFF608080.
u32 Rgb(const u8 c[3], u32 alpha) { return alpha << 24 | (u32)c[2] << 16 | (u32)c[1] << 8 | c[0]; }

// The scale stretches only the far end: start 5000 and end 15000 at scale 2 give 5000 and 30000.
// Without a default device nothing is sent.
void SetFog(const EnvSettings* s, float scale) {
    if (!GrDeviceHasDefault()) return;
    u32 colour = Rgb(s->fogColour, 255);
    GrDeviceSetHaze(nullptr, &colour, s->fogStart, s->fogEnd * scale);
}
void SetFogHeight(const EnvSettings* s) {
    if (!GrDeviceHasDefault()) return;
    GrDeviceSetHazeHeight(nullptr, -s->fogHeight1, -s->fogHeight2);
}

// The sun moves in the x-z plane only; an angle of pi/4 gives about (0.707, 0, 0.707).
Vec3 SunDirection(float angle) { return Vec3{cosf(angle), 0, sinf(angle)}; }

// Makes two sets from the base settings: the sun outside the two zones, and zone1 with sun1 as its
// double. zone0 holds only a white fill light at 35 percent of the sun's intensity, 0.28 for a sun
// of 0.8. EnvSelectLights chooses among them.
void LightsCreate(EnvInstance* env, const float rect[4]) {
    const EnvSettings* s = &env->base.settings;
    EnvLightSet& l = env->lights;
    l.sunDirection = SunDirection(s->lightAngle);
    l.sun = GrLightCreate(0, s->sun, s->sunIntensity);
    GrLightSetAmbient(l.sun, s->ambient, s->ambientIntensity);
    GrLightSetDirection(l.sun, &l.sunDirection, 0);
    const u8 white[3] = {255, 255, 255};
    l.zone0 = GrLightZoneCreate(0);
    l.fill = GrLightCreateInZone(l.zone0, 0, white, 0.35f * s->sunIntensity);
    l.zone1 = GrLightZoneCreate(0);
    l.sun1 = GrLightCreateInZone(l.zone1, 0, s->sun, s->sunIntensity);
    GrLightSetAmbient(l.sun1, s->ambient, s->ambientIntensity);
    GrLightSetDirection(l.sun1, &l.sunDirection, 0);
    GrLightZoneSetPartition(nullptr, rect, 32);
}

// Lights are closed before the zones they were created in. The reset to nulls makes a later
// LightsUpdate return at once.
void LightsRelease(EnvLightSet* l) {
    HandleCloseSafe(l->fill);
    HandleCloseSafe(l->sun);
    HandleCloseSafe(l->sun1);
    HandleCloseSafe(l->zone0);
    HandleCloseSafe(l->zone1);
    *l = EnvLightSet{};
}

// Sends only values that differ from the last applied settings, so last must still describe what
// the lights hold. sun and sun1 have to change together to stay alike. Colours are compared over
// three bytes because the fourth is padding.
void LightsUpdate(EnvInstance* env, const EnvSettings* next, const EnvSettings* last, const Vec3* view) {
    EnvLightSet& l = env->lights;
    if (!l.sun) return;
    if (memcmp(next->sun, last->sun, 3) || next->sunIntensity != last->sunIntensity) {
        GrLightSetDiffuse(l.sun, next->sun, next->sunIntensity);
        GrLightSetDiffuse(l.sun1, next->sun, next->sunIntensity);
        const u8 white[3] = {255, 255, 255};
        GrLightSetDiffuse(l.fill, white, 0.35f * next->sunIntensity);
    }
    if (memcmp(next->ambient, last->ambient, 3) || next->ambientIntensity != last->ambientIntensity) {
        GrLightSetAmbient(l.sun, next->ambient, next->ambientIntensity);
        GrLightSetAmbient(l.sun1, next->ambient, next->ambientIntensity);
    }
    if (next->lightAngle != last->lightAngle) {
        l.sunDirection = SunDirection(next->lightAngle);
        GrLightSetDirection(l.sun, &l.sunDirection, 0);
        GrLightSetDirection(l.sun1, &l.sunDirection, 0);
    }
    // The fill light: the reversed view rotated by pi/3 about the horizontal axis across it.
    Vec3 v = Vec3{-view->x, -view->y, -view->z};
    Vec3 axis = Vec3{-view->y, view->x, 0};
    // A view straight up or down leaves no horizontal axis; when normalising fails, the fill light
    // keeps its previous direction.
    if (MathNormalize3InPlace(&axis)) {
        float c = cosf(1.0471976f), s = sinf(1.0471976f);
        Vec3 k = axis;
        // Rodrigues' rotation formula about the unit axis k. A level view along +y gives v = (0,
        // -1, 0) and k = (-1, 0, 0), so the result is (0, -0.5, 0.866).
        Vec3 r = v.MulScalar(c).Add(k.Cross(v).MulScalar(s)).Add(k.MulScalar(k.Dot(v) * (1 - c)));
        if (MathNormalize3InPlace(&r)) GrLightSetDirection(l.fill, &r, 0);
    }
}

// Even-odd rule: each edge crossed by a ray towards +x flips the result. j starts at the last
// point, which closes the polygon.
bool PointInPolygon(const Vec2& p, const std::vector<Vec2>& poly) {
    bool inside = false;
    size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2 &a = poly[i], &b = poly[j];
        // Comparing both ends with the same strict test counts a shared corner once and skips
        // horizontal edges, so b.y - a.y is never 0 in the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

// Squared distance to the nearest point of the segment. t is clamped so that points beyond an end
// measure to that end; a segment of zero length measures to a.
float SegmentDistanceSq(const Vec2& p, const Vec2& a, const Vec2& b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = dx * dx + dy * dy;
    float t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    float x = a.x + t * dx - p.x, y = a.y + t * dy - p.y;
    return x * x + y * y;
}

}  // namespace

// ---- names ----
EnvName EnvStringIntern(const wchar* name) {
    if (!name || !*name) return 0;
    std::vector<NameEntry>& names = Names();
    u32 free = 0;
    // The scan goes on past a free slot, since the name may still be in use further up and must
    // not get a second id. Reusing the first free slot keeps the table from growing.
    for (u32 i = 1; i < names.size(); i++) {
        if (names[i].refs && SameName(names[i].text, name)) {
            names[i].refs++;
            return i;
        }
        if (!names[i].refs && !free) free = i;
    }
    if (!free) {
        free = (u32)names.size();
        names.emplace_back();
    }
    names[free].text = std::u16string((const char16_t*)name);
    names[free].refs = 1;
    return free;
}

// Only an id that is still referenced may gain a reference; a freed one could already stand for
// another name.
void EnvStringAddRef(EnvName name) {
    if (!name) return;
    std::vector<NameEntry>& names = Names();
    if (name >= names.size() || !names[name].refs) EdAssertFail("known name", kEnvApiFile, __LINE__);
    names[name].refs++;
}

void EnvStringRelease(EnvName name) {
    if (!name) return;
    std::vector<NameEntry>& names = Names();
    if (name >= names.size() || !names[name].refs) EdAssertFail("known name", kEnvApiFile, __LINE__);
    // The last release empties the slot for the next new name, so an id must not be kept without a
    // reference of its own.
    if (!--names[name].refs) names[name].text.clear();
}

// The pointer leads into the table. Interning another name can grow the vector, and the last
// release clears the text, so callers should not hold on to it.
const wchar* EnvStringGet(EnvName name) {
    std::vector<NameEntry>& names = Names();
    if (!name || name >= names.size() || !names[name].refs) return nullptr;
    return (const wchar*)names[name].text.c_str();
}

u32 EnvStringCount() {
    u32 n = 0;
    for (const NameEntry& e : Names()) n += e.refs ? 1 : 0;
    return n;
}

// ---- settings ----
void EnvSettingsDefault(EnvSettings* s) {
    memset(s, 0, sizeof *s);
    s->flags = 0xFFFFFFFFu;
    s->cloudOpacity = 1.0f;
    s->cloudAltitude = 1600.0f;
    s->cloudTexScale = 4.0f;
    s->cloudDrift = 0.5f;
    s->saturation = 1.0f;
    s->tint[0] = s->tint[1] = s->tint[2] = 255;
    s->fogColour[0] = 128, s->fogColour[1] = 128, s->fogColour[2] = 96;
    s->fogStart = 5000.0f;
    s->fogEnd = 15000.0f;
    s->fogHeight1 = s->fogHeight2 = -1000.0f;
    s->ambient[0] = 255, s->ambient[1] = 200, s->ambient[2] = 200;
    s->ambientIntensity = 0.7f;
    s->sun[0] = 128, s->sun[1] = 255, s->sun[2] = 255;
    s->sunIntensity = 0.8f;
    s->lightAngle = 0.7853982f;
    s->upperDomeScale = 1.0f;
    s->waterKind = 1;
    s->reflectionFlags = 7;
    s->waveAmplitude = 1.0f;
    s->patternScale = s->rippleScale = s->patternDrift = s->baseScale = s->baseDrift = 1.0f;
    s->fresnel = 0.5f;
    s->glitterSize = 0.5f;
    s->absorption[0] = 208, s->absorption[1] = 176, s->absorption[2] = 128, s->absorption[3] = 192;
    s->pattern[0] = s->pattern[1] = s->pattern[2] = 128, s->pattern[3] = 96;
}

void EnvSettingsAddRef(const EnvSettings* s) {
    // The cast is only for the shared walker; the callback reads the names and changes nothing in
    // the record.
    ForNames(const_cast<EnvSettings*>(s), [](EnvName* n) { EnvStringAddRef(*n); });
}

void EnvSettingsRelease(EnvSettings* s) {
    // Names are zeroed as they are released, so a second release of the same record drops nothing
    // more.
    ForNames(s, [](EnvName* n) {
        EnvStringRelease(*n);
        *n = 0;
    });
}

void EnvSettingsCopyLook(EnvSettings* dest, const EnvSettings* source) {
    if (dest == source) return;
    // References are taken before the old ones are dropped: a name held only by dest but also used
    // by source would otherwise reach zero and be cleared.
    EnvSettingsAddRef(source);
    EnvSettingsRelease(dest);
    // Relies on the field order of EnvSettings: position, radii and flags lie before cloudOpacity,
    // everything after it belongs to the look.
    const size_t from = offsetof(EnvSettings, cloudOpacity);
    memcpy((u8*)dest + from, (const u8*)source + from, sizeof(EnvSettings) - from);
}

// ---- weight lists ----
void EnvWeightAdd(std::vector<EnvWeight>* list, i32 region, float weight) {
    for (EnvWeight& e : *list)
        if (e.region == region) {
            e.weight += weight;
            return;
        }
    list->push_back({region, weight});
}

// Weights 0.5, 0.3 and 0.2 become 0.625 and 0.375. Equal weights keep the order in which they were
// added. A sum of 0 is left as it is, avoiding a division by zero.
void EnvWeightKeepTwo(std::vector<EnvWeight>* list) {
    std::stable_sort(list->begin(), list->end(), [](const EnvWeight& a, const EnvWeight& b) { return a.weight > b.weight; });
    if (list->size() > 2) list->resize(2);
    float sum = 0;
    for (const EnvWeight& e : *list) sum += e.weight;
    if (sum > 0)
        for (EnvWeight& e : *list) e.weight /= sum;
}

// An index beyond the region list also falls back to the base.
const EnvSettings* EnvEntrySettings(const EnvInstance* env, i32 region) {
    if (region < 0 || (u32)region >= env->regions.size()) return &env->base.settings;
    return &env->regions[region]->settings;
}

// ---- the instance ----
EnvInstance* EnvCreate(const float rect[4]) {
    EnvInstance* env = new EnvInstance;
    EnvSettingsDefault(&env->base.settings);
    EnvSettingsDefault(&env->current);
    env->current.flags = 0xFFFFFFFFu;
    env->partition.Init(0);
    if (rect) memcpy(env->rect, rect, sizeof env->rect);
    return env;
}

void EnvInit(EnvInstance* env, const float rect[4], TrnTerrain* terrain, MapWater* water) {
    if (!env) EdAssertFail("env", kEnvApiFile, __LINE__);
    memcpy(env->rect, rect, sizeof env->rect);
    EnvSettingsRelease(&env->current);
    // A plain copy duplicates the name ids, so references are added for them. current then serves
    // as the comparison for the first EnvUpdate.
    env->current = env->base.settings;
    EnvSettingsAddRef(&env->current);
    env->windDirection = Vec3{1, 0, 0};
    env->appliedFogScale = g_fogScale;
    env->water = water;
    LightsCreate(env, rect);
    env->clouds.env = env;
    EnvSkyInit(env);
    if (terrain) EnvCloudLayerBuildAlpha(env, terrain);
    // The partition needs its cells before regions are entered. Radii are stored squared, hence
    // the root. index must match the place in the list, as the weight lists refer to regions by
    // it.
    env->partition.Setup(rect, 16);
    for (u32 i = 0; i < env->regions.size(); i++) {
        EnvRegion* r = env->regions[i];
        r->index = (i32)i;
        env->partition.MoveObjectRadius(r, r->settings.centre, sqrtf(r->settings.outerSq));
    }
    // EnvUpdate sends only differences from current, which now equals the base. The base's
    // textures and fog therefore have to be sent once here.
    if (water) {
        if (env->base.settings.waterTexture) MapWaterSetTexture(water, EnvStringGet(env->base.settings.waterTexture));
        if (env->base.settings.bumpTexture)
            MapWaterSetBumpTexture(water, EnvStringGet(env->base.settings.bumpTexture));
    }
    SetFog(&env->current, g_fogScale);
    SetFogHeight(&env->current);
    env->initialised = 1;
}

// The show is stopped first, so that the saved base and its references return to the base and are
// released with it. Regions leave the partition before they are deleted, and the partition is
// destroyed after them.
void EnvDestroy(EnvInstance* env) {
    if (!env) return;
    EnvStopFireworks(env);
    for (EnvRegion* r : env->regions) {
        env->partition.RemoveObject(r);
        EnvSettingsRelease(&r->settings);
        delete r;
    }
    env->regions.clear();
    for (EnvTag* t : env->tags) delete t;
    env->tags.clear();
    env->partition.Destroy();
    EnvSettingsRelease(&env->base.settings);
    EnvSettingsRelease(&env->current);
    EnvSkyDestroy(&env->sky);
    EnvCloudLayerDestroy(&env->clouds);
    LightsRelease(&env->lights);
    // The haze is reset only if EnvInit ran and a device still exists.
    if (env->initialised && GrDeviceHasDefault()) {
        u32 black = 0;
        GrDeviceSetHaze(nullptr, &black, 0, 0);
        GrDeviceSetHazeHeight(nullptr, 0, 0);
    }
    PostProcReset();
    delete env;
}

// The new scale reaches the device in the next EnvUpdate. The lower limit of 0.1 keeps the fog end
// above zero for a positive fogEnd.
void EnvSetFogScale(float scale) { g_fogScale = scale < 0.1f ? 0.1f : scale; }
float EnvGetFogScale() { return g_fogScale; }

// Returns -1 outside, which differs from 0 on the rim: EnvUpdate skips the first but still counts
// the second as inside.
float EnvRegionWeight(const Vec2& p, const EnvRegion* region) {
    const EnvSettings& s = region->settings;
    if (region->polygon.empty()) {
        float dx = p.x - s.centre[0], dy = p.y - s.centre[1];
        float d2 = dx * dx + dy * dy;
        if (d2 > s.outerSq) return -1;
        // The fade is linear in squared distance. With radii 100 and 200, a point at 150 gives
        // (40000 - 22500) / 30000, about 0.58. Equal radii give 0 instead of a division by zero.
        if (d2 >= s.innerSq) return s.outerSq > s.innerSq ? (s.outerSq - d2) / (s.outerSq - s.innerSq) : 0;
        return 1;
    }
    if (!PointInPolygon(p, region->polygon)) return -1;
    // For a polygon innerSq is the squared width of the fade inwards from its edge, and 0 means a
    // hard edge. With innerSq 400, a point 10 units inside weighs 100 / 400 = 0.25.
    if (s.innerSq == 0) return 1;
    float best = INFINITY;
    size_t n = region->polygon.size();
    for (size_t i = 0; i < n; i++)
        best = std::min(best, SegmentDistanceSq(p, region->polygon[i], region->polygon[(i + 1) % n]));
    return std::min(best / s.innerSq, 1.0f);
}

EnvTag* EnvFindTag(EnvInstance* env, u32 tag) {
    for (EnvTag* t : env->tags)
        if (t->tag == tag) return t;
    return nullptr;
}

// Weighs the regions around the camera, builds the new settings in next, and sends each system
// what it needs. env->current stays the old state until the very end, because the steps between
// compare against it.
bool EnvUpdate(EnvInstance* env, MapWater* water, const EnvFrame* frame) {
    if (!env) EdAssertFail("env", kEnvApiFile, __LINE__);
    const float t = frame->elapsed;
    const Vec3& c = frame->camera;
    if (env->fireworks) FwShowUpdate(env->fireworks, &c, t, &frame->direction);

    // Candidates: the regions of the partition cells near the camera, each once.
    std::vector<EnvRegion*>& candidates = Scratch();
    candidates.clear();
    if (env->partition.setUp) {
        const float r[4] = {c.x, c.y, c.x + 16, c.y + 16};
        u32 range[4];
        env->partition.GetCellRange(r, range);
        env->partition.QueryCells(range);
        Array<void*> found;
        found.Construct();
        env->partition.GatherObjects(&found);
        for (u32 i = 0; i < found.count; i++) candidates.push_back((EnvRegion*)found.data[i]);
        found.SetAlloc(0, 0);
    }

    float acc[kPartCount][kMaxFields] = {};
    env->clouds.weights.clear();
    env->sky.weights.clear();
    float W = 0;
    const EnvRegion* dominant[3] = {&env->base, &env->base, &env->base};  // clouds, sky, water
    // Starting at -1 lets a region of weight 0 replace the base as dominant. Between equal weights
    // the first one found wins.
    float dominantWeight[3] = {-1, -1, -1};
    const u32 dominantFlag[3] = {ENV_OVERRIDE_CLOUDS, ENV_OVERRIDE_SKY, ENV_OVERRIDE_WATER};
    const EnvSettings* base = &env->base.settings;
    const Vec2 p = {c.x, c.y};
    for (EnvRegion* r : candidates) {
        if (r->tag && r->tag->hidden) continue;
        float w = EnvRegionWeight(p, r);
        if (w < 0) continue;
        const EnvSettings* s = &r->settings;
        for (int k = 0; k < 3; k++)
            if ((s->flags & dominantFlag[k]) && w > dominantWeight[k]) {
                dominant[k] = r;
                dominantWeight[k] = w;
            }
        // A region without the override still counts, but its weight goes to the base.
        EnvWeightAdd(&env->clouds.weights, (s->flags & ENV_OVERRIDE_CLOUDS) ? r->index : -1, w);
        EnvWeightAdd(&env->sky.weights, (s->flags & ENV_OVERRIDE_SKY) ? r->index : -1, w);
        W += w;
        for (u32 k = 0; k < kPartCount; k++) {
            // Parts the region does not override add the base's values with the same weight, so
            // one total W holds for all parts.
            const EnvSettings* from = (s->flags & kParts[k].flag) ? s : base;
            for (u32 f = 0; f < kParts[k].count; f++) acc[k][f] += w * Get(from, kParts[k].fields[f]);
        }
    }
    // From 1 up, the regions share the whole and the base gets no extra weight: 1 and 0.5 become
    // 2/3 and 1/3. Below 1 the base fills the gap: 0.25 and 0.5 leave it 0.25. Either way the
    // lists sum to 1.
    if (W >= 1) {
        for (EnvWeight& e : env->clouds.weights) e.weight /= W;
        for (EnvWeight& e : env->sky.weights) e.weight /= W;
    } else {
        EnvWeightAdd(&env->clouds.weights, -1, 1 - W);
        EnvWeightAdd(&env->sky.weights, -1, 1 - W);
    }

    // The new settings: the base, the dominant regions' unblended values, the blend.
    EnvSettings next = *base;
    const EnvSettings* cl = &dominant[0]->settings;
    // Copies all fields from cloudOpacity up to bloom, cloud texture included, so cloud fields
    // must stay between these two in EnvSettings.
    memcpy(&next.cloudOpacity, &cl->cloudOpacity, offsetof(EnvSettings, bloom) - offsetof(EnvSettings, cloudOpacity));
    next.sunTexture = dominant[1]->settings.sunTexture;
    const EnvSettings* wa = &dominant[2]->settings;
    next.waterKind = wa->waterKind;
    next.reflectionFlags = wa->reflectionFlags;
    next.waterAltitude = wa->waterAltitude;
    // A dominant region without a water texture of its own uses the base's.
    next.waterTexture = wa->waterTexture ? wa->waterTexture : base->waterTexture;
    next.bumpTexture = wa->bumpTexture ? wa->bumpTexture : base->bumpTexture;
    float total = W;
    // The base gets the same remainder as in the weight lists. A region with fogEnd 5000 at weight
    // 0.25 over a base of 15000 gives 1250 + 11250 = 12500.
    if (W < 1) {
        for (u32 k = 0; k < kPartCount; k++)
            for (u32 f = 0; f < kParts[k].count; f++) acc[k][f] += (1 - W) * Get(base, kParts[k].fields[f]);
        total = 1;
    }
    for (u32 k = 0; k < kPartCount; k++)
        for (u32 f = 0; f < kParts[k].count; f++) Put(&next, kParts[k].fields[f], acc[k][f] / total);
    // next was filled by plain copies. Taking its references now, before current's are released at
    // the end, keeps names used by both alive throughout.
    EnvSettingsAddRef(&next);

    const EnvSettings* last = &env->current;
    PostProcSetDefaults(0, next.bloom);
    PostProcSetTintDefaults(next.tint, next.tintAmount, next.saturation);
    PostProcUpdate(t);

    if (g_fogScale != env->appliedFogScale || memcmp(next.fogColour, last->fogColour, 3) ||
        next.fogStart != last->fogStart || next.fogEnd != last->fogEnd)
        SetFog(&next, g_fogScale);
    if (next.fogHeight1 != last->fogHeight1 || next.fogHeight2 != last->fogHeight2) SetFogHeight(&next);

    // Gusts change the wind every frame, so it is recomputed while gust is above 0; a steady wind
    // is sent only when its part of the settings changes.
    if (next.gust > 0 || PartDiffers(&next, last, kParts[5])) {
        g_gustTime += t;
        // Two sines at different rates turn the gust about the horizontal plane. The phase in the
        // second keeps both from being 0 at time 0.
        Vec3 g = {sinf(g_gustTime * 2.223f), sinf(g_gustTime * 3.223f + 0.1243123f), 0};
        MathNormalize3InPlace(&g);
        float ce = cosf(next.windElevation);
        Vec3 d = {ce * cosf(next.windAzimuth), ce * sinf(next.windAzimuth), sinf(next.windElevation)};
        // Stored without the gust, so clouds and water follow the steady direction while models
        // get the gusty one.
        env->windDirection = d;
        // Moves from the steady direction towards the gust direction: gust 0 gives d, 1 gives g.
        // Normalising afterwards leaves the strength to windSpeed.
        Vec3 w = d.Add(g.Sub(d).MulScalar(next.gust));
        MathNormalize3InPlace(&w);
        const float wind[3] = {w.x * next.windSpeed, w.y * next.windSpeed, w.z * next.windSpeed};
        ModelSetWind(wind);
    }

    // These steps follow the wind, whose direction the clouds use. The water below in turn needs
    // the sun direction that LightsUpdate sets.
    EnvCloudLayerUpdate(env, t, &env->windDirection);
    LightsUpdate(env, &next, last, &frame->direction);
    EnvSkyUpdate(&env->sky, t, env, &next);

    bool reflection = false;
    if (water) {
        if (next.waterTexture != last->waterTexture) MapWaterSetTexture(water, EnvStringGet(next.waterTexture));
        if (next.bumpTexture != last->bumpTexture) MapWaterSetBumpTexture(water, EnvStringGet(next.bumpTexture));
        MapWaterRecord rec = {};
        rec.altitude = next.waterAltitude;
        rec.radius = 33941.0f;
        rec.amplitude = next.waveAmplitude;
        rec.patternScale = next.patternScale;
        rec.rippleScale = next.rippleScale;
        rec.patternDrift = next.patternDrift;
        rec.baseScale = next.baseScale;
        rec.baseDrift = next.baseDrift;
        rec.fresnel = next.fresnel;
        rec.shine = next.shine;
        rec.glitterSize = next.glitterSize;
        Vec2 wd = {env->windDirection.x, env->windDirection.y};
        // Only the horizontal part counts for the water, scaled back to length 1.
        MathNormalize2InPlace(&wd);
        rec.wind[0] = wd.x;
        rec.wind[1] = wd.y;
        memcpy(rec.absorption, next.absorption, 4);
        memcpy(rec.pattern, next.pattern, 4);
        u8 sun[3];
        for (int i = 0; i < 3; i++) {
            // The water gets the sun's colour already multiplied by its intensity: 255 at 0.8
            // gives 204. The rounded product must not exceed 255, or the assertion fails.
            float v = floorf(next.sun[i] * next.sunIntensity + 0.5f);
            if (v >= 255.5f) EdAssertFail("sun < 255.5f", kEnvApiFile, __LINE__);
            sun[i] = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        u32 needed = 0;
        MapWaterUpdate(water, &c, t, &env->lights.sunDirection, sun, &rec, &needed);
        reflection = needed != 0;
    }
    env->waterVisible = reflection ? 1 : 0;

    // The old names are released only now, after all comparisons. next's references pass to
    // current with the copy, so none are added.
    EnvSettingsRelease(&env->current);
    env->current = next;
    env->appliedFogScale = g_fogScale;
    return reflection;
}

// Draws with the settings of the last EnvUpdate, which should therefore run first in a frame.
// Fireworks are added last.
void EnvDraw(EnvInstance* env, const Vec3* camera, Array<HGrModel>* list) {
    EnvCloudLayerDraw(env, camera, list);
    EnvSkyDraw(&env->sky, &env->current, list);
    if (env->fireworks) FwShowDraw(env->fireworks, list);
}

void EnvFade(EnvInstance* env, u32 target, u32 source, float) {
    if (!env) return;
    EnvTag* to = EnvFindTag(env, target);
    EnvTag* from = EnvFindTag(env, source);
    if (!from) {
        LogPrintf(2, "EnvFade() could not find tagged environment %u", source);
        return;
    }
    if (to == from) return;
    // A fade's source comes from a server message: one naming the base is passed over.
    if (from->region < 0 || (u32)from->region >= env->regions.size()) {
        LogPrintf(2, "EnvFade() source tag %u names no region", source);
        return;
    }
    // An unknown target tag, or one that names no region, means the base.
    EnvSettings* dest = (!to || to->region < 0 || (u32)to->region >= env->regions.size())
                            ? &env->base.settings
                            : &env->regions[to->region]->settings;
    EnvSettingsCopyLook(dest, &env->regions[from->region]->settings);
    // The weight lists hold only indexes and weights, which do not show that the settings behind
    // an index have changed. Clouds and sky have to be told to rebuild.
    EnvCloudLayerMarkDirty(&env->clouds);
    EnvSkyMarkDirty(&env->sky);
}

// ---- accessors ----
float EnvGetWaterAltitude(const EnvInstance* env) { return env->current.waterAltitude; }
u32 EnvGetWaterKind(const EnvInstance* env) { return env->current.waterKind; }
u32 EnvGetFogColour(const EnvInstance* env) { return Rgb(env->current.fogColour, 0); }
// Scales the speed so that 800 gives a strength of 1.
float EnvGetWindStrength(const EnvInstance* env) { return env->current.windSpeed * 0.00125f; }
// flags may be null. The result tells whether the last EnvUpdate found a reflection pass
// necessary.
bool EnvGetReflections(const EnvInstance* env, u32* flags) {
    if (flags) *flags = env->current.reflectionFlags;
    return env->waterVisible != 0;
}
void EnvGetLightRecord(const EnvInstance* env, u32 kind, u8 out[20]) {
    if (kind > 1) EdAssertFail("kind <= 1", kEnvApiFile, __LINE__);
    const EnvSettings* s = kind ? &env->base.settings : &env->current;
    memcpy(out, s->ambient, 3);
    out[3] = 0;
    memcpy(out + 4, &s->ambientIntensity, 4);
    memcpy(out + 8, s->sun, 3);
    out[11] = 0;
    memcpy(out + 12, &s->sunIntensity, 4);
    memcpy(out + 16, &s->lightAngle, 4);
}
Vec3 EnvGetSunDirection(const EnvInstance* env) { return env->lights.sunDirection; }
// Uses the applied scale, so the distance agrees with the fog on the device. Above 1 it adds a
// margin of half the fog end: 15000 at scale 2 gives 37500, at scale 1 just 15000.
float EnvGetViewDistance(const EnvInstance* env) {
    float scale = env->appliedFogScale;
    return env->current.fogEnd * (scale > 1 ? scale + 0.5f : scale);
}
void EnvSelectLights(EnvInstance* env, u32 set) {
    switch (set) {
        case 0: GrLightZoneSelectDefault(); break;
        case 1: GrLightZoneSelect(env->lights.zone0); break;
        case 2: GrLightZoneSelect(env->lights.zone1); break;
        default: EdAssertFail("set <= 2", kEnvApiFile, __LINE__);
    }
}

// ---- the night look of a fireworks show ----
void EnvStartFireworks(EnvInstance* env, const wchar* const textures[4], const wchar* sky, const wchar* sound,
                       u32 palette) {
    if (!env || env->fireworks) return;
    // The whole base is set aside with its own references, then changed in place. Regions that
    // override a part keep their own look for it during the show.
    env->saved = env->base.settings;
    EnvSettingsAddRef(&env->saved);
    env->hasSaved = 1;
    EnvSettings* s = &env->base.settings;
    s->ambient[0] = 118, s->ambient[1] = 116, s->ambient[2] = 105;
    s->ambientIntensity = 0.2f;
    s->sun[0] = 255, s->sun[1] = 127, s->sun[2] = 118;
    s->sunIntensity = 0.896094f;
    s->sunSize = 0;
    s->hazeRange = 1.0f;
    s->bloom = 0.6f;
    s->fogColour[0] = s->fogColour[1] = s->fogColour[2] = 0;
    for (int i = 1; i < 3; i++) {
        // Drops only the base's references; the saved copy holds its own, so the names survive for
        // EnvStopFireworks. The first layer stays.
        EnvStringRelease(s->skyLayer[i]);
        s->skyLayer[i] = 0;
    }
    EnvSkyMarkDirty(&env->sky);
    env->fireworks = FwShowCreate(textures, sound, palette);
    if (sky && *sky) EnvSkyLoadTexture(&env->sky, sky);
}

// Can be called without a show, as EnvDestroy does. Anything written to the base during the show,
// such as by EnvFade, is lost when the saved copy returns.
void EnvStopFireworks(EnvInstance* env) {
    if (!env) return;
    if (env->fireworks) {
        FwShowDestroy(env->fireworks);
        env->fireworks = nullptr;
    }
    if (env->hasSaved) {
        EnvSettingsRelease(&env->base.settings);
        // The saved references move to the base with the copy. saved is then cleared so that it no
        // longer claims them.
        env->base.settings = env->saved;
        memset(&env->saved, 0, sizeof env->saved);
        env->hasSaved = 0;
        EnvSkyMarkDirty(&env->sky);
    }
}
