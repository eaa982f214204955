// The party search window ("PartySearch"): the advertised parties of the district on its
// first page, the character's heroes and the henchmen on the other two, the buttons that act
// on the selected entry, hero or henchman, the own party's entry (listed or not, its
// description and category) and the status line.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "PartySearch";

enum : u32 {
    B_ACCEPT = 0,
    B_ADD_HERO = 1,
    B_ADD_HENCHMAN = 2,
    B_DECLINE = 3,
    B_CLOSE = 4,
    B_REQUEST = 5,
    B_REMOVE = 6,
    B_WITHDRAW = 7,
    B_WHISPER = 8,
    B_VOTE = 9,
    C_REGIONS = 10,
    C_LISTED = 11,
    C_EDITOR = 12,
    C_PAGES = 13,
    C_STATUS = 14,
    PAGE_PARTIES = 0,
    PAGE_HEROES = 1,
    PAGE_HENCHMEN = 2,
    PREF_ALL_REGIONS = 43,
    NOTICE_SEARCH_CLOSED = 0x100001A4,
    NOTICE_SEARCH_OPEN_QUERY = 0x100001A5,
    NOTICE_SEARCH_OPENED = 0x100001A6,
    NOTICE_WHISPER = 0x1000008F,
    NOTICE_VOTE = 0x1000006D,
    NOTICE_PREFERENCE = 0x1000013E,
    NOTICE_HENCHMAN_LISTED = 0x10000036,
    NOTICE_HENCHMAN_UNLISTED = 0x10000037,
    NOTICE_HERO_DATA = 0x10000039,
};

// The button of each mask bit.
const u32 kMaskButtons[9] = {B_ADD_HERO, B_ADD_HENCHMAN, B_ACCEPT,  B_DECLINE, B_REQUEST,
                             B_REMOVE,   B_WITHDRAW,     B_WHISPER, B_VOTE};
// Indexed by button id, unlike kMaskButtons, which is indexed by mask bit. A new button needs an
// entry at its own id here.
const u32 kButtonTexts[10] = {1219, 57768, 57765, 1220, 40, 1210, 1209, 1211, 39926, 77606};

// What the page control tells of a page's notification.
struct PageNote {
    // The page's number (0 to 2), which OnPageNote uses as an index into the selections.
    u32 pageId;
    u32 code;
    void* in;
};

// The window's state, allocated on creation and kept in the frame's parameter. `selection` holds
// one id for each page, 0 meaning none: a search entry's id, a hero's id or a henchman's agent id.
// An id therefore makes sense only together with its page.
struct Search {
    HFrame frame;
    u32 selection[3];
    u32 page;
    u32 ownSize;
};

HFrame Child(const Search* o, u32 id) { return FrGetChild(o->frame, id); }
// The page control writes the frame of the given page through `out`. The result stays 0 if the
// control does not exist, so callers test it.
HFrame PageFrame(const Search* o, u32 page) {
    HFrame pages = Child(o, C_PAGES);
    HFrame out = 0;
    if (pages) FrSendMsg(pages, 74, (void*)(uintptr_t)page, &out);
    return out;
}
bool TabEnabled(const Search* o, u32 page) {
    u32 on = 0;
    if (HFrame pages = Child(o, C_PAGES)) FrSendMsg(pages, 76, (void*)(uintptr_t)page, &on);
    return on != 0;
}

// Without a map record the search counts as allowed. With one, any of the three listed values
// shuts it.
bool SearchAllowed() {
    const ConstMissionRec* map = PtMapRecord();
    return !map || !(map->values[3] == 4 || map->values[7] == 1 || map->values[9] == 1);
}

// One step of the enumeration from a fresh cursor is enough to learn whether there is a hero at
// all. The map flag shuts the tab even for a character who has heroes.
bool HeroTabAvailable() {
    u32 cursor = 0;
    return !(MsCliGetMapFlags() & 0x4000000) && ChCliHeroEnumData(&cursor) != nullptr;
}
bool HenchmanTabAvailable() {
    u32 cursor = 0;
    return ChCliListedAgentEnum(&cursor) != 0;
}

