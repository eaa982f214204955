// Reading the bloated geometry (chunk 4000) and animation (chunk 4001) parts into their
// records. The chunks come from the archive, which holds downloaded content: every count and
// index is checked against the chunk and a record that does not fit fails the section with
// its code.
#include "Mdl/MdlRead.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Dbg.h"
#include "Gr/GrFvf.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMatConst.h"
#include "Mdl/MdlBloatRead.h"
#include "Mdl/MdlFvf.h"
#include "Mdl/MdlInt.h"

// The low seven bits pick the entry and the 0x80 bit is dropped. Stored 5, 6 and 7 share code 5, 8
// and 9 share 11, and 10 gives 15, so 0x89 also comes out as 11. A value past the table is
// reported and becomes 0, which does not fail the load.
u32 MdlMapSortCode(u32 stored) {
    static const u8 table[] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    u32 s = stored & 0x7F;
    if (s < sizeof table) return table[s];
    DbgPrintEmpty("Model: Unknown mtl sort order %u", s);
    return 0;
}

// The stored byte is used whole, without a mask, so 13 and up are reported and become 0. Stored 8,
// for example, becomes 1.
u32 MdlMapStageOperation(u32 stored) {
    static const u8 table[] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    if (stored < sizeof table) return table[stored];
    DbgPrintEmpty("Model: Unknown texture op %u", stored);
    return 0;
}

// The low five bits choose the slot and bit 0x20 passes through unchanged. Stored 5 is special: it
// gives 4 only when the texture reference has its 0x80 bit. So 0x25 with reference 0x03 gives
// 0x26, and with 0x83 it gives 0x24.
u32 MdlMapSlotCode(u32 stored, u32 texRef) {
    static const u8 table[] = {6, 0, 1, 2, 3, 4, 5};
    u32 low = stored & 0x1F;
    u32 slot;
    if (low == 5 && !(texRef & 0x80))
        slot = 6;
    else if (low < sizeof table)
        slot = table[low];
    else {
        DbgPrintEmpty("Model: Unknown tex blit id %u", low);
        slot = 6;
    }
    return slot | (stored & 0x20);
}

// Types 0 to 3 keep their number; a larger one is reported and read as type 0, so an unknown
// obstacle does not fail its section.
u32 MdlMapObstacleType(u32 stored) {
    if (stored <= 3) return stored;
    DbgPrintEmpty("Model: Unknown obstacle type %u", stored);
    return 0;
}

// Each pair holds a stored bit and the bit it becomes. The contradictions are removed afterwards,
// so a result holds either one of the 0x3 bits together with some of 0x78, or neither group.
// Stored 0x5 gives 0x9 and stays; stored 0x7 gives 0xB, loses both 0x3 bits, then the 0x8, and
// ends as 0.
u32 MdlMapStageArgument(u32 s) {
    static const u32 bits[17][2] = {{0x1, 0x1},         {0x2, 0x2},       {0x4, 0x8},       {0x8, 0x20},
                                    {0x10, 0x200000},   {0x20, 0x40000},  {0x40, 0x800},    {0x80, 0x80},
                                    {0x100, 0x100},     {0x200, 0x200},   {0x400, 0x400},   {0x800, 0x10},
                                    {0x1000, 0x40},     {0x2000, 0x4000}, {0x4000, 0x8000}, {0x8000, 0x20000},
                                    {0x10000, 0x80000}};
    u32 a = 0;
    for (auto& b : bits)
        if (s & b[0]) a |= b[1];
    // Bits that exclude one another cancel as a pair when both are set, rather than one winning.
    // These three tests must come before the next two, which depend on what is left.
    if ((a & 0x3) == 0x3) a &= ~0x3u;
    if ((a & 0x28) == 0x28) a &= ~0x28u;
    if ((a & 0x50) == 0x50) a &= ~0x50u;
    // The 0x3 and 0x78 groups have no use apart: without one the other is dropped too.
    if (!(a & 0x3)) a &= ~0x78u;
    if (!(a & 0x78)) a &= ~0x3u;
    return a;
}

// Stored 0x2 and 0x4 set a bit apiece, and both together add a third, so 0x6 gives 0xE0000. The
// second word keeps 0x2 in place and moves 0x10 and 0x20 down to 0x4 and 0x8: stored 0x32 gives
// 0xE. Later readers add further bits to that second word.
void MdlMapMaterialFlags(u32 m, u32* flags, u32* second) {
    u32 f = 0;
    if (m & 0x1) f |= 0x80;
    if (m & 0x8) f |= 0x40;
    if (m & 0x2) f |= 0x20000;
    if (m & 0x4) f |= 0x80000;
    if ((m & 0x6) == 0x6) f |= 0x40000;
    *flags = f;
    *second = (m & 0x2) | ((m >> 2) & 0xC);
}

// Reads a count and then that many zero-terminated 16-bit strings. If the data ends inside a
// string the result is an empty list, not the strings read so far. Bytes after the last string are
// ignored.
std::vector<std::u16string> MdlReadStringList(const void* data, u32 bytes) {
    std::vector<std::u16string> list;
    if (!data || bytes < 4) return list;
    MdlReader r(data, bytes);
    u32 n = r.U32();
    // Even an empty string takes two bytes for its terminator, so a count above half the bytes
    // cannot fit.
    if (n > bytes / 2) return {};
    for (u32 i = 0; i < n; ++i) {
        std::u16string s;
        for (;;) {
            const u8* c = r.Take(1, 2);
            if (!c) return {};
            u16 ch = MdlGet16(c);
            if (!ch) break;
            s.push_back((char16_t)ch);
        }
        list.push_back(std::move(s));
    }
    return list;
}

