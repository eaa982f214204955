// The trapezoid decomposition of a path map: segments that do not cross are inserted one by one
// into a trapezoidal map that starts as one unbounded trapezoid, with a point-location graph of
// line, point and leaf nodes over it. Trapezoids of no height are taken out and only what the
// seeds reach is kept. Two points whose positions agree to the hundredth are one vertex.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/PathBuilder.h"
#include "Engine/Services/MsProgress.h"

namespace {

const double kTolerance = 0.01;

typedef IPath::IBuild::Trapezoid Trap;
typedef IPath::IBuild::QueryNode Node;

// Returns an end's own x at that end, so shared vertices compare equal without rounding. Between
// the ends it interpolates: from (0, 10) to (4, 2), y = 6 gives 0 + (-4 / -8) * 4 = 2. The callers
// keep level segments out, whose dy is zero or close to it.
double XAt(const PathBuildSegment& s, double y) {
    if (y == s.y0) return s.x0;
    if (y == s.y1) return s.x1;
    // A vertical segment meets every y at its own x (also the unbounded ones).
    if (s.dx == 0) return s.x0;
    return s.x0 + ((y - s.y0) / s.dy) * s.dx;
}

// For a segment running downward, negative is left of it, positive right and zero on its line.
// With (0, 10) to (0, 0), the point (3, 5) gives -5 * 0 - 3 * -10 = 30 and lies to the right.
double SideOf(double qx, double qy, const PathBuildSegment& s) { return (qy - s.y0) * s.dx - (qx - s.x0) * s.dy; }

bool Level(const PathBuildSegment& s) { return fabs(s.y1 - s.y0) <= kTolerance; }

bool WithinRange(double x, double lo, double hi) { return lo - kTolerance <= x && x <= hi + kTolerance; }

// The segment must start above the trapezoid's bottom point, end below it and meet that height
// between the bottom corners. An end within tolerance of the height is ranked by x instead, the
// larger x counting as above, so points of equal height still have an order.
bool CrossesBottomLine(const PathBuildSegment& s, const Trap* t) {
    if (Level(s)) return false;
    double bx = t->bottomX, by = t->bottomY;
    if (!(fabs(s.y0 - by) > kTolerance ? s.y0 >= by : s.x0 > bx)) return false;
    if (!(fabs(s.y1 - by) > kTolerance ? s.y1 <= by : s.x1 < bx)) return false;
    return WithinRange(XAt(s, by), t->bottomMin, t->bottomMax);
}

// Both level cases look at the lower endpoint's x, and each half's tolerance test at the other
// endpoint: the maps built so far follow this form.
bool CrossesTopLine(const PathBuildSegment& s, const Trap* t) {
    if (Level(s)) return false;
    double tx = t->topX, ty = t->topY;
    if (!(fabs(s.y1 - ty) > kTolerance ? s.y0 >= ty : s.x1 < tx)) return false;
    if (!(fabs(s.y0 - ty) > kTolerance ? s.y1 <= ty : s.x1 > tx)) return false;
    return WithinRange(XAt(s, ty), t->topMin, t->topMax);
}

// An end that lies on a side line counts as inside, since a point is refused just when strictly
// beyond it. A null side is unbounded and not tested.
bool StartsInside(const PathBuildSegment& s, const Trap* t) {
    if (!(s.y0 < t->topY)) return false;
    if (!(fabs(s.y0 - t->bottomY) > kTolerance ? s.y0 >= t->bottomY : s.x0 >= t->bottomX)) return false;
    if (t->left && SideOf(s.x0, s.y0, *t->left) < 0) return false;
    if (t->right && SideOf(s.x0, s.y0, *t->right) > 0) return false;
    return true;
}

bool AnyPredicate(const PathBuildSegment& s, const Trap* t) {
    return CrossesTopLine(s, t) || CrossesBottomLine(s, t) || StartsInside(s, t);
}

// Replaces from by to in a neighbour slot pair, then keeps the pair packed: slot 0 filled first
// and no slot twice.
void Replace(Trap* slots[2], Trap* from, Trap* to) {
    for (int i = 0; i < 2; i++)
        if (slots[i] == from) slots[i] = to;
    // Replacing A by null in {A, B} leaves {B, null}; replacing B by A leaves {A, null}. The walks
    // read a filled slot 1 as two neighbours, so the packing must hold.
    if (!slots[0]) {
        slots[0] = slots[1];
        slots[1] = nullptr;
    }
    if (slots[1] == slots[0]) slots[1] = nullptr;
}

int Count(Trap* const slots[2]) { return (slots[0] ? 1 : 0) + (slots[1] ? 1 : 0); }

// The quantised position as a key: the bits of both hundredths-truncated values (any size).
PathVertexKey VertexKey(double x, double y) {
    // Truncated toward zero, not rounded: 1.231 and 1.239 both become 123 and share a vertex,
    // while 1.239 and 1.241 do not, though they lie closer together.
    double qx = trunc(x * 100) + 0.0, qy = trunc(y * 100) + 0.0;  // + 0.0: -0 is 0
    PathVertexKey key;
    memcpy(&key.x, &qx, 8);
    memcpy(&key.y, &qy, 8);
    return key;
}

}  // namespace