// Bit n of both masks belongs to kMaskButtons[n]. A disabled bit has an effect only where the
// shown bit is set as well. With shown 33 and disabled 32, Add hero (bit 0) can be pressed, Remove
// (bit 5) is visible but greyed, and the other seven are hidden. Close has no bit and is left
// alone.
void SetMasks(Search* o, PtSearchMasks m) {
    for (u32 bit = 0; bit < 9; bit++)
        if (HFrame b = Child(o, kMaskButtons[bit])) {
            FrShow(b, (m.shown >> bit) & 1);
            FrEnable(b, ((m.shown & ~m.disabled) >> bit) & 1);
        }
    // Arrange leaves no gap for hidden buttons, so a change of visibility needs a new layout.
    FrInvalidateLayout(o->frame);
}

// Works out the masks from the shown page and its selection. With nothing selected both masks stay
// 0 and every masked button disappears.
void RefreshButtons(Search* o) {
    PtSearchMasks m{0, 0};
    const u32 s = o->selection[o->page];
    if (o->page == PAGE_PARTIES) {
        m = PtSearchPartyButtons(s);
    } else if (o->page == PAGE_HEROES) {
        if (s) {
            const ChCliHeroData* h = ChCliHeroFindData(s);
            // Add and Remove appear together and one of them is disabled: Add while the hero has
            // an agent, Remove otherwise, which includes a hero whose data is not found.
            m.shown = 1 | 32;
            m.disabled = h && h->agent ? 1 : 32;
        }
    } else if (PyCliIsLeader() && s) {
        // The same pair for henchmen, shown to the leader alone. Being in the own party (party 0)
        // decides which of the two is disabled.
        m.shown = 2 | 32;
        m.disabled = PyCliPartyFindHenchman(0, s, nullptr) ? 2 : 32;
    }
    SetMasks(o, m);
}

// Chooses the status text by page first, then by whether the player leads, then by whether the own
// party has an entry. It also brings the listing controls up to date, so it must run after a
// change of page, leader or own entry.
void RefreshStatus(Search* o) {
    HFrame status = Child(o, C_STATUS);
    const CodedString* text = nullptr;
    const wchar* leader = PtGetPartyLeaderName(0);
    // TextFormat takes pairs of a tag and a value, closed by 0. Tags 7 and 8 go with plain strings
    // here and 10 with a coded text, so the fallback text has to be passed on with 10.
    const CodedString* leaderText = leader ? TextFormat(8, 7u, leader, 0u) : TextFromId(3);
    if (o->page == PAGE_HEROES) {
        text = TextFromId(57769);
    } else if (o->page == PAGE_HENCHMEN) {
        text = PyCliIsLeader() ? TextFromId(57766) : TextFormat(57767, 10u, leaderText, 0u);
    } else if (PyCliIsLeader()) {
        text = TextFromId(52135);
    } else if (const PyCliSearchEntry* own = PyCliSearchFindEntry(PyCliSearchGetOwnId())) {
        // An entry without a description gets a text that has no place for one.
        text = own->text[0] ? TextFormat(57317, 7u, own->leaderName, 8u, own->text, 0u)
                            : TextFormat(57764, 7u, own->leaderName, 0u);
    } else {
        text = TextFormat(57318, 10u, leaderText, 0u);
    }
    if (status) CtlTextSetText(status, text);
    // The own entry's controls.
    const u32 listing = SearchAllowed() && PyCliIsLeader() ? 1 : 0;
    if (HFrame listed = Child(o, C_LISTED)) {
        // The mark follows the entry that really exists, not the last press on the box.
        FrSendMsg(listed, 71, (void*)(uintptr_t)(PyCliSearchGetOwnId() ? 1 : 0), nullptr);
        FrShow(listed, listing);
    }
    if (HFrame editor = Child(o, C_EDITOR)) {
        // Sent only on the step from hidden to shown, so it has to come before FrShow. A refresh
        // while the editor is already open does not repeat it.
        if (listing && !FrIsShown(editor)) FrSendMsg(editor, 73, (void*)(uintptr_t)1, nullptr);
        FrShow(editor, listing);
    }
    FrInvalidateLayout(o->frame);
}

// Makes `page` the current one. The page itself is asked for its selection, since it may differ
// from what the window last stored. `o->page` must be set before the two refreshes, because both
// read it. The number is also kept in the game context, where Create finds it when the window is
// opened again.
void Switch(Search* o, u32 page) {
    if (HFrame p = PageFrame(o, page)) FrSendMsg(p, 70, nullptr, &o->selection[page]);
    if (GmContextExists()) GmContextGet()->partySearchTab = page;
    o->page = page;
    RefreshButtons(o);
    RefreshStatus(o);
}