namespace {

// Copied byte by byte because floats in these records may start at an address that is not a
// multiple of four.
f32 ReadF32(const u8* b) {
    f32 f;
    memcpy(&f, b, 4);
    return f;
}

// n key times (words) and n values of `width` floats; the times must never decrease.
bool ReadKeys(MdlReader& r, u32 n, u32 width, MdlTrack* t) {
    // Both lists are taken before the vectors grow, so a count too large for the chunk fails
    // before memory is set aside for it.
    const u8* times = r.Take(n, 4);
    const u8* values = r.Take(n, 4ull * width);
    if (!r.ok) return false;
    t->times.resize(n);
    for (u32 i = 0; i < n; ++i) {
        t->times[i] = (i32)MdlGet32(times + 4 * i);
        // Equal neighbours pass; only a step back fails.
        if (i && t->times[i] < t->times[i - 1]) return false;
    }
    t->values.resize((size_t)n * width);
    for (size_t i = 0; i < (size_t)n * width; ++i) t->values[i] = ReadF32(values + 4 * i);
    return true;
}

// {u32 key; u32 n; n times; n values of `valueBytes` bytes} records.
bool ReadTrackRun(MdlReader& r, u32 count, u32 valueBytes, bool floats, std::vector<MdlTrack>* out) {
    // The callers take this count from one- or two-byte header fields, so at most 65535 empty
    // tracks are made before the data proves it is there.
    out->resize(count);
    for (u32 k = 0; k < count; ++k) {
        MdlTrack& t = (*out)[k];
        t.key = r.U32();
        u32 n = r.U32();
        const u8* times = r.Take(n, 4);
        const u8* values = r.Take(n, valueBytes);
        if (!r.ok) return false;
        t.times.resize(n);
        for (u32 i = 0; i < n; ++i) {
            t.times[i] = (i32)MdlGet32(times + 4 * i);
            if (i && t.times[i] < t.times[i - 1]) return false;
        }
        if (floats) {
            // One key may carry several floats: with 16-byte values, 3 keys give 12 floats.
            t.values.resize((size_t)n * valueBytes / 4);
            for (size_t i = 0; i < t.values.size(); ++i) t.values[i] = ReadF32(values + 4 * i);
        } else {
            t.bytes.assign(values, values + (size_t)n * valueBytes);
        }
    }
    return true;
}

// Animated light tracks: stored key times are float seconds, kept as units.
bool ReadLightTrack(MdlReader& r, u32 n, u32 valueBytes, bool floats, MdlTrack* t) {
    const u8* times = r.Take(n, 4);
    const u8* values = r.Take(n, valueBytes);
    if (!r.ok) return false;
    t->times.resize(n);
    for (u32 i = 0; i < n; ++i) {
        // There are 100000 units to the second, so 1.5 seconds is kept as 150000.
        f32 s = ReadF32(times + 4 * i) * 100000.0f;
        // The bounds keep the conversion to i32 in range, since converting a float outside it is
        // undefined. Written as a negated test, it turns away NaN as well.
        if (!(s > -2147483520.0f && s < 2147483520.0f)) return false;
        t->times[i] = (i32)s;
        // The order is tested after the fraction is cut off, so two times less than a unit apart
        // may become equal and still pass.
        if (i && t->times[i] < t->times[i - 1]) return false;
    }
    if (floats) {
        // One float is read per key, so the float form needs valueBytes to be 4.
        t->values.resize(n);
        for (u32 i = 0; i < n; ++i) t->values[i] = ReadF32(values + 4 * i);
    } else {
        t->bytes.assign(values, values + (size_t)n * valueBytes);
    }
    return true;
}

// Model-space positions the graphics core can bound: finite and within 2^20 units.
bool PositionsFit(const u8* vertices, u32 count, u32 stride) {
    // The three floats are read from the start of each vertex, so the stride must be at least 12
    // and the position must come first. The negated comparison fails NaN and infinity too.
    for (u32 v = 0; v < count; ++v)
        for (u32 k = 0; k < 3; ++k)
            if (!(fabsf(ReadF32(vertices + (size_t)v * stride + 4 * k)) <= 1048576.0f)) return false;
    return true;
}

// boneSlots stays one above the highest bone number seen and does not go down. Callers pass
// numbers below 0x10000, so adding one cannot wrap.
void RaiseBoneSlots(ModelGeometry* g, u32 bone) {
    if (bone + 1 > g->boneSlots) g->boneSlots = bone + 1;
}

// Reads the material records and then their stages, stored as parallel lists rather than stage by
// stage. A material becomes seven words in g->materials, which is why other readers divide its
// size by 7. The words hold a stage count but no start: a material's first stage is the sum of the
// counts before it.
u32 ReadMaterials(ModelGeometry* g, MdlReader& r, const u8* h) {
    u32 count = h[0x18], stageCount = h[0x1C], revision = MdlGet32(h + 0x20);
    g->materialRevision = revision;
    if (count == 255 || stageCount >= 128 || revision > 7) return 11;
    const u8* recs = r.Take(count, 8);
    const u8* args = r.Take(stageCount, 2);
    const u8* data = r.Take(stageCount, 1);
    const u8* index = r.Take(stageCount, 4);
    const u8* ops = r.Take(stageCount, 1);
    const u8* tex = r.Take(stageCount, 1);
    // Revision 0 has no slot list. Its stages then map from 0, which gives slot 6.
    const u8* slots = revision ? r.Take(stageCount, 1) : nullptr;
    if (!r.ok) return 11;
    // The texture names must be in the record before this runs, as stage references are checked
    // against them.
    u32 texNames = (u32)g->textureNames.size();
    u32 stage = 0;
    g->materials.resize(7u * count);
    for (u32 m = 0; m < count; ++m) {
        const u8* rec = recs + 8 * m;
        u32* w = &g->materials[7u * m];
        MdlMapMaterialFlags(rec[0], &w[0], &w[1]);
        u32 n = rec[7];
        // At most 15 stages and program kinds 0 to 2: the material builds rely on both.
        if (rec[6] > 2 || n >= 16 || stage + n > stageCount) return 11;
        w[2] = n;
        w[3] = MdlMapSortCode(rec[1]);
        w[4] = MdlGet32(rec + 2);
        w[5] = 0;
        w[6] = rec[6];
        for (u32 s = stage; s < stage + n; ++s) {
            MdlStage st;
            st.argument = MdlMapStageArgument(MdlGet16(args + 2 * s));
            // The byte is signed: 0 to 127 and -1 to -3 are accepted. 0xFD is -3 and is kept as
            // 0xFFFFFFFD, while 0xFC is -4 and fails.
            i32 d = (i8)data[s];
            if (d < -3) return 11;
            st.data = (u32)d;
            st.index = MdlGet32(index + 4 * s);
            st.zero = 0;
            st.operation = MdlMapStageOperation(ops[s]);
            st.texture = tex[s];
            st.slot = MdlMapSlotCode(slots ? slots[s] : 0, tex[s]);
            // The low seven bits are the texture name number. A stage whose mapped argument has
            // 0x200000 is let off the range check, so that number must not be used as an index for
            // such a stage.
            if ((tex[s] & 0x7F) >= texNames && !(st.argument & 0x200000)) return 11;
            if (st.argument & 0x60) w[1] |= 0x1;
            // A negative data value without the 0x800 argument bit marks the whole geometry, not
            // just this material.
            if (d < 0 && !(st.argument & 0x800)) g->flags |= MDL_GEOM_ENV_TEX;
            g->stages.push_back(st);
        }
        stage += n;
    }
    // The materials must use up the stage lists exactly. Counts of 2 and 3 fit 5 stages; with 6
    // stages in the header the section fails.
    return stage == stageCount ? 0 : 11;
}

// A binary material becomes nine words in g->binaryMaterials. Its stages, constants and values lie
// in lists shared by the set, and the counts in the records divide them up in order. The revision
// was already range-checked by ReadMaterials, which has to run first.
u32 ReadBinaryMaterials(ModelGeometry* g, MdlReader& r, const u8* h) {
    u32 count = h[0x19], stageCount = h[0x1D], constCount = MdlGet16(h + 0x1A), valueCount = MdlGet16(h + 0x1E);
    u32 revision = MdlGet32(h + 0x20);
    const u8* recs = r.Take(count, 9);
    const u8* args = r.Take(stageCount, 2);
    const u8* tex = r.Take(stageCount, 1);
    const u8* slots = revision ? r.Take(stageCount, 1) : nullptr;
    const u8* first = r.Take(constCount, 4);
    const u8* second = r.Take(constCount, 4);
    if (!r.ok) return 11;
    std::vector<const char*> names(constCount);
    for (u32 c = 0; c < constCount; ++c) {
        // The names are not copied here: these pointers lead into the bytes the reader walks, so
        // those must outlive the list.
        names[c] = (const char*)r.p;
        const u8* z = r.p < r.end ? (const u8*)memchr(r.p, 0, (size_t)(r.end - r.p)) : nullptr;
        if (!z) return 11;
        // The step includes the terminator, so a three-letter name moves the reader four bytes and
        // an empty one moves it one.
        r.Take(1, (u64)(z - r.p) + 1);
    }
    const u8* vFirst = r.Take(valueCount, 4);
    const u8* vSecond = r.Take(valueCount, 4);
    if (!r.ok) return 11;
    u32 constSum = 0, stageSum = 0, valueSum = 0;
    g->binaryMaterials.resize(9u * count);
    for (u32 m = 0; m < count; ++m) {
        const u8* rec = recs + 9 * m;
        u32* w = &g->binaryMaterials[9u * m];
        MdlMapMaterialFlags(rec[0], &w[0], &w[1]);
        w[1] |= 0x1;
        w[2] = rec[1];
        w[3] = rec[6];
        w[4] = MdlGet32(rec + 2);
        w[5] = 0;
        // Words 6 and 7 hold the start and the end of this material's constants. With counts 2 and
        // 3 the first material gets 0 and 2, the second 2 and 5.
        w[6] = constSum;
        constSum += rec[7];
        w[7] = constSum;
        w[8] = rec[8];
        stageSum += rec[6];
        valueSum += rec[8];
        if (rec[1] >= g->materialFiles.size()) return 11;
    }
    // The constant ranges written in the loop are known to lie inside the list only once these
    // sums match.
    if (constSum != constCount || stageSum != stageCount || valueSum != valueCount) return 11;
    for (u32 s = 0; s < stageCount; ++s)
        g->binaryStages.push_back({MdlMapStageArgument(args[2 * s]), tex[s], MdlMapSlotCode(slots ? slots[s] : 0, tex[s])});
    for (u32 c = 0; c < constCount; ++c)
        g->constants.push_back({MdlGet32(first + 4 * c), MdlGet32(second + 4 * c), 0, GrMatConstGet(names[c]), names[c]});
    for (u32 v = 0; v < valueCount; ++v) {
        u32 b = MdlGet32(vSecond + 4 * v);
        // Three words go in per value, so entry v starts at word 3 * v.
        g->valueEntries.insert(g->valueEntries.end(), {MdlGet32(vFirst + 4 * v), 0, b});
        if (b == 0) g->flags |= MDL_GEOM_IDENTITY_TEX;
    }
    return 0;
}

// Checks the geosets and adds them to the record. The index, vertex and 12-byte record pointers
// lead straight into g->chunk, while groups and palette are copied. Materials must be read first,
// because a geoset's material number is checked against both kinds.
u32 ReadGeosets(ModelGeometry* g, MdlReader& r, u32 count) {
    if (count >= 255) return 14;
    for (u32 i = 0; i < count; ++i) {
        const u8* h = r.Take(1, 36);
        if (!h) return 14;
        MdlGeoset gs{};
        gs.material = MdlGet16(h);
        gs.packedFlag = MdlGet16(h + 2);
        for (u32 k = 0; k < 3; ++k) gs.indexCounts[k] = MdlGet32(h + 4 + 4 * k);
        gs.vertexCount = MdlGet32(h + 0x10);
        gs.modelFvf = MdlGet32(h + 0x14);
        u32 groups = MdlGet32(h + 0x18), palette = MdlGet32(h + 0x1C), recs = MdlGet32(h + 0x20);
        gs.fvf = MdlFvfToGrFvf(gs.modelFvf);
        // 0x10000 vertices is the most that 16-bit indices can reach. More than one group needs
        // the 0x2 component, the word by which a vertex names its group.
        if (!(gs.fvf & 0x1) || gs.vertexCount > 0x10000 || (groups > 1 && !(gs.fvf & 0x2))) return 14;
        // Texture sets from the first on, without a gap: the graphics core lays vertices out so.
        if (GrFvfStride(gs.fvf) != GrFvfStrideContiguous(gs.fvf)) return 14;
        // Plain and binary materials share one numbering, plain ones first: with 3 plain and 2
        // binary, 0 to 4 are valid.
        if (gs.material >= g->materials.size() / 7 + g->binaryMaterials.size() / 9) return 14;
        gs.vertexSize = GrFvfStride(gs.fvf);
        gs.indices[0] = (const u16*)r.Take(gs.indexCounts[0], 2);
        // A list is stored only when its count differs from that of the list before it. Counts
        // 300, 300 and 120 mean two stored lists, the second pointer being the first; with 300,
        // 120 and 120 the third shares the second. Reading a shared list again would put
        // everything after it out of step.
        gs.indices[1] = gs.indexCounts[1] != gs.indexCounts[0] ? (const u16*)r.Take(gs.indexCounts[1], 2) : gs.indices[0];
        gs.indices[2] = gs.indexCounts[2] != gs.indexCounts[1] ? (const u16*)r.Take(gs.indexCounts[2], 2) : gs.indices[1];
        gs.vertices = r.Take(gs.vertexCount, gs.vertexSize);
        const u8* groupWords = r.Take(groups, 4);
        const u8* paletteWords = r.Take(palette, 4);
        gs.records12 = r.Take(recs, 12);
        gs.recordCount = recs;
        if (!r.ok) return 14;
        // A vertex number is checked here once, so code that draws the geoset need not test it.
        // The lists may be unaligned, hence the read through bytes.
        for (u32 k = 0; k < 3; ++k)
            for (u32 n = 0; n < gs.indexCounts[k]; ++n)
                if (MdlGet16((const u8*)gs.indices[k] + 2 * n) >= gs.vertexCount) return 14;
        if (!PositionsFit(gs.vertices, gs.vertexCount, gs.vertexSize)) return 14;
        u64 sizes = 0;
        for (u32 n = 0; n < groups; ++n) {
            gs.groups.push_back(MdlGet32(groupWords + 4 * n));
            // A vertex group blends one to four bones.
            if (gs.groups.back() - 1 > 3) return 14;
            sizes += gs.groups.back();
        }
        // The palette may be longer than the groups need, but not shorter.
        if (groups && sizes > palette) return 14;
        if ((gs.fvf & 0x2) && gs.vertexCount) {
            // Without groups, or with one, a vertex's group word must be 0.
            u32 limit = groups > 1 ? groups : 1;
            // The group word follows the 0x1 component directly, so that component's size is its
            // offset in the vertex.
            u32 at = GrFvfStride((GrFvf)(gs.fvf & 0x1));
            for (u32 v = 0; v < gs.vertexCount; ++v)
                if (MdlGet32(gs.vertices + (size_t)v * gs.vertexSize + at) >= limit) return 14;
        }
        for (u32 n = 0; n < palette; ++n) {
            u32 bone = MdlGet32(paletteWords + 4 * n);
            if (bone >= 0x10000) return 14;
            gs.palette.push_back(bone);
            RaiseBoneSlots(g, bone);
        }
        // A geoset without a palette still needs one bone slot to be placed by.
        if (gs.palette.empty() && g->boneSlots == 0) g->boneSlots = 1;
        g->geosets.push_back(std::move(gs));
    }
    return 0;
}

// Builds a graphics geoset from each hull. Handles made before a failing hull stay in g->hulls, so
// whoever drops the record must release them even when the read failed.
u32 ReadHulls(ModelGeometry* g, MdlReader& r, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        u32 ni = r.U32(), nv = r.U32();
        const u8* idx = r.Take(ni, 2);
        const u8* pos = r.Take(nv, 12);
        // The reader's state is tested first because the position check would otherwise read
        // through a pointer that was not granted.
        if (!r.ok || !ni || !nv || nv > 0x10000 || !PositionsFit(pos, nv, 12)) return 14;
        for (u32 n = 0; n < ni; ++n)
            if (MdlGet16(idx + 2 * n) >= nv) return 14;
        std::vector<u16> indices(ni);
        // Indices and positions go through vectors to give the graphics call properly aligned
        // arrays.
        memcpy(indices.data(), idx, 2ull * ni);
        std::vector<f32> positions(3ull * nv);
        memcpy(positions.data(), pos, 12ull * nv);
        g->hulls.push_back(GrGeosetCreate(nv, 1, positions.data(), ni, indices.data(), 0));
    }
    return 0;
}

