// The party search's first page: every advertised party of the district in five collapsible
// groups (one per category, in display order), each entry a row with the request state, the
// leader, the party's size against the own, the district and the description; one selection
// over all groups. Also the editor of the own entry's description and category.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Chat/Ct.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Pt/PtInt.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Text/Lang.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "PtSearchParty";

// A category is a number from 0 to 4 and serves as an array index, a loop bound and a child id, so
// NO_CATEGORY sits one past the last valid value. REQUEST_IN and REQUEST_OUT are bits: 3 means
// requests in both directions.
enum : u32 {
    CATEGORIES = 5,
    NO_CATEGORY = 5,
    PREF_ALL_REGIONS = 43,
    REQUEST_IN = 1,
    REQUEST_OUT = 2,
    // Row children.
    R_ICON = 0,
    R_NAME = 1,
    R_REQUESTS = 2,  // the tooltip's request line
    R_SIZE = 3,
    R_DISTRICT = 4,
    R_TEXT = 5,
    R_SELECTION = 6,
    // Group children.
    G_HEADER = 0,
    G_LIST = 1,
    // Page children.
    P_HEADINGS = 0,
    P_VIEW = 1,
};

// Read as three rows of three by RenderSize: the row is the fit of the two parties together, the
// column is whether the entry has a nonzero valueD and, if so, whether a tooltip or a list row
// asks.
const u32 kSizeTexts[9] = {52271, 57787, 57788, 52272, 57789, 57790, 52273, 57791, 57792};

// Turns a category into the preference flag that keeps its group collapsed. The table isn't in
// step with the numbers: categories 0 to 3 use 39 to 42, category 4 uses 38. Anything above 4
// fails the assert, since it would index past the table.
u32 CollapseFlag(u32 category) {
    static const u32 kFlags[CATEGORIES] = {39, 40, 41, 42, 38};
    if (category >= CATEGORIES) EdAssertFail("category <= 4", kSrc, ED_LINE(50));
    return kFlags[category];
}

u32 RequestBits(u32 key) {
    return (PyCliSearchHasIncoming(key) ? (u32)REQUEST_IN : 0) | (PyCliSearchHasOutgoing(key) ? (u32)REQUEST_OUT : 0);
}

// ---- the row ----

// The request icons (incoming, outgoing, both), loaded with the class's first row.
HFrameImageList g_icons;

// The state behind one PtSearchParty frame, in either of its two forms. It keeps the entry's key
// and not a pointer, so each drawing step looks the entry up anew and stops when it is gone.
struct Row {
    HFrame frame;
    u32 selected;
    // The request bits as last drawn. They are filled from RequestBits at creation and afterwards
    // changed only by message 75.
    u32 requests;
    u32 key;
    u32 tip;  // the tooltip form of the same entry
};

// Null once the entry no longer exists; the drawing functions test for that before they read it.
const PyCliSearchEntry* EntryOf(const Row* o) { return PyCliSearchFindEntry(o->key); }

void Colour(HFrame f, u32 colour) {
    if (f) FrSendMsg(f, 74, &colour, nullptr);
}

// The own entry gets the greyer pair of colours, and selection picks the other shade within each
// pair. Children that a form doesn't have are skipped, so the tooltip can share this.
void RenderColours(Row* o) {
    const bool own = o->key == PyCliSearchGetOwnId();
    const u32 colour = o->selected ? (own ? 0xFFB4B4B4 : 0xFFFFEAB8) : (own ? 0xFFA0A0A0 : 0xFFF0F0F0);
    for (u32 id : {(u32)R_NAME, (u32)R_SIZE, (u32)R_DISTRICT, (u32)R_TEXT}) Colour(FrGetChild(o->frame, id), colour);
    if (HFrame s = FrGetChild(o->frame, R_SELECTION)) FrSendMsg(s, 71, (void*)(uintptr_t)o->selected, nullptr);
}

void RenderSize(Row* o) {
    const PyCliSearchEntry* e = EntryOf(o);
    HFrame t = FrGetChild(o->frame, R_SIZE);
    if (!e || !t) return;
    const bool own = o->key == PyCliSearchGetOwnId();
    const u32 b = PtPartySizeWithoutHenchmen(0), c = e->valueC, d = PtGetMaxPartySize(), g = e->valueD;
    // Picks the row of the text table: 0 for the own entry or when PtBelowLimit accepts the joint
    // size, 1 when both parties together hit the maximum exactly, 2 otherwise. With 3 own members,
    // 5 in the entry, a maximum of 8 and PtBelowLimit refusing, f is 1; in a list row with valueD
    // set, i is 2, so index 2 + 3 * 1 = 5 gives text 57790.
    const u32 f = own || PtBelowLimit(b + c, d) ? 0 : b + c == d ? 1 : 2;
    const u32 i = g == 0 ? 0 : o->tip ? 1 : 2;
    const CodedString* text = TextFormat(kSizeTexts[i + 3 * f], 1u, c, 2u, d, 3u, g, 0u);
    CtlTextMlSetText(t, o->tip ? TextFormat(57778, 10u, text, 0u) : text);
}

void RenderDistrict(Row* o) {
    const PyCliSearchEntry* e = EntryOf(o);
    HFrame t = FrGetChild(o->frame, R_DISTRICT);
    if (!e || !t) return;
    const bool own = o->key == PyCliSearchGetOwnId();
    const bool territory2 = PtInTerritory2() != 0;
    // Also true for the own entry, whatever its district, so that entry gets the same wording as
    // one from another district or region.
    const bool elsewhere =
        own || (i32)e->district != MsCliGetDistrictNumber() || e->region != MsCliGetDistrictLanguage();
    const u32 id = elsewhere ? (territory2 ? 57761 : 52269) : (territory2 ? 57762 : 52270);
    // Regions from 32 up have no language name looked up and take one fixed text. The tooltip uses
    // the language's name, the narrow list column its alternative name.
    const u32 language = e->region >= 32 ? 100298 : o->tip ? LangGetNameId(e->region) : LangGetAltNameId(e->region);
    const CodedString* text = TextFormat(id, 10u, TextFromId(language), 1u, e->district, 0u);
    CtlTextMlSetText(t, o->tip ? TextFormat(57776, 10u, text, 0u) : text);
}

