// The frame tree: parents, creation and drawing orders, the id and name indexes, popups and
// overlays.
#include <algorithm>
#include <unordered_map>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
// Keeps each parent's children in two lists, one by creation and one by rising z, and lets callers
// walk, reorder and look them up. FrRelationAttach links a frame into its parent's lists and both
// indexes, then FrRelationSetUp enters popups and overlays, which needs the parent already set.
// Removal runs the other way: FrRelationDetach takes the frame out of the popup or overlay vector,
// and FrRelationDestroy then unlinks it. Changes to z, popups or overlays go through
// FrOrderChanged, which raises the generation and resets the cache.
#define FR_FAIL() EdAssertFail("", "FrRelation", __LINE__)

namespace {

FrameRecord* g_root = nullptr;
// {parent handle, child id} -> every frame with that key, earliest created first.
std::unordered_map<u64, std::list<FrameRecord*>> g_ids;
// {parent handle, name hash} -> the first frame entered with that key.
std::unordered_map<u64, FrameRecord*> g_names;
std::vector<FrameRecord*> g_popups;  // activation order: the last is the active popup
std::vector<FrameRecord*> g_overlays;
u32 g_orderGeneration = 0;

// The parent's handle fills the high half and 0 stands for no parent: handle 0x12 with word 5
// gives 0x0000001200000005.
u64 Key(const FrameRecord* parent, u32 word) { return ((u64)(parent ? parent->handle : 0) << 32) | word; }

void EraseFrom(std::vector<FrameRecord*>& v, FrameRecord* r) {
    auto it = std::find(v.begin(), v.end(), r);
    if (it != v.end()) v.erase(it);
}

// After every sibling whose z is less than or equal to the frame's, looked for from the end,
// where a new frame of the usual z 0 goes at once.
void InsertDrawn(std::list<FrameRecord*>& drawn, FrameRecord* r) {
    // With siblings at z 0, 0, 5, a new z 0 steps back past the 5 only and lands third, after its
    // equals.
    auto it = drawn.end();
    while (it != drawn.begin() && (*std::prev(it))->rel.z > r->rel.z) --it;
    // List iterators survive changes to other elements, so the stored one lets the frame be
    // unlinked later without a search.
    r->rel.drawnAt = drawn.insert(it, r);
}

bool IsTooltip(const FrameRecord* r) { return r->rel.parent == g_root && r->rel.childId == 0xFFFFFFFFu; }
bool IsPointer(const FrameRecord* r) { return r->rel.parent == g_root && r->rel.childId == 0xFFFFFFFEu; }

// Activates a popup (or only deactivates the active one when popup is null).
void Activate(FrameRecord* popup) {
    // The handler may change g_popups, so the popup is looked up only after this message returns.
    if (!g_popups.empty()) FrMsgSend(g_popups.back(), FR_MSG_ACTIVATE, (void*)(uintptr_t)0, nullptr);
    if (!popup) return;
    auto pos = std::find(g_popups.begin(), g_popups.end(), popup);
    if (pos == g_popups.end()) return;  // gone during the deactivation
    // Copied so that activating a popup already in its place does not count as an order change.
    std::vector<FrameRecord*> before = g_popups;
    if (IsTooltip(popup)) {
        if (g_popups.back() != popup) {
            g_popups.erase(pos);
            g_popups.push_back(popup);
        }
    } else if (IsPointer(popup)) {
        size_t n = g_popups.size();
        // The pointer belongs just below the last entry: when it was pushed last, [A, tooltip,
        // pointer] becomes [A, pointer, tooltip].
        if (n >= 2 && g_popups[n - 2] != popup) {
            FrameRecord* r = g_popups[n - 2];
            g_popups.erase(g_popups.begin() + (n - 2));
            g_popups.push_back(r);
        }
    } else {
        // An ordinary popup goes right after the last other ordinary one, staying below a tooltip
        // or pointer at the end: activating A in [A, B, tooltip] gives [B, A, tooltip]. With no
        // other ordinary popup, nothing moves.
        for (size_t i = g_popups.size(); i-- > 0;) {
            FrameRecord* other = g_popups[i];
            if (other == popup || IsTooltip(other) || IsPointer(other)) continue;
            g_popups.erase(std::find(g_popups.begin(), g_popups.end(), popup));
            // Searched again because the erase may have shifted the other popup's index.
            auto at = std::find(g_popups.begin(), g_popups.end(), other);
            g_popups.insert(at + 1, popup);
            break;
        }
    }
    HFrame h = popup->handle;
    FrMsgSend(popup, FR_MSG_ACTIVATE, (void*)(uintptr_t)1, nullptr);
    (void)h;
    if (before != g_popups) FrOrderChanged();
}

}  // namespace

