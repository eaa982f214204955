// Cloth records: simulation mesh by reduction, renumbering, barycentric binding, edges.
#include "Mdl/MdlCloth.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "Base/Rtl/Log.h"
#include "Gr/Gr.h"

namespace {

// Expands packed cloth records into a form ready for simulation. Each record is read and checked,
// then its mesh is reduced to a simulation mesh, its vertices are renumbered, and the vertices
// outside that mesh are bound to its triangles. Distance constraints are then collected for both
// meshes, and the simulation mesh is kept only if it passes validation. Locked vertices come first
// in the numbering and keep their numbers throughout, so "index below the locked count" is the
// test for a locked vertex everywhere. A record that fails makes the whole section fail.
enum : u32 {
    CLOTH_PACKED_HEADER = 31,
    FLAG_NO_SIM = 0x02,
    FLAG_ALL_WORDS = 0x40,
    CLOTH_MAX_TEX_SETS = 8,
};

struct P3 {
    float x, y, z;
};
// The position is the first 12 bytes of a vertex. Copying them makes no demand on the alignment of
// the vertex data.
P3 At(const u8* vertices, u32 size, u32 v) {
    P3 p;
    memcpy(&p, vertices + (size_t)v * size, 12);
    return p;
}
P3 Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 Cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Len(P3 a) { return sqrtf(a.x * a.x + a.y * a.y + a.z * a.z); }
float Area(P3 a, P3 b, P3 c) { return 0.5f * Len(Cross(Sub(b, a), Sub(c, a))); }

// An edge set in order of first insertion.
struct EdgeSet {
    std::unordered_map<u32, u32> seen;
    std::vector<std::pair<u16, u16>> order;
    // Edges have no direction: Add(7, 3) and Add(3, 7) share the key 0x00030007 and are stored
    // once, as (3, 7). The smaller index is always first in a pair, which the locked test in
    // IMdlDecompClothEdges needs.
    void Add(u32 a, u32 b) {
        if (a == b) return;
        u16 lo = (u16)std::min(a, b), hi = (u16)std::max(a, b);
        if (seen.emplace((u32)lo << 16 | hi, (u32)order.size()).second) order.push_back({lo, hi});
    }
};

struct Piece {
    u32 flags;
    // Texture coordinate sets, vertices, indices and locked vertices, as counts. A vertex takes 12
    // + 8 * t bytes, and vertices 0 to L - 1 are the locked ones.
    u32 t, v, i, L;
    std::vector<u8> vertices;
    std::vector<u16> indices;
    // One word per vertex when allWords is set, otherwise one per locked vertex only.
    std::vector<u32> vertexWords;  // c words
    bool allWords;
    std::vector<float> pins;  // v - L, or empty
};

// Reduces, renumbers and binds; false when the records do not add up.
bool SimMesh(Piece* p, std::vector<u16>* sim, u32* m, std::vector<float>* weights, std::vector<u16>* bound) {
    u32 size = 12 + 8 * p->t;
    MeshReduceAdj adj;
    MeshReduceAdjBuild(size, p->v, p->vertices.data(), p->i, p->indices.data(), 0.1f, &adj);
    // Handing over every locked vertex as a lock asks the reducer to keep them.
    std::vector<u16> locks(p->L);
    for (u32 n = 0; n < p->L; ++n) locks[n] = (u16)n;
    // One bit per texture coordinate set from bit 8 up: two sets give 0x300.
    GrFvf format = GR_FVF_POSITION | (((1u << p->t) - 1) << 8);
    // The target, i / 6, is half the triangle count: 600 indices are 200 triangles and give 100.
    MeshReduceToCount(format, p->v, p->vertices.data(), p->i, p->indices.data(), p->L, locks.data(), &adj, p->i / 6,
                      100.0f, 100.0f, sim);
    // Locked first, then the simulation mesh's vertices, then the rest, in order of first use.
    std::vector<u32> number(p->v, ~0u), old;
    for (u32 n = 0; n < p->L; ++n) number[n] = n, old.push_back(n);
    for (const std::vector<u16>* list : {(const std::vector<u16>*)sim, (const std::vector<u16>*)&p->indices})
        for (u16 x : *list)
            if (number[x] == ~0u) {
                number[x] = (u32)old.size();
                old.push_back(x);
            }
    // A vertex that is neither locked nor used by a triangle never got a number, and the record is
    // refused.
    if (old.size() != p->v) return false;
    for (u16& x : *sim) x = (u16)number[x];
    for (u16& x : p->indices) x = (u16)number[x];
    std::vector<u8> moved(p->vertices.size());
    for (u32 n = 0; n < p->v; ++n) memcpy(&moved[(size_t)n * size], &p->vertices[(size_t)old[n] * size], size);
    p->vertices.swap(moved);
    // Without allWords the words belong to locked vertices, whose numbers did not change, so there
    // is nothing to move.
    if (p->allWords) {
        std::vector<u32> words(p->v);
        for (u32 n = 0; n < p->v; ++n) words[n] = p->vertexWords[old[n]];
        p->vertexWords.swap(words);
    }
    if (!p->pins.empty()) {
        std::vector<float> pins(p->v - p->L, 0.0f);
        // old[n] is at least L here because the locked vertices kept their numbers, so the
        // subtraction cannot go below zero.
        for (u32 n = p->L; n < p->v; ++n) pins[n - p->L] = p->pins[old[n] - p->L];
        p->pins.swap(pins);
    }
    *m = 0;
    // The free simulation vertices were numbered straight after the locked ones, so one past the
    // highest index used splits the simulation vertices from those that need binding.
    for (u16 x : *sim) *m = std::max(*m, (u32)x + 1);
    const u8* verts = p->vertices.data();
    for (u32 n = *m; n < p->v; ++n) {
        P3 P = At(verts, size, n);
        float best = INFINITY, w[3] = {1, 0, 0};
        u16 tri[3] = {0, 0, 0};
        for (size_t s = 0; s + 2 < sim->size(); s += 3) {
            P3 A = At(verts, size, (*sim)[s]), B = At(verts, size, (*sim)[s + 1]), C = At(verts, size, (*sim)[s + 2]);
            // Each corner is weighted by the area of the triangle that P forms with the other two.
            // For A (0,0,0), B (4,0,0), C (0,4,0) and P (1,1,0) the areas are 4, 2 and 2, so the
            // weights are 0.5, 0.25 and 0.25 and q falls exactly on P. For a P outside the
            // triangle q misses it, and the squared miss decides which triangle wins.
            float a = Area(P, B, C), b = Area(P, C, A), c = Area(P, A, B), sum = a + b + c;
            // Skips triangles whose areas add up to zero, and sums that are not a number, before
            // the division.
            if (!(sum > 0)) continue;
            a /= sum, b /= sum, c /= sum;
            P3 q = {a * A.x + b * B.x + c * C.x, a * A.y + b * B.y + c * C.y, a * A.z + b * B.z + c * C.z};
            P3 d = Sub(P, q);
            float error = d.x * d.x + d.y * d.y + d.z * d.z;
            if (error < best) {
                best = error;
                w[0] = a, w[1] = b, w[2] = c;
                memcpy(tri, &(*sim)[s], 6);
            }
        }
        weights->insert(weights->end(), w, w + 3);
        bound->insert(bound->end(), tri, tri + 3);
    }
    return true;
}

// One packed record into one bloated record.
bool ExpandRecord(MdlReader* r, MdlWriter* w) {
    // The header fields are not aligned, so they are picked out by byte offset.
    const u8* h = r->Take(1, CLOTH_PACKED_HEADER);
    if (!h) return false;
    u32 a = MdlGet32(h), b = MdlGet32(h + 4);
    Piece p;
    p.flags = h[0x0C];
    p.t = h[0x13];
    p.v = MdlGet16(h + 0x14);
    p.i = MdlGet32(h + 0x16);
    p.L = MdlGet16(h + 0x1A);
    u32 k = h[0x1C], pinCount = MdlGet16(h + 0x1D);
    p.allWords = (p.flags & FLAG_ALL_WORDS) != 0;
    u32 c = p.allWords ? p.v : p.L;
    if (p.t > CLOTH_MAX_TEX_SETS || !p.v || !p.i || p.i % 3 || p.L > p.v) return false;
    u32 size = 12 + 8 * p.t;
    const u8* wordsA = r->Take(a, 4);
    const u8* wordsB = r->Take(b, 4);
    const u8* wordsC = r->Take(c, 4);
    const u8* verts = r->Take(p.v, size);
    const u8* idx = r->Take(p.i, 2);
    const u8* records = r->Take(k, 36);
    const u8* pinBytes = r->Take(pinCount, 3);
    // One check covers all the reads above: after a failed Take the reader stays failed, and none
    // of the pointers has been used yet.
    if (!r->ok) return false;
    p.vertices.assign(verts, verts + (size_t)p.v * size);
    p.indices.resize(p.i);
    for (u32 n = 0; n < p.i; ++n)
        if ((p.indices[n] = MdlGet16(idx + 2 * n)) >= p.v) return false;
    p.vertexWords.resize(c);
    for (u32 n = 0; n < c; ++n) p.vertexWords[n] = MdlGet32(wordsC + 4 * n);
    if (pinCount) {
        p.pins.assign(p.v - p.L, 0.0f);
        for (u32 n = 0; n < pinCount; ++n) {
            u32 vertex = MdlGet16(pinBytes + 3 * n);
            // Pins may only name free vertices. The packed form lists them sparsely, while p.pins
            // has an entry for every free vertex, 0 where none is listed; a byte of 51 becomes
            // 0.2.
            if (vertex < p.L || vertex >= p.v) return false;
            p.pins[vertex - p.L] = (float)pinBytes[3 * n + 2] / 255.0f;
        }
    }
    // With every vertex locked there is nothing left to simulate.
    if (p.v == p.L) p.flags |= FLAG_NO_SIM;

    std::vector<u16> sim, bound, renderPairs, simPairs;
    std::vector<float> weights, renderLengths, simLengths;
    u32 m = 0;
    if (!(p.flags & FLAG_NO_SIM) && !SimMesh(&p, &sim, &m, &weights, &bound)) return false;
    // Built only now because SimMesh renumbers the vertices and indices, which adjacency made
    // earlier would not match.
    MeshReduceAdj adj;
    MeshReduceAdjBuild(size, p.v, p.vertices.data(), p.i, p.indices.data(), 0.1f, &adj);
    u32 bend = h[0x12];
    if (!IMdlDecompClothEdges(size, p.v, p.vertices.data(), p.i, p.indices.data(), p.L, &adj, bend, &renderPairs,
                              &renderLengths))
        return false;
    if (!(p.flags & FLAG_NO_SIM)) {
        bool usable = !sim.empty();
        if (usable) {
            MeshReduceAdjBuild(size, p.v, p.vertices.data(), (u32)sim.size(), sim.data(), 0.1f, &adj);
            if (!IMdlDecompClothEdges(size, p.v, p.vertices.data(), (u32)sim.size(), sim.data(), p.L, &adj, bend,
                                      &simPairs, &simLengths))
                return false;
            usable = MdlClothValidate(m, (u32)sim.size(), sim.data(), p.L) != 0;
        }
        // A simulation mesh that fails validation does not fail the record: it is dropped with all
        // that was derived from it, and the render mesh goes out alone. The new vertex order can
        // stay, since indices, words and pins were moved along with it.
        if (!usable) {
            p.flags |= FLAG_NO_SIM;
            sim.clear();
            simPairs.clear();
            simLengths.clear();
            weights.clear();
            bound.clear();
            m = 0;
        }
    }
    u32 e = (u32)renderLengths.size(), s = (u32)simLengths.size();
    // These counts are written as 16-bit words below, so larger ones cannot be stored.
    if (e > 0xFFFF || s > 0xFFFF || m > 0xFFFF) return false;
    w->U32(a);
    w->U32(b);
    w->Put(h + 0x08, 4);
    w->U8((u8)p.flags);
    w->Put(h + 0x0D, 6);  // weight factor, iteration count, bend flag
    w->U8((u8)p.t);
    w->U16((u16)p.v);
    w->U32(p.i);
    w->U32(p.L);
    w->U32(k);
    w->U16((u16)p.pins.size());
    w->U16((u16)e);
    w->U16((u16)s);
    w->U16((u16)m);
    w->U32((u32)sim.size());
    w->Put(wordsA, (size_t)a * 4);
    w->Put(wordsB, (size_t)b * 4);
    for (u32 x : p.vertexWords) w->U32(x);
    w->Put(p.vertices.data(), p.vertices.size());
    for (u16 x : p.indices) w->U16(x);
    w->Put(records, (size_t)k * 36);
    for (float f : p.pins) w->F32(f);
    for (u16 x : renderPairs) w->U16(x);
    for (float f : renderLengths) w->F32(f);
    for (u16 x : simPairs) w->U16(x);
    for (float f : simLengths) w->F32(f);
    for (u16 x : sim) w->U16(x);
    for (float f : weights) w->F32(f);
    for (u16 x : bound) w->U16(x);
    return true;
}

}  // namespace