void RenderText(Row* o) {
    const PyCliSearchEntry* e = EntryOf(o);
    HFrame t = FrGetChild(o->frame, R_TEXT);
    if (!e || !t) return;
    // The child is shown when there is a description or when bit 0 of valueB is set, because that
    // bit produces a text of its own.
    const bool hasText = e->text[0] != 0, mode = (e->valueB & 1) != 0;
    const u32 shown = hasText || mode ? 1 : 0;
    // The layout is invalidated only when the visibility really flips, so repeated drawing of an
    // unchanged row costs no new arrangement.
    if (FrIsShown(t) != shown) {
        FrShow(t, shown);
        FrInvalidateLayout(o->frame);
    }
    if (!shown) return;
    // The description as the chat filter leaves it.
    wchar filtered[PYCLI_BATTLE_NAME_CHARS];
    // The filter works in place, so it gets a local copy and the entry keeps its text as received.
    StrCopyW(filtered, e->text, PYCLI_BATTLE_NAME_CHARS);
    ChatFilterApply(filtered, PrGetChatFilterLevel());
    const CodedString* part = hasText ? TextFormat(o->tip ? 57775 : 57736, 7u, filtered, 0u) : nullptr;
    // Text 8 is used only together with a description: when bit 0 is clear, the test above has
    // already made sure that there is one. Without a description the mode text stands alone.
    u32 modeId = 8;
    if (mode) modeId = o->key == PyCliSearchGetOwnId() ? 64898 : PyCliIsHardMode() ? 64057 : 64056;
    CtlTextMlSetText(t, part ? TextFormat(modeId, 10u, part, 0u) : TextFromId(modeId));
}

// The image index isn't the bit value: incoming (1) is image 0, outgoing (2) is image 1 and both
// (3) is image 2. With no bits the icon is hidden. The tooltip has no such child and leaves at the
// first test.
void RenderIcon(Row* o) {
    HFrame icon = FrGetChild(o->frame, R_ICON);
    if (!icon || !g_icons) return;
    FrShow(icon, o->requests ? 1 : 0);
    if (o->requests)
        FrSendMsg(icon, 72, (void*)(uintptr_t)(o->requests == 3 ? 2 : o->requests == REQUEST_IN ? 0 : 1), nullptr);
}

// The tooltip's line of the requests between the entry and the own party.
void RenderRequests(Row* o) {
    // List rows don't create this child, so for them the function ends at the test below.
    const PyCliSearchEntry* e = EntryOf(o);
    HFrame t = FrGetChild(o->frame, R_REQUESTS);
    if (!e || !t) return;
    const u32 id = o->requests == 3             ? 57772
                   : o->requests == REQUEST_IN  ? 57770
                   : o->requests == REQUEST_OUT ? 57771
                                                : 0;
    if (FrIsShown(t) != (id ? 1u : 0u)) {
        FrShow(t, id ? 1 : 0);
        FrInvalidateLayout(o->frame);
    }
    if (id) CtlTextSetText(t, TextFormat(id, 7u, e->leaderName, 0u));
}

// A row's tooltip is the same entry in the tooltip form, set again after every change.
void SetTip(Row* o) {
    // A tooltip frame gets no tooltip of its own. For a row, the same procedure is named with
    // style 0x1000, the style PtSearchParty tests at creation to choose the tooltip form, and the
    // parameter is the address of the key.
    if (o->tip) return;
    FrSetTip(o->frame, 0x1000, PtSearchParty, &o->key, sizeof o->key);
}

// Chooses the tooltip's placement by the half of the screen in which the row's centre lies. It
// runs again on every rectangle change, as the row may have crossed the middle.
void TipSide(Row* o) {
    FrSize size{}, screen{};
    FrGetGeometry(o->frame, nullptr, &size, nullptr, nullptr);
    FrPoint centre{};
    FrMapPoint(&centre, o->frame, FrPoint{size.w / 2, size.h / 2}, 0);
    FrGetGeometry(0, nullptr, &screen, nullptr, nullptr);
    const float zero[2] = {0, 0};
    if (centre.x > screen.w / 2) FrSetTipPlacement(o->frame, 3, 12, zero);
    else FrSetTipPlacement(o->frame, 5, 10, zero);
}

// Draws both forms: each step skips the children that the form lacks. If the entry is gone nothing
// is touched and the old texts stay.
void RenderAll(Row* o) {
    const PyCliSearchEntry* e = EntryOf(o);
    if (!e) return;
    RenderRequests(o);
    if (HFrame name = FrGetChild(o->frame, R_NAME))
        CtlTextSetText(
            name, TextFormat(1222, 10u, GmProfessionText(e->valueE, e->valueF, (i32)e->valueG), 8u, e->leaderName, 0u));
    RenderIcon(o);
    RenderSize(o);
    RenderDistrict(o);
    RenderText(o);
    RenderColours(o);
    SetTip(o);
}

void TipCreate(Row* o) {
    HFrame f = o->frame;
    if (HFrame name = FrCreate(f, 0x300, R_NAME, CtlTextProc, 0, nullptr)) FrSetTextStyle(name, 8);
    FrCreate(f, 0x300, R_REQUESTS, CtlTextProc, 0, nullptr);
    for (u32 id : {(u32)R_SIZE, (u32)R_DISTRICT}) FrCreate(f, 0x2300, id, CtlTextMlProc, 0, nullptr);
    FrCreate(f, 0x300, R_TEXT, CtlTextMlProc, 0, nullptr);
    if (PtProc(&GmShellCalls::tip)) FrPushProc(f, PtProc(&GmShellCalls::tip), 0);
    // Must come before RenderAll, which reads the bits for the request line.
    o->requests = RequestBits(o->key);
    RenderAll(o);
}

