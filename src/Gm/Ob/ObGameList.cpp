// The observable game list: the games in collapsible category groups (one selection across
// all groups), each game a row with its icon, event line and teams, and a card under the list
// describing the selected game; and the observer option panel beside it.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Ob/ObInt.h"
#include "Gm/Skill/GmSkill.h"
#include "Pr/Pr.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

// Turns game records into nested frames: the list holds a view of category groups, each group
// holds rows, and a card beside the view shows one game. Orders go down as numbered messages from
// list to group to row frame list, while presses and selections come up as notifications that each
// level renumbers for its parent. A group's child id is its category and a row's child id is its
// game id, so lookups, sorting and removal need no separate index. The list keeps the selected id
// and the card its running clock. The option panel works apart from these and keeps its state in
// preferences and the camera request.
enum : u32 {
    LIST_VIEW = 0,
    LIST_CARD = 1,
    GROUP_HEADER = 0,
    GROUP_ROWS = 1,
    ROW_ICON = 0,
    ROW_SELECT = 1,
    ROW_EVENT = 2,
    ROW_TITLE = 3,
    CARD_TEAM1 = 0,
    CARD_TEAM2 = 1,
    CARD_VERSUS = 2,
    CARD_MISSION = 3,
    CARD_TIME = 4,
    CARD_TABARD1 = 5,
    CARD_TABARD2 = 6,
    CARD_PICTURE = 7,
    CARD_TIMER = 0,
    PLAIN = 0xFFF0F0F0u,
    HIGHLIGHT = 0xFFFFEAB8u,
};

HFrame Child(HFrame f, u32 id) { return FrGetChild(f, id); }

