// PvP item creation ("PvpItemCreate"): for a character made for PvP play, the player or a
// hero (chosen in a posse roster) picks on one of eight category pages a piece, up to three
// modifiers and, for armour, a dye; the create button sends the request.
#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Look/Look.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Lets a PvP character assemble an item and sends the request for it. PvpItemCreateProc runs the
// window, whose Build makes the roster, the buttons and eight pages run by PvpItemPageProc. The
// window drives the pages by messages: 70 refills one from the equipment template, 71 reads its
// choice, 72 changes its agent and 73 sets its dye; pages report back with code 6 for a dye and 7
// for other changes. The create button needs both the unlock data and the template of the chosen
// inventory. Create then gathers the selected page's choice, and PvpItemCreatePlan decides whether
// to send, ask or inform.
const char kSrc[] = "PvpItemCreate";

// Child ids are unique only within one parent, so the window's and the page's sets overlap: 0 is
// the roster in the window but the swatch in a page, and 4 is the note or the base list.
enum : u32 {
    N_TEMPLATE = 0x100000F7,
    N_PVP_LIST = 0x100000F9,
    CHILD_ROSTER = 0,
    CHILD_CREATE = 1,
    CHILD_EQUIP = 2,
    CHILD_PAGES = 3,
    CHILD_NOTE = 4,
    CHILD_INFORM = 6,
    CHILD_ASK = 7,
    PAGES = 8,
    // the page's children
    CHILD_SWATCH = 0,
    CHILD_HEADER = 2,
    CHILD_BASE = 4,
    PROFESSION_ANY = 11,
    TYPE_ANY = 46,
    SLOT_NONE = 9,
};

// Indexed by category, which is also the id under which Build adds the page.
const u32 kTitles[PAGES] = {54107, 54108, 50509, 54109, 54110, 54111, 54112, 54113};
// The modifier lists in request order, with their kinds.
const u32 kModLists[3] = {5, 6, 3};
// Parallel to kModLists by index: a modifier carrying 0x100000 belongs to list 6.
const u32 kModMasks[3] = {0x10000, 0x100000, 0x4000000};
// Position is the swatch index and value the dye: index 0 is dye 9, index 1 is dye 2. The same
// table feeds the colour picker, so both conversions follow its order.
const u32 kDyes[8] = {9, 2, 3, 4, 5, 6, 7, 8};

// The agent's primary profession, 11 when unknown. A number beyond the professions came from the
// server: the page takes the agent as unknown, and says so when `report` is set.
u32 Profession(u32 agent, bool report = false) {
    const u32 p = agent ? ChCliAgentGetPrimaryProfession(agent) : PROFESSION_ANY;
    // 11 itself already means unknown and is not logged; only larger numbers are.
    if (p > PROFESSION_ANY && report) LogPrintf(2, "%s: profession %u of agent %u dropped", kSrc, p, agent);
    return p <= 10 ? p : PROFESSION_ANY;
}

// The dye a swatch index names (0 for none or an index beyond the row), and back (-1 none).
u32 DyeOfIndex(u32 index) { return index < 8 ? kDyes[index] : 0; }
i32 IndexOfDye(u32 dye) {
    for (u32 i = 0; i < 8; i++)
        if (kDyes[i] == dye) return (i32)i;
    return -1;
}

// ---- a page ----

struct Page {
    HFrame frame;
    u32 category;
    u32 agent;
};

Page* PageOf(const FrMsgRecord* r) { return (Page*)*r->param; }

// A hidden or missing list yields -1 whatever it had selected, so hiding a list also takes it out
// of the choice.
i32 Selected(HFrame list) {
    i32 id = -1;
    if (list && FrIsShown(list)) FrSendMsg(list, 70, nullptr, &id);
    return id;
}

