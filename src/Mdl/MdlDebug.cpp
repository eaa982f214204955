// The model debug display: debug shading (mip-level tinted textures, flat colour by part
// count) and the debug model drawn beside an instance (collision hulls, obstacle walls and
// markers, normals, bone-weight counts, extents, light and sound markers).
#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Log.h"
#include "Gr/GrBuild.h"
#include "Gr/GrFvf.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {

// One size serves both the resolved texture path and the display name, so the two wide buffers in
// TintTexture always match the limit passed along with them.
const u32 kChars = 260;

// Clearing the lowest set bit leaves zero only when one bit was set: 64 & 63 is 0, but 96 & 95 is
// 64. Zero is refused separately, because 0 would pass the bit test.
bool PowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

// Recolours the two colour words of every block of a DXT level, keeping each block's mode.
void TintLevel(u8* level, u32 format, u32 width, u32 height, u32 colour) {
    // Red, green and blue as 5-6-5 words, the larger word first in each pair. A DXT1 decoder picks
    // the block mode by comparing the two words, so the order in which a pair is written matters
    // as much as its colour.
    static const u16 pairs[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    // A DXT1 block is 8 bytes and starts with its colour words. DXT3 and DXT5 blocks are 16 bytes
    // and hold 8 bytes of alpha first, which the offset steps over, leaving alpha untouched.
    u32 blockBytes = format == IMG_FORMAT_DXT1 ? 8 : 16, at = format == IMG_FORMAT_DXT1 ? 0 : 8;
    // Partial blocks count as whole ones: a 5 x 5 level has 2 x 2 blocks, and a 1 x 1 level still
    // has one.
    u32 blocks = ((width + 3) / 4) * ((height + 3) / 4);
    for (u32 b = 0; b < blocks; ++b) {
        u8* p = level + (u64)b * blockBytes + at;
        u16 c0, c1;
        memcpy(&c0, p, 2);
        memcpy(&c1, p + 2, 2);
        // In DXT1, c0 <= c1 means three colours plus transparent black. Such a block gets its pair
        // reversed (0xF000, 0xF800 for red), so texels that were transparent stay so. Only the
        // colour words change; the texel selectors after them are kept.
        bool threeColour = format == IMG_FORMAT_DXT1 && c0 <= c1;
        u16 a = pairs[colour][threeColour ? 1 : 0], bb = pairs[colour][threeColour ? 0 : 1];
        memcpy(p, &a, 2);
        memcpy(p + 2, &bb, 2);
    }
}

// Hands out a duplicate, so every tint cache entry holds a handle of its own and never the shared
// default.
HGrTexture WhiteCopy() { return HandleDuplicate(ModelDefaultTexture(MDL_TEX_WHITE)); }

// Loads one texture again from its file and colours its smaller levels: level 0 keeps its picture,
// level 1 turns red, level 2 green and all further ones blue. Whatever goes wrong yields the white
// texture, so one bad file does not stop the rest of the cache from being built.
HGrTexture TintTexture(const ModelGeometry* g, u32 index) {
    wchar buffer[kChars];
    const wchar* name = g->textureNames[index].c_str();
    // The name goes in by address because resolving may point it at the path written into buffer;
    // buffer must therefore outlive every later use of name.
    ModelResolveTexturePath(&name, g->name.c_str(), buffer, kChars);
    if (!name[0]) return WhiteCopy();
    wchar shown[kChars];
    MdlDisplayName(name, shown, kChars);
    void* pixels = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    u32 size[2] = {0, 0}, levels = 0;
    if (!GrImageLoadFile(name, &pixels, nullptr, &format, size, &levels)) {
        LogPrintf(2, "MdlTex: can't load texture '%S'", shown);
        return WhiteCopy();
    }
    // The level walk below halves both sides each step, which matches the stored chain only for
    // power-of-two sizes. From here on every early return has to free the pixels itself.
    if (!PowerOfTwo(size[0]) || !PowerOfTwo(size[1])) {
        LogPrintf(2, "MdlTex: Invalid texture dimensions for '%S'", shown);
        GrImageFree(pixels);
        return WhiteCopy();
    }
    // TintLevel understands only these three block layouts; any other format would be overwritten
    // at the wrong places.
    if (format != IMG_FORMAT_DXT1 && format != IMG_FORMAT_DXT3 && format != IMG_FORMAT_DXT5) {
        GrImageFree(pixels);
        return WhiteCopy();
    }
    void* table[IMG_MAX_LEVELS];
    u32 have = ImgChainLevels(pixels, table);
    u32 walked = 0, w = size[0], h = size[1];
    // Stops once a side drops below 2, even if the chain goes on. With enough stored levels, 256 x
    // 64 is walked down to 4 x 1 at n = 6, and the texture is made with 7 levels. On success the
    // pixels are not freed here, since the texture is created with the adopt flag.
    for (u32 n = 1; n < have; ++n) {
        w /= 2, h /= 2;
        TintLevel((u8*)table[n], format, w ? w : 1, h ? h : 1, n == 1 ? 0 : n == 2 ? 1 : 2);
        walked = n;
        if (w < 2 || h < 2) break;
    }
    // Exactly the levels walked: the core would otherwise keep the whole chain.
    return GrTextureCreate(pixels, format, size, walked + 1, GR_TEXTURE_ADOPT | GR_TEXTURE_EXACT_LEVELS);
}

}  // namespace

