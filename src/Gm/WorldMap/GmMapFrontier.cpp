// The frontier between the territories of the two sides of world 2: each side's maps spread
// an influence that falls off with distance; the frontier of a side is the contour where its
// own influence equals the other side's, traced over a sampling grid by marching squares and
// drawn as a textured ribbon that fades out where the other side is absent.
#include <math.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"

namespace {

const char kFrontierSrc[] = "GmMapFrontier";
// Indexed by side key: GmMapFrontierCreate loads file 265588 for side 0 and 265590 for side 1, and
// only for world 2.
constexpr u32 kSideFiles[2] = {265588, 265590};
// Ribbon indices are u16, so a vertex index has to stay below 65536. The limit is a multiple of 4,
// and the highest index it allows is 65531.
constexpr u32 kMaxVertices = 65532;

// Copy of the vertices of the last build that got as far as tracing. A build that finds no sources
// returns earlier and leaves the previous copy in place.
Array<GmMapVertexC> g_lastVertices;
u32 g_builds = 0;

// A source counts as own influence for its side and as opposing influence for the other, so one
// change moves both contours and all sides are flagged. Nothing is rebuilt here;
// GmMapFrontierSideModel does that when a model is next asked for.
void MarkDirty(GmMapFrontier* f) {
    for (GmMapFrontierSide* s = f->sides.First(); s; s = f->sides.Next(s)) s->dirty = 1;
}

// Sides come into being only through GmMapFrontierSetSideMaterial, so a side that was never given
// a material call has no entry and GmMapFrontierSideModel returns null for it.
GmMapFrontierSide* FindOrAddSide(GmMapFrontier* f, u32 key) {
    GmMapFrontierSide* s = f->sides.Find(key);
    if (s) return s;
    s = new GmMapFrontierSide();
    s->key = key;
    HashLinks::Init(&s->node);
    f->sides.Add(s, key);
    return s;
}

// One crossing of the contour with a grid edge. prev and next are indices into Chains::nodes with
// -1 for no neighbour; indices stay valid when the vector reallocates, which pointers would not.
struct Node {
    i32 prev = -1, next = -1;
    float x, y, gx, gy, other;
};

// Contour pieces as doubly linked lists over one shared node vector. Build adds crossings with Add
// and links them with Join while it scans the grid, then uses Canonical to find one emission point
// for each chain.
struct Chains {
    std::vector<Node> nodes;
    std::vector<i32> starts;

