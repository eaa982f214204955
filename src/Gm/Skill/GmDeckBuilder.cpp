// The deck builder: the window in which the player puts together the skill bar of the own
// character or a hero. The chosen character's skills (or a sealed pool) lie in a skill list over
// its bar, from which they are dragged onto it; a second view reads the bar's skills in full.
// The window also carries the character's attribute list, the posse roster that chooses the
// character, the secondary profession and the build templates menu.
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Skill/GmSkInt.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmDeckBuilder";

// Several separate number ranges share this enum. Child ids start again at 0 for each parent, so a
// W_, D_ or A_ value is meaningful only with its own frame.
enum : u32 {
    // The window's children.
    W_ATTRIB = 0,
    W_PROFESSION = 1,
    W_DIVIDER = 2,
    W_TEXT = 3,
    W_ROSTER = 4,
    W_DECK = 5,
    W_TEMPLATES = 6,
    // The deck panel's children.
    D_TOGGLE = 0,
    D_VIEW = 1,
    D_BAR = 2,
    D_LIST = 3,
    D_EMPTY_NOTE = 4,
    D_OUTSIDE_NOTE = 5,
    // The attribute panel's children.
    A_LIST = 0,
    A_HEADER = 1,
    FLAG_ATTRIBUTES_OPEN = 11,
    FLAG_EDIT_VIEW = 12,
    FLAG_CONCISE = 50,
    FLAG_ATTRIB_HINT = 49,
    TOGGLE_LIFT = 5,
    PREF_SEALED_SEED = 34,
    PREF_SEALED_COUNT = 35,
    // The first of five consecutive flags, 73 to 77, one for each switch of the sealed pool.
    PREF_SEALED_C0 = 73,
    DRAG_SKILL = 8,
    // Compared with the slot of a drag record. Bar slots run from 0 to 7, so 8 cannot be mistaken
    // for one.
    FROM_LIST = 8,
    DROP_LEAVES = 5,
    CHANNEL_RESULTS = 10,
    NOTICE_AGENT = 0x1000018A,
    NOTICE_QUERY = 0x1000018B,
    NOTICE_PROFESSIONS_A = 0x1000004D,
    NOTICE_PROFESSIONS = 0x1000004E,
    NOTICE_POINTS_A = 0x1000002E,
    NOTICE_POINTS_B = 0x1000002F,
    NOTICE_ATTRIBUTE = 0x10000030,
    NOTICE_SKILL_ADDED = 0x10000051,
    NOTICE_SKILL_REMOVED = 0x10000060,
    NOTICE_BAR = 0x1000005E,
    NOTICE_POOL = 0x1000005F,
    NOTICE_UNLOCK = 0x100000C0,
    NOTICE_UNLOCKS = 0x100000C1,
    NOTICE_SEED = 0x10000061,
    NOTICE_SEALED = 0x1000018E,
    NOTICE_FLAG = 0x1000013E,
    NOTICE_TITLE = 0x10000065,
};

u32 Own() { return ChCliGetPlayerAgentId(); }
// Agent 0 stands for no character and is answered without asking the character client.
u32 IsHero(u32 agent) { return agent && ChCliHeroFindByAgent(agent) ? 1 : 0; }
u32 InOutpost() { return MsCliGetInstanceType() == 0 ? 1 : 0; }

// A literal text as a coded string.
const CodedString* Literal(const wchar* text) { return TextFormat(8, (u32)TEXT_PARAM_STR1, text, 0u); }
// The agent's name as the character client gives it: coded (a player's name, a hero's text),
// or plain letters.
const CodedString* AgentName(u32 agent) {
    const wchar* name = agent ? ChCliAgentGetName(agent) : nullptr;
    if (!name || !name[0]) return TextFromId(3);
    return TextIsValidCoded(name) ? name : Literal(name);
}
const CodedString* ProfessionName(u32 p) { return TextFromId(ConstCharProfessionNameIdOrNone(p)); }

// ---- the bar description panel: the eight bar skills in full ----

struct BarText {
    HFrame frame;
    // 0 until the deck panel sends message 70; all eight slots then read as empty.
    u32 agent;
};

// Slot n has its icon in child n and its text in child 8 + n. An id above GM_SKILL_MAX is treated
// as an empty slot, so it is not looked up in the skill table.
void BarTextRefresh(BarText* o) {
    for (u32 n = 8; n-- > 0;) {
        u32 skill = 0, copy = 0;
        if (o->agent) ChCliGetSkillbarSlot(o->agent, n, &skill, &copy);
        if (skill > GM_SKILL_MAX) skill = 0;
        if (HFrame icon = FrGetChild(o->frame, n)) {
            // The icon is told the agent first and the skill second.
            FrSendMsg(icon, 72, (void*)(uintptr_t)o->agent, nullptr);
            FrSendMsg(icon, 87, (void*)(uintptr_t)skill, nullptr);
        }
        HFrame text = FrGetChild(o->frame, 8 + n);
        if (!text) continue;
        const CodedString* body;
        if (skill) {
            const CodedString* name = TextConcat(
                TextConcat(Literal(u"<c=@Label>"), TextFromId(ConstSkillGet(skill)->nameId)), Literal(u"</c>"));
            // The description is worked out at the agent's own rank in the skill's attribute,
            // which is why an attribute notice has to rebuild the texts.
            const CodedString* desc = o->agent ? GmSkGetDescriptionAtRank(skill, GmSkGetAttributeRank(skill, o->agent))
                                               : GmSkGetDescriptionRange(skill);
            body = TextFormat(58889, 10u, name, 11u, desc, 0u);
        } else {
            body = TextFromId(MsCliIsMapGroup5() ? 78940 : 58888);
        }
        CtlTextMlSetText(text, TextConcat(TextConcat(Literal(u"<c=#B0B0B0>"), body), Literal(u"</c>")));
    }
    // New texts can wrap to other heights, so the rows have to be laid out again.
    FrInvalidateLayout(o->frame);
}

