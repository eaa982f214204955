// The hero unlock page: the heroes the server offers, each with its profession and price in
// reward points, a detail panel with the selected hero's figure, name and description; a hero
// unlocks for the account when the balance covers its price.
#include <vector>

#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Vn/VnInt.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnUnlockHero";

enum : u32 {
    KIND = 14,
    HELP = 0,
    BALANCE = 1,
    STATUS = 2,
    LIST = 3,
    BTN_UNLOCK = 4,
    BTN_DONE = 5,
    RESULT = 6,
    N_STAT = 0x10000066,
    N_HEROES = 0x100000B4,
    // KIND sits in the top byte, 14 being 0x0E, and the hero id is or-ed into the low bits. Ids
    // below HERO_TABLE cannot reach that byte: hero 5 is sent as 0x0E000005.
    REQUEST = 0x0E000000,
    HERO_TABLE = 38,
    UNLOCKED = 2,  // the record's flag of a hero the account has
    COLOUR_PLAIN = 0xFFF0F0F0,
    COLOUR_GREY = 0xFFA0A0A0,
    COLOUR_SHORT = 0xFFFC423B,
    COLOUR_HIGHLIGHT = 0xFFFFEAB8,
    // The list's children, the detail's and the entry's.
    L_DETAIL = 0,
    L_VIEW = 1,
    D_FIGURE = 0,
    D_NAME = 1,
    D_PROFESSION = 2,
    D_DESC = 3,
    E_NAME = 0,
    E_COST = 2,
    E_SELECTION = 3,
};

// The hero list of the notice: the hero records of the server's message.
struct Heroes {
    u32 kind, count;
    const ChCliHeroData* records;
};

// An entry's copy of its hero: id, profession, the two appearance words, cost and flags.
struct HeroRecord {
    u32 hero, profession, appearanceA, appearanceB, cost, flags;
};

u32 Balance() { return ChCliGetStat(VN_REWARD_STAT); }
// The range is checked before the lookup, so an id of 38 or more gives null. The helpers below
// turn null into a cost of 0 or text 3 and can be called with any id.
const ConstHeroRec* Hero(u32 hero) { return hero < HERO_TABLE ? ConstHeroGet(hero) : nullptr; }
u32 HeroCost(u32 hero) { return Hero(hero) ? Hero(hero)->values[1] : 0; }
u32 HeroName(u32 hero) { return Hero(hero) ? Hero(hero)->nameId : 3; }
u32 HeroDescription(u32 hero) { return Hero(hero) ? Hero(hero)->more[1] : 3; }
const CodedString* ProfessionName(u32 profession) {
    // A number beyond the table falls back to the name of profession 0.
    return TextFromId(ConstCharProfessionNameId(profession > CHAR_PROFESSIONS ? 0 : profession));
}

// ---- an entry of the list (creation parameter: the hero's record) ----

struct Entry {
    // One per entry frame, kept in the frame's parameter from its create message to its destroy
    // message.
    HFrame frame;
    HeroRecord hero;
};

// Runs on creation, on unlocking and when the balance changes. An unlocked hero shows a text in
// place of its price, whatever the balance.
void EntryCost(Entry* e) {
    HFrame cost = FrGetChild(e->frame, E_COST);
    if (!cost) return;
    const bool unlocked = e->hero.flags & UNLOCKED;
    CtlTextSetText(cost, unlocked ? TextFromId(1076) : TextFormat(4, (u32)TEXT_PARAM_NUM1, e->hero.cost, 0u));
    // A balance equal to the cost is enough: for a cost of 500, 499 gives COLOUR_SHORT and 500
    // gives COLOUR_PLAIN.
    VnSetColor(cost, unlocked ? COLOUR_GREY : Balance() < e->hero.cost ? COLOUR_SHORT : COLOUR_PLAIN);
}

