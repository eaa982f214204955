// The portals of a built path map and its stored form. The trapezoids along each portal are
// chained top to bottom; a portal into another map registers its span, and a later map cuts its
// own portal trapezoids to the span its target registered, so both sides cover the same run.
// The writer lays the map out as the ten sub-chunks the path section's reader takes.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Map/PathBuilder.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"

namespace {

const double kTolerance = 0.01;

typedef IPath::IBuild::Trapezoid Trap;
typedef IPath::IBuild::QueryNode Node;

// A null side is unbounded and -1 means no portal; a cut side no longer counts, so clipped-off
// pieces drop out when ProcessPortals tags the trapezoids.
bool HasPortal(const PathBuildSegment* s, bool cut) { return s && !cut && s->portal != -1; }

void Put32(Array<u8>* out, u32 v) {
    u32 at = out->count;
    out->GrowCount(at + 4, false);
    OsStoreLe32(out->data + at, v);
}
void Put16(Array<u8>* out, u32 v) {
    u32 at = out->count;
    out->GrowCount(at + 2, false);
    OsStoreLe16(out->data + at, (u16)v);
}
void Put8(Array<u8>* out, u32 v) { out->Add((u8)v); }
void PutF32(Array<u8>* out, float v) {
    u32 at = out->count;
    out->GrowCount(at + 4, false);
    MsStoreF32(out->data + at, v);
}

}  // namespace

// ---- portals ----

Trap* PathBuilder::ClipToPortalExtent(u32 portal, bool leftSide, Trap* t) {
    // The target map registered its span under the portal's id and its own number, so id 3 leading
    // to map 2 looks up 3 | 2 << 16. The result is the piece the span keeps, or t itself when
    // nothing was split off.
    const PathBuildPortal& r = portals_[portal];
    auto found = extents_ ? extents_->find((u32)r.id | (u32)r.target << 16) : PathPortalExtents::iterator();
    if (!extents_ || found == extents_->end()) return t;
    const PathPortalExtent& e = found->second;
    // y grows upward. A span of 10 to 4 against a trapezoid of 12 to 6 overlaps from 10 to 6: the
    // piece from 12 to 10 is cut off and the bottom needs no split.
    double top = std::min(e.topY, t->topY), bottom = std::max(e.bottomY, t->bottomY);
    auto cutSide = [&](Trap* part) { (leftSide ? part->leftCut : part->rightCut) = true; };
    if (top < bottom) {
        cutSide(t);
        return t;
    }
    Trap *upper, *lower;
    if (top != t->topY) {
        AddVertex(e.topX, e.topY);
        SplitAtPoint(t, e.topX, e.topY, &upper, &lower);
        cutSide(upper);
        t = lower;
    }
    if (bottom != t->bottomY) {
        AddVertex(e.bottomX, e.bottomY);
        SplitAtPoint(t, e.bottomX, e.bottomY, &upper, &lower);
        cutSide(lower);
        t = upper;
    }
    return t;
}

// Gives a portal with trapezoids on both sides two records: the old one keeps side 0 and a copy at
// the end of the table takes side 1. A portal into another map may not have both, and fails the
// build.
void PathBuilder::SplitDualPortal(u32 index) {
    PathBuildPortal& r = portals_[index];
    if (r.target != map_) {
        const Trap* t = r.side[1].tags.front();
        LogPrintf(2, "Failure: Dual-sided portal singleton at (%f, %f)", (double)(float)t->topMin,
                  (double)(float)t->topY);
        Fail();
        return;
    }
    u32 n = (u32)portals_.size();
    // Copied before the table grows, since push_back may move the records and leave r dangling.
    PathBuildPortal copy = r;
    copy.side[0] = PathBuildPortal::Side();
    portals_[index].side[1] = PathBuildPortal::Side();
    // If just one of the two low bits is set, one record keeps the flags and the other gets 4:
    // with 1 the copy gets it, with 2 the old record. With 0 or 3 both keep them.
    u32 sides = portals_[index].flags & 3;
    if (sides == 1) copy.flags = 4;
    else if (sides == 2) portals_[index].flags = 4;
    // Side 1 holds the trapezoids with the portal on their left, so their leftPortal moves to the
    // copy's index.
    for (Trap* t : copy.side[1].tags) t->leftPortal = (u16)n;
    portals_.push_back(copy);
}