float LineHeight() { return 16; }

// Returns the height the eight rows need, and also places them if place is set; measuring and
// arranging share it so that they agree. An icon is 3 x 16 + 4 = 52 wide and high, a text gets the
// width less 56, and rows are 16 apart. Eight short texts therefore need 8 x 52 + 7 x 16 = 528.
float BarTextLayout(HFrame frame, float w, bool place) {
    const float side = 3 * LineHeight() + 4;
    float y = 0;
    std::vector<float> heights;
    for (u32 n = 0; n < 8; n++) {
        const float th = GmSkMeasure(FrGetChild(frame, 8 + n), w - side - LineHeight() / 4, 0).h;
        // A row is never lower than its icon.
        heights.push_back(th > side ? th : side);
        y += heights.back() + (n ? LineHeight() : 0);
    }
    if (!place) return y;
    float top = 0;
    FrSize size{0, 0};
    FrGetLayoutSize(&size, frame, FrSize{w, 0});
    // Vertical positions grow upwards, so the rows are set from the top edge down, with slot 0
    // uppermost. If the frame is taller than the rows, the spare room is left at the bottom.
    top = size.h > y ? size.h : y;
    for (u32 n = 0; n < 8; n++) {
        GmSkPlaceFrame(FrGetChild(frame, n), 0, top - side, side, top);
        GmSkPlaceFrame(FrGetChild(frame, 8 + n), side + LineHeight() / 4, top - heights[n], w, top);
        top -= heights[n] + LineHeight();
    }
    return y;
}

}  // namespace

// The agent arrives through message 70. Notices that name an agent refresh the texts only if it is
// the one shown; a title notice refreshes them without that check.
u32 GmDeckBuilderBarTextProc(const FrMsgRecord* r, void* in, void* out) {
    BarText* o = (BarText*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        o = new BarText{r->frame, 0};
        *r->param = (uintptr_t)o;
        for (u32 n = 0; n < 8; n++) FrCreate(r->frame, 768, n, GmCtlSkImageProc, 0, nullptr);
        for (u32 n = 0; n < 8; n++) FrCreate(r->frame, 768, 8 + n, CtlTextMlProc, 0, nullptr);
        BarTextRefresh(o);
        for (u32 code : {(u32)NOTICE_ATTRIBUTE, (u32)NOTICE_BAR, (u32)NOTICE_TITLE, (u32)NOTICE_FLAG})
            FrRegisterNotice(r->frame, code);
        break;
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case 70:
        // Telling the panel the agent it already shows does nothing, which saves rebuilding eight
        // descriptions.
        if (o && (u32)(uintptr_t)in != o->agent) o->agent = (u32)(uintptr_t)in, BarTextRefresh(o);
        return 1;
    case NOTICE_ATTRIBUTE:
    case NOTICE_BAR:
        if (o && GmSkWord(in, 0) == o->agent) BarTextRefresh(o);
        return 0;
    case NOTICE_TITLE:
        if (o) BarTextRefresh(o);
        return 0;
    case NOTICE_FLAG:
        // This flag notice carries the flag's number in its first word; other flags leave the
        // texts alone.
        if (o && GmSkWord(in, 0) == FLAG_CONCISE) BarTextRefresh(o);
        return 0;
    case FR_MSG_MOUSE_DOWN:
        // A click in the texts switches to the edit view.
        PrSetFlag(FLAG_EDIT_VIEW, 1);
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Takes the offered width whole and asks for the height that the texts need at that width.
        if (m && m->wanted) *m->wanted = FrSize{m->w, BarTextLayout(r->frame, m->w, false)};
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) BarTextLayout(r->frame, ((const float*)in)[0], true);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the view toggle: a check box drawn as one of four cells of its own picture ----

namespace {

HFrameImageList g_toggleCells;  // 64 x 16 cells: plain, hovered, checked, checked and hovered

}  // namespace

// Messages for the class come without a frame and are dealt with first. Naming the skill button as
// the base class leaves clicking and the checked state to it, so this procedure adds just the
// picture and the size.
u32 GmDeckBuilderToggleProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_QUERY && in) *((FrClassInfo*)in)->base = GmSkButtonProc();
        if (r->message == FR_MSG_CLASS_FIRST) {
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(277152, name);
            const u32 cell[2] = {64, 16}, size[2] = {64, 64};
            g_toggleCells = FrImageListLoad(19, 7, 18, cell, size, name, 4);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_toggleCells);
            g_toggleCells = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_DRAW:
        // Only the cell: the base button's own face is not drawn.
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; d && (d->layers & 0x1) && g_toggleCells) {
            u32 checked = 0;
            // Message 72 asks the base button for its checked state; checked stays 0 if nothing
            // answers.
            FrSendMsg(r->frame, 72, nullptr, &checked);
            // Checked counts 2 and hovered counts 1, so a checked button under the mouse draws
            // cell 3.
            const u32 cell = (checked ? 2 : 0) + (FrIsMouseOver(r->frame) ? 1 : 0);
            const float rect[4] = {0, TOGGLE_LIFT, d->width, TOGGLE_LIFT + 16};
            FrAddImageListQuad(r->frame, rect, g_toggleCells, cell, 0, nullptr);
        }
        return 0;
    // The cell drawn depends on hover and on the checked state, so a change of either clears the
    // button's models before the base class handles the message.
    case FR_MSG_MOUSE_OVER: CtlDraw().clearModels(r->frame); break;
    case 71: CtlDraw().clearModels(r->frame); break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{64, 12};
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the deck panel: the list over the bar, or the bar's descriptions ----