void EntryCreate(Entry* e, const ChCliHeroData* d) {
    HFrame f = e->frame;
    // The cost comes from the local hero table, not from the server's record, and of the server's
    // flags only UNLOCKED is kept.
    e->hero = HeroRecord{d->hero, d->values[0], d->values[2], d->values[3], HeroCost(d->hero), d->flags & UNLOCKED};
    if (HFrame name = FrCreate(f, 0x20300, E_NAME, CtlTextProc, 0, u"TxtName")) {
        CtlTextSetText(name, TextFormat(56262, (u32)TEXT_PARAM_CODED1, TextFromId(HeroName(d->hero)),
                                        (u32)TEXT_PARAM_CODED1 + 1, ProfessionName(e->hero.profession), 0u));
        FrSendMsg(name, 75, (void*)(uintptr_t)64, nullptr);
    }
    if (HFrame cost = FrCreate(f, 0x80300, E_COST, CtlTextProc, 0, u"TxtCost"))
        FrSendMsg(cost, 75, (void*)(uintptr_t)64, nullptr);
    if (HFrame sel = FrCreate(f, 0x300, E_SELECTION, GmCtlSelectionProc, 0, u"Selection")) FrSetZOrder(sel, -1);
    EntryCost(e);
    // Each entry listens for the balance itself, so the page need not walk the list to recolour
    // the prices.
    FrRegisterNotice(f, N_STAT);
}

void EntrySelected(Entry* e, u32 on) {
    if (HFrame sel = FrGetChild(e->frame, E_SELECTION)) FrSendMsg(sel, 71, (void*)(uintptr_t)on, nullptr);
    VnSetColor(FrGetChild(e->frame, E_NAME), on ? COLOUR_HIGHLIGHT : COLOUR_PLAIN);
}

void EntryArrange(Entry* e, float w, float h) {
    FrRect r{0, 0, w, h};
    VnRectInset(0x11, &r, 1);
    // The selection mark is placed before the further insets, so it covers a larger area than the
    // texts inside it.
    if (HFrame sel = FrGetChild(e->frame, E_SELECTION)) VnLayoutPlace(sel, 0x60, &r, nullptr);
    VnRectInset(0x11, &r, 2);
    VnRectInset(0xC, &r, 4);
    if (HFrame cost = FrGetChild(e->frame, E_COST)) VnLayoutPlace(cost, 0x8A, &r, nullptr);
    VnRectInset(0x8, &r, 4);
    if (HFrame name = FrGetChild(e->frame, E_NAME)) VnLayoutPlace(name, 0x60, &r, nullptr);
}