u32 FrOrderGeneration() { return g_orderGeneration; }
void FrOrderChanged() {
    g_orderGeneration++;
    FrCacheReset();
}
const std::vector<FrameRecord*>& FrPopupOrder() { return g_popups; }
const std::vector<FrameRecord*>& FrOverlaySet() { return g_overlays; }

FrameRecord* FrGetRoot() {
    if (!g_root) FR_FAIL();
    return g_root;
}

u32 FrHasRoot() { return g_root != nullptr; }

void FrRelationAttach(FrameRecord* frame, FrameRecord* parent, u32 childId, const wchar* name) {
    FrRelation& rel = frame->rel;
    rel.parent = parent;
    rel.childId = childId;
    rel.nameHash = name ? StrHashIW(name) : 0;
    if (!parent) {
        if (g_root) FR_FAIL();
        g_root = frame;
    } else {
        rel.createdAt = parent->rel.created.insert(parent->rel.created.end(), frame);
        InsertDrawn(parent->rel.drawn, frame);
    }
    std::list<FrameRecord*>& same = g_ids[Key(parent, childId)];
    rel.idAt = same.insert(same.end(), frame);
    // emplace leaves an existing entry alone, so a later sibling with the same name does not take
    // over the lookup.
    if (name) g_names.emplace(Key(parent, rel.nameHash), frame);
}

void FrRelationSetUp(FrameRecord* frame) {
    u32 both = FR_STYLE_POPUP | FR_STYLE_OVERLAY;
    if ((frame->style & both) == both)
        EdAssertFail("A frame cannot be both a popup and an overlay.", "FrRelation", __LINE__);
    if (frame->style & FR_STYLE_POPUP) {
        // Must be in the vector before Activate, which ignores a popup it cannot find there.
        g_popups.push_back(frame);
        FrOrderChanged();
        Activate(frame);
    } else if (frame->style & FR_STYLE_OVERLAY) {
        g_overlays.push_back(frame);
        FrOrderChanged();
    }
}

void FrRelationDetach(FrameRecord* frame) {
    if (frame->style & FR_STYLE_POPUP) {
        auto it = std::find(g_popups.begin(), g_popups.end(), frame);
        if (it == g_popups.end()) FR_FAIL();
        // Runs while the frame is still last, since Activate sends the deactivation to the last
        // entry. Detaching B from [A, B] first gives [B, A], and the erase then leaves [A]. A lone
        // popup is only deactivated.
        if (g_popups.back() == frame) Activate(g_popups.size() >= 2 ? g_popups[g_popups.size() - 2] : nullptr);
        EraseFrom(g_popups, frame);
        FrOrderChanged();
    } else if (frame->style & FR_STYLE_OVERLAY) {
        auto it = std::find(g_overlays.begin(), g_overlays.end(), frame);
        if (it == g_overlays.end()) FR_FAIL();
        g_overlays.erase(it);
        FrOrderChanged();
    }
}

void FrRelationDestroy(FrameRecord* frame) {
    FrRelation& rel = frame->rel;
    // Children go first: their unlinking uses this frame's lists, and their index keys are built
    // from its handle.
    if (!rel.created.empty() || !rel.drawn.empty()) FR_FAIL();
    if (std::find(g_popups.begin(), g_popups.end(), frame) != g_popups.end()) FR_FAIL();
    if (std::find(g_overlays.begin(), g_overlays.end(), frame) != g_overlays.end()) FR_FAIL();
    if (rel.parent) {
        rel.parent->rel.created.erase(rel.createdAt);
        rel.parent->rel.drawn.erase(rel.drawnAt);
    } else if (g_root == frame) {
        g_root = nullptr;
    }
    auto ids = g_ids.find(Key(rel.parent, rel.childId));
    if (ids == g_ids.end()) FR_FAIL();
    ids->second.erase(rel.idAt);
    if (ids->second.empty()) g_ids.erase(ids);
    auto names = g_names.find(Key(rel.parent, rel.nameHash));
    // The entry may belong to an earlier sibling with the same hash, which must stay findable when
    // this frame goes.
    if (names != g_names.end() && names->second == frame) g_names.erase(names);
}

FrameRecord* FrFindChildByNameHash(FrameRecord* parent, u32 hash) {
    auto it = g_names.find(Key(parent, hash));
    return it == g_names.end() ? nullptr : it->second;
}

FrameRecord* FrFindChildByName(FrameRecord* parent, const wchar* name) {
    return FrFindChildByNameHash(parent, StrHashIW(name));
}