// The float pair at word w of a record runs from its low to its high value (no NaN).
bool Ordered(const u8* rec, u32 w) { return ReadF32(rec + 4 * w) <= ReadF32(rec + 4 * w + 4); }

// The most particles one emitter may keep alive (the cloud's longest life over its interval).
constexpr f32 kMostParticles = 4096;

// The block holds 88-byte clouds, 80-byte emitters, 20-byte obstacle records and a type word per
// obstacle. It is copied into g->cloudBlock, where the emitters are then reordered. Clouds also
// mark the materials they use, so the materials must be read before.
u32 ReadCloudBlock(ModelGeometry* g, MdlReader& r, u32 size, u32 clouds, u32 emitters, u32 obstacles) {
    // The sum is made in 64 bits so that large counts cannot wrap into a match. One cloud, two
    // emitters and one obstacle need 88 + 160 + 24 = 272 bytes. With at most 256 emitters, a
    // position within a cloud fits in a byte.
    if ((u64)clouds * 88 + (u64)emitters * 80 + (u64)obstacles * 24 != size || emitters > 256) return 15;
    const u8* block = r.Take(1, size);
    if (!block) return 15;
    g->cloudCount = clouds;
    g->emitterCount = emitters;
    g->obstacleCount = obstacles;
    g->cloudBlock.assign(block, block + size);
    u8* cl = g->cloudBlock.data();
    u8* em = cl + 88ull * clouds;
    const u8* types = em + 80ull * emitters + 20ull * obstacles;
    u32 emitterSum = 0;
    u64 obstacleSum = 0;
    u32 materialCount = (u32)g->materials.size() / 7, binaryCount = (u32)g->binaryMaterials.size() / 9;
    struct Em {
        u32 cloud, position;
        std::vector<u8> bytes;
    };
    std::vector<Em> list;
    for (u32 c = 0; c < clouds; ++c) {
        const u8* rec = cl + 88ull * c;
        u32 bone = MdlGet32(rec + 4);
        if (bone == 0xFFFFFFFFu)
            g->flags |= MDL_GEOM_STATIC;
        else if (bone < 0x10000)
            RaiseBoneSlots(g, bone);
        else
            return 15;
        // What the particle system requires of a cloud: a life, a size, and a texture grid
        // that holds its frames.
        f32 longest = ReadF32(rec + 56);
        // Words 13 and 14 are the shortest and the longest life, at offsets 52 and 56. The
        // shortest must be above zero, so the longest is as well.
        if (!(ReadF32(rec + 52) > 0) || !Ordered(rec, 13) || !isfinite(longest) || !(ReadF32(rec + 16) >= 0)) return 15;
        u32 columns = MdlGet32(rec + 60), rows = MdlGet32(rec + 64), start = MdlGet32(rec + 68),
            frames = MdlGet32(rec + 72);
        // Zero columns means no grid, and then the other grid fields must be zero too. In a 4 by 4
        // grid, 4 frames from frame 12 fit, but from 13 they do not.
        if (columns) {
            if (!rows || columns > 1024 || rows > 1024 || (u64)start + frames > (u64)columns * rows) return 15;
            // Frames a second: a particle's frame number (at most its longest life) is counted.
            f32 rate = ReadF32(rec + 76);
            if (!(rate >= 0) || !(rate * longest <= 4000000.0f)) return 15;
        } else if (rows || start || frames || MdlGet32(rec + 76)) {
            return 15;
        }
        u32 n = MdlGet32(rec + 80);
        // emitterSum does not pass emitters, so the subtraction cannot wrap.
        if (n > emitters - emitterSum) return 15;
        for (u32 k = 0; k < n; ++k) {
            // In the file the emitters lie in cloud order, each cloud taking the next n of them.
            const u8* e = em + 80ull * (emitterSum + k);
            if (!(ReadF32(e + 24) > 0) || !(ReadF32(e + 72) > 0)) return 15;  // spawn interval and mass
            // A longest life of 10 with an interval of 0.01 keeps 1000 particles and passes; with
            // an interval of 0.001 it is 10000 and fails.
            if (!(longest / ReadF32(e + 24) <= kMostParticles)) return 15;
            // Spread, velocity, inherited and radial speed, random push and mass are finite
            // numbers, and ranges run from low to high.
            for (u32 w = 6; w < 20; ++w)
                if (!isfinite(ReadF32(e + 4 * w))) return 15;
            // Each number is the first word of a low and high pair: 7 and 8, 12 and 13, and so on
            // to 18 and 19.
            for (u32 w : {7u, 12u, 14u, 16u, 18u})
                if (!Ordered(e, w)) return 15;
            // The bytes are copied because the sorted emitters are written back over the same
            // place.
            list.push_back({c, k, std::vector<u8>(e, e + 80)});
        }
        emitterSum += n;
        obstacleSum += MdlGet32(rec + 84);
        u32 mat = MdlGet32(rec + 8);
        if (mat < materialCount) {
            u32* w = &g->materials[7u * mat];
            w[1] |= 0x8;
            // A cloud moves its plain material from sort code 0 or 11 to 15. Other codes are left
            // as stored, and materials without a cloud keep theirs.
            if (w[3] == 0 || w[3] == 11) w[3] = 15;
        } else if (mat - materialCount < binaryCount) {
            g->binaryMaterials[9u * (mat - materialCount) + 1] |= 0x8;
        } else {
            return 15;
        }
    }
    if (emitterSum != emitters || obstacleSum != obstacles) return 15;
    // Emitters are ordered by their byte at 16. The sort is stable, so those with equal bytes keep
    // their file order.
    std::stable_sort(list.begin(), list.end(), [](const Em& a, const Em& b) { return a.bytes[16] < b.bytes[16]; });
    for (u32 k = 0; k < emitters; ++k) {
        memcpy(em + 80ull * k, list[k].bytes.data(), 80);
        // After sorting, a cloud's emitters are no longer next to each other, and these two lists
        // lead back. If cloud 0 has emitters with bytes 2 and 1, and cloud 1 has one with byte 1,
        // the owners are 0, 1, 0 and the positions 1, 0, 0.
        g->emitterOwners.push_back((u8)list[k].cloud);
        g->emitterPositions.push_back((u8)list[k].position);
    }
    // The mapped types go into their own list; the words in the block keep their stored value.
    for (u32 o = 0; o < obstacles; ++o) g->obstacleTypes.push_back(MdlMapObstacleType(MdlGet32(types + 4ull * o)));
    return 0;
}

