// The tip of a character's attribute, rebuilt when the character's attributes change.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/GmTip.h"

namespace {

// Composes the text of an attribute tip from sections picked by the frame's style bits and puts it
// into a multi-line text child. The procedure copies the agent and attribute into a Tip record at
// creation and keeps its address in the param slot. Build does the whole composition anew each
// time, at creation and again when a notice names the same agent, and reads the current ranks,
// costs and points itself instead of taking them from the notice.
const char kGmTipCharAttribSrc[] = "GmTipCharAttrib";

struct Tip {
    HFrame frame;
    u32 agent;
    u32 attribute;
};

// Puts text 2 twice between sections. An empty text gets nothing, so the first section shown
// starts without a gap whichever style bits are set.
void Section(TextArray* text) {
    if (!text->count) return;
    TextAppendId(text, 2);
    TextAppendId(text, 2);
}

void Build(const FrMsgRecord* record, const Tip* t) {
    ChCliAttribute a = ChCliGetAttribute(t->agent, t->attribute);
    u32 rank = a.rank;
    // The effective rank is signed and may fall below zero; -1 is shown as 0 and also compared as
    // 0 with the rank below.
    u32 effective = a.effectiveRank < 0 ? 0 : (u32)a.effectiveRank;
    u32 name = ConstAttribGetNameId(t->attribute);
    TextArray text;
    text.Reserve(256, 0);
    // The style comes from the message being handled, so Build needs a record of the tip's own
    // frame. The three bits are tested one by one and their sections can appear together; name and
    // description appear when none is set.
    u32 style = record->style;
    if (!(style & 0x7000)) {
        TextAppendId(&text, name);
        TextAppendId(&text, 2);
        TextAppendId(&text, ConstAttribGetDescId(t->attribute));
    }
    if (style & 0x1000) {
        Section(&text);
        // Text 707 serves equal ranks and 708 differing ones: rank 5 with effective rank 7 takes
        // 708. Arguments are number and value pairs ended by 0.
        TextAppendFormat(&text, effective == rank ? 707 : 708, 1u, rank, 2u, effective, 10u, TextFromId(name), 0u);
    }
    if (style & 0x2000) {
        Section(&text);
        TextAppendFormat(&text, 709, 1u, a.lowerReturns, 2u, rank, 3u, rank - 1, 10u, TextFromId(name), 0u);
        if (MsCliGetInstanceType() != MSCLI_INSTANCE_TOWN && !MsCliIsAltEntry()) TextAppendId(&text, 710);
    }
    if (style & 0x4000) {
        Section(&text);
        TextAppendFormat(&text, 711, 1u, a.raiseCost, 2u, rank, 3u, rank + 1, 10u, TextFromId(name), 0u);
        u32 free = ChCliGetAttributePoints(t->agent);
        // The shortage is added only when points are lacking, so the unsigned difference cannot
        // wrap: a cost of 5 with 3 points free reports 2, and 5 free reports nothing.
        if (free < a.raiseCost) TextAppendFormat(&text, 712, 10u, TextFromId(name), 1u, a.raiseCost - free, 0u);
    }
    if (text.count) CtlTextMlSetText(FrGetChild(record->frame, 0), text.data);
}

}  // namespace

u32 GmTipCharAttribProc(const FrMsgRecord* record, void* in, void* out) {
    Tip* t = record->param ? (Tip*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: UiCtlTipClassBase((FrClassInfo*)in); break;
    case FR_MSG_CREATE: {
        if (t) EdAssertFail("!tip", kGmTipCharAttribSrc, ED_LINE(70));
        // The message carries the address of a slot holding the caller's pointer. Both numbers are
        // copied, so the caller's data is not needed after creation.
        const GmTipCharAttribData* d = in ? *(const GmTipCharAttribData* const*)in : nullptr;
        if (!d) EdAssertFail("data", kGmTipCharAttribSrc, ED_LINE(72));
        if (d->attribute > 50) EdAssertFail("attribute <= 50", kGmTipCharAttribSrc, ED_LINE(73));
        t = new (MemAlloc(sizeof(Tip), 0, kGmTipCharAttribSrc, ED_LINE(74))) Tip{record->frame, d->agent, d->attribute};
        *record->param = (uintptr_t)t;
        HFrame child = FrCreate(record->frame, 0x280, 0, CtlTextMlProc, 0, nullptr);
        FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
        // The text is built once here, since the notices registered next report later changes
        // only.
        Build(record, t);
        FrRegisterNotice(record->frame, CHCLI_NOTICE_ATTRIBUTES);
        FrRegisterNotice(record->frame, CHCLI_NOTICE_ATTRIBUTE);
        break;
    }
    case FR_MSG_DESTROY:
        MemFree(t);
        *record->param = 0;
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize size{0, 0};
        // Caps the line width at 400: an offer of 600 is measured at 400, one of 250 stays 250,
        // and the child's layout at that width gives the height.
        float width = m->w < 400 ? m->w : 400;
        if (HFrame child = FrGetChild(record->frame, 0)) FrGetLayoutSize(&size, child, FrSize{width, m->h});
        if (m->wanted) *m->wanted = size;
        return 0;
    }
    // Any attribute of the agent may be affected, so the agent alone decides. The points matter
    // too, as the raise section compares them with the cost.
    case CHCLI_NOTICE_ATTRIBUTES:
        // {agent, points}
        if (t && in && *(const u32*)in == t->agent) Build(record, t);
        return 0;
    case CHCLI_NOTICE_ATTRIBUTE: {
        struct Changed {
            u32 agent;
            const u32* attribute;
        };
        const Changed* c = (const Changed*)in;
        // This notice names one attribute, and a tip for another attribute of the same agent skips
        // the rebuild.
        if (t && c && c->agent == t->agent && c->attribute && *c->attribute == t->attribute) Build(record, t);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
