// The skill list control: the skills its owner gives it, sorted into collapsible groups by one of
// eight groupings, shown as large icons, small icons or detailed rows; one entry selected and
// shown on the skill card, entries dragged out as skills, and the groups each character keeps
// open. The grouping and the view follow the shared preferences, so every list follows a choice
// made in one of them.
#include <math.h>

#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Skill/GmSkInt.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmCtlSkList";

enum : u32 {
    C_VIEW = 0,
    C_SEALED = 1,
    C_GROUPING = 2,
    C_VIEW_MODE = 3,
    C_CARD = 4,
    C_LABEL = 5,
    STYLE_NO_CARD = 0x1000,
    VIEW_VERTICAL_BAR = 0x20000,  // the group view scrolls up and down, its bar on the right
    DRAG_SKILL = 8,
    FROM_LIST = 8,
    PREF_SORT = 17,
    PREF_VIEW = 18,
    KIND_NONE = 5,
    GROUPING_NONE = 8,
    VIEW_NONE = 3,
    // Entry children.
    E_HIGHLIGHT = 0,
    E_ICON = 1,
    E_COST = 2,
    E_TIME = 3,
    E_RECHARGE = 4,
    E_EXTRA = 5,
    E_NAME = 6,
    E_TAG = 7,
    G_HEADER = 0,
    NOTICE_NUMBER = 0x1000013F,
    NOTICE_PROFESSION = 0x1000004E,
};
constexpr float CELL_MIN_W = 35, HEADER_HEIGHT = 22, CARD_HEIGHT = 145, CARD_GAP = 3, CARD_MIN_LEFT = 60,
                SELECTOR_SIDE = 23;

struct SkList {
    HFrame frame;
    u32 agent = 0;
    u32 options = 0xFFFFFFFF;
    u32 kind = KIND_NONE;
    u32 grouping = GROUPING_NONE;
    u32 view = VIEW_NONE;
    GmSkListModel model;
};

struct Group {
    SkList* list;
    u32 key;
};

struct EntryParam {
    SkList* list;
    u32 key, skill, copy, flags;
};
struct Entry {
    HFrame frame;
    SkList* list;
    u32 key, skill, copy, flags;
    u32 tipAnchor = 0, tipMode = 0;  // the tooltip's placement last set
};

SkList* ListOf(const FrMsgRecord* r) { return (SkList*)*r->param; }

