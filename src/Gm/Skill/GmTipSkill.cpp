// The skill tooltip: the skill's name, a row of its statistics, and its description at the
// rank that fits the tip (the agent's, a chosen one, or the whole range); a hero slot's tip
// ends with the key that switches the slot.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkill.h"
#include "Text/ConstKey.h"

namespace {

// Builds a tip from a title, a body text and one cell per statistic the skill has, all as child
// frames. Creation copies the caller's parameter into a Tip, makes the children and registers the
// notices that can change the body. Those notices lead to Refresh, which replaces the body text
// alone; title and cells stay as created. Measure and Arrange share the same height rule, so a
// change to one needs the same change in the other.
const char kSrc[] = "GmTipSkill";

// The text ids lie above the statistic kinds 0-9, which serve directly as child ids, so the two
// groups cannot collide.
enum : u32 {
    C_BODY = 11,
    C_TITLE = 12,
    NOTICE_ATTRIBUTE = 0x10000030,
    NOTICE_TITLE = 0x10000065,
    NOTICE_PREFERENCE = 0x1000013E,
    PREF_CONCISE = 50,
    ACTION_HERO_SLOT = 208,
};
const float kMinStatWidth = 35, kNarrow = 200;

// Placement order of the statistics.
const u32 kOrder[7] = {6, 5, 1, 3, 9, 4, 7};

struct Tip {
    HFrame frame;
    GmTipSkillParam p;
};

Tip* Of(const FrMsgRecord* r) { return (Tip*)*r->param; }

// Kinds outside the seven listed give 0. A recharge time of 0x7FFFFFFF counts as no recharge, just
// like 0, and kind 9 needs flag bit 1 as well as a value.
u32 HasStat(const ConstSkillRec* s, u32 kind) {
    switch (kind) {
    case 1: return s->adrenalineCost != 0;
    case 3: return ConstSkillGetScaleValue(s->energyCostIndex) != 0;
    case 4: return s->stat4Value != 0;
    case 9: return s->stat9Value != 0 && (s->flags & 1);
    case 6: return s->rechargeTime != 0 && s->rechargeTime != 0x7FFFFFFF;
    case 5: return s->quarterTime != 0;
    case 7: return s->stat7Word == 0x20000;
    default: return 0;
    }
}

void Refresh(Tip* o) {
    if (HFrame body = FrGetChild(o->frame, C_BODY)) CtlTextMlSetText(body, GmTipSkillBody(&o->p));
}

HFrame MakeText(HFrame frame, u32 id, u32 colour) {
    HFrame text = FrCreate(frame, 768, id, CtlTextMlProc, 0, nullptr);
    if (!text) return 0;
    FrSetMouseFlags(text, 0, 0xFFFFFFFF);
    FrSendMsg(text, 77, &colour, nullptr);
    return text;
}

void Create(Tip* o) {
    const ConstSkillRec* s = ConstSkillGet(o->p.skill);
    u32 kinds[7];
    const u32 n = GmTipSkillStats(o->p.skill, kinds);
    for (u32 i = 0; i < n; i++) {
        // This local lasts for one pass of the loop, so a cell cannot keep the pointer beyond its
        // creation.
        GmCtlSkStatParam param{o->p.skill, kinds[i]};
        if (HFrame stat = FrCreate(o->frame, 768, kinds[i], GmCtlSkStatProc, (uintptr_t)&param, nullptr))
            FrSetMouseFlags(stat, 0, 0xFFFFFFFF);
    }
    // Colours as the text control takes them: 0xAARRGGBB.
    if (HFrame title = MakeText(o->frame, C_TITLE, 0xFFB8EAFF)) CtlTextMlSetText(title, TextFromId(s->nameId));
    MakeText(o->frame, C_BODY, 0xFFF0F0F0);
    Refresh(o);
    // Only mode 0 takes its rank from the agent. Modes 1 and 2 have nothing to update when an
    // attribute or title changes.
    if (o->p.mode == 0) {
        FrRegisterNotice(o->frame, NOTICE_ATTRIBUTE);
        FrRegisterNotice(o->frame, NOTICE_TITLE);
    }
    FrRegisterNotice(o->frame, NOTICE_PREFERENCE);
}

// A missing child measures 0 x 0, so callers need no check of their own.
FrSize LayoutSize(HFrame child, float w, float h) {
    FrSize s{0, 0};
    if (child) FrGetLayoutSize(&s, child, FrSize{w, h});
    return s;
}

void Arrange(Tip* o, float w, float h) {
    float titleH = 0;
    if (HFrame title = FrGetChild(o->frame, C_TITLE)) {
        FrRect area{0, 0, w, h};
        FrPlaceSize size{};
        FrLayoutPlace(title, 148, &area, &size);
        titleH = size.outH > 0 ? size.outH : 0;
    }
    // The cells get 4 units more height than the tip, and the same 4 are taken off the tallest
    // cell below.
    FrRect statArea{0, 0, w, h + 4};
    float tallest = 0;
    for (u32 kind : kOrder)
        if (HFrame stat = FrGetChild(o->frame, kind)) {
            FrPlaceSize size{};
            FrLayoutPlace(stat, 152, &statArea, &size);
            if (size.outH > tallest) tallest = size.outH;
        }
    const float stats = tallest - 4 > 0 ? tallest - 4 : 0;
    FrRect body{0, 0, w, h};
    // The body starts below the taller of title and cells, plus a gap of 5. With a title of 20 and
    // a tallest cell of 30, the cells count as 26 and the body is inset by 31.
    FrRectInset(16, &body, titleH > stats ? titleH : stats);
    FrRectInset(16, &body, 5);
    if (HFrame text = FrGetChild(o->frame, C_BODY)) FrLayoutPlace(text, 20, &body, nullptr);
}

void Measure(Tip* o, const CtlMeasureMsg* m) {
    if (!m || !m->wanted) return;
    const FrSize title = LayoutSize(FrGetChild(o->frame, C_TITLE), m->w, m->h);
    // Title and cells share one row, so their widths add up, each cell counting for at least 35. A
    // title of 100 with cells of 30 and 50 gives 102 + 35 + 50 = 187.
    float width = title.w + 2, tallest = 0;
    for (u32 kind = 0; kind <= 9; kind++)
        if (HFrame stat = FrGetChild(o->frame, kind)) {
            const FrSize s = LayoutSize(stat, m->w, m->h);
            width += s.w > kMinStatWidth ? s.w : kMinStatWidth;
            if (s.h > tallest) tallest = s.h;
        }
    const float stats = tallest - 4 > 0 ? tallest - 4 : 0;
    HFrame body = FrGetChild(o->frame, C_BODY);
    // A row under 200 may be widened for the body, which is tried at 200. If it then wants 190, a
    // row of 187 becomes 190; if it wants less than 187, the row keeps its width.
    if (width < kNarrow) {
        const FrSize narrow = LayoutSize(body, kNarrow, m->h);
        if (narrow.w > width) width = narrow.w;
    }
    // Measured again at the final width, because the height of the text depends on the width it
    // gets.
    const FrSize text = LayoutSize(body, width, m->h);
    *m->wanted = FrSize{width, (title.h > stats ? title.h : stats) + text.h + 5};
}

}  // namespace