namespace {

struct Deck {
    HFrame frame;
    // 0 until the window sends message 70; the list stays empty until then.
    u32 agent;
    // Passed to GmDeckBuilderPool on each fill, so whatever changes it has to call Fill
    // afterwards.
    GmDeckSealed sealed;
};

HFrame DeckList(const Deck* o) { return FrGetChild(o->frame, D_LIST); }

// Skill 0 and ids above the table's end are ignored, so callers may pass on the result of
// GmDeckBuilderLinked unchecked.
void AddSkill(Deck* o, u32 skill) {
    HFrame list = DeckList(o);
    if (!list || !skill || skill > GM_SKILL_MAX) return;
    GmCtlSkListEntryData data{skill, 0};
    FrSendMsg(list, 71, &data, nullptr);
}

// Creates or destroys the two notes to match the present state, so it can be called repeatedly. A
// missing list counts as empty. Outside an outpost the second note is laid over the skill bar.
void Notes(Deck* o) {
    HFrame list = DeckList(o);
    u32 empty = 1;
    if (list) FrSendMsg(list, 73, nullptr, &empty);
    HFrame note = FrGetChild(o->frame, D_EMPTY_NOTE);
    if (empty && !note) {
        if ((note = FrCreate(o->frame, 0x24100, D_EMPTY_NOTE, CtlTextProc, (uintptr_t)TextFromId(43670), u"TxtEmpty")))
            FrSetZOrder(note, 1);
    } else if (!empty && note) {
        FrDestroy(note);
    }
    HFrame outside = FrGetChild(o->frame, D_OUTSIDE_NOTE);
    if (!InOutpost() && !outside) {
        const u32 text = MsCliIsMapGroup5() ? 78941 : 43669;
        if ((outside = FrCreate(o->frame, 0x24100, D_OUTSIDE_NOTE, CtlTextProc, (uintptr_t)TextFromId(text),
                                u"TxtOutside"))) {
            FrSetZOrder(outside, 1);
            FrSendMsg(outside, 78, (void*)(uintptr_t)2, nullptr);
        }
    } else if (InOutpost() && outside) {
        FrDestroy(outside);
    }
}

// Shows either the bar with its list or the descriptions, as FLAG_EDIT_VIEW says. The list gives
// way to the empty note, so Notes must have run first. The toggle is checked while the
// descriptions are shown.
void Views(Deck* o) {
    const u32 edit = PrGetFlag(FLAG_EDIT_VIEW);
    const bool note = FrGetChild(o->frame, D_EMPTY_NOTE) != 0;
    for (u32 c : {(u32)D_BAR, (u32)D_OUTSIDE_NOTE, (u32)D_EMPTY_NOTE})
        if (HFrame f = FrGetChild(o->frame, c)) FrShow(f, edit);
    if (HFrame list = DeckList(o)) FrShow(list, edit && !note);
    if (HFrame view = FrGetChild(o->frame, D_VIEW)) FrShow(view, !edit);
    if (HFrame toggle = FrGetChild(o->frame, D_TOGGLE))
        FrSendMsg(toggle, 71, (void*)(uintptr_t)(edit ? 0 : 1), nullptr);
    FrInvalidateLayout(o->frame);
}

// Declared ahead because Fill and DeckSetAgent call each other.
void DeckSetAgent(Deck* o, u32 agent);

// Rebuilds the list from the agent's pool, then brings the notes, the views and the remembered
// selection up to date in that order.
void Fill(Deck* o) {
    HFrame list = DeckList(o);
    if (!list) return;
    FrSendMsg(list, 70, nullptr, nullptr);
    if (o->agent && o->agent != Own() && !IsHero(o->agent)) {
        // A hero the character client has let go of (the roster may still list it from the
        // party): the panel shows the player instead.
        LogPrintf(2, "GmDeckBuilder: agent %u is neither the player nor a hero; the player is shown", o->agent);
        // This ends after one more round: DeckSetAgent calls Fill again with the player's own
        // agent, which passes the test above.
        return DeckSetAgent(o, Own());
    }
    if (o->agent) {
        std::vector<u32> pool;
        GmDeckBuilderPool(o->agent, &o->sealed, &pool);
        for (u32 skill : pool) {
            AddSkill(o, skill);
            // Adding an entry can end with the panel's frame gone, and o with it, so nothing of o
            // may be touched after that.
            if (!FrIsValid(o->frame)) return;
        }
    }
    Notes(o);
    Views(o);
    // The selection can be restored only now that the list has its entries again.
    if (u32 remembered = GmDeckBuilderRemembered(o->agent)) FrSendMsg(list, 76, (void*)(uintptr_t)remembered, nullptr);
}

// Stores the selected skill under the current agent, so it has to run before o->agent changes. If
// the list reports no selection, data stays zero and 0 is stored.
void RememberSelection(Deck* o) {
    HFrame list = DeckList(o);
    if (!list || !o->agent) return;
    GmCtlSkListEntryData data{};
    FrSendMsg(list, 74, nullptr, &data);
    GmDeckBuilderRemember(o->agent, data.skill);
}

void DeckSetAgent(Deck* o, u32 agent) {
    if (agent == o->agent) return;
    // Must come before the agent is replaced and before Fill clears the list, or the old agent's
    // selection would be lost or filed under the new one.
    RememberSelection(o);
    o->agent = agent;
    if (HFrame view = FrGetChild(o->frame, D_VIEW))
        if (HFrame text = CtlViewGetContent(view)) FrSendMsg(text, 70, (void*)(uintptr_t)agent, nullptr);
    if (HFrame bar = FrGetChild(o->frame, D_BAR)) FrSendMsg(bar, 71, (void*)(uintptr_t)agent, nullptr);
    if (HFrame list = DeckList(o)) {
        // The list learns its agent before Fill puts that agent's skills into it.
        FrSendMsg(list, 77, (void*)(uintptr_t)agent, nullptr);
        FrSendMsg(list, 80, (void*)TextFormat(44160, 10u, AgentName(agent), 0u), nullptr);
    }
    Fill(o);
}

// Away from a sealed deck map everything stays zero, and a seed of 0 also keeps DeckCreate from
// posting its message.
void ReadSealed(Deck* o) {
    o->sealed = GmDeckSealed{};
    if (!ConstSealedDeckIsMap(MsCliGetMapId())) return;
    o->sealed.seed = PrGetNumber(PREF_SEALED_SEED);
    o->sealed.count = PrGetNumber(PREF_SEALED_COUNT);
    for (u32 i = 0; i < 5; i++) o->sealed.switches[i] = PrGetFlag(PREF_SEALED_C0 + i);
}

void DeckCreate(const FrMsgRecord* r) {
    Deck* o = new Deck{r->frame, 0, {}};
    *r->param = (uintptr_t)o;
    if (HFrame toggle = FrCreate(r->frame, 256 | 0x18000, D_TOGGLE, GmDeckBuilderToggleProc, 0, u"BtnView"))
        FrSetZOrder(toggle, 1);
    // The descriptions sit inside a view control, so DeckSetAgent reaches them through
    // CtlViewGetContent and not as a direct child.
    if (HFrame view = FrCreate(r->frame, 0, D_VIEW, GmShellOr(GmShell().view, CtlViewProc), 0, u"BarTexts")) {
        const CtlViewChildDesc content{0, GmDeckBuilderBarTextProc, 0};
        CtlViewSetContent(view, &content);
    }
    FrCreate(r->frame, 0x11100, D_BAR, GmSkBarProc, 0, u"SkillBar");
    if (HFrame list = FrCreate(r->frame, 0x1100, D_LIST, GmCtlSkListProc, 0, u"SkillList"))
        FrSendMsg(list, 79, (void*)(uintptr_t)1, nullptr);
    // The sealed settings must be read before the first Fill, which passes them to the pool. No
    // agent is set yet, so that Fill adds no skills but does set up the notes and the views.
    ReadSealed(o);
    if (o->sealed.seed) CommCliPostText(CHANNEL_RESULTS, TextFromId(82871));
    Fill(o);
    for (u32 code : {(u32)NOTICE_PROFESSIONS, (u32)NOTICE_SKILL_ADDED, (u32)NOTICE_SKILL_REMOVED, (u32)NOTICE_BAR,
                     (u32)NOTICE_POOL, (u32)NOTICE_UNLOCK, (u32)NOTICE_UNLOCKS, (u32)NOTICE_SEED, (u32)NOTICE_SEALED,
                     (u32)NOTICE_FLAG})
        FrRegisterNotice(r->frame, code);
}

// Vertical positions count from the bottom edge. In the edit view the bar is centred at the bottom
// and takes at most half the height, with the list above it. For a panel of 400 by 600 and a bar
// of 300 by 60, the bar starts at x 50, the toggle spans 54 to 66 and the list begins at 68.
void DeckArrange(Deck* o, float w, float h) {
    HFrame toggle = FrGetChild(o->frame, D_TOGGLE);
    const float tw = 64, th = 12;
    if (PrGetFlag(FLAG_EDIT_VIEW)) {
        HFrame bar = FrGetChild(o->frame, D_BAR);
        FrSize b = GmSkMeasure(bar, w, h / 2);
        if (b.h > h / 2) b.h = h / 2;
        const float x0 = (w - b.w) / 2;
        GmSkPlaceFrame(bar, x0, 0, x0 + b.w, b.h);
        // The note gets exactly the bar's rectangle, so that it covers the bar.
        GmSkPlaceFrame(FrGetChild(o->frame, D_OUTSIDE_NOTE), x0, 0, x0 + b.w, b.h);
        // The toggle straddles the bar's upper edge, with half its height on each side.
        GmSkPlaceFrame(toggle, (w - tw) / 2, b.h - th / 2, (w + tw) / 2, b.h + th / 2);
        GmSkPlaceFrame(DeckList(o), 0, b.h + 2 + th / 2, w, h);
        GmSkPlaceFrame(FrGetChild(o->frame, D_EMPTY_NOTE), 0, b.h + 2 + th / 2, w, h);
    } else {
        // With the descriptions shown, the toggle moves to the top edge and the view fills the
        // rest below it, less a gap of 4.
        GmSkPlaceFrame(toggle, (w - tw) / 2, h - th, (w + tw) / 2, h);
        GmSkPlaceFrame(FrGetChild(o->frame, D_VIEW), 0, 0, w, h - th - 4);
    }
}

}  // namespace