// Gives the modifier lists the item type, and selects the first preset each list takes.
void SetLists(Page* p, u32 type, const u32* presets, u32 count) {
    const PvpListFilter f = {p->agent, p->category, type, Profession(p->agent), PvpEquipSlotOfPage(p->category)};
    for (u32 i = 0; i < 3; i++) {
        HFrame list = FrGetChild(p->frame, kModLists[i]);
        if (!list) continue;
        // An earlier call may have hidden the list. It has to be visible again before Selected is
        // asked below, which would otherwise read -1 for it.
        FrShow(list, 1);
        FrSendMsg(list, 73, (void*)&f, nullptr);
        u32 chosen = 0;
        // Presets are matched by mask, not by position. For {120, 45, 0}, if 120 carries 0x100000
        // and 45 carries 0x10000, list 5 gets 45 and list 6 gets 120. Zeros and numbers from 390
        // up are passed over before the table lookup, and with a count of 0 the null presets
        // pointer is not read.
        for (u32 k = 0; k < count && !chosen; k++)
            if (presets[k] && presets[k] < 390 &&
                (ConstItemPvpGetItem(presets[k])->values[PVP_MOD_MASK] & kModMasks[i]))
                chosen = presets[k];
        if (chosen) FrSendMsg(list, 72, (void*)(uintptr_t)chosen, nullptr);
        else if (Selected(list) == -1) FrSendMsg(list, 72, (void*)(uintptr_t)-1, nullptr);
        // A list with nothing to offer for this type is hidden, so PageArrange gives its height to
        // the others.
        u32 empty = 0;
        FrSendMsg(list, 71, nullptr, &empty);
        if (empty) FrShow(list, 0);
    }
    FrInvalidateLayout(p->frame);
}

// Fills the base list for the agent, then looks in the equipment template for this page's slot and
// takes over the piece and modifiers recorded there. An unknown profession, or a template not held
// yet, ends it early and leaves the remaining lists as they were.
void PageRefresh(Page* p) {
    const u32 profession = Profession(p->agent, true);
    if (profession == PROFESSION_ANY) return;
    const u32 slot = PvpEquipSlotOfPage(p->category);
    HFrame base = FrGetChild(p->frame, CHILD_BASE);
    const PvpListFilter f = {p->agent, p->category, TYPE_ANY, profession, slot};
    if (base) FrSendMsg(base, 73, (void*)&f, nullptr);
    // Layout of the block: word 0 is the record count, then come records of seven words holding
    // slot, piece, modifier count and modifiers. Seven records fill 1 + 7 * 7 = 50 words, hence
    // the cap on the count. Record 2 starts at word 15.
    u32 block[50] = {};
    const ItCliInvId inventory = GmItemAgentToInventory(p->agent);
    if (!ItCliHasInventory(inventory) || !ItCliGetEquipTemplate(inventory, block)) return;
    const u32 count = block[0] <= 7 ? block[0] : 7;
    for (u32 i = 0; i < count; i++) {
        const u32* e = &block[1 + i * 7];
        // Checked before the piece number is used to index the upgrade table. Piece 0 passes and
        // means an empty slot record.
        if (e[0] > 8 || e[1] >= 340) {
            LogPrintf(2, "%s: a PvP record of slot %u and piece %u dropped", kSrc, e[0], e[1]);
            continue;
        }
        if (e[0] != slot) continue;
        const u32 type = e[1] ? ConstItemPvpGetUpgrade(e[1])->values[PVP_PIECE_TYPE] : 0;
        // Several categories can share a slot, so a piece of another category does not end the
        // search.
        if (e[1] && !PvpItemPageMatches(p->category, type)) continue;
        // An empty record falls back to the slot's default type, and the modifier count is capped
        // at the three lists there are.
        SetLists(p, e[1] ? type : PvpTypeOfSlot(slot), &e[3], e[2] <= 3 ? e[2] : 3);
        const u32 worn = ItCliGetEquippedItem(inventory, slot, nullptr);
        const u32 flags = worn && ItCliItemIsComplete(worn) ? ItCliGetItemData(worn)->flags : 0;
        // When the worn item has both flags, the pair for which PvpItemCreatePlan may answer with
        // a notice, the base list keeps its own selection instead of taking the recorded piece.
        if (!((flags & 0x10000000) && (flags & 0x10)) && base) FrSendMsg(base, 72, (void*)(uintptr_t)e[1], nullptr);
        return;
    }
    // Reached when no record fits this page: the base list is set to piece 0.
    if (base) FrSendMsg(base, 72, nullptr, nullptr);
}

void PageAgent(Page* p, u32 agent) {
    p->agent = agent;
    const u32 profession = Profession(agent);
    // Dye is offered only for a known profession, not on page 3 for professions 6 and 9, and for
    // an agent other than the player only on pages 0 to 2. Hiding the swatch also makes PageChoice
    // report dye 0.
    const bool shown = profession != PROFESSION_ANY && !(p->category == 3 && (profession == 6 || profession == 9)) &&
                       (agent == ChCliGetPlayerAgentId() || p->category <= 2);
    if (HFrame swatch = FrGetChild(p->frame, CHILD_SWATCH)) FrShow(swatch, shown);
}

