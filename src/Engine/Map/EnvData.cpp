// The environment section's reader: parameter tables, the base description, the regions, the
// tags and the polygons, turned into the environment object. The data is downloaded: every
// count, index and region number is checked, and a bad section is refused as a whole.
#include <math.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Env.h"
#include "Engine/Services/MsChunk.h"
#include "Host/Os/OsEndian.h"

namespace {

// Walks a byte block from front to back through one shared Reader, whose cursor moves past bytes
// once they have been measured against the end. EnvImport fixes the order of steps: the tables
// come before the base description that indexes them, the base before the regions copied from it,
// and the regions before the tags and polygons that number them. A description is a row of eight
// table indexes, which FromDescription turns into one EnvSettings. A false result from any step
// ends the walk, and EnvImport destroys the half-built object and returns null.
const u32 kSignature = 0x92991030u, kVersion = 16;
const float kAngle = 0.024543693f;  // 2 pi / 256
// Bytes per record, indexed by table tag. Entry 5 is not used for stepping: skyBytes replaces it,
// as that record may have a sixteenth byte. The strides written out in FromDescription must match
// the other entries.
const u32 kRecordBytes[8] = {10, 6, 19, 8, 2, 15, 57, 4};

// A view into the input block, not a copy, so the block must stay alive until the import returns.
struct Table {
    const u8* records = nullptr;
    u32 count = 0;
};

// The read steps rely on at never passing end, which keeps end - at from going negative. The names
// point into the caller's list.
struct Reader {
    const u8* at;
    const u8* end;
    Table tables[8];
    u32 skyBytes = 15;
    std::vector<const wchar*> names;
    EnvInstance* env;
};

float F32(const u8* p) { return MsLoadF32(p); }
// 128 gives 0.5 and 255 gives about 0.996; 1 is never reached.
float Frac(u8 b) { return b / 256.0f; }

// The cursor moves only on a match, which lets ReadPolygons probe for a section that may be
// absent.
bool Tag(Reader* r, u32 tag) {
    if (r->at >= r->end || *r->at != tag) return false;
    r->at++;
    return true;
}
bool U16(Reader* r, u32* out) {
    if (r->end - r->at < 2) return false;
    *out = OsLoadLe16(r->at);
    r->at += 2;
    return true;
}

// A string index of the name list: interned, or 0 for none; false when it is past the list.
bool Name(const Reader* r, const u8* p, EnvName* out) {
    u32 i = OsLoadLe16(p);
    *out = 0;
    // Tested before the range check, so "no name" is valid even with an empty list.
    if (i == 0xFFFF) return true;
    if (i >= r->names.size()) return false;
    *out = EnvStringIntern(r->names[i]);
    return true;
}

bool ReadTable(Reader* r, u32 tag) {
    u32 count;
    if (!Tag(r, tag) || !U16(r, &count)) return false;
    u32 size = tag == 5 ? r->skyBytes : kRecordBytes[tag];
    // Three records of 57 bytes need 171 bytes left. Passing this check also means the 32-bit
    // product below cannot overflow.
    if ((u64)count * size > (u64)(r->end - r->at)) return false;
    r->tables[tag].records = r->at;
    r->tables[tag].count = count;
    r->at += count * size;
    return true;
}

// Fills the parts of s from the records a description names. Names are interned into s (its
// previous names are not released here). False for an index past its table, a water kind
// above 3 or a string index past the name list; s may then hold some new names, which the
// caller releases.
bool FromDescription(const Reader* r, const u8* d, EnvSettings* s) {
    u32 index[8];
    for (u32 k = 0; k < 8; k++) {
        index[k] = OsLoadLe16(d + 2 * k);
        // Index 0 is not exempt, so a table without records makes a description fail.
        if (index[k] >= r->tables[k].count) return false;
    }
    static const u32 kFlag[8] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x80, 0x100};
    u32 flags = 0;
    // Index 0 leaves the flag clear, yet record 0 is still read for its values. If only tables 1
    // and 3 have non-zero indexes, flags is 0x2 | 0x8 = 0xA.
    for (u32 k = 0; k < 8; k++)
        if (index[k]) flags |= kFlag[k];
    s->flags = flags;
    const u8* p = r->tables[0].records + index[0] * 10;
    s->cloudOpacity = Frac(p[0]);
    s->cloudBand = Frac(p[1]);
    s->cloudAltitude = (float)OsLoadLe32(p + 2);
    // Ranges from 1 to about 15.94; a byte of 128 gives 1 + 7.5 = 8.5.
    s->cloudTexScale = 1 + p[6] * 15 / 256.0f;
    s->cloudDrift = Frac(p[7]);
    bool ok = Name(r, p + 8, &s->cloudTexture);
    p = r->tables[1].records + index[1] * 6;
    s->bloom = Frac(p[0]);
    s->saturation = Frac(p[1]);
    s->tintAmount = Frac(p[2]);
    memcpy(s->tint, p + 3, 3);
    s->tint[3] = 0;
    p = r->tables[2].records + index[2] * 19;
    memcpy(s->fogColour, p, 3);
    s->fogColour[3] = 0;
    s->fogStart = (float)OsLoadLe32(p + 3);
    s->fogEnd = (float)OsLoadLe32(p + 7);
    // The two heights are signed, unlike the fog distances above, so they may lie below zero.
    s->fogHeight1 = (float)(i32)OsLoadLe32(p + 11);
    s->fogHeight2 = (float)(i32)OsLoadLe32(p + 15);
    p = r->tables[3].records + index[3] * 8;
    memcpy(s->ambient, p, 3);
    s->ambient[3] = 0;
    s->ambientIntensity = Frac(p[3]);
    memcpy(s->sun, p + 4, 3);
    s->sun[3] = 0;
    s->sunIntensity = Frac(p[7]);
    p = r->tables[4].records + index[4] * 2;
    // Name stands first so that it still runs, and writes its field, after an earlier failure.
    ok = Name(r, p, &s->extraTexture) && ok;
    p = r->tables[5].records + index[5] * r->skyBytes;
    s->upperDomeScale = Frac(p[0]);
    for (int i = 0; i < 3; i++) ok = Name(r, p + 1 + 2 * i, &s->skyLayer[i]) && ok;
    ok = Name(r, p + 7, &s->sunTexture) && ok;
    s->hazeRange = Frac(p[9]);
    // Maps 0 to -1, 32768 to 0 and 65535 to just under 1.
    s->cloudScrollX = OsLoadLe16(p + 10) / 32768.0f - 1;
    s->cloudScrollY = OsLoadLe16(p + 12) / 32768.0f - 1;
    s->sunSize = Frac(p[14]);
    s->hazeOffset = r->skyBytes == 16 ? Frac(p[15]) : 0;
    p = r->tables[6].records + index[6] * 57;
    if (p[0] > 3) ok = false;
    s->waterKind = p[0];
    s->reflectionFlags = OsLoadLe32(p + 1) & 7;
    s->waterAltitude = F32(p + 5);
    s->waveAmplitude = F32(p + 9);
    s->patternScale = F32(p + 13);
    s->rippleScale = F32(p + 17);
    s->patternDrift = F32(p + 21);
    s->baseScale = F32(p + 25);
    s->baseDrift = F32(p + 29);
    s->fresnel = F32(p + 33);
    s->shine = F32(p + 37);
    s->glitterSize = F32(p + 41);
    memcpy(s->absorption, p + 45, 4);
    memcpy(s->pattern, p + 49, 4);
    ok = Name(r, p + 53, &s->waterTexture) && ok;
    ok = Name(r, p + 55, &s->bumpTexture) && ok;
    p = r->tables[7].records + index[7] * 4;
    s->windAzimuth = p[0] * kAngle;
    float e = p[1] * kAngle;
    // Angles above a quarter turn wrap to negative: byte 64 stays at +pi/2, while 192 becomes
    // -pi/2.
    s->windElevation = e > 1.5707964f ? e - 6.2831855f : e;
    s->gust = Frac(p[2]);
    s->windSpeed = p[3] * 3.90625f;
    return ok;
}

