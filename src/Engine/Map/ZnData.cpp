// The zones section: definitions, the cluster texture list, zones and the coverage blob, in
// the expanded form (read by ZnImport) and the stored form (turned into the expanded one by
// ZnBloat). The section is downloaded: ids, counts, spreads, indices and offsets are checked
// and a bad section is refused as a whole.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Zn.h"
#include "Engine/Services/MsChunk.h"
#include "Host/Os/OsEndian.h"

namespace {

// View distance of each level at detail 1; ZnFadeDistance scales it by the detail.
const float kView[ZN_LEVELS] = {1920, 4416, 7296, 12288, 15360};

// A bounded read position. U32 and F32 do not check the end, so each read needs a Has call before
// it. Has takes 64 bits so that products of counts from the data cannot wrap.
struct Cursor {
    const u8* at;
    const u8* end;
    bool Has(u64 n) const { return (u64)(end - at) >= n; }
    u32 U32() {
        u32 v = OsLoadLe32(at);
        at += 4;
        return v;
    }
    float F32() {
        float v = MsLoadF32(at);
        at += 4;
        return v;
    }
};

void PutU32(Array<u8>* out, u32 v) {
    u32 at = out->count;
    out->GrowCount(at + 4, false);
    OsStoreLe32(out->data + at, v);
}
void PutBytes(Array<u8>* out, const void* p, u32 n) {
    // Lets callers pass the null data pointer of an empty vector, as with an empty coverage blob.
    if (!n) return;
    u32 at = out->count;
    out->GrowCount(at + n, false);
    memcpy(out->data + at, p, n);
}

// One definition's columns, read from the cursor: n groups, m files.
struct DefColumns {
    u32 id, n, m;
    std::vector<u32> fade, files, flags;
    std::vector<float> radius, clearance, density, spread, thresholds;
    std::vector<u8> pattern;
};

// Reads the values column by column, not group by group. It needs id, n and m set already, and
// returns false with d partly filled when the data is bad.
bool ReadColumns(Cursor* c, DefColumns* d) {
    u32 n = d->n, m = d->m;
    // A group takes six 4-byte values and a pattern byte, 25 in all; a file takes a threshold and
    // flags, 8. Two groups with three files need 50 + 24 = 74 bytes. This one test covers all the
    // reads below.
    if (n > 0xFFFF || m > 0xFFFF || !c->Has((u64)n * 25 + (u64)m * 8)) return false;
    for (u32 i = 0; i < n; i++) d->fade.push_back(c->U32());
    for (u32 i = 0; i < n; i++) d->radius.push_back(c->F32());
    for (u32 i = 0; i < n; i++) d->clearance.push_back(c->F32());
    for (u32 i = 0; i < n; i++) d->density.push_back(c->F32());
    for (u32 i = 0; i < n; i++) d->spread.push_back(c->F32());
    for (u32 i = 0; i < n; i++) d->pattern.push_back(*c->at++);
    u64 sum = 0;
    for (u32 i = 0; i < n; i++) {
        d->files.push_back(c->U32());
        sum += d->files.back();
    }
    for (u32 i = 0; i < m; i++) d->thresholds.push_back(c->F32());
    for (u32 i = 0; i < m; i++) d->flags.push_back(c->U32());
    // The group file counts must add up to m, because ZnDefAdd sizes its reads of the m-long
    // columns by that sum.
    if (sum != m) return false;
    // The comparisons are negated so that a NaN, which fails every comparison, is refused as well.
    for (u32 i = 0; i < n; i++) {
        // Spreads outside 0..0.5, patterns above 4, radii that are not finite: refused.
        if (!(d->spread[i] >= 0 && d->spread[i] <= 0.5f) || d->pattern[i] > 4 || !isfinite(d->radius[i]) ||
            !(d->radius[i] >= 0) || !isfinite(d->clearance[i]) || !isfinite(d->density[i]))
            return false;
        if (d->files[i] > 256) return false;  // a file index is a byte
    }
    return true;
}

// What the three chunk readers share. ReadDefs takes names from deps in order and records them in
// taken, which ReadClusterTextures then indexes. The pointers lead into the caller's name list,
// which must outlive the import.
struct Import {
    ZnGroundCover* gc;
    Cursor c;
    std::vector<const wchar*> deps;
    u32 nextDep = 0;
    std::vector<const wchar*> taken;  // the model file names in reading order
};

// Reads chunk 1 and adds its definitions to the table. Those added before a failure stay there;
// ZnImport then destroys the whole object.
bool ReadDefs(Import* im) {
    u32 length;
    if (!MsChunkRead(MS_LEVEL_BLOATED, &im->c.at, im->c.end, 1, &length)) return false;
    // The inner cursor stops at the chunk's end, so a wrong count cannot run into the next chunk.
    Cursor c = {im->c.at, im->c.at + length};
    im->c.at += length;
    if (!c.Has(4)) return false;
    u32 count = c.U32();
    for (u32 k = 0; k < count; k++) {
        if (!c.Has(12)) return false;
        DefColumns d;
        d.id = c.U32();
        d.n = c.U32();
        d.m = c.U32();
        if (!ReadColumns(&c, &d)) return false;
        // Each definition uses up the next m names of the list; too few names refuse the section.
        if (im->nextDep + (u64)d.m > im->deps.size()) return false;
        std::vector<const wchar*> names(im->deps.begin() + im->nextDep, im->deps.begin() + im->nextDep + d.m);
        im->nextDep += d.m;
        im->taken.insert(im->taken.end(), names.begin(), names.end());
        ZnDefTable* t = &im->gc->defs;
        // A repeated id or one far past the table is refused.
        if (d.id && ((d.id < t->defs.size() && t->defs[d.id]) || d.id > 0x100000)) return false;
        if (!ZnDefAdd(t, d.id, d.n, d.fade.data(), d.radius.data(), d.clearance.data(), d.density.data(),
                      d.spread.data(), d.pattern.data(), d.files.data(), d.thresholds.data(), d.flags.data(),
                      names.data(), im->gc->map.detail))
            return false;
    }
    return true;
}

// Reads chunk 2: a count byte, that many indices into the names taken so far, then packed size
// codes. It must therefore run after ReadDefs. A count of zero is valid.
bool ReadClusterTextures(Import* im) {
    u32 length;
    if (!MsChunkRead(MS_LEVEL_BLOATED, &im->c.at, im->c.end, 2, &length)) return false;
    Cursor c = {im->c.at, im->c.at + length};
    im->c.at += length;
    if (!c.Has(1)) return false;
    u32 k = *c.at++;
    if (!k) return true;
    if (!c.Has((u64)k * 4 + (k + 1) / 2)) return false;
    std::vector<ZnClusterTexture> list;
    for (u32 i = 0; i < k; i++) {
        u32 index = c.U32();
        if (index >= im->taken.size()) return false;
        list.push_back({std::u16string((const char16_t*)im->taken[index]), i + 1, 0, 0});
    }
    for (u32 i = 0; i < k; i++) {
        // Two codes share a byte, the even entry in the low half.
        u32 code = (c.at[i / 2] >> (i % 2 ? 4 : 0)) & 15;
        // Sizes grow by doubling the width first, then the height: code 0 is 8 by 8, code 1 is 16
        // by 8, code 5 is 64 by 32.
        list[i].width = 8u << ((code + 1) / 2);
        list[i].height = 8u << (code / 2);
    }
    im->gc->clusterTextures = list;
    return true;
}

// Reads chunk 3 and creates its zones, also listing them in made. Their coverage offsets can only
// be checked by ZnImport, once the blob in the next chunk has been read.
bool ReadZones(Import* im, std::vector<ZnZone*>* made) {
    u32 length;
    if (!MsChunkRead(MS_LEVEL_BLOATED, &im->c.at, im->c.end, 3, &length)) return false;
    Cursor c = {im->c.at, im->c.at + length};
    im->c.at += length;
    if (!c.Has(4)) return false;
    u32 count = c.U32();
    ZnGroundCover* gc = im->gc;
    for (u32 k = 0; k < count; k++) {
        if (!c.Has(13)) return false;
        u32 id = c.U32();
        u32 seed = *c.at++;
        float height = roundf(c.F32());
        u32 n = c.U32();
        // Tested before the vector is allocated, so the data's own length limits n. The 20 bytes
        // are the offset and the four range values.
        if (!c.Has((u64)n * 8 + 20)) return false;
        std::vector<Vec2> v(n);
        // Braces evaluate left to right, so x is read before y; a parenthesised call would not
        // guarantee that.
        for (u32 i = 0; i < n; i++) v[i] = Vec2{c.F32(), c.F32()};
        u32 offset = c.U32();
        i32 range[4];
        for (i32& r : range) r = (i32)c.U32();
        // Only this zone is dropped, not the section. Its record has been read to the end, so the
        // next one starts at the right place.
        if (n > ZN_MAX_VERTICES) {
            LogPrintf(2, "Zone vertex count exceeded 100");
            continue;
        }
        ZnDef* def = nullptr;
        // Id 0 means a zone without a definition; any other must already be in the table, so
        // ReadDefs has to come first.
        if (id) {
            if (id >= gc->defs.defs.size() || !gc->defs.defs[id]) return false;
            def = gc->defs.defs[id];
        }
        bool finite = true;
        for (const Vec2& p : v) finite = finite && isfinite(p.x) && isfinite(p.y);
        if (n < 3 || !finite || !isfinite(height)) return false;
        // The width must be a multiple of 4 because coverage rows are whole bytes of four squares.
        if (range[2] < range[0] || range[3] < range[1] || (range[2] - range[0]) % 4 ||
            (i64)range[2] - range[0] > 0x100000 || (i64)range[3] - range[1] > 0x100000)
            return false;
        made->push_back(ZnZoneCreate(&gc->zones, def, n, v.data(), seed, height, range, offset));
    }
    return true;
}

}  // namespace