void PageChoice(const Page* p, PvpCreateChoice* c) {
    *c = PvpCreateChoice{};
    const i32 base = Selected(FrGetChild(p->frame, CHILD_BASE));
    // Both -1 (nothing selected) and 0 become 0, the value the request uses for no piece or
    // modifier.
    c->base = base > 0 ? (u32)base : 0;
    for (u32 i = 0; i < 3; i++) {
        const i32 m = Selected(FrGetChild(p->frame, kModLists[i]));
        c->modifiers[i] = m > 0 ? (u32)m : 0;
    }
    if (HFrame swatch = FrGetChild(p->frame, CHILD_SWATCH); swatch && FrIsShown(swatch)) {
        // Starts beyond the row, so a swatch that writes no index gives dye 0 through DyeOfIndex.
        u32 index = 0xFFFFFFFF;
        FrSendMsg(swatch, 70, nullptr, &index);
        c->dye = DyeOfIndex(index);
    }
}

// Measures y from the bottom and lets top sink as parts are placed. For 400 by 300 and a line of
// 20, the header sits at y 280 and top becomes 260; the base list is 200 by 260 on the left. The
// swatch sits at y 236 and top drops to 226, so two visible lists get 113 each.
void PageArrange(Page* p, float w, float h) {
    const float line = FrGetTextLineHeight(p->frame);
    HFrame header = FrGetChild(p->frame, CHILD_HEADER);
    float top = h;
    if (header) {
        FrSetRectAnchored(header, FrPoint{0, h - line}, FrSize{w, line});
        top -= 2 * line;
    }
    if (HFrame base = FrGetChild(p->frame, CHILD_BASE)) FrSetRectAnchored(base, FrPoint{0, 0}, FrSize{w / 2, top});
    HFrame swatch = FrGetChild(p->frame, CHILD_SWATCH);
    if (swatch && FrIsShown(swatch)) {
        FrSetRectAnchored(swatch, FrPoint{w / 2, top - 24}, FrSize{w / 2, 24});
        top -= 24 + line / 2;
    }
    u32 shown = 0;
    for (u32 id : kModLists)
        if (HFrame l = FrGetChild(p->frame, id); l && FrIsShown(l)) shown++;
    // With no visible list the height stays 0, which avoids dividing by zero.
    const float each = shown ? top / (float)shown : 0;
    for (u32 id : kModLists)
        if (HFrame l = FrGetChild(p->frame, id); l && FrIsShown(l)) {
            FrSetRectAnchored(l, FrPoint{w / 2, top - each}, FrSize{w / 2, each});
            top -= each;
        }
}

// ---- the window ----

// What the pages control passes on of a page's notification: its page, code and value.
struct PageNote {
    u32 page;
    u32 code;
    void* in;
};

struct Window {
    HFrame frame;
    // Set once the unlock data is there and not cleared again; the template is checked separately,
    // since it depends on the chosen character.
    u32 ready;
};

Window* WindowOf(const FrMsgRecord* r) { return (Window*)*r->param; }

// Falls back to the player's own agent when there is no roster or it reports 0, so callers need no
// case of their own for that.
u32 RosterAgent(const Window* w) {
    u32 agent = 0;
    if (HFrame roster = FrGetChild(w->frame, CHILD_ROSTER); roster && GmShell().posseRoster)
        FrSendMsg(roster, 70, nullptr, &agent);
    return agent ? agent : ChCliGetPlayerAgentId();
}

HFrame Pages(const Window* w) { return FrGetChild(w->frame, CHILD_PAGES); }

HFrame PageFrame(const Window* w, u32 category) {
    HFrame page = 0;
    // The pages control turns a category into its page's frame; the result stays 0 if it supplies
    // none, and EachPage skips such pages.
    if (HFrame pages = Pages(w)) FrSendMsg(pages, 74, (void*)(uintptr_t)category, &page);
    return page;
}

i32 SelectedPage(const Window* w) {
    i32 page = -1;
    if (HFrame pages = Pages(w)) FrSendMsg(pages, 73, nullptr, &page);
    return page;
}

void EachPage(const Window* w, u32 message, uintptr_t value) {
    for (u32 c = 0; c < PAGES; c++)
        if (HFrame page = PageFrame(w, c)) FrSendMsg(page, message, (void*)value, nullptr);
}