// u16 and f32 lists of a record, copied out (the record's fields are not aligned).
std::vector<u16> Take16(MdlReader& r, u32 count) {
    const u8* b = r.Take(count, 2);
    // A list that does not fit comes back empty, so the caller has to test the reader's ok to tell
    // it from a list of length zero.
    std::vector<u16> out(b ? count : 0);
    for (u32 n = 0; n < out.size(); ++n) out[n] = MdlGet16(b + 2 * n);
    return out;
}
std::vector<u32> Take32(MdlReader& r, u32 count) {
    const u8* b = r.Take(count, 4);
    std::vector<u32> out(b ? count : 0);
    for (u32 n = 0; n < out.size(); ++n) out[n] = MdlGet32(b + 4 * n);
    return out;
}
std::vector<f32> TakeF32(MdlReader& r, u32 count) {
    const u8* b = r.Take(count, 4);
    std::vector<f32> out(b ? count : 0);
    for (u32 n = 0; n < out.size(); ++n) out[n] = ReadF32(b + 4 * n);
    return out;
}

// An empty list passes here and in the next two checks.
bool Below(const std::vector<u16>& list, u32 limit) {
    return std::all_of(list.begin(), list.end(), [&](u16 x) { return x < limit; });
}
bool Lengths(const std::vector<f32>& list) {
    return std::all_of(list.begin(), list.end(), [](f32 x) { return isfinite(x) && x > 0; });
}
bool Finite(const std::vector<f32>& list) {
    return std::all_of(list.begin(), list.end(), [](f32 x) { return isfinite(x); });
}

