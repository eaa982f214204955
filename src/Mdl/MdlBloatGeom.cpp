// Packed geometry chunk into the bloated geometry chunk: sections checked and copied, the
// header's counts filled in, geosets decoded into interleaved vertices.
#include <vector>

#include "Mdl/MdlBloatInternal.h"
#include "Mdl/MdlCloth.h"
#include "Mdl/MdlCoding.h"
#include "Mdl/MdlFvf.h"
#include "Mdl/MdlReduce.h"

namespace {

enum : u32 {
    GEOM_PACKED_HEADER = 48,
    GEOM_BLOATED_HEADER = 84,
    GEOM_MAX_TEX_SETS = 8,
};

// The 64-bit count lets callers pass computed sizes that would wrap in 32 bits; the reader checks
// it before the cast.
bool CopyRaw(MdlReader* r, u64 n, u32 size, MdlWriter* w) {
    const u8* b = r->Take(n, size);
    if (!b) return false;
    w->Put(b, (size_t)(n * size));
    return true;
}

// Each vector is stored as two 16-bit values and unpacked to three floats. A single result that is
// not of unit length rejects the whole list.
bool ReadVectors(MdlReader* r, u32 n, std::vector<float>* out) {
    const u8* b = r->Take(n, 4);
    if (!b) return false;
    out->resize((size_t)n * 3);
    for (u32 i = 0; i < n; ++i) {
        float* v = out->data() + 3 * (size_t)i;
        MdlUnpackNormal(MdlGet16(b + 4 * i), MdlGet16(b + 4 * i + 2), v);
        if (!MdlIsUnitVector(v)) return false;
    }
    return true;
}

// One packed geoset into one bloated geoset.
bool ExpandGeoset(MdlReader* r, u32 headerFlags, const float* factors, MdlWriter* w) {
    u32 flags = r->U32(), word1 = r->U32(), i = r->U32(), v = r->U32();
    u32 u = r->U32(), g = r->U32(), p = r->U32(), k = r->U32();
    // The limit on u protects the fixed array of texture set pointers further down.
    if (!r->ok || i == 0 || v == 0 || u > GEOM_MAX_TEX_SETS) return false;
    const u8* indices = r->Take(i, 2);
    const u8* positions = r->Take(v, 12);
    if (!r->ok) return false;
    // The indices are later used to look up vertices when the mesh is reduced, so each must be
    // below v.
    for (u32 n = 0; n < i; ++n)
        if (MdlGet16(indices + 2 * n) >= v) return false;
    std::vector<float> normals, extra1, extra2;
    if (!ReadVectors(r, v, &normals)) return false;
    if ((flags & 0x08) && !ReadVectors(r, v, &extra1)) return false;
    if ((flags & 0x10) && !ReadVectors(r, v, &extra2)) return false;

    u32 uRuns = r->U16(), vRuns = r->U16();
    const u8* uLen = r->Take(uRuns, 2);
    const u8* vLen = r->Take(vRuns, 2);
    const u8* uInt = r->Take(uRuns, 2);
    const u8* vInt = r->Take(vRuns, 2);
    const u8* fractions = r->Take((u64)v * u, 4);
    if (!r->ok) return false;
    std::vector<float> uv((size_t)v * u * 2);
    // Walks a run-length list of integer parts. Lengths 2, 0, 1 with values 0, 5, -1 yield 0, 0,
    // -1 and then false. The started flag makes the first call load run 0 instead of stepping past
    // it, and the loop passes over runs of length zero.
    struct Run {
        const u8* len;
        const u8* value;
        u32 count, at = 0, left = 0;
        bool started = false;
        // The integer part of the next pair, or false when the runs are used up.
        bool Next(float* out) {
            while (!started || left == 0) {
                if (started) ++at;
                started = true;
                if (at >= count) return false;
                left = MdlGet16(len + 2 * at);
            }
            --left;
            *out = (float)(i16)MdlGet16(value + 2 * at);
            return true;
        }
    } us{uLen, uInt, uRuns}, vs{vLen, vInt, vRuns};
    // Coordinates are stored set by set, v pairs each, and the runs continue across set borders.
    // The fraction is divided by 65535, so integer -1 with fraction 32768 gives about -0.5, and
    // 65535 adds a full 1. Runs that end too early fail the geoset.
    for (size_t n = 0; n < (size_t)v * u; ++n) {
        float ui, vi;
        if (!us.Next(&ui) || !vs.Next(&vi)) return false;
        uv[2 * n] = ui + (float)MdlGet16(fractions + 4 * n) / 65535.0f;
        uv[2 * n + 1] = vi + (float)MdlGet16(fractions + 4 * n + 2) / 65535.0f;
    }
    const u8* groupLen = r->Take(g, 2);
    const u8* groupBytes = r->Take(g, 1);
    const u8* palette = r->Take(p, 1);
    const u8* records = r->Take(k, 12);
    if (!r->ok) return false;

    u32 vertexSize = 0;
    // This call also fills in vertexSize, which the vertex buffer below is sized from.
    u32 code = MdlFvfMake(1, flags & 0x08, flags & 0x10, headerFlags & 1, u, g, &vertexSize);
    std::vector<u8> vertices((size_t)v * vertexSize);
    std::vector<float> pos((size_t)v * 3);
    for (size_t n = 0; n < pos.size(); ++n) {
        // Assembled bytewise and copied as bits, because the packed data need not be aligned for
        // floats.
        u32 bits = MdlGet32(positions + 4 * n);
        memcpy(&pos[n], &bits, 4);
    }
    std::vector<u16> runs(g);
    for (u32 n = 0; n < g; ++n) runs[n] = MdlGet16(groupLen + 2 * n);
    const float* sets[GEOM_MAX_TEX_SETS];
    // Each set occupies 2 * v floats, and only the first u pointers are set.
    for (u32 s = 0; s < u; ++s) sets[s] = uv.data() + (size_t)s * v * 2;
    MdlFvfInterleave(vertices.data(), MdlFvfToGrFvf(code), vertexSize, v, pos.data(), normals.data(),
                     extra1.empty() ? nullptr : extra1.data(), extra2.empty() ? nullptr : extra2.data(), sets, g,
                     runs.data());

    // Coarser index lists for the lower levels of detail, kept only when they save enough.
    float factor[2] = {(flags & 0x02) ? 0.0f : factors[0], (flags & 0x04) ? 0.0f : factors[1]};
    std::vector<u16> full(i), reduced[2];
    for (u32 n = 0; n < i; ++n) full[n] = MdlGet16(indices + 2 * n);
    // A count equal to that of the level before means that the level has no list of its own.
    u32 counts[2] = {i, i};
    // Reduction needs whole triangles and vertices that 16-bit indices can reach. Otherwise both
    // levels keep the full list.
    if ((factor[0] != 0 || factor[1] != 0) && i % 3 == 0 && v <= 0x10000) {
        MeshReduceAdj adj;
        // Built once from the full mesh and shared by both levels.
        MeshReduceAdjBuild(12, v, pos.data(), i, full.data(), 0.1f, &adj);
        std::vector<u16> locks(k);
        for (u32 n = 0; n < k; ++n) locks[n] = MdlGet16(records + 12 * n);
        for (int level = 0; level < 2; ++level) {
            // Level 1 falls back to whatever level 0 ended up with, yet its own reduction starts
            // from the full list again.
            counts[level] = level ? counts[0] : i;
            if (factor[level] == 0) continue;
            MeshReduceToError(MdlFvfToGrFvf(code), v, vertices.data(), i, full.data(), k, locks.data(), &adj,
                              factor[level], 100.0f, 100.0f, &reduced[level]);
            if (reduced[level].size() > 65534) return false;
            // A list is kept only if it is under 90% of the original. With i = 3000, a level 0
            // result of 2850 is discarded and a level 1 result of 1200 kept, giving counts 3000
            // and 1200.
            if ((double)reduced[level].size() < 0.9 * i) counts[level] = (u32)reduced[level].size();
        }
    }
    w->U16((u16)word1);
    w->U16((flags & 0x20) ? 1 : 0);
    w->U32(i);
    w->U32(counts[0]);
    w->U32(counts[1]);
    w->U32(v);
    w->U32(code);
    w->U32(g);
    w->U32(p);
    w->U32(k);
    w->Put(indices, (size_t)i * 2);
    // A reader can tell from the counts alone which lists follow, so these comparisons are part of
    // the format. For counts 3000, 3000 and 1200 only the second reduced list is written.
    if (counts[0] != i) w->Put(reduced[0].data(), (size_t)counts[0] * 2);
    if (counts[1] != counts[0]) w->Put(reduced[1].data(), (size_t)counts[1] * 2);
    w->Put(vertices.data(), vertices.size());
    // Group and palette entries widen from one byte to 32 bits here.
    for (u32 n = 0; n < g; ++n) w->U32(groupBytes[n]);
    for (u32 n = 0; n < p; ++n) w->U32(palette[n]);
    w->Put(records, (size_t)k * 12);
    return true;
}

// Unlike the animation chunk, sections go straight to out in packed order, and their counts are
// patched into the header once each section has been read. A failure therefore leaves partial
// output, which MdlExpandGeometry clears.
bool ExpandGeom(MdlReader* r, MdlWriter* out) {
    const u8* head = r->Take(1, GEOM_PACKED_HEADER);
    if (!head) return false;
    out->Put(head, GEOM_PACKED_HEADER);
    out->bytes.resize(GEOM_BLOATED_HEADER, 0);
    u32 flags = MdlGet32(head + 0x08);

    if (flags & 0x02) {
        u32 n = r->U32();
        // At most four records of 28 bytes.
        if (n >= 5 || !CopyRaw(r, n, 28, out)) return false;
        out->bytes[0x30] = (u8)n;
    }
    if (flags & 0x40) {
        u32 n = r->U32();
        if (!r->ok || n > 0xFFFF) return false;
        for (u32 l = 0; l < n; ++l) {
            const u8* fixed = r->Take(1, 24);
            if (!fixed) return false;
            // Widened to 64 bits so that the size sum below cannot wrap. Counts 2, 1, 0 and 3 give
            // 7 * 2 + 8 * 4 = 46 bytes after the fixed part.
            u64 a = MdlGet32(fixed + 8), b = MdlGet32(fixed + 12), c = MdlGet32(fixed + 16), d = MdlGet32(fixed + 20);
            out->Put(fixed, 24);
            if (!CopyRaw(r, 7 * a + 8 * (b + c + d), 1, out)) return false;
        }
        out->Set16(0x50, (u16)n);
    }
    // Materials and their stages (parallel arrays), always present.
    u32 materials = head[0x18], stages = head[0x1C], revision = MdlGet32(head + 0x20);
    if (materials > 254 || stages > 127 || revision > 7) return false;
    // Stage records are one byte longer when the revision is not 0. They are copied as they are,
    // so whoever reads the output needs the revision word at 0x20 as well.
    if (!CopyRaw(r, materials, 8, out) || !CopyRaw(r, stages, revision ? 10 : 9, out)) return false;
    // Binary materials, stages, named constants with their names, value entries.
    u32 binaries = head[0x19], binaryStages = head[0x1D];
    u32 constants = MdlGet16(head + 0x1A), values = MdlGet16(head + 0x1E);
    if (binaries > 254 || constants > 255 || values > 255) return false;
    if (!CopyRaw(r, binaries, 9, out) || !CopyRaw(r, binaryStages, revision ? 4 : 3, out) ||
        !CopyRaw(r, constants, 8, out))
        return false;
    for (u32 c = 0; c < constants; ++c) {
        const u8* start = r->p;
        // Reads through the terminating zero, which is copied along with the name. Testing ok
        // first ends the loop when the input runs out before a zero.
        while (r->ok && r->U8() != 0) {
        }
        if (!r->ok) return false;
        out->Put(start, (size_t)(r->p - start));
    }
    if (!CopyRaw(r, values, 8, out)) return false;

    if ((flags & 0x20) && !IMdlDecompCloth(r, out)) return false;
    if (flags & 0x80) {
        u32 a = r->U32(), b = r->U32(), c = r->U32();
        if (!r->ok || !a || !b || !c || a > 0xFFFF) return false;
        if (!CopyRaw(r, a, 48, out) || !CopyRaw(r, b, 24, out) || !CopyRaw(r, c, 16, out)) return false;
        out->Set16(0x52, (u16)a);
    }
    if (flags & 0x08) {
        u32 n = r->U32();
        if (!r->ok || n > 254) return false;
        // The two reduction factors lie at 0x28 and 0x2C of the packed header and apply to all
        // geosets of the chunk.
        float factors[2];
        memcpy(factors, head + 0x28, 8);
        for (u32 gs = 0; gs < n; ++gs)
            if (!ExpandGeoset(r, flags, factors, out)) return false;
        out->Set32(0x44, n);
    }
    if (flags & 0x10) {
        u32 n = r->U32();
        if (!r->ok || n > 0xFFFF) return false;
        for (u32 h = 0; h < n; ++h) {
            // Remembering the start lets the counts and both arrays be copied in one piece after
            // the bounds checks. With 6 indices and 4 points that is 8 + 12 + 48 = 68 bytes.
            const u8* start = r->p;
            u32 i = r->U32(), v = r->U32();
            if (!r->ok || !i || !v || !r->Take(i, 2) || !r->Take(v, 12)) return false;
            out->Put(start, (size_t)(r->p - start));
        }
        out->Set16(0x4C, (u16)n);
    }
    if (flags & 0x400) {
        u32 n = r->U32();
        if (!r->ok || n > 0xFFFF) return false;
        for (u32 h = 0; h < n; ++h) {
            const u8* start = r->p;
            // This leading word is not examined, but it is copied with the record because start
            // lies before it.
            r->U32();
            u32 a = r->U32(), b = r->U32();
            if (!r->ok || !a || !b || !r->Take(a, 2) || !r->Take(b, 12)) return false;
            out->Put(start, (size_t)(r->p - start));
        }
        out->Set16(0x4E, (u16)n);
    }
    if (flags & 0x200) {
        u32 a = r->U32(), b = r->U32();
        // The upper limits also keep both counts within their one-byte header fields.
        if (!r->ok || a < 1 || a > 32 || b < 1 || b > 255) return false;
        if (!CopyRaw(r, a, 16, out) || !CopyRaw(r, b, 84, out)) return false;
        out->bytes[0x31] = (u8)a;
        out->bytes[0x32] = (u8)b;
    }
    if (flags & 0x100) {
        u32 n = r->U32();
        if (!r->ok) return false;
        for (u32 l = 0; l < n; ++l) {
            const u8* start = r->p;
            u32 m = r->U32();
            if (!r->ok || !r->Take(m, 8)) return false;
            out->Put(start, (size_t)(r->p - start));
        }
        out->Set32(0x48, n);
    }
    if (flags & 0x04) {
        u32 s = r->U32(), clouds = r->U32(), emitters = r->U32(), obstacles = r->U32();
        // Only the s raw bytes go to the body; the four words move to the header. The cloud and
        // emitter counts must not be 0, whereas the obstacle count may be.
        if (!r->ok || !clouds || !emitters || !CopyRaw(r, s, 1, out)) return false;
        out->Set32(0x34, s);
        out->Set32(0x38, clouds);
        out->Set32(0x3C, emitters);
        out->Set32(0x40, obstacles);
    }
    // All input must be used up, so a section that no flag announces makes the chunk fail.
    return r->ok && r->p == r->end;
}

}  // namespace

// Needs an empty out, as the header is resized and patched from its start.
u32 MdlExpandGeometry(const u8* data, u32 bytes, MdlWriter* out) {
    MdlReader r(data, bytes);
    if (ExpandGeom(&r, out)) return 1;
    out->bytes.clear();
    return 0;
}