// The inventory of the character chosen in the roster, none while the item client holds none.
ItCliInvId RosterInventory(const Window* w) {
    const ItCliInvId inventory = GmItemAgentToInventory(RosterAgent(w));
    return ItCliHasInventory(inventory) ? inventory : ItCliInvId{0};
}

// The two kinds of data may arrive in either order, so both handlers come through this test.
// Choosing another character can make it false again until that character's template is held.
bool DataReady(const Window* w) {
    const ItCliInvId inventory = RosterInventory(w);
    return w->ready && inventory && ItCliHasEquipTemplate(inventory);
}

void RefreshCreate(Window* w) {
    if (HFrame b = FrGetChild(w->frame, CHILD_CREATE)) FrEnable(b, DataReady(w));
}

// Returns true only if a page is selected and answers message 71. The choice is cleared first, so
// RefreshEquip can ignore the result and still read a base of 0.
bool Choice(const Window* w, PvpCreateChoice* c) {
    *c = PvpCreateChoice{};
    const i32 selected = SelectedPage(w);
    HFrame page = selected >= 0 ? PageFrame(w, (u32)selected) : 0;
    return page && FrSendMsg(page, 71, nullptr, c);
}

void RefreshEquip(Window* w) {
    PvpCreateChoice c{};
    Choice(w, &c);
    // The box applies only to the player's own character with a piece chosen; in other cases the
    // note takes its place. Once this has run, just one of the two is visible, and Arrange places
    // that one.
    const bool box = RosterAgent(w) == ChCliGetPlayerAgentId() && c.base;
    if (HFrame b = FrGetChild(w->frame, CHILD_EQUIP)) FrShow(b, box);
    if (HFrame t = FrGetChild(w->frame, CHILD_NOTE)) FrShow(t, !box);
    FrInvalidateLayout(w->frame);
}

void SelectWeaponPage(Window* w) {
    // Page 3 is the fallback when the item in slot 0, or in slot 1 if slot 0 is empty, is missing,
    // incomplete or of a type that pages 0 to 2 do not match.
    u32 category = 3;
    if (const ItCliInvId inventory = RosterInventory(w)) {
        u32 item = ItCliGetEquippedItem(inventory, 0, nullptr);
        if (!item) item = ItCliGetEquippedItem(inventory, 1, nullptr);
        if (item && ItCliItemIsComplete(item))
            for (u32 c = 0; c < 3; c++)
                if (PvpItemPageMatches(c, ItCliGetItemData(item)->type)) {
                    category = c;
                    break;
                }
    }
    if (HFrame pages = Pages(w)) CtlSendMsg77Param(pages, category);
}

// A question (78 its first button, 76 its second) or a notice (77 its button).
void Box(Window* w, u32 id, u32 style, u32 text, u32 message, u32 button, u32 second) {
    // An earlier box with this id is removed first, so the id that OnChild uses to sort answers
    // names a single box.
    if (HFrame old = FrGetChild(w->frame, id)) FrDestroy(old);
    FrProc proc = GmShellOr(GmShell().messageBox, DlgMsgProc);
    HFrame box = FrCreate(w->frame, style, id, proc, (uintptr_t)TextFromId(text), nullptr);
    if (!box) return;
    GmViewPushDialogProc(box, 0);
    FrSendMsg(box, message, (void*)TextFromId(button), nullptr);
    if (second) FrSendMsg(box, 76, (void*)TextFromId(second), nullptr);
}