    i32 Add(const GmMapFrontierSample& a, Vec2 pa, const GmMapFrontierSample& b, Vec2 pb) {
        // Linear interpolation to where the value is 0: a = -0.1 and b = 0.3 give t = 0.25, a
        // quarter of the way from a to b. The caller passes only values of strictly opposite sign,
        // so the divisor is not 0 and t lies between 0 and 1.
        const float t = -a.value / (b.value - a.value);
        Node n;
        n.x = pa.x + (pb.x - pa.x) * t;
        n.y = pa.y + (pb.y - pa.y) * t;
        n.gx = a.gradient.x + (b.gradient.x - a.gradient.x) * t;
        n.gy = a.gradient.y + (b.gradient.y - a.gradient.y) * t;
        n.other = a.other + (b.other - a.other) * t;
        nodes.push_back(n);
        return (i32)nodes.size() - 1;
    }
    // Turns the chain through node i around.
    void Reverse(i32 i) {
        // The walk back stops at the first node, or once it has gone round a closed chain; without
        // the test against i a ring would loop forever.
        i32 head = i;
        while (nodes[head].prev >= 0 && nodes[head].prev != i) head = nodes[head].prev;
        i32 n = head;
        do {
            Node& x = nodes[n];
            std::swap(x.prev, x.next);
            n = x.prev;  // the old next
        } while (n >= 0 && n != head);
    }
    // Joins two chain ends so that the chain keeps one direction.
    void Join(i32 a, i32 b) {
        // The references hold because nothing in Join adds nodes. A node with both links taken
        // cannot accept a third, which is what the two checks guard. Two unlinked nodes take the
        // first branch, and joining the two ends of one chain closes it into a ring.
        Node& na = nodes[a];
        Node& nb = nodes[b];
        if (na.next >= 0 && na.prev >= 0) EdAssertFail("link", kFrontierSrc, ED_LINE(1011));
        if (nb.next >= 0 && nb.prev >= 0) EdAssertFail("link", kFrontierSrc, ED_LINE(1012));
        if (na.next < 0 && nb.prev < 0) {
            na.next = b, nb.prev = a;
        } else if (nb.next < 0 && na.prev < 0) {
            nb.next = a, na.prev = b;
        } else if (na.next < 0) {  // both are the last nodes of their chains
            // With two last nodes, turning b's chain around makes b a first node, so a can link
            // forward to it: p-a and q-b become p-a-b-q.
            Reverse(b);
            nodes[a].next = b, nodes[b].prev = a;
        } else {  // both are the first nodes of their chains
            // With two first nodes, turning a's chain around makes a the last node: a-p and b-q
            // become p-a-b-q.
            Reverse(a);
            nodes[a].next = b, nodes[b].prev = a;
        }
        if (nodes[a].next != b || nodes[b].prev != a) EdAssertFail("chain", kFrontierSrc, ED_LINE(1122));
    }
    // The node a chain is emitted from: its first node, or the lowest node of a closed one.
    i32 Canonical(i32 i) const {
        // For a ring the walk returns to i and yields the lowest index seen, so each member gives
        // the same answer. Build depends on that to drop duplicate starts.
        i32 n = i, lowest = i;
        while (nodes[n].prev >= 0) {
            n = nodes[n].prev;
            if (n == i) return lowest;
            lowest = std::min(lowest, n);
        }
        return n;
    }
};

u32 AlphaOf(const GmMapFrontier* f, float other) {
    // The two early returns also keep the division from being reached when low equals high.
    // Between them alpha rises linearly and is truncated: with the range 0.17 to 0.18, an opposing
    // influence of 0.175 gives about half opacity.
    if (other <= f->alphaLow) return 0;
    if (other >= f->alphaHigh) return 255;
    return (u32)((other - f->alphaLow) / (f->alphaHigh - f->alphaLow) * 255);
}

// The ribbon along one chain.
void Ribbon(const GmMapFrontier* f, const GmMapFrontierSide* side, const Chains& ch, i32 start,
            Array<GmMapVertexC>* vertices, Array<u16>* indices) {
    // A contour point prepared for drawing: its position, the offset to the other edge of the
    // ribbon, and its opacity.
    struct At {
        Vec2 p, n;
        u32 alpha;
    };
    auto at = [&](i32 i) {
        const Node& n = ch.nodes[i];
        Vec2 g{n.gx, n.gy}, unit;
        MathNormalize2(&unit, g);
        // The sampled gradient points away from the side's own sources and towards the opposing
        // ones. The factor -32 therefore lays a ribbon 32 units wide on the side's own part of the
        // contour.
        return At{Vec2{n.x, n.y}, unit.MulScalar(-32), AlphaOf(f, n.other)};
    };
    // Adds the offset vertex first (v = 1) and the contour vertex second (v = 0). The triangle
    // indices below depend on this order.
    auto pair = [&](const At& a, float u) {
        const u32 colour = a.alpha << 24 | 0xFFFFFF;
        vertices->Add(GmMapVertexC{a.p.x + a.n.x, a.p.y + a.n.y, 0, colour, u, 1});
        vertices->Add(GmMapVertexC{a.p.x, a.p.y, 0, colour, u, 0});
    };
    float u = 0;
    bool open = false;
    i32 i = start;
    At a = at(i);
    while (ch.nodes[i].next >= 0) {
        const i32 j = ch.nodes[i].next;
        const At b = at(j);
        // Length is measured between the midpoints of the ribbon's cross sections, not along the
        // contour edge, so that on a bend the texture advance is a compromise between the longer
        // and the shorter edge.
        const Vec2 midA = a.p.Add(a.n.MulScalar(0.5f)), midB = b.p.Add(b.n.MulScalar(0.5f));
        const Vec2 d = midB.Sub(midA), across = a.n.Add(b.n).MulScalar(0.5f);
        const float width = sqrtf(across.x * across.x + across.y * across.y);
        // Dividing by the width keeps the texture's proportions: 64 units of a straight ribbon 32
        // wide, with textureScale 0.5, advance u by 1. If two opposite offsets cancel out, the
        // width is 0 and u stands still instead of dividing by zero.
        const float step = width > 0 ? sqrtf(d.x * d.x + d.y * d.y) / width * side->textureScale : 0;
        float ua = u, ub = u + step;
        bool wrapped = false;
        // Keeps u small enough for good float precision. A shift by a whole number does not show
        // in a repeating texture: 999.8 to 1000.3 becomes about -0.2 to 0.3. The earlier vertices
        // still hold the unshifted u, so wrapped forces a fresh pair for point a.
        if (ub > 1000) ua -= 1000, ub -= 1000, wrapped = true;
        else if (ub < -1000) ua += 1000, ub += 1000, wrapped = true;
        // A segment that is transparent at both ends is left out. The room test assumes four new
        // vertices even when an open strip would add only two.
        if ((a.alpha || b.alpha) && vertices->count + 4 <= kMaxVertices) {
            if (!open || wrapped) pair(a, ua);
            pair(b, ub);
            if (vertices->count < 4) EdAssertFail("vertices", kFrontierSrc, ED_LINE(513));
            // The last four vertices are the pairs of a and b, whether a's pair was just added or
            // is shared with the previous segment. With 6 vertices, vb is 2 and the triangles are
            // 2,3,4 and 4,3,5.
            const u16 vb = (u16)(vertices->count - 4);
            const u16 tri[6] = {vb, (u16)(vb + 1), (u16)(vb + 2), (u16)(vb + 2), (u16)(vb + 1), (u16)(vb + 3)};
            for (u16 k : tri) indices->Add(k);
            open = true;
        } else {
            open = false;
        }
        // u advances over skipped segments too, so the texture is in phase when the ribbon becomes
        // visible again.
        u = ub;
        a = b;
        i = j;
        // On a closed chain this stops only after the segment back to the start has been drawn; an
        // open chain ends through the loop condition.
        if (i == start) break;
    }
}

void Build(GmMapFrontier* f, GmMapFrontierSide* side) {
    // The flag is cleared before the early returns, so a side with no sources or no visible ribbon
    // keeps a null model and is not rebuilt on each request, only after the next change.
    side->dirty = 0;
    HGrModel old = side->model;
    side->model = nullptr;
    HandleCloseSafe(old);
    GmMapFrontierSource* first = f->sources.First();
    if (!first) return;
    g_builds++;
    // A side whose material was set to null gets a random colour with alpha 0x80. It is stored in
    // the side, so later builds reuse it.
    if (!side->material) {
        const u32 rgb = RandomU32() & 0xFFFFFF;
        u8 colour[4];
        GmMapColourBytes(0x80000000u | rgb, colour);
        side->material = GrBuildColorMaterial(colour, 992, 0);
    }
    float x0 = first->x, y0 = first->y, x1 = first->x, y1 = first->y;
    for (GmMapFrontierSource* s = first; s; s = f->sources.Next(s)) {
        x0 = std::min(x0, s->x), y0 = std::min(y0, s->y);
        x1 = std::max(x1, s->x), y1 = std::max(y1, s->y);
    }
    // Beyond the outer radius of each source both influences are 0, so growing the bounding box by
    // that radius covers every place where the contour can run. A single source with outer 1000
    // and cell 25 gives 80 columns and 80 rows.
    x0 -= f->outer, y0 -= f->outer, x1 += f->outer, y1 += f->outer;
    const u32 cols = (u32)ceilf((x1 - x0) / f->cell), rows = (u32)ceilf((y1 - y0) / f->cell);
    // One entry per column is enough: the scan needs only the row above, and each entry is
    // overwritten as soon as the current sample has used it.
    struct Column {
        GmMapFrontierSample sample;
        Vec2 p;
        i32 hnode = -1;  // the crossing on the edge left of this column's sample in the row above
    };
    std::vector<Column> buffer(cols);
    Chains ch;
    for (u32 r = 0; r < rows; r++) {
        GmMapFrontierSample leftSample{};
        Vec2 leftP{0, 0};
        i32 leftNode = -1;
        for (u32 c = 0; c < cols; c++) {
            const Vec2 p{x0 + f->cell * (float)(c + 1), y0 + f->cell * (float)(r + 1)};
            const GmMapFrontierSample s = GmMapFrontierSampleAt(f, side->key, p);
            i32 right = -1, bottom = -1;
            // Only the cell's right and bottom edges are tested here; its top and left crossings
            // were found by earlier cells and are reused by index, which is what connects
            // neighbouring cells. The comparison is strict, so a sample of exactly 0 creates no
            // crossing.
            if (r > 0 && buffer[c].sample.value * s.value < 0) right = ch.Add(buffer[c].sample, buffer[c].p, s, p);
            if (c > 0 && leftSample.value * s.value < 0) bottom = ch.Add(leftSample, leftP, s, p);
            if (r > 0 && c > 0) {
                const i32 top = buffer[c].hnode, left = leftNode;
                bool rightFree = right >= 0, bottomFree = bottom >= 0;
                // With four crossings the cell is ambiguous; it is settled by pairing top with
                // left here and right with bottom below.
                if (top >= 0 && left >= 0) {
                    ch.Join(top, left);
                } else if (top >= 0 || left >= 0) {
                    const i32 single = top >= 0 ? top : left;
                    if (rightFree) ch.Join(single, right), rightFree = false;
                    else if (bottomFree) ch.Join(single, bottom), bottomFree = false;
                }
                // Both crossings are new, so a new piece of contour begins in this cell. It is
                // recorded even though later joins may merge it into another chain.
                if (rightFree && bottomFree) {
                    ch.Join(right, bottom);
                    ch.starts.push_back(right);
                }
            }
            // This cell's bottom crossing becomes the top of the cell below, and its right
            // crossing becomes the left of the next cell. The assignments must come after the
            // joins, which still read the old values.
            buffer[c].hnode = bottom;
            buffer[c].sample = s;
            buffer[c].p = p;
            leftNode = right;
            leftSample = s;
            leftP = p;
        }
    }
    // Every chain once: chains that begin at a cell with one crossing (where the field is
    // exactly 0 beyond every source's reach) were never recorded as a pair, so each linked
    // node is followed to its chain's start.
    std::vector<i32> starts;
    // Later joins may have put nodes in front of a recorded start or reversed its chain, so the
    // start is looked up again once all links are final.
    for (i32 s : ch.starts) starts.push_back(ch.Canonical(s));
    for (i32 n = 0; n < (i32)ch.nodes.size(); n++)
        if (ch.nodes[n].next >= 0 || ch.nodes[n].prev >= 0) starts.push_back(ch.Canonical(n));
    // A chain of many nodes contributes the same start once for each of them; sorting and removing
    // repeats makes it drawn once.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    Array<GmMapVertexC> vertices;
    Array<u16> indices;
    for (i32 s : starts) {
        if (s < 0 || s >= (i32)ch.nodes.size()) EdAssertFail("chain node", kFrontierSrc, ED_LINE(402));
        Ribbon(f, side, ch, s, &vertices, &indices);
    }
    if (vertices.count >= kMaxVertices) LogPrintf(1, "GmMapFrontier: the ribbon of side %u was cut short", side->key);
    g_lastVertices.Truncate(0);
    for (u32 i = 0; i < vertices.count; i++) g_lastVertices.Add(vertices.data[i]);
    if (!vertices.count) return;
    HGrGeoset geo = GrGeosetCreate(vertices.count, GM_MAP_FVF_CT, vertices.data, indices.count, indices.data, 0);
    side->model = GrModelCreate(1, &geo, &side->material, nullptr, nullptr);
    GmMapPlaceIdentity(side->model);
    HandleClose(geo);
}

// Tries a two-stage material first and keeps it only if a default device exists and can prepare
// it. Otherwise it is closed and a plain stage material takes its place. The caller closes the
// result.
HGrMaterial SideMaterial(HGrTexture texture) {
    const u32 kinds[1] = {7}, stages[1] = {2}, combine[2] = {35, 8}, first[2] = {0, 16}, second[2] = {13, 13},
              flags[2] = {256, 0};
    const i32 data[2] = {0, -1};
    const HGrTexture textures[2] = {texture, nullptr};
    HGrMaterial m = GrMaterialCreateMapped(1, kinds, stages, 2, combine, textures, first, second, flags, data,
                                           nullptr, 0x10003E0, 0);
    if (m && GrDeviceHasDefault() && GrDevicePrepareMaterial(nullptr, m)) return m;
    HandleCloseSafe(m);
    return GmMapStageMaterial(texture, 7, 0x142, 992, 0);
}

}  // namespace