// Fills out from the front and leaves the rest untouched, so only the returned count of entries
// may be read. A skill with just activation and energy cost gives {5, 3} and 2.
u32 GmTipSkillStats(u32 skill, u32 out[7]) {
    const ConstSkillRec* s = ConstSkillGet(skill);
    u32 n = 0;
    for (u32 kind : kOrder)
        if (HasStat(s, kind)) out[n++] = kind;
    return n;
}

const CodedString* GmTipSkillBody(const GmTipSkillParam* p) {
    const CodedString* text;
    switch (p->mode) {
    case 0: text = GmSkGetDescriptionAtRank(p->skill, GmSkGetAttributeRank(p->skill, p->agent)); break;
    case 1: text = GmSkGetDescriptionRange(p->skill); break;
    case 2: text = GmSkGetDescriptionAtRank(p->skill, p->rank); break;
    default: EdAssertFail("mode <= 2", kSrc, ED_LINE(150));
    }
    // Without a hero slot flag the description stands alone; otherwise text 7 and the key line
    // follow it.
    if (!(p->flags & 3)) return text;
    // The key starts as the action number, which is what gets named if the lookup writes nothing.
    u32 index = 0, key = ACTION_HERO_SLOT;
    FrKeyMapFind(ACTION_HERO_SLOT, &index, &key);
    const u32 line = (p->flags & 1) ? 54515 : 56680;
    return TextConcat(TextConcatId(text, 7), TextFormat(line, 10u, ConstKeyGetName(key), 0u));
}

u32 GmTipSkillProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        const GmShellCalls& shell = GmShell();
        if (shell.tipClassBase && in) shell.tipClassBase((FrClassInfo*)in);
        break;
    }
    case FR_MSG_CREATE: {
        // The message data points to a pointer to the parameter, hence the double step.
        const GmTipSkillParam* p = in ? *(const GmTipSkillParam* const*)in : nullptr;
        if (!p || !p->skill) EdAssertFail("skill", kSrc, ED_LINE(167));
        if ((p->flags & 3) == 3) EdAssertFail("!(flags & 1 && flags & 2)", kSrc, ED_LINE(168));
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(169));
        // The parameter is copied, so the caller's own may go away once the tip exists.
        Tip* o = new (MemAlloc(sizeof(Tip), 0, kSrc, ED_LINE(170))) Tip{record->frame, *p};
        *record->param = (uintptr_t)o;
        Create(o);
        break;
    }
    case FR_MSG_ARRANGE:
        if (Tip* o = Of(record); o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (Tip* o = Of(record)) Measure(o, (const CtlMeasureMsg*)in);
        return 0;
    case NOTICE_ATTRIBUTE:
        if (Tip* o = Of(record); o && in) {
            struct Notice {
                u32 agent;
                const ChCliAttribute* entry;
            };
            const Notice* n = (const Notice*)in;
            // Another agent's change, or a change to an attribute the skill does not use, leaves
            // the body as it is.
            if (n->agent == o->p.agent && n->entry && n->entry->attribute == ConstSkillGet(o->p.skill)->attribute)
                Refresh(o);
        }
        return 0;
    case NOTICE_TITLE:
        // This notice carries the title id in the pointer value itself, so it must not be
        // dereferenced.
        if (Tip* o = Of(record); o && (u32)(uintptr_t)in == ConstSkillGet(o->p.skill)->title) Refresh(o);
        return 0;
    case NOTICE_PREFERENCE:
        // Here the data does point to a number, the preference that changed.
        if (Tip* o = Of(record); o && in && *(const u32*)in == PREF_CONCISE) Refresh(o);
        return 0;
    case FR_MSG_DESTROY:
        if (Tip* o = Of(record)) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
