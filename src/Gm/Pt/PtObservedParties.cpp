// The observed parties overlay of an observer's game view (child 88 "ObservedPartiesHud"):
// one compact roster column per party of the match, the team nearest the followed point first,
// laid out side by side in the corner of the screen the holder sits in.
#include <math.h>
#include <string.h>

#include <vector>

#include "ChCli/ChCli.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"

namespace {

// USED is a bit in each column frame's user data, and HOLDER_LEFT and HOLDER_TOP are bits in the
// holder's own parameter slot. COLUMN_BASE plus a party id gives the child id of that party's
// column, so columns are found again by party and not by position.
enum : u32 {
    C_LIST = 0,
    COLUMN_BASE = 0x1000000,
    COLUMN_STYLE = 0x17300,
    NOTICE_TEAMS = 0x1000010B,  // {u32 count, const u32* team ids}
    USED = 1,
    HOLDER_LEFT = 1,
    HOLDER_TOP = 2,
};
const float kColumnShare = 0.0045454544f;  // one column per 220 units
const float kColumnMost = 280, kColumnGap = 4;

struct Columns {
    HFrame frame;
    std::vector<u32> parties;
    bool hovered = false;
};

HFrame Column(const Columns* o, u32 party) { return FrGetChild(o->frame, party + COLUMN_BASE); }

// Turns the team ids of a notice into party ids, in the order given, and skips teams for which no
// party is found. Notices that arrive while the mouse is over the list are dropped, so columns
// don't move under the pointer. With no parties the list hides. With the same parties in the same
// order it stops before any layout work.
void Update(Columns* o, const void* in) {
    if (o->hovered || !in) return;
    struct Teams {
        u32 count;
        const u32* teams;
    };
    const Teams* t = (const Teams*)in;
    std::vector<u32> parties;
    for (u32 i = 0; i < t->count && t->teams; i++)
        if (const u32 party = MsCliTeamFindParty(t->teams[i], 0)) parties.push_back(party);
    FrShow(o->frame, parties.empty() ? 0 : 1);
    if (parties.empty()) {
        o->parties.clear();
        FrInvalidateLayout(o->frame);
        return;
    }
    if (parties == o->parties) return;
    o->parties = parties;
    FrInvalidateLayout(o->frame);
    FrUpdateLayout(o->frame);
}

// Fits as many columns as the width allows, then shows, orders and places them. USED is cleared on
// every column, set again on those this pass wants, and whatever lacks it afterwards is hidden,
// not destroyed, so a returning party gets its old column back.
void Arrange(Columns* o, float w, float h) {
    // Rounds up: a width of 500 gives 2.27, hence 3 columns, if there are that many parties. The
    // list's front comes first, so the parties at its end are the ones left out.
    const u32 n = std::min((u32)ceilf(w * kColumnShare), (u32)o->parties.size());
    for (HFrame c = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c))
        FrSetUserData(c, FrGetUserData(c) & ~(uintptr_t)USED);
    bool changed = false;
    for (u32 i = 0; i < n; i++) {
        const u32 party = o->parties[i];
        HFrame c = Column(o, party);
        const bool fresh = !c || !FrIsShown(c);
        if (!c) c = FrCreate(o->frame, COLUMN_STYLE, party + COLUMN_BASE, PtRoster, party, nullptr);
        if (!c) continue;
        FrSetUserData(c, FrGetUserData(c) | USED);
        // Only a column that is new or was hidden is moved; one already on show keeps its place
        // among its siblings.
        if (fresh) {
            // In front of the next column still unused, or last: the columns follow the parties.
            HFrame before = 0;
            for (HFrame s = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c); s && !before;
                 s = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, s))
                if (!(FrGetUserData(s) & USED)) before = s;
            if (before) FrMoveSibling(c, 1, before);
            else FrMoveSibling(c, 1, 0);
        }
    }
    for (HFrame c = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c)) {
        const u32 shown = (FrGetUserData(c) & USED) ? 1 : 0;
        if (FrIsShown(c) != shown) {
            FrShow(c, shown);
            changed = true;
        }
    }
    // Asked for only when some column's visibility differed, so a repeated pass over the same
    // columns doesn't call for yet another layout.
    if (changed) FrUpdateLayout(o->frame);
    // Also keeps the division below from running with zero columns.
    if (!n) return;
    // The gaps come off first: 500 wide with 3 columns leaves 492, so each is 164 wide, starting
    // at 0, 168 and 336, and the last ends at 500.
    const float width = (w - kColumnGap * (float)(n - 1)) / (float)n;
    float x = 0;
    for (u32 i = 0; i < n; i++) {
        HFrame c = Column(o, o->parties[i]);
        if (!c) continue;
        PtPlace(c, x, 0, x + width, h);
        x += width + kColumnGap;
    }
}

}  // namespace