// The side must have at least one tagged trapezoid. The tags move to the end of refs_, and the
// side keeps the start and length of its run there, which Write stores.
void PathBuilder::ChainPortal(u32 index, u32 sideIndex) {
    PathBuildPortal& r = portals_[index];
    PathBuildPortal::Side& side = r.side[sideIndex];
    u32 a = (u32)refs_.size();
    refs_.insert(refs_.end(), side.tags.begin(), side.tags.end());
    side.tags.clear();
    if (refs_.size() - a > 1)
        std::stable_sort(refs_.begin() + a, refs_.end(), [](const Trap* p, const Trap* q) {
            return p->topY > q->topY || (p->topY == q->topY && p->topX > q->topX);
        });
    // The run from the top that has no gap.
    size_t end = a + 1;
    while (end < refs_.size() && fabs(refs_[end]->topY - refs_[end - 1]->bottomY) <= kTolerance) end++;
    // Heights of 10 to 7, 7 to 5 and 4 to 2 give a run of two: the gap from 5 to 4 exceeds the
    // tolerance, so the third leaves refs_.
    refs_.resize(end);
    side.count = (u32)(end - a);
    side.first = a;
    if (side.count >= PATH_BUILD_CHAIN_LIMIT) {
        LogPrintf(2, "Failure: Portal %u of path map %u runs along %u trapezoids (at most %u)", (u32)r.id, map_,
                  side.count, PATH_BUILD_CHAIN_LIMIT - 1);
        Fail();
        return;
    }
    if (r.target == map_ || !extents_) return;
    const Trap* first = refs_[a];
    const Trap* last = refs_[end - 1];
    PathPortalExtent e;
    // On side 1 the portal is the trapezoids' left edge, so the minimum x lies on it; on side 0 it
    // is the right edge and the maximum.
    e.topX = sideIndex == 1 ? first->topMin : first->topMax;
    e.topY = first->topY;
    e.bottomX = sideIndex == 1 ? last->bottomMin : last->bottomMax;
    e.bottomY = last->bottomY;
    // Keyed by this map's number, where ClipToPortalExtent looks through the target of a later
    // map's portal.
    extents_->emplace((u32)r.id | map_ << 16, e);
}

// Clipping comes before tagging, because a split replaces trapezoids and earlier tags would name
// unlinked records. The table keeps the input order, since a segment's portal number is an index
// into it.
void PathBuilder::ProcessPortals(const PathPortalDesc* portals, u32 count) {
    portals_.clear();
    for (u32 i = 0; i < count; i++) {
        PathBuildPortal p;
        p.target = portals[i].target;
        p.id = portals[i].id;
        p.flags = portals[i].sides;
        portals_.push_back(p);
    }
    // A prop map's portal trapezoids follow the span the map they lead to registered.
    if (map_ != 0) {
        for (Trap* t = head_; t;) {
            // Fetched first, as a split unlinks t and clears its links. The pieces go to the
            // list's tail, where this walk may meet them again: a cut side is then skipped, and a
            // piece already inside the span is not split.
            Trap* next = t->next;
            if (HasPortal(t->left, t->leftCut) && (u32)t->left->portal < portals_.size())
                t = ClipToPortalExtent((u32)t->left->portal, true, t);
            if (HasPortal(t->right, t->rightCut) && (u32)t->right->portal < portals_.size())
                ClipToPortalExtent((u32)t->right->portal, false, t);
            t = next;
        }
    }
    for (Trap* t = head_; t; t = t->next) {
        // 0xFFFF stands for no portal. A portal on a trapezoid's left tags side 1 and one on its
        // right side 0; ChainPortal relies on this to pick the edge.
        t->leftPortal = HasPortal(t->left, t->leftCut) ? (u16)t->left->portal : 0xFFFF;
        t->rightPortal = HasPortal(t->right, t->rightCut) ? (u16)t->right->portal : 0xFFFF;
        if (t->leftPortal != 0xFFFF && t->leftPortal < portals_.size())
            portals_[t->leftPortal].side[1].tags.insert(portals_[t->leftPortal].side[1].tags.begin(), t);
        if (t->rightPortal != 0xFFFF && t->rightPortal < portals_.size())
            portals_[t->rightPortal].side[0].tags.insert(portals_[t->rightPortal].side[0].tags.begin(), t);
    }
    for (u32 i = 0; i < portals_.size(); i++) {
        PathBuildPortal& r = portals_[i];
        if (failed_) {
            for (PathBuildPortal::Side& side : r.side) {
                side.tags.clear();
                side.count = 0;
            }
            continue;
        }
        if (!r.side[0].tags.empty() && !r.side[1].tags.empty()) {
            SplitDualPortal(i);
            // Looks at the same record again, now with one side left to chain or with the failure
            // branch to clear it. At i = 0 the unsigned wrap is undone by the loop's increment.
            i--;
            continue;
        }
        if (!r.side[0].tags.empty()) ChainPortal(i, 0);
        else if (!r.side[1].tags.empty()) ChainPortal(i, 1);
    }
}