// ---- records ----

Trap* PathBuilder::NewTrapezoid() {
    // Freed records are not taken again: a stale link then still names a record of its kind.
    trapezoidPool_.emplace_back();
    // Trapezoids and leaves refer to these records by address, so the pool must keep them in place
    // as it grows.
    Trap* t = &trapezoidPool_.back();
    // serial_ counts the trapezoids made, not those left, and serves as the step limit in FindTop,
    // FindBottom and Thread.
    t->serial = ++serial_;
    t->prev = tail_;
    if (tail_) tail_->next = t;
    else head_ = t;
    tail_ = t;
    return t;
}

// Takes the record off the list and no more: its sides, leaf and neighbour links stay readable,
// and the caller must repoint what still refers to it. A loop over the list has to fetch next
// beforehand, as it is cleared here.
void PathBuilder::FreeTrapezoid(Trap* t) {
    if (t->prev) t->prev->next = t->next;
    else head_ = t->next;
    if (t->next) t->next->prev = t->prev;
    else tail_ = t->prev;
    t->prev = t->next = nullptr;
}

// Ties leaf and trapezoid both ways. Through t->leaf a split can turn the leaf into an inner node
// in place, so its parents need not be found.
Node* PathBuilder::NewLeaf(Trap* t) {
    nodePool_.emplace_back();
    Node* n = &nodePool_.back();
    n->kind = IPath::IBuild::NODE_LEAF;
    n->number = ++nodeSerial_;
    n->trapezoid = t;
    if (t) t->leaf = n;
    return n;
}

u32 PathBuilder::TrapezoidCount() const {
    u32 n = 0;
    for (Trap* t = head_; t; t = t->next) n++;
    return n;
}

// The sides and the top and bottom points must be set first. The left side gives the minima and
// the right side the maxima; a missing side gives infinity. A level side has no single x for a
// height, so the x of the top and bottom points stands in.
void PathBuilder::SetBounds(Trap* t) const {
    if (!t->left) {
        t->topMin = t->bottomMin = -INFINITY;
    } else if (!Level(*t->left)) {
        t->topMin = XAt(*t->left, t->topY);
        t->bottomMin = XAt(*t->left, t->bottomY);
    } else {
        t->topMin = t->topX;
        t->bottomMin = t->bottomX;
    }
    if (!t->right) {
        t->topMax = t->bottomMax = INFINITY;
    } else if (!Level(*t->right)) {
        t->topMax = XAt(*t->right, t->topY);
        t->bottomMax = XAt(*t->right, t->bottomY);
    } else {
        t->topMax = t->topX;
        t->bottomMax = t->bottomX;
    }
}

// The first point of a hundredth makes the vertex and later ones share it. The truncated position
// is stored, so 1.239 is kept as 1.23, and the index is the place in vertices_.
void PathBuilder::AddVertex(double x, double y) {
    PathVertexKey key = VertexKey(x, y);
    if (vertexHash_.count(key)) return;
    vertexHash_.emplace(key, (u32)vertices_.size());
    vertices_.push_back({trunc(x * 100) * 0.01, trunc(y * 100) * 0.01, (u32)vertices_.size()});
}