u32 IMdlDecompClothEdges(u32 vertexSize, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                         u32 lockedCount, const MeshReduceAdj* adj, u32 bend, std::vector<u16>* pairs,
                         std::vector<float>* lengths) {
    // Collects every triangle edge once and, with bend set, also the line between the two far
    // corners of neighbouring triangles. For (0, 1, 2) and (2, 1, 3), which share the edge 1-2,
    // that adds (0, 3).
    EdgeSet set;
    for (u32 t = 0; t < indexCount / 3; ++t) {
        const u16* v = indices + 3 * t;
        for (int j = 0; j < 3; ++j) set.Add(v[j], v[(j + 1) % 3]);
        if (!bend) continue;
        for (int j = 0; j < 3; ++j) {
            // A negative entry means that no triangle lies across this edge.
            i32 other = adj->positionNeighbours[3 * (size_t)t + j];
            if (other < 0) continue;
            const u16* o = indices + 3 * (size_t)other;
            u32 a = v[j], b = v[(j + 1) % 3], opposite = ~0u;
            for (int q = 0; q < 3; ++q)
                if (o[q] == b && o[(q + 1) % 3] == a) opposite = o[(q + 2) % 3];
            // The neighbour may not hold the reversed edge under the same indices. Its first
            // corner that is neither a nor b is taken then.
            for (int q = 0; q < 3 && opposite == ~0u; ++q)
                if (o[q] != a && o[q] != b) opposite = o[q];
            if (opposite != ~0u) set.Add(v[(j + 2) % 3], opposite);
        }
    }
    pairs->clear();
    lengths->clear();
    const u8* base = (const u8*)vertices;
    for (auto& e : set.order) {
        // The second index is the larger one, so if it is locked both ends are, and the constraint
        // could move nothing.
        if (e.second < lockedCount) continue;
        if (e.first >= vertexCount || e.second >= vertexCount) return 0;
        float length = Len(Sub(At(base, vertexSize, e.first), At(base, vertexSize, e.second)));
        // Written as a negated comparison so that a length that is not a number fails too.
        if (!(length > 0.001f) || !isfinite(length)) return 0;
        pairs->push_back(e.first);
        pairs->push_back(e.second);
        lengths->push_back(length);
    }
    return 1;
}