u32 PtObservedPartiesList(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Columns* o = (Columns*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        o = new Columns{r->frame};
        *r->param = (uintptr_t)o;
        FrShow(r->frame, 0);
        FrRegisterNotice(r->frame, FR_NOTICE_HOVER);
        FrRegisterNotice(r->frame, NOTICE_TEAMS);
        // Comes after the state is stored and the notices are registered, so a teams notice raised
        // by this call already finds both in place.
        ChCliObserverUpdateNow();
        break;
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case FR_NOTICE_HOVER: {
        const HFrame under = in ? *(const HFrame*)in : 0;
        // The list itself and anything inside a column count as hovered; a null record or frame
        // ends the hover.
        if (o) o->hovered = under && (under == r->frame || FrIsAncestor(r->frame, under));
        return 0;
    }
    case NOTICE_TEAMS:
        if (o) Update(o, in);
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        // Asks for up to 280 units a party but no more than the width offered, and for the height
        // of the tallest column on show. Two parties want 560 units, or 400 if only 400 are
        // offered.
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            float h = 0;
            for (HFrame c = FrGetRelative(r->frame, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(r->frame, FR_REL_NEXT_CREATED, c))
                if (FrIsShown(c)) h = fmaxf(h, PtMeasure(c, 0, 0).h);
            *m->wanted = FrSize{fminf(kColumnMost * (float)o->parties.size(), m->w), h};
        }
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The holder allocates nothing: its parameter slot stores the corner bits directly. The list is
// created on the first observed party notice, and later notices find it there and do nothing.
u32 PtObservedPartiesHud(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE:
        *r->param = 0;
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);
        FrRegisterNotice(f, PYCLI_NOTICE_OBSERVED_PARTY);
        break;
    case PYCLI_NOTICE_OBSERVED_PARTY:
        if (!FrGetChild(f, C_LIST))
            if (HFrame list = FrCreate(f, 0, C_LIST, PtObservedPartiesList, 0, nullptr))
                FrPushProc(list, PtProc(&GmShellCalls::border), 36);
        return 0;
    case FR_MSG_RECT_CHANGED: {
        FrPoint at;
        FrSize size, parent;
        u32 flags;
        FrGetGeometry(f, &at, &size, &parent, &flags);
        u32 corner = 0;
        // Compares the holder's centre with the parent's. In a 1000 by 800 parent, a 300 by 200
        // holder at (0, 600) has its centre at (150, 700), which sets both bits.
        if (at.x + size.w / 2 < parent.w / 2) corner |= HOLDER_LEFT;
        if (at.y + size.h / 2 > parent.h / 2) corner |= HOLDER_TOP;  // y runs upwards
        if (corner != (u32)*r->param) {
            *r->param = corner;
            FrInvalidateLayout(f);
        }
        break;
    }
    case FR_MSG_ARRANGE: {
        HFrame list = FrGetChild(f, C_LIST);
        if (!list || !in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        FrSize s{0, 0};
        // The list is measured first, as it may want less than the full width, and is then pushed
        // against the holder's sides that face the corner. If it wants 560 of 600 units, it starts
        // at 0 on the left side or at 40 on the right.
        FrGetLayoutSize(&s, list, FrSize{w, 0});
        const u32 corner = (u32)*r->param;
        const float x = (corner & HOLDER_LEFT) ? 0 : w - s.w, y = (corner & HOLDER_TOP) ? h - s.h : 0;
        PtPlace(list, x, y, x + s.w, y + s.h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