bool PathBuilder::FindVertex(double x, double y, u32* index) const {
    auto found = vertexHash_.find(VertexKey(x, y));
    if (found == vertexHash_.end()) return false;
    *index = found->second;
    return true;
}

void PathBuilder::Fail() { failed_ = 1; }

// ---- point location ----

Trap* PathBuilder::Locate(double x, double y) const {
    // A null child, as RemoveFlat and Prune leave behind, ends the search with null: no trapezoid
    // is kept there.
    const Node* n = root_;
    while (n) {
        if (n->kind == IPath::IBuild::NODE_LEAF) return n->trapezoid;
        // Child 0 of a point node is what lies above the point, with equal heights ranked by x and
        // the point itself counted as above. Child 0 of a line node is the left side, which also
        // takes points on the line.
        if (n->kind == IPath::IBuild::NODE_POINT) n = (y > n->y || (y == n->y && x >= n->x)) ? n->child[0] : n->child[1];
        else n = SideOf(x, y, n->segment) > 0 ? n->child[1] : n->child[0];
    }
    return nullptr;
}

// ---- insertion ----

void PathBuilder::InsertAll(const PathBuildSegment* segments, u32 count, MsProgress* progress) {
    serial_ = 0;
    nodeSerial_ = 0;
    Trap* first = NewTrapezoid();
    first->topMin = first->bottomMin = -INFINITY;
    first->topMax = first->bottomMax = INFINITY;
    first->topX = first->topY = INFINITY;
    first->bottomX = first->bottomY = -INFINITY;
    root_ = NewLeaf(first);
    PathSegmentBsp bsp(map_);
    bsp_ = &bsp;
    store_.clear();
    // Trapezoids keep pointers into store_, so it must not reallocate. Room for two pieces a
    // segment is reserved at once, and InsertSegment fails the build when that runs out.
    store_.reserve((size_t)count * 2);
    float low = 0, high = 0;
    if (progress && progress->ranges.count) {
        low = progress->ranges.Last()->low;
        high = progress->ranges.Last()->high;
    }
    for (u32 i = 0; i < count && !failed_; i++) {
        InsertSegment(segments[i]);
        if (progress) {
            // Maps the share of segments done onto the range Build pushed: from 0 to 0.8, two
            // segments of four give 0.4.
            progress->current = progress->reported = low + (high - low) * (float)(i + 1) / (float)count;
            MsProgressNotify(progress);
        }
    }
    bsp_ = nullptr;
}

void PathBuilder::InsertSegment(const PathBuildSegment& s) {
    PathBuildSegment trimmed;
    cuts_.clear();
    bsp_->Cut(s, &trimmed, &cuts_);
    if (cuts_.empty()) return;
    points_.clear();
    for (const PathCut& cut : cuts_) {
        // The ends themselves at the ends, so that shared vertices stay exact.
        Point p = cut.t == 0 ? Point{s.x0, s.y0}
                  : cut.t == 1 ? Point{s.x1, s.y1}
                               : Point{s.x0 + cut.t * s.dx, s.y0 + cut.t * s.dy};
        points_.push_back(p);
        if (cut.newVertex) AddVertex(p.x, p.y);
    }
    // Two neighbouring cut points bound a piece, so cuts at 0, 0.5 and 1 give two pieces. The cuts
    // must come in order along the segment, as the pieces take their downward direction from it.
    for (size_t i = 0; i + 1 < points_.size(); i++) {
        if (store_.size() == store_.capacity()) {
            LogPrintf(2, "Failure: Path map %u has more segment pieces than its store holds (%u)", map_,
                      (u32)store_.capacity());
            Fail();
            return;
        }
        const Point a = points_[i], b = points_[i + 1];
        if (a.x == b.x && a.y == b.y) continue;
        store_.push_back({a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y, s.map, s.portal});
        InsertPiece(&store_.back());
        if (failed_) return;
    }
}