// The frame list that holds the groups is the content of the view, not a direct child of the game
// list. The result is 0 when there is no view, so callers test it.
HFrame Groups(HFrame list) {
    HFrame view = Child(list, LIST_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// Collects the children before calling `f`, because `f` may destroy the child it is given, as the
// removal of an empty group does; walking on from a destroyed frame would break the loop. Children
// that have gone by their turn are skipped.
template <class F>
void EachChild(HFrame parent, F f) {
    std::vector<HFrame> items;
    for (HFrame c = FrGetRelative(parent, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(parent, FR_REL_NEXT_CREATED, c))
        items.push_back(c);
    for (HFrame c : items)
        if (FrIsValid(c)) f(c);
}

struct GameList {
    HFrame frame;
    u32 selected = 0;
};

// Lives on the stack of the sender and is read while the group handles FR_MSG_CREATE, so the group
// copies the category and must not keep the pointer.
struct GroupInit {
    u32 category;
    const CodedString* title;
};

u32 GroupAfter(HFrame a, HFrame b) { return FrGetChildId(a) > FrGetChildId(b); }

// Compares by ObMinutes of the games behind the rows. If either game can no longer be found, the
// answer is 0, so the pair counts as not out of order.
u32 RowAfter(HFrame a, HFrame b) {
    const MsCliObsGame* ga = MsCliObserveFindGame(FrGetChildId(a));
    const MsCliObsGame* gb = MsCliObserveFindGame(FrGetChildId(b));
    if (!ga || !gb) return 0;
    return ObMinutes(ga) > ObMinutes(gb);
}

// Keeps a single selection over separate frame lists: each group reports its selected id and is
// cleared unless that is the new one. With 7 selected in one group and 12 newly selected in
// another, the first is cleared and the second left alone. Id 0 clears every group and empties the
// card. `notify` decides whether the parent hears of it as code 8.
void SelectGame(GameList* l, u32 id, bool notify) {
    HFrame groups = Groups(l->frame);
    if (groups)
        EachChild(groups, [&](HFrame g) {
            u32 selected = 0;
            FrSendMsg(g, 76, nullptr, &selected);
            if (selected != id || !id) FrSendMsg(g, 70, nullptr, nullptr);
        });
    l->selected = id;
    if (HFrame card = Child(l->frame, LIST_CARD)) FrSendMsg(card, 71, (void*)(uintptr_t)id, nullptr);
    // The card shows or hides with the selection.
    FrInvalidateLayout(l->frame);
    if (notify) FrNotifyParent(l->frame, 8, (void*)(uintptr_t)id, nullptr);
}

}  // namespace

// Besides the frame messages it answers 70 (add a game), 71 (empty the list), 72 (collect game
// ids), 73 (remove a game) and 74 (select the first game). Its parent receives code 8 for a
// selection, 7 for a double press, both with the game id, and 6 when a group is opened or closed.
u32 ObGameListProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    GameList* l = (GameList*)*r->param;
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        l = new GameList{r->frame};
        *r->param = (uintptr_t)l;
        if (HFrame view = FrCreate(r->frame, 0, LIST_VIEW, GmShellOr(shell.view, CtlViewProc), 0, nullptr)) {
            if (shell.border) FrPushProc(view, shell.border, 0);
            const CtlViewChildDesc content{0, CtlFrameListProc, 0};
            CtlViewSetContent(view, &content);
            if (HFrame groups = CtlViewGetContent(view)) {
                FrSendMsg(groups, 84, (void*)(CtlFrameListCompareFn)GroupAfter, nullptr);
                FrSetMouseFlags(groups, 0, ~0u);
            }
        }
        FrCreate(r->frame, 0, LIST_CARD, ObGameCardProc, 0, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        delete l;
        *r->param = 0;
        break;
    case 70: {
        const MsCliObsGame* g = (const MsCliObsGame*)in;
        HFrame groups = Groups(r->frame);
        if (!g || !groups) return 0;
        // The group is looked up by category and created when its first game arrives, so a
        // category without games has no header.
        const u32 c = ObCategory(ObKind(g), ObEvent(g));
        HFrame group = CtlFrameListGetItem(groups, c);
        if (!group) {
            const GroupInit init{c, ObCategoryTitle(c, ObKind(g), ObEvent(g))};
            group = CtlFrameListAddItem(groups, 0, c, ObGameCategoryProc, (uintptr_t)&init);
        }
        if (group) FrSendMsg(group, 72, (void*)g, nullptr);
        return 0;
    }
    case 71:
        if (HFrame groups = Groups(r->frame)) FrSendMsg(groups, 70, nullptr, nullptr);
        return 0;
    case 72: {
        HFrame groups = Groups(r->frame);
        if (groups)
            EachChild(groups, [&](HFrame g) {
                // Here `out` is not a result slot but the caller's id array. A group takes both
                // values through its `in`, so they travel as a pair: the selector, then the array.
                const uintptr_t rec[2] = {(uintptr_t)in, (uintptr_t)out};
                FrSendMsg(g, 73, (void*)rec, nullptr);
            });
        return 0;
    }
    case 73: {
        const u32 id = (u32)(uintptr_t)in;
        HFrame groups = Groups(r->frame);
        if (!l || !groups) return 0;
        // Every group is told, since the list does not track which one holds the game. A group
        // left without rows is removed by its category id, which is why the walk works on a
        // collected list of children.
        EachChild(groups, [&](HFrame g) {
            FrSendMsg(g, 77, in, nullptr);
            u32 empty = 0;
            FrSendMsg(g, 74, nullptr, &empty);
            if (empty) FrSendMsg(groups, 72, (void*)(uintptr_t)FrGetChildId(g), nullptr);
        });
        // The removed game may be the selected one; the card is then emptied and the parent gets
        // code 8 with id 0.
        if (l->selected == id) SelectGame(l, 0, true);
        return 0;
    }
    // Takes the first shown group that answers with a game id; an answer of 0 moves on to the
    // next. The parent gets no code 8 from this SelectGame call and reads the id from `out`, where
    // 0 means no game was found.
    case 74: {
        u32 first = 0;
        HFrame groups = Groups(r->frame);
        if (groups && l)
            for (HFrame g = FrGetRelative(groups, FR_REL_FIRST_CREATED, 0); g && !first;
                 g = FrGetRelative(groups, FR_REL_NEXT_CREATED, g))
                if (FrIsShown(g)) FrSendMsg(g, 78, nullptr, &first);
        if (l && first) SelectGame(l, first, false);
        if (out) *(u32*)out = first;
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Code 6 of the view wraps another notification record, the one a group sent, so a null
        // `in` would leave nothing to unwrap.
        if (!l || n->childId != LIST_VIEW || n->code != 6 || !n->in) return 0;
        // The groups' frame list passes its items' notifications on.
        const FrNotifyRecord* g = (const FrNotifyRecord*)n->in;
        if (g->code == 11) SelectGame(l, (u32)(uintptr_t)g->in, true);
        else if (g->code == 8) FrNotifyParent(r->frame, 7, g->in, nullptr);
        else if (g->code == 9) FrNotifyParent(r->frame, 6, g->in, nullptr);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame card = Child(r->frame, LIST_CARD);
        float bottom = 0;
        if (card) {
            FrSize s{0, 0};
            FrGetLayoutSize(&s, card, FrSize{w, h});
            // The card is shown for a selection and when it takes at most half the height; the
            // view gets the rest. Heights count from the bottom: with h = 400, a card of 150 fills
            // 0 to 150 and the view 150 to 400, while a card of 220 is hidden and the view gets it
            // all.
            const bool fits = l && l->selected && s.h <= h / 2;
            FrShow(card, fits);
            if (fits) {
                ObPlace(card, 0, 0, w, s.h);
                bottom = s.h;
            }
        }
        ObPlace(Child(r->frame, LIST_VIEW), 0, bottom, w, h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- a category group ----

namespace {

struct Group {
    HFrame frame;
    u32 category;
};

HFrame RowsOf(HFrame group) { return Child(group, GROUP_ROWS); }

}  // namespace

// Works between the list and its own frame list of rows. Messages 70, 72, 73, 77 and 78 clear the
// selection, add a game, collect ids, remove a game and select the first row; 74, 75 and 76 answer
// whether it is empty, whether it is expanded and which game is selected. The query messages write
// through `out` without a test, so the sender must pass a valid pointer.
u32 ObGameCategoryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Group* g = (Group*)*r->param;
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        const GroupInit* init = in ? (const GroupInit*)*(const uintptr_t*)in : nullptr;
        g = new Group{r->frame, init ? init->category : 13};
        *r->param = (uintptr_t)g;
        const wchar* label[1] = {init ? init->title : nullptr};
        HFrame header = shell.groupHeader
                            ? FrCreate(r->frame, 0x300, GROUP_HEADER, shell.groupHeader, (uintptr_t)label, nullptr)
                            : 0;
        HFrame rows = FrCreate(r->frame, 0x300, GROUP_ROWS, CtlFrameListSelectProc, 0, nullptr);
        if (rows) {
            FrSendMsg(rows, 84, (void*)(CtlFrameListCompareFn)RowAfter, nullptr);
            FrSetMouseFlags(rows, 0, ~0u);
        }
        FrSetMouseFlags(r->frame, 0, ~0u);
        // The preference stores "collapsed", the reverse of `expanded`. A negative flag means the
        // category has no stored state, so it starts expanded.
        const i32 flag = ObCollapseFlag(g->category);
        const u32 expanded = flag < 0 || !PrGetFlag((u32)flag);
        if (header) FrSendMsg(header, 72, (void*)(uintptr_t)expanded, nullptr);
        if (rows) FrShow(rows, expanded);
        break;
    }
    case FR_MSG_DESTROY:
        delete g;
        *r->param = 0;
        break;
    case 70:
        if (HFrame rows = RowsOf(r->frame)) FrSendMsg(rows, 70, nullptr, nullptr);
        return 0;
    case 72: {
        const MsCliObsGame* game = (const MsCliObsGame*)in;
        HFrame rows = RowsOf(r->frame);
        // Rows are keyed by game id, so a game that already has a row is not added twice, and its
        // existing row is left as it is.
        if (game && rows && !CtlFrameListGetItem(rows, game->gameId)) {
            CtlFrameListAddItem(rows, 0, game->gameId, ObGameEntryProc, (uintptr_t)game);
            // A game that sorts last is not moved, and a new row makes the category taller:
            // the rows are arranged again and the category list is told of the new height.
            if (FrIsValid(rows)) {
                FrInvalidateLayout(rows);
                FrUpdateLayout(rows);
            }
        }
        return 0;
    }
    case 73: {
        const uintptr_t* rec = (const uintptr_t*)in;
        const u32 selector = (u32)rec[0];
        Array<u32>* ids = (Array<u32>*)rec[1];
        u32 expanded = 1;
        FrSendMsg(r->frame, 75, nullptr, &expanded);
        // Selector 1 collects from collapsed groups, 2 from expanded ones, and other values from
        // both. Ids are appended, so the array gathers those of several groups.
        if ((selector == 1 && expanded) || (selector == 2 && !expanded) || !ids) return 0;
        if (HFrame rows = RowsOf(r->frame)) EachChild(rows, [&](HFrame row) { ids->Add(FrGetChildId(row)); });
        return 0;
    }
    case 74: {
        HFrame rows = RowsOf(r->frame);
        *(u32*)out = !rows || !FrGetRelative(rows, FR_REL_FIRST_CREATED, 0);
        return 0;
    }
    case 75: {
        HFrame rows = RowsOf(r->frame);
        *(u32*)out = rows ? FrIsShown(rows) : 1;
        return 0;
    }
    case 76: {
        u32 sel[2] = {0, 0};
        if (HFrame rows = RowsOf(r->frame)) FrSendMsg(rows, 87, nullptr, sel);
        *(u32*)out = sel[0] ? sel[1] : 0;
        return 0;
    }
    case 77: {
        HFrame rows = RowsOf(r->frame);
        const u32 id = (u32)(uintptr_t)in;
        // The list sends this to all its groups, so a group without the game has to ignore it.
        if (rows && CtlFrameListGetItem(rows, id)) FrSendMsg(rows, 72, in, nullptr);
        return 0;
    }
    case 78: {
        u32 id = 0;
        HFrame rows = RowsOf(r->frame);
        if (rows)
            if (HFrame first = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0)) {
                // The row is selected in the frame list as well as reported. An empty group leaves
                // the id at 0, which tells the list to try the next one.
                id = FrGetChildId(first);
                FrSendMsg(rows, 88, (void*)(uintptr_t)id, nullptr);
            }
        *(u32*)out = id;
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!g) return 0;
        if (n->childId == GROUP_HEADER && n->code == 6) {
            // The header passes a non-null value for open. The preference gets the reverse, so
            // opening stores 0 and closing stores 1, as the creation code reads it. The layout
            // follows because the group's height changes with its rows.
            const u32 e = n->in != nullptr;
            const i32 flag = ObCollapseFlag(g->category);
            if (flag >= 0) PrSetFlag((u32)flag, !e);
            if (HFrame rows = RowsOf(r->frame)) FrShow(rows, e);
            FrUpdateLayout(r->frame);
            FrNotifyParent(r->frame, 9, (void*)(uintptr_t)e, nullptr);
        } else if (n->childId == GROUP_ROWS && n->code == 8) {
            // The frame list's selection code carries the game id and goes up as 11, which keeps
            // it apart from 8, the code for a double press.
            FrNotifyParent(r->frame, 11, n->in, nullptr);
        } else if (n->childId == GROUP_ROWS && n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 8) {
            // A double-pressed row sends no value of its own, so the game id is taken from the
            // child id in the wrapped record.
            FrNotifyParent(r->frame, 8, (void*)(uintptr_t)((const FrNotifyRecord*)n->in)->childId, nullptr);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float h =
            ObMeasure(Child(r->frame, GROUP_HEADER), m->w, m->h).h + ObMeasure(RowsOf(r->frame), m->w, m->h).h;
        *m->wanted = FrSize{m->w, h};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame header = Child(r->frame, GROUP_HEADER);
        const float hh = ObMeasure(header, w, h).h;
        // The header takes the top and the rows the space below: with h = 100 and a header of 20,
        // the header fills 80 to 100 and the rows 0 to 80.
        ObPlace(header, 0, h - hh, w, h);
        HFrame rows = RowsOf(r->frame);
        if (rows && FrIsShown(rows)) ObPlace(rows, 0, 0, w, h - hh);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- a game row ----

namespace {

// Shared by all rows. It is loaded and closed by the class messages, which arrive without a frame,
// and not by the rows themselves.
HFrameImageList g_rowIcons;

// A team's name as a coded text.
const CodedString* TeamName(const MsCliObsTeam* team) { return TextFormat(8, 7u, team->name ? team->name : u"", 0u); }

}  // namespace

// A row keeps no state: the game record is read once at creation, and the texts and the icon stay
// as they were then. Messages 70 and 71 switch the highlight off and on.
u32 ObGameEntryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST && !g_rowIcons) {
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(158156, name);
            const u32 cell[2] = {24, 24}, texture[2] = {256, 128};
            g_rowIcons = FrImageListLoad(19, 7, 0, cell, texture, name, 31);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_rowIcons);
            g_rowIcons = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_CREATE: {
        const MsCliObsGame* g = in ? (const MsCliObsGame*)*(const uintptr_t*)in : nullptr;
        HFrame f = r->frame;
        if (!g) break;
        const u32 e = ObEvent(g);
        // Events 1 to 24 get a line of their own, which also changes the style flags of the title
        // below.
        const bool special = e >= 1 && e <= 24;
        const i32 icon = ObRowIcon(e, g->mapId);
        if (icon >= 0 && g_rowIcons) {
            const uintptr_t pair[2] = {(uintptr_t)g_rowIcons, (uintptr_t)icon};
            FrCreate(f, 0, ROW_ICON, CtlImageListProc, (uintptr_t)pair, u"Icon");
        }
        if (HFrame sel = FrCreate(f, 0, ROW_SELECT, GmCtlSelectionProc, 0, u"Select")) FrSetZOrder(sel, -2);
        if (special)
            if (HFrame ev = FrCreate(f, 0xA0000, ROW_EVENT, CtlTextProc, 0, u"TxtEvent")) {
                FrSetTextStyle(ev, 7);
                CtlTextSetText(ev, TextFromId(ConstObserveGetTextId(e)));
            }
        if (HFrame title = FrCreate(f, special ? 0xA0000 : 0x20000, ROW_TITLE, CtlTextProc, 0, u"TxtTitle")) {
            FrSendMsg(title, 75, (void*)(uintptr_t)64, nullptr);
            const CodedString* text;
            // Mode 1 sets the first team against a fixed text, mode 2 names both teams, and other
            // modes fall back to text 3.
            if (ObMode(g) == 1) text = TextFormat(835, 10u, TeamName(&g->teams[0]), 11u, TextFromId(834), 0u);
            else if (ObMode(g) == 2)
                text = TextFormat(835, 10u, TeamName(&g->teams[0]), 11u, TeamName(&g->teams[1]), 0u);
            else text = TextFromId(3);
            CtlTextSetText(title, text);
            ObColour(title, PLAIN);
        }
        break;
    }
    case 70:
        ObColour(Child(r->frame, ROW_TITLE), PLAIN);
        if (HFrame sel = Child(r->frame, ROW_SELECT)) FrSendMsg(sel, 71, (void*)(uintptr_t)0, nullptr);
        return 0;
    case 71:
        ObColour(Child(r->frame, ROW_TITLE), HIGHLIGHT);
        if (HFrame sel = Child(r->frame, ROW_SELECT)) FrSendMsg(sel, 71, (void*)(uintptr_t)1, nullptr);
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Sends no id, because the receiver knows the row by its child id. Only button 0 counts,
        // and the default procedure still sees the press afterwards.
        if (m && m->button == 0) FrNotifyParent(r->frame, m->doublePress ? 8 : 7, nullptr, nullptr);
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The texts lose 30 units of width to the icon column. The height is both texts plus 4,
        // but at least 28, which holds the 24 high icon with 2 above and below: texts of 14 and 12
        // give 30, a lone title of 14 gives 28.
        float h = ObMeasure(Child(r->frame, ROW_TITLE), m->w - 30, m->h).h +
                  ObMeasure(Child(r->frame, ROW_EVENT), m->w - 30, m->h).h;
        *m->wanted = FrSize{m->w, fmaxf(h + 4, 28)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        ObPlace(Child(r->frame, ROW_SELECT), 0, 0, w, h);
        ObPlace(Child(r->frame, ROW_ICON), 2, (h - 24) / 2, 26, (h + 24) / 2);
        HFrame ev = Child(r->frame, ROW_EVENT);
        const float eh = ObMeasure(ev, w - 30, h).h;
        // The event line sits at the top and the title gets what remains under it: with h = 40 and
        // an event height of 12, the event fills 26 to 38 and the title 2 to 26.
        ObPlace(ev, 30, h - 2 - eh, w, h - 2);
        ObPlace(Child(r->frame, ROW_TITLE), 30, 2, w, h - 2 - eh);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the card ----

namespace {

// `minutes` is the running time shown and `clock` the millisecond time up to which it has been
// counted; the two must advance together.
struct Card {
    HFrame frame;
    u32 game = 0;
    u32 minutes = 0;
    u32 clock = 0;
};

void TeamText(HFrame text, const MsCliObsTeam* team) {
    if (!text) return;
    if (!team) {
        CtlTextSetText(text, TextFromId(834));
        ObColour(text, PLAIN);
        return;
    }
    CtlTextSetText(text, TextFormat(8, 7u, team->name ? team->name : u"", 0u));
    // The colour index is capped at 7, so a value of 9 uses colour 7, and 0 means the plain
    // colour.
    ObColour(text, team->byte1 ? ConstColorGetTeamAlt(team->byte1 <= 7 ? team->byte1 : 7) : PLAIN);
}

struct TabardShow {
    u32 colour;
    const u32* fields;
};

void Tabard(HFrame tabard, const MsCliObsTeam* team) {
    if (!tabard) return;
    TabardShow show{7, nullptr};
    if (team) {
        // With flag1 set, byte1 is used as it is, even 0, and the cape's fields are passed.
        // Otherwise 0 is replaced by 7 and the fields stay null, as they do for a missing team.
        show.colour = team->flag1 ? team->byte1 : (team->byte1 ? team->byte1 : 7);
        // The team record's five bytes and two values are the cape's seven fields.
        if (team->flag1) show.fields = team->bytes;
    }
    FrSendMsg(tabard, 70, &show, nullptr);
}

void TimeText(Card* c) {
    if (HFrame t = Child(c->frame, CARD_TIME))
        CtlTextSetText(t, TextFormat(829, 10u, ConstTimeFormatClock(c->minutes * 60), 0u));
}

// An id that no longer belongs to a game is treated like 0: the children are hidden and the timer
// stops. For a found game the clock restarts from the present, so the minutes read here are the
// base for the timer's counting.
void ShowGame(Card* c, u32 id) {
    HFrame f = c->frame;
    const MsCliObsGame* g = id ? MsCliObserveFindGame(id) : nullptr;
    c->game = g ? id : 0;
    EachChild(f, [&](HFrame child) { FrShow(child, g != nullptr); });
    if (!g) {
        FrKillTimer(f, CARD_TIMER);
        return;
    }
    c->minutes = ObMinutes(g);
    c->clock = TimeGetMs();
    TimeText(c);
    FrSetTimer(f, CARD_TIMER, 30);
    const u32 mode = ObMode(g);
    if (mode == 1 || mode == 2) {
        TeamText(Child(f, CARD_TEAM1), &g->teams[0]);
        Tabard(Child(f, CARD_TABARD1), &g->teams[0]);
        TeamText(Child(f, CARD_TEAM2), mode == 2 ? &g->teams[1] : nullptr);
        Tabard(Child(f, CARD_TABARD2), mode == 2 ? &g->teams[1] : nullptr);
    }
    // Map ids from 877 up are not looked up; the name then falls back to text 3.
    const ConstMissionRec* map = g->mapId < 877 ? ConstMissionGet(g->mapId) : nullptr;
    if (HFrame mission = Child(f, CARD_MISSION)) CtlTextSetText(mission, TextFromId(map ? map->nameId : 3));
    if (HFrame picture = Child(f, CARD_PICTURE)) FrSendMsg(picture, 70, (void*)(uintptr_t)g->mapId, nullptr);
    FrInvalidateLayout(f);
}

}  // namespace

// The tabards' and the map picture's row at least.
const float kCardPictureHeight = 32;

u32 ObGameCardProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Card* c = (Card*)*r->param;
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        c = new Card{r->frame};
        *r->param = (uintptr_t)c;
        HFrame f = r->frame;
        for (u32 id : {CARD_TEAM1, CARD_TEAM2})
            if (HFrame t = FrCreate(f, 0xA0000, id, CtlTextProc, 0, id ? u"TxtTeam2" : u"TxtTeam1"))
                FrSetTextStyle(t, 8);
        if (HFrame vs = FrCreate(f, 0xA4000, CARD_VERSUS, CtlTextProc, 0, u"TxtVersus")) {
            CtlTextSetText(vs, TextFromId(833));
            FrSendMsg(vs, 75, (void*)(uintptr_t)64, nullptr);
        }
        if (shell.tabard) {
            if (HFrame t = FrCreate(f, 0, CARD_TABARD1, shell.tabard, 0, u"TabardTeam1")) FrSetZOrder(t, -2);
            if (HFrame t = FrCreate(f, 0, CARD_TABARD2, shell.tabard, 0, u"TabardTeam2")) FrSetZOrder(t, -1);
        }
        if (HFrame m = FrCreate(f, 0xA0000, CARD_MISSION, CtlTextProc, 0, u"TxtMission")) FrSetTextStyle(m, 7);
        FrCreate(f, 0xA0000, CARD_TIME, CtlTextProc, 0, u"TxtTime");
        if (shell.mapPicture) FrCreate(f, 0, CARD_PICTURE, shell.mapPicture, 877, u"ImgMission");
        // Comes after the children are created, because it hides them until a game is set.
        ShowGame(c, 0);
        break;
    }
    case FR_MSG_DESTROY:
        delete c;
        *r->param = 0;
        break;
    case 71:
        if (c) ShowGame(c, (u32)(uintptr_t)in);
        return 0;
    case FR_MSG_TIMER:
        if (c && ((const FrTimerMsg*)in)->id == CARD_TIMER) {
            // The unsigned difference stays right when the millisecond counter wraps. The clock
            // advances by whole minutes only, so the remainder is not lost: after 95000 ms one
            // minute is added and 35000 ms stay for the next count.
            const u32 now = TimeGetMs(), passed = (now - c->clock) / 60000;
            if (passed) {
                c->minutes += passed;
                c->clock += passed * 60000;
            }
            TimeText(c);
            FrSetTimer(r->frame, CARD_TIMER, 30);
        }
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        float h = 0;
        for (u32 id : {CARD_TEAM1, CARD_VERSUS, CARD_MISSION, CARD_TIME})
            h += ObMeasure(Child(r->frame, id), m->w / 2, m->h).h;
        // Below the texts the tabards and the map's picture, as tall as the tabards at least.
        h += fmaxf(kCardPictureHeight, ObMeasure(Child(r->frame, CARD_PICTURE), m->w, m->h).h);
        *m->wanted = FrSize{m->w, h + 8};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame f = r->frame;
        // `top` is the upper edge of the free space and moves down with each row; what is left at
        // the end goes to the tabards and the picture.
        float top = h - 4;
        // Places one or two children side by side, as high as the taller one; ~0u for `b` gives
        // `a` the full width. With h = 150 and a height of 20, the first row fills 126 to 146 and
        // `top` becomes 126.
        auto row = [&](u32 a, u32 b) {
            const float rh =
                fmaxf(ObMeasure(Child(f, a), w / 2, h).h, b != ~0u ? ObMeasure(Child(f, b), w / 2, h).h : 0);
            ObPlace(Child(f, a), 0, top - rh, b != ~0u ? w / 2 : w, top);
            if (b != ~0u) ObPlace(Child(f, b), w / 2, top - rh, w, top);
            top -= rh;
        };
        // The teams' names each in the middle of its half, so that "versus" (in the middle of
        // the card) stands between them.
        auto centred = [&](u32 id, float x0, float x1, float y0, float y1) {
            // Capped at the width of the half, so a long name cannot reach into the other one.
            // With w = 200, a 60 wide name goes to 20 to 80 in the left half and 120 to 180 in the
            // right.
            const float tw = fminf(ObMeasure(Child(f, id), x1 - x0, h).w, x1 - x0);
            ObPlace(Child(f, id), (x0 + x1 - tw) / 2, y0, (x0 + x1 + tw) / 2, y1);
        };
        // Kept because `row` lowers `top`; the two values are then the upper and lower edge of the
        // names' row, which is placed a second time, centred.
        const float teams = top;
        row(CARD_TEAM1, CARD_TEAM2);
        centred(CARD_TEAM1, 0, w / 2, top, teams);
        centred(CARD_TEAM2, w / 2, w, top, teams);
        row(CARD_VERSUS, ~0u);
        row(CARD_MISSION, CARD_TIME);
        // If the texts use up the whole height, `top` can fall below 0; the limit then gives these
        // frames no height instead of a negative one.
        ObPlace(Child(f, CARD_TABARD1), 0, 0, 32, fmaxf(0, top));
        ObPlace(Child(f, CARD_TABARD2), w - 32, 0, w, fmaxf(0, top));
        ObPlace(Child(f, CARD_PICTURE), 36, 0, w - 36, fmaxf(0, top));
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the observer option panel ----

namespace {

// Three separate sets of numbers: child ids of the panel, a camera request, and preference flags.
enum : u32 {
    OPT_CAMERA = 0,
    OPT_KEEP = 1,
    CAM_AUTO = 8,
    PREF_CAMERA = 24,
    PREF_KEEP = 25,
};

}  // namespace

// Holds no state of its own: the controls are set from the stored values at creation and write
// them back when pressed. The toggle exists only if the shell supplies its procedure, whereas the
// camera button has a default.
u32 ObserveOptionPanelProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        HFrame f = r->frame;
        if (shell.border) FrPushProc(f, shell.border, 0);
        if (shell.panel) FrPushProc(f, shell.panel, 0);
        HFrame camera = FrCreate(f, 0x8300, OPT_CAMERA, GmShellOr(shell.button, CtlBtnProc), 0, nullptr);
        if (camera) {
            CtlBtnSetText(camera, TextFromId(828));
            // Starts pressed only if the camera request is active and the preference is set as
            // well.
            const u32 on = GmCamGetRequest(CAM_AUTO) && PrGetFlag(PREF_CAMERA);
            FrSendMsg(camera, 71, (void*)(uintptr_t)on, nullptr);
        }
        if (shell.toggle)
            if (HFrame keep = FrCreate(f, 0x300, OPT_KEEP, shell.toggle, 0, nullptr))
                FrSendMsg(keep, 72, (void*)(uintptr_t)PrGetFlag(PREF_KEEP), nullptr);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == OPT_CAMERA && (n->code == 7 || n->code == 8)) {
            // The camera button reports 7 for on and 8 for off. The new state goes to the
            // character client, the camera and the preference together, so that they agree.
            const u32 v = n->code == 7;
            ChCliSend25(v);
            GmCamSetRequest(CAM_AUTO, v);
            PrSetFlag(PREF_CAMERA, v);
        } else if (n->childId == OPT_KEEP && (n->code == 6 || n->code == 7)) {
            // The toggle uses other codes than the button: 7 is on here too, but off is 6.
            PrSetFlag(PREF_KEEP, n->code == 7);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float h =
            ObMeasure(Child(r->frame, OPT_CAMERA), 130, m->h).h + ObMeasure(Child(r->frame, OPT_KEEP), 130, m->h).h;
        *m->wanted = FrSize{130, h};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame camera = Child(r->frame, OPT_CAMERA), keep = Child(r->frame, OPT_KEEP);
        const FrSize a = ObMeasure(camera, w, h), b = ObMeasure(keep, w, h);
        // Stacked from the top: with h = 60 and heights of 25 and 20, the button fills 35 to 60
        // and the toggle 15 to 35. A control wider than the panel keeps its measured width.
        ObPlace(camera, 0, h - a.h, fmaxf(a.w, w), h);
        ObPlace(keep, 0, h - a.h - b.h, fmaxf(b.w, w), h - a.h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

void ObInstall(bool on) {
    GmWindowSetProc(26, on ? ObserveSelectProc : nullptr);
    GmViewSetChildProc(86, on ? ObserveOptionPanelProc : nullptr);
}