// One bloated cloth record. Everything the cloth simulation indexes with it is checked
// here: palette groups, vertex and triangle numbers of both meshes, the pinned count.
bool ReadClothRecord(MdlReader& r, u32 materialCount, MdlCloth* c) {
    const u8* h = r.Take(1, 46);
    if (!h) return false;
    // Counts for the lists below: a group sizes, b palette entries, v vertices, i indices, L
    // locked vertices, k items, e edges, s simulation edges, m simulation vertices and j
    // simulation indices. They are spread over the header unaligned.
    u32 a = MdlGet32(h), b = MdlGet32(h + 4);
    c->material = MdlGet32(h + 8);
    c->flags = h[0x0C];
    c->weight = ReadF32(h + 0x0D);
    c->iterations = h[0x11];
    c->bend = h[0x12];
    c->texSets = h[0x13];
    u32 v = c->vertexCount = MdlGet16(h + 0x14);
    u32 i = MdlGet32(h + 0x16), L = c->lockedCount = MdlGet32(h + 0x1A), k = MdlGet32(h + 0x1E);
    u32 pins = MdlGet16(h + 0x22), e = MdlGet16(h + 0x24), s = MdlGet16(h + 0x26);
    u32 m = c->simVertexCount = MdlGet16(h + 0x28), j = MdlGet32(h + 0x2A);
    // Pins come one per unlocked vertex or not at all: 100 vertices with 10 locked allow 90 or 0.
    // With a simulation, its vertex count must lie between the locked count and the full count. A
    // two-sided cloth may have at most 32768 vertices, so that twice as many still fit 16-bit
    // indices.
    bool sim = !(c->flags & MDL_CLOTH_NO_SIM);
    // The anchor is the first vertex's palette group: a pinned vertex, or a word per vertex.
    if (c->material >= materialCount || c->texSets < 1 || c->texSets > 4 || !v || L > v || i % 3 ||
        !(L || (c->flags & MDL_CLOTH_ALL_WORDS)) || c->iterations < 1 || c->iterations > 31 || !isfinite(c->weight) ||
        c->weight == 0 || ((c->flags & MDL_CLOTH_TWO_SIDED) && 2 * v > 0x10000) || (pins && pins != v - L) ||
        (sim && (m < L || m > v || !m || j % 3)))
        return false;
    // A vertex is a position and 8 bytes per texture set, so two sets make 28 bytes.
    u32 stride = 12 + 8 * c->texSets, words = (c->flags & MDL_CLOTH_ALL_WORDS) ? v : L;
    c->groupSizes = Take32(r, a);
    c->palette = Take32(r, b);
    c->vertexWords = Take32(r, words);
    const u8* vertices = r.Take(v, stride);
    c->indices = Take16(r, i);
    const u8* items = r.Take(k, 36);
    c->pins = TakeF32(r, pins);
    c->edges = Take16(r, 2 * e);
    c->edgeLengths = TakeF32(r, e);
    c->simEdges = Take16(r, 2 * s);
    c->simLengths = TakeF32(r, s);
    c->simIndices = Take16(r, j);
    // Vertices beyond the simulated ones are bound to the simulation mesh by three weights and
    // three vertex numbers. The simulation lists above are read even without a simulation, to keep
    // the reader in step.
    u32 bound = sim ? v - m : 0;
    c->boundWeights = TakeF32(r, 3 * bound);
    c->boundVertices = Take16(r, 3 * bound);
    if (!r.ok) return false;
    c->vertices.assign(vertices, vertices + (size_t)v * stride);
    u64 sizes = 0;
    for (u32 n : c->groupSizes) {
        if (n < 1 || n > 4) return false;
        sizes += n;
    }
    // Without group sizes there is one implied group, so the vertex words must be 0.
    u32 groups = a ? a : 1;
    for (u32 bone : c->palette)
        if (bone >= 0x10000) return false;
    for (u32 w : c->vertexWords)
        if (w >= groups) return false;
    for (u32 n = 0; n < k; ++n) {
        const u8* p = items + 36 * (size_t)n;
        MdlClothItem item = {MdlGet32(p),
                             MdlGet32(p + 4),
                             {ReadF32(p + 8), ReadF32(p + 12), ReadF32(p + 16)},
                             {ReadF32(p + 20), ReadF32(p + 24), ReadF32(p + 28)},
                             ReadF32(p + 32)};
        if (item.bone >= 0x10000 || item.type > 2) return false;
        c->items.push_back(item);
    }
    // Unlike in a geoset, the group sizes must add up to the palette length exactly.
    if (sizes != b || !PositionsFit(vertices, v, stride) || !Below(c->indices, v) || !Below(c->edges, v) ||
        !Lengths(c->edgeLengths) || !Finite(c->pins))
        return false;
    if (!sim) {
        // Without a simulation mesh its lists are not used.
        c->simEdges.clear(), c->simLengths.clear(), c->simIndices.clear(), c->simVertexCount = 0;
        return true;
    }
    // The simulation lists are numbered within the smaller mesh, so their limit is m rather than
    // v.
    return Below(c->simIndices, m) && Below(c->simEdges, m) && Lengths(c->simLengths) && Below(c->boundVertices, m) &&
           Finite(c->boundWeights);
}