// Picks the first level whose 9.6 * 2^l exceeds the radius: for 20, 9.6 and 19.2 are too small and
// 38.4 gives level 2. Larger radii than the steps allow end at 4.
u32 ZnGroupLevel(float radius) {
    for (u32 l = 0; l < ZN_LEVELS; l++)
        if (9.6f * (float)(1u << l) > radius) return l;
    return 4;
}

// Subtracts a fade length from the view distance but never goes below half of it. Level 0 at
// detail 1 with class 2 gives 1920 - 2000 = -80, so the result is 960. Level 0 counts double above
// detail 1: 7680 at detail 2.
float ZnFadeDistance(u32 level, u32 fadeClass, u32 detail) {
    float view = level == 0 && detail > 1 ? detail * 1920.0f * 2 : detail * kView[level];
    float fade = fadeClass == 0 ? 500 : fadeClass == 2 ? 2000 : 1000;
    float d = view - fade;
    return view / 2 > d ? view / 2 : d;
}

float ZnVisibleDistance(float a, float b) {
    // The larger of 2a and b is scaled, then held to 3000..16000. For a = 300 and b = 500, 600
    // becomes about 4073.
    float d = (2 * a > b ? 2 * a : b) * 5.2083335f * 1.3032253f;
    if (d > 3000) return d < 16000 ? d : 16000;
    return 3000;
}