// Called with forced false by the button, and with forced true once the player has agreed to the
// question. The choice is read afresh each time, so what is sent is what the page shows at the
// moment of the answer.
void Create(Window* w, bool forced) {
    PvpCreateChoice c{};
    if (!Choice(w, &c)) return;
    const ItCliInvId inventory = RosterInventory(w);
    const i32 page = SelectedPage(w);
    if (page < 0 || !inventory) return;
    HFrame equip = FrGetChild(w->frame, CHILD_EQUIP);
    // A missing or hidden box counts as equipping; only a visible one lets the player decline.
    const bool equipping = !equip || !FrIsShown(equip) || CtlSendMsg72Get(equip);
    const u32 slot = PvpEquipSlotOfPage((u32)page);
    const u32 worn = equipping ? ItCliGetEquippedItem(inventory, slot, nullptr) : 0;
    const u32 flags = worn && ItCliItemIsComplete(worn) ? ItCliGetItemData(worn)->flags : 0;
    const PvpCreatePlan plan = PvpItemCreatePlan(equipping, (u32)page, worn != 0, flags, c.base != 0, forced);
    if (plan.step == PVP_CREATE_ASK) {
        // Nothing is sent yet. The box's code 11 comes back through OnChild, which calls Create
        // again with forced set.
        Box(w, CHILD_ASK, 0x254030, 55532, 78, 50505, 26);
        return;
    }
    if (plan.step == PVP_CREATE_INFORM) {
        Box(w, CHILD_INFORM, 0x288030, 70164, 77, 23, 0);
        return;
    }
    // Closes the gaps between the lists: selections {12, 0, 7} are sent as {12, 7} with a count of
    // 2.
    u32 modifiers[3] = {}, count = 0;
    for (u32 m : c.modifiers)
        if (m) modifiers[count++] = m;
    ItCliPvpItemCreate(inventory, c.base, count, modifiers, c.dye, plan.slot, plan.equip);
    // Blocks a second click on the same request. RefreshCreate enables the button again, for
    // instance when a template notice for this inventory arrives.
    if (HFrame b = FrGetChild(w->frame, CHILD_CREATE)) FrEnable(b, 0);
}

// If the template is still missing, only the flag is set here; the N_TEMPLATE handler then fills
// the pages when it comes.
void OnData(Window* w) {
    w->ready = 1;
    if (DataReady(w)) {
        EachPage(w, 70, 0);
        RefreshCreate(w);
    }
}

void Build(Window* w) {
    HFrame f = w->frame;
    if (!ChCliGetPlayerFlagBit11()) return;
    if (FrProc roster = GmShell().posseRoster)
        if (HFrame r = FrCreate(f, 0x300, CHILD_ROSTER, roster, 0, nullptr)) FrSetZOrder(r, 1);
    // Must follow the creation of the roster, which RosterAgent asks for the agent.
    const u32 agent = RosterAgent(w);
    if (const ItCliInvId inventory = RosterInventory(w)) ItCliRequestEquipTemplate(inventory);
    FrProc pagesProc = GmShellOr(GmShell().pages, CtlPageProc);
    if (HFrame pages = FrCreate(f, 0x100, CHILD_PAGES, pagesProc, 0, nullptr))
        for (u32 c = 0; c < PAGES; c++) {
            // The array lives for one pass of the loop only, so the page copies both words in its
            // FR_MSG_CREATE and does not keep the pointer.
            const u32 param[2] = {agent, c};
            const u32* pointer = param;
            CtlPageAddPage(pages, TextFromId(kTitles[c]), 0, (i32)c, PvpItemPageProc, (uintptr_t)pointer);
        }
    if (HFrame b = FrCreate(f, 0x20100, CHILD_CREATE, InvButtonProc(), 0, nullptr)) {
        CtlBtnSetText(b, TextFromId(50505));
        // Starts disabled; RefreshCreate enables it once DataReady holds.
        FrEnable(b, 0);
    }
    if (HFrame b = FrCreate(f, 0x8100, CHILD_EQUIP, InvButtonProc(), 0, nullptr)) {
        CtlBtnSetText(b, TextFromId(50504));
        CtlSendMsg71Param(b, 1);
        FrEnable(b, agent == ChCliGetPlayerAgentId());
    }
    if (HFrame t = FrCreate(f, 0x100, CHILD_NOTE, CtlTextProc, 0, nullptr)) {
        CtlTextSetText(t, TextFromId(70165));
        FrShow(t, 0);
    }
    FrRegisterNotice(f, N_PVP_LIST);
    FrRegisterNotice(f, N_TEMPLATE);
    // The unlock data may have arrived before the window registered for its notice, so its state
    // is asked directly as well.
    if (AcctCliPvpUnlocksReceived()) OnData(w);
    SelectWeaponPage(w);
}