// The first enabled tab from `start` on (wrapping), else `start`.
u32 NextEnabled(const Search* o, u32 start, bool includeStart) {
    for (u32 k = includeStart ? 0 : 1; k < 3; k++) {
        const u32 page = (start + k) % 3;
        if (TabEnabled(o, page)) return page;
    }
    return start;
}

// Enables (72) or disables (71) a tab. With `move` set, losing the tab that is being shown also
// moves the window to the next enabled one. Create passes false because it picks the first page
// once all three tabs have their state.
void TabAvailability(Search* o, u32 page, bool available, bool move) {
    HFrame pages = Child(o, C_PAGES);
    if (!pages) return;
    FrSendMsg(pages, available ? 72 : 71, (void*)(uintptr_t)page, nullptr);
    if (!move || available || o->page != page) return;
    const u32 next = NextEnabled(o, page, false);
    FrSendMsg(pages, 77, (void*)(uintptr_t)next, nullptr);
    Switch(o, next);
}

// Counts the own party again, without henchmen, and hands the number to each page that has a
// frame. It must run after the pages have been added.
void OwnSize(Search* o) {
    o->ownSize = PtPartySizeWithoutHenchmen(0);
    for (u32 page = 0; page < 3; page++)
        if (HFrame p = PageFrame(o, page)) FrSendMsg(p, 71, (void*)(uintptr_t)o->ownSize, nullptr);
}

// Brings the own entry in line with the editor. If the text is unchanged, at most the category is
// sent: with the same text and category 2 changed to 3, only the category goes out, and with both
// equal nothing does. A new text or a missing entry leads to a full post. `reference` is the id of
// the entry the player wants to ask, or 0.
void Publish(Search* o, u32 reference) {
    HFrame editor = Child(o, C_EDITOR);
    // Zeroed, so that without an editor the text is empty and the category stays 1.
    wchar text[PYCLI_BATTLE_NAME_CHARS] = {};
    u32 category = 1;
    if (editor) {
        FrSendMsg(editor, 70, (void*)(uintptr_t)PYCLI_BATTLE_NAME_CHARS, text);
        FrSendMsg(editor, 72, nullptr, &category);
    }
    if (const PyCliSearchEntry* own = PyCliSearchFindEntry(PyCliSearchGetOwnId())) {
        if (StrCmpW(own->text, text, PYCLI_BATTLE_NAME_CHARS) == 0) {
            if (own->category != category) PyCliSearchSetCategory((u8)category);
            return;
        }
    }
    PyCliSearchPost((u8)category, text, reference);
}

// Sends the press to the button itself, and only while it is shown and enabled, so activating an
// item cannot do more than a click could.
void Press(HFrame button) {
    if (button && FrIsShown(button) && FrIsEnabled(button)) FrSendMsg(button, 70, nullptr, nullptr);
}

// Looks the selected entry up again at each press. `e` is null on the other pages, with no
// selection, or when the party client has dropped the entry, and the party actions then do
// nothing.
void OnButton(Search* o, u32 id) {
    const u32 s = o->selection[o->page];
    const PyCliSearchEntry* e = o->page == PAGE_PARTIES && s ? PyCliSearchFindEntry(s) : nullptr;
    switch (id) {
    case B_ACCEPT:
        // Accepting an incoming request means sending one's own request to that party, the same
        // call that Request uses.
        if (e) PyCliSearchRequest(s);
        break;
    case B_DECLINE:
    case B_WITHDRAW:
        // Declining an incoming request and withdrawing an outgoing one are the same call with the
        // other entry's id.
        if (e) PyCliSearchCancelRequest(s);
        break;
    case B_REQUEST:
        if (!e) break;
        // A party without an entry of its own cannot request directly. It is published first, with
        // the wanted entry as the reference.
        if (PyCliSearchGetOwnId()) PyCliSearchRequest(s);
        else Publish(o, s);
        break;
    case B_WHISPER:
        if (e) {
            const wchar* name = e->leaderName;
            FrPostNotice(NOTICE_WHISPER, (void*)name, nullptr);
        }
        break;
    case B_VOTE:
        if (e) {
            const uintptr_t rec[2] = {0, (uintptr_t)e->leaderName};
            FrPostNotice(NOTICE_VOTE, (void*)rec, nullptr);
        }
        break;
    case B_ADD_HERO:
        if (o->page == PAGE_HEROES && s) ChCliHeroSend23(s);
        break;
    case B_ADD_HENCHMAN:
        if (o->page == PAGE_HENCHMEN && s) PyCliAddHenchman(s);
        break;
    case B_REMOVE:
        // Remove serves two pages, so the page decides whether the id is a hero or a henchman's
        // agent.
        if (o->page == PAGE_HEROES && s) ChCliHeroSend24(s);
        else if (o->page == PAGE_HENCHMEN && s) PyCliKickHenchman(s);
        break;
    case B_CLOSE: FrDestroyRequest(o->frame); break;
    default: break;
    }
}

