// The segment BSP of the path build: every segment of a path map is inserted into a partition
// of the earlier ones, and cut where it crosses, touches or overlaps them, so that the
// trapezoid decomposition only ever sees segments that do not cross.
#include <math.h>

#include <algorithm>

#include "Engine/Map/PathBuild.h"

// Inserts segments one at a time into a tree whose nodes split the plane along the line through an
// earlier segment. Cut walks the tree with a stack, gathering cut positions, the ranges covered by
// collinear nodes and the empty child slots it reaches; it then filters the cuts, trims the
// segment and stores a copy in each slot. The scratch lists are members reused between calls, so
// the result depends on insertion order.
PathSegmentBsp::Node* PathSegmentBsp::Make(const PathBuildSegment& s) {
    nodes_.push_back(Node{s.x0, s.y0, s.x1, s.y1, s.dx, s.dy, s.portal != -1 ? 1u : 0u});
    return &nodes_.back();
}

// Keeps ranges_ sorted and disjoint, merging ranges that touch: with [0.1, 0.3] and [0.5, 0.7]
// held, adding [0.2, 0.6] leaves only [0.1, 0.7]. InsideRange and Covered rely on this, as each
// decides on the first range that ends late enough.
void PathSegmentBsp::AddRange(double a, double b) {
    for (size_t i = 0; i < ranges_.size(); i++) {
        Range& r = ranges_[i];
        if (!(a <= r.end)) continue;
        if (b >= r.start) {
            r.start = std::min(r.start, a);
            r.end = std::max(r.end, b);
            size_t j = i + 1;
            while (j < ranges_.size() && ranges_[j].start <= r.end) {
                r.end = std::max(r.end, ranges_[j].end);
                j++;
            }
            ranges_.erase(ranges_.begin() + (long)i + 1, ranges_.begin() + (long)j);
        } else {
            ranges_.insert(ranges_.begin() + (long)i, Range{a, b});
        }
        return;
    }
    ranges_.push_back(Range{a, b});
}

// Strict at both ends, so a cut exactly on the border of a covered range survives.
bool PathSegmentBsp::InsideRange(double t) const {
    for (const Range& r : ranges_)
        if (r.end > t) return r.start < t;
    return false;
}

bool PathSegmentBsp::Covered() const {
    for (const Range& r : ranges_)
        if (r.end >= 0) return r.start <= 0 && r.end >= 1;
    return false;
}

// The caller passes cuts empty: it is appended to, never cleared here.
void PathSegmentBsp::Cut(const PathBuildSegment& s, PathBuildSegment* trimmed, std::vector<PathCut>* cuts) {
    *trimmed = s;
    if (!root_) {
        root_ = Make(s);
        cuts->push_back({0, 1});
        cuts->push_back({1, 1});
        return;
    }
    ranges_.clear();
    slots_.clear();
    work_.clear();
    work_.push_back({0, 1});
    work_.push_back({1, 1});
    stack_.clear();
    stack_.push_back(root_);
    auto both = [&](Node* n) {
        for (Node** child : {&n->right, &n->left}) {
            if (*child) stack_.push_back(*child);
            else slots_.push_back(child);
        }
    };
    while (!stack_.empty()) {
        Node* n = stack_.back();
        stack_.pop_back();
        bool sideTest = true;
        double c = n->dy * s.dx - n->dx * s.dy;
        if (c != 0) {
            double wx = s.x0 - n->x0, wy = s.y0 - n->y0;
            // t is the crossing's position along s, u along the node. A node from (0, 10) to (0,
            // 0) and s from (5, 5) to (-5, 5) give c = 100 and t = u = 0.5. A u of 0 or 1 hits an
            // existing vertex.
            double t = (n->dx * wy - n->dy * wx) / c, u = (wy * s.dx - wx * s.dy) / c;
            bool atEnd = u == 0 || u == 1;
            if (t == 0) {
                if (atEnd) work_[0].newVertex = 0;
            } else if (t == 1) {
                if (atEnd) work_[1].newVertex = 0;
            } else if (t > 0 && t < 1) {
                if (atEnd) work_.push_back({t, 0});
                else if (u > 0 && u < 1) work_.push_back({t, 1});
                // The node's line divides the plane beyond its ends too, so s descends both sides
                // even when u lies outside 0 to 1 and no cut is made.
                both(n);
                sideTest = false;
            }
        } else if ((n->x1 - s.x0) * s.dy == (n->y1 - s.y0) * s.dx) {
            // Collinear: where the earlier segment lies along this one.
            if ((s.x0 == n->x0 && s.y0 == n->y0) || (s.x0 == n->x1 && s.y0 == n->y1)) work_[0].newVertex = 0;
            if ((s.x1 == n->x0 && s.y1 == n->y0) || (s.x1 == n->x1 && s.y1 == n->y1)) work_[1].newVertex = 0;
            double ta, tb;
            // Dividing by the larger component avoids a zero divisor for horizontal or vertical
            // segments.
            if (fabs(s.dy) >= fabs(s.dx)) {
                ta = (n->y0 - s.y0) / s.dy;
                tb = (n->y1 - s.y0) / s.dy;
            } else {
                ta = (n->x0 - s.x0) / s.dx;
                tb = (n->x1 - s.x0) / s.dx;
            }
            if (ta > tb) std::swap(ta, tb);
            if (ta > 0 && ta < 1) work_.push_back({ta, 0});
            if (tb > 0) {
                if (tb < 1) work_.push_back({tb, 0});
                if (ta < 1) AddRange(ta, tb);
            }
        }
        if (!sideTest) continue;
        // Positive means left of the node, negative right; an end exactly on the line sends s down
        // both sides.
        double f0 = (s.x0 - n->x0) * n->dy - (s.y0 - n->y0) * n->dx;
        double f1 = (s.x1 - n->x0) * n->dy - (s.y1 - n->y0) * n->dx;
        if (f0 > 0 && f1 > 0) {
            if (n->left) stack_.push_back(n->left);
            else slots_.push_back(&n->left);
        } else if (f0 < 0 && f1 < 0) {
            if (n->right) stack_.push_back(n->right);
            else slots_.push_back(&n->right);
        } else {
            both(n);
        }
    }
    if (Covered()) return;
    std::stable_sort(work_.begin(), work_.end(), [](const PathCut& a, const PathCut& b) { return a.t < b.t; });
    for (const PathCut& cut : work_) {
        // With [-0.5, 0.4] covered, the cut at 0 is dropped and the kept part starts at 0.4.
        if (InsideRange(cut.t)) continue;
        // Several nodes can report the same position; one that knows the vertex already exists
        // wins.
        if (!cuts->empty() && cuts->back().t == cut.t) cuts->back().newVertex &= cut.newVertex;
        else cuts->push_back(cut);
    }
    if (cuts->empty()) return;
    // The ends themselves where the cuts are at the ends, so that shared vertices stay exact.
    double first = cuts->front().t, last = cuts->back().t;
    if (first != 0) {
        trimmed->x0 = s.x0 + first * s.dx;
        trimmed->y0 = s.y0 + first * s.dy;
    }
    if (last != 1) {
        trimmed->x1 = s.x0 + last * s.dx;
        trimmed->y1 = s.y0 + last * s.dy;
    }
    trimmed->dx = trimmed->x1 - trimmed->x0;
    trimmed->dy = trimmed->y1 - trimmed->y0;
    // The slots point into nodes_, a deque, so appending nodes leaves them valid.
    for (Node** slot : slots_) *slot = Make(*trimmed);
}