// Besides the frame messages an entry answers four of its own: 70 and 71 clear and set the
// selection look, 72 copies the hero record to out, and 73 marks the hero as unlocked.
u32 EntryProc(const FrMsgRecord* r, void* in, void* out) {
    Entry* e = (Entry*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The creation argument is the address of a pointer to the hero's data, hence the double
        // indirection.
        const ChCliHeroData* d = in ? *(const ChCliHeroData* const*)in : nullptr;
        ED_ASSERT(d, kSrc, ED_LINE(140));
        e = new Entry{r->frame, {}};
        *r->param = (uintptr_t)e;
        EntryCreate(e, d);
        return 1;
    }
    case FR_MSG_DESTROY:
        delete e;
        *r->param = 0;
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Only button 0 pressed over the entry counts. A single press is reported as 7 and a
        // double press as 8, and ListNotified looks for that 8 to start an unlock.
        if (m && m->button == 0 && m->over) FrNotifyParent(r->frame, (m->doublePress & 1) ? 8 : 7, nullptr, nullptr);
        return 1;
    }
    case FR_MSG_MOUSE_OVER:
        if (HFrame sel = FrGetChild(r->frame, E_SELECTION)) FrSendMsg(sel, 70, in, nullptr);
        break;
    case 70:
    case 71:
        if (e) EntrySelected(e, r->message == 71);
        return 1;
    case 72:
        ED_ASSERT(out, kSrc, ED_LINE(165));
        if (e) *(HeroRecord*)out = e->hero;
        return 1;
    case 73:
        if (e) {
            e->hero.flags |= UNLOCKED;
            EntryCost(e);
        }
        return 1;
    case N_STAT:
        if (e && (u32)(uintptr_t)in == VN_REWARD_STAT) EntryCost(e);
        return 1;
    case FR_MSG_ARRANGE:
        if (e && in) EntryArrange(e, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{m->w, 2 * FrGetTextLineHeight(r->frame) + 6};
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the detail panel: the selected hero's figure, name, profession and description ----

void DetailShow(HFrame f, u32 shown) {
    for (u32 id = D_FIGURE; id <= D_DESC; id++)
        if (HFrame c = FrGetChild(f, id)) FrShow(c, shown);
}

// The children start hidden, since no hero is selected yet. The description is a text inside a
// view, so DetailSet has to fetch the view's content to change it.
void DetailCreate(HFrame f) {
    if (HFrame doll = FrCreate(f, 0x4000, D_FIGURE, GmDollProc, 0, u"Figure")) {
        const u32 view[3] = {1, 1, 4};
        FrSendMsg(doll, 77, (void*)view, nullptr);
    }
    const FrProc header = GmShellOr(GmShell().headerLine, CtlTextProc);
    if (HFrame name = FrCreate(f, 0x24100, D_NAME, header, 0, u"TxtName")) FrSetTextStyle(name, 8);
    if (HFrame prof = FrCreate(f, 0x24100, D_PROFESSION, CtlTextProc, 0, u"TxtProfession")) FrSetTextStyle(prof, 7);
    if (HFrame view = FrCreate(f, 0x20000, D_DESC, GmShellOr(GmShell().view, CtlViewProc), 0, u"TxtDesc")) {
        const CtlViewChildDesc content{0, CtlTextProc, 0};
        CtlViewSetContent(view, &content);
    }
    DetailShow(f, 0);
}

void DetailSet(HFrame f, const HeroRecord* h) {
    if (HFrame doll = FrGetChild(f, D_FIGURE); doll && h->appearanceA) {
        const f32 origin[3] = {0, 0, 0};
        HModel model = nullptr;
        // A new figure and model are made for each selected hero. Both handles are closed once the
        // doll has received the model, otherwise they would pile up as the player browses.
        HComposite figure = CpsCreateComposite(h->appearanceA, h->appearanceB, origin, &model, nullptr);
        FrSendMsg(doll, 74, &model, nullptr);
        HandleCloseSafe(model);
        HandleCloseSafe(figure);
    }
    if (HFrame name = FrGetChild(f, D_NAME)) CtlTextSetText(name, TextFromId(HeroName(h->hero)));
    if (HFrame prof = FrGetChild(f, D_PROFESSION)) CtlTextSetText(prof, ProfessionName(h->profession));
    if (HFrame view = FrGetChild(f, D_DESC))
        if (HFrame text = CtlViewGetContent(view)) CtlTextSetText(text, TextFromId(HeroDescription(h->hero)));
    DetailShow(f, 1);
}

void DetailArrange(HFrame f, float w, float h) {
    FrRect r{0, 0, w, h};
    // The figure is 96 wide and 64 higher than the panel: a panel of 150 gives it 214.
    FrPlaceSize figure{0x9, 96, h + 64, 0, 0, 0, 0};
    VnLayoutPlace(FrGetChild(f, D_FIGURE), 0x94, &r, &figure);
    VnLayoutPlace(FrGetChild(f, D_NAME), 0x130, &r, nullptr);
    VnLayoutPlace(FrGetChild(f, D_PROFESSION), 0x130, &r, nullptr);
    VnRectInset(0x10, &r, FrGetTextLineHeight(f));
    VnLayoutPlace(FrGetChild(f, D_DESC), 0x60, &r, nullptr);
}

// The panel keeps no record of its own. Message 71 takes one that has to be used up during the
// call, because ListDetail passes a local variable; message 70 hides everything.
u32 DetailProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: DetailCreate(r->frame); return 1;
    case 70: DetailShow(r->frame, 0); return 1;
    case 71:
        if (in) DetailSet(r->frame, (const HeroRecord*)in);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) DetailArrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{m->w, m->h < 150 ? m->h : 150};
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the list: the detail panel above a scrolling list of entries ----

HFrame Entries(HFrame list) { return VnListOf(list, L_VIEW); }

// Entries use the hero id as their child id, so a lookup is a child search. Hero 0 stands for none
// and gives 0.
HFrame EntryOf(HFrame list, u32 hero) {
    HFrame entries = Entries(list);
    return entries && hero ? FrGetChild(entries, hero) : 0;
}