// Most notices end in Fill, which rebuilds the whole list; single skills learned or unlocked are
// added or removed in place. Each notice is first checked against the agent shown, since the panel
// may show the player or a hero.
u32 GmDeckBuilderPanelProc(const FrMsgRecord* r, void* in, void* out) {
    Deck* o = (Deck*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        if (!o) DeckCreate(r);
        return 0;
    case FR_MSG_DESTROY:
        if (o) {
            delete o;
            *r->param = 0;
        }
        break;
    case 70:
        if (o) DeckSetAgent(o, (u32)(uintptr_t)in);
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) break;
        if (n->childId == D_TOGGLE && n->code == 6) {
            // Just the flag is changed here. The panel is registered for NOTICE_FLAG, and its
            // handler below switches the views, so a change made elsewhere takes the same path.
            PrSetFlag(FLAG_EDIT_VIEW, PrGetFlag(FLAG_EDIT_VIEW) ? 0 : 1);
            return 1;
        }
        if (n->childId != D_LIST) break;
        if (n->code == 7 && n->out) *(u32*)n->out = InOutpost();
        else if (n->code == 6 && n->out)
            if (HFrame bar = FrGetChild(r->frame, D_BAR)) {
                GmSkBarGeometry g{};
                FrSendMsg(bar, 70, nullptr, &g);
                // The list's own value in out is left as it was if the bar has no size yet.
                if (g.size.w > 0 && g.size.h > 0) *(FrSize*)n->out = g.size;
            }
        if (n->code == FR_NOTIFY_DESTROYED) RememberSelection(o);
        return 1;
    }
    case NOTICE_PROFESSIONS:
        // A profession change refills the list for a hero only.
        if (o && GmSkWord(in, 0) == o->agent && IsHero(o->agent)) Fill(o);
        return 0;
    case NOTICE_SKILL_ADDED:
    case NOTICE_SKILL_REMOVED:
        // On group 5 maps these notices are passed over, and the list is refilled on a bar notice
        // instead.
        if (o && o->agent && o->agent == Own() && !MsCliIsMapGroup5()) {
            const u32 skill = GmDeckBuilderLinked((u32)(uintptr_t)GmSkWord(in, 0));
            if (!skill) return 0;  // not in the skill table: left out
            if (r->message == NOTICE_SKILL_ADDED) AddSkill(o, skill);
            else if (HFrame list = DeckList(o)) FrSendMsg(list, 72, (void*)(uintptr_t)skill, nullptr);
            // AddSkill may have ended the frame, so it is checked before o is used again. Notes
            // goes first because Views looks for the empty note.
            if (FrIsValid(r->frame)) Notes(o), Views(o);
        }
        return 0;
    case NOTICE_BAR:
        if (o && GmSkWord(in, 0) == o->agent && MsCliIsMapGroup5()) Fill(o);
        return 0;
    case NOTICE_POOL:
        if (o && o->agent && o->agent == Own()) Fill(o);
        return 0;
    case NOTICE_UNLOCK:
        // Unlocks concern the heroes' pools here; while the player is shown they change nothing.
        if (o && IsHero(o->agent)) {
            AddSkill(o, GmDeckBuilderLinked(GmSkWord(in, 0)));
            if (FrIsValid(r->frame)) Notes(o), Views(o);
        }
        return 0;
    case NOTICE_UNLOCKS:
        if (o && IsHero(o->agent)) Fill(o);
        return 0;
    case NOTICE_SEED:
        if (o) {
            // The notice carries the seed itself and not a pointer to it. The count becomes 20 and
            // all five switches are turned on, while allProfessions keeps its value.
            o->sealed = GmDeckSealed{(u32)(uintptr_t)in, 20, {1, 1, 1, 1, 1}, o->sealed.allProfessions};
            Fill(o);
        }
        return 0;
    case NOTICE_SEALED:
        if (o && in) {
            // Eight words in a fixed order: seed, count, the five switches, then allProfessions.
            const u32* w = (const u32*)in;
            o->sealed = GmDeckSealed{w[0], w[1], {w[2], w[3], w[4], w[5], w[6]}, w[7]};
            Fill(o);
        }
        return 0;
    case NOTICE_FLAG:
        if (o && GmSkWord(in, 0) == FLAG_EDIT_VIEW) Views(o);
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m && m->wanted) *m->wanted = FrSize{m->w, m->h};
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (o && in) DeckArrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the attribute panel: a header with the free points over the attribute list ----