// Code 7 reports a page's new selection, 0 for none, and code 6 an activated item. The check of
// the page number protects the arrays below. A selection is stored even for a page that is not
// shown, but the buttons change only for the current one.
void OnPageNote(Search* o, const PageNote* n) {
    if (!n || n->pageId > 2) return;
    if (n->code == 7) {
        o->selection[n->pageId] = (u32)(uintptr_t)n->in;
        if (n->pageId == o->page) RefreshButtons(o);
    } else if (n->code == 6) {
        // An item was activated: the page's default button.
        static const u32 kFirst[3] = {B_REQUEST, B_ADD_HERO, B_ADD_HENCHMAN};
        static const u32 kSecond[3] = {B_ACCEPT, B_REMOVE, B_REMOVE};
        // Tries the first button and falls back on the second if it cannot be pressed. Activating
        // a hero already in the party finds Add disabled and so presses Remove. An entry with an
        // incoming request hides Request and gets Accept.
        HFrame first = Child(o, kFirst[n->pageId]);
        if (first && FrIsShown(first) && FrIsEnabled(first)) Press(first);
        else Press(Child(o, kSecond[n->pageId]));
    }
}

void RefreshRegions(Search* o) {
    HFrame box = Child(o, C_REGIONS);
    if (!box) return;
    FrShow(box, PtInTerritory2());
    FrSendMsg(box, 71, (void*)(uintptr_t)PrGetFlag(PREF_ALL_REGIONS), nullptr);
}

void Create(Search* o) {
    HFrame f = o->frame;
    // The number comes from outside the window and may reach Switch, where it indexes `selection`,
    // so it has to be below 3.
    if (GmContextExists() && GmContextGet()->partySearchTab > 2) EdAssertFail("the page <= 2", kSrc, ED_LINE(290));
    if (HFrame t = FrCreate(f, 0x100, C_STATUS, CtlTextProc, 0, nullptr)) CtlTextSetText(t, TextFromId(52135));
    if (HFrame b = FrCreate(f, 0x8100, C_REGIONS, PtProc(&GmShellCalls::button), 0, nullptr))
        CtlBtnSetText(b, TextFromId(57829));
    if (HFrame b = FrCreate(f, 0x8100, C_LISTED, PtProc(&GmShellCalls::button), 0, nullptr))
        CtlBtnSetText(b, TextFromId(53637));
    // Starts hidden. RefreshStatus shows it when the player may list the party, and relies on this
    // state to send its first message 73.
    if (HFrame editor = FrCreate(f, 0x100, C_EDITOR, PtSearchDescription, 0, nullptr)) FrShow(editor, 0);
    for (u32 id : {(u32)B_ACCEPT, (u32)B_ADD_HENCHMAN, (u32)B_ADD_HERO, (u32)B_DECLINE, (u32)B_CLOSE, (u32)B_REQUEST,
                   (u32)B_REMOVE, (u32)B_WITHDRAW, (u32)B_WHISPER, (u32)B_VOTE})
        if (HFrame b = FrCreate(f, 0x20100, id, PtProc(&GmShellCalls::button), 0, nullptr))
            CtlBtnSetText(b, TextFromId(kButtonTexts[id]));
    HFrame pages = FrCreate(f, 0, C_PAGES, PtProc(&GmShellCalls::pages), 0, nullptr);
    if (pages) {
        const bool allowed = SearchAllowed();
        // Where the search is not allowed the page is added without a procedure and its tab
        // disabled. It still takes number 0, so the other pages keep theirs.
        CtlPageAddPage(pages, TextFromId(52140), 0, PAGE_PARTIES, allowed ? PtSearchPartyList : nullptr, 0);
        if (!allowed) FrSendMsg(pages, 71, (void*)(uintptr_t)PAGE_PARTIES, nullptr);
        CtlPageAddPage(pages, TextFromId(52139), 0, PAGE_HEROES, PtSearchHeroList, 0);
        TabAvailability(o, PAGE_HEROES, HeroTabAvailable(), false);
        CtlPageAddPage(pages, TextFromId(52138), 0, PAGE_HENCHMEN, PtSearchHenchmanList, 0);
        TabAvailability(o, PAGE_HENCHMEN, HenchmanTabAvailable(), false);
        const u32 remembered = GmContextExists() ? GmContextGet()->partySearchTab : 0;
        // The remembered tab may be disabled here. If 0 was remembered and the search is shut, the
        // window opens on the heroes, or on the henchmen if there are no heroes either.
        const u32 first = NextEnabled(o, remembered, true);
        FrSendMsg(pages, 77, (void*)(uintptr_t)first, nullptr);
        Switch(o, first);
    }
    OwnSize(o);
    RefreshRegions(o);
    if (HFrame p = PageFrame(o, PAGE_PARTIES)) FrSendMsg(p, 72, nullptr, nullptr);
    PtRegisterPartyNotices(f);
    for (u32 code :
         {(u32)NOTICE_HENCHMAN_LISTED, (u32)NOTICE_HENCHMAN_UNLISTED, (u32)NOTICE_HERO_DATA,
          (u32)PYCLI_NOTICE_OWN_PARTY, (u32)PYCLI_NOTICE_ERROR, (u32)PYCLI_NOTICE_LEADER, (u32)PYCLI_NOTICE_SEARCH_OWN,
          (u32)PYCLI_NOTICE_SEARCH_CHANGED, (u32)PYCLI_NOTICE_SEARCH_INCOMING, (u32)PYCLI_NOTICE_SEARCH_ENDED,
          (u32)PYCLI_NOTICE_SEARCH_OUTGOING, (u32)NOTICE_PREFERENCE, (u32)NOTICE_SEARCH_OPEN_QUERY})
        FrRegisterNotice(f, code);
    FrPostNotice(NOTICE_SEARCH_OPENED, nullptr, nullptr);
}