// The tooltip from the top: the name, the request line when shown, an empty line, the size,
// the district and the description; at most 400 wide.
float TipStack(Row* o, float w, float h, bool place) {
    const float line = FrGetTextLineHeight(o->frame);
    float y = h, used = 0;
    // The value 0xFFFFFFFF is no child id but marks the empty line.
    for (u32 id : {(u32)R_NAME, (u32)R_REQUESTS, 0xFFFFFFFFu, (u32)R_SIZE, (u32)R_DISTRICT, (u32)R_TEXT}) {
        if (id == 0xFFFFFFFFu) {
            y -= line, used += line;
            continue;
        }
        HFrame c = FrGetChild(o->frame, id);
        if (!c || !FrIsShown(c)) continue;
        const float ch = PtMeasure(c, w, 0).h;
        if (place) PtPlace(c, 0, y - ch, w, y);
        y -= ch, used += ch;
    }
    return used;
}

void RowCreate(Row* o) {
    HFrame f = o->frame;
    // Only a parameter for the image list; without icons the child is still created, with
    // parameter 0, and RenderIcon then leaves it hidden.
    const uintptr_t cell[2] = {(uintptr_t)g_icons, 0};
    if (HFrame icon = FrCreate(f, 0x300, R_ICON, CtlImageListProc, g_icons ? (uintptr_t)cell : 0, nullptr))
        FrShow(icon, 0);
    // Put behind the other children, as it covers the full width of the row.
    if (HFrame s = FrCreate(f, 0, R_SELECTION, GmCtlSelectionProc, 0, nullptr)) FrSetZOrder(s, -1);
    FrCreate(f, 0x80300, R_NAME, CtlTextProc, 0, nullptr);
    for (u32 id : {(u32)R_SIZE, (u32)R_DISTRICT, (u32)R_TEXT}) FrCreate(f, 0x2300, id, CtlTextMlProc, 0, nullptr);
    // The row's own frame handles mouse presses and moves, so its children all get the same mouse
    // settings and none of them acts on a press itself.
    for (u32 id : {(u32)R_ICON, (u32)R_SELECTION, (u32)R_NAME, (u32)R_SIZE, (u32)R_DISTRICT, (u32)R_TEXT})
        if (HFrame c = FrGetChild(f, id)) FrSetMouseFlags(c, 0, 0xFFFFFFFF);
    o->requests = RequestBits(o->key);
    // The sort function After receives only two frames and reads the keys back from here, so this
    // has to be set before the group sorts.
    FrSetUserData(f, o->key);
    RenderAll(o);
    // On this notice the row redraws only its description.
    FrRegisterNotice(f, 0x1000013C);
}

// Fixed columns with gaps of 2: icon 4 to 36, name 38 to 238, size 240 to 290, district 292 to
// 352, and the description from 354 to the right edge less 4. PtSearchColumnHeader repeats these
// positions, so a changed width has to be changed there too.
void RowArrange(Row* o, float w, float h) {
    PtPlace(FrGetChild(o->frame, R_SELECTION), 0, 2, w, h - 2);
    float x = 4;
    const float top = h - 4, bottom = 4;
    PtPlace(FrGetChild(o->frame, R_ICON), x, (h - 16) / 2, x + 32, (h + 16) / 2);
    x += 32 + 2;
    PtPlace(FrGetChild(o->frame, R_NAME), x, bottom, x + 200, top);
    x += 200 + 2;
    PtPlace(FrGetChild(o->frame, R_SIZE), x, bottom, x + 50, top);
    x += 50 + 2;
    PtPlace(FrGetChild(o->frame, R_DISTRICT), x, bottom, x + 60, top);
    x += 60 + 2;
    PtPlace(FrGetChild(o->frame, R_TEXT), x, bottom, w - 4, top);
}

}  // namespace

u32 PtSearchParty(const FrMsgRecord* r, void* in, void* out) {
    // Stands before the frame test because it also has to see messages that come without a frame.
    PtClassImageList(r->message, &g_icons, PtListRecipe{265576, 2, 7, 0, 3, {32, 16}, {128, 16}});
    if (!r->frame) return FrDefProc(r, in, out);
    Row* o = (Row*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // A row's parameter is the entry key; the tooltip's points to it.
        const bool tip = FrTestStyle(r->frame, 0x1000) != 0;
        // The creation parameter is read through one pointer for a row and through two for the
        // tooltip. A null at either level gives key 0.
        const u32 key = !in   ? 0
                        : tip ? (*(const u32* const*)in ? **(const u32* const*)in : 0)
                              : (u32) * (const uintptr_t*)in;
        // The frame's parameter word owns this block until FR_MSG_DESTROY frees it and clears the
        // word. Row is plain data, so freeing without a destructor is enough.
        o = new (MemAlloc(sizeof(Row), 0, kSrc, ED_LINE(170))) Row{r->frame, 0, 0, key, tip ? 1u : 0u};
        *r->param = (uintptr_t)o;
        if (tip) TipCreate(o);
        else RowCreate(o);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    // Message 71 selects and 70 deselects; only the colours and the selection child depend on it.
    case 70:
    case 71:
        if (o) {
            o->selected = r->message == 71;
            RenderColours(o);
        }
        return 0;
    case 72:
        if (o) RenderSize(o);
        return 0;
    case 74:
        if (o) RenderAll(o);
        return 0;
    // Changes the request bits: those in the mask are cleared, then those in the value are set. A
    // row with 1 that gets value 2 and mask 0 ends at 2 | 1 = 3, both directions; value 0 with a
    // full mask ends at 0. Nothing is redrawn if the bits stay the same.
    case 75:
        if (o && in) {
            const u32* rec = (const u32*)in;  // {key, 1, value, mask}
            const u32 bits = rec[2] | (o->requests & ~rec[3]);
            if (bits != o->requests) {
                o->requests = bits;
                RenderIcon(o);
                SetTip(o);
            }
        }
        return 0;
    // The parameter is a change mask: bit 1 redraws the size, bit 2 the description, and 0 redraws
    // everything. Bit 4 alone draws nothing here; OnNotice deals with it for the own entry.
    case 76:
        if (o) {
            const u32 bits = (u32)(uintptr_t)in;
            if (bits == 0 || (bits & 1)) RenderSize(o);
            if (bits == 0 || (bits & 2)) RenderText(o);
            if (bits == 0) RenderAll(o);
        }
        return 0;
    case 0x1000013C:
        if (o) RenderText(o);
        return 0;
    // Only button 0 counts: the parent gets code 8 for a double press and 7 for a single one.
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button == 0) FrNotifyParent(r->frame, m->doublePress ? 8 : 7, nullptr, nullptr);
        return 0;
    }
    case FR_MSG_MOUSE_MOVE:
        if (HFrame s = FrGetChild(r->frame, R_SELECTION)) FrSendMsg(s, 70, (void*)(uintptr_t)1, nullptr);
        break;
    case FR_MSG_RECT_CHANGED:
        if (o && !o->tip) TipSide(o);
        break;
    case FR_MSG_ARRANGE:
        if (o && in && o->tip) TipStack(o, ((const float*)in)[0], ((const float*)in)[1], true);
        else if (o && in) RowArrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && o && o->tip) {
            // The tooltip takes the offered width if it lies between 0 and 400 and otherwise 400:
            // an offer of 250 stays 250, while 0 or 600 become 400. The height then follows from
            // stacking at that width.
            const float w = m->w > 0 && m->w < 400 ? m->w : 400;
            *m->wanted = FrSize{w, TipStack(o, w, 0, false)};
        } else if (m) {
            *m->wanted = FrSize{m->w, 24};
        }
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- a category group ----