GmMapFrontier* GmMapFrontierNew() {
    GmMapFrontier* f = new GmMapFrontier();
    f->sources.Init((i32)offsetof(GmMapFrontierSource, node), 8);
    f->sources.maxBuckets = 1024;
    f->sides.Init((i32)offsetof(GmMapFrontierSide, node), 8);
    GmMapFrontierSetFalloff(f, 1, 0, 1000, 0);
    return f;
}

// Accepts null. Entries are unlinked before they are deleted because First() is asked again on
// each round. Sides also hold a material and a model handle, which are closed here.
void GmMapFrontierFree(GmMapFrontier* f) {
    if (!f) return;
    while (GmMapFrontierSource* s = f->sources.First()) {
        f->sources.Remove(s);
        delete s;
    }
    while (GmMapFrontierSide* s = f->sides.First()) {
        f->sides.Remove(s);
        HandleCloseSafe(s->material);
        HandleCloseSafe(s->model);
        delete s;
    }
    delete f;
}

// Only world 2 gets sides, so for other worlds sources are collected but no model is built. The
// settings may come in any order, since tracing waits for the first request for a model.
void GmMapFrontierCreate(GmMapFrontierView* view, u32 world) {
    view->world = world;
    view->frontier = GmMapFrontierNew();
    if (world == 2) {
        for (u32 key = 0; key < 2; key++) {
            HGrTexture texture = GmMapLoadTexture(kSideFiles[key], 0);
            HGrMaterial material = SideMaterial(texture);
            GmMapFrontierSetSideMaterial(view->frontier, key, material, 2);
            HandleCloseSafe(material);
            HandleCloseSafe(texture);
        }
    }
    GmMapFrontierSetFalloff(view->frontier, 20, 500, 1000, 0);
    GmMapFrontierSetCellSize(view->frontier, 25);
    // With the falloff above, a single opposing source gives 0.18 at about 91 units and 0.17 at
    // about 98, so the ribbon fades out over that short stretch.
    GmMapFrontierSetAlphaRange(view->frontier, 0.17f, 0.18f);
    GmMapFrontierRefresh(view);
}