// Carries the selected entry's record to the detail panel: the entry fills h through message 72
// and the panel draws it through message 71. With no selection, or one whose entry is gone, the
// panel is hidden.
void ListDetail(HFrame list) {
    HFrame detail = FrGetChild(list, L_DETAIL), entries = Entries(list);
    u32 hero = 0;
    if (!detail || !entries) return;
    if (!CtlFrameListGetSelection(entries, &hero) || !FrGetChild(entries, hero)) {
        FrSendMsg(detail, 70, nullptr, nullptr);
        return;
    }
    HeroRecord h{};
    FrSendMsg(FrGetChild(entries, hero), 72, nullptr, &h);
    FrSendMsg(detail, 71, &h, nullptr);
}

void ListNotified(HFrame list, const FrNotifyRecord* n) {
    if (n->childId != L_VIEW) return;
    if (n->code == 7 || n->code == 8) {
        // The page gets a single code for both cases: the hero's id when one is selected and 0
        // when the selection is lost.
        FrNotifyParent(list, 7, (void*)(uintptr_t)(n->code == 8 ? (u32)(uintptr_t)n->in : 0), nullptr);
        // The page's handling of the notice may have destroyed the list, so it is checked before
        // being used again.
        if (FrIsValid(list)) ListDetail(list);
    } else if (n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 8) {
        FrNotifyParent(list, 6, nullptr, nullptr);
    }
}

void ListArrange(HFrame list, float w, float h) {
    FrRect r{0, 0, w, h};
    if (HFrame detail = FrGetChild(list, L_DETAIL)) {
        FrSize size{};
        FrGetLayoutSize(&size, detail, FrSize{w, h});
        // The detail is shown only if it takes at most half the height, so the entries keep the
        // other half. A detail of 150 needs a list of 300; at 280 the half is 140 and it is
        // hidden.
        const bool room = size.h > 0 && (r.y1 - r.y0) / 2 >= size.h;
        FrShow(detail, room);
        if (room) {
            FrPlaceSize fixed{0x8, 0, size.h, 0, 0, 0, 0};
            VnLayoutPlace(detail, 0x121, &r, &fixed);
        }
    }
    VnLayoutPlace(FrGetChild(list, L_VIEW), 0x60, &r, nullptr);
}

