// The party search's second and third pages: the character's heroes (by primary profession)
// and the henchmen the character may take, each row marked while the member is in the own
// party. They only show and report the selection; the window's buttons act on it.
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Pt/PtInt.h"
#include "Gm/Skill/GmSkill.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

enum : u32 {
    M_NAME = 0,
    M_LABEL = 1,
    M_SELECTION = 2,
    // IN_PARTY and SELECTED are the bits of a row's state, which lives in the row frame's
    // parameter.
    IN_PARTY = 1,
    SELECTED = 2,
    // The row shows a hero (else a henchman): a bit clear of those the list gives every item
    // (0x300), so that a henchman's row is not read as a hero's.
    STYLE_HERO = 0x1000000,
    NOTICE_HENCHMAN_LISTED = 0x10000036,
    NOTICE_HENCHMAN_UNLISTED = 0x10000037,
    NOTICE_HERO_IN = 0x10000038,
    NOTICE_HERO_DATA = 0x10000039,
    NOTICE_HERO_OUT = 0x1000003B,
};

// Colours a row by its two state bits: members of the party are dimmer than the others, and a
// selected row has its own pair of name colours. The label is visible only while the member is in
// the party.
void RowColours(HFrame f, u32 state) {
    const bool in = state & IN_PARTY, sel = state & SELECTED;
    u32 name = sel ? (in ? 0xFFB4B4B4 : 0xFFFFEAB8) : (in ? 0xFFA0A0A0 : 0xFFF0F0F0);
    u32 label = sel ? 0xFFB4B4B4 : 0xFFA0A0A0;
    if (HFrame n = FrGetChild(f, M_NAME)) FrSendMsg(n, 74, &name, nullptr);
    if (HFrame l = FrGetChild(f, M_LABEL)) {
        FrSendMsg(l, 74, &label, nullptr);
        FrShow(l, in ? 1 : 0);
    }
    if (HFrame s = FrGetChild(f, M_SELECTION)) FrSendMsg(s, 71, (void*)(uintptr_t)(sel ? 1 : 0), nullptr);
    FrInvalidateLayout(f);
}

// Prefers the name in the hero's data, then the name from the constant table, then text 100298.
// Without data there is no profession to show either, so text 3 stands alone.
const CodedString* HeroName(u32 hero) {
    const ChCliHeroData* h = ChCliHeroFindData(hero);
    if (!h) return TextFromId(3);
    const CodedString* prof = GmProfessionText(h->values[0], h->values[1], (i32)h->level);
    if (h->name[0]) return TextFormat(1222, 10u, prof, 8u, h->name, 0u);
    // The table is asked for ids up to 37 and no further.
    const ConstHeroRec* c = hero <= 37 ? ConstHeroGet(hero) : nullptr;
    return TextFormat(1222, 10u, prof, 11u, TextFromId(c ? c->nameId : 100298), 0u);
}

}  // namespace

// One row of either list. Messages 70 and 71 clear and set the selection, and 73 sets or clears
// the party mark.
u32 PtSearchMember(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    u32 state = (u32)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // `in` points to a word with the row's id, the value AddRow gives as the last argument. It
        // is a hero id or an agent id, and the style bit tells which.
        const u32 id = in ? (u32) * (const uintptr_t*)in : 0;
        *r->param = 0;
        FrSetUserData(f, id);
        HFrame name = FrCreate(f, 0x80000, M_NAME, CtlTextProc, 0, nullptr);
        if (HFrame label = FrCreate(f, 0x80000, M_LABEL, CtlTextProc, 0, nullptr))
            CtlTextSetText(label, TextFromId(57760));
        if (HFrame s = FrCreate(f, 0, M_SELECTION, GmCtlSelectionProc, 0, nullptr)) FrSetZOrder(s, -1);
        if (name) {
            if (FrTestStyle(f, STYLE_HERO)) CtlTextSetText(name, HeroName(id));
            else if (const wchar* agentName = ChCliAgentGetName(id); agentName && TextIsValidCoded(agentName))
                // A player's name comes coded: it stands as a text of its own, not as letters.
                CtlTextSetText(name, TextFormat(1222, 10u, GmAgentProfessionText(id, 1), 11u, agentName, 0u));
            else
                CtlTextSetText(
                    name, TextFormat(1222, 10u, GmAgentProfessionText(id, 1), 8u, agentName ? agentName : u"", 0u));
        }
        RowColours(f, 0);
        break;
    }
    case 70:
    case 71:
        // Changes one bit and keeps the other, so selecting a row does not lose its party mark,
        // nor the reverse under message 73.
        state = r->message == 71 ? state | SELECTED : state & ~(u32)SELECTED;
        *r->param = state;
        RowColours(f, state);
        return 0;
    case 73:
        state = in ? state | IN_PARTY : state & ~(u32)IN_PARTY;
        *r->param = state;
        RowColours(f, state);
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Reports a press (7) or a double press (8) to the list and leaves its own state alone.
        // The row looks selected once message 71 arrives.
        if (m && m->button == 0) FrNotifyParent(f, m->doublePress ? 8 : 7, nullptr, nullptr);
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) {
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            PtPlace(FrGetChild(f, M_SELECTION), 0, 2, w, h - 2);
            HFrame label = FrGetChild(f, M_LABEL);
            const FrSize ls = PtMeasure(label, 0, 0);
            if (ls.w > 0) PtPlace(label, w - 4 - ls.w, (h - ls.h) / 2, w - 4, (h + ls.h) / 2);
            const FrSize ns = PtMeasure(FrGetChild(f, M_NAME), 0, 0);
            // The name ends 4 before the label. In a row 300 wide with a label of 60, the label
            // takes 236 to 296 and the name 4 to 232.
            PtPlace(FrGetChild(f, M_NAME), 4, (h - ns.h) / 2, w - 8 - ls.w, (h + ns.h) / 2);
        }
        return 0;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{((const CtlMeasureMsg*)in)->w, 24};
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