// Names in s are dropped without releasing those they replace: the description reader
// overwrites a copy whose references were never taken.
void ClearNames(EnvSettings* s) {
    EnvName* n[8] = {&s->cloudTexture, &s->extraTexture, &s->skyLayer[0], &s->skyLayer[1],
                     &s->skyLayer[2],  &s->sunTexture,   &s->waterTexture, &s->bumpTexture};
    for (EnvName* x : n) *x = 0;
}

bool ReadBase(Reader* r) {
    if (!Tag(r, 8) || r->end - r->at < 17) return false;
    EnvSettings* s = &r->env->base.settings;
    // Drops the names already held, since FromDescription overwrites them without releasing.
    EnvSettingsRelease(s);
    s->lightAngle = r->at[16] * kAngle;
    bool ok = FromDescription(r, r->at, s);
    // Replaces the flags just derived from the indexes; regions keep their derived ones.
    s->flags = 0xFFFFFFFFu;
    r->at += 17;
    return ok;
}

bool ReadRegions(Reader* r) {
    u32 count;
    if (!Tag(r, 9) || !U16(r, &count)) return false;
    if ((u64)count * 32 > (u64)(r->end - r->at)) return false;
    EnvInstance* env = r->env;
    env->regions.reserve(env->regions.size() + count);
    for (u32 i = 0; i < count; i++) {
        const u8* p = r->at + 32 * i;
        EnvRegion* region = new EnvRegion;
        region->index = (i32)env->regions.size();
        env->regions.push_back(region);
        region->settings = env->base.settings;
        // The copied names are references held by the base. Zeroing them first means a description
        // refused at its index check leaves no borrowed names in the region.
        ClearNames(&region->settings);
        region->settings.centre[0] = (float)(i32)OsLoadLe32(p + 16);
        region->settings.centre[1] = (float)(i32)OsLoadLe32(p + 20);
        float inner = (float)OsLoadLe32(p + 24), outer = (float)OsLoadLe32(p + 28);
        // Radii are stored squared: 300 becomes 90000.
        region->settings.innerSq = inner * inner;
        region->settings.outerSq = outer * outer;
        if (!FromDescription(r, p, &region->settings)) return false;
    }
    r->at += 32 * count;
    return true;
}

