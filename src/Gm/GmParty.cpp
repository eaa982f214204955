// The party windows of the game view: the own party's window, and an observer's windows of
// the match's other parties placed side by side.
#include "Gm/GmParty.h"

#include <vector>

#include "Base/Rtl/EdError.h"
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Gm/GmTarget.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"

namespace {

enum : u32 {
    kRowMissionSelect = 42,
    // The same window under its other name: GmWindowOpen takes the row, while FrGetChild needs the
    // row plus the base.
    kChildMissionSelect = kRowMissionSelect + GM_WINDOW_CHILD_BASE,
    kSlotParty = 72,
    kFlagPrefShown = 36,
    kNoticeOwnParty = 0x10000111,        // the own party changed
    kNoticeObservedParty = 0x10000128,   // the observed party changed
    kNoticeRegistered = 0x1000012D,      // {registered}: the party entered or left a battle's queue
    kNoticeHeroAdded = 0x1000011B,       // {party, hero entry}
    kNoticeHeroRemoved = 0x1000011C,     // {party, agent, owner}
    kNoticeCloseCommander = 0x10000196,  // {hero id}
};

// The player's own heroes joining and leaving the own party (notice party 0) keep their commander
// slots.
void HeroAdded(const PyCliEntryNotice* n) {
    // Entries of other parties or other players' heroes are passed over; valueA is what the
    // commander registry takes as its hero id.
    const PyCliHeroEntry* e = n ? (const PyCliHeroEntry*)n->entry : nullptr;
    if (!e || n->partyId != 0 || e->owner != ChCliGetOwnPlayerNumber()) return;
    GmHeroCmdAdd(e->valueA);
}

void HeroRemoved(const PyCliHeroRemovedNotice* n) {
    if (!n || n->partyId != 0 || n->owner != ChCliGetOwnPlayerNumber()) return;
    u32 hero = n->valueA;
    // The close notice goes out before the removal, while the registry still holds the hero's
    // entry and slot; GmHeroCmdRemove clears both.
    FrPostNotice(kNoticeCloseCommander, &hero, nullptr);
    GmHeroCmdRemove(hero);
}

// One count for the whole module, not one per view, so it must be reset when a new view starts.
u32 g_observed;  // observed-party windows open
FrProc g_windowProc;

FrProc WindowProc() { return g_windowProc ? g_windowProc : PtFrameProc; }

template <class F>
void EachObserved(HFrame view, F f) {
    // The observed windows share one child id, so they are found by walking the children in
    // creation order. The next child is looked up from c after f has run, so f must not destroy c.
    for (HFrame c = FrGetRelative(view, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(view, FR_REL_NEXT_CREATED, c))
        if (FrGetChildId(c) == GM_CHILD_OBSERVED_PARTY) f(c);
}

// Reads the stored hide setting, not the frame, so it can be true while no party window exists.
bool Shown(HFrame view) { return GmViewGetChildHide(GM_CHILD_PARTY) == 0; }

// The remembered placement of the party window: its position and width; the window keeps
// its own height.
void Place(HFrame w) {
    PrWindowRecord rec;
    PrGetWindow(kSlotParty, &rec);
    // Without any of these flags the record is not used and the placement from the layout stands.
    if (!(rec.flags & 0x3E)) return;
    FrPoint at;
    FrSize size, parent;
    u32 flags;
    // The height is read before the placement is applied, because the placement would replace it;
    // it is put back below unless it was zero.
    FrGetGeometry(w, &at, &size, &parent, &flags);
    PrFramePlacement p;
    PrWindowToFrame(&rec, &p);
    FrPlacement placement{p.flags, p.offsets[0], p.offsets[1], p.offsets[2], p.offsets[3]};
    FrSetPlacement(w, &placement);
    if (size.h > 0) FrSetHeight(w, size.h);
}

}  // namespace

void GmPartySetWindowProc(FrProc proc) { g_windowProc = proc; }

u32 GmObservedPartyCount() { return g_observed; }
void GmObservedPartyReset() { g_observed = 0; }

void GmObservedPartiesFollow(HFrame view) {
    const u32 shown = Shown(view) ? 1 : 0;
    EachObserved(view, [&](HFrame c) { FrShow(c, shown); });
}

void GmPartyWindowOpen(HFrame view, u32 open) {
    HFrame w = FrGetChild(view, GM_CHILD_PARTY);
    if (!open) {
        if (w) FrDestroy(w);
        return;
    }
    // An observer needs an observed party and a player needs an own one; otherwise no window is
    // created.
    if (MsCliIsObserving() ? !PyCliHasObservedParty() : !PyCliGetParty()) return;
    if (w) {
        FrActivatePopup(w);
        return;
    }
    w = FrCreate(view, 0x20, GM_CHILD_PARTY, WindowProc(), 0, u"Party");
    if (!w) return;
    // A window set to hidden is still created, so that unhiding it later finds a frame.
    if (GmViewGetChildHide(GM_CHILD_PARTY)) FrShow(w, 0);
    // A party window created while the mission selection is already open has to be told so here.
    if (FrGetChild(view, kChildMissionSelect)) FrSendMsg(w, 73, (void*)(uintptr_t)1, nullptr);
    // The layout comes first, so that a remembered placement can override it.
    FrApplyLayout(view, u"GmView-Party");
    Place(w);
}

void GmPartyWindowToggle(HFrame view) {
    HFrame w = FrGetChild(view, GM_CHILD_PARTY);
    if (MsCliIsObserving()) {
        // Flips the setting: hide 0 becomes 1, and any other value becomes 0.
        GmViewSetChildHide(view, GM_CHILD_PARTY, 0, GmViewGetChildHide(GM_CHILD_PARTY) == 0);
        const u32 shown = Shown(view) ? 1 : 0;
        PrSetFlag(kFlagPrefShown, shown);
        GmObservedPartiesFollow(view);
        if (shown && !g_observed && !w) GmPartyWindowOpen(view, 1);
    } else if (MsCliGetInstanceType() != 0) {
        // Outside instance type 0 the command opens or closes the window; in type 0 it only brings
        // an existing one forward.
        GmPartyWindowOpen(view, w ? 0 : 1);
    } else if (w) {
        FrActivatePopup(w);
    }
}

void GmObservedPartyNotify(HFrame view, u32 childId) {
    if (!MsCliIsObserving()) return;
    if (childId == GM_CHILD_OBSERVED_PARTY) {
        // The count is unsigned, so the test keeps it from wrapping below zero.
        if (g_observed) g_observed--;
    } else if (childId == GM_CHILD_PARTY) {
        GmViewSetChildHide(view, GM_CHILD_PARTY, 0, 1);
    }
    // The preference is cleared only once nothing is left showing. With the party window hidden
    // and two observed windows, closing one gives 1 + 0 and keeps it; closing the other gives 0
    // and clears it.
    if (g_observed + (Shown(view) ? 1 : 0) == 0) PrSetFlag(kFlagPrefShown, 0);
}

HFrame GmObservedPartyOpen(HFrame view, HFrame source, const void* record) {
    HFrame party = FrGetChild(view, GM_CHILD_PARTY);
    u32 n = g_observed + (party && FrIsShown(party) ? 1 : 0);
    // Outside a battle the limit is 0, so nothing opens. With two teams and the party window
    // shown, n is 1 and one more window opens; the next request finds n at 2 and is refused. A
    // hidden party window does not count.
    if (n >= (MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE ? MsCliTeamCount() : 0)) return 0;
    g_observed++;
    HFrame w = FrCreate(view, 0x20, GM_CHILD_OBSERVED_PARTY, WindowProc(), 0, nullptr);
    if (!w) return 0;
    FrSendMsg(w, 72, (void*)record, nullptr);
    FrPoint p, m;
    FrSize size, parent;
    u32 flags;
    FrGetGeometry(source, &p, &size, &parent, &flags);
    FrMapPoint(&m, source, FrPoint{0, 0}, view);
    const float* r = (const float*)record;
    const float c = (r[0] + r[2]) * 0.5f, d = r[3];
    // The shift is worked out in view coordinates and added to the source's own position. If the
    // source is 200 wide at m.x 100 and the rectangle runs from 300 to 400, c is 350, the source's
    // middle is 200, and the new window sits 150 further along x.
    FrSetRectAnchored(w, FrPoint{p.x + c - (m.x + size.w * 0.5f), p.y + d - (m.y + size.h)}, size);
    FrIntSize extents;
    FrGetMinSize(&extents, source);
    FrSetMinSize(w, &extents);
    return w;
}

u32 GmPartyNotify(HFrame view, const FrNotifyRecord* note) {
    if (note->childId != GM_CHILD_PARTY && note->childId != GM_CHILD_OBSERVED_PARTY) return 0;
    switch (note->code) {
    case 6: GmObservedPartyNotify(view, note->childId); return 1;
    case 7:
        if (note->in) GmObservedPartyOpen(view, note->frame, note->in);
        return 1;
    case 8: {
        if (note->childId == GM_CHILD_OBSERVED_PARTY) EdAssertFail("childId == 89", "GmView", ED_LINE(9510));
        // The party client's entry data (the record of its notice points at its registration
        // list): the map ids, then the modes {mode, label, description}, which the selection
        // window copies as it opens. A list the server sent empty opens nothing.
        const PyCliRegistrationList* list = note->in ? *(const PyCliRegistrationList* const*)note->in : nullptr;
        // Holds the modes that open points to, so it must outlive the GmWindowOpen call.
        std::vector<SelectMissionMode> modes;
        SelectMissionOpen open{};
        if (list) {
            for (u32 i = 0; i < list->triples.count; i++) {
                const u32* t = list->triples.data[i].values;
                modes.push_back(SelectMissionMode{t[0], t[1], t[2]});
            }
            // Empty arrays are handed over as null with a count of 0.
            open = SelectMissionOpen{list->values.count ? list->values.data : nullptr, list->values.count,
                                     modes.empty() ? nullptr : modes.data(), (u32)modes.size()};
        }
        GmWindowOpen(view, kRowMissionSelect, 1, (uintptr_t)&open);
        return 1;
    }
    default: return 0;
    }
}

void GmPartyRegister(HFrame view) {
    // These are the codes GmPartyNotice handles; a new case there needs its code here too.
    for (u32 code : {kNoticeOwnParty, kNoticeObservedParty, kNoticeRegistered, kNoticeHeroAdded, kNoticeHeroRemoved})
        FrRegisterNotice(view, code);
}

u32 GmPartyNotice(HFrame view, u32 code, const void* in) {
    switch (code) {
    case kNoticeOwnParty:
    case kNoticeObservedParty:
        // The commander slots and ordinals are brought up to date before the party window is
        // rebuilt.
        if (code == kNoticeOwnParty) GmHeroCmdSync();
        // Opening an existing window would only activate it, so it is destroyed first. If the
        // party is gone, the second call creates nothing.
        GmPartyWindowOpen(view, 0);
        GmPartyWindowOpen(view, 1);
        if (code == kNoticeObservedParty && PrGetFlag(kFlagPrefShown)) GmViewSetChildHide(view, GM_CHILD_PARTY, 0, 0);
        return 1;
    case kNoticeHeroAdded: HeroAdded((const PyCliEntryNotice*)in); return 1;
    case kNoticeHeroRemoved: HeroRemoved((const PyCliHeroRemovedNotice*)in); return 1;
    case kNoticeRegistered:
        if (MsCliGetInstanceType() == 0 && (MsCliGetMapFlags() & 0x80000))
            GmViewSetChildHide(view, GM_CHILD_PARTY, 0, in && *(const u32*)in != 0);
        return 1;
    default: return 0;
    }
}
