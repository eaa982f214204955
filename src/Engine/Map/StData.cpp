// The Sight section as the client loads it, and the segment query. The section comes with
// downloaded maps: the tree, the blocker records and the shapes are checked when they are read
// (offsets and indices inside their data, every tree node reached once, from a lower offset),
// so that the query walks only what holds together.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/St.h"
#include "Engine/Services/MsChunk.h"
#include "Host/Os/OsEndian.h"

namespace {

const char kStDataFile[] = "StData";

// Returns false so that a caller can log and clear its ok flag in one statement.
bool Fail(const char* what) {
    LogPrintf(2, "Sight: %s", what);
    return false;
}

// Does no bounds check of its own: outside the checks below, an offset must come from data that
// ShapeFits or TreeFits has already passed.
u32 Word(const std::vector<u8>& bytes, u64 at) { return OsLoadLe32(bytes.data() + at); }

// A shape is a part count followed by that many part offsets, which count from the start of the
// shape bytes and not from the shape. A part is a flags word, a plane count and 16 bytes a plane.
// ClipPart and TestNode read these without further checks, so a shape must pass here first.
bool ShapeFits(const std::vector<u8>& shapes, u32 offset) {
    u64 size = shapes.size();
    // The sums are done in 64 bits: in 32 bits an offset near 0xFFFFFFFF, or a count of 0x40000000
    // times 4, would wrap to a small number and pass.
    if ((u64)offset + 4 > size) return false;
    u32 parts = Word(shapes, offset);
    if ((u64)offset + 4 + 4ull * parts > size) return false;
    for (u32 i = 0; i < parts; i++) {
        u32 part = Word(shapes, offset + 4 + 4ull * i);
        if ((u64)part + 8 > size) return false;
        u32 planes = Word(shapes, part + 4);
        if ((u64)part + 8 + 16ull * planes > size) return false;
    }
    return true;
}

// The nodes lie one after another from offset 0; each child is a later node reached once.
bool TreeFits(const std::vector<u8>& tree, u32 blockers) {
    u64 size = tree.size();
    if (size == 0) return true;
    std::unordered_map<u32, u32> starts;  // node offset -> times referenced
    for (u64 at = 0; at < size;) {
        if (at + 16 > size) return false;
        u32 count = Word(tree, at + 12);
        if (at + 16 + 4ull * count > size) return false;
        for (u32 i = 0; i < count; i++)
            if (Word(tree, at + 16 + 4ull * i) >= blockers) return false;
        starts[(u32)at] = 0;
        // A node with two blockers takes 16 + 8 = 24 bytes, so after a node at 0 the next must
        // start at 24.
        at += 16 + 4ull * count;
    }
    for (auto& node : starts) {
        for (int k = 0; k < 2; k++) {
            u32 child = Word(tree, node.first + 4ull * k);
            // Zero can mean "no child" because offset 0 is the root, which is nobody's child.
            if (!child) continue;
            auto found = starts.find(child);
            // Children at higher offsets rule out cycles, so Descend must end; the count refuses a
            // second parent, so no subtree is walked along two paths.
            if (child <= node.first || found == starts.end() || found->second++) return false;
        }
    }
    return true;
}

// Lives for one StQueryLine call and borrows the caller's from, to and fraction pointers. The
// fraction is the running minimum over the parts hit so far.
struct Query {
    StSight* sight;
    const float* from;
    const float* to;
    u32 flags;
    u32 stamp;
    float radius;
    float* fraction;
};

// Takes a point into the blocker's space, the fourth column being the offset. The map is affine,
// so a fraction along the local segment is the same fraction along the original one.
void Local(const float rows[3][4], const float p[3], float out[3]) {
    for (int r = 0; r < 3; r++) out[r] = rows[r][0] * p[0] + rows[r][1] * p[1] + rows[r][2] * p[2] + rows[r][3];
}

// Clips the segment a to b against a convex part whose planes have their positive side outside.
// tmin collects the latest entry and tmax the earliest exit; on a hit, the entry fraction goes to
// hit.
bool ClipPart(const std::vector<u8>& shapes, u32 part, const float a[3], const float b[3], float radius, float* hit) {
    u32 planes = Word(shapes, part + 4);
    float tmin = -1, tmax = 1;
    bool startOut = false, endOut = false;
    float move[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    for (u32 i = 0; i < planes; i++) {
        const u8* p = shapes.data() + part + 8 + 16ull * i;
        // Taking the radius off d moves the plane outward by that much, so a swept sphere can be
        // tested as a plain segment.
        float nx = MsLoadF32(p), ny = MsLoadF32(p + 4), nz = MsLoadF32(p + 8), d = MsLoadF32(p + 12) - radius;
        float da = nx * a[0] + ny * a[1] + nz * a[2] + d, db = nx * b[0] + ny * b[1] + nz * b[2] + d;
        // One plane with both ends outside it is enough to separate the segment from a convex
        // part.
        if (da > 0 && db > 0) return false;
        if (da > 0) startOut = true;
        if (db > 0) endOut = true;
        // With a radius, planes the segment runs along or away from do not clip, though they have
        // already counted for startOut and endOut.
        if (radius > 0 && !(nx * move[0] + ny * move[1] + nz * move[2] < 0)) continue;
        if (da >= 0 || db >= 0) {
            if (da <= db) {
                float t = (da + 1e-8f) / (da - db);
                if (t < tmax) tmax = t;
            } else {
                // An entry with da = 3 and db = -1 gives t = 3 / 4 = 0.75. The small bias moves
                // the entry slightly towards the start.
                float t = (da - 1e-8f) / (da - db);
                if (t > tmin) tmin = t;
            }
        }
    }
    // A sphere that already touches the part at its start hits at once. Without a radius, a
    // segment that starts inside falls through to the final return and does not hit the part.
    if (radius > 0 && !startOut) {
        *hit = 0;
        return true;
    }
    // If the end lies inside, an entry is enough; if it lies outside, the entry must come before
    // the exit. The bias can push tmin just below 0, hence the clamp.
    if (startOut && (tmin < tmax || !endOut) && tmin > -1) {
        *hit = tmin > 0 ? tmin : 0;
        return true;
    }
    return false;
}

void TestNode(Query* q, u32 node) {
    StSight* sight = q->sight;
    const StBlockerSet* set = sight->set;
    const std::vector<u8>& tree = set->tree;
    u32 count = Word(tree, node + 12);
    for (u32 k = 0; k < count; k++) {
        u32 i = Word(tree, node + 16 + 4ull * k);
        // A blocker may be listed in several nodes; the stamp makes one query test it once. This
        // writes to the sight, so two queries must not run on one sight at the same time.
        if (sight->stamps[i] == q->stamp) continue;
        sight->stamps[i] = q->stamp;
        const StBlocker& blocker = set->blockers[i];
        float a[3], b[3];
        Local(blocker.rows, q->from, a);
        Local(blocker.rows, q->to, b);
        u32 state = sight->states[i];
        u32 parts = Word(set->shapes, blocker.shape);
        for (u32 p = 0; p < parts; p++) {
            u32 part = Word(set->shapes, blocker.shape + 4 + 4ull * p);
            u32 flags = Word(set->shapes, part);
            // A part counts when it shares at least one kind bit with the query.
            if (!(flags & q->flags & ST_PART_KINDS)) continue;
            // Parts tied to a state are skipped unless the blocker is in it. States start at 0, so
            // neither sort blocks until StSetBlockerState is called.
            if ((flags & ST_PART_STATE_1) && state != 1) continue;
            if ((flags & ST_PART_STATE_2) && state != 2) continue;
            float hit = 1;
            if (ClipPart(set->shapes, part, a, b, q->radius, &hit) && hit < *q->fraction) *q->fraction = hit;
        }
    }
}

// A stretch of the segment still to be taken through the subtree at node. While swept is set, the
// query radius widens the split test.
struct Pending {
    u32 node;
    float p[3], q[3];
    u32 axis;
    bool swept;
};

// Walks the tree with its own stack, so the depth of a loaded tree does not use up the call stack.
// The order of visits does not matter, since TestNode keeps the smallest fraction.
void Descend(Query* query, u32 root) {
    const std::vector<u8>& tree = query->sight->set->tree;
    std::vector<Pending> stack;
    Pending first = {root,
                     {query->from[0], query->from[1], query->from[2]},
                     {query->to[0], query->to[1], query->to[2]},
                     0,
                     query->radius > 0};
    stack.push_back(first);
    while (!stack.empty()) {
        Pending w = stack.back();
        stack.pop_back();
        for (;;) {
            TestNode(query, w.node);
            u32 lower = Word(tree, w.node), upper = Word(tree, w.node + 4);
            float split = MsLoadF32(tree.data() + w.node + 8);
            float u = w.p[w.axis] - split, v = w.q[w.axis] - split;
            // The split axis alternates between coordinates 0 and 1 from level to level and is not
            // stored in the node.
            u32 axis = w.axis ^ 1;
            float r = w.swept ? query->radius : 0;
            if (u > r && v > r) {
                if (!upper) break;
                w.node = upper;
                w.axis = axis;
                continue;
            }
            // Without a radius, a stretch lying exactly on the split goes to the lower child
            // alone.
            if (u <= -r && v <= -r) {
                if (!lower) break;
                w.node = lower;
                w.axis = axis;
                continue;
            }
            // The segment crosses the split (or comes within the radius of it): the half on
            // each side goes on in that side's child.
            float m[3];
            // With u = 3 and v = -1, t is 0.75 and m lies three quarters along. When u equals v
            // there is no crossing point: m stays unset and both children get the whole stretch.
            if (u != v) {
                float t = u / (u - v);
                for (int i = 0; i < 3; i++) m[i] = w.p[i] + t * (w.q[i] - w.p[i]);
            }
            Pending lo = w, hi = w;
            lo.axis = hi.axis = axis;
            lo.swept = hi.swept = false;
            if (u != v) {
                // Here the stretch starts on the upper side, so the upper half keeps p and the
                // lower half keeps q.
                if (u >= v) {
                    memcpy(lo.p, m, sizeof m);
                    memcpy(hi.q, m, sizeof m);
                } else {
                    memcpy(lo.q, m, sizeof m);
                    memcpy(hi.p, m, sizeof m);
                }
            }
            lo.node = lower;
            hi.node = upper;
            if (lower) stack.push_back(lo);
            if (!upper) break;
            w = hi;
        }
    }
}

}  // namespace

StSight* StCreate(const u32 guid[4], const float rect[4]) {
    auto* sight = new StSight();
    sight->set = new StBlockerSet();
    memcpy(sight->set->guid, guid, sizeof sight->set->guid);
    memcpy(sight->set->rect, rect, sizeof sight->set->rect);
    return sight;
}

void StDestroy(StSight* sight) {
    if (!sight) EdAssertFail("sight", kStDataFile, __LINE__);
    delete sight->set;
    delete sight;
}

// Returns a sight that the caller frees with StDestroy, or null after freeing the partly filled
// one.
StSight* StImport(const u32 guid[4], const float rect[4], u32 size, const u8* data) {
    if (size && !data) EdAssertFail("data || !size", kStDataFile, __LINE__);
    StSight* sight = StCreate(guid, rect);
    StBlockerSet* set = sight->set;
    const u8* cursor = data;
    const u8* end = data + size;
    // After MsChunkRead the cursor stands at the payload, which is copied out and stepped over, so
    // the chunks must be asked for in stream order: 0, 1, 2 and then the empty 255.
    auto chunk = [&](u32 tag, std::vector<u8>* into) {
        u32 length = 0;
        if (!MsChunkRead(MS_LEVEL_BLOATED, &cursor, end, tag, &length)) return false;
        into->assign(cursor, cursor + length);
        cursor += length;
        return true;
    };
    std::vector<u8> records;
    bool ok = true;
    // The size test comes first, so the two header words are not read from a shorter or null
    // buffer.
    if (size < 8 || OsLoadLe32(data) != ST_MAGIC || OsLoadLe32(data + 4) != ST_VERSION) {
        ok = Fail("section header not recognised");
    } else {
        cursor += 8;
        if (!chunk(0, &set->tree) || !chunk(1, &records) || !chunk(2, &set->shapes)) ok = Fail("section cut short");
    }
    if (ok && records.size() % ST_BLOCKER_BYTES) ok = Fail("blocker records cut short");
    if (ok) {
        u32 count = (u32)(records.size() / ST_BLOCKER_BYTES);
        set->blockers.resize(count);
        for (u32 i = 0; i < count && ok; i++) {
            const u8* r = records.data() + (size_t)i * ST_BLOCKER_BYTES;
            StBlocker& b = set->blockers[i];
            b.shape = OsLoadLe32(r);
            for (int row = 0; row < 3; row++)
                for (int col = 0; col < 4; col++) b.rows[row][col] = MsLoadF32(r + 4 + 16 * row + 4 * col);
            b.key = OsLoadLe32(r + 52);
            if (!ShapeFits(set->shapes, b.shape)) ok = Fail("blocker shape outside the shapes");
            // Blockers without a key are left out, so StSetBlockerState cannot reach them.
            if (b.key != ST_NO_KEY) set->keys.emplace(b.key, i);
        }
        if (ok && !TreeFits(set->tree, count)) ok = Fail("tree nodes do not hold together");
    }
    u32 length = 0;
    if (ok && !(MsChunkRead(MS_LEVEL_BLOATED, &cursor, end, 255, &length) && length == 0)) ok = Fail("end missing");
    if (!ok) {
        StDestroy(sight);
        return nullptr;
    }
    // Both arrays are indexed by blocker number. Stamp 0 means "not tested yet", which is why
    // StQueryLine does not use 0 as a stamp.
    sight->stamps.assign(set->blockers.size(), 0);
    sight->states.assign(set->blockers.size(), 0);
    return sight;
}

// Returns true when something blocks before the end and leaves the nearest hit in fraction, 0
// being from and 1 being to. Flags of 0 select kind 8.
bool StQueryLine(StSight* sight, const float from[3], const float to[3], u32 flags, float* fraction, float radius) {
    if (!sight) {
        EdAssertFail("sight", kStDataFile, __LINE__);
        return false;
    }
    // On this path fraction is not written, so the caller must go by the return value.
    if (sight->set->tree.empty()) return false;
    Query q = {sight, from, to, flags ? flags : 8, ++sight->counter, radius, fraction};
    if (q.stamp == 0) {
        // The counter wrapped: no stamp may still hold the new one.
        std::fill(sight->stamps.begin(), sight->stamps.end(), 0);
        q.stamp = ++sight->counter;
    }
    *fraction = 1;
    Descend(&q, 0);
    return *fraction < 1;
}

// An unknown key is ignored. The new state takes effect from the next query, because TestNode
// reads it afresh.
void StSetBlockerState(StSight* sight, u32 key, u32 state) {
    if (!sight) {
        EdAssertFail("sight", kStDataFile, __LINE__);
        return;
    }
    auto found = sight->set->keys.find(key);
    if (found == sight->set->keys.end()) return;
    sight->states[found->second] = state;
}