namespace {

struct AttribPanel {
    HFrame frame;
    u32 agent;
};

// The shell's group header and the plain button take a new title in different ways, so the choice
// here has to match the one made at creation.
void AttribTitle(AttribPanel* o) {
    HFrame header = FrGetChild(o->frame, A_HEADER);
    if (!header) return;
    const CodedString* title =
        o->agent ? TextFormat(57737, 1u, ChCliGetAttributePoints(o->agent), 2u, ChCliGetAttributePoints2(o->agent), 0u)
                 : TextFromId(3);
    if (GmShell().groupHeader) FrSendMsg(header, 73, (void*)title, nullptr);
    else CtlBtnSetText(header, title);
}

// Showing or hiding the list changes the height the panel asks for, so the window around it must
// be laid out again as well.
void AttribShow(AttribPanel* o) {
    const u32 open = PrGetFlag(FLAG_ATTRIBUTES_OPEN);
    if (HFrame list = FrGetChild(o->frame, A_LIST)) FrShow(list, open);
    if (HFrame header = FrGetChild(o->frame, A_HEADER))
        if (GmShell().groupHeader) FrSendMsg(header, 72, (void*)(uintptr_t)open, nullptr);
    FrInvalidateLayout(o->frame);
    if (HFrame window = FrGetParent(o->frame)) FrInvalidateLayout(window);
}

}  // namespace