Trap* PathBuilder::FindTop(const PathBuildSegment& s) const {
    // Starts a tenth of the way down the segment, because several trapezoids may meet at the end
    // itself, and climbs from there to the one holding the upper end.
    Trap* t = Locate(s.x0 + 0.1 * s.dx, s.y0 + 0.1 * s.dy);
    // Each step goes up one trapezoid; more steps than trapezoids made means a broken map.
    for (u32 steps = 0; t && steps <= serial_; steps++) {
        Trap* n = nullptr;
        if (t->up[1]) {
            // Of two trapezoids above, one whose bottom edge the segment passes wins over one
            // whose top it passes, and that over one it merely starts in. Asking both neighbours
            // one question at a time keeps a weaker match in slot 0 from hiding a stronger one in
            // slot 1.
            for (int i = 0; i < 2 && !n; i++)
                if (CrossesBottomLine(s, t->up[i])) n = t->up[i];
            for (int i = 0; i < 2 && !n; i++)
                if (CrossesTopLine(s, t->up[i])) n = t->up[i];
            for (int i = 0; i < 2 && !n; i++)
                if (StartsInside(s, t->up[i])) n = t->up[i];
        } else if (t->up[0] && AnyPredicate(s, t->up[0])) {
            n = t->up[0];
        }
        if (!n) break;
        // The climb goes on while the next trapezoid begins below the upper end: for an end at y =
        // 10, a bottom at 7 is entered, and a bottom at 10 is decided by x.
        bool below = fabs(n->bottomY - s.y0) > kTolerance ? n->bottomY < s.y0 : n->bottomX < s.x0;
        if (!below) break;
        t = n;
    }
    return t;
}

Trap* PathBuilder::FindBottom(const PathBuildSegment& s) const {
    // The mirror of FindTop, from a tenth above the lower end and with the top edge asked first.
    // InsertPiece calls it after the upper split, so it has to search the changed graph afresh.
    Trap* t = Locate(s.x1 - 0.1 * s.dx, s.y1 - 0.1 * s.dy);
    for (u32 steps = 0; t && steps <= serial_; steps++) {
        Trap* n = nullptr;
        if (t->down[1]) {
            for (int i = 0; i < 2 && !n; i++)
                if (CrossesTopLine(s, t->down[i])) n = t->down[i];
            for (int i = 0; i < 2 && !n; i++)
                if (CrossesBottomLine(s, t->down[i])) n = t->down[i];
            for (int i = 0; i < 2 && !n; i++)
                if (StartsInside(s, t->down[i])) n = t->down[i];
        } else if (t->down[0] && AnyPredicate(s, t->down[0])) {
            n = t->down[0];
        }
        if (!n) break;
        bool above = fabs(n->topY - s.y1) > kTolerance ? n->topY >= s.y1 : n->topX > s.x1;
        if (!above) break;
        t = n;
    }
    return t;
}

// Cuts t along the level line through the point. Both halves keep t's sides and cut marks, and t
// itself is unlinked, so callers must go on with one of the halves.
void PathBuilder::SplitAtPoint(Trap* t, double x, double y, Trap** upper, Trap** lower) {
    Trap* u = NewTrapezoid();
    Trap* l = NewTrapezoid();
    for (Trap* part : {u, l}) {
        part->left = t->left;
        part->right = t->right;
        part->leftCut = t->leftCut;
        part->rightCut = t->rightCut;
    }
    u->topX = t->topX;
    u->topY = t->topY;
    u->bottomX = l->topX = x;
    u->bottomY = l->topY = y;
    l->bottomX = t->bottomX;
    l->bottomY = t->bottomY;
    SetBounds(u);
    SetBounds(l);
    u->up[0] = t->up[0];
    u->up[1] = t->up[1];
    u->down[0] = l;
    l->up[0] = u;
    l->down[0] = t->down[0];
    l->down[1] = t->down[1];
    // The outer neighbours still name t; those above now get the upper half and those below the
    // lower one.
    for (Trap* n : t->up)
        if (n) Replace(n->down, t, u);
    for (Trap* n : t->down)
        if (n) Replace(n->up, t, l);
    NewLeaf(u);
    NewLeaf(l);
    // The old leaf becomes the point node itself, so whatever led to t now leads to the choice
    // between the halves.
    Node* node = t->leaf;
    node->kind = IPath::IBuild::NODE_POINT;
    node->trapezoid = nullptr;
    node->x = x;
    node->y = y;
    node->child[0] = u->leaf;
    node->child[1] = l->leaf;
    FreeTrapezoid(t);
    *upper = u;
    *lower = l;
}