void OnNotice(Search* o, u32 code, void* in, void* out) {
    switch (code) {
    case NOTICE_HENCHMAN_LISTED:
    // Asks the enumeration again for both notices, so the tab closes when the last henchman has
    // gone and not at each one that leaves.
    case NOTICE_HENCHMAN_UNLISTED: TabAvailability(o, PAGE_HENCHMEN, HenchmanTabAvailable(), true); break;
    case NOTICE_HERO_DATA: TabAvailability(o, PAGE_HEROES, HeroTabAvailable(), true); break;
    case PYCLI_NOTICE_OWN_PARTY: RefreshButtons(o); break;
    case PYCLI_NOTICE_ERROR: {
        const u32 reason = PtWord(in, 0);
        // The box was already switched by the player's press. After either of these errors it goes
        // back to whether the own entry exists. Other reasons leave the controls as they are.
        if (reason == 62 || reason == 72) {
            if (HFrame listed = Child(o, C_LISTED))
                FrSendMsg(listed, 71, (void*)(uintptr_t)(PyCliSearchGetOwnId() ? 1 : 0), nullptr);
            if (HFrame editor = Child(o, C_EDITOR)) FrSendMsg(editor, 73, (void*)(uintptr_t)0, nullptr);
        }
        break;
    }
    case PYCLI_NOTICE_LEADER:
    case PYCLI_NOTICE_SEARCH_OWN:
        RefreshButtons(o);
        RefreshStatus(o);
        break;
    case PYCLI_NOTICE_SEARCH_CHANGED: {
        const PyCliSearchChangedNotice* n = (const PyCliSearchChangedNotice*)in;
        if (!n || !n->entry) break;
        if (o->page == PAGE_PARTIES && n->entry->id == o->selection[PAGE_PARTIES]) RefreshButtons(o);
        // The status line quotes the own entry's leader and description, so a change there must be
        // shown even when another entry is selected.
        if (n->entry->id == PyCliSearchGetOwnId()) RefreshStatus(o);
        break;
    }
    case PYCLI_NOTICE_SEARCH_INCOMING:
    case PYCLI_NOTICE_SEARCH_ENDED:
    case PYCLI_NOTICE_SEARCH_OUTGOING:
        if (o->page == PAGE_PARTIES && PtWord(in, 0) == o->selection[PAGE_PARTIES]) RefreshButtons(o);
        break;
    case NOTICE_PREFERENCE:
        if (PtWord(in, 0) == PREF_ALL_REGIONS) {
            RefreshRegions(o);
            // The party page gets the same message 72 at the end of Create.
            if (HFrame p = PageFrame(o, PAGE_PARTIES)) FrSendMsg(p, 72, nullptr, nullptr);
            FrInvalidateLayout(o->frame);
        }
        break;
    case NOTICE_SEARCH_OPEN_QUERY:
        // Answers that the window is open. The answer comes from a live window's registration, so
        // with no window `*out` is left as the asker set it.
        if (out) *(u32*)out = 1;
        break;
    default:
        // The first word of a party notice is the party id, and 0 is the own party. Its size
        // decides whether Request and Accept are enabled, hence both calls.
        if (PtIsPartyNotice(code) && PtWord(in, 0) == 0) {
            OwnSize(o);
            RefreshButtons(o);
        }
        break;
    }
}

