// The sight build: at bloat time the model of every prop and of every ground-cover instance
// lends its convex collision parts as the shape of a blocker placed where the instance stands.
// The blockers are sorted into a 2-D tree over the map by their rectangles, and the Sight
// section's tree, blocker and shape blocks written.
#include <math.h>
#include <string.h>

#include <unordered_map>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/St.h"
#include "Engine/Map/Zn.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsPathPack.h"
#include "Host/Os/OsEndian.h"
#include "Mdl/Mdl.h"

namespace {

// Turns placed models into the three blocks of the Sight section. Instances are gathered and their
// models opened once per name, then the collision planes are loaded, a map rectangle is computed
// for each instance, and those with a usable one are inserted into the tree. The blocks are
// written as shapes, blockers, tree, in that order, because each refers to offsets or indices that
// the one before assigned. A model's shape is shared by its instances, and an instance may sit in
// several nodes yet yields one blocker record.
const char kStBuildFile[] = "StBuild";
// Marks an offset or index not assigned yet. It equals ST_NO_KEY, so ground cover uses it as its
// key as well.
const u32 kUnset = 0xFFFFFFFFu;
// A node holds this many instances before it splits.
const u32 kNodeFill = 5;
// Splits stop this deep: instances of no area at one spot would otherwise split forever.
const u32 kMaxDepth = 40;

// A point is inside where n . x + d <= 0. LoadParts copies 16 bytes straight into this, so it must
// stay four packed floats.
struct Plane {
    float n[3], d;
};
struct Part {
    u32 flags;
    std::vector<Plane> planes;
};
// Shared by the instances of one name. The hull holds the corners of all parts in model space and
// is worked out once, at the first placement; shapeOffset is set when the shape is written.
struct Model {
    std::u16string name;
    HFile collision = nullptr;
    u32 shapeOffset = kUnset;
    std::vector<Part> parts;
    bool hullMade = false;
    std::vector<Vec3> hull;
};
// The rows take model space to the world and are inverted only on writing. The rect is the
// footprint on the map, as min x, min y, max x, max y.
struct Instance {
    u32 blocker = kUnset;
    Model* model;
    float rect[4];
    Vec3 position, forward, up;
    float scale;
    u32 key;
    float rows[3][4];
};
// Children are indices, since the node vector moves as it grows; a node has both or none. The
// split axis is not stored: it is x at the root and alternates with depth.
struct Node {
    int lower = -1, upper = -1;
    u32 offset = kUnset;
    float split;
    float rect[4];
    std::vector<Instance*> instances;
};

// Owns the models and instances, while the nodes merely point at them. The three output arrays
// belong to the caller.
struct Builder {
    std::unordered_map<std::u16string, Model*> byName;
    std::vector<Model*> models;  // creation order
    std::vector<Instance*> instances;
    std::vector<Node> nodes;
    Array<u8>* tree;
    Array<u8>* blockers;
    Array<u8>* shapes;

