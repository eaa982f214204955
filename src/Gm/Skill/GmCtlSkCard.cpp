// The skill card: one skill in full (icon, name, tag line, statistic cells and description),
// the description at a character's rank or, without one, with its ranges.
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkInt.h"
#include "Gm/Skill/GmSkill.h"
#include "Text/Text.h"

namespace {

// The card stores a skill, an agent and flags, set by requests 72, 70 and 71, and refreshes what
// depends on the value that changed. A new skill goes through ShowSkill, which replaces the
// statistic cells and ends with RefreshTexts; the other two requests reach RefreshTexts directly
// when the texts are affected. Notices about attributes, titles and the concise flag repeat
// RefreshTexts with the stored values. Positions come from a named form or, if none could be
// applied at creation, from Arrange.
const char kSrc[] = "GmCtlSkCard";

enum : u32 {
    C_ICON = 0,
    C_STAT2 = 1,
    C_STAT3 = 2,
    C_STAT4 = 3,
    C_STAT1 = 4,
    C_DESC = 5,
    C_TAG = 6,
    C_NAME = 7,
    TEXT_NONE = 1,
    FLAG_CONCISE = 50,
    NOTICE_ATTRIBUTE = 0x10000030,
    NOTICE_TITLE = 0x10000065,
    NOTICE_FLAG = 0x1000013E,
};

struct Card {
    HFrame frame;
    u32 skill;
    // Bit 0 is passed to the icon as its request 76; a change in bits 1 or 2 refreshes the texts,
    // from which GmCtlSkListTagText picks the tag.
    u32 flags;
    // Zero means no character, and the description then shows ranges.
    u32 agent;
    u32 ownLayout;  // 1 when no form places the children: the card arranges them
};

Card* Of(const FrMsgRecord* r) { return (Card*)*r->param; }

constexpr float PAD = 4, GAP = 4, ICON = 40, LINE = 16, CELL_MIN_W = 35;

// The icon at the top left; the statistic cells in a row at the top right (from the right:
// recharge, activation, cost, the extra one); the name beside the icon, the tag line under it;
// the description under all of them beside the icon, down to the bottom.
void Arrange(Card* o, float w, float h) {
    if (w <= 0 || h <= 0) return;
    HFrame f = o->frame;
    // The icon is 40 high if the card allows it: a card of height 30 leaves 22, and one of height
    // 6 leaves 0.
    const float side = h - 2 * PAD < ICON ? (h - 2 * PAD > 0 ? h - 2 * PAD : 0) : ICON, top = h - PAD;
    GmSkPlaceFrame(FrGetChild(f, C_ICON), PAD, top - side, PAD + side, top);
    float right = w - PAD, cellsBottom = top;
    // Each placed cell moves the right edge leftward, and a missing cell leaves no gap. The final
    // edge also limits the width of the name and tag below.
    for (u32 c : {(u32)C_STAT4, (u32)C_STAT3, (u32)C_STAT2, (u32)C_STAT1}) {
        HFrame cell = FrGetChild(f, c);
        if (!cell) continue;
        const FrSize cs = GmSkMeasure(cell, w, h);
        // Short values still get a cell of at least 35 by 16.
        const float cw = cs.w > CELL_MIN_W ? cs.w : CELL_MIN_W, ch = cs.h > LINE ? cs.h : LINE;
        GmSkPlaceFrame(cell, right - cw, top - ch, right, top);
        right -= cw;
        if (top - ch < cellsBottom) cellsBottom = top - ch;
    }
    const float left = PAD + side + GAP;
    float y = top;
    for (u32 c : {(u32)C_NAME, (u32)C_TAG}) {
        HFrame t = FrGetChild(f, c);
        // A hidden tag takes no line, so the description starts higher.
        if (!t || !FrIsShown(t)) continue;
        const float th = GmSkMeasure(t, right - GAP - left, LINE).h;
        const float line = th > LINE ? th : LINE;
        GmSkPlaceFrame(t, left, y - line, right - GAP, y);
        y -= line;
    }
    // Since y grows upward, the smaller value is the lower edge, and the description clears both
    // the texts and the cells. With h 100, two lines of 16 and cells of 16, y is 64, cellsBottom
    // is 80 and the description's top is 62.
    const float descTop = (y < cellsBottom ? y : cellsBottom) - GAP / 2;
    GmSkPlaceFrame(FrGetChild(f, C_DESC), left, PAD, w - PAD, descTop);
}

void ApplyLayout(Card* o, const wchar* form) {
    // Without a form its name is ignored, and Arrange places the children when the arrange message
    // comes.
    if (o->ownLayout) FrInvalidateLayout(o->frame);
    else FrApplyLayout(o->frame, form);
}

void RefreshTexts(Card* o) {
    // The skill is tested first, so neither description function is asked about skill 0, whatever
    // the agent.
    const CodedString* desc = !o->skill  ? TextFromId(TEXT_NONE)
                              : o->agent ? GmSkGetDescriptionAtRank(o->skill, GmSkGetAttributeRank(o->skill, o->agent))
                                         : GmSkGetDescriptionRange(o->skill);
    // The text lies inside the scrolling view, so it is reached through the view's content rather
    // than as a child of the card.
    if (HFrame d = FrGetChild(o->frame, C_DESC))
        if (HFrame text = CtlViewGetContent(d)) CtlTextMlSetText(text, desc);
    const u32 name = o->skill ? ConstSkillGet(o->skill)->nameId : TEXT_NONE;
    if (HFrame n = FrGetChild(o->frame, C_NAME)) CtlTextSetText(n, TextFromId(name));
    HFrame tag = FrGetChild(o->frame, C_TAG);
    // A zero text id means no tag: the line is hidden and the form without it is used.
    if (const u32 text = GmCtlSkListTagText(o->flags)) {
        if (tag) CtlTextSetText(tag, TextFromId(text)), FrShow(tag, 1);
        ApplyLayout(o, u"GmCtlSkList-Description-Tag");
    } else {
        if (tag) FrShow(tag, 0);
        ApplyLayout(o, u"GmCtlSkList-Description-NoTag");
    }
}

void Stat(Card* o, u32 child, const wchar* name, u32 kind) {
    // The parameter is a local passed by address, so it is valid only until this function returns.
    GmCtlSkStatParam p{o->skill, kind};
    FrCreate(o->frame, 0, child, GmCtlSkStatProc, (uintptr_t)&p, name);
}

void ShowSkill(Card* o) {
    if (HFrame icon = FrGetChild(o->frame, C_ICON)) {
        FrSendMsg(icon, 87, (void*)(uintptr_t)o->skill, nullptr);
        // The icon's veil is asked for when a real skill is not allowed on the map; skill 0 clears
        // it.
        FrSendMsg(icon, 78, (void*)(uintptr_t)(o->skill && !GmSkIsAllowedOnMap(o->skill) ? 1 : 0), nullptr);
    }
    // The cells are removed before new ones are made because the next skill may have other kinds,
    // and the same child ids are used again.
    for (u32 c : {(u32)C_STAT1, (u32)C_STAT4, (u32)C_STAT3, (u32)C_STAT2})
        if (HFrame s = FrGetChild(o->frame, c)) FrDestroy(s);
    u32 kinds[4];
    GmCtlSkStatKinds(o->skill, kinds);
    // Both tables follow the order of kinds, not of the child ids: kinds[0] goes to child 1 and
    // kinds[3] to child 4. They have to be changed together.
    static const u32 kChildren[4] = {C_STAT2, C_STAT3, C_STAT4, C_STAT1};
    static const wchar* const kNames[4] = {u"SkillStat2", u"SkillStat3", u"SkillStat4", u"SkillStat1"};
    for (u32 i = 0; i < 4; i++)
        if (kinds[i] != GM_SK_STAT_NONE) Stat(o, kChildren[i], kNames[i], kinds[i]);
    RefreshTexts(o);
    // Otherwise the new description would open at the scroll position left by the previous skill.
    if (HFrame d = FrGetChild(o->frame, C_DESC)) CtlViewSetVScrollPos(d, 0);
}

void Create(const FrMsgRecord* record) {
    HFrame frame = record->frame;
    Card* o = new (MemAlloc(sizeof(Card), 0, kSrc, ED_LINE(101))) Card{frame, 0, 0, 0, 0};
    *record->param = (uintptr_t)o;
    if (HFrame icon = FrCreate(frame, 0, C_ICON, GmCtlSkImageProc, 0, u"ImgIcon")) FrSetMouseFlags(icon, 0, 0xFFFFFFFF);
    // The description scrolls when it is longer than the card has room for.
    const GmShellCalls& shell = GmShell();
    if (HFrame view = FrCreate(frame, 0x20000, C_DESC, GmShellOr(shell.view, CtlViewProc), 0, u"TxtDesc")) {
        const CtlViewChildDesc content{0, CtlTextMlProc, (uintptr_t)TextFromId(TEXT_NONE)};
        CtlViewSetContent(view, &content);
    }
    if (HFrame name = FrCreate(frame, 0x80000, C_NAME, CtlTextProc, (uintptr_t)TextFromId(TEXT_NONE), u"TxtName"))
        FrSetTextStyle(name, 8);
    if (HFrame tag = FrCreate(frame, 0x88000, C_TAG, CtlTextProc, (uintptr_t)TextFromId(TEXT_NONE), u"TxtTag")) {
        FrSetTextStyle(tag, 2);
        FrShow(tag, 0);
    }
    // The form is applied after the children exist, and its result decides once for the card's
    // lifetime who arranges them.
    o->ownLayout = FrApplyLayout(frame, u"GmCtlSkList-Description-NoTag") ? 0 : 1;
    for (u32 code : {(u32)NOTICE_ATTRIBUTE, (u32)NOTICE_TITLE, (u32)NOTICE_FLAG}) FrRegisterNotice(frame, code);
}

}  // namespace