void OnChild(Window* w, const FrNotifyRecord* n) {
    switch (n->childId) {
    case CHILD_ROSTER:
        if (n->code == 6) {
            // The template is requested at once, as the new character's may not be held. Pages get
            // the new agent before RefreshEquip reads their choice, and RefreshCreate leaves the
            // button disabled if the data is still to come.
            const u32 agent = RosterAgent(w);
            if (const ItCliInvId inventory = RosterInventory(w)) ItCliRequestEquipTemplate(inventory);
            EachPage(w, 72, agent);
            RefreshEquip(w);
            SelectWeaponPage(w);
            RefreshCreate(w);
        }
        break;
    case CHILD_CREATE:
        if (n->code == 6) Create(w, false);
        break;
    case CHILD_EQUIP:
        if (n->code == 6) RefreshCreate(w);
        break;
    case CHILD_PAGES:
        if (n->code == 7 && n->in) {
            const PageNote* note = (const PageNote*)n->in;
            // A dye picked on the selected page is copied to the other seven, so it survives a
            // change of page. Notes from unselected pages are not passed on; otherwise a swatch
            // that reports being set could start a round of echoes.
            if (note->code == 6 && (i32)note->page == SelectedPage(w)) {
                for (u32 c = 0; c < PAGES; c++)
                    if (c != note->page)
                        if (HFrame page = PageFrame(w, c)) FrSendMsg(page, 73, note->in, nullptr);
            } else if (note->code == 7) {
                RefreshEquip(w);
            }
        } else if (n->code == 6) {
            RefreshEquip(w);
            RefreshCreate(w);
        }
        break;
    case CHILD_INFORM:
        // The button was left alone while the notice was up; its state is worked out again when
        // code 10 arrives.
        if (n->code == 10) RefreshCreate(w);
        break;
    case CHILD_ASK:
        if (n->code == 11) Create(w, true);
        break;
    default: break;
    }
}

void Arrange(Window* w, float width, float height) {
    FrRect area{0, 0, width, height};
    const float line = FrGetTextLineHeight(w->frame);
    FrPlaceSize s{};
    if (HFrame roster = FrGetChild(w->frame, CHILD_ROSTER)) {
        FrLayoutPlace(roster, 276, &area, &s);
        FrRectInset(0x10, &area, line / 2);
    }
    HFrame equip = FrGetChild(w->frame, CHILD_EQUIP);
    HFrame shown = equip && FrIsShown(equip) ? equip : FrGetChild(w->frame, CHILD_NOTE);
    // A copy, so that the inset for the box or note does not shift the area used for the create
    // button and the pages.
    FrRect bottom = area;
    FrRectInset(0x04, &bottom, line / 2);
    if (shown) {
        FrPlaceSize b{};
        FrLayoutPlace(shown, 5, &bottom, &b);
    }
    if (HFrame create = FrGetChild(w->frame, CHILD_CREATE)) {
        FrPlaceSize b{};
        b.mode = 0x1, b.w = 120;
        FrLayoutPlace(create, 265, &area, &b);
    }
    if (HFrame pages = FrGetChild(w->frame, CHILD_PAGES)) {
        FrPlaceSize p{};
        FrLayoutPlace(pages, 96, &area, &p);
    }
}

}  // namespace

// Decides from its arguments alone, without touching the window. Not equipping always sends, with
// slot 9 and 255. Otherwise a worn item with flags 0x10 leads to the question, 0x10000010 with a
// base chosen to the notice, and 0x10000010 without a base to sending. An empty slot or forced
// skips both checks.
PvpCreatePlan PvpItemCreatePlan(bool equipping, u32 category, bool worn, u32 wornFlags, bool baseChosen, bool forced) {
    if (!equipping) return PvpCreatePlan{PVP_CREATE_NOW, SLOT_NONE, 255};
    const u32 slot = PvpEquipSlotOfPage(category);
    if (!forced && worn) {
        if (!(wornFlags & 0x10000000)) return PvpCreatePlan{PVP_CREATE_ASK, slot, 0};
        if ((wornFlags & 0x10) && baseChosen) return PvpCreatePlan{PVP_CREATE_INFORM, slot, 0};
    }
    return PvpCreatePlan{PVP_CREATE_NOW, slot, 0};
}