u32 MdlClothValidate(u32 vertexCount, u32 indexCount, const u16* indices, u32 lockedCount) {
    if (!indexCount || indexCount % 3 || !indices || !lockedCount) return 0;
    // Sized for the larger count, as the simulation mesh may end below the last locked vertex and
    // the loop over the locked ones must stay in range.
    std::vector<u8> used(std::max(vertexCount, lockedCount), 0);
    for (u32 n = 0; n < indexCount; ++n) {
        if (indices[n] >= used.size()) return 0;
        used[indices[n]] = 1;
    }
    for (u32 n = 0; n < lockedCount; ++n)
        if (!used[n]) return 0;
    EdgeSet set;
    for (u32 t = 0; t < indexCount / 3; ++t)
        for (int j = 0; j < 3; ++j) set.Add(indices[3 * t + j], indices[3 * t + (j + 1) % 3]);
    std::vector<std::vector<u32>> around(used.size());
    for (u32 e = 0; e < set.order.size(); ++e) {
        around[set.order[e].first].push_back(e);
        around[set.order[e].second].push_back(e);
    }
    std::vector<u8> reached(set.order.size(), 0), visited(used.size(), 0);
    std::vector<u32> stack;
    // Floods the mesh from each locked vertex along its edges. Vertices are marked when pushed, so
    // each is handled once; an edge left unmarked belongs to a part that hangs on no locked
    // vertex.
    for (u32 start = 0; start < lockedCount; ++start) {
        if (visited[start]) continue;
        visited[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            u32 x = stack.back();
            stack.pop_back();
            for (u32 e : around[x]) {
                reached[e] = 1;
                u32 y = set.order[e].first == x ? set.order[e].second : set.order[e].first;
                if (!visited[y]) {
                    visited[y] = 1;
                    stack.push_back(y);
                }
            }
        }
    }
    for (u32 e = 0; e < set.order.size(); ++e)
        if (!reached[e]) {
            LogPrintf(2, "Cloth edge (%u, %u) is not connected to a locked vertex.", set.order[e].first,
                      set.order[e].second);
            return 0;
        }
    return 1;
}

u32 IMdlDecompCloth(MdlReader* r, MdlWriter* out) {
    u32 bytes = r->U32(), n = r->U32();
    if (!r->ok || !n || bytes > r->Left()) return 0;
    // A reader of its own confines the records to their section, while r moves on to whatever
    // follows it.
    MdlReader records(r->p, bytes);
    r->Take(bytes, 1);
    // Built aside because the byte count goes out first, and so that a broken record leaves out
    // untouched.
    MdlWriter body;
    for (u32 k = 0; k < n; ++k)
        if (!ExpandRecord(&records, &body)) return 0;
    // The records have to fill the section exactly; leftover bytes count as an error.
    if (records.Left() != 0) return 0;
    out->U32((u32)body.bytes.size());
    out->U32(n);
    out->Put(body.bytes.data(), body.bytes.size());
    return 1;
}