// ---- output ----

void PathBuilder::Number(std::vector<QueryNode*> lists[3]) {
    // A number is the base of the node's kind plus its place in that kind's list, so the third
    // line node gets 2 and the first leaf PATH_REF_LEAF. The root is popped first and thus heads
    // its list, which lets Write store just its kind. The flag stops a node with several parents
    // from being listed twice.
    static const u32 kBase[3] = {0, PATH_REF_POINT, PATH_REF_LEAF};
    std::vector<Node*> stack;
    if (root_) stack.push_back(root_);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->flags & IPath::IBuild::NODE_NUMBERED) continue;
        n->flags |= IPath::IBuild::NODE_NUMBERED;
        n->number = kBase[n->kind] + (u32)lists[n->kind].size();
        lists[n->kind].push_back(n);
        if (n->kind == IPath::IBuild::NODE_LEAF) continue;
        for (Node* c : n->child)
            if (c) stack.push_back(c);
    }
}

bool PathBuilder::Write(u32 level, Array<u8>* out) {
    u32 counts[8] = {};
    MsChunkBegin(level, 0, 32, nullptr, out);
    // Kept as an offset because the buffer grows; the counts are filled in at the end, once they
    // are known.
    u32 countsAt = out->count;
    out->GrowCount(out->count + 32, true);

    // Seeds: the length field counts 16 bytes a seed while 8 follow; readers go by the count.
    counts[0] = (u32)seeds_.size();
    MsChunkBegin(level, 11, 16 * counts[0], nullptr, out);
    for (const PathSeed& s : seeds_) {
        PutF32(out, s.x);
        PutF32(out, s.y);
    }

    // Every point the graph names is a vertex; one computed a hair off a vertex it should
    // share is added here rather than left unnamed.
    visit_++;
    // The walk must finish before the vertices are counted and written, as the node chunks below
    // refer to them by index.
    std::vector<Node*> walk;
    if (root_) {
        root_->visit = visit_;
        walk.push_back(root_);
    }
    while (!walk.empty()) {
        Node* n = walk.back();
        walk.pop_back();
        if (n->kind == IPath::IBuild::NODE_LEAF) continue;
        if (n->kind == IPath::IBuild::NODE_LINE) {
            AddVertex(n->segment.x0, n->segment.y0);
            AddVertex(n->segment.x1, n->segment.y1);
        } else {
            AddVertex(n->x, n->y);
        }
        for (Node* c : n->child)
            if (c && c->visit != visit_) {
                c->visit = visit_;
                walk.push_back(c);
            }
    }
    u32 lengthAt = 0;
    counts[1] = (u32)vertices_.size();
    MsChunkBegin(level, 1, 0, &lengthAt, out);
    for (const IPath::CVertex& v : vertices_) {
        PutF32(out, (float)v.x);
        PutF32(out, (float)v.y);
    }
    MsChunkEnd(level, lengthAt, out);

    u32 index = 0;
    // Numbered in a pass of its own, since neighbour links can point forward in the list.
    for (Trap* t = head_; t; t = t->next) t->outputIndex = index++;
    counts[2] = index;
    MsChunkBegin(level, 2, 0, &lengthAt, out);
    bool infinite = false;
    for (Trap* t = head_; t; t = t->next) {
        for (Trap* n : {t->up[0], t->up[1], t->down[0], t->down[1]}) Put32(out, n ? n->outputIndex : PATH_NONE);
        Put16(out, t->leftPortal);
        Put16(out, t->rightPortal);
        float topY = (float)t->topY, bottomY = (float)t->bottomY;
        float topMin = (float)t->topMin, topMax = (float)t->topMax;
        float bottomMin = (float)t->bottomMin, bottomMax = (float)t->bottomMax;
        // Bounds that cross over are closed to no width or height: a topMin of 5 with a topMax of
        // 4.99 is written as 5 and 5.
        if (topMax < topMin) topMax = topMin;
        if (bottomMax < bottomMin) bottomMax = bottomMin;
        if (topY < bottomY) topY = bottomY;
        // A trapezoid still open to infinity fails the build, but is written all the same so that
        // the chunk stays complete.
        for (float v : {topY, bottomY, topMin, topMax, bottomMin, bottomMax})
            if (!isfinite(v)) infinite = true;
        for (float v : {topY, bottomY, topMin, topMax, bottomMin, bottomMax}) PutF32(out, v);
    }
    MsChunkEnd(level, lengthAt, out);
    if (infinite) {
        LogPrintf(2, "Failure: Infinite trapezoid bounds");
        Fail();
    }

    std::vector<Node*> lists[3];
    MsChunkBegin(level, 3, 1, nullptr, out);
    Put8(out, root_ ? (u32)root_->kind : (u32)IPath::IBuild::NODE_LEAF);
    Number(lists);
    auto ref = [](const Node* n) { return n ? n->number : PATH_NONE; };
    auto vertex = [&](double x, double y) {
        // FindVertex leaves v alone on a miss; the walk above has added the points of the nodes
        // listed here, so the lookup finds them.
        u32 v = 0;
        FindVertex(x, y, &v);
        return v;
    };
    counts[3] = (u32)lists[0].size();
    MsChunkBegin(level, 4, 16 * counts[3], nullptr, out);
    for (const Node* n : lists[0]) {
        Put32(out, vertex(n->segment.x0, n->segment.y0));
        Put32(out, vertex(n->segment.x1, n->segment.y1));
        Put32(out, ref(n->child[0]));
        Put32(out, ref(n->child[1]));
    }
    counts[4] = (u32)lists[1].size();
    MsChunkBegin(level, 5, 12 * counts[4], nullptr, out);
    for (const Node* n : lists[1]) {
        Put32(out, vertex(n->x, n->y));
        Put32(out, ref(n->child[0]));
        Put32(out, ref(n->child[1]));
    }
    counts[5] = (u32)lists[2].size();
    MsChunkBegin(level, 6, 4 * counts[5], nullptr, out);
    for (const Node* n : lists[2]) Put32(out, n->trapezoid ? n->trapezoid->outputIndex : 0);

    counts[7] = (u32)refs_.size();
    MsChunkBegin(level, 10, 4 * counts[7], nullptr, out);
    for (const Trap* t : refs_) Put32(out, t->outputIndex);

    counts[6] = (u32)portals_.size();
    MsChunkBegin(level, 9, 9 * counts[6], nullptr, out);
    for (const PathBuildPortal& p : portals_) {
        // SplitDualPortal has left at most one side in use, so a single run describes the record.
        const PathBuildPortal::Side& side = p.side[0].count ? p.side[0] : p.side[1];
        Put16(out, side.count);
        Put16(out, side.first);
        Put16(out, p.target);
        Put16(out, p.id);
        Put8(out, p.flags);
    }
    for (u32 i = 0; i < 8; i++) OsStoreLe32(out->data + countsAt + 4 * i, counts[i]);
    return failed_ == 0;
}

bool PathBuildMap(u32 map, const PathBuildSegment* segments, u32 segmentCount, const PathPortalDesc* portals,
                  u32 portalCount, const PathSeed* seeds, u32 seedCount, MsProgress* progress,
                  PathPortalExtents* extents, u32 level, Array<u8>* out) {
    PathBuilder builder;
    bool built = builder.Build(map, segments, segmentCount, portals, portalCount, seeds, seedCount, progress, extents);
    // Without a root nothing is written. If the build failed but a root exists, the map is still
    // written and the result is false, so the caller must go by the result and not by whether out
    // has grown.
    if (!builder.Root()) return false;
    bool written = builder.Write(level, out);
    return built && written;
}