// Copies everything into a new definition that the table owns. The first arrays hold n entries,
// while thresholds, flags and names hold as many as files adds up to. Returns null, with nothing
// created, if the id is taken.
ZnDef* ZnDefAdd(ZnDefTable* t, u32 id, u32 n, const u32* fadeClass, const float* radius, const float* clearance,
                const float* density, const float* spread, const u8* pattern, const u32* files,
                const float* thresholds, const u32* flags, const wchar* const* names, u32 detail) {
    u32 m = 0;
    for (u32 i = 0; i < n; i++) m += files[i];
    if (!m) LogPrintf(1, "Zones: Zone id #%d has zero models", id);
    // Slot 0 stays null because id 0 stands for "choose one": the most recently freed id, or else
    // the next new slot.
    if (t->defs.empty()) t->defs.push_back(nullptr);
    if (!id) {
        if (!t->freeIds.empty()) {
            id = t->freeIds.back();
            t->freeIds.pop_back();
        } else {
            id = (u32)t->defs.size();
        }
    }
    if (id >= t->defs.size()) t->defs.resize(id + 1, nullptr);
    if (t->defs[id]) return nullptr;
    ZnDef* d = new ZnDef;
    d->id = id;
    d->uses = 0;
    d->thresholds.assign(thresholds, thresholds + m);
    d->flags.assign(flags, flags + m);
    for (u32 i = 0; i < m; i++) d->names.push_back(std::u16string((const char16_t*)names[i]));
    d->models.assign(m, nullptr);
    d->clusterTextures.assign(m, 0);
    d->distances.assign(m, 0);
    u32 first = 0;
    for (u32 i = 0; i < n; i++) {
        ZnGroup g;
        g.level = ZnGroupLevel(radius[i]);
        g.fadeClass = fadeClass[i];
        g.fadeDistance = ZnFadeDistance(g.level, g.fadeClass, detail ? detail : 1);
        g.radius = radius[i];
        g.clearance = clearance[i];
        g.density = density[i];
        if (!(spread[i] >= 0 && spread[i] <= 0.5f)) EdAssertFail("spread in 0..0.5", "ZnData", __LINE__);
        g.spread = spread[i];
        g.pattern = pattern[i];
        g.fileCount = files[i];
        // Start of the group's run in the per-file arrays: with file counts 2 and 3, first is 0
        // and then 2.
        g.first = first;
        first += files[i];
        d->groups.push_back(g);
    }
    t->defs[id] = d;
    return d;
}