u32 PvpItemPageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = PageOf(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The creation argument is itself a pointer, so in is followed once more to reach the
        // agent and category. A category outside the eight pages becomes 0.
        const u32* param = in ? *(const u32* const*)in : nullptr;
        p = (Page*)MemAlloc(sizeof(Page), MEM_FLAG_ZERO, kSrc, ED_LINE(420));
        p->frame = r->frame;
        p->agent = param ? param[0] : 0;
        p->category = param && param[1] < PAGES ? param[1] : 0;
        *r->param = (uintptr_t)p;
        if (HFrame t = FrCreate(r->frame, 0x100, CHILD_HEADER, CtlTextProc, 0, nullptr))
            CtlTextSetText(t, TextFromId(50506));
        const u32 base[3] = {p->agent, 0xFFFFFFFF, 0};
        const u32* pointer = base;
        if (HFrame l = FrCreate(r->frame, 0, CHILD_BASE, PvpItemListProc, (uintptr_t)pointer, nullptr))
            FrSetZOrder(l, 1);
        for (u32 i = 0; i < 3; i++) {
            // Each modifier list is created with its own mask and a last word of 1, where the base
            // list has all bits and 0.
            const u32 mod[3] = {p->agent, kModMasks[i], 1};
            pointer = mod;
            FrCreate(r->frame, 0, kModLists[i], PvpItemListProc, (uintptr_t)pointer, nullptr);
        }
        const ColorPickParam dyes = {kDyes, 0, 0, 8, 1, 0};
        FrCreate(r->frame, 0x100, CHILD_SWATCH, GmCtlColorPickProc, (uintptr_t)&dyes, nullptr);
        // Comes last because it shows or hides the swatch, which has to exist by then.
        PageAgent(p, p->agent);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        return 1;
    case 70:
        if (p) PageRefresh(p);
        return 1;
    case 71:
        if (p && out) {
            PageChoice(p, (PvpCreateChoice*)out);
            return 1;
        }
        return 0;
    case 72:
        if (p) PageAgent(p, (u32)(uintptr_t)in);
        return 1;
    case 73:
        // A dye outside the row, such as 0, has index -1 and leaves the swatch as it is.
        if (HFrame swatch = FrGetChild(r->frame, CHILD_SWATCH); swatch && IndexOfDye((u32)(uintptr_t)in) >= 0)
            FrSendMsg(swatch, 71, (void*)(uintptr_t)IndexOfDye((u32)(uintptr_t)in), nullptr);
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; p && n && n->frame != r->frame && n->code == 6) {
            if (n->childId == CHILD_SWATCH) {
                // The swatch reports an index but the window deals in dyes, so index 2 goes up as
                // dye 3. Returning here keeps a dye change from also being reported as code 7.
                FrNotifyParent(r->frame, 6, (void*)(uintptr_t)DyeOfIndex((u32)(uintptr_t)n->in), nullptr);
                return 1;
            }
            // Another piece can mean another type, so the modifier lists are filtered again before
            // the parent hears of the change and reads the choice. With no presets passed,
            // selections that remain are kept. Piece 0 or a number from 340 up uses the slot's
            // default type.
            if (n->childId == CHILD_BASE) {
                const u32 piece = (u32)(uintptr_t)n->in;
                const u32 slot = PvpEquipSlotOfPage(p->category);
                const u32 type =
                    piece && piece < 340 ? ConstItemPvpGetUpgrade(piece)->values[PVP_PIECE_TYPE] : PvpTypeOfSlot(slot);
                SetLists(p, type, nullptr, 0);
            }
            FrNotifyParent(r->frame, 7, n->in, nullptr);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (p && in) PageArrange(p, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 PvpItemCreateProc(const FrMsgRecord* r, void* in, void* out) {
    Window* w = WindowOf(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        w = (Window*)MemAlloc(sizeof(Window), MEM_FLAG_ZERO, kSrc, ED_LINE(500));
        w->frame = r->frame;
        *r->param = (uintptr_t)w;
        // The param is set before this call, so messages that children send while they are being
        // built already find the window.
        Build(w);
        return 1;
    case FR_MSG_DESTROY:
        if (w) {
            MemFree(w);
            *r->param = 0;
        }
        return 1;
    case N_PVP_LIST:
        if (w) OnData(w);
        return 1;
    case N_TEMPLATE:
        // Another character's pieces leave the chosen one's pages and button as they are.
        if (w && w->ready && RosterInventory(w) && ItCliNoticeInventory(in) == RosterInventory(w)) {
            EachPage(w, 70, 0);
            RefreshCreate(w);
            // Runs after the pages are refilled, because the refill can change the base piece on
            // which the box depends.
            RefreshEquip(w);
        }
        return 1;
    case FR_MSG_NOTIFY:
        // Only notifications from other frames go to OnChild; the window's own continue to the
        // default handler.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; w && n && n->frame != r->frame) {
            OnChild(w, n);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (w && in) Arrange(w, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