void PathBuilder::InsertPiece(const PathBuildSegment* s) {
    Trap* top = FindTop(*s);
    if (!top) {
        LogPrintf(2, "Failure: Path map %u lost the place of a segment at (%g, %g)", map_, s->x0, s->y0);
        Fail();
        return;
    }
    Trap *u, *l;
    // The exact comparison works because InsertSegment passes shared ends on unrounded. This split
    // must come before FindBottom: one trapezoid may hold both ends, and a bottom found earlier
    // would then be unlinked.
    if (top->topX != s->x0 || top->topY != s->y0) SplitAtPoint(top, s->x0, s->y0, &u, &l);
    Trap* bottom = FindBottom(*s);
    if (!bottom) {
        LogPrintf(2, "Failure: Path map %u lost the place of a segment at (%g, %g)", map_, s->x1, s->y1);
        Fail();
        return;
    }
    if (bottom->bottomX != s->x1 || bottom->bottomY != s->y1) {
        SplitAtPoint(bottom, s->x1, s->y1, &u, &l);
        // The part above the lower end is the first one Thread crosses.
        bottom = u;
    }
    if (!Thread(s, bottom)) {
        LogPrintf(2, "Failure: Path map %u has a segment at (%g, %g) - (%g, %g) that does not thread", map_, s->x0,
                  s->y0, s->x1, s->y1);
        Fail();
    }
}

namespace {

// A crossed trapezoid t with the two that replace it, a to the left of the segment and r to the
// right.
struct Crossing {
    Trap* t;
    Trap* a;
    Trap* r;
};

// An edge this narrow is a corner, where a piece tapers to a point and has no neighbour. A
// slightly negative width counts as closed too.
bool Closed(double lo, double hi) { return hi - lo <= kTolerance; }

// The edge of the last (or first) crossed trapezoid: which of its outer neighbours the two new
// trapezoids take, and how the outer neighbours point back. up selects the top edge.
void LinkEnd(const Crossing& c, bool up) {
    Trap* t = c.t;
    Trap* a = c.a;
    Trap* r = c.r;
    Trap** tn = up ? t->up : t->down;
    Trap** an = up ? a->up : a->down;
    Trap** rn = up ? r->up : r->down;
    bool aOpen = !(up ? Closed(a->topMin, a->topMax) : Closed(a->bottomMin, a->bottomMax));
    bool rOpen = !(up ? Closed(r->topMin, r->topMax) : Closed(r->bottomMin, r->bottomMax));
    int n = Count(tn);
    // With both pieces open, two outer neighbours are shared out left and right, while a single
    // one borders both. If one piece is closed, the other takes all there are.
    if (aOpen && rOpen) {
        an[0] = tn[0];
        rn[0] = n == 2 ? tn[1] : tn[0];
    } else if (aOpen) {
        an[0] = tn[0];
        an[1] = tn[1];
    } else if (rOpen) {
        rn[0] = tn[0];
        rn[1] = tn[1];
    }
    // With two outer neighbours, t was the one entry each of them had on this edge, so slot 0 is
    // simply overwritten.
    if (n == 2) {
        for (int i = 0; i < 2; i++) {
            if (an[i]) (up ? an[i]->down : an[i]->up)[0] = a;
            if (rn[i]) (up ? rn[i]->down : rn[i]->up)[0] = r;
        }
    } else if (n == 1) {
        Trap* u = tn[0];
        Trap** back = up ? u->down : u->up;
        // Here the outer neighbour also borders another trapezoid, so just t's slot may change. A
        // closed piece leaves the slot empty, and the pair is then packed again.
        if (Count(back) == 2) {
            if (back[0] == t) back[0] = aOpen ? a : nullptr;
            else if (back[1] == t) back[1] = rOpen ? r : nullptr;
            if (!back[0]) {
                back[0] = back[1];
                back[1] = nullptr;
            }
        } else {
            Trap* list[2] = {};
            int k = 0;
            if (aOpen) list[k++] = a;
            if (rOpen) list[k++] = r;
            back[0] = list[0];
            back[1] = list[1];
        }
    }
}

}  // namespace