bool ReadTags(Reader* r) {
    u32 count;
    if (!Tag(r, 11) || !U16(r, &count)) return false;
    if ((u64)count * 5 > (u64)(r->end - r->at)) return false;
    EnvInstance* env = r->env;
    for (u32 i = 0; i < count; i++) {
        const u8* p = r->at + 5 * i;
        u32 number = OsLoadLe16(p), index = OsLoadLe16(p + 2);
        // 0xFFFF becomes -1, which passes the range check and attaches the tag to the base.
        i32 region = index == 0xFFFF ? -1 : (i32)index;
        if (region >= (i32)env->regions.size()) {
            LogPrintf(2, "Environment tag %u names region %u of %u", number, index, (u32)env->regions.size());
            return false;
        }
        EnvTag* tag = new EnvTag{number, region, p[4] & 1u};
        env->tags.push_back(tag);
        (region < 0 ? &env->base : env->regions[region])->tag = tag;
    }
    r->at += 5 * count;
    return true;
}

bool ReadPolygons(Reader* r) {
    const u8* start = r->at;
    u32 count;
    if (!Tag(r, 12)) {
        r->at = start;
        return true;
    }
    if (!U16(r, &count)) return false;
    EnvInstance* env = r->env;
    for (u32 i = 0; i < count; i++) {
        if (r->end - r->at < 3) return false;
        u32 index = OsLoadLe16(r->at), n = r->at[2];
        r->at += 3;
        if ((u64)n * 8 > (u64)(r->end - r->at)) return false;
        if (index >= env->regions.size()) {
            LogPrintf(2, "Environment polygon names region %u of %u", index, (u32)env->regions.size());
            return false;
        }
        EnvRegion* region = env->regions[index];
        // Points are appended, so two entries for one region form a single polygon, and the centre
        // and radius below are recomputed over all its points.
        for (u32 k = 0; k < n; k++) region->polygon.push_back(Vec2{F32(r->at + 8 * k), F32(r->at + 8 * k + 4)});
        r->at += 8 * n;
        // An empty polygon keeps the circle from ReadRegions and avoids a division by zero.
        if (region->polygon.empty()) continue;
        double cx = 0, cy = 0;
        for (const Vec2& v : region->polygon) cx += v.x, cy += v.y;
        cx /= region->polygon.size();
        cy /= region->polygon.size();
        float outer = 0;
        for (const Vec2& v : region->polygon) {
            float dx = v.x - (float)cx, dy = v.y - (float)cy;
            // The negated comparison also accepts NaN, so a point that is not finite reaches the
            // isfinite test below.
            if (!(dx * dx + dy * dy <= outer)) outer = dx * dx + dy * dy;
        }
        region->settings.centre[0] = (float)cx;
        region->settings.centre[1] = (float)cy;
        region->settings.outerSq = outer;
        // A polygon of fewer than three points or with points that are not finite has no inside.
        if (region->polygon.size() < 3 || !isfinite(outer)) {
            region->polygon.assign(1, Vec2{INFINITY, INFINITY});
            region->settings.outerSq = 0;
        }
    }
    return true;
}

}  // namespace

EnvInstance* EnvImport(const u8* data, u32 bytes, const wchar* names) {
    EnvInstance* env = EnvCreate(nullptr);
    Reader r;
    r.at = data;
    r.end = data + (data ? bytes : 0);
    r.env = env;
    // The list is a run of terminated strings ended by an empty one; a null list yields no names.
    for (const wchar* n = names; n && *n; n += StrLenW(n) + 1) r.names.push_back(n);
    bool ok = bytes >= 8 && data && OsLoadLe32(data) == kSignature && (OsLoadLe32(data + 4) & 0xFFFF) == kVersion;
    if (ok) {
        // The low half of this word is the version, and a non-zero high half selects 16-byte sky
        // records: 0x00010010 is version 16 with the longer record.
        r.skyBytes = (OsLoadLe32(data + 4) >> 16) ? 16 : 15;
        r.at += 8;
        for (u32 tag = 0; ok && tag < 8; tag++) ok = ReadTable(&r, tag);
        ok = ok && ReadBase(&r) && ReadRegions(&r) && ReadTags(&r) && ReadPolygons(&r);
        ok = ok && Tag(&r, 255);
    }
    if (!ok) {
        EnvDestroy(env);
        return nullptr;
    }
    for (EnvRegion* region : env->regions) region->settings.flags &= 0x1FF;
    EnvSettingsRelease(&env->current);
    env->current = env->base.settings;
    // The plain copy shares the base's names, so current takes references of its own.
    EnvSettingsAddRef(&env->current);
    return env;
}