HFrame Content(const SkList* o) {
    HFrame view = FrGetChild(o->frame, C_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// The groups changed: the content lays them out again, and the view around it takes in the
// content's new size (laying out the content alone leaves it where its old size put it).
void ContentChanged(const SkList* o) {
    HFrame view = FrGetChild(o->frame, C_VIEW);
    if (!view) return;
    if (HFrame content = CtlViewGetContent(view)) FrInvalidateLayout(content);
    FrInvalidateLayout(view);
}

// ---- sizes ----

float ItemSide(u32 view) { return view == 0 ? 84.0f : view == 1 ? 44.0f : 26.0f; }

// The entries' block of a group in a width: columns and rows of the icon grid, or one row each.
float EntriesHeight(u32 view, size_t count, float width) {
    if (view == 2) return 26.0f * (float)count;
    const float side = ItemSide(view);
    const u32 columns = width >= side ? (u32)(width / side) : 1;
    return side * (float)((count + columns - 1) / columns);
}

float GroupHeight(const SkList* o, const GmSkListModel::Group& g, float width) {
    float h = g.title.empty() ? 0 : (float)HEADER_HEIGHT;
    if (g.expanded) h += EntriesHeight(o->view, g.entries.size(), width - (g.title.empty() ? 0 : 10));
    return h;
}

// ---- the frames that show the model ----

void ReportSelection(SkList* o);

// The entry object of an entry frame (a group's children other than its header).
Entry* EntryOf(HFrame f) { return FrGetChildId(f) != G_HEADER ? (Entry*)FrGetUserData(f) : nullptr; }

void EntryLook(Entry* e) {
    const u32 selected =
        e->list->model.SelectedKey() == e->key && e->list->model.SelectedItem() == e->copy * 65536 + e->skill;
    if (HFrame h = FrGetChild(e->frame, E_HIGHLIGHT)) FrSendMsg(h, 71, (void*)(uintptr_t)selected, nullptr);
    else if (HFrame icon = FrGetChild(e->frame, E_ICON)) FrSendMsg(icon, 85, (void*)(uintptr_t)selected, nullptr);
}

void EntryName(Entry* e, const wchar* name) {
    HFrame label = FrGetChild(e->frame, E_NAME);
    if (!label) return;
    const u32 tag = GmCtlSkListTagText(e->flags);
    if (tag && !(e->flags & 1) && name)
        CtlTextSetText(label, TextFormat(31485, (u32)TEXT_PARAM_STR1, name, 11u, TextFromId(tag), 0u));
    else CtlTextSetText(label, TextFromId(ConstSkillGet(e->skill)->nameId));
}

// Where the entry's tooltip opens: off an icon's upper right corner; beside a detailed row, on
// the side of the screen with more room.
void EntryTipPlacement(Entry* e) {
    u32 anchor = 12, mode = 3;
    if (e->list->view == 2) {
        FrPoint position{0, 0}, centre{0, 0};
        FrSize size{0, 0}, parent{0, 0}, screen{0, 0};
        u32 flags = 0;
        FrGetGeometry(e->frame, &position, &size, &parent, &flags);
        FrMapPoint(&centre, e->frame, FrPoint{size.w / 2, size.h / 2}, 0);
        FrGetScreenExtent(&screen);
        const bool right = centre.x > screen.w / 2;
        anchor = right ? 3 : 5, mode = right ? 12 : 10;
    }
    // Setting a placement renews a shown tooltip: only a change is set.
    if (anchor == e->tipAnchor && mode == e->tipMode) return;
    e->tipAnchor = anchor, e->tipMode = mode;
    const float zero[2] = {0, 0};
    FrSetTipPlacement(e->frame, anchor, mode, zero);
}

void EntryBuild(Entry* e) {
    for (u32 c = E_HIGHLIGHT; c <= E_TAG; c++)
        if (HFrame f = FrGetChild(e->frame, c)) FrDestroy(f);
    const u32 view = e->list->view;
    if (view == 2)
        if (HFrame h = FrCreate(e->frame, 0, E_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr)) FrSetZOrder(h, -1);
    // The entry takes the mouse for its children: a press anywhere on it selects and drags it,
    // and hovering it anywhere lights it. Only the statistic cells keep the hover for their
    // own tooltips; their presses still reach the entry.
    if (HFrame icon = FrCreate(e->frame, 0, E_ICON, GmCtlSkImageProc, 0, nullptr)) {
        FrSetMouseFlags(icon, 0, ~0u);
        FrSendMsg(icon, 72, (void*)(uintptr_t)e->list->agent, nullptr);
        FrSendMsg(icon, 78, (void*)(uintptr_t)(GmSkIsAllowedOnMap(e->skill) ? 0 : 1), nullptr);
        FrSendMsg(icon, 76, (void*)(uintptr_t)(e->flags & 1), nullptr);
        FrSendMsg(icon, 87, (void*)(uintptr_t)e->skill, nullptr);
    }
    if (view == 2) {
        const ConstSkillRec* s = ConstSkillGet(e->skill);
        if (HFrame name = FrCreate(e->frame, 0x80100, E_NAME, CtlTextProc, 0, u"TxtName")) {
            if (s->flags & 0x2000000) {
                const u8 c[4] = {230, 50, 185, 255};
                FrSendMsg(name, 74, (void*)c, nullptr);
            } else if (s->flags & 0x4) {
                const u8 c[4] = {50, 185, 230, 255};
                FrSendMsg(name, 74, (void*)c, nullptr);
            }
        }
        // A dimmed tagged entry shows its tag in place of the cells.
        const u32 tag = GmCtlSkListTagText(e->flags);
        if (tag && (e->flags & 1)) {
            if (HFrame t = FrCreate(e->frame, 0x88100, E_TAG, CtlTextProc, (uintptr_t)TextFromId(tag), u"TxtTag"))
                FrSetTextStyle(t, 2);
        } else {
            u32 kinds[4];
            GmCtlSkStatKinds(e->skill, kinds);
            for (u32 i = 0; i < 4; i++)
                if (kinds[i] != GM_SK_STAT_NONE) {
                    GmCtlSkStatParam p{e->skill, kinds[i]};
                    if (HFrame cell = FrCreate(e->frame, 256, E_COST + i, GmCtlSkStatProc, (uintptr_t)&p, nullptr))
                        FrSetMouseFlags(cell, 16, ~0u);
                }
        }
        EntryName(e, nullptr);
    }
    EntryTipPlacement(e);
    EntryLook(e);
    FrInvalidateLayout(e->frame);
}

void Drag(Entry* e, u32 button) { GmSkListDrag(e->frame, e->list->frame, e->skill, e->list->agent, button); }

u32 EntryProc(const FrMsgRecord* r, void* in, void* out) {
    Entry* e = (Entry*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const EntryParam* p = in ? *(const EntryParam* const*)in : nullptr;
        if (!p || !p->skill) EdAssertFail("skill", kSrc, ED_LINE(190));
        if (!p) break;
        e = new Entry{r->frame, p->list, p->key, p->skill, p->copy, p->flags, 0, 0};
        *r->param = (uintptr_t)e;
        FrSetUserData(r->frame, (uintptr_t)e);
        FrSetText(r->frame, TextFromId(ConstSkillGet(e->skill)->nameId), 0);
        GmTipSkillParam tip{e->skill, 0, e->list->agent ? 0u : 1u, e->list->agent, 0};
        FrSetTip(r->frame, 0, GmTipSkillProc, &tip, sizeof tip);
        EntryBuild(e);
        break;
    }
    case FR_MSG_DESTROY:
        delete e;
        *r->param = 0;
        FrSetUserData(r->frame, 0);
        break;
    case FR_MSG_TEXT_ARRIVED: {
        const FrTextArrived* a = (const FrTextArrived*)in;
        if (!e || !a || a->slot != 0) return 0;
        SkList* o = e->list;
        o->model.SetName(e->skill, e->copy, a->text);
        EntryName(e, a->text);
        if (HFrame g = FrGetParent(r->frame)) FrInvalidateLayout(g);
        return 0;
    }
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!e || !m || m->button != 0) return 0;
        SkList* o = e->list;
        if (o->model.SelectedKey() != e->key || o->model.SelectedItem() != e->copy * 65536 + e->skill) {
            o->model.SelectItem(e->key, e->copy * 65536 + e->skill);
            HFrame frame = r->frame;
            ReportSelection(o);
            if (!FrIsValid(frame)) return 0;
        }
        Drag(e, m->button);
        return 0;
    }
    case FR_MSG_MOUSE_OVER:
        if (e) {
            const u32 over = in ? 1 : 0;
            if (HFrame h = FrGetChild(r->frame, E_HIGHLIGHT)) FrSendMsg(h, 70, (void*)(uintptr_t)over, nullptr);
            else if (HFrame icon = FrGetChild(r->frame, E_ICON)) FrSendMsg(icon, 81, (void*)(uintptr_t)over, nullptr);
        }
        break;
    case 36: FrCursorDetachFrame(); return 0;
    case FR_MSG_RECT_CHANGED:
        if (e) EntryTipPlacement(e);
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const u32 view = e ? e->list->view : VIEW_NONE;
        if (m && m->wanted)
            *m->wanted = view == 2  ? FrSize{m->w, 26}
                         : view < 2 ? FrSize{ItemSide(view), ItemSide(view)}
                                    : FrSize{0, 0};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        if (!e || !in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        if (e->list->view != 2) {
            GmSkPlaceFrame(FrGetChild(r->frame, E_ICON), 2, 2, w - 2, h - 2);
            return 0;
        }
        GmSkPlaceFrame(FrGetChild(r->frame, E_HIGHLIGHT), 0, 1, w, h);
        const float side = h - 2 > 0 ? h - 2 : 0;
        GmSkPlaceFrame(FrGetChild(r->frame, E_ICON), 1, 1, 1 + side, 1 + side);
        float right = w - 2;
        if (HFrame tag = FrGetChild(r->frame, E_TAG)) {
            const float tw = GmSkMeasure(tag, w, h).w;
            GmSkPlaceFrame(tag, right - tw, 0, right, h - 8);
            right -= tw;
        } else {
            // From the right: recharge, activation and cost, each keeping its place when the
            // skill lacks it, then the extra cell when there is one.
            for (u32 c : {(u32)E_RECHARGE, (u32)E_TIME, (u32)E_COST, (u32)E_EXTRA}) {
                HFrame cell = FrGetChild(r->frame, c);
                if (!cell && c == E_EXTRA) break;
                const FrSize cs = GmSkMeasure(cell, w, h - 1);
                const float cw = cs.w > CELL_MIN_W ? cs.w : CELL_MIN_W, y0 = 1 + (h - 1 - cs.h) / 2;
                GmSkPlaceFrame(cell, right - cw, y0, right, y0 + cs.h);
                right -= cw;
            }
        }
        GmSkPlaceFrame(FrGetChild(r->frame, E_NAME), 1 + side + 3, 0, right - 5, h - 8);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// A group: the header with title and count over its entries in the model's order.
void GroupTitle(SkList* o, HFrame g, const GmSkListModel::Group& m) {
    HFrame header = FrGetChild(g, G_HEADER);
    if (!header) return;
    const CodedString* title = TextFormat(59833, 10u, m.title.c_str(), 1u, (u32)m.entries.size(), 0u);
    if (GmShell().groupHeader) {
        FrSendMsg(header, 73, (void*)title, nullptr);
        FrSendMsg(header, 72, (void*)(uintptr_t)m.expanded, nullptr);
    } else {
        CtlBtnSetText(header, title);
    }
    (void)o;
}

u32 GroupProc(const FrMsgRecord* r, void* in, void* out) {
    Group* g = (Group*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const Group* p = in ? *(const Group* const*)in : nullptr;
        if (!p) break;
        g = new Group{*p};
        *r->param = (uintptr_t)g;
        const GmSkListModel::Group* m = g->list->model.GroupOf(g->key);
        if (m && !m->title.empty()) {
            const FrProc header = GmShellOr(GmShell().groupHeader, GmShellOr(GmShell().button, CtlBtnProc));
            const CodedString* name = m->title.c_str();
            FrCreate(r->frame, 768, G_HEADER, header, GmShell().groupHeader ? (uintptr_t)&name : (uintptr_t)name,
                     u"GroupHeader");
        }
        break;
    }
    case FR_MSG_DESTROY:
        delete g;
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (g && n && n->childId == G_HEADER && n->code == 6) {
            SkList* o = g->list;
            // A character the game context keeps no states for (a hero the character client has
            // let go of) toggles its groups as a list without agent does.
            if (o->agent && o->kind != KIND_NONE && GmCtlSkListContextSlot(o->agent) != GM_SK_LIST_NO_SLOT)
                GmCtlSkListContextToggleState(o->agent, o->kind, o->grouping, g->key);
            else if (GmSkListModel::Group* m = o->model.GroupOf(g->key)) {
                // Without remembered states the group opens and closes on its own.
                m->expanded = !m->expanded;
                for (HFrame f = FrGetRelative(r->frame, FR_REL_FIRST_CREATED, 0); f;
                     f = FrGetRelative(r->frame, FR_REL_NEXT_CREATED, f))
                    if (FrGetChildId(f) != G_HEADER) FrShow(f, m->expanded);
                ContentChanged(o);
            }
            return 1;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const GmSkListModel::Group* mg = g ? g->list->model.GroupOf(g->key) : nullptr;
        if (m && m->wanted) *m->wanted = FrSize{m->w, mg ? GroupHeight(g->list, *mg, m->w) : 0};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const GmSkListModel::Group* mg = g ? g->list->model.GroupOf(g->key) : nullptr;
        if (!mg || !in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        float top = h;
        const bool header = !mg->title.empty();
        if (header) {
            GmSkPlaceFrame(FrGetChild(r->frame, G_HEADER), 0, top - HEADER_HEIGHT, w, top);
            top -= HEADER_HEIGHT;
        }
        if (!mg->expanded) return 0;
        const float x0 = header ? 10.0f : 0.0f, width = w - x0;
        const u32 view = g->list->view;
        const float side = ItemSide(view);
        const u32 columns = view == 2 ? 1 : width >= side ? (u32)(width / side) : 1;
        const float margin = view == 2 ? 0 : (width - (float)columns * side) / 2;
        u32 i = 0;
        for (const auto& e : mg->entries) {
            HFrame f = FrGetChild(r->frame, e.copy * 65536 + e.skill);
            const u32 col = i % columns, row = i / columns;
            const float x = x0 + (margin > 0 ? margin : 0) + (float)col * side;
            const float y1 = top - (float)row * side;
            GmSkPlaceFrame(f, x, y1 - side, view == 2 ? w : x + side, y1);
            i++;
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The groups one under the other in the model's order.
u32 ContentProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE:
        if (in) *r->param = *(const uintptr_t*)in;
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const SkList* o = (const SkList*)*r->param;
        float h = 0;
        if (o)
            for (const auto& g : o->model.Groups()) h += GroupHeight(o, g, m->w);
        if (m && m->wanted) *m->wanted = FrSize{m->w, h};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const SkList* o = (const SkList*)*r->param;
        if (!o || !in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        float top = h;
        for (const auto& g : o->model.Groups()) {
            const float gh = GroupHeight(o, g, w);
            GmSkPlaceFrame(FrGetChild(r->frame, g.key), 0, top - gh, w, top);
            top -= gh;
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The frame of a model group, made when it has none yet.
HFrame GroupFrame(SkList* o, HFrame content, u32 key) {
    if (HFrame gf = FrGetChild(content, key)) return gf;
    Group p{o, key};
    return FrCreate(content, 0, key, GroupProc, (uintptr_t)&p, nullptr);
}

// The frame of one entry of a group: made when missing, its look renewed otherwise.
void EntryFrame(SkList* o, HFrame gf, const GmSkListModel::Group& g, const GmSkListModel::Entry& e) {
    HFrame ef = FrGetChild(gf, e.copy * 65536 + e.skill);
    if (!ef) {
        EntryParam p{o, g.key, e.skill, e.copy, e.flags};
        ef = FrCreate(gf, 0, e.copy * 65536 + e.skill, EntryProc, (uintptr_t)&p, nullptr);
    } else if (Entry* x = EntryOf(ef)) {
        EntryLook(x);
    }
    if (ef) FrShow(ef, g.expanded);
}

// Makes the frames follow the model: groups and entries the model lost go, new ones come.
void Sync(SkList* o) {
    HFrame content = Content(o);
    if (!content) return;
    std::vector<HFrame> gone;
    for (HFrame f = FrGetRelative(content, FR_REL_FIRST_CREATED, 0); f;
         f = FrGetRelative(content, FR_REL_NEXT_CREATED, f))
        if (!o->model.GroupOf(FrGetChildId(f))) gone.push_back(f);
    for (HFrame f : gone) FrDestroy(f);
    for (const auto& g : o->model.Groups()) {
        HFrame gf = GroupFrame(o, content, g.key);
        if (!gf) continue;
        gone.clear();
        for (HFrame f = FrGetRelative(gf, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(gf, FR_REL_NEXT_CREATED, f)) {
            const u32 id = FrGetChildId(f);
            if (id == G_HEADER) continue;
            bool kept = false;
            for (const auto& e : g.entries) kept = kept || e.copy * 65536 + e.skill == id;
            if (!kept) gone.push_back(f);
        }
        for (HFrame f : gone) FrDestroy(f);
        for (const auto& e : g.entries) EntryFrame(o, gf, g, e);
        GroupTitle(o, gf, g);
        FrInvalidateLayout(gf);
    }
    ContentChanged(o);
}

// After an add: only the new entry's frame (and its group's, when new) is made, so a list
// filled one skill at a time costs one frame an entry, not the whole list each time.
void SyncAdded(SkList* o, u32 key, u32 skill) {
    HFrame content = Content(o);
    const GmSkListModel::Group* g = o->model.GroupOf(key);
    if (!content || !g) return;
    HFrame gf = GroupFrame(o, content, key);
    if (!gf) return;
    for (const auto& e : g->entries)
        if (e.skill == skill && !FrGetChild(gf, e.copy * 65536 + e.skill)) EntryFrame(o, gf, *g, e);
    GroupTitle(o, gf, *g);
    FrInvalidateLayout(gf);
    ContentChanged(o);
}

// The selection shown on the card and told to the owner (code 8).
void ReportSelection(SkList* o) {
    GmCtlSkListEntryData data = o->model.Selected();
    if (!(FrTestStyle(o->frame, STYLE_NO_CARD)))
        if (HFrame card = FrGetChild(o->frame, C_CARD)) {
            FrSendMsg(card, 72, (void*)(uintptr_t)data.skill, nullptr);
            FrSendMsg(card, 71, (void*)(uintptr_t)(data.flags & 7), nullptr);
        }
    Sync(o);
    FrNotifyParent(o->frame, 8, &data, nullptr);
}

void Add(SkList* o, GmCtlSkListEntryData data) {
    if (!data.skill || data.skill > GM_SKILL_MAX) return;
    GmSkListGroupInfo info{};
    GmCtlSkListGroupOf(o->grouping < GROUPING_NONE ? o->grouping : 0, data.skill, o->agent, &info);
    const u32 open =
        GmCtlSkListContextGetState(o->agent, o->kind, o->grouping < GROUPING_NONE ? o->grouping : 0, info.key);
    if (o->model.Add(data, info, open)) ReportSelection(o);
    else SyncAdded(o, info.key, data.skill);
}

void Remove(SkList* o, u32 skill) {
    if (!skill || skill > GM_SKILL_MAX) return;
    GmSkListGroupInfo info{};
    GmCtlSkListGroupOf(o->grouping < GROUPING_NONE ? o->grouping : 0, skill, o->agent, &info);
    if (o->model.Remove(info.key, skill)) ReportSelection(o);
    else Sync(o);
}

void SelectSkill(SkList* o, u32 skill) {
    if (!o->model.Select(skill)) return;
    ReportSelection(o);
}

void Regroup(SkList* o) {
    const u32 selected = o->model.Selected().skill;
    std::vector<GmCtlSkListEntryData> entries;
    o->model.Entries(&entries);
    o->model.Clear();
    Sync(o);
    HFrame frame = o->frame;
    for (const auto& e : entries) {
        Add(o, e);
        if (!FrIsValid(frame)) return;
    }
    if (selected) SelectSkill(o, selected);
}

void ReadStates(SkList* o) {
    for (const auto& g : o->model.Groups())
        if (GmSkListModel::Group* m = o->model.GroupOf(g.key))
            m->expanded =
                GmCtlSkListContextGetState(o->agent, o->kind, o->grouping < GROUPING_NONE ? o->grouping : 0, g.key);
    Sync(o);
}

void SetGrouping(SkList* o, u32 grouping) {
    if (grouping > 7) EdAssertFail("grouping <= 7", kSrc, ED_LINE(470));
    if (grouping == o->grouping) return;
    o->grouping = grouping;
    if (HFrame s = FrGetChild(o->frame, C_GROUPING)) FrSendMsg(s, 72, (void*)(uintptr_t)grouping, nullptr);
    Regroup(o);
}

void SetView(SkList* o, u32 view) {
    if (view > 2) EdAssertFail("view <= 2", kSrc, ED_LINE(478));
    if (view == o->view) return;
    o->view = view;
    if (HFrame s = FrGetChild(o->frame, C_VIEW_MODE)) FrSendMsg(s, 73, (void*)(uintptr_t)view, nullptr);
    if (HFrame content = Content(o)) {
        for (HFrame g = FrGetRelative(content, FR_REL_FIRST_CREATED, 0); g;
             g = FrGetRelative(content, FR_REL_NEXT_CREATED, g))
            for (HFrame f = FrGetRelative(g, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(g, FR_REL_NEXT_CREATED, f))
                if (Entry* e = EntryOf(f)) EntryBuild(e);
        ContentChanged(o);
    }
}

void SetAgent(SkList* o, u32 agent) {
    if (agent == o->agent) return;
    o->agent = agent;
    if (!(FrTestStyle(o->frame, STYLE_NO_CARD)))
        if (HFrame card = FrGetChild(o->frame, C_CARD)) FrSendMsg(card, 70, (void*)(uintptr_t)agent, nullptr);
    if (HFrame content = Content(o))
        for (HFrame g = FrGetRelative(content, FR_REL_FIRST_CREATED, 0); g;
             g = FrGetRelative(content, FR_REL_NEXT_CREATED, g))
            for (HFrame f = FrGetRelative(g, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(g, FR_REL_NEXT_CREATED, f))
                if (Entry* e = EntryOf(f)) {
                    GmTipSkillParam tip{e->skill, 0, agent ? 0u : 1u, agent, 0};
                    FrSetTip(f, 0, GmTipSkillProc, &tip, sizeof tip);
                    if (HFrame icon = FrGetChild(f, E_ICON)) FrSendMsg(icon, 72, (void*)(uintptr_t)agent, nullptr);
                }
    if (o->grouping == 4) Regroup(o);
    ReadStates(o);
}

void Arrange(SkList* o, float w, float h) {
    if (w <= 0 || h <= 0) return;
    float right = w, row = 0;
    for (u32 c : {(u32)C_VIEW_MODE, (u32)C_GROUPING, (u32)C_SEALED}) {
        HFrame s = FrGetChild(o->frame, c);
        if (!s) continue;
        const FrSize size = GmSkMeasure(s, w, h);
        GmSkPlaceFrame(s, right - size.w, h - size.h, right, h);
        right -= size.w + 2;
        if (size.h > row) row = size.h;
    }
    GmSkPlaceFrame(FrGetChild(o->frame, C_LABEL), 0, h - (row > 0 ? row : 16), right, h);
    float top = h - row - 2, bottom = 0;
    HFrame card = FrGetChild(o->frame, C_CARD);
    if (card && !(FrTestStyle(o->frame, STYLE_NO_CARD))) {
        const bool room = top - CARD_HEIGHT - CARD_GAP >= CARD_MIN_LEFT;
        FrShow(card, room ? 1 : 0);
        if (room) {
            GmSkPlaceFrame(card, 0, 0, w, CARD_HEIGHT);
            bottom = CARD_HEIGHT + CARD_GAP;
        }
    }
    GmSkPlaceFrame(FrGetChild(o->frame, C_VIEW), 0, bottom, w, top);
}

void Create(const FrMsgRecord* r) {
    SkList* o = new SkList;
    o->frame = r->frame;
    *r->param = (uintptr_t)o;
    const GmShellCalls& shell = GmShell();
    // The groups scroll under a bar that shows once they outgrow the view, so the player sees
    // that more lie below.
    if (HFrame view = FrCreate(r->frame, VIEW_VERTICAL_BAR, C_VIEW, GmShellOr(shell.view, CtlViewProc), 0, u"Groups")) {
        if (shell.panel) FrPushProc(view, shell.panel, 0);
        const CtlViewChildDesc content{0, ContentProc, (uintptr_t)o};
        CtlViewSetContent(view, &content);
        CtlViewSetScrollStep(view, 64);
    }
    if (ConstSealedDeckIsMap(MsCliGetMapId()))
        if (HFrame s = FrCreate(r->frame, 0, C_SEALED, GmCtlSkListSelectorProc, 0, u"SelSealed"))
            FrSendMsg(s, 74, nullptr, nullptr);
    FrCreate(r->frame, 0, C_GROUPING, GmCtlSkListSelectorProc, 0, u"SelGrouping");
    FrCreate(r->frame, 0, C_VIEW_MODE, GmCtlSkListSelectorProc, 0, u"SelView");
    if (!(r->style & STYLE_NO_CARD)) FrCreate(r->frame, 0, C_CARD, GmCtlSkCardProc, 0, u"Card");
    FrCreate(r->frame, 0x80100, C_LABEL, CtlTextProc, (uintptr_t)TextFromId(1), u"TxtLabel");
    SetGrouping(o, GmCtlSkListPrefGrouping());
    SetView(o, GmCtlSkListPrefView());
    // The refresh notices (preference 16, flag 53, attribute changes) re-apply a filter that
    // admits every entry: they show nothing new and are not followed.
    for (u32 code : {(u32)NOTICE_NUMBER, (u32)NOTICE_PROFESSION, (u32)GM_SK_LIST_NOTICE_STATE})
        FrRegisterNotice(r->frame, code);
}

}  // namespace

void GmSkListDrag(HFrame source, HFrame asker, u32 skill, u32 agent, u32 button) {
    u32 allowed = 0;
    FrNotifyParent(asker, 7, nullptr, &allowed);
    if (!FrIsValid(source) || !allowed) return;
    FrSize size{56, 56};
    FrNotifyParent(asker, 6, &size, &size);
    if (!FrIsValid(source)) return;
    if (HFrame cursor = FrCursorAttachFrame(128, GmCtlSkImageProc, 0, size, FrPoint{size.w / 2, size.h / 2}))
        FrSendMsg(cursor, 87, (void*)(uintptr_t)skill, nullptr);
    const GmSkDragRecord payload{skill, agent, FROM_LIST};
    FrDragBegin(source, button, 0, DRAG_SKILL, &payload, sizeof payload);
}

u32 GmCtlSkListProc(const FrMsgRecord* r, void* in, void* out) {
    SkList* o = ListOf(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        if (!o) Create(r);
        return 0;
    case FR_MSG_DESTROY:
        if (o) {
            delete o;
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) break;
        if (n->childId == C_GROUPING && n->code == 8) {
            GmCtlSkListPrefSetGrouping((u32)(uintptr_t)n->in);
            return 1;
        }
        if (n->childId == C_VIEW_MODE && n->code == 9) {
            GmCtlSkListPrefSetView((u32)(uintptr_t)n->in);
            return 1;
        }
        if (n->childId == C_SEALED && n->code == 9) {
            const u32 record[8] = {PrGetNumber(34), PrGetNumber(35), PrGetFlag(73), PrGetFlag(74),
                                   PrGetFlag(75),   PrGetFlag(76),   PrGetFlag(77), (u32)(uintptr_t)n->in};
            FrPostNotice(0x1000018E, (void*)record, nullptr);
            return 1;
        }
        if (n->childId == C_CARD && (n->code == 6 || n->code == 7)) {
            FrNotifyParent(r->frame, n->code, n->in, n->out);
            return 1;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m && m->wanted) *m->wanted = FrSize{m->w, m->h};
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case 70:
        if (o) {
            const bool had = o->model.Selected().skill != 0;
            o->model.Clear();
            Sync(o);
            if (had) ReportSelection(o);
        }
        return 1;
    case 71:
        if (o && in) Add(o, *(const GmCtlSkListEntryData*)in);
        return 1;
    case 72:
        if (o) Remove(o, (u32)(uintptr_t)in);
        return 1;
    case 73:
        if (o && out) *(u32*)out = o->model.Groups().empty() ? 1 : 0;
        return 1;
    case 74:
        if (o && out) *(GmCtlSkListEntryData*)out = o->model.Selected();
        return 1;
    case 75:
        if (o && out) *(u32*)out = o->model.Count((u32)(uintptr_t)in);
        return 1;
    case 76:
        if (o) SelectSkill(o, (u32)(uintptr_t)in);
        return 1;
    case 77:
        if (o) SetAgent(o, (u32)(uintptr_t)in);
        return 1;
    case 78:
        if (o) o->options = (u32)(uintptr_t)in;
        return 1;
    case 79: {
        const u32 kind = (u32)(uintptr_t)in;
        if (kind > KIND_NONE) EdAssertFail("kind <= 5", kSrc, ED_LINE(600));
        if (o) o->kind = kind, ReadStates(o);
        return 1;
    }
    case 80:
        if (HFrame label = FrGetChild(r->frame, C_LABEL)) CtlTextSetText(label, (const wchar*)in);
        return 1;
    case GM_SK_LIST_QUERY_MODEL:
        if (o && out) *(const GmSkListModel**)out = &o->model;
        return 1;
    case NOTICE_NUMBER: {
        const PrNoticeRecord* p = (const PrNoticeRecord*)in;
        if (!o || !p) break;
        if (p->id == PREF_SORT) SetGrouping(o, GmCtlSkListPrefGrouping());
        else if (p->id == PREF_VIEW) SetView(o, GmCtlSkListPrefView());
        return 0;
    }
    case GM_SK_LIST_NOTICE_STATE: {
        const GmSkListStateNotice* s = (const GmSkListStateNotice*)in;
        if (!o || !s || s->agent != o->agent || s->kind != o->kind || s->grouping != o->grouping) return 0;
        if (GmSkListModel::Group* g = o->model.GroupOf(s->key)) {
            g->expanded = s->state;
            Sync(o);
        }
        return 0;
    }
    case NOTICE_PROFESSION:
        if (o && GmSkWord(in, 0) == o->agent && o->grouping == 4) Regroup(o);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the selectors: grouping (kind 3), view (4) and the sealed pool (5) ----

namespace {

struct SelectorValue {
    u32 value, icon, menuText, tipText;
};
const SelectorValue kGroupings[8] = {{0, 5, 901, 57811},   {4, 8, 57816, 57817},  {6, 10, 57825, 57826},
                                     {2, 7, 57814, 57815}, {7, 11, 57827, 57828}, {5, 9, 57823, 57824},
                                     {3, 2, 59867, 59868}, {1, 6, 57812, 57813}};
const SelectorValue kViews[3] = {{2, 14, 57751, 57752}, {1, 13, 57755, 57756}, {0, 12, 57753, 57754}};
const SelectorValue kSealed[2] = {{1, 15, 89070, 89071}, {0, 16, 89072, 89073}};

// The first of the two icon cells of each icon index; the second is the pressed look.
const u32 kIconCells[17] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};

// The selectors' pictures, loaded with the first selector and closed with the class: the
// button's background (3 cells), the value icons (36 cells) and the arrow's one cell.
HFrameImageList g_backgrounds, g_icons, g_arrow;

HFrameImageList LoadList(u32 fileId, u32 w, u32 h, u32 cell, u32 cells, u32 format, u32 op, u32 usage) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    const u32 cellSize[2] = {cell, cell}, size[2] = {w, h};
    return FrImageListLoad(format, op, usage, cellSize, size, name, cells);
}

// Draws one part of a selector's button or of a menu entry's icon.
u32 PaintPart(HFrame frame, const CtlDrawPartMsg* p) {
    if (!p) return 0;
    HFrameImageList list = nullptr;
    u32 cell = 0;
    switch (p->part) {
    case 1:
    case 2: list = g_backgrounds, cell = !FrIsEnabled(frame) ? 0 : p->part == 1 ? 2 : 1; break;
    case 3: list = g_arrow, cell = 0; break;
    case 4:
    case 5:
        if (p->value >= 17) return 1;
        list = g_icons, cell = kIconCells[p->value] + (p->part == 4 ? 1 : 0);
        break;
    default: return 1;
    }
    if (list) FrAddImageListQuad(frame, p->rect, list, cell, p->layer, p->model);
    return 1;
}

struct Selector {
    HFrame frame;
    u32 kind, value;
};

void Values(u32 kind, const SelectorValue** values, u32* count) {
    switch (kind) {
    case 3: *values = kGroupings, *count = 8; return;
    case 4: *values = kViews, *count = 3; return;
    case 5: *values = kSealed, *count = 2; return;
    default: *values = nullptr, *count = 0; return;
    }
}

const SelectorValue* ValueOf(u32 kind, u32 value) {
    const SelectorValue* values = nullptr;
    u32 count = 0;
    Values(kind, &values, &count);
    for (u32 i = 0; i < count; i++)
        if (values[i].value == value) return &values[i];
    return nullptr;
}

HFrame Face(const Selector* s) {
    HFrame face = 0;
    if (HFrame menu = FrGetChild(s->frame, 0)) FrSendMsg(menu, 73, nullptr, &face);
    return face;
}

// The button shows the value's icon, and as its tooltip the value's tooltip text (text 3
// while disabled).
void ShowValue(Selector* s) {
    const SelectorValue* v = ValueOf(s->kind, s->value);
    HFrame face = Face(s);
    if (!v || !face) return;
    FrSendMsg(face, 71, (void*)(uintptr_t)v->icon, nullptr);
    const GmShellCalls& shell = GmShell();
    if (shell.tipText) {
        const wchar* tip = TextFromId(FrIsEnabled(s->frame) ? v->tipText : 3);
        FrSetTip(face, 0, shell.tipText, tip, (StrLenW(tip) + 1) * (u32)sizeof(wchar));
    }
}

void SetValue(Selector* s, u32 kind, u32 value) {
    if (kind < 1 || kind > 5) EdAssertFail("selector kind 1-5", kSrc, ED_LINE(800));
    s->kind = kind;
    s->value = value;
    ShowValue(s);
}

// The menu's values, each with its icon and text, in the selector's order.
void AddValues(Selector* s, HFrame menu) {
    const SelectorValue* values = nullptr;
    u32 count = 0;
    Values(s->kind, &values, &count);
    for (u32 i = 0; i < count; i++) {
        const CtlDropMenuEntryRecord e = {values[i].value, nullptr, GmCtlSkListSelectorIconProc, values[i].icon,
                                          TextFromId(values[i].menuText)};
        FrSendMsg(menu, 70, (void*)&e, nullptr);
    }
}

}  // namespace

u32 GmCtlSkListSelectorButtonProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        const GmShellCalls& shell = GmShell();
        if (r->message == FR_MSG_CLASS_QUERY && in && shell.toggle) *((FrClassInfo*)in)->base = shell.toggle;
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_PAINT: return PaintPart(r->frame, (const CtlDrawPartMsg*)in);
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m && m->wanted) *m->wanted = FrSize{SELECTOR_SIDE, SELECTOR_SIDE};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkListSelectorIconProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE:
        FrSetUserData(r->frame, in ? *(const uintptr_t*)in : 0);
        FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
        break;
    case 70:
        // The entry's hover: the pressed look of the icon.
        if (const uintptr_t word = FrGetUserData(r->frame); (word >> 16) != (in ? 1u : 0u)) {
            FrSetUserData(r->frame, (word & 0xFFFF) | ((uintptr_t)(in ? 1 : 0) << 16));
            CtlDraw().clearModels(r->frame);
        }
        return 0;
    case FR_MSG_PAINT: return PaintPart(r->frame, (const CtlDrawPartMsg*)in);
    case FR_MSG_DRAW:
        if (const CtlDrawMsg* d = (const CtlDrawMsg*)in; d && (d->layers & 0x2)) {
            const uintptr_t word = FrGetUserData(r->frame);
            const float rect[4] = {0, 0, d->width, d->height};
            FrSendDrawText(r->frame, (word >> 16) ? 4 : 5, (u32)(word & 0xFFFF), rect, 1, nullptr);
        }
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m && m->wanted) *m->wanted = FrSize{SELECTOR_SIDE, SELECTOR_SIDE};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkListSelectorProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST) {
            g_backgrounds = LoadList(293022, 64, 64, 24, 3, 19, 7, 18);
            g_icons = LoadList(277156, 256, 128, 24, 36, 19, 7, 18);
            g_arrow = LoadList(152636, 32, 32, 32, 1, 21, 14, 0x100000);
        } else if (r->message == FR_MSG_CLASS_END) {
            for (HFrameImageList* l : {&g_backgrounds, &g_icons, &g_arrow}) {
                HandleCloseSafe(*l);
                *l = nullptr;
            }
        }
        return FrDefProc(r, in, out);
    }
    Selector* s = (Selector*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        s = new Selector{r->frame, 0, 0};
        *r->param = (uintptr_t)s;
        const GmShellCalls& shell = GmShell();
        if (shell.dropMenu) {
            const uintptr_t opener[2] = {(uintptr_t)GmCtlSkListSelectorButtonProc, 0};
            FrCreate(r->frame, 0x100, 0, shell.dropMenu, (uintptr_t)opener, u"Menu");
        }
        break;
    }
    case FR_MSG_DESTROY:
        delete s;
        *r->param = 0;
        break;
    case FR_MSG_ENABLED:
        if (s) {
            if (HFrame menu = FrGetChild(r->frame, 0)) FrEnable(menu, (u32)(uintptr_t)in);
            ShowValue(s);
        }
        break;
    case 72:
    case 73:
        if (s) SetValue(s, r->message == 72 ? 3 : 4, (u32)(uintptr_t)in);
        return 1;
    case 74:
        if (s) SetValue(s, 5, 0);
        return 1;
    case GM_SK_LIST_QUERY_SELECTOR:
        if (s && out) ((u32*)out)[0] = s->kind, ((u32*)out)[1] = s->value;
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!s || !n || n->childId != 0) break;
        if (n->code == 6) AddValues(s, n->frame);
        if (n->code == 7 && ValueOf(s->kind, (u32)(uintptr_t)n->in)) {
            SetValue(s, s->kind, (u32)(uintptr_t)n->in);
            FrNotifyParent(r->frame, s->kind == 3 ? 8 : 9, (void*)(uintptr_t)s->value, nullptr);
        }
        return 1;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return 0;
        HFrame menu = FrGetChild(r->frame, 0);
        if (menu) FrGetLayoutSize(m->wanted, menu, FrSize{m->w, m->h});
        else *m->wanted = FrSize{SELECTOR_SIDE, SELECTOR_SIDE};
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) GmSkPlaceFrame(FrGetChild(r->frame, 0), 0, 0, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