// Works from the bottom up in passes: collect the crossed trapezoids, give each a left and a right
// piece, link the pieces, then turn the old leaves into line nodes and merge. A false return means
// the links did not lead to the upper end, and InsertPiece fails the build.
bool PathBuilder::Thread(const PathBuildSegment* s, Trap* bottom) {
    std::vector<Crossing> list;
    Trap* cur = bottom;
    // More crossed trapezoids than there were before threading means a broken map.
    const u32 limit = serial_;
    for (;;) {
        if (!cur) return false;
        Crossing c = {cur, NewTrapezoid(), NewTrapezoid()};
        list.push_back(c);
        if (fabs(s->y0 - cur->topY) <= kTolerance && s->x0 <= cur->topX) break;
        if (!cur->up[0]) return false;
        // If the segment does not enter the first trapezoid above, it is taken to enter the
        // second; when that is null, the next round gives up.
        cur = CrossesBottomLine(*s, cur->up[0]) ? cur->up[0] : cur->up[1];
        if (list.size() > limit) return false;
    }
    size_t n = list.size();
    for (size_t i = 0; i < n; i++) {
        Crossing& c = list[i];
        Trap* t = c.t;
        // The new segment becomes the inner side of both pieces, and the cut marks follow the
        // outer sides alone. The bounds must be set in this pass, as LinkEnd reads them in the
        // next.
        c.a->left = t->left;
        c.a->leftCut = t->leftCut;
        c.a->right = s;
        c.r->left = s;
        c.r->right = t->right;
        c.r->rightCut = t->rightCut;
        for (Trap* p : {c.a, c.r}) {
            p->topX = t->topX;
            p->topY = t->topY;
            p->bottomX = t->bottomX;
            p->bottomY = t->bottomY;
            SetBounds(p);
            NewLeaf(p);
        }
    }
    for (size_t i = 0; i < n; i++) {
        Crossing& c = list[i];
        Trap* t = c.t;
        if (i + 1 < n) {
            Crossing& next = list[i + 1];
            // Leaving through the left neighbour above, the segment puts the whole right neighbour
            // on its right: r borders both next.r and that neighbour, while a borders next.a
            // alone. The other case is the mirror image, and the links downward follow the same
            // scheme.
            if (next.t == t->up[0]) {
                c.a->up[0] = next.a;
                c.r->up[0] = next.r;
                c.r->up[1] = t->up[1];
                if (t->up[1]) t->up[1]->down[0] = c.r;
            } else if (next.t == t->up[1]) {
                c.a->up[0] = t->up[0];
                c.a->up[1] = next.a;
                c.r->up[0] = next.r;
                if (t->up[0]) t->up[0]->down[0] = c.a;
            } else {
                return false;
            }
        } else {
            LinkEnd(c, true);
        }
        if (i > 0) {
            Crossing& prev = list[i - 1];
            if (prev.t == t->down[0]) {
                c.a->down[0] = prev.a;
                c.r->down[0] = prev.r;
                c.r->down[1] = t->down[1];
                if (t->down[1]) t->down[1]->up[0] = c.r;
            } else if (prev.t == t->down[1]) {
                c.a->down[0] = t->down[0];
                c.a->down[1] = prev.a;
                c.r->down[0] = prev.r;
                if (t->down[0]) t->down[0]->up[0] = c.a;
            } else {
                return false;
            }
        } else {
            LinkEnd(c, false);
        }
    }
    // Convert and merge, bottom first.
    Trap* curL = list[0].a;
    Trap* curR = list[0].r;
    for (size_t i = 0; i < n; i++) {
        Trap* t = list[i].t;
        Node* node = t->leaf;
        node->kind = IPath::IBuild::NODE_LINE;
        node->trapezoid = nullptr;
        // The node takes a copy of the segment, while the trapezoids' sides point into store_.
        node->segment = *s;
        node->child[0] = curL->leaf;
        node->child[1] = curR->leaf;
        FreeTrapezoid(t);
        if (i + 1 == n) break;
        for (int side = 0; side < 2; side++) {
            Trap*& run = side ? curR : curL;
            Trap* next = side ? list[i + 1].r : list[i + 1].a;
            if (next->left == run->left && next->right == run->right) {
                // The run grows upward: it takes over the top edge and upper neighbours of next
                // and keeps its own bottom.
                run->up[0] = next->up[0];
                run->up[1] = next->up[1];
                run->topMin = next->topMin;
                run->topMax = next->topMax;
                run->topX = next->topX;
                run->topY = next->topY;
                for (Trap* u : next->up)
                    if (u) Replace(u->down, next, run);
                // No node leads to this leaf, as the next round uses the leaf of the run instead.
                next->leaf->trapezoid = nullptr;
                FreeTrapezoid(next);
            } else {
                run = next;
            }
        }
    }
    return true;
}