// Sorts the children's notifications by child id first, because the same code means different
// things: 7 is a page note from the page control, a mark being set from the boxes, and a change
// from the editor.
void OnNotify(Search* o, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_PAGES:
        if (n->code == 6) Switch(o, (u32)(uintptr_t)n->in);
        else if (n->code == 7) OnPageNote(o, (const PageNote*)n->in);
        return;
    case C_REGIONS:
        // Stores the preference and nothing more. The box and the party page follow when
        // NOTICE_PREFERENCE arrives in OnNotice.
        if (n->code == 7 || n->code == 8) PrSetFlag(PREF_ALL_REGIONS, n->code == 7 ? 1 : 0);
        return;
    case C_LISTED:
        if (n->code == 7) Publish(o, 0);
        else if (n->code == 8) PyCliSearchWithdraw();
        return;
    case C_EDITOR:
        if (n->code == 6) {
            // Code 6 from the editor lists the party whatever the text, so the box is marked to
            // match.
            if (HFrame listed = Child(o, C_LISTED)) FrSendMsg(listed, 71, (void*)(uintptr_t)1, nullptr);
            Publish(o, 0);
        } else if (n->code == 7) {
            u32 length = 0;
            if (HFrame editor = Child(o, C_EDITOR)) FrSendMsg(editor, 71, nullptr, &length);
            // An unlisted party with an empty text stays unlisted. Once it has an entry, even
            // clearing the text is published.
            if (PyCliSearchGetOwnId() || length) Publish(o, 0);
        }
        return;
    default:
        // Relies on the buttons having the ids 0 to 9, below all other children.
        if (n->childId <= B_VOTE && n->code == 6) OnButton(o, n->childId);
        return;
    }
}

// Lays the window out from both ends. The button row starts at 0 and the status line ends at `h`;
// `top` is the upper bound of what is still free and falls with each part placed. The pages get
// the rest, so they must come last.
void Arrange(Search* o, float w, float h) {
    const float line = FrGetTextLineHeight(o->frame);
    float top = h;
    HFrame status = Child(o, C_STATUS);
    const float sh = PtMeasure(status, w, 0).h;
    PtPlace(status, 0, top - sh, w, top);
    top -= sh + line;
    HFrame listed = Child(o, C_LISTED), editor = Child(o, C_EDITOR);
    if (listed && FrIsShown(listed)) {
        const FrSize ls = PtMeasure(listed, 0, 0), es = PtMeasure(editor, 400, 0);
        const float row = fmaxf(ls.h, es.h);
        // Centres box and editor in their common row. With a row of 30 and a box of 20 the box
        // runs from top - 25 to top - 5.
        PtPlace(listed, 0, top - (row + ls.h) / 2, ls.w, top - (row - ls.h) / 2);
        PtPlace(editor, w - 400, top - (row + es.h) / 2, w, top - (row - es.h) / 2);
        top -= row;
    }
    HFrame regions = Child(o, C_REGIONS);
    if (regions && FrIsShown(regions)) {
        const FrSize rs = PtMeasure(regions, 0, 0);
        PtPlace(regions, 0, top - rs.h, rs.w, top);
        top -= rs.h;
    }
    top -= line;
    float row = 0;
    // Measures all ten buttons, hidden ones too, rather than just those on view.
    for (u32 id = 0; id <= B_VOTE; id++) row = fmaxf(row, PtMeasure(Child(o, id), 0, 0).h);
    float left = 0, right = w;
    for (u32 id : {(u32)B_WHISPER, (u32)B_VOTE}) {
        HFrame b = Child(o, id);
        if (!b || !FrIsShown(b)) continue;
        const float bw = fmaxf(100, PtMeasure(b, 0, 0).w);
        PtPlace(b, left, 0, left + bw, row);
        left += bw;
    }
    // Placed from the right edge inwards in this order, so Close is always outermost. At a width
    // of 720 and the minimum button width of 100, Close takes 620 to 720 and the next visible
    // button ends at 620.
    for (u32 id : {(u32)B_CLOSE, (u32)B_REMOVE, (u32)B_ADD_HENCHMAN, (u32)B_ADD_HERO, (u32)B_REQUEST, (u32)B_WITHDRAW,
                   (u32)B_DECLINE, (u32)B_ACCEPT}) {
        HFrame b = Child(o, id);
        if (!b || !FrIsShown(b)) continue;
        const float bw = fmaxf(100, PtMeasure(b, 0, 0).w);
        PtPlace(b, right - bw, 0, right, row);
        right -= bw;
    }
    PtPlace(Child(o, C_PAGES), 0, row, w, top);
}

}  // namespace