    ~Builder() {
        for (Model* m : models) {
            HandleCloseSafe(m->collision);
            delete m;
        }
        for (Instance* i : instances) delete i;
    }
};

void PutU32(Array<u8>* out, u32 v) {
    u32 at = out->count;
    out->GrowCount(at + 4, false);
    // The data pointer is read after growing, because growing may move the array.
    OsStoreLe32(out->data + at, v);
}
void PutF32(Array<u8>* out, float f) {
    u32 v;
    memcpy(&v, &f, 4);
    PutU32(out, v);
}

// Names that differ only in the case of a-z share one model; other letters are left as they are.
std::u16string Key(const wchar* name) {
    std::u16string key = name;
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z') c = (char16_t)(c - 32);
    return key;
}

Model* FindModel(Builder* b, const wchar* name) {
    std::u16string key = Key(name);
    auto found = b->byName.find(key);
    if (found != b->byName.end()) return found->second;
    auto* m = new Model();
    m->name = name;
    u32 error = 0;
    m->collision = ModelOpenCollisionData(name, &error);
    // The entry is stored even when no collision data was opened, so later instances of that name
    // find the same model without parts.
    b->byName.emplace(key, m);
    b->models.push_back(m);
    return m;
}

void LoadParts(Model* m) {
    Array<u32> kinds, counts;
    Array<ModelRecord16> records;
    ModelReadCollisionShapes(m->collision, &kinds, &counts, &records);
    if (kinds.count != counts.count) EdAssertFail("kinds.count == counts.count", kStBuildFile, __LINE__);
    // The planes of all parts lie in one run, and this index carries on from part to part: counts
    // of 6 and 4 take records 0 to 5 and 6 to 9.
    u32 at = 0;
    for (u32 i = 0; i < kinds.count; i++) {
        Part part;
        // Keeps the two state bits and the two kind bits.
        part.flags = kinds.data[i] & 0xF;
        for (u32 k = 0; k < counts.data[i] && at < records.count; k++, at++) {
            Plane p;
            memcpy(&p, records.data[at].words, 16);
            part.planes.push_back(p);
        }
        m->parts.push_back(part);
    }
}

double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross3(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The corners of a convex part: the points on three of its planes that lie inside the rest.
void PartVertices(const Part& part, std::vector<Vec3>* out) {
    const std::vector<Plane>& p = part.planes;
    size_t n = p.size();
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            for (size_t k = j + 1; k < n; k++) {
                const double a[3] = {p[i].n[0], p[i].n[1], p[i].n[2]}, b[3] = {p[j].n[0], p[j].n[1], p[j].n[2]},
                             c[3] = {p[k].n[0], p[k].n[1], p[k].n[2]};
                double bc[3], ca[3], ab[3];
                Cross3(b, c, bc);
                Cross3(c, a, ca);
                Cross3(a, b, ab);
                double det = Dot3(a, bc);
                // Near-parallel planes have no usable common point. The negated test also skips a
                // NaN. Of the 20 triples of a box, 12 hold two opposite faces and drop out here,
                // leaving the 8 corners.
                if (!(fabs(det) >= 0.01)) continue;
                // n . x + d = 0 on all three.
                double x[3];
                // Cramer's rule with cross products: the planes x = 1, y = 1 and z = 1 have d = -1
                // and a determinant of 1, which gives (1, 1, 1).
                for (int q = 0; q < 3; q++) x[q] = (-p[i].d * bc[q] - p[j].d * ca[q] - p[k].d * ab[q]) / det;
                if (!isfinite(x[0]) || !isfinite(x[1]) || !isfinite(x[2])) continue;
                bool outside = false;
                // The margin of 0.01 keeps rounding from rejecting a corner by the very planes it
                // lies on. Where more than three planes meet, a corner is added repeatedly, which
                // does not change the rectangle.
                for (size_t m = 0; m < n && !outside; m++)
                    outside = p[m].n[0] * x[0] + p[m].n[1] * x[1] + p[m].n[2] * x[2] + p[m].d > 0.01;
                if (!outside) out->push_back({(float)x[0], (float)x[1], (float)x[2]});
            }
}

bool PlaceInstance(Instance* inst) {
    const f32 pos[3] = {inst->position.x, inst->position.y, inst->position.z};
    const f32 fwd[3] = {inst->forward.x, inst->forward.y, inst->forward.z};
    const f32 up[3] = {inst->up.x, inst->up.y, inst->up.z};
    ModelPlacementRows(pos, fwd, up, inst->scale, inst->rows);
    inst->rect[0] = inst->rect[1] = INFINITY;
    inst->rect[2] = inst->rect[3] = -INFINITY;
    Model* m = inst->model;
    if (!m->hullMade) {
        // Set before the work so that a failure is not retried; the emptied hull then rejects the
        // model's later instances.
        m->hullMade = true;
        for (const Part& part : m->parts) {
            size_t before = m->hull.size();
            PartVertices(part, &m->hull);
            // One part without corners, such as one with fewer than three planes, rules out the
            // whole model.
            if (m->hull.size() == before) {
                m->hull.clear();
                return false;
            }
        }
    }
    if (m->hull.empty()) return false;
    const float(*r)[4] = inst->rows;
    // The corners are transformed, not a box around them, so the rectangle fits the turned model
    // closely.
    for (const Vec3& v : m->hull) {
        float x = r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z + r[0][3];
        float y = r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z + r[1][3];
        inst->rect[0] = fminf(inst->rect[0], x);
        inst->rect[1] = fminf(inst->rect[1], y);
        inst->rect[2] = fmaxf(inst->rect[2], x);
        inst->rect[3] = fmaxf(inst->rect[3], y);
    }
    return isfinite(inst->rect[0]) && isfinite(inst->rect[1]) && isfinite(inst->rect[2]) && isfinite(inst->rect[3]);
}

float Area(const float r[4]) { return (r[2] - r[0]) * (r[3] - r[1]); }

// Declared ahead because Insert, Split and Distribute call one another.
void Insert(Builder* b, Instance* inst, int node, u32 axis, u32 depth);

void Distribute(Builder* b, Instance* inst, int node, u32 axis, u32 depth) {
    const Node& n = b->nodes[node];
    float lo = inst->rect[axis], hi = inst->rect[axis + 2];
    // Copied out because the inserts below may grow the node vector, after which n would dangle.
    int lower = n.lower, upper = n.upper;
    float split = n.split;
    // With a split at 100, a rectangle from 100 to 120 goes to the upper child, 80 to 120 to both,
    // and 60 to 100 to the lower.
    if (lo >= split) {
        Insert(b, inst, upper, axis ^ 1, depth + 1);
    } else if (hi > split) {
        Insert(b, inst, lower, axis ^ 1, depth + 1);
        Insert(b, inst, upper, axis ^ 1, depth + 1);
    } else {
        Insert(b, inst, lower, axis ^ 1, depth + 1);
    }
}

void Split(Builder* b, int node, u32 axis, u32 depth) {
    Node lower, upper;
    const Node& n = b->nodes[node];
    for (int i = 0; i < 4; i++) lower.rect[i] = upper.rect[i] = n.rect[i];
    lower.rect[axis + 2] = n.split;
    upper.rect[axis] = n.split;
    u32 other = axis ^ 1;
    // The children divide along the other axis, so their split is the middle of that side. A root
    // of 100 by 80 splits at x = 50, its children at y = 40.
    lower.split = upper.split = 0.5f * (n.rect[other] + n.rect[other + 2]);
    // n must not be used from here on: adding nodes may move the vector.
    b->nodes.push_back(lower);
    b->nodes.push_back(upper);
    b->nodes[node].lower = (int)b->nodes.size() - 2;
    b->nodes[node].upper = (int)b->nodes.size() - 1;
    std::vector<Instance*> held;
    // The list is emptied first, then handed down whatever the size of each instance; Insert
    // decides anew in the child whether it stays there.
    held.swap(b->nodes[node].instances);
    for (Instance* inst : held) Distribute(b, inst, node, axis, depth);
}

void Insert(Builder* b, Instance* inst, int node, u32 axis, u32 depth) {
    const Node& n = b->nodes[node];
    // The comparisons also fail on NaN, so a rectangle with one does not get into the tree
    // unnoticed.
    if (!(inst->rect[0] <= inst->rect[2] && inst->rect[1] <= inst->rect[3]) ||
        !(n.rect[0] <= n.rect[2] && n.rect[1] <= n.rect[3]))
        EdAssertFail("rect min <= max", "RtlMath", __LINE__);
    bool split = n.lower >= 0 || n.instances.size() >= kNodeFill;
    // Only an instance of at most a quarter of the node's area goes down. In a node of 100 by 80,
    // one of 50 by 40 (2000 of 8000) does, while one of 60 by 40 stays, even if the node already
    // holds five.
    if (split && depth < kMaxDepth && Area(inst->rect) <= 0.25f * Area(n.rect)) {
        // Split may move the vector, so the code after it uses the node's index and not n.
        if (n.lower < 0) Split(b, node, axis, depth);
        Distribute(b, inst, node, axis, depth);
        return;
    }
    b->nodes[node].instances.push_back(inst);
}

// Depth first from the root, each node's upper subtree before its lower one.
template <class F>
void Visit(Builder* b, int node, F f) {
    f(b->nodes[node]);
    int upper = b->nodes[node].upper, lower = b->nodes[node].lower;
    if (upper >= 0) Visit(b, upper, f);
    if (lower >= 0) Visit(b, lower, f);
}

// A shape is its part count, a table of part offsets, then each part's flags, plane count and
// planes. Walking the tree rather than the model list leaves out models with no instance placed.
void WriteShapes(Builder* b) {
    Array<u8>* out = b->shapes;
    Visit(b, 0, [&](Node& n) {
        for (Instance* inst : n.instances) {
            Model* m = inst->model;
            if (m->shapeOffset != kUnset) continue;
            m->shapeOffset = out->count;
            PutU32(out, (u32)m->parts.size());
            u32 table = out->count;
            // Room for the table, filled in once each part's position is known.
            for (size_t k = 0; k < m->parts.size(); k++) PutU32(out, 0);
            for (size_t k = 0; k < m->parts.size(); k++) {
                // Offsets count from the start of the block, not of the shape. In a first shape of
                // two parts the table is at 4 and part one at 12; with 6 planes that takes 8 + 96
                // bytes, so part two is at 116.
                OsStoreLe32(out->data + table + 4 * k, out->count);
                const Part& part = m->parts[k];
                PutU32(out, part.flags);
                PutU32(out, (u32)part.planes.size());
                for (const Plane& p : part.planes) {
                    PutF32(out, p.n[0]);
                    PutF32(out, p.n[1]);
                    PutF32(out, p.n[2]);
                    PutF32(out, p.d);
                }
            }
        }
    });
}

// The world-to-local rows of a placement; the rows as they are when they do not invert.
void InvertAffine(const float m[3][4], float out[3][4]) {
    double a[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) a[r][c] = m[r][c];
    // The adjugate, that is the cofactors already transposed; divided by the determinant it is the
    // inverse.
    double adj[3][3] = {{a[1][1] * a[2][2] - a[1][2] * a[2][1], a[0][2] * a[2][1] - a[0][1] * a[2][2],
                         a[0][1] * a[1][2] - a[0][2] * a[1][1]},
                        {a[1][2] * a[2][0] - a[1][0] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
                         a[0][2] * a[1][0] - a[0][0] * a[1][2]},
                        {a[1][0] * a[2][1] - a[1][1] * a[2][0], a[0][1] * a[2][0] - a[0][0] * a[2][1],
                         a[0][0] * a[1][1] - a[0][1] * a[1][0]}};
    double det = a[0][0] * adj[0][0] + a[0][1] * adj[1][0] + a[0][2] * adj[2][0];
    if (!(det > 1e-8)) {
        memcpy(out, m, sizeof(float) * 12);
        return;
    }
    for (int r = 0; r < 3; r++) {
        double t = 0;
        for (int c = 0; c < 3; c++) {
            double v = adj[r][c] / det;
            out[r][c] = (float)v;
            // The new translation is minus the inverse times the old one. Scale 2 with translation
            // 10 gives 0.5 and -5, so world 14 maps to local 2.
            t -= v * m[c][3];
        }
        out[r][3] = (float)t;
    }
}

void WriteBlockers(Builder* b) {
    Array<u8>* out = b->blockers;
    Visit(b, 0, [&](Node& n) {
        for (Instance* inst : n.instances) {
            // An instance lying across a split is met in several nodes; the first visit writes its
            // record and the others reuse the index.
            if (inst->blocker != kUnset) continue;
            if (out->count % ST_BLOCKER_BYTES) EdAssertFail("count % 56 == 0", kStBuildFile, __LINE__);
            inst->blocker = out->count / ST_BLOCKER_BYTES;
            if (inst->model->shapeOffset == kUnset) EdAssertFail("shapeOffset set", kStBuildFile, __LINE__);
            // The record is 4 bytes of shape offset, 48 of rows and 4 of key, which must add up to
            // ST_BLOCKER_BYTES for the index above to hold.
            PutU32(out, inst->model->shapeOffset);
            float rows[3][4];
            InvertAffine(inst->rows, rows);
            for (const auto& row : rows)
                for (float v : row) PutF32(out, v);
            PutU32(out, inst->key);
        }
    });
}

// Two walks: the first writes the nodes with empty links and notes their offsets, the second fills
// in the links, as a child's offset is unknown when its parent is written.
void WriteTree(Builder* b) {
    Array<u8>* out = b->tree;
    Visit(b, 0, [&](Node& n) {
        if (n.offset != kUnset) EdAssertFail("node unwritten", kStBuildFile, __LINE__);
        n.offset = out->count;
        PutU32(out, 0);
        PutU32(out, 0);
        PutF32(out, n.split);
        // A node takes 16 bytes plus 4 per instance, so after a root holding two the next node
        // starts at 24.
        PutU32(out, (u32)n.instances.size());
        for (Instance* inst : n.instances) {
            if (inst->blocker == kUnset) EdAssertFail("blocker set", kStBuildFile, __LINE__);
            PutU32(out, inst->blocker);
        }
    });
    Visit(b, 0, [&](Node& n) {
        if (n.offset == kUnset) EdAssertFail("node written", kStBuildFile, __LINE__);
        // 0 can stand for no child because the root is at offset 0 and is no node's child. This
        // relies on the tree array being empty at the start.
        OsStoreLe32(out->data + n.offset, n.lower >= 0 ? b->nodes[n.lower].offset : 0);
        OsStoreLe32(out->data + n.offset + 4, n.upper >= 0 ? b->nodes[n.upper].offset : 0);
    });
}

void PutChunk(u32 tag, const Array<u8>& bytes, Array<u8>* out) {
    MsChunkBegin(MS_LEVEL_BLOATED, tag, bytes.count, nullptr, out);
    u32 at = out->count;
    out->GrowCount(at + bytes.count, false);
    // An empty block is written as a bare header; its data pointer may be null and must not reach
    // memcpy.
    if (bytes.count) memcpy(out->data + at, bytes.data, bytes.count);
}

}  // namespace

void StBuildBlockers(const Props* props, ZnGroundCover* groundCover, const float rect[4], Array<u8>* tree,
                     Array<u8>* blockers, Array<u8>* shapes) {
    Builder b;
    b.tree = tree;
    b.blockers = blockers;
    b.shapes = shapes;
    // The props' instances, then the ground cover's from level 1 on (those without a width
    // left out).
    std::vector<PropSightRecord> records;
    if (props) PropsCollectSightData(props, &records);
    Array<ZnShape> cover;
    if (groundCover) ZnGetShapes(groundCover, 1, 1, &cover);
    for (const PropSightRecord& r : records) {
        // Tested before FindModel, so a model used just by such props is not opened.
        if (r.flags & PROP_NO_SIGHT) continue;
        auto* inst = new Instance();
        inst->model = FindModel(&b, r.name);
        inst->position = r.position;
        inst->forward = r.forward;
        inst->up = r.up;
        inst->scale = r.scale;
        inst->key = r.id;
        b.instances.push_back(inst);
    }
    // Ground cover stands upright whatever its yaw.
    for (u32 i = 0; i < cover.count; i++) {
        const ZnShape& r = cover.data[i];
        auto* inst = new Instance();
        inst->model = FindModel(&b, r.name);
        inst->position = {r.position[0], r.position[1], r.position[2]};
        inst->forward = {0, 1, 0};
        inst->up = {r.up[0], r.up[1], r.up[2]};
        inst->scale = r.scale;
        inst->key = kUnset;
        b.instances.push_back(inst);
    }
    // Parts are loaded per model, after all instances are gathered, so a model placed many times
    // is read once.
    for (Model* m : b.models)
        if (m->collision) LoadParts(m);
    Node root;
    for (int i = 0; i < 4; i++) root.rect[i] = rect[i];
    // The root splits at the middle of x, which matches axis 0 in the Insert call below.
    root.split = 0.5f * (rect[0] + rect[2]);
    b.nodes.push_back(root);
    // Instances without parts or without a finite rectangle are left out of the tree and hence of
    // all three blocks; the Builder still deletes them.
    for (Instance* inst : b.instances)
        if (!inst->model->parts.empty() && PlaceInstance(inst)) Insert(&b, inst, 0, 0, 0);
    WriteShapes(&b);
    WriteBlockers(&b);
    WriteTree(&b);
}

bool StBloat(const MapBloatContext* inputs, u32 size, const u8* data, MsProgress*, Array<u8>* out) {
    if ((size && !data) || !out) EdAssertFail("(data || !size) && out", kStBuildFile, __LINE__);
    const u8* cursor = data;
    const u8* end = data + size;
    // The size is tested first, so the two header words are not read past the end.
    if (size < 8 || OsLoadLe32(cursor) != ST_MAGIC || OsLoadLe32(cursor + 4) != ST_VERSION) {
        LogPrintf(2, "Sight: the section to bloat is not recognised");
        return false;
    }
    u32 at = out->count;
    out->GrowCount(at + 8, false);
    memcpy(out->data + at, cursor, 8);
    cursor += 8;
    Array<u8> tree, blockers, shapes;
    tree.growStep = blockers.growStep = shapes.growStep = 256;
    StBuildBlockers(inputs->props, inputs->groundCover, inputs->params.rect, &tree, &blockers, &shapes);
    PutChunk(0, tree, out);
    PutChunk(1, blockers, out);
    PutChunk(2, shapes, out);
    // Only the header and the end marker are taken from the input; the blocks come from the props
    // and the ground cover.
    if (!MsChunkRead(MS_LEVEL_STRIPPED, &cursor, end, 255, nullptr)) {
        LogPrintf(2, "Sight: the section to bloat has no end");
        return false;
    }
    MsChunkBegin(MS_LEVEL_BLOATED, 255, 0, nullptr, out);
    return true;
}