// ---- flat trapezoids and pruning ----

bool PathBuilder::RemoveFlat() {
    // Exactly flat, at most one neighbour above and below, and no portal on either side; a
    // portal's trapezoids have to stay for its chain.
    auto removable = [](const Trap* t) {
        if (!t || t->topY != t->bottomY || t->up[1] || t->down[1]) return false;
        if (t->left && t->left->portal != -1) return false;
        if (t->right && t->right->portal != -1) return false;
        return true;
    };
    auto isRemovableLeaf = [&](const Node* n) {
        return n && n->kind == IPath::IBuild::NODE_LEAF && removable(n->trapezoid);
    };
    visit_++;
    std::vector<Node*> stack = {root_};
    std::vector<Node*> collected;
    // A leaf can hang under several nodes; the flag keeps it from being collected, and later
    // unlinked, twice.
    auto collect = [&](Node* leaf) {
        if (leaf->flags & 0x10) return;
        leaf->flags |= 0x10;
        collected.push_back(leaf);
    };
    root_->visit = visit_;
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->kind == IPath::IBuild::NODE_POINT) {
            for (int i = 0; i < 2; i++) {
                if (!isRemovableLeaf(n->child[i])) continue;
                collect(n->child[i]);
                Trap* t = n->child[i]->trapezoid;
                // Above: the first trapezoid down that stays; below: the first one up.
                for (int guard = 0; t && removable(t) && guard < 1 << 20; guard++) t = i == 0 ? t->down[0] : t->up[0];
                n->child[i] = t && !removable(t) ? t->leaf : nullptr;
            }
        } else if (n->kind == IPath::IBuild::NODE_LINE) {
            for (int i = 0; i < 2; i++) {
                if (!isRemovableLeaf(n->child[i])) continue;
                collect(n->child[i]);
                // Beside a line there is nothing to put in its place, so Locate finds no trapezoid
                // there.
                n->child[i] = nullptr;
            }
        }
        for (int i = 0; i < 2; i++) {
            Node* c = n->kind == IPath::IBuild::NODE_LEAF ? nullptr : n->child[i];
            if (c && c->visit != visit_) {
                c->visit = visit_;
                stack.push_back(c);
            }
        }
    }
    // Unlinked after the walk, because the search for a replacement steps through the links of
    // flat trapezoids. The neighbours above and below are then joined to each other; a missing one
    // just empties the slot.
    for (Node* leaf : collected) {
        if (leaf == root_) continue;
        Trap* t = leaf->trapezoid;
        if (t->up[0]) Replace(t->up[0]->down, t, t->down[0]);
        if (t->down[0]) Replace(t->down[0]->up, t, t->up[0]);
        FreeTrapezoid(t);
        leaf->trapezoid = nullptr;
    }
    return !collected.empty();
}