// Decides which buttons fit a party entry. The bits are those of kMaskButtons: 2 Accept, 3
// Decline, 4 Request, 6 Withdraw, 7 Whisper, 8 Vote. Whisper is shown for every entry found, Vote
// for every entry but the own one, and the request buttons for a leader looking at another party.
PtSearchMasks PtSearchPartyButtons(u32 s) {
    PtSearchMasks m{0, 0};
    if (!s) return m;
    // The party client may drop its entries before the page has let go of the selection.
    const PyCliSearchEntry* e = PyCliSearchFindEntry(s);
    if (!e) return m;
    const u32 own = PyCliSearchGetOwnId();
    const bool leader = PyCliIsLeader();
    if (s != own) {
        m.shown |= 1u << 8;
        // The vote button stays visible for an entry of another district but cannot be pressed.
        if ((i32)e->district != MsCliGetDistrictNumber()) m.disabled |= 1u << 8;
    }
    m.shown |= 1u << 7;
    if (s == own) {
        if (leader) m.disabled |= 1u << 7;
        return m;
    }
    if (!leader) return m;
    const bool out = PyCliSearchHasOutgoing(s) != 0, in = PyCliSearchHasIncoming(s) != 0;
    // With requests in both directions there is nothing left to ask or answer, so just Whisper and
    // Vote remain.
    if (out && in) return m;
    // Tests the joined size: 3 own members without henchmen and a valueC of 2 are checked as 5
    // against the maximum. A bad fit disables Request and Accept, while Decline and Withdraw stay
    // usable.
    const bool fits = PtWithinLimit(PtPartySizeWithoutHenchmen(0) + e->valueC, PtGetMaxPartySize());
    if (out) {
        m.shown |= 1u << 6 | 1u << 7;
    } else if (in) {
        m.shown |= 1u << 2 | 1u << 3 | 1u << 7;
        if (!fits) m.disabled |= 1u << 2;
    } else {
        m.shown |= 1u << 4 | 1u << 7;
        if (!fits) m.disabled |= 1u << 4;
    }
    return m;
}

// The window's procedure. Creation and destruction also go on to FrDefProc, while notifications,
// layout and notices end here with 0.
u32 PartySearch(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Search* o = (Search*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        o = new (MemAlloc(sizeof(Search), 0, kSrc, ED_LINE(500))) Search{r->frame, {0, 0, 0}, 0, 0};
        *r->param = (uintptr_t)o;
        // The parameter is set before this call, so that messages coming back while the children
        // are being built find the object.
        Create(o);
        break;
    case FR_MSG_DESTROY:
        FrPostNotice(NOTICE_SEARCH_CLOSED, nullptr, nullptr);
        // Search holds plain values, so its memory is released without a destructor call. Clearing
        // the parameter makes the null tests in the other cases hold for any later message.
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY:
        if (o && in) OnNotify(o, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            // Asks for 720 by 480, or for less in a direction where less is offered.
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = FrSize{fminf(m->w, 720), fminf(m->h, 480)};
        }
        return 0;
    default:
        // Notices carry codes from 0x10000000 up. Lower codes without a case of their own belong
        // to the default procedure.
        if (o && r->message >= 0x10000000) {
            OnNotice(o, r->message, in, out);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}