// Deletes the definitions no zone uses and offers their ids for reuse. A new definition has no
// uses, so it goes too unless a zone was created with it.
void ZnDefRelease(ZnDefTable* t) {
    for (u32 i = 1; i < t->defs.size(); i++)
        if (t->defs[i] && !t->defs[i]->uses) {
            delete t->defs[i];
            t->defs[i] = nullptr;
            t->freeIds.push_back(i);
        }
}

// Builds the ground cover from the expanded form, or returns null after destroying whatever had
// been built.
ZnGroundCover* ZnImport(const float rect[4], u32 flags, u32 bytes, const u8* data, const wchar* names) {
    if (bytes && !data) EdAssertFail("data", "ZnData", __LINE__);
    ZnGroundCover* gc = ZnCreate(rect, flags);
    Import im;
    im.gc = gc;
    im.c = {data, data + bytes};
    // The names are strings laid end to end, finished by an empty one; a null list has no entries.
    for (const wchar* n = names; n && *n; n += StrLenW(n) + 1) im.deps.push_back(n);
    std::vector<ZnZone*> zones;
    bool ok = im.c.Has(8) && OsLoadLe32(data) == ZN_SIGNATURE && OsLoadLe32(data + 4) == ZN_VERSION;
    if (ok) {
        im.c.at += 8;
        // The order matters: textures index the names taken by ReadDefs, and zones look up its
        // definitions. The first failure stops the rest.
        ok = ReadDefs(&im) && ReadClusterTextures(&im) && ReadZones(&im, &zones);
    }
    u32 length = 0;
    if (ok) ok = MsChunkRead(MS_LEVEL_BLOATED, &im.c.at, im.c.end, 4, &length);
    if (ok) {
        // The zones' offsets count from the start of this blob, so it replaces the array's
        // contents instead of being appended.
        gc->zones.coverage.assign(im.c.at, im.c.at + length);
        im.c.at += length;
        ok = MsChunkRead(MS_LEVEL_BLOATED, &im.c.at, im.c.end, 255, &length);
    }
    // Every zone's bitmap must lie inside the blob.
    for (ZnZone* z : zones) {
        // Worked out in 64 bits so that a large offset cannot wrap past the test. A range of 8 by
        // 5 squares takes 2 * 5 = 10 bytes.
        u64 size = (u64)(z->coverage[2] - z->coverage[0]) / 4 * (u64)(z->coverage[3] - z->coverage[1]);
        if (ok && (u64)z->coverageOffset + size > gc->zones.coverage.size()) ok = false;
    }
    if (!ok) {
        ZnDestroy(gc);
        return nullptr;
    }
    gc->zones.vertices.shrink_to_fit();
    ZnMapBuildAtlas(gc);
    for (u32 l = 0; l < ZN_LEVELS; l++) {
        i32 w[4];
        // A copy, so the window passed in does not alias the map's own array.
        memcpy(w, gc->map.levels[l].window, sizeof w);
        ZnMapSetWindow(&gc->map, l, w);
    }
    return gc;
}

