// The statistic cell: one statistic of a skill (adrenaline, energy, activation, recharge ...)
// as a small picture and its value, with a tooltip naming the statistic.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkill.h"

namespace {

const char kSrc[] = "GmCtlSkStat";

// KINDS is the length of both tables below, so a new kind needs an entry in each.
enum : u32 {
    KINDS = 10,
    TEXT_UNKNOWN = 3,
    TEXT_NUMBER = 4,
    TEXT_ONE = 5,
    TEXT_WRAP = 858,
    C_PICTURE = 0,
    C_VALUE = 1,
};

// Shared by all cells: loaded when the class starts, closed when it ends. The cells store the
// handle without duplicating it.
HFrameImageList g_pictures;

struct Stat {
    HFrame frame;
    u32 skill;
    u32 kind;
    // The picture child is created with the address of this array, so it lives in the object and
    // not on the stack: the image list first, then the cell index.
    uintptr_t pictureParam[2];
};

Stat* Of(const FrMsgRecord* r) { return (Stat*)*r->param; }

const CodedString* Number(u32 n) { return TextFormat(TEXT_NUMBER, 1u, n, 0u); }

// The inset changes area in place, so the picture has to be placed before it to get the whole
// cell; the value gets what is left.
void Arrange(Stat* o, float W, float H) {
    FrRect area{0, 0, W, H};
    if (HFrame picture = FrGetChild(o->frame, C_PICTURE)) FrLayoutPlace(picture, 138, &area, nullptr);
    FrRectInset(16, &area, 4.0f);
    if (HFrame value = FrGetChild(o->frame, C_VALUE)) FrLayoutPlace(value, 138, &area, nullptr);
}

// Widths add up and the larger height wins: a 16 by 16 picture beside a 10 by 12 value asks for 26
// by 16. A missing child adds nothing.
void Measure(Stat* o, const CtlMeasureMsg* m) {
    if (!m || !m->wanted) return;
    FrSize total{0, 0};
    for (u32 id : {(u32)C_PICTURE, (u32)C_VALUE})
        if (HFrame child = FrGetChild(o->frame, id)) {
            FrSize s;
            FrGetLayoutSize(&s, child, FrSize{m->w, m->h});
            total.w += s.w;
            if (s.h > total.h) total.h = s.h;
        }
    *m->wanted = total;
}

}  // namespace

// Kinds without a case, such as 0 and 8, give the unknown text here, whereas the cell and title
// lookups assert on a kind of 10 or more.
const CodedString* GmCtlSkStatValueText(u32 skill, u32 kind) {
    const ConstSkillRec* s = ConstSkillGet(skill);
    switch (kind) {
    // The stored cost is divided by 25 and rounded up, so 80 gives 3.2 and shows as 4.
    case 1: return Number((u32)ceilf((float)s->adrenalineCost * 0.04f));
    case 2: return TextFormat(TEXT_WRAP, 10u, Number(5), 0u);
    case 3: return Number((u32)ConstSkillGetScaleValue(s->energyCostIndex));
    case 4: return TextFormat(TEXT_WRAP, 10u, Number(s->stat4Value), 0u);
    case 5: return GmSkFormatQuarters(GmSkGetQuarterTime(skill));
    case 6: return Number(s->rechargeTime);
    case 7: return TextFormat(TEXT_ONE, 1u, 1u, 0u);
    case 9: return Number(s->stat9Value);
    default: return TextFromId(TEXT_UNKNOWN);
    }
}

u32 GmCtlSkStatCell(u32 kind) {
    // The highest index is 10, which is why the image list is loaded with 11 cells.
    static const u32 kCells[KINDS] = {8, 4, 5, 1, 7, 2, 3, 0, 6, 10};
    if (kind >= KINDS) EdAssertFail("kind < 10", kSrc, ED_LINE(82));
    return kCells[kind];
}

