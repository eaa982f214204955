// Map files for tests, written from the formats themselves (the chunk file, the section
// chunks, tagged sub-chunks and path packs), never with the client's own writers, so that a
// format fault cannot hide on both sides. Later sections add their writers here.
#pragma once
#include <string.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Types.h"
#include "TrnTestCoder.h"

namespace MapFile {

using Bytes = std::vector<u8>;

// A little-endian byte builder.
struct Out {
    Bytes b;
    Out& U8(u32 v) {
        b.push_back((u8)v);
        return *this;
    }
    Out& U16(u32 v) { return U8(v).U8(v >> 8); }
    Out& U32(u32 v) { return U16(v).U16(v >> 16); }
    Out& I32(i32 v) { return U32((u32)v); }
    Out& F32(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        return U32(v);
    }
    Out& Raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // A sub-chunk header: the tag alone at level 1, the tag and the payload length otherwise.
    Out& Tag(u32 level, u32 tag, u32 length = 0) {
        U8(tag);
        if (level != 1) U32(length);
        return *this;
    }
};

enum : u32 {
    kHeader = 0,
    kTerrain = 2,
    kZones = 3,
    kProps = 4,
    kWater = 6,
    kMission = 7,
    kPath = 8,
    kEnvironment = 9,
    kLocations = 10,
    kParams = 12,
    kCollision = 14,
    kLight = 15,
    kShore = 16,
    kSight = 17,
    kSound = 18,
    kCubeMap = 19,
    kVisData = 20,
    kOccluders = 21,
    kPathEngine = 22,
};

inline u32 ChunkId(u32 section, u32 level, bool dependencies = false) {
    return section | level << 28 | (dependencies ? 0x1000000u : 0);
}

// A chunk file: "ffqf", the kind byte, then chunks {u32 id, u32 size, data} in insertion order.
struct Riff {
    u8 kind = 3;
    std::vector<std::pair<u32, Bytes>> chunks;
    Riff& Put(u32 id, const Bytes& data) {
        for (auto& c : chunks)
            if (c.first == id) {
                c.second = data;
                return *this;
            }
        chunks.push_back({id, data});
        return *this;
    }
    Riff& Drop(u32 id) {
        for (size_t i = 0; i < chunks.size(); i++)
            if (chunks[i].first == id) chunks.erase(chunks.begin() + (long)i);
        return *this;
    }
    Bytes Write() const {
        Out o;
        o.U8('f').U8('f').U8('q').U8('f').U8(kind);
        for (const auto& c : chunks) o.U32(c.first).U32((u32)c.second.size()).Raw(c.second);
        return o.b;
    }
};

// Reads a chunk file back: id -> data (later chunks of an id win).
inline std::map<u32, Bytes> ReadRiff(const Bytes& file) {
    std::map<u32, Bytes> chunks;
    size_t p = 5;
    while (p + 8 <= file.size()) {
        u32 id = file[p] | file[p + 1] << 8 | file[p + 2] << 16 | (u32)file[p + 3] << 24;
        u32 size = file[p + 4] | file[p + 5] << 8 | file[p + 6] << 16 | (u32)file[p + 7] << 24;
        p += 8;
        if (p + size > file.size()) break;
        chunks[id] = Bytes(file.begin() + (long)p, file.begin() + (long)(p + size));
        p += size;
    }
    return chunks;
}

inline Bytes Header(u32 version = 3) { return Out().U32(0x39871124).U32(version).b; }

// A path pack: signature, version 1, the names each with its NUL.
inline Bytes PathPack(const std::vector<std::u16string>& names, u32 signature = 0x29939830) {
    Out o;
    o.U32(signature).U8(1);
    for (const std::u16string& n : names) {
        for (char16_t c : n) o.U16(c);
        o.U16(0);
    }
    return o.b;
}

// Map Parameters: the GUID is stored as given (scrambled by the caller when it matters).
inline Bytes Params(const float rect[4], u32 flags, const u32 guid[4], u32 version = 2) {
    Out o;
    o.U32(0x5943EEEF).U8(version);
    for (int i = 0; i < 4; i++) o.F32(rect[i]);
    o.U32(flags);
    for (int i = 0; i < 4; i++) o.U32(guid[i]);
    return o.b;
}

struct MissionPoint {
    i32 x, y;
    i8 angle;
    u32 value;
};
inline Bytes Mission(const float eye[3], const float target[3], const std::vector<MissionPoint>& list0,
                     const std::vector<MissionPoint>& list1, const std::vector<std::pair<float, float>>& list2) {
    Out o;
    o.U32(0x40010020).U8(10);
    for (int i = 0; i < 3; i++) o.F32(eye[i]);
    for (int i = 0; i < 3; i++) o.F32(target[i]);
    for (const auto* list : {&list0, &list1}) {
        o.U16((u32)list->size());
        for (const MissionPoint& p : *list) o.I32(p.x).I32(p.y).U8((u8)p.angle).U32(p.value);
    }
    o.U16((u32)list2.size());
    for (const auto& p : list2) o.F32(p.first).F32(p.second);
    return o.b;
}

struct LightRecord {
    i32 x, y, z;
    u32 start, end;
    u8 blue, green, red, intensity;
};
inline Bytes Light(const std::vector<LightRecord>& lights, int count = -1) {
    Out o;
    o.U32(0x4554494C).U8(2).U16(count < 0 ? (u32)lights.size() : (u32)count);
    for (const LightRecord& l : lights)
        o.I32(l.x).I32(l.y).I32(l.z).U32(l.start).U32(l.end).U8(l.blue).U8(l.green).U8(l.red).U8(l.intensity);
    return o.b;
}

struct CollPoint {
    i32 x, y;
    u8 flags;
};
inline Bytes Collision(const std::vector<std::vector<CollPoint>>& shapes, int total = -1) {
    u32 t = 0;
    for (const auto& s : shapes) t += (u32)s.size();
    Out o;
    o.U32(0xFA9A8550).U8(0).U16((u32)shapes.size()).U16(total < 0 ? t : (u32)total);
    for (const auto& s : shapes) {
        o.U8((u32)s.size());
        for (const CollPoint& p : s) o.I32(p.x).I32(p.y).U8(p.flags);
    }
    return o.b;
}

// A DDS cube map of 4 x 4 texels per face, one level, 32-bit ARGB, every texel of face f
// holding colours[f].
inline Bytes DdsCube(const u32 colours[6], u32 size = 4) {
    Out o;
    o.U32(0x20534444).U32(124).U32(0x1 | 0x2 | 0x4 | 0x1000).U32(size).U32(size).U32(size * 4).U32(0).U32(1);
    for (int i = 0; i < 11; i++) o.U32(0);
    o.U32(32).U32(0x41).U32(0).U32(32).U32(0x00FF0000).U32(0x0000FF00).U32(0x000000FF).U32(0xFF000000);
    o.U32(0x1000 | 0x8).U32(0x200 | 0xFC00).U32(0).U32(0).U32(0);
    for (int f = 0; f < 6; f++)
        for (u32 i = 0; i < size * size; i++) o.U32(colours[f]);
    return o.b;
}

// A DDS file of one size x size DXT3 level in a single colour (RGB 565), opaque.
// With a second colour: the first where v < 0.5, the second beyond.
inline Bytes DdsDxt3(u32 colour565, u32 size = 256, u32 second565 = ~0u) {
    Out o;
    o.U32(0x20534444).U32(124).U32(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000).U32(size).U32(size).U32(size * size);
    o.U32(0).U32(1);
    for (int i = 0; i < 11; i++) o.U32(0);
    o.U32(32).U32(0x4).U32(0x33545844).U32(0).U32(0).U32(0).U32(0).U32(0);  // "DXT3"
    o.U32(0x1000).U32(0).U32(0).U32(0).U32(0);
    for (u32 b = 0; b < size / 4 * (size / 4); b++) {
        u16 c = (u16)(second565 != ~0u && b / (size / 4) >= size / 8 ? second565 : colour565);
        for (int i = 0; i < 8; i++) o.U8(0xFF);
        o.U16(c).U16(c).U32(0);
    }
    return o.b;
}

struct CubeSample {
    float x, y, z;
    u32 flags;
    Bytes image;
};
inline Bytes CubeMap(const std::vector<CubeSample>& samples) {
    Out o;
    o.U32(0x45425543).U32(2).Tag(1, 0).U16((u32)samples.size());
    for (const CubeSample& s : samples) o.U32((u32)s.image.size()).F32(s.x).F32(s.y).F32(s.z).U32(s.flags).Raw(s.image);
    o.Tag(1, 255);
    return o.b;
}

// Locations as downloaded: stripped sub-chunks of 11-byte records {f32 x, y, u8 heading,
// u16 value}.
struct PackedLoc {
    float x, y;
    u8 heading;
    u16 value;
};
inline Bytes LocationsPacked(const std::vector<std::pair<u32, std::vector<PackedLoc>>>& chunks) {
    Out o;
    o.U32(0x090923F8).U32(0);
    for (const auto& c : chunks) {
        o.Tag(1, c.first).U16((u32)c.second.size());
        for (const PackedLoc& p : c.second) o.F32(p.x).F32(p.y).U8(p.heading).U16(p.value);
    }
    o.Tag(1, 255);
    return o.b;
}
// Locations as bloated: sub-chunks with lengths of 16-byte float records.
struct Loc {
    float x, y, value, heading;
};
inline Bytes LocationsBloated(const std::vector<std::pair<u32, std::vector<Loc>>>& chunks) {
    Out o;
    o.U32(0x090923F8).U32(0);
    for (const auto& c : chunks) {
        o.Tag(2, c.first, 2 + 16 * (u32)c.second.size()).U16((u32)c.second.size());
        for (const Loc& p : c.second) o.F32(p.x).F32(p.y).F32(p.value).F32(p.heading);
    }
    o.Tag(2, 255, 0);
    return o.b;
}

struct OccluderRecord {
    u32 value;
    std::vector<std::vector<float>> points;  // {x, y, z} each
};
inline Bytes Occluders(const std::vector<OccluderRecord>& records) {
    Out o;
    o.U32(0x46554342).U32(1).Tag(1, 0).U16((u32)records.size());
    for (const OccluderRecord& r : records) {
        o.U8((u32)r.points.size()).U32(r.value);
        for (const auto& p : r.points) o.F32(p[0]).F32(p[1]).F32(p[2]);
    }
    o.Tag(1, 255);
    return o.b;
}
// A quad around a centre, in the x-z plane.
inline OccluderRecord Quad(float x, float y, float z, u32 value = 0) {
    return {value, {{x - 1, y, z - 1}, {x + 1, y, z - 1}, {x + 1, y, z + 1}, {x - 1, y, z + 1}}};
}

struct SoundRegion {
    u16 mixed, dominant;
    i32 x, y;
    u32 inner, outer, middle;
};
inline Bytes Sounds(u16 mapMixed, u16 mapDominant, const std::vector<SoundRegion>& regions, u32 version = 2) {
    Out o;
    o.U32(0x6D736E64).U32(version).Tag(1, 0).U16(mapMixed).U16(mapDominant).Tag(1, 1).U16((u32)regions.size());
    for (const SoundRegion& r : regions)
        o.U16(r.mixed).U16(r.dominant).I32(r.x).I32(r.y).U32(r.inner).U32(r.outer).U32(r.middle);
    o.Tag(1, 255);
    return o.b;
}

// ---- Terrain ----
// A terrain as a test describes it; grids are row-major over the cellsX x cellsY interior
// samples (the extra row and column are the client's to make).
struct Terrain {
    u32 cellsX = 64, cellsY = 64;
    std::vector<i32> heights;  // multiples of 16 (the coded form then holds them exactly)
    std::vector<u8> surfaces;  // surface index per sample
    std::vector<u8> priorities = {0}, flags = {0};
    std::vector<u8> variants;     // 0..3 per cell (empty: all 0)
    std::vector<u8> intensities;  // bloated form only (empty: all 255)
    u32 viewRange = 8;            // chunks
    u8 elevation = 114, ambient = 70, diffuse = 89;
    u16 shadow = 0;
    // Per chunk: the coded shadow bitmap and the 128-byte cell mask (empty: a clear bitmap).
    std::vector<Bytes> shadowCodes, masks;
    bool hasShine = false;
    float shine[4] = {1, 0, 0, 0};
    u32 Samples() const { return cellsX * cellsY; }
    i32 H(u32 x, u32 y) const { return heights.empty() ? -160 : heights[y * cellsX + x]; }
    u8 S(u32 x, u32 y) const { return surfaces.empty() ? 0 : surfaces[y * cellsX + x]; }
};

// The bytes of a cellsX x cellsY byte grid in chunk tiles (32 x 32 blocks, chunk order).
template <class F>
Bytes Tiled(u32 cellsX, u32 cellsY, F value) {
    Bytes out;
    for (u32 cy = 0; cy < cellsY / 32; cy++)
        for (u32 cx = 0; cx < cellsX / 32; cx++)
            for (u32 r = 0; r < 32; r++)
                for (u32 c = 0; c < 32; c++) out.push_back(value(32 * cx + c, 32 * cy + r));
    return out;
}

// A clear shadow bitmap: 272 rows of (255, 18).
inline Bytes ClearShadow() {
    Bytes b;
    for (u32 r = 0; r < 272; r++) b.push_back(255), b.push_back(18);
    return b;
}

// Bit-packed: an 8-bit count, a 3-bit width, the values, padding to a byte.
inline Bytes Packed(const std::vector<u8>& values, u32 width) {
    TrnCoder::BitWriter w;
    w.Put((u32)values.size(), 8);
    if (!values.empty()) {
        w.Put(width, 3);
        for (u8 v : values) w.Put(v, width);
    }
    return w.bytes;
}

inline Bytes ShadowList(const Terrain& t) {
    Out o;
    u32 chunks = (t.cellsX / 32) * (t.cellsY / 32);
    for (u32 i = 0; i < chunks; i++) {
        Bytes code = i < t.shadowCodes.size() ? t.shadowCodes[i] : ClearShadow();
        Bytes mask = i < t.masks.size() ? t.masks[i] : Bytes(128, 0);
        o.U32((u32)code.size()).Raw(code).Raw(mask);
    }
    return o.b;
}

inline Bytes VariantTiles(const Terrain& t) {
    Bytes out;
    for (u32 cy = 0; cy < t.cellsY / 32; cy++)
        for (u32 cx = 0; cx < t.cellsX / 32; cx++)
            for (u32 r = 0; r < 32; r++)
                for (u32 b = 0; b < 8; b++) {
                    u8 v = 0;
                    for (u32 k = 0; k < 4; k++) {
                        u32 x = 32 * cx + 4 * b + k, y = 32 * cy + r;
                        u8 cell = t.variants.empty() ? 0 : t.variants[y * t.cellsX + x];
                        v |= (u8)((cell & 3) << (2 * k));
                    }
                    out.push_back(v);
                }
    return out;
}

// The delivered (stripped) Terrain section.
inline Bytes TerrainStripped(const Terrain& t, u32 width = 3) {
    Out o;
    o.U32(0x87821134).U32(17);
    u32 word = (t.viewRange & 0x3F) | 2u << 6 | 96u << 8 | ((t.cellsY / 32 - 1) << 16) | ((t.cellsX / 32 - 1) << 24);
    o.Tag(1, 0).U32(word).U8(t.elevation).U16(t.shadow).U8(t.ambient).U8(t.diffuse);
    o.Tag(1, 1);
    TrnCoder::BitWriter w;
    for (u32 cy = 0; cy < t.cellsY / 32; cy++)
        for (u32 cx = 0; cx < t.cellsX / 32; cx++) {
            std::vector<i32> block(1024);
            for (u32 r = 0; r < 32; r++)
                for (u32 c = 0; c < 32; c++) block[r * 32 + c] = t.H(32 * cx + c, 32 * cy + r);
            TrnCoder::WriteBlock(w, TrnCoder::FromHeights(block));
        }
    o.Raw(w.bytes);
    o.Tag(1, 2).Raw(Tiled(t.cellsX, t.cellsY, [&](u32 x, u32 y) { return t.S(x, y); }));
    o.Tag(1, 4).Raw(Packed(t.priorities, width));
    o.Tag(1, 5).Raw(Packed(t.flags, width == 3 ? 7 : width));
    o.Tag(1, 3).Raw(VariantTiles(t));
    o.Tag(1, 7).Raw(ShadowList(t));
    if (t.hasShine) {
        o.Tag(1, 3).U8(0);
        for (float f : t.shine) o.F32(f);
    }
    o.Tag(1, 255);
    return o.b;
}

// The loaded (bloated) Terrain section.
inline Bytes TerrainBloated(const Terrain& t) {
    Out o;
    o.U32(0x87821134).U32(17);
    o.Tag(2, 0, 26).U32(t.cellsX).U32(t.cellsY).F32((float)t.viewRange * 3072.0f);
    o.F32((float)t.elevation * 282.74335f * 0.000021872265f).U16(t.shadow);
    o.F32((float)t.ambient * 0.007843138f).F32((float)t.diffuse * 0.007843138f);
    o.Tag(2, 1, 4 * t.Samples());
    for (u32 cy = 0; cy < t.cellsY / 32; cy++)
        for (u32 cx = 0; cx < t.cellsX / 32; cx++)
            for (u32 r = 0; r < 32; r++)
                for (u32 c = 0; c < 32; c++) o.F32((float)t.H(32 * cx + c, 32 * cy + r));
    o.Tag(2, 2, t.Samples()).Raw(Tiled(t.cellsX, t.cellsY, [&](u32 x, u32 y) { return t.S(x, y); }));
    o.Tag(2, 4, 1 + (u32)t.priorities.size()).U8((u32)t.priorities.size());
    for (u8 v : t.priorities) o.U8(v);
    o.Tag(2, 5, 1 + (u32)t.flags.size()).U8((u32)t.flags.size());
    for (u8 v : t.flags) o.U8(v);
    o.Tag(2, 3, t.Samples() / 4).Raw(VariantTiles(t));
    o.Tag(2, 9, t.Samples()).Raw(Tiled(t.cellsX, t.cellsY, [&](u32 x, u32 y) {
        return t.intensities.empty() ? (u8)255 : t.intensities[y * t.cellsX + x];
    }));
    Bytes list = ShadowList(t);
    o.Tag(2, 7, (u32)list.size()).Raw(list);
    if (t.hasShine) {
        o.Tag(2, 3, 17).U8(0);
        for (float f : t.shine) o.F32(f);
    }
    o.Tag(2, 255, 0);
    return o.b;
}

}  // namespace MapFile