// Rewrites the stored form as the form ZnImport reads, appending to out. On false, out may already
// hold part of the result and must not be used. Definition columns are copied without checking
// their values; ReadColumns does that on import.
bool ZnBloat(const float rect[4], u32 flags, u32 bytes, const u8* data, Array<u8>* out) {
    if (!out) EdAssertFail("out", "ZnData", __LINE__);
    Cursor c = {data, data + (data ? bytes : 0)};
    // The stored version is one byte, making a 5-byte header; the expanded form writes it as four.
    if (!c.Has(5) || OsLoadLe32(data) != ZN_SIGNATURE || data[4] != ZN_VERSION) return false;
    c.at += 5;
    PutU32(out, ZN_SIGNATURE);
    PutU32(out, ZN_VERSION);
    // Definitions: the names are passed over.
    if (!c.Has(5) || *c.at != 1) return false;
    c.at++;
    u32 count = c.U32();
    u32 lengthAt;
    // The chunk's size is not known yet, so lengthAt is kept for MsChunkEnd.
    MsChunkBegin(MS_LEVEL_BLOATED, 1, 0, &lengthAt, out);
    PutU32(out, count);
    for (u32 k = 0; k < count; k++) {
        if (!c.Has(4)) return false;
        u32 id = c.U32();
        for (;;) {
            if (!c.Has(2)) return false;
            u16 ch = (u16)OsLoadLe16(c.at);
            c.at += 2;
            if (!ch) break;
        }
        if (!c.Has(8)) return false;
        u32 n = c.U32(), m = c.U32();
        u64 size = (u64)n * 25 + (u64)m * 8;
        // The size is within the remaining input after this test, so the cast to 32 bits below
        // loses nothing.
        if (!c.Has(size)) return false;
        PutU32(out, id);
        PutU32(out, n);
        PutU32(out, m);
        PutBytes(out, c.at, (u32)size);
        c.at += size;
    }
    MsChunkEnd(MS_LEVEL_BLOATED, lengthAt, out);
    // The cluster texture item, unchanged.
    const u8* start = c.at;
    if (!MsChunkSkip(MS_LEVEL_BLOATED, &c.at, c.end)) return false;
    PutBytes(out, start, (u32)(c.at - start));
    // Zones: their coverage is computed here.
    if (!c.Has(5) || *c.at != 3) return false;
    c.at++;
    u32 zoneCount = c.U32();
    ZnZones zones;
    // Ids are held beside the zones, in the same order, because the zones here are created without
    // definitions.
    std::vector<u32> ids;
    // From here failures clear ok instead of returning, so that ZnZonesRelease at the end still
    // frees the zones made so far.
    bool ok = true;
    for (u32 k = 0; k < zoneCount && ok; k++) {
        if (!c.Has(11)) {
            ok = false;
            break;
        }
        u32 id = c.U32();
        u32 seed = *c.at++;
        u32 code = OsLoadLe16(c.at);
        c.at += 2;
        u32 n = c.U32();
        if (!c.Has((u64)n * 8) || n < 3 || n > 0x10000) {
            ok = false;
            break;
        }
        std::vector<Vec2> v(n);
        for (u32 i = 0; i < n; i++) v[i] = Vec2{c.F32(), c.F32()};
        for (const Vec2& p : v) ok = ok && isfinite(p.x) && isfinite(p.y);
        if (!ok) break;
        // The 16-bit height code covers 50000 units in 65536 steps, starting at -25000: code 32768
        // gives 0. ReadZones later rounds the result to a whole number.
        ZnZone* z = ZnZoneCreate(&zones, nullptr, n, v.data(), seed, code * 0.762939453125f - 25000, nullptr, 0);
        ZnZoneBuildCoverage(&zones, z, rect);
        ids.push_back(id);
    }
    if (ok) {
        MsChunkBegin(MS_LEVEL_BLOATED, 3, 0, &lengthAt, out);
        PutU32(out, (u32)zones.zones.size());
        // The field order must match what ReadZones reads: id, seed byte, height, vertex count,
        // vertices, offset, range. Floats are written as their bit patterns through memcpy.
        for (size_t k = 0; k < zones.zones.size(); k++) {
            const ZnZone* z = zones.zones[k];
            PutU32(out, ids[k]);
            u8 seed = (u8)z->seed;
            PutBytes(out, &seed, 1);
            u32 h;
            memcpy(&h, &z->height, 4);
            PutU32(out, h);
            PutU32(out, z->vertexCount);
            for (u32 i = 0; i < z->vertexCount; i++) {
                const Vec2& p = zones.vertices[z->firstVertex + i];
                u32 x, y;
                memcpy(&x, &p.x, 4);
                memcpy(&y, &p.y, 4);
                PutU32(out, x);
                PutU32(out, y);
            }
            PutU32(out, z->coverageOffset);
            for (i32 r : z->coverage) PutU32(out, (u32)r);
        }
        MsChunkEnd(MS_LEVEL_BLOATED, lengthAt, out);
        // The size is known here, so it goes straight into the header and no MsChunkEnd is needed.
        MsChunkBegin(MS_LEVEL_BLOATED, 4, (u32)zones.coverage.size(), nullptr, out);
        PutBytes(out, zones.coverage.data(), (u32)zones.coverage.size());
        // The item after the zones is carried over whole, header included, and without it the
        // conversion fails.
        start = c.at;
        ok = MsChunkSkip(MS_LEVEL_BLOATED, &c.at, c.end);
        if (ok) PutBytes(out, start, (u32)(c.at - start));
    }
    ZnZonesRelease(&zones, nullptr);
    (void)flags;
    return ok;
}