// The page works the list through three messages: 70 adds an entry, 71 reads an entry's record and
// 72 marks it unlocked. The last two assert that the entry exists, so a caller has to check with
// EntryOf first.
u32 ListProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE:
        FrCreate(r->frame, 0x100, L_DETAIL, DetailProc, 0, u"Detail");
        VnListView(r->frame, L_VIEW, CtlFrameListSelectProc, 0x18000, u"ListHeroes");
        ListDetail(r->frame);
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != r->frame) ListNotified(r->frame, n);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) ListArrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case 70:
        if (const ChCliHeroData* d = (const ChCliHeroData*)in; d && Entries(r->frame))
            CtlFrameListAddItem(Entries(r->frame), 0, d->hero, EntryProc, (uintptr_t)d);
        return 1;
    case 71: {
        HFrame e = EntryOf(r->frame, (u32)(uintptr_t)in);
        ED_ASSERT(e && out, kSrc, ED_LINE(330));
        FrSendMsg(e, 72, nullptr, out);
        return 1;
    }
    case 72: {
        HFrame e = EntryOf(r->frame, (u32)(uintptr_t)in);
        ED_ASSERT(e, kSrc, ED_LINE(336));
        FrSendMsg(e, 73, nullptr, nullptr);
        return 1;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the page ----

struct Page {
    // pendingHero is nonzero from the unlock request until its done or result notice and blocks a
    // second request. selectedHero mirrors the list's selection, with 0 for none.
    HFrame frame;
    u32 pendingHero;
    u32 selectedHero;
    std::vector<u32> unlocked;  // bit h of word h / 32: the account has hero h
};

// A hero beyond the end of the vector simply counts as locked. Hero 35 is bit 3 of word 1, so it
// needs at least two words.
bool Unlocked(const Page* p, u32 hero) {
    return hero / 32 < p->unlocked.size() && (p->unlocked[hero / 32] >> (hero % 32)) & 1;
}

void SetUnlocked(Page* p, u32 hero) {
    // Grows just far enough and fills with zeros, so the bits already set are kept.
    if (hero / 32 >= p->unlocked.size()) p->unlocked.resize(hero / 32 + 1, 0);
    p->unlocked[hero / 32] |= 1u << (hero % 32);
}

HFrame Child(Page* p, u32 id) { return FrGetChild(p->frame, id); }

void ShowBalance(Page* p) {
    if (HFrame t = Child(p, BALANCE)) CtlTextSetText(t, TextFormat(1070, (u32)TEXT_PARAM_NUM1, Balance(), 0u));
}

// Hidden without a selection; otherwise it reports either that the hero is unlocked or what it
// costs, coloured by whether the balance covers it.
void ShowStatus(Page* p) {
    HFrame t = Child(p, STATUS);
    if (!t) return;
    const u32 h = p->selectedHero;
    FrShow(t, h != 0);
    if (!h) return;
    if (Unlocked(p, h)) {
        CtlTextSetText(t, TextFormat(54559, (u32)TEXT_PARAM_CODED1, TextFromId(HeroName(h)), 0u));
        VnSetColor(t, COLOUR_GREY);
    } else {
        const u32 cost = HeroCost(h);
        CtlTextSetText(t, TextFormat(54516, (u32)TEXT_PARAM_NUM1, cost, 0u));
        VnSetColor(t, Balance() < cost ? COLOUR_SHORT : COLOUR_PLAIN);
    }
}

void ShowButton(Page* p) {
    HFrame b = Child(p, BTN_UNLOCK);
    if (!b) return;
    const u32 h = p->selectedHero;
    // Unlock relies on these conditions: it asserts that a hero is selected and no request is
    // pending, so loosening them here would make a press fail that assertion.
    FrEnable(b, h && !p->pendingHero && !Unlocked(p, h) && Balance() >= HeroCost(h));
}

void Unlock(Page* p) {
    ED_ASSERT(!p->pendingHero && p->selectedHero, kSrc, ED_LINE(400));
    // Set before ShowButton runs, so the button is disabled while the request is under way.
    p->pendingHero = p->selectedHero;
    ChCliSendNpcRequest(p->selectedHero | REQUEST);
    ShowButton(p);
}

// Heroes the hero table lacks, and professions beyond the profession table, are the server's
// mistakes: such records are left out.
void HeroesArrived(Page* p, const Heroes* n) {
    HFrame list = Child(p, LIST);
    if (!n || !list) return;
    // A list that is too long, or that has a count but no records, is dropped whole. Below, a
    // single bad record is skipped and the rest are kept.
    if (n->count > VN_LIST_MAX || (n->count && !n->records)) {
        LogPrintf(2, "VnUnlockHero: a list of %u heroes dropped", n->count);
        return;
    }
    HFrame entries = Entries(list);
    for (u32 i = 0; i < n->count; i++) {
        const ChCliHeroData& d = n->records[i];
        if (!d.hero || !Hero(d.hero) || d.values[0] > CHAR_PROFESSIONS) {
            LogPrintf(2, "VnUnlockHero: hero %u of profession %u dropped", d.hero, d.values[0]);
            continue;
        }
        // Noted before the duplicate check, so a repeated list still updates the account's heroes
        // although it adds no second entry.
        if (d.flags & UNLOCKED) SetUnlocked(p, d.hero);
        if (entries && FrGetChild(entries, d.hero)) continue;  // listed already
        FrSendMsg(list, 70, (void*)&d, nullptr);
    }
    // The selected hero may have turned out to be unlocked, so both the status and the button are
    // brought up to date.
    ShowStatus(p);
    ShowButton(p);
}

void Create(Page* p) {
    HFrame f = p->frame;
    VnText(f, CtlTextMlProc, 0x100, HELP, 54517, u"TxtHelp");
    VnSetColor(FrCreate(f, 0x100, BALANCE, CtlTextProc, 0, u"TxtBalance"), COLOUR_HIGHLIGHT);
    if (HFrame status = FrCreate(f, 0x100, STATUS, CtlTextProc, 0, u"TxtStatus")) FrSetZOrder(status, 1);
    VnButton(f, 0x20100, BTN_UNLOCK, 35046, u"BtnUnlock");
    VnButton(f, 0x20100, BTN_DONE, 967, u"BtnDone");
    FrCreate(f, 0, LIST, ListProc, 0, u"ListHeroes");
    // With no hero selected yet, these calls fill in the balance, hide the status and disable the
    // button before the first notice can arrive.
    ShowBalance(p);
    ShowStatus(p);
    ShowButton(p);
    for (u32 code : {(u32)N_STAT, (u32)VN_NOTICE_RESULT, (u32)N_HEROES, (u32)VN_NOTICE_DONE}) FrRegisterNotice(f, code);
}

void Arrange(Page* p, float w, float h) {
    FrRect r{0, 0, w, h};
    const float line = FrGetTextLineHeight(p->frame);
    VnLayoutPlace(Child(p, HELP), 0x130, &r, nullptr);
    VnRectInset(0x10, &r, line);
    VnLayoutPlace(Child(p, BALANCE), 0x118, &r, nullptr);
    VnRectInset(0x10, &r, line);
    // The buttons are placed in a copy, so r still covers the full width for the rows that follow.
    // r then gives up the taller button's height and half a line: heights of 24 and 26 with a line
    // of 16 take 34.
    FrRect top = r;
    float extent = 0;
    FrPlaceSize done{0x4, 100, 0, 0, 0, 0, 0}, unlock{0x4, 100, 0, 0, 0, 0, 0};
    VnLayoutPlace(Child(p, BTN_DONE), 0x89, &top, &done);
    VnLayoutPlace(Child(p, BTN_UNLOCK), 0x9, &top, &unlock);
    extent = done.outH > unlock.outH ? done.outH : unlock.outH;
    VnRectInset(0x1, &r, line / 2 + extent);
    VnLayoutPlace(Child(p, STATUS), 0x109, &r, nullptr);
    VnRectInset(0x1, &r, line);
    VnLayoutPlace(Child(p, LIST), 0x60, &r, nullptr);
}

}  // namespace