// ---- Path ----
// The Bloated Path section: header, seed list, path maps of ten sub-chunks each, owners,
// obstacles, sync, end. GridMap turns a picture of walkable cells into one path map: each row's
// runs of walkable cells become rectangles, linked to the runs above and below, with a
// point-location graph of point nodes between rows and line nodes between the runs of a row.
namespace PathFile {

using MapFile::Bytes;
using MapFile::Out;

const u32 kNone = 0xFFFFFFFFu;

struct Trap {
    u32 n[4] = {kNone, kNone, kNone, kNone};  // up left, up right, down left, down right
    u16 leftPortal = 0xFFFF, rightPortal = 0xFFFF;
    float topY, bottomY, tlx, trx, blx, brx;
};
struct LineNode {
    u32 a, b, c0, c1;
};
struct PointNode {
    u32 v, c0, c1;
};
struct Portal {
    u16 count, first, target, id;
    u8 flags;
};
struct Map {
    std::vector<std::pair<float, float>> seeds, vertices;
    std::vector<Trap> traps;
    u8 rootKind = 2;
    std::vector<LineNode> lines;
    std::vector<PointNode> points;
    std::vector<u32> leaves, refs;
    std::vector<Portal> portals;

    u32 Vertex(float x, float y) {
        for (u32 i = 0; i < vertices.size(); i++)
            if (vertices[i].first == x && vertices[i].second == y) return i;
        vertices.push_back({x, y});
        return (u32)vertices.size() - 1;
    }
    // A portal on the left (or right) side of the trapezoids, listed in the order given.
    u16 AddPortal(const std::vector<u32>& traps_, bool right, u16 target, u16 id, u8 flags = 0) {
        u16 index = (u16)portals.size();
        portals.push_back({(u16)traps_.size(), (u16)refs.size(), target, id, flags});
        for (u32 t : traps_) {
            refs.push_back(t);
            (right ? traps[t].rightPortal : traps[t].leftPortal) = index;
        }
        return index;
    }
    // The trapezoid whose rectangle holds the point (kNone when none).
    u32 TrapAt(float x, float y) const {
        for (u32 i = 0; i < traps.size(); i++) {
            const Trap& t = traps[i];
            if (y > t.bottomY && y < t.topY && x >= t.blx && x <= t.brx) return i;
        }
        return kNone;
    }
};

inline void Counts(Out& o, const Map& m) {
    o.Tag(2, 0, 32)
        .U32((u32)m.seeds.size())
        .U32((u32)m.vertices.size())
        .U32((u32)m.traps.size())
        .U32((u32)m.lines.size())
        .U32((u32)m.points.size())
        .U32((u32)m.leaves.size())
        .U32((u32)m.portals.size())
        .U32((u32)m.refs.size());
}

inline Bytes MapBytes(const Map& m) {
    Out o;
    Counts(o, m);
    // The seed sub-chunk's length field says 16 bytes a seed; 8 follow.
    o.Tag(2, 11, 16 * (u32)m.seeds.size());
    for (const auto& s : m.seeds) o.F32(s.first).F32(s.second);
    o.Tag(2, 1, 8 * (u32)m.vertices.size());
    for (const auto& v : m.vertices) o.F32(v.first).F32(v.second);
    o.Tag(2, 2, 44 * (u32)m.traps.size());
    for (const Trap& t : m.traps) {
        for (u32 n : t.n) o.U32(n);
        o.U16(t.leftPortal).U16(t.rightPortal).F32(t.topY).F32(t.bottomY).F32(t.tlx).F32(t.trx).F32(t.blx).F32(t.brx);
    }
    o.Tag(2, 3, 1).U8(m.rootKind);
    o.Tag(2, 4, 16 * (u32)m.lines.size());
    for (const LineNode& n : m.lines) o.U32(n.a).U32(n.b).U32(n.c0).U32(n.c1);
    o.Tag(2, 5, 12 * (u32)m.points.size());
    for (const PointNode& n : m.points) o.U32(n.v).U32(n.c0).U32(n.c1);
    o.Tag(2, 6, 4 * (u32)m.leaves.size());
    for (u32 l : m.leaves) o.U32(l);
    o.Tag(2, 10, 4 * (u32)m.refs.size());
    for (u32 r : m.refs) o.U32(r);
    o.Tag(2, 9, 9 * (u32)m.portals.size());
    for (const Portal& p : m.portals) o.U16(p.count).U16(p.first).U16(p.target).U16(p.id).U8(p.flags);
    return o.b;
}

struct Obstacle {
    float x, y, r;
};
struct Cell {
    u8 count;
    u16 first;
};

struct Section {
    u32 source = 0x12345678;
    u32 seedTag = 7;
    std::vector<std::pair<float, float>> seeds = {{0, 0}};
    std::vector<Map> maps;
    std::vector<u16> owners = {0};
    int ownerCount = -1;  // the count written, when it is to differ from owners.size()
    u16 columns = 0, rows = 0;
    std::vector<Cell> cells;
    std::vector<Obstacle> obstacles;
    u32 expected = 0;
    u8 sync = 0;