// The cloth section: n records filling exactly the given bytes.
bool ReadCloth(ModelGeometry* g, const u8* records, u32 bytes, u32 n) {
    // A reader of its own keeps a bad record from running on into the section that follows.
    MdlReader r(records, bytes);
    u32 materialCount = (u32)(g->materials.size() / 7 + g->binaryMaterials.size() / 9);
    if (n > bytes / 46) return false;  // every record has its header
    g->cloths.resize(n);
    for (MdlCloth& c : g->cloths)
        if (!ReadClothRecord(r, materialCount, &c)) return false;
    return r.Left() == 0;
}

// The sections follow one another without offsets, so the order here is the file's order and each
// reader must use exactly its own bytes. Materials come before cloth, geosets and clouds, which
// check material numbers. A failure returns at once and leaves in the record what was read before
// it.
u32 ReadGeometrySections(ModelGeometry* g, MdlReader& r, const u8* h) {
    u32 sections = MdlGet32(h + 0x08);
    g->skeletonSignature = MdlGet32(h + 0x0C);
    g->visibilitySignature = MdlGet32(h + 0x10);
    g->fileFlags = MdlGet32(h + 0x24);
    // Lights and animated lights.
    u32 lights = h[0x30];
    if (lights > 4) return 20;
    for (u32 i = 0; i < lights; ++i) {
        const u8* b = r.Take(1, 28);
        if (!b) return 20;
        MdlLight l;
        l.type = b[0];
        memcpy(l.colour, b + 1, 3);
        l.intensity = ReadF32(b + 4);
        l.rangeStart = ReadF32(b + 8);
        l.rangeEnd = ReadF32(b + 12);
        memcpy(l.extra, b + 16, 12);
        g->lights.push_back(l);
    }
    u32 animated = MdlGet16(h + 0x50);
    for (u32 i = 0; i < animated; ++i) {
        const u8* b = r.Take(1, 24);
        if (!b) return 20;
        MdlAnimatedLight a;
        // The first word is the light number. A stored 0 wraps when one is taken off and fails
        // like a number that is too high.
        memcpy(a.head, b, 8);
        // The light it animates, counted from 1.
        if (MdlGet32(b) - 1 >= lights) return 20;
        // The counts are for colour, intensity, range start and range end, and the tracks follow
        // in that order. A colour key has three bytes of value, the others one float.
        u32 na = MdlGet32(b + 8), nb = MdlGet32(b + 12), nc = MdlGet32(b + 16), nd = MdlGet32(b + 20);
        if (!ReadLightTrack(r, na, 3, false, &a.colour) || !ReadLightTrack(r, nb, 4, true, &a.intensity) ||
            !ReadLightTrack(r, nc, 4, true, &a.rangeStart) || !ReadLightTrack(r, nd, 4, true, &a.rangeEnd))
            return 20;
        g->animatedLights.push_back(std::move(a));
    }
    if (u32 code = ReadMaterials(g, r, h)) return code;
    if (u32 code = ReadBinaryMaterials(g, r, h)) return code;
    if (sections & 0x20) {
        u32 bytes = r.U32(), n = r.U32();
        const u8* records = r.Take(1, bytes);
        if (!r.ok || !n || !ReadCloth(g, records, bytes, n)) {
            // A failed section leaves no half-read cloths behind, and clothCount is set only on
            // success.
            g->cloths.clear();
            return 16;
        }
        g->clothCount = n;
    }
    if (sections & 0x80) {
        u32 n = MdlGet16(h + 0x52);
        g->lightning = r.Take(n, 48);
        if (!r.ok) return 27;
        // Summed in 64 bits, since up to 65535 records with 32-bit counts could wrap a u32.
        u64 segments = 0, points = 0;
        for (u32 i = 0; i < n; ++i) {
            segments += MdlGet32(g->lightning + 48 * i + 40);
            points += MdlGet32(g->lightning + 48 * i + 44);
        }
        if (!segments || !points || segments > 0xFFFFFF || points > 0xFFFFFF) return 27;
        // Segments and points are only stepped over here. They lie directly behind the records, so
        // g->lightning and the counts are enough to find them.
        r.Take(segments, 24);
        r.Take(points, 16);
        if (!r.ok) return 27;
        g->lightningCount = n;
        g->lightningSegments = (u32)segments;
        g->lightningPoints = (u32)points;
        g->flags |= MDL_GEOM_STATIC;
    }
    if (u32 code = ReadGeosets(g, r, MdlGet32(h + 0x44))) return code;
    if (u32 code = ReadHulls(g, r, MdlGet16(h + 0x4C))) return code;
    if (sections & 0x400) {
        // The second hull list has no reader: step over it.
        for (u32 i = 0, n = MdlGet16(h + 0x4E); i < n; ++i) {
            r.U32();
            u32 a = r.U32(), b = r.U32();
            r.Take(a, 2);
            r.Take(b, 12);
            if (!r.ok) return 14;
        }
    }
    u32 streaks = h[0x31];
    if (streaks) {
        u32 points = h[0x32];
        g->streaks = r.Take(streaks, 16);
        g->streakPoints = r.Take(points, 84);
        if (!r.ok || streaks > 32 || !points) return 29;
        for (u32 i = 0; i < streaks; ++i) {
            u32 bone = MdlGet32(g->streaks + 16 * i + 8);
            if (bone == 0xFFFFFFFFu) {
                g->flags |= MDL_GEOM_STATIC;
                // A streak without a bone still needs slot 0 to exist.
                RaiseBoneSlots(g, 0);
            } else if (bone < 0x10000) {
                RaiseBoneSlots(g, bone);
            } else {
                return 29;
            }
        }
        g->streakCount = streaks;
        g->streakPointCount = points;
    }
    // The count has no limit of its own, but a list takes at least its four-byte length, so the
    // loop ends when the chunk runs out.
    for (u32 i = 0, n = MdlGet32(h + 0x48); i < n; ++i) {
        u32 count = r.U32();
        const u8* t = r.Take(count, 8);
        if (!r.ok) return 28;
        std::vector<MdlVisTarget> list(count);
        for (u32 k = 0; k < count; ++k) list[k] = {MdlGet32(t + 8 * k), MdlGet32(t + 8 * k + 4)};
        g->visibilityLists.push_back(std::move(list));
    }
    if (u32 size = MdlGet32(h + 0x34))
        if (u32 code = ReadCloudBlock(g, r, size, MdlGet32(h + 0x38), MdlGet32(h + 0x3C), MdlGet32(h + 0x40)))
            return code;
    // Bytes left over mean a count was misread somewhere, so the geometry fails even though the
    // sections passed.
    if (r.Left()) return 4;
    if (g->cloudCount || g->clothCount || g->lightningCount) g->flags |= MDL_GEOM_ANIMATED;
    // These file flags add to what the readers found in stages and value entries; they do not
    // clear a flag already set.
    if (g->fileFlags & 0x1000) g->flags |= MDL_GEOM_FILE_1000;
    if (g->fileFlags & 0x10000) g->flags |= MDL_GEOM_ENV_TEX;
    if (g->fileFlags & 0x8000) g->flags |= MDL_GEOM_IDENTITY_TEX;
    return 0;
}