namespace {

// One category's counters. A row hidden by the filter still counts in entries but not in shown;
// the title prints both when they differ, and the page hides a group whose shown is 0. Each change
// of a row's visibility therefore has to go through ShowRow or adjust shown itself.
struct Group {
    HFrame frame;
    u32 entries, shown, category;
};

HFrame EntriesOf(const Group* o) { return FrGetChild(o->frame, G_LIST); }
// A row's child id in the list is its entry key, so a lookup needs no table of its own.
HFrame RowOf(const Group* o, u32 key) { return EntriesOf(o) ? FrGetChild(EntriesOf(o), key) : 0; }

// Whether an entry is hidden: in territory 2, an entry of another region without requests,
// unless every region is asked for.
bool Filtered(u32 key) {
    const PyCliSearchEntry* e = PyCliSearchFindEntry(key);
    // An entry that no longer exists counts as hidden.
    if (!e) return true;
    return PtInTerritory2() && !RequestBits(key) && !PrGetFlag(PREF_ALL_REGIONS) &&
           e->region != MsCliGetDistrictLanguage();
}

// Request class first (both, outgoing, incoming, none), then the order value.
u32 RequestClass(u32 key) {
    const u32 bits = RequestBits(key);
    return bits == 3 ? 0 : bits == REQUEST_OUT ? 1 : bits == REQUEST_IN ? 2 : 3;
}
// Nonzero means that a belongs after b. Equal rows give 0 both ways, as the comparison is strict.
// The request bits are asked for afresh and not taken from the Row, so the order follows the party
// client's present state.
u32 After(HFrame a, HFrame b) {
    const u32 ka = (u32)FrGetUserData(a), kb = (u32)FrGetUserData(b);
    const u32 ca = RequestClass(ka), cb = RequestClass(kb);
    if (ca != cb) return ca > cb;
    const PyCliSearchEntry *ea = PyCliSearchFindEntry(ka), *eb = PyCliSearchFindEntry(kb);
    return ea && eb && ea->valueH > eb->valueH;
}

void Title(Group* o) {
    HFrame header = FrGetChild(o->frame, G_HEADER);
    if (!header) return;
    const CodedString* name = TextFromId(PtSearchCategoryNameId(o->category));
    const CodedString* title = o->shown < o->entries ? TextFormat(57885, 10u, name, 1u, o->shown, 2u, o->entries, 0u)
                                                     : TextFormat(57884, 10u, name, 1u, o->entries, 0u);
    FrSendMsg(header, 73, (void*)title, nullptr);
}

// Leaves early when the row already has the wanted state, so shown moves only on a real change and
// callers may repeat a call freely. The list itself does the showing, by message 85 with the pair
// of child id and state.
void ShowRow(Group* o, HFrame row, bool show) {
    if ((FrIsShown(row) != 0) == show) return;
    const uintptr_t rec[2] = {FrGetChildId(row), show ? 1u : 0u};
    FrSendMsg(EntriesOf(o), 85, (void*)rec, nullptr);
    if (show) o->shown++;
    else if (o->shown) o->shown--;
}

// A key that is already in the list is ignored. A new row counts as shown first and is then hidden
// if filtered, so that ShowRow's decrement balances: from 5 entries with 3 shown, a filtered one
// gives 6 and 4, then 6 and 3.
void AddEntry(Group* o, u32 key, bool title) {
    if (!EntriesOf(o) || RowOf(o, key)) return;
    HFrame row = CtlFrameListAddItem(EntriesOf(o), 0, key, PtSearchParty, key);
    if (!row) return;
    o->entries++;
    o->shown++;
    if (Filtered(key)) ShowRow(o, row, false);
    if (title) Title(o);
}

template <class F>
void EachRow(const Group* o, F f) {
    HFrame l = EntriesOf(o);
    if (!l) return;
    for (HFrame c = FrGetRelative(l, FR_REL_FIRST_CREATED, 0); c;) {
        // Taken before the call, so the walk goes on even if the callback does away with the
        // current row.
        HFrame next = FrGetRelative(l, FR_REL_NEXT_CREATED, c);
        f(c);
        c = next;
    }
}

void Refilter(Group* o) {
    EachRow(o, [&](HFrame row) { ShowRow(o, row, !Filtered(FrGetChildId(row))); });
    Title(o);
}

}  // namespace