    Bytes MapsPayload() const {
        Out o;
        o.U32((u32)maps.size());
        for (const Map& m : maps) o.Raw(MapBytes(m));
        return o.b;
    }
    Bytes ObstaclesPayload() const {
        Out o;
        o.U16(columns).U16(rows).U16((u32)obstacles.size());
        for (const Cell& c : cells) o.U8(c.count).U16(c.first);
        for (const Obstacle& b : obstacles) o.F32(b.x).F32(b.y).F32(b.r);
        return o.b;
    }
    Bytes Write() const {
        Out o;
        o.U32(0xEEFE704C).U32(12).U32(source);
        o.Tag(2, seedTag, 2 + 8 * (u32)seeds.size()).U16((u32)seeds.size());
        for (const auto& s : seeds) o.F32(s.first).F32(s.second);
        Bytes maps_ = MapsPayload();
        o.Tag(2, 8, (u32)maps_.size()).Raw(maps_);
        u32 n = ownerCount < 0 ? (u32)owners.size() : (u32)ownerCount;
        o.Tag(2, 12, 2 + 2 * (u32)owners.size()).U16(n);
        for (u16 v : owners) o.U16(v);
        Bytes obstacles_ = ObstaclesPayload();
        o.Tag(2, 13, (u32)obstacles_.size()).Raw(obstacles_);
        o.Tag(2, 14, 5).U32(expected).U8(sync);
        o.Tag(2, 255, 0);
        return o.b;
    }
    // A grid over the rectangle with cells of 1024 units, each circle listed in the cells its
    // square grown by 100 covers.
    void Grid(const float rect[4], const std::vector<Obstacle>& circles) {
        columns = (u16)std::ceil((rect[2] - rect[0]) / 1024);
        rows = (u16)std::ceil((rect[3] - rect[1]) / 1024);
        cells.clear();
        obstacles.clear();
        for (u32 r = 0; r < rows; r++)
            for (u32 c = 0; c < columns; c++) {
                float x0 = rect[0] + 1024 * c, x1 = x0 + 1024, y1 = rect[3] - 1024 * r, y0 = y1 - 1024;
                Cell cell = {0, (u16)obstacles.size()};
                for (const Obstacle& b : circles)
                    if (b.x + b.r + 100 > x0 && b.x - b.r - 100 < x1 && b.y + b.r + 100 > y0 && b.y - b.r - 100 < y1) {
                        obstacles.push_back(b);
                        cell.count++;
                    }
                cells.push_back(cell);
            }
    }
};

// One path map from a picture: rows[0] is the top row; '.' walkable, anything else not. Cell
// (c, r) spans x0 + cell c .. x0 + cell (c + 1) and yTop - cell (r + 1) .. yTop - cell r.
inline Map GridMap(const std::vector<std::string>& rows, float x0, float yTop, float cell) {
    Map m;
    struct Run {
        u32 lo, hi;  // cells [lo, hi)
        bool walk;
        u32 trap;
    };
    std::vector<std::vector<Run>> runs(rows.size());
    for (u32 r = 0; r < rows.size(); r++) {
        const std::string& row = rows[r];
        u32 c = 0;
        while (c < row.size()) {
            bool walk = row[c] == '.';
            u32 start = c;
            while (c < row.size() && (row[c] == '.') == walk) c++;
            Run run = {start, c, walk, kNone};
            if (walk) {
                Trap t;
                t.topY = yTop - cell * r;
                t.bottomY = yTop - cell * (r + 1);
                t.tlx = t.blx = x0 + cell * start;
                t.trx = t.brx = x0 + cell * c;
                run.trap = (u32)m.traps.size();
                m.traps.push_back(t);
            }
            runs[r].push_back(run);
        }
    }
    // Neighbours: the runs above and below that share a stretch of edge, left one first.
    for (u32 r = 0; r < rows.size(); r++)
        for (const Run& run : runs[r]) {
            if (!run.walk) continue;
            for (int side = 0; side < 2; side++) {
                int other = side == 0 ? (int)r - 1 : (int)r + 1;
                if (other < 0 || other >= (int)rows.size()) continue;
                u32 k = side == 0 ? 0 : 2;
                for (const Run& o : runs[other]) {
                    if (!o.walk || o.hi <= run.lo || o.lo >= run.hi) continue;
                    if (k == (side == 0 ? 2u : 4u)) throw std::runtime_error("more than two neighbours");
                    m.traps[run.trap].n[k++] = o.trap;
                }
            }
        }
    // The locator: nodes are made before their children, so the root is element 0 of its kind.
    struct Builder {
        Map& m;
        const std::vector<std::vector<Run>>& runs;
        float x0, yTop, cell;
        u32 Leaf(u32 trap) {
            m.leaves.push_back(trap);
            return 0x80000000u + (u32)m.leaves.size() - 1;
        }
        u32 RowTree(u32 r, u32 lo, u32 hi) {
            const std::vector<Run>& row = runs[r];
            if (hi - lo == 1) return row[lo].walk ? Leaf(row[lo].trap) : kNone;
            u32 mid = (lo + hi) / 2;
            float x = x0 + cell * row[mid].lo;
            u32 index = (u32)m.lines.size();
            m.lines.push_back({m.Vertex(x, yTop - cell * r), m.Vertex(x, yTop - cell * (r + 1)), 0, 0});
            u32 left = RowTree(r, lo, mid);
            u32 right = RowTree(r, mid, hi);
            m.lines[index].c0 = left;
            m.lines[index].c1 = right;
            return index;
        }
        u32 Rows(u32 lo, u32 hi) {
            if (hi - lo == 1) return runs[lo].empty() ? kNone : RowTree(lo, 0, (u32)runs[lo].size());
            u32 mid = (lo + hi) / 2;
            u32 index = (u32)m.points.size();
            m.points.push_back({m.Vertex(x0, yTop - cell * mid), 0, 0});
            u32 above = Rows(lo, mid);
            u32 below = Rows(mid, hi);
            m.points[index].c0 = above;
            m.points[index].c1 = below;
            return 0x40000000u + index;
        }
    } builder{m, runs, x0, yTop, cell};
    u32 root = builder.Rows(0, (u32)rows.size());
    m.rootKind = root >= 0x80000000u ? 2 : root >= 0x40000000u ? 1 : 0;
    if (root == kNone) throw std::runtime_error("no walkable cell");
    return m;
}

}  // namespace PathFile