// Can be called again after progress changes: sources that did not change leave the built ribbons
// alone, and a map whose side has become 4 loses its source.
void GmMapFrontierRefresh(GmMapFrontierView* view) {
    if (view->world > 5) EdAssertFail("world <= 5", "ConstMission", ED_LINE(48));
    u32 count = 0;
    const u32* maps = ConstMissionGetChapterList(view->world, &count);
    for (u32 i = 0; i < count; i++) {
        const ConstMissionRec* rec = GmMapRecord(maps[i]);
        if (!rec || !rec->values[16] || !rec->values[17]) continue;
        const u32 side = GmMapGetMapSide(maps[i]);
        // y is negated on the way in, so the frontier's plane has y running opposite to the map
        // table.
        if (side == 4) GmMapFrontierRemoveSource(view->frontier, maps[i]);
        else GmMapFrontierSetSource(view->frontier, maps[i], side, Vec2{(float)rec->values[16], -(float)rec->values[17]});
    }
}

// The list must come in empty, and the caller owns the duplicated handles put into it. Asking for
// a model may trigger a rebuild. A side without a visible ribbon is left out, so a position in the
// list is not a side key.
void GmMapFrontierGetModels(GmMapFrontierView* view, Array<HGrModel>* out) {
    if (!out) EdAssertFail("out", kFrontierSrc, ED_LINE(1649));
    if (out->count) EdAssertFail("empty", kFrontierSrc, ED_LINE(1650));
    if (view->world != 2) return;
    for (u32 key = 0; key < 2; key++) {
        HGrModel m = GmMapFrontierSideModel(view->frontier, key);
        if (m) out->Add(HandleDuplicate(m));
    }
}