// Three counts come first, then the key runs. Counts 2, 1 and 0 are followed by 2 * 16 + 1 * 20 =
// 52 bytes. The runs must be read in this order because each one moves the reader.
bool ReadBoneKeys(MdlReader& r, MdlBone* b) {
    u32 a = r.U16(), n = r.U16(), c = r.U16();
    return r.ok && ReadKeys(r, a, 3, &b->translation) && ReadKeys(r, n, 4, &b->rotation) && ReadKeys(r, c, 3, &b->scale);
}

// Sequences, sound events and spawn events are checked against name lists in the record, so those
// lists must be filled beforehand. As with geometry, the sections have no offsets and must be read
// in file order.
u32 ReadAnimationSections(ModelAnimation* a, MdlReader& r, const u8* h) {
    a->headerFlags = MdlGet32(h + 0x08);
    a->skeletonSignature = MdlGet32(h + 0x0C);
    a->visibilitySignature = MdlGet32(h + 0x10);
    a->fileFlags = MdlGet32(h + 0x1C);
    a->word24 = MdlGet32(h + 0x24);
    f32 scale = ReadF32(h + 0x28);
    // A stored scale of 0 stands for 1.
    a->fileScale = scale == 0 ? 1.0f : scale;
    // Extents.
    u32 extents = MdlGet32(h + 0x14);
    const u8* ext = r.Take(extents, 16);
    if (!r.ok) return 19;
    if (extents) {
        u32 next = 0;
        for (u32 s = 0; s < 3; ++s) {
            // A slot takes the next record if that carries its number, and otherwise falls back to
            // the first record. With records numbered 0 and 2, slots 0 and 1 use the first and
            // slot 2 the second. Records out of ascending order are not matched.
            const u8* rec = next < extents && MdlGet32(ext + 16 * next) == s ? ext + 16 * next++ : ext;
            for (u32 k = 0; k < 3; ++k) a->extents[s][k] = ReadF32(rec + 4 + 4 * k);
        }
    }
    // Link locations.
    u32 links = MdlGet32(h + 0x34);
    const u8* lk = r.Take(links, 24);
    if (!r.ok) return 9;
    for (u32 i = 0; i < links; ++i) {
        const u8* b = lk + 24 * i;
        a->links.push_back({MdlGet32(b), {ReadF32(b + 4), ReadF32(b + 8), ReadF32(b + 12)}, MdlGet32(b + 16), MdlGet32(b + 20)});
    }
    // Bones.
    u32 bones = MdlGet32(h + 0x2C);
    a->boneWord = MdlGet32(h + 0x30);
    const u8* fixed = r.Take(bones, 16);
    // At least one bone is required; the test for a still model at the end reads bones[0] without
    // checking.
    if (!r.ok || !bones || bones > 0x10000) return 12;
    a->boneCount = bones;
    a->bones.resize(bones);
    // The 16-byte parts of the bones come together first, and their key runs follow one bone after
    // another.
    for (u32 i = 0; i < bones; ++i) {
        MdlBone& b = a->bones[i];
        for (u32 k = 0; k < 3; ++k) b.pivot[k] = ReadF32(fixed + 16 * i + 4 * k);
        b.flags = MdlGet32(fixed + 16 * i + 12);
        if (!ReadBoneKeys(r, &b)) return 12;
    }
    // Visibility tracks.
    for (u32 i = 0, n = MdlGet32(h + 0x38); i < n; ++i) {
        MdlVisibilityTrack t;
        t.gate = r.U32();
        u32 keys = r.U32();
        t.initial = r.U32();
        const u8* times = r.Take(keys, 4);
        if (!r.ok) return 17;
        for (u32 k = 0; k < keys; ++k) t.times.push_back((i32)MdlGet32(times + 4 * k));
        a->visibilityTracks.push_back(std::move(t));
    }
    // Markers.
    u32 markers = MdlGet16(h + 0x3C);
    const u8* mt = r.Take(markers, 4);
    const u8* mk = r.Take(markers, 1);
    if (!r.ok) return 23;
    // Marker times are kept as float seconds: 150000 units become 1.5.
    for (u32 i = 0; i < markers; ++i) a->markers.push_back({mk[i], (f32)(i32)MdlGet32(mt + 4 * i) * 0.00001f});
    // Sequences.
    u32 sequences = MdlGet32(h + 0x18);
    const u8* sq = r.Take(sequences, 23);
    if (!r.ok || !sequences) return 8;
    for (u32 i = 0; i < sequences; ++i) {
        const u8* b = sq + 23 * i;
        ModelSequence s;
        s.source = b[0];
        s.id = MdlGet32(b + 1);
        s.start = (i32)MdlGet32(b + 5);
        s.end = (i32)MdlGet32(b + 9);
        // Markers run from first up to but not including end: 2 and 5 mean markers 2, 3 and 4.
        // Equal numbers mean none.
        u32 first = b[13], end = b[14];
        // The loop offset counts from the start of the sequence. From 1000 to 5000 it may be 0 to
        // 3999; a sequence of no length takes any offset that is not negative.
        s.loopOffset = (i32)MdlGet32(b + 15);
        s.fourth = MdlGet32(b + 19);
        // A loop must lie inside its sequence, or the loop arithmetic divides by nothing.
        if (first > end || end > markers || s.source > a->sourceNames.size() || s.start > s.end ||
            (i64)s.end - s.start > 0x7FFFFFFF ||
            s.loopOffset < 0 || (s.end > s.start && (i64)s.loopOffset >= (i64)s.end - s.start) ||
            (i && s.id < a->sequences.back().id))
            return 8;
        s.markerCount = end - first;
        // This points into a->markers, so that vector must be complete before the sequences are
        // read and must not grow afterwards.
        s.markers = a->markers.data() + first;
        a->sequences.push_back(s);
    }
    // Bone references.
    for (u32 i = 0, n = MdlGet16(h + 0x52); i < n; ++i) {
        const u8* head = r.Take(1, 16);
        u32 count = head ? MdlGet32(head + 12) : 0;
        const u8* words = r.Take(count, 4);
        if (!r.ok) return 33;
        // The four head words stay in front, so ref[3] is the count and the listed words begin at
        // ref[4].
        std::vector<u32> ref(4 + count);
        for (u32 k = 0; k < 4; ++k) ref[k] = MdlGet32(head + 4 * k);
        for (u32 k = 0; k < count; ++k) ref[4 + k] = MdlGet32(words + 4 * k);
        a->boneReferences.push_back(std::move(ref));
    }
    // Sound events and named sounds.
    u32 events = MdlGet32(h + 0x40), named = MdlGet32(h + 0x44);
    const u8* seqOf = r.Take(events, 4);
    const u8* ev = r.Take(events, 18);
    a->namedSoundCount = named;
    const u8* ns = r.Take(named, 12);
    if (!r.ok) return 25;
    for (u32 i = 0; i < events; ++i) {
        const u8* b = ev + 18 * i;
        MdlSoundEvent e;
        e.sequence = MdlGet32(seqOf + 4 * i);
        e.time = (i32)MdlGet32(b);
        e.nameIndex = MdlGet32(b + 4);
        e.range = ReadF32(b + 8);
        for (u32 k = 0; k < 3; ++k) e.point[k] = (i16)MdlGet16(b + 12 + 2 * k);
        // Events must come grouped by rising sequence number; equal numbers may follow each other.
        if (e.nameIndex >= a->soundNames.size() || (i && e.sequence < a->soundEvents.back().sequence)) return 25;
        a->soundEvents.push_back(e);
    }
    a->namedSounds.assign(ns, ns + 12ull * named);
    // Texture animations.
    u32 texAnims = MdlGet32(h + 0x48);
    a->texAnimationWord = MdlGet32(h + 0x4C);
    const u8* ta = r.Take(texAnims, 20);
    if (!r.ok) return 13;
    for (u32 i = 0; i < texAnims; ++i) {
        const u8* b = ta + 20 * i;
        MdlTexAnimation t;
        for (u32 k = 0; k < 3; ++k) t.base[k] = ReadF32(b + 4 * k);
        t.flags = MdlGet32(b + 12);
        t.key = MdlGet32(b + 16);
        u32 na = r.U16(), nb = r.U16();
        // The keys of a texture animation come straight after its two counts, between the counts
        // of one animation and the next.
        if (!r.ok || !ReadKeys(r, na, 3, &t.translation) || !ReadKeys(r, nb, 3, &t.scale)) return 13;
        a->texAnimations.push_back(std::move(t));
    }
    // Five runs of tracks in the same layout but with different values: four raw bytes, one float,
    // one float, one raw byte, four floats. Each fails with its own code.
    if (!ReadTrackRun(r, MdlGet16(h + 0x50), 4, false, &a->colourTracks)) return 18;
    if (!ReadTrackRun(r, h[0x54], 4, true, &a->tracks54)) return 15;
    if (!ReadTrackRun(r, h[0x55], 4, true, &a->tracks55)) return 30;
    if (!ReadTrackRun(r, h[0x56], 1, false, &a->byteTracks)) return 31;
    if (!ReadTrackRun(r, h[0x57], 16, true, &a->fourFloatTracks)) return 32;
    // Spawn events.
    u32 spawns = MdlGet16(h + 0x3E);
    const u8* st = r.Take(spawns, 4);
    const u8* sr = r.Take(spawns, 8);
    if (!r.ok) return 34;
    for (u32 i = 0; i < spawns; ++i) {
        MdlSpawnEvent e = {(i32)MdlGet32(st + 4 * i), MdlGet32(sr + 8 * i), MdlGet32(sr + 8 * i + 4)};
        // The name number is checked only for kind 0, so for other kinds it must not be used as an
        // index into nameList.
        if ((e.kind == 0 && e.nameIndex >= a->nameList.size()) || (i && e.time < a->spawnEvents.back().time)) return 34;
        a->spawnEvents.push_back(e);
    }
    // Flags and the impostor distance.
    if (a->headerFlags & 0x1) a->flags |= MDL_ANIM_MODEL_FLAG;
    if (a->headerFlags & 0x6) a->flags |= MDL_ANIM_IMPOSTOR;
    // Set for now; the last test takes it away again if nothing in the model moves.
    a->flags |= MDL_ANIM_ANIMATED;
    f32 d = ReadF32(h + 0x20);
    // A distance that is zero, negative or NaN is worked out from the first extents instead. With
    // 300 and 500 the larger of 600 and 500 is taken, giving about 4073. With 100 and 150 the
    // result is about 1358 and is raised to 3000.
    if (!(d > 0)) {
        d = std::max(2 * a->extents[0][0], a->extents[0][1]) * 5.2083335f * 1.3032253f;
        d = std::min(std::max(d, 3000.0f), 16000.0f);
    }
    a->impostorDistance = d;
    const MdlBone& b0 = a->bones[0];
    // A still model has one sequence, one bone without keys, the top bit of boneWord clear, and no
    // visibility, colour or texture animation. Sound events, spawn events and the other track runs
    // do not count against it.
    if (sequences == 1 && a->visibilityTracks.empty() && bones == 1 && b0.translation.times.empty() &&
        b0.rotation.times.empty() && b0.scale.times.empty() && (i32)a->boneWord >= 0 && a->colourTracks.empty() &&
        a->texAnimations.empty())
        a->flags &= ~(u32)MDL_ANIM_ANIMATED;
    return 0;
}

}  // namespace