namespace {

// Kinds 0 and 7 give the first and last by z, 2 and 4 the next and previous by z; 1 and 3 give the
// first and last by creation, 5 and 6 the next and previous by creation. The stepping kinds need a
// ref that is a child of parent, and give null past either end.
FrameRecord* Related(const FrameRecord* parent, u32 kind, const FrameRecord* ref) {
    if (kind > 7) FR_FAIL();
    bool needsRef = kind == 2 || kind == 4 || kind == 5 || kind == 6;
    if (needsRef && !ref) FR_FAIL();
    bool creation = kind == 1 || kind == 3 || kind == 5 || kind == 6;
    const std::list<FrameRecord*>& list = creation ? parent->rel.created : parent->rel.drawn;
    if (list.empty()) return nullptr;
    switch (kind) {
    case 0:
    case 1: return list.front();
    case 3:
    case 7: return list.back();
    default: break;
    }
    if (ref->rel.parent != parent) FR_FAIL();
    auto it = creation ? ref->rel.createdAt : ref->rel.drawnAt;
    if (kind == 2 || kind == 5) return ++it == list.end() ? nullptr : *it;
    return it == list.begin() ? nullptr : *--it;
}

}  // namespace

// Gives null for the root. zDiffers is 0 both when nothing is found and when the two z values
// match.
FrameRecord* FrRelationSibling(u32 kind, FrameRecord* frame, u32* zDiffers) {
    FrameRecord* r = frame->rel.parent ? Related(frame->rel.parent, kind, frame) : nullptr;
    if (zDiffers) *zDiffers = r && r->rel.z != frame->rel.z;
    return r;
}

HFrame FrGetRelative(HFrame frame, u32 kind, HFrame ref) {
    FrameRecord* r = FrResolve(frame);
    FrameRecord* rr = ref ? FrResolve(ref) : nullptr;
    FrameRecord* found = Related(r, kind, rr);
    return found ? found->handle : 0;
}

// A parent of 0 means the root. Among siblings sharing an id, the earliest created wins.
HFrame FrGetChild(HFrame parent, u32 childId) {
    FrameRecord* p = parent ? FrResolve(parent) : FrGetRoot();
    auto it = g_ids.find(Key(p, childId));
    return it == g_ids.end() || it->second.empty() ? 0 : it->second.front()->handle;
}

u32 FrGetChildId(HFrame frame) { return FrResolve(frame)->rel.childId; }

HFrame FrGetParent(HFrame frame) {
    FrameRecord* p = FrResolve(frame)->rel.parent;
    return p ? p->handle : 0;
}

// A valid frame counts as its own ancestor, because the climb starts at other itself.
u32 FrIsAncestor(HFrame frame, HFrame other) {
    if (!other) return 0;
    FrameRecord* target = FrResolve(frame);
    for (FrameRecord* r = FrResolve(other); r; r = r->rel.parent)
        if (r == target) return 1;
    return 0;
}

// Mode 0 puts the frame after the sibling, or first without one; mode 1 puts it before the
// sibling, or last without one. Moving A after B turns [A, B, C] into [B, A, C]. Only the creation
// list changes: z order and the order of frames sharing an id stay.
void FrMoveSibling(HFrame frame, u32 mode, HFrame sibling) {
    FrameRecord* r = FrResolve(frame);
    FrameRecord* parent = r->rel.parent;
    if (!parent) FR_FAIL();
    FrameRecord* s = sibling ? FrResolve(sibling) : nullptr;
    if (s && (s->rel.parent != parent || s == r)) FR_FAIL();
    if (mode > 1) return;
    std::list<FrameRecord*>& list = parent->rel.created;
    // Erasing first is sound because s is not r, so the sibling's iterator stays valid.
    list.erase(r->rel.createdAt);
    std::list<FrameRecord*>::iterator at;
    if (mode == 0) at = s ? std::next(s->rel.createdAt) : list.begin();
    else at = s ? s->rel.createdAt : list.end();
    r->rel.createdAt = list.insert(at, r);
}

void FrSetZOrder(HFrame frame, i32 z) {
    FrameRecord* r = FrResolve(frame);
    // An unchanged z returns early, keeping the frame's place among equals; reinserting would move
    // it behind them.
    if (r->rel.z == z) return;
    r->rel.z = z;
    if (r->rel.parent) {
        r->rel.parent->rel.drawn.erase(r->rel.drawnAt);
        InsertDrawn(r->rel.parent->rel.drawn, r);
    }
    FrOrderChanged();
}

// Climbs to the nearest popup, the frame itself included. If there is none, the active popup is
// merely deactivated.
void FrActivatePopup(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    while (r && !(r->style & FR_STYLE_POPUP)) r = r->rel.parent;
    Activate(r);
}