namespace MapFile {

// A Stripped Path section: header, seed list, expected checksum, end.
inline Bytes PathStripped(const std::vector<std::pair<float, float>>& seeds, u32 expected = 0, u32 source = 0x1234) {
    Out o;
    o.U32(0xEEFE704C).U8(12).U32(source).Tag(1, 7).U16((u32)seeds.size());
    for (const auto& s : seeds) o.F32(s.first).F32(s.second);
    o.Tag(1, 14).U32(expected).U8(0).Tag(1, 255);
    return o.b;
}

// One path map: a room filling the rectangle. This is the bloated section, for level 2 only: a
// level-1 map takes PathStripped (the bloat then builds the maps from the terrain and the props,
// and a level-1 map carrying this form fails to load, leaving the default map in its place).
inline Bytes PathRoom(const float rect[4]) {
    PathFile::Section s;
    s.maps = {PathFile::GridMap({"."}, rect[0], rect[3], rect[2] - rect[0])};
    s.maps[0].traps[0].bottomY = rect[1];
    return s.Write();
}

// ---- Sight ----
// A Bloated Sight section: the header, the tree (nodes laid out in the order given, each
// child after its parent), the blocker records and the shapes of convex parts.
struct SightPlane {
    float nx, ny, nz, d;  // a local point p is outside when n . p + d > 0
};
struct SightPart {
    u32 flags;
    std::vector<SightPlane> planes;
};
// An axis-aligned box of local space.
inline SightPart SightBox(u32 flags, const float lo[3], const float hi[3]) {
    return {flags,
            {{1, 0, 0, -hi[0]},
             {-1, 0, 0, lo[0]},
             {0, 1, 0, -hi[1]},
             {0, -1, 0, lo[1]},
             {0, 0, 1, -hi[2]},
             {0, 0, -1, lo[2]}}};
}
struct SightBlocker {
    u32 shape;  // index into the shapes
    float rows[3][4];
    u32 key;
};
// A blocker whose local frame is the world moved by -centre.
inline SightBlocker SightAt(u32 shape, float x, float y, float z, u32 key = 0xFFFFFFFFu) {
    return {shape, {{1, 0, 0, -x}, {0, 1, 0, -y}, {0, 0, 1, -z}}, key};
}
struct SightNode {
    float split;
    std::vector<u32> blockers;
    int lower = -1, upper = -1;  // node indices
};
struct SightSection {
    u32 magic = 0x53474854, version = 2;
    std::vector<std::vector<SightPart>> shapes;
    std::vector<SightBlocker> blockers;
    std::vector<SightNode> nodes;
    Bytes ShapeBytes(std::vector<u32>* offsets) const {
        Out o;
        for (const auto& shape : shapes) {
            offsets->push_back((u32)o.b.size());
            size_t table = o.b.size() + 4;
            o.U32((u32)shape.size());
            for (size_t k = 0; k < shape.size(); k++) o.U32(0);
            for (size_t k = 0; k < shape.size(); k++) {
                u32 at = (u32)o.b.size();
                for (int j = 0; j < 4; j++) o.b[table + 4 * k + j] = (u8)(at >> (8 * j));
                o.U32(shape[k].flags).U32((u32)shape[k].planes.size());
                for (const SightPlane& p : shape[k].planes) o.F32(p.nx).F32(p.ny).F32(p.nz).F32(p.d);
            }
        }
        return o.b;
    }
    Bytes TreeBytes() const {
        std::vector<u32> at;
        u32 n = 0;
        for (const SightNode& node : nodes) {
            at.push_back(n);
            n += 16 + 4 * (u32)node.blockers.size();
        }
        Out o;
        for (const SightNode& node : nodes) {
            o.U32(node.lower < 0 ? 0 : at[node.lower]).U32(node.upper < 0 ? 0 : at[node.upper]);
            o.F32(node.split).U32((u32)node.blockers.size());
            for (u32 b : node.blockers) o.U32(b);
        }
        return o.b;
    }
    Bytes Write() const {
        std::vector<u32> offsets;
        Bytes shapeBytes = ShapeBytes(&offsets);
        Out records;
        for (const SightBlocker& b : blockers) {
            records.U32(b.shape < offsets.size() ? offsets[b.shape] : b.shape);
            for (const auto& row : b.rows)
                for (float f : row) records.F32(f);
            records.U32(b.key);
        }
        Bytes tree = TreeBytes();
        Out o;
        o.U32(magic).U32(version);
        o.Tag(2, 0, (u32)tree.size()).Raw(tree);
        o.Tag(2, 1, (u32)records.b.size()).Raw(records.b);
        o.Tag(2, 2, (u32)shapeBytes.size()).Raw(shapeBytes);
        o.Tag(2, 255, 0);
        return o.b;
    }
};
// The Stripped Sight section: the header and the end tag.
inline Bytes SightStripped() { return Out().U32(0x53474854).U32(2).Tag(1, 255).b; }

// ---- Props ----
// An expanded prop record with its outline points (world units).
struct PropRecord {
    u16 name = 0;
    float position[3] = {0, 0, 0}, up[3] = {0, 0, -1}, forward[3] = {0, 1, 0};
    float scale = 1, radius = 0;
    u8 flags = 0;
    std::vector<std::pair<float, float>> outline;
};
// A packed prop record: angle bytes, a scale code and outline points relative to the position.
struct PropSource {
    u16 name = 0;
    float position[3] = {0, 0, 0};
    u8 angles[3] = {0, 0, 0};
    u8 scale = 128, flags = 0;
    std::vector<std::pair<i16, i16>> outline;
};
struct PropShape {
    float x, y, z;
    u32 map, flags;
    i16 portal, target;
};
struct PropsSection {
    u32 version = 17;
    std::vector<PropRecord> props;
    std::vector<PropShape> shapes;
    std::vector<u16> owners;
    std::vector<std::pair<float, float>> walls;
    std::vector<std::pair<u16, u16>> ids;  // id, prop index
    bool textureTag = false;
    std::vector<std::pair<u16, u16>> textures;  // prop index, name index
    // The expanded form (sub-chunks of level 2).
    Bytes Write() const {
        Out o;
        o.U32(0x39583392).U8(version);
        Out p;
        p.U16((u32)props.size());
        for (const PropRecord& r : props) {
            p.U16(r.name);
            for (const float* v : {r.position, r.up, r.forward}) p.F32(v[0]).F32(v[1]).F32(v[2]);
            p.F32(r.scale).F32(r.radius).U8(r.flags).U8((u32)r.outline.size());
            for (auto [x, y] : r.outline) p.F32(x).F32(y);
        }
        o.Tag(2, 0, (u32)p.b.size()).Raw(p.b);
        o.Tag(2, 1, 4 + 24 * (u32)shapes.size()).U32((u32)shapes.size());
        for (const PropShape& s : shapes)
            o.F32(s.x).F32(s.y).F32(s.z).U32(s.map).U32(s.flags).U16((u16)s.portal).U16((u16)s.target);
        o.Tag(2, 2, 4 + 2 * (u32)owners.size()).U32((u32)owners.size());
        for (u16 w : owners) o.U16(w);
        o.Tag(2, 3, 4 + 8 * (u32)walls.size()).U32((u32)walls.size());
        for (auto [x, y] : walls) o.F32(x).F32(y);
        o.Tag(2, 4, 2 + 4 * (u32)ids.size()).U16((u32)ids.size());
        for (auto [id, index] : ids) o.U16(id).U16(index);
        if (textureTag || !textures.empty()) {
            o.Tag(2, 6, 3 + 4 * (u32)textures.size()).U8(0).U16((u32)textures.size());
            for (auto [index, name] : textures) o.U16(index).U16(name);
        }
        o.Tag(2, 255, 0);
        return o.b;
    }
};
// The packed form (sub-chunks of level 1).
inline Bytes PropsPacked(const std::vector<PropSource>& props, const std::vector<std::pair<u16, u16>>& ids = {},
                         const std::vector<std::pair<u16, u16>>& textures = {}, bool textureTag = false) {
    Out o;
    o.U32(0x39583392).U8(17).Tag(1, 0).U16((u32)props.size());
    for (const PropSource& s : props) {
        o.U16(s.name).F32(s.position[0]).F32(s.position[1]).F32(s.position[2]);
        o.U8(s.angles[0]).U8(s.angles[1]).U8(s.angles[2]).U8(s.scale).U8(s.flags).U8((u32)s.outline.size());
        for (auto [dx, dy] : s.outline) o.U16((u16)dx).U16((u16)dy);
    }
    o.Tag(1, 4).U16((u32)ids.size());
    for (auto [id, index] : ids) o.U16(id).U16(index);
    if (textureTag || !textures.empty()) {
        o.Tag(1, 6).U8(0).U16((u32)textures.size());
        for (auto [index, name] : textures) o.U16(index).U16(name);
    }
    o.Tag(1, 255);
    return o.b;
}

// The terrain of the synthesized client map: 128 x 64 cells (its 12288 x 6144 rectangle), a
// ramp with a ridge, two surface types.
inline Terrain ClientTerrain() {
    Terrain t;
    t.cellsX = 128;
    t.cellsY = 64;
    for (u32 y = 0; y < t.cellsY; y++)
        for (u32 x = 0; x < t.cellsX; x++) {
            i32 ridge = x >= 60 && x <= 68 ? -16 * (i32)(8 - (x > 64 ? x - 64 : 64 - x)) * 8 : 0;
            t.heights.push_back(-16 * (i32)(y / 4) + ridge);
            t.surfaces.push_back(x < 64 ? 0 : 1);
        }
    t.priorities = {0, 1};
    t.flags = {0x41, 0x48};
    return t;
}

// The order of the client map's 19 sections.
inline const std::vector<u32>& ClientOrder() {
    static const std::vector<u32> order = {0, 12, 4, 3, 14, 19, 2, 7, 6, 8, 9, 10, 15, 16, 17, 18, 20, 21, 22};
    return order;
}

// The sound names of the synthesized map's Sound section.
inline const std::vector<std::u16string>& SoundNames() {
    static const std::vector<std::u16string> names = {u"amb\\wind.mp3", u"amb\\birds.mp3", u"amb\\river.mp3"};
    return names;
}

// ---- zones section ----
struct ZoneDef {
    u32 id;
    std::u16string name;  // the stored form's name (passed over by the bloat)
    std::vector<u32> fade;
    std::vector<float> radius, clearance, density, spread;
    std::vector<u8> pattern;
    std::vector<u32> files;
    std::vector<float> thresholds;
    std::vector<u32> flags;
};
struct Zone {
    u32 def;
    u8 seed;
    float height;  // the expanded form's height
    u16 code;      // the stored form's height code
    std::vector<std::pair<float, float>> points;
    u32 offset;
    i32 range[4];
};
inline void ZoneDefColumns(Out& o, const ZoneDef& d) {
    for (u32 v : d.fade) o.U32(v);
    for (float v : d.radius) o.F32(v);
    for (float v : d.clearance) o.F32(v);
    for (float v : d.density) o.F32(v);
    for (float v : d.spread) o.F32(v);
    for (u8 v : d.pattern) o.U8(v);
    for (u32 v : d.files) o.U32(v);
    for (float v : d.thresholds) o.F32(v);
    for (u32 v : d.flags) o.U32(v);
}
// The cluster texture item's payload: name indices and 4-bit size codes.
inline Bytes ZoneClusterList(const std::vector<u32>& indices, const std::vector<u8>& codes) {
    Out o;
    o.U8((u32)indices.size());
    for (u32 i : indices) o.U32(i);
    for (size_t i = 0; i < codes.size(); i += 2) o.U8(codes[i] | (i + 1 < codes.size() ? codes[i + 1] << 4 : 0));
    return o.b;
}
inline Bytes ZonesBloated(const std::vector<ZoneDef>& defs, const Bytes& clusters, const std::vector<Zone>& zones,
                          const Bytes& blob) {
    Out d;
    d.U32((u32)defs.size());
    for (const ZoneDef& x : defs) {
        d.U32(x.id).U32((u32)x.fade.size()).U32((u32)x.thresholds.size());
        ZoneDefColumns(d, x);
    }
    Out z;
    z.U32((u32)zones.size());
    for (const Zone& x : zones) {
        z.U32(x.def).U8(x.seed).F32(x.height).U32((u32)x.points.size());
        for (auto& p : x.points) z.F32(p.first).F32(p.second);
        z.U32(x.offset);
        for (i32 r : x.range) z.I32(r);
    }
    Out o;
    o.U32(0x59220320u).U32(10);
    o.Tag(2, 1, (u32)d.b.size()).Raw(d.b);
    o.Tag(2, 2, (u32)clusters.size()).Raw(clusters);
    o.Tag(2, 3, (u32)z.b.size()).Raw(z.b);
    o.Tag(2, 4, (u32)blob.size()).Raw(blob);
    o.Tag(2, 255, 0);
    return o.b;
}
inline Bytes ZonesStripped(const std::vector<ZoneDef>& defs, const Bytes& clusters, const std::vector<Zone>& zones) {
    Out o;
    o.U32(0x59220320u).U8(10);
    o.U8(1).U32((u32)defs.size());
    for (const ZoneDef& x : defs) {
        o.U32(x.id);
        for (char16_t c : x.name) o.U16(c);
        o.U16(0);
        o.U32((u32)x.fade.size()).U32((u32)x.thresholds.size());
        ZoneDefColumns(o, x);
    }
    o.Tag(2, 2, (u32)clusters.size()).Raw(clusters);
    o.U8(3).U32((u32)zones.size());
    for (const Zone& x : zones) {
        o.U32(x.def).U8(x.seed).U16(x.code).U32((u32)x.points.size());
        for (auto& p : x.points) o.F32(p.first).F32(p.second);
    }
    o.Tag(2, 255, 0);
    return o.b;
}

// ---- shore section ----
struct ShoreChain {
    u32 flags;
    float height, opacity, frequency;
    std::vector<std::pair<float, float>> points;
    u32 texture;
};
inline Bytes Shore(const std::vector<ShoreChain>& chains) {
    Out o;
    o.U32(0x53484F52u).U32(3).U32((u32)chains.size());
    for (const ShoreChain& c : chains) {
        o.U32(c.flags).F32(c.height).F32(c.opacity).F32(c.frequency).U32((u32)c.points.size());
        for (auto& p : c.points) o.F32(p.first).F32(p.second);
        o.U32(c.texture);
    }
    o.Tag(2, 255, 0);
    return o.b;
}

// ---- environment section ----
// Tables of raw records (each record its stored bytes), a base description with its light
// angle byte, regions, tags and polygons; Write lays them out in the section's order.
struct EnvWriter {
    std::vector<Bytes> tables[8];
    bool sky16 = false;
    u16 base[8] = {};
    u8 lightAngle = 32;
    struct Region {
        u16 d[8];
        i32 x, y;
        u32 inner, outer;
    };
    std::vector<Region> regions;
    struct TagRecord {
        u16 tag, region;
        u8 flags;
    };
    std::vector<TagRecord> tags;
    struct Polygon {
        u16 region;
        std::vector<std::pair<float, float>> points;
    };
    std::vector<Polygon> polygons;
    bool withPolygons = true;