// Equal sizes mean the cache is already built, so repeated calls cost nothing and a geometry
// without textures returns at once. Entry i belongs to texture name i.
void ModelGeometryBuildTints(ModelGeometry* g) {
    if (g->tintCache.size() == g->textureNames.size()) return;
    g->tintCache.assign(g->textureNames.size(), nullptr);
    for (u32 i = 0; i < g->textureNames.size(); ++i) g->tintCache[i] = TintTexture(g, i);
}

namespace {

u32 PartCount(const ModelGeometry* g) {
    return (u32)g->geosets.size() + g->cloudCount + g->clothCount + g->lightningCount + g->streakCount;
}

// Splits the colour into bytes from the low end, giving blue, green, red, alpha: 0xA8FFFF00
// becomes 00, FF, FF, A8.
HGrMaterial ColourMaterial(u32 argb) {
    const u8 bytes[4] = {(u8)argb, (u8)(argb >> 8), (u8)(argb >> 16), (u8)(argb >> 24)};
    return GrBuildColorMaterial(bytes, 0, 0);
}

// ---- displays of the collision stream and of the geosets, built once per geometry ----

struct GeoVec {
    f32 x, y, z;
};
GeoVec DebugSub(GeoVec a, GeoVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
GeoVec Add(GeoVec a, GeoVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
GeoVec Scale(GeoVec a, f32 k) { return {a.x * k, a.y * k, a.z * k}; }
f32 DebugDot(GeoVec a, GeoVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
GeoVec DebugCross(GeoVec a, GeoVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of being divided by zero, so callers may get a result
// that is not of unit length.
GeoVec DebugUnit(GeoVec a) {
    f32 l = sqrtf(DebugDot(a, a));
    return l > 0 ? Scale(a, 1 / l) : a;
}

// Filled by copying 16 bytes straight from a collision record, so it must stay four packed floats.
// A point q lies on the plane when dot(n, q) + d is 0, and inside the hull when that is negative.
struct Plane {
    GeoVec n;
    f32 d;
};

// The polygon of each plane of a hull within the other planes, fanned into triangles:
// position, normal and one texture pair per vertex.
HGrGeoset HullGeoset(const std::vector<Plane>& planes) {
    // Each face is clipped by every other plane: a hull of more planes than any collision
    // hull has is not shown rather than tying up the frame.
    if (planes.size() > 64) return nullptr;
    // Eight floats per vertex, which is why the vertex count is the size divided by 8 throughout.
    std::vector<f32> vertices;
    std::vector<u16> indices;
    for (size_t p = 0; p < planes.size(); ++p) {
        const Plane& pl = planes[p];
        GeoVec n = pl.n;
        // The reference axis must not be nearly parallel to the normal, or the cross product below
        // would vanish. Steep normals therefore use y instead of z.
        GeoVec ref = fabsf(n.z) > 0.95f ? GeoVec{0, 1, 0} : GeoVec{0, 0, 1};
        GeoVec u = DebugUnit(DebugCross(ref, n)), v = DebugUnit(DebugCross(n, u));
        // The point of the plane nearest the origin, given a unit normal; the starting square is
        // laid out around it.
        GeoVec centre = Scale(n, -pl.d);
        // The tested sum works out to d * (1 - |n|^2): a normal of length 2 with d = 5 gives -15
        // and is skipped. Writing the test negated also rejects NaN.
        if (!(fabsf(DebugDot(n, centre) + pl.d) < 0.01f)) continue;  // no unit normal: not a plane
        // Half the side of the starting square. A face that the other planes do not bound ends at
        // this distance.
        const f32 h = 100000;
        std::vector<GeoVec> poly = {
            Add(centre, Add(Scale(u, -h), Scale(v, -h))), Add(centre, Add(Scale(u, h), Scale(v, -h))),
            Add(centre, Add(Scale(u, h), Scale(v, h))), Add(centre, Add(Scale(u, -h), Scale(v, h)))};
        // Cuts the square by one plane after another, keeping the inner side each time. The order
        // of the planes does not matter to the shape, and an emptied polygon ends the loop early.
        for (size_t o = 0; o < planes.size() && !poly.empty(); ++o) {
            if (o == p) continue;
            std::vector<GeoVec> out;
            for (size_t i = 0; i < poly.size(); ++i) {
                GeoVec a = poly[i], b = poly[(i + 1) % poly.size()];
                f32 da = DebugDot(planes[o].n, a) + planes[o].d, db = DebugDot(planes[o].n, b) + planes[o].d;
                if (da <= 1e-8f) out.push_back(a);
                // A new corner is added only when the edge truly crosses the plane. A corner lying
                // on the plane was already kept by the line above and would otherwise appear
                // twice. With da = -1 and db = 3 the cut lies at -1 / -4, a quarter of the way
                // from a to b.
                if ((da < -1e-8f && db > 1e-8f) || (da > 1e-8f && db < -1e-8f))
                    out.push_back(Add(a, Scale(DebugSub(b, a), da / (da - db))));
            }
            poly.swap(out);
        }
        // Fewer than three corners means the other planes cut this face away entirely. The second
        // test keeps vertex numbers within 16-bit indices; a face that would not fit is left out
        // while smaller later ones may still go in.
        if (poly.size() < 3 || vertices.size() / 8 + poly.size() > 0xFFFF) continue;
        u16 base = (u16)(vertices.size() / 8);
        for (const GeoVec& q : poly) vertices.insert(vertices.end(), {q.x, q.y, q.z, n.x, n.y, n.z, 0, 0});
        // Fans from the first corner: a four-sided face gives 0, 1, 2 and 0, 2, 3. This works
        // because clipping a square by planes always leaves a convex polygon.
        for (u32 i = 2; i < poly.size(); ++i)
            indices.insert(indices.end(), {base, (u16)(base + i - 1), (u16)(base + i)});
    }
    // Tells the caller there is nothing to show; it then adds neither a hull nor a colour.
    if (indices.empty()) return nullptr;
    return GrGeosetCreate((u32)(vertices.size() / 8), GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0, vertices.data(),
                          (u32)indices.size(), indices.data(), 0);
}

// The tests run in order of priority, and bit 0 beats all others. The exact value 12 has to be
// tested before bits 4 and 8 alone: 12 gets its own colour, while 28 falls through to the one for
// bit 4.
u32 HullColour(u32 flags) {
    if (!flags) return 0xFF000000u;
    if (flags & 1) return 0x6000FF00u;
    if (flags & 2) return 0x600000FFu;
    if (flags == 12) return 0x60CF6060u;
    if (flags & 4) return 0x60FFFF00u;
    if (flags & 8) return 0x6000FFFFu;
    return 0x60000000u;
}

// An obstacle point of the collision stream: path map (its kind here), flags, portal,
// target plane, then x, y, z.
struct ObstaclePoint {
    // Bit 1 of flags marks a point that stands alone; bit 2 marks the last point of a chain.
    u8 kind, flags;
    GeoVec p;
};

// The lowest byte of the first word is the kind and the next one the flags, so 0x0201 reads as
// kind 1, flags 2. The upper half of the word is not used here.
ObstaclePoint Point(const ModelRecord16& r) {
    ObstaclePoint o;
    o.kind = (u8)r.words[0];
    o.flags = (u8)(r.words[0] >> 8);
    memcpy(&o.p, &r.words[1], 12);
    return o;
}

// Takes the corners row by row, c opposite a and d opposite b, and splits them along the edge b to
// c. A quad that would push the vertex numbers past 16 bits is dropped whole, so the indices never
// point at missing vertices.
void Quad(std::vector<f32>* v, std::vector<u16>* idx, GeoVec a, GeoVec b, GeoVec c, GeoVec d) {
    if (v->size() / 3 + 4 > 0xFFFF) return;
    u16 base = (u16)(v->size() / 3);
    for (GeoVec q : {a, b, c, d}) v->insert(v->end(), {q.x, q.y, q.z});
    idx->insert(idx->end(),
                {base, (u16)(base + 1), (u16)(base + 2), (u16)(base + 2), (u16)(base + 1), (u16)(base + 3)});
}

// Null when no quad was made, which the model builder takes as nothing to add.
HGrGeoset PositionGeoset(const std::vector<f32>& v, const std::vector<u16>& idx) {
    return idx.empty() ? nullptr
                       : GrGeosetCreate((u32)(v.size() / 3), GR_FVF_POSITION, v.data(), (u32)idx.size(), idx.data(), 0);
}

// Walls: each pair of chained points makes an upright quad (kind 0: 100 units either side,
// other kinds: from 25 below up to the points); seed points stand alone.
void BuildWalls(const std::vector<ObstaclePoint>& pts, HGrGeoset out[2]) {
    std::vector<f32> v[2];
    std::vector<u16> idx[2];
    for (size_t i = 0; i < pts.size();) {
        // A lone point, or a last point with no successor, starts no wall.
        if ((pts[i].flags & 1) || i + 1 >= pts.size()) {
            ++i;
            continue;
        }
        const ObstaclePoint &a = pts[i], &b = pts[i + 1];
        u32 w = a.kind ? 1 : 0;
        f32 below = a.kind ? 25.0f : 100.0f, above = a.kind ? 0.0f : 100.0f;
        Quad(&v[w], &idx[w], {a.p.x, a.p.y, a.p.z - below}, {b.p.x, b.p.y, b.p.z - below},
             {a.p.x, a.p.y, a.p.z + above}, {b.p.x, b.p.y, b.p.z + above});
        // A chain's end point must not be joined to the next chain, so both points are passed.
        // Otherwise b starts the next wall: for A, B, C with C marked as the end, the walls are
        // A-B and B-C, and the scan goes on after C.
        i += (b.flags & 2) ? 2 : 1;
    }
    for (u32 k = 0; k < 2; ++k) out[k] = PositionGeoset(v[k], idx[k]);
}

// Markers: points as 40 x 40 squares, segments as flat ribbons (10 units to each side for
// kind 0, 5 for other kinds).
void BuildMarkers(const std::vector<ObstaclePoint>& pts, HGrGeoset out[3]) {
    std::vector<f32> v[3];
    std::vector<u16> idx[3];
    for (size_t i = 0; i < pts.size();) {
        const ObstaclePoint& a = pts[i];
        if (a.flags & 1) {
            GeoVec c = a.p;
            Quad(&v[2], &idx[2], {c.x - 20, c.y - 20, c.z}, {c.x + 20, c.y - 20, c.z}, {c.x - 20, c.y + 20, c.z},
                 {c.x + 20, c.y + 20, c.z});
            ++i;
            continue;
        }
        if (i + 1 >= pts.size() || (a.flags & 2)) break;  // a segment needs a next point
        const ObstaclePoint& b = pts[i + 1];
        GeoVec along = DebugSub(b.p, a.p);
        // The level direction at right angles to the segment: one running along x gets a side
        // along y. A purely vertical segment has no such direction, and its ribbon collapses to
        // zero width.
        GeoVec side = DebugUnit(GeoVec{-along.y, along.x, 0});
        f32 half = a.kind ? 5.0f : 10.0f;
        u32 r = a.kind ? 1 : 0;
        GeoVec off = Scale(side, half);
        Quad(&v[r], &idx[r], DebugSub(a.p, off), DebugSub(b.p, off), Add(a.p, off), Add(b.p, off));
        i += (b.flags & 2) ? 2 : 1;
    }
    for (u32 k = 0; k < 3; ++k) out[k] = PositionGeoset(v[k], idx[k]);
}

// A geoset's normals as lines (degenerate triangles), skinned as the geoset is.
HGrGeoset NormalGeoset(const MdlGeoset& gs) {
    GrFvf f = gs.fvf;
    if (!(f & GR_FVF_POSITION) || !gs.vertexCount) return nullptr;
    // The offset of a field is the stride of all fields with lower bits, which holds because
    // vertex fields are laid out in bit order.
    auto at = [f](u32 bit) { return GrFvfStride((GrFvf)(f & (bit - 1))); };
    std::vector<u32> extra;
    if (f & GR_FVF_NORMAL) extra.push_back(GR_FVF_NORMAL);
    if (f & GR_FVF_TANGENT) extra.push_back(GR_FVF_TANGENT);
    if (f & GR_FVF_BINORMAL) extra.push_back(GR_FVF_BINORMAL);
    // A geoset without normals, tangents or binormals still gets one line per vertex, drawn along
    // negative z.
    u32 lines = (u32)std::max<size_t>(extra.size(), 1);
    // Each line needs two vertices, and indices are 16 bits. 20000 vertices with normals alone
    // need 40000 and fit; with all three vectors they need 120000, and the caller shows the plain
    // geoset instead.
    if ((u64)gs.vertexCount * lines * 2 > 0xFFFF) return nullptr;
    // Must match the position and palette format passed to the geoset below, byte for byte.
    struct V {
        f32 x, y, z;
        u32 palette;
    };
    std::vector<V> out;
    std::vector<u16> idx;
    for (u32 i = 0; i < gs.vertexCount; ++i) {
        const u8* src = gs.vertices + (size_t)i * gs.vertexSize;
        GeoVec p;
        memcpy(&p, src, 12);
        u32 palette = 0;
        // Both ends of a line get the vertex's own palette word, so the line moves with the bones
        // that move the vertex.
        if (f & GR_FVF_PALETTE) memcpy(&palette, src + at(GR_FVF_PALETTE), 4);
        for (u32 k = 0; k < lines; ++k) {
            GeoVec dir = {0, 0, -1};
            if (k < extra.size()) memcpy(&dir, src + at(extra[k]), 12);
            GeoVec q = Add(p, Scale(dir, 4));
            u16 a = (u16)out.size();
            out.push_back({p.x, p.y, p.z, palette});
            out.push_back({q.x, q.y, q.z, palette});
            // The second end is repeated, so the triangle has no area and shows up only with a
            // material that draws edges.
            idx.insert(idx.end(), {a, (u16)(a + 1), (u16)(a + 1)});
        }
    }
    // The groups and palette are passed on as they are, because the copied palette words index
    // into them.
    u32 groups = (u32)gs.groups.size();
    return GrGeosetCreateEx((u32)out.size(), GR_FVF_POSITION | GR_FVF_PALETTE, out.data(), (u32)idx.size(), idx.data(),
                            groups, groups ? gs.groups.data() : nullptr, (u32)gs.palette.size(),
                            gs.palette.empty() ? nullptr : gs.palette.data(), 0);
}

// A geoset coloured by the number of bones each vertex blends: 1 white, 2 red, 3 green, 4 blue.
HGrGeoset WeightGeoset(const MdlGeoset& gs) {
    GrFvf f = gs.fvf;
    if (!(f & GR_FVF_POSITION) || !gs.vertexCount) return nullptr;
    u32 paletteAt = GrFvfStride((GrFvf)(f & (GR_FVF_PALETTE - 1)));
    struct V {
        f32 x, y, z;
        u32 palette, colour;
    };
    // Indexed by bone count. Entry 0 repeats the white of entry 1, so an empty group reads as
    // unblended.
    static const u32 colours[5] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    std::vector<V> out(gs.vertexCount);
    for (u32 i = 0; i < gs.vertexCount; ++i) {
        const u8* src = gs.vertices + (size_t)i * gs.vertexSize;
        memcpy(&out[i], src, 12);
        out[i].palette = 0;
        if (f & GR_FVF_PALETTE) memcpy(&out[i].palette, src + paletteAt, 4);
        // The palette word picks a group, and the group's value is its bone count. A word outside
        // the groups, as in a geoset with none, counts as one bone; counts above 4 share the blue
        // of 4.
        u32 n = out[i].palette < gs.groups.size() ? gs.groups[out[i].palette] : 1;
        out[i].colour = colours[n <= 4 ? n : 4];
    }
    // Vertices keep their number and order, so the geoset's own first index list can be used
    // unchanged.
    u32 groups = (u32)gs.groups.size();
    return GrGeosetCreateEx(gs.vertexCount, GR_FVF_POSITION | GR_FVF_PALETTE | GR_FVF_COLOR, out.data(),
                            gs.indexCounts[0], gs.indices[0], groups, groups ? gs.groups.data() : nullptr,
                            (u32)gs.palette.size(), gs.palette.empty() ? nullptr : gs.palette.data(), 0);
}

}  // namespace

void MdlDebugCollisionDisplays(const Array<u32>& kinds, const Array<u32>& counts, const Array<ModelRecord16>& records,
                               const Array<ModelRecord16>& obstacles, std::vector<HGrGeoset>* hulls,
                               std::vector<u32>* colours, HGrGeoset walls[2], HGrGeoset markers[3]) {
    // Runs on across all hulls, because the plane records form one flat list. With counts 6 and 4,
    // the first hull takes records 0 to 5 and the second 6 to 9.
    u64 at = 0;
    for (u32 h = 0; h < kinds.count && h < counts.count; ++h) {
        std::vector<Plane> planes;
        for (u32 k = 0; k < counts.data[h] && at < records.count; ++k, ++at) {
            Plane p;
            memcpy(&p, records.data[at].words, 16);
            // The bad plane is left out, but its record is still counted, so the next hull starts
            // at the right place.
            if (!isfinite(p.n.x) || !isfinite(p.n.y) || !isfinite(p.n.z) || !isfinite(p.d)) continue;
            planes.push_back(p);
        }
        // Hull and colour are added together or not at all; BuildDebugModel reads both lists with
        // the same index.
        if (HGrGeoset gs = HullGeoset(planes)) {
            hulls->push_back(gs);
            colours->push_back(HullColour(kinds.data[h]));
        }
    }
    std::vector<ObstaclePoint> pts;
    for (u32 i = 0; i < obstacles.count; ++i) {
        ObstaclePoint p = Point(obstacles.data[i]);
        // Dropped before pairing, so the points on either side of a bad one become neighbours in
        // the list.
        if (isfinite(p.p.x) && isfinite(p.p.y) && isfinite(p.p.z)) pts.push_back(p);
    }
    BuildWalls(pts, walls);
    BuildMarkers(pts, markers);
}

// What the debug modes draw of a geometry, made on first use and kept with it.
struct MdlDebugDisplays {
    bool collisionRead = false;
    std::vector<HGrGeoset> hulls;
    std::vector<u32> hullColours;
    HGrGeoset walls[2] = {};
    HGrGeoset markers[3] = {};
    // Separate flags are needed because a geometry without geosets leaves the lists empty even
    // after they are built.
    bool normalsMade = false, weightsMade = false;
    // One entry per geoset, null where none could be made, so the index matches g->geosets.
    std::vector<HGrGeoset> normals, weights;
};

// Clearing the pointer makes a second call harmless and lets the displays be built afresh on the
// next use.
void ModelGeometryFreeDebug(ModelGeometry* g) {
    MdlDebugDisplays* d = g->debugDisplays;
    if (!d) return;
    for (HGrGeoset& h : d->hulls) ModelCloseHandle(h);
    for (HGrGeoset& h : d->walls) ModelCloseHandle(h);
    for (HGrGeoset& h : d->markers) ModelCloseHandle(h);
    for (HGrGeoset& h : d->normals) ModelCloseHandle(h);
    for (HGrGeoset& h : d->weights) ModelCloseHandle(h);
    delete d;
    g->debugDisplays = nullptr;
}

namespace {

MdlDebugDisplays* Displays(ModelGeometry* g) {
    if (!g->debugDisplays) g->debugDisplays = new MdlDebugDisplays;
    return g->debugDisplays;
}

// Hulls, walls and markers from the model file's collision stream.
void ReadCollision(ModelInstance* m) {
    // Creates the display record even if the file then fails to open; BuildDebugModel counts on it
    // being there for modes 1 to 4.
    MdlDebugDisplays* d = Displays(m->geometry);
    if (d->collisionRead) return;
    // Set before the file is opened, so a model without collision data is not looked up again at
    // each rebuild.
    d->collisionRead = true;
    u32 error = 0;
    HFile file = ModelOpenCollisionData(m->animation->name.c_str(), &error);
    if (!file) return;
    Array<u32> kinds, counts;
    Array<ModelRecord16> records, obstacles;
    ModelReadCollisionShapes(file, &kinds, &counts, &records);
    ModelReadObstacles(file, nullptr, nullptr, &obstacles, nullptr);
    HandleClose(file);
    MdlDebugCollisionDisplays(kinds, counts, records, obstacles, &d->hulls, &d->hullColours, d->walls, d->markers);
}

// The debug model of the mode (null when the mode shows nothing of this model).
HGrModel BuildDebugModel(ModelInstance* m, u32 mode) {
    const ModelAnimation* a = m->animation;
    // The three lists run in parallel, one entry per part of the debug model, and must always grow
    // together.
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    std::vector<u32> colours;
    // For geosets built just for this model: the fresh handle goes into the list as it is and is
    // closed at the end.
    auto add = [&](HGrGeoset gs, u32 argb) {
        geosets.push_back(gs);
        materials.push_back(ColourMaterial(argb));
        colours.push_back(0xFFFFFFFF);
    };
    // Kept displays of the geometry and the instance's own parts, with a default material.
    auto keep = [&](Handle gs, HGrMaterial material, u32 colour) {
        if (!gs) return;
        // Duplicated because the end of the function closes every listed handle, while the
        // geometry's displays and the instance's parts have to live on.
        geosets.push_back(HandleDuplicate(gs));
        materials.push_back(HandleDuplicate(material));
        colours.push_back(colour);
    };
    if (!ModelDefaultsMade()) ModelCreateDefaults();
    ModelGeometry* g = m->geometry;
    // Has to run before d is read below, as it may be what creates the record.
    if (mode >= 1 && mode <= 4) ReadCollision(m);
    MdlDebugDisplays* d = g->debugDisplays;
    if (mode == 2 || mode == 3) {
        for (HGrGeoset h : g->hulls) keep(h, ModelDefaultMaterial(MDL_DEFAULT_BLUE96), 0xFFFFFFFF);
        keep(d->walls[0], ModelDefaultMaterial(MDL_DEFAULT_RED96), 0xFFFFFFFF);
        keep(d->walls[1], ModelDefaultMaterial(MDL_DEFAULT_GREEN96), 0xFFFFFFFF);
    }
    if (mode == 1 || mode == 3)
        for (size_t k = 0; k < d->hulls.size(); ++k)
            keep(d->hulls[k], ModelDefaultMaterial(MDL_DEFAULT_FLAT), d->hullColours[k]);
    if (mode == 4) {
        keep(d->markers[0], ModelDefaultMaterial(MDL_DEFAULT_RED), 0xFFFFFFFF);
        keep(d->markers[1], ModelDefaultMaterial(MDL_DEFAULT_GREEN), 0xFFFFFFFF);
        keep(d->markers[2], ModelDefaultMaterial(MDL_DEFAULT_WHITE), 0xFFFFFFFF);
    }
    if ((mode == 5 || mode == 6) && (m->flags & MDL_INST_BUILT) && m->mainMaterials) {
        MdlDebugDisplays* dd = Displays(g);
        // A reference into the kept record, so that setting it marks the list as built for every
        // instance sharing this geometry.
        bool& made = mode == 5 ? dd->normalsMade : dd->weightsMade;
        std::vector<HGrGeoset>& list = mode == 5 ? dd->normals : dd->weights;
        if (!made) {
            made = true;
            for (const MdlGeoset& gs : g->geosets) list.push_back(mode == 5 ? NormalGeoset(gs) : WeightGeoset(gs));
        }
        const std::vector<HGrMaterial>& own = m->mainMaterials->materials;
        HGrMaterial shown = ModelDefaultMaterial(mode == 5 ? MDL_DEFAULT_WHITE_LINES : MDL_DEFAULT_ERROR);
        u32 colour = ModelBaseColour(m);
        for (size_t k = 0; k < g->geosets.size(); ++k) {
            u32 index = g->geosets[k].material;
            // A geoset with no display of its own falls back to the instance's geoset and
            // material, so the model still appears complete.
            if (list[k]) keep(list[k], shown, 0xFFFFFFFF);
            else if (k < g->rows[0].size() && index < own.size()) keep(g->rows[0][k], own[index], colour);
        }
        // Each cloud takes 88 bytes of the block, with its material index at byte 8. The test asks
        // for the whole entry: cloud 2 needs 264 bytes.
        for (u32 c = 0; c < m->clouds.size() && 88ull * (c + 1) <= g->cloudBlock.size(); ++c) {
            u32 index;
            memcpy(&index, g->cloudBlock.data() + 88ull * c + 8, 4);
            if (index < own.size()) keep(m->clouds[c].second, own[index], colour);
        }
        for (size_t k = 0; k < m->cloth.size() && k < g->cloths.size(); ++k)
            if (g->cloths[k].material < own.size()) keep(m->cloth[k], own[g->cloths[k].material], colour);
        for (size_t k = 0; k < m->lightning.size(); ++k)
            if (m->lightningDefs[k].material < own.size())
                keep(m->lightning[k], own[m->lightningDefs[k].material], colour);
        for (size_t k = 0; k < m->streaks.size(); ++k)
            if (m->streakParts[k].material < own.size()) keep(m->streaks[k], own[m->streakParts[k].material], colour);
    }
    if (mode == 7 || mode == 8) {
        if (!(m->flags & MDL_INST_BUILT)) EdAssertFail("", "MdlDebug", ED_LINE(200));
        const f32* e = a->extents[mode - 7];
        // Heights are the extents negated. With e[1] = 10 and e[2] = 30 the cylinder spans -10 to
        // -30; with e[1] = -50 it spans 0 to 50 and e[2] is not looked at.
        f32 heights[2] = {e[1] >= 0 ? -e[1] : 0, e[1] >= 0 ? (e[2] > 0 ? -e[2] : 0) : -e[1]};
        const f32 centre[2] = {0, 0};
        add(GrBuildCylinderGeoset(centre, heights, e[0], 30), 0x80808080);
    } else if (mode == 9) {
        if (!m->geometry->lights.empty() || !m->geometry->animatedLights.empty()) {
            const f32 centre[2] = {0, 0}, heights[2] = {-5000, 5000};
            add(GrBuildCylinderGeoset(centre, heights, 100, 30), 0xA8FFFF00);
        }
    } else if (mode == 10) {
        // Each sound gets a cube of 10 units around its point and a cylinder 50 units high as wide
        // as its range, with 1080 standing in for a range of 0.
        for (const MdlSoundEvent& s : a->soundEvents) {
            const GrVec3 lo = {(f32)s.point[0] - 5, (f32)s.point[1] - 5, (f32)s.point[2] - 5};
            const GrVec3 hi = {(f32)s.point[0] + 5, (f32)s.point[1] + 5, (f32)s.point[2] + 5};
            add(GrBuildBoxGeoset(&lo, &hi), 0xA80000FF);
            const f32 centre[2] = {(f32)s.point[0], (f32)s.point[1]};
            const f32 heights[2] = {(f32)s.point[2], (f32)s.point[2] + 50};
            add(GrBuildCylinderGeoset(centre, heights, s.range != 0 ? s.range : 1080, 30), 0x7F00FF00);
        }
    }
    HGrModel model = nullptr;
    if (!geosets.empty()) {
        model = GrModelCreate((u32)geosets.size(), geosets.data(), materials.data(), nullptr, colours.data());
        // The extents are placed under an identity matrix pushed on the world stack, and the pop
        // gives the caller its own matrix back.
        if (mode == 7 || mode == 8) {
            GrTransPush(GR_STACK_WORLD);
            GrTransIdentity(GR_STACK_WORLD);
            GrModelSetTransform(model, 0);
            GrTransPop(GR_STACK_WORLD, 1);
        }
    }
    // Runs whether or not a model was made, and covers both the fresh handles from add and the
    // duplicates from keep.
    for (HGrGeoset h : geosets) HandleClose(h);
    for (HGrMaterial h : materials) HandleClose(h);
    return model;
}

// Builds the model for the mode already stored in the instance. Callers must have closed the old
// model and cleared the mirror flag, since this only ever sets it.
void DebugRebuild(ModelInstance* m) {
    if (m->debugModel) EdAssertFail("", "MdlDebug", ED_LINE(300));
    if (!m->debugMaterial || m->debugMaterial > 10) return;
    m->debugModel = BuildDebugModel(m, m->debugMaterial);
    if (!m->debugModel) return;
    m->flags |= MDL_INST_CHANGED;
    if (m->debugMaterial == 5 || m->debugMaterial == 6) m->flags |= MDL_INST_DEBUG_MIRROR;
    GrModelSetTag(m->debugModel, FileNameToId(m->animation->name.c_str()) | 0xD0000000u);
}

}  // namespace

// Fades from white at 0 through green at 5 and yellow at 10 to red from 15 on, in steps of 51
// because 5 * 51 = 255. So 3 parts give 0xFF66FF66, 7 give 0xFF66FF00 and 14 give 0xFFFF3300.
u32 ModelPartCountColour(u32 a) {
    if (a <= 5) return 0xFF00FF00u | (255 - 51 * a) << 16 | (255 - 51 * a);
    if (a <= 10) return 0xFF00FF00u | (51 * (a - 5)) << 16;
    if (a <= 14) return 0xFFFF0000u | (255 - 51 * (a - 10)) << 8;
    return 0xFFFF0000u;
}

// Mode 0 goes back to the instance's normal materials, 1 shows the tinted levels and 2 the flat
// colour; higher modes change nothing.
void ModelSetDebugShading(HModel model, u32 mode) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1150);
    if (mode > 2) return;
    // Raised again only after the part colours are written, so it stays clear when the instance is
    // not built or has no model to colour.
    if (mode == 2) m->flags &= ~0x1000u;
    ModelGeometry* g = m->geometry;
    u32 key = ModelEffectKey(m);
    if (mode == 1) {
        if (!ModelDefaultsMade()) ModelCreateDefaults();
        ModelGeometryBuildTints(g);
        key = MDL_KEY_TINT;
    } else if (mode == 2) {
        key = MDL_KEY_FLAT;
    }
    m->debugShading = mode;
    // The mode is already stored at this point; an instance that is not built has no materials to
    // swap yet.
    if (!(m->flags & MDL_INST_BUILT)) return;
    ModelGeometryGetMaterials(g, key, m->textureSlots, (u32)m->animation->texAnimations.size(), &m->mainMaterials,
                              &m->flags);
    ModelHandMaterials(m);
    if (mode == 2 && m->grModel) {
        // The colour counts every kind of part, but only geosets and cloth are painted with it.
        // Geosets are the first parts of the model; cloth starts at the index ModelFirstClothPart
        // gives.
        u32 colour = ModelPartCountColour(PartCount(g));
        u32 geosets = (u32)g->geosets.size();
        for (u32 i = 0; i < geosets; ++i) GrModelSetPartColor(m->grModel, i, &colour);
        for (u32 i = 0; i < m->cloth.size(); ++i) GrModelSetPartColor(m->grModel, ModelFirstClothPart(m) + i, &colour);
        m->flags |= 0x1000;
    }
}

void ModelSetDebugMaterial(HModel model, u32 mode) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1158);
    // A debug model can exist only while a mode is set, so with mode 0 there is nothing to close.
    if (m->debugMaterial) {
        ModelCloseHandle(m->debugModel);
        m->flags &= ~(u32)MDL_INST_DEBUG_MIRROR;
    }
    m->debugMaterial = mode;
    DebugRebuild(m);
}

// Remakes the display for the current mode, in the order DebugRebuild needs: old model closed,
// mirror flag cleared, then built anew.
void ModelRebuildDebugModel(ModelInstance* m) {
    if (!m->debugMaterial) return;
    ModelCloseHandle(m->debugModel);
    m->flags &= ~(u32)MDL_INST_DEBUG_MIRROR;
    DebugRebuild(m);
}