void GmMapFrontierDestroy(GmMapFrontierView* view) {
    GmMapFrontierFree(view->frontier);
    view->frontier = nullptr;
}

void GmMapFrontierSetSource(GmMapFrontier* f, u32 map, u32 side, Vec2 p) {
    GmMapFrontierSource* s = f->sources.Find(map);
    // Same side and a move of at most 0.001 per axis count as unchanged; this early return is what
    // keeps repeated refreshes from causing rebuilds.
    if (s && s->side == side && fabsf(s->x - p.x) <= 0.001f && fabsf(s->y - p.y) <= 0.001f) return;
    if (!s) {
        s = new GmMapFrontierSource();
        s->key = map;
        HashLinks::Init(&s->node);
        f->sources.Add(s, map);
    }
    s->side = side;
    s->x = p.x;
    s->y = p.y;
    MarkDirty(f);
}

void GmMapFrontierRemoveSource(GmMapFrontier* f, u32 map) {
    GmMapFrontierSource* s = f->sources.Find(map);
    if (!s) return;
    f->sources.Remove(s);
    delete s;
    MarkDirty(f);
}

// Influence is 1 / (r / radius + 1) up to inner, then a straight line down to 0 at outer. inner <
// outer keeps the slope finite. With 20, 500 and 1000 the value is 1/26, about 0.038, at distance
// 500, about 0.019 at 750 and 0 at 1000.
void GmMapFrontierSetFalloff(GmMapFrontier* f, float radius, float inner, float outer, float threshold) {
    if (!(inner < outer)) EdAssertFail("inner < outer", kFrontierSrc, ED_LINE(1278));
    const float k = 1 / radius;
    if (k == f->k && fabsf(inner - f->inner) <= 0.01f && fabsf(outer - f->outer) <= 0.01f &&
        fabsf(threshold - f->threshold) <= 0.0001f)
        return;
    f->k = k;
    f->inner = inner;
    f->outer = outer;
    f->threshold = threshold;
    // Derived values, to be kept in step with the four settings. offset - r * slope equals (outer
    // - r) * slope, so the line meets the curve at inner and reaches 0 at outer.
    f->innerValue = 1 / (inner * k + 1);
    f->outer2 = outer * outer;
    f->slope = f->innerValue / (outer - inner);
    f->offset = outer * f->slope;
    MarkDirty(f);
}