namespace {

// Child 0 of a page is the view, and the rows are children of the view's content, not of the page.
HFrame Items(HFrame page) { return CtlViewGetContent(FrGetChild(page, 0)); }

// A row's child id is the hero or agent id itself, so it is found directly. An id without a row is
// passed over.
void Mark(HFrame page, u32 id, u32 in) {
    HFrame items = Items(page);
    if (HFrame row = items ? FrGetChild(items, id) : 0) FrSendMsg(row, 73, (void*)(uintptr_t)in, nullptr);
}

// Clears every row before marking the current members, so that those who have left lose their mark
// too.
void MarkAll(HFrame page, bool hero) {
    HFrame items = Items(page);
    if (!items) return;
    for (HFrame c = FrGetRelative(items, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(items, FR_REL_NEXT_CREATED, c))
        FrSendMsg(c, 73, (void*)(uintptr_t)0, nullptr);
    if (hero) {
        u32 cursor = 0;
        while (const ChCliActiveHero* a = ChCliHeroEnumActive(&cursor)) Mark(page, a->hero, 1);
    } else {
        // Runs through the own party (0) until no entry is returned.
        for (u32 i = 0; const PyCliHenchmanEntry* e = PyCliPartyGetHenchman(0, i); i++) Mark(page, e->agentId, 1);
    }
}

// Ignores id 0, which stands for no selection, and an id that already has a row, so a repeated
// notice does not add a second one.
void AddRow(HFrame page, u32 id, bool hero) {
    HFrame items = Items(page);
    if (!items || !id || FrGetChild(items, id)) return;
    CtlFrameListAddItem(items, hero ? (u32)STYLE_HERO : 0, id, PtSearchMember, id);
    // The list keeps its place and does not move a row that comes last: it arranges again for
    // the new row, and its view learns that it is taller.
    if (FrIsValid(items)) {
        FrInvalidateLayout(items);
        FrUpdateLayout(items);
    }
}

// Builds the view with its selectable list, fills it, registers the notices of its kind of member,
// and finally marks those already in the party. The marks come last because they need the rows.
void PageCreate(HFrame page, bool hero) {
    if (HFrame view = FrCreate(page, 0, 0, PtProc(&GmShellCalls::view), 0, nullptr)) {
        FrPushProc(view, PtProc(&GmShellCalls::border), 0);
        const CtlViewChildDesc content{0x1C000, CtlFrameListSelectProc, 0};
        CtlViewSetContent(view, &content);
    }
    if (hero) {
        // Goes through all heroes once per profession, which groups the rows without sorting.
        // Heroes with the professions 3, 1, 3 come out as second, first, third. One whose first
        // value is outside 1 to 10 gets no row.
        for (u32 profession = 1; profession <= 10; profession++) {
            u32 cursor = 0;
            while (const ChCliHeroData* h = ChCliHeroEnumData(&cursor))
                if (h->values[0] == profession) AddRow(page, h->hero, true);
        }
        for (u32 code : {(u32)NOTICE_HERO_IN, (u32)NOTICE_HERO_DATA, (u32)NOTICE_HERO_OUT, (u32)PYCLI_NOTICE_OWN_PARTY})
            FrRegisterNotice(page, code);
    } else {
        u32 cursor = 0;
        for (u32 agent; (agent = ChCliListedAgentEnum(&cursor)) != 0;) AddRow(page, agent, false);
        for (u32 code :
             {(u32)NOTICE_HENCHMAN_LISTED, (u32)NOTICE_HENCHMAN_UNLISTED, (u32)PYCLI_NOTICE_OWN_PARTY,
              (u32)PYCLI_NOTICE_HENCHMAN_ADDED, (u32)PYCLI_NOTICE_HENCHMAN_REMOVED, (u32)PYCLI_NOTICE_HENCHMEN_CLEARED})
            FrRegisterNotice(page, code);
    }
    MarkAll(page, hero);
}

// Serves both pages. `hero` chooses how the page is filled and marked, and the notices registered
// in PageCreate differ accordingly.
u32 PageProc(const FrMsgRecord* r, void* in, void* out, bool hero) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame page = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: PageCreate(page, hero); break;
    // The window's question for the selection, sent when it switches to this page. The list fills
    // two words, a flag and the id, and without the flag the answer is 0.
    case 70:
        if (out) {
            u32 id = 0;
            if (HFrame items = Items(page)) {
                u32 rec[2] = {0, 0};
                FrSendMsg(items, 87, nullptr, rec);
                id = rec[0] ? rec[1] : 0;
            }
            *(u32*)out = id;
        }
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->childId != 0) return 0;
        // Translates the list's codes for the window: 8 becomes a selection with its id, 7 a
        // selection of nothing, and 6 is passed on as an activation.
        if (n->code == 8) FrNotifyParent(page, 7, n->in, nullptr);
        else if (n->code == 7) FrNotifyParent(page, 7, nullptr, nullptr);
        else if (n->code == 6) FrNotifyParent(page, 6, nullptr, nullptr);
        return 0;
    }
    case NOTICE_HERO_IN: Mark(page, PtWord(in, 0), 1); return 0;
    case NOTICE_HERO_OUT: Mark(page, PtWord(in, 0), 0); return 0;
    case NOTICE_HERO_DATA: AddRow(page, PtWord(in, 0), true); return 0;
    // The own party may now be a different one, so all marks are made again.
    case PYCLI_NOTICE_OWN_PARTY: MarkAll(page, hero); return 0;
    case NOTICE_HENCHMAN_LISTED: AddRow(page, PtWord(in, 0), false); return 0;
    case NOTICE_HENCHMAN_UNLISTED: {
        HFrame items = Items(page);
        const u32 agent = PtWord(in, 0);
        // Asks the list to remove the row, provided there is one.
        if (items && FrGetChild(items, agent)) FrSendMsg(items, 72, (void*)(uintptr_t)agent, nullptr);
        return 0;
    }
    case PYCLI_NOTICE_HENCHMAN_ADDED: {
        const PyCliEntryNotice* n = (const PyCliEntryNotice*)in;
        // Party 0 is the own one. Henchmen joining another party do not change the marks here.
        if (n && n->partyId == 0 && n->entry) Mark(page, ((const PyCliHenchmanEntry*)n->entry)->agentId, 1);
        return 0;
    }
    case PYCLI_NOTICE_HENCHMAN_REMOVED:
        // The first word is the party, the second the henchman's agent id.
        if (PtWord(in, 0) == 0) Mark(page, PtWord(in, 1), 0);
        return 0;
    case PYCLI_NOTICE_HENCHMEN_CLEARED:
        if (PtWord(in, 0) == 0) {
            HFrame items = Items(page);
            for (HFrame c = items ? FrGetRelative(items, FR_REL_FIRST_CREATED, 0) : 0; c;
                 c = FrGetRelative(items, FR_REL_NEXT_CREATED, c))
                FrSendMsg(c, 73, (void*)(uintptr_t)0, nullptr);
        }
        return 0;
    case FR_MSG_ARRANGE:
        if (in) PtPlace(FrGetChild(page, 0), 0, 0, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

}  // namespace

u32 PtSearchHeroList(const FrMsgRecord* r, void* in, void* out) { return PageProc(r, in, out, true); }
u32 PtSearchHenchmanList(const FrMsgRecord* r, void* in, void* out) { return PageProc(r, in, out, false); }