u32 GmDeckBuilderAttribProc(const FrMsgRecord* r, void* in, void* out) {
    AttribPanel* o = (AttribPanel*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        o = new AttribPanel{r->frame, 0};
        *r->param = (uintptr_t)o;
        // Without an attribute list from the shell, the panel consists of its header alone.
        if (GmShell().attribList) FrCreate(r->frame, 0x1300, A_LIST, GmShell().attribList, 0, u"Attributes");
        const CodedString* title = TextFromId(3);
        const bool header = GmShell().groupHeader;
        // The two kinds of header read their creation data differently: the group header gets the
        // address of the title pointer, the button the coded string itself.
        FrCreate(r->frame, 768, A_HEADER, header ? GmShell().groupHeader : GmShellOr(GmShell().button, CtlBtnProc),
                 header ? (uintptr_t)&title : (uintptr_t)title, u"AttribHeader");
        AttribShow(o);
        for (u32 code : {(u32)NOTICE_POINTS_A, (u32)NOTICE_POINTS_B, (u32)NOTICE_FLAG})
            FrRegisterNotice(r->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case 70:
        if (o) {
            o->agent = (u32)(uintptr_t)in;
            AttribTitle(o);
            // The list is told of the agent through the same message 70 by which the panel learned
            // it.
            if (HFrame list = FrGetChild(r->frame, A_LIST)) FrSendMsg(list, 70, in, nullptr);
        }
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (o && n && n->childId == A_HEADER && n->code == 6) {
            // The group header sends its new open state along, whereas the plain button reports
            // just a click, so the stored flag is flipped for it. AttribShow then runs from the
            // flag notice.
            PrSetFlag(FLAG_ATTRIBUTES_OPEN, GmShell().groupHeader             ? (u32)(uintptr_t)n->in
                                            : PrGetFlag(FLAG_ATTRIBUTES_OPEN) ? 0u
                                                                              : 1u);
            return 1;
        }
        break;
    }
    case NOTICE_POINTS_A:
    case NOTICE_POINTS_B:
        if (o && GmSkWord(in, 0) == o->agent) AttribTitle(o);
        return 0;
    case NOTICE_FLAG:
        if (o && GmSkWord(in, 0) == FLAG_ATTRIBUTES_OPEN) AttribShow(o);
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return 0;
        const FrSize head = GmSkMeasure(FrGetChild(r->frame, A_HEADER), m->w, 0);
        // The header gets at least 20, also when it is missing or measures as nothing; the
        // arrangement below uses the same rule and must keep in step with it.
        const float header = head.h > 20 ? head.h : 20;
        float list = 0;
        // An open list takes a fixed 140, so with the smallest header the panel asks for 20 closed
        // and 160 open.
        if (HFrame l = FrGetChild(r->frame, A_LIST); l && FrIsShown(l)) list = 140;
        *m->wanted = FrSize{m->w, header + list};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        if (!in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        const FrSize head = GmSkMeasure(FrGetChild(r->frame, A_HEADER), w, 0);
        const float header = head.h > 20 ? head.h : 20;
        // The header lies along the top edge and the list takes the room beneath it.
        GmSkPlaceFrame(FrGetChild(r->frame, A_HEADER), 0, h - header, w, h);
        GmSkPlaceFrame(FrGetChild(r->frame, A_LIST), 0, 0, w, h - header);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the window ----

namespace {

struct Builder {
    HFrame frame;
    // The one place where the window keeps its choice; SetAgent changes it and passes it on to the
    // children.
    u32 agent;
    u32 created;  // every child is there: the roster's choices are taken from now on
};

// Empties the drop list and builds it anew, so it can run after any profession change. Each item
// carries its profession number as its value, which is what a choice sends to the server.
void Professions(Builder* o) {
    HFrame drop = FrGetChild(o->frame, W_PROFESSION);
    if (!drop) return;
    FrSendMsg(drop, 72, nullptr, nullptr);
    // Room for eleven professions; GmDeckBuilderProfessions must not return more.
    u32 items[11] = {}, count = 0;
    if (o->agent) {
        const u32 p = ChCliAgentGetPrimaryProfession(o->agent), s = ChCliAgentGetSecondaryProfession(o->agent);
        count = GmDeckBuilderProfessions(o->agent, items);
        // A hero's items end with whether the hero is locked (text 10) or free (11).
        const ChCliActiveHero* hero = ChCliHeroFindByAgent(o->agent);
        const ChCliHeroData* data = hero ? ChCliHeroFindData(hero->hero) : nullptr;
        for (u32 k = 0; k < count; k++) {
            const u32 i = items[k];
            // A secondary that differs from the primary is shown as a pair; otherwise the primary
            // stands alone, or the text 3 if there is none.
            const CodedString* text = i > 0 && i != p
                                          ? TextFormat(44162, 10u, ProfessionName(p), 11u, ProfessionName(i), 0u)
                                      : p ? ProfessionName(p)
                                          : TextFromId(3);
            // A hero without data counts as free, because the locked text needs bit 0 of the
            // data's flags.
            if (hero) text = TextConcatId(text, data && (data->flags & 1) ? 10 : 11);
            CtlDropListAddItem(drop, text, i);
        }
        // The selection goes by position in the list, so the current secondary is looked up among
        // the items.
        for (u32 k = 0; k < count; k++)
            if (items[k] == s) FrSendMsg(drop, 81, (void*)(uintptr_t)k, nullptr);
    }
    // The choice is open in an outpost only, and only if there is more than one item.
    FrEnable(drop, InOutpost() && count > 1 ? 1 : 0);
}

// The agent's name joins the title only while the roster is shown; on group 5 maps the roster is
// hidden and the title stays plain.
void Retitle(Builder* o) {
    const CodedString* title = TextFromId(MsCliIsMapGroup5() ? 78942 : 35886);
    HFrame roster = FrGetChild(o->frame, W_ROSTER);
    if (o->agent && roster && FrIsShown(roster)) title = TextFormat(51772, 10u, title, 11u, AgentName(o->agent), 0u);
    FrSetTitle(o->frame, title);
}

// Every change of character passes through here: the three panels are told by message 70, then the
// drop list and the title follow, and NOTICE_AGENT tells the rest of the program. Choosing the
// same agent again does nothing.
void SetAgent(Builder* o, u32 agent) {
    if (agent == o->agent) return;
    o->agent = agent;
    for (u32 c : {(u32)W_ATTRIB, (u32)W_DECK, (u32)W_TEMPLATES})
        if (HFrame f = FrGetChild(o->frame, c)) FrSendMsg(f, 70, (void*)(uintptr_t)agent, nullptr);
    Professions(o);
    Retitle(o);
    u32 word = agent;
    FrPostNotice(NOTICE_AGENT, &word, nullptr);
}

void Create(const FrMsgRecord* r, const u32* initial) {
    Builder* o = new Builder{r->frame, 0, 0};
    *r->param = (uintptr_t)o;
    HFrame frame = r->frame;
    const bool group5 = MsCliIsMapGroup5();
    if (HFrame a = FrCreate(frame, 256, W_ATTRIB, GmDeckBuilderAttribProc, 0, u"AttribPanel")) {
        if (GmShell().panel) FrPushProc(a, GmShell().panel, 0);
        // A player whose attribute panel is already open has no more use for the hint, so its flag
        // is cleared.
        if (PrGetFlag(FLAG_ATTRIBUTES_OPEN)) PrSetFlag(FLAG_ATTRIB_HINT, 0);
    }
    FrCreate(frame, 256, W_PROFESSION, GmShellOr(GmShell().dropList, CtlDropListProc), 0, u"Profession");
    if (GmShell().templatesMenu)
        if (HFrame t = FrCreate(frame, 256, W_TEMPLATES, GmShell().templatesMenu, 0, u"Templates"))
            FrSendMsg(t, 71, (void*)(uintptr_t)0, nullptr);
    // A decoration: the mouse passes through it to the window.
    if (HFrame divider = FrCreate(frame, 768, W_DIVIDER, FrDefProc, 0, u"Divider")) FrSetMouseFlags(divider, 0, ~0u);
    if (HFrame text = FrCreate(frame, 0, W_TEXT, CtlTextProc, (uintptr_t)TextFromId(44161), u"TxtProfession")) {
        const u8 colour[4] = {184, 234, 255, 255};
        FrSendMsg(text, 74, (void*)colour, nullptr);
        FrSetTextStyle(text, 8);
    }
    u32 agent = initial ? *initial : 0;
    if (GmShell().posseRoster)
        if (HFrame roster = FrCreate(frame, 0, W_ROSTER, GmShell().posseRoster, 0, u"Posse")) {
            // The roster is offered the requested agent and then asked for its choice. Its answer
            // wins unless it is 0, so window and roster agree from the start.
            if (agent) FrSendMsg(roster, 71, (void*)(uintptr_t)agent, nullptr);
            u32 chosen = 0;
            FrSendMsg(roster, 70, nullptr, &chosen);
            if (chosen) agent = chosen;
        }
    FrCreate(frame, 256, W_DECK, GmDeckBuilderPanelProc, 0, u"DeckPanel");
    // On group 5 maps only the deck panel stays visible; the other children exist but are hidden.
    if (group5)
        for (u32 c : {(u32)W_ATTRIB, (u32)W_PROFESSION, (u32)W_DIVIDER, (u32)W_TEXT, (u32)W_ROSTER, (u32)W_TEMPLATES})
            if (HFrame f = FrGetChild(frame, c)) FrShow(f, 0);
    // The roster told of the initial agent answered with its choice before the deck panel was
    // there; the children all learn the agent now.
    o->created = 1;
    // The window's agent is still 0 here, so a real agent gets past the check for no change in
    // SetAgent and reaches all children. With neither a request nor a roster choice, the player is
    // taken.
    SetAgent(o, agent ? agent : Own());
    for (u32 code : {(u32)NOTICE_PROFESSIONS_A, (u32)NOTICE_PROFESSIONS, (u32)NOTICE_QUERY})
        FrRegisterNotice(frame, code);
}

// Lays the window out from the top edge down, with top as the upper limit of what is still free:
// roster, divider, the row with the templates and the profession, then the attributes. The deck
// panel gets all that remains.
void Arrange(Builder* o, float w, float h) {
    float top = h;
    HFrame roster = FrGetChild(o->frame, W_ROSTER);
    if (roster && FrIsShown(roster)) {
        const FrSize s = GmSkMeasure(roster, w, 0);
        GmSkPlaceFrame(roster, 0, top - s.h, w, top);
        top -= s.h + 3;
    }
    if (HFrame divider = FrGetChild(o->frame, W_DIVIDER); divider && FrIsShown(divider)) {
        GmSkPlaceFrame(divider, 0, top - 2, w, top);
        top -= 2;
    }
    HFrame templates = FrGetChild(o->frame, W_TEMPLATES), text = FrGetChild(o->frame, W_TEXT),
           drop = FrGetChild(o->frame, W_PROFESSION);
    const FrSize ts = GmSkMeasure(templates, w, 0), xs = GmSkMeasure(text, w, 0), ds = GmSkMeasure(drop, w, 0);
    // The row is as high as the tallest of its three controls.
    float row = ts.h > xs.h ? ts.h : xs.h;
    row = row > ds.h ? row : ds.h;
    if (row > 0) {
        float x = 1;
        // Centres the control in the row: with a row of 20 and a height of 16 it spans from 18 to
        // 2 below top.
        GmSkPlaceFrame(templates, x, top - (row + ts.h) / 2, x + ts.w, top - (row - ts.h) / 2);
        x += ts.w + 10;
        GmSkPlaceFrame(text, x, top - (row + xs.h) / 2, x + xs.w, top - (row - xs.h) / 2);
        x += xs.w + 5;
        // The drop list runs on to the window's right edge, whatever width it asked for.
        GmSkPlaceFrame(drop, x, top - (row + ds.h) / 2, w, top - (row - ds.h) / 2);
        top -= row;
    }
    HFrame attrib = FrGetChild(o->frame, W_ATTRIB);
    if (attrib && FrIsShown(attrib)) {
        // The attribute panel's height depends on whether its list is open, which is why
        // AttribShow has the window laid out again.
        const FrSize a = GmSkMeasure(attrib, w, top);
        GmSkPlaceFrame(attrib, 0, top - a.h, w, top);
        top -= a.h + 6;
    }
    GmSkPlaceFrame(FrGetChild(o->frame, W_DECK), 0, 0, w, top);
}

}  // namespace

u32 GmDeckBuilderProc(const FrMsgRecord* r, void* in, void* out) {
    Builder* o = (Builder*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        // The creation data points to a pointer to the agent to start with; without it the choice
        // is left to the roster or falls to the player.
        if (!o) Create(r, in ? *(const u32* const*)in : nullptr);
        return 0;
    case FR_MSG_DESTROY:
        if (o) {
            u32 none = 0;
            // Agent 0 in the notice tells listeners that no character is being edited any more.
            FrPostNotice(NOTICE_AGENT, &none, nullptr);
            delete o;
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) break;
        if (n->childId == W_ROSTER && n->code == 6) {
            // While Create is still running, the roster's choice is ignored, because the deck
            // panel could not be told of it yet.
            if (o->created) SetAgent(o, (u32)(uintptr_t)n->in);
            return 1;
        }
        if (n->childId == W_PROFESSION && n->code == 6) {
            const i32 index = (i32)(intptr_t)n->in;
            // A negative index means that nothing is chosen. The drop list is not rebuilt here;
            // that happens when a profession notice for this agent arrives.
            if (HFrame drop = FrGetChild(r->frame, W_PROFESSION); drop && index >= 0 && o->agent)
                ChCliSend47(o->agent, CtlDropListGetItemValue(drop, (u32)index));
            return 1;
        }
        break;
    }
    case 40: {
        // A skill taken off the bar and let go over the window in an outpost leaves the bar.
        const FrDragMsg* m = (const FrDragMsg*)in;
        if (!m || m->value != DRAG_SKILL || !m->payload || !m->accepted) return 0;
        const GmSkDragRecord* p = (const GmSkDragRecord*)m->payload;
        // Skills dragged from the list leave accepted as it was, so letting one go over the window
        // has no effect on the bar.
        if (p->slot != FROM_LIST && InOutpost()) *(i32*)m->accepted = DROP_LEAVES;
        return 0;
    }
    case NOTICE_PROFESSIONS_A:
    case NOTICE_PROFESSIONS:
        if (o && GmSkWord(in, 0) == o->agent) Professions(o);
        return 0;
    case NOTICE_QUERY:
        // Whoever sends this query has to supply out, and the window must not be in the middle of
        // its destruction.
        if (!out || !o || FrIsDestroying(r->frame)) EdAssertFail("out && a live window", kSrc, ED_LINE(560));
        if (out && o) *(u32*)out = o->agent;
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Asks for 480 by 640 at most, and for less where less is offered.
        if (m && m->wanted) *m->wanted = FrSize{m->w < 480 ? m->w : 480, m->h < 640 ? m->h : 640};
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