u32 VnUnlockHeroPageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        // The page holds a vector, so it is made with new and deleted on destroy. It is stored in
        // the parameter before Create runs, so that messages caused by building the children find
        // it.
        p = new Page{r->frame, 0, 0, {}};
        *r->param = (uintptr_t)p;
        Create(p);
        return 1;
    case FR_MSG_DESTROY:
        delete p;
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!p || !n || n->frame == r->frame) break;
        if (n->childId == LIST && n->code == 7) {
            p->selectedHero = (u32)(uintptr_t)n->in;
            ShowButton(p);
            ShowStatus(p);
        } else if (n->childId == LIST && n->code == 6) {
            HFrame b = Child(p, BTN_UNLOCK);
            // A double press on an entry goes through the button instead of calling Unlock, and
            // only while the button is enabled, so the checks of ShowButton cover it too.
            if (b && FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
        } else if (n->childId == BTN_UNLOCK && n->code == 6) {
            Unlock(p);
        } else if (n->childId == BTN_DONE && n->code == 6) {
            FrNotifyParent(r->frame, 6, nullptr, nullptr);
        }
        return 1;
    }
    case FR_MSG_ARRANGE:
        if (p && in) Arrange(p, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case N_STAT:
        if (p && (u32)(uintptr_t)in == VN_REWARD_STAT) {
            ShowBalance(p);
            ShowStatus(p);
            ShowButton(p);
        }
        return 1;
    case N_HEROES:
        if (p) HeroesArrived(p, (const Heroes*)in);
        return 1;
    case VN_NOTICE_DONE:
        if (p && p->pendingHero && VnWord(in, 0) == KIND) {
            const u32 hero = p->pendingHero;
            // Recorded before the status and button are redrawn, since both read it. hero keeps
            // the id after pendingHero is cleared.
            SetUnlocked(p, hero);
            p->pendingHero = 0;
            // The list asserts that the entry exists when it gets message 72, so a hero that is
            // not listed must be filtered out here.
            if (HFrame list = Child(p, LIST); list && EntryOf(list, hero))
                FrSendMsg(list, 72, (void*)(uintptr_t)hero, nullptr);
            // The page may have gone while the list handled the message; p must not be used in
            // that case.
            if (FrIsValid(r->frame)) {
                ShowStatus(p);
                ShowButton(p);
            }
        }
        return 1;
    case VN_NOTICE_RESULT:
        if (p && p->pendingHero && VnWord(in, 0) == KIND) {
            // The request is over without an unlock. Clearing it lets ShowButton offer the same
            // hero again if the balance still covers it.
            p->pendingHero = 0;
            ShowButton(p);
            VnResultBox(r->frame, RESULT, KIND, VnWord(in, 1));
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