u32 GmCtlSkStatTitle(u32 kind) {
    static const u32 kTitles[KINDS] = {3, 905, 906, 907, 73188, 910, 908, 909, 3, 3};
    if (kind >= KINDS) EdAssertFail("kind < 10", kSrc, ED_LINE(88));
    return kTitles[kind];
}

u32 GmCtlSkStatProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_FIRST: {
        // A 128 by 32 sheet of 16 by 16 cells has room for 8 x 2 = 16 of them.
        const u32 cell[2] = {16, 16}, size[2] = {128, 32};
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdStreamName(9131, 0, name);
        g_pictures = FrImageListLoad(19, 7, 18, cell, size, name, 11);
        break;
    }
    case FR_MSG_CLASS_END:
        HandleCloseSafe(g_pictures);
        g_pictures = nullptr;
        break;
    case FR_MSG_CREATE: {
        // The creation data is a pointer to the parameter pointer, hence the double indirection.
        const GmCtlSkStatParam* p = in ? *(const GmCtlSkStatParam* const*)in : nullptr;
        if (!p) EdAssertFail("param", kSrc, ED_LINE(105));
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(106));
        Stat* o = new (MemAlloc(sizeof(Stat), 0, kSrc, ED_LINE(107))) Stat{frame, p->skill, p->kind, {}};
        *record->param = (uintptr_t)o;
        // Both words must be set before the picture child is created, because it is handed their
        // address.
        o->pictureParam[0] = (uintptr_t)g_pictures;
        o->pictureParam[1] = GmCtlSkStatCell(p->kind);
        FrCreate(frame, 768, C_PICTURE, CtlImageListProc, (uintptr_t)o->pictureParam, nullptr);
        const CodedString* value = GmCtlSkStatValueText(p->skill, p->kind);
        if (HFrame text = FrCreate(frame, 0x88300, C_VALUE, CtlTextProc, (uintptr_t)value, nullptr))
            FrSetTextStyle(text, 1);
        const GmShellCalls& shell = GmShell();
        if (shell.tipText) {
            // The title text takes the value as its parameter 10. The size passed on is in bytes
            // and counts the terminator.
            const CodedString* tip = TextFormat(GmCtlSkStatTitle(p->kind), 10u, value, 0u);
            FrSetTip(frame, 0, shell.tipText, tip, (StrLenW(tip) + 1) * (u32)sizeof(wchar));
        }
        break;
    }
    case FR_MSG_DESTROY:
        if (Stat* o = Of(record)) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (Stat* o = Of(record); o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (Stat* o = Of(record)) Measure(o, (const CtlMeasureMsg*)in);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The four slots are fixed: cost, activation, recharge, and one special statistic. A slot without
// a value keeps GM_SK_STAT_NONE, as do all four for skill 0.
void GmCtlSkStatKinds(u32 skill, u32 out[4]) {
    for (u32 i = 0; i < 4; i++) out[i] = GM_SK_STAT_NONE;
    if (!skill) return;
    const ConstSkillRec* s = ConstSkillGet(skill);
    const u32 energy = (u32)ConstSkillGetScaleValue(s->energyCostIndex);
    // Energy and adrenaline share slot 0, so a skill may not have both.
    if (energy && s->adrenalineCost) EdAssertFail("!(energy && adrenaline)", kSrc, ED_LINE(300));
    if (energy) out[0] = 3;
    else if (s->adrenalineCost) out[0] = 1;
    if (s->quarterTime != 0) out[1] = 5;
    // A recharge of 0x7FFFFFFF gets no cell, just like zero.
    if (s->rechargeTime != 0 && s->rechargeTime != 0x7FFFFFFF) out[2] = 6;
    // The last slot goes to the first match in the order 7, 4, 9; kind 9 also needs bit 0 of the
    // flags.
    if (s->valueC[0] == 0x20000) {
        if (s->stat4Value) EdAssertFail("stat4Value == 0", kSrc, ED_LINE(306));
        out[3] = 7;
    } else if (s->stat4Value) {
        out[3] = 4;
    } else if (s->stat9Value && (s->flags & 0x1)) {
        out[3] = 9;
    }
}