void GmMapFrontierSetCellSize(GmMapFrontier* f, float cell) {
    if (fabsf(cell - f->cell) <= 0.01f) return;
    f->cell = cell;
    MarkDirty(f);
}

void GmMapFrontierSetAlphaRange(GmMapFrontier* f, float low, float high) {
    const bool changed = fabsf(low - f->alphaLow) > 0.01f || fabsf(high - f->alphaHigh) > 0.01f;
    f->alphaLow = low;
    f->alphaHigh = high;
    if (changed) MarkDirty(f);
}

// The side keeps its own duplicate, so the caller still closes the handle it passed. The old
// handle is closed after the new one is taken, which allows passing the same material again. scale
// is divided by and must not be 0.
void GmMapFrontierSetSideMaterial(GmMapFrontier* f, u32 key, HGrMaterial material, float scale) {
    if (key > 1) EdAssertFail("side key", kFrontierSrc, ED_LINE(1600));
    GmMapFrontierSide* s = FindOrAddSide(f, key);
    HGrMaterial old = s->material;
    s->material = material ? HandleDuplicate(material) : nullptr;
    HandleCloseSafe(old);
    s->textureScale = 1 / scale;
    if (s->model && s->material) GrModelSetMaterial(s->model, s->material);
}

float GmMapFrontierInfluence(const GmMapFrontier* f, float r) {
    if (r * r >= f->outer2) return 0;
    if (r >= f->inner) return f->offset - r * f->slope;
    return 1 / (f->k * r + 1);
}

GmMapFrontierSample GmMapFrontierSampleAt(const GmMapFrontier* f, u32 side, Vec2 p) {
    float own = 0, other = 0;
    Vec2 gOwn{0, 0}, gOther{0, 0};
    for (const GmMapFrontierSource* s = f->sources.First(); s; s = f->sources.Next(s)) {
        const float dx = s->x - p.x, dy = s->y - p.y, r2 = dx * dx + dy * dy;
        if (r2 >= f->outer2) continue;
        const float r = sqrtf(r2);
        const float v = GmMapFrontierInfluence(f, r);
        // The gradient term points away from the source; none at the source itself.
        const float scale = r > 0 ? (r >= f->inner ? f->slope : f->k * v * v) / r : 0;
        // scale is the steepness of the falloff divided by r, where k * v * v is the steepness of
        // the curve and slope that of the line. As (dx, dy) has length r, the term's length is the
        // steepness itself.
        const Vec2 g{-dx * scale, -dy * scale};
        if (s->side == side) own += v, gOwn = gOwn.Add(g);
        else other += v, gOther = gOther.Add(g);
    }
    GmMapFrontierSample out;
    // x / (x + 1) squeezes each sum into 0 to 1 and keeps its order, so with threshold 0 the value
    // is 0 where own equals other. Own 0.25 against other 1 gives 0.2 - 0.5 = -0.3.
    out.value = own / (own + 1) - other / (other + 1) - f->threshold;
    out.gradient = gOwn.MulScalar(1 / (own + 1)).Sub(gOther.MulScalar(1 / (other + 1)));
    out.other = other;
    return out;
}

// Builds on demand. The returned handle still belongs to the side and is closed by its next build,
// so a caller that keeps it must duplicate it, as GmMapFrontierGetModels does.
HGrModel GmMapFrontierSideModel(GmMapFrontier* f, u32 key) {
    GmMapFrontierSide* s = f->sides.Find(key);
    if (!s) return nullptr;
    if (s->dirty) Build(f, s);
    return s->model;
}

const Array<GmMapVertexC>& GmMapFrontierLastVertices() { return g_lastVertices; }
u32 GmMapFrontierBuildCount() { return g_builds; }