    // One record of every table with simple values (the first record of each).
    static EnvWriter Simple() {
        EnvWriter w;
        w.tables[0].push_back(Cloud(128, 64, 2000, 16, 32, 0xFFFF));
        w.tables[1].push_back({64, 200, 32, 10, 20, 30});
        w.tables[2].push_back(Fog(1, 2, 3, 1000, 9000, -500, 200));
        w.tables[3].push_back({10, 20, 30, 128, 40, 50, 60, 192});
        w.tables[4].push_back({0xFF, 0xFF});
        w.tables[5].push_back(Sky(0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 32768, 32768, 0, 0));
        w.tables[6].push_back(Water(1, 7, 100, 2, 0.5f, 0, 10, 20));
        w.tables[7].push_back({64, 16, 0, 100});
        return w;
    }
    static Bytes Cloud(u8 opacity, u8 band, u32 altitude, u8 scale, u8 drift, u16 name) {
        Out o;
        o.U8(opacity).U8(band).U32(altitude).U8(scale).U8(drift).U16(name);
        return o.b;
    }
    static Bytes Fog(u8 b, u8 g, u8 r, u32 start, u32 end, i32 h1, i32 h2) {
        Out o;
        o.U8(b).U8(g).U8(r).U32(start).U32(end).I32(h1).I32(h2);
        return o.b;
    }
    static Bytes Sky(u8 dome, u16 l1, u16 l2, u16 l3, u16 sun, u8 hazeRange, u16 sx, u16 sy, u8 sunSize, u8 hazeOffset,
                     bool sixteen = false) {
        Out o;
        o.U8(dome).U16(l1).U16(l2).U16(l3).U16(sun).U8(hazeRange).U16(sx).U16(sy).U8(sunSize);
        if (sixteen) o.U8(hazeOffset);
        return o.b;
    }
    // kind, flags, altitude, amplitude, fresnel, shine, absorption alpha, pattern alpha;
    // the other floats 1.0, colours grey, no names.
    static Bytes Water(u8 kind, u32 flags, float altitude, float amplitude, float fresnel, float shine, u8 absorptionA,
                       u8 patternA, u16 texture = 0xFFFF, u16 bump = 0xFFFF) {
        Out o;
        o.U8(kind).U32(flags).F32(altitude).F32(amplitude);
        for (int i = 0; i < 5; i++) o.F32(1.0f);
        o.F32(fresnel).F32(shine).F32(0.5f);
        o.U8(100).U8(110).U8(120).U8(absorptionA).U8(90).U8(80).U8(70).U8(patternA);
        o.U16(texture).U16(bump);
        return o.b;
    }
    Bytes Write() const {
        Out o;
        o.U32(0x92991030u).U32(16 | (sky16 ? 0x10000u : 0));
        for (u32 t = 0; t < 8; t++) {
            o.U8(t).U16((u32)tables[t].size());
            for (const Bytes& r : tables[t]) o.Raw(r);
        }
        o.U8(8);
        for (u16 d : base) o.U16(d);
        o.U8(lightAngle);
        o.U8(9).U16((u32)regions.size());
        for (const Region& r : regions) {
            for (u16 d : r.d) o.U16(d);
            o.I32(r.x).I32(r.y).U32(r.inner).U32(r.outer);
        }
        o.U8(11).U16((u32)tags.size());
        for (const TagRecord& t : tags) o.U16(t.tag).U16(t.region).U8(t.flags);
        if (withPolygons) {
            o.U8(12).U16((u32)polygons.size());
            for (const Polygon& p : polygons) {
                o.U16(p.region).U8((u32)p.points.size());
                for (auto& pt : p.points) o.F32(pt.first).F32(pt.second);
            }
        }
        o.U8(255);
        return o.b;
    }
};



// A client map of 12288 x 6144 units with every section of the map module filled in: level 2
// (bloated, as stream 1 holds it) or level 1 (packed, as stream 0 holds it). With filler, the
// sections whose code is elsewhere get opaque chunks of that many bytes, and the terrain its
// real section, so that all 19 sections are present.
inline Riff ClientMap(u32 level, u32 filler = 0) {
    Riff r;
    const float rect[4] = {-6144, -3072, 6144, 3072};
    const u32 guid[4] = {1, 2, 3, 4};
    const float eye[3] = {100, 200, -3000}, target[3] = {0, 0, 0};
    const u32 colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    r.Put(ChunkId(kHeader, level), Header());
    r.Put(ChunkId(kParams, level), Params(rect, 0x03000001, guid));
    r.Put(ChunkId(kMission, level),
          Mission(eye, target, {{10, 20, 64, 7}, {-30, 40, -127, 8}}, {{5, 6, 0, 9}}, {{1.5f, 2.5f}}));
    if (level == 1)
        r.Put(ChunkId(kLocations, level),
              LocationsPacked({{0, {{1, 2, 64, 65535}, {3, 4, 0, 0}}}, {1, {{5, 6, 128, 2}}}}));
    else
        r.Put(ChunkId(kLocations, level), LocationsBloated({{0, {{1, 2, 65534, 1.5707964f}, {3, 4, 0, 0}}},
                                                            {1, {{5, 6, 2 * 65535.0f / 65536.0f, 3.1415927f}}}}));
    r.Put(ChunkId(kCollision, level),
          Collision({{{0, 0, 0}, {100, 0, 1}, {100, 100, 0}}, {{500, 500, 2}, {600, 500, 0}}}));
    r.Put(ChunkId(kLight, level),
          Light({{100, 200, -300, 10, 500, 0x10, 0x20, 0x30, 128}, {-5, 6, 7, 0, 50, 1, 2, 3, 255}}));
    r.Put(ChunkId(kSound, level), Sounds(0, 0xFFFF, {{1, 2, 1000, 1000, 400, 800, 600}}));
    r.Put(ChunkId(kSound, level, true), PathPack(SoundNames(), level == 1 ? 0x76981124 : 0x29939830));
    r.Put(ChunkId(kCubeMap, level), CubeMap({{0, 0, 0, 1, DdsCube(colours)}, {1000, 0, 0, 0, DdsCube(colours)}}));
    r.Put(ChunkId(kOccluders, level), Occluders({Quad(0, 0, 0, 1), Quad(100, 0, 0, 2), Quad(30000, 0, 0, 3)}));
    if (filler) {
        r.Put(ChunkId(kTerrain, level),
              level == 1 ? TerrainStripped(ClientTerrain()) : TerrainBloated(ClientTerrain()));
        r.Put(ChunkId(kPath, level), level == 1 ? PathStripped({{0, 0}}) : PathRoom(rect));
        r.Put(ChunkId(kSight, level), level == 1 ? SightStripped() : SightSection().Write());
        r.Put(ChunkId(kProps, level), level == 1 ? PropsPacked({}) : PropsSection().Write());
        r.Put(ChunkId(kEnvironment, level), EnvWriter::Simple().Write());
        r.Put(ChunkId(kShore, level), Shore({}));
        r.Put(ChunkId(kZones, level), level == 1 ? ZonesStripped({}, ZoneClusterList({}, {}), {})
                                                 : ZonesBloated({}, ZoneClusterList({}, {}), {}, {}));
        for (u32 section : {kWater, kVisData, kPathEngine}) {
            Bytes opaque(filler);
            for (u32 i = 0; i < filler; i++) opaque[i] = (u8)(i * 131 + section);
            r.Put(ChunkId(section, level), opaque);
        }
    }
    return r;
}


}  // namespace MapFile