// Absent or empty data is not an error: it returns 0 and leaves the record as it was. Other
// results are failure codes. The texture names and material files must already be in the record.
u32 MdlReadGeometry(ModelGeometry* g, const u8* data, u32 bytes) {
    if (!data || bytes == 0) return 0;
    if (bytes < 4 || MdlGet32(data) != 38) return 6;
    // The header is 84 bytes and its fields are read up to the last of them, so this check covers
    // those reads.
    if (bytes < 84) return 3;
    // The record keeps its own copy because geosets, lightning and streaks point into it. The copy
    // must not be resized or replaced while they are in use.
    g->chunk.assign(data, data + bytes);
    MdlReader r(g->chunk.data() + 84, bytes - 84);
    return ReadGeometrySections(g, r, g->chunk.data());
}

// Unlike the geometry, nothing in the record points back into the data, so the caller may free it
// afterwards.
u32 MdlReadAnimation(ModelAnimation* a, const u8* data, u32 bytes) {
    if (!data || bytes == 0) return 0;
    if (bytes < 4 || MdlGet32(data) != 38) return 6;
    // The last header field read is the byte at 0x57, which is byte 88 of the header.
    if (bytes < 88) return 3;
    MdlReader r(data + 88, bytes - 88);
    return ReadAnimationSections(a, r, data);
}