// The page drives a group by messages 70 to 82, and the group passes them on to its list and rows.
// Answers go through out: the shown count for 75, whether the key was found for 76 and 82, and the
// chosen key for 77.
u32 PtSearchPartyCategory(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Group* o = (Group*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The page passes a valid category. Without a parameter this becomes NO_CATEGORY, which
        // CollapseFlag refuses below.
        const u32 category = in ? (u32) * (const uintptr_t*)in : NO_CATEGORY;
        o = new (MemAlloc(sizeof(Group), 0, kSrc, ED_LINE(300))) Group{r->frame, 0, 0, category};
        *r->param = (uintptr_t)o;
        const wchar* label = TextFromId(PtSearchCategoryNameId(category));
        const wchar* rec[1] = {label};
        HFrame header =
            FrCreate(r->frame, 0x300, G_HEADER, PtProc(&GmShellCalls::groupHeader), (uintptr_t)rec, nullptr);
        HFrame list = FrCreate(r->frame, 0x4200, G_LIST, CtlFrameListSelectProc, 0, nullptr);
        // The preference stores collapsed, the header and the list take open, hence the inversion.
        // The notification from the header inverts it back when saving.
        const u32 open = PrGetFlag(CollapseFlag(category)) ? 0 : 1;
        if (header) FrSendMsg(header, 72, (void*)(uintptr_t)open, nullptr);
        if (list) {
            FrShow(list, open);
            FrSetMouseFlags(list, 0, 0xFFFFFFFF);
        }
        FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
        Title(o);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    // Both add the entry whose key is the first word of the parameter. Message 70 also renews the
    // title; 71 leaves that out for the bulk load, which ends with message 74.
    case 70:
    case 71:
        if (o) AddEntry(o, PtWord(in, 0), r->message == 70);
        return 0;
    // Clears each row's request bits with value 0 and a full mask, then redraws the row in full,
    // because message 75 alone would redraw only the icon and the tip.
    case 72:
        if (o)
            EachRow(o, [&](HFrame row) {
                const u32 rec[4] = {FrGetChildId(row), 1, 0, 0xFFFFFFFF};
                FrSendMsg(row, 75, (void*)rec, nullptr);
                FrSendMsg(row, 74, nullptr, nullptr);
            });
        return 0;
    case 73:
        if (o) EachRow(o, [&](HFrame row) { FrSendMsg(row, 72, in, nullptr); });
        return 0;
    // Finishes a bulk load: the list is given After as its comparison before message 80 makes use
    // of it, and the title is written once for all rows added.
    case 74:
        if (o && EntriesOf(o)) {
            FrSendMsg(EntriesOf(o), 84, (void*)(CtlFrameListCompareFn)After, nullptr);
            FrSendMsg(EntriesOf(o), 80, nullptr, nullptr);
            Title(o);
        }
        return 0;
    case 75:
        if (out) *(u32*)out = o ? o->shown : 0;
        return 0;
    // Removes one entry. The answer tells the page whether the entry was in this group, so that it
    // can stop searching.
    case 76: {
        const u32 key = (u32)(uintptr_t)in;
        HFrame row = o ? RowOf(o, key) : 0;
        if (out) *(u32*)out = row ? 1 : 0;
        if (!row) return 0;
        // Has to be read before the list removes the row, since afterwards there is no frame left
        // to ask. A hidden row lowers only entries.
        const bool wasShown = FrIsShown(row) != 0;
        FrSendMsg(EntriesOf(o), 72, (void*)(uintptr_t)key, nullptr);
        if (!o->entries) EdAssertFail("entries > 0", kSrc, ED_LINE(350));
        o->entries--;
        if (wasShown && o->shown) o->shown--;
        Title(o);
        return 0;
    }
    // Selects the first visible row and answers its key, or 0 if the group has none.
    case 77: {
        u32 key = 0;
        if (o && EntriesOf(o)) {
            HFrame first = 0;
            CtlFrameListFindVisibleItem(EntriesOf(o), 2, 0, &first, &key);
            if (first) FrSendMsg(EntriesOf(o), 88, (void*)(uintptr_t)key, nullptr);
        }
        if (out) *(u32*)out = key;
        return 0;
    }
    // Carries a request change to one row. The record goes to the row first, then message 81 names
    // that row to the list, as its place depends on its requests. The filter is asked again
    // because in territory 2 a request alone can bring an entry of another region into view, and
    // its end can hide it again.
    case 78: {
        const u32* rec = (const u32*)in;
        HFrame row = o && rec ? RowOf(o, rec[0]) : 0;
        if (!row) return 0;
        FrSendMsg(row, 75, (void*)rec, nullptr);
        FrSendMsg(EntriesOf(o), 81, (void*)(uintptr_t)rec[0], nullptr);
        ShowRow(o, row, !Filtered(rec[0]));
        Title(o);
        return 0;
    }
    // Key 0 clears this group's selection. A nonzero key that isn't in the group is ignored.
    case 79:
        if (o && EntriesOf(o)) {
            const u32 key = (u32)(uintptr_t)in;
            if (key && RowOf(o, key)) FrSendMsg(EntriesOf(o), 88, (void*)(uintptr_t)key, nullptr);
            else if (!key) FrSendMsg(EntriesOf(o), 86, nullptr, nullptr);
        }
        return 0;
    case 80:
        if (o) EachRow(o, [&](HFrame row) { FrSendMsg(row, 76, in, nullptr); });
        return 0;
    case 81:
        if (o) Refilter(o);
        return 0;
    // Passes a change mask to one row. The answer 0 tells the page that the entry isn't in this
    // group.
    case 82: {
        const u32* rec = (const u32*)in;
        HFrame row = o && rec ? RowOf(o, rec[0]) : 0;
        if (row) FrSendMsg(row, 76, (void*)(uintptr_t)rec[1], nullptr);
        if (out) *(u32*)out = row ? 1 : 0;
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) return 0;
        if (n->childId == G_HEADER && n->code == 6) {
            const u32 open = n->in ? 1 : 0;
            // Saves the state for the next creation of the group; the layout is then updated
            // because the group's height depends on the list.
            PrSetFlag(CollapseFlag(o->category), open ? 0 : 1);
            if (EntriesOf(o)) FrShow(EntriesOf(o), open);
            FrUpdateLayout(r->frame);
        } else if (n->childId == G_LIST) {
            // Codes 8 and 7 from the list both leave as code 7, the first with its parameter, the
            // second with null for no selection. Code 6 passes through without a parameter.
            if (n->code == 8) FrNotifyParent(r->frame, 7, n->in, nullptr);
            else if (n->code == 7) FrNotifyParent(r->frame, 7, nullptr, nullptr);
            else if (n->code == 6) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        // The header lies along the top edge and the list fills what is below it; the wanted
        // height is the sum of the two.
        if (!in) return 0;
        const bool arrange = r->message == FR_MSG_ARRANGE;
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        HFrame header = FrGetChild(r->frame, G_HEADER), list = FrGetChild(r->frame, G_LIST);
        const float hh = PtMeasure(header, w, 0).h, lh = PtMeasure(list, w, 0).h;
        if (arrange) {
            const float h = ((const float*)in)[1];
            PtPlace(header, 0, h - hh, w, h);
            PtPlace(list, 0, 0, w, h - hh);
        } else {
            *((const CtlMeasureMsg*)in)->wanted = FrSize{w, hh + lh};
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the page ----

namespace {

// The page's single selection. The category is kept beside the key so that the group which holds
// the selection can be told to drop it; in Choose, key 0 goes with NO_CATEGORY.
struct Page {
    HFrame frame;
    u32 key;
    u32 category;
};

HFrame Groups(HFrame page) { return CtlViewGetContent(FrGetChild(page, P_VIEW)); }
// Groups have the category as child id, not their display position, so no translation is needed
// here.
HFrame GroupOf(HFrame page, u32 category) {
    HFrame groups = Groups(page);
    return groups ? FrGetChild(groups, category) : 0;
}
// The answer starts at 0, so a missing group or a message without an answer reads as none or no.
u32 SendGroup(HFrame group, u32 message, const void* in) {
    u32 out = 0;
    if (group) FrSendMsg(group, message, (void*)in, &out);
    return out;
}
// Shows a group only while it has at least one unfiltered row. It has to follow each step that may
// change the group's shown count.
void GroupVisibility(HFrame page, u32 category) {
    HFrame g = GroupOf(page, category);
    if (!g) return;
    const u32 show = SendGroup(g, 75, nullptr) ? 1 : 0;
    const uintptr_t rec[2] = {category, show};
    FrSendMsg(Groups(page), 85, (void*)rec, nullptr);
}

// Each group's list has a selection of its own, so one selection over all of them takes work here:
// going from category 1 to 3 selects the key in group 3 and sends key 0 to group 1. The two fields
// are written after these messages, so whatever notifications the messages set off, the fields end
// with this choice before the parent hears of it.
void Choose(Page* o, u32 category, u32 key) {
    if (HFrame g = GroupOf(o->frame, category)) SendGroup(g, 79, (void*)(uintptr_t)key);
    if (o->category != NO_CATEGORY && o->category != category && key)
        SendGroup(GroupOf(o->frame, o->category), 79, nullptr);
    o->key = key;
    o->category = key ? category : NO_CATEGORY;
    FrNotifyParent(o->frame, 7, (void*)(uintptr_t)key, nullptr);
}

void AddToGroup(HFrame page, const PyCliSearchEntry* e, u32 message) {
    if (!e) return;
    // The category comes with the entry's data, and an entry with a category outside 0 to 4 has no
    // group to go to, so it is logged and left out.
    if (e->category >= CATEGORIES) {
        LogPrintf(2, "PtSearchParty: entry %u of category %u dropped", e->id, e->category);
        return;
    }
    u32 key = e->id;
    SendGroup(GroupOf(page, e->category), message, &key);
    GroupVisibility(page, e->category);
}

// Tries all groups instead of the entry's category, because the entry may already be gone or may
// carry a new category while its row is still in the old group.
void RemoveEverywhere(HFrame page, u32 key) {
    for (u32 c = 0; c < CATEGORIES; c++)
        if (SendGroup(GroupOf(page, c), 76, (void*)(uintptr_t)key)) {
            GroupVisibility(page, c);
            break;
        }
}

// Builds the page in a fixed order: the frames, the empty groups, the present entries, the
// sorting, the first selection and last the notices.
void PageCreate(Page* o) {
    HFrame f = o->frame;
    if (HFrame headings = FrCreate(f, 0, P_HEADINGS, PtSearchColumnHeader, 0, nullptr)) (void)headings;
    if (HFrame view = FrCreate(f, 0, P_VIEW, PtProc(&GmShellCalls::view), 0, nullptr)) {
        FrPushProc(view, PtProc(&GmShellCalls::border), 0);
        const CtlViewChildDesc content{0x4000, CtlFrameListProc, 0};
        CtlViewSetContent(view, &content);
    }
    HFrame groups = Groups(f);
    for (u32 i = 0; i < CATEGORIES && groups; i++) {
        const u32 c = PtSearchCategoryAt(i);
        // Groups are added in display order and start hidden; AddToGroup shows a group as soon as
        // it has a visible row.
        if (HFrame g = CtlFrameListAddItem(groups, 0, c, PtSearchPartyCategory, c)) FrShow(g, 0);
    }
    u32 cursor = 0;
    while (const PyCliSearchEntry* e = PyCliSearchNextEntry(&cursor)) AddToGroup(f, e, 71);
    // The entries were added with 71, without sorting or titles, so both are done here once for
    // each group.
    for (u32 c = 0; c < CATEGORIES; c++) SendGroup(GroupOf(f, c), 74, nullptr);
    for (u32 c = 0; c < CATEGORIES; c++) {
        HFrame g = GroupOf(f, c);
        if (!g || !FrIsShown(g)) continue;
        // The first shown group that has a row to offer supplies the starting selection, and the
        // search ends there.
        if (const u32 key = SendGroup(g, 77, nullptr)) {
            o->key = key;
            o->category = c;
            break;
        }
    }
    // Relies on the search notices having consecutive codes, as does the range test in
    // PtSearchPartyList that hands them to OnNotice.
    for (u32 code = PYCLI_NOTICE_SEARCH_ADDED; code <= PYCLI_NOTICE_SEARCH_OUTGOING; code++) FrRegisterNotice(f, code);
}

void Regroup(HFrame page) {
    for (u32 c = 0; c < CATEGORIES; c++) {
        SendGroup(GroupOf(page, c), 81, nullptr);
        GroupVisibility(page, c);
    }
}

void OnNotice(Page* o, u32 code, const void* in) {
    HFrame f = o->frame;
    switch (code) {
    case PYCLI_NOTICE_SEARCH_ADDED: AddToGroup(f, in ? *(const PyCliSearchEntry* const*)in : nullptr, 70); break;
    // Wipes the request bits of all rows and filters again, since Filtered lets entries with
    // requests through.
    case PYCLI_NOTICE_SEARCH_OWN: {
        u32 key = PtWord(in, 0);
        for (u32 c = 0; c < CATEGORIES; c++) SendGroup(GroupOf(f, c), 72, &key);
        Regroup(f);
        break;
    }
    case PYCLI_NOTICE_SEARCH_REMOVED: RemoveEverywhere(f, PtWord(in, 0)); break;
    case PYCLI_NOTICE_SEARCH_CHANGED: {
        const PyCliSearchChangedNotice* n = (const PyCliSearchChangedNotice*)in;
        if (!n || !n->entry) break;
        const bool own = n->entry->id == PyCliSearchGetOwnId();
        const u32 rec[2] = {n->entry->id, n->mask};
        // Asks only the group of the entry's present category. If an entry moves from category 1
        // to 3, group 3 answers 0, and the entry is taken out of group 1 and added to group 3. The
        // own entry is also taken out and added anew when bit 4 is set, even if its row was found.
        const u32 had = n->entry->category < CATEGORIES ? SendGroup(GroupOf(f, n->entry->category), 82, rec) : 0;
        if (!had || (own && (n->mask & 4))) {
            RemoveEverywhere(f, n->entry->id);
            AddToGroup(f, n->entry, 70);
        }
        // Bit 2 on the own entry makes every row redraw its description.
        if (own && (n->mask & 2))
            for (u32 c = 0; c < CATEGORIES; c++) SendGroup(GroupOf(f, c), 80, (void*)(uintptr_t)2);
        break;
    }
    case PYCLI_NOTICE_SEARCH_INCOMING:
    case PYCLI_NOTICE_SEARCH_ENDED:
    case PYCLI_NOTICE_SEARCH_OUTGOING: {
        const u32 key = PtWord(in, 0);
        const PyCliSearchEntry* e = PyCliSearchFindEntry(key);
        if (!e || e->category >= CATEGORIES) break;
        // Incoming and outgoing add their bit with an empty mask, so a request in the other
        // direction stays: value 2 on a row with 1 gives 3. The end of a request has value 0 and a
        // full mask and clears both.
        const u32 value = code == PYCLI_NOTICE_SEARCH_INCOMING   ? (u32)REQUEST_IN
                          : code == PYCLI_NOTICE_SEARCH_OUTGOING ? (u32)REQUEST_OUT
                                                                 : 0;
        const u32 mask = code == PYCLI_NOTICE_SEARCH_ENDED ? 0xFFFFFFFF : 0;
        const u32 rec[4] = {key, 1, value, mask};
        SendGroup(GroupOf(f, e->category), 78, rec);
        GroupVisibility(f, e->category);
        break;
    }
    default: break;
    }
}

}  // namespace

// The page as its parent sees it: message 70 answers the selected key or 0, 71 redraws the sizes
// in all rows and 72 filters again. It reports upwards with code 7 for a new selection, with the
// key as parameter, and code 6 passed on from a group.
u32 PtSearchPartyList(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Page* o = (Page*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        o = new (MemAlloc(sizeof(Page), 0, kSrc, ED_LINE(540))) Page{r->frame, 0, NO_CATEGORY};
        *r->param = (uintptr_t)o;
        PageCreate(o);
        break;
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case 70:
        if (out) *(u32*)out = o ? o->key : 0;
        return 0;
    case 71:
        for (u32 c = 0; c < CATEGORIES; c++) SendGroup(GroupOf(r->frame, c), 73, in);
        return 0;
    case 72: Regroup(r->frame); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Only code 6 from the view is of interest, and its parameter is the group's own
        // notification record. That record's childId is the category, as the groups were added
        // under it.
        if (!o || !n || n->childId != P_VIEW || n->code != 6 || !n->in) return 0;
        // A group's notification, passed on by the group list.
        const FrNotifyRecord* g = (const FrNotifyRecord*)n->in;
        if (g->code == 6) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        else if (g->code == 7) Choose(o, g->childId, (u32)(uintptr_t)g->in);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        if (!in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame headings = FrGetChild(r->frame, P_HEADINGS);
        const float hh = PtMeasure(headings, w, 0).h;
        PtPlace(headings, 0, h - hh, w, h);
        PtPlace(FrGetChild(r->frame, P_VIEW), 0, 0, w, h - hh);
        return 0;
    }
    default:
        if (o && r->message >= PYCLI_NOTICE_SEARCH_ADDED && r->message <= PYCLI_NOTICE_SEARCH_OUTGOING) {
            OnNotice(o, r->message, in);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}

// Draws the four column titles over a separator. Child 0 is the separator, the titles are children
// 1 to 4.
u32 PtSearchColumnHeader(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    static const u32 kTexts[4] = {47766, 47767, 47768, 47769};
    static const u32 kStyles[4] = {0x82000, 0x84000, 0x84000, 0x82000};
    static const float kWidths[4] = {200, 50, 60, 0};
    switch (r->message) {
    case FR_MSG_CREATE:
        FrCreate(r->frame, 0x2000, 0, PtProc(&GmShellCalls::separator), 0, nullptr);
        for (u32 i = 0; i < 4; i++)
            if (HFrame t = FrCreate(r->frame, kStyles[i], i + 1, CtlTextProc, 0, nullptr))
                CtlTextSetText(t, TextFromId(kTexts[i]));
        break;
    case FR_MSG_ARRANGE: {
        if (!in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame line = FrGetChild(r->frame, 0);
        const float lh = PtMeasure(line, w, 0).h;
        PtPlace(line, 0, 0, w, lh);
        // The start 38 is the row's left margin of 4, the icon's 32 and the gap of 2. From there
        // the widths and gaps follow RowArrange: 38 to 238, 240 to 290, 292 to 352; the width 0
        // lets the last title run to the right edge.
        float x = 38;
        for (u32 i = 0; i < 4; i++) {
            const float right = kWidths[i] > 0 ? x + kWidths[i] : w;
            PtPlace(FrGetChild(r->frame, i + 1), x, lh, right, h);
            x = right + 2;
        }
        return 0;
    }
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            float tallest = 0;
            // The height is that of the tallest title plus the separator, matching the
            // arrangement, which puts the titles above the line.
            for (u32 i = 1; i <= 4; i++) tallest = fmaxf(tallest, PtMeasure(FrGetChild(r->frame, i), 0, 0).h);
            *m->wanted = FrSize{m->w, tallest + PtMeasure(FrGetChild(r->frame, 0), m->w, 0).h};
        }
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the description editor ----

namespace {

enum : u32 { E_EDIT = 0, E_CATEGORY = 1 };

// The inverse of PtSearchCategoryAt: it gives the display position, which is also the item's index
// in the drop list since the items are added in that order. An unknown category gives -1.
i32 IndexOfCategory(u32 category) {
    for (u32 i = 0; i < CATEGORIES; i++)
        if (PtSearchCategoryAt(i) == category) return (i32)i;
    return -1;
}

// With an own entry, both fields are set from it, except that a reset empties the text. Without
// one, typed text and a chosen category survive unless reset is set; category 1 is chosen when
// nothing is selected yet.
void EditorLoad(HFrame f, u32 reset) {
    HFrame edit = FrGetChild(f, E_EDIT), drop = FrGetChild(f, E_CATEGORY);
    const PyCliSearchEntry* own = PyCliSearchFindEntry(PyCliSearchGetOwnId());
    if (own) {
        if (edit) CtlEditSetText(edit, reset ? u"" : own->text);
        if (drop) FrSendMsg(drop, 81, (void*)(intptr_t)IndexOfCategory(own->category), nullptr);
        return;
    }
    if (reset && edit) CtlEditSetText(edit, u"");
    i32 selected = -1;
    if (drop) FrSendMsg(drop, 76, &selected, nullptr);
    if ((reset || selected < 0) && drop) FrSendMsg(drop, 81, (void*)(intptr_t)IndexOfCategory(1), nullptr);
}

}  // namespace

// The editor holds no state beyond its two children: its messages read them on demand. Message 70
// gives the text, 71 its length, 72 the category, and 73 loads the fields again, with a nonzero
// parameter as a reset.
u32 PtSearchDescription(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        if (HFrame edit = FrCreate(f, 0x20000, E_EDIT, PtProc(&GmShellCalls::edit), 0, nullptr)) {
            // The description goes out as 31 characters and a terminator.
            FrSendMsg(edit, 74, (void*)(uintptr_t)PYCLI_BATTLE_NAME_CHARS, nullptr);
            FrSendMsg(edit, 76, (void*)TextFromId(57316), nullptr);
        }
        if (HFrame drop = FrCreate(f, 0x2300, E_CATEGORY, PtProc(&GmShellCalls::dropList), 0, nullptr))
            for (u32 i = 0; i < CATEGORIES; i++) {
                const u32 c = PtSearchCategoryAt(i);
                CtlDropListAddItem(drop, TextFromId(PtSearchCategoryNameId(c)), c);
            }
        EditorLoad(f, 0);
        break;
    }
    case 70:
        if (out) {
            // The parameter is the capacity of the caller's buffer in characters, with 0 for the
            // usual size. The buffer is terminated first, so it reads as empty if there is no edit
            // field.
            const u32 capacity = in ? (u32)(uintptr_t)in : PYCLI_BATTLE_NAME_CHARS;
            ((wchar*)out)[0] = 0;
            if (HFrame edit = FrGetChild(f, E_EDIT)) CtlEditGetText(edit, capacity, (wchar*)out);
        }
        return 0;
    case 71:
        if (out) {
            wchar text[PYCLI_BATTLE_NAME_CHARS] = {};
            if (HFrame edit = FrGetChild(f, E_EDIT)) CtlEditGetText(edit, PYCLI_BATTLE_NAME_CHARS, text);
            *(u32*)out = StrLenW(text);
        }
        return 0;
    case 72:
        if (out) {
            i32 index = -1;
            HFrame drop = FrGetChild(f, E_CATEGORY);
            // Category 1 is the answer when there is no drop list or nothing is selected, the same
            // default that EditorLoad sets.
            if (drop) FrSendMsg(drop, 76, &index, nullptr);
            *(u32*)out = index >= 0 && drop ? CtlDropListGetItemValue(drop, (u32)index) : 1;
        }
        return 0;
    case 73: EditorLoad(f, (u32)(uintptr_t)in); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        if (n->childId == E_EDIT && n->code == 9) FrNotifyParent(f, 6, nullptr, nullptr);
        else if (n->childId == E_CATEGORY && n->code == 6) {
            u32 category = 1;
            // Asks itself by message 72, so the step from selected index to category and its
            // default exist only once.
            FrSendMsg(f, 72, nullptr, &category);
            FrNotifyParent(f, 7, (void*)(uintptr_t)category, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        if (!in) return 0;
        const bool arrange = r->message == FR_MSG_ARRANGE;
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        HFrame edit = FrGetChild(f, E_EDIT), drop = FrGetChild(f, E_CATEGORY);
        // The drop list is measured first because the edit field gets the width it leaves, less a
        // gap of 4: with 300 in all and a drop list of 100, the field is measured at 196 and
        // placed from 104 to 300. Both are centred vertically, and the wanted height is the
        // greater of the two.
        const FrSize ds = PtMeasure(drop, 0, 0), es = PtMeasure(edit, w - ds.w - 4, 0);
        const float row = fmaxf(ds.h, es.h);
        if (arrange) {
            const float h = ((const float*)in)[1];
            PtPlace(drop, 0, (h - ds.h) / 2, ds.w, (h + ds.h) / 2);
            PtPlace(edit, ds.w + 4, (h - es.h) / 2, w, (h + es.h) / 2);
        } else {
            *((const CtlMeasureMsg*)in)->wanted = FrSize{w, row};
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