void PathBuilder::Prune() {
    // Flood from the seeds through the neighbour links.
    for (Trap* t = head_; t; t = t->next) t->reached = false;
    std::vector<Trap*> queue;
    for (const PathSeed& seed : seeds_) {
        // A seed that finds no trapezoid, or one an earlier seed has reached, adds nothing.
        Trap* t = Locate(seed.x, seed.y);
        if (!t || t->reached) continue;
        t->reached = true;
        queue.push_back(t);
        while (!queue.empty()) {
            Trap* c = queue.back();
            queue.pop_back();
            for (Trap* n : {c->up[0], c->up[1], c->down[0], c->down[1]})
                if (n && !n->reached) {
                    n->reached = true;
                    queue.push_back(n);
                }
        }
    }
    // Dead nodes, children first (a graph: each node is decided once).
    visit_++;
    std::vector<Node*> order;
    // Each entry holds a node and the next child to visit, which gives children before parents
    // without recursion.
    std::vector<std::pair<Node*, int>> stack = {{root_, 0}};
    root_->visit = visit_;
    while (!stack.empty()) {
        auto& top = stack.back();
        Node* n = top.first;
        if (n->kind != IPath::IBuild::NODE_LEAF && top.second < 2) {
            Node* c = n->child[top.second++];
            if (c && c->visit != visit_) {
                c->visit = visit_;
                stack.push_back({c, 0});
            }
            continue;
        }
        stack.pop_back();
        auto dead = [](const Node* c) { return c && (c->flags & IPath::IBuild::NODE_DEAD); };
        bool isDead;
        // A leaf still in the graph must have its trapezoid here. A line node counts a missing
        // child as dead, but a point node does not and stays unless both its children are there
        // and dead.
        if (n->kind == IPath::IBuild::NODE_LEAF) isDead = !n->trapezoid->reached;
        else if (n->kind == IPath::IBuild::NODE_POINT) isDead = dead(n->child[0]) && dead(n->child[1]);
        else isDead = (!n->child[0] || dead(n->child[0])) && (!n->child[1] || dead(n->child[1]));
        if (isDead) n->flags |= IPath::IBuild::NODE_DEAD;
        order.push_back(n);
    }
    // Done after all nodes are decided, since a child set to null earlier would change the verdict
    // on a point node above it.
    for (Node* n : order) {
        if (n->kind == IPath::IBuild::NODE_LEAF) continue;
        for (Node*& c : n->child)
            if (c && (c->flags & IPath::IBuild::NODE_DEAD)) c = nullptr;
    }
    for (Node* n : order)
        if ((n->flags & IPath::IBuild::NODE_DEAD) && n->kind == IPath::IBuild::NODE_LEAF) n->trapezoid->leaf = nullptr;
    if (root_->flags & IPath::IBuild::NODE_DEAD) root_ = nullptr;
    for (Trap* t = head_; t;) {
        Trap* next = t->next;
        if (!t->reached) FreeTrapezoid(t);
        t = next;
    }
}

// The order matters: flat trapezoids go before pruning, and portals are chained last so that they
// run along trapezoids the seeds reach. A failure while inserting returns early but leaves the
// root in place.
bool PathBuilder::Build(u32 map, const PathBuildSegment* segments, u32 segmentCount, const PathPortalDesc* portals,
                        u32 portalCount, const PathSeed* seeds, u32 seedCount, MsProgress* progress,
                        PathPortalExtents* extents) {
    map_ = map;
    extents_ = extents;
    // The three stages take 0.8, 0.1 and 0.1 of the progress; InsertAll reads the range pushed
    // here.
    if (progress) MsProgressPush(progress, 0.8f);
    InsertAll(segments, segmentCount, progress);
    if (progress) MsProgressPop(progress);
    if (failed_) return false;
    if (progress) MsProgressPush(progress, 0.1f);
    SetSeeds(seeds, seedCount);
    // Taking one flat trapezoid out can leave its neighbour with a single link and so make that
    // removable too; the passes repeat until one finds nothing.
    while (RemoveFlat()) {
    }
    Prune();
    if (progress) MsProgressPop(progress);
    if (!root_) {
        LogPrintf(2, "Failure: No seed of path map %u lies on its walkable area", map_);
        Fail();
        return false;
    }
    if (progress) MsProgressPush(progress, 0.1f);
    ProcessPortals(portals, portalCount);
    if (progress) MsProgressPop(progress);
    return failed_ == 0;
}
