// The layout object's node tree, its size query and its docking arrangement.
#include "Engine/Controls/CtlLayout.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Pool.h"

// Builds a tree of rows, columns, children and spacers, then computes its wanted size or places
// its children in a rectangle. The tree is a flat array in depth-first order, where a null entry
// closes the innermost open group. MeasureNode and ArrangeNode walk it recursively with one shared
// index, so each call must leave the index just past its node and that node's members. Measure and
// Arrange need the frame set and exactly one root group, closed by the last entry.
#define LAYOUT_CHECK(cond, line) ED_ASSERT(cond, "CtlLayout", ED_LINE(line))

namespace Ui {

namespace {

// Stands in for a zero maximum or a zero offer. Being finite, it can have margins and member sizes
// subtracted from it.
const float kUnbounded = 100000.0f;

Pool& NodePool() {
    static Pool pool;
    return pool;
}

// Each axis needs a placement: 0x2E holds the horizontal bits, 0x53 the vertical ones, and 0x02
// (centre) counts for both. Opposite sides exclude each other, and filling (0x20, 0x40) excludes
// the sides of its axis. So 0x05, left and top, passes, while 0x04 alone fails the vertical test.
void CheckFlags(u32 flags) {
    LAYOUT_CHECK(flags & 0x2E, 96);
    LAYOUT_CHECK(flags & 0x53, 100);
    LAYOUT_CHECK((flags & 0x0C) != 0x0C, 104);
    LAYOUT_CHECK((flags & 0x11) != 0x11, 108);
    LAYOUT_CHECK(!((flags & 0x20) && (flags & 0x0C)), 112);
    LAYOUT_CHECK(!((flags & 0x40) && (flags & 0x11)), 116);
}

float W(const FrRect& r) { return r.x1 - r.x0; }
float H(const FrRect& r) { return r.y1 - r.y0; }

// Keeps a flow bit only when it is the pass's own.
u32 PassFlags(u32 flags, u32 pass) { return (flags & ~0x180u) | (flags & pass); }

}  // namespace

// Replaces the mode in the low three bits and keeps the other flags. A zero axis becomes unbounded
// for a maximum, but stays zero for a minimum or fixed size, where MeasureNode reads it as not
// set.
void CLayout::SizeNode::SetSize(FrSize s, u32 mode) {
    switch (mode) {
    case 0:
        size = FrSize{s.w == 0 ? kUnbounded : s.w, s.h == 0 ? kUnbounded : s.h};
        sizeFlags = (u8)((sizeFlags & ~7) | MODE_MAXIMUM);
        break;
    case 1:
        size = s;
        sizeFlags = (u8)((sizeFlags & ~7) | MODE_MINIMUM);
        break;
    case 2:
        size = s;
        sizeFlags = (u8)((sizeFlags & ~7) | MODE_FIXED);
        break;
    default: EdAssertFail("", "CtlLayout", ED_LINE(290));
    }
}

void CLayout::SizeNode::SetMargins(const FrRect& m) { margins = m; }

void CLayout::SizeNode::SetKeepRoom(u32 on) {
    sizeFlags = (u8)(on ? (sizeFlags | KEEP_ROOM) : (sizeFlags & ~KEEP_ROOM));
}

CLayout::CLayout() { nodes_.Construct(); }

CLayout::~CLayout() { Clear(); }

// Strips the bits of an axis that has no flow bit. As PassFlags keeps only the pass's own flow
// bit, a spacer acts along its group's axis: flags 0x185 in a row become 0x85, then 0x84, a width;
// in a column they become 0x105, then 0x101, a height.
u32 CLayout::FilterSpacerFlags(u32 flags) {
    if (!(flags & 0x80)) flags &= ~0x2Eu;
    if (!(flags & 0x100)) flags &= ~0x53u;
    return flags;
}

// The indexes run left, centre, right, fill and bottom, centre, top, fill, so vertical 0 is the
// bottom. Centring gets no flow bit because it uses up no side of the room. Example: 0, 2 with
// flow gives 0x04 | 0x01 | 0x80 | 0x100 = 0x185.
u32 CLayout::MakeFlags(u32 horizontal, u32 vertical, u32 flow) {
    static const u32 kH[4] = {0x04, 0x02, 0x08, 0x20};
    static const u32 kV[4] = {0x10, 0x02, 0x01, 0x40};
    LAYOUT_CHECK(horizontal < 4, 868);
    LAYOUT_CHECK(vertical < 4, 876);
    u32 flags = kH[horizontal] | kV[vertical];
    if (flow) {
        if (horizontal != 1) flags |= 0x80;
        if (vertical != 1) flags |= 0x100;
    }
    return flags;
}

CLayout::SizeNode* CLayout::Append(u32 kind, u32 id, u32 flags, FrSize size, u32 mode) {
    // A root group may have no flags at all; ArrangeNode then centres it on both axes.
    if (kind != KIND_SPACER && !(flags == 0 && nodes_.count == 0 && kind != KIND_CHILD)) CheckFlags(flags);
    if (kind != KIND_SPACER) {
        // The innermost open group decides the axis its members need.
        u32 depth = 0;
        // Walking backwards, each null hides the group it closed. After column, row, null, the
        // null raises depth to 1, the row brings it back to 0, and the column is found as the open
        // group.
        for (u32 i = nodes_.count; i-- > 0;) {
            SizeNode* n = nodes_.data[i];
            if (!n) {
                depth++;
                continue;
            }
            if (n->kind != KIND_COLUMN && n->kind != KIND_ROW) continue;
            if (depth) {
                depth--;
                continue;
            }
            if (n->kind == KIND_ROW) LAYOUT_CHECK(flags & 0x2E, 529);
            else LAYOUT_CHECK(flags & 0x53, 530);
            break;
        }
    }
    SizeNode* node = new (NodePool().Alloc(sizeof(SizeNode), "Ui::CLayout::SizeNode")) SizeNode;
    node->size = FrSize{INFINITY, INFINITY};
    node->kind = kind;
    node->id = id;
    node->flags = flags;
    if (kind != KIND_SPACER) node->SetSize(size, mode);
    nodes_.Add(node);
    return node;
}

CLayout::SizeNode* CLayout::BeginColumn(u32 flags, FrSize size, u32 mode) {
    return Append(KIND_COLUMN, 0, flags, size, mode);
}
CLayout::SizeNode* CLayout::BeginRow(u32 flags, FrSize size, u32 mode) { return Append(KIND_ROW, 0, flags, size, mode); }
CLayout::SizeNode* CLayout::BeginColumnAligned(u32 h, u32 v, u32 flow) { return BeginColumn(MakeFlags(h, v, flow)); }
CLayout::SizeNode* CLayout::BeginRowAligned(u32 h, u32 v, u32 flow) { return BeginRow(MakeFlags(h, v, flow)); }

CLayout::SizeNode* CLayout::AddChild(u32 childId, u32 flags, FrSize size, u32 mode) {
    // A child cannot be the root; a group has to be open around it.
    LAYOUT_CHECK(nodes_.count != 0, 229);
    return Append(KIND_CHILD, childId, flags, size, mode);
}
CLayout::SizeNode* CLayout::AddChildAligned(u32 childId, u32 h, u32 v, u32 flow) {
    return AddChild(childId, MakeFlags(h, v, flow));
}

CLayout::SizeNode* CLayout::AddSpacer(u32 amount, u32 flags) {
    LAYOUT_CHECK(flags != 0, 307);
    LAYOUT_CHECK(!(flags & 0x60), 315);
    // Without its flow bit a docked spacer would lose its side in FilterSpacerFlags and take no
    // room.
    if (flags & 0x0C) flags |= 0x80;
    if (flags & 0x11) flags |= 0x100;
    // The amount is stored in the node's id, where both passes read it.
    return Append(KIND_SPACER, amount, flags, FrSize{0, 0}, 0);
}
CLayout::SizeNode* CLayout::AddSpacerAligned(u32 amount, u32 h, u32 v) {
    return AddSpacer(amount, MakeFlags(h, v, 1));
}

void CLayout::EndGroup() {
    LAYOUT_CHECK(nodes_.count != 0, 298);
    nodes_.Add(nullptr);
}

void CLayout::Clear() {
    for (u32 i = 0; i < nodes_.count; i++) {
        SizeNode* n = nodes_.data[i];
        if (!n) continue;
        // Nodes are built by placement new in pool memory, so they are destroyed by hand before
        // the pool takes them back. Pointers returned by the Begin and Add calls are dead after
        // this.
        n->~SizeNode();
        NodePool().Free(n);
    }
    nodes_.Truncate(0);
}

bool CLayout::Visible(const SizeNode* node) const {
    if (node->kind != KIND_CHILD) return true;
    // Keeping room counts as visible even when the child does not exist, so callers still test the
    // child for null.
    if (node->sizeFlags & KEEP_ROOM) return true;
    HFrame child = FrGetChild(frame_, node->id);
    return child && FrIsShown(child);
}

// ---- measuring ----

FrSize CLayout::MeasureNode(u32* at, FrSize a, u32 pass) {
    // Takes the offered room in a and returns the wanted size, margins included. A group's call
    // consumes its members and its closing null as well.
    SizeNode* node = nodes_.data[(*at)++];
    float mw = node->margins.x0 + node->margins.x1, mh = node->margins.y0 + node->margins.y1;
    u32 mode = node->sizeFlags & 7;
    // A maximum limits only what is offered; the size that comes back is not capped by it.
    if (mode == MODE_MAXIMUM) a = FrSize{std::min(a.w, node->size.w), std::min(a.h, node->size.h)};
    bool fixedBoth = mode == MODE_FIXED && node->size.w != 0 && node->size.h != 0;
    if (mode == MODE_FIXED && !fixedBoth) {
        if (node->size.w != 0) a.w = node->size.w;
        if (node->size.h != 0) a.h = node->size.h;
    }
    a = FrSize{std::max(0.0f, a.w - mw), std::max(0.0f, a.h - mh)};
    bool visible = Visible(node);
    FrSize c{0, 0};
    switch (node->kind) {
    case KIND_CHILD:
        // A size fixed on both axes makes the child's own answer irrelevant, so it is not asked.
        if (!fixedBoth && visible) {
            HFrame child = FrGetChild(frame_, node->id);
            if (child) FrGetLayoutSize(&c, child, a);
        }
        break;
    case KIND_SPACER: {
        u32 f = FilterSpacerFlags(PassFlags(node->flags, pass));
        if (f & 0x0C) c.w = (float)node->id;
        else if (f & 0x11) c.h = (float)node->id;
        break;
    }
    default: {
        u32 groupPass = node->kind == KIND_ROW ? 0x80 : 0x100;
        FrSize start = a;
        while (*at < nodes_.count && nodes_.data[*at]) {
            // Read before the recursive call, which moves the index past this member.
            u32 memberFlags = nodes_.data[*at]->flags;
            FrSize m = MeasureNode(at, a, groupPass);
            // A member larger than what is left takes what is left.
            if (groupPass == 0x80) {
                c.h = std::max(c.h, m.h);
                // Only a flowing member adds to the length and shrinks the offer for the next one.
                // In a row offered 300, flowing members of 100 and 50 give a width of 150 and
                // leave 150; a centred member without the flow bit affects only the height.
                if (memberFlags & 0x80) {
                    c.w += m.w;
                    a.w = std::max(0.0f, a.w - m.w);
                }
            } else {
                c.w = std::max(c.w, m.w);
                if (memberFlags & 0x100) {
                    c.h += m.h;
                    a.h = std::max(0.0f, a.h - m.h);
                }
            }
        }
        LAYOUT_CHECK(*at < nodes_.count, 707);
        (*at)++;
        // Used-up room means the group wants the whole offer: members of 200 and 150 in 300 add up
        // to 350, but the group reports 300.
        if (a.w == 0 && start.w != 0) c.w = start.w;
        if (a.h == 0 && start.h != 0) c.h = start.h;
        break;
    }
    }
    // A hidden child stays at zero, without margins and whatever its fixed or minimum size.
    if (visible) {
        if (mode == MODE_FIXED) {
            if (node->size.w != 0) c.w = node->size.w;
            if (node->size.h != 0) c.h = node->size.h;
        } else if (mode == MODE_MINIMUM) {
            if (node->size.w != 0) c.w = std::max(c.w, node->size.w);
            if (node->size.h != 0) c.h = std::max(c.h, node->size.h);
        }
        c.w += mw;
        c.h += mh;
    }
    return c;
}

void CLayout::Measure(FrSize* out, FrSize offered) {
    *out = FrSize{0, 0};
    // An empty layout reports zero by zero, which makes CtlInstance::MeasureLayout leave the
    // wanted size alone.
    if (nodes_.count == 0) return;
    LAYOUT_CHECK(frame_ != 0, 378);
    if (offered.w == 0) offered.w = kUnbounded;
    if (offered.h == 0) offered.h = kUnbounded;
    u32 at = 0;
    *out = MeasureNode(&at, offered, 0x100);
    // The root must span the array: a second root would leave the index short of the end, and a
    // root that is no group would not end in a null.
    LAYOUT_CHECK(at == nodes_.count, 385);
    LAYOUT_CHECK(nodes_.data[nodes_.count - 1] == nullptr, 388);
}

// ---- arranging ----

void CLayout::ArrangeNode(u32* at, FrRect* r, u32 pass) {
    // On entry r is the room left in the parent; on return it is the room left for the next
    // sibling.
    u32 index = *at;
    SizeNode* node = nodes_.data[index];
    u32 f = PassFlags(node->flags, pass);
    // A node centred on both axes drops its flow bits and so takes no room from its siblings.
    if ((node->flags & ~0x180u) == 0x02) f = 0x02;
    bool visible = Visible(node);
    const FrRect& m = node->margins;
    FrRect before = *r;
    // 0x02 centres only an axis that has no bit of its own: 0x03 is centred horizontally and
    // docked at the top.
    bool hCentre = (f & 0x02) && !(f & 0x2C);
    bool vCentre = (f & 0x02) && !(f & 0x51);
    if (visible) {
        // A docked node gets only the margin on its docked side here; the far one is cut off after
        // placement. Centred and filling nodes get both now.
        if ((f & 0x04) || hCentre || (f & 0x20)) r->x0 += m.x0;
        if ((f & 0x08) || hCentre || (f & 0x20)) r->x1 -= m.x1;
        if ((f & 0x01) || vCentre || (f & 0x40)) r->y0 += m.y0;
        if ((f & 0x10) || vCentre || (f & 0x40)) r->y1 -= m.y1;
        if (r->x1 < r->x0) r->x1 = r->x0;
        if (r->y1 < r->y0) r->y1 = r->y0;
    }
    u32 mode = node->sizeFlags & 7;
    switch (node->kind) {
    case KIND_CHILD: {
        (*at)++;
        if (!visible) break;
        HFrame child = FrGetChild(frame_, node->id);
        if (!child) break;
        FrPlaceSize ps{};
        float sw = node->size.w, sh = node->size.h;
        if (sw != 0) {
            // A fixed width on a filling child is passed with the same bit as a maximum. A zero
            // size sets no bit for its axis.
            ps.mode |= (mode == MODE_FIXED && !(f & 0x20)) ? 0x1 : (mode == MODE_MINIMUM ? 0x4 : 0x2);
            ps.w = std::max(0.0f, sw - (m.x0 + m.x1));
        }
        if (sh != 0) {
            ps.mode |= (mode == MODE_FIXED && !(f & 0x40)) ? 0x8 : (mode == MODE_MINIMUM ? 0x20 : 0x10);
            ps.h = std::max(0.0f, sh - (m.y0 + m.y1));
        }
        // A hidden child that keeps its room takes it without being placed.
        FrPlaceRect(child, f, r, &ps, FrIsShown(child));
        break;
    }
    case KIND_SPACER:
        (*at)++;
        FrRectInset(FilterSpacerFlags(f), r, (float)node->id);
        break;
    default: {
        u32 groupPass = node->kind == KIND_ROW ? 0x80 : 0x100;
        // Measures from a copy of the index, since the members must still be walked for placement.
        // Nested groups are therefore measured again at each level.
        u32 probe = index;
        FrSize s = MeasureNode(&probe, FrSize{W(*r), H(*r)}, groupPass);
        // MeasureNode added the margins, which are not part of the box.
        s.w = std::max(0.0f, s.w - (m.x0 + m.x1));
        s.h = std::max(0.0f, s.h - (m.y0 + m.y1));
        FrRect box = *r;
        // With a room of 0 to 300 and a width of 100, left gives 0 to 100, right 200 to 300 and
        // centre 100 to 200; filling keeps it all.
        if (f & 0x04) box.x1 = std::min(r->x1, r->x0 + s.w);
        else if (f & 0x08) box.x0 = std::max(r->x0, r->x1 - s.w);
        else if (!(f & 0x20)) {
            box.x0 = r->x0 + (W(*r) - s.w) / 2;
            box.x1 = box.x0 + s.w;
        }
        if (f & 0x01) box.y1 = std::min(r->y1, r->y0 + s.h);
        else if (f & 0x10) box.y0 = std::max(r->y0, r->y1 - s.h);
        else if (!(f & 0x40)) {
            box.y0 = r->y0 + (H(*r) - s.h) / 2;
            box.y1 = box.y0 + s.h;
        }
        LAYOUT_CHECK(box.x0 <= box.x1 && box.y0 <= box.y1, 80);
        (*at)++;
        // Members cut from this copy, so the parent's room shrinks by the whole box below and not
        // by each member.
        FrRect inner = box;
        while (*at < nodes_.count && nodes_.data[*at]) {
            ArrangeNode(at, &inner, groupPass);
            // Once the frame is gone the index stays in mid-tree, so Arrange tests the frame
            // before its end checks.
            if (!FrIsValid(frame_)) return;
        }
        LAYOUT_CHECK(*at < nodes_.count, 707);
        (*at)++;
        // Only the flow bit that survived PassFlags cuts the parent's room, so a row's members cut
        // its width only. A filling group cuts nothing here, and a later sibling is offered the
        // same space.
        if (f & 0x100) {
            if (f & 0x01) r->y0 = std::min(r->y1, r->y0 + H(box));
            else if (f & 0x10) r->y1 = std::max(r->y0, r->y1 - H(box));
        }
        if (f & 0x80) {
            if (f & 0x04) r->x0 = std::min(r->x1, r->x0 + W(box));
            else if (f & 0x08) r->x1 = std::max(r->x0, r->x1 - W(box));
        }
        break;
    }
    }
    if (visible) {
        // Adds the far margin. A left-docked group 100 wide with margins 5 and 10 moves x0 from 0
        // to 5, then 105, then 115.
        if (f & 0x80) {
            if (f & 0x04) r->x0 = std::min(r->x1, r->x0 + m.x1);
            else if (f & 0x08) r->x1 = std::max(r->x0, r->x1 - m.x0);
        } else if (m.x0 + m.x1 != 0) {
            // Across the flow the margins were meant for this node alone, so the next sibling gets
            // the full extent back.
            r->x0 = before.x0;
            r->x1 = before.x1;
        }
        if (f & 0x100) {
            if (f & 0x01) r->y0 = std::min(r->y1, r->y0 + m.y1);
            else if (f & 0x10) r->y1 = std::max(r->y0, r->y1 - m.y0);
        } else if (m.y0 + m.y1 != 0) {
            r->y0 = before.y0;
            r->y1 = before.y1;
        }
    }
    LAYOUT_CHECK(r->x0 <= r->x1 && r->y0 <= r->y1, 603);
}

void CLayout::Arrange(const FrRect& rect) {
    if (nodes_.count == 0) return;
    LAYOUT_CHECK(frame_ != 0, 357);
    // Works on a copy; the room left over after the root is dropped.
    FrRect r = rect;
    u32 at = 0;
    ArrangeNode(&at, &r, 0x100);
    if (!FrIsValid(frame_)) return;
    LAYOUT_CHECK(at == nodes_.count, 365);
    LAYOUT_CHECK(nodes_.data[nodes_.count - 1] == nullptr, 368);
}

}  // namespace Ui