u32 GmCtlSkCardProc(const FrMsgRecord* record, void* in, void* out) {
    Card* o = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (!o) Create(record);
        return 0;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 70:
        if (o && (u32)(uintptr_t)in != o->agent) o->agent = (u32)(uintptr_t)in, RefreshTexts(o);
        return 1;
    case 71:
        if (o) {
            const u32 flags = (u32)(uintptr_t)in, was = o->flags;
            o->flags = flags;
            // The exclusive or leaves just the changed bits: going from 1 to 3 leaves 2, so the
            // texts refresh and the icon gets no message.
            if ((flags ^ was) & 1)
                if (HFrame icon = FrGetChild(o->frame, C_ICON))
                    FrSendMsg(icon, 76, (void*)(uintptr_t)(flags & 1), nullptr);
            if ((flags ^ was) & 6) RefreshTexts(o);
        }
        return 1;
    case 72:
        if (o && (u32)(uintptr_t)in != o->skill) {
            const u32 skill = (u32)(uintptr_t)in;
            // An id beyond the table becomes 0, which keeps the later ConstSkillGet calls within
            // GM_SKILL_MAX.
            o->skill = skill <= GM_SKILL_MAX ? skill : 0;
            ShowSkill(o);
        }
        return 1;
    case FR_MSG_ARRANGE:
        // With a form in use the message goes on to the default procedure.
        if (o && o->ownLayout && in) {
            Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
            return 0;
        }
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // A press drags the skill, as a list entry's does, when the owner allows it.
        if (!o || !o->skill || !m || m->button != 0) break;
        GmSkListDrag(o->frame, o->frame, o->skill, o->agent, m->button);
        return 0;
    }
    case 36: FrCursorDetachFrame(); return 0;
    case NOTICE_FLAG:
        if (o && in && ((const u32*)in)[0] == FLAG_CONCISE) RefreshTexts(o);
        break;
    case NOTICE_ATTRIBUTE:
        // Only the stored agent's rank enters the description, so notices about others are passed
        // over.
        if (o && o->skill && in && ((const u32*)in)[0] == o->agent) RefreshTexts(o);
        break;
    case NOTICE_TITLE:
        // Here the input is the title value itself, not a pointer as in the two notices above.
        if (o && o->skill && (u32)(uintptr_t)in == ConstSkillGet(o->skill)->title) RefreshTexts(o);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
